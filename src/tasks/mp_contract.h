// The contacts broadcast: sends every contact of every WeChat instance a templated
// message, contact after contact, and keeps its progress in contract_skip_num so that
// the next run goes on where this one stopped.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tasks::mp_contract {

// Progress of the broadcast, used by its worker only.
// The number the next message gets within the current instance (1 at the start of each).
extern long long global_sent_count;
// The skip count read at the start of the current instance; nothing before the first.
extern std::optional<long long> global_contract_skip_num;
// The WeChat id read last in the current instance's list, from any contact that showed
// one: reading it twice in a row marks the end of that list, which ends the instance's
// part of the broadcast (the next instance follows).
extern std::string global_pre_wechat_id;
// The preview: the walk reads every contact as a run would but opens no chat and sends
// nothing; each contact that would get a message is listed, numbered, with the message
// it would get, and so is each contact passed over, with the reason.
extern bool global_preview;
// Whether the instance being worked on is the broadcast's first: the stored skip count
// is its own, read and written by it alone.
extern bool global_first_account;
// What the walk of the current instance has seen, to tell why it sent nothing.
struct AccountTally {
    long long read = 0;            // contacts that showed a WeChat id
    long long kept = 0;            // of them, the ones the tag filter let through
    long long greeted_before = 0;  // of those, the ones messaged before (the repeat guard)
};
extern AccountTally global_tally;
// [{"row", "account", "name", "contact_id", "message"}], row from 1 in list order.
extern nlohmann::json global_preview_list;
// [{"account", "name", "reason", "line"}]; reason: "no_id", "tag", "greeted", "pending",
// "limit" (the account's walk ends there; name is empty).
extern nlohmann::json global_preview_passed;
// Puts the progress back to its values at load (tests).
void reset_progress();

// Host API task entry: returns when the broadcast ends normally; a task abort passes.
void contract_run();
// Host API task entry: the broadcast's walk with every filter, the skip count, the
// limits and the template choice, sending nothing. {"count": n, "recipients": [...],
// "passed": [...]}; kept as the last preview.
nlohmann::json contract_preview();
// Host API task entry: sends the last preview's messages, text for text, to its
// recipients, the rows numbered in `excluded` left out. Refused with a line when there
// is no preview or the settings or templates changed since it was made; a recipient the
// walk does not find again is said in a line and not sent. {"sent": n, "not_sent": [row...]}.
nlohmann::json contract_send_preview(const nlohmann::json& excluded);
// The broadcast over every instance.
void run();
// The broadcast in the instance now in front; returns the line that ended its part: the
// count reached, a daily limit, or the end of its contact list.
std::string open_contract();
// The contact step for the selected contact: false when it is passed over (no WeChat
// id, or turned away by the tag filter), true when it got its message.
bool send_message();

}  // namespace tasks::mp_contract
