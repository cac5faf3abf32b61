#pragma once
// A small window toolkit for the library's dialogs: a form with load, activate and query-unload
// events, named controls and control arrays laid out in twips, shown modally or modeless. The
// windows are real Win32 windows and controls, but for lines and shapes, which the window that
// holds them draws; the form owns every handle it creates.
#include "winservices/ui_languages.h"
#include "winservices/unique_handle.h"

#include <windows.h>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarquel::ui {

enum class kind {
    label,
    button,
    check_box,
    option_button,
    text_box,
    frame,
    line,
    shape,
    image,
    picture,
    timer
};

// Design-time options of a control.
enum option : unsigned {
    hidden = 1u << 0,
    disabled = 1u << 1,
    bold = 1u << 2,
    word_wrap = 1u << 3,
    centred = 1u << 4,
    auto_size = 1u << 5,      // a label that grows downwards with its text
    default_button = 1u << 6, // pressed by Enter
    cancel_button = 1u << 7,  // pressed by Esc
    multi_line = 1u << 8,
    both_scroll_bars = 1u << 9,
    vertical_scroll_bar = 1u << 10,
    read_only = 1u << 11,
    link = 1u << 12,          // blue, underlined, hand cursor, clickable
    window_colour = 1u << 13, // the system window colour as background (white by default)
    highlight = 1u << 14,     // a line in the highlight colour instead of the shadow colour
    etched = 1u << 15,        // a frame with an etched border
    dark = 1u << 16,          // a shape filled with the window-text colour (a bullet)
    // Numbers, paths and addresses: read left to right in a dialog mirrored right to left.
    left_to_right = 1u << 17,
};

struct design {
    kind type;
    std::wstring name;
    int index = -1;                               // -1: not part of a control array
    int left = 0, top = 0, width = 0, height = 0; // twips
    std::wstring caption{};
    unsigned options = 0;
    std::wstring tag{};
    // Name of the frame that holds the control (the frame's index below); the frame is designed
    // before the controls it holds.
    std::wstring container{};
    int container_index = -1;
    // Images: a system icon shown as the picture, loaded at the size the window's DPI gives.
    LPCWSTR system_icon = nullptr;
    // Labels: the name of the label, in the same container, whose text this one continues; it is
    // placed after that label's last word, or at the start of a line of its own below it.
    std::wstring follows{};
};

class form;

// What a control calls when the user works it, bound where the control is added. A click is that
// of a button, check box, option, label or image; a tick that of a timer; got_focus and
// key_press those of a text box (a key set to 0 is discarded).
struct control_events {
    std::function<void()> click{};
    std::function<void()> tick{};
    std::function<void()> got_focus{};
    std::function<void(int& key)> key_press{};
};

class control {
  public:
    control(form& owner, design layout, int id, control_events events);
    control(const control&) = delete;
    control& operator=(const control&) = delete;

    kind type() const noexcept { return layout_.type; }
    const std::wstring& name() const noexcept { return layout_.name; }
    int index() const noexcept { return layout_.index; }
    int id() const noexcept { return id_; }
    HWND handle() const noexcept { return window_.get(); }
    const design& layout() const noexcept { return layout_; }

    std::wstring caption() const;
    // A label shows at most 4096 characters of `text`, then an ellipsis.
    void set_caption(const std::wstring& text);
    bool visible() const;
    void set_visible(bool value);
    bool enabled() const;
    void set_enabled(bool value);
    const std::wstring& tag() const noexcept { return layout_.tag; }
    void set_tag(std::wstring value) { layout_.tag = std::move(value); }
    // Lines, shapes, timers, pictures and images have no caption.
    bool has_caption() const noexcept;
    // Lines, shapes, timers and pictures have no tool tip.
    bool has_tool_tip() const noexcept;
    const std::wstring& tool_tip() const noexcept { return tool_tip_; }
    void set_tool_tip(const std::wstring& text);
    // Check boxes and option buttons. Selecting an option clears the other options of its array,
    // as a click on it does.
    bool checked() const;
    void set_checked(bool value);
    // Text boxes.
    void select(int start, int length);
    // Timers.
    void set_interval(UINT milliseconds);
    void set_timer_running(bool running);
    bool timer_running() const noexcept { return timer_running_; }
    // Picture boxes: the drawing surface, a 32-bit device context that keeps its drawing.
    HDC surface() const noexcept { return surface_.get(); }
    // Images: a copy of what the picture box `source` holds.
    void set_picture_from(const control& source);
    // Places the control at `left`, `top` pixels of its parent, at the window's DPI; the form's
    // layout keeps it there and moves it only to make room for a text that grew. It keeps its
    // place in the stacking, which is the design order: a control that must show above another
    // it overlaps is designed before it.
    void move_to_pixels(int left, int top);

