"""Turns the benchmarks' JSON output into the report: the machine and build it ran on, a Markdown
table of our time against each peer's with both sides' spread, the ratio with its interval and
the verdict against the goal, the caveat of each comparison, a one-line summary, and the data and
script of a chart of the ratios.

Usage: report.py <comparisons.tsv> <json-folder> <report-folder> <build-tree>

Each side's time is the median of its repetitions (CPU time, or real time for the benchmarks
that measure it), with their minimum and maximum. The ratio's interval runs from ours' lower
quartile over the peer's upper one to ours' upper quartile over the peer's lower one: a goal
inside it is "within noise", neither met nor missed.
"""
import csv
import datetime
import json
import os
import pathlib
import platform
import statistics
import subprocess
import sys


def repetition_times(json_folder):
    """({(executable, run name): [nanoseconds per repetition]}, the first file's context)."""
    times = {}
    context = {}
    for path in sorted(pathlib.Path(json_folder).glob("*.json")):
        data = json.loads(path.read_text())
        context = context or data.get("context", {})
        for entry in data["benchmarks"]:
            if entry.get("run_type", "iteration") != "iteration" or "error_occurred" in entry:
                continue
            scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[entry.get("time_unit", "ns")]
            real = "real_time" in entry["run_name"]
            value = entry["real_time" if real else "cpu_time"] * scale
            times.setdefault((path.stem, entry["run_name"]), []).append(value)
    return times, context


class Side:
    """One benchmark's repetitions: median, extremes and quartiles."""

    def __init__(self, values):
        self.median = statistics.median(values)
        self.low, self.high = min(values), max(values)
        if len(values) >= 4:
            self.q1, _, self.q3 = statistics.quantiles(values, n=4, method="inclusive")
        else:
            self.q1, self.q3 = self.low, self.high
        self.count = len(values)

    def text(self):
        return f"{self.median:.1f} ({self.low:.1f}-{self.high:.1f})"


def verdict(interval, goal):
    if goal is None or interval is None:
        return ""
    low, high = interval
    if high <= goal:
        return "met"
    if low > goal:
        return "missed"
    return "within noise"


