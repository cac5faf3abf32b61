#pragma once
// The state of one `Error` object: the record of one handled error that the entry fills, the
// dialogs read and change, and the caller reads back. Declared in the order of the variable dump.
#include <cstdint>
#include <string>

namespace tarquel {

struct ErrorRecord {
    std::wstring RootKey;
    bool Unattended = false;
    std::wstring WebHelpURL;
    std::wstring NotificationURL;
    std::wstring ManufacturerName;
    std::wstring ProjectName;
    std::wstring Component;
    std::wstring Description;
    std::wstring Version;
    std::wstring Module;
    std::wstring Routine;
    std::int32_t LineNumber = 0;
    std::wstring Location;
    std::wstring Locals;
    std::int32_t ErrorNumber = 0;
    std::wstring ErrorText;
    std::wstring Diagnosis;
    std::wstring Action;
    std::wstring Context;
    bool NewDiagnosis = false;
    bool IsRefresh = false;
    std::wstring pModuleFilename;
    std::int32_t iIndent = 0;
    std::wstring pDisplayName;
    bool AllowRestart = false;
    std::wstring mModuleCompanyName;
    std::wstring mProcessCompanyName;
    std::wstring mProcessFilename;
    std::wstring mCommandLine;
    std::wstring mProgram;
    std::wstring mArguments;
    std::intptr_t mhInstance = 0;

    // Each variable in declaration order, for the variable dump.
    template <typename Writer> void list_variables(Writer& v) const {
        v(L"RootKey", RootKey);
        v(L"Unattended", Unattended);
        v(L"WebHelpURL", WebHelpURL);
        v(L"NotificationURL", NotificationURL);
        v(L"ManufacturerName", ManufacturerName);
        v(L"ProjectName", ProjectName);
        v(L"Component", Component);
        v(L"Description", Description);
        v(L"Version", Version);
        v(L"Module", Module);
        v(L"Routine", Routine);
        v(L"LineNumber", LineNumber);
        v(L"Location", Location);
        v(L"Locals", Locals);
        v(L"ErrorNumber", ErrorNumber);
        v(L"ErrorText", ErrorText);
        v(L"Diagnosis", Diagnosis);
        v(L"Action", Action);
        v(L"Context", Context);
        v(L"NewDiagnosis", NewDiagnosis);
        v(L"IsRefresh", IsRefresh);
        v(L"pModuleFilename", pModuleFilename);
        v(L"iIndent", iIndent);
        v(L"pDisplayName", pDisplayName);
        v(L"AllowRestart", AllowRestart);
        v(L"mModuleCompanyName", mModuleCompanyName);
        v(L"mProcessCompanyName", mProcessCompanyName);
        v(L"mProcessFilename", mProcessFilename);
        v(L"mCommandLine", mCommandLine);
        v(L"mProgram", mProgram);
        v(L"mArguments", mArguments);
        v.handle(L"mhInstance", mhInstance);
    }
};

// The error signature: project, version, module, routine, line and error number joined by "_".
std::wstring error_signature(const ErrorRecord& record);

} // namespace tarquel
