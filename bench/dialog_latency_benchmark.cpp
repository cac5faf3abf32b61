// Benchmark, not a test: how soon the main error dialog answers an interactive entry call, in
// process. A watcher thread notes when the dialog is visible and when its message loop first
// answers a message, then closes it. Beside it, in the same run, the same watcher times a plain
// window with as many controls as the dialog (what the platform cannot do faster), and the
// dialog's times are printed as ratios to the plain window's. The entry's own steps (everything
// before the dialog, making the window, filling it, showing it) are printed as medians too.
//   dialog_latency_benchmark [rounds]      (50 unless given)
#include "core/error_entry.h"
#include "core/modMain.h"
#include "dialogs/create_error_dialog.h"
#include "dialogs/frmError.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tarquel;

constexpr wchar_t project[] = L"DialogBenchmark";
constexpr wchar_t key[] = L"Software\\Tarquel\\ErrorHandling\\DialogBenchmark";
constexpr wchar_t title[] = L"Unexpected Error";
constexpr wchar_t plain_class[] = L"DialogBenchmarkPlain";

double now_ms() {
    LARGE_INTEGER count, frequency;
    ::QueryPerformanceCounter(&count);
    ::QueryPerformanceFrequency(&frequency);
    return 1000.0 * double(count.QuadPart) / double(frequency.QuadPart);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Whether `window` and every visible window inside it have been painted: none of them has a part
// left to paint.
BOOL CALLBACK child_painted(HWND child, LPARAM all) {
    if (!::IsWindowVisible(child) || !::GetUpdateRect(child, nullptr, FALSE))
        return TRUE;
    *reinterpret_cast<bool*>(all) = false;
    return FALSE;
}

bool painted(HWND window) {
    if (::GetUpdateRect(window, nullptr, FALSE))
        return false;
    bool all = true;
    ::EnumChildWindows(window, child_painted, reinterpret_cast<LPARAM>(&all));
    return all;
}

// Waits on another thread for the top-level window of `window_class` and `caption` to become
// visible, then for it to be painted whole for the first time, then for its thread to answer a
// message, then closes it.
class watcher {
  public:
    watcher(const wchar_t* window_class, const wchar_t* caption)
        : thread_([this, window_class, caption] { watch(window_class, caption); }) {}
    ~watcher() {
        if (thread_.joinable())
            thread_.join();
    }

    void start() { started_ = now_ms(); }
    double started() const { return started_; }
    void join() { thread_.join(); }
    double visible = 0, first_paint = 0, answered = 0;

  private:
    void watch(const wchar_t* window_class, const wchar_t* caption) {
        HWND window = nullptr;
        const double give_up = now_ms() + 30000;
        while (now_ms() < give_up) {
            window = ::FindWindowW(window_class, caption);
            if (window && ::IsWindowVisible(window))
                break;
            window = nullptr;
            ::SwitchToThread();
        }
        if (!window)
            return;
        visible = now_ms();
        // Shown, a window has all of itself to paint; until that is seen, an empty update region
        // only means that the showing has not yet reached it.
        bool seen_unpainted = false;
        const double paint_bound = visible + 30000;
        while (now_ms() < paint_bound) {
            const bool done = painted(window);
            if (done && seen_unpainted)
                break;
            seen_unpainted = seen_unpainted || !done;
            ::SwitchToThread();
        }
        first_paint = now_ms();
        DWORD_PTR ignored = 0;
        ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &ignored);
        answered = now_ms();
        ::PostMessageW(window, WM_CLOSE, 0, 0);
    }

    double started_ = 0;
    std::thread thread_;
};

// The entry's steps, timed through the factory it is handed.
struct steps {
    double entered = 0, factory = 0, loaded = 0, initialized = 0, shown = 0, closed = 0;
};
steps current;

