/*
 * Turns LAME and Ogg Vorbis presets into encoder switch strings, keeps them as numbered ini
 * sections "0", "1" and so on, builds each job kind's configuration list, and loads and saves the
 * job settings in section "LAME" of zeb.ini. The loaders read sections from 0 upward and stop at
 * the first number that is missing, and SaveList rewrites sections 0..n-1 and erases the surplus
 * ones inside one BeginUpdate/EndUpdate batch. ConfigEntries reads the preset files again on every
 * call and puts the built-in entries first. Both the switches and the preset files write numbers
 * through SwitchNumber.
 */
#include "encode/encode_presets.h"

#include "app/base/ini_file.h"
#include "app/base/paths.h"

#include <cmath>

namespace zeb {

namespace {

// Indexed by the preset's bit-rate index minus one, so index 1 is 8 kbit/s and 18 is 320;
// LameBitRate guards the range.
constexpr int kRates[18] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320};
// Kept as text so that --resample gets exactly these digits; index 8 gives "44.1".
const char* const kSampleRates[9] = {"8", "11.025", "12", "16", "22.05", "24", "32", "44.1", "48"};

// Section names are plain decimal numbers counted from 0.
QString Sec(int i) { return QString::number(i); }

// Presets store floating-point numbers with "." too, so that a file moves between locales.
double ReadNumber(const TIniFile& ini, const QString& sec, const char* key, double def) {
  bool ok = false;
  // A comma is turned into "." so that a hand-edited "16,5" reads as 16.5 instead of failing.
  const double v = ini.ReadString(sec, QLatin1String(key), QString()).trimmed().replace(u',', u'.').toDouble(&ok);
  // Text that does not parse, NaN and infinities all fall back to def.
  return ok && std::isfinite(v) ? v : def;
}

// Writes a numbered list of sections and erases the ones a longer list left behind.
template <typename T, typename Writer>
bool SaveList(const std::vector<T>& list, const QString& file, Writer write) {
  TIniFile ini(file);
  ini.BeginUpdate();
  for (std::size_t i = 0; i < list.size(); ++i) write(ini, Sec(int(i)), list[i]);
  // Erases only the unbroken run of sections after the new list; for example, an old list of 5
  // saved as 3 loses "3" and "4", and the loop stops at the first missing number.
  for (int i = int(list.size()); ini.SectionExists(Sec(i)); ++i) ini.EraseSection(Sec(i));
  // The result of the batched write is the result of the save.
  return ini.EndUpdate();
}

}  // namespace

// Index 12 gives kRates[11] = 128, 0 gives 0 (auto), and 19 or a negative index gives -1; callers
// test for > 0, so both auto and a bad index leave the switch out.
int LameBitRate(int index) { return index >= 1 && index <= 18 ? kRates[index - 1] : (index == 0 ? 0 : -1); }

QString LameSampleRate(int index) {
  // Auto (0) and any index outside 1..9 give an empty string, which LameSwitches reads as "no
  // --resample".
  return index >= 1 && index <= 9 ? QString::fromLatin1(kSampleRates[index - 1]) : QString();
}

// With 6 significant digits, 3.0 gives "3" and 16.5 gives "16.5".
QString SwitchNumber(double v) {
  // QString::number ignores the locale: always "." and no group separators.
  return QString::number(v, 'g', 6);
}

