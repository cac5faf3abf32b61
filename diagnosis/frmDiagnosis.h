#pragma once
// The diagnosis window: where the diagnosis comes from, what is known about the error, and up to
// three actions the user can click (the article, the fix, a request for notification). Its
// Diagnose fills it from the producer's site or from the diagnosis stored for the error.
#include "core/error_record.h"
#include "core/modMain.h"
#include "winservices/form.h"

#include <optional>
#include <string>

namespace tarquel {

class frmDiagnosis : public ui::form {
  public:
    frmDiagnosis();

    // The value of the reply's last "action" line; empty when it had none.
    std::wstring Action;
    // The transfer's failure text after a failed fetch; empty otherwise.
    std::wstring LastError;
    // The request a fresh diagnosis posts (none: nothing is asked).
    posted_session Session;

    template <typename Writer> void list_variables(Writer& v) const {
        v(L"Action", Action);
        v(L"LastError", LastError);
    }

    // Runs the exchange (diagnosis_exchange.h) and fills the window with its outcome: asks the
    // site for a fresh diagnosis when `Filename` is empty, otherwise shows the stored diagnosis
    // in Error.Diagnosis with the date of `Filename`. True when a complete reply has been shown;
    // false after a failed fetch (LastError says why) or an incomplete reply, one beyond the size
    // limit included (no file is written then). What the site sent never raises; other failures
    // go to the standard procedure error trap.
    bool Diagnose(ErrorRecord& Error, const std::wstring& Filename = {});

    // The three action slots, filled from the top; each holds its target in its tag.
    ui::control_array<3> lblAction;

  private:
    void Form_Load() override;

    void cmdClose_Click();
    void lblAction_Click(int Index);

    // Opens `target`: the stored diagnosis of this error with the shell, the canonical form of an
    // http or https address with its scheme's registered program (never through the shell, which
    // would try it as a path first). Anything else is not opened (other schemes, local or network
    // paths, programs, addresses that could pass for a path or carry arguments).
    void open_target(const std::wstring& target) const;

    std::wstring stored_file_; // the stored diagnosis file of the error shown

    // The controls the window's code uses, made by the constructor.
    ui::control* lblHeader;
    ui::control* lblReportedBefore;
    ui::control* lblResolutionAvailable;
    ui::control* shpFixBullet;
    ui::control* lblFixAvailable;
    ui::control* lblActionHeader;
};

} // namespace tarquel
