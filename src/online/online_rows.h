#pragma once
// The online album on the rows of the working list: apply album tracks to rows, order the rows by
// duration with dummy rows in the gaps, and the placeholder files of dummy rows. No widgets.
#include "online/online_album.h"

#include <functional>

namespace zeb {

class TWorkingList;

struct TOnlineRowOptions {
  TOnlineApplyOptions apply;
  int durDif = 0;          // [Online] durdif; 0: no duration check
  bool rowMode = false;    // only selected rows are processed
  std::function<bool(int row)> isSelected;
  // A duration warning (title, text); unset: into the event log.
  std::function<void(const QString& title, const QString& text)> warn;
};

// Applies the album to rows iStart..iEnd (iEnd limited to the last row): iAlbumTrack <= 0 gives row i
// album track i, otherwise every row takes that track. Each processable row is read from its file, takes
// the album values and is computed again (new name included); its result becomes "OK". Returns the
// number of rows applied, -1 when no row was left in the range.
int OnlineApplyRows(TWorkingList& list, const TOnlineAlbum& album, int iStart, int iEnd, int iAlbumTrack,
                    const TOnlineRowOptions& options);

// "Apply all": rows 1..number of album tracks, or every row when the album has none.
int OnlineApplyAll(TWorkingList& list, const TOnlineAlbum& album, const TOnlineRowOptions& options);

// Auto sort by duration: the rows are sorted by track, dummy rows are added while there are fewer rows
// than tracks, and the rows are put in the order of AutoSortOrder (gaps filled with dummy rows,
// unmatched rows last) with their results set. False ("Nothing to do!!") when album or list is empty.
bool OnlineAutoSort(TWorkingList& list, const TOnlineAlbum& album);

// Moves the rows into `order` (old row numbers, 1-based, a permutation of 1..RowCount()).
void ReorderRows(TWorkingList& list, const std::vector<int>& order);

// Dummy rows: insert one before `beforeRow` (0 or beyond the end: append); remove all. Return the row
// inserted / the number removed.
int InsertDummyRow(TWorkingList& list, int beforeRow);
int RemoveDummyRows(TWorkingList& list);

// The file names (without folder) of the placeholder files of the dummy rows: for each dummy row i whose
// album track i has a title. `format` ([freedb] togetfmt) is expanded with the token engine on a tag
// holding the album values; empty or expanding to nothing: PlaceholderName.
std::vector<std::pair<int, QString>> PlaceholderNames(TWorkingList& list, const TOnlineAlbum& album,
                                                      const QString& format);

}  // namespace zeb
