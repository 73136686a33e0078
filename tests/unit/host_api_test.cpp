#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <sys/stat.h>

#include "app/main.h"
#include "app/main_fun.h"
#include "core/g.h"
#include "platform/headless/toolkit.h"
#include "platform/services.h"
#include "store/db_conn.h"
#include "support/harness.h"
#include "support/temp_folder.h"
#include "wechat/helper.h"

using platform::CallOutcome;
using testing_support::Harness;
using Kind = platform::CallOutcome::Kind;

namespace {

std::shared_ptr<platform::headless::HeadlessWindow> main_window() {
    return std::dynamic_pointer_cast<platform::headless::HeadlessWindow>(app::g().frm_main);
}

TEST(HostApi, MethodsInTheirOrderOfDeclaration) {
    Harness harness;
    auto* api = dynamic_cast<platform::BridgeObject*>(main_window()->setup().bridge.get());
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->method_names(),
              (std::vector<std::string>{"get_dict", "update_dict", "insert", "update", "select",
                                        "select_one", "remove", "wechat_login_sucess",
                                        "open_wechat_login", "login_out", "test_env", "load_html",
                                        "paste", "print", "install_edge", "minimize", "close",
                                        "begin_move", "begin_resize", "history_add", "history_get", "history_clear",
                                        "choose_wechat_exe", "choose_folder", "stop_task", "contract_run", "moment_run_refresh",
                                        "moment_run", "multi_run", "contract_preview", "contract_send_preview", "today_counts",
                                        "pending_messages", "clear_pending", "export_records", "running_wechats",
                                        "rehearse", "expose_tree", "diagnostics_contents", "save_diagnostics",
                                        "calibration_keys", "calibrate"}));
}

TEST(HostApi, MainWindowAsStartUpCreatesIt) {
    Harness harness;
    const auto& setup = main_window()->setup();
    EXPECT_EQ(setup.title, "微信助手");  // from config.ini
    EXPECT_EQ(setup.content_kind, platform::WindowSpec::Content::File);
    EXPECT_EQ(setup.content, (harness.root() / "ui" / "index.html").string());
    EXPECT_TRUE(std::filesystem::exists(setup.content));
    EXPECT_EQ(setup.width, 720);
    EXPECT_EQ(setup.height, 840);
    EXPECT_TRUE(setup.frameless);
    EXPECT_FALSE(setup.easy_drag);
    EXPECT_TRUE(setup.resizable);  // from its edges, through begin_resize
    EXPECT_TRUE(setup.own_page_only);
}

