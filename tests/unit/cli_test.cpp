#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/main.h"
#include "store/db_conn.h"
#include "support/temp_folder.h"
#include "wechat/family.h"

using testing_support::read_file;
using testing_support::TempFolder;
using testing_support::write_file;

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Run {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs the program in a working directory of its own with its own APPDATA, and without
// a display, so that it never opens a window (tests/gui runs it with one).
// `wrapper` is a command the program is run under (`timeout 30`), word by word.
Run run_main(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& output,
             const std::string& exe = WX_MAIN_EXE, const std::vector<std::string>& wrapper = {}) {
    std::string command = "cd " + quoted(cwd.string()) +
                          " && env -u DISPLAY -u WAYLAND_DISPLAY APPDATA=" + quoted(output.string());
    for (const auto& word : wrapper) command += " " + quoted(word);
    command += " " + quoted(exe);
    for (const auto& arg : args) command += " " + quoted(arg);
    command += " >" + quoted((output / "out.txt").string()) + " 2>" +
               quoted((output / "err.txt").string());
    const int status = std::system(command.c_str());
    Run run;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = read_file(output / "out.txt");
    run.err = read_file(output / "err.txt");
    return run;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

bool has_line(const std::string& text, const std::string& line) {
    const auto lines = lines_of(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool is_empty_folder(const fs::path& path) { return fs::is_empty(path); }

// A copy of the program in a folder of its own: the executable, config.ini and ui.
fs::path install_copy(const fs::path& folder, bool with_config = true) {
    fs::create_directories(folder / "ui");
    const fs::path exe = folder / "main";
    fs::copy_file(WX_MAIN_EXE, exe);
    const fs::path source = WX_SOURCE_DIR;
    if (with_config) fs::copy_file(source / "config.ini", folder / "config.ini");
    for (const char* name : {"h_index.html", "h_cover.html", "h_self.html", "h_common.html"})
        fs::copy_file(source / "ui" / name, folder / "ui" / name);
    return exe;
}

class CommandLine : public ::testing::Test {
protected:
    TempFolder work{"wxcli-work"};
    TempFolder output{"wxcli-out"};
};

TEST_F(CommandLine, CallPrintsTheResult) {
    const auto run = run_main({"--headless", "--fast", "--call", "test_env"}, work.path(), output.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_line(run.out, "=> test_env \"test\"")) << run.out;
    EXPECT_TRUE(has_line(run.out, "请注意开了梯子会加载不正常!"));
}

TEST_F(CommandLine, CallsRunInOrderWithTheirArguments) {
    const auto run = run_main({"--headless", "--fast", "--call", "print", R"(["abc"])", "--call",
                               "print", R"(["x", 2])", "--call", "close", "--call", "test_env"},
                              work.path(), output.path());
    const auto lines = lines_of(run.out);
    std::vector<std::string> calls;
    for (const auto& line : lines)
        if (line.rfind("[from js]", 0) == 0 || line.rfind("=> ", 0) == 0) calls.push_back(line);
    EXPECT_EQ(calls, (std::vector<std::string>{"[from js] abc   ", "=> print null", "[from js] x 2  ",
                                               "=> print null", "=> close null",
                                               "=> test_env error: the window has closed"}));
    EXPECT_EQ(run.exit_code, 1);  // a call failed
}

TEST_F(CommandLine, FailedCallSaysWhy) {
    const auto run = run_main({"--headless", "--call", "insert", R"([1, {}])"}, work.path(), output.path());
    EXPECT_TRUE(has_line(run.out, "=> insert error: insert(): argument 'table_name' must be text"))
        << run.out;
    EXPECT_EQ(run.exit_code, 1);
}

TEST_F(CommandLine, WithoutHeadlessRunsHeadlessWithANote) {
    const auto run = run_main({"--fast", "--call", "test_env"}, work.path(), output.path());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.err.find("headless"), std::string::npos);
    EXPECT_TRUE(has_line(run.out, "=> test_env \"test\""));
}

TEST_F(CommandLine, WritesTheSimulatedDesktopsReport) {
    const auto report = output / "report.json";
    const auto run = run_main({"--headless", "--fast", "--seed", "7", "--shift-at", "30", "--simulate",
                               "--sim-report", report.string()},
                              work.path(), output.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(nlohmann::json::parse(read_file(report), nullptr, false).is_object());
}

// The report to the program's own output, which a file takes: the lines printed before
// it stay, and the report follows them.
TEST_F(CommandLine, AReportToStandardOutputFollowsThePrintedLines) {
    const auto run = run_main({"--headless", "--fast", "--call", "test_env", "--call", "print", R"(["abc"])",
                               "--sim-report", "/dev/stdout"},
                              work.path(), output.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const auto lines = lines_of(run.out);
    ASSERT_GE(lines.size(), 3u) << run.out;
    EXPECT_TRUE(has_line(run.out, "=> test_env \"test\"")) << run.out;
    EXPECT_TRUE(has_line(run.out, "=> print null")) << run.out;
    const auto report_start = run.out.find("\n{");
    ASSERT_NE(report_start, std::string::npos) << run.out;
    EXPECT_LT(run.out.find("=> print null"), report_start);
    EXPECT_TRUE(nlohmann::json::parse(run.out.substr(report_start), nullptr, false).is_object()) << run.out;
}

TEST_F(CommandLine, BadOptionsExitWithTwoBeforeAnythingIsCreated) {
    const std::vector<std::vector<std::string>> bad = {
        {"--no-such-option"},
        {"--call"},
        {"--call", "print", "not json"},
        {"--call", "print", R"({"a": 1})"},
        {"--seed", "x"},
        {"--seed"},
        {"--shift-at", "-1"},
        {"--shift-at", "soon"},
        {"--sim-scenario", (output / "missing.json").string()},
        {"--sim-report"},
    };
    for (const auto& args : bad) {
        SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
        const auto run = run_main(args, work.path(), output.path());
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_FALSE(run.err.empty());
        EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
        EXPECT_TRUE(run.out.empty());
        EXPECT_TRUE(is_empty_folder(work.path()));
    }
}

// Nesting that would exhaust the stack, and numbers out of range, are refused before
// any value is built, with what is wrong.
TEST_F(CommandLine, DeepOrOutOfRangeJsonIsRefusedSayingWhy) {
    const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const auto scenario = output / "deep.json";
    write_file(scenario, nested(100000));
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--call", "print", nested(60000)}, "--call print: the arguments cannot be read: arrays and objects are nested deeper than 512 levels"},
        {{"--call", "update_dict", R"(["k",1e400])"}, "--call update_dict: the arguments cannot be read: number overflow parsing '1e400'"},
        {{"--call", "print", "[1,"}, "--call print: the arguments cannot be read: parse error"},
        {{"--sim-scenario", scenario.string(), "--call", "test_env"}, "nested deeper than 512 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        std::vector<std::string> args = {"--headless", "--fast"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = run_main(args, work.path(), output.path());
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_TRUE(is_empty_folder(work.path()));
    }
    // At the bound the value is read and the call made.
    const auto run = run_main({"--headless", "--fast", "--call", "print", "[" + nested(511) + "]"}, work.path(),
                              output.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_line(run.out, "=> print null")) << run.out;
}

// The seconds of the day of the first status line ("HH:MM:SS text kind") that holds
// this text, or -1.
int status_second(const std::string& out, const std::string& part) {
    for (const auto& line : lines_of(out)) {
        if (line.find(part) == std::string::npos || line.size() < 9 || line[2] != ':' || line[5] != ':') continue;
        return std::stoi(line.substr(0, 2)) * 3600 + std::stoi(line.substr(3, 2)) * 60 + std::stoi(line.substr(6, 2));
    }
    return -1;
}

// Virtual time stands still between two calls: a task behind another call starts at
// the moment the program started, as it does alone, so --shift-at meets it where meant.
TEST_F(CommandLine, VirtualTimeStandsStillBetweenCalls) {
    std::vector<int> stopped_after;
    for (const auto& before : {std::vector<std::string>{}, std::vector<std::string>{"--call", "print", R"(["a"])", "--call", "get_dict"}}) {
        std::vector<std::string> args = {"--headless", "--fast", "--seed", "3"};
        args.insert(args.end(), before.begin(), before.end());
        args.insert(args.end(), {"--call", "moment_run_refresh", "--shift-at", "20", "--call", "test_env"});
        const auto run = run_main(args, work.path(), output.path());
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(has_line(run.out, "=> moment_run_refresh aborted")) << run.out;
        EXPECT_TRUE(has_line(run.out, "=> test_env \"test\"")) << run.out;
        const int started = status_second(run.out, "朋友圈秒赞 任务开始");
        const int stopped = status_second(run.out, "手动退出, 任务结束");
        ASSERT_GE(started, 0) << run.out;
        ASSERT_GE(stopped, 0) << run.out;
        stopped_after.push_back((stopped - started + 86400) % 86400);
    }
    EXPECT_EQ(stopped_after[0], stopped_after[1]);
}

TEST_F(CommandLine, ABadScenarioNamesTheFieldAndExitsWithTwo) {
    const auto scenario = output / "scenario.json";
    write_file(scenario, R"({"instances": 5})");
    const auto run = run_main({"--headless", "--sim-scenario", scenario.string()}, work.path(),
                              output.path());
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("instances"), std::string::npos) << run.err;
    EXPECT_TRUE(is_empty_folder(work.path()));
}

TEST_F(CommandLine, HelpListsTheOptions) {
    const auto run = run_main({"--help"}, work.path(), output.path());
    EXPECT_EQ(run.exit_code, 0);
    for (const char* option : {"--headless", "--call", "--fast", "--seed", "--sim-scenario",
                               "--sim-report", "--shift-at", "--simulate"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

// The error for an unknown method names the host API's methods, and --help shows each
// with its arguments; every name listed is one that the host API takes.
TEST_F(CommandLine, HelpAndTheUnknownMethodErrorListEveryHostApiMethod) {
    const auto unknown = run_main({"--headless", "--fast", "--call", "get_dict "}, work.path(), output.path());
    const std::string intro = "its methods are ";
    const auto listed = unknown.out.find(intro);
    ASSERT_NE(listed, std::string::npos) << unknown.out;
    std::vector<std::string> names;
    std::stringstream list(unknown.out.substr(listed + intro.size(), unknown.out.find('\n', listed) - listed - intro.size()));
    for (std::string name; std::getline(list, name, ',');) names.push_back(name.substr(name.front() == ' '));
    // The list runs from the first general method to the last first-run method.
    ASSERT_GE(names.size(), 2u) << unknown.out;
    EXPECT_EQ(names.front(), "get_dict") << unknown.out;
    EXPECT_EQ(names.back(), "calibrate") << unknown.out;

    const auto help = run_main({"--help"}, work.path(), output.path());
    const std::regex method_line(R"(^  [a-z_]+\(.*\)$)");
    const auto help_lines = lines_of(help.out);
    EXPECT_EQ(std::count_if(help_lines.begin(), help_lines.end(),
                            [&](const std::string& line) { return std::regex_match(line, method_line); }),
              static_cast<long>(names.size()))
        << help.out;
    for (const auto& name : names) {
        EXPECT_NE(help.out.find("\n  " + name + "("), std::string::npos) << name;
        try {
            app::check_call(name, nlohmann::json::array());
        } catch (const std::invalid_argument& failure) {
            EXPECT_EQ(std::string(failure.what()).find("no method"), std::string::npos) << failure.what();
        }
    }
}

TEST_F(CommandLine, MissingConfigIsAFatalStartUpErrorThatCreatesNothing) {
    TempFolder program{"wxcli-prog"};
    const auto exe = install_copy(program.path(), /*with_config=*/false);
    const auto run = run_main({"--headless", "--fast", "--call", "test_env"}, work.path(), output.path(),
                              exe.string());
    EXPECT_NE(run.exit_code, 0);
    EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("System"), std::string::npos);
    EXPECT_TRUE(is_empty_folder(work.path()));
    EXPECT_FALSE(fs::exists(program / "ui" / "index.html"));
    EXPECT_FALSE(fs::exists(program / "log"));
    EXPECT_EQ(run.out.find("=>"), std::string::npos);
}

TEST_F(CommandLine, FindsItsRootFromAnotherWorkingDirectory) {
    TempFolder program{"wxcli-prog"};
    const auto exe = install_copy(program.path());
    const auto run = run_main({"--headless", "--fast", "--call", "test_env"}, work.path(), output.path(),
                              exe.string());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(fs::exists(program / "ui" / "index.html"));
    EXPECT_FALSE(fs::exists(work / "ui"));
}

TEST_F(CommandLine, AnExecutableInTheLibrarySubFolderHasItsParentAsRoot) {
    TempFolder program{"wxcli-prog"};
    install_copy(program.path());
    fs::create_directories(program / "lib");
    fs::rename(program / "main", program / "lib" / "main");
    const auto run = run_main({"--headless", "--fast", "--call", "test_env"}, work.path(), output.path(),
                              (program / "lib" / "main").string());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(fs::exists(program / "ui" / "index.html"));
}

// In production the log moves to log/YYYY-MM-DD.log, emptied at every start; the
// notice and the command line's results stay on the first standard output.
TEST_F(CommandLine, ProductionLogsToTheDailyFileOfTheLastStart) {
    TempFolder parent{"wxcli"};
    const auto root = parent / "Quenmark";
    const auto exe = install_copy(root);
    auto run_once = [&](const std::string& text) {
        return run_main({"--headless", "--fast", "--call", "print", "[\"" + text + "\"]", "--call",
                         "test_env"},
                        work.path(), output.path(), exe.string());
    };
    const auto first = run_once("first run");
    const auto second = run_once("second run");
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_TRUE(has_line(second.out, "请注意开了梯子会加载不正常!"));
    EXPECT_TRUE(has_line(second.out, "=> test_env \"production\""));
    EXPECT_FALSE(has_line(second.out, "[from js] second run   "));

    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(root / "log")) logs.push_back(entry.path());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(std::regex_match(logs[0].filename().string(),
                                 std::regex(R"(\d{4}-\d\d-\d\d\.log)")));
    const auto log = read_file(logs[0]);
    EXPECT_TRUE(has_line(log, "[from js] second run   ")) << log;
    EXPECT_EQ(log.find("first run"), std::string::npos);
    EXPECT_EQ(log.find("请注意"), std::string::npos);
}

}  // namespace

namespace {

// Programs started together in one working directory share its app.db.
std::vector<Run> run_together(int count, const std::vector<std::string>& args, const fs::path& cwd,
                              const TempFolder& outputs) {
    std::vector<Run> runs(static_cast<size_t>(count));
    std::vector<std::thread> programs;
    for (int i = 0; i < count; ++i) {
        const fs::path output = outputs / ("p" + std::to_string(i));
        fs::create_directories(output);
        programs.emplace_back([&, i, output] { runs[i] = run_main(args, cwd, output); });
    }
    for (auto& program : programs) program.join();
    return runs;
}

TEST(TwoProcesses, StartingTogetherOnANewDatabaseBothFillItWithoutAClash) {
    // Both may find no file and fill it at once: the second filler's rows are already
    // there, which is no failure. A program that opens the file in the moment between
    // the other's creating it and filling it finds settings missing and fills them in
    // too. The race is won at random: a few rounds see both orders.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempFolder cwd("wxtwo"), outputs("wxtwo-out");
        for (const auto& run : run_together(2, {"--headless", "--fast", "--call", "get_dict"}, cwd.path(), outputs))
            EXPECT_EQ(run.out.find("UNIQUE constraint failed"), std::string::npos) << run.out;
        auto connection = store::db_conn::Connection((cwd / "app.db").string(), std::chrono::seconds(5));
        auto count = connection.prepare("SELECT count(*) FROM dict");
        ASSERT_TRUE(count.step());
        // The 30 defaults of a new database, the screen-reader switch's setting, the 4.x
        // send key, the seven of account safety, the window's size, the stop key and the
        // list rule's notice.
        EXPECT_EQ(count.column_value(0), 42);
    }
}

TEST(ManyProcesses, SixteenStartingTogetherInANewFolderAllStartCleanly) {
    TempFolder cwd("wxmany"), outputs("wxmany-out");
    for (const auto& run : run_together(16, {"--headless", "--fast", "--call", "get_dict"}, cwd.path(), outputs)) {
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("\"moment_num\":\"100\""), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("出错"), std::string::npos) << run.out;
    }
    auto connection = store::db_conn::Connection((cwd / "app.db").string(), std::chrono::seconds(5));
    auto count = connection.prepare("SELECT count(*) FROM dict");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.column_value(0), 42);
}

TEST(TwoProcesses, WritingTogetherLoseNoRow) {
    TempFolder cwd("wxtwo"), outputs("wxtwo-out");
    ASSERT_EQ(run_main({"--headless", "--fast", "--call", "get_dict"}, cwd.path(), outputs.path()).exit_code, 0);
    store::db_conn::Connection((cwd / "app.db").string(), std::chrono::seconds(5))
        .execute("CREATE TABLE notes (id INTEGER PRIMARY KEY, name TEXT)");
    std::vector<std::string> args = {"--headless", "--fast"};
    for (int i = 0; i < 25; ++i) {
        args.insert(args.end(), {"--call", "insert", R"(["notes", {"name": "n"}])"});
        args.insert(args.end(), {"--call", "update_dict", R"(["contract_skip_num", ")" + std::to_string(i) + "\"]"});
        args.insert(args.end(), {"--call", "select", R"(["notes"])"});
    }
    for (const auto& run : run_together(2, args, cwd.path(), outputs)) {
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out.find("=> insert null"), std::string::npos) << run.out;  // a failed insert
        EXPECT_EQ(run.out.find("报错"), std::string::npos) << run.out;
    }
    const auto last = run_main({"--headless", "--fast", "--call", "select", R"(["notes"])", "--call",
                                "get_dict"},
                               cwd.path(), outputs.path());
    const std::string prefix = "=> select ";
    const auto at = last.out.find(prefix);
    ASSERT_NE(at, std::string::npos) << last.out;
    const auto rows = nlohmann::json::parse(last.out.substr(at + prefix.size(), last.out.find('\n', at) - at - prefix.size()));
    EXPECT_EQ(rows.size(), 50u);
    EXPECT_NE(last.out.find("\"contract_skip_num\":\"24\""), std::string::npos);
}

}  // namespace

