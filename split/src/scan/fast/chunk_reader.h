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
#include <vector>

namespace tranchette {

/// One chunk of the text, read into a buffer of its own and classified.
struct ClassifiedChunk {
    /// Buffers for chunks of up to `capacity` bytes (a multiple of 64, at most
    /// classified_chunk_size).
    explicit ClassifiedChunk(std::size_t capacity = classified_chunk_size)
        : capacity(capacity),
          bytes(std::make_unique_for_overwrite<char[]>(capacity + chunk_lookahead)),
          positions(std::make_unique_for_overwrite<std::uint32_t[]>(capacity + 16)) {}

    std::size_t capacity;
    std::unique_ptr<char[]> bytes;
    std::unique_ptr<std::uint32_t[]> positions;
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
    /// Starts classifying the `text_size` bytes of text from `start` on, read through `read` in
    /// chunks of `chunk_size` bytes (a multiple of 64, at most classified_chunk_size).
    ClassifyingThread(BlockClassifier& classifier, const TextReader& read, std::size_t start,
                      std::size_t text_size, std::size_t chunk_size = classified_chunk_size);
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
    std::size_t chunk_size_;
    std::size_t chunk_count_;
    std::vector<ClassifiedChunk> chunks_; // chunks_ahead of them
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

/// Classifies the text on several threads while the walk takes the chunks in order. Each chunk
/// is read and summarized (summarize_chunk) by whichever thread is free; the summaries, taken in
/// order, give the state each chunk starts in, and the chunk is then classified, and its UTF-8
/// checked, by whichever thread is free: the helpers', and the walk's only when it has no helper.
/// Holds two chunks for each thread, the walk's included, each with its bytes and four bytes a
/// byte for its positions: 10 MiB with three helpers and chunks of 256 KiB. Claims no chunk after
/// the first that is not valid (read, classified or checked). Nothing it runs can throw; a thread
/// the system cannot give is done without (with none, the walk's thread does all the work).
class ClassifyingThreads {
public:
    /// Starts classifying the `text_size` bytes of text from `start` on, read through `read` in
    /// chunks of `chunk_size` bytes (a multiple of 64, at most classified_chunk_size), with up
    /// to `helpers` threads besides the walk's, each classifying as `extras` says.
    ClassifyingThreads(BlockClassifier::Extras extras, const TextReader& read, std::size_t start,
                       std::size_t text_size, std::size_t chunk_size, std::size_t helpers);
    ~ClassifyingThreads();
    ClassifyingThreads(const ClassifyingThreads&) = delete;
    ClassifyingThreads& operator=(const ClassifyingThreads&) = delete;

    /// The next chunk in order, classified and its UTF-8 checked; there must be one.
    const ClassifiedChunk& next();
    /// The walk is done with the chunk next() gave last; its buffer is free.
    void done_with_chunk();
    /// Once the walk has had every chunk: the state the text ends in.
    ChunkStart end_state();

    /// The threads started besides the walk's.
    std::size_t helpers() const { return helpers_.size(); }

private:
    enum class Step : std::uint8_t {
        free,        // no chunk, or one the walk is done with
        reading,     // claimed, being read and summarized
        summarized,  // read and summarized; classified once its start is known
        classifying, // its start known, being classified
        made,        // classified and checked (or found not valid): the walk's
    };
    struct Slot {
        explicit Slot(std::size_t chunk_size) : chunk(chunk_size) {}
        ClassifiedChunk chunk;
        ChunkSummary summary;
        ChunkStart start;
        std::size_t utf8_begin = 0; // where the chunk's UTF-8 check starts
        std::size_t utf8_past = 0;  // bytes of the next chunk checked with this one
        Step step = Step::free;
    };

    static std::vector<Slot> make_slots(std::size_t count, std::size_t chunk_size);
    Slot& slot_of(std::size_t chunk) { return slots_[chunk % slots_.size()]; }
    // Runs one piece of work with `lock` released, if there is one to do: classifies the next
    // chunk whose start is known, or else reads and summarizes the next unread one. False when
    // there is none.
    bool work(std::unique_lock<std::mutex>& lock, BlockClassifier& classifier);
    // Gives the chunks after the last with a known start theirs, while their summaries are in.
    void resolve_starts();
    void help();

    BlockClassifier::Extras extras_;
    const TextReader& read_;
    std::size_t start_;     // where the first chunk starts
    std::size_t text_size_; // where the last one ends
    std::size_t chunk_size_;
    std::size_t chunk_count_;
    std::vector<Slot> slots_;
    std::size_t wake_helpers_every_;  // buffers the walk frees before it wakes the helpers
    BlockClassifier walk_classifier_; // the walk's thread's, when it works
    std::mutex mutex_;
    std::condition_variable work_came_; // a chunk's start is known, a buffer came free, or quit
    std::condition_variable chunk_made_;
    // Chunk numbers, from 0: those below claimed_ are being read or read, those below resolved_
    // have their start, those below classified_ are classified or being classified, those below
    // taken_ walked; taken_ <= classified_ <= resolved_ <= claimed_.
    std::size_t claimed_ = 0;
    std::size_t resolved_ = 0;
    std::size_t classified_ = 0;
    std::size_t taken_ = 0;
    std::size_t first_invalid_ = SIZE_MAX; // no chunk after it is claimed
    ChunkStart next_start_;                // of chunk resolved_
    std::size_t next_utf8_begin_ = 0;      // likewise
    std::size_t freed_unannounced_ = 0;    // buffers freed since the helpers were last woken
    bool quit_ = false;
    std::vector<std::thread> helpers_; // last: start once everything they use exists
};

} // namespace tranchette
