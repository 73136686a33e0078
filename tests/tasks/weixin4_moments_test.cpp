// The Moments liker and the refresh liker in a WeChat 4.x Moments window: posts whose
// Name holds everything, a "…" drawn only on hover, a popup out of the tree (or in it)
// whose like entry toggles, at every display scaling.
#include <gtest/gtest.h>

#include <memory>
#include <random>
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
    // The refresh liker is stopped in its first wait, whichever line starts it.
    void stop_in_first_refresh_wait() {
        h->when_logged("等待1分钟", [this] { h->desktop().schedule_shift(h->clock().now() + 1); });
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
    // At 150 % and 200 % a post is taller than a notch of the wheel scrolls: a pass may
    // find no post wholly in view, or none after one liked already, and says so.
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

// --- the "…" and the send button where this WeChat draws them ---

// A feed where every third post has others' comments under it (its "…" then lies above
// them, and comment_shift moves it further).
json commented_feed() {
    json posts = feed();
    for (size_t i = 0; i < posts.size(); i += 3) posts[i]["comments"] = 1 + static_cast<int>(i % 2);
    return posts;
}

struct MovedControls : Weixin4Moments, ::testing::WithParamInterface<std::tuple<double, bool>> {};

// Drawn away from the table's spots, the controls are found by their looks: every post
// liked once and commented on, nothing taken back, no click beside a control; in the
// liker and the refresh liker.
TEST_P(MovedControls, EveryPostIsLikedOnceAndEveryCommentSent) {
    const auto [scale, refresh] = GetParam();
    // The refresh liker counts new posts down to the first one liked already: none is,
    // here; the liker passes over the one liked by hand.
    json posts = commented_feed();
    if (refresh) posts[1]["liked"] = false;
    start(weixin4({{"scale", scale}, {"moments", posts}, {"more_offset", {8, -4}}, {"send_offset", {-10, 6}},
                   {"comment_shift", 20}}));
    h->set_setting("moment_mode", "2");
    if (refresh) {
        h->set_setting("moment_num_2", "4");
        h->set_setting("moment_refresh_time", "1");
        stop_in_first_refresh_wait();
        EXPECT_EQ(h->call("moment_run_refresh").kind, Kind::Aborted);
    } else {
        h->set_setting("moment_num", "4");
        EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    }
    const json liked = refresh ? json{"好友1", "好友2", "好友3", "好友4"} : json{"好友1", "好友3", "好友4", "好友5"};
    EXPECT_EQ(report()["likes"], liked);
    json commented = json::array();
    const json seen = report();
    for (const auto& comment : seen["comments"]) commented.push_back(comment["on"]);
    EXPECT_EQ(commented, liked);
    expect_nothing_taken_back();
}

INSTANTIATE_TEST_SUITE_P(Weixin4, MovedControls, ::testing::Combine(::testing::Values(1.0, 1.5), ::testing::Bool()));

// Anywhere inside the strip and the comment area, at any scaling: a seeded sample of
// placements, each liking and commenting without a click beside a control.
struct AnyPlacement : Weixin4Moments, ::testing::WithParamInterface<int> {};

TEST_P(AnyPlacement, InsideTheStripAndTheAreaTheControlsAreFound) {
    std::mt19937 random(34 + static_cast<unsigned>(GetParam()));
    const auto pick = [&](long low, long high) { return std::uniform_int_distribution<long>(low, high)(random); };
    const double scales[] = {1.0, 1.25, 1.5, 2.0};
    // The "…" (24 x 14 at 100 %, centred 44 in from the right) stays in the 64-pixel
    // strip; the send button (56 x 28, centred at -70, -42) in the area's -240..0 by
    // -100..0; the shift keeps the "…" above its comments' bottom.
    const json more = {pick(-8, 32), pick(-40, 8)};
    const json send = {pick(-142, 42), pick(-44, 28)};
    const long shift = pick(0, 30);
    const double scale = scales[pick(0, 3)];
    SCOPED_TRACE(testing::Message() << "more " << more << " send " << send << " shift " << shift << " scale " << scale);
    start(weixin4({{"scale", scale}, {"moments", commented_feed()}, {"more_offset", more}, {"send_offset", send},
                   {"comment_shift", shift}}));
    h->set_setting("moment_num", "3");
    h->set_setting("moment_mode", "2");
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    EXPECT_EQ(report()["likes"], json({"好友1", "好友3", "好友4"}));
    EXPECT_EQ(report()["comments"].size(), 3u);
    expect_nothing_taken_back();
}

INSTANTIATE_TEST_SUITE_P(Weixin4, AnyPlacement, ::testing::Range(0, 12));

// A "…" drawn out of its post's strip is not found: that post is left alone with one
// line and never clicked; the others are liked.
TEST_F(Weixin4Moments, APostWhoseMoreIsNotFoundIsLeftAloneWithOneLine) {
    json posts = feed();
    posts[2]["comments"] = 2;  // 好友3: its "…" moved below the post by the shift
    start(weixin4({{"moments", posts}, {"comment_shift", 100}}));
    h->set_setting("moment_num", "3");
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    EXPECT_EQ(report()["likes"], json({"好友1", "好友4", "好友5"}));
    EXPECT_EQ(count_of(*h, "没有在动态右侧找到 \"…\" (与控件表记录的样子不符), 这条动态不点赞: [好友3]"), 1);
    expect_nothing_taken_back();
}

// A send button drawn out of the comment area is not found: the comment is not sent,
// the editor closed, nothing clicked beside it; the likes go on.
TEST_F(Weixin4Moments, ASendButtonThatIsNotFoundSendsNothingAndClicksNothing) {
    start(weixin4({{"send_offset", {-300, 0}}}));
    h->set_setting("moment_num", "2");
    h->set_setting("moment_mode", "2");
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    EXPECT_EQ(report()["likes"], json({"好友1", "好友3"}));
    EXPECT_EQ(report()["comments"], json::array());
    EXPECT_EQ(count_of(*h, "评论过程出错, 继续"), 2);
    EXPECT_EQ(count_of(*h, "评论: [好友1]"), 0);
    expect_nothing_taken_back();
}

// Moments inside the main window: one line, that instance's Moments left alone with only
// its button clicked, and the next instance worked as usual.
TEST_F(Weixin4Moments, MomentsInsideTheMainWindowIsSaidOnceAndLeftAlone) {
    h = std::make_unique<Harness>(scenario({weixin4({{"moments_in_main", true}}), weixin4()}));
    quick_settings(*h);
    h->set_setting("moment_num", "2");
    EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    EXPECT_EQ(count_of(*h, "这个微信的朋友圈显示在主窗口里 (没有单独的朋友圈窗口和动态列表), 无法点赞, 这个微信的朋友圈不操作; "
                           "请运行自检 (--self-check --self-check-open), 把报告和它保存的主窗口截图发给我们"),
              1);
    std::vector<json> reports;
    for (const auto& process : h->desktop().processes().list())
        if (process.image_name == "Weixin.exe") reports.push_back(h->desktop().instance_report(process.pid));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0]["likes"], json::array());
    EXPECT_EQ(reports[0]["missed_clicks"], json::array());
    EXPECT_EQ(reports[1]["likes"], json({"好友1", "好友3"}));
    platform::Pid first = 0;
    for (const auto& process : h->desktop().processes().list())
        if (process.image_name == "Weixin.exe" && first == 0) first = process.pid;
    int clicks_in_first = 0;
    for (const auto& input : h->desktop().input_log) clicks_in_first += input.kind == "click" && input.pid == first;
    EXPECT_EQ(clicks_in_first, 1);  // the Moments button
    EXPECT_EQ(count_of(*h, "打开朋友圈"), 1);
}

