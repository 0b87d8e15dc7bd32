// libFuzzer target that reads its input as a recipe for a well-formed collection document, so
// that nearly every run reaches the segment writer: record or media mode, "Media" anywhere in
// its element, members in any order, white space of any length between tokens (CR LF right
// after numbers and literals too), strings with every kind of escape and multi-byte character
// at every offset (the shortest and longest form of each UTF-8 length among them), numbers of
// every form, values nested far deeper than the writer's ready-made indentation, the looked-up
// member names spelled with escapes and look-alike names that must not match them, long member
// names and long input file names (segment names near the file system's limit), and now and
// then strings long enough for the files to be written two at a time. Each document then goes
// through the same differential check as split_document_fuzzer (see split_oracle.h), then as a
// general split; and a recipe of JSON Lines (values one a line, now and then a blank line or a
// value over two lines) goes through the general split's check as JSON Lines input.
#include "fuzz/work_directory.h"
#include "split/split_job.h"
#include "split/src/scan/lines/line_runs.h"
#include "split/src/simd/instruction_set.h"
#include "tests/reference/split_oracle.h"
#include "tests/support/compressed_bytes.h"

#include <fuzzer/FuzzedDataProvider.h>

#include "tests/reference/general_split_oracle.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// Builds JSON text from the fuzzer's choices. Nesting is bounded by a constant, so the
// recursion is too.
class Recipe {
public:
    explicit Recipe(FuzzedDataProvider& choices) : choices_(choices) {}

    // JSON Lines: no line breaks between the tokens of a value.
    void keep_to_one_line(bool one_line) { one_line_ = one_line; }

    void space(std::string& out) {
        static const char* const kinds[] = {"", " ", "\n", "\r\n", "\t", "    "};
        auto kind = choices_.ConsumeIntegralInRange<std::size_t>(0, 5);
        if (one_line_ && (kind == 2 || kind == 3)) {
            kind = 4; // a tab instead of a line break
        }
        // Mostly none; sometimes long runs, which the writer skips many bytes at a time.
        const std::size_t repeat =
            kind == 0 ? 0 : choices_.ConsumeIntegralInRange<std::size_t>(1, 40);
        for (std::size_t i = 0; i < repeat; ++i) {
            out += kinds[kind];
        }
    }

    void string(std::string& out) {
        out += '"';
        const auto pieces = choices_.ConsumeIntegralInRange<std::size_t>(0, 12);
        for (std::size_t i = 0; i < pieces; ++i) {
            switch (choices_.ConsumeIntegralInRange<int>(0, 9)) {
            case 0:
            case 1:
                // A run of plain bytes, of a length that lands the next special byte anywhere
                // in a 16-byte block.
                out.append(choices_.ConsumeIntegralInRange<std::size_t>(1, 40),
                           static_cast<char>(choices_.ConsumeIntegralInRange<int>('a', 'z')));
                break;
            case 2: {
                static const char* const escapes[] = {"\\\"", "\\\\", "\\/", "\\b",
                                                      "\\f",  "\\n",  "\\r", "\\t"};
                out += escapes[choices_.ConsumeIntegralInRange<std::size_t>(0, 7)];
                break;
            }
            case 3: {
                static const char* const units[] = {
                    "\\u0000", "\\u001f", "\\u00E9", "\\u4e2d", "\\ud83d\\ude00",
                    "\\ud800", "\\uDFFF", "\\u002F", "\\u005c", "\\u0022"};
                out += units[choices_.ConsumeIntegralInRange<std::size_t>(0, 9)];
                break;
            }
            case 4: {
                static const char* const characters[] = {
                    "\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\x7f", "\xef\xbb\xbf",
                    "\xe2\x80\xa8",
                    // The first and last character of each length, and those around the
                    // surrogates: where the UTF-8 rules change.
                    "\xc2\x80", "\xdf\xbf", "\xe0\xa0\x80", "\xed\x9f\xbf", "\xee\x80\x80",
                    "\xef\xbf\xbf", "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf"};
                out += characters[choices_.ConsumeIntegralInRange<std::size_t>(0, 13)];
                break;
            }
            case 5:
                out += choices_.ConsumeBool() ? "Media" : "value";
                break;
            case 6:
                out += "\\\\/"; // an escaped backslash before a plain '/'
                break;
            case 7:
                out += "/";
                break;
            case 8:
                out += ' ';
                break;
            default:
                if (choices_.ConsumeIntegralInRange<int>(0, 63) == 0) {
                    // Rarely, a string over 1 MiB: two such files are written two at a time.
                    out.append(std::size_t{1} << 20, 'L');
                }
                break;
            }
        }
        out += '"';
    }

