/*
 * Supplies the window's pop-ups and choosers as a set of callables built on the system's task
 * dialogs, message boxes and file dialogs. native_dialogs() fills the set, and each callable
 * blocks until its dialog is closed. Both choosers share one routine, and where a task dialog
 * can't be shown a message box takes its place. The file dialogs need COM initialised on the
 * calling thread, which wWinMain does before it creates the window.
 */
#include "win/window_dialogs.h"

#include "front/window_look.h"
#include "front/window_texts.h"
#include "win/wide_text.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shobjidl.h>

namespace tranchette::win {

namespace {

// Kept clear of the system's own button identifiers, such as IDOK (1) and IDCANCEL (2), since a
// task dialog reports both kinds through the same value.
constexpr int open_folder_button_id = 100;
constexpr int remove_button_id = 101;
constexpr int keep_button_id = 102;

// Handed to the callback as a raw address. It lives on the stack of show_message, which is enough
// because the task dialog returns only after it is closed.
struct MessageContext {
    std::wstring folder;
};

HRESULT CALLBACK on_task_dialog(HWND, UINT notification, WPARAM wparam, LPARAM, LONG_PTR data) {
    // Other notifications, and a click on OK, fall through to S_OK, which lets the dialog carry on
    // or close as usual.
    if (notification == TDN_BUTTON_CLICKED && wparam == open_folder_button_id) {
        open_in_explorer(reinterpret_cast<const MessageContext*>(data)->folder);
        // The pop-up stays open: OK is the one button that dismisses it.
        return S_FALSE;
    }
    return S_OK;
}

/// Runs an IFileOpenDialog; `folders` picks folders instead of files. Returns the chosen path or
/// an empty text.
std::wstring run_open_dialog(HWND owner, const std::wstring& start_dir, bool folders) {
    // A failure to create the dialog gives the same empty text as a cancelled one, so the caller
    // treats both as no choice.
    IFileOpenDialog* dialog = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&dialog)))) {
        return {};
    }
    FILEOPENDIALOGOPTIONS options = 0;
    // The new flags are added to the dialog's defaults rather than replacing them.
    dialog->GetOptions(&options);
    options |=
        FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | (folders ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST);
    // The options first: turning on FOS_PICKFOLDERS gives the dialog a title of its own ("Select
    // Folder" under Wine), which would replace one set before.
    dialog->SetOptions(options);
    if (folders) {
        dialog->SetTitle(widen(front::output_chooser_title).c_str());
    } else {
        const auto filter_text = [](const front::ChooserFilter& filter) {
            return widen(front::chooser_filter_text(filter, filter.windows_pattern));
        };
        // The filter array holds only pointers, so these strings need names that live until
        // SetFileTypes has been called.
        const std::wstring json_name = filter_text(front::json_files_filter);
        const std::wstring json_pattern = widen(front::json_files_filter.windows_pattern);
        const std::wstring all_name = filter_text(front::all_files_filter);
        const std::wstring all_pattern = widen(front::all_files_filter.windows_pattern);
        const COMDLG_FILTERSPEC filters[] = {{json_name.c_str(), json_pattern.c_str()},
                                             {all_name.c_str(), all_pattern.c_str()}};
        dialog->SetFileTypes(2, filters);
        // File types are counted from 1, so this selects the JSON filter.
        dialog->SetFileTypeIndex(1);
        dialog->SetTitle(widen(front::input_chooser_title).c_str());
    }
    if (!start_dir.empty()) {
        IShellItem* start = nullptr;
        // A remembered folder that no longer exists fails here, and the dialog opens in its own
        // default place.
        if (SUCCEEDED(
                SHCreateItemFromParsingName(start_dir.c_str(), nullptr, IID_PPV_ARGS(&start)))) {
            dialog->SetFolder(start);
            start->Release();
        }
    }
    std::wstring chosen;
    // Cancelling makes Show return a failure code, which leaves chosen empty.
    if (SUCCEEDED(dialog->Show(owner))) {
        IShellItem* item = nullptr;
        if (SUCCEEDED(dialog->GetResult(&item))) {
            PWSTR path = nullptr;
            if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
                // The text is copied first, because the shell allocated the buffer and the caller
                // has to free it.
                chosen = path;
                CoTaskMemFree(path);
            }
            item->Release();
        }
    }
    dialog->Release();
    return chosen;
}

