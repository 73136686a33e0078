#include "app/main.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "app/calibrate.h"
#include "app/config.h"
#include "app/diagnostics.h"
#include "app/frm_loading.h"
#include "app/rehearse.h"
#include "app/self_check.h"
#include "core/g.h"
#include "core/log.h"
#include "core/root.h"
#include "core/text.h"
#include "platform/headless/toolkit.h"
#include "platform/json_limits.h"
#include "platform/timeline.h"
#if defined(_WIN32)
#include "platform/win32/accessibility.h"
#include "platform/win32/console.h"
#include "platform/win32/desktop.h"
#include "platform/win32/elevation.h"
#include "platform/win32/windows_version.h"
#include "platform/win32/uia_automation.h"
#include "platform/win32/webview2_toolkit.h"
#else
#include "platform/posix/own_processes.h"
#endif
#include "platform/paths.h"
#include "platform/services.h"
#include "platform/sim/wechat.h"
#include "tasks/mp_contract.h"
#include "tasks/mp_expose.h"
#include "tasks/mp_moment.h"
#include "tasks/mp_multi.h"
#include "tasks/run_summary.h"
#include "wechat/controls_file.h"
#include "wechat/helper.h"
#include "store/db_actions.h"
#include "store/db_conn.h"
#include "store/record_export.h"
#include "safety/safety.h"
#include "wechat/screen_reader.h"
#include "wechat/weixin4/steps.h"

namespace app {

using platform::Json;

// --- task entries --------------------------------------------------------------------

void Api::contract_run() { tasks::mp_contract::contract_run(); }
void Api::moment_run_refresh() { tasks::mp_moment::moment_run_refresh(); }
void Api::moment_run() { tasks::mp_moment::moment_run(); }
void Api::multi_run() { tasks::mp_multi::multi_run(); }
void Api::stop_task() { wechat::stop_task(); }
long long Api::running_wechats() { return static_cast<long long>(tasks::mp_multi::wechats_to_end()); }
Json Api::contract_preview() { return tasks::mp_contract::contract_preview(); }

Json Api::contract_send_preview(const Json& excluded) { return tasks::mp_contract::contract_send_preview(excluded); }

Json Api::rehearse(const std::string& task) { return rehearse::run(task); }

Json Api::calibration_keys() { return calibrate::keys(); }
Json Api::calibrate(const std::string& key) { return calibrate::run(key); }

Json Api::expose_tree() { return tasks::mp_expose::expose_tree(); }

Json Api::diagnostics_contents() { return diagnostics::contents(); }

std::string Api::save_diagnostics(const std::string& folder) {
    return platform::utf8_text(diagnostics::save(platform::utf8_path(folder)));
}

Json Api::today_counts() {
    Json counts = store::db_actions::today_counts();
    bool unidentified = false;
    for (const auto& row : counts) unidentified = unidentified || row["account"] == safety::unidentified_account;
    return {{"day", store::db_actions::today_text()}, {"counts", std::move(counts)}, {"unidentified", unidentified}};
}

Json Api::pending_messages() { return store::db_actions::pending_messages(); }

long long Api::clear_pending(const Json& ids) {
    std::vector<long long> chosen;
    for (const auto& id : ids) {
        if (!id.is_number_integer()) throw std::invalid_argument("clear_pending(): ids lists row ids");
        chosen.push_back(id.get<long long>());
    }
    return store::db_actions::clear_pending(chosen);
}

std::string Api::export_records(const std::string& folder, const std::string& first_day,
                                const std::string& last_day, const Json& history) {
    const auto path = store::record_export::export_days(platform::utf8_path(folder), first_day, last_day, history);
    return platform::utf8_text(path);
}

// --- dispatch by name ----------------------------------------------------------------

namespace {

enum class Kind { Any, Text, Object, ObjectOrNull, Fields, Id, Lines, Numbers };

struct Param {
    const char* name;
    Kind kind;
    std::optional<Json> fallback = std::nullopt;  // given: the argument may be left out
};

using Args = std::vector<Json>;

struct Method {
    const char* name;
    std::vector<Param> params;
    std::function<Json(Api&, const Args&)> run;
    bool runs_long = false;  // its call may take minutes: it gets a thread of its own
};

bool has_kind(const Json& value, Kind kind) {
    switch (kind) {
        case Kind::Any: return true;
        case Kind::Text: return value.is_string();
        case Kind::Object: return value.is_object();
        case Kind::ObjectOrNull: return value.is_object() || value.is_null();
        case Kind::Fields:
            if (value.is_string()) return true;
            if (!value.is_array()) return false;
            for (const auto& field : value)
                if (!field.is_string()) return false;
            return true;
        case Kind::Id: return value.is_number() || value.is_string();
        case Kind::Lines: return value.is_array();
        case Kind::Numbers:
            if (!value.is_array()) return false;
            for (const auto& number : value)
                if (!number.is_number_integer()) return false;
            return true;
    }
    return false;
}

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::Any: return "a value";
        case Kind::Text: return "text";
        case Kind::Object: return "an object";
        case Kind::ObjectOrNull: return "an object or null";
        case Kind::Fields: return "\"*\" or a list of column names";
        case Kind::Id: return "a number or text";
        case Kind::Lines: return "a list of lines";
        case Kind::Numbers: return "a list of whole numbers";
    }
    return "?";
}

