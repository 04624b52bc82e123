"""Turns the raw measurements of ./bench into results.md, summary.md (the
main table), intervals.png and one plot of the gaps per period
(gaps-PERIODms.png, gaps-1ms-loaded.png).

    report.py RAW OUT
    report.py --publish OUT DOCS   copies a run's results and plots to DOCS
                                   and its main table into DOCS/README.md

RAW holds meta.tsv, launch.txt, probes.txt and one file of press times (ms,
one a line) per case, named TOOL-MODE-PERIOD.txt; a loaded case
(TOOL-loaded-1) also has its stop's time (.stop: CLOCK_MONOTONIC and
CLOCK_MONOTONIC_RAW in ms) and the load around it (.load).
"""

import math
import re
import shutil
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
        if mode != "loaded":  # its own table: see Loaded
            yield Case(raw, tool, mode, int(period), int(ticks))


# The programs of the main table, each with how the loaded case stops it.
PROGRAMS = (("pelorin-linux", "Linux edition, window", "Ctrl+A (XTest)"),
            ("pelorin-click", "`pelorin click`", "`pelorin --stop`"),
            ("pelorin", "Pelorin.exe under Wine, window", "Ctrl+A (XTest)"),
            ("xdotool", "xdotool", "kill"),
            ("bare", "bare timerfd clicker", "kill"))


class Loaded:
    """Clicks every 1 ms beside busy loops, then a stop: the clicks/s over the
    stretch when the loops surely ran (the hold but its first quarter
    second) and the time from the stop's sending to the last press."""

    def __init__(self, raw, tool, hold_s, period=1):
        self.tool, self.period = tool, period
        name = f"{tool}-loaded-{period}"
        presses = read_times(raw / f"{name}.txt")
        stop = read_times(raw / f"{name}.stop")
        self.load = {}
        load = raw / f"{name}.load"
        for line in load.read_text().splitlines() if load.exists() else []:
            key, _, value = line.partition("\t")
            self.load[key] = value
        self.measured = bool(presses) and bool(stop)
        if not self.measured:
            return
        # Wine's QueryPerformanceCounter is CLOCK_MONOTONIC_RAW; the X
        # recorder's times are CLOCK_MONOTONIC.
        self.stop = stop[1] if tool == "pelorin" else stop[0]
        self.window = max(hold_s - 0.25, 0.25) * 1000
        held = [t for t in presses if self.stop - self.window < t <= self.stop]
        self.rate = len(held) / self.window * 1000
        self.gaps = [b - a for a, b in zip(held, held[1:])]
        self.latency = presses[-1] - self.stop
        self.after = sum(1 for t in presses if t > self.stop)

    def load_text(self, fields=3):
        before, after = (" ".join(self.load.get(k, "?").split()[:fields]) for k in ("before", "after"))
        return f"{before} → {after}"

    def latency_text(self):
        if not self.measured:
            return "not measured"
        if self.after == 0:
            return f"none after it (last {-self.latency:.1f} ms before)"
        return f"{self.latency:.1f} ({self.after} click{'' if self.after == 1 else 's'} after it)"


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


