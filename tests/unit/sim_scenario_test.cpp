#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/sim/wechat.h"

using namespace platform;
using namespace platform::sim;
using nlohmann::json;

namespace {

std::string error_of(const json& document) {
    try {
        parse_scenario(document);
    } catch (const ScenarioError& error) {
        return error.what();
    }
    return "(no error)";
}

struct BadDocument {
    const char* document;
    const char* message;
};

}  // namespace

TEST(ScenarioParse, BadFieldsAreNamedInTheError) {
    const BadDocument cases[] = {
        {R"([])", "scenario: expected an object"},
        {R"({"instances": {}})", "instances: expected an array"},
        {R"({"instances": [3]})", "instances[0]: expected an object"},
        {R"({"instances": [{"signed_in": "yes"}]})", "instances[0].signed_in: expected true or false"},
        {R"({"instances": [{}, {"image_name": 7}]})", "instances[1].image_name: expected a string"},
        {R"({"instances": [{"main_window": "maximized"}]})",
         "instances[0].main_window: expected \"normal\", \"minimized\" or \"hidden\""},
        {R"({"instances": [{"refuse_foreground": 1}]})",
         "instances[0].refuse_foreground: expected true or false"},
        {R"({"instances": [{"refuses_to_end": "no"}]})",
         "instances[0].refuses_to_end: expected true or false"},
        {R"({"instances": [{"contacts": [{}, {}, {"letter": 1}]}]})",
         "instances[0].contacts[2].letter: expected a string"},
        {R"({"instances": [{"contacts": ["安娜"]}]})", "instances[0].contacts[0]: expected an object"},
        {R"({"instances": [{"contacts": [{"wechat_id": false}]}]})",
         "instances[0].contacts[0].wechat_id: expected a string"},
        {R"({"instances": [{"moments": [{"liked": "true"}]}]})",
         "instances[0].moments[0].liked: expected true or false"},
        {R"({"instances": [{"arrivals": [{"at": "300"}]}]})",
         "instances[0].arrivals[0].at: expected a number"},
        {R"({"instances": [{"arrivals": [{"at": -1}]}]})",
         "instances[0].arrivals[0].at: expected a number not below 0"},
        {R"({"instances": [{"faults": []}]})", "instances[0].faults: expected an object"},
        {R"({"processes": [12]})", "processes[0]: expected a string or an object"},
        {R"({"processes": ["a.exe", {"refuses_to_end": true}]})",
         "processes[1].image_name: expected a non-empty string"},
        {R"({"processes": [{"image_name": "a.exe", "refuses_to_end": "x"}]})",
         "processes[0].refuses_to_end: expected true or false"},
        {R"({"registry": []})", "registry: expected an object"},
        {R"({"registry": {"SOFTWARE\\Tencent": {}}})",
         "registry[\"SOFTWARE\\Tencent\"]: expected a key that starts with HKEY_LOCAL_MACHINE\\ or "
         "HKEY_CURRENT_USER\\"},
        {R"({"registry": {"HKEY_CURRENT_USER\\K": "v"}})",
         "registry[\"HKEY_CURRENT_USER\\K\"]: expected an object"},
        {R"({"registry": {"HKEY_CURRENT_USER\\K": {"InstallPath": 1}}})",
         "registry[\"HKEY_CURRENT_USER\\K\"][\"InstallPath\"]: expected a string"},
        {R"({"files": "C:\\a.exe"})", "files: expected an array"},
        {R"({"files": ["C:\\a.exe", null]})", "files[1]: expected a string"},
        {R"({"desktop_texts": [{"depth": 2.5}]})", "desktop_texts[0].depth: expected a whole number"},
        {R"({"desktop_texts": [{"depth": 0}]})",
         "desktop_texts[0].depth: expected a whole number not below 1"},
        {R"({"desktop_texts": [{"name": ["取消"]}]})", "desktop_texts[0].name: expected a string"},
        // A chain deeper than this overflowed the stack of the first tree walk.
        {R"({"desktop_texts": [{"depth": 1001}]})",
         "desktop_texts[0].depth: expected a whole number not above 1000"},
        {R"({"desktop_texts": [{"depth": 5000000000}]})",
         "desktop_texts[0].depth: expected a whole number not above 1000"},
        {R"({"desktop_texts": [{"depth": -5000000000}]})",
         "desktop_texts[0].depth: expected a whole number not below 1"},
        {R"({"instances": [{"rect": [0, 0, 100]}]})",
         "instances[0].rect: expected [left, top, right, bottom] in whole pixels, left < right, top < bottom"},
        {R"({"instances": [{"rect": [100, 0, 100, 50]}]})",
         "instances[0].rect: expected [left, top, right, bottom] in whole pixels, left < right, top < bottom"},
        {R"({"instances": [{"recreate_elements": 1}]})",
         "instances[0].recreate_elements: expected true or false"},
        {R"({"instances": [{"contacts": [{"profile_rows": {"wechat_id": "blank"}}]}]})",
         "instances[0].contacts[0].profile_rows.wechat_id: expected \"empty\" or \"no_value\""},
        {R"({"instances": [{"moments": [{"comment_button": "no"}]}]})",
         "instances[0].moments[0].comment_button: expected true or false"},
        {R"({"instances": [{"faults": {"like_button_missing": 1}}]})",
         "instances[0].faults.like_button_missing: expected true or false"},
        {R"({"instances": [{"faults": {"unresponsive": {"at": -1}}}]})",
         "instances[0].faults.unresponsive.at: expected a number not below 0"},
        // Misspelt or unknown keys, at every level: named with where they stand.
        {R"({"instance": []})", "instance: unknown key \"instance\""},
        {R"({"instances": [{}, {"signed_on": true}]})", "instances[1].signed_on: unknown key \"signed_on\""},
        {R"({"instances": [{"contacts": [{"wechatid": "a"}]}]})",
         "instances[0].contacts[0].wechatid: unknown key \"wechatid\""},
        {R"({"instances": [{"contacts": [{"profile_rows": {"tag": "empty"}}]}]})",
         "instances[0].contacts[0].profile_rows.tag: unknown key \"tag\""},
        {R"({"instances": [{"moments": [{"at": 5}]}]})", "instances[0].moments[0].at: unknown key \"at\""},
        {R"({"instances": [{"arrivals": [{"when": 5}]}]})",
         "instances[0].arrivals[0].when: unknown key \"when\""},
        {R"({"instances": [{"faults": {"send_missing": true}}]})",
         "instances[0].faults.send_missing: unknown key \"send_missing\""},
        {R"({"instances": [{"faults": {"unresponsive": {"for": 5}}}]})",
         "instances[0].faults.unresponsive.for: unknown key \"for\""},
        {R"({"processes": [{"image": "a.exe"}]})", "processes[0].image: unknown key \"image\""},
        {R"({"desktop_texts": [{"text": "取消"}]})", "desktop_texts[0].text: unknown key \"text\""},
    };
    for (const auto& bad : cases)
        EXPECT_EQ(error_of(json::parse(bad.document)), bad.message) << bad.document;
}

