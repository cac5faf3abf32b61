// Benchmark, not a test: many unattended entry calls in process (no diagnosis site, log file on,
// two files in "DLLVersions"), with the time per call and the private bytes after the first
// thousand calls and at the end, so that growth shows as a slope. In the same run the platform
// calls that the report needs are made directly against Win32, without the library, and the
// entry's time is printed as a ratio to theirs.
//   entry_benchmark [calls]      (10000 unless given; the memory is read after 1000 and at the end)
#include "TarquelErrorLibrary_h.h"
#include "core/modMain.h"
#include "core/report_build.h"
#include "library/error_object.h"
#include "winservices/unique_handle.h"

#include <psapi.h>
#include <windows.h>
#include <winnetwk.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace tarquel;

// The last part is the project name that handle_one passes. The settings written under this key
// before the first call apply to all entry calls of the run, and main deletes the key at the end.
constexpr wchar_t key[] = L"Software\\Tarquel\\ErrorHandling\\EntryBenchmark";
// Used on both sides of the comparison: main joins the names into the "DLLVersions" setting, and
// raw_platform_calls reads the version data of the same files.
constexpr const char* dll_versions[] = {"comctl32.dll", "kernel32.dll"};

struct usage {
    DWORD handles = 0;
    std::uintptr_t next_handle = 0; // where Wine counts no handles, a leak still moves this on
    DWORD gdi = 0;
    DWORD user = 0;
    SIZE_T private_bytes = 0;
    SIZE_T working_set = 0;
};

// Takes one snapshot of the process's resources. Fields whose call fails stay at zero, since both
// structures start out zeroed.
usage measure() {
    usage now;
    ::GetProcessHandleCount(::GetCurrentProcess(), &now.handles);
    // The event exists only to show which handle value the system gives out next. It is closed on
    // return, so measuring does not itself add a handle.
    const unique_handle probe(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    now.next_handle = reinterpret_cast<std::uintptr_t>(probe.get());
    now.gdi = ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS);
    now.user = ::GetGuiResources(::GetCurrentProcess(), GR_USEROBJECTS);
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    ::GetProcessMemoryInfo(::GetCurrentProcess(),
                           reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory);
    // Takes the larger of the two counters, so that one left at zero does not hide the other.
    now.private_bytes = std::max<SIZE_T>(memory.PrivateUsage, memory.PagefileUsage);
    now.working_set = memory.WorkingSetSize;
    return now;
}

// The counts are subtracted as integers and only then converted, which keeps the full precision of
// a short interval even when the counter itself is large.
double seconds_since(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, frequency;
    ::QueryPerformanceCounter(&now);
    ::QueryPerformanceFrequency(&frequency);
    return double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart);
}

// The strings are made for each call and freed on return, as the entry only borrows them. They are
// therefore part of the measured time but not of any growth. Success here means the returned
// HRESULT only; the chosen action is not looked at.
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

// Creates and releases the error object within the call, so the timings and the memory slope cover
// the object's whole life and not just the handling.
bool new_error_handled() {
    com_ptr<_Error> error;
    return SUCCEEDED(create_error_object(IID__Error, error.put_void())) && handle_one(error);
}

void print_usage(const char* when, const usage& u) {
    std::printf("%-12s handles %lu (next handle value %lu), GDI %lu, USER %lu, private bytes %lu, "
                "working set %lu\n",
                when, static_cast<unsigned long>(u.handles),
                static_cast<unsigned long>(u.next_handle), static_cast<unsigned long>(u.gdi),
                static_cast<unsigned long>(u.user), static_cast<unsigned long>(u.private_bytes),
                static_cast<unsigned long>(u.working_set));
}