    void number(std::string& out) {
        static const char* const forms[] = {
            "0",    "-0",      "7",      "-12",   "3.25",    "1e5",
            "1E+2", "-2.5E-3", "0.0001", "1E400", "-0.0e+0", "123456789012345678901234567890"};
        out += forms[choices_.ConsumeIntegralInRange<std::size_t>(0, 11)];
    }

    // A member name that is none of the names the job looks for: now and then one that comes
    // close to them (a non-ASCII escape whose low byte is the right letter, an escape that
    // decodes to another character, an escaped prefix), or a long one.
    void name(std::string& out) {
        static const char* const look_alikes[] = {
            "\"\\u0140odata.context\"", "\"@odata.co\\ntext\"", "\"@odata.contex\"",
            "\"\\u0176alue\"",          "\"val\\u0075\"",       "\"value\\u0000\"",
            "\"\\u014Dedia\"",          "\"Medi\\u0061s\"",     "\"media\"",
            "\"M\\u00e9dia\""};
        switch (choices_.ConsumeIntegralInRange<int>(0, 15)) {
        case 0:
            out += look_alikes[choices_.ConsumeIntegralInRange<std::size_t>(0, 9)];
            return;
        case 1:
            out += '"';
            out.append(choices_.ConsumeIntegralInRange<std::size_t>(100, 600), 'N');
            out += '"';
            return;
        default:
            break;
        }
        std::string text;
        string(text);
        text.insert(1, 1, 'k');
        out += text;
    }

    // One of the looked-up names, now and then spelled with escapes that decode to it.
    std::string looked_up_name(const char* const (&spellings)[4]) {
        return spellings[choices_.ConsumeIntegralInRange<std::size_t>(0, 3)];
    }
    std::string context_name() {
        static const char* const spellings[] = {"\"@odata.context\"", "\"@odata.context\"",
                                                "\"\\u0040odata.context\"",
                                                "\"@\\u006Fdata\\u002econtext\""};
        return looked_up_name(spellings);
    }
    std::string value_name() {
        static const char* const spellings[] = {"\"value\"", "\"value\"", "\"v\\u0061lue\"",
                                                "\"va\\u006cue\""};
        return looked_up_name(spellings);
    }
    std::string media_name() {
        static const char* const spellings[] = {"\"Media\"", "\"Media\"", "\"Med\\u0069a\"",
                                                "\"\\u004dedi\\u0061\""};
        return looked_up_name(spellings);
    }

    // `levels` containers, objects and arrays at random, around one scalar: deeper than the
    // indentation the writer keeps ready. Built in a loop, so its depth costs no recursion.
    void deep(std::string& out, std::size_t levels) {
        std::string closing;
        for (std::size_t level = 0; level < levels; ++level) {
            if (choices_.ConsumeBool()) {
                out += "{\"d\":";
                closing += '}';
            } else {
                out += '[';
                closing += ']';
            }
            space(out);
        }
        number(out);
        space(out);
        out.append(closing.rbegin(), closing.rend());
    }

    void value(std::string& out, int depth) {
        switch (choices_.ConsumeIntegralInRange<int>(0, depth > 0 ? 7 : 4)) {
        case 0:
            string(out);
            break;
        case 1:
            number(out);
            break;
        case 2:
            out += choices_.ConsumeBool() ? "true" : "false";
            break;
        case 3:
            out += "null";
            break;
        case 4:
            number(out);
            break;
        case 5:
            if (choices_.ConsumeIntegralInRange<int>(0, 7) == 0) {
                deep(out, choices_.ConsumeIntegralInRange<std::size_t>(30, 100));
                break;
            }
            [[fallthrough]];
        case 6:
            array(out, depth - 1, choices_.ConsumeIntegralInRange<int>(0, 5));
            break;
        default:
            object(out, depth - 1, "");
            break;
        }
    }

    void array(std::string& out, int depth, int entries) {
        out += '[';
        space(out);
        for (int i = 0; i < entries; ++i) {
            if (i > 0) {
                out += ',';
                space(out);
            }
            value(out, depth);
            space(out);
        }
        out += ']';
    }

