// The UI automation vocabulary on the simulated desktop, on virtual time.
#include <gtest/gtest.h>

#include <thread>

#include "platform/sim/desktop.h"
#include "wechat/uia.h"

using namespace platform;
using namespace platform::sim;
using wechat::uia::Control;

namespace {

struct UiaFixture : ::testing::Test {
    VirtualClock clock;
    Desktop desktop{clock};
    // The test's thread takes part in virtual time, as a task's worker does, so that
    // time passes only while it sleeps.
    ClockParticipant participant{clock};
    Services saved = services();

    void SetUp() override {
        desktop.install();
        services().clock = &clock;
        wechat::uia::set_lookup_budget(0.01);
    }
    void TearDown() override {
        services() = saved;
        wechat::uia::set_lookup_budget(0.01);
    }

    // A window on top of the Z order.
    NodePtr add_window(const std::string& title, Rect rect = {0, 0, 800, 600},
                       const std::string& class_name = "Wnd") {
        auto root = make_node(ControlType::Window, title, rect, class_name);
        desktop.add_window(desktop.add_process("app.exe"), root);
        return root;
    }

    // Runs a change of the desktop at virtual time t, as a participant of the clock.
    std::thread at(Seconds t, std::function<void()> change) {
        return participant_thread(clock, [this, t, change = std::move(change)] {
            clock.sleep_until(t);
            std::lock_guard lock(desktop.mutex());
            change();
        });
    }

    void join(std::thread& thread) {
        ClockBlocked blocked(clock);
        thread.join();
    }

    // A chain of Panes `levels` deep below node, the last holding the given leaf.
    static NodePtr nest(const NodePtr& node, int levels, NodePtr leaf) {
        NodePtr current = node;
        for (int i = 0; i < levels; ++i) current = current->append(make_node(ControlType::Pane, "层"));
        return current->append(std::move(leaf));
    }
};

}  // namespace

TEST_F(UiaFixture, MakingAHandleSearchesNothingItsFirstUseDoes) {
    auto window = add_window("微信");
    window->append(make_node(ControlType::Button, "朋友圈", {10, 10, 50, 30}));
    desktop.reset_automation_calls();

    Control button(ControlType::Button, "朋友圈");
    EXPECT_EQ(desktop.automation_calls(), 0u);
    EXPECT_EQ(button.name(), "朋友圈");
    const auto after_lookup = desktop.automation_calls();
    EXPECT_GT(after_lookup, 0u);

    // A resolved handle keeps its element: one properties request per read, no search.
    EXPECT_EQ(button.rect(), (Rect{10, 10, 50, 30}));
    EXPECT_EQ(desktop.automation_calls(), after_lookup + 1);
    // Copies share the search and its result.
    Control copy = button;
    copy.name();
    EXPECT_EQ(desktop.automation_calls(), after_lookup + 2);
}

