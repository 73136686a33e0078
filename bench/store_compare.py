#!/usr/bin/env python3
"""The store's operations beside the same operations done by Python's sqlite3 module, and
beside their floor: the same statements through SQLite's C API directly.

Runs bench_store_bench on a folder of its own (the store's operations and their floor,
BM_..._CApi, repeated and interleaved, the shortest run of each kept), then does what each
of its benchmarks does on the same app.db with Python's standard sqlite3 module (again the
shortest of several batches), and prints the times and both ratios. Every operation opens a
connection of its own, as the store does. Exits with 1 when an operation is slower than
Python's or more than 10% slower than its floor.

usage: store_compare.py BENCH_STORE_BENCH [BUILD_TYPE]
"""
import ast
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import time

TABLE_ROWS = 10_000
BATCHES = 20          # each Python operation runs in this many batches,
BATCH_SECONDS = 0.05  # each at least this long; the fastest batch counts
FLOOR_MARGIN = 1.10   # the store may take this much of its floor's time


def row_name(i):
    return f"联系人 {i}"


def row_tags(i):
    return f"['朋友', 'work', {i}]" if i % 3 == 0 else "plain note"


def timed(operation, setup=None, cleanup=None):
    """Wall time of one operation in microseconds: the mean of the fastest batch."""
    best = None
    for _ in range(BATCHES):
        total = 0.0
        runs = 0
        while total < BATCH_SECONDS or runs < 10:
            argument = setup() if setup else None
            started = time.perf_counter()
            result = operation(argument)
            total += time.perf_counter() - started
            if cleanup:
                cleanup(result)
            runs += 1
        mean = total / runs * 1e6
        best = mean if best is None else min(best, mean)
    return best


def compare(bench, build_type="?"):
    """Prints the table; returns the slowest ratio to Python's time and the largest to the floor."""
    bench = os.path.abspath(bench)
    # On a memory file system where there is one: an insert's journal syncs on a shared disk
    # take a millisecond that swings by a third from run to run, for the store, its floor and
    # Python alike, and would drown the differences this compares.
    memory = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
    with tempfile.TemporaryDirectory(prefix="wx-store-compare-", dir=memory) as folder:
        roaming = os.path.join(folder, "roaming")
        os.makedirs(roaming)
        env = dict(os.environ, WX_STORE_BENCH_DIR=folder)
        out = subprocess.run(
            [bench, "--benchmark_format=json", f"--benchmark_context=build_type={build_type}",
             "--benchmark_repetitions=20", "--benchmark_enable_random_interleaving=true",
             "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.05"],
            env=env, check=True, capture_output=True, text=True, cwd=folder).stdout
        report = json.loads(out[out.index("{"):])
        cxx = {b["run_name"]: b["real_time"] * {"ns": 1e-3, "us": 1, "ms": 1e3}[b["time_unit"]]
               for b in report["benchmarks"] if b.get("aggregate_name") == "min"}

        db = os.path.join(folder, "app.db")
        mac = os.path.join(roaming, "velk_mac.dat")

        def snapshot(_):
            exists = os.path.exists(db)
            connection = sqlite3.connect(db, timeout=5)
            settings = dict(connection.execute("SELECT key, value FROM dict").fetchall())
            connection.close()
            with open(mac, "rb") as f:
                settings["mac"] = f.read().decode()
            settings["software"] = "bench"
            return exists and settings

        def insert(_):
            connection = sqlite3.connect(db, timeout=5)
            cursor = connection.execute("INSERT INTO records (name, count, tags) VALUES (?, ?, ?)",
                                        ("新联系人", 1, "plain"))
            connection.commit()
            connection.close()
            return cursor.lastrowid

        def remove(row_id):
            connection = sqlite3.connect(db, timeout=5)
            connection.execute("DELETE FROM records WHERE id=?", (row_id,))
            connection.commit()
            connection.close()

        counter = {"i": 0}

        def next_row():
            i = counter["i"]
            counter["i"] = (i + 1) % TABLE_ROWS
            return i

        def update(i):
            connection = sqlite3.connect(db, timeout=5)
            connection.execute("UPDATE records SET name=?, count=?, tags=? WHERE id=?",
                               (row_name(i), str(i), row_tags(i), i + 1))
            connection.commit()
            connection.close()

        def as_list(value):
            if isinstance(value, str) and value.startswith("[") and value.endswith("]"):
                try:
                    parsed = ast.literal_eval(value)
                    if isinstance(parsed, list):
                        return parsed
                except (ValueError, SyntaxError):
                    pass
            return value

        def select_all(_):
            connection = sqlite3.connect(db, timeout=5)
            columns = [row[1] for row in connection.execute("PRAGMA table_info(records)")]
            order = " ORDER BY sort, id desc" if "sort" in columns else " ORDER By id DESC"
            cursor = connection.execute("SELECT * FROM records" + order)
            names = [d[0] for d in cursor.description]
            rows = [{n: as_list(v) for n, v in zip(names, row)} for row in cursor]
            connection.close()
            assert len(rows) == TABLE_ROWS
            return rows

        def select_one(i):
            connection = sqlite3.connect(db, timeout=5)
            cursor = connection.execute("SELECT * FROM records WHERE id=?", (i + 1,))
            names = [d[0] for d in cursor.description]
            row = cursor.fetchone()
            connection.close()
            return dict(zip(names, row))

        python = {
            "BM_SettingsSnapshotRead": timed(snapshot),
            "BM_PageTableInsert": timed(insert, cleanup=remove),
            "BM_PageTableUpdate": timed(update, setup=next_row),
            "BM_PageTableSelectAll": timed(select_all),
            "BM_PageTableSelectOne": timed(select_one, setup=next_row),
        }

    context = report["context"]
    print(f"store vs Python sqlite3 ({sqlite3.sqlite_version}) and vs the same statements through "
          f"SQLite's C API, on the same app.db, {TABLE_ROWS} rows; {context['num_cpus']} cores, "
          f"build {build_type}; each the fastest of several runs; app.db in {memory or 'the temporary folder'}")
    print(f"{'operation':<26}{'store us':>11}{'C API us':>11}{'Python us':>11}"
          f"{'Python/store':>14}{'store/C API':>13}")
    missed = []
    for name, py in python.items():
        ours = cxx[name]
        floor = cxx[name + "_CApi"]
        print(f"{name:<26}{ours:>11.1f}{floor:>11.1f}{py:>11.1f}{py / ours:>14.2f}{ours / floor:>13.2f}")
        if py < ours:
            missed.append(f"{name} slower than Python")
        if ours > floor * FLOOR_MARGIN:
            missed.append(f"{name} more than {FLOOR_MARGIN - 1:.0%} above its floor")
    worst_python = min(py / cxx[name] for name, py in python.items())
    worst_floor = max(cxx[name] / cxx[name + "_CApi"] for name in python)
    if missed:
        print("missed: " + "; ".join(missed))
    return worst_python, worst_floor


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    worst_python, worst_floor = compare(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "?")
    if worst_python < 1 or worst_floor > FLOOR_MARGIN:
        sys.exit(1)


if __name__ == "__main__":
    main()
