/*
 * Builds a window of fixed size from a table of system controls and connects it to a split
 * session. User actions arrive as messages in handle(), which starts the session, opens a chooser
 * or closes the window; the session answers through the view methods, such as show_status and
 * enable_split. A job's reports come back through the reporter as job_message and are handed to
 * the session on the window's thread. Creation runs in a strict order: window, reporter, controls,
 * then font and layout. Every path that ends the window waits for the job before the object goes.
 */
#include "win/main_window.h"

#include "front/dropped_paths.h"
#include "front/segment_size.h"
#include "front/window_look.h"
#include "front/window_texts.h"
#include "win/chooser_store.h"
#include "win/wide_text.h"
#include "win/window_layout.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tranchette::win {

namespace {

// Used to register the class and again in dispatch(), which recognises the main window by this
// name.
constexpr wchar_t window_class_name[] = L"TranchetteWindow";

// RGB puts red in the lowest byte: red 1, green 2, blue 3 become 0x00030201.
constexpr COLORREF colour_ref(front::Rgb rgb) {
    return RGB(rgb.red, rgb.green, rgb.blue);
}

// The light grey theme of the Qt window: the same window and field colours.
constexpr COLORREF window_colour = colour_ref(front::window_colour);
constexpr COLORREF field_colour = colour_ref(front::field_colour);
constexpr COLORREF text_colour = colour_ref(front::text_colour);

/// The rows of the window, top to bottom, left to right: the order of the keyboard focus too.
struct WindowControl {
    ControlId id;
    const wchar_t* window_class;
    DWORD style;
    std::string_view text;
};

// create_controls() makes the controls in this order, which becomes their z-order and so the Tab
// order. The table also drives apply_dpi(), so a control added here gets its font there, but it
// needs an entry in layout() as well, or it keeps its size of zero.
const WindowControl window_controls[] = {
    // Each field comes right after its label, which gives it its accessible name.
    {input_label_id, WC_STATICW, SS_LEFT, front::input_label_text},
    {input_field_id, WC_EDITW, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, ""},
    {input_browse_id, WC_BUTTONW, WS_TABSTOP | BS_PUSHBUTTON, front::browse_button_text},
    {output_label_id, WC_STATICW, SS_LEFT, front::output_label_text},
    {output_field_id, WC_EDITW, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, ""},
    {output_browse_id, WC_BUTTONW, WS_TABSTOP | BS_PUSHBUTTON, front::browse_button_text},
    {segment_size_label_id, WC_STATICW, SS_LEFT, front::segment_size_label_text},
    {segment_size_id, WC_EDITW, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL,
     front::initial_segment_size_text},
    {segment_spin_id, UPDOWN_CLASSW, UDS_ARROWKEYS | UDS_NOTHOUSANDS, ""},
    {split_button_id, WC_BUTTONW, WS_TABSTOP | BS_DEFPUSHBUTTON, front::split_button_text},
    {exit_button_id, WC_BUTTONW, WS_TABSTOP | BS_PUSHBUTTON, front::exit_button_text},
    // A read-only edit rather than a static text, so that an error naming a long path can be
    // selected and copied.
    {status_id, WC_EDITW, WS_TABSTOP | ES_MULTILINE | ES_READONLY, front::initial_status},
    {progress_id, PROGRESS_CLASSW, PBS_SMOOTH, ""},
};

/// The status edit takes every key by default, Tab and Return among them; here it keeps the
/// dialog keys to the window, like the other fields.
LRESULT CALLBACK status_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                  DWORD_PTR) {
    // IsDialogMessageW sends this message to learn which keys the control wants. Only two bits are
    // cleared, so the arrow keys still move the caret in the text.
    if (message == WM_GETDLGCODE) {
        return DefSubclassProc(window, message, wparam, lparam) &
               ~(DLGC_WANTALLKEYS | DLGC_WANTTAB);
    }
    return DefSubclassProc(window, message, wparam, lparam);
}

// Measures in the font currently selected into dc, so the caller has to select the right one
// first. The size is in pixels and covers a single line.
SIZE text_size(HDC dc, const std::wstring& text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size;
}

} // namespace

