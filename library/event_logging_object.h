#pragma once
#include <windows.h>

namespace tarquel {

// Creates an `EventLogging` object and returns interface `iid` of it.
HRESULT create_event_logging_object(REFIID iid, void** object) noexcept;

} // namespace tarquel
