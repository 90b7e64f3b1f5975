/*
 * Loads and saves the property pages of a library track, album and artist, and builds the text
 * those pages show. Track values travel as one list in TrackPropFields order, which both the
 * SELECT of LoadTrackProps and the UPDATE of SaveTrackProps follow. Saves cut text to column
 * widths and keep multi-statement changes inside the local TTransaction. A picture is written only
 * when its holder is marked updated, with a kind filtered through SafePictureKind. Other helpers
 * format durations, sizes, credits and highlight lists, and read the genre and extra-value lists
 * from the settings and the ini file.
 */
#include "library/lib_props.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

#include "app/base/comma_text.h"
#include "app/base/ini_file.h"
#include "app/base/settings.h"
#include "formats/tag_common.h"
#include "library/lib_db.h"
#include "library/lib_fields.h"
#include "library/lib_updater.h"

namespace zeb {

namespace {

// An n of 0 or less means no limit: Cut("abcdef", 3) gives "abc", and Cut("abcdef", 0) stays
// whole. This is why comment, with width 0, is never cut.
QString Cut(const QString& s, int n) { return n > 0 && s.size() > n ? s.left(n) : s; }

// A SQL NULL becomes a null QString, so callers need no separate null check.
QString Text(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

// Always yields the date part in ISO form. Date-time and date values are formatted; any other
// value is cut to its first ten characters, so a "YYYY-MM-DD hh:mm:ss" text keeps only
// "YYYY-MM-DD".
QString DateText(const QVariant& v) {
  if (v.isNull()) return QString();
  if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().date().toString(Qt::ISODate);
  if (v.typeId() == QMetaType::QDate) return v.toDate().toString(Qt::ISODate);
  return v.toString().left(10);
}

// Runs a statement and fails with *error.
bool Run(QSqlQuery& q, const QString& sql, const QVariantList& binds, QString* error) {
  // Success and the text left in *error are exactly those of ExecLibSql.
  return ExecLibSql(q, sql, binds, error);
}

// A statement list run in one transaction: all or nothing.
class TTransaction {
 public:
  // Unlike the playlist version, a transaction() that fails leaves Commit returning true. The
  // statements run by then have each already taken effect on their own. After a failed commit
  // there is no rollback here, and callers report db.lastError().
  explicit TTransaction(QSqlDatabase db) : db_(db) { open_ = db_.transaction(); }
  ~TTransaction() {
    if (open_) db_.rollback();
  }
  bool Commit() {
    if (!open_) return true;
    open_ = false;
    return db_.commit();
  }

 private:
  QSqlDatabase db_;
  bool open_ = false;
};

// Fixed to US English so separators do not follow the user's locale: Thousands(1234567) gives
// "1,234,567", and Megabytes(1572864) gives "1.50".
const QLocale& English() {
  static const QLocale l(QLocale::English, QLocale::UnitedStates);
  return l;
}

QString Thousands(qint64 n) { return English().toString(n); }

QString Megabytes(double bytes) { return English().toString(bytes / (1024.0 * 1024.0), 'f', 2); }

// Reads key from the [General] section of the ini, splits it as comma text and drops empty items.
// A missing key gives an empty list.
QStringList CommaList(const char* key) {
  QStringList out;
  for (const QString& s : FromCommaText(ZebIni().ReadString(QStringLiteral("General"), QString::fromLatin1(key), QString())))
    if (!s.isEmpty()) out << s;
  return out;
}

// The four numbers are column indexes in q, so each query can order its columns freely.
// GetFileNameEx is tried first, and GetFileName is used when it yields an empty name.
TLibTrackLine TrackLine(const QSqlQuery& q, int drive, int id, int path, int file) {
  TLibTrackLine t;
  t.id = q.value(id).toLongLong();
  const QString d = Text(q.value(drive)), p = Text(q.value(path)), f = Text(q.value(file));
  t.file = TdmLIB::GetFileNameEx(d, p, f);
  if (t.file.isEmpty()) t.file = TdmLIB::GetFileName(d, p, f);
  return t;
}

}  // namespace

// ---- track ----------------------------------------------------------------------------------------

const std::vector<TLibPropField>& TrackPropFields() {
  // Each entry gives a key, its table, its column and the width SaveTrackProps cuts to (0 means no
  // cut). The order here is the order of TLibTrackProps::values. LoadTrackProps reads its extra
  // columns by counting on from this table's size, so inserting or moving an entry shifts every
  // value after it. Only the "art" and "alb" entries are written to those tables; the rest go to
  // trk.
  static const std::vector<TLibPropField> fields = {
      {"track", "trk", "track", 10},          {"art.name", "art", "name", 100},
      {"title", "trk", "title", 100},          {"alb.name", "alb", "name", 100},
      {"genre", "trk", "genre", 50},           {"year_", "trk", "year_", 10},
      {"styles", "trk", "styles", 255},        {"tones", "trk", "tones", 255},
      {"rating", "trk", "rating", 20},         {"mood", "trk", "mood", 50},
      {"situation", "trk", "situation", 255},  {"tempo", "trk", "tempo", 50},
      {"trk.type", "trk", "type", 50},         {"quality", "trk", "quality", 20},
      {"composer", "trk", "composer", 100},    {"lang", "trk", "lang", 50},
      {"copyright", "trk", "copyright", 50},   {"url", "trk", "url", 50},
      {"comment", "trk", "comment", 0},        {"oriyear", "trk", "oriyear", 10},
      {"oriperformer", "trk", "oriperformer", 100}, {"subtitle", "trk", "subtitle", 50},
      {"remixedby", "trk", "remixedby", 50},   {"hardsoftsettings", "trk", "hardsoftsettings", 150},
      {"albumartist", "trk", "albumartist", 100}, {"publisher", "trk", "publisher", 100},
      {"discnumber", "trk", "discnumber", 10}, {"bpm", "trk", "bpm", 10},
      {"orialbum", "trk", "orialbum", 100},    {"contentgroup", "trk", "contentgroup", 100},
      {"conductor", "trk", "conductor", 100},  {"mediatype", "trk", "mediatype", 100}};
  return fields;
}

QString LibVolumeDescription(const QString& name, const QString& volume, const QString& serial, const QString& type,
                             const QString& other) {
  // Line breaks in other become blanks so the description stays on one line. Each pair is trimmed
  // on its own: ("", "L", "S", "", "a\nb") gives "L S a b".
  QString o = other;
  o.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ');
  return (name + u' ' + volume).trimmed() + u' ' + (serial + u' ' + type).trimmed() + u' ' + o;
}

bool LoadTrackProps(TdmLIB& lib, qint64 trkId, TLibTrackProps* props, QString* error) {
  QSqlQuery q(lib.Db());
  QStringList select;
  for (const TLibPropField& f : TrackPropFields()) select << QString::fromLatin1(f.table) + u'.' + QString::fromLatin1(f.name);
  select << QStringLiteral("trk.lyrics") << QStringLiteral("trk.art_id") << QStringLiteral("trk.alb_id")
         << QStringLiteral("vol.drive") << QStringLiteral("trk.path") << QStringLiteral("trk.file")
         << QStringLiteral("vol.name") << QStringLiteral("vol.volume") << QStringLiteral("vol.serial")
         << QStringLiteral("vol.type") << QStringLiteral("vol.other") << QStringLiteral("trk.ins_date")
         << QStringLiteral("trk.upd_date") << QStringLiteral("trk.bitrate") << QStringLiteral("trk.vbr")
         << QStringLiteral("trk.samplerate") << QStringLiteral("trk.chanelmode") << QStringLiteral("trk.encoder")
         << QStringLiteral("trk.duration") << QStringLiteral("trk.filesize");
  // The first TrackPropFields().size() columns fill values. c then counts on through the extras in
  // exactly the order they were appended above, so a column added to that list must be read at the
  // same place below.
  if (!Run(q, QStringLiteral("SELECT ") + select.join(u',') + u' ' + QLatin1String(sFromAll) +
                  QStringLiteral(" WHERE trk.id=?"),
           {trkId}, error))
    return false;
  // A query that ran but found no row is reported apart from a database error.
  if (!q.next()) {
    if (error) *error = QStringLiteral("Cannot locate record!");
    return false;
  }
  TLibTrackProps p;
  p.id = trkId;
  const int n = int(TrackPropFields().size());
  for (int i = 0; i < n; ++i) p.values << Text(q.value(i));
  int c = n;
  p.lyrics = Text(q.value(c++));
  p.artId = q.value(c++).toLongLong();
  p.albId = q.value(c++).toLongLong();
  const QString drive = Text(q.value(c++)), path = Text(q.value(c++)), file = Text(q.value(c++));
  p.fileName = TdmLIB::GetFileName(drive, path, file);
  const QString vname = Text(q.value(c++)), vlabel = Text(q.value(c++)), vserial = Text(q.value(c++)),
                vtype = Text(q.value(c++)), vother = Text(q.value(c++));
  const QString ins = DateText(q.value(c++)), upd = DateText(q.value(c++));
  const int bitrate = q.value(c++).toInt();
  const bool vbr = q.value(c++).toBool();
  const QString rate = Text(q.value(c++)), mode = Text(q.value(c++)), encoder = Text(q.value(c++));
  const qint64 seconds = q.value(c++).toLongLong(), size = q.value(c++).toLongLong();
  // info has three lines: the file name, the volume with insert and update dates, and the
  // technical details. For 192 with VBR, "44100", "Joint Stereo", "enc", 245 seconds and 5123456
  // bytes, the last line reads "192 VBR Kbps, 44100Hz, Joint Stereo, enc, 04:05, 5,123,456 bytes".
  p.info = p.fileName + u'\n' + LibVolumeDescription(vname, vlabel, vserial, vtype, vother) + QStringLiteral(" | [") +
           ins + QStringLiteral("] / [") + upd + QStringLiteral("]\n") + QString::number(bitrate) +
           (vbr ? QStringLiteral(" VBR") : QString()) + QStringLiteral(" Kbps, ") + rate + QStringLiteral("Hz, ") + mode +
           QStringLiteral(", ") + encoder + QStringLiteral(", ") + MinSec(seconds) + QStringLiteral(", ") +
           Thousands(size) + QStringLiteral(" bytes");
  *props = p;
  return true;
}

bool SaveTrackProps(TdmLIB& lib, const TLibTrackProps& props, bool* renamed, QString* error) {
  if (renamed) *renamed = false;
  const auto& fields = TrackPropFields();
  // values must hold exactly one entry per field, or nothing is written.
  if (props.values.size() != qsizetype(fields.size())) {
    if (error) *error = QStringLiteral("Wrong number of values");
    return false;
  }
  QSqlDatabase db = lib.Db();
  QSqlQuery q(db);
  // The row as it is now: the artist and album it points at.
  if (!Run(q, QStringLiteral("SELECT trk.art_id, trk.alb_id, art.name, alb.name FROM trk LEFT JOIN art ON art.id=trk.art_id "
                             "LEFT JOIN alb ON alb.id=trk.alb_id WHERE trk.id=?"),
           {props.id}, error))
    return false;
  if (!q.next()) {
    if (error) *error = QStringLiteral("Cannot locate record!");
    return false;
  }
  const qint64 artId = q.value(0).toLongLong(), albId = q.value(1).toLongLong();
  const QString artName = Text(q.value(2)), albName = Text(q.value(3));
  // Releases the SELECT's result before the writes begin.
  q.finish();
  // Every early return below leaves t to roll back, so the trk update and any renames are kept
  // together or not at all.
  TTransaction t(db);
  QStringList sets;
  QVariantList binds;
  QString newArt, newAlb;
  // Artist and album values are held back instead of being set on trk. Every other value, cut to
  // its width, adds one "column=?" and its bind in matching order.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const QString v = Cut(props.values[qsizetype(i)], fields[i].width);
    const QString table = QString::fromLatin1(fields[i].table);
    if (table == u"art") newArt = v;
    else if (table == u"alb") newAlb = v;
    else {
      sets << QString::fromLatin1(fields[i].name) + QStringLiteral("=?");
      binds << v;
    }
  }
  sets << QStringLiteral("lyrics=?");
  // lyrics are never cut. The last bind is the id for WHERE id=?.
  binds << props.lyrics << props.id;
  QSqlQuery u(db);
  if (!Run(u, QStringLiteral("UPDATE trk SET ") + sets.join(u',') + QStringLiteral(" WHERE id=?"), binds, error)) return false;
  bool changed = false;
  // Compared with the names read before the transaction, so an unchanged name costs no UPDATE and
  // leaves renamed false.
  if (newArt != artName) {
    QSqlQuery a(db);
    if (!Run(a, QStringLiteral("UPDATE art SET name=? WHERE id=?"), {newArt, artId}, error)) return false;
    changed = true;
  }
  if (newAlb != albName) {
    QSqlQuery a(db);
    if (!Run(a, QStringLiteral("UPDATE alb SET name=? WHERE id=?"), {newAlb, albId}, error)) return false;
    changed = true;
  }
  if (!t.Commit()) {
    if (error) *error = db.lastError().text();
    return false;
  }
  if (renamed) *renamed = changed;
  return true;
}

// ---- pictures -------------------------------------------------------------------------------------

QString SafePictureKind(const QString& kind, const QByteArray& data) {
  // Returns a short lowercase extension for a file name. An "image/" prefix is dropped, so
  // "image/PNG" gives "png". Any other kind must be one to five letters or digits, so
  // "image/svg+xml" falls through to the bytes. There, a RIFF header with WEBP at offset 8 gives
  // "webp", then TLIBUpdater::PictureKind decides, and "jpg" is the result when neither recognises
  // the data.
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,5}$"));
  QString k = kind.trimmed();
  if (k.startsWith(QLatin1String("image/"), Qt::CaseInsensitive)) k = k.mid(6);
  if (plain.match(k).hasMatch()) return k.toLower();
  if (data.startsWith("RIFF") && data.mid(8, 4) == "WEBP") return QStringLiteral("webp");
  const QString fromBytes = TLIBUpdater::PictureKind(QByteArray(), data);
  return fromBytes.isEmpty() ? QStringLiteral("jpg") : fromBytes;
}

