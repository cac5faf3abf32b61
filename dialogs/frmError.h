#pragma once
// The main error dialog: tells the user that the application has met a problem, offers to send
// the report and to look at it, and leaves the user's choice in the error's Action.
#include "core/error_record.h"
#include "core/modMain.h"
#include "winservices/form.h"

#include <string>

namespace tarquel {

class frmError : public ui::form {
  public:
    frmError();

    // The error the dialog reports on; set before Initialize, must outlive the dialog.
    ErrorRecord* Error = nullptr;
    // What its diagnosis posts.
    posted_session Session;

    // Sends the report by e-mail: through a MAPI session, otherwise through a "mailto:" link.
    void SendEmail();
    void AlreadyReported(bool Reported);
    void Diagnose();
    void Initialize();
    void Busy(std::int32_t value);
    void zDiagnosisSent();

    // The state the variable dump lists, in its order.
    bool BeenHereBefore = false;
    bool pAlreadyReported = false;
    bool pDiagnosisSent = false;
    bool pSupportsRetry = false;
    std::wstring pSupportEmailAddress;

    // The variables above in their order, after the error the dialog shows.
    template <typename Writer> void list_variables(Writer& v) const {
        v.external(L"Error");
        v(L"BeenHereBefore", BeenHereBefore);
        v(L"pAlreadyReported", pAlreadyReported);
        v(L"pDiagnosisSent", pDiagnosisSent);
        v(L"pSupportsRetry", pSupportsRetry);
        v(L"pSupportEmailAddress", pSupportEmailAddress);
    }

  private:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_DpiChanged() override;

    void cmdDontSend_Click();
    void cmdRefresh_Click();
    void cmdSendReport_Click();
    void cmdVariableDump_Click();
    void cmdView_Click();
    void lblClickHere_Click();
    void tmrFlash_Timer();

    void show_program_icon();

    // The controls the dialog's code uses, made by the constructor.
    ui::control* lblHeader;
    ui::control* imgIcon;
    ui::control_array<3> fraView;
    ui::control* lblTell;
    ui::control* lblReport;
    ui::control* lblDetails;
    ui::control* lblClickHere;
    ui::control* lblToSee;
    ui::control* lblBusy;
    ui::control* lblThankYou;
    ui::control* cmdVariableDump;
    ui::control* cmdView;
    ui::control* cmdRefresh;
    ui::control* cmdSendReport;
    ui::control* cmdDontSend;
    ui::control* chkRestart;
    ui::control* tmrFlash;
    ui::control* picIcon;

    bool activated_ = false; // first-activation flag of Form_Activate
    bool flash_ = false;     // flash toggle of tmrFlash_Timer
};

} // namespace tarquel
