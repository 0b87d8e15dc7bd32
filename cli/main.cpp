// tranchette-split: the split job from a shell or a script.
//
//   tranchette-split INPUT OUTPUT_DIR [--size N] [--quiet]
//
// This file only reads the command line and hands over to run_split.
#include "console.h"
#include "run_split.h"
#include "segment_size.h"
#include "stop_signal.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

using namespace tranchette::cli;

namespace {

constexpr const char* description =
    "Cuts one JSON document in OData collection form (\"@odata.context\" and a \"value\" array)\n"
    "into pretty-printed segment files of at most N entries each: runs of \"value\" records, or,\n"
    "when the first element has a \"Media\" array, runs of each element's \"Media\" entries.";

constexpr const char* exit_statuses =
    "Exit status: 0 done; 1 the job failed (its \"Error: \" line is the last line on standard\n"
    "error); 2 a wrong command line; 130 stopped by Ctrl-C or SIGTERM (after the file being\n"
    "written: no incomplete file is left, the files already written stay).";

/// The --size check: a whole number of at least 1, by the rules of the window's field.
std::string check_segment_size(const std::string& text) {
    const std::optional<std::int64_t> size = tranchette::front::to_segment_size(text);
    if (!size || *size < 1) {
        return "expected a whole number of at least 1, got '" + text + "'";
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    use_utf8_console();
    const std::vector<std::string> arguments = utf8_arguments(argc, argv);

    CLI::App app(description, "tranchette-split");
    std::string input_file;
    std::string output_dir;
    std::string segment_size = "5000000";
    bool quiet = false;
    app.add_option("INPUT", input_file, "The JSON document to split")->required();
    app.add_option("OUTPUT_DIR", output_dir,
                   "Folder for the segment files; created with its parents when missing")
        ->required();
    app.add_option("--size", segment_size, "Entries per segment file")
        ->type_name("N")
        ->default_str(segment_size)
        ->check(CLI::Validator(check_segment_size, ""));
    app.add_flag("-q,--quiet", quiet, "Print nothing but errors");
    app.set_version_flag("--version", "tranchette-split " TRANCHETTE_VERSION);
    app.footer(exit_statuses);

    // CLI11 takes the arguments last first, without the program's name.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    if (!reversed.empty()) {
        reversed.pop_back();
    }
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        // Help and version end with status 0 and print to standard output.
        const int status = app.exit(error, std::cout, std::cerr);
        return status == 0 ? exit_done : exit_usage;
    }

    install_stop_handlers();
    SplitRequest request;
    request.input_file = path_from_utf8(input_file);
    request.output_dir = path_from_utf8(output_dir);
    request.segment_size = *tranchette::front::to_segment_size(segment_size);
    request.quiet = quiet;
    return run_split(request, stdout, stderr);
}
