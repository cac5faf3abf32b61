#include "dialogs/frmError.h"

#include "core/application_settings.h"
#include "core/file_version.h"
#include "core/text_operations.h"
#include "diagnosis/diagnosis_exchange.h"
#include "diagnosis/frmConnectError.h"
#include "diagnosis/frmDiagnosis.h"
#include "diagnosis/frmSendErrorReport.h"
#include "diagnosis/unsent_reports.h"
#include "dialogs/frmVariables.h"
#include "dialogs/frmViewReport.h"
#include "core/load_res_strings.h"
#include "winservices/ansi.h"
#include "winservices/error_trap.h"
#include "winservices/library_info.h"
#include "winservices/message_box.h"
#include "winservices/screen.h"
#include "winservices/text_helpers.h"
#include "resources/string_ids.h"

#include <commctrl.h>
#include <commoncontrols.h>
#include <shellapi.h>

#include <optional>

namespace tarquel {

using namespace ui;

namespace {

// The shell's answer for a program file: the system image list, which lives as long as the
// process, and the icon's place in it. Asking the shell costs more than all else that fills the
// dialog, and a process meets the same program (its own) again and again.
struct program_icon {
    std::wstring program;
    HIMAGELIST list = nullptr;
    int index = 0;
};

// Remembers one program at a time: asking for another replaces the entry. The caller gets a copy,
// but the image list in it belongs to the system and must not be destroyed.
std::optional<program_icon> icon_of(const std::wstring& program) {
    static program_icon known;
    if (!known.list || known.program != program) {
        // SHGFI_EXETYPE is left out: combined with other flags the shell answers 0 instead of
        // the system image list.
        SHFILEINFOA info{};
        const auto list = reinterpret_cast<HIMAGELIST>(::SHGetFileInfoA(
            to_ansi(program).c_str(), 0, &info, sizeof info,
            SHGFI_SYSICONINDEX | SHGFI_TYPENAME | SHGFI_DISPLAYNAME | SHGFI_SHELLICONSIZE));
        if (!list)
            return std::nullopt;
        // Stored only after the shell has answered, so a failure leaves the earlier entry intact
        // and the next call for this program asks again.
        known = program_icon{program, list, info.iIcon};
    }
    return known;
}

// The shell's image list whose icons are the smallest at least `size` pixels wide: the large
// icons at 96 pixels per inch, the extra large or jumbo ones above. Null when the shell has none
// of them; the lists live as long as the process.
HIMAGELIST image_list_for(int size) {
    HIMAGELIST largest = nullptr;
    for (const int which : {SHIL_LARGE, SHIL_EXTRALARGE, SHIL_JUMBO}) {
        IImageList* list = nullptr;
        if (FAILED(
                ::SHGetImageList(which, __uuidof(IImageList), reinterpret_cast<void**>(&list))) ||
            !list)
            continue;
        const auto handle = reinterpret_cast<HIMAGELIST>(list);
        list->Release(); // the shell keeps the list for the process
        int width = 0, height = 0;
        if (!::ImageList_GetIconSize(handle, &width, &height))
            continue;
        largest = handle;
        if (width >= size)
            break;
    }
    return largest;
}

// Draws icon `index` of `list` to fill `size` pixels of `target`: as it is when the list's icons
// have that size, otherwise drawn at their own size on the window colour and scaled with the
// halftone filter, never stretched pixel by pixel.
bool draw_icon(HIMAGELIST list, int index, HDC target, int size) {
    int width = 0, height = 0;
    if (!::ImageList_GetIconSize(list, &width, &height))
        return false;
    if (width == size)
        return ::ImageList_Draw(list, index, target, 0, 0, ILD_TRANSPARENT);
    const unique_hdc screen(nullptr, ::GetDC(nullptr));
    const unique_mem_dc drawing(::CreateCompatibleDC(screen.get()));
    const unique_hbitmap picture(::CreateCompatibleBitmap(screen.get(), width, height));
    if (!drawing || !picture)
        return false;
    const HGDIOBJ previous = ::SelectObject(drawing.get(), picture.get());
    const RECT all{0, 0, width, height};
    ::FillRect(drawing.get(), &all, ::GetSysColorBrush(COLOR_WINDOW));
    bool drawn = ::ImageList_Draw(list, index, drawing.get(), 0, 0, ILD_TRANSPARENT);
    ::SetStretchBltMode(target, HALFTONE);
    ::SetBrushOrgEx(target, 0, 0, nullptr);
    drawn = drawn &&
            ::StretchBlt(target, 0, 0, size, size, drawing.get(), 0, 0, width, height, SRCCOPY);
    ::SelectObject(drawing.get(), previous);
    return drawn;
}

std::wstring replace_all(const std::wstring& text, const std::wstring& what,
                         const std::wstring& with) {
    // Written afresh rather than replaced in place, which would move the rest of the text at
    // every occurrence: a name made of "%2" a million times is replaced in one pass.
    std::wstring result;
    std::size_t from = 0;
    for (std::size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, from)) {
        result.append(text, from, at - from).append(with);
        from = at + what.size();
    }
    return result.append(text, from, std::wstring::npos);
}

} // namespace

