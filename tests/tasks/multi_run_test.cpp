// Multi-open end to end on the simulated desktop: what is ended, what is started, the
// status lines and the stored path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/services.h"
#include "support/harness.h"
#include "tasks/mp_multi.h"

using nlohmann::json;
using testing_support::Harness;
using testing_support::StatusLine;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

const std::string machine_folder = "C:\\Program Files\\Tencent\\WeChat";
const std::string machine_exe = machine_folder + "\\WeChat.exe";
const std::string user_folder = "D:\\Apps\\WeChat";
const std::string user_exe = user_folder + "\\WeChat.exe";

StatusLine asked(const std::string& count) {
    return {"微信多开, 多开数量: [" + count + "]; 注意可能开启数量达不到要求的数量", "i"};
}
StatusLine found(int count) {
    return {"实际多开数量: [" + std::to_string(count) + "]; 请依次登录", "w"};
}

// Two signed-in instances and WeChat installed where HKEY_LOCAL_MACHINE says.
json two_instances(json extra = json::object()) {
    json scenario = {
        {"instances", json::array({json::object(), json::object()})},
        {"processes", json::array({"explorer.exe"})},
        {"registry", {{"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tencent\\WeChat", {{"InstallPath", machine_folder}}}}},
        {"files", json::array({machine_exe})},
    };
    scenario.update(extra);
    return scenario;
}

std::vector<std::string> started(Harness& h) { return h.report()["started"].get<std::vector<std::string>>(); }
size_t terminated_count(Harness& h) { return h.report()["terminated"].size(); }

