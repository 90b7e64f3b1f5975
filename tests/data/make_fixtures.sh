#!/usr/bin/env bash
# Makes the small audio fixtures the format tests read. Idempotent: every run rewrites the same
# files from the same generated tones, and the encoders used are deterministic.
#
# MPEG audio fixtures (tests/data/mp3/) were made with:
#   SoX v14.4.2 (tone generator), LAME 64bits version 3.100 (encoder)
# Ogg fixtures (tests/data/ogg/) were made with:
#   oggenc from vorbis-tools 1.4.2, opusenc opus-tools 0.2 (libopus 1.3.1), speexenc 1.2.1,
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

make_ogg() {
  need sox; need oggenc; need opusenc; need speexenc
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
  /usr/bin/python3 "$DATA/make_ogg_fixtures.py"                                   # tagged copies
}

make_mp3
make_ogg
