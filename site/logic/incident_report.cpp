/*
 * Reads a posted form body into an incident_report and builds the id of an error signature.
 * read_incident_report first sorts the decoded fields into one slot per known item, then checks
 * the signature fields, and only then converts. Later steps rely on that order: number
 * dereferences its slot without a test. Slots keep the decoded bytes, and the text lambda converts
 * them to UTF-8 on the way into the report.
 */
#include "site/logic/incident_report.h"

#include "site/logic/bad_input.h"
#include "site/logic/form_decoding.h"
#include "site/logic/windows_1252.h"

#include <array>
#include <charconv>
#include <optional>

namespace tarquel::site {

namespace {

// The library's request items in the order it sends them.
enum item : std::size_t {
    // Each value is also the index of the item's name in item_names and of its slot in
    // read_incident_report, so a new item needs the same place in both lists.
    ProjectName,
    ProjectVersion,
    Module,
    Routine,
    LineNumber,
    ErrorNumber,
    ErrorDescription,
    Context,
    DLLVersions,
    OS_Name,
    OS_Version,
    OS_Build,
    UserLoginName,
    XML,
    UserFullName,
    UserEmailAddress,
    UserNotes,
    ProxyServer,
    ProxyPort,
    UseProxy,
    CustomProxySettings,
    IsRefresh,
    item_count
};

constexpr std::array<std::string_view, item_count> item_names = {
    "ProjectName",         "ProjectVersion",   "Module",        "Routine",     "LineNumber",
    "ErrorNumber",         "ErrorDescription", "Context",       "DLLVersions", "OS_Name",
    "OS_Version",          "OS_Build",         "UserLoginName", "XML",         "UserFullName",
    "UserEmailAddress",    "UserNotes",        "ProxyServer",   "ProxyPort",   "UseProxy",
    "CustomProxySettings", "IsRefresh"};

std::optional<std::size_t> item_of(std::string_view name) {
    for (std::size_t i = 0; i < item_names.size(); ++i)
        if (item_names[i] == name)
            return i;
    return std::nullopt;
}

// Expects text to hold a value. from_chars refuses a leading blank or "+" and reports overflow, so
// "-12" passes while "+12" and "2147483648" do not.
std::int32_t number(std::string_view name, const std::optional<std::string>& text) {
    std::int32_t value = 0;
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    // The stop test catches text after the digits: "12a" converts to 12 but stops before the end.
    if (text->empty() || error != std::errc() || stop != end)
        throw bad_input(std::string(name) + " is not a 32-bit decimal number");
    return value;
}

} // namespace

std::string signature_id(const error_signature& s) {
    return s.project + "_" + s.version + "_" + s.module + "_" + s.routine + "_" +
           std::to_string(s.line) + "_" + std::to_string(s.error_number);
}

incident_report read_incident_report(std::string_view body) {
    // An unset slot means the field was not sent, which differs from one sent empty; the duplicate
    // and the missing tests both depend on this.
    std::array<std::optional<std::string>, item_count> values;
    for (form_field& field : decode_form(body)) {
        const std::optional<std::size_t> index = item_of(field.name);
        if (!index)
            continue;
        if (values[*index])
            throw bad_input(field.name + " given twice");
        values[*index] = std::move(field.value);
    }
    for (const std::size_t i :
         {ProjectName, ProjectVersion, Module, Routine, LineNumber, ErrorNumber}) {
        if (!values[i])
            throw bad_input(std::string(item_names[i]) + " missing");
        // Counts bytes before the conversion, which can lengthen the text. A field sent empty
        // passes here; for the two numbers, number refuses it later.
        if (values[i]->size() > longest_signature_field)
            throw bad_input(std::string(item_names[i]) + " longer than " +
                            std::to_string(longest_signature_field) + " bytes");
    }
    auto text = [&](std::size_t i) { return values[i] ? utf8_from_1252(*values[i]) : ""; };
    // Exactly "True" counts; a missing field or any other spelling is false.
    auto flag = [&](std::size_t i) { return values[i] && *values[i] == "True"; };

    incident_report report;
    report.signature = {text(ProjectName),
                        text(ProjectVersion),
                        text(Module),
                        text(Routine),
                        number(item_names[LineNumber], values[LineNumber]),
                        number(item_names[ErrorNumber], values[ErrorNumber])};
    report.description = text(ErrorDescription);
    report.context = text(Context);
    report.dll_versions = text(DLLVersions);
    report.os_name = text(OS_Name);
    report.os_version = text(OS_Version);
    report.os_build = text(OS_Build);
    report.user_login = text(UserLoginName);
    report.report = text(XML);
    report.user_full_name = text(UserFullName);
    report.user_email = text(UserEmailAddress);
    report.user_notes = text(UserNotes);
    report.proxy_server = text(ProxyServer);
    report.proxy_port = text(ProxyPort);
    report.use_proxy = flag(UseProxy);
    report.custom_proxy = flag(CustomProxySettings);
    report.is_refresh = flag(IsRefresh);
    return report;
}

} // namespace tarquel::site
