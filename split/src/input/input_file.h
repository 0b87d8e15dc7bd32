// The input document, mapped into the job's address space in one piece for the whole job.
#pragma once

#include "job_error.h"
#include "native_handle.h"
#include "split_job.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tranchette {

/// "<verb> '<path>': <reason>", the failure of opening or reading the input.
JobError input_failure(const char* verb, const std::filesystem::path& path,
                       const std::string& reason);

/// "'<path>'": how messages name an input file.
std::string quoted_path(const std::filesystem::path& path);

/// The whole content of one input file, addressable in one piece for the whole job.
///
/// The file is mapped read-only rather than copied: the pages the system already caches are used
/// in place, which on large inputs saves touching gigabytes of fresh memory. Only what is read
/// comes into the job's memory, and release() lets the readers give back what lies behind them,
/// so the job's resident memory stays bounded whatever the file's size. On Windows the file
/// is opened without sharing it for writing, so no other process can change it meanwhile.
/// Elsewhere another process can: a mapping whose file is truncated reads as zeros from the cut
/// on (see guarded_mapping.h), and check_unchanged() tells the job that its input changed.
///
/// When the job gives the input's pages back: this is the one account of it, and each place that
/// calls release() or release_touched() points here.
/// - The validating scans, and the sizing pass of a size limit, tell their PassedText every
///   passed_text_step bytes what lies more than a passed_text_window behind them (see
///   PassedWindows), and the job's PassedText releases it (job/split_job.cpp).
/// - Counting lines for an error's position releases what it has counted, a window at a time
///   (the scans' PassedText, or media mode's own in job/media_mode.cpp).
/// - A writer reading a long run piece by piece releases it a window at a time as it goes
///   (InputPieces in input/input_file_pieces.h, for write/segment_writer.cpp and
///   write/json_lines_writer.cpp); a shorter span is read from the mapping in place and left to
///   the next rule.
/// - Once files are in place, write_segments releases what lies a window or more behind their
///   runs, and, once the files of the next media element come, the pages of the element's
///   other members, which each of its files reads again (release_touched;
///   write/segment_pipeline.cpp).
/// A released byte read again (the envelope's "@odata.context", say) comes back from the file
/// cache.
class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    /// Opens `path` and takes its content. Fails with "cannot open '<path>': <reason>" when the
    /// file cannot be opened, and "cannot read '<path>': <reason>" when it is a directory or cannot
    /// be read or mapped. A file whose first bytes show compression, and anything that is not a
    /// regular file (a pipe, a FIFO, a character device), is opened as a stream instead: streamed()
    /// is then true, read_stream() gives its bytes, and the content comes with take_spool(). A
    /// FIFO without a writer yet is opened at once; read_stream() waits for its writer.
    [[nodiscard]] JobResult open(const std::filesystem::path& path);

    /// open() of the process's standard input, named "standard input" in messages ("cannot read
    /// standard input: <reason>"). Standard input that is a regular file read from its start is
    /// taken as that file is; anything else is a stream.
    [[nodiscard]] JobResult open_standard_input();

    /// How messages name the input: "'<path>'", or "standard input".
    const std::string& shown_name() const { return shown_name_; }

    /// True when the content is still to be read front to back with read_stream().
    bool streamed() const { return streamed_; }

    /// The stream's size where it is a file (a compressed file), else nothing.
    std::optional<std::uint64_t> stream_size() const { return stream_size_; }

    /// Reads up to `size` more bytes of the stream into `into` and sets `got` (0 at its end).
    /// A read that waits for bytes (a pipe, a FIFO without a writer yet) looks at
    /// `stop_requested` at least ten times a second. Fails with "cannot read <shown_name>:
    /// <reason>", or with stopped_message once `stop_requested` reads true.
    [[nodiscard]] JobResult read_stream(char* into, std::size_t size, std::size_t& got,
                                        const std::atomic<bool>* stop_requested) const;

    /// Takes the spool `spool` (a file open for reading that holds the document read from the
    /// stream) as the content, mapped as a file is, and closes the stream; the file goes when
    /// this object does. Fails with "cannot read the decompressed input of <shown_name>: <reason>".
    /// identity() stays the stream's own.
    [[nodiscard]] JobResult take_spool(NativeHandle spool);
    /// Takes the spool `spool` (a file open for reading and writing, empty, that the stream is
    /// still to be written into) as the content while the stream is read: text() is then
    /// `reserve` bytes long, and the spool's bytes may be read there, and with read_at(), once
    /// written. False, with the spool left empty and this object as it was, where the spool's
    /// file system cannot hold that much as a sparse file, or it cannot be mapped (on Windows,
    /// always); the job then reads the stream with take_spool(). end_following() ends it.
    bool follow_spool(NativeHandle spool, std::size_t reserve);
    /// The stream has been read into the spool taken by follow_spool(): it is closed, and
    /// streamed() is false. text() keeps its size.
    void end_following();
    /// The followed spool's document is `size` bytes long: text() ends there from now on.
    void end_text_at(std::size_t size) { size_ = std::min(size, size_); }

    /// Which file the job opened (from the handle it reads, so a link or a second name of the
    /// file counts as the file); set by open() once it has succeeded.
    const FileIdentity& identity() const { return identity_; }

    /// The file's bytes; empty for an empty file.
    std::string_view text() const { return {data_, size_}; }

    /// Tells the system that the job is done, for now, with bytes [begin, end) of text(): the
    /// whole pages among them leave the job's resident memory. They stay readable; reading them
    /// again brings them back from the system's file cache (or the disk). Never fails; does
    /// nothing where the content was read into memory rather than mapped. Any thread may call it.
    void release(std::size_t begin, std::size_t end) const;

    /// release() of every page that holds a byte of [begin, end), also the pages it shares with
    /// bytes around it: for a small stretch a reader goes back to now and then (a media element's
    /// other members), which would otherwise stay in memory. Bytes around it that are read again
    /// come back like any released byte.
    void release_touched(std::size_t begin, std::size_t end) const;

    /// True when a reader going through a long span once does better to copy it piece by piece
    /// with read_at() into a small buffer it reuses than to read text() in place: a file mapped
    /// on POSIX, where the system's copy into a buffer that stays in the processor's cache
    /// measured faster than reading as many mapped pages (docs/bench/parallel.md, "The
    /// writing's read"). False where the content was read into memory, and on Windows, whose
    /// read_at() copies from the mapping.
    bool copies_long_spans() const;

    /// Copies bytes [offset, offset + size) of text() into `into` by reading the file: for a
    /// reader that goes through the text once, front to back, a read into a small buffer it
    /// reuses costs less than the first reading of as many mapped pages. False when the bytes
    /// cannot be read (a read failed, or the file is shorter now); the caller then reads text().
    /// Any thread may call it.
    bool read_at(std::size_t offset, char* into, std::size_t size) const;

    /// Bytes of the spool give_back() frees at a time where they are whole: its file system's
    /// block. Only give back what no pass reads again.
    static constexpr std::size_t give_back_block = 4096;

    /// True when the content is the spool and its file system frees what give_back() is given
    /// (a hole punched in the file); never on Windows.
    bool gives_back() const { return gives_back_; }

    /// Frees the spool's room taken by the whole give_back_block pieces of bytes [begin, end) of
    /// text() (each piece counted from the text's start), which read as zeros from then on: for
    /// a writer that is done with a stretch of the input for good. Does nothing unless
    /// gives_back(). Never fails.
    void give_back(std::size_t begin, std::size_t end) const;

    /// Fails with "'<path>' changed while it was being split" when another process has written
    /// to or truncated the file since open(): its size or modification time differs, the mapping
    /// was cut, or its status change time moved while its link count stayed (which a rename or a
    /// change of permissions also does; deleting the file does not count).
    [[nodiscard]] JobResult check_unchanged() const;

