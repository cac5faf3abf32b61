#pragma once
// Files and folders as the tests use them: the bytes of a file, the temporary folder, and the
// folder of the running test program, where the test modules and helper programs are built.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tarquel::test {

// All bytes of the file at `path`; empty when it cannot be read.
inline std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

inline bool file_exists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The user's temporary folder, ending in a backslash.
inline std::wstring temp_folder() {
    wchar_t folder[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, folder);
    return folder;
}

// `name` in the temporary folder.
inline std::wstring temp_path(const std::wstring& name) { return temp_folder() + name; }

// Full path of the running test program.
inline std::wstring this_program_path() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

// The folder of the running test program, ending in a backslash.
inline std::wstring this_program_folder() {
    const std::wstring path = this_program_path();
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

// Full path of a file next to the running test program.
inline std::wstring beside_this_program(const std::wstring& name) {
    return this_program_folder() + name;
}

} // namespace tarquel::test
