#!/usr/bin/env bash
# Fuzzes one target of tests/fuzz for a given time: scripts/fuzz.sh <name> <seconds> [libFuzzer
# options...]. Builds <name>_fuzz in the native preset, then runs it at the lowest priority over
# a working corpus in build/native/fuzz/<name>/ that starts from the seeds (the seeds in the
# tree are only read). Inputs that crash or break a rule land in build/native/fuzz/<name>/ as
# crash-*, leak-*, timeout-* or oom-*; keep one as tests/fuzz/regressions/<name>/<what-it-is>
# once it is mended, and every test run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: $0 <name> <seconds> [libFuzzer options...]" >&2
  exit 2
fi
name=$1 seconds=$2
shift 2
[ -f "tests/fuzz/${name}_fuzz.cpp" ] || { echo "no fuzz target tests/fuzz/${name}_fuzz.cpp" >&2; exit 2; }

cmake --preset native >/dev/null
nice -n 19 cmake --build --preset native --target "${name}_fuzz"

work="build/native/fuzz/$name"
mkdir -p "$work/corpus"
kept=()
[ -d "tests/fuzz/regressions/$name" ] && kept=("tests/fuzz/regressions/$name")
# A slow input is a finding too: the library must never hold its host for seconds on one text.
exec nice -n 19 "build/native/tests/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=5 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/" "$@" \
  "$work/corpus" "tests/fuzz/corpus/$name" "${kept[@]}"
