#!/usr/bin/env bash
# Runs a command while the local HTTP test server listens on 127.0.0.1, and stops the server
# afterwards. The command finds it through the environment:
#   TARQUEL_HTTP_PORT     plain HTTP (and proxy)        TARQUEL_HTTPS_PORT  TLS, self-signed
#   TARQUEL_CLOSED_PORT   a port nobody listens on      TARQUEL_HTTP_RECORDS  where requests are
#   TARQUEL_MUTE_PORT     accepts, never sends a byte                         kept, as a Windows
#                                                                             path (Z:\...)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
dir="$(mktemp -d "${TMPDIR:-/tmp}/tarquel-http.XXXXXX")"
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1" -keyout "$dir/key.pem" -out "$dir/cert.pem" 2>/dev/null
python3 "$here/http_test_server.py" --dir "$dir" --cert "$dir/cert.pem" --key "$dir/key.pem" &
server=$!
for _ in $(seq 100); do
  [ -f "$dir/ports" ] && break
  kill -0 "$server" 2>/dev/null || { echo "the test server did not start" >&2; exit 1; }
  sleep 0.1
done
[ -f "$dir/ports" ] || { echo "the test server did not start" >&2; exit 1; }
set -a
# shellcheck disable=SC1091
. "$dir/ports"
set +a
export TARQUEL_HTTP_RECORDS="Z:${dir//\//\\}"
export TARQUEL_HTTP_RECORDS_UNIX="$dir"
status=0
"$@" || status=$?
exit $status
