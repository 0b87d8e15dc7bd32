// The Windows window, driven in its own process: fields set with SetWindowTextW, buttons pressed
// with BM_CLICK, the message queue pumped as the program's loop does, and the pop-ups and
// choosers seen and answered through the window's dialog seam (and once as the real ones).
#include "front/window_texts.h"
#include "tests/front/job_documents.h"
#include "tests/reference/canonical_json.h"
#include "tests/reference/general_split_oracle.h"
#include "tests/support/compressed_bytes.h"
#include "tests/support/test_files.h"
#include "win/main_window.h"
#include "win/wide_text.h"

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <oleacc.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace tranchette::win {
namespace {

using tests::TempDir;

/// What the window showed through its dialogs, and what the choosers answer next.
struct DialogLog {
    std::vector<std::wstring> shown;      ///< "Error: text", "Success: text", "{title}: question"
    std::vector<std::wstring> folders;    ///< the "Open Folder" folder of each message
    std::vector<bool> split_enabled;      ///< whether "Split JSON" was enabled during each message
    std::vector<std::wstring> start_dirs; ///< where each chooser was asked to start
    std::wstring next_file;
    std::wstring next_folder;
    bool remove_answer = false;          ///< the answer to each question to remove older files
    std::function<void()> before_answer; ///< what happens while a question waits
    std::vector<bool> split_enabled_during_question;
};

WindowDialogs recording_dialogs(const std::shared_ptr<DialogLog>& log) {
    WindowDialogs dialogs;
    dialogs.show_error = [log](HWND, const std::wstring& text) {
        log->shown.push_back(L"Error: " + text);
    };
    dialogs.show_message = [log](HWND owner, const std::wstring& title, const std::wstring& text,
                                 const std::wstring& folder) {
        log->shown.push_back(title + L": " + text);
        log->folders.push_back(folder);
        log->split_enabled.push_back(IsWindowEnabled(GetDlgItem(owner, split_button_id)) != 0);
    };
    dialogs.ask_to_remove = [log](HWND owner, const std::wstring& title, const std::wstring& text) {
        log->shown.push_back(title + L": " + text);
        log->split_enabled_during_question.push_back(
            IsWindowEnabled(GetDlgItem(owner, split_button_id)) != 0);
        if (log->before_answer) {
            log->before_answer();
        }
        return log->remove_answer;
    };
    dialogs.choose_input_file = [log](HWND, const std::wstring& start) {
        log->start_dirs.push_back(start);
        return log->next_file;
    };
    dialogs.choose_output_dir = [log](HWND, const std::wstring& start) {
        log->start_dirs.push_back(start);
        return log->next_folder;
    };
    return dialogs;
}

using tests::ExpectedFile;
using tests::record_files;
using tests::record_names;
using tests::record_statuses;
using tests::records_document;
using tests::records_envelope;
using tests::with_folder_five;

void pump() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message != WM_QUIT) {
            MainWindow::dispatch(message);
        }
    }
}

/// Pumps messages until `done` holds or a minute has passed; returns `done()`.
bool pump_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        pump();
        Sleep(2);
    }
    pump();
    return done();
}

std::wstring text_of(HWND control) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring wide(const std::filesystem::path& path) {
    return path.wstring();
}

std::vector<std::wstring> wide(const std::vector<std::string>& texts) {
    std::vector<std::wstring> result;
    for (const std::string& text : texts) {
        result.push_back(widen(text));
    }
    return result;
}

/// A dropped list of paths, as Explorer hands it to a window (the window frees it).
HDROP make_drop(const std::vector<std::wstring>& paths) {
    std::wstring list;
    for (const std::wstring& path : paths) {
        list += path;
        list.push_back(L'\0');
    }
    list.push_back(L'\0');
    const std::size_t bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
    const HGLOBAL memory = GlobalAlloc(GHND, bytes);
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), list.data(),
                list.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

/// Every text "-STATUS-" took and every position "-PROGRESS-" took, in order, as the window set
/// them.
struct ControlLog {
    std::vector<std::wstring> statuses;
    std::vector<int> positions;
};

LRESULT CALLBACK watch_status(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                              DWORD_PTR log) {
    if (message == WM_SETTEXT) {
        reinterpret_cast<ControlLog*>(log)->statuses.emplace_back(
            reinterpret_cast<const wchar_t*>(lparam));
    }
    return DefSubclassProc(window, message, wparam, lparam);
}

LRESULT CALLBACK watch_progress(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                DWORD_PTR log) {
    if (message == PBM_SETPOS) {
        reinterpret_cast<ControlLog*>(log)->positions.push_back(static_cast<int>(wparam));
    }
    return DefSubclassProc(window, message, wparam, lparam);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { window = open_window(); }

    std::unique_ptr<MainWindow> open_window() {
        WindowOptions options;
        options.dialogs = recording_dialogs(log);
        options.settings_file = settings.path() / L"Tranchette" / L"tranchette.ini";
        auto made = MainWindow::create(GetModuleHandleW(nullptr), std::move(options));
        EXPECT_TRUE(made);
        if (made) {
            controls = ControlLog{};
            SetWindowSubclass(made->control(status_id), watch_status, 2,
                              reinterpret_cast<DWORD_PTR>(&controls));
            SetWindowSubclass(made->control(progress_id), watch_progress, 2,
                              reinterpret_cast<DWORD_PTR>(&controls));
            made->show(SW_SHOWNORMAL);
            pump();
        }
        return made;
    }

    HWND control(ControlId id) const { return window->control(id); }
    void set(ControlId id, const std::wstring& text) { SetWindowTextW(control(id), text.c_str()); }
    void click(ControlId id) {
        SendMessageW(control(id), BM_CLICK, 0, 0);
        pump();
    }
    /// Presses "Split JSON" and waits until the job (if one started) has been handled.
    void split_and_wait() {
        click(split_button_id);
        ASSERT_TRUE(pump_until([&] { return !window->job_running(); }));
    }
    int progress() const {
        return static_cast<int>(SendMessageW(control(progress_id), PBM_GETPOS, 0, 0));
    }
    /// `document` in export.json, and the fields naming it and an empty folder "out".
    void prepare_job(const std::string& document) {
        tests::write_file(dir / "export.json", document);
        std::filesystem::create_directory(dir / "out");
        set(input_field_id, wide(dir / "export.json"));
        set(output_field_id, wide(dir / "out"));
    }

    std::shared_ptr<DialogLog> log = std::make_shared<DialogLog>();
    ControlLog controls;
    TempDir settings;
    TempDir dir;
    std::unique_ptr<MainWindow> window;
};