frmError::frmError() : form(L"frmError", 6135, 5010, std::to_wstring(IDS_ERROR_TITLE)) {
    add({kind::shape, L"shpHeader", -1, 0, 0, 6135, 840, L"", window_colour});
    lblHeader = &add({kind::label, L"lblHeader", -1, 180, 165, 5100, 555, LS(IDS_ERROR_HEADER),
                      bold | word_wrap | window_colour});
    imgIcon = &add({kind::image, L"imgIcon", -1, 5475, 180, 480, 480, L"", window_colour});
    add({kind::line, L"lneShadow", 0, 0, 840, 6135, 15});
    add({kind::line, L"lneHighlight", 0, 0, 855, 6135, 15, L"", highlight});
    // Stacked as the views need them: the sent view on top, the busy view at the bottom.
    fraView.set(add({kind::frame, L"fraView", 2, 180, 1035, 5775, 2400, L"", hidden}));
    fraView.set(add({kind::frame, L"fraView", 0, 180, 1035, 5775, 2895}));
    fraView.set(add({kind::frame, L"fraView", 1, 180, 1035, 5775, 2400, L"", hidden}));
    auto in_view = [](int index, design item) {
        item.container = L"fraView";
        item.container_index = index;
        return item;
    };
    add(in_view(0, {kind::label, L"lblWorking", -1, 0, 0, 5775, 420, LS(IDS_WORK_MIGHT_BE_LOST),
                    word_wrap}));
    lblTell = &add(
        in_view(0, {kind::label, L"lblTell", -1, 0, 540, 5775, 240, LS(IDS_PLEASE_TELL), bold}));
    lblReport = &add(in_view(
        0, {kind::label, L"lblReport", -1, 0, 840, 5775, 420, LS(IDS_REPORT_CREATED), word_wrap}));
    add(in_view(0,
                {kind::label, L"lblTechnical", -1, 0, 1395, 5775, 210, LS(IDS_TECHNICAL_DETAILS)}));
    lblDetails = &add(in_view(
        0, {kind::label, L"lblDetails", -1, 225, 1635, 5550, 210, L"", word_wrap | auto_size}));
    // The link continues the text of the label after it, over that label: designed before it, it
    // shows above it.
    design click_here{kind::label,        L"lblClickHere", -1, 0, 2505, 660, 210,
                      LS(IDS_CLICK_HERE), link | auto_size};
    click_here.follows = L"lblToSee";
    lblClickHere =
        &add(in_view(0, std::move(click_here)), {.click = [this] { lblClickHere_Click(); }});
    lblToSee = &add(
        in_view(0, {kind::label, L"lblToSee", -1, 0, 2310, 5775, 420, LS(IDS_TO_SEE), word_wrap}));
    lblBusy = &add(in_view(1, {kind::label, L"lblBusy", -1, 0, 1050, 5775, 255,
                               LS(IDS_INITIALIZING), bold | centred}));
    lblThankYou = &add(in_view(2, {kind::label, L"lblThankYou", -1, 0, 600, 5775, 1200,
                                   LS(IDS_THANK_YOU), bold | centred | word_wrap}));
    add({kind::line, L"lneShadow", 1, 0, 4005, 6135, 15});
    add({kind::line, L"lneHighlight", 1, 0, 4020, 6135, 15, L"", highlight});
    cmdVariableDump = &add({kind::button, L"cmdVariableDump", -1, 180, 4155, 1215, 375,
                            LS(IDS_VARIABLES_BUTTON), hidden},
                           {.click = [this] { cmdVariableDump_Click(); }});
    cmdView =
        &add({kind::button, L"cmdView", -1, 2700, 4155, 915, 375, LS(IDS_VIEW_BUTTON), hidden},
             {.click = [this] { cmdView_Click(); }});
    cmdRefresh =
        &add({kind::button, L"cmdRefresh", -1, 3705, 4155, 915, 375, LS(IDS_REFRESH), hidden},
             {.click = [this] { cmdRefresh_Click(); }});
    cmdSendReport = &add({kind::button, L"cmdSendReport", -1, 2700, 4155, 1920, 375,
                          LS(IDS_SEND_REPORT_BUTTON), default_button},
                         {.click = [this] { cmdSendReport_Click(); }});
    cmdDontSend = &add(
        {kind::button, L"cmdDontSend", -1, 4740, 4155, 1215, 375, LS(IDS_DONT_SEND), cancel_button},
        {.click = [this] { cmdDontSend_Click(); }});
    chkRestart =
        &add({kind::check_box, L"chkRestart", -1, 180, 4650, 5775, 255, LS(IDS_RESTART), disabled});
    tmrFlash = &add({kind::timer, L"tmrFlash"}, {.tick = [this] { tmrFlash_Timer(); }});
    picIcon = &add({kind::picture, L"picIcon", -1, 0, 0, 480, 480, L"", hidden | window_colour});
}

