#pragma once
// What happens when an `Error` object is created and when its last reference goes.
#include "core/error_record.h"

namespace tarquel {

// Makes sure the per-user settings key exists and loads the user's stored name and e-mail
// address into modMain. Registry failures are silent; anything else goes to the error trap.
void initialize_error();

// Restarts the program when the caller's decision was "Restart". Ignores every failure.
void terminate_error(const ErrorRecord& record) noexcept;

// The error signature under the standard procedure error trap.
std::wstring error_id(const ErrorRecord& record);

} // namespace tarquel
