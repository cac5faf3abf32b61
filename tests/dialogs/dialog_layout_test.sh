#!/usr/bin/env bash
# Runs the dialog layout tests at PIXELS_PER_INCH: in a second prefix beside the tests' one, with
# its own registry, in which the desktop's "LogPixels" is set to that value (and the X11 driver
# leaves window management alone), and the same drive C:.
# Its Wine server, started afresh so that it reads the setting, shows its windows on a display of
# its own and is ended afterwards; the tests' own server is left alone.
#   dialog_layout_test.sh PROGRAM PIXELS_PER_INCH
set -euo pipefail
: "${TARQUEL_WINEPREFIX:?must name the Wine prefix in the build tree}"
: "${WINE_RUN:?must name tests/support/wine-run.sh}"
program="$1"
dpi="$2"
# The tests' prefix is made on first use.
"$WINE_RUN" cmd /c exit 0 </dev/null
prefix="${TARQUEL_WINEPREFIX}-dpi-${dpi}"
. "$(dirname "$0")/../support/side_prefix.sh"
make_side_prefix "$prefix"
python3 - "$prefix/user.reg" "$dpi" <<'PY'
import re, sys
path, dpi = sys.argv[1], int(sys.argv[2])
text = open(path, encoding="utf-8", errors="surrogateescape").read()
value = '"LogPixels"=dword:%08x\n' % dpi
text = re.sub(r'^"LogPixels"=dword:[0-9a-fA-F]+\n', "", text, flags=re.M)
header = re.search(r'^\[Control Panel\\\\Desktop\][^\n]*\n(#time=[^\n]*\n)?', text, flags=re.M)
if header:
    text = text[:header.end()] + value + text[header.end():]
else:
    text += '\n[Control Panel\\\\Desktop]\n' + value
# Windows the X server shows without a window manager: Wine's driver otherwise waits up to two
# seconds at every hide for a manager that never answers, which the many views and languages here
# would add up to minutes.
text = re.sub(r'^\[Software\\\\Wine\\\\X11 Driver\][^\n]*\n(#time=[^\n]*\n)?("[^\n]*\n)*', "", text,
              flags=re.M)
text += '\n[Software\\\\Wine\\\\X11 Driver]\n"Managed"="N"\n'
open(path, "w", encoding="utf-8", errors="surrogateescape").write(text)
PY
WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
# A virtual display of its own, a few numbers above the tests' one (or the first free one after),
# so that its windows meet no other test's: the run takes no turn with the others.
base="${DISPLAY#*:}"
base="${base%%.*}"
case "$dpi" in 96) offset=1 ;; 144) offset=2 ;; *) offset=3 ;; esac
# The server ends before its display does, which would otherwise break its programs' connections.
export TARQUEL_WINEPREFIX="$prefix" TARQUEL_EXPECTED_DPI="$dpi" WINEPREFIX="$prefix"
xvfb-run -a -n "$(( ${base:-99} + offset ))" -s "-screen 0 1024x768x24" sh -c '
  status=0
  "$WINE_RUN" "$1" </dev/null || status=$?
  timeout 60 wineserver -w || wineserver -k
  exit $status' sh "$program"
