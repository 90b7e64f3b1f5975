#pragma once
// The library's own playlists without widgets: the tree of named playlists (pls: id, parent_id, name,
// other) and their entries (plf: one row per playlist and track). A top-level playlist has parent_id 0.
// Every value is a bound parameter; ids come from the database. Removing a playlist or a track removes
// its entries with it (the schema's cascades), and ids are never handed out twice.
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

#include "library/lib_query.h"

namespace zeb {

class TdmLIB;

struct TLibPlaylist {
  int id = -1;
  int parent_id = 0;
  QString name;
  QString other;  // the notes
};

// One item of the active-playlist list: the caption indented two blanks per nesting level.
struct TLibPlaylistItem {
  QString caption;
  int id = -1;
  int level = 0;
};

bool LoadPlaylist(TdmLIB& lib, int id, TLibPlaylist* playlist);
// The playlists directly below parentId (0: the top-level ones), in table order.
std::vector<TLibPlaylist> PlaylistChildren(TdmLIB& lib, int parentId);
// The ids of every playlist below id, depth first in tree order (id itself not included). A parent
// chain that loops (a damaged file) is followed once.
QList<int> PlaylistDescendants(TdmLIB& lib, int id);
// The condition of a playlist node: plf.pls_id = id, or with nested the playlist and every playlist
// below it (plf.pls_id IN (id, descendants...)).
TLibWhere PlaylistCondition(TdmLIB& lib, int id, bool nested);
// The active-playlist list: each top-level playlist in table order followed by its sub-playlists,
// depth first.
std::vector<TLibPlaylistItem> ActivePlaylistList(TdmLIB& lib);
// The playlists named name (letter case ignored), in table order.
QList<int> FindPlaylists(TdmLIB& lib, const QString& name);
// Whether parentId has a playlist of that name directly below it (letter case ignored).
bool PlaylistNameTaken(TdmLIB& lib, int parentId, const QString& name);
// The number of entries of a playlist.
int PlaylistTrackCount(TdmLIB& lib, int id);

// A new playlist below parentId (0: top level; the parent must exist). Returns its id, -1 with
// *error on an empty name, a missing parent or a database error.
int CreatePlaylist(TdmLIB& lib, const QString& name, int parentId = 0, QString* error = nullptr);
// Sets name and notes. An empty name is refused.
bool SetPlaylistProperties(TdmLIB& lib, int id, const QString& name, const QString& other, QString* error = nullptr);
// Removes the playlist and every playlist below it (the deepest first) with their entries, nothing
// else. Returns the number of playlists removed, -1 with *error when none was (missing id, database).
int DeletePlaylist(TdmLIB& lib, int id, QString* error = nullptr);
// Whether id may move below newParent (0: the top level): not onto itself, not onto its present
// parent, not below one of its own descendants, and newParent must exist.
bool CanMovePlaylist(TdmLIB& lib, int id, int newParent, QString* why = nullptr);
bool MovePlaylist(TdmLIB& lib, int id, int newParent, QString* error = nullptr);

// Entries. Tracks that no longer exist and pairs already present are skipped; each returns the
// number of entries added (or removed), -1 with *error on a database error.
int AddPlaylistTracks(TdmLIB& lib, int plsId, const QList<qint64>& trkIds, QString* error = nullptr);
int RemovePlaylistTracks(TdmLIB& lib, int plsId, const QList<qint64>& trkIds, QString* error = nullptr);
// Adds the tracks to toPls, then (when fromPls is another playlist) removes them from fromPls.
// Returns the number added to toPls.
int MovePlaylistTracks(TdmLIB& lib, int fromPls, int toPls, const QList<qint64>& trkIds, QString* error = nullptr);
// The tracks of a playlist in the order they were added.
QList<qint64> PlaylistTracks(TdmLIB& lib, int id);
// Their full file names as stored (TdmLIB::GetFileName), in the same order.
QStringList PlaylistFileNames(TdmLIB& lib, int id);

// The track of a full file name: the one stored under that name, else (the volume mounted elsewhere
// now) one whose folder below its volume's root and file name end the given name. -1 when none.
qint64 FindTrackByFileName(TdmLIB& lib, const QString& fileName);

struct TLibPlaylistImport {
  int added = 0;
  int present = 0;        // already in the playlist: skipped
  QStringList notFound;   // not in the library: logged ("N/A" with the name) and skipped
};
// Adds the tracks of the file names (as the playlist parser gives them) to playlist plsId.
bool ImportPlaylistEntries(TdmLIB& lib, int plsId, const QStringList& files, TLibPlaylistImport* result,
                           QString* error = nullptr);

}  // namespace zeb
