#!/usr/bin/env python3
"""The split as a Python user would write it with the json module: load the whole document,
then dump each segment with indent=4. A baseline for the benchmarks, not part of the program.

    python_split.py <input file> <output dir> <segment size>

Same files as the program: record mode {base}_segment_{k}.json from 1, media mode
{base}_segment_{i}_{j}.json from 0. Numbers go through Python's int and float, so long
decimals come out rounded to a double; the benchmark only times this baseline.
"""

import json
import math
import os
import sys


def segment_base_name(input_file):
    name = os.path.basename(input_file)
    dot = name.rfind(".")
    if dot == -1 or set(name[:dot]) <= {"."}:
        return name
    return name[:dot]


def write_segment_file(path, segment_data):
    with open(path, "w", encoding="utf-8", buffering=104857600) as f:
        json.dump(segment_data, f, indent=4, ensure_ascii=False)


def split(input_file, output_dir, segment_size):
    with open(input_file, encoding="utf-8") as f:
        document = json.load(f)
    values = document.get("value", [])
    base = segment_base_name(input_file)
    if values and "Media" in values[0]:
        context = document["@odata.context"]
        count = 0
        for i, element in enumerate(values):
            media = element["Media"]
            for j in range(math.ceil(len(media) / segment_size)):
                element_copy = dict(element)
                element_copy["Media"] = media[j * segment_size:(j + 1) * segment_size]
                write_segment_file(os.path.join(output_dir, f"{base}_segment_{i}_{j}.json"),
                                   {"@odata.context": context, "value": [element_copy]})
                count += 1
        return count
    if len(values) > 1:
        context = document.get("@odata.context")
        runs = math.ceil(len(values) / segment_size)
        for k in range(runs):
            run = values[k * segment_size:(k + 1) * segment_size]
            write_segment_file(os.path.join(output_dir, f"{base}_segment_{k + 1}.json"),
                               {"@odata.context": context, "value": run})
        return runs
    raise ValueError("nothing to split")


def main(argv):
    if len(argv) != 4:
        print("usage: python_split.py <input file> <output dir> <segment size>", file=sys.stderr)
        return 2
    print(f"{split(argv[1], argv[2], int(argv[3]))} segment files")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