TEST_F(WindowTest, OpensAsTheWindowDescribes) {
    ASSERT_TRUE(window);
    EXPECT_EQ(text_of(window->handle()), L"Tranchette");
    EXPECT_EQ(text_of(control(input_label_id)), L"Select Input JSON File:");
    EXPECT_EQ(text_of(control(output_label_id)), L"Select Output Directory:");
    EXPECT_EQ(text_of(control(segment_size_label_id)), L"Set Segment Size (Records per/file):");
    EXPECT_EQ(text_of(control(input_field_id)), L"");
    EXPECT_EQ(text_of(control(output_field_id)), L"");
    EXPECT_EQ(text_of(control(segment_size_id)), L"5000000");
    EXPECT_EQ(text_of(control(split_button_id)), L"Split JSON");
    EXPECT_EQ(text_of(control(exit_button_id)), L"Exit");
    EXPECT_EQ(text_of(control(status_id)), L"Total Items: 0");
    EXPECT_TRUE(IsWindowEnabled(control(split_button_id)));
    PBRANGE range{};
    SendMessageW(control(progress_id), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, 100);
    EXPECT_EQ(progress(), 0);
    // The arrows of "-SEGMENT_SIZE-" step through 1000 to 999999, beside the field.
    int lowest = 0;
    int highest = 0;
    SendMessageW(control(segment_spin_id), UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lowest),
                 reinterpret_cast<LPARAM>(&highest));
    EXPECT_EQ(lowest, 1000);
    EXPECT_EQ(highest, 999999);
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(control(segment_spin_id), UDM_GETBUDDY, 0, 0)),
              control(segment_size_id));
    // The status line can be selected and copied, and reached with Tab.
    const LONG_PTR status_style = GetWindowLongPtrW(control(status_id), GWL_STYLE);
    EXPECT_TRUE(status_style & ES_READONLY);
    EXPECT_TRUE(status_style & WS_TABSTOP);
    EXPECT_EQ(GetFocus(), control(input_field_id));

    // The fields hold 45 characters, the status line 40 by 2 lines, all in the window.
    const HDC dc = GetDC(control(input_field_id));
    SelectObject(dc,
                 reinterpret_cast<HFONT>(SendMessageW(control(input_field_id), WM_GETFONT, 0, 0)));
    SIZE chars{};
    GetTextExtentPoint32W(dc, std::wstring(45, L'0').c_str(), 45, &chars);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    ReleaseDC(control(input_field_id), dc);
    RECT field{}, status{}, client{};
    GetClientRect(control(input_field_id), &field);
    GetClientRect(control(status_id), &status);
    GetClientRect(window->handle(), &client);
    EXPECT_GE(field.right, chars.cx);
    EXPECT_GE(status.right, chars.cx * 40 / 45);
    EXPECT_GE(status.bottom, 2 * metrics.tmHeight);
    RECT progress_box{};
    GetWindowRect(control(progress_id), &progress_box);
    MapWindowPoints(nullptr, window->handle(), reinterpret_cast<POINT*>(&progress_box), 2);
    EXPECT_LE(progress_box.right, client.right);
}

TEST_F(WindowTest, LightGreyWithTheSystemMessageFont) {
    // The colours of the Qt window's light grey theme.
    LOGBRUSH brush{};
    GetObjectW(reinterpret_cast<HBRUSH>(GetClassLongPtrW(window->handle(), GCLP_HBRBACKGROUND)),
               sizeof brush, &brush);
    EXPECT_EQ(brush.lbColor, RGB(0xe4, 0xe4, 0xe4));
    const HDC dc = GetDC(window->handle());
    const struct {
        UINT message;
        ControlId id;
        COLORREF background;
    } colours[] = {{WM_CTLCOLORSTATIC, input_label_id, RGB(0xe4, 0xe4, 0xe4)},
                   {WM_CTLCOLORSTATIC, status_id, RGB(0xe4, 0xe4, 0xe4)},
                   {WM_CTLCOLOREDIT, input_field_id, RGB(0xfa, 0xfa, 0xfa)}};
    for (const auto& colour : colours) {
        const auto answer = reinterpret_cast<HBRUSH>(
            SendMessageW(window->handle(), colour.message, reinterpret_cast<WPARAM>(dc),
                         reinterpret_cast<LPARAM>(control(colour.id))));
        GetObjectW(answer, sizeof brush, &brush);
        EXPECT_EQ(brush.lbColor, colour.background) << colour.id;
        EXPECT_EQ(GetBkColor(dc), colour.background) << colour.id;
        EXPECT_EQ(GetTextColor(dc), RGB(0x1e, 0x1e, 0x1e)) << colour.id;
    }
    ReleaseDC(window->handle(), dc);

    // Every control in the system's message font, at the window's DPI.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ASSERT_TRUE(SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0,
                                           GetDpiForWindow(window->handle())));
    for (const ControlId id : {input_label_id, input_field_id, input_browse_id, segment_size_id,
                               split_button_id, status_id}) {
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control(id), WM_GETFONT, 0, 0)),
                   sizeof font, &font);
        EXPECT_EQ(std::wstring(font.lfFaceName), std::wstring(metrics.lfMessageFont.lfFaceName))
            << id;
        EXPECT_EQ(font.lfHeight, metrics.lfMessageFont.lfHeight) << id;
    }
}

