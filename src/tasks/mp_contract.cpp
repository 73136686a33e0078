#include "tasks/mp_contract.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/g.h"
#include "core/log.h"
#include "core/pause.h"
#include "core/text.h"
#include "platform/services.h"
#include "safety/safety.h"
#include "store/db_dict.h"
#include "tasks/list_rule.h"
#include "tasks/mp_contract_fun.h"
#include "tasks/run_summary.h"
#include "wechat/acts.h"
#include "wechat/family.h"
#include "wechat/helper.h"
#include "wechat/steps.h"
#include "wechat/weixin4/steps.h"

namespace tasks::mp_contract {

long long global_sent_count = 1;
std::optional<long long> global_contract_skip_num;
std::string global_pre_wechat_id;
bool global_preview = false;
nlohmann::json global_preview_list = nlohmann::json::array();
bool global_first_account = true;
AccountTally global_tally;
nlohmann::json global_preview_passed = nlohmann::json::array();

namespace {

// The last preview made, with what decided it, for contract_send_preview.
struct SavedPreview {
    std::string decided_by;  // safety::broadcast_settings_text() when it was made
    nlohmann::json rows;
};
std::optional<SavedPreview> last_preview;

// While contract_send_preview runs: the preview's rows still to send, by account.
std::optional<std::map<std::string, std::vector<nlohmann::json>>> send_plan;

}  // namespace

void reset_progress() {
    global_sent_count = 1;
    global_contract_skip_num.reset();
    global_pre_wechat_id.clear();
    global_preview = false;
    global_preview_list = nlohmann::json::array();
    global_first_account = true;
    global_tally = {};
    global_preview_passed = nlohmann::json::array();
    last_preview.reset();
    send_plan.reset();
}

namespace {

using wechat::steps::ContactSteps;

constexpr const char* kStepFailed =
    "任务过程出错: 如果是微信登录状态丢失, 请登录微信后, 重新执行任务";

// The steps of the instance being worked on: made for its family when its broadcast
// begins, or at the first step called alone.
std::unique_ptr<ContactSteps> current_steps;

ContactSteps& steps() {
    if (!current_steps) current_steps = wechat::steps::contact_steps(wechat::instance_family());
    if (!current_steps) throw std::logic_error("no contact steps for this WeChat family");
    return *current_steps;
}

// Makes the instance's steps for its family and drops them when its broadcast ends however.
struct InstanceSteps {
    explicit InstanceSteps(const wechat::controls::Family& family) {
        current_steps = wechat::steps::contact_steps(family);
    }
    ~InstanceSteps() { current_steps.reset(); }
    InstanceSteps(const InstanceSteps&) = delete;
    InstanceSteps& operator=(const InstanceSteps&) = delete;
};

// Messages the preview has listed for the account being worked on: not in the record,
// yet they count against its daily limit as a real run's would.
long long previewed_here() {
    if (!global_preview) return 0;
    const std::string account = safety::current_account().name;
    return std::count_if(global_preview_list.begin(), global_preview_list.end(),
                         [&](const nlohmann::json& entry) { return entry["account"] == account; });
}

// The preview's end of the contact step: the contact and its message go on the list,
// and the walk goes on as after a message, without leaving the contacts view.
bool note_preview(const std::string& name, const std::string& contact_id, const std::string& message) {
    global_preview_list.push_back({{"row", global_preview_list.size() + 1},
                                   {"account", safety::current_account().name},
                                   {"name", name},
                                   {"contact_id", contact_id},
                                   {"message", message}});
    app::p(fmt::format("预览: [{}] 将收到 [{}]", name, message));
    ++global_sent_count;
    return true;
}

// The end of the contact list: the message step down left the selection where it was.
struct EndOfList {};

// Why an account's part sent nothing, from what its walk saw.
std::string why_nothing_sent() {
    const AccountTally& t = global_tally;
    std::string why = fmt::format("这个微信没有发送任何消息: 读取了 {} 位好友", t.read);
    const std::string mode = app::setting("contract_tag_mode");
    if (mode == "1" || mode == "2") why += fmt::format(", 标签筛选留下 {} 位", t.kept);
    if (t.greeted_before > 0) why += fmt::format(", 其中 {} 位之前已发过", t.greeted_before);
    if (t.read == 0) why += ", 通讯录里没有可读取微信号的好友";
    else if ((mode == "1" || mode == "2") && t.kept == 0) why += ", 没有好友符合标签筛选";
    return why;
}

// The end of an account's part of the broadcast (its count, or its list's end, after
// which it says why when the whole list gave nobody a message): the text of the line
// that ends it. The preview has only its own end line.
std::string end_of_account(std::string line, const char* kind, bool at_list_end) {
    if (!global_preview) {
        app::p(line, kind);
        if (at_list_end && global_sent_count == 1) app::p(why_nothing_sent(), "w");
    }
    return line;
}

// A contact the preview's walk passes over, and why.
void note_passed(const std::string& name, const char* reason, const std::string& line) {
    if (!global_preview) return;
    global_preview_passed.push_back(
        {{"account", safety::current_account().name}, {"name", name}, {"reason", reason}, {"line", line}});
}

// The settings of this module's safety that the page would not have saved refuse the run.
void refuse_bad_settings() {
    if (auto bad = safety::bad_setting(safety::broadcast_setting_keys)) {
        app::p(*bad, "e");
        throw std::runtime_error(*bad);
    }
}

// Of the send plan, the rows of the account being worked on.
std::vector<nlohmann::json>& planned_here() {
    return (*send_plan)[safety::current_account().name];
}

// The plan's row for this contact, taken off the plan; nothing when it has none.
std::optional<nlohmann::json> take_planned(const std::string& name, const std::string& contact_id) {
    auto& rows = planned_here();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const nlohmann::json& entry) {
        return entry["name"] == name && entry.value("contact_id", "") == contact_id;
    });
    if (row == rows.end()) return std::nullopt;
    nlohmann::json taken = std::move(*row);
    rows.erase(row);
    return taken;
}

