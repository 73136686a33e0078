#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include <unistd.h>

#include "platform/sim/wechat.h"

using namespace platform;
using namespace platform::sim;
using nlohmann::json;

namespace {

struct WeChatDesktop : ::testing::Test {
    VirtualClock clock;
    Desktop desktop{clock};

    void build(const char* document) { build_desktop(desktop, parse_scenario(json::parse(document))); }

    std::vector<ProcessEntry> processes() { return desktop.processes().list(); }

    std::vector<TopLevelWindow> windows_of(Pid pid) {
        std::vector<TopLevelWindow> result;
        for (const auto& w : desktop.windows().list())
            if (w.owner_pid == pid) result.push_back(w);
        return result;
    }

    // The first window of the class owned by pid in Z order, as WeChat discovery sees it.
    std::optional<TopLevelWindow> first_main_window(Pid pid) {
        for (const auto& w : windows_of(pid))
            if (w.class_name == "WeChatMainWndForPC") return w;
        return std::nullopt;
    }

    NodePtr child_named(const NodePtr& parent, const std::string& name) {
        for (const auto& child : parent->children)
            if (child->info.name == name) return child;
        return nullptr;
    }

    NodePtr button(WeChatInstance& instance, const std::string& name) {
        for (const auto& bar : instance.main_root->children)
            if (auto found = child_named(bar, name)) return found;
        return nullptr;
    }

    // Clicks as a person would: the pointer to the centre, then the button.
    void click_at_centre(const NodePtr& node) {
        desktop.move_pointer(node->info.rect.center_x(), node->info.rect.center_y());
        desktop.click();
    }

    Pid wechat_pid(size_t index) {
        std::vector<Pid> pids;
        for (const auto& p : processes())
            if (p.image_name == "WeChat.exe") pids.push_back(p.pid);
        return pids.at(index);
    }
};

// Depth below the desktop root of the first node named `name`, 0 when there is none.
int depth_of(const NodePtr& node, const std::string& name, int depth = 0) {
    if (depth > 0 && node->info.name == name) return depth;
    for (const auto& child : node->children)
        if (int found = depth_of(child, name, depth + 1)) return found;
    return 0;
}

}  // namespace

TEST_F(WeChatDesktop, ProcessesComeInScenarioOrderAfterTheOwnProgram) {
    build(R"({"instances": [{}, {"signed_in": false}, {"image_name": "wechat.exe"}],
              "processes": ["explorer.exe", {"image_name": "WeChatUpdate.exe", "refuses_to_end": true}]})");
    const auto list = processes();
    std::vector<std::string> images;
    for (const auto& p : list) images.push_back(p.image_name);
    EXPECT_EQ(images, (std::vector<std::string>{WX_DEV_LAUNCHER_IMAGE, "WeChat.exe", "WeChat.exe",
                                                "wechat.exe", "explorer.exe", "WeChatUpdate.exe"}));
    for (size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1].pid, list[i].pid);
    EXPECT_THROW(desktop.terminate(list[5].pid), std::runtime_error);
    EXPECT_TRUE(desktop.terminate(list[4].pid));
}

TEST_F(WeChatDesktop, OwnProgramHasOneVisibleWindowInFront) {
    build(R"({"instances": [{}]})");
    const Pid own = processes().front().pid;
    const auto own_windows = windows_of(own);
    ASSERT_EQ(own_windows.size(), 1u);
    EXPECT_TRUE(own_windows[0].visible);
    EXPECT_EQ(own_windows[0].class_name, "WxAssistMainWindow");
    EXPECT_EQ(own_windows[0].title, "微信助手");
    EXPECT_EQ(desktop.windows().list().front().handle, own_windows[0].handle);
    EXPECT_TRUE(desktop.foreground_log.empty());  // building brings nothing to the front
}

