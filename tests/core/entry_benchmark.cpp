// Benchmark, not a test: many unattended entry calls in process (no diagnosis site, log file on),
// with the time per call, the handle, GDI and USER counts and the memory before and after, and
// the report build alone for comparison.
//   entry_benchmark [calls]
#include "TarquelErrorLibrary_h.h"
#include "core/modMain.h"
#include "core/report_build.h"
#include "library/error_object.h"
#include "winservices/unique_handle.h"

#include <psapi.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace tarquel;

// Created by main and deleted at its end. The last part is the name handle_one passes, so change
// the two together.
constexpr wchar_t key[] = L"Software\\Tarquel\\ErrorHandling\\EntryBenchmark";

struct usage {
    DWORD handles = 0;
    std::uintptr_t next_handle = 0; // where Wine counts no handles, a leak still moves this on
    DWORD gdi = 0;
    DWORD user = 0;
    SIZE_T private_bytes = 0;
    SIZE_T working_set = 0;
};

usage measure() {
    usage now;
    ::GetProcessHandleCount(::GetCurrentProcess(), &now.handles);
    // Opened after the handles were counted, so it does not count itself. Its value tends to rise
    // when earlier handles were never closed, as freed values are used again.
    const unique_handle probe(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    now.next_handle = reinterpret_cast<std::uintptr_t>(probe.get());
    now.gdi = ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS);
    now.user = ::GetGuiResources(::GetCurrentProcess(), GR_USEROBJECTS);
    PROCESS_MEMORY_COUNTERS_EX memory{};
    // The call below takes the longer structure through a pointer to the shorter one; the size
    // tells it which was meant.
    memory.cb = sizeof memory;
    ::GetProcessMemoryInfo(::GetCurrentProcess(),
                           reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory);
    // Both fields report the same commit charge; where one is left at zero, the other still
    // counts.
    now.private_bytes = std::max<SIZE_T>(memory.PrivateUsage, memory.PagefileUsage);
    now.working_set = memory.WorkingSetSize;
    return now;
}

double seconds_since(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, frequency;
    ::QueryPerformanceCounter(&now);
    ::QueryPerformanceFrequency(&frequency);
    return double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart);
}

// Reports the same error with the same texts each time, so that the calls can be compared. It
// needs an object that was created.
bool handle_one(const com_ptr<_Error>& error) {
    const unique_bstr name(::SysAllocString(L"EntryBenchmark"));
    const unique_bstr module(::SysAllocString(L"modPrint"));
    const unique_bstr routine(::SysAllocString(L"PrintAll"));
    const unique_bstr text(::SysAllocString(L"Division by zero"));
    const unique_bstr variables(::SysAllocString(L"x = 1\r\ny = 2"));
    const unique_bstr version(::SysAllocString(L"1.2.0"));
    return SUCCEEDED(error->ErrorHandlerEx(11, name.get(), module.get(), routine.get(), text.get(),
                                           120, variables.get(), version.get(), 0));
}

void print_usage(const char* when, const usage& u) {
    std::printf("%-7s handles %lu (next handle value %lu), GDI %lu, USER %lu, private bytes %lu, "
                "working set %lu\n",
                when, static_cast<unsigned long>(u.handles),
                static_cast<unsigned long>(u.next_handle), static_cast<unsigned long>(u.gdi),
                static_cast<unsigned long>(u.user), static_cast<unsigned long>(u.private_bytes),
                static_cast<unsigned long>(u.working_set));
}

} // namespace

int main(int argc, char** argv) {
    // At least 1, as the times are divided by it; an argument that is no number reads as 0 and so
    // becomes 1.
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    ::CoInitialize(nullptr);
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring log = std::wstring(temp) + L"tarquel_entry_benchmark.log";
    Registry& registry = modMain().registry();
    registry.CreateNewKey(HKEY_LOCAL_MACHINE_ROOT, key);
    // Both values must be in place before the first call, so that the warm-up already runs as the
    // timed calls do.
    registry.SetKeyValue(HKEY_LOCAL_MACHINE_ROOT, key, L"Unattended", L"True", REG_SZ_TYPE);
    registry.SetKeyValue(HKEY_LOCAL_MACHINE_ROOT, key, L"LogFile", log, REG_SZ_TYPE);

    int failed = 0;
    {
        // One call first, so that what is loaded once (libraries, the registry object) is not
        // counted as growth.
        com_ptr<_Error> warm;
        create_error_object(IID__Error, warm.put_void());
        failed += !handle_one(warm);
    }
    // The warm-up object is released at the end of its block, so it is not held while these
    // figures are taken.
    const usage before = measure();
    LARGE_INTEGER start;
    ::QueryPerformanceCounter(&start);
    for (int i = 0; i < calls; ++i) {
        com_ptr<_Error> error;
        // The order matters: handle_one uses the object, so it runs only when creation succeeded.
        if (FAILED(create_error_object(IID__Error, error.put_void())) || !handle_one(error))
            ++failed;
    }
    // Read before measure, whose own calls would otherwise be timed too.
    const double entry_seconds = seconds_since(start);
    const usage after = measure();

    // One record serves all builds, so setting it up is not part of the time.
    ErrorRecord record;
    record.RootKey = key;
    ::QueryPerformanceCounter(&start);
    for (int i = 0; i < calls; ++i)
        build_report(record);
    const double collector_seconds = seconds_since(start);

    // 200 calls in 1.5 s print as 7.500 ms per call. The failures include the warm-up call, so
    // they can exceed the number of calls by one.
    std::printf("%d entry calls: %.3f ms per call (%d failed)\n", calls,
                entry_seconds * 1000 / calls, failed);
    std::printf("report build alone: %.3f ms per call; entry / build = %.2f\n",
                collector_seconds * 1000 / calls, entry_seconds / collector_seconds);
    print_usage("before", before);
    print_usage("after", after);

    // The key and the log file go again whether or not calls failed.
    registry.DeleteKey(HKEY_LOCAL_MACHINE_ROOT, key);
    ::DeleteFileW(log.c_str());
    ::CoUninitialize();
    return failed == 0 ? 0 : 1;
}
