// Several WeChat instances on one desktop, overlapping (cascaded, as they open) and side
// by side, each with contacts and posts of its own: every click, key and wheel turn of a
// task lands in the instance being worked on, and every message and like goes to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/g.h"
#include "platform/sim/wechat.h"
#include "support/harness.h"
#include "tasks/mp_contract.h"

namespace {

using nlohmann::json;
using testing_support::Harness;
using Kind = platform::CallOutcome::Kind;

enum class Layout { Overlapping, SideBySide };

const char* name_of(Layout layout) { return layout == Layout::Overlapping ? "overlapping" : "side by side"; }

// Contacts under `letter` named prefix + "c0", ... and posts by prefix + "p1", ...
json instance(const std::string& prefix, Layout layout, size_t index, const std::string& letter = "A") {
    json contacts = json::array(), posts = json::array();
    for (int i = 0; i < 4; ++i)
        contacts.push_back({{"name", prefix + "c" + std::to_string(i)},
                            {"letter", letter},
                            {"wechat_id", prefix + "id" + std::to_string(i)}});
    for (int i = 1; i <= 4; ++i) posts.push_back({{"nickname", prefix + "p" + std::to_string(i)}, {"text", "动态"}});
    for (int i = 0; i < 3; ++i) posts.push_back({{"nickname", prefix + "旧"}, {"text", "旧"}, {"liked", true}});
    json entry = {{"contacts", contacts}, {"moments", posts}};
    if (layout == Layout::SideBySide) {
        const long left = static_cast<long>(index) * 640;
        entry["rect"] = {left, 0, left + 640, 900};
    }
    return entry;
}

struct Instances : ::testing::Test {
    std::unique_ptr<Harness> h;
    std::vector<platform::Pid> pids;

    void start(const json& instances) {
        tasks::mp_contract::reset_progress();
        h.reset();
        h = std::make_unique<Harness>(json{{"instances", instances}});
        for (int i = 1; i <= 4; ++i) h->set_setting("contract_content" + std::to_string(i), "T");
        h->set_setting("moment_delay_time", "-5");
        h->set_setting("moment_mode", "1");
        pids.clear();
        for (const auto& process : h->desktop().processes().list())
            if (process.image_name == "WeChat.exe") pids.push_back(process.pid);
    }
    void TearDown() override {
        if (h) h->release_stop_watcher();
    }

