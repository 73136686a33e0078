// WeChat instance discovery and focus, run control and the stop key, on the simulated
// desktop and virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/g.h"
#include "core/log.h"
#include "core/pause.h"
#include "core/text.h"
#include "platform/sim/desktop.h"
#include "wechat/helper.h"

using namespace platform;
using namespace platform::sim;

namespace {

constexpr const char* main_class = "WeChatMainWndForPC";
constexpr const char* stop_line = "手动退出, 任务结束 e";

// Log lines as they are written, from any thread; the time prefix of status lines cut off.
struct LogRecorder {
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(const std::string& line) {
        std::lock_guard lock(mutex);
        const bool timed = line.size() > 9 && line[2] == ':' && line[5] == ':' && line[8] == ' ';
        lines.push_back(timed ? line.substr(9) : line);
    }
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return lines;
    }
    long count(const std::string& line) {
        auto copy = all();
        return std::count(copy.begin(), copy.end(), line);
    }
};

// A keyboard hook that counts the waits on it, to see how many watchers there are.
struct CountingHook final : KeyboardHook {
    KeyboardHook& inner;
    std::atomic<int> waits{0};
    std::atomic<int> waiting{0};
    std::atomic<int> most_waiting{0};
    explicit CountingHook(KeyboardHook& hook) : inner(hook) {}
    void wait_for_key(platform::StopKey key) override {
        ++waits;
        const int now = ++waiting;
        int seen = most_waiting;
        while (now > seen && !most_waiting.compare_exchange_weak(seen, now)) {
        }
        try {
            inner.wait_for_key(key);
        } catch (...) {
            --waiting;
            throw;
        }
        --waiting;
    }
};

// An object that lives as long as the process, held where the leak checker sees it.
template <typename T, typename... Args>
T& for_the_process(Args&&... args) {
    static auto* kept = new std::vector<std::shared_ptr<void>>();
    auto object = std::make_shared<T>(std::forward<Args>(args)...);
    kept->push_back(object);
    return *object;
}

struct HelperFixture : ::testing::Test {
    // The stop watcher is a detached thread that may outlive a test's scope: what it
    // reaches lives for the whole process.
    VirtualClock& clock = for_the_process<VirtualClock>();
    Desktop& desktop = for_the_process<Desktop>(clock);
    CountingHook& hook = for_the_process<CountingHook>(desktop.keyboard_hook());
    std::shared_ptr<LogRecorder> log = std::make_shared<LogRecorder>();
    Services saved = services();
    // The test's thread takes part in virtual time as a task's worker does.
    ClockParticipant participant{clock};

    void SetUp() override {
        app::reset_globals();
        desktop.install();
        services().clock = &clock;
        services().keyboard_hook = &hook;
        app::g().evaluate_js_def = [](const std::string&) { return Json(); };
        app::set_log_observer([log = log](const std::string& line) { log->add(line); });
    }

    void TearDown() override {
        // End a watcher that still waits, silently, and let one that is bringing the
        // windows back finish its passes.
        desktop.keyboard_hook_fails = false;
        app::g().running = false;
        if (wechat::stop_watcher_waiting()) desktop.schedule_shift(clock.now());
        for (int i = 0; i < 10000 && (wechat::stop_watcher_waiting() || hook.waiting > 0); ++i) clock.sleep_for(1);
        clock.sleep_for(5);
        app::set_log_observer(nullptr);
        app::reset_globals();
        services() = saved;
    }

    Pid add_wechat(WindowHandle* main = nullptr, const std::string& image = "WeChat.exe") {
        const Pid pid = desktop.add_process(image);
        auto handle = desktop.add_window(pid, make_node(ControlType::Window, "微信", {0, 0, 800, 600}, main_class));
        if (main) *main = handle;
        return pid;
    }

    // The program's own window, as the installed program shows it.
    WindowHandle add_own_window() {
        if (!own_pid) {
            own_pid = desktop.add_process("wxassist.exe");  // whatever the program's image is called
            desktop.set_own_process(own_pid);
        }
        return desktop.add_window(own_pid, make_node(ControlType::Window, "助手", {0, 0, 720, 840}, "OwnWnd"));
    }
    Pid own_pid = 0;

