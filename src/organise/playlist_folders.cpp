/*
 * Writes one playlist for each folder of readable supported files, and opens a playlist into the
 * working list. CreatePlaylists opens a journal batch, resets the token counter and hands the
 * absolute folder to TCreateRun. Folder lists the files, reads each tag into the one shared
 * TUNItag, filters the files, keys them and passes them to Write. Write sorts the entries, names
 * the playlist from the tag still loaded and saves it through SavePlayList. Options persist in the
 * "Misc" section of the ini file, with the type held to 0..2.
 */
#include "organise/playlist_folders.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include "app/base/event_log.h"
#include "app/base/ini_file.h"
#include "app/base/journal.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "app/base/text_transforms.h"
#include "formats/tag_tokens.h"
#include "formats/tag_uni.h"
#include "workbench/file_mask.h"
#include "workbench/working_list.h"

namespace zeb {

namespace {

// Section of the ini file that holds every crpls_ key.
const QString kMisc = QStringLiteral("Misc");

// State of one run. The references live only as long as the CreatePlaylists call, tag is reused
// for every file, written counts the playlists saved, and stop, once set, ends the whole
// depth-first walk.
struct TCreateRun {
  const TCreatePlaylistsOptions& o;
  ITagFilter* filter;
  const std::function<void(const QString&)>& log;
  const std::function<bool()>& keepGoing;
  TUNItag tag;
  int written = 0;
  bool stop = false;

  void Folder(const QString& folder) {
    // keepGoing is asked before each folder; false stops this folder and, through stop, every
    // sibling still queued.
    if (keepGoing && !keepGoing()) {
      stop = true;
      return;
    }
    const QDir dir(folder);
    // Files come in name order ignoring case, so without a sort format the playlist keeps that
    // order.
    const QStringList names = dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    QStringList entries;
    // any means at least one tag was read, even if the filter then rejects every file; such a
    // folder still reaches Write, which logs a warning instead of writing.
    bool any = false;
    for (const QString& name : names) {
      if (!SupportedFile(name, kFileTypeAll, QString(), false)) continue;
      const QString file = dir.absoluteFilePath(name);
      if (!tag.ReadFromFile(file)) continue;
      any = true;
      if (filter && !filter->AcceptFile(tag)) continue;
      // With a sort format, the expanded key and the path are joined by '\v' so that one string
      // sorts by key first; Write strips the key again.
      entries << (o.sortFormat.isEmpty() ? file : tag.ParseValue(o.sortFormat) + u'\v' + file);
    }
    if (any) Write(folder, entries);
    if (!o.subfolders) return;
    // Subfolders are visited in name order after this folder's own playlist, with stop checked
    // before each.
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
      if (stop) return;
      Folder(dir.absoluteFilePath(sub));
    }
  }

  void Write(const QString& folder, QStringList entries) {
    if (!o.sortFormat.isEmpty()) {
      // Keys compare as text, not as numbers: "10\v/x/a.mp3" sorts before "2\v/x/b.mp3".
      std::stable_sort(entries.begin(), entries.end(),
                       [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
      for (QString& e : entries) e = e.mid(e.indexOf(u'\v') + 1);
    }
    // The tag of the folder's last file names the playlist.
    QString name = CleanFileNameEx(tag.ParseValue(o.nameFormat, false, true), IllegalCharReplacement()).trimmed();
    // A name that is empty or only dots (the counts match, e.g. 0 == 0) falls back to the folder's
    // own name: "" or ".." in folder /m/Abba gives "Abba".
    if (name.count(u'.') == name.size()) name = QFileInfo(folder).fileName();
    const TPlaylistKind kind = CreatePlaylistsKind(o.type);
    const QString type = PlaylistExtension(kind).mid(1);
    // The name has no extension because SavePlayList appends it, and options come from the
    // settings of the kind, not from o. An empty entry list, 0 and a write error (-1) all end in
    // the warning.
    const int n = entries.isEmpty() ? 0
                                    : SavePlayList(QDir(folder).absoluteFilePath(name), entries,
                                                   PlaylistOptionsFromSettings(kind), nullptr, nullptr, true);
    if (n > 0) {
      ++written;
      if (log) log(name + u'.' + type + QStringLiteral(" :: (") + QString::number(n) + u')');
    } else {
      Log(name + u'.' + type, GetMsg(QStringLiteral("msgFNF")), lkWarning);
    }
  }
};

}  // namespace

TCreatePlaylistsOptions LoadCreatePlaylistsOptions() {
  TIniFile& ini = ZebIni();
  TCreatePlaylistsOptions o;
  o.nameFormat = ini.ReadString(kMisc, QStringLiteral("crpls_usename"), o.nameFormat);
  o.sortFormat = ini.ReadString(kMisc, QStringLiteral("crpls_usesort"), o.sortFormat);
  o.subfolders = ini.ReadBool(kMisc, QStringLiteral("crpls_sub"), o.subfolders);
  // A stored type outside 0..2 is held to the nearer end, e.g. 5 becomes 2 (PLS).
  o.type = std::clamp(ini.ReadInteger(kMisc, QStringLiteral("crpls_type"), o.type), 0, 2);
  return o;
}

void SaveCreatePlaylistsOptions(const TCreatePlaylistsOptions& o) {
  TIniFile& ini = ZebIni();
  ini.BeginUpdate();
  ini.WriteString(kMisc, QStringLiteral("crpls_usename"), o.nameFormat);
  ini.WriteString(kMisc, QStringLiteral("crpls_usesort"), o.sortFormat);
  ini.WriteBool(kMisc, QStringLiteral("crpls_sub"), o.subfolders);
  ini.WriteInteger(kMisc, QStringLiteral("crpls_type"), o.type);
  ini.EndUpdate();
}

// Any number other than 1 or 2 gives M3U.
TPlaylistKind CreatePlaylistsKind(int type) { return type == 1 ? pkM3U8 : type == 2 ? pkPLS : pkM3U; }

int CreatePlaylists(const QString& folder, const TCreatePlaylistsOptions& o, ITagFilter* filter,
                    const std::function<void(const QString& line)>& log, const std::function<bool()>& keepGoing) {
  TCreateRun run{o, filter, log, keepGoing, {}, 0, false};
  // Every SavePlayList of the run falls inside this batch, and EndBatch is reached also after
  // keepGoing stops the walk.
  BeginBatch(QStringLiteral("Create playlist(s)"));
  ResetTokenCounter();
  run.Folder(QDir(folder).absolutePath());
  EndBatch();
  return run.written;
}

int OpenPlaylistIntoList(TWorkingList& list, const QString& playlist, bool append, ITagFilter* filter) {
  const QStringList files = ParsePlayListFile(playlist);
  // Cleared before the update bracket opens.
  if (!append) list.Clear();
  list.BeginUpdate();
  int added = 0;
  TUNItag& tag = list.Tag();
  for (const QString& file : files) {
    if (!SupportedFile(QFileInfo(file).fileName(), kFileTypeAll, QString(), false)) continue;
    if (!tag.ReadFromFile(file)) continue;
    if (filter && !filter->AcceptFile(tag)) continue;
    // Counts the change in RowCount rather than the calls, so a TagRow call that adds no row
    // counts zero.
    const int before = list.RowCount();
    list.TagRow(file, 0);
    added += list.RowCount() - before;
  }
  list.AfterTagAdd(nullptr);
  return added;
}

}  // namespace zeb
