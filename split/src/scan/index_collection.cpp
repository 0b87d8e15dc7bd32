#include "scan/index_collection.h"

#include "scan/exact/exact_scan.h"
#include "scan/fast/fast_scan.h"

namespace tranchette {

JobResult index_collection(std::string_view text, std::int64_t segment_size, CollectionIndex& index,
                           const PassedText& passed, const TextReader& read, ArrayAtPath* at_path,
                           RunSizing* sizing, unsigned threads) {
    bool valid = false;
    if (JobResult stop = index_collection_fast(text, segment_size, index, passed, valid, read,
                                               at_path, sizing, {.threads = threads})) {
        return stop;
    }
    if (valid) {
        return std::nullopt;
    }
    // Not valid, or not the usual kind of valid: the scanner that goes byte by byte finds the
    // fault and names its position.
    return index_collection_exact(text, segment_size, index, passed, at_path, sizing);
}

} // namespace tranchette
