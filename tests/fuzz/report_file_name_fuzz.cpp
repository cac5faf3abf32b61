// The stored-diagnosis file name: the input is an error signature. The name must stay one file
// in the report folder on every Windows: no separator, wildcard or control character, no "..",
// not a device name; and it must decode back to the signature, so signatures never share a file.
#include "core/report_file_name.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using tarquel::fuzz::check;

int hex_digit(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

wchar_t upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; }

// Whether Windows takes a file of this name for a device: the part before the first "." (blanks
// at its end ignored) is CON, PRN, AUX, NUL, CONIN$, CONOUT$, or COM or LPT with one digit.
bool is_device_name(std::wstring_view name) {
    std::wstring_view stem = name.substr(0, name.find(L'.'));
    while (!stem.empty() && stem.back() == L' ')
        stem.remove_suffix(1);
    std::wstring base;
    for (const wchar_t c : stem)
        base.push_back(upper(c));
    if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL" || base == L"CONIN$" ||
        base == L"CONOUT$")
        return true;
    if (base.size() != 4 || (base.compare(0, 3, L"COM") != 0 && base.compare(0, 3, L"LPT") != 0))
        return false;
    const wchar_t digit = base[3];
    return (digit >= L'0' && digit <= L'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarquel::fuzz;
    const std::wstring Id = utf16_text({reinterpret_cast<const char*>(data), size});
    const std::wstring name = tarquel::report_file_name(Id);

    check(name.size() >= 5 && name.compare(name.size() - 5, 5, L".html") == 0,
          "the name ends in .html");
    for (const wchar_t c : name)
        check(c >= 0x20 && c != 0x7F &&
                  std::wstring_view(L"\\/:*?\"<>|").find(c) == std::wstring_view::npos,
              "no separator, wildcard or control character");
    check(name.find(L"..") == std::wstring::npos, "no \"..\" anywhere in the name");
    check(!is_device_name(name), "the name is not a device");

    std::wstring decoded;
    const std::wstring_view stem = std::wstring_view(name).substr(0, name.size() - 5);
    for (std::size_t i = 0; i < stem.size(); ++i) {
        if (stem[i] != L'%') {
            decoded.push_back(stem[i]);
            continue;
        }
        check(i + 2 < stem.size() && hex_digit(stem[i + 1]) >= 0 && hex_digit(stem[i + 2]) >= 0,
              "\"%\" begins two hexadecimal digits");
        decoded.push_back(
            static_cast<wchar_t>(hex_digit(stem[i + 1]) * 16 + hex_digit(stem[i + 2])));
        i += 2;
    }
    check(decoded == Id, "the name decodes to its signature");
    return 0;
}
