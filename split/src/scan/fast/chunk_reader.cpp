#include "scan/fast/chunk_reader.h"

#include "scan/utf8_check.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace tranchette {

namespace {

std::vector<ClassifiedChunk> make_chunks(std::size_t count, std::size_t chunk_size) {
    std::vector<ClassifiedChunk> chunks;
    chunks.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        chunks.emplace_back(chunk_size);
    }
    return chunks;
}

} // namespace

void ClassifiedChunk::read_in(std::size_t at, std::size_t text_size, const TextReader& read) {
    offset = at;
    size = std::min(capacity, text_size - at);
    available = std::min(size + chunk_lookahead, text_size - at);
    valid = read(offset, bytes.get(), available);
}

void ClassifiedChunk::classify(BlockClassifier& classifier) {
    valid = valid && classifier.classify(bytes.get(), size, available, positions.get(), count);
}

ClassifyingThread::ClassifyingThread(BlockClassifier& classifier, const TextReader& read,
                                     std::size_t start, std::size_t text_size,
                                     std::size_t chunk_size)
    : classifier_(classifier), read_(read), start_(start), text_size_(text_size),
      chunk_size_(chunk_size), chunk_count_((text_size - start + chunk_size - 1) / chunk_size),
      chunks_(make_chunks(chunks_ahead, chunk_size)), thread_([this] { loop(); }) {}

ClassifyingThread::~ClassifyingThread() {
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_classifier_.notify_one();
    thread_.join();
}

const ClassifiedChunk& ClassifyingThread::next() {
    std::unique_lock lock(mutex_);
    while (made_ == taken_) {
        if (may_claim()) {
            read_claimed(lock);
            wake_classifier_.notify_one();
        } else {
            chunk_made_.wait(lock);
        }
    }
    return chunks_[taken_ % chunks_ahead];
}

void ClassifyingThread::done_with_chunk() {
    {
        const std::lock_guard lock(mutex_);
        ++taken_;
    }
    wake_classifier_.notify_one();
}

void ClassifyingThread::read_claimed(std::unique_lock<std::mutex>& lock) {
    const std::size_t index = claimed_++;
    lock.unlock();
    ClassifiedChunk& chunk = chunks_[index % chunks_ahead];
    chunk.read_in(start_ + index * chunk_size_, text_size_, read_);
    lock.lock();
    read_failed_ = read_failed_ || !chunk.valid;
    ready_[index % chunks_ahead] = true;
}

void ClassifyingThread::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        const std::size_t slot = made_ % chunks_ahead;
        if (quit_) {
            return;
        }
        if (made_ == claimed_ || !ready_[slot]) {
            // The next chunk to classify is not read yet, or the walk's thread is reading
            // it: read the next unread one meanwhile, when it has a free buffer.
            if (may_claim()) {
                read_claimed(lock);
            } else {
                wake_classifier_.wait(lock);
            }
            continue;
        }
        ready_[slot] = false;
        lock.unlock();
        // Read, and not yet made: the walk neither reads into nor walks this chunk, so it
        // is this thread's own.
        ClassifiedChunk& chunk = chunks_[slot];
        chunk.classify(classifier_);
        const bool valid = chunk.valid;
        lock.lock();
        ++made_;
        chunk_made_.notify_one();
        if (!valid) {
            return;
        }
    }
}

std::vector<ClassifyingThreads::Slot> ClassifyingThreads::make_slots(std::size_t count,
                                                                     std::size_t chunk_size) {
    std::vector<Slot> slots;
    slots.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        slots.emplace_back(chunk_size);
    }
    return slots;
}

ClassifyingThreads::ClassifyingThreads(BlockClassifier::Extras extras, const TextReader& read,
                                       std::size_t start, std::size_t text_size,
                                       std::size_t chunk_size, std::size_t helpers)
    : extras_(extras), read_(read), start_(start), text_size_(text_size), chunk_size_(chunk_size),
      chunk_count_((text_size - start + chunk_size - 1) / chunk_size),
      // Two chunks a thread: one it works on, one read or classified ahead.
      slots_(make_slots(2 * (helpers + 1), chunk_size)),
      wake_helpers_every_(std::max<std::size_t>(1, slots_.size() / 4)), walk_classifier_(extras) {
    helpers_.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) {
        try {
            helpers_.emplace_back([this] { help(); });
        } catch (const std::system_error&) {
            break; // no more threads to be had: those started and the walk's do the work
        }
    }
}

