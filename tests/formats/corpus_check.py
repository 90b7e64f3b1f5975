#!/usr/bin/python3
"""Runs one of the real-world sample comparisons (compare.py: tags against mutagen, streams.py: stream
facts against ffprobe) and fails on every difference that no rule below explains.

    corpus_check.py SCRIPT CLI

A rule names a class of files and why our answer differs from the oracle's there by choice, not by
fault; it never names a file. Everything the script reports as crashed, hung or not JSON fails.
"""
import os
import re
import struct
import subprocess
import sys


def top_level_atoms(path):
    """The types of the top-level atoms of an MP4 file (as far as their sizes lead)."""
    types = []
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        pos = 0
        while pos + 8 <= size and len(types) < 1000:
            f.seek(pos)
            head = f.read(16)
            n, kind = struct.unpack(">I4s", head[:8])
            if n == 1 and len(head) == 16:
                n = struct.unpack(">Q", head[8:16])[0]
            elif n == 0:
                n = size - pos
            if n < 8:
                break
            types.append(kind)
            pos += n
    return types


STREAM_LINE = re.compile(r"^(?P<name>.+): ours (?P<ours_rate>\S+) Hz, (?P<ours_dur>[\d.]+) s; "
                         r"ffprobe (?P<ref_rate>\d+) Hz, (?P<ref_dur>[\d.]+) s$")


def mp4_without_media_data(path, line):
    """An MP4 file cut off before its media data (no `mdat`): we report the duration its headers
    declare, as mutagen does; ffprobe adds up whatever is left of a segment index, which depends on
    where the file was cut. The sample rate must still agree."""
    m = STREAM_LINE.match(line)
    if not m or m.group("ours_rate") != m.group("ref_rate"):
        return False
    with open(path, "rb") as f:
        if f.read(8)[4:8] != b"ftyp":
            return False
    return b"mdat" not in top_level_atoms(path)


RULES = {"streams.py": [mp4_without_media_data], "compare.py": []}


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    script, cli = sys.argv[1], sys.argv[2]
    rules = RULES.get(os.path.basename(script), [])
    folder = os.path.join(os.path.dirname(os.path.abspath(script)), "files")
    r = subprocess.run(["/usr/bin/python3", script, cli, "-v"], capture_output=True, text=True)
    lines = r.stdout.splitlines()
    summary = lines[-1] if lines else "(no output)"
    # A difference is one "differs:" line and the indented lines after it.
    unexplained, explained, broken = [], [], []
    current = None
    for line in lines[:-1]:
        if line.startswith("differs: "):
            current = [line]
            body = line[len("differs: "):]
            name = body.split(" (", 1)[0].split(": ", 1)[0]
            path = os.path.join(folder, name)
            why = next((rule for rule in rules if os.path.exists(path) and rule(path, body)), None)
            (explained if why else unexplained).append((current, why))
        elif line.startswith(("hang: ", "exit ", "not JSON: ")) or current is None:
            broken.append(line)
        else:  # the detail lines of a difference (an error text may run over several lines)
            current.append(line)
    for text, _ in unexplained:
        print("\n".join(text))
    for line in broken:
        print(line)
    for text, why in explained:
        print("explained by rule %s: %s" % (why.__name__, text[0][len("differs: "):]))
    print(summary + "; %d differences explained by rules, %d not" % (len(explained), len(unexplained)))
    if r.returncode not in (0, 1) or not lines:
        print(r.stderr)
        sys.exit(1)
    sys.exit(1 if unexplained or broken else 0)


if __name__ == "__main__":
    main()
