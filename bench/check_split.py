#!/usr/bin/env python3
"""Checks that the segment files of one split hold exactly the input document.

    check_split.py <input file> <output dir> <segment size>

Every value is compared by content: objects as their list of members in order (repeated names
kept), numbers as their exact text (so 0.1000000000000000055511151231257827 and 0.1 differ, and
so do 1.0 and 1), strings after unescaping (so "\\/" equals "/"). The mode is decided as the
splitter decides it, from the first element of "value".

Record mode: the files {base}_segment_1.json ... hold runs of exactly <segment size> elements
(the last may be shorter) whose concatenation is the input's "value".
Media mode: the files {base}_segment_{i}_{j}.json hold one copy of element i each, with the
same members in the same order, "Media" in its own place holding run j of the element's "Media";
the runs concatenated give the element's "Media".
In both modes every file is an object with exactly "@odata.context" (the input's, or null in
record mode when the input has none) and "value", indented by four spaces, and the output
directory holds no other file.

The input is read element by element, so memory stays near the size of one element and one
segment file, whatever the size of the input. Exits 0 and prints a summary when all holds;
otherwise prints the first difference and exits 1. Uses the standard library only.
"""

import codecs
import json
import math
import os
import sys

ABSENT = object()


class Mismatch(Exception):
    pass


def _object(pairs):
    return ("object", pairs)


def _number(text):
    return ("number", text)


# Objects become ("object", [(name, value), ...]) and numbers ("number", text); arrays stay
# lists and strings stay str, so two documents compare equal exactly when their values do.
DECODER = json.JSONDecoder(object_pairs_hook=_object, parse_float=_number, parse_int=_number,
                           parse_constant=_number)
WHITESPACE = " \t\n\r"


def segment_base_name(input_file):
    """The input's last path component less its extension, as the splitter names files."""
    name = os.path.basename(input_file)
    dot = name.rfind(".")
    if dot == -1 or set(name[:dot]) <= {"."}:
        return name
    return name[:dot]


def first_difference(expected, actual, where="$"):
    """A short description of where two decoded values first differ, or None."""
    stack = [(expected, actual, where)]
    while stack:
        a, b, path = stack.pop()
        if a == b:
            continue
        if isinstance(a, tuple) and isinstance(b, tuple) and a[0] == b[0] == "object":
            names_a = [n for n, _ in a[1]]
            names_b = [n for n, _ in b[1]]
            if names_a != names_b:
                return f"{path}: members {names_a} expected, got {names_b}"
            for (name, va), (_, vb) in reversed(list(zip(a[1], b[1]))):
                stack.append((va, vb, f"{path}.{name}"))
        elif isinstance(a, list) and isinstance(b, list):
            if len(a) != len(b):
                return f"{path}: {len(a)} entries expected, got {len(b)}"
            for i in reversed(range(len(a))):
                stack.append((a[i], b[i], f"{path}[{i}]"))
        else:
            return f"{path}: {describe(a)} expected, got {describe(b)}"
    return None


def describe(value):
    if isinstance(value, tuple) and value[0] == "number":
        return f"number {value[1]}"
    if isinstance(value, tuple):
        return "an object"
    if isinstance(value, list):
        return "an array"
    text = repr(value)
    return text if len(text) < 80 else text[:77] + "..."


