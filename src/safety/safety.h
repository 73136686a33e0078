// Account safety for the tasks: which account is being worked on, the record of what it
// did, the daily limits and the guard against greeting a contact twice. The flows call
// it with one line at each action point; it knows nothing of how a family's windows
// look.
#pragma once

#include <optional>
#include <string>

#include "store/db_actions.h"

namespace safety {

// The account a task works on now, set when an instance comes to the front.
struct Account {
    std::string family;  // "3.x" or "4.x"
    std::string name;    // the signed-in nickname, else "第 k 个微信"
};
// k counts the instances of this run from 1; nickname: what the window shows, if any.
Account make_account(const std::string& family, int k, const std::optional<std::string>& nickname);
// The nickname the current instance's main window shows for its signed-in account;
// nothing when it shows none (or the window cannot be read). Clicks nothing.
std::optional<std::string> signed_in_nickname();
void set_account(Account account);
Account current_account();

// Writes the action of the current account to the record, at once (a failure is in the
// log; the task goes on, since the action has happened). The page reads the record
// as the status lines arrive.
void record(const char* kind, const std::string& target, const std::string& text = "");

// An action about to happen, recorded before its last step so that a crash right after
// WeChat took it cannot leave it out of the record; withdrawn again when the scope ends
// before done() (the step failed or was stopped, and WeChat took nothing).
class ActionAhead {
public:
    ActionAhead(const char* kind, std::string target, std::string text, std::string contact_id = "");
    ActionAhead(const ActionAhead&) = delete;
    ActionAhead& operator=(const ActionAhead&) = delete;
    ~ActionAhead();
    void done();

private:
    std::optional<long long> id_;
    store::db_actions::Action action_;
};

// --- daily limits ---

// The setting that caps a kind per account and calendar day.
const char* limit_key(const char* kind);
// The cap of a kind; nothing when the setting is empty, "0" or not there (no limit).
std::optional<long long> daily_limit(const char* kind);
// When the current account has reached today's cap of this kind (`pending` actions not
// yet in the record counted as well): the status line that says so, naming the setting.
std::optional<std::string> limit_reached(const char* kind, long long pending = 0);

// Seconds from now to the next local midnight (at least one).
double seconds_until_tomorrow();

// --- never the same greeting twice ---

// Notes the broadcast's four templates: when they differ from those seen last, the
// guard counts messages from now on only. Call it at the start of every broadcast.
void note_templates();
// Whether the guard is on, and the earliest time a message to a contact counts as sent.
std::optional<std::string> repeat_window_start();
// When the current account messaged this contact within the guard's window: the status
// line that passes the contact over, naming them.
std::optional<std::string> already_greeted(const std::string& contact, const std::string& contact_id = "");

// Settings of this module that databases made by earlier versions lack, with their
// defaults; the record's table and the removal of old rows. Called at start-up.
void prepare_store();

}  // namespace safety
