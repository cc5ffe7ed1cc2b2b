"""The benchmark report on a fixed set of Google Benchmark files (fixture/): one executable
measured in two processes (bench_alpha.single.json and bench_alpha.after_thread.json), one in a
single file with microseconds (bench_beta.json), and the comparisons between them. The expected
figures follow from the repetitions in the files.

Usage: report_test.py <report.py>
"""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

REPORT = None
FIXTURE = pathlib.Path(__file__).resolve().parent / "fixture"


def run_report(comparisons, json_folder, report_folder):
    return subprocess.run(
        [sys.executable, REPORT, comparisons, json_folder, report_folder, "no-build-tree"],
        capture_output=True, text=True)


class FixtureReport(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        folder = pathlib.Path(cls.folder.name)
        cls.result = run_report(FIXTURE / "comparisons.tsv", FIXTURE, folder)
        markdown = folder / "benchmarks.md"
        cls.text = markdown.read_text() if markdown.exists() else ""
        chart_data = folder / "ratios.dat"
        cls.chart_data = chart_data.read_text() if chart_data.exists() else ""

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def table_rows(self):
        return [line for line in self.text.splitlines()
                if line.startswith("| bench_")]

    def test_succeeds(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)

    def test_each_row_has_its_figures_and_verdict(self):
        # ours (ns, range), peer (ns, range), ratio, interval, goal, verdict, note
        expected = [
            # the sides in one file: 12 over 24, quartiles 11 and 13 over 22 and 26
            "| bench_alpha | `ours` | 12.0 (10.0-14.0) | `peer` | 24.0 (20.0-28.0) | 0.50 "
            "| 0.42-0.59 | 1.0 | met |  |",
            # the after-a-thread twins, from the second file
            "| bench_alpha | `ours_after_thread` | 44.0 (40.0-48.0) | `peer_after_thread` "
            "| 50.0 (50.0-50.0) | 0.88 | 0.84-0.92 | 0.8 | missed | [1] |",
            # one side from each file of the executable
            "| bench_alpha | `ours` | 12.0 (10.0-14.0) | `peer_after_thread` | 50.0 (50.0-50.0) "
            "| 0.24 | 0.22-0.26 | 0.25 | within noise |  |",
            # multi-threaded: real time, not the CPU time of 100
            "| bench_alpha | `ours/real_time/threads:2` | 7.0 (5.0-9.0) "
            "| `peer/real_time/threads:2` | 10.0 (10.0-10.0) | 0.70 | 0.60-0.80 | - |  |  |",
            # microseconds in the file, nanoseconds in the table
            "| bench_beta | `fast` | 1000.0 (1000.0-1000.0) | `slow` | 2000.0 (2000.0-2000.0) "
            "| 0.50 | 0.50-0.50 | 0.5 | met | [2] |",
        ]
        self.assertEqual(self.table_rows(), expected)

    def test_no_row_without_figures(self):
        self.assertNotIn("n/a", self.text)

    def test_repetitions_and_caveats(self):
        self.assertIn("the median of 5 interleaved repetitions", self.text)
        self.assertIn("1. Measured once a second thread has existed.", self.text)
        self.assertIn("2. Microseconds in the files.", self.text)

    def test_summary(self):
        summary = ("Summary: of 4 goals, 2 met, 1 missed, 1 within noise; 1 comparisons are "
                   "reported only.")
        self.assertEqual(self.text.splitlines()[-1], summary)
        self.assertIn(summary, self.result.stdout)

    def test_chart_has_a_bar_per_row(self):
        lines = self.chart_data.splitlines()
        self.assertEqual(len(lines), 5)
        self.assertTrue(lines[1].startswith('1 "ours_after_thread / peer_after_thread" 0.8800 '
                                            '0.8400 0.9200 0.8 '), lines[1])


class FaultyInput(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.path = pathlib.Path(self.folder.name)
        self.json = self.path / "json"
        shutil.copytree(FIXTURE, self.json)
        (self.path / "report").mkdir()

    def tearDown(self):
        self.folder.cleanup()

    def run_with_rows(self, rows):
        comparisons = self.path / "comparisons.tsv"
        comparisons.write_text("".join("\t".join(row) + "\n" for row in rows))
        return run_report(comparisons, self.json, self.path / "report")

    def test_a_row_without_measurements_is_an_error_naming_it(self):
        cases = [
            (["bench_alpha", "absent", "peer", "1.0"], ["line 2", "`absent`"]),
            (["bench_alpha", "ours", "absent", "1.0"], ["line 2", "`absent`"]),
            # a name of another executable
            (["bench_beta", "ours", "slow", "1.0"], ["line 2", "bench_beta", "`ours`"]),
            (["bench_gamma", "ours", "peer", "-"], ["line 2", "bench_gamma"]),
        ]
        for row, words in cases:
            with self.subTest(row=row):
                result = self.run_with_rows([["bench_beta", "fast", "slow", "0.5"], row])
                self.assertNotEqual(result.returncode, 0)
                for word in words:
                    self.assertIn(word, result.stderr)
                self.assertFalse((self.path / "report" / "benchmarks.md").exists())

    def test_one_case_in_two_files_is_an_error(self):
        shutil.copy(self.json / "bench_alpha.single.json", self.json / "bench_alpha.again.json")
        result = self.run_with_rows([["bench_alpha", "ours", "peer", "1.0"]])
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("`ours` is measured in both", result.stderr)


if __name__ == "__main__":
    REPORT = sys.argv.pop(1)
    unittest.main()
