// The split job: cuts one OData collection document into segment files.
//
// The engine has no dependency beyond the C++ standard library and the platform's file API.
// It runs on whichever thread calls split_json and reaches the caller only through a
// JobReporter; it never throws to its caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/// Runs one whole job: reads and validates `input_file`, decides the mode from the first
/// element of "value", and writes the segment files into `output_dir`, reporting status texts
/// and progress through `reporter`.
///
/// Always returns normally. On failure it sets `outcome.exception_Occured`, sends one status
/// line starting with "Error: " and returns; files written before the failure stay complete,
/// and no temporary or incomplete file is left under any name. A document that is not valid
/// JSON (or not valid UTF-8, or nests more than 10,000 arrays and objects deep) produces no file at
/// all. A `segment_size` below 1 is refused before the input is read.
///
/// The output folder is opened once, after the input has proved valid, and every file is made,
/// renamed and removed through that hold: a folder moved or replaced meanwhile ends the job with
/// "the output folder '<dir>' was moved, removed or replaced while the job ran", a final name that
/// is the input itself (a link, a second name) with "'<path>' is the input file; the job does not
/// write over its own input", and a second job of the same base name into the same folder is
/// refused before it touches anything: "another job is writing the segment files of '<base>' in
/// '<dir>'". The room is checked in the volume's blocks and file slots, and a name longer than
/// the folder takes is refused, before the first file.
///
/// `stop_requested`, when given, is checked while the input is validated (every 256 KiB of it) and
/// between segment files: once it reads true the job ends through the failure path with
/// "stopped before all segment files were written", before the first file or after the file in
/// progress is complete.
void split_json(const std::filesystem::path& input_file, const std::filesystem::path& output_dir,
                std::int64_t segment_size, JobReporter& reporter, SplitOutcome& outcome,
                const std::atomic<bool>* stop_requested = nullptr);

/// One segment file a job plans: its name in the output folder, its entries and its exact size
/// in bytes as written; when the job compresses, the size before compression (what a file takes
/// compressed is known only once it is written).
struct PlannedFile {
    std::filesystem::path name;
    std::int64_t entries = 0;
    std::uint64_t bytes = 0;
};

/// A file in a job's output folder that is named as the job names its own segment files (the
/// same base name, the same mode's numbering, the same extension, the numbers in plain digits as
/// the job writes them) but carries numbers the job did not write: left there by an earlier job.
struct OlderSegmentFile {
    std::filesystem::path name;         ///< the file's name in the output folder
    std::int64_t first = 0;             ///< n (from 1), or in media mode the element i (from 0)
    std::optional<std::int64_t> second; ///< in media mode the run j (from 0)
    /// How many files the job wrote in this file's row of numbers, which removal checks again:
    /// in record mode and a general split all of them (numbers 1 to job_wrote); in media mode
    /// the runs of element `first` (i_0 to i_{job_wrote - 1}; 0 for an element past the last or
    /// one that gave no file).
    std::int64_t job_wrote = 0;
};

/// Which file or folder the system means, whatever name leads to it: the device and inode
/// number on POSIX systems, the volume serial number and file index on Windows. Two are equal
/// exactly when they are the same file.
struct FileIdentity {
    std::uint64_t device = 0; ///< st_dev, or the volume serial number
    std::uint64_t file = 0;   ///< st_ino, or the file index
    bool operator==(const FileIdentity&) const = default;
};

/// How segment files are compressed: not at all, as one gzip member each (".gz" after the
/// format's extension), or as one zstd frame each (".zst").
enum class SegmentCompression { none, gzip, zstd };

/// The older segment files a job that succeeded found in its output folder.
struct OlderSegmentFiles {
    std::filesystem::path output_dir;    ///< as the job was given it
    std::filesystem::path base_name;     ///< the input file's name less its extension
    bool media = false;                  ///< {base}_segment_{i}_{j}.json; else {base}_segment_{n}
    bool json_lines = false;             ///< ".jsonl" rather than ".json"
    std::vector<OlderSegmentFile> files; ///< in number order
    /// The folder the job listed them in, as it was then: removal takes place only there.
    FileIdentity folder;
    /// The job's own compression. The set is the base's files of every compression: one whose
    /// name has another (export_segment_2.json after a job of .json.gz files) is never the
    /// job's, whatever its number.
    SegmentCompression compression = SegmentCompression::none;
};

/// How far the reading of a streamed or compressed input has come.
struct InputProgress {
    std::uint64_t read = 0;            ///< bytes taken from the input, compressed as they are
    std::optional<std::uint64_t> size; ///< the input's size, where it is a file
    std::uint64_t decompressed = 0;    ///< bytes of the document they gave
};

