#include "scan/lines/index_lines.h"

#include "scan/lines/line_runs.h"
#include "scan/lines/lines_cut.h"
#include "scan/path/array_at_path.h"
#include "scan/size/written_sizes.h"

#include <cstring>

namespace tranchette {

namespace {

// What the system maps at a time, at least.
constexpr std::size_t page_bytes = 4096;

} // namespace

JobResult index_lines_in_runs(std::string_view text, std::int64_t segment_size,
                              CollectionIndex& index, const PassedText& passed,
                              const TextReader& read, ArrayAtPath& at_path, RunSizing* sizing,
                              unsigned threads) {
    index = CollectionIndex{};
    start_over(at_path);
    // Without a size limit or a tally, the runs are cut by count alone (the files' own cut is
    // then left aside).
    RunSizing by_count = sizing_by_count(segment_size, 1, true);
    RunSizing& cut = sizing != nullptr ? *sizing : by_count;
    LinesCut lines(cut, &at_path.runs, segment_size);
    // The caller is told in order what the runs are done with: the pages they read in place
    // (where one run ends and the next begins) and those the system mapped around them (up to
    // 64 KiB about each). Told nothing, a job on 1 GB of JSON Lines kept 400 MiB resident.
    std::size_t told = 0;
    const auto pass = [&](std::size_t end) -> JobResult {
        // A window at a time (line_runs_release_window).
        if (end - told < line_runs_release_window && end != text.size()) {
            return std::nullopt;
        }
        JobResult stop = passed ? passed(told, end) : std::nullopt;
        told = end / page_bytes * page_bytes; // the page it ends in goes with the next run
        return stop;
    };
    const TextReader from_text = [text](std::size_t offset, char* into, std::size_t size) {
        std::memcpy(into, text.data() + offset, size);
        return true;
    };
    LineRuns runs(text, read ? read : from_text, passed,
                  LineRunWriting{cut.line_ending_size, cut.compact}, threads,
                  [&](const LineRun& run) -> JobResult {
                      if (run.error) {
                          return name_fault(text, run, lines.lines());
                      }
                      lines.add(run);
                      return pass(run.offset + run.size);
                  });
    JobResult error;
    for (std::size_t begin = 0; begin < text.size() && !error;) {
        const std::size_t end = line_run_end(text, begin);
        error = runs.add(begin, end - begin);
        begin = end;
    }
    if (!error) {
        error = runs.finish();
    }
    if (error) {
        return error;
    }
    lines.finish();
    // The array of the lines is the whole text, after a byte-order mark.
    const std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    at_path.found = true;
    at_path.document_begin = at_path.array_begin = start;
    at_path.document_end = at_path.array_end = text.size();
    at_path.count = lines.entries();
    index.max_depth = lines.max_depth();
    return std::nullopt;
}

} // namespace tranchette
