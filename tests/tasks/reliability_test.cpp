// The program under load and under faults: many host API calls at once on the store, a
// task while the page uses the store, faults on the simulated desktop in the middle of a
// task, and bad arguments for every method. After each, the program goes on serving.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/g.h"
#include "platform/headless/toolkit.h"
#include "platform/sim/wechat.h"
#include "store/db_conn.h"
#include "support/harness.h"
#include "tasks/mp_contract.h"

namespace {

using nlohmann::json;
using platform::CallOutcome;
using platform::ControlType;
using platform::sim::Desktop;
using platform::sim::NodePtr;
using testing_support::Harness;
using Kind = CallOutcome::Kind;

std::shared_ptr<platform::headless::HeadlessWindow> main_window() {
    return std::dynamic_pointer_cast<platform::headless::HeadlessWindow>(app::g().frm_main);
}

// Outcomes of calls made without waiting, gathered as their workers end them.
struct Outcomes {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<int, CallOutcome> by_call;

    std::function<void(CallOutcome)> slot(int call) {
        return [this, call](CallOutcome outcome) {
            std::lock_guard lock(mutex);  // notified under the lock: the waiter may end the test
            by_call[call] = std::move(outcome);
            changed.notify_all();
        };
    }
    // Waits on real time, since the store's lock waits are real: a call still missing
    // after a minute hangs.
    bool wait_for(size_t count) {
        platform::ClockBlocked blocked(platform::clock());
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::minutes(1), [&] { return by_call.size() >= count; });
    }
};

// A page table of the test's own in the program's app.db, with `rows` rows named r1, r2, ...
void make_notes_table(int rows) {
    auto connection = store::db_conn::get_connection();
    connection.execute("CREATE TABLE notes (id INTEGER PRIMARY KEY, name TEXT, count INTEGER)");
    store::db_conn::Transaction transaction(connection);
    auto insert = connection.prepare("INSERT INTO notes (name, count) VALUES (?, 0)");
    for (int i = 1; i <= rows; ++i) {
        insert.bind_text(1, "r" + std::to_string(i));
        insert.run();
    }
    transaction.commit();
}

std::map<long long, std::string> notes_by_id() {
    std::map<long long, std::string> rows;
    auto connection = store::db_conn::get_connection();
    auto select = connection.prepare("SELECT id, name FROM notes");
    while (select.step()) rows[select.column_value(0).get<long long>()] = select.column_text(1);
    return rows;
}

void expect_still_serving(Harness& harness) {
    EXPECT_EQ(harness.call("test_env").value, "test");
    EXPECT_EQ(harness.call("get_dict").kind, Kind::Ok);
}

