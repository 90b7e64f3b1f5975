#pragma once
// "Create playlist(s)": one playlist per folder of the supported audio files it holds (and, on
// request, per subfolder, depth first), and the opening of a playlist into the working list.
#include <QString>
#include <QStringList>

#include <functional>

#include "organise/playlist_files.h"

namespace zeb {

class ITagFilter;
class TWorkingList;

// The tool's settings (section "Misc": crpls_usename, crpls_usesort, crpls_sub, crpls_type; the type
// is 0 m3u, 1 m3u8, 2 pls).
struct TCreatePlaylistsOptions {
  QString nameFormat = QStringLiteral("%L%");
  QString sortFormat = QStringLiteral("%R%");
  bool subfolders = false;
  int type = 0;
};
TCreatePlaylistsOptions LoadCreatePlaylistsOptions();
void SaveCreatePlaylistsOptions(const TCreatePlaylistsOptions& o);
TPlaylistKind CreatePlaylistsKind(int type);

// Writes the playlist of folder (and with subfolders of every folder below) as one journalled batch.
// log receives a line per playlist written: name + "." + type + " :: (" + entries + ")"; a folder
// with files of which none could be listed adds an event-log entry. keepGoing (when given) is asked
// before every folder. filter (when given) decides which files are listed. Returns the number of
// playlists written.
int CreatePlaylists(const QString& folder, const TCreatePlaylistsOptions& o, ITagFilter* filter,
                    const std::function<void(const QString& line)>& log, const std::function<bool()>& keepGoing = {});

// The playlist's files added to list as rows (appended, or after emptying the list unless append):
// every supported file but WAV that filter (when given) accepts. Returns the number of rows added;
// entries that are no file are logged.
int OpenPlaylistIntoList(TWorkingList& list, const QString& playlist, bool append, ITagFilter* filter);

}  // namespace zeb
