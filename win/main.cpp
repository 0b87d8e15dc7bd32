// Tranchette on Windows: cuts one large JSON document into segment files, from one window.
#include "win/chooser_store.h"
#include "win/main_window.h"

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show_command) {
    // The file choosers are COM objects of the shell.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);

    tranchette::win::WindowOptions options;
    options.settings_file = tranchette::win::default_settings_file();
    int exit_code = 1;
    {
        auto window = tranchette::win::MainWindow::create(instance, std::move(options));
        if (window) {
            // "Open with" in Explorer starts the program with the file as its one argument.
            int count = 0;
            if (LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
                if (count >= 2) {
                    SetWindowTextW(window->control(tranchette::win::input_field_id), arguments[1]);
                }
                LocalFree(arguments);
            }
            window->show(show_command);
            exit_code = tranchette::win::run_message_loop();
        }
    }
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    return exit_code;
}
