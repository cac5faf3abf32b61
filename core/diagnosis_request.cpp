/*
 * Turns a diagnosis request into the flat list of form items to be posted. The error's own fields
 * come first, then the report's and the sender's, each of these two groups only once its optional
 * is filled. The request itself is not changed, so calling again on the same values gives the same
 * list.
 */
#include "core/diagnosis_request.h"

#include "winservices/text_helpers.h"

namespace tarquel {

namespace {

std::wstring word(bool value) { return value ? L"True" : L"False"; }

} // namespace

std::vector<std::wstring> diagnosis_request::PostItems() const {
    std::vector<std::wstring> items;
    // Room for a full request: 8 items of the error, 6 of the report and 8 of the sender.
    items.reserve(22);
    const auto add = [&](const wchar_t* name, const std::wstring& value) {
        items.push_back(text::form_item(name, value));
    };
    add(L"ProjectName", ProjectName);
    add(L"ProjectVersion", ProjectVersion);
    add(L"Module", Module);
    add(L"Routine", Routine);
    add(L"LineNumber", std::to_wstring(LineNumber));
    add(L"ErrorNumber", std::to_wstring(ErrorNumber));
    add(L"ErrorDescription", ErrorDescription);
    add(L"Context", Context);
    if (report) {
        add(L"DLLVersions", report->DLLVersions);
        add(L"OS_Name", report->OS_Name);
        add(L"OS_Version", report->OS_Version);
        add(L"OS_Build", report->OS_Build);
        add(L"UserLoginName", report->UserLoginName);
        add(L"XML", report->XML);
    }
    // Tested apart from the report: with a sender but no report, UserFullName follows Context
    // directly.
    if (sender) {
        add(L"UserFullName", sender->UserFullName);
        add(L"UserEmailAddress", sender->UserEmailAddress);
        add(L"UserNotes", sender->UserNotes);
        add(L"ProxyServer", sender->ProxyServer);
        add(L"ProxyPort", std::to_wstring(sender->ProxyPort));
        add(L"UseProxy", word(sender->UseProxy));
        add(L"CustomProxySettings", word(sender->CustomProxySettings));
        add(L"IsRefresh", word(sender->IsRefresh));
    }
    return items;
}

} // namespace tarquel
