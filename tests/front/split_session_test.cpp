// The window's flow against a recording view: "Split JSON" checked, the job's texts and progress
// in order, its end, the success pop-up and the question about older segment files, with the
// job's items delivered through a queue as a window's event loop delivers them.
#include "front/segment_size.h"
#include "front/split_request.h"
#include "front/split_session.h"
#include "front/window_texts.h"
#include "tests/front/job_documents.h"
#include "tests/reference/general_split_oracle.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace tranchette::front {
namespace {

using tests::TempDir;

// The engine ends lines the platform's way.
#ifdef _WIN32
constexpr std::string_view line_end = "\r\n";
#else
constexpr std::string_view line_end = "\n";
#endif

/// Every call of the session to its view, in order: "status: ...", "progress: 33",
/// "split: on"/"split: off", "error: ...", "success: ...", "question: ...".
struct RecordingView final : SessionView {
    std::vector<std::string> calls;
    std::vector<std::filesystem::path> folders; ///< the "Open Folder" folder of each success
    OlderFilesAnswer answer = OlderFilesAnswer::keep;
    std::function<void()> before_answer; ///< what happens while a question waits

    void show_status(const std::string& text) override { calls.push_back("status: " + text); }
    void show_progress(int value) override {
        calls.push_back("progress: " + std::to_string(value));
    }
    void enable_split(bool enabled) override {
        calls.push_back(enabled ? "split: on" : "split: off");
    }
    void show_error(const std::string& text) override { calls.push_back("error: " + text); }
    void show_success(const std::string& text, const std::filesystem::path& folder) override {
        calls.push_back("success: " + text);
        folders.push_back(folder);
    }
    OlderFilesAnswer ask_about_older_files(const std::string& question) override {
        calls.push_back("question: " + question);
        if (before_answer) {
            before_answer();
        }
        return answer;
    }
    bool closed() const override { return false; }

    /// The calls that start with `prefix`, without it.
    std::vector<std::string> of(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& call : calls) {
            if (call.rfind(prefix, 0) == 0) {
                found.push_back(call.substr(prefix.size()));
            }
        }
        return found;
    }
};

/// A window's queue: the job's texts and events kept in order on its thread, taken out on the
/// test's.
class QueueReporter final : public JobReporter {
public:
    struct Item {
        bool status = true;
        std::string text; ///< the status text, or the event's key
        double payload = 0;
    };

    void update_status(const std::string& text) override { push({true, text, 0}); }
    void post_event(const std::string& key, double payload) override {
        push({false, key, payload});
    }

    /// Hands every item to `session` in order until the job's end has been handled; false if
    /// that has not come within a minute.
    bool deliver_until_ended(SplitSession& session) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (session.job_running()) {
            Item item;
            {
                std::unique_lock lock(mutex_);
                if (!arrived_.wait_until(lock, deadline, [&] { return !items_.empty(); })) {
                    return false;
                }
                item = std::move(items_.front());
                items_.pop_front();
            }
            if (item.status) {
                session.job_status(item.text);
            } else {
                session.job_event(item.text, item.payload);
            }
        }
        return true;
    }

    bool empty() {
        std::lock_guard lock(mutex_);
        return items_.empty();
    }

private:
    void push(Item item) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(item));
        }
        arrived_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Item> items_;
};

// Two elements with 3 and 1 media entries, and members before and after "Media".
const std::string media_document =
    R"({"@odata.context": "c", "value": [{"id": 1, "Media": [{"u": "a\/b"}, {"u": "c"}, )"
    R"({"u": "d"}], "tail": [1, [2e400]]}, {"id": 2, "Media": [{"u": "e"}]}]})";

using tests::enumerating;
using tests::ExpectedFile;
using tests::opening;
using tests::record_files;
using tests::record_names;
using tests::record_statuses;
using tests::records_document;
using tests::segmenting;
using tests::with_folder_five;

const std::regex success_text("^Successfully split JSON into [0-9]+ segments in "
                              "\\d+\\.\\d\\d?seconds$");