TEST(StoreUnderLoad, TwoHundredCallsAtOnceLoseNoWriteAndNoneHangs) {
    Harness harness;
    constexpr int kinds = 5, calls = 200, per_kind = calls / kinds;
    make_notes_table(per_kind);
    const std::vector<std::string> keys = {"moment_content1", "moment_content2", "contract_content1",
                                           "contract_content2"};
    Outcomes outcomes;
    auto window = main_window();
    for (int i = 0; i < calls; ++i) {
        const int n = i / kinds;
        std::string method;
        json args;
        switch (i % kinds) {
            case 0: method = "get_dict"; args = json::array(); break;
            case 1: method = "update_dict"; args = {keys[n % keys.size()], "v" + std::to_string(n)}; break;
            case 2: method = "insert"; args = {"notes", {{"name", "new" + std::to_string(n)}, {"count", n}}}; break;
            case 3: method = "update"; args = {"notes", {{"id", n + 1}, {"name", "u" + std::to_string(n)}}}; break;
            case 4: method = "select"; args = {"notes"}; break;
        }
        window->inject_call_async(method, args, "file://", outcomes.slot(i));
    }
    ASSERT_TRUE(outcomes.wait_for(calls)) << "calls still running after a minute: " << outcomes.by_call.size();

    std::set<long long> new_ids;
    for (const auto& [i, outcome] : outcomes.by_call) {
        SCOPED_TRACE("call " + std::to_string(i));
        ASSERT_EQ(outcome.kind, Kind::Ok) << outcome.error;
        if (i % kinds == 0) {
            EXPECT_EQ(outcome.value.size(), 42u);  // 30 settings, 7 of account safety, the window size, the stop key, the list notice, mac, software
        }
        if (i % kinds == 2) {
            ASSERT_TRUE(outcome.value.is_number_integer()) << outcome.value.dump();
            new_ids.insert(outcome.value.get<long long>());
        }
        if (i % kinds == 4) {
            EXPECT_GE(outcome.value.size(), static_cast<size_t>(per_kind));
        }
    }
    EXPECT_EQ(new_ids.size(), static_cast<size_t>(per_kind));  // every insert got a row of its own

    const auto rows = notes_by_id();
    ASSERT_EQ(rows.size(), static_cast<size_t>(2 * per_kind));
    for (int n = 0; n < per_kind; ++n) EXPECT_EQ(rows.at(n + 1), "u" + std::to_string(n));
    std::set<std::string> inserted;
    for (const long long id : new_ids) inserted.insert(rows.at(id));
    for (int n = 0; n < per_kind; ++n) EXPECT_TRUE(inserted.count("new" + std::to_string(n))) << n;
    // Each key holds one of the values written to it.
    for (size_t k = 0; k < keys.size(); ++k) {
        const std::string value = harness.stored_setting(keys[k]);
        bool written = false;
        for (size_t n = k; n < static_cast<size_t>(per_kind); n += keys.size())
            written = written || value == "v" + std::to_string(n);
        EXPECT_TRUE(written) << keys[k] << " = " << value;
    }
    for (const auto& line : harness.log_lines()) EXPECT_EQ(line.find("报错"), std::string::npos) << line;
    expect_still_serving(harness);
}

TEST(StoreUnderLoad, ABroadcastRunsWhileThePageUsesTheStore) {
    json contacts = json::array();
    for (int i = 0; i < 30; ++i)
        contacts.push_back({{"name", "c" + std::to_string(i)}, {"letter", "A"}, {"wechat_id", "id" + std::to_string(i)}});
    tasks::mp_contract::reset_progress();
    Harness harness(json{{"instances", {{{"contacts", contacts}}}}});
    make_notes_table(0);
    harness.set_setting("contract_num", "20");

    Outcomes task;
    main_window()->inject_call_async("contract_run", json::array(), "file://", task.slot(0));
    // The page meanwhile: a write and a read of its own table per call, and settings reads.
    for (int n = 0; n < 60; ++n) {
        EXPECT_TRUE(harness.call("insert", {"notes", {{"name", "n" + std::to_string(n)}}}).value.is_number_integer());
        EXPECT_EQ(harness.call("select", {"notes"}).value.size(), static_cast<size_t>(n + 1));
        EXPECT_EQ(harness.call("get_dict").kind, Kind::Ok);
        harness.clock().sleep_for(3);  // virtual: the task goes on meanwhile
    }
    ASSERT_TRUE(task.wait_for(1));
    EXPECT_EQ(task.by_call[0].kind, Kind::Ok) << task.by_call[0].error;
    EXPECT_EQ(harness.report()["instances"][0]["messages"].size(), 20u);
    EXPECT_EQ(harness.stored_setting("contract_skip_num"), "20");
    EXPECT_EQ(notes_by_id().size(), 60u);
    harness.release_stop_watcher();
}

// --- faults on the simulated desktop in the middle of a task ---------------------------

NodePtr find_node(const NodePtr& node, ControlType type, const std::string& name) {
    for (const auto& child : node->children) {
        if (child->info.control_type == type && child->info.name == name) return child;
        if (auto found = find_node(child, type, name)) return found;
    }
    return nullptr;
}