TEST(ScenarioParse, TheDocumentedExampleReadsAsWritten) {
    const auto scenario = parse_scenario(json::parse(R"({"instances": [{
        "signed_in": true, "image_name": "WeChat.exe", "main_window": "minimized",
        "refuse_foreground": true,
        "contacts": [{"name": "安娜", "letter": "A", "wechat_id": "anna01",
                      "nickname": "安娜", "remark": "", "tags": "客户,同事"}],
        "moments": [{"nickname": "张三", "text": "周末去爬山", "liked": true}],
        "arrivals": [{"at": 300, "nickname": "李四", "text": "新的一天"}],
        "rect": [100, 50, 1100, 850], "recreate_elements": true,
        "faults": {"like_button_missing": true, "unresponsive": {"at": 30, "seconds": 5}}}],
     "processes": [{"image_name": "explorer.exe"}, {"image_name": "WeChatApp.exe", "refuses_to_end": true}, "x.exe"],
     "registry": {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tencent\\WeChat": {"InstallPath": "C:\\WeChat"},
                  "HKEY_CURRENT_USER\\SOFTWARE\\Tencent\\WeChat": {"InstallPath": "D:\\WeChat"}},
     "files": ["C:\\WeChat\\WeChat.exe"],
     "desktop_texts": [{"name": "取消", "depth": 3}]})"));

    ASSERT_EQ(scenario.instances.size(), 1u);
    const auto& instance = scenario.instances[0];
    EXPECT_EQ(instance.main_window, "minimized");
    EXPECT_TRUE(instance.refuse_foreground);
    ASSERT_EQ(instance.contacts.size(), 1u);
    const auto& anna = instance.contacts[0];
    EXPECT_EQ(anna.name, "安娜");
    EXPECT_EQ(anna.letter, "A");
    EXPECT_EQ(anna.wechat_id, "anna01");
    EXPECT_EQ(anna.tags, "客户,同事");
    ASSERT_EQ(instance.moments.size(), 1u);
    EXPECT_TRUE(instance.moments[0].liked);
    ASSERT_EQ(instance.arrivals.size(), 1u);
    EXPECT_EQ(instance.arrivals[0].at, 300);
    EXPECT_EQ(instance.arrivals[0].text, "新的一天");
    EXPECT_EQ(instance.rect, (Rect{100, 50, 1100, 850}));
    EXPECT_TRUE(instance.recreate_elements);
    EXPECT_EQ(instance.faults,
              json({{"like_button_missing", true}, {"unresponsive", {{"at", 30}, {"seconds", 5}}}}));

    ASSERT_EQ(scenario.processes.size(), 3u);
    EXPECT_EQ(scenario.processes[1].image_name, "WeChatApp.exe");
    EXPECT_TRUE(scenario.processes[1].refuses_to_end);
    EXPECT_EQ(scenario.processes[2].image_name, "x.exe");
    EXPECT_FALSE(scenario.processes[2].refuses_to_end);

    ASSERT_EQ(scenario.registry.size(), 2u);
    std::set<std::pair<Hive, std::string>> hives;
    for (const auto& entry : scenario.registry) {
        EXPECT_EQ(entry.key, "SOFTWARE\\Tencent\\WeChat");
        EXPECT_EQ(entry.value, "InstallPath");
        hives.insert({entry.hive, entry.data});
    }
    EXPECT_EQ(hives, (std::set<std::pair<Hive, std::string>>{{Hive::LocalMachine, "C:\\WeChat"},
                                                              {Hive::CurrentUser, "D:\\WeChat"}}));
    EXPECT_EQ(scenario.files, std::vector<std::string>{"C:\\WeChat\\WeChat.exe"});
    ASSERT_EQ(scenario.desktop_texts.size(), 1u);
    EXPECT_EQ(scenario.desktop_texts[0].depth, 3);
}

