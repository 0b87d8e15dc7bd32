// The Windows window's pop-ups and choosers, behind one seam: the window calls only these, so a
// test can put its own in their place and see and answer each one on the spot.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace tranchette::win {

/// What the window needs from its dialogs. Every member is called on the window's thread and
/// returns once the user has answered.
struct WindowDialogs {
    /// The modal error pop-up titled "Error" with `text` and one OK button.
    std::function<void(HWND owner, const std::wstring& text)> show_error;
    /// The modal pop-up titled `title` with `text` and OK; when `folder` is not empty also an
    /// "Open Folder" button, which shows the folder in Explorer and leaves the pop-up open.
    std::function<void(HWND owner, const std::wstring& title, const std::wstring& text,
                       const std::wstring& folder)>
        show_message;
    /// The modal pop-up titled `title` with `text` and two buttons, "Remove" and "Keep" (the
    /// default, and what closing the pop-up or Escape means); true when the user chose "Remove".
    std::function<bool(HWND owner, const std::wstring& title, const std::wstring& text)>
        ask_to_remove;
    /// Asks for an input file (JSON files, plain or gzip-compressed, first; all files second),
    /// starting in `start_dir` when
    /// it is not empty; returns its path, or an empty text when the user cancels.
    std::function<std::wstring(HWND owner, const std::wstring& start_dir)> choose_input_file;
    /// Asks for an output folder, starting in `start_dir` as above; returns its path, or an empty
    /// text when the user cancels.
    std::function<std::wstring(HWND owner, const std::wstring& start_dir)> choose_output_dir;
};

/// The real dialogs: a task dialog for the pop-ups, IFileOpenDialog for the choosers.
WindowDialogs native_dialogs();

/// Shows `folder` in Explorer; false when it could not be opened.
bool open_in_explorer(const std::wstring& folder);

} // namespace tranchette::win
