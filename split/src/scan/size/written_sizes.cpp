/*
 * Cuts one array's entries into runs, each the content of one output file, under a byte limit and
 * an entry limit, and works out the bytes a file needs around its run. RunSizer reads entry sizes
 * off the running tally, extends the current run or starts another, and leaves its results in the
 * caller's RunSizing. The sizes include an envelope that may be assumed at first, and
 * size_for_envelope corrects it later for runs cut by count alone.
 */
#include "scan/size/written_sizes.h"

#include "scan/text_position.h"

#include <string>

namespace tranchette {

void RunSizer::begin_entries(std::size_t entry_depth, std::uint64_t assumed_envelope) {
    // What joining a run costs beyond the entry itself: at depth 2 with one-byte line endings, 1 +
    // 1 + 8 = 10 bytes.
    separator_ =
        sizing_.compact ? sizing_.line_ending_size : 1 + sizing_.line_ending_size + 4 * entry_depth;
    sizing_.cut_for_envelope = sizing_.compact          ? 0
                               : sizing_.envelope_bytes ? *sizing_.envelope_bytes
                                                        : assumed_envelope;
    index_ = 0;
    open_ = false;
}

void RunSizer::end_entry(std::size_t begin, std::size_t end) {
    if (sizing_.too_large) {
        return; // the job fails there: later runs do not matter
    }
    const std::uint64_t size = measured();
    // In compact form each entry brings its own line ending, the first included, so this matches
    // what joining a run adds.
    const std::uint64_t alone =
        (sizing_.compact ? sizing_.line_ending_size : sizing_.cut_for_envelope) + size;
    if (alone > sizing_.max_bytes) {
        // index_ has not moved past this entry yet, so it is the entry's index counted from 0.
        sizing_.too_large = TooLargeEntry{index_, size, alone, begin};
        return;
    }
    ++index_;
    // A file may reach the limit exactly: with a limit of 100, a run of 60 and a separator of 10,
    // an entry of 30 joins and one of 31 starts a new run.
    if (open_ && current_.entries < sizing_.max_entries &&
        current_.bytes + separator_ + size <= sizing_.max_bytes) {
        current_.bytes += separator_ + size;
        ++current_.entries;
        current_.span.end = end;
        return;
    }
    if (open_) {
        sizing_.runs.push_back(current_);
    }
    // Starting from `alone` counts the envelope once per run.
    current_ = SizedRun{Span{begin, end}, 1, alone};
    open_ = true;
}

void RunSizer::finish() {
    if (open_ && !sizing_.too_large) {
        sizing_.runs.push_back(current_);
    }
    open_ = false;
}

RunSizing sizing_by_count(std::int64_t segment_size, std::size_t line_ending_size, bool compact) {
    RunSizing sizing;
    sizing.max_bytes = RunSizing::no_limit;
    sizing.max_entries = segment_size;
    sizing.compact = compact;
    sizing.line_ending_size = compact ? 1 : line_ending_size;
    return sizing;
}

void size_for_envelope(RunSizing& sizing, std::uint64_t envelope) {
    // Modular, as the tally: a smaller envelope takes bytes back.
    const std::uint64_t change = envelope - sizing.cut_for_envelope;
    // From 50 to 40 the change wraps to 2^64 - 10, and adding it takes 10 off each run.
    for (SizedRun& run : sizing.runs) {
        run.bytes += change;
    }
    sizing.cut_for_envelope = envelope;
}

std::uint64_t collection_envelope_bytes(std::uint64_t context_bytes, std::size_t line_ending_size) {
    // {, "@odata.context": , ",", "value": [, the run's indentation, ], } and six line endings.
    return 1 + 4 + 18 + context_bytes + 1 + 4 + 10 + 8 + 4 + 1 + 1 + 6 * line_ending_size;
}

std::uint64_t document_envelope_bytes(std::uint64_t before, std::size_t entry_depth,
                                      std::size_t line_ending_size) {
    const std::uint64_t e = entry_depth;
    // The array's brackets, a line break and indentation after '[' and before ']'.
    const std::uint64_t brackets = 2 + 2 * line_ending_size + 4 * e + 4 * (e - 1);
    // Each container around it, at depths 0 to e - 2, has its opening bracket in `before`: its
    // closing one and the line break and indentation before it.
    std::uint64_t around = 0;
    // Written d + 2 <= e because e - 2 would wrap at e = 1, where nothing surrounds the array.
    for (std::uint64_t d = 0; d + 2 <= e; ++d) {
        around += line_ending_size + 4 * d + 1;
    }
    return before + brackets + around + line_ending_size;
}

namespace {

// "1 byte", "2 bytes".
std::string bytes_text(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

} // namespace

JobError too_large_error(const TooLargeEntry& entry, std::uint64_t max_bytes, std::string_view text,
                         const PassedText& passed, TextOrigin origin) {
    // entry.at is an offset in the input, so the origin is subtracted to index `text`.
    return JobError{"the entry at index " + std::to_string(entry.index) + " takes " +
                    bytes_text(entry.size) + " as written, " + std::to_string(entry.alone) +
                    " in a file of its own: more than the limit of " + bytes_text(max_bytes) +
                    " per file (at " +
                    describe_position(text, entry.at - origin.byte, passed, origin) + ")"};
}

} // namespace tranchette
