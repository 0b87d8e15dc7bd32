/*
 * Works out by simple token handling what splitting a JSON array into files should give, then runs
 * split_json on the same input and reports the first disagreement. Texts are validated with
 * canonical_json before they are cut into tokens, so the token code relies on well-formed input
 * and does few checks of its own. The expected result comes from following the pointer to an array
 * and filling each file with as many entries as the limits allow; line-based input is first joined
 * into one array. The check then compares file count, names and bytes, or for an expected failure
 * the error text.
 */
#include "tests/reference/general_split_oracle.h"

#include "split/split_job.h"
#include "tests/reference/canonical_json.h"

#include <fstream>
#include <iterator>
#include <set>

#include <cstddef>
#include <optional>

namespace tranchette::tests {

namespace {

// A token of a valid JSON text: a bracket or punctuation, or a scalar as written (a string with
// its quotes, "\/" already turned into "/").
struct Token {
    std::string text;
    bool punctuation() const {
        return text.size() == 1 && std::string_view("{}[],:").find(text[0]) != std::string::npos;
    }
};

// The tokens of a valid text, white space dropped. Nothing here recurses.
std::vector<Token> tokens_of(std::string_view text) {
    // The text must already have passed canonical_json: the string loop below looks for a closing
    // quote without testing for the end.
    std::vector<Token> tokens;
    std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
        } else if (std::string_view("{}[],:").find(c) != std::string::npos) {
            tokens.push_back({std::string(1, c)});
            ++i;
        } else if (c == '"') {
            std::string s = "\"";
            ++i;
            while (text[i] != '"') {
                if (text[i] == '\\') {
                    if (text[i + 1] != '/') {
                        s += '\\';
                    }
                    s += text[i + 1];
                    i += 2;
                } else {
                    s += text[i++];
                }
            }
            s += '"';
            ++i;
            tokens.push_back({s});
        } else {
            // A number or literal runs up to the next whitespace, punctuation or quote.
            const std::size_t start = i;
            while (i < text.size() &&
                   std::string_view(" \t\n\r{}[],:\"").find(text[i]) == std::string::npos) {
                ++i;
            }
            tokens.push_back({std::string(text.substr(start, i - start))});
        }
    }
    return tokens;
}

// Lays tokens out with four spaces per level and one line ending after the last token. [1,2]
// becomes "[", then "1," and "2" indented on their own lines, then "]".
std::string pretty_tokens(const std::vector<Token>& tokens, std::string_view line_ending) {
    std::string out;
    std::size_t depth = 0;
    const auto new_line = [&] {
        out += line_ending;
        out.append(depth * 4, ' ');
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& t = tokens[i].text;
        // String tokens keep their quotes, so a string holding a bracket cannot match here.
        if (t == "{" || t == "[") {
            const std::string close = t == "{" ? "}" : "]";
            // An empty container stays on one line, and the extra ++i passes its closing bracket.
            if (i + 1 < tokens.size() && tokens[i + 1].text == close) {
                out += t + close;
                ++i;
                continue;
            }
            out += t;
            ++depth;
            new_line();
        } else if (t == "}" || t == "]") {
            // The depth drops before the line break, so the closing bracket lines up with the line
            // that opened it.
            --depth;
            new_line();
            out += t;
        } else if (t == ",") {
            out += ',';
            new_line();
        } else if (t == ":") {
            out += ": ";
        } else {
            out += t;
        }
    }
    out += line_ending;
    return out;
}

// The token after the value that begins at token `i`.
std::size_t value_end(const std::vector<Token>& tokens, std::size_t i) {
    int depth = 0;
    // The body runs at least once, so a scalar takes exactly one token. One counter serves both
    // bracket kinds because the text is valid. For the tokens of [1,[2]], starting at 0 gives 7
    // and starting at the inner bracket, 3, gives 6.
    do {
        const std::string& t = tokens[i].text;
        if (t == "{" || t == "[") {
            ++depth;
        } else if (t == "}" || t == "]") {
            --depth;
        }
        ++i;
    } while (depth > 0);
    return i;
}