TEST(ScenarioParse, AbsentFieldsTakeTheirDefaults) {
    const auto empty = parse_scenario(json::object());
    EXPECT_TRUE(empty.instances.empty());
    EXPECT_TRUE(empty.processes.empty());
    EXPECT_TRUE(empty.registry.empty());
    EXPECT_TRUE(empty.files.empty());

    const auto scenario = parse_scenario(json::parse(R"({"instances": [{"contacts": [{}]}, {}],
        "desktop_texts": [{}]})"));
    const auto& instance = scenario.instances[0];
    EXPECT_TRUE(instance.signed_in);
    EXPECT_EQ(instance.image_name, "WeChat.exe");
    EXPECT_EQ(instance.main_window, "normal");
    EXPECT_FALSE(instance.refuse_foreground);
    EXPECT_FALSE(instance.refuses_to_end);
    EXPECT_TRUE(instance.faults.is_object());
    EXPECT_TRUE(instance.moments.empty());
    EXPECT_EQ(scenario.desktop_texts[0].name, "取消");
    EXPECT_EQ(scenario.desktop_texts[0].depth, 1);
}

TEST(ScenarioParse, ContactNameFollowsRemarkElseNickname) {
    struct Case {
        const char* contact;
        const char* name;
        const char* nickname;
        const char* letter;
    };
    const Case cases[] = {
        {R"({"nickname": "安娜", "letter": "A"})", "安娜", "安娜", "A"},
        {R"({"nickname": "安娜", "remark": "安总", "letter": "A"})", "安总", "安娜", "A"},
        {R"({"name": "李雷"})", "李雷", "李雷", "#"},
        {R"({"nickname": "bob"})", "bob", "bob", "B"},
        {R"({"name": "安总", "nickname": "安娜", "remark": "安总"})", "安总", "安娜", "#"},
    };
    for (const auto& c : cases) {
        const auto scenario = parse_scenario(
            json{{"instances", json::array({{{"contacts", json::array({json::parse(c.contact)})}}})}});
        const auto& contact = scenario.instances[0].contacts[0];
        EXPECT_EQ(contact.name, c.name) << c.contact;
        EXPECT_EQ(contact.nickname, c.nickname) << c.contact;
        EXPECT_EQ(contact.letter, c.letter) << c.contact;
    }
}

