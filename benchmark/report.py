"""Turns the raw measurements of ./bench into results.md and intervals.png.

    report.py RAW OUT

RAW holds meta.tsv, launch.txt, probes.txt and one file of press times (ms,
one a line) per case, named TOOL-MODE-PERIOD.txt.
"""

import math
import statistics
import sys
from pathlib import Path

TOOLS = {"pelorin": "Pelorin.exe", "xdotool": "xdotool", "pelorin-linux": "pelorin-linux",
         "pelorin-click": "pelorin click", "bare": "bare timerfd clicker"}


def read_times(path):
    try:
        return [float(line) for line in path.read_text().split()]
    except FileNotFoundError:
        return None


def p99(values):
    s = sorted(values)
    return s[max(0, math.ceil(0.99 * len(s)) - 1)]


class Case:
    def __init__(self, raw, tool, mode, period, ticks):
        self.tool, self.mode, self.period, self.ticks = tool, mode, period, ticks
        self.label = f"{TOOLS[tool]} {mode} {period} ms"
        presses = read_times(raw / f"{tool}-{mode}-{period}.txt")
        self.measured = presses is not None
        # A double click is one tick: its period runs from first press to
        # first press.
        self.starts = (presses or [])[:: 2 if mode == "double" else 1]
        self.gaps = [b - a for a, b in zip(self.starts, self.starts[1:])]
        self.errors = [abs(g - period) for g in self.gaps]

    def rate(self):
        span = self.starts[-1] - self.starts[0]
        return (len(self.starts) - 1) / span * 1000 if span > 0 else 0.0

    def target(self, xdotool=None):
        """The target's text and whether it was met (None: no target). `xdotool` is the same
        period's xdotool case of this run, the Linux edition's yardstick."""
        if self.tool in ("xdotool", "bare"):
            return "—", None  # the comparisons
        if self.mode == "double" and self.period <= 100:
            return "n/a", None  # each tick itself lasts more than 100 ms
        if not self.gaps:
            return "clicks", False
        median, worst = statistics.median(self.errors), p99(self.errors)
        if self.tool in ("pelorin-linux", "pelorin-click"):  # the same click thread
            if self.period == 1:
                return "≥ 995 clicks/s", self.rate() >= 995
            if xdotool is None or not xdotool.gaps:
                return "median ≤ 0.02, p99 ≤ xdotool's", False
            theirs = p99(xdotool.errors)
            return f"median ≤ 0.02, p99 ≤ xdotool's ({theirs:.3f})", median <= 0.02 and worst <= theirs
        if self.period == 1:
            return "≥ 990 clicks/s", self.rate() >= 990
        if self.period > 100:
            return "—", None
        return "median ≤ 0.05", median <= 0.05

    def row(self, xdotool=None):
        text, met = self.target(xdotool)
        verdict = "—" if met is None else ("met" if met else "**missed**")
        if not self.gaps:
            what = "not measured" if not self.measured else f"{len(self.starts)} clicks"
            return f"| {self.label} | {what} | | | | | {text} | {verdict} |"
        return (
            f"| {self.label} | {len(self.starts)} | {self.rate():.1f} | {statistics.median(self.gaps):.3f} "
            f"| {statistics.median(self.errors):.3f} | {p99(self.errors):.3f} | {text} | {verdict} |"
        )


def cases(raw, tool, plan):
    for item in plan.split():
        mode, period, ticks = item.split(":")
        yield Case(raw, tool, mode, int(period), int(ticks))


def read_probes(raw, clk_tck):
    """name -> (stat CPU %, thread run time CPU % or None, VmHWM kB, wake-ups/s or None)"""
    probes = {}
    path = raw / "probes.txt"
    for line in path.read_text().splitlines() if path.exists() else []:
        name, *f = line.split()
        t0, t1, c0, c1, s0, s1, hwm, changed = map(float, f[:8])
        wall = t1 - t0
        run = None if changed else (s1 - s0) / 1e9 / wall * 100
        wakeups = (float(f[9]) - float(f[8])) / wall if len(f) >= 10 and not changed else None
        probes[name] = ((c1 - c0) / clk_tck / wall * 100, run, hwm, wakeups)
    return probes


def cpu_of(probe):
    """(CPU % judged, its text)"""
    stat, run, _, _ = probe
    if run is None:  # threads came and went: only utime+stime counts them all
        return stat, f"{stat:.2f} % (utime+stime; threads changed)"
    return run, f"{run:.3f} %"


# Probes of other processes than Pelorin.exe.
NOT_WINE = ("native-", "pelorin-linux-", "xdotool-", "bare-", "pelorin-click-")