QString LameSwitches(const LAMEpreset& p) {
  // A command-line preset returns sCMD as it stands, and every other field is ignored.
  if (p.isCMD) return p.sCMD;
  QStringList parts;
  // Slot 0 is empty so that the mode number indexes the array directly; the guard keeps auto (0)
  // from adding anything.
  static const char* const modes[] = {"", "-m j", "-m s", "-m f", "-m m"};
  if (p.mode >= 1 && p.mode <= 4) parts << QLatin1String(modes[p.mode]);
  if (!LameSampleRate(p.samplerate).isEmpty()) parts << QStringLiteral("--resample ") + LameSampleRate(p.samplerate);
  // Quality 1..10 maps to -q 0..9, so quality 3 gives "-q 2"; 0 leaves the encoder's default.
  if (p.quality >= 1 && p.quality <= 10) parts << QStringLiteral("-q %1").arg(p.quality - 1);
  // CBR is checked before VBR and ABR, so when several flags are set CBR wins and the others are
  // ignored.
  if (p.isCBR) {
    if (LameBitRate(p.iCBR) > 0) parts << QStringLiteral("-b %1").arg(LameBitRate(p.iCBR));
  } else if (p.isVBR) {
    // VBR quality 1..10 maps to -V 0..9; any other value gives a bare "-v".
    QString v = p.iVBRQuality >= 1 && p.iVBRQuality <= 10 ? QStringLiteral("-V %1").arg(p.iVBRQuality - 1)
                                                          : QStringLiteral("-v");
    if (LameBitRate(p.iVBRMin) > 0) v += QStringLiteral(" -b %1").arg(LameBitRate(p.iVBRMin));
    if (LameBitRate(p.iVBRMax) > 0) v += QStringLiteral(" -B %1").arg(LameBitRate(p.iVBRMax));
    // -F is added only when a minimum bit rate was actually written.
    if (p.isVBRstrict && LameBitRate(p.iVBRMin) > 0) v += QStringLiteral(" -F");
    if (p.isVBRnew) v += QStringLiteral(" --vbr-new");
    parts << v;
  } else if (p.isABR) {
    // iABR is written as a kbit/s value, not as a bit-rate index.
    parts << QStringLiteral("--abr %1").arg(p.iABR);
  }
  // "-k" takes the place of both filters, so their values are not written.
  if (p.isNoFilters) {
    parts << QStringLiteral("-k");
  } else {
    auto filter = [&](bool on, float value, bool widthOn, float width, const char* name) {
      // The test !(value > 0) also rejects NaN along with zero and negative values.
      if (!on || !(value > 0)) return;
      parts << QStringLiteral("--%1 ").arg(QLatin1String(name)) + SwitchNumber(value);
      // A width is written only after its own filter was written.
      if (widthOn && width > 0) parts << QStringLiteral("--%1-width ").arg(QLatin1String(name)) + SwitchNumber(width);
    };
    filter(p.isHighpass, p.iHighpass, p.isHighpassWidth, p.iHighpassWidth, "highpass");
    filter(p.isLowpass, p.iLowpass, p.isLowpassWidth, p.iLowpassWidth, "lowpass");
  }
  // The flag works the other way round: "-o" is added when isOriginal is false.
  if (!p.isOriginal) parts << QStringLiteral("-o");
  if (p.isCopyright) parts << QStringLiteral("-c");
  if (p.isCRC) parts << QStringLiteral("-p");
  static const char* const ath[] = {"", "--noath", "--athshort", "--athonly"};
  // Slot 0 is empty so that iATH indexes the array directly; 0 means the encoder decides.
  if (p.iATH >= 1 && p.iATH <= 3) parts << QLatin1String(ath[p.iATH]);
  return parts.join(u' ').trimmed();
}

QString OggSwitches(const OggVorbisPreset& p) {
  QStringList parts;
  // The value follows the letter with no space, so bit rate 128 gives "-b128" and quality 3.0
  // gives "-q3".
  if (p.isbitrate) parts << QStringLiteral("-b%1").arg(p.bitrate);
  if (p.isminbitrate) parts << QStringLiteral("-m%1").arg(p.minbitrate);
  if (p.ismaxbitrate) parts << QStringLiteral("-M%1").arg(p.maxbitrate);
  if (p.isquality) parts << QStringLiteral("-q") + SwitchNumber(p.quality);
  QString s = parts.join(u' ').trimmed();
  // The user's extra text, trimmed, always comes after the generated switches.
  if (!p.extra.trimmed().isEmpty()) s += u' ' + p.extra.trimmed();
  return s.trimmed();
}