Json nothing() { return nullptr; }

// Tells the page a task's state; a page that cannot be told (closed, not loaded) does
// not change how the task runs.
void signal_task_state(const std::string& method, const char* state) {
    try {
        js_from_py_json("task_state", {{"task", method}, {"state", state}});
    } catch (...) {
        trace_current("task_state");
    }
}

// How a task that ended by the task abort ended: stopped after a stop; finished when
// the task cleared running itself (the broadcast at the end of the contact list);
// failed when running stayed raised (an error limit, a window that would not open).
const char* end_after_abort() {
    if (g().stop_requested) return "stopped";
    return g().running ? "failed" : "finished";
}

// The task slot held for one task entry's call: released when the call ends, however
// it ends, and then the page hears the end state.
struct HeldTask {
    std::string method;
    const char* end = "failed";
    ~HeldTask() {
        wechat::release_task();
        signal_task_state(method, end);
    }
};

// Runs a task entry as the one task under way: refused with a status line while another
// task's call runs; the page hears "running" first and the end state last. Multi-open
// is not stoppable: it takes no part in the run control.
Json run_as_task(const std::string& method, const std::function<Json()>& body, bool stoppable = true) {
    if (!wechat::claim_task(method, stoppable)) {
        p(g().stop_requested ? "上一个任务正在停止, 请稍后再开始" : "已有任务在运行, 请先停止当前任务", "w");
        return nothing();
    }
    signal_task_state(method, "running");
    HeldTask held{method};
    // The job's one closing line, however it ends: after its last line, before the page
    // hears of its end.
    const bool summed = tasks::run_summary::sums(method);
    if (summed) tasks::run_summary::begin();
    try {
        Json result = body();
        if (summed) tasks::run_summary::write();
        held.end = "finished";
        return result;
    } catch (const wechat::TaskAbort&) {
        if (summed) tasks::run_summary::write();
        held.end = end_after_abort();
        throw;
    } catch (...) {
        if (summed) tasks::run_summary::write();
        throw;
    }
}

// A task entry: it runs as the one task under way, for as long as the task takes.
Method task_method(const char* name, void (*body)(Api&), bool stoppable = true) {
    return {name, {},
            [name, body, stoppable](Api& api, const Args&) {
                return run_as_task(name, [&] { body(api); return nothing(); }, stoppable);
            },
            /*runs_long=*/true};
}

// A task entry whose call gives a result (the broadcast's preview gives its list).
Method task_method_with_result(const char* name, Json (*body)(Api&)) {
    return {name, {},
            [name, body](Api& api, const Args&) { return run_as_task(name, [&] { return body(api); }); },
            /*runs_long=*/true};
}

