#!/usr/bin/env bash
# Runs the dialog latency benchmark of one build (build/windows or build/windows-x64) RUNS times
# (3 unless given) on a virtual display, in the build tree's Wine prefix.
#   bench/run-dialog-latency.sh build/windows [RUNS] [ROUNDS]
# Without a window manager, Wine waits two seconds for one to withdraw each window that closes;
# the benchmark's windows are left unmanaged, so that a round takes milliseconds instead. The
# times measured end before any window closes.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?usage: bench/run-dialog-latency.sh BUILD_DIR [RUNS] [ROUNDS]}"
runs="${2:-3}"
rounds="${3:-50}"
export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all
program="$build/bench/dialog_latency_benchmark.exe"
wine=wine
if file -b "$program" | grep -q x86-64; then
  wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
fi
wineserver -k 2>/dev/null || true
xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  wine reg add "HKCU\\Software\\Wine\\AppDefaults\\dialog_latency_benchmark.exe\\X11 Driver" \
    /v Managed /d N /f >/dev/null 2>&1
  for run in $(seq '"$runs"'); do
    '"$wine"' '"$program"' '"$rounds"' </dev/null
  done
  wineserver -k' 2>/dev/null
