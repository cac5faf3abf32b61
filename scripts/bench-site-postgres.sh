#!/usr/bin/env bash
# Throughput and latency of tarquel-site at scale, in one run: 1, 2 and 4 instances sharing one
# PostgreSQL 15 server (started here in a temporary folder, fsync and synchronous commit on, as a
# site runs it), and one instance on SQLite, each answering the library's report (the 5 KB body of
# scripts/bench-site.sh). Every instance gets its own wrk with one connection per worker, so the
# load grows with the instances as a load balancer would spread it; the runs' latencies are merged
# into one distribution. Loopback only; each load runs BENCH_SECONDS (default 10); everything it
# starts is stopped at the end.
#
#   scripts/bench-site-postgres.sh      (builds the site preset first; needs wrk and postgresql-15)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${BENCH_SECONDS:-10}"
workers="${BENCH_WORKERS:-8}"
threads=2 # per wrk
command -v wrk > /dev/null || { echo "bench-site-postgres: wrk is missing (scripts/setup.sh installs it)" >&2; exit 1; }
cmake --preset site > /dev/null && cmake --build --preset site > /dev/null

dir="$(mktemp -d "${TMPDIR:-/tmp}/tarquel-bench.XXXXXX")"
servers=()
stop_servers() {
  for s in "${servers[@]}"; do kill "$s" 2> /dev/null || true; wait "$s" 2> /dev/null || true; done
  servers=()
}
postgres=site/tests/postgres/postgres-server.sh
trap 'stop_servers; $postgres stop "$dir/postgres" > /dev/null 2>&1 || true; rm -rf "$dir"' EXIT
$postgres start "$dir/postgres" > /dev/null
address="$(cat "$dir/postgres/address")"

# The report the library posts, of the sizes a real error brings.
PYTHONPATH=site/tests/python PYTHONDONTWRITEBYTECODE=1 python3 site/bench/write_report_body.py "$dir/body"
echo "body: $(stat -c %s "$dir/body") bytes; $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs));" \
     "per instance: $workers workers, wrk $threads threads and $workers connections; ${seconds} s each"

wait_for_port() { # wait_for_port FILE
  for _ in $(seq 100); do [ -s "$1" ] && { cat "$1"; return; }; sleep 0.1; done
  echo "bench-site-postgres: the site did not start" >&2; exit 1
}

run() { # run NAME DATABASE INSTANCES: the instances on one database, one wrk each, at once
  local name="$1" database="$2" count="$3" ports=() loads=()
  for i in $(seq "$count"); do
    build/site/tarquel-site serve --listen 127.0.0.1:0 --database "$database" \
      --port-file "$dir/$name.$i.port" --workers "$workers" --reports-per-minute 1000000 \
      > "$dir/$name.$i.log" 2>&1 &
    servers+=($!)
  done
  for i in $(seq "$count"); do ports+=("$(wait_for_port "$dir/$name.$i.port")"); done
  for i in $(seq "$count"); do
    BENCH_BODY="$dir/body" timeout $((seconds + 30)) wrk -t "$threads" -c "$workers" \
      -d "${seconds}s" --timeout 10s -s site/bench/post_report.lua \
      "http://127.0.0.1:${ports[$((i - 1))]}/diagnose" > "$dir/$name.$i.out" &
    loads+=($!)
  done
  for l in "${loads[@]}"; do wait "$l"; done
  stop_servers
  cat "$dir/$name".*.out > "$dir/$name.result"
}

for count in 1 2 4; do
  psql -X -q -d "$address" -c "CREATE DATABASE bench_$count" > /dev/null
  run "postgres-$count" "${address/\/tarquel\?//bench_$count?}" "$count"
done
run sqlite "sqlite:$dir/site.sqlite" 1

python3 - "$dir" <<'PY'
import os, sys
folder = sys.argv[1]
def merged(name):
    """Requests per second summed over the wrk runs, p50 and p99 of their merged latencies."""
    rate, failed, points = 0.0, 0, []
    for line in open(os.path.join(folder, name + ".result")):
        if line.startswith("result "):
            r = {k: float(v) for k, v in (p.split("=") for p in line.split()[1:])}
            rate += r["requests"] / r["seconds"]
            failed += int(r["failed"])
            weight = r["requests"] / 1000
        elif line.startswith("latency_us "):
            points += [(int(v), weight) for v in line.split()[1].split(",")]
    points.sort()
    total = sum(w for _, w in points)
    def percentile(p):
        seen = 0
        for value, w in points:
            seen += w
            if seen >= total * p / 100:
                return value / 1000
    return rate, percentile(50), percentile(99), failed
rates = {}
for name in ["postgres-1", "postgres-2", "postgres-4", "sqlite"]:
    rate, p50, p99, failed = merged(name)
    rates[name] = rate
    print(f"{name:10} {rate:9.0f} requests/s  p50 {p50:7.2f} ms  p99 {p99:7.2f} ms  ({failed} failed)")
print(f"4 instances / 1 instance on PostgreSQL: {rates['postgres-4'] / rates['postgres-1']:.2f}"
      "  (goal at least 3)")
PY
