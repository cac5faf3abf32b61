#!/usr/bin/env bash
# Runs the NoDisplay tests of the fault suite in a Wine server that has no display, so that no
# window can be made. The server belongs to a second prefix beside the tests' one, with its own
# registry and the same drive C: (copying the whole prefix would take hundreds of megabytes); it
# is ended afterwards, and the tests' own server, which knows the virtual display, is left alone.
# It runs under tests/support/with-http-server.sh, whose local site the unattended diagnosis asks.
#   no_display_test.sh FAULT_TESTS_EXE
set -euo pipefail
: "${TARQUEL_WINEPREFIX:?must name the Wine prefix in the build tree}"
: "${WINE_RUN:?must name tests/support/wine-run.sh}"
program="$1"
prefix="${TARQUEL_WINEPREFIX}-no-display"
rm -rf "$prefix"
mkdir -p "$prefix/dosdevices"
cp -a "$TARQUEL_WINEPREFIX"/*.reg "$TARQUEL_WINEPREFIX/.update-timestamp" "$prefix/"
ln -s "$TARQUEL_WINEPREFIX/drive_c" "$prefix/drive_c"
ln -s ../drive_c "$prefix/dosdevices/c:"
ln -s / "$prefix/dosdevices/z:"
cleanup() {
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
env -u DISPLAY -u WAYLAND_DISPLAY TARQUEL_WINEPREFIX="$prefix" \
  "$WINE_RUN" "$program" --gtest_filter='NoDisplay.*' </dev/null
