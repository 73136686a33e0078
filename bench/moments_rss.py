#!/usr/bin/env python3
"""Resident memory of the headless program over an endless Moments run on the virtual clock.

Runs `main --headless --fast --call moment_run` on a WeChat 4.x instance whose feed has
two posts and no end to its task (a liker at the feed's end looks again and again, each
look pressing keys and turning the wheel on the simulated desktop), for SECONDS of real
time (600 by default); reads the program's resident set size every 10 s and prints each
reading and the peak; kills the program at the end. Exits non-zero when the peak is 50 MB or more. usage: moments_rss.py MAIN [SECONDS]
"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

LIMIT_MB = 50


def rss_kb(pid):
    with open(f"/proc/{pid}/status", encoding="utf-8") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def run(program, seconds):
    program = os.path.abspath(program)
    instance = {"image_name": "Weixin.exe", "tree": "exposed",
                "moments": [{"nickname": "安娜", "text": "周末去爬山"}, {"nickname": "白露", "text": "新年快乐"}]}
    with tempfile.TemporaryDirectory(prefix="wx-moments-rss-") as folder:
        scenario = os.path.join(folder, "scenario.json")
        with open(scenario, "w", encoding="utf-8") as f:
            json.dump({"instances": [instance]}, f, ensure_ascii=False)
        os.makedirs(os.path.join(folder, "appdata"))
        env = dict(os.environ, APPDATA=os.path.join(folder, "appdata"))
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        with open(os.path.join(folder, "out.txt"), "wb") as out:
            child = subprocess.Popen(
                [program, "--headless", "--fast", "--sim-scenario", scenario, "--call", "moment_run"],
                cwd=folder, env=env, stdout=out, stderr=subprocess.STDOUT)
            start = time.monotonic()
            peak = 0
            try:
                while time.monotonic() - start < seconds and child.poll() is None:
                    time.sleep(min(10, max(0.1, seconds - (time.monotonic() - start))))
                    if child.poll() is not None:
                        break
                    kb = rss_kb(child.pid)
                    peak = max(peak, kb)
                    print(f"{time.monotonic() - start:6.0f} s: RSS {kb / 1024:.1f} MB", flush=True)
            finally:
                ended_by_itself = child.poll() is not None
                if not ended_by_itself:
                    child.send_signal(signal.SIGKILL)
                child.wait()
        lines = sum(1 for _ in open(os.path.join(folder, "out.txt"), "rb"))
    if ended_by_itself:
        sys.exit(f"the run ended by itself (exit code {child.returncode}) before {seconds} s")
    print(f"endless --fast Moments run, {seconds} s: peak RSS {peak / 1024:.1f} MB "
          f"(target < {LIMIT_MB} MB), {lines} lines printed")
    return peak / 1024


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    peak = run(sys.argv[1], float(sys.argv[2]) if len(sys.argv) > 2 else 600)
    sys.exit(0 if peak < LIMIT_MB else 1)


if __name__ == "__main__":
    main()