  private:
    friend class form;
    void create(HWND parent, HFONT font);
    void load_system_icon();
    // Picture boxes: a new, empty surface of the design's size at the window's DPI.
    void make_surface();
    // Visible, and inside frames that are all visible: part of what the form shows.
    bool shown() const noexcept;
    // Options form groups with their arrays: they are made with the form. A picture box is a
    // drawing surface that the form never shows: it has its surface from the form's load and no
    // window, which would cost as much as any visible control; nor have lines and shapes.
    // Everything else is made when it is first shown.
    bool made_with_form() const noexcept;
    // Lines and shapes are drawn by the window that holds them, beneath its controls, as any
    // window of their own would cost as much as a visible control to make and again to paint.
    bool is_decoration() const noexcept;
    // Neither a decoration nor a picture box or timer: a control with a window of its own.
    bool has_window() const noexcept;
    // Decorations: has the parent paint the place of the control again.
    void redraw_place() const;

    form& owner_;
    design layout_;
    int id_;
    control_events events_;
    control* container_ = nullptr; // the frame that holds it
    std::wstring tool_tip_;
    unique_hwnd window_;
    unique_hbitmap drawing_; // picture boxes: the surface's bitmap; images: their picture
    unique_mem_dc surface_;  // destroyed before drawing_, which it holds
    unique_hicon icon_;      // images with a system icon: the icon at the window's DPI, when owned
    RECT placed_{};          // where its window is, or is to be made, in pixels of its parent
    bool laid_out_ = false;  // placed_ comes from the form's layout
    bool timer_running_ = false;
    UINT interval_ = 0;
    bool visible_ = true;  // as designed and set; a control inside a hidden frame stays visible
    bool checked_ = false; // check boxes and options not yet made: their state when made
    // Option buttons: selected by the program or a click. The form keeps the arrays to it, since
    // the system's own grouping follows the stacking, not the arrays.
    bool selected_ = false;
};

// Raises "Control array element doesn't exist" for element `index` of `name`.
[[noreturn]] void raise_no_control_array_element(const std::wstring& name, int index);

// The controls of one name in a form, by their index, as the form's code refers to them.
template <std::size_t size> class control_array {
  public:
    // Raises "Control array element doesn't exist" for an index without a control.
    control& operator()(int index) const;
    void set(control& item) { items_.at(static_cast<std::size_t>(item.index())) = &item; }

  private:
    std::array<control*, size> items_{};
};

class form {
  public:
    // A fixed-size window with a client area of `width` by `height` twips, centred on the screen.
    form(std::wstring title, int width, int height, std::wstring tag = {});
    form(const form&) = delete;
    form& operator=(const form&) = delete;
    virtual ~form();

    // Creates the window and its controls and runs Form_Load; does nothing when loaded.
    void load();
    // Asks Form_QueryUnload; destroys the window unless that cancels. False when cancelled.
    bool unload();
    bool loaded() const noexcept { return static_cast<bool>(window_); }
    // Shows the form and returns when it has been hidden or unloaded. The other windows of the
    // thread are disabled meanwhile and go on painting. `owner` keeps the form above it.
    void show_modal(HWND owner = nullptr);
    // Shows the form and returns at once.
    void show_modeless();
    void hide();
    bool visible() const;

