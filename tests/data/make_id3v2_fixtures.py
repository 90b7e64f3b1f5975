#!/usr/bin/python3
"""Builds the ID3v2 fixtures under tests/data/id3v2/.

Run with /usr/bin/python3 (Debian's mutagen). The MP3 body is one second of a 440 Hz tone made by sox
and lame (kept as id3v2/body.mp3 so the fixtures can be rebuilt without them). Tags that mutagen
writes are made by mutagen; the cases no tool writes (version 2.2, unsynchronisation, compressed
frames, extended headers, a footer) are built here byte by byte. `--dump` prints what mutagen reads
from every fixture, which is the oracle the C++ tests were checked against.
"""
import os
import random
import struct
import subprocess
import sys
import tempfile
import zlib

from mutagen import id3

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "id3v2")
BODY = os.path.join(OUT, "body.mp3")


def make_body():
    if os.path.exists(BODY):
        return
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "tone.wav")
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "1", wav, "synth", "1", "sine", "440"], check=True)
        subprocess.run(["lame", "--quiet", "-b", "32", "--noreplaygain", "-t", wav, BODY], check=True)


def body():
    with open(BODY, "rb") as f:
        return f.read()


def png_cover(seed, side=80):
    """A valid PNG of random pixels, about 19 kB, the same bytes on every run."""
    rnd = random.Random(seed)
    raw = b"".join(b"\0" + bytes(rnd.getrandbits(8) for _ in range(side * 3)) for _ in range(side))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def with_mutagen(name, frames, version):
    path = os.path.join(OUT, name)
    with open(path, "wb") as f:
        f.write(body())
    tags = id3.ID3()
    for fr in frames:
        tags.add(fr)
    tags.save(path, v2_version=version, v1=0, padding=lambda info: 256)


# --- Byte-built tags --------------------------------------------------------------------------------

def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def unsync(data):
    out = bytearray()
    for i, b in enumerate(data):
        out.append(b)
        if b == 0xFF and (i + 1 == len(data) or data[i + 1] == 0 or data[i + 1] >= 0xE0):
            out.append(0)
    return bytes(out)


def frame22(fid, data):
    return fid + struct.pack(">I", len(data))[1:] + data


def frame23(fid, data, status=0, fmt=0):
    return fid + struct.pack(">I", len(data)) + bytes([status, fmt]) + data


def frame24(fid, data, status=0, fmt=0):
    return fid + syncsafe(len(data)) + bytes([status, fmt]) + data


def text(s, enc=0):
    return bytes([enc]) + s.encode({0: "latin-1", 1: "utf-16", 2: "utf-16-be", 3: "utf-8"}[enc])


def write_tag(name, version, flags, frames, padding=64, footer=False):
    size = len(frames) + padding
    tag = b"ID3" + bytes([version, 0, flags]) + syncsafe(size) + frames + b"\0" * padding
    if footer:
        tag += b"3DI" + bytes([version, 0, flags]) + syncsafe(size)
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(tag + body())


