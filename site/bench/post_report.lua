-- wrk script of scripts/bench-site.sh: every request posts the library's report read from the file
-- BENCH_BODY; each thread stops after its share of BENCH_MAX_REQUESTS answers; the summary is one
-- line of name=value pairs the script reads, and the latency's distribution.
local file = assert(io.open(os.getenv("BENCH_BODY"), "rb"))
wrk.method = "POST"
wrk.body = file:read("*a")
file:close()
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"

local limit, answered = 0, 0
function init(args)
    limit = tonumber(args[1]) or 1000000
end

function response(status, headers, body)
    answered = answered + 1
    if answered >= limit then
        wrk.thread:stop()
    end
end

function done(summary, latency, requests)
    local e = summary.errors
    io.write(string.format(
        "result requests=%d seconds=%.3f p50_ms=%.2f p99_ms=%.2f failed=%d\n",
        summary.requests, summary.duration / 1e6, latency:percentile(50) / 1000,
        latency:percentile(99) / 1000, e.connect + e.read + e.write + e.status + e.timeout))
    -- The latency at every tenth of a percent, so that the runs of several wrk at once (one per
    -- instance) can be merged into one distribution.
    local points = {}
    for i = 1, 1000 do
        points[i] = string.format("%d", latency:percentile(i / 10))
    end
    io.write("latency_us " .. table.concat(points, ",") .. "\n")
end
