// The text helpers. Input: a flags byte (bit 0: repeat the text past 32,767 characters, bit 1:
// past 65,536, room for more than 32,767 pieces of one character), a piece index byte, then the
// text, its delimiter and up to eight values, cut at zero bytes. split must give the same pieces as
// field asked for piece 1, 2, ...; the only error any helper may raise is overflow; tag_class and
// tag_field must put an item back together around its ":". The small helpers kept beside them
// are run over the text too.
#include "tests/fuzz/fuzz_input.h"
#include "winservices/runtime_error.h"
#include "winservices/text_helpers.h"

#include <optional>

namespace {

using tarquel::fuzz::check;

// The helper's result, or nothing when it raised overflow.
template <typename Call> auto unless_overflow(Call call) -> std::optional<decltype(call())> {
    try {
        return call();
    } catch (const tarquel::runtime_error& error) {
        check(error.number() == tarquel::error_number::overflow, "the only error is overflow");
        return std::nullopt;
    }
}

void check_split(std::wstring_view text, std::wstring_view delimiter, std::int16_t index) {
    using tarquel::text::field;
    // split never gives an empty piece, so these can only be left from before.
    const std::vector<std::wstring> untouched{L"", L""};
    std::vector<std::wstring> pieces = untouched;
    const bool split_done = unless_overflow([&] {
                                tarquel::text::split(text, delimiter, pieces);
                                return true;
                            }).has_value();
    unless_overflow([&] { return field(text, delimiter, index); });
    if (!split_done)
        return;
    if (pieces == untouched) {
        const auto first = unless_overflow([&] { return field(text, delimiter, 1); });
        check(first.has_value() && first->empty(),
              "split leaves the pieces when the first is empty");
        return;
    }
    const std::size_t count = pieces.size();
    for (std::size_t k = 1; k <= count + 1 && k <= 32767; ++k) {
        if (k > 20 && k + 1 < count)
            k = count - 1; // the first pieces and the last two: field costs k finds
        const auto piece =
            unless_overflow([&] { return field(text, delimiter, static_cast<std::int16_t>(k)); });
        check(piece.has_value(), "field reaches every piece that split reached");
        check(*piece == (k <= count ? pieces[k - 1] : std::wstring()),
              "split's pieces are field's pieces 1, 2, ... up to the first empty one");
    }
}

void check_tags(std::wstring_view item) {
    const std::wstring name = tarquel::text::tag_class(item);
    const std::wstring value = tarquel::text::tag_field(item);
    if (item.find(L':') == std::wstring_view::npos)
        check(name == L"Unknown" && value == item,
              "an item without \":\" is all value, \"Unknown\"");
    else
        check(name + L":" + value == item && name.find(L':') == std::wstring::npos,
              "name, \":\" and value make the item, split at its first \":\"");
}

// The blank trimming, lower-casing and folder ending kept with them: each changes only what it
// names.
void check_small_helpers(const std::wstring& text) {
    const std::wstring_view trimmed = tarquel::text::trim_blanks(text);
    check(trimmed.empty() || (trimmed.front() != L' ' && trimmed.back() != L' '),
          "no blank is left at either end");
    check(text.find(trimmed) != std::wstring::npos &&
              text.find_first_not_of(L' ') ==
                  (trimmed.empty() ? std::wstring::npos : text.find(trimmed)),
          "trimming takes only the blanks at the ends");
    check(tarquel::text::lower_case(text).size() == text.size(), "lower case keeps the length");
    const std::wstring folder = tarquel::text::with_trailing_backslash(text);
    check(folder == (!text.empty() && text.back() == L'\\' ? text : text + L"\\"),
          "one backslash ends the folder");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarquel::fuzz;
    if (size < 2)
        return 0;
    const std::size_t stretch = data[0] & 2 ? 66000 : data[0] & 1 ? 33000 : 0;
    const auto index = static_cast<std::int16_t>(static_cast<std::int8_t>(data[1]));
    const auto input = parts(data + 2, size - 2, 10);
    std::wstring text = utf16_text(input[0]);
    const std::wstring delimiter = input.size() > 1 ? utf16_text(input[1]) : std::wstring();
    std::vector<std::wstring> values;
    for (std::size_t i = 2; i < input.size(); ++i)
        values.push_back(utf16_text(input[i]));
    if (stretch != 0 && !text.empty()) {
        const std::wstring once = text;
        while (text.size() <= stretch)
            text += once;
    }

    check_split(text, delimiter, index);
    const auto replaced =
        unless_overflow([&] { return tarquel::text::parse_for_parameters(text, values); });
    if (text.find(L'%') == std::wstring::npos)
        check(replaced.has_value() && *replaced == text, "a text without \"%\" stays as it is");
    check_tags(text);
    check_small_helpers(text);
    return 0;
}
