// Benchmark, not a test: the time of one unattended entry call (no diagnosis site) with a
// description and, apart, a variable dump of 1, 2, 4 and 8 million characters, with the log file
// and the event log on, and of each text path of the call on its own, so that a path whose time
// grows faster than its text shows at once. Time that is linear in the text doubles with it.
//   long_text_benchmark [millions]      (the largest size, 8 unless given)
#include "TarquelErrorLibrary_h.h"
#include "core/modMain.h"
#include "core/report_build.h"
#include "dialogs/create_error_dialog.h"
#include "library/error_object.h"
#include "transport/form_encoding.h"
#include "winservices/ansi.h"
#include "winservices/unique_handle.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

using namespace tarquel;

constexpr wchar_t key[] = L"Software\\Tarquel\\ErrorHandling\\LongTextBenchmark";

double seconds_of(const std::function<void()>& run) {
    LARGE_INTEGER start, end, frequency;
    ::QueryPerformanceCounter(&start);
    run();
    ::QueryPerformanceCounter(&end);
    ::QueryPerformanceFrequency(&frequency);
    return double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
}

// Lines of `line` characters and their CR LF (one line of the whole size when 0).
std::wstring long_text(std::size_t size, std::size_t line) {
    std::wstring text;
    text.reserve(size);
    while (text.size() < size) {
        text.append(line == 0 ? size : line - 2, static_cast<wchar_t>(L'a' + text.size() % 26));
        text.append(L"\r\n");
    }
    text.resize(size);
    return text;
}

bool handled(const std::wstring& description, const std::wstring& variables) {
    com_ptr<_Error> error;
    if (FAILED(create_error_object(IID__Error, error.put_void())))
        return false;
    const unique_bstr name(::SysAllocString(L"LongTextBenchmark"));
    const unique_bstr module(::SysAllocString(L"modPrint"));
    const unique_bstr routine(::SysAllocString(L"PrintAll"));
    const unique_bstr text(
        ::SysAllocStringLen(description.data(), static_cast<UINT>(description.size())));
    const unique_bstr dump(
        ::SysAllocStringLen(variables.data(), static_cast<UINT>(variables.size())));
    const unique_bstr version(::SysAllocString(L"1.2.0"));
    return SUCCEEDED(error->ErrorHandlerEx(11, name.get(), module.get(), routine.get(), text.get(),
                                           120, dump.get(), version.get(), 0));
}

} // namespace

int main(int argc, char** argv) {
    const int largest = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    const std::size_t line = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 80;
    ::CoInitialize(nullptr);
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring log = std::wstring(temp) + L"tarquel_long_text_benchmark.log";
    Registry& registry = modMain().registry();
    registry.CreateNewKey(HKEY_LOCAL_MACHINE_ROOT, key);
    registry.SetKeyValue(HKEY_LOCAL_MACHINE_ROOT, key, L"Unattended", L"True", REG_SZ_TYPE);
    registry.SetKeyValue(HKEY_LOCAL_MACHINE_ROOT, key, L"LogFile", log, REG_SZ_TYPE);
    registry.SetKeyValue(HKEY_LOCAL_MACHINE_ROOT, key, L"EventSource", L"LongTextBenchmark",
                         REG_SZ_TYPE);
    handled(L"warm", L"x = 1");

    std::printf("%-10s %12s %12s %12s %12s %12s %12s\n", "millions", "entry+descr", "entry+vars",
                "report", "dialog", "to_ansi", "encode");
    int failed = 0;
    for (int millions = 1; millions <= largest; millions *= 2) {
        const std::wstring text = long_text(static_cast<std::size_t>(millions) * 1000000, line);
        ::DeleteFileW(log.c_str());
        const double with_description = seconds_of([&] { failed += !handled(text, L"x = 1"); });
        ::DeleteFileW(log.c_str());
        const double with_variables = seconds_of([&] { failed += !handled(L"short", text); });
        ErrorRecord record;
        record.RootKey = key;
        record.Description = text;
        const double report = seconds_of([&] { build_report(record); });
        const double dialog =
            seconds_of([&] { create_error_dialog(record, nullptr)->Initialize(); });
        std::size_t sink = 0;
        const double ansi = seconds_of([&] { sink += to_ansi(text).size(); });
        const double encode = seconds_of([&] { sink += EncodeString(text).size(); });
        std::printf("%-10d %12.3f %12.3f %12.3f %12.3f %12.3f %12.3f\n", millions, with_description,
                    with_variables, report, dialog, ansi, encode);
        if (sink == 0)
            ++failed;
    }
    ::DeleteFileW(log.c_str());
    registry.DeleteKey(HKEY_LOCAL_MACHINE_ROOT, key);
    std::printf("%d calls failed\n", failed);
    return failed == 0 ? 0 : 1;
}
