#!/usr/bin/env bash
# Runs every test: installs what the build needs, checks that no include runs up the layers,
# builds the four presets, runs the platform-free tests and the site's natively and the rest of
# both Windows builds under Wine on one virtual display, in the one 64-bit prefix that they share
# (the 32-bit build first: the 64-bit build's side-by-side test registers its library too).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/check-layers.py

./scripts/configure-native.sh
cmake --build --preset native
ctest --preset native
# tarquel-site as it is installed: the release build must build too (its tests ran above, in the
# native build with the sanitizers).
cmake --preset site >/dev/null
cmake --build --preset site

for preset in windows windows-x64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
# The tests' Wine programs share one wineserver, which must know the virtual display: one left
# from an earlier run without it would refuse the library its windows.
export WINEPREFIX="$PWD/build/wineprefix"
wineserver -k 2>/dev/null || true
status=0
xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  status=0
  ctest --preset windows -j2 || status=1
  ctest --preset windows-x64 -j2 || status=1
  # Ended with the display still there: ended by its shutdown, each Wine program still connected
  # to it would report a broken X connection.
  timeout 60 wineserver -w || wineserver -k
  exit $status' || status=$?
wineserver -k 2>/dev/null || true
exit $status