QString PictureKindOfFile(const QString& file, const QByteArray& data) {
  return SafePictureKind(QFileInfo(file).suffix(), data);
}

QString PictureSaveName(const QString& folder, const QString& name, const QString& kind, const QByteArray& data) {
  QString base = name;
  // Nothing of the name may leave the folder or name another one.
  static const QRegularExpression bad(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]"));
  // Separators, wildcard and quote characters and control characters become '_'. Leading dots and
  // blanks then go, so folder "/tmp/x", name "../cover" and kind "image/png" give
  // "/tmp/x/_cover.png".
  base.replace(bad, QStringLiteral("_"));
  base = base.trimmed();
  while (base.startsWith(u'.')) base.remove(0, 1);
  if (base.isEmpty()) base = QStringLiteral("folder");
  QString dir = folder;
  // A '/' is added only to a non-empty folder that lacks one, so an empty folder gives a bare file
  // name.
  if (!dir.isEmpty() && !dir.endsWith(u'/')) dir += u'/';
  return dir + base + u'.' + SafePictureKind(kind, data);
}

// ---- album ----------------------------------------------------------------------------------------

const char* AlbumPictureColumn(int slot) {
  // Only slots 0 to 3 are valid; any other slot falls back to the front picture, so the SQL always
  // names a known column.
  static const char* const c[] = {"pic_front", "pic_inside", "pic_back", "pic_other"};
  return slot >= 0 && slot < 4 ? c[slot] : "pic_front";
}

