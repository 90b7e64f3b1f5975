#pragma once
// The library tree without widgets: the user's tree views (levels made from tag fields), what each
// node's children are, and the condition each node puts on the grid. Values taken from node captions
// are bound parameters; folders are matched by their stored paths, never by patterns.
#include <QString>
#include <QStringList>

#include <vector>

#include "library/lib_query.h"

namespace zeb {

class TdmLIB;
class TIniFile;

// One user tree view as lib.ini keeps it ([LIB_treeviews] viewN = "_libtrv_" + name, and that section's
// fields, images, active and image).
struct TLibTreeViewDef {
  QString name;
  QStringList fields;  // level templates: "%art.name%", "%year_[1,3]%0s"
  QStringList images;
  bool active = false;
  int image = -1;
  bool operator==(const TLibTreeViewDef&) const = default;
};

// An active view ready to browse.
struct TLIBTreeUserViews {
  QString sLabel;
  int iImage = -1;
  QStringList asLevels;  // one SQL expression per level
  QList<int> aiLstID;    // per level the catalogue position of a listed field, else -1
  QList<int> aiImages;
};

std::vector<TLibTreeViewDef> ReadTreeViewDefs(TIniFile& ini);
// Replaces every stored view by defs. False with *error on a repeated name.
bool WriteTreeViewDefs(TIniFile& ini, const std::vector<TLibTreeViewDef>& defs, QString* error = nullptr);
// The active views with at least one level that converts to an expression.
std::vector<TLIBTreeUserViews> LoadTreeViews(TIniFile& ini);

// A level template as an SQL expression: field tokens %name% or %name[a,b]% (characters a..a+b-1)
// joined with literal text; numbers, dates and yes/no as text. Names not in the catalogue contribute
// nothing. Empty when nothing is left.
QString LevelTemplateToExpr(const QString& tpl);

// A child node: its caption and the data it carries (vol.id; for a folder its path below the volume's
// root with a trailing '/'; for a query the qry.id).
struct TLibTreeChild {
  QString caption;
  int id = -1;
  QString path;
  int kind = 0;  // volumes: 0; queries: 1 + is_random + 2 * is_ask
};

// The volumes: caption "drive less its last '/'" + " " + vollabel with %1 the label and %2 the name.
std::vector<TLibTreeChild> VolumeNodes(TdmLIB& lib, const QString& vollabel = QStringLiteral("[%1]"));
// The folders directly below folder path (relative to the volume's root, "" for the root) of volume
// volId: one per distinct next folder name, sorted.
std::vector<TLibTreeChild> FolderNodes(TdmLIB& lib, int volId, const QString& path);
// The volume's root as stored (vol.drive); empty when no such volume.
QString VolumeRoot(TdmLIB& lib, int volId);
// Volume or folder: subtree form (every track below) or exact form (only those lying in the folder).
TLibWhere FolderCondition(int volId, const QString& path, bool subtree);

// The condition of a user-view node at depth d = values.size() (values: the captions from depth 1 on).
TLibWhere UserViewCondition(const TLIBTreeUserViews& view, const QStringList& values, const TLibWhere& treeWhere);
// The children of a user-view node at depth values.size().
QStringList UserViewNodes(TdmLIB& lib, const TLIBTreeUserViews& view, const QStringList& values,
                          const TLibWhere& treeWhere, QString* error = nullptr);

// The saved queries as nodes, by name.
std::vector<TLibTreeChild> QueryNodes(TdmLIB& lib);

// text as a LIKE pattern that matches itself literally inside "%...%", with '\' as the escape.
QString LikeContainsPattern(const QString& text);

}  // namespace zeb