    // An object of random members, with `fixed` (a whole member, unless empty) among them.
    void object(std::string& out, int depth, const std::string& fixed) {
        std::vector<std::string> members;
        for (int n = choices_.ConsumeIntegralInRange<int>(0, 4); n > 0; --n) {
            std::string member;
            name(member);
            space(member);
            member += ':';
            space(member);
            value(member, depth);
            members.push_back(std::move(member));
        }
        if (!fixed.empty()) {
            members.insert(members.begin() + choices_.ConsumeIntegralInRange<std::ptrdiff_t>(
                                                 0, static_cast<std::ptrdiff_t>(members.size())),
                           fixed);
        }
        out += '{';
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i > 0) {
                out += ',';
            }
            space(out);
            out += members[i];
            space(out);
        }
        out += '}';
    }

    std::string media_member() {
        std::string member = media_name();
        space(member);
        member += ':';
        space(member);
        array(member, 2, choices_.ConsumeIntegralInRange<int>(0, 12));
        return member;
    }

    std::string document() {
        std::string out;
        if (choices_.ConsumeIntegralInRange<int>(0, 15) == 0) {
            out += "\xef\xbb\xbf";
        }
        space(out);
        const bool media = choices_.ConsumeBool();
        std::vector<std::string> members;
        if (media || choices_.ConsumeBool()) {
            std::string context = context_name() + ":";
            space(context);
            value(context, 1);
            members.push_back(context);
        }
        std::string value_member = value_name() + ":";
        space(value_member);
        value_member += '[';
        const int elements = media ? choices_.ConsumeIntegralInRange<int>(1, 4)
                                   : choices_.ConsumeIntegralInRange<int>(2, 12);
        for (int i = 0; i < elements; ++i) {
            if (i > 0) {
                value_member += ',';
            }
            space(value_member);
            if (media) {
                object(value_member, 2, media_member());
            } else if (i > 0 && choices_.ConsumeIntegralInRange<int>(0, 4) == 0) {
                object(value_member, 2, media_member()); // copied as it is in record mode
            } else if (choices_.ConsumeIntegralInRange<int>(0, 3) == 0) {
                value(value_member, 2);
            } else {
                object(value_member, 3, "");
            }
            space(value_member);
        }
        value_member += ']';
        members.push_back(value_member);
        if (choices_.ConsumeBool()) {
            std::string other;
            name(other);
            other += ':';
            value(other, 2);
            members.insert(members.begin() + choices_.ConsumeIntegralInRange<std::ptrdiff_t>(
                                                 0, static_cast<std::ptrdiff_t>(members.size())),
                           other);
        }
        if (members.size() == 2 && choices_.ConsumeBool()) {
            std::swap(members[0], members[1]);
        }
        out += '{';
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i > 0) {
                out += ',';
            }
            space(out);
            out += members[i];
            space(out);
        }
        out += '}';
        space(out);
        return out;
    }

    // JSON Lines: values at any depth, one a line with white space around them (a CR before
    // the line feed now and then), a final line feed or none; now and then a blank line or a
    // value that goes on to the next line, which must be refused naming that line.
    std::string lines() {
        std::string out;
        if (choices_.ConsumeIntegralInRange<int>(0, 15) == 0) {
            out += "\xef\xbb\xbf";
        }
        const int count = choices_.ConsumeIntegralInRange<int>(1, 12);
        for (int i = 0; i < count; ++i) {
            const bool broken = choices_.ConsumeIntegralInRange<int>(0, 31) == 0;
            keep_to_one_line(!broken);
            if (choices_.ConsumeIntegralInRange<int>(0, 31) == 0) {
                out += "\n"; // a blank line
            }
            space(out);
            if (choices_.ConsumeBool()) {
                object(out, 3, "");
            } else {
                value(out, 3);
            }
            space(out);
            if (choices_.ConsumeIntegralInRange<int>(0, 3) == 0) {
                out += '\r';
            }
            if (i + 1 < count || choices_.ConsumeBool()) {
                out += '\n';
            }
        }
        keep_to_one_line(false);
        return out;
    }

private:
    FuzzedDataProvider& choices_;
    bool one_line_ = false;
};

constexpr tranchette::fuzzing::OutputLimits output_limits{32u << 20, 4096};

} // namespace