// --- the self-check on the simulated desktop ---

namespace {

struct SelfCheck {
    Run run;
    nlohmann::json report;
};

SelfCheck self_check(const fs::path& work, const fs::path& output, const std::string& scenario,
                     std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--self-check", "--simulate", "--fast", "--report", (work / "check.json").string()};
    if (!scenario.empty()) {
        write_file(work / "scenario.json", scenario);
        args.insert(args.end(), {"--sim-scenario", (work / "scenario.json").string()});
    }
    args.insert(args.end(), extra.begin(), extra.end());
    SelfCheck check;
    check.run = run_main(args, work, output);
    check.report = nlohmann::json::parse(read_file(work / "check.json"), nullptr, false);
    return check;
}

std::vector<std::string> failed_lines(const std::string& out) {
    std::vector<std::string> failed;
    for (const auto& line : lines_of(out))
        if (line.rfind("FAIL ", 0) == 0) failed.push_back(line);
    return failed;
}

}  // namespace

// The account each instance's actions are recorded under: its window's nickname, or none.
TEST_F(CommandLine, SelfCheckReportsTheSignedInAccountItFinds) {
    const auto check = self_check(work.path(), output.path(),
                                  R"({"instances": [{"account": "甲的微信"}, {}]})");
    EXPECT_TRUE(has_line(check.run.out, "ok   WeChat 1004 signed-in account: nickname shown: 甲的微信")) << check.run.out;
    EXPECT_TRUE(has_line(check.run.out,
                         "ok   WeChat 1008 signed-in account: no nickname shown: unless its profile card shows a "
                         "WeChat id, the record counts it as 未识别的账号"))
        << check.run.out;
}

