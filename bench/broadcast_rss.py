#!/usr/bin/env python3
"""Peak resident memory of the headless program during a 100-contact broadcast.

Runs `main --headless --fast --sim-scenario <100 contacts> --call update_dict
'["contract_num","100"]' --call contract_run` in a fresh working directory under GNU time,
which reports the program's peak resident set size. (The child's getrusage seen from
Python would count the Python process it was forked from.) usage: broadcast_rss.py MAIN
"""
import json
import os
import subprocess
import sys
import tempfile

CONTACTS = 100


def peak_rss_mb(program):
    """The peak RSS in MB of one headless broadcast to CONTACTS contacts; exits on a failure."""
    program = os.path.abspath(program)
    contacts = [{"name": f"好友{i}", "letter": "A", "wechat_id": f"wx_{i}"} for i in range(CONTACTS)]
    with tempfile.TemporaryDirectory(prefix="wx-rss-") as folder:
        scenario = os.path.join(folder, "scenario.json")
        with open(scenario, "w", encoding="utf-8") as f:
            json.dump({"instances": [{"contacts": contacts}]}, f, ensure_ascii=False)
        os.makedirs(os.path.join(folder, "appdata"))
        env = dict(os.environ, APPDATA=os.path.join(folder, "appdata"))
        peak_file = os.path.join(folder, "peak_kb")
        child = subprocess.Popen(
            ["/usr/bin/time", "-o", peak_file, "-f", "%M", program, "--headless", "--fast", "--sim-scenario", scenario, "--sim-report",
             os.path.join(folder, "report.json"), "--call", "update_dict", '["contract_num","100"]',
             "--call", "contract_run"],
            cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        output = child.stdout.read().decode(errors="replace")
        child.wait()
        with open(peak_file, encoding="utf-8") as f:
            peak_kb = int(f.read().split()[-1])
        with open(os.path.join(folder, "report.json"), encoding="utf-8") as f:
            sent = len(json.load(f)["instances"][0]["messages"])
    if child.returncode != 0 or "=> contract_run null" not in output:
        print(output[-2000:])
        sys.exit(f"the broadcast failed (exit code {child.returncode})")
    print(f"headless broadcast to {CONTACTS} contacts ({sent} messages sent): "
          f"peak RSS {peak_kb / 1024:.1f} MB; {os.cpu_count()} cores")
    return peak_kb / 1024


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    peak_rss_mb(sys.argv[1])


if __name__ == "__main__":
    main()
