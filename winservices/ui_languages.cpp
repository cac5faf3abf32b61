#include "winservices/ui_languages.h"

#include <array>
#include <string>

namespace tarquel {

namespace {

// Primary language and sublanguage as Windows combines them.
constexpr std::uint16_t language_id(std::uint16_t primary, std::uint16_t sub) noexcept {
    return static_cast<std::uint16_t>((sub << 10) | primary);
}

// Character sets as fonts declare them.
enum : std::uint8_t {
    default_set = 1,
    shift_jis = 128,
    hangul = 129,
    gb2312 = 134,
    arabic = 178,
    cyrillic = 204,
    central_european = 238,
};

constexpr std::array<ui_language, 13> languages{{
    // English as the library was written, stored neutral.
    {language_id(0x00, 0x01), "en", false, L"Tahoma", default_set},
    {language_id(0x07, 0x01), "de", false, L"Tahoma", default_set},
    {language_id(0x0c, 0x01), "fr", false, L"Tahoma", default_set},
    {language_id(0x0a, 0x03), "es", false, L"Tahoma", default_set}, // modern sort
    {language_id(0x10, 0x01), "it", false, L"Tahoma", default_set},
    {language_id(0x16, 0x01), "pt-BR", false, L"Tahoma", default_set},
    {language_id(0x13, 0x01), "nl", false, L"Tahoma", default_set},
    {language_id(0x15, 0x01), "pl", false, L"Tahoma", central_european},
    {language_id(0x19, 0x01), "ru", false, L"Tahoma", cyrillic},
    {language_id(0x11, 0x01), "ja", false, L"MS UI Gothic", shift_jis},
    {language_id(0x04, 0x02), "zh-CN", false, L"SimSun", gb2312},
    {language_id(0x12, 0x01), "ko", false, L"Gulim", hangul},
    {language_id(0x01, 0x01), "ar", true, L"Tahoma", arabic},
}};

// A language alone stands for the one variant the library has of it.
struct alias {
    std::string_view tag;
    std::string_view language;
};
constexpr std::array<alias, 3> aliases{{{"pt", "pt-BR"}, {"zh", "zh-CN"}, {"zh-hans", "zh-CN"}}};

// LOCALE_NAME_MAX_LENGTH less its terminating NUL.
constexpr std::size_t longest_tag = 84;

bool same_tag(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

const ui_language* exactly(std::string_view tag) noexcept {
    for (const alias& a : aliases)
        if (same_tag(a.tag, tag))
            tag = a.language;
    for (const ui_language& language : languages)
        if (same_tag(language.tag, tag))
            return &language;
    return nullptr;
}

} // namespace

const ui_language& english_language() noexcept { return languages[0]; }

const ui_language* find_ui_language(std::wstring_view tag) noexcept {
    if (tag.empty() || tag.size() > longest_tag)
        return nullptr;
    // Tags are ASCII letters, digits and separators; anything else is no tag.
    std::string narrow;
    for (const wchar_t c : tag) {
        const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
        const bool digit = c >= L'0' && c <= L'9';
        if (!letter && !digit && c != L'-' && c != L'_')
            return nullptr;
        narrow.push_back(c == L'_' ? '-' : static_cast<char>(c));
    }
    for (std::string_view rest = narrow; !rest.empty();) {
        if (const ui_language* found = exactly(rest))
            return found;
        const std::size_t cut = rest.find_last_of('-');
        if (cut == std::string_view::npos)
            break;
        rest = rest.substr(0, cut);
    }
    return nullptr;
}

} // namespace tarquel
