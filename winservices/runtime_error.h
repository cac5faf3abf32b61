#pragma once
// Run-time errors as the library raises them: a number, a source and a description. Inside the
// library they travel as C++ exceptions; winservices/error_translation.h turns them into HRESULTs
// and back, and tells which run-time error the exception being handled stands for.
#include <cstdint>
#include <exception>
#include <string>

namespace tarquel {

namespace error_number {
inline constexpr std::int32_t invalid_argument = 5;
inline constexpr std::int32_t overflow = 6;
inline constexpr std::int32_t out_of_memory = 7;
inline constexpr std::int32_t subscript_out_of_range = 9;
// "This array is fixed or temporarily locked".
inline constexpr std::int32_t array_locked = 10;
inline constexpr std::int32_t type_mismatch = 13;
inline constexpr std::int32_t bad_file_name = 52;
inline constexpr std::int32_t file_not_found = 53;
inline constexpr std::int32_t disk_full = 61;
inline constexpr std::int32_t file_access = 75;
inline constexpr std::int32_t path_not_found = 76;
inline constexpr std::int32_t object_not_set = 91;
inline constexpr std::int32_t resource_not_found = 326;
inline constexpr std::int32_t no_control_array_element = 340;
inline constexpr std::int32_t object_required = 424;
inline constexpr std::int32_t cannot_create_object = 429;
// "Class doesn't support Automation", an object without the interface asked for.
inline constexpr std::int32_t no_automation = 430;
inline constexpr std::int32_t no_such_member = 438;
inline constexpr std::int32_t no_such_named_argument = 448;
// "Wrong number of arguments or invalid property assignment".
inline constexpr std::int32_t wrong_argument_count = 450;
// What the standard procedure error trap raises after it has shown its message.
inline constexpr std::int32_t trapped = 65535;
} // namespace error_number

class runtime_error : public std::exception {
  public:
    runtime_error(std::int32_t number, std::wstring source, std::wstring description)
        : number_(number), source_(std::move(source)), description_(std::move(description)) {}

    std::int32_t number() const noexcept { return number_; }
    const std::wstring& source() const noexcept { return source_; }
    const std::wstring& description() const noexcept { return description_; }
    const char* what() const noexcept override { return "run-time error"; }

  private:
    std::int32_t number_;
    std::wstring source_;
    std::wstring description_;
};

// Raises a run-time error with the library's title as its source.
[[noreturn]] void raise(std::int32_t number, std::wstring description);

// The error a 16-bit or 32-bit conversion raises when the value does not fit.
[[noreturn]] void raise_overflow();

// A 32-bit value as the 16-bit integer it must fit; raises overflow otherwise.
std::int16_t to_int16(std::int32_t value);

} // namespace tarquel
