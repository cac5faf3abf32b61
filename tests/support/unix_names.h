#pragma once
// Files that a Windows program cannot make by their Windows names, made through the Unix side of
// Wine's drives: a folder named "http:", a symbolic link. Wine maps "\\?\unix\" followed by a Unix
// path (with backslashes) to that path as it stands.
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tarquel::test {

// The Unix path of `windows_path` as UTF-8; none outside Wine.
inline std::optional<std::string> unix_path_of(const std::wstring& windows_path) {
    using unix_name_function = char*(CDECL*)(const wchar_t*);
    const auto unix_name = reinterpret_cast<unix_name_function>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unix_name)
        return std::nullopt;
    char* name = unix_name(windows_path.c_str());
    if (!name)
        return std::nullopt;
    std::string path(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return path;
}

// `windows_folder`, then `unix_name` below it, spelled so that Wine takes `unix_name` (which may
// hold ":" and "/" between its parts) as the Unix name it is; none outside Wine.
inline std::optional<std::wstring> unix_spelling(const std::wstring& windows_folder,
                                                 const std::string& unix_name) {
    const std::optional<std::string> folder = unix_path_of(windows_folder);
    if (!folder)
        return std::nullopt;
    std::string path = *folder + "/" + unix_name;
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(),
                          size);
    for (wchar_t& c : wide)
        if (c == L'/')
            c = L'\\';
    return L"\\\\?\\unix" + wide;
}

} // namespace tarquel::test
