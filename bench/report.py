"""Turns the benchmarks' JSON output into the report: the machine and build it ran on, a Markdown
table of our time against each peer's with both sides' spread, the ratio with its interval and
the verdict against the goal, the caveat of each comparison, a one-line summary, and the data and
script of a chart of the ratios.

Usage: report.py <comparisons.tsv> <json-folder> <report-folder> <build-tree>

Each side's time is the median of its repetitions (CPU time, or real time for the benchmarks
that measure it), with their minimum and maximum. The ratio's interval runs from ours' lower
quartile over the peer's upper one to ours' upper quartile over the peer's lower one: a goal
inside it is "within noise", neither met nor missed.

A benchmark executable writes its measurements into one or more JSON files named
<executable>.<part>.json (scripts/bench-report runs the single-threaded cases and the cases that
need a second thread in two processes); all of them are that executable's. A row of the
comparisons whose two sides do not both have measurements is an error that names the row.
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
    """({(executable, run name): [nanoseconds per repetition]}, the first file's context).

    The executable is the file name up to its first dot, so that bench_x.single.json and
    bench_x.after_thread.json are both bench_x's."""
    times = {}
    context = {}
    first_file = {}
    for path in sorted(pathlib.Path(json_folder).glob("*.json")):
        executable = path.name.split(".", 1)[0]
        data = json.loads(path.read_text())
        context = context or data.get("context", {})
        for entry in data["benchmarks"]:
            if entry.get("run_type", "iteration") != "iteration" or "error_occurred" in entry:
                continue
            key = (executable, entry["run_name"])
            # Two processes measuring one case would mix two settings in one median.
            if first_file.setdefault(key, path.name) != path.name:
                raise ReportError(f"{executable} `{entry['run_name']}` is measured in both "
                                  f"{first_file[key]} and {path.name}")
            scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[entry.get("time_unit", "ns")]
            real = "real_time" in entry["run_name"]
            value = entry["real_time" if real else "cpu_time"] * scale
            times.setdefault(key, []).append(value)
    return times, context


class ReportError(Exception):
    """A comparison that the measurements cannot answer."""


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
    if goal is None:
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


def read_rows(comparisons, times):
    """The comparisons in file order, each with both sides measured."""
    rows = []
    caveats = []
    with open(comparisons, newline="") as table:
        for number, row in enumerate(csv.reader(table, delimiter="\t"), 1):
            if not row or row[0].startswith("#"):
                continue
            if len(row) < 4:
                raise ReportError(f"{comparisons} line {number}: expected executable, ours, "
                                  f"peer and goal, found {row}")
            executable, ours, peer, goal_text = row[:4]
            missing = [name for name in (ours, peer) if (executable, name) not in times]
            if missing:
                raise ReportError(
                    f"{comparisons} line {number} ({executable}: `{ours}` against `{peer}`): "
                    f"no measurement of " + " nor ".join(f"`{name}`" for name in missing))
            caveat = row[4] if len(row) > 4 else ""
            if caveat and caveat not in caveats:
                caveats.append(caveat)
            ours_side = Side(times[(executable, ours)])
            peer_side = Side(times[(executable, peer)])
            interval = (ours_side.q1 / peer_side.q3, ours_side.q3 / peer_side.q1)
            goal = None if goal_text == "-" else float(goal_text)
            rows.append(dict(executable=executable, ours=ours, peer=peer, goal=goal,
                             goal_text=goal_text, ours_side=ours_side, peer_side=peer_side,
                             ratio=ours_side.median / peer_side.median, interval=interval,
                             verdict=verdict(interval, goal),
                             note=caveats.index(caveat) + 1 if caveat else None))
    return rows, caveats


def main(comparisons, json_folder, report_folder, build_tree):
    times, context = repetition_times(json_folder)
    rows, caveats = read_rows(comparisons, times)
    report = pathlib.Path(report_folder)
    counts = sorted({side.count for row in rows for side in (row["ours_side"], row["peer_side"])})
    repetitions = (f"{counts[0]}" if len(counts) == 1
                   else f"{counts[0]} to {counts[-1]}") if counts else "0"
    lines = ["# Benchmark report", ""] + machine_lines(context, build_tree) + [
        "",
        f"Each time is the median of {repetitions} interleaved repetitions in nanoseconds, with "
        "the fastest and slowest in brackets (CPU time, or real time for the multi-threaded "
        "benchmarks). A name ending in `_after_thread` is measured once a second thread has "
        "existed in the process, as in a multi-threaded program; the others run in a process "
        "that never had one. The ratio is ours over the peer's median; its interval runs from "
        "ours' lower quartile over the peer's upper one to the reverse. A goal is the largest "
        "acceptable ratio: met when the whole interval is at or below it, missed when the whole "
        "interval is above it, otherwise within noise.",
        "",
        "| benchmark | ours | ns | peer | ns | ratio | interval | goal | verdict | note |",
        "|---|---|---:|---|---:|---:|---:|---:|---|---|",
    ]
    for row in rows:
        low, high = row["interval"]
        note = f"[{row['note']}]" if row["note"] else ""
        lines.append(f"| {row['executable']} | `{row['ours']}` | {row['ours_side'].text()} "
                     f"| `{row['peer']}` | {row['peer_side'].text()} | {row['ratio']:.2f} "
                     f"| {low:.2f}-{high:.2f} | {row['goal_text']} | {row['verdict']} | {note} |")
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
               f"noise; {len(rows) - len(verdicts)} comparisons are reported only.")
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
            label = f"{row['ours']} / {row['peer']}".replace('"', "'")
            goal = row["goal"] if row["goal"] is not None else "NaN"
            low, high = row["interval"]
            data.write(f'{index} "{label}" {row["ratio"]:.4f} {low:.4f} {high:.4f} {goal} '
                       f'{colours[row["verdict"]]}\n')
    (report / "ratios.gnuplot").write_text(f"""\
set terminal pngcairo size 1400,{200 + 24 * len(rows)} noenhanced font ",9"
set output "{report / 'ratios.png'}"
set title "ours / peer time, logarithmic (lower is better)\\nblack marks: goals; \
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
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    try:
        main(*sys.argv[1:])
    except ReportError as error:
        sys.exit(f"report.py: {error}")
