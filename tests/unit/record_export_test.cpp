#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>

#include "platform/clock.h"
#include "platform/services.h"
#include "store/db_actions.h"
#include "store/record_export.h"
#include "store_fixture.h"

namespace {

using nlohmann::json;
namespace db_actions = store::db_actions;
namespace record_export = store::record_export;

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// 2026-03-01 09:00:00 UTC.
class RecordExport : public store_testing::StoreTestAtTime {
protected:
    RecordExport() : StoreTestAtTime(1772355600) {}
};

TEST(CsvField, QuotesWhatWouldSplitAFieldAndDisarmsFormulas) {
    const std::pair<const char*, const char*> cases[] = {
        {"张三", "张三"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", "'+1"},
        {"-1", "'-1"},
        {"@sum", "'@sum"},
        {" 你好", " 你好"},
        {"", ""},
    };
    for (const auto& [text, field] : cases) EXPECT_EQ(record_export::csv_field(text), field) << text;
}

TEST_F(RecordExport, TheDayRangeOfHistoryAndRecordGoesToOneCsvWithItsCounts) {
    ASSERT_EQ(db_actions::record_action({"3.x", "甲", "message", "张,三", " 你好"}), std::nullopt);
    clock_.sleep_for(60);
    ASSERT_EQ(db_actions::record_action({"3.x", "甲", "like", "李四:春天", ""}), std::nullopt);
    clock_.sleep_for(24 * 3600);  // the next day, outside the range
    ASSERT_EQ(db_actions::record_action({"3.x", "甲", "message", "王五", " 您好"}), std::nullopt);
    const json history = json::array({
        {{"time", "2026-03-01 08:59:59"}, {"text", "通讯录群发 任务开始"}, {"kind", "i"}},
        {{"time", "2026-03-01 09:00:30"}, {"text", "已发送好友数量: [1]"}, {"kind", "n"}},
        {{"time", "2026-03-02 10:00:00"}, {"text", "任务结束"}, {"kind", "w"}},
        "not a line",
    });
    const auto folder = base_ / "导出";
    std::filesystem::create_directories(folder);
    const auto path = record_export::export_days(folder, "2026-02-28", "2026-03-01", history);
    EXPECT_EQ(path.filename().string(), "微信助手记录_2026-02-28_2026-03-01.csv");
    EXPECT_EQ(read_all(path),
              "\xEF\xBB\xBF"
              "时间,类别,微信,账号,动作,对象,内容\r\n"
              "2026-03-01 08:59:59,运行记录,,,开始,,通讯录群发 任务开始\r\n"
              "2026-03-01 09:00:00,操作记录,3.x,甲,消息,\"张,三\", 你好\r\n"
              "2026-03-01 09:00:30,运行记录,,,进度,,已发送好友数量: [1]\r\n"
              "2026-03-01 09:01:00,操作记录,3.x,甲,点赞,李四:春天,\r\n"
              "2026-03-01,当日统计,3.x,甲,点赞,,1\r\n"
              "2026-03-01,当日统计,3.x,甲,消息,,1\r\n");
    // A second export of the same range does not overwrite the first.
    const auto second = record_export::export_days(folder, "2026-02-28", "2026-03-01", json::array());
    EXPECT_EQ(second.filename().string(), "微信助手记录_2026-02-28_2026-03-01 (2).csv");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);
}

TEST_F(RecordExport, BadDaysAndAMissingFolderAreRefusedAndWriteNothing) {
    const auto folder = base_ / "out";
    std::filesystem::create_directories(folder);
    struct Case {
        std::filesystem::path folder;
        const char* first;
        const char* last;
        const char* says;
    };
    const Case cases[] = {
        {folder, "2026-3-1", "2026-03-01", "日期应写成 YYYY-MM-DD"},
        {folder, "2026-03-01", "../x", "日期应写成 YYYY-MM-DD"},
        {folder, "2026-03-02", "2026-03-01", "开始日期晚于结束日期"},
        {base_ / "nowhere", "2026-03-01", "2026-03-01", "文件夹不存在"},
        {"", "2026-03-01", "2026-03-01", "文件夹不存在"},
    };
    for (const auto& c : cases) {
        try {
            record_export::export_days(c.folder, c.first, c.last, json::array());
            ADD_FAILURE() << c.first << " " << c.last << " was accepted";
        } catch (const std::invalid_argument& refused) {
            EXPECT_NE(std::string(refused.what()).find(c.says), std::string::npos) << refused.what();
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// Something at the export's temporary name: a link to a file of the user's, a link to
// where no file is, a FIFO (whose open would wait for a reader). The export is written
// under another name and finished; what was there stays as it was.
TEST_F(RecordExport, WhatLiesAtTheTemporaryNameIsPassedOverAndLeftAlone) {
    namespace fs = std::filesystem;
    ASSERT_EQ(db_actions::record_action({"3.x", "甲", "message", "张三", "你好"}), std::nullopt);
    const auto folder = base_ / "导出";
    const auto elsewhere = base_ / "elsewhere";
    fs::create_directories(folder);
    fs::create_directories(elsewhere);
    const auto partial = folder / "微信助手记录_2026-03-01_2026-03-01.csv.partial";
    const auto precious = elsewhere / "precious.txt";
    const auto absent = elsewhere / "absent.txt";
    const struct {
        const char* what;
        void (*place)(const fs::path& at, const fs::path& precious, const fs::path& absent);
    } cases[] = {
        {"a link to a file", [](const fs::path& at, const fs::path& file, const fs::path&) { fs::create_symlink(file, at); }},
        {"a link to no file", [](const fs::path& at, const fs::path&, const fs::path& none) { fs::create_symlink(none, at); }},
        {"a FIFO", [](const fs::path& at, const fs::path&, const fs::path&) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
        { std::ofstream(precious, std::ios::binary) << "the user's own"; }
        c.place(partial, precious, absent);
        const auto path = record_export::export_days(folder, "2026-03-01", "2026-03-01", json::array());
        EXPECT_EQ(path.filename().string(), "微信助手记录_2026-03-01_2026-03-01.csv");
        EXPECT_NE(read_all(path).find("张三"), std::string::npos);
        EXPECT_FALSE(fs::is_symlink(path));
        EXPECT_EQ(read_all(precious), "the user's own");
        EXPECT_FALSE(fs::exists(absent));
        // The thing at the temporary name is still there, and nothing else was left.
        EXPECT_TRUE(fs::exists(fs::symlink_status(partial)));
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 2);
    }
}

}  // namespace
