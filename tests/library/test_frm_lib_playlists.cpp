// The library page's playlists as a user works them: the tree's playlist menu, nesting by drag and
// drop, grid rows dropped on a playlist, the active playlist, the grid's playlist commands, the
// grid's export, and playing and enqueueing rows in an external player.
#include "library/lib_page_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <functional>

#include "app/base/ini_file.h"
#include "library/lib_player.h"
#include "library/lib_playlists.h"
#include "library/ui/frm_lib.h"
#include "library/ui/frm_lib_playlist_properties.h"
#include "test_app.h"

using namespace zeb;
using namespace zeb::test;

namespace {

// Runs f on the first widget of type W that becomes the active modal or pop-up widget.
template <class W>
void WhenShown(std::function<void(W*)> f) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, f] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) w = QApplication::activePopupWidget();
    auto* t = qobject_cast<W*>(w);
    if (!t) return;
    timer->stop();
    timer->deleteLater();
    f(t);
  });
  timer->start();
}

void AnswerBox(QMessageBox::StandardButton answer, QString* text = nullptr) {
  WhenShown<QMessageBox>([answer, text](QMessageBox* box) {
    if (text) *text = box->text();
    box->button(answer)->click();
  });
}

class FrmLibPlaylists : public LibPageFixture {
 protected:
  void SetUp() override {
    LibPageFixture::SetUp();
    savedStart = LibPlayer().start;
  }
  void TearDown() override {
    LibPlayer().start = savedStart;
    LibPageFixture::TearDown();
  }