    HWND hwnd() const noexcept { return window_.get(); }
    // The pixels per inch of the window; those of the screen before it is made.
    int dpi() const noexcept { return dpi_; }
    // Twips as pixels at the window's DPI.
    int pixels(int twips) const noexcept;
    std::wstring caption() const;
    void set_caption(const std::wstring& text);
    const std::wstring& tag() const noexcept { return tag_; }
    // Removes the window's icon from its title bar and task-bar button.
    void set_icon_none();

    // The control of that name and index, for tools that know the design only by its names (the
    // tests' driver); the form's own code holds its controls as members. Raises "Control array
    // element doesn't exist" when there is none.
    control& operator()(const std::wstring& name, int index = -1);
    const std::vector<std::unique_ptr<control>>& controls() const noexcept { return controls_; }

  protected:
    // Adds a control to the design, its events bound to `events`; a control in a frame follows
    // the frame. Raises when the frame named as its container has not been added.
    control& add(design layout, control_events events = {});
    // The form's own background in the system window colour instead of the dialog colour.
    void use_window_colour() noexcept { window_colour_ = true; }
    // During Form_QueryUnload: 0 when the user closes the window from its title bar or system
    // menu, 1 when the program unloads it.
    int unload_mode() const noexcept { return unload_mode_; }

    virtual void Form_Load() {}
    virtual void Form_Activate() {}
    virtual void Form_QueryUnload(bool& cancel) { (void)cancel; }
    // The window has moved to a monitor of another DPI and has been laid out again; picture
    // boxes are empty at their new size.
    virtual void Form_DpiChanged() {}

  private:
    friend class control;
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam) noexcept;
    static LRESULT CALLBACK text_box_procedure(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam, UINT_PTR id, DWORD_PTR) noexcept;
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    control* find(HWND window) const noexcept;
    control* find(int id) const noexcept;
    void press(control* button);
    // A click on `option` selects it alone in its array and leaves the other arrays as they were.
    void option_clicked(control& option);
    HFONT font_for(const control& item) const;
    // The system colour a label, image, line or shape is drawn on.
    int colour_of(const control& item) const noexcept;
    // Draws the visible lines and shapes that `container` holds (the form itself when null).
    void draw_decorations(HDC dc, const control* container) const;
    // Makes `item` when it is shown and not yet made, with the controls it holds; its window
    // takes its place in the stacking of the design.
    void make_shown(control& item);
    void make(control& item);
    void ensure_tool_tips();
    // Places every control where its text fits at the window's DPI, and sizes the window to
    // match; centred on the screen while hidden. Deferred while hidden until the form is shown.
    void lay_out();
    void lay_out_when_shown();
    // The window moved to a monitor of `dpi`: fonts, icons and layout follow.
    void change_dpi(int dpi, const RECT& suggested);

    std::wstring title_;
    int width_, height_;
    std::wstring tag_;
    std::vector<std::unique_ptr<control>> controls_;
    unique_hwnd tool_tips_;
    unique_hwnd window_; // destroyed first: its children go with it
    bool modal_ = false;
    bool loaded_controls_ = false; // the load has made what the form shows; later ones follow
    bool window_colour_ = false;
    int unload_mode_ = 1;
    int dpi_;
    // The language its texts were given in when it was designed: its fonts and direction.
    const ui_language& language_;
    bool layout_due_ = false; // a caption changed while the window was hidden
};

template <std::size_t size> control& control_array<size>::operator()(int index) const {
    const auto at = static_cast<std::size_t>(index);
    if (index >= 0 && at < size && items_[at])
        return *items_[at];
    raise_no_control_array_element(items_[0] ? items_[0]->name() : std::wstring(), index);
}

// Twips as pixels of the screen, for windows the form does not make.
int twips_x(int twips) noexcept;
int twips_y(int twips) noexcept;

// The window classes of the forms, registered by the first load in the module, and the fonts
// the forms share, made by the first load in the process. Released when the library is about to
// be unloaded (no form may be loaded then); the next load makes them again.
void release_form_resources() noexcept;

} // namespace tarquel::ui
