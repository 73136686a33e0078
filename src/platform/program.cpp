#include "platform/program.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <system_error>

#include "platform/paths.h"

namespace platform {

std::filesystem::path executable_dir() {
#if defined(_WIN32)
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 32768);
    if (length == 0 || length >= 32768) throw std::runtime_error("cannot locate the executable");
    return std::filesystem::path(std::wstring(buffer, length)).parent_path();
#else
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw std::runtime_error("cannot locate the executable: " + error.message());
    return self.parent_path();
#endif
}

std::filesystem::path roaming_app_data() {
#if defined(_WIN32)
    // The wide form: the narrow one holds only what the ANSI code page can.
    if (const wchar_t* app_data = _wgetenv(L"APPDATA"); app_data && *app_data) return app_data;
#else
    if (const char* app_data = std::getenv("APPDATA"); app_data && *app_data) return app_data;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) return config;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".config";
#endif
    throw std::runtime_error("no roaming application-data folder: APPDATA is not set");
}

bool create_private_file(const std::filesystem::path& path) {
#if defined(_WIN32)
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
        throw std::system_error(static_cast<int>(error), std::system_category(), "cannot create " + utf8_text(path));
    }
    CloseHandle(file);
#else
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0) {
        if (errno == EEXIST) return false;
        throw std::system_error(errno, std::generic_category(), "cannot create " + utf8_text(path));
    }
    ::close(file);
#endif
    return true;
}

bool write_new_file(const std::filesystem::path& path, std::string_view bytes) {
#if defined(_WIN32)
    // CREATE_NEW fails on any name that is taken; FILE_FLAG_OPEN_REPARSE_POINT has it
    // take a symbolic link or junction at the name as the name taken, not its target.
    // https://learn.microsoft.com/windows/win32/api/fileapi/nf-fileapi-createfilew
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
        throw std::system_error(static_cast<int>(error), std::system_category(), "cannot create " + utf8_text(path));
    }
    DWORD error = 0;
    for (size_t done = 0; done < bytes.size() && !error;) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) error = GetLastError();
        done += written;
    }
    if (!error && !FlushFileBuffers(file)) error = GetLastError();
    CloseHandle(file);
    if (error) {
        DeleteFileW(path.c_str());
        throw std::system_error(static_cast<int>(error), std::system_category(), "cannot write " + utf8_text(path));
    }
#else
    // O_CREAT | O_EXCL fails on any name that is taken, a dangling link included, and
    // opens nothing that is there (a FIFO would block the open); O_NOFOLLOW says the same
    // for a link once more. https://pubs.opengroup.org/onlinepubs/9799919799/functions/open.html
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file < 0) {
        if (errno == EEXIST) return false;
        throw std::system_error(errno, std::generic_category(), "cannot create " + utf8_text(path));
    }
    int error = 0;
    for (size_t done = 0; done < bytes.size() && !error;) {
        const ssize_t written = ::write(file, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) error = errno;
        else done += static_cast<size_t>(written);
    }
    if (::close(file) != 0 && !error) error = errno;
    if (error) {
        ::unlink(path.c_str());
        throw std::system_error(error, std::generic_category(), "cannot write " + utf8_text(path));
    }
#endif
    return true;
}

}  // namespace platform
