#!/usr/bin/env bash
# Fuzzes the targets of tests/fuzz for a given time:
#   scripts/fuzz.sh <name> <seconds> [libFuzzer options...]   one target, its output on the terminal
#   scripts/fuzz.sh all <seconds> [libFuzzer options...]      every target at the same time
# Builds the targets in the native preset, then runs each at the lowest priority over a working
# corpus in build/native/fuzz/<name>/ that starts from the seeds (the seeds in the tree are only
# read). An input that crashes a target, breaks one of its rules, leaks or is slow lands there as
# crash-*, leak-*, timeout-* or oom-*; once it is mended, keep it as
# tests/fuzz/regressions/<name>/<what-it-shows>, and every test run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: $0 <name>|all <seconds> [libFuzzer options...]" >&2
  exit 2
fi
which=$1 seconds=$2
shift 2
if [ "$which" = all ]; then
  names=()
  for source in tests/fuzz/*_fuzz.cpp; do
    name=${source##*/}
    names+=("${name%_fuzz.cpp}")
  done
else
  [ -f "tests/fuzz/${which}_fuzz.cpp" ] || { echo "no fuzz target tests/fuzz/${which}_fuzz.cpp" >&2; exit 2; }
  names=("$which")
fi

# One configure and one build for all of them: two at once in the same build folder collide.
./scripts/configure-native.sh
nice -n 19 cmake --build --preset native --target "${names[@]/%/_fuzz}"

run() {
  local name=$1 work="build/native/fuzz/$1"
  shift
  mkdir -p "$work/corpus"
  local kept=()
  [ -d "tests/fuzz/regressions/$name" ] && kept=("tests/fuzz/regressions/$name")
  # A slow input is a finding too: the library must never hold its host for seconds on one text.
  nice -n 19 "build/native/tests/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=5 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/" "$@" \
    "$work/corpus" "tests/fuzz/corpus/$name" "${kept[@]}"
}

if [ ${#names[@]} -eq 1 ]; then
  run "${names[0]}" "$@"
  exit
fi
pids=()
for name in "${names[@]}"; do
  mkdir -p "build/native/fuzz/$name"
  run "$name" "$@" >"build/native/fuzz/$name/log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!names[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then
    echo "$name: nothing found ($(grep -m1 -o 'number_of_executed_units: *[0-9]*' \
      "build/native/fuzz/$name/log" | grep -o '[0-9]*$') runs)"
  else
    status=1
    echo "$name: FOUND $(grep -m1 -E '^(broken rule|SUMMARY)' "build/native/fuzz/$name/log" || true)," \
      "see build/native/fuzz/$name/log"
  fi
done
exit $status
