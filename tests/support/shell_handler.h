#pragma once
// Registers programs that the shell starts to open a file type or an address scheme, for the
// length of a test, and puts the previous registration back afterwards.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarquel::test {

class shell_handlers {
  public:
    shell_handlers() = default;
    shell_handlers(const shell_handlers&) = delete;
    shell_handlers& operator=(const shell_handlers&) = delete;
    ~shell_handlers();

    // Addresses beginning with `scheme` and ":" open with `command` ("%1" is the address).
    void scheme(const std::wstring& scheme, const std::wstring& command);
    // Files ending in `extension` (".html") open with `command` ("%1" is the file).
    void file_type(const std::wstring& extension, const std::wstring& command);

  private:
    // Sets the default value of `key` below HKLM\Software\Classes, remembering the old one.
    void set(const std::wstring& key, const wchar_t* name, const std::wstring& value);

    struct previous {
        std::wstring key;
        std::wstring name;
        std::optional<std::wstring> value;
    };
    std::vector<previous> changed_;
};

} // namespace tarquel::test
