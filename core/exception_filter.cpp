#include "core/exception_filter.h"

#include "core/application_settings.h"
#include "core/error_entry.h"
#include "core/error_lifecycle.h"
#include "core/error_record.h"
#include "core/exception_name.h"
#include "core/fault_minidump.h"
#include "core/fault_stack.h"
#include "core/file_version.h"
#include "core/variable_dump.h"
#include "winservices/error_trap.h"
#include "winservices/runtime_error.h"
#include "winservices/text_helpers.h"
#include "winservices/this_module.h"
#include "winservices/unique_handle.h"

#include <objbase.h>

#include <atomic>
#include <mutex>

namespace tarquel {

namespace {

// What the faulting thread hands over: plain values only, because after a stack overflow it
// has hardly any stack left to do more.
struct fault_facts {
    DWORD code = 0;
    UINT_PTR address = 0;
    DWORD thread_id = 0;
    // The registers when it faulted, copied: the walk of its stack changes them.
    CONTEXT context{};
    // Valid while the faulting thread waits in the filter.
    EXCEPTION_POINTERS* pointers = nullptr;
};

struct filter_state {
    std::mutex installing;
    bool wdltHasInitialised = false;
    LPTOP_LEVEL_EXCEPTION_FILTER previous = nullptr;
    error_dialog_factory create_dialog = nullptr;
    unique_handle thread;
    std::atomic<DWORD> thread_id{0};
    unique_handle fault_ready; // auto-reset: a fault waits, or the thread is to end
    unique_handle fault_reported;
    unique_handle parked; // the thread waits for its first fault
    std::atomic<bool> stopping{false};
    std::atomic<bool> reported{false}; // one fault per process is reported
    fault_facts fault;
};

filter_state& state() {
    static filter_state instance;
    return instance;
}

std::wstring hex_address(UINT_PTR value) {
    std::wstring text;
    if constexpr (sizeof(UINT_PTR) > 4)
        text = hex8(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) >> 32));
    return L"&H" + text + hex8(static_cast<std::uint32_t>(value));
}

std::wstring file_part(const std::wstring& path) { return path.substr(path.rfind(L'\\') + 1); }

// The signature that the error entry gives these details.
std::wstring signature_of(const ErrorDetails& details) {
    ErrorRecord record;
    record.ProjectName = details.Name;
    record.Version = details.AppVersion;
    record.Module = details.ModuleName;
    record.Routine = details.ProcedureName;
    record.LineNumber = details.LineNumber;
    record.ErrorNumber = details.ErrorCode;
    return error_signature(record);
}

// "WriteMiniDump" under the program's own key when there is one, as every setting is read: only
// "False" (any case) turns the dump off, since a fault without one is often beyond mending.
bool minidump_wanted(const std::wstring& program) {
    return text::lower_case(application_setting_text(settings_key_of(program), L"WriteMiniDump")) !=
           L"false";
}

// The error entry's arguments for a fault: the host program's settings and version, the
// faulting module and the offset into it, and a dump of what is known of the fault.
ErrorDetails fault_details(const fault_facts& fault) {
    const std::wstring program = module_path(nullptr);
    std::wstring name = file_part(program);
    if (const std::size_t dot = name.rfind(L'.'); dot != std::wstring::npos)
        name.erase(dot);

    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(fault.address), &module);
    const UINT_PTR base = reinterpret_cast<UINT_PTR>(module);

    ErrorDetails details;
    details.ErrorCode = exception_error_number(fault.code);
    details.Name = name;
    details.ModuleName = module ? file_part(module_path(module)) : std::wstring();
    details.ProcedureName = hex_address(fault.address - base);
    details.ErrorDescription = wdltExceptionName(fault.code);
    details.LineNumber = 0;
    details.AppVersion = GetVersionString(program, L"FileVersion");
    details.AppHandle = static_cast<decltype(details.AppHandle)>(static_cast<INT_PTR>(base));

    variable_dump_writer dump;
    dump(L"Source", std::wstring(L"wdltExceptionFilter"));
    dump(L"ExceptionCode", L"&H" + hex8(fault.code));
    dump(L"ExceptionAddress", hex_address(fault.address));
    dump(L"ThreadId", static_cast<std::int32_t>(fault.thread_id));
    std::vector<std::wstring> modules;
    dump.items(L"Stack", fault_stack(fault.thread_id, fault.context, modules));
    dump.items(L"Modules", modules);
    dump(L"MiniDump",
         minidump_wanted(details.Name)
             ? write_fault_minidump(signature_of(details), fault.thread_id, fault.pointers)
             : std::wstring(L"{Minidump not written: WriteMiniDump is False}"));
    details.Variables = dump.text();
    return details;
}

void report_fault(const fault_facts& fault, error_dialog_factory create_dialog) {
    // The dialogs may reach automation objects (the mail session), which need an apartment.
    const HRESULT apartment = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    in_callback(L"modWardletSupport", L"wdltExceptionFilter", [&] {
        initialize_error();
        ErrorRecord record;
        ErrorHandlerEx(record, fault_details(fault), create_dialog);
        terminate_error(record);
    });
    if (SUCCEEDED(apartment))
        ::CoUninitialize();
}

