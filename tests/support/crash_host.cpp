// A host program that loads the library and then faults, and the harness that runs it.
//
//   crash_host <fault>           loads the library through COM, then faults: access, divide,
//                                stack or nested
//   crash_host <exported|hidden>-chain
//                                loads the library, then faults at the end of a chain of three
//                                functions that the program exports, or of three it does not
//   crash_host check-stack <exported|hidden> <log file> <link map>
//                                runs `crash_host <kind>-chain` unattended and checks the
//                                report's stack against the program's link map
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
//   crash_host chain             loads the library through COM, installs a filter of its own
//                                over the library's that hands faults on to the library's, lets
//                                COM free unused libraries, then faults
//   crash_host check-chain <log file>
//                                runs `crash_host chain` unattended with the log file, and
//                                checks that the fault was reported through the chain and the
//                                program ended through its own filter
// The checking modes switch Wine's crash dialog off, so that a fault ends the program.
#include "TarquelErrorLibrary_h.h"

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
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

[[noreturn]] void fault(const std::string& kind) {
    if (kind == "access") {
        *static_cast<volatile int*>(nullptr) = 1;
    } else if (kind == "divide") {
        volatile int one = 1;
        std::printf("%d\n", one / zero);
    } else if (kind == "stack") {
        std::printf("%d\n", recurse(0));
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

std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

LONG WINAPI own_filter(EXCEPTION_POINTERS*) {
    std::printf("own filter reached\n");
    std::fflush(stdout);
    ::ExitProcess(own_filter_exit);
}

LPTOP_LEVEL_EXCEPTION_FILTER current_filter() {
    const LPTOP_LEVEL_EXCEPTION_FILTER current = ::SetUnhandledExceptionFilter(nullptr);
    ::SetUnhandledExceptionFilter(current);
    return current;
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
    check(current_filter() != own_filter, "the library installs its filter");
    if (how == "join")
        check(can_unload() == S_OK, "the library may be unloaded");
    ::FreeLibrary(library);
    check(::GetModuleHandleW(library_path) == nullptr, "the library is unloaded");
    check(current_filter() == own_filter, "the earlier filter is back");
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

// Runs this program with `arguments`; its exit code, or nothing when it did not end in time.
bool run_self(const std::wstring& arguments, DWORD& exit_code) {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process))
        return false;
    ::CloseHandle(process.hThread);
    const bool ended = ::WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
    if (!ended)
        ::TerminateProcess(process.hProcess, 1);
    ::GetExitCodeProcess(process.hProcess, &exit_code);
    ::CloseHandle(process.hProcess);
    return ended;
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

int check_fault(const std::string& kind, const std::string& log_path) {
    quiet_crashes();
    const struct {
        const char* kind;
        DWORD code;
        const char* number;
        const char* description;
    } faults[] = {
        {"access", EXCEPTION_ACCESS_VIOLATION, "10005", "Access Violation"},
        {"divide", EXCEPTION_INT_DIVIDE_BY_ZERO, "10132", "Integer Divide By Zero"},
        {"stack", EXCEPTION_STACK_OVERFLOW, "10237", "Stack Overflow"},
        {"nested", 0xE0000001, "10132", "Integer Divide By Zero"},
    };
    const auto* expected = &faults[0];
    for (const auto& f : faults)
        if (kind == f.kind)
            expected = &f;

    // Settings under the host program's own name: unattended, with the log file.
    const wchar_t* key = L"Software\\Tarquel\\ErrorHandling\\crash_host";
    set_value(HKEY_LOCAL_MACHINE, key, L"Unattended", L"True");
    set_value(HKEY_LOCAL_MACHINE, key, L"LogFile", widen(log_path));
    ::DeleteFileA(log_path.c_str());

    DWORD exit_code = 0;
    const bool ended = run_self(widen(kind), exit_code);
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
    check(ended, "the faulting program ends");
    char code_text[64];
    std::snprintf(code_text, sizeof code_text, "exit code %08lX, expected %08lX", exit_code,
                  expected->code);
    check(exit_code == expected->code, code_text);

    std::ifstream file(log_path, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    file.close();
    ::DeleteFileA(log_path.c_str());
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
    std::ifstream file(log_path, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    file.close();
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

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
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
    set_value(HKEY_LOCAL_MACHINE, key, L"LogFile", widen(log_path));
    ::DeleteFileA(log_path.c_str());
    DWORD exit_code = 0;
    const bool ended = run_self(widen(kind) + L"-chain", exit_code);
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
    check(ended && exit_code == EXCEPTION_ACCESS_VIOLATION, "the program ends with the fault");
    const std::string log = read_file(log_path);
    ::DeleteFileA(log_path.c_str());

    unsigned long long image_base = 0;
    const std::vector<map_symbol> symbols = map_symbols(read_file(map_path), image_base);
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

int check_chain(const std::string& log_path) {
    quiet_crashes();
    const wchar_t* key = L"Software\\Tarquel\\ErrorHandling\\crash_host";
    set_value(HKEY_LOCAL_MACHINE, key, L"Unattended", L"True");
    set_value(HKEY_LOCAL_MACHINE, key, L"LogFile", widen(log_path));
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

int check_unload(const std::string& how, const std::string& library_path) {
    quiet_crashes();
    DWORD exit_code = 0;
    const bool ended =
        run_self(L"unload " + widen(how) + L" \"" + widen(library_path) + L"\"", exit_code);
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
    else if (mode == "check-chain" && argc > 2)
        result = check_chain(argv[2]);
    else if (mode == "chain")
        return chain_and_fault();
    else if (mode == "unload" && argc > 3)
        return unload_and_fault(argv[2], widen(argv[3]).c_str());
    else if (argc > 1)
        return load_and_fault(mode);
    if (result == 0)
        std::printf("all checks passed\n");
    return result;
}
