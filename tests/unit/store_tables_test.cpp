#include <gtest/gtest.h>

#include "store/db_conn.h"
#include "store/db_utils.h"
#include "store_fixture.h"

namespace {

using platform::Json;
using store_testing::StoreTest;
namespace fs = std::filesystem;
namespace db_utils = store::db_utils;

// notes: no sort column; tasks: with one.
class PageTables : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        store::db_conn::get_connection();  // the default settings first, as at start-up
        auto connection = raw_connection();
        connection.execute("CREATE TABLE notes (id INTEGER PRIMARY KEY, title TEXT, count INTEGER, tags TEXT)");
        connection.execute("CREATE TABLE tasks (id INTEGER PRIMARY KEY, name TEXT, sort INTEGER)");
    }

    std::string notes_dump() const {
        std::string dump;
        for (const auto& row : column_texts("SELECT id || '|' || ifnull(title, '~') || '|' || ifnull(count, '~') || "
                                            "'|' || ifnull(tags, '~') FROM notes ORDER BY id"))
            dump += row + "\n";
        return dump;
    }
    static std::vector<long long> ids(const Json& rows) {
        std::vector<long long> result;
        for (const auto& row : rows) result.push_back(row.at("id").get<long long>());
        return result;
    }
};

TEST_F(PageTables, InsertReturnsTheNewIdAndBindsValuesWithTheirOwnTypes) {
    EXPECT_EQ(db_utils::insert("notes", {{"title", "a"}, {"count", 3}}), Json(1));
    EXPECT_EQ(db_utils::insert("notes", {{"count", 1.5}, {"title", nullptr}, {"tags", true}}), Json(2));
    EXPECT_EQ(column_texts("SELECT typeof(title) || ' ' || typeof(count) || ' ' || typeof(tags) FROM notes"),
              (std::vector<std::string>{"text integer null", "null real text"}));
    EXPECT_EQ(single_text("SELECT tags FROM notes WHERE id = 2"), "1");
    EXPECT_TRUE(log().empty());
}

TEST_F(PageTables, InsertOfWhatCannotBeBoundFailsAndStoresNothing) {
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json{{"title", "a"}, {"tags", Json{"x"}}},
         "notes 插入时报错 insert: Error binding parameter 2: type 'list' is not supported"},
        {Json{{"tags", Json{{"k", 1}}}}, "notes 插入时报错 insert: Error binding parameter 1: type 'dict' is not supported"},
        {Json::object(), "notes 插入时报错 insert: a row to insert needs at least one column"},
        {Json{{"missing", 1}}, "notes 插入时报错 insert: table notes has no column named missing"},
        {Json{{"id", 1}}, ""},  // first a row with id 1, then the same id again
        {Json{{"id", 1}}, "notes 插入时报错 insert: UNIQUE constraint failed: notes.id"},
    };
    for (const auto& [row, line] : cases) {
        clear_log();
        const Json id = db_utils::insert("notes", row);
        if (line.empty()) {
            EXPECT_EQ(id, Json(1));
            continue;
        }
        EXPECT_EQ(id, Json(nullptr)) << row.dump();
        EXPECT_EQ(log(), std::vector<std::string>{line});
    }
    EXPECT_EQ(notes_dump(), "1|~|~|~\n");
}

TEST_F(PageTables, UpdateStoresTheTextFormThatSelectReadsBack) {
    db_utils::insert("notes", {{"title", "a"}});
    db_utils::update("notes", {{"id", 1}, {"tags", Json{"友", 2, 1.5, true, nullptr, Json{{"k", "v"}}}}, {"count", 5},
                               {"title", 7}});
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(single_text("SELECT tags FROM notes"), "['友', 2, 1.5, True, None, {'k': 'v'}]");
    // The column's type converts: a number text in an INTEGER column becomes a number.
    EXPECT_EQ(single_text("SELECT typeof(count) || ' ' || typeof(title) || ' ' || title FROM notes"),
              "integer text 7");

    const Json rows = db_utils::select("notes");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (Json{{"id", 1}, {"title", "7"}, {"count", 5},
                             {"tags", Json{"友", 2, 1.5, true, nullptr, Json{{"k", "v"}}}}}));
    EXPECT_EQ(db_utils::select_one("notes").at("tags"), Json("['友', 2, 1.5, True, None, {'k': 'v'}]"));
}

