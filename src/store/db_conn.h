// The connection to app.db: a thin owner of the SQLite handles, and get_connection, which
// every store operation starts with. Each operation opens its own connection, runs its
// statements with a bound parameter for every value, commits and closes; the engine's
// file locking orders the writers, so the store takes no lock of its own.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/bridge.h"

struct sqlite3;
struct sqlite3_stmt;

namespace store::db_conn {

using platform::Json;

// The database file, in the process's working directory.
inline constexpr const char* database_file = "app.db";
// How long a statement waits for another connection's lock before it fails.
inline constexpr std::chrono::milliseconds default_busy_wait{5000};

// A failure with the database engine's own message as its text.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One prepared statement. It must not outlive the connection that prepared it.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Binds a value with its own type (index from 1): text as text, a whole number as
    // an integer, a fraction as a real, true/false as 1/0, null as null. A list or an
    // object cannot be bound: std::invalid_argument.
    void bind(int index, const Json& value);
    void bind_text(int index, std::string_view text);

    // Moves to the next result row; false once the statement has finished.
    bool step();
    // Runs the statement to its end, ignoring any rows.
    void run();

    int column_count() const;
    std::string column_name(int column) const;
    // The current row's value: integer, real, text or null. A text that is not UTF-8
    // and a BLOB cannot be handed on as JSON and fail.
    Json column_value(int column) const;
    // The current row's value as text (null as the empty text).
    std::string column_text(int column) const;

private:
    friend class Connection;
    Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
    sqlite3* db_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
};

// An open database connection; closing it rolls back whatever was not committed.
class Connection {
public:
    Connection(const std::string& path, std::chrono::milliseconds busy_wait);
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    Statement prepare(std::string_view sql);
    // Runs a statement without parameters to its end.
    void execute(std::string_view sql);
    long long last_insert_rowid() const;

private:
    sqlite3* db_ = nullptr;
};

// A transaction on a connection: begun at construction, rolled back at destruction
// unless commit() succeeded first.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    // Takes over a transaction the caller has begun itself (BEGIN IMMEDIATE).
    struct Begun {};
    Transaction(Connection& connection, Begun);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();

private:
    Connection& connection_;
    bool open_ = true;
};

// Opens app.db in the working directory. A new file is made readable by the user only.
// When the file is new, and once in each process, table dict and the default settings
// that are missing are made (in one transaction; rows that are there stay as they are).
Connection get_connection();
Connection get_connection(std::chrono::milliseconds busy_wait);

// Makes the next get_connection() look for missing settings again, as a new process
// would (tests).
void reset_settings_check();

// Adds a setting, after the built-in ones, to the defaults of every database this
// process opens: the one there now and any made later (the file deleted under the
// running program). A row that is there keeps its value.
void add_default_setting(const std::string& key, const std::string& value);

// The lock wait that get_connection() uses; tests lower it to keep contention quick.
void set_busy_wait(std::chrono::milliseconds busy_wait);

// The program's start: its store operations (the settings read, the tables made, the
// settings an older app.db lacks) share one lock wait. Once a statement has waited the
// whole busy wait for another program's lock in vain, the connections opened until
// end_start_up() do not wait, and one line says that the start goes on without the
// database; each of those operations fails as it would after its wait.
void begin_start_up();
void end_start_up();
// The lock wait a connection that get_connection() opens now gets.
std::chrono::milliseconds lock_wait();

}  // namespace store::db_conn
