/*
 * Builds the library tree's contents from two sources. User tree views are read from and written
 * to an INI list section plus one section per view, and their level templates are turned into SQL
 * expressions. Child nodes for volumes, folders, user views and saved queries come from queries on
 * vol, trk and lst. LoadTreeViews reads the definitions with ReadTreeViewDefs and compiles the
 * active ones with LevelTemplateToExpr. UserViewNodes then lists the next level's values from the
 * values chosen above it, filtered by UserViewCondition and a tree-wide TLibWhere such as
 * FolderCondition's. Folder paths end in '/', which the range bounds from PrefixEnd rely on.
 */
#include "library/lib_tree.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

#include "app/base/comma_text.h"
#include "app/base/ini_file.h"
#include "library/lib_db.h"
#include "library/lib_fields.h"

namespace zeb {

namespace {

// Each key in this section names the section holding one view's settings.
const QString kViewsSection = QStringLiteral("LIB_treeviews");
// Section names written for views carry this prefix. It is stripped to give the view's name when
// read.
const QString kViewPrefix = QStringLiteral("_libtrv_");

}  // namespace

std::vector<TLibTreeViewDef> ReadTreeViewDefs(TIniFile& ini) {
  std::vector<TLibTreeViewDef> defs;
  for (const QString& key : ini.ReadSection(kViewsSection)) {
    const QString section = ini.ReadString(kViewsSection, key, QString());
    // Entries pointing at an empty or missing section are skipped.
    if (section.isEmpty() || !ini.SectionExists(section)) continue;
    TLibTreeViewDef d;
    d.name = section.startsWith(kViewPrefix) ? section.mid(kViewPrefix.size()) : section;
    d.fields = FromCommaText(ini.ReadString(section, QStringLiteral("fields"), QString()));
    d.images = FromCommaText(ini.ReadString(section, QStringLiteral("images"), QString()));
    d.active = ini.ReadBool(section, QStringLiteral("active"), false);
    d.image = ini.ReadInteger(section, QStringLiteral("image"), -1);
    defs.push_back(d);
  }
  return defs;
}

bool WriteTreeViewDefs(TIniFile& ini, const std::vector<TLibTreeViewDef>& defs, QString* error) {
  QSet<QString> names;
  for (const TLibTreeViewDef& d : defs) {
    // Names are compared trimmed and case folded, so "Rock" and " rock" clash. An empty name is
    // refused with the same message.
    const QString key = d.name.trimmed().toCaseFolded();
    if (key.isEmpty() || names.contains(key)) {
      if (error) *error = d.name + QStringLiteral("\r\nAlready in list");
      return false;
    }
    names.insert(key);
  }
  // Every old view section is erased before the list itself, so views dropped from defs leave no
  // sections behind.
  for (const QString& key : ini.ReadSection(kViewsSection)) {
    const QString section = ini.ReadString(kViewsSection, key, QString());
    if (!section.isEmpty()) ini.EraseSection(section);
  }
  ini.EraseSection(kViewsSection);
  bool ok = true;
  for (std::size_t i = 0; i < defs.size(); ++i) {
    const TLibTreeViewDef& d = defs[i];
    const QString section = kViewPrefix + d.name.trimmed();
    // Keys are view1, view2, … in defs order. ok is placed after each write, so every write is
    // still attempted after a failure.
    ok = ini.WriteString(kViewsSection, QStringLiteral("view%1").arg(i + 1), section) && ok;
    ok = ini.WriteString(section, QStringLiteral("fields"), u'"' + ToCommaText(d.fields) + u'"') && ok;
    ok = ini.WriteString(section, QStringLiteral("images"), u'"' + ToCommaText(d.images) + u'"') && ok;
    ok = ini.WriteBool(section, QStringLiteral("active"), d.active) && ok;
    ok = ini.WriteInteger(section, QStringLiteral("image"), d.image) && ok;
  }
  if (!ok && error) *error = ini.LastError();
  return ok;
}

QString LevelTemplateToExpr(const QString& tpl) {
  // Matches %name% or %name[a,b]%. For example "%title[1,3]%" becomes Mid(<title expression>,1,3).
  static const QRegularExpression token(QStringLiteral("%([A-Za-z0-9_.]+)(?:\\[(-?\\d+),(-?\\d+)\\])?%"));
  QStringList parts;
  auto literal = [&](const QString& text) {
    // Literal text between tokens becomes an SQL value through DBFieldValue. The check near the
    // end relies on such values starting with a quote.
    if (!text.isEmpty()) parts << TdmLIB::DBFieldValue(text, true, false);
  };
  qsizetype at = 0;
  auto it = token.globalMatch(tpl);
  while (it.hasNext()) {
    const auto m = it.next();
    literal(tpl.mid(at, m.capturedStart() - at));
    at = m.capturedEnd();
    const int fld = GetFieldPosFromName(m.captured(1));
    // An unknown field name drops its token text entirely, because at has already moved past it.
    if (fld < 0) continue;
    QString e = LibFieldSql(fld);
    const int kind = GetTag4Edit(fld);
    // Numbers, dates and yes/no fields are turned into text with CStr, so that || and Mid work on
    // text.
    if (kind == lfkNumber || kind == lfkDate || kind == lfkYesNo) e = QStringLiteral("CStr(") + e + u')';
    const int a = m.captured(2).toInt(), b = m.captured(3).toInt();
    // Mid is applied only when both numbers are nonzero, so "[0,3]" is ignored.
    if (a != 0 && b != 0) e = QStringLiteral("Mid(%1,%2,%3)").arg(e).arg(a).arg(b);
    parts << e;
  }
  literal(tpl.mid(at));
  if (parts.isEmpty()) return QString();
  // A template of literal text only names no field: nothing to group by.
  if (std::all_of(parts.begin(), parts.end(), [](const QString& p) { return p.startsWith(u'\''); })) return QString();
  // For example, a field, a literal and a field give three parts joined as a||b||c.
  return parts.join(QStringLiteral("||"));
}

std::vector<TLIBTreeUserViews> LoadTreeViews(TIniFile& ini) {
  std::vector<TLIBTreeUserViews> views;
  // Only active views are compiled. Levels whose template gives no expression are skipped, but
  // their image is still taken by the template's index i.
  for (const TLibTreeViewDef& d : ReadTreeViewDefs(ini)) {
    if (!d.active) continue;
    TLIBTreeUserViews v;
    v.sLabel = d.name;
    v.iImage = d.image;
    for (qsizetype i = 0; i < d.fields.size(); ++i) {
      const QString expr = LevelTemplateToExpr(d.fields[i].trimmed());
      if (expr.isEmpty()) continue;
      v.asLevels << expr;
      const int fld = GetFieldPosFromName(d.fields[i].trimmed().remove(u'%'));
      // exact holds only when the template is nothing but %column% of that field. Only then, and
      // only for a listing field, does aiLstID keep the field id; otherwise it keeps -1.
      const bool exact = d.fields[i].trimmed() == u'%' + QString::fromLatin1(fld >= 0 ? LibFieldCatalogue()[std::size_t(fld)].column : "") + u'%';
      v.aiLstID << (exact && GetTag4Listing(fld) ? fld : -1);
      bool ok = false;
      // A missing or non-numeric image entry gives -1.
      const int image = i < d.images.size() ? d.images[i].trimmed().toInt(&ok) : -1;
      v.aiImages << (ok ? image : -1);
    }
    // A view left with no level is dropped.
    if (!v.asLevels.isEmpty()) views.push_back(v);
  }
  return views;
}

QString LikeContainsPattern(const QString& text) {
  // Wraps the text in '%' for a contains search. Doubled single quotes become one, since the
  // pattern is bound as a parameter rather than written into the SQL.
  return u'%' + TdmLIB::DBFieldValue(text, false, true).replace(QStringLiteral("''"), QStringLiteral("'")) + u'%';
}

std::vector<TLibTreeChild> VolumeNodes(TdmLIB& lib, const QString& vollabel) {
  std::vector<TLibTreeChild> nodes;
  QSqlQuery q(lib.Db());
  if (!ExecLibSql(q, QStringLiteral("SELECT id,type,volume,name,drive FROM vol ORDER BY drive"), {}, nullptr)) return nodes;
  while (q.next()) {
    TLibTreeChild c;
    c.id = q.value(0).toInt();
    QString drive = q.value(4).toString();
    // A trailing '/' is removed except from a drive that is just "/".
    if (drive.size() > 1 && drive.endsWith(u'/')) drive.chop(1);
    QString label = vollabel;
    // In vollabel, %1 takes the volume column and %2 the name column.
    label.replace(QStringLiteral("%1"), q.value(2).toString()).replace(QStringLiteral("%2"), q.value(3).toString());
    c.caption = drive + u' ' + label;
    nodes.push_back(c);
  }
  std::sort(nodes.begin(), nodes.end(), [](const TLibTreeChild& a, const TLibTreeChild& b) {
    return a.caption.compare(b.caption, Qt::CaseInsensitive) < 0;
  });
  return nodes;
}

// Returns an empty text when the query fails or the id has no row.
QString VolumeRoot(TdmLIB& lib, int volId) {
  QSqlQuery q(lib.Db());
  return ExecLibSql(q, QStringLiteral("SELECT drive FROM vol WHERE id=?"), {volId}, nullptr) && q.next() ? q.value(0).toString()
                                                                                                  : QString();
}

namespace {

// The paths below a folder are those in [path, path with its last '/' raised by one): a range the
// (vol_id, path, file) index answers, with no pattern characters to escape.
QString PrefixEnd(const QString& path) { return path.chopped(1) + QChar(u'/' + 1); }

}  // namespace

// With an empty path, every path of the volume is read. Otherwise the condition path > folder
// skips the folder's own tracks, and the PrefixEnd bound keeps only paths inside it.
std::vector<TLibTreeChild> FolderNodes(TdmLIB& lib, int volId, const QString& path) {
  std::vector<TLibTreeChild> nodes;
  QSqlQuery q(lib.Db());
  const bool root = path.isEmpty();
  const QString sql = root ? QStringLiteral("SELECT DISTINCT path FROM trk WHERE vol_id=?")
                           : QStringLiteral("SELECT DISTINCT path FROM trk WHERE vol_id=? AND path>? AND path<?");
  if (!ExecLibSql(q, sql, root ? QVariantList{volId} : QVariantList{volId, path, PrefixEnd(path)}, nullptr)) return nodes;
  QStringList names;
  QSet<QString> seen;
  while (q.next()) {
    const QString p = q.value(0).toString();
    if (p.size() <= path.size()) continue;
    // The child name is the segment after path up to the next '/'. For example, path "a/" and p
    // "a/b/c/" give "b".
    const qsizetype slash = p.indexOf(u'/', path.size());
    const QString name = p.mid(path.size(), slash < 0 ? -1 : slash - path.size());
    if (name.isEmpty() || seen.contains(name)) continue;
    seen.insert(name);
    names << name;
  }
  // Sorted ignoring case, with ties broken by exact comparison, so "Rock" and "rock" always come
  // out in the same order.
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
  });
  for (const QString& n : names) {
    TLibTreeChild c;
    c.caption = n;
    c.id = volId;
    // The child's path ends in '/', as PrefixEnd and the next FolderNodes call expect.
    c.path = path + n + u'/';
    nodes.push_back(c);
  }
  return nodes;
}

