// The Edit page and the work that is not written yet: rows changed by hand stand out in bold, a scan,
// a folder change and Exit ask before dropping them, Update leaves unchanged files alone, clashing new
// names are marked after Apply, and the status bar's count follows removed rows.
#include "app/base/paths.h"
#include "app/base/settings.h"
#include "app/startup.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "gui/frm_main.h"
#include "workbench/ui/edit_grid.h"
#include "workbench/ui/template_page.h"
#include "workbench/working_list.h"
#include "workbench/working_list_model.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "main_window_test.h"
#include "test_app.h"
#include "test_files.h"

using namespace zeb;

namespace {

const QString kData = QStringLiteral(ZEB_TEST_DATA);

class UnwrittenRowsTest : public MainWindowFolderTest {
 protected:
  void SetUp() override {
    MainWindowFolderTest::SetUp();
    if (HasFatalFailure()) return;
    album_ = music_.path() + QStringLiteral("/Album");
    ASSERT_TRUE(QDir().mkpath(album_ + QStringLiteral("/Disc 2")));
    // Three files with the same tags, so that their cells hold the same texts.
    TUNItag tag;
    for (const char* name : {"one.mp3", "two.mp3", "three.mp3"}) {
      const QString file = album_ + u'/' + QString::fromLatin1(name);
      ASSERT_TRUE(QFile::copy(kData + QStringLiteral("/mp3/cbr128_stereo_44k.mp3"), file));
      QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
      ASSERT_TRUE(tag.ReadFromFile(file));
      tag.FieldSet(fldArtist, QStringLiteral("The Band"));
      tag.FieldSet(fldTitle, QStringLiteral("Same Song"));
      ASSERT_TRUE(tag.SaveToFile());
    }
    w_ = std::make_unique<TfrmMain>();
    w_->confirmAbort = [](const QString&) { return true; };
    w_->confirm = [this](const QString& q) {
      questions_ << q;
      return true;
    };
    w_->confirmDiscard = [this](const QString& q, bool* dontAsk) {
      discardQuestions_ << q;
      *dontAsk = dontAskAgain_;
      return discard_;
    };
    w_->resize(1000, 700);
    w_->show();
    Idle();
  }

  TWorkingList& List() { return w_->WorkingList(); }
  QAbstractItemModel* Model() { return w_->Grid()->model(); }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(w_->Grid(), Qt::Key(key), mods);
    Idle();
  }
  void Scan() {
    ASSERT_TRUE(w_->SelectFolder(album_));
    Idle();
    Key(Qt::Key_F7);
  }
  // Types text into a cell through the grid's editor, as a user does.
  void Type(int row, int field, const QString& text) {
    const QModelIndex index = Model()->index(row - 1, ColumnOfField(field));
    w_->Grid()->setCurrentIndex(index);
    w_->Grid()->edit(index);
    Idle();
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    Idle();
  }
  QImage Cell(int row, int field) {
    const QRect r = w_->Grid()->visualRect(Model()->index(row - 1, ColumnOfField(field)));
    return w_->Grid()->viewport()->grab(r).toImage();
  }

  QStringList questions_, discardQuestions_;
  bool discard_ = false, dontAskAgain_ = false;
};

