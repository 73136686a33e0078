#include "store/db_conn.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <utf8proc.h>

#include "core/log.h"
#include "platform/program.h"

namespace store::db_conn {

namespace {

std::atomic<long long> busy_wait_ms{default_busy_wait.count()};

// The settings of a new database, in the order they are inserted.
constexpr std::array<std::pair<const char*, const char*>, 30> default_settings{{
    {"wechat_count", "2"},
    {"moment_num", "100"},
    {"moment_nickname_mode", "0"},
    {"moment_nickname_in", ""},
    {"moment_nickname_out", ""},
    {"moment_mode", "1"},
    {"moment_delay_time", "8"},
    {"moment_num_2", "5"},
    {"moment_refresh_time", "4"},
    {"moment_delay_time_2", "12"},
    {"moment_content1", "点赞"},
    {"moment_content2", "1"},
    {"moment_content3", "来了"},
    {"moment_content4", "点赞点赞!"},
    {"contract_num", "100"},
    {"contract_skip_num", "0"},
    {"contract_tag_mode", "0"},
    {"contract_tag_in", ""},
    {"contract_tag_out", ""},
    {"contract_nickname_mode", "0"},
    {"contract_message_mode", "0"},
    {"contract_delay_time", "8"},
    {"contract_content1", "你好"},
    {"contract_content2", "您好"},
    {"contract_content3", "好呀"},
    {"contract_content4", "好久不见"},
    {"wechat_path", ""},
    {"share_code", ""},
    {"wechat_token", ""},
    {"wechat_nickname", ""},
}};
// Settings that parts of the program add to the defaults as they start.
std::mutex added_settings_mutex;
std::vector<std::pair<std::string, std::string>>& added_settings() {
    static auto* settings = new std::vector<std::pair<std::string, std::string>>;  // read at exit too
    return *settings;
}

// Every default setting, built in and added, in the order they are inserted.
std::vector<std::pair<std::string, std::string>> all_default_settings() {
    std::vector<std::pair<std::string, std::string>> settings(default_settings.begin(), default_settings.end());
    std::lock_guard lock(added_settings_mutex);
    settings.insert(settings.end(), added_settings().begin(), added_settings().end());
    return settings;
}

// Whether this process has seen every default setting in app.db once.
std::atomic<bool> settings_checked{false};

// The start-up's lock wait (begin_start_up): whether the start is under way, and whether
// a statement of it has waited for a lock in vain already.
std::atomic<bool> starting_up{false};
std::atomic<bool> start_up_lock_met{false};

void note_lock_met() {
    if (!starting_up.load() || start_up_lock_met.exchange(true)) return;
    app::log_line(fmt::format("app.db 被另一个程序锁住, 等了 {:g} 秒仍未放开: 程序不再等待, 继续启动, 设置稍后再读",
                              static_cast<double>(busy_wait_ms.load()) / 1000));
}

[[noreturn]] void fail(sqlite3* db) {
    if ((sqlite3_extended_errcode(db) & 0xff) == SQLITE_BUSY) note_lock_met();
    throw DatabaseError(sqlite3_errmsg(db));
}

const char* kind_name(const Json& value) { return value.is_array() ? "list" : "dict"; }

// Whether app.db has table dict with a row for every default setting (a read only:
// a database that is whole is never written to here).
bool has_every_setting(Connection& connection, const std::vector<std::pair<std::string, std::string>>& settings) {
    auto table = connection.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'dict'");
    if (!table.step() || table.column_value(0) == 0) return false;
    std::string sql = "SELECT count(*) FROM dict WHERE key IN (?";
    for (size_t i = 1; i < settings.size(); ++i) sql += ", ?";
    auto rows = connection.prepare(sql + ")");
    for (size_t i = 0; i < settings.size(); ++i) rows.bind_text(static_cast<int>(i + 1), settings[i].first);
    return rows.step() && rows.column_value(0) == static_cast<std::int64_t>(settings.size());
}

// Makes table dict and the default settings that are missing, in one transaction: a
// start killed half-way, or a disk that filled up, leaves either nothing or all of it,
// and the next start fills in what is missing. Rows that are there are left alone.
void fill_missing_settings(Connection& connection, const std::vector<std::pair<std::string, std::string>>& settings) {
    // IMMEDIATE: several programs starting at once queue for the write lock rather
    // than fail on upgrading a read lock.
    connection.execute("BEGIN IMMEDIATE");
    Transaction transaction(connection, Transaction::Begun{});
    connection.execute("CREATE TABLE IF NOT EXISTS dict (key TEXT NOT NULL PRIMARY KEY, value TEXT NOT NULL)");
    auto insert = connection.prepare("INSERT OR IGNORE INTO dict (key, value) VALUES (?, ?)");
    for (const auto& [key, value] : settings) {
        insert.bind_text(1, key);
        insert.bind_text(2, value);
        insert.run();
    }
    transaction.commit();
}

}  // namespace

// --- Statement ---

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), statement_(std::exchange(other.statement_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(statement_);
        db_ = std::exchange(other.db_, nullptr);
        statement_ = std::exchange(other.statement_, nullptr);
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(statement_); }

void Statement::bind(int index, const Json& value) {
    int rc = SQLITE_OK;
    switch (value.type()) {
        case Json::value_t::null: rc = sqlite3_bind_null(statement_, index); break;
        case Json::value_t::boolean: rc = sqlite3_bind_int(statement_, index, value.get<bool>() ? 1 : 0); break;
        case Json::value_t::number_integer:
            rc = sqlite3_bind_int64(statement_, index, value.get<std::int64_t>());
            break;
        case Json::value_t::number_unsigned: {
            const auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                throw std::invalid_argument("Error binding parameter " + std::to_string(index) +
                                            ": integer too large for SQLite INTEGER");
            rc = sqlite3_bind_int64(statement_, index, static_cast<std::int64_t>(number));
            break;
        }
        case Json::value_t::number_float: rc = sqlite3_bind_double(statement_, index, value.get<double>()); break;
        case Json::value_t::string: bind_text(index, value.get_ref<const std::string&>()); return;
        case Json::value_t::array:
        case Json::value_t::object:
            throw std::invalid_argument("Error binding parameter " + std::to_string(index) + ": type '" +
                                        kind_name(value) + "' is not supported");
        default:
            throw std::invalid_argument("Error binding parameter " + std::to_string(index) +
                                        ": unsupported type");
    }
    if (rc != SQLITE_OK) fail(db_);
}

void Statement::bind_text(int index, std::string_view text) {
    if (sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
        SQLITE_OK)
        fail(db_);
}

bool Statement::step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_);
}

