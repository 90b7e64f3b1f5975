/*
 * Carries the online album into the working list: applying tracks to row files, ordering rows by
 * duration, and keeping the dummy rows that stand for missing files. Rows are numbered from 1, and
 * a row is a dummy when its ClrFlg cell is kNoFileFlag. The list's one tag object is reused for
 * every row.
 */
#include "online/online_rows.h"

#include "app/base/event_log.h"
#include "app/base/messages.h"
#include "app/base/text_transforms.h"
#include "formats/tag_common.h"
#include "formats/tag_tokens.h"
#include "formats/tag_uni.h"
#include "workbench/working_list.h"

#include <QFileInfo>

#include <algorithm>
#include <numeric>

namespace zeb {

int OnlineApplyRows(TWorkingList& list, const TOnlineAlbum& album, int iStart, int iEnd, int iAlbumTrack,
                    const TOnlineRowOptions& o) {
  // The range is clamped to 1..RowCount; an empty range returns -1, unlike 0 for a range whose
  // rows were all skipped.
  iEnd = std::min(iEnd, list.RowCount());
  iStart = std::max(iStart, 1);
  if (iStart > iEnd) return -1;
  ResetTokenCounter();
  TUNItag& tag = list.Tag();
  int applied = 0;
  list.BeginUpdate();
  for (int i = iStart; i <= iEnd; ++i) {
    const bool selected = o.rowMode && o.isSelected && o.isSelected(i);
    if (!list.RowProcessable(i, o.rowMode, selected)) continue;
    const QString file = list.RowFile(i);
    if (!tag.ReadFromFile(file)) continue;  // a file that cannot be read keeps its row
    // With iAlbumTrack > 0 every row takes that one track; otherwise row i takes track i, and rows
    // past the album get only the album-wide values.
    const int t = iAlbumTrack > 0 ? iAlbumTrack : i;
    ApplyOnlineTrack(tag, album, t, o.apply);
    TokenCounterFolder(QFileInfo(file).path());
    list.TagRow(file, i);
    list.SetCell(i, col::Result, QStringLiteral("OK"));
    ++applied;
    // The check runs only for an existing track; the warning goes to the warn callback when set,
    // else to the log.
    if (t >= 1 && t <= int(album.tracks.size())) {
      const QString text = DurationMismatch(album.tracks[std::size_t(t - 1)], list.Cell(i, col::Dur), file, o.durDif);
      if (!text.isEmpty()) {
        const QString title = QString::number(i) + QStringLiteral(". - ") + QStringLiteral("Duration mismatch!");
        if (o.warn) o.warn(title, text);
        else Log(title, text, lkWarning, false);
      }
    }
  }
  list.EndUpdate();
  return applied;
}

int OnlineApplyAll(TWorkingList& list, const TOnlineAlbum& album, const TOnlineRowOptions& options) {
  // Row i takes track i for the album's tracks; an album without tracks applies its album-wide
  // values to every row.
  const int iEnd = album.tracks.empty() ? list.RowCount() : int(album.tracks.size());
  return OnlineApplyRows(list, album, 1, iEnd, -1, options);
}

void ReorderRows(TWorkingList& list, const std::vector<int>& order) {
  std::vector<int> current(std::size_t(list.RowCount()));
  std::iota(current.begin(), current.end(), 1);
  list.BeginUpdate();
  // current[p-1] is the original number of the row now at position p. Searching from p-1 leaves
  // placed rows alone and keeps the offset p - q at zero or below, and the rotate mirrors each
  // move. For example, order {3, 1, 2} moves row 3 up two places, and 1 and 2 then already stand
  // right.
  for (int p = 1; p <= int(order.size()) && p <= list.RowCount(); ++p) {
    const auto it = std::find(current.begin() + (p - 1), current.end(), order[std::size_t(p - 1)]);
    if (it == current.end()) continue;
    const int q = int(it - current.begin()) + 1;
    if (q != p) {
      list.MoveRow(q, p - q);
      std::rotate(current.begin() + (p - 1), it, it + 1);
    }
  }
  list.EndUpdate();
}

bool OnlineAutoSort(TWorkingList& list, const TOnlineAlbum& album) {
  if (album.tracks.empty() || list.RowCount() == 0) return false;
  list.BeginUpdate();
  for (int r = 1; r <= list.RowCount(); ++r) list.SetCell(r, col::Result, QString());
  list.Sort(col::Track, true);
  list.ClearSort();  // the order made below is no sort the list could apply again
  // The list is padded with dummies first so each album track has a row to take.
  while (list.RowCount() < int(album.tracks.size())) {
    const int r = list.AddDummyRow();
    list.SetCell(r, col::File, GetMsg(QStringLiteral("msgFDBPH")));
  }
  std::vector<int> seconds;
  std::vector<bool> dummy;
  for (int r = 1; r <= list.RowCount(); ++r) {
    const bool isDummy = list.Cell(r, col::ClrFlg) == kNoFileFlag;
    dummy.push_back(isDummy);
    // Dummy rows count as 0 s, so a track of unknown duration meets them at difference 0, as it
    // meets real rows without a duration.
    seconds.push_back(isDummy ? 0 : RowDurationSeconds(list.Cell(r, col::Dur)));
  }
  const std::vector<TSortSlot> plan = AutoSortOrder(album.tracks, seconds, dummy);
  std::vector<int> order;
  for (const TSortSlot& s : plan) {
    // Plan rows are 0-based and list rows 1-based; a slot of -1 gets a new dummy row here.
    int r = s.row + 1;
    if (s.row < 0) {
      r = list.AddDummyRow();
      list.SetCell(r, col::File, GetMsg(QStringLiteral("msgFDBPH")));
    }
    list.SetCell(r, col::Result, s.result);
    order.push_back(r);
  }
  ReorderRows(list, order);
  list.EndUpdate();
  return true;
}

int InsertDummyRow(TWorkingList& list, int beforeRow) {
  list.BeginUpdate();
  int r = list.AddDummyRow();
  list.SetCell(r, col::File, GetMsg(QStringLiteral("msgFDBPH")));
  // A beforeRow outside 1..r-1 leaves the new row where it was added.
  if (beforeRow >= 1 && beforeRow < r) {
    list.MoveRow(r, beforeRow - r);
    r = beforeRow;
  }
  list.EndUpdate();
  return r;
}

int RemoveDummyRows(TWorkingList& list) {
  std::vector<int> rows;
  for (int r = 1; r <= list.RowCount(); ++r)
    if (list.Cell(r, col::ClrFlg) == kNoFileFlag) rows.push_back(r);
  // All dummy rows are gathered before one removal call, so no removal shifts the numbers still
  // being checked.
  if (!rows.empty()) list.RemoveRows(rows);
  return int(rows.size());
}

std::vector<std::pair<int, QString>> PlaceholderNames(TWorkingList& list, const TOnlineAlbum& album,
                                                      const QString& format) {
  std::vector<std::pair<int, QString>> names;
  const QString repl = IllegalCharReplacement();
  TUNItag& tag = list.Tag();
  for (int i = 1; i <= list.RowCount() && i <= int(album.tracks.size()); ++i) {
    if (list.Cell(i, col::ClrFlg) != kNoFileFlag) continue;
    const QString title = album.tracks[std::size_t(i - 1)].title;
    if (title.trimmed().isEmpty()) continue;
    QString name;
    if (!format.trimmed().isEmpty()) {
      // The shared tag is cleared and filled with this track's values only to expand the format,
      // so it no longer holds what was read before.
      tag.ResetData();
      tag.FieldSet(fldTrack, QString::number(i));
      tag.FieldSet(fldTitle, title);
      tag.FieldSet(fldArtist, album.artist);
      tag.FieldSet(fldAlbum, album.album);
      tag.FieldSet(fldGenre, album.genre);
      tag.FieldSet(fldYear, album.year);
      tag.FieldSet(fldComment, album.comment);
      const QString expanded = OnlineFileName(tag.ParseValue(format, false, true), repl, 200);
      if (!expanded.isEmpty()) name = expanded + QStringLiteral(".toget");
    }
    // A blank format, or an expansion that cleans to nothing, falls back to the fixed placeholder
    // name.
    if (name.isEmpty()) name = PlaceholderName(album.album, i, title, repl);
    names.emplace_back(i, name);
  }
  return names;
}

}  // namespace zeb
