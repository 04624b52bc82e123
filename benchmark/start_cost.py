"""What a command costs from its start: the CPU it uses (user and system
time of the process and its threads, from wait4) and, for those that click, the time from its start to the press the
recorder saw. Run inside a session bus (dbus-run-session), on the bench's
display.

    start_cost.py PELORIN RECORDER GEOMETRY X Y RUNS

One line per command, tab-separated: its name, then the medians over RUNS
of CPU ms, first press ms ("-" where it clicks nothing) and wall ms.
"""

import os
import statistics
import subprocess
import sys
import time

pelorin, recorder, geometry, x, y, runs = sys.argv[1:7]
runs = int(runs)
log = "/tmp/pelorin-start-cost-%d.log" % time.monotonic_ns()
open(log, "w").close()
rec = subprocess.Popen([recorder, "--geometry", geometry, "--override-redirect", "--name", "pelorin-xrec",
                        "--log", log])


def downs():
    with open(log) as f:
        return [int(line.split()[3]) for line in f if line.startswith("down ")]


def wait_for(check, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if check():
            return True
        time.sleep(0.01)
    return False


if not wait_for(lambda: "ready" in open(log).read()):
    sys.exit("the recorder did not get ready")
commands = [
    ("pelorin click --count 1", True, [pelorin, "click", "--count", "1", "--at", f"{x},{y}", "--quiet"]),
    ("pelorin --stop", False, [pelorin, "--stop"]),
    ("xdotool click 1", True, ["xdotool", "mousemove", x, y, "click", "1"]),
]
errors = open(log + ".err", "w")
try:
    for name, clicks, command in commands:
        cpu, first, wall = [], [], []
        for _ in range(runs):
            before = len(downs())
            started = time.monotonic_ns()
            # Errors to a file, as from a script: someone reads them.
            process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=errors)
            _, _, usage = os.wait4(process.pid, 0)
            wall.append((time.monotonic_ns() - started) / 1e6)
            process.returncode = 0  # reaped above
            cpu.append((usage.ru_utime + usage.ru_stime) * 1e3)
            # The recorder logs a press once it read it: wait for it, not for a time.
            if clicks and wait_for(lambda: len(downs()) > before, 5):
                first.append((downs()[before] - started) / 1e6)
        print("\t".join([name, "%.1f" % statistics.median(cpu) if cpu else "-",
                         "%.1f" % statistics.median(first) if first else "-", "%.1f" % statistics.median(wall)]))
finally:
    rec.terminate()
    rec.wait()
