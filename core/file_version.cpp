/*
 * Reads version information by loading a file's version resource into a buffer and querying that
 * buffer. The pointers that VerQueryValueA hands back lie inside the buffer, so it has to outlive
 * each use of them. GetVersionString turns every exception into an empty text, while FileInfo runs
 * under the error trap.
 */
#include "core/file_version.h"

#include "core/version_summary.h"
#include "winservices/ansi.h"
#include "winservices/error_trap.h"
#include "winservices/fact_cache.h"
#include "winservices/platform.h"
#include "winservices/text_helpers.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace tarquel {

std::wstring GetVersionString(const std::wstring& FileName, const std::wstring& StringName) {
    try {
        std::vector<unsigned char> resource = version_resource(to_ansi(FileName));
        if (resource.empty())
            return {};
        void* table = nullptr;
        UINT length = 0;
        // One translation entry takes four bytes, so a shorter table would make the copy below
        // read too far. Only the first entry is used, whatever other languages the file holds.
        if (!::VerQueryValueA(resource.data(), "\\VarFileInfo\\Translation", &table, &length) ||
            length < 4)
            return {};
        unsigned char entry[4];
        std::memcpy(entry, table, 4);
        const std::string query =
            to_ansi(L"\\StringFileInfo\\" + translation_key(entry) + L"\\" + StringName);
        void* text = nullptr;
        if (!::VerQueryValueA(resource.data(), query.c_str(), &text, &length) || length == 0)
            return {};
        const char* begin = static_cast<const char*>(text);
        const auto* end = reinterpret_cast<const char*>(resource.data() + resource.size());
        // The search for the terminator stops at the end of the resource, so a string without one
        // cannot lead the read out of the buffer.
        return from_ansi({begin, ::strnlen(begin, static_cast<std::size_t>(end - begin))});
    } catch (...) {
        return {};
    }
}

std::wstring GetCompanyName(const std::wstring& FileName) {
    return GetVersionString(FileName, L"CompanyName");
}

std::wstring FileInfo(std::wstring& FileName, const std::wstring& Separator) {
    return with_error_trap(L"modMain", L"FileInfo", [&](trap_line& line) {
        line.mark();
        // A bare name is replaced in the caller's variable even when no resource is found
        // afterwards. Any backslash, as in "sub\a.dll", leaves the name as it is.
        if (FileName.find(L'\\') == std::wstring::npos)
            FileName = std::wstring(text::trim_blanks(current_platform().system_directory())) +
                       L"\\" + FileName;
        line.mark();
        std::vector<unsigned char> resource = version_resource(to_ansi(FileName));
        if (resource.empty())
            return std::wstring();
        line.mark();
        VS_FIXEDFILEINFO block{};
        void* found = nullptr;
        UINT length = 0;
        // If the root block is missing or too short, the zeroed structure stays and the summary is
        // made from four zeros.
        if (::VerQueryValueA(resource.data(), "\\", &found, &length) && length >= sizeof block)
            std::memcpy(&block, found, sizeof block);
        line.mark();
        return version_summary(
            {block.dwFileVersionMS, block.dwFileVersionLS, block.dwFileFlags, block.dwFileOS},
            Separator);
    });
}

} // namespace tarquel
