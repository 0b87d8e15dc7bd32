/*
 * Works out independently what split_json must do with a document, runs the job and reports the
 * first difference. expect() turns the reference reader's canonical text into an Expectation: the
 * files by name and content, or the error lines that may end the job. check_split then runs the
 * job with a Recorder as its reporter, and compare() holds statuses, events, directory listing and
 * file contents against that Expectation. The canonical text is cut into string_views that point
 * into one string local to expect(), so an Expectation holds owned strings that outlive it. The
 * output directory must be emptied before the run and read before the clean-up.
 */
#include "tests/reference/split_oracle.h"

#include "split/split_job.h"
#include "tests/reference/canonical_json.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

namespace tranchette::fuzzing {

namespace {

// ---------------------------------------------------------------------------------------------
// Walking the reference reader's canonical text. That text is compact (no white space outside
// strings) and known to be valid, so a value ends at the bracket closing it or, for a scalar, at
// the next ',', ':', ']' or '}' outside any string. Nothing here recurses.

std::size_t end_of_value(std::string_view text, std::size_t pos) {
    // In `{"a":1}`, a call at 1 returns 4, the index of the ':', and a call at 5 returns 6, the
    // index of the '}'. The result is the index just past the value, so callers look at that byte
    // to see what follows.
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = pos; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                // Steps over the escaped character, so the quote in \" does not close the string.
                ++i;
            } else if (c == '"') {
                in_string = false;
                // A string at depth 0 is the whole value; inside a container it is only a part,
                // and the walk goes on to the closing bracket.
                if (depth == 0) {
                    return i + 1;
                }
            }
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            ++depth;
            break;
        case ']':
        case '}':
            // A closing bracket at depth 0 belongs to the container around a scalar. It is left
            // for the caller, whose loop ends on it.
            if (depth == 0) {
                return i;
            }
            if (--depth == 0) {
                return i + 1;
            }
            break;
        case ',':
        case ':':
            if (depth == 0) {
                return i;
            }
            break;
        default:
            break;
        }
    }
    // Reached when the value runs to the end of the text, as a number or literal at the top level
    // does.
    return text.size();
}

// Both fields are views into the canonical text and are usable only while that text lives.
struct Member {
    std::string_view name; // canonical text, quotes included
    std::string_view value;
};

// The first byte decides, which is enough because canonical text has no white space before a
// value.
bool is_object(std::string_view value) {
    return !value.empty() && value.front() == '{';
}
bool is_array(std::string_view value) {
    return !value.empty() && value.front() == '[';
}

// Members in document order, repeated names included, so callers can detect duplicates. For
// `{"a":1,"b":[2]}` the first name spans 1 to 4 and its value 5 to 6; the comma at 6 moves the
// walk to 7, and the '}' at 14 ends it. Expects the text of a whole object.
std::vector<Member> object_members(std::string_view object) {
    std::vector<Member> members;
    std::size_t pos = 1;
    while (pos < object.size() && object[pos] != '}') {
        const std::size_t name_end = end_of_value(object, pos);
        // The + 1 steps over the ':' that stands directly after a name in compact text.
        const std::size_t value_end = end_of_value(object, name_end + 1);
        members.push_back({object.substr(pos, name_end - pos),
                           object.substr(name_end + 1, value_end - name_end - 1)});
        // After the last member the position stays on the '}', which ends the loop.
        pos = value_end + (object[value_end] == ',' ? 1 : 0);
    }
    return members;
}

// The same walk as object_members, with one value per step. `[]` gives no entries, because
// position 1 already holds the ']'.
std::vector<std::string_view> array_entries(std::string_view array) {
    std::vector<std::string_view> entries;
    std::size_t pos = 1;
    while (pos < array.size() && array[pos] != ']') {
        const std::size_t end = end_of_value(array, pos);
        entries.push_back(array.substr(pos, end - pos));
        pos = end + (array[end] == ',' ? 1 : 0);
    }
    return entries;
}

