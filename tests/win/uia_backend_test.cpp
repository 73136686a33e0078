// The UI Automation backend executed: the automation contract over UiaAutomation through
// the in-process stand-in of UI Automation's client interfaces (uia_standin.h), and what
// the backend adds on Windows: its own apartment, the provider timeouts, windows that do
// not answer or refuse access, and a call that hangs.
#include <windows.h>
#include <uiautomationclient.h>

#include <map>
#include <memory>
#include <string>
#include <thread>

#include "core/g.h"
#include "platform/win32/console.h"
#include "platform/win32/desktop.h"
#include "platform/win32/text.h"
#include "platform/win32/uia_automation.h"
#include "platform/win32/uia_codes.h"
#include "support/automation_contract.h"
#include "uia_standin.h"
#include "wechat/helper.h"

namespace {

using platform::win32::Apartment;
using platform::win32::UiaAutomation;
using uia_standin::Node;
using uia_standin::Tree;

RECT rect(long left, long top, long right, long bottom) { return RECT{left, top, right, bottom}; }

UiaAutomation::MakeClient client_over(std::shared_ptr<Tree> tree) {
    return [tree](IUIAutomation** client) -> long { return uia_standin::make_client(tree, client); };
}

// The pointer, the keys and the wheel on the stand-in's tree, as the system would route
// them: a click to the deepest element under the pointer in the topmost window there,
// keys to the focus.
class TreeInput final : public platform::Input {
public:
    explicit TreeInput(std::shared_ptr<Tree> tree) : tree_(std::move(tree)) {}
    std::map<const Node*, std::string> click_names;
    std::vector<std::string> events;

    void move_pointer(long x, long y) override {
        x_ = x;
        y_ = y;
    }
    void left_click() override {
        std::lock_guard lock(tree_->mutex());
        for (const Node* at = under_pointer(); at; at = at->parent.lock().get())
            if (auto it = click_names.find(at); it != click_names.end()) {
                events.push_back("click " + it->second);
                return;
            }
    }
    void press(platform::Key key) override {
        std::lock_guard lock(tree_->mutex());
        if (tree_->focus && tree_->focus->control_type == UIA_EditControlTypeId)
            events.push_back(std::string("key ") + key_name(key) + " 输入");
    }
    void wheel(int notches) override {
        std::lock_guard lock(tree_->mutex());
        for (const Node* at = under_pointer(); at; at = at->parent.lock().get())
            if (at->control_type == UIA_ListControlTypeId) {
                events.push_back("wheel " + std::to_string(notches) + " 列表");
                return;
            }
    }

private:
    static const char* key_name(platform::Key key) {
        switch (key) {
            case platform::Key::Down: return "Down";
            case platform::Key::Escape: return "Escape";
            case platform::Key::CtrlA: return "CtrlA";
            case platform::Key::CtrlV: return "CtrlV";
            case platform::Key::Delete: return "Delete";
            case platform::Key::Enter: return "Enter";
            case platform::Key::CtrlEnter: return "CtrlEnter";
            case platform::Key::Home: return "Home";
            case platform::Key::End: return "End";
            case platform::Key::PageDown: return "PageDown";
        }
        return "?";
    }
    bool inside(const Node& node) const {
        return x_ >= node.rect.left && x_ < node.rect.right && y_ >= node.rect.top && y_ < node.rect.bottom;
    }
    const Node* deepest(const Node& node) const {
        for (const auto& child : node.children)
            if (!child->offscreen && inside(*child)) return deepest(*child);
        return &node;
    }
    const Node* under_pointer() const {
        for (const auto& window : tree_->root()->children)  // topmost first
            if (inside(*window)) return deepest(*window);
        return nullptr;
    }

