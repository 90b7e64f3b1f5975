#pragma once
// The library's bulk jobs, without widgets: the batch jobs over a list of tracks (replace column
// values, write library values into the files' tags, clean rows of missing files, copy the files
// elsewhere), parse lists (the value lists of lst), removing tracks and emptying the library,
// maintenance (obsolete artists, albums and volumes; compaction) and modifying the key fields of
// tracks. The windows and the command line drive them.
//
// Every batch job walks its tracks in order, tells the progress callback about each one (which may end
// the job there), writes the database in one transaction per group of rows (so a job cut short leaves
// every finished row stored and no other row touched), logs each failure to the event log and reports
// per-row results. Jobs that change files run as one journalled batch ("Undo last batch" restores the
// files) with the tag-save hook switched off.
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <vector>

#include "library/lib_query.h"

namespace zeb {

class TdmLIB;

// ---------------------------------------------------------------------------------------------------
// Progress and results.

// Called before each row with the row's place (0-based) in the job, the number of rows and the row's
// file name (for parse lists: the field's caption; for maintenance: the task's caption). Returns false
// to end the job before that row (the abort button, Escape answered with Yes). A window lets itself
// repaint here.
using TLibJobProgress = std::function<bool(int index, int count, const QString& text)>;

enum class TLibRowStatus {
  Done,     // the action succeeded (counted as "Records affected")
  Failed,   // the action failed; its database change, if any, was not made; logged
  Skipped,  // nothing to do for the row (clean: the file exists; copy: the file is missing; the
            // track was removed meanwhile; clean: its volume is not mounted, see unmounted)
};

struct TLibRowResult {
  qint64 trackId = 0;
  QString file;     // the row's stored full file name
  TLibRowStatus status = TLibRowStatus::Skipped;
  QString message;  // why it failed or was skipped; for copy the target; for clean "deleted"/"flagged"
};

struct TLibJobResult {
  int done = 0, failed = 0, skipped = 0;
  int unmounted = 0;     // clean: rows skipped because their volume's root is not mounted (in skipped)
  bool aborted = false;  // the progress callback ended the job; the rows after it are not in rows
  bool ok = true;        // false: the job could not run at all (error says why); rows may be empty
  QString error;
  std::vector<TLibRowResult> rows;
  // One line: "N done, N failed, N skipped" with ", N on volumes not mounted" and ", aborted" when so.
  QString Summary() const;
};

// ---------------------------------------------------------------------------------------------------
// The batch jobs ("Batch job": four pages).

// Replace: column values set in bulk. column is a catalogue column name with the replace setting
// (LibReplaceColumns()); the value is stored as given (a bound parameter, never SQL text).
struct TLibAssignment {
  QString column;
  QString value;
};
struct TLibReplaceJob {
  std::vector<TLibAssignment> assignments;
  // "Update tag": the tag fields mapped from the columns are set in the file's tag too (columns
  // without a tag field change only the database). A row whose tag cannot be read or saved fails and
  // keeps its database values.
  bool updateTag = true;
};
// The catalogue positions of the replaceable columns, in catalogue order.
std::vector<int> LibReplaceColumns();
// The tag field code a replace column writes ("R" for track, "XS" for styles, "U1".. for user01..),
// empty for the columns that change only the database.
QString LibReplaceTagCode(const QString& column);

// Update tag: library values into the files' tags. The thirty items, in the page's order.
inline constexpr int kLibTagItemCount = 30;
// "R", "A", "T", "L", "G", "Y", "XS", "XT", "XR", "XM", "XU", "XP", "XY", "XQ", "O", "N", "P", "W",
// "C", "OY", "OA", "SU", "RM", "ES", "LY", "CG", "CO", "MT", "PT" (pictures), "IP" (involved people).
const std::array<const char*, kLibTagItemCount>& LibTagItemCodes();
// The item's caption (the tag field's translated caption; "Pictures" for PT).
QString LibTagItemCaption(int item);
struct TLibUpdateTagJob {
  std::array<bool, kLibTagItemCount> items{};  // ticked items
  bool preferAlbum = false;                    // "Prefer album fields": C, XS, XT from the album
  bool whenEmpty = false;                      // "When value is empty": ... only where the track's is empty
  // Read the tags and report (in each row's message) the items whose value would change, or
  // "unchanged"; no file is written.
  bool dryRun = false;
  // [batch] fld: one character per item, "1" ticked; missing characters count as "0".
  QString ItemsText() const;
  void SetItemsText(const QString& fld);
};

// Clean: rows whose file is missing, on volumes of the ticked drive types.
struct TLibCleanJob {
  bool fixed = true, network = true, removable = false, cddvd = false, other = false;
  bool flag = false;  // false: "Delete" the row; true: "Flag with value..." (flagged = flagText)
  QString flagText;
  bool dryRun = false;  // report the rows that would be deleted or flagged, change nothing
  // Whether a volume type word ("Fixed", "Network", "Removable", "CD/DVD-ROM", anything else) is ticked.
  bool TypeTicked(const QString& type) const;
};

// Copy: the rows' existing files into folder.
struct TLibCopyJob {
  QString folder;
  bool overwrite = false;  // "Overwrite existing files"; else an existing target fails the row
  bool forceDirs = false;  // "Recreate directory structure": the file's folder below its drive root
};

// The pages' settings in lib.ini: [batch] (bounds, repl_updtags, fld, tag_usealb, tag_usealb_onempty),
// [NAfiles] (fixed, network, removable, CD-DVD, other, delete, flag, flagtext), [CopyOptions] (folder,
// overwrite, forcedirs). Bounds of -1: none stored.
struct TLibBatchSettings {
  int top = -1, left = -1, height = -1, width = -1;
  bool replUpdTags = true;
  TLibUpdateTagJob tag;
  TLibCleanJob clean;
  TLibCopyJob copy;
  static TLibBatchSettings Read();
  void Write() const;
};

// The tracks of a condition (empty: all), in track order; false with *error when the statement fails.
bool LibTrackIds(TdmLIB& lib, const TLibWhere& where, QList<qint64>* ids, QString* error = nullptr);

class TLibBatchRunner {
 public:
  explicit TLibBatchRunner(TdmLIB& lib);

