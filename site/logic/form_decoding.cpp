/*
 * Splits a form body into name and value pairs and undoes the percent escapes in the values.
 * decode_form cuts off one pair at a time at "&", checks the name and passes the rest to
 * decode_value. Malformed input raises bad_input, so a caller gets all the pairs or none.
 */
#include "site/logic/form_decoding.h"

#include "site/logic/bad_input.h"
#include "site/logic/hex_digit.h"

namespace tarquel::site {

namespace {

// Bytes above 0x7F fail whether char is signed or not: as negatives they are not above the blank,
// as positives they are not below 0x7F.
bool printable(char c) { return c > ' ' && c < 0x7F; }

// A name as a reason quotes it: printable ASCII already, cut so that the reason stays one short
// line.
std::string quoted(std::string_view name) {
    constexpr std::size_t longest = 40;
    return name.size() <= longest ? std::string(name)
                                  : std::string(name.substr(0, longest)) + "...";
}

std::string decode_value(std::string_view name, std::string_view encoded) {
    std::string value;
    value.reserve(encoded.size());
    std::size_t i = 0;
    while (i < encoded.size()) {
        // A run of bytes that stand for themselves goes over whole.
        std::size_t run = i;
        while (run < encoded.size() && encoded[run] != '%' && printable(encoded[run]))
            ++run;
        value.append(encoded.data() + i, run - i);
        i = run;
        if (i == encoded.size())
            break;
        if (encoded[i] != '%')
            throw bad_input("field " + quoted(name) + ": a byte that must be escaped");
        // low is looked up only when high is valid, so one test of low covers a truncated escape
        // and a bad digit in either place. "%4" at the end gives -1 for both.
        const int high = i + 2 < encoded.size() ? hex_digit(encoded[i + 1]) : -1;
        const int low = high >= 0 ? hex_digit(encoded[i + 2]) : -1;
        if (low < 0)
            throw bad_input("field " + quoted(name) + ": \"%\" without two hex digits");
        value.push_back(static_cast<char>(high * 16 + low));
        i += 3;
    }
    return value;
}

} // namespace

std::vector<form_field> decode_form(std::string_view body) {
    std::vector<form_field> fields;
    while (!body.empty()) {
        const std::size_t end = body.find('&');
        const std::string_view pair = body.substr(0, end);
        body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos)
            throw bad_input("a pair without \"=\"");
        const std::string_view name = pair.substr(0, equals);
        if (name.empty())
            throw bad_input("a pair without a name");
        // Checked before decode_value, whose error messages quote the name.
        for (const char c : name)
            if (!printable(c) || c == '%')
                throw bad_input("a field name with a byte outside printable ASCII or \"%\"");
        fields.push_back({std::string(name), decode_value(name, pair.substr(equals + 1))});
        // Without this the loop would end quietly, as an empty body has no more pairs. "a=1&&b=2"
        // is refused earlier, as a pair without "=".
        if (end != std::string_view::npos && body.empty())
            throw bad_input("the body ends with \"&\"");
    }
    return fields;
}

} // namespace tarquel::site
