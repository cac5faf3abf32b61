#pragma once
// The variable dump: named automation values written as indented XML-like elements, the text
// that callers pass as an error's Variables and that the library makes of its own objects.
#include <oaidl.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarquel {

// Nesting allowed from the outermost value: containers below it are written with a note
// instead of their elements, so that a collection holding itself still ends.
inline constexpr std::int32_t dump_depth = 99;
// A collection's items are listed at most this many levels further down.
inline constexpr std::int32_t collection_item_depth = 3;
// Characters of element content one formatting call writes before it stops listing elements,
// so that a huge array cannot swallow the report.
inline constexpr std::size_t dump_size_limit = 1u << 20;

// One element for `Value` under `VariableName` (a name, optionally a blank and attributes), its
// first line indented by `Indent` blanks. Never fails: a failure while formatting gives
// "{Error n formatting for output}" in place of the element.
std::wstring wdltFormatVariable(const std::wstring& VariableName, const VARIANT& Value,
                                std::int32_t MaxDepth, std::int32_t Indent);

// True exactly when the lower bound of dimension `Dimension` of the array `Value` cannot be read
// because there is no such dimension (a dynamic array never dimensioned has none). Never fails.
bool wdltIsDimensionMissing(const VARIANT& Value, std::int32_t Dimension);

// The dimensions of the array `Value` as far as 4 (4 stands for four or more); 0 for a value
// that is no array or has none. Never fails.
std::int32_t dimension_count(const VARIANT& Value);

// Collects the dump of one object's variables: each object lists its variables, in declaration
// order, through `list_variables(writer)`. Variables of the library's own class or enumeration
// types are written as the fixed "Cannot dump" element.
class variable_dump_writer {
  public:
    void operator()(const wchar_t* name, const std::wstring& value);
    void operator()(const wchar_t* name, std::int32_t value);
    void operator()(const wchar_t* name, bool value);
    void operator()(const wchar_t* name, const VARIANT& value);
    // A handle or pointer kept as a number.
    void handle(const wchar_t* name, INT_PTR value);
    void handle(const wchar_t* name, const void* value) {
        handle(name, reinterpret_cast<INT_PTR>(value));
    }
    void object(const wchar_t* name, IDispatch* value);
    // Text items kept in order, written as a collection's items are.
    void items(const wchar_t* name, const std::vector<std::wstring>& values);
    void bytes(const wchar_t* name, const std::vector<std::uint8_t>& values);
    void empty(const wchar_t* name);
    void external(const wchar_t* name);

    const std::wstring& text() const noexcept { return text_; }

  private:
    std::wstring text_;
};

// The dump of all of `object`'s variables, as `wdltDumpVariables` of that object.
template <typename Object> std::wstring wdltDumpVariables(const Object& object) {
    variable_dump_writer writer;
    object.list_variables(writer);
    return writer.text();
}

} // namespace tarquel
