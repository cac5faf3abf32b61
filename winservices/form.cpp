#include "winservices/form.h"

#include "winservices/dpi_awareness.h"
#include "winservices/string_table.h"
#include "winservices/error_trap.h"
#include "winservices/exclusive_lock.h"
#include "winservices/form_layout.h"
#include "winservices/module_function.h"
#include "winservices/runtime_error.h"
#include "winservices/screen.h"
#include "winservices/this_module.h"

#include <commctrl.h>

#include <algorithm>
#include <deque>

namespace tarquel::ui {

namespace {

constexpr wchar_t form_class[] = L"TarquelForm";
constexpr wchar_t frame_class[] = L"TarquelFrame";
// The one window property that leads from a form's window to its form object.
constexpr wchar_t form_slot[] = L"TarquelFormObject";
constexpr int first_control_id = 100;
// Sent by a frame to its form after erasing its background: wparam the device context, lparam the
// frame's window. The form draws the lines and shapes the frame holds.
constexpr UINT draw_decorations_message = WM_APP + 0x5401;

// Without a screen device context the answer is 96, the usual resolution, so that the conversions
// still give sensible sizes.
int read_pixels_per_inch(int index) noexcept {
    const unique_hdc screen(nullptr, ::GetDC(nullptr));
    return screen ? ::GetDeviceCaps(screen.get(), index) : 96;
}

// The screen's resolution is fixed for the session; every twips conversion of a dialog's load
// needs it, and asking the screen each time costs a device context.
int screen_pixels_per_inch(int index) noexcept {
    // Both values are read on the first call, whichever is asked for. An index other than
    // LOGPIXELSX is answered with the vertical one.
    static const int horizontal = read_pixels_per_inch(LOGPIXELSX);
    static const int vertical = read_pixels_per_inch(LOGPIXELSY);
    return index == LOGPIXELSX ? horizontal : vertical;
}

// Frames hold controls of their own; what those controls report belongs to the form.
LRESULT CALLBACK frame_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    switch (message) {
    case WM_COMMAND:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
        return ::SendMessageW(::GetParent(window), message, wparam, lparam);
    case WM_PAINT:
        if (::GetWindowLongPtrW(window, GWLP_USERDATA) & etched) {
            PAINTSTRUCT paint;
            if (const HDC dc = ::BeginPaint(window, &paint)) {
                RECT edge{};
                ::GetClientRect(window, &edge);
                ::DrawEdge(dc, &edge, EDGE_ETCHED, BF_RECT);
                ::EndPaint(window, &paint);
            }
            return 0;
        }
        return ::DefWindowProcW(window, message, wparam, lparam);
    case WM_ERASEBKGND: {
        const LRESULT erased = ::DefWindowProcW(window, message, wparam, lparam);
        ::SendMessageW(::GetAncestor(window, GA_ROOT), draw_decorations_message, wparam,
                       reinterpret_cast<LPARAM>(window));
        return erased;
    }
    default:
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
}

// A label shows at most this many characters, then an ellipsis. The platform lays a word-wrapped
// text out line by line, measuring all that is left each time, so an unbroken text of a million
// characters takes seconds; no window is tall enough to show so much, and the whole text stays
// where it came from (a label's caption comes from the error, whose report keeps it all).
constexpr std::size_t longest_label_text = 4096;

std::wstring shown_text(kind type, const std::wstring& text) {
    if (type != kind::label || text.size() <= longest_label_text)
        return text;
    return text.substr(0, longest_label_text) + L"\x2026";
}

// Registered by the first load in the module, unregistered when the library is released. Forms of
// several apartments may load at once: the classes and the fonts are made under this lock.
SRWLOCK shared_lock = SRWLOCK_INIT;
// Registered by the first load in the module, unregistered when the library is released.
bool classes_registered = false;

void register_classes(WNDPROC form_procedure) {
    const exclusive_lock held(shared_lock);
    if (classes_registered)
        return;
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.lpfnWndProc = form_procedure;
    form.hInstance = this_module();
    form.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form.lpszClassName = form_class;
    if (!::RegisterClassExW(&form) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        raise(error_number::out_of_memory, L"Out of memory");
    WNDCLASSEXW frame = form;
    frame.lpfnWndProc = frame_procedure;
    frame.lpszClassName = frame_class;
    if (!::RegisterClassExW(&frame) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        raise(error_number::out_of_memory, L"Out of memory");
    classes_registered = true;
}

unique_hfont make_font(int dpi, const ui_language& language, bool bold, bool underline) {
    LOGFONTW font{};
    font.lfHeight = -::MulDiv(8, dpi, 72);
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    font.lfUnderline = underline;
    font.lfCharSet = language.charset;
    language.face.copy(font.lfFaceName, LF_FACESIZE - 1);
    return unique_hfont(::CreateFontIndirectW(&font));
}

// The three faces every form of one language uses at one DPI, made once for all forms of the
// process.
struct form_fonts {
    int dpi;
    const ui_language* language;
    unique_hfont normal, bold, underline;
};
// A plain pointer: never destroyed under the loader lock. A process meets few DPIs: the screen's,
// and those of the monitors a window is moved to. A deque: the faces forms hold stay where they
// are when another DPI's are added.
std::deque<form_fonts>* shared_fonts = nullptr;

const form_fonts& fonts(int dpi, const ui_language& language) {
    const exclusive_lock held(shared_lock);
    if (!shared_fonts)
        shared_fonts = new std::deque<form_fonts>;
    for (const form_fonts& faces : *shared_fonts)
        if (faces.dpi == dpi && faces.language == &language)
            return faces;
    shared_fonts->push_back(form_fonts{dpi, &language, make_font(dpi, language, false, false),
                                       make_font(dpi, language, true, false),
                                       make_font(dpi, language, false, true)});
    return shared_fonts->back();
}

// The announced length may exceed the real one, and the buffer holds the terminator as well. The
// string is therefore cut to the count GetWindowTextW reports as copied, which leaves the
// terminator out.
std::wstring text_of(HWND window) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// A window of `width` by `height` pixels centred on `monitor`, as a dialog is.
RECT centred_on(HMONITOR monitor, int width, int height) noexcept {
    MONITORINFO info{sizeof info, {}, {}, 0};
    ::GetMonitorInfoW(monitor, &info);
    const RECT& area = info.rcMonitor;
    const int left = area.left + (area.right - area.left - width) / 2;
    const int top = area.top + (area.bottom - area.top - height) / 2;
    return RECT{left, top, left + width, top + height};
}

// These kinds are made from the BUTTON class and report a click as BN_CLICKED.
bool is_button_kind(kind type) noexcept {
    return type == kind::button || type == kind::check_box || type == kind::option_button;
}

} // namespace

// A twip is 1/1440 inch, so at 96 pixels per inch 15 twips make one pixel. MulDiv rounds to the
// nearest: 100 twips are 6.67 pixels and give 7.
int twips_x(int twips) noexcept {
    return ::MulDiv(twips, screen_pixels_per_inch(LOGPIXELSX), 1440);
}
int twips_y(int twips) noexcept {
    return ::MulDiv(twips, screen_pixels_per_inch(LOGPIXELSY), 1440);
}

void release_form_resources() noexcept {
    const exclusive_lock held(shared_lock);
    delete shared_fonts;
    shared_fonts = nullptr;
    if (classes_registered) {
        ::UnregisterClassW(frame_class, this_module());
        ::UnregisterClassW(form_class, this_module());
        classes_registered = false;
    }
}

// Index 2 of Label1 is worded 'Label1(2)'; a negative index leaves the parentheses out.
void raise_no_control_array_element(const std::wstring& name, int index) {
    raise(error_number::no_control_array_element,
          L"Control array element '" + name +
              (index >= 0 ? L"(" + std::to_wstring(index) + L")" : std::wstring()) +
              L"' doesn't exist");
}

// ---- control -------------------------------------------------------------------------------

control::control(form& owner, design layout, int id, control_events events)
    : owner_(owner), layout_(std::move(layout)), id_(id), events_(std::move(events)),
      visible_((layout_.options & hidden) == 0) {}

// Asks the whole chain of containers, so a visible control inside a hidden frame does not count as
// shown. visible() gives the control's own flag alone.
bool control::shown() const noexcept { return visible_ && (!container_ || container_->shown()); }

bool control::made_with_form() const noexcept { return layout_.type == kind::option_button; }

bool control::has_window() const noexcept {
    return !is_decoration() && layout_.type != kind::picture && layout_.type != kind::timer;
}

bool control::is_decoration() const noexcept {
    return layout_.type == kind::line || layout_.type == kind::shape;
}

void control::redraw_place() const {
    const HWND parent = container_ ? container_->handle() : owner_.hwnd();
    if (parent && laid_out_)
        ::InvalidateRect(parent, &placed_, TRUE);
}

void control::create(HWND parent, HFONT font) {
    const unsigned options = layout_.options;
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
    DWORD extended = 0;
    // Every control but the second and later options of an array starts a group of its own, so
    // that an option array is exactly one group, whatever lies beside it in the stacking.
    bool starts_group = true;
    const wchar_t* window_class = L"STATIC";
    switch (layout_.type) {
    case kind::label:
        style |= SS_NOTIFY | ((options & centred) ? SS_CENTER : SS_LEFT);
        if (!(options & word_wrap) && !(options & centred))
            style |= SS_LEFTNOWORDWRAP;
        break;
    case kind::button:
        window_class = L"BUTTON";
        style |= WS_TABSTOP | ((options & default_button) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        break;
    case kind::check_box:
        window_class = L"BUTTON";
        style |= WS_TABSTOP | BS_AUTOCHECKBOX;
        break;
    case kind::option_button: {
        window_class = L"BUTTON";
        style |= WS_TABSTOP | BS_AUTORADIOBUTTON;
        const auto& all = owner_.controls();
        starts_group = std::none_of(all.begin(), all.end(), [this](const auto& other) {
            return other.get() != this && other->name() == name() && other->handle();
        });
        break;
    }
    case kind::text_box:
        window_class = L"EDIT";
        extended = WS_EX_CLIENTEDGE;
        style |= WS_TABSTOP | ES_AUTOHSCROLL;
        if (options & multi_line)
            style |= ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL;
        if (options & both_scroll_bars)
            style |= WS_HSCROLL | WS_VSCROLL;
        if (options & vertical_scroll_bar)
            style = (style & ~static_cast<DWORD>(ES_AUTOHSCROLL)) | WS_VSCROLL;
        if (options & read_only)
            style |= ES_READONLY;
        break;
    case kind::frame:
        window_class = frame_class;
        extended = WS_EX_CONTROLPARENT;
        break;
    case kind::image:
        // A bitmap static without a picture paints black: it becomes one with its picture.
        style |= SS_NOTIFY | (layout_.system_icon ? SS_ICON : SS_LEFT);
        break;
    case kind::line: // drawn by its parent
    case kind::shape:
    case kind::picture: // a surface without a window
    case kind::timer:
        return;
    }
    if (starts_group)
        style |= WS_GROUP;
    if (visible_)
        style |= WS_VISIBLE;
    if (options & disabled)
        style |= WS_DISABLED;
    RECT place{owner_.pixels(layout_.left), owner_.pixels(layout_.top),
               owner_.pixels(layout_.left + layout_.width),
               owner_.pixels(layout_.top + layout_.height)};
    if (laid_out_)
        place = placed_;
    placed_ = place;
    window_.reset(::CreateWindowExW(
        extended, window_class, shown_text(layout_.type, layout_.caption).c_str(), style,
        place.left, place.top, place.right - place.left, place.bottom - place.top, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_)), this_module(), nullptr));
    if (!window_)
        raise(error_number::out_of_memory, L"Out of memory");
    if (owner_.language_.right_to_left) {
        // Mirrored with the window, its text read right to left; numbers, paths and addresses
        // keep their own direction, in a control that is not mirrored.
        const LONG_PTR own = ::GetWindowLongPtrW(window_.get(), GWL_EXSTYLE);
        ::SetWindowLongPtrW(window_.get(), GWL_EXSTYLE,
                            (options & left_to_right)
                                ? own & ~static_cast<LONG_PTR>(WS_EX_LAYOUTRTL | WS_EX_RTLREADING)
                                : own | WS_EX_RTLREADING);
    }
    selected_ = false;
    if (layout_.type == kind::frame)
        ::SetWindowLongPtrW(window_.get(), GWLP_USERDATA, options & etched);
    if (layout_.type == kind::text_box)
        ::SetWindowSubclass(window_.get(), &form::text_box_procedure, 0,
                            reinterpret_cast<DWORD_PTR>(&owner_));
    ::SendMessageW(window_.get(), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (layout_.type == kind::text_box) // beyond the default 32 KB: dumps run to megabytes
        ::SendMessageW(window_.get(), EM_SETLIMITTEXT, 0, 0);
    if (layout_.type == kind::image && layout_.system_icon)
        load_system_icon();
    if (checked_)
        ::SendMessageW(window_.get(), BM_SETCHECK, BST_CHECKED, 0);
    checked_ = false;
}

void control::make_surface() {
    const int width = owner_.pixels(layout_.width), height = owner_.pixels(layout_.height);
    const unique_hdc screen(nullptr, ::GetDC(nullptr));
    surface_.reset(::CreateCompatibleDC(screen.get()));
    drawing_.reset(::CreateCompatibleBitmap(screen.get(), width, height));
    if (!surface_ || !drawing_)
        raise(error_number::out_of_memory, L"Out of memory");
    ::SelectObject(surface_.get(), drawing_.get());
    const RECT all{0, 0, width, height};
    ::FillRect(
        surface_.get(), &all,
        ::GetSysColorBrush((layout_.options & window_colour) ? COLOR_WINDOW : COLOR_BTNFACE));
}

void control::load_system_icon() {
    const int width = owner_.pixels(layout_.width), height = owner_.pixels(layout_.height);
    // Drawn at the size of the window's DPI from the system's images of the icon, scaled down
    // from a larger one where none has that size, never stretched up from the small one. The
    // common controls of version 6 do that; without them the system's shared icon of that size
    // stands in (shared icons are not destroyed, so it is not kept as owned).
    using scale_down = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);
    HICON owned = nullptr;
    if (const auto load =
            find_function<scale_down>(::GetModuleHandleW(L"comctl32.dll"), "LoadIconWithScaleDown");
        load && FAILED(load(nullptr, layout_.system_icon, width, height, &owned)))
        owned = nullptr;
    const HANDLE shown =
        owned ? owned
              : ::LoadImageW(nullptr, layout_.system_icon, IMAGE_ICON, width, height, LR_SHARED);
    ::SendMessageW(window_.get(), STM_SETICON, reinterpret_cast<WPARAM>(shown), 0);
    icon_.reset(owned); // after the control has let go of the one it showed before
}

// With a window this is the live text, including what the user has typed; without one it is the
// last text set by program.
std::wstring control::caption() const { return window_ ? text_of(window_.get()) : layout_.caption; }

void control::set_caption(const std::wstring& text) {
    layout_.caption = text;
    owner_.lay_out_when_shown();
    if (!window_)
        return;
    ::SetWindowTextW(window_.get(), shown_text(layout_.type, text).c_str());
    // A label's background is painted by its parent's brush; a new, shorter text must not leave
    // the old one behind.
    ::InvalidateRect(window_.get(), nullptr, TRUE);
}

bool control::visible() const { return visible_; }

void control::set_visible(bool value) {
    if (is_decoration() && visible_ != value)
        redraw_place();
    visible_ = value;
    if (window_)
        ::ShowWindow(window_.get(), value ? SW_SHOWNA : SW_HIDE);
    else if (value)
        owner_.make_shown(*this);
}

// Gives the control's own state; a disabled form or frame around it does not change the answer.
bool control::enabled() const {
    if (window_)
        return ::IsWindowEnabled(window_.get()) != FALSE;
    return (layout_.options & disabled) == 0;
}

void control::set_enabled(bool value) {
    // The flag is kept in the design too, so that create() gives a later window the same state.
    layout_.options = value ? (layout_.options & ~disabled) : (layout_.options | disabled);
    if (window_)
        ::EnableWindow(window_.get(), value);
}

// The text of a text box counts as its caption.
bool control::has_caption() const noexcept {
    switch (layout_.type) {
    case kind::label:
    case kind::button:
    case kind::check_box:
    case kind::option_button:
    case kind::text_box:
    case kind::frame:
        return true;
    default:
        return false;
    }
}

// The kinds refused here are drawn decoration or have no window the mouse could rest on.
bool control::has_tool_tip() const noexcept {
    switch (layout_.type) {
    case kind::line:
    case kind::shape:
    case kind::timer:
    case kind::picture:
        return false;
    default:
        return true;
    }
}

void control::set_tool_tip(const std::wstring& text) {
    if (!has_tool_tip())
        return;
    // Stored before the window is asked for, so that form::make can register the text once the
    // window exists.
    tool_tip_ = text;
    if (window_)
        owner_.ensure_tool_tips();
    if (!owner_.tool_tips_ || !window_)
        return;
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // The id is the control's window handle, and the tip window subclasses that window to see the
    // mouse itself, so the form need not relay mouse messages.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = owner_.hwnd();
    tool.uId = reinterpret_cast<UINT_PTR>(window_.get());
    tool.lpszText = const_cast<wchar_t*>(tool_tip_.c_str());
    ::SendMessageW(owner_.tool_tips_.get(), TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    // The form's window and the control's handle identify the tool, so the old entry was removed
    // first. An empty text ends here and leaves the control without a tip.
    if (!tool_tip_.empty())
        ::SendMessageW(owner_.tool_tips_.get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

bool control::checked() const {
    if (!window_)
        return checked_;
    return ::SendMessageW(window_.get(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Sets the mark by program and runs no click handler. For an option it also updates selected_, the
// record that option_clicked later compares with what the buttons show.
void control::set_checked(bool value) {
    if (!window_) {
        // Kept for when it is made; options are made with the form, so none is unmade here.
        if (owner_.loaded())
            checked_ = value;
        return;
    }
    if (layout_.type == kind::option_button) {
        selected_ = value;
        // Selecting one option of an array clears the others, by program as by a click.
        if (value)
            for (const auto& other : owner_.controls())
                if (other.get() != this && other->type() == kind::option_button &&
                    other->name() == name() && other->handle()) {
                    // Only options of the same name are cleared, even if another array shares
                    // their parent.
                    other->selected_ = false;
                    ::SendMessageW(other->handle(), BM_SETCHECK, BST_UNCHECKED, 0);
                }
    }
    ::SendMessageW(window_.get(), BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0);
}

// EM_SETSEL takes an end position, not a length: start 5 and length 3 select from 5 to 8. Start 0
// with length -1 gives the end -1, which selects the whole text.
void control::select(int start, int length) {
    if (window_)
        ::SendMessageW(window_.get(), EM_SETSEL, static_cast<WPARAM>(start),
                       static_cast<LPARAM>(start + length));
}

void control::set_interval(UINT milliseconds) {
    interval_ = milliseconds;
    // Goes through the start again, so a running timer takes the new interval at once and begins a
    // full period.
    set_timer_running(timer_running_);
}

// The timer belongs to the form's window under the control's id, by which WM_TIMER finds it again.
// Before the form has a window only the wish is noted, and form::load acts on it.
void control::set_timer_running(bool running) {
    timer_running_ = running;
    if (!owner_.hwnd())
        return;
    // An interval of 0 means stopped, even when running is wanted. Setting a timer that exists
    // replaces it, so no second one arises.
    if (running && interval_ > 0)
        ::SetTimer(owner_.hwnd(), static_cast<UINT_PTR>(id_), interval_, nullptr);
    else
        ::KillTimer(owner_.hwnd(), static_cast<UINT_PTR>(id_));
}

void control::set_picture_from(const control& source) {
    if (!window_ || !source.surface())
        return;
    const int width = owner_.pixels(source.layout_.width);
    const int height = owner_.pixels(source.layout_.height);
    const unique_hdc screen(nullptr, ::GetDC(nullptr));
    unique_hbitmap copy(::CreateCompatibleBitmap(screen.get(), width, height));
    const unique_mem_dc target(::CreateCompatibleDC(screen.get()));
    if (!copy || !target)
        return;
    const HGDIOBJ previous = ::SelectObject(target.get(), copy.get());
    ::BitBlt(target.get(), 0, 0, width, height, source.surface(), 0, 0, SRCCOPY);
    ::SelectObject(target.get(), previous);
    const LONG_PTR style = ::GetWindowLongPtrW(window_.get(), GWL_STYLE);
    ::SetWindowLongPtrW(window_.get(), GWL_STYLE,
                        (style & ~static_cast<LONG_PTR>(SS_TYPEMASK)) | SS_BITMAP);
    ::SendMessageW(window_.get(), STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(copy.get()));
    drawing_ = std::move(copy);
}

void control::move_to_pixels(int left, int top) {
    // The new place becomes the design's, which the form's layout starts from at any DPI.
    layout_.left = ::MulDiv(left, 1440, owner_.dpi());
    layout_.top = ::MulDiv(top, 1440, owner_.dpi());
    const per_monitor_dpi_scope aware;
    // The stacking is the tab and group order too: a move must leave it alone.
    if (window_)
        ::SetWindowPos(window_.get(), nullptr, left, top, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    owner_.lay_out_when_shown();
}

// ---- form ----------------------------------------------------------------------------------

form::form(std::wstring title, int width, int height, std::wstring tag)
    : title_(std::move(title)), width_(width), height_(height), tag_(std::move(tag)),
      dpi_(screen_pixels_per_inch(LOGPIXELSY)), language_(dialog_language()) {}

int form::pixels(int twips) const noexcept { return ::MulDiv(twips, dpi_, 1440); }

// Destroys the window while controls_ still exists, because the WM_NCDESTROY handling walks
// through it. Left to the members' own destruction, the order would depend on their declaration.
form::~form() { window_.reset(); }

// A container must have been added before what it holds, as an unknown name raises here. Ids
// follow the order of adding: the first control gets 100, the fourth 103. The reference returned
// stays valid as the list grows, because the list holds pointers.
control& form::add(design layout, control_events events) {
    control* frame = nullptr;
    // The container is looked up before the layout is moved away below.
    if (!layout.container.empty())
        frame = &(*this)(layout.container, layout.container_index);
    const int id = first_control_id + static_cast<int>(controls_.size());
    controls_.push_back(std::make_unique<control>(*this, std::move(layout), id, std::move(events)));
    controls_.back()->container_ = frame;
    return *controls_.back();
}

// Both name and index must match.
control& form::operator()(const std::wstring& name, int index) {
    for (const auto& item : controls_)
        if (item->name() == name && item->index() == index)
            return *item;
    raise_no_control_array_element(name, -1);
}

control* form::find(HWND window) const noexcept {
    // Controls without a window have a null handle, so a null window must match none of them.
    for (const auto& item : controls_)
        if (window && item->handle() == window)
            return item.get();
    return nullptr;
}

control* form::find(int id) const noexcept {
    for (const auto& item : controls_)
        if (item->id() == id)
            return item.get();
    return nullptr;
}

int form::colour_of(const control& item) const noexcept {
    const unsigned options = item.layout().options;
    if (item.type() == kind::shape && (options & dark))
        return COLOR_WINDOWTEXT;
    if (item.type() == kind::line)
        return (options & highlight) ? COLOR_BTNHIGHLIGHT : COLOR_BTNSHADOW;
    if (options & window_colour)
        return COLOR_WINDOW;
    return window_colour_ ? COLOR_WINDOW : COLOR_BTNFACE;
}

void form::draw_decorations(HDC dc, const control* container) const {
    // As they would stack as windows: shapes beneath everything, the lines above them, and of
    // each the one designed first on top. The windows of the other controls lie above them all.
    for (const kind layer : {kind::shape, kind::line})
        for (auto item = controls_.rbegin(); item != controls_.rend(); ++item)
            if ((*item)->type() == layer && (*item)->container_ == container && (*item)->visible_ &&
                (*item)->laid_out_)
                ::FillRect(dc, &(*item)->placed_, ::GetSysColorBrush(colour_of(**item)));
}

HFONT form::font_for(const control& item) const {
    const form_fonts& faces = fonts(dpi_, language_);
    if (item.layout().options & link)
        return faces.underline.get();
    return (item.layout().options & bold) ? faces.bold.get() : faces.normal.get();
}

void form::make(control& item) {
    const HWND parent = item.container_ ? item.container_->handle() : hwnd();
    item.create(parent, font_for(item));
    if (!item.handle())
        return; // a timer, picture box, line or shape
    // Made with the form, the windows stack in the order they are made (each new one goes to the
    // bottom). Made later, a window takes the place of its design: below the sibling designed
    // before it.
    if (loaded_controls_) {
        HWND above = HWND_TOP;
        for (const auto& other : controls_) {
            if (other.get() == &item)
                break;
            if (other->handle() && other->container_ == item.container_)
                above = other->handle();
        }
        ::SetWindowPos(item.handle(), above, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    if (!item.tool_tip().empty())
        item.set_tool_tip(item.tool_tip());
}

void form::make_shown(control& item) {
    if (!loaded_controls_ || item.handle() || !item.shown() || !item.has_window())
        return;
    const per_monitor_dpi_scope aware;
    make(item);
    if (item.type() == kind::frame)
        for (const auto& inner : controls_)
            if (inner->container_ == &item)
                make_shown(*inner);
}

void form::load() {
    if (window_)
        return;
    register_classes(&form::window_procedure);
    // Made per-monitor aware, the window and its controls are laid out at the DPI of their
    // monitor and told when it changes, whatever the host declares.
    const per_monitor_dpi_scope aware;
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    // Mirrored for a language written right to left: its controls inherit the mirroring.
    const DWORD extended = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT |
                           (language_.right_to_left ? WS_EX_LAYOUTRTL | WS_EX_RTLREADING : 0);
    // The window procedure takes the handle into window_ when the window is being created; the
    // layout gives it its size and place once its DPI is known. Made at the design's size and
    // place, where a layout that fits leaves it, the window is not moved once more.
    RECT outer{0, 0, pixels(width_), pixels(height_)};
    ::AdjustWindowRectEx(&outer, style, FALSE, extended);
    const RECT place = centred_on(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY),
                                  outer.right - outer.left, outer.bottom - outer.top);
    if (!::CreateWindowExW(extended, form_class, title_.c_str(), style, place.left, place.top,
                           place.right - place.left, place.bottom - place.top, nullptr, nullptr,
                           this_module(), this))
        raise(error_number::out_of_memory, L"Out of memory");
    dpi_ = dpi_of(hwnd());
    // Children stack in the order of the design, the first on top, and that order is also their
    // tab order and the order of their option groups. A frame comes before what it holds. What
    // the form does not show yet is made when it is first shown.
    for (const auto& item : controls_) {
        if (item->type() == kind::picture)
            item->make_surface();
        else if (item->made_with_form() || item->shown())
            make(*item);
        if (item->type() == kind::timer)
            item->set_timer_running(item->timer_running_);
    }
    loaded_controls_ = true;
    // Access keys are underlined as the user's settings and last input say, as in the system's
    // own dialogs: hidden until the keyboard is used, where that is the setting.
    ::SendMessageW(hwnd(), WM_CHANGEUISTATE, MAKEWPARAM(UIS_INITIALIZE, 0), 0);
    Form_Load();
    // Laid out when first shown: what the form's code sets before then, captions above all,
    // would only lay it out again.
    layout_due_ = true;
}

// Returns false when Form_QueryUnload cancelled, and the form then stays as it was. Otherwise the
// window is destroyed, while the form object remains and can be loaded again. Without a window
// there is nothing to ask and the answer is true.
bool form::unload() {
    if (!window_)
        return true;
    bool cancel = false;
    Form_QueryUnload(cancel);
    if (cancel)
        return false;
    window_.reset();
    return true;
}

bool form::visible() const { return window_ && ::IsWindowVisible(window_.get()); }

void form::lay_out_when_shown() {
    if (!loaded_controls_)
        return;
    if (visible())
        lay_out();
    else
        layout_due_ = true;
}

void form::show_modeless() {
    load();
    if (layout_due_)
        lay_out();
    ::ShowWindow(hwnd(), SW_SHOW);
    ::UpdateWindow(hwnd());
}

void form::hide() {
    if (window_)
        ::ShowWindow(window_.get(), SW_HIDE);
}

namespace {

// The windows that one modal display has disabled, and the form it must leave enabled.
struct thread_windows {
    HWND except;
    std::vector<HWND> disabled;
};

BOOL CALLBACK disable_other_window(HWND window, LPARAM context) noexcept {
    auto* state = reinterpret_cast<thread_windows*>(context);
    // A window that is disabled already is not recorded, so it is not enabled afterwards either.
    // With one modal form over another, the inner one thus leaves disabled what the outer one had
    // disabled.
    if (window != state->except && ::IsWindowVisible(window) && ::IsWindowEnabled(window)) {
        try {
            // The room is reserved before the window is disabled, so that recording it afterwards
            // cannot fail.
            state->disabled.reserve(state->disabled.size() + 1);
        } catch (...) {
            // Out of memory: a window that stays enabled is better than one never enabled again.
            return FALSE;
        }
        ::EnableWindow(window, FALSE);
        state->disabled.push_back(window);
    }
    return TRUE;
}

} // namespace

void form::show_modal(HWND owner) {
    load();
    if (layout_due_)
        lay_out();
    if (owner)
        ::SetWindowLongPtrW(hwnd(), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
    thread_windows others{hwnd(), {}};
    ::EnumThreadWindows(::GetCurrentThreadId(), disable_other_window,
                        reinterpret_cast<LPARAM>(&others));
    ::ShowWindow(hwnd(), SW_SHOW);
    ::SetForegroundWindow(hwnd());
    modal_ = true;
    MSG message;
    while (visible()) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            // The application is asked to end: leave the modal display and pass the request on.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (got < 0)
            break;
        if (!window_ || !::IsDialogMessageW(hwnd(), &message)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    modal_ = false;
    for (HWND window : others.disabled)
        if (::IsWindow(window))
            ::EnableWindow(window, TRUE);
    if (owner && ::IsWindow(owner))
        ::SetActiveWindow(owner);
}

std::wstring form::caption() const { return window_ ? text_of(window_.get()) : title_; }

void form::set_caption(const std::wstring& text) {
    // Kept for the next load, which creates the window with this title.
    title_ = text;
    if (window_)
        ::SetWindowTextW(window_.get(), text.c_str());
}

void form::set_icon_none() {
    if (!window_)
        return;
    // A form's class has no icon, so a new window has none: asking first spares the window
    // system a round of icon updates that would change nothing.
    for (const WPARAM size : {ICON_SMALL, ICON_BIG})
        if (::SendMessageW(window_.get(), WM_GETICON, size, 0))
            ::SendMessageW(window_.get(), WM_SETICON, size, 0);
}

// Makes the one tip window of the form when the first tip needs it. It is owned by the form's
// window and goes with it. If it cannot be made, set_tool_tip does without and raises nothing.
void form::ensure_tool_tips() {
    if (tool_tips_ || !window_)
        return;
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&classes);
    tool_tips_.reset(::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                       WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                                       CW_USEDEFAULT, CW_USEDEFAULT, window_.get(), nullptr,
                                       this_module(), nullptr));
}

// selected_ holds which options should be set, the buttons what Windows made of the click. After
// set_checked has settled this array, every button that differs from its record is put right.
void form::option_clicked(control& option) {
    option.set_checked(true);
    // The system clears the options of the group it finds in the stacking; whatever it cleared
    // beyond this array comes back.
    for (const auto& item : controls_)
        if (item->type() == kind::option_button && item->handle() &&
            item->checked() != item->selected_)
            ::SendMessageW(item->handle(), BM_SETCHECK,
                           item->selected_ ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Runs a button's click handler for a key, under the conditions a mouse click would need: the
// button is visible, its containers too, and it is enabled. A null button is ignored.
void form::press(control* button) {
    if (button && button->handle() && ::IsWindowVisible(button->handle()) &&
        ::IsWindowEnabled(button->handle()) && button->events_.click)
        button->events_.click();
}

// Links the window to its form object: the pointer arrives with WM_NCCREATE, stays in a window
// property, and goes with WM_NCDESTROY, the last message. Messages that come before the link
// exists get the default treatment.
LRESULT CALLBACK form::window_procedure(HWND window, UINT message, WPARAM wparam,
                                        LPARAM lparam) noexcept {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<form*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        ::SetPropW(window, form_slot, self);
        // Taken this early so that hwnd() is already right for the messages sent during creation.
        self->window_.reset(window);
    }
    auto* self = static_cast<form*>(::GetPropW(window, form_slot));
    if (message == WM_NCDESTROY) {
        ::RemovePropW(window, form_slot);
        if (self) {
            // The children and owned windows go with their parent.
            for (const auto& item : self->controls_)
                item->window_.release();
            // The handles are released, not reset, since destroying these windows again would act
            // on handles that are no longer valid.
            self->tool_tips_.release();
            self->window_.release();
            self->loaded_controls_ = false;
        }
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    if (!self)
        return ::DefWindowProcW(window, message, wparam, lparam);
    // This stays the answer when handle() fails, after the trap has shown the error.
    LRESULT result = 0;
    in_callback(L"Form", L"WindowProc", [&] { result = self->handle(message, wparam, lparam); });
    return result;
}

// Offers each typed character to the key_press handler before the edit control sees it. What `key`
// holds afterwards goes on: 65 in place of 97 types A for a, and 0 swallows the character.
LRESULT CALLBACK form::text_box_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                          UINT_PTR id, DWORD_PTR owner) noexcept {
    // A subclass must be removed before its window is gone; the message itself still goes on down
    // the chain.
    if (message == WM_NCDESTROY)
        ::RemoveWindowSubclass(window, &form::text_box_procedure, id);
    if (message == WM_CHAR) {
        auto* self = reinterpret_cast<form*>(owner);
        int key = static_cast<int>(wparam);
        in_callback(L"Form", L"KeyPress", [&] {
            if (control* source = self->find(window); source && source->events_.key_press)
                source->events_.key_press(key);
        });
        if (key == 0)
            return 0;
        wparam = static_cast<WPARAM>(key);
    }
    return ::DefSubclassProc(window, message, wparam, lparam);
}

LRESULT form::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    const HWND window = window_.get();
    switch (message) {
    case WM_COMMAND: {
        const int id = LOWORD(wparam);
        const int code = HIWORD(wparam);
        auto matching = [&](unsigned option) -> control* {
            for (const auto& item : controls_)
                if (item->type() == kind::button && (item->layout().options & option))
                    return item.get();
            return nullptr;
        };
        if (id == IDOK) {
            press(matching(default_button));
            return 0;
        }
        if (id == IDCANCEL) {
            press(matching(cancel_button));
            return 0;
        }
        control* source = find(id);
        if (!source)
            return 0;
        // A clicked option is the selected one of its array, whatever group the system saw.
        if (code == BN_CLICKED && source->type() == kind::option_button)
            option_clicked(*source);
        if ((code == BN_CLICKED && is_button_kind(source->type())) ||
            (code == STN_CLICKED &&
             (source->type() == kind::label || source->type() == kind::image))) {
            if (source->events_.click)
                source->events_.click();
        } else if (code == EN_SETFOCUS && source->type() == kind::text_box &&
                   source->events_.got_focus) {
            source->events_.got_focus();
        }
        return 0;
    }
    case DM_GETDEFID:
        for (const auto& item : controls_)
            if (item->type() == kind::button && (item->layout().options & default_button))
                return MAKELRESULT(item->id(), DC_HASDEFID);
        return 0;
    case WM_CTLCOLORSTATIC: {
        control* source = find(reinterpret_cast<HWND>(lparam));
        const HDC dc = reinterpret_cast<HDC>(wparam);
        if (!source || source->type() == kind::text_box)
            break;
        const int background = colour_of(*source);
        if (source->layout().options & link)
            ::SetTextColor(dc, RGB(0, 0, 255));
        ::SetBkColor(dc, ::GetSysColor(background));
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(background));
    }
    case WM_SETCURSOR: {
        if (wait_cursor_shown()) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
            return TRUE;
        }
        control* source = find(reinterpret_cast<HWND>(wparam));
        if (source && (source->layout().options & link)) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        break;
    }
    case WM_ACTIVATE:
        if (LOWORD(wparam) != WA_INACTIVE)
            Form_Activate();
        break;
    case WM_TIMER:
        if (control* source = find(static_cast<int>(wparam));
            source && source->type() == kind::timer && source->events_.tick)
            source->events_.tick();
        return 0;
    case WM_ERASEBKGND: {
        const HDC dc = reinterpret_cast<HDC>(wparam);
        LRESULT erased = 1;
        if (window_colour_) {
            RECT all{};
            ::GetClientRect(window, &all);
            ::FillRect(dc, &all, ::GetSysColorBrush(COLOR_WINDOW));
        } else {
            erased = ::DefWindowProcW(window, message, wparam, lparam);
        }
        draw_decorations(dc, nullptr);
        return erased;
    }
    case draw_decorations_message:
        if (control* frame = find(reinterpret_cast<HWND>(lparam)); frame)
            draw_decorations(reinterpret_cast<HDC>(wparam), frame);
        return 0;
    case WM_DPICHANGED:
        change_dpi(HIWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
        return 0;
    case WM_CLOSE:
        unload_mode_ = 0;
        unload();
        unload_mode_ = 1;
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

// ---- layout --------------------------------------------------------------------------------

namespace {

// Where the last line of `text`, word-wrapped at `width` as a label wraps it, ends: its width and
// the number of lines before it. Lines break after blanks; a trailing blank counts on its line.
struct text_end_point {
    int x;
    int line;
};

text_end_point text_end_of(HDC dc, const std::wstring& text, int width) {
    auto extent = [&](std::size_t from, std::size_t to) {
        SIZE size{};
        ::GetTextExtentPoint32W(dc, text.c_str() + from, static_cast<int>(to - from), &size);
        return static_cast<int>(size.cx);
    };
    std::size_t start = 0;
    int lines = 0;
    int last_width = 0;
    do {
        std::size_t end = start;
        while (end < text.size()) {
            const std::size_t blank = text.find(L' ', end);
            const std::size_t candidate = blank == std::wstring::npos ? text.size() : blank + 1;
            const std::size_t visible_end = blank == std::wstring::npos ? candidate : blank;
            if (end != start && extent(start, visible_end) > width)
                break;
            end = candidate;
        }
        last_width = extent(start, end);
        ++lines;
        start = end;
    } while (start < text.size());
    return text_end_point{last_width, lines - 1};
}

bool wraps(const design& layout) {
    return layout.type == kind::label && (layout.options & (word_wrap | centred));
}

} // namespace

void form::lay_out() {
    if (!window_)
        return;
    layout_due_ = false;
    const per_monitor_dpi_scope aware;
    const unique_mem_dc dc(::CreateCompatibleDC(nullptr));
    if (!dc)
        return; // out of resources: the controls keep their places
    const HGDIOBJ original_font = ::GetCurrentObject(dc.get(), OBJ_FONT);
    const int edge = system_metric(SM_CXEDGE, dpi_);
    const int check = system_metric(SM_CXMENUCHECK, dpi_);
    std::vector<layout::item> items(controls_.size());
    auto index_of = [&](const control* item) {
        for (std::size_t i = 0; i < controls_.size(); ++i)
            if (controls_[i].get() == item)
                return static_cast<int>(i);
        return -1;
    };
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        const control& c = *controls_[i];
        const design& d = c.layout();
        layout::item& it = items[i];
        it.container = index_of(c.container_);
        it.left = pixels(d.left);
        it.top = pixels(d.top);
        it.width = pixels(d.left + d.width) - it.left;
        it.height = d.type == kind::line ? std::max(1, pixels(d.height))
                                         : pixels(d.top + d.height) - it.top;
        it.ignored = d.type == kind::timer;
        it.frame = d.type == kind::frame;
        it.background = d.type == kind::line || d.type == kind::shape;
        it.encloses = d.type == kind::shape;
        const bool measured = d.type == kind::label || is_button_kind(d.type);
        if (!measured)
            continue;
        ::SelectObject(dc.get(), font_for(c));
        TEXTMETRICW metrics{};
        ::GetTextMetricsW(dc.get(), &metrics);
        // Measured as shown: a label holds at most its bounded part of a long text.
        const std::wstring text = shown_text(d.type, d.caption);
        const bool sized = (d.options & auto_size) != 0;
        if (text.empty() && !sized)
            continue;
        RECT bounds{0, 0, it.width, 0};
        ::DrawTextW(dc.get(), text.empty() ? L" " : text.c_str(), -1, &bounds,
                    DT_CALCRECT | (wraps(d) ? DT_WORDBREAK : DT_SINGLELINE));
        it.need_width = bounds.right - bounds.left;
        it.need_height = bounds.bottom - bounds.top;
        it.sized_to_content = sized && d.type == kind::label;
        if (d.type == kind::button) {
            // The button's edges, its focus rectangle and a little air on each side of the text;
            // below the text, room for the access key's underline.
            it.need_width += 2 * (edge + 3);
            it.need_height = metrics.tmHeight + 2 * edge + 4;
        } else if (is_button_kind(d.type)) {
            // The box or circle and the gap to the text.
            it.need_width += check + metrics.tmAveCharWidth / 2;
            it.need_height = metrics.tmHeight;
        }
    }
    // A label that continues another's text sits after that text's last word, or starts a line
    // of its own when it does not fit there; the other label makes room for that line.
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        const design& d = controls_[i]->layout();
        if (d.follows.empty())
            continue;
        const control* base = nullptr;
        for (const auto& other : controls_)
            if (other->name() == d.follows && other->container_ == controls_[i]->container_)
                base = other.get();
        if (!base)
            continue;
        layout::item& link = items[i];
        layout::item& label = items[static_cast<std::size_t>(index_of(base))];
        ::SelectObject(dc.get(), font_for(*base));
        TEXTMETRICW metrics{};
        ::GetTextMetricsW(dc.get(), &metrics);
        text_end_point end = text_end_of(dc.get(), base->layout().caption, label.width);
        if (end.x + link.need_width > label.width) {
            end.x = 0;
            ++end.line;
        }
        link.rides_on = index_of(base);
        link.offset_x = end.x;
        link.offset_y = end.line * metrics.tmHeight;
        label.need_height = std::max(label.need_height, link.offset_y + link.need_height);
    }
    // Half a line of the form's text between a control that grew and what it moved.
    ::SelectObject(dc.get(), fonts(dpi_, language_).normal.get());
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc.get(), &metrics);
    ::SelectObject(dc.get(), original_font);
    const layout::arrangement placed =
        layout::arrange(items, pixels(width_), pixels(height_), metrics.tmHeight / 2);
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        control& c = *controls_[i];
        if (items[i].ignored)
            continue;
        const layout::place& p = placed.places[i];
        const RECT place{p.left, p.top, p.left + p.width, p.top + p.height};
        // Most layouts move nothing: a control already at its place is left alone.
        const bool moved = !::EqualRect(&place, &c.placed_);
        if (c.handle() && moved)
            ::SetWindowPos(c.handle(), nullptr, p.left, p.top, p.width, p.height,
                           SWP_NOZORDER | SWP_NOACTIVATE);
        // A line or shape is painted by its parent: where it was and where it is now.
        const bool redrawn = c.is_decoration() && c.visible_ && (moved || !c.laid_out_);
        if (redrawn)
            c.redraw_place();
        c.placed_ = place;
        c.laid_out_ = true;
        if (redrawn)
            c.redraw_place();
    }
    // The frame as the window has it now: at the window's DPI, as the system draws it.
    RECT frame{}, inner{};
    ::GetWindowRect(hwnd(), &frame);
    ::GetClientRect(hwnd(), &inner);
    const RECT bounds{0, 0, placed.width + (frame.right - frame.left) - inner.right,
                      placed.height + (frame.bottom - frame.top) - inner.bottom};
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    if (visible()) {
        if (width != frame.right - frame.left || height != frame.bottom - frame.top)
            ::SetWindowPos(hwnd(), nullptr, 0, 0, width, height,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        // Centred on the monitor it is on.
        const RECT place =
            centred_on(::MonitorFromWindow(hwnd(), MONITOR_DEFAULTTOPRIMARY), width, height);
        if (!::EqualRect(&place, &frame))
            ::SetWindowPos(hwnd(), nullptr, place.left, place.top, width, height,
                           SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void form::change_dpi(int dpi, const RECT& suggested) {
    if (dpi <= 0 || dpi == dpi_)
        return;
    dpi_ = dpi;
    for (const auto& item : controls_) {
        if (item->type() == kind::picture)
            item->make_surface();
        if (!item->handle())
            continue;
        ::SendMessageW(item->handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font_for(*item)),
                       FALSE);
        if (item->type() == kind::image && item->layout().system_icon)
            item->load_system_icon();
    }
    ::SetWindowPos(hwnd(), nullptr, suggested.left, suggested.top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    lay_out();
    Form_DpiChanged();
    ::RedrawWindow(hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

} // namespace tarquel::ui
