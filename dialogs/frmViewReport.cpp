/*
 * Shows what an error report contains: the error's signature as rows of names and values, and
 * below it three paragraphs on the data collected. The constructor lays out everything with
 * placeholder texts, and the code that opens the window must fill the value labels after loading
 * it and before showing it.
 */
#include "dialogs/frmViewReport.h"

#include "winservices/error_trap.h"
#include "winservices/screen.h"

namespace tarquel {

using namespace ui;

frmViewReport::frmViewReport() : form(L"View Report", 7695, 5925) {
    // Section titles and row names share the control name lblHdr, so each call needs an index of
    // its own, from 0 to 8. The indexes do not follow the order on the screen.
    auto heading = [this](int index, int left, int top, const wchar_t* text) {
        add({kind::label, L"lblHdr", index, left, top, 1100, 195, text, bold | auto_size});
    };
    // Adds one row and returns only its value label, since the name beside it never changes.
    // "Label2" is a placeholder that the opener overwrites.
    auto pair = [this](int index, const wchar_t* value, int top, const wchar_t* text,
                       unsigned options = auto_size) {
        add({kind::label, L"lblHdr", index, 405, top, 885, 195, text, auto_size});
        return &add({kind::label, value, -1, 1305, top, 6225, 195, L"Label2", options});
    };
    heading(0, 180, 180, L"Error signature");
    add({kind::line, L"lneShadow", 0, 1305, 270, 6210, 15});
    add({kind::line, L"lneHighlight", 0, 1305, 285, 6210, 15, L"", highlight});
    lblName = pair(1, L"lblName", 450, L"Name:");
    lblVersion = pair(2, L"lblVersion", 675, L"Version:");
    lblNumber = pair(8, L"lblNumber", 990, L"Number:");
    // The description may wrap, so the next row starts 585 lower instead of the usual 225, which
    // leaves room for three lines of 195.
    lblError = pair(7, L"lblError", 1215, L"Error:", auto_size | word_wrap);
    lblModule = pair(3, L"lblModule", 1800, L"Module:");
    lblProcedure = pair(4, L"lblProcedure", 2025, L"Procedure:");
    lblLine = pair(5, L"lblLine", 2250, L"Line:");
    heading(6, 225, 2655, L"Reporting details");
    add({kind::line, L"lneShadow", 1, 1530, 2745, 5985, 15});
    add({kind::line, L"lneHighlight", 1, 1530, 2760, 5985, 15, L"", highlight});
    // The "%1" in this first paragraph is replaced with the project name by the opener, which
    // finds the label by its index 0.
    lblDetails.set(add(
        {kind::label, L"lblDetails", 0, 405, 2925, 7110, 705,
         L"This error report includes: information regarding the condition of %1 when the problem "
         L"occured; the operating system version; details of running processes; free disk space; "
         L"and the network name of your computer.",
         word_wrap}));
    lblDetails.set(add(
        {kind::label, L"lblDetails", 1, 405, 3645, 7110, 930,
         L"We do not intentionally collect your files, name, address, email address (unless you "
         L"specify it) or any other form of personally indentifiable information. However, the "
         L"error report could contain customer-specific information such as data from open "
         L"files. While this information could potentially be used to determine your identity, "
         L"if present, it will not be used.",
         word_wrap}));
    lblDetails.set(add(
        {kind::label, L"lblDetails", 2, 405, 4590, 7110, 795,
         L"The data we collect will only be used to fix the problem. If more information is "
         L"available, we will tell you when you report your problem. This error report will be "
         L"sent to a database with limited and secure access and will not be used for marketing "
         L"purposes.",
         word_wrap}));
    add({kind::button, L"cmdClose", -1, 6480, 5400, 1035, 375, L"Close",
         default_button | cancel_button},
        {.click = [this] { cmdClose_Click(); }});
}

void frmViewReport::Form_Load() {
    with_error_trap(L"frmViewReport", L"Form_Load", [&](int& line) {
        line = 1;
        set_icon_none();
    });
}

// Only the first activation ends the wait cursor; the flag keeps later ones from touching a cursor
// that other code may have set since.
void frmViewReport::Form_Activate() {
    with_error_trap(L"frmViewReport", L"Form_Activate", [&](int& line) {
        line = 1;
        if (activated_)
            return;
        activated_ = true;
        line = 2;
        set_wait_cursor(false);
    });
}

void frmViewReport::cmdClose_Click() {
    with_error_trap(L"frmViewReport", L"cmdClose_Click", [&](int& line) {
        line = 1;
        unload();
    });
}

} // namespace tarquel