TEST_F(WeChatDesktop, SignedInInstanceHasItsMainWindowInTheStateAsked) {
    build(R"({"instances": [{}, {"main_window": "minimized"}, {"main_window": "hidden"},
                            {"refuse_foreground": true}]})");
    struct Expected {
        bool visible, minimized, refuses;
    };
    const Expected expected[] = {{true, false, false}, {true, true, false}, {false, false, false},
                                 {true, false, true}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Pid pid = wechat_pid(i);
        auto* instance = wechat_instance(desktop, pid);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->pid, pid);
        const auto main = first_main_window(pid);
        ASSERT_TRUE(main);
        EXPECT_EQ(main->handle, instance->main_window);
        EXPECT_EQ(main->title, "微信");
        EXPECT_EQ(windows_of(pid).size(), 1u);
        auto* window = desktop.window(instance->main_window);
        EXPECT_EQ(window->visible, expected[i].visible) << i;
        EXPECT_EQ(window->minimized, expected[i].minimized) << i;
        EXPECT_EQ(window->refuse_foreground, expected[i].refuses) << i;
        EXPECT_EQ(window->root, instance->main_root);
    }
    EXPECT_FALSE(desktop.set_foreground(wechat_instance(desktop, wechat_pid(3))->main_window));
    EXPECT_TRUE(desktop.set_foreground(wechat_instance(desktop, wechat_pid(0))->main_window));
    EXPECT_EQ(desktop.foreground_log, std::vector<std::string>{"微信"});
}

TEST_F(WeChatDesktop, InstanceNotSignedInShowsOnlyItsSignInWindow) {
    build(R"({"instances": [{"signed_in": false}]})");
    const Pid pid = wechat_pid(0);
    const auto windows = windows_of(pid);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].class_name, "WeChatLoginWndForPC");
    EXPECT_EQ(windows[0].title, "微信");
    EXPECT_TRUE(windows[0].visible);
    EXPECT_FALSE(first_main_window(pid));
}

TEST_F(WeChatDesktop, RegistryAndFilesAreSetUp) {
    build(R"({"registry": {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tencent\\WeChat": {"InstallPath": "C:\\WeChat"},
                           "HKEY_CURRENT_USER\\SOFTWARE\\Tencent\\WeChat": {"InstallPath": "D:\\WeChat"}},
              "files": ["C:\\WeChat\\WeChat.exe"]})");
    auto& registry = desktop.registry();
    EXPECT_EQ(registry.read_string(Hive::LocalMachine, "SOFTWARE\\Tencent\\WeChat", "InstallPath").value,
              "C:\\WeChat");
    EXPECT_EQ(registry.read_string(Hive::CurrentUser, "SOFTWARE\\Tencent\\WeChat", "InstallPath").value,
              "D:\\WeChat");
    EXPECT_EQ(registry.read_string(Hive::CurrentUser, "SOFTWARE\\Other", "InstallPath").status,
              RegistryRead::Status::Missing);
    EXPECT_TRUE(desktop.files().exists("C:\\WeChat\\WeChat.exe"));
    EXPECT_TRUE(desktop.files().exists("C:\\WeChat"));
    EXPECT_FALSE(desktop.files().exists("D:\\WeChat"));
}

TEST_F(WeChatDesktop, ADesktopTextDeeperThanATreeWalkCanGoIsRefused) {
    EXPECT_THROW(parse_scenario(json{{"desktop_texts", json::array({{{"depth", 1001}}})}}), ScenarioError);
}

TEST_F(WeChatDesktop, DesktopTextsLieExactlyAtTheirDepth) {
    for (int depth : {1, 3, 8, 9, 1000}) {
        VirtualClock own_clock;
        Desktop fresh{own_clock};
        build_desktop(fresh, parse_scenario(json{
                                 {"processes", json::array({"explorer.exe"})},
                                 {"desktop_texts", json::array({{{"name", "取消"}, {"depth", depth}}})}}));
        EXPECT_EQ(depth_of(fresh.desktop_root(), "取消"), depth);
        // Inside a window of an ordinary process, where a click reaches it.
        const auto list = fresh.processes().list();
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(fresh.windows_of(list[1].pid).size(), 1u);
        auto root = fresh.windows_of(list[1].pid).front()->root;
        std::function<NodePtr(const NodePtr&)> find = [&](const NodePtr& node) -> NodePtr {
            if (node->info.name == "取消") return node;
            for (const auto& child : node->children)
                if (auto found = find(child)) return found;
            return nullptr;
        };
        auto text = find(root);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->info.control_type, ControlType::Text);
        EXPECT_EQ(fresh.hit_test(text->info.rect.center_x(), text->info.rect.center_y()), text);
    }
}

TEST_F(WeChatDesktop, DesktopTextWithoutOtherProcessesGetsTheShell) {
    build(R"({"instances": [{}], "desktop_texts": [{"depth": 2}]})");
    EXPECT_EQ(processes().back().image_name, "explorer.exe");
    EXPECT_EQ(depth_of(desktop.desktop_root(), "取消"), 2);
}

