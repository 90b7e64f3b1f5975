#!/usr/bin/env bash
# Makes the small audio fixtures the format tests read. Idempotent: every run rewrites the same
# files from the same generated tones, and the encoders used are deterministic.
#
# MPEG audio fixtures (tests/data/mp3/) were made with:
#   SoX v14.4.2 (tone generator), LAME 64bits version 3.100 (encoder)
# Ogg fixtures (tests/data/ogg/) were made with:
#   oggenc from vorbis-tools 1.4.2, opusenc opus-tools 0.2 (libopus 1.3.1), speexenc 1.2.1,
#   flac 1.4.2 (FLAC in Ogg, tagged as it is encoded: metaflac and vorbiscomment do not take it),
#   and make_ogg_fixtures.py (python3-mutagen) for the tagged copies
# Add further fixture families in their own functions below and call them at the end.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")"
DATA=$PWD

need() { command -v "$1" >/dev/null || { echo "make_fixtures: $1 is missing" >&2; exit 1; }; }

# tone FILE RATE CHANNELS SECONDS : a 16-bit WAV with a sine per channel.
tone() {
  local chans=(sine 440)
  [[ $3 -eq 2 ]] && chans=(sine 440 sine 660)
  sox -q -R -D -n -r "$2" -c "$3" -b 16 "$1" synth "$4" "${chans[@]}" gain -6
}

make_mp3() {
  need sox; need lame
  local out=$DATA/mp3 tmp
  mkdir -p "$out"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  tone "$tmp/st44.wav" 44100 2 1.5
  tone "$tmp/mono44.wav" 44100 1 1.5
  tone "$tmp/st22.wav" 22050 2 1.5
  tone "$tmp/mono8.wav" 8000 1 1.5
  local q=(--quiet --noreplaygain)
  lame "${q[@]}" -b 128 -m s "$tmp/st44.wav" "$out/cbr128_stereo_44k.mp3"   # CBR, "Info" + LAME header
  lame "${q[@]}" -V 4 "$tmp/st44.wav" "$out/vbr_v4_44k.mp3"                  # VBR, "Xing" + LAME header
  lame "${q[@]}" --abr 128 "$tmp/st44.wav" "$out/abr128_44k.mp3"            # ABR, "Xing" + LAME header
  lame "${q[@]}" -b 64 -m m "$tmp/mono44.wav" "$out/cbr64_mono_44k.mp3"      # mono
  lame "${q[@]}" -b 64 "$tmp/st22.wav" "$out/mpeg2_22k.mp3"                 # MPEG 2, 22 050 Hz
  lame "${q[@]}" -b 32 "$tmp/mono8.wav" "$out/mpeg25_8k.mp3"                # MPEG 2.5, 8 000 Hz
  lame "${q[@]}" -t -b 128 "$tmp/st44.wav" "$out/cbr128_noxing_44k.mp3"      # no Xing/Info header
}

