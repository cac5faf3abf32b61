#pragma once
// Shared pieces of the diagnosis tests: the local diagnosis site, replies in the site's format,
// a prepared request and the stored diagnosis file of the typical error.
#include "core/error_entry.h"
#include "core/report_folder.h"
#include "diagnosis/unsent_reports.h"
#include "dialogs/create_error_dialog.h"
#include "tests/dialogs/dialog_test_support.h"
#include "tests/support/conversions.h"
#include "tests/support/files.h"
#include "tests/support/local_http_server.h"
#include "winservices/unique_handle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tarquel::test {

// Lines each ending in CR LF.
// Error 11 of Orders' modPrint.PrintAll at line 120, in the settings key of application_settings.
inline ErrorDetails typical_details() {
    ErrorDetails details;
    details.ErrorCode = 11;
    details.Name = L"DialogTests";
    details.ModuleName = L"modPrint";
    details.ProcedureName = L"PrintAll";
    details.ErrorDescription = L"Division by zero";
    details.LineNumber = 120;
    details.Variables = L"x = 1";
    details.AppVersion = L"1.2.0";
    return details;
}

// The signature the entry gives the error of typical_details().
inline constexpr wchar_t typical_details_signature[] =
    L"DialogTests_1.2.0_modPrint_PrintAll_120_11";

inline std::string reply_lines(std::initializer_list<const char*> lines) {
    std::string body;
    for (const char* line : lines)
        body.append(line).append("\r\n");
    return body;
}

// The site's reply in the expected form: known, fixed, with an article, recommending a retry.
inline std::string example_reply() {
    return reply_lines({"<!-- error response", "incidentid:42", "repeatincident:True",
                        "articlefound:True", "isfixavailable:True", "fixurl:https://fix.example/42",
                        "isresolutionavailable:False", "action:Retry", "end error response -->",
                        "<!-- start detail page -->", "<html><body>Article 42</body></html>"});
}

// The stored diagnosis file of the error with `signature`, removed so that a test starts without
// one.
inline std::wstring fresh_stored_file(const std::wstring& signature) {
    const std::wstring path = GetReportFilename(signature);
    ::DeleteFileW(path.c_str());
    return path;
}

// Writes `body` as the stored diagnosis, last written `days_ago` days back at this time of day;
// the caller asserts that it was written.
[[nodiscard]] inline testing::AssertionResult
store_diagnosis(const std::wstring& path, const std::string& body, int days_ago) {
    {
        std::ofstream file(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
        file << body;
        if (!file.flush())
            return testing::AssertionFailure() << "the stored diagnosis is not written";
    }
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER when{{now.dwLowDateTime, now.dwHighDateTime}};
    when.QuadPart -= static_cast<ULONGLONG>(days_ago) * 24 * 60 * 60 * 10000000ULL;
    const FILETIME then{when.LowPart, when.HighPart};
    const unique_file file(::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return testing::AssertionFailure() << "the stored diagnosis does not open";
    if (!::SetFileTime(file.get(), nullptr, nullptr, &then))
        return testing::AssertionFailure() << "the stored diagnosis keeps its time";
    return testing::AssertionSuccess();
}

// A request as the entry prepares it, with items 1 to 8 standing for the error's, in the
// library-wide place, where dialogs made outside an entry find it.
inline void prepare_session() {
    auto session = std::make_shared<diagnosis_session>();
    diagnosis_request& request = session->request;
    request.ProjectName = L"Orders";
    request.ProjectVersion = L"1.2.0";
    request.Module = L"modPrint";
    request.Routine = L"PrintAll";
    request.LineNumber = 120;
    request.ErrorNumber = 11;
    modMain().DiagnosisSession.set(std::move(session));
}

// The user's contact details and proxy choice as they stand at library start.
inline void reset_user_state() {
    MainModule& state = modMain();
    state.ContactFullName.set(L"");
    state.ContactEmailAddress.set(L"");
    state.ContactNotes.set(L"");
    state.ProxyChoice.set({});
}

// How often `text` occurs in `within`.
inline std::size_t occurrences(const std::string& within, const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = within.find(text); at != std::string::npos;
         at = within.find(text, at + text.size()))
        ++count;
    return count;
}

} // namespace tarquel::test
