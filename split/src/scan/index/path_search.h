// The search for the array a JSON Pointer names, in a document of any shape, for a general
// split: how far the open values follow the pointer, the array's runs, or why the pointer names
// no array, and a second member of a name the pointer follows in an object on its way.
#pragma once

#include "scan/index/shape_problem.h"
#include "scan/path/array_at_path.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tranchette {

/// The depths whose values and names IndexBuilder passes on to its parts: values from
/// `first_unnoted` on are of no use (but those inside the "Media" a collection indexes), and
/// member names matter only at `name_depth`.
struct NotedDepths {
    std::size_t first_unnoted = 0;
    std::size_t name_depth = 0;
};

/// Fed by IndexBuilder with the values and names at the depths `depths` names, which it moves
/// as the search goes; fills `at_path`.
class PathSearch {
public:
    /// `segment_size` must be at least 1; `depths` is set for the document, until it begins.
    PathSearch(std::int64_t segment_size, ArrayAtPath& at_path, NotedDepths& depths)
        : segment_size_(segment_size), at_path_(at_path), depths_(depths) {
        at_path.depth = at_path.pointer.tokens.size();
        depths.first_unnoted = 1; // the document itself, until it begins
        depths.name_depth = 0;
    }
    PathSearch(const PathSearch&) = delete;
    PathSearch& operator=(const PathSearch&) = delete;

    /// A value starting with `first`, a byte that begins a JSON value, begins at `at`. True
    /// when it is the array looked for.
    [[nodiscard]] bool value_start(std::size_t depth, char first, std::size_t at);
    /// The value that began last at `depth` ends just before `at`.
    void value_end(std::size_t depth, std::size_t at);
    /// A member name, `raw` as written between its quotes, begins at `at`. Fails when the
    /// member the pointer follows appears twice in an object on its way.
    [[nodiscard]] std::optional<ShapeProblem> member_name(std::string_view raw, std::size_t at);
    /// A member name the scanner did not read whole: none the pointer could name.
    void name_not_read() { child_next_ = false; }

    /// The array named is open.
    bool in_target() const { return in_target_; }
    /// The depth of the array's entries.
    std::size_t entry_depth() const { return at_path_.depth + 1; }

private:
    // A value on the path begins: the pointer's target, or a container to look into. True for
    // the array looked for.
    bool on_path(std::size_t depth, char first, std::size_t at);
    void path_problem(std::string what, std::size_t at);
    // Done with the value at matched_ (the array found, or what the pointer names instead):
    // from now on the values on the path around it are watched until they end, for a second
    // member of the name the pointer followed in each.
    void watch_around_path();

    std::int64_t segment_size_;
    ArrayAtPath& at_path_;
    NotedDepths& depths_;
    // Depth of the deepest open value on the path; once path_done_, the values on the path at
    // depths below it are the ones still open.
    std::size_t matched_ = 0;
    char container_ = 0;             // '{' or '[': the value at matched_, while looked into
    bool child_next_ = false;        // the next value at matched_ + 1 is the one named
    std::int64_t entry_index_ = 0;   // entries begun so far in the array at matched_
    std::int64_t wanted_index_ = -1; // the entry the pointer names there (-1: none)
    bool in_target_ = false;         // the array named is open
    bool path_done_ = false;         // found and closed, or not to be found
    std::size_t last_entry_end_ = 0;
};

} // namespace tranchette