TEST_F(PageTables, UpdateWithoutIdOrWithoutAColumnChangesNothing) {
    db_utils::insert("notes", {{"title", "a"}});
    const std::vector<Json> rows = {Json{{"id", 1}}, Json{{"title", "b"}}, Json::object()};
    for (const auto& row : rows) {
        clear_log();
        testing::internal::CaptureStderr();
        db_utils::update("notes", row);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << row.dump();  // no trace for this line
        EXPECT_EQ(log(), std::vector<std::string>{"notes 更新数据时缺少有效字段或id"}) << row.dump();
    }
    EXPECT_EQ(notes_dump(), "1|a|~|~\n");
}

TEST_F(PageTables, UpdateAndRemoveOfAnIdWithoutARowChangeNothing) {
    db_utils::insert("notes", {{"title", "a"}});
    db_utils::update("notes", {{"id", 99}, {"title", "b"}});
    db_utils::remove("notes", 99);
    db_utils::remove("notes", "1 OR 1=1");  // a value is bound, never read as SQL
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(notes_dump(), "1|a|~|~\n");
    db_utils::remove("notes", 1);
    EXPECT_EQ(notes_dump(), "");
}

TEST_F(PageTables, FailuresWriteTheirLineAndLeaveTheTableAsItWas) {
    { raw_connection().execute("CREATE TABLE plain (name TEXT)"); }
    db_utils::insert("notes", {{"title", "a"}});
    struct Case {
        std::function<Json()> run;
        Json result;
        std::string line;
    };
    const std::vector<Case> cases = {
        {[] { db_utils::update("notes", {{"id", 1}, {"nope", 1}}); return Json(); }, nullptr,
         "notes 更新数据报错 update: no such column: nope"},
        {[] { db_utils::update("notes", {{"id", Json{1}}, {"title", "x"}}); return Json(); }, nullptr,
         "notes 更新数据报错 update: Error binding parameter 2: type 'list' is not supported"},
        {[] { db_utils::update("notes", Json{1, 2}); return Json(); }, nullptr,
         "notes 更新数据报错 update: a row must be an object of column names to values"},
        {[] { db_utils::remove("plain", 1); return Json(); }, nullptr, "plain 删除数据出错 delete: no such column: id"},
        {[] { db_utils::remove("notes", Json{{"id", 1}}); return Json(); }, nullptr,
         "notes 删除数据出错 delete: Error binding parameter 1: type 'dict' is not supported"},
        {[] { return db_utils::select("missing"); }, Json::array(), "missing 查询数据出错 select: no such table: missing"},
        {[] { return db_utils::select("plain"); }, Json::array(), "plain 查询数据出错 select: no such column: id"},
        {[] { return db_utils::select("notes", {{"title", Json{"a"}}}); }, Json::array(),
         "notes 查询数据出错 select: Error binding parameter 1: type 'list' is not supported"},
        {[] { return db_utils::select("notes", Json{1}); }, Json::array(),
         "notes 查询数据出错 select: conditions must be an object of column names to values"},
        {[] { return db_utils::select("notes", nullptr, "title"); }, Json::array(),
         "notes 查询数据出错 select: fields must be \"*\" or a list of column names"},
        {[] { return db_utils::select("notes", nullptr, Json::array()); }, Json::array(),
         "notes 查询数据出错 select: fields must be \"*\" or a list of column names"},
        {[] { return db_utils::select_one("missing"); }, nullptr,
         "missing 查询单条记录出错 select_one: no such table: missing"},
        {[] { return db_utils::select_one("notes", nullptr, Json{"nope"}); }, nullptr,
         "notes 查询单条记录出错 select_one: no such column: nope"},
    };
    for (const auto& c : cases) {
        clear_log();
        EXPECT_EQ(c.run(), c.result) << c.line;
        EXPECT_EQ(log(), std::vector<std::string>{c.line});
    }
    EXPECT_EQ(notes_dump(), "1|a|~|~\n");
}

