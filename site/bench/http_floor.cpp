// tarquel-http-floor: what the site's HTTP layer alone can serve. It takes a POST to /diagnose
// with the same library, connection handling, worker count and limits as tarquel-site, reads the
// whole body and answers a fixed reply of the exchange's grammar, storing nothing.
//
//   tarquel-http-floor PORT_FILE [WORKERS]    listens on 127.0.0.1, a free port written to
//   PORT_FILE
#include "site/http/http_server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// A reply the size and shape of the site's answer to a first report.
constexpr const char* reply =
    "<!-- error response\r\nincidentid:1\r\nrepeatincident:False\r\narticlefound:False\r\n"
    "isfixavailable:False\r\nisresolutionavailable:False\r\nend error response -->\r\n";

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: tarquel-http-floor PORT_FILE [WORKERS]\n");
        return 2;
    }
    const std::size_t workers = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 64;
    if (workers == 0 || workers > 1024) {
        std::fprintf(stderr, "tarquel-http-floor: WORKERS is 1 to 1024\n");
        return 2;
    }
    // As in tarquel-site: one thread of our own takes the stop signals, the others never see them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    using namespace tarquel::site;
    http_limits limits; // the site's defaults
    limits.workers = workers;
    http_server http(
        limits,
        [](const http_request& request) {
            return request.method == "POST" && request.path == "/diagnose"
                       ? http_response{200, "text/html; charset=windows-1252", reply, {}, 0, {}}
                       : refusal(404);
        },
        [](const http_request&, const http_response&, std::chrono::steady_clock::duration) {});
    int port = 0;
    try {
        port = http.bind("127.0.0.1", 0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarquel-http-floor: %s\n", e.what());
        return 1;
    }
    { std::ofstream(std::string(argv[1]) + ".part") << port << '\n'; }
    std::rename((std::string(argv[1]) + ".part").c_str(), argv[1]);
    std::thread stopper([&http, &stop_signals] {
        int signal = 0;
        sigwait(&stop_signals, &signal);
        http.stop();
    });
    http.run();
    stopper.join();
    return 0;
}
