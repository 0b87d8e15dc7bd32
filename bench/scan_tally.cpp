// The validating scan of a document alone, with or without the tally of its files' sizes (the
// room check's, by runs of segment-size entries): what tallying costs the scan. Time it as a
// whole process, once each way (see docs/bench/parallel.md, "The room check").
//
//   scan_tally [--tally] [--size N] <document>
#include "input/input_file.h"
#include "scan/index_collection.h"
#include "scan/size/written_sizes.h"
#include "write/write_buffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

int main(int argc, char** argv) {
    using namespace tranchette;
    bool tally = false;
    std::int64_t segment_size = 10000;
    const char* document = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tally") == 0) {
            tally = true;
        } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            segment_size = std::atoll(argv[++i]);
        } else {
            document = argv[i];
        }
    }
    if (document == nullptr || segment_size < 1) {
        std::fprintf(stderr, "usage: scan_tally [--tally] [--size N] <document>\n");
        return 2;
    }
    InputFile input;
    if (JobResult error = input.open(document)) {
        std::fprintf(stderr, "%s\n", error->message.c_str());
        return 1;
    }
    std::optional<RunSizing> sizing;
    if (tally) {
        sizing = sizing_by_count(segment_size, line_ending.size(), false);
    }
    CollectionIndex index;
    const PassedText passed = [&input](std::size_t begin, std::size_t end) -> JobResult {
        input.release(begin, end);
        return std::nullopt;
    };
    if (JobResult error = index_collection(input.text(), segment_size, index, passed, {}, nullptr,
                                           sizing ? &*sizing : nullptr)) {
        std::fprintf(stderr, "%s\n", error->message.c_str());
        return 1;
    }
    std::printf("%zu runs\n", sizing ? sizing->runs.size() : index.record_runs.size());
    return 0;
}
