// The Windows window, driven in its own process: fields set with SetWindowTextW, buttons pressed
// with BM_CLICK, the message queue pumped as the program's loop does, and the pop-ups and
// choosers seen and answered through the window's dialog seam.
#include "canonical_json.h"
#include "job_run.h"
#include "main_window.h"
#include "split_oracle.h"
#include "test_files.h"
#include "wide_text.h"

#include <windows.h>

#include <commctrl.h>
#include <oleacc.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace tranchette::win {
namespace {

using tests::TempDir;

/// What the window showed through its dialogs, and what the choosers answer next.
struct DialogLog {
    std::vector<std::wstring> shown;      ///< "Error: text", "Success: text"
    std::vector<std::wstring> folders;    ///< the "Open Folder" folder of each message
    std::vector<std::wstring> start_dirs; ///< where each chooser was asked to start
    // An empty string here, like an empty `next_folder`, stands for a cancelled chooser: the
    // recorder returns it unchanged and the field is expected to keep its text.
    std::wstring next_file;
    std::wstring next_folder;
};

// Each callback holds its own copy of the shared pointer, so the log lives as long as any window
// built on it. A test that opens a second window goes on filling the same log, in call order.
WindowDialogs recording_dialogs(const std::shared_ptr<DialogLog>& log) {
    WindowDialogs dialogs;
    // Errors leave `folders` untouched, so `folders` can be shorter than `shown`; its entries pair
    // up with the messages alone.
    dialogs.show_error = [log](HWND, const std::wstring& text) {
        log->shown.push_back(L"Error: " + text);
    };
    dialogs.show_message = [log](HWND, const std::wstring& title, const std::wstring& text,
                                 const std::wstring& folder) {
        log->shown.push_back(title + L": " + text);
        log->folders.push_back(folder);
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

std::string records_document(int count) {
    std::string text =
        R"({"@odata.context": "https://example.com/odata/$metadata#Items", "value": [)";
    for (int i = 0; i < count; ++i) {
        text += (i ? ", " : "") + std::string(R"({"Id": )") + std::to_string(i) +
                R"(, "Price": 1.10, "Name": "caf\u00e9 \/ )" + std::to_string(i) + R"("})";
    }
    return text + "]}";
}

// Two records whose "Media" arrays hold three entries and one. At size 2 the Jobs table expects
// files 0_0 and 0_1 from the first record and 1_0 from the second. The number 2e400 is too large
// for a double, so reading it as one would lose it.
const std::string media_document =
    R"({"@odata.context": "c", "value": [{"id": 1, "Media": [{"u": "a/b"}, {"u": "c"}, )"
    R"({"u": "d"}], "tail": [1, [2e400]]}, {"id": 2, "Media": [{"u": "e"}]}]})";

// Empties the queue without blocking and returns once nothing is waiting. Messages go through
// `MainWindow::dispatch` and not straight to `DispatchMessageW`, so keys are handled as the
// window's own loop would handle them.
void pump() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // PM_REMOVE has already taken the message off the queue, so skipping WM_QUIT discards it.
        // A quit posted by one test's window therefore can't reach a later test.
        if (message.message != WM_QUIT) {
            MainWindow::dispatch(message);
        }
    }
}

/// Pumps messages until `done` holds or a minute has passed; returns `done()`.
bool pump_until(const std::function<bool()>& done) {
    // The steady clock keeps the limit correct even if the system time is changed while a test
    // waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        pump();
        Sleep(2);
    }
    // One more pass handles what was queued while `done` was turning true or the time was running
    // out. The condition is then asked afresh, so the result describes the state after this pass.
    pump();
    return done();
}

// The reported length leaves out the terminating null, hence the extra character in the buffer.
// Shrinking to the count actually copied drops that null again; an empty control gives a buffer of
// 1 and a result of length 0.
std::wstring text_of(HWND control) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring wide(const std::filesystem::path& path) {
    return path.wstring();
}

// Rejects a line feed without a carriage return before it and a carriage return without a line
// feed after it. The last line needs its ending too: "a\r\n" passes, while "a\r\nb" and the empty
// text fail.
bool every_line_ends_with_crlf(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            return false;
        }
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
            return false;
        }
    }
    return text.size() >= 2 && text.substr(text.size() - 2) == "\r\n";
}

