// tranchette-split: the split job from a shell or a script.
//
// This file only reads the command line, whose options option_table.cpp lists, and hands over
// to run_split.
#include "cli/base_name.h"
#include "cli/byte_size_text.h"
#include "cli/compression_option.h"
#include "cli/console.h"
#include "cli/input_format.h"
#include "cli/option_table.h"
#include "cli/run_split.h"
#include "cli/stop_signal.h"
#include "front/segment_size.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

using namespace tranchette::cli;

namespace {

constexpr const char* description =
    "Cuts one JSON document in OData collection form (\"@odata.context\" and a \"value\" array)\n"
    "into pretty-printed segment files of at most N entries each: runs of \"value\" records, or,\n"
    "when the first element has a \"Media\" array, runs of each element's \"Media\" entries.\n"
    "With --path, cuts any JSON array instead: a top-level one, or one inside the document.\n"
    "JSON Lines (one value a line; by --input-format, or a name ending in .jsonl or .ndjson)\n"
    "are cut as the array of their lines. INPUT may be - (standard input), a pipe or a FIFO;\n"
    "gzip and zstd are read by their first bytes, whatever the name.";

constexpr const char* exit_statuses =
    "Exit status: 0 done; 1 the job failed (its \"Error: \" line is the last line on standard\n"
    "error), or --replace could not remove an older file (an \"Error: \" line names each);\n"
    "2 a wrong command line; 130 stopped by Ctrl-C or SIGTERM (after the file being written: no\n"
    "incomplete file is left, the files already written stay). A closed standard output or\n"
    "error (| head) does not stop the job; the status is still the job's. Control characters\n"
    "in names are shown as \\n, \\r, \\t or \\xHH.";

/// The --size check: a whole number of at least 1, by the rules of the window's field.
std::string check_segment_size(const std::string& text) {
    const std::optional<std::int64_t> size = tranchette::front::to_segment_size(text);
    if (!size || *size < 1) {
        return "expected a whole number of at least 1, got '" + shown_text(text) + "'";
    }
    return {};
}

/// The --path check: a JSON Pointer, empty or "/" and tokens, "~" only as "~0" or "~1".
std::string check_pointer(const std::string& text) {
    if (!text.empty() && text.front() != '/') {
        return "expected a JSON Pointer, '' or beginning with '/' (~0 for '~', ~1 for '/'), got '" +
               shown_text(text) + "'";
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '~' &&
            !(i + 1 < text.size() && (text[i + 1] == '0' || text[i + 1] == '1'))) {
            // Counted from 1, in bytes, as the text was given.
            const std::string escape = shown_text(text.substr(i, i + 1 < text.size() ? 2 : 1));
            // Characters, not bytes: UTF-8 continuation bytes (10xxxxxx) do not count.
            const auto character = std::count_if(text.begin(), text.begin() + i + 1, [](char c) {
                return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
            });
            return "'" + escape + "' at character " + std::to_string(character) + " of '" +
                   shown_text(text) + "' is not an escape: ~ is written ~0 and / is written ~1";
        }
    }
    return {};
}

/// The --jobs value: a whole number from 1 to 64 in plain digits, or nothing.
std::optional<unsigned> parse_jobs(const std::string& text) {
    if (text.empty() || text.size() > 2 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const unsigned jobs = static_cast<unsigned>(std::stoul(text));
    if (jobs < 1 || jobs > 64) {
        return std::nullopt;
    }
    return jobs;
}

/// The --jobs check: a whole number of threads from 1 to 64.
std::string check_jobs(const std::string& text) {
    if (!parse_jobs(text)) {
        return "expected a whole number of threads from 1 to 64, got '" + shown_text(text) + "'";
    }
    return {};
}

/// The --max-bytes check: a whole number of bytes of at least 1, with an optional unit.
std::string check_byte_size(const std::string& text) {
    if (!parse_byte_size(text)) {
        return "expected a size of at least 1 byte, such as 100000000, 100MB or 95MiB, got '" +
               shown_text(text) + "'";
    }
    return {};
}

/// Adds the option `names` of the table, with a value, to `app`: its help text, value name,
/// default and choices as the table gives them.
CLI::Option* add_entry(CLI::App& app, std::string_view names, std::string& value) {
    const CommandLineEntry& entry = command_line_entry(names);
    CLI::Option* option = app.add_option(entry.names, value, entry.help);
    if (entry.kind == EntryKind::input_file || entry.kind == EntryKind::output_folder) {
        return option->required();
    }
    option->type_name(entry.value_name);
    if (!entry.default_value.empty()) {
        option->default_str(entry.default_value);
    }
    if (!entry.choices.empty()) {
        option->check(CLI::IsMember(entry.choices));
    }
    return option;
}

/// Adds the flag `names` of the table to `app`, with its help text.
CLI::Option* add_entry(CLI::App& app, std::string_view names, bool& value) {
    const CommandLineEntry& entry = command_line_entry(names);
    return app.add_flag(entry.names, value, entry.help);
}

} // namespace

