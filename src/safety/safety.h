// Account safety for the tasks: which account is being worked on, the record of what it
// did, the daily limits and the guard against greeting a contact twice. The flows call
// it with one line at each action point; it knows nothing of how a family's windows
// look.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>

#include "platform/processes.h"
#include "store/db_actions.h"
#include "wechat/controls.h"

namespace safety {

// What the record names an instance by when its signed-in account cannot be read. All
// such instances share it, and so one budget and one greeting record: the strictest
// reading, never over a limit, never a second greeting.
inline constexpr const char* unidentified_account = "未识别的账号";

// The account a task works on now, set when an instance comes to the front.
struct Account {
    std::string family;  // "3.x" or "4.x"
    std::string name;    // the signed-in WeChat id, else its nickname, else unidentified_account
};
// The account as the record names it from what its window shows.
Account account_of(const std::string& family, const std::string& wechat_id, const std::string& nickname);
// The nickname the current instance's main window shows for its signed-in account;
// nothing when it shows none (or the window cannot be read). Clicks nothing.
std::optional<std::string> signed_in_nickname();
// A task entry begins: each instance's account is read again at its first use.
void forget_accounts();
// Makes the account signed in to this instance (now in front) the current one: read
// from its window at the first use in this task entry (its steps open and close its
// profile card), the same reading after that.
Account enter_instance(platform::Pid pid, const wechat::controls::Family& family);
void set_account(Account account);
Account current_account();

// Writes the action of the current account to the record, at once (a failure is in the
// log; the task goes on, since the action has happened). The page reads the record
// as the status lines arrive.
void record(const char* kind, const std::string& target, const std::string& text = "");

// A message about to be pasted, recorded as pending before the paste so that a crash or
// a stop at any point cannot leave a message WeChat received out of the record;
// confirmed by sent() once its send is seen. A send never seen leaves it pending: it
// counts towards the limits, and the guard passes its contact over until the user
// clears it (clear_pending).
class PendingMessage {
public:
    PendingMessage(std::string target, std::string text, std::string contact_id = "");
    PendingMessage(const PendingMessage&) = delete;
    PendingMessage& operator=(const PendingMessage&) = delete;
    void sent();

private:
    std::optional<long long> id_;
};

// --- daily limits ---

// The setting that caps a kind per account and calendar day.
const char* limit_key(const char* kind);
// The cap of a kind; nothing when the setting is empty, "0" or not there (no limit).
std::optional<long long> daily_limit(const char* kind);
// When the current account has reached today's cap of this kind (`pending` actions not
// yet in the record counted as well): the status line that says so, naming the setting
// and, after it, what the task does now (then).
std::optional<std::string> limit_reached(const char* kind, long long pending = 0,
                                         const char* then = "转到下一个微信");
// The greatest value a limit or the guard's days may take.
inline constexpr long long largest_setting = 99999;
// Of these settings of this module, the first whose stored value is not a whole number
// from 0 to largest_setting (a limit may be left empty): the status line that names it
// and refuses the task.
std::optional<std::string> bad_setting(std::span<const char* const> keys);
// The broadcast's and the liker's settings of this module.
inline constexpr std::array<const char*, 2> broadcast_setting_keys{"contract_daily_limit", "contract_no_repeat_days"};
inline constexpr std::array<const char*, 2> moment_setting_keys{"moment_daily_like_limit",
                                                                "moment_daily_comment_limit"};

// Seconds from now to the next local midnight (at least one).
double seconds_until_tomorrow();

// --- never the same greeting twice ---

// Notes the broadcast's four templates: when they differ from those seen last, the
// guard counts messages from now on only. Call it at the start of every broadcast.
void note_templates();
// Whether the guard is on, and the earliest time a message to a contact counts as sent.
std::optional<std::string> repeat_window_start();
// When the current account messaged this contact within the guard's window, or has a
// message to them whose send was not seen: the status line that passes the contact
// over, naming them.
std::optional<std::string> already_greeted(const std::string& contact, const std::string& contact_id = "");
// Fingerprint of what decides the broadcast's messages and recipients (the settings of
// the broadcast and the templates): a preview made under another is out of date.
std::string broadcast_settings_text();

// Settings of this module that databases made by earlier versions lack, with their
// defaults; the record's table and the removal of old rows. Called at start-up.
void prepare_store();

}  // namespace safety
