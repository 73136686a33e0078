// The automation contract on the simulated desktop, with and without the server's own
// search.
#include <mutex>
#include <thread>

#include "support/automation_contract.h"
#include "platform/sim/desktop.h"

using namespace platform;
using namespace platform::sim;
using contract::AutomationContract;
using contract::NativeFindContract;

namespace {

const char* key_name(Key key) {
    switch (key) {
        case Key::Down: return "Down";
        case Key::Escape: return "Escape";
        case Key::CtrlA: return "CtrlA";
        case Key::CtrlV: return "CtrlV";
        case Key::Delete: return "Delete";
        case Key::Enter: return "Enter";
        case Key::CtrlEnter: return "CtrlEnter";
        case Key::Home: return "Home";
        case Key::End: return "End";
        case Key::PageDown: return "PageDown";
    }
    return "?";
}

class SimBackend final : public contract::Backend {
public:
    explicit SimBackend(bool native_find) {
        desktop_.native_find = native_find;
        const Pid pid = desktop_.add_process("contract.exe");

        auto back = make_node(ControlType::Window, "后窗", {1000, 100, 1300, 400}, "ContractWnd");
        button(back, "确定", {1010, 110, 1100, 150}, "back.ok");
        desktop_.add_window(pid, back);

        auto top = make_node(ControlType::Window, "契约窗口", {100, 100, 700, 600}, "ContractWnd");
        auto toolbar = top->append(make_node(ControlType::Pane, "工具栏", {100, 100, 700, 160}));
        button(toolbar, "确定", {110, 110, 200, 150}, "toolbar.ok");
        button(toolbar, "取消", {210, 110, 300, 150}, "toolbar.cancel");
        content_ = top->append(make_node(ControlType::Pane, "内容", {100, 160, 700, 600}));
        group_ = content_->append(make_node(ControlType::Group, "分组", {110, 170, 400, 400}));
        group_->append(make_node(ControlType::Text, "标签", {120, 180, 300, 200}));
        button(group_, "确定", {120, 210, 300, 250}, "group.ok");
        auto edit = group_->append(make_node(ControlType::Edit, "输入", {120, 260, 390, 290}));
        edit->on_key = [this](Key key) {
            record(std::string("key ") + key_name(key) + " 输入");
            return true;
        };
        auto list = content_->append(make_node(ControlType::List, "列表", {410, 170, 690, 590}));
        list->append(make_node(ControlType::ListItem, "项目1", {410, 170, 690, 230}));
        list->append(make_node(ControlType::ListItem, "项目2", {410, 230, 690, 290}));
        list->append(make_node(ControlType::ListItem, "项目3", {410, 590, 690, 650}))->info.offscreen = true;
        list->on_wheel = [this](int notches) {
            record("wheel " + std::to_string(notches) + " 列表");
            return true;
        };
        const auto handle = desktop_.add_window(pid, top);
        desktop_.window(handle)->default_focus = edit;
    }

    ~SimBackend() override {
        if (late_.joinable()) late_.join();
    }

    Automation& automation() override { return desktop_.automation(); }
    Input& input() override { return desktop_.input(); }
    Clipboard& clipboard() override { return desktop_.clipboard(); }
    Clock& clock() override { return clock_; }
    std::vector<std::string> events() override {
        std::lock_guard lock(events_mutex_);
        return events_;
    }
    void remove_group() override {
        std::lock_guard lock(desktop_.mutex());
        content_->remove_child(group_);
    }
    void add_late_text(double seconds) override {
        late_ = participant_thread(clock_, [this, seconds] {
            clock_.sleep_for(seconds);
            std::lock_guard lock(desktop_.mutex());
            content_->append(make_node(ControlType::Text, "迟到", {420, 400, 600, 420}));
        });
    }

private:
    void button(const NodePtr& parent, const std::string& name, Rect rect, const std::string& event) {
        parent->append(make_node(ControlType::Button, name, rect))->on_click = [this, event] {
            record("click " + event);
        };
    }
    void record(std::string event) {
        std::lock_guard lock(events_mutex_);
        events_.push_back(std::move(event));
    }

    VirtualClock clock_;
    Desktop desktop_{clock_};
    NodePtr content_;
    NodePtr group_;
    std::mutex events_mutex_;
    std::vector<std::string> events_;
    std::thread late_;
};

}  // namespace

namespace {
const contract::BackendFactory walking{"Walk", [] { return std::make_unique<SimBackend>(false); }};
const contract::BackendFactory native_find{"NativeFind", [] { return std::make_unique<SimBackend>(true); }};
}  // namespace

INSTANTIATE_TEST_SUITE_P(SimulatedDesktop, AutomationContract, ::testing::Values(walking, native_find),
                         contract::backend_name);
INSTANTIATE_TEST_SUITE_P(SimulatedDesktop, NativeFindContract, ::testing::Values(native_find),
                         contract::backend_name);
