// The language tag matcher over any text (the "Language" setting): it either names one of the
// library's languages or none, and a tag it accepts is accepted again in upper case.
#include "tests/fuzz/fuzz_input.h"
#include "winservices/ui_languages.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::wstring tag;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        tag.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
    const tarquel::ui_language* found = tarquel::find_ui_language(tag);
    if (found) {
        std::wstring upper;
        for (const wchar_t c : tag)
            upper.push_back(c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c);
        tarquel::fuzz::check(tarquel::find_ui_language(upper) == found, "case does not matter");
        tarquel::fuzz::check(tag.size() <= 84, "no longer than a locale name");
    }
    return 0;
}
