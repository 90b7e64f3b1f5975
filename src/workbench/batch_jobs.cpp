/*
 * Runs one batch job over the rows of a working list. Each row's file is read into the list's
 * shared TUNItag, the job is applied, and the row's result cell is set. Run fixes the row range,
 * counts rename clashes, asks for confirmation, and opens a batch and an optional write group. It
 * then loops the rows through ProcessRow, restores the forced setting and closes everything in
 * order. ProcessRow dispatches through RunJob to Update, to the TId3Job copy, move, sync, fit and
 * padding operations, or to DeleteJob. Info only sums durations, sizes and bitrates from the row
 * cells.
 */
#include "workbench/batch_jobs.h"

#include <QFile>
#include <QLocale>
#include <algorithm>

#include "app/base/event_log.h"
#include "app/base/file_rename.h"
#include "app/base/journal.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "app/base/tag_globals.h"
#include "app/base/text_transforms.h"
#include "formats/tag_common.h"
#include "formats/tag_id3v1.h"
#include "formats/tag_uni.h"
#include "workbench/workflow.h"
#include "workbench/working_list.h"

namespace zeb {

namespace {

// Set through SetImageToJpegConverter. While it is null, PrepareBatchPicture drops any picture
// that is neither JPEG nor PNG.
TImageToJpeg gImageToJpeg = nullptr;

QString Msg(const char* id) { return GetMsg(QString::fromLatin1(id)); }

// Checks the three leading bytes of a JPEG stream; data shorter than three bytes is never JPEG.
bool IsJpeg(const QByteArray& b) {
  return b.size() >= 3 && uchar(b[0]) == 0xFF && uchar(b[1]) == 0xD8 && uchar(b[2]) == 0xFF;
}
// Compares against the full eight-byte PNG signature.
bool IsPng(const QByteArray& b) { return b.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")); }

bool IsID3File(const TUNItag& tag) { return tag.FileType() == ftMP3 || tag.FileType() == ftAAC; }

// The basic fields of one ID3 tag (with the Lyrics3 lyrics and lyricist on the ID3v1 side).
struct TId3Basic {
  QString artist, album, title, comment, year, track, genre, lyrics, lyricist;
};

TId3Basic View1(const TTagData& d) {
  return {d.Artist1, d.Album1, d.Title1, d.Comment1, d.Year1, d.Track1, d.Genre1, d.Lyrics1, d.Lyricist1};
}

TId3Basic View2(const TTagData& d) {
  return {d.Artist2, d.Album2, d.Title2, d.Comment2, d.Year2, d.Track2, d.Genre2, d.Lyrics2, d.Lyricist2};
}

// The writers take the record's fields: the values one tag is to be written with.
void PutFields(TTagData& d, const TId3Basic& v) {
  auto& f = d.Fields;
  f[fldArtist] = v.artist;
  f[fldAlbum] = v.album;
  f[fldTitle] = v.title;
  f[fldComment] = v.comment;
  f[fldYear] = v.year;
  f[fldTrack] = v.track;
  f[fldGenre] = v.genre;
  f[fldLyrics] = v.lyrics;
  f[fldLyricist] = v.lyricist;
}

// After a write the record's view of that tag holds what was written, so that a later removal of the
// other tag (which falls back on this view) shows the right values.
void SetView1(TTagData& d, const TId3Basic& v) {
  d.Artist1 = v.artist, d.Album1 = v.album, d.Title1 = v.title, d.Comment1 = v.comment, d.Year1 = v.year;
  d.Track1 = v.track, d.Genre1 = v.genre, d.Lyrics1 = v.lyrics, d.Lyricist1 = v.lyricist;
}

void SetView2(TTagData& d, const TId3Basic& v) {
  d.Artist2 = v.artist, d.Album2 = v.album, d.Title2 = v.title, d.Comment2 = v.comment, d.Year2 = v.year;
  d.Track2 = v.track, d.Genre2 = v.genre, d.Lyrics2 = v.lyrics, d.Lyricist2 = v.lyricist;
}

// Applies the track_paddingTags setting. It is used only on track values that go into ID3v2.
QString PadTrackForTags(const QString& track) {
  return FormatTrackValue(track, gVars().track_paddingTags, false);
}

// The ID3v2 genre as text (several genres joined by "/").
QString Genre2Text(const TUNItag& tag) { return tag.Genre2(); }

// Each side takes the other side's value where its own is empty.
void Merge(const TUNItag& tag, TId3Basic& v1, TId3Basic& v2) {
  // Example: artist "" on one side and "X" on the other gives "X" on both. Two non-empty values
  // each keep their own.
  auto both = [](QString& a, QString& b) {
    if (a.isEmpty()) a = b;
    if (b.isEmpty()) b = a;
  };
  both(v1.artist, v2.artist);
  both(v1.album, v2.album);
  both(v1.title, v2.title);
  both(v1.comment, v2.comment);
  both(v1.year, v2.year);
  // Copies are taken first, so each side is filled from the other side's original value. An empty
  // v2 track gets v1's track padded; an empty v1 track gets v2's track unpadded.
  const QString track1 = v1.track, track2 = v2.track;
  if (track2.isEmpty()) v2.track = PadTrackForTags(track1);
  if (track1.isEmpty()) v1.track = track2;
  const QString genre1 = v1.genre;
  // An empty ID3v1 genre takes the tag's ID3v2 genre text, not v2.genre. An empty ID3v2 genre
  // takes ID3v1's original genre.
  if (v1.genre.isEmpty()) v1.genre = Genre2Text(tag);
  if (v2.genre.isEmpty()) v2.genre = genre1;
  // Lyrics and lyricist are merged only when the Lyrics3 batch setting is on; otherwise each side
  // keeps its own.
  if (gVars().tag_UseLYRICS3Batch) {
    both(v1.lyrics, v2.lyrics);
    both(v1.lyricist, v2.lyricist);
  }
}

// True when the ID3v1 genre table has a number for the name.
bool HasGenreNumber(const QString& name) {
  // Compares the whole name, ignoring case, with each table entry, so several genres joined by "/"
  // match only if that whole string is an entry.
  for (const char* g : GenreTable())
    if (name.compare(QLatin1String(g), Qt::CaseInsensitive) == 0) return true;
  return false;
}

QString FieldCaption(int field) {
  return ExpandPlaceholders(QString::fromLatin1(FieldCatalogue()[std::size_t(field)].captionKey));
}

bool HasExtraFieldsForFit(const TUNItag& tag) {
  const TTagData& d = tag.Data();
  // Anything ID3v1 cannot carry makes Fit2To1 stop without writing: ID3v2 lyrics when Lyrics3 is
  // off, any picture, any listed field, or any WWW field.
  if (!gVars().tag_UseLYRICS3Batch && !d.Lyrics2.isEmpty()) return true;
  if (tag.HasPictures()) return true;
  static const int kFields[] = {
      fldComposer,   fldLanguage,    fldCopyright,   fldURL,          fldEncodedBy,        fldTones,
      fldStyles,     fldMood,        fldSituation,   fldRating,       fldQuality,          fldAlbumArtist,
      fldOrigArtist, fldPublisher,   fldDiscNumber,  fldMixArtist,    fldOrigAlbum,        fldOrigYear,
      fldOriginalFilename, fldContentGroup, fldSubtitle, fldConductor, fldMediaType,      fldEncoderSettings,
      fldFileOwner,  fldRadioStationName, fldRadioStationOwner, fldLyricist, fldOrigLyricist,
      fldInvolvedPeople};
  for (int f : kFields)
    if (!d.Fields[std::size_t(f)].isEmpty()) return true;
  // This loop relies on the WWW fields being numbered one after another, from fldWWWCommercialInfo
  // to fldWWWPublisher.
  for (int f = fldWWWCommercialInfo; f <= fldWWWPublisher; ++f)
    if (!d.Fields[std::size_t(f)].isEmpty()) return true;
  return false;
}

// ---- the ID3 jobs ------------------------------------------------------------------------------

struct TId3Job {
  TUNItag& tag;
  TTagData& d;
  // The result texts are read once, when the job object is made.
  QString ok = Msg("msgOK"), err = Msg("msgERR"), na = Msg("msgNA"), removed = Msg("msgMTAGR");

  // A Lyrics3 block on its own counts as the ID3v1 side.
  bool Has1() const { return d.TagExists1 || d.TagExists1LYR; }
  bool Has2() const { return d.TagExists2; }

  // Puts the values into Fields and writes the tag kind iFlg. Only a successful write updates the
  // view, so after a failure the view still matches the file.
  bool Save(int iFlg, const TId3Basic& v, bool resetPadding = false) {
    PutFields(d, v);
    const bool saved = tag.SaveToFile(iFlg, resetPadding);
    if (saved) (iFlg == 1 ? SetView1(d, v) : SetView2(d, v));
    return saved;
  }

  // The basic fields of ID3v1 (and, with lyr3batch, Lyrics3) copied into ID3v2.
  std::pair<QString, bool> Copy1To2() {
    // A missing ID3v1 tag is not a failure: the result says not applicable and the row counts as
    // done.
    if (!Has1()) return {QStringLiteral("ID1 ") + na, true};
    const TId3Basic v1 = View1(d);
    TId3Basic v2 = View2(d);
    v2.artist = v1.artist, v2.album = v1.album, v2.title = v1.title, v2.comment = v1.comment;
    // Only the basic fields are replaced; the track number is padded on its way into ID3v2.
    v2.year = v1.year, v2.genre = v1.genre, v2.track = PadTrackForTags(v1.track);
    if (gVars().tag_UseLYRICS3Batch) v2.lyrics = v1.lyrics, v2.lyricist = v1.lyricist;
    if (Save(2, v2)) return {QStringLiteral("ID1 -> ID2 ") + ok, true};
    return {QStringLiteral("ID2 ") + err, false};
  }

  std::pair<QString, bool> Copy2To1() {
    if (!Has2()) return {QStringLiteral("ID2 ") + na, true};
    const TId3Basic v2 = View2(d);
    TId3Basic v1 = View1(d);
    v1.artist = v2.artist, v1.album = v2.album, v1.title = v2.title, v1.track = v2.track;
    // The ID3v1 genre comes from the tag's ID3v2 genre text rather than from v2.genre.
    v1.comment = v2.comment, v1.year = v2.year, v1.genre = Genre2Text(tag);
    if (gVars().tag_UseLYRICS3Batch) v1.lyrics = v2.lyrics, v1.lyricist = v2.lyricist;
    if (Save(1, v1)) return {QStringLiteral("ID2 -> ID1 ") + ok, true};
    return {QStringLiteral("ID1 ") + err, false};
  }

  std::pair<QString, bool> AutoSync() {
    if (!Has1() && !Has2()) return {Msg("msgBTMS"), true};
    if (!Has2()) return Copy1To2();
    if (!Has1()) return Copy2To1();
    // With both tags present, each side fills the other's empty fields and both are written. The
    // row counts as done only when both writes succeed.
    TId3Basic v1 = View1(d), v2 = View2(d);
    Merge(tag, v1, v2);
    const bool ok1 = Save(1, v1);
    const bool ok2 = Save(2, v2);
    return {QStringLiteral("ID1 ") + (ok1 ? ok : err) + QStringLiteral(" - ID2 ") + (ok2 ? ok : err), ok1 && ok2};
  }

  std::pair<QString, bool> Move1To2() {
    if (!Has1() && !Has2()) return {Msg("msgBTMS"), true};
    if (!Has1()) return {na, true};
    TId3Basic v1 = View1(d), v2 = View2(d);
    Merge(tag, v1, v2);
    // ID3v1 is removed only after ID3v2 was written, so a failed write never loses the values.
    if (!Save(2, v2)) return {QStringLiteral("ID1 ") + err, false};
    // A removal that fails is shown as such: the ID3v1 tag is still in the file.
    const bool rem = tag.RemoveFromFile(1, false, true);
    return {QStringLiteral("ID2 ") + ok + QStringLiteral("/ID1 ") + (rem ? removed : err), rem};
  }

  std::pair<QString, bool> Move2To1() {
    if (!Has1() && !Has2()) return {Msg("msgBTMS"), true};
    if (!Has2()) return {na, true};
    TId3Basic v1 = View1(d), v2 = View2(d);
    Merge(tag, v1, v2);
    // ID3v2 is removed only after ID3v1 was written.
    if (!Save(1, v1)) return {QStringLiteral("ID2 ") + err, false};
    const bool rem = tag.RemoveFromFile(2, false, true);
    return {QStringLiteral("ID1 ") + ok + QStringLiteral("/ID2 ") + (rem ? removed : err), rem};
  }

  std::pair<QString, bool> Fit2To1() {
    if (!Has2()) return {QStringLiteral("ID3v2 ") + na, true};
    const TgVars& g = gVars();
    const bool emptyOnly = g.tag_Fit21UpdateEmptyOnly;
    const TId3Basic v2 = View2(d);
    TId3Basic v1 = View1(d);
    // With the empty-only setting, a value reaches only an ID3v1 field that is empty.
    auto take = [emptyOnly](QString& target, const QString& value) {
      if (!emptyOnly || target.isEmpty()) target = value;
    };
    const QString genre2 = Genre2Text(tag);
    // A genre with no ID3v1 number cannot be stored, so the fit stops before writing. This is
    // checked only when the genre would actually be taken.
    if (!g.tag_Fit21IgnoreGenre && !genre2.isEmpty() && (!emptyOnly || v1.genre.isEmpty())) {
      if (!HasGenreNumber(genre2)) return {QStringLiteral("ID3v2 Genre ") + na, true};
      v1.genre = genre2;
    }
    if (!g.tag_Fit21IgnoreExtra && HasExtraFieldsForFit(tag)) return {QStringLiteral("ID3v2 ") + Msg("msgBFEX"), true};
    const std::pair<int, QString TId3Basic::*> longOnes[] = {{fldArtist, &TId3Basic::artist},
                                                           {fldTitle, &TId3Basic::title},
                                                           {fldAlbum, &TId3Basic::album},
                                                           {fldComment, &TId3Basic::comment}};
    for (const auto& [field, member] : longOnes) {
      // Without Lyrics3, a value over 30 characters ends the fit with nothing written. Example: a
      // 31-character album with a fitting artist and title still gives "<Album caption> > 30",
      // because the save comes only after every check.
      if ((v2.*member).size() > 30 && !TagGlobals().uselyrics3) return {FieldCaption(field) + QStringLiteral(" > 30"), true};
      take(v1.*member, v2.*member);
    }
    // A year longer than 4 characters always stops the fit.
    if (v2.year.size() > 4) return {FieldCaption(fldYear) + QStringLiteral(" > 4"), true};
    take(v1.year, v2.year);
    take(v1.track, v2.track);
    take(v1.genre, genre2);
    if (g.tag_UseLYRICS3Batch) {
      take(v1.lyrics, v2.lyrics);
      take(v1.lyricist, v2.lyricist);
    }
    if (!Save(1, v1)) return {QStringLiteral("ID1 ") + err, false};
    const bool rem = tag.RemoveFromFile(2, false, true);
    return {QStringLiteral("ID1 ") + ok + QStringLiteral("/ID2 ") + (rem ? removed : err), rem};
  }

  // ID3v2 written again with the padding of the settings, every frame kept (keepid3all is forced on
  // for the run). The result tells how the tag's size changed.
  std::pair<QString, bool> ResetPadding() {
    if (!Has2()) return {QStringLiteral("ID2 ") + na, true};
    // Comparing TagSize2 before and after the rewrite gives the result: + when the tag grew, -
    // when it shrank, = when its size is unchanged.
    const std::int64_t before = d.TagSize2;
    tag.SetPadding(gVars().tag_PaddingIndex);
    if (!Save(2, View2(d), true)) return {err, false};
    const std::int64_t after = d.TagSize2;
    if (after > before) return {ok + QStringLiteral(" +"), true};
    if (after < before) return {ok + QStringLiteral(" -"), true};
    return {na + QStringLiteral(" ="), true};
  }
};

// The delete jobs: the tag kind of the job from a file of its own family, or, for ID3 and APE tags
// on files of another family, through the forced removal.
std::pair<QString, bool> DeleteJob(TUNItag& tag, int job) {
  const int family = tag.TagFamily();
  const int type = tag.FileType();
  bool ok = true;
  switch (job) {
    case bjDeleteID3v1:
    case bjDeleteID3v2:
    case bjDeleteLyrics3: {
      // Gives the removal kind: 1 for ID3v1, 2 for ID3v2, 3 for Lyrics3.
      const int iFlg = job == bjDeleteID3v1 ? 1 : job == bjDeleteID3v2 ? 2 : 3;
      // A file of the ID3 family gets the normal removal; a file of any other family gets the
      // forced removal of that kind.
      ok = family == tfID3 ? tag.RemoveFromFile(iFlg, false, true) : tag.RemoveFromFile(iFlg, true, false);
      break;
    }
    case bjDeleteAPE:
      // An APE-family file loses its tag through kind 0; any other file gets the forced removal of
      // kind 4.
      ok = family == tfAPE ? tag.RemoveFromFile(0, false, true) : tag.RemoveFromFile(4, true, false);
      break;
    case bjDeleteAll:
      ok = tag.RemoveFromFile(0, false, true);
      break;
    case bjDeleteVorbis:
      // Vorbis and MP4 deletion apply only to the matching file types; any other file reports not
      // applicable and is not touched.
      if (type != ftOgg && type != ftFLAC && type != ftSPX) return {Msg("msgNA"), true};
      ok = tag.RemoveFromFile(0, false, true);
      break;
    case bjDeleteMP4:
      if (type != ftMP4) return {Msg("msgNA"), true};
      ok = tag.RemoveFromFile(0, false, true);
      break;
    // An unlisted job leaves ok true and returns the read's result text.
    default:
      break;
  }
  return {tag.ResultStr(), ok};
}

// The comparison follows order, so the same pictures in another order count as different.
bool SamePictures(const std::vector<TPictureInfo>& a, const std::vector<TPictureInfo>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].Data != b[i].Data || a[i].mime != b[i].mime || a[i].ptype != b[i].ptype ||
        a[i].Description != b[i].Description)
      return false;
  return true;
}

// The last n bytes of a file; empty when they cannot be read.
QByteArray FileTail(const QString& file, std::int64_t n) {
  QFile f(file);
  // A size of zero or less, an unopened file, a file shorter than n, or a failed seek all give an
  // empty result.
  if (n <= 0 || !f.open(QIODevice::ReadOnly) || f.size() < n || !f.seek(f.size() - n)) return {};
  return f.read(n);
}

// True when saving the tag (loaded from the row over what the file held, `disk`) would give the file
// nothing new: the same values and pictures, and the tags the settings ask for already there. A file
// with no value at all gets no tag made for it.
bool TagAlreadyHeld(TUNItag& tag, const TTagData& disk) {
  const TTagData& d = tag.Data();
  // Field 0 is left out; fields 1 up to kFieldCount - 1 are compared.
  for (int i = 1; i < kFieldCount; ++i)
    if (d.Fields[std::size_t(i)] != disk.Fields[std::size_t(i)]) return false;
  if (!SamePictures(d.Pictures, disk.Pictures)) return false;
  bool anyValue = !d.Pictures.empty() || !d.ExtraFields.empty();
  for (int i = 1; i < kFieldCount && !anyValue; ++i) anyValue = !d.Fields[std::size_t(i)].isEmpty();
  // Example: every field empty and no picture or extra field gives true, so Update writes nothing
  // and reports Unchanged.
  if (!anyValue) return true;
  // For tags outside the ID3 family, "held" means the file already has a tag.
  if (tag.TagFamily() != tfID3) return disk.TagExists;

  const TTagGlobals& g = TagGlobals();
  // tag_UpdateID3 0 writes ID3v1 only, 1 writes ID3v2 only, and 2 writes both.
  const bool write1 = g.tag_UpdateID3 == 0 || g.tag_UpdateID3 == 2;
  const bool write2 = g.tag_UpdateID3 == 1 || g.tag_UpdateID3 == 2;
  const bool has1 = disk.TagExists1 || disk.TagExists1LYR, has2 = disk.TagExists2;
  // A save would remove a tag that is not written, so the file still needs that save. This covers
  // ID3v1 when RemoveID3v1 is set, and ID3v2 when only RemoveID3v2 is set.
  if (g.tag_RemoveID3v1 && has1 && !write1) return false;
  if (!g.tag_RemoveID3v1 && g.tag_RemoveID3v2 && has2 && !write2) return false;
  if (write1) {
    // ID3v1 holds cut and coded values: compare the bytes it would get with the bytes it has.
    if (!has1) return false;
    std::int64_t lyrics3 = 0;
    // The Lyrics3 size that BuildTail reports is not needed here.
    const QByteArray tail = tag.ID3v1().BuildTail(d, g.uselyrics3, &lyrics3);
    if (tail != FileTail(tag.FileName(), tag.ID3v1().Size())) return false;
  }
  if (write2) {
    if (!has2) return false;
    // The fields show ID3v1's values where that tag is read last; ID3v2 must hold them as well.
    if (g.tag_ID3ReadOrder != 0 && has1 &&
        (disk.Artist2 != d.Fields[fldArtist] || disk.Title2 != d.Fields[fldTitle] || disk.Album2 != d.Fields[fldAlbum] ||
         disk.Year2 != d.Fields[fldYear] || disk.Comment2 != d.Fields[fldComment] || disk.Track2 != d.Fields[fldTrack]))
      return false;
  }
  return true;
}

QString UnchangedText() { return QStringLiteral("Unchanged"); }

// Digits of a cell: "1,234,567" and "1.234.567" are 1234567; "~192" is 192.
std::int64_t CellNumber(QString text, const char* drop) {
  // The listed characters and then the locale's group separator are removed. Text that still does
  // not parse counts as 0; example: "1,234,567" with ".," gives 1234567.
  for (const char* c = drop; *c; ++c) text.remove(QLatin1Char(*c));
  text.remove(QLocale().groupSeparator());  // the sizes are grouped as the locale groups numbers
  bool ok = false;
  const qint64 n = text.trimmed().toLongLong(&ok);
  return ok ? n : 0;
}

}  // namespace

