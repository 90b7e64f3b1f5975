#!/usr/bin/env python3
"""Makes the binary seeds of the fuzz targets that read no audio: batch journals (journal/) and a
CD drive's READ TOC reply (cddb/). Idempotent: every run writes the same bytes.

A journal is "ZEBJRNL1" followed by records: a 17-byte head (magic "ZBRC" read little-endian, the
record type, the length of its fields as 32 bits, the length of its blob as 64 bits), the fields
(64-bit little-endian numbers; texts and byte strings as a 64-bit length and their bytes), the blob
and a SHA-256 of head, fields and blob. The paths named are never touched: the target only reads.
"""
import hashlib
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

SIGNATURE = b"ZEBJRNL1"
MAGIC = 0x4352425A
(BEGIN, REPLACE, WRITE, RESIZE, RENAMED, SEAL, END, TIMES, TEMPORARY, REMOVE, FOLDER_MADE,
 FOLDER_REMOVED, LINK_MADE) = range(1, 14)


def num(v):
    return struct.pack("<q", v)


def data(b):
    return num(len(b)) + b


def text(s):
    return data(s.encode("utf-8"))


def record(rtype, fields, blob=b""):
    head = struct.pack("<IBIQ", MAGIC, rtype, len(fields), len(blob))
    body = head + fields + blob
    return body + hashlib.sha256(body).digest()


def sha(b):
    return hashlib.sha256(b).digest()


def closed_batch():
    old, new = b"ID3 old tag bytes", b"ID3 the new tag, longer"
    r = [record(BEGIN, text("Update tags") + num(1765000000))]
    # a.mp3 replaced as a whole: the common ends are not kept, the middle is
    r.append(record(REPLACE, text("/music/a.mp3") + num(1) + num(len(old) + 8) + num(len(new) + 8) +
                    num(4) + num(4) + data(sha(b"whole new file")), old))
    # b.flac: 6 bytes overwritten at 42 (4 of them existed), then sealed
    r.append(record(WRITE, text("/music/b.flac") + num(42) + num(6) + num(46), b"VORB"))
    r.append(record(SEAL, num(2) + num(48) + data(sha(b"VORBIS"))))
    # c.ogg cut from 100 to 96 bytes, sealed
    r.append(record(RESIZE, text("/music/c.ogg") + num(96) + num(100), b"TAIL"))
    r.append(record(SEAL, num(4) + num(96) + data(sha(b""))))
    r.append(record(TIMES, text("/music/b.flac") + num(1700000000) + num(5)))
    r.append(record(RENAMED, text("/music/a.mp3") + text("/music/01 - a.mp3")))
    r.append(record(TEMPORARY, text("/music/c.ogg.~zebAbCdEfGh~")))
    r.append(record(REMOVE, text("/music/d.wav") + text("") + text("") + num(5) + data(sha(b"RIFF!")) +
                    num(0o644) + num(1600000000) + num(0), b"RIFF!"))
    r.append(record(REMOVE, text("/music/link.mp3") + text("/music/moved.mp3") + text("a.mp3") + num(0) +
                    data(sha(b"")) + num(0o777) + num(0) + num(0)))
    r.append(record(FOLDER_MADE, text("/music/New Album")))
    r.append(record(FOLDER_REMOVED, text("/music/Old Album") + num(0o755)))
    r.append(record(LINK_MADE, text("/music/New Album/cover.jpg") + text("../cover.jpg")))
    r.append(record(END, num(1765000100)))
    return SIGNATURE + b"".join(r)


def cut_short_batch():
    # a batch a crash ended: no end record, the last write unsealed and its record torn off
    r = [record(BEGIN, text("Restructure") + num(1765000000)),
         record(WRITE, text("/music/x.mp3") + num(0) + num(10) + num(-1)),
         record(TEMPORARY, text("/music/x.mp3.~zeb12345678~"))]
    torn = record(WRITE, text("/music/y.mp3") + num(0) + num(3) + num(3), b"abc")
    return SIGNATURE + b"".join(r) + torn[:-20]


def toc_reply():
    # READ TOC format 0 (MSF): header, three audio tracks and the lead-out
    descriptors = [(0x10, 1, 0, 2, 0), (0x10, 2, 4, 40, 10), (0x14, 3, 8, 12, 74), (0x10, 0xAA, 13, 1, 0)]
    body = b"".join(bytes([0, c, t, 0, 0, m, s, f]) for c, t, m, s, f in descriptors)
    return struct.pack(">H", len(body) + 2) + bytes([1, 3]) + body


def write(path, content):
    path = os.path.join(HERE, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)


if __name__ == "__main__":
    write("journal/closed.zbj", closed_batch())
    write("journal/cut_short.zbj", cut_short_batch())
    write("cddb/toc_reply.bin", toc_reply())
