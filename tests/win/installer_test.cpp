// The installer (scripts/package-windows) as a user runs it: installed silently for this
// user, the program started as its Start-menu shortcut starts it, and uninstalled. The
// installer to test is named by WX_SETUP_EXE (scripts/test-windows sets it); without it
// the test is skipped.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/text.h"

namespace {

namespace fs = std::filesystem;
using platform::win32::narrow;

fs::path known_folder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    fs::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) folder = path;
    CoTaskMemFree(path);
    return folder;
}

struct Outcome {
    int exit_code = -1;
    std::string errors;
};

// A program with its command line in a working folder, its output in a file; waits for
// its end (-1 and ended after a minute).
Outcome run(const fs::path& program, const std::wstring& arguments, const fs::path& folder) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const fs::path errors = fs::path(temp) / (L"installer-test-err " + std::to_wstring(GetCurrentProcessId()));
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE err = CreateFileW(errors.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = err;
    startup.hStdError = err;
    std::wstring command = L"\"" + program.wstring() + L"\" " + arguments;
    PROCESS_INFORMATION info{};
    Outcome result;
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.c_str(), &startup, &info);
    CloseHandle(err);
    if (started) {
        CloseHandle(info.hThread);
        DWORD code = static_cast<DWORD>(-1);
        if (WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0)
            GetExitCodeProcess(info.hProcess, &code);
        else
            TerminateProcess(info.hProcess, 99);  // nothing left behind for the tests after it
        CloseHandle(info.hProcess);
        result.exit_code = static_cast<int>(code);
    }
    std::ifstream in(errors, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    result.errors = text.str();
    return result;
}

// The target and working folder of a shortcut, as the shell reads it (IShellLinkW).
struct Shortcut {
    fs::path target, folder;
};
Shortcut read_shortcut(const fs::path& link) {
    Shortcut shortcut;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* shell_link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&shell_link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            if (SUCCEEDED(file->Load(link.c_str(), STGM_READ))) {
                wchar_t text[MAX_PATH] = L"";
                if (SUCCEEDED(shell_link->GetPath(text, MAX_PATH, nullptr, 0))) shortcut.target = text;
                if (SUCCEEDED(shell_link->GetWorkingDirectory(text, MAX_PATH))) shortcut.folder = text;
            }
            file->Release();
        }
        shell_link->Release();
    }
    CoUninitialize();
    return shortcut;
}

std::wstring uninstall_value(const wchar_t* name) {
    wchar_t text[1024] = L"";
    DWORD size = sizeof text;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\wxassist", name,
                     RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return L"<missing>";
    return text;
}

DWORD uninstall_number(const wchar_t* name) {
    DWORD number = 0, size = sizeof number;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\wxassist", name,
                     RRF_RT_REG_DWORD, nullptr, &number, &size) != ERROR_SUCCESS)
        return 0;
    return number;
}

// The program as the installer sees it run: the mutex main.exe holds while it runs
// (platform/win32/system_dlls.h), or a window of its main window's class.
class RunningProgram {
public:
    enum class Sign { Mutex, Window };
    explicit RunningProgram(Sign sign) {
        if (sign == Sign::Mutex) {
            mutex_ = CreateMutexW(nullptr, FALSE, L"wxassist.main.running");
        } else {
            // On a thread of its own that answers its messages, as the program's window
            // does: a message sent to every window would otherwise wait on it.
            HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            thread_ = std::thread([this, made] {
                WNDCLASSW type{};
                type.lpfnWndProc = DefWindowProcW;
                type.hInstance = GetModuleHandleW(nullptr);
                type.lpszClassName = L"WxAssistWebView";
                RegisterClassW(&type);
                window_ = CreateWindowExW(0, type.lpszClassName, L"微信助手", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                          nullptr, GetModuleHandleW(nullptr), nullptr);
                thread_id_ = GetCurrentThreadId();
                SetEvent(made);
                MSG message;
                while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
                DestroyWindow(window_);
                UnregisterClassW(L"WxAssistWebView", GetModuleHandleW(nullptr));
            });
            WaitForSingleObject(made, 10000);
            CloseHandle(made);
        }
    }
    ~RunningProgram() {
        if (mutex_) CloseHandle(mutex_);
        if (thread_.joinable()) {
            PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
            thread_.join();
        }
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

private:
    HANDLE mutex_ = nullptr;
    HWND window_ = nullptr;
    DWORD thread_id_ = 0;
    std::thread thread_;
};


bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ignored;
    return fs::equivalent(a, b, ignored);
}

