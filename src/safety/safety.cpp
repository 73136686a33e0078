#include "safety/safety.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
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

Account make_account(const std::string& family, int k, const std::optional<std::string>& nickname) {
    if (nickname && !nickname->empty()) return {family, *nickname};
    return {family, fmt::format("第 {} 个微信", k)};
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

ActionAhead::ActionAhead(const char* kind, std::string target, std::string text, std::string contact_id)
    : action_(action_of(kind, std::move(target), std::move(text))) {
    action_.contact_id = std::move(contact_id);
    if (wechat::acts::rehearsing()) return;
    id_ = db_actions::record_action_id(action_);
}

ActionAhead::~ActionAhead() {
    if (id_) db_actions::withdraw_action(*id_);
}

void ActionAhead::done() {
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
    const long long limit = app::to_int(value);
    if (limit <= 0) return std::nullopt;
    return limit;
}

std::optional<std::string> limit_reached(const char* kind, long long pending) {
    const auto limit = daily_limit(kind);
    if (!limit) return std::nullopt;
    const Account account = current_account();
    if (db_actions::count_today(account.name, kind) + pending < *limit) return std::nullopt;
    return fmt::format("[{}] 今日{}已达上限 {}: [{}], 转到下一个微信", account.name, db_actions::kind_label(kind),
                       limit_key(kind), *limit);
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
    const std::string days_text = app::strip_blanks(setting_or_default("contract_no_repeat_days"));
    const long long days = days_text.empty() ? 0 : app::to_int(days_text);
    if (days <= 0) return std::nullopt;
    const std::string by_days = db_actions::days_ago_text(static_cast<int>(std::min<long long>(days, 100000)));
    return std::max(by_days, setting_or_default("contract_templates_since"));
}

std::optional<std::string> already_greeted(const std::string& contact, const std::string& contact_id) {
    const auto since = repeat_window_start();
    if (!since) return std::nullopt;
    const Account account = current_account();
    const auto last = db_actions::last_message_since(account.name, contact, contact_id, *since);
    if (!last) return std::nullopt;
    return fmt::format("跳过 [{}]: 本微信已在 {} 发过消息", contact, *last);
}

void prepare_store() {
    for (const auto& [key, value] : own_settings) store::db_dict::add_missing(key, value);
    db_actions::prepare();
}

}  // namespace safety
