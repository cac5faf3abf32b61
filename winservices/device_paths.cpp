#include "winservices/device_paths.h"

#include <vector>

namespace tarquel {

namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

wchar_t upper_case(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; }

bool is_letter(wchar_t c) { return upper_case(c) >= L'A' && upper_case(c) <= L'Z'; }

bool equal_ignoring_case(std::wstring_view text, std::wstring_view upper) {
    if (text.size() != upper.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (upper_case(text[i]) != upper[i])
            return false;
    return true;
}

// "\\?\C:\" and "\\?\UNC\": the two forms of that prefix that still name files on disks.
bool is_file_namespace_path(std::wstring_view rest) {
    if (rest.size() >= 3 && is_letter(rest[0]) && rest[1] == L':' && rest[2] == L'\\')
        return true;
    return rest.size() >= 4 && equal_ignoring_case(rest.substr(0, 3), L"UNC") && rest[3] == L'\\';
}

bool is_device_namespace_path(std::wstring_view path) {
    // "\\.\", "//./", "\\?\" and the bare "\\." as the system classifies them: two separators, a
    // "." or "?", then a separator or the end.
    if (path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]) &&
        (path[2] == L'.' || path[2] == L'?') && (path.size() == 3 || is_separator(path[3]))) {
        // Only the exact "\\?\" form passes a drive or UNC path on unchanged.
        const bool verbatim = path.substr(0, 4) == L"\\\\?\\";
        return !(verbatim && is_file_namespace_path(path.substr(4)));
    }
    // The object manager's own prefix, passed through by the system as it stands.
    if (path.size() >= 4 && path.substr(0, 4) == L"\\??\\")
        return !is_file_namespace_path(path.substr(4));
    return false;
}

// The part the path ends in once "." and ".." parts are resolved; empty for a path that ends in
// a separator.
std::wstring_view last_part(std::wstring_view path) {
    // "C:NUL" is NUL on drive C.
    if (path.size() >= 2 && is_letter(path[0]) && path[1] == L':')
        path.remove_prefix(2);
    std::vector<std::wstring_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !is_separator(path[i]))
            continue;
        const std::wstring_view part = path.substr(start, i - start);
        start = i + 1;
        if (part == L".")
            continue;
        if (part == L"..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    return parts.empty() ? std::wstring_view() : parts.back();
}

} // namespace

bool names_device(std::wstring_view part) {
    std::wstring_view stem = part.substr(0, part.find_first_of(L".:"));
    while (!stem.empty() && stem.back() == L' ')
        stem.remove_suffix(1);
    for (const wchar_t* name : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (equal_ignoring_case(stem, name))
            return true;
    if (stem.size() != 4 || !(equal_ignoring_case(stem.substr(0, 3), L"COM") ||
                              equal_ignoring_case(stem.substr(0, 3), L"LPT")))
        return false;
    const wchar_t digit = stem[3];
    return (digit >= L'0' && digit <= L'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

bool is_device_path(std::wstring_view path) {
    // The system reads a path up to its first NUL.
    path = path.substr(0, path.find(L'\0'));
    return is_device_namespace_path(path) || names_device(last_part(path));
}

} // namespace tarquel
