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
#include "tasks/mp_contract_fun.h"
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

void reset_progress() {
    global_sent_count = 1;
    global_contract_skip_num.reset();
    global_pre_wechat_id.clear();
    global_preview = false;
    global_preview_list = nlohmann::json::array();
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
    safety::note_templates();
    wechat::start_stop_watcher();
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
        try {
            open_contract();
        } catch (const wechat::InstanceLeft&) {
            continue;  // its line is written: the next instance
        }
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

    global_contract_skip_num = app::setting_int("contract_skip_num");
    if (*global_contract_skip_num > 0) {
        app::p(fmt::format("需要跳过好友数量: [{}]", *global_contract_skip_num));
        mp_contract_fun::skip_contracts(contacts, *global_contract_skip_num);
    }
    const long long message_count = app::setting_int("contract_num");
    app::p(fmt::format("需要发送好友数量: [{}]", message_count));
    global_sent_count = 1;

    for (;;) {
        wechat::is_exit();
        if (global_sent_count > message_count) {
            std::string done = fmt::format("到达发送数量, 发送数量: [{}]", message_count);
            app::p(done, "i");
            return done;
        }
        if (auto reached = safety::limit_reached(store::db_actions::kind_message, previewed_here())) {
            app::p(*reached, "w");
            return *reached;
        }
        try {
            send_message();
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
    if (*wechat_id == global_pre_wechat_id) {
        // The last step down left the selection where it was: no contact follows.
        app::g().running = false;
        app::p("所有联系人已经发送, 任务结束", "w");
        throw wechat::TaskAbort{};
    }
    global_pre_wechat_id = *wechat_id;
    wechat::is_exit();
    if (!mp_contract_fun::tag_mode(contacts)) return false;
    if (auto greeted = safety::already_greeted(current_name, contacts.held_id())) {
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
    if (wechat::acts::send_message(contacts, current_name, message)) {
        sending.done();
        app::p(fmt::format("已发送好友数量: [{}]", global_sent_count));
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
