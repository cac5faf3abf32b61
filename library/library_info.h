#pragma once
// Identity of the library: the title is the source of the errors it raises and, with the version,
// its HTTP user agent; the company name forms the registry keys and the report folder.

namespace tarquel {

inline constexpr wchar_t library_title[] = L"Tarquel Error Handling Objects";
inline constexpr wchar_t modCompanyName[] = L"Tarquel";
inline constexpr int version_major = 3;
inline constexpr int version_minor = 1;
inline constexpr int version_revision = 2;

} // namespace tarquel