    long own_activations() {
        return std::count(desktop.foreground_log.begin(), desktop.foreground_log.end(), "助手");
    }

    // A task's loop as the tasks run it: a stop check between steps of one second.
    // Returns the virtual time at which the run ended (by the abort), or -1 when it
    // reached its normal end after `steps` steps.
    double run_task(int steps) {
        wechat::start_stop_watcher();
        try {
            for (int i = 0; i < steps; ++i) {
                wechat::is_exit();
                clock.sleep_for(1);
            }
        } catch (const wechat::TaskAbort&) {
            return clock.now();
        }
        app::g().running = false;  // the entry's normal end
        return -1;
    }
};

}  // namespace

// --- discovery and focus ---

TEST_F(HelperFixture, WeChatInstancesAreImageNamesEqualToWechatExeInAnyCase) {
    const std::map<std::string, bool> images = {
        {"WeChat.exe", true},       {"wechat.exe", true},  {"WECHAT.EXE", true},
        {"WeChatAppEx.exe", false}, {"mywechat.exe", false}, {"wechat.exe.bak", false},
        {"WeChat", false},          {" wechat.exe", false}, {"WeChatApp.exe", false},
    };
    std::vector<Pid> expected;
    for (const auto& [image, counts] : images) {
        const Pid pid = desktop.add_process(image);
        if (counts) expected.push_back(pid);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(wechat::get_wechat_pid(), expected);
    EXPECT_DOUBLE_EQ(clock.now(), 1.0);
}

TEST_F(HelperFixture, NoWeChatStillTakesTheOneSecondPause) {
    desktop.add_process("explorer.exe");
    EXPECT_TRUE(wechat::get_wechat_pid().empty());
    EXPECT_DOUBLE_EQ(clock.now(), 1.0);
}

TEST_F(HelperFixture, ThreeInstancesAreVisitedInAscendingPidOrder) {
    std::vector<Pid> pids = {add_wechat(), add_wechat(), add_wechat()};
    ASSERT_EQ(wechat::get_wechat_pid(), pids);
    for (Pid pid : pids) wechat::open_wechat(pid);
    EXPECT_EQ(desktop.foreground_log, (std::vector<std::string>{"微信", "微信", "微信"}));
    EXPECT_DOUBLE_EQ(clock.now(), 1.0 + 3 * 2.0);
}

TEST_F(HelperFixture, TheMomentsWindowAboveTheMainWindowIsTheFirstMatch) {
    WindowHandle main = 0;
    const Pid pid = add_wechat(&main);
    const auto moments = desktop.add_window(pid, make_node(ControlType::Window, "朋友圈", {0, 0, 500, 800}, main_class));
    desktop.add_window(pid, make_node(ControlType::Window, "菜单", {}, "CMenuWnd"));
    add_wechat();  // another instance on top of everything
    EXPECT_EQ(wechat::find_wechat_main_windows_by_pid(pid), (std::vector<WindowHandle>{moments, main}));

    desktop.window(moments)->minimized = true;
    wechat::open_wechat(pid);
    EXPECT_EQ(desktop.foreground_log.back(), "朋友圈");
    EXPECT_FALSE(desktop.window(moments)->minimized);
    EXPECT_TRUE(wechat::find_wechat_main_windows_by_pid(9999).empty());
}

TEST_F(HelperFixture, AMinimisedOrHiddenMainWindowIsShownAndBroughtToTheFront) {
    for (bool hidden : {false, true}) {
        WindowHandle main = 0;
        const Pid pid = add_wechat(&main);
        add_own_window();  // something else in front
        auto* window = desktop.window(main);
        if (hidden)
            window->visible = false;
        else
            window->minimized = true;
        EXPECT_EQ(wechat::find_wechat_main_windows_by_pid(pid), std::vector<WindowHandle>{main});

        const double before = clock.now();
        wechat::open_wechat(pid);
        window = desktop.window(main);
        EXPECT_TRUE(window->visible && !window->minimized) << "hidden " << hidden;
        EXPECT_EQ(desktop.windows().list().front().handle, main) << "hidden " << hidden;
        EXPECT_DOUBLE_EQ(clock.now() - before, 2.0);
    }
}

TEST_F(HelperFixture, AnInstanceWithoutAMainWindowFailsAtOnceAndTouchesNothing) {
    const Pid pid = desktop.add_process("WeChat.exe");
    const auto login = desktop.add_window(pid, make_node(ControlType::Window, "微信", {}, "WeChatLoginWndForPC"));
    desktop.window(login)->minimized = true;
    EXPECT_THROW(wechat::open_wechat(pid), std::runtime_error);
    EXPECT_TRUE(desktop.foreground_log.empty());
    EXPECT_TRUE(desktop.window(login)->minimized);
    EXPECT_EQ(clock.now(), 0);
}

TEST_F(HelperFixture, ARefusedForegroundFailsAfterTheRestore) {
    WindowHandle main = 0;
    const Pid pid = add_wechat(&main);
    auto* window = desktop.window(main);
    window->minimized = true;
    window->refuse_foreground = true;
    EXPECT_THROW(wechat::open_wechat(pid), std::runtime_error);
    EXPECT_FALSE(desktop.window(main)->minimized);
    EXPECT_TRUE(desktop.foreground_log.empty());
    EXPECT_EQ(clock.now(), 0);
}

TEST_F(HelperFixture, GetWindowsCountsVisibleWindowsWithExactlyThatTitle) {
    const Pid pid = desktop.add_process("WeChat.exe");
    auto add = [&](const std::string& title, bool visible) {
        return desktop.add_window(pid, make_node(ControlType::Window, title, {}, "WeChatLoginWndForPC"), visible);
    };
    const auto shown = add("微信", true);
    add("微信", false);
    add("微信 - 文件传输助手", true);
    add(" 微信", true);
    add("WeChat", true);
    const auto found = wechat::get_windows("微信");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].handle, shown);
    EXPECT_TRUE(wechat::get_windows("wechat").empty());
    EXPECT_TRUE(wechat::get_windows("没有").empty());
}

