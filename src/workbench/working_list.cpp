/*
 * Keeps the working list: a grid with one row per tagged file, or a dummy row for no file, filled
 * from one shared tag object and shown through an optional view. Column definitions are built once
 * into a table with lookups by name and by tag field, and each row stores only its non-empty
 * cells. A scan walks folders, reads each supported file into the tag, lets the workflow compute
 * fields and a new name, and appends or refreshes a row through TagRow. AfterTagAdd then sorts,
 * marks name clashes and closes the update bracket that Scan opened. Edits flow back to the tag
 * through UpdateTagFromRow, and new names come back through NewNameFromTag; a file-to-row index is
 * rebuilt lazily whenever a change marks it dirty.
 */
#include "workbench/working_list.h"

#include <QCollator>
#include <QDate>
#include <QDir>
#include <QLocale>
#include <QTime>

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <bit>
#include <deque>

#include "app/base/file_rename.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "app/base/text_transforms.h"
#include "formats/tag_common.h"
#include "formats/tag_tokens.h"
#include "formats/tag_uni.h"
#include "workbench/file_mask.h"

namespace zeb {

// ---- columns ------------------------------------------------------------------------------------

namespace {

// Builds the column definitions in display order; a column's index is its position here, so the
// col constants and every row's cell slots depend on this order. Field columns are named "%" plus
// the lowercased token between its percent signs and carry their field number. Track and disc
// number sort as numbers, and the "%ren" column binds fldFilename with the new-name kind.
std::vector<TColumnDef> BuildColumns() {
  std::vector<TColumnDef> c;
  // A fixed column has field -1, so ColumnOfField never finds it, and it sorts as text unless told
  // otherwise.
  const auto fixed = [&c](const char* name, const char* header, TColumnKind kind, TSortKind sort = skText) {
    c.push_back({QString::fromLatin1(name), QString::fromLatin1(header), -1, kind, sort});
  };
  const auto fields = [&c](std::initializer_list<int> list) {
    for (int f : list) {
      const TFieldInfo& info = FieldCatalogue()[std::size_t(f)];
      QString token = QString::fromLatin1(info.token);  // "%AA%" -> "%aa"
      const QString name = u'%' + token.mid(1, token.size() - 2).toLower();
      const TSortKind sort = f == fldTrack || f == fldDiscNumber ? skTrack : skText;
      c.push_back({name, QString::fromLatin1(info.captionKey), f, ckField, sort});
    }
  };
  fixed("#", "#", ckRowNumber);
  fixed("skip", "_fld_skip_", ckSkip, skCheck);
  fixed("file", "_fld_F_", ckText);
  fixed("result", "_fld_result_", ckText);
  c.push_back({QStringLiteral("%ren"), QStringLiteral("_fld_ifren_"), fldFilename, ckNewName, skText});
  fields({fldTrack, fldArtist, fldTitle, fldAlbum, fldYear, fldGenre, fldComment});
  fields({fldAlbumArtist, fldDiscNumber, fldComposer, fldPublisher, fldOrigArtist, fldLanguage, fldCopyright,
          fldURL, fldEncodedBy, fldBPM});
  fixed("cover", "[_fld_PT_]", ckCheck, skCheck);
  fixed("lyr", "[_fld_LY_]", ckCheck, skCheck);
  fields({fldTones, fldStyles, fldMood, fldSituation, fldRating, fldQuality, fldTempo, fldType});
  fields({fldOrigAlbum, fldOrigYear, fldMixArtist});
  fixed("bit", "_fld_B_", ckText, skBitrate);
  fixed("vbr", "VBR", ckCheck, skCheck);
  fixed("sr", "_fld_ER_", ckText);
  fixed("ch", "_fld_M_", ckText);
  fixed("enc", "_fld_I_", ckText);
  fixed("dur", "_fld_H_", ckText, skDuration);
  fixed("size", "_fld_FS_", ckText, skSize);
  fixed("tsize", "_fld_TS_", ckText, skSize);
  // Adds one column for every field number in this inclusive range, in numeric order.
  for (int f = fldOriginalFilename; f <= fldWWWPublisher; ++f) fields({f});
  fixed("fp", "_fld_FP_", ckText);
  fixed("fd", "_fld_D_", ckText);
  fixed("fmd", "_fld_S1_", ckText);
  fixed("fmt", "_fld_S2_", ckText);
  fixed("ev2", "_fld_EN2_", ckText);
  fixed("tt", "_fld_TT_", ckText);
  fields({fldInitialKey});
  // Kept hidden; holds the tag-exists text, or kNoFileFlag for a row that stands for no file.
  fixed("clr_flg", "-", ckHidden);
  return c;
}

// Holds the column definitions with two lookups, built once. byName maps a column name to its
// index, and a repeated name keeps the last index because insert replaces. byField maps a field
// number to its column or -1; a field given two columns maps to the later one. The constructor
// stops the program through qFatal when more than 128 columns are defined.
struct TColumnTable {
  std::vector<TColumnDef> defs = BuildColumns();
  QHash<QString, int> byName;
  std::array<int, kFieldCount> byField;
  TColumnTable() {
    if (defs.size() > 128) qFatal("working list: more columns than a row has slots");
    byField.fill(-1);
    for (int i = 0; i < int(defs.size()); ++i) {
      byName.insert(defs[std::size_t(i)].name, i);
      if (defs[std::size_t(i)].kind == ckField) byField[std::size_t(defs[std::size_t(i)].field)] = i;
    }
  }
};

// A function-local static, so the table is built on first use whatever the order of static
// initialisation; the col constants below rely on that.
const TColumnTable& Columns() {
  static const TColumnTable table;
  return table;
}

// Field texts of at least this many characters go through the string pool instead of being shared
// with the previous row.
constexpr qsizetype kPooledLength = 512;

// Lets Cell return a reference even for a cell the row does not hold.
const QString& EmptyText() {
  static const QString empty;
  return empty;
}

// Characters at or below the space are dropped from the end.
QString TrimTrailingControl(const QString& s) {
  // Scans back from the end while the last character is at or below U+0020, so "abc\t\n " gives
  // "abc" and leading blanks stay.
  qsizetype n = s.size();
  while (n > 0 && s[n - 1].unicode() <= u' ') --n;
  return s.left(n);
}

// The replacement of illegal characters may itself hold none of them: a "/" there would put the file
// into a subfolder on renaming.
QString CleanNewName(const QString& name, const QString& replacement) {
  // The replacement changes with the settings only: cleaned once per value.
  thread_local QString lastReplacement, lastCleaned = CleanFileName(QString(), QString());
  // lastCleaned starts as the cleaned empty text, so a first call with an empty replacement needs
  // no cleaning.
  if (replacement != lastReplacement) {
    lastCleaned = CleanFileName(replacement, QString());
    lastReplacement = replacement;
  }
  return CleanFileName(name, lastCleaned);
}

// Text after the last "/": "a/b.mp3" gives "b.mp3", and a name without "/" comes back whole
// because lastIndexOf gives -1.
QString NameOf(const QString& file) { return file.mid(file.lastIndexOf(u'/') + 1); }

// QFileInfo's suffix is the text after the last dot: "x/song.flac" gives ".flac", and a name
// without a dot gives an empty text.
QString ExtensionOf(const QString& file) {
  const QString suffix = QFileInfo(file).suffix();
  return suffix.isEmpty() ? QString() : u'.' + suffix;
}

// Sets a cell, sharing the previous row's string when the value is the same (an album's artist or
// year), so that large lists hold such repeated texts once.
void SetShared(TWorkRow& row, int col, const QString& value, const TWorkRow* prev) {
  // Only a non-empty equal value is taken from the previous row; assigning that QString shares its
  // data through Qt's implicit sharing.
  if (prev) {
    const QString& p = prev->Cell(col);
    if (!p.isEmpty() && p == value) {
      row.SetCell(col, p);
      return;
    }
  }
  row.SetCell(col, value);
}

// Removes every character in drop and reads what is left as an integer, or 0 when it does not
// parse. "4:05" with ":" gives 405 and "12:00" gives 1200, so durations in one format order
// correctly; "1.234" with ".," gives 1234.
std::int64_t DigitsValue(QString s, QStringView drop) {
  for (QChar c : drop) s.remove(c);
  bool ok = false;
  const std::int64_t v = s.trimmed().toLongLong(&ok);
  return ok ? v : 0;
}

// The entries of a folder in one pass: visible files (links followed; broken links and other special
// files left out) and every subfolder, hidden ones included, each sorted by name without regard to
// letter case. The file type comes from the directory entry, so only links and file systems that
// do not report types cost a stat.
void ListFolder(const QString& folder, QStringList& files, QStringList& folders) {
  // Both lists are cleared first, so a folder that cannot be opened yields two empty lists.
  files.clear();
  folders.clear();
  const QByteArray path = QFile::encodeName(folder);
  DIR* dir = ::opendir(path.constData());
  if (!dir) return;
  while (const dirent* e = ::readdir(dir)) {
    const char* n = e->d_name;
    // Skips the "." and ".." entries.
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    unsigned char type = e->d_type;
    // stat follows the link. An entry it cannot read, such as a broken link, is skipped, and
    // anything that is neither a regular file nor a folder becomes DT_UNKNOWN and is dropped
    // below.
    if (type == DT_LNK || type == DT_UNKNOWN) {
      struct stat st;
      const QByteArray full = path + '/' + n;
      if (::stat(full.constData(), &st) != 0) continue;
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    // Files whose names start with a dot are dropped; folders are kept whatever their name.
    if (type == DT_REG && n[0] != '.') files << QFile::decodeName(n);
    else if (type == DT_DIR) folders << QFile::decodeName(n);
  }
  ::closedir(dir);
  // Strict ordering by name ignoring case: ASCII letters are lowercased and compared directly
  // until the first difference. At a non-ASCII character, or when one name is a prefix of the
  // other, QString::compare without case decides. Names equal but for case fall back to a
  // case-sensitive compare, so "AB" sorts before "ab" and the order never depends on input order.
  const auto byName = [](const QString& a, const QString& b) {
    // Most names are ASCII: their first difference decides without a look into the case tables.
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
      char16_t x = a[i].unicode(), y = b[i].unicode();
      if (x >= 0x80 || y >= 0x80) break;
      if (x >= u'A' && x <= u'Z') x += 32;
      if (y >= u'A' && y <= u'Z') y += 32;
      if (x != y) return x < y;
    }
    const int r = QString::compare(a, b, Qt::CaseInsensitive);
    return r != 0 ? r < 0 : a < b;
  };
  std::sort(files.begin(), files.end(), byName);
  std::sort(folders.begin(), folders.end(), byName);
}

}  // namespace

static_assert(kFieldCount <= 256);

const std::vector<TColumnDef>& WorkingListColumns() { return Columns().defs; }
int ColumnCount() { return int(Columns().defs.size()); }
int ColumnIndex(const QString& name) { return Columns().byName.value(name, -1); }
// Any field number outside the catalogue, and any field that has no column, gives -1.
int ColumnOfField(int field) {
  return field >= 0 && field < kFieldCount ? Columns().byField[std::size_t(field)] : -1;
}
QString ColumnCaption(int col) {
  // The header is passed through ExpandPlaceholders; an index out of range gives an empty caption.
  return col >= 0 && col < ColumnCount() ? ExpandPlaceholders(Columns().defs[std::size_t(col)].header) : QString();
}

namespace col {
// Looked up by name during static initialisation; a name that BuildColumns does not define yields
// -1, which Cell reads as empty and SetCell ignores.
const int Number = ColumnIndex(QStringLiteral("#")), Skip = ColumnIndex(QStringLiteral("skip")),
          File = ColumnIndex(QStringLiteral("file")), Result = ColumnIndex(QStringLiteral("result")),
          NewName = ColumnIndex(QStringLiteral("%ren")), Cover = ColumnIndex(QStringLiteral("cover")),
          Lyr = ColumnIndex(QStringLiteral("lyr")), Bit = ColumnIndex(QStringLiteral("bit")),
          Vbr = ColumnIndex(QStringLiteral("vbr")), Sr = ColumnIndex(QStringLiteral("sr")),
          Ch = ColumnIndex(QStringLiteral("ch")), Enc = ColumnIndex(QStringLiteral("enc")),
          Dur = ColumnIndex(QStringLiteral("dur")), Size = ColumnIndex(QStringLiteral("size")),
          TSize = ColumnIndex(QStringLiteral("tsize")), Fp = ColumnIndex(QStringLiteral("fp")),
          Fd = ColumnIndex(QStringLiteral("fd")), Fmd = ColumnIndex(QStringLiteral("fmd")),
          Fmt = ColumnIndex(QStringLiteral("fmt")), Ev2 = ColumnIndex(QStringLiteral("ev2")),
          Tt = ColumnIndex(QStringLiteral("tt")), ClrFlg = ColumnIndex(QStringLiteral("clr_flg")),
          Track = ColumnIndex(QStringLiteral("%r")), Disc = ColumnIndex(QStringLiteral("%di")),
          Comment = ColumnIndex(QStringLiteral("%c"));
}  // namespace col

// ---- row ----------------------------------------------------------------------------------------

QString NameClashText(TNameClash clash) {
  // ncNone and any other value give an empty text.
  switch (clash) {
    case ncRow: return QStringLiteral("Another row gets the same name");
    case ncFile: return QStringLiteral("A file of this name exists");
    case ncEmptyToken: return QStringLiteral("A variable of the rename format is empty");
    default: return QString();
  }
}

// Rank of a column among the cells the row holds: cells_ keeps only present cells in column order,
// so the slot is the count of set bits in used_ below col. With columns 0, 3 and 70 present,
// column 70 is in word 1 and gets slot 2 from word 0's two bits plus none below bit 6 of word 1.
std::size_t TWorkRow::Slot(int col) const {
  const std::size_t word = std::size_t(col) >> 6;
  std::size_t n = 0;
  for (std::size_t w = 0; w < word; ++w) n += std::size_t(std::popcount(used_[w]));
  return n + std::size_t(std::popcount(used_[word] & ((std::uint64_t(1) << (col & 63)) - 1)));
}

const QString& TWorkRow::Cell(int col) const {
  // A column out of range or not held reads as the shared empty text.
  if (col < 0 || col >= kMaxColumns || !Has(col)) return EmptyText();
  return cells_[Slot(col)];
}

void TWorkRow::SetCell(int col, const QString& value) {
  if (col < 0 || col >= kMaxColumns) return;
  // A held cell is overwritten even with an empty value, so its bit and slot remain; an empty
  // value for a cell not held stores nothing.
  if (Has(col)) {
    cells_[Slot(col)] = value;
  } else if (!value.isEmpty()) {
    // Inserting at the rank keeps cells_ in column order for the Slot arithmetic.
    cells_.insert(cells_.begin() + std::ptrdiff_t(Slot(col)), value);
    used_[std::size_t(col) >> 6] |= std::uint64_t(1) << (col & 63);
  }
}

// ---- comparison and formatting --------------------------------------------------------------------

const QCollator& TextCollator(bool noCase) {
  // Opening a collator costs far more than a comparison: one per locale and case switch is kept.
  struct TCached {
    // The locale the collator was made for; a change of the default locale yields a new entry.
    QLocale locale;
    bool noCase;
    // A copy configured for this locale and case mode; the cache returns references to it.
    QCollator collator;
  };
  thread_local std::deque<TCached> cache;  // references stay valid as it grows
  // A default-constructed QLocale is the current default locale, so each call checks the cache
  // against the locale of that moment.
  const QLocale locale;
  for (const TCached& c : cache)
    if (c.noCase == noCase && c.locale == locale) return c.collator;
  QCollator collator(locale);
  // Numeric mode compares runs of digits by value, so "track 2" sorts before "track 10".
  collator.setNumericMode(true);
  collator.setCaseSensitivity(noCase ? Qt::CaseInsensitive : Qt::CaseSensitive);
  cache.push_back({locale, noCase, collator});
  return cache.back().collator;
}

// Returns -1, 0 or 1 by the column's sort kind.
int CompareCells(const QString& a, const QString& b, TSortKind kind, bool noCase) {
  const auto three = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  switch (kind) {
    case skTrack: {
      bool okA = false, okB = false;
      // Compares only the part before "/": "3/12" against "10/12" compares 3 with 10. If either
      // side is not a number, the whole texts are collated.
      const int na = a.section(u'/', 0, 0).trimmed().toInt(&okA);
      const int nb = b.section(u'/', 0, 0).trimmed().toInt(&okB);
      if (okA && okB) return three(na, nb);
      return TextCollator(noCase).compare(a, b);
    }
    case skDuration: return three(DigitsValue(a, u":"), DigitsValue(b, u":"));
    case skSize: return three(DigitsValue(a, u".,"), DigitsValue(b, u".,"));
    // false orders before true, so an ascending sort puts unchecked rows first.
    case skCheck: return three(a == kChecked, b == kChecked);
    case skBitrate: return three(DigitsValue(a, u"~"), DigitsValue(b, u"~"));
    case skText:
    default: return TextCollator(noCase).compare(a, b);
  }
}


// ---- the list -----------------------------------------------------------------------------------

TWorkingList::TWorkingList(TUNItag& tag) : tag_(tag) {
  ResetIncrementalNumber();
}

void TWorkingList::ResetIncrementalNumber() { ResetTokenCounter(); }

int TWorkingList::IncrementalNumber() const { return TokenCounter(); }

// Rows are numbered from 1; a row out of range gives an empty text. The cell is returned as a
// copy.
QString TWorkingList::Cell(int row, int col) const {
  if (row < 1 || row > RowCount()) return QString();
  return Row(row).Cell(col);
}

void TWorkingList::SetCell(int row, int col, const QString& value) {
  if (row < 1 || row > RowCount() || col < 0 || col >= ColumnCount()) return;
  // These two columns decide which file a row stands for, so the file index must be rebuilt.
  if (col == col::File || col == col::ClrFlg) IndexDirty();
  TWorkRow& r = rows_[std::size_t(row - 1)];
  // A pending value set from outside the list's own computations (a script, a panel) is work to keep.
  const TColumnKind kind = WorkingListColumns()[std::size_t(col)].kind;
  // Only a changed tag field or new name marks the row modified; fixed cells never do.
  if ((kind == ckField || kind == ckNewName) && r.Cell(col) != value) r.SetModified(true);
  r.SetCell(col, value);
  // Notifies the view at once unless an update bracket is open.
  Changed(row);
}

QString TWorkingList::RowFile(int row) const {
  // A dummy row has no file even if its file cell holds text.
  if (row < 1 || row > RowCount() || Row(row).Cell(col::ClrFlg) == kNoFileFlag) return QString();
  return Row(row).Cell(col::File);
}

bool TWorkingList::RowProcessable(int row, bool rowMode, bool selected) const {
  if (row < 1 || row > RowCount()) return false;
  const TWorkRow& r = Row(row);
  // In row mode only selected rows count; a dummy row or a row whose skip box is checked never
  // counts.
  return r.Cell(col::ClrFlg) != kNoFileFlag && (!rowMode || selected) && !r.Checked(col::Skip);
}

// Appends a row marked as standing for no file and returns its 1-based number. The file index
// needs no change because a dummy row has no file.
int TWorkingList::AddDummyRow() {
  BeginUpdate();
  TWorkRow row;
  row.SetCell(col::ClrFlg, kNoFileFlag);
  row.SetChecked(col::Skip, false);
  rows_.push_back(std::move(row));
  EndUpdate();
  return RowCount();
}

int TWorkingList::FindFileRow(const QString& file) {
  // Rebuilt only after a change marked it dirty. When two rows hold the same path, the first row
  // wins; an unknown file gives 0.
  if (!fileIndexValid_) {
    fileIndex_.clear();
    fileIndex_.reserve(RowCount());
    for (int r = 1; r <= RowCount(); ++r) {
      const QString f = RowFile(r);
      if (!f.isEmpty() && !fileIndex_.contains(f)) fileIndex_.insert(f, r);
    }
    fileIndexValid_ = true;
  }
  return fileIndex_.value(file, 0);
}

void TWorkingList::Changed(int row) {
  // Inside BeginUpdate and EndUpdate single-row notices are suppressed; the view gets the whole
  // batch at EndUpdate.
  if (view_ && updateDepth_ == 0) view_->RowChanged(row);
}

void TWorkingList::BeginUpdate() {
  // Brackets nest through a depth counter: only the outermost pair reaches the view.
  if (updateDepth_++ == 0 && view_) view_->BeginRowsUpdate();
}

void TWorkingList::EndUpdate() {
  // An EndUpdate with no open bracket is ignored and never drives the depth below zero.
  if (updateDepth_ > 0 && --updateDepth_ == 0 && view_) view_->EndRowsUpdate();
}

// Computes the tag's new file name: the workflow's Rename writes fldFilename, or without a
// workflow the current file name is kept. The result is cleaned of illegal characters and written
// back, so the tag and the returned name agree.
QString TWorkingList::NewNameFromTag(bool runWorkflow) {
  if (workflow_) {
    workflow_->Rename(tag_, runWorkflow);
  } else {
    tag_.FieldSet(fldFilename, NameOf(tag_.FileName()));
  }
  const QString name = CleanNewName(tag_.FieldGet(fldFilename), IllegalCharReplacement());
  tag_.FieldSet(fldFilename, name);
  return name;
}

// The file's modification date and time as the locale writes them. One stat serves both cells, the
// local time comes from the C library (QDateTime would re-read the zone file for every file), and the
// texts of a day or a minute are made once.
TWorkingList::TFileTimeTexts TWorkingList::FileTimeTexts(const QString& file, std::int64_t knownTime) {
  // A knownTime of 0 or more is used as it is; a negative one makes the function stat the file,
  // and an empty path or a failed stat gives empty texts.
  time_t seconds = time_t(knownTime);
  if (knownTime < 0) {
    struct stat st;
    if (file.isEmpty() || ::stat(QFile::encodeName(file).constData(), &st) != 0) return {};
    seconds = st.st_mtime;
  }
  struct tm local;
  if (!localtime_r(&seconds, &local)) return {};
  // tm_yday stays below 400, so year times 400 plus day is unique per day: tm_year 124 and tm_yday
  // 60 give 49660.
  const qint64 day = qint64(local.tm_year) * 400 + local.tm_yday;
  // Minutes since midnight: 14:35 gives 875.
  const int minute = local.tm_hour * 60 + local.tm_min;
  auto d = dateTexts_.constFind(day);
  if (d == dateTexts_.constEnd()) {
    const QDate date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    d = dateTexts_.insert(day, QLocale().toString(date, QLocale::ShortFormat));
  }
  auto t = timeTexts_.constFind(minute);
  if (t == timeTexts_.constEnd())
    t = timeTexts_.insert(minute, QLocale().toString(QTime(local.tm_hour, local.tm_min), QLocale::ShortFormat));
  return {*d, *t};
}

// Returns the pool's stored copy so equal texts share one buffer; an empty value maps to the
// shared empty text without touching the pool.
const QString& TWorkingList::Intern(const QString& value) {
  if (value.isEmpty()) return EmptyText();
  auto it = pool_.constFind(value);
  if (it == pool_.constEnd()) it = pool_.insert(value);
  return *it;
}

// Remembers the last value per column: consecutive rows with the same bitrate or encoder skip the
// pool lookup. The memo is sized to the column count on first use.
const QString& TWorkingList::InternCell(int col, const QString& value) {
  if (lastCell_.empty()) lastCell_.resize(std::size_t(ColumnCount()));
  QString& last = lastCell_[std::size_t(col)];
  if (last != value) last = Intern(value);
  return last;
}

// Writes the cells taken from the file itself rather than from the tag fields: path, tag presence,
// properties, sizes, folder, date and time, encoding and tag caption.
void TWorkingList::FillFixedCells(TWorkRow& row, const QString& sFile) {
  const TTagData& d = tag_.Data();
  row.SetCell(col::File, sFile);
  row.SetCell(col::ClrFlg, InternCell(col::ClrFlg, tag_.TagExistsToString()));
  row.SetChecked(col::Cover, tag_.HasPictures());
  row.SetChecked(col::Lyr, tag_.HasLyrics());
  row.SetChecked(col::Vbr, d.VBR);
  row.SetCell(col::Bit, InternCell(col::Bit, d.Bitrate));
  row.SetCell(col::Sr, InternCell(col::Sr, d.SampleRate));
  row.SetCell(col::Ch, InternCell(col::Ch, d.Mode));
  row.SetCell(col::Enc, InternCell(col::Enc, d.EncoderUsed));
  auto dur = durationTexts_.constFind(d.Duration);
  // Duration texts are cached by the numeric duration, so each distinct length is formatted once.
  if (dur == durationTexts_.constEnd()) dur = durationTexts_.insert(d.Duration, tag_.DurationF());
  row.SetCell(col::Dur, *dur);
  // The file size is not interned, since it rarely repeats between files.
  row.SetCell(col::Size, FormatThousands(d.FileSize));
  row.SetCell(col::TSize, InternCell(col::TSize, FormatThousands(d.TagSize)));
  // The files of a scan come folder by folder: the folder's texts are made once.
  const QStringView folder = QStringView(sFile).left(sFile.lastIndexOf(u'/') + 1);
  // The empty test forces a first computation, and also a recomputation for a path without "/",
  // whose folder is empty.
  if (folder != lastFolder_ || lastFolder_.isEmpty()) {
    lastFolder_ = Intern(folder.toString());
    lastFolderName_ = Intern(LastFolder(lastFolder_));
  }
  row.SetCell(col::Fp, lastFolder_);
  row.SetCell(col::Fd, lastFolderName_);
  // Within a scan scanReadTime_ holds the time from the read; otherwise it is -1 and the file is
  // stat'ed.
  const TFileTimeTexts times = FileTimeTexts(sFile, scanReadTime_);
  row.SetCell(col::Fmd, times.date);
  row.SetCell(col::Fmt, times.time);
  row.SetCell(col::Ev2, InternCell(col::Ev2, tag_.Encoding()));
  row.SetCell(col::Tt, InternCell(col::Tt, tag_.TagCaption()));
}

// Writes the new name and every tag-field column from the tag. With prev set, short equal values
// share the previous row's string; refreshes pass null and share nothing.
void TWorkingList::FillFieldCells(TWorkRow& row, const TWorkRow* prev) {
  row.SetCell(col::NewName, tag_.FieldGet(fldFilename));
  const auto& defs = WorkingListColumns();
  for (int c = 0; c < int(defs.size()); ++c) {
    if (defs[std::size_t(c)].kind != ckField) continue;
    const int field = defs[std::size_t(c)].field;
    // A genre of several values is shown, as everywhere, in the genre getter's "/" form.
    const QString value = field == fldGenre ? tag_.Genre() : tag_.FieldGet(field);
    if (value.isEmpty()) {
      row.SetCell(c, value);  // clears the cell of a refreshed row; nothing to do for a new one
      continue;
    }
    // Long texts (lyrics, liner notes, an album-wide comment) are kept once however many rows hold
    // them; short ones would cost more in the pool than they save.
    if (value.size() >= kPooledLength) row.SetCell(c, Intern(value));
    else SetShared(row, c, value, prev);
  }
}

// Adds a row for sFile when iRow is 0, or refreshes row iRow, after running templates, rename and
// workflow on the tag. A row number out of range does nothing. Every path returns true.
bool TWorkingList::TagRow(const QString& sFile, int iRow) {
  if (iRow < 0 || iRow > RowCount()) return true;
  const bool tagsMode = iUpdMode == umTags || iUpdMode == umBoth;
  const bool namesMode = iUpdMode == umFilename || iUpdMode == umBoth;
  // The fields before the workflow runs, taken only when unchanged files may be left out.
  std::array<QString, kFieldCount> before;
  if (bIgnoreCorrect && tagsMode)
    for (int i = fldTrack; i <= fldReserved; ++i) before[std::size_t(i)] = tag_.FieldGet(i);

  // Templates first, then the rename without running the workflow, then the flow itself.
  if (workflow_) workflow_->ApplyTemplates(tag_);
  if (workflow_) {
    workflow_->Rename(tag_, false);
    workflow_->ApplyFlow(tag_, 0);
  } else {
    tag_.FieldSet(fldFilename, NameOf(sFile));
  }
  tag_.FieldSet(fldFilename, CleanNewName(tag_.FieldGet(fldFilename), IllegalCharReplacement()));

  // Only new rows can be left out: with bIgnoreCorrect, a file whose fields the run leaves
  // unchanged in tag mode, and whose computed name equals its current name in name mode, gets no
  // row. The token counter does not advance then.
  if (iRow == 0 && bIgnoreCorrect) {
    bool correct = true;
    if (tagsMode)
      for (int i = fldTrack; i <= fldReserved && correct; ++i) correct = before[std::size_t(i)] == tag_.FieldGet(i);
    if (namesMode && correct) correct = tag_.FieldGet(fldFilename) == NameOf(sFile);
    if (correct) return true;
  }

  BeginUpdate();
  // The last existing row before any append, used for string sharing.
  const TWorkRow* prev = RowCount() > 0 ? &rows_.back() : nullptr;
  if (iRow == 0) {
    TWorkRow row;
    row.Reserve(std::size_t(ColumnCount()));
    FillFixedCells(row, sFile);
    row.SetChecked(col::Skip, false);
    FillFieldCells(row, prev);
    row.Compact();
    rows_.push_back(std::move(row));
    iRow = RowCount();
    // The index is updated in place while valid, so appending during a scan does not force a
    // rebuild.
    if (fileIndexValid_ && !fileIndex_.contains(sFile)) fileIndex_.insert(sFile, iRow);
  } else {
    // Computed afresh from the file: whatever was typed into the row before is gone.
    TWorkRow& row = rows_[std::size_t(iRow - 1)];
    FillFieldCells(row, nullptr);
    // Computed afresh from the file, so the row no longer counts as modified.
    row.SetModified(false);
    Changed(iRow);
  }
  // Marks a row whose rename format has an empty variable; CheckNewNames turns it into
  // ncEmptyToken.
  rows_[std::size_t(iRow - 1)].SetEmptyToken(workflow_ && workflow_->RenameHasEmptyToken(tag_));
  EndUpdate();
  // Advances once for each row added or refreshed, so incremental numbers follow row order.
  SetTokenCounter(TokenCounter() + 1);
  return true;
}

// Rewrites a row entirely from the tag; 0 means the current row. The file cell may take the tag's
// file name, so the index is marked dirty.
void TWorkingList::UpdateRowFromTag(int iRow) {
  if (iRow == 0) iRow = iCurrentRow;
  if (iRow < 1 || iRow > RowCount()) return;
  IndexDirty();
  NewNameFromTag(true);
  TWorkRow& row = rows_[std::size_t(iRow - 1)];
  // A row that stands for no file stays one while the tag is bound to no file.
  const bool dummy = row.Cell(col::ClrFlg) == kNoFileFlag && tag_.FileName().isEmpty();
  FillFixedCells(row, tag_.FileName());
  // FillFixedCells wrote the tag-exists text; a dummy row gets its flag back.
  if (dummy) row.SetCell(col::ClrFlg, kNoFileFlag);
  FillFieldCells(row, nullptr);
  row.SetEmptyToken(workflow_ && workflow_->RenameHasEmptyToken(tag_));
  Changed(iRow);
}

// Copies row iRow's file and every tag-field cell into the tag; 0 means the current row. Fixed
// cells are not copied.
void TWorkingList::UpdateTagFromRow(int iRow) {
  if (iRow == 0) iRow = iCurrentRow;
  if (iRow < 1 || iRow > RowCount()) return;
  const TWorkRow& row = Row(iRow);
  // The genre cell shows several values joined with "/": while it still shows what the tag read from
  // this very file holds, the tag keeps its separate values instead of one joined value.
  const bool fromThisFile = tag_.FileName() == RowFile(iRow);
  tag_.SetFileName(RowFile(iRow));
  const auto& defs = WorkingListColumns();
  for (int c = 0; c < int(defs.size()); ++c) {
    const TColumnDef& def = defs[std::size_t(c)];
    if (def.kind != ckField) continue;
    if (def.field == fldGenre && fromThisFile && row.Cell(c) == tag_.Genre()) continue;
    tag_.FieldSet(def.field, row.Cell(c));
  }
}

void TWorkingList::AfterTagAdd(IScanProgress* progress) {
  // Keeps the chosen sort order after new rows are added.
  ReapplySort();
  // A scan computes the new names as Apply does: their clashes are marked alike.
  CheckNewNames([this](int row) { return RowProcessable(row, false, false); });
  // Closes the bracket opened in Scan, so AfterTagAdd must follow exactly one BeginUpdate.
  EndUpdate();
  iCurrentRow = RowCount() > 0 ? 1 : 0;
  if (progress) {
    // Status slot 0 takes the count of found files, slot 3 the first row's file.
    progress->ScanStatus(0, GetMsg(QStringLiteral("msgFOUND")) + QString::number(RowCount()) + u' ' +
                                GetMsg(QStringLiteral("msgFILES")));
    progress->ScanStatus(3, RowFile(1));
  }
}

// Scans one folder tree into the list and returns the row count. Without append the list, pool and
// index are emptied first; an empty index is valid, so appending rows keeps it current.
int TWorkingList::Scan(const QString& folder, const TScanOptions& options, IScanProgress* progress) {
  BeginUpdate();
  if (!options.bAppend) {
    rows_.clear();
    pool_.clear();
    fileIndex_.clear();
    fileIndexValid_ = true;
  }
  ResetIncrementalNumber();
  if (progress)
    progress->ScanStatus(0, GetMsg(QStringLiteral("msgSCAN")) + GetMsg(QStringLiteral("msgWAIT")) +
                                GetMsg(QStringLiteral("msgESC")));
  // Shared by the whole recursion: visited canonical folders, the cancel flag and the count of
  // supported files.
  QSet<QString> visited;
  bool stop = false;
  int supported = 0;
  ScanFolder(folder, options, progress, visited, stop, supported);
  AfterTagAdd(progress);
  return RowCount();
}

// Lists one folder, handles its supported files in name order, then recurses into subfolders if
// asked. A cancel from the progress sets stop, and every level returns as soon as it sees it.
void TWorkingList::ScanFolder(const QString& folder, const TScanOptions& options, IScanProgress* progress,
                              QSet<QString>& visited, bool& stop, int& supported) {
  // A folder reached again through a link is not scanned twice, so link cycles end.
  const QString canonical = QFileInfo(folder).canonicalFilePath();
  // A path that does not resolve has an empty canonical path and is skipped.
  if (canonical.isEmpty() || visited.contains(canonical)) return;
  visited.insert(canonical);
  if (progress) progress->ScanStatus(3, folder);
  QStringList files, subs;
  ListFolder(folder, files, subs);
  QString base = folder;
  if (!base.endsWith(u'/')) base += u'/';

  for (const QString& name : files) {
    // SupportedFile decides by file type and mask; other files are not counted.
    if (!SupportedFile(name, options.iFileType, options.sMask, true)) continue;
    const QString path = base + name;
    ++supported;
    const bool read = tag_.ReadFromFile(path);
    if (!filter_ || filter_->AcceptFile(tag_)) {
      // When appending, a file already listed is refreshed in its row instead of listed twice.
      const int existing = options.bAppend ? FindFileRow(path) : 0;
      const int count = RowCount();
      // The read's own fstat gives the row its date and time: no second look at the file.
      scanReadTime_ = read && tag_.FileName() == path ? tag_.ReadModifiedTime() : -1;
      TagRow(path, existing);
      scanReadTime_ = -1;
      // A new row exists only if the count grew, since TagRow may leave out an unchanged file:
      // from 10 to 11 rows gives row 11, no growth gives 0.
      const int row = existing > 0 ? existing : (RowCount() > count ? RowCount() : 0);
      // A file whose read failed still gets a row, marked with the error message in the result
      // column.
      if (!read && row > 0) rows_[std::size_t(row - 1)].SetCell(col::Result, GetMsg(QStringLiteral("msgERR")));
      // Status slot 1 takes the rows listed so far, slot 2 the supported files seen.
      if (progress) progress->ScanStatus(1, QString::number(RowCount()));
    }
    if (progress) {
      progress->ScanStatus(2, QString::number(supported));
      if (!progress->ScanContinues()) {
        stop = true;
        return;
      }
    }
  }
  if (!options.bSubFolders) return;
  for (const QString& sub : subs) {
    // With the setting on, each subfolder starts its numbering afresh.
    if (gVars().vars_num_reset) SetTokenCounter(gVars().vars_num_start);
    ScanFolder(base + sub, options, progress, visited, stop, supported);
    if (stop) return;
  }
}

// Applies a user's edit by column kind; read-only kinds are ignored without a notice.
void TWorkingList::EditCell(int row, int col, const QString& text) {
  if (row < 1 || row > RowCount() || col < 0 || col >= ColumnCount()) return;
  const TColumnDef& def = WorkingListColumns()[std::size_t(col)];
  TWorkRow& r = rows_[std::size_t(row - 1)];
  if (def.kind == ckField) {
    // The comment keeps trailing line breaks and blanks; other fields lose them.
    const QString value = col == col::Comment ? text : TrimTrailingControl(text);
    if (value != r.Cell(col)) r.SetModified(true);
    r.SetCell(col, value);
    const QString file = RowFile(row);
    // For a row with a file, the edit goes into the tag and the new name is recomputed, so a
    // change to, say, the title renames at once.
    if (!file.isEmpty()) {
      UpdateTagFromRow(row);
      const QString name = NewNameFromTag(true);
      if (name != r.Cell(col::NewName)) r.SetModified(true);
      r.SetCell(col::NewName, name);
      r.SetEmptyToken(workflow_ && workflow_->RenameHasEmptyToken(tag_));
    }
  } else if (def.kind == ckNewName) {
    QString name = text.trimmed();
    const QString ext = ExtensionOf(RowFile(row));
    // An emptied name stays empty: Update then renames nothing.
    if (!name.isEmpty() && !ext.isEmpty() && !name.contains(ext)) name += ext;
    name = CleanNewName(name, gVars().ren_illegal_repl);
    if (name != r.Cell(col)) {
      r.SetModified(true);
      r.SetEmptyToken(false);  // a name typed by hand is what the user wants, whatever the format says
    }
    r.SetCell(col, name);
  } else if (def.kind == ckSkip) {
    // Any text other than kChecked unchecks the box.
    r.SetCell(col, text == kChecked ? kChecked : kUnchecked);
  } else {
    return;  // read-only
  }
  Changed(row);
}

void TWorkingList::SetRowModified(int row, bool on) {
  // No notice when nothing changes or the row is out of range.
  if (row < 1 || row > RowCount() || Row(row).Modified() == on) return;
  rows_[std::size_t(row - 1)].SetModified(on);
  Changed(row);
}

int TWorkingList::ModifiedRowCount() const {
  return int(std::count_if(rows_.begin(), rows_.end(), [](const TWorkRow& r) { return r.Modified(); }));
}

// A null filter counts every modified row.
int TWorkingList::ModifiedRowCount(const std::function<bool(int row)>& which) const {
  int n = 0;
  for (int r = 1; r <= RowCount(); ++r)
    if (Row(r).Modified() && (!which || which(r))) ++n;
  return n;
}

// Marks each row's name clash in two passes and returns the number of marked rows. The first pass
// records where each row's file ends up after the run; the second checks each target against other
// rows and existing files. A row without a new name, or excluded by renames, keeps its path and
// has its mark cleared. Dummy rows take part in neither pass.
int TWorkingList::CheckNewNames(const std::function<bool(int row)>& renames) {
  const int n = RowCount();
  std::vector<QString> target(std::size_t(n) + 1);  // the new path of each row that moves
  QHash<QString, int> finalNames;                   // every row's path after the run: how many rows
  QHash<QString, int> currentRow;                   // a listed file's row
  finalNames.reserve(n);
  currentRow.reserve(n);
  for (int r = 1; r <= n; ++r) {
    const QString file = RowFile(r);
    if (file.isEmpty()) continue;
    currentRow.insert(file, r);
    const QString name = Row(r).Cell(col::NewName);
    if (!name.isEmpty() && (!renames || renames(r))) {
      const QString path = NewPathInFolder(file, name);
      if (!path.isEmpty() && path != file) target[std::size_t(r)] = path;
    }
    // Counts the final path of every row with a file: the target for a moving row, the current
    // file otherwise.
    ++finalNames[target[std::size_t(r)].isEmpty() ? file : target[std::size_t(r)]];
  }
  int marked = 0;
  for (int r = 1; r <= n; ++r) {
    TWorkRow& row = rows_[std::size_t(r - 1)];
    const QString& path = target[std::size_t(r)];
    TNameClash clash = ncNone;
    if (!path.isEmpty()) {
      if (finalNames.value(path) > 1) {
        // Two rows ending on one path both get ncRow: both renamed to "/m/a.mp3" gives a count of
        // 2.
        clash = ncRow;
      } else if (const int owner = currentRow.value(path); owner > 0) {
        // The file of a listed row that moves away first frees its name; one renamed later still
        // holds it when this row's turn comes.
        if (owner > r) clash = ncRow;
      } else if (QFileInfo::exists(path) && !QFileInfo(path).canonicalFilePath().isEmpty() &&
                 QFileInfo(path).canonicalFilePath() != QFileInfo(RowFile(r)).canonicalFilePath()) {
        clash = ncFile;  // same file under another letter case on a case-blind file system is no clash
      }
      // An empty variable is reported only when the name has no other clash.
      if (clash == ncNone && row.EmptyToken()) clash = ncEmptyToken;
    }
    if (clash != ncNone) ++marked;
    if (row.NameClash() != clash) {
      row.SetNameClash(clash);
      Changed(r);
    }
  }
  return marked;
}

// Empties the list, pool and index; the empty index counts as valid.
void TWorkingList::Clear() {
  BeginUpdate();
  rows_.clear();
  pool_.clear();
  fileIndex_.clear();
  fileIndexValid_ = true;
  iCurrentRow = 0;
  EndUpdate();
}

void TWorkingList::RemoveRows(std::vector<int> rows) {
  // Removing from the highest row down keeps the remaining numbers valid; duplicates are dropped
  // and numbers out of range ignored.
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  BeginUpdate();
  for (int r : rows)
    if (r >= 1 && r <= RowCount()) rows_.erase(rows_.begin() + (r - 1));
  IndexDirty();
  // The current row is clamped, and becomes 0 when the list is emptied.
  iCurrentRow = std::min(iCurrentRow, RowCount());
  EndUpdate();
}

// Moves one row by delta places and returns false for zero or a target out of range. Row 2 with
// delta 2 rotates rows 2 to 4, so the row lands at 4 and rows 3 and 4 move up.
bool TWorkingList::MoveRow(int row, int delta) {
  const int target = row + delta;
  if (row < 1 || row > RowCount() || target < 1 || target > RowCount() || delta == 0) return false;
  BeginUpdate();
  const auto from = rows_.begin() + (row - 1), to = rows_.begin() + (target - 1);
  if (delta > 0) std::rotate(from, from + 1, to + 1);
  else std::rotate(to, from, from + 1);
  IndexDirty();
  EndUpdate();
  return true;
}

void TWorkingList::SetSkip(TSkipCommand cmd, const std::vector<int>& rows) {
  const auto apply = [this, cmd](int r) {
    if (r < 1 || r > RowCount()) return;
    TWorkRow& row = rows_[std::size_t(r - 1)];
    // skipCheckAll checks, skipCheckNone unchecks, any other command toggles.
    row.SetChecked(col::Skip, cmd == skipCheckAll ? true : cmd == skipCheckNone ? false : !row.Checked(col::Skip));
  };
  BeginUpdate();
  // An empty row list applies the command to every row.
  if (rows.empty())
    for (int r = 1; r <= RowCount(); ++r) apply(r);
  else
    for (int r : rows) apply(r);
  EndUpdate();
}

void TWorkingList::Sort(int col, bool ascending) {
  if (col < 0 || col >= ColumnCount()) return;
  // Remembered so that ReapplySort after a scan or append restores the order.
  sortCol_ = col;
  sortAsc_ = ascending;
  ReapplySort();
}

void TWorkingList::ReapplySort() {
  // Nothing happens until a column was chosen, or with fewer than two rows.
  if (sortCol_ < 0 || rows_.size() < 2) return;
  const TSortKind kind = WorkingListColumns()[std::size_t(sortCol_)].sort;
  const bool noCase = gVars().ui_grid_NoCaseSort;
  const int c = sortCol_;
  const bool asc = sortAsc_;
  BeginUpdate();
  if (kind == skText) {
    // A text column sorts by collation keys, made once per row rather than once per comparison.
    const QCollator& collator = TextCollator(noCase);
    std::vector<std::pair<QCollatorSortKey, std::size_t>> keys;
    keys.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) keys.emplace_back(collator.sortKey(rows_[i].Cell(c)), i);
    // Stable, so rows with equal keys keep their previous order in either direction.
    std::stable_sort(keys.begin(), keys.end(), [asc](const auto& a, const auto& b) {
      const int r = a.first.compare(b.first);
      return asc ? r < 0 : r > 0;
    });
    std::vector<TWorkRow> sorted;
    sorted.reserve(rows_.size());
    for (const auto& k : keys) sorted.push_back(std::move(rows_[k.second]));
    rows_ = std::move(sorted);
  } else {
    // Other kinds compare through CompareCells for each pair, also stable.
    std::stable_sort(rows_.begin(), rows_.end(), [&](const TWorkRow& a, const TWorkRow& b) {
      const int r = CompareCells(a.Cell(c), b.Cell(c), kind, noCase);
      return asc ? r < 0 : r > 0;
    });
  }
  // Row numbers changed, so the file index must be rebuilt.
  IndexDirty();
  EndUpdate();
}

