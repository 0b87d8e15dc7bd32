// Which kind of input a file is taken for when the command line does not say.
#pragma once

#include <filesystem>

namespace tranchette::cli {

/// True when the name of `input_file` ends in ".jsonl" or ".ndjson", in any mix of upper and
/// lower case on every platform ("EXPORT.JSONL" too), before one compression suffix (".gz",
/// ".zst", ".xz" or ".bz2", in any case: "events.jsonl.gz", "x.NDJSON.ZST"): such a file is
/// read as JSON Lines.
bool named_as_json_lines(const std::filesystem::path& input_file);

} // namespace tranchette::cli
