#include "cli/output_folder.h"

#include "cli/console.h"
#include "cli/folder_calls.h"
#include "front/path_kind.h"

namespace tranchette::cli {

std::optional<std::string> prepare_output_folder(const std::filesystem::path& folder,
                                                 std::vector<std::filesystem::path>& created) {
    created.clear();
    // Built in place: "'" + text trips a false -Wrestrict of GCC 12.
    std::string name = front::shown_path(folder);
    name.insert(name.begin(), '\'');
    name += '\'';
    // Each successive prefix of the folder's own text, one name longer each time, is made in
    // turn: the system resolves "." and ".." as it reaches them, and only what a call itself
    // created is recorded. Lexical parents would lie: the parent of "new/../kept" is not
    // "new/..", and a folder the user had could be taken for one the job made.
    const std::filesystem::path::string_type& text = folder.native();
    const bool verbatim = is_verbatim(folder);
    const std::size_t root_length = folder.root_path().native().size();
    std::vector<std::filesystem::path> made;
    FolderCall last;
    // Why the latest prefix could not be made, until a prefix after it is there after all
    // (a drive or a share is no folder one makes, yet the folders below it are).
    std::string failure;
    std::size_t start = 0;
    for (std::size_t end = 0; end <= text.size(); ++end) {
        if (end < text.size() && !is_separator(text[end], verbatim)) {
            continue;
        }
        const std::filesystem::path::string_type part = text.substr(start, end - start);
        start = end + 1;
        const bool dots = part.find_first_not_of('.') == part.npos && part.size() <= 2;
        if (end <= root_length || part.empty() || dots) {
            continue;
        }
        const std::filesystem::path prefix(text.substr(0, end));
        last = make_folder(prefix);
        if (last.result == FolderCall::failed) {
            failure = last.reason;
            continue;
        }
        failure.clear();
        if (last.result == FolderCall::made) {
            made.push_back(prefix);
        }
    }
    if (front::names_directory(folder)) {
        created = std::move(made);
        return std::nullopt;
    }
    remove_created_folders(made);
    if (last.result == FolderCall::existed && failure.empty()) {
        return name + " exists and is not a folder";
    }
    return "cannot create the output folder " + name + ": " +
           (failure.empty() ? std::string("it is not a folder") : failure);
}

void remove_created_folders(const std::vector<std::filesystem::path>& created) {
    // Innermost first; a folder that holds something stays, and its parents with it.
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
        remove_empty_folder(*it);
    }
}

} // namespace tranchette::cli