// The facts of one report straight from Win32: what the entry cannot do without. The results
// are summed into `sink` so that no call can be left out.
void raw_platform_calls(const std::string& log, std::size_t report_size, std::uintptr_t& sink) {
    // The size has to be filled in before the call, because Windows tells the structure's version
    // by it. The same goes for `dwLength` of the memory status below.
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    ::GetVersionExA(&version);
    sink += version.dwBuildNumber;

    char text[MAX_PATH];
    DWORD length = sizeof text;
    ::WNetGetUserA(nullptr, text, &length);
    sink += length;
    sink += ::GetWindowsDirectoryA(text, MAX_PATH);
    sink += ::GetSystemDirectoryA(text, MAX_PATH);
    char program[MAX_PATH];
    sink += ::GetModuleFileNameA(nullptr, program, MAX_PATH);
    // Adds the pointer, not the text: the command line already lies in memory, so fetching its
    // address is the whole cost.
    sink += reinterpret_cast<std::uintptr_t>(::GetCommandLineA());

    char date[64], time[64];
    sink += ::GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, date, 64);
    sink += ::GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, time, 64);

    MEMORYSTATUS memory{};
    memory.dwLength = sizeof memory;
    ::GlobalMemoryStatus(&memory);
    sink += memory.dwMemoryLoad;
    sink += ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS);
    sink += ::GetGuiResources(::GetCurrentProcess(), GR_USEROBJECTS);

    char drives[256];
    const DWORD drive_length = ::GetLogicalDriveStringsA(sizeof drives, drives);
    for (const char* root = drives; root < drives + drive_length && *root;
         root += std::strlen(root) + 1) {
        const UINT type = ::GetDriveTypeA(root);
        sink += type;
        ULARGE_INTEGER free{}, total{};
        // Free space is asked of fixed disks only; a removable or network drive could keep the
        // call waiting and distort the timing. The other drives add just their type.
        if (type == DRIVE_FIXED && ::GetDiskFreeSpaceExA(root, &free, &total, nullptr))
            sink += static_cast<std::uintptr_t>(free.QuadPart);
    }

    DWORD ids[1000];
    DWORD bytes = 0;
    ::EnumProcesses(ids, sizeof ids, &bytes);
    // `bytes` is a size and not a count: 400 bytes stand for 100 process ids. If the enumeration
    // fails it stays 0 and the loop does not run.
    for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i) {
        const unique_handle process(
            ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[i]));
        // Some processes cannot be opened with the rights of this one, and they are passed over.
        // An opened process is closed at the end of each turn, also when the module list below
        // cannot be read.
        if (!process)
            continue;
        HMODULE modules[1000];
        DWORD needed = 0;
        if (!::EnumProcessModules(process.get(), modules, sizeof modules, &needed))
            continue;
        sink += ::GetPriorityClass(process.get());
        // The first module in the list is the process's own program file, so this yields the
        // program's path.
        sink += ::GetModuleFileNameExA(process.get(), modules[0], text, MAX_PATH);
    }

    for (const char* name : dll_versions) {
        // The buffer is passed as a pointer and read only after the inner call has filled it and
        // returned the length, so the order in which the two arguments are evaluated does not
        // matter.
        const std::string path =
            std::string(text, ::GetSystemDirectoryA(text, MAX_PATH)) + "\\" + name;
        const DWORD size = ::GetFileVersionInfoSizeA(path.c_str(), nullptr);
        std::vector<unsigned char> resource(size);
        // A size of zero means that the file is missing or has no version data; it is skipped
        // before anything is read from the empty buffer.
        if (size == 0 || !::GetFileVersionInfoA(path.c_str(), 0, size, resource.data()))
            continue;
        // The queries below set this to a place inside `resource`. Nothing is to be freed, and the
        // pointer is good only as long as the vector lives.
        void* block = nullptr;
        UINT block_length = 0;
        if (::VerQueryValueA(resource.data(), "\\", &block, &block_length))
            sink += block_length;
        if (::VerQueryValueA(resource.data(), "\\VarFileInfo\\Translation", &block, &block_length))
            sink += block_length;
        if (::VerQueryValueA(resource.data(), "\\StringFileInfo\\040904B0\\CompanyName", &block,
                             &block_length))
            sink += block_length;
    }
    // The company name of the program file, which the entry reads as well.
    sink += ::GetFileVersionInfoSizeA(program, nullptr);

    for (const int metric :
         {SM_CLEANBOOT, SM_DEBUG, SM_DBCSENABLED, SM_MIDEASTENABLED, SM_CXSCREEN, SM_CYSCREEN})
        sink += static_cast<std::uintptr_t>(::GetSystemMetrics(metric));
    // A null window stands for the whole screen. The context is borrowed and has to be given back
    // with ReleaseDC, or each round would hold on to one more. Bits times planes is the colour
    // depth, such as 32 * 1 = 32.
    if (const HDC screen = ::GetDC(nullptr)) {
        sink += static_cast<std::uintptr_t>(::GetDeviceCaps(screen, BITSPIXEL) *
                                            ::GetDeviceCaps(screen, PLANES));
        ::ReleaseDC(nullptr, screen);
    }

    // Opened for appending and created if absent, so each round adds its text at the end and
    // closes the file again. The file grows through the run until main deletes it.
    const unique_file file(::CreateFileA(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    const std::string report(report_size, 'r');
    DWORD written = 0;
    ::WriteFile(file.get(), report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
    sink += written;
}

} // namespace

int main(int argc, char** argv) {
    // At least 1000 calls are made, because the second snapshot is taken after that many.
    const int calls = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 10000;
    constexpr int first_calls = 1000;
    constexpr int comparison_rounds = 500;
    ::CoInitialize(nullptr);
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    // The path from GetTempPathW already ends in a backslash, so the file name follows directly.
    const std::wstring log = std::wstring(temp) + L"tarquel_entry_benchmark.log";
    const std::wstring raw_log = std::wstring(temp) + L"tarquel_raw_benchmark.log";
    Registry& registry = modMain().registry();
    registry.CreateNewKey(HKEY_LOCAL_MACHINE_ROOT, key);
    registry.SetKeyValue(HKEY_LOCAL_MACHINE_ROOT, key, L"Unattended", L"True", REG_SZ_TYPE);
    registry.SetKeyValue(HKEY_LOCAL_MACHINE_ROOT, key, L"LogFile", log, REG_SZ_TYPE);
    // Becomes "comctl32.dll,kernel32.dll": the comma goes before every name but the first.
    // Widening character by character is enough because the names are plain ASCII.
    std::wstring versions;
    for (const char* name : dll_versions)
        versions += (versions.empty() ? L"" : L",") + std::wstring(name, name + std::strlen(name));
    registry.SetKeyValue(HKEY_LOCAL_MACHINE_ROOT, key, L"DLLVersions", versions, REG_SZ_TYPE);

    int failed = 0;
    // One call first, so that what is loaded once (libraries, the registry object) is not
    // counted as growth.
    failed += !new_error_handled();
    // The baseline for the growth figures. It has to follow the warm-up call above and come before
    // the clock is started.
    const usage before = measure();
    LARGE_INTEGER start;
    ::QueryPerformanceCounter(&start);
    for (int i = 0; i < first_calls; ++i)
        failed += !new_error_handled();
    const usage after_first = measure();
    // Goes on from the first thousand under the same clock, so `entry_seconds` covers all calls
    // and also the snapshot taken between the two loops.
    for (int i = first_calls; i < calls; ++i)
        failed += !new_error_handled();
    const double entry_seconds = seconds_since(start);
    const usage after_all = measure();

    // The comparison runs alternate, so that a machine busy with something else slows both.
    std::size_t report_size = 0;
    {
        // Handles one error outside the timing to learn how long a report is, so that the raw
        // calls write about as much to their log as the entry does. The length is in characters,
        // and a null text counts as zero.
        com_ptr<_Error> error;
        create_error_object(IID__Error, error.put_void());
        handle_one(error);
        BSTR text = nullptr;
        error->get_ErrorText(&text);
        const unique_bstr owned(text);
        report_size = ::SysStringLen(text) + 2;
    }
    const std::string raw_log_name(raw_log.begin(), raw_log.end());
    std::uintptr_t sink = 0;
    double raw_seconds = 0, entry_again_seconds = 0, build_seconds = 0;
    // Used for timing build_report directly, without the error object and the rest of the entry.
    // The root key points it at the same settings, and the one record serves all rounds.
    ErrorRecord record;
    record.RootKey = key;
    for (int i = 0; i < comparison_rounds; ++i) {
        ::QueryPerformanceCounter(&start);
        raw_platform_calls(raw_log_name, report_size, sink);
        raw_seconds += seconds_since(start);
        ::QueryPerformanceCounter(&start);
        // The entry is timed again here rather than reusing the figure from the long loops, so
        // that the printed ratio compares calls made in the same stretch of time.
        failed += !new_error_handled();
        entry_again_seconds += seconds_since(start);
        ::QueryPerformanceCounter(&start);
        build_report(record);
        build_seconds += seconds_since(start);
    }

    std::printf("%d entry calls: %.3f ms per call (%d failed)\n", calls,
                entry_seconds * 1000 / calls, failed);
    // The second and third figures are the slope: 900 KB more over 9000 calls prints as +900 KB
    // and 0.100 KB per call. The values are made signed before they are subtracted, so that memory
    // given back shows as a negative number.
    std::printf("private bytes: %ld KB after the first %d calls, %+ld KB over the next %d "
                "(%.3f KB per call)\n",
                static_cast<long>((after_first.private_bytes - before.private_bytes) / 1024),
                first_calls,
                (static_cast<long>(after_all.private_bytes) -
                 static_cast<long>(after_first.private_bytes)) /
                    1024,
                calls - first_calls,
                (double(after_all.private_bytes) - double(after_first.private_bytes)) / 1024 /
                    (calls - first_calls));
    print_usage("before", before);
    print_usage("after 1000", after_first);
    print_usage("at the end", after_all);
    // Printing part of the sum makes the results of the raw calls used; the number itself has no
    // meaning and may differ between runs.
    std::printf("%d rounds, alternating: entry %.3f ms, report build alone %.3f ms, raw platform "
                "calls %.3f ms (checksum %lu)\n",
                comparison_rounds, entry_again_seconds * 1000 / comparison_rounds,
                build_seconds * 1000 / comparison_rounds, raw_seconds * 1000 / comparison_rounds,
                static_cast<unsigned long>(sink % 1000));
    // Both sums cover the same number of rounds, so they can be divided without first being turned
    // into times per call.
    std::printf("entry / raw platform calls = %.2f\n", entry_again_seconds / raw_seconds);

    registry.DeleteKey(HKEY_LOCAL_MACHINE_ROOT, key);
    ::DeleteFileW(log.c_str());
    ::DeleteFileW(raw_log.c_str());
    ::CoUninitialize();
    // Any failed entry call, the warm-up included, makes the exit code 1. The timings decide
    // nothing.
    return failed == 0 ? 0 : 1;
}
