#pragma once
// The variable dump that the calling application passed with the error, as plain text.
#include "winservices/form.h"

namespace tarquel {

class frmVariables : public ui::form {
  public:
    frmVariables();

    // The dump shown.
    ui::control* txtVariables;

  private:
    void Form_Load() override;
    void cmdClose_Click();
};

// The one instance of the dialog that the whole library shares; each use fills it again. Made
// on first use; raises out of memory when it cannot be made.
frmVariables& shared_frmVariables();

// Destroys the shared instance and its window; never from DllMain. The next use makes it afresh.
void release_shared_frmVariables() noexcept;

} // namespace tarquel
