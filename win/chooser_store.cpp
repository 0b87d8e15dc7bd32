/*
 * Keeps one folder per file chooser in an INI file, through the Windows profile functions. Reading
 * and writing turn the chooser into the same group and key, so a value written by one is found by
 * the other. An empty settings path turns both into no-ops, which is how an unknown application
 * data folder is carried through.
 */
#include "win/chooser_store.h"

#include "win/wide_text.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <system_error>
#include <vector>

namespace tranchette::win {

std::filesystem::path default_settings_file() {
    PWSTR folder = nullptr;
    std::filesystem::path file;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder))) {
        file = std::filesystem::path(folder) / L"Tranchette" / L"tranchette.ini";
    }
    // Called on failure too: folder is then still null, which CoTaskMemFree accepts.
    CoTaskMemFree(folder);
    return file;
}

std::wstring read_chooser_folder(const std::filesystem::path& settings_file,
                                 front::Chooser chooser) {
    if (settings_file.empty()) {
        return {};
    }
    const std::wstring group = widen(front::chooser_group);
    const std::wstring key = widen(front::chooser_key(chooser));
    // Paths may be long; grow until the value fits.
    std::vector<wchar_t> value(1024);
    for (;;) {
        const DWORD length =
            GetPrivateProfileStringW(group.c_str(), key.c_str(), L"", value.data(),
                                     static_cast<DWORD>(value.size()), settings_file.c_str());
        // A cut-off value comes back as size - 1 characters, so a length close to the buffer size
        // counts as possibly truncated. With 1024 characters, a length of 1021 is accepted and
        // 1023 leads to a retry with 4096, then 16384 and 65536, where the loop ends whatever the
        // length.
        if (length + 2 < value.size() || value.size() >= 65536) {
            return std::wstring(value.data(), length);
        }
        value.resize(value.size() * 4);
    }
}

void write_chooser_folder(const std::filesystem::path& settings_file, front::Chooser chooser,
                          const std::wstring& folder) {
    if (settings_file.empty()) {
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(settings_file.parent_path(), error);
    // The profile functions write UTF-16 only into a file that starts as UTF-16; otherwise they
    // would write the ANSI code page and lose the characters it lacks.
    const HANDLE file = CreateFileW(settings_file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    // CREATE_NEW fails when the file exists, so folders already stored keep their place and only a
    // new file gets the mark.
    if (file != INVALID_HANDLE_VALUE) {
        const unsigned char bom[] = {0xFF, 0xFE};
        DWORD written = 0;
        WriteFile(file, bom, sizeof bom, &written, nullptr);
        CloseHandle(file);
    }
    WritePrivateProfileStringW(widen(front::chooser_group).c_str(),
                               widen(front::chooser_key(chooser)).c_str(), folder.c_str(),
                               settings_file.c_str());
}

} // namespace tranchette::win