QString LamePresetFile() { return ProgramFolder() + QStringLiteral("lame.ini"); }
QString OggPresetFile() { return ProgramFolder() + QStringLiteral("oggvorbis.ini"); }

std::vector<LAMEpreset> LoadLamePresets(const QString& file) {
  std::vector<LAMEpreset> list;
  const TIniFile ini(file);
  // Presets are read from section 0 upward until the first missing number; a file without section
  // "0" gives an empty list.
  for (int i = 0; ini.SectionExists(Sec(i)); ++i) {
    const QString s = Sec(i);
    LAMEpreset p;
    auto b = [&](const char* k, bool d) { return ini.ReadBool(s, QLatin1String(k), d); };
    auto n = [&](const char* k, int d) { return ini.ReadInteger(s, QLatin1String(k), d); };
    // Reads through ReadNumber, so a comma is accepted and anything unreadable becomes 0.
    auto f = [&](const char* k) { return float(ReadNumber(ini, s, k, 0)); };
    p.description = ini.ReadString(s, QStringLiteral("description"), QStringLiteral("?"));
    p.mode = n("mode", 0);
    p.samplerate = n("samplerate", 0);
    p.quality = n("quality", 0);
    // Defaults to true, so a section with no isCBR key counts as CBR.
    p.isCBR = b("isCBR", true);
    p.iCBR = n("iCBR", 0);
    p.isVBR = b("isVBR", false);
    p.iVBRMin = n("iVBRMin", 0);
    p.iVBRMax = n("iVBRMax", 0);
    p.iVBRQuality = n("iVBRQuality", 0);
    p.isVBRnew = b("isVBRnew", false);
    p.isVBRstrict = b("isVBRstrict", false);
    p.isABR = b("isABR", false);
    p.iABR = n("iABR", 128);
    p.isHighpass = b("isHighpass", false);
    p.iHighpass = f("iHighpass");
    p.isHighpassWidth = b("isHighpassWidth", false);
    p.iHighpassWidth = f("iHighpassWidth");
    p.isLowpass = b("isLowpass", false);
    p.iLowpass = f("iLowpass");
    p.isLowpassWidth = b("isLowpassWidth", false);
    p.iLowpassWidth = f("iLowpassWidth");
    p.iATH = n("iATH", 0);
    p.isNoFilters = b("isNoFilters", false);
    p.isCopyright = b("isCopyright", false);
    p.isOriginal = b("isOriginal", false);
    p.isCRC = b("isCRC", false);
    p.isCMD = b("isCMD", false);
    p.sCMD = ini.ReadString(s, QStringLiteral("sCMD"), QString());
    list.push_back(p);
  }
  return list;
}

bool SaveLamePresets(const std::vector<LAMEpreset>& presets, const QString& file) {
  // The keys match the loader's names one for one, and float fields go through SwitchNumber so
  // that reading them back gets the same values.
  return SaveList(presets, file, [](TIniFile& ini, const QString& s, const LAMEpreset& p) {
    auto b = [&](const char* k, bool v) { ini.WriteBool(s, QLatin1String(k), v); };
    auto n = [&](const char* k, int v) { ini.WriteInteger(s, QLatin1String(k), v); };
    auto f = [&](const char* k, float v) { ini.WriteString(s, QLatin1String(k), SwitchNumber(v)); };
    ini.WriteString(s, QStringLiteral("description"), p.description);
    n("mode", p.mode);
    n("samplerate", p.samplerate);
    n("quality", p.quality);
    b("isCBR", p.isCBR);
    n("iCBR", p.iCBR);
    b("isVBR", p.isVBR);
    n("iVBRMin", p.iVBRMin);
    n("iVBRMax", p.iVBRMax);
    n("iVBRQuality", p.iVBRQuality);
    b("isVBRnew", p.isVBRnew);
    b("isVBRstrict", p.isVBRstrict);
    b("isABR", p.isABR);
    n("iABR", p.iABR);
    b("isHighpass", p.isHighpass);
    f("iHighpass", p.iHighpass);
    b("isHighpassWidth", p.isHighpassWidth);
    f("iHighpassWidth", p.iHighpassWidth);
    b("isLowpass", p.isLowpass);
    f("iLowpass", p.iLowpass);
    b("isLowpassWidth", p.isLowpassWidth);
    f("iLowpassWidth", p.iLowpassWidth);
    n("iATH", p.iATH);
    b("isNoFilters", p.isNoFilters);
    b("isCopyright", p.isCopyright);
    b("isOriginal", p.isOriginal);
    b("isCRC", p.isCRC);
    b("isCMD", p.isCMD);
    ini.WriteString(s, QStringLiteral("sCMD"), p.sCMD);
  });
}