// The size the user gave the window is kept in a setting of its own and opens the next
// window, within the screen's work area; a stored text that is no size is passed over.
TEST(HostApi, TheMainWindowOpensAtTheSizeTheUserGaveIt) {
    const struct {
        const char* stored;
        int width, height;
    } cases[] = {
        {"", 720, 840}, {"1000x700", 1000, 700}, {"900x5000", 900, 5000}, {"12x12", 720, 840},
        {"1000×700", 720, 840}, {"1000x", 720, 840}, {"-5x700", 720, 840}, {"99999999x1", 720, 840},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const auto size = app::parse_window_size(c.stored).value_or(app::WindowSize{720, 840});
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
    Harness harness;
    harness.call("update_dict", nlohmann::json::array({"main_window_size", "1000x700"}));
    harness.call("get_dict");
    EXPECT_EQ(app::main_window_size().width, 1000);
    EXPECT_EQ(app::main_window_size().height, 700);
}

TEST(HostApi, AResizeFromAnEdgeTheWindowNames) {
    Harness harness;
    for (const char* edge : {"n", "s", "e", "w", "ne", "nw", "se", "sw"})
        EXPECT_EQ(harness.call("begin_resize", nlohmann::json::array({edge})).kind, Kind::Ok) << edge;
    EXPECT_EQ(main_window()->resizes_begun().size(), 8u);
    EXPECT_EQ(main_window()->resizes_begun().front(), platform::WindowEdge::North);
    EXPECT_EQ(main_window()->resizes_begun().back(), platform::WindowEdge::SouthWest);
    for (const char* edge : {"", "north", "N", "x"})
        EXPECT_EQ(harness.call("begin_resize", nlohmann::json::array({edge})).kind, Kind::Failed) << edge;
    EXPECT_EQ(main_window()->resizes_begun().size(), 8u);
}

TEST(HostApi, MainWindowWithoutATitleInTheConfiguration) {
    app::reset_globals();
    platform::headless::Toolkit toolkit;
    platform::services().toolkit = &toolkit;
    app::g().config_ini = {{"software", "wx"}};
    auto window = std::dynamic_pointer_cast<platform::headless::HeadlessWindow>(
        app::create_main_window(nullptr));
    EXPECT_FALSE(window->setup().title.has_value());
    platform::services().toolkit = nullptr;
}

struct BadArgs {
    const char* method;
    platform::Json args;
    const char* named;
};

// Arguments that do not fit end the call before the method runs: the description
// names the argument, not a failure of the module behind it.
TEST(HostApi, ArgumentsThatDoNotFitFailTheCall) {
    Harness harness;
    const std::vector<BadArgs> cases = {
        {"test_env", {1}, "takes 0 argument(s) but 1"},
        {"print", {1, 2, 3, 4, 5}, "takes 4 argument(s) but 5"},
        {"update_dict", {"moment_num"}, "missing required argument(s): 'value'"},
        {"insert", platform::Json::array(), "'table_name', 'row'"},
        {"insert", {1, platform::Json::object()}, "'table_name' must be text"},
        {"insert", {"notes", platform::Json::array()}, "'row' must be an object"},
        {"select", {"notes", 5}, "'conditions' must be an object or null"},
        {"select_one", {"notes", nullptr, {"a", 1}}, "'fields' must be"},
        {"remove", {"notes", platform::Json::object()}, "'id' must be a number or text"},
        {"wechat_login_sucess", {"token"}, "'user_info' must be an object"},
        {"test_env", platform::Json::object(), "must be a list"},
        {"no_such_method", platform::Json::array(), "no method 'no_such_method'"},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(std::string(bad.method) + " " + bad.args.dump());
        const auto outcome = main_window()->inject_call(bad.method, bad.args, "file://");
        EXPECT_EQ(outcome.kind, Kind::Failed);
        EXPECT_NE(outcome.error.find(bad.named), std::string::npos) << outcome.error;
    }
    EXPECT_EQ(harness.call("test_env").value, "test");  // the host goes on serving
}

TEST(HostApi, OptionalArgumentsTakeTheirDefaults) {
    Harness harness;
    // The store behind select is not what is tested: the call gets past the check.
    for (const auto& args : {platform::Json{"notes"}, platform::Json{"notes", nullptr},
                             platform::Json{"notes", {{"a", 1}}, "*"},
                             platform::Json{"notes", nullptr, {"a", "b"}}}) {
        const auto outcome = harness.call("select", args);
        EXPECT_EQ(outcome.error.find("argument"), std::string::npos) << outcome.error;
    }
}

TEST(HostApi, OnlyTheProgramsOwnPageMayCall) {
    Harness harness;
    const auto outcome = main_window()->inject_call("test_env", platform::Json::array(),
                                                    "https://account.example.invalid");
    EXPECT_EQ(outcome.kind, Kind::Failed);
    EXPECT_NE(outcome.error.find("does not answer"), std::string::npos);
}

// A setting that cannot be written (here: another program holds the lock beyond the
// wait) fails the call, so that the page says it was not saved; the log line stays.
TEST(HostApi, UpdateDictWhoseWriteFailsFailsTheCall) {
    Harness harness;
    ASSERT_EQ(harness.call("get_dict").kind, Kind::Ok);
    store::db_conn::set_busy_wait(std::chrono::milliseconds(50));
    auto holder = store::db_conn::Connection(store::db_conn::database_file, std::chrono::milliseconds(1000));
    holder.execute("BEGIN EXCLUSIVE");
    const auto failed = harness.call("update_dict", {"moment_num", "7"});
    EXPECT_EQ(failed.kind, Kind::Failed);
    EXPECT_EQ(failed.error, "the setting moment_num was not saved: database is locked");
    const auto log = harness.log_lines();
    EXPECT_NE(std::find(log.begin(), log.end(), "dict 更新数据报错 update: database is locked"), log.end());
    holder.execute("ROLLBACK");
    EXPECT_EQ(harness.call("update_dict", {"moment_num", "7"}).kind, Kind::Ok);
    EXPECT_EQ(harness.call("get_dict").value["moment_num"], "7");
    store::db_conn::set_busy_wait(store::db_conn::default_busy_wait);
}

TEST(HostApi, PasteReadsTheClipboard) {
    Harness harness;
    harness.desktop().clipboard_text = "复制的 text";
    EXPECT_EQ(harness.call("paste").value, "复制的 text");
    harness.desktop().clipboard_text.reset();
    EXPECT_EQ(harness.call("paste").value, "");
}

TEST(HostApi, MinimizeMoveAndCloseActOnTheMainWindow) {
    Harness harness;
    EXPECT_EQ(harness.call("minimize").kind, Kind::Ok);
    EXPECT_TRUE(main_window()->is_minimized());
    EXPECT_EQ(harness.call("begin_move").kind, Kind::Ok);
    EXPECT_EQ(main_window()->moves_begun(), 1);
    EXPECT_EQ(harness.call("begin_move", nlohmann::json::array({1})).kind, Kind::Failed);  // it takes no arguments
    EXPECT_EQ(harness.call("close").kind, Kind::Ok);
    EXPECT_TRUE(main_window()->is_closed());
    EXPECT_EQ(harness.call("test_env").kind, Kind::Failed);  // the page is gone
}

TEST(HostApi, LoadHtmlFailsTheCallWhenAFragmentIsMissing) {
    Harness harness;
    EXPECT_EQ(harness.call("load_html").kind, Kind::Ok);
    std::filesystem::remove(harness.root() / "ui" / "h_cover.html");
    const auto outcome = harness.call("load_html");
    EXPECT_EQ(outcome.kind, Kind::Failed);
    EXPECT_NE(outcome.error.find("h_cover.html"), std::string::npos);
}

void write_installer(const std::filesystem::path& root, int exit_code) {
    const auto path = root / "resources" / "MicrosoftEdgeWebview2Setup.exe";
    testing_support::write_file(path, "#!/bin/sh\nexit " + std::to_string(exit_code) + "\n");
    ::chmod(path.c_str(), 0755);
}

bool logged(const Harness& harness, const std::string& line) {
    const auto log = harness.log_lines();
    return std::find(log.begin(), log.end(), line) != log.end();
}

TEST(HostApi, InstallEdgeLogsTheInstallersOutcome) {
    for (const auto& [exit_code, line] :
         std::vector<std::pair<int, std::string>>{{0, "安装成功"}, {1, "安装失败"}, {3, "安装失败"}}) {
        SCOPED_TRACE(exit_code);
        Harness harness;
        write_installer(harness.root(), exit_code);
        const auto outcome = harness.call("install_edge");
        EXPECT_EQ(outcome.kind, Kind::Ok);
        EXPECT_EQ(outcome.value, nullptr);
        EXPECT_TRUE(logged(harness, line));
        EXPECT_TRUE(harness.status_lines().empty());
    }
}

TEST(HostApi, InstallEdgeWithoutTheInstallerFailsAndLogsNothing) {
    Harness harness;
    const auto outcome = harness.call("install_edge");
    EXPECT_EQ(outcome.kind, Kind::Failed);
    EXPECT_NE(outcome.error.find("MicrosoftEdgeWebview2Setup.exe"), std::string::npos);
    EXPECT_FALSE(logged(harness, "安装成功"));
    EXPECT_FALSE(logged(harness, "安装失败"));
}

// A bridge object whose calls stand for what the tasks do at the call boundary.
class Standin final : public platform::BridgeObject {
public:
    std::vector<std::string> method_names() const override { return {"meet", "abort", "fail"}; }
    platform::Json call(const std::string& method, const platform::Json&,
                        const platform::CallContext&) override {
        if (method == "abort") throw wechat::TaskAbort{};
        if (method == "fail") throw std::runtime_error("step failed");
        // Each "meet" waits on the clock for the other one: two calls that ran one after
        // the other would never meet.
        auto& clock = platform::clock();
        ++arrived;
        while (arrived < 2) {
            if (clock.now() > 100) throw std::runtime_error("the other call never came");
            clock.sleep_for(1);
        }
        return clock.now();
    }
    std::atomic<int> arrived{0};
};

struct Outcomes {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<CallOutcome> list;
    // Notifies under the lock: the waiter may end the test, and this object, as soon as
    // it sees the outcome.
    void add(CallOutcome outcome) {
        std::lock_guard lock(mutex);
        list.push_back(std::move(outcome));
        changed.notify_all();
    }
    std::vector<CallOutcome> wait_for(size_t count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return list.size() >= count; });
        return list;
    }
};

