#pragma once
// Templates, the rename format and the workflow: how the pending values of a row are computed from
// the file's tag before anything is written. TWorkflow is the IRowWorkflow the working list calls;
// ApplyRows is the Apply command (F5) over every processable row.
#include <QByteArray>
#include <QString>

#include <array>
#include <functional>

#include "formats/tag_common.h"
#include "workbench/working_list.h"

namespace zeb {

class TUNItag;

// One line of the template page: line n holds field n (1..57, the catalogue order R, A, L, T ...).
struct TTemplateLine {
  QString value;
  bool use = false;
};

// The picture group of the template page.
struct TTemplatePicture {
  bool enabled = false;     // the group's check box (not stored)
  QByteArray data;          // JPEG or PNG bytes; empty: no picture loaded
  QString ext;              // "jpg" or "png"
  int picType = 3;          // index into the 21 picture-type names (key pictype)
  QString description;
  bool append = false;      // key picappend: add to the file's pictures instead of replacing them

  // Loads a JPEG or PNG file (told by its leading bytes, not its name) into data and ext. False, and
  // nothing changed, when the file cannot be read or holds neither.
  bool LoadFromFile(const QString& file);
  // The same for picture bytes already in memory (a dropped or pasted picture).
  bool LoadFromBytes(const QByteArray& bytes);
  // Applied with the templates only when enabled and a picture is loaded.
  bool Active() const { return enabled && !data.isEmpty(); }
};

constexpr int kTemplateLines = 57;

struct TTemplates {
  std::array<TTemplateLine, kTemplateLines + 1> lines;  // [0] unused
  TTemplatePicture picture;
  // "Clear": every value emptied, every "Use" cleared, the picture group disabled.
  void Clear();
  bool AnyUsed() const;
};

// Template value for field n with template text v against the shared tag (see workflow.cpp).
QString TemplateValue(TUNItag& tag, const QString& v, int field);

// Sets field 0 of the shared tag to the new file name; runs the workflow on it when runWorkflow and
// then cleans it of illegal characters. Without the workflow the name is left for the caller to clean
// after its own steps (TWorkingList::TagRow does).
void RenameFile(TUNItag& tag, bool runWorkflow);

// True when the rename format is in use and some, not all, of its plain variables ("%T%", not the
// counters, conditions and script variables) are empty for the tag: the name would lack a part.
// With every variable empty the file keeps its name, so that is no gap.
bool RenameFormatHasEmptyToken(TUNItag& tag);

// The enabled workflow steps of gVars().WFlow on the shared tag: iFlg 0 all fields and the file name,
// 1 the file name only, 3 the user fields; then track, disc and the trim of the name.
void ApplyFlow(TUNItag& tag, int iFlg);

class TWorkflow : public IRowWorkflow {
 public:
  TTemplates templates;
  // True while the online panel is active: templates are not applied, the track may take the album's
  // track count.
  bool bOnlineActive = false;
  int iOnlineTrackCount = 0;

  void ApplyTemplates(TUNItag& tag) override;
  void Rename(TUNItag& tag, bool runWorkflow) override;
  void ApplyFlow(TUNItag& tag, int iFlg) override;
  bool RenameHasEmptyToken(TUNItag& tag) override { return RenameFormatHasEmptyToken(tag); }
};

// Apply (F5): recomputes every processable row from its file. isSelected tells row mode's selection
// (null: batch mode). Returns the number of rows computed; stops early when progress says so.
int ApplyRows(TWorkingList& list, IScanProgress* progress, bool rowMode = false,
              const std::function<bool(int row)>& isSelected = {});

}  // namespace zeb