class StreamingDocument:
    """Reads a large JSON text piece by piece, decoding one value at a time."""

    def __init__(self, path, chunk_size=16 << 20):
        self._file = open(path, "rb")
        # utf-8-sig drops a byte-order mark, as the splitter does.
        self._decoder = codecs.getincrementaldecoder("utf-8-sig")()
        self._chunk_size = chunk_size
        self._text = ""
        self._pos = 0
        self._eof = False

    def close(self):
        self._file.close()

    def _more(self):
        if self._eof:
            return False
        # Read at least as much as is pending, so a value larger than a chunk takes a few
        # doublings, not one retry per chunk.
        data = self._file.read(max(self._chunk_size, len(self._text) - self._pos))
        self._eof = not data
        self._text = self._text[self._pos:] + self._decoder.decode(data, final=self._eof)
        self._pos = 0
        return True

    def peek(self):
        """The next character that is not white space, or "" at the end."""
        while True:
            text, pos, end = self._text, self._pos, len(self._text)
            while pos < end and text[pos] in WHITESPACE:
                pos += 1
            self._pos = pos
            if pos < end:
                return text[pos]
            if not self._more():
                return ""

    def expect(self, chars):
        c = self.peek()
        if c == "" or c not in chars:
            raise Mismatch(f"input: expected one of {chars!r}, found {c!r}")
        self._pos += 1
        return c

    def value(self):
        self.peek()
        while True:
            try:
                value, end = DECODER.raw_decode(self._text, self._pos)
                # A number that touches the end of what has been read may go on.
                if end < len(self._text) or self._eof:
                    self._pos = end
                    return value
            except json.JSONDecodeError:
                if self._eof:
                    raise
            self._more()


def read_input(path, on_element):
    """Streams the input's top-level object; calls on_element(index, element) for each element
    of "value" and returns the "@odata.context" value (ABSENT when missing) and the number of
    elements."""
    doc = StreamingDocument(path)
    try:
        context = ABSENT
        count = 0
        seen_value = False
        doc.expect("{")
        if doc.peek() != "}":
            while True:
                name = doc.value()
                doc.expect(":")
                if name == "value" and not seen_value and doc.peek() == "[":
                    seen_value = True
                    doc.expect("[")
                    if doc.peek() != "]":
                        while True:
                            on_element(count, doc.value())
                            count += 1
                            if doc.expect(",]") == "]":
                                break
                    else:
                        doc.expect("]")
                else:
                    member = doc.value()
                    if name == "@odata.context" and context is ABSENT:
                        context = member
                if doc.expect(",}") == "}":
                    break
        return context, count
    finally:
        doc.close()


def load_segment(path):
    """Decodes one segment file; checks its envelope and its four-space indentation."""
    try:
        with open(path, "rb") as f:
            raw = f.read()
    except OSError as error:
        raise Mismatch(f"cannot read {path}: {error}")
    head = raw[:200].split(b"\n")
    if len(head) < 2 or head[0].strip() != b"{" or not head[1].startswith(b'    "@odata.context"'):
        raise Mismatch(f"{path}: does not start with '{{' and a four-space indented "
                       f"\"@odata.context\" line")
    try:
        top = DECODER.decode(raw.decode("utf-8"))
    except (UnicodeDecodeError, json.JSONDecodeError) as error:
        raise Mismatch(f"{path}: not valid JSON: {error}")
    if not (isinstance(top, tuple) and [n for n, _ in top[1]] == ["@odata.context", "value"]):
        raise Mismatch(f'{path}: top level is not an object with "@odata.context" then "value"')
    context, value = top[1][0][1], top[1][1][1]
    if not isinstance(value, list):
        raise Mismatch(f'{path}: "value" is not an array')
    return context, value


class RecordCheck:
    def __init__(self, output_dir, base, segment_size):
        self.output_dir, self.base, self.size = output_dir, base, segment_size
        self.files = []
        self.contexts = []
        self.pending = []  # elements of the file being compared
        self.offset = 0

    def _next_file(self):
        name = f"{self.base}_segment_{len(self.files) + 1}.json"
        context, value = load_segment(os.path.join(self.output_dir, name))
        self.files.append(name)
        self.contexts.append((name, context))
        if len(value) > self.size:
            raise Mismatch(f"{name}: {len(value)} records, more than the segment size")
        self.pending, self.offset = value, 0

    def element(self, index, element):
        while self.offset == len(self.pending):
            if self.files and len(self.pending) != self.size:
                raise Mismatch(f"{self.files[-1]}: {len(self.pending)} records but it is not "
                               f"the last file")
            self._next_file()
        difference = first_difference(element, self.pending[self.offset], f"value[{index}]")
        if difference:
            raise Mismatch(f"{self.files[-1]}: {difference}")
        self.offset += 1

    def finish(self, context, count):
        if self.offset != len(self.pending):
            raise Mismatch(f"{self.files[-1]}: {len(self.pending) - self.offset} records more "
                           f"than the input holds")
        if len(self.files) != math.ceil(count / self.size):
            raise Mismatch(f"{len(self.files)} files for {count} records")
        expected = None if context is ABSENT else context
        for name, found in self.contexts:
            difference = first_difference(expected, found, "@odata.context")
            if difference:
                raise Mismatch(f"{name}: {difference}")
        return self.files


