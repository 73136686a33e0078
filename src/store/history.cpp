#include "store/history.h"

#include <algorithm>

#include "store/db_conn.h"

namespace store::history {

namespace {

void ensure_table(db_conn::Connection& connection) {
    connection.execute(
        "CREATE TABLE IF NOT EXISTS history (id INTEGER PRIMARY KEY AUTOINCREMENT, at INTEGER NOT NULL, "
        "text TEXT NOT NULL, kind TEXT NOT NULL)");
}

void drop_old(db_conn::Connection& connection, std::int64_t now_ms) {
    auto statement = connection.prepare("DELETE FROM history WHERE at < ?");
    statement.bind(1, now_ms - kept_for_ms);
    statement.run();
    // The order added is the order of id: all but the newest kept_at_most go.
    auto surplus = connection.prepare(
        "DELETE FROM history WHERE id <= (SELECT id FROM history ORDER BY id DESC LIMIT 1 OFFSET ?)");
    surplus.bind(1, kept_at_most);
    surplus.run();
}

}  // namespace

void add(const std::vector<Line>& lines, std::int64_t now_ms) {
    auto connection = db_conn::get_connection();
    ensure_table(connection);
    db_conn::Transaction transaction(connection);
    auto insert = connection.prepare("INSERT INTO history (at, text, kind) VALUES (?, ?, ?)");
    for (const auto& line : lines) {
        insert.bind(1, std::min(line.at, now_ms));
        insert.bind_text(2, line.text);
        insert.bind_text(3, line.kind);
        insert.run();
    }
    drop_old(connection, now_ms);
    transaction.commit();
}

std::vector<Line> recent(std::int64_t now_ms) {
    auto connection = db_conn::get_connection();
    ensure_table(connection);
    // The newest lines, in the order they were added (id), handed back oldest first.
    auto select = connection.prepare(
        "SELECT at, text, kind FROM (SELECT id, at, text, kind FROM history WHERE at >= ? "
        "ORDER BY id DESC LIMIT ?) ORDER BY id");
    select.bind(1, now_ms - kept_for_ms);
    select.bind(2, shown_at_most);
    std::vector<Line> lines;
    while (select.step())
        lines.push_back({select.column_value(0).get<std::int64_t>(), select.column_text(1), select.column_text(2)});
    return lines;
}

void clear() {
    auto connection = db_conn::get_connection();
    ensure_table(connection);
    connection.execute("DELETE FROM history");
}

}  // namespace store::history