std::vector<OggVorbisPreset> LoadOggPresets(const QString& file) {
  std::vector<OggVorbisPreset> list;
  const TIniFile ini(file);
  for (int i = 0; ini.SectionExists(Sec(i)); ++i) {
    const QString s = Sec(i);
    OggVorbisPreset p;
    p.description = ini.ReadString(s, QStringLiteral("description"), QStringLiteral("?"));
    p.isbitrate = ini.ReadBool(s, QStringLiteral("isbitrate"), false);
    p.bitrate = ini.ReadInteger(s, QStringLiteral("bitrate"), 128);
    p.isminbitrate = ini.ReadBool(s, QStringLiteral("isminbitrate"), false);
    p.minbitrate = ini.ReadInteger(s, QStringLiteral("minbitrate"), 80);
    p.ismaxbitrate = ini.ReadBool(s, QStringLiteral("ismaxbitrate"), false);
    p.maxbitrate = ini.ReadInteger(s, QStringLiteral("maxbitrate"), 192);
    p.isquality = ini.ReadBool(s, QStringLiteral("isquality"), true);
    // Read through ReadNumber with 3.0 as the fallback, the same as the struct's default.
    p.quality = ReadNumber(ini, s, "quality", 3.0);
    p.extra = ini.ReadString(s, QStringLiteral("extra"), QString());
    list.push_back(p);
  }
  return list;
}

bool SaveOggPresets(const std::vector<OggVorbisPreset>& presets, const QString& file) {
  return SaveList(presets, file, [](TIniFile& ini, const QString& s, const OggVorbisPreset& p) {
    ini.WriteString(s, QStringLiteral("description"), p.description);
    ini.WriteBool(s, QStringLiteral("isbitrate"), p.isbitrate);
    ini.WriteInteger(s, QStringLiteral("bitrate"), p.bitrate);
    ini.WriteBool(s, QStringLiteral("isminbitrate"), p.isminbitrate);
    ini.WriteInteger(s, QStringLiteral("minbitrate"), p.minbitrate);
    ini.WriteBool(s, QStringLiteral("ismaxbitrate"), p.ismaxbitrate);
    ini.WriteInteger(s, QStringLiteral("maxbitrate"), p.maxbitrate);
    ini.WriteBool(s, QStringLiteral("isquality"), p.isquality);
    ini.WriteString(s, QStringLiteral("quality"), SwitchNumber(p.quality));
    ini.WriteString(s, QStringLiteral("extra"), p.extra);
  });
}