  // The page, shown; the tree has no user views: volumes, playlists, queries.
  std::unique_ptr<TfrmLIB> Page() {
    auto page = std::make_unique<TfrmLIB>(lib);
    page->resize(1100, 600);
    page->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    return page;
  }
  static QTreeWidgetItem* Playlists(TfrmLIB& page) { return page.Tree()->topLevelItem(1); }
  // The folder node of music/relative.
  QTreeWidgetItem* Folder(TfrmLIB& page, const QString& relative) {
    const TLibDriveInfo drive = LibDriveInfo(music);
    QTreeWidgetItem* volumes = page.Tree()->topLevelItem(0);
    volumes->setExpanded(true);
    QTreeWidgetItem* node = volumes->child(0);
    for (const QString& f : (music.mid(drive.root.size()) + u'/' + relative).split(u'/', Qt::SkipEmptyParts)) {
      if (!node) return nullptr;
      node = Child(node, f);
    }
    return node;
  }
  static QModelIndex IndexOf(QTreeWidget* tree, QTreeWidgetItem* item) {
    if (!item->parent()) return tree->model()->index(tree->indexOfTopLevelItem(item), 0);
    return tree->model()->index(item->parent()->indexOfChild(item), 0, IndexOf(tree, item->parent()));
  }
  // Drags mime over the tree onto target and drops it there, as a drag from the tree or the grid
  // arrives: enter, move, drop. Returns whether the node took the drop.
  static bool Drop(QTreeWidget* tree, QMimeData* mime, QTreeWidgetItem* target) {
    tree->scrollToItem(target);
    const QPoint pos = tree->visualItemRect(target).center();
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(pos, actions, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &enter);
    QDragMoveEvent move(pos, actions, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &move);
    QDropEvent drop(QPointF(pos), actions, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &drop);
    const bool taken = move.isAccepted() && drop.isAccepted();
    delete mime;
    return taken;
  }
  static bool DragNode(TfrmLIB& page, QTreeWidgetItem* node, QTreeWidgetItem* target) {
    return Drop(page.Tree(), page.Tree()->model()->mimeData({IndexOf(page.Tree(), node)}), target);
  }
  static bool DragRows(TfrmLIB& page, const QList<int>& rows, QTreeWidgetItem* target) {
    QModelIndexList indexes;
    for (int r : rows) indexes << page.Model().index(r, 0);
    return Drop(page.Tree(), page.Model().mimeData(indexes), target);
  }
  // Right-clicks the node and picks the menu's action of that name.
  static void TreeCommand(TfrmLIB& page, QTreeWidgetItem* node, const char* action) {
    page.Tree()->scrollToItem(node);
    const QString name = QLatin1String(action);
    bool found = false;
    WhenShown<QMenu>([name, &found](QMenu* menu) {
      QAction* a = menu->findChild<QAction*>(name);
      found = a && a->isEnabled();
      if (!found) {
        menu->close();
        return;
      }
      menu->setActiveAction(a);
      QTest::keyClick(menu, Qt::Key_Return);
    });
    emit page.Tree()->customContextMenuRequested(page.Tree()->visualItemRect(node).center());
    EXPECT_TRUE(found) << action;
  }
  static QAction* GridCommand(TfrmLIB& page, QMenu& menu, const char* action) {
    page.AddPlaylistGridCommands(menu);
    return menu.findChild<QAction*>(QLatin1String(action));
  }
  static QStringList Column(TfrmLIB& page, const QString& column) {
    QStringList values;
    for (int r = 0; r < page.Model().rowCount(); ++r) values << page.Model().Value(r, column).toString();
    return values;
  }
  static QStringList Captions(TfrmLIB& page) {
    QStringList out;
    auto* cb = page.findChild<QComboBox*>(QStringLiteral("cbPlaylists"));
    for (int i = 0; i < cb->count(); ++i) out << cb->itemText(i);
    return out;
  }
  QStringList Scan4() {
    QStringList files = {
        Track(QStringLiteral("A/1.mp3"), QStringLiteral("Abba"), QStringLiteral("Gold"), QStringLiteral("Dancing Queen")),
        Track(QStringLiteral("A/2.mp3"), QStringLiteral("Abba"), QStringLiteral("Gold"), QStringLiteral("Waterloo")),
        Track(QStringLiteral("A/3.mp3"), QStringLiteral("Abba"), QStringLiteral("Live"), QStringLiteral("Fernando")),
        Track(QStringLiteral("B/it's \"odd\" $HOME song.mp3"), QStringLiteral("Queen"), QStringLiteral("Jazz"),
              QStringLiteral("Mustapha"))};
    TLIBUpdater u(lib);
    Scan(u, files);
    return files;
  }
  // A stand-in player: records each start as "argc=N" and one "arg=..." line per argument.
  QString StandInPlayer() {
    record = dir.filePath(QStringLiteral("record.txt"));
    const QString script = dir.filePath(QStringLiteral("player.sh"));
    QFile f(script);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n{ printf 'argc=%s\\n' \"$#\"; for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done; } >> '" +
            QFile::encodeName(record) + "'\n");
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return script;
  }
  // The record once it has `count` complete lines (the player runs on its own and writes as it goes).
  QStringList Recorded(int count) {
    QStringList lines;
    for (int i = 0; i < 500; ++i) {
      QFile f(record);
      if (f.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromUtf8(f.readAll());
        lines = text.left(text.lastIndexOf(u'\n') + 1).split(u'\n', Qt::SkipEmptyParts);
      }
      if (lines.size() >= count) break;
      QTest::qWait(20);
    }
    return lines;
  }

  QString record;
  std::function<bool(const QString&, const QStringList&)> savedStart;
};