// ---- public helpers -----------------------------------------------------------------------------

const std::array<TBatchJobDef, kBatchJobCount>& BatchJobTable() {
  // Run indexes this table by job number, so each entry's position must equal its bj value. The
  // third member is the confirmation message key; it is null for Info, which asks nothing.
  static const std::array<TBatchJobDef, kBatchJobCount> table = {{
      {bjUpdate, "Update (F8)", "msgLBTU"},
      {bjCopy1To2, "Copy ID3v1 --> ID3v2", "msgBTAGC"},
      {bjCopy2To1, "Copy ID3v2 --> ID3v1", "msgBTAGC"},
      {bjDeleteID3v1, "ID3v1 / LYRICS3 (mp3/aac/?)", "msgBTAGD"},
      {bjDeleteID3v2, "ID3v2 (mp3/aac/?)", "msgBTAGD"},
      {bjDeleteAll, "All Tags", "msgBTAGD"},
      {bjAutoSync, "Auto sync ID3 tags 1<->2", "msgBTAGS"},
      {bjMove1To2, "Move ID3v1 --> ID3v2", "msgBTAGM"},
      {bjMove2To1, "Move ID3v2 --> ID3v1", "msgBTAGM"},
      {bjDeleteVorbis, "Vorbis comment (ogg/flac/spx)", "msgBTAGD"},
      {bjDeleteAPE, "APE ( mpc/ape/apl/wv/ofr/? )", "msgBTAGD"},
      {bjFit2To1, "Fit ID3v2 --> ID3v1", "msgBTAGF"},
      {bjDeleteLyrics3, "LYRICS3 (mp3/aac/?)", "msgBTAGD"},
      {bjResetPadding, "Reset ID3v2 padding", "msgLBTX"},
      {bjDeleteMP4, "MP4 ilst atom ( mp4/m4a )", "msgBTAGD"},
      {bjInfo, "Info", nullptr},
  }};
  return table;
}

