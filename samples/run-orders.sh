#!/usr/bin/env bash
# Registers the library in $TARQUEL_WINEPREFIX, writes the sample's settings as its installation
# would, runs orders.vbs and shows the report that the library logged.
set -euo pipefail
cd "$(dirname "$0")/.."
run() { ./tests/support/wine-run.sh "$@"; }

run regsvr32 /s "$PWD/build/windows/TarquelErrorLibrary.dll"
# No user sits at the virtual display, so the sample runs unattended and logs to a file.
settings='HKLM\Software\Tarquel\ErrorHandling\Orders'
run reg add "$settings" /v Unattended /d True /f >/dev/null
run reg add "$settings" /v LogFile /d 'C:\orders-errors.log' /f >/dev/null
log="$TARQUEL_WINEPREFIX/drive_c/orders-errors.log"
rm -f "$log"

run cscript //nologo "Z:$(echo "$PWD/samples/orders.vbs" | tr / '\\')"
echo "--- the report in the sample's log file (C:\\orders-errors.log):"
cat "$log"