ClassifyingThreads::~ClassifyingThreads() {
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    work_came_.notify_all();
    for (std::thread& helper : helpers_) {
        helper.join();
    }
}

const ClassifiedChunk& ClassifyingThreads::next() {
    std::unique_lock lock(mutex_);
    Slot& slot = slot_of(taken_);
    while (slot.step != Step::made) {
        // With helpers, the walk's thread only walks: it is the one that cannot be shared, and
        // any work it took would hold up the next chunk's walk (measured).
        if (!helpers_.empty() || !work(lock, walk_classifier_)) {
            chunk_made_.wait(lock);
        }
    }
    return slot.chunk;
}

void ClassifyingThreads::done_with_chunk() {
    std::size_t wake = 0;
    {
        const std::lock_guard lock(mutex_);
        slot_of(taken_++).step = Step::free;
        // The helpers are woken for a few free buffers at once: each wake-up is a system call
        // on the walk's thread, which all the others wait for. (Fewer than that many never
        // hold up the walk: it waits only for a chunk a helper is busy with, or for the reading
        // of one, which the other free buffers were announced for.)
        if (++freed_unannounced_ >= wake_helpers_every_) {
            wake = std::exchange(freed_unannounced_, 0);
        }
    }
    for (; wake != 0; --wake) {
        work_came_.notify_one();
    }
}

ChunkStart ClassifyingThreads::end_state() {
    const std::lock_guard lock(mutex_);
    return next_start_;
}

void ClassifyingThreads::resolve_starts() {
    while (resolved_ < claimed_ && slot_of(resolved_).step == Step::summarized) {
        Slot& slot = slot_of(resolved_++);
        slot.start = next_start_;
        slot.utf8_begin = next_utf8_begin_;
        next_start_ = next_chunk_start(slot.start, slot.summary);
        next_utf8_begin_ = slot.utf8_past;
    }
}

bool ClassifyingThreads::work(std::unique_lock<std::mutex>& lock, BlockClassifier& classifier) {
    if (classified_ < resolved_) {
        // Classifying comes first: the walk waits for the chunks in order.
        const std::size_t index = classified_++;
        Slot& slot = slot_of(index);
        slot.step = Step::classifying;
        lock.unlock();
        // Its start known and not yet made: no other thread reads into, classifies or walks
        // this chunk, so it is this thread's own.
        ClassifiedChunk& chunk = slot.chunk;
        classifier.start_chunk(slot.start);
        chunk.classify(classifier);
        chunk.valid = chunk.valid && is_valid_utf8_chunk(chunk.bytes.get(), chunk.size,
                                                         chunk.available, slot.utf8_begin);
        lock.lock();
        slot.step = Step::made;
        if (!chunk.valid) {
            first_invalid_ = std::min(first_invalid_, index);
        }
        if (index == taken_) {
            chunk_made_.notify_one();
        }
        return true;
    }
    if (claimed_ < chunk_count_ && claimed_ < taken_ + slots_.size() && claimed_ < first_invalid_) {
        const std::size_t index = claimed_++;
        Slot& slot = slot_of(index);
        slot.step = Step::reading;
        lock.unlock();
        ClassifiedChunk& chunk = slot.chunk;
        chunk.read_in(start_ + index * chunk_size_, text_size_, read_);
        if (chunk.valid) {
            slot.summary = summarize_chunk(chunk.bytes.get(), chunk.size);
            slot.utf8_past =
                utf8_checked_past_chunk(chunk.bytes.get(), chunk.size, chunk.available);
        }
        lock.lock();
        if (!chunk.valid) {
            // Not read: the walk stops there.
            slot.step = Step::made;
            first_invalid_ = std::min(first_invalid_, index);
            if (index == taken_) {
                chunk_made_.notify_one();
            }
            return true;
        }
        slot.step = Step::summarized;
        const std::size_t resolved = resolved_;
        resolve_starts();
        // A thread for each chunk that can now be classified, this one taking one of them:
        // waking them all each time costs more than the classifying (measured).
        for (std::size_t woken = resolved + 1; woken < resolved_; ++woken) {
            work_came_.notify_one();
        }
        return true;
    }
    return false;
}

void ClassifyingThreads::help() {
    BlockClassifier classifier(extras_);
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (!work(lock, classifier)) {
            work_came_.wait(lock);
        }
    }
}

} // namespace tranchette
