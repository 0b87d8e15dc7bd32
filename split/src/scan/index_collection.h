// The scans' front door: a document validated and indexed, by the fast scan when it is valid, by
// the exact scan, which names the fault, when it is not.
#pragma once

#include "input/passed_text.h"
#include "job_error.h"
#include "scan/index/collection_index.h"
#include "scan/text_position.h"

#include <cstdint>
#include <string_view>

namespace tranchette {

struct ArrayAtPath;
struct RunSizing;

/// Validates `text` as one JSON document (RFC 8259 grammar, UTF-8 checked, an optional UTF-8
/// byte-order mark skipped, at most max_nesting_depth nested arrays and objects) in the shape of
/// a collection, and fills `index`. `segment_size` must be at least 1.
///
/// Fails, naming the position as "line L, column C (byte N)", with: "invalid JSON at ...: <what>",
/// "invalid UTF-8 at ...", "nesting deeper than N levels at ...", "the top level is not an object
/// at ...", "'value' is not an array at ...", "duplicate member '<name>' at ..." (for
/// "@odata.context" and "value" only; a repeated "Media" is recorded in the element instead;
/// with `at_path`, also for a member the pointer follows that appears twice in its object,
/// named by the pointer's token and placed at the second).
/// Works without recursion; memory beyond `text` grows with the number of runs the job writes
/// (in media mode, those of the elements before the first it cannot split), not with the
/// number of values or of elements.
///
/// `passed`, when given, is told every passed_text_step bytes, window by window, which bytes the
/// scan is done with, also while an error's position is counted; an error it returns ends the
/// scan with that error.
///
/// A document is first scanned 64 bytes at a time (index_collection_fast), through `read` when
/// given (the text's file, read into small buffers, which costs less than first reading of
/// its mapping); only a document that scan does not accept is scanned again byte by byte in
/// `text`, to find and name its fault. `threads` (at least 1) may classify it at once, the
/// scan's own included (see FastScanThreads); the result is the same with any number.
///
/// With `at_path`, the document may have any shape: instead of a collection the scan looks for
/// the array at_path->pointer names and fills `at_path` (see ArrayAtPath); a pointer that names
/// no array is no error here, `at_path` says what it names instead. `index` then holds
/// max_depth only. With at_path->lines, `text` is JSON Lines instead: one JSON value a line (line
/// feeds, or CR LF, between them; white space around each), and a final line feed or none; the
/// lines are the array's entries. Besides the errors of JSON, that fails with "invalid JSON
/// Lines at ...: " and "a blank line; ...", "the line ends inside a value; ..." or "a second
/// value on the line; ...".
///
/// With `sizing`, the runs are also cut by their size as written, as the scan goes (see
/// RunSizer): of "value" in a collection, of the array otherwise. An entry too large for a file
/// of its own is no error here: `sizing` says which.
///
/// JSON Lines of least_line_runs_apart runs of lines or more, with three threads or more, are
/// validated in runs of lines instead (index_lines_in_runs), with the same results.
///
/// `origin` places `text` in the input it is a part of (a run of whole lines of JSON Lines):
/// messages then give the input's lines and bytes, while every other offset stays the text's.
[[nodiscard]] JobResult index_collection(std::string_view text, std::int64_t segment_size,
                                         CollectionIndex& index, const PassedText& passed = {},
                                         const TextReader& read = {},
                                         ArrayAtPath* at_path = nullptr,
                                         RunSizing* sizing = nullptr, unsigned threads = 1,
                                         TextOrigin origin = {});

} // namespace tranchette
