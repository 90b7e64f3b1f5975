#!/usr/bin/env bash
# Makes the small audio fixtures the format tests read. Idempotent: every run rewrites the same
# files from the same generated tones, and the encoders used are deterministic.
#
# MPEG audio fixtures (tests/data/mp3/) were made with:
#   SoX v14.4.2 (tone generator), LAME 64bits version 3.100 (encoder)
# Musepack, Monkey's Audio and WavPack fixtures (tests/data/streams/) were made with:
#   mpcenc 1.30.1 (musepack-tools), wavpack 5.6.0, jmac 1.74 (libjmac-java, Monkey's Audio 3.99)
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

make_mp3
make_streams2
