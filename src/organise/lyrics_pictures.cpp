/*
 * Exports the lyrics and embedded pictures of tags to new files, removes them from the tags, or
 * does both, according to options kept in the "Tag" section of the settings. RunLyricsPictures
 * walks the working list inside one journal batch and calls ProcessLyricsPictures for each
 * processable row. That function reads the tag, creates export files only through WriteNewFile,
 * and then saves only the tag parts that changed. The shared TUNItag is read again after each row
 * so the row can be refreshed from what was written.
 */
#include "organise/lyrics_pictures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/base/ini_file.h"
#include "app/base/journal.h"
#include "app/base/messages.h"
#include "app/base/safe_file.h"
#include "app/base/settings.h"
#include "app/base/text_transforms.h"
#include "formats/tag_common.h"
#include "formats/tag_tokens.h"
#include "formats/tag_uni.h"
#include "workbench/working_list.h"

namespace zeb {

namespace {

const QString kSection = QStringLiteral("Tag");

// Older settings files hold the name format "%F" (without its closing "%"), which names every export
// "%F.txt": it means the file's name.
QString NameFormat(const QString& stored) {
  // A stored value that is blank after trimming also falls back to "%F%".
  return stored.trimmed().isEmpty() || stored == QLatin1String("%F") ? QStringLiteral("%F%") : stored;
}

QString Msg(const char* id) { return GetMsg(QString::fromLatin1(id)); }

// The expanded format as a file name: illegal characters replaced, trimmed, never dots alone.
QString ExportName(TUNItag& tag, const QString& format) {
  QString name = CleanFileNameEx(tag.ParseValue(format, false, true), IllegalCharReplacement()).trimmed();
  // A name of dots alone, such as "..", becomes empty. Callers skip an empty name, so no export
  // file is created for it.
  if (name.count(u'.') == name.size()) name.clear();
  return name;
}

QString ExportFolder(const QString& file, bool useFileFolder, const QString& folder) {
  QString f = useFileFolder ? QFileInfo(file).absolutePath() : folder;
  // An empty result means the folder is unset or is not an existing directory; callers report it
  // with msgINVD. The trailing "/" lets a name be appended directly.
  if (f.isEmpty() || !QFileInfo(f).isDir()) return QString();
  return f.endsWith(u'/') ? f : f + u'/';
}

}  // namespace

TLyricsPicturesOptions LoadLyricsPicturesOptions() {
  TIniFile& ini = ZebIni();
  TLyricsPicturesOptions o;
  // Integer options are clamped to the ranges of their enums, so an out-of-range stored value
  // cannot select an unknown action.
  o.lyrAction = std::clamp(ini.ReadInteger(kSection, QStringLiteral("lyr_action"), o.lyrAction), 0, 3);
  o.lyrField = std::clamp(ini.ReadInteger(kSection, QStringLiteral("lyr_field"), o.lyrField), 0, 2);
  o.lyrUseFileFolder = ini.ReadBool(kSection, QStringLiteral("lyr_useffolder"), o.lyrUseFileFolder);
  o.lyrFolder = ini.ReadString(kSection, QStringLiteral("lyr_folder"), o.lyrFolder);
  o.lyrNameFormat = NameFormat(ini.ReadString(kSection, QStringLiteral("lyr_nameformat"), o.lyrNameFormat));
  o.picAction = std::clamp(ini.ReadInteger(kSection, QStringLiteral("pic_action"), o.picAction), 0, 3);
  o.picUseFileFolder = ini.ReadBool(kSection, QStringLiteral("pic_useffolder"), o.picUseFileFolder);
  o.picFolder = ini.ReadString(kSection, QStringLiteral("pic_folder"), o.picFolder);
  o.picNameFormat = NameFormat(ini.ReadString(kSection, QStringLiteral("pic_nameformat"), o.picNameFormat));
  o.picUseDescription = ini.ReadBool(kSection, QStringLiteral("pic_usedescription"), o.picUseDescription);
  o.resetPadding = ini.ReadBool(kSection, QStringLiteral("piclyr_resetpadding"), o.resetPadding);
  return o;
}

void SaveLyricsPicturesOptions(const TLyricsPicturesOptions& o) {
  TIniFile& ini = ZebIni();
  ini.BeginUpdate();
  ini.WriteInteger(kSection, QStringLiteral("lyr_action"), o.lyrAction);
  ini.WriteInteger(kSection, QStringLiteral("lyr_field"), o.lyrField);
  ini.WriteBool(kSection, QStringLiteral("lyr_useffolder"), o.lyrUseFileFolder);
  // The inverse flag is written too, although the loader reads only lyr_useffolder.
  ini.WriteBool(kSection, QStringLiteral("lyr_usethisfolder"), !o.lyrUseFileFolder);
  ini.WriteString(kSection, QStringLiteral("lyr_folder"), o.lyrFolder);
  ini.WriteString(kSection, QStringLiteral("lyr_nameformat"), o.lyrNameFormat);
  ini.WriteInteger(kSection, QStringLiteral("pic_action"), o.picAction);
  ini.WriteBool(kSection, QStringLiteral("pic_useffolder"), o.picUseFileFolder);
  ini.WriteBool(kSection, QStringLiteral("pic_usethisfolder"), !o.picUseFileFolder);
  ini.WriteString(kSection, QStringLiteral("pic_folder"), o.picFolder);
  ini.WriteString(kSection, QStringLiteral("pic_nameformat"), o.picNameFormat);
  ini.WriteBool(kSection, QStringLiteral("pic_usedescription"), o.picUseDescription);
  ini.WriteBool(kSection, QStringLiteral("piclyr_resetpadding"), o.resetPadding);
  ini.EndUpdate();
}

bool WriteNewFile(const QString& path, QByteArrayView bytes, QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  const QByteArray name = QFile::encodeName(path);
  struct stat st;
  // lstat does not follow links, so a symbolic link, even one whose target is gone, counts as a
  // taken name.
  if (::lstat(name.constData(), &st) == 0) return fail(QStringLiteral("A file of this name exists: ") + path);
  QFile tmp;
  QString tmpName, why;
  // The temporary file is created beside the target so that the final rename or link stays within
  // one file system.
  if (!CreateUniqueBeside(path, &tmp, &tmpName, &why)) return fail(why);
  auto drop = [&](const QString& reason) {
    tmp.close();
    QFile::remove(tmpName);
    return fail(reason);
  };
  // The journal learns of the temporary file before any content is written, so the journal can
  // account for it if the write fails part way.
  if (!JournalTemporaryFile(tmpName)) return drop(JournalLastError());
  // The content is flushed and fsynced before the move, so the final name never refers to data
  // that is not on disk.
  if (tmp.write(bytes.data(), bytes.size()) != bytes.size() || !tmp.flush() || ::fsync(tmp.handle()) != 0)
    return drop(tmp.errorString());
  // The umask can only be read by setting it, so it is restored at once. The file then gets the
  // mode a plainly created file would have.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(tmp.handle(), 0666 & ~mask);
  tmp.close();
  // The journal learns of the new file first; should another program take the name in the meantime,
  // the move below fails and the record names a content that file does not have, so undo leaves it.
  if (!JournalBeforeReplace(path, tmpName)) return drop(JournalLastError());
  const QByteArray from = QFile::encodeName(tmpName);
  // RENAME_NOREPLACE makes the move fail with EEXIST when the name was taken after the lstat
  // check, so nothing is ever overwritten.
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, name.constData(), RENAME_NOREPLACE) != 0) {
    // EINVAL or ENOSYS means the no-replace rename is not supported. Any other error is final, and
    // the temporary file is dropped.
    if (errno != EINVAL && errno != ENOSYS) return drop(QString::fromLocal8Bit(std::strerror(errno)));
    // a file system without the no-replace rename: a hard link is just as exclusive
    if (::link(from.constData(), name.constData()) != 0) return drop(QString::fromLocal8Bit(std::strerror(errno)));
    ::unlink(from.constData());
  }
  return true;
}