std::shared_ptr<platform::headless::HeadlessWindow> standin_window(Harness&) {
    platform::WindowSpec setup;
    setup.bridge = std::make_shared<Standin>();
    setup.own_page_only = true;
    return std::dynamic_pointer_cast<platform::headless::HeadlessWindow>(
        platform::services().toolkit->create_window(setup));
}

TEST(HostApiCalls, RunAtTheSameTime) {
    Harness harness;
    auto window = standin_window(harness);
    Outcomes outcomes;
    std::vector<CallOutcome> ended;
    {
        // The test takes part in virtual time until both calls run, so the first call's
        // sleep cannot carry time on before the second has started.
        platform::ClockParticipant test_thread(harness.clock());
        for (int i = 0; i < 2; ++i)
            window->inject_call_async("meet", platform::Json::array(), "file://",
                                      [&](CallOutcome outcome) { outcomes.add(std::move(outcome)); });
        platform::ClockBlocked waiting(harness.clock());
        ended = outcomes.wait_for(2);
    }
    for (const auto& outcome : ended) {
        EXPECT_EQ(outcome.kind, Kind::Ok) << outcome.error;
        EXPECT_LT(outcome.value.get<double>(), 5);
    }
}

TEST(HostApiCalls, TaskAbortEndsTheCallQuietlyAndFailuresCarryTheirDescription) {
    Harness harness;
    auto window = standin_window(harness);
    const auto aborted = window->inject_call("abort", platform::Json::array(), "file://");
    EXPECT_EQ(aborted.kind, Kind::Aborted);
    const auto failed = window->inject_call("fail", platform::Json::array(), "file://");
    EXPECT_EQ(failed.kind, Kind::Failed);
    EXPECT_EQ(failed.error, "step failed");
}

