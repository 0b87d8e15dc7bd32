#include "job/document_as_it_comes.h"

#include "scan/fast/fast_scan.h"
#include "write/segment_pipeline.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace tranchette {

namespace {

// How often a wait for the stream looks at the caller's stop request.
constexpr std::chrono::milliseconds stop_look{50};

// The bytes of the document in the spool, as the reading tells them to the scan.
class SpooledBytes {
public:
    explicit SpooledBytes(const std::atomic<bool>* stop_requested)
        : stop_requested_(stop_requested) {}

    void spooled(std::uint64_t written, bool failed) {
        {
            const std::lock_guard lock(mutex_);
            written_ = written;
            ended_ = ended_ || failed;
        }
        more_.notify_all();
    }

    void reading_ended() {
        {
            const std::lock_guard lock(mutex_);
            ended_ = true;
        }
        more_.notify_all();
    }

    std::size_t wait_for(std::size_t end) {
        std::unique_lock lock(mutex_);
        while (written_ < end && !ended_ && !stop_was_requested(stop_requested_)) {
            more_.wait_for(lock, stop_look);
        }
        return static_cast<std::size_t>(std::min<std::uint64_t>(end, written_));
    }

    std::uint64_t written() {
        const std::lock_guard lock(mutex_);
        return written_;
    }

private:
    const std::atomic<bool>* stop_requested_;
    std::mutex mutex_;
    std::condition_variable more_;
    std::uint64_t written_ = 0;
    bool ended_ = false;
};

} // namespace

JobResult validate_as_it_comes(InputFile& input, InputSpool& spool, const SplitOptions& options,
                               const std::atomic<bool>* stop_requested, const DocumentScan& scan,
                               bool& validated) {
    validated = false;
    SpooledBytes bytes(stop_requested);
    SpoolFollower follower;
    follower.spooled = [&bytes](std::uint64_t written, bool failed) {
        bytes.spooled(written, failed);
    };
    JobResult reading_result;
    const auto read = [&] {
        try {
            reading_result = spool.fill(options, stop_requested, &follower);
        } catch (const std::bad_alloc&) {
            reading_result = JobError{"not enough memory for " + input.shown_name()};
        } catch (const std::exception& exception) {
            reading_result = JobError{exception.what()};
        }
        bytes.reading_ended();
    };
    // The reading's thread, joined however the scan ends.
    struct Reading {
        std::thread thread;
        ~Reading() {
            if (thread.joinable()) {
                thread.join();
            }
        }
    } reading;
    try {
        reading.thread = std::thread(read);
    } catch (const std::system_error&) {
        read(); // no thread to be had: the scan follows a document already read
    }

    const GrowingText growing{[&bytes](std::size_t end) { return bytes.wait_for(end); }};
    const TextReader read_spool = [&input](std::size_t offset, char* into, std::size_t size) {
        return input.read_at(offset, into, size);
    };
    bool valid = false;
    JobResult stop =
        index_collection_fast(input.text(), scan.run_size, scan.index, scan.passed, valid,
                              read_spool, scan.at_path, scan.sizing, {}, &growing);
    if (reading.thread.joinable()) {
        reading.thread.join();
    }
    if (reading_result) {
        return reading_result;
    }
    if (stop) {
        return stop;
    }
    input.end_text_at(static_cast<std::size_t>(bytes.written()));
    validated = valid;
    return std::nullopt;
}

} // namespace tranchette
