#include "core/text_operations.h"

#include "winservices/error_trap.h"
#include "winservices/runtime_error.h"
#include "winservices/string_table.h"
#include "winservices/text_helpers.h"

namespace tarquel {

std::wstring LS(std::int32_t Id) {
    return with_error_trap(L"modMain", L"LS", [&](trap_line& line) {
        line.mark();
        const std::int16_t id = to_int16(Id);
        line.mark();
        return load_string(id);
    });
}

std::wstring ParseForParameters(const std::wstring& Text, const std::vector<std::wstring>& Values) {
    return with_error_trap(L"modMain", L"ParseForParameters", [&](trap_line& line) {
        line.mark();
        return text::parse_for_parameters(Text, Values);
    });
}

void Split(const std::wstring& Text, const std::wstring& Delimiter,
           std::vector<std::wstring>& Pieces) {
    with_error_trap(L"modMain", L"Split", [&](trap_line& line) {
        line.mark();
        text::split(Text, Delimiter, Pieces);
    });
}

std::wstring Field(const std::wstring& Text, const std::wstring& Delimiter, std::int32_t Index) {
    return with_error_trap(L"modMain", L"Field", [&](trap_line& line) {
        line.mark();
        const std::int16_t index = to_int16(Index);
        line.mark();
        return text::field(Text, Delimiter, index);
    });
}

std::wstring TagClass(const std::wstring& Text) {
    return with_error_trap(L"modMain", L"TagClass", [&](trap_line& line) {
        line.mark();
        return text::tag_class(Text);
    });
}

std::wstring TagField(const std::wstring& Text) {
    return with_error_trap(L"modMain", L"TagField", [&](trap_line& line) {
        line.mark();
        return text::tag_field(Text);
    });
}

} // namespace tarquel
