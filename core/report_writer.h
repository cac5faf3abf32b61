#pragma once
// The four line forms of the error report, written into the record's ErrorText at the record's
// indentation. Values and attribute values go in as they are: the report is text, not XML.
#include "core/error_record.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarquel {

// Attribute names and values in turn; a trailing name without a value is not written.
using attribute_list = std::vector<std::wstring>;

void OpenElement(ErrorRecord& record, std::wstring_view Name,
                 const attribute_list& attributes = {});
void CloseElement(ErrorRecord& record, std::wstring_view Name);
void AddElement(ErrorRecord& record, std::wstring_view Name, std::wstring_view Value);
void AddEmptyElement(ErrorRecord& record, std::wstring_view Name, const attribute_list& attributes);

} // namespace tarquel
