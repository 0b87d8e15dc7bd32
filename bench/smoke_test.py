#!/usr/bin/env python3
"""Smoke test of the benchmark tooling, without timing anything.

    smoke_test.py <generate_collection> <tranchette-split> <work dir>

For each mode: generates a small document, splits it with tranchette-split, and checks the split
with check_split; then spoils a copy of the output in several ways and makes sure the checker
refuses every one of them, so the benchmark's correctness check cannot pass a wrong answer. Then
the general splits' benchmark runs once on small documents, checking each job's files. Last,
the program must report a failed job with its "Error: " line alone (--quiet) and exit status 1.
"""

import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_split  # noqa: E402


def run(*args):
    return subprocess.run([str(a) for a in args], capture_output=True, text=True)


def rewrite(path, pattern, replacement, flags=0):
    """Applies one regular-expression replacement to the file; it must match."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    changed, count = re.subn(pattern, replacement, text, count=1, flags=flags)
    assert count == 1, f"{pattern!r} not found in {path}"
    with open(path, "w", encoding="utf-8") as f:
        f.write(changed)


def last_digit_changed(match):
    text = match.group(0)
    return text[:-1] + ("1" if text[-1] != "1" else "2")


# Ways of spoiling a correct split; each must be caught. The long decimals and big integers
# differ only beyond what a double holds, so a check through float would miss them.
SPOILERS = {
    "record": [
        ("long decimal, last digit", "r_segment_2.json",
         lambda p: rewrite(p, r'(?<="Ratio": )0\.\d{25,}', last_digit_changed)),
        ("integer beyond 64 bits, last digit", "r_segment_1.json",
         lambda p: rewrite(p, r'(?<="SerialNumber": )\d{21,}', last_digit_changed)),
        ("number written in another form", "r_segment_3.json",
         lambda p: rewrite(p, r'"Height": (\d+)', r'"Height": \1.0')),
        ("two members swapped", "r_segment_1.json",
         lambda p: rewrite(p, r'("Quantity": [^\n]*,)(\n\s*)("Adjustment": [^\n]*,)',
                           r"\3\2\1")),
        ("non-ASCII text altered", "r_segment_4.json",
         lambda p: rewrite(p, "\u00e9", "e")),
        ("last file missing", None, None),
        ("stray file left", "r_segment_1.json.x1y2.tmp", lambda p: open(p, "w").close()),
    ],
    "media": [
        ("media entry value", "m_segment_1_1.json",
         lambda p: rewrite(p, r'"Bytes": (\d+)', r'"Bytes": \g<1>0')),
        ("member after Media dropped", "m_segment_0_2.json",
         lambda p: rewrite(p, r',\n\s*"Archived": (true|false)', "")),
        ("Media moved before the members after it", "m_segment_0_0.json",
         lambda p: rewrite(p, r'(\n\s*"Media": \[.*?\n            \]),(\n\s*"Score": [^\n]*),'
                              r'(\n\s*"Archived": [^\n]*)', r"\2,\3,\1", re.DOTALL)),
        ("last entry of a run dropped", "m_segment_0_1.json",
         lambda p: rewrite(p, r",\n                \{\n[^{}]*\}\n            \]",
                           "\n            ]")),
        ("last file missing", None, None),
    ],
}


def spoil_and_check(input_file, output_dir, work_dir, segment_size, name, file_name, spoil):
    copy = os.path.join(work_dir, "spoiled")
    shutil.rmtree(copy, ignore_errors=True)
    shutil.copytree(output_dir, copy)
    if spoil is None:  # remove the last file in the splitter's order
        files = sorted(os.listdir(copy), key=lambda n: [int(x) for x in re.findall(r"\d+", n)])
        os.remove(os.path.join(copy, files[-1]))
    else:
        spoil(os.path.join(copy, file_name))
    try:
        check_split.check(input_file, copy, segment_size)
    except (check_split.Mismatch, ValueError) as error:
        return f"  caught: {name}: {error}"
    raise AssertionError(f"the checker passed a spoiled split ({name})")


def main(argv):
    generate, program, work_dir = argv[1:4]
    shutil.rmtree(work_dir, ignore_errors=True)
    os.makedirs(work_dir)
    # Small media elements (about 300 entries) so the document holds several of them.
    cases = [("record", ["record", "200K"], 7), ("media", ["media", "200K"], 100)]
    for mode, generator_args, segment_size in cases:
        input_file = os.path.join(work_dir, mode[0] + ".json")
        extra = ["300"] if mode == "media" else []
        result = run(generate, generator_args[0], generator_args[1], input_file, *extra)
        assert result.returncode == 0, result.stderr
        output_dir = os.path.join(work_dir, mode + "-out")
        os.makedirs(output_dir)
        result = run(program, input_file, output_dir, "--size", segment_size)
        assert result.returncode == 0, f"tranchette-split failed: {result.stderr}"
        summary = check_split.check(input_file, output_dir, segment_size)
        assert summary.startswith(mode + " mode"), summary
        print(summary)
        for name, file_name, spoil in SPOILERS[mode]:
            print(spoil_and_check(input_file, output_dir, work_dir, segment_size, name,
                                  file_name, spoil))

    # The general splits' benchmark, once on small documents, each job's files checked against
    # its input.
    general_dir = os.path.join(work_dir, "general")
    result = run(sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                              "general_split.py"),
                 "--build-dir", os.path.dirname(os.path.dirname(os.path.abspath(program))),
                 "--bench-dir", general_dir, "--results-dir", general_dir, "--size", "300K",
                 "--runs", "1", "--check")
    assert result.returncode == 0, f"general_split.py failed: {result.stdout}{result.stderr}"
    print("general splits timed, their files checked")

    bad_input = os.path.join(work_dir, "bad.json")
    with open(bad_input, "w") as f:
        f.write('{"value": [1, 2,]}')
    result = run(program, bad_input, work_dir, "--size", 5, "--quiet")
    expected = "Error: invalid JSON at line 1, column 17 (byte 16): expected a value\n"
    assert result.returncode == 1 and result.stderr == expected, (result.returncode, result.stderr)
    print("failed job reported:", result.stderr.strip())
    shutil.rmtree(work_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
