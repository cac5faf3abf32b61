/*
 * Finds the boundary in a Content-Type value and cuts a multipart/form-data body at it into parts.
 * A caller gets the boundary from multipart_boundary and hands it to read_multipart_form, which
 * walks the body from front to back and gives each part's header lines to read_part_header. The
 * Content-Type and each Content-Disposition both go through read_parameters, so quoting and
 * malformed parameters are treated alike. Names and file names are copied, but a part's content is
 * a view, so the body must outlive the parts. Malformed input raises bad_input, and no partial
 * list is returned.
 */
#include "site/logic/multipart_form.h"

#include <algorithm>
#include <functional>

namespace tarquel::site {

namespace {

// Counts the header lines with their line breaks, but not the empty line that ends them.
constexpr std::size_t longest_part_header = 8 * 1024;
constexpr std::size_t longest_boundary = 70;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_text(std::string_view a, std::string_view b) {
    // Only ASCII letters are folded, whatever the locale; texts of different lengths are unequal.
    return std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

bool is_token_char(char c) {
    // Space, ";", "=" and the double quote are not among these, so an unquoted name or value ends
    // at them.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_boundary_char(char c) {
    // Wider than a token: a boundary with "/" or "=" passes only when quoted. Unquoted, a/b is
    // read as the token "a", and the "/" after it is refused.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Reads the parameters after a header value's first word: `; name=value` with the value a token
// or a quoted string (in which \" and \\ stand for " and \). Calls `take` with each.
template <class Take> void read_parameters(std::string_view text, const char* header, Take take) {
    const std::string refusal = std::string("a ") + header + " header is malformed";
    // Each round takes one whole parameter, so what is left must be empty or begin with ";". A ";"
    // with nothing after it is refused for its missing name.
    while (!(text = trimmed(text)).empty()) {
        if (text.front() != ';')
            throw bad_input(refusal);
        text = trimmed(text.substr(1));
        std::size_t at = 0;
        while (at < text.size() && is_token_char(text[at]))
            ++at;
        const std::string_view name = text.substr(0, at);
        text = trimmed(text.substr(at));
        if (name.empty() || text.empty() || text.front() != '=')
            throw bad_input(refusal);
        text = trimmed(text.substr(1));
        std::string value;
        if (!text.empty() && text.front() == '"') {
            std::size_t i = 1;
            for (; i < text.size() && text[i] != '"'; ++i) {
                // A backslash before any other character is kept as it stands, so "C:\dir" comes
                // through whole.
                if (text[i] == '\\' && i + 1 < text.size() &&
                    (text[i + 1] == '"' || text[i + 1] == '\\'))
                    ++i;
                value += text[i];
            }
            // The closing quote was never met. A value written "a\" ends here too, since its last
            // quote counts as escaped.
            if (i == text.size())
                throw bad_input(refusal);
            text.remove_prefix(i + 1);
        } else {
            at = 0;
            while (at < text.size() && is_token_char(text[at]))
                ++at;
            if (at == 0)
                throw bad_input(refusal);
            value = text.substr(0, at);
            text.remove_prefix(at);
        }
        take(name, std::move(value));
    }
}

// Reads a part's header lines, `header` without the empty line that ends them, into `part`.
void read_part_header(std::string_view header, form_part& part) {
    bool disposition = false;
    while (!header.empty()) {
        const std::size_t end = header.find("\r\n");
        const std::string_view line = header.substr(0, end);
        header = end == std::string_view::npos ? std::string_view() : header.substr(end + 2);
        // Lines are cut at "\r\n" only, so a lone CR or LF is still in the line and is refused
        // here. The cast keeps bytes from 0x80 up, as in UTF-8 names, from counting as negative
        // where char is signed.
        if (std::ranges::any_of(line, [](char c) {
                return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F;
            }))
            throw bad_input("a part's header holds a control character");
        const std::size_t colon = line.find(':');
        const std::string_view name = line.substr(0, colon);
        // A space is no token character, so a continuation line that begins with one, or a space
        // before the colon, is refused as well.
        if (colon == std::string_view::npos || name.empty() ||
            !std::ranges::all_of(name, is_token_char))
            throw bad_input("a part's header line is not of the form Name: value");
        if (!same_text(name, "Content-Disposition"))
            continue; // its Content-Type, which the site does not go by
        if (disposition)
            throw bad_input("a part has two Content-Disposition headers");
        disposition = true;
        std::string_view value = trimmed(line.substr(colon + 1));
        // Without a ";" find gives npos; min turns that into the value's length, so that the
        // substr below yields an empty parameter list and does not throw.
        const std::size_t word = std::min(value.find(';'), value.size());
        if (!same_text(trimmed(value.substr(0, word)), "form-data"))
            throw bad_input("a part's Content-Disposition is not form-data");
        // A flag of its own, since name="" is a name too and an empty part.name would not tell it
        // from a missing one.
        bool named = false;
        read_parameters(value.substr(word), "Content-Disposition",
                        [&](std::string_view parameter, std::string text) {
                            if (same_text(parameter, "name")) {
                                if (named)
                                    throw bad_input("a part is named twice");
                                named = true;
                                part.name = std::move(text);
                            } else if (same_text(parameter, "filename")) {
                                // is_file doubles as the mark of a file name already seen, so
                                // `part` must come in fresh. Other parameters, such as filename*,
                                // are parsed but ignored.
                                if (part.is_file)
                                    throw bad_input("a part has two file names");
                                part.is_file = true;
                                part.file_name = std::move(text);
                            }
                        });
        if (!named)
            throw bad_input("a part's Content-Disposition has no name");
    }
    if (!disposition)
        throw bad_input("a part has no Content-Disposition");
}

} // namespace

std::string multipart_boundary(std::string_view content_type) {
    const std::size_t word = std::min(content_type.find(';'), content_type.size());
    if (!same_text(trimmed(content_type.substr(0, word)), "multipart/form-data"))
        throw bad_input("the body is not multipart/form-data");
    std::string boundary;
    bool found = false;
    read_parameters(content_type.substr(word), "Content-Type",
                    [&](std::string_view name, std::string value) {
                        if (!same_text(name, "boundary"))
                            return;
                        if (found)
                            throw bad_input("the Content-Type names two boundaries");
                        found = true;
                        boundary = std::move(value);
                    });
    // A missing boundary parameter leaves the string empty and is refused here along with
    // boundary="".
    if (boundary.empty() || boundary.size() > longest_boundary || boundary.back() == ' ' ||
        !std::ranges::all_of(boundary, is_boundary_char))
        throw bad_input("the Content-Type has no boundary of 1 to 70 characters a boundary may "
                        "have");
    return boundary;
}

std::vector<form_part> read_multipart_form(std::string_view body, std::string_view boundary,
                                           std::size_t most_parts) {
    // An empty boundary would make the delimiter "\r\n--", which matches any later line that
    // begins with two dashes.
    if (boundary.empty())
        throw bad_input("a multipart body needs a boundary");
    // Every boundary line but the first follows a line break, which belongs to it.
    const std::string delimiter = "\r\n--" + std::string(boundary);
    // The searcher keeps iterators into `delimiter`, and `first` below is a view of it, so the
    // string must stay unchanged while they are used. Its tables are built once and serve every
    // search.
    const std::boyer_moore_horspool_searcher searcher(delimiter.begin(), delimiter.end());
    auto find = [&](std::size_t from) {
        const auto at =
            std::search(body.begin() + static_cast<std::ptrdiff_t>(from), body.end(), searcher);
        return at == body.end() ? std::string_view::npos
                                : static_cast<std::size_t>(at - body.begin());
    };
    // The first boundary line begins the body, or follows a preamble.
    const std::string_view first = std::string_view(delimiter).substr(2);
    std::size_t at = 0;
    if (body.starts_with(first)) {
        at = first.size();
    } else {
        // The search includes the line break, so a boundary in the middle of a preamble line is
        // not taken for the first one.
        at = find(0);
        if (at == std::string_view::npos)
            throw bad_input("the body does not begin with its boundary");
        at += delimiter.size();
    }
    std::vector<form_part> parts;
    // At the top of each round `at` is just past a boundary, before whatever ends its line.
    for (;;) {
        if (body.substr(at, 2) == "--")
            return parts; // the closing boundary: what follows is an epilogue
        while (at < body.size() && (body[at] == ' ' || body[at] == '\t'))
            ++at;
        // Only spaces and tabs may stand between the boundary and its line break. Text that merely
        // begins with the delimiter, such as "--abc" for the boundary "ab", is therefore refused,
        // not kept as content.
        if (body.substr(at, 2) != "\r\n")
            throw bad_input("a boundary line goes on after the boundary");
        at += 2;
        // Checked only once another part has opened, so a form of exactly most_parts parts may
        // still close.
        if (parts.size() == most_parts)
            throw bad_input("the form has more than " + std::to_string(most_parts) + " parts");
        // The header's lines end with an empty one; the line break before the first is the
        // boundary line's, so that a part without header lines is found too.
        const std::size_t header_end =
            body.substr(at - 2, longest_part_header + 4).find("\r\n\r\n");
        if (header_end == std::string_view::npos)
            throw bad_input("a part's header does not end within 8 KiB");
        form_part part;
        // header_end counts from at - 2, the boundary line's own break. In "--b\r\nA: x\r\n\r\nhi"
        // `at` is 5 and header_end 6, so the header is the 4 bytes "A: x" and the content starts
        // at 5 - 2 + 6 + 4 = 13. At 0 there are no header lines, and read_part_header refuses the
        // part.
        read_part_header(body.substr(at, header_end == 0 ? 0 : header_end - 2), part);
        const std::size_t content = at - 2 + header_end + 4;
        const std::size_t end = find(content);
        if (end == std::string_view::npos)
            throw bad_input("the body does not close with its boundary");
        // `end` is at the line break before the boundary, so that break is not part of the
        // content; an empty content gives a view of length 0.
        part.content = body.substr(content, end - content);
        parts.push_back(std::move(part));
        at = end + delimiter.size();
    }
}

} // namespace tarquel::site
