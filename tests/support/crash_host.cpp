// A host program that loads the library and then faults, and the harness that runs it.
//
//   crash_host <fault>           loads the library through COM, then faults: access, divide,
//                                stack, recursion (small frames), thread-recursion, nested,
//                                heap-lock or loader-lock (with that lock held), two-threads or
//                                eight-threads (at once)
//   crash_host <exported|hidden>-chain
//                                loads the library, then faults at the end of a chain of three
//                                functions that the program exports, or of three it does not
//   crash_host check-stack <exported|hidden> <log file> <link map>
//                                runs `crash_host <kind>-chain` unattended and checks the
//                                report's stack against the program's link map
//   crash_host check-dump <access|stack|thread|two-threads|eight-threads|off|unwritable|eleventh|
//                          full> <log file>
//                                runs a faulting `crash_host` unattended and checks the minidump
//                                its report names (or, with the dump turned off, its folder
//                                unwritable or on a full disk, that none is there), and that ten
//                                are kept
//   crash_host check <fault> <log file>
//                                runs `crash_host <fault>` unattended with the log file, and
//                                checks its exit code and the report in the log
//   crash_host unload <join|free> <library>
//                                the library installs its filter and is unloaded (through
//                                DllCanUnloadNow, or by FreeLibrary alone); the host's own
//                                earlier filter must be back and receive a fault afterwards
//   crash_host check-unload <join|free> <library>
//                                runs `crash_host unload ...` and checks that it ended through
//                                the host's own filter
//   crash_host check-dialog <log file>
//                                runs `crash_host access` interactively with a short time-out,
//                                and checks that the error dialog stays past it until closed
//   crash_host chain             loads the library through COM, installs a filter of its own
//                                over the library's that hands faults on to the library's, lets
//                                COM free unused libraries, then faults
//   crash_host check-chain <log file>
//                                runs `crash_host chain` unattended with the log file, and
//                                checks that the fault was reported through the chain and the
//                                program ended through its own filter
// The checking modes switch Wine's crash dialog off, so that a fault ends the program.
#include "TarquelErrorLibrary_h.h"
#include "tests/support/conversions.h"
#include "tests/support/exception_filters.h"
#include "tests/support/files.h"
#include "tests/support/ui_driver.h"

#include <windows.h>
#include <dbghelp.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// Two chains of three calls, the last faulting: the report's stack must list them in order. The
// exported ones are named in it, the others only placed. No inlining, cloning or tail calls, so
// that each is a frame of its own; the names are C ones to be found in the link map.
namespace {
volatile int zero = 0;
int* volatile nowhere = nullptr;
} // namespace

extern "C" {
__attribute__((noipa)) int crash_hidden_third() {
    *nowhere = 1;
    return zero;
}
__attribute__((noipa)) int crash_hidden_second() { return crash_hidden_third() + zero; }
__attribute__((noipa)) int crash_hidden_first() { return crash_hidden_second() + zero; }
__declspec(dllexport) __attribute__((noipa)) int crash_exported_third() {
    *nowhere = 1;
    return zero;
}
__declspec(dllexport) __attribute__((noipa)) int crash_exported_second() {
    return crash_exported_third() + zero;
}
__declspec(dllexport) __attribute__((noipa)) int crash_exported_first() {
    return crash_exported_second() + zero;
}
}

namespace {

using namespace tarquel::test;

constexpr DWORD own_filter_exit = 0x0BADF00D;

int failures = 0;
void check(bool condition, const std::string& what) {
    if (!condition) {
        std::printf("FAILED: %s\n", what.c_str());
        ++failures;
    }
}

// Deep enough for any stack: `zero` keeps the compiler from seeing that it never ends.
__attribute__((noinline)) int recurse(int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    return depth < 0x7FFFFFFF - zero ? recurse(depth + 1) + frame[0] : 0;
}

DWORD WINAPI fault_on_thread(void*) { return static_cast<DWORD>(crash_exported_first()); }

// The same with small frames, as most runaway recursions have: the fault then leaves the thread
// only the stack that the system keeps for it, which on 64-bit is less than the search for the
// fault's handlers takes.
__attribute__((noinline)) int recurse_lightly(int depth) {
    volatile char frame[16];
    frame[0] = static_cast<char>(depth);
    return depth < 0x7FFFFFFF - zero ? recurse_lightly(depth + 1) + frame[0] : 0;
}

DWORD WINAPI overflow_on_thread(void*) { return static_cast<DWORD>(recurse_lightly(0)); }

// Several threads that fault at the same moment, once `start` is set.
HANDLE start = nullptr;
DWORD WINAPI fault_when_started(void*) {
    ::WaitForSingleObject(start, INFINITE);
    return static_cast<DWORD>(crash_exported_first());
}

void fault_on_threads(int count) {
    start = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<HANDLE> threads;
    for (int i = 0; i < count; ++i)
        threads.push_back(::CreateThread(nullptr, 0, fault_when_started, nullptr, 0, nullptr));
    ::Sleep(100); // every thread waits at the start
    ::SetEvent(start);
    ::WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
}

// The loader lock, held as the loader holds it while it runs a module's entry point.
void hold_loader_lock() {
    using lock_function = LONG(NTAPI*)(ULONG, ULONG*, ULONG_PTR*);
    const auto lock = reinterpret_cast<lock_function>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "LdrLockLoaderLock")));
    ULONG_PTR cookie = 0;
    if (!lock || lock(0, nullptr, &cookie) != 0) {
        std::printf("the loader lock was not taken\n");
        ::ExitProcess(2);
    }
}

