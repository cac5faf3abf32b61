#!/usr/bin/env bash
# Runs a Windows program under Wine in the build tree's private prefix. The prefix is a 64-bit one,
# so that it runs the programs of the 32-bit and of the 64-bit build alike; one made for 32 bits
# only (by an earlier layout) is made again. It is made on first use; Mono and Gecko are not
# wanted, so their installers are switched off.
set -euo pipefail
: "${TARQUEL_WINEPREFIX:?must name the Wine prefix in the build tree}"
export WINEPREFIX="$TARQUEL_WINEPREFIX"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=}"
export WINEARCH=win64
# Wine takes the user's locale from the environment: the tests expect the texts of English
# (United States), which Wine gives the C locale, whatever the machine's own. A test that needs
# another names it in TARQUEL_WINE_LOCALE.
export LC_ALL="${TARQUEL_WINE_LOCALE:-C.UTF-8}"
if [ -f "$WINEPREFIX/system.reg" ] && ! grep -q '^#arch=win64' "$WINEPREFIX/system.reg"; then
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w || true
fi
# Each platform's programs start under its own loader: the 64-bit one finds the 64-bit system
# programs in system32, where the 32-bit one is shown syswow64.
if [ "${TARQUEL_PLATFORM:-win32}" = win64 ]; then
  exec "$(command -v wine64 || echo /usr/lib/wine/wine64)" "$@"
fi
exec wine "$@"
