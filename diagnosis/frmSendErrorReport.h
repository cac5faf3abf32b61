#pragma once
// Asks how the report is to be sent and keeps the user's contact details for later errors.
#include "winservices/form.h"

#include <cstdint>

namespace tarquel {

// The choices the window lays out: e-mail alone, the contact section out of sight; or, where the
// producer offers it, the online diagnosis first and selected, with the contact section in the
// window, which grows for it.
enum class send_choices { email_only, online_diagnosis };

class frmSendErrorReport : public ui::form {
  public:
    explicit frmSendErrorReport(send_choices choices = send_choices::email_only);

    // The chosen method once the window has been hidden: 1 online diagnosis, 2 e-mail, 0 none.
    std::int32_t Result = 0;

    // The form's variables for the variable dump.
    template <typename Writer> void list_variables(Writer& v) const { v(L"Result", Result); }

    // The methods offered (0 online diagnosis, 1 e-mail) and their explanations.
    ui::control_array<2> optHow;
    ui::control_array<2> lblHow;

  private:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(bool& cancel) override;

    void cmdSend_Click();
    void cmdCancel_Click();
    void cmdProxy_Click();
    void txtField_GotFocus(int Index);

    // The user's name, e-mail address and notes.
    ui::control_array<3> txtField;

    send_choices choices_;
    bool activated_ = false;
};

} // namespace tarquel
