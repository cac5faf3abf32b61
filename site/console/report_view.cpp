/*
 * Renders a report's markup as HTML: each top-level element gets a heading, its attributes, its
 * text and a table of its children, nested as deep as the markup goes. The limit in characters
 * applies to each value separately, not to the report as a whole. Values are shortened first and
 * escaped afterwards, so a cut cannot fall inside an entity.
 */
#include "site/console/report_view.h"

#include "site/logic/html_escape.h"
#include "site/logic/report_document.h"
#include "site/logic/shortened_text.h"

#include <string_view>

namespace tarquel::site {

namespace {

// The headings of the report's sections by their elements; others go by their own names.
struct section {
    std::string_view element;
    const char* heading;
};
// Matched by exact name against top-level elements only; the sections appear in the report's
// order, not in this one.
constexpr section sections[] = {
    {"ErrorDetail", "The error"},
    {"Platform", "Platform"},
    {"Memory", "Memory"},
    {"Drives", "Drives"},
    {"Processes", "Processes"},
    {"DLLVersions", "DLL versions"},
    {"SystemInformation", "System and command line"},
    {"Context", "Variables (a fault's call stack and minidump among them)"},
};

// Joins name and value pairs with semicolons, as in "size 16; free 4"; without attributes the
// result is empty, which callers use to leave out the note.
std::string attributes_of(const report_element& element, std::size_t characters) {
    std::string out;
    for (const auto& [name, value] : element.attributes)
        out += std::string(out.empty() ? "" : "; ") + html_escape(name) + " " +
               html_escape(shortened(value, characters));
    return out;
}

// An element's children as the rows of a table; an element with children of its own holds a
// table of them.
std::string table_of(const report_element& element, std::size_t characters) {
    // Stays empty for an element without children, so no empty table is written.
    std::string rows;
    for (const report_element& child : element.children) {
        std::string value = html_escape(shortened(child.text, characters));
        const std::string attributes = attributes_of(child, characters);
        // Attributes come before the text, and the space between them is added only when there is
        // text.
        if (!attributes.empty())
            value = "<span class=\"note\">" + attributes + "</span>" +
                    (value.empty() ? "" : " " + value);
        // The nested table goes into the same cell, after the child's own text. The recursion ends
        // at elements without children.
        if (!child.children.empty())
            value += table_of(child, characters);
        rows += "<tr><th>" + html_escape(child.name) + "</th><td>" + value + "</td></tr>";
    }
    return rows.empty() ? std::string() : "<table class=\"report\">" + rows + "</table>";
}

} // namespace

std::string report_view(const std::string& markup, std::size_t characters) {
    const read_report read = read_report_markup(markup);
    // A problem discards whatever elements were read; the markup itself is shown, shortened to the
    // same limit.
    if (!read.problem.empty())
        return "<p class=\"note\">The report could not be read as markup (" +
               html_escape(read.problem) + "); it is shown as text.</p><pre>" +
               html_escape(shortened(markup, characters)) + "</pre>";
    std::string out;
    for (const report_element& element : read.elements) {
        // Stays null for an element outside the table, whose own name is then the heading.
        const char* heading = nullptr;
        for (const section& s : sections)
            if (s.element == element.name)
                heading = s.heading;
        out += "<h3>" + html_escape(heading ? std::string(heading) : element.name) + "</h3>";
        const std::string attributes = attributes_of(element, characters);
        if (!attributes.empty())
            out += "<p class=\"note\">" + attributes + "</p>";
        if (!element.text.empty())
            out += "<pre>" + html_escape(shortened(element.text, characters)) + "</pre>";
        out += table_of(element, characters);
    }
    return out.empty() ? "<p class=\"note\">The report holds no elements.</p>" : out;
}

} // namespace tarquel::site
