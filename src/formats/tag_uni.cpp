/*
 * The unified tag over many audio formats. The file's extension selects a file type and tag
 * family, and the object owns one reader or writer per format. Reads, saves and removals are
 * routed to the one that fits, and all of them fill the single TTagData record FTagData.
 * ReadFromFile resets the record, opens the shared TFileSource, dispatches by file type, closes
 * the source and converts involved people to display form. SaveToFile converts them back,
 * dispatches by tag family and calls the saved hook. Each step adds its piece to the result text
 * FResultStr through Piece or SetNA.
 */
#include "formats/tag_uni.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <functional>

#include "app/base/event_log.h"
#include "app/base/journal.h"
#include "app/base/messages.h"
#include "app/base/safe_file.h"
#include "app/base/text_transforms.h"
#include "formats/file_source.h"
#include "formats/mpeg_audio.h"
#include "formats/tag_id3v1.h"
#include "formats/tag_id3v2.h"
#include "formats/stream_aac.h"
#include "formats/stream_apl.h"
#include "formats/stream_monkey.h"
#include "formats/stream_musepack.h"
#include "formats/stream_optimfrog.h"
#include "formats/stream_tta.h"
#include "formats/stream_wav.h"
#include "formats/stream_wavpack.h"
#include "formats/tag_ape.h"
#include "formats/ogg_flac.h"
#include "formats/ogg_opus.h"
#include "formats/tag_mp4.h"
#include "formats/ogg_speex.h"
#include "formats/ogg_vorbis.h"
#include "formats/tag_flac.h"

