// The parts of the manual page and of the Markdown reference that the option table makes: the
// synopsis and the list of options, each between two marker lines of its own in the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tranchette::cli {

/// The manual page's synopsis (roff), after ".SH SYNOPSIS".
std::string man_synopsis();
/// The manual page's options (roff), one ".TP" paragraph each: the help text, the default and
/// the details.
std::string man_options();
/// The synopsis in Markdown: a block of shell text.
std::string markdown_synopsis();
/// The options in Markdown: a heading each, then the help text, the default and the details.
std::string markdown_options();

/// The line that opens the part `part` ("synopsis", "options") of a roff or Markdown file.
std::string begin_marker(std::string_view part, bool roff);
/// The line that closes it.
std::string end_marker(std::string_view part, bool roff);

/// `file` with the lines between its markers of `part` replaced by `made`, which ends with a
/// line end. Nothing when `file` does not hold both markers, the opening one first.
std::optional<std::string> with_part_replaced(std::string_view file, std::string_view part,
                                              bool roff, std::string_view made);

} // namespace tranchette::cli
