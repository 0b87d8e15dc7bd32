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

} // namespace tranchette