/// What a job may ask beyond the window's: the command line's options.
struct SplitOptions {
    /// How a file is written or read: pretty-printed JSON (one document), or JSON Lines (one
    /// value a line).
    enum class Format { json, json_lines };
    /// How the input is read. JSON Lines are cut as an array whose entries are the lines: no
    /// `path`, no mode detected, files as a general split's (each run a top-level array, or
    /// lines again). Lines end with LF or CR LF; the last may end the file without one; a blank
    /// line, and a value that goes on to the next line, are errors naming the line.
    Format input_format = Format::json;
    /// The array to cut, as a JSON Pointer (RFC 6901; "" for a top-level array), in a document
    /// of any shape. Every file then holds the document as it stands with that array replaced
    /// by one run of its entries, and the mode is not detected. Without it the document must be
    /// a collection, split in record or media mode as the window does.
    std::optional<std::string> path;
    /// When not 0: no segment file larger than this many bytes as written. Files end at
    /// whichever of this and the segment size comes first. Not in media mode.
    std::uint64_t max_bytes = 0;
    /// Validate and plan only: no file is written, no folder made or cleaned; each planned file
    /// is told to `planned_file` in order, and `total_segments` is the number of files planned.
    bool dry_run = false;
    std::function<void(const PlannedFile&)> planned_file;
    /// How segment files are written: pretty-printed JSON, or JSON Lines (each entry compact on
    /// a line of its own ending in LF on every platform, no envelope, named ".jsonl"). JSON
    /// Lines in record mode, with `path` and from JSON Lines; not in media mode.
    Format format = Format::json;
    /// Told once, after a job that succeeded, when its output folder holds older segment files
    /// (see OlderSegmentFile): regular files only, never folders or links (not even links to a
    /// regular file) nor hidden temporary files. A dry run tells those its plan would leave.
    /// Not told after a failure or a stop, nor when the folder cannot be read: the job's own
    /// outcome is the same either way. Memory: one entry per such file. On Windows, whose file
    /// names ignore case, a name counts when the system takes it for one the job's naming gives
    /// ("Export_segment_7.JSON" for "export_segment_7.json").
    std::function<void(OlderSegmentFiles older)> older_segment_files;
    /// Read the document from standard input rather than from `input_file`, which then only
    /// names it in messages. Standard input that is a regular file is read as that file is.
    bool standard_input = false;
    /// The segment files' base name, instead of the one the input's name gives (standard
    /// input's default is "stdin"): a file name of its own, without a folder.
    std::optional<std::filesystem::path> base_name;
    /// Told on the job's thread while a streamed or compressed input is being read, every few
    /// MiB and once at its end (see InputProgress).
    std::function<void(const InputProgress&)> input_read;
    /// The threads the job uses, its own included: 0 for the machine's hardware threads, at
    /// most 8; at most 64. The validating scan reads, classifies and checks the input's chunks
    /// on one thread beside its walk, and from 3 on, on up to 3 (two chunks of 1.25 MiB each a
    /// thread). Segment files are formatted and written on up to `jobs` threads (1: the job's
    /// thread alone): a helper starts with each large file (1 MiB and more of the input) until
    /// there are so many; each holds a 1 MiB buffer. Files still appear, and are reported,
    /// strictly in order; a stop lets the files already formatting (at most jobs + 2) complete,
    /// and a failure leaves only the files before it, as with one thread.
    unsigned jobs = 0;
    /// How each segment file is compressed, where it is formatted (on the threads of `jobs`),
    /// and the level: 0 for the kind's default (gzip 6, zstd 3); gzip takes 1 to 9 and zstd 1
    /// to 19. With `jobs` above 1, that many helpers compress and the job's thread only commits
    /// the files; each helper also holds its stream (see SegmentCompressor: about 270 KiB for
    /// gzip, 3.5 MiB for zstd at level 3, at most 36 MiB at 19). Each file is one complete gzip
    /// member or zstd frame (with its content checksum)
    /// that decompresses to exactly the bytes the job writes uncompressed, written under its
    /// temporary name and renamed as every file is. Refused before the input is read: a level
    /// out of range, zstd where the build has none (zstd_written), and `max_bytes` with
    /// compression (the limit counts bytes as written, before compression). The room check
    /// before the first file counts what is sure of a compressed file (its slot and a block);
    /// a volume that fills while the job runs ends it as any write failure does.
    struct Compression {
        SegmentCompression kind = SegmentCompression::none;
        int level = 0;
    };
    Compression compress;
};

