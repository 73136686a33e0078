#include "automation_contract.h"

#include "wechat/uia.h"

namespace contract {

using platform::ControlType;
using platform::ElementRef;
using platform::Key;
using platform::Rect;
using wechat::uia::Control;

std::string backend_name(const ::testing::TestParamInfo<BackendFactory>& info) { return info.param.name; }
void PrintTo(const BackendFactory& factory, std::ostream* out) { *out << factory.name; }

namespace {
// The test's thread takes part in the backend's time, as a task's worker does.
thread_local std::unique_ptr<platform::ClockParticipant> participant;
}  // namespace

void AutomationContract::SetUp() {
    backend_ = GetParam().make();
    saved_ = platform::services();
    auto& s = platform::services();
    s.automation = &backend_->automation();
    s.input = &backend_->input();
    s.clipboard = &backend_->clipboard();
    s.clock = &backend_->clock();
    participant = std::make_unique<platform::ClockParticipant>(backend_->clock());
    wechat::uia::set_lookup_budget(0.01);
}

void AutomationContract::TearDown() {
    participant.reset();
    platform::services() = saved_;
    backend_.reset();
}

namespace {

std::string name_of(platform::Automation& automation, const ElementRef& element) {
    return element ? automation.info(element).name : "(none)";
}

std::vector<std::string> child_names(platform::Automation& automation, const ElementRef& element) {
    std::vector<std::string> names;
    for (auto child = automation.first_child(element); child; child = automation.next_sibling(child))
        names.push_back(automation.info(child).name);
    return names;
}

// A plain depth-first walk, to compare the backend's own search with.
ElementRef walk_find(platform::Automation& automation, const ElementRef& scope,
                     const platform::Condition& condition) {
    for (auto child = automation.first_child(scope); child; child = automation.next_sibling(child)) {
        if (condition.matches(automation.info(child))) return child;
        if (auto found = walk_find(automation, child, condition)) return found;
    }
    return nullptr;
}

Control window() { return Control(ControlType::Window, "契约窗口", std::string("ContractWnd")); }

}  // namespace

TEST_P(AutomationContract, TheTreeIsInZOrderThenDocumentOrder) {
    auto& automation = backend().automation();
    const auto root = automation.root();
    auto top = automation.first_child(root);
    ASSERT_TRUE(top);
    EXPECT_EQ(name_of(automation, top), "契约窗口");
    EXPECT_EQ(name_of(automation, automation.next_sibling(top)), "后窗");
    EXPECT_EQ(child_names(automation, top), (std::vector<std::string>{"工具栏", "内容"}));

    const auto info = automation.info(top);
    EXPECT_EQ(info.control_type, ControlType::Window);
    EXPECT_EQ(info.class_name, "ContractWnd");
    EXPECT_EQ(info.rect, (Rect{100, 100, 700, 600}));

    const auto toolbar = automation.first_child(top);
    const auto ok = automation.first_child(toolbar);
    const auto cancel = automation.next_sibling(ok);
    EXPECT_EQ(name_of(automation, cancel), "取消");
    EXPECT_EQ(automation.next_sibling(cancel), nullptr);
    EXPECT_EQ(automation.previous_sibling(ok), nullptr);
    EXPECT_EQ(name_of(automation, automation.previous_sibling(cancel)), "确定");
    EXPECT_EQ(name_of(automation, automation.parent(ok)), "工具栏");
    EXPECT_EQ(automation.first_child(ok), nullptr);
    EXPECT_EQ(automation.info(ok).control_type, ControlType::Button);
}

TEST_P(AutomationContract, ChildrenWithTheirPropertiesMatchTheChildByChildWalk) {
    auto& automation = backend().automation();
    // Every element of the fixed desktop, each compared with what navigation and a
    // properties request of its own tell.
    std::vector<ElementRef> open{automation.root()};
    size_t compared = 0;
    while (!open.empty()) {
        const auto element = open.back();
        open.pop_back();
        const auto batched = automation.children_with_info(element);
        size_t index = 0;
        for (auto child = automation.first_child(element); child; child = automation.next_sibling(child), ++index) {
            ASSERT_LT(index, batched.size());
            const auto single = automation.info(child);
            const auto& together = batched[index].info;
            EXPECT_EQ(together.name, single.name);
            EXPECT_EQ(together.control_type, single.control_type);
            EXPECT_EQ(together.class_name, single.class_name);
            EXPECT_EQ(together.rect, single.rect);
            EXPECT_EQ(together.offscreen, single.offscreen) << single.name;
            EXPECT_EQ(automation.info(batched[index].element).name, single.name);
            open.push_back(child);
            ++compared;
        }
        EXPECT_EQ(index, batched.size());
    }
    EXPECT_EQ(compared, 15u);  // every element of the fixed desktop
}

TEST_P(AutomationContract, LookupsTakeTheFirstMatchInDocumentOrder) {
    EXPECT_EQ(Control(ControlType::Button, "确定").rect(), (Rect{110, 110, 200, 150}));
    EXPECT_EQ(Control(ControlType::Pane, "内容").find(ControlType::Button, "确定").rect(),
              (Rect{120, 210, 300, 250}));
    Control back(ControlType::Window, "后窗", std::string("ContractWnd"));
    EXPECT_EQ(back.find(ControlType::Button, "确定").rect(), (Rect{1010, 110, 1100, 150}));
    EXPECT_FALSE(Control(ControlType::Window, "后窗", std::string("OtherWnd")).exists());
    // Text "标签" lies four levels below the root.
    EXPECT_FALSE(Control(ControlType::Text, "标签", std::nullopt, 3).exists());
    EXPECT_TRUE(Control(ControlType::Text, "标签", std::nullopt, 4).exists());

    auto found = wechat::uia::search(
        [](const std::string& name, ControlType type) { return type == ControlType::ListItem && name != "项目1"; });
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name(), "项目2");
}

