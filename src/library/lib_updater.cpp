/*
 * Stores audio files' tags in the library database as volume, artist, album and track rows. After
 * Init clears the per-run work bits and SetVolume picks or adds the volume row, each Add reads a
 * file's tag, looks for its track row, and then finds or adds the artist and the album before
 * inserting or updating the track. These three steps run under one savepoint inside a transaction
 * that is committed every kBatchFiles files. UpdateFromTag runs the same steps for a tag already
 * in memory, and only for files the library already holds. Prepared statements, the last artist,
 * the last album and the picture and review files found per folder are cached across calls;
 * ForgetCaches must run whenever a rollback may have removed rows those caches name.
 */
#include "library/lib_updater.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlRecord>

#include <cstring>

#include "app/base/event_log.h"
#include "app/base/settings.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "library/lib_db.h"
#include "library/lib_schema.h"
#include "library/lib_volume.h"

namespace zeb {

namespace {

// Album work bits: what this run already did to an album.
constexpr int kBitFront = 1 << 1, kBitInside = 1 << 2, kBitBack = 1 << 3, kBitOther = 1 << 4, kBitCredits = 1 << 5,
              kBitReview = 1 << 6;
// Artist work bit: the sort name was written in this run.
constexpr int kBitAltName = 1 << 1;

// Upper limit on the bytes read from a review file: 1 << 20 = 1048576, so any text beyond the
// first MiB is dropped.
constexpr qint64 kMaxReviewFileBytes = 1 << 20;

// Strips every character below code 33 (controls and space) from both ends. For example, "\x01
// Abba\t" becomes "Abba".
QString Trimmed(const QString& s) {
  qsizetype b = 0, e = s.size();
  while (b < e && s[b].unicode() < 33) ++b;
  while (e > b && s[e - 1].unicode() < 33) --e;
  return s.mid(b, e - b);
}

// The value cut to the column's width. Never a null text: that would be bound as NULL, which no
// look-up by name finds again.
QString Cut(const QString& s, int n) {
  if (s.isNull()) return QStringLiteral("");
  // Example: Cut("Abcdef", 3) gives "Abc", and a shorter text comes back as it is.
  return s.size() > n ? s.left(n) : s;
}

// Like Cut without a width, for columns whose text is stored whole (comment, lyrics, duration
// text, sample rate, MD5).
QString Whole(const QString& s) { return s.isNull() ? QStringLiteral("") : s; }

// Example: "*front*.jpg; ;cover.jpg" gives {"*front*.jpg", "cover.jpg"}. Parts that are blank
// after trimming are dropped.
QStringList SplitMasks(const QString& s) {
  QStringList out;
  for (const QString& m : s.split(u';', Qt::SkipEmptyParts)) {
    const QString t = m.trimmed();
    if (!t.isEmpty()) out << t;
  }
  return out;
}

// A mask matches only when its match starts at 0 and covers the whole name, ignoring case. So
// "cover.jpg" matches "Cover.JPG" but not "mycover.jpg". Each mask's expression is rebuilt on
// every call.
bool MatchesMask(const QString& name, const QStringList& masks) {
  for (const QString& m : masks) {
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(m, QRegularExpression::UnanchoredWildcardConversion),
                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = re.match(name);
    if (match.hasMatch() && match.capturedStart() == 0 && match.capturedLength() == name.size()) return true;
  }
  return false;
}

// Accepts 1 to 8 ASCII letters or digits. "jpeg" passes, while "svg+xml" fails and is then judged
// by its bytes instead.
bool IsPlainKind(const QString& kind) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
  return re.match(kind).hasMatch();
}

// Needs more than three bytes, beginning with the three signature bytes shown.
bool IsJpeg(const QByteArray& data) { return data.size() > 3 && data.startsWith("\xFF\xD8\xFF"); }

// A track row by its key, its columns in the order of TrkColumns (an upgraded file may hold them in
// another order).
const QString& TrkRowQuery() {
  // The text is built once, on first use. Callers take the row's id from stored column 0, so
  // TrkColumns must list the key first.
  static const QString sql = [] {
    QStringList names;
    for (const char* c : TrkColumns()) names << QLatin1String(c);
    return QStringLiteral("SELECT ") + names.join(u',') +
           QStringLiteral(" FROM trk WHERE vol_id=? AND path=? AND file=? LIMIT 1");
  }();
  return sql;
}

// Whether the stored row (values by the trk columns' positions) already holds every value, the update
// date aside.
bool Unchanged(const QVariantList& stored, const std::vector<const char*>& columns, const std::vector<int>& where,
               const QVariantList& values) {
  // where[i] is the position of columns[i] in the stored row. A negative position is skipped only
  // for upd_date; for any other column it forces a write. Integers are compared as 64-bit numbers,
  // and everything else as text, where a stored NULL equals an empty value. For example, stored
  // NULL against "" counts as unchanged.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (where[i] < 0) {
      if (std::strcmp(columns[i], "upd_date") == 0) continue;
      return false;
    }
    const QVariant& now = stored[where[i]];
    const QVariant& v = values[qsizetype(i)];
    const int type = v.typeId();
    if (type == QMetaType::Int || type == QMetaType::LongLong) {
      if (now.isNull() || now.toLongLong() != v.toLongLong()) return false;
    } else if (now.isNull() ? !v.toString().isEmpty() : now.toString() != v.toString()) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Cached state of one alb row: its key, artist and cut name, whether its year is empty, its u_tmp
// work bits, and whether each picture, review and credits column holds data. FindOrAddAlbum fills
// it and keeps the last one in lastAlbum_.
struct TLIBUpdater::TAlbumRow {
  int id = -1;
  int artId = -1;
  QString name;
  bool yearEmpty = true;
  int u = 0;
  bool hasFront = false, hasBack = false, hasInside = false, hasOther = false, hasReview = false,
       hasCredits = false;
};

TLIBUpdater::TLIBUpdater(TdmLIB& lib)
    : lib_(lib), tag_(std::make_unique<TUNItag>()), today_(QDate::currentDate().toString(Qt::ISODate)) {
  LoadOptions();
}

TLIBUpdater::~TLIBUpdater() {
  // Commits any open batch before the cached statements are deleted. The statements held in
  // trkStatements_ point into statements_, so only statements_ is freed.
  Commit();
  for (QSqlQuery* q : statements_) delete q;
}

// Picture and review masks are split and trimmed. The slAltUpTo cut strings are kept untrimmed, so
// their spaces count in SortName.
void TLIBUpdater::LoadOptions() {
  const TgVars& g = gVars();
  slPicFileFront = SplitMasks(g.lib_pic_frontmask);
  slPicFileBack = SplitMasks(g.lib_pic_backmask);
  slPicFileInside = SplitMasks(g.lib_pic_insidemask);
  slPicFileOther = SplitMasks(g.lib_pic_othermask);
  slRevFile = SplitMasks(g.lib_rev_mask);
  slAltUpTo = g.lib_altartupto.split(u';', Qt::SkipEmptyParts);
  // Clearing the remembered folders makes the next lookup scan the folder again with the new
  // masks.
  sPicFolder.clear();
  sRevFolder.clear();
}

// Statements are cached by their exact SQL text, prepared once and reused. Every caller must
// finish() a SELECT before the same statement is bound again.
QSqlQuery& TLIBUpdater::Prepared(const QString& sql) {
  QSqlQuery*& q = statements_[sql];
  if (!q) {
    q = new QSqlQuery(lib_.Db());
    q->setForwardOnly(true);
    q->prepare(sql);
  }
  return *q;
}

// Logs the text as an error and returns false, so callers can write "return Fail(...)".
bool TLIBUpdater::Fail(const QString& text, const QString& file) {
  Log(text, file, lkError);
  return false;
}

bool TLIBUpdater::Begin() {
  // A second call while a transaction is open does nothing and does not reset the batch counter.
  if (inTransaction_) return true;
  inTransaction_ = lib_.Db().transaction();
  filesInTransaction_ = 0;
  return inTransaction_;
}

bool TLIBUpdater::Commit() {
  if (!inTransaction_) return true;
  // The flag is cleared before the commit, so a failed commit is not tried again. The rollback
  // then discards the whole batch.
  inTransaction_ = false;
  filesInTransaction_ = 0;
  QSqlDatabase db = lib_.Db();
  if (db.commit()) return true;
  Log(db.lastError().text(), lib_.FileName(), lkError);
  db.rollback();
  return false;
}

void TLIBUpdater::ForgetCaches() {
  lastArtistName_.clear();
  lastArtistId_ = -1;
  lastAlbum_.reset();
}

bool TLIBUpdater::Init() {
  // The caches name rows from an earlier run, which may no longer match the database.
  ForgetCaches();
  today_ = QDate::currentDate().toString(Qt::ISODate);
  FAddedFiles = FUpdatedFiles = FAddedAlbums = FUpdatedAlbums = FAddedArtists = FUpdatedArtists = 0;
  QSqlQuery q(lib_.Db());
  // u_tmp holds the per-run work bits (kBitFront and the others, kBitAltName). Clearing them lets
  // each artist and album do its one-time work once in this run.
  if (q.exec(QStringLiteral("UPDATE alb SET u_tmp=0 WHERE u_tmp<>0")) &&
      q.exec(QStringLiteral("UPDATE art SET u_tmp=0 WHERE u_tmp<>0")))
    return true;
  lastError_ = q.lastError().text();
  return false;
}

bool TLIBUpdater::SetVolume(int iID, const QString& sDrive, const QString& sSerial, const QString& sName,
                            const QString& sVolume, const QString& sType, const QString& sOther) {
  sVolDrive = sDrive;
  sVolSerial = sSerial;
  sVolName = sName;
  sVolLabel = sVolume;
  sVolType = sType;
  sVolOther = sOther;
  iVolDriveLen = int(sDrive.size());
  // The placeholder -999 makes Add return Failed until a volume row is found or inserted.
  iVolID = -999;
  QSqlQuery q(lib_.Db());
  q.prepare(QStringLiteral("SELECT id FROM vol WHERE id=?"));
  q.addBindValue(iID);
  // An existing row is reused as it is, and the new drive, serial and other values are not written
  // to it.
  if (q.exec() && q.next()) {
    iVolID = iID;
    return true;
  }
  q.prepare(QStringLiteral("INSERT INTO vol (drive, serial, name, volume, type, other) VALUES (?, ?, ?, ?, ?, ?)"));
  for (const QString& v : {sDrive, sSerial, sName, sVolume, sType, sOther}) q.addBindValue(Whole(v));
  if (!q.exec()) {
    Log(q.lastError().text(), sDrive, lkError);
    return false;
  }
  // A new row gets its own key, which may differ from iID.
  iVolID = q.lastInsertId().toInt();
  return true;
}

// Example: "The Beatles feat. X" with cutAt {" feat."} becomes "The Beatles". Mode 1 then gives
// "Beatles", and mode 2 gives "Beatles,The" (" Beatles" + "," + "The", trimmed). Only the first
// cut string found, in list order, applies. Any other mode keeps the leading "The ".
QString TLIBUpdater::SortName(const QString& name, const QStringList& cutAt, int theMode) {
  QString s = name;
  for (const QString& cut : cutAt) {
    if (cut.isEmpty()) continue;
    const qsizetype at = s.indexOf(cut);
    if (at >= 0) {
      s = s.left(at).trimmed();
      break;
    }
  }
  if (s.left(4).compare(QLatin1String("The "), Qt::CaseInsensitive) == 0) {
    if (theMode == 1)
      s = s.mid(3);
    else if (theMode == 2)
      s = s.mid(3) + u',' + s.left(3);
  }
  return s.trimmed();
}

QString TLIBUpdater::PictureKind(const QByteArray& mime, const QByteArray& data) {
  // Example: "image/JPEG" becomes "jpeg", which is not normalised to "jpg". A type that is not
  // plain falls back to the data's first bytes, and a null string means the kind is unknown.
  QString kind = QString::fromLatin1(mime).trimmed();
  if (kind.startsWith(QLatin1String("image/"), Qt::CaseInsensitive)) kind = kind.mid(6);
  if (IsPlainKind(kind)) return kind.toLower();
  if (IsJpeg(data)) return QStringLiteral("jpg");
  if (data.startsWith("\x89PNG")) return QStringLiteral("png");
  if (data.startsWith("GIF8")) return QStringLiteral("gif");
  if (data.startsWith("BM")) return QStringLiteral("bmp");
  return QString();
}

int TLIBUpdater::FindOrAddArtist(const QString& text) {
  // The stored name is cut to the column's width, so the look-up must use the cut name too, or a
  // longer name would never find its own row.
  const QString name = Cut(text, 100);
  // Within a run an artist's work is done at its first file, so the previous file's artist needs no
  // second look.
  if (lastArtistId_ >= 0 && name == lastArtistName_) return lastArtistId_;
  const int id = FindOrAddArtistRow(name);
  lastArtistName_ = name;
  // A failed look-up stores -1, which the check above never returns, so the next file tries again.
  lastArtistId_ = id;
  return id;
}

int TLIBUpdater::FindOrAddArtistRow(const QString& name) {
  // If several rows share the name, the one with the lowest id is used.
  QSqlQuery& find = Prepared(QStringLiteral("SELECT id, u_tmp FROM art WHERE name=? ORDER BY id LIMIT 1"));
  find.addBindValue(name);
  if (!find.exec()) return -1;
  if (find.next()) {
    const int id = find.value(0).toInt();
    const int u = find.value(1).toInt();
    // Frees the cached SELECT before other statements run and before the next bind.
    find.finish();
    // The sort name is written at most once per run per artist, and is always recomputed from the
    // current cut strings and mode.
    if (u & kBitAltName) return id;
    QSqlQuery& upd = Prepared(QStringLiteral("UPDATE art SET altname=?, u_tmp=? WHERE id=?"));
    upd.addBindValue(Cut(SortName(name, slAltUpTo, gVars().lib_altartthe), 100));
    upd.addBindValue(u | kBitAltName);
    upd.addBindValue(id);
    if (!upd.exec()) return -1;
    ++FUpdatedArtists;
    return id;
  }
  find.finish();
  QSqlQuery& add = Prepared(QStringLiteral("INSERT INTO art (name, altname, u_tmp) VALUES (?, ?, ?)"));
  add.addBindValue(name);
  add.addBindValue(Cut(SortName(name, slAltUpTo, gVars().lib_altartthe), 100));
  add.addBindValue(kBitAltName);
  if (!add.exec()) return -1;
  ++FAddedArtists;
  return add.lastInsertId().toInt();
}

// Results are cached per folder. A second call for the same folder only reports whether any slot
// was filled. Each slot takes the first matching name in entryList order, and one file may fill
// several slots.
bool TLIBUpdater::FindFolderFiles(const QString& folder) {
  if (folder == sPicFolder) return !(sPicFileFront.isEmpty() && sPicFileBack.isEmpty() && sPicFileInside.isEmpty() &&
                                     sPicFileOther.isEmpty());
  sPicFolder = folder;
  sPicFileFront.clear();
  sPicFileBack.clear();
  sPicFileInside.clear();
  sPicFileOther.clear();
  // With no masks configured, the folder is never read.
  if (slPicFileFront.isEmpty() && slPicFileBack.isEmpty() && slPicFileInside.isEmpty() && slPicFileOther.isEmpty())
    return false;
  const QDir dir(folder);
  // Only JPEG files are taken, whatever the masks say; "cover.JPG" is one too.
  const QStringList names = dir.entryList({QStringLiteral("*.jpg")}, QDir::Files | QDir::Readable);
  struct Slot {
    const QStringList& masks;
    QString& found;
  };
  Slot slotList[] = {{slPicFileFront, sPicFileFront}, {slPicFileBack, sPicFileBack},
                  {slPicFileInside, sPicFileInside}, {slPicFileOther, sPicFileOther}};
  for (const QString& name : names)
    for (Slot& s : slotList)
      if (!s.masks.isEmpty() && s.found.isEmpty() && MatchesMask(name, s.masks)) s.found = dir.filePath(name);
  return !(sPicFileFront.isEmpty() && sPicFileBack.isEmpty() && sPicFileInside.isEmpty() && sPicFileOther.isEmpty());
}

// Cached per folder like the pictures. The first *.txt file that matches a review mask is taken,
// and an empty result means none was found.
QString TLIBUpdater::FindReviewFile(const QString& folder) {
  if (folder == sRevFolder) return sRevFile;
  sRevFolder = folder;
  sRevFile.clear();
  if (slRevFile.isEmpty()) return sRevFile;
  const QDir dir(folder);
  for (const QString& name : dir.entryList({QStringLiteral("*.txt")}, QDir::Files | QDir::Readable))
    if (MatchesMask(name, slRevFile)) {
      sRevFile = dir.filePath(name);
      break;
    }
  return sRevFile;
}

// Pictures, review and credits of an album from the tag and the folder. A value already stored is
// never replaced by an empty one: the user may have put it there.
void TLIBUpdater::AlbumExtras(TAlbumRow& row, const TUNItag& tag, QHash<QString, QVariant>& changes) {
  const TgVars& g = gVars();
  // A column is skipped when its bit is already set in this run, or when it holds data and
  // lib_pic_upd is off. The bit is set even when data is empty, so the column is not tried again
  // this run. This applies to later tracks of the album too.
  auto putPicture = [&](const char* column, bool stored, int bit, const QByteArray& data, const QString& kind) {
    if ((row.u & bit) || (stored && !g.lib_pic_upd)) return;
    if (!data.isEmpty()) {
      changes.insert(QLatin1String(column), data);
      changes.insert(QLatin1String(column) + QStringLiteral("_type"), kind);
    }
    row.u |= bit;
  };
  // The tag's first picture goes to the front column, whatever picture it is.
  if (g.lib_pic_tag && tag.PicCount() > 0) {
    const TPictureInfo pic = tag.GetPicture(0);
    putPicture("pic_front", row.hasFront, kBitFront, pic.Data, PictureKind(pic.mime, pic.Data));
  }
  if (g.lib_pic_folder && FindFolderFiles(QFileInfo(sCurrentFile).path())) {
    auto fromFile = [&](const char* column, bool stored, int bit, const QString& file) {
      if (file.isEmpty() || (row.u & bit) || (stored && !g.lib_pic_upd)) return;
      QFile f(file);
      QByteArray data;
      if (f.open(QIODevice::ReadOnly)) data = f.readAll();
      // A file that is not a JPEG image leaves the column as it was.
      putPicture(column, stored, bit, IsJpeg(data) ? data : QByteArray(), QStringLiteral("jpg"));
    };
    fromFile("pic_front", row.hasFront, kBitFront, sPicFileFront);
    fromFile("pic_back", row.hasBack, kBitBack, sPicFileBack);
    fromFile("pic_inside", row.hasInside, kBitInside, sPicFileInside);
    fromFile("pic_other", row.hasOther, kBitOther, sPicFileOther);
  }
  // A review is looked for only if this run has not already set one, and only if the column is
  // empty or updates are allowed. The tag comment is tried before the review file.
  const bool reviewOpen = !(row.u & kBitReview) && (!row.hasReview || g.lib_rev_upd);
  if (reviewOpen && g.lib_rev_tag) {
    const QString comment = tag.FieldGet(fldComment);
    // Example: with lib_rev_tag_length 200, a comment of 150 characters is not taken as a review.
    // StoreTrack applies the same length test before clearing the comment.
    if (!comment.isEmpty() && comment.size() >= g.lib_rev_tag_length) {
      changes.insert(QStringLiteral("review"), comment);
      row.u |= kBitReview;
    }
  }
  if (reviewOpen && !(row.u & kBitReview) && g.lib_rev_file) {
    const QString file = FindReviewFile(QFileInfo(sCurrentFile).path());
    QFile f(file);
    if (!file.isEmpty() && f.open(QIODevice::ReadOnly)) {
      const QString text = QString::fromUtf8(f.read(kMaxReviewFileBytes));
      if (!text.isEmpty()) {
        changes.insert(QStringLiteral("review"), text);
        row.u |= kBitReview;
      }
    }
  }
  // Credits come from the tag's involved-people field and follow the same set-once and keep-stored
  // rules.
  if (g.lib_cre_tag && !(row.u & kBitCredits) && (!row.hasCredits || g.lib_cre_upd)) {
    const QString credits = tag.FieldGet(fldInvolvedPeople);
    if (!credits.isEmpty()) {
      changes.insert(QStringLiteral("credits"), credits);
      row.u |= kBitCredits;
    }
  }
}

int TLIBUpdater::FindOrAddAlbum(int artId, const TUNItag& tag, bool withExtras) {
  // Lookups and inserts use the trimmed name cut to 100 characters, so the same name finds its row
  // again.
  const QString name = Cut(Trimmed(tag.FieldGet(fldAlbum)), 100);
  QSqlQuery& find = Prepared(QStringLiteral(
      "SELECT id, albyear, u_tmp, length(pic_front)>0, length(pic_back)>0, length(pic_inside)>0, "
      "length(pic_other)>0, length(review)>0, length(credits)>0 FROM alb WHERE art_id=? AND name=? "
      "ORDER BY id LIMIT 1"));
  TAlbumRow row;
  bool appended = false;
  QHash<QString, QVariant> changes;
  const QString year = tag.FieldGet(fldYear);
  const bool cached = lastAlbum_ && lastAlbum_->artId == artId && lastAlbum_->name == name;
  // Values are bound only when the SELECT will run; otherwise they would be left on the unexecuted
  // statement and spoil its next use.
  if (!cached) {
    find.addBindValue(artId);
    find.addBindValue(name);
  }
  if (cached) {
    row = *lastAlbum_;
    // For a cached album, only a missing year is filled in. The other album fields keep the values
    // of the track that added it.
    if (row.yearEmpty && !year.isEmpty()) changes.insert(QStringLiteral("albyear"), Cut(year, 10));
  } else if (!find.exec()) {
    return -1;
  } else if (find.next()) {
    row.id = find.value(0).toInt();
    row.yearEmpty = find.value(1).toString().isEmpty();
    if (row.yearEmpty && !year.isEmpty()) changes.insert(QStringLiteral("albyear"), Cut(year, 10));
    row.u = find.value(2).toInt();
    row.hasFront = find.value(3).toBool();
    row.hasBack = find.value(4).toBool();
    row.hasInside = find.value(5).toBool();
    row.hasOther = find.value(6).toBool();
    row.hasReview = find.value(7).toBool();
    row.hasCredits = find.value(8).toBool();
    find.finish();
  } else {
    find.finish();
    // A new album takes its year, genre, styles, tones, type and compilation flag from the first
    // track that names it.
    QSqlQuery& add = Prepared(QStringLiteral(
        "INSERT INTO alb (art_id, name, albyear, albgenre, albstyles, albtones, albtype, compilation) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    add.addBindValue(artId);
    add.addBindValue(name);
    add.addBindValue(Cut(year, 10));
    add.addBindValue(Cut(tag.Genre(), 50));
    add.addBindValue(Cut(tag.FieldGet(fldStyles), 255));
    add.addBindValue(Cut(tag.FieldGet(fldTones), 255));
    add.addBindValue(Cut(tag.FieldGet(fldType), 20));
    add.addBindValue(tag.FieldGet(fldCompilation) == QLatin1String("1") ? 1 : 0);
    if (!add.exec()) return -1;
    row.id = add.lastInsertId().toInt();
    row.yearEmpty = Cut(year, 10).isEmpty();
    appended = true;
    ++FAddedAlbums;
  }
  const int before = row.u;
  // An album with an empty name never gets pictures, review or credits.
  if (withExtras && !name.isEmpty()) AlbumExtras(row, tag, changes);
  if (row.u != before) changes.insert(QStringLiteral("u_tmp"), row.u);
  if (!changes.isEmpty()) {
    QStringList sets;
    // The SET list and the bound values come from two passes over the same unchanged hash, so
    // their orders match.
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) sets << it.key() + QStringLiteral("=?");
    QSqlQuery upd(lib_.Db());
    upd.prepare(QStringLiteral("UPDATE alb SET ") + sets.join(u',') + QStringLiteral(" WHERE id=?"));
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) upd.addBindValue(it.value());
    upd.addBindValue(row.id);
    if (!upd.exec()) return -1;
    // An existing album counts as updated only on its first work in this run, when it had no bits
    // before and has some now.
    if (!appended && before == 0 && row.u != 0) ++FUpdatedAlbums;
    if (changes.contains(QStringLiteral("albyear"))) row.yearEmpty = false;
    row.hasFront |= changes.contains(QStringLiteral("pic_front"));
    row.hasBack |= changes.contains(QStringLiteral("pic_back"));
    row.hasInside |= changes.contains(QStringLiteral("pic_inside"));
    row.hasOther |= changes.contains(QStringLiteral("pic_other"));
    row.hasReview |= changes.contains(QStringLiteral("review"));
    row.hasCredits |= changes.contains(QStringLiteral("credits"));
  }
  row.artId = artId;
  row.name = name;
  // Remembering the row lets the next track of the same album skip the SELECT and the extras
  // already done.
  lastAlbum_ = std::make_unique<TAlbumRow>(row);
  return row.id;
}

bool TLIBUpdater::StoreTrack(int id, int volId, int artId, int albId, const QString& path, const QString& file,
                             const TUNItag& tag, bool isNew, const QVariantList* stored) {
  const TgVars& g = gVars();
  const TTagData& d = tag.Data();
  std::vector<const char*> columns;
  columns.reserve(64);
  QVariantList values;
  values.reserve(64);
  auto put = [&](const char* column, const QVariant& v) {
    columns.push_back(column);
    values << v;
  };
  auto text = [&](const char* column, int field, int width) { put(column, Cut(tag.FieldGet(field), width)); };
  put("vol_id", volId);
  put("art_id", artId);
  put("alb_id", albId);
  put("path", path);
  put("file", file);
  put("filetype", Cut(QFileInfo(file).suffix(), 10));
  put(isNew ? "ins_date" : "upd_date", today_);
  text("track", fldTrack, 10);
  text("title", fldTitle, 100);
  put("genre", Cut(tag.Genre(), 50));
  text("year_", fldYear, 10);
  const QString comment = tag.FieldGet(fldComment);
  // When the comment qualifies as a review and lib_rev_tag_clearcomment is on, the track's comment
  // column is written empty.
  const bool commentIsReview = g.lib_rev_tag_clearcomment && g.lib_rev_tag && comment.size() >= g.lib_rev_tag_length;
  put("comment", commentIsReview ? QStringLiteral("") : Whole(comment));
  text("styles", fldStyles, 255);
  text("tones", fldTones, 255);
  text("mood", fldMood, 50);
  text("situation", fldSituation, 255);
  text("rating", fldRating, 20);
  text("quality", fldQuality, 20);
  text("tempo", fldTempo, 50);
  text("type", fldType, 50);
  text("albumartist", fldAlbumArtist, 100);
  text("oriperformer", fldOrigArtist, 100);
  text("publisher", fldPublisher, 100);
  text("discnumber", fldDiscNumber, 10);
  text("bpm", fldBPM, 10);
  text("orialbum", fldOrigAlbum, 100);
  text("composer", fldComposer, 100);
  text("lang", fldLanguage, 50);
  text("url", fldURL, 50);
  text("copyright", fldCopyright, 50);
  put("lyrics", Whole(tag.FieldGet(fldLyrics)));
  put("bitrate", d.Bitrate.toInt());
  put("chanelmode", Cut(d.Mode, 15));
  put("filesize", qint64(d.FileSize));
  put("duration", d.Duration);
  put("durationf", Whole(tag.DurationF()));
  put("samplerate", Whole(d.SampleRate));
  put("vbr", d.VBR ? 1 : 0);
  put("encoder", Cut(d.EncoderUsed, 50));
  const qint64 audio = tag.AudioSize();
  put("audiosize", audio);
  // The tag size is the file size minus the audio size. For example, 5000000 bytes with 4900000
  // bytes of audio gives 100000.
  put("tagsize", qint64(d.FileSize) - audio);
  if (isNew ? g.lib_md5 : g.lib_md5_upd) put("md5", Whole(tag.GetMD5Str(true)));
  if (isNew ? g.lib_trkextra : g.lib_trkextraupd) {
    text("oriyear", fldOrigYear, 10);
    text("subtitle", fldSubtitle, 50);
    text("remixedby", fldMixArtist, 50);
    text("hardsoftsettings", fldEncoderSettings, 150);
    text("contentgroup", fldContentGroup, 100);
    text("conductor", fldConductor, 100);
    text("mediatype", fldMediaType, 100);
  }
  // At most six extra tag fields are stored, in order, in user01 to user06.
  if (isNew ? g.lib_trkuser : g.lib_trkuserupd) {
    static const char* const users[] = {"user01", "user02", "user03", "user04", "user05", "user06"};
    const int n = std::min(6, tag.ExtraFieldsCount());
    for (int i = 0; i < n; ++i) put(users[i], Cut(tag.ExtraFieldValue(i), 100));
  }
  // The statement depends only on which columns are written; its text and the columns' places in a
  // stored row are worked out once.
  QByteArray key(isNew ? "I" : "U");
  // The key is "I" or "U" followed by every column name and a comma, for example "U" +
  // "vol_id,art_id,...,". The optional MD5, extra and user columns change the set, so each set
  // gets its own statement.
  for (const char* c : columns) key += c, key += ',';
  TTrkStatement& st = trkStatements_[key];
  if (!st.query) {
    QStringList names;
    for (const char* c : columns) {
      names << QLatin1String(c);
      // Records each column's position in TrkColumns for Unchanged.
      st.where.push_back(int(std::find_if(TrkColumns().begin(), TrkColumns().end(),
                                          [&](const char* t) { return std::strcmp(t, c) == 0; }) -
                             TrkColumns().begin()));
      // upd_date is marked -1 so a new date alone never causes a write.
      if (std::strcmp(c, "upd_date") == 0) st.where.back() = -1;
    }
    QString sql;
    if (isNew) {
      // Example: three columns give "?,".repeated(3).chopped(1) = "?,?,?".
      sql = QStringLiteral("INSERT INTO trk (") + names.join(u',') + QStringLiteral(") VALUES (") +
            QString(QStringLiteral("?,")).repeated(names.size()).chopped(1) + u')';
    } else {
      // Example: columns a and b give "UPDATE trk SET a=?,b=? WHERE id=?".
      sql = QStringLiteral("UPDATE trk SET ") + names.join(QStringLiteral("=?,")) + QStringLiteral("=? WHERE id=?");
    }
    st.query = &Prepared(sql);
  }
  // An unchanged row is not written, so it keeps its old upd_date, and the call still succeeds.
  if (!isNew && stored && Unchanged(*stored, columns, st.where, values)) return true;
  // The key is bound last, matching the "WHERE id=?" at the end of the UPDATE.
  if (!isNew) values << id;
  QSqlQuery& q = *st.query;
  for (const QVariant& v : values) q.addBindValue(v);
  if (q.exec()) return true;
  lastError_ = q.lastError().text();
  return false;
}

TLibAddResult TLIBUpdater::Add(const QString& sFile) {
  // Set first because AlbumExtras looks for picture and review files in this file's folder.
  sCurrentFile = sFile;
  // SetVolume must have succeeded first.
  if (iVolID < 0) return TLibAddResult::Failed;
  if (!tag_->ReadFromFile(sFile)) return TLibAddResult::Skipped;
  TTagData& d = tag_->Data();
  // Bytes behind an audio file's name in which the stream analyser found no audio at all (no frame,
  // no sample rate, no duration) make no track: the file is skipped, with a log line, as an unreadable
  // one is.
  if (d.FrameCount == 0 && d.Duration == 0 && (d.SampleRate.isEmpty() || d.SampleRate == QLatin1String("0"))) {
    Log(QStringLiteral("No audio stream found, file skipped"), sFile, lkError);
    return TLibAddResult::Skipped;
  }
  // These names are trimmed so they match rows stored from trimmed text.
  for (int f : {int(fldArtist), int(fldAlbumArtist), int(fldAlbum)}) d.Fields[std::size_t(f)] = Trimmed(d.Fields[std::size_t(f)]);
  // The track is keyed by volume, the path below the volume's drive, and the file name.
  const QString path = LibPathBelow(sFile, sVolDrive);
  const QString file = QFileInfo(sFile).fileName();
  if (!Begin()) return TLibAddResult::Failed;
  QSqlQuery& find = Prepared(TrkRowQuery());
  find.addBindValue(iVolID);
  find.addBindValue(path);
  find.addBindValue(file);
  if (!find.exec()) {
    Fail(find.lastError().text(), sFile);
    return TLibAddResult::Failed;
  }
  const bool found = find.next();
  QVariantList stored;
  if (found)
    for (std::size_t i = 0; i < TrkColumns().size(); ++i) stored << find.value(int(i));
  const int id = found ? stored[0].toInt() : -1;
  find.finish();
  const bool isNew = id < 0;
  // bAdd and bUpd choose whether unknown files are added and known files are updated. A skip
  // leaves the batch transaction open.
  if (isNew ? !bAdd : !bUpd) return TLibAddResult::Skipped;

  // The artist, the album and the track go in together or not at all.
  Prepared(QStringLiteral("SAVEPOINT libfile")).exec();
  // Counter values before this file, so a rollback can take back the counts of rows it undid.
  const int addedArtists = FAddedArtists, updatedArtists = FUpdatedArtists, addedAlbums = FAddedAlbums,
            updatedAlbums = FUpdatedAlbums;
  auto undo = [&](const QString& why) {
    Prepared(QStringLiteral("ROLLBACK TO libfile")).exec();
    Prepared(QStringLiteral("RELEASE libfile")).exec();
    FAddedArtists = addedArtists;
    FUpdatedArtists = updatedArtists;
    FAddedAlbums = addedAlbums;
    FUpdatedAlbums = updatedAlbums;
    ForgetCaches();  // what they remember may have been rolled back
    Fail(why, sFile);
    return TLibAddResult::Failed;
  };
  const int artId = FindOrAddArtist(tag_->ArtistEx().trimmed());
  if (artId < 0) return undo(QStringLiteral("Cannot add the artist: ") + lib_.Db().lastError().text());
  const int albId = FindOrAddAlbum(artId, *tag_, true);
  if (albId < 0) return undo(QStringLiteral("Cannot add the album: ") + lib_.Db().lastError().text());
  if (!StoreTrack(id, iVolID, artId, albId, path, file, *tag_, isNew, found ? &stored : nullptr)) return undo(lastError_);
  Prepared(QStringLiteral("RELEASE libfile")).exec();
  ++(isNew ? FAddedFiles : FUpdatedFiles);
  // Commits after kBatchFiles stored files; the destructor commits the rest.
  if (++filesInTransaction_ >= kBatchFiles) Commit();
  return isNew ? TLibAddResult::Added : TLibAddResult::Updated;
}

// Rewrites the record of a file already in the library from a tag held in memory. A file on an
// unknown volume, or with no track row, is left alone and the call returns true.
bool TLIBUpdater::UpdateFromTag(const QString& sFile, const TUNItag& tag) {
  const TLibDriveInfo drive = LibDriveInfo(sFile);
  const int volId = LibVolumeOfDrive(lib_, drive.root);
  if (volId < 0) return true;
  const QFileInfo fi(sFile);
  const QString path = LibPathBelow(sFile, drive.root);
  QSqlQuery find(lib_.Db());
  find.prepare(TrkRowQuery());
  find.addBindValue(volId);
  find.addBindValue(path);
  find.addBindValue(fi.fileName());
  if (!find.exec()) return Fail(QStringLiteral("LIB update error"), QStringLiteral("Cannot upate record for file\n") + sFile);
  if (!find.next()) return true;
  QVariantList stored;
  for (std::size_t i = 0; i < TrkColumns().size(); ++i) stored << find.value(int(i));
  const int id = find.value(0).toInt();
  find.finish();
  // The record as Add would store it: names trimmed, and the track pointed at its own artist and
  // album (found or added), never renaming the ones other tracks share.
  TUNItag& copy = *tag_;
  // tag_ is reused as scratch space, so the data Add last read is overwritten.
  copy.Data() = tag.Data();
  copy.SetFileName(sFile);
  TTagData& d = copy.Data();
  for (int f : {int(fldArtist), int(fldAlbumArtist), int(fldAlbum)}) d.Fields[std::size_t(f)] = Trimmed(d.Fields[std::size_t(f)]);
  // When an Add batch is already open, the changes join it and are committed with it. Otherwise
  // this call opens its own transaction, commits it, and on failure rolls it back.
  const bool outer = inTransaction_;
  if (!outer && !Begin()) return Fail(QStringLiteral("LIB update error"), QStringLiteral("Cannot upate record for file\n") + sFile);
  const int artId = FindOrAddArtist(copy.ArtistEx().trimmed());
  // With withExtras false, album pictures, review and credits are left unchanged here.
  const int albId = artId < 0 ? -1 : FindOrAddAlbum(artId, copy, false);
  const bool ok = albId >= 0 && StoreTrack(id, volId, artId, albId, path, fi.fileName(), copy, false, &stored);
  if (!ok) {
    ForgetCaches();
    if (!outer) {
      lib_.Db().rollback();
      inTransaction_ = false;
    }
    return Fail(QStringLiteral("LIB update error"), QStringLiteral("Cannot upate record for file\n") + sFile);
  }
  return outer || Commit();
}

}  // namespace zeb
