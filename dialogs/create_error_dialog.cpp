#include "dialogs/create_error_dialog.h"

#include "dialogs/frmError.h"

namespace tarquel {

namespace {

class main_error_dialog final : public error_dialog {
  public:
    explicit main_error_dialog(ErrorRecord& error) {
        form_.Error = &error;
        form_.load();
    }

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

std::unique_ptr<error_dialog> create_error_dialog(ErrorRecord& error) {
    return std::make_unique<main_error_dialog>(error);
}

} // namespace tarquel
