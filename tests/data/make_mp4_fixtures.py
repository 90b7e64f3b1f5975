#!/usr/bin/python3
"""Builds the mutagen-tagged MP4 fixtures under tests/data/mp4/ from the ffmpeg-made ones.

Run with /usr/bin/python3 (Debian's mutagen) after make_fixtures.sh made the plain files. Writes:
  tagged_moovlast.m4a, tagged_moovfirst.m4a  every item kind mutagen writes (text items, trkn/disk,
                                             tmpo, cpil, free-form ----:com.apple.iTunes:NAME items,
                                             a non-text free-form, unknown items, covr JPEG + PNG)
  noudta_moovlast.m4a                        bare_moovlast.m4a with the moov/udta atom cut off
  nomdat_moovfirst.m4a                       tagged_moovfirst.m4a cut off where its mdat begins (as a
                                             partial download or a sample set leaves it)
  nomdat_v1times.m4a                         the same with mvhd, tkhd and mdhd in version 1 (64-bit
                                             times) and a media duration beyond 32 bits
  multivalue.m4a                             items with several data atoms (mutagen value lists)
  heaac_explicit.m4a, heaacv2_explicit.m4a,  aac_22k_short.m4a (AAC LC, 22 050 Hz mono) with its
  heaac_backcompat.m4a, als_22k.m4a          AudioSpecificConfig replaced by HE-AAC (object type 5,
                                             44 100 Hz extension rate), HE-AAC v2 (type 29), AAC LC
                                             with the backward-compatible SBR extension, and MPEG-4 ALS
                                             (type 36, 16-bit mono): no Debian encoder writes these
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


CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"udta", b"edts", b"dinf"}


def rebuild(buf, change, path=()):
    """The atoms in buf with every sized parent recomputed; change(path, body) gives an atom's new
    body (or None to keep it). Descends into the containers, stsd and mp4a sample entries."""
    out, pos = b"", 0
    while pos + 8 <= len(buf):
        size, kind = struct.unpack(">I4s", buf[pos:pos + 8])
        assert size >= 8, "32-bit atom sizes only"
        body = buf[pos + 8:pos + size]
        here = path + (kind,)
        if kind in CONTAINERS:
            body = rebuild(body, change, here)
        elif kind == b"stsd":
            body = body[:8] + rebuild(body[8:], change, here)
        elif kind == b"mp4a":
            body = body[:28] + rebuild(body[28:], change, here)
        else:
            new = change(here, body)
            body = body if new is None else new
        out += struct.pack(">I4s", 8 + len(body), kind) + body
        pos += size
    return out


def atom_offset(buf, kind):
    pos = 0
    while pos + 8 <= len(buf):
        size, k = struct.unpack(">I4s", buf[pos:pos + 8])
        if k == kind:
            return pos
        pos += size
    raise ValueError(kind)


def cut_before_mdat(src, dst):
    with open(src, "rb") as f:
        data = f.read()
    with open(dst, "wb") as f:
        f.write(data[:atom_offset(data, b"mdat")])


def times_to_v1(src, dst):
    """mvhd, tkhd and mdhd in version 1; the media duration grows by 2^32 units and the movie and
    track durations (in the movie's time scale) with it. Only for files without mdat: the chunk
    offsets are not moved."""
    with open(src, "rb") as f:
        data = f.read()
    found = {}

    def scan(path, body):
        if path[-1] in (b"mvhd", b"mdhd"):
            found[path[-1]] = struct.unpack(">II", body[12:20])  # time scale, duration
    rebuild(data, scan)
    media_scale, media_duration = found[b"mdhd"]
    media_duration += 1 << 32
    movie_scale = found[b"mvhd"][0]
    movie_duration = media_duration * movie_scale // media_scale

    def change(path, body):
        kind = path[-1]
        if kind not in (b"mvhd", b"tkhd", b"mdhd"):
            return None
        assert body[0] == 0
        created, modified, third = struct.unpack(">III", body[4:16])
        duration = media_duration if kind == b"mdhd" else movie_duration
        if kind == b"tkhd":  # track id, reserved, duration
            head = struct.pack(">QQII", created, modified, third, 0) + struct.pack(">Q", duration)
            return b"\1" + body[1:4] + head + body[24:]
        head = struct.pack(">QQI", created, modified, third) + struct.pack(">Q", duration)
        return b"\1" + body[1:4] + head + body[20:]
    with open(dst, "wb") as f:
        f.write(rebuild(data, change))


def tag_multivalue(path):
    m = MP4(path)
    m.tags.clear()
    t = m.tags
    t["\xa9nam"] = ["Title one", "Title two"]
    t["\xa9ART"] = ["Artist one", "Artist two", "Artist three"]
    t["aART"] = ["Album artist one", "Album artist two"]
    t["\xa9alb"] = ["Album; with a semicolon"]
    t["\xa9wrt"] = ["Composer one", "Composer two"]
    t["\xa9gen"] = ["Jazz", "Funk"]
    t["\xa9cmt"] = ["Comment one", "Comment two"]
    t["----:com.apple.iTunes:MOOD"] = [MP4FreeForm(b"Calm"), MP4FreeForm(b"Bright")]
    t["----:com.apple.iTunes:MY FIELD"] = [MP4FreeForm(b"Mine one"), MP4FreeForm(b"Mine two")]
    m.save()


def bits(*fields):
    """Big-endian bit fields (value, width) packed into bytes, the last one padded with zeros."""
    value, width = 0, 0
    for v, n in fields:
        value, width = (value << n) | v, width + n
    pad = -width % 8
    return (value << pad).to_bytes((width + pad) // 8, "big")


def descriptor(tag, body):
    return bytes([tag, 0x80, 0x80, 0x80, len(body)]) + body


def with_audio_config(src, dst, asc):
    """A copy of an AAC file (moov last) whose esds carries the AudioSpecificConfig asc."""
    with open(src, "rb") as f:
        data = f.read()
    assert atom_offset(data, b"mdat") < atom_offset(data, b"moov"), "moov must follow mdat"

    def change(path, body):
        if path[-1] != b"esds":
            return None
        dcd = body[body.index(b"\x04\x80\x80\x80") + 5:][:13]  # type, stream, buffer, max and average rate
        es = b"\x00\x01\x00" + descriptor(4, dcd + descriptor(5, asc)) + descriptor(6, b"\x02")
        return b"\0\0\0\0" + descriptor(3, es)
    with open(dst, "wb") as f:
        f.write(rebuild(data, change))


def als_config(rate, samples, channels, bits_per_sample):
    """AudioSpecificConfig of MPEG-4 ALS: object type 36 (escaped), explicit rate, then the ALS
    configuration (no header or trailer kept, no CRC)."""
    head = bits((31, 5), (4, 6), (15, 4), (rate, 24), (0, 4), (0, 5))
    als = b"ALS\0" + struct.pack(">IIH", rate, samples, channels - 1)
    als += bits((1, 3), (bits_per_sample // 8 - 1, 3), (0, 1), (0, 1))  # wave file, resolution
    als += struct.pack(">HB", 1023, 0)                                   # frame length, random access
    als += bits((0, 2), (0, 1), (0, 2), (0, 1), (10, 10), (0, 2), (0, 1), (0, 1), (0, 1), (0, 1),
                (0, 1), (0, 1), (0, 1), (0, 1), (0, 5), (0, 1))
    return head + als + struct.pack(">II", 0, 0)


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
    p = lambda name: os.path.join(OUT, name)
    cut_before_mdat(p("tagged_moovfirst.m4a"), p("nomdat_moovfirst.m4a"))
    times_to_v1(p("nomdat_moovfirst.m4a"), p("nomdat_v1times.m4a"))
    shutil.copyfile(p("aac_22k_short.m4a"), p("multivalue.m4a"))
    tag_multivalue(p("multivalue.m4a"))
    # 22 050 Hz core (index 7), mono (1), 44 100 Hz extension (index 4), AAC LC (2) underneath.
    with_audio_config(p("aac_22k_short.m4a"), p("heaac_explicit.m4a"),
                      bits((5, 5), (7, 4), (1, 4), (4, 4), (2, 5), (0, 3)))
    with_audio_config(p("aac_22k_short.m4a"), p("heaacv2_explicit.m4a"),
                      bits((29, 5), (7, 4), (1, 4), (4, 4), (2, 5), (0, 3)))
    with_audio_config(p("aac_22k_short.m4a"), p("heaac_backcompat.m4a"),
                      bits((2, 5), (7, 4), (1, 4), (0, 3), (0x2B7, 11), (5, 5), (1, 1), (4, 4)))
    with_audio_config(p("aac_22k_short.m4a"), p("als_22k.m4a"), als_config(22050, 6615, 1, 16))


if __name__ == "__main__":
    main()