def gaps_plot(title, note, series, period, path):
    """One figure: a histogram of the gaps per program, on a shared axis
    spanning the 0.5th to 99.5th percentile of all of them."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.ticker import NullFormatter, ScalarFormatter

    series = [(tool, label, gaps) for tool, label, gaps in series if gaps]
    if not series:
        return False
    every = sorted(g for _, _, gaps in series for g in gaps)
    lo = min(every[int(0.005 * (len(every) - 1))], period)
    hi = max(every[math.ceil(0.995 * (len(every) - 1))], period)
    pad = max((hi - lo) * 0.05, period * 0.01)
    lo, hi = max(lo - pad, 0), hi + pad
    height = 0.9 + 1.25 * len(series)
    fig, axes = plt.subplots(len(series), 1, sharex=True, figsize=(7, height), squeeze=False)
    for ax, (tool, label, gaps) in zip((a[0] for a in axes), series):
        shown = [g for g in gaps if lo <= g <= hi]
        ax.hist(shown, bins=60, range=(lo, hi), color="tab:blue" if tool.startswith("pelorin") else "tab:orange")
        ax.axvline(period, color="black", linewidth=0.8, linestyle="--")
        ax.set_yscale("log")
        ax.yaxis.set_major_formatter(ScalarFormatter())
        ax.yaxis.set_minor_formatter(NullFormatter())
        ax.tick_params(labelsize=7)
        outside = len(gaps) - len(shown)
        ax.set_title(f"{label.replace('`', '')}: {len(gaps)} gaps, median {statistics.median(gaps):.3f} ms, "
                     f"p99 {p99(gaps):.3f} ms" + (f", {outside} outside" if outside else ""), fontsize=8)
    axes[-1][0].set_xlabel("gap between presses (ms); dashed: the period set", fontsize=8)
    axes[-1][0].ticklabel_format(axis="x", useOffset=False)
    fig.suptitle(f"{title}\n{note}", fontsize=8)
    fig.tight_layout(rect=(0, 0, 1, 1 - 0.15 / height))
    fig.savefig(path, dpi=72)
    plt.close(fig)
    return True


def gaps_plots(meta, all_cases, loaded, out):
    """gaps-PERIODms.png per period of single clicks, and gaps-1ms-loaded.png."""
    note = (f"{meta['date']}, {meta['run']} run, commit {meta['commit']}; {meta['cpu']}, "
            f"Linux {meta.get('kernel', '?')}\nload average (1, 5, 15 min) {meta['load']}")
    written = []
    singles = {(c.tool, c.period): c for c in all_cases if c.mode == "single"}
    for period in sorted({c.period for c in singles.values()}):
        series = [(tool, label, singles[(tool, period)].gaps) for tool, label, _ in PROGRAMS
                  if (tool, period) in singles]
        path = out / f"gaps-{period}ms.png"
        if gaps_plot(f"Single clicks every {period} ms, no busy loops added", note, series, period, path):
            written.append(path)
    # Each case's own load: the 1-minute average before and after it.
    series = [(tool, f"{label} (load {loaded[tool].load_text(1)})", loaded[tool].gaps) for tool, label, _ in PROGRAMS
              if tool in loaded and loaded[tool].measured]
    path = out / "gaps-1ms-loaded.png"
    title = (f"Single clicks every 1 ms beside {meta.get('busy_loops', '?')} busy loops, "
             f"the last {float(meta.get('loaded_hold', 1)) - 0.25:g} s before the stop")
    if gaps_plot(title, note, series, 1, path):
        written.append(path)
    return written


def plot_label(path):
    """gaps-1ms-loaded.png: "1 ms beside busy loops"."""
    return path.stem.removeprefix("gaps-").replace("ms", " ms").replace("-loaded", " beside busy loops")


def summary(meta, all_cases, loaded, plots):
    """The main table: a row per program, with the machine and the load."""
    by_key = {(c.tool, c.mode, c.period): c for c in all_cases}

    def rate(tool):
        c = by_key.get((tool, "single", 1))
        return f"{c.rate():.1f}" if c and c.gaps else "—"

    def errors(tool, period):
        c = by_key.get((tool, "single", period))
        return f"{statistics.median(c.errors):.3f} / {p99(c.errors):.3f}" if c and c.gaps else "—"

    busy = meta.get("busy_loops", "?")
    md = [
        f"Measured {meta['date']} ({meta['run']} run, commit {meta['commit']}) on {meta['cpu']}, "
        f"Linux {meta.get('kernel', '?')}, `{meta['arch']}`, Xvfb, {meta['wine']}. Load average (1, 5, "
        f"15 min): {meta['load']}. Nothing else was added to the load but in the columns \"beside "
        f"{busy} busy loops\" (`while :; do :; done` in bash, {busy} of them, for that case alone; the "
        "load average around each such case is in [results.md](results.md)).",
        "",
        f"| Program | Clicks/s at 1 ms | Clicks/s at 1 ms beside {busy} busy loops | Stopped by | "
        "Stop to last click (ms) | Median / p99 error at 10 ms (ms) | Median / p99 error at 100 ms (ms) |",
        "|---|---:|---:|---|---|---:|---:|",
    ]
    for tool, label, how in PROGRAMS:
        case = loaded.get(tool)
        under = f"{case.rate:.1f}" if case and case.measured else "—"
        md.append(f"| {label} | {rate(tool)} | {under} | {how} | "
                  f"{case.latency_text() if case else 'not measured'} | {errors(tool, 10)} | {errors(tool, 100)} |")
    md += ["", "The stop's time is taken just before it is sent (the key through XTest, `pelorin --stop` started, "
           "the kill); the last click is the last press the recorder saw.", "",
           "Gaps between presses, every program on one axis: "
           + ", ".join(f"[{plot_label(p)}]({p.name})" for p in plots) + ".", "",
           *(f"\n![Gaps at {plot_label(p)}]({p.name})" for p in plots
             if p.name in ("gaps-1ms.png", "gaps-1ms-loaded.png"))]
    return "\n".join(md) + "\n"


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


BEGIN, END = "<!-- bench: main table -->", "<!-- bench: end of main table -->"


def publish(out, docs):
    """A run's results and plots into DOCS; its main table into DOCS/README.md,
    between the two markers."""
    for old in docs.glob("gaps-*.png"):
        old.unlink()
    for path in [out / "results.md", out / "intervals.png", *sorted(out.glob("gaps-*.png"))]:
        shutil.copy(path, docs / path.name)
    readme = docs / "README.md"
    text = readme.read_text(encoding="utf-8")
    table = (out / "summary.md").read_text(encoding="utf-8")
    pattern = re.compile(re.escape(BEGIN) + ".*?" + re.escape(END), re.S)
    if not pattern.search(text):
        raise SystemExit(f"{readme} has no place for the main table ({BEGIN} ... {END})")
    readme.write_text(pattern.sub(lambda _: f"{BEGIN}\n{table}{END}", text), encoding="utf-8")
    print(f"Published to {docs}")


def main():
    if sys.argv[1] == "--publish":
        publish(Path(sys.argv[2]), Path(sys.argv[3]))
        return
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
        f"- Machine: `{meta['arch']}`, {meta['cpu']}, Linux {meta.get('kernel', '?')}",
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
    hold = float(meta.get("loaded_hold", 1))
    loaded = {tool: Loaded(raw, tool, hold) for tool, _, _ in PROGRAMS}
    busy = meta.get("busy_loops", "?")
    md += ["", f"Every 1 ms beside {busy} busy loops (`while :; do :; done` in bash, started at the first "
           f"press, ended after the stop), stopped after {hold:g} s; clicks/s over the last {hold - 0.25:g} s "
           "before the stop:", "",
           "| Program | Clicks/s | Median gap (ms) | p99 gap (ms) | Stopped by | Stop to last click (ms) "
           "| Busy loops | Load average before → after |",
           "|---|---:|---:|---:|---|---|---:|---|"]
    for tool, label, how in PROGRAMS:
        case = loaded[tool]
        if case.measured and case.gaps:
            md.append(f"| {label} | {case.rate:.1f} | {statistics.median(case.gaps):.3f} | {p99(case.gaps):.3f} "
                      f"| {how} | {case.latency_text()} | {case.load.get('busy', '?')} | {case.load_text()} |")
        else:
            md.append(f"| {label} | not measured | | | {how} | | | |")
    md += ["", "CPU is the run time of the measured process's threads (/proc/PID/task/*/schedstat) over a",
           f"probe of {meta['probe_seconds']} s, in % of one core. utime+stime from /proc/PID/stat counts the same in",
           f"whole clock ticks ({1000 / float(meta['clk_tck']):.0f} ms each), too coarse for the tracking target; it is",
           "used instead only when threads started or ended during the probe. Wake-ups are the context switches,",
           "voluntary or not, of all its threads (/proc/PID/task/*/status) over the same probe.", ""]

    text = "\n".join(md)
    (out / "results.md").write_text(text, encoding="utf-8")
    print(text)
    plot(all_cases, out / "intervals.png")
    plots = gaps_plots(meta, all_cases, loaded, out)
    (out / "summary.md").write_text(summary(meta, all_cases, loaded, plots), encoding="utf-8")
    print(f"Written: {out / 'results.md'}, {out / 'summary.md'}, {out / 'intervals.png'}, "
          + ", ".join(str(p) for p in plots))


if __name__ == "__main__":
    main()