// The refresh liker going round again neither clicks that Moments button again nor says
// it again.
TEST_F(Weixin4Moments, TheRefreshLikerLeavesMomentsInsideTheMainWindowOnceForItsEntry) {
    json posts = feed();
    posts[1]["liked"] = false;  // a new post for each round
    h = std::make_unique<Harness>(scenario({weixin4({{"moments_in_main", true}}), weixin4({{"moments", posts}})}));
    quick_settings(*h);
    h->set_setting("moment_num_2", "1");
    h->set_setting("moment_refresh_time", "1");
    // Stopped in its second wait (a trigger fires once: the first sets the second).
    h->when_logged("等待1分钟", [this] { stop_in_first_refresh_wait(); });
    EXPECT_EQ(h->call("moment_run_refresh").kind, Kind::Aborted);
    EXPECT_EQ(count_of(*h, "这个微信的朋友圈显示在主窗口里 (没有单独的朋友圈窗口和动态列表), 无法点赞, 这个微信的朋友圈不操作; "
                           "请运行自检 (--self-check --self-check-open), 把报告和它保存的主窗口截图发给我们"),
              1);
    std::vector<platform::Pid> pids;
    for (const auto& process : h->desktop().processes().list())
        if (process.image_name == "Weixin.exe") pids.push_back(process.pid);
    ASSERT_EQ(pids.size(), 2u);
    const platform::Pid first = pids[0];
    int clicks_in_first = 0;
    for (const auto& input : h->desktop().input_log) clicks_in_first += input.kind == "click" && input.pid == first;
    EXPECT_EQ(clicks_in_first, 1);
    EXPECT_EQ(h->desktop().instance_report(first)["likes"], json::array());
    EXPECT_EQ(h->desktop().instance_report(pids[1])["likes"], json({"好友1", "好友2"}));  // one a round
}

// --- versions and languages ---

struct EveryVersionAndLanguage
    : Weixin4Moments,
      ::testing::WithParamInterface<std::tuple<std::string, std::string, bool>> {};

// The liker and the refresh liker like the chosen posts once each on the reported builds
// in each UI language.
TEST_P(EveryVersionAndLanguage, TheChosenPostsAreLikedOnce) {
    const auto& [version, language, refresh] = GetParam();
    start(weixin4({{"version", version}, {"language", language}, {"moments", feed(10)}}));
    h->set_setting("moment_nickname_mode", "1");
    h->set_setting("moment_nickname_in", "好友3，好友6，好友7");
    if (refresh) {
        h->set_setting("moment_num_2", "3");
        h->set_setting("moment_refresh_time", "1");
        stop_in_first_refresh_wait();
        EXPECT_EQ(h->call("moment_run_refresh").kind, Kind::Aborted);
    } else {
        h->set_setting("moment_num", "3");
        EXPECT_EQ(h->call("moment_run").kind, Kind::Ok);
    }
    EXPECT_EQ(report()["likes"], json({"好友3", "好友6", "好友7"}));
    expect_nothing_taken_back();
}

using std::string_literals::operator""s;
INSTANTIATE_TEST_SUITE_P(Weixin4, EveryVersionAndLanguage,
                         ::testing::Combine(::testing::Values("4.0.3.22"s, "4.1.8.29"s, "4.1.12.5"s),
                                            ::testing::Values("zh-CN"s, "en"s, "zh-TW"s), ::testing::Bool()));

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