TEST_F(CommandLine, SelfCheckPassesOnTheBuiltInDesktopWithOneLinePerCheckAndItsDetails) {
    const auto check = self_check(work.path(), output.path(), "");
    EXPECT_EQ(check.run.exit_code, 0) << check.run.out << check.run.err;
    EXPECT_TRUE(failed_lines(check.run.out).empty()) << check.run.out;
    ASSERT_TRUE(check.report.is_object());
    const auto& checks = check.report["checks"];
    size_t ok_lines = 0;
    for (const auto& line : lines_of(check.run.out)) ok_lines += line.rfind("ok   ", 0) == 0;
    EXPECT_EQ(ok_lines, checks.size());
    EXPECT_EQ(lines_of(check.run.out).at(0), "ok   program: wxassist " WX_VERSION);
    // Each instance: its process with integrity, its main window, the two buttons the
    // tasks start from, found by the tasks' own lookup; and a dump of its tree.
    EXPECT_TRUE(has_line(check.run.out, "ok   WeChat 1004 controls of the main window: 3 of 3 controls found"))
        << check.run.out;
    bool saw_process = false;
    for (const auto& entry : checks)
        if (entry["name"] == "WeChat 1004 process") {
            saw_process = true;
            EXPECT_EQ(entry["details"]["integrity"], "medium");
            EXPECT_EQ(entry["details"]["file_version"], "3.9.12.55");  // the scenario's default
        }
    EXPECT_TRUE(saw_process);
    const auto& tree = check.report["trees"]["1004"];
    EXPECT_EQ(tree["class"], "WeChatMainWndForPC");
    EXPECT_GT(tree["elements"].get<int>(), 5);
    EXPECT_EQ(check.report["tree_bounds"]["depth"], 12);
}

