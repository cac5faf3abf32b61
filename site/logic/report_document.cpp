/*
 * Reads a report with expat into a tree of elements. The markup is fed between an opening and a
 * closing tag of our own, since a report may have several top-level elements and XML allows one
 * root. The handlers share one `reading`: started adds an element and opens it, characters fills
 * the innermost open one, ended closes it. The result is the tree on success, or only a reason.
 */
#include "site/logic/report_document.h"

#include <expat.h>

#include <memory>

namespace tarquel::site {

namespace {

// The report's elements under a root of the reader's own; inside it no document type, and so no
// entity, can be declared.
constexpr std::string_view opening = "<tarquel-report>", closing = "</tarquel-report>";

struct reading {
    XML_Parser parser;
    report_element root;
    std::vector<report_element*> open; // the root, then each element open inside the last
    std::size_t elements = 0;
    std::string problem;

    // Ends the parse from inside a handler: XML_Parse then fails, and read_report_markup gives
    // this reason instead of expat's own error text. The first reason given is kept.
    void stop(std::string why) {
        if (problem.empty())
            problem = std::move(why);
        XML_StopParser(parser, XML_FALSE);
    }
};

void trim(std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void XMLCALL started(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& r = *static_cast<reading*>(data);
    // `open` also holds the root, so its size is the depth the new element would get, our own
    // wrapper counted as 1.
    if (r.open.size() > deepest_report)
        return r.stop("it nests deeper than " + std::to_string(deepest_report) + " elements");
    if (++r.elements > most_report_elements)
        return r.stop("it has more than " + std::to_string(most_report_elements) + " elements");
    // Only the innermost open element gets children: the pointers to those around it hold.
    report_element& element = r.open.back()->children.emplace_back();
    element.name = name;
    for (const XML_Char** a = attributes; a[0] && a[1]; a += 2)
        element.attributes.emplace_back(a[0], a[1]);
    r.open.push_back(&element);
}

void XMLCALL ended(void* data, const XML_Char*) {
    auto& r = *static_cast<reading*>(data);
    // Trimmed only now because expat may deliver one text in several pieces, and text after a
    // child element is appended too: " x <b/> y " ends as "x  y".
    trim(r.open.back()->text);
    r.open.pop_back();
}

void XMLCALL characters(void* data, const XML_Char* text, int length) {
    auto& r = *static_cast<reading*>(data);
    r.open.back()->text.append(text, static_cast<std::size_t>(length));
}

struct parser_owner {
    XML_Parser parser;
    ~parser_owner() { XML_ParserFree(parser); }
};

} // namespace

read_report read_report_markup(std::string_view markup) {
    if (markup.size() > longest_read_report)
        return {{},
                "it is longer than " + std::to_string(longest_read_report / 1024 / 1024) + " MB"};
    const parser_owner owner{XML_ParserCreate("UTF-8")};
    if (!owner.parser)
        return {{}, "the XML parser could not be made"};
    // `open` points into r.root, so r must stay where it is until the parse is over.
    reading r{owner.parser, {}, {}, 0, {}};
    r.open.push_back(&r.root);
    XML_SetUserData(owner.parser, &r);
    XML_SetElementHandler(owner.parser, started, ended);
    XML_SetCharacterDataHandler(owner.parser, characters);
    bool read = true;
    for (const std::string_view part : {opening, markup, closing}) {
        // The last part is known by its address, not its text, so markup that happens to read the
        // same is not taken for the end. The size check above keeps each length within int.
        const bool last = part.data() == closing.data();
        if (XML_Parse(owner.parser, part.data(), static_cast<int>(part.size()), last) !=
            XML_STATUS_OK) {
            read = false;
            break;
        }
    }
    if (!read) {
        if (r.problem.empty()) {
            // Lines counted from the report's first: the root of our own is on its first line.
            r.problem = std::string(XML_ErrorString(XML_GetErrorCode(owner.parser))) + " at line " +
                        std::to_string(XML_GetCurrentLineNumber(owner.parser)) + ", column " +
                        std::to_string(XML_GetCurrentColumnNumber(owner.parser));
        }
        return {{}, r.problem};
    }
    if (r.root.children.size() != 1)
        return {{}, "it is not one document"};
    // The root's single child is our wrapper; what the caller gets are the wrapper's children.
    return {std::move(r.root.children[0].children), {}};
}

} // namespace tarquel::site
