#!/usr/bin/env bash
# Runs every test: installs what the build needs, checks that no include runs up the layers,
# builds both presets, runs the platform-free tests natively and the rest under Wine on a virtual
# display.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/check-layers.py

./scripts/configure-native.sh
cmake --build --preset native
ctest --preset native

cmake --preset windows >/dev/null
cmake --build --preset windows
# The tests' Wine programs share one wineserver, which must know the virtual display: one left
# from an earlier run without it would refuse the library its windows.
WINEPREFIX="$PWD/build/windows/wineprefix" wineserver -k 2>/dev/null || true
status=0
xvfb-run -a -s "-screen 0 1024x768x24" ctest --preset windows || status=$?
WINEPREFIX="$PWD/build/windows/wineprefix" wineserver -k 2>/dev/null || true
exit $status
