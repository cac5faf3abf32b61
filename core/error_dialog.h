#pragma once
// What the error entry needs of the main error dialog. The dialog reads and changes the record
// of the error it shows; when it has closed, the record's Action holds the user's choice.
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

// Makes the main error dialog for `error`, which must outlive it. The windows live above the
// entry, so the caller of the entry hands it the factory. Unattended use needs no window: where
// none can be made, the factory hands back a dialog that shows nothing and still diagnoses.
using error_dialog_factory = std::unique_ptr<error_dialog> (*)(ErrorRecord& error);

} // namespace tarquel