// Returns the first row after fromRow, wrapping round, whose cell contains text ignoring case, or
// -1. A column out of range searches every field, new-name and text column.
int TWorkingList::FindNext(const QString& text, int fromRow, int col) const {
  const int n = RowCount();
  if (text.isEmpty() || n == 0) return -1;
  const auto& defs = WorkingListColumns();
  std::vector<int> cols;
  if (col >= 0 && col < ColumnCount()) {
    cols.push_back(col);
  } else {
    for (int c = 0; c < int(defs.size()); ++c) {
      const TColumnKind k = defs[std::size_t(c)].kind;
      if (k == ckField || k == ckNewName || k == ckText) cols.push_back(c);
    }
  }
  const bool namesOnly = gVars().ui_grid_ShowOnlyFileNames;
  const int start = std::clamp(fromRow, 0, n);
  for (int k = 1; k <= n; ++k) {
    // With 5 rows and fromRow 3 the rows are visited as 4, 5, 1, 2, 3; fromRow 0 starts at row 1.
    const int r = (start + k - 1) % n + 1;
    const TWorkRow& row = Row(r);
    for (int c : cols) {
      const QString& cell = row.Cell(c);
      // When only names are shown, the file column matches against the name after the last "/", as
      // the grid shows it.
      const QStringView shown = c == col::File && namesOnly ? QStringView(cell).mid(cell.lastIndexOf(u'/') + 1)
                                                            : QStringView(cell);
      if (shown.contains(text, Qt::CaseInsensitive)) return r;
    }
  }
  return -1;
}

}  // namespace zeb