namespace zeb {

namespace {

// Process-wide hook told about every successful save while lib_sync_tag is on; nullptr means none
// is installed.
ITagSavedHook* gTagSavedHook = nullptr;

// One row of the extension table: a dotted extension in upper case, with its file type and tag
// family.
struct TExtensionRow {
  const char* ext;
  int fileType;
  int tagFamily;
};

// Searched in order by FileTypeFromName, ignoring case, and the first row that matches wins.
// Several extensions share a type: ".M4A" and ".M4B" both give ftMP4/tfMP4. ".WAV" gets tfNone, so
// saving or removing on a WAV falls to the default branches, which do nothing and report success.
constexpr TExtensionRow kExtensions[] = {
    {".MP3", ftMP3, tfID3},   {".OGG", ftOgg, tfVorbis}, {".MPC", ftMPC, tfAPE},   {".MPP", ftMPC, tfAPE},
    {".MP+", ftMPC, tfAPE},   {".APE", ftAPE, tfAPE},    {".FLAC", ftFLAC, tfVorbis}, {".FLA", ftFLAC, tfVorbis},
    {".WAV", ftWAV, tfNone},  {".AAC", ftAAC, tfID3},    {".APL", ftAPL, tfAPE},   {".WV", ftWV, tfAPE},
    {".MP4", ftMP4, tfMP4},   {".M4A", ftMP4, tfMP4},    {".M4B", ftMP4, tfMP4},   {".OFR", ftOFR, tfAPE},
    {".OFS", ftOFR, tfAPE},   {".SPX", ftSPX, tfVorbis}, {".TTA", ftTTA, tfAPE},   {".OPUS", ftOpus, tfVorbis},
    {".OGA", ftOgg, tfVorbis},
};

// The extension with its dot, as the binding compares it: the text from the last '.' of the name
// (the part after the last '/').
QStringView DottedExtension(const QString& fileName) {
  // With no '/' in the name, lastIndexOf gives -1 and the slice starts at 0, the whole name. A dot
  // in a folder never counts: "/a/b.c/song" gives an empty view, and "x/song.tar.mp3" gives
  // ".mp3".
  const QStringView name = QStringView(fileName).sliced(fileName.lastIndexOf(u'/') + 1);
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QStringView() : name.sliced(dot);
}

// Only the last path element, used in the caption of the log entry for a failed read.
QString BareName(const QString& path) { return QFileInfo(path).fileName(); }

// Every reader reads through the one TFileSource of the unified tag: the file is opened and stat'ed
// once, and its head and tail (where the tags and stream headers lie) are read once for all the
// readers that look at them.
bool ReadsThroughSource(int fileType) { return fileType != ftUnknown; }

}  // namespace

void SetTagSavedHook(ITagSavedHook* hook) { gTagSavedHook = hook; }
ITagSavedHook* TagSavedHook() { return gTagSavedHook; }

// Maps a tag index from 1 to 9 onto its display name (5 gives "FLAC"); any other index gives an
// empty text, so Piece would write just ":word".
QString TagIndexName(int tagIndex) {
  static const char* const names[] = {"ID3v1", "ID3v2", "Ogg", "APE", "FLAC", "MP4", "SPEEX", "LYRICS3", "Opus"};
  return tagIndex >= 1 && tagIndex <= 9 ? QString::fromLatin1(names[tagIndex - 1]) : QString();
}

// Both outputs fall back to ftUnknown/tfNone when the name has no extension or no row matches it.
void FileTypeFromName(const QString& fileName, int* fileType, int* tagFamily) {
  const QStringView ext = DottedExtension(fileName);
  *fileType = ftUnknown;
  *tagFamily = tfNone;
  for (const TExtensionRow& row : kExtensions) {
    if (ext.compare(QLatin1String(row.ext), Qt::CaseInsensitive) == 0) {
      *fileType = row.fileType;
      *tagFamily = row.tagFamily;
      return;
    }
  }
}

// Thin forwarder: p is the padding width and c says whether the value is cleaned.
QString FormatTrackNumber(const QString& v, int p, bool c) { return FormatTrackValue(v, p, c); }

QString DurationToText(std::int64_t s) { return DurationText(s); }

// Turns the stored form, lines joined by NUL, into "first=second;" pairs. Example:
// "Prod\0Ann\0Mix\0Bob\0" gives the lines Prod, Ann, Mix and Bob, so the result is
// "Prod=Ann;Mix=Bob;".
QString InvolvedPeopleToDisplay(const QString& stored) {
  if (stored.isEmpty()) return stored;
  QStringList lines = stored.split(QChar(0));
  // A trailing separator ends the last line; it does not start an empty one.
  if (stored.endsWith(QChar(0))) lines.removeLast();
  // An odd count gets an empty first line, so the lone first value pairs with nothing: "Ann"
  // becomes "=Ann;".
  if (lines.size() % 2 != 0) lines.prepend(QString());
  QString display;
  for (qsizetype i = 0; i + 1 < lines.size(); i += 2) display += lines[i] + u'=' + lines[i + 1] + u';';
  return display;
}

// Reverses the display form by making every '=' and ';' a NUL: "a=b;" becomes "a\0b\0", which
// InvolvedPeopleToDisplay turns back into "a=b;". The round trip holds only while the values
// themselves hold no '=' or ';'.
QString InvolvedPeopleToStored(const QString& display) {
  QString stored = display;
  for (QChar& ch : stored)
    if (ch == u'=' || ch == u';') ch = QChar(0);
  return stored;
}

// Takes the text after the first '/' of a MIME type: "image/jpeg" gives "jpeg". A type without '/'
// gives an empty text.
QString ExtFromMime(const QByteArray& mime) {
  const qsizetype slash = mime.indexOf('/');
  if (slash < 0) return QString();
  QString ext;
  // Only characters of a plain suffix survive: no separators, so the name stays in its folder.
  for (const QChar ch : QString::fromLatin1(mime.mid(slash + 1)))
    if (ch.isLetterOrNumber() || ch == u'+' || ch == u'-' || ch == u'_' || ch == u'.') ext += ch;
  while (ext.contains(QLatin1String(".."))) ext.replace(QLatin1String(".."), QString());
  while (ext.startsWith(u'.')) ext.remove(0, 1);
  return ext;
}

// ---------------------------------------------------------------------------------------------------

TUNItag::TUNItag()
    : FSource(std::make_unique<TFileSource>()),
      FMPEGaudio(std::make_unique<TMPEGaudio>()),
      FMpegID3v1(std::make_unique<TID3v1>()),
      FMpegID3v2(std::make_unique<TID3v2>()),
      FAACfile(std::make_unique<TAACfile>()),
      FMusePack(std::make_unique<TMusePack>()),
      FMonkey(std::make_unique<TMonkey>()),
      FAPLfile(std::make_unique<TAPLfile>()),
      FWAVPackfile(std::make_unique<TWAVPackfile>()),
      FOptimFrog(std::make_unique<TOptimFrog>()),
      FTTAFile(std::make_unique<TTTAFile>()),
      FStandaloneAPEtag(std::make_unique<TAPEtag>()),
      FWAVfile(std::make_unique<TWAVfile>()),
      FOggVorbis(std::make_unique<TOggVorbis>()),
      FOggFLAC(std::make_unique<TOggFLAC>()),
      FSpeexVorbis(std::make_unique<TSpeexVorbis>()),
      FOggOpus(std::make_unique<TOggOpus>()),
      FMp4file(std::make_unique<TMp4file>()),
      FFLACfile(std::make_unique<TFLACfile>()),
      FAPEtag(FStandaloneAPEtag.get()) {
  // Starts on the MPEG pair so FID3v1 and FID3v2 are never null before the first read.
  UseID3Pair(false);
  // The result words are looked up once per object; Piece and SetNA put them into FResultStr.
  msgMTAGU = GetMsg(QStringLiteral("msgMTAGU"));
  msgMTAGR = GetMsg(QStringLiteral("msgMTAGR"));
  msgMTAGE = GetMsg(QStringLiteral("msgMTAGE"));
  msgERR = GetMsg(QStringLiteral("msgERR"));
  msgNA = GetMsg(QStringLiteral("msgNA"));
  // Turns the padding setting's index into the byte count used by every ID3v2 save.
  SetPadding(TagGlobals().tag_PaddingIndex);
  FullReset();
}

TUNItag::~TUNItag() = default;

// Points FID3v1/FID3v2 either at the pair owned by the AAC reader or at the standalone MPEG pair.
// Every ID3 read, save and removal goes through these pointers, so the callers select the pair for
// the current type first.
void TUNItag::UseID3Pair(bool aac) {
  FID3v1 = aac ? &FAACfile->ID3v1() : FMpegID3v1.get();
  FID3v2 = aac ? &FAACfile->ID3v2() : FMpegID3v2.get();
}

// Recomputes type, family and extension without its dot ("/m/x.Mp3" gives "Mp3"). It also marks
// the token caches stale, so the next %F%, %D% or %U% token is worked out again from the new name.
// The record itself is left as it is.
void TUNItag::SetFileName(const QString& name) {
  FFileName = name;
  FileTypeFromName(name, &FFileType, &FTagFamily);
  const QStringView ext = DottedExtension(name);
  FFileExt = ext.isEmpty() ? QString() : ext.sliced(1).toString();
  FFileTokensReady = FFolderTokensReady = FUpperTokensReady = false;
}

// Indexes up to 16 step by 256 bytes and larger ones by 1024 from 4096. Examples: 4 gives 1024, 16
// gives 4096, 17 gives 5120, and a negative index gives 0.
void TUNItag::SetPadding(int v) {
  v = std::max(v, 0);
  FPadding = v <= 16 ? v * 256 : (v - 16) * 1024 + 4096;
}

// --- reset -----------------------------------------------------------------------------------------

void TUNItag::ResetTagData(int m) {
  // m says what was removed: 0 clears everything, including both per-version copies; 1 means
  // ID3v1, 2 ID3v2, 3 Lyrics3. RemoveFromFile passes its iFlg here after a successful normal
  // removal.
  TTagData& d = FTagData;
  if (m == 0) {
    d.Track1.clear(), d.Artist1.clear(), d.Title1.clear(), d.Album1.clear(), d.Genre1.clear();
    d.Year1.clear(), d.Comment1.clear(), d.Lyrics1.clear(), d.Lyricist1.clear();
    d.Genre1ID = 0;
    d.Track2.clear(), d.Artist2.clear(), d.Title2.clear(), d.Album2.clear(), d.Genre2.clear();
    d.Year2.clear(), d.Comment2.clear(), d.Lyrics2.clear(), d.Lyricist2.clear();
  }
  // The seven main-view fields are always cleared; for m 1 to 3 copyView refills them below, for
  // any other m they stay empty.
  for (int i = fldTrack; i <= fldComment; ++i) d.Fields[i].clear();
  // Only a full reset or an ID3v2 removal drops the fields from composer on, the pictures and the
  // extra and unknown frames. An ID3v1 or Lyrics3 removal keeps them.
  if (m == 0 || m == 2) {
    for (int i = fldComposer; i <= kLastTagField; ++i) d.Fields[i].clear();
    d.Pictures.clear();
    d.OtherFrames.clear();
    d.ExtraFields.clear();
    d.ExtraFieldsUnknown.clear();
    d.UnknownFields.clear();
  }
  auto copyView = [&d](const QString& track, const QString& artist, const QString& album, const QString& title,
                       const QString& year, const QString& genre, const QString& comment) {
    d.Fields[fldTrack] = track, d.Fields[fldArtist] = artist, d.Fields[fldAlbum] = album;
    d.Fields[fldTitle] = title, d.Fields[fldYear] = year, d.Fields[fldGenre] = genre;
    d.Fields[fldComment] = comment;
  };
  switch (m) {
    // TagSize becomes the ID3v1 size alone once ID3v2 is gone.
    case 2:  // ID3v2 removed: the ID3v1 view becomes current
      copyView(d.Track1, d.Artist1, d.Album1, d.Title1, d.Year1, d.Genre1, d.Comment1);
      d.Fields[fldLyrics] = d.Lyrics1, d.Fields[fldLyricist] = d.Lyricist1;
      d.TagSize = d.TagSize1;
      break;
    case 1:  // ID3v1 removed: the ID3v2 view becomes current
      copyView(d.Track2, d.Artist2, d.Album2, d.Title2, d.Year2, d.Genre2, d.Comment2);
      d.Fields[fldLyrics] = d.Lyrics2, d.Fields[fldLyricist] = d.Lyricist2;
      d.TagSize = d.TagSize1 + d.TagSize2;
      break;
    case 3: {  // Lyrics3 removed: ID3v2 values where present, else ID3v1
      // Per field, the ID3v2 value wins unless it is empty: with Title2 "" and Title1 "X" the view
      // title becomes "X".
      auto pick = [](const QString& v2, const QString& v1) { return v2.isEmpty() ? v1 : v2; };
      copyView(pick(d.Track2, d.Track1), pick(d.Artist2, d.Artist1), pick(d.Album2, d.Album1),
               pick(d.Title2, d.Title1), pick(d.Year2, d.Year1), pick(d.Genre2, d.Genre1),
               pick(d.Comment2, d.Comment1));
      d.Fields[fldLyrics] = d.Lyrics2, d.Fields[fldLyricist] = d.Lyricist2;
      d.TagSize = d.TagSize1 + d.TagSize2;
      break;
    }
    default:
      break;
  }
}

void TUNItag::FullReset() {
  // Slots 0 (the computed file name) and 58 belong to the caller and survive every reset.
  const QString keep0 = FTagData.Fields[fldFilename], keep58 = FTagData.Fields[fldReserved];
  FTagData = TTagData();
  FTagData.Fields[fldFilename] = keep0;
  FTagData.Fields[fldReserved] = keep58;
  FFileName.clear();
  FFileExt.clear();
  // -1 matches no type or family, so a reset object saves and removes nothing until a file name is
  // set.
  FFileType = FTagFamily = -1;
  FCaption.clear();
  FResultStr.clear();
  TagLastError().clear();
  // The token caches describe the old file name, so they are rebuilt on first use.
  FFileTokensReady = FFolderTokensReady = FUpperTokensReady = false;
}

// Drops only the frames and fields the readers did not map; the known fields and pictures stay.
void TUNItag::ResetUnKnown() {
  FTagData.ExtraFieldsUnknown.clear();
  FTagData.UnknownFields.clear();
  FTagData.OtherFrames.clear();
}

// --- reading ---------------------------------------------------------------------------------------

bool TUNItag::ReadFromFile(const QString& sFile) {
  const TTagErrorScope errors(FLastError);
  FullReset();
  // -1 means no modification time is known; it is set only by a successful read made while the
  // source was open.
  FReadModified = -1;
  const auto invalid = [&sFile] { return GetMsg(QStringLiteral("msgINVF")) + QStringLiteral(" - ") + BareName(sFile); };
  int fileType = ftUnknown, tagFamily = tfNone;
  FileTypeFromName(sFile, &fileType, &tagFamily);
  // The readers share one source; opening it also tells whether the name is a regular file, so the
  // name is looked up on its own only when the open fails.
  const bool isFile = ReadsThroughSource(fileType) ? FSource->Open(sFile) || QFileInfo(sFile).isFile()
                                             : QFileInfo(sFile).isFile();
  // FullReset cleared FFileName, so a file that is not found leaves the object with no name and no
  // type.
  if (!isFile) {
    Log(invalid(), sFile + u'\n' + GetMsg(QStringLiteral("msgFNEX")), lkError);
    return false;
  }
  // Set only after the file is known to exist, because ReadTags dispatches on the type SetFileName
  // computes.
  SetFileName(sFile);
  const bool result = ReadTags(sFile);
  FReadModified = result && FSource->IsOpen() ? FSource->ModifiedTime() : -1;
  FSource->Close();  // nothing is cached across reads: a read after a write sees the new bytes
  if (!result) {
    Log(invalid(), sFile + u'\n' + TagLastError(), lkError);
    return false;
  }
  // Readers leave involved people in the stored NUL form; the display form lasts until SaveToFile
  // turns it back for writing.
  PeopleToDisplay();
  if (TagGlobals().tag_trim) {
    // With tag_trim on, every field from fldTrack through fldReserved and each extra field's value
    // lose their control characters.
    for (int i = fldTrack; i <= fldReserved; ++i) FTagData.Fields[i] = TrimControl(FTagData.Fields[i]);
    for (TExtraFields& e : FTagData.ExtraFields) e.Data = TrimControl(e.Data);
  }
  return result;
}

// One slot per file type: plugging a reader in is one case here (and its writer and remover below).
bool TUNItag::ReadTags(const QString& sFile) {
  // Dispatches on FFileType, which SetFileName set. Every case reads through FSource, which
  // ReadFromFile opened.
  switch (FFileType) {
    case ftMP3: return ReadMPEG(sFile);
    case ftAAC: return ReadAAC(sFile);
    case ftWAV: return ReadWAV();
    case ftOgg: {
      TOggFile& codec = OggCodec(*FSource);
      // The caption tells FLAC inside Ogg from Vorbis by which object OggCodec picked.
      return ReadOgg(codec, &codec == FOggFLAC.get() ? "Ogg FLAC" : "Ogg Vorbis");
    }
    case ftSPX: return ReadOgg(*FSpeexVorbis, "SPEEX");
    case ftOpus: return ReadOgg(*FOggOpus, "OPUS");
    case ftFLAC: return ReadFLAC(sFile);
    case ftMPC: return ReadAPEFamily(*FMusePack, sFile);
    case ftAPE: return ReadAPEFamily(*FMonkey, sFile);
    case ftAPL: return ReadAPEFamily(*FAPLfile, sFile);
    case ftWV: return ReadAPEFamily(*FWAVPackfile, sFile);
    case ftOFR: return ReadAPEFamily(*FOptimFrog, sFile);
    case ftTTA: return ReadAPEFamily(*FTTAFile, sFile);
    case ftMP4: return ReadMP4(sFile);
    // Unknown types fail with an error text, and ReadFromFile logs the file as invalid.
    default: return NoReader();
  }
}

bool TUNItag::NoReader() {
  TagLastError() = QStringLiteral("No reader for this file type");
  return false;
}

// The ID3 pair of the MPEG family reads through FSource, which ReadFromFile opened.
bool TUNItag::ReadID3Pair(const QString& sFile) {
  TFileSource& source = *FSource;
  // When the source failed to open but the path is a regular file, the read still fails here with
  // the source's own error.
  if (!source.IsOpen()) {
    TagLastError() = source.ErrorString();
    return false;
  }
  // The reader that runs second wins the current fields.
  if (TagGlobals().tag_ID3ReadOrder == 0)
    return FID3v1->ReadFromSource(source, &FTagData) && FID3v2->ReadFromSource(source, sFile, &FTagData);
  // && stops at the first failure, so the second reader does not run when the first one fails.
  // With tag_ID3ReadOrder 0 the ID3v2 values are the ones left in the current fields.
  return FID3v2->ReadFromSource(source, sFile, &FTagData) && FID3v1->ReadFromSource(source, &FTagData);
}

bool TUNItag::ReadMPEG(const QString& sFile) {
  UseID3Pair(false);
  if (!ReadID3Pair(sFile)) return false;
  // The ID3 sizes just read are handed to the audio reader, so the ID3 pair must be read first.
  TMPEGTagSizes sizes;
  sizes.ID3v2 = FTagData.TagSize2;
  sizes.ID3v1 = FTagData.TagSize1;
  if (!FMPEGaudio->ReadFromSource(*FSource, FTagData, sizes)) {
    TagLastError() = FMPEGaudio->LastError();
    return false;
  }
  FCaption = QStringLiteral("Mp3");
  return true;
}

bool TUNItag::ReadAAC(const QString& sFile) {
  // AAC uses the ID3 pair owned by its own reader; the stream itself is read after the tags.
  UseID3Pair(true);
  if (!ReadID3Pair(sFile)) return false;
  if (!FAACfile->ReadStreamAfterTags(*FSource, &FTagData)) return false;
  FCaption = QStringLiteral("AAC");
  return true;
}

bool TUNItag::ReadWAV() {
  // A failing WAV read fails the whole read; otherwise the file size is filled in below when the
  // reader left it at 0.
  if (!FWAVfile->ReadFromSource(*FSource, &FTagData)) return false;
  // A file that is no valid WAV keeps an empty record, but its size is still known.
  if (FTagData.FileSize == 0) FTagData.FileSize = FSource->Size();
  return true;
}

bool TUNItag::ReadOgg(TOggFile& reader, const char* caption) {
  if (!reader.ReadFromSource(*FSource, &FTagData)) return false;
  FCaption = QString::fromLatin1(caption);
  return true;
}

TOggFile& TUNItag::OggCodec(TFileSource& source) {
  // A stream that TOggFLAC recognizes goes to the Ogg FLAC object; anything else goes to the
  // Vorbis object.
  if (TOggFLAC::Recognize(source)) return *FOggFLAC;
  return *FOggVorbis;
}

TOggFile& TUNItag::OggCodec(const QString& sFile) {
  // Opens a source of its own for the path, because saves and removals run after ReadFromFile has
  // closed FSource.
  TFileSource source(sFile);
  return OggCodec(source);
}

bool TUNItag::ReadFLAC(const QString& sFile) {
  if (!FFLACfile->ReadFromSource(*FSource, sFile, &FTagData)) return false;
  FCaption = QStringLiteral("FLAC");
  return true;
}

bool TUNItag::ReadMP4(const QString& sFile) {
  if (!FMp4file->ReadFromSource(*FSource, sFile, &FTagData)) return false;
  // The container and the codec of its audio: "MP4/AAC", "MP4/ALAC", "MP4/AC-3", ...
  const QString codec = FMp4file->Codec();
  // An MP4 whose codec is unknown is captioned "MP4" alone.
  FCaption = codec.isEmpty() ? QStringLiteral("MP4") : QStringLiteral("MP4/") + codec;
  return true;
}

template <typename Reader>
bool TUNItag::ReadAPEFamily(Reader& reader, const QString& sFile) {
  // From here on, saves and removals of the APE family go to this reader's APE tag. Before any
  // APE-family read, FAPEtag is the standalone tag.
  FAPEtag = &reader.APEtag();
  if (!reader.ReadFromSource(*FSource, sFile, &FTagData)) return false;
  FCaption = QStringLiteral("APE");
  return true;
}

// --- result texts ----------------------------------------------------------------------------------

bool TUNItag::Piece(int tagIndex, bool ok, bool write) {
  // A successful write gives msgMTAGU and a failed one msgMTAGE; a read or removal gives msgMTAGR
  // or msgERR. The pieces are joined by spaces, and trimmed() drops the leading space of the first
  // piece. A failure is logged, and ok is returned so callers can chain results.
  const QString& word = write ? (ok ? msgMTAGU : msgMTAGE) : (ok ? msgMTAGR : msgERR);
  FResultStr = (FResultStr + u' ' + TagIndexName(tagIndex) + u':' + word).trimmed();
  if (!ok) Log(msgMTAGE, TagLastError() + u'\n' + FFileName, lkError);
  return ok;
}

void TUNItag::SetNA(int tagIndex, bool append) {
  // With append false, the whole result text is replaced; with append true, the piece joins what
  // is already there.
  const QString piece = TagIndexName(tagIndex) + u' ' + msgNA;
  FResultStr = append ? (FResultStr + u' ' + piece).trimmed() : piece;
}

bool TUNItag::Unplugged(int tagIndex, bool write) {
  // Builds the error text for a tag type that has no remover yet, then reports it as a failed
  // piece.
  TagLastError() = QStringLiteral("%1 tags are not supported yet").arg(TagIndexName(tagIndex));
  return Piece(tagIndex, false, write);
}

// --- saving ----------------------------------------------------------------------------------------

bool TUNItag::SaveToFile(int iFlg, bool bResetPadding) {
  const TTagErrorScope errors(FLastError);
  // The result text describes this save alone; later removals and writes append to it.
  FResultStr.clear();
  PeopleToStored();
  const bool result = SaveByFamily(iFlg, bResetPadding);
  // The hook runs only when the save succeeded, the setting is on and a hook is installed.
  if (result && TagGlobals().lib_sync_tag && gTagSavedHook) {
    CompleteWriteGroup();  // the library may read the file as written
    gTagSavedHook->TagSaved(FFileName, *this);
  }
  PeopleToDisplay();
  return result;
}

bool TUNItag::SaveByFamily(int iFlg, bool bResetPadding) {
  // Dispatches on the tag family. tfNone, an unknown family, and Vorbis-family types without a
  // case all return true without writing anything.
  switch (FTagFamily) {
    case tfID3:
      return SaveFamily1(iFlg, bResetPadding);
    case tfVorbis:
      switch (FFileType) {
        // The file is probed again by name, because FSource was closed once the read ended.
        case ftOgg: return Piece(tiOgg, OggCodec(FFileName).SaveTag(FFileName, &FTagData), true);
        case ftFLAC: return Piece(tiFLAC, FFLACfile->SaveToFile(FFileName, &FTagData), true);
        case ftSPX: return Piece(tiSpeex, FSpeexVorbis->SaveTag(FFileName, &FTagData), true);
        case ftOpus: return Piece(tiOpus, FOggOpus->SaveTag(FFileName, &FTagData), true);
        default: return true;
      }
    // Writes through whichever APE tag the last APE-family read selected.
    case tfAPE: return Piece(tiAPE, FAPEtag->SaveToFile(FFileName, &FTagData), true);
    case tfMP4: return Piece(tiMP4, FMp4file->SaveToFile(FFileName, &FTagData), true);
    default: return true;
  }
}

// iFlg 1 writes only ID3v1 and iFlg 2 only ID3v2, honouring bResetPadding. Any other iFlg follows
// the settings: first at most one removal, where RemoveID3v1 wins over RemoveID3v2 through the
// else-if. Then tag_UpdateID3 chooses the writes: 0 writes ID3v1, 1 writes ID3v2, 2 writes both.
bool TUNItag::SaveFamily1(int iFlg, bool bResetPadding) {
  // The ID3 family covers both MP3 and AAC, and each keeps its own pair.
  if (FFileType == ftAAC || FFileType == ftMP3) UseID3Pair(FFileType == ftAAC);
  if (iFlg == 1) return Piece(tiID3v1, FID3v1->SaveToFile(FFileName, &FTagData), true);
  if (iFlg == 2)
    return Piece(tiID3v2, FID3v2->SaveToFile(FFileName, &FTagData, FPadding, bResetPadding), true);
  const TTagGlobals& g = TagGlobals();
  bool ok = true;
  // These removals pass bUpdate false, so the record is not rebuilt before the writes that follow.
  if (g.tag_RemoveID3v1)
    ok = RemoveFromFile(1, false, false);
  else if (g.tag_RemoveID3v2)
    ok = RemoveFromFile(2, false, false);
  const int upd = g.tag_UpdateID3;
  if (ok && (upd == 0 || upd == 2)) ok = Piece(tiID3v1, FID3v1->SaveToFile(FFileName, &FTagData), true);
  // A failed earlier step leaves ok false, and later steps are skipped.
  if (ok && (upd == 1 || upd == 2))
    ok = Piece(tiID3v2, FID3v2->SaveToFile(FFileName, &FTagData, FPadding, false), true);
  return ok;
}

// --- removing --------------------------------------------------------------------------------------

bool TUNItag::RemoveFromFile(int iFlg, bool bForceRemove, bool bUpdate) {
  const TTagErrorScope errors(FLastError);
  FResultStr.clear();
  // A forced removal probes the file on disk and leaves the record untouched. A normal removal
  // decides from the record's existence flags and then, when bUpdate is set, rebuilds the view
  // with ResetTagData(iFlg).
  if (bForceRemove) return RemoveForced(iFlg);
  const bool result = RemoveNormal(iFlg);
  if (bUpdate && result) ResetTagData(iFlg);
  return result;
}

// Removes the ID3v1 tag with any Lyrics3 block, or only the Lyrics3 block. The ID3v1 tag left behind
// by a Lyrics3-only removal keeps its bytes, so the record's flags are brought up to date here.
bool TUNItag::RemoveID3v1(bool lyrics3Only, TID3v1& v1, TTagData* record, int tagIndex) {
  // Only a full removal passes the record to the remover; a Lyrics3-only removal refreshes the
  // record's flags itself below.
  const bool ok = v1.RemoveFromFile(FFileName, lyrics3Only ? nullptr : record, lyrics3Only);
  if (ok && lyrics3Only && record) {
    record->TagExists1 = v1.Exists();
    record->TagExists1LYR = false;
    record->TagSize1 = v1.Size();
    record->TagSize = record->TagSize1 + record->TagSize2;
    record->TagExists = record->TagExists1 || record->TagExists2;
    // The file shrank, so its size is read back from disk.
    record->FileSize = QFileInfo(FFileName).size();
    record->TagCaption1 = v1.Exists() ? QStringLiteral("ID3 v1.%1").arg(v1.VersionID()) : QString();
  }
  return Piece(tagIndex, ok, false);
}

bool TUNItag::RemoveNormal(int iFlg) {
  TTagData& d = FTagData;
  bool result = true;
  // Every removal that runs counts: one failure makes the whole removal fail.
  auto run = [&result](bool ok) { result = result && ok; };
  // Removes the tag of a non-ID3 family; remover is empty while that format is not plugged in.
  auto removeTag = [&](int tagIndex, const std::function<bool()>& remover) {
    // A family whose record says no tag exists gets "n/a" without touching the file.
    if (!d.TagExists)
      SetNA(tagIndex, false);
    else if (!remover)
      run(Unplugged(tagIndex, false));
    else
      run(Piece(tagIndex, remover(), false));
  };
  switch (FTagFamily) {
    case tfID3:
      if (FFileType == ftAAC || FFileType == ftMP3) UseID3Pair(FFileType == ftAAC);
      if (iFlg == 0 || iFlg == 1) {
        // A full ID3v1 removal also runs when only Lyrics3 is present, and it takes the Lyrics3
        // block along.
        if (d.TagExists1 || d.TagExists1LYR)
          run(RemoveID3v1(false, *FID3v1, &d, tiID3v1));
        else
          SetNA(tiID3v1, false);
      } else if (iFlg == 3) {
        if (d.TagExists1LYR)
          run(RemoveID3v1(true, *FID3v1, &d, tiLyrics3));
        else
          SetNA(tiLyrics3, false);
      }
      // For iFlg 0 this appends to the ID3v1 piece, so both tags show in one result text; iFlg 3
      // never reaches the ID3v2 removal.
      if (iFlg == 0 || iFlg == 2) {
        if (d.TagExists2)
          run(Piece(tiID3v2, FID3v2->RemoveFromFile(FFileName, &d), false));
        else
          SetNA(tiID3v2, true);
      }
      break;
    case tfVorbis:
      switch (FFileType) {
        case ftOgg: removeTag(tiOgg, [&] { return OggCodec(FFileName).ClearTag(FFileName, &d); }); break;
        case ftSPX: removeTag(tiSpeex, [&] { return FSpeexVorbis->ClearTag(FFileName, &d); }); break;
        case ftOpus: removeTag(tiOpus, [&] { return FOggOpus->ClearTag(FFileName, &d); }); break;
        case ftFLAC: removeTag(tiFLAC, [&] { return FFLACfile->RemoveFromFile(FFileName, &d); }); break;
        default: break;
      }
      break;
    case tfAPE: removeTag(tiAPE, [&] { return FAPEtag->RemoveFromFile(FFileName, &d); }); break;
    case tfMP4: removeTag(tiMP4, [&] { return FMp4file->RemoveFromFile(FFileName, &d); }); break;
    default: break;
  }
  return result;
}

// Strips ID3 or APE tags from a file of any family; the record stays as it is.
bool TUNItag::RemoveForced(int iFlg) {
  // Each case reads the file with a fresh probe into a scratch record. A failed read sets the
  // result to msgERR and returns false. iFlg 0 and any unlisted value do nothing and succeed.
  switch (iFlg) {
    case 1:
    case 3: {
      TTagData scratch;
      TID3v1 probe;
      if (!probe.ReadFromFile(FFileName, &scratch)) {
        FResultStr = msgERR;
        return false;
      }
      if (iFlg == 1) {
        // Removal runs when either existence flag of the probe is set.
        if (probe.Exists() || probe.Exists2()) return RemoveID3v1(false, probe, nullptr, tiID3v1);
        SetNA(tiID3v1, false);
      } else {
        // The Lyrics3-only case removes only when the probe's second existence flag is set.
        if (probe.Exists2()) return RemoveID3v1(true, probe, nullptr, tiLyrics3);
        SetNA(tiLyrics3, false);
      }
      return true;
    }
    case 2: {
      TTagData scratch;
      TID3v2 probe;
      if (!probe.ReadFromFile(FFileName, &scratch)) {
        FResultStr = msgERR;
        return false;
      }
      if (probe.Exists()) return Piece(tiID3v2, probe.RemoveFromFile(FFileName, nullptr), false);
      SetNA(tiID3v2, false);
      return true;
    }
    case 4: {
      TTagData scratch;
      // Case 4 uses the standalone APE tag object, whatever FAPEtag points at.
      TAPEtag& probe = *FStandaloneAPEtag;
      if (!probe.ReadFromFile(FFileName, &scratch)) {
        FResultStr = msgERR;
        return false;
      }
      if (probe.Exists()) return Piece(tiAPE, probe.RemoveFromFile(FFileName, nullptr), false);
      SetNA(tiAPE, false);
      return true;
    }
    default:
      return true;
  }
}

// Does nothing and succeeds when the record holds no tag. Otherwise it repoints the object at the
// new path, with type and family taken from its extension, and keeps the record. For MP3 it strips
// any ID3v2 already at the destination, then saves with iFlg 0, so the settings decide which ID3
// versions are written.
bool TUNItag::MigrateTags(const QString& sFileTo) {
  if (!FTagData.TagExists) return true;
  SetFileName(sFileTo);
  if (FFileType == ftMP3) {
    TID3v2 old;
    old.RemoveFromFile(FFileName, nullptr);  // false only when there is nothing to remove
  }
  return SaveToFile(0, false);
}

QString TUNItag::TagExistsToString() const {
  const TTagData& d = FTagData;
  switch (FTagFamily) {
    case tfID3:
      // For ID3, one digit each for ID3v1, ID3v2 and Lyrics3: "101" means ID3v1 with Lyrics3.
      // Other families give a presence digit followed by the family's digit.
      return QString(d.TagExists1 ? u'1' : u'0') + (d.TagExists2 ? u'1' : u'0') + (d.TagExists1LYR ? u'1' : u'0');
    case tfVorbis: return d.TagExists ? QStringLiteral("22") : QStringLiteral("02");
    case tfAPE: return d.TagExists ? QStringLiteral("33") : QStringLiteral("03");
    case tfMP4: return d.TagExists ? QStringLiteral("44") : QStringLiteral("04");
    default: return QString();
  }
}

// --- fields ----------------------------------------------------------------------------------------

QString TUNItag::FieldGet(int i) const {
  // An index outside the field array reads as empty, and FieldSet ignores it.
  return i >= 0 && i < kFieldCount ? FTagData.Fields[std::size_t(i)] : QString();
}

void TUNItag::FieldSet(int i, const QString& s) {
  if (i >= 0 && i < kFieldCount) FTagData.Fields[std::size_t(i)] = s;
}

void TUNItag::PeopleToDisplay() {
  QString& f = FTagData.Fields[fldInvolvedPeople];
  // An empty field is left as it is, so it never becomes "=;" text.
  if (!f.isEmpty()) f = InvolvedPeopleToDisplay(f);
}

void TUNItag::PeopleToStored() {
  QString& f = FTagData.Fields[fldInvolvedPeople];
  f = InvolvedPeopleToStored(f);
}

void TUNItag::ExtraFieldsAdd(const QString& sID, const QString& sValue, bool bComment) {
  TExtraFields e;
  e.ID = sID;
  e.Data = sValue;
  e.IsComment = bComment;
  // Always appends, so the same ID can appear more than once.
  FTagData.ExtraFields.push_back(e);
}

// Updates the first entry whose ID matches in any letter case; with no match it appends a new
// entry that is not a comment.
void TUNItag::ExtraFieldSet(const QString& sID, const QString& sValue) {
  for (TExtraFields& e : FTagData.ExtraFields) {
    if (e.ID.compare(sID, Qt::CaseInsensitive) == 0) {
      e.Data = sValue;
      return;
    }
  }
  ExtraFieldsAdd(sID, sValue, false);
}

QString TUNItag::ExtraFieldGet(const QString& sID) const {
  for (const TExtraFields& e : FTagData.ExtraFields)
    if (e.ID.compare(sID, Qt::CaseInsensitive) == 0) return e.Data;
  return QString();
}

// --- pictures --------------------------------------------------------------------------------------

void TUNItag::ClearPictures() { FTagData.Pictures.clear(); }

void TUNItag::AddPicture(const QByteArray& data, const QString& descr, const QString& ext, int ptype) {
  TPictureInfo p;
  p.Data = data;
  // The extension becomes the MIME subtype in lower case: "PNG" gives "image/png".
  p.mime = "image/" + ext.toLower().toLatin1();
  p.ptype = static_cast<std::uint8_t>(ptype);
  p.encoding = 0;
  p.Description = descr;
  FTagData.Pictures.push_back(std::move(p));
}

void TUNItag::LoadPicture(const QString& sFile) {
  QFile f(sFile);
  if (!QFileInfo(sFile).isFile() || !f.open(QIODevice::ReadOnly)) return;
  // An unreadable or missing file adds nothing. Type 3 is stored with the description "Album
  // cover", and the suffix gives the MIME subtype: "cover.JPG" gives "image/jpg".
  AddPicture(f.readAll(), QStringLiteral("Album cover"), QFileInfo(sFile).suffix().toLower(), 3);
}

TPictureInfo TUNItag::GetPicture(int iIndex) const {
  TPictureInfo p;
  // An index out of range returns a default picture.
  if (iIndex < 0 || iIndex >= PicCount()) return p;
  const TPictureInfo& src = FTagData.Pictures[std::size_t(iIndex)];
  p.Data = src.Data;
  p.mime = src.mime;
  p.ptype = src.ptype;
  p.Description = src.Description;
  if (FFileType != ftMP4 && ExtFromMime(p.mime).isEmpty())
    p.mime = !p.Data.isEmpty() && static_cast<unsigned char>(p.Data[0]) == 0x89 ? "image/png" : "image/jpg";
  return p;
}

void TUNItag::SetPicture(int iIndex, const TPictureInfo& picinfo) {
  // An index out of range or empty data leaves the list unchanged; the stored encoding is not
  // touched.
  if (iIndex < 0 || iIndex >= PicCount() || picinfo.Data.isEmpty()) return;
  TPictureInfo& dst = FTagData.Pictures[std::size_t(iIndex)];
  dst.Data = picinfo.Data;
  dst.mime = picinfo.mime;
  dst.ptype = picinfo.ptype;
  dst.Description = picinfo.Description;
}

int TUNItag::GetPictureIdxFromType(int ptype) const {
  if (FTagData.Pictures.empty()) return -1;
  // For MP4, any type finds the first picture, as long as one exists.
  if (FFileType == ftMP4) return 0;
  for (int i = 0; i < PicCount(); ++i)
    if (FTagData.Pictures[std::size_t(i)].ptype == ptype) return i;
  return -1;
}

QString TUNItag::GetPictureDescriptionFromType(int ptype) const {
  // MP4 pictures give no description.
  if (FTagData.Pictures.empty() || FFileType == ftMP4) return QString();
  for (const TPictureInfo& p : FTagData.Pictures)
    if (p.ptype == ptype) return p.Description;
  return QString();
}

QString TUNItag::WritePicture(int iPic, const QString& path) const {
  if (iPic < 0 || iPic >= PicCount() || path.isEmpty()) return QString();
  // The path is returned only when the write succeeded and the file exists afterwards; any failure
  // gives an empty text.
  if (!SafeWriteFile(path, FTagData.Pictures[std::size_t(iPic)].Data)) return QString();
  return QFileInfo::exists(path) ? path : QString();
}

QString TUNItag::SavePicture(int iPic, const QString& sFile) const {
  if (iPic < 0 || iPic >= PicCount()) return QString();
  const QFileInfo fi(sFile);
  QString base = fi.fileName();
  const qsizetype dot = base.lastIndexOf(u'.');
  // The extension is swapped for the one the MIME type gives: "/x/cover.bmp" with "image/png"
  // becomes "/x/cover.png". dot > 0 keeps a leading-dot name such as ".art" whole, so it becomes
  // ".art.png". A MIME type with no suffix gives "/x/cover".
  if (dot > 0) base.truncate(dot);
  const QString ext = ExtFromMime(FTagData.Pictures[std::size_t(iPic)].mime);
  const QString dir = sFile.left(sFile.size() - fi.fileName().size());
  return WritePicture(iPic, dir + base + (ext.isEmpty() ? QString() : u'.' + ext));
}

QString TUNItag::SavePictureCustom(int iPic, const QString& sFile) const { return WritePicture(iPic, sFile); }

// --- formatted values ------------------------------------------------------------------------------

QString TUNItag::TrackF() const {
  const TTagGlobals& g = TagGlobals();
  const QString& v = FTagData.Fields[fldTrack];
  // MP4 track text passes through raw. Otherwise it is padded by track_paddingTags and cleaned
  // only when track_clean is on and not limited to renames. TrackFRen uses track_padding and
  // cleans whenever track_clean is on.
  if (FFileType == ftMP4) return v;
  return FormatTrackNumber(v, g.track_paddingTags, g.track_clean && !g.track_cleanRenameOnly);
}

QString TUNItag::TrackFRen() const {
  const TTagGlobals& g = TagGlobals();
  return FormatTrackNumber(FTagData.Fields[fldTrack], g.track_padding, g.track_clean);
}

QString TUNItag::DiscNumberF() const {
  const TTagGlobals& g = TagGlobals();
  // Unlike DiscNumberFren, this formats the disc number for MP4 files too.
  return FormatTrackNumber(FTagData.Fields[fldDiscNumber], g.disc_paddingTags, g.disc_clean && !g.disc_cleanRenameOnly);
}

QString TUNItag::DiscNumberFren() const {
  const TTagGlobals& g = TagGlobals();
  const QString& v = FTagData.Fields[fldDiscNumber];
  if (FFileType == ftMP4) return v;
  return FormatTrackNumber(v, g.disc_padding, g.disc_clean);
}

QString TUNItag::ArtistEx() const {
  const QString& albumArtist = FTagData.Fields[fldAlbumArtist];
  // The album artist when set, else the artist.
  return albumArtist.isEmpty() ? FTagData.Fields[fldArtist] : albumArtist;
}

QString TUNItag::Genre() const {
  QString g = FTagData.Fields[fldGenre];
  // Several genres are stored NUL-separated and shown with '/': "Rock\0Pop" becomes "Rock/Pop".
  return g.replace(QChar(0), u'/');
}

QString TUNItag::Genre2() const {
  QString g = FTagData.Genre2;
  return g.replace(QChar(0), u'/');
}

QString TUNItag::FileDate() const {
  if (FFileName.isEmpty()) return QString();
  // Reads the file's modification time from disk on each call and shows it in the locale's short
  // format.
  return QLocale().toString(QFileInfo(FFileName).lastModified().date(), QLocale::ShortFormat);
}

QString TUNItag::FileTime() const {
  if (FFileName.isEmpty()) return QString();
  return QLocale().toString(QFileInfo(FFileName).lastModified().time(), QLocale::ShortFormat);
}

std::int64_t TUNItag::AudioStart() const {
  switch (FTagFamily) {
    // ID3-family audio starts right after the ID3v2 tag; other families take the offset their
    // reader stored.
    case tfID3: return FTagData.TagSize2;
    default: return FTagData.AudioStart;
  }
}

std::int64_t TUNItag::AudioSize() const {
  const TTagData& d = FTagData;
  switch (FTagFamily) {
    // Example: a FileSize of 5,000,000 with TagSize2 4096 and TagSize1 128 gives 4,995,776.
    case tfID3: return d.FileSize - d.TagSize2 - d.TagSize1;
    case tfVorbis: return d.FileSize - d.AudioStart;
    // Clamped at 0, so a missing end offset gives no negative size.
    case tfAPE: return std::max<std::int64_t>(0, d.AudioEnd - d.AudioStart);  // between the ID3v2 and the end tags
    case tfMP4: return d.AudioEnd - d.AudioStart;
    default: return d.FileSize;
  }
}

QString TUNItag::Encoding() const {
  const TTagData& d = FTagData;
  if (!d.TagExists) return QString();
  if (FTagFamily != tfID3) return QStringLiteral("UTF-8");
  if (d.TagExists2) {
    // The ID3v2 encoding byte: 0 gives ISO, 1 or 2 UTF-16, 3 UTF-8, any other value an empty text.
    switch (d.Id3v2Encoding) {
      case 0: return QStringLiteral("ISO");
      case 1:
      case 2: return QStringLiteral("UTF-16");
      case 3: return QStringLiteral("UTF-8");
      default: return QString();
    }
  }
  // Without ID3v2, an ID3v1 tag is reported as ISO.
  return d.TagExists1 ? QStringLiteral("ISO") : QString();
}

QString TUNItag::TagCaption() const {
  const TTagData& d = FTagData;
  if (!d.TagExists) return QString();
  if (FTagFamily != tfID3) return d.TagCaption2;
  QString s = d.TagExists1 || d.TagExists1LYR ? d.TagCaption1 : QString();
  if (d.TagExists2) {
    // " + " goes in only when ID3v1 itself exists; a Lyrics3-only caption runs straight into the
    // ID3v2 caption.
    if (d.TagExists1) s += QStringLiteral(" + ");
    s += d.TagCaption2;
  }
  return s;
}

QString TUNItag::GetMD5Str(bool bAudioOnly) const {
  if (FFileName.isEmpty()) return QString();
  QFile f(FFileName);
  if (!f.open(QIODevice::ReadOnly)) return QString();
  const std::int64_t fileSize = f.size();
  std::int64_t start = 0, size = fileSize;
  // Audio-only hashing applies only when AudioSize is positive; otherwise the whole file is
  // hashed. The start is clamped into the file and the length to what remains.
  if (bAudioOnly && AudioSize() > 0) {
    start = std::clamp<std::int64_t>(AudioStart(), 0, fileSize);
    size = std::min(AudioSize(), fileSize - start);
  }
  if (!f.seek(start)) return QString();
  QCryptographicHash hash(QCryptographicHash::Md5);
  QByteArray buffer;
  while (size > 0) {
    buffer = f.read(std::min<std::int64_t>(size, 1 << 16));
    // A short read ends the loop, so a truncated file still gives the hash of what was read.
    if (buffer.isEmpty()) break;
    hash.addData(buffer);
    size -= buffer.size();
  }
  // Upper-case hex of the MD5; an open or seek failure gives an empty text instead.
  return QString::fromLatin1(hash.result().toHex().toUpper());
}

TUNItag& SharedTag() {
  // Built on the first call; every caller gets the same object, so its state is shared between
  // them.
  static TUNItag* tag = new TUNItag;  // lives as long as the process; never destroyed while in use
  return *tag;
}

}  // namespace zeb
