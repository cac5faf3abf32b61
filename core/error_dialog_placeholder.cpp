#include "core/error_dialog.h"

namespace tarquel {

namespace {

// Stands in for the main error dialog until it is built: shows nothing, decides nothing.
class silent_error_dialog final : public error_dialog {
  public:
    void AlreadyReported(bool) override {}
    void Busy(bool) override {}
    void Initialize() override {}
    void Diagnose() override {}
    void show_modal() override {}
    void show_modeless() override {}
    void hide() override {}
};

} // namespace

std::unique_ptr<error_dialog> create_error_dialog(ErrorRecord&) {
    return std::make_unique<silent_error_dialog>();
}

} // namespace tarquel
