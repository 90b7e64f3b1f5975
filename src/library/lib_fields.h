#pragma once
// The library field catalogue: the columns of the library's joined view in their fixed order, with
// their captions and behaviour flags. Other code addresses a field by its position (the value lists
// store positions), by its column name (saved queries, tree views, the CLI) or by its caption. The
// order is stored data and never changes.
#include <QString>

#include <array>

namespace zeb {

// Data type of a library column.
enum TLibFieldType { lftText, lftMemo, lftInt16, lftInt32, lftYesNo, lftDate, lftId };
// Kind, as the query grids and look-ups use it: 1 text, 2 number, 3 date, 4 yes/no, 5 look-up text.
enum TLibFieldKind { lfkText = 1, lfkNumber = 2, lfkDate = 3, lfkYesNo = 4, lfkLookup = 5 };

struct TLibField {
  const char* column;   // as the joined view names it: "art.name", "year_", "trk.id"
  const char* table;    // the table holding it: "trk", "art", "alb", "vol"
  const char* sqlName;  // the column's name in its table: "name", "year_", "id"
  const char* caption;  // untranslated: "_fld_A_", "_fld_L_(_fld_Y_)", "Drive"; empty for hidden keys
  TLibFieldType type;
  TLibFieldKind kind;
  bool visible, replace, tree, listing;
};

inline constexpr int kLibFieldCount = 81;
const std::array<TLibField, kLibFieldCount>& LibFieldCatalogue();

// Position of the field named exactly sField; -1 if none.
int GetFieldPosFromName(const QString& sField);
// Position of the first field whose caption (placeholders expanded) equals sLabel exactly; -1 if none.
int GetFieldFromLabel(const QString& sLabel);
// Caption (placeholders expanded) of the field named sField; empty if none.
QString GetLabelFromField(const QString& sField);
// Kind of the field with that caption; 1 (text) when none has it.
int GetEdtTypeFromLabel(const QString& sLabel);
int GetTag4Edit(int iFld);
bool GetTag4Visible(int iFld);
bool GetTag4Replace(int iFld);
bool GetTag4Tree(int iFld);
bool GetTag4Listing(int iFld);
// The field's caption with each "_fld_X_" replaced by the tag field's translated caption.
QString LibFieldCaption(int iFld);
// The field as an SQL expression over the joined tables: "art.name", "trk.year_".
QString LibFieldSql(int iFld);

// The joined view's select list, every column aliased to the name the view gives it ("art.name",
// "vol.id", "year_"), and the FROM clauses of the joined tables.
QString SelectList();
extern const char* const sFromAll;
extern const char* const sFromPlaylist;
extern const char* const sFromVolTrk;
extern const char* const sFromAlbTrk;
extern const char* const sFromArtAlbTrk;

}  // namespace zeb
