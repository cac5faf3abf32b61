#include "dialogs/create_error_dialog.h"

#include "dialogs/frmError.h"
#include "winservices/runtime_error.h"

namespace tarquel {

namespace {

class main_error_dialog final : public error_dialog {
  public:
    main_error_dialog(ErrorRecord& error, const std::shared_ptr<diagnosis_session>& session) {
        form_.Error = &error;
        form_.Session.hand(session);
    }

    void load() { form_.load(); }
    bool window_made() const noexcept { return form_.loaded(); }

    void AlreadyReported(bool value) override { form_.AlreadyReported(value); }
    void Busy(bool value) override { form_.Busy(value ? -1 : 0); }
    void Initialize() override { form_.Initialize(); }
    void Diagnose() override { form_.Diagnose(); }
    void show_modal() override { form_.show_modal(); }
    void show_modeless() override { form_.show_modeless(); }
    void hide() override { form_.hide(); }

  private:
    frmError form_;
};

} // namespace

std::unique_ptr<error_dialog>
create_error_dialog(ErrorRecord& error, const std::shared_ptr<diagnosis_session>& session) {
    auto dialog = std::make_unique<main_error_dialog>(error, session);
    try {
        dialog->load();
    } catch (const runtime_error&) {
        // Unattended, the window would only show that the diagnosis is busy. One that could not
        // be made at all is no failure there; one that failed later on is.
        if (!error.Unattended || dialog->window_made())
            throw;
        return nullptr;
    }
    return dialog;
}

} // namespace tarquel