// Counts open containers and keeps the highest count; brackets inside strings are passed over.
// `[[],{}]` gives 2 and a lone scalar gives 0.
std::size_t nesting_depth(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // The increment comes before the comparison, so the container being opened counts as a
            // level itself.
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// Size of `text` pretty-printed with four spaces per level: every '{', '[' and ',' starts a new
// line indented to the depth after it; closing brackets add a line at the outer depth.
std::uint64_t pretty_size(std::string_view text) {
    // For `{"a":[1]}` the 9 bytes of text grow by 5 for '{', 1 for ':', 9 for '[', 5 for ']' and 1
    // for '}', 30 in all. A line break counts as one byte. The result feeds only the limit check
    // in check_split, never a comparison with a written file.
    std::uint64_t size = text.size();
    std::uint64_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            size += 1 + 4 * ++depth;
        } else if (c == ']' || c == '}') {
            // The depth drops first, because a closing bracket is indented like the line that
            // opened its container.
            size += 1 + 4 * --depth;
        } else if (c == ',') {
            size += 1 + 4 * depth;
        } else if (c == ':') {
            ++size;
        }
    }
    return size;
}

// Joins the half-open range from `begin` to `end` with commas and no brackets. For the parts 1, 2,
// 3 and the range 0 to 2 it gives `1,2`; an empty range gives an empty string.
std::string joined(const std::vector<std::string_view>& parts, std::size_t begin, std::size_t end) {
    std::string text;
    for (std::size_t i = begin; i < end; ++i) {
        if (i > begin) {
            text += ',';
        }
        text += parts[i];
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// Bytes of the input.

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// The deepest nesting the job accepts, as its documentation states it.
constexpr std::size_t deepest_nesting = 10000;

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) {
    // Read as unsigned char, since plain char may be signed and bytes from 0x80 up would then
    // compare as negative.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        // `length` is the size of the whole sequence, and `low` and `high` bound its second byte.
        // Only that byte needs limits that depend on the lead; later ones may be any continuation
        // byte.
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII
        // characters.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // After 0xE0 a second byte below 0xA0 would be an overlong form.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            // After 0xED a second byte above 0x9F would give a surrogate: ED A0 80 would be
            // U+D800.
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // After 0xF0 a second byte below 0x90 would encode a character that fits in three
            // bytes.
            low = lead == 0xF0 ? 0x90 : 0x80;
            // After 0xF4 a second byte above 0x8F would pass U+10FFFF.
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // The length test comes first, so neither p[1] nor the bytes read in the loop below lie
        // past the end when the text stops inside a sequence.
        if (end - p < length || p[1] < low || p[1] > high) {
            return false;
        }
        for (int i = 2; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                return false;
            }
        }
        p += length;
    }
    return true;
}