// The properties come with the element a search, a walk, a children request or the
// focus request returns, and serve its first read; a later read, or one after an input,
// asks the server, so that it sees the element as it is now.
TEST_F(UiaFixture, PropertiesComeWithTheElementAndServeItsFirstRead) {
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "native find" : "walk");
        desktop.native_find = native;
        auto window = add_window("微信");
        auto button = window->append(make_node(ControlType::Button, "发送", {10, 10, 50, 30}));
        auto list = window->append(make_node(ControlType::List, "会话"));
        for (const char* name : {"甲", "乙"}) list->append(make_node(ControlType::ListItem, name));
        desktop.set_focus(button);
        Control(ControlType::List, "会话").element();  // the root is asked for once, here

        desktop.reset_automation_calls();
        Control send(ControlType::Button, "发送");
        EXPECT_EQ(send.rect(), (Rect{10, 10, 50, 30}));
        const auto search_calls = desktop.automation_calls();
        EXPECT_EQ(send.cached_info().name, "发送");  // no call
        EXPECT_EQ(desktop.automation_calls(), search_calls);
        button->info.rect = {20, 20, 60, 40};
        EXPECT_EQ(send.rect(), (Rect{20, 20, 60, 40}));  // the second read asks
        EXPECT_EQ(desktop.automation_calls(), search_calls + 1);
        EXPECT_EQ(send.cached_info().rect, (Rect{20, 20, 60, 40}));

        desktop.reset_automation_calls();
        auto rows = Control(ControlType::List, "会话").children();
        const auto listed = desktop.automation_calls();
        EXPECT_EQ(rows.at(1).name(), "乙");
        EXPECT_EQ(wechat::uia::focused().name(), "发送");
        EXPECT_EQ(desktop.automation_calls(), listed + 1);  // the focus request alone

        // A step to the parent or a sibling brings the properties of the element it
        // reaches, as the server's cache request does: the step and the first read are
        // one call; the read after that asks again.
        desktop.reset_automation_calls();
        const auto second = rows.at(0).next_sibling();
        ASSERT_TRUE(second);
        EXPECT_EQ(second->name(), "乙");
        const auto holder = second->parent();
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->name(), "会话");
        EXPECT_EQ(second->previous_sibling()->name(), "甲");
        EXPECT_EQ(desktop.automation_calls(), 3u);
        EXPECT_EQ(holder->name(), "会话");
        EXPECT_EQ(desktop.automation_calls(), 4u);
        EXPECT_FALSE(second->next_sibling());

        // An input sent after the element was found: its first read asks too.
        Control moved(ControlType::Button, "发送");
        moved.element();
        button->info.rect = {30, 30, 70, 50};
        wechat::uia::press(Key::Down);
        EXPECT_EQ(moved.rect(), (Rect{30, 30, 70, 50}));
        desktop.remove_process(desktop.window_of(window)->owner_pid);
    }
}

TEST_F(UiaFixture, LookupWaitsForTheBudgetThenFailsNamingWhatItSought) {
    add_window("微信");
    EXPECT_DOUBLE_EQ(wechat::uia::lookup_budget(), 0.01);
    Control missing(ControlType::Button, "朋友圈");
    try {
        missing.click();
        FAIL() << "the lookup should fail";
    } catch (const std::runtime_error& failure) {
        EXPECT_NE(std::string(failure.what()).find("Button 朋友圈"), std::string::npos) << failure.what();
    }
    EXPECT_GE(clock.now(), 0.01);
    EXPECT_LT(clock.now(), 0.02);

    Control window(ControlType::Window, "微信", std::string("WeChatMainWndForPC"));
    try {
        window.name();
        FAIL() << "the class name is part of the condition";
    } catch (const std::runtime_error& failure) {
        EXPECT_NE(std::string(failure.what()).find("WeChatMainWndForPC"), std::string::npos);
    }
}

TEST_F(UiaFixture, LookupFindsAnElementThatAppearsWithinTheBudget) {
    auto window = add_window("微信");
    auto late = at(0.005, [&] { window->append(make_node(ControlType::Button, "朋友圈")); });
    Control button(ControlType::Button, "朋友圈");
    EXPECT_EQ(button.name(), "朋友圈");
    join(late);

    // With a larger budget the same lookup waits longer.
    wechat::uia::set_lookup_budget(0.5);
    auto later = at(0.3, [&] { window->append(make_node(ControlType::Text, "晚到")); });
    EXPECT_EQ(Control(ControlType::Text, "晚到").name(), "晚到");
    join(later);
    EXPECT_THROW(wechat::uia::set_lookup_budget(-1), std::invalid_argument);
}

TEST_F(UiaFixture, ZeroBudgetStillSearchesOnce) {
    add_window("微信")->append(make_node(ControlType::Text, "有"));
    wechat::uia::set_lookup_budget(0);
    EXPECT_EQ(Control(ControlType::Text, "有").name(), "有");
    EXPECT_THROW(Control(ControlType::Text, "无").name(), std::runtime_error);
    EXPECT_EQ(clock.now(), 0);
}

