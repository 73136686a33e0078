// The action record: every like, comment and message a task makes, one row of table
// actions in app.db each, written as the action happens in a transaction of its own, so
// that a crash or a stop loses none that WeChat received. The page reads the table
// through the generic table methods; the tasks ask it what this account did already.
//
// Times are local wall time of the process's clock (virtual under --fast), as the text
// "YYYY-MM-DD HH:MM:SS", so that a calendar day is the time's first ten characters and
// texts sort as times do.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace store::db_actions {

inline constexpr const char* table_name = "actions";
// What a row records.
inline constexpr const char* kind_message = "message";
inline constexpr const char* kind_like = "like";
inline constexpr const char* kind_comment = "comment";
// A kind as the user reads it: 消息, 点赞, 评论 (empty for any other text).
const char* kind_label(std::string_view kind);
// How long rows are kept.
inline constexpr int kept_days = 90;
// A message's row is pending from before its paste until its send is seen; a like's and
// a comment's rows are written once they happened.
inline constexpr const char* status_pending = "pending";
inline constexpr const char* status_sent = "sent";
// Rows dated up to this many hours after now still count as today's: a clock set back a
// little must not open today's budget again.
inline constexpr int ahead_counted_hours = 24;

struct Action {
    std::string family;   // "3.x" or "4.x"
    std::string account;  // the signed-in account: its WeChat id, else its nickname
    std::string kind;     // kind_message, kind_like or kind_comment
    std::string target;   // the post's key or the contact's name
    std::string text;     // what was sent (empty for a like)
    // What tells a contact from others of its name where WeChat shows it (3.x: the
    // WeChat id); empty otherwise.
    std::string contact_id = {};
};

// The local wall time now, and the calendar day now ("YYYY-MM-DD").
std::string now_text();
std::string today_text();
// The time `days` whole days before now, in the record's form.
std::string days_ago_text(int days);

// Makes the table (and its index) when it is missing, and removes the rows older than
// kept_days before both now and the newest row, so that no row goes because the clock
// moved. Rows dated more than a day after now (the clock was set back) are kept and said
// in the log. Called at start-up; every operation below makes the table as well.
// Failures go to the log.
void prepare();

// Writes one row at the current time, in its own transaction. A failure is written to
// the log and returned as its text; nothing when the row is stored. The task goes on
// either way: the action has happened.
std::optional<std::string> record_action(const Action& action);
// The same as a pending row (a message about to be pasted), giving its id; nothing after
// a failure, which is in the log.
std::optional<long long> record_pending(const Action& action);
// Marks the pending row as sent: its send was seen.
void confirm_sent(long long id);

// Rows of this account and kind that count as today's, pending ones included: dated from
// today's midnight to a day after now.
long long count_today(const std::string& account, const std::string& kind);
// Today's counts, one object per account and kind that has any:
// {"family", "account", "kind", "count"}, ordered by account, then kind.
nlohmann::json today_counts();
// How many rows are dated more than a day after now.
long long rows_ahead();

// Whether this account liked the post with this key (at any time the record keeps).
bool has_liked(const std::string& account, const std::string& post_key);
// The time this account last messaged the contact (its name and contact_id) at or after
// `since` (a time in the record's form; empty: any time); nothing when it did not.
// pending: the messages whose send was not seen, else those seen sent.
std::optional<std::string> last_message_since(const std::string& account, const std::string& contact,
                                              const std::string& contact_id, const std::string& since,
                                              bool pending = false);

// The messages still pending, oldest first: {"id", "time", "account", "target", "text"}.
nlohmann::json pending_messages();
// Removes pending message rows (these ids; none given: every one), so that their
// contacts are messaged again; how many went.
long long clear_pending(const std::vector<long long>& ids = {});

// Every row whose day lies from first_day to last_day (both "YYYY-MM-DD", inclusive),
// oldest first, as objects with the table's columns.
nlohmann::json rows_between(const std::string& first_day, const std::string& last_day);

// Removes the rows older than `days` days before both now and the newest row; returns
// how many went.
long long purge_older_than(int days);

}  // namespace store::db_actions