// "line L, column C (byte N)" for byte N of the input: lines end at LF, columns count
// characters (bytes that are not UTF-8 continuation bytes) from 1, and a byte-order mark at the
// start is no character (an editor does not show it).
std::string position_of(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    std::size_t column = 1;
    // The mark is skipped for the column only. The byte number still counts it, so the first
    // character after a mark is column 1 (byte 3).
    const std::size_t first = text.starts_with(byte_order_mark) && offset >= 3 ? 3 : 0;
    // Only bytes before `offset` are counted, so an offset equal to the size is accepted and names
    // the place where the input ends.
    for (std::size_t i = first; i < offset && i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            ++line;
            column = 1;
        } else if ((byte & 0xC0) != 0x80) {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + " (byte " +
           std::to_string(offset) + ")";
}

// ---------------------------------------------------------------------------------------------
// What the job should do with one document.

/// One acceptable error line: `text` exactly, or, when `positioned`, `text` followed by the
/// position of a byte of the input (and for invalid JSON ": " and one of the known details), or,
/// when `after_path`, "Error: '", the input's path and then `text`.
struct ErrorForm {
    // For a positioned form this ends in "at ", so the output of position_of follows it directly.
    // For an `after_path` form it starts with the quote that closes the path.
    std::string text;
    bool positioned = false;
    bool after_path = false;
};

// No positioned text is the beginning of another one, which check_error_line relies on: it settles
// on the first form whose text starts the line.
const ErrorForm invalid_json{"Error: invalid JSON at ", true};
const ErrorForm invalid_utf8{"Error: invalid UTF-8 at ", true};
const ErrorForm too_deep{
    "Error: nesting deeper than " + std::to_string(deepest_nesting) + " levels at ", true};
const ErrorForm top_not_object{"Error: the top level is not an object at ", true};
const ErrorForm value_not_array{"Error: 'value' is not an array at ", true};
const ErrorForm duplicate_context{"Error: duplicate member '@odata.context' at ", true};
const ErrorForm duplicate_value{"Error: duplicate member 'value' at ", true};
const ErrorForm duplicate_media{"Error: duplicate member 'Media' at ", true};
const ErrorForm media_not_array{"Error: 'Media' is not an array at ", true};
const ErrorForm missing_media{"Error: 'Media'", false};
const ErrorForm missing_context{"Error: '@odata.context'", false};
const ErrorForm nothing_to_split{"Error: nothing to split: 'value' is absent or empty", false};
const ErrorForm one_plain_element{
    "Error: nothing to split: 'value' holds one element and it has no 'Media'", false};

const ErrorForm empty_file{"' is empty", false, true};
const ErrorForm utf16_text{"' is UTF-16 text; save it as UTF-8", false, true};

// Compared as whole strings by is_known_detail, so a message reworded in the job must be reworded
// here too.
const char* const invalid_json_details[] = {
    "unexpected end of input",
    "expected a value",
    "expected a member name",
    "expected ':' after a member name",
    "expected ',' or '}'",
    "expected ',' or ']'",
    "invalid number",
    "invalid literal",
    "invalid escape in a string",
    "unescaped control character in a string",
    "unexpected content after the document",
    "another JSON document follows the first (JSON Lines?); the input must be one document",
};

// `canonical` is the compact text the file must read back to. The layout of the written bytes is
// checked apart from it, by layout_problem.
struct ExpectedFile {
    std::string name;
    std::string canonical;
};

// Either `succeeds` is true and `errors` stays empty, or it is false and one of `errors` must
// match the job's error line.
struct Expectation {
    bool succeeds = false;
    /// On success every file; on failure the files written before the failing one.
    std::vector<ExpectedFile> files;
    /// On failure: the error lines that may end the job.
    std::vector<ErrorForm> errors;
    std::string why; // for violation reports
};

// `succeeds` keeps its default of false. Leaving out `files` means that the output directory must
// be empty after the failure; media mode passes the files it had reached by then.
Expectation failure(std::vector<ErrorForm> errors, std::string why,
                    std::vector<ExpectedFile> files = {}) {
    Expectation expectation;
    expectation.errors = std::move(errors);
    expectation.why = std::move(why);
    expectation.files = std::move(files);
    return expectation;
}

// The quotes are part of these names because Member::name keeps them, so the two compare directly.
constexpr std::string_view context_name = "\"@odata.context\"";
constexpr std::string_view value_name = "\"value\"";
constexpr std::string_view media_name = "\"Media\"";
// Stands in for the input's base name while the expectation is built; check_split cuts off these
// two characters and puts the real name there.
constexpr std::string_view base_name = "in";

// `elements` is already joined with commas and has no brackets. The context comes first in the
// result, wherever it stood in the document.
std::string envelope(std::string_view context, const std::string& elements) {
    return "{" + std::string(context_name) + ":" + std::string(context) + "," +
           std::string(value_name) + ":[" + elements + "]}";
}

// One file for each run of `segment_size` elements, numbered from 1. Five elements with a size of
// 2 give in_segment_1 with elements 0 and 1, in_segment_2 with 2 and 3, and in_segment_3 with
// element 4.
Expectation expect_record_mode(std::optional<std::string_view> context,
                               const std::vector<std::string_view>& elements,
                               std::int64_t segment_size) {
    Expectation expectation;
    expectation.succeeds = true;
    expectation.why = "record mode";
    // Must be at least 1: with a step of 0 `begin` would not advance and the loop would not end.
    const auto step = static_cast<std::size_t>(segment_size);
    for (std::size_t begin = 0, k = 1; begin < elements.size(); begin += step, ++k) {
        const std::size_t end = std::min(begin + step, elements.size());
        // A document without a context gets null here, whereas media mode fails when it has to
        // write a file without one.
        expectation.files.push_back(
            {std::string(base_name) + "_segment_" + std::to_string(k) + ".json",
             envelope(context.value_or("null"), joined(elements, begin, end))});
    }
    return expectation;
}

// Each element is split on its own by its Media entries, and files are named by element and run,
// both from 0. Element 0 with three entries and a size of 2 gives in_segment_0_0 and
// in_segment_0_1. A faulty element ends the job, but the files of the elements before it are still
// expected on disk.
Expectation expect_media_mode(std::optional<std::string_view> context,
                              const std::vector<std::string_view>& elements,
                              std::int64_t segment_size) {
    std::vector<ExpectedFile> files;
    const auto step = static_cast<std::size_t>(segment_size);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const std::string where = "media mode, element " + std::to_string(i);
        // An element that is not an object can have no Media, so it is expected to fail with the
        // same message as an object lacking it.
        if (!is_object(elements[i])) {
            return failure({missing_media}, where + " is not an object", std::move(files));
        }
        const std::vector<Member> members = object_members(elements[i]);
        // Positions are kept rather than values, because the rebuilding below must put the run
        // where Media stood among the members.
        std::vector<std::size_t> media_at;
        bool some_media_not_array = false;
        for (std::size_t m = 0; m < members.size(); ++m) {
            if (members[m].name == media_name) {
                media_at.push_back(m);
                some_media_not_array = some_media_not_array || !is_array(members[m].value);
            }
        }
        if (media_at.empty()) {
            return failure({missing_media}, where + " has no Media", std::move(files));
        }
        // A repeated Media of which one is not an array has both faults, and the job may name
        // either.
        std::vector<ErrorForm> problems;
        if (media_at.size() > 1) {
            problems.push_back(duplicate_media);
        }
        if (some_media_not_array) {
            problems.push_back(media_not_array);
        }
        if (!problems.empty()) {
            return failure(std::move(problems), where + " has a repeated or non-array Media",
                           std::move(files));
        }
        const std::vector<std::string_view> entries =
            array_entries(members[media_at.front()].value);
        // An empty Media array never enters this loop, so the element gives no file and no
        // failure, even when the context is missing.
        for (std::size_t begin = 0, j = 0; begin < entries.size(); begin += step, ++j) {
            // Tested inside the loop, so a missing context matters only once there is a file to
            // write.
            if (!context) {
                return failure({missing_context}, where + ": no @odata.context", std::move(files));
            }
            const std::size_t end = std::min(begin + step, entries.size());
            // Copies the members in their order and replaces only the Media value. With a size of
            // 2, `{"a":1,"Media":[1,2,3]}` becomes `{"a":1,"Media":[1,2]}` and then
            // `{"a":1,"Media":[3]}`.
            std::string element = "{";
            for (std::size_t m = 0; m < members.size(); ++m) {
                if (m > 0) {
                    element += ',';
                }
                element += members[m].name;
                element += ':';
                if (m == media_at.front()) {
                    element += '[';
                    element += joined(entries, begin, end);
                    element += ']';
                } else {
                    element += members[m].value;
                }
            }
            element += "}";
            files.push_back({std::string(base_name) + "_segment_" + std::to_string(i) + "_" +
                                 std::to_string(j) + ".json",
                             envelope(*context, element)});
        }
    }
    Expectation expectation;
    expectation.succeeds = true;
    expectation.why = "media mode";
    expectation.files = std::move(files);
    return expectation;
}

