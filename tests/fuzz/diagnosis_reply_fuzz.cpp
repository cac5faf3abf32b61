// The diagnosis site's reply: the whole input is the reply's text. Reading never raises; it
// never fills more than the window's three action slots, names only the texts the window has,
// keeps only an incident number it can use, and calls a reply complete only when the end marker
// is in it.
#include "diagnosis/diagnosis_reply.h"
#include "tests/fuzz/fuzz_input.h"

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <initializer_list>
#include <string>

namespace {

using tarquel::fuzz::check;

bool one_of(std::int32_t value, std::initializer_list<std::int32_t> allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

std::wstring encode(std::wstring_view value) { return L"[" + std::wstring(value) + L"]"; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring body =
        tarquel::fuzz::utf16_text(std::string_view(reinterpret_cast<const char*>(data), size));
    const tarquel::diagnosis_reply_context context{L"article.html", L"http://n.example/n",
                                                   L"a@b.example", true, encode};
    const tarquel::diagnosis_reply reply = tarquel::read_diagnosis_reply(body, context);
    check(reply.actions.size() <= tarquel::diagnosis_action_slots, "at most three action slots");
    for (const auto& action : reply.actions) {
        check(one_of(action.caption, {159, 163, 168}), "an action is the article, fix or notice");
        if (action.caption == 159)
            check(action.target == context.article_file, "the article is the stored file");
        if (action.caption == 168)
            check(action.target.rfind(context.notification_url + L"?IncidentID=[", 0) == 0,
                  "the notice goes to the notification address with escaped values");
    }
    check(reply.incident.size() <= 64 &&
              std::all_of(reply.incident.begin(), reply.incident.end(),
                          [](wchar_t c) { return c < 0x80 && (std::iswalnum(c) || c == L'-'); }),
          "an incident number of at most 64 letters, digits and \"-\"");
    check(one_of(reply.reported_before, {0, 158, 160, 161, 164}), "a known history line");
    check(one_of(reply.resolution_available, {0, 165, 167}), "a known resolution line");
    check(one_of(reply.fix_available, {0, 162}), "a known fix line");
    check(reply.fix_available == 0 || reply.fix_line_hidden, "a fix hides the fix line");
    std::wstring lowered = body;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    check(!reply.complete || lowered.find(L"end error response -->") != std::wstring::npos,
          "complete only with the end marker");
    return 0;
}