TEST_P(NativeFindContract, AgreesWithAWalk) {
    auto& automation = backend().automation();
    ASSERT_TRUE(automation.has_native_find()) << "instantiated for a backend without a search of its own";
    const auto root = automation.root();
    const platform::Condition conditions[] = {
        {ControlType::Button, "确定", std::nullopt},
        {ControlType::Button, "确定", std::string("nothing")},
        {ControlType::Edit, "输入", std::nullopt},
        {ControlType::ListItem, "项目3", std::nullopt},
        {ControlType::Text, "没有", std::nullopt},
    };
    for (const auto& condition : conditions) {
        const auto native = automation.find_first(root, condition);
        const auto walked = walk_find(automation, root, condition);
        ASSERT_EQ(native == nullptr, walked == nullptr) << condition.name;
        if (native) {
            EXPECT_EQ(automation.info(native).rect, automation.info(walked).rect) << condition.name;
        }
    }
    const auto content = automation.next_sibling(automation.first_child(automation.first_child(root)));
    const platform::Condition ok{ControlType::Button, "确定", std::nullopt};
    EXPECT_EQ(automation.info(automation.find_first(content, ok)).rect, (Rect{120, 210, 300, 250}));
}

TEST_P(AutomationContract, ClicksLandWhereThePointerWasMoved) {
    Control(ControlType::Button, "确定").click();
    Control(ControlType::Pane, "内容").find(ControlType::Button, "确定").click();
    wechat::uia::pointer_click();
    Control(ControlType::Window, "后窗").find(ControlType::Button, "确定").click();
    Control(ControlType::Button, "取消").click();
    EXPECT_EQ(backend().events(), (std::vector<std::string>{"click toolbar.ok", "click group.ok", "click group.ok",
                                                             "click back.ok", "click toolbar.cancel"}));
}

TEST_P(AutomationContract, KeysGoToTheFocusAndTheWheelUnderThePointer) {
    window().activate();
    EXPECT_EQ(wechat::uia::focused().name(), "输入");
    for (Key key : {Key::CtrlA, Key::Delete, Key::CtrlV, Key::Down, Key::Escape}) wechat::uia::press(key);
    Control(ControlType::ListItem, "项目1").click();
    wechat::uia::wheel_down(5);
    wechat::uia::wheel_up(50);
    EXPECT_EQ(backend().events(),
              (std::vector<std::string>{"key CtrlA 输入", "key Delete 输入", "key CtrlV 输入", "key Down 输入",
                                        "key Escape 输入", "wheel -5 列表", "wheel 50 列表"}));
}

TEST_P(AutomationContract, OffscreenAndMaximize) {
    EXPECT_FALSE(Control(ControlType::ListItem, "项目1").offscreen());
    EXPECT_TRUE(Control(ControlType::ListItem, "项目3").offscreen());
    auto top = window();
    const Rect before = top.rect();
    top.maximize();
    const Rect after = top.rect();
    EXPECT_TRUE(after.left <= before.left && after.top <= before.top && after.right >= before.right &&
                after.bottom >= before.bottom);
    EXPECT_NE(after, before);
}

TEST_P(AutomationContract, AnElementThatLeavesFailsItsHandle) {
    Control label(ControlType::Text, "标签");
    Control group(ControlType::Group, "分组");
    ASSERT_EQ(label.name(), "标签");
    ASSERT_TRUE(group.exists());
    backend().remove_group();
    EXPECT_THROW(label.name(), platform::ElementGone);
    EXPECT_FALSE(label.exists());
    EXPECT_FALSE(group.find(ControlType::Edit, "输入").exists(0.1));
    EXPECT_FALSE(Control(ControlType::Edit, "输入").exists());
    EXPECT_TRUE(Control(ControlType::List, "列表").exists());
}

TEST_P(AutomationContract, WaitsSeeAnElementThatAppearsLater) {
    backend().add_late_text(0.5);
    EXPECT_FALSE(Control(ControlType::Text, "迟到").exists(0.2));
    try {
        Control(ControlType::Text, "迟到").name();
        FAIL() << "not there yet";
    } catch (const std::runtime_error& failure) {
        EXPECT_NE(std::string(failure.what()).find("Text 迟到"), std::string::npos) << failure.what();
    }
    EXPECT_TRUE(Control(ControlType::Text, "迟到").exists(1));
    EXPECT_EQ(Control(ControlType::Pane, "内容").find(ControlType::Text, "迟到").name(), "迟到");
}

TEST_P(AutomationContract, TheClipboardKeepsUnicodeText) {
    for (const std::string text : {"你好，世界", "emoji 😀 and tabs\t", ""}) {
        wechat::uia::set_clipboard(text);
        EXPECT_EQ(wechat::uia::clipboard_text(), text);
    }
}

}  // namespace contract