[[noreturn]] void fault(const std::string& kind) {
    if (kind == "access") {
        *static_cast<volatile int*>(nullptr) = 1;
    } else if (kind == "divide") {
        volatile int one = 1;
        std::printf("%d\n", one / zero);
    } else if (kind == "stack") {
        std::printf("%d\n", recurse(0));
    } else if (kind == "recursion") {
        std::printf("%d\n", recurse_lightly(0));
    } else if (kind == "thread-recursion") {
        const HANDLE thread = ::CreateThread(nullptr, 0, overflow_on_thread, nullptr, 0, nullptr);
        ::WaitForSingleObject(thread, INFINITE);
    } else if (kind == "two-threads") {
        fault_on_threads(2);
    } else if (kind == "eight-threads") {
        fault_on_threads(8);
    } else if (kind == "heap-lock") {
        // A fault inside the heap leaves its lock held, as this does.
        ::HeapLock(::GetProcessHeap());
        *nowhere = 1;
    } else if (kind == "loader-lock") {
        hold_loader_lock();
        *nowhere = 1;
    } else if (kind == "nested") {
        // The outer record names another code; the nested one is the fault described.
        EXCEPTION_RECORD nested{};
        nested.ExceptionCode = EXCEPTION_INT_DIVIDE_BY_ZERO;
        nested.ExceptionAddress = reinterpret_cast<void*>(&recurse);
        EXCEPTION_RECORD outer{};
        outer.ExceptionCode = 0xE0000001;
        outer.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
        outer.ExceptionRecord = &nested;
        using raise_function = VOID(NTAPI*)(PEXCEPTION_RECORD);
        const auto raise = reinterpret_cast<raise_function>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlRaiseException")));
        raise(&outer);
    } else if (kind == "thread") {
        // The fault on a thread of the program's own while the first one waits for it.
        const HANDLE thread = ::CreateThread(nullptr, 0, fault_on_thread, nullptr, 0, nullptr);
        ::WaitForSingleObject(thread, INFINITE);
    } else if (kind == "exported-chain") {
        std::printf("%d\n", crash_exported_first());
    } else if (kind == "hidden-chain") {
        std::printf("%d\n", crash_hidden_first());
    }
    std::printf("no fault of kind %s\n", kind.c_str());
    ::ExitProcess(2);
}

// Loads the library as COM does, by making one of its objects and releasing it again, which
// also installs its exception filter; false, with a line saying so, when it cannot be made.
bool load_library_by_com() {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IUnknown* error = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_Error, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(&error)))) {
        std::printf("library not created\n");
        return false;
    }
    error->Release();
    return true;
}

int load_and_fault(const std::string& kind) {
    if (!load_library_by_com())
        return 3;
    fault(kind);
}

LONG WINAPI own_filter(EXCEPTION_POINTERS*) {
    std::printf("own filter reached\n");
    std::fflush(stdout);
    ::ExitProcess(own_filter_exit);
}