TEST_F(WindowTest, EachFieldIsNamedByItsLabel) {
    const std::pair<ControlId, const wchar_t*> fields[] = {
        {input_field_id, L"Select Input JSON File:"},
        {output_field_id, L"Select Output Directory:"},
        {segment_size_id, L"Set Segment Size (Records per/file):"}};
    for (const auto& [id, label] : fields) {
        IAccessible* accessible = nullptr;
        ASSERT_EQ(AccessibleObjectFromWindow(control(id), static_cast<DWORD>(OBJID_CLIENT),
                                             __uuidof(IAccessible),
                                             reinterpret_cast<void**>(&accessible)),
                  S_OK);
        VARIANT self{};
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        BSTR name = nullptr;
        EXPECT_EQ(accessible->get_accName(self, &name), S_OK);
        // Screen readers take the text of the label just before the field.
        EXPECT_EQ(std::wstring(name ? name : L""), label);
        SysFreeString(name);
        accessible->Release();
    }
}

TEST_F(WindowTest, StatusLineCanBeCopied) {
    SendMessageW(control(status_id), EM_SETSEL, 0, -1);
    SendMessageW(control(status_id), WM_COPY, 0, 0);
    ASSERT_TRUE(OpenClipboard(window->handle()));
    std::wstring copied;
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        copied = static_cast<const wchar_t*>(GlobalLock(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    EXPECT_EQ(copied, L"Total Items: 0");
}

TEST_F(WindowTest, LaysItselfOutAgainForANewScale) {
    const auto size_of = [](HWND handle) {
        RECT box{};
        GetWindowRect(handle, &box);
        return SIZE{box.right - box.left, box.bottom - box.top};
    };
    const UINT dpi = GetDpiForWindow(window->handle());
    const SIZE field = size_of(control(input_field_id));
    const SIZE progress_bar = size_of(control(progress_id));
    RECT client{};
    GetClientRect(window->handle(), &client);

    // Moved to a monitor at one and a half times the scale.
    const UINT larger = dpi * 3 / 2;
    RECT suggested{0, 0, 10, 10};
    SendMessageW(window->handle(), WM_DPICHANGED, MAKEWPARAM(larger, larger),
                 reinterpret_cast<LPARAM>(&suggested));
    RECT larger_client{};
    GetClientRect(window->handle(), &larger_client);
    EXPECT_EQ(size_of(control(progress_id)).cy, MulDiv(20, static_cast<int>(larger), 96));
    EXPECT_NEAR(static_cast<double>(size_of(control(input_field_id)).cx) / field.cx, 1.5, 0.15);
    EXPECT_NEAR(static_cast<double>(larger_client.right) / client.right, 1.5, 0.15);
    EXPECT_NEAR(static_cast<double>(larger_client.bottom) / client.bottom, 1.5, 0.15);

    // And back: exactly as it was.
    SendMessageW(window->handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                 reinterpret_cast<LPARAM>(&suggested));
    RECT back{};
    GetClientRect(window->handle(), &back);
    EXPECT_EQ(back.right, client.right);
    EXPECT_EQ(back.bottom, client.bottom);
    EXPECT_EQ(size_of(control(progress_id)).cx, progress_bar.cx);
}

struct CheckCase {
    const char* name;
    const wchar_t* size;
    enum Place { file, folder, missing, empty } input, output;
    const wchar_t* expected;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitChecks : public WindowTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(SplitChecks, FirstFailureInItsPopUp) {
    const CheckCase& c = GetParam();
    tests::write_file(dir / "export.json", records_document(3));
    const auto place = [&](CheckCase::Place p) -> std::wstring {
        switch (p) {
        case CheckCase::file:
            return wide(dir / "export.json");
        case CheckCase::folder:
            return wide(dir.path());
        case CheckCase::missing:
            return wide(dir / "nowhere");
        case CheckCase::empty:
            break;
        }
        return L"";
    };
    set(input_field_id, place(c.input));
    set(output_field_id, place(c.output));
    set(segment_size_id, c.size);
    click(split_button_id);
    EXPECT_EQ(log->shown, std::vector<std::wstring>{std::wstring(L"Error: ") + c.expected});
    EXPECT_FALSE(window->job_running());
    EXPECT_TRUE(IsWindowEnabled(control(split_button_id)));
    // The fields keep what the user typed.
    EXPECT_EQ(text_of(control(segment_size_id)), c.size);
    EXPECT_EQ(text_of(control(input_field_id)), place(c.input));
    EXPECT_EQ(tests::list_dir(dir.path()), std::vector<std::string>{"export.json"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitChecks,
    ::testing::Values(CheckCase{"empty_input", L"5000000", CheckCase::empty, CheckCase::folder,
                                L"Invalid input JSON file. Please select a valid file."},
                      CheckCase{"letters_with_invalid_paths", L"abc", CheckCase::missing,
                                CheckCase::missing, L"Segment size must be an integer."},
                      CheckCase{"file_as_output", L"10", CheckCase::file, CheckCase::file,
                                L"Invalid output directory. Please select a valid directory."}),
    [](const auto& info) { return std::string(info.param.name); });

struct JobCase {
    const char* name;
    std::string document;
    const wchar_t* size_text; ///< null: the size the window opens with
    std::vector<ExpectedFile> files;
    std::vector<std::string> statuses;
    std::vector<int> positions;
};

void PrintTo(const JobCase& c, std::ostream* os) {
    *os << c.name;
}

class Jobs : public WindowTest, public ::testing::WithParamInterface<JobCase> {};

TEST_P(Jobs, WriteWhatTheReferencePrintsWithCrLf) {
    const JobCase& c = GetParam();
    prepare_job(c.document);
    if (c.size_text != nullptr) {
        set(segment_size_id, c.size_text);
    }
    SendMessageW(control(split_button_id), BM_CLICK, 0, 0);
    // The job reaches the window only through its message queue, which nobody has read yet.
    EXPECT_TRUE(window->job_running());
    EXPECT_FALSE(IsWindowEnabled(control(split_button_id)));
    EXPECT_TRUE(controls.statuses.empty());
    ASSERT_TRUE(pump_until([&] { return !window->job_running(); }));

    // Every status text and progress step, in the job's order.
    EXPECT_EQ(controls.statuses, wide(c.statuses));
    EXPECT_EQ(controls.positions, c.positions);
    EXPECT_EQ(progress(), 100);
    ASSERT_EQ(log->shown.size(), 1u);
    const std::wregex success(L"^Success: Successfully split JSON into " +
                              std::to_wstring(c.files.size()) +
                              L" segments in \\d+\\.\\d\\d?seconds$");
    EXPECT_TRUE(std::regex_match(log->shown[0], success)) << narrow(log->shown[0]);
    // The pop-up comes before "Split JSON" is enabled again, and offers the output folder.
    EXPECT_EQ(log->split_enabled, std::vector<bool>{false});
    EXPECT_EQ(log->folders, std::vector<std::wstring>{wide(dir / "out")});
    EXPECT_TRUE(IsWindowEnabled(control(split_button_id)));

    // The files, byte for byte as the reference prints what each must hold, lines ending CR LF.
    std::vector<std::string> names;
    for (const ExpectedFile& file : c.files) {
        names.push_back(file.name);
    }
    ASSERT_EQ(tests::list_dir(dir / "out"), names);
    for (const ExpectedFile& file : c.files) {
        SCOPED_TRACE(file.name);
        const std::string expected = tests::pretty_printed(file.content, "\r\n");
        ASSERT_FALSE(expected.empty()) << "not JSON: " << file.content;
        EXPECT_EQ(tests::read_file(dir / "out" / file.name), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Jobs,
                         ::testing::Values(JobCase{"records",
                                                   records_document(12),
                                                   L"5",
                                                   record_files({5, 5, 2}),
                                                   record_statuses(12, {"33.33", "66.67", "100.0"}),
                                                   {33, 66, 100}}),
                         [](const auto& info) { return std::string(info.param.name); });

/// What one job through the window showed and wrote.
struct WindowRun {
    std::vector<std::wstring> statuses;
    std::vector<int> positions;
    std::vector<std::wstring> shown; ///< the job's seconds written "<seconds>"
    std::vector<std::wstring> folders;
    std::vector<std::pair<std::string, std::string>> files; ///< name and content, by name
};

// Two elements with 3 and 1 media entries: the window splits it in media mode.
const std::string media_document =
    R"({"@odata.context": "c", "value": [{"id": 1, "Media": [{"u": "a\/b"}, {"u": "c"}, )"
    R"({"u": "d"}], "tail": [1, [2e400]]}, {"id": 2, "Media": [{"u": "e"}]}]})";

class Compressed : public WindowTest {
protected:
    /// Splits `input` into the new folder `out` with segments of `size` through the window and
    /// notes all it shows and writes.
    WindowRun split(const std::filesystem::path& input, const std::filesystem::path& out,
                    const wchar_t* size) {
        std::filesystem::create_directory(out);
        controls = ControlLog{};
        log->shown.clear();
        log->folders.clear();
        set(input_field_id, wide(input));
        set(output_field_id, wide(out));
        set(segment_size_id, size);
        split_and_wait();
        WindowRun run{controls.statuses, controls.positions, {}, log->folders, {}};
        const std::wregex seconds(L" in \\d+\\.\\d\\d?seconds$");
        for (const std::wstring& shown : log->shown) {
            run.shown.push_back(std::regex_replace(shown, seconds, L" in <seconds>seconds"));
        }
        for (const std::string& name : tests::list_dir(out)) {
            run.files.emplace_back(name, tests::read_file(out / name));
        }
        return run;
    }
};

// A .json.gz through the window: the same status texts, progress, pop-up and files, byte for
// byte, as the same document's plain run, and nothing else left in the output folder.
TEST_F(Compressed, GzipInputSplitsAsThePlainFile) {
    const struct {
        const char* mode;
        std::string document;
        const wchar_t* size;
        std::size_t files;
    } cases[] = {{"records", records_document(12), L"5", 3}, {"media", media_document, L"2", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::filesystem::path folder = dir / c.mode;
        std::filesystem::create_directory(folder);
        tests::write_file(folder / "export.json", c.document);
        tests::write_file(folder / "export.json.gz", test::gzip_bytes(c.document));
        const WindowRun plain = split(folder / "export.json", folder / "plain", c.size);
        const WindowRun run = split(folder / "export.json.gz", folder / "gzip", c.size);

        ASSERT_EQ(plain.shown, std::vector<std::wstring>{L"Success: Successfully split JSON into " +
                                                         std::to_wstring(c.files) +
                                                         L" segments in <seconds>seconds"});
        ASSERT_EQ(plain.files.size(), c.files);
        EXPECT_EQ(run.statuses, plain.statuses);
        EXPECT_EQ(run.positions, plain.positions);
        EXPECT_EQ(run.shown, plain.shown);
        EXPECT_EQ(run.folders, std::vector<std::wstring>{wide(folder / "gzip")});
        EXPECT_EQ(run.files, plain.files);
        EXPECT_EQ(tests::read_file(folder / "export.json.gz"), test::gzip_bytes(c.document));
    }
}

// Inputs the job cannot read: its one error line in the status line, no pop-up, nothing in the
// output folder.
TEST_F(Compressed, DamagedGzipAndZstdEndInTheJobsErrorLine) {
    std::string damaged = test::gzip_bytes(records_document(12));
    // The first byte after the 10 of the header: a last block of the reserved type 3.
    damaged[10] = '\x07';
    tests::write_file(dir / "export.json.gz", damaged);
    const std::string document = records_document(12);
    tests::write_file(dir / "export.json.zst",
                      std::string("\x28\xb5\x2f\xfd", 4) + document.substr(0, 20));
    const std::pair<const char*, std::wstring> cases[] = {
        {"export.json.gz",
         L"': the gzip data is damaged at compressed byte 10: invalid block type"},
        {"export.json.zst", L"' is zstd-compressed, which this build does not read; decompress it "
                            L"first (zstd -d)"}};
    for (const auto& [name, rest] : cases) {
        SCOPED_TRACE(name);
        const std::filesystem::path out = dir / (std::string(name) + ".out");
        const WindowRun run = split(dir / name, out, L"5");
        const std::wstring error = L"Error: '" + wide(dir / name) + rest;
        EXPECT_EQ(run.statuses, (std::vector<std::wstring>{widen(tests::opening), error}));
        EXPECT_EQ(text_of(control(status_id)), error);
        EXPECT_TRUE(run.shown.empty());
        EXPECT_TRUE(run.files.empty());
        EXPECT_TRUE(IsWindowEnabled(control(split_button_id)));
    }
}

enum class Close { exit_button, close_box };

struct CloseCase {
    const char* name;
    Close how;
    bool during_job;
};

void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

class Closing : public WindowTest, public ::testing::WithParamInterface<CloseCase> {
protected:
    void close_window(Close how) {
        if (how == Close::exit_button) {
            click(exit_button_id);
        } else {
            PostMessageW(window->handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
            pump();
        }
    }
};

TEST_P(Closing, EndsTheWindowAndStopsTheJobWithNoPartialFile) {
    const CloseCase& c = GetParam();
    prepare_job(records_document(60000));
    set(segment_size_id, L"10");
    if (c.during_job) {
        SendMessageW(control(split_button_id), BM_CLICK, 0, 0);
        ASSERT_TRUE(window->job_running());
        // Only "Split JSON" is disabled while the job runs.
        EXPECT_FALSE(IsWindowEnabled(control(split_button_id)));
        for (const ControlId id :
             {input_field_id, input_browse_id, output_field_id, output_browse_id, segment_size_id,
              segment_spin_id, exit_button_id, status_id}) {
            EXPECT_TRUE(IsWindowEnabled(control(id))) << id;
        }
        ASSERT_TRUE(pump_until([&] { return progress() > 0; }));
        // The choosers work, and Return in a field starts nothing while the job runs.
        log->next_file = wide(dir / "other.json");
        click(input_browse_id);
        EXPECT_EQ(text_of(control(input_field_id)), wide(dir / "other.json"));
        SetFocus(control(segment_size_id));
        PostMessageW(control(segment_size_id), WM_KEYDOWN, VK_RETURN, 0);
        pump();
        EXPECT_TRUE(window->job_running());
        EXPECT_TRUE(log->shown.empty());
    }
    close_window(c.how);
    EXPECT_TRUE(window->closed());
    EXPECT_FALSE(window->job_running());
    EXPECT_TRUE(log->shown.empty());
    const std::vector<std::string> names = tests::list_dir(dir / "out");
    if (!c.during_job) {
        EXPECT_TRUE(names.empty());
        return;
    }
    EXPECT_FALSE(names.empty());
    EXPECT_LT(names.size(), 6000u);
    // Complete files under their final names only: no temporary file is left.
    const std::regex final_name("export_segment_[0-9]+\\.json");
    for (const std::string& name : names) {
        ASSERT_TRUE(std::regex_match(name, final_name)) << name;
        EXPECT_TRUE(tests::canonical_json(tests::read_file(dir / "out" / name))) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Closing,
    ::testing::Values(CloseCase{"exit_during_a_job", Close::exit_button, true},
                      CloseCase{"close_box_during_a_job", Close::close_box, true},
                      CloseCase{"exit_when_idle", Close::exit_button, false},
                      CloseCase{"close_box_when_idle", Close::close_box, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, DropFillsTheFields) {
    tests::write_file(dir / "export.json", "{}");
    std::filesystem::create_directory(dir / "out");
    // From several items the first file and the first folder are taken.
    SendMessageW(window->handle(), WM_DROPFILES,
                 reinterpret_cast<WPARAM>(
                     make_drop({wide(dir / "out"), wide(dir / "export.json"), wide(dir.path())})),
                 0);
    EXPECT_EQ(text_of(control(input_field_id)), wide(dir / "export.json"));
    EXPECT_EQ(text_of(control(output_field_id)), wide(dir / "out"));
    SendMessageW(window->handle(), WM_DROPFILES,
                 reinterpret_cast<WPARAM>(make_drop({wide(dir.path())})), 0);
    EXPECT_EQ(text_of(control(input_field_id)), wide(dir / "export.json"));
    EXPECT_EQ(text_of(control(output_field_id)), wide(dir.path()));
    // Compressed files are taken whatever their names say: the job reads what they hold.
    for (const char* name : {"export.json.gz", "export.json.zst"}) {
        tests::write_file(dir / name, "(compressed)");
        SendMessageW(window->handle(), WM_DROPFILES,
                     reinterpret_cast<WPARAM>(make_drop({wide(dir / name)})), 0);
        EXPECT_EQ(text_of(control(input_field_id)), wide(dir / name));
    }
}

struct PathCase {
    const char* name;
    std::wstring input_folder; ///< below the scratch folder
    std::wstring input_name;
    std::wstring output_folder; ///< below the scratch folder
    bool verbatim;              ///< both paths typed with the "\\?\" prefix
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

class Paths : public WindowTest, public ::testing::WithParamInterface<PathCase> {
protected:
    /// Makes the case's input (four records) and output folder and types them into the fields;
    /// returns the output folder.
    std::filesystem::path type_the_paths() {
        const PathCase& c = GetParam();
        const std::filesystem::path root = std::filesystem::absolute(dir.path());
        const std::filesystem::path input = root / c.input_folder / c.input_name;
        const std::filesystem::path output = root / c.output_folder;
        std::filesystem::create_directories(input.parent_path());
        std::filesystem::create_directories(output);
        tests::write_file(input, records_document(4));
        const std::wstring prefix = c.verbatim ? L"\\\\?\\" : L"";
        set(input_field_id, prefix + wide(input));
        set(output_field_id, prefix + wide(output));
        return output;
    }
};

TEST_P(Paths, OfAnyCharactersAndLength) {
    const PathCase& c = GetParam();
    const std::filesystem::path output = type_the_paths();
    set(segment_size_id, L"2");
    split_and_wait();
    ASSERT_EQ(log->shown.size(), 1u) << narrow(text_of(control(status_id)));
    EXPECT_EQ(log->shown[0].rfind(L"Success: ", 0), 0u) << narrow(log->shown[0]);
    // Named after the input, in the output folder. (Listing a folder beyond 260 characters is
    // beyond the runtime's directory reader; asking for one file is not.)
    const std::wstring base = std::filesystem::path(c.input_name).stem().wstring();
    const std::string expected[] = {records_envelope(0, 2), records_envelope(2, 2)};
    for (int k = 1; k <= 2; ++k) {
        const std::filesystem::path file =
            output / (base + L"_segment_" + std::to_wstring(k) + L".json");
        ASSERT_TRUE(std::filesystem::is_regular_file(file)) << narrow(wide(file));
        EXPECT_EQ(tests::read_file(file), tests::pretty_printed(expected[k - 1], "\r\n"));
    }
    EXPECT_FALSE(std::filesystem::exists(output / (base + L"_segment_3.json")));
}

/// Six folders of 50 characters: a path beyond the 260 characters of MAX_PATH.
std::wstring deep_folder() {
    std::wstring folder;
    for (int i = 0; i < 6; ++i) {
        folder += (i > 0 ? L"\\" : L"") + std::wstring(50, static_cast<wchar_t>(L'a' + i));
    }
    return folder;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Paths,
    ::testing::Values(PathCase{"non_ascii", L"dossier \u00e9t\u00e9", L"exp \u6771\u4eac.json",
                               L"sortie \u6771\u4eac \U0001F600", false},
                      PathCase{"beyond_260_characters", deep_folder(), L"export.json",
                               deep_folder(), false},
                      PathCase{"verbatim_prefix", L"exports", L"export.json", L"out", true},
                      PathCase{"verbatim_prefix_beyond_260_characters", deep_folder(),
                               L"export.json", deep_folder() + L"\\out", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct OlderCase {
    const char* name;
    const wchar_t* first_size; ///< the earlier job's, into the same folder
    bool remove;               ///< the answer to the question
    bool one_stays;            ///< one of them becomes a folder while the question waits
    std::vector<std::wstring> shown;
    std::vector<std::string> files; ///< what the folder holds at the end
    std::wstring status;
};

void PrintTo(const OlderCase& c, std::ostream* os) {
    *os << c.name;
}

class OlderFiles : public WindowTest, public ::testing::WithParamInterface<OlderCase> {};

// A job into a folder that an earlier job of the same input filled, end to end: the question in
// its pop-up, "Remove" through the window, the status line and the error pop-up of a file that
// stays. (Every answer and every set of older files: tests/front/split_session_test.cpp.)
TEST_P(OlderFiles, AreOfferedForRemovalAfterSuccess) {
    const OlderCase& c = GetParam();
    prepare_job(records_document(12));
    log->remove_answer = c.remove;
    if (c.one_stays) {
        log->before_answer = [&] {
            std::filesystem::remove(dir / "out" / "export_segment_5.json");
            std::filesystem::create_directory(dir / "out" / "export_segment_5.json");
        };
    }
    for (const wchar_t* size : {c.first_size, L"5"}) {
        set(segment_size_id, size);
        split_and_wait();
    }
    ASSERT_EQ(log->shown.size(), c.shown.size() + 2);
    const std::wregex success(L"^Success: Successfully split JSON into [0-9]+ segments in "
                              L"\\d+\\.\\d\\d?seconds$");
    EXPECT_TRUE(std::regex_match(log->shown[0], success)) << narrow(log->shown[0]);
    EXPECT_TRUE(std::regex_match(log->shown[1], success)) << narrow(log->shown[1]);
    EXPECT_EQ(std::vector<std::wstring>(log->shown.begin() + 2, log->shown.end()), c.shown);
    if (c.shown.empty()) {
        EXPECT_TRUE(log->split_enabled_during_question.empty());
    } else {
        EXPECT_EQ(log->split_enabled_during_question, std::vector<bool>{false});
    }
    EXPECT_TRUE(IsWindowEnabled(control(split_button_id)));
    EXPECT_EQ(tests::list_dir(dir / "out"), c.files);
    EXPECT_EQ(text_of(control(status_id)), c.status);
    for (const ExpectedFile& file : record_files({5, 5, 2})) {
        EXPECT_EQ(tests::read_file(dir / "out" / file.name),
                  tests::pretty_printed(file.content, "\r\n"))
            << file.name;
    }
}

const std::wstring older_question =
    L"Older Segment Files: " + widen(tests::three_older_files_question);

INSTANTIATE_TEST_SUITE_P(Table, OlderFiles,
                         ::testing::Values(OlderCase{
                             "one_stays",
                             L"2",
                             true,
                             true,
                             {older_question, L"Error: Could not remove 1 older segment file:\n"
                                              L"export_segment_5.json: no longer a regular file"},
                             with_folder_five(),
                             L"Removed 2 older segment files; 1 could not be removed"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Output folders named with "\\?\" or beyond 260 characters: the older files are found and
// removed there too (the system is asked, not the C runtime, which takes neither).
TEST_P(Paths, OlderFilesAreFoundAndRemovedThere) {
    const PathCase& c = GetParam();
    const std::filesystem::path output = type_the_paths();
    log->remove_answer = true;
    for (const wchar_t* size : {L"1", L"2"}) {
        set(segment_size_id, size);
        split_and_wait();
    }
    const std::wstring base = std::filesystem::path(c.input_name).stem().wstring();
    ASSERT_EQ(log->shown.size(), 3u) << narrow(text_of(control(status_id)));
    EXPECT_EQ(log->shown[2], L"Older Segment Files: The output folder still holds 2 older segment "
                             L"files named like this job's that it did not write, whatever "
                             L"input made them: " +
                                 base + L"_segment_3.json and " + base +
                                 L"_segment_4.json. Remove them, or keep them beside the new "
                                 L"files?");
    EXPECT_EQ(text_of(control(status_id)), L"Removed 2 older segment files");
    for (int k = 1; k <= 4; ++k) {
        const std::filesystem::path file =
            output / (base + L"_segment_" + std::to_wstring(k) + L".json");
        EXPECT_EQ(GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES, k <= 2) << k;
    }
}

TEST_F(WindowTest, ReturnInAFieldPressesSplitJson) {
    set(segment_size_id, L"x");
    for (const ControlId field : {input_field_id, output_field_id, segment_size_id}) {
        SetFocus(control(field));
        PostMessageW(control(field), WM_KEYDOWN, VK_RETURN, 0);
        pump();
    }
    EXPECT_EQ(log->shown, std::vector<std::wstring>(3, L"Error: Segment size must be an integer."));
}

TEST_F(WindowTest, TabFollowsTheRows) {
    const ControlId order[] = {input_field_id,   input_browse_id, output_field_id,
                               output_browse_id, segment_size_id, split_button_id,
                               exit_button_id,   status_id,       input_field_id};
    SetFocus(control(order[0]));
    for (std::size_t i = 1; i < std::size(order); ++i) {
        PostMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
        pump();
        EXPECT_EQ(GetFocus(), control(order[i])) << "step " << i;
    }
}

TEST_F(WindowTest, ArrowsStepTheSegmentSize) {
    const struct {
        const wchar_t* start;
        int delta;
        const wchar_t* expected;
    } steps[] = {{L"5000000", -1, L"999999"}, {L"2000", 1, L"2001"}, {L"2000", -1, L"1999"},
                 {L"1000", -1, L"1000"},      {L"abc", 1, L"1000"},  {L"999999", 1, L"999999"}};
    for (const auto& step : steps) {
        set(segment_size_id, step.start);
        NMUPDOWN change{};
        change.hdr.hwndFrom = control(segment_spin_id);
        change.hdr.idFrom = segment_spin_id;
        change.hdr.code = UDN_DELTAPOS;
        change.iDelta = step.delta;
        SendMessageW(window->handle(), WM_NOTIFY, segment_spin_id,
                     reinterpret_cast<LPARAM>(&change));
        EXPECT_EQ(text_of(control(segment_size_id)), step.expected) << narrow(step.start);
    }
    // The Up key in the field is the up arrow.
    set(segment_size_id, L"2000");
    SetFocus(control(segment_size_id));
    PostMessageW(control(segment_size_id), WM_KEYDOWN, VK_UP, 0);
    pump();
    EXPECT_EQ(text_of(control(segment_size_id)), L"2001");
}

TEST_F(WindowTest, ChoosersFillTheFieldsAndRememberTheFolders) {
    tests::write_file(dir / "export.json", "{}");
    // Kept in UTF-16: a folder name beyond the ANSI code page comes back whole.
    const std::filesystem::path out = dir / L"sortie \u00e9t\u00e9 \u6771\u4eac";
    std::filesystem::create_directory(out);
    log->next_file = wide(dir / "export.json");
    log->next_folder = wide(out);
    click(input_browse_id);
    click(output_browse_id);
    EXPECT_EQ(text_of(control(input_field_id)), wide(dir / "export.json"));
    EXPECT_EQ(text_of(control(output_field_id)), wide(out));
    // Cancelling leaves the field as it was.
    log->next_file.clear();
    click(input_browse_id);
    EXPECT_EQ(text_of(control(input_field_id)), wide(dir / "export.json"));

    // The next run: the fields start empty, the choosers where the last ones were left.
    window.reset();
    window = open_window();
    EXPECT_EQ(text_of(control(input_field_id)), L"");
    click(input_browse_id);
    click(output_browse_id);
    EXPECT_EQ(log->start_dirs,
              (std::vector<std::wstring>{L"", L"", wide(dir.path()), wide(dir.path()), wide(out)}));
}

/// What a dialog showed while it was open: its title and the texts of its controls.
struct SeenDialog {
    std::wstring title;
    std::vector<std::wstring> texts;
    bool shows(const std::wstring& text) const {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

/// The dialog a timer looks for while the code that opened it waits in the dialog's own loop.
struct DialogWait {
    std::wstring title;
    std::function<void(HWND)> answer;
    std::chrono::steady_clock::time_point deadline;
    std::optional<SeenDialog> seen;
};

DialogWait* current_wait = nullptr;

BOOL CALLBACK find_titled(HWND window, LPARAM found) {
    if (IsWindowVisible(window) && text_of(window) == current_wait->title) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK collect_text(HWND child, LPARAM texts) {
    if (std::wstring text = text_of(child); !text.empty()) {
        reinterpret_cast<std::vector<std::wstring>*>(texts)->push_back(std::move(text));
    }
    return TRUE;
}

BOOL CALLBACK cancel_dialog(HWND window, LPARAM) {
    wchar_t class_name[16] = L"";
    GetClassNameW(window, class_name, 16);

    if (IsWindowVisible(window) && wcscmp(class_name, L"#32770") == 0) {
        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    }
    return TRUE;
}

void CALLBACK look_for_dialog(HWND, UINT, UINT_PTR timer, DWORD) {
    DialogWait& wait = *current_wait;
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), find_titled, reinterpret_cast<LPARAM>(&found));
    if (found == nullptr) {
        if (std::chrono::steady_clock::now() > wait.deadline) {
            // Never seen: whatever dialog is open goes, so that the test fails rather than hangs.
            KillTimer(nullptr, timer);
            EnumThreadWindows(GetCurrentThreadId(), cancel_dialog, 0);
        }
        return;
    }
    KillTimer(nullptr, timer);
    SeenDialog seen{text_of(found), {}};
    EnumChildWindows(found, collect_text, reinterpret_cast<LPARAM>(&seen.texts));
    wait.seen = std::move(seen);
    wait.answer(found);
}

/// Runs `open`, which shows a modal dialog and returns once it is dismissed; meanwhile a timer
/// finds the dialog titled `title`, notes what it shows, and answers it with `answer`.
std::optional<SeenDialog> see_and_answer(const std::wstring& title,
                                         std::function<void(HWND)> answer,
                                         const std::function<void()>& open) {
    DialogWait wait{title, std::move(answer),
                    std::chrono::steady_clock::now() + std::chrono::seconds(20), std::nullopt};
    current_wait = &wait;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, look_for_dialog);
    open();
    KillTimer(nullptr, timer);
    current_wait = nullptr;
    return wait.seen;
}

void press_ok(HWND dialog) {
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

void press_task_dialog_ok(HWND dialog) {
    PostMessageW(dialog, TDM_CLICK_BUTTON, IDOK, 0);
}

void cancel(HWND dialog) {
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

/// The child of `dialog` whose text is `caption`, or null.
HWND child_titled(HWND dialog, const std::wstring& caption) {
    struct Search {
        const std::wstring& caption;
        HWND found;
    } search{caption, nullptr};
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM data) -> BOOL {
            auto& search = *reinterpret_cast<Search*>(data);
            if (text_of(child) == search.caption) {
                search.found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

TEST_F(WindowTest, RealPopUpsAndChoosers) {
    const WindowDialogs dialogs = native_dialogs();
    const HWND owner = window->handle();
    const std::wstring error = widen(front::input_file_error_text);
    std::optional<SeenDialog> seen =
        see_and_answer(L"Error", press_ok, [&] { dialogs.show_error(owner, error); });
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->shows(error));
    EXPECT_TRUE(seen->shows(L"OK"));

    // The success pop-up: OK, and "Open Folder" beside it when there is a folder to open.
    const std::wstring message = widen(front::success_message(3, 1.5));
    for (const std::wstring& folder : {wide(dir.path()), std::wstring()}) {
        seen = see_and_answer(L"Success", press_task_dialog_ok,
                              [&] { dialogs.show_message(owner, L"Success", message, folder); });
        ASSERT_TRUE(seen);
        EXPECT_TRUE(seen->shows(message));
        EXPECT_TRUE(seen->shows(L"OK"));
        EXPECT_EQ(seen->shows(L"Open Folder"), !folder.empty());
    }
    EXPECT_TRUE(IsWindowEnabled(owner));

    // The question whether to remove older files: "Remove" and "Keep" answer as they say, Keep
    // is the default button, and closing the pop-up keeps too. (Wine's task dialog takes no
    // Escape without a Cancel button; Windows' answers it as it answers the close box.)
    const std::wstring question = widen(front::older_files_question(OlderSegmentFiles{}));
    bool keep_is_default = false;
    const auto press = [&](const wchar_t* caption) {
        return [&, caption](HWND dialog) {
            const HWND keep = child_titled(dialog, L"Keep");
            keep_is_default = keep != nullptr &&
                              LOWORD(SendMessageW(dialog, DM_GETDEFID, 0, 0)) == GetDlgCtrlID(keep);
            if (caption == nullptr) {
                PostMessageW(dialog, WM_CLOSE, 0, 0);
            } else {
                PostMessageW(child_titled(dialog, caption), BM_CLICK, 0, 0);
            }
        };
    };
    for (const auto& [caption, removes] :
         {std::pair<const wchar_t*, bool>{L"Remove", true}, {L"Keep", false}, {nullptr, false}}) {
        bool answer = !removes;
        seen = see_and_answer(L"Older Segment Files", press(caption), [&] {
            answer = dialogs.ask_to_remove(owner, L"Older Segment Files", question);
        });
        ASSERT_TRUE(seen);
        EXPECT_TRUE(seen->shows(question));
        EXPECT_TRUE(seen->shows(L"Remove"));
        EXPECT_TRUE(seen->shows(L"Keep"));
        EXPECT_FALSE(seen->shows(L"OK"));
        EXPECT_TRUE(keep_is_default);
        EXPECT_EQ(answer, removes) << narrow(caption ? caption : L"close box");
    }

    // The choosers, titled, started in a folder, and cancelled: nothing chosen.
    std::wstring chosen = L"unchanged";
    seen = see_and_answer(L"Select Input JSON File", cancel,
                          [&] { chosen = dialogs.choose_input_file(owner, wide(dir.path())); });
    ASSERT_TRUE(seen);
    EXPECT_EQ(chosen, L"");
    // Its first filter, selected, offers JSON files plain and gzip-compressed.
    EXPECT_TRUE(seen->shows(L"JSON files (*.json;*.json.gz)"));
    chosen = L"unchanged";
    seen = see_and_answer(L"Select Output Directory", cancel,
                          [&] { chosen = dialogs.choose_output_dir(owner, wide(dir.path())); });
    ASSERT_TRUE(seen);
    EXPECT_EQ(chosen, L"");
}

/// The program itself, tranchette.exe, built beside these tests.
std::filesystem::path program_path() {
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return (std::filesystem::path(self).parent_path() / TRANCHETTE_PROGRAM_FROM_TESTS)
        .lexically_normal()
        .make_preferred();
}

TEST(Program, CarriesItsManifestIconAndVersion) {
    const std::filesystem::path program = program_path();
    const HMODULE module = LoadLibraryExW(
        program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << narrow(program.wstring());
    // Common Controls 6, per-monitor DPI awareness v2 and long paths, from the manifest.
    const HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(manifest, nullptr);
    const std::string text(static_cast<const char*>(LockResource(LoadResource(module, manifest))),
                           SizeofResource(module, manifest));
    for (const char* part :
         {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
          ">PerMonitorV2</dpiAwareness>", ">true/pm</dpiAware>", ">true</longPathAware>"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }
    EXPECT_NE(FindResourceW(module, L"IDI_ICON1", RT_GROUP_ICON), nullptr);
    FreeLibrary(module);

    // The version Explorer shows is the project's.
    DWORD ignored = 0;
    std::vector<char> version(GetFileVersionInfoSizeW(program.c_str(), &ignored));
    ASSERT_FALSE(version.empty());
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, static_cast<DWORD>(version.size()),
                                    version.data()));
    wchar_t* product_version = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(version.data(), L"\\StringFileInfo\\040904b0\\ProductVersion",
                               reinterpret_cast<void**>(&product_version), &length));
    EXPECT_EQ(std::wstring(product_version), widen(TRANCHETTE_VERSION));
}

} // namespace
} // namespace tranchette::win

int main(int argc, char** argv) {
    // As the program starts: the choosers are COM objects of the shell.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    return status;
}
