/*
 * Finds the audio files the library can take and words the summary of an update run. WalkLibFolder
 * reads the start folder's device once, then Walk recurses by hand, one folder level per
 * QDirIterator, so that each subfolder can be checked before it is entered. Each file is sorted
 * into one of the thirteen items by LibFileTypeItem. The caption, key and order tables share one
 * index per item, so their orders must match. LibSummary turns the updater's six counters into
 * lines, using a built-in English caption for any message GetMsg does not translate.
 */
#include "library/lib_scan.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include "app/base/messages.h"
#include "formats/tag_uni.h"
#include "library/lib_updater.h"

namespace zeb {

namespace {

// A path that stat cannot read gets dev_t(-1) in place of a device number.
dev_t DeviceOf(const QString& path) {
  struct stat st;
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

// Returns false as soon as onFile does, and a nested Walk's false is passed straight up, so one
// refusal ends every level of the walk.
bool Walk(const QString& folder, bool subfolders, const TLibFileTypes& types, dev_t device,
          const std::function<bool(const QString&)>& onFile) {
  // Hidden and System make dot-files and system entries count like any others; only "." and ".."
  // are left out.
  QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  while (it.hasNext()) {
    it.next();
    const QFileInfo fi = it.fileInfo();
    if (fi.isDir()) {
      // A link to a folder reports isDir, so it is skipped here and never treated as a file below.
      if (!subfolders || fi.isSymLink() || DeviceOf(fi.filePath()) != device) continue;
      if (!Walk(fi.filePath(), subfolders, types, device, onFile)) return false;
      continue;
    }
    const int item = LibFileTypeItem(fi.fileName());
    // item is checked before it indexes types; isFile drops entries that are neither folders nor
    // files, such as broken links.
    if (item < 0 || !types[std::size_t(item)] || !fi.isFile()) continue;
    if (!onFile(fi.filePath())) return false;
  }
  return true;
}

}  // namespace

const std::array<const char*, kLibFileTypeCount>& LibFileTypeCaptions() {
  static const std::array<const char*, kLibFileTypeCount> captions = {
      "mp3 ", "ogg", "mpc mp+ mpp", "ape", "flac fla", "aac", "apl", "wv", "mp4/m4a/m4b", "ofr/ofs", "spx", "tta", "opus"};
  return captions;
}

const std::array<const char*, kLibFileTypeCount>& LibFileTypeKeys() {
  static const std::array<const char*, kLibFileTypeCount> keys = {"mp3", "ogg", "mpc", "ape", "flac", "aac", "apl",
                                                                   "wv",  "mp4", "ofr", "spx", "tta", "opus"};
  return keys;
}

int LibFileTypeItem(const QString& file) {
  int type = 0, family = 0;
  FileTypeFromName(file, &type, &family);
  // Position i in this list is item i: a file FileTypeFromName reports as ftFLAC gives 4, which is
  // "flac fla" in the captions and "flac" in the keys. Any other type, WAV among them, gives -1.
  static const int order[] = {ftMP3, ftOgg, ftMPC, ftAPE, ftFLAC, ftAAC, ftAPL, ftWV, ftMP4, ftOFR, ftSPX, ftTTA, ftOpus};
  for (int i = 0; i < kLibFileTypeCount; ++i)
    if (order[i] == type) return i;
  return -1;
}

bool WalkLibFolder(const QString& folder, bool subfolders, const TLibFileTypes& types,
                   const std::function<bool(const QString&)>& onFile) {
  // The device is read once, here, so every level is compared with the starting folder's volume
  // and not with its own parent's.
  return Walk(folder, subfolders, types, DeviceOf(folder), onFile);
}

QString LibSummary(const TLIBUpdater& u) {
  // A message id that GetMsg hands back unchanged counts as untranslated, and the built-in English
  // text is used in its place.
  auto line = [](const char* id, const char* def, int n) {
    const QString text = GetMsg(QLatin1String(id));
    return (text == QLatin1String(id) ? QLatin1String(def) : text) + QString::number(n);
  };
  return line("msgLFIA", "Files added    : ", u.AddedFiles()) + QStringLiteral("\n") +
         line("msgLFIU", "Files updated  : ", u.UpdatedFiles()) + QStringLiteral("\n\n") +
         line("msgLALA", "Albums added   : ", u.AddedAlbums()) + QStringLiteral("\n") +
         line("msgLALU", "Albums updated : ", u.UpdatedAlbums()) + QStringLiteral("\n\n") +
         line("msgLARA", "Artists added  : ", u.AddedArtists()) + QStringLiteral("\n") +
         line("msgLARU", "Artists updated : ", u.UpdatedArtists());
}

}  // namespace zeb