int unload_and_fault(const std::string& how, const wchar_t* library_path) {
    ::SetUnhandledExceptionFilter(own_filter);
    HMODULE library = ::LoadLibraryW(library_path);
    if (!library) {
        std::printf("library not loaded\n");
        return 3;
    }
    using get_class_object = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    using can_unload_now = HRESULT(STDAPICALLTYPE*)();
    const auto get = reinterpret_cast<get_class_object>(
        reinterpret_cast<void*>(::GetProcAddress(library, "DllGetClassObject")));
    const auto can_unload = reinterpret_cast<can_unload_now>(
        reinterpret_cast<void*>(::GetProcAddress(library, "DllCanUnloadNow")));
    // Twice: the second start-up must not install the filter over itself.
    for (int i = 0; i < 2; ++i) {
        IClassFactory* factory = nullptr;
        if (FAILED(get(CLSID_Error, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
            std::printf("no class factory\n");
            return 3;
        }
        factory->Release();
    }
    check(installed_filter() != own_filter, "the library installs its filter");
    if (how == "join")
        check(can_unload() == S_OK, "the library may be unloaded");
    ::FreeLibrary(library);
    check(::GetModuleHandleW(library_path) == nullptr, "the library is unloaded");
    check(installed_filter() == own_filter, "the earlier filter is back");
    std::fflush(stdout);
    if (failures != 0)
        return 4;
    fault("access");
}

LPTOP_LEVEL_EXCEPTION_FILTER replaced_filter = nullptr;

// A host's filter as many are written: it hands the fault on to the filter it replaced, here the
// library's, and then ends the program itself.
LONG WINAPI chaining_filter(EXCEPTION_POINTERS* info) {
    if (replaced_filter)
        replaced_filter(info);
    std::printf("own filter reached\n");
    std::fflush(stdout);
    ::ExitProcess(own_filter_exit);
}

int chain_and_fault() {
    if (!load_library_by_com())
        return 3;
    replaced_filter = ::SetUnhandledExceptionFilter(chaining_filter);
    HMODULE owner = nullptr;
    check(replaced_filter &&
              ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(replaced_filter), &owner) &&
              owner == ::GetModuleHandleW(L"TarquelErrorLibrary.dll"),
          "the filter replaced is the library's");
    // No object is left: only the chain keeps the library.
    ::CoFreeUnusedLibrariesEx(0, 0);
    check(::GetModuleHandleW(L"TarquelErrorLibrary.dll") != nullptr,
          "the library stays loaded while the host's filter may call its filter");
    std::fflush(stdout);
    if (failures != 0)
        return 4;
    fault("access");
}

// Starts this program with `arguments`; its process, or null.
HANDLE start_self(const std::wstring& arguments) {
    std::wstring command = L"\"" + this_program_path() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process))
        return nullptr;
    ::CloseHandle(process.hThread);
    return process.hProcess;
}

// Waits a minute for `process` to end and closes it; its exit code, or false when it did not
// end in time (it is ended then).
bool ended(HANDLE process, DWORD& exit_code) {
    if (!process)
        return false;
    const bool ended = ::WaitForSingleObject(process, 60000) == WAIT_OBJECT_0;
    if (!ended)
        ::TerminateProcess(process, 1);
    ::GetExitCodeProcess(process, &exit_code);
    ::CloseHandle(process);
    return ended;
}

// Runs this program with `arguments`; its exit code, or nothing when it did not end in time.
bool run_self(const std::wstring& arguments, DWORD& exit_code) {
    return ended(start_self(arguments), exit_code);
}