TEST_F(FrmLibPlaylists, NestedByDragAndDropFilledExportedAndPlayed) {
  const QStringList files = Scan4();
  const QString odd = files[3];
  gVars().lib_NoConfirmation4Simple = true;
  gVars().lib_player = StandInPlayer();
  gVars().lib_play_cmd = QStringLiteral("--play %1");
  gVars().lib_enq_cmd = QStringLiteral("--add \"%1\"");
  auto page = Page();
  QTreeWidget* tree = page->Tree();

  // Two playlists from the tree's menu on the branch's top node.
  for (const char* name : {"Mix", "Sub"}) {
    WhenShown<QInputDialog>([name](QInputDialog* d) {
      d->setTextValue(QLatin1String(name));
      d->accept();
    });
    TreeCommand(*page, Playlists(*page), "actPlsNew");
  }
  QTreeWidgetItem* mix = Child(Playlists(*page), QStringLiteral("Mix"));
  QTreeWidgetItem* sub = Child(Playlists(*page), QStringLiteral("Sub"));
  ASSERT_TRUE(mix && sub);
  const int mixId = FindPlaylists(lib, QStringLiteral("Mix")).value(0);
  const int subId = FindPlaylists(lib, QStringLiteral("Sub")).value(0);
  EXPECT_EQ(Captions(*page), (QStringList{"Mix", "Sub"}));

  // Sub dragged onto Mix: nested, in the database, the tree and the list.
  ASSERT_TRUE(DragNode(*page, sub, mix));
  TLibPlaylist p;
  ASSERT_TRUE(LoadPlaylist(lib, subId, &p));
  EXPECT_EQ(p.parent_id, mixId);
  sub = page->PlaylistNode(subId);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->parent(), mix);
  EXPECT_EQ(Captions(*page), (QStringList{"Mix", "  Sub"}));
  // Mix cannot go below its own child.
  EXPECT_FALSE(DragNode(*page, mix, sub));
  ASSERT_TRUE(LoadPlaylist(lib, mixId, &p));
  EXPECT_EQ(p.parent_id, 0);

  // Mix made active; the rows of folder A added to it from the grid's menu.
  page->findChild<QComboBox*>(QStringLiteral("cbPlaylists"))->setCurrentIndex(0);
  EXPECT_EQ(page->ActivePlaylistId(), mixId);
  tree->setCurrentItem(Folder(*page, QStringLiteral("A")));
  ASSERT_EQ(page->Model().rowCount(), 3);
  page->Grid()->selectAll();
  {
    QMenu menu;
    QAction* add = GridCommand(*page, menu, "actPlsAdd");
    ASSERT_TRUE(add && add->isEnabled());
    add->trigger();
  }
  EXPECT_EQ(PlaylistTrackCount(lib, mixId), 3);
  // The odd file's row dropped on Sub.
  tree->setCurrentItem(Folder(*page, QStringLiteral("B")));
  ASSERT_EQ(page->Model().rowCount(), 1);
  ASSERT_TRUE(DragRows(*page, {0}, sub));
  EXPECT_EQ(PlaylistFileNames(lib, subId), QStringList{odd});

  // Mix with its sub-playlist, exported as M3U8 (the extension added).
  tree->setCurrentItem(mix);
  ASSERT_TRUE(page->Model().FromPlaylist());
  ASSERT_EQ(page->Model().rowCount(), 4);
  QStringList grid;
  for (int r = 0; r < 4; ++r) grid << page->Model().FileName(r);
  EXPECT_EQ(grid, (QStringList{files[0], files[1], files[2], odd}));
  const QString out = dir.filePath(QStringLiteral("mix"));
  WhenShown<QFileDialog>([out](QFileDialog* d) {
    d->selectNameFilter(QStringLiteral("Unicode m3u (*.m3u8)"));
    d->selectFile(out);
    static_cast<QDialog*>(d)->accept();  // as the Save button does
  });
  page->menuActions(2);
  QFile m3u(out + QStringLiteral(".m3u8"));
  ASSERT_TRUE(m3u.open(QIODevice::ReadOnly));
  QStringList entries;
  const QStringList lines = QString::fromUtf8(m3u.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  EXPECT_EQ(lines.value(0), QStringLiteral("#EXTM3U"));
  for (const QString& l : lines)
    if (!l.startsWith(u'#')) entries << l;
  EXPECT_EQ(entries, grid);

  // Played in the stand-in player: once, with the temporary playlist of the four.
  page->Grid()->selectAll();
  {
    QMenu menu;
    GridCommand(*page, menu, "actPlay")->trigger();
  }
  QStringList rec = Recorded(3);
  ASSERT_EQ(rec.mid(0, 3), (QStringList{"argc=2", "arg=--play", "arg=" + LibPlayer().PlaylistFile()}));
  QFile list(LibPlayer().PlaylistFile());
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  EXPECT_EQ(list.readAll(), "\xEF\xBB\xBF" + grid.join(u'\n').toUtf8() + "\n");
  // The odd file enqueued: its name, with blanks, quotes and "$", is one argument.
  page->Grid()->clearSelection();
  page->Grid()->selectRow(3);
  {
    QMenu menu;
    GridCommand(*page, menu, "actEnqueue")->trigger();
  }
  rec = Recorded(6);
  EXPECT_EQ(rec.mid(3), (QStringList{"argc=2", "arg=--add", "arg=" + odd}));
}

