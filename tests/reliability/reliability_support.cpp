/*
 * Drives split jobs for the reliability tests, either directly or in a forked child, and turns
 * what they did into values a test can compare. run_split measures one job and fills a JobRun from
 * the outcome and the reporter. When the job runs in a child, the body packs that JobRun with
 * encode, run_in_child carries the bytes through a pipe, and the parent unpacks them with decode,
 * so encode and decode must agree on the order of fields. The memory and descriptor figures come
 * from /proc/self and therefore describe the calling process.
 */
#include "tests/reliability/reliability_support.h"

#include "tests/reference/canonical_json.h"
#include "tests/support/test_files.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace tranchette::reliability {

namespace {

constexpr std::string_view context_json = "\"https://example.com/odata/$metadata#Items\"";

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) {
            text += ',';
        }
        text += part;
    }
    return text;
}

// Length-prefixed fields: "<decimal length>:<bytes>".
void put(std::string& out, std::string_view field) {
    // The length counts bytes, so a field may hold colons, newlines or zero bytes without
    // escaping: "a:b" is written as "3:a:b".
    out += std::to_string(field.size());
    out += ':';
    out += field;
}

// Cuts one field off the front of the caller's view, so successive calls walk through the report.
// From "3:a:b1:0" it returns "a:b" and leaves "1:0".
std::string take(std::string_view& in) {
    const std::size_t colon = in.find(':');
    if (colon == std::string_view::npos) {
        throw std::runtime_error("malformed job report from the child");
    }
    const std::size_t size = std::stoull(std::string(in.substr(0, colon)));
    std::string field(in.substr(colon + 1, size));
    in.remove_prefix(colon + 1 + size);
    return field;
}

// Reads a line such as "VmRSS:    1234 kB": stoll skips the blanks after the colon and stops at
// the unit. The colon in the prefix keeps a longer field name from matching. Returns -1 when no
// line has the name.
std::int64_t status_field_kib(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(name) + ":";
    while (std::getline(status, line)) {
        if (line.starts_with(prefix)) {
            return std::stoll(line.substr(prefix.size()));
        }
    }
    return -1;
}

} // namespace

// The call is recorded before the hook runs, so a hook already finds it in the reporter. An empty
// std::function throws when called, hence the test.
void HookedReporter::update_status(const std::string& text) {
    RecordingReporter::update_status(text);
    if (on_status) {
        on_status(text);
    }
}

void HookedReporter::post_event(const std::string& key, double payload) {
    RecordingReporter::post_event(key, payload);
    if (on_event) {
        on_event(key, payload);
    }
}

JobRun run_split(const std::filesystem::path& input, const std::filesystem::path& output_dir,
                 std::int64_t segment_size, HookedReporter& reporter,
                 const std::atomic<bool>* stop_requested, unsigned jobs) {
    SplitOptions options;
    options.jobs = jobs;
    return run_split(input, output_dir, segment_size, options, reporter, stop_requested);
}

JobRun run_split(const std::filesystem::path& input, const std::filesystem::path& output_dir,
                 std::int64_t segment_size, const SplitOptions& options, HookedReporter& reporter,
                 const std::atomic<bool>* stop_requested) {
    // Free heap memory still resident would let the job grow unseen: hand it back first, and
    // start the peak from here.
    malloc_trim(0);
    // The order matters here: a reset before the trim would leave the freed memory in the peak,
    // and a baseline read before the trim would be too high and hide growth.
    reset_peak_resident();
    const std::int64_t resident_before = resident_kib();
    SplitOutcome outcome;
    split_json(input, output_dir, segment_size, options, reporter, outcome, stop_requested);
    JobRun run;
    // Taken before the statuses are copied below, so the copies made for the report do not count
    // as growth of the job.
    run.peak_growth_kib = peak_resident_kib() - resident_before;
    run.failed = outcome.exception_Occured;
    run.total_segments = outcome.total_segments;
    run.statuses = reporter.statuses();
    run.progress_events = static_cast<std::int64_t>(reporter.payloads.size());
    return run;
}

JobRun run_split(const std::filesystem::path& input, const std::filesystem::path& output_dir,
                 std::int64_t segment_size) {
    HookedReporter reporter;
    return run_split(input, output_dir, segment_size, reporter);
}

