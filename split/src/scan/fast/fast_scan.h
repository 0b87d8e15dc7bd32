// The fast way through a document: classify 64 bytes at a time, then walk only the bytes that
// matter (brackets, commas, colons, quotes and the first byte of each number or literal).
#pragma once

#include "input/passed_text.h"
#include "job_error.h"
#include "scan/fast/block_classifier.h"
#include "scan/index/collection_index.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace tranchette {

struct ArrayAtPath;
struct RunSizing;

/// How the fast scan shares its work among threads.
struct FastScanThreads {
    /// Threads that read and classify the text, the walk's own included: with 1 or 2, a text of
    /// four chunks or more is classified on one thread beside the walk's (and a shorter one on
    /// the walk's alone); with N more, on up to N - 1 threads beside it (at most 3, which keep
    /// the walk busy).
    unsigned threads = 1;
    /// Bytes read and classified in one step: a multiple of 64, at most classified_chunk_size
    /// (smaller only in tests, so that short texts cross many chunks).
    std::size_t chunk_size = classified_chunk_size;
    /// False for a text that does not start the input (see TextOrigin): no byte-order mark is
    /// skipped at its start.
    bool starts_input = true;
};

/// A text the scan follows while it is still being written (a stream spooled as it is read): its
/// bytes are read only once they are there, and its end is known only once it is reached.
struct GrowingText {
    /// Waits until the text holds at least `end` bytes, or will get no more; returns how many it
    /// holds then, at most `end`. Fewer than `end` means the text ends there (it has ended, or its
    /// writing failed or was stopped, which the caller learns from the writing).
    std::function<std::size_t(std::size_t end)> wait_for;
};

/// Validates `text` and fills `index` exactly as index_collection does for a valid document,
/// but without finding out what is wrong with one that is not: `valid` is then false, `index`
/// holds whatever was gathered, and the caller scans again with the scanner that names the
/// fault. Returns an error only when `passed` asks to stop (told window by window, as
/// index_collection tells it). The text is read chunk by chunk through `read` when given (a
/// failed read makes the document count as not valid), and copied from `text` otherwise; the
/// few bytes a chunk's reader needs beyond it are read in `text`. The index, and whether the
/// text is valid, are the same however many `threads` classify it.
///
/// With `growing`, `text` is the room the text is written into and the text is as long as
/// `growing` says once it has ended: every byte is read, through `read` or in place, only once
/// growing->wait_for() has said it is there, and the scan runs on this thread alone, which keeps
/// up with any decoder.
[[nodiscard]] JobResult
index_collection_fast(std::string_view text, std::int64_t segment_size, CollectionIndex& index,
                      const PassedText& passed, bool& valid, const TextReader& read = {},
                      ArrayAtPath* at_path = nullptr, RunSizing* sizing = nullptr,
                      const FastScanThreads& threads = {}, const GrowingText* growing = nullptr);

} // namespace tranchette
