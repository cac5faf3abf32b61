#!/usr/bin/env bash
# Runs every test: installs what the build needs, checks that no include runs up the layers and
# that the sources are as clang-format writes them, builds the four presets (the 32-bit build
# first: the 64-bit build's side-by-side test registers its library too), runs the platform-free
# tests and the site's natively and the rest of both Windows builds under Wine, each build in a
# 64-bit prefix and on a virtual display of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/check-layers.py
./scripts/check-format.sh

./scripts/configure-native.sh
cmake --build --preset native
# tarquel-site as it is installed: the release build must build too (its tests run in the native
# build with the sanitizers).
cmake --preset site >/dev/null
cmake --build --preset site

for preset in windows windows-x64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
# The platform-free tests and the site's run beside the Wine tests, which mostly wait on windows
# and servers; their output is printed whole at the end too.
ctest --preset native > build/native/native-tests.log 2>&1 &
native=$!
# Each build's Wine programs share one wineserver and one virtual display of their own, so the
# two builds run side by side. A server left from an earlier run without its display would refuse
# the library its windows. Each build's output is kept and printed whole when both are done.
run_wine_tests() { # run_wine_tests PRESET DISPLAY_NUMBER
  export WINEPREFIX="$PWD/build/$1/wineprefix"
  wineserver -k 2>/dev/null || true
  local status=0
  xvfb-run -a -n "$2" -s "-screen 0 1024x768x24" sh -c '
    status=0
    ctest --preset "$1" -j2 || status=1
    # Ended with the display still there: ended by its shutdown, each Wine program still connected
    # to it would report a broken X connection.
    timeout 60 wineserver -w || wineserver -k
    exit $status' sh "$1" || status=$?
  wineserver -k 2>/dev/null || true
  return $status
}
status=0
run_wine_tests windows 100 > build/windows/wine-tests.log 2>&1 &
win32=$!
# xvfb-run -a takes the first free display from its number on: starting the two far apart keeps
# them from racing for the same one.
run_wine_tests windows-x64 200 > build/windows-x64/wine-tests.log 2>&1 &
win64=$!
wait $win32 || status=1
wait $win64 || status=1
wait $native || status=1
echo "=== Native tests"
cat build/native/native-tests.log
for preset in windows windows-x64; do
  echo "=== Wine tests of the $preset build"
  cat "build/$preset/wine-tests.log"
done
exit $status
