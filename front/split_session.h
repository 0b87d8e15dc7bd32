// The flow of a window, written once for every toolkit: "Split JSON" checked and started, the
// job's texts and events turned into what the window shows, its end, the success pop-up and the
// question about older segment files. The window keeps only its widgets (SessionView).
#pragma once

#include "front/job_runner.h"
#include "split/split_job.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tranchette::front {

/// What the user answered to the question about older segment files.
enum class OlderFilesAnswer { remove, keep };

/// What a window shows for its session. Every call comes on the window's thread, texts in UTF-8,
/// and returns once the window has shown it (a pop-up once the user has dismissed it).
class SessionView {
public:
    virtual ~SessionView() = default;

    /// The status line takes `text`.
    virtual void show_status(const std::string& text) = 0;
    /// The progress bar takes `value`, 0 to 100.
    virtual void show_progress(int value) = 0;
    /// "Split JSON" is enabled or disabled.
    virtual void enable_split(bool enabled) = 0;
    /// The modal error pop-up (titled error_title) with `text`.
    virtual void show_error(const std::string& text) = 0;
    /// The modal pop-up titled success_title with `text`, whose "Open Folder" shows `folder`
    /// (the output folder as the window gave it).
    virtual void show_success(const std::string& text, const std::filesystem::path& folder) = 0;
    /// The modal question titled older_files_title with `question`, and its buttons Remove and
    /// Keep (the default, and what closing it means).
    virtual OlderFilesAnswer ask_about_older_files(const std::string& question) = 0;
    /// True once the window is gone (closed while a pop-up of the session was open): the session
    /// then shows nothing more.
    virtual bool closed() const = 0;
};

/// One window's jobs, one at a time, each from "Split JSON" to its last pop-up.
///
/// The job's status texts and events reach the window's thread through the window's own queue
/// (the JobReporter it hands to split); the window passes each on, in order, to job_status and
/// job_event. The job's end arrives the same way, as the event end_event, after every text and
/// event of the job.
class SplitSession {
public:
    /// `view` must outlive the session.
    explicit SplitSession(SessionView& view) : view_(view) {}
    /// Asks a running job to stop and waits for its thread (JobRunner::stop_and_wait).
    ~SplitSession() = default;
    SplitSession(const SplitSession&) = delete;
    SplitSession& operator=(const SplitSession&) = delete;

    /// "Split JSON" pressed with the three fields' contents. Does nothing while a job runs.
    /// Otherwise checks them (check_split_request): the first failure goes to show_error and
    /// nothing starts. Valid inputs disable "Split JSON" and start the job reporting through
    /// `reporter` (which must outlive the job), with end_event posted through it once
    /// split_json has returned; a thread the system refuses enables "Split JSON" again and
    /// leaves its "Error: cannot start the job: ..." line in the status.
    void split(const std::filesystem::path& input_file, const std::filesystem::path& output_dir,
               std::string_view segment_size_text, JobReporter& reporter);

    /// A status text of the job, as the window's queue delivers it: shown as it is.
    void job_status(const std::string& text);

    /// An event of the job, as the window's queue delivers it: update_progress_event moves the
    /// progress bar (progress_bar_value); end_event ends the job: a job that did not fail shows
    /// the success pop-up, then, when the output folder still holds older segment files of the
    /// input, the question about them; Remove removes exactly those (remove_older_files), the
    /// status line says how many went and any that stayed are named in the error pop-up. Then
    /// "Split JSON" is enabled again. A failed job only leaves its "Error: " line in the status.
    /// Any other event is ignored.
    void job_event(std::string_view key, double payload);

    /// True from the start of a job until its end_event has been handled.
    bool job_running() const { return runner_.running(); }

    /// Asks a running job to stop at its next segment-file boundary; does not wait.
    void request_stop() { runner_.request_stop(); }

    /// Asks a running job to stop and waits for its thread; an end still queued is dropped by
    /// the window.
    void stop_and_wait() { runner_.stop_and_wait(); }

private:
    void finish_job();
    void offer_to_remove(const OlderSegmentFiles& older);

    SessionView& view_;
    std::filesystem::path output_dir_; // as the window gave it, for "Open Folder"
    JobRunner runner_;
};

} // namespace tranchette::front
