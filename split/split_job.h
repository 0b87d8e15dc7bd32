// The split job: cuts one OData collection document into segment files.
//
// The engine has no dependency beyond the C++ standard library and the platform's file API.
// It runs on whichever thread calls split_json and reaches the caller only through a
// JobReporter; it never throws to its caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

namespace tranchette {

/// The result of the last job. One instance lives as long as the window and is lent to each
/// job; the job writes it only before split_json returns.
struct SplitOutcome {
    /// True when the last job failed (its "Error: " line is the last status text).
    bool exception_Occured = false;
    /// Number of segment files of the last job. Record mode sets it after its last file, media
    /// mode before its first; the failure path leaves it untouched.
    std::int64_t total_segments = 0;
};

/// The job's only link to whoever started it. Both calls are made on the job's thread, in the
/// order the job produces them; an implementation that drives a window must hand them over to
/// the window's thread in that same order.
class JobReporter {
public:
    virtual ~JobReporter() = default;
    /// Replaces the status line with `text`.
    virtual void update_status(const std::string& text) = 0;
    /// Posts an event; the job posts "-UPDATE_PROGRESS-" with a percentage after each file.
    virtual void post_event(const std::string& key, double payload) = 0;
};

/// Largest nesting depth of arrays and objects that a document may have; deeper documents are
/// refused with an "Error: " line before any file is written.
inline constexpr int max_nesting_depth = 10000;

/// Size of the write buffer that every segment file is written through (100 MiB), allocated
/// once per job and reused for every file.
inline constexpr std::size_t write_buffer_size = 104857600;

/// Runs one whole job: reads and validates `input_file`, decides the mode from the first
/// element of "value", and writes the segment files into `output_dir`, reporting status texts
/// and progress through `reporter`.
///
/// Always returns normally. On failure it sets `outcome.exception_Occured`, sends one status
/// line starting with "Error: " and returns; files written before the failure stay complete,
/// and no temporary or incomplete file is left under any name. A document that is not valid
/// JSON (or not valid UTF-8, or nests deeper than max_nesting_depth) produces no file at all.
/// A `segment_size` below 1 is refused before the input is read.
///
/// `stop_requested`, when given, is checked between segment files: once it reads true the job
/// ends through the failure path after the file in progress is complete.
void split_json(const std::filesystem::path& input_file, const std::filesystem::path& output_dir,
                std::int64_t segment_size, JobReporter& reporter, SplitOutcome& outcome,
                const std::atomic<bool>* stop_requested = nullptr);

/// Text of a percentage or a duration: `x` rounded to two decimals, ties to even on the exact
/// value of the double, written with as few decimals as represent the rounded value but at
/// least one ("25.0", "12.5", "33.33", "100.0", "0.05"; 3.125 gives "3.12").
std::string format_two_decimals(double x);

/// `x` rounded to two decimals by the same rule as format_two_decimals, as the double nearest
/// to that decimal.
double round_two_decimals(double x);

} // namespace tranchette