const std::vector<Method>& methods() {
    static const std::vector<Method> table = {
        {"get_dict", {}, [](Api& api, const Args&) { return api.get_dict(); }},
        {"update_dict", {{"key", Kind::Text}, {"value", Kind::Any}},
         [](Api& api, const Args& a) { api.update_dict(a[0], a[1]); return nothing(); }},
        {"insert", {{"table_name", Kind::Text}, {"row", Kind::Object}},
         [](Api& api, const Args& a) { return api.insert(a[0], a[1]); }},
        {"update", {{"table_name", Kind::Text}, {"row", Kind::Object}},
         [](Api& api, const Args& a) { api.update(a[0], a[1]); return nothing(); }},
        {"select",
         {{"table_name", Kind::Text}, {"conditions", Kind::ObjectOrNull, Json()},
          {"fields", Kind::Fields, Json("*")}},
         [](Api& api, const Args& a) { return api.select(a[0], a[1], a[2]); }},
        {"select_one",
         {{"table_name", Kind::Text}, {"conditions", Kind::ObjectOrNull, Json()},
          {"fields", Kind::Fields, Json("*")}},
         [](Api& api, const Args& a) { return api.select_one(a[0], a[1], a[2]); }},
        {"remove", {{"table_name", Kind::Text}, {"id", Kind::Id}},
         [](Api& api, const Args& a) { api.remove(a[0], a[1]); return nothing(); }},
        {"wechat_login_sucess", {{"user_info", Kind::Object}},
         [](Api& api, const Args& a) { api.wechat_login_sucess(a[0]); return nothing(); }},
        {"open_wechat_login", {}, [](Api& api, const Args&) { api.open_wechat_login(); return nothing(); }},
        {"login_out", {}, [](Api& api, const Args&) { api.login_out(); return nothing(); }},
        {"test_env", {}, [](Api& api, const Args&) { return Json(api.test_env()); }},
        {"load_html", {}, [](Api& api, const Args&) { api.load_html(); return nothing(); }},
        {"paste", {}, [](Api& api, const Args&) { return Json(api.paste()); }},
        {"print",
         {{"str1", Kind::Any, Json("")}, {"str2", Kind::Any, Json("")},
          {"str3", Kind::Any, Json("")}, {"str4", Kind::Any, Json("")}},
         [](Api& api, const Args& a) { api.print(a[0], a[1], a[2], a[3]); return nothing(); }},
        // The runtime installer waits for the installer's end.
        {"install_edge", {}, [](Api& api, const Args&) { api.install_edge(); return nothing(); },
         /*runs_long=*/true},
        {"minimize", {}, [](Api& api, const Args&) { api.minimize(); return nothing(); }},
        {"close", {}, [](Api& api, const Args&) { api.close(); return nothing(); }},
        {"begin_move", {}, [](Api& api, const Args&) { api.begin_move(); return nothing(); }},
        {"begin_resize", {{"edge", Kind::Text}},
         [](Api& api, const Args& a) { api.begin_resize(a[0]); return nothing(); }},
        {"history_add", {{"lines", Kind::Lines}},
         [](Api& api, const Args& a) { api.history_add(a[0]); return nothing(); }},
        {"history_get", {}, [](Api& api, const Args&) { return api.history_get(); }},
        {"history_clear", {}, [](Api& api, const Args&) { api.history_clear(); return nothing(); }},
        // The file chooser waits for the user.
        {"choose_wechat_exe", {}, [](Api& api, const Args&) { return api.choose_wechat_exe(); },
         /*runs_long=*/true},
        {"choose_folder", {}, [](Api& api, const Args&) { return api.choose_folder(); }, /*runs_long=*/true},
        {"stop_task", {}, [](Api& api, const Args&) { api.stop_task(); return nothing(); }},
        task_method("contract_run", [](Api& api) { api.contract_run(); }),
        task_method("moment_run_refresh", [](Api& api) { api.moment_run_refresh(); }),
        task_method("moment_run", [](Api& api) { api.moment_run(); }),
        task_method("multi_run", [](Api& api) { api.multi_run(); }, /*stoppable=*/false),
        task_method_with_result("contract_preview", [](Api& api) { return api.contract_preview(); }),
        {"contract_send_preview", {{"excluded", Kind::Numbers, Json::array()}},
         [](Api& api, const Args& a) {
             return run_as_task("contract_send_preview", [&] { return api.contract_send_preview(a[0]); });
         },
         /*runs_long=*/true},
        {"today_counts", {}, [](Api& api, const Args&) { return api.today_counts(); }},
        {"pending_messages", {}, [](Api& api, const Args&) { return api.pending_messages(); }},
        {"clear_pending", {{"ids", Kind::Numbers, Json::array()}},
         [](Api& api, const Args& a) { return Json(api.clear_pending(a[0])); }},
        {"export_records",
         {{"folder", Kind::Text}, {"first_day", Kind::Text}, {"last_day", Kind::Text},
          {"history", Kind::Any, Json::array()}},
         [](Api& api, const Args& a) { return Json(api.export_records(a[0], a[1], a[2], a[3])); }},
        {"running_wechats", {}, [](Api& api, const Args&) { return Json(api.running_wechats()); }},
        // The first run on a new machine: the rehearsal, the tree remedy, the diagnostics.
        {"rehearse", {{"task", Kind::Text}},
         [](Api& api, const Args& a) {
             const std::string task = a[0];
             // A task that cannot be rehearsed fails before it claims the task slot.
             if (!rehearse::rehearsable(task)) throw std::invalid_argument("rehearse(): no rehearsal of '" + task + "'");
             return run_as_task("rehearse", [&] { return api.rehearse(task); });
         },
         /*runs_long=*/true},
        task_method_with_result("expose_tree", [](Api& api) { return api.expose_tree(); }),
        {"diagnostics_contents", {}, [](Api& api, const Args&) { return api.diagnostics_contents(); }},
        // The self-check inside walks WeChat's trees.
        {"save_diagnostics", {{"folder", Kind::Text}},
         [](Api& api, const Args& a) { return Json(api.save_diagnostics(a[0])); }, /*runs_long=*/true},
        {"calibration_keys", {}, [](Api& api, const Args&) { return api.calibration_keys(); }},
        {"calibrate", {{"key", Kind::Text}},
         [](Api& api, const Args& a) {
             const std::string key = a[0];
             if (!calibrate::calibratable(key)) throw std::invalid_argument("calibrate(): no calibration of '" + key + "'");
             return run_as_task("calibrate", [&] { return api.calibrate(key); });
         },
         /*runs_long=*/true},
    };
    return table;
}