QString InfoSummary(const TBatchTotals& t) {
  // No file: no average to take.
  const std::int64_t avg = t.iFiles > 0 ? t.iBitrateSUM / t.iFiles : 0;
  QStringList lines;
  lines << Msg("msgFILES") + QStringLiteral(" = ") + QString::number(t.iFiles)
        << Msg("msgDUR") + QStringLiteral(" = ") + DurationText(t.iTotalDur) << QString()
        << QStringLiteral("Bitrate MAX = ") + QString::number(t.iBitrateMAX)
        << QStringLiteral("Bitrate MIN = ") + QString::number(t.iBitrateMIN)
        << QStringLiteral("Bitrate AVG = ") + QString::number(avg) << QString()
        << Msg("msgFINFL") + QStringLiteral(" = ") + FormatThousands(t.iTotalSize) + QStringLiteral(" bytes");
  return lines.join(u'\n');
}

void SetImageToJpegConverter(TImageToJpeg converter) { gImageToJpeg = converter; }

TBatchPicture PrepareBatchPicture(const QByteArray& image) {
  if (image.isEmpty()) return {};
  if (IsJpeg(image)) return {image, QStringLiteral("jpg")};
  if (IsPng(image)) return {image, QStringLiteral("png")};
  if (!gImageToJpeg) return {};
  const QByteArray jpeg = gImageToJpeg(image);
  // The converter's output must itself be JPEG; otherwise the picture is dropped.
  if (!IsJpeg(jpeg)) return {};
  return {jpeg, QStringLiteral("jpg")};
}