def figures(raw, meta, all_cases):
    """Rows of (figure, value, target, met) for the second table."""
    rows = []
    tens = [c for c in all_cases if c.tool == "pelorin" and c.mode == "single" and c.period == 10]
    if tens and len(tens[0].starts) > 1:
        c = tens[0]
        span = c.starts[-1] - c.starts[0]
        ideal = (len(c.starts) - 1) * 10
        rows.append((f"Drift: {len(c.starts)} ticks at 10 ms, first to last press",
                     f"{span:.2f} ms (ideal {ideal} ms, {span - ideal:+.2f} ms)", "within 2 ms",
                     abs(span - ideal) <= 2))
    else:
        rows.append(("Drift: ticks at 10 ms", "not measured", "within 2 ms", False))

    probes = read_probes(raw, float(meta["clk_tck"]))
    native = meta["native"] == "measured"
    for name, label, target in (("tracking", "Pelorin.exe tracking the pointer only (under Wine)", 0.2),
                                ("native-tracking", "Linux edition tracking the pointer only", 0.05)):
        if name == "native-tracking" and not native:
            continue
        if name in probes:
            judged, text = cpu_of(probes[name])
            wakeups = probes[name][3]
            if wakeups is not None:
                text += f"; {wakeups:.0f} wake-ups/s"
            rows.append((f"CPU (one core), {label}", text, f"≤ {target} %", judged <= target))
        else:
            rows.append((f"CPU (one core), {label}", "not measured", f"≤ {target} %", False))
    for name, label in (("idle", "Pelorin.exe under Wine"), ("native-idle", "Linux edition")):
        if name in probes and probes[name][3] is not None:
            judged, text = cpu_of(probes[name])
            rows.append((f"Wake-ups, {label} idle (point fixed, not clicking)",
                         f"{probes[name][3]:.1f}/s, CPU {text}", "", None))
    tools = [("Pelorin.exe", "clicking-{}ms"), ("Linux edition", "pelorin-linux-clicking-{}ms"),
             ("pelorin click", "pelorin-click-clicking-{}ms"), ("xdotool", "xdotool-clicking-{}ms"),
             ("bare timerfd clicker", "bare-clicking-{}ms")]
    for period in (100, 10, 1):
        cells = []
        for tool, pattern in tools:
            probe = probes.get(pattern.format(period))
            if probe:
                # Per click too: the cost of a click, whatever the period.
                judged, text = cpu_of(probe)
                cells.append(f"{tool} {text} = {judged / 100 * period:.3f} ms/click")
            else:
                cells.append(f"{tool} not measured")
        wine = probes.get(f"clicking-{period}ms")
        target, met = ("≤ 1 % (Pelorin.exe)", wine is not None and cpu_of(wine)[0] <= 1) if period == 100 \
            else ("", None)
        rows.append((f"CPU (one core) while clicking every {period} ms", "; ".join(cells), target, met))

    for file, label, target, judge in (
            ("repaint.txt", "Repaint of the window while double-clicking at 50 ms", "p99 ≤ 50 ms",
             lambda v: p99(v) <= 50),
            ("report.txt", "Closing a report to the next one, bad X at 1 ms", "≤ 100 ms",
             lambda v: max(v) <= 100)):
        values = read_times(raw / file)
        if values:
            rows.append((f"{label} ({len(values)} samples)",
                         f"median {statistics.median(values):.1f} ms, p99 {p99(values):.1f} ms, "
                         f"max {max(values):.1f} ms", target, judge(values)))
        else:
            rows.append((label, "not measured", target, False))
    hwm = max((p[2] for n, p in probes.items() if not n.startswith(NOT_WINE)), default=None)
    rows.append(("Peak resident memory (VmHWM)", f"{hwm / 1024:.1f} MiB" if hwm else "not measured", "", None))

    launches = read_times(raw / "launch.txt")
    if launches:
        rows.append((f"Launch to visible window (median of {len(launches)})",
                     f"{statistics.median(launches):.0f} ms (" + ", ".join(f"{t:.0f}" for t in launches) + ")",
                     "", None))
    else:
        rows.append(("Launch to visible window", "not measured", "", None))
    # Start-up of a command, from benchmark/start_cost.py: `pelorin`'s
    # commands load no GTK.
    start = raw / "start.tsv"
    for line in (start.read_text().splitlines() if start.exists() else []):
        name, cpu, first, wall = line.split("\t")
        ours = name.startswith("pelorin")
        # A command that clicks nothing answers as it ends.
        answer = wall if first == "-" else first
        met = float(cpu) <= 20 and float(answer) <= 50 if ours and cpu != "-" else None
        rows.append((f"Start-up, {name} (medians)", f"CPU {cpu} ms, first press after {first} ms, wall {wall} ms",
                     "CPU ≤ 20 ms, first press or answer ≤ 50 ms" if ours else "", met))
    size = int(meta["exe_size"])
    rows.append(("Size of Pelorin.exe", f"{size / 1024:.0f} KiB ({size} bytes)", "", None))
    rows.append(("Native Linux edition", meta["native"], "", None))
    return rows