TEST_F(CommandLine, SelfCheckNamesAControlThatIsMissing) {
    const auto check = self_check(work.path(), output.path(), R"({"instances": [{"missing_buttons": ["朋友圈"]}]})");
    EXPECT_EQ(check.run.exit_code, 1);
    const auto failed = failed_lines(check.run.out);
    ASSERT_EQ(failed.size(), 1u) << check.run.out;
    EXPECT_NE(failed[0].find("missing: moments_button (Button 朋友圈)"), std::string::npos) << failed[0];
    EXPECT_NE(failed[0].find("2 of 3 controls found"), std::string::npos) << failed[0];
}

TEST_F(CommandLine, SelfCheckSaysWhenWeChatRunsAsAdministratorAndWhenNoWeChatRuns) {
    auto check = self_check(work.path(), output.path(), R"({"instances": [{"elevated": true}]})");
    EXPECT_EQ(check.run.exit_code, 1);
    auto failed = failed_lines(check.run.out);
    ASSERT_EQ(failed.size(), 1u) << check.run.out;
    EXPECT_NE(failed[0].find("integrity high (ours medium): 微信以管理员身份运行, 请以管理员身份运行本程序"),
              std::string::npos)
        << failed[0];

    check = self_check(work.path(), output.path(), R"({"instances": []})");
    EXPECT_EQ(check.run.exit_code, 1);
    failed = failed_lines(check.run.out);
    ASSERT_EQ(failed.size(), 1u) << check.run.out;
    EXPECT_NE(failed[0].find("WeChat processes: none running"), std::string::npos) << failed[0];
}