// Entries are appended to what run.files already holds, and subdirectories are named but not
// entered.
void collect_files(JobRun& run, const std::filesystem::path& dir) {
    for (const std::string& name : names_in(dir)) {
        const std::filesystem::path path = dir / name;
        run.files.emplace_back(name, std::filesystem::is_regular_file(path) ? tests::read_file(path)
                                                                            : std::string("<dir>"));
    }
}

// Each list is preceded by its count, so decode knows how many fields to take. A default JobRun
// has six fields, all zero, and becomes "1:0" six times.
std::string encode(const JobRun& run) {
    std::string out;
    put(out, run.failed ? "1" : "0");
    put(out, std::to_string(run.total_segments));
    put(out, std::to_string(run.progress_events));
    put(out, std::to_string(run.peak_growth_kib));
    put(out, std::to_string(run.statuses.size()));
    for (const std::string& status : run.statuses) {
        put(out, status);
    }
    put(out, std::to_string(run.files.size()));
    for (const auto& [name, content] : run.files) {
        put(out, name);
        put(out, content);
    }
    return out;
}

// Takes the fields in exactly the order encode puts them; a field added to one must be added at
// the same place in the other.
JobRun decode(std::string_view text) {
    JobRun run;
    run.failed = take(text) == "1";
    run.total_segments = std::stoll(take(text));
    run.progress_events = std::stoll(take(text));
    run.peak_growth_kib = std::stoll(take(text));
    // The count is taken once, when the loop starts, and the elements follow it directly.
    for (std::size_t n = std::stoull(take(text)); n > 0; --n) {
        run.statuses.push_back(take(text));
    }
    for (std::size_t n = std::stoull(take(text)); n > 0; --n) {
        // The name is taken in a statement of its own because the order in which function
        // arguments are evaluated is unspecified; two take calls in one argument list could swap
        // name and content.
        std::string name = take(text);
        run.files.emplace_back(std::move(name), take(text));
    }
    return run;
}