int main(int argc, char** argv) {
    use_utf8_console();
    keep_going_when_streams_close();
    const std::vector<std::string> arguments = utf8_arguments(argc, argv);

    CLI::App app(description, "tranchette-split");
    std::string input_file;
    std::string output_dir;
    std::string segment_size(tranchette::front::initial_segment_size_text);
    bool quiet = false;
    std::string path;
    std::string max_bytes;
    bool dry_run = false;
    std::string format = "json";
    std::string input_format = "json";
    std::string base_name;
    add_entry(app, "INPUT", input_file);
    add_entry(app, "OUTPUT_DIR", output_dir);
    CLI::Option* size_option =
        add_entry(app, "--size", segment_size)->check(CLI::Validator(check_segment_size, ""));
    CLI::Option* path_option =
        add_entry(app, "--path", path)->check(CLI::Validator(check_pointer, ""));
    CLI::Option* max_bytes_option =
        add_entry(app, "--max-bytes", max_bytes)->check(CLI::Validator(check_byte_size, ""));
    CLI::Option* format_option = add_entry(app, "--format", format);
    CLI::Option* input_format_option = add_entry(app, "--input-format", input_format);
    CLI::Option* name_option = add_entry(app, "--name", base_name);
    std::string jobs;
    CLI::Option* jobs_option =
        add_entry(app, "--jobs", jobs)->check(CLI::Validator(check_jobs, ""));
    // An option given more than once is refused below with a line of its own, rather than
    // CLI11's "At Most 1 required but received 2".
    std::string compress;
    CLI::Option* compress_option =
        add_entry(app, "--compress", compress)->check(CLI::Validator(check_compression_text, ""));
    std::vector<std::pair<CLI::Option*, std::string>> single_options;
    for (CLI::Option* option : {size_option, path_option, max_bytes_option, format_option,
                                input_format_option, name_option, jobs_option, compress_option}) {
        option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        single_options.emplace_back(option, command_line_entry(option->get_name()).once_hint);
    }
    add_entry(app, "--dry-run", dry_run);
    bool replace = false;
    add_entry(app, "--replace", replace);
    add_entry(app, "-q,--quiet", quiet);
    app.set_version_flag("--version", "tranchette-split " TRANCHETTE_VERSION,
                         command_line_entry("--version").help);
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

    for (const auto& [option, hint] : single_options) {
        if (option->count() > 1) {
            const CLI::ValidationError error(option->get_name(),
                                             std::string("given more than once; ") + hint);
            app.exit(error, std::cout, std::cerr);
            return exit_usage;
        }
    }

    if (name_option->count() > 0) {
        if (const std::optional<std::string> failure = base_name_failure(base_name)) {
            std::cerr << tranchette::error_status_text(*failure)
                      << "\nRun with --help for more information." << std::endl;
            return exit_usage;
        }
    }

    // "-" is standard input, read as JSON unless --input-format says otherwise.
    const bool standard_input = input_file == "-";
    // JSON Lines by the option, or else by the input's name; their lines are the entries to cut.
    const bool lines_input =
        input_format_option->count() > 0
            ? input_format == "jsonl"
            : !standard_input && named_as_json_lines(path_from_utf8(input_file));
    if (lines_input && path_option->count() > 0) {
        const CLI::ValidationError error(
            "--path", "not with JSON Lines input, whose lines are the entries to cut (a file "
                      "named .jsonl or .ndjson is read as JSON Lines unless --input-format json)");
        app.exit(error, std::cout, std::cerr);
        return exit_usage;
    }

    const std::optional<tranchette::SplitOptions::Compression> compression =
        compress_option->count() > 0 ? parse_compression(compress) : std::nullopt;
    if (compression && compression->kind == tranchette::SegmentCompression::zstd &&
        !tranchette::zstd_written()) {
        const CLI::ValidationError error("--compress zstd",
                                         "this build does not write zstd; use gzip");
        app.exit(error, std::cout, std::cerr);
        return exit_usage;
    }
    if (compression && max_bytes_option->count() > 0) {
        const CLI::ValidationError error(
            "--max-bytes", "not with --compress: the limit counts a file's bytes as written, and "
                           "a compressed file's size is known only once it is written");
        app.exit(error, std::cout, std::cerr);
        return exit_usage;
    }

    install_stop_handlers();
    CommandLineRequest request;
    request.input_file = path_from_utf8(input_file);
    request.standard_input = standard_input;
    if (name_option->count() > 0) {
        request.base_name = path_from_utf8(base_name);
    }
    request.output_dir = path_from_utf8(output_dir);
    request.segment_size = *tranchette::front::to_segment_size(segment_size);
    request.quiet = quiet;
    if (path_option->count() > 0) {
        request.path = path;
    }
    request.max_bytes = max_bytes.empty() ? 0 : *parse_byte_size(max_bytes);
    request.dry_run = dry_run;
    request.json_lines = format_option->count() > 0 ? format == "jsonl" : lines_input;
    request.json_lines_input = lines_input;
    request.replace = replace;
    request.jobs = jobs.empty() ? 0 : *parse_jobs(jobs);
    if (compression) {
        request.compress = *compression;
    }
    return run_split(request, stdout, stderr);
}