/// A dropped list of paths, as Explorer hands it to a window (the window frees it).
HDROP make_drop(const std::vector<std::wstring>& paths) {
    // The list format ends each path with a null and the whole list with one more. Paths "a" and
    // "b" become a, 0, b, 0, 0: five characters, or ten bytes after the header.
    std::wstring list;
    for (const std::wstring& path : paths) {
        list += path;
        list.push_back(L'\0');
    }
    list.push_back(L'\0');
    const std::size_t bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
    // GHND asks for movable, zeroed memory. It must be locked to get a pointer, and the header
    // fields not set below stay zero.
    const HGLOBAL memory = GlobalAlloc(GHND, bytes);
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    // `pFiles` is a byte offset from the start of the header, not a pointer, and `fWide` says that
    // the paths are UTF-16. Both must agree with the copy that follows.
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), list.data(),
                list.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

// GoogleTest builds a new fixture for each test, so every test starts with its own window, log,
// working folder and settings folder, and no remembered state passes from one test to another.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { window = open_window(); }

    // Opens a window on the fixture's log and settings file. Calling it twice in one test imitates
    // two runs of the program that share their settings. It returns null, with a failure recorded,
    // when the window can't be created.
    std::unique_ptr<MainWindow> open_window() {
        WindowOptions options;
        options.dialogs = recording_dialogs(log);
        options.settings_file = settings.path() / L"Tranchette" / L"tranchette.ini";
        auto made = MainWindow::create(GetModuleHandleW(nullptr), std::move(options));
        // An ASSERT can't be used here, because it returns without a value and this function has
        // to return a pointer. The check below keeps a null window from being shown.
        EXPECT_TRUE(made);
        if (made) {
            made->show(SW_SHOWNORMAL);
            pump();
        }
        return made;
    }

    HWND control(ControlId id) const { return window->control(id); }
    void set(ControlId id, const std::wstring& text) { SetWindowTextW(control(id), text.c_str()); }
    // BM_CLICK is sent, not posted, so the button's click has been handled when the call returns.
    // The pump then takes care of whatever that handling posted.
    void click(ControlId id) {
        SendMessageW(control(id), BM_CLICK, 0, 0);
        pump();
    }
    /// Presses "Split JSON" and waits until the job (if one started) has been handled.
    void split_and_wait() {
        click(split_button_id);
        // A failed ASSERT leaves this helper but not the test that called it, so the caller's own
        // checks still run after a timeout.
        ASSERT_TRUE(pump_until([&] { return !window->job_running(); }));
    }
    int progress() const {
        return static_cast<int>(SendMessageW(control(progress_id), PBM_GETPOS, 0, 0));
    }

    std::shared_ptr<DialogLog> log = std::make_shared<DialogLog>();
    TempDir settings;
    TempDir dir;
    // Declared last and so destroyed first: the window is gone before the temporary folders it may
    // still be using are cleaned up.
    std::unique_ptr<MainWindow> window;
};