TLibWhere FolderCondition(int volId, const QString& folder, bool subtree) {
  // A null text would bind as NULL, which no stored path equals.
  const QString path = folder.isNull() ? QStringLiteral("") : folder;
  TLibWhere w;
  // A subtree at the root is the whole volume. A subtree below uses >= so the folder's own tracks
  // are included. Without subtree, only tracks stored exactly at that path match.
  if (subtree && path.isEmpty()) {
    w.sql = QStringLiteral("trk.vol_id = ?");
    w.binds = {volId};
  } else if (subtree) {
    w.sql = QStringLiteral("trk.vol_id = ? AND trk.path >= ? AND trk.path < ?");
    w.binds = {volId, path, PrefixEnd(path)};
  } else {
    w.sql = QStringLiteral("trk.vol_id = ? AND trk.path = ?");
    w.binds = {volId, path};
  }
  return w;
}

TLibWhere UserViewCondition(const TLIBTreeUserViews& view, const QStringList& values, const TLibWhere& treeWhere) {
  TLibWhere w;
  QStringList terms;
  // Adds one term per chosen value. A listed level with a non-blank value is matched by LIKE
  // contains, because its nodes are list names found inside the level's value; every other level
  // is matched by equality.
  for (qsizetype i = 0; i < values.size() && i < view.asLevels.size(); ++i) {
    const bool listed = i < view.aiLstID.size() && view.aiLstID[i] >= 0 && !values[i].trimmed().isEmpty();
    if (listed) {
      terms << view.asLevels[i] + QStringLiteral(" LIKE ? ESCAPE '\\'");
      w.binds << LikeContainsPattern(values[i]);
    } else {
      terms << view.asLevels[i] + QStringLiteral(" = ?");
      w.binds << values[i];
    }
  }
  w.sql = terms.join(QStringLiteral(" AND "));
  return TLibWhere::And(w, treeWhere);
}

