// The settings an application's key holds, named alike in every place a producer meets them: the
// library's table (the only names it reads), the README's settings table and its list of the
// installer's properties, samples/settings.reg, and the properties of the built package.
#include "core/settings_keys.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"

#include <windows.h>

#include <msi.h>
#include <msiquery.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace tarquel {
namespace {

using names = std::set<std::wstring>;
using test::environment;
using test::file_bytes;

names library_table() {
    names table;
    for (const std::wstring_view name : application_setting_names)
        table.emplace(name);
    return table;
}

std::wstring upper_case(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

names upper_case(const names& list) {
    names upper;
    for (const std::wstring& name : list)
        upper.insert(upper_case(name));
    return upper;
}

std::wstring widened(const std::string& text) {
    return std::wstring(text.begin(), text.end()); // the files compared here are ASCII
}

// The text between two delimiters, each occurrence in `text`.
names between(const std::wstring& text, wchar_t open, wchar_t close) {
    names found;
    for (std::size_t at = text.find(open); at != std::wstring::npos;) {
        const std::size_t end = text.find(close, at + 1);
        if (end == std::wstring::npos)
            break;
        found.insert(text.substr(at + 1, end - at - 1));
        at = text.find(open, end + 1);
    }
    return found;
}

std::wstring section(const std::wstring& text, const std::wstring& heading) {
    const std::size_t start = text.find(L"\n" + heading + L"\n");
    if (start == std::wstring::npos)
        return {};
    const std::size_t end = text.find(L"\n## ", start + heading.size() + 2);
    return text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

std::wstring readme() {
    return widened(file_bytes(environment(L"TARQUEL_SOURCE") + L"\\README.md"));
}

// The first cells of the table in "## Settings": each names one or more settings in quotes.
names readme_settings_table() {
    names found;
    std::wistringstream lines(section(readme(), L"## Settings"));
    for (std::wstring line; std::getline(lines, line);)
        if (line.rfind(L"| \"", 0) == 0)
            found.merge(between(line.substr(0, line.find(L'|', 1)), L'"', L'"'));
    return found;
}

// The installer's properties as "## Deployment" lists them, in back quotes, in one sentence.
names readme_properties() {
    const std::wstring text = section(readme(), L"## Deployment");
    const std::size_t start = text.find(L"Every setting of the shared key has a public property");
    if (start == std::wstring::npos)
        return {};
    return between(text.substr(start, text.find(L". ", start) - start), L'`', L'`');
}

// The values of the application's key in the sample, those commented out (;"Unattended"=...)
// included: the sample shows every setting, some of them off.
names sample_settings() {
    names found;
    std::wistringstream lines(
        widened(file_bytes(environment(L"TARQUEL_SOURCE") + L"\\samples\\settings.reg")));
    bool in_application_key = false;
    for (std::wstring line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        if (line.rfind(L"[", 0) == 0)
            in_application_key = line.ends_with(L"\\Orders]");
        const std::size_t quote = line.rfind(L";\"", 0) == 0 ? 1 : 0;
        const std::size_t end = line.find(L"\"=", quote + 1);
        if (in_application_key && line.compare(quote, 1, L"\"") == 0 && end != std::wstring::npos)
            found.insert(line.substr(quote + 1, end - quote - 1));
    }
    return found;
}

struct msi_handle {
    MSIHANDLE value = 0;
    ~msi_handle() {
        if (value)
            ::MsiCloseHandle(value);
    }
};

// The package's settings: registry values below the shared key written from a property, by
// value name, each with the public property that writes it (through TARQUEL_WRITTEN_<PROPERTY>,
// the value as given with a leading "#" escaped).
std::map<std::wstring, std::wstring> package_settings() {
    const std::wstring written_prefix = L"TARQUEL_WRITTEN_";
    std::map<std::wstring, std::wstring> found;
    msi_handle database, view;
    const std::wstring package = environment(L"TARQUEL_PACKAGE");
    if (::MsiOpenDatabaseW(package.c_str(), MSIDBOPEN_READONLY, &database.value) != ERROR_SUCCESS) {
        ADD_FAILURE() << "the package cannot be opened: " << testing::PrintToString(package);
        return found;
    }
    const std::wstring query = L"SELECT `Key`, `Name`, `Value` FROM `Registry`";
    EXPECT_EQ(ERROR_SUCCESS, ::MsiDatabaseOpenViewW(database.value, query.c_str(), &view.value));
    EXPECT_EQ(ERROR_SUCCESS, ::MsiViewExecute(view.value, 0));
    for (msi_handle record; ::MsiViewFetch(view.value, &record.value) == ERROR_SUCCESS;
         ::MsiCloseHandle(record.value), record.value = 0) {
        std::wstring fields[3];
        for (unsigned field = 0; field < 3; ++field) {
            wchar_t text[512] = {};
            DWORD size = 512;
            ::MsiRecordGetStringW(record.value, field + 1, text, &size);
            fields[field] = text;
        }
        if (fields[0] == application_settings_key && fields[2].size() > 2 &&
            fields[2].front() == L'[' && fields[2].back() == L']')
            if (const std::wstring property = fields[2].substr(1, fields[2].size() - 2);
                property.starts_with(written_prefix))
                found[fields[1]] = property.substr(written_prefix.size());
    }
    return found;
}

TEST(SettingsLists, EveryPlaceNamesTheSettingsTheLibraryReads) {
    const names table = library_table();
    ASSERT_EQ(application_setting_names.size(), table.size()) << "a name twice in the table";
    EXPECT_EQ(table, readme_settings_table()) << "the README's settings table";
    EXPECT_EQ(upper_case(table), readme_properties()) << "the README's installer properties";
    EXPECT_EQ(table, sample_settings()) << "samples/settings.reg";
    names written;
    for (const auto& [setting, property] : package_settings()) {
        written.insert(setting);
        EXPECT_EQ(upper_case(setting), property) << "the property that writes " << setting;
    }
    EXPECT_EQ(table, written) << "the package's properties";
}

} // namespace
} // namespace tarquel
