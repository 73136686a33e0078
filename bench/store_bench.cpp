// The store's costs: a settings snapshot read (one connection, 30 rows, the identifier
// file) and the page's table operations on a table of 10,000 rows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/g.h"
#include "store/db_conn.h"
#include "store/db_dict.h"
#include "store/db_utils.h"

namespace {

namespace fs = std::filesystem;
using platform::Json;

constexpr int table_rows = 10'000;

fs::path bench_folder;
void remove_bench_folder() {
    std::error_code ignored;
    fs::remove_all(bench_folder, ignored);
}

std::string row_name(int i) { return "联系人 " + std::to_string(i); }
std::string row_tags(int i) { return i % 3 == 0 ? "['朋友', 'work', " + std::to_string(i) + "]" : "plain note"; }

// A working directory and roaming folder of the benchmark's own, with a page table of
// table_rows rows; every third row holds a stored list.
void prepare_store() {
    static const bool prepared = [] {
        // WX_STORE_BENCH_DIR names a folder of the caller's (bench/store_compare.py runs
        // the same operations on the same file); otherwise a temporary one.
        fs::path base;
        if (const char* given = std::getenv("WX_STORE_BENCH_DIR"); given && *given) {
            base = given;
        } else {
            std::string pattern = (fs::temp_directory_path() / "wx_store_bench_XXXXXX").string();
            if (!mkdtemp(pattern.data())) std::abort();
            base = bench_folder = pattern;
            std::atexit(remove_bench_folder);
        }
        fs::create_directories(base / "roaming");
        fs::current_path(base);
        setenv("APPDATA", (base / "roaming").c_str(), 1);
        app::g().config_ini["software"] = "bench";

        auto connection = store::db_conn::get_connection();
        connection.execute("CREATE TABLE records (id INTEGER PRIMARY KEY, name TEXT, count INTEGER, tags TEXT)");
        store::db_conn::Transaction transaction(connection);
        auto insert = connection.prepare("INSERT INTO records (name, count, tags) VALUES (?, ?, ?)");
        for (int i = 0; i < table_rows; ++i) {
            insert.bind_text(1, row_name(i));
            insert.bind(2, Json(i));
            insert.bind_text(3, row_tags(i));
            insert.run();
        }
        transaction.commit();
        return true;
    }();
    (void)prepared;
}

void BM_SettingsSnapshotRead(benchmark::State& state) {
    prepare_store();
    for (auto _ : state) {
        auto snapshot = store::db_dict::select();
        if (!snapshot) state.SkipWithError("the snapshot read failed");
        benchmark::DoNotOptimize(snapshot);
    }
}
BENCHMARK(BM_SettingsSnapshotRead)->Unit(benchmark::kMicrosecond);

void BM_PageTableInsert(benchmark::State& state) {
    prepare_store();
    const Json row = {{"name", "新联系人"}, {"count", 1}, {"tags", "plain"}};
    for (auto _ : state) {
        const Json id = store::db_utils::insert("records", row);
        if (id.is_null()) state.SkipWithError("the insert failed");
        state.PauseTiming();
        store::db_utils::remove("records", id);  // the table stays at its size
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PageTableInsert)->Unit(benchmark::kMicrosecond);

void BM_PageTableUpdate(benchmark::State& state) {
    prepare_store();
    // Each row gets the values it holds, so the table stays as prepared for the others.
    int i = 0;
    for (auto _ : state) {
        store::db_utils::update("records", {{"id", i + 1}, {"name", row_name(i)}, {"count", i}, {"tags", row_tags(i)}});
        i = (i + 1) % table_rows;
    }
}
BENCHMARK(BM_PageTableUpdate)->Unit(benchmark::kMicrosecond);

void BM_PageTableSelectAll(benchmark::State& state) {
    prepare_store();
    for (auto _ : state) {
        const Json rows = store::db_utils::select("records");
        if (rows.size() != static_cast<size_t>(table_rows)) state.SkipWithError("the select missed rows");
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * table_rows);
}
BENCHMARK(BM_PageTableSelectAll)->Unit(benchmark::kMillisecond);

void BM_PageTableSelectOne(benchmark::State& state) {
    prepare_store();
    long long id = 1;
    for (auto _ : state) {
        const Json row = store::db_utils::select_one("records", {{"id", id}});
        if (row.is_null()) state.SkipWithError("the row was not found");
        id = id % table_rows + 1;
        benchmark::DoNotOptimize(row);
    }
}
BENCHMARK(BM_PageTableSelectOne)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
