#pragma once
// How the fuzz targets read their input. The bytes are UTF-8 text turned into the UTF-16 code
// units that a Windows string holds; a byte that does not begin a well-formed sequence stands for
// itself, so every input is some text, lone surrogates included. Targets that take several texts
// cut the input at its zero bytes, so that the seed files stay readable.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace tarquel::fuzz {

inline std::wstring utf16_text(std::string_view bytes) {
    std::wstring text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                                   : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xC2 && lead <= 0xDF ? 2
                                                                  : 1;
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        bool well_formed = length == 1 || i + length <= bytes.size();
        for (std::size_t k = 1; well_formed && k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            well_formed = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!well_formed || code > 0x10FFFF) {
            text.push_back(static_cast<wchar_t>(lead));
            ++i;
            continue;
        }
        if (code > 0xFFFF) {
            code -= 0x10000;
            text.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
            text.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
        } else {
            text.push_back(static_cast<wchar_t>(code));
        }
        i += length;
    }
    return text;
}

// The input cut at its zero bytes into at most `count` parts; the last part keeps the rest,
// zero bytes and all. Fewer parts when the input has fewer zero bytes.
inline std::vector<std::string_view> parts(const std::uint8_t* data, std::size_t size,
                                           std::size_t count) {
    std::vector<std::string_view> result;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (result.size() + 1 < count) {
        const std::size_t zero = rest.find('\0');
        if (zero == std::string_view::npos)
            break;
        result.push_back(rest.substr(0, zero));
        rest.remove_prefix(zero + 1);
    }
    result.push_back(rest);
    return result;
}

// Stops the run as a finding: libFuzzer keeps the input that led here.
[[noreturn]] inline void fail(const char* broken_rule) {
    std::fprintf(stderr, "broken rule: %s\n", broken_rule);
    std::abort();
}

inline void check(bool holds, const char* rule) {
    if (!holds)
        fail(rule);
}

} // namespace tarquel::fuzz
