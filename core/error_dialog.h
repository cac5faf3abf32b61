#pragma once
// What the error entry needs of the main error dialog. The dialog reads and changes the record
// of the error it shows; when it has closed, the record's Action holds the user's choice.
#include "core/diagnosis_request.h"
#include "core/error_record.h"

#include <memory>

namespace tarquel {

class error_dialog {
  public:
    virtual ~error_dialog() = default;

    virtual void AlreadyReported(bool value) = 0;
    virtual void Busy(bool value) = 0;
    virtual void Initialize() = 0;
    virtual void Diagnose() = 0;
    // Returns when the user has closed the dialog.
    virtual void show_modal() = 0;
    // Returns at once; the dialog stays until hidden.
    virtual void show_modeless() = 0;
    virtual void hide() = 0;
};

// Makes the main error dialog for `error`, whose diagnosis (Send, Refresh) posts `session` (none:
// no diagnosis site is configured); both must outlive it. The windows live above the entry, so
// the caller of the entry hands it the factory. Unattended, where no window can be made at all,
// it hands back none: nobody would see it. Other failures to make the window are raised.
using error_dialog_factory = std::unique_ptr<error_dialog> (*)(
    ErrorRecord& error, const std::shared_ptr<diagnosis_session>& session);

// The diagnosis of a call that nobody watches: one exchange of `session` with the site, without
// any window, so that it runs where no window can be made. The exchange lives above the entry,
// beside the dialogs, and is handed to the entry as the factory is. Failures go to the standard
// procedure error trap.
using unattended_diagnosis = void (*)(ErrorRecord& error, diagnosis_session& session);

} // namespace tarquel
