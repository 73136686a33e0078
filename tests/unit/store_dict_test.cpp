#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/identifier.h"
#include "store/db_conn.h"
#include "store/db_dict.h"
#include "store_fixture.h"

namespace {

using platform::Json;
using store_testing::StoreTest;
namespace fs = std::filesystem;
namespace db_conn = store::db_conn;
namespace db_dict = store::db_dict;

const std::vector<std::pair<std::string, std::string>> expected_defaults = {
    {"wechat_count", "2"},         {"moment_num", "100"},         {"moment_nickname_mode", "0"},
    {"moment_nickname_in", ""},    {"moment_nickname_out", ""},   {"moment_mode", "1"},
    {"moment_delay_time", "8"},    {"moment_num_2", "5"},         {"moment_refresh_time", "4"},
    {"moment_delay_time_2", "12"}, {"moment_content1", "点赞"},   {"moment_content2", "1"},
    {"moment_content3", "来了"},   {"moment_content4", "点赞点赞!"}, {"contract_num", "100"},
    {"contract_skip_num", "0"},    {"contract_tag_mode", "0"},    {"contract_tag_in", ""},
    {"contract_tag_out", ""},      {"contract_nickname_mode", "0"}, {"contract_message_mode", "0"},
    {"contract_delay_time", "8"},  {"contract_content1", "你好"}, {"contract_content2", "您好"},
    {"contract_content3", "好呀"}, {"contract_content4", "好久不见"}, {"wechat_path", ""},
    {"share_code", ""},            {"wechat_token", ""},          {"wechat_nickname", ""},
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool is_identifier_text(const std::string& mac) {
    if (mac.size() != 30) return false;
    for (const char c : mac)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

class SettingsStore : public StoreTest {
protected:
    std::string stored(const std::string& key) {
        return single_text("SELECT value FROM dict WHERE key = '" + key + "'");
    }
    fs::path mac_file() const { return base_ / "roaming" / "velk_mac.dat"; }
};

TEST_F(SettingsStore, FirstStartMakesTheDefaultSettingsInOrder) {
    ASSERT_FALSE(fs::exists("app.db"));
    const auto snapshot = db_dict::select();
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(fs::exists("app.db"));

    std::vector<std::pair<std::string, std::string>> rows;
    auto connection = raw_connection();
    auto statement = connection.prepare("SELECT key, value FROM dict ORDER BY rowid");
    while (statement.step()) rows.emplace_back(statement.column_text(0), statement.column_text(1));
    EXPECT_EQ(rows, expected_defaults);

    // The snapshot: the rows in table order, then mac and software.
    const auto& entries = snapshot->entries();
    ASSERT_EQ(entries.size(), 32u);
    EXPECT_TRUE(std::equal(expected_defaults.begin(), expected_defaults.end(), entries.begin()));
    EXPECT_EQ(entries[30].first, "mac");
    EXPECT_TRUE(is_identifier_text(entries[30].second)) << entries[30].second;
    EXPECT_EQ(entries[31], (std::pair<std::string, std::string>{"software", "wx-test"}));
    EXPECT_TRUE(log().empty());
}

TEST_F(SettingsStore, AnExistingFileIsUsedAsItIs) {
    {
        auto connection = raw_connection();
        connection.execute("CREATE TABLE dict (key TEXT NOT NULL PRIMARY KEY, value TEXT NOT NULL)");
        connection.execute("INSERT INTO dict VALUES ('moment_num', '7')");
    }
    const auto snapshot = db_dict::select();
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->entries().size(), 32u);
    EXPECT_EQ(snapshot->at("moment_num"), "7");  // a row that is there stays as it is
    EXPECT_EQ(snapshot->at("wechat_count"), "2");  // a missing setting gets its default
}

TEST_F(SettingsStore, AnotherWorkingDirectoryGetsItsOwnDatabaseAndTheSameIdentifier) {
    ASSERT_TRUE(db_dict::select());
    db_dict::update("moment_num", "42");
    const auto first = db_dict::select();

    fs::create_directories(base_ / "elsewhere");
    fs::current_path(base_ / "elsewhere");
    const auto second = db_dict::select();
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(fs::exists(base_ / "elsewhere" / "app.db"));
    EXPECT_EQ(first->at("moment_num"), "42");
    EXPECT_EQ(second->at("moment_num"), "100");
    EXPECT_EQ(first->at("mac"), second->at("mac"));
}

TEST_F(SettingsStore, UpdateStoresTheValueAsTheTextColumnHoldsIt) {
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json(50), "50"},   {Json(true), "1"},      {Json(false), "0"},
        {Json(-3), "-3"},   {Json(2.5), "2.5"},     {Json("来了 'x'"), "来了 'x'"},
        {Json(""), ""},
    };
    for (const auto& [value, text] : cases) {
        db_dict::update("moment_num", value);
        EXPECT_EQ(stored("moment_num"), text) << value.dump();
    }
    EXPECT_TRUE(log().empty());
}