// The arguments in full, defaults filled in; an ordinary failure when they do not fit.
Args checked_args(const Method& method, const Json& given) {
    const std::string name = method.name;
    if (!given.is_array()) throw std::invalid_argument(name + "(): the arguments must be a list");
    size_t required = 0;
    while (required < method.params.size() && !method.params[required].fallback) ++required;
    if (given.size() < required) {
        std::string missing;
        for (size_t i = given.size(); i < required; ++i)
            missing += std::string(missing.empty() ? "" : ", ") + "'" + method.params[i].name + "'";
        throw std::invalid_argument(name + "() missing required argument(s): " + missing);
    }
    if (given.size() > method.params.size())
        throw std::invalid_argument(name + "() takes " + std::to_string(method.params.size()) +
                                    " argument(s) but " + std::to_string(given.size()) +
                                    " were given");
    Args args;
    for (size_t i = 0; i < method.params.size(); ++i) {
        const auto& param = method.params[i];
        const Json& value = i < given.size() ? given[i] : *param.fallback;
        if (!has_kind(value, param.kind))
            throw std::invalid_argument(name + "(): argument '" + param.name + "' must be " +
                                        kind_name(param.kind));
        args.push_back(value);
    }
    return args;
}

}  // namespace

std::vector<std::string> Api::method_names() const {
    std::vector<std::string> names;
    for (const auto& method : methods()) names.emplace_back(method.name);
    return names;
}

bool Api::runs_long(const std::string& method) const {
    for (const auto& entry : methods())
        if (method == entry.name) return entry.runs_long;
    return false;
}

namespace {
const Method& method_named(const std::string& method) {
    for (const auto& entry : methods())
        if (method == entry.name) return entry;
    std::string names;
    for (const auto& entry : methods()) names += std::string(names.empty() ? "" : ", ") + entry.name;
    throw std::invalid_argument("the host API has no method '" + method + "'; its methods are " + names);
}

// A method as --help lists it: "select(table_name: text, conditions: an object or null =
// null, ...)", an argument with "= value" being one that may be left out.
std::string signature(const Method& method) {
    std::string text = std::string(method.name) + "(";
    for (size_t i = 0; i < method.params.size(); ++i) {
        const auto& param = method.params[i];
        text += std::string(i ? ", " : "") + param.name + ": " + kind_name(param.kind);
        if (param.fallback) text += " = " + param.fallback->dump();
    }
    return text + ")";
}
}  // namespace

std::string host_api_help() {
    std::string text = "Host API methods for --call (ARGS lists the arguments in this order):\n";
    for (const auto& method : methods()) text += "  " + signature(method) + "\n";
    return text;
}

std::vector<Json> check_call(const std::string& method, const Json& args) {
    return checked_args(method_named(method), args);
}

Json Api::call(const std::string& method, const Json& args, const platform::CallContext&) {
    static std::once_flag first_call;
    std::call_once(first_call, [] { platform::timeline::mark("the first host API call"); });
    const Method& entry = method_named(method);
    return entry.run(*this, checked_args(entry, args));
}

// --- start-up --------------------------------------------------------------------------

std::vector<std::string> load_controls() {
    auto lines = wechat::controls::load_correction_file(get_root_path() / wechat::controls::correction_file_name);
    for (const auto& line : lines) log_line(line);
    return lines;
}

std::shared_ptr<Api> start_up() {
    // 1. The shared state with the configuration, and the control table's corrections
    // (before anything looks for a control in WeChat).
    g().config_ini = config::read();
    load_controls();
    // 2. The other parts load: their initial values are their own static initialisers.
    // 3. The script evaluator, before the main window exists.
    set_global_js_evaluator();
    // The action record's table and the account-safety settings an older app.db lacks.
    safety::prepare_store();
    add_window_settings();
    // 4. The host API object prepares the run: snapshot, root, log, page.
    auto api = std::make_shared<Api>();
    platform::timeline::mark("settings, log and page ready");
    // 5. The main window with the host API attached.
    g().frm_main = create_main_window(api);
    platform::timeline::mark("main window created");
    return api;
}

