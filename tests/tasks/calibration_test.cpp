// Calibration by pointing on the simulated 4.x: a "…" drawn 80 px left of the table's
// spot is not found by the rehearsal, the simulated user points at it, and the next run
// likes every chosen post without a missed click or a like taken back; controls.json
// keeps what it held, the old file beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "moment_test_support.h"
#include "wechat/controls.h"

using namespace moment_test;
using Kind = platform::CallOutcome::Kind;

namespace {

json moved_more(bool user_points) {
    json posts = json::array();
    for (int i = 1; i <= 8; ++i)
        posts.push_back({{"nickname", "好友" + std::to_string(i)}, {"text", std::to_string(i) + text_of_lines(1 + i % 3)}});
    return {{"user_points", user_points},
            {"instances", json::array({{{"image_name", "Weixin.exe"},
                                        {"version", "4.1.13.65"},
                                        {"more_offset", {-80, 0}},
                                        {"moments", posts}}})}};
}

std::string text_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Calibration : ::testing::Test {
    std::unique_ptr<Harness> h;
    void start(bool user_points, const std::map<std::string, std::string>& root_files = {}) {
        h = std::make_unique<Harness>(moved_more(user_points), root_files);
        quick_settings(*h);
        h->set_setting("moment_num", "3");
    }
    void TearDown() override {
        if (h) h->release_stop_watcher();
        wechat::controls::reset_to_built_in();
    }
    json report() {
        for (const auto& process : h->desktop().processes().list())
            if (process.image_name == "Weixin.exe") return h->desktop().instance_report(process.pid);
        return {};
    }
    std::filesystem::path file() const { return h->root() / "controls.json"; }
};

TEST_F(Calibration, PointingAtTheMovedMoreButtonMakesTheNextRunLikeEveryChosenPost) {
    // A correction of another entry that the file holds already.
    const std::string before = R"({"4.x": {"refresh_button": {"automation_id": "RefreshButton2"}}})";
    start(true, {{"controls.json", before}});
    const json rehearsal = h->call("rehearse", json::array({"moment_run"})).value;
    bool named = false;
    for (const auto& step : rehearsal["steps"]) named |= !step["found"].get<bool>() && step["key"] == "post_more";
    EXPECT_TRUE(named) << rehearsal.dump();

    const auto outcome = h->call("calibrate", json::array({"post_more"}));
    ASSERT_EQ(outcome.kind, Kind::Ok) << outcome.error;
    ASSERT_TRUE(outcome.value["saved"].get<bool>()) << outcome.value.dump();
    EXPECT_EQ(outcome.value["offset"], json({{"corner", "bottom_right"}, {"dx", -44 - 80}, {"dy", -15}}));
    EXPECT_EQ(outcome.value["capture"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);

    const json written = json::parse(text_of(file()));
    EXPECT_EQ(written["4.x"]["refresh_button"]["automation_id"], "RefreshButton2");
    EXPECT_EQ(written["4.x"]["post_more"]["offset"]["dx"], -124);
    EXPECT_EQ(text_of(h->root() / "controls.json.bak"), before);
    EXPECT_EQ(h->call("calibration_keys").value[0]["source"], "controls.json");

    ASSERT_EQ(h->call("moment_run").kind, Kind::Ok);
    EXPECT_EQ(report()["likes"], json({"好友1", "好友2", "好友3"}));
    EXPECT_EQ(report()["missed_clicks"], json::array());
    EXPECT_EQ(report()["unliked"], json::array());
}

// Nobody points (or Esc): nothing is written and nothing is clicked.
TEST_F(Calibration, WithoutAnAnswerNothingIsWritten) {
    start(false);
    const auto outcome = h->call("calibrate", json::array({"post_more"}));
    ASSERT_EQ(outcome.kind, Kind::Ok) << outcome.error;
    EXPECT_FALSE(outcome.value["saved"].get<bool>());
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_EQ(h->call("calibration_keys").value[0]["source"], "built-in");
    EXPECT_EQ(report()["likes"], json::array());
    EXPECT_EQ(report()["missed_clicks"], json::array());
}

TEST_F(Calibration, OnlyTheKeysItServesAreTaken) {
    start(true);
    EXPECT_EQ(h->call("calibrate", json::array({"moments_button"})).kind, Kind::Failed);
    EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
