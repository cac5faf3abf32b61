#include "site/logic/browser_form.h"

#include "site/logic/hex_digit.h"

namespace tarquel::site {

namespace {

std::string decoded(std::string_view encoded) {
    std::string text;
    text.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        const int high = c == '%' && i + 2 < encoded.size() ? hex_digit(encoded[i + 1]) : -1;
        const int low = high >= 0 ? hex_digit(encoded[i + 2]) : -1;
        if (low >= 0) {
            text.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            text.push_back(c == '+' ? ' ' : c);
        }
    }
    return text;
}

} // namespace

std::vector<form_field> decode_browser_form(std::string_view text) {
    std::vector<form_field> fields;
    while (!text.empty()) {
        const std::size_t end = text.find('&');
        const std::string_view pair = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (pair.empty())
            continue;
        const std::size_t equals = pair.find('=');
        fields.push_back({decoded(pair.substr(0, equals)), equals == std::string_view::npos
                                                               ? std::string()
                                                               : decoded(pair.substr(equals + 1))});
    }
    return fields;
}

} // namespace tarquel::site
