#pragma once
// The text operations of modMain under the standard procedure error trap: an overflow or a
// missing string-table entry shows the trap's message and raises error 65535.
#include <cstdint>
#include <string>
#include <vector>

namespace tarquel {

// Text of string-table entry `Id`.
std::wstring LS(std::int32_t Id);
std::wstring ParseForParameters(const std::wstring& Text, const std::vector<std::wstring>& Values);
void Split(const std::wstring& Text, const std::wstring& Delimiter,
           std::vector<std::wstring>& Pieces);
std::wstring Field(const std::wstring& Text, const std::wstring& Delimiter, std::int32_t Index);
std::wstring TagClass(const std::wstring& Text);
std::wstring TagField(const std::wstring& Text);

} // namespace tarquel