std::string format_outcome(const std::string& method, const platform::CallOutcome& outcome) {
    switch (outcome.kind) {
        case platform::CallOutcome::Kind::Ok:
            return "=> " + method + " " +
                   outcome.value.dump(-1, ' ', false, Json::error_handler_t::replace);
        case platform::CallOutcome::Kind::Failed: return "=> " + method + " error: " + outcome.error;
        case platform::CallOutcome::Kind::Aborted: return "=> " + method + " aborted";
    }
    return "=> " + method;
}

// --- the command line --------------------------------------------------------------------

namespace {

// What of the places the program writes cannot be written, as the user is told it.
std::optional<std::string> unwritable_places() {
    std::error_code ignored;
    const auto work = std::filesystem::current_path(ignored);
    const auto root = get_root_path();
    std::string places;
    if (!platform::can_create_files_in(work))
        places += "\n" + platform::utf8_text(work) + "（设置数据库 app.db）";
    if (!platform::can_create_files_in(root))
        places += "\n" + platform::utf8_text(root) + "（日志 log 和页面 ui\\index.html）";
    if (places.empty()) return std::nullopt;
    return "微信助手无法在这些文件夹里写入文件：" + places +
           "\n请从开始菜单或桌面的快捷方式启动微信助手，或者在自己可以写入的文件夹里启动它。";
}

#if defined(_WIN32)
// Run as administrator from a program folder that the user's unelevated programs can
// change (the per-user install), any of them could have replaced main.exe, the page or
// the settings it loads, to run as administrator: such a start is refused, naming the
// install that fits a WeChat run as administrator.
std::optional<std::string> elevated_start_refusal() {
    const auto root = get_root_path();
    if (!platform::win32::elevated_apart_from_the_user() || platform::win32::only_administrators_can_change(root))
        return std::nullopt;
    return "微信助手正以管理员身份运行，但它的程序文件夹不只管理员可以改动：\n" + platform::utf8_text(root) +
           "\n其他普通程序可能已替换其中的文件，以管理员身份运行它们并不安全，所以微信助手不启动。\n"
           "如果你的微信以管理员身份运行：请以管理员身份重新运行安装程序，选择“为这台电脑的所有用户安装”"
           "（装到 Program Files 下），再以管理员身份启动装好的微信助手。否则请不以管理员身份启动微信助手。";
}
#endif

constexpr const char* usage = R"(usage: main [options]
  --headless              open no window; the page is a stand-in and the host API
                          calls come from --call (without a display this is the way the
                          program runs anyway)
  --call METHOD [ARGS]    call a host API method; ARGS is a JSON array of its arguments
                          (optional); repeatable, run one after the other. Each prints
                          "=> METHOD RESULT", "=> METHOD error: WHY" or "=> METHOD aborted".
                          With a window they run once its page has loaded, and the
                          program goes on until the window closes
  --fast                  run on a virtual clock: every pause passes at once
  --seed N                fix the random choices (delays, the device identifier aside)
  --sim-scenario FILE     set the simulated desktop up from a scenario file (JSON)
  --sim-report FILE       write what happened on the simulated desktop when the program ends
  --sim-journal FILE      add each message the simulated WeChat receives to FILE as a JSON
                          line, at once (it outlasts a program that is killed)
  --shift-at SECONDS      press Shift (the default stop key) at this time after the start
  --key-at SECONDS KEY    press KEY (shift, f12 or pause) at this time after the start, as
                          the user would on the simulated desktop; repeatable
  --file-choice PATH      with --headless: what the stand-in for the system's file
                          chooser answers (choose_wechat_exe); without it, a cancel
  --simulate              use the simulated desktop instead of the real one (always so
                          with --fast, --sim-scenario, --sim-report, --sim-journal,
                          --shift-at or --key-at, and on systems other than Windows)
  --self-check            check what the tasks need on this machine (system, WeChat's
                          processes and windows, the controls the tasks look for) without
                          clicking anything; one line per check, exit code 0 when all pass
  --self-check-open       with --self-check: also open the contacts view and Moments
  --report FILE           with --self-check: where the details go (self-check.json)
  --screen-reader         set the system's screen-reader flag while the program runs
                          (as the setting wechat_screen_reader does), so that WeChat 4.x
                          started meanwhile shows UI Automation its controls; cleared
                          when the program ends. With --self-check: set during the check
  --write-controls FILE   write every entry of WeChat's control table (both families,
                          with controls.json's corrections) to FILE as a complete
                          controls.json to start a correction from, and end
  --help                  show this text
The exit code is 0, 1 when a --call failed or start-up failed, 2 for bad options.
)";

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    bool headless = false;
    bool simulate = false;
    bool fast = false;
    bool help = false;
    bool self_check = false;
    bool self_check_open = false;
    std::optional<std::filesystem::path> self_check_report;
    bool screen_reader = false;
    std::optional<std::filesystem::path> write_controls;
    std::optional<std::uint64_t> seed;
    std::optional<std::filesystem::path> scenario;
    std::optional<std::filesystem::path> report;
    std::optional<std::filesystem::path> journal;
    std::optional<double> shift_at;
    std::vector<std::pair<double, platform::StopKey>> key_presses;  // --key-at
    std::optional<std::string> file_choice;
    std::vector<platform::headless::Toolkit::QueuedCall> calls;
};

