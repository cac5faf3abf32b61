#pragma once
// The library's start-up in a process, before its first object is made.

namespace tarquel {

// Installs the unhandled-exception filter (once). A failure goes to the standard procedure
// error trap (module "modStartup", procedure "Main").
void Main();

} // namespace tarquel
