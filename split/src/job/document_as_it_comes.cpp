#include "job/document_as_it_comes.h"

#include "folder/segment_name.h"
#include "job/files_as_they_come.h"
#include "scan/fast/fast_scan.h"
#include "scan/size/written_sizes.h"
#include "write/segment_pipeline.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace tranchette {

namespace {

// The bytes of the document in the spool, as the reading tells them to the scan.
class SpooledBytes {
public:
    void spooled(std::uint64_t written, bool failed) {
        {
            const std::lock_guard lock(mutex_);
            written_ = written;
            failed_ = failed_ || failed;
        }
        more_.notify_all();
    }

    void reading_ended(bool failed) {
        {
            const std::lock_guard lock(mutex_);
            ended_ = true;
            failed_ = failed_ || failed;
        }
        more_.notify_all();
    }

    // The reading always ends (its stop request is the job's to give), and so every wait.
    std::size_t wait_for(std::size_t end) {
        std::unique_lock lock(mutex_);
        more_.wait(lock, [&] { return written_ >= end || ended_ || failed_; });
        return static_cast<std::size_t>(std::min<std::uint64_t>(end, written_));
    }

    // Waits until the reading has ended; true when it failed.
    bool wait_reading_end() {
        std::unique_lock lock(mutex_);
        more_.wait(lock, [this] { return ended_; });
        return failed_;
    }

    std::uint64_t written() {
        const std::lock_guard lock(mutex_);
        return written_;
    }

private:
    std::mutex mutex_;
    std::condition_variable more_;
    std::uint64_t written_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

// The record-mode files planned as the scan cuts their runs, on the scan's thread, while the
// document's shape lets each file be written before the document's end: its first element
// without "Media", its "@odata.context" (which every file holds) complete before "value", and
// no entry too large for a file.
class RecordsAsTheyCome {
public:
    RecordsAsTheyCome(const SplitContext& context, const DocumentScan& scan, FilesAsTheyCome& files,
                      bool may_come)
        : context_(context), scan_(scan), files_(files),
          json_lines_(context.options.format == SplitOptions::Format::json_lines),
          state_(may_come ? State::undecided : State::held) {}

    /// The scan is past another step: the runs it has cut since are planned. Fails only with
    /// stopped_message, once the job stops.
    JobResult step() {
        if (state_ == State::held || scan_.sizing->runs.size() == planned_) {
            return std::nullopt;
        }
        if (state_ == State::undecided && !decide()) {
            return std::nullopt;
        }
        return plan_new();
    }

    /// The scan and the reading have ended, the document valid when `valid`: the last runs are
    /// planned, or none is kept.
    void ended(bool valid) {
        const CollectionIndex& index = scan_.index;
        if (!valid || index.value_count < 2 || scan_.sizing->runs.empty()) {
            hold(); // the job tells what is wrong, or that there is nothing to split
        }
        if (state_ == State::undecided) {
            decide();
        }
        if (state_ == State::planning) {
            (void)plan_new();
        }
        if (state_ == State::planning) {
            state_ = State::complete;
            files_.end(true);
        }
    }

    /// Every file was planned, and the planning ended so.
    bool complete() const { return state_ == State::complete; }

private:
    enum class State : std::uint8_t { undecided, planning, held, complete };

    // Whether the files may come before the end, once the first run is cut (the first element
    // is then complete).
    bool decide() {
        const CollectionIndex& index = scan_.index;
        const RunSizing& sizing = *scan_.sizing;
        const bool context_first =
            index.odata_context && index.odata_context->end <= sizing.runs.front().span.begin;
        // The runs were cut for the envelope of what came before "value": that of the files.
        if (index.first_has_media || !context_first ||
            record_envelope_bytes(context_) != sizing.cut_for_envelope) {
            hold();
            return false;
        }
        state_ = State::planning;
        return true;
    }

    // Plans the runs cut since the last call; holds once one cannot be.
    JobResult plan_new() {
        const RunSizing& sizing = *scan_.sizing;
        for (; planned_ < sizing.runs.size(); ++planned_) {
            const SizedRun& run = sizing.runs[planned_];
            const auto k = static_cast<std::int64_t>(planned_ + 1);
            SegmentPlan plan{context_.output_dir / record_segment_name(context_.base_name, k,
                                                                       json_lines_,
                                                                       context_.compression()),
                             record_data(context_, run.span)};
            plan.entries = run.entries;
            plan.bytes = run.bytes;
            plan.json_lines = json_lines_;
            if (JobResult error = files_.plan(std::move(plan))) {
                // A stop, or the volume's room: then the files come after the document instead.
                hold();
                return files_.stopped().load(std::memory_order_relaxed) ? error : std::nullopt;
            }
        }
        // No run is cut after it; it is told once the document has proved valid, from its start.
        if (sizing.too_large) {
            hold();
        }
        return std::nullopt;
    }

