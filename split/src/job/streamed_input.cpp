#include "job/streamed_input.h"

#include "folder/room_check.h"
#include "folder/spool_file.h"
#include "input/decompress.h"
#include "write/output_file_calls.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace tranchette {

namespace {

// The spool as it is written: closed again unless the input takes it over.
class Spool {
public:
    Spool(const OutputFolder& folder, std::string input_name)
        : folder_(folder), input_name_(std::move(input_name)) {}
    ~Spool() {
        if (handle_ != no_handle && owned_) {
            output_calls::close_file(handle_);
        }
    }
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    JobResult create(const std::filesystem::path& base_name) {
        if (!folder_.is_open()) {
            return cannot_make(folder_.open_error());
        }
        if (!create_spool_file(folder_, base_name, handle_)) {
            handle_ = no_handle;
            return cannot_make(last_system_error());
        }
        return std::nullopt;
    }

    JobResult write(std::string_view bytes) {
        if (JobResult error = check_room(bytes.size())) {
            return error;
        }
        while (!bytes.empty()) {
            std::size_t written = 0;
            // At most 256 KiB a write, as for the segment files (OutputFile::write): ext4 takes
            // a larger write into large folios, whose pages it zeroes at a cost. Writes of 1 MiB
            // took a 1 GB .json.gz job to the disk from 0.7 s of the system's time to 2.0 s.
            if (!output_calls::write_some(handle_, bytes.data(),
                                          std::min(bytes.size(), most_written_at_once), written)) {
                return JobError{"cannot write the decompressed input into '" +
                                path_text(folder_.path()) + "': " + last_system_error()};
            }
            bytes.remove_prefix(written);
            written_.store(written_.load(std::memory_order_relaxed) + written,
                           std::memory_order_release);
        }
        return std::nullopt;
    }

    /// The handle, for the input to take over.
    NativeHandle release() { return std::exchange(handle_, no_handle); }
    /// The handle, for the input to take over while this still writes through it.
    NativeHandle handle() const { return handle_; }
    void disown() { owned_ = false; }
    /// Bytes written so far; any thread may ask.
    std::uint64_t written() const { return written_.load(std::memory_order_acquire); }

private:
    JobError cannot_make(const std::string& reason) const {
        return JobError{"cannot make a file for the decompressed input in '" +
                        path_text(folder_.path()) + "': " + reason};
    }

    // The volume's free room is asked for every spool_room_step bytes; in between, what the
    // spool wrote since is taken off the last answer, and the volume is asked again as soon as
    // that leaves less than the reserve.
    JobResult check_room(std::uint64_t size) {
        if (size > free_known_ || written() >= next_look_) {
            const std::optional<std::uint64_t> free = free_bytes(room_of(folder_.path()));
            if (!free) {
                free_known_ = UINT64_MAX;
            } else {
                free_known_ = *free;
                if (free_known_ < size + spool_free_reserve) {
                    return JobError{"there is no room in '" + path_text(folder_.path()) +
                                    "' for the decompressed input of " + input_name_ + ": " +
                                    size_text(written()) + " of it written, " +
                                    size_text(free_known_) + " free"};
                }
                free_known_ -= spool_free_reserve;
            }
            next_look_ = written() + spool_room_step;
        }
        free_known_ = free_known_ == UINT64_MAX ? free_known_ : free_known_ - size;
        return std::nullopt;
    }

    static constexpr std::size_t most_written_at_once = std::size_t{256} << 10;

