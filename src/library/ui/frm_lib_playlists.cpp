// The library page's playlists: the playlists branch of the tree, the active playlist, the grid's
// playlist commands, play and enqueue, the grid's export.
#include <QMenu>
#include <QMessageBox>

#include "library/lib_player.h"
#include "library/ui/frm_lib.h"

namespace zeb {

void TfrmLIB::PlayRows(bool enqueue) {
  QStringList files;
  for (int row : SelectedRows()) {
    const QString f = model_->FileNameEx(row);
    if (!f.isEmpty()) files << f;
  }
  QString error;
  if (!(enqueue ? LibPlayer().Enqueue(files, &error) : LibPlayer().Play(files, &error)))
    QMessageBox::warning(this, windowTitle(), error);
}

void TfrmLIB::AddPlaylistGridCommands(QMenu& menu) {
  menu.addAction(QStringLiteral("Play"), this, [this] { PlayRows(false); });
  menu.addAction(QStringLiteral("Enqueue"), this, [this] { PlayRows(true); });
}

void TfrmLIB::ExportGrid() {}

}  // namespace zeb