  TLibJobProgress progress;  // optional
  int groupRows = 200;       // rows per database transaction

  // Each runs over the tracks in the given order; a track id no longer in the library is skipped.
  // Replace with nothing to assign does nothing (result ok, no rows) - the window says "Nothing to do!!".
  TLibJobResult Replace(const QList<qint64>& ids, const TLibReplaceJob& job);
  TLibJobResult UpdateTags(const QList<qint64>& ids, const TLibUpdateTagJob& job);
  TLibJobResult Clean(const QList<qint64>& ids, const TLibCleanJob& job);
  TLibJobResult Copy(const QList<qint64>& ids, const TLibCopyJob& job);

  // The journal caption of the file-changing jobs ("Library: Update tag" ...), for the undo command.
  static QString BatchCaption(int page);  // 0 replace, 1 update tag, 3 copy

  // For tests: the root a volume of the clean job counts as mounted at (default: the volume's drive is
  // an existing, readable folder that is a mount point, or a folder below the root of "/" for volumes
  // stored as "/").
  std::function<bool(const QString& drive)> volumeMounted;

 private:
  TdmLIB& lib_;
};

// Whether a volume's stored drive root is there: an existing, readable folder that is the root of a
// mounted file system ("/" always is).
bool LibVolumeRootMounted(const QString& drive);

// ---------------------------------------------------------------------------------------------------
// Parse lists: the value lists of lst from the stored values of the listed fields.

struct TLibParseField {
  int pos = 0;            // catalogue position (lst.id)
  QString column;         // "genre", "styles", "tones", "situation", "composer"
  bool checked = true;
  QString delims = QStringLiteral(",");  // every character separates
};
// The listed fields in catalogue order with the saved ticks and separators of [Update]
// (lst_fields_checks, lst_fields_delims); Write stores them back.
struct TLibParseSettings {
  std::vector<TLibParseField> fields;
  static TLibParseSettings Read();
  void Write() const;
};
// Splits each value at every character of delims, trims the pieces, keeps the first occurrence of each
// (letter case ignored), cuts it to 50 characters and trims it again; an empty value gives one empty
// piece. Pieces in order of first occurrence.
QStringList LibParseValues(const QStringList& values, const QString& delims);
// Fills lst for each ticked field (its rows replaced), in one transaction; progress gets the field's
// caption. fieldsDone/valuesStored count what was written. False with *error (nothing changed then).
bool LibParseLists(TdmLIB& lib, const TLibParseSettings& settings, const TLibJobProgress& progress = {},
                   QString* error = nullptr, int* valuesStored = nullptr);
// Parse lists with the saved choices (after a scan); the failure is logged.
bool DoParse(TdmLIB& lib);
// [Update] parse_lst: run parse lists after a scan (default true).
bool LibParseAfterScan();
void SetLibParseAfterScan(bool on);

// ---------------------------------------------------------------------------------------------------
// Remove and zap.

// Deletes the tracks meeting where (empty: every track); *removed is their number.
bool LibRemoveTracks(TdmLIB& lib, const TLibWhere& where, int* removed = nullptr, QString* error = nullptr);
struct TLibZapJob {
  bool albums = false;   // "Remove albums"
  bool artists = false;  // "Remove artists" (only with albums; the albums go with them)
  bool volumes = false;  // "Remove volumes"
};
// "Zap database!": every track and value list, then the ticked tables; one transaction.
bool LibZap(TdmLIB& lib, const TLibZapJob& job, QString* error = nullptr);

// ---------------------------------------------------------------------------------------------------
// Maintenance.

struct TLibMaintenanceJob {
  bool albums = false;   // "Remove obsolete albums": albums without tracks
  bool artists = false;  // "Remove obsolete artists": artists without tracks and without albums
  bool volumes = false;  // "Remove obsolete volumes": volumes without tracks
  bool compact = false;  // "Compact database": VACUUM in place
};
struct TLibMaintenanceResult {
  bool ok = true;
  int albums = -1, artists = -1, volumes = -1;  // rows deleted; -1: task not run
  qint64 sizeBefore = -1, sizeAfter = -1;       // of the database file, when compacted
  QStringList log;  // the task captions, "  N record(s) deleted", "  zeb.db : 1,234 bytes -> 1,000 bytes"
  QString error;
};
// Runs the ticked tasks in order. The compaction rewrites the database in place (SQLite's VACUUM,
// which keeps the old file intact until the new content is committed); it needs no statement of the
// shared connection to be active (the grid must have let go of its rows). A failure is logged as
// "System Error"; the connection stays usable.
TLibMaintenanceResult LibMaintenance(TdmLIB& lib, const TLibMaintenanceJob& job, const TLibJobProgress& progress = {});

// ---------------------------------------------------------------------------------------------------
// Modify key fields.

struct TLibIdName {
  int id = 0;
  QString name;
};
std::vector<TLibIdName> LibArtistList(TdmLIB& lib);             // all artists by name
std::vector<TLibIdName> LibAlbumList(TdmLIB& lib, int artistId);  // the artist's albums, by id
// Volumes as "drive [serial] type (volume) name", in table order.
std::vector<TLibIdName> LibVolumeList(TdmLIB& lib);

struct TLibModifyJob {
  bool newMode = false;
  // "Modify" mode.
  bool setArtistAlbum = false;
  int artistId = -1, albumId = -1;  // the album must be one of the artist's
  bool setVolume = false;
  int volumeId = -1;
  // "New" mode: empty names make nothing.
  QString newArtist;  // a new artist (altname = its sort name)
  QString newAlbum;   // a new album under the new artist, else under ownerArtistId
  int ownerArtistId = -1;  // the current row's artist
};
// Applies the job to the tracks (those still in the library). Moving tracks to a new artist without a
// new album gives each of them an album of the same name under the new artist (one per old album, its
// values and pictures copied), so no album is left pointing at an artist its tracks left. One
// transaction: all or nothing. *newArtistId / *newAlbumId receive the rows made (-1: none).
TLibJobResult LibModifyKeyFields(TdmLIB& lib, const QList<qint64>& ids, const TLibModifyJob& job,
                                 int* newArtistId = nullptr, int* newAlbumId = nullptr);

}  // namespace zeb
