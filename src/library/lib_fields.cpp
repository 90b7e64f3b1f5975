/*
 * Keeps a fixed catalogue of library fields, indexed from 0 to kLibFieldCount-1, and the lookups
 * that read it. Each entry gives a name, a table and column for SQL, a caption, a storage type, an
 * edit kind and four switches. Every lookup goes through LibFieldCatalogue and gives a neutral
 * answer for an index out of range: empty, -1, lfkText or false. Captions hold placeholders that
 * are expanded on each call, and an empty caption marks a field with no label. SelectList and the
 * FROM clauses make up the joined select of vol, art, alb and trk.
 */
#include "library/lib_fields.h"

#include <QRegularExpression>

#include "app/base/messages.h"
#include "library/lib_schema.h"

#include <algorithm>

namespace zeb {

// The position of each entry, given in its trailing comment, is the field number that callers
// pass, so entries must keep their places. Where two tables share a column such as name or id, the
// first string carries the table prefix (art.name, alb.name), so GetFieldPosFromName can tell them
// apart.
const std::array<TLibField, kLibFieldCount>& LibFieldCatalogue() {
  static const std::array<TLibField, kLibFieldCount> fields = {{
      {"drive", "vol", "drive", "Drive", lftText, lfkText, true, false, true, false},  // 0
      {"art.name", "art", "name", "_fld_A_", lftText, lfkLookup, true, false, true, false},  // 1
      {"alb.name", "alb", "name", "_fld_L_", lftText, lfkLookup, true, false, true, false},  // 2
      {"path", "trk", "path", "_fld_FP_", lftText, lfkText, true, false, true, false},  // 3
      {"file", "trk", "file", "_fld_F_", lftText, lfkText, true, false, true, false},  // 4
      {"filetype", "trk", "filetype", "_fld_Z_", lftText, lfkLookup, true, false, true, false},  // 5
      {"track", "trk", "track", "_fld_R_", lftText, lfkText, true, true, true, false},  // 6
      {"title", "trk", "title", "_fld_T_", lftText, lfkText, true, false, true, false},  // 7
      {"genre", "trk", "genre", "_fld_G_", lftText, lfkLookup, true, true, true, true},  // 8
      {"year_", "trk", "year_", "_fld_Y_", lftText, lfkText, true, true, true, false},  // 9
      {"comment", "trk", "comment", "_fld_C_", lftMemo, lfkText, true, true, true, false},  // 10
      {"styles", "trk", "styles", "_fld_XS_", lftText, lfkLookup, true, true, true, true},  // 11
      {"tones", "trk", "tones", "_fld_XT_", lftText, lfkLookup, true, true, true, true},  // 12
      {"rating", "trk", "rating", "_fld_XR_", lftText, lfkLookup, true, true, true, false},  // 13
      {"mood", "trk", "mood", "_fld_XM_", lftText, lfkLookup, true, true, true, false},  // 14
      {"situation", "trk", "situation", "_fld_XU_", lftText, lfkLookup, true, true, true, true},  // 15
      {"quality", "trk", "quality", "_fld_XQ_", lftText, lfkLookup, true, true, true, false},  // 16
      {"tempo", "trk", "tempo", "_fld_XP_", lftText, lfkLookup, true, true, true, false},  // 17
      {"trk.type", "trk", "type", "_fld_XY_", lftText, lfkLookup, true, true, true, false},  // 18
      {"copyright", "trk", "copyright", "_fld_P_", lftText, lfkLookup, true, true, true, false},  // 19
      {"url", "trk", "url", "_fld_W_", lftText, lfkLookup, true, true, true, false},  // 20
      {"composer", "trk", "composer", "_fld_O_", lftText, lfkLookup, true, true, true, true},  // 21
      {"lang", "trk", "lang", "_fld_N_", lftText, lfkLookup, true, true, true, false},  // 22
      {"lyrics", "trk", "lyrics", "_fld_LY_", lftMemo, lfkText, true, false, false, false},  // 23
      {"oriyear", "trk", "oriyear", "_fld_OY_", lftText, lfkText, true, true, true, false},  // 24
      {"oriperformer", "trk", "oriperformer", "_fld_OA_", lftText, lfkLookup, true, true, true, false},  // 25
      {"subtitle", "trk", "subtitle", "_fld_SU_", lftText, lfkText, true, false, true, false},  // 26
      {"remixedby", "trk", "remixedby", "_fld_RM_", lftText, lfkLookup, true, true, true, false},  // 27
      {"hardsoftsettings", "trk", "hardsoftsettings", "_fld_ES_", lftText, lfkLookup, true, true, true, false},  // 28
      {"md5", "trk", "md5", "MD5", lftText, lfkText, true, false, false, false},  // 29
      {"bitrate", "trk", "bitrate", "_fld_B_", lftInt16, lfkNumber, true, false, true, false},  // 30
      {"chanelmode", "trk", "chanelmode", "_fld_M_", lftText, lfkLookup, true, false, true, false},  // 31
      {"filesize", "trk", "filesize", "_fld_FS_", lftInt32, lfkNumber, true, false, true, false},  // 32
      {"vbr", "trk", "vbr", "VBR", lftYesNo, lfkYesNo, true, false, true, false},  // 33
      {"artfav", "trk", "artfav", "_fld_A_(Fav)", lftYesNo, lfkYesNo, true, false, true, false},  // 34
      {"duration", "trk", "duration", "_fld_H_", lftInt16, lfkNumber, true, false, true, false},  // 35
      {"durationf", "trk", "durationf", "_fld_H_ (mm:ss)", lftText, lfkText, true, false, false, false},  // 36
      {"samplerate", "trk", "samplerate", "_fld_ER_", lftText, lfkLookup, true, false, true, false},  // 37
      {"encoder", "trk", "encoder", "_fld_I_", lftText, lfkLookup, true, false, true, false},  // 38
      {"flagged", "trk", "flagged", "Flag", lftText, lfkLookup, true, true, true, false},  // 39
      {"ins_date", "trk", "ins_date", "Insertion date", lftDate, lfkDate, true, false, true, false},  // 40
      {"upd_date", "trk", "upd_date", "Update date", lftDate, lfkDate, true, false, true, false},  // 41
      {"user01", "trk", "user01", "_fld_UF_ 1", lftText, lfkLookup, true, true, true, false},  // 42
      {"user02", "trk", "user02", "_fld_UF_ 2", lftText, lfkLookup, true, true, true, false},  // 43
      {"user03", "trk", "user03", "_fld_UF_ 3", lftText, lfkLookup, true, true, true, false},  // 44
      {"user04", "trk", "user04", "_fld_UF_ 4", lftText, lfkLookup, true, true, true, false},  // 45
      {"user05", "trk", "user05", "_fld_UF_ 5", lftText, lfkLookup, true, true, true, false},  // 46
      {"user06", "trk", "user06", "_fld_UF_ 6", lftText, lfkLookup, true, true, true, false},  // 47
      {"albyear", "alb", "albyear", "_fld_L_(_fld_Y_)", lftText, lfkLookup, true, false, true, false},  // 48
      {"albtype", "alb", "albtype", "_fld_L_(_fld_XY_)", lftText, lfkLookup, true, false, true, false},  // 49
      {"albgenre", "alb", "albgenre", "_fld_L_(_fld_G_)", lftText, lfkLookup, true, false, true, false},  // 50
      {"albrating", "alb", "albrating", "_fld_L_ (_fld_XR_)", lftText, lfkLookup, true, false, true, false},  // 51
      {"albstyles", "alb", "albstyles", "_fld_L_(_fld_XS_)", lftText, lfkLookup, true, false, true, false},  // 52
      {"albtones", "alb", "albtones", "_fld_L_(_fld_XT_)", lftText, lfkLookup, true, false, true, false},  // 53
      {"altname", "art", "altname", "_fld_A_(alt)", lftText, lfkLookup, true, false, true, false},  // 54
      {"artgenre", "art", "artgenre", "_fld_A_(_fld_G_)", lftText, lfkLookup, true, false, true, false},  // 55
      {"artstyles", "art", "artstyles", "_fld_A_(_fld_XS_)", lftText, lfkLookup, true, false, true, false},  // 56
      {"arttones", "art", "arttones", "_fld_A_(_fld_XT_)", lftText, lfkLookup, true, false, true, false},  // 57
      {"trk.id", "trk", "id", "ID", lftId, lfkText, false, false, false, false},  // 58
      {"volume", "vol", "volume", "Vol(Label)", lftText, lfkLookup, true, false, true, false},  // 59
      {"serial", "vol", "serial", "Vol(Serial)", lftText, lfkLookup, true, false, true, false},  // 60
      {"vol.name", "vol", "name", "Vol(Name)", lftText, lfkLookup, true, false, true, false},  // 61
      {"vol.type", "vol", "type", "Vol(Type)", lftText, lfkLookup, true, false, true, false},  // 62
      {"alb_id", "trk", "alb_id", "", lftInt32, lfkText, false, false, false, false},  // 63
      {"art_id", "trk", "art_id", "", lftInt32, lfkText, false, false, false, false},  // 64
      {"vol_id", "trk", "vol_id", "", lftInt32, lfkText, false, false, false, false},  // 65
      {"vol.id", "vol", "id", "", lftId, lfkText, false, false, false, false},  // 66
      {"art.id", "art", "id", "", lftId, lfkText, false, false, false, false},  // 67
      {"alb.id", "alb", "id", "", lftId, lfkText, false, false, false, false},  // 68
      {"albumartist", "trk", "albumartist", "_fld_AA_", lftText, lfkLookup, true, false, true, false},  // 69
      {"publisher", "trk", "publisher", "_fld_PU_", lftText, lfkText, true, true, true, false},  // 70
      {"discnumber", "trk", "discnumber", "_fld_DI_", lftText, lfkText, true, true, true, false},  // 71
      {"bpm", "trk", "bpm", "_fld_BP_", lftText, lfkText, true, true, true, false},  // 72
      {"orialbum", "trk", "orialbum", "_fld_OL_", lftText, lfkLookup, true, true, true, false},  // 73
      {"contentgroup", "trk", "contentgroup", "_fld_cg_", lftText, lfkLookup, true, true, true, false},  // 74
      {"compilation", "alb", "compilation", "_fld_cp_", lftYesNo, lfkYesNo, true, false, true, false},  // 75
      {"conductor", "trk", "conductor", "_fld_co_", lftText, lfkLookup, true, true, true, false},  // 76
      {"mediatype", "trk", "mediatype", "_fld_mt_", lftText, lfkLookup, true, true, true, false},  // 77
      {"audiosize", "trk", "audiosize", "Audio size", lftInt32, lfkNumber, true, false, false, false},  // 78
      {"tagsize", "trk", "tagsize", "Tag size", lftInt32, lfkNumber, true, false, false, false},  // 79
      {"artrating", "art", "artrating", "_fld_A_ (_fld_XR_)", lftText, lfkLookup, true, false, true, false},  // 80
  }};
  // The static is built once, on the first call, and the returned reference stays valid for the
  // life of the program.
  return fields;
}

namespace {

// The shared guard that makes every accessor below accept any int.
bool InRange(int iFld) { return iFld >= 0 && iFld < kLibFieldCount; }

}  // namespace

QString LibFieldCaption(int iFld) {
  if (!InRange(iFld)) return QString();
  const char* caption = LibFieldCatalogue()[std::size_t(iFld)].caption;
  // The *caption test returns a null string for the entries with an empty caption without
  // expanding anything. Any other caption is expanded with the language table as it stands at the
  // time of the call.
  return *caption ? ExpandPlaceholders(QString::fromUtf8(caption)) : QString();
}

// Joins the entry's table and column with a dot, so field 58 gives "trk.id" and field 9 gives
// "trk.year_".
QString LibFieldSql(int iFld) {
  if (!InRange(iFld)) return QString();
  const TLibField& f = LibFieldCatalogue()[std::size_t(iFld)];
  return QString::fromLatin1(f.table) + u'.' + QString::fromLatin1(f.sqlName);
}

// The match is exact and case-sensitive against the first string of each entry. The -1 returned
// for no match is treated by the callers as out of range.
int GetFieldPosFromName(const QString& sField) {
  const auto& fields = LibFieldCatalogue();
  for (int i = 0; i < kLibFieldCount; ++i)
    if (sField == QLatin1String(fields[std::size_t(i)].column)) return i;
  return -1;
}

// Compares expanded captions, so a label matches only in its current translation. The first match
// wins, and entries with no caption are skipped without expansion.
int GetFieldFromLabel(const QString& sLabel) {
  for (int i = 0; i < kLibFieldCount; ++i)
    if (*LibFieldCatalogue()[std::size_t(i)].caption && LibFieldCaption(i) == sLabel) return i;
  return -1;
}

// An unknown name gives -1 and so an empty label.
QString GetLabelFromField(const QString& sField) { return LibFieldCaption(GetFieldPosFromName(sField)); }

// An unknown label gives -1, which GetTag4Edit turns into lfkText.
int GetEdtTypeFromLabel(const QString& sLabel) { return GetTag4Edit(GetFieldFromLabel(sLabel)); }

// Out of range, the kind falls back to lfkText and each switch below to false.
int GetTag4Edit(int iFld) { return InRange(iFld) ? LibFieldCatalogue()[std::size_t(iFld)].kind : lfkText; }
bool GetTag4Visible(int iFld) { return InRange(iFld) && LibFieldCatalogue()[std::size_t(iFld)].visible; }
bool GetTag4Replace(int iFld) { return InRange(iFld) && LibFieldCatalogue()[std::size_t(iFld)].replace; }
bool GetTag4Tree(int iFld) { return InRange(iFld) && LibFieldCatalogue()[std::size_t(iFld)].tree; }
bool GetTag4Listing(int iFld) { return InRange(iFld) && LibFieldCatalogue()[std::size_t(iFld)].listing; }

// The view's own columns: those of vol, art and alb it names, then every column of trk. A name that
// more than one joined table has keeps its table prefix; SQLite would otherwise hand back "id" four
// times.
QString SelectList() {
  // An immediately invoked lambda builds the text once, on the first call; later calls return the
  // same string.
  static const QString list = [] {
    static const char* const head[] = {"vol.id",       "vol.drive",    "vol.name",     "vol.volume",  "vol.serial",
                                       "vol.type",     "art.id",       "art.name",     "art.artgenre", "art.artstyles",
                                       "art.arttones", "art.altname",  "art.artrating", "alb.id",      "alb.name",
                                       "alb.albtype",  "alb.albgenre", "alb.albyear",  "alb.albstyles", "alb.albtones",
                                       "alb.albrating", "alb.compilation"};
    // These names occur in more than one table, so they keep their prefix as their alias;
    // "vol.drive" is shortened to "drive".
    static const char* const prefixed[] = {"vol.id", "art.id", "alb.id", "art.name", "alb.name", "vol.name", "vol.type"};
    QStringList parts;
    auto add = [&](const QString& qualified, bool keepPrefix) {
      // section(u'.', 1) takes the text after the first dot, so "alb.albyear" becomes "albyear".
      const QString alias = keepPrefix ? qualified : qualified.section(u'.', 1);
      // Each part reads like: alb.albyear AS "albyear".
      parts << qualified + QStringLiteral(" AS \"") + alias + u'"';
    };
    for (const char* c : head) {
      const QString q = QString::fromLatin1(c);
      add(q, std::find_if(std::begin(prefixed), std::end(prefixed),
                          [&](const char* p) { return q == QLatin1String(p); }) != std::end(prefixed));
    }
    // Every trk column comes after the head, in the order TrkColumns gives them.
    for (const char* c : TrkColumns()) {
      const QString name = QString::fromLatin1(c);
      // trk.id and trk.type keep their prefix because id is also a column of vol, art and alb, and
      // type is also a column of vol.
      add(QStringLiteral("trk.") + name, name == QLatin1String("id") || name == QLatin1String("type"));
    }
    // The parts are joined with commas and no spaces.
    return parts.join(u',');
  }();
  return list;
}

// Inner joins: a track is listed only when its vol, art and alb rows all exist.
const char* const sFromAll =
    "FROM vol INNER JOIN (art INNER JOIN (alb INNER JOIN trk ON alb.id = trk.alb_id) ON art.id = trk.art_id) ON "
    "vol.id = trk.vol_id";
// Adds plf, so a track appears once for each plf row that names it.
const char* const sFromPlaylist =
    "FROM (vol INNER JOIN (art INNER JOIN (alb INNER JOIN trk ON alb.id = trk.alb_id) ON art.id = trk.art_id) ON "
    "vol.id = trk.vol_id) INNER JOIN plf ON trk.id = plf.trk_id";
// For queries that need only the volume columns beside the track.
const char* const sFromVolTrk = "FROM vol INNER JOIN trk ON vol.id = trk.vol_id";
// For queries that need only the album columns beside the track.
const char* const sFromAlbTrk = "FROM alb INNER JOIN trk ON alb.id = trk.alb_id";
// For queries that need artist and album but no volume columns.
const char* const sFromArtAlbTrk =
    "FROM art INNER JOIN (alb INNER JOIN trk ON alb.id = trk.alb_id) ON art.id = trk.art_id";

}  // namespace zeb