QString UpdateQuestion(int updMode) {
  switch (updMode) {
    case umFilename: return GetMsg(QStringLiteral("Proceed with renaming ?"));
    case umBoth: return GetMsg(QStringLiteral("Proceed with TAG update and renaming ?"));
    default: return GetMsg(QStringLiteral("msgLBTU"));
  }
}

// ---- the runner ---------------------------------------------------------------------------------

TBatchJobs::TBatchJobs(TWorkingList& list) : list_(list), tag_(list.Tag()) {}

bool TBatchJobs::Run(int job, int singleRow) {
  // An out-of-range job returns false before touching anything.
  if (job < 0 || job >= kBatchJobCount) return false;
  const TBatchJobDef& def = BatchJobTable()[std::size_t(job)];
  int first = 1, last = list_.RowCount();
  // singleRow is 1-based, and 0 or below means every row. An online album update stops at the
  // album's track count: example, 12 rows and 10 tracks give rows 1 to 10.
  if (singleRow > 0) {
    if (singleRow > last) return false;
    first = last = singleRow;
  } else if (job == bjUpdate && online.bActive && online.iAlbumTracks > 0) {
    last = std::min(last, online.iAlbumTracks);
  }

  const bool renames = job == bjUpdate && (list_.iUpdMode == umFilename || list_.iUpdMode == umBoth);
  // Counts the rows of this range that cannot take their new name; this happens only for updates
  // that rename.
  const int clashes = renames ? list_.CheckNewNames([&](int row) {
    return row >= first && row <= last && Processes(row, singleRow > 0);
  }) : 0;
  if (clashes > 0) {
    const QString question =
        QStringLiteral("%1 row(s) cannot take their new name: it clashes with another row or an existing file, "
                       "or a variable of the rename format is empty.\nThose rows keep their names. Proceed?")
            .arg(clashes);
    // When there are clashes, their question replaces the job's own confirmation, even with
    // automatic start. Without a confirm callback nothing is asked.
    if (confirm && !confirm(question)) return false;
  } else {
    // An update asks nothing when the automatic-start setting is on.
    const bool ask = def.confirmation && !(job == bjUpdate && gVars().gen_AutoStartUpdateDialog);
    const QString question = job == bjUpdate ? UpdateQuestion(list_.iUpdMode) : GetMsg(QString::fromLatin1(def.confirmation));
    if (ask && confirm && !confirm(question)) return false;
  }
  // An empty range returns false only after the questions.
  if (last < first) return false;

  totals_ = TBatchTotals();
  processed_ = 0;
  failedRows_.clear();
  cancelled_ = false;
  const bool keepAll = TagGlobals().keepid3all;
  // Reset padding forces keepid3all on. The earlier value is restored after the loop, whether or
  // not the run was cancelled.
  if (job == bjResetPadding) TagGlobals().keepid3all = true;
  const bool changesFiles = job != bjInfo;
  if (changesFiles) {
    BeginBatch(QString::fromLatin1(def.command));
    if (groupWrites) BeginWriteGroup();
  }
  if (progress) progress->BatchStart(last - first + 1);
  list_.BeginUpdate();
  // The picture is prepared once per run, shared by every row, and released after the loop.
  if (job == bjUpdate) PreparePicture();

  for (int row = first; row <= last; ++row) {
    if (progress) progress->BatchStep(row - first + 1, list_.RowFile(row));
    ProcessRow(job, row, singleRow > 0);
    // Held-back writes that failed are reported after each row, so the rows show them while the
    // run goes on.
    TakeGroupFailures();
    // Cancelling is checked after a row is finished, so the row in progress is always completed.
    if (progress && !progress->BatchContinues()) {
      cancelled_ = true;
      break;
    }
  }

  TagGlobals().keepid3all = keepAll;
  // The marks show the list as it now stands, not the rows this run was given.
  if (renames) list_.CheckNewNames([this](int row) { return list_.RowProcessable(row, false, false); });
  list_.EndUpdate();
  picture_ = TBatchPicture();
  if (changesFiles) {
    // The write group closes before EndBatch, and its last failures are collected so they reach
    // their rows.
    EndWriteGroup();
    TakeGroupFailures();
    EndBatch();
  }
  if (progress) progress->BatchEnd();
  // The Info summary is shown even after a cancel, from the files counted so far.
  if (job == bjInfo && showInfo) showInfo(InfoSummary(totals_));
  return true;
}

