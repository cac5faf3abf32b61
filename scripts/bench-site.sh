#!/usr/bin/env bash
# Throughput and latency of tarquel-site answering the library's report (a real body of about
# 5 KB, every commit synced), measured in one run beside three references: the floor (the same HTTP
# library and worker count answering a fixed reply, storing nothing), store-only (the site's own
# store, schema and search index writing the same report from as many threads as the site has
# workers, with no HTTP: the same batches and syncs) and samples/diagnosis_site.py.
# Loopback only; each load runs for BENCH_SECONDS (default 10) or BENCH_MAX_REQUESTS answers
# (default 1000000), whichever ends first, and everything it starts is stopped at the end. The
# servers run BENCH_WORKERS workers (default 64, the site's default) and wrk keeps one connection
# per worker busy, posting the next report as soon as the last is answered: enough reports at once
# to fill the site's batched commits, none waiting in the queue for a free worker.
#
#   scripts/bench-site.sh            (builds the site preset first; needs wrk)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${BENCH_SECONDS:-10}"
max_requests="${BENCH_MAX_REQUESTS:-1000000}"
workers="${BENCH_WORKERS:-64}"
connections="$workers"
threads=4
command -v wrk > /dev/null || { echo "bench-site: wrk is missing (scripts/setup.sh installs it)" >&2; exit 1; }
cmake --preset site > /dev/null && cmake --build --preset site > /dev/null

dir="$(mktemp -d "${TMPDIR:-/tmp}/tarquel-bench.XXXXXX")"
server=""
stop_server() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  server=""
}
trap 'stop_server; rm -rf "$dir"' EXIT

# The report the library posts, of the sizes a real error brings.
PYTHONPATH=site/tests/python PYTHONDONTWRITEBYTECODE=1 python3 site/bench/write_report_body.py "$dir/body"
echo "body: $(stat -c %s "$dir/body") bytes; $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs));" \
     "wrk $threads threads, $connections connections, ${seconds} s each; load average $(cut -d' ' -f1-3 /proc/loadavg)"

wait_for_port() { # wait_for_port FILE
  for _ in $(seq 100); do [ -s "$1" ] && { cat "$1"; return; }; sleep 0.1; done
  echo "bench-site: the server did not start" >&2; exit 1
}

load() { # load NAME PORT: one run of wrk, its summary line kept as $dir/NAME
  BENCH_BODY="$dir/body" timeout $((seconds + 30)) wrk -t "$threads" -c "$connections" \
    -d "${seconds}s" --timeout 10s -s site/bench/post_report.lua "http://127.0.0.1:$2/diagnose" \
    -- $(( (max_requests + threads - 1) / threads )) > "$dir/$1.out"
  grep '^result ' "$dir/$1.out" | sed "s/^result /$1 /" > "$dir/$1.result"
}

build/site/tarquel-http-floor "$dir/floor.port" "$workers" &
server=$!
port="$(wait_for_port "$dir/floor.port")"
load floor "$port"
stop_server

build/site/tarquel-site serve --listen 127.0.0.1:0 --database "sqlite:$dir/site.sqlite" \
  --port-file "$dir/site.port" --workers "$workers" --reports-per-minute 1000000 \
  > "$dir/site.log" 2>&1 &
server=$!
port="$(wait_for_port "$dir/site.port")"
load site "$port"
stop_server

mkdir "$dir/store-only"
build/site/tarquel-store-only "sqlite:$dir/store-only/site.sqlite" "$dir/body" "$workers" "$seconds" \
  "$max_requests" | sed 's/^result /store-only /' > "$dir/store-only.result"

mkdir "$dir/sample"
python3 samples/diagnosis_site.py "$dir/sample/records" > "$dir/sample.log" 2>&1 &
server=$!
port="$(wait_for_port "$dir/sample/port")"
load sample "$port"
stop_server

python3 - "$dir/floor.result" "$dir/site.result" "$dir/store-only.result" "$dir/sample.result" <<'PY'
import sys
runs = {}
for path in sys.argv[1:]:
    name, *pairs = open(path).read().split()
    runs[name] = {k: float(v) for k, v in (p.split("=") for p in pairs)}
for name, r in runs.items():
    r["rate"] = r["requests"] / r["seconds"]
    print(f"{name:10} {r['rate']:9.0f} requests/s  p50 {r['p50_ms']:7.2f} ms  p99 {r['p99_ms']:7.2f} ms"
          f"  ({r['requests']:.0f} requests, {r['failed']:.0f} failed)")
site = runs["site"]["rate"]
print(f"site/store-only throughput {site / runs['store-only']['rate']:.2f}  (goal at least 0.6)")
print(f"site/floor throughput      {site / runs['floor']['rate']:.2f}  (goal at least 0.5)")
print(f"site/sample throughput     {site / runs['sample']['rate']:.1f}  (goal at least 20)")
PY
