#!/usr/bin/python3
"""Finishes the FLAC fixtures under tests/data/flac/ after the encoder runs of make_fixtures.sh.

Run with /usr/bin/python3 (Debian's mutagen).
  png DIR   writes the two small PNG files the metaflac picture import reads (front.png, back.png)
  finish    adds an APPLICATION block to the seek-table fixture, writes the mutagen-tagged copies (one
            with several entries of one name) and, from the tagged copy, the damaged variants: block
            sizes that do not match their content, an ID3v2 tag in front of the stream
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


def repeated(src, dst):
    """Two entries of names the record keeps one value of (ALBUM, TRACKNUMBER), two ARTIST entries, and
    one TITLE entry that holds a ";" of its own."""
    shutil.copyfile(os.path.join(OUT, src), os.path.join(OUT, dst))
    f = FLAC(os.path.join(OUT, dst))
    f.delete()
    for k, v in [("TITLE", ["Love; Hate"]), ("ARTIST", ["A", "B"]), ("ALBUM", ["album 1", "album 2"]),
                 ("TRACKNUMBER", ["1", "2"])]:
        f[k] = v
    f.save()


def damaged(src):
    """Copies of src (STREAMINFO, SEEKTABLE, comment, picture, padding) whose block headers declare
    sizes that do not match the blocks, the bytes of every block left as they are."""
    with open(os.path.join(OUT, src), "rb") as f:
        blist, audio = blocks(f.read())
    kinds = [kind for kind, _ in blist]
    assert kinds == [0, 3, 4, 6, 1], kinds
    seek, comment, picture, padding = 1, 2, 3, 4

    def write(name, declared):
        body = b"fLaC"
        for i, (kind, payload) in enumerate(blist):
            flag = 0x80 if i == len(blist) - 1 else 0
            body += bytes([flag | kind]) + declared.get(i, len(payload)).to_bytes(3, "big") + payload
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(body + audio)

    size = lambda i: len(blist[i][1])
    write("damaged_zero_sizes.flac", {comment: 0, picture: 0})            # comment and picture say 0
    write("damaged_picture_short.flac", {picture: size(picture) - 100})   # ends inside the image data
    write("damaged_comment_long.flac", {comment: size(comment) + 200})    # runs over the picture header
    write("damaged_padding_past_end.flac", {padding: 0xFFFFFF})           # runs past the end of the file
    write("damaged_seektable_past_end.flac", {seek: 0xFFFFFF})            # hides the comment behind it


def id3_in_front(src):
    """The tagged stream behind an ID3v2.4 tag with padding written by mutagen, and behind an ID3v2.3
    tag without padding that 300 zero bytes outside the tag's own size separate from "fLaC"."""
    from mutagen.id3 import ID3, TIT2
    dst = os.path.join(OUT, "id3v2_front.flac")
    shutil.copyfile(os.path.join(OUT, src), dst)
    tag = ID3()
    tag.add(TIT2(encoding=3, text=["ID3 title"]))
    tag.save(dst, padding=lambda info: 512)
    frame = b"TIT2" + struct.pack(">IH", 10, 0) + b"\x00ID3 title"
    header = b"ID3\x03\x00\x00" + bytes((len(frame) >> s) & 0x7F for s in (21, 14, 7, 0))
    with open(os.path.join(OUT, src), "rb") as f:
        stream = f.read()
    with open(os.path.join(OUT, "id3v2_gap.flac"), "wb") as f:
        f.write(header + frame + bytes(300) + stream)


def main():
    if sys.argv[1] == "png":
        with open(os.path.join(sys.argv[2], "front.png"), "wb") as f:
            f.write(png(8))
        with open(os.path.join(sys.argv[2], "back.png"), "wb") as f:
            f.write(png(4))
        return
    add_application("seek_app_24bit_48k.flac")
    tagged("stereo_22k.flac", "mutagen_tagged.flac")
    repeated("stereo_22k.flac", "repeated_values.flac")
    damaged("mutagen_tagged.flac")
    id3_in_front("mutagen_tagged.flac")


def dump():
    for name in sorted(os.listdir(OUT)):
        try:
            f = FLAC(os.path.join(OUT, name))
        except Exception as e:  # the damaged copies mutagen does not take
            print("%-26s mutagen: %s" % (name, e))
            continue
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