    const OutputFolder& folder_;
    std::string input_name_;
    NativeHandle handle_ = no_handle;
    bool owned_ = true;
    std::atomic<std::uint64_t> written_ = 0; // by the one thread that writes at a time
    std::uint64_t free_known_ = 0;           // bytes the spool may still write before it asks again
    std::uint64_t next_look_ = 0;
};

// Writes the spool on a thread of its own, beside the decoder. Writing a gigabyte into the
// file cache takes about 0.3 s of the system's time here, which would otherwise add to the
// decoder's. The decoder's pieces stay as they are for decompressed_pieces_kept more pieces,
// so it waits only when the writing is that far behind. Where no thread can be had, the
// pieces are written as they come.
class SpoolWriter {
public:
    SpoolWriter(Spool& spool, std::function<void(std::uint64_t, bool)> spooled)
        : spool_(spool), spooled_(std::move(spooled)) {
        try {
            thread_ = std::thread([this] { loop(); });
        } catch (const std::system_error&) {
        }
    }
    ~SpoolWriter() { static_cast<void>(finish()); }
    SpoolWriter(const SpoolWriter&) = delete;
    SpoolWriter& operator=(const SpoolWriter&) = delete;

    /// Writes `bytes`, which stay as they are for decompressed_pieces_kept more calls, or hands
    /// them to the thread. Returns the first error of the writes so far.
    JobResult write(std::string_view bytes) {
        if (!thread_.joinable()) {
            return write_now(bytes);
        }
        std::unique_lock lock(mutex_);
        if (bytes.size() < handed_over_from) {
            // After the pieces before it, on this thread.
            piece_written_.wait(lock, [this] { return unwritten_ == 0; });
            if (!error_) {
                error_ = write_now(bytes);
            }
            return error_;
        }
        if (!error_) {
            pieces_.push_back(bytes);
            ++unwritten_;
            wake_writer_.notify_one();
        }
        // The decoder writes its next piece where the piece given decompressed_pieces_kept
        // calls before this one is: that one must be in the spool by then.
        piece_written_.wait(lock,
                            [this] { return unwritten_ <= decompressed_pieces_kept || error_; });
        return error_;
    }

    /// Waits until every piece is written, and returns the first error.
    JobResult finish() {
        if (thread_.joinable()) {
            {
                const std::lock_guard lock(mutex_);
                done_ = true;
            }
            wake_writer_.notify_one();
            thread_.join();
        }
        return error_;
    }

private:
    // Smaller pieces are written on the decoder's thread, as they come: handing one over costs
    // more than it saves. Handed over, the 64 KiB pieces a pipe gives made `cat x | job -` 1.3
    // times as slow, and a test of gzip members of 97 bytes (a piece each) 2.8 times; the
    // pieces of 1 MiB a decoder gives made a job on a 1 GB .json.gz 0.89 times as long.
    static constexpr std::size_t handed_over_from = std::size_t{128} << 10;

    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_writer_.wait(lock, [this] { return !pieces_.empty() || done_; });
            if (pieces_.empty()) {
                return;
            }
            const std::string_view piece = pieces_.front();
            pieces_.pop_front();
            lock.unlock();
            JobResult error = write_now(piece);
            lock.lock();
            if (error && !error_) {
                error_ = std::move(error);
                pieces_.clear();
            }
            --unwritten_;
            piece_written_.notify_one();
        }
    }

    JobResult write_now(std::string_view bytes) {
        JobResult error = spool_.write(bytes);
        if (spooled_) {
            spooled_(spool_.written(), error.has_value());
        }
        return error;
    }

    Spool& spool_;
    std::function<void(std::uint64_t, bool)> spooled_;
    std::mutex mutex_;
    std::condition_variable wake_writer_;
    std::condition_variable piece_written_;
    std::deque<std::string_view> pieces_; // given, not yet taken by the thread
    std::size_t unwritten_ = 0;           // given, not yet in the spool
    JobResult error_;
    bool done_ = false;
    std::thread thread_; // last: it starts once everything it uses is made
};

} // namespace

struct InputSpool::Writing {
    Writing(const OutputFolder& folder, std::string input_name)
        : spool(folder, std::move(input_name)) {}
    Spool spool;
};

InputSpool::InputSpool(InputFile& input, const OutputFolder& folder)
    : input_(input), writing_(std::make_unique<Writing>(folder, input.shown_name())) {}

InputSpool::~InputSpool() = default;

JobResult InputSpool::create(const std::filesystem::path& base_name) {
    return writing_->spool.create(base_name);
}

