#include "dialogs/create_error_dialog.h"

#include "diagnosis/unsent_reports.h"
#include "dialogs/frmError.h"
#include "winservices/runtime_error.h"

namespace tarquel {

namespace {

class main_error_dialog final : public error_dialog {
  public:
    explicit main_error_dialog(ErrorRecord& error) { form_.Error = &error; }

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

// An unattended error where no window can be made at all (no desktop): there is nothing to
// show, and the diagnosis, which needs no window, runs all the same.
class windowless_error_dialog final : public error_dialog {
  public:
    explicit windowless_error_dialog(ErrorRecord& error) : error_(error) {}

    void AlreadyReported(bool) override {}
    void Busy(bool) override {}
    void Initialize() override {}
    void Diagnose() override { diagnose_unattended(error_); }
    void show_modal() override {}
    void show_modeless() override {}
    void hide() override {}

  private:
    ErrorRecord& error_;
};

} // namespace

std::unique_ptr<error_dialog> create_error_dialog(ErrorRecord& error) {
    auto dialog = std::make_unique<main_error_dialog>(error);
    try {
        dialog->load();
    } catch (const runtime_error&) {
        // Unattended, the window would only show that the diagnosis is busy. One that could not
        // be made at all is no failure there; one that failed later on is.
        if (!error.Unattended || dialog->window_made())
            throw;
        return std::make_unique<windowless_error_dialog>(error);
    }
    return dialog;
}

} // namespace tarquel