// Covers the texts, the initial values, the focus and the least sizes of a window that nobody has
// touched yet.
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
    // The result of the message is just one of the limits; passing a PBRANGE fetches both.
    SendMessageW(control(progress_id), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, 100);
    EXPECT_EQ(progress(), 0);
    // The status line can be selected and copied, and reached with Tab.
    const LONG_PTR status_style = GetWindowLongPtrW(control(status_id), GWL_STYLE);
    EXPECT_TRUE(status_style & ES_READONLY);
    EXPECT_TRUE(status_style & WS_TABSTOP);
    EXPECT_EQ(GetFocus(), control(input_field_id));

    // The fields hold 45 characters, the status line 40 by 2 lines, all in the window.
    const HDC dc = GetDC(control(input_field_id));
    // A device context starts with a default font. The field's own font has to be selected first,
    // or the widths measured below would belong to another typeface.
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
    // The width of 40 characters is scaled from the 45 measured above: 315 pixels for 45 would ask
    // for at least 280 here.
    EXPECT_GE(status.right, chars.cx * 40 / 45);
    EXPECT_GE(status.bottom, 2 * metrics.tmHeight);
    RECT progress_box{};
    GetWindowRect(control(progress_id), &progress_box);
    // `GetWindowRect` answers in screen coordinates. Mapping the rectangle as two points turns it
    // into the window's client coordinates, which makes it comparable with `client`.
    MapWindowPoints(nullptr, window->handle(), reinterpret_cast<POINT*>(&progress_box), 2);
    EXPECT_LE(progress_box.right, client.right);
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
        // CHILDID_SELF asks for the name of the control itself and not of an element inside it.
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
    // Start 0 and end -1 select the whole text of an edit control; WM_COPY copies just the
    // selection.
    SendMessageW(control(status_id), EM_SETSEL, 0, -1);
    SendMessageW(control(status_id), WM_COPY, 0, 0);
    ASSERT_TRUE(OpenClipboard(window->handle()));
    std::wstring copied;
    // The clipboard keeps ownership of this handle, so it is unlocked but not freed. The text has
    // to be copied out before `CloseClipboard`, after which the handle may no longer be used.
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
    // The scale is read from the window, so the test works from ratios and runs on a display at
    // any scale.
    const UINT dpi = GetDpiForWindow(window->handle());
    const SIZE field = size_of(control(input_field_id));
    const SIZE progress_bar = size_of(control(progress_id));
    RECT client{};
    GetClientRect(window->handle(), &client);

    // Moved to a monitor at one and a half times the scale.
    const UINT larger = dpi * 3 / 2;
    // A rectangle of 10 by 10 pixels is far smaller than the sizes expected below, so those checks
    // hold only if the window works out its own size instead of taking the suggested one.
    RECT suggested{0, 0, 10, 10};
    SendMessageW(window->handle(), WM_DPICHANGED, MAKEWPARAM(larger, larger),
                 reinterpret_cast<LPARAM>(&suggested));
    RECT larger_client{};
    GetClientRect(window->handle(), &larger_client);
    // The bar is 20 pixels high at 96 dpi. Starting from 96, `larger` is 144 and the height must
    // be 20 * 144 / 96 = 30.
    EXPECT_EQ(size_of(control(progress_id)).cy, MulDiv(20, static_cast<int>(larger), 96));
    // Fonts don't grow by exactly the same factor as the scale, so widths and heights that depend
    // on text get a tolerance: anything from 1.35 to 1.65 times passes.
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

// One refused press of "Split JSON": the size as typed, what kind of path each field gets, and the
// pop-up's text without its "Error: " prefix. `name` becomes part of the test's name, so it must
// be unique and made of letters, digits and underscores.
struct CheckCase {
    const char* name;
    const wchar_t* size;
    enum Place { file, folder, missing, empty } input, output;
    const wchar_t* expected;
};

class SplitChecks : public WindowTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(SplitChecks, FirstFailureInItsPopUp) {
    const CheckCase& c = GetParam();
    tests::write_file(dir / "export.json", records_document(3));
    // Turns a kind of place into a real path at run time, since the temporary folder isn't known
    // when the table is built. It gives the same answer on each call, so the checks below use it
    // again to see that the fields are unchanged.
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
    // Comparing the whole list also proves that there was a single pop-up, even where several
    // fields are wrong.
    EXPECT_EQ(log->shown, std::vector<std::wstring>{std::wstring(L"Error: ") + c.expected});
    EXPECT_FALSE(window->job_running());
    EXPECT_TRUE(IsWindowEnabled(control(split_button_id)));
    // The fields keep what the user typed.
    EXPECT_EQ(text_of(control(segment_size_id)), c.size);
    EXPECT_EQ(text_of(control(input_field_id)), place(c.input));
    // A refused press must write nothing: the input file is still the sole entry in the folder.
    EXPECT_EQ(tests::list_dir(dir.path()), std::vector<std::string>{"export.json"});
}

// Two cases combine a bad size with bad paths and expect the message about the size, which fixes
// that the size is checked before either path.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitChecks,
    ::testing::Values(CheckCase{"empty_input", L"5000000", CheckCase::empty, CheckCase::folder,
                                L"Invalid input JSON file. Please select a valid file."},
                      CheckCase{"letters_with_invalid_paths", L"abc", CheckCase::missing,
                                CheckCase::missing, L"Segment size must be an integer."},
                      CheckCase{"decimal_with_invalid_paths", L"2.5", CheckCase::empty,
                                CheckCase::file, L"Segment size must be an integer."},
                      CheckCase{"directory_as_input", L"10", CheckCase::folder, CheckCase::folder,
                                L"Invalid input JSON file. Please select a valid file."},
                      CheckCase{"file_as_output", L"10", CheckCase::file, CheckCase::file,
                                L"Invalid output directory. Please select a valid directory."},
                      CheckCase{"missing_output", L"10", CheckCase::file, CheckCase::missing,
                                L"Invalid output directory. Please select a valid directory."}),
    [](const auto& info) { return std::string(info.param.name); });