    std::shared_ptr<Tree> tree_;
    long x_ = 0;
    long y_ = 0;
};

// The contract's fixed desktop as a tree of the stand-in.
class StandInBackend final : public contract::Backend {
public:
    StandInBackend() : tree_(std::make_shared<Tree>()), input_(tree_) {
        const auto root = tree_->root();
        auto top = tree_->add(root, UIA_WindowControlTypeId, L"契约窗口", rect(100, 100, 700, 600), L"ContractWnd");
        auto toolbar = tree_->add(top, UIA_PaneControlTypeId, L"工具栏", rect(100, 100, 700, 160));
        button(toolbar, L"确定", rect(110, 110, 200, 150), "toolbar.ok");
        button(toolbar, L"取消", rect(210, 110, 300, 150), "toolbar.cancel");
        content_ = tree_->add(top, UIA_PaneControlTypeId, L"内容", rect(100, 160, 700, 600));
        group_ = tree_->add(content_, UIA_GroupControlTypeId, L"分组", rect(110, 170, 400, 400));
        tree_->add(group_, UIA_TextControlTypeId, L"标签", rect(120, 180, 300, 200));
        button(group_, L"确定", rect(120, 210, 300, 250), "group.ok");
        auto edit = tree_->add(group_, UIA_EditControlTypeId, L"输入", rect(120, 260, 390, 290));
        top->focus_on_activate = edit;
        auto list = tree_->add(content_, UIA_ListControlTypeId, L"列表", rect(410, 170, 690, 590));
        tree_->add(list, UIA_ListItemControlTypeId, L"项目1", rect(410, 170, 690, 230));
        tree_->add(list, UIA_ListItemControlTypeId, L"项目2", rect(410, 230, 690, 290));
        tree_->add(list, UIA_ListItemControlTypeId, L"项目3", rect(410, 590, 690, 650))->offscreen = true;
        auto back = tree_->add(root, UIA_WindowControlTypeId, L"后窗", rect(1000, 100, 1300, 400), L"ContractWnd");
        button(back, L"确定", rect(1010, 110, 1100, 150), "back.ok");
        automation_ = std::make_unique<UiaAutomation>(client_over(tree_));
    }
    ~StandInBackend() override {
        if (late_.joinable()) late_.join();
    }

    platform::Automation& automation() override { return *automation_; }
    platform::Input& input() override { return input_; }
    platform::Clipboard& clipboard() override { return platform::win32::clipboard(); }
    platform::Clock& clock() override { return clock_; }
    std::vector<std::string> events() override {
        std::lock_guard lock(tree_->mutex());
        return input_.events;
    }
    void remove_group() override { tree_->remove(group_); }
    void add_late_text(double seconds) override {
        late_ = platform::participant_thread(clock_, [this, seconds] {
            clock_.sleep_for(seconds);
            tree_->add(content_, UIA_TextControlTypeId, L"迟到", rect(410, 560, 510, 580));
        });
    }

private:
    void button(const std::shared_ptr<Node>& parent, const wchar_t* name, RECT where, const char* event) {
        auto node = tree_->add(parent, UIA_ButtonControlTypeId, name, where);
        input_.click_names[node.get()] = event;
    }

    std::shared_ptr<Tree> tree_;
    TreeInput input_;
    platform::VirtualClock clock_;
    std::unique_ptr<UiaAutomation> automation_;
    std::shared_ptr<Node> content_;
    std::shared_ptr<Node> group_;
    std::thread late_;
};

std::unique_ptr<contract::Backend> make_standin() { return std::make_unique<StandInBackend>(); }

}  // namespace

namespace contract {
INSTANTIATE_TEST_SUITE_P(StandIn, AutomationContract,
                         ::testing::Values(BackendFactory{"UiAutomationStandIn", make_standin}), backend_name);
}  // namespace contract