const char* ArtistPictureColumn(int slot) {
  static const char* const c[] = {"pic_1", "pic_2", "pic_3", "pic_4"};
  // Same fallback as the album slots: an out-of-range slot maps to pic_1.
  return slot >= 0 && slot < 4 ? c[slot] : "pic_1";
}

TLibCredits ParseCredits(const QString& text) {
  TLibCredits out;
  // Entries split at ';', CR and LF, and each splits at its first '=': "Guitar=X;Mix;a=b=c" gives
  // (Guitar, X), (Mix, "") and (a, "b=c"). Blank entries are dropped.
  static const QRegularExpression split(QStringLiteral("[;\\r\\n]"));
  for (const QString& entry : text.split(split)) {
    if (entry.trimmed().isEmpty()) continue;
    const qsizetype eq = entry.indexOf(u'=');
    if (eq < 0) out.append({entry.trimmed(), QString()});
    else out.append({entry.left(eq).trimmed(), entry.mid(eq + 1).trimmed()});
  }
  return out;
}

QString CreditsText(const TLibCredits& credits) {
  QString out;
  // An empty part is written as one blank, which ParseCredits trims away: {("Mix", "")} gives
  // "Mix= ;", which reads back as (Mix, "").
  const auto cell = [](const QString& s) { return s.isEmpty() ? QStringLiteral(" ") : s; };
  for (const auto& [role, name] : credits) out += cell(role) + u'=' + cell(name) + u';';
  return out;
}

