#!/usr/bin/env python3
"""Every performance figure of the program beside its target.

Runs each benchmark of a build (their own tables go to the screen as they run), the store
comparison and the memory of a headless broadcast, then prints one table: each figure, its
target, the ratio of the two and whether the figure meets it. Times in milliseconds follow
the machine's load and are shown for information; the targets are the ratios (the
program beside a bare page, the store beside Python and its floor), the counts of
automation calls and the memory. Exits with 1 when one of those misses (or could not be
measured), with 0 when all meet their targets.

usage: report.py BUILD_FOLDER BUILD_TYPE
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import broadcast_rss  # noqa: E402
import store_compare  # noqa: E402


def run_benchmark(build, name, build_type):
    """Runs bench/bench_NAME_bench; its results as a list of Google Benchmark records."""
    program = os.path.join(build, "bench", f"bench_{name}_bench")
    if not os.access(program, os.X_OK):
        return None
    print(f"== bench_{name}_bench", flush=True)
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([program, f"--benchmark_context=build_type={build_type}", f"--benchmark_out={out.name}",
                        "--benchmark_out_format=json"], check=True)
        return json.load(open(out.name, encoding="utf-8"))["benchmarks"]


def record(results, name, label=None):
    """The record of that benchmark (and label), or nothing when it did not run."""
    for result in results or []:
        if result["name"].startswith(name) and (label is None or result.get("label") == label) \
                and not result.get("error_occurred"):
            return result
    return None


def milliseconds(result):
    if result is None:
        return None
    return result["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1, "s": 1e3}[result["time_unit"]]


def counter(result, name):
    return None if result is None else result.get(name)


class Row:
    def __init__(self, figure, value, unit, target, at_most=True, information=False):
        self.figure, self.value, self.unit, self.target, self.at_most = figure, value, unit, target, at_most
        self.information = information  # shown beside its aim, never a miss

    def met(self):
        if self.value is None:
            return False
        return self.value <= self.target if self.at_most else self.value >= self.target

    def line(self):
        measured = "not measured" if self.value is None else f"{self.value:.2f} {self.unit}".strip()
        target = f"{'<=' if self.at_most else '>='} {self.target:g} {self.unit}".strip()
        ratio = "" if self.value is None else f"{self.value / self.target:.2f}"
        verdict = "info" if self.information else "ok" if self.met() else "MISSED"
        return f"{self.figure:<62}{measured:>16}{target:>14}{ratio:>8}  {verdict}"


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    build, build_type = sys.argv[1], sys.argv[2]
    print(f"== {os.cpu_count()} cores, build type {build_type}, load average "
          f"{' '.join(f'{load:.1f}' for load in os.getloadavg())}", flush=True)
    moments = run_benchmark(build, "moment_step", build_type)
    contacts = run_benchmark(build, "contact_step", build_type)
    run_benchmark(build, "uia_lookup", build_type)
    host = run_benchmark(build, "host_api", build_type)
    record_results = run_benchmark(build, "record", build_type)
    print("== store beside Python and beside SQLite's C API", flush=True)
    worst_python, worst_floor = store_compare.compare(os.path.join(build, "bench", "bench_store_bench"), build_type)
    print("== memory", flush=True)
    peak = broadcast_rss.peak_rss_mb(os.path.join(build, "main"))
    window = run_benchmark(build, "window_start", build_type)
    if window is None:
        print("(start to the page's first call in a real window: this build has no window toolkit)")

    start = record(window, "BM_WindowStartBesideABarePage")
    program_ms, bare_ms = counter(start, "median_ms"), counter(start, "bare_median_ms")
    start_ratio = counter(start, "median_ratio")
    if bare_ms is not None:
        print(f"(a bare WebKitGTK page on the same display: {bare_ms:.0f} ms to its first message; the program's "
              f"time over it, pair by pair: median {start_ratio:.3f}, middle half "
              f"{counter(start, 'ratio_low'):.3f}-{counter(start, 'ratio_high'):.3f})")
    rows = [
        Row("main --headless, start to the first served call", milliseconds(record(host, "BM_StartUpToFirstCall")),
            "ms", 20, information=True),
        Row("peak RSS of a headless broadcast to 100 contacts", peak, "MB", 10),
        Row("start to the page's first host call in a real window (Xvfb)", program_ms, "ms", 300, information=True),
        # What of that start is the program's own: its time over a bare WebKitGTK page's.
        # The program opens two web views (the splash window's and its own) where the bare
        # page opens one: under load the second's share of the processor shows.
        Row("window start beside a bare WebKitGTK page (time, median pair)", start_ratio, "x", 1.1),
        Row("automation calls per Moments post step (native find)",
            counter(record(moments, "BM_PostStepPass", "native find"), "calls_per_post"), "", 20),
        Row("automation calls per 4.x Moments post step, popup read from the screen",
            counter(record(moments, "BM_Weixin4PostStepPass", "4.x, popup read from the screen"), "calls_per_pass"),
            "", 15),
        Row("automation calls per 4.x Moments post step, popup in the tree",
            counter(record(moments, "BM_Weixin4PostStepPass", "4.x, popup in the tree"), "calls_per_pass"), "", 15),
        Row("automation calls per contact step (native find)",
            counter(record(contacts, "BM_ContactStep", "native find"), "calls_per_step"), "", 10),
        Row("automation calls per WeChat 4.x contact step (native find)",
            counter(record(contacts, "BM_Weixin4ContactStep", "native find"), "calls_per_step"), "", 12),
        # What the action record adds as it grows: pairs of contact steps' record queries
        # (and of starts) in two working directories, taken in turn.
        Row("record: 10,000-contact broadcast, last tenth beside first",
            counter(record(record_results, "BM_BroadcastLastTenthBesideFirst"), "median_ratio"), "x", 1.2),
        Row("record: contact step, 1,000,000 rows beside empty",
            counter(record(record_results, "BM_ContactStepWithAMillionRowsBesideEmpty"), "median_ratio"), "x", 1.2),
        Row("record: start to first call, 1,000,000 rows beside empty",
            counter(record(record_results, "BM_StartUpWithAMillionRowsBesideEmpty"), "median_ratio"), "x", 2),
        # Python's time over the store's, for the operation where it is smallest.
        Row("store beside Python's sqlite3 (speed-up, slowest operation)", worst_python, "x", 1, at_most=False),
        # The store's time over the same statements through the C API, where it is largest.
        Row("store beside SQLite's C API (time, worst operation)", worst_floor, "x", store_compare.FLOOR_MARGIN),
    ]
    print()
    print(f"{'figure':<62}{'measured':>16}{'target':>14}{'ratio':>8}")
    for row in rows:
        print(row.line())
    missed = [row.figure for row in rows if not row.information and not row.met()]
    targets = sum(not row.information for row in rows)
    print("every target is met" if not missed else f"{len(missed)} of {targets} targets missed")
    sys.exit(1 if missed else 0)


if __name__ == "__main__":
    main()
