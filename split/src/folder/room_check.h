// Refusing a job whose segment files would not fit on the output folder's volume, or whose
// names the output folder does not take.
#pragma once

#include "folder/volume_room.h"
#include "job_error.h"
#include "write/segment_pipeline.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace tranchette {

/// "12.3 GB", "400.0 MB", "20.5 KB", "512 bytes": decimal units, one decimal.
std::string size_text(std::uint64_t bytes);

/// Where check_room and check_name_length read a volume's figures from.
using VolumeRoomSource = VolumeRoom (*)(const std::filesystem::path& dir);

/// For tests: the figures of every volume come from `source` from now on (nullptr: from the
/// system, volume_room).
void set_volume_room_source(VolumeRoomSource source);

/// For tests: told of each file check_room counts, by its name, with the bytes it counts and
/// whether the scan tallied them (false: the quick bound).
using CountedFileHook = void (*)(const std::filesystem::path& name, std::uint64_t bytes,
                                 bool tallied);

/// For tests: `hook` is told of every file check_room counts from now on (nullptr: none).
void set_counted_file_hook(CountedFileHook hook);

/// The figures of the volume that holds `dir`: volume_room's, or those of the source a test set.
VolumeRoom room_of(const std::filesystem::path& dir);

/// Fails with "the segment file name '<name>' is <n> bytes long; this folder takes names of at
/// most <longest>" ("characters" on Windows, counted in UTF-16 units) when `name`, a file name
/// without a folder, is longer than `room` allows.
[[nodiscard]] JobResult check_name_length(const std::filesystem::path& name,
                                          const VolumeRoom& room);

/// How much larger than the input bytes it copies check_room's quick bound takes a file to be,
/// for a document `max_depth` levels deep: each input byte at most itself, a line break and
/// the indentation of the deepest level.
inline constexpr double bound_growth(std::size_t max_depth) {
    return 1.0 + 2.0 + 4.0 * static_cast<double>(max_depth + 2);
}

/// The depth the job assumes before its scan tells the document's (sizes_may_matter).
inline constexpr std::size_t assumed_depth = 8;

/// Whether the job had better tally its files' sizes in its scan: when the volume that holds
/// `output_dir` tells its free room and that is less than check_room's quick bound of
/// `input_bytes` of input (the files copy about the input) at assumed_depth. False when the
/// volume tells nothing.
bool sizes_may_matter(const std::filesystem::path& output_dir, std::uint64_t input_bytes);

/// Refuses, before any file is written, the segment files that each call of `steps` yields (up
/// to its first problem): with check_name_length's message for the longest of their names;
/// with "the segment files need <n> files but only <m> more fit in '<output_dir>'" when the
/// volume counts its free file slots and has too few; with "the segment files need <size> but
/// only <size> are free in '<output_dir>'" when the blocks they fill (each file's size rounded
/// up to whole blocks) are more than the volume has free. A file's size is the plan's `bytes`,
/// as the scan tallied it, when it is given, otherwise a quick upper bound from the spans and
/// `max_depth`; no file is formatted to count it. When that bound does not fit and some file
/// has no size, the check sets `*sizes_wanted` and succeeds (the job scans again, tallying the
/// sizes, and checks again); without `sizes_wanted` it refuses by the bound. What the system
/// cannot tell is not checked.
///
/// With `input_given_back` (the job's input is a spool that gives its room back behind the
/// files, see InputFile::give_back), the room a file needs is what the files up to it take less
/// what the spool has surely given back before it is written (given_back_before), and the check
/// is of the most that comes to at any file. Files formatted on `threads` threads run ahead of
/// those given back behind by up to most_files_in_flight(threads): the check allows one more
/// than that of the largest file (room_margin_files).
[[nodiscard]] JobResult check_room(const std::filesystem::path& output_dir,
                                   const std::function<SegmentSteps()>& steps,
                                   std::size_t max_depth, bool input_given_back = false,
                                   std::size_t threads = 1, bool* sizes_wanted = nullptr);

/// How many of the largest file check_room keeps free beyond what the spool has given back,
/// for the files formatted ahead of the last committed one on `threads` threads.
inline constexpr std::size_t room_margin_files(std::size_t threads) {
    return most_files_in_flight(threads) + 1;
}

/// Bytes of the spool surely given back before the file whose run follows a run ending at
/// `previous_end` is written, when the runs began at `first_begin`: the writing gives back a
/// window at a time behind the files written (write_segments), in whole blocks of the spool's
/// file system, whose edges cost at most two of `block_size` (or of 64 KiB, were the file
/// system's larger than the spool's pieces).
std::uint64_t given_back_before(std::uint64_t first_begin, std::uint64_t previous_end,
                                std::uint64_t block_size);

} // namespace tranchette
