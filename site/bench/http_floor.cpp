// tarquel-http-floor: what the site's HTTP layer alone can serve. It takes a POST to /diagnose
// with the same library, connection handling, worker count and limits as tarquel-site, reads the
// whole body and answers a fixed reply of the exchange's grammar, storing nothing.
//
//   tarquel-http-floor PORT_FILE [WORKERS]    listens on 127.0.0.1, a free port written to PORT_FILE
#include "site/http/deadline_server.h"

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

    tarquel::site::deadline_server http(std::chrono::seconds(30));
    http.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    http.set_payload_max_length(8 * 1024 * 1024);
    http.set_read_timeout(10);
    http.set_write_timeout(10);
    http.set_keep_alive_timeout(5);
    http.set_tcp_nodelay(true);
    http.Post("/diagnose", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(reply, "text/html; charset=windows-1252");
    });
    const int port = http.bind_to_any_port("127.0.0.1");
    if (port < 0) {
        std::fprintf(stderr, "tarquel-http-floor: cannot listen on 127.0.0.1\n");
        return 1;
    }
    http.widen_listen_queue();
    {
        std::ofstream(std::string(argv[1]) + ".part") << port << '\n';
    }
    std::rename((std::string(argv[1]) + ".part").c_str(), argv[1]);
    std::thread stopper([&http, &stop_signals] {
        int signal = 0;
        sigwait(&stop_signals, &signal);
        http.stop();
    });
    const bool served = http.listen_after_bind();
    if (!served)
        kill(getpid(), SIGTERM); // the stopper takes it and ends
    stopper.join();
    return served ? 0 : 1;
}
