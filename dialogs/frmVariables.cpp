#include "dialogs/frmVariables.h"

#include "core/load_res_strings.h"
#include "resources/string_ids.h"
#include "winservices/error_trap.h"

namespace tarquel {

using namespace ui;

frmVariables::frmVariables()
    : form(L"Variables", 7680, 5400, std::to_wstring(IDS_VARIABLES_TITLE)) {
    design picture{kind::image, L"Image1", -1, 120, 120, 480, 480};
    picture.system_icon = IDI_INFORMATION;
    add(picture);
    add({kind::label, L"Label1", -1, 780, 150, 6780, 420,
         L"This dialog displays the contents of any local, module and global variables and "
         L"parameters at the point the run-time error occured.",
         word_wrap, std::to_wstring(IDS_VARIABLES_EXPLANATION)});
    txtVariables = &add({kind::text_box, L"txtVariables", -1, 120, 720, 7440, 4020, L"",
                         multi_line | both_scroll_bars | read_only | left_to_right});
    add({kind::button, L"cmdClose", -1, 6420, 4890, 1140, 375, L"Close",
         default_button | cancel_button, std::to_wstring(IDS_CLOSE)},
        {.click = [this] { cmdClose_Click(); }});
}

void frmVariables::Form_Load() {
    with_error_trap(L"frmVariables", L"Form_Load", [&](trap_line& line) {
        line.mark();
        set_icon_none();
        line.mark();
        LoadResStrings(*this);
    });
}

void frmVariables::cmdClose_Click() {
    with_error_trap(L"frmVariables", L"cmdClose_Click", [&](trap_line& line) {
        line.mark();
        unload();
    });
}

namespace {

// A plain pointer, not a static object, so that its window is never destroyed at process detach
// under the loader lock.
frmVariables* shared_instance = nullptr;

} // namespace

// The caller does not own the result and must not delete it.
frmVariables& shared_frmVariables() {
    if (!shared_instance)
        shared_instance = new frmVariables;
    return *shared_instance;
}

// References handed out earlier are invalid afterwards. Clearing the pointer lets the next request
// make a new object, and a call with none made does nothing.
void release_shared_frmVariables() noexcept {
    delete shared_instance;
    shared_instance = nullptr;
}

} // namespace tarquel
