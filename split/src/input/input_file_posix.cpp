// The input file on POSIX systems: a mapping guarded against truncation, or the bytes read.
#include "input/input_file.h"

#include "input/decompress.h"
#include "input/guarded_mapping.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tranchette {

namespace {

// How often a read that waits for a pipe or FIFO looks at the stop request.
constexpr int stream_wait_milliseconds = 100;

} // namespace

JobResult InputFile::open(const std::filesystem::path& path) {
    close();
    path_ = path;
    shown_name_ = quoted_path(path);
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer, where no stop
    // request is seen; read_stream() waits for it instead.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        return input_failure("cannot open", path, last_system_error());
    }
    return take_opened();
}

JobResult InputFile::open_standard_input() {
    close();
    path_ = "-";
    shown_name_ = "standard input";
    fd_ = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) {
        return failure("cannot read", last_system_error());
    }
    return take_opened();
}

JobResult InputFile::take_opened() {
    struct stat status {};
    if (fstat(fd_, &status) != 0) {
        return failure("cannot read", last_system_error());
    }
    if (S_ISDIR(status.st_mode)) {
        return failure("cannot read", "not a regular file");
    }
    identity_ = {static_cast<std::uint64_t>(status.st_dev),
                 static_cast<std::uint64_t>(status.st_ino)};
    // Standard input that was read from before the job (a file the shell has begun) is read on
    // from where it stands, as a stream.
    if (!S_ISREG(status.st_mode) || lseek(fd_, 0, SEEK_CUR) != 0) {
        streamed_ = true;
#ifdef F_SETPIPE_SZ
        // A pipe of 1 MiB (Linux's most for anyone, by default) rather than 64 KiB: a read
        // then takes up to a piece at once, which the spool's own thread writes while the next
        // is read. `cat x.json | job -` on 1 GB took 0.78 times as long.
        if (S_ISFIFO(status.st_mode)) {
            static_cast<void>(fcntl(fd_, F_SETPIPE_SZ, 1 << 20));
        }
#endif
        return std::nullopt;
    }
    modified_seconds_ = static_cast<long long>(status.st_mtim.tv_sec);
    modified_nanoseconds_ = status.st_mtim.tv_nsec;
    changed_seconds_ = static_cast<long long>(status.st_ctim.tv_sec);
    changed_nanoseconds_ = status.st_ctim.tv_nsec;
    link_count_ = static_cast<unsigned long>(status.st_nlink);
    size_ = static_cast<std::size_t>(status.st_size);
    char first[compression_magic_bytes] = {};
    const ssize_t got = pread(fd_, first, sizeof first, 0);
    return stream_or_map(std::string_view(first, got > 0 ? static_cast<std::size_t>(got) : 0));
}

JobResult InputFile::map_content(const char* verb) {
    if (size_ == 0) {
        return std::nullopt;
    }
    // Pages come in as they are read (never all at once: the file may be larger than the memory
    // the job may use), and the readers release what lies behind them.
    void* mapped = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (mapped != MAP_FAILED) {
        guard_slot_ = guard_mapping(static_cast<const char*>(mapped), size_);
        if (guard_slot_ >= 0) {
            data_ = static_cast<const char*>(mapped);
            mapped_size_ = size_;
            // Both passes read front to back: the kernel reads further ahead on each fault.
            madvise(mapped, size_, MADV_SEQUENTIAL);
            return std::nullopt;
        }
        munmap(mapped, size_);
    }
    return read_whole_file(verb);
}

JobResult InputFile::read_whole_file(const char* verb) {
    bytes_ = std::make_unique_for_overwrite<char[]>(size_);
    std::size_t got = 0;
    while (got < size_) {
        const ssize_t n = ::pread(fd_, bytes_.get() + got, size_ - got, static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const JobError error = failure(verb, last_system_error());
            close();
            return error;
        }
        if (n == 0) {
            break; // the file shrank since fstat: what was read is the document
        }
        got += static_cast<std::size_t>(n);
    }
    data_ = bytes_.get();
    size_ = got;
    return std::nullopt;
}

JobResult InputFile::read_stream(char* into, std::size_t size, std::size_t& got,
                                 const std::atomic<bool>* stop_requested) const {
    got = 0;
    while (true) {
        if (stop_requested != nullptr && stop_requested->load()) {
            return JobError{stopped_message};
        }
        // Waits until there is something to read, a tenth of a second at a time. A FIFO opened
        // before its writer reads as ended, not as empty for now: poll tells it apart (it
        // reports nothing until a writer has come, and an end once the last has gone).
        const int stream = stream_fd_ >= 0 ? stream_fd_ : fd_;
        pollfd wait{stream, POLLIN, 0};
        const int ready = poll(&wait, 1, stream_wait_milliseconds);
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            continue;
        }
        const ssize_t n = ::read(stream, into, size);
        if (n >= 0) {
            got = static_cast<std::size_t>(n);
            return std::nullopt;
        }
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return failure("cannot read", last_system_error());
        }
    }
}

JobResult InputFile::take_spool(NativeHandle spool) {
    ::close(fd_);
    fd_ = spool;
    streamed_ = false;
    spooled_ = true;
    struct stat status {};
    if (fstat(fd_, &status) != 0) {
        return failure("cannot read the decompressed input of", last_system_error());
    }
    size_ = static_cast<std::size_t>(status.st_size);
#ifdef FALLOC_FL_PUNCH_HOLE
    // A hole punched past the end frees nothing and changes nothing, where holes can be punched
    // at all: the one way to ask the file system before a byte of the spool depends on it.
    const off_t past_end = static_cast<off_t>((size_ / give_back_block + 1) * give_back_block);
    gives_back_ = fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, past_end,
                            static_cast<off_t>(give_back_block)) == 0;
