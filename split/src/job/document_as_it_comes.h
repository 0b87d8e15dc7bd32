// A JSON document from a stream, validated as it comes: the fast scan follows the spool while
// the stream is still read into it, so that the document is validated when the reading ends.
#pragma once

#include "input/input_file.h"
#include "input/passed_text.h"
#include "job/streamed_input.h"
#include "job_error.h"
#include "scan/index/collection_index.h"
#include "split_job.h"

#include <atomic>
#include <cstdint>

namespace tranchette {

struct ArrayAtPath;
struct RunSizing;

/// What the scan of the document fills, as the scan of a plain file does (index_collection).
struct DocumentScan {
    std::int64_t run_size = 1;
    CollectionIndex& index;
    const PassedText& passed;
    ArrayAtPath* at_path = nullptr;
    RunSizing* sizing = nullptr;
};

/// Reads the stream into `spool`, which `input` follows (InputSpool::follow), as
/// InputSpool::fill does, and validates the document with the fast scan while it is read, on the
/// calling thread; the reading has a thread of its own (or, when the system has none to give, is
/// done first). Once it has ended the input's text is the document (InputFile::end_text_at), and
/// `validated` says whether the fast scan accepted it: then `scan` is filled exactly as by
/// index_collection; otherwise the caller scans the document again, which names its fault. Fails
/// as InputSpool::fill does (the reading's failure comes first), and with stopped_message once
/// `stop_requested` reads true or `scan.passed` asks to stop.
[[nodiscard]] JobResult validate_as_it_comes(InputFile& input, InputSpool& spool,
                                             const SplitOptions& options,
                                             const std::atomic<bool>* stop_requested,
                                             const DocumentScan& scan, bool& validated);

} // namespace tranchette
