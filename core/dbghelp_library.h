#pragma once
// The functions of dbghelp that a fault's report uses, found at run time.
#include "winservices/unique_handle.h"

#include <windows.h>

#include <dbghelp.h>

#include <string>

namespace tarquel {

// dbghelp is loaded when a fault is reported, from the system folder only: a copy beside the
// host program is not ours to trust, and a system without one still gets its report.
class dbghelp_library {
  public:
    dbghelp_library() {
        wchar_t folder[MAX_PATH];
        const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
        if (length == 0 || length >= MAX_PATH)
            return;
        module_.reset(::LoadLibraryW((std::wstring(folder, length) + L"\\dbghelp.dll").c_str()));
        if (!module_)
            return;
        set_options = function<decltype(&::SymSetOptions)>("SymSetOptions");
        initialize = function<decltype(&::SymInitialize)>("SymInitialize");
        cleanup = function<decltype(&::SymCleanup)>("SymCleanup");
        walk = function<decltype(&::StackWalk64)>("StackWalk64");
        function_table =
            function<decltype(&::SymFunctionTableAccess64)>("SymFunctionTableAccess64");
        module_base = function<decltype(&::SymGetModuleBase64)>("SymGetModuleBase64");
        write_dump = function<decltype(&::MiniDumpWriteDump)>("MiniDumpWriteDump");
    }

    // Whether the stack can be walked.
    bool walks() const noexcept {
        return set_options && initialize && cleanup && walk && function_table && module_base;
    }

    decltype(&::SymSetOptions) set_options = nullptr;
    decltype(&::SymInitialize) initialize = nullptr;
    decltype(&::SymCleanup) cleanup = nullptr;
    decltype(&::StackWalk64) walk = nullptr;
    decltype(&::SymFunctionTableAccess64) function_table = nullptr;
    decltype(&::SymGetModuleBase64) module_base = nullptr;
    decltype(&::MiniDumpWriteDump) write_dump = nullptr;

  private:
    template <typename Function> Function function(const char* name) const noexcept {
        return reinterpret_cast<Function>(
            reinterpret_cast<void*>(::GetProcAddress(module_.get(), name)));
    }

    unique_hmodule module_;
};

} // namespace tarquel
