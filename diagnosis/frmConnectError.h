#pragma once
// Tells the user that the diagnosis could not be obtained and asks whether to try again, to
// change the proxy settings first, or to give up.
#include "winservices/form.h"

#include <string>

namespace tarquel {

class frmConnectError : public ui::form {
  public:
    frmConnectError();

    // True after Cancel; false after Retry and when the window was closed any other way.
    bool Cancelled = false;

    template <typename Writer> void list_variables(Writer& v) const { v(L"Cancelled", Cancelled); }

    // The message shown.
    void MessageText(const std::wstring& value);
    std::wstring MessageText();

  private:
    void Form_Load() override;

    void cmdRetry_Click();
    void cmdProxySettings_Click();
    void cmdCancel_Click();

    // The controls the window's code uses, made by the constructor.
    ui::control* lblCaption;
};

} // namespace tarquel
