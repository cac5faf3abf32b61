#!/usr/bin/env bash
# The console's pages at 10,000, 100,000 and 1,000,000 incidents, on SQLite and on PostgreSQL 15
# (started here in a temporary folder): each store is filled by build/site/tarquel-console-data
# (the site's own schema and triggers; about 500 signatures, 20,000 users, a year of incidents)
# and grown from one size to the next; at each size site/bench/console_pages.py times the
# overview, the signatures page, the busiest signature's page, a search by the e-mail address of a
# customer whose 40 incidents are among the first 10,000 (the same found at every size) and
# an API page, three runs of BENCH_REQUESTS (default 15) requests each over one connection, and
# prints each run's median in milliseconds. Needs about 4 GB of space per store for the million.
#
#   scripts/bench-console.sh [sqlite|postgres]...     (both when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."
stores=("$@")
[ ${#stores[@]} -gt 0 ] || stores=(sqlite postgres)
requests="${BENCH_REQUESTS:-15}"
cmake --preset site > /dev/null && cmake --build --preset site > /dev/null

dir="$(mktemp -d "${TMPDIR:-/tmp}/tarquel-console-bench.XXXXXX")"
postgres=site/tests/postgres/postgres-server.sh
trap '$postgres stop "$dir/postgres" > /dev/null 2>&1 || true; rm -rf "$dir"' EXIT
echo "$(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)); medians of" \
     "$requests requests per run, in ms"
for store in "${stores[@]}"; do
  case "$store" in
    sqlite) database="sqlite:$dir/site.sqlite" ;;
    postgres)
      $postgres start "$dir/postgres" > /dev/null
      database="$(cat "$dir/postgres/address")" ;;
    *) echo "bench-console: a store is sqlite or postgres" >&2; exit 2 ;;
  esac
  for size in 10000 100000 1000000; do
    build/site/tarquel-console-data "$database" "$size" 2> /dev/null
    PYTHONPATH=site/tests/python PYTHONDONTWRITEBYTECODE=1 python3 site/bench/console_pages.py \
      build/site/tarquel-site "$database" "$dir" "$requests" | sed "s/^/$store /"
  done
  [ "$store" != postgres ] || $postgres stop "$dir/postgres" > /dev/null
done