// Decides in stages: a document the reference refuses, faults found by validation, nothing to
// split, and last the choice between media and record mode. `segment_size` matters only to the two
// modes.
Expectation expect(std::string_view document, std::int64_t segment_size) {
    // Only the reference reader gets the text without its mark. The UTF-8 check here and the byte
    // positions in check_error_line work on the whole document.
    std::string_view without_mark = document;
    if (without_mark.starts_with(byte_order_mark)) {
        without_mark.remove_prefix(byte_order_mark.size());
    }
    const std::optional<std::string> canonical = tests::canonical_json(without_mark);
    if (!canonical) {
        // Refused by the reference: any of the validation errors may come first, no file; but
        // UTF-8 that is valid is never called invalid.
        std::vector<ErrorForm> errors{invalid_json,    too_deep,          top_not_object,
                                      value_not_array, duplicate_context, duplicate_value,
                                      empty_file,      utf16_text};
        if (!is_valid_utf8(document)) {
            errors.push_back(invalid_utf8);
        }
        return failure(std::move(errors), "the reference reader refuses the document");
    }
    // A view of the local `canonical`. The views taken from it below must be copied into strings
    // before this function returns, as envelope() and joined() do.
    const std::string_view text = *canonical;

    // Validation problems of a document the reference accepts. A validating reader stops at the
    // first one in document order; when several are present any of them may be named.
    std::vector<ErrorForm> problems;
    if (!is_valid_utf8(document)) {
        problems.push_back(invalid_utf8);
    }
    // Exactly 10000 levels are accepted; 10001 are refused.
    if (nesting_depth(text) > deepest_nesting) {
        problems.push_back(too_deep);
    }
    std::optional<std::string_view> context;
    std::optional<std::string_view> value;
    if (!is_object(text)) {
        problems.push_back(top_not_object);
    } else {
        // Stops at the first faulty member, so the members add at most one problem to the list.
        for (const Member& member : object_members(text)) {
            if (member.name == context_name) {
                if (context) {
                    problems.push_back(duplicate_context);
                    break;
                }
                context = member.value;
            } else if (member.name == value_name) {
                // Tested before the type, so a second 'value' counts as a duplicate even when it
                // is not an array.
                if (value) {
                    problems.push_back(duplicate_value);
                    break;
                }
                if (!is_array(member.value)) {
                    problems.push_back(value_not_array);
                    break;
                }
                // Set only for an array, which is what array_entries needs below.
                value = member.value;
            }
        }
    }
    if (!problems.empty()) {
        return failure(std::move(problems), "the document is refused while it is validated");
    }

    // An absent 'value' and an empty one both end up as an empty list and share one error.
    const std::vector<std::string_view> elements =
        value ? array_entries(*value) : std::vector<std::string_view>{};
    if (elements.empty()) {
        return failure({nothing_to_split}, "'value' is absent or empty");
    }
    // The first element alone picks the mode for the whole document. Having a Media member is
    // enough, whatever its type; expect_media_mode then reports one that is not an array.
    bool first_has_media = false;
    if (is_object(elements.front())) {
        for (const Member& member : object_members(elements.front())) {
            first_has_media = first_has_media || member.name == media_name;
        }
    }
    // Comes before the test for a single element, because one element that has Media can still be
    // split.
    if (first_has_media) {
        return expect_media_mode(context, elements, segment_size);
    }
    if (elements.size() == 1) {
        return failure({one_plain_element}, "one element without Media");
    }
    return expect_record_mode(context, elements, segment_size);
}