void TBatchJobs::PreparePicture() {
  picture_ = TBatchPicture();
  // Outside online mode the active template picture is used; online, the fetched picture is used
  // only when picture updates are on and it holds data.
  if (!online.bActive) {
    if (templatePicture && templatePicture->Active()) picture_ = PrepareBatchPicture(templatePicture->data);
  } else if (online.bOnlUpdPicture && !online.picture.isEmpty()) {
    picture_ = PrepareBatchPicture(online.picture);
  }
}

bool TBatchJobs::Processes(int row, bool single) const {
  // A single-row run always counts its row as selected; otherwise selection matters only in row
  // mode.
  const bool selected = single || (bRowMode && isSelected && isSelected(row));
  return list_.RowProcessable(row, bRowMode && !single, selected);
}

void TBatchJobs::ProcessRow(int job, int row, bool single) {
  // A skipped row gets the skipped message and is not counted as processed.
  if (!Processes(row, single)) {
    list_.SetCell(row, col::Result, Msg("msgSKPD"));
    return;
  }
  const QString file = list_.RowFile(row);
  int fileType = 0, family = 0;
  FileTypeFromName(file, &fileType, &family);
  // WAV files are marked not applicable without being read.
  if (fileType == ftWAV) {
    list_.SetCell(row, col::Result, Msg("msgNA"));
    return;
  }
  // Its earlier writes, if still held back, reach the file before it is read again.
  WriteGroupNext(file, row);
  const bool read = tag_.ReadFromFile(file);
  // Info counts even a file that could not be read, since it uses the row's cells, not the tag.
  if (job == bjInfo) {
    ++processed_;
    CountInfo(row);
    return;
  }
  // A file that could not be read is never written: its tag would be replaced by an empty one.
  if (!read) {
    list_.SetCell(row, col::Result, Msg("msgERR"));
    failedRows_.push_back(row);
    return;
  }
  ++processed_;
  const TOutcome outcome = RunJob(job, row);
  if (!outcome.ok) failedRows_.push_back(row);
  // The row is refreshed from the tag even after a failed job.
  list_.UpdateRowFromTag(row);
  list_.SetCell(row, col::ClrFlg, tag_.TagExistsToString());
  list_.SetCell(row, col::Result, outcome.text);
  // The row shows its file again; after a failure it still holds what was not written.
  if (outcome.ok) list_.SetRowModified(row, false);
}

