#pragma once
// The main error dialog, frmError, behind the entry's view of it.
#include "core/error_dialog.h"

namespace tarquel {

// A new, loaded frmError for `error` whose diagnosis posts `session`, both of which must outlive
// it; the factory the entry is handed. Unattended, where no window can be made at all, none.
// Other failures to make the window are raised.
std::unique_ptr<error_dialog>
create_error_dialog(ErrorRecord& error, const std::shared_ptr<diagnosis_session>& session);

} // namespace tarquel
