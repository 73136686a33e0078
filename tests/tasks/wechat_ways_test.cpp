// The tasks over what real WeChat does and a kind simulator would not: list elements
// made anew on navigation, a double-click out of two quick clicks, profile rows with an
// empty value or none, missing controls, a post Name without ":", and a WeChat that stops
// answering for a while.
#include <algorithm>
#include <string>
#include <vector>

#include "moment_test_support.h"
#include "tasks/contract_support.h"

namespace {

using namespace contract_tests;
using Kind = platform::CallOutcome::Kind;
using moment_test::like_line;
using moment_test::post;

json with_faults(json entry, json faults) {
    entry["faults"] = std::move(faults);
    return entry;
}

bool logged(Harness& h, const std::string& text) {
    const auto log = h.log_lines();
    return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// --- the broadcast ---

TEST_F(ContractTask, ContactsHeldAcrossTheChatAreFoundAgainWhenTheListIsMadeAnew) {
    for (const bool recreate : {false, true}) {
        SCOPED_TRACE(recreate ? "recreated" : "kept");
        json entry = instance(numbered(5));
        entry["recreate_elements"] = recreate;
        start(scenario({entry}));
        set("contract_num", "3");
        EXPECT_EQ(run().kind, Kind::Ok);
        EXPECT_EQ(messaged(), (std::vector<std::string>{"c0", "c1", "c2"}));
        EXPECT_EQ(h->stored_setting("contract_skip_num"), "3");
    }
}

// Two contacts that show the same name are two contacts: going back to the one held
// when the list was made anew meanwhile finds that one, not the first of its name.
TEST_F(ContractTask, ContactsOfOneNameAreEachVisitedOnce) {
    for (const bool recreate : {false, true}) {
        SCOPED_TRACE(recreate ? "recreated" : "kept");
        json entry = instance(json::array({contact("Amy", "amy1"), contact("Amy", "amy2"), contact("Amy", "amy3"),
                                           contact("Bob", "bob"), contact("Cat", "cat")}));
        entry["recreate_elements"] = recreate;
        start(scenario({entry}));
        set("contract_num", "10");
        EXPECT_EQ(run().kind, Kind::Ok);
        EXPECT_EQ(messaged(), (std::vector<std::string>{"Amy", "Amy", "Amy", "Bob", "Cat"}));
        EXPECT_EQ(h->stored_setting("contract_skip_num"), "5");
    }
}

// The first contact is clicked as an element and at once with the pointer, and again at
// the start of the first step: no two of these make a double-click.
TEST_F(ContractTask, NoTwoClicksMakeADoubleClick) {
    start(scenario({instance(numbered(4))}));
    set("contract_num", "3");
    EXPECT_EQ(run().kind, Kind::Ok);
    EXPECT_EQ(h->desktop().double_clicks(), 0);
    EXPECT_EQ(messaged(), (std::vector<std::string>{"c0", "c1", "c2"}));
}

TEST_F(ContractTask, AnEmptyIdIsNoIdAndAMissingValueElementFailsTheStep) {
    json contacts = numbered(3);
    contacts[1]["profile_rows"] = {{"wechat_id", "empty"}};
    start(scenario({instance(contacts)}));
    set("contract_num", "2");
    EXPECT_EQ(run().kind, Kind::Ok);
    EXPECT_EQ(messaged(), (std::vector<std::string>{"c0", "c2"}));  // c1 passed over

    contacts[1]["profile_rows"] = {{"wechat_id", "no_value"}};
    start(scenario({instance(contacts)}));
    set("contract_num", "2");
    EXPECT_EQ(run().kind, Kind::Aborted);
    EXPECT_EQ(messaged(), std::vector<std::string>{"c0"});
    const auto all = lines();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2], (StatusLine{step_failed, "w"}));
    EXPECT_EQ(all.back(), summary_line(1, 0, 0, 1));
}

TEST_F(ContractTask, AnEmptyTagValueMatchesNoTagEntry) {
    json contacts = numbered(3);
    contacts[0]["tags"] = "客户";
    contacts[1]["profile_rows"] = {{"tags", "empty"}};
    contacts[2]["tags"] = "客户";
    start(scenario({instance(contacts)}));
    set("contract_num", "2");
    set("contract_tag_mode", "1");
    set("contract_tag_in", "客户");
    EXPECT_EQ(run().kind, Kind::Ok);
    EXPECT_EQ(messaged(), (std::vector<std::string>{"c0", "c2"}));
}

TEST_F(ContractTask, WithoutTheContactsButtonTheCallFails) {
    json entry = instance(numbered(2));
    entry["missing_buttons"] = {"通讯录"};
    start(scenario({entry}));
    const auto outcome = run();
    EXPECT_EQ(outcome.kind, Kind::Failed);
    EXPECT_NE(outcome.error.find("通讯录"), std::string::npos) << outcome.error;
    EXPECT_EQ(lines(), (std::vector<StatusLine>{{"通讯录群发 任务开始", "i"}, summary_line(1, 0, 0, 0)}));
    EXPECT_TRUE(app::g().running);
}