#endif
    return map_content("cannot read the decompressed input of");
}

bool InputFile::follow_spool(NativeHandle spool, std::size_t reserve) {
    if (ftruncate(spool, static_cast<off_t>(reserve)) != 0) {
        return false;
    }
    // A file system without sparse files would give the reserve room on the disk (or refuse):
    // what it took for it tells. A mapping shared with the file system's cache sees each byte
    // as soon as it is written.
    struct stat status {};
    void* mapped = MAP_FAILED;
    constexpr blkcnt_t most_blocks_taken = 2048; // of 512 bytes
    if (fstat(spool, &status) == 0 && status.st_blocks <= most_blocks_taken) {
        mapped = mmap(nullptr, reserve, PROT_READ, MAP_SHARED, spool, 0);
    }
    const int slot =
        mapped == MAP_FAILED ? -1 : guard_mapping(static_cast<const char*>(mapped), reserve);
    if (slot < 0) {
        if (mapped != MAP_FAILED) {
            munmap(mapped, reserve);
        }
        (void)ftruncate(spool, 0);
        return false;
    }
    stream_fd_ = fd_;
    fd_ = spool;
    guard_slot_ = slot;
    data_ = static_cast<const char*>(mapped);
    size_ = reserve;
    mapped_size_ = reserve;
    spooled_ = true;
#ifdef FALLOC_FL_PUNCH_HOLE
    // A hole punched where none is written frees nothing: the way to ask the file system.
    gives_back_ = fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                            static_cast<off_t>(reserve - give_back_block),
                            static_cast<off_t>(give_back_block)) == 0;
#endif
    return true;
}

void InputFile::end_following() {
    if (stream_fd_ >= 0) {
        ::close(stream_fd_);
        stream_fd_ = -1;
    }
    streamed_ = false;
}

void InputFile::give_back(std::size_t begin, std::size_t end) const {
#ifdef FALLOC_FL_PUNCH_HOLE
    const std::size_t first = (begin + give_back_block - 1) / give_back_block * give_back_block;
    const std::size_t last = std::min(end, size_) / give_back_block * give_back_block;
    if (gives_back_ && first < last) {
        fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(first),
                  static_cast<off_t>(last - first));
    }
#else
    (void)begin;
    (void)end;
#endif
}

namespace {

std::size_t page_size() {
    static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

} // namespace

void InputFile::release(std::size_t begin, std::size_t end) const {
    if (guard_slot_ < 0) {
        return;
    }
    // The mapping starts on a page boundary; only pages wholly inside the range go (the last,
    // partial page of the file counts as whole).
    const std::size_t page = page_size();
    end = std::min(end, size_);
    const std::size_t first = (begin + page - 1) & ~(page - 1);
    const std::size_t last = end == size_ ? end : end & ~(page - 1);
    if (first < last) {
        // A private mapping never written to: the pages are only unmapped, and a later read maps
        // them again from the file cache. (A page the truncation guard replaced by zeros reads
        // as zeros again.)
        madvise(const_cast<char*>(data_) + first, last - first, MADV_DONTNEED);
    }
}

void InputFile::release_touched(std::size_t begin, std::size_t end) const {
    const std::size_t page = page_size();
    release(begin & ~(page - 1), std::min(size_, (end + page - 1) & ~(page - 1)));
}

bool InputFile::copies_long_spans() const {
    return guard_slot_ >= 0;
}

bool InputFile::read_at(std::size_t offset, char* into, std::size_t size) const {
    if (offset > size_ || size > size_ - offset) {
        return false;
    }
    if (bytes_) {
        std::memcpy(into, data_ + offset, size);
        return true;
    }
    while (size > 0) {
        const ssize_t n = ::pread(fd_, into, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        into += n;
        offset += static_cast<std::size_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

JobResult InputFile::check_unchanged() const {
    struct stat status {};
    bool changed = mapping_was_cut(guard_slot_);
    if (!changed && fd_ >= 0 && fstat(fd_, &status) == 0) {
        const bool same_time = static_cast<long long>(status.st_mtim.tv_sec) == modified_seconds_ &&
                               status.st_mtim.tv_nsec == modified_nanoseconds_;
        // A writer can set the modification time back, but not the status change time. That
        // also moves when the file is renamed or its permissions change, and when it is deleted
        // or linked; only the last two change the link count, and they leave the bytes alone.
        const bool same_status =
            (static_cast<long long>(status.st_ctim.tv_sec) == changed_seconds_ &&
             status.st_ctim.tv_nsec == changed_nanoseconds_) ||
            status.st_nlink != link_count_;
        changed = static_cast<std::size_t>(status.st_size) != size_ || !same_time || !same_status;
    }
    if (changed && !bytes_ && !spooled_) {
        JobError error{"'"};
        error.message += path_text(path_);
        error.message += "' changed while it was being split";
        return error;
    }
    return std::nullopt;
}

void InputFile::close() {
    if (guard_slot_ >= 0) {
        unguard_mapping(guard_slot_);
        munmap(const_cast<char*>(data_), mapped_size_);
        guard_slot_ = -1;
    }
    bytes_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    end_following();
    data_ = nullptr;
    size_ = 0;
    streamed_ = false;
    spooled_ = false;
    gives_back_ = false;
    stream_size_.reset();
}

} // namespace tranchette
