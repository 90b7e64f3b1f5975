/*
 * Pastes one file's tag into other files of the working list. The field choice lives in
 * TPasteTagOptions, one '0' or '1' per entry in flds, kept in the CopyPaste section of zeb.ini.
 * BuildPasteQueue chooses the target rows. TPasteTags::Run reads the source once; for each queued
 * row it reads the file into the list's shared tag object, lets PasteTagRecord copy the chosen
 * parts over, writes it, reads it again to refresh the row and counts the outcome. The whole run
 * is one batch between BeginBatch and EndBatch.
 */
#include "workbench/tag_paste.h"

#include <QFileInfo>

#include "app/base/ini_file.h"
#include "app/base/journal.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "app/base/tag_globals.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "workbench/batch_jobs.h"
#include "workbench/picture_format.h"
#include "workbench/working_list.h"

namespace zeb {

namespace {

const QString kSection = QStringLiteral("CopyPaste");
// Loading and saving pad flds to this width with '0', so entries never stored read as unchecked.
constexpr int kFldsLength = 60;

// canonicalFilePath is empty for a path that does not exist; the absolute path then stands in, so
// such a path still compares by one spelling.
QString Canonical(const QString& path) {
  const QFileInfo fi(path);
  const QString c = fi.canonicalFilePath();
  return c.isEmpty() ? fi.absoluteFilePath() : c;
}

}  // namespace

QString PasteEntryCaption(int entry) {
  if (entry == kPastePictures) return ExpandPlaceholders(QStringLiteral("_fld_PT_"));
  if (entry == kPasteUserFields) return ExpandPlaceholders(QString::fromLatin1(kUserFieldsCaptionKey));
  // Entries 1 to 56 index the field catalogue by their own number; any other entry gets an empty
  // caption.
  if (entry > 0 && entry < kPasteUserFields)
    return ExpandPlaceholders(QString::fromLatin1(FieldCatalogue()[std::size_t(entry)].captionKey));
  return QString();
}

void TPasteTagOptions::SetChecked(int entry, bool on) {
  if (entry < 0) return;
  // A short string is padded with '0' first: flds "10" with entry 4 becomes "10000" before
  // position 4 is set. Negative entries are ignored.
  if (flds.size() <= entry) flds = flds.leftJustified(entry + 1, u'0');
  flds[entry] = on ? u'1' : u'0';
}

TPasteTagOptions LoadPasteTagOptions() {
  TIniFile& ini = ZebIni();
  TPasteTagOptions o;
  // A missing key reads as "0" and is then padded, so every entry starts unchecked.
  o.flds = ini.ReadString(kSection, QStringLiteral("flds"), QStringLiteral("0")).leftJustified(kFldsLength, u'0');
  o.all = ini.ReadBool(kSection, QStringLiteral("all"), false);
  o.remove = ini.ReadBool(kSection, QStringLiteral("remove"), false);
  return o;
}

void SavePasteTagOptions(const TPasteTagOptions& options) {
  TIniFile& ini = ZebIni();
  ini.WriteString(kSection, QStringLiteral("flds"), options.flds.leftJustified(kFldsLength, u'0'));
  ini.WriteBool(kSection, QStringLiteral("all"), options.all);
  ini.WriteBool(kSection, QStringLiteral("remove"), options.remove);
}

void PasteTagRecord(const TUNItag& source, TUNItag& target, const TPasteTagOptions& options) {
  // With remove, the target's record is reset before anything is copied into it.
  if (options.remove) target.ResetTagData(0);
  const TTagData& s = source.Data();
  TTagData& t = target.Data();
  // Field fldInitialKey follows the User Fields entry rather than an entry of its own number.
  for (int f = fldTrack; f <= kLastTagField; ++f) {
    const int entry = f == fldInitialKey ? kPasteUserFields : f;
    if (options.Pasted(entry)) t.Fields[std::size_t(f)] = s.Fields[std::size_t(f)];
  }
  if (options.Pasted(kPasteUserFields)) {
    // The target's user fields are dropped before the source's are appended, so they are replaced,
    // not merged.
    target.ExtraFieldsRemove();
    for (const TExtraFields& x : s.ExtraFields) t.ExtraFields.push_back(x);
  }
  if (options.Pasted(kPastePictures)) {
    // The target's pictures are cleared first, so the source's pictures replace them.
    target.ClearPictures();
    for (const TPictureInfo& p : s.Pictures) {
      // The picture's type is named by a short list of image formats; a MIME type of no known image
      // kind is kept as the source has it.
      const QString format = PictureFormat(p.mime, p.Data);
      target.AddPicture(p.Data, p.Description, format.isEmpty() ? ExtFromMime(p.mime) : format, p.ptype);
    }
  }
}

std::vector<TPasteQueueItem> BuildPasteQueue(const TWorkingList& list, const QString& source,
                                             const std::function<bool(int row)>& processable) {
  std::vector<TPasteQueueItem> queue;
  const QString src = Canonical(source);
  // Rows count from 1. Without a processable test every row is taken; rows without a file and the
  // source itself are left out.
  for (int row = 1; row <= list.RowCount(); ++row) {
    if (processable && !processable(row)) continue;
    const QString file = list.RowFile(row);
    if (file.isEmpty() || Canonical(file) == src) continue;
    queue.push_back({row, file});
  }
  return queue;
}

TPasteTags::TPasteTags(TWorkingList& list) : list_(list) {}

bool TPasteTags::Run(const QString& source, const std::vector<TPasteQueueItem>& queue, const TPasteTagOptions& options,
                     QString* error) {
  // The counters are reset first, so after an early false return Written, FailedRows and Cancelled
  // read zero, empty and false.
  written_ = 0;
  failed_.clear();
  cancelled_ = false;
  TUNItag src;
  // The existence check comes first, so a missing source gets its own message rather than the
  // invalid-file one.
  if (!QFileInfo(source).isFile()) {
    if (error) *error = GetMsg(QStringLiteral("msgFNEX")) + u'\n' + source;
    return false;
  }
  if (!src.ReadFromFile(source)) {
    if (error) *error = GetMsg(QStringLiteral("msgINVF")) + u'\n' + source;
    return false;
  }
  // The list's own tag object is read over for each file.
  TUNItag& tag = list_.Tag();
  const QString ok = GetMsg(QStringLiteral("msgOK")), err = GetMsg(QStringLiteral("msgERR"));
  if (progress) progress->BatchStart(int(queue.size()));
  BeginBatch(QStringLiteral("Paste tag"));
  int position = 0;
  for (const TPasteQueueItem& item : queue) {
    if (progress) {
      // Escape is checked before each file; files already written stay written and remain part of
      // the batch.
      if (!progress->BatchContinues()) {
        cancelled_ = true;
        break;
      }
      progress->BatchStep(++position, item.file);
    }
    // A file that cannot be read is skipped: nothing is written into it.
    if (!tag.ReadFromFile(item.file)) {
      list_.SetCell(item.row, col::Result, err);
      failed_.push_back(item.row);
      if (rowDone) rowDone(item.row);
      continue;
    }
    // Which tags the file held is taken before PasteTagRecord changes the record, since the extra
    // writes below depend on it.
    const bool had1 = tag.Data().TagExists1 || tag.Data().TagExists1LYR, had2 = tag.Data().TagExists2;
    PasteTagRecord(src, tag, options);
    // The extra writes after this one run only when it succeeded.
    bool saved = tag.SaveToFile(0, false);
    if (saved && options.remove && tag.TagFamily() == tfID3) {
      // The tag of the pair the settings do not write still holds the old values: it gets the pasted
      // ones too, in a write of its own (each write replaces one whole tag).
      const TTagGlobals& g = TagGlobals();
      if (g.tag_UpdateID3 == 1 && had1 && !g.tag_RemoveID3v1) saved = tag.SaveToFile(1, false);
      if (saved && g.tag_UpdateID3 == 0 && had2 && !g.tag_RemoveID3v2) saved = tag.SaveToFile(2, false);
    }
    // The write's message is taken before the re-read, which may set its own.
    const QString result = tag.ResultStr();
    // The row shows what the file holds now, whatever the write did.
    if (tag.ReadFromFile(item.file)) {
      list_.UpdateRowFromTag(item.row);
      list_.SetCell(item.row, col::ClrFlg, tag.TagExistsToString());
    }
    // A written row is marked unmodified because its cells were just read from the file. A failed
    // write leaves the modified flag as it was.
    if (saved) {
      ++written_;
      list_.SetRowModified(item.row, false);
      list_.SetCell(item.row, col::Result, result.isEmpty() ? ok : result);
    } else {
      failed_.push_back(item.row);
      list_.SetCell(item.row, col::Result, result.isEmpty() ? err : result);
    }
    if (rowDone) rowDone(item.row);
  }
  // A cancel breaks the loop rather than returning, so the batch and the progress are still
  // closed.
  EndBatch();
  if (progress) progress->BatchEnd();
  // Returns true once the source was read, even when every target failed or the run was cancelled;
  // FailedRows and Cancelled tell those cases apart.
  return true;
}

}  // namespace zeb