TEST_F(CommandLine, SelfCheckOpensTheViewsOnlyWhenAsked) {
    const std::string one = R"({"instances": [{"contacts": [{"name": "阿明", "letter": "A"}]}]})";
    const auto closed = self_check(work.path(), output.path(), one);
    const auto opened = self_check(work.path(), output.path(), one, {"--self-check-open"});
    EXPECT_EQ(opened.run.exit_code, 0) << opened.run.out;
    auto names = [](const nlohmann::json& report) {
        std::vector<std::string> found;
        for (const auto& entry : report["checks"]) found.push_back(entry["name"]);
        return found;
    };
    const auto closed_names = names(closed.report);
    const auto opened_names = names(opened.report);
    EXPECT_EQ(std::count(closed_names.begin(), closed_names.end(), "WeChat 1004 controls of the contacts view"), 0);
    EXPECT_EQ(std::count(opened_names.begin(), opened_names.end(), "WeChat 1004 controls of the contacts view"), 1);
    EXPECT_EQ(std::count(opened_names.begin(), opened_names.end(), "WeChat 1004 controls of the Moments"), 1);
}

TEST_F(CommandLine, SelfCheckReportsBothFamiliesAndFailsABlockedTree) {
    const auto check = self_check(work.path(), output.path(),
                                  R"({"instances": [{}, {"image_name": "Weixin.exe", "tree": "blocked"}]})");
    EXPECT_EQ(check.run.exit_code, 1);
    const auto failed = failed_lines(check.run.out);
    ASSERT_EQ(failed.size(), 1u) << check.run.out;
    EXPECT_EQ(failed[0].rfind("FAIL WeChat 1008 automation tree: WeChat 4.x, version 4.1.0.21, "
                              "C:\\Program Files\\Tencent\\Weixin\\Weixin.exe, tree blocked",
                              0),
              0u)
        << failed[0];
    EXPECT_NE(failed[0].find(wechat::blocked_tree_remedy), std::string::npos) << failed[0];
    EXPECT_TRUE(has_line(check.run.out, "ok   WeChat processes: 2 running, 1 of them WeChat 3.x"))
        << check.run.out;
    bool saw_3x = false;
    for (const auto& entry : check.report["checks"]) {
        if (entry["name"] != "WeChat 1004 automation tree") continue;
        saw_3x = true;
        EXPECT_TRUE(entry["ok"].get<bool>());
        EXPECT_EQ(entry["details"]["family"], "3.x");
        EXPECT_EQ(entry["details"]["version"], "3.9.12.55");
        EXPECT_EQ(entry["details"]["tree"]["state"], "exposed");
    }
    EXPECT_TRUE(saw_3x) << check.run.out;
}

