/*
 * Builds the text reply to a reported incident from a diagnosis_answer. write_diagnosis_reply
 * first appends the key:value items through item, which passes each value through one_line, then
 * hands the article, or a generated default page, to append_page. Both paths convert UTF-8 to
 * Windows-1252 but differ in how they treat characters that do not fit. The order of the appends
 * is the reply's format.
 */
#include "site/logic/diagnosis_reply.h"

#include "site/logic/html_escape.h"
#include "site/logic/windows_1252.h"

#include <string_view>

namespace tarquel::site {

namespace {

constexpr std::string_view crlf = "\r\n";

// With no CR or LF, find_first_of gives npos and substr takes the whole value.
std::string one_line(std::string_view value) {
    return windows_1252_from_utf8(value.substr(0, value.find_first_of("\r\n")), question_mark);
}

void item(std::string& reply, std::string_view key, std::string_view value) {
    reply += key;
    reply += ':';
    reply += one_line(value);
    reply += crlf;
}

std::string_view flag(bool value) { return value ? "True" : "False"; }

std::string default_page(const std::string& title) {
    return "<html><head><title>" + html_escape(title) + "</title></head><body>\n<h1>" +
           html_escape(title) +
           "</h1>\n<p>The error has been recorded. No article has been written for it yet.</p>\n"
           "</body></html>";
}

// The page's lines, each ending in CR LF: blank lines dropped, long ones cut, at most
// most_article_lines.
void append_page(std::string& reply, std::string_view page) {
    std::size_t lines = 0;
    while (!page.empty() && lines < most_article_lines) {
        std::size_t end = page.find_first_of("\r\n");
        std::string_view line = page.substr(0, end);
        // Steps over one line-end byte only. After a CR LF the next line therefore starts at the
        // LF, comes out empty and is dropped below, so both bytes count as one line end.
        page = end == std::string_view::npos ? std::string_view() : page.substr(end + 1);
        if (line.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        std::string ansi = windows_1252_from_utf8(line, html_character_reference);
        // Measured after the conversion, as a character reference takes several bytes.
        if (ansi.size() > longest_article_line)
            ansi.resize(longest_article_line);
        reply += ansi;
        reply += crlf;
        ++lines;
    }
}

} // namespace

std::string write_diagnosis_reply(const diagnosis_answer& answer) {
    std::string reply = "<!-- error response";
    reply += crlf;
    item(reply, "incidentid", std::to_string(answer.incident));
    item(reply, "repeatincident", flag(answer.repeat));
    item(reply, "articlefound", flag(!answer.article.empty()));
    item(reply, "isfixavailable", flag(!answer.fix_url.empty()));
    if (!answer.fix_url.empty())
        item(reply, "fixurl", answer.fix_url);
    item(reply, "isresolutionavailable", flag(answer.resolution));
    if (!answer.action.empty())
        item(reply, "action", answer.action);
    reply += "end error response -->";
    reply += crlf;
    reply += "<!-- start detail page -->";
    reply += crlf;
    append_page(reply,
                answer.article.empty() ? default_page(answer.default_title) : answer.article);
    return reply;
}

} // namespace tarquel::site
