"""Turns the benchmarks' JSON output into the report: a Markdown table of our time against each
peer's with the ratio and the goal, and the data and script of a bar chart of the ratios.

Usage: report.py <comparisons.tsv> <json-folder> <report-folder>
"""
import csv
import json
import pathlib
import sys


def median_times(json_folder):
    """{(executable, run name): nanoseconds} from the median aggregates, CPU time unless the
    benchmark measures real time."""
    times = {}
    for path in sorted(pathlib.Path(json_folder).glob("*.json")):
        data = json.loads(path.read_text())
        for entry in data["benchmarks"]:
            if entry.get("aggregate_name", "median") != "median":
                continue
            scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[entry.get("time_unit", "ns")]
            real = "real_time" in entry["run_name"]
            value = entry["real_time" if real else "cpu_time"] * scale
            times[(path.stem, entry["run_name"])] = value
    return times


def main(comparisons, json_folder, report_folder):
    times = median_times(json_folder)
    report = pathlib.Path(report_folder)
    rows = []
    with open(comparisons, newline="") as table:
        for row in csv.reader(table, delimiter="\t"):
            if not row or row[0].startswith("#"):
                continue
            executable, ours, peer, goal = row
            ours_ns = times.get((executable, ours))
            peer_ns = times.get((executable, peer))
            ratio = ours_ns / peer_ns if ours_ns and peer_ns else None
            rows.append((executable, ours, peer, ours_ns, peer_ns, ratio, goal))

    def ns(value):
        return "n/a" if value is None else f"{value:.1f}"

    lines = [
        "# Benchmark report",
        "",
        "Median of 3 repetitions; CPU time, or real time for the multi-threaded benchmarks.",
        "",
        "| benchmark | ours | ns | peer | ns | ratio | goal | met |",
        "|---|---|---:|---|---:|---:|---:|---|",
    ]
    for executable, ours, peer, ours_ns, peer_ns, ratio, goal in rows:
        met = "" if goal == "-" or ratio is None else ("yes" if ratio <= float(goal) else "no")
        ratio_text = "n/a" if ratio is None else f"{ratio:.2f}"
        lines.append(f"| {executable} | `{ours}` | {ns(ours_ns)} | `{peer}` | {ns(peer_ns)} "
                     f"| {ratio_text} | {goal} | {met} |")
    lines += ["", "![ratios](ratios.png)", ""]
    (report / "benchmarks.md").write_text("\n".join(lines))

    with open(report / "ratios.dat", "w") as data:
        for index, (executable, ours, peer, _, _, ratio, goal) in enumerate(rows):
            if ratio is not None:
                label = f"{ours} / {peer}".replace('"', "'")
                data.write(f'{index} "{label}" {ratio:.4f} {goal if goal != "-" else "NaN"}\n')
    (report / "ratios.gnuplot").write_text(f"""\
set terminal pngcairo size 1400,{200 + 24 * len(rows)} noenhanced font ",9"
set output "{report / 'ratios.png'}"
set title "ours / peer time (lower is better; marks show the goal)"
set style fill solid 0.6
set boxwidth 0.7
set yrange [-1:{len(rows)}] reverse
set xrange [0:*]
set ytics nomirror
set grid x
unset key
plot "{report / 'ratios.dat'}" using 3:1:(0):3:($1-0.35):($1+0.35):ytic(2) with boxxyerror, \\
     "" using 4:1 with points pt 7 ps 1 lc rgb "red"
""")


if __name__ == "__main__":
    main(*sys.argv[1:])