TEST_F(UiaFixture, ExistsWaitsUpToItsWait) {
    struct Case {
        std::optional<double> wait;
        Seconds appears_at;  // < 0: present from the start
        bool found;
    };
    const Case cases[] = {
        {std::nullopt, -1, true}, {std::nullopt, 0.005, false}, {0.01, 0.005, true},
        {0.01, 0.05, false},      {0.1, 0.09, true},            {0.1, 0.15, false},
        {0.2, 0.15, true},        {0.2, 0.5, false},            {1.0, 0.95, true},
        {1.0, 1.5, false},
    };
    for (const auto& c : cases) {
        VirtualClock local;
        Desktop d(local);
        ClockParticipant takes_part(local);
        d.install();
        services().clock = &local;
        auto window = make_node(ControlType::Window, "微信", {0, 0, 100, 100}, "Wnd");
        d.add_window(d.add_process("WeChat.exe"), window);
        std::thread appear;
        if (c.appears_at < 0) {
            window->append(make_node(ControlType::Text, "目标"));
        } else {
            appear = participant_thread(local, [&] {
                local.sleep_until(c.appears_at);
                std::lock_guard lock(d.mutex());
                window->append(make_node(ControlType::Text, "目标"));
            });
        }
        Control target(ControlType::Text, "目标");
        const std::string label = "wait " + (c.wait ? std::to_string(*c.wait) : "none") +
                                  ", appears at " + std::to_string(c.appears_at);
        EXPECT_EQ(target.exists(c.wait), c.found) << label;
        if (!c.found) {
            // It gave up once the wait had passed, and not much later.
            EXPECT_GE(local.now(), c.wait.value_or(0)) << label;
            EXPECT_LT(local.now(), c.wait.value_or(0) + 0.011) << label;
        } else {
            // Found: the handle is resolved and does not search again; its first read
            // is answered by the properties that came with it, the next one asks.
            d.reset_automation_calls();
            target.name();
            EXPECT_EQ(d.automation_calls(), 0u) << label;
            target.name();
            EXPECT_EQ(d.automation_calls(), 1u) << label;
        }
        if (appear.joinable()) {
            ClockBlocked blocked(local);
            appear.join();
        }
    }
}

TEST_F(UiaFixture, SearchesTakeTheFirstMatchInDocumentOrderWalkedOrNative) {
    for (bool native : {false, true}) {
        desktop.native_find = native;
        // Two windows: the later-added one lies on top and comes first below the root.
        auto below = add_window("下面");
        below->append(make_node(ControlType::Button, "确定", {}, "below"));
        auto top = add_window("上面");
        auto first_branch = top->append(make_node(ControlType::Pane, "甲"));
        nest(first_branch, 3, make_node(ControlType::Button, "确定", {}, "deep-first"));
        top->append(make_node(ControlType::Button, "确定", {}, "shallow-later"));

        EXPECT_EQ(Control(ControlType::Button, "确定").info().class_name, "deep-first") << native;
        // Below a given element.
        Control lower(ControlType::Window, "下面", std::string("Wnd"));
        EXPECT_EQ(lower.find(ControlType::Button, "确定").info().class_name, "below") << native;
        desktop.remove_process(desktop.window_of(top)->owner_pid);
        desktop.remove_process(desktop.window_of(below)->owner_pid);
    }
}

TEST_F(UiaFixture, NameSearchesUseTheNativeFindInOneCallOthersWalk) {
    auto window = add_window("微信");
    nest(window, 5, make_node(ControlType::Text, "深"));
    for (int i = 0; i < 20; ++i) window->append(make_node(ControlType::Text, "杂" + std::to_string(i)));

    desktop.native_find = true;
    desktop.reset_automation_calls();
    Control(ControlType::Text, "深").element();
    EXPECT_EQ(desktop.automation_calls(), 2u);  // the root, then one find_first

    desktop.reset_automation_calls();
    Control(ControlType::Text, "深", std::nullopt, 8).element();
    EXPECT_GT(desktop.automation_calls(), 2u);  // a depth limit walks

    desktop.native_find = false;
    desktop.reset_automation_calls();
    Control(ControlType::Text, "深").element();
    EXPECT_GT(desktop.automation_calls(), 2u);
}

