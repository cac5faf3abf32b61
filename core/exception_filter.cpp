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
#include <string_view>

namespace tarquel {

namespace {

// The stack that the search for a stack overflow's handlers may take, up to the unhandled-exception
// filter and through it, with room to spare: on 64-bit Wine the 4 KB left below the overflowing
// frame were not enough, 8 KB were.
constexpr std::size_t overflow_search_stack = 16 * 1024;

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
    unattended_diagnosis diagnose = nullptr;
    DWORD report_wait = fault_report_timeout_default * 1000; // milliseconds
    unique_vectored_handler overflow_handler;
    unique_handle thread;
    std::atomic<DWORD> thread_id{0};
    unique_handle fault_ready;     // auto-reset: a fault waits, or the thread is to end
    unique_handle report_recorded; // manual-reset, as the two below: once set, set for good
    unique_handle report_done;
    unique_handle parked; // the thread waits for its first fault
    std::atomic<bool> stopping{false};
    std::atomic<bool> claimed{false}; // one fault per process is reported
    fault_facts fault;
};

filter_state& state() {
    static filter_state instance;
    return instance;
}

std::wstring file_part(const std::wstring& path) { return path.substr(path.rfind(L'\\') + 1); }

// The host program's file name without its extension: the project whose settings a fault uses.
std::wstring project_of(const std::wstring& program) {
    std::wstring name = file_part(program);
    if (const std::size_t dot = name.rfind(L'.'); dot != std::wstring::npos)
        name.erase(dot);
    return name;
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
    const std::wstring name = project_of(program);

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

// The entry asks for its dialog only once the report is recorded (logged, written to the event
// log): from then on the report is with the user, and the faulting thread waits for it.
std::unique_ptr<error_dialog>
dialog_once_recorded(ErrorRecord& record, const std::shared_ptr<diagnosis_session>& session) {
    filter_state& s = state();
    ::SetEvent(s.report_recorded.get());
    return s.create_dialog(record, session);
}

void report_fault(const fault_facts& fault) {
    // The dialogs may reach automation objects (the mail session), which need an apartment.
    const HRESULT apartment = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    in_callback(L"modWardletSupport", L"wdltExceptionFilter", [&] {
        initialize_error();
        ErrorRecord record;
        ErrorHandlerEx(record, fault_details(fault), dialog_once_recorded, state().diagnose);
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
    if (s.stopping)
        return 0;
    report_fault(s.fault);
    // One fault per process is reported: what is left is to be ended.
    ::SignalObjectAndWait(s.report_done.get(), s.fault_ready.get(), INFINITE, FALSE);
    return 0;
}

// Hands the first fault of the process to the reporting thread, and waits for its report: at
// most the time-out for it to be recorded, since the reporting thread may need a lock that the
// faulting thread holds (the heap's, the loader's), and then for as long as the user takes. A
// later fault, on another thread, waits for the same report. Runs on what is left of an
// overflowed stack: plain copies and waits only.
void report_and_wait(EXCEPTION_POINTERS* ExceptionInfo) noexcept {
    filter_state& s = state();
    if (!s.claimed.exchange(true)) {
        const EXCEPTION_RECORD* record = ExceptionInfo->ExceptionRecord;
        while (record->ExceptionRecord)
            record = record->ExceptionRecord;
        s.fault.code = record->ExceptionCode;
        s.fault.address = reinterpret_cast<UINT_PTR>(record->ExceptionAddress);
        s.fault.thread_id = ::GetCurrentThreadId();
        if (ExceptionInfo->ContextRecord)
            s.fault.context = *ExceptionInfo->ContextRecord;
        s.fault.pointers = ExceptionInfo;
        ::SetEvent(s.fault_ready.get());
    }
    if (::WaitForSingleObject(s.report_done.get(), s.report_wait) == WAIT_TIMEOUT &&
        ::WaitForSingleObject(s.report_recorded.get(), 0) == WAIT_OBJECT_0)
        ::WaitForSingleObject(s.report_done.get(), INFINITE);
}

bool reportable(const EXCEPTION_POINTERS* ExceptionInfo) noexcept {
    const DWORD reporting_thread = state().thread_id;
    return ExceptionInfo && ExceptionInfo->ExceptionRecord && reporting_thread != 0 &&
           ::GetCurrentThreadId() != reporting_thread;
}

// The stack below this frame that the thread can still use: down to the lowest committed page,
// below which an overflowed thread has nothing more to commit.
std::size_t stack_left() noexcept {
    // The intrinsic behind NtCurrentTeb reads the segment through a null-based pointer, which
    // the compiler's bounds check takes for a read past an empty array.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
    const auto* tib = reinterpret_cast<const NT_TIB*>(::NtCurrentTeb());
#pragma GCC diagnostic pop
    return static_cast<std::size_t>(static_cast<char*>(__builtin_frame_address(0)) -
                                    static_cast<char*>(tib->StackLimit));
}

// What follows a continued search (the debugger, the system's report) needs stack that an
// overflowed thread no longer has, and so does the unwinding that handling it would start on
// 64-bit Windows (table-driven, through every frame): the process ends with the code at once.
[[noreturn]] void end_overflowed_process() noexcept {
    ::TerminateProcess(::GetCurrentProcess(), EXCEPTION_STACK_OVERFLOW);
    // Not reached: the process ends with its threads, this one included.
    for (;;)
        ::Sleep(INFINITE);
}

// Called for every exception in the process before any handler of its frames. The system
// leaves an overflowed thread little more than the guard page it took, a page on 32-bit, two on
// 64-bit, and its search for handlers takes more than that on 64-bit (each frame is looked up
// and unwound): the thread would be ended silently before any frame's handler or the
// unhandled-exception filter ran. With that little stack left, nothing but this handler can
// act, so it reports the fault here. A thread whose host keeps more stack in reserve for its
// overflows (SetThreadStackGuarantee) has its fault searched for handlers as any other; Wine
// (8) keeps no more for it than the system's own reserve.
LONG WINAPI report_overflow(EXCEPTION_POINTERS* ExceptionInfo) noexcept {
    if (ExceptionInfo->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW ||
        stack_left() >= overflow_search_stack || !reportable(ExceptionInfo))
        return EXCEPTION_CONTINUE_SEARCH;
    report_and_wait(ExceptionInfo);
    end_overflowed_process();
}

} // namespace

DWORD fault_report_wait(std::wstring_view setting) noexcept {
    DWORD seconds = 0;
    for (const wchar_t digit : text::trim_blanks(setting)) {
        if (digit < L'0' || digit > L'9' || seconds > fault_report_timeout_maximum)
            return fault_report_timeout_default * 1000;
        seconds = seconds * 10 + static_cast<DWORD>(digit - L'0');
    }
    if (seconds == 0 || seconds > fault_report_timeout_maximum)
        return fault_report_timeout_default * 1000;
    return seconds * 1000;
}

void wdltInstallExceptionFilter(error_dialog_factory create_dialog, unattended_diagnosis diagnose) {
    filter_state& s = state();
    // Two apartments may create their first objects at once: one of them installs.
    const std::lock_guard<std::mutex> guard(s.installing);
    if (s.wdltHasInitialised)
        return;
    unique_handle ready(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    unique_handle recorded(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    unique_handle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    unique_handle parked(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!ready || !recorded || !done || !parked)
        raise(error_number::out_of_memory, L"Out of memory");
    // Read now: the faulting thread may hold the locks that reading a setting takes.
    s.report_wait = fault_report_wait(application_setting_text(
        settings_key_of(project_of(module_path(nullptr))), L"FaultReportTimeout"));
    s.fault_ready = std::move(ready);
    s.report_recorded = std::move(recorded);
    s.report_done = std::move(done);
    s.parked = std::move(parked);
    s.create_dialog = create_dialog;
    s.diagnose = diagnose;
    s.stopping = false;
    // The fault of this process was reported before the library was last removed: later ones
    // wait for nothing.
    if (s.claimed)
        ::SetEvent(s.report_done.get());
    // Last of the process's handlers, so that the host's own ones see every exception first.
    s.overflow_handler.reset(::AddVectoredExceptionHandler(0, report_overflow));
    DWORD id = 0;
    if (s.overflow_handler)
        s.thread.reset(::CreateThread(nullptr, 0, report_faults, nullptr, 0, &id));
    if (!s.thread) {
        s.overflow_handler.reset();
        s.fault_ready.reset();
        s.report_recorded.reset();
        s.report_done.reset();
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
    if (!reportable(ExceptionInfo))
        return EXCEPTION_CONTINUE_SEARCH;
    report_and_wait(ExceptionInfo);
    if (ExceptionInfo->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW)
        end_overflowed_process();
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
    s.overflow_handler.reset();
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
    s.report_recorded.reset();
    s.report_done.reset();
    s.parked.reset();
    s.previous = nullptr;
    s.wdltHasInitialised = false;
    return true;
}

} // namespace tarquel
