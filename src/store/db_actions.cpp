#include "store/db_actions.h"

#include <chrono>
#include <ctime>
#include <exception>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/clock.h"
#include "platform/log_output.h"
#include "platform/services.h"
#include "store/db_conn.h"

namespace store::db_actions {

namespace {

std::string time_text(std::chrono::system_clock::time_point when, const char* format) {
    const std::tm local = platform::local_time(std::chrono::system_clock::to_time_t(when));
    char buffer[32];
    std::strftime(buffer, sizeof buffer, format, &local);
    return buffer;
}

void make_table(db_conn::Connection& connection) {
    connection.execute(
        "CREATE TABLE IF NOT EXISTS actions (id INTEGER PRIMARY KEY, time TEXT NOT NULL, family TEXT NOT NULL, "
        "account TEXT NOT NULL, kind TEXT NOT NULL, target TEXT NOT NULL, text TEXT NOT NULL DEFAULT '', "
        "contact_id TEXT NOT NULL DEFAULT '', status TEXT NOT NULL DEFAULT 'sent')");
    // Each question the tasks ask goes straight to its rows, so that a step costs the same
    // with a record of a million rows as with an empty one: today's count of an account
    // by kind; whom it messaged or what it liked (by target and contact id, since when);
    // the rows of some days (the page's export, the start-up's prune).
    connection.execute("CREATE INDEX IF NOT EXISTS actions_by_account ON actions (account, kind, time)");
    connection.execute(
        "CREATE INDEX IF NOT EXISTS actions_by_target ON actions (account, kind, target, contact_id, time)");
    connection.execute("CREATE INDEX IF NOT EXISTS actions_by_time ON actions (time)");
}

// The times of a calendar day ("YYYY-MM-DD") as range bounds, both inclusive: every time
// of the day in the record's form lies between them (a leap second included), and a
// range on the column can use its index where substr(time, 1, 10) cannot.
std::string first_time_of(const std::string& day) { return day + " 00:00:00"; }
std::string last_time_of(const std::string& day) { return day + " 23:59:60"; }

// Every row a statement gives, each an object of its columns by name.
nlohmann::json all_rows(db_conn::Statement& rows) {
    nlohmann::json result = nlohmann::json::array();
    while (rows.step()) {
        nlohmann::json row = nlohmann::json::object();
        for (int column = 0; column < rows.column_count(); ++column)
            row[rows.column_name(column)] = rows.column_value(column);
        result.push_back(std::move(row));
    }
    return result;
}

// The table is made wherever it is missing: app.db is the working directory's, and a
// statement that finds both there already writes nothing.
db_conn::Connection open() {
    auto connection = db_conn::get_connection();
    make_table(connection);
    return connection;
}

// Runs a query of the record; a failure is written to the log with the operation's name
// and reaches the caller, which must not act as if the record were empty.
template <typename Body>
auto query(const char* operation, Body body) {
    try {
        auto connection = open();
        return body(connection);
    } catch (const std::exception& failure) {
        app::log_line(fmt::format("actions 查询数据出错 {}: {}", operation, failure.what()));
        app::trace(operation, failure);
        throw;
    }
}

// Writes one row in its own transaction; its id, or nothing with failure_text set.
std::optional<long long> write_row(const Action& action, const char* status, std::string& failure_text);

// A table made by a version before messages were pending has no status column: its rows
// were all written as sent.
void add_status_column(db_conn::Connection& connection) {
    auto columns = connection.prepare("PRAGMA table_info(actions)");
    while (columns.step())
        if (columns.column_text(1) == "status") return;
    connection.execute("ALTER TABLE actions ADD COLUMN status TEXT NOT NULL DEFAULT 'sent'");
}

// The latest time that still counts as today's.
std::string counted_until_text() {
    return time_text(platform::clock().wall_time() + std::chrono::hours(ahead_counted_hours), "%Y-%m-%d %H:%M:%S");
}

std::string midnight_text() { return today_text() + " 00:00:00"; }

}  // namespace

const char* kind_label(std::string_view kind) {
    if (kind == kind_message) return "消息";
    if (kind == kind_like) return "点赞";
    if (kind == kind_comment) return "评论";
    return "";
}

std::string now_text() { return time_text(platform::clock().wall_time(), "%Y-%m-%d %H:%M:%S"); }

std::string today_text() { return time_text(platform::clock().wall_time(), "%Y-%m-%d"); }

std::string days_ago_text(int days) {
    return time_text(platform::clock().wall_time() - std::chrono::hours(24) * days, "%Y-%m-%d %H:%M:%S");
}

void prepare() {
    try {
        auto connection = open();
        add_status_column(connection);
        purge_older_than(kept_days);
        if (const long long ahead = rows_ahead(); ahead > 0)
            app::log_line(fmt::format("操作记录中有 {} 条的时间晚于现在一天以上 (电脑时间可能被调回过): 保留, 不计入今天",
                                      ahead));
    } catch (const std::exception& failure) {
        app::log_line(fmt::format("actions 建表出错 prepare: {}", failure.what()));
        app::trace("db_actions.prepare", failure);
    }
}

std::optional<std::string> record_action(const Action& action) {
    std::string failure;
    return write_row(action, status_sent, failure) ? std::nullopt : std::optional<std::string>(failure);
}

std::optional<long long> record_pending(const Action& action) {
    std::string failure;
    return write_row(action, status_pending, failure);
}

void confirm_sent(long long id) {
    try {
        auto connection = open();
        db_conn::Transaction transaction(connection);
        auto confirm = connection.prepare("UPDATE actions SET status = ? WHERE id = ?");
        confirm.bind_text(1, status_sent);
        confirm.bind(2, id);
        confirm.run();
        transaction.commit();
    } catch (const std::exception& failure) {
        app::log_line(fmt::format("actions 更新数据出错 confirm_sent: {}", failure.what()));
        app::trace("db_actions.confirm_sent", failure);
    }
}

namespace {

std::optional<long long> write_row(const Action& action, const char* status, std::string& failure_text) {
    try {
        auto connection = open();
        db_conn::Transaction transaction(connection);
        auto insert = connection.prepare(
            "INSERT INTO actions (time, family, account, kind, target, text, contact_id, status) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        insert.bind_text(1, now_text());
        insert.bind_text(2, action.family);
        insert.bind_text(3, action.account);
        insert.bind_text(4, action.kind);
        insert.bind_text(5, action.target);
        insert.bind_text(6, action.text);
        insert.bind_text(7, action.contact_id);
        insert.bind_text(8, status);
        insert.run();
        const long long id = connection.last_insert_rowid();
        transaction.commit();
        return id;
    } catch (const std::exception& failure) {
        app::log_line(fmt::format("actions 插入时报错 record_action: {}", failure.what()));
        app::trace("db_actions.record_action", failure);
        failure_text = failure.what();
        return std::nullopt;
    }
}

}  // namespace

long long count_today(const std::string& account, const std::string& kind) {
    return query("count_today", [&](db_conn::Connection& connection) {
        auto count = connection.prepare(
            "SELECT count(*) FROM actions WHERE account = ? AND kind = ? AND time >= ? AND time <= ?");
        count.bind_text(1, account);
        count.bind_text(2, kind);
        count.bind_text(3, midnight_text());
        count.bind_text(4, counted_until_text());
        return count.step() ? count.column_value(0).get<long long>() : 0LL;
    });
}

nlohmann::json today_counts() {
    return query("today_counts", [](db_conn::Connection& connection) {
        auto rows = connection.prepare(
            "SELECT min(family), account, kind, count(*) FROM actions WHERE time >= ? AND time <= ? "
            "GROUP BY account, kind ORDER BY account, kind");
        rows.bind_text(1, midnight_text());
        rows.bind_text(2, counted_until_text());
        nlohmann::json counts = nlohmann::json::array();
        while (rows.step())
            counts.push_back({{"family", rows.column_text(0)},
                              {"account", rows.column_text(1)},
                              {"kind", rows.column_text(2)},
                              {"count", rows.column_value(3)}});
        return counts;
    });
}

long long rows_ahead() {
    return query("rows_ahead", [](db_conn::Connection& connection) {
        auto count = connection.prepare("SELECT count(*) FROM actions WHERE time > ?");
        count.bind_text(1, counted_until_text());
        return count.step() ? count.column_value(0).get<long long>() : 0LL;
    });
}

bool has_liked(const std::string& account, const std::string& post_key) {
    return query("has_liked", [&](db_conn::Connection& connection) {
        auto found = connection.prepare("SELECT 1 FROM actions WHERE account = ? AND kind = ? AND target = ? LIMIT 1");
        found.bind_text(1, account);
        found.bind_text(2, kind_like);
        found.bind_text(3, post_key);
        return found.step();
    });
}

std::optional<std::string> last_message_since(const std::string& account, const std::string& contact,
                                              const std::string& contact_id, const std::string& since, bool pending) {
    return query("last_message_since", [&](db_conn::Connection& connection) -> std::optional<std::string> {
        auto last = connection.prepare(
            "SELECT max(time) FROM actions WHERE account = ? AND kind = ? AND target = ? AND contact_id = ? "
            "AND time >= ? AND status = ?");
        last.bind_text(1, account);
        last.bind_text(2, kind_message);
        last.bind_text(3, contact);
        last.bind_text(4, contact_id);
        last.bind_text(5, since);
        last.bind_text(6, pending ? status_pending : status_sent);
        if (!last.step() || last.column_value(0).is_null()) return std::nullopt;
        return last.column_text(0);
    });
}

nlohmann::json rows_between(const std::string& first_day, const std::string& last_day) {
    return query("rows_between", [&](db_conn::Connection& connection) {
        auto rows = connection.prepare(
            "SELECT id, time, family, account, kind, target, text FROM actions "
            "WHERE time BETWEEN ? AND ? ORDER BY time, id");
        rows.bind_text(1, first_time_of(first_day));
        rows.bind_text(2, last_time_of(last_day));
        return all_rows(rows);
    });
}

nlohmann::json pending_messages() {
    return query("pending_messages", [](db_conn::Connection& connection) {
        auto rows = connection.prepare(
            "SELECT id, time, family, account, target, text FROM actions WHERE kind = ? AND status = ? "
            "ORDER BY time, id");
        rows.bind_text(1, kind_message);
        rows.bind_text(2, status_pending);
        return all_rows(rows);
    });
}

long long clear_pending(const std::vector<long long>& ids) {
    return query("clear_pending", [&](db_conn::Connection& connection) {
        db_conn::Transaction transaction(connection);
        long long removed = 0;
        const auto remove_where = [&](const char* sql, const long long* id) {
            auto remove = connection.prepare(sql);
            remove.bind_text(1, kind_message);
            remove.bind_text(2, status_pending);
            if (id) remove.bind(3, *id);
            remove.run();
            auto changed = connection.prepare("SELECT changes()");
            if (changed.step()) removed += changed.column_value(0).get<long long>();
        };
        if (ids.empty()) remove_where("DELETE FROM actions WHERE kind = ? AND status = ?", nullptr);
        for (const long long id : ids)
            remove_where("DELETE FROM actions WHERE kind = ? AND status = ? AND id = ?", &id);
        transaction.commit();
        return removed;
    });
}

long long purge_older_than(int days) {
    return query("purge_older_than", [&](db_conn::Connection& connection) {
        db_conn::Transaction transaction(connection);
        // Both bounds: a clock far ahead must not take the whole record with it.
        auto remove = connection.prepare(
            "DELETE FROM actions WHERE time < min(?, datetime((SELECT max(time) FROM actions), ?))");
        remove.bind_text(1, days_ago_text(days));
        remove.bind_text(2, fmt::format("-{} days", days));
        remove.run();
        auto changed = connection.prepare("SELECT changes()");
        const long long removed = changed.step() ? changed.column_value(0).get<long long>() : 0;
        transaction.commit();
        return removed;
    });
}

}  // namespace store::db_actions