TEST(CommandLineOutcome, OneLinePerKind) {
    CallOutcome ok;
    ok.value = platform::Json{{"b", 1}, {"a", "微"}};
    EXPECT_EQ(app::format_outcome("get_dict", ok), R"(=> get_dict {"b":1,"a":"微"})");
    CallOutcome nothing;
    EXPECT_EQ(app::format_outcome("close", nothing), "=> close null");
    CallOutcome failed;
    failed.kind = Kind::Failed;
    failed.error = "no such table";
    EXPECT_EQ(app::format_outcome("select", failed), "=> select error: no such table");
    CallOutcome aborted;
    aborted.kind = Kind::Aborted;
    EXPECT_EQ(app::format_outcome("moment_run", aborted), "=> moment_run aborted");
}

TEST(ScriptEvaluator, FollowsFrmMainAtEveryCall) {
    Harness harness;
    const auto evaluate = app::g().evaluate_js_def;
    EXPECT_EQ(evaluate("write_history(\"x\", \"n\")"), nullptr);
    auto window = app::g().frm_main;
    app::g().frm_main = nullptr;
    EXPECT_THROW(evaluate("write_history(\"x\", \"n\")"), std::runtime_error);
    app::g().frm_main = window;
    window->destroy();
    EXPECT_THROW(evaluate("write_history(\"x\", \"n\")"), std::runtime_error);
}

// The system's file chooser, here the headless toolkit's stand-in: the chosen path goes
// back to the page as it is, a cancel as null; the chooser is asked for .exe files.
TEST(HostApi, ChooseWechatExeAnswersWithThePathChosenOrNullWhenCancelled) {
    Harness harness;
    auto& toolkit = dynamic_cast<platform::headless::Toolkit&>(*platform::services().toolkit);
    const std::optional<std::string> answers[] = {std::nullopt, "D:\\微信\\WeChat.exe"};
    for (const auto& answer : answers) {
        toolkit.set_file_choice(answer);
        const auto outcome = harness.call("choose_wechat_exe");
        ASSERT_EQ(outcome.kind, Kind::Ok) << outcome.error;
        EXPECT_EQ(outcome.value, answer ? platform::Json(*answer) : platform::Json());
    }
    const auto asked = toolkit.file_choices_asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].pattern, "*.exe");
    EXPECT_NE(asked[0].title.find("WeChat.exe"), std::string::npos);
    // The path is only shown to the page: nothing is stored until the page saves it.
    EXPECT_EQ(harness.stored_setting("wechat_path"), "");
}

}  // namespace