// The pointer's tokens, unescaped; nothing when it is not a pointer.
std::optional<std::vector<std::string>> pointer_tokens(std::string_view pointer) {
    std::vector<std::string> tokens;
    // An empty pointer has no tokens and names the whole document.
    if (pointer.empty()) {
        return tokens;
    }
    if (pointer[0] != '/') {
        return std::nullopt;
    }
    // Starts on the leading '/', which adds the first token, so tokens.back() exists in the other
    // branches. "/a/" gives "a" and an empty name.
    for (std::size_t i = 0; i < pointer.size(); ++i) {
        if (pointer[i] == '/') {
            tokens.emplace_back();
        } else if (pointer[i] == '~') {
            if (i + 1 >= pointer.size() || (pointer[i + 1] != '0' && pointer[i + 1] != '1')) {
                return std::nullopt;
            }
            // Each escape is decoded once, left to right, so "~01" becomes "~1" and not "/".
            tokens.back() += pointer[i + 1] == '0' ? '~' : '/';
            ++i;
        } else {
            tokens.back() += pointer[i];
        }
    }
    return tokens;
}

// The canonical text of a plain name, as canonical_json writes a string.
std::string canonical_name(std::string_view name) {
    std::string text = "\"";
    for (const char c : name) {
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            static const char hex[] = "0123456789abcdef";
            text += "\\u00";
            text += hex[(c >> 4) & 0xF];
            text += hex[c & 0xF];
        } else {
            text += c;
        }
    }
    return text + "\"";
}

} // namespace

std::string pretty_printed(std::string_view text, std::string_view line_ending) {
    // Invalid text gives an empty string. The mark is removed only for this check, since tokens_of
    // skips it itself.
    if (!canonical_json(without_bom(text))) {
        return {};
    }
    return pretty_tokens(tokens_of(text), line_ending);
}