class MediaCheck:
    def __init__(self, output_dir, base, segment_size):
        self.output_dir, self.base, self.size = output_dir, base, segment_size
        self.files = []
        self.contexts = []
        self.entries = 0

    def element(self, index, element):
        if not isinstance(element, tuple):
            raise Mismatch(f"input: value[{index}] is not an object")
        members = element[1]
        media_at = [i for i, (name, _) in enumerate(members) if name == "Media"]
        if len(media_at) != 1 or not isinstance(members[media_at[0]][1], list):
            raise Mismatch(f'input: value[{index}] has no single "Media" array')
        at = media_at[0]
        media = members[at][1]
        self.entries += len(media)
        for run in range(math.ceil(len(media) / self.size)):
            name = f"{self.base}_segment_{index}_{run}.json"
            context, value = load_segment(os.path.join(self.output_dir, name))
            self.files.append(name)
            self.contexts.append((name, context))
            if len(value) != 1 or not isinstance(value[0], tuple):
                raise Mismatch(f'{name}: "value" does not hold exactly one object')
            copy = value[0][1]
            if [n for n, _ in copy] != [n for n, _ in members]:
                raise Mismatch(f"{name}: members {[n for n, _ in copy]} differ from the input "
                               f"element's {[n for n, _ in members]}")
            expected = ("object", members[:at] +
                        [("Media", media[run * self.size:(run + 1) * self.size])] +
                        members[at + 1:])
            difference = first_difference(expected, value[0], f"value[{index}]")
            if difference:
                raise Mismatch(f"{name}: {difference}")

    def finish(self, context, count):
        if self.files and context is ABSENT:
            raise Mismatch('input has no "@odata.context" but segment files were written')
        for name, found in self.contexts:
            difference = first_difference(context, found, "@odata.context")
            if difference:
                raise Mismatch(f"{name}: {difference}")
        return self.files


class ModeDispatch:
    """Picks the check for the mode the first element selects, then hands every element to it."""

    def __init__(self, output_dir, base, segment_size):
        self.args = (output_dir, base, segment_size)
        self.check = None
        self.mode = None

    def element(self, index, element):
        if self.check is None:
            has_media = isinstance(element, tuple) and any(n == "Media" for n, _ in element[1])
            self.mode = "media" if has_media else "record"
            self.check = (MediaCheck if has_media else RecordCheck)(*self.args)
        self.check.element(index, element)


def check(input_file, output_dir, segment_size):
    """Returns a one-line summary; raises Mismatch at the first difference."""
    dispatch = ModeDispatch(output_dir, segment_base_name(input_file), segment_size)
    context, count = read_input(input_file, dispatch.element)
    if dispatch.check is None or (dispatch.mode == "record" and count < 2):
        raise Mismatch("input has nothing to split")
    files = dispatch.check.finish(context, count)
    extra = sorted(set(os.listdir(output_dir)) - set(files))
    if extra:
        raise Mismatch(f"unexpected files in the output directory: {extra[:5]}")
    items = count if dispatch.mode == "record" else dispatch.check.entries
    unit = "records" if dispatch.mode == "record" else "media entries"
    files_text = f"{len(files)} file" + ("s hold" if len(files) != 1 else " holds")
    return f"{dispatch.mode} mode: {files_text} all {items} {unit} exactly"


def main(argv):
    if len(argv) != 4 or not argv[3].isdigit() or int(argv[3]) < 1:
        print("usage: check_split.py <input file> <output dir> <segment size>", file=sys.stderr)
        return 2
    try:
        print(check(argv[1], argv[2], int(argv[3])))
    except Mismatch as error:
        print(f"MISMATCH: {error}", file=sys.stderr)
        return 1
    except (OSError, ValueError) as error:
        print(f"MISMATCH: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