    std::vector<std::string> names(size_t index, const char* what, const char* field = nullptr) {
        std::vector<std::string> found;
        for (const auto& entry : h->desktop().instance_report(pids.at(index))[what])
            found.push_back(field ? entry[field].get<std::string>() : entry.get<std::string>());
        return found;
    }
    // The processes whose windows the task's input reached (0: none), in order, each run
    // of the same one told once.
    std::vector<platform::Pid> input_reached() {
        std::vector<platform::Pid> runs;
        for (const auto& event : h->desktop().input_log)
            if (runs.empty() || runs.back() != event.pid) runs.push_back(event.pid);
        return runs;
    }
};

// Each instance's own contacts, and only those, are messaged in it.
void expect_own_contacts_only(const std::vector<std::string>& messaged, const std::string& prefix) {
    for (const auto& name : messaged) EXPECT_EQ(name.rfind(prefix + "c", 0), 0u) << name;
}

// The first instance has no contact under A while the others show theirs: its search for
// the A header finds none of theirs, and it begins at its own first contact (under B).
TEST_F(Instances, ABroadcastWhoseFirstInstanceHasNoContactUnderABeginsAtItsOwnFirstContact) {
    for (const Layout layout : {Layout::Overlapping, Layout::SideBySide}) {
        SCOPED_TRACE(name_of(layout));
        start({instance("一", layout, 0, "B"), instance("二", layout, 1), instance("三", layout, 2)});
        // The others show their contact lists, as an earlier run left them.
        for (size_t i = 1; i < 3; ++i)
            platform::sim::show_contacts_view(h->desktop(), *platform::sim::wechat_instance(h->desktop(), pids[i]));
        h->desktop().schedule_shift(2000);
        h->call("contract_run");
        ASSERT_FALSE(input_reached().empty());
        EXPECT_EQ(input_reached().front(), pids[0]);
        EXPECT_EQ(names(0, "messages", "to"), (std::vector<std::string>{"一c0", "一c1", "一c2", "一c3"}));
        expect_own_contacts_only(names(1, "messages", "to"), "二");
        expect_own_contacts_only(names(2, "messages", "to"), "三");
    }
}

// A backend that cannot give a window's element from its handle: the window that holds
// the keyboard focus, which open_wechat gave to the instance, scopes its lookups.
TEST_F(Instances, WithoutWindowElementsTheFocusedWindowScopesTheBroadcast) {
    start({instance("一", Layout::SideBySide, 0, "B"), instance("二", Layout::SideBySide, 1)});
    h->desktop().window_elements = false;
    platform::sim::show_contacts_view(h->desktop(), *platform::sim::wechat_instance(h->desktop(), pids[1]));
    h->desktop().schedule_shift(2000);
    h->call("contract_run");
    ASSERT_FALSE(input_reached().empty());
    EXPECT_EQ(input_reached().front(), pids[0]);
    EXPECT_EQ(names(0, "messages", "to"), (std::vector<std::string>{"一c0", "一c1", "一c2", "一c3"}));
    expect_own_contacts_only(names(1, "messages", "to"), "二");

    start({instance("一", Layout::SideBySide, 0), instance("二", Layout::SideBySide, 1)});
    h->desktop().window_elements = false;
    h->set_setting("contract_num", "2");
    h->set_setting("moment_num", "1");
    EXPECT_EQ(h->call("contract_run").kind, Kind::Ok);
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    EXPECT_EQ(names(0, "messages", "to"), (std::vector<std::string>{"一c0", "一c1"}));
    EXPECT_EQ(names(1, "messages", "to"), (std::vector<std::string>{"二c0", "二c1"}));
    EXPECT_EQ(names(0, "likes"), std::vector<std::string>{"一p1"});
    EXPECT_EQ(names(1, "likes"), std::vector<std::string>{"二p1"});
}

TEST_F(Instances, EachInstanceOfABroadcastMessagesItsOwnContacts) {
    for (const Layout layout : {Layout::Overlapping, Layout::SideBySide}) {
        SCOPED_TRACE(name_of(layout));
        start({instance("一", layout, 0), instance("二", layout, 1), instance("三", layout, 2)});
        h->set_setting("contract_num", "2");
        EXPECT_EQ(h->call("contract_run").kind, Kind::Ok);
        EXPECT_EQ(input_reached(), pids);  // one instance after the other, never back
        EXPECT_EQ(names(0, "messages", "to"), (std::vector<std::string>{"一c0", "一c1"}));
        EXPECT_EQ(names(1, "messages", "to"), (std::vector<std::string>{"二c0", "二c1"}));
        EXPECT_EQ(names(2, "messages", "to"), (std::vector<std::string>{"三c0", "三c1"}));
    }
}

TEST_F(Instances, EachInstanceOfTheMomentsLikerLikesItsOwnPosts) {
    for (const Layout layout : {Layout::Overlapping, Layout::SideBySide}) {
        SCOPED_TRACE(name_of(layout));
        start({instance("一", layout, 0), instance("二", layout, 1), instance("三", layout, 2)});
        h->set_setting("moment_num", "2");
        EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
        EXPECT_EQ(input_reached(), pids);
        EXPECT_EQ(names(0, "likes"), (std::vector<std::string>{"一p1", "一p2"}));
        EXPECT_EQ(names(1, "likes"), (std::vector<std::string>{"二p1", "二p2"}));
        EXPECT_EQ(names(2, "likes"), (std::vector<std::string>{"三p1", "三p2"}));
    }
}

// The first instance's Moments window stays open (it has no close button) and the
// second's never opens: the second instance's lookup must not take the first one's
// window for its own.
TEST_F(Instances, AnotherInstancesMomentsWindowIsNeverTakenForThisOnes) {
    for (const Layout layout : {Layout::Overlapping, Layout::SideBySide}) {
        SCOPED_TRACE(name_of(layout));
        json first = instance("一", layout, 0), second = instance("二", layout, 1);
        first["faults"] = {{"close_button_missing", true}};
        second["faults"] = {{"moments_window_missing", true}};
        start({first, second});
        h->set_setting("moment_num", "2");
        // Should the second instance work in the first one's window, its posts run out
        // and the loop scrolls on until the stop key: this one ends it then.
        h->desktop().schedule_shift(900);
        EXPECT_EQ(h->call("moment_run").kind, Kind::Aborted);
        EXPECT_EQ(names(0, "likes"), (std::vector<std::string>{"一p1", "一p2"}));
        EXPECT_TRUE(names(1, "likes").empty());
        const testing_support::StatusLine failed{
            "激活朋友圈报错, 请确认已经正常登录微信. 任务执行时请勿使用键盘鼠标, 且电脑不能进入屏保", "e"};
        const auto lines = h->status_lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), failed), lines.end());
    }
}

}  // namespace