def hand_made():
    # Version 2.2: three-letter frames, a genre reference with a name, a PIC picture.
    write_tag("v22.mp3", 2, 0,
              frame22(b"TT2", text("Old Title")) + frame22(b"TP1", text("Old Artist"))
              + frame22(b"TAL", text("Old Album")) + frame22(b"TRK", text("7"))
              + frame22(b"TCO", text("(17)")) + frame22(b"TP3", text("Old Conductor"))
              + frame22(b"COM", b"\0eng\0Old comment")
              + frame22(b"PIC", b"\0PNG\x03Front\0" + png_cover(3, 8)))

    # Version 2.3 with the whole tag unsynchronised: 0xFF bytes in text and picture.
    frames = (frame23(b"TIT2", text("\u00ff\u00e0 sync")) + frame23(b"TPE1", text("Unsync Artist"))
              + frame23(b"APIC", b"\0image/jpeg\0\x03\0\xff\xd8\xff\xe0\xff\x00\xff\xd9"))
    write_tag("v23_unsync.mp3", 3, 0x80, unsync(frames))

    # Version 2.3 compressed frame: 4-byte decompressed size, then zlib data.
    title = text("Compressed title " * 8)
    write_tag("v23_compressed.mp3", 3, 0,
              frame23(b"TIT2", struct.pack(">I", len(title)) + zlib.compress(title), fmt=0x80)
              + frame23(b"TPE1", text("Plain Artist")))

    # Version 2.4 frame compressed and unsynchronised, with a data length indicator.
    artist = text("Compressed artist \u00ff", 3)
    packed = unsync(zlib.compress(artist))
    write_tag("v24_compressed.mp3", 4, 0,
              frame24(b"TIT2", text("Plain title", 3))
              + frame24(b"TPE1", syncsafe(len(artist)) + packed, fmt=0x08 | 0x02 | 0x01))

    # Extended headers: version 2.3 (size without its own four bytes) and 2.4 (syncsafe, counting itself).
    ext23 = struct.pack(">I", 6) + b"\0\0" + struct.pack(">I", 64)
    write_tag("v23_exthdr.mp3", 3, 0x40,
              ext23 + frame23(b"TIT2", text("Extended 2.3")) + frame23(b"TPE1", text("Ext Artist")))
    ext24 = syncsafe(6) + b"\x01\x00"
    write_tag("v24_exthdr.mp3", 4, 0x40,
              ext24 + frame24(b"TIT2", text("Extended 2.4", 3)) + frame24(b"TPE1", text("Ext Artist", 3)))

    # Several frames of one kind, as some taggers write several values: two artists, three titles
    # (one with two values of its own), in version 2.3 and in version 2.4.
    write_tag("repeated_v23.mp3", 3, 0,
              frame23(b"TPE1", text("First Artist")) + frame23(b"TPE1", text("Second Artist"))
              + frame23(b"TALB", text("One Album")) + frame23(b"TIT2", text("Title A")))
    write_tag("repeated_v24.mp3", 4, 0,
              frame24(b"TIT2", text("Title A", 3)) + frame24(b"TIT2", text("Title B\0Title C", 3))
              + frame24(b"TIT2", text("Title D", 3)) + frame24(b"TPE1", text("Solo", 3)))

    # Version 2.4 frame sizes written as plain integers (a known encoder fault): the long title's
    # size, 0x100, reads as 128 when taken as syncsafe.
    def frame24_plain(fid, data):
        return fid + struct.pack(">I", len(data)) + b"\0\0" + data
    write_tag("v24_plain_sizes.mp3", 4, 0,
              frame24_plain(b"TIT2", text("Plain size title " * 15)) + frame24_plain(b"TPE1", text("After It"))
              + frame24_plain(b"TALB", text("Plain Album")))

    # Version 2.4 with a footer (and so without padding).
    write_tag("v24_footer.mp3", 4, 0x10,
              frame24(b"TIT2", text("Footer title", 3)) + frame24(b"TALB", text("Footer album", 3)),
              padding=0, footer=True)


def from_mutagen():
    cover = png_cover(1)
    with_mutagen("v23_latin1.mp3", [
        id3.TIT2(encoding=0, text="Caf\u00e9 Title"),
        id3.TPE1(encoding=0, text="Latin Artist"),
        id3.TALB(encoding=0, text="Latin Album"),
        id3.TRCK(encoding=0, text="3/12"),
        id3.TYER(encoding=0, text="2001"),
        id3.TCON(encoding=0, text="(17)"),
        id3.TPE2(encoding=0, text="Band"),
        id3.TCOM(encoding=0, text="Composer"),
        id3.COMM(encoding=0, lang="eng", desc="", text="plain comment"),
        id3.COMM(encoding=0, lang="eng", desc="notes", text="described comment"),
        id3.TXXX(encoding=0, desc="MOOD", text="calm"),
        id3.TXXX(encoding=0, desc="style", text="jazz"),
        id3.TXXX(encoding=0, desc="STYLE", text="blues"),
        id3.TXXX(encoding=0, desc="My Field", text="my value"),
        id3.USLT(encoding=0, lang="eng", desc="", text="la la la"),
        id3.WXXX(encoding=0, desc="", url="http://example.com/"),
        id3.WOAR(url="http://artist.example/"),
        id3.PRIV(owner="zeb@example", data=b"\x00\x01\x02private"),
        id3.APIC(encoding=0, mime="image/png", type=3, desc="Front", data=cover),
    ], 3)
    # UTF-16: characters whose code unit ends in 0xFF (y with diaeresis, some CJK).
    with_mutagen("v23_utf16.mp3", [
        id3.TIT2(encoding=1, text="\u65e5\u672c\u8a9e \u00ff\u4eff\u30ff"),
        id3.TPE1(encoding=1, text="\u00c5sa \u20ac"),
        id3.TXXX(encoding=1, desc="\u8aac\u660e", text="\u5024\u00ff"),
        id3.COMM(encoding=1, lang="eng", desc="", text="\u30b3\u30e1\u30f3\u30c8"),
        id3.COMM(encoding=1, lang="eng", desc="d\u00ff", text="v\u00ff"),
        id3.USLT(encoding=1, lang="eng", desc="", text="\u6b4c\u8a5e"),
    ], 3)
    with_mutagen("v24_utf8.mp3", [
        id3.TIT2(encoding=3, text="UTF-8 \u00e9\u65e5"),
        id3.TPE1(encoding=3, text="Art\u00efst"),
        id3.TDRC(encoding=3, text="2004-05-06"),
        id3.TCON(encoding=3, text=["Rock", "Pop"]),
        id3.TIPL(encoding=3, people=[["producer", "P. Roducer"], ["mix", "M. Ixer"]]),
        id3.TXXX(encoding=3, desc="TEMPO", text="fast"),
        id3.TLEN(encoding=3, text="1000"),
        id3.TMOO(encoding=3, text="dark"),
        id3.PRIV(owner="zeb@example", data=b"v24"),
        id3.APIC(encoding=3, mime="image/png", type=4, desc="Back \u00e9", data=cover),
    ], 4)
    with_mutagen("v24_utf16be.mp3", [
        id3.TIT2(encoding=2, text="Big \u00ff\u4eff"),
        id3.TALB(encoding=2, text="Endian"),
    ], 4)


