#!/usr/bin/python3
"""Makes the tagged Ogg fixtures under tests/data/ogg/ from the plain encoder outputs.

Run with /usr/bin/python3 (Debian's mutagen) after the encoders of make_fixtures.sh. Every tagged file is
a copy of a plain one with its comment rewritten by mutagen: repeated names, a picture block, an extra
field, an old-style COVERART entry and a value long enough to spread the comment over several pages.
`--dump` prints what mutagen reads from every fixture (the oracle the C++ tests were checked against).
"""
import base64
import os
import shutil
import struct
import sys
import zlib

import mutagen
from mutagen.flac import Picture
from mutagen.oggopus import OggOpus
from mutagen.oggspeex import OggSpeex
from mutagen.oggvorbis import OggVorbis

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "ogg")


def png(side=8):
    """A tiny valid PNG, the same bytes on every run."""
    rows = b"".join(b"\0" + bytes((x * 31 + y * 17) & 0xFF for x in range(side * 3)) for y in range(side))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def picture_b64():
    p = Picture()
    p.type = 3
    p.mime = "image/png"
    p.desc = "Front cövér"
    p.width = p.height = 8
    p.depth = 24
    p.data = png()
    return base64.b64encode(p.write()).decode("ascii")


def ogg_crc(data):
    crc = 0
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1) & 0xFFFFFFFF
    return crc


def fix_serial(name, serial):
    """speexenc picks a random serial number; a fixed one keeps the fixtures the same on every run."""
    path = os.path.join(OUT, name)
    with open(path, "rb") as f:
        data = bytearray(f.read())
    pos = 0
    while pos + 27 <= len(data) and data[pos:pos + 4] == b"OggS":
        size = 27 + data[pos + 26] + sum(data[pos + 27:pos + 27 + data[pos + 26]])
        data[pos + 14:pos + 18] = struct.pack("<I", serial)
        data[pos + 22:pos + 26] = b"\0\0\0\0"
        data[pos + 22:pos + 26] = struct.pack("<I", ogg_crc(bytes(data[pos:pos + size])))
        pos += size
    with open(path, "wb") as f:
        f.write(data)


def tagged(src, dst, cls, tags):
    shutil.copyfile(os.path.join(OUT, src), os.path.join(OUT, dst))
    f = cls(os.path.join(OUT, dst))
    f.delete()
    f = cls(os.path.join(OUT, dst))
    for k, v in tags:
        f.tags[k] = v
    f.save()


def main():
    fix_serial("speex_nb.spx", 4245)
    fix_serial("speex_wb.spx", 4246)
    base = [("TITLE", ["Tïtle"]), ("ARTIST", ["A", "B"]), ("ALBUM", ["Album"]), ("TRACKNUMBER", ["3/12"]),
            ("STYLES", ["X", "Y"]), ("TITLE_EXTRA", ["kept"]), ("My Field", ["mine"]), ("DATE", ["2001"])]
    tagged("vorbis_stereo.ogg", "vorbis_tagged.ogg", OggVorbis,
           base + [("METADATA_BLOCK_PICTURE", [picture_b64()])])
    tagged("opus_stereo.opus", "opus_tagged.opus", OggOpus,
           base + [("METADATA_BLOCK_PICTURE", [picture_b64()])])
    jpeg = b"\xff\xd8\xff\xe0" + bytes(range(60)) + b"\xff\xd9"
    tagged("speex_nb.spx", "speex_tagged.spx", OggSpeex,
           base + [("COVERART", [base64.b64encode(jpeg).decode("ascii")]), ("COVERARTMIME", ["image/jpeg"])])
    tagged("vorbis_stereo.ogg", "vorbis_repeated.ogg", OggVorbis,
           [("TITLE", ["Love; Hate"]), ("ARTIST", ["A", "B"]), ("ALBUM", ["album 1", "album 2"])])
    lyrics = "".join("line %05d of a long lyric\n" % i for i in range(2800))   # about 75 kB
    tagged("vorbis_stereo.ogg", "vorbis_long.ogg", OggVorbis,
           [("TITLE", ["Long"]), ("LYRICS", [lyrics])])


def dump():
    for name in sorted(os.listdir(OUT)):
        f = mutagen.File(os.path.join(OUT, name))
        i = f.info
        print("%-20s rate=%s ch=%s len=%.4f bitrate=%s vendor=%r" % (
            name, getattr(i, "sample_rate", 48000), i.channels, i.length, getattr(i, "bitrate", "-"),
            getattr(f.tags, "vendor", "")))
        for k, v in f.tags.items():
            print("    %s=%r" % (k, v if len(repr(v)) < 80 else repr(v)[:60] + "..."))


if __name__ == "__main__":
    dump() if "--dump" in sys.argv else main()