private:
    void close();
    // What open() and open_standard_input() share once the handle is open.
    [[nodiscard]] JobResult take_opened();
    // A regular file of size_ bytes that starts with `first_bytes`: a stream when they show
    // compression, otherwise mapped.
    [[nodiscard]] JobResult stream_or_map(std::string_view first_bytes);
    // Maps the content of the handle open now, of size_ bytes.
    [[nodiscard]] JobResult map_content(const char* verb);
    JobError failure(const char* verb, const std::string& reason) const;
#ifndef _WIN32
    [[nodiscard]] JobResult read_whole_file(const char* verb);
#endif

    const char* data_ = nullptr;
    std::size_t size_ = 0;
#ifdef _WIN32
    void* file_ = nullptr;
    void* mapping_ = nullptr;
#else
    int fd_ = -1;
    int guard_slot_ = -1;
    std::size_t mapped_size_ = 0;   // of the mapping at data_, which text() may end before
    std::unique_ptr<char[]> bytes_; // the content read, when the mapping cannot be guarded
    // What open() saw, to tell later whether another process wrote to the file.
    long long modified_seconds_ = 0;
    long modified_nanoseconds_ = 0;
    long long changed_seconds_ = 0;
    long changed_nanoseconds_ = 0;
    unsigned long link_count_ = 0;
#endif
    std::filesystem::path path_;
    std::string shown_name_;
    FileIdentity identity_;
    bool streamed_ = false;
    bool spooled_ = false; // the content is the spool's: nobody else writes to it
#ifndef _WIN32
    int stream_fd_ = -1; // the stream still read while the spool is followed
#endif
    bool gives_back_ = false;
    std::optional<std::uint64_t> stream_size_;
};

} // namespace tranchette
