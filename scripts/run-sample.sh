#!/usr/bin/env bash
# The main job: builds the library, registers it in a private Wine prefix and runs the sample
# application, which meets an error and hands it to the library.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target TarquelErrorLibrary

export TARQUEL_WINEPREFIX="$PWD/build/sample-wineprefix"
run() { ./tests/support/wine-run.sh "$@"; }
run regsvr32 /s "$PWD/build/windows/TarquelErrorLibrary.dll"
# The sample's settings, as its installation would write them: no user sits at this virtual
# display, so it runs unattended and logs each report to a file.
settings='HKLM\Software\Tarquel\ErrorHandling\Orders'
run reg add "$settings" /v Unattended /d True /f >/dev/null
run reg add "$settings" /v LogFile /d 'C:\orders-errors.log' /f >/dev/null
rm -f "$TARQUEL_WINEPREFIX/drive_c/orders-errors.log"
status=0
xvfb-run -a -s "-screen 0 1024x768x24" ./tests/support/wine-run.sh cscript //nologo \
  "Z:$(echo "$PWD/samples/orders.vbs" | tr / '\\')" || status=$?
echo "--- the report in the sample's log file (C:\orders-errors.log):"
cat "$TARQUEL_WINEPREFIX/drive_c/orders-errors.log" 2>/dev/null || status=1
WINEPREFIX="$TARQUEL_WINEPREFIX" wineserver -k 2>/dev/null || true
exit $status