QStringList UserViewNodes(TdmLIB& lib, const TLIBTreeUserViews& view, const QStringList& values,
                          const TLibWhere& treeWhere, QString* error) {
  QStringList nodes;
  // d is the depth, meaning how many levels already have a chosen value. Past the last level there
  // is nothing to list.
  const qsizetype d = values.size();
  if (d >= view.asLevels.size()) return nodes;
  const int listed = d < view.aiLstID.size() ? view.aiLstID[d] : -1;
  QSqlQuery q(lib.Db());
  const QString level = view.asLevels[d];
  // A listed top level shows the whole list named by that id, without looking at tracks.
  if (d == 0 && listed >= 0) {
    if (!ExecLibSql(q, QStringLiteral("SELECT name FROM lst WHERE id=? ORDER BY name"), {listed}, error)) return nodes;
  } else {
    // At depth 0, only the tree-wide filter applies.
    const TLibWhere w = d == 0 ? treeWhere : UserViewCondition(view, values, treeWhere);
    const QString inner = QStringLiteral("SELECT ") + level + QStringLiteral(" AS v ") + QLatin1String(sFromAll) +
                          (w.isEmpty() ? QString() : QStringLiteral(" WHERE ") + w.sql) + QStringLiteral(" GROUP BY v");
    // A listed level shows the list's values that occur inside the level's values.
    const QString sql = listed >= 0 ? QStringLiteral("SELECT lst.name FROM lst INNER JOIN (") + inner +
                                          QStringLiteral(") AS jTab ON InStr(jTab.v, lst.name) > 0 WHERE lst.id=? "
                                                         "GROUP BY lst.name ORDER BY lst.name")
                                    : inner + QStringLiteral(" ORDER BY v");
    QVariantList binds = w.binds;
    // The list id is bound last to match the final ? in WHERE lst.id, after the inner query's
    // binds.
    if (listed >= 0) binds << listed;
    if (!ExecLibSql(q, sql, binds, error)) return nodes;
  }
  while (q.next()) nodes << q.value(0).toString();
  return nodes;
}

std::vector<TLibTreeChild> QueryNodes(TdmLIB& lib) {
  std::vector<TLibTreeChild> nodes;
  for (const TSavedQuery& s : ListSavedQueries(lib)) {
    TLibTreeChild c;
    c.caption = s.name;
    c.id = s.id;
    // kind is 1 for a plain query, plus 1 for random and 2 for ask. A query that is both random
    // and ask gets 4.
    c.kind = 1 + (s.is_random ? 1 : 0) + (s.is_ask ? 2 : 0);
    nodes.push_back(c);
  }
  return nodes;
}

}  // namespace zeb