bool is_option(std::string_view arg) { return arg.size() >= 2 && arg.substr(0, 2) == "--"; }

Options parse_command_line(int argc, char** argv) {
    Options options;
    auto value_of = [&](int& i) -> std::string {
        const std::string option = argv[i];
        if (i + 1 >= argc || is_option(argv[i + 1])) throw UsageError(option + " needs a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--fast") {
            options.fast = true;
        } else if (arg == "--simulate") {
            options.simulate = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--self-check") {
            options.self_check = true;
        } else if (arg == "--self-check-open") {
            options.self_check_open = true;
        } else if (arg == "--report") {
            options.self_check_report = platform::utf8_path(value_of(i));
        } else if (arg == "--call") {
            platform::headless::Toolkit::QueuedCall call;
            call.method = value_of(i);
            if (i + 1 < argc && !is_option(argv[i + 1])) {
                const std::string text = argv[++i];
                try {
                    call.args = platform::parse_outside_json(text);
                } catch (const platform::JsonInputError& failure) {
                    throw UsageError("--call " + call.method + ": the arguments cannot be read: " +
                                     failure.what());
                }
                if (!call.args.is_array())
                    throw UsageError("--call " + call.method +
                                     ": the arguments must be a JSON array, not " + text);
            }
            options.calls.push_back(std::move(call));
        } else if (arg == "--seed") {
            const std::string text = value_of(i);
            std::uint64_t seed = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
            if (error != std::errc() || end != text.data() + text.size())
                throw UsageError("--seed needs a whole number, not " + text);
            options.seed = seed;
        } else if (arg == "--key-at") {
            const std::string text = value_of(i);
            double seconds = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
            if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) ||
                seconds < 0)
                throw UsageError("--key-at needs a number of seconds, not " + text);
            const std::string name = value_of(i);
            const auto key = platform::stop_key_named(name);
            if (!key) throw UsageError("--key-at needs a key: shift, f12 or pause, not " + name);
            options.key_presses.emplace_back(seconds, *key);
        } else if (arg == "--shift-at") {
            const std::string text = value_of(i);
            double seconds = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
            if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) ||
                seconds < 0)
                throw UsageError("--shift-at needs a number of seconds, not " + text);
            options.shift_at = seconds;
        } else if (arg == "--file-choice") {
            options.file_choice = value_of(i);
        } else if (arg == "--screen-reader") {
            options.screen_reader = true;
        } else if (arg == "--write-controls") {
            options.write_controls = platform::utf8_path(value_of(i));
        } else if (arg == "--sim-scenario") {
            options.scenario = platform::utf8_path(value_of(i));
        } else if (arg == "--sim-report") {
            options.report = platform::utf8_path(value_of(i));
        } else if (arg == "--sim-journal") {
            options.journal = platform::utf8_path(value_of(i));
        } else {
            throw UsageError("unknown option " + arg);
        }
    }
    if ((options.self_check_open || options.self_check_report) && !options.self_check)
        throw UsageError("--self-check-open and --report go with --self-check");
    return options;
}

void error_line(const std::string& text) {
    const std::string line = "main: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

int write_controls(const std::filesystem::path& file) {
    std::ofstream out(file, std::ios::binary);
    out << wechat::controls::correction_file_text();
    out.close();
    if (!out) {
        error_line("--write-controls: cannot write " + platform::utf8_text(file));
        return 1;
    }
    return 0;
}

// Serves the command line's calls in a real window: once its page has loaded, one
// after the other, as the page's own calls would run. Returns at once.
void serve_calls_in_window(std::shared_ptr<Api> api,
                           std::vector<platform::headless::Toolkit::QueuedCall> calls,
                           std::function<void(const std::string&, const platform::CallOutcome&)> report) {
    if (calls.empty()) return;
    platform::participant_thread(platform::clock(), [api, calls = std::move(calls), report] {
        auto window = g().frm_main;
        if (!window || !window->wait_until_loaded()) return;
        for (const auto& call : calls) {
            const auto outcome =
                platform::run_call(*api, call.method, call.args, platform::CallContext{own_page_origin});
            report(call.method, outcome);
        }
    }).detach();
}

}  // namespace

