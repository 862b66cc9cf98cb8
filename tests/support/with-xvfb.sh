#!/usr/bin/env bash
# with-xvfb.sh COMMAND [ARGS]: runs the command with DISPLAY naming a virtual
# X server of its own, started on a display number no other server holds
# (Xvfb picks it and writes it to a pipe) and stopped when the command ends.
# Where Xvfb is missing or cannot start the command is not run: a line says
# why, and the exit is 0 unless KW_REQUIRE_GPU is set (CI), where it is a
# failure.
set -uo pipefail
cannot() {
  if [ -n "${KW_REQUIRE_GPU:-}" ]; then
    echo "FAIL: $1"
    exit 1
  fi
  echo "$1: not run: $2"
  exit 0
}
command -v Xvfb >/dev/null || cannot "no Xvfb here (scripts/setup.sh installs xvfb)" "$*"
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
  cat "$work/xvfb.log"
  cannot "Xvfb did not start (its log is above)" "$*"
fi
DISPLAY=":$number" "$@"