    void hold() {
        if (state_ != State::held) {
            state_ = State::held;
            files_.end(false);
        }
    }

    const SplitContext& context_;
    const DocumentScan& scan_;
    FilesAsTheyCome& files_;
    bool json_lines_;
    State state_;
    std::size_t planned_ = 0;
};

} // namespace

JobResult split_document_as_it_comes(const SplitContext& context, InputFile& input,
                                     InputSpool& spool, const DocumentScan& scan, AsItCame& how) {
    how = AsItCame::not_valid;
    const bool records_may_come = scan.at_path == nullptr && scan.sizing != nullptr &&
                                  context.compression() == SegmentCompression::none;
    FilesAsTheyCome files(context, room_left_to_the_spool);
    RecordsAsTheyCome records(context, scan, files, records_may_come);
    SpooledBytes bytes;
    SpoolFollower follower;
    follower.spooled = [&bytes](std::uint64_t written, bool failed) {
        bytes.spooled(written, failed);
    };
    // The reading: the spool filled from the stream, until the caller asks to stop or the
    // writing fails.
    follower.piece = [&files](std::string_view) -> JobResult {
        if (files.stopped().load(std::memory_order_relaxed)) {
            return JobError{stopped_message};
        }
        return std::nullopt;
    };
    JobResult reading_result;
    const auto read = [&] {
        reading_result = spool.fill(context.options, context.stop_requested, &follower);
        bytes.reading_ended(reading_result.has_value());
    };

    // The scan follows the spool, and plans the files as it goes.
    JobResult scan_stop;
    bool valid = false;
    const PassedText passed = [&](std::size_t begin, std::size_t end) -> JobResult {
        if (JobResult stop = scan.passed(begin, end)) {
            return stop;
        }
        return records.step();
    };
    const auto validate = [&] {
        const GrowingText growing{[&bytes](std::size_t end) { return bytes.wait_for(end); }};
        const TextReader read_spool = [&input](std::size_t offset, char* into, std::size_t size) {
            return input.read_at(offset, into, size);
        };
        try {
            scan_stop =
                index_collection_fast(input.text(), scan.run_size, scan.index, passed, valid,
                                      read_spool, scan.at_path, scan.sizing, {}, &growing);
            const bool reading_failed = bytes.wait_reading_end();
            records.ended(valid && !scan_stop && !reading_failed);
        } catch (const std::bad_alloc&) {
            scan_stop = JobError{"not enough memory for " + input.shown_name()};
            records.ended(false);
        }
    };

    // Threads for both, joined however the job ends: stopped first when it ends early.
    struct Threads {
        FilesAsTheyCome& files;
        std::thread reading;
        std::thread scanning;
        void join() {
            for (std::thread* thread : {&scanning, &reading}) {
                if (thread->joinable()) {
                    thread->join();
                }
            }
        }
        ~Threads() {
            files.writing_ended();
            join();
        }
    } threads{files, {}, {}};
    try {
        threads.reading = std::thread(read);
        threads.scanning = std::thread(validate);
    } catch (const std::system_error&) {
        // No thread to be had: read it all first, then scan, every file planned, then write.
        if (threads.reading.joinable()) {
            threads.reading.join();
        } else {
            read();
        }
        files.plan_without_bound();
        validate();
    }
    WritingEnd end;
    if (records_may_come) {
        // The spool keeps its room: a fault found later is named from the document's start.
        end = write_as_they_come(
            context, files, [&scan] { return scan.index.value_count; },
            context.options.format == SplitOptions::Format::json_lines, true);
    }
    threads.join();
    // The reading's own failure comes first: the writing and the scan end when it does.
    if (reading_result && reading_result->message != stopped_message) {
        return reading_result;
    }
    if (end.failure) {
        return end.failure;
    }
    if (scan_stop) {
        return scan_stop;
    }
    if (reading_result) {
        return reading_result;
    }
    input.end_text_at(static_cast<std::size_t>(bytes.written()));
    how = records.complete() && !end.problem ? AsItCame::split
          : valid                            ? AsItCame::validated
                                             : AsItCame::not_valid;
    return std::nullopt;
}

} // namespace tranchette