// What the last preview's rows were sent and which were not (by row number).
long long plan_sent = 0;
std::vector<long long> plan_not_sent;

}  // namespace

void contract_run() {
    app::p("通讯录群发 任务开始", "i");
    platform::clock().sleep_for(1);
    run();
    app::g().running = false;
    app::p("任务结束", "w");
}

nlohmann::json contract_preview() {
    app::p("通讯录群发预览 开始 (不发送任何消息)", "i");
    platform::clock().sleep_for(1);
    global_preview = true;
    global_preview_list = nlohmann::json::array();
    global_preview_passed = nlohmann::json::array();
    struct PreviewEnds {
        ~PreviewEnds() { global_preview = false; }
    } preview_ends;
    try {
        run();
    } catch (const wechat::TaskAbort&) {
        // The end of the contact list ends the walk as it ends a run: the list is whole.
        // A stop, or an error that left running raised, ends the preview without one.
        if (app::g().running || app::g().stop_requested) throw;
    }
    app::g().running = false;
    last_preview = SavedPreview{safety::broadcast_settings_text(), global_preview_list};
    app::p(fmt::format("预览结束, 将收到消息的好友: [{}]", global_preview_list.size()), "w");
    return {{"count", global_preview_list.size()},
            {"recipients", global_preview_list},
            {"passed", global_preview_passed}};
}

