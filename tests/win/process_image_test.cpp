// A running process's executable path and file version, as discovery reads them for
// WeChat's instances (Processes::details): QueryFullProcessImageNameW and the version
// resource.
#include <windows.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/services.h"
#include "platform/win32/desktop.h"
#include "platform/win32/text.h"

namespace {

namespace fs = std::filesystem;
using platform::win32::narrow;

fs::path here() {
    wchar_t buffer[MAX_PATH];
    GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return fs::path(buffer).parent_path();
}

// Ending a process waits on the clock's terms.
struct ProcessImage : ::testing::Test {
    platform::Services saved = platform::services();
    platform::RealClock clock;
    void SetUp() override { platform::services().clock = &clock; }
    void TearDown() override { platform::services() = saved; }
};

}  // namespace

TEST_F(ProcessImage, AStartedProcessGivesItsPathAndFileVersion) {
    auto& processes = platform::win32::processes();
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    const fs::path folder = fs::path(base) / (L"微信 4 " + std::to_wstring(GetCurrentProcessId()));
    fs::create_directories(folder);
    const fs::path executable = folder / L"Weixin.exe";
    fs::copy_file(here() / "sleeper.exe", executable, fs::copy_options::overwrite_existing);
    processes.start_detached(narrow(executable.wstring()));

    platform::Pid pid = 0;
    for (int attempt = 0; attempt < 100 && !pid; ++attempt) {
        for (const auto& p : processes.list())
            if (p.image_name == "Weixin.exe") pid = p.pid;
        if (!pid) Sleep(20);
    }
    ASSERT_NE(pid, 0u);
    const auto details = processes.details(pid);
    EXPECT_TRUE(fs::equivalent(fs::path(platform::win32::widen(details.image_path)), executable)) << details.image_path;
    EXPECT_EQ(details.file_version, "4.1.0.21");
    processes.terminate(pid);
    fs::remove_all(folder);
}

TEST_F(ProcessImage, OurOwnProcessHasAPathAndNoVersionResource) {
    const auto details = platform::win32::processes().details(GetCurrentProcessId());
    EXPECT_TRUE(fs::equivalent(fs::path(platform::win32::widen(details.image_path)), here() / "win_tests.exe"))
        << details.image_path;
    EXPECT_EQ(details.file_version, "");
}

// Where a process's token cannot be read, a message to its windows tells: one that
// answers is of our integrity or less; a process with no window leaves it unknown.
TEST_F(ProcessImage, AnUnreadableIntegrityIsProbedThroughTheProcesssWindows) {
    HWND window = CreateWindowExW(0, L"STATIC", L"probe", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(platform::win32::integrity_by_probe(GetCurrentProcessId(), 0x2000), std::optional<platform::IntegrityLevel>(0x2000));
    DestroyWindow(window);

    auto& processes = platform::win32::processes();
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    const fs::path executable = fs::path(base) / (L"windowless " + std::to_wstring(GetCurrentProcessId()) + L".exe");
    fs::copy_file(here() / "sleeper.exe", executable, fs::copy_options::overwrite_existing);
    processes.start_detached(narrow(executable.wstring()));
    platform::Pid pid = 0;
    for (int attempt = 0; attempt < 100 && !pid; ++attempt) {
        for (const auto& p : processes.list())
            if (p.image_name == narrow(executable.filename().wstring())) pid = p.pid;
        if (!pid) Sleep(20);
    }
    ASSERT_NE(pid, 0u);
    EXPECT_EQ(platform::win32::integrity_by_probe(pid, 0x2000), std::nullopt);
    processes.terminate(pid);
    Sleep(200);
    std::error_code ignored;
    fs::remove(executable, ignored);
}

TEST_F(ProcessImage, AProcessThatIsNotThereGivesNothing) {
    // Process ids are multiples of four; this one is never handed out.
    const auto details = platform::win32::processes().details(0xFFFFFFF1u);
    EXPECT_TRUE(details.image_path.empty());
    EXPECT_TRUE(details.file_version.empty());
}