TEST(Installer, InstallsPerUserStartsInTheDataFolderAndUninstallsKeepingTheData) {
    wchar_t setup_name[MAX_PATH] = L"";
    if (!GetEnvironmentVariableW(L"WX_SETUP_EXE", setup_name, MAX_PATH)) GTEST_SKIP() << "WX_SETUP_EXE is not set";
    const fs::path setup = setup_name;
    const fs::path installed = known_folder(FOLDERID_LocalAppData) / L"Programs" / L"wxassist";
    const fs::path data = known_folder(FOLDERID_LocalAppData) / L"wxassist" / L"data";
    std::error_code ignored;
    fs::remove_all(installed, ignored);
    fs::remove_all(data.parent_path(), ignored);

    // Silently, for this user: no administrator rights asked.
    ASSERT_EQ(run(setup, L"/S", fs::temp_directory_path()).exit_code, 0);
    const fs::path program = installed / L"main.exe";
    ASSERT_TRUE(fs::exists(program));
    EXPECT_TRUE(fs::exists(installed / L"ui" / L"h_index.html"));
    EXPECT_TRUE(fs::exists(installed / L"config.ini"));
    EXPECT_EQ(uninstall_value(L"DisplayName"), L"微信助手");
    EXPECT_EQ(uninstall_value(L"UninstallString"), L"\"" + (installed / L"uninstall.exe").wstring() + L"\"");
    EXPECT_EQ(uninstall_value(L"DisplayIcon"), program.wstring() + L",0");
    EXPECT_EQ(uninstall_value(L"Publisher"), L"微信助手开发组");
    EXPECT_EQ(uninstall_value(L"InstallLocation"), installed.wstring());
    EXPECT_GT(uninstall_number(L"EstimatedSize"), 100u);  // in KB: main.exe alone is more

    // An upgrade while the program runs changes nothing and ends with exit code 2; once
    // it is closed, the upgrade goes ahead.
    // (The installed files keep the package's times: a mark in config.ini shows whether
    // the upgrade wrote them.)
    const auto contents = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string config = contents(installed / L"config.ini");
    for (const auto sign : {RunningProgram::Sign::Mutex, RunningProgram::Sign::Window}) {
        SCOPED_TRACE(sign == RunningProgram::Sign::Mutex ? "its mutex" : "its window");
        std::ofstream(installed / L"config.ini", std::ios::binary) << "the old install's";
        {
            RunningProgram running(sign);
            EXPECT_EQ(run(setup, L"/S", fs::temp_directory_path()).exit_code, 2);
            EXPECT_EQ(contents(installed / L"config.ini"), "the old install's");
            EXPECT_EQ(uninstall_value(L"DisplayName"), L"微信助手");
            // The uninstaller too, run where it lies so that its exit code is its own
            // (_?=, NSIS manual 3.2.2).
            EXPECT_EQ(run(installed / L"uninstall.exe", L"/S _?=" + installed.wstring(), installed).exit_code, 2);
            EXPECT_TRUE(fs::exists(program));
            EXPECT_TRUE(fs::exists(installed / L"ui" / L"h_index.html"));
            EXPECT_EQ(uninstall_value(L"DisplayName"), L"微信助手");
        }
        ASSERT_EQ(run(setup, L"/S", fs::temp_directory_path()).exit_code, 0);
        EXPECT_EQ(contents(installed / L"config.ini"), config);
    }

    // Both shortcuts start main.exe in the data folder.
    const fs::path start_menu = known_folder(FOLDERID_Programs) / L"微信助手" / L"微信助手.lnk";
    const fs::path desktop = known_folder(FOLDERID_Desktop) / L"微信助手.lnk";
    for (const auto& link : {start_menu, desktop}) {
        SCOPED_TRACE(narrow(link.wstring()));
        const Shortcut shortcut = read_shortcut(link);
        EXPECT_TRUE(same_file(shortcut.target, program)) << narrow(shortcut.target.wstring());
        EXPECT_TRUE(same_file(shortcut.folder, data)) << narrow(shortcut.folder.wstring());
    }

    // Started as the shortcut starts it: the self-check passes and writes its report
    // there, and the program makes its settings database there.
    const Shortcut shortcut = read_shortcut(start_menu);
    const Outcome check = run(shortcut.target, L"--self-check --simulate", shortcut.folder);
    EXPECT_EQ(check.exit_code, 0) << check.errors;
    EXPECT_TRUE(fs::exists(data / L"self-check.json"));
    const Outcome started = run(shortcut.target, L"--headless --simulate --fast --call test_env", shortcut.folder);
    EXPECT_EQ(started.exit_code, 0) << started.errors;
    EXPECT_TRUE(fs::exists(data / L"app.db"));

    // In a folder nothing can be written to (Wine's view of /proc), it says so once.
    const Outcome refused = run(program, L"--headless --simulate --fast --call test_env", L"Z:\\proc");
    EXPECT_EQ(refused.exit_code, 1);
    const std::string says = "无法在这些文件夹里写入文件";
    const auto first = refused.errors.find(says);
    EXPECT_NE(first, std::string::npos) << refused.errors;
    EXPECT_EQ(refused.errors.find(says, first + 1), std::string::npos) << refused.errors;

    // A day's log of the program's, which is the user's.
    fs::create_directories(installed / L"log");
    std::ofstream(installed / L"log" / L"2026-01-01.log") << "a line\n";

    // The uninstaller (it goes on from a copy of itself in the temporary folder): the
    // program, its shortcuts and its entry go; the user's data stays.
    ASSERT_EQ(run(installed / L"uninstall.exe", L"/S", installed.parent_path()).exit_code, 0);
    for (int attempt = 0; attempt < 600 && (fs::exists(program) || uninstall_value(L"DisplayName") != L"<missing>");
         ++attempt)
        Sleep(50);
    EXPECT_FALSE(fs::exists(program));
    EXPECT_FALSE(fs::exists(installed / L"ui"));
    EXPECT_FALSE(fs::exists(start_menu));
    EXPECT_FALSE(fs::exists(desktop));
    EXPECT_EQ(uninstall_value(L"DisplayName"), L"<missing>");
    EXPECT_TRUE(fs::exists(data / L"app.db"));
    EXPECT_TRUE(fs::exists(installed / L"log" / L"2026-01-01.log"));

    fs::remove_all(installed, ignored);
    fs::remove_all(data.parent_path(), ignored);
}

}  // namespace
