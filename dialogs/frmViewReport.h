#pragma once
// What the error report contains: the error's signature and how the report is treated.
#include "winservices/form.h"

namespace tarquel {

// The main dialog fills the value labels before it shows the window.
class frmViewReport : public ui::form {
  public:
    frmViewReport();

  private:
    void Form_Load() override;
    void Form_Activate() override;
    void on_click(ui::control& source) override;
    void cmdClose_Click();

    bool activated_ = false;
};

} // namespace tarquel
