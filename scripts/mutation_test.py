#!/usr/bin/env python3
"""Mutation testing of the engine: plants each fault of a list in a scratch copy of the
repository, rebuilds the engine's tests, runs them, and says whether they noticed.

Run by hand through scripts/mutation-test.sh (see there and docs/testing.md). The real work tree is
never modified: the tree is copied to build-mutation/tree, built in build-mutation/build (reused
between runs, so only what a mutant touches is rebuilt), and every mutated file is put back
before the next mutant.

The list (scripts/mutants.txt by default) holds one mutant per line:

    file | original | replacement | description [| equivalent: why]

`file` is relative to the repository; `original` must occur exactly once in it, otherwise the
mutant "no longer applies" and the list needs renewing. White space in `original` matches any
run of white space (line breaks included), so a snippet may span lines and survives
reformatting. A literal " | " inside a snippet is written " \\| ". Mutants marked equivalent
(no test can tell them from the original: the behaviour is the same) are not run and do not
count in the score.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent

# The reliability tests that take tens of seconds each (hundreds of megabytes of input or
# output): they check sizes, not the logic the mutants change, and would double the run time.
SLOW_TESTS_LEFT_OUT = ("-HostileInput.TwoHundredMegabyteString:"
                       "HostileInput.InvalidUtf8AtTheEndOfALargeFile:"
                       "HostileInput.FiveMillion*:HostileInput.NestingAtTheLimitIsSplit")

# Outcomes.
KILLED = "killed"
SURVIVED = "survived"
STALE = "no longer applies"
BUILD_FAILED = "build failed"
EQUIVALENT = "equivalent"


@dataclass
class Mutant:
    number: int
    line: int
    file: str
    original: str
    replacement: str
    description: str
    equivalent: str  # the reason, or "" when the mutant is not equivalent


def parse_list(path):
    mutants = []
    for line_number, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not raw.strip() or raw.lstrip().startswith("#"):
            continue
        # " | " separates; "| |" holds an empty field (a statement dropped); " \\| " is a "|".
        fields = [f.strip().replace("\\|", "|") for f in re.split(r" \|(?= )", raw + " ")]
        if len(fields) not in (4, 5):
            sys.exit(f"{path}:{line_number}: expected 'file | original | replacement | "
                     f"description [| equivalent: why]', got {len(fields)} fields")
        equivalent = ""
        if len(fields) == 5:
            if not fields[4].startswith("equivalent:"):
                sys.exit(f"{path}:{line_number}: the fifth field must start with 'equivalent:'")
            equivalent = fields[4][len("equivalent:"):].strip()
        mutants.append(Mutant(len(mutants) + 1, line_number, fields[0], fields[1], fields[2],
                              fields[3], equivalent))
    return mutants


def snippet_pattern(original):
    """The snippet as a regular expression in which white space matches any white space."""
    parts = [re.escape(p) for p in re.split(r"\s+", original.strip())]
    return re.compile(r"\s+".join(parts))


def apply_mutant(text, mutant):
    """The mutated text, or None when the snippet does not occur exactly once."""
    matches = list(snippet_pattern(mutant.original).finditer(text))
    if len(matches) != 1:
        return None, len(matches)
    m = matches[0]
    return text[:m.start()] + mutant.replacement + text[m.end():], 1


def run(command, cwd, timeout, log):
    """Runs `command`; returns "ok", "failed" or "timeout". Output goes to `log`."""
    with open(log, "ab") as out:
        out.write(("\n$ " + " ".join(command) + "\n").encode())
        out.flush()
        # A session of its own, so that a hang (or an interrupted run) ends every process the
        # command started, not only the first.
        process = subprocess.Popen(command, cwd=cwd, stdout=out, stderr=subprocess.STDOUT,
                                   start_new_session=True)
        try:
            returncode = process.wait(timeout=timeout)
        except BaseException as stop:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            if isinstance(stop, subprocess.TimeoutExpired):
                return "timeout"
            raise
    return "ok" if returncode == 0 else "failed"


class Workspace:
    def __init__(self, root, jobs, targets, test_filter, timeout):
        self.root = root
        self.tree = root / "tree"
        self.build = root / "build"
        self.log = root / "last.log"
        self.jobs = jobs
        self.targets = targets
        self.test_filter = test_filter
        self.timeout = timeout

    def prepare(self, sync):
        self.root.mkdir(exist_ok=True)
        if sync:
            # Files are compared by content and only those that differ are copied, stamped
            # with the time of the copy: the reused build then redoes exactly what changed.
            # (Copying the work tree's own times could make a file older than the object a
            # mutant of it left behind, and ninja would keep that object.)
            subprocess.run(["rsync", "--recursive", "--links", "--perms", "--checksum",
                            "--delete", "--exclude=/build*", "--exclude=.git",
                            f"{REPO}/", f"{self.tree}/"], check=True)
        # -O1: each mutant recompiles a file or three, about twice as fast as at the -O3 of a
        # release build, and the tests still run at a useful speed. ccache, when installed,
        # makes putting a file back (and a second run over the same mutants) nearly free.
        options = ["-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG",
                   "-DTRANCHETTE_BUILD_APP=OFF", "-DTRANCHETTE_BUILD_BENCH=OFF"]
        if shutil.which("ccache"):
            options.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
        subprocess.run(["cmake", "-S", str(self.tree), "-B", str(self.build), "-G", "Ninja",
                        *options], check=True, stdout=subprocess.DEVNULL)

    def build_targets(self):
        return run(["cmake", "--build", str(self.build), f"-j{self.jobs}", "--target",
                    *self.targets], self.tree, None, self.log)

    def test_binaries(self):
        found = []
        for target in self.targets:
            matches = list(self.build.glob(f"tests/*/{target}"))
            if not matches:
                sys.exit(f"test program {target} not found under {self.build}/tests")
            found.append(matches[0])
        return found

    def first_failure(self):
        """The name of the first test that failed, from the log of the last run."""
        for line in self.log.read_text(encoding="utf-8", errors="replace").splitlines():
            if line.startswith("[  FAILED  ] "):
                return "by " + line[len("[  FAILED  ] "):].split(" ")[0].rstrip(",")
        return "the test program crashed"

    def run_tests(self):
        """"ok" when every test passed, "failed" or "timeout" at the first that did not."""
        deadline = time.monotonic() + self.timeout
        for binary in self.test_binaries():
            command = [str(binary), "--gtest_brief=1", "--gtest_fail_fast"]
            if self.test_filter:
                command.append(f"--gtest_filter={self.test_filter}")
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return "timeout"
            outcome = run(command, self.tree, remaining, self.log)
            if outcome != "ok":
                return outcome
        return "ok"


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--list", type=Path, default=REPO / "scripts" / "mutants.txt",
                        help="the mutant list (default: scripts/mutants.txt)")
    parser.add_argument("--only", default="",
                        help="run only these mutants: numbers and ranges, e.g. 3,7-9")
    parser.add_argument("--check", action="store_true",
                        help="only say which mutants no longer apply; build and run nothing")
    parser.add_argument("--tests", default=SLOW_TESTS_LEFT_OUT,
                        help="GoogleTest filter for the test programs (default: every test but "
                        "the few that take tens of seconds each: %(default)s)")
    parser.add_argument("--no-sync", action="store_true",
                        help="use the scratch tree as it is, without copying the work tree "
                        "into it first (to run the mutants against other tests)")
    parser.add_argument("--targets", default="split_tests,reliability_tests",
                        help="test programs to build and run (default: %(default)s)")
    parser.add_argument("--timeout", type=float, default=180,
                        help="seconds the tests may take per mutant; longer counts as killed")
    parser.add_argument("--jobs", type=int, default=2, help="parallel build jobs")
    parser.add_argument("--workdir", type=Path, default=REPO / "build-mutation",
                        help="scratch tree and build directory (default: build-mutation)")
    args = parser.parse_args()

    started = time.monotonic()
    mutants = parse_list(args.list)
    if args.only:
        wanted = set()
        for part in args.only.split(","):
            first, _, last = part.partition("-")
            wanted.update(range(int(first), int(last or first) + 1))
        mutants = [m for m in mutants if m.number in wanted]

    # Which mutants apply to the sources as they are now.
    originals = {}
    applicable = []
    results = []
    for m in mutants:
        path = REPO / m.file
        if not path.exists():
            results.append((m, STALE, "the file is gone"))
            continue
        text = originals.setdefault(m.file, path.read_text(encoding="utf-8"))
        mutated, count = apply_mutant(text, m)
        if mutated is None:
            results.append((m, STALE, f"the snippet occurs {count} times"))
        elif m.equivalent:
            results.append((m, EQUIVALENT, m.equivalent))
        elif mutated == text:
            results.append((m, STALE, "the replacement changes nothing"))
        else:
            applicable.append((m, mutated))

    if args.check:
        for m, outcome, detail in results:
            if outcome == STALE:
                print(f"#{m.number} (line {m.line}) {m.file}: {m.description}: {detail}")
        print(f"{len(applicable)} apply, "
              f"{sum(1 for r in results if r[1] == STALE)} no longer apply")
        return 0

    ws = Workspace(args.workdir, args.jobs, args.targets.split(","), args.tests, args.timeout)
    ws.prepare(sync=not args.no_sync)
    # An interrupted run puts the mutated file back too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    ws.log.write_text("")
    print(f"Baseline: building {', '.join(ws.targets)} in {ws.build} and running the tests ...",
          flush=True)
    if ws.build_targets() != "ok" or ws.run_tests() != "ok":
        print(f"The unmutated tree does not build or its tests fail; see {ws.log}")
        return 2
    print(f"Baseline passes ({time.monotonic() - started:.0f} s). {len(applicable)} mutants to run.",
          flush=True)

    for m, outcome, detail in results:
        if outcome == STALE:
            print(f"#{m.number:<3} {STALE:<17} {m.file}: {m.description} ({detail})", flush=True)

    for m, mutated in applicable:
        target = ws.tree / m.file
        original = originals[m.file]
        mutant_started = time.monotonic()
        ws.log.write_text(f"mutant #{m.number}: {m.file}: {m.description}\n")
        try:
            target.write_text(mutated, encoding="utf-8")
            if ws.build_targets() != "ok":
                outcome, detail = BUILD_FAILED, "see the build log"
            else:
                tested = ws.run_tests()
                outcome = SURVIVED if tested == "ok" else KILLED
                detail = ("" if tested == "ok" else
                          "tests timed out" if tested == "timeout" else ws.first_failure())
        finally:
            target.write_text(original, encoding="utf-8")
        if outcome == BUILD_FAILED:
            shutil.copy(ws.log, ws.root / f"build-failed-{m.number}.log")
        seconds = time.monotonic() - mutant_started
        note = f"; {detail}" if detail else ""
        print(f"#{m.number:<3} {outcome:<17} {m.file}: {m.description} ({seconds:.0f} s{note})",
              flush=True)
        results.append((m, outcome, detail))

    counts = {o: sum(1 for r in results if r[1] == o)
              for o in (KILLED, SURVIVED, BUILD_FAILED, STALE, EQUIVALENT)}
    print()
    survivors = [r[0] for r in results if r[1] == SURVIVED]
    if survivors:
        print("Survivors (no test noticed them):")
        for m in sorted(survivors, key=lambda m: m.number):
            print(f"  #{m.number} {m.file}: {m.description}")
    stale = [r for r in results if r[1] == STALE]
    if stale:
        print("No longer apply (renew these lines of the list):")
        for m, _, detail in sorted(stale, key=lambda r: r[0].number):
            print(f"  #{m.number} (line {m.line}) {m.file}: {m.description}: {detail}")
    equivalent = [r[0] for r in results if r[1] == EQUIVALENT]
    if equivalent:
        print("Marked equivalent (not run):")
        for m in sorted(equivalent, key=lambda m: m.number):
            print(f"  #{m.number} {m.file}: {m.description}: {m.equivalent}")
    judged = counts[KILLED] + counts[SURVIVED]
    score = f"{100.0 * counts[KILLED] / judged:.1f}%" if judged else "n/a"
    elapsed = time.monotonic() - started
    print(f"\nMutants: {len(results)}; killed {counts[KILLED]}, survived {counts[SURVIVED]}, "
          f"build failed {counts[BUILD_FAILED]}, no longer apply {counts[STALE]}, "
          f"equivalent {counts[EQUIVALENT]}")
    print(f"Mutation score: {score} ({counts[KILLED]} of {judged} killed)")
    print(f"Run time: {elapsed / 60:.1f} min")
    return 0 if counts[SURVIVED] == 0 and counts[BUILD_FAILED] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