platform::sim::WeChatInstance& instance_at(Desktop& desktop, size_t index) {
    std::vector<platform::sim::WeChatInstance*> found;
    for (const auto& process : desktop.processes().list())
        if (auto* instance = platform::sim::wechat_instance(desktop, process.pid)) found.push_back(instance);
    return *found.at(index);
}

struct Fault {
    const char* name;
    const char* task;                          // the host API method that runs it
    const char* after;                         // the log line it follows; nullptr: before the start
    std::function<void(Desktop&)> apply;       // runs with the desktop's lock held
    Kind ends;                                 // how the task's call ends
    std::vector<std::pair<std::string, std::string>> lines;  // status lines it writes, in order
};

json broadcast_desktop() {
    json a = json::array(), b = json::array();
    for (int i = 0; i < 40; ++i) {
        a.push_back({{"name", "a" + std::to_string(i)}, {"letter", "A"}, {"wechat_id", "a" + std::to_string(i)}});
        b.push_back({{"name", "b" + std::to_string(i)}, {"letter", "A"}, {"wechat_id", "b" + std::to_string(i)}});
    }
    json moments = json::array();
    for (int i = 0; i < 40; ++i) moments.push_back({{"nickname", "m" + std::to_string(i)}, {"text", "t"}});
    return {{"instances", {{{"contacts", a}, {"moments", moments}}, {{"contacts", b}, {"moments", moments}}}}};
}

const char* const step_failed = "任务过程出错: 如果是微信登录状态丢失, 请登录微信后, 重新执行任务";
const char* const stopped = "手动退出, 任务结束";
const char* const moments_failed = "获取朋友圈列表出错, 请确认网络正常, 且电脑不能进入屏保";

// Each fault strikes once, right after a given line of the task's log, so it meets the
// task at the same point in every run.
TEST(TaskFaults, EachEndsTheTaskAsItsRulesSayAndTheProgramGoesOn) {
    auto remove_node = [](ControlType type, const char* name) {
        return [type, name](Desktop& d) {
            auto node = find_node(d.desktop_root(), type, name);
            ASSERT_NE(node, nullptr) << name;
            node->parent_node()->remove_child(node);
        };
    };
    auto close_first_main_window = [](Desktop& d) { d.remove_window(instance_at(d, 0).main_window); };
    auto close_window_titled = [](const char* title) {
        return [title](Desktop& d) {
            for (const auto& window : d.windows().list())
                if (window.title == title && window.class_name == "WeChatMainWndForPC") {
                    d.remove_window(window.handle);
                    return;
                }
            FAIL() << "no window " << title;
        };
    };
    auto refuse_first_foreground = [](Desktop& d) {
        d.window(instance_at(d, 0).main_window)->refuse_foreground = true;
    };
    auto hook_fails = [](Desktop& d) { d.keyboard_hook_fails = true; };

    const std::vector<Fault> faults = {
        // The main window of the first instance closes at each point of the broadcast.
        {"the main window closes before the task reaches it", "contract_run", "通讯录群发 任务开始",
         close_first_main_window, Kind::Ok, {{"微信没有正常登录", "w"}, {"已发送好友数量: [5]", "n"}, {"任务结束", "w"}}},
        {"the main window closes as the contacts view opens", "contract_run", "打开通讯录",
         close_first_main_window, Kind::Failed, {}},
        {"the main window closes before the first contact", "contract_run", "需要发送好友数量",
         close_first_main_window, Kind::Aborted, {{step_failed, "w"}}},
        {"the main window closes after a message", "contract_run", "已发送好友数量: [2]",
         close_first_main_window, Kind::Aborted, {{step_failed, "w"}}},
        {"the Button 通讯录 vanishes", "contract_run", "已发送好友数量: [2]", remove_node(ControlType::Button, "通讯录"),
         Kind::Aborted, {{step_failed, "w"}}},
        {"the first main window refuses the foreground", "contract_run", nullptr, refuse_first_foreground,
         Kind::Ok, {{"微信没有正常登录", "w"}, {"任务结束", "w"}}},
        {"the keyboard hook cannot be set", "contract_run", nullptr, hook_fails, Kind::Aborted, {{stopped, "e"}}},
        {"the Moments window closes", "moment_run", "已完成数量[2]", close_window_titled("朋友圈"), Kind::Aborted,
         {{moments_failed, "e"}}},
        {"the Moments list vanishes", "moment_run", "已完成数量[2]", remove_node(ControlType::List, "朋友圈"),
         Kind::Aborted, {{moments_failed, "e"}}},
        {"the first main window refuses the foreground", "moment_run", nullptr, refuse_first_foreground, Kind::Ok,
         {{"微信没有正常登录", "w"}, {"任务结束", "w"}}},
        {"the keyboard hook cannot be set", "moment_run", nullptr, hook_fails, Kind::Aborted, {{stopped, "e"}}},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(std::string(fault.task) + ": " + fault.name);
        tasks::mp_contract::reset_progress();
        Harness harness(broadcast_desktop());
        harness.set_setting("contract_num", "5");
        harness.set_setting("moment_num", "5");
        auto& desktop = harness.desktop();
        bool struck = false;
        auto strike = [&] {
            std::lock_guard lock(desktop.mutex());
            fault.apply(desktop);
            struck = true;
        };
        if (fault.after)
            harness.when_logged(fault.after, strike);
        else
            strike();
        const CallOutcome outcome = harness.call(fault.task);
        EXPECT_TRUE(struck) << "no log line " << fault.after;
        EXPECT_EQ(outcome.kind, fault.ends) << outcome.error;
        const auto lines = harness.status_lines();
        size_t from = 0;
        for (const auto& [text, kind] : fault.lines) {
            bool seen = false;
            for (; from < lines.size() && !seen; ++from) seen = lines[from].text == text && lines[from].kind == kind;
            EXPECT_TRUE(seen) << "no status line '" << text << "' (" << kind << ") in order";
        }
        expect_still_serving(harness);
        harness.release_stop_watcher();
    }
}

