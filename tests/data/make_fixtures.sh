#!/usr/bin/env bash
# Makes the small audio fixtures the format tests read. Idempotent: every run rewrites the same
# files from the same generated tones, and the encoders used are deterministic.
#
# MPEG audio fixtures (tests/data/mp3/) were made with:
#   SoX v14.4.2 (tone generator), LAME 64bits version 3.100 (encoder)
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
  /usr/bin/python3 "$DATA/make_mp4_fixtures.py"
}

make_mp3
make_mp4