ExpectedGeneralSplit expected_general_split(std::string_view document, std::string_view pointer,
                                            std::int64_t segment_size, std::uint64_t max_bytes,
                                            std::string_view line_ending, bool json_lines,
                                            bool lines_input) {
    using Result = ExpectedGeneralSplit::Result;
    ExpectedGeneralSplit expected;
    if (lines_input) {
        // The lines' values, each checked alone, as the entries of one array.
        std::string array = "[";
        std::string_view rest = without_bom(document);
        for (std::int64_t line = 1; !rest.empty(); ++line) {
            const std::size_t end = rest.find('\n');
            const std::string_view text = rest.substr(0, end);
            // Each line is checked before joining; otherwise a line "1,2" would pass as two
            // entries. An empty line is refused too, while a '\r' before the '\n' counts as
            // whitespace.
            if (!canonical_json(text)) {
                expected.result = Result::invalid_json;
                expected.bad_line = line;
                return expected;
            }
            if (line > 1) {
                array += ',';
            }
            array.append(text);
            // A final '\n' leaves nothing behind it, so it does not start another line: "1\n2\n"
            // becomes [1,2].
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        }
        if (without_bom(document).empty()) { // no line at all
            expected.result = Result::invalid_json;
            expected.bad_line = document.empty() ? 0 : 1;
            return expected;
        }
        // The joined array is the whole document, hence the empty pointer. Its entries were
        // checked above, so it is valid JSON.
        return expected_general_split(array + "]", "", segment_size, max_bytes, line_ending,
                                      json_lines);
    }
    const std::optional<std::vector<std::string>> path = pointer_tokens(pointer);
    // A malformed pointer gets the same result as invalid JSON.
    if (!canonical_json(without_bom(document)) || !path) {
        expected.result = Result::invalid_json;
        return expected;
    }
    const std::vector<Token> tokens = tokens_of(document);
    // Follow the pointer token by token: `at` is the first token of the value reached.
    std::size_t at = 0;
    for (const std::string& name : *path) {
        const std::string& open = tokens[at].text;
        // The pointer has names left but the value is a scalar, which has nothing to step into.
        if (open != "{" && open != "[") {
            expected.result = Result::not_found;
            return expected;
        }
        const std::size_t end = value_end(tokens, at);
        std::optional<std::size_t> found;
        std::int64_t index = 0;
        // An index is all digits with no leading zero, so "01" names no array entry. At most 17
        // digits are let through, which std::stoll can hold.
        const bool is_index = !name.empty() &&
                              name.find_first_not_of("0123456789") == std::string::npos &&
                              (name == "0" || name[0] != '0') && name.size() < 18;
        // The last token before `end` is the closing bracket, so the loop stops there and an empty
        // container is not entered.
        for (std::size_t i = at + 1; i + 1 < end;) {
            if (open == "{") {
                const std::optional<std::string> key = canonical_json(tokens[i].text);
                const std::size_t value = i + 2;
                if (key && *key == canonical_name(name)) {
                    if (found) {
                        // Readers that keep the last of two would not see what is cut.
                        expected.result = Result::duplicate_member;
                        return expected;
                    }
                    found = value;
                }
                // The scan goes on after a match, since a later member with the same name changes
                // the result.
                i = value_end(tokens, value);
            } else {
                if (!found && is_index && std::stoll(name) == index) {
                    found = i;
                }
                ++index;
                i = value_end(tokens, i);
            }
            // After a value comes ',' or the container's closing bracket, so this token exists.
            if (tokens[i].text == ",") {
                ++i;
            }
        }
        if (!found) {
            expected.result = Result::not_found;
            return expected;
        }
        at = *found;
    }
    if (tokens[at].text != "[") {
        expected.result = Result::not_an_array;
        return expected;
    }
    // The entries of the array, as token ranges.
    std::vector<std::pair<std::size_t, std::size_t>> entries;
    const std::size_t array_end = value_end(tokens, at);
    // Each range holds the entry's first token and the one after its last; the comma between
    // entries belongs to neither.
    for (std::size_t i = at + 1; i + 1 < array_end;) {
        const std::size_t end = value_end(tokens, i);
        entries.emplace_back(i, end);
        i = end + (tokens[end].text == "," ? 1 : 0);
    }
    expected.total_entries = static_cast<std::int64_t>(entries.size());
    // Builds the complete text of one file for the entries from `first` up to but not including
    // `last`.
    const auto file_of = [&](std::size_t first, std::size_t last) {
        if (json_lines) {
            std::string lines;
            for (std::size_t e = first; e < last; ++e) {
                for (std::size_t t = entries[e].first; t < entries[e].second; ++t) {
                    // Joined without whitespace, each entry fills one line. The line ends in '\n'
                    // whatever `line_ending` is.
                    lines += tokens[t].text;
                }
                lines += '\n';
            }
            return lines;
        }
        // Takes everything up to and including the array's '[', then the chosen entries with fresh
        // commas, then everything from its ']' on. Each file so repeats the document around the
        // array.
        std::vector<Token> file(tokens.begin(), tokens.begin() + static_cast<long>(at) + 1);
        for (std::size_t e = first; e < last; ++e) {
            if (e > first) {
                file.push_back({","});
            }
            file.insert(file.end(), tokens.begin() + static_cast<long>(entries[e].first),
                        tokens.begin() + static_cast<long>(entries[e].second));
        }
        file.insert(file.end(), tokens.begin() + static_cast<long>(array_end) - 1, tokens.end());
        return pretty_tokens(file, line_ending);
    };
    const auto fits = [&](const std::string& file) {
        // A limit of 0 means none. The size counts the whole file, with the repeated surroundings,
        // indentation and line endings.
        return max_bytes == 0 || file.size() <= max_bytes;
    };
    // Fills files greedily: five entries with a segment size of 2 and no byte limit give files of
    // 2, 2 and 1. An empty array gives no files.
    for (std::size_t first = 0; first < entries.size();) {
        std::string file = file_of(first, first + 1);
        if (!fits(file)) {
            expected.result = Result::entry_too_large;
            expected.too_large_index = static_cast<std::int64_t>(first);
            // One entry alone over the limit fails the whole split, so files already planned are
            // dropped as well.
            expected.files.clear();
            expected.entries.clear();
            return expected;
        }
        std::size_t last = first + 1;
        while (last < entries.size() && static_cast<std::int64_t>(last - first) < segment_size) {
            // The longer file is built in full to learn its exact size; `file` keeps the last text
            // that fitted.
            std::string longer = file_of(first, last + 1);
            if (!fits(longer)) {
                break;
            }
            file = std::move(longer);
            ++last;
        }
        expected.files.push_back(std::move(file));
        expected.entries.push_back(static_cast<std::int64_t>(last - first));
        first = last;
    }
    // `result` was not assigned on this path, so it keeps its initial value.
    return expected;
}

