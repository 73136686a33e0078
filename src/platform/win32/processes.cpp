#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <stdexcept>

#include "platform/services.h"
#include "platform/win32/desktop.h"
#include "platform/win32/handles.h"
#include "platform/win32/text.h"

namespace platform::win32 {

namespace {

UniqueHandle start(const std::string& path) {
    const std::wstring executable = widen(path);
    if (executable.find(L'"') != std::wstring::npos)
        throw std::runtime_error("cannot start " + path + ": the path holds a quotation mark");
    // The command line is the quoted path alone: no arguments, nothing from settings text.
    std::wstring command_line = L"\"" + executable + L"\"";
    std::wstring folder = executable;
    const auto slash = folder.find_last_of(L"\\/");
    folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(executable.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &info))
        throw std::runtime_error(last_error_text("cannot start " + path));
    CloseHandle(info.hThread);
    return UniqueHandle(info.hProcess);
}

}  // namespace

std::vector<ProcessEntry> Win32Processes::list() {
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) throw std::runtime_error(last_error_text("cannot list the processes"));
    std::vector<ProcessEntry> entries;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
        entries.push_back({static_cast<Pid>(entry.th32ProcessID), narrow(entry.szExeFile)});
    std::sort(entries.begin(), entries.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return entries;
}

bool Win32Processes::terminate(Pid pid) {
    UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION,
                                     FALSE, pid));
    if (!process) {
        if (GetLastError() == ERROR_INVALID_PARAMETER) return false;  // no such process
        throw std::runtime_error(last_error_text("cannot end process " + std::to_string(pid)));
    }
    DWORD code = 0;
    if (GetExitCodeProcess(process.get(), &code) && code != STILL_ACTIVE) return false;
    if (!TerminateProcess(process.get(), 1)) {
        const DWORD error = GetLastError();
        if (GetExitCodeProcess(process.get(), &code) && code != STILL_ACTIVE) return false;
        throw std::runtime_error(error_text("cannot end process " + std::to_string(pid), error));
    }
    // Termination goes on without us: multi-open ends every WeChat and then pauses once
    // for the lot, instead of waiting here for each.
    return true;
}

void Win32Processes::start_detached(const std::string& path) { start(path); }

int Win32Processes::start_and_wait(const std::string& path) {
    const UniqueHandle process = start(path);
    {
        ClockBlocked waiting(platform::clock());
        if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0)
            throw std::runtime_error(last_error_text("cannot wait for " + path));
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code))
        throw std::runtime_error(last_error_text("cannot read the exit code of " + path));
    return static_cast<int>(code);
}

Win32Processes& processes() {
    static auto* instance = new Win32Processes();
    return *instance;
}

}  // namespace platform::win32