namespace {

// Reads the four slot pairs that StoredSelect puts from column first on. Column first+2s holds the
// byte length of slot s, and first+2s+1 holds its kind. stored[s] is true only for a length above
// 0.
template <typename Props>
void ReadStored(const QSqlQuery& q, int first, Props* p) {
  for (int s = 0; s < 4; ++s) {
    p->stored[std::size_t(s)] = q.value(first + s * 2).toInt() > 0;
    p->storedKind[std::size_t(s)] = Text(q.value(first + s * 2 + 1));
  }
}

// Only lengths are selected, so loading a page does not fetch picture data; coalesce turns a NULL
// picture into 0. For albums the first pair is "coalesce(length(pic_front),0),pic_front_type".
QString StoredSelect(const char* (*column)(int)) {
  QStringList parts;
  for (int s = 0; s < 4; ++s) {
    const QString c = QString::fromLatin1(column(s));
    parts << QStringLiteral("coalesce(length(") + c + QStringLiteral("),0)") << c + QStringLiteral("_type");
  }
  return parts.join(u',');
}

bool LoadPicture(TdmLIB& lib, const char* table, const QString& column, qint64 id, QByteArray* data, QString* kind) {
  QSqlQuery q(lib.Db());
  // table is a literal of this file and column comes from the slot tables, so no caller text
  // enters the SQL. Errors are not reported: false means a database error or no row.
  if (!Run(q, QStringLiteral("SELECT ") + column + u',' + column + QStringLiteral("_type FROM ") + QLatin1String(table) +
                  QStringLiteral(" WHERE id=?"),
           {id}, nullptr) ||
      !q.next())
    return false;
  *data = q.value(0).toByteArray();
  if (kind) *kind = Text(q.value(1));
  return true;
}

// The SET parts and values for the pictures changed on a page.
void PictureSets(const std::array<TLIBImageHolder, 4>& pics, const char* (*column)(int), QStringList* sets,
                 QVariantList* binds) {
  // Only holders with bUpdated add to the SET, two columns each. An updated empty holder writes a
  // NULL of byte-array type and an empty kind, which clears the slot. Otherwise the bytes are
  // written with their filtered kind.
  for (int s = 0; s < 4; ++s) {
    const TLIBImageHolder& h = pics[std::size_t(s)];
    if (!h.bUpdated) continue;
    const QString c = QString::fromLatin1(column(s));
    *sets << c + QStringLiteral("=?") << c + QStringLiteral("_type=?");
    if (h.pic.isEmpty()) *binds << QVariant(QMetaType(QMetaType::QByteArray)) << QString();
    else *binds << h.pic << SafePictureKind(h.sType, h.pic);
  }
}

}  // namespace