TEST_F(PageTables, SelectOrdersByIdOrBySortThenId) {
    for (const char* title : {"a", "b", "c"}) db_utils::insert("notes", {{"title", title}});
    EXPECT_EQ(ids(db_utils::select("notes")), (std::vector<long long>{3, 2, 1}));

    for (int sort : {2, 1, 2, 1, 3}) db_utils::insert("tasks", {{"name", "t"}, {"sort", sort}});
    EXPECT_EQ(ids(db_utils::select("tasks")), (std::vector<long long>{4, 2, 3, 1, 5}));
}

TEST_F(PageTables, ConditionsAndFieldsShapeTheResult) {
    db_utils::insert("notes", {{"title", "a"}, {"count", 1}});
    db_utils::insert("notes", {{"title", "b"}, {"count", 1}});
    db_utils::insert("notes", {{"title", "b"}, {"count", 2}});
    for (const Json& none : {Json(nullptr), Json::object()}) {
        EXPECT_EQ(db_utils::select("notes", none).size(), 3u);
        EXPECT_TRUE(db_utils::select_one("notes", none).is_object());
    }
    EXPECT_EQ(ids(db_utils::select("notes", {{"title", "b"}})), (std::vector<long long>{3, 2}));
    EXPECT_EQ(ids(db_utils::select("notes", {{"title", "b"}, {"count", 1}})), (std::vector<long long>{2}));

    const Json rows = db_utils::select("notes", {{"count", 2}}, Json{"title", "id"});
    EXPECT_EQ(rows.dump(), R"([{"title":"b","id":3}])");  // keys in the order of the fields
    EXPECT_EQ(db_utils::select_one("notes", {{"count", 2}}, Json{"title"}), (Json{{"title", "b"}}));
    EXPECT_EQ(db_utils::select_one("notes", {{"title", "z"}}), Json(nullptr));
    EXPECT_EQ(db_utils::select("notes", {{"title", "z"}}), Json::array());
    EXPECT_TRUE(log().empty());
}

TEST_F(PageTables, SelectReadsOnlyWellFormedListLiterals) {
    db_utils::insert("notes", {{"title", "[1, 'two', [3]]"}, {"tags", "[1, 2"}});
    db_utils::insert("notes", {{"title", "[not a list]"}, {"tags", "{'a': 1}"}});
    const Json rows = db_utils::select("notes");
    EXPECT_EQ(rows[1].at("title"), (Json{1, "two", Json{3}}));
    EXPECT_EQ(rows[1].at("tags"), Json("[1, 2"));
    EXPECT_EQ(rows[0].at("title"), Json("[not a list]"));
    EXPECT_EQ(rows[0].at("tags"), Json("{'a': 1}"));
    EXPECT_EQ(db_utils::select_one("notes", {{"id", 1}}).at("title"), Json("[1, 'two', [3]]"));
}

// Values that have no JSON form fail the read with a clear line instead of reaching the
// page as a broken result.
TEST_F(PageTables, StoredBytesThatAreNoTextFailTheRead) {
    { raw_connection().execute("INSERT INTO notes (id, title, tags) VALUES (1, CAST(x'ff' AS TEXT), x'00')"); }
    EXPECT_EQ(db_utils::select("notes", nullptr, Json{"title"}), Json::array());
    EXPECT_EQ(db_utils::select_one("notes", nullptr, Json{"tags"}), Json(nullptr));
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "notes 查询数据出错 select: Could not decode to UTF-8 column 'title'",
                         "notes 查询单条记录出错 select_one: column 'tags' holds a BLOB, which has no JSON form"}));
}

// --- names never reach the statement text unless they are plain identifiers ---