// --- bad arguments ----------------------------------------------------------------------

// Every method with too few arguments, too many and arguments of the wrong kind: a
// failed call that names the fault, before anything runs.
TEST(HostApiArguments, EveryMethodRefusesArgumentsThatDoNotFit) {
    Harness harness;
    struct Case {
        const char* method;
        json args;
        const char* says;
    };
    const json obj = json::object();
    const std::vector<Case> cases = {
        {"get_dict", {1}, "takes 0"},
        {"update_dict", json::array(), "missing required"},
        {"update_dict", {"k", 1, 2}, "takes 2"},
        {"update_dict", {1, "v"}, "'key' must be text"},
        {"insert", {"t"}, "missing required"},
        {"insert", {"t", obj, 3}, "takes 2"},
        {"insert", {"t", "row"}, "'row' must be an object"},
        {"update", {"t"}, "missing required"},
        {"update", {"t", obj, 3}, "takes 2"},
        {"update", {obj, obj}, "'table_name' must be text"},
        {"select", json::array(), "missing required"},
        {"select", {"t", nullptr, "*", 4}, "takes 3"},
        {"select", {"t", nullptr, {1}}, "'fields' must be"},
        {"select_one", json::array(), "missing required"},
        {"select_one", {"t", nullptr, "*", 4}, "takes 3"},
        {"select_one", {"t", "id=1"}, "'conditions' must be an object or null"},
        {"remove", {"t"}, "missing required"},
        {"remove", {"t", 1, 2}, "takes 2"},
        {"remove", {"t", nullptr}, "'id' must be a number or text"},
        {"wechat_login_sucess", json::array(), "missing required"},
        {"wechat_login_sucess", {obj, obj}, "takes 1"},
        {"wechat_login_sucess", {json::array()}, "'user_info' must be an object"},
        {"open_wechat_login", {1}, "takes 0"},
        {"login_out", {1}, "takes 0"},
        {"test_env", {1}, "takes 0"},
        {"load_html", {1}, "takes 0"},
        {"paste", {1}, "takes 0"},
        {"print", {1, 2, 3, 4, 5}, "takes 4"},
        {"install_edge", {1}, "takes 0"},
        {"minimize", {1}, "takes 0"},
        {"close", {1}, "takes 0"},
        {"begin_move", {1}, "takes 0"},
        {"begin_resize", json::array(), "missing required"},
        {"begin_resize", {1}, "'edge' must be text"},
        {"choose_folder", {1}, "takes 0"},
        {"running_wechats", {1}, "takes 0"},
        {"contract_run", {1}, "takes 0"},
        {"moment_run_refresh", {1}, "takes 0"},
        {"moment_run", {1}, "takes 0"},
        {"multi_run", {1}, "takes 0"},
        {"stop_task", {1}, "takes 0"},
        {"contract_preview", {1}, "takes 0"},
        {"contract_send_preview", {json::array(), 2}, "takes 1"},
        {"contract_send_preview", {3}, "'excluded' must be a list of whole numbers"},
        {"contract_send_preview", {json::array({"a"})}, "'excluded' must be a list of whole numbers"},
        {"today_counts", {1}, "takes 0"},
        {"pending_messages", {1}, "takes 0"},
        {"clear_pending", {obj}, "'ids' must be a list of whole numbers"},
        {"clear_pending", {json::array({1.5})}, "'ids' must be a list of whole numbers"},
        {"export_records", {"/tmp", "2026-01-01"}, "missing required"},
        {"export_records", {"/tmp", "2026-01-01", 3}, "'last_day' must be text"},
        {"export_records", {"/tmp", "2026-01-01", "2026-01-02", obj, 5}, "takes 4"},
        {"history_add", json::array(), "missing required"},
        {"history_add", {obj}, "'lines' must be a list of lines"},
        {"history_add", json::array({json::array({json{{"at", "today"}, {"text", "t"}, {"kind", "n"}}})}),
         "'at' as a number"},
        {"history_add", json::array({json::array({json{{"at", 1}, {"text", 2}, {"kind", "n"}}})}),
         "'text' must be text"},
        {"history_get", {1}, "takes 0"},
        {"history_clear", {1}, "takes 0"},
        {"choose_wechat_exe", {1}, "takes 0"},
        {"rehearse", json::array(), "missing required"},
        {"rehearse", {1}, "'task' must be text"},
        {"rehearse", {"multi_run"}, "no rehearsal of"},
        {"expose_tree", {1}, "takes 0"},
        {"diagnostics_contents", {1}, "takes 0"},
        {"save_diagnostics", json::array(), "missing required"},
        {"save_diagnostics", {1}, "'folder' must be text"},
        {"calibration_keys", {1}, "takes 0"},
        {"calibrate", json::array(), "missing required"},
        {"calibrate", {"moments_button"}, "no calibration of"},
        {"get_dict", obj, "must be a list"},
        {"get_dict ", json::array(), "no method"},
    };
    std::set<std::string> covered;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.args.dump());
        const auto outcome = harness.call(c.method, c.args);
        EXPECT_EQ(outcome.kind, Kind::Failed);
        EXPECT_NE(outcome.error.find(c.says), std::string::npos) << outcome.error;
        covered.insert(c.method);
    }
    auto* api = dynamic_cast<platform::BridgeObject*>(main_window()->setup().bridge.get());
    ASSERT_NE(api, nullptr);
    for (const auto& name : api->method_names()) EXPECT_TRUE(covered.count(name)) << name << " has no case";
    EXPECT_FALSE(main_window()->is_closed());  // close and minimize never ran
    EXPECT_FALSE(main_window()->is_minimized());
    expect_still_serving(harness);
}

}  // namespace