bool InputSpool::follow(std::size_t reserve) {
    // Where the address space is smaller (a sanitizer's), an eighth as much at a time, down to
    // 128 GiB.
    constexpr std::size_t least_reserve = std::size_t{128} << 30;
    while (!input_.follow_spool(writing_->spool.handle(), reserve)) {
        if (reserve / 8 < least_reserve) {
            return false;
        }
        reserve /= 8;
    }
    writing_->spool.disown(); // the input closes it
    reserve_ = reserve;
    return true;
}

JobResult spool_input(InputFile& input, const OutputFolder& folder,
                      const std::filesystem::path& base_name, const SplitOptions& options,
                      const std::atomic<bool>* stop_requested) {
    InputSpool spool(input, folder);
    if (JobResult error = spool.create(base_name)) {
        return error;
    }
    return spool.fill(options, stop_requested);
}

JobResult InputSpool::fill(const SplitOptions& options, const std::atomic<bool>* stop_requested,
                           const SpoolFollower* follower) {
    try {
        return fill_spool(options, stop_requested, follower);
    } catch (const std::bad_alloc&) {
        return JobError{"not enough memory for " + input_.shown_name()};
    } catch (const std::exception& exception) {
        return JobError{exception.what()};
    }
}

JobResult InputSpool::fill_spool(const SplitOptions& options,
                                 const std::atomic<bool>* stop_requested,
                                 const SpoolFollower* follower) {
    InputFile& input = input_;
    Spool& spool = writing_->spool;
    if (reserve_ == 0) {
        follower = nullptr;
    }
    // The first bytes tell the compression; they are read again as the stream's start.
    char first[compression_magic_bytes];
    std::size_t first_size = 0;
    while (first_size < sizeof first) {
        std::size_t got = 0;
        if (JobResult error = input.read_stream(first + first_size, sizeof first - first_size, got,
                                                stop_requested)) {
            return error;
        }
        if (got == 0) {
            break;
        }
        first_size += got;
    }
    std::size_t first_given = 0;
    const ReadInput read = [&](char* into, std::size_t size, std::size_t& got) -> JobResult {
        if (first_given < first_size) {
            got = std::min(size, first_size - first_given);
            std::memcpy(into, first + first_given, got);
            first_given += got;
            return std::nullopt;
        }
        return input.read_stream(into, size, got, stop_requested);
    };
    DecompressedCount count;
    // The decoder's pieces outlive the writer, which may still be writing them when the
    // decoding ends.
    PieceRing pieces;
    SpoolWriter writer(spool, follower != nullptr ? follower->spooled
                                                  : std::function<void(std::uint64_t, bool)>{});
    std::uint64_t next_told = input_read_step;
    const auto tell = [&] {
        if (options.input_read) {
            options.input_read(InputProgress{count.read, input.stream_size(), count.decompressed});
        }
    };
    const TakeDocument take = [&](std::string_view bytes) -> JobResult {
        if (stop_requested != nullptr && stop_requested->load()) {
            return JobError{stopped_message};
        }
        if (count.decompressed >= next_told) {
            tell();
            next_told = count.decompressed + input_read_step;
        }
        // The decoders count each piece before they hand it over.
        if (count.decompressed > reserve_ && reserve_ != 0) {
            return JobError{input.shown_name() + " is larger than the " + size_text(reserve_) +
                            " the job can take from a stream"};
        }
        if (JobResult error = writer.write(bytes)) {
            return error;
        }
        return follower != nullptr && follower->piece ? follower->piece(bytes) : std::nullopt;
    };
    if (JobResult error = decompress_input(compression_of(std::string_view(first, first_size)),
                                           read, take, input.shown_name(), count, &pieces)) {
        return error;
    }
    if (JobResult error = writer.finish()) {
        return error;
    }
    tell();
    if (reserve_ != 0) {
        input.end_following();
        return std::nullopt;
    }
    return input.take_spool(spool.release());
}

} // namespace tranchette