int main(int argc, char** argv, [[maybe_unused]] const OpenDesktop& open_desktop) {
    platform::timeline::mark("main");
    Options options;
    try {
        options = parse_command_line(argc, argv);
    } catch (const UsageError& failure) {
        error_line(std::string(failure.what()) + " (see --help)");
        return 2;
    }
    if (options.help) {
        std::fputs(usage, stdout);
        std::fputs(host_api_help().c_str(), stdout);
        return 0;
    }
    if (options.write_controls) {
        load_controls();
        return write_controls(*options.write_controls);
    }
    platform::sim::Scenario scenario;
    try {
        scenario = options.scenario ? platform::sim::load_scenario_file(*options.scenario)
                                    : platform::sim::builtin_scenario();
    } catch (const std::exception& failure) {
        error_line("--sim-scenario " + (options.scenario ? platform::utf8_text(*options.scenario) : "") + ": " +
                   failure.what());
        return 2;
    }
#if defined(_WIN32)
    // Before anything is read from the program folder.
    if (platform::win32::windows_too_old()) {
        const std::string why = std::string("微信助手需要 ") + platform::win32::minimum_windows_name +
                                "（版本 10.0." + std::to_string(platform::win32::minimum_windows_build) +
                                "）或更新的 Windows，这台电脑的 Windows 较旧，无法运行。";
        if (!options.headless) platform::win32::show_fatal_error(why);
        error_line("cannot start: " + why);
        return 1;
    }
    if (const auto refusal = elevated_start_refusal()) {
        if (!options.headless) platform::win32::show_fatal_error(*refusal);
        error_line("cannot start: " + *refusal);
        return 1;
    }
    // The real desktop unless asked for the simulated one, or for what only it offers.
    const bool simulated = options.simulate || options.fast || options.scenario || options.report || options.journal ||
                           options.shift_at || !options.key_presses.empty();
#else
    const bool simulated = true;  // WeChat for Windows is not here
#endif
#if defined(_WIN32)
    // The main thread becomes the window thread: a single-threaded apartment before
    // anything touches COM (WebView2 runs only there; UI Automation keeps to its own).
    if (!options.headless) {
        try {
            platform::win32::enter_window_apartment();
        } catch (const std::exception& failure) {
            error_line(std::string("cannot start: ") + failure.what());
            return 1;
        }
    }
#endif
    std::optional<RealDesktop> real;
#if defined(_WIN32)
    (void)open_desktop;  // the WebView2 toolkit is made below
#else
    if (!options.headless && !options.self_check) {
        try {
            if (!open_desktop)
                error_line("this build has no window toolkit: running headless");
            else if (!(real = open_desktop()))
                error_line("no display to open a window on: running headless");
            platform::timeline::mark("desktop open");
        } catch (const std::exception& failure) {  // a window is wanted and cannot be had
            error_line(std::string("cannot start: ") + failure.what());
            return 1;
        }
    }
#endif

    // The platform: everything here lives as long as the process, since detached
    // workers may still use it when the event loop has ended.
    auto& services = platform::services();
    services.clock = options.fast ? static_cast<platform::Clock*>(new platform::VirtualClock())
                                  : new platform::RealClock();
    // Virtual time stands still while the program starts up: this thread takes part in
    // the clock until the event loop runs (headless: until its calls have ended), so the
    // splash timer or a scheduled stop key cannot run ahead of the first call.
    std::optional<platform::ClockParticipant> starting_up(std::in_place, *services.clock);
    if (options.seed) seed_random(*options.seed);
    platform::sim::Desktop* desktop = nullptr;
    if (simulated) {
        desktop = new platform::sim::Desktop(*services.clock);
        platform::sim::build_desktop(*desktop, scenario);
        desktop->install();
        services.own_clipboard = &desktop->clipboard();  // one clipboard on the simulated desktop
        if (options.shift_at) desktop->schedule_shift(*options.shift_at);
        for (const auto& [seconds, key] : options.key_presses) desktop->schedule_key(seconds, key);
        if (options.journal) desktop->journal_path = *options.journal;
    }
#if defined(_WIN32)
    else {
        try {
            services.automation = &platform::win32::automation();
        } catch (const std::exception& failure) {
            // The self-check goes on without it and says so.
            if (!options.self_check) {
                error_line(std::string("cannot start: ") + failure.what());
                return 1;
            }
        }
        services.input = &platform::win32::input();
        services.clipboard = &platform::win32::clipboard();
        services.keyboard_hook = &platform::win32::keyboard_hook();
        services.processes = &platform::win32::processes();
        services.windows = &platform::win32::windows();
        services.registry = &platform::win32::registry();
        services.files = &platform::win32::files();
        services.screen_reader = &platform::win32::screen_reader_flag();
        services.screen_capture = &platform::win32::screen_capture();
        services.own_clipboard = &platform::win32::clipboard();
    }
    services.own_processes = &platform::win32::processes();
#else
    services.own_processes = &platform::posix::own_processes();
#endif

    diagnostics::set_real_desktop(!simulated);
    // The self-check runs before any window: its thread is still free for the toolkit.
    if (options.self_check) {
        self_check::Options check;
        check.controls_file_lines = load_controls();
        check.open_views = options.self_check_open;
        check.real_desktop = !simulated;
        if (options.self_check_report) check.report = *options.self_check_report;
        // With --screen-reader the check sees what WeChat shows with the flag set.
        wechat::screen_reader::start_session_without_store(options.screen_reader);
        const int code = self_check::run(check);
        wechat::screen_reader::end_session();
        return code;
    }

    // The settings database is made in the working directory, the log and the page under
    // the program root: a start where one cannot be written ends here with one message,
    // instead of every settings call failing.
    if (const auto unwritable = unwritable_places()) {
#if defined(_WIN32)
        if (!options.headless) platform::win32::show_fatal_error(*unwritable);
#endif
        error_line("cannot start: " + *unwritable);
        return 1;
    }

    platform::headless::Toolkit* headless = nullptr;
#if defined(_WIN32)
    if (!options.headless) {
        try {
            services.toolkit = new platform::win32::WebView2Toolkit(*services.clock);
        } catch (const std::exception& failure) {
            platform::win32::show_start_failure(failure);
            error_line(std::string("cannot start: ") + failure.what());
            return 1;
        }
    }
#endif
    if (real) {
        services.toolkit = real->toolkit;
        services.own_clipboard = real->clipboard;
        // The real stop key only on real time and when no scripted press is asked for.
        if (real->keyboard_hook && !options.fast && !options.shift_at && options.key_presses.empty())
            services.keyboard_hook = real->keyboard_hook;
    }
    if (!services.toolkit) {
        headless = new platform::headless::Toolkit(/*command_line=*/true);
        headless->set_file_choice(options.file_choice);
        services.toolkit = headless;
    }

    std::shared_ptr<Api> api;
    // A lock another program holds on app.db costs the start one wait, not one a table.
    store::db_conn::begin_start_up();
    try {
        api = start_up();
    } catch (const std::exception& failure) {
#if defined(_WIN32)
        if (!headless) platform::win32::show_fatal_error(failure.what());
#endif
        error_line(std::string("cannot start: ") + failure.what());
        return 1;
    }
#if defined(_WIN32)
    if (const auto* webview2 = dynamic_cast<const platform::win32::WebView2Toolkit*>(services.toolkit))
        for (const auto& note : webview2->search_notes()) log_line("WebView2: " + note);
#endif
    // Settings that databases made by earlier versions lack, so that the page shows them.
    wechat::weixin4::add_settings();
    // Before any task can start WeChat; a flag left set by a run that crashed is cleared.
    wechat::screen_reader::start_session(options.screen_reader);
    store::db_conn::end_start_up();
    // 6. The splash window and its timer.
    frm_loading::start_loading_window();
    platform::timeline::mark("splash window created");

    static std::atomic<bool> any_failed{false};
    auto report = [](const std::string& method, const platform::CallOutcome& outcome) {
        if (outcome.kind == platform::CallOutcome::Kind::Failed) any_failed = true;
        first_stdout_line(format_outcome(method, outcome));
    };
    if (headless)
        headless->queue_calls(options.calls, [report](const auto& call, const platform::CallOutcome& outcome) {
            report(call.method, outcome);
        });
    else
        serve_calls_in_window(api, options.calls, report);
    // 7. The event loop. A window's loop waits for the desktop, not for the clock.
    platform::timeline::mark("event loop");
    if (!headless) starting_up.reset();
    try {
        services.toolkit->run();
    } catch (const std::exception& failure) {
        // The window toolkit could not go on (its runtime failed to start).
        wechat::screen_reader::end_session();
#if defined(_WIN32)
        platform::win32::show_fatal_error(failure.what());
#endif
        error_line(std::string("cannot start: ") + failure.what());
        return 1;
    }
    wechat::screen_reader::end_session();

    if (options.report && desktop) {
        try {
            platform::sim::write_report(*desktop, *options.report);
        } catch (const std::exception& failure) {
            error_line("--sim-report " + platform::utf8_text(*options.report) + ": " + failure.what());
            return 1;
        }
    }
    return any_failed ? 1 : 0;
}

}  // namespace app