TEST_F(WeChatDesktop, NavigationButtonsAreWhereTheyAreShown) {
    build(R"({"instances": [{}]})");
    auto& instance = *wechat_instance(desktop, wechat_pid(0));
    desktop.bring_to_front(instance.main_window);
    const auto window_rect = instance.main_root->info.rect;
    for (const char* name : {"聊天", "通讯录", "收藏", "朋友圈"}) {
        auto b = button(instance, name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->info.control_type, ControlType::Button);
        const auto r = b->info.rect;
        EXPECT_TRUE(window_rect.contains(r.left, r.top) && window_rect.contains(r.right - 1, r.bottom - 1));
        EXPECT_EQ(desktop.hit_test(r.center_x(), r.center_y()), b) << name;
        EXPECT_FALSE(instance.content->info.rect.contains(r.center_x(), r.center_y()));
    }
}

TEST_F(WeChatDesktop, ClickingTheNavigationButtonsShowsTheirViews) {
    build(R"({"instances": [{"contacts": [{"name": "安娜", "letter": "A"}]}]})");
    auto& instance = *wechat_instance(desktop, wechat_pid(0));
    desktop.bring_to_front(instance.main_window);
    auto shown = [&] { return instance.content->children.at(0)->info.name; };
    EXPECT_EQ(shown(), "会话");

    click_at_centre(button(instance, "收藏"));
    EXPECT_EQ(shown(), "收藏");
    click_at_centre(button(instance, "通讯录"));
    EXPECT_NE(shown(), "收藏");
    EXPECT_NE(shown(), "会话");
    click_at_centre(button(instance, "聊天"));
    EXPECT_EQ(shown(), "会话");
}

TEST_F(WeChatDesktop, MomentsWindowOpensAboveTheMainWindowWithTheSameClass) {
    build(R"({"instances": [{}, {}]})");
    auto& instance = *wechat_instance(desktop, wechat_pid(0));
    desktop.bring_to_front(instance.main_window);
    click_at_centre(button(instance, "朋友圈"));
    const auto first = first_main_window(instance.pid);
    ASSERT_TRUE(first);
    EXPECT_NE(first->handle, instance.main_window);
    EXPECT_EQ(first->title, "朋友圈");
    // The other instance is not touched.
    EXPECT_EQ(windows_of(wechat_pid(1)).size(), 1u);
}

TEST_F(WeChatDesktop, ButtonsFollowTheWindowWhenItIsMaximised) {
    build(R"({"instances": [{}]})");
    auto& instance = *wechat_instance(desktop, wechat_pid(0));
    desktop.automation().maximize_window(instance.main_root);
    EXPECT_EQ(instance.main_root->info.rect, desktop.screen());
    desktop.bring_to_front(instance.main_window);
    click_at_centre(button(instance, "收藏"));
    EXPECT_EQ(instance.content->children.at(0)->info.name, "收藏");
    EXPECT_EQ(instance.content->info.rect.right, desktop.screen().right);
}

TEST_F(WeChatDesktop, StartingWeChatAddsAProcessWaitingForSignIn) {
    build(R"({"files": ["C:\\WeChat\\WeChat.exe", "C:\\WeChat\\WECHAT.EXE", "C:\\Tools\\notepad.exe"]})");
    const size_t before = processes().size();
    desktop.processes().start_detached("C:\\WeChat\\WeChat.exe");
    desktop.processes().start_detached("C:\\WeChat\\WECHAT.EXE");
    desktop.processes().start_detached("C:\\Tools\\notepad.exe");
    const auto list = processes();
    ASSERT_EQ(list.size(), before + 3);
    for (size_t i : {before, before + 1}) {
        const auto windows = windows_of(list[i].pid);
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_TRUE(windows[0].visible);
        EXPECT_EQ(windows[0].title, "微信");
        EXPECT_EQ(windows[0].class_name, "WeChatLoginWndForPC");
        EXPECT_FALSE(first_main_window(list[i].pid));
    }
    EXPECT_EQ(list[before + 1].image_name, "WECHAT.EXE");
    EXPECT_EQ(list[before + 2].image_name, "notepad.exe");
    EXPECT_TRUE(windows_of(list[before + 2].pid).empty());
    EXPECT_THROW(desktop.processes().start_detached("C:\\Missing\\WeChat.exe"), std::runtime_error);

    // Ending one removes it with its window.
    EXPECT_TRUE(desktop.terminate(list[before].pid));
    EXPECT_TRUE(windows_of(list[before].pid).empty());
}

