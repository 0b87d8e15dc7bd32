// libFuzzer target: every input is a whole input document for one split job (see
// split_oracle.h for what is checked), and, when it holds a line feed, JSON Lines input too
// (general_split_oracle.h); the fast scan gives the same index on four threads, and following
// the text as it is written, as on one. Any violation prints its description and traps, so
// libFuzzer records the input as a crash.
//
// Inputs whose segment files would exceed a few tens of megabytes are rejected unrun: they only
// slow the search down (a 20 KB document nested 10000 deep pretty-prints to 400 MB). The test
// suite covers such shapes with dedicated cases.
#include "fuzz/work_directory.h"
#include "split/src/input/decompress.h"
#include "split/src/scan/exact/exact_scan.h"
#include "split/src/scan/fast/fast_scan.h"
#include "split/src/scan/path/array_at_path.h"
#include "split/src/simd/instruction_set.h"
#include "tests/reference/split_oracle.h"

#include "tests/reference/general_split_oracle.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr tranchette::fuzzing::OutputLimits output_limits{32u << 20, 4096};

void append_spans(std::string& out, const std::vector<tranchette::Span>& spans) {
    for (const tranchette::Span& span : spans) {
        out += ' ' + std::to_string(span.begin) + '-' + std::to_string(span.end);
    }
}

// What the fast scan of `text` gives in chunks of 64 bytes on `threads` threads, as text. When
// `growing`, the scan follows the text as it is written into a room whose bytes past those
// written are digits, which a read ahead of the text would take in.
std::string fast_scan_on(std::string_view text, const tranchette::ArrayAtPath* at_path,
                         unsigned threads, bool growing = false) {
    tranchette::CollectionIndex index;
    std::optional<tranchette::ArrayAtPath> path;
    if (at_path != nullptr) {
        path.emplace();
        path->lines = at_path->lines;
    }
    std::string room(text.size() + 100, '7');
    std::size_t written = 0;
    const tranchette::GrowingText grows{[&](std::size_t end) {
        end = std::min(end, text.size());
        if (end > written) {
            std::copy(text.begin() + static_cast<std::ptrdiff_t>(written),
                      text.begin() + static_cast<std::ptrdiff_t>(end),
                      room.begin() + static_cast<std::ptrdiff_t>(written));
            written = end;
        }
        return end;
    }};
    const tranchette::TextReader read_written = [&](std::size_t offset, char* into,
                                                    std::size_t count) {
        if (offset + count > written) {
            std::fprintf(stderr, "\n== the scan read bytes %zu to %zu, before they were written\n",
                         offset, offset + count);
            __builtin_trap();
        }
        std::copy_n(room.data() + offset, count, into);
        return true;
    };
    bool valid = false;
    (void)tranchette::index_collection_fast(
        growing ? std::string_view(room) : text, 2, index, {}, valid,
        growing ? read_written : tranchette::TextReader{}, path ? &*path : nullptr, nullptr,
        {.threads = threads, .chunk_size = 64}, growing ? &grows : nullptr);
    std::string out = valid ? "valid" : "not valid";
    out += " depth " + std::to_string(index.max_depth) + " values " +
           std::to_string(index.value_count) + " media " +
           std::to_string(index.media_elements.size()) + " records";
    append_spans(out, index.record_runs);
    out += " media runs";
    append_spans(out, index.media_runs);
    if (path) {
        out += " path " + std::to_string(path->found) + ' ' + std::to_string(path->count);
        append_spans(out, path->runs);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const WorkDirectory work_directory;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Each input runs the fast paths of one instruction set, picked by its size, so that every
    // path the machine has gets tried (one it lacks falls back to the newest it has).
    tranchette::use_instruction_sets_up_to(static_cast<tranchette::InstructionSet>(size % 3));
    // Bytes that start as compressed data do, which no JSON text can, are read as that: the
    // reference here knows only JSON. compressed_input_fuzzer takes them.
    if (tranchette::compression_of(text) != tranchette::Compression::none) {
        return -1;
    }
    // The fast scan must turn down only what the byte-by-byte scan refuses: anything else would
    // cost a second scan of a valid document. (Accepting too much shows in the split check.)
    const auto check_fast_scan = [text](tranchette::ArrayAtPath* at_path, const char* what) {
        tranchette::CollectionIndex index;
        bool valid = false;
        if (!tranchette::index_collection_fast(text, 2, index, {}, valid, {}, at_path) && !valid &&
            !tranchette::index_collection_exact(text, 2, index, {}, at_path)) {
            std::fprintf(stderr, "\n== the fast scan turned down valid %s\n", what);
            __builtin_trap();
        }
        // In chunks of 64 bytes, whose boundaries fall everywhere, on four threads as on one.
        if (const std::string one = fast_scan_on(text, at_path, 1),
            four = fast_scan_on(text, at_path, 4);
            one != four) {
            std::fprintf(stderr, "\n== the fast scan of %s on four threads gave %s, on one %s\n",
                         what, four.c_str(), one.c_str());
            __builtin_trap();
        }
        // Following the text as it is written, as a stream's spool is.
        if (const std::string one = fast_scan_on(text, at_path, 1),
            growing = fast_scan_on(text, at_path, 1, true);
            one != growing) {
            std::fprintf(stderr, "\n== the fast scan of %s as it is written gave %s, whole %s\n",
                         what, growing.c_str(), one.c_str());
            __builtin_trap();
        }
    };
    check_fast_scan(nullptr, "JSON");
    // The same bytes as JSON Lines, when they hold a line feed: both scans agree, and the job
    // does what the reference expects (small inputs only: every line is checked on its own).
    if (size <= 4096 && text.find('\n') != std::string_view::npos) {
        tranchette::ArrayAtPath lines;
        lines.lines = true;
        check_fast_scan(&lines, "JSON Lines");
        if (const auto violation = tranchette::tests::check_general_split(
                text, "", 2, size % 5 == 0 ? 0 : 40 + size % 200, size % 2 == 0,
                work_directory.path(), true)) {
            std::fprintf(stderr, "\n== JSON Lines split check failed: %s\n", violation->c_str());
            __builtin_trap();
        }
    }
    const auto result =
        tranchette::fuzzing::check_split(text, work_directory.path(), output_limits);
    switch (result.verdict) {
    case tranchette::fuzzing::CheckVerdict::held:
        return 0;
    case tranchette::fuzzing::CheckVerdict::skipped:
        return -1; // keeps the input out of the corpus
    case tranchette::fuzzing::CheckVerdict::violated:
        break;
    }
    std::fprintf(stderr, "\n== split check failed: %s\n", result.violation.c_str());
    __builtin_trap();
}
