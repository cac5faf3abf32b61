/*
 * Builds a form body, with form_body splitting each item and passing its value through the
 * caller's `encode`.
 */
#include "transport/form_encoding.h"

#include "winservices/text_helpers.h"

namespace tarquel {

std::wstring encode_form_value(std::string_view ansi) {
    static constexpr wchar_t hex[] = L"0123456789ABCDEF";
    std::wstring result;
    result.reserve(ansi.size());
    for (const char byte : ansi) {
        // A plain char may be signed, which would make the index below negative for 0xE9;
        // unsigned, it gives "%E9".
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'A' && c <= 'z') || c == '=') {
            result += static_cast<wchar_t>(c);
        } else {
            result += L'%';
            result += hex[c >> 4];
            result += hex[c & 0x0F];
        }
    }
    return result;
}

std::wstring form_body(const std::vector<std::wstring>& items,
                       std::wstring (*encode)(std::wstring_view value)) {
    std::wstring body;
    for (const std::wstring& item : items) {
        // Each finished pair leaves at least "=", so empty means first item.
        if (!body.empty())
            body += L'&';
        body += text::tag_class(item);
        body += L'=';
        body += encode(text::tag_field(item));
    }
    return body;
}

} // namespace tarquel