TEST_F(FrmLibPlaylists, RemovingAndMovingNodes) {
  const int a = CreatePlaylist(lib, QStringLiteral("A"));
  const int b = CreatePlaylist(lib, QStringLiteral("B"), a);
  const int c = CreatePlaylist(lib, QStringLiteral("C"), b);
  const int d = CreatePlaylist(lib, QStringLiteral("D"), c);
  const int x = CreatePlaylist(lib, QStringLiteral("X"));
  auto page = Page();
  QTreeWidgetItem* nodeA = Child(Playlists(*page), QStringLiteral("A"));
  QTreeWidgetItem* nodeC = Child(Child(nodeA, QStringLiteral("B")), QStringLiteral("C"));
  ASSERT_NE(nodeC, nullptr);
  EXPECT_EQ(nodeC->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);  // until expanded
  {
    // A drag resting on the collapsed C opens it.
    std::unique_ptr<QMimeData> mime(page->Tree()->model()->mimeData({IndexOf(page->Tree(), page->PlaylistNode(x))}));
    const QPoint pos = page->Tree()->visualItemRect(nodeC).center();
    QDragEnterEvent enter(pos, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page->Tree()->viewport(), &enter);
    QDragMoveEvent move(pos, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page->Tree()->viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    for (int i = 0; i < 150 && !nodeC->isExpanded(); ++i) QTest::qWait(20);
    EXPECT_TRUE(nodeC->isExpanded());
    QDragLeaveEvent leave;
    QApplication::sendEvent(page->Tree()->viewport(), &leave);
    EXPECT_EQ(nodeC->childCount(), 1);
  }
  EXPECT_FALSE(DragNode(*page, nodeA, nodeC));          // onto a descendant
  EXPECT_FALSE(DragNode(*page, nodeA, Playlists(*page)));  // top level already
  // C onto the branch's top node: top level, its own child D going with it.
  ASSERT_TRUE(DragNode(*page, nodeC, Playlists(*page)));
  TLibPlaylist p;
  ASSERT_TRUE(LoadPlaylist(lib, c, &p));
  EXPECT_EQ(p.parent_id, 0);
  EXPECT_EQ(Captions(*page), (QStringList{"A", "  B", "C", "  D", "X"}));
  nodeC = page->PlaylistNode(c);
  ASSERT_NE(nodeC, nullptr);
  EXPECT_EQ(nodeC->parent(), Playlists(*page));
  EXPECT_EQ(Child(nodeC, QStringLiteral("D"))->data(0, Qt::DisplayRole).toString(), QStringLiteral("D"));

  // X active; C (with D) removed after the confirmation.
  page->SetActivePlaylist(x);
  page->Tree()->setCurrentItem(nodeC);
  QString asked;
  AnswerBox(QMessageBox::No, &asked);
  TreeCommand(*page, nodeC, "actPlsDelete");
  EXPECT_EQ(asked, GetMsg(QStringLiteral("msgBTAGD")));
  EXPECT_NE(page->PlaylistNode(c), nullptr);
  AnswerBox(QMessageBox::Yes);
  TreeCommand(*page, nodeC, "actPlsDelete");
  EXPECT_EQ(page->PlaylistNode(c), nullptr);
  EXPECT_EQ(page->PlaylistNode(d), nullptr);
  EXPECT_FALSE(LoadPlaylist(lib, d, &p));
  EXPECT_EQ(Captions(*page), (QStringList{"A", "  B", "X"}));
  EXPECT_EQ(page->ActivePlaylistId(), x);
  EXPECT_NE(page->PlaylistNode(b), nullptr);
  // The top node offers only "new".
  WhenShown<QMenu>([](QMenu* m) {
    EXPECT_FALSE(m->findChild<QAction*>(QStringLiteral("actPlsDelete"))->isEnabled());
    EXPECT_TRUE(m->findChild<QAction*>(QStringLiteral("actPlsNew"))->isEnabled());
    m->close();
  });
  emit page->Tree()->customContextMenuRequested(page->Tree()->visualItemRect(Playlists(*page)).center());
}

TEST_F(FrmLibPlaylists, GridCommandsNestedViewAndConfirmations) {
  Scan4();
  const int parent = CreatePlaylist(lib, QStringLiteral("Parent"));
  const int child = CreatePlaylist(lib, QStringLiteral("Child"), parent);
  auto page = Page();
  QTreeWidget* tree = page->Tree();
  tree->setCurrentItem(Folder(*page, QStringLiteral("A")));
  page->Grid()->selectAll();
  {
    // Outside the playlists: no removal, no move; no active playlist, no adding.
    QMenu menu;
    page->AddPlaylistGridCommands(menu);
    EXPECT_EQ(menu.findChild<QAction*>(QStringLiteral("actPlsRemove")), nullptr);
    EXPECT_FALSE(menu.findChild<QAction*>(QStringLiteral("actPlsMove"))->isEnabled());
    EXPECT_FALSE(menu.findChild<QAction*>(QStringLiteral("actPlsAdd"))->isEnabled());
  }
  page->SetActivePlaylist(parent);
  // Asked first: "No" adds nothing, "Yes" adds; twice adds each track once.
  QString asked;
  AnswerBox(QMessageBox::No, &asked);
  page->AddToActivePlaylist();
  EXPECT_EQ(asked, GetMsg(QStringLiteral("msgLBTX")));
  EXPECT_EQ(PlaylistTrackCount(lib, parent), 0);
  for (int i = 0; i < 2; ++i) {
    AnswerBox(QMessageBox::Yes);
    page->AddToActivePlaylist();
  }
  EXPECT_EQ(PlaylistTrackCount(lib, parent), 3);
  EXPECT_EQ(page->Grid()->selectionModel()->selectedRows().size(), 3);  // the selection stays

  // The first track in the child too: the nested parent shows it twice, each row filled.
  AddPlaylistTracks(lib, child, {PlaylistTracks(lib, parent).first()});
  QTreeWidgetItem* nodeParent = Child(Playlists(*page), QStringLiteral("Parent"));
  tree->setCurrentItem(nodeParent);
  EXPECT_EQ(Column(*page, QStringLiteral("title")),
            (QStringList{"Dancing Queen", "Waterloo", "Fernando", "Dancing Queen"}));
  auto* nested = page->findChild<QCheckBox*>(QStringLiteral("chkSubplaylists"));
  nested->setChecked(false);
  EXPECT_EQ(page->Model().rowCount(), 3);
  EXPECT_FALSE(LibIni().ReadBool(QStringLiteral("main"), QStringLiteral("subplaylists"), true));
  nested->setChecked(true);

  // Move the second row to the child (made active), then remove the child's rows from it alone.
  gVars().lib_NoConfirmation4Simple = true;
  page->SetActivePlaylist(child);
  page->Grid()->clearSelection();
  page->Grid()->selectRow(1);
  {
    QMenu menu;
    QAction* move = GridCommand(*page, menu, "actPlsMove");
    ASSERT_TRUE(move && move->isEnabled());
    ASSERT_NE(menu.findChild<QAction*>(QStringLiteral("actPlsRemove")), nullptr);
    move->trigger();
  }
  EXPECT_EQ(PlaylistTrackCount(lib, parent), 2);
  EXPECT_EQ(PlaylistTrackCount(lib, child), 2);
  EXPECT_EQ(page->Model().rowCount(), 4);
  tree->setCurrentItem(Child(nodeParent, QStringLiteral("Child")));
  ASSERT_EQ(page->Model().rowCount(), 2);
  page->Grid()->selectAll();
  gVars().lib_NoConfirmation4Simple = false;
  AnswerBox(QMessageBox::Yes, &asked);
  page->DeleteFromPlaylist();
  EXPECT_EQ(asked, GetMsg(QStringLiteral("msgLREM")));
  EXPECT_EQ(PlaylistTrackCount(lib, child), 0);
  EXPECT_EQ(PlaylistTrackCount(lib, parent), 2);
  EXPECT_EQ(page->Model().rowCount(), 0);
  EXPECT_EQ(Count(QStringLiteral("trk")), 4);
}

TEST_F(FrmLibPlaylists, PropertiesImportAndTheActivePlaylistKept) {
  const QStringList files = Scan4();
  const int first = CreatePlaylist(lib, QStringLiteral("First"));
  const int second = CreatePlaylist(lib, QStringLiteral("Second"));
  {
    auto page = Page();
    page->SetActivePlaylist(second);
    QTreeWidgetItem* node = Child(Playlists(*page), QStringLiteral("First"));
    page->Tree()->setCurrentItem(node);
    WhenShown<TfrmLIBPlaylistProperties>([](TfrmLIBPlaylistProperties* d) {
      d->findChild<QLineEdit*>(QStringLiteral("edName"))->setText(QStringLiteral("Renamed"));
      d->findChild<QPlainTextEdit*>(QStringLiteral("edOther"))->setPlainText(QStringLiteral("notes"));
      d->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
    });
    TreeCommand(*page, node, "actPlsEdit");
    TLibPlaylist p;
    ASSERT_TRUE(LoadPlaylist(lib, first, &p));
    EXPECT_EQ(p.name, QStringLiteral("Renamed"));
    EXPECT_EQ(p.other, QStringLiteral("notes"));
    EXPECT_EQ(node->text(0), QStringLiteral("Renamed"));
    EXPECT_EQ(Captions(*page), (QStringList{"Renamed", "Second"}));
    EXPECT_EQ(page->ActivePlaylistId(), second);

    // A playlist file imported into it: the library's tracks once, the stranger logged.
    const QString stranger = Track(QStringLiteral("C/x.mp3"), QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z"));
    const QString m3u = dir.filePath(QStringLiteral("in.m3u"));
    QFile f(m3u);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write((files[1] + u'\n' + stranger + u'\n' + files[1] + u'\n' + files[0] + u'\n').toUtf8());
    f.close();
    LogEntries().clear();
    WhenShown<QFileDialog>([m3u](QFileDialog* d) {
      d->selectFile(m3u);
      static_cast<QDialog*>(d)->accept();
    });
    TreeCommand(*page, node, "actPlsImport");
    EXPECT_EQ(PlaylistFileNames(lib, first), (QStringList{files[1], files[0]}));
    EXPECT_EQ(page->Model().rowCount(), 2);  // the grid shows the playlist with its new entries
    bool logged = false;
    for (const TLogEntry& e : LogEntries()) logged = logged || (e.sEvent == QLatin1String("N/A") && e.sInfo == stranger);
    EXPECT_TRUE(logged);
    EXPECT_TRUE(page->isEnabled());
  }
  // The active playlist is there again in a new page.
  auto page = Page();
  EXPECT_EQ(page->ActivePlaylistId(), second);
  EXPECT_EQ(LibIni().ReadInteger(QStringLiteral("main"), QStringLiteral("pls-idx"), -1), 1);
}

TEST_F(FrmLibPlaylists, PlayOnceEnqueueEachAndTheFailures) {
  const QStringList files = Scan4();
  gVars().lib_player = StandInPlayer();
  QList<QStringList> starts;
  LibPlayer().start = [&starts](const QString& program, const QStringList& args) {
    starts << (QStringList{program} + args);
    return true;
  };
  auto page = Page();
  // No rows: nothing to export.
  QString said;
  AnswerBox(QMessageBox::Ok, &said);
  page->ExportGrid();
  EXPECT_EQ(said, GetMsg(QStringLiteral("msgNODO")));

  page->Tree()->setCurrentItem(Folder(*page, QStringLiteral("A")));
  page->Grid()->selectAll();
  page->PlayRows(false);
  ASSERT_EQ(starts.size(), 1);
  EXPECT_EQ(starts[0].last(), LibPlayer().PlaylistFile());
  QFile list(LibPlayer().PlaylistFile());
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  const QByteArray bytes = list.readAll();
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  EXPECT_EQ(bytes.mid(3).split('\n').size(), 4);  // three lines, each ended
  starts.clear();
  page->PlayRows(true);
  ASSERT_EQ(starts.size(), 3);
  EXPECT_EQ(starts[0].mid(1), (QStringList{"/ADD", files[0]}));

  // A player that is not there: its path and "File does not exist ?!", nothing started.
  starts.clear();
  gVars().lib_player = dir.filePath(QStringLiteral("gone"));
  AnswerBox(QMessageBox::Ok, &said);
  page->PlayRows(false);
  EXPECT_TRUE(starts.isEmpty());
  EXPECT_EQ(said, dir.filePath(QStringLiteral("gone")) + QStringLiteral("\r\n") + GetMsg(QStringLiteral("msgFNEX")));
  // A track whose file is gone is left out and logged.
  gVars().lib_player = StandInPlayer();
  QFile::remove(files[1]);
  page->PlayRows(true);
  EXPECT_EQ(starts.size(), 2);
}

}  // namespace