void set_value(HKEY root, const wchar_t* key, const wchar_t* name, const std::wstring& value) {
    ::RegSetKeyValueW(root, key, name, REG_SZ, value.c_str(),
                      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void quiet_crashes() {
    const DWORD off = 0;
    ::RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\WineDbg", L"ShowCrashDialog", REG_DWORD,
                      &off, sizeof off);
}

// The system's debugger for faults nothing handled, in this program's view of the registry,
// replaced for the life of the object by a program that does not exist: the system then ends a
// faulting program at once. Wine's debugger cannot attach to a program whose heap lock or loader
// lock is held (its thread in the program never starts), and would wait for good.
class no_debugger {
  public:
    no_debugger() {
        ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_);
        wchar_t value[512] = {};
        DWORD size = sizeof value - sizeof(wchar_t);
        had_ = ::RegQueryValueExW(key_, L"Debugger", nullptr, nullptr,
                                  reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS;
        previous_ = value;
        set_value(key_, nullptr, L"Debugger", L"C:\\no such debugger.exe %ld %ld");
    }
    no_debugger(const no_debugger&) = delete;
    no_debugger& operator=(const no_debugger&) = delete;
    ~no_debugger() {
        if (had_)
            set_value(key_, nullptr, L"Debugger", previous_);
        else
            ::RegDeleteValueW(key_, L"Debugger");
        ::RegCloseKey(key_);
    }

  private:
    static constexpr const wchar_t* key =
        L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug";
    HKEY key_ = nullptr;
    bool had_ = false;
    std::wstring previous_;
};

int check_fault(const std::string& kind, const std::string& log_path) {
    quiet_crashes();
    // A fault with a lock held that the reporting thread needs: the faulting thread waits for
    // its report no longer than the time-out set here, and the program ends as it would without
    // the library; whether the report could be made depends on what the lock kept it from.
    const struct {
        const char* kind;
        DWORD code;
        const char* number;
        const char* description;
        bool lock_held;
    } faults[] = {
        {"access", EXCEPTION_ACCESS_VIOLATION, "10005", "Access Violation", false},
        {"divide", EXCEPTION_INT_DIVIDE_BY_ZERO, "10132", "Integer Divide By Zero", false},
        {"stack", EXCEPTION_STACK_OVERFLOW, "10237", "Stack Overflow", false},
        {"recursion", EXCEPTION_STACK_OVERFLOW, "10237", "Stack Overflow", false},
        {"thread-recursion", EXCEPTION_STACK_OVERFLOW, "10237", "Stack Overflow", false},
        {"nested", 0xE0000001, "10132", "Integer Divide By Zero", false},
        {"heap-lock", EXCEPTION_ACCESS_VIOLATION, "10005", "Access Violation", true},
        {"loader-lock", EXCEPTION_ACCESS_VIOLATION, "10005", "Access Violation", true},
    };
    const auto* expected = &faults[0];
    for (const auto& f : faults)
        if (kind == f.kind)
            expected = &f;

    // Settings under the host program's own name: unattended, with the log file.
    const wchar_t* key = L"Software\\Tarquel\\ErrorHandling\\crash_host";
    set_value(HKEY_LOCAL_MACHINE, key, L"Unattended", L"True");
    set_value(HKEY_LOCAL_MACHINE, key, L"LogFile", wide(log_path));
    if (expected->lock_held)
        set_value(HKEY_LOCAL_MACHINE, key, L"FaultReportTimeout", L"3");
    ::DeleteFileA(log_path.c_str());

    DWORD exit_code = 0;
    bool ended = false;
    {
        std::optional<no_debugger> debugger;
        if (expected->lock_held)
            debugger.emplace();
        ended = run_self(wide(kind), exit_code);
    }
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
    check(ended, "the faulting program ends");
    char code_text[64];
    std::snprintf(code_text, sizeof code_text, "exit code %08lX, expected %08lX", exit_code,
                  expected->code);
    check(exit_code == expected->code, code_text);

    const std::string log = file_bytes(log_path);
    ::DeleteFileA(log_path.c_str());
    if (expected->lock_held)
        std::printf("the report %s recorded\n", log.empty() ? "was not" : "was");
    if (!expected->lock_held || !log.empty())
        for (const std::string& part :
             {std::string(expected->number), std::string(expected->description),
              std::string("<Source>wdltExceptionFilter</Source>"),
              std::string("<Module>crash_host.exe</Module>"), std::string("<Stack[1]>")})
            check(log.find(part) != std::string::npos, "the log holds " + part);
    // One report only: the fault is not reported a second time.
    check(log.find("<Source>wdltExceptionFilter</Source>") ==
              log.rfind("<Source>wdltExceptionFilter</Source>"),
          "the log holds one report");
    if (failures != 0)
        std::printf("log:\n%s\n", log.c_str());
    return failures;
}

// The report of an access violation in `log_path`, once; the file goes afterwards.
void check_access_violation_log(const std::string& log_path) {
    const std::string log = file_bytes(log_path);
    ::DeleteFileA(log_path.c_str());
    for (const char* part : {"10005", "Access Violation", "<Source>wdltExceptionFilter</Source>",
                             "<Module>crash_host.exe</Module>"})
        check(log.find(part) != std::string::npos, std::string("the log holds ") + part);
    check(log.find("<Source>wdltExceptionFilter</Source>") ==
              log.rfind("<Source>wdltExceptionFilter</Source>"),
          "the log holds one report");
    if (failures != 0)
        std::printf("log:\n%s\n", log.c_str());
}

// The texts of the items of element `name` in a variable dump, in order.
std::vector<std::string> dump_items(const std::string& log, const std::string& name) {
    std::vector<std::string> items;
    for (std::size_t n = 1;; ++n) {
        const std::string open = "<" + name + "[" + std::to_string(n) + "]>";
        const std::size_t start = log.find(open);
        const std::size_t end = log.find("</" + name + "[", start);
        if (start == std::string::npos || end == std::string::npos)
            return items;
        items.push_back(log.substr(start + open.size(), end - start - open.size()));
    }
}

// Global symbols of a GNU ld link map, by address: the address bounds each one's code.
struct map_symbol {
    unsigned long long address;
    std::string name;
};

std::vector<map_symbol> map_symbols(const std::string& map, unsigned long long& image_base) {
    std::vector<map_symbol> symbols;
    std::istringstream lines(map);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, name, rest;
        if (!(fields >> address >> name) || address.rfind("0x", 0) != 0)
            continue;
        const unsigned long long value = std::stoull(address, nullptr, 16);
        if (name == "__image_base__" || name == "___image_base__")
            image_base = value;
        if (!(fields >> rest) && value != 0)
            symbols.push_back({value, name});
    }
    std::sort(symbols.begin(), symbols.end(),
              [](const map_symbol& a, const map_symbol& b) { return a.address < b.address; });
    return symbols;
}

