#pragma once
// What the error report contains: the error's signature and how the report is treated.
#include "winservices/form.h"

namespace tarquel {

// The main dialog fills the value labels before it shows the window.
class frmViewReport : public ui::form {
  public:
    frmViewReport();

    // The value labels, and the paragraphs (the first names the application as "%1").
    ui::control* lblName;
    ui::control* lblVersion;
    ui::control* lblNumber;
    ui::control* lblError;
    ui::control* lblModule;
    ui::control* lblProcedure;
    ui::control* lblLine;
    ui::control_array<3> lblDetails;

  private:
    void Form_Load() override;
    void Form_Activate() override;
    void cmdClose_Click();

    bool activated_ = false;
};

} // namespace tarquel