// Settings are looked up under the root key that the error brings along, so each application has
// its own.
static std::wstring setting_of(const ErrorRecord& error, const wchar_t* name) {
    return application_setting_text(error.RootKey, name);
}

static bool switch_of(const ErrorRecord& error, const wchar_t* name) {
    return application_switch(error.RootKey, name);
}

void frmError::Form_Load() {
    with_error_trap(L"frmError", L"Form_Load", [&](trap_line& line) {
        line.mark();
        LoadResStrings(*this);
        line.mark();
        // Its own task-bar button, although the window belongs to another application.
        const LONG style = ::GetWindowLongA(hwnd(), GWL_EXSTYLE);
        ::SetWindowLongA(hwnd(), GWL_EXSTYLE, style | WS_EX_APPWINDOW);
        line.mark();
        set_icon_none();
        line.mark();
        control& flash = *tmrFlash;
        flash.set_interval(150);
        flash.set_timer_running(true);
    });
}

void frmError::Initialize() {
    with_error_trap(L"frmError", L"Initialize", [&](trap_line& line) {
        line.mark();
        cmdVariableDump->set_visible(switch_of(*Error, L"ShowVariableDumpButton"));
        line.mark();
        std::wstring suffix;
        if (switch_of(*Error, L"OfferRetry"))
            pSupportsRetry = true;
        else
            suffix = LS(IDS_NEEDS_TO_CLOSE);
        line.mark();
        pSupportEmailAddress = setting_of(*Error, L"DefaultSupportAddress");
        line.mark();
        control& header = *lblHeader;
        header.set_caption(
            replace_all(replace_all(header.caption(), L"%1", Error->pDisplayName), L"%2", suffix));
        line.mark();
        for (const auto& [item, value] : {std::pair{lblTell, &Error->ManufacturerName},
                                          std::pair{lblReport, &Error->ProjectName},
                                          std::pair{lblThankYou, &Error->ManufacturerName}})
            item->set_caption(replace_all(item->caption(), L"%1", *value));
        line.mark();
        const std::wstring line_part =
            Error->LineNumber != 0
                ? replace_all(LS(IDS_DETAILS_LINE), L"%1", std::to_wstring(Error->LineNumber))
                : L"";
        lblDetails->set_caption(Error->ProjectName + L"." + Error->Module + L"." + Error->Routine +
                                line_part + L"\r" + std::to_wstring(Error->ErrorNumber) + L": " +
                                Error->Description);
        line.mark();
        if (Error->AllowRestart) {
            control& restart = *chkRestart;
            const bool offered = Error->Action != L"Retry";
            restart.set_enabled(offered);
            restart.set_caption(
                replace_all(LS(IDS_RESTART_PROGRAM), L"%1",
                            GetVersionString(Error->pModuleFilename, L"ProductName")));
            restart.set_checked(offered);
        }
        line.mark();
        if (!Error->mProgram.empty())
            show_program_icon();
    });
}

void frmError::Form_DpiChanged() {
    // The program's icon is drawn again at the size of the new DPI.
    if (Error && !Error->mProgram.empty())
        show_program_icon();
}

void frmError::show_program_icon() {
    // The icon only decorates the header: whatever fails here leaves it empty, without a message.
    try {
        const std::optional<program_icon> icon = icon_of(Error->mProgram);
        if (!icon)
            return;
        // At the window's DPI the picture is larger than the shell's large icons: the icon comes
        // from the shell's list of that size, the index being the same in all of them.
        const int size = pixels(480);
        int width = 0, height = 0;
        const HIMAGELIST list =
            ::ImageList_GetIconSize(icon->list, &width, &height) && width == size
                ? icon->list
                : image_list_for(size);
        if (!list || !draw_icon(list, icon->index, picIcon->surface(), size))
            return;
        imgIcon->set_picture_from(*picIcon);
    } catch (...) {
    }
}

