/*
 * Lays out the diagnosis window, fills it from an exchange and opens what the user clicks. The
 * constructor gives the status lines their texts for an error about which nothing is known;
 * Diagnose then overwrites those the reply speaks of. It also puts the targets into the tags of
 * the action labels and remembers the stored file, and a later click compares the two to choose
 * between the shell and a scheme handler. Session has to be set before a fresh diagnosis is asked
 * for.
 */
#include "diagnosis/frmDiagnosis.h"

#include "core/load_res_strings.h"
#include "core/text_operations.h"
#include "diagnosis/diagnosis_exchange.h"
#include "resources/string_ids.h"
#include "transport/web_address.h"
#include "winservices/ansi.h"
#include "winservices/error_trap.h"
#include "winservices/scheme_handler.h"
#include "winservices/screen.h"

#include <shellapi.h>

namespace tarquel {

using namespace ui;

frmDiagnosis::frmDiagnosis() : form(L"title", 5955, 5325, std::to_wstring(IDS_DIAGNOSIS_TITLE)) {
    use_window_colour();
    design picture{kind::image, L"Image1", -1, 225, 225, 480, 480, L"", window_colour};
    picture.system_icon = IDI_INFORMATION;
    add(picture);
    // A little taller than designed, so that a header with the retry recommendation fits.
    lblHeader = &add({kind::label, L"lblHeader", -1, 900, 225, 4710, 1275, L"Header Message",
                      word_wrap | window_colour});
    add({kind::label, L"Label1", -1, 885, 1515, 2970, 240, L"what is known", bold | window_colour,
         std::to_wstring(IDS_WHAT_IS_KNOWN)});
    add({kind::shape, L"shpHistoryBullet", -1, 1200, 1905, 120, 75, L"", dark});
    lblReportedBefore = &add({kind::label, L"lblReportedBefore", -1, 1380, 1830, 4125, 390,
                              LS(IDS_NO_OTHER_REPORTS), word_wrap | window_colour});
    add({kind::shape, L"shpResolutionBullet", -1, 1200, 2325, 120, 75, L"", dark});
    lblResolutionAvailable = &add({kind::label, L"lblResolutionAvailable", -1, 1380, 2250, 4125,
                                   390, LS(IDS_NO_RESOLUTION), word_wrap | window_colour});
    shpFixBullet = &add({kind::shape, L"shpFixBullet", -1, 1200, 2730, 120, 75, L"", dark});
    lblFixAvailable = &add({kind::label, L"lblFixAvailable", -1, 1380, 2655, 4125, 390,
                            LS(IDS_NO_FIX), word_wrap | window_colour});
    lblActionHeader = &add({kind::label, L"lblActionHeader", -1, 885, 3135, 4845, 270, L"actions",
                            bold | window_colour, std::to_wstring(IDS_RECOMMENDED_ACTIONS)});
    // The rows are 270 apart: 3450, 3720 and 3990. The count has to agree with
    // diagnosis_action_slots and the size of the control_array. The handler captures index by
    // value, since the loop variable is gone by the time of a click.
    for (int index = 0; index < 3; ++index)
        lblAction.set(add({kind::label, L"lblAction", index, 1230, 3450 + 270 * index, 4500, 210,
                           L"Action", hidden | link | auto_size | window_colour},
                          {.click = [this, index] { lblAction_Click(index); }}));
    add({kind::button, L"cmdClose", -1, 4635, 4815, 1140, 330, L"close",
         default_button | cancel_button, std::to_wstring(IDS_CLOSE)},
        {.click = [this] { cmdClose_Click(); }});
}

void frmDiagnosis::Form_Load() {
    with_error_trap(L"frmDiagnosis", L"Form_Load", [&](trap_line& line) {
        line.mark();
        set_icon_none();
        line.mark();
        LoadResStrings(*this);
    });
}

bool frmDiagnosis::Diagnose(ErrorRecord& Error, const std::wstring& Filename) {
    return with_error_trap(L"frmDiagnosis", L"Diagnose", [&](trap_line& line) {
        line.mark();
        // Cleared first, so that the text of an earlier failure does not remain if the exchange
        // raises.
        LastError.clear();
        // This copy of the shared pointer keeps the session alive while the exchange works with
        // the bare one.
        const std::shared_ptr<diagnosis_session> session = Session.get();
        const diagnosis_outcome outcome = exchange_diagnosis(Error, Filename, session.get());
        LastError = outcome.LastError;
        // Without a reply to read the window is left as it was.
        if (!outcome.reply)
            return false;
        line.mark();
        const diagnosis_reply& reply = *outcome.reply;
        stored_file_ = outcome.article_file;
        lblHeader->set_caption(outcome.header);
        for (const auto& [item, id] :
             {std::pair{lblReportedBefore, reply.reported_before},
              std::pair{lblResolutionAvailable, reply.resolution_available},
              std::pair{lblFixAvailable, reply.fix_available}})
            if (id != 0)
                item->set_caption(LS(id));
        // Set when a fix or a resolution is reported; the resolution line above then carries the
        // news.
        if (reply.fix_line_hidden) {
            shpFixBullet->set_visible(false);
            lblFixAvailable->set_visible(false);
        }
        for (std::size_t slot = 0; slot < reply.actions.size(); ++slot) {
            control& action = lblAction(static_cast<int>(slot));
            action.set_caption(LS(reply.actions[slot].caption));
            action.set_tag(reply.actions[slot].target);
            action.set_visible(true);
        }
        Action = reply.Action;
        line.mark();
        // An incomplete reply has already filled the status lines and Action by now; the false
        // tells the caller that the end marker was not among the lines read.
        if (!reply.complete)
            return false;
        // Slots fill from the top, so a hidden first slot means that there are no actions to head.
        lblActionHeader->set_visible(lblAction(0).visible());
        return true;
    });
}

void frmDiagnosis::open_target(const std::wstring& target) const {
    // Without the test for empty, an empty tag would equal an unset stored_file_ and reach the
    // shell. The comparison is of exact text, which holds for the article because its action and
    // stored_file_ both come from the same article_file.
    if (!stored_file_.empty() && target == stored_file_) {
        ::ShellExecuteA(hwnd(), "Open", to_ansi(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    } else if (const std::optional<std::wstring> address = canonical_web_address(target)) {
        // The canonical form begins with its scheme in lower case: "http:" or "https:".
        open_with_scheme_handler(address->substr(0, address->find(L':')), *address);
    }
}

void frmDiagnosis::lblAction_Click(int Index) {
    with_error_trap(L"frmDiagnosis", L"lblAction_Click", [&](trap_line& line) {
        line.mark();
        set_wait_cursor(true);
        // The destructor puts the cursor back also when open_target raises, before the exception
        // reaches the trap.
        struct restore_cursor {
            ~restore_cursor() { set_wait_cursor(false); }
        } restore;
        line.mark();
        // The result is not looked at: a target that is not opened shows no message.
        open_target(lblAction(Index).tag());
    });
}

void frmDiagnosis::cmdClose_Click() {
    with_error_trap(L"frmDiagnosis", L"cmdClose_Click", [&](trap_line& line) {
        line.mark();
        hide();
    });
}

} // namespace tarquel