TEST_F(CommandLine, SelfCheckWithTheScreenReaderFlagProbesThe4xLocators) {
    const auto check = self_check(work.path(), output.path(), R"({"instances": [{"image_name": "Weixin.exe"}]})",
                                  {"--screen-reader"});
    EXPECT_EQ(check.run.exit_code, 0) << check.run.out;
    EXPECT_TRUE(has_line(check.run.out, "ok   screen-reader flag: set by this program")) << check.run.out;
    const auto lines = lines_of(check.run.out);
    const auto tree = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("ok   WeChat 1004 automation tree: WeChat 4.x", 0) == 0;
    });
    ASSERT_NE(tree, lines.end()) << check.run.out;
    EXPECT_NE(tree->find("main_tabbar found, search_edit found, contact_list missing, chat_session_cell found, "
                         "chat_input_field found"),
              std::string::npos)
        << *tree;
}

TEST_F(CommandLine, SelfCheckOptionsGoTogether) {
    const auto run = run_main({"--report", "x.json"}, work.path(), output.path());
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("go with --self-check"), std::string::npos) << run.err;
}

TEST_F(CommandLine, ATaskSaysSoWhenWeChatRunsAsAdministratorAndLeavesThatInstanceAlone) {
    write_file(work.path() / "scenario.json", R"({"instances": [{"elevated": true}]})");
    const auto run = run_main({"--headless", "--fast", "--sim-scenario", (work.path() / "scenario.json").string(),
                               "--call", "moment_run"},
                              work.path(), output.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("微信以管理员身份运行, 请以管理员身份运行本程序 e"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("微信没有正常登录"), std::string::npos) << run.out;
}

// Each instance's controls are sought in its own windows: a second instance that lacks
// a button fails although the first one shows it.
TEST_F(CommandLine, SelfCheckLooksForTheControlsInEachInstanceOwnWindow) {
    const auto check = self_check(work.path(), output.path(),
                                  R"({"instances": [{}, {"missing_buttons": ["朋友圈"]}]})");
    EXPECT_EQ(check.run.exit_code, 1);
    const auto failed = failed_lines(check.run.out);
    ASSERT_EQ(failed.size(), 1u) << check.run.out;
    EXPECT_EQ(failed[0].rfind("FAIL WeChat 1008 controls of the main window: 2 of 3 controls found; missing: "
                              "moments_button (Button 朋友圈) [built-in]",
                              0),
              0u)
        << failed[0];
    EXPECT_TRUE(has_line(check.run.out, "ok   WeChat 1004 controls of the main window: 3 of 3 controls found"))
        << check.run.out;
    for (const auto& entry : check.report["checks"]) {
        if (entry["name"] != "WeChat 1004 controls of the main window") continue;
        EXPECT_EQ(entry["details"]["moments_button"]["source"], "built-in");
        EXPECT_EQ(entry["details"]["moments_button"]["found"], true);
    }
}

// The file --write-controls writes, used as controls.json, changes nothing: written
// again from it, it is the same file, and no line refuses any of it.
TEST_F(CommandLine, WriteControlsWritesAFileThatChangesNothingWhenUsed) {
    const fs::path exe = install_copy(work.path() / "program");
    const fs::path first = work.path() / "first.json";
    const auto written = run_main({"--write-controls", first.string()}, work.path(), output.path(), exe.string());
    ASSERT_EQ(written.exit_code, 0) << written.err;
    EXPECT_EQ(written.out, "");

    fs::copy_file(first, work.path() / "program" / "controls.json");
    const fs::path second = work.path() / "second.json";
    const auto again = run_main({"--write-controls", second.string()}, work.path(), output.path(), exe.string());
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(read_file(second), read_file(first));
    const auto document = nlohmann::json::parse(read_file(first));
    EXPECT_EQ(document["3.x"]["moments_button"]["name"], "朋友圈");
}

// A controls.json that is no regular file, or one too long, is one line naming it and
// the built-in table: the start goes on and the first call answers. `timeout` only ends
// a start that hangs (on a FIFO nobody writes), so that the case fails instead of the run.
TEST_F(CommandLine, AControlsFileThatIsNoSmallRegularFileIsOneLineAndTheStartGoesOn) {
    const fs::path program = work.path() / "program";
    const fs::path exe = install_copy(program);
    const fs::path file = program / "controls.json";
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* why;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "it is not a regular file"},
        {"a link to an endless device", [&] { fs::create_symlink("/dev/zero", file); }, "it is not a regular file"},
        {"a folder", [&] { fs::create_directory(file); }, "it is a folder, not a file"},
        {"a file over 1 MB",
         [&] { write_file(file, "{\"3.x\": {}, \"about\": \"" + std::string(1024 * 1024, 'x') + "\"}"); },
         "it is longer than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const auto run = run_main({"--headless", "--fast", "--call", "test_env"}, work.path(), output.path(),
                                  exe.string(), {"timeout", "30"});
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        EXPECT_TRUE(has_line(run.out, "=> test_env \"test\"")) << run.out;
        std::vector<std::string> about_the_file;
        for (const auto& line : lines_of(run.out))
            if (line.find("controls.json") != std::string::npos) about_the_file.push_back(line);
        ASSERT_EQ(about_the_file.size(), 1u) << run.out;
        EXPECT_NE(about_the_file[0].find("controls.json: " + file.string() + " cannot be read: " + c.why +
                                         "; the built-in entries are used"),
                  std::string::npos)
            << about_the_file[0];
        fs::remove_all(file);
    }
}