void frmError::AlreadyReported(bool Reported) {
    with_error_trap(L"frmError", L"AlreadyReported", [&](trap_line& line) {
        line.mark();
        pAlreadyReported = Reported;
        line.mark();
        cmdRefresh->set_visible(Reported);
        cmdView->set_visible(Reported);
        cmdSendReport->set_visible(!Reported);
        cmdDontSend->set_caption(LS(Reported ? IDS_CLOSE_PLAIN : IDS_DONT_SEND));
        lblTell->set_caption(
            Reported ? LS(IDS_REPORTED_PREVIOUSLY)
                     : replace_all(LS(IDS_PLEASE_TELL), L"%1", Error->ManufacturerName));
    });
}

void frmError::Busy(std::int32_t value) {
    with_error_trap(L"frmError", L"Busy", [&](trap_line& line) {
        line.mark();
        for (int index = 0; index <= 1; ++index)
            fraView(index).set_visible(index == (value < 0 ? -value : value));
        line.mark();
        for (const auto& item : controls())
            if (item->type() == kind::button)
                item->set_enabled(~value != 0);
        line.mark();
        process_pending_messages();
    });
}

void frmError::zDiagnosisSent() {
    with_error_trap(L"frmError", L"zDiagnosisSent", [&](trap_line& line) {
        line.mark();
        pDiagnosisSent = true;
        line.mark();
        cmdDontSend->set_caption(LS(IDS_CLOSE_PLAIN));
        cmdSendReport->set_visible(false);
        line.mark();
        for (int index = 0; index <= 2; ++index)
            fraView(index).set_visible(index == 2);
    });
}

void frmError::Diagnose() {
    with_error_trap(L"frmError", L"Diagnose", [&](trap_line& line) {
        line.mark();
        if (Error->Unattended) {
            control& restart = *chkRestart;
            restart.set_enabled(false);
            restart.set_checked(false);
            for (control* button :
                 {cmdDontSend, cmdRefresh, cmdSendReport, cmdVariableDump, cmdView})
                button->set_enabled(false);
            process_pending_messages();
            line.mark();
            lblBusy->set_caption(LS(IDS_RETRIEVING_DIAGNOSIS));
            Busy(-1);
            // Nobody sees the diagnosis: the exchange runs without its window, once.
            if (const std::shared_ptr<diagnosis_session> session = Session.get())
                diagnose_unattended(*Error, *session);
            pDiagnosisSent = true;
        } else {
            line.mark();
            for (;;) {
                frmDiagnosis diagnosis;
                diagnosis.Session.hand(Session.get());
                diagnosis.load();
                lblBusy->set_caption(LS(IDS_RETRIEVING_DIAGNOSIS));
                Busy(-1);
                const std::wstring filename = diagnosis_filename(*Error);
                const bool diagnosed = diagnosis.Diagnose(*Error, filename);
                Busy(0);
                if (!diagnosed) {
                    frmConnectError connect;
                    connect.load();
                    connect.MessageText(diagnosis.LastError.empty()
                                            ? LS(IDS_DIAGNOSIS_CONNECT_FAILED)
                                            : diagnosis.LastError);
                    connect.show_modal(hwnd());
                    if (!connect.Cancelled)
                        continue;
                    // The user gives up on this request: it is kept for a later exchange.
                    keep_unsent_report(*Error, filename, Session.get().get());
                    if (message_box(replace_all(LS(IDS_DIAGNOSIS_FAILED_MAIL), L"%1",
                                                Error->ManufacturerName),
                                    MB_YESNO | MB_ICONQUESTION, LS(IDS_SEND_MAIL_TITLE)) == IDYES)
                        SendEmail();
                    break;
                }
                zDiagnosisSent();
                diagnosis.show_modal(hwnd());
                if (!diagnosis.Action.empty())
                    Error->Action = diagnosis.Action;
                if (Error->NewDiagnosis)
                    cmdDontSend_Click();
                break;
            }
        }
        line.mark();
        Busy(0);
    });
}

void frmError::Form_Activate() {
    with_error_trap(L"frmError", L"Form_Activate", [&](trap_line& line) {
        line.mark();
        if (activated_)
            return;
        activated_ = true;
        line.mark();
        set_wait_cursor(false);
        ::MessageBeep(MB_ICONHAND);
        line.mark();
        tmrFlash->set_timer_running(false);
        ::FlashWindow(hwnd(), FALSE);
    });
}

