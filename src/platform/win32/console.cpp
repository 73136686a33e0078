#include "platform/win32/console.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/win32/handles.h"
#include "platform/win32/text.h"

namespace platform::win32 {

namespace {

// The console's output code page before ours, or 0 when there was no console.
UINT saved_output_code_page = 0;

bool leads_somewhere(HANDLE handle) {
    return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// A stream of the C library, and the system's standard handle, onto the console.
void open_on_console(FILE* stream, DWORD which) {
    if (!std::freopen("CONOUT$", "w", stream)) return;
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    if (handle != -1) SetStdHandle(which, reinterpret_cast<HANDLE>(handle));
}

}  // namespace

std::vector<std::string> utf8_arguments() {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (!wide) return arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(narrow(wide[i]));
    LocalFree(wide);
    return arguments;
}

void prepare_standard_streams() {
    const bool has_output = leads_somewhere(GetStdHandle(STD_OUTPUT_HANDLE));
    const bool has_error = leads_somewhere(GetStdHandle(STD_ERROR_HANDLE));
    if ((!has_output || !has_error) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!has_output) open_on_console(stdout, STD_OUTPUT_HANDLE);
        if (!has_error) open_on_console(stderr, STD_ERROR_HANDLE);
    }
    for (FILE* stream : {stdout, stderr}) {
        const int descriptor = _fileno(stream);
        if (descriptor >= 0) _setmode(descriptor, _O_BINARY);
    }
    if (const UINT code_page = GetConsoleOutputCP(); code_page != 0) {  // 0: no console
        saved_output_code_page = code_page;
        SetConsoleOutputCP(CP_UTF8);
    }
}

void restore_console() {
    if (saved_output_code_page != 0) SetConsoleOutputCP(saved_output_code_page);
}

bool has_standard_error() { return leads_somewhere(GetStdHandle(STD_ERROR_HANDLE)); }

void enter_window_apartment() {
    check(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), "CoInitializeEx (single-threaded apartment)");
}

}  // namespace platform::win32
