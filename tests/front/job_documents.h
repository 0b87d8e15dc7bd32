// The documents the window tests split and what their jobs show and write, shared by the flow's
// tests (split_session_test.cpp) and the Windows window's.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace tranchette::tests {

inline const std::string records_context = R"("https://example.com/odata/$metadata#Items")";

/// Record i as the documents hold it: an escaped "é" that stays as it is and an escaped "/"
/// that a segment file writes plainly.
inline std::string record(int i) {
    return R"({"Id": )" + std::to_string(i) + R"(, "Price": 1.10, "Name": "caf\u00e9 \/ )" +
           std::to_string(i) + R"("})";
}

/// {"@odata.context": ..., "value": [records first to first + count - 1]}.
inline std::string records_envelope(int first, int count) {
    std::string text = R"({"@odata.context": )" + records_context + R"(, "value": [)";
    for (int i = first; i < first + count; ++i) {
        text += (i > first ? ", " : "") + record(i);
    }
    return text + "]}";
}

inline std::string records_document(int count) {
    return records_envelope(0, count);
}

inline const std::string opening = "Opening JSON...Please be patient for large files!";
inline const std::string enumerating = "Enumerating items...Please be patient for large files!";
inline const std::string segmenting =
    "Segmenting items in JSON...Please be patient for large files!";

struct ExpectedFile {
    std::string name;
    std::string content; ///< what the file holds, in any layout: the reference prints it
};

/// Record-mode files of `base`.json holding runs of `counts` records, in order.
inline std::vector<ExpectedFile> record_files(const std::vector<int>& counts,
                                              const std::string& base = "export") {
    std::vector<ExpectedFile> files;
    int first = 0;
    for (const int count : counts) {
        files.push_back({base + "_segment_" + std::to_string(files.size() + 1) + ".json",
                         records_envelope(first, count)});
        first += count;
    }
    return files;
}

/// The status texts of a record-mode job of `total` records, with these percentages done.
inline std::vector<std::string> record_statuses(int total,
                                                const std::vector<std::string>& percents) {
    const std::string items = "Total Items: " + std::to_string(total);
    std::vector<std::string> statuses{opening, enumerating, items, segmenting};
    for (const std::string& percent : percents) {
        statuses.push_back(items + " Processed: " + percent + "%");
    }
    return statuses;
}

/// The record-mode names export_segment_1.json .. export_segment_{count}.json, sorted.
inline std::vector<std::string> record_names(int count) {
    std::vector<std::string> names;
    for (int k = 1; k <= count; ++k) {
        names.push_back("export_segment_" + std::to_string(k) + ".json");
    }
    std::sort(names.begin(), names.end());
    return names;
}

/// record_names(3) and a folder named export_segment_5.json: what stays when that file turned
/// into a folder while the question about older files waited.
inline std::vector<std::string> with_folder_five() {
    std::vector<std::string> names = record_names(3);
    names.push_back("export_segment_5.json");
    return names;
}

/// The question about the three older files a job of 2 a file leaves for one of 5 a file.
inline const std::string three_older_files_question =
    "The output folder still holds 3 older segment files named like this job's that it did not "
    "write, whatever input made them: export_segment_4.json to export_segment_6.json. Remove "
    "them, or keep them beside the new files?";

} // namespace tranchette::tests
