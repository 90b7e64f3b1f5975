// The Edit page's single-file windows: the full tag editor and the properties of the current row,
// and Tools > "Copy tag" / "Paste tag ...".
#include <QAction>
#include <QDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <memory>

#include "app/base/messages.h"
#include "formats/tag_uni.h"
#include "gui/frm_main.h"
#include "workbench/ui/edit_grid.h"
#include "workbench/ui/frm_paste_tag.h"
#include "workbench/ui/frm_properties.h"
#include "workbench/ui/frm_tag_edit.h"
#include "workbench/ui/tag_edit_source.h"
#include "workbench/working_list.h"

namespace zeb {

// Wires the Edit grid's menu items for the full tag editor and the properties window, and the main
// menu's Copy tag and Paste tag. The loop enables both Tools items and clears their tool and
// status tips, skipping any item the menu does not have.
void TfrmMain::BuildTagEditCommands() {
  if (QAction* a = sgTags_->MenuAction(QStringLiteral("miGridFullTagEdit")))
    connect(a, &QAction::triggered, this, [this] { ShowTagEditorForRow(); });
  if (QAction* a = sgTags_->MenuAction(QStringLiteral("miGridProperties")))
    connect(a, &QAction::triggered, this, [this] { ShowPropertiesForRow(); });
  for (const char* name : {"miCopyTag", "miPasteTag"}) {
    QAction* a = MenuAction(QString::fromLatin1(name));
    if (!a) continue;
    a->setEnabled(true);
    a->setToolTip(QString());
    a->setStatusTip(QString());
  }
  connect(MenuAction(QStringLiteral("miCopyTag")), &QAction::triggered, this, [this] { CopyTag(); });
  connect(MenuAction(QStringLiteral("miPasteTag")), &QAction::triggered, this, [this] { ShowPasteTag(); });
}

// Opens the full tag editor for the grid's current row. It does nothing while a task runs
// (iCurrentTask is not 0), when the row has no file, or when the file's type is ftWAV.
void TfrmMain::ShowTagEditorForRow() {
  if (iCurrentTask != 0) return;
  const QString file = list_->RowFile(sgTags_->CurrentRow());
  int type = 0, family = 0;
  FileTypeFromName(file, &type, &family);
  if (file.isEmpty() || type == ftWAV) return;
  // The source lets the window move between grid rows, and each move calls UpdateDetails for the
  // new row so the details follow the editor.
  TGridTagEditSource source(*sgTags_, [this](int row) { UpdateDetails(row); });
  TfrmTagEdit window(list_->Tag(), 1, &source, QString(), this);
  // With a tagWindowShown hook the window is shown without its own event loop and handed to the
  // hook; otherwise it runs modally. The details are refreshed in both cases once the call
  // returns.
  if (tagWindowShown) {
    window.show();
    tagWindowShown(window);
  } else {
    window.exec();
  }
  UpdateDetails();
}

// Opens the properties window for the current row. Unlike the tag editor it accepts every file
// type, but it still needs a file and no running task.
void TfrmMain::ShowPropertiesForRow() {
  if (iCurrentTask != 0) return;
  const QString file = list_->RowFile(sgTags_->CurrentRow());
  if (file.isEmpty()) return;
  TGridTagEditSource source(*sgTags_, [this](int row) { UpdateDetails(row); });
  TfrmProperties window(list_->Tag(), file, 1, &source, this);
  // When FillInfo fails, the msgINVF error is shown and the window is never displayed.
  if (!window.FillInfo()) {
    QMessageBox::critical(this, QString(), GetMsg(QStringLiteral("msgINVF")));
    return;
  }
  if (tagWindowShown) {
    window.show();
    tagWindowShown(window);
  } else {
    window.exec();
  }
}

// Opens the tag editor or the properties window for a file chosen through a source other than the
// Edit grid. The window lives in a unique_ptr, so it is destroyed when this method returns,
// whichever branch made it.
void TfrmMain::ShowLibraryTagWindow(ITagEditSource& source, bool properties) {
  if (iCurrentTask != 0) return;
  // A tag of its own: the Edit page's tag keeps describing the Edit page's row.
  TUNItag tag;
  std::unique_ptr<QDialog> window;
  if (properties) {
    // The window is created and owned before FillInfo runs, so the early return on failure still
    // deletes it.
    auto* p = new TfrmProperties(tag, source.CurrentFile(), 3, &source, this);
    window.reset(p);
    if (!p->FillInfo()) {
      QMessageBox::critical(this, QString(), GetMsg(QStringLiteral("msgINVF")));
      return;
    }
  } else {
    window = std::make_unique<TfrmTagEdit>(tag, 3, &source, QString(), this);
  }
  if (tagWindowShown) {
    window->show();
    tagWindowShown(*window);
  } else {
    window->exec();
  }
}

// Remembers the current row's file as the source for a later paste and shows it in status slot 3.
// Empty rows and ftWAV files leave the previous source in place. There is no running-task check
// here.
void TfrmMain::CopyTag() {
  const QString file = list_->RowFile(sgTags_->CurrentRow());
  int type = 0, family = 0;
  FileTypeFromName(file, &type, &family);
  if (file.isEmpty() || type == ftWAV) return;
  sCopyTagsFilename = file;
  SetStatusText(3, QStringLiteral("Copy tag: ") + file);
}

// Opens the paste window over the whole working list, starting from the last copied file.
void TfrmMain::ShowPasteTag() {
  if (iCurrentTask != 0) return;
  // Each call asks the list about one row, using the grid's row mode and that row's selection at
  // the moment of the call, not when the window opened.
  const std::function<bool(int)> processable = [this](int row) {
    return list_->RowProcessable(row, sgTags_->RowMode(), sgTags_->RowSelected(row));
  };
  TfrmPasteTag window(*list_, sCopyTagsFilename, processable, this);
  window.confirm = [this](const QString& q) { return confirm(q); };
  window.finished = [this] { UpdateDetails(); };
  if (tagWindowShown) {
    window.show();
    tagWindowShown(window);
  } else {
    window.exec();
  }
  // The source chosen in the window is the one the next paste starts from.
  sCopyTagsFilename = window.Source();
}

}  // namespace zeb