// Without a profile pane no contact shows an id: each is passed over, and the end of
// the list is never recognised, until the stop key.
TEST_F(ContractTask, WithoutTheProfilePaneEveryContactIsPassedOverUntilStopped) {
    start(scenario({with_faults(instance(numbered(3)), {{"profile_missing", true}})}));
    h->desktop().schedule_shift(300);
    EXPECT_EQ(run().kind, Kind::Aborted);
    EXPECT_TRUE(messaged().empty());
    EXPECT_TRUE(has_line("手动退出, 任务结束", "e"));
}

// --- the Moments liker ---

struct MomentsWays : ContractTask {
    void start_moments(const json& scenario_json) {
        start(scenario_json);
        moment_test::quick_settings(*h);
    }
    json likes(size_t index = 0) { return h->report()["instances"].at(index)["likes"]; }
    json comments(size_t index = 0) { return h->report()["instances"].at(index)["comments"]; }
};

json posts(int count) {
    json list = json::array();
    for (int i = 1; i <= count; ++i) list.push_back(post("友" + std::to_string(i)));
    for (int i = 0; i < 4; ++i) list.push_back(post("旧", true));
    return list;
}

TEST_F(MomentsWays, CommentsLandOnTheirPostsWhenThePostsAreDrawnAnew) {
    for (const bool recreate : {false, true}) {
        SCOPED_TRACE(recreate ? "recreated" : "kept");
        json entry = moment_test::instance(posts(3));
        entry["recreate_elements"] = recreate;
        start_moments(scenario({entry}));
        set("moment_num", "2");
        set("moment_mode", "2");
        for (int i = 1; i <= 4; ++i) set("moment_content" + std::to_string(i), "赞");
        EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
        EXPECT_EQ(likes(), json({"友1", "友2"}));
        EXPECT_EQ(comments(), json({{{"on", "友1"}, {"text", "赞"}}, {{"on", "友2"}, {"text", "赞"}}}));
    }
}

TEST_F(MomentsWays, ALikedFirstPostLeadsToTheSecondWhenThePostsAreDrawnAnew) {
    json list = json::array({post("旧甲", true), post("新乙")});
    for (int i = 0; i < 4; ++i) list.push_back(post("旧", true));
    json entry = moment_test::instance(list);
    entry["recreate_elements"] = true;
    start_moments(scenario({entry}));
    set("moment_num", "1");
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    EXPECT_EQ(likes(), json({"新乙"}));
}

TEST_F(MomentsWays, APostNameWithoutAColonIsTheNickname) {
    json list = posts(0);
    const json named = {{"nickname", "张伟"}, {"text", "周末"}, {"name", "张伟的动态"}};
    list.insert(list.begin(), named);
    start_moments(scenario({moment_test::instance(list)}));
    set("moment_num", "1");
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    EXPECT_TRUE(has_line(like_line("张伟的动态", 1), "n"));
}

// The step passes a post without a comment button over until the scrolling takes it out
// of the list's children; a later post gets the like.
TEST_F(MomentsWays, APostWithoutACommentButtonIsPassedOver) {
    json list = posts(6);
    list[0]["comment_button"] = false;
    for (int i = 0; i < 6; ++i) list.push_back(post("旧", true));
    start_moments(scenario({moment_test::instance(list)}));
    set("moment_num", "1");
    h->desktop().schedule_shift(600);  // should it never get past the post
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    EXPECT_TRUE(logged(*h, "评论不存在==="));
    ASSERT_EQ(likes().size(), 1u);
    EXPECT_NE(likes()[0], "友1");
}

TEST_F(MomentsWays, WithoutTheMomentsButtonTheTaskEndsWithTheOpeningError) {
    json entry = moment_test::instance(posts(2));
    entry["missing_buttons"] = {"朋友圈"};
    start_moments(scenario({entry}));
    EXPECT_EQ(h->call("moment_run").kind, Kind::Aborted);
    const auto all = lines();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[all.size() - 3].text,
              "打开朋友圈报错, 任务执行时请勿操作键盘鼠标, 且确保朋友圈按钮在微信界面上有显示, 且电脑不能进入屏保");
    EXPECT_NE(all[all.size() - 2].text.find("朋友圈"), std::string::npos) << all[all.size() - 2].text;
    EXPECT_EQ(all.back(), testing_support::summary_line(1, 0, 0, 0));
    EXPECT_TRUE(likes().empty());
}

// WeChat stops answering for 20 seconds in the middle of the run: each lookup of the
// list meanwhile times out and counts as a failed lookup; then the likes go on.
TEST_F(MomentsWays, ASlowWeChatCostsFailedLookupsThenTheLikesGoOn) {
    start_moments(scenario({with_faults(moment_test::instance(posts(4)), {{"unresponsive", {{"at", 9}, {"seconds", 20}}}})}));
    set("moment_num", "3");
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    EXPECT_TRUE(logged(*h, "获取朋友圈列表出错, 重试 2 次 e"));
    EXPECT_EQ(likes().size(), 3u);
    EXPECT_GT(h->clock().now(), 29);
}

}  // namespace