def plot(all_cases, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.ticker import NullFormatter, ScalarFormatter

    series = [(t, m) for t, m in dict.fromkeys((c.tool, c.mode) for c in all_cases)]
    periods = sorted({c.period for c in all_cases})
    fig, axes = plt.subplots(len(series), len(periods), figsize=(3 * len(periods), 2.4 * len(series)),
                             squeeze=False)
    by_key = {(c.tool, c.mode, c.period): c for c in all_cases}
    for r, (tool, mode) in enumerate(series):
        for k, period in enumerate(periods):
            ax = axes[r][k]
            c = by_key.get((tool, mode, period))
            ax.set_title(f"{TOOLS[tool]} {mode} {period} ms", fontsize=9)
            if not c or not c.gaps:
                ax.text(0.5, 0.5, "no data", ha="center", va="center", transform=ax.transAxes)
                continue
            ax.hist(c.gaps, bins=50, color="tab:blue" if tool == "pelorin" else "tab:orange")
            ax.axvline(period, color="black", linewidth=0.8, linestyle="--")
            ax.set_yscale("log")
            ax.yaxis.set_major_formatter(ScalarFormatter())
            ax.yaxis.set_minor_formatter(NullFormatter())
            ax.ticklabel_format(axis="x", useOffset=False)
            ax.tick_params(labelsize=7)
            if r == len(series) - 1:
                ax.set_xlabel("gap between ticks (ms)", fontsize=8)
    fig.suptitle("Gaps between consecutive ticks (dashed: the period set)")
    fig.tight_layout()
    fig.savefig(path, dpi=80)


def main():
    raw, out = Path(sys.argv[1]), Path(sys.argv[2])
    meta = dict(line.split("\t", 1) for line in (raw / "meta.tsv").read_text(encoding="utf-8").splitlines())
    all_cases = [*cases(raw, "pelorin", meta["pelorin_cases"]),
                 *cases(raw, "xdotool", meta["x_cases"]),
                 *cases(raw, "pelorin-linux", meta["native_cases"]),
                 *cases(raw, "pelorin-click", meta.get("click_cases", "")),
                 *cases(raw, "bare", meta.get("bare_cases", ""))]

    md = [
        "# Pelorin benchmark",
        "",
        f"- Date: {meta['date']}",
        f"- Machine: `{meta['arch']}`, {meta['cpu']}",
        f"- Load average (1, 5, 15 min): {meta['load']}",
        f"- Wine: {meta['wine']}",
        f"- Commit: {meta['commit']}; {meta['run']} run, {meta['seconds']} s",
        "",
        "Pelorin.exe runs under Wine on a private Xvfb display and clicks into a Win32 recorder window that",
        "notes the QueryPerformanceCounter time of each WM_LBUTTONDOWN. xdotool clicks into a native Xlib",
        "recorder (CLOCK_MONOTONIC at each ButtonPress), and so do `pelorin click` and a bare timerfd + XTest",
        "clicker (no margin, no busy wait: its CPU per click and its lateness are the floor). A tick is one",
        "click, or one double click whose period runs from first press to first press; the error is",
        "|gap − period| over consecutive ticks.",
        "",
        "| Case | Ticks | Clicks/s | Median gap (ms) | Median error (ms) | p99 error (ms) | Target | Target met |",
        "|---|---:|---:|---:|---:|---:|---|---|",
        *(c.row(next((x for x in all_cases if x.tool == "xdotool" and x.mode == c.mode and x.period == c.period),
                     None)) for c in all_cases),
    ]
    if meta["native"] != "measured":
        md.append(f"| native Linux edition: {meta['native']} | | | | | | | |")
    md += [
        "",
        "Double clicks at periods up to 100 ms have no target: each tick holds a 100 ms pause.",
        "",
        "| Figure | Value | Target | Target met |",
        "|---|---|---|---|",
    ]
    for name, value, target, met in figures(raw, meta, all_cases):
        md.append(f"| {name} | {value} | {target} | {'—' if met is None else ('met' if met else '**missed**')} |")
    md += ["", "CPU is the run time of the measured process's threads (/proc/PID/task/*/schedstat) over a",
           f"probe of {meta['probe_seconds']} s, in % of one core. utime+stime from /proc/PID/stat counts the same in",
           f"whole clock ticks ({1000 / float(meta['clk_tck']):.0f} ms each), too coarse for the tracking target; it is",
           "used instead only when threads started or ended during the probe. Wake-ups are the context switches,",
           "voluntary or not, of all its threads (/proc/PID/task/*/status) over the same probe.", ""]

    text = "\n".join(md)
    (out / "results.md").write_text(text, encoding="utf-8")
    print(text)
    plot(all_cases, out / "intervals.png")
    print(f"Written: {out / 'results.md'}, {out / 'intervals.png'}")


if __name__ == "__main__":
    main()