// `size_text` is typed into the window, while `size` is the same number for the oracle and the
// reference run. They must agree, or the outputs compared would come from different splits.
struct JobCase {
    const char* name;
    std::string document;
    const wchar_t* size_text;
    std::int64_t size;
    std::vector<std::string> files;
};

class Jobs : public WindowTest, public ::testing::WithParamInterface<JobCase> {};

// The same document is split three times: by the oracle's check, by `run_split` directly and
// through the window. The first run establishes that the engine is right for this input, so the
// second can serve as the expected output for the third.
TEST_P(Jobs, WriteWhatTheReferenceExpectsWithCrLf) {
    const JobCase& c = GetParam();
    // The engine, judged by the reference reader on the same document and size.
    TempDir oracle_dir;
    const fuzzing::CheckResult oracle = fuzzing::check_split(c.document, c.size, oracle_dir.path());
    ASSERT_EQ(oracle.verdict, fuzzing::CheckVerdict::held) << oracle.violation;

    tests::write_file(dir / "export.json", c.document);
    std::filesystem::create_directory(dir / "out");
    std::filesystem::create_directory(dir / "reference");
    const tests::JobRun reference =
        tests::run_split(dir / "export.json", dir / "reference", c.size);
    ASSERT_FALSE(reference.outcome.exception_Occured) << reference.reporter.last_status();

    set(input_field_id, wide(dir / "export.json"));
    set(output_field_id, wide(dir / "out"));
    set(segment_size_id, c.size_text);
    click(split_button_id);
    // "Split JSON" is disabled while the job runs, or the job is already over.
    EXPECT_TRUE(!window->job_running() || !IsWindowEnabled(control(split_button_id)));
    ASSERT_TRUE(pump_until([&] { return !window->job_running(); }));

    // This has to be an ASSERT, because the lines below index the first entry.
    ASSERT_EQ(log->shown.size(), 1u);
    // The pattern takes the segment count from the table and leaves the time open, with one or two
    // decimals and no space before "seconds": for three files, "into 3 segments in 0.12seconds"
    // matches.
    const std::wregex success(L"^Success: Successfully split JSON into " +
                              std::to_wstring(c.files.size()) +
                              L" segments in \\d+\\.\\d\\d?seconds$");
    EXPECT_TRUE(std::regex_match(log->shown[0], success)) << narrow(log->shown[0]);
    EXPECT_EQ(log->folders, std::vector<std::wstring>{wide(dir / "out")});
    EXPECT_EQ(progress(), 100);
    EXPECT_TRUE(IsWindowEnabled(control(split_button_id)));
    EXPECT_EQ(tests::list_dir(dir / "out"), c.files);
    for (const std::string& name : c.files) {
        SCOPED_TRACE(name);
        const std::string text = tests::read_file(dir / "out" / name);
        // The files must be equal byte for byte, which also fixes number spellings, escapes and
        // spacing. The line endings are checked separately, because two equal files could share
        // the same wrong ones.
        EXPECT_EQ(text, tests::read_file(dir / "reference" / name));
        EXPECT_TRUE(every_line_ends_with_crlf(text));
    }
    EXPECT_EQ(narrow(text_of(control(status_id))), reference.reporter.last_status());
}

