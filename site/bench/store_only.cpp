// tarquel-store-only: what the site's store alone can write. It reads the library's report from
// BODY_FILE once, then THREADS threads record it over and over through the store the site uses
// (its schema, search index, group commit and syncing), as the site's workers do, with no HTTP.
// It stops after SECONDS or MAX_REQUESTS reports, whichever comes first, and prints one line of
// the form of scripts/bench-site.sh's wrk script:
//   result requests=N seconds=S p50_ms=X p99_ms=Y failed=F
//
//   tarquel-store-only DATABASE BODY_FILE THREADS SECONDS MAX_REQUESTS
#include "site/logic/incident_report.h"
#include "site/logic/utc_time.h"
#include "site/store/open_database.h"
#include "site/store/store.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using steady = std::chrono::steady_clock;

struct thread_result {
    std::vector<steady::duration> latencies;
    std::size_t failed = 0;
};

double in_milliseconds(steady::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: tarquel-store-only DATABASE BODY_FILE THREADS SECONDS "
                             "MAX_REQUESTS\n");
        return 2;
    }
    const std::size_t threads = std::strtoul(argv[3], nullptr, 10);
    const long seconds = std::strtol(argv[4], nullptr, 10);
    const long long most = std::strtoll(argv[5], nullptr, 10);
    if (threads == 0 || threads > 1024 || seconds <= 0 || most <= 0) {
        std::fprintf(stderr, "tarquel-store-only: THREADS is 1 to 1024, SECONDS and "
                             "MAX_REQUESTS above 0\n");
        return 2;
    }
    using namespace tarquel::site;
    std::ifstream file(argv[2], std::ios::binary);
    const std::string body{std::istreambuf_iterator<char>(file), {}};
    try {
        const incident_report report = read_incident_report(body);
        store db(open_database(argv[1], pool_settings{}));
        std::atomic<long long> left = most;
        const steady::time_point start = steady::now();
        const steady::time_point end = start + std::chrono::seconds(seconds);
        std::vector<thread_result> results(threads);
        std::vector<std::thread> running;
        for (std::size_t t = 0; t < threads; ++t)
            running.emplace_back([&, mine = &results[t]] {
                const std::string address = "127.0.0.1";
                while (steady::now() < end && left.fetch_sub(1) > 0) {
                    const steady::time_point asked = steady::now();
                    try {
                        db.incidents().record_incident(report, address, utc_text(clock::now()));
                        mine->latencies.push_back(steady::now() - asked);
                    } catch (const std::exception&) {
                        ++mine->failed;
                    }
                }
            });
        for (std::thread& t : running)
            t.join();
        const steady::duration took = steady::now() - start;
        std::vector<steady::duration> all;
        std::size_t failed = 0;
        for (const thread_result& r : results) {
            all.insert(all.end(), r.latencies.begin(), r.latencies.end());
            failed += r.failed;
        }
        std::sort(all.begin(), all.end());
        const auto percentile = [&](double p) {
            return all.empty()
                       ? 0.0
                       : in_milliseconds(all[std::min(
                             all.size() - 1, static_cast<std::size_t>(all.size() * p / 100))]);
        };
        std::printf("result requests=%zu seconds=%.3f p50_ms=%.2f p99_ms=%.2f failed=%zu\n",
                    all.size(), std::chrono::duration<double>(took).count(), percentile(50),
                    percentile(99), failed);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarquel-store-only: %s\n", e.what());
        return 1;
    }
}
