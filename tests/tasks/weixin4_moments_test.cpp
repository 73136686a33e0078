// The Moments liker and the refresh liker in a WeChat 4.x Moments window: posts whose
// Name holds everything, a "…" drawn only on hover, a popup out of the tree (or in it)
// whose like entry toggles, at every display scaling.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "moment_test_support.h"

using namespace moment_test;
using Kind = platform::CallOutcome::Kind;

namespace {

// Posts newest first (eight, or as many as asked: a filter passes over posts, which then
// scroll away only if more follow); the second is liked by hand beforehand. Texts of two
// to four lines, so that posts differ in height.
json feed(int count = 8) {
    json posts = json::array();
    for (int i = 1; i <= count; ++i)
        posts.push_back({{"nickname", "好友" + std::to_string(i)},
                         {"text", std::to_string(i) + text_of_lines(1 + i % 3)},
                         {"liked", i == 2}});
    return posts;
}

json weixin4(json extra = json::object()) {
    json instance = {{"image_name", "Weixin.exe"}, {"moments", feed()}};
    instance.update(extra);
    return instance;
}

struct Weixin4Moments : ::testing::Test {
    std::unique_ptr<Harness> h;
    void start(const json& instance_json) {
        h = std::make_unique<Harness>(scenario({instance_json}));
        quick_settings(*h);
        for (int i = 1; i <= 4; ++i) h->set_setting("moment_content" + std::to_string(i), "赞" + std::to_string(i));
    }
    void TearDown() override {
        if (h) h->release_stop_watcher();
    }
    json report() {
        for (const auto& process : h->desktop().processes().list())
            if (process.image_name == "Weixin.exe") return h->desktop().instance_report(process.pid);
        ADD_FAILURE() << "no Weixin.exe process";
        return {};
    }
    void expect_nothing_taken_back() {
        EXPECT_EQ(report()["unliked"], json::array());
        EXPECT_EQ(report()["missed_clicks"], json::array());
    }
};

// --- every scaling, the popup in the tree or not ---

struct EveryScaling : Weixin4Moments, ::testing::WithParamInterface<std::tuple<double, bool>> {};

// The newest three posts not liked yet get a like and a comment each, with the 3.x
// lines; a second run goes on below them and clicks none of the first run's posts again.
TEST_P(EveryScaling, LikesAndCommentsTheNewestUnlikedPostsOnceEach) {
    const auto [scale, popup_in_tree] = GetParam();
    start(weixin4({{"scale", scale}, {"popup_in_tree", popup_in_tree}}));
    h->set_setting("moment_num", "3");
    h->set_setting("moment_mode", "2");
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);