TBatchJobs::TOutcome TBatchJobs::RunJob(int job, int row) {
  if (job == bjUpdate) return Update(row);
  std::pair<QString, bool> r;
  switch (job) {
    case bjCopy1To2:
    case bjCopy2To1:
    case bjAutoSync:
    case bjMove1To2:
    case bjMove2To1:
    case bjFit2To1:
    case bjResetPadding: {
      // The ID3 jobs apply only to MP3 and AAC files; any other file reports not applicable and
      // counts as done.
      if (!IsID3File(tag_)) return {Msg("msgNA"), true};
      TId3Job id3{tag_, tag_.Data()};
      switch (job) {
        case bjCopy1To2: r = id3.Copy1To2(); break;
        case bjCopy2To1: r = id3.Copy2To1(); break;
        case bjAutoSync: r = id3.AutoSync(); break;
        case bjMove1To2: r = id3.Move1To2(); break;
        case bjMove2To1: r = id3.Move2To1(); break;
        case bjFit2To1: r = id3.Fit2To1(); break;
        default: r = id3.ResetPadding(); break;
      }
      break;
    }
    default:
      r = DeleteJob(tag_, job);
      break;
  }
  return {r.first, r.second};
}

// A row whose writes were held back in the write group and then failed keeps its old file: its
// result says so.
void TBatchJobs::TakeGroupFailures() {
  // Each failure is logged, marked on its row, and added to failedRows_ only once.
  for (const auto& [row, why] : TakeWriteGroupFailures()) {
    Log(Msg("msgMTAGE"), why + u'\n' + list_.RowFile(row), lkError);
    list_.SetCell(row, col::Result, Msg("msgMTAGE"));
    list_.SetRowModified(row, true);  // the row holds values its file does not
    if (std::find(failedRows_.begin(), failedRows_.end(), row) == failedRows_.end()) failedRows_.push_back(row);
  }
}

