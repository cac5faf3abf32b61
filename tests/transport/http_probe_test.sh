#!/usr/bin/env bash
# Runs http-probe against the local test server (under with-http-server.sh): the first line
# names the failure, the body follows exactly, the exit status tells success from failure.
# Arguments: the Wine runner and the probe.
set -euo pipefail
wine_run="$1"
probe="$2"
here="$(cd "$(dirname "$0")" && pwd)"
base="http://127.0.0.1:$TARQUEL_HTTP_PORT"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
failed=0
check() { if ! "$@"; then echo "failed: $*" >&2; failed=1; fi; }

{ printf 'LastError=\n'; python3 "$here/../support/http_test_server.py" --body 3000; } >"$out/expected"
status=0
"$wine_run" "$probe" --post "Note:a b" --timeout 10 "$base/probe?size=3000" >"$out/text" || status=$?
check test "$status" -eq 0
check cmp "$out/expected" "$out/text"
check grep -q '^Note=a%20b$' <(tail -c 10 "$TARQUEL_HTTP_RECORDS_UNIX/requests/000001.req"; echo)

status=0
"$wine_run" "$probe" --bytes "$base/missing?status=404" >"$out/missing" || status=$?
check test "$status" -eq 1
check test "$(cat "$out/missing")" = "LastError=404 Not Found"

status=0
"$wine_run" "$probe" --proxy "127.0.0.1:$TARQUEL_HTTP_PORT" --file 'Z:'"${out//\//\\}"'\body.txt' \
  "http://diagnosis.invalid/probe?size=3000" >"$out/file" || status=$?
check test "$status" -eq 0
check test "$(cat "$out/file")" = "LastError="
check cmp <(tail -c +12 "$out/expected") "$out/body.txt"
# Servers that hold the request: each ends at the overall limit, three times the time-out.
stalled() { # seconds, limit, url
  local started ended
  status=0
  started=$(date +%s%N)
  "$wine_run" "$probe" --timeout "$1" "$3" >"$out/stalled" || status=$?
  ended=$(date +%s%N)
  local took_ms=$(( (ended - started) / 1000000 ))
  check test "$status" -eq 1
  check test "$(cat "$out/stalled")" = "LastError=The request has timed out."
  check test "$took_ms" -ge $(( $2 * 1000 - 100 ))
  check test "$took_ms" -le $(( $2 * 1000 + 5000 ))
}
stalled 1 3 "https://127.0.0.1:$TARQUEL_MUTE_PORT/diag"   # never begins the secure handshake
stalled 2 6 "$base/fault/trickle-head"                     # status line and headers a byte a second
[ "$failed" -eq 0 ] && echo "http-probe checks passed"
exit "$failed"