// ---------------------------------------------------------------------------------------------
// Running the job and comparing.

class Recorder final : public JobReporter {
public:
    // Every status text is kept in order, since compare() looks for error lines and checks that
    // nothing follows one.
    void update_status(const std::string& text) override { statuses.push_back(text); }
    // The number passed with the event is ignored; compare() needs only how many progress events
    // came, and treats other keys as a violation.
    void post_event(const std::string& key, double) override {
        if (key == "-UPDATE_PROGRESS-") {
            ++progress_events;
        } else {
            other_events.push_back(key);
        }
    }

    std::vector<std::string> statuses;
    std::int64_t progress_events = 0;
    std::vector<std::string> other_events;
};

// Binary mode writes the bytes as given, without line-ending translation, so byte offsets in error
// messages match `document`. When the file cannot be opened, the write does nothing and the result
// is false.
bool write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// No value means that the file could not be opened; an empty file gives an empty string. Binary
// mode keeps CR LF pairs intact for layout_problem.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One form a line for violation reports, with "..." where the path or the position would stand.
std::string quoted_list(const std::vector<ErrorForm>& forms) {
    std::string text;
    for (const ErrorForm& form : forms) {
        text += "\n    \"" + std::string(form.after_path ? "Error: '..." : "") + form.text +
                (form.positioned ? "...\"" : "\"");
    }
    return text;
}

bool is_known_detail(std::string_view detail) {
    return std::find(std::begin(invalid_json_details), std::end(invalid_json_details), detail) !=
           std::end(invalid_json_details);
}

