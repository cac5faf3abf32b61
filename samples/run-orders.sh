#!/usr/bin/env bash
# Registers the library in $TARQUEL_WINEPREFIX, starts tarquel-site on 127.0.0.1 (SQLite in a
# temporary folder), writes the sample's settings as its installation would, runs orders.vbs
# twice (the same error met twice, with staff's diagnosis entered between the two) and shows the
# report the library logged, what the site stored and the diagnosis the library stored. Then it
# runs orders.vbs once more with a user at the dialogs (played by the tests' UI driver): it saves
# pictures of the error dialog and of the diagnosis it brings in build/sample/.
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
site_program="$PWD/build/site/tarquel-site"
database="sqlite:$site_dir/site.sqlite"
echo "sample-password" | "$site_program" add-user support --database "$database" >/dev/null
"$site_program" serve --listen 127.0.0.1:0 --database "$database" --port-file "$site_dir/port" \
  > "$site_dir/access.log" 2>&1 &
site=$!
for _ in $(seq 100); do [ -f "$site_dir/port" ] && break; sleep 0.1; done
[ -f "$site_dir/port" ] || { echo "the diagnosis site did not start" >&2; exit 1; }
port="$(cat "$site_dir/port")"
echo "=== tarquel-site serves http://127.0.0.1:$port/ (console user \"support\", password" \
     "\"sample-password\"; the exchange at /diagnose, notifications at /notify)"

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

# The path under which the prefix's programs see a file of this machine.
windows_path() { echo "Z:$1" | tr / '\\'; }
sample="$(windows_path "$PWD/samples/orders.vbs")"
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
echo "=== support staff diagnose the error through the site's command line"
cat > "$site_dir/article.html" <<'ARTICLE'
<html><head><title>Orders: index out of range when printing</title></head><body>
<h1>Orders: index out of range when printing</h1>
<p>Printing an order with more pages than were prepared fails. Install Orders 1.2.1.</p>
</body></html>
ARTICLE
"$site_program" diagnose Orders_1.2.0_modPrint_PrintAll_120_9 --database "$database" \
  --status fixed --fix-url https://orders.example/fixes/1.2.1 --action Retry \
  --article-file "$site_dir/article.html"
echo "=== second occurrence of the same error"
run cscript //nologo "$sample"
echo "--- what the site stored:"
"$site_program" show --database "$database"
echo "--- the site's access log:"
cat "$site_dir/access.log"
show_stored

echo "=== third occurrence, with a user at the dialogs"
# What a user sees: the error dialog, reported before, where the user asks the site again
# (Refresh), and the diagnosis window; the driver takes their pictures and closes them.
run reg delete "$settings" /v Unattended /f >/dev/null
pictures="$PWD/build/sample"
mkdir -p "$pictures"
rm -f "$pictures"/*.png
driver="$PWD/build/windows/tests/ui_driver.exe"
run cscript //nologo "$sample" </dev/null >"$site_dir/interactive.txt" 2>&1 &
interactive=$!
if run "$driver" picture "Unexpected Error" "Refresh" "$(windows_path "$pictures/error-dialog.png")" </dev/null &&
   run "$driver" steps "$(windows_path "$site_dir/step")" "Unexpected Error" "Refresh" </dev/null &&
   run "$driver" picture "Error Diagnosis" "Close" "$(windows_path "$pictures/diagnosis-dialog.png")" </dev/null &&
   run "$driver" steps "$(windows_path "$site_dir/step")" "Error Diagnosis" "Close" </dev/null
then
  wait "$interactive"
else
  # Nobody will close what is open: end the prefix's programs, so that the run ends.
  echo "the dialogs did not come as expected" >&2
  WINEPREFIX="$TARQUEL_WINEPREFIX" wineserver -k || true
  wait "$interactive" || true
  exit 1
fi
tr -d '\r' < "$site_dir/interactive.txt"
echo "--- pictures of the dialogs the user saw:"
echo "$pictures/error-dialog.png"
echo "$pictures/diagnosis-dialog.png"