class timed_dialog final : public error_dialog {
  public:
    explicit timed_dialog(std::unique_ptr<error_dialog> inner) : inner_(std::move(inner)) {}
    void AlreadyReported(bool value) override { inner_->AlreadyReported(value); }
    void Busy(bool value) override { inner_->Busy(value); }
    void Initialize() override {
        inner_->Initialize();
        current.initialized = now_ms();
    }
    void Diagnose() override { inner_->Diagnose(); }
    void show_modal() override {
        current.shown = now_ms();
        inner_->show_modal();
        current.closed = now_ms();
    }
    void show_modeless() override { inner_->show_modeless(); }
    void hide() override { inner_->hide(); }

  private:
    std::unique_ptr<error_dialog> inner_;
};

std::unique_ptr<error_dialog> timed_factory(ErrorRecord& error,
                                            const std::shared_ptr<diagnosis_session>& session) {
    current.factory = now_ms();
    auto dialog = create_error_dialog(error, session);
    current.loaded = now_ms();
    return std::make_unique<timed_dialog>(std::move(dialog));
}

bool entry_round(std::vector<double>& visible, std::vector<double>& painted,
                 std::vector<double>& answered, std::vector<double>& dialog_alone,
                 std::vector<std::vector<double>>& parts) {
    ErrorRecord record;
    ErrorDetails details;
    details.ErrorCode = 11;
    details.Name = project;
    details.ModuleName = L"modPrint";
    details.ProcedureName = L"PrintAll";
    details.ErrorDescription = L"Division by zero";
    details.LineNumber = 120;
    details.Variables = L"Local i Long = 3\r\n";
    details.AppVersion = L"1.2.0";
    watcher watch(L"TarquelForm", title);
    current = {};
    watch.start();
    current.entered = watch.started();
    ErrorHandlerEx(record, details, timed_factory, nullptr);
    watch.join();
    if (!watch.visible || !current.shown)
        return false;
    visible.push_back(watch.visible - current.entered);
    painted.push_back(watch.first_paint - current.entered);
    dialog_alone.push_back(watch.visible - current.factory);
    answered.push_back(watch.answered - current.entered);
    const double marks[] = {current.entered,     current.factory, current.loaded,
                            current.initialized, current.shown,   watch.visible,
                            watch.first_paint,   watch.answered};
    for (std::size_t i = 0; i + 1 < std::size(marks); ++i)
        parts[i].push_back(marks[i + 1] - marks[i]);
    return true;
}