# Stream fixtures of the AAC, TTA and WAV readers (tests/data/streams/), made with SoX v14.4.2 and
# FFmpeg 5.1 (native AAC encoder, TTA encoder); the tagged copies with python3-mutagen 1.46.
# OptimFROG, ADIF and damaged headers are built byte by byte in the tests.
make_streams1() {
  need sox; need ffmpeg; need /usr/bin/python3
  local out=$DATA/streams tmp
  mkdir -p "$out"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  tone "$tmp/st44.wav" 44100 2 1.5
  tone "$tmp/mono22.wav" 22050 1 1.5
  tone "$tmp/st22.wav" 22050 2 1
  local ff=(ffmpeg -nostdin -loglevel error -y -fflags +bitexact -flags +bitexact)
  "${ff[@]}" -i "$tmp/st44.wav" -c:a aac -b:a 96k -f adts "$out/adts_cbr96_stereo_44k.aac"
  "${ff[@]}" -i "$tmp/st44.wav" -c:a aac -q:a 0.5 -f adts "$out/adts_vbr_stereo_44k.aac"
  "${ff[@]}" -i "$tmp/mono22.wav" -c:a aac -b:a 32k -write_mpeg2 1 -f adts "$out/adts_mpeg2_mono_22k.aac"
  "${ff[@]}" -i "$tmp/st22.wav" -c:a tta -f tta "$out/stereo_22k.tta"
  sox -q -R -D -n -r 8000 -c 2 -b 16 "$out/pcm16_stereo_8k.wav" synth 1 sine 440 sine 660 gain -6
  sox -q -R -D -n -r 8000 -c 1 -b 8 "$out/pcm8_mono_8k.wav" synth 1 sine 440 gain -6
  sox -q -R -D -n -r 8000 -c 1 -b 24 "$out/pcm24_mono_8k.wav" synth 1 sine 440 gain -6
  /usr/bin/python3 - "$out" <<'PY'
import os, shutil, struct, sys
from mutagen import apev2, id3
out = sys.argv[1]
p = lambda name: os.path.join(out, name)

# The 8-bit mono WAV with a JUNK chunk before "fmt " and a LIST chunk of odd size (with its pad
# byte) between "fmt " and "data".
raw = open(p("pcm8_mono_8k.wav"), "rb").read()
pos, chunks = 12, []
while pos + 8 <= len(raw):
    cid, size = raw[pos:pos + 4], struct.unpack("<I", raw[pos + 4:pos + 8])[0]
    chunks.append((cid, raw[pos + 8:pos + 8 + size]))
    pos += 8 + size + (size & 1)
def chunk(cid, body):
    return cid + struct.pack("<I", len(body)) + body + (b"\0" if len(body) & 1 else b"")
fmt = next(b for c, b in chunks if c == b"fmt ")
data = next(b for c, b in chunks if c == b"data")
body = (b"WAVE" + chunk(b"JUNK", b"junk!") + chunk(b"fmt ", fmt)
        + chunk(b"LIST", b"INFOISFT\x05\0\0\0zeb!\0") + chunk(b"data", data))
open(p("extra_chunks_mono_8k.wav"), "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)

# ADTS AAC with an ID3v2.3 tag in front and an ID3v1.1 tag at the end.
shutil.copy(p("adts_cbr96_stereo_44k.aac"), p("adts_id3v2_id3v1.aac"))
t = id3.ID3()
t.add(id3.TIT2(encoding=3, text="Tone Title"))
t.add(id3.TPE1(encoding=3, text="Tone Artist"))
t.add(id3.TALB(encoding=3, text="Tone Album"))
t.add(id3.TRCK(encoding=3, text="7"))
t.save(p("adts_id3v2_id3v1.aac"), v1=2, v2_version=3, padding=lambda info: 100)

# FFmpeg's TTA muxer appends an APE tag naming itself: the plain fixture goes without it.
apev2.delete(p("stereo_22k.tta"))

# TTA with an APE v2 tag at the end.
shutil.copy(p("stereo_22k.tta"), p("tta_ape.tta"))
a = apev2.APEv2()
a["Title"] = "TTA Title"
a["Artist"] = "TTA Artist"
a.save(p("tta_ape.tta"))
PY
}

make_streams2() {
  need sox; need wavpack; need mpcenc; need jmac
  local out=$DATA/streams tmp
  mkdir -p "$out"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  tone "$tmp/st44.wav" 44100 2 1
  tone "$tmp/mono44.wav" 44100 1 1
  tone "$tmp/mono48.wav" 48000 1 1
  tone "$tmp/mono22.wav" 22050 1 1
  wavpack -q -y "$tmp/st44.wav" -o "$out/wv_lossless.wv"                          # lossless, normal
  wavpack -q -y -b128 -w "Artist=Zeb Artist" -w "Title=Tone" \
    "$tmp/st44.wav" -o "$out/wv_hybrid_tagged.wv"                                 # hybrid lossy, APE tag
  wavpack -q -y -h -x "$tmp/mono22.wav" -o "$out/wv_mono_high.wv"                # mono, high, extra
  mpcenc --silent --overwrite "$tmp/st44.wav" "$out/mpc_sv8.mpc"                  # SV8, standard
  mpcenc --silent --overwrite --quality 3 --artist "Zeb Artist" --title "Tone" \
    "$tmp/mono48.wav" "$out/mpc_sv8_mono48_tagged.mpc"                           # SV8 mono 48 kHz, APE tag
  jmac c2 "$tmp/st44.wav" "$out/ape_c2.ape" >/dev/null                            # 3.99, Normal
  sox -q "$tmp/mono22.wav" "$tmp/mono22_half.wav" trim 0 0.5
  jmac c4 "$tmp/mono22_half.wav" "$out/ape_c4_mono.ape" >/dev/null                # 3.99, Extra High, mono
}

# Wider stream layouts (tests/data/streams/): WavPack 5 with DSD audio (a DSF file of the DSD idle
# pattern built by make_stream_fixtures.py, packed by wavpack 5.6.0), with a sample rate outside the
# rate table (1 000 Hz, kept in its own metadata sub-block) and with six channels; RF64 WAV written by
# FFmpeg 5.1 and a BW64 copy of it.
make_streams3() {
  need sox; need wavpack; need ffmpeg; need /usr/bin/python3
  local out=$DATA/streams tmp
  mkdir -p "$out"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  /usr/bin/python3 "$DATA/make_stream_fixtures.py" dsf "$tmp/dsd64.dsf" 1.5
  wavpack -q -y "$tmp/dsd64.dsf" -o "$out/wv_dsd64_stereo.wv"                   # DSD64: 352 800 Hz as decoded
  sox -q -R -D -n -r 1000 -c 1 -b 16 "$tmp/mono1000.wav" synth 1.5 sine 100 gain -6
  wavpack -q -y "$tmp/mono1000.wav" -o "$out/wv_rate1000_mono.wv"               # rate index 15
  sox -q -R -D -n -r 8000 -c 6 -b 16 "$tmp/six8.wav" synth 0.25 \
    sine 220 sine 330 sine 440 sine 550 sine 660 sine 770 gain -6
  wavpack -q -y "$tmp/six8.wav" -o "$out/wv_6ch_8k.wv"                          # channel info sub-block
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=1.5" \
    -fflags +bitexact -flags +bitexact -c:a pcm_u8 -rf64 always "$out/rf64_u8_mono_8k.wav"  # "ds64" sizes
  /usr/bin/python3 "$DATA/make_stream_fixtures.py" bw64 "$out/rf64_u8_mono_8k.wav" "$out/bw64_u8_mono_8k.wav"
}

# More MPEG audio layouts (tests/data/mp3/): MPEG 2 VBR without a Xing header (LAME 3.100, -t), and
# two ID3v2 tags one after the other before the VBR fixture's audio (make_stream_fixtures.py).
make_mp3_more() {
  need sox; need lame; need /usr/bin/python3
  local out=$DATA/mp3 tmp
  mkdir -p "$out"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  tone "$tmp/st44.wav" 44100 2 4.5
  lame --quiet --noreplaygain -V 4 --resample 22.05 -t "$tmp/st44.wav" "$out/mpeg2_vbr_noxing_22k.mp3"
  /usr/bin/python3 "$DATA/make_stream_fixtures.py" id3pair "$out/vbr_v4_44k.mp3" "$out/two_id3v2_tags.mp3"
}

make_ogg() {
  need sox; need oggenc; need opusenc; need speexenc; need flac
  local out=$DATA/ogg tmp
  mkdir -p "$out"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  tone "$tmp/st44.wav" 44100 2 1.5
  tone "$tmp/st48.wav" 48000 2 1.5
  tone "$tmp/mono8.wav" 8000 1 1.5
  tone "$tmp/mono16.wav" 16000 1 1.5
  sox -q -R -D -n -r 48000 -c 6 -b 16 "$tmp/six48.wav" synth 1 \
    sine 220 sine 330 sine 440 sine 550 sine 660 sine 770 gain -6
  oggenc -Q -s 4242 -q 0 "$tmp/st44.wav" -o "$out/vorbis_stereo.ogg"              # Ogg Vorbis
  opusenc --quiet --serial 4243 --bitrate 48 "$tmp/st48.wav" "$out/opus_stereo.opus"  # Opus, stereo
  opusenc --quiet --serial 4244 --bitrate 96 "$tmp/six48.wav" "$out/opus_6ch.opus"    # Opus, 5.1 (96 kbit/s: below that opusenc downmixes to stereo)
  speexenc "$tmp/mono8.wav" "$out/speex_nb.spx" 2>/dev/null                       # Speex narrowband
  speexenc -w "$tmp/mono16.wav" "$out/speex_wb.spx" 2>/dev/null                   # Speex wideband
  flac --silent --force --ogg --serial-number=4247 -T "TITLE=Ogg FLAC" -T "ARTIST=A" -T "ARTIST=B" \
    -T "ALBUM=album 1" -T "ALBUM=album 2" "$tmp/st44.wav" -o "$out/flac_in_ogg.oga"  # FLAC in Ogg
  /usr/bin/python3 "$DATA/make_ogg_fixtures.py"                                   # tagged copies
}

# MP4 fixtures (tests/data/mp4/): AAC in M4A made by ffmpeg (native AAC encoder), in both atom
# orders (moov after mdat as ffmpeg writes by default, moov first with +faststart), with an empty
# item list (no metadata) and with a title; make_mp4_fixtures.py then writes mutagen-tagged copies.
make_mp4() {
  need sox; need ffmpeg; need /usr/bin/python3
  local out=$DATA/mp4 tmp
  mkdir -p "$out"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  tone "$tmp/st44.wav" 44100 2 1.5
  tone "$tmp/mono22.wav" 22050 1 2
  local enc=(-fflags +bitexact -c:a aac)
  ffmpeg -v error -y -i "$tmp/st44.wav" "${enc[@]}" -b:a 64k -map_metadata -1 "$out/bare_moovlast.m4a"
  ffmpeg -v error -y -i "$tmp/st44.wav" "${enc[@]}" -b:a 64k -map_metadata -1 -movflags +faststart "$out/bare_moovfirst.m4a"
  ffmpeg -v error -y -i "$tmp/st44.wav" "${enc[@]}" -b:a 64k -metadata title=Tone "$out/title_moovlast.m4a"
  ffmpeg -v error -y -i "$tmp/st44.wav" "${enc[@]}" -b:a 64k -metadata title=Tone -movflags +faststart "$out/title_moovfirst.m4a"
  ffmpeg -v error -y -i "$tmp/mono22.wav" "${enc[@]}" -b:a 32k -metadata title=Mono "$out/mono22_moovlast.m4a"
  # Audio codecs other than AAC in MP4, each a 0.2-0.3 s tone (FFmpeg 5.1, Debian 12): ALAC and FLAC at
  # 96 kHz (more than the sample entry's 16.16 rate field holds), AC-3, E-AC-3, Opus, MP3; and a short
  # mono 22 050 Hz AAC file that make_mp4_fixtures.py turns into HE-AAC and ALS signalling.
  local ff=(ffmpeg -nostdin -v error -y -fflags +bitexact -flags +bitexact -f lavfi -i)
  local sine="sine=frequency=440:duration"
  "${ff[@]}" "$sine=0.2:sample_rate=96000" -af volume=0.001 -ac 2 -sample_fmt s16p -c:a alac -metadata title=ALAC "$out/alac_96k.m4a"
  "${ff[@]}" "$sine=0.1:sample_rate=96000" -af volume=0.0001 -sample_fmt s32 -c:a flac -strict -2 -metadata title=FLAC -f mp4 "$out/flac_96k_24bit.m4a"
  "${ff[@]}" "$sine=0.3:sample_rate=44100" -ac 2 -c:a ac3 -b:a 96k -metadata title=AC3 -f mp4 "$out/ac3_44k.m4a"
  "${ff[@]}" "$sine=0.3:sample_rate=32000" -ac 1 -c:a eac3 -b:a 64k -metadata title=EAC3 -f mp4 "$out/eac3_32k_mono.m4a"
  "${ff[@]}" "$sine=0.3:sample_rate=16000" -ac 1 -c:a libopus -b:a 24k -metadata title=Opus -f mp4 "$out/opus_mono.m4a"
  "${ff[@]}" "$sine=0.3:sample_rate=22050" -ac 1 -c:a libmp3lame -b:a 32k -metadata title=MP3 -f mp4 "$out/mp3_22k.m4a"
  "${ff[@]}" "$sine=0.3:sample_rate=22050" -ac 1 -c:a aac -b:a 24k -metadata title=Short "$out/aac_22k_short.m4a"
  /usr/bin/python3 "$DATA/make_mp4_fixtures.py"
}

# FLAC fixtures (tests/data/flac/), made with flac and metaflac 1.4.2: the encoder's defaults (seek
# table, 8192 bytes of padding), no padding, STREAMINFO alone, 24-bit with a dense seek table and an
# APPLICATION block, pictures imported by metaflac; make_flac_fixtures.py adds the APPLICATION block
# and a copy tagged by python3-mutagen.
make_flac() {
  need sox; need flac; need metaflac; need /usr/bin/python3
  local out=$DATA/flac tmp
  mkdir -p "$out"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  tone "$tmp/st22.wav" 22050 2 1
  tone "$tmp/mono16.wav" 16000 1 1
  sox -q -R -D -n -r 48000 -c 1 -b 24 "$tmp/mono48_24.wav" synth 1 sine 440 gain -6
  local fl=(flac --silent --force)
  "${fl[@]}" "$tmp/st22.wav" -o "$out/stereo_22k.flac"                                  # defaults
  "${fl[@]}" --no-padding "$tmp/mono16.wav" -o "$out/nopadding_mono_16k.flac"          # no padding
  "${fl[@]}" --no-padding --no-seektable "$tmp/mono16.wav" -o "$out/streaminfo_only.flac"
  metaflac --remove-all --dont-use-padding "$out/streaminfo_only.flac"                # STREAMINFO alone
  "${fl[@]}" -S 0.25s "$tmp/mono48_24.wav" -o "$out/seek_app_24bit_48k.flac"           # 24-bit, seek table
  /usr/bin/python3 "$DATA/make_flac_fixtures.py" png "$tmp"
  cp "$out/stereo_22k.flac" "$out/pictures.flac"
  metaflac --set-tag="TITLE=Pictures" --set-tag="ARTIST=Zeb Artist" \
    --import-picture-from="3|image/png|Front|8x8x24|$tmp/front.png" \
    --import-picture-from="4|image/png|Back cövér||$tmp/back.png" "$out/pictures.flac"   # two PICTURE blocks
  /usr/bin/python3 "$DATA/make_flac_fixtures.py" finish                           # APPLICATION block, mutagen copy
}

# All families, or only those named: make_fixtures.sh make_streams3 make_mp3_more
if [[ $# -gt 0 ]]; then
  for family in "$@"; do "$family"; done
  exit 0
fi
make_mp3
make_mp3_more
make_streams1
make_streams2
make_streams3
make_ogg
make_mp4
make_flac
