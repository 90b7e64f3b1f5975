#!/usr/bin/python3
"""Finishes the FLAC fixtures under tests/data/flac/ after the encoder runs of make_fixtures.sh.

Run with /usr/bin/python3 (Debian's mutagen).
  png DIR   writes the two small PNG files the metaflac picture import reads (front.png, back.png)
  finish    adds an APPLICATION block to the seek-table fixture and writes the mutagen-tagged copy
  --dump    prints what mutagen reads from every fixture (the oracle the C++ tests were checked against)
"""
import os
import shutil
import struct
import sys

from mutagen.flac import FLAC, Picture

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "flac")
sys.path.insert(0, HERE)
from make_ogg_fixtures import png  # noqa: E402  (the same tiny PNG generator)


def blocks(data):
    """The metadata blocks of a FLAC file as (type, body) and the audio bytes behind them."""
    assert data[:4] == b"fLaC"
    pos, out, last = 4, [], False
    while not last:
        head = data[pos]
        last = bool(head & 0x80)
        size = int.from_bytes(data[pos + 1:pos + 4], "big")
        out.append((head & 0x7F, data[pos + 4:pos + 4 + size]))
        pos += 4 + size
    return out, data[pos:]


def join(blist, audio):
    body = b"fLaC"
    for i, (kind, payload) in enumerate(blist):
        flag = 0x80 if i == len(blist) - 1 else 0
        body += bytes([flag | kind]) + len(payload).to_bytes(3, "big") + payload
    return body + audio


def add_application(name):
    path = os.path.join(OUT, name)
    with open(path, "rb") as f:
        blist, audio = blocks(f.read())
    blist.insert(1, (2, b"zebt" + b"application data \x00\x01\x02\xff"))
    with open(path, "wb") as f:
        f.write(join(blist, audio))


def tagged(src, dst):
    shutil.copyfile(os.path.join(OUT, src), os.path.join(OUT, dst))
    f = FLAC(os.path.join(OUT, dst))
    f.delete()
    for k, v in [("TITLE", ["Tïtle"]), ("ARTIST", ["A", "B"]), ("ALBUM", ["Album"]), ("TRACKNUMBER", ["3/12"]),
                 ("STYLES", ["X", "Y"]), ("My Field", ["mine"]), ("DATE", ["2001"])]:
        f[k] = v
    p = Picture()
    p.type = 3
    p.mime = "image/png"
    p.desc = "Front cövér"
    p.width = p.height = 8
    p.depth = 24
    p.data = png()
    f.add_picture(p)
    f.save()


def main():
    if sys.argv[1] == "png":
        with open(os.path.join(sys.argv[2], "front.png"), "wb") as f:
            f.write(png(8))
        with open(os.path.join(sys.argv[2], "back.png"), "wb") as f:
            f.write(png(4))
        return
    add_application("seek_app_24bit_48k.flac")
    tagged("stereo_22k.flac", "mutagen_tagged.flac")


def dump():
    for name in sorted(os.listdir(OUT)):
        f = FLAC(os.path.join(OUT, name))
        i = f.info
        print("%-26s rate=%s ch=%s bits=%s samples=%s len=%.4f bitrate=%s" % (
            name, i.sample_rate, i.channels, i.bits_per_sample, i.total_samples, i.length, i.bitrate))
        for k, v in (f.tags or {}).items() if f.tags else []:
            print("    %s=%r" % (k, v))
        for p in f.pictures:
            print("    picture type=%d mime=%s desc=%r %dx%dx%d size=%d" % (
                p.type, p.mime, p.desc, p.width, p.height, p.depth, len(p.data)))


if __name__ == "__main__":
    dump() if "--dump" in sys.argv else main()