std::string hex8(unsigned long long value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08llX", value & 0xFFFFFFFFull);
    return text;
}

int check_stack(const std::string& kind, const std::string& log_path, const std::string& map_path) {
    quiet_crashes();
    const wchar_t* key = L"Software\\Tarquel\\ErrorHandling\\crash_host";
    set_value(HKEY_LOCAL_MACHINE, key, L"Unattended", L"True");
    set_value(HKEY_LOCAL_MACHINE, key, L"LogFile", wide(log_path));
    ::DeleteFileA(log_path.c_str());
    DWORD exit_code = 0;
    const bool ended = run_self(wide(kind) + L"-chain", exit_code);
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
    check(ended && exit_code == EXCEPTION_ACCESS_VIOLATION, "the program ends with the fault");
    const std::string log = file_bytes(log_path);
    ::DeleteFileA(log_path.c_str());

    unsigned long long image_base = 0;
    const std::vector<map_symbol> symbols = map_symbols(file_bytes(map_path), image_base);
    check(image_base != 0, "the link map names the image base");
    const std::vector<std::string> frames = dump_items(log, "Stack");
    const bool exported = kind == "exported";
    const char* names[] = {"third", "second", "first"};
    check(frames.size() > 3, "the stack goes beyond the chain");
    for (std::size_t i = 0; i < 3 && i < frames.size(); ++i) {
        const std::string function = std::string("crash_") + kind + "_" + names[i];
        const auto symbol = std::find_if(symbols.begin(), symbols.end(), [&](const map_symbol& s) {
            return s.name == function || s.name == "_" + function;
        });
        if (symbol == symbols.end() || symbol + 1 == symbols.end()) {
            check(false, "the link map holds " + function);
            continue;
        }
        const std::string prefix = "crash_host.exe+&H";
        const std::string& frame = frames[i];
        check(frame.rfind(prefix, 0) == 0, "frame " + frame + " lies in the host");
        const unsigned long long offset = std::stoull(frame.substr(prefix.size(), 8), nullptr, 16);
        const unsigned long long start = symbol->address - image_base;
        const unsigned long long end = (symbol + 1)->address - image_base;
        // The faulting frame stands inside its function; a caller's return address may be the
        // first byte after it.
        const bool inside =
            i == 0 ? start <= offset && offset < end : start < offset && offset <= end;
        check(inside, "frame " + frame + " lies in " + function + " at &H" + hex8(start) +
                          " to &H" + hex8(end));
        const std::string named = " (" + function + "+&H" + hex8(offset - start) + ")";
        if (exported)
            check(frame == prefix + hex8(offset) + named, "frame " + frame + " names " + function);
        else
            check(frame == prefix + hex8(offset), "frame " + frame + " names no function");
    }
    if (failures != 0)
        std::printf("log:\n%s\n", log.c_str());
    return failures;
}

// The text of element `name` in a variable dump; empty when it is not there.
std::string dump_element(const std::string& log, const std::string& name) {
    const std::string open = "<" + name + ">";
    const std::size_t start = log.find(open);
    const std::size_t end = log.find("</" + name + ">", start);
    if (start == std::string::npos || end == std::string::npos)
        return {};
    return log.substr(start + open.size(), end - start - open.size());
}

// A minidump read as far as the checks need: its streams' contents by type.
struct minidump {
    std::string bytes;