// Each signal and the next wait are one call, so that whoever is signalled finds this thread in
// its wait, holding no lock: ending it at an unload cannot leave a lock of the process held.
DWORD WINAPI report_faults(void*) noexcept {
    filter_state& s = state();
    ::SignalObjectAndWait(s.parked.get(), s.fault_ready.get(), INFINITE, FALSE);
    for (;;) {
        if (s.stopping)
            return 0;
        report_fault(s.fault, s.create_dialog);
        ::SignalObjectAndWait(s.fault_reported.get(), s.fault_ready.get(), INFINITE, FALSE);
    }
}

} // namespace

void wdltInstallExceptionFilter(error_dialog_factory create_dialog) {
    filter_state& s = state();
    // Two apartments may create their first objects at once: one of them installs.
    const std::lock_guard<std::mutex> guard(s.installing);
    if (s.wdltHasInitialised)
        return;
    unique_handle ready(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    unique_handle reported(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    unique_handle parked(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!ready || !reported || !parked)
        raise(error_number::out_of_memory, L"Out of memory");
    s.fault_ready = std::move(ready);
    s.fault_reported = std::move(reported);
    s.parked = std::move(parked);
    s.create_dialog = create_dialog;
    s.stopping = false;
    DWORD id = 0;
    s.thread.reset(::CreateThread(nullptr, 0, report_faults, nullptr, 0, &id));
    if (!s.thread) {
        s.fault_ready.reset();
        s.fault_reported.reset();
        s.parked.reset();
        raise(error_number::out_of_memory, L"Out of memory");
    }
    // A thread starts only once the loader lets it: bounded, in case the caller holds the loader
    // lock; a thread that parks later is as good.
    ::WaitForSingleObject(s.parked.get(), 5000);
    s.thread_id = id;
    s.previous = ::SetUnhandledExceptionFilter(wdltExceptionFilter);
    s.wdltHasInitialised = true;
}

LONG WINAPI wdltExceptionFilter(EXCEPTION_POINTERS* ExceptionInfo) noexcept {
    filter_state& s = state();
    if (!ExceptionInfo || !ExceptionInfo->ExceptionRecord ||
        ::GetCurrentThreadId() == s.thread_id || s.reported.exchange(true))
        return EXCEPTION_CONTINUE_SEARCH;
    const EXCEPTION_RECORD* record = ExceptionInfo->ExceptionRecord;
    const bool overflowed = record->ExceptionCode == EXCEPTION_STACK_OVERFLOW;
    while (record->ExceptionRecord)
        record = record->ExceptionRecord;
    s.fault.code = record->ExceptionCode;
    s.fault.address = reinterpret_cast<UINT_PTR>(record->ExceptionAddress);
    s.fault.thread_id = ::GetCurrentThreadId();
    if (ExceptionInfo->ContextRecord)
        s.fault.context = *ExceptionInfo->ContextRecord;
    s.fault.pointers = ExceptionInfo;
    ::SignalObjectAndWait(s.fault_ready.get(), s.fault_reported.get(), INFINITE, FALSE);
    // What follows a continued search (the debugger, the system's report) needs stack that an
    // overflowed thread no longer has, and so does the unwinding that handling it here would
    // start on 64-bit Windows (table-driven, through every frame): the process ends with the code
    // at once.
    if (overflowed)
        ::TerminateProcess(::GetCurrentProcess(), EXCEPTION_STACK_OVERFLOW);
    return EXCEPTION_CONTINUE_SEARCH;
}

bool remove_exception_filter(bool unloading) noexcept {
    filter_state& s = state();
    if (!s.wdltHasInitialised)
        return true;
    // The system tells the installed filter only in exchange for another; ours stands in for the
    // moment, so that a fault meanwhile is still reported.
    const LPTOP_LEVEL_EXCEPTION_FILTER current = ::SetUnhandledExceptionFilter(wdltExceptionFilter);
    if (current == wdltExceptionFilter) {
        ::SetUnhandledExceptionFilter(s.previous);
    } else {
        // Someone has installed a filter over ours since and may hand a fault on to ours, as
        // the previous one it was given: theirs stays, and so must our code.
        ::SetUnhandledExceptionFilter(current);
        if (!unloading)
            return false;
    }
    if (unloading) {
        // The thread waits for its event and holds no lock; it cannot end on its own while the
        // loader lock is held, and its code is about to go.
        ::TerminateThread(s.thread.get(), 0);
    } else {
        s.stopping = true;
        ::SetEvent(s.fault_ready.get());
        ::WaitForSingleObject(s.thread.get(), INFINITE);
    }
    s.thread.reset();
    s.thread_id = 0;
    s.fault_ready.reset();
    s.fault_reported.reset();
    s.parked.reset();
    s.previous = nullptr;
    s.wdltHasInitialised = false;
    return true;
}

} // namespace tarquel
