#include "scan/fast/chunk_reader.h"

#include <algorithm>

namespace tranchette {

void ClassifiedChunk::read_in(std::size_t at, std::size_t text_size, const TextReader& read) {
    offset = at;
    size = std::min(classified_chunk_size, text_size - at);
    available = std::min(size + chunk_lookahead, text_size - at);
    valid = read(offset, bytes.get(), available);
}

void ClassifiedChunk::classify(BlockClassifier& classifier) {
    valid = valid && classifier.classify(bytes.get(), size, available, positions.get(), count);
}

ClassifyingThread::ClassifyingThread(BlockClassifier& classifier, const TextReader& read,
                                     std::size_t start, std::size_t text_size)
    : classifier_(classifier), read_(read), start_(start), text_size_(text_size),
      chunk_count_((text_size - start + classified_chunk_size - 1) / classified_chunk_size),
      thread_([this] { loop(); }) {}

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
    chunk.read_in(start_ + index * classified_chunk_size, text_size_, read_);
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

} // namespace tranchette