// The self-check shows what controls.json corrected, and fails on what it refused: an
// anchor the tasks would not count from is refused, not accepted and ignored.
TEST_F(CommandLine, SelfCheckShowsTheCorrectionFileAndFailsOnAnAnchorTheTasksDoNotUse) {
    const fs::path exe = install_copy(work.path() / "program");
    const auto check_with = [&](const std::string& corrections) {
        write_file(work.path() / "program" / "controls.json", corrections);
        return run_main({"--self-check", "--simulate", "--fast", "--report", (work.path() / "check.json").string()},
                        work.path(), output.path(), exe.string());
    };
    const auto kept = check_with(R"({"3.x": {"moments_button": {"name": "朋友圈"}},
                                     "4.x": {"post_more": {"offset": {"corner": "bottom_right", "dx": -40, "dy": -15}}}})");
    EXPECT_EQ(kept.exit_code, 0) << kept.out;
    EXPECT_TRUE(has_line(kept.out, "ok   controls.json: 2 entries corrected (3.x.moments_button, 4.x.post_more)"))
        << kept.out;

    const auto refused = check_with(R"({"4.x": {"post_more": {"anchor": "moments_list"}}})");
    EXPECT_EQ(refused.exit_code, 1) << refused.out;
    EXPECT_TRUE(has_line(refused.out,
                         "FAIL controls.json: no entry corrected: the built-in table; refused: controls.json: "
                         "4.x.post_more.anchor: expected \"moments_post\", the element the tasks count this point "
                         "from; the built-in entry is kept"))
        << refused.out;

    fs::remove(work.path() / "program" / "controls.json");
    const auto none = run_main({"--self-check", "--simulate", "--fast", "--report", (work.path() / "check.json").string()},
                               work.path(), output.path(), exe.string());
    EXPECT_TRUE(has_line(none.out, "ok   controls.json: no entry corrected: the built-in table")) << none.out;
}

