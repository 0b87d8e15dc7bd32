#!/usr/bin/python3
"""Times the split against what users would use instead; started by bench/run.sh.

For each mode and size: generates the document once (cached in the bench directory), warms up,
checks that our split is exact (check_split.py), then runs, round after round, each tool on the
same file: our split (tranchette-split, the program users run), dd bs=256K (the copy floor: it reads and writes every byte
through a small buffer), the same dd with conv=fsync (the floor for a copy that is on the disk
when it ends, as each of our files is), cp, cat > /dev/null, the Python json-module splitter and
jq --indent 4. Our split and each dd run back to back in each round, and the median of their
per-round ratios is reported. Wall time comes from this script's clock; CPU time and peak
memory (the maximum resident set size) from /usr/bin/time. Writes the raw figures to <bench dir>/results.json, and the
markdown table and the chart to the results directory.
"""

import argparse
import datetime
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

BENCH_SOURCE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(BENCH_SOURCE)
TOOLS = ["ours", "dd", "ddsync", "cp", "cat", "python", "jq"]
SLOW_TOOLS = {"python", "jq"}
LABELS = {
    "ours": "tranchette-split",
    "dd": "dd bs=256K",
    "ddsync": "dd bs=256K conv=fsync",
    "cp": "cp",
    "cat": "cat > /dev/null",
    "python": "Python json splitter",
    "jq": "jq --indent 4 .",
}


def parse_size(text):
    units = {"K": 10**3, "M": 10**6, "G": 10**9}
    if text[-1:].upper() in units:
        return int(float(text[:-1]) * units[text[-1].upper()])
    return int(text)


def size_label(n):
    for unit, scale in (("GB", 10**9), ("MB", 10**6), ("KB", 10**3)):
        if n >= scale:
            return f"{n / scale:g} {unit}"
    return f"{n} B"


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--build-dir", help="default build-bench, or build-bench-noflush")
    p.add_argument("--bench-dir", default=os.environ.get("BENCH_DIR", "/tmp/tranchette-bench"),
                   help="scratch directory for the generated documents and outputs")
    p.add_argument("--results-dir", help="default docs/bench, or docs/bench/no-flush")
    p.add_argument("--sizes", default="100M,1G", help="comma-separated, e.g. 100M,1G")
    p.add_argument("--modes", default="record,media,escapes",
                   help="record, media, escapes (record mode, escape-dense strings)")
    p.add_argument("--runs", type=int, default=5, help="timed runs of ours, cp and cat")
    p.add_argument("--slow-runs", type=int, default=3,
                   help="timed runs of the Python splitter and jq (about 70 s each at 1 GB)")
    p.add_argument("--tools", default=",".join(TOOLS))
    p.add_argument("--slow-max-size", default="1G",
                   help="the Python splitter and jq run only on inputs up to this size")
    p.add_argument("--record-segment", type=int, default=10000, help="records per file")
    p.add_argument("--media-segment", type=int, default=25000, help="media entries per file")
    p.add_argument("--no-check", action="store_true", help="skip the correctness check")
    p.add_argument("--no-flush", action="store_true",
                   help="time the build made with -DTRANCHETTE_NO_FLUSH=ON")
    p.add_argument("--report-only", action="store_true",
                   help="rewrite the table and chart from the last run's results.json")
    args = p.parse_args(argv)
    if args.build_dir is None:
        args.build_dir = os.path.join(REPO, "build-bench-noflush" if args.no_flush else "build-bench")
    if args.results_dir is None:
        args.results_dir = os.path.join(REPO, "docs", "bench", *(["no-flush"] if args.no_flush else []))
    args.sizes = [parse_size(s) for s in args.sizes.split(",") if s]
    args.slow_max_size = parse_size(args.slow_max_size)
    args.modes = [m for m in args.modes.split(",") if m]
    args.tools = [t for t in TOOLS if t in args.tools.split(",")]
    return args


def log(*parts):
    print(*parts, flush=True)


