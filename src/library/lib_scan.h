#pragma once
// Walking a folder for the files the library takes: the thirteen file-type items of the add dialog,
// depth first, without following symbolic links to folders (they can make loops) and without
// crossing into another mounted file system (a run adds the files of one volume).
#include <QString>

#include <array>
#include <functional>

namespace zeb {

class TLIBUpdater;

inline constexpr int kLibFileTypeCount = 13;
// The items' captions, in their order.
const std::array<const char*, kLibFileTypeCount>& LibFileTypeCaptions();
// The settings key of each item in lib.ini [Update].
const std::array<const char*, kLibFileTypeCount>& LibFileTypeKeys();

using TLibFileTypes = std::array<bool, kLibFileTypeCount>;
inline TLibFileTypes AllLibFileTypes() {
  TLibFileTypes t;
  t.fill(true);
  return t;
}

// The item of a file's type; -1 for files the library never takes (WAV, unknown extensions).
int LibFileTypeItem(const QString& file);

// Calls onFile for every file of a checked type under folder; stops when onFile returns false.
// Returns false when stopped.
bool WalkLibFolder(const QString& folder, bool subfolders, const TLibFileTypes& types,
                   const std::function<bool(const QString&)>& onFile);

// Counters of a whole run for the summary lines.
QString LibSummary(const TLIBUpdater& updater);

}  // namespace zeb