void Statement::run() {
    while (step()) {
    }
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

int Statement::column_count() const { return sqlite3_column_count(statement_); }

std::string Statement::column_name(int column) const {
    const char* name = sqlite3_column_name(statement_, column);
    if (!name) throw std::bad_alloc();
    return name;
}

Json Statement::column_value(int column) const {
    switch (sqlite3_column_type(statement_, column)) {
        case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(statement_, column));
        case SQLITE_FLOAT: return sqlite3_column_double(statement_, column);
        case SQLITE_NULL: return nullptr;
        case SQLITE_TEXT: {
            std::string text = column_text(column);
            utf8proc_int32_t code_point = 0;
            const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
            for (size_t i = 0; i < text.size();) {
                if (bytes[i] < 0x80) {  // ASCII, one byte each: most of any text
                    ++i;
                    continue;
                }
                const auto length =
                    utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(text.size() - i), &code_point);
                if (length <= 0) throw DatabaseError("Could not decode to UTF-8 column '" + column_name(column) + "'");
                i += static_cast<size_t>(length);
            }
            return text;
        }
        default: throw DatabaseError("column '" + column_name(column) + "' holds a BLOB, which has no JSON form");
    }
}

std::string Statement::column_text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    if (!text) return {};
    return std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
}

// --- Connection ---

Connection::Connection(const std::string& path, std::chrono::milliseconds busy_wait) {
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw DatabaseError(message);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, static_cast<int>(busy_wait.count()));
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

// Closing a connection inside a transaction rolls the transaction back.
Connection::~Connection() { sqlite3_close_v2(db_); }

Statement Connection::prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK)
        fail(db_);
    return Statement(db_, statement);
}

void Connection::execute(std::string_view sql) { prepare(sql).run(); }

long long Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

// --- Transaction ---

Transaction::Transaction(Connection& connection) : connection_(connection) { connection_.execute("BEGIN"); }

Transaction::Transaction(Connection& connection, Begun) : connection_(connection) {}

Transaction::~Transaction() {
    if (!open_) return;
    try {
        connection_.execute("ROLLBACK");
    } catch (...) {
        // A failed statement may have ended the transaction already; closing the
        // connection then discards whatever is left.
    }
}

void Transaction::commit() {
    connection_.execute("COMMIT");
    open_ = false;
}

// --- get_connection ---

Connection get_connection() { return get_connection(lock_wait()); }

std::chrono::milliseconds lock_wait() {
    const bool waits = !(starting_up.load() && start_up_lock_met.load());
    return std::chrono::milliseconds(waits ? busy_wait_ms.load() : 0);
}

Connection get_connection(std::chrono::milliseconds busy_wait) {
    std::error_code error;
    const bool existed = std::filesystem::exists(database_file, error);
    if (error) throw DatabaseError(std::string("cannot look for ") + database_file + ": " + error.message());
    if (!existed) {
        // The sign-in token lies in it: the user's own (create_private_file).
        try {
            platform::create_private_file(database_file);
        } catch (const std::system_error& failure) {
            throw DatabaseError(failure.what());
        }
    }
    Connection connection(database_file, busy_wait);
    if (!existed || !settings_checked.load()) {
        const auto settings = all_default_settings();
        if (!has_every_setting(connection, settings)) fill_missing_settings(connection, settings);
        settings_checked = true;
    }
    return connection;
}

void reset_settings_check() { settings_checked = false; }

void add_default_setting(const std::string& key, const std::string& value) {
    {
        std::lock_guard lock(added_settings_mutex);
        auto& settings = added_settings();
        const bool known = std::any_of(default_settings.begin(), default_settings.end(),
                                       [&](const auto& setting) { return key == setting.first; }) ||
                           std::any_of(settings.begin(), settings.end(),
                                       [&](const auto& setting) { return key == setting.first; });
        if (!known) settings.emplace_back(key, value);
    }
    settings_checked = false;  // the database there now gets it at its next open
}

void set_busy_wait(std::chrono::milliseconds busy_wait) { busy_wait_ms = busy_wait.count(); }

void begin_start_up() {
    start_up_lock_met = false;
    starting_up = true;
}

void end_start_up() { starting_up = false; }

}  // namespace store::db_conn