nlohmann::json contract_send_preview(const nlohmann::json& excluded) {
    std::set<long long> left_out;
    for (const auto& row : excluded) {
        if (!row.is_number_integer()) throw std::invalid_argument("contract_send_preview(): excluded lists row numbers");
        left_out.insert(row.get<long long>());
    }
    app::p("按预览发送 任务开始", "i");
    platform::clock().sleep_for(1);
    store::db_dict::refresh_snapshot();
    const auto refuse = [](const char* line) -> nlohmann::json {
        app::p(line, "w");
        app::g().running = false;
        app::p("任务结束", "w");
        return {{"sent", 0}, {"not_sent", nlohmann::json::array()}};
    };
    if (!last_preview) return refuse("还没有预览, 请先点\"预览\", 再按预览发送");
    if (last_preview->decided_by != safety::broadcast_settings_text())
        return refuse("预览之后群发的设置或消息内容改过了, 没有发送, 请重新预览");

    send_plan.emplace();
    plan_sent = 0;
    plan_not_sent.clear();
    for (const auto& row : last_preview->rows)
        if (!left_out.count(row["row"].get<long long>()))
            (*send_plan)[row["account"].get<std::string>()].push_back(row);
    struct PlanEnds {
        ~PlanEnds() { send_plan.reset(); }
    } plan_ends;
    run();
    std::vector<nlohmann::json> unsent;
    for (const auto& [account, rows] : *send_plan) unsent.insert(unsent.end(), rows.begin(), rows.end());
    std::sort(unsent.begin(), unsent.end(),
              [](const nlohmann::json& a, const nlohmann::json& b) { return a["row"] < b["row"]; });
    for (const auto& row : unsent) {
        app::p(fmt::format("预览第 {} 行 [{}] ({}) 没有再找到, 没有发送", row["row"].get<long long>(),
                           row["name"].get<std::string>(), row["account"].get<std::string>()),
               "w");
        plan_not_sent.push_back(row["row"].get<long long>());
    }
    std::sort(plan_not_sent.begin(), plan_not_sent.end());
    app::g().running = false;
    app::p("任务结束", "w");
    return {{"sent", plan_sent}, {"not_sent", plan_not_sent}};
}

void run() {
    wechat::weixin4::add_settings();
    store::db_dict::refresh_snapshot();
    refuse_bad_settings();
    list_rule::note_lists_read_anew();
    safety::note_templates();
    wechat::start_stop_watcher();
    safety::forget_accounts();
    global_first_account = true;
    for (const auto& instance : wechat::workable_instances(wechat::steps::has_contact_steps)) {
        wechat::is_exit();
        try {
            wechat::open_wechat(instance.pid, *instance.family);
        } catch (...) {
            app::trace_current("open_wechat");
            app::p("微信没有正常登录", "w");
            continue;
        }
        safety::enter_instance(instance.pid, *instance.family);
        if (send_plan && planned_here().empty()) continue;  // nothing of the preview for this account
        const InstanceSteps steps_of_instance(*instance.family);
        run_summary::worked_on(instance.pid);
        try {
            open_contract();
        } catch (const wechat::InstanceLeft&) {
            // its line is written: the next instance
        }
        global_first_account = false;
    }
}

std::string open_contract() {
    wechat::is_exit();
    ContactSteps& contacts = steps();
    contacts.open_view();
    app::p("打开通讯录");
    wechat::is_exit();
    contacts.go_to_top();
    app::p("找到第一个好友");
    contacts.select_first();
    wechat::is_exit();

    // The stored skip count is the first account's: every later account's list is
    // another one, walked from its top (the repeat guard passes over whom it has
    // messaged already).
    global_contract_skip_num = global_first_account ? app::setting_int("contract_skip_num") : 0;
    if (*global_contract_skip_num > 0) {
        app::p(fmt::format("需要跳过好友数量: [{}]", *global_contract_skip_num));
        mp_contract_fun::skip_contracts(contacts, *global_contract_skip_num);
    }
    // Sending a preview: as many messages as it lists for this account.
    const long long message_count =
        send_plan ? static_cast<long long>(planned_here().size()) : app::setting_int("contract_num");
    app::p(fmt::format("需要发送好友数量: [{}]", message_count));
    global_sent_count = 1;
    global_tally = {};
    // Each account's list ends at its own end: an id read last in another list is none
    // of this one's.
    global_pre_wechat_id.clear();

    for (;;) {
        wechat::is_exit();
        // Sending a preview: the account's part ends once its rows are sent.
        if (global_sent_count > message_count || (send_plan && planned_here().empty()))
            return end_of_account(fmt::format("到达发送数量, 发送数量: [{}]", message_count), "i", false);
        if (auto reached = safety::limit_reached(store::db_actions::kind_message, previewed_here())) {
            note_passed("", "limit", *reached);
            app::p(*reached, "w");
            return *reached;
        }
        try {
            send_message();
        } catch (const EndOfList&) {
            const long long sent = global_sent_count - 1;
            return end_of_account(global_preview ? std::string("通讯录已到末尾")
                                                 : fmt::format("通讯录已到末尾, 这个微信发送了 {} 条消息", sent),
                                  "w", true);
        } catch (const wechat::InstanceLeft&) {
            throw;  // its line is written; the run goes on with the next instance
        } catch (...) {
            // After a stop or at the end of the list running is false and the stop
            // check below ends the task; anything else is a failure of the step.
            app::trace_current("send_message");
            if (app::g().running) {
                app::p(kStepFailed, "w");
                throw wechat::TaskAbort{};
            }
        }
        wechat::is_exit();
        contacts.next_contact();
        platform::clock().sleep_for(1);
    }
}

