#pragma once
// The album of the online panel and the rules that apply it: the values the panel holds, how one album
// track goes into a tag, the sounds-alike match of titles, the order of rows by duration, the
// various-artists split, cue sheets and the names of saved files. No widgets and no network.
#include "online/musicbrainz_parse.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <utility>
#include <vector>

namespace zeb {

class TUNItag;

struct TOnlineTrack {
  QString number;    // column 0 as stored (empty: the row number is shown)
  QString title;     // column 1
  QString composer;  // column 2
  QString duration;  // column 3: seconds as decimal text ("200.5"), empty when unknown
};

// The fields of the fifteen rows of the extra grid, in row order.
const std::array<int, 15>& OnlineExtraFields();

struct TOnlineAlbum {
  QString artist, album, year, genre, comment;
  std::vector<std::pair<QString, QString>> credits;  // role, name
  std::array<QString, 15> extra;
  QByteArray picture;  // the image bytes as loaded (any format), empty: none
  std::vector<TOnlineTrack> tracks;
};

// Indexes of the use flags (the order of TfrmMain::bOnlUpd and of the "Use" list keys).
enum TOnlineUse : int {
  ouArtist = 0, ouAlbum, ouYear, ouGenre, ouTrack, ouTitle, ouComposer, ouComment, ouPicture, ouCredits, ouExtra,
  kOnlineUseCount
};
// Indexes of the lock flags (the order of TfrmMain::bOnlLock).
enum TOnlineLock : int {
  olPicture = 0, olComment, olCredits, olExtra, olArtist, olAlbum, olYear, olGenre, olTracks, kOnlineLockCount
};

// ---- texts of the album grid ----------------------------------------------------------------------

// A duration cell (decimal seconds, "." as the point; a "," is read as one) as a number; 0 when the
// cell is no number or negative.
double OnlineDurationValue(const QString& cell);
// The same rounded to whole seconds, half to even.
int OnlineDurationSeconds(const QString& cell);
// What column 0 shows for album row `row` (1-based): the row number right-aligned to three characters
// when the cell is empty or a number, else the cell's text.
QString OnlineNumberText(const QString& cell, int row);
// What column 3 shows: the rounded duration as "mm:ss" (minutes may run past 99).
QString OnlineDurationText(const QString& cell);
// A working-list duration ("m:ss" or "h:mm:ss") in seconds, 0 when it is none.
int RowDurationSeconds(const QString& dur);

// ---- matching -------------------------------------------------------------------------------------

// Two texts sound alike when their Soundex codes of the shorter length are equal (empty texts never do).
bool OnlineSoundsAlike(const QString& x, const QString& y);
// The part of an album title the matching looks at: after the first "/" (trimmed), else the whole.
QString MatchTitle(const QString& albumTitle);
// The first album track (0-based) from `from` whose match title sounds like rowTitle; -1 when none.
int FindAlikeTrack(const std::vector<TOnlineTrack>& tracks, const QString& rowTitle, int from = 0);
// The first album track (0-based) from `from` whose title in capitals contains rowTitle in capitals.
int FindContainingTrack(const std::vector<TOnlineTrack>& tracks, const QString& rowTitle, int from = 0);
// The title a row is matched by: its title trimmed in capitals, else its file name without folder and
// extension in capitals.
QString RowMatchText(const QString& title, const QString& file);

// ---- various artists ------------------------------------------------------------------------------

// IsVariousArtist ("VARIOUS" or "VARIOUS ARTISTS") and ImageExtension come from musicbrainz_parse.h.
struct TVariousSplit {
  bool found = false;
  QString artist, title;  // trimmed parts before and after the separator
};
// Splits "Artist / Title" at the first " / ", else "Artist - Title" at the first " - " (blanks on both
// sides, so "Up-Tempo" or "AC/DC" stay whole).
TVariousSplit SplitVariousTitle(const QString& title);

// ---- applying to a tag -----------------------------------------------------------------------------

struct TOnlineApplyOptions {
  std::array<bool, kOnlineUseCount> use{};  // all off unless set
  bool clearOnline = true;       // [General] clearonline: an empty value clears the field
  bool variousSwitch = false;    // the panel's various-artists switch
  bool varArtists = true;        // [Online] varartists
  bool varKeepArtist = false;    // [Online] varartistskeep
  TOnlineApplyOptions() { use.fill(true); }
};
// The InvolvedPeople text of the credits: role "=" name ";" each (an empty part becomes one blank).
QString CreditsText(const std::vector<std::pair<QString, QString>>& credits);
// Album track t (1-based) into the tag held in `tag`, group by group as the use flags say. A track
// that does not exist (t < 1 or beyond the album) gives no per-track values: track, title and
// composer are left alone, never cleared. Then the various-artists split of the title.
void ApplyOnlineTrack(TUNItag& tag, const TOnlineAlbum& album, int t, const TOnlineApplyOptions& options);
// The duration warning of one applied row, empty when none: the album duration (rounded) and the
// row's differ by more than durDif seconds, both known and durDif > 0.
QString DurationMismatch(const TOnlineTrack& track, const QString& rowDur, const QString& file, int durDif);

// ---- sorting by duration ------------------------------------------------------------------------------

// One row of the order auto sort makes: `row` is the index into the given rows (-1: a new dummy row),
// `result` the text of its "result" cell.
struct TSortSlot {
  int row = -1;
  QString result;
};
// Rows are given by duration in seconds and whether they are dummy rows. Each album track takes the
// first free row of the same duration, then of a difference of 1 s and so on up to 20 s. The order
// returned puts the row that took track j at position j; a track nobody took gets a dummy row (a spare
// one of the given, else a new one) with result "jj~-"; rows without a track ("000~?") come last,
// spare dummies after them. So Apply all gives row i album track i.
std::vector<TSortSlot> AutoSortOrder(const std::vector<TOnlineTrack>& tracks, const std::vector<int>& rowSeconds,
                                     const std::vector<bool>& rowIsDummy);

// ---- cue sheets, clipboard and names ----------------------------------------------------------------

// A title as a cue sheet quotes it: '"' becomes "'", control characters go.
QString CueText(const QString& text);
// "mm:ss:ff" of a start in milliseconds (frames from the hundredths, rounded half to even).
QString CueIndexTime(qint64 ms);
// The whole cue sheet, lines ended by CR LF.
QString CueSheetText(const TOnlineAlbum& album);

// Titles of clipboard text: one per non-empty line; a leading "number." is dropped.
QStringList ClipboardTitles(const QString& text);

// A file name (without folder) from online text: control characters removed, illegal file-name
// characters replaced by `replacement`, trimmed, trailing dots dropped, capped at maxLength characters.
QString OnlineFileName(const QString& text, const QString& replacement, int maxLength = 120);
// The "Apply from ..." caption of album track i (1-based): two-digit number, " - ", title with "&"
// doubled for the menu.
QString ApplyFromCaption(int i, const QString& title);
// The placeholder name when no format is set: album + " - " + two-digit i + " - " + title + ".toget".
QString PlaceholderName(const QString& album, int i, const QString& title, const QString& replacement);
// The two-digit track text: zero-padded, longer numbers cut to their first two digits.
QString TwoDigits(int n);

}  // namespace zeb