TEST(ScenarioParse, AbsentWeChatIdsDifferButAnEmptyOneStaysEmpty) {
    const auto scenario = parse_scenario(json::parse(R"({"instances": [
        {"contacts": [{"name": "a"}, {"name": "b"}, {"name": "c", "wechat_id": ""}]},
        {"contacts": [{"name": "a"}]}]})"));
    const auto& first = scenario.instances[0].contacts;
    const auto& second = scenario.instances[1].contacts;
    EXPECT_FALSE(first[0].wechat_id.empty());
    EXPECT_NE(first[0].wechat_id, first[1].wechat_id);
    EXPECT_NE(first[0].wechat_id, second[0].wechat_id);
    EXPECT_EQ(first[2].wechat_id, "");
}

TEST(ScenarioParse, ArrivalsAreKeptInTimeOrder) {
    const auto scenario = parse_scenario(json::parse(R"({"instances": [{"arrivals": [
        {"at": 700, "nickname": "c"}, {"at": 120, "nickname": "a"}, {"at": 400, "nickname": "b"}]}]})"));
    std::vector<std::string> order;
    for (const auto& post : scenario.instances[0].arrivals) order.push_back(post.nickname);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ScenarioFile, LoadsAFileAndReportsUnreadableOnes) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("sim_scenario_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    const auto good = folder / "good.json";
    const auto broken = folder / "broken.json";
    std::ofstream(good) << R"({"instances": [{"signed_in": false}]})";
    std::ofstream(broken) << R"({"instances": [)";

    EXPECT_FALSE(load_scenario_file(good).instances.at(0).signed_in);
    EXPECT_THROW(load_scenario_file(broken), ScenarioError);
    EXPECT_THROW(load_scenario_file(folder / "missing.json"), ScenarioError);
    std::filesystem::remove_all(folder);
}

TEST(BuiltinScenario, GivesEveryTaskSomethingToDo) {
    const auto scenario = builtin_scenario();
    ASSERT_EQ(scenario.instances.size(), 2u);
    std::set<std::string> all_ids;
    for (const auto& instance : scenario.instances) {
        EXPECT_TRUE(instance.signed_in);
        EXPECT_GE(instance.contacts.size(), 20u);
        std::set<std::string> letters;
        bool remark = false, no_id = false, tagged = false;
        for (const auto& contact : instance.contacts) {
            letters.insert(contact.letter);
            remark |= !contact.remark.empty() && contact.name == contact.remark;
            no_id |= contact.wechat_id.empty();
            tagged |= !contact.tags.empty();
            if (!contact.wechat_id.empty()) {
                EXPECT_TRUE(all_ids.insert(contact.wechat_id).second) << contact.wechat_id;
            }
        }
        EXPECT_TRUE(letters.count("A"));
        EXPECT_GE(letters.size(), 5u);
        EXPECT_TRUE(remark && no_id && tagged);

        ASSERT_GE(instance.moments.size(), 8u);
        EXPECT_FALSE(instance.moments.front().liked);  // new posts on top
        EXPECT_TRUE(instance.moments.back().liked);    // the older ones already liked
        EXPECT_GE(instance.arrivals.size(), 3u);
    }
    bool install_path = false;
    for (const auto& entry : scenario.registry)
        install_path |= entry.hive == Hive::LocalMachine && entry.key == "SOFTWARE\\Tencent\\WeChat" &&
                        entry.value == "InstallPath";
    EXPECT_TRUE(install_path);
    EXPECT_EQ(scenario.files,
              std::vector<std::string>{"C:\\Program Files\\Tencent\\WeChat\\WeChat.exe"});
}
