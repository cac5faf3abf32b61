// The form encoding: the whole input is one value in the ANSI code page, and its parts cut at
// zero bytes are the items of a form body. An encoded value must hold only the characters kept
// and "%XX" escapes, and decode to the bytes it came from; the body must read back as its items
// whenever no name holds "&" or "=", which would run into the next pair.
#include "tests/fuzz/fuzz_input.h"
#include "transport/form_encoding.h"
#include "winservices/text_helpers.h"

namespace {

using tarquel::fuzz::check;

int hex_digit(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

std::string decoded(std::wstring_view encoded) {
    std::string bytes;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const wchar_t c = encoded[i];
        if (c != L'%') {
            check((c >= L'A' && c <= L'z') || c == L'=', "only \"A\" to \"z\" and \"=\" stay");
            bytes.push_back(static_cast<char>(c));
            continue;
        }
        check(i + 2 < encoded.size(), "an escape has two digits");
        const int high = hex_digit(encoded[i + 1]), low = hex_digit(encoded[i + 2]);
        check(high >= 0 && low >= 0, "an escape is upper-case hexadecimal");
        const char byte = static_cast<char>(high * 16 + low);
        check(!((static_cast<unsigned char>(byte) >= 'A' &&
                 static_cast<unsigned char>(byte) <= 'z') ||
                byte == '='),
              "a kept character is not escaped");
        bytes.push_back(byte);
        i += 2;
    }
    return bytes;
}

// The system's ANSI code page as the harness sees it: Latin-1, "?" beyond it.
std::wstring encode_latin1(std::wstring_view value) {
    std::string ansi;
    for (const wchar_t c : value)
        ansi.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
    return tarquel::encode_form_value(ansi);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarquel::fuzz;
    const std::string_view ansi(reinterpret_cast<const char*>(data), size);
    check(decoded(tarquel::encode_form_value(ansi)) == ansi, "the value decodes to its bytes");

    std::vector<std::wstring> items;
    for (const std::string_view part : parts(data, size, 64))
        items.push_back(utf16_text(part));
    const std::wstring body = tarquel::form_body(items, encode_latin1);

    std::size_t start = 0;
    for (const std::wstring& item : items) {
        const std::wstring name = tarquel::text::tag_class(item);
        if (name.find_first_of(L"&=") != std::wstring::npos)
            return 0;
        check(body.compare(start, name.size(), name) == 0 && body[start + name.size()] == L'=',
              "each pair begins with its name and \"=\"");
        start += name.size() + 1;
        std::size_t end = body.find(L'&', start);
        if (end == std::wstring::npos)
            end = body.size();
        check(body.substr(start, end - start) == encode_latin1(tarquel::text::tag_field(item)),
              "each pair's value is its item's value encoded");
        start = end + 1;
    }
    check(start == body.size() + 1, "the body ends with the last pair");
    return 0;
}