    std::vector<StatusLine> expected{{"朋友圈点赞 任务开始", "i"}, {"打开朋友圈", "i"}};
    const std::vector<std::string> first_three{"好友1", "好友3", "好友4"};
    for (size_t i = 0; i < first_three.size(); ++i) {
        expected.push_back({like_line(first_three[i], static_cast<int>(i) + 1), "n"});
        expected.push_back({"评论: [" + first_three[i] + "]", "n"});
    }
    expected.push_back({"共点赞评论3条朋友圈, 任务完成", "i"});
    expected.push_back({"关闭朋友圈", "w"});
    expected.push_back({"任务结束", "w"});
    // Only the wheel scrolls the list, and at 150 % and 200 % a post is taller than a notch
    // scrolls: a pass may find no post wholly in view, or none after one liked already,
    // and says so.
    std::vector<StatusLine> lines = h->status_lines();
    std::erase(lines, StatusLine{"当前页面没有可点赞的按钮, 继续", "w"});
    std::erase(lines, StatusLine{"当前页面没有可点赞的朋友圈, 继续...", "w"});
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(report()["likes"], json(first_three));
    ASSERT_EQ(report()["comments"].size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(report()["comments"][i]["on"], first_three[i]);
    expect_nothing_taken_back();

    h->set_setting("moment_mode", "1");
    h->set_setting("moment_num", "2");
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    EXPECT_EQ(report()["likes"], json({"好友1", "好友3", "好友4", "好友5", "好友6"}));
    expect_nothing_taken_back();
}

INSTANTIATE_TEST_SUITE_P(Weixin4, EveryScaling,
                         ::testing::Combine(::testing::Values(1.0, 1.25, 1.5, 2.0), ::testing::Bool()));

// --- never a like taken back ---

// The refresh liker after a run: the posts the run liked and the one liked by hand are
// left alone, read from the record and from the screen; the post that arrived meanwhile
// is liked.
TEST_F(Weixin4Moments, TheRefreshLikerAfterARunLikesOnlyWhatIsNew) {
    start(weixin4({{"arrivals", json::array({{{"at", 60}, {"nickname", "新人"}, {"text", "刚到"}}})}}));
    h->set_setting("moment_num", "3");
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    h->set_setting("moment_num_2", "2");
    h->set_setting("moment_refresh_time", "1");
    // Stopped in its first wait, once the new post is liked (a press scheduled before the
    // call could come while no task runs, as the virtual clock runs ahead between calls).
    h->when_logged("没有更多新贴需要点赞", [this] { h->desktop().schedule_shift(h->clock().now() + 1); });
    EXPECT_EQ(h->call("moment_run_refresh").kind, Kind::Aborted);
    EXPECT_EQ(report()["likes"], json({"好友1", "好友3", "好友4", "新人"}));
    expect_nothing_taken_back();
}

// Where the screen cannot be read, a post liked by hand is left alone, and so is every
// post whose state the tree does not tell either: one line says why, and the run ends.
TEST_F(Weixin4Moments, AnUnreadableScreenLeavesThePostsAloneAndSaysSo) {
    json posts = feed();
    posts[0]["liked"] = true;
    start(weixin4({{"capture", false}, {"moments", posts}}));
    h->set_setting("moment_num", "3");
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    const std::string why = "无法读取屏幕, 不能判断朋友圈动态是否已点赞, 为免取消已有的赞, 这个微信本次不点赞";
    EXPECT_EQ(count_of(*h, why), 1);
    EXPECT_EQ(report()["likes"], json::array());
    expect_nothing_taken_back();
    EXPECT_EQ(texts(*h).back(), "任务结束");
}

// The same with the popup in the tree: the "…" that opens it is drawn out of the tree
// and found on the screen only, so nothing is clicked blind at its usual spot.
TEST_F(Weixin4Moments, WithThePopupInTheTreeAnUnreadableScreenStillClicksNothing) {
    start(weixin4({{"capture", false}, {"popup_in_tree", true}}));
    h->set_setting("moment_num", "2");
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    EXPECT_EQ(count_of(*h, "无法读取屏幕, 不能判断朋友圈动态是否已点赞, 为免取消已有的赞, 这个微信本次不点赞"), 1);
    EXPECT_EQ(report()["likes"], json::array());
    expect_nothing_taken_back();
}

// --- Names without the author ---

TEST_F(Weixin4Moments, WithoutAuthorsModeZeroLikesAndSaysOnceThatTheFilterCannotApply) {
    start(weixin4({{"name_form", "text_time"}}));
    h->set_setting("moment_num", "3");
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    EXPECT_EQ(report()["likes"], json({"好友1", "好友3", "好友4"}));
    EXPECT_EQ(count_of(*h, "这个微信的朋友圈动态不显示作者, 无法按昵称筛选, 将为所有动态点赞"), 1);
    // The status lines name each post by the start of its text.
    EXPECT_EQ(count_of(*h, like_line("1" + std::string(15, 'x'), 1)), 1);
    expect_nothing_taken_back();
}

struct FilterWithoutAuthors : Weixin4Moments, ::testing::WithParamInterface<const char*> {};

TEST_P(FilterWithoutAuthors, LikesNothingAndSaysSo) {
    start(weixin4({{"name_form", "text_time"}}));
    h->set_setting("moment_num", "3");
    h->set_setting("moment_nickname_mode", GetParam());
    h->set_setting("moment_nickname_in", "好友");
    h->set_setting("moment_nickname_out", "无人");
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    EXPECT_EQ(report()["likes"], json::array());
    EXPECT_EQ(count_of(*h, "这个微信的朋友圈动态不显示作者, 无法按昵称筛选, 这个微信本次不点赞"), 1);
    EXPECT_EQ(texts(*h).back(), "任务结束");
}

INSTANTIATE_TEST_SUITE_P(Weixin4, FilterWithoutAuthors, ::testing::Values("1", "2"));

// The nickname filter applies to the authors the Names show, as for 3.x.
TEST_F(Weixin4Moments, TheNicknameFilterPicksByTheNamesAuthor) {
    start(weixin4({{"moments", feed(20)}}));
    h->set_setting("moment_num", "2");
    h->set_setting("moment_nickname_mode", "1");
    h->set_setting("moment_nickname_in", "好友5，好友7");
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    EXPECT_EQ(report()["likes"], json({"好友5", "好友7"}));
    expect_nothing_taken_back();
}

}  // namespace