QString ProcessLyricsPictures(TUNItag& tag, const QString& file, const TLyricsPicturesOptions& o, TLyrPicCounts* counts,
                              bool* read) {
  // *read stays false when the tag cannot be read, and the empty result then tells the caller
  // there is nothing to show.
  if (read) *read = false;
  if (!tag.ReadFromFile(file)) return QString();
  if (read) *read = true;
  TTagData& d = tag.Data();
  const bool mp3 = tag.FileType() == ftMP3;
  QString result;
  bool save = false, picturesChanged = false, lyricsV2Changed = false, lyrics3Changed = false;

  // --- lyrics
  if (o.lyrAction != lpaNothing) {
    struct TLyricsText {
      QString text;
      QString suffix;  // before ".txt"
      bool lyrics3;
    };
    std::vector<TLyricsText> texts;
    if (mp3) {
      // On MP3 files, ID3v2 lyrics are taken unless only Lyrics3 is chosen. Lyrics3 lyrics are
      // taken unless only ID3v2 is chosen, and only when that tag exists. Example: with lyfBoth
      // and format "%F%", the exports are "<name>.txt" and "<name>_1.txt".
      if (o.lyrField != lyfLyrics3 && !d.Lyrics2.isEmpty()) texts.push_back({d.Lyrics2, QString(), false});
      if (o.lyrField != lyfID3v2 && d.TagExists1LYR && !d.Lyrics1.isEmpty())
        texts.push_back({d.Lyrics1, QStringLiteral("_1"), true});
    } else if (!d.Fields[fldLyrics].isEmpty()) {
      texts.push_back({d.Fields[fldLyrics], QString(), false});
    }
    if (!texts.empty()) {
      std::vector<bool> exported(texts.size(), false);
      if (o.lyrAction == lpaExport || o.lyrAction == lpaExportRemove) {
        const QString folder = ExportFolder(file, o.lyrUseFileFolder, o.lyrFolder);
        const QString name = ExportName(tag, o.lyrNameFormat);
        if (folder.isEmpty()) {
          result += Msg("msgINVD");
        } else {
          // With an empty name the loop below does not run and all stays false, so the result
          // reports msgBTLE.
          bool all = !name.isEmpty();
          for (std::size_t i = 0; i < texts.size() && !name.isEmpty(); ++i) {
            QString why;
            exported[i] = WriteNewFile(folder + name + texts[i].suffix + QStringLiteral(".txt"), texts[i].text.toUtf8(), &why);
            all = all && exported[i];
          }
          result += all ? Msg("msgBTLX") : Msg("msgBTLE");
        }
      }
      for (std::size_t i = 0; i < texts.size(); ++i) {
        // Every lyrics text found is counted, whether or not it is exported or removed.
        if (counts) ++counts->lyrics;
        // For Export and Remove, a text is removed only if its own file was written; a taken name
        // leaves it in the tag.
        const bool remove = o.lyrAction == lpaRemove || (o.lyrAction == lpaExportRemove && exported[i]);
        if (!remove) continue;
        if (texts[i].lyrics3) {
          d.Lyrics1.clear();
          lyrics3Changed = true;
        } else {
          d.Lyrics2.clear();
          // On files other than MP3, the lyrics live in the generic field, so that field is
          // cleared as well.
          if (!mp3) d.Fields[fldLyrics].clear();
          lyricsV2Changed = true;
        }
        save = true;
      }
    }
  }

  // --- pictures
  if (o.picAction != lpaNothing && tag.HasPictures()) {
    // Export flags, one per picture by index, are read later by the removal step.
    std::vector<bool> exported(std::size_t(tag.PicCount()), false);
    if (o.picAction == lpaExport || o.picAction == lpaExportRemove) {
      const QString folder = ExportFolder(file, o.picUseFileFolder, o.picFolder);
      if (folder.isEmpty()) {
        result += u'\\' + Msg("msgINVD");
      } else {
        int written = 0;
        const QString base = ExportName(tag, o.picNameFormat);
        for (int i = 0; i < tag.PicCount(); ++i) {
          const TPictureInfo& p = d.Pictures[std::size_t(i)];
          QString name;
          // A picture's description, expanded as a format, can name its file instead. When it
          // expands to nothing, the base name is used.
          if (o.picUseDescription && !p.Description.trimmed().isEmpty()) name = ExportName(tag, p.Description);
          if (name.isEmpty()) {
            name = base;
            // Example with base "song" and three pictures: "song", "song_02", "song_03". The first
            // picture gets no number.
            if (i > 0 && !name.isEmpty()) name += u'_' + QString::number(i + 1).rightJustified(2, u'0');
          }
          if (name.isEmpty()) continue;
          const QString ext = ExtFromMime(p.mime);
          QString why;
          // The extension comes from the picture's MIME type. When that gives no extension, the
          // file gets none.
          exported[std::size_t(i)] = WriteNewFile(folder + name + (ext.isEmpty() ? QString() : u'.' + ext), p.Data, &why);
          if (exported[std::size_t(i)]) {
            ++written;
            if (counts) ++counts->pictures;
          }
        }
        result += u'\\' + Msg("msgBTPX") + u':' + QString::number(written);
      }
    }
    if (o.picAction == lpaRemove || o.picAction == lpaExportRemove) {
      std::vector<TPictureInfo> kept;
      for (std::size_t i = 0; i < d.Pictures.size(); ++i) {
        // For Remove, every picture is dropped. For Export and Remove, only the pictures whose
        // export succeeded are dropped.
        if (o.picAction == lpaRemove || !exported[i])
          kept.push_back(d.Pictures[i]);
      }
      if (o.picAction == lpaRemove) {
        // For Remove, every picture counts. For Export and Remove, the counting was already done
        // per written export above.
        if (counts) counts->pictures += int(d.Pictures.size());
        kept.clear();
      }
      // The tag is marked for saving only when the picture list actually shrank.
      if (kept.size() != d.Pictures.size()) {
        d.Pictures = std::move(kept);
        picturesChanged = save = true;
      }
    }
  }

  // --- saving
  if (save) {
    const QString updated = Msg("msgMTAGU"), failed = Msg("msgMTAGE");
    if (mp3) {
      // The ID3v2 tag holds the pictures as well: it is written whenever they changed.
      if (d.TagExists2 && (lyricsV2Changed || picturesChanged)) {
        // The ID3v2 write takes the generic lyrics field, so it is first set from Lyrics2. This
        // carries a cleared value over.
        d.Fields[fldLyrics] = d.Lyrics2;
        const bool ok = tag.SaveToFile(2, o.resetPadding);
        result += QStringLiteral("\\ID3v2 ") + (ok ? updated : failed);
      }
      if (lyrics3Changed) {
        // The ID3v1 and Lyrics3 fields are written from their own view, not from the ID3v2 values.
        std::array<QString, kFieldCount> keep = d.Fields;
        d.Fields[fldTrack] = d.Track1, d.Fields[fldArtist] = d.Artist1, d.Fields[fldAlbum] = d.Album1;
        d.Fields[fldTitle] = d.Title1, d.Fields[fldYear] = d.Year1, d.Fields[fldGenre] = d.Genre1;
        d.Fields[fldComment] = d.Comment1, d.Fields[fldLyrics] = d.Lyrics1, d.Fields[fldLyricist] = d.Lyricist1;
        const bool ok = tag.SaveToFile(1, false);
        d.Fields = keep;
        result += QStringLiteral("\\LYRICS3 ") + (ok ? updated : failed);
      }
    } else {
      const bool ok = tag.SaveToFile(0, o.resetPadding);
      result += u'\\' + (ok ? updated : failed);
    }
  }
  return result;
}