TEST_F(UnwrittenRowsTest, EditedRowsAreBoldUntilUpdateAndUnchangedFilesStayAsTheyAre) {
  Scan();
  ASSERT_EQ(List().RowCount(), 3);
  w_->Grid()->scrollTo(Model()->index(0, ColumnOfField(fldTitle)));
  Idle();
  // Rows 2 and 3 hold the same title and paint it alike.
  ASSERT_EQ(Cell(2, fldTitle), Cell(3, fldTitle));

  const QString edited = List().RowFile(2);
  Type(2, fldAlbum, QStringLiteral("Typed"));
  w_->Grid()->SetCurrentRow(1);
  Idle();
  EXPECT_TRUE(Model()->index(1, 0).data(TWorkingListModel::ModifiedRole).toBool());
  EXPECT_FALSE(Model()->index(2, 0).data(TWorkingListModel::ModifiedRole).toBool());
  const QImage bold = Cell(2, fldTitle), plain = Cell(3, fldTitle);
  EXPECT_NE(bold, plain);  // the same text, in bold on the changed row
  EXPECT_TRUE(w_->grab().save(QStringLiteral(ZEB_BUILD_DIR) + "/edit_unwritten_row.png"));

  const QString one = album_ + QStringLiteral("/one.mp3");
  const QDateTime oneTime = QFileInfo(one).lastModified();
  const QByteArray oneBytes = ReadAll(one);
  Key(Qt::Key_F8);
  ASSERT_EQ(questions_.size(), 1);  // "Proceed with TAG update ?"
  const int rowTwo = [&] {
    for (int r = 1; r <= 3; ++r)
      if (List().RowFile(r) == edited) return r;
    return 0;
  }();
  ASSERT_GT(rowTwo, 0);
  EXPECT_EQ(List().Cell(rowTwo, col::Result), QStringLiteral("ID3v1:updated ID3v2:updated"));
  for (int r = 1; r <= 3; ++r) {
    if (r != rowTwo) {
      EXPECT_EQ(List().Cell(r, col::Result), QStringLiteral("Unchanged")) << r;
    }
  }
  EXPECT_EQ(ReadAll(one), oneBytes);
  EXPECT_EQ(QFileInfo(one).lastModified(), oneTime);
  // Written: the row is plain again.
  EXPECT_FALSE(List().RowModified(rowTwo));
  Idle();
  EXPECT_EQ(Cell(2, fldTitle), Cell(3, fldTitle));
}

TEST_F(UnwrittenRowsTest, ScanFolderChangeAndExitAskBeforeDroppingChanges) {
  Scan();
  ASSERT_EQ(List().RowCount(), 3);
  // Values from the templates alone are no work of the user's: nothing is asked.
  w_->TemplatePage()->SetLine(fldAlbum, QStringLiteral("From Template"));
  Key(Qt::Key_F5);
  EXPECT_EQ(List().Cell(1, ColumnOfField(fldAlbum)), QStringLiteral("From Template"));
  Key(Qt::Key_F7);
  EXPECT_TRUE(discardQuestions_.isEmpty());

  Type(1, fldTitle, QStringLiteral("Mine"));
  ASSERT_TRUE(List().RowModified(1));
  const QString question = QStringLiteral("1 row has changes that are not written. Discard them?");

  // No, three times: the rescan, the folder change with "clear lists" and Exit all keep the row.
  Key(Qt::Key_F7);
  gVars().gen_ClearListsOnFolderChange = true;
  ASSERT_TRUE(w_->SelectFolder(album_ + QStringLiteral("/Disc 2")));
  Idle();
  w_->close();
  Idle();
  EXPECT_EQ(discardQuestions_, QStringList({question, question, question}));
  EXPECT_TRUE(w_->isVisible());
  ASSERT_EQ(List().RowCount(), 3);
  EXPECT_EQ(List().Cell(1, ColumnOfField(fldTitle)), QStringLiteral("Mine"));

  // Yes with "don't ask again": the scan goes ahead, and the next time nobody is asked.
  gVars().gen_ClearListsOnFolderChange = false;
  ASSERT_TRUE(w_->SelectFolder(album_));
  Idle();
  discard_ = true;
  dontAskAgain_ = true;
  Key(Qt::Key_F7);
  EXPECT_EQ(discardQuestions_.size(), 4);
  EXPECT_EQ(List().ModifiedRowCount(), 0);
  EXPECT_EQ(List().Cell(1, ColumnOfField(fldTitle)), QStringLiteral("Same Song"));
  EXPECT_FALSE(gVars().gen_AskDiscard);
  Type(1, fldTitle, QStringLiteral("Mine again"));
  w_->close();
  Idle();
  EXPECT_EQ(discardQuestions_.size(), 4);
  EXPECT_FALSE(w_->isVisible());
  // The choice is stored with the settings.
  EXPECT_TRUE(ReadAll(home_.path() + QStringLiteral("/zeb.ini")).contains("askdiscard=0"));
}

