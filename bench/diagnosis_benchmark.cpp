// Benchmark, not a test: the diagnosis round trip of an unattended entry call against the local
// diagnosis site (which answers at once), beside a bare WinINet POST of the same body to the
// same site, in the same run. Also times the entry without a site, so that the diagnosis's own
// share of the call is seen apart from the report build.
//   diagnosis_benchmark [rounds]     (under tests/support/with-http-server.sh)
#include "TarquelErrorLibrary_h.h"
#include "core/modMain.h"
#include "core/report_folder.h"
#include "diagnosis/frmDiagnosis.h"
#include "library/error_object.h"
#include "transport/form_encoding.h"
#include "winservices/ansi.h"
#include "winservices/unique_handle.h"

#include <wininet.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tarquel;

// Its last part is the project name that entry_call hands to the entry. main creates the key
// before the first call and deletes it at the end; the early return for a missing environment
// comes before either.
constexpr wchar_t key[] = L"Software\\Tarquel\\ErrorHandling\\DiagnosisBenchmark";

// Gives an empty string both for a variable that is not set and for one that does not fit. For a
// short buffer Windows returns the size it needs, which is at least 1024, so the upper bound turns
// that case away before `value` is read.
std::wstring environment(const wchar_t* name) {
    wchar_t value[1024];
    const DWORD length = ::GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

double now_seconds() {
    LARGE_INTEGER now, frequency;
    ::QueryPerformanceCounter(&now);
    ::QueryPerformanceFrequency(&frequency);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

// The time of each step of the traced operations, summed over the rounds, in the order the steps
// first ended. What follows the last mark until the operation returns is its own step.
class step_times final : public step_trace {
  public:
    // Sets the mark that the first step is measured from. It has to be called at the start of each
    // round, or the time since the previous round's last mark would be charged to the first step.
    void begin() noexcept { last_ = now_seconds(); }
    // A step lasts from the previous mark to this one: with begin at 10 ms and marks at 12 and 15
    // ms, the steps get 2 and 3 ms. The clock is read before the sum is updated, so that small
    // cost falls into the next step.
    void step_ended(const wchar_t* step) noexcept override {
        const double now = now_seconds();
        add(step, now - last_);
        last_ = now;
    }
    void end(const wchar_t* rest) noexcept { step_ended(rest); }

    // `whole` and the stored times are sums in seconds over all rounds. With 50 rounds, a whole of
    // 0.5 s and a step of 0.1 s, the title shows 10.000 ms and the step 2.000 ms and 20.0%.
    void print(const char* title, int rounds, double whole) const {
        std::printf("%s, per call (share of the %.3f ms):\n", title, whole * 1000.0 / rounds);
        for (const auto& [step, seconds] : steps_)
            std::printf("  %-64ls %7.3f ms %5.1f%%\n", step.c_str(), seconds * 1000.0 / rounds,
                        100.0 * seconds / whole);
    }

  private:
    void add(const wchar_t* step, double seconds) {
        // Steps are matched by their text, not by pointer, so a name that comes again, in the same
        // round or a later one, adds to its first entry and keeps its place in the printout.
        for (auto& [name, total] : steps_)
            if (name == step) {
                total += seconds;
                return;
            }
        steps_.emplace_back(step, seconds);
    }

    double last_ = 0;
    std::vector<std::pair<std::wstring, double>> steps_;
};

// Makes a new error object for each call and counts it as handled only if the action read back is
// "Cancel". The same answer is expected with and without the site, although the site's script
// names Retry.
bool entry_call() {
    com_ptr<_Error> error;
    if (FAILED(create_error_object(IID__Error, error.put_void())))
        return false;
    const unique_bstr name(::SysAllocString(L"DiagnosisBenchmark"));
    const unique_bstr module(::SysAllocString(L"modPrint"));
    const unique_bstr routine(::SysAllocString(L"PrintAll"));
    const unique_bstr text(::SysAllocString(L"Division by zero"));
    const unique_bstr variables(::SysAllocString(L"x = 1\r\ny = 2"));
    const unique_bstr version(::SysAllocString(L"1.2.0"));
    BSTR action = nullptr;
    const bool handled =
        SUCCEEDED(error->ErrorHandlerEx(11, name.get(), module.get(), routine.get(), text.get(),
                                        120, variables.get(), version.get(), 0)) &&
        SUCCEEDED(error->get_Action(&action));
    // Takes ownership of the returned string before the comparison, so it is freed on either
    // result. `action` stays null if the call failed, and the test below checks that before
    // building a string from it.
    const unique_bstr owned(action);
    return handled && action && std::wstring(action) == L"Cancel";
}

// One POST of `body` to 127.0.0.1:`port``path` with the library's own calls and headers; true
// when the whole answer was read.
bool bare_post(INTERNET_PORT port, const std::string& path, const std::string& body,
               step_times& trace) {
    std::size_t total = 0;
    {
        // The handles live in this inner block so that they are closed, request first and session
        // last, before the "handles closed" mark is taken.
        const unique_hinternet session(
            ::InternetOpenA("bare", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
        trace.step_ended(L"InternetOpen");
        const unique_hinternet connection(::InternetConnectA(
            session.get(), "127.0.0.1", port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
        // The reload flag makes WinINet fetch from the server instead of its cache; otherwise
        // later rounds might not measure a round trip at all.
        const unique_hinternet request(::HttpOpenRequestA(connection.get(), "POST", path.c_str(),
                                                          "HTTP/1.0", nullptr, nullptr,
                                                          INTERNET_FLAG_RELOAD, 0));
        trace.step_ended(L"InternetConnect, HttpOpenRequest");
        static constexpr char header[] = "Content-Type: application/x-www-form-urlencoded\r\n";
        // Only the request is tested: without a session or connection, opening the request fails
        // too. The header length leaves out the terminating null, and the cast is needed because
        // the parameter is not const, though the body is only read.
        if (!request ||
            !::HttpSendRequestA(request.get(), header, sizeof header - 1,
                                const_cast<char*>(body.data()), static_cast<DWORD>(body.size())))
            return false;
        trace.step_ended(L"HttpSendRequest");
        char buffer[2048];
        DWORD read = 0;
        // A successful read of zero bytes marks the end of the answer. Only the byte count is
        // kept, and a count of zero makes the whole call a failure.
        while (::InternetReadFile(request.get(), buffer, sizeof buffer, &read) && read > 0)
            total += read;
        trace.step_ended(L"InternetReadFile until the end");
    }
    trace.end(L"handles closed");
    return total > 0;
}

} // namespace

int main(int argc, char** argv) {
    // A zero, negative or non-numeric argument becomes 1, so the later divisions by `rounds` have
    // a divisor of at least 1.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const std::wstring port = environment(L"TARQUEL_HTTP_PORT");
    const std::wstring records = environment(L"TARQUEL_HTTP_RECORDS");
    if (port.empty() || records.empty()) {
        std::fprintf(stderr, "run under tests/support/with-http-server.sh\n");
        return 2;
    }
    {
        // The file has the name that the request path gives as `script`. Binary mode keeps the
        // line ends as written, and the block closes the file before the first request is sent.
        std::ofstream script((records + L"\\scripts\\bench").c_str(), std::ios::binary);
        script
            << "\nincidentid:1\r\narticlefound:True\r\naction:Retry\r\n"
               "end error response -->\r\n<!-- start detail page -->\r\n<html>article</html>\r\n";
    }
    ::CoInitialize(nullptr);
    Registry& registry = modMain().registry();
    registry.CreateNewKey(HKEY_LOCAL_MACHINE_ROOT, key);
    registry.SetKeyValue(HKEY_LOCAL_MACHINE_ROOT, key, L"Unattended", L"True", REG_SZ_TYPE);
    const std::string path = "/diagnose?script=bench";
    const std::wstring url = L"http://127.0.0.1:" + port + std::wstring(path.begin(), path.end());

    int failed = 0;
    // Warm-up: libraries loaded, the stored file's folder made, the server's threads started.
    registry.SetKeyValue(HKEY_LOCAL_MACHINE_ROOT, key, L"WebHelpURL", url, REG_SZ_TYPE);
    failed += !entry_call();
    // The body is taken from the session that the warm-up call has just left behind, so this must
    // come after entry_call. It makes the bare POST carry the same form items as the entry's own
    // request.
    const std::string body =
        to_ansi(form_body(modMain().DiagnosisSession.get()->request.PostItems(), EncodeString));
    step_times exchange_steps, bare_steps;
    failed += !bare_post(static_cast<INTERNET_PORT>(std::stoi(port)), path, body, bare_steps);
    // Drops what the warm-up recorded, so that the printed steps cover the measured rounds only.
    exchange_steps = {};
    bare_steps = {};

    // Interleaved, so that both see the same machine load.
    double with_site = 0, without_site = 0, bare = 0, exchange = 0;
    ErrorRecord record;
    record.WebHelpURL = url;
    record.RootKey = key;
    record.ProjectName = L"DiagnosisBenchmark";
    for (int i = 0; i < rounds; ++i) {
        // Set anew in each round, because the last part of the round deletes the value to time the
        // entry without a site.
        registry.SetKeyValue(HKEY_LOCAL_MACHINE_ROOT, key, L"WebHelpURL", url, REG_SZ_TYPE);
        double start = now_seconds();
        failed += !entry_call();
        with_site += now_seconds() - start;

        start = now_seconds();
        bare_steps.begin();
        failed += !bare_post(static_cast<INTERNET_PORT>(std::stoi(port)), path, body, bare_steps);
        bare += now_seconds() - start;

        // The exchange alone, on the request the entry left: items, fetch, reading, storing.
        const std::shared_ptr<diagnosis_session> session = modMain().DiagnosisSession.get();
        // The trace is attached only around the exchange and taken off again below, so the entry
        // calls of this and the next round add nothing to these steps.
        session->transfer.trace(&exchange_steps);
        start = now_seconds();
        exchange_steps.begin();
        {
            // The form has its own block so that its destruction falls between the last two marks
            // and is counted as "form gone".
            frmDiagnosis diagnosis;
            exchange_steps.step_ended(L"form made (no window)");
            failed += !diagnosis.Diagnose(record);
            exchange_steps.step_ended(L"reply shown in the form");
        }
        exchange_steps.end(L"form gone");
        exchange += now_seconds() - start;
        session->transfer.trace(nullptr);

        registry.DeleteValue(HKEY_LOCAL_MACHINE_ROOT, key, L"WebHelpURL");
        start = now_seconds();
        failed += !entry_call();
        without_site += now_seconds() - start;
    }
    // Turns a sum of seconds into milliseconds per call. With 50 rounds the factor is 20, so sums
    // of 0.6 s with the site and 0.4 s without print as 12 and 8 ms, and their difference as 4 ms.
    const double per = 1000.0 / rounds;
    const double diagnosis = with_site - without_site;
    std::printf("%d rounds, body of %u bytes (%d failed)\n", rounds,
                static_cast<unsigned>(body.size()), failed);
    std::printf("entry call with the diagnosis site: %.3f ms\n", with_site * per);
    std::printf("entry call without a site:          %.3f ms\n", without_site * per);
    std::printf("diagnosis round trip (difference):  %.3f ms\n", diagnosis * per);
    std::printf("the exchange alone (Diagnose):      %.3f ms\n", exchange * per);
    std::printf("bare WinINet POST of the same body: %.3f ms\n", bare * per);
    std::printf("exchange / bare POST = %.2f (goal: at most 1.10)\n", exchange / bare);
    std::printf("diagnosis share of the entry / bare POST = %.2f (the busy view is shown, painted "
                "and hidden)\n",
                diagnosis / bare);
    exchange_steps.print("the exchange's steps", rounds, exchange);
    bare_steps.print("the bare POST's steps", rounds, bare);

    registry.DeleteKey(HKEY_LOCAL_MACHINE_ROOT, key);
    // Lets go of the module's session while COM is still initialized on this thread.
    modMain().DiagnosisSession.set(nullptr);
    ::CoUninitialize();
    return failed == 0 ? 0 : 1;
}