    // The bytes of the first stream of `type`, bounds checked; empty when there is none.
    std::string stream(ULONG32 type) const {
        MINIDUMP_HEADER header{};
        if (bytes.size() < sizeof header)
            return {};
        std::memcpy(&header, bytes.data(), sizeof header);
        if (header.Signature != 0x504D444Du /* "MDMP" */)
            return {};
        for (ULONG32 i = 0; i < header.NumberOfStreams; ++i) {
            const std::size_t at = header.StreamDirectoryRva + i * sizeof(MINIDUMP_DIRECTORY);
            MINIDUMP_DIRECTORY entry{};
            if (at + sizeof entry > bytes.size())
                return {};
            std::memcpy(&entry, bytes.data() + at, sizeof entry);
            if (entry.StreamType == type && entry.Location.Rva <= bytes.size() &&
                entry.Location.DataSize <= bytes.size() - entry.Location.Rva)
                return bytes.substr(entry.Location.Rva, entry.Location.DataSize);
        }
        return {};
    }

    std::wstring text_at(RVA rva) const {
        ULONG32 length = 0;
        if (rva + sizeof length > bytes.size())
            return {};
        std::memcpy(&length, bytes.data() + rva, sizeof length);
        if (length > bytes.size() - rva - sizeof length)
            return {};
        std::wstring text(length / sizeof(wchar_t), L'\0');
        std::memcpy(text.data(), bytes.data() + rva + sizeof length, text.size() * sizeof(wchar_t));
        return text;
    }
};

template <typename T> std::vector<T> list_of(const std::string& stream) {
    std::vector<T> items;
    ULONG32 count = 0;
    if (stream.size() < sizeof count)
        return items;
    std::memcpy(&count, stream.data(), sizeof count);
    for (ULONG32 i = 0; i < count && sizeof count + (i + 1) * sizeof(T) <= stream.size(); ++i) {
        T item;
        std::memcpy(&item, stream.data() + sizeof count + i * sizeof(T), sizeof item);
        items.push_back(item);
    }
    return items;
}

std::string dump_folder() {
    char folder[MAX_PATH];
    ::SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, folder);
    return std::string(folder) + "\\Tarquel\\Error Dumps";
}

// The minidump at `path` holds the fault that `log` reports.
void check_minidump(const std::string& path, const std::string& log, DWORD code) {
    const minidump dump{file_bytes(path)};
    check(dump.bytes.rfind("MDMP", 0) == 0, "the minidump " + path + " begins with MDMP");
    const DWORD thread_id = std::stoul(dump_element(log, "ThreadId"));
    const unsigned long long address =
        std::stoull(dump_element(log, "ExceptionAddress").substr(2), nullptr, 16);

    bool thread_found = false;
    for (const MINIDUMP_THREAD& thread : list_of<MINIDUMP_THREAD>(dump.stream(ThreadListStream)))
        thread_found = thread_found || thread.ThreadId == thread_id;
    check(thread_found, "the thread list holds the faulting thread");

    bool host = false;
    bool library = false;
    for (const MINIDUMP_MODULE& module : list_of<MINIDUMP_MODULE>(dump.stream(ModuleListStream))) {
        const std::wstring name = dump.text_at(module.ModuleNameRva);
        const std::wstring file = name.substr(name.find_last_of(L"\\/") + 1);
        host = host || _wcsicmp(file.c_str(), L"crash_host.exe") == 0;
        library = library || _wcsicmp(file.c_str(), L"TarquelErrorLibrary.dll") == 0;
    }
    check(host && library, "the module list holds the host and the library");

    const std::string exception = dump.stream(ExceptionStream);
    MINIDUMP_EXCEPTION_STREAM stream{};
    check(exception.size() >= sizeof stream, "the minidump holds the exception");
    if (exception.size() >= sizeof stream) {
        std::memcpy(&stream, exception.data(), sizeof stream);
        check(stream.ThreadId == thread_id, "the exception names the faulting thread");
        check(stream.ExceptionRecord.ExceptionCode == code, "the exception's code is the fault's");
        check(stream.ExceptionRecord.ExceptionAddress == address,
              "the exception's address is the one reported");
    }
}