TEST_F(SettingsStore, UpdateOfAValueThatCannotBeStoredKeepsTheOldOne) {
    db_dict::update("moment_num", 50);
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json(nullptr), "dict 更新数据报错 update: NOT NULL constraint failed: dict.value"},
        {Json{1, 2}, "dict 更新数据报错 update: Error binding parameter 1: type 'list' is not supported"},
        {Json{{"a", 1}}, "dict 更新数据报错 update: Error binding parameter 1: type 'dict' is not supported"},
    };
    for (const auto& [value, line] : cases) {
        clear_log();
        db_dict::update("moment_num", value);
        EXPECT_EQ(log(), std::vector<std::string>{line});
        EXPECT_EQ(stored("moment_num"), "50");
    }
}

TEST_F(SettingsStore, UpdateOfAKeyWithoutARowChangesNothing) {
    db_dict::update("no_such_setting", "1");
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(single_text("SELECT count(*) FROM dict"), "30");
}

TEST_F(SettingsStore, UpdateLeavesThePublishedSnapshotAlone) {
    ASSERT_TRUE(db_dict::refresh_snapshot());
    db_dict::update("moment_num", 5);
    EXPECT_EQ(app::setting("moment_num"), "100");
    db_dict::refresh_snapshot();
    EXPECT_EQ(app::setting("moment_num"), "5");
}

// What a first start killed half-way or a full disk leaves behind: the next start
// fills in what is missing and leaves the rows that are there alone.
TEST_F(SettingsStore, AnEmptyOrHalfMadeDatabaseIsFilledInOnTheNextStart) {
    const struct {
        const char* what;
        std::function<void()> leave_behind;
    } cases[] = {
        {"an empty file", [] { std::ofstream("app.db", std::ios::binary); }},
        {"no settings table", [] { raw_connection().execute("CREATE TABLE notes (id INTEGER PRIMARY KEY)"); }},
        {"an empty settings table",
         [] { raw_connection().execute("CREATE TABLE dict (key TEXT NOT NULL PRIMARY KEY, value TEXT NOT NULL)"); }},
        {"some rows, one of them changed",
         [] {
             auto connection = raw_connection();
             connection.execute("CREATE TABLE dict (key TEXT NOT NULL PRIMARY KEY, value TEXT NOT NULL)");
             connection.execute("INSERT INTO dict VALUES ('wechat_count', '2'), ('moment_num', '55')");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove("app.db");
        db_conn::reset_settings_check();
        c.leave_behind();
        const auto snapshot = db_dict::refresh_snapshot();
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->entries().size(), 32u);
        EXPECT_EQ(column_texts("SELECT key FROM dict").size(), 30u);
        EXPECT_EQ(stored("moment_num"), std::string(c.what).starts_with("some rows") ? "55" : "100");
        EXPECT_EQ(stored("moment_content1"), "点赞");
    }
    EXPECT_TRUE(log().empty()) << log().front();
}

TEST_F(SettingsStore, AConfigurationWithoutSoftwareFailsTheRead) {
    app::g().config_ini.erase("software");
    EXPECT_EQ(db_dict::select(), nullptr);
    EXPECT_EQ(log(), std::vector<std::string>{"查询所有记录出错: KeyError: 'software'"});
}

TEST_F(SettingsStore, ARoamingFolderThatCannotBeMadeFailsTheRead) {
    std::ofstream(base_ / "a_file") << "x";
    setenv("APPDATA", (base_ / "a_file" / "roaming").c_str(), 1);
    EXPECT_EQ(db_dict::select(), nullptr);
    ASSERT_EQ(log().size(), 1u);
    EXPECT_EQ(log()[0].rfind("查询所有记录出错: cannot write the device identifier file", 0), 0u) << log()[0];
}

TEST_F(SettingsStore, AWorkingDirectoryWhereNoFileCanBeMadeFailsTheRead) {
    fs::create_directories(base_ / "gone");
    fs::current_path(base_ / "gone");
    fs::remove(base_ / "gone");
    EXPECT_EQ(db_dict::select(), nullptr);
    EXPECT_EQ(log(), std::vector<std::string>{"查询所有记录出错: cannot create app.db: No such file or directory"});
}

// A journal that cannot be made stops the filling of a new file; the filling is tried
// again by the next operation, which then finds every setting.
TEST_F(SettingsStore, AFailedFillingIsReportedAndTriedAgain) {
    fs::create_directories("app.db-journal");
    EXPECT_EQ(db_dict::select(), nullptr);
    ASSERT_EQ(log().size(), 1u);
    EXPECT_EQ(log()[0].rfind("查询所有记录出错: ", 0), 0u);
    fs::remove("app.db-journal");

    clear_log();
    const auto snapshot = db_dict::select();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->at("moment_num"), "100");
    EXPECT_TRUE(log().empty());
}

