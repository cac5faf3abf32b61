#pragma once
// The languages the library's dialogs speak, and which of them a language tag asks for. Pure:
// the Windows language identifiers are plain numbers here.
#include <cstdint>
#include <string_view>

namespace tarquel {

struct ui_language {
    // The language of its string table in the library's resources; English is stored neutral.
    std::uint16_t language_id;
    // As the site is told it (Accept-Language) and as the setting names it.
    std::string_view tag;
    // Dialogs mirrored, right to left.
    bool right_to_left;
    // The face and character set of the dialogs' font: the system's dialog face for the
    // language's script, chosen by the character set where that face is missing.
    std::wstring_view face;
    std::uint8_t charset;
};

// English: the language of a missing, empty or unknown choice.
const ui_language& english_language() noexcept;

// The language `tag` asks for ("de", "pt-BR", "zh_CN", any case), falling back from a region or
// script to its language ("pt-BR" to "pt", "de-AT" to "de"); null when none of the library's
// languages matches. Tags longer than a locale name can be are unknown.
const ui_language* find_ui_language(std::wstring_view tag) noexcept;

} // namespace tarquel