bool LoadAlbumProps(TdmLIB& lib, qint64 albId, TLibAlbumProps* props, QString* error) {
  QSqlQuery q(lib.Db());
  if (!Run(q, QStringLiteral("SELECT art_id,name,albtype,albrating,albyear,albgenre,albstyles,albtones,review,compilation,"
                             "credits,") + StoredSelect(AlbumPictureColumn) + QStringLiteral(" FROM alb WHERE id=?"),
           {albId}, error))
    return false;
  if (!q.next()) {
    if (error) *error = QStringLiteral("Cannot locate record!");
    return false;
  }
  TLibAlbumProps p;
  p.id = albId;
  p.artId = q.value(0).toLongLong();
  p.name = Text(q.value(1));
  p.albtype = Text(q.value(2));
  p.albrating = Text(q.value(3));
  p.albyear = Text(q.value(4));
  p.albgenre = Text(q.value(5));
  p.albstyles = Text(q.value(6));
  p.albtones = Text(q.value(7));
  p.review = Text(q.value(8));
  p.compilation = q.value(9).toBool();
  p.credits = ParseCredits(Text(q.value(10)));
  // Eleven fixed columns come first, so the picture pairs start at column 11.
  ReadStored(q, 11, &p);
  *props = p;
  return true;
}

bool LoadAlbumPicture(TdmLIB& lib, qint64 albId, int slot, QByteArray* data, QString* kind) {
  return LoadPicture(lib, "alb", QString::fromLatin1(AlbumPictureColumn(slot)), albId, data, kind);
}

bool SaveAlbumProps(TdmLIB& lib, const TLibAlbumProps& p, bool alb2tracks, QString* error) {
  QSqlDatabase db = lib.Db();
  TTransaction t(db);
  QStringList sets = {QStringLiteral("name=?"),      QStringLiteral("albtype=?"),   QStringLiteral("albrating=?"),
                      QStringLiteral("albyear=?"),   QStringLiteral("albgenre=?"),  QStringLiteral("albstyles=?"),
                      QStringLiteral("albtones=?"),  QStringLiteral("review=?"),    QStringLiteral("compilation=?"),
                      QStringLiteral("credits=?")};
  // These four are cut once and reused, so with alb2tracks the tracks receive exactly the album's
  // cut values. review and credits are not cut.
  const QString year = Cut(p.albyear, 10), genre = Cut(p.albgenre, 50), styles = Cut(p.albstyles, 255),
                tones = Cut(p.albtones, 255);
  QVariantList binds = {Cut(p.name, 100), Cut(p.albtype, 20), Cut(p.albrating, 10), year, genre, styles, tones,
                        p.review, p.compilation ? 1 : 0, CreditsText(p.credits)};
  PictureSets(p.pics, AlbumPictureColumn, &sets, &binds);
  binds << p.id;
  QSqlQuery q(db);
  if (!Run(q, QStringLiteral("UPDATE alb SET ") + sets.join(u',') + QStringLiteral(" WHERE id=?"), binds, error)) return false;
  // Zero affected rows means no album has this id. The return leaves t to roll back.
  if (q.numRowsAffected() == 0) {
    if (error) *error = QStringLiteral("Cannot locate record!");
    return false;
  }
  // With alb2tracks, the album's tracks take the year, genre, styles and tones in the same
  // transaction as the album update.
  if (alb2tracks) {
    QSqlQuery u(db);
    if (!Run(u, QStringLiteral("UPDATE trk SET year_=?,genre=?,styles=?,tones=? WHERE alb_id=?"),
             {year, genre, styles, tones, p.id}, error))
      return false;
  }
  if (!t.Commit()) {
    if (error) *error = db.lastError().text();
    return false;
  }
  return true;
}

