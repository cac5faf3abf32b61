#pragma once
// The reply of the exchange, in the grammar the library reads: an HTML comment of "key:value"
// lines closed by "end error response -->", then "<!-- start detail page -->" and the article
// page. Lines end in CR LF and the whole reply is Windows-1252, the library's ANSI text.
#include <cstdint>
#include <string>

namespace tarquel::site {

struct diagnosis_answer {
    std::int64_t incident = 0;
    bool repeat = false;       // the signature had incidents before this one
    std::string article;       // staff's article page (UTF-8 HTML); empty: none written
    std::string fix_url;       // the address of the fix; empty: no fix
    bool resolution = false;   // a resolution is described in the article
    std::string action;        // the recommended action ("Retry"...); empty: none
    std::string default_title; // names the incident on the page shown when there is no article
};

// The reply for `answer`. Values are cut at the first CR or LF, so that no value starts a line
// of its own; the article's line ends become CR LF, and it holds no empty line (the library stops
// at the first one) and no line longer than the library reads: such lines are cut. Characters
// 1252 cannot hold become HTML character references in the page and "?" in values.
std::string write_diagnosis_reply(const diagnosis_answer& answer);

// The longest article line written, in bytes; the library takes at most 32,766 characters.
inline constexpr std::size_t longest_article_line = 32000;
// The most article lines written; the library takes at most 32,766 lines in all.
inline constexpr std::size_t most_article_lines = 32000;

} // namespace tarquel::site