std::vector<TConfigEntry> ConfigEntries(int jobKind) {
  std::vector<TConfigEntry> list;
  // Built-in entries get bUser false, and the caption is also what the list shows.
  auto add = [&](const char* caption, const char* key, const char* switches) {
    list.push_back({QString::fromLatin1(caption), QString::fromLatin1(key), QString::fromLatin1(switches), false});
  };
  if (jobKind == jkLame) {
    add("< default - preset standard >", "standard", "--preset standard");
    add("< default - preset extreme >", "extreme", "--preset extreme");
    add("< default - preset insane >", "insane", "--preset insane");
    add("< default - Alternate preset standard (newer higher quality) >", "alt-standard", "--alt-preset standard");
    add("< default - Alternate preset extreme (newer higher quality) >", "alt-extreme", "--alt-preset extreme");
    add("< default - Alternate preset insane (newer higher quality) >", "alt-insane", "--alt-preset insane");
    add("< default - VBR r3mix ( no fuss good quality vbr ) >", "r3mix", "--r3mix");
    // A user preset uses its description as both caption and key, so FindConfigEntry finds it by
    // description.
    for (const LAMEpreset& p : LoadLamePresets()) list.push_back({p.description, p.description, LameSwitches(p), true});
  } else if (jobKind == jkOgg) {
    // Empty switches leave the encoder on its own defaults.
    add("< default - normal quality >", "default", "");
    for (const OggVorbisPreset& p : LoadOggPresets()) list.push_back({p.description, p.description, OggSwitches(p), true});
  } else if (jobKind == jkMpc) {
    add("< telephone - lowest quality >", "telephone", "--telephone");
    add("< thumb - low quality/internet >", "thumb", "--thumb");
    add("< radio - medium (MP3) quality >", "radio", "--radio");
    add("< standard - high quality (dflt) >", "standard", "--standard");
    add("< xtreme - extreme high quality >", "xtreme", "--xtreme");
    add("< insane - extreme high quality! >", "insane", "--insane");
    add("< braindead - extreme high quality!! >", "braindead", "--braindead");
  }
  return list;
}

int FindConfigEntry(const std::vector<TConfigEntry>& entries, const QString& name) {
  const QString n = name.trimmed();
  // Keys are searched through the whole list before captions, so a key match wins over an earlier
  // caption match; for example, "ALT-extreme" finds key "alt-extreme" at index 4 of the LAME list.
  for (auto field : {&TConfigEntry::sKey, &TConfigEntry::sCaption})
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].*field == n || (entries[i].*field).compare(n, Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}

TJobSettings LoadJobSettings() {
  const TIniFile ini(ProgramFolder() + QStringLiteral("zeb.ini"));
  const QString s = QStringLiteral("LAME");
  TJobSettings j;
  j.conf = ini.ReadInteger(s, QStringLiteral("conf"), 0);
  j.conf1 = ini.ReadInteger(s, QStringLiteral("conf1"), 0);
  j.conf2 = ini.ReadInteger(s, QStringLiteral("conf2"), 0);
  j.src = ini.ReadInteger(s, QStringLiteral("src"), 0);
  // A value outside 0..3 falls back to 0, the same numbering as TSourceHandling.
  if (j.src < 0 || j.src > 3) j.src = 0;
  // Only 1 is kept; any other stored value means "beside the source".
  j.loc = ini.ReadInteger(s, QStringLiteral("loc"), 0) == 1 ? 1 : 0;
  j.loc_spec = ini.ReadString(s, QStringLiteral("loc_spec"), QString());
  j.job = ini.ReadInteger(s, QStringLiteral("job"), jkLame);
  // An unknown job number falls back to the LAME job.
  if (j.job != jkOgg && j.job != jkMpc && j.job != jkDecode) j.job = jkLame;
  return j;
}

void SaveJobSettings(const TJobSettings& j) {
  TIniFile ini(ProgramFolder() + QStringLiteral("zeb.ini"));
  const QString s = QStringLiteral("LAME");
  // The writes are batched so that they go out together at EndUpdate.
  ini.BeginUpdate();
  ini.WriteInteger(s, QStringLiteral("conf"), j.conf);
  ini.WriteInteger(s, QStringLiteral("conf1"), j.conf1);
  ini.WriteInteger(s, QStringLiteral("conf2"), j.conf2);
  ini.WriteInteger(s, QStringLiteral("src"), j.src);
  ini.WriteInteger(s, QStringLiteral("loc"), j.loc);
  ini.WriteString(s, QStringLiteral("loc_spec"), j.loc_spec);
  ini.WriteInteger(s, QStringLiteral("job"), j.job);
  ini.EndUpdate();
}

}  // namespace zeb