// Empty when `line` is one of `forms`, with a correct position where one is due.
std::string check_error_line(const std::string& line, const std::vector<ErrorForm>& forms,
                             std::string_view document) {
    // Returns at the first positioned form whose text starts the line, with its verdict on the
    // position and what follows. Forms that do not match are passed over, and a line that fits
    // none is reported at the end.
    for (const ErrorForm& form : forms) {
        if (form.after_path) {
            // The path is the job's own; only its frame is checked.
            if (line.starts_with("Error: '") && line.ends_with(form.text)) {
                return {};
            }
            continue;
        }
        if (!form.positioned) {
            if (line == form.text) {
                return {};
            }
            continue;
        }
        if (!line.starts_with(form.text)) {
            continue;
        }
        std::string_view rest = std::string_view(line).substr(form.text.size());
        const std::size_t byte_at = rest.find("(byte ");
        const std::size_t close = rest.find(')');
        if (byte_at == std::string_view::npos || close == std::string_view::npos ||
            close < byte_at) {
            return "the error line has no byte position: \"" + line + "\"";
        }
        // The 6 is the length of "(byte ", so this is what stands between it and the ')'.
        const std::string digits(rest.substr(byte_at + 6, close - byte_at - 6));
        // Eighteen digits always fit in 64 bits, so the conversion below cannot throw for a value
        // out of range.
        if (digits.empty() || digits.size() > 18 ||
            digits.find_first_not_of("0123456789") != std::string::npos) {
            return "the error line has a malformed byte position: \"" + line + "\"";
        }
        const std::size_t offset = std::stoull(digits);
        // An offset equal to the size is allowed here, because it names the end of the input;
        // whether that suits the message is checked below.
        if (offset > document.size()) {
            return "the error line names a byte past the end of the input (" +
                   std::to_string(document.size()) + " bytes): \"" + line + "\"";
        }
        // Line and column are worked out again from the byte number and compared as text, so a
        // wrong line, a wrong column or a leading zero in the number all show up.
        const std::string expected_position = position_of(document, offset);
        if (rest.substr(0, close + 1) != expected_position) {
            return "the error line's position does not match byte " + digits + " (expected \"" +
                   expected_position + "\"): \"" + line + "\"";
        }
        rest.remove_prefix(close + 1);
        // Input that stops too soon is reported where it stops, and nothing else is: every
        // other fault lies on a byte of the input.
        const bool at_end = offset == document.size();
        if (form.text == invalid_json.text) {
            if (!rest.starts_with(": ") || !is_known_detail(rest.substr(2))) {
                return "the invalid JSON error line has an unknown detail: \"" + line + "\"";
            }
            // Must agree both ways: this detail anywhere but at the end is wrong, and so is
            // another detail at the end.
            if ((rest.substr(2) == "unexpected end of input") != at_end) {
                return "the error line names the end of the input where it is not, or the end "
                       "where the input goes on: \"" +
                       line + "\" (" + std::to_string(document.size()) + " bytes)";
            }
        } else if (at_end) {
            return "the error line names the end of the input (" + std::to_string(document.size()) +
                   " bytes), where no byte is: \"" + line + "\"";
        } else if (!rest.empty()) {
            return "the error line has text after its position: \"" + line + "\"";
        }
        return {};
    }
    return "the error line \"" + line + "\" is none of the expected:" + quoted_list(forms);
}

// The set is sorted, so the expected and the actual listing appear in the same order in a report.
std::string describe_files(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += " " + name;
    }
    return text.empty() ? " (none)" : text;
}