class Runner:
    def __init__(self, args):
        self.args = args
        self.program = os.path.join(args.build_dir, "cli", "tranchette-split")
        self.generator = os.path.join(args.build_dir, "bench", "generate_collection")
        self.out_dir = os.path.join(args.bench_dir, "out")
        self.time_file = os.path.join(args.bench_dir, "time.txt")

    def document(self, mode, size):
        """The generated input, made again only when the generator is newer than it. JSON
        Lines documents are named .jsonl, which tells the program what they hold."""
        extension = ".jsonl" if mode in ("jsonl", "lines") else ".json"
        path = os.path.join(self.args.bench_dir, f"{mode}-{size}{extension}")
        if (not os.path.exists(path) or
                os.path.getmtime(path) < os.path.getmtime(self.generator)):
            log(f"generating {path}")
            started = time.perf_counter()
            subprocess.run([self.generator, mode, str(size), path + ".part"], check=True)
            os.replace(path + ".part", path)
            log(f"  {os.path.getsize(path)} bytes in {time.perf_counter() - started:.1f} s")
        return path

    def fresh_out_dir(self):
        shutil.rmtree(self.out_dir, ignore_errors=True)
        os.makedirs(self.out_dir)
        return self.out_dir

    def command(self, tool, path, segment_size):
        out = self.out_dir
        if tool == "ours":
            # As a script would run it: status lines go to a pipe, so no progress line is drawn.
            return [self.program, path, out, "--size", str(segment_size)], None
        if tool in ("dd", "ddsync"):
            return ["dd", f"if={path}", f"of={os.path.join(out, 'copy.json')}", "bs=256K",
                    "status=none", *(["conv=fsync"] if tool == "ddsync" else [])], None
        if tool == "cp":
            return ["cp", path, os.path.join(out, "copy.json")], None
        if tool == "cat":
            return ["cat", path], os.devnull
        if tool == "python":
            return ["/usr/bin/python3", os.path.join(BENCH_SOURCE, "python_split.py"), path, out,
                    str(segment_size)], None
        if tool == "jq":
            return ["jq", "--indent", "4", ".", path], os.path.join(out, "jq.json")
        raise ValueError(tool)

    def measure(self, tool, path, segment_size):
        """Runs one tool once on a fresh output directory; returns (wall seconds, peak bytes,
        user seconds, system seconds)."""
        command, stdout_path = self.command(tool, path, segment_size)
        return self.timed_run(tool, command, stdout_path)

    def timed_run(self, name, command, stdout_path=None):
        """Runs `command` once on a fresh output directory, as measure() says."""
        self.fresh_out_dir()
        subprocess.run(["sync"], check=True)  # earlier runs' dirty pages are not ours to pay
        timed = ["/usr/bin/time", "-f", "%M %U %S", "-o", self.time_file] + command
        with open(stdout_path or os.devnull, "wb") as stdout:
            started = time.perf_counter()
            result = subprocess.run(timed, stdout=stdout, stderr=subprocess.PIPE)
            seconds = time.perf_counter() - started
        if result.returncode != 0:
            raise RuntimeError(f"{name} failed ({result.returncode}): "
                               f"{result.stderr.decode(errors='replace').strip()}")
        with open(self.time_file) as f:
            peak_kib, user, system = f.read().split()[-3:]
        return seconds, int(peak_kib) * 1024, float(user), float(system)

    def check(self, path, segment_size):
        """Checks the output now in the output directory; returns the checker's summary."""
        result = subprocess.run(["/usr/bin/python3", os.path.join(BENCH_SOURCE, "check_split.py"),
                                 path, self.out_dir, str(segment_size)],
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise RuntimeError(f"our split is not exact: {result.stderr.strip()}")
        return result.stdout.strip()

    def bench_case(self, mode, size):
        args = self.args
        path = self.document(mode, size)
        input_bytes = os.path.getsize(path)
        segment_size = args.media_segment if mode == "media" else args.record_segment
        slow_runs = args.slow_runs if size <= args.slow_max_size else 0
        case = {"mode": mode, "size": size, "input_bytes": input_bytes,
                "segment_size": segment_size, "tools": {}}

        log(f"== {mode} mode, {size_label(size)}: warm-up")
        # The document was cached as it was written, page by page; reading it again from the
        # disk caches it in the larger pieces a read brings in, as a user's export is cached.
        # Reading it through that cache costs a fifth as much system time, so without this the
        # figures would depend on how the document came to be in the cache.
        if hasattr(os, "posix_fadvise"):
            fd = os.open(path, os.O_RDONLY)
            try:
                os.fsync(fd)
                os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            finally:
                os.close(fd)
        subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)
        if "ours" in args.tools:
            self.measure("ours", path, segment_size)
            our_files = sorted(os.listdir(self.out_dir))
            case["files"] = len(our_files)
            if not args.no_check:
                started = time.perf_counter()
                case["check"] = self.check(path, segment_size)
                log(f"  checked in {time.perf_counter() - started:.0f} s: {case['check']}")

        tools = [t for t in args.tools if t not in SLOW_TOOLS or slow_runs > 0]
        samples = {tool: [] for tool in tools}
        for round_index in range(max(args.runs, slow_runs)):
            for tool in tools:
                wanted = slow_runs if tool in SLOW_TOOLS else args.runs
                if round_index >= wanted:
                    continue
                seconds, peak, user, system = self.measure(tool, path, segment_size)
                samples[tool].append((seconds, peak, user, system))
                # The baseline must do the same work: the same segment files.
                if tool == "python" and "ours" in args.tools and \
                        sorted(os.listdir(self.out_dir)) != our_files:
                    raise RuntimeError("the Python splitter wrote other files than ours")
                log(f"  run {round_index + 1} {tool:6s} {seconds:8.2f} s (user {user:.2f} s, "
                    f"system {system:.2f} s) {peak / 2**20:8.0f} MiB")
        self.fresh_out_dir()
        for baseline in ("dd", "ddsync"):
            if samples.get("ours") and samples.get(baseline):
                # Paired: ours and dd ran back to back in each round, under the same load.
                case[f"ratio_to_{baseline}"] = statistics.median(
                    o[0] / d[0] for o, d in zip(samples["ours"], samples[baseline]))
        for tool, runs in samples.items():
            case["tools"][tool] = {
                "runs": len(runs),
                "seconds": [r[0] for r in runs],
                "median_seconds": statistics.median(r[0] for r in runs),
                "peak_bytes": max(r[1] for r in runs),
                "median_user_seconds": statistics.median(r[2] for r in runs),
                "median_system_seconds": statistics.median(r[3] for r in runs),
                "median_cpu_seconds": statistics.median(r[2] + r[3] for r in runs),
            }
        return case


