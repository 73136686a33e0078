// The action record as it grows: what a contact step asks of it (today's count against
// the daily limit, the repeat guard, the message's row written ahead and kept, the skip
// count) at the end of a broadcast beside its start, and with a record of a million rows
// beside an empty one; and the program's start to its first call on each. Each pair is
// taken in turn, in two working directories of their own (on /dev/shm where there is
// one, so that disk syncs do not drown what is compared): the median of the pairs'
// ratios holds while the machine's load moves.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/g.h"
#include "platform/clock.h"
#include "platform/services.h"
#include "safety/safety.h"
#include "store/db_actions.h"
#include "store/db_conn.h"
#include "store/db_dict.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace db_actions = store::db_actions;

constexpr int broadcast_contacts = 10'000;
constexpr int tenth = broadcast_contacts / 10;
constexpr int million = 1'000'000;
constexpr int start_pairs = 21;
const safety::Account account{"3.x", "群发的微信"};

fs::path bench_root;
void remove_bench_root() {
    std::error_code ignored;
    fs::remove_all(bench_root, ignored);
}

// A folder of the benchmark's own for everything it makes, removed at exit.
const fs::path& root() {
    static const bool made = [] {
        const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "wx_record_bench_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        bench_root = pattern;
        std::atexit(remove_bench_root);
        app::g().config_ini["software"] = "bench";
        static platform::RealClock clock;  // the record's times are the wall time's
        platform::services().clock = &clock;
        return true;
    }();
    (void)made;
    return bench_root;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A working directory with its settings and the record's table, as the program's start
// makes them, with the broadcast's default settings: the repeat guard over 30 days, no
// daily limit (with one, the step also counts today's rows of the account, along their
// index: about 0.1 µs a row).
fs::path prepared_folder(const std::string& name) {
    const fs::path folder = root() / name;
    fs::create_directories(folder / "roaming");
    fs::current_path(folder);
    ::setenv("APPDATA", (folder / "roaming").c_str(), 1);
    store::db_conn::reset_settings_check();
    store::db_dict::refresh_snapshot();
    safety::prepare_store();
    return folder;
}

// What one contact step asks of the record, for the contact of this number.
void record_step(int contact) {
    const std::string name = "好友" + std::to_string(contact);
    const std::string id = "wx_" + std::to_string(contact);
    benchmark::DoNotOptimize(safety::limit_reached(db_actions::kind_message));
    benchmark::DoNotOptimize(safety::already_greeted(name, id));
    safety::ActionAhead sending(db_actions::kind_message, name, "你好", id);
    sending.done();
    store::db_dict::update("contract_skip_num", std::to_string(contact + 1));
}

double timed_step(const fs::path& folder, int contact) {
    fs::current_path(folder);
    const auto start = std::chrono::steady_clock::now();
    record_step(contact);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Steps in two folders in turn, the first of each pair alternating; the medians of each
// side and of the pairs' ratios (second over first).
struct Pairs {
    double first_ms, second_ms, ratio, ratio_low, ratio_high;
};
Pairs steps_in_turn(const fs::path& first, int first_contact, const fs::path& second, int second_contact, int count) {
    std::vector<double> a, b, ratios;
    for (int i = 0; i < count; ++i) {
        double ta, tb;
        if (i % 2 == 0) {
            ta = timed_step(first, first_contact + i);
            tb = timed_step(second, second_contact + i);
        } else {
            tb = timed_step(second, second_contact + i);
            ta = timed_step(first, first_contact + i);
        }
        a.push_back(ta);
        b.push_back(tb);
        ratios.push_back(tb / ta);
    }
    std::sort(ratios.begin(), ratios.end());
    return {median(a), median(b), median(ratios), ratios[ratios.size() / 4], ratios[ratios.size() * 3 / 4]};
}

void report(benchmark::State& state, const Pairs& pairs, const char* first, const char* second) {
    state.counters[std::string(first) + "_ms"] = pairs.first_ms;
    state.counters[std::string(second) + "_ms"] = pairs.second_ms;
    state.counters["median_ratio"] = pairs.ratio;
    state.counters["ratio_low"] = pairs.ratio_low;
    state.counters["ratio_high"] = pairs.ratio_high;
}

// The first tenth of a broadcast to 10,000 contacts beside its last tenth: the latter's
// folder holds the rows of the nine tenths before it, written by the same steps.
void BM_BroadcastLastTenthBesideFirst(benchmark::State& state) {
    safety::set_account(account);
    for (auto _ : state) {
        const fs::path start = prepared_folder(fmt::format("start-{}", state.iterations()));
        const fs::path end = prepared_folder(fmt::format("end-{}", state.iterations()));
        for (int contact = 0; contact < broadcast_contacts - tenth; ++contact) record_step(contact);
        const Pairs pairs = steps_in_turn(start, 0, end, broadcast_contacts - tenth, tenth);
        state.SetIterationTime(pairs.second_ms / 1000);
        report(state, pairs, "first_tenth", "last_tenth");
    }
}
BENCHMARK(BM_BroadcastLastTenthBesideFirst)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A text of the record's form `seconds` before now.
std::string time_before(std::chrono::system_clock::time_point now, long long seconds) {
    const std::time_t when = std::chrono::system_clock::to_time_t(now - std::chrono::seconds(seconds));
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// A million rows over the 89 days before now (the record keeps 90): twenty accounts,
// this one among them, messages to 100,000 contacts, likes and comments, written through
// SQLite's C API in one transaction; the record's own indexes come with its next use.
void fill_a_million_rows(const fs::path& folder) {
    sqlite3* db = nullptr;
    if (sqlite3_open((folder / "app.db").c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open app.db");
    // The rows first and the indexes after, as an older record meets the version that
    // brings them.
    sqlite3_exec(db,
                 "DROP INDEX IF EXISTS actions_by_account; DROP INDEX IF EXISTS actions_by_target; "
                 "DROP INDEX IF EXISTS actions_by_time; BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO actions (time, family, account, kind, target, text, contact_id) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    const auto now = std::chrono::system_clock::now();
    const long long span = 89LL * 24 * 3600;
    std::uint64_t seed = 12345;
    const auto next = [&] { return seed = seed * 6364136223846793005ULL + 1442695040888963407ULL, seed >> 33; };
    for (int row = 0; row < million; ++row) {
        const std::string when = time_before(now, static_cast<long long>(next() % span));
        const std::string who = row % 20 == 0 ? account.name : "微信" + std::to_string(row % 20);
        const int kind = static_cast<int>(next() % 10);
        const char* kind_text = kind < 6 ? db_actions::kind_message : kind < 9 ? db_actions::kind_like : db_actions::kind_comment;
        const auto contact = std::to_string(next() % 100'000);
        const std::string target = kind < 6 ? "好友" + contact : "动态" + contact;
        const std::string id = kind < 6 ? "wx_" + contact : "";
        const std::string text = kind == 8 ? "" : "你好";
        const std::string* values[] = {&when, &account.family, &who, nullptr, &target, &text, &id};
        for (int column = 0; column < 7; ++column) {
            if (column == 3)
                sqlite3_bind_text(insert, 4, kind_text, -1, SQLITE_STATIC);
            else
                sqlite3_bind_text(insert, column + 1, values[column]->c_str(), -1, SQLITE_TRANSIENT);
        }
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The folder with an empty record and the one with a million rows, made once.
struct TwoRecords {
    fs::path empty, full;
};
const TwoRecords& two_records() {
    static const TwoRecords records = [] {
        TwoRecords made{prepared_folder("empty"), prepared_folder("million")};
        fill_a_million_rows(made.full);
        fs::current_path(made.full);
        db_actions::prepare();  // the indexes, as the first start after an update makes them
        return made;
    }();
    return records;
}

void BM_ContactStepWithAMillionRowsBesideEmpty(benchmark::State& state) {
    safety::set_account(account);
    const TwoRecords& records = two_records();
    for (auto _ : state) {
        const Pairs pairs = steps_in_turn(records.empty, 0, records.full, 0, tenth);
        state.SetIterationTime(pairs.second_ms / 1000);
        report(state, pairs, "empty", "million");
    }
}
BENCHMARK(BM_ContactStepWithAMillionRowsBesideEmpty)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The program from its start to its first call's answer and its end, in that folder.
double start_to_first_call_ms(const fs::path& folder) {
    const std::string exe = WX_MAIN_EXE;
    char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>("--headless"), const_cast<char*>("--fast"),
                    const_cast<char*>("--call"), const_cast<char*>("test_env"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    fs::current_path(folder);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ) != 0)
        throw std::runtime_error("cannot start the program");
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the program failed");
    return ms;
}

void BM_StartUpWithAMillionRowsBesideEmpty(benchmark::State& state) {
    const TwoRecords& records = two_records();
    for (auto _ : state) {
        try {
            for (const auto& folder : {records.empty, records.full}) start_to_first_call_ms(folder);  // warm
            std::vector<double> empty, full, ratios;
            for (int i = 0; i < start_pairs; ++i) {
                double te, tf;
                if (i % 2 == 0) {
                    te = start_to_first_call_ms(records.empty);
                    tf = start_to_first_call_ms(records.full);
                } else {
                    tf = start_to_first_call_ms(records.full);
                    te = start_to_first_call_ms(records.empty);
                }
                empty.push_back(te);
                full.push_back(tf);
                ratios.push_back(tf / te);
            }
            std::sort(ratios.begin(), ratios.end());
            const Pairs pairs{median(empty), median(full), median(ratios), ratios[ratios.size() / 4],
                              ratios[ratios.size() * 3 / 4]};
            state.SetIterationTime(pairs.second_ms / 1000);
            report(state, pairs, "empty", "million");
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            break;
        }
    }
}
BENCHMARK(BM_StartUpWithAMillionRowsBesideEmpty)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