namespace {

class QuietReporter : public tranchette::JobReporter {
public:
    void update_status(const std::string& text) override { last = text; }
    void post_event(const std::string&, double) override {}
    std::string last;
};

// Splits `input` into a fresh `dir` and returns its files by name, or the job's error line.
std::map<std::string, std::string> split_into(const std::filesystem::path& input,
                                              const std::filesystem::path& dir,
                                              std::int64_t segment_size, std::string& error,
                                              const tranchette::SplitOptions& options = {}) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    QuietReporter reporter;
    tranchette::SplitOutcome outcome;
    tranchette::split_json(input, dir, segment_size, options, reporter, outcome);
    if (outcome.exception_Occured) {
        error = reporter.last;
    }
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove_all(dir);
    return files;
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The document compressed (gzip in members, or zstd in frames) gives the plain file's files,
// byte for byte, or the same error.
std::optional<std::string> check_compressed(const std::string& document, std::int64_t segment_size,
                                            bool zstd, std::size_t piece,
                                            const std::filesystem::path& work) {
    if (zstd && !tranchette::test::have_zstd()) {
        return std::nullopt;
    }
    const auto plain = work / "in.json";
    const auto packed = work / (zstd ? "in.json.zst" : "in.json.gz");
    write_bytes(plain, document);
    write_bytes(packed, zstd ? tranchette::test::zstd_bytes(document, piece)
                             : tranchette::test::gzip_members(document, piece));
    std::string plain_error;
    std::string packed_error;
    const auto expected = split_into(plain, work / "plain-out", segment_size, plain_error);
    const auto got = split_into(packed, work / "packed-out", segment_size, packed_error);
    std::filesystem::remove(plain);
    std::filesystem::remove(packed);
    if (got != expected || plain_error != packed_error) {
        return std::string("the compressed document gave other files than the plain one (") +
               (zstd ? "zstd" : "gzip") + "): " + packed_error + " / " + plain_error;
    }
    return std::nullopt;
}

// JSON Lines compressed in gzip members are validated a run of lines at a time while they are
// read, and written as they are, and the plain file in runs of lines on several threads: the
// plain file's files validated in one piece, byte for byte, or its error, whatever the runs'
// size, also for lines with a byte changed.
std::optional<std::string>
check_compressed_lines(std::string lines, std::int64_t segment_size, std::uint64_t max_bytes,
                       bool json_out, std::size_t run_bytes, std::size_t piece,
                       std::optional<std::pair<std::size_t, char>> change,
                       const std::filesystem::path& work) {
    if (change && !lines.empty()) {
        lines[change->first % lines.size()] = change->second;
    }
    const auto plain = work / "in.jsonl";
    const auto packed = work / "in.jsonl.gz";
    write_bytes(plain, lines);
    write_bytes(packed, tranchette::test::gzip_members(lines, piece));
    tranchette::SplitOptions options;
    options.input_format = tranchette::SplitOptions::Format::json_lines;
    options.format = json_out ? tranchette::SplitOptions::Format::json
                              : tranchette::SplitOptions::Format::json_lines;
    options.max_bytes = max_bytes;
    options.base_name = "in";
    std::string plain_error;
    std::string packed_error;
    const auto expected = split_into(plain, work / "plain-out", segment_size, plain_error, options);
    tranchette::set_line_run_size(run_bytes);
    const auto got = split_into(packed, work / "packed-out", segment_size, packed_error, options);
    // The plain file in the same runs, validated on several threads.
    std::string runs_error;
    const auto in_runs = split_into(plain, work / "runs-out", segment_size, runs_error, options);
    tranchette::set_line_run_size(0);
    if (in_runs != expected || runs_error != plain_error) {
        return "the lines validated in runs of " + std::to_string(run_bytes) +
               " bytes gave other files than in one piece: " + runs_error + " / " + plain_error;
    }
    std::filesystem::remove(plain);
    std::filesystem::remove(packed);
    // The input's name is the one difference the error may have.
    if (const auto at = plain_error.find("in.jsonl'"); at != std::string::npos) {
        plain_error.replace(at, 9, "in.jsonl.gz'");
    }
    if (got != expected || plain_error != packed_error) {
        return "the compressed lines gave other files than the plain ones (runs of " +
               std::to_string(run_bytes) + " bytes): " + packed_error + " / " + plain_error;
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const WorkDirectory work_directory;
    FuzzedDataProvider choices(data, size);
    const auto segment_size = choices.ConsumeIntegralInRange<std::int64_t>(1, 6);
    // Now and then a long input name: segment names then come within a few bytes of the file
    // system's limit of 255 (up to 20 bytes follow the base name), on either side of the point
    // where the temporary name a file is first written under no longer fits in full.
    const std::string base_name =
        choices.ConsumeIntegralInRange<int>(0, 7) == 0
            ? std::string(choices.ConsumeIntegralInRange<std::size_t>(205, 235), 'b')
            : std::string("in");
    const std::string document = Recipe(choices).document();
    // Each document runs the fast paths of one instruction set, picked by its size, so that
    // every path the machine has gets tried (one it lacks falls back to the newest it has).
    tranchette::use_instruction_sets_up_to(
        static_cast<tranchette::InstructionSet>(document.size() % 3));
    const auto result = tranchette::fuzzing::check_split(
        document, segment_size, work_directory.path(), output_limits, base_name);
    switch (result.verdict) {
    case tranchette::fuzzing::CheckVerdict::held:
        if (result.job_succeeded) {
            // The same collection cut as a general split of its "value" (or of the whole
            // document, which is no array), under a size limit now and then, as JSON or JSON
            // Lines, held against the reference's own pretty-printer byte for byte.
            const bool whole = choices.ConsumeIntegralInRange<int>(0, 7) == 0;
            const auto max_bytes = choices.ConsumeIntegralInRange<std::uint64_t>(0, 3) == 0
                                       ? 0
                                       : choices.ConsumeIntegralInRange<std::uint64_t>(1, 4000);
            const bool json_lines = choices.ConsumeBool();
            if (const auto violation = tranchette::tests::check_general_split(
                    document, whole ? "" : "/value", segment_size, max_bytes, json_lines,
                    work_directory.path())) {
                std::fprintf(stderr, "\n== general split check failed: %s\n", violation->c_str());
                break;
            }
            // Now and then the same document compressed, read once into the spool.
            if (choices.ConsumeIntegralInRange<int>(0, 3) == 0) {
                const bool zstd = choices.ConsumeBool();
                const auto piece = choices.ConsumeIntegralInRange<std::size_t>(256, 1 << 16);
                if (const auto violation = check_compressed(document, segment_size, zstd, piece,
                                                            work_directory.path())) {
                    std::fprintf(stderr, "\n== %s\n", violation->c_str());
                    break;
                }
            }
            // JSON Lines input, cut into lines or arrays, by count or by size.
            const std::string lines = Recipe(choices).lines();
            if (const auto violation = tranchette::tests::check_general_split(
                    lines, "", segment_size, max_bytes, !json_lines, work_directory.path(), true)) {
                std::fprintf(stderr, "\n== JSON Lines split check failed: %s\n",
                             violation->c_str());
                std::fprintf(stderr, "== JSON Lines (%zu bytes): %.2000s\n", lines.size(),
                             lines.c_str());
                break;
            }
            // Now and then the lines compressed, split as they are read.
            if (choices.ConsumeIntegralInRange<int>(0, 2) == 0) {
                const auto run_bytes = choices.ConsumeIntegralInRange<std::size_t>(1, 300);
                const auto piece = choices.ConsumeIntegralInRange<std::size_t>(16, 1 << 12);
                std::optional<std::pair<std::size_t, char>> change;
                if (choices.ConsumeBool()) {
                    change.emplace(choices.ConsumeIntegral<std::size_t>(),
                                   choices.ConsumeIntegral<char>());
                }
                if (const auto violation =
                        check_compressed_lines(lines, segment_size, max_bytes, !json_lines,
                                               run_bytes, piece, change, work_directory.path())) {
                    std::fprintf(stderr, "\n== %s\n", violation->c_str());
                    std::fprintf(stderr, "== JSON Lines (%zu bytes): %.2000s\n", lines.size(),
                                 lines.c_str());
                    break;
                }
            }
            return 0;
        }
        // Every recipe is a valid collection the job must split.
        std::fprintf(stderr, "\n== the job refused a well-formed collection\n");
        break;
    case tranchette::fuzzing::CheckVerdict::skipped:
        return -1;
    case tranchette::fuzzing::CheckVerdict::violated:
        std::fprintf(stderr, "\n== split check failed: %s\n", result.violation.c_str());
        break;
    }
    std::fprintf(stderr, "== document (%zu bytes): %.2000s\n", document.size(), document.c_str());
    __builtin_trap();
}
