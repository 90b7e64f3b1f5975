#pragma once
// The formats the several-values tests run over: a fixture of each, the artist's name in python3-mutagen's
// reading, and how that reading shows two values.
#include <ostream>

struct TMultiValueFormat {
  const char* fixture;
  const char* ext;
  const char* peerKey;  // the artist as mutagen names it
  const char* joiner;   // "/" between separate values, ";" inside one text (ID3v2.3 as written here)
};

inline const TMultiValueFormat kMultiValueFormats[] = {
    {"mp3/cbr128_stereo_44k.mp3", "mp3", "TPE1", ";"},
    {"flac/stereo_22k.flac", "flac", "ARTIST", "/"},
    {"ogg/vorbis_stereo.ogg", "ogg", "ARTIST", "/"},
    {"ogg/opus_stereo.opus", "opus", "ARTIST", "/"},
    {"streams/wv_lossless.wv", "wv", "ARTIST", "/"},
    {"mp4/bare_moovfirst.m4a", "m4a", "\xC2\xA9" "ART", "/"},
};

inline void PrintTo(const TMultiValueFormat& f, std::ostream* os) { *os << f.ext; }
