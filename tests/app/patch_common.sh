# What the hot-update end-to-end scripts share: their own work folder, the
# test web server, runs of the packed example app and checks of their log.
# The caller has set kwgame and server, and sets app (the packed app the runs
# start) once the work folder exists.
work=$(mktemp -d)
pid=""
stop_server() { [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; pid=""; }
trap 'stop_server; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "--- log ---"; cat "$work/run.log"; exit 1; }
touch "$work/run.log"

start_server() { # ROOT [FLAGS...]
  local root=$1; shift
  rm -f "$work/port"
  python3 "$server" --root "$root" --port-file "$work/port" --lifetime 120 "$@" &
  pid=$!
  for _ in $(seq 300); do [ -s "$work/port" ] && break; sleep 0.1; done
  [ -s "$work/port" ] || fail "the test web server did not start"
  url="http://127.0.0.1:$(cat "$work/port")/"
}

# run PERSISTENT [URL]: the exit code is in $code.
run() {
  KW_PATCH_URL=${2:-} "$kwgame" run "$app" --persistent "$1" --seconds 60 --realtime >"$work/run.log" 2>&1
  code=$?
  grep -q "quit requested" "$work/run.log" || fail "the run did not end by the game's own quit"
}
clean_run() {
  run "$@"
  [ "$code" -eq 0 ] || fail "kwgame exited with $code"
  grep -q "^\[Error\]" "$work/run.log" && fail "the run logged errors"
}
expect() { grep -qF -- "$1" "$work/run.log" || fail "the log lacks '$1'"; }
refuse() { grep -qF -- "$1" "$work/run.log" && fail "the log has '$1'"; return 0; }
