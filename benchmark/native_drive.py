"""Makes the native Linux edition click TICKS times at (X, Y) every PERIOD ms,
driven from outside through AT-SPI, like the end-to-end tests:
    native_drive.py EXE PERIOD TICKS X Y LOG [PROBE]
The pointer is already at (X, Y) and the benchmark's recorder lies there; it
exits after TICKS presses, which ends the run. With PROBE, the run asks the
benchmark for a probe of that name while clicking (the line "PROBE PID" in
the file PELORIN_PROBE_REQ, gone once measured) and then stops clicking."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e", "linux"))

from pelorin_driver import Pelorin  # noqa: E402
from xharness import press_key, wait_for  # noqa: E402


def recorder_open():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^pelorin-xrec$"],
                           capture_output=True, text=True)
    return found.returncode == 0 and found.stdout.strip() != ""


def main():
    exe, period, ticks, x, y, log = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), \
        int(sys.argv[5]), sys.argv[6]
    pelorin = Pelorin(exe, log)
    try:
        if not wait_for(lambda: pelorin.fields_show(x, y), 10, 0.05):
            raise SystemExit("the fields did not follow the pointer")
        press_key("Return")  # fixes the point
        pelorin.set_text("EditClickTime", str(period))
        pelorin.press("Button3")
        if len(sys.argv) > 7:
            time.sleep(0.5)
            request = os.environ["PELORIN_PROBE_REQ"]
            with open(request + ".tmp", "w") as f:
                f.write(f"{sys.argv[7]} {pelorin.process.pid}\n")
            os.rename(request + ".tmp", request)
            wait_for(lambda: not os.path.exists(request), 120, 0.05)
        else:
            # The recorder leaves once it has its presses.
            wait_for(lambda: not recorder_open(), period * ticks / 1000 * 3 + 15, 0.1)
        press_key("ctrl+a")
        pelorin.press("Button4")
        pelorin.wait_exit(5)
    finally:
        pelorin.kill()


if __name__ == "__main__":
    main()
