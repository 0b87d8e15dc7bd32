// Benchmark driver: runs one split job through the engine, the way the window does, without
// the window. Not a user-facing program.
//
//   bench_split <input file> <output dir> <segment size>
//
// Prints the number of segment files on success. On failure prints the job's "Error: " line
// to stderr and exits with 1; bad arguments exit with 2.
#include "split_job.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

/// Keeps only what the driver reports: the last status text and the number of events.
class CountingReporter : public tranchette::JobReporter {
public:
    void update_status(const std::string& text) override { last_status = text; }
    void post_event(const std::string&, double) override { ++events; }

    std::string last_status;
    std::int64_t events = 0;
};

} // namespace

int main(int argc, char** argv) {
    std::int64_t segment_size = 0;
    const std::string_view size_text = argc == 4 ? argv[3] : "";
    const auto [end, error] =
        std::from_chars(size_text.data(), size_text.data() + size_text.size(), segment_size);
    if (argc != 4 || error != std::errc{} || end != size_text.data() + size_text.size()) {
        std::fputs("usage: bench_split <input file> <output dir> <segment size>\n", stderr);
        return 2;
    }
    CountingReporter reporter;
    tranchette::SplitOutcome outcome;
    tranchette::split_json(argv[1], argv[2], segment_size, reporter, outcome);
    if (outcome.exception_Occured) {
        std::fprintf(stderr, "%s\n", reporter.last_status.c_str());
        return 1;
    }
    std::printf("%lld segment files, %lld progress events\n",
                static_cast<long long>(outcome.total_segments),
                static_cast<long long>(reporter.events));
    return 0;
}
