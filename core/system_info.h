#pragma once
// Facts about the host process and the machine, asked of the current platform. Each collector
// ignores its own failures and yields what it has (an empty text, 0, nothing); only
// GetWindowsUserName goes to the standard procedure error trap.
#include "core/report_document.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tarquel {

// Splits the command line of the current process into `Program` (without quotes) and
// `Arguments` (one leading blank when not empty) and returns the two joined.
std::wstring SplitCommandLine(std::wstring& Program, std::wstring& Arguments);

std::wstring GetWindowsUserName();
// Both end with "\".
std::wstring GetWindowsFolder();
std::wstring GetSystemFolder();
// One letter per logical drive, in the system's order.
std::wstring GetDriveLetters();
// Both 0 when the size cannot be read.
void GetDiskSpace(wchar_t Letter, std::uint64_t& Free, std::uint64_t& Total);
// 2 raised to the bits per pixel, times the colour planes; 0 without a desktop device context.
std::uint64_t GetColorDepth();
// The file of the module that `Handle` names; empty when it names none.
std::wstring GetModuleFilename(std::intptr_t Handle);

// The resources of the window system: GDI and USER objects in use on the NT family, the free
// percentages of RSRC32 on the Windows 95 family; nothing when the function is not available.
std::optional<attribute_list> collect_resources(bool nt_family);

// The running processes through PSAPI, else through the tool-help snapshot; nothing when the
// system offers neither.
std::optional<report_process_list> collect_processes();

} // namespace tarquel
