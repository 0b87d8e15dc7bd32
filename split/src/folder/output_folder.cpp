// What the output folder does the same way everywhere; the system's side is in
// output_folder_posix.cpp or output_folder_win32.cpp.
#include "folder/output_folder.h"

#include <atomic>

namespace tranchette {

namespace {

std::atomic<FolderStepHook> folder_step_hook{nullptr};

} // namespace

// Each message is put together piece by piece: GCC 12 takes the chained '+' of a literal and a
// string for an overlapping copy (-Wrestrict).
JobError folder_replaced_failure(const std::filesystem::path& dir) {
    JobError error{"the output folder '"};
    error.message += path_text(dir);
    error.message += "' was moved, removed or replaced while the job ran";
    return error;
}

JobError input_replaced_failure(const std::filesystem::path& path) {
    JobError error{"'"};
    error.message += path_text(path);
    error.message += "' is the input file; the job does not write over its own input";
    return error;
}

JobError lock_held_failure(const std::filesystem::path& base_name,
                           const std::filesystem::path& dir) {
    JobError error{"another job is writing the segment files of '"};
    error.message += path_text(base_name);
    error.message += "' in '";
    error.message += path_text(dir);
    error.message += "'";
    return error;
}

void set_folder_step_hook(FolderStepHook hook) {
    folder_step_hook.store(hook);
}

void tell_folder_step(FolderStep step, const std::filesystem::path& dir) {
    if (const FolderStepHook hook = folder_step_hook.load()) {
        hook(step, dir);
    }
}

OutputFolder::~OutputFolder() {
    close();
}

} // namespace tranchette