// --- run control ---

TEST(TaskAbortKind, HandlersOfOrdinaryFailuresLetItPass) {
    static_assert(!std::is_base_of_v<std::exception, wechat::TaskAbort>);
    bool passed = false;
    try {
        try {
            throw wechat::TaskAbort{};
        } catch (const std::exception&) {
            FAIL() << "an ordinary handler caught the abort";
        }
    } catch (...) {
        passed = true;
    }
    EXPECT_TRUE(passed);
}

TEST_F(HelperFixture, ShiftDuringARunStopsItOnceAndBringsTheOwnWindowsBack) {
    const auto own = add_own_window();
    desktop.window(own)->minimized = true;
    add_wechat();  // WeChat in front, as during a task
    desktop.schedule_shift(5.5);

    const double ended = run_task(100);
    EXPECT_DOUBLE_EQ(ended, 6.0);  // the first stop check after the press
    EXPECT_FALSE(app::g().running);
    clock.sleep_for(10);
    EXPECT_EQ(log->count(stop_line), 1);
    EXPECT_EQ(log->count("任务结束 w"), 0);
    EXPECT_EQ(own_activations(), 5);
    EXPECT_FALSE(desktop.window(own)->minimized);
    EXPECT_EQ(desktop.windows().list().front().handle, own);
    EXPECT_FALSE(wechat::stop_watcher_waiting());
}

