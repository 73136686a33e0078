// The launcher's pieces on the simulated desktop: which processes are ended, where
// WeChat's install folder is found, and how a copy is started.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "core/g.h"
#include "core/log.h"
#include "platform/services.h"
#include "platform/sim/desktop.h"
#include "tasks/mp_multi.h"
#include "wechat/launch.h"
#include "wechat/wechat3/launch.h"

using namespace platform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

constexpr const char* wechat_key = "SOFTWARE\\Tencent\\WeChat";

struct MultiLaunch : ::testing::Test {
    VirtualClock clock;
    sim::Desktop desktop{clock};
    std::mutex log_mutex;
    std::vector<std::string> log;

    void SetUp() override {
        app::reset_globals();
        platform::services() = {};
        desktop.install();
        platform::services().clock = &clock;
        app::set_log_observer([this](const std::string& line) {
            std::lock_guard lock(log_mutex);
            log.push_back(line);
        });
    }
    void TearDown() override {
        app::set_log_observer(nullptr);
        platform::services() = {};
        app::reset_globals();
    }
    std::vector<std::string> image_names() {
        std::vector<std::string> names;
        for (const auto& entry : desktop.processes().list()) names.push_back(entry.image_name);
        return names;
    }
};

TEST_F(MultiLaunch, EndsEveryProcessWhoseNameHoldsWeChatInThatLetterCase) {
    for (const char* name : {"WeChat.exe", "wechat.exe", "notepad.exe", "WeChatAppEx.exe",
                             "WECHAT.EXE", "MyWeChatTool.exe"})
        desktop.add_process(name);

    tasks::mp_multi::kill_wechat_processes();

    EXPECT_THAT(image_names(), ElementsAre("wechat.exe", "notepad.exe", "WECHAT.EXE"));
    EXPECT_THAT(log, ElementsAre("Terminating WeChat process with PID 1000...",
                                 "Terminating WeChat process with PID 1012...",
                                 "Terminating WeChat process with PID 1020..."));
}

TEST_F(MultiLaunch, AProcessThatRefusesIsLoggedAndTheOthersAreStillEnded) {
    desktop.add_process("WeChat.exe", /*refuses_to_end=*/true);
    const Pid second = desktop.add_process("WeChat.exe");

    EXPECT_NO_THROW(tasks::mp_multi::kill_wechat_processes());

    EXPECT_THAT(image_names(), ElementsAre("WeChat.exe"));
    EXPECT_THAT(desktop.terminated, ElementsAre(second));
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "Terminating WeChat process with PID 1000...");
    EXPECT_THAT(log[1], HasSubstr("1000"));
    EXPECT_THAT(log[1], HasSubstr("Access is denied"));
    EXPECT_EQ(log[2], "Terminating WeChat process with PID 1004...");
}

// A process list taken a moment before: its first entry has ended by the time it is
// to be ended.
struct StaleProcessList final : Processes {
    Processes& real;
    explicit StaleProcessList(Processes& processes) : real(processes) {}
    std::vector<ProcessEntry> list() override {
        auto entries = real.list();
        entries.insert(entries.begin(), ProcessEntry{4, "WeChat.exe"});
        return entries;
    }
    bool terminate(Pid pid) override { return real.terminate(pid); }
    void start_detached(const std::string& path) override { real.start_detached(path); }
    int start_and_wait(const std::string& path) override { return real.start_and_wait(path); }
    Pid own_pid() override { return real.own_pid(); }
};

TEST_F(MultiLaunch, AProcessAlreadyGoneIsPassedOver) {
    const Pid running = desktop.add_process("WeChat.exe");
    StaleProcessList stale(desktop.processes());
    platform::services().processes = &stale;

    EXPECT_NO_THROW(tasks::mp_multi::kill_wechat_processes());

    EXPECT_THAT(desktop.terminated, ElementsAre(running));
    EXPECT_THAT(log, ElementsAre("Terminating WeChat process with PID 4...",
                                 "Terminating WeChat process with PID 1000..."));
}

struct HiveSetup {
    std::optional<std::string> value;    // InstallPath, when the key has one
    std::optional<std::string> failure;  // the key cannot be read
};

struct InstallPathCase {
    const char* name;
    HiveSetup local_machine;
    HiveSetup current_user;
    std::vector<std::string> files;
    std::optional<std::string> expected;
    std::vector<std::string> expected_log;
};

void PrintTo(const InstallPathCase& c, std::ostream* out) { *out << c.name; }

struct InstallPath : MultiLaunch, ::testing::WithParamInterface<InstallPathCase> {
    void set_hive(Hive hive, const HiveSetup& setup) {
        if (setup.value) desktop.set_registry(hive, wechat_key, "InstallPath", *setup.value);
        if (setup.failure) desktop.set_registry_failure(hive, wechat_key, *setup.failure);
    }
};

TEST_P(InstallPath, IsTheFirstHiveNamingAnExistingFolder) {
    const auto& c = GetParam();
    set_hive(Hive::LocalMachine, c.local_machine);
    set_hive(Hive::CurrentUser, c.current_user);
    for (const auto& file : c.files) desktop.add_file(file);

    EXPECT_EQ(wechat::wechat3::install_folder(), c.expected);
    EXPECT_EQ(log, c.expected_log);
}

const char* const machine_folder = "C:\\Program Files\\Tencent\\WeChat";
const char* const user_folder = "D:\\Apps\\WeChat";
const std::vector<std::string> both_installed = {
    "C:\\Program Files\\Tencent\\WeChat\\WeChat.exe", "D:\\Apps\\WeChat\\WeChat.exe"};
const std::vector<std::string> only_user_installed = {"D:\\Apps\\WeChat\\WeChat.exe"};

INSTANTIATE_TEST_SUITE_P(
    Registry, InstallPath,
    ::testing::Values(
        InstallPathCase{"BothHivesSet", {machine_folder, {}}, {user_folder, {}}, both_installed,
                        machine_folder, {}},
        InstallPathCase{"MachineFolderMissing", {machine_folder, {}}, {user_folder, {}},
                        only_user_installed, user_folder, {}},
        InstallPathCase{"OnlyCurrentUser", {}, {user_folder, {}}, only_user_installed,
                        user_folder, {}},
        InstallPathCase{"MachineValueEmpty", {"", {}}, {user_folder, {}}, only_user_installed,
                        user_folder, {}},
        InstallPathCase{"MachineUnreadable",
                        {{}, "[WinError 5] Access is denied"},
                        {user_folder, {}},
                        only_user_installed,
                        user_folder,
                        {"Error accessing Windows Registry: [WinError 5] Access is denied"}},
        InstallPathCase{"NeitherHive", {}, {}, both_installed, std::nullopt, {}},
        InstallPathCase{"NeitherFolderExists", {machine_folder, {}}, {user_folder, {}}, {},
                        std::nullopt, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MultiLaunch, OpenWeChatStartsTheFileAndFailsForAMissingOne) {
    desktop.add_file("C:\\WeChat\\WeChat.exe");

    tasks::mp_multi::open_wechat("C:\\WeChat\\WeChat.exe");
    EXPECT_THROW(tasks::mp_multi::open_wechat("C:\\Gone\\WeChat.exe"), std::runtime_error);

    EXPECT_THAT(desktop.started, ElementsAre("C:\\WeChat\\WeChat.exe"));
    EXPECT_THAT(image_names(), ElementsAre("WeChat.exe"));
    EXPECT_THAT(log, IsEmpty());
}

}  // namespace
