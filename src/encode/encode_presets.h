#pragma once
// Encoder presets: the user presets of LAME ("lame.ini") and Ogg Vorbis ("oggvorbis.ini") in the
// settings folder, the switches each one gives, and the configuration list of every job kind (the
// built-in entries followed by the user presets).
//
// Numbers in switches are always written with "." whatever the user's locale: the tools run with
// LC_ALL=C and would read "16,5" as 16.
#include <QString>
#include <QStringList>

#include <vector>

namespace zeb {

// Job kinds, as the menu numbers them.
enum TJobKind : int { jkLame = 1, jkOgg = 2, jkMpc = 3, jkDecode = 9 };

struct LAMEpreset {
  QString description = QStringLiteral("?");
  int mode = 0;        // 0 auto, 1 joint stereo, 2 stereo, 3 forced joint stereo, 4 mono
  int samplerate = 0;  // 0 auto, 1..9: 8, 11.025, 12, 16, 22.05, 24, 32, 44.1, 48 kHz
  int quality = 0;     // 0 auto, 1..10 for 0..9
  bool isCBR = true;
  int iCBR = 0;        // bit-rate index (kBitRates), 0 auto
  bool isVBR = false;
  int iVBRMin = 0, iVBRMax = 0;
  int iVBRQuality = 0;  // 0 auto, 1..10 for 0..9
  bool isVBRnew = false, isVBRstrict = false;
  bool isABR = false;
  int iABR = 128;
  bool isHighpass = false;
  float iHighpass = 0;
  bool isHighpassWidth = false;
  float iHighpassWidth = 0;
  bool isLowpass = false;
  float iLowpass = 0;
  bool isLowpassWidth = false;
  float iLowpassWidth = 0;
  int iATH = 0;  // 0 auto, 1 noath, 2 short, 3 athonly
  bool isNoFilters = false, isCopyright = false, isOriginal = false, isCRC = false;
  bool isCMD = false;
  QString sCMD;
};

struct OggVorbisPreset {
  QString description = QStringLiteral("?");
  bool isbitrate = false;
  int bitrate = 128;
  bool isminbitrate = false;
  int minbitrate = 80;
  bool ismaxbitrate = false;
  int maxbitrate = 192;
  bool isquality = true;
  double quality = 3.0;
  QString extra;
};

// Bit-rate index 1..18 in kbit/s (0 is auto); -1 outside.
int LameBitRate(int index);
// The sample rates of `samplerate` 1..9 as the switch writes them.
QString LameSampleRate(int index);

QString LameSwitches(const LAMEpreset& p);
QString OggSwitches(const OggVorbisPreset& p);

// Numbers of switches: shortest decimal form with "." (3 for 3.0, 16.5).
QString SwitchNumber(double v);

// Preset files; a missing file gives an empty list. Saving erases sections left over from a longer
// list. The paths default to the settings folder's "lame.ini" and "oggvorbis.ini".
QString LamePresetFile();
QString OggPresetFile();
std::vector<LAMEpreset> LoadLamePresets(const QString& file = LamePresetFile());
bool SaveLamePresets(const std::vector<LAMEpreset>& presets, const QString& file = LamePresetFile());
std::vector<OggVorbisPreset> LoadOggPresets(const QString& file = OggPresetFile());
bool SaveOggPresets(const std::vector<OggVorbisPreset>& presets, const QString& file = OggPresetFile());

// One entry of a job's configuration list.
struct TConfigEntry {
  QString sCaption;   // shown in the list
  QString sKey;       // short name the command line picks it by ("standard", "alt-extreme" ...)
  QString sSwitches;  // the encoder switches
  bool bUser = false;
};
// The built-in entries of the kind followed by the user presets (LAME and Ogg Vorbis) from the preset
// files; the decode job has none.
std::vector<TConfigEntry> ConfigEntries(int jobKind);
// The entry of a name: a short key, a user preset's description or a caption (no regard to case);
// -1 when none matches.
int FindConfigEntry(const std::vector<TConfigEntry>& entries, const QString& name);

// The job settings kept in section "LAME" of zeb.ini.
struct TJobSettings {
  int conf = 0, conf1 = 0, conf2 = 0;  // chosen LAME, Ogg, MPC entry
  int src = 0;                          // 0 delete, 1 rename (prefix), 2 rename (suffix), 3 leave
  int loc = 0;                          // 0 same as source, 1 the folder loc_spec
  QString loc_spec;
  int job = 1;                          // the job kind the window opened with last
};
TJobSettings LoadJobSettings();
void SaveJobSettings(const TJobSettings& s);

}  // namespace zeb