// With the views opened, a 4.x instance's Moments popup is captured, read by the
// table's looks and saved beside the report for the user to send.
TEST_F(CommandLine, SelfCheckSavesACaptureOfThe4xMomentsPopup) {
    const auto check = self_check(work.path(), output.path(),
                                  R"({"instances": [{"image_name": "Weixin.exe", "scale": 1.5,
                                       "moments": [{"nickname": "甲", "text": "一"}]}]})",
                                  {"--self-check-open"});
    EXPECT_EQ(check.run.exit_code, 0) << check.run.out;
    const fs::path saved = work.path() / "check-moments-popup-1004.bmp";
    EXPECT_NE(check.run.out.find("ok   WeChat 1004 Moments popup capture: like entry reads as not_liked, saved to " +
                                 saved.string()),
              std::string::npos)
        << check.run.out;
    const std::string bmp = read_file(saved);
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    // 180 x 40 pixels at 100 %: the popup at 150 %.
    EXPECT_EQ(static_cast<unsigned char>(bmp[18]) | static_cast<unsigned char>(bmp[19]) << 8, 270);
    EXPECT_EQ(static_cast<unsigned char>(bmp[22]) | static_cast<unsigned char>(bmp[23]) << 8, 60);
}

// Moments inside the main window: that instance's Moments line fails, saying what the
// tasks do with it, and the main window is captured beside the report; nothing in it is
// looked up or closed.
TEST_F(CommandLine, SelfCheckCapturesTheMainWindowWhereMomentsShowsInsideIt) {
    const auto check = self_check(work.path(), output.path(),
                                  R"({"instances": [{"image_name": "Weixin.exe", "moments_in_main": true,
                                       "moments": [{"nickname": "甲", "text": "一"}]}]})",
                                  {"--self-check-open"});
    EXPECT_EQ(check.run.exit_code, 1) << check.run.out;
    const fs::path saved = work.path() / "check-moments-in-main-1004.bmp";
    EXPECT_NE(check.run.out.find("FAIL WeChat 1004 Moments: Moments shows inside the main window (no Moments window, "
                                 "no list of posts): the tasks leave this WeChat's Moments alone; the main window "
                                 "saved to " + saved.string()),
              std::string::npos)
        << check.run.out;
    EXPECT_EQ(check.run.out.find("controls of the Moments"), std::string::npos) << check.run.out;
    const std::string bmp = read_file(saved);
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    // The main window's 1000 x 800 pixels.
    EXPECT_EQ(static_cast<unsigned char>(bmp[18]) | static_cast<unsigned char>(bmp[19]) << 8, 1000);
    EXPECT_EQ(static_cast<unsigned char>(bmp[22]) | static_cast<unsigned char>(bmp[23]) << 8, 800);
}

// The self-check says per control which of its alternatives found it: on an English
// 4.1.8 the contacts tab by its English name, the chat input by its AutomationId.
TEST_F(CommandLine, SelfCheckSaysWhichAlternativeFoundEachControl) {
    const auto check = self_check(work.path(), output.path(),
                                  R"({"instances": [{"image_name": "Weixin.exe", "version": "4.1.8.29", "language": "en",
                                       "contacts": [{"nickname": "Anna"}]}]})");
    bool seen = false;
    for (const auto& entry : check.report["checks"]) {
        if (!entry["details"].contains("contacts_tab")) continue;
        seen = true;
        const auto& tab = entry["details"]["contacts_tab"];
        EXPECT_EQ(tab["found"], true) << tab.dump();
        EXPECT_EQ(tab["matched"], 1) << tab.dump();
        EXPECT_EQ(tab["matched_alternative"], "Button Name Contacts, en (guessed)") << tab.dump();
        EXPECT_EQ(tab["alternatives"].size(), 3u);
        EXPECT_EQ(tab["alternatives"][0], "Button Name 通讯录, zh-CN (guessed) [not for this instance]");
    }
    EXPECT_TRUE(seen) << check.report.dump();
}
