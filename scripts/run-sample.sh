#!/usr/bin/env bash
# The main job: builds the library, registers it in a private Wine prefix and runs the sample
# application, which meets an error and hands it to the library.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset windows >/dev/null
# The UI driver of the tests plays the user at the sample's interactive run.
cmake --build --preset windows --target TarquelErrorLibrary ui_driver
cmake --preset site >/dev/null
cmake --build --preset site --target tarquel-site

export TARQUEL_WINEPREFIX="$PWD/build/sample-wineprefix"
# Every Wine program of the run shares one wineserver, which must know the virtual display: one
# left from an earlier run without it would refuse the library its windows.
WINEPREFIX="$TARQUEL_WINEPREFIX" wineserver -k 2>/dev/null || true
status=0
# The Wine programs and their server end while the virtual display is still there: ended by its
# shutdown instead, each program still connected to it would report a broken X connection.
xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  status=0
  ./samples/run-orders.sh || status=$?
  export WINEPREFIX="$TARQUEL_WINEPREFIX"
  timeout 60 wineserver -w || wineserver -k
  exit $status' || status=$?
WINEPREFIX="$TARQUEL_WINEPREFIX" wineserver -k 2>/dev/null || true
exit $status