// The layout of a segment file, beyond its values: lines end with the platform's line ending;
// each line starts with four spaces per open container (one fewer when it begins by closing
// one); outside strings no other white space appears but the one space after a member name's
// ':'; inside strings '/' is never escaped. Returns what is wrong, or "" when nothing is.
std::string layout_problem(std::string_view text) {
#ifdef _WIN32
    constexpr std::string_view line_ending = "\r\n";
#else
    constexpr std::string_view line_ending = "\n";
#endif
    std::size_t depth = 0;
    std::size_t line = 1;
    std::size_t i = 0;
    while (i < text.size()) {
        // The start of a line: its indentation.
        std::size_t spaces = 0;
        for (; i < text.size() && text[i] == ' '; ++i) {
            ++spaces;
        }
        // A line that begins with a closing bracket sits one level further out. In a printed `[1]`
        // the last line starts at depth 1 but must have 0 spaces.
        const bool closes = i < text.size() && (text[i] == '}' || text[i] == ']');
        // The depth test keeps the unsigned subtraction from wrapping when a text closes more than
        // it opened.
        const std::size_t levels = closes && depth > 0 ? depth - 1 : depth;
        if (spaces != 4 * levels) {
            return "line " + std::to_string(line) + " is indented by " + std::to_string(spaces) +
                   " spaces instead of " + std::to_string(4 * levels);
        }
        // The rest of the line.
        bool in_string = false;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (in_string) {
                if (c == '\\') {
                    // `i` is inside the text, so `i + 1` is at most its size, where substr gives
                    // an empty view instead of throwing.
                    if (text.substr(i + 1, 1) == "/") {
                        return "line " + std::to_string(line) + " escapes a '/' (byte " +
                               std::to_string(i) + ")";
                    }
                    ++i;
                } else if (c == '"') {
                    in_string = false;
                }
                continue;
            }
            // Tested before the switch, so the proper line ending is not taken for stray white
            // space. Where lines end with LF alone, a '\r' falls through to the switch and is
            // reported.
            if (text.substr(i, line_ending.size()) == line_ending) {
                i += line_ending.size();
                ++line;
                break;
            }
            switch (c) {
            case '"':
                in_string = true;
                break;
            case '{':
            case '[':
                ++depth;
                break;
            case '}':
            case ']':
                depth -= depth > 0 ? 1 : 0;
                break;
            case ':':
                // The second substr cannot throw: if ':' were the last character, the first
                // comparison would already be true and end the condition.
                if (text.substr(i + 1, 1) != " " || text.substr(i + 2, 1) == " ") {
                    return "line " + std::to_string(line) + " has no single space after ':'";
                }
                // Passes over the one allowed space, which the case for ' ' below would otherwise
                // report.
                ++i;
                break;
            case ' ':
            case '\t':
            case '\r':
            case '\n':
                return "line " + std::to_string(line) + " holds white space other than the " +
                       "indentation and the space after ':' (byte " + std::to_string(i) + ")";
            default:
                break;
            }
        }
    }
    return {};
}

// Returns the first difference found, or an empty string when the run held. The outcome and the
// statuses are settled first, because the later steps use `failed` and the single error line.
std::string compare(const Expectation& expectation, const Recorder& recorder,
                    const SplitOutcome& outcome, std::string_view document,
                    const std::filesystem::path& output_dir) {
    const bool failed = outcome.exception_Occured;
    std::vector<std::string> error_lines;
    for (const std::string& status : recorder.statuses) {
        if (status.starts_with("Error: ")) {
            error_lines.push_back(status);
        }
    }
    // A failed run needs exactly one error line and a successful one none. The second condition
    // catches a successful run with two: there the first compares false with false and sees
    // nothing.
    if (failed != (error_lines.size() == 1) || error_lines.size() > 1) {
        return "exception_Occured is " + std::string(failed ? "true" : "false") + " but " +
               std::to_string(error_lines.size()) + " status lines begin with \"Error: \"";
    }
    // The error line must be the last status. There is at least one status here, because the check
    // above found an error line for a failed run.
    if (failed && recorder.statuses.back() != error_lines.front()) {
        return "status texts follow the error line \"" + error_lines.front() + "\"";
    }
    if (!recorder.other_events.empty()) {
        return "the job posted an unexpected event \"" + recorder.other_events.front() + "\"";
    }
    if (expectation.succeeds && failed) {
        return "the job failed with \"" + error_lines.front() + "\" where it should succeed (" +
               expectation.why + ")";
    }
    if (!expectation.succeeds && !failed) {
        return "the job succeeded where it should fail (" + expectation.why +
               ") with one of:" + quoted_list(expectation.errors);
    }
    if (failed) {
        if (std::string problem =
                check_error_line(error_lines.front(), expectation.errors, document);
            !problem.empty()) {
            return problem + " (" + expectation.why + ")";
        }
    }

    // Done after failures too: files written before the fault must be there, and nothing else may
    // be.
    std::set<std::string> present;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(output_dir, error)) {
        present.insert(entry.path().filename().string());
    }
    if (error) {
        return "cannot list the output directory: " + error.message();
    }
    std::set<std::string> expected_names;
    for (const ExpectedFile& file : expectation.files) {
        expected_names.insert(file.name);
    }
    // Comparing whole sets finds a missing file as well as a surplus one.
    if (present != expected_names) {
        return std::string(failed ? "after the failure \"" + error_lines.front() + "\" " : "") +
               "the output directory holds" + describe_files(present) + " instead of" +
               describe_files(expected_names) + " (" + expectation.why + ")";
    }
    for (const ExpectedFile& file : expectation.files) {
        const std::optional<std::string> text = read_file(output_dir / file.name);
        if (!text) {
            return "cannot read back " + file.name;
        }
        // Values are compared in canonical form, so differences of white space do not show here;
        // layout_problem looks at those in the bytes as written.
        const std::optional<std::string> canonical = tests::canonical_json(*text);
        if (!canonical) {
            return file.name + " is not valid JSON:\n" + *text;
        }
        if (*canonical != file.canonical) {
            return file.name + " reads back as\n    " + *canonical + "\ninstead of\n    " +
                   file.canonical;
        }
        if (std::string problem = layout_problem(*text); !problem.empty()) {
            return file.name + ": " + problem + ":\n" + text->substr(0, 2000);
        }
    }
    // The counts are held only against successful runs; after a failure neither total_segments nor
    // the number of progress events is checked.
    if (!failed) {
        const auto count = static_cast<std::int64_t>(expectation.files.size());
        if (outcome.total_segments != count) {
            return "total_segments is " + std::to_string(outcome.total_segments) + " for " +
                   std::to_string(count) + " files";
        }
        if (recorder.progress_events != count) {
            return std::to_string(recorder.progress_events) + " progress events for " +
                   std::to_string(count) + " files";
        }
    }
    return {};
}

} // namespace