bool logged(Harness& h, const std::string& part) {
    const auto lines = h.log_lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

TEST(MultiRun, EndsWeChatStartsTheCopiesAndStoresThePathFromTheRegistry) {
    Harness h(two_instances());
    h.set_setting("wechat_count", "3");

    const auto outcome = h.call("multi_run");

    EXPECT_EQ(outcome.kind, platform::CallOutcome::Kind::Ok) << outcome.error;
    EXPECT_TRUE(outcome.value.is_null());
    EXPECT_EQ(terminated_count(h), 2u);
    EXPECT_THAT(started(h), ElementsAre(machine_exe, machine_exe, machine_exe));
    EXPECT_THAT(h.status_lines(), ElementsAre(asked("3"), found(3)));
    EXPECT_EQ(h.stored_setting("wechat_path"), machine_exe);
    EXPECT_TRUE(logged(h, "Terminating WeChat process with PID"));
}

// The virtual time of day ("HH:MM:SS") at which the log got the status line holding text.
int logged_second(Harness& h, const std::string& text) {
    for (const auto& line : h.log_lines())
        if (line.find(text) != std::string::npos)
            return std::stoi(line.substr(0, 2)) * 3600 + std::stoi(line.substr(3, 2)) * 60 +
                   std::stoi(line.substr(6, 2));
    ADD_FAILURE() << "no log line holds " << text;
    return 0;
}

TEST(MultiRun, TheCountLineComesSixSecondsAfterTheFirst) {
    Harness h(two_instances());
    // Another thread asleep meanwhile, as the splash timer is at start-up: starting the
    // copies must not let virtual time run ahead to its wake-up.
    auto sleeper = platform::participant_thread(h.clock(), [&] { h.clock().sleep_for(100); });

    h.call("multi_run");

    // 1 s after ending WeChat, 5 s after the launch.
    const int elapsed = (logged_second(h, "实际多开数量") - logged_second(h, "微信多开") + 86400) % 86400;
    EXPECT_EQ(elapsed, 6);
    sleeper.join();
}

std::vector<std::string> running_images(Harness& h) {
    std::vector<std::string> images;
    const json report = h.report();
    for (const auto& process : report["running"]) images.push_back(process["image_name"]);
    return images;
}

// Every check comes before the first WeChat is ended: whichever fails, the signed-in
// WeChats run on, nothing is started, and the line says that nothing was closed.
TEST(MultiRun, AFailedCheckEndsNoWeChat) {
    const std::string not_wechat = "C:\\Windows\\System32\\notepad.exe";
    const struct {
        const char* what;
        std::string path;  // wechat_path as stored
        std::string count;
        json registry;
        std::string line;
        bool fails;  // the call fails (a count that cannot be read, or above the most)
    } cases[] = {
        {"a path whose file is gone", user_exe, "2", nullptr, "微信路径的文件不存在, 不启动: " + user_exe, false},
        {"a file that is no WeChat", not_wechat, "2", nullptr, "微信路径不是 WeChat.exe 或 Weixin.exe, 不启动: " + not_wechat, false},
        {"21 copies", "", "21", nullptr, "多开数量 [21] 超过上限, 最多多开 20 个, 未启动微信", true},
        {"a count that is no whole number", "", "two", nullptr, "多开数量 [two] 不是整数, 未启动微信", true},
        {"no copy at all", "", "0", nullptr, "多开数量 [0] 至少为 1, 未启动微信", false},
        {"no install folder", "", "2", json::object(), "没有找到微信的安装位置, 不启动", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json extra = {{"files", json::array({machine_exe, not_wechat})}};
        if (!c.registry.is_null()) extra["registry"] = c.registry;
        Harness h(two_instances(extra));
        h.set_setting("wechat_path", c.path);
        h.set_setting("wechat_count", c.count);

        const auto outcome = h.call("multi_run");

        EXPECT_EQ(outcome.kind, c.fails ? platform::CallOutcome::Kind::Failed : platform::CallOutcome::Kind::Ok)
            << outcome.error;
        EXPECT_EQ(terminated_count(h), 0u);
        EXPECT_THAT(running_images(h), ElementsAre("main", "WeChat.exe", "WeChat.exe", "explorer.exe"));
        EXPECT_THAT(started(h), IsEmpty());
        EXPECT_THAT(h.status_lines(), ElementsAre(asked(c.count), StatusLine{c.line + ", 没有关闭任何微信", "e"}));
        EXPECT_FALSE(logged(h, "Terminating WeChat process"));
    }
}

TEST(MultiRun, ACountThatIsNoWholeNumberFailsNamingIt) {
    Harness h(two_instances());
    h.set_setting("wechat_count", "two");

    const auto outcome = h.call("multi_run");

    EXPECT_EQ(outcome.kind, platform::CallOutcome::Kind::Failed);
    EXPECT_THAT(outcome.error, HasSubstr("two"));
    EXPECT_EQ(terminated_count(h), 0u);
    EXPECT_THAT(started(h), IsEmpty());
}

// The confirmation names how many WeChats multi-open would end: those whose image name
// holds "WeChat" (a lower-case name is not ended).
TEST(MultiRun, TheCountOfWeChatsToEndIsThoseItWouldEnd) {
    Harness h(two_instances({{"instances", json::array({json::object(), {{"image_name", "wechat.exe"}}, json::object()})}}));
    EXPECT_EQ(h.call("running_wechats").value, 2);
    h.set_setting("wechat_count", "1");
    h.call("multi_run");
    EXPECT_EQ(terminated_count(h), 2u);
}

// The page's field stops at 20, and so does the host, whatever the store holds: above
// it nothing is started, as for a count that is no whole number, and a line says the most.
TEST(MultiRun, ACountAboveTheMostStartsNothingAndSaysTheMost) {
    const struct {
        const char* count;
        bool refused;
    } cases[] = {{"20", false}, {"21", true}, {"100000", true}, {"99999999999999999", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        Harness h(two_instances());
        h.set_setting("wechat_count", c.count);
        const auto outcome = h.call("multi_run");
        if (!c.refused) {
            EXPECT_EQ(outcome.kind, platform::CallOutcome::Kind::Ok) << outcome.error;
            EXPECT_EQ(started(h).size(), 20u);
            continue;
        }
        const StatusLine most{"多开数量 [" + std::string(c.count) + "] 超过上限, 最多多开 20 个, 未启动微信, 没有关闭任何微信", "e"};
        EXPECT_EQ(outcome.kind, platform::CallOutcome::Kind::Failed);
        EXPECT_EQ(outcome.error, most.text);
        EXPECT_THAT(started(h), IsEmpty());
        EXPECT_THAT(h.status_lines(), ElementsAre(asked(c.count), most));
    }
}

TEST(MultiRun, TheCountLineShowsTheSettingsTextUnchanged) {
    Harness h(two_instances());
    h.set_setting("wechat_count", " 2");
    h.call("multi_run");
    EXPECT_THAT(h.status_lines(), ElementsAre(asked(" 2"), found(2)));
}

TEST(MultiRun, BothHivesSetTheMachineOneIsUsedAndStored) {
    Harness h(two_instances(
        {{"registry",
          {{"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tencent\\WeChat", {{"InstallPath", machine_folder}}},
           {"HKEY_CURRENT_USER\\SOFTWARE\\Tencent\\WeChat", {{"InstallPath", user_folder}}}}},
         {"files", json::array({machine_exe, user_exe})}}));
    h.set_setting("wechat_count", "1");
    h.call("multi_run");
    EXPECT_THAT(started(h), ElementsAre(machine_exe));
    EXPECT_EQ(h.stored_setting("wechat_path"), machine_exe);
}

TEST(MultiRun, AMachineFolderThatIsGoneLeadsToTheUsersOne) {
    Harness h(two_instances(
        {{"registry",
          {{"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tencent\\WeChat", {{"InstallPath", machine_folder}}},
           {"HKEY_CURRENT_USER\\SOFTWARE\\Tencent\\WeChat", {{"InstallPath", user_folder}}}}},
         {"files", json::array({user_exe})}}));
    h.set_setting("wechat_count", "1");
    h.call("multi_run");
    EXPECT_THAT(started(h), ElementsAre(user_exe));
    EXPECT_EQ(h.stored_setting("wechat_path"), user_exe);
}

TEST(MultiRun, AStoredPathIsUsedWithoutTheRegistry) {
    // Reading the registry would log the failure of its machine hive.
    Harness h(two_instances({{"files", json::array({machine_exe, user_exe})}}));
    h.desktop().set_registry_failure(platform::Hive::LocalMachine, "SOFTWARE\\Tencent\\WeChat",
                                     "[WinError 5] Access is denied");
    h.set_setting("wechat_path", user_exe);
    h.set_setting("wechat_count", "2");

    h.call("multi_run");

    EXPECT_THAT(started(h), ElementsAre(user_exe, user_exe));
    EXPECT_FALSE(logged(h, "Error accessing Windows Registry"));
    EXPECT_EQ(h.stored_setting("wechat_path"), user_exe);
}

// wechat_path is a setting the page can write: only an existing WeChat.exe is started;
// anything else starts nothing, says why in a status line and is no failure.
TEST(MultiRun, OnlyAnExistingWeChatExeIsStarted) {
    const std::string elsewhere = "C:\\Windows\\System32\\cmd.exe";
    const struct {
        std::string stored;
        std::optional<std::string> refusal;
    } cases[] = {
        {user_exe, "微信路径的文件不存在, 不启动: " + user_exe},  // no such file
        {elsewhere, "微信路径不是 WeChat.exe 或 Weixin.exe, 不启动: " + elsewhere},
        {machine_folder + "\\WeChat.exe.bat", "微信路径不是 WeChat.exe 或 Weixin.exe, 不启动: " + machine_folder + "\\WeChat.exe.bat"},
        {machine_folder, "微信路径不是 WeChat.exe 或 Weixin.exe, 不启动: " + machine_folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Harness h(two_instances({{"files", json::array({machine_exe, elsewhere, machine_folder + "\\WeChat.exe.bat"})}}));
        h.set_setting("wechat_path", c.stored);
        h.set_setting("wechat_count", "2");

        const auto outcome = h.call("multi_run");

        EXPECT_EQ(outcome.kind, platform::CallOutcome::Kind::Ok) << outcome.error;
        EXPECT_THAT(started(h), IsEmpty());
        // Nothing started: no wait for windows, and no count that reads as if it had.
        EXPECT_THAT(h.status_lines(), ElementsAre(asked("2"), StatusLine{*c.refusal + ", 没有关闭任何微信", "e"}));
        EXPECT_EQ(h.stored_setting("wechat_path"), c.stored);
    }
}

TEST(MultiRun, TheWeChatExeCheckTakesLetterCaseAsideAndEitherSeparator) {
    Harness h(two_instances({{"files", json::array({"C:\\WX\\wechat.EXE", "C:/WX/WeChat.exe"})}}));
    EXPECT_EQ(tasks::mp_multi::why_not_started("C:\\WX\\wechat.EXE"), std::nullopt);
    EXPECT_EQ(tasks::mp_multi::why_not_started("C:/WX/WeChat.exe"), std::nullopt);
    EXPECT_NE(tasks::mp_multi::why_not_started("C:/WX/WeChat.exe/evil.exe"), std::nullopt);
    EXPECT_NE(tasks::mp_multi::why_not_started(""), std::nullopt);
}

// The desktop's files as they are, but as seen by a program run as administrator: the
// paths named are ones the user's unelevated programs can change.
struct ElevatedFiles final : platform::Files {
    platform::Files& files;
    std::vector<std::string> changeable;
    ElevatedFiles(platform::Files& f, std::vector<std::string> c) : files(f), changeable(std::move(c)) {}
    bool exists(const std::string& path) override { return files.exists(path); }
    std::string join(const std::string& folder, const std::string& name) override { return files.join(folder, name); }
    bool changeable_by_less_privileged(const std::string& path) override {
        return std::find(changeable.begin(), changeable.end(), path) != changeable.end();
    }
};

TEST(MultiRun, RunAsAdministratorItStartsOnlyAWeChatThatUnelevatedProgramsCannotChange) {
    const std::string refusal = "本程序以管理员身份运行, 不启动非管理员程序也能改动的微信: " + user_exe +
                                " (请把微信安装到 Program Files 下, 或不以管理员身份运行本程序), 没有关闭任何微信";
    const struct {
        const char* name;
        std::vector<std::string> changeable;
        bool starts;
    } cases[] = {
        {"nothing changeable", {}, true},
        {"its folder takes new files (a DLL beside it)", {user_folder}, false},
        {"the file itself", {user_exe}, false},
        {"another folder only", {"D:\\Apps"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(two_instances({{"files", json::array({user_exe})}}));
        ElevatedFiles files(*platform::services().files, c.changeable);
        platform::services().files = &files;
        h.set_setting("wechat_path", user_exe);
        h.set_setting("wechat_count", "2");

        const auto outcome = h.call("multi_run");

        EXPECT_EQ(outcome.kind, platform::CallOutcome::Kind::Ok) << outcome.error;
        if (c.starts) {
            EXPECT_THAT(started(h), ElementsAre(user_exe, user_exe));
        } else {
            EXPECT_THAT(started(h), IsEmpty());
            EXPECT_THAT(h.status_lines(), ElementsAre(asked("2"), StatusLine{refusal, "e"}));
        }
        platform::services().files = &files.files;
    }
}

TEST(MultiRun, WithoutAnInstallFolderNothingIsStartedOrStored) {
    Harness h(two_instances({{"registry", json::object()}}));
    h.set_setting("wechat_count", "2");

    const auto outcome = h.call("multi_run");

    EXPECT_EQ(outcome.kind, platform::CallOutcome::Kind::Ok) << outcome.error;
    EXPECT_EQ(terminated_count(h), 0u);
    EXPECT_THAT(started(h), IsEmpty());
    EXPECT_EQ(h.stored_setting("wechat_path"), "");
    EXPECT_THAT(h.status_lines(), ElementsAre(asked("2"), StatusLine{"没有找到微信的安装位置, 不启动, 没有关闭任何微信", "e"}));
    EXPECT_TRUE(logged(h, "no WeChat is started"));
}

TEST(MultiRun, AProcessThatRefusesToEndIsLeftAndTheLaunchGoesOn) {
    Harness h(two_instances({{"instances", json::array({{{"refuses_to_end", true}}, json::object()})}}));
    h.set_setting("wechat_count", "2");

    const auto outcome = h.call("multi_run");

    EXPECT_EQ(outcome.kind, platform::CallOutcome::Kind::Ok) << outcome.error;
    EXPECT_EQ(terminated_count(h), 1u);
    EXPECT_THAT(started(h), ElementsAre(machine_exe, machine_exe));
    EXPECT_THAT(h.status_lines(), ElementsAre(asked("2"), found(3)));
    EXPECT_TRUE(logged(h, "could not be ended"));
}

}  // namespace