std::vector<TLibTrackLine> AlbumTracks(TdmLIB& lib, qint64 albId) {
  std::vector<TLibTrackLine> out;
  QSqlQuery q(lib.Db());
  // Sorted by val(track), with the id breaking ties between equal track values.
  if (!Run(q, QStringLiteral("SELECT drive,trk.id,path,file,title,rating,duration,track ") + QLatin1String(sFromVolTrk) +
                  QStringLiteral(" WHERE alb_id=? ORDER BY val(track),trk.id"),
           {albId}, nullptr))
    return out;
  while (q.next()) {
    TLibTrackLine t = TrackLine(q, 0, 1, 2, 3);
    t.title = Text(q.value(4));
    t.rating = Text(q.value(5));
    t.seconds = q.value(6).toInt();
    t.duration = MinSec(t.seconds);
    t.track = Text(q.value(7));
    out.push_back(t);
  }
  return out;
}

QString MinSec(qint64 seconds) {
  // Minutes are not wrapped into hours, and both parts are padded to two digits: 65 gives "01:05",
  // 3725 gives "62:05", and a negative count gives "00:00".
  if (seconds < 0) seconds = 0;
  return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString AlbumStatistics(TdmLIB& lib, qint64 albId) {
  QSqlQuery q(lib.Db());
  // An album with no tracks forms no group, so, like a database error, it yields an empty string.
  if (!Run(q, QStringLiteral("SELECT Avg(bitrate),Min(bitrate),Max(bitrate),Sum(duration),Avg(duration),Min(duration),"
                             "Max(duration),Sum(filesize),Avg(filesize),Min(filesize),Max(filesize) FROM trk "
                             "WHERE alb_id=? GROUP BY alb_id"),
           {albId}, nullptr) ||
      !q.next())
    return QString();
  // Adding 0.5 before truncating rounds to whole seconds: 200.6 gives 201, shown as "03:21".
  const auto d = [&](int i) { return MinSec(qint64(q.value(i).toDouble() + 0.5)); };
  const auto mb = [&](int i) { return Megabytes(q.value(i).toDouble()) + QStringLiteral(" MB"); };
  // The seven-argument arg fills %4 to %10 in one call, and the last arg fills %11. Sizes are in
  // megabytes of 1048576 bytes.
  return QStringLiteral("Bitrate (Kbps)\nAVG: %1 - MIN: %2 - MAX: %3\n\nDuration\nSUM: %4 - AVG: %5 - MIN: %6 - MAX: %7\n\n"
                        "Size\nSUM: %8 - AVG: %9 - MIN: %10 - MAX: %11")
      .arg(qRound(q.value(0).toDouble()))
      .arg(q.value(1).toInt())
      .arg(q.value(2).toInt())
      .arg(d(3), d(4), d(5), d(6), mb(7), mb(8), mb(9))
      .arg(mb(10));
}

// ---- artist ---------------------------------------------------------------------------------------

bool LoadArtistProps(TdmLIB& lib, qint64 artId, TLibArtistProps* props, QString* error) {
  QSqlQuery q(lib.Db());
  if (!Run(q, QStringLiteral("SELECT name,artgenre,artstyles,arttones,artrating,bio,other,") + StoredSelect(ArtistPictureColumn) +
                  QStringLiteral(" FROM art WHERE id=?"),
           {artId}, error))
    return false;
  if (!q.next()) {
    if (error) *error = QStringLiteral("Cannot locate record!");
    return false;
  }
  TLibArtistProps p;
  p.id = artId;
  p.name = Text(q.value(0));
  p.artgenre = Text(q.value(1));
  p.artstyles = Text(q.value(2));
  p.arttones = Text(q.value(3));
  p.artrating = Text(q.value(4));
  p.bio = Text(q.value(5));
  p.other = Text(q.value(6));
  // Seven fixed columns come first, so the picture pairs start at column 7.
  ReadStored(q, 7, &p);
  *props = p;
  return true;
}

bool LoadArtistPicture(TdmLIB& lib, qint64 artId, int slot, QByteArray* data, QString* kind) {
  return LoadPicture(lib, "art", QString::fromLatin1(ArtistPictureColumn(slot)), artId, data, kind);
}

bool SaveArtistProps(TdmLIB& lib, const TLibArtistProps& p, QString* error) {
  const QString name = Cut(p.name, 100);
  const TgVars& g = gVars();
  // altname is derived from the saved name with the lib_altartupto list (split at ';') and
  // lib_altartthe, so the sort name always follows the name.
  const QString alt = Cut(TLIBUpdater::SortName(name, g.lib_altartupto.split(u';', Qt::SkipEmptyParts), g.lib_altartthe), 100);
  // sets and binds are in matching order, bio first in both. This is one UPDATE with no
  // transaction, and tracks are left to UpdateArtistTracks.
  QStringList sets = {QStringLiteral("bio=?"),       QStringLiteral("name=?"),      QStringLiteral("altname=?"),
                      QStringLiteral("artgenre=?"),  QStringLiteral("artstyles=?"), QStringLiteral("arttones=?"),
                      QStringLiteral("artrating=?"), QStringLiteral("other=?")};
  QVariantList binds = {p.bio, name, alt, Cut(p.artgenre, 50), Cut(p.artstyles, 200), Cut(p.arttones, 255),
                        Cut(p.artrating, 20), p.other};
  PictureSets(p.pics, ArtistPictureColumn, &sets, &binds);
  binds << p.id;
  QSqlQuery q(lib.Db());
  if (!Run(q, QStringLiteral("UPDATE art SET ") + sets.join(u',') + QStringLiteral(" WHERE id=?"), binds, error)) return false;
  if (q.numRowsAffected() == 0) {
    if (error) *error = QStringLiteral("Cannot locate record!");
    return false;
  }
  return true;
}

bool UpdateArtistTracks(TdmLIB& lib, qint64 artId, const QString& genre, const QString& styles, const QString& tones,
                        QString* error) {
  QSqlQuery q(lib.Db());
  // Cuts to the track widths (50, 255, 255). The artist's own styles are cut to 200 instead.
  return Run(q, QStringLiteral("UPDATE trk SET genre=?,styles=?,tones=? WHERE art_id=?"),
             {Cut(genre, 50), Cut(styles, 255), Cut(tones, 255), artId}, error);
}

std::vector<TLibArtistAlbum> ArtistAlbums(TdmLIB& lib, qint64 artId) {
  std::vector<TLibArtistAlbum> out;
  QSqlQuery q(lib.Db());
  // One row per album, with its track count, total seconds, mean bitrate rounded below, and total
  // bytes, ordered by year then name.
  if (!Run(q, QStringLiteral("SELECT albyear,alb.name,alb.id,COUNT(*),SUM(duration),AVG(bitrate),SUM(filesize) ") +
                  QLatin1String(sFromAlbTrk) +
                  QStringLiteral(" WHERE alb.art_id=? GROUP BY albyear,alb.name,alb.id ORDER BY albyear,alb.name"),
           {artId}, nullptr))
    return out;
  while (q.next()) {
    TLibArtistAlbum a;
    a.year = Text(q.value(0));
    a.name = Text(q.value(1));
    a.id = q.value(2).toLongLong();
    a.tracks = q.value(3).toInt();
    a.seconds = q.value(4).toLongLong();
    a.avgBitrate = qRound(q.value(5).toDouble());
    a.bytes = q.value(6).toLongLong();
    out.push_back(a);
  }
  return out;
}

QHash<qint64, TLibAlbumCover> ArtistAlbumCovers(TdmLIB& lib, qint64 artId) {
  QHash<qint64, TLibAlbumCover> out;
  QSqlQuery q(lib.Db());
  // Full front pictures are loaded. The result is keyed by album id to match ArtistAlbums rows,
  // and the ORDER BY does not carry over to QHash iteration.
  if (!Run(q, QStringLiteral("SELECT id,pic_front,pic_front_type,albrating,albtype FROM alb WHERE art_id=? "
                             "ORDER BY albyear,name,id"),
           {artId}, nullptr))
    return out;
  while (q.next()) {
    TLibAlbumCover c;
    c.pic = q.value(1).toByteArray();
    c.kind = Text(q.value(2));
    c.rating = Text(q.value(3));
    c.type = Text(q.value(4));
    out.insert(q.value(0).toLongLong(), c);
  }
  return out;
}

QString AlbumCoverText(int number, const TLibArtistAlbum& a, const TLibAlbumCover& c) {
  // Example: number 1, year "Y", name "N", 10 tracks, 2700 seconds, 256 and 98765432 give "1. Y N"
  // and "10 tracks, 45:00, 256 Kbps (avg) - 98,765,432 bytes".
  QString text = QStringLiteral("%1. %2 %3\n%4 tracks, %5, %6 Kbps (avg) - %7 bytes")
                     .arg(number)
                     .arg(a.year, a.name)
                     .arg(a.tracks)
                     .arg(MinSec(a.seconds))
                     .arg(a.avgBitrate)
                     .arg(Thousands(a.bytes));
  // The third line appears only when the cover has a type or a rating, and trimming removes the
  // blank when only one is set.
  if (!c.type.isEmpty() || !c.rating.isEmpty()) text += u'\n' + (c.type + u' ' + c.rating).trimmed();
  return text;
}

std::vector<TLibTrackLine> ArtistFavourites(TdmLIB& lib, qint64 artId) {
  std::vector<TLibTrackLine> out;
  QSqlQuery q(lib.Db());
  // Only tracks with a non-zero artfav. The TrackLine indexes follow this SELECT: drive 4, id 3,
  // path 5, file 6.
  if (!Run(q, QStringLiteral("SELECT title,rating,durationf,trk.id,drive,path,file,duration ") + QLatin1String(sFromVolTrk) +
                  QStringLiteral(" WHERE art_id=? AND artfav<>0 ORDER BY title,trk.id"),
           {artId}, nullptr))
    return out;
  while (q.next()) {
    TLibTrackLine t = TrackLine(q, 4, 3, 5, 6);
    t.title = Text(q.value(0));
    t.rating = Text(q.value(1));
    t.duration = Text(q.value(2));
    t.seconds = q.value(7).toInt();
    // The stored durationf text is preferred, and the seconds are formatted only when it is empty.
    if (t.duration.isEmpty()) t.duration = MinSec(t.seconds);
    out.push_back(t);
  }
  return out;
}

QStringList HighlightTitles(const QString& other) {
  QStringList out;
  static const QRegularExpression lines(QStringLiteral("\\r\\n|\\r|\\n"));
  for (const QString& line : other.split(lines)) {
    const QString l = line.trimmed();
    // Each non-blank line of the notes counts as a title unless it contains ':', so a line such as
    // "Born: ..." is skipped.
    if (!l.isEmpty() && !l.contains(u':')) out << l;
  }
  return out;
}

std::vector<TLibTrackLine> ArtistHighlights(TdmLIB& lib, qint64 artId, const QString& other) {
  std::vector<TLibTrackLine> out;
  const QStringList titles = HighlightTitles(other);
  if (titles.isEmpty()) return out;
  QSqlQuery q(lib.Db());
  if (!Run(q, QStringLiteral("SELECT trk.id,drive,path,file,title,rating,duration ") + QLatin1String(sFromVolTrk) +
                  QStringLiteral(" WHERE art_id=? ORDER BY trk.id"),
           {artId}, nullptr))
    return out;
  std::vector<TLibTrackLine> all;
  while (q.next()) {
    TLibTrackLine t = TrackLine(q, 1, 0, 2, 3);
    t.title = Text(q.value(4));
    t.rating = Text(q.value(5));
    t.seconds = q.value(6).toInt();
    t.duration = MinSec(t.seconds);
    all.push_back(t);
  }
  // For each title, in notes order, the lowest-id track whose title starts with it, ignoring case,
  // is taken: "Intro" matches "Intro (live)". A track matched twice is listed once, and titles
  // with no match are skipped.
  for (const QString& title : titles) {
    auto it = std::find_if(all.begin(), all.end(),
                           [&](const TLibTrackLine& t) { return t.title.startsWith(title, Qt::CaseInsensitive); });
    if (it == all.end()) continue;
    if (std::none_of(out.begin(), out.end(), [&](const TLibTrackLine& t) { return t.id == it->id; })) out.push_back(*it);
  }
  return out;
}

bool SetArtistFavourite(TdmLIB& lib, const QList<qint64>& trkIds, QString* error) {
  QSqlDatabase db = lib.Db();
  TTransaction t(db);
  // Only sets the flag. All ids are updated in one transaction, and an id with no track is not an
  // error.
  for (qint64 id : trkIds) {
    QSqlQuery q(db);
    if (!Run(q, QStringLiteral("UPDATE trk SET artfav=1 WHERE id=?"), {id}, error)) return false;
  }
  if (!t.Commit()) {
    if (error) *error = db.lastError().text();
    return false;
  }
  return true;
}

QStringList FilesOf(const std::vector<TLibTrackLine>& tracks) {
  QStringList out;
  // Tracks with no file name are left out, so the list can be shorter than tracks.
  for (const TLibTrackLine& t : tracks)
    if (!t.file.isEmpty()) out << t.file;
  return out;
}

TLibPropLists TLibPropLists::Read() {
  TLibPropLists l;
  for (const char* g : GenreTable()) l.genres << QString::fromLatin1(g);
  if (gVars().gen_UserGenres) l.genres << CommaList("genrelist");
  // removeDuplicates is case-sensitive, so "Rock" and "rock" both remain. The case-insensitive
  // sort then places them next to each other.
  l.genres.removeDuplicates();
  std::sort(l.genres.begin(), l.genres.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  // The four extra lists come from the ini as stored, unsorted.
  l.types = CommaList("xtra_type");
  l.ratings = CommaList("xtra_rating");
  l.tones = CommaList("xtra_tones");
  l.styles = CommaList("xtra_styles");
  return l;
}

}  // namespace zeb
