/*
 * Holds one table that describes the program's command line, and the small functions that read it.
 * The table is built once, on the first request, and then shared as constant data, so the parser
 * setup and the error hints draw on the same strings. A lookup by name walks the table in order
 * and ends the program when nothing matches, which makes the name strings a contract with
 * main.cpp. The remaining functions work on one entry or on plain strings: they tell arguments
 * given by place from options, take a name list apart and put a list together.
 */
#include "cli/option_table.h"

#include "front/segment_size.h"

#include <cstdio>
#include <cstdlib>

namespace tranchette::cli {

// main.cpp finds entries here by their exact names string while it sets up the parser, on each
// run, before it parses the arguments. Renaming an entry, or adding a short form to it, therefore
// needs a matching change there, or the program aborts at start. The help entry is not looked up
// there: CLI11 prints its own text, so editing that entry does not change what --help says about
// itself.
const std::vector<CommandLineEntry>& command_line_entries() {
    // Entries are filled by position: kind, names, value name, default, choices, then the texts,
    // and last the hint that follows "given more than once; " in an error. Neighbouring strings
    // that are swapped still compile. --format leaves its default empty because it depends on the
    // input. The parser enforces the choices, but main.cpp compares only with "jsonl", so a
    // further format added here would be accepted and treated as json. Ranges in the texts, such
    // as 1 to 64 for --jobs, are enforced by the checks in main.cpp, not from here.
    static const std::vector<CommandLineEntry> entries = {
        {EntryKind::input_file,
         "INPUT",
         "",
         "",
         {},
         "the JSON document to split, or - for standard input",
         "The JSON document to split; - reads standard input. A pipe or a FIFO is read as it\n"
         "comes; gzip and zstd are read by their first bytes, whatever the name; xz and bzip2\n"
         "are refused",
         "",
         ""},
        {EntryKind::output_folder,
         "OUTPUT_DIR",
         "",
         "",
         {},
         "the folder for the segment files",
         "Folder for the segment files; created with its parents when missing",
         "",
         ""},
        // CLI11 adds it itself, with this text.
        {EntryKind::help,
         "-h,--help",
         "",
         "",
         {},
         "print the help and exit",
         "Print this help message and exit",
         "",
         ""},
        {EntryKind::option,
         "--size",
         "N",
         std::string(front::initial_segment_size_text),
         {},
         "entries per segment file",
         "Entries per segment file",
         "A whole number of at least 1, blanks around it allowed, by the rules of the window's\n"
         "field; a number beyond the 64-bit range means one file holds everything.",
         "give one number of entries"},
        {EntryKind::option,
         "--path",
         "POINTER",
         "",
         {},
         "cut the array this JSON Pointer names",
         "Cut the array this JSON Pointer names, in a document of any shape; each file holds the\n"
         "document with that array replaced by a run of its entries. '' is a top-level array;\n"
         "~1 stands for '/' and ~0 for '~' in a name. Turns mode detection (\"Media\") off.\n"
         "Not with JSON Lines input, whose lines are the entries. Example: --path /data/items",
         "The pointer is read as RFC 6901 writes it: /data/items is the member \"items\" of the\n"
         "member \"data\", and a number names an entry of an array (/rows/0). The members before\n"
         "and after the array are copied into each file, in their order. A pointer that names\n"
         "nothing, or something that is not an array, is an error naming the pointer and what is\n"
         "there; an empty array writes no file and says so.",
         "give one array to cut"},
        {EntryKind::option,
         "--max-bytes",
         "SIZE",
         "",
         {},
         "largest size of a segment file",
         "No segment file larger than SIZE bytes as written (exact); with --size, a file ends at\n"
         "whichever limit comes first. Units: B, kB, MB, GB (powers of 1000), KiB, MiB, GiB (of\n"
         "1024). Example: --max-bytes 100MB",
         "The envelope, the indentation and the line ends are included: the job adds up each\n"
         "entry's size as written before it writes anything, and never goes over by a byte. TB\n"
         "and TiB work too. An entry too large for a file of its own is an error before anything\n"
         "is written, naming its index, its size as written and the limit. Record mode, --path\n"
         "and JSON Lines input; not media mode. The sizes are added up as the input is\n"
         "validated; a document with more after the array is read a second time, since its\n"
         "files' envelope is known only at its end.",
         "give one size"},
        {EntryKind::option,
         "--format",
         "FORMAT",
         "",
         {"json", "jsonl"},
         "the segment files' format",
         "json: pretty-printed JSON files (the default for JSON input; from JSON Lines, each file "
         "is\n"
         "a top-level array); jsonl: JSON Lines, one compact entry a line (LF line ends on every\n"
         "platform, no envelope, files named .jsonl; the default for JSON Lines input).\n"
         "Example: --format jsonl",
         "Compact means no white space outside strings, every token as in the input, \"\\/\"\n"
         "written \"/\"; --max-bytes counts these bytes. Not in media mode.",
         "give one format"},
        {EntryKind::option,
         "--input-format",
         "FORMAT",
         "",
         {"json", "jsonl"},
         "how INPUT is read",
         "json: one JSON document; jsonl: JSON Lines, one JSON value a line (LF or CR LF; no "
         "blank\n"
         "line, a final line end allowed), each line an entry. The default is jsonl when INPUT's\n"
         "name ends in .jsonl or .ndjson (in any case, also before .gz, .zst, .xz or .bz2:\n"
         "events.jsonl.gz), json otherwise and for standard input. Mode detection is off for\n"
         "JSON Lines, and --path is refused. Example: --input-format jsonl",
         "The whole file is validated first, as a JSON document is: a blank line, a value that\n"
         "goes on to the next line or an invalid one is an error naming its line, and nothing is\n"
         "written. White space around a value is fine. --size, --max-bytes and --dry-run work as\n"
         "for any array.",
         "give one format"},
        {EntryKind::option,
         "--name",
         "BASE",
         "",
         {},
         "the segment files' base name",
         "Name the segment files BASE_segment_N.json (or .jsonl, or BASE_segment_I_J.json)\n"
         "instead of after INPUT; standard input's are stdin_segment_N.json without it. BASE is\n"
         "a file name: not empty, not . or .., no /. Example: - --name export",
         "It names the older segment files --replace removes too. On Windows \\ is refused as\n"
         "well.",
         "give one base name"},
        {EntryKind::option,
         "--jobs",
         "N",
         "",
         {},
         "threads that check the input and write the segment files",
         "Check the input and write the segment files on N threads, 1 to 64 (the default: one a\n"
         "core, at most 8); 1 writes them on the job's thread alone. Example: --jobs 4",
         "The input is checked on two threads, and from N = 3 on, on up to four. A thread more\n"
         "writes with each file of 1 MiB or more of the input, up to N, each with a 1 MiB\n"
         "buffer. The files are the same, byte for byte, with any N, and they still appear in\n"
         "order: a stop or a failure leaves only complete files, the ones before it.",
         "give one number of threads"},
        {EntryKind::option,
         "--compress",
         "KIND[:LEVEL]",
         "",
         {},
         "compress each segment file",
         "Write each segment file compressed: gzip (one gzip member, .json.gz; levels 1 to 9,\n"
         "default 6) or zstd (one zstd frame with its checksum, .json.zst; levels 1 to 19,\n"
         "default 3). Compressed on the --jobs threads. Not with --max-bytes. Example: --compress\n"
         "zstd:6",
         "Each file decompresses to exactly the bytes the job writes without --compress. A file\n"
         "is written under a hidden temporary name and renamed once complete, as every file is.\n"
         "--replace and the note on older files count the base's files of every compression:\n"
         "after a job of .json files, a job with --compress gzip finds all of them older. The\n"
         "room check before the first file counts each compressed file's slot and a block; a\n"
         "disk that fills ends the job with the files before it complete. --dry-run gives the\n"
         "sizes before compression. zstd needs a build with libzstd (the Windows build has\n"
         "none: use gzip). zstd takes about 3.5 MiB a thread at level 3 and at most 36 MiB at\n"
         "level 19 (its window limited to 2 MiB); gzip about 270 KiB.",
         "give one compression"},
        {EntryKind::flag,
         "--dry-run",
         "",
         "",
         {},
         "print the plan, write nothing",
         "Validate and print the plan (each file's name, entries and bytes, then the totals);\n"
         "write nothing and make no folder. Example: --dry-run --max-bytes 95MiB",
         "With --replace it lists the older segment files too, and removes nothing.",
         ""},
        {EntryKind::flag,
         "--replace",
         "",
         "",
         {},
         "remove the older segment files",
         "Once the job has succeeded, remove the older segment files the output folder still "
         "holds:\n"
         "files named by the job's pattern (INPUT's base name, the same numbering and extension)\n"
         "that it did not write, whatever input made them, such as _segment_6 to _segment_232 "
         "after\n"
         "a job of 5 files. Nothing else is touched. With --dry-run, list them and remove "
         "nothing.\n"
         "Example: --replace",
         "Each is checked again just before (a regular file, not a folder or a link). The job "
         "says\n"
         "how many went, and names each file it could not remove on an \"Error: \" line; a job\n"
         "that fails or is stopped removes nothing. Without --replace a note after the summary\n"
         "names them (how many, the first and the last). On Windows names are compared as Windows\n"
         "compares them, so Export_segment_7.JSON counts too.",
         ""},
        {EntryKind::flag,
         "-q,--quiet",
         "",
         "",
         {},
         "print nothing but errors",
         "Print nothing but errors",
         "",
         ""},
        {EntryKind::version,
         "--version",
         "",
         "",
         {},
         "print the version and exit",
         "Display program version information and exit",
         "",
         ""},
    };
    // The table is static, so this reference and references to its entries stay valid after the
    // call; command_line_entry relies on that.
    return entries;
}

const CommandLineEntry& command_line_entry(std::string_view names) {
    for (const CommandLineEntry& entry : command_line_entries()) {
        if (entry.names == names) {
            return entry;
        }
    }
    // A string_view need not end in a NUL, so the length goes along as the precision, which printf
    // takes as an int.
    std::fprintf(stderr, "tranchette-split: no entry '%.*s' in the option table\n",
                 static_cast<int>(names.size()), names.data());
    // The function returns a reference and so has no value for "not found". A miss means that the
    // table and the calling code disagree, not that the user typed something wrong, so it ends the
    // program rather than giving a usage error.
    std::abort();
}

// These are the same two kinds that add_entry in main.cpp marks as required and gives no value
// name. A further kind of argument given by place has to be added in both.
bool is_positional(const CommandLineEntry& entry) {
    return entry.kind == EntryKind::input_file || entry.kind == EntryKind::output_folder;
}

// Puts `between` before each part but the first, so none stands at either end: "json" and "jsonl"
// with ", " give "json, jsonl". No parts give an empty string; an empty part still gets its
// separator.
std::string joined(const std::vector<std::string>& parts, std::string_view between) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += between;
        }
        out += parts[i];
    }
    return out;
}

// Splits the names at commas, in their order: "-h,--help" gives "-h" and "--help", and "--size"
// gives itself. Blanks are not trimmed, so the table writes its names without any after the comma.
std::vector<std::string> entry_names(const CommandLineEntry& entry) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // With `<=`, a start equal to the size still yields one last, empty name, as after a trailing
    // comma or for an empty string. substr accepts that position but throws beyond it, which the
    // condition rules out.
    while (start <= entry.names.size()) {
        std::size_t end = entry.names.find(',', start);
        // No further comma: the last name runs to the end of the string.
        if (end == std::string::npos) {
            end = entry.names.size();
        }
        names.push_back(entry.names.substr(start, end - start));
        // Steps over the comma. In "-h,--help", 9 characters long, the first name ends at 2 and
        // the next starts at 3; that one ends at 9, so start becomes 10 and the loop stops.
        start = end + 1;
    }
    return names;
}

} // namespace tranchette::cli
