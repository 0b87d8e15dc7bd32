// What the engine's job tests share: a private input and output directory, the job's fixed
// status texts, and builders for the documents the tests split.
#pragma once

#include "tests/support/job_run.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include "split/split_job.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tranchette::tests {

inline const std::string opening_text{opening_status_text};
inline const std::string enumerating_text{enumerating_status_text};
inline const std::string segmenting_text{segmenting_status_text};

/// An outcome as an earlier job could have left it, so that a test sees what the job changes.
inline constexpr std::int64_t untouched_total = 42;

/// Each test gets an input directory and an empty output directory of its own.
class SplitJobTest : public ::testing::Test {
protected:
    SplitJobTest() {
        std::filesystem::create_directory(temp.path() / "in");
        std::filesystem::create_directory(temp.path() / "out");
    }

    std::filesystem::path out() const { return temp.path() / "out"; }

    /// Writes `document` as the input file `name` and returns its path.
    std::filesystem::path write_input(std::string_view document,
                                      std::string_view name = "data.json") const {
        const auto path = temp.path() / "in" / path_from_utf8(name);
        write_file(path, document);
        return path;
    }

    /// Splits `document` (written as data.json) into out().
    JobRun split(std::string_view document, std::int64_t segment_size,
                 SplitOutcome initial = {}) const {
        return run_split(write_input(document), out(), segment_size, initial);
    }

    std::vector<std::string> output_files() const { return list_dir(out()); }
    std::string output(std::string_view name) const {
        return read_file(out() / path_from_utf8(name));
    }
    /// Every file of the output folder, by name.
    std::map<std::string, std::string> output_contents() const {
        std::map<std::string, std::string> files;
        for (const std::string& name : output_files()) {
            files[name] = output(name);
        }
        return files;
    }
    /// Empties the output folder.
    void clear_output() const {
        std::filesystem::remove_all(out());
        std::filesystem::create_directory(out());
    }

    TempDir temp;
};

/// `{"@odata.context":"ctx","value":[{"id":0},...,{"id":n-1}]}`
std::string records_document(int n);
/// Canonical text of the records with ids from `first` up to but not including `end`, as an array.
std::string records_run(int first, int end);

/// A media-mode document whose element i is {"id":i,"Media":[...],"tail":{"i":[i]}} with
/// media_counts[i] entries "i.k" in "Media".
std::string media_document(const std::vector<int>& media_counts);
/// Canonical text of element i holding the entries from `first` up to but not including `end`.
std::string media_element(int i, int first, int end);

/// "[" + element + "]", the canonical text of an array holding `element` alone.
std::string array_of(std::string_view element);

/// The canonical text of a whole segment file holding `context` and `value` (both canonical).
std::string canonical_segment(std::string_view context, std::string_view value);

} // namespace tranchette::tests
