// What the self-check and the integrity comparison read of a process and a window.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/desktop.h"
#include "platform/win32/handles.h"
#include "platform/win32/system_dlls.h"
#include "platform/win32/text.h"

namespace platform::win32 {

namespace {

// The relative id of the token's mandatory label
// (GetTokenInformation with TokenIntegrityLevel gives a TOKEN_MANDATORY_LABEL,
// https://learn.microsoft.com/windows/win32/api/securitybaseapi/nf-securitybaseapi-gettokeninformation;
// the levels are those of https://learn.microsoft.com/windows/win32/secauthz/mandatory-integrity-control).
std::optional<IntegrityLevel> integrity_of(HANDLE process) {
    HANDLE raw_token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw_token)) return std::nullopt;
    UniqueHandle token(raw_token);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenIntegrityLevel, nullptr, 0, &size);
    if (size == 0) return std::nullopt;
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(token.get(), TokenIntegrityLevel, buffer.data(), size, &size)) return std::nullopt;
    const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data());
    const PSID sid = label->Label.Sid;
    if (!sid || !IsValidSid(sid) || *GetSidSubAuthorityCount(sid) == 0) return std::nullopt;
    return static_cast<IntegrityLevel>(*GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1));
}

int bits_of(HANDLE process) {
    // A process under WOW64 is a 32-bit one on 64-bit Windows
    // (https://learn.microsoft.com/windows/win32/api/wow64apiset/nf-wow64apiset-iswow64process).
    BOOL wow64 = FALSE;
    if (!IsWow64Process(process, &wow64)) return 0;
    if (wow64) return 32;
    SYSTEM_INFO system{};
    GetNativeSystemInfo(&system);
    return system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL ? 32 : 64;
}

std::string image_path_of(HANDLE process) {
    std::wstring path(32768, L'\0');
    DWORD length = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &length)) return {};
    path.resize(length);
    return narrow(path);
}

// The fixed file version of the version resource
// (https://learn.microsoft.com/windows/win32/api/winver/nf-winver-getfileversioninfow).
// VERSION.dll is no KnownDLL: it comes from System32 (system_dlls.h), never from
// beside main.exe.
std::string file_version_of(const std::string& path) {
    using InfoSize = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
    using Info = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
    using Query = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
    static const auto info_size_of = system_function<InfoSize>(L"version.dll", "GetFileVersionInfoSizeW");
    static const auto info_of = system_function<Info>(L"version.dll", "GetFileVersionInfoW");
    static const auto query = system_function<Query>(L"version.dll", "VerQueryValueW");
    if (path.empty() || !info_size_of || !info_of || !query) return {};
    const std::wstring wide = widen(path);
    DWORD ignored = 0;
    const DWORD size = info_size_of(wide.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<unsigned char> data(size);
    if (!info_of(wide.c_str(), 0, size, data.data())) return {};
    VS_FIXEDFILEINFO* info = nullptr;
    UINT info_size = 0;
    if (!query(data.data(), L"\\", reinterpret_cast<void**>(&info), &info_size) || !info ||
        info_size < sizeof(VS_FIXEDFILEINFO))
        return {};
    return std::to_string(HIWORD(info->dwFileVersionMS)) + "." + std::to_string(LOWORD(info->dwFileVersionMS)) +
           "." + std::to_string(HIWORD(info->dwFileVersionLS)) + "." + std::to_string(LOWORD(info->dwFileVersionLS));
}

}  // namespace

// When the token cannot be read (a WeChat run as administrator under another account
// denies it), UIPI answers instead: a message to one of the process's top-level windows
// from a process of lower integrity fails, "when a message is blocked by UIPI the last
// error ... is set to 5 (access denied)"
// (https://learn.microsoft.com/windows/win32/api/winuser/nf-winuser-sendmessagew). The
// message is one of our own registered name, which no window acts on, and
// SendMessageTimeoutW does not wait on a window that hangs. A window that answers has
// our integrity or less; none that can be asked leaves it unknown.
std::optional<IntegrityLevel> integrity_by_probe(Pid pid, IntegrityLevel ours) {
    static const UINT probe = RegisterWindowMessageW(L"wxassist.integrity.probe");
    struct Search {
        Pid pid;
        std::vector<HWND> windows;
    } search{pid, {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s->pid) s->windows.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    for (HWND window : search.windows) {
        DWORD_PTR ignored = 0;
        SetLastError(ERROR_SUCCESS);
        if (SendMessageTimeoutW(window, probe, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 1000, &ignored)) return ours;
        if (GetLastError() == ERROR_ACCESS_DENIED) return ours + 0x1000;
    }
    return std::nullopt;
}

ProcessDetails Win32Processes::details(Pid pid) {
    ProcessDetails details;
    // The limited right is granted also for processes of higher integrity.
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (process) {
        details.image_path = image_path_of(process.get());
        details.file_version = file_version_of(details.image_path);
        details.bits = bits_of(process.get());
        details.integrity = integrity_of(process.get());
    }
    if (!details.integrity)
        if (const auto ours = own_integrity()) {
            details.integrity = integrity_by_probe(pid, *ours);
            details.integrity_probed = details.integrity.has_value();
        }
    return details;
}

std::optional<IntegrityLevel> Win32Processes::own_integrity() { return integrity_of(GetCurrentProcess()); }

Pid Win32Processes::own_pid() { return GetCurrentProcessId(); }

std::optional<WindowDetails> Win32Windows::details(WindowHandle window) {
    const HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(window));
    RECT rect{};
    if (!IsWindow(hwnd) || !GetWindowRect(hwnd, &rect)) return std::nullopt;
    WindowDetails details;
    details.rect = {rect.left, rect.top, rect.right, rect.bottom};
    details.minimized = IsIconic(hwnd) != FALSE;
    details.dpi = dpi_for_window(hwnd);
    return details;
}

}  // namespace platform::win32