TEST_F(WeChatDesktop, ReportListsEveryWeChatInstanceInPidOrder) {
    build(R"({"instances": [{}, {"signed_in": false}], "processes": ["explorer.exe", "WeChat.exe"],
              "files": ["C:\\WeChat\\WeChat.exe"]})");
    const Pid first = wechat_pid(0);
    desktop.instance_report(first)["likes"].push_back("张三");
    desktop.instance_report(first)["messages"].push_back({{"to", "安娜"}, {"text", "你好"}});
    desktop.processes().start_detached("C:\\WeChat\\WeChat.exe");
    const Pid signing_in = wechat_pid(1);
    desktop.terminate(signing_in);
    desktop.clipboard().set_text("你好");

    const auto folder = std::filesystem::temp_directory_path() /
                        ("sim_wechat_report_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    write_report(desktop, folder / "report.json");
    std::ifstream in(folder / "report.json");
    const json report = json::parse(in);
    std::filesystem::remove_all(folder);

    const auto& instances = report.at("instances");
    ASSERT_EQ(instances.size(), 4u);  // two built, one plain WeChat.exe, one started
    for (size_t i = 1; i < instances.size(); ++i)
        EXPECT_LT(instances[i - 1].at("pid").get<Pid>(), instances[i].at("pid").get<Pid>());
    EXPECT_EQ(instances[0].at("pid"), first);
    EXPECT_EQ(instances[0].at("likes"), json::array({"张三"}));
    EXPECT_EQ(instances[0].at("messages"), json::parse(R"([{"to": "安娜", "text": "你好"}])"));
    for (const auto& instance : instances) {
        EXPECT_TRUE(instance.at("messages").is_array());
        EXPECT_TRUE(instance.at("likes").is_array());
        EXPECT_TRUE(instance.at("comments").is_array());
    }
    EXPECT_EQ(instances[1].at("pid"), signing_in);  // ended, but what it did still counts
    EXPECT_EQ(report.at("started"), json::array({"C:\\WeChat\\WeChat.exe"}));
    ASSERT_EQ(report.at("terminated").size(), 1u);
    EXPECT_EQ(report.at("clipboard"), "你好");
}

TEST_F(WeChatDesktop, BuiltinScenarioBuildsTwoSignedInInstances) {
    build_desktop(desktop, builtin_scenario());
    std::vector<Pid> pids;
    for (const auto& p : processes())
        if (p.image_name == "WeChat.exe") pids.push_back(p.pid);
    ASSERT_EQ(pids.size(), 2u);
    for (Pid pid : pids) {
        auto* instance = wechat_instance(desktop, pid);
        ASSERT_NE(instance, nullptr);
        EXPECT_TRUE(first_main_window(pid));
        EXPECT_GE(instance->setup.contacts.size(), 20u);
    }
    EXPECT_EQ(desktop.registry()
                  .read_string(Hive::LocalMachine, "SOFTWARE\\Tencent\\WeChat", "InstallPath")
                  .value,
              "C:\\Program Files\\Tencent\\WeChat");
    EXPECT_TRUE(desktop.files().exists(desktop.files().join("C:\\Program Files\\Tencent\\WeChat", "WeChat.exe")));
}

// Main windows lie where the scenario puts them, else cascaded one caption apart from
// the first, and their buttons and content follow.
TEST_F(WeChatDesktop, MainWindowsLieWhereTheScenarioPutsThemElseCascaded) {
    build(R"({"instances": [{}, {"signed_in": false}, {}, {"rect": [1000, 100, 1700, 700]}]})");
    const Rect first = wechat_instance(desktop, wechat_pid(0))->main_root->info.rect;
    const Rect second = wechat_instance(desktop, wechat_pid(2))->main_root->info.rect;
    EXPECT_EQ(first, (Rect{200, 80, 1200, 880}));
    EXPECT_EQ(second, (Rect{230, 110, 1230, 910}));  // the signed-out one has no main window
    auto& placed = *wechat_instance(desktop, wechat_pid(3));
    EXPECT_EQ(placed.main_root->info.rect, (Rect{1000, 100, 1700, 700}));
    desktop.bring_to_front(placed.main_window);
    click_at_centre(button(placed, "收藏"));
    EXPECT_EQ(placed.content->children.at(0)->info.name, "收藏");
    EXPECT_EQ(placed.content->info.rect.right, 1700);
}