class Session : public ::testing::Test {
protected:
    /// `document` in {folder}/{base}.json and an empty folder {folder}/out beside it.
    void prepare(const std::string& document, const std::string& folder = "",
                 const std::string& base = "export") {
        const std::filesystem::path where = dir / tests::path_from_utf8(folder);
        input = where / tests::path_from_utf8(base + ".json");
        out = where / "out";
        std::filesystem::create_directories(out);
        tests::write_file(input, document);
    }
    /// Presses "Split JSON" with `size` and hands the job's items to the session until its end.
    void split_and_wait(const std::string& size) {
        session.split(input, out, size, reporter);
        ASSERT_TRUE(reporter.deliver_until_ended(session));
    }

    TempDir dir;
    std::filesystem::path input;
    std::filesystem::path out;
    RecordingView view;
    QueueReporter reporter;
    SplitSession session{view};
};

struct CheckCase {
    const char* name;
    const char* size;
    enum Place { file, folder, missing, empty } input, output;
    std::string_view expected;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitChecks : public Session, public ::testing::WithParamInterface<CheckCase> {};

// The first check that fails is the one error pop-up; nothing starts, nothing else is shown.
TEST_P(SplitChecks, FirstFailureInItsPopUp) {
    const CheckCase& c = GetParam();
    prepare(records_document(12));
    const auto place = [&](CheckCase::Place p) -> std::filesystem::path {
        switch (p) {
        case CheckCase::file:
            return input;
        case CheckCase::folder:
            return out;
        case CheckCase::missing:
            return dir / "missing.json";
        case CheckCase::empty:
            break;
        }
        return {};
    };
    session.split(place(c.input), place(c.output), c.size, reporter);
    EXPECT_EQ(view.calls, std::vector<std::string>{"error: " + std::string(c.expected)});
    EXPECT_FALSE(session.job_running());
    EXPECT_TRUE(reporter.empty());
    EXPECT_EQ(tests::list_dir(out), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitChecks,
    ::testing::Values(
        CheckCase{"letters_before_invalid_paths", "abc", CheckCase::missing, CheckCase::missing,
                  segment_size_error_text},
        CheckCase{"decimal_point", "1.0", CheckCase::file, CheckCase::folder,
                  segment_size_error_text},
        CheckCase{"decimal_with_invalid_paths", "2.5", CheckCase::empty, CheckCase::file,
                  segment_size_error_text},
        CheckCase{"exponent", "1e3", CheckCase::file, CheckCase::folder, segment_size_error_text},
        CheckCase{"empty_size", "", CheckCase::file, CheckCase::folder, segment_size_error_text},
        CheckCase{"spaces_only", "   ", CheckCase::file, CheckCase::folder,
                  segment_size_error_text},
        CheckCase{"empty_input_initial_size", "5000000", CheckCase::empty, CheckCase::folder,
                  input_file_error_text},
        CheckCase{"missing_input_before_missing_output", "5", CheckCase::missing,
                  CheckCase::missing, input_file_error_text},
        CheckCase{"directory_as_input", "5", CheckCase::folder, CheckCase::folder,
                  input_file_error_text},
        CheckCase{"empty_output", "5", CheckCase::file, CheckCase::empty, output_dir_error_text},
        CheckCase{"missing_output", "5", CheckCase::file, CheckCase::missing,
                  output_dir_error_text},
        CheckCase{"file_as_output", "5", CheckCase::file, CheckCase::file, output_dir_error_text}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SplitCheckTexts, AreTheWindowsPopUps) {
    EXPECT_EQ(segment_size_error_text, "Segment size must be an integer.");
    EXPECT_EQ(input_file_error_text, "Invalid input JSON file. Please select a valid file.");
    EXPECT_EQ(output_dir_error_text, "Invalid output directory. Please select a valid directory.");
}

struct JobCase {
    const char* name;
    std::string document;
    std::string size_text;
    std::string folder; ///< holds the input and its "out" folder, below the scratch folder
    std::string base;   ///< the input's name without ".json"
    std::vector<ExpectedFile> files;
    std::vector<std::string> statuses;
    std::vector<int> positions;
};

void PrintTo(const JobCase& c, std::ostream* os) {
    *os << c.name;
}

class Jobs : public Session, public ::testing::WithParamInterface<JobCase> {};

// "Split JSON" off at once; every status text and progress step in the job's order; then
// "Success" with the output folder, before "Split JSON" is on again; the files byte for byte as
// the reference prints them, lines ending the platform's way.
TEST_P(Jobs, ShowEveryTextAndStepThenSuccess) {
    const JobCase& c = GetParam();
    prepare(c.document, c.folder, c.base);
    session.split(input, out, c.size_text, reporter);
    // The job reaches the view only through the queue, which nobody has read yet.
    EXPECT_TRUE(session.job_running());
    EXPECT_EQ(view.calls, std::vector<std::string>{"split: off"});
    ASSERT_TRUE(reporter.deliver_until_ended(session));

    EXPECT_EQ(view.of("status: "), c.statuses);
    std::vector<std::string> positions;
    for (const int position : c.positions) {
        positions.push_back(std::to_string(position));
    }
    EXPECT_EQ(view.of("progress: "), positions);
    ASSERT_EQ(view.of("success: ").size(), 1u);
    EXPECT_TRUE(std::regex_match(view.of("success: ")[0], success_text)) << view.of("success: ")[0];
    EXPECT_EQ(view.of("success: ")[0].find("into " + std::to_string(c.files.size()) + " segments"),
              std::string("Successfully split JSON ").size());
    EXPECT_EQ(view.folders, std::vector<std::filesystem::path>{out});
    // "Split JSON" comes back on once, after the pop-up.
    ASSERT_GE(view.calls.size(), 2u);
    EXPECT_EQ(view.calls[view.calls.size() - 2].rfind("success: ", 0), 0u);
    EXPECT_EQ(view.calls.back(), "split: on");
    EXPECT_TRUE(view.of("error: ").empty());
    EXPECT_FALSE(session.job_running());

    std::vector<std::string> names;
    for (const ExpectedFile& file : c.files) {
        names.push_back(file.name);
    }
    std::sort(names.begin(), names.end());
    ASSERT_EQ(tests::list_dir(out), names);
    for (const ExpectedFile& file : c.files) {
        SCOPED_TRACE(file.name);
        const std::string expected = tests::pretty_printed(file.content, line_end);
        ASSERT_FALSE(expected.empty()) << "not JSON: " << file.content;
        EXPECT_EQ(tests::read_file(out / tests::path_from_utf8(file.name)), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Jobs,
    ::testing::Values(
        JobCase{"records",
                records_document(12),
                "5",
                "",
                "export",
                record_files({5, 5, 2}),
                record_statuses(12, {"33.33", "66.67", "100.0"}),
                {33, 66, 100}},
        JobCase{
            "media",
            media_document,
            "2",
            "",
            "export",
            {{"export_segment_0_0.json",
              R"({"@odata.context": "c", "value": [{"id": 1, "Media": [{"u": "a\/b"}, {"u": "c"}],)"
              R"( "tail": [1, [2e400]]}]})"},
             {"export_segment_0_1.json",
              R"({"@odata.context": "c", "value": [{"id": 1, "Media": [{"u": "d"}],)"
              R"( "tail": [1, [2e400]]}]})"},
             {"export_segment_1_0.json",
              R"({"@odata.context": "c", "value": [{"id": 2, "Media": [{"u": "e"}]}]})"}},
            {opening, enumerating, "Total Items: 3", segmenting,
             "Processed: 33.33% of 3 Total Items", "Processed: 66.67% of 3 Total Items",
             "Processed: 100.0% of 3 Total Items"},
            {33, 66, 100}},
        JobCase{"initial_size",
                records_document(7),
                std::string(initial_segment_size_text),
                "",
                "export",
                record_files({7}),
                record_statuses(7, {"100.0"}),
                {100}},
        JobCase{"spaces_around_250",
                records_document(600),
                " 250 ",
                "",
                "export.final",
                record_files({250, 250, 100}, "export.final"),
                record_statuses(600, {"33.33", "66.67", "100.0"}),
                {33, 66, 100}},
        JobCase{"size_beyond_64_bits",
                records_document(12),
                "99999999999999999999",
                "",
                "export",
                record_files({12}),
                record_statuses(12, {"100.0"}),
                {100}},
        JobCase{"non_ascii_names",
                records_document(12),
                "+5",
                "donn\u00e9es \u4e2d\u6587 \U0001F600",
                "relev\u00e9_\U0001F600",
                record_files({5, 5, 2}, "relev\u00e9_\U0001F600"),
                record_statuses(12, {"33.33", "66.67", "100.0"}),
                {33, 66, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailedCase {
    const char* name;
    std::string document;
    const char* size_text;
    std::string error;              ///< the job's last status line
    std::vector<std::string> files; ///< what the job wrote before it failed
};

void PrintTo(const FailedCase& c, std::ostream* os) {
    *os << c.name;
}

class FailedJobs : public Session, public ::testing::WithParamInterface<FailedCase> {};

// A failed job leaves its error line last in the status, shows no pop-up and turns "Split JSON"
// on again.
TEST_P(FailedJobs, LeaveTheErrorLineAndNoPopUp) {
    const FailedCase& c = GetParam();
    prepare(c.document);
    split_and_wait(c.size_text);
    EXPECT_TRUE(view.of("success: ").empty());
    EXPECT_TRUE(view.of("error: ").empty());
    EXPECT_TRUE(view.of("question: ").empty());
    ASSERT_FALSE(view.of("status: ").empty());
    EXPECT_EQ(view.of("status: ").back(), c.error);
    ASSERT_GE(view.calls.size(), 2u);
    EXPECT_EQ(view.calls[view.calls.size() - 2], "status: " + c.error);
    EXPECT_EQ(view.calls.back(), "split: on");
    EXPECT_EQ(view.calls.front(), "split: off");
    EXPECT_EQ(tests::list_dir(out), c.files);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailedJobs,
    ::testing::Values(
        // "-5" passes the window's check; the job refuses it.
        FailedCase{"minus_five",
                   records_document(12),
                   "-5",
                   "Error: segment size must be at least 1, got -5",
                   {}},
        FailedCase{"zero",
                   records_document(12),
                   " 0 ",
                   "Error: segment size must be at least 1, got 0",
                   {}},
        FailedCase{"huge_negative",
                   records_document(12),
                   "-99999999999999999999",
                   "Error: segment size must be at least 1, got -9223372036854775808",
                   {}},
        FailedCase{"empty_value",
                   R"({"@odata.context": "x", "value": []})",
                   "5",
                   "Error: nothing to split: 'value' is absent or empty",
                   {}},
        FailedCase{"truncated_document",
                   R"({"@odata.context": "x", "value": [)",
                   "5",
                   "Error: invalid JSON at line 1, column 35 (byte 34): unexpected end of input",
                   {}},
        // The files written before the failure stay.
        FailedCase{"second_element_without_media",
                   R"({"@odata.context": "c", "value": [{"Media": [1, 2, 3]}, {"id": 2}]})",
                   "2",
                   "Error: 'Media'",
                   {"export_segment_0_0.json", "export_segment_0_1.json"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct OlderCase {
    const char* name;
    const char* first_size; ///< the earlier job's, into the same folder
    OlderFilesAnswer answer;
    bool one_stays; ///< one of them becomes a folder while the question waits
    std::vector<std::string> question;
    std::vector<std::string> errors;
    std::vector<std::string> files; ///< what the folder holds at the end
    std::string status;             ///< the status line's last text
};

void PrintTo(const OlderCase& c, std::ostream* os) {
    *os << c.name;
}

class OlderFiles : public Session, public ::testing::WithParamInterface<OlderCase> {};

// A job into a folder that an earlier job of the same input filled: after "Success" the
// question names the files the earlier job left, before "Split JSON" is on again; "Keep" leaves
// them, "Remove" removes exactly them and says so, and a file that stays is named in an error
// pop-up.
TEST_P(OlderFiles, AreOfferedForRemovalAfterSuccess) {
    const OlderCase& c = GetParam();
    prepare(records_document(12));
    view.answer = c.answer;
    if (c.one_stays) {
        view.before_answer = [&] {
            std::filesystem::remove(out / "export_segment_5.json");
            std::filesystem::create_directory(out / "export_segment_5.json");
        };
    }
    split_and_wait(c.first_size);
    const std::size_t first_job_calls = view.calls.size();
    split_and_wait("5");

    ASSERT_EQ(view.of("success: ").size(), 2u);
    EXPECT_EQ(view.of("question: "), c.question);
    EXPECT_EQ(view.of("error: "), c.errors);
    // The second job's calls after its statuses and steps: "Success", the question, what the
    // removal shows, "Split JSON" on.
    std::vector<std::string> tail;
    for (std::size_t i = first_job_calls; i < view.calls.size(); ++i) {
        if (view.calls[i].rfind("success: ", 0) == 0) {
            tail.assign(view.calls.begin() + static_cast<std::ptrdiff_t>(i) + 1, view.calls.end());
        }
    }
    std::vector<std::string> expected_tail;
    for (const std::string& question : c.question) {
        expected_tail.push_back("question: " + question);
    }
    if (c.answer == OlderFilesAnswer::remove && !c.question.empty()) {
        expected_tail.push_back("status: " + c.status);
    }
    for (const std::string& error : c.errors) {
        expected_tail.push_back("error: " + error);
    }
    expected_tail.push_back("split: on");
    EXPECT_EQ(tail, expected_tail);
    EXPECT_EQ(view.of("status: ").back(), c.status);
    EXPECT_EQ(tests::list_dir(out), c.files);
    // The files of the second job are its own, whatever was kept beside them.
    for (const ExpectedFile& file : record_files({5, 5, 2})) {
        EXPECT_EQ(tests::read_file(out / file.name), tests::pretty_printed(file.content, line_end))
            << file.name;
    }
}

const std::string& older_question = tests::three_older_files_question;

INSTANTIATE_TEST_SUITE_P(
    Table, OlderFiles,
    ::testing::Values(OlderCase{"same_set_before",
                                "5",
                                OlderFilesAnswer::remove,
                                false,
                                {},
                                {},
                                record_names(3),
                                "Total Items: 12 Processed: 100.0%"},
                      OlderCase{"smaller_set_before",
                                "12",
                                OlderFilesAnswer::remove,
                                false,
                                {},
                                {},
                                record_names(3),
                                "Total Items: 12 Processed: 100.0%"},
                      OlderCase{"larger_set_kept",
                                "2",
                                OlderFilesAnswer::keep,
                                false,
                                {older_question},
                                {},
                                record_names(6),
                                "Total Items: 12 Processed: 100.0%"},
                      OlderCase{"larger_set_removed",
                                "2",
                                OlderFilesAnswer::remove,
                                false,
                                {older_question},
                                {},
                                record_names(3),
                                "Removed 3 older segment files"},
                      OlderCase{"one_stays",
                                "2",
                                OlderFilesAnswer::remove,
                                true,
                                {older_question},
                                {"Could not remove 1 older segment file:\n"
                                 "export_segment_5.json: no longer a regular file"},
                                with_folder_five(),
                                "Removed 2 older segment files; 1 could not be removed"}),
    [](const auto& info) { return std::string(info.param.name); });

// A job that fails asks nothing and removes nothing, whatever older files the folder holds.
TEST_F(Session, AFailedJobOffersNothing) {
    prepare(records_document(12));
    view.answer = OlderFilesAnswer::remove;
    split_and_wait("2");
    tests::write_file(input, R"({"@odata.context": "c", "value": [)");
    split_and_wait("5");
    ASSERT_EQ(view.of("success: ").size(), 1u);
    EXPECT_TRUE(view.of("question: ").empty());
    EXPECT_TRUE(view.of("error: ").empty());
    EXPECT_EQ(view.of("status: ").back(),
              "Error: invalid JSON at line 1, column 35 (byte 34): unexpected end of input");
    EXPECT_EQ(tests::list_dir(out), record_names(6));
}

// Events the session does not know change nothing; a second "Split JSON" while a job runs
// starts nothing.
TEST_F(Session, IgnoresOtherEventsAndASecondSplit) {
    prepare(records_document(12));
    session.split(input, out, "5", reporter);
    session.split(input, out, "1", reporter);
    session.job_event("-OTHER-", 5);
    EXPECT_EQ(view.calls, std::vector<std::string>{"split: off"});
    ASSERT_TRUE(reporter.deliver_until_ended(session));
    EXPECT_EQ(tests::list_dir(out), record_names(3));
}

} // namespace
} // namespace tranchette::front