void TBatchJobs::AddPictures() {
  if (!picture_.Empty()) {
    // AddPicture makes the MIME type from the extension: "image/jpeg", "image/png".
    const QString mimeExt = picture_.ext == QLatin1String("png") ? picture_.ext : QStringLiteral("jpeg");
    if (!online.bActive) {
      const int type = templatePicture ? templatePicture->picType : 0;
      // Without a template, or without its append flag, the existing pictures are replaced.
      if (!templatePicture || !templatePicture->append) tag_.ClearPictures();
      tag_.AddPicture(picture_.data, templatePicture ? templatePicture->description : QString(), mimeExt,
                      type >= 0 && type < kPictureTypeCount ? type : 0);
    } else if (online.bOnlUpdPicture) {
      if (!gVars().onl_AppendPict) tag_.ClearPictures();
      // The online cover is added with type 3, and it replaces the existing pictures unless the
      // append setting is on.
      tag_.AddPicture(picture_.data, QStringLiteral("Album cover"), mimeExt, 3);
    }
  } else if (!online.bActive && templatePicture && templatePicture->enabled) {
    tag_.ClearPictures();
  }
}

TBatchJobs::TOutcome TBatchJobs::Update(int row) {
  const int mode = list_.iUpdMode;
  TOutcome out;
  bool unchanged = false;
  if (mode == umTags || mode == umBoth) {
    // A copy of the tag as it was read, taken before the row's values go in, for the
    // TagAlreadyHeld comparison.
    const TTagData disk = tag_.Data();
    list_.UpdateTagFromRow(row);
    AddPictures();
    // Applies flow stage 3 through the workflow object when one is set, otherwise through the free
    // ApplyFlow.
    if (workflow) workflow->ApplyFlow(tag_, 3);
    else ApplyFlow(tag_, 3);
    // The gen_WriteUnchanged setting forces the write even when nothing changed.
    unchanged = !gVars().gen_WriteUnchanged && TagAlreadyHeld(tag_, disk);
    if (unchanged) {
      out.text = UnchangedText();
    } else {
      out.ok = tag_.SaveToFile(0, false);
      out.text = tag_.ResultStr();
    }
  }
  if (mode == umFilename || mode == umBoth) {
    const QString newName = list_.Cell(row, col::NewName);
    // When the tag is unchanged and there is no new name, the result is "Unchanged" alone.
    if (newName.isEmpty() && unchanged) return out;
    // Separates the tag result from the rename result. Example: "OK|" followed by the rename
    // outcome.
    if (!out.text.isEmpty()) out.text += u'|';
    if (newName.isEmpty()) return out;
    const QString current = list_.RowFile(row);
    const QString newPath = NewPathInFolder(current, newName);
    // When the new path equals the current one and the tag is unchanged too, the whole result
    // becomes Unchanged; otherwise not applicable is appended.
    if (newPath == current) {
      if (unchanged) out.text = UnchangedText();  // nothing at all to do for this row
      else out.text += Msg("msgNA");
    } else if (const TNameClash clash = list_.NameClash(row); clash != ncNone) {
      out.text += QStringLiteral("Not renamed: ") + NameClashText(clash);
      out.ok = false;
    } else if (newPath.isEmpty()) {
      // Nothing usable is left of the name (dots alone): the file keeps its name.
      Log(Msg("msgMRNE"), QStringLiteral("Invalid file name") + u'\n' + current + u'\n' + QStringLiteral("=>") + u'\n' + newName,
          lkError);
      out.text += Msg("msgERR");
      out.ok = false;
    } else if (RenameListedFile(current, newPath)) {
      // The tag follows the new name, so later steps see the renamed file.
      tag_.SetFileName(newPath);
      out.text += Msg("msgSUCS");
    } else {
      out.text += Msg("msgERR");
      out.ok = false;
    }
  }
  return out;
}

void TBatchJobs::CountInfo(int row) {
  TBatchTotals& t = totals_;
  ++t.iFiles;
  t.iTotalDur += DurationValue(list_.Cell(row, col::Dur));
  t.iTotalSize += CellNumber(list_.Cell(row, col::Size), ".,");
  const std::int64_t rate = CellNumber(list_.Cell(row, col::Bit), "~");
  t.iBitrateMAX = std::max(t.iBitrateMAX, rate);
  // A minimum of 0 means none is set yet, so the first rate counted is taken as it is.
  if (t.iBitrateMIN == 0) t.iBitrateMIN = rate;
  else t.iBitrateMIN = std::min(t.iBitrateMIN, rate);
  t.iBitrateSUM += rate;
}

}  // namespace zeb