// Files named "*.dmp" in the dump folder.
std::vector<std::string> dump_files() {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const HANDLE search = ::FindFirstFileA((dump_folder() + "\\*.dmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(found.cFileName);
    while (::FindNextFileA(search, &found));
    ::FindClose(search);
    return names;
}

int check_dump(const std::string& which, const std::string& log_path) {
    quiet_crashes();
    const wchar_t* key = L"Software\\Tarquel\\ErrorHandling\\crash_host";
    set_value(HKEY_LOCAL_MACHINE, key, L"Unattended", L"True");
    set_value(HKEY_LOCAL_MACHINE, key, L"LogFile", wide(log_path));
    if (which == "off")
        set_value(HKEY_LOCAL_MACHINE, key, L"WriteMiniDump", L"False");
    ::DeleteFileA(log_path.c_str());
    const std::string folder = dump_folder();
    const std::string aside = folder + ".aside";
    // The folder holds ten dumps of its own, older than any other, the first the oldest.
    std::vector<std::string> old_dumps;
    if (which == "eleventh") {
        ::MoveFileA(folder.c_str(), aside.c_str());
        ::SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
        for (int i = 0; i < 10; ++i) {
            old_dumps.push_back("old_dump_" + std::to_string(i) + ".dmp");
            const std::string path = folder + "\\" + old_dumps.back();
            std::ofstream(path) << "MDMP";
            const HANDLE file = ::CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                              OPEN_EXISTING, 0, nullptr);
            SYSTEMTIME time{2001, 1, 0, 1, 0, 0, 0, 0};
            time.wHour = static_cast<WORD>(i);
            FILETIME written;
            ::SystemTimeToFileTime(&time, &written);
            ::SetFileTime(file, nullptr, nullptr, &written);
            ::CloseHandle(file);
        }
    }
    const std::vector<std::string> before = dump_files();
    if (which == "unwritable") {
        // A file where the folder should be.
        ::MoveFileA(folder.c_str(), aside.c_str());
        std::ofstream(folder) << "in the way";
    }

    // Faults on two or eight threads at once: the first is reported while the others wait.
    const bool own_kind =
        which == "stack" || which == "thread" || which == "two-threads" || which == "eight-threads";
    const std::string kind = own_kind ? which : "exported-chain";
    DWORD exit_code = 0;
    const bool ended = run_self(wide(kind), exit_code);
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
    const DWORD code = which == "stack" ? EXCEPTION_STACK_OVERFLOW : EXCEPTION_ACCESS_VIOLATION;
    check(ended && exit_code == code, "the program ends with the fault");
    const std::string log = file_bytes(log_path);
    ::DeleteFileA(log_path.c_str());
    check(!dump_items(log, "Stack").empty(), "the report holds the stack");
    check(log.find("<Source>wdltExceptionFilter</Source>") ==
              log.rfind("<Source>wdltExceptionFilter</Source>"),
          "the log holds one report");
    const std::string written = dump_element(log, "MiniDump");

    if (which == "unwritable") {
        ::DeleteFileA(folder.c_str());
        ::MoveFileA(aside.c_str(), folder.c_str());
    }
    if (which == "full") {
        check(written == "{Minidump not written: the disk is full}",
              "the report says why there is no dump: " + written);
        check(dump_files().size() == before.size(), "no dump is there, whole or cut short");
        check(log.find("10005") != std::string::npos, "the fault is reported all the same");
    } else if (which == "off" || which == "unwritable") {
        check(written.rfind("{Minidump not written: ", 0) == 0,
              "the report says no dump: " + written);
        check(dump_files().size() == before.size(), "no dump is there");
        check(log.find("<ErrorNumber>10005</ErrorNumber>") != std::string::npos ||
                  log.find("10005") != std::string::npos,
              "the fault is reported all the same");
    } else {
        check(written.rfind(folder + "\\crash_host_", 0) == 0 && written.size() > 4 &&
                  written.substr(written.size() - 4) == ".dmp",
              "the report names the dump in the folder: " + written);
        check_minidump(written, log, code);
        ::DeleteFileA(written.c_str());
    }
    if (which == "eleventh") {
        const std::vector<std::string> after = dump_files();
        check(std::find(after.begin(), after.end(), old_dumps[0]) == after.end(),
              "the oldest dump is gone");
        for (std::size_t i = 1; i < old_dumps.size(); ++i)
            check(std::find(after.begin(), after.end(), old_dumps[i]) != after.end(),
                  "a newer dump " + old_dumps[i] + " stays");
        for (const std::string& name : after)
            ::DeleteFileA((folder + "\\" + name).c_str());
        ::RemoveDirectoryA(folder.c_str());
        ::MoveFileA(aside.c_str(), folder.c_str());
    }
    if (failures != 0)
        std::printf("log:\n%s\n", log.c_str());
    return failures;
}

int check_chain(const std::string& log_path) {
    quiet_crashes();
    const wchar_t* key = L"Software\\Tarquel\\ErrorHandling\\crash_host";
    set_value(HKEY_LOCAL_MACHINE, key, L"Unattended", L"True");
    set_value(HKEY_LOCAL_MACHINE, key, L"LogFile", wide(log_path));
    ::DeleteFileA(log_path.c_str());
    DWORD exit_code = 0;
    const bool ended = run_self(L"chain", exit_code);
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
    check(ended, "the chaining program ends");
    char code_text[64];
    std::snprintf(code_text, sizeof code_text, "exit code %08lX, expected %08lX", exit_code,
                  own_filter_exit);
    check(exit_code == own_filter_exit, code_text);
    check_access_violation_log(log_path);
    return failures;
}

struct window_search {
    DWORD process;
    HWND found;
};

BOOL CALLBACK find_error_dialog(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<window_search*>(context);
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    wchar_t title[64] = {};
    ::GetWindowTextW(window, title, 64);
    if (process != search->process || !::IsWindowVisible(window) ||
        std::wstring(title) != L"Unexpected Error")
        return TRUE;
    search->found = window;
    return FALSE;
}

// The error dialog of `process` once it shows, within a minute; null otherwise. Other tests
// show theirs on the same desktop.
HWND error_dialog_of(HANDLE process) {
    window_search search{::GetProcessId(process), nullptr};
    for (int tries = 0; tries < 1200 && !search.found; ++tries) {
        ::EnumWindows(find_error_dialog, reinterpret_cast<LPARAM>(&search));
        if (!search.found)
            ::Sleep(50);
    }
    return search.found;
}

// An interactive fault: its report is recorded within the time-out (no dump, to be quick), and
// the dialog, once shown, stays as long as the user takes, past the time-out.
int check_dialog(const std::string& log_path) {
    quiet_crashes();
    const wchar_t* key = L"Software\\Tarquel\\ErrorHandling\\crash_host";
    set_value(HKEY_LOCAL_MACHINE, key, L"LogFile", wide(log_path));
    set_value(HKEY_LOCAL_MACHINE, key, L"WriteMiniDump", L"False");
    set_value(HKEY_LOCAL_MACHINE, key, L"FaultReportTimeout", L"15");
    ::DeleteFileA(log_path.c_str());
    const HANDLE process = start_self(L"access");
    const HWND dialog = process ? error_dialog_of(process) : nullptr;
    check(dialog != nullptr, "the error dialog shows");
    if (dialog) {
        ::Sleep(17000);
        check(::WaitForSingleObject(process, 0) == WAIT_TIMEOUT,
              "the program waits for the user past the time-out");
        check(::IsWindowVisible(dialog), "the dialog is still shown");
        // The program would be started again, fault again and wait for a user.
        for (const control_info& control : list_controls(dialog))
            if (control.text.rfind(L"&Restart", 0) == 0 && control.checked)
                click(control.handle);
        check(press_button(dialog, L"Don't Send"), "the dialog has its Don't Send button");
    }
    DWORD exit_code = 0;
    check(ended(process, exit_code), "the faulting program ends once the dialog is closed");
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
    check(exit_code == EXCEPTION_ACCESS_VIOLATION, "the program ends with the fault");
    check_access_violation_log(log_path);
    return failures;
}

int check_unload(const std::string& how, const std::string& library_path) {
    quiet_crashes();
    DWORD exit_code = 0;
    const bool ended =
        run_self(L"unload " + wide(how) + L" \"" + wide(library_path) + L"\"", exit_code);
    check(ended, "the unloading program ends");
    check(exit_code == own_filter_exit, "the fault after the unload reaches the earlier filter");
    return failures;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    int result = 1;
    if (mode == "check" && argc > 3)
        result = check_fault(argv[2], argv[3]);
    else if (mode == "check-unload" && argc > 3)
        result = check_unload(argv[2], argv[3]);
    else if (mode == "check-stack" && argc > 4)
        result = check_stack(argv[2], argv[3], argv[4]);
    else if (mode == "check-dump" && argc > 3)
        result = check_dump(argv[2], argv[3]);
    else if (mode == "check-dialog" && argc > 2)
        result = check_dialog(argv[2]);
    else if (mode == "check-chain" && argc > 2)
        result = check_chain(argv[2]);
    else if (mode == "chain")
        return chain_and_fault();
    else if (mode == "unload" && argc > 3)
        return unload_and_fault(argv[2], wide(argv[3]).c_str());
    else if (argc > 1)
        return load_and_fault(mode);
    if (result == 0)
        std::printf("all checks passed\n");
    return result;
}
