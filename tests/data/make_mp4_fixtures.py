#!/usr/bin/python3
"""Builds the mutagen-tagged MP4 fixtures under tests/data/mp4/ from the ffmpeg-made ones.

Run with /usr/bin/python3 (Debian's mutagen) after make_fixtures.sh made the plain files. Writes:
  tagged_moovlast.m4a, tagged_moovfirst.m4a  every item kind mutagen writes (text items, trkn/disk,
                                             tmpo, cpil, free-form ----:com.apple.iTunes:NAME items,
                                             a non-text free-form, unknown items, covr JPEG + PNG)
  noudta_moovlast.m4a                        bare_moovlast.m4a with the moov/udta atom cut off
`--dump FILE...` prints what mutagen reads, the oracle the C++ tests were checked against.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm, AtomDataType

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "mp4")


def png_bytes():
    """A 4x4 red PNG, built byte by byte so it never changes."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + b"\xff\0\0" * 4 for _ in range(4))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def jpeg_bytes():
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "c.jpg")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:s=8x8",
                        "-frames:v", "1", "-fflags", "+bitexact", out], check=True)
        with open(out, "rb") as f:
            return f.read()


def tag_everything(path):
    m = MP4(path)
    m.tags.clear()
    t = m.tags
    t["\xa9nam"] = ["Title \u00e9\u4e2d"]
    t["\xa9ART"] = ["Artist"]
    t["\xa9alb"] = ["Album"]
    t["\xa9cmt"] = ["Comment"]
    t["\xa9day"] = ["2001"]
    t["\xa9too"] = ["Encoder"]
    t["\xa9gen"] = ["Jazz"]
    t["trkn"] = [(3, 12)]
    t["disk"] = [(1, 2)]
    t["\xa9wrt"] = ["Composer"]
    t["cpil"] = True
    t["tmpo"] = [120]
    t["\xa9grp"] = ["Grouping"]
    t["cprt"] = ["Copyright"]
    t["aART"] = ["Album Artist"]
    t["\xa9lyr"] = ["Line one\rLine two"]
    t["desc"] = ["Description"]
    t["soar"] = ["Sort Artist"]
    t["soal"] = ["Sort Album"]
    t["soaa"] = ["Sort Album Artist"]
    t["sonm"] = ["Sort Title"]
    t["soco"] = ["Sort Composer"]
    t["----:com.apple.iTunes:MOOD"] = [MP4FreeForm(b"Calm")]
    t["----:com.apple.iTunes:STYLE"] = [MP4FreeForm(b"Bebop")]
    t["----:com.apple.iTunes:MY FIELD"] = [MP4FreeForm("Mine \u00fc".encode())]
    t["----:com.apple.iTunes:BINARY"] = [MP4FreeForm(b"\x00\x01\xfe\xff", dataformat=AtomDataType.IMPLICIT)]
    t["stik"] = [1]
    t["\xa9xyz"] = ["Unknown text"]
    t["covr"] = [MP4Cover(jpeg_bytes(), MP4Cover.FORMAT_JPEG), MP4Cover(png_bytes(), MP4Cover.FORMAT_PNG)]
    m.save()


def strip_udta(src, dst):
    """Copies a moov-last file without its moov/udta (the last child of moov)."""
    with open(src, "rb") as f:
        data = bytearray(f.read())
    pos = 0
    while pos + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"moov":
            break
        pos += size
    assert pos + size == len(data), "moov must be last"
    child = pos + 8
    while child < pos + size:
        csize, ckind = struct.unpack(">I4s", data[child:child + 8])
        if ckind == b"udta":
            assert child + csize == len(data), "udta must be last"
            del data[child:]
            struct.pack_into(">I", data, pos, size - csize)
            break
        child += csize
    with open(dst, "wb") as f:
        f.write(data)


def dump(paths):
    for p in paths:
        m = MP4(p)
        print(p, m.info.length, m.info.bitrate, m.info.sample_rate, m.info.channels, m.info.codec)
        for k, v in sorted((m.tags or {}).items()):
            print("  ", repr(k), repr(v)[:120])


def main():
    if sys.argv[1:2] == ["--dump"]:
        dump(sys.argv[2:])
        return
    for order in ("moovlast", "moovfirst"):
        dst = os.path.join(OUT, "tagged_%s.m4a" % order)
        shutil.copyfile(os.path.join(OUT, "title_%s.m4a" % order), dst)
        tag_everything(dst)
    strip_udta(os.path.join(OUT, "bare_moovlast.m4a"), os.path.join(OUT, "noudta_moovlast.m4a"))


if __name__ == "__main__":
    main()
