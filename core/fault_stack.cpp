#include "core/fault_stack.h"

#include "core/dbghelp_library.h"
#include "core/exception_name.h"
#include "core/fault_modules.h"
#include "winservices/unique_handle.h"

#include <cstdint>
#include <algorithm>
#include <cstring>

namespace tarquel {

namespace {

// One dbghelp session for the process, ended with the object. It is opened on a handle of our
// own, so that a host that uses dbghelp on its pseudo-handle keeps its session.
class symbol_session {
  public:
    symbol_session(const dbghelp_library& dbghelp, HANDLE process) : dbghelp_(dbghelp) {
        dbghelp.set_options(SYMOPT_DEFERRED_LOADS | SYMOPT_FAIL_CRITICAL_ERRORS |
                            SYMOPT_NO_PROMPTS);
        if (dbghelp.initialize(process, nullptr, TRUE))
            process_ = process;
    }
    symbol_session(const symbol_session&) = delete;
    symbol_session& operator=(const symbol_session&) = delete;
    ~symbol_session() {
        if (process_)
            dbghelp_.cleanup(process_);
    }
    explicit operator bool() const noexcept { return process_ != nullptr; }

  private:
    const dbghelp_library& dbghelp_;
    HANDLE process_ = nullptr;
};

HMODULE module_at(UINT_PTR address) noexcept {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(address), &module);
    return module;
}

std::wstring module_name(HMODULE module) {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
    const std::wstring name(path, length);
    return name.substr(name.rfind(L'\\') + 1);
}

// The start of the function that `return_address` returns to called: known when the call was a
// direct one (E8 and a 32-bit displacement), as calls inside one module are. 0 otherwise.
UINT_PTR called_function(UINT_PTR return_address) noexcept {
    unsigned char call[5];
    SIZE_T read = 0;
    if (return_address < sizeof call ||
        !::ReadProcessMemory(::GetCurrentProcess(),
                             reinterpret_cast<const void*>(return_address - sizeof call), call,
                             sizeof call, &read) ||
        read != sizeof call || call[0] != 0xE8)
        return 0;
    std::int32_t displacement = 0;
    std::memcpy(&displacement, call + 1, sizeof displacement);
    return return_address + static_cast<INT_PTR>(displacement);
}

// The start of the function holding `address`: from the unwind data where the module has it
// (64-bit), else from the call that entered it; 0 when neither tells.
UINT_PTR function_start(UINT_PTR address, UINT_PTR caller_return) noexcept {
#ifdef _WIN64
    DWORD64 base = 0;
    if (const PRUNTIME_FUNCTION entry = ::RtlLookupFunctionEntry(address, &base, nullptr))
        return static_cast<UINT_PTR>(base + entry->BeginAddress);
#else
    (void)address;
#endif
    return caller_return ? called_function(caller_return) : 0;
}

// The name that `module` exports at `start`, if any; read from its export directory in memory.
std::wstring exported_name(HMODULE module, UINT_PTR start) {
    const auto* image = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (directory.VirtualAddress == 0 || directory.Size < sizeof(IMAGE_EXPORT_DIRECTORY))
        return {};
    const auto* exports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(image + directory.VirtualAddress);
    const auto* functions = reinterpret_cast<const DWORD*>(image + exports->AddressOfFunctions);
    const auto* names = reinterpret_cast<const DWORD*>(image + exports->AddressOfNames);
    const auto* ordinals = reinterpret_cast<const WORD*>(image + exports->AddressOfNameOrdinals);
    const UINT_PTR rva = start - reinterpret_cast<UINT_PTR>(module);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        if (ordinals[i] >= exports->NumberOfFunctions || functions[ordinals[i]] != rva)
            continue;
        const char* name = reinterpret_cast<const char*>(image + names[i]);
        return std::wstring(name, name + ::strnlen(name, 256));
    }
    return {};
}

// `address` is where the frame stands; `caller_return` the return address of the frame that
// called it (0 for the outermost). A return address is looked up one byte back, inside the call.
std::wstring frame_text(UINT_PTR address, bool is_return, UINT_PTR caller_return) {
    const UINT_PTR inside = is_return ? address - 1 : address;
    const HMODULE module = module_at(inside);
    if (!module)
        return hex_address(address);
    const UINT_PTR base = reinterpret_cast<UINT_PTR>(module);
    std::wstring text =
        module_name(module) + L"+&H" + hex8(static_cast<std::uint32_t>(address - base));
    const UINT_PTR start = function_start(inside, caller_return);
    if (start != 0 && start <= inside && module_at(start) == module) {
        const std::wstring name = exported_name(module, start);
        if (!name.empty())
            text +=
                L" (" + name + L"+&H" + hex8(static_cast<std::uint32_t>(address - start)) + L")";
    }
    return text;
}

} // namespace

std::vector<std::wstring> fault_stack(DWORD thread_id, const CONTEXT& context,
                                      std::vector<std::wstring>& modules) {
    const dbghelp_library dbghelp;
    if (!dbghelp.walks())
        return {L"{Stack not walked: dbghelp could not be loaded}"};
    const unique_handle process(
        ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ::GetCurrentProcessId()));
    const unique_handle thread(
        ::OpenThread(THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, thread_id));
    if (!process || !thread)
        return {L"{Stack not walked: the thread could not be opened}"};
    const symbol_session session(dbghelp, process.get());
    if (!session)
        return {L"{Stack not walked: dbghelp could not start}"};

    CONTEXT registers = context;
    STACKFRAME64 frame{};
    frame.AddrPC.Mode = frame.AddrFrame.Mode = frame.AddrStack.Mode = AddrModeFlat;
#ifdef _WIN64
    const DWORD machine = IMAGE_FILE_MACHINE_AMD64;
    frame.AddrPC.Offset = registers.Rip;
    frame.AddrFrame.Offset = registers.Rbp;
    frame.AddrStack.Offset = registers.Rsp;
#else
    const DWORD machine = IMAGE_FILE_MACHINE_I386;
    frame.AddrPC.Offset = registers.Eip;
    frame.AddrFrame.Offset = registers.Ebp;
    frame.AddrStack.Offset = registers.Esp;
#endif
    // The addresses first: naming a frame on 32-bit needs the call made by the frame above it.
    UINT_PTR addresses[fault_stack_depth];
    std::size_t count = 0;
    while (count < fault_stack_depth &&
           dbghelp.walk(machine, process.get(), thread.get(), &frame, &registers, nullptr,
                        dbghelp.function_table, dbghelp.module_base, nullptr) &&
           frame.AddrPC.Offset != 0) {
        const auto address = static_cast<UINT_PTR>(frame.AddrPC.Offset);
        // A walk that stands still would repeat one frame to the end.
        if (count > 0 && addresses[count - 1] == address && frame.AddrReturn.Offset == address)
            break;
        addresses[count++] = address;
    }
    if (count == 0)
        return {L"{Stack not walked: no frame found}"};
    std::vector<std::wstring> frames;
    frames.reserve(count);
    std::vector<HMODULE> walked;
    for (std::size_t i = 0; i < count; ++i) {
        frames.push_back(frame_text(addresses[i], i > 0, i + 1 < count ? addresses[i + 1] : 0));
        const HMODULE module = module_at(i > 0 ? addresses[i] - 1 : addresses[i]);
        if (module && std::find(walked.begin(), walked.end(), module) == walked.end())
            walked.push_back(module);
    }
    modules = fault_modules(walked);
    return frames;
}

} // namespace tarquel
