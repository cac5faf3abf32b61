#include "tests/support/layout_check.h"

#include <algorithm>
#include <utility>

namespace tarquel::test {

namespace {

std::wstring text_of(HWND window) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring class_of(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

bool is_class(HWND window, const wchar_t* name) {
    return ::lstrcmpiW(class_of(window).c_str(), name) == 0;
}

std::wstring describe(HWND control) {
    const RECT r = rectangle_in_parent(control);
    return L"'" + text_of(control) + L"' (" + class_of(control) + L" " + std::to_wstring(r.left) +
           L"," + std::to_wstring(r.top) + L" " + std::to_wstring(r.right - r.left) + L"x" +
           std::to_wstring(r.bottom - r.top) + L")";
}

LONG_PTR style_of(HWND window) { return ::GetWindowLongPtrW(window, GWL_STYLE); }

// Lines, filled shapes and bullets: statics without text or picture, drawn as backgrounds that
// other controls lie on.
bool is_background(HWND control) {
    if (!is_class(control, L"Static") || !text_of(control).empty())
        return false;
    const LONG_PTR type = style_of(control) & SS_TYPEMASK;
    return type != SS_ICON && type != SS_BITMAP;
}

// A label drawn underlined is a link that continues the text of the label it lies on.
bool is_link(HWND control) {
    if (!is_class(control, L"Static"))
        return false;
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
    LOGFONTW face{};
    return font && ::GetObjectW(font, sizeof face, &face) && face.lfUnderline;
}

struct needed_size {
    int width, height;
};

// The room the control's text takes, drawn as the control draws it.
needed_size text_size(HWND control, const std::wstring& text, int width) {
    const HDC dc = ::GetDC(control);
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
    const HGDIOBJ previous = ::SelectObject(dc, font);
    RECT bounds{0, 0, width, 0};
    const LONG_PTR style = style_of(control);
    const bool wraps = is_class(control, L"Static") && (style & SS_TYPEMASK) != SS_LEFTNOWORDWRAP &&
                       (style & SS_TYPEMASK) != SS_SIMPLE;
    UINT format = DT_CALCRECT | (wraps ? DT_WORDBREAK : DT_SINGLELINE);
    ::DrawTextW(dc, text.c_str(), -1, &bounds, format);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    ::SelectObject(dc, previous);
    ::ReleaseDC(control, dc);
    needed_size size{bounds.right - bounds.left, bounds.bottom - bounds.top};
    if (is_class(control, L"Button")) {
        const LONG_PTR kind = style & BS_TYPEMASK;
        if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON) {
            // The button's edges, its focus rectangle and a little air on each side of the text;
            // below the text, room for the access key's underline.
            size.width += 2 * (::GetSystemMetrics(SM_CXEDGE) + 3);
            size.height = metrics.tmHeight + 2 * ::GetSystemMetrics(SM_CYEDGE) + 4;
        } else {
            // The box or circle and the gap to the text.
            size.width += ::GetSystemMetrics(SM_CXMENUCHECK) + metrics.tmAveCharWidth / 2;
            size.height = metrics.tmHeight;
        }
    }
    return size;
}

bool overlap(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::vector<HWND> visible_children(HWND parent) {
    std::vector<HWND> children;
    for (HWND child = ::GetWindow(parent, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        if (::IsWindowVisible(child) && !is_class(child, L"tooltips_class32"))
            children.push_back(child);
    return children;
}

void check_children(HWND parent, std::vector<std::wstring>& problems) {
    RECT client{};
    ::GetClientRect(parent, &client);
    const std::vector<HWND> children = visible_children(parent);
    for (HWND child : children) {
        const RECT r = rectangle_in_parent(child);
        // A section designed wholly beyond the client area is not seen until the window grows to
        // show it; what lies partly outside is cut.
        const bool beyond = r.left >= client.right || r.top >= client.bottom;
        if (!beyond && (r.left < client.left || r.top < client.top || r.right > client.right ||
                        r.bottom > client.bottom))
            problems.push_back(describe(child) + L" lies outside its parent's client area " +
                               std::to_wstring(client.right) + L"x" +
                               std::to_wstring(client.bottom));
        const std::wstring text = text_of(child);
        const bool has_text_to_fit =
            !text.empty() && !is_class(child, L"Edit") && !is_class(child, L"TarquelFrame");
        if (has_text_to_fit) {
            const int width = r.right - r.left;
            const needed_size needed = text_size(child, text, width);
            if (needed.width > width || needed.height > r.bottom - r.top)
                problems.push_back(describe(child) + L" needs " + std::to_wstring(needed.width) +
                                   L"x" + std::to_wstring(needed.height));
        }
        if (is_class(child, L"TarquelFrame"))
            check_children(child, problems);
    }
    for (std::size_t i = 0; i < children.size(); ++i)
        for (std::size_t j = i + 1; j < children.size(); ++j) {
            const HWND a = children[i], b = children[j];
            if (is_background(a) || is_background(b))
                continue;
            const RECT ra = rectangle_in_parent(a), rb = rectangle_in_parent(b);
            if (!overlap(ra, rb))
                continue;
            // An option that serves as a frame's caption lies across the frame's top edge.
            if (is_class(a, L"TarquelFrame") != is_class(b, L"TarquelFrame")) {
                const RECT rf = is_class(a, L"TarquelFrame") ? ra : rb;
                const RECT ro = is_class(a, L"TarquelFrame") ? rb : ra;
                if (ro.top < rf.top && rf.top < ro.bottom && ro.left >= rf.left &&
                    ro.right <= rf.right)
                    continue;
            }
            // A link continues the text of the label it lies on, after the last word of it.
            if (is_link(a) != is_link(b)) {
                const HWND link = is_link(a) ? a : b, label = is_link(a) ? b : a;
                const RECT rl = rectangle_in_parent(link), rt = rectangle_in_parent(label);
                if (rl.left >= rt.left && rl.right <= rt.right && rl.top >= rt.top &&
                    rl.bottom <= rt.bottom)
                    continue;
            }
            problems.push_back(describe(a) + L" overlaps " + describe(b));
        }
}

} // namespace

RECT rectangle_in_parent(HWND control) {
    RECT r{};
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    // In a parent mirrored right to left, x grows leftwards: the corners arrive swapped.
    if (r.left > r.right)
        std::swap(r.left, r.right);
    return r;
}

std::vector<std::wstring> layout_problems(HWND window) {
    // Seen in the pixels of the screen, as the user sees the window, not as the system would
    // scale them for a program made for 96 pixels per inch.
    using set_context = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
    const auto set = reinterpret_cast<set_context>(reinterpret_cast<void (*)()>(
        ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "SetThreadDpiAwarenessContext")));
    const DPI_AWARENESS_CONTEXT previous =
        set ? set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE) : nullptr;
    std::vector<std::wstring> problems;
    check_children(window, problems);
    if (previous)
        set(previous);
    return problems;
}

} // namespace tarquel::test