// The file counts follow from the sizes: 12 records by 5 give 5, 5 and 2; 600 by 250 give 250, 250
// and 100; 7 records fit in one segment of 5000000. The last case also requires that spaces around
// the number are accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, Jobs,
    ::testing::Values(
        JobCase{"records",
                records_document(12),
                L"5",
                5,
                {"export_segment_1.json", "export_segment_2.json", "export_segment_3.json"}},
        JobCase{"media",
                media_document,
                L"2",
                2,
                {"export_segment_0_0.json", "export_segment_0_1.json", "export_segment_1_0.json"}},
        JobCase{"initial_size_unchanged",
                records_document(7),
                L"5000000",
                5000000,
                {"export_segment_1.json"}},
        JobCase{"spaces_around_250",
                records_document(600),
                L" 250 ",
                250,
                {"export_segment_1.json", "export_segment_2.json", "export_segment_3.json"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, FailedJobLeavesItsErrorLineAndNoPopUp) {
    tests::write_file(dir / "export.json", records_document(3));
    set(input_field_id, wide(dir / "export.json"));
    set(output_field_id, wide(dir.path()));
    set(segment_size_id, L"-5"); // passes the window's check; the job refuses it
    split_and_wait();
    EXPECT_TRUE(log->shown.empty());
    // `rfind` with position 0 looks at the start alone, so this tests for the prefix and leaves
    // the rest of the message open.
    EXPECT_EQ(text_of(control(status_id)).rfind(L"Error: ", 0), 0u)
        << narrow(text_of(control(status_id)));
    EXPECT_TRUE(IsWindowEnabled(control(split_button_id)));
    EXPECT_EQ(tests::list_dir(dir.path()), std::vector<std::string>{"export.json"});
}

TEST_F(WindowTest, ExitDuringAJobLeavesNoPartialFile) {
    // 60000 records at 10 per file would make 6000 files, enough work for the exit to arrive while
    // the job is still running.
    tests::write_file(dir / "export.json", records_document(60000));
    std::filesystem::create_directory(dir / "out");
    set(input_field_id, wide(dir / "export.json"));
    set(output_field_id, wide(dir / "out"));
    set(segment_size_id, L"10");
    click(split_button_id);
    // Waiting for some progress before leaving makes sure that the job has really begun; otherwise
    // an empty output folder would prove nothing.
    ASSERT_TRUE(pump_until([&] { return progress() > 0; }));
    click(exit_button_id);
    EXPECT_TRUE(window->closed());
    // Checked right after the click without any further waiting, so Exit has to have ended the job
    // by the time the click is handled.
    EXPECT_FALSE(window->job_running());
    const std::vector<std::string> names = tests::list_dir(dir / "out");
    EXPECT_FALSE(names.empty());
    // Fewer than the full 6000 files shows that the job was cut short and had not simply finished
    // first.
    EXPECT_LT(names.size(), 6000u);
    const std::regex final_name("export_segment_[0-9]+\\.json");
    for (const std::string& name : names) {
        // `regex_match` needs the whole name to fit, so a file left under any temporary name or
        // with an added suffix fails here.
        ASSERT_TRUE(std::regex_match(name, final_name)) << name;
        EXPECT_TRUE(tests::canonical_json(tests::read_file(dir / "out" / name))) << name;
    }
    EXPECT_TRUE(log->shown.empty());
}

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
    // A drop holding just a folder changes the output field and leaves the input field from the
    // drop before it.
    SendMessageW(window->handle(), WM_DROPFILES,
                 reinterpret_cast<WPARAM>(make_drop({wide(dir.path())})), 0);
    EXPECT_EQ(text_of(control(input_field_id)), wide(dir / "export.json"));
    EXPECT_EQ(text_of(control(output_field_id)), wide(dir.path()));
}

TEST_F(WindowTest, NonAsciiPaths) {
    const std::filesystem::path folder = dir / L"dossier \u00e9t\u00e9";
    // The last character lies beyond U+FFFF and takes two UTF-16 units, so the path also covers
    // surrogate pairs.
    const std::filesystem::path output = dir / L"sortie \u6771\u4eac \U0001F600";
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(output);
    tests::write_file(folder / L"exp \u6771\u4eac.json", records_document(4));
    set(input_field_id, wide(folder / L"exp \u6771\u4eac.json"));
    set(output_field_id, wide(output));
    set(segment_size_id, L"2");
    split_and_wait();
    ASSERT_EQ(log->shown.size(), 1u) << narrow(text_of(control(status_id)));
    // The output names carry the input's stem, so its non-ASCII characters must survive there too.
    // These narrow literals use the compiler's execution character set, which has to match the
    // encoding that `list_dir` returns.
    EXPECT_EQ(tests::list_dir(output),
              (std::vector<std::string>{"exp \u6771\u4eac_segment_1.json",
                                        "exp \u6771\u4eac_segment_2.json"}));
}

TEST_F(WindowTest, LongPaths) {
    // Beyond the 260 characters of MAX_PATH.
    std::filesystem::path folder = dir.path();
    // Six nested folders of 50 letters, "aaa…" to "fff…", add 306 characters with their
    // separators. Each name stays well under the 255 that a single path component may have.
    for (int i = 0; i < 6; ++i) {
        folder /= std::wstring(50, static_cast<wchar_t>(L'a' + i));
    }
    std::filesystem::create_directories(folder);
    ASSERT_GT(folder.wstring().size(), 300u);
    tests::write_file(folder / "export.json", records_document(4));
    set(input_field_id, wide(folder / "export.json"));
    set(output_field_id, wide(folder));
    set(segment_size_id, L"2");
    split_and_wait();
    ASSERT_EQ(log->shown.size(), 1u) << narrow(text_of(control(status_id)));
    // (Listing a folder this deep is beyond the runtime's directory reader; stat is not.)
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "export_segment_1.json"));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "export_segment_2.json"));
    // Four records at 2 per file fill exactly two segments, and no empty third one may follow.
    EXPECT_FALSE(std::filesystem::exists(folder / "export_segment_3.json"));
}

