#include "tasks/mp_contract.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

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

void reset_progress() {
    global_sent_count = 1;
    global_contract_skip_num.reset();
    global_pre_wechat_id.clear();
    global_preview = false;
    global_preview_list = nlohmann::json::array();
    global_first_account = true;
    global_tally = {};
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
bool note_preview(const std::string& name, const std::string& message) {
    global_preview_list.push_back(
        {{"account", safety::current_account().name}, {"name", name}, {"message", message}});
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
    app::p(fmt::format("预览结束, 将收到消息的好友: [{}]", global_preview_list.size()), "w");
    return {{"count", global_preview_list.size()}, {"recipients", global_preview_list}};
}

void run() {
    wechat::weixin4::add_settings();
    store::db_dict::refresh_snapshot();
    list_rule::note_lists_read_anew();
    safety::note_templates();
    wechat::start_stop_watcher();
    global_first_account = true;
    int k = 0;
    for (const auto& instance : wechat::workable_instances(wechat::steps::has_contact_steps)) {
        wechat::is_exit();
        ++k;
        try {
            wechat::open_wechat(instance.pid, *instance.family);
        } catch (...) {
            app::trace_current("open_wechat");
            app::p("微信没有正常登录", "w");
            continue;
        }
        const InstanceSteps steps_of_instance(*instance.family);
        safety::set_account(safety::make_account(instance.family->label, k,
                                                                 safety::signed_in_nickname()));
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
    const long long message_count = app::setting_int("contract_num");
    app::p(fmt::format("需要发送好友数量: [{}]", message_count));
    global_sent_count = 1;
    global_tally = {};
    // Each account's list ends at its own end: an id read last in another list is none
    // of this one's.
    global_pre_wechat_id.clear();

    for (;;) {
        wechat::is_exit();
        if (global_sent_count > message_count)
            return end_of_account(fmt::format("到达发送数量, 发送数量: [{}]", message_count), "i", false);
        if (auto reached = safety::limit_reached(store::db_actions::kind_message, previewed_here())) {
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
    if (!wechat_id) return false;
    // The last step down left the selection where it was: no contact follows in this
    // account's list, and the broadcast goes on with the next account.
    if (*wechat_id == global_pre_wechat_id) throw EndOfList{};
    global_pre_wechat_id = *wechat_id;
    ++global_tally.read;
    wechat::is_exit();
    if (!mp_contract_fun::tag_mode(contacts)) return false;
    ++global_tally.kept;
    if (auto greeted = safety::already_greeted(current_name, contacts.held_id())) {
        ++global_tally.greeted_before;
        app::p(*greeted);
        return false;
    }

    std::string prefix;
    try {
        prefix = mp_contract_fun::get_nickname(contacts);
    } catch (...) {
        app::trace_current("get_nickname");
        prefix.clear();
    }
    wechat::is_exit();
    if (!global_preview && !contacts.open_chat()) return false;
    const long long template_number = app::random_int(1, 4);
    // The name and the message apart by one blank; without a name, no blank before it.
    const std::string content = app::setting("contract_content" + std::to_string(template_number));
    const std::string message = prefix.empty() ? content : prefix + " " + content;
    if (global_preview) return note_preview(current_name, message);
    wechat::is_exit();
    safety::ActionAhead sending(store::db_actions::kind_message, current_name, message,
                                        contacts.held_id());
    contacts.send_text(message);
    sending.done();
    run_summary::messaged();

    app::p(run_summary::sent_line(current_name, message));
    app::p(fmt::format("已发送好友数量: [{}]", global_sent_count));
    // The stored skip count is the first account's alone.
    if (global_first_account)
        store::db_dict::update(
            "contract_skip_num",
            std::to_string(global_contract_skip_num.value_or(0) + global_sent_count));
    app::js_from_py("reload");
    wechat::is_exit();
    ++global_sent_count;
    app::delay(app::setting("contract_delay_time"));
    wechat::is_exit();
    contacts.back_to_held();  // the selection and the keyboard focus back on this contact
    return true;
}

}  // namespace tasks::mp_contract