::testing::AssertionResult failed_with(const JobRun& run, const std::string& expected_error) {
    std::vector<std::string> errors;
    for (const std::string& status : run.statuses) {
        if (status.starts_with("Error: ")) {
            errors.push_back(status);
        }
    }
    if (!run.failed) {
        return ::testing::AssertionFailure()
               << "exception_Occured is false; expected the error \"" << expected_error << "\"";
    }
    // Also catches a failed job that sent no error line. Past this point there is exactly one, so
    // front() and back() below have an element to return.
    if (errors.size() != 1) {
        return ::testing::AssertionFailure() << errors.size() << " \"Error: \" lines instead of 1";
    }
    if (run.statuses.back() != errors.front()) {
        return ::testing::AssertionFailure()
               << "the error line is followed by \"" << run.statuses.back() << "\"";
    }
    if (errors.front() != expected_error) {
        return ::testing::AssertionFailure() << "the error line is\n  \"" << errors.front()
                                             << "\"\ninstead of\n  \"" << expected_error << "\"";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult succeeded(const JobRun& run) {
    // The statuses are searched before the flag is tested, so a failing test shows the text of the
    // job's error rather than only that it failed.
    for (const std::string& status : run.statuses) {
        if (status.starts_with("Error: ")) {
            return ::testing::AssertionFailure() << "the job sent \"" << status << "\"";
        }
    }
    if (run.failed) {
        return ::testing::AssertionFailure() << "exception_Occured is true";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult same_json(const std::string& json_text,
                                     const std::string& expected_json) {
    const std::optional<std::string> actual = tests::canonical_json(json_text);
    const std::optional<std::string> expected = tests::canonical_json(expected_json);
    // Tested first so that a mistake in the test's own expectation is not reported as bad output
    // of the job.
    if (!expected) {
        return ::testing::AssertionFailure() << "the expected text is not valid JSON";
    }
    if (!actual) {
        return ::testing::AssertionFailure()
               << "not valid JSON (" << json_text.size() << " bytes): " << json_text.substr(0, 300);
    }
    if (*actual != *expected) {
        return ::testing::AssertionFailure() << "reads back as\n  " << actual->substr(0, 300)
                                             << "\ninstead of\n  " << expected->substr(0, 300);
    }
    return ::testing::AssertionSuccess();
}

std::string ChildResult::describe() const {
    if (exited) {
        // The output may be a whole encoded report, so only its first 500 bytes go into the
        // message.
        return "the child exited with code " + std::to_string(exit_code) +
               (output.empty() ? std::string() : ": " + output.substr(0, 500));
    }
    return "the child was killed by signal " + std::to_string(signal) + " (" + strsignal(signal) +
           ")";
}

ChildResult run_in_child(const std::function<std::string()>& body, const ChildLimits& limits) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    // Text still buffered in stdio would be copied into the child by fork and could then be
    // written twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        throw std::system_error(errno, std::generic_category(), "fork");
    }
    if (child == 0) {
        close(pipe_ends[0]);
        int code = 0;
        std::string output;
        try {
            if (limits.max_file_size) {
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{*limits.max_file_size, *limits.max_file_size};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                    throw std::system_error(errno, std::generic_category(), "setrlimit");
                }
            }
            // Pending alarms are not inherited through fork, so it is set here. It also covers
            // sending the report below; a value of 0 would set no alarm at all.
            alarm(limits.alarm_seconds);
            output = body();
        } catch (const ChildSkip& skip) {
            // ChildSkip does not derive from std::exception, so it needs this handler of its own.
            code = child_skip_code;
            output = skip.reason;
        } catch (const std::exception& exception) {
            code = 3;
            output = exception.what();
        }
        // A write to a pipe may accept only part of the data, so the loop goes on from what was
        // sent. Exit code 4 marks a report that could not be sent whole, as distinct from 3 for an
        // exception.
        for (std::size_t done = 0; done < output.size();) {
            const ssize_t written = write(pipe_ends[1], output.data() + done, output.size() - done);
            if (written <= 0) {
                _exit(4);
            }
            done += static_cast<std::size_t>(written);
        }
        _exit(code);
    }
    // While the parent kept its own write end open, read would never see the end of the data and
    // the loop below would hang.
    close(pipe_ends[1]);
    ChildResult result;
    char buffer[65536];
    // The pipe is drained before waitpid: a child whose report exceeds the pipe's capacity blocks
    // in write until someone reads, so waiting first would block both processes.
    for (;;) {
        const ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipe_ends[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.exited = WIFEXITED(status);
    // The exit code and the signal number are meaningful only for the matching kind of end, so the
    // other one gets -1 or 0.
    result.exit_code = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

std::int64_t resident_kib() {
    return status_field_kib("VmRSS");
}

std::int64_t peak_resident_kib() {
    return status_field_kib("VmHWM");
}

void reset_peak_resident() {
    // The stream is flushed when it is destroyed on return, so the reset has taken place once the
    // caller goes on.
    std::ofstream clear_refs("/proc/self/clear_refs");
    clear_refs << "5"; // resets VmHWM to VmRSS (Linux 4.0 and later)
}

std::size_t open_descriptor_count() {
    std::size_t count = 0;
    // The iterator's own descriptor is counted too. It is there in every reading, so differences
    // between two readings are unaffected.
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// The elements must already be JSON text, as they are inserted unchanged: {"1","2"} gives
// "value":[1,2] and an empty vector gives "value":[].
std::string collection(const std::vector<std::string>& elements) {
    return "{\"@odata.context\":" + std::string(context_json) + ",\"value\":[" + joined(elements) +
           "]}";
}

std::string compact_json_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open '" + tests::utf8(path) + "'");
    }
    std::string compact;
    std::vector<char> chunk(1 << 20);
    // Both flags live outside the read loop, so a string or an escape that straddles two chunks is
    // still followed correctly.
    bool in_string = false;
    bool escaped = false;
    // The last, short read sets the stream's fail state, but gcount still tells how many bytes
    // arrived, and they are handled before the condition is tested again.
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        for (std::size_t i = 0; i < got; ++i) {
            const char c = chunk[i];
            if (in_string) {
                compact += c;
                // The character after a backslash is copied without being examined, so \" does not
                // end the string, while in \\" the second backslash is the escaped one and the
                // quote does end it.
                if (escaped) {
                    escaped = false;
                } else if (c == '\\') {
                    escaped = true;
                } else if (c == '"') {
                    in_string = false;
                }
            } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
                compact += c;
                in_string = c == '"';
            }
        }
    }
    return compact;
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
    return tests::list_dir(dir);
}

} // namespace tranchette::reliability