TEST_F(WindowTest, ReturnInAFieldPressesSplitJson) {
    set(segment_size_id, L"x");
    // The size "x" makes each press end in the same error without starting a job, so three fields
    // must give exactly three entries in the log.
    for (const ControlId field : {input_field_id, output_field_id, segment_size_id}) {
        SetFocus(control(field));
        // The key is posted so that it passes through `MainWindow::dispatch`. A sent message would
        // go straight to the field's window procedure and skip that step.
        PostMessageW(control(field), WM_KEYDOWN, VK_RETURN, 0);
        pump();
    }
    EXPECT_EQ(log->shown, std::vector<std::wstring>(3, L"Error: Segment size must be an integer."));
}

TEST_F(WindowTest, TabFollowsTheRows) {
    // The input field stands at both ends because Tab must wrap round from the status line to the
    // first field.
    const ControlId order[] = {input_field_id,   input_browse_id, output_field_id,
                               output_browse_id, segment_size_id, split_button_id,
                               exit_button_id,   status_id,       input_field_id};
    SetFocus(control(order[0]));
    for (std::size_t i = 1; i < std::size(order); ++i) {
        // The key goes to whichever control has the focus now, so one wrong step shifts the steps
        // after it as well; the first failure reported is the one to look at.
        PostMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
        pump();
        EXPECT_EQ(GetFocus(), control(order[i])) << "step " << i;
    }
}

TEST_F(WindowTest, ArrowsStepTheSegmentSize) {
    // The expected values show the step taken first and the result then held between 1000 and
    // 999999: 5000000 - 1 is 4999999, which becomes 999999, and 1000 - 1 stays at 1000. Text that
    // isn't a number gives the lower limit.
    const struct {
        const wchar_t* start;
        int delta;
        const wchar_t* expected;
    } steps[] = {{L"5000000", -1, L"999999"}, {L"2000", 1, L"2001"}, {L"2000", -1, L"1999"},
                 {L"1000", -1, L"1000"},      {L"abc", 1, L"1000"},  {L"999999", 1, L"999999"}};
    for (const auto& step : steps) {
        set(segment_size_id, step.start);
        // Builds by hand the notification that an up-down control sends its parent before it
        // moves, so each delta can be tested without mouse input.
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
    log->next_file = wide(dir / "export.json");
    log->next_folder = wide(dir.path());
    click(input_browse_id);
    click(output_browse_id);
    EXPECT_EQ(text_of(control(input_field_id)), wide(dir / "export.json"));
    EXPECT_EQ(text_of(control(output_field_id)), wide(dir.path()));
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
    // The first two choosers have no folder to start from. The third is the cancelled one, which
    // already starts in the remembered folder, and the last two belong to the second window, so
    // their folder must have come through the settings file.
    EXPECT_EQ(log->start_dirs, (std::vector<std::wstring>{L"", L"", wide(dir.path()),
                                                          wide(dir.path()), wide(dir.path())}));
}

} // namespace
} // namespace tranchette::win

// A `main` of its own is needed because the common control classes, such as the progress bar and
// the up-down arrows, must be registered before any test creates a window.
int main(int argc, char** argv) {
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