// A task dialog over `owner` that Escape and its close box dismiss; its buttons are the
// caller's.
TASKDIALOGCONFIG task_dialog(HWND owner, const std::wstring& title, const std::wstring& text,
                             PCWSTR icon) {
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    // The config borrows the characters of title and text, so both strings must outlive the dialog
    // call made with it.
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = icon;
    config.pszContent = text.c_str();
    return config;
}

} // namespace

bool open_in_explorer(const std::wstring& folder) {
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW returns a number dressed as a handle: values above 32 mean success, and lower
    // ones are error codes, such as 2 for a file not found.
    return result > 32;
}

WindowDialogs native_dialogs() {
    WindowDialogs dialogs;
    dialogs.show_error = [](HWND owner, const std::wstring& text) {
        MessageBoxW(owner, text.c_str(), widen(front::error_title).c_str(), MB_OK | MB_ICONERROR);
    };
    dialogs.show_message = [](HWND owner, const std::wstring& title, const std::wstring& text,
                              const std::wstring& folder) {
        MessageContext context{folder};
        const std::wstring open_folder = widen(front::open_folder_text);
        const TASKDIALOG_BUTTON buttons[] = {{open_folder_button_id, open_folder.c_str()}};
        TASKDIALOGCONFIG config = task_dialog(owner, title, text, TD_INFORMATION_ICON);
        config.dwCommonButtons = TDCBF_OK_BUTTON;
        // Without a folder the custom button is left out and OK stands alone.
        if (!folder.empty()) {
            config.cButtons = 1;
            config.pButtons = buttons;
        }
        config.nDefaultButton = IDOK;
        config.pfCallback = on_task_dialog;
        config.lpCallbackData = reinterpret_cast<LONG_PTR>(&context);
        // The chosen button isn't asked for, because the message has only one way to end.
        if (FAILED(TaskDialogIndirect(&config, nullptr, nullptr, nullptr))) {
            // Without Common Controls 6 there is no task dialog; the message still reaches the
            // user.
            MessageBoxW(owner, text.c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION);
        }
    };
    dialogs.ask_to_remove = [](HWND owner, const std::wstring& title, const std::wstring& text) {
        const std::wstring remove = widen(front::remove_button_text);
        const std::wstring keep = widen(front::keep_button_text);
        const TASKDIALOG_BUTTON buttons[] = {{remove_button_id, remove.c_str()},
                                             {keep_button_id, keep.c_str()}};
        // Escape and the close box answer as "Keep" does.
        TASKDIALOGCONFIG config = task_dialog(owner, title, text, TD_WARNING_ICON);
        config.cButtons = 2;
        config.pButtons = buttons;
        config.nDefaultButton = keep_button_id;
        int chosen = 0;
        if (SUCCEEDED(TaskDialogIndirect(&config, &chosen, nullptr, nullptr))) {
            // Only the remove button gives true. Escape yields IDCANCEL, which is 2 and not 101,
            // so nothing is removed without an explicit click.
            return chosen == remove_button_id;
        }
        // Without Common Controls 6: Yes removes, No (the default) keeps.
        return MessageBoxW(owner, text.c_str(), title.c_str(),
                           MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING) == IDYES;
    };
    // The two choosers differ only in the last argument, which picks files or folders.
    dialogs.choose_input_file = [](HWND owner, const std::wstring& start_dir) {
        return run_open_dialog(owner, start_dir, false);
    };
    dialogs.choose_output_dir = [](HWND owner, const std::wstring& start_dir) {
        return run_open_dialog(owner, start_dir, true);
    };
    return dialogs;
}

} // namespace tranchette::win