TEST_F(HelperFixture, TheOwnWindowsAreTheVisibleOnesOfTheProgramsOwnProcess) {
    add_own_window();
    add_own_window();
    desktop.add_window(own_pid, make_node(ControlType::Window, "隐藏", {}, "OwnWnd"), false);
    // Other processes by the program's image names, a second copy of it among them.
    for (const char* image : {"main.exe", WX_DEV_LAUNCHER_IMAGE, "wxassist.exe"})
        desktop.add_window(desktop.add_process(image), make_node(ControlType::Window, "助手", {0, 0, 720, 840}, "OwnWnd"));
    wechat::window_activate();
    EXPECT_EQ(own_activations(), 2);
    EXPECT_EQ(desktop.foreground_log.size(), 2u);
}

TEST_F(HelperFixture, ShiftAfterANormalEndWritesNothingAndTheNextRunStartsANewWatcher) {
    add_own_window();
    EXPECT_EQ(run_task(3), -1);
    EXPECT_TRUE(wechat::stop_watcher_waiting());  // it outlives the run
    desktop.schedule_shift(clock.now() + 1);
    clock.sleep_for(5);
    EXPECT_EQ(log->count(stop_line), 0);
    EXPECT_EQ(own_activations(), 0);
    EXPECT_FALSE(wechat::stop_watcher_waiting());
    EXPECT_EQ(hook.waits, 1);

    desktop.schedule_shift(clock.now() + 2.5);
    EXPECT_GT(run_task(100), 0);
    EXPECT_EQ(hook.waits, 2);
    clock.sleep_for(5);
    EXPECT_EQ(log->count(stop_line), 1);
}

TEST_F(HelperFixture, TwoRunsShareOneWatcherAndOneShiftGivesOneLine) {
    add_own_window();
    EXPECT_EQ(run_task(3), -1);
    desktop.schedule_shift(clock.now() + 1.5);
    EXPECT_GT(run_task(100), 0);
    clock.sleep_for(5);
    EXPECT_EQ(hook.waits, 1);
    EXPECT_EQ(hook.most_waiting, 1);
    EXPECT_EQ(log->count(stop_line), 1);
}

TEST_F(HelperFixture, RunsStartingTogetherStartOneWatcher) {
    std::vector<std::thread> starters;
    for (int i = 0; i < 8; ++i) starters.emplace_back([] { wechat::start_stop_watcher(); });
    for (auto& t : starters) t.join();
    clock.sleep_for(1);
    EXPECT_EQ(hook.waits, 1);
    EXPECT_TRUE(app::g().running);
}

TEST_F(HelperFixture, ARunStartedWhileTheWatcherBringsTheWindowsBackGetsItsOwnWatcher) {
    add_own_window();
    desktop.schedule_shift(1.5);
    EXPECT_GT(run_task(100), 0);  // aborted at 2; the watcher's passes last until 4
    desktop.schedule_shift(3.2);
    const double second = run_task(100);
    EXPECT_GT(second, 3.2);
    EXPECT_LE(second, 4.0);
    clock.sleep_for(5);
    EXPECT_EQ(log->count(stop_line), 2);
}

TEST_F(HelperFixture, AHookFailureStopsTheRunAtItsFirstStopCheck) {
    add_own_window();
    add_wechat();
    desktop.keyboard_hook_fails = true;
    wechat::start_stop_watcher();
    const auto pids = wechat::get_wechat_pid();  // the task's first step
    EXPECT_EQ(pids.size(), 1u);
    EXPECT_THROW(wechat::is_exit(), wechat::TaskAbort);
    const auto lines = log->all();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "the keyboard hook cannot be set");
    EXPECT_EQ(lines[1], stop_line);
}

TEST_F(HelperFixture, ARefusedOwnWindowEndsTheWatchersPasses) {
    const auto own = add_own_window();
    desktop.window(own)->minimized = true;
    desktop.window(own)->refuse_foreground = true;
    desktop.schedule_shift(0.5);
    EXPECT_GT(run_task(100), 0);
    clock.sleep_for(5);
    EXPECT_EQ(log->count(stop_line), 1);
    EXPECT_FALSE(desktop.window(own)->minimized);  // restored before the refusal
    EXPECT_EQ(own_activations(), 0);
    EXPECT_FALSE(wechat::stop_watcher_waiting());
}