def machine_info(build_dir):
    def first_line(command):
        try:
            out = subprocess.run(command, capture_output=True, text=True).stdout.strip()
            return out.splitlines()[0] if out else "?"
        except OSError:
            return "?"

    cpu = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        mem_kib = int(f.readline().split()[1])
    os_name = "?"
    if os.path.exists("/etc/os-release"):
        with open("/etc/os-release") as f:
            for line in f:
                if line.startswith("PRETTY_NAME="):
                    os_name = line.split("=", 1)[1].strip().strip('"')
    compiler = "?"
    cache = os.path.join(build_dir, "CMakeCache.txt")
    if os.path.exists(cache):
        with open(cache) as f:
            for line in f:
                if line.startswith("CMAKE_CXX_COMPILER:"):
                    compiler = first_line([line.split("=", 1)[1].strip(), "--version"])
    commit = first_line(["git", "-C", REPO, "rev-parse", "--short", "HEAD"])
    if first_line(["git", "-C", REPO, "status", "--porcelain", "--", "split", "cli"]) != "?":
        commit += " with uncommitted engine changes"
    return {
        "cpu": cpu, "cores": os.cpu_count(), "memory_gib": round(mem_kib / 2**20, 1),
        "os": os_name, "kernel": platform.release(), "compiler": compiler,
        "python": platform.python_version(), "jq": first_line(["jq", "--version"]),
        "commit": commit, "date": datetime.date.today().isoformat(),
    }


def plural(n, noun):
    return f"{n} {noun}" + ("" if n == 1 else "s")


def format_ratio(x):
    return f"{x:.1f}" if x >= 10 else f"{x:.2f}"


def mode_title(mode):
    return {"record": "Record mode", "media": "Media mode",
            "escapes": "Record mode, escape-dense strings"}.get(mode, mode)


def cpu_per_gb(case, tool):
    cpu = tool.get("median_cpu_seconds",
                   tool["median_user_seconds"] + tool["median_system_seconds"])
    return cpu / (case["input_bytes"] / 1e9)


