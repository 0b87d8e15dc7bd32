#!/usr/bin/python3
"""Times the general splits against the record job in the same run; started by bench/run.sh --general.

For one size: generates the documents once (cached in the bench directory) from the same records:
the OData record document, the same records as a top-level array, as JSON Lines (each record
compact on its line), and JSON Lines of short records of about 50 bytes (20 million lines a
gigabyte). Then, round after round, runs each job on its document: the record job (the baseline),
the record job under --max-bytes, --path '' on the top-level array, JSON Lines in and out, JSON
Lines in and JSON out, and the short lines. Each job's CPU seconds per input GB are divided by the
record job's of the same round, and the median of those per-round ratios is reported: the
machine's speed drifts, a ratio within a round does not. CPU time and peak memory (the maximum
resident set size) come from /usr/bin/time. Writes the raw figures to <bench dir>/general.json and
the table to <results dir>/general-split.md.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_split  # noqa: E402
import run_bench  # noqa: E402
from run_bench import REPO, log, machine_info, parse_size, plural, size_label  # noqa: E402

# name: (document kind, arguments after INPUT OUTPUT_DIR, what the job is)
JOBS = {
    "record": ("record", ["--size", "10000"], "record mode, `--size 10000`"),
    "max_bytes": ("record", ["--max-bytes", "15MB"], "record mode, `--max-bytes 15MB`"),
    "array": ("array", ["--path", "", "--size", "10000"],
              "top-level array, `--path '' --size 10000`"),
    "jsonl": ("jsonl", ["--size", "10000"], "JSON Lines in and out, `--size 10000`"),
    "jsonl_to_json": ("jsonl", ["--size", "10000", "--format", "json"],
                      "JSON Lines in, JSON out, `--size 10000 --format json`"),
    "lines": ("lines", ["--size", "1000000"], "short JSON Lines, `--size 1000000`"),
}
BASELINE = "record"


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--general", action="store_true", help="(how bench/run.sh chose this script)")
    p.add_argument("--build-dir", default=os.path.join(REPO, "build-bench"))
    p.add_argument("--bench-dir", default=os.environ.get("BENCH_DIR", "/tmp/tranchette-bench"),
                   help="scratch directory for the generated documents and outputs")
    p.add_argument("--results-dir", default=os.path.join(REPO, "docs", "bench"))
    p.add_argument("--size", default="1G", help="of each document, e.g. 100M or 1G")
    p.add_argument("--runs", type=int, default=5, help="rounds of every job")
    p.add_argument("--jobs", default=",".join(JOBS), help="comma-separated: " + ", ".join(JOBS))
    p.add_argument("--check", action="store_true",
                   help="check each job's files against its input once (loads the whole input: "
                        "for small sizes)")
    args = p.parse_args(argv)
    args.size = parse_size(args.size)
    args.jobs = [j for j in JOBS if j in args.jobs.split(",")]
    if BASELINE not in args.jobs:
        args.jobs.insert(0, BASELINE)
    return args


class Runner(run_bench.Runner):
    """run_bench's runner (its documents, program and scratch files), timing jobs rather than
    tools."""

    def measure_job(self, path, arguments):
        """One run on a fresh output directory: (wall s, peak bytes, CPU s, files, bytes
        written)."""
        seconds, peak, user, system = self.timed_run(
            "tranchette-split " + " ".join(arguments), [self.program, path, self.out_dir, *arguments])
        names = os.listdir(self.out_dir)
        written = sum(os.path.getsize(os.path.join(self.out_dir, n)) for n in names)
        return seconds, peak, user + system, len(names), written


def value_member(document):
    """The "value" of a decoded OData collection (check_split decodes an object as a tuple)."""
    return [value for name, value in document[1] if name == "value"][0]


def entries_of(path, kind):
    """The document's entries, decoded so that equal values compare equal (check_split's form)."""
    with open(path, encoding="utf-8") as f:
        if kind in ("jsonl", "lines"):
            return [check_split.DECODER.decode(line) for line in f if line.strip()]
        document = check_split.DECODER.decode(f.read())
    if kind == "array":
        return document
    return value_member(document)


def check_job(input_path, kind, out_dir):
    """The files, read in their numbers' order, hold exactly the input's entries."""
    names = sorted(os.listdir(out_dir),
                   key=lambda n: int(n.rsplit("_", 1)[1].split(".")[0]))
    written = []
    for name in names:
        with open(os.path.join(out_dir, name), encoding="utf-8") as f:
            text = f.read()
        if name.endswith(".jsonl"):
            written += [check_split.DECODER.decode(line) for line in text.splitlines()]
        else:
            value = check_split.DECODER.decode(text)
            if isinstance(value, tuple):  # the envelope of record mode
                value = value_member(value)
            written += value
    difference = check_split.first_difference(entries_of(input_path, kind), written)
    if difference is not None:
        raise RuntimeError(f"{out_dir} does not hold {input_path}: {difference}")
    return len(names)


def run_all(args):
    runner = Runner(args)
    documents = {}
    for job in args.jobs:
        kind = JOBS[job][0]
        if kind not in documents:
            documents[kind] = runner.document(kind, args.size)
    results = {"machine": machine_info(args.build_dir), "size": args.size, "jobs": {},
               "command": " ".join(["bash bench/run.sh --general"] +
                                   [a for a in sys.argv[1:] if a != "--general"])}
    # Warm-up: each document read once, so every job finds its input cached the same way.
    for path in documents.values():
        subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)
    if args.check:
        for job in args.jobs:
            kind, arguments, _ = JOBS[job]
            runner.measure_job(documents[kind], arguments)
            files = check_job(documents[kind], kind, runner.out_dir)
            log(f"  {job}: {plural(files, 'file')} hold exactly the input")
    samples = {job: [] for job in args.jobs}
    for round_index in range(args.runs):
        for job in args.jobs:
            kind, arguments, _ = JOBS[job]
            seconds, peak, cpu, files, written = runner.measure_job(documents[kind], arguments)
            gigabytes = os.path.getsize(documents[kind]) / 1e9
            samples[job].append((seconds, peak, cpu / gigabytes, files, written))
            log(f"  round {round_index + 1} {job:14s} {seconds:7.2f} s, CPU {cpu:6.2f} s "
                f"({cpu / gigabytes:.2f} s/GB), {peak / 2**20:5.0f} MiB, {files} files")
    runner.fresh_out_dir()
    for job, runs in samples.items():
        # Paired: the job and the record job ran in the same round. Tiny inputs take less CPU
        # time than /usr/bin/time can tell (10 ms): no ratio there.
        ratios = [r[2] / b[2] for r, b in zip(runs, samples[BASELINE]) if b[2] > 0]
        results["jobs"][job] = {
            "input_bytes": os.path.getsize(documents[JOBS[job][0]]),
            "files": runs[0][3],
            "output_bytes": runs[0][4],
            "median_seconds": statistics.median(r[0] for r in runs),
            "peak_bytes": max(r[1] for r in runs),
            "median_cpu_per_gb": statistics.median(r[2] for r in runs),
            "cpu_ratio_to_record": statistics.median(ratios) if ratios else None,
            "runs": len(runs),
        }
    return results


def write_markdown(results, path):
    m = results["machine"]
    lines = [
        "# General splits against the record job",
        "",
        f"Measured by `{results['command']}` at commit {m['commit']} on {m['date']}: "
        f"{m['cpu']}, {m['cores']} cores, {m['memory_gib']} GiB, {m['os']}, {m['compiler']}. "
        "Method: [README.md](README.md#general-splits). Each job ran "
        f"{plural(next(iter(results['jobs'].values()))['runs'], 'time')}; the figures are "
        "medians, the ratio the median of each round's ratio to the record job's CPU seconds "
        "per input GB.",
        "",
        "| Job | Input | Files | Written | CPU s per input GB | ÷ record job | Wall s | Peak memory |",
        "|---|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for job, figures in results["jobs"].items():
        ratio = figures["cpu_ratio_to_record"]
        lines.append(
            f"| {JOBS[job][2]} | {size_label(results['size'])} | {figures['files']} | "
            f"{figures['output_bytes'] / 1e9:.2f} GB | "
            f"{figures['median_cpu_per_gb']:.2f} | {'–' if ratio is None else f'{ratio:.2f}'} | "
            f"{figures['median_seconds']:.2f} | {figures['peak_bytes'] / 2**20:.0f} MiB |")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def main(argv):
    args = parse_args(argv)
    os.makedirs(args.bench_dir, exist_ok=True)
    started = time.perf_counter()
    results = run_all(args)
    with open(os.path.join(args.bench_dir, "general.json"), "w") as f:
        json.dump(results, f, indent=2)
    os.makedirs(args.results_dir, exist_ok=True)
    path = os.path.join(args.results_dir, "general-split.md")
    write_markdown(results, path)
    log(f"done in {time.perf_counter() - started:.0f} s; wrote {path}")
    with open(path, encoding="utf-8") as f:
        log(f.read())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
