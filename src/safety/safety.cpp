#include "safety/safety.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "core/g.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/log_output.h"
#include "platform/services.h"
#include "store/db_dict.h"
#include "wechat/acts.h"
#include "wechat/helper.h"
#include "wechat/steps.h"

namespace safety {

namespace {

namespace db_actions = store::db_actions;

// Settings of this module, with their defaults (empty limit: none).
constexpr std::array<std::pair<const char*, const char*>, 7> own_settings{{
    {"contract_daily_limit", ""},
    {"moment_daily_like_limit", ""},
    {"moment_daily_comment_limit", ""},
    {"contract_no_repeat_days", "30"},
    // The templates the guard saw last, and since when (kept by note_templates).
    {"contract_templates_seen", ""},
    {"contract_templates_since", ""},
    // The user has read the notice on WeChat's rules (the page writes it).
    {"safety_notice_confirmed", "0"},
}};

std::mutex account_mutex;
Account account_now;
// The accounts read in this task entry, by instance.
std::map<platform::Pid, Account> accounts_read;

// A whole number from 0 to largest_setting, written in decimal digits only.
std::optional<long long> setting_number(const std::string& text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    for (const char digit : text)
        if (digit < '0' || digit > '9') return std::nullopt;
    return std::stoll(text);
}

bool is_limit(std::string_view key) { return key != "contract_no_repeat_days"; }

// A setting of this module as the page's 账号安全 tab names its field.
const char* setting_label(std::string_view key) {
    if (key == "contract_daily_limit") return "每个微信每天最多发送消息";
    if (key == "moment_daily_like_limit") return "每个微信每天最多点赞";
    if (key == "moment_daily_comment_limit") return "每个微信每天最多评论";
    return "同一好友 N 天内不重复发送";
}

// A setting from the snapshot held now; its default when a database made by an
// earlier version has no row for it.
std::string setting_or_default(const char* key) {
    if (const auto snapshot = app::g().db_dict.load())
        if (const auto* value = snapshot->find(key)) return *value;
    for (const auto& [own_key, fallback] : own_settings)
        if (std::string_view(own_key) == key) return fallback;
    return "";
}

std::string templates_text() {
    nlohmann::json templates = nlohmann::json::array();
    for (int number = 1; number <= 4; ++number)
        templates.push_back(app::setting("contract_content" + std::to_string(number)));
    return templates.dump();
}

db_actions::Action action_of(const char* kind, std::string target, std::string text) {
    Account account = current_account();
    return {std::move(account.family), std::move(account.name), kind, std::move(target), std::move(text)};
}

}  // namespace

Account account_of(const std::string& family, const std::string& wechat_id, const std::string& nickname) {
    if (!wechat_id.empty()) return {family, wechat_id};
    if (!nickname.empty()) return {family, nickname};
    return {family, unidentified_account};
}

void forget_accounts() {
    std::lock_guard lock(account_mutex);
    accounts_read.clear();
}

Account enter_instance(platform::Pid pid, const wechat::controls::Family& family) {
    {
        std::lock_guard lock(account_mutex);
        if (const auto read = accounts_read.find(pid); read != accounts_read.end()) {
            account_now = read->second;
            return account_now;
        }
    }
    const auto shown = wechat::steps::signed_in_account(family);
    Account account = account_of(family.label, shown.wechat_id, shown.nickname);
    std::lock_guard lock(account_mutex);
    accounts_read[pid] = account;
    account_now = account;
    return account;
}

void set_account(Account account) {
    std::lock_guard lock(account_mutex);
    account_now = std::move(account);
}

Account current_account() {
    std::lock_guard lock(account_mutex);
    return account_now;
}

std::optional<std::string> signed_in_nickname() {
    return wechat::steps::signed_in_nickname(wechat::instance_family());
}

// A rehearsal acts on nothing, so it records nothing and notes no templates: the first
// real run after it is the same as without it.
void record(const char* kind, const std::string& target, const std::string& text) {
    if (wechat::acts::rehearsing()) return;
    const db_actions::Action action = action_of(kind, target, text);
    db_actions::record_action(action);
}

PendingMessage::PendingMessage(std::string target, std::string text, std::string contact_id) {
    db_actions::Action action = action_of(db_actions::kind_message, std::move(target), std::move(text));
    action.contact_id = std::move(contact_id);
    if (wechat::acts::rehearsing()) return;
    id_ = db_actions::record_pending(action);
}

void PendingMessage::sent() {
    if (id_) db_actions::confirm_sent(*id_);
    id_.reset();
}

const char* limit_key(const char* kind) {
    const std::string_view name = kind;
    if (name == db_actions::kind_message) return "contract_daily_limit";
    if (name == db_actions::kind_like) return "moment_daily_like_limit";
    return "moment_daily_comment_limit";
}

std::optional<long long> daily_limit(const char* kind) {
    const std::string value = app::strip_blanks(setting_or_default(limit_key(kind)));
    if (value.empty()) return std::nullopt;
    const auto limit = setting_number(value);
    // A value the page would not save reaches here only when the task's start check was
    // passed by; it limits nothing rather than everything.
    if (!limit || *limit == 0) return std::nullopt;
    return limit;
}

std::optional<std::string> limit_reached(const char* kind, long long pending, const char* then) {
    const auto limit = daily_limit(kind);
    if (!limit) return std::nullopt;
    const Account account = current_account();
    if (db_actions::count_today(account.name, kind) + pending < *limit) return std::nullopt;
    // The limit as the page's field names it, never the setting's key.
    return fmt::format("[{}] 今日{}已达上限: [{}], {}", account.name, db_actions::kind_label(kind), *limit, then);
}

std::optional<std::string> bad_setting(std::span<const char* const> keys) {
    for (const char* key : keys) {
        const std::string value = app::strip_blanks(setting_or_default(key));
        if (value.empty() && is_limit(key)) continue;
        if (setting_number(value)) continue;
        return fmt::format("设置\"{}\"的值 [{}] 不是 0 到 {} 之间的整数, 任务没有开始, 请在\"账号安全\"里改正",
                           setting_label(key), value, largest_setting);
    }
    return std::nullopt;
}

double seconds_until_tomorrow() {
    const auto now = platform::clock().wall_time();
    std::tm local = platform::local_time(std::chrono::system_clock::to_time_t(now));
    local.tm_hour = 24;  // mktime carries it into the next day
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    const auto midnight = std::chrono::system_clock::from_time_t(std::mktime(&local));
    return std::max(1.0, std::chrono::duration<double>(midnight - now).count());
}

void note_templates() {
    if (wechat::acts::rehearsing()) return;
    const std::string seen = templates_text();
    if (setting_or_default("contract_templates_seen") == seen) return;
    store::db_dict::add_missing("contract_templates_seen", "");
    store::db_dict::add_missing("contract_templates_since", "");
    // The first templates this guard sees bound nothing: earlier messages are not in
    // the record anyway, or were sent with these very templates.
    const bool first = setting_or_default("contract_templates_seen").empty();
    store::db_dict::update("contract_templates_seen", seen);
    if (!first) store::db_dict::update("contract_templates_since", db_actions::now_text());
    store::db_dict::refresh_snapshot();
}

std::optional<std::string> repeat_window_start() {
    const auto days = setting_number(app::strip_blanks(setting_or_default("contract_no_repeat_days")));
    if (!days || *days == 0) return std::nullopt;
    const std::string by_days = db_actions::days_ago_text(static_cast<int>(*days));
    return std::max(by_days, setting_or_default("contract_templates_since"));
}

std::optional<std::string> already_greeted(const std::string& contact, const std::string& contact_id) {
    const auto since = repeat_window_start();
    if (!since) return std::nullopt;
    const Account account = current_account();
    if (const auto last = db_actions::last_message_since(account.name, contact, contact_id, *since))
        return fmt::format("跳过 [{}]: 本微信已在 {} 发过消息", contact, *last);
    if (db_actions::last_message_since(account.name, contact, contact_id, *since, /*pending=*/true))
        return fmt::format("上次给 [{}] 的消息没有确认发出, 已跳过", contact);
    return std::nullopt;
}

std::string broadcast_settings_text() {
    nlohmann::json decisive = nlohmann::json::object();
    for (const char* key : {"contract_num", "contract_skip_num", "contract_nickname_mode", "contract_tag_mode",
                            "contract_tag_in", "contract_tag_out", "contract_daily_limit", "contract_no_repeat_days"})
        decisive[key] = setting_or_default(key);
    decisive["templates"] = templates_text();
    return decisive.dump();
}

void prepare_store() {
    for (const auto& [key, value] : own_settings) store::db_dict::add_missing(key, value);
    db_actions::prepare();
}

}  // namespace safety
