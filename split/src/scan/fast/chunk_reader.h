// The fast scan's reading side: the text read chunk by chunk into a ring of buffers and
// classified, on a thread of its own, a few chunks ahead of the walk.
#pragma once

#include "input/passed_text.h"
#include "scan/fast/block_classifier.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace tranchette {

/// One chunk of the text, read into a buffer of its own and classified.
struct ClassifiedChunk {
    std::unique_ptr<char[]> bytes =
        std::make_unique_for_overwrite<char[]>(classified_chunk_size + chunk_lookahead);
    std::unique_ptr<std::uint32_t[]> positions =
        std::make_unique_for_overwrite<std::uint32_t[]>(chunk_positions_capacity);
    std::size_t offset = 0;    ///< of the chunk's first byte in the text
    std::size_t size = 0;      ///< bytes of the chunk
    std::size_t available = 0; ///< bytes read: the chunk and what follows it, up to the lookahead
    std::size_t count = 0;     ///< positions listed
    bool valid = false;        ///< read, and nothing found that no valid document has

    /// Reads the chunk of the `text_size` bytes of text that starts at `at`.
    void read_in(std::size_t at, std::size_t text_size, const TextReader& read);
    /// Classifies the chunk once it is read.
    void classify(BlockClassifier& classifier);
};

/// Classifies the text chunk after chunk on a thread of its own, a few chunks ahead of the walk,
/// so that the scan shares the work of two processors. Reading a chunk costs about as much as
/// classifying it, and walking it about as much as both, so either thread reads: each reads the
/// next unread chunk into a free buffer (one the walk is done with) whenever it would otherwise
/// wait, this one for a chunk to classify, the walk's for a chunk classified. Reads may end out
/// of order; chunks are classified and walked in order. Stops after the first chunk that is not
/// valid. Nothing it runs can throw; constructing it throws std::system_error when the system
/// has no thread to give.
class ClassifyingThread {
public:
    /// Starts classifying the `text_size` bytes of text from `start` on, read through `read`.
    ClassifyingThread(BlockClassifier& classifier, const TextReader& read, std::size_t start,
                      std::size_t text_size);
    ~ClassifyingThread();
    ClassifyingThread(const ClassifyingThread&) = delete;
    ClassifyingThread& operator=(const ClassifyingThread&) = delete;

    /// The next chunk in order; there must be one. Reads chunks ahead while it waits for it.
    const ClassifiedChunk& next();
    /// The walk is done with the chunk next() gave last; its buffer is free.
    void done_with_chunk();

private:
    /// How many classified chunks the classifying thread may have ready ahead of the walk.
    static constexpr std::size_t chunks_ahead = 4;

    // Whether the next chunk to read has a free buffer (the walk is done with the chunk that
    // used it last) and is to be read: no chunk is claimed once one could not be read.
    bool may_claim() const {
        return claimed_ < taken_ + chunks_ahead && claimed_ < chunk_count_ && !read_failed_;
    }

    // Claims the next chunk to read and reads it with `lock` released; the chunk is then ready
    // to be classified.
    void read_claimed(std::unique_lock<std::mutex>& lock);

    void loop();

    BlockClassifier& classifier_;
    const TextReader& read_;
    std::size_t start_;     // where the first chunk starts
    std::size_t text_size_; // where the last one ends
    std::size_t chunk_count_;
    std::array<ClassifiedChunk, chunks_ahead> chunks_;
    std::mutex mutex_;
    std::condition_variable wake_classifier_; // a chunk was read, a buffer came free, or quit
    std::condition_variable chunk_made_;      // a chunk was classified
    // Chunk numbers, from 0: those below claimed_ are read or being read, those below made_
    // classified, those below taken_ walked; taken_ <= made_ <= claimed_.
    std::size_t claimed_ = 0;
    std::size_t made_ = 0;
    std::size_t taken_ = 0;
    std::array<bool, chunks_ahead> ready_{}; // the chunk in the buffer is read, not yet classified
    bool read_failed_ = false;
    bool quit_ = false;
    std::thread thread_; // last: starts once everything it uses exists
};

} // namespace tranchette
