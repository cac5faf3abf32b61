#pragma once
// The user's choice of how the library reaches the producer's site: the system's internet
// settings, or its own, directly or through a named proxy server.
#include "winservices/form.h"

namespace tarquel {

class frmProxySettings : public ui::form {
  public:
    frmProxySettings();

    // True when the user left with Cancel or the close box, false after OK.
    bool Cancelled = false;

    template <typename Writer> void list_variables(Writer& v) const { v(L"Cancelled", Cancelled); }

    // Selects option `Index` or sets the check box, and runs its click handler as a click would.
    void select_settings_type(int Index);
    void set_use_proxy(bool checked);

  private:
    void Form_Load() override;
    void Form_QueryUnload(bool& cancel) override;

    void optSettingsType_Click(int Index);
    void chkUseProxy_Click();
    void txtPort_KeyPress(int& KeyAscii);
    void cmdOK_Click();
    void cmdCancel_Click();

    // The controls the window's code uses, made by the constructor.
    ui::control_array<2> optSettingsType;
    ui::control* chkUseProxy;
    ui::control* Label1;
    ui::control* txtServer;
    ui::control* Label2;
    ui::control* txtPort;
};

} // namespace tarquel
