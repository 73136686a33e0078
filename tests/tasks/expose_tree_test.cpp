// The guided remedy for a 4.x that hides its tree: Narrator before the restart and the
// sign-in, five minutes, Narrator ended, the tree looked at again; on the simulated 4.x
// whose tree shows once a screen reader ran before its sign-in, and on one that never
// shows it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "moment_test_support.h"
#include "platform/text.h"
#include "tasks/mp_contract.h"

using namespace moment_test;
using Kind = platform::CallOutcome::Kind;

namespace {

json weixin4_with_tree(const std::string& tree) {
    return scenario({{{"image_name", "Weixin.exe"},
                      {"version", "4.1.13.65"},
                      {"tree", tree},
                      {"contacts", json::array({{{"nickname", "安娜"}}, {{"nickname", "毕晓峰"}}})}}});
}

bool narrator_runs(Harness& h) {
    for (const auto& process : h.desktop().processes().list())
        if (platform::ascii_lower(process.image_name) == "narrator.exe") return true;
    return false;
}

bool started_narrator(Harness& h) {
    for (const auto& path : h.desktop().started)
        if (path.ends_with("\\Narrator.exe")) return true;
    return false;
}

struct ExposeTree : ::testing::Test {
    std::unique_ptr<Harness> h;
    void start(const std::string& tree) {
        tasks::mp_contract::reset_progress();
        h = std::make_unique<Harness>(weixin4_with_tree(tree));
        h->set_setting("contract_delay_time", "-5");
    }
    void TearDown() override {
        if (h) h->release_stop_watcher();
    }
    json messages() {
        json all = json::array();
        for (const auto& process : h->desktop().processes().list()) {
            if (process.image_name != "Weixin.exe") continue;
            for (const auto& message : h->desktop().instance_report(process.pid)["messages"]) all.push_back(message["to"]);
        }
        return all;
    }
};

TEST_F(ExposeTree, NarratorBeforeTheSignInExposesTheTreeAndTheBroadcastReachesItsContacts) {
    start("blocked_until_screen_reader");
    h->call("contract_run");
    EXPECT_EQ(messages(), json::array());

    const auto outcome = h->call("expose_tree");
    ASSERT_EQ(outcome.kind, Kind::Ok) << outcome.error;
    EXPECT_TRUE(outcome.value["worked"].get<bool>()) << outcome.value.dump();
    ASSERT_EQ(outcome.value["instances"].size(), 1u);
    EXPECT_EQ(outcome.value["instances"][0]["tree"], "exposed");
    EXPECT_TRUE(started_narrator(*h));
    EXPECT_FALSE(narrator_runs(*h));
    EXPECT_EQ(count_of(*h, "成功: 微信 4.x 的控件树现在可以读取, 可以开始任务了"), 1);

    h->call("contract_run");
    EXPECT_EQ(messages(), json({"安娜", "毕晓峰"}));
}

// A tree that Narrator does not open: said plainly, Narrator ended all the same.
TEST_F(ExposeTree, AnAccountThatNeverExposesItIsToldSo) {
    start("blocked");
    const auto outcome = h->call("expose_tree");
    ASSERT_EQ(outcome.kind, Kind::Ok) << outcome.error;
    EXPECT_FALSE(outcome.value["worked"].get<bool>());
    EXPECT_FALSE(narrator_runs(*h));
    bool told = false;
    for (const auto& line : h->status_lines())
        told |= line.kind == "e" && line.text.find("这个账号的微信可能根本不开放控件树") != std::string::npos;
    EXPECT_TRUE(told);
}

// The stop key in the countdown ends the task and Narrator with it.
TEST_F(ExposeTree, TheStopKeyEndsTheCountdownAndNarrator) {
    start("blocked_until_screen_reader");
    h->when_logged("还剩 [240] 秒", [this] { h->desktop().schedule_shift(h->clock().now() + 1); });
    EXPECT_EQ(h->call("expose_tree").kind, Kind::Aborted);
    EXPECT_TRUE(started_narrator(*h));
    EXPECT_FALSE(narrator_runs(*h));
}

// Nothing to do: nothing is started.
TEST_F(ExposeTree, AnExposedTreeStartsNothing) {
    start("exposed");
    const auto outcome = h->call("expose_tree");
    ASSERT_EQ(outcome.kind, Kind::Ok);
    EXPECT_FALSE(outcome.value["worked"].get<bool>());
    EXPECT_FALSE(started_narrator(*h));
    EXPECT_TRUE(h->desktop().terminated.empty());
}

}  // namespace