/// True where the build writes (and reads) zstd: not in the Windows build.
bool zstd_written();

/// split_json with `options`. With none of them set it does exactly what split_json does.
/// Besides split_json's failures: a path that is not a JSON Pointer, or names nothing or no
/// array ("the path '/a/b' names an object, not an array, at line ..."), a member the path
/// follows that appears twice in its object ("duplicate member 'a' at line ..."), an entry that
/// alone makes a file larger than `max_bytes` ("the entry at index I takes N bytes as written,
/// ..."), each before any file is written; JSON Lines input with a path ("JSON Lines input takes no
/// path: ..."), before the input is read. An array without entries writes no file and
/// succeeds, with the status text "Nothing to split: the array '<path>' is empty".
void split_json(const std::filesystem::path& input_file, const std::filesystem::path& output_dir,
                std::int64_t segment_size, const SplitOptions& options, JobReporter& reporter,
                SplitOutcome& outcome, const std::atomic<bool>* stop_requested = nullptr);

/// One older segment file that remove_older_segment_files did not remove, and why.
struct RemovalFailure {
    std::filesystem::path name;
    std::string reason; ///< one line, without the name
};

/// What remove_older_segment_files did.
struct OlderFilesRemoval {
    std::int64_t removed = 0;
    std::vector<RemovalFailure> failures; ///< in the order of the files
};

/// Removes exactly the files of `older` from its output folder, in order, each checked again
/// just before it goes: its name still one the job's naming gives, with numbers the job did not
/// write (`job_wrote`), and a regular file itself (not a folder, not a link even to a regular
/// file). A file that fails the check, or that the system does not remove, stays and is named in
/// `failures`: "not an older segment file of this job", "no longer a regular file", or the
/// system's reason ("Permission denied", "No such file or directory", in the system's language).
/// The folder is opened once and every removal is made in it; when it is not the folder the job
/// listed (`folder`), nothing is removed and every file fails with "the output folder was moved,
/// removed or replaced since the job listed it". Nothing else in the folder is ever touched. For
/// a front end once its job has ended, never while a job writes to the same folder.
OlderFilesRemoval remove_older_segment_files(const OlderSegmentFiles& older);

/// Text of a percentage or a duration: `x` rounded to two decimals, ties to even on the exact
/// value of the double, written with as few decimals as represent the rounded value but at
/// least one ("25.0", "12.5", "33.33", "100.0", "0.05"; 3.125 gives "3.12").
std::string format_two_decimals(double x);

/// The system's text for its error `code` (errno; GetLastError on Windows) as one UTF-8 line
/// without a final period, in the system's language, as the job's lines give reasons: "No space
/// left on device". "system error N" when the system has no text for it.
std::string system_error_text(unsigned long code);

/// `utf8` as the job's lines and the front ends' messages show it: each control character
/// (U+0000 to U+001F, U+007F) written as an escape, "\n", "\r", "\t" or "\x" and two lowercase
/// hex digits ("\x1b"), so that a name cannot start a line of its own or move the cursor;
/// everything else, backslashes included, as it is.
std::string shown_text(std::string_view utf8);

// The words the job and its front ends exchange. They are part of the program's interface: users
// see them, and scripts and tests compare them character for character, so they stay exactly as
// they are, odd spellings included.

/// Posted by the job after each segment file, with the percentage done as payload.
inline constexpr std::string_view update_progress_event = "-UPDATE_PROGRESS-";

/// The status line of a window that has run no job yet.
inline constexpr std::string_view initial_status_text = "Total Items: 0";
inline constexpr std::string_view opening_status_text =
    "Opening JSON...Please be patient for large files!";
inline constexpr std::string_view enumerating_status_text =
    "Enumerating items...Please be patient for large files!";
inline constexpr std::string_view segmenting_status_text =
    "Segmenting items in JSON...Please be patient for large files!";
/// Starts the status line of a failed job; the failure's description follows.
inline constexpr std::string_view error_status_prefix = "Error: ";

/// error_status_prefix, then `failure`: the last status line of a failed job, and the line in
/// which every front end shows a failure of its own. The one place the prefix is added.
std::string error_status_text(std::string_view failure);

/// "Total Items: {total_items}", once the mode is known.
std::string total_items_status_text(std::int64_t total_items);

/// "Total Items: {total_items} Processed: {percent}%", after each file in record mode.
std::string record_progress_status_text(std::int64_t total_items, double percent);

/// "Processed: {percent}% of {total_items} Total Items", after each file in media mode.
std::string media_progress_status_text(double percent, std::int64_t total_items);

} // namespace tranchette
