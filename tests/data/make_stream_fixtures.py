#!/usr/bin/python3
"""Byte-built inputs and copies for the stream fixtures that no tool here writes as they are.

    make_stream_fixtures.py dsf OUT.dsf SECONDS      a DSF file (DSD64 stereo, idle pattern) for wavpack
    make_stream_fixtures.py bw64 IN.wav OUT.wav      an RF64 file relabelled BW64 (same layout)
    make_stream_fixtures.py id3pair IN.mp3 OUT.mp3   two ID3v2.3 tags one after the other, then IN's audio

Called by make_fixtures.sh; plain Python, no extra modules. The output is the same on every run.
"""
import struct
import sys


def dsf(out, seconds):
    """Sony DSF: "DSD " chunk, "fmt " chunk, "data" chunk with 4096-byte blocks per channel."""
    rate, channels, block = 2822400, 2, 4096
    samples = int(rate * seconds)           # one-bit samples per channel
    per_channel = samples // 8
    blocks = (per_channel + block - 1) // block
    # 0x69 is the DSD idle (silence) pattern; the last block of each channel is padded with zeros.
    channel = b"\x69" * per_channel + b"\x00" * (blocks * block - per_channel)
    data = b"".join(channel[i * block:(i + 1) * block] for i in range(blocks) for _ in range(channels))
    fmt = b"fmt " + struct.pack("<QIIIIIIQII", 52, 1, 0, 2, channels, rate, 1, samples, block, 0)
    body = b"data" + struct.pack("<Q", 12 + len(data)) + data
    total = 28 + len(fmt) + len(body)
    with open(out, "wb") as f:
        f.write(b"DSD " + struct.pack("<QQQ", 28, total, 0) + fmt + body)


def bw64(src, out):
    raw = open(src, "rb").read()
    assert raw[:4] == b"RF64", "not an RF64 file"
    open(out, "wb").write(b"BW64" + raw[4:])


def id3_tag(frames, padding):
    """An ID3v2.3 tag of Latin-1 text frames and zero padding."""
    body = b""
    for fid, text in frames:
        data = b"\x00" + text.encode("latin-1")
        body += fid.encode() + struct.pack(">I", len(data)) + b"\x00\x00" + data
    body += b"\x00" * padding
    n = len(body)
    size = bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])
    return b"ID3\x03\x00\x00" + size + body


def id3pair(src, out):
    audio = open(src, "rb").read()
    first = id3_tag([("TIT2", "First Title"), ("TALB", "First Album")], 16)
    # The second tag is longer than the stretch the first frame is searched in.
    second = id3_tag([("TIT2", "Second Title"), ("TPE1", "Second Artist")], 3000)
    open(out, "wb").write(first + second + audio)


def main():
    cmd = sys.argv[1] if len(sys.argv) > 1 else ""
    if cmd == "dsf" and len(sys.argv) == 4:
        dsf(sys.argv[2], float(sys.argv[3]))
    elif cmd == "bw64" and len(sys.argv) == 4:
        bw64(sys.argv[2], sys.argv[3])
    elif cmd == "id3pair" and len(sys.argv) == 4:
        id3pair(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