void frmError::tmrFlash_Timer() {
    with_error_trap(L"frmError", L"tmrFlash_Timer", [&](trap_line& line) {
        line.mark();
        flash_ = !flash_;
        ::FlashWindow(hwnd(), flash_ ? TRUE : FALSE);
    });
}

void frmError::cmdDontSend_Click() {
    with_error_trap(L"frmError", L"cmdDontSend_Click", [&](trap_line& line) {
        line.mark();
        const bool nothing_to_report = pSupportEmailAddress.empty() && Error->WebHelpURL.empty();
        if (!nothing_to_report && !pDiagnosisSent) {
            line.mark();
            const std::wstring question = replace_all(LS(IDS_NOT_LOGGED), L"%1", modCompanyName);
            if (message_box(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, LS(IDS_CANCEL)) !=
                IDYES)
                return;
        }
        line.mark();
        int answer = IDNO;
        if (Error->Action == L"Retry" && pSupportsRetry && !BeenHereBefore && !Error->Unattended)
            answer = message_box(LS(IDS_RETRY_QUESTION), MB_YESNOCANCEL | MB_ICONQUESTION,
                                 LS(IDS_RETRY_QUESTION_TITLE));
        line.mark();
        if (answer == IDCANCEL)
            return;
        if (answer == IDYES)
            BeenHereBefore = true;
        else
            Error->Action = chkRestart->checked() ? L"Restart" : L"";
        line.mark();
        unload();
    });
}

void frmError::cmdSendReport_Click() {
    with_error_trap(L"frmError", L"cmdSendReport_Click", [&](trap_line& line) {
        line.mark();
        // The producer chooses whether the online diagnosis is offered; without a site there is
        // nothing to offer.
        const bool online =
            !Error->WebHelpURL.empty() &&
            text::lower_case(setting_of(*Error, L"OfferOnlineDiagnosis")) == L"true";
        frmSendErrorReport send(online ? send_choices::online_diagnosis : send_choices::email_only);
        send.load();
        line.mark();
        // With the online diagnosis offered, it stays the selected choice.
        if (!pSupportEmailAddress.empty()) {
            send.optHow(1).set_enabled(true);
            send.lblHow(1).set_enabled(true);
            if (!online)
                send.optHow(1).set_checked(true);
        }
        line.mark();
        send.show_modal(hwnd());
        const std::int32_t method = send.Result;
        send.unload();
        line.mark();
        if (method == 1) {
            Error->IsRefresh = pAlreadyReported;
            Error->NewDiagnosis = true;
            Diagnose();
        } else if (method == 2) {
            SendEmail();
        }
    });
}

void frmError::cmdRefresh_Click() {
    with_error_trap(L"frmError", L"cmdRefresh_Click", [&](trap_line& line) {
        line.mark();
        Error->IsRefresh = true;
        Error->NewDiagnosis = true;
        line.mark();
        Diagnose();
    });
}

void frmError::cmdView_Click() {
    with_error_trap(L"frmError", L"cmdView_Click", [&](trap_line& line) {
        line.mark();
        Error->NewDiagnosis = false;
        Error->IsRefresh = false;
        line.mark();
        Diagnose();
    });
}

void frmError::cmdVariableDump_Click() {
    with_error_trap(L"frmError", L"cmdVariableDump_Click", [&](trap_line& line) {
        line.mark();
        frmVariables& variables = shared_frmVariables();
        variables.load();
        line.mark();
        variables.txtVariables->set_caption(Error->Context);
        line.mark();
        variables.show_modal(hwnd());
    });
}

void frmError::lblClickHere_Click() {
    with_error_trap(L"frmError", L"lblClickHere_Click", [&](trap_line& line) {
        line.mark();
        frmViewReport report;
        report.load();
        line.mark();
        report.lblName->set_caption(Error->ProjectName);
        report.lblVersion->set_caption(Error->Version);
        report.lblModule->set_caption(Error->Module);
        report.lblProcedure->set_caption(Error->Routine);
        report.lblLine->set_caption(std::to_wstring(Error->LineNumber));
        control& details = report.lblDetails(0);
        details.set_caption(replace_all(details.caption(), L"%1", Error->ProjectName));
        report.lblError->set_caption(Error->Description);
        report.lblNumber->set_caption(std::to_wstring(Error->ErrorNumber));
        line.mark();
        report.show_modal();
    });
}

} // namespace tarquel
