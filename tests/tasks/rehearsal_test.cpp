// The rehearsal: both tasks' flows on the simulated 3.x and 4.x, stopped at every
// irreversible act, which is pointed at, captured and reported instead; nothing liked,
// commented or sent, no row of the record, no setting changed, and the real run after it
// the same as without it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "moment_test_support.h"
#include "tasks/mp_contract.h"

using namespace moment_test;
using Kind = platform::CallOutcome::Kind;

namespace {

json feed(int count = 8) {
    json posts = json::array();
    for (int i = 1; i <= count; ++i)
        posts.push_back({{"nickname", "好友" + std::to_string(i)}, {"text", std::to_string(i) + text_of_lines(1 + i % 3)}});
    return posts;
}

json contacts_of(const std::string& family) {
    json list = json::array();
    for (const char* name : {"安娜", "毕晓峰", "陈思远", "杜若", "范一鸣"}) {
        json contact = {{"nickname", name}};
        if (family == "3.x") contact.update({{"name", name}, {"letter", "A"}});
        list.push_back(contact);
    }
    return list;
}

json instance_of(const std::string& family, json more = json::object()) {
    json instance = {{"moments", feed()}, {"contacts", contacts_of(family)}};
    if (family == "4.x") instance.update({{"image_name", "Weixin.exe"}, {"version", "4.1.13.65"}});
    instance.update(more);
    return instance;
}

struct Rehearsal : ::testing::Test {
    std::unique_ptr<Harness> h;
    void start(const json& instance) {
        tasks::mp_contract::reset_progress();
        h.reset();
        h = std::make_unique<Harness>(scenario({instance}));
        quick_settings(*h);
        h->set_setting("moment_mode", "2");
        h->set_setting("moment_num", "5");
        h->set_setting("contract_num", "5");
        h->set_setting("contract_skip_num", "1");
        for (int i = 1; i <= 4; ++i) {
            h->set_setting("moment_content" + std::to_string(i), "评" + std::to_string(i));
            h->set_setting("contract_content" + std::to_string(i), "你好");
        }
    }
    void TearDown() override {
        if (h) h->release_stop_watcher();
    }
    json instance_report() { return h->report()["instances"].at(0); }
    size_t record_rows() { return h->call("select", json::array({"actions"})).value.size(); }
    json rehearse(const std::string& task) {
        const auto outcome = h->call("rehearse", json::array({task}));
        EXPECT_EQ(outcome.kind, Kind::Ok) << outcome.value.dump();
        return outcome.value;
    }
};

struct EveryFamilyAndTask : Rehearsal, ::testing::WithParamInterface<std::tuple<std::string, std::string>> {};

// Three posts or contacts are pointed at, each with its line and a capture; WeChat
// received nothing, the record and the skip count are as before.
TEST_P(EveryFamilyAndTask, PointsAtEveryActAndDoesNone) {
    const auto& [family, task] = GetParam();
    start(instance_of(family));
    const json result = rehearse(task);

    const json report = instance_report();
    EXPECT_EQ(report.value("likes", json::array()), json::array());
    EXPECT_EQ(report.value("comments", json::array()), json::array());
    EXPECT_EQ(report.value("messages", json::array()), json::array());
    EXPECT_EQ(report.value("unliked", json::array()), json::array());
    EXPECT_EQ(record_rows(), 0u);
    EXPECT_EQ(h->stored_setting("contract_skip_num"), "1");

    const std::string act_line = task == "moment_run" ? "预演: 将点赞 [" : "预演: 将给 [";
    int act_lines = 0;
    for (const auto& line : texts(*h)) act_lines += line.rfind(act_line, 0) == 0;
    EXPECT_EQ(act_lines, 3);

    ASSERT_FALSE(result["steps"].empty());
    EXPECT_EQ(result["not_found"], 0) << result.dump();
    for (const auto& step : result["steps"]) {
        EXPECT_TRUE(step["found"].get<bool>()) << step.dump();
        if (step["step"] == "发送消息" || step["step"] == "点赞") {
            EXPECT_EQ(step["capture"].get<std::string>().rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u)
                << step["step"];
        }
    }
    EXPECT_EQ(texts(*h).back().rfind("预演 结束", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rehearsal, EveryFamilyAndTask,
                         ::testing::Combine(::testing::Values("3.x", "4.x"),
                                            ::testing::Values("moment_run", "contract_run")));

// The first real run after a rehearsal likes and messages what it would have without it.
TEST_F(Rehearsal, TheRealRunAfterItIsTheSameAsWithout) {
    for (const std::string family : {"3.x", "4.x"}) {
        SCOPED_TRACE(family);
        start(instance_of(family));
        h->set_setting("moment_num", "3");
        h->set_setting("contract_num", "2");
        EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
        EXPECT_EQ(h->call("contract_run").kind, Kind::Ok);
        const json without = instance_report();

        start(instance_of(family));
        h->set_setting("moment_num", "3");
        h->set_setting("contract_num", "2");
        rehearse("moment_run");
        rehearse("contract_run");
        EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
        EXPECT_EQ(h->call("contract_run").kind, Kind::Ok);
        const json with = instance_report();
        EXPECT_EQ(with["likes"], without["likes"]);
        EXPECT_EQ(with["messages"], without["messages"]);
        EXPECT_EQ(h->stored_setting("contract_skip_num"), "3");
    }
}

// A "…" drawn away from the table's spot: the rehearsal names the key to correct and
// clicks no like.
TEST_F(Rehearsal, AMovedMoreButtonIsNamedByItsKey) {
    start(instance_of("4.x", {{"more_offset", {-80, 0}}}));
    const json result = rehearse("moment_run");
    EXPECT_GT(result["not_found"].get<int>(), 0);
    bool named = false;
    for (const auto& step : result["steps"])
        if (!step["found"].get<bool>()) named |= step["correct"] == "post_more";
    EXPECT_TRUE(named) << result.dump();
    EXPECT_EQ(instance_report()["likes"], json::array());
    EXPECT_EQ(instance_report()["unliked"], json::array());
}

// A task that has no rehearsal is refused before anything runs.
TEST_F(Rehearsal, OnlyTheLikerAndTheBroadcastAreRehearsed) {
    start(instance_of("3.x"));
    const auto outcome = h->call("rehearse", json::array({"multi_run"}));
    EXPECT_EQ(outcome.kind, Kind::Failed);
    EXPECT_TRUE(h->task_states().empty());
}

}  // namespace
