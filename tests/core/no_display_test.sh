#!/usr/bin/env bash
# Runs the tests of PROGRAM that FILTER names (the fault suite's NoDisplay tests unless told) in a
# Wine server that has no display, so that no window can be made. The server belongs to a second
# prefix beside the tests' one, named after the filter, with its own registry and the same drive
# C: (copying the whole prefix would take hundreds of megabytes); it is ended afterwards, and the
# tests' own server, which knows the virtual display, is left alone. Having neither the display
# nor the server of the other tests, such a run may go on beside them.
# It runs under tests/support/with-http-server.sh, whose local site the unattended diagnosis asks.
#   no_display_test.sh PROGRAM [FILTER]
set -euo pipefail
: "${TARQUEL_WINEPREFIX:?must name the Wine prefix in the build tree}"
: "${WINE_RUN:?must name tests/support/wine-run.sh}"
program="$1"
filter="${2:-NoDisplay.*}"
prefix="${TARQUEL_WINEPREFIX}-no-display-$(printf '%s' "$filter" | tr -c 'A-Za-z0-9' '_')"
. "$(dirname "$0")/../support/side_prefix.sh"
make_side_prefix "$prefix"
WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
env -u DISPLAY -u WAYLAND_DISPLAY TARQUEL_WINEPREFIX="$prefix" \
  "$WINE_RUN" "$program" --gtest_filter="$filter" </dev/null