// A database only the user may read: the sign-in token lies in it.
TEST_F(SettingsStore, ANewDatabaseIsTheUsersOnly) {
    ASSERT_TRUE(db_dict::select());
    EXPECT_EQ(fs::status("app.db").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// The writer holds the database's exclusive lock; the store's statements wait for it
// and then fail with the engine's message.
TEST_F(SettingsStore, ALockHeldBeyondTheWaitFailsTheOperation) {
    ASSERT_TRUE(db_dict::select());
    db_conn::set_busy_wait(std::chrono::milliseconds(50));
    auto holder = raw_connection();
    holder.execute("BEGIN EXCLUSIVE");
    holder.execute("UPDATE dict SET value = 'held' WHERE key = 'moment_num'");

    db_dict::update("wechat_count", 9);
    EXPECT_EQ(db_dict::select(), nullptr);
    EXPECT_EQ(log(), (std::vector<std::string>{"dict 更新数据报错 update: database is locked",
                                               "查询所有记录出错: database is locked"}));
    holder.execute("ROLLBACK");

    db_dict::update("wechat_count", 9);
    EXPECT_EQ(stored("wechat_count"), "9");
    EXPECT_EQ(stored("moment_num"), "100");
}

// Another program holds app.db's lock through the whole start: the start's first
// statement waits the busy wait, and every store operation after it in the start fails
// at once rather than after a wait of its own (a setting added, a table made, the
// snapshot read); one line says the start goes on. Once the start is over the waits are
// whole again, and with the lock gone the settings the start could not add are added.
TEST_F(SettingsStore, AStartWithTheDatabaseLockedWaitsOnceAndGoesOn) {
    ASSERT_TRUE(db_dict::select());
    db_conn::reset_settings_check();
    db_conn::set_busy_wait(std::chrono::milliseconds(50));
    auto holder = raw_connection();
    holder.execute("BEGIN EXCLUSIVE");
    db_conn::begin_start_up();
    EXPECT_EQ(db_conn::lock_wait(), std::chrono::milliseconds(50));
    EXPECT_EQ(db_dict::refresh_snapshot(), nullptr);
    EXPECT_EQ(db_conn::lock_wait(), std::chrono::milliseconds(0));
    db_dict::add_missing("start_one", "1");
    db_dict::add_missing("start_two", "2");
    EXPECT_EQ(db_dict::select(), nullptr);
    const auto during = log();
    db_conn::end_start_up();
    EXPECT_EQ(db_conn::lock_wait(), std::chrono::milliseconds(50));

    const auto said = std::count_if(during.begin(), during.end(), [](const std::string& line) {
        return line.find("继续启动") != std::string::npos;
    });
    EXPECT_EQ(said, 1) << testing::PrintToString(during);
    ASSERT_GE(during.size(), 2u);
    EXPECT_EQ(during[0], "app.db 被另一个程序锁住, 等了 0.05 秒仍未放开: 程序不再等待, 继续启动, 设置稍后再读");
    EXPECT_EQ(during[1], "查询所有记录出错: database is locked");
    holder.execute("ROLLBACK");
    EXPECT_EQ(stored("start_one"), "<no row>");
    ASSERT_TRUE(db_dict::select());
    EXPECT_EQ(stored("start_one"), "1");
    EXPECT_EQ(stored("start_two"), "2");
}

TEST_F(SettingsStore, TheProgramWaitsFiveSecondsForALock) {
    auto connection = db_conn::get_connection();
    auto statement = connection.prepare("PRAGMA busy_timeout");
    ASSERT_TRUE(statement.step());
    EXPECT_EQ(statement.column_value(0), Json(5000));
}

TEST_F(SettingsStore, AFailedStatementRollsBackWhatWasNotCommitted) {
    ASSERT_TRUE(db_dict::select());
    {
        auto connection = db_conn::get_connection();
        db_conn::Transaction transaction(connection);
        connection.execute("UPDATE dict SET value = '1' WHERE key = 'moment_mode'");
        EXPECT_THROW(connection.execute("INSERT INTO dict (key, value) VALUES ('moment_num', 'again')"),
                     db_conn::DatabaseError);
    }
    EXPECT_EQ(stored("moment_mode"), "1");
    {
        auto connection = db_conn::get_connection();
        db_conn::Transaction transaction(connection);
        connection.execute("UPDATE dict SET value = '2' WHERE key = 'moment_mode'");
    }
    EXPECT_EQ(stored("moment_mode"), "1");
}

// A setting added as the program starts (the 4.x switch's) is a default of every
// database: one made later, after the file was deleted under the running program, has
// it after the built-in rows, as a database made at start-up does.
TEST_F(SettingsStore, ADatabaseMadeWhileTheProgramRunsGetsEveryDefaultRow) {
    db_dict::add_missing("added_switch", "0");
    auto expected = expected_defaults;
    expected.emplace_back("added_switch", "0");
    for (int database = 0; database < 2; ++database) {
        SCOPED_TRACE(database);
        ASSERT_TRUE(db_dict::select());
        std::vector<std::pair<std::string, std::string>> rows;
        auto connection = raw_connection();
        auto statement = connection.prepare("SELECT key, value FROM dict ORDER BY rowid");
        while (statement.step()) rows.emplace_back(statement.column_text(0), statement.column_text(1));
        EXPECT_EQ(rows, expected);
        fs::remove("app.db");
    }
    EXPECT_TRUE(log().empty());
}

// --- the device identifier ---

TEST_F(SettingsStore, TheIdentifierIsMadeOnceAndReadBackUnchanged) {
    const std::string mac = app::get_mac();
    EXPECT_TRUE(is_identifier_text(mac)) << mac;
    EXPECT_EQ(read_file(mac_file()), mac);
    EXPECT_EQ(app::get_mac(), mac);
}

TEST_F(SettingsStore, ADeletedIdentifierFileGivesANewIdentifier) {
    const std::string first = app::get_mac();
    fs::remove(mac_file());
    const auto snapshot = db_dict::select();
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(is_identifier_text(snapshot->at("mac")));
    EXPECT_NE(snapshot->at("mac"), first);
    EXPECT_EQ(read_file(mac_file()), snapshot->at("mac"));
}

// The file's whole text is the identifier, as another install of the same user wrote
// it or as the user edited it; only an empty file gets a new one.
TEST_F(SettingsStore, TheIdentifierFilesWholeTextIsTheIdentifierAndOnlyAnEmptyOneIsMadeAnew) {
    const struct {
        std::string in_file;
        bool kept;
    } cases[] = {
        {"abc123XYZ", true},
        {"Ab3dEf6hIj9lMn2pQr5tUv8xYz1bC4\n", true},  // 30 letters and digits and a line end
        {"abc\r\n", true},
        {"a b", true},
        {"设备", true},
        {"", false},  // a write that failed before the file was whole
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in_file);
        std::ofstream(mac_file(), std::ios::binary) << c.in_file;
        const std::string mac = app::get_mac();
        if (c.kept) {
            EXPECT_EQ(mac, c.in_file);
        } else {
            EXPECT_TRUE(is_identifier_text(mac)) << mac;
        }
        EXPECT_EQ(read_file(mac_file()), mac);
        EXPECT_EQ(app::get_mac(), mac);
    }
    // Nothing is left beside it; a link to a file is read through.
    EXPECT_EQ(std::distance(fs::directory_iterator(mac_file().parent_path()), fs::directory_iterator()), 1);
    const fs::path elsewhere = base_ / "shared_mac.dat";
    std::ofstream(elsewhere, std::ios::binary) << "linkedIdentifier42";
    fs::remove(mac_file());
    fs::create_symlink(elsewhere, mac_file());
    EXPECT_EQ(app::get_mac(), "linkedIdentifier42");
}

// What cannot be read as a short text file fails the snapshot read with a line that
// names the file, at once (a FIFO never holds it up, a device never fills the memory),
// and stays as it was.
TEST_F(SettingsStore, AnIdentifierFileThatCannotBeReadFailsTheSnapshotAndIsKept) {
    const std::string path = mac_file().string();
    const std::string long_text(4097, 'a');
    const struct {
        const char* name;
        std::function<void()> make;
        const char* why;
        std::string text;  // a regular file's content, which stays
    } cases[] = {
        {"a folder", [&] { fs::create_directory(path); }, "it is a folder, not a file", ""},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "it is not a regular file", ""},
        {"a link to an endless device", [&] { fs::create_symlink("/dev/zero", path); }, "it is not a regular file", ""},
        {"a long file", [&] { std::ofstream(path, std::ios::binary) << long_text; }, "it is longer than 4096 bytes",
         long_text},
        {"not UTF-8", [&] { std::ofstream(path, std::ios::binary) << "\xff\xfe" "abc"; }, "it is not UTF-8 text",
         "\xff\xfe" "abc"},
        {"no permission",
         [&] {
             std::ofstream(path, std::ios::binary) << "secretIdentifier";
             fs::permissions(path, fs::perms::none);
         },
         "it cannot be opened: Permission denied", "secretIdentifier"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "no permission" && ::geteuid() == 0) continue;  // root reads it all the same
        c.make();
        const auto kind = fs::symlink_status(path).type();
        clear_log();
        EXPECT_FALSE(db_dict::select());
        const auto lines = log();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "查询所有记录出错: cannot read the device identifier file " + path + ": " + c.why);
        EXPECT_EQ(fs::symlink_status(path).type(), kind);
        if (kind == fs::file_type::regular) {
            fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
            EXPECT_EQ(read_file(path), c.text);
        }
        fs::remove_all(path);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(mac_file().parent_path()), fs::directory_iterator()), 0);
}