// The returned object owns the window, and the window holds a plain pointer back to it. The object
// therefore has to stay at one address, which the unique_ptr ensures.
std::unique_ptr<MainWindow> MainWindow::create(HINSTANCE instance, WindowOptions options) {
    // A static initialiser runs once per process, so later windows reuse the class. A failed
    // registration is remembered as well: each later call then returns null without trying again.
    static const bool registered = [instance] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.style = CS_HREDRAW | CS_VREDRAW;
        window_class.lpfnWndProc = window_procedure;
        window_class.hInstance = instance;
        window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        // This brush belongs to the class, and the system frees it with the class. It is separate
        // from background_, which each window creates and deletes for itself.
        window_class.hbrBackground = CreateSolidBrush(window_colour);
        window_class.lpszClassName = window_class_name;
        window_class.hIcon = static_cast<HICON>(
            LoadImageW(instance, L"IDI_ICON1", IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
        window_class.hIconSm = static_cast<HICON>(LoadImageW(instance, L"IDI_ICON1", IMAGE_ICON,
                                                             GetSystemMetrics(SM_CXSMICON),
                                                             GetSystemMetrics(SM_CYSMICON), 0));
        return RegisterClassExW(&window_class) != 0;
    }();
    if (!registered) {
        return nullptr;
    }
    std::unique_ptr<MainWindow> window(new MainWindow(std::move(options)));
    // The last argument reaches window_procedure in WM_NCCREATE, so window_ is already set when
    // this call returns. The style has no sizing border and no maximise box, because layout()
    // alone decides the size; the default size given here is replaced before the window is shown.
    const HWND handle = CreateWindowExW(
        0, window_class_name, widen(front::window_title).c_str(),
        WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, window.get());
    if (handle == nullptr) {
        return nullptr;
    }
    // The reporter needs the window handle, so it can't exist earlier; take_job_items() checks for
    // that. The controls have to exist before apply_dpi(), which sends them the font and places
    // them.
    window->reporter_ = std::make_unique<WindowJobReporter>(handle);
    window->create_controls();
    window->apply_dpi(GetDpiForWindow(handle));
    DragAcceptFiles(handle, TRUE);
    return window;
}

MainWindow::MainWindow(WindowOptions options) : options_(std::move(options)) {
    background_ = CreateSolidBrush(window_colour);
    field_background_ = CreateSolidBrush(field_colour);
}

// DestroyWindow runs the WM_DESTROY case while the members are still alive. The GDI objects go
// last, since the controls use the font and the brushes until they are destroyed.
MainWindow::~MainWindow() {
    if (window_ != nullptr) {
        DestroyWindow(window_);
    }
    // WM_DESTROY has already waited if there was a window; this call also covers an object whose
    // window_ is null.
    session_.stop_and_wait();
    DeleteObject(font_);
    DeleteObject(background_);
    DeleteObject(field_background_);
}

void MainWindow::show(int show_command) {
    ShowWindow(window_, show_command);
    UpdateWindow(window_);
    SetFocus(control(input_field_id));
}

void MainWindow::create_controls() {
    const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window_, GWLP_HINSTANCE));
    // The controls start with no size and no place; layout() gives them both. For a child window
    // the menu argument carries the identifier that control() looks up later.
    for (const WindowControl& each : window_controls) {
        CreateWindowExW(0, each.window_class, widen(each.text).c_str(),
                        WS_CHILD | WS_VISIBLE | each.style, 0, 0, 0, 0, window_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(each.id)), instance, nullptr);
    }
    const HWND spin = control(segment_spin_id);
    // The arrows step through 1000 to 999999; the field's text is never set by the control
    // itself (no UDS_SETBUDDYINT), so any typed text stays as it is until an arrow is used.
    SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(control(segment_size_id)), 0);
    // With the lower bound below the upper one, the up arrow reports a positive iDelta and the
    // down arrow a negative one.
    SendMessageW(spin, UDM_SETRANGE32, static_cast<WPARAM>(front::first_step_value),
                 static_cast<LPARAM>(front::last_step_value));
    SendMessageW(control(progress_id), PBM_SETRANGE32, 0, 100);
    SendMessageW(control(progress_id), PBM_SETPOS, 0, 0);
    SetWindowSubclass(control(status_id), status_procedure, 1, 0);
}