def command_output(*command):
    try:
        return subprocess.run(command, capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def machine_lines(context, build_tree):
    model = "unknown"
    try:
        for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    compiler = "unknown"
    cache = pathlib.Path(build_tree) / "CMakeCache.txt"
    if cache.exists():
        for line in cache.read_text().splitlines():
            if line.startswith("CMAKE_CXX_COMPILER:"):
                compiler = command_output(line.split("=", 1)[1], "--version").splitlines()[0]
    commit = command_output("git", "describe", "--always", "--dirty", "--abbrev=12")
    date = context.get("date") or datetime.datetime.now().isoformat(timespec="seconds")
    load = ", ".join(f"{value:.2f}" for value in os.getloadavg())
    return [
        f"- Machine: {model}, {os.cpu_count()} logical cores "
        f"({context.get('mhz_per_cpu', '?')} MHz), {platform.system()} {platform.release()}; "
        f"load average at the end: {load}",
        f"- Date: {date}",
        f"- Commit: {commit}",
        f"- Compiler: {compiler}; our libraries from the x64 release tree",
    ]


def main(comparisons, json_folder, report_folder, build_tree):
    times, context = repetition_times(json_folder)
    report = pathlib.Path(report_folder)
    rows = []
    caveats = []
    with open(comparisons, newline="") as table:
        for row in csv.reader(table, delimiter="\t"):
            if not row or row[0].startswith("#"):
                continue
            executable, ours, peer, goal_text = row[:4]
            caveat = row[4] if len(row) > 4 else ""
            if caveat and caveat not in caveats:
                caveats.append(caveat)
            note = caveats.index(caveat) + 1 if caveat else None
            goal = None if goal_text == "-" else float(goal_text)
            ours_side = Side(times[(executable, ours)]) if (executable, ours) in times else None
            peer_side = Side(times[(executable, peer)]) if (executable, peer) in times else None
            ratio = interval = None
            if ours_side and peer_side:
                ratio = ours_side.median / peer_side.median
                interval = (ours_side.q1 / peer_side.q3, ours_side.q3 / peer_side.q1)
            rows.append(dict(executable=executable, ours=ours, peer=peer, goal=goal,
                             goal_text=goal_text, ours_side=ours_side, peer_side=peer_side,
                             ratio=ratio, interval=interval, verdict=verdict(interval, goal),
                             note=note))

    repetitions = max((side.count for row in rows for side in (row["ours_side"], row["peer_side"])
                       if side), default=0)
    lines = ["# Benchmark report", ""] + machine_lines(context, build_tree) + [
        "",
        f"Each time is the median of {repetitions} interleaved repetitions in nanoseconds, with "
        "the fastest and slowest in brackets (CPU time, or real time for the multi-threaded "
        "benchmarks). The ratio is ours over the peer's median; its interval runs from ours' "
        "lower quartile over the peer's upper one to the reverse. A goal is the largest "
        "acceptable ratio: met when the whole interval is at or below it, missed when the whole "
        "interval is above it, otherwise within noise.",
        "",
        "| benchmark | ours | ns | peer | ns | ratio | interval | goal | verdict | note |",
        "|---|---|---:|---|---:|---:|---:|---:|---|---|",
    ]
    for row in rows:
        ours_text = row["ours_side"].text() if row["ours_side"] else "n/a"
        peer_text = row["peer_side"].text() if row["peer_side"] else "n/a"
        ratio_text = "n/a" if row["ratio"] is None else f"{row['ratio']:.2f}"
        interval_text = ("n/a" if row["interval"] is None
                         else f"{row['interval'][0]:.2f}-{row['interval'][1]:.2f}")
        note = f"[{row['note']}]" if row["note"] else ""
        lines.append(f"| {row['executable']} | `{row['ours']}` | {ours_text} | `{row['peer']}` "
                     f"| {peer_text} | {ratio_text} | {interval_text} | {row['goal_text']} "
                     f"| {row['verdict']} | {note} |")
    lines += ["", "Caveats:", ""]
    lines += [f"{index}. {text}" for index, text in enumerate(caveats, 1)]
    lines += [
        "",
        "Google Benchmark prints \"Library was built as DEBUG\": Debian's libbenchmark package is "
        "built without NDEBUG. That concerns the framework's own bookkeeping, not the code "
        "measured (our release build and the peers' own builds).",
        "",
        "![ratios](ratios.png)",
        "",
    ]
    verdicts = [row["verdict"] for row in rows if row["goal"] is not None]
    summary = (f"Summary: of {len(verdicts)} goals, {verdicts.count('met')} met, "
               f"{verdicts.count('missed')} missed, {verdicts.count('within noise')} within "
               f"noise, {verdicts.count('')} not measured; "
               f"{sum(row['goal'] is None for row in rows)} comparisons are reported only.")
    lines.append(summary)
    (report / "benchmarks.md").write_text("\n".join(lines) + "\n")
    write_chart(rows, report)
    print(summary)


def write_chart(rows, report):
    """A horizontal bar per comparison in the table's order, on a logarithmic ratio axis, coloured
    by verdict, with the ratio's interval as an error bar and the goal as a mark."""
    colours = {"met": 0x2E8B57, "missed": 0xD62728, "within noise": 0xFF9F0E, "": 0x7F7F7F}
    with open(report / "ratios.dat", "w") as data:
        for index, row in enumerate(rows):
            if row["ratio"] is None:
                continue
            label = f"{row['ours']} / {row['peer']}".replace('"', "'")
            goal = row["goal"] if row["goal"] is not None else "NaN"
            low, high = row["interval"]
            data.write(f'{index} "{label}" {row["ratio"]:.4f} {low:.4f} {high:.4f} {goal} '
                       f'{colours[row["verdict"]]}\n')
    (report / "ratios.gnuplot").write_text(f"""\
set terminal pngcairo size 1400,{200 + 24 * len(rows)} noenhanced font ",9"
set output "{report / 'ratios.png'}"
set title "ours / peer time, logarithmic (lower is better); black marks: goals; \
green met, red missed, orange within noise, grey no goal"
set style fill solid 0.6
set yrange [{len(rows)}:-1]
set logscale x
set xrange [0.001:*]
set ytics nomirror
set grid x
unset key
plot "{report / 'ratios.dat'}" using (sqrt($3*0.001)):1:(0.001):3:($1-0.35):($1+0.35):7:ytic(2) \\
         with boxxyerror lc rgb variable, \\
     "" using 3:1:4:5 with xerrorbars pt 0 lc rgb "black", \\
     "" using 6:1 with points pt 7 ps 1 lc rgb "black"
""")


if __name__ == "__main__":
    main(*sys.argv[1:])