LRESULT CALLBACK plain_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_CLOSE) {
        ::DestroyWindow(window);
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

// A plain window of the dialog's size with `controls` labels and buttons, shown and run until
// closed: what any window of that many controls costs.
bool plain_round(std::size_t controls, std::vector<double>& visible, std::vector<double>& painted,
                 std::vector<double>& answered) {
    watcher watch(plain_class, title);
    watch.start();
    const HWND window = ::CreateWindowExW(WS_EX_DLGMODALFRAME, plain_class, title,
                                          WS_POPUP | WS_CAPTION | WS_SYSMENU, 100, 100, 420, 360,
                                          nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (!window)
        return false;
    const HFONT font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    for (std::size_t i = 0; i < controls; ++i) {
        const bool button = i % 4 == 3;
        const HWND child = ::CreateWindowExW(
            0, button ? L"BUTTON" : L"STATIC", button ? L"&Button" : L"A label of the window",
            WS_CHILD | WS_VISIBLE, 10 + int(i % 2) * 200, 10 + int(i / 2) * 24, 190, 22, window,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(100 + i)), ::GetModuleHandleW(nullptr),
            nullptr);
        ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    ::ShowWindow(window, SW_SHOW);
    MSG message;
    while (::IsWindow(window) && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    watch.join();
    if (!watch.visible)
        return false;
    visible.push_back(watch.visible - watch.started());
    painted.push_back(watch.first_paint - watch.started());
    answered.push_back(watch.answered - watch.started());
    return true;
}

// The controls the dialog shows or may show: all but a timer and a picture box (a drawing surface
// the form never shows). Its lines and shapes count, although the form draws them itself: the
// plain window stays one of as many controls as the dialog's design.
std::size_t dialog_controls() {
    frmError form;
    return static_cast<std::size_t>(
        std::count_if(form.controls().begin(), form.controls().end(), [](const auto& item) {
            return item->type() != ui::kind::timer && item->type() != ui::kind::picture;
        }));
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 50;
    if (rounds <= 0) {
        std::fprintf(stderr, "usage: dialog_latency_benchmark [rounds]\n");
        return 2;
    }
    WNDCLASSEXW plain{};
    plain.cbSize = sizeof plain;
    plain.lpfnWndProc = plain_procedure;
    plain.hInstance = ::GetModuleHandleW(nullptr);
    plain.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    plain.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    plain.lpszClassName = plain_class;
    ::RegisterClassExW(&plain);

    Registry& registry = modMain().registry();
    registry.CreateNewKey(HKEY_LOCAL_MACHINE_ROOT, key);
    registry.SetKeyValue(HKEY_LOCAL_MACHINE_ROOT, key, L"ManufacturerName", L"Acme Software", 1);

    const std::size_t controls = dialog_controls();
    std::vector<double> entry_visible, entry_painted, entry_answered;
    std::vector<double> plain_visible, plain_painted, plain_answered;
    // From the factory's call to the dialog being visible: the dialog's own part of the entry.
    std::vector<double> dialog_alone;
    std::vector<std::vector<double>> parts(7);
    // One round of each first: the first window of a process pays for loading the window
    // system's libraries, which no later call does.
    std::vector<double> ignored_a, ignored_b, ignored_c, ignored_d;
    std::vector<std::vector<double>> ignored_parts(7);
    bool fine = entry_round(ignored_a, ignored_b, ignored_c, ignored_d, ignored_parts) &&
                plain_round(controls, ignored_a, ignored_b, ignored_c);
    // Alternating, so that a slow spell of the machine weighs on both alike.
    for (int round = 0; fine && round < rounds; ++round)
        fine = entry_round(entry_visible, entry_painted, entry_answered, dialog_alone, parts) &&
               plain_round(controls, plain_visible, plain_painted, plain_answered);
    registry.DeleteKey(HKEY_LOCAL_MACHINE_ROOT, key);
    if (!fine) {
        std::fprintf(stderr, "a window did not appear\n");
        return 1;
    }
    std::printf("%d rounds, medians in ms; the plain window has %zu controls\n", rounds, controls);
    const char* names[] = {"entry before the dialog (report, records, clipboard)",
                           "making the dialog (window, controls, Form_Load)",
                           "Initialize (settings, texts, icon)",
                           "Initialize until show_modal",
                           "show_modal until visible",
                           "visible until painted whole",
                           "painted until the loop answers"};
    for (std::size_t i = 0; i < parts.size(); ++i)
        std::printf("  %-56s %7.2f\n", names[i], median(parts[i]));
    const double dialog_visible = median(entry_visible), floor_visible = median(plain_visible);
    const double dialog_answered = median(entry_answered), floor_answered = median(plain_answered);
    std::printf("entry call to dialog visible       %7.2f   plain window %7.2f   ratio %.2f\n",
                dialog_visible, floor_visible, dialog_visible / floor_visible);
    const double dialog_painted = median(entry_painted), floor_painted = median(plain_painted);
    std::printf("entry call to first paint          %7.2f   plain window %7.2f   ratio %.2f\n",
                dialog_painted, floor_painted, dialog_painted / floor_painted);
    // The report is built and recorded before the dialog is made: the dialog's first paint may
    // come that much after the plain window's, and no later.
    const double report = median(parts[0]);
    std::printf("first paint after the plain window's and the report's own time (%.2f): %+.2f "
                "(goal: at most 0)\n",
                report, dialog_painted - floor_painted - report);
    std::printf("entry call to first loop answer    %7.2f   plain window %7.2f   ratio %.2f\n",
                dialog_answered, floor_answered, dialog_answered / floor_answered);
    const double alone = median(dialog_alone);
    std::printf("dialog alone (made until visible)  %7.2f   plain window %7.2f   ratio %.2f\n",
                alone, floor_visible, alone / floor_visible);
    return 0;
}