bool send_message() {
    ContactSteps& contacts = steps();
    contacts.hold_selected();
    const std::string current_name = contacts.held_name();
    wechat::is_exit();
    platform::clock().sleep_for(1);

    const auto wechat_id = contacts.wechat_id();
    if (!wechat_id) {
        note_passed(current_name, "no_id", "");
        return false;
    }
    // The last step down left the selection where it was: no contact follows in this
    // account's list, and the broadcast goes on with the next account (a preview being
    // sent too: each account's rows are its own).
    if (*wechat_id == global_pre_wechat_id) throw EndOfList{};
    global_pre_wechat_id = *wechat_id;
    ++global_tally.read;
    wechat::is_exit();
    // Sending a preview: the contacts it lists, with the message it fixed; the filter
    // chose them already.
    std::optional<nlohmann::json> planned;
    if (send_plan) {
        planned = take_planned(current_name, contacts.held_id());
        if (!planned) return false;
    } else if (!mp_contract_fun::tag_mode(contacts)) {
        note_passed(current_name, "tag", "");
        return false;
    }
    ++global_tally.kept;
    if (auto greeted = safety::already_greeted(current_name, contacts.held_id())) {
        ++global_tally.greeted_before;
        app::p(*greeted);
        note_passed(current_name, greeted->rfind("上次给", 0) == 0 ? "pending" : "greeted", *greeted);
        if (planned) plan_not_sent.push_back((*planned)["row"].get<long long>());
        return false;
    }

    std::string prefix;
    if (!planned) {
        try {
            prefix = mp_contract_fun::get_nickname(contacts);
        } catch (...) {
            app::trace_current("get_nickname");
            prefix.clear();
        }
    }
    wechat::is_exit();
    if (!global_preview && !contacts.open_chat()) {
        if (planned) planned_here().push_back(std::move(*planned));  // said at the end: not found again
        return false;
    }
    std::string message;
    if (planned) {
        message = (*planned)["message"].get<std::string>();
    } else {
        const long long template_number = app::random_int(1, 4);
        // The name and the message apart by one blank; without a name, no blank before it.
        const std::string content = app::setting("contract_content" + std::to_string(template_number));
        message = prefix.empty() ? content : prefix + " " + content;
    }
    if (global_preview) return note_preview(current_name, contacts.held_id(), message);
    wechat::is_exit();
    safety::PendingMessage sending(current_name, message, contacts.held_id());
    if (wechat::acts::send_message(contacts, current_name, message)) {
        sending.sent();
        if (planned) ++plan_sent;
        run_summary::messaged();

        app::p(run_summary::sent_line(current_name, message));
        app::p(fmt::format("已发送好友数量: [{}]", global_sent_count));
        // The stored skip count is the first account's alone.
        if (global_first_account)
            store::db_dict::update(
                "contract_skip_num",
                std::to_string(global_contract_skip_num.value_or(0) + global_sent_count));
        app::js_from_py("reload");
    }
    wechat::is_exit();
    ++global_sent_count;
    app::delay(app::setting("contract_delay_time"));
    wechat::is_exit();
    contacts.back_to_held();  // the selection and the keyboard focus back on this contact
    return true;
}

}  // namespace tasks::mp_contract