bool RunLyricsPictures(TWorkingList& list, const TLyricsPicturesOptions& o, TLyrPicCounts* counts, QString* message,
                       const std::function<bool(int row)>& selected, const std::function<bool()>& keepGoing,
                       const std::function<void(int row)>& progress) {
  // With both actions set to do nothing, no batch is opened and no row is touched.
  if (o.lyrAction == lpaNothing && o.picAction == lpaNothing) {
    if (message) *message = Msg("msgNODO");
    return false;
  }
  TUNItag& tag = list.Tag();
  BeginBatch(QStringLiteral("Lyrics & Pictures Processing"));
  // The token counter is reset once for the whole run, not once per row.
  ResetTokenCounter();
  for (int row = 1; row <= list.RowCount(); ++row) {
    if (keepGoing && !keepGoing()) break;
    // Row mode is on whenever a selected callback is given; only the rows it accepts are then
    // processable.
    const bool rowMode = bool(selected);
    if (!list.RowProcessable(row, rowMode, rowMode && selected(row))) {
      list.SetCell(row, col::Result, Msg("msgSKPD"));
    } else {
      const QString file = list.RowFile(row);
      bool read = false;
      const QString result = ProcessLyricsPictures(tag, file, o, counts, &read);
      if (read) {
        list.SetCell(row, col::Result, result);
        // The result is set before and after the refresh. If the re-read fails the first setting
        // stands; otherwise it is set again in case the refresh replaced the cell.
        if (tag.ReadFromFile(file)) list.UpdateRowFromTag(row);
        list.SetCell(row, col::Result, result);
      }
    }
    if (progress) progress(row);
  }
  EndBatch();
  return true;
}

}  // namespace zeb
