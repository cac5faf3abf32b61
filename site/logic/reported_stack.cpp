/*
 * Turns the text of a fault's variables into frames and module identities. items cuts an element
 * into its numbered items as views into the caller's text; frame_of and module_of then copy what
 * they need, so the result does not depend on that text afterwards. The two differ in strictness:
 * a frame that does not parse is kept as text, while a module with a single bad field is dropped
 * whole. module_named looks a frame's module up in the result.
 */
#include "site/logic/reported_stack.h"

#include <algorithm>

namespace tarquel::site {

namespace {

// The texts of the items `<name[1]>` ... in order, up to the first one missing.
std::vector<std::string_view> items(std::string_view text, const std::string& name) {
    std::vector<std::string_view> found;
    // If the opening tag is missing, start is npos and the search from there finds nothing either,
    // so the one check below covers both.
    const std::size_t start = text.find("<" + name + ">");
    const std::size_t end = text.find("</" + name + ">", start);
    if (start == std::string_view::npos || end == std::string_view::npos)
        return found;
    // Cut before the closing tag, so that items are looked for only inside this element.
    std::string_view element = text.substr(start, end - start);
    for (std::size_t n = 1; n <= most_reported_frames; ++n) {
        const std::string open = "<" + name + "[" + std::to_string(n) + "]>";
        const std::string close = "</" + name + "[" + std::to_string(n) + "]>";
        const std::size_t at = element.find(open);
        const std::size_t stop = element.find(close, at);
        if (at == std::string_view::npos || stop == std::string_view::npos)
            break;
        const std::string_view item = element.substr(at + open.size(), stop - at - open.size());
        // An item that is too long ends the list just as a missing one does, so the items after it
        // are left out as well.
        if (item.size() > most_reported_item)
            break;
        found.push_back(item);
        // The next number is searched only behind this item, which keeps the order and avoids
        // reading the same text again.
        element.remove_prefix(stop + close.size());
    }
    return found;
}

// Exactly `digits` upper-case hexadecimal digits, without sign or prefix; lower case is refused.
// Callers ask for 2 or 8 digits, so the shifts never push a bit out of the 32.
std::optional<std::uint32_t> hex_number(std::string_view text, std::size_t digits) {
    if (text.size() != digits)
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
}

// Splits "orders.dll+&H00003305 (PostOrder+&H00000005)" at the first "+&H", here at 10: the module
// is what stands before it, the eight digits from 13 give the offset 0x3305, and the rest from 21
// must be empty or begin " (". The second "+&H" stays in the text only. On any mismatch module
// remains empty and offset 0.
reported_frame frame_of(std::string_view text) {
    reported_frame frame{std::string(text), {}, 0};
    const std::size_t plus = text.find("+&H");
    if (plus == std::string_view::npos || plus == 0 || text.size() < plus + 11)
        return frame;
    const auto offset = hex_number(text.substr(plus + 3, 8), 8);
    const std::string_view rest = text.substr(plus + 11);
    if (!offset || !(rest.empty() || rest.starts_with(" (")))
        return frame;
    frame.module = std::string(text.substr(0, plus));
    frame.offset = *offset;
    return frame;
}

// `Key=value` pairs separated by one blank; a value in quotes has its quotes doubled.
std::optional<std::vector<std::pair<std::string, std::string>>> fields(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t equals = text.find('=', i);
        // No "=" left, or nothing before it: a pair without a key spoils the whole item.
        if (equals == std::string_view::npos || equals == i)
            return std::nullopt;
        std::string key(text.substr(i, equals - i));
        std::string value;
        i = equals + 1;
        if (i < text.size() && text[i] == '"') {
            for (++i;; ++i) {
                if (i >= text.size())
                    return std::nullopt;
                // Two quotes stand for one in the value, and a single one ends it: "a""b" is read
                // as a"b. Text that ends before the closing quote is refused above.
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        value += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i];
            }
        } else {
            // Without quotes the value runs to the next blank or to the end, and may be empty.
            const std::size_t blank = std::min(text.find(' ', i), text.size());
            value = std::string(text.substr(i, blank - i));
            i = blank;
        }
        pairs.emplace_back(std::move(key), std::move(value));
        if (i < text.size()) {
            // After a value comes either the end or a blank with another pair behind it; a blank
            // at the very end is refused.
            if (text[i] != ' ' || i + 1 == text.size())
                return std::nullopt;
            ++i;
        }
    }
    return pairs;
}

// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} as the bytes of the GUID (its first three fields
// little-endian).
std::optional<std::array<std::uint8_t, 16>> guid_of(std::string_view text) {
    // 38 characters are the two braces and 36 between them, with the dashes at their fixed places.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}' || text[9] != '-' ||
        text[14] != '-' || text[19] != '-' || text[24] != '-')
        return std::nullopt;
    std::string digits;
    for (const char c : text.substr(1, 36))
        if (c != '-')
            digits += c;
    std::array<std::uint8_t, 16> written{};
    // A dash elsewhere leaves fewer than 32 digits. The first pair that comes up short then fails
    // hex_number's length check, before a later substr could start beyond the end and throw.
    for (std::size_t i = 0; i < 16; ++i) {
        const auto byte = hex_number(std::string_view(digits).substr(2 * i, 2), 2);
        if (!byte)
            return std::nullopt;
        written[i] = static_cast<std::uint8_t>(*byte);
    }
    std::array<std::uint8_t, 16> guid{};
    // order[i] is where the i-th written byte goes: {00112233-4455-6677-8899-...} becomes 33 22 11
    // 00 55 44 77 66 88 99 and so on, the last eight bytes as written.
    constexpr std::size_t order[] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (std::size_t i = 0; i < 16; ++i)
        guid[order[i]] = written[i];
    return guid;
}

// Name must come first and not be empty; the other keys may follow in any order, and when one is
// repeated its last value counts. An unknown key refuses the module.
std::optional<reported_module> module_of(std::string_view text) {
    const auto pairs = fields(text);
    if (!pairs || pairs->empty() || pairs->front().first != "Name" || pairs->front().second.empty())
        return std::nullopt;
    reported_module module;
    std::optional<std::array<std::uint8_t, 16>> guid;
    std::optional<std::uint32_t> age;
    for (const auto& [key, value] : *pairs) {
        if (key == "Name") {
            module.name = value;
        } else if (key == "TimeStamp" || key == "ImageSize") {
            const auto number = value.starts_with("&H")
                                    ? hex_number(std::string_view(value).substr(2), 8)
                                    : std::nullopt;
            if (!number)
                return std::nullopt;
            (key == "TimeStamp" ? module.time_stamp : module.image_size) = number;
        } else if (key == "FileVersion") {
            module.file_version = value;
        } else if (key == "Guid") {
            if (!(guid = guid_of(value)))
                return std::nullopt;
        } else if (key == "Age") {
            // Ten digits at most, and digits only, so std::stoull can neither throw nor overflow;
            // the last test then refuses 4294967296 and above.
            if (value.empty() || value.size() > 10 ||
                value.find_first_not_of("0123456789") != std::string::npos ||
                std::stoull(value) > 0xFFFFFFFFull)
                return std::nullopt;
            age = static_cast<std::uint32_t>(std::stoull(value));
        } else if (key == "SymbolFile") {
            module.symbol_file = value;
        } else {
            return std::nullopt;
        }
    }
    // A GUID without an age, or a time stamp without an image size, identifies nothing here: each
    // pair is given whole or not at all.
    if (guid.has_value() != age.has_value() ||
        module.time_stamp.has_value() != module.image_size.has_value())
        return std::nullopt;
    if (guid)
        module.codeview.emplace(*guid, *age);
    return module;
}

// Folds only A to Z, whatever the locale. The sizes are compared first because std::equal reads as
// many characters of b as a has.
bool same_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

} // namespace

reported_stack read_reported_stack(std::string_view variables) {
    reported_stack stack;
    if (variables.find("<Source>wdltExceptionFilter</Source>") == std::string_view::npos)
        return stack;
    for (const std::string_view item : items(variables, "Stack"))
        stack.frames.push_back(frame_of(item));
    for (const std::string_view item : items(variables, "Modules"))
        if (auto module = module_of(item))
            stack.modules.push_back(std::move(*module));
    return stack;
}

// The first match wins. The pointer leads into stack.modules, so it holds only while the stack
// lives and that vector is not changed.
const reported_module* module_named(const reported_stack& stack, const std::string& name) {
    for (const reported_module& module : stack.modules)
        if (same_name(module.name, name))
            return &module;
    return nullptr;
}

} // namespace tarquel::site
