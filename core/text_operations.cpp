/*
 * Runs the text helpers and the string-table lookup inside with_error_trap, handing it the module
 * and procedure name for each. A 32-bit number from the caller is narrowed to 16 bits as a step of
 * its own, so that the step number tells a value out of range from a failure in the operation
 * itself.
 */
#include "core/text_operations.h"

#include "winservices/error_trap.h"
#include "winservices/runtime_error.h"
#include "winservices/string_table.h"
#include "winservices/text_helpers.h"

namespace tarquel {

std::wstring LS(std::int32_t Id) {
    return with_error_trap(L"modMain", L"LS", [&](int& line) {
        line = 1;
        // The range is -32768 to 32767: an Id of 40000 fails here, at step 1, before the table is
        // asked.
        const std::int16_t id = to_int16(Id);
        line = 2;
        return load_string(id);
    });
}

std::wstring ParseForParameters(const std::wstring& Text, const std::vector<std::wstring>& Values) {
    return with_error_trap(L"modMain", L"ParseForParameters", [&](int& line) {
        line = 1;
        return text::parse_for_parameters(Text, Values);
    });
}

void Split(const std::wstring& Text, const std::wstring& Delimiter,
           std::vector<std::wstring>& Pieces) {
    with_error_trap(L"modMain", L"Split", [&](int& line) {
        line = 1;
        text::split(Text, Delimiter, Pieces);
    });
}

std::wstring Field(const std::wstring& Text, const std::wstring& Delimiter, std::int32_t Index) {
    return with_error_trap(L"modMain", L"Field", [&](int& line) {
        line = 1;
        // An index that does not fit 16 bits fails before the text is looked at.
        const std::int16_t index = to_int16(Index);
        line = 2;
        return text::field(Text, Delimiter, index);
    });
}

std::wstring TagClass(const std::wstring& Text) {
    return with_error_trap(L"modMain", L"TagClass", [&](int& line) {
        line = 1;
        return text::tag_class(Text);
    });
}

std::wstring TagField(const std::wstring& Text) {
    return with_error_trap(L"modMain", L"TagField", [&](int& line) {
        line = 1;
        return text::tag_field(Text);
    });
}

} // namespace tarquel