def keep_frames():
    """Frames without a field (ratings, play counts, database ids, objects, synchronised lyrics, CD
    identifiers, volume) next to multi-value text frames: a title edit must keep the former byte
    for byte and read the latter as every value."""
    def frames(enc):
        return [
            id3.TIT2(encoding=enc, text="Kept"),
            id3.TPE1(encoding=enc, text=["A", "B"]),
            id3.TCON(encoding=enc, text=["(17)", "Pop"]),
            id3.TXXX(encoding=enc, desc="MOOD", text=["calm", "dark"]),
            id3.COMM(encoding=enc, lang="eng", desc="", text=["one", "two"]),
            id3.TLEN(encoding=enc, text=["1000", "2000"]),
            id3.PRIV(owner="zeb@example", data=b"\x00\x01\xffpriv"),
            id3.UFID(owner="http://musicbrainz.org", data=b"0123-4567"),
            id3.POPM(email="rater@example", rating=196, count=7),
            id3.PCNT(count=42),
            id3.GEOB(encoding=enc, mime="application/x-zeb", filename="f\u00e9.bin", desc="obj",
                     data=b"\x00\x01geob"),
            id3.SYLT(encoding=enc, lang="eng", format=2, type=1, desc="sync",
                     text=[("la", 1000), ("l\u00e9", 2000)]),
            id3.MCDI(data=b"\x01\x02\x03toc"),
        ]
    # Version 2.3 with the values NUL-separated (as some taggers write it) in Latin-1; version 2.4
    # in UTF-16 with a mark per value, plus RVA2, which version 2.3 has no form for.
    path = os.path.join(OUT, "keep_v23.mp3")
    with open(path, "wb") as f:
        f.write(body())
    tags = id3.ID3()
    for fr in frames(0):
        tags.add(fr)
    tags.save(path, v2_version=3, v23_sep=None, v1=0, padding=lambda info: 64)
    path = os.path.join(OUT, "keep_v24.mp3")
    with open(path, "wb") as f:
        f.write(body())
    tags = id3.ID3()
    for fr in frames(1) + [id3.RVA2(desc="track", channel=1, gain=-2.5, peak=0.5)]:
        tags.add(fr)
    tags.save(path, v2_version=4, v1=0, padding=lambda info: 64)
    # The same in UTF-8, the encoding version 2.4 taggers write most: GEOB and SYLT are kept in
    # UTF-16 then.
    path = os.path.join(OUT, "keep_v24_utf8.mp3")
    with open(path, "wb") as f:
        f.write(body())
    tags = id3.ID3()
    for fr in frames(3):
        tags.add(fr)
    tags.save(path, v2_version=4, v1=0, padding=lambda info: 64)


def dump():
    for name in sorted(os.listdir(OUT)):
        if name == "body.mp3":
            continue
        try:
            tags = id3.ID3(os.path.join(OUT, name))
        except Exception as e:  # noqa: BLE001 - printing what mutagen says is the point
            print(name, "ERROR", e)
            continue
        print(name, "v2.%d" % tags.version[1], "size", tags.size)
        for key, fr in sorted(tags.items()):
            if isinstance(fr, id3.APIC):
                print("  ", key, fr.mime, fr.type, repr(fr.desc), len(fr.data))
            elif isinstance(fr, id3.PRIV):
                print("  ", key, fr.data)
            else:
                print("  ", key, repr(str(fr)))


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    if "--dump" in sys.argv:
        dump()
    else:
        make_body()
        from_mutagen()
        hand_made()
        keep_frames()