TEST_F(SettingsStore, TheFolderOfTheIdentifierIsMadeWhenMissingAndTheFileIsTheUsersOnly) {
    const fs::path config = base_ / "fresh" / "config";  // a new system: no such folder yet
    setenv("APPDATA", config.c_str(), 1);
    const std::string mac = app::get_mac();
    EXPECT_TRUE(is_identifier_text(mac)) << mac;
    EXPECT_EQ(read_file(config / "velk_mac.dat"), mac);
    EXPECT_EQ(fs::status(config / "velk_mac.dat").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// A write that fails (here: no file may grow) leaves no file behind, so the next start
// makes a whole identifier rather than taking an empty one for good.
TEST_F(SettingsStore, AFailedFirstWriteLeavesNoIdentifierFile) {
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = previous;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    EXPECT_THROW(app::get_mac(), std::runtime_error);
    setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_FALSE(fs::exists(mac_file()));
    EXPECT_EQ(std::distance(fs::directory_iterator(mac_file().parent_path()), fs::directory_iterator()), 0);
    const std::string mac = app::get_mac();
    EXPECT_TRUE(is_identifier_text(mac)) << mac;
    EXPECT_EQ(read_file(mac_file()), mac);
}

TEST_F(SettingsStore, IdentifiersAreDrawnFromAllSixtyTwoCharacters) {
    std::set<char> seen;
    for (int i = 0; i < 200; ++i) {
        fs::remove(mac_file());
        for (const char c : app::get_mac()) seen.insert(c);
    }
    EXPECT_EQ(seen.size(), 62u);
}

}  // namespace
