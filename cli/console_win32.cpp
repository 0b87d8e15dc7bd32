#include "cli/console.h"

#include <windows.h>

#include <cstdlib>
#include <io.h>
#include <shellapi.h>

namespace tranchette::cli {

namespace {

std::string utf8_from_wide(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    result.pop_back(); // the terminating NUL counted in `size`
    return result;
}

} // namespace

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        arguments.push_back(utf8_from_wide(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

namespace {

UINT original_output_code_page = 0;

void restore_output_code_page() {
    SetConsoleOutputCP(original_output_code_page);
}

} // namespace

void use_utf8_console() {
    // The code page belongs to the console, which the shell that started us goes on using.
    original_output_code_page = GetConsoleOutputCP();
    if (original_output_code_page != 0 && original_output_code_page != CP_UTF8 &&
        SetConsoleOutputCP(CP_UTF8)) {
        std::atexit(restore_output_code_page);
    }
}

void keep_going_when_streams_close() {}

bool is_terminal(std::FILE* stream) {
    // _isatty is also true for the NUL device; a console has a console mode.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

} // namespace tranchette::cli