// Derives a size from 1 to 4 from the first byte, so the same document gets the same size on each
// run. A '{' is 123, and 123 % 4 is 3, which gives 4. The cast keeps the remainder from being
// negative for bytes above 0x7F.
std::int64_t segment_size_for(std::string_view document) {
    return document.empty() ? 1 : 1 + static_cast<unsigned char>(document.front()) % 4;
}

CheckResult check_split(std::string_view document, const std::filesystem::path& work_dir,
                        std::optional<OutputLimits> limits) {
    return check_split(document, segment_size_for(document), work_dir, limits);
}

CheckResult check_split(std::string_view document, std::int64_t segment_size,
                        const std::filesystem::path& work_dir, std::optional<OutputLimits> limits,
                        std::string_view input_base_name) {
    const std::filesystem::path input = work_dir / (std::string(input_base_name) + ".json");
    const std::filesystem::path output_dir = work_dir / "out";
    std::error_code error;
    // Starts from an empty directory, since compare() takes each name it finds there for output of
    // this run. The input lies beside the directory, not in it, and so is not listed.
    std::filesystem::remove_all(output_dir, error);
    std::filesystem::create_directories(output_dir, error);
    if (error || !write_file(input, document)) {
        return {CheckVerdict::violated, "cannot prepare the work directory " + work_dir.string(),
                false};
    }

    Expectation expectation = expect(document, segment_size);
    for (ExpectedFile& file : expectation.files) {
        // With an input base name of "photo", in_segment_1.json becomes photo_segment_1.json.
        file.name = std::string(input_base_name) + file.name.substr(base_name.size());
    }
    if (limits) {
        // The limits are held against the expected output before the job runs, so a document that
        // would write too much is skipped without writing it.
        std::uint64_t bytes = 0;
        for (const ExpectedFile& file : expectation.files) {
            bytes += pretty_size(file.canonical);
        }
        if (bytes > limits->max_bytes || expectation.files.size() > limits->max_files) {
            std::filesystem::remove(input, error);
            return {CheckVerdict::skipped, {}, false};
        }
    }
    // A fresh recorder and outcome for each run, so that counts and statuses of an earlier run
    // cannot mix in.
    Recorder recorder;
    SplitOutcome outcome;
    split_json(input, output_dir, segment_size, recorder, outcome);
    std::string violation = compare(expectation, recorder, outcome, document, output_dir);
    if (!violation.empty()) {
        violation += "\n(segment size " + std::to_string(segment_size) + ")";
    }
    // Only after compare(), which reads the written files from this directory.
    std::filesystem::remove_all(output_dir, error);
    std::filesystem::remove(input, error);
    // The last field tells whether the job itself succeeded, apart from the verdict: a refused
    // document can hold with this field false.
    return {violation.empty() ? CheckVerdict::held : CheckVerdict::violated, violation,
            !outcome.exception_Occured};
}

} // namespace tranchette::fuzzing
