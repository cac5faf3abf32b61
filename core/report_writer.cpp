/*
 * Appends one line per call to the record's ErrorText, indented by its iIndent. OpenElement
 * deepens the indentation by two and CloseElement takes it back, so callers must pair them, with
 * the same name and in nested order; the other two forms leave the depth alone.
 */
#include "core/report_writer.h"

namespace tarquel {

namespace {

void indent(ErrorRecord& record) {
    // A negative depth counts as zero, since its cast to size_t would ask for a huge run of
    // blanks.
    record.ErrorText.append(static_cast<std::size_t>(record.iIndent > 0 ? record.iIndent : 0),
                            L' ');
}

// A list of one entry holds no pair, so it writes nothing, as a trailing name does.
void append_attributes(std::wstring& text, const attribute_list& attributes) {
    if (attributes.size() < 2)
        return;
    // Stops before an unpaired last name: three entries write one attribute.
    for (std::size_t i = 0; i + 1 < attributes.size(); i += 2)
        text.append(L" ")
            .append(attributes[i])
            .append(L"=\"")
            .append(attributes[i + 1])
            .append(L"\"");
}

} // namespace

void OpenElement(ErrorRecord& record, std::wstring_view Name, const attribute_list& attributes) {
    indent(record);
    record.ErrorText.append(L"<").append(Name);
    append_attributes(record.ErrorText, attributes);
    record.ErrorText.append(L">\r\n");
    record.iIndent += 2;
}

void CloseElement(ErrorRecord& record, std::wstring_view Name) {
    // Lowered before indenting, so the closing tag lines up with its opening tag: opened at 2,
    // contents at 4, closed at 2.
    record.iIndent -= 2;
    indent(record);
    record.ErrorText.append(L"</").append(Name).append(L">\r\n");
}

void AddElement(ErrorRecord& record, std::wstring_view Name, std::wstring_view Value) {
    indent(record);
    record.ErrorText.append(L"<").append(Name).append(L">").append(Value);
    record.ErrorText.append(L"</").append(Name).append(L">\r\n");
}

void AddEmptyElement(ErrorRecord& record, std::wstring_view Name,
                     const attribute_list& attributes) {
    indent(record);
    record.ErrorText.append(L"<").append(Name);
    append_attributes(record.ErrorText, attributes);
    record.ErrorText.append(L"/>\r\n");
}

} // namespace tarquel