TEST_F(UiaFixture, SearchDepthCountsLevelsBelowTheScope) {
    // The window is level 1 below the root; a Text n Panes deeper lies at level n + 2.
    struct Case {
        int panes;
        int depth;
        bool found;
    };
    const Case cases[] = {{6, 8, true}, {7, 8, false}, {7, 0, true}, {0, 1, false}, {0, 2, true}};
    for (bool native : {false, true}) {
        desktop.native_find = native;
        for (const auto& c : cases) {
            auto window = add_window("窗");
            nest(window, c.panes, make_node(ControlType::Text, "取消"));
            EXPECT_EQ(Control(ControlType::Text, "取消", std::nullopt, c.depth).exists(), c.found)
                << c.panes << " panes, depth " << c.depth << ", native " << native;
            desktop.remove_process(desktop.window_of(window)->owner_pid);
        }
    }
    // Below a scope the levels start again from it.
    auto window = add_window("窗");
    auto pane = window->append(make_node(ControlType::Pane, "域"));
    nest(pane, 1, make_node(ControlType::Text, "叶"));
    Control scope(ControlType::Pane, "域");
    EXPECT_FALSE(scope.find(ControlType::Text, "叶", std::nullopt, 1).exists());
    EXPECT_TRUE(scope.find(ControlType::Text, "叶", std::nullopt, 2).exists());
}

TEST_F(UiaFixture, AVanishedElementFailsItsHandleAndTheSearchesBelowIt) {
    auto window = add_window("微信");
    auto pane = window->append(make_node(ControlType::Pane, "列表区"));
    pane->append(make_node(ControlType::Text, "旧"));
    Control area(ControlType::Pane, "列表区");
    ASSERT_TRUE(area.exists());

    {
        std::lock_guard lock(desktop.mutex());
        window->remove_child(pane);
        // Something of the same kind takes its place: a resolved handle does not move to it.
        window->append(make_node(ControlType::Pane, "列表区"))->append(make_node(ControlType::Text, "新"));
    }
    // The exists test asks the server, which no longer knows the element.
    EXPECT_FALSE(area.exists());
    try {
        area.name();
        FAIL() << "the element has gone";
    } catch (const ElementGone& gone) {
        EXPECT_NE(std::string(gone.what()).find("Pane 列表区"), std::string::npos) << gone.what();
    }
    EXPECT_THROW(area.children(), ElementGone);
    Control below = area.find(ControlType::Text, "新");
    EXPECT_FALSE(below.exists(0.1));
    EXPECT_THROW(below.name(), std::runtime_error);
    // A fresh handle finds the new one.
    EXPECT_EQ(Control(ControlType::Pane, "列表区").find(ControlType::Text, "新").name(), "新");
}

TEST_F(UiaFixture, ASearchBelowAMissingElementIsFalseOrNamesTheMissingScope) {
    add_window("微信")->append(make_node(ControlType::Button, "发送"));
    Control missing_scope(ControlType::Pane, "聊天");
    Control inner = missing_scope.find(ControlType::Button, "发送");
    EXPECT_FALSE(inner.exists(0.2));
    try {
        inner.click();
        FAIL();
    } catch (const std::runtime_error& failure) {
        EXPECT_NE(std::string(failure.what()).find("Pane 聊天"), std::string::npos) << failure.what();
    }
}

TEST_F(UiaFixture, ClickMovesThePointerToTheCentreAndClicksThere) {
    auto window = add_window("微信", {0, 0, 800, 600});
    auto button = window->append(make_node(ControlType::Button, "朋友圈", {100, 200, 141, 221}));
    auto list = window->append(make_node(ControlType::List, "列表", {300, 0, 800, 600}));
    int clicks = 0;
    std::vector<int> notches;
    button->on_click = [&] { ++clicks; };
    list->on_wheel = [&](int n) {
        notches.push_back(n);
        return true;
    };

    Control(ControlType::Button, "朋友圈").click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(desktop.pointer_x(), 120);
    EXPECT_EQ(desktop.pointer_y(), 210);
    wechat::uia::pointer_click();  // the pointer stayed on the button
    EXPECT_EQ(clicks, 2);

    // The wheel scrolls what the last click left the pointer on.
    wechat::uia::wheel_down(5);
    EXPECT_TRUE(notches.empty());
    Control(ControlType::List, "列表").click();
    wechat::uia::wheel_down(1);
    wechat::uia::wheel_up(50);
    EXPECT_EQ(notches, (std::vector<int>{-1, 50}));
}

