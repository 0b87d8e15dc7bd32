// A streamed or compressed input, read once into the spool in the output folder, which the job
// then splits as it splits a plain file.
#pragma once

#include "folder/output_folder.h"
#include "input/input_file.h"
#include "job_error.h"
#include "split_job.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace tranchette {

/// Bytes of the spool written between two looks at the volume's free room.
inline constexpr std::uint64_t spool_room_step = std::uint64_t{16} << 20;

/// Room the spool leaves free on its volume, for the system and other programs.
inline constexpr std::uint64_t spool_free_reserve = std::uint64_t{16} << 20;

/// Bytes of the document between two calls of SplitOptions::input_read.
inline constexpr std::uint64_t input_read_step = std::uint64_t{4} << 20;

/// Reads the whole stream of `input` once, decompressing what its first bytes show (see
/// decompress_input), into a spool made in `folder` (create_spool_file), and makes the spool the
/// input's content. Tells `options.input_read` how far it has come every input_read_step bytes of
/// the document and once at the end; ends with stopped_message soon after `stop_requested` reads
/// true. Before each write it makes sure the volume keeps spool_free_reserve free, and fails with
/// "there is no room in '<dir>' for the decompressed input of <name>: <size> of it written, <size>
/// free" when it would not. Fails with "cannot make a file for the decompressed input in '<dir>':
/// <reason>" and "cannot write the decompressed input into '<dir>': <reason>"; on every failure
/// the spool is gone and nothing else was written.
[[nodiscard]] JobResult spool_input(InputFile& input, const OutputFolder& folder,
                                    const std::filesystem::path& base_name,
                                    const SplitOptions& options,
                                    const std::atomic<bool>* stop_requested);

/// What a reader of the document as it comes is told while the spool is filled.
struct SpoolFollower {
    /// Each piece of the document in order, on the reading thread, once it is handed to the
    /// spool (which may still be writing it); an error it returns ends the reading with it.
    /// May be empty.
    std::function<JobResult(std::string_view piece)> piece;
    /// The bytes of the document in the spool, each time more are, from the reading thread or
    /// the spool's own; `failed` once a write has failed, after which no more come.
    std::function<void(std::uint64_t written, bool failed)> spooled;
};

/// spool_input in steps, for a job that reads the document while it is spooled: make the
/// spool, have the input follow it if it can, then fill it.
class InputSpool {
public:
    InputSpool(InputFile& input, const OutputFolder& folder);
    ~InputSpool();
    InputSpool(const InputSpool&) = delete;
    InputSpool& operator=(const InputSpool&) = delete;

    /// Makes the spool file; fails as spool_input does.
    [[nodiscard]] JobResult create(const std::filesystem::path& base_name);
    /// Makes the spool the input's content as it is written (InputFile::follow_spool), with
    /// room for `reserve` bytes of document, or an eighth of that, and so on down to 128 GiB,
    /// where the address space takes no more; false when it cannot.
    bool follow(std::size_t reserve);
    /// Reads the stream into the spool as spool_input does, telling `follower` (when given,
    /// and the input follows the spool) as it goes. Fails, too, with "<name> is larger than the
    /// <size> the job can take from a stream" when the document outgrows the reserve, and with
    /// "not enough memory for <name>"; never throws, so any thread may run it.
    [[nodiscard]] JobResult fill(const SplitOptions& options,
                                 const std::atomic<bool>* stop_requested,
                                 const SpoolFollower* follower = nullptr);

private:
    JobResult fill_spool(const SplitOptions& options, const std::atomic<bool>* stop_requested,
                         const SpoolFollower* follower);

    struct Writing;
    InputFile& input_;
    std::unique_ptr<Writing> writing_;
    std::size_t reserve_ = 0; // 0: not followed
};

} // namespace tranchette
