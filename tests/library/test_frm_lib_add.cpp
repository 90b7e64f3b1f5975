// The "Add/Update files" dialog and "Volume properties" as a user drives them.
#include "library/lib_page_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest/QTest>

#include "library/ui/frm_lib_add.h"
#include "library/ui/frm_lib_vol_properties.h"
#include "test_app.h"

using namespace zeb;
using namespace zeb::test;

namespace {

using FrmLibAdd = LibPageFixture;

TEST_F(FrmLibAdd, ScanAddsTheFolderAndTheNextOpeningKnowsItsVolume) {
  Track(QStringLiteral("a/1.mp3"), QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("1"));
  Track(QStringLiteral("a/b/2.mp3"), QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("2"));
  {
    TfrmLIBAdd dialog(lib);
    dialog.SetFolder(music);
    // Nothing is stored for this drive yet, so the dialog offers a new volume and shows the
    // drive's root.
    EXPECT_TRUE(dialog.findChild<QRadioButton*>(QStringLiteral("rbNewVolume"))->isChecked());
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("lblDrive"))->text(), LibDriveInfo(music).root);
    // The name typed here becomes vol.name, checked after the dialog is gone.
    dialog.findChild<QLineEdit*>(QStringLiteral("edVolName"))->setText(QStringLiteral("My disk"));
    // The scan completes within the click, so Scanning is false and the summary is final straight
    // after it.
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnScan")), Qt::LeftButton);
    EXPECT_FALSE(dialog.Scanning());
    // Both files are added, including the one in a subfolder.
    EXPECT_TRUE(dialog.Summary().startsWith(QLatin1String("Files added    : 2\nFiles updated  : 0"))) << qPrintable(dialog.Summary());
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("lblSummary"))->text(), dialog.Summary());
    dialog.resize(640, 560);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Screenshot into the build folder; it checks nothing.
    dialog.grab().save(QStringLiteral(ZEB_BUILD_DIR "/frm_lib_add.png"));
    dialog.close();
  }
  EXPECT_EQ(One(QStringLiteral("SELECT name FROM vol")).toString(), QStringLiteral("My disk"));
  EXPECT_EQ(Count(QStringLiteral("trk")), 2);

  // A second dialog on the same folder finds the volume stored by the first and preselects it by
  // name.
  TfrmLIBAdd again(lib);
  again.SetFolder(music);
  EXPECT_TRUE(again.findChild<QRadioButton*>(QStringLiteral("rbSelectVolume"))->isChecked());
  EXPECT_TRUE(again.findChild<QComboBox*>(QStringLiteral("cbVolumes"))->currentText().contains(QLatin1String("My disk")));
  // Rescanning the same files updates both rows instead of adding them, and no second volume is
  // created.
  QTest::mouseClick(again.findChild<QPushButton*>(QStringLiteral("btnScan")), Qt::LeftButton);
  EXPECT_TRUE(again.Summary().startsWith(QLatin1String("Files added    : 0\nFiles updated  : 2"))) << qPrintable(again.Summary());
  EXPECT_EQ(Count(QStringLiteral("vol")), 1);
  EXPECT_EQ(Count(QStringLiteral("trk")), 2);
}

TEST_F(FrmLibAdd, EscapeDuringAScanAsksAndStopsIt) {
  for (int i = 0; i < 5; ++i)
    Track(QStringLiteral("%1.mp3").arg(i), QStringLiteral("A"), QStringLiteral("L"), QString::number(i));
  TfrmLIBAdd dialog(lib);
  dialog.SetFolder(music);
  int asked = 0;
  // Counts each question and always answers yes, so the first Escape during the scan ends it.
  dialog.askAbort = [&] { return ++asked > 0; };
  // The key arrives while the walk hands events on between files.
  QTimer::singleShot(0, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
  // The scan runs inside this call and the timer's Escape is handled during it; nothing is stored,
  // as both the summary and the trk table show.
  dialog.Scan();
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(dialog.Scanning());
  EXPECT_TRUE(dialog.Summary().startsWith(QLatin1String("Files added    : 0"))) << qPrintable(dialog.Summary());
  EXPECT_EQ(Count(QStringLiteral("trk")), 0);
  // Escape when idle closes the dialog without asking.
  dialog.show();
  QTest::keyClick(&dialog, Qt::Key_Escape);
  // asked stays at 1: this Escape closed the dialog without a question.
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(FrmLibAdd, ScanParsesTheValueListsWhenTicked) {
  // The genre holds two values separated by a comma, which parsing splits into list entries.
  Track(QStringLiteral("1.mp3"), QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("1"),
        [](TUNItag& t) { t.FieldSet(fldGenre, QStringLiteral("Rock,Pop")); });
  {
    TfrmLIBAdd dialog(lib);
    dialog.SetFolder(music);
    auto* parse = dialog.findChild<QCheckBox*>(QStringLiteral("cbParse"));
    ASSERT_TRUE(parse);
    EXPECT_TRUE(parse->isChecked());  // the default
    dialog.Scan();
    // The non-empty list names are read sorted and joined with |, so the two entries give
    // Pop|Rock.
    EXPECT_EQ(One(QStringLiteral("SELECT group_concat(name, '|') FROM (SELECT name FROM lst WHERE name <> '' ORDER BY name)")).toString(),
              QStringLiteral("Pop|Rock"));
    // Emptying lst first lets the count below show that the unticked scan adds no entries.
    Sql(QStringLiteral("DELETE FROM lst"));
    parse->setChecked(false);
    dialog.Scan();
    EXPECT_EQ(Count(QStringLiteral("lst")), 0);
    // Shown and then closed; a new dialog afterwards opens with Parse unticked, so the unticked
    // choice is kept.
    dialog.show();
    dialog.close();
  }
  TfrmLIBAdd again(lib);
  EXPECT_FALSE(again.findChild<QCheckBox*>(QStringLiteral("cbParse"))->isChecked());
}

TEST_F(FrmLibAdd, VolumePropertiesWritesTheRowAndRefusesAVolumeThatIsGone) {
  // A volume row for a removable drive under /media, so the dialog shows stored values rather than
  // a scanned drive's.
  Sql(QStringLiteral("INSERT INTO vol (drive, serial, name, volume, type, other) VALUES ('/media/x/', 'u-1', 'Old', 'LBL', 'Removable', '')"));
  const int id = One(QStringLiteral("SELECT id FROM vol")).toInt();
  TfrmLIBVolProperties props(lib, id);
  auto* name = props.findChild<QLineEdit*>(QStringLiteral("edName"));
  EXPECT_EQ(name->text(), QStringLiteral("Old"));
  EXPECT_EQ(props.findChild<QComboBox*>(QStringLiteral("cbType"))->currentText(), QStringLiteral("Removable"));
  // A name with an apostrophe, which must reach the row intact.
  name->setText(QStringLiteral("Holiday's disc"));
  QTest::mouseClick(props.findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
  EXPECT_EQ(props.result(), QDialog::Accepted);
  EXPECT_EQ(One(QStringLiteral("SELECT name FROM vol")).toString(), QStringLiteral("Holiday's disc"));
  // The tree caption is the volume name in square brackets.
  EXPECT_EQ(props.NodeCaption(), QStringLiteral("[Holiday's disc]"));

  // No row has this id, so OK stays disabled.
  TfrmLIBVolProperties gone(lib, id + 1);
  EXPECT_FALSE(gone.findChild<QPushButton*>(QStringLiteral("btnOk"))->isEnabled());
}

}  // namespace