TEST_F(UiaFixture, TreeNavigation) {
    auto window = add_window("微信");
    auto list = window->append(make_node(ControlType::List, "会话"));
    for (const char* name : {"甲", "乙", "丙"}) list->append(make_node(ControlType::ListItem, name));

    Control conversations(ControlType::List, "会话");
    auto items = conversations.children();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].name(), "乙");
    EXPECT_EQ(conversations.child(2).name(), "丙");
    EXPECT_THROW(conversations.child(3), std::out_of_range);
    EXPECT_EQ(items[1].next_sibling()->name(), "丙");
    EXPECT_EQ(items[1].previous_sibling()->name(), "甲");
    EXPECT_FALSE(items[2].next_sibling());
    EXPECT_FALSE(items[0].previous_sibling());
    EXPECT_EQ(items[0].parent()->name(), "会话");
    EXPECT_EQ(conversations.parent()->parent()->name(), "桌面");
    EXPECT_FALSE(conversations.parent()->parent()->parent());
    EXPECT_TRUE(items[0].children().empty());
    EXPECT_EQ(items[0].control_type(), ControlType::ListItem);
}

TEST_F(UiaFixture, OffscreenFocusKeysAndClipboard) {
    auto window = add_window("微信");
    auto visible = window->append(make_node(ControlType::ListItem, "在视野"));
    auto hidden = window->append(make_node(ControlType::ListItem, "滚出"));
    hidden->info.offscreen = true;
    auto edit = window->append(make_node(ControlType::Edit, "输入"));
    std::vector<Key> keys;
    edit->on_key = [&](Key key) {
        keys.push_back(key);
        return true;
    };
    desktop.set_focus(edit);

    EXPECT_FALSE(Control(ControlType::ListItem, "在视野").offscreen());
    EXPECT_TRUE(Control(ControlType::ListItem, "滚出").offscreen());
    EXPECT_EQ(wechat::uia::focused().name(), "输入");
    for (Key key : {Key::CtrlA, Key::Delete, Key::CtrlV, Key::Down, Key::Escape}) wechat::uia::press(key);
    EXPECT_EQ(keys, (std::vector<Key>{Key::CtrlA, Key::Delete, Key::CtrlV, Key::Down, Key::Escape}));

    EXPECT_EQ(wechat::uia::clipboard_text(), "");
    wechat::uia::set_clipboard("你好 👋");
    EXPECT_EQ(wechat::uia::clipboard_text(), "你好 👋");
    desktop.clipboard_fails = true;
    EXPECT_THROW(wechat::uia::set_clipboard("x"), std::runtime_error);
}

TEST_F(UiaFixture, WindowActivateAndMaximize) {
    auto moments = add_window("朋友圈", {10, 10, 300, 300}, "SnsWnd");
    add_window("其他");  // on top, until the activation
    Control window(ControlType::Window, "朋友圈", std::string("SnsWnd"));
    window.activate();
    EXPECT_EQ(desktop.foreground_log.back(), "朋友圈");
    window.maximize();
    EXPECT_EQ(window.rect(), desktop.screen());

    desktop.window_of(moments)->refuse_foreground = true;
    EXPECT_THROW(window.activate(), std::runtime_error);
}

TEST_F(UiaFixture, SearchByATestWalksOnceWithoutWaiting) {
    auto window = add_window("微信");
    window->append(make_node(ControlType::Text, "张三: 你好"));
    window->append(make_node(ControlType::Text, "张三: 再见"));
    auto first = wechat::uia::search([](const std::string& name, ControlType type) {
        return type == ControlType::Text && name.rfind("张三", 0) == 0;
    });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name(), "张三: 你好");
    EXPECT_FALSE(wechat::uia::search([](const std::string&, ControlType type) { return type == ControlType::Edit; }));
    EXPECT_EQ(clock.now(), 0);
}