TEST(PlainIdentifier, AcceptsOnlyLettersDigitsAndUnderscores) {
    for (const char* name : {"notes", "_x", "a1", "A_b_9", "sort", "ID"}) EXPECT_TRUE(db_utils::is_plain_identifier(name)) << name;
    for (const char* name : {"", "1a", "9", "a b", "a-b", "a;b", "a.b", "\"a\"", "[a]", "`a`", "a'", "a)", "a--",
                             "a/*", "a\n", "a\t", "notés", "表", "a\xff"})
        EXPECT_FALSE(db_utils::is_plain_identifier(name)) << name;
    EXPECT_FALSE(db_utils::is_plain_identifier(std::string("a\0b", 3)));
}

const std::vector<std::string> hostile_names = {
    "notes; DROP TABLE tasks",
    "notes --",
    "notes WHERE 1=1",
    "1notes",
    "",
    "\"notes\"",
    "notes)",
    "notes/**/",
    "notes\n",
    "notés",
};

TEST_F(PageTables, AHostileTableNameRunsNoStatement) {
    db_utils::insert("notes", {{"title", "a"}});
    db_utils::insert("tasks", {{"name", "t"}});
    const std::string before = notes_dump();
    for (const auto& name : hostile_names) {
        clear_log();
        EXPECT_EQ(db_utils::insert(name, {{"title", "x"}}), Json(nullptr));
        db_utils::update(name, {{"id", 1}, {"title", "x"}});
        db_utils::remove(name, 1);
        EXPECT_EQ(db_utils::select(name), Json::array());
        EXPECT_EQ(db_utils::select_one(name), Json(nullptr));
        const auto lines = log();
        ASSERT_EQ(lines.size(), 5u) << name;
        const std::string why = ": not a plain identifier: '" + name + "'";
        EXPECT_EQ(lines[0], name + " 插入时报错 insert" + why);
        EXPECT_EQ(lines[1], name + " 更新数据报错 update" + why);
        EXPECT_EQ(lines[2], name + " 删除数据出错 delete" + why);
        EXPECT_EQ(lines[3], name + " 查询数据出错 select" + why);
        EXPECT_EQ(lines[4], name + " 查询单条记录出错 select_one" + why);
    }
    EXPECT_EQ(notes_dump(), before);
    EXPECT_EQ(single_text("SELECT count(*) FROM tasks"), "1");
}

TEST_F(PageTables, AHostileColumnNameRunsNoStatement) {
    db_utils::insert("notes", {{"title", "a"}});
    const std::string before = notes_dump();
    const std::vector<std::string> columns = {
        "title) VALUES ('x'); DROP TABLE tasks; --", "title=title||'x', count", "1=1 OR title", "title --", "*",
        "title FROM notes --",
    };
    for (const auto& column : columns) {
        clear_log();
        EXPECT_EQ(db_utils::insert("notes", {{"title", "x"}, {column, 1}}), Json(nullptr));
        db_utils::update("notes", {{"id", 1}, {column, 1}});
        EXPECT_EQ(db_utils::select("notes", {{column, 1}}), Json::array());
        EXPECT_EQ(db_utils::select("notes", nullptr, Json{"id", column}), Json::array());
        EXPECT_EQ(db_utils::select_one("notes", {{column, 1}}), Json(nullptr));
        const auto lines = log();
        ASSERT_EQ(lines.size(), 5u) << column;
        for (const auto& line : lines) EXPECT_NE(line.find(": not a plain identifier: '" + column + "'"), std::string::npos) << line;
    }
    EXPECT_EQ(notes_dump(), before);
    EXPECT_EQ(single_text("SELECT count(*) FROM tasks"), "0");
}

using FreshDirectory = StoreTest;

TEST_F(FreshDirectory, ABadNameDoesNotEvenOpenTheDatabase) {
    db_utils::select("no such");
    db_utils::insert("notes", {{"a b", 1}});
    db_utils::update("notes", {{"id", 1}, {"a;b", 1}});
    EXPECT_EQ(log().size(), 3u);
    EXPECT_FALSE(fs::exists("app.db"));
}

}  // namespace