// Runs once at creation and again on each change of DPI. It replaces the font first, because
// layout() derives its sizes from the measured text.
void MainWindow::apply_dpi(UINT dpi) {
    // GetDpiForWindow returns 0 for an invalid window; 96 is the DPI of 100% scaling.
    dpi_ = dpi == 0 ? 96 : dpi;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    LOGFONTW message_font{};
    if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi_)) {
        message_font = metrics.lfMessageFont;
    } else {
        // A negative height asks for the height of the characters; a positive one would mean the
        // whole cell, with its internal leading.
        message_font.lfHeight = -scaled(12, static_cast<int>(dpi_));
        wcscpy(message_font.lfFaceName, L"Segoe UI");
    }
    const HFONT font = CreateFontIndirectW(&message_font);
    // The controls don't own the font they are given, so they all switch to the new one before the
    // old one is deleted. In the other order they would hold a deleted handle for a while.
    for (const WindowControl& each : window_controls) {
        SendMessageW(control(each.id), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    if (font_ != nullptr) {
        DeleteObject(font_);
    }
    font_ = font;
    layout();
}

void MainWindow::layout() {
    const HDC dc = GetDC(window_);
    // A fresh device context has the system's default font, so the window's own is selected for
    // measuring. The old one is put back before the release, so that font_ is not left selected
    // and can be deleted later.
    const HGDIOBJ old_font = SelectObject(dc, font_);
    TEXTMETRICW text_metrics{};
    GetTextMetricsW(dc, &text_metrics);
    const auto width_of = [&](std::string_view text) {
        return static_cast<int>(text_size(dc, widen(text)).cx);
    };
    LayoutMetrics metrics;
    metrics.dpi = static_cast<int>(dpi_);
    metrics.char_width = static_cast<int>(text_size(dc, L"0").cx);
    metrics.line_height = static_cast<int>(text_metrics.tmHeight);
    metrics.browse_text_width = width_of(front::browse_button_text);
    metrics.split_text_width = width_of(front::split_button_text);
    metrics.exit_text_width = width_of(front::exit_button_text);
    metrics.segment_size_label_text_width = width_of(front::segment_size_label_text);
    metrics.spin_width = GetSystemMetricsForDpi(SM_CXVSCROLL, dpi_);
    SelectObject(dc, old_font);
    ReleaseDC(window_, dc);

    // The arithmetic is done apart from the window: this call gets only measurements and returns
    // rectangles in client coordinates.
    const WindowLayout layout = layout_window(metrics);
    const std::pair<ControlId, ControlRect> places[] = {
        {input_label_id, layout.input_label},
        {input_field_id, layout.input_field},
        {input_browse_id, layout.input_browse},
        {output_label_id, layout.output_label},
        {output_field_id, layout.output_field},
        {output_browse_id, layout.output_browse},
        {segment_size_label_id, layout.segment_size_label},
        {segment_size_id, layout.segment_size},
        {segment_spin_id, layout.segment_spin},
        {split_button_id, layout.split_button},
        {exit_button_id, layout.exit_button},
        {status_id, layout.status},
        {progress_id, layout.progress},
    };
    // SWP_NOZORDER matters here: a change of z-order would change the Tab order too.
    for (const auto& [id, rect] : places) {
        SetWindowPos(control(id), nullptr, rect.x, rect.y, rect.width, rect.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // The layout gives the client area, while SetWindowPos takes the outer size. The adjusted
    // rectangle has negative left and top edges: a client width of 400 with borders of 8 gives -8
    // to 408, hence a width of 416.
    RECT frame{0, 0, layout.client_width, layout.client_height};
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
    const DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE));
    AdjustWindowRectExForDpi(&frame, style, FALSE, ex_style, dpi_);
    SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(window_, nullptr, TRUE);
}

// One character is added for the terminator that GetWindowTextW writes. The second resize cuts the
// text to the count really copied, which drops the terminator; an empty field gives an empty
// string.
std::wstring MainWindow::text_of(ControlId id) const {
    const HWND field = control(id);
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(field)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(field, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The fields are passed on as typed, without any check here; the size goes as text rather than as
// a number.
void MainWindow::split_clicked() {
    session_.split(std::filesystem::path(text_of(input_field_id)),
                   std::filesystem::path(text_of(output_field_id)),
                   narrow(text_of(segment_size_id)), *reporter_);
}

// Takes at most one item for each job_message, and does nothing if there is none. A status carries
// only text, while an event has a payload besides its name.
void MainWindow::take_job_items() {
    JobItem item;
    if (!reporter_ || !reporter_->take(item)) {
        return;
    }
    if (item.kind == JobItem::Kind::status) {
        session_.job_status(narrow(item.text));
    } else {
        session_.job_event(narrow(item.text), item.payload);
    }
}

void MainWindow::show_status(const std::string& text) {
    SetWindowTextW(control(status_id), widen(text).c_str());
}

void MainWindow::show_progress(int value) {
    SendMessageW(control(progress_id), PBM_SETPOS, static_cast<WPARAM>(value), 0);
}

void MainWindow::enable_split(bool enabled) {
    const HWND split_button = control(split_button_id);
    // The focus has to move before the button is disabled; afterwards keystrokes would go to a
    // disabled window and the dialog keys would stop working.
    if (!enabled && GetFocus() == split_button) {
        // A disabled button cannot keep the keyboard.
        SetFocus(control(exit_button_id));
    }
    EnableWindow(split_button, enabled ? TRUE : FALSE);
}

void MainWindow::show_error(const std::string& text) {
    options_.dialogs.show_error(window_, widen(text));
}

// The folder travels with the message, so that the pop-up can offer to open it.
void MainWindow::show_success(const std::string& text, const std::filesystem::path& folder) {
    options_.dialogs.show_message(window_, widen(front::success_title), widen(text),
                                  folder.wstring());
}

front::OlderFilesAnswer MainWindow::ask_about_older_files(const std::string& question) {
    return options_.dialogs.ask_to_remove(window_, widen(front::older_files_title), widen(question))
               ? front::OlderFilesAnswer::remove
               : front::OlderFilesAnswer::keep;
}

// A cancelled dialog returns an empty path, which leaves both the field and the remembered folder
// as they were. The folder is stored as soon as a file is picked, whether or not a split follows.
void MainWindow::choose_input_file() {
    const std::wstring path = options_.dialogs.choose_input_file(
        window_, read_chooser_folder(options_.settings_file, front::Chooser::input_file));
    if (!path.empty()) {
        SetWindowTextW(control(input_field_id), path.c_str());
        write_chooser_folder(options_.settings_file, front::Chooser::input_file,
                             front::folder_to_remember(front::Chooser::input_file, path).wstring());
    }
}

void MainWindow::choose_output_dir() {
    const std::wstring path = options_.dialogs.choose_output_dir(
        window_, read_chooser_folder(options_.settings_file, front::Chooser::output_dir));
    if (!path.empty()) {
        SetWindowTextW(control(output_field_id), path.c_str());
        // The choice is itself a folder, so it is stored as it is, without the folder_to_remember
        // step of the input file.
        write_chooser_folder(options_.settings_file, front::Chooser::output_dir, path);
    }
}

// Copies the paths out of the drop before DragFinish frees it. The choice holds indexes into that
// list, and each of the two may be absent, in which case its field keeps its text.
void MainWindow::drop_files(HDROP drop) {
    std::vector<std::filesystem::path> paths;
    // The index 0xFFFFFFFF asks for the number of dropped items instead of a path.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // Without a buffer the call returns the length without the terminator, hence the extra
        // character; the second call returns the count copied, which trims it off again.
        std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
        paths.emplace_back(std::move(path));
    }
    DragFinish(drop);
    const front::DroppedChoice choice = front::choose_dropped(paths);
    if (choice.input_file) {
        SetWindowTextW(control(input_field_id), paths[*choice.input_file].c_str());
    }
    if (choice.output_dir) {
        SetWindowTextW(control(output_field_id), paths[*choice.output_dir].c_str());
    }
}

// Reached from the Exit button and from WM_CLOSE. The wait blocks this thread, so hiding first
// keeps an unresponsive window off the screen. DestroyWindow then leads to WM_DESTROY, which ends
// the message loop.
void MainWindow::close() {
    // The window goes at once; a running job stops after the file it is writing.
    ShowWindow(window_, SW_HIDE);
    session_.stop_and_wait();
    DestroyWindow(window_);
}

LRESULT CALLBACK MainWindow::window_procedure(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam) {
    // Ties the window to its object through the user data. Some messages, such as
    // WM_GETMINMAXINFO, come before this one; they find no pointer and go to the default handling,
    // as do those that follow WM_DESTROY.
    if (message == WM_NCCREATE) {
        auto* self =
            static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    return self->handle(message, wparam, lparam);
}

LRESULT MainWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_COMMAND: {
        // The low word is the control's identifier and the high word the notification code.
        // BN_CLICKED is 0, as is the high word of the commands that IsDialogMessageW sends for
        // Return and Escape, while the change and focus notices of the edits are filtered out.
        const int id = LOWORD(wparam);
        if (HIWORD(wparam) != BN_CLICKED) {
            break;
        }
        switch (id) {
        case IDOK: // Return in a field
            // Return sends this command even while the button is disabled, so the state is checked
            // here to keep a second split from starting.
            if (IsWindowEnabled(control(split_button_id))) {
                split_clicked();
            }
            return 0;
        case split_button_id:
            split_clicked();
            return 0;
        case exit_button_id:
            close();
            return 0;
        case input_browse_id:
            choose_input_file();
            return 0;
        case output_browse_id:
            choose_output_dir();
            return 0;
        // Escape arrives as IDCANCEL and ends up here, so it does not close the window.
        default:
            break;
        }
        break;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lparam);
        if (header->idFrom == segment_spin_id && header->code == UDN_DELTAPOS) {
            const auto* change = reinterpret_cast<const NMUPDOWN*>(lparam);
            // The step starts from the text now in the field, so a typed number counts as the
            // current value.
            const std::int64_t next =
                front::stepped_segment_size(narrow(text_of(segment_size_id)), change->iDelta);
            SetWindowTextW(control(segment_size_id), std::to_wstring(next).c_str());
            return TRUE; // the control keeps no position of its own
        }
        break;
    }
    case job_message:
        take_job_items();
        return 0;
    case WM_DROPFILES:
        drop_files(reinterpret_cast<HDROP>(wparam));
        return 0;
    // A read-only edit sends this message rather than WM_CTLCOLOREDIT, so the status text gets the
    // window's colour like the labels do. The returned brush stays owned by this object.
    case WM_CTLCOLORSTATIC: {
        const HDC dc = reinterpret_cast<HDC>(wparam);
        SetTextColor(dc, text_colour);
        SetBkColor(dc, window_colour);
        return reinterpret_cast<LRESULT>(background_);
    }
    case WM_CTLCOLOREDIT: {
        const HDC dc = reinterpret_cast<HDC>(wparam);
        SetTextColor(dc, text_colour);
        SetBkColor(dc, field_colour);
        return reinterpret_cast<LRESULT>(field_background_);
    }
    case WM_CTLCOLORBTN:
        return reinterpret_cast<LRESULT>(background_);
    case WM_DPICHANGED: {
        // Both words of wparam hold the same DPI. This call resizes the window, so the move below
        // needs only the position.
        apply_dpi(HIWORD(wparam));
        // The system suggests where the window goes on the new monitor; its size is ours.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_ACTIVATE:
        // As a dialog does: the keyboard goes back to the control that had it before a pop-up
        // or another program took it.
        if (LOWORD(wparam) == WA_INACTIVE) {
            // The focus is still on the control while the window is being deactivated. It is kept
            // only if it is one of the window's own children.
            const HWND focus = GetFocus();
            if (focus != nullptr && IsChild(window_, focus)) {
                last_focus_ = focus;
            }
        } else if (last_focus_ != nullptr && IsWindow(last_focus_) &&
                   IsWindowEnabled(last_focus_)) {
            // Returning at once skips the default handling, which would put the focus on the
            // window itself. A control disabled in the meantime, such as the split button during a
            // job, is left to that default.
            SetFocus(last_focus_);
            return 0;
        }
        break;
    case WM_CLOSE:
        close();
        return 0;
    case WM_DESTROY:
        // Covers a window destroyed without close(), as the destructor does; the job must not
        // outlive the window it reports to.
        session_.stop_and_wait();
        // Later messages, such as WM_NCDESTROY, no longer find the object and get the default
        // handling. A null window_ makes closed() true and keeps the destructor from destroying
        // the window twice.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        window_ = nullptr;
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window_, message, wparam, lparam);
}

void MainWindow::dispatch(MSG& message) {
    // A message's target is often a control, so the check is made on its top-level window. Thread
    // messages have no window; they and the messages of other window classes take the ordinary
    // path. A message that IsDialogMessageW has handled must not be dispatched again.
    const HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    wchar_t class_name[64] = L"";
    if (root != nullptr && GetClassNameW(root, class_name, 64) > 0 &&
        wcscmp(class_name, window_class_name) == 0 && IsDialogMessageW(root, &message)) {
        return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

int run_message_loop() {
    MSG message{};
    // GetMessageW returns 0 for WM_QUIT and -1 on an error; both end the loop. After WM_QUIT,
    // wParam is the value given to PostQuitMessage, here 0.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        MainWindow::dispatch(message);
    }
    return static_cast<int>(message.wParam);
}

} // namespace tranchette::win
