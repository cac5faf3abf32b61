#pragma once
#include <string>

namespace tarquel {

// Starts `Program` with `Arguments` as its whole command line and does not wait for it. Every
// failure is silent.
void StartProgram(const std::wstring& Program, const std::wstring& Arguments) noexcept;

} // namespace tarquel
