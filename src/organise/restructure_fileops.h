#pragma once
// File operations of the organise tools (restructure, duplicates): every one reported to the batch
// journal before it happens, none of them ever replacing a file unless told to.
#include <QString>

#include <vector>

#include "app/base/journal_files.h"

namespace zeb {

// The entries of one folder as the scans walk them: files and folders (hidden ones too; links are
// followed, broken links and special files left out), sorted by name as written, folders after the
// files with dirsLast. One read of the folder, no per-entry file information beyond its type.
struct TFolderEntry {
  QString name;
  bool dir = false;
  bool link = false;
};
std::vector<TFolderEntry> ListFolder(const QString& folder, bool dirsLast);

// The first name "name (2).ext", "name (3).ext" ... beside path for which taken(candidate) is false.
template <typename Taken>
QString NumberedFreeName(const QString& path, Taken&& taken);
QString NumberedName(const QString& path, int n);

// Moves the file source to target through the program's rename (journal, library hook). Across file
// systems the file is copied, read back and synced by CopyFileJournalled, and only then is the source
// removed (its content kept by the journal). replace: an existing target may be replaced.
bool MoveFileJournalled(const QString& source, const QString& target, bool replace, QString* error = nullptr);

// Removes folder when it is really empty (rmdir; hidden entries count), reported to the journal
// first. False when it holds anything or could not be removed.
bool RemoveEmptyFolderJournalled(const QString& folder);

// Creates a symbolic link at link pointing to target, reported to the journal first; never replaces.
bool MakeLinkJournalled(const QString& target, const QString& link, QString* error = nullptr);

// True when a and b name the same file: the same path, or the same device and inode.
bool SamePath(const QString& a, const QString& b);

// True when the name is one of the audio files the program reads (WAV included).
bool IsSupportedAudioName(const QString& fileName);
// A WAV file by its name: supported, but never scanned by restructure and the duplicate finder.
bool IsWavName(const QString& fileName);

template <typename Taken>
QString NumberedFreeName(const QString& path, Taken&& taken) {
  for (int n = 2; n < 100000; ++n) {
    const QString candidate = NumberedName(path, n);
    if (!taken(candidate)) return candidate;
  }
  return QString();
}

}  // namespace zeb