def write_markdown(results, path, command_line):
    m = results["machine"]
    lines = [
        "# Benchmark results",
        "",
        f"Machine: {m['cpu']}, {m['cores']} cores, {m['memory_gib']} GiB RAM, {m['os']} "
        f"(kernel {m['kernel']}); {m['compiler']}; Python {m['python']}; {m['jq']}. "
        f"Commit {m['commit']}, {m['date']}.",
        "",
        f"Made by `{command_line}`. Every tool reads the same generated document, which is "
        "in the page cache after a warm-up (dropped from it first and read back from the disk, "
        "so that it is cached as a read caches it); times are medians of the runs shown, taken in "
        "rounds (one run of each tool per round). MB/s is input megabytes (10^6 bytes) per "
        "second. CPU times are medians of what /usr/bin/time reports (summed over all "
        "threads); *CPU s/GB* is the median user + system time per input gigabyte (10^9 "
        "bytes). *Time ÷ ours* is the tool's median time over ours: above 1 the tool is "
        "slower. *Ours ÷ dd* is the median, over the rounds, of our time over the time of "
        "`dd if=IN of=OUT bs=256K` run right after it, and *Ours ÷ dd conv=fsync* the same "
        "against `dd ... conv=fsync`, which ends only once its copy is on the disk. Peak memory "
        "is the largest resident set size /usr/bin/time reports. On Linux cp copies inside the "
        "kernel (copy_file_range) and never brings the bytes into user space; cat only reads; "
        "dd reads and writes every byte through a 256 KiB buffer, the floor for a program that "
        "rewrites its input; with conv=fsync it is the floor for one whose output must reach "
        "the disk before it ends, as the program as shipped flushes every segment file.",
        "",
    ]
    if results.get("no_flush"):
        lines += [
            "This run times the program built with `-DTRANCHETTE_NO_FLUSH=ON`: its segment "
            "files are left to the system to write out, as dd leaves its copy, so that the "
            "figures show the work of the program apart from the disk's. The program as "
            "shipped flushes each file to the disk before renaming it into place: "
            "[results.md](../results.md).",
            "",
        ]
    lines += [
        "Before timing, the output of our split is read back and compared with the input, "
        "value by value and member by member, numbers by their exact text "
        "(bench/check_split.py).",
        "",
        "Inputs of several gigabytes, and a 4 GB document split under a 1 GiB memory limit: "
        "[large-inputs.md](../large-inputs.md)." if results.get("no_flush") else
        "[large-inputs.md](large-inputs.md).",
        "",
    ]
    for case in results["cases"]:
        ours = case["tools"].get("ours")
        unit = "media entries" if case["mode"] == "media" else "records"
        lines += [
            f"## {mode_title(case['mode'])}, {size_label(case['size'])}",
            "",
            f"Input {case['input_bytes']} bytes; segment size {case['segment_size']} {unit}"
            + (f", {plural(case['files'], 'segment file')}" if "files" in case else "") + ". "
            + (f"Check: {case['check']}." if "check" in case else ""),
            "",
            "| Tool | Runs | Median time (s) | CPU user + system (s) | CPU s/GB | MB/s "
            "| Time ÷ ours | Peak memory (MiB) | Peak ÷ input |",
            "|---|---:|---:|---:|---:|---:|---:|---:|---:|",
        ]
        for tool, t in case["tools"].items():
            mbps = case["input_bytes"] / 1e6 / t["median_seconds"]
            ratio = (format_ratio(t["median_seconds"] / ours["median_seconds"])
                     if ours else "")
            lines.append(
                f"| {LABELS[tool]} | {t['runs']} | {t['median_seconds']:.2f} | "
                f"{t['median_user_seconds']:.2f} + {t['median_system_seconds']:.2f} | "
                f"{cpu_per_gb(case, t):.2f} | {mbps:.0f} | "
                f"{ratio} | {t['peak_bytes'] / 2**20:.0f} | "
                f"{t['peak_bytes'] / case['input_bytes']:.2f} |")
        lines.append("")

    summary = [c for c in results["cases"] if "ours" in c["tools"]]
    if summary:
        lines += [
            "## Summary",
            "",
            "Targets at 1 GB: CPU at most 1.0 s per input GB (1.5 s escape-dense), at most "
            "2.5× the time of dd (paired), at least 40× faster than the Python json-module "
            "splitter; peak memory at most 256 MiB at any size.",
            "",
            "| Mode | Size | CPU s/GB | Ours ÷ dd (paired) | Ours ÷ dd conv=fsync (paired) "
            "| Faster than Python | Faster than jq | Time ÷ cp | Time ÷ cat | Peak memory (MiB) |",
            "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|",
        ]
        for c in summary:
            tools = c["tools"]
            ours = tools["ours"]["median_seconds"]

            def ratio(tool, over_ours):
                if tool not in tools:
                    return "–"
                other = tools[tool]["median_seconds"]
                return format_ratio(other / ours if over_ours else ours / other) + "×"

            def paired(baseline):
                key = f"ratio_to_{baseline}"
                return format_ratio(c[key]) + "×" if key in c else "–"

            lines.append(
                f"| {c['mode']} | {size_label(c['size'])} | "
                f"{cpu_per_gb(c, tools['ours']):.2f} | {paired('dd')} | {paired('ddsync')} | "
                f"{ratio('python', True)} | "
                f"{ratio('jq', True)} | {ratio('cp', False)} | {ratio('cat', False)} | "
                f"{tools['ours']['peak_bytes'] / 2**20:.0f} |")
        lines.append("")
    lines += ["![Throughput and peak memory per tool](chart.png)", ""]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def write_chart(results, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    cases = results["cases"]
    tools = [t for t in TOOLS if any(t in c["tools"] for c in cases)]
    colours = {"ours": "#d62728", "dd": "#8c564b", "ddsync": "#e377c2", "cp": "#7f7f7f",
               "cat": "#bcbd22", "python": "#1f77b4", "jq": "#2ca02c"}
    groups = [f"{c['mode']}\n{size_label(c['size'])}" for c in cases]
    width = 0.8 / max(len(tools), 1)
    fig, (speed, memory) = plt.subplots(1, 2, figsize=(13, 5))
    for i, tool in enumerate(tools):
        xs, mbps, peaks = [], [], []
        for g, c in enumerate(cases):
            if tool in c["tools"]:
                t = c["tools"][tool]
                xs.append(g + (i - (len(tools) - 1) / 2) * width)
                mbps.append(c["input_bytes"] / 1e6 / t["median_seconds"])
                peaks.append(t["peak_bytes"] / 2**20)
        speed.bar(xs, mbps, width, label=LABELS[tool], color=colours[tool])
        memory.bar(xs, peaks, width, label=LABELS[tool], color=colours[tool])
        for x, v in zip(xs, mbps):
            speed.text(x, v * 1.05, f"{v:.0f}", ha="center", va="bottom", fontsize=7)
        for x, v in zip(xs, peaks):
            memory.text(x, v * 1.05, f"{v:.0f}", ha="center", va="bottom", fontsize=7)
    speed.set_yscale("log")
    speed.set_ylabel("MB/s of input (log scale, higher is better)")
    speed.set_title("Throughput (median)")
    memory.set_yscale("log")
    memory.set_ylabel("peak resident memory, MiB (log scale, lower is better)")
    memory.set_title("Peak memory (dashed: the 256 MiB target)")
    memory.axhline(256, color="#d62728", linestyle="--", linewidth=1)
    for axis in (speed, memory):
        axis.set_xticks(range(len(cases)))
        axis.set_xticklabels(groups)
        axis.grid(axis="y", alpha=0.3)
    handles, labels = speed.get_legend_handles_labels()
    fig.legend(handles, labels, loc="lower center", ncol=len(tools), fontsize=9)
    fig.suptitle(f"Splitting OData collections: {results['machine']['cpu']}, "
                 f"{results['machine']['cores']} cores", fontsize=10)
    fig.tight_layout(rect=(0, 0.07, 1, 1))
    fig.savefig(path, dpi=110)


def main(argv):
    args = parse_args(argv)
    os.makedirs(args.bench_dir, exist_ok=True)
    needed = (args.sizes and max(args.sizes) or 0) * 3
    free = shutil.disk_usage(args.bench_dir).free
    if free < needed:
        log(f"warning: {free / 1e9:.1f} GB free in {args.bench_dir}, about {needed / 1e9:.1f} GB "
            "needed (inputs plus one output)")
    runner = Runner(args)
    started = time.perf_counter()
    raw_path = os.path.join(args.bench_dir,
                            "results-no-flush.json" if args.no_flush else "results.json")
    if args.report_only:
        with open(raw_path) as f:
            results = json.load(f)
    else:
        results = {"machine": machine_info(args.build_dir), "cases": [],
                   "no_flush": args.no_flush,
                   "command": " ".join(["bash bench/run.sh"] + argv)}
        for size in args.sizes:
            for mode in args.modes:
                results["cases"].append(runner.bench_case(mode, size))
        with open(raw_path, "w") as f:
            json.dump(results, f, indent=2)
    os.makedirs(args.results_dir, exist_ok=True)
    write_markdown(results, os.path.join(args.results_dir, "results.md"),
                   results.get("command", "bash bench/run.sh"))
    write_chart(results, os.path.join(args.results_dir, "chart.png"))
    log(f"done in {time.perf_counter() - started:.0f} s; wrote "
        f"{os.path.join(args.results_dir, 'results.md')} and chart.png")
    with open(os.path.join(args.results_dir, "results.md"), encoding="utf-8") as f:
        log(f.read())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