TEST_F(HelperFixture, TheStopCheckClicksCancelWithinEightLevelsThenAborts) {
    struct Case {
        int level;  // of the Text "取消" below the desktop root; 0: none
        int clicks;
    };
    for (const Case& c : {Case{2, 1}, Case{8, 1}, Case{9, 0}, Case{0, 0}}) {
        const Pid pid = desktop.add_process("WeChat.exe");
        auto window = make_node(ControlType::Window, "朋友圈", {0, 0, 800, 800}, main_class);
        int clicks = 0;
        if (c.level > 0) {
            NodePtr parent = window;
            for (int level = 2; level < c.level; ++level)
                parent = parent->append(make_node(ControlType::Pane, "层", {0, 0, 800, 800}));
            auto cancel = parent->append(make_node(ControlType::Text, "取消", {300, 300, 340, 320}));
            cancel->on_click = [&] { ++clicks; };
        }
        desktop.add_window(pid, window);

        app::g().running = true;
        EXPECT_NO_THROW(wechat::is_exit());
        app::g().running = false;
        EXPECT_THROW(wechat::is_exit(), wechat::TaskAbort) << "level " << c.level;
        EXPECT_EQ(clicks, c.clicks) << "level " << c.level;
        desktop.remove_process(pid);
    }
}

TEST_F(HelperFixture, AFailedCancelClickIsAnOrdinaryFailure) {
    struct BrokenInput final : Input {
        void move_pointer(long, long) override { throw std::runtime_error("the pointer cannot be moved"); }
        void left_click() override {}
        void press(Key) override {}
        void wheel(int) override {}
    } broken;
    const Pid pid = desktop.add_process("WeChat.exe");
    auto window = make_node(ControlType::Window, "朋友圈", {0, 0, 800, 800}, main_class);
    window->append(make_node(ControlType::Text, "取消", {300, 300, 340, 320}));
    desktop.add_window(pid, window);
    services().input = &broken;
    app::g().running = false;
    EXPECT_THROW(wechat::is_exit(), std::runtime_error);
    services().input = &desktop.input();
}

// --- the randomised pause ---

TEST_F(HelperFixture, DelaySpreadsTwoSecondsEitherWayAndNeverBelowOne) {
    struct Case {
        std::string setting;
        std::map<int, double> shares;  // seconds slept -> expected share of the draws
    };
    const Case cases[] = {
        {"8", {{6, .2}, {7, .2}, {8, .2}, {9, .2}, {10, .2}}},
        {"1", {{1, .6}, {2, .2}, {3, .2}}},
        {"0", {{1, .8}, {2, .2}}},
        {"-4", {{1, 1.0}}},
        {" 3 ", {{1, .2}, {2, .2}, {3, .2}, {4, .2}, {5, .2}}},
    };
    app::seed_random(20240501);
    constexpr int draws = 4000;
    for (const auto& c : cases) {
        std::map<int, int> seen;
        for (int i = 0; i < draws; ++i) {
            const double before = clock.now();
            app::delay(c.setting);
            ++seen[static_cast<int>(clock.now() - before + 0.5)];
        }
        for (const auto& [seconds, count] : seen)
            EXPECT_TRUE(c.shares.count(seconds)) << "\"" << c.setting << "\" slept " << seconds << " s";
        for (const auto& [seconds, share] : c.shares)
            EXPECT_NEAR(seen[seconds] / double(draws), share, 0.03) << "\"" << c.setting << "\", " << seconds << " s";
    }
    const double before = clock.now();
    app::delay(5LL);
    EXPECT_GE(clock.now() - before, 3);
    EXPECT_LE(clock.now() - before, 7);
}

TEST_F(HelperFixture, DelayWithTextThatIsNotAWholeNumberFailsBeforeAnyPause) {
    for (const char* text : {"", "abc", "1.5", "8s", "--1"}) {
        EXPECT_THROW(app::delay(text), std::exception) << text;
        EXPECT_EQ(clock.now(), 0) << text;
    }
}
