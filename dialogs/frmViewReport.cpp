#include "dialogs/frmViewReport.h"

#include "core/text_operations.h"
#include "resources/string_ids.h"
#include "winservices/error_trap.h"
#include "winservices/screen.h"

namespace tarquel {

using namespace ui;

frmViewReport::frmViewReport() : form(LS(IDS_VIEW_REPORT_TITLE), 7695, 5925) {
    auto heading = [this](int index, int left, int top, const std::wstring& text) {
        add({kind::label, L"lblHdr", index, left, top, 1100, 195, text, bold | auto_size});
    };
    // The values are names and numbers of the program: left to right in any language.
    auto pair = [this](int index, const wchar_t* value, int top, const std::wstring& text,
                       unsigned options = auto_size | left_to_right) {
        add({kind::label, L"lblHdr", index, 405, top, 885, 195, text, auto_size});
        return &add({kind::label, value, -1, 1305, top, 6225, 195, L"Label2", options});
    };
    heading(0, 180, 180, LS(IDS_ERROR_SIGNATURE));
    add({kind::line, L"lneShadow", 0, 1305, 270, 6210, 15});
    add({kind::line, L"lneHighlight", 0, 1305, 285, 6210, 15, L"", highlight});
    lblName = pair(1, L"lblName", 450, LS(IDS_NAME_LABEL));
    lblVersion = pair(2, L"lblVersion", 675, LS(IDS_VERSION_LABEL));
    lblNumber = pair(8, L"lblNumber", 990, LS(IDS_NUMBER_LABEL));
    lblError = pair(7, L"lblError", 1215, LS(IDS_ERROR_LABEL), auto_size | word_wrap);
    lblModule = pair(3, L"lblModule", 1800, LS(IDS_MODULE_LABEL));
    lblProcedure = pair(4, L"lblProcedure", 2025, LS(IDS_PROCEDURE_LABEL));
    lblLine = pair(5, L"lblLine", 2250, LS(IDS_LINE_LABEL));
    heading(6, 225, 2655, LS(IDS_REPORTING_DETAILS));
    add({kind::line, L"lneShadow", 1, 1530, 2745, 5985, 15});
    add({kind::line, L"lneHighlight", 1, 1530, 2760, 5985, 15, L"", highlight});
    lblDetails.set(add(
        {kind::label, L"lblDetails", 0, 405, 2925, 7110, 705, LS(IDS_REPORT_INCLUDES), word_wrap}));
    lblDetails.set(add(
        {kind::label, L"lblDetails", 1, 405, 3645, 7110, 930, LS(IDS_NOT_COLLECTED), word_wrap}));
    lblDetails.set(
        add({kind::label, L"lblDetails", 2, 405, 4590, 7110, 795, LS(IDS_DATA_USE), word_wrap}));
    add({kind::button, L"cmdClose", -1, 6480, 5400, 1035, 375, LS(IDS_CLOSE_PLAIN),
         default_button | cancel_button},
        {.click = [this] { cmdClose_Click(); }});
}

void frmViewReport::Form_Load() {
    with_error_trap(L"frmViewReport", L"Form_Load", [&](trap_line& line) {
        line.mark();
        set_icon_none();
    });
}

void frmViewReport::Form_Activate() {
    with_error_trap(L"frmViewReport", L"Form_Activate", [&](trap_line& line) {
        line.mark();
        if (activated_)
            return;
        activated_ = true;
        line.mark();
        set_wait_cursor(false);
    });
}

void frmViewReport::cmdClose_Click() {
    with_error_trap(L"frmViewReport", L"cmdClose_Click", [&](trap_line& line) {
        line.mark();
        unload();
    });
}

} // namespace tarquel
