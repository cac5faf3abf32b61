#pragma once
// Which paths Windows opens as a device rather than as a file on a disk, read as the system's
// path rules read them. Pure text rules: they never fail and touch nothing.
#include <string_view>

namespace tarquel {

// Whether one part of a path (no separators) names a device: CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, COM0 to COM9 and LPT0 to LPT9 (also with a superscript 1, 2 or 3), in any case, with
// anything after a "." or ":" and blanks before it: "nul", "COM1.log", "lpt1 .txt", "CON:".
bool names_device(std::wstring_view part);

// Whether `path` leads to something other than a file on a disk: a path into the device
// namespace ("\\.\" in any form, and "\\?\" or "\??\" other than "\\?\C:\..." and
// "\\?\UNC\..."), or a path whose last part, once "." and ".." parts are resolved, names a device.
// Either slash separates; the path ends at its first NUL, as the system reads it.
bool is_device_path(std::wstring_view path);

} // namespace tarquel
