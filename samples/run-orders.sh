#!/usr/bin/env bash
# Registers the library in $TARQUEL_WINEPREFIX, starts a small diagnosis site on 127.0.0.1,
# writes the sample's settings as its installation would, runs orders.vbs twice (the same error
# met twice) and shows the report the library logged, what the site received and the diagnosis
# the library stored.
set -euo pipefail
cd "$(dirname "$0")/.."
run() { ./tests/support/wine-run.sh "$@"; }

site_dir="$(mktemp -d "${TMPDIR:-/tmp}/tarquel-site.XXXXXX")"
site=""
cleanup() {
  if [ -n "$site" ]; then kill "$site" 2>/dev/null || true; wait "$site" 2>/dev/null || true; fi
  rm -rf "$site_dir"
}
trap cleanup EXIT
python3 samples/diagnosis_site.py "$site_dir/requests" &
site=$!
for _ in $(seq 100); do [ -f "$site_dir/port" ] && break; sleep 0.1; done
[ -f "$site_dir/port" ] || { echo "the diagnosis site did not start" >&2; exit 1; }
port="$(cat "$site_dir/port")"

run regsvr32 /s "$PWD/build/windows/TarquelErrorLibrary.dll"
# No user sits at the virtual display, so the sample runs unattended and logs to a file.
settings='HKLM\Software\Tarquel\ErrorHandling\Orders'
run reg add "$settings" /v Unattended /d True /f >/dev/null
run reg add "$settings" /v LogFile /d 'C:\orders-errors.log' /f >/dev/null
run reg add "$settings" /v ManufacturerName /d 'Orders Software' /f >/dev/null
run reg add "$settings" /v WebHelpURL /d "http://127.0.0.1:$port/diagnose" /f >/dev/null
run reg add "$settings" /v NotificationURL /d "http://127.0.0.1:$port/notify" /f >/dev/null
log="$TARQUEL_WINEPREFIX/drive_c/orders-errors.log"
rm -f "$log"
reports="$(find "$TARQUEL_WINEPREFIX/drive_c/users" -type d -path '*Tarquel/Error Reports' 2>/dev/null | head -1)"
[ -n "$reports" ] && rm -f "$reports"/Orders_*.html

sample="Z:$(echo "$PWD/samples/orders.vbs" | tr / '\\')"
show_stored() {
  reports="$(find "$TARQUEL_WINEPREFIX/drive_c/users" -type d -path '*Tarquel/Error Reports' | head -1)"
  for stored in "$reports"/Orders_*.html; do
    echo "--- the diagnosis the library stored ($(basename "$stored")):"
    tr -d '\r' < "$stored"
  done
}
echo "=== first occurrence of the error"
run cscript //nologo "$sample"
echo "--- the report in the sample's log file (C:\\orders-errors.log):"
tr -d '\r' < "$log"
show_stored
echo "=== second occurrence of the same error"
run cscript //nologo "$sample"
python3 samples/diagnosis_site.py --show "$site_dir/requests"
show_stored
