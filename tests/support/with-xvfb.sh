#!/usr/bin/env bash
# with-xvfb.sh COMMAND [ARGS]: runs the command with DISPLAY naming a virtual
# X server of its own, started on a display number no other server holds
# (Xvfb picks it and writes it to a pipe) and stopped when the command ends.
# Without Xvfb the command is not run: a line says why, and the exit is 0
# unless KW_REQUIRE_GPU is set (CI), where it is a failure.
set -uo pipefail
if ! command -v Xvfb >/dev/null; then
  if [ -n "${KW_REQUIRE_GPU:-}" ]; then
    echo "FAIL: no Xvfb (scripts/setup.sh installs xvfb)"
    exit 1
  fi
  echo "no Xvfb here: not run under an X server: $*"
  exit 0
fi
work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
server=$!
number=""
# The pipe gives the number once the server listens, or ends when it dies.
read -r -t 30 number <"$work/display"
if [ -z "$number" ]; then
  echo "FAIL: Xvfb did not start"
  cat "$work/xvfb.log"
  exit 1
fi
DISPLAY=":$number" "$@"