namespace {

// A desktop of three windows, the first two of them unreachable in a way each test sets.
struct ThreeWindows {
    std::shared_ptr<Tree> tree = std::make_shared<Tree>();
    std::shared_ptr<Node> first, second, third;
    ThreeWindows() {
        first = window(L"一", L"确定");
        second = window(L"二", L"确定");
        third = window(L"三", L"确定");
    }
    std::shared_ptr<Node> window(const wchar_t* title, const wchar_t* button) {
        auto node = tree->add(tree->root(), UIA_WindowControlTypeId, title, rect(0, 0, 100, 100));
        tree->add(node, UIA_PaneControlTypeId, L"面板", rect(0, 0, 100, 100));
        tree->add(node->children.front(), UIA_ButtonControlTypeId, button, rect(10, 10, 50, 30));
        return node;
    }
};

const platform::Condition ok_button{platform::ControlType::Button, "确定", std::nullopt};

// Once the thread has a call that hung behind it, calls are served again (it gets there
// at once; the bound only keeps a fault from holding the test).
void wait_until_served(UiaAutomation& automation) {
    for (int attempt = 0; attempt < 2000; ++attempt) {
        try {
            automation.root();
            automation.first_child(automation.root());
            return;
        } catch (const platform::ElementGone&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    FAIL() << "the automation thread stays busy";
}

std::string window_of(UiaAutomation& automation, const platform::ElementRef& element) {
    auto at = element;
    while (automation.info(at).control_type != platform::ControlType::Window) at = automation.parent(at);
    return automation.info(at).name;
}

TEST(UiaBackend, TheAutomationThreadIsInTheMultithreadedApartmentAndSetsTheProviderTimeouts) {
    auto tree = std::make_shared<Tree>();
    UiaAutomation automation(client_over(tree));
    EXPECT_EQ(automation.apartment(), Apartment::MultiThreaded);
    EXPECT_TRUE(automation.timeouts_set());
    std::lock_guard lock(tree->mutex());
    EXPECT_EQ(tree->connection_timeout, automation.timeouts().connection_ms);
    EXPECT_EQ(tree->transaction_timeout, automation.timeouts().transaction_ms);
}

// The program's start-up on the real desktop: the main thread, which becomes the
// window thread, enters its single-threaded apartment first, and UI Automation is made
// after it in an apartment of its own; calls from the window thread are served there.
TEST(UiaBackend, AfterTheStartUpSequenceTheWindowThreadIsSingleThreadedAndAutomationMultithreaded) {
    std::thread window_thread([] {
        platform::win32::enter_window_apartment();  // as main does before anything touches COM
        auto tree = std::make_shared<Tree>();
        UiaAutomation automation(client_over(tree));
        const Apartment window = platform::win32::current_apartment();
        EXPECT_TRUE(window == Apartment::SingleThreaded || window == Apartment::MainSingleThreaded)
            << platform::win32::apartment_name(window);
        EXPECT_EQ(automation.apartment(), Apartment::MultiThreaded);
        EXPECT_EQ(automation.info(automation.root()).name, "桌面");
        CoUninitialize();
    });
    window_thread.join();
}

// The other order, UI Automation first: it leaves the calling thread's apartment alone,
// so the window toolkit's single-threaded one can still be entered.
TEST(UiaBackend, UiAutomationLeavesTheCallingThreadFreeForTheWindowApartment) {
    std::thread window_thread([] {
        auto tree = std::make_shared<Tree>();
        UiaAutomation automation(client_over(tree));
        // Not initialised: at most in the MTA implicitly, while the automation thread keeps it.
        const Apartment before = platform::win32::current_apartment();
        EXPECT_TRUE(before == Apartment::None || before == Apartment::ImplicitMultiThreaded)
            << platform::win32::apartment_name(before);
        EXPECT_NO_THROW(platform::win32::enter_window_apartment());
        const Apartment window = platform::win32::current_apartment();
        EXPECT_TRUE(window == Apartment::SingleThreaded || window == Apartment::MainSingleThreaded)
            << platform::win32::apartment_name(window);
        EXPECT_EQ(automation.apartment(), Apartment::MultiThreaded);
        CoUninitialize();
    });
    window_thread.join();
}

TEST(UiaBackend, TheDesktopWideSearchPassesOverWindowsThatTimeOutRefuseAccessOrHaveGone) {
    struct Case {
        const char* what;
        HRESULT first;
        HRESULT second;
    };
    const Case cases[] = {
        {"answering", S_OK, S_OK},
        {"timed out", uia_e_timeout, S_OK},
        {"refused", E_ACCESSDENIED, uia_e_timeout},
        {"gone", uia_e_elementnotavailable, E_ACCESSDENIED},
    };
    for (const auto& c : cases) {
        ThreeWindows desktop;
        desktop.first->failure = c.first;
        desktop.second->failure = c.second;
        UiaAutomation automation(client_over(desktop.tree));
        const auto found = automation.find_first(automation.root(), ok_button);
        ASSERT_TRUE(found) << c.what;
        const char* expected = c.first == S_OK ? "一" : c.second == S_OK ? "二" : "三";
        EXPECT_EQ(window_of(automation, found), expected) << c.what;
        if (FAILED(c.first)) {
            // Below such a window itself, a lookup finds nothing there: ElementGone.
            const auto window = automation.first_child(automation.root());
            EXPECT_THROW(automation.find_first(window, ok_button), platform::ElementGone) << c.what;
        }
    }
}

TEST(UiaBackend, AnElementThatWentIsGoneAndItsCachedPropertiesCameWithIt) {
    ThreeWindows desktop;
    UiaAutomation automation(client_over(desktop.tree));
    const auto second = automation.next_sibling(automation.first_child(automation.root()));
    desktop.tree->remove(desktop.second);
    // The first info() uses the properties fetched with the element; the next asks again.
    EXPECT_EQ(automation.info(second).name, "二");
    EXPECT_THROW(automation.info(second), platform::ElementGone);
    EXPECT_THROW(automation.first_child(second), platform::ElementGone);
    EXPECT_EQ(window_of(automation, automation.find_first(automation.root(), ok_button)), "一");
}

TEST(UiaBackend, TheFirstInfoIsWhatCameWithTheElementAndLaterOnesAskAgain) {
    ThreeWindows desktop;
    UiaAutomation automation(client_over(desktop.tree));
    const auto first = automation.first_child(automation.root());
    const auto children = automation.children_with_info(first);
    {
        std::lock_guard lock(desktop.tree->mutex());
        desktop.first->name = L"改名";
        desktop.first->children.front()->name = L"新面板";
    }
    EXPECT_EQ(automation.info(first).name, "一");
    EXPECT_EQ(automation.info(first).name, "改名");
    // The children's properties went out with them: their first info() asks already.
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].info.name, "面板");
    EXPECT_EQ(automation.info(children[0].element).name, "新面板");
}

// A provider that ignores the timeouts: the call fails once the answer bound has
// passed, as an element out of reach; calls meanwhile fail at once instead of queueing
// behind it; the backend answers again once the thread is free.
TEST(UiaBackend, ACallThatHangsFailsAfterTheAnswerBoundAndLaterCallsDoNotQueueBehindIt) {
    ThreeWindows desktop;
    desktop.first->hangs = true;
    platform::win32::UiaTimeouts timeouts;
    timeouts.answer_seconds = 0.2;
    UiaAutomation automation(client_over(desktop.tree), timeouts);
    const auto root = automation.root();
    const auto first = automation.first_child(root);
    try {
        automation.first_child(first);
        FAIL() << "the hung window answered";
    } catch (const platform::ElementGone& failure) {
        EXPECT_NE(std::string(failure.what()).find("no answer"), std::string::npos) << failure.what();
    }
    try {
        automation.next_sibling(first);
        FAIL() << "a call went past the one that hangs";
    } catch (const platform::ElementGone& failure) {
        EXPECT_NE(std::string(failure.what()).find("still waiting"), std::string::npos) << failure.what();
    }
    EXPECT_THROW(automation.find_first(root, ok_button), platform::ElementGone);
    desktop.tree->release_hangs();
    wait_until_served(automation);
    EXPECT_EQ(window_of(automation, automation.find_first(root, ok_button)), "一");
}

// The stop key while a lookup hangs in a provider: the watcher has cleared the run, and
// the task's stop check, whose own lookup of a dialog's cancel meets the same provider,
// still ends the task (TaskAbort) within the answer bound.
TEST(UiaBackend, TheStopCheckEndsATaskWhileAProviderHangs) {
    ThreeWindows desktop;
    desktop.first->hangs = true;
    platform::win32::UiaTimeouts timeouts;
    timeouts.answer_seconds = 0.2;
    UiaAutomation automation(client_over(desktop.tree), timeouts);
    platform::VirtualClock clock;
    const auto saved = platform::services();
    platform::services().automation = &automation;
    platform::services().clock = &clock;
    const bool was_running = app::g().running.exchange(false);
    EXPECT_THROW(wechat::is_exit(), wechat::TaskAbort);
    app::g().running = was_running;
    platform::services() = saved;
    desktop.tree->release_hangs();
    wait_until_served(automation);
}

TEST(UiaBackend, AClientThatCannotBeMadeFailsTheStartWithItsCode) {
    try {
        UiaAutomation automation([](IUIAutomation**) -> long { return REGDB_E_CLASSNOTREG; });
        FAIL() << "started without a client";
    } catch (const std::runtime_error& failure) {
        EXPECT_NE(std::string(failure.what()).find("cannot start UI Automation"), std::string::npos)
            << failure.what();
    }
}

}  // namespace

namespace {

// The self-check of the Windows program against the simulated desktop: the system
// checks of this Windows (here Wine) and the WeChat checks pass.
TEST(SelfCheck, MainExeOnTheSimulatedDesktopPasses) {
    wchar_t folder[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    const std::wstring report = std::wstring(folder) + L"wx-self-check.json";
    std::wstring command = L"\"" + platform::win32::widen(WX_MAIN_EXE) +
                           L"\" --self-check --simulate --fast --report \"" + report + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &info));
    WaitForSingleObject(info.hProcess, 60000);
    DWORD code = 99;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    EXPECT_EQ(code, 0u);
    EXPECT_NE(GetFileAttributesW(report.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileW(report.c_str());
}

}  // namespace
