// The diagnostics file after a rehearsal and a real broadcast on the simulated 3.x and
// 4.x: one zip with the self-check report and every other part, in which no contact,
// post text, message or sign-in token of the scenario appears and no picture is larger
// than 128 × 128 pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "core/zip.h"
#include "moment_test_support.h"
#include "support/temp_folder.h"
#include "tasks/mp_contract.h"

using namespace moment_test;
using Kind = platform::CallOutcome::Kind;

namespace {

const std::vector<std::string> personal = {"安娜娜", "毕晓峰", "毕总", "陈思远", "王小五", "赵六六",
                                           "今天天气很好", "明天去爬山", "祝你新年快乐", "评论一下吧",
                                           "SECRET-TOKEN-123", "SHARE-CODE-9"};

json scenario_of_both() {
    json posts = json::array();
    // Eight posts: the 3.x liker needs a feed that scrolls on.
    for (int i = 0; i < 8; ++i)
        posts.push_back({{"nickname", i % 2 ? "赵六六" : "王小五"},
                         {"text", std::string(i % 2 ? "明天去爬山" : "今天天气很好") + std::to_string(i) + text_of_lines(2)}});
    json contacts3 = json::array();
    for (const char* name : {"安娜娜", "毕晓峰", "陈思远"})
        contacts3.push_back({{"name", name}, {"nickname", name}, {"letter", "A"}});
    return scenario({{{"contacts", contacts3}, {"moments", posts}},
                     {{"image_name", "Weixin.exe"},
                      {"version", "4.1.13.65"},
                      {"moments", posts},
                      {"contacts", json::array({{{"nickname", "安娜娜"}}, {{"nickname", "毕晓峰"}, {"remark", "毕总"}}})}}});
}

// Width and height from a PNG's IHDR chunk (the PNG format, its section 11.2.2).
std::pair<unsigned, unsigned> png_size(const std::string& png) {
    auto be32 = [&](size_t at) {
        return (static_cast<unsigned>(static_cast<unsigned char>(png[at])) << 24) |
               (static_cast<unsigned>(static_cast<unsigned char>(png[at + 1])) << 16) |
               (static_cast<unsigned>(static_cast<unsigned char>(png[at + 2])) << 8) |
               static_cast<unsigned>(static_cast<unsigned char>(png[at + 3]));
    };
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
    return {be32(16), be32(20)};
}

TEST(Diagnostics, OneZipWithTheReportAndNothingPersonal) {
    tasks::mp_contract::reset_progress();
    Harness h(scenario_of_both());
    quick_settings(h);
    h.set_setting("moment_mode", "2");
    h.set_setting("contract_num", "2");
    h.set_setting("wechat_token", "SECRET-TOKEN-123");
    h.set_setting("share_code", "SHARE-CODE-9");
    for (int i = 1; i <= 4; ++i) {
        h.set_setting("contract_content" + std::to_string(i), "祝你新年快乐");
        h.set_setting("moment_content" + std::to_string(i), "评论一下吧");
    }
    ASSERT_EQ(h.call("rehearse", json::array({"moment_run"})).kind, Kind::Ok);
    const auto run = h.call("contract_run");  // messages and names in the record and the log
    ASSERT_EQ(run.kind, Kind::Ok) << run.error;

    testing_support::TempFolder folder("wxdiag");
    const auto outcome = h.call("save_diagnostics", json::array({folder.path().string()}));
    ASSERT_EQ(outcome.kind, Kind::Ok) << outcome.error;
    const std::string path = outcome.value;
    EXPECT_TRUE(std::regex_search(path, std::regex("/微信助手诊断-[0-9]{8}-[0-9]{6}\\.zip$"))) << path;

    const auto entries = app::zip::read(path);
    ASSERT_TRUE(entries);
    std::map<std::string, std::string> by_name;
    int pictures = 0;
    for (const auto& entry : *entries) {
        by_name[entry.name] = entry.data;
        if (entry.name.ends_with(".png")) {
            ++pictures;
            const auto [width, height] = png_size(entry.data);
            EXPECT_GT(width, 0u) << entry.name;
            EXPECT_LE(width, 128u) << entry.name;
            EXPECT_LE(height, 128u) << entry.name;
            continue;
        }
        for (const auto& word : personal) EXPECT_EQ(entry.data.find(word), std::string::npos) << word << " in " << entry.name;
    }
    EXPECT_GT(pictures, 0);
    for (const char* part : {"self-check.json", "controls.json", "versions.json", "log.txt", "settings.json"})
        EXPECT_TRUE(by_name.count(part)) << part;
    const json report = json::parse(by_name["self-check.json"]);
    EXPECT_FALSE(report["checks"].empty());
    EXPECT_FALSE(report["trees"].empty());
    const json settings = json::parse(by_name["settings.json"]);
    EXPECT_FALSE(settings.contains("wechat_token"));
    EXPECT_FALSE(settings.contains("share_code"));
    EXPECT_FALSE(settings.contains("mac"));
    EXPECT_EQ(settings["contract_content1"].get<std::string>().rfind("文本", 0), 0u);
    EXPECT_NE(by_name["log.txt"].find("已发送好友数量"), std::string::npos);
    EXPECT_EQ(json::parse(by_name["controls.json"])["4.x"][0]["origin"], "built-in");

    // An independent reader takes the archive as it is.
    if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("unzip -tq '" + path + "' >/dev/null").c_str()), 0);
    }
}

TEST(Diagnostics, AFolderThatIsNotThereFailsTheCall) {
    Harness h;
    const auto outcome = h.call("save_diagnostics", json::array({"/no/such/folder"}));
    EXPECT_EQ(outcome.kind, Kind::Failed);
}

}  // namespace