namespace {

// Keeps the last status text of a job.
class LastStatus : public JobReporter {
public:
    // Each status replaces the one before, so after split_json returns `last` holds the final
    // message, which the checks read.
    void update_status(const std::string& text) override { last = text; }
    void post_event(const std::string&, double) override {}
    std::string last;
};

std::string file_text(const std::filesystem::path& path) {
    // Binary mode keeps "\r\n" as it is on disk. A file that cannot be opened reads as empty,
    // which differs from any expected file here, so a wrong name shows up as a difference.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

std::optional<std::string> check_general_split(std::string_view document, std::string_view pointer,
                                               std::int64_t segment_size, std::uint64_t max_bytes,
                                               bool json_lines,
                                               const std::filesystem::path& work_dir,
                                               bool lines_input) {
#ifdef _WIN32
    constexpr std::string_view line_ending = "\r\n";
#else
    constexpr std::string_view line_ending = "\n";
#endif
    const std::filesystem::path input = work_dir / "in.json";
    const std::filesystem::path out = work_dir / "out";
    {
        // The inner scope closes the stream, so all bytes are on disk before the job opens the
        // file.
        std::ofstream file(input, std::ios::binary | std::ios::trunc);
        file.write(document.data(), static_cast<std::streamsize>(document.size()));
    }
    // Files left by an earlier run would be counted as output. create_directory makes only the
    // last level, so work_dir has to exist already.
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    const ExpectedGeneralSplit expected = expected_general_split(
        document, pointer, segment_size, max_bytes, line_ending, json_lines, lines_input);
    SplitOptions options;
    // The pointer applies only to a single document; the expected result ignores it for line input
    // too.
    if (lines_input) {
        options.input_format = SplitOptions::Format::json_lines;
    } else {
        options.path = std::string(pointer);
    }
    options.max_bytes = max_bytes;
    if (json_lines) {
        options.format = SplitOptions::Format::json_lines;
    }
    LastStatus reporter;
    SplitOutcome outcome;
    split_json(input, out, segment_size, options, reporter, outcome);
    std::set<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        written.insert(entry.path().filename().string());
    }
    std::optional<std::string> violation;
    // Keeps the first violation only, so later checks can run without hiding the original cause.
    const auto fail = [&](std::string what) {
        if (!violation) {
            violation = what + " (last status: " + reporter.last + ")";
        }
    };
    using Result = ExpectedGeneralSplit::Result;
    if (expected.result == Result::files) {
        if (outcome.exception_Occured) {
            fail("the job failed where the reference expects " +
                 std::to_string(expected.files.size()) + " files");
        } else if (written.size() != expected.files.size()) {
            fail("the job wrote " + std::to_string(written.size()) + " files, the reference " +
                 std::to_string(expected.files.size()));
        } else {
            for (std::size_t k = 0; k < expected.files.size(); ++k) {
                // Files are numbered from 1, and "in" is the stem of the input file.
                const std::string name =
                    "in_segment_" + std::to_string(k + 1) + (json_lines ? ".jsonl" : ".json");
                if (file_text(out / name) != expected.files[k]) {
                    fail("file " + name + " differs from the reference's");
                    break;
                }
            }
        }
    } else {
        if (!outcome.exception_Occured) {
            fail("the job succeeded where the reference expects a failure");
        }
        if (!written.empty()) {
            fail("a failed job left files");
        }
        // The prefix is as exact as the expected result allows: an index for a too large entry,
        // but only "Error: " for invalid JSON. The last case serves both a path that is not found
        // and one that names something other than an array.
        const std::string prefix =
            expected.result == Result::entry_too_large
                ? "Error: the entry at index " + std::to_string(expected.too_large_index) + " "
            : expected.result == Result::invalid_json ? "Error: "
            : expected.result == Result::duplicate_member
                ? "Error: duplicate member '"
                : "Error: the path '" + std::string(pointer) + "' names ";
        // rfind with position 0 can match only at the start.
        if (reporter.last.rfind(prefix, 0) != 0) {
            fail("the error does not begin with '" + prefix + "'");
        }
        // (A file taken for UTF-16 text is named as such, before its lines are read.)
        if (expected.bad_line != 0 &&
            !reporter.last.ends_with("is UTF-16 text; save it as UTF-8") &&
            reporter.last.find(" at line " + std::to_string(expected.bad_line) + ", ") ==
                std::string::npos) {
            fail("the error does not name line " + std::to_string(expected.bad_line));
        }
    }
    // Only the output goes; in.json stays and is overwritten by the next call.
    std::filesystem::remove_all(out);
    return violation;
}

} // namespace tranchette::tests