TEST_F(UnwrittenRowsTest, StatusBarCountFollowsRemovedRows) {
  Scan();
  EXPECT_EQ(w_->StatusText(0), QStringLiteral("Found :3 File(s)"));
  w_->Grid()->SetCurrentRow(2);
  Key(Qt::Key_Delete, Qt::ControlModifier);
  ASSERT_EQ(List().RowCount(), 2);
  EXPECT_EQ(w_->StatusText(0), QStringLiteral("Found :2 File(s)"));
  w_->Grid()->ClearRows();
  Idle();
  EXPECT_EQ(w_->StatusText(0), QStringLiteral("Found :0 File(s)"));
}

TEST_F(UnwrittenRowsTest, ApplyMarksClashingNamesAndUpdateAsksAndKeepsThem) {
  Scan();
  auto* chk = w_->findChild<QCheckBox*>(QStringLiteral("chkRenameFormat"));
  auto* fmt = w_->findChild<QComboBox*>(QStringLiteral("cbRenameFormat"));
  ASSERT_TRUE(chk && fmt);
  chk->setChecked(true);
  fmt->setEditText(QStringLiteral("%A% - %T%"));
  const int ren = ColumnIndex(QStringLiteral("%ren"));
  // A scan makes the names as Apply does, and marks them alike.
  w_->Grid()->setFocus();
  Key(Qt::Key_F7);
  EXPECT_EQ(Model()->index(0, ren).data(TWorkingListModel::NameClashRole).toInt(), int(ncRow));
  Key(Qt::Key_F5);
  for (int r = 0; r < 3; ++r) {
    const QModelIndex i = Model()->index(r, ren);
    EXPECT_EQ(i.data().toString(), QStringLiteral("The Band - Same Song.mp3"));
    EXPECT_EQ(i.data(TWorkingListModel::NameClashRole).toInt(), int(ncRow)) << r;
    EXPECT_EQ(i.data(Qt::ToolTipRole).toString(), QStringLiteral("Another row gets the same name"));
    EXPECT_EQ(Model()->index(r, ColumnOfField(fldTitle)).data(TWorkingListModel::NameClashRole).toInt(), 0);
  }
  // A new name typed by hand lifts the mark of its own row; the two others still clash.
  const QModelIndex first = Model()->index(0, ren);
  Model()->setData(first, QStringLiteral("Intro"));
  EXPECT_EQ(first.data(TWorkingListModel::NameClashRole).toInt(), 0);
  EXPECT_EQ(Model()->index(1, ren).data(TWorkingListModel::NameClashRole).toInt(), int(ncRow));

  w_->SetUpdateMode(umBoth);
  Key(Qt::Key_F8);
  ASSERT_EQ(questions_.size(), 1);
  EXPECT_TRUE(questions_[0].startsWith(QStringLiteral("2 row(s) cannot take their new name"))) << questions_[0].toStdString();
  EXPECT_TRUE(QFile::exists(album_ + QStringLiteral("/Intro.mp3")));
  int kept = 0;
  for (int r = 1; r <= 3; ++r) {
    if (List().RowFile(r).endsWith(QStringLiteral("/Intro.mp3"))) {
      EXPECT_EQ(List().Cell(r, col::Result), QStringLiteral("Unchanged|Success"));
    } else {
      ++kept;
      EXPECT_EQ(List().Cell(r, col::Result), QStringLiteral("Unchanged|Not renamed: Another row gets the same name"));
    }
  }
  EXPECT_EQ(kept, 2);
  EXPECT_FALSE(QFile::exists(album_ + QStringLiteral("/The Band - Same Song.mp3")));
}

}  // namespace
