// The options window over a real main window and settings folder: one change on every page reaches
// zeb.ini and lib.ini through OK and an orderly shutdown, Cancel changes nothing, the folder action is
// a valid desktop entry that the switch writes and removes, and the faults of earlier versions stay
// mended.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>

#include "app/base/comma_text.h"
#include "app/base/ini_file.h"
#include "gui/options/frm_options.h"
#include "gui/options/options_logic.h"
#include "main_window_test.h"

using namespace zeb;

namespace {

// Fixture over a real main window that also gives the folder action its own data folder and
// collects, in order, the questions and messages the options window would have shown, so tests can
// check them afterwards.
class OptionsTest : public MainWindowFolderTest {
 protected:
  // The order matters: the base set-up comes first, then XDG_DATA_HOME is pointed at data_ before
  // the main window is built, so every folder-action lookup made from then on lands in the
  // temporary folder; the old value is kept for TearDown.
  void SetUp() override {
    MainWindowFolderTest::SetUp();
    // The folder action goes to a folder of the test's own, never to the user's.
    ASSERT_TRUE(data_.isValid());
    savedData_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data_.path().toUtf8());
    w_ = std::make_unique<TfrmMain>();
    w_->show();
    Idle();
  }
  void TearDown() override {
    // A test may end with the options window still open (one that only clicks Apply, for example),
    // so it is deleted before the base teardown runs.
    if (OptionsWindow()) delete OptionsWindow();
    MainWindowFolderTest::TearDown();
    // An empty saved value is treated as "was not set", so the variable is removed rather than
    // left set to an empty string.
    if (savedData_.isEmpty()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", savedData_);
  }

  // Tools > Options, with every dialog of the window answered by the test.
  TfrmOptions* Open() {
    // A missing action is recorded as a failure and ends Open with nullptr; the window is looked
    // up only after the trigger.
    QAction* a = w_->MenuAction("miOptions");
    EXPECT_TRUE(a && a->isEnabled());
    if (!a) return nullptr;
    a->trigger();
    TfrmOptions* o = OptionsWindow();
    EXPECT_NE(o, nullptr);
    if (!o) return nullptr;
    // Every yes/no question is recorded and answered No, so a test expecting no question checks
    // that questions_ stays empty, and a restart question leaves bRestart false.
    o->askYesNo = [this](const QString& q) {
      questions_ << q;
      return false;
    };
    o->showMessage = [this](const QString& t) { messages_ << t; };
    // Each new replace list is named "Umlauts" with copyFrom -1; OkStoresOneChangeOfEveryPage
    // later finds it stored as "___Umlauts".
    o->askNewMatrix = [](QString* name, int* copyFrom) {
      *name = "Umlauts";
      *copyFrom = -1;
      return true;
    };
    // Every colour dialog answers pure red, which OkStoresOneChangeOfEveryPage reads back from
    // zeb.ini as 0x0000FF, with red in the low byte.
    o->chooseColor = [](const QColor&) { return QColor(255, 0, 0); };
    Idle();
    return o;
  }

  // Looks up a child by object name; a missing widget fails the check with its name in the
  // message, and nullptr is still returned to the caller.
  template <class T>
  T* Find(TfrmOptions* o, const char* name) {
    T* w = o->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  // The grid grows when row is past its end, and the cell item is created when absent. For
  // example, row 2 in a one-row grid makes rowCount 3 before the text is set.
  void SetCell(QTableWidget* grid, int row, int column, const QString& text) {
    // As typing does: the cell's item changes its text (and the grid says so).
    if (grid->rowCount() <= row) grid->setRowCount(row + 1);
    if (!grid->item(row, column)) grid->setItem(row, column, new QTableWidgetItem);
    grid->item(row, column)->setText(text);
  }

  // Closes the main window as the user does (the settings are saved) and reads the files from disk.
  void ShutDown() {
    // The window is closed first, so its own close handling writes the settings, and then
    // destroyed; only after that are the two ini files opened, so the readers see what the
    // shutdown wrote and not the in-memory record.
    w_->close();
    w_.reset();
    zeb_ = std::make_unique<TIniFile>(home_.path() + "/zeb.ini");
    lib_ = std::make_unique<TIniFile>(home_.path() + "/lib.ini");
  }

  // Temporary folder used as XDG_DATA_HOME; QTemporaryDir removes it when the fixture is
  // destroyed.
  QTemporaryDir data_;
  // Value of XDG_DATA_HOME before the test, put back in TearDown.
  QByteArray savedData_;
  // Texts passed to askYesNo and showMessage, in the order they came.
  QStringList questions_, messages_;
  // Readers of zeb.ini and lib.ini, created only by ShutDown.
  std::unique_ptr<TIniFile> zeb_, lib_;
};

TEST_F(OptionsTest, OkStoresOneChangeOfEveryPage) {
  TfrmOptions* o = Open();
  ASSERT_NE(o, nullptr);
  // The window opens on the UI page, and its title carries three leading spaces.
  EXPECT_EQ(o->CurrentPage(), TfrmOptions::pgUI);
  EXPECT_EQ(o->TitleText(), "   UI");

  Find<QCheckBox>(o, "chkMinToTray")->setChecked(true);                        // UI
  Find<QCheckBox>(o, "chkGridLines")->setChecked(false);                       // Grids
  Find<QCheckBox>(o, "chkColorBoth")->setChecked(true);                        // Colors
  // The click goes through the chooseColor hook, so the colour becomes red.
  Find<QPushButton>(o, "clrBothB")->click();
  Find<QComboBox>(o, "cbTrackPad")->setCurrentIndex(2);                        // Formatting
  Find<QLineEdit>(o, "edWordSepar")->setText("-_");                            // Case
  o->SelectPage(TfrmOptions::pgMatrix);                                        // Replacement matrix
  // NewMatrix asks through askNewMatrix, so the new list is "Umlauts", and the cell typed into its
  // first row becomes its source list ["ae"].
  o->NewMatrix();
  SetCell(Find<QTableWidget>(o, "twMatrixRows"), 0, 0, "ae");
  Find<QSpinBox>(o, "seNumberStart")->setValue(7);                             // Variables
  o->SelectPage(TfrmOptions::pgFlow);                                          // Work Flow
  // The new step gets its name in column 2, and checking the first list in lbFlowMatrix gives it
  // matrix_list "1", which is read back later under section wf_0.
  o->AddFlowStep();
  SetCell(Find<QTableWidget>(o, "twFlow"), 0, 2, "Tidy");
  Find<QListWidget>(o, "lbFlowMatrix")->item(0)->setCheckState(Qt::Checked);
  Find<QCheckBox>(o, "chkKeepDate")->setChecked(true);                         // Edit
  Find<QComboBox>(o, "cbID3v2Encoding")->setCurrentIndex(2);                   // ID3
  SetCell(Find<QTableWidget>(o, "twGenres"), 0, 0, "Chiptune");                // Genres
  Find<QComboBox>(o, "cbExtraField")->setCurrentIndex(1);                      // Extra fields
  SetCell(Find<QTableWidget>(o, "twExtraValues"), 0, 0, "Baroque");
  SetCell(Find<QTableWidget>(o, "twUserFields"), 0, 0, "MYFIELD");             // User fields
  auto* mapping = Find<QTableWidget>(o, "twMapping");                          // Field Mapping
  SetCell(mapping, 0, 0, "COMPOSITOR");
  SetCell(mapping, 0, 1, "COMPOSER");
  // Column 2 of the mapping row is a check box; the whole row is stored as one semicolon-separated
  // string under the key mapping.
  mapping->item(0, 2)->setCheckState(Qt::Checked);
  Find<QCheckBox>(o, "chkM3uExtended")->setChecked(false);                     // Playlists
  Find<QSpinBox>(o, "seReadTimeout")->setValue(45);                            // Online
  Find<QLineEdit>(o, "edMbServer")->setText("http://127.0.0.1:9");
  Find<QLineEdit>(o, "edCommentFmt")->setText("%A% - %L%");                    // Filenames format
  // After this click, the stored server list holds exactly one entry, "gnudb.gnudb.org:8880@gnudb
  // server".
  Find<QPushButton>(o, "btnGetServers")->click();                              // freeDb
  Find<QCheckBox>(o, "chkNoConfSimple")->setChecked(true);                     // Library
  Find<QLineEdit>(o, "edPlayCmd")->setText("--play %1");                       // Player
  Find<QCheckBox>(o, "chkMd5")->setChecked(true);                              // Import
  Find<QCheckBox>(o, "chkUseBin")->setChecked(true);                           // Miscellaneous
  Find<QComboBox>(o, "cbEncSource")->setCurrentIndex(3);                       // Encoders

  // Screenshots of three pages for the README.
  if (!qEnvironmentVariableIsEmpty("ZEB_SCREENSHOT_DIR")) {
    // Screenshots are taken only when ZEB_SCREENSHOT_DIR is set and not empty; each file name
    // begins with a slash because it is appended directly to dir.
    const QString dir = qEnvironmentVariable("ZEB_SCREENSHOT_DIR");
    const std::pair<int, const char*> shots[] = {{TfrmOptions::pgMatrix, "/options_matrix.png"},
                                                 {TfrmOptions::pgFlow, "/options_workflow.png"},
                                                 {TfrmOptions::pgColors, "/options_colors.png"}};
    for (const auto& [page, file] : shots) {
      o->SelectPage(page);
      Idle();
      o->grab().save(dir + file);
    }
  }

  // OK must close the window without asking anything; an empty questions_ also shows that no
  // language-restart question came up.
  Find<QPushButton>(o, "btnOK")->click();
  Idle();
  EXPECT_EQ(OptionsWindow(), nullptr);  // OK closes the window
  EXPECT_TRUE(questions_.isEmpty()) << questions_.join('|').toStdString();
  // The checks below read the files written by the shutdown, so they show what reached disk.
  ShutDown();

  const QString g = "General";
  EXPECT_EQ(zeb_->ReadString(g, "mintotray", ""), "1");
  EXPECT_EQ(zeb_->ReadString(g, "showgridlines", ""), "0");
  EXPECT_EQ(zeb_->ReadString(g, "usegrdcolorsbo", ""), "1");
  EXPECT_EQ(zeb_->ReadInteger(g, "bothB", 0), 0x0000FF);
  EXPECT_EQ(zeb_->ReadInteger("Rename", "trkpad", 0), 2);
  EXPECT_EQ(zeb_->ReadString("Rename", "wordsepar", ""), "-_");
  // A new list is stored under RenMatrixes as a section name with a "___" prefix, and that section
  // holds the list's rows under source.
  EXPECT_EQ(zeb_->ReadString("RenMatrixes", "matrix0", ""), "___Umlauts");
  EXPECT_EQ(FromCommaText(zeb_->ReadString("___Umlauts", "source", "")), QStringList{"ae"});
  EXPECT_EQ(zeb_->ReadInteger(g, "numberstart", 0), 7);
  // The WorkFlow section names the step's own section, wf_0, which holds its name and its list
  // choices.
  EXPECT_EQ(zeb_->ReadString("WorkFlow", "flow0", ""), "wf_0");
  EXPECT_EQ(zeb_->ReadString("wf_0", "name", ""), "Tidy");
  EXPECT_EQ(zeb_->ReadString("wf_0", "matrix_list", ""), "1");
  EXPECT_EQ(zeb_->ReadString(g, "keepdate", ""), "1");
  EXPECT_EQ(zeb_->ReadInteger(g, "id3v2encoding", 0), 2);
  EXPECT_EQ(FromCommaText(zeb_->ReadString(g, "genrelist", "")), QStringList{"Chiptune"});
  EXPECT_EQ(FromCommaText(zeb_->ReadString(g, "xtra_styles", "")), QStringList{"Baroque"});
  EXPECT_EQ(zeb_->ReadString(g, "extrafields", ""), "MYFIELD");
  EXPECT_EQ(zeb_->ReadString("general", "mapping", ""), "COMPOSITOR;COMPOSER;-1;0");
  EXPECT_EQ(zeb_->ReadString("Misc", "m3uplsextended", ""), "0");
  EXPECT_EQ(zeb_->ReadInteger("Online", "read_timeout", 0), 45);
  EXPECT_EQ(zeb_->ReadString("Online", "mb_server", ""), "http://127.0.0.1:9");
  EXPECT_EQ(zeb_->ReadString("freedb", "commentfmt", ""), "%A% - %L%");
  EXPECT_EQ(FromCommaText(zeb_->ReadString("freedb", "serverlist", "")),
            QStringList{"gnudb.gnudb.org:8880@gnudb server"});
  // The Library, Player and Import settings go to lib.ini; every other setting checked here is in
  // zeb.ini.
  EXPECT_EQ(lib_->ReadString("Misc", "noconfsimple", ""), "1");
  EXPECT_EQ(lib_->ReadString("Play", "play_cmd", ""), "--play %1");
  EXPECT_EQ(lib_->ReadString("Update", "trk-md5", ""), "1");
  EXPECT_EQ(zeb_->ReadString(g, "usebin", ""), "1");
  EXPECT_EQ(zeb_->ReadInteger("LAME", "src", 0), 3);
}

TEST_F(OptionsTest, CancelLeavesRecordAndFilesAlone) {
  // A seeded value that must survive both Cancel and the later shutdown; it is read back as Polka
  // after ShutDown.
  ZebIni().WriteString("General", "genrelist", "\"Polka\"");
  // The record and the file bytes are snapshotted before the window opens, so both comparisons
  // cover every change made in between.
  const TgVars before = gVars();
  QFile file(home_.path() + "/zeb.ini");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  file.close();

  TfrmOptions* o = Open();
  ASSERT_NE(o, nullptr);
  Find<QCheckBox>(o, "chkMinToTray")->setChecked(true);
  Find<QCheckBox>(o, "chkUseBin")->setChecked(true);
  o->NewMatrix();
  o->AddFlowStep();
  SetCell(Find<QTableWidget>(o, "twGenres"), 0, 0, "Chiptune");
  // The folder action switch is turned on but cancelled as well, so no desktop entry may appear.
  Find<QCheckBox>(o, "chkFolderAction")->setChecked(true);
  Find<QPushButton>(o, "btnCancel")->click();
  Idle();
  EXPECT_EQ(OptionsWindow(), nullptr);
  EXPECT_TRUE(gVars() == before);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), bytes);
  file.close();
  // FolderActionExists looks under XDG_DATA_HOME, which SetUp pointed at data_.
  EXPECT_FALSE(FolderActionExists());

  ShutDown();
  EXPECT_EQ(zeb_->ReadString("General", "mintotray", ""), "0");
  EXPECT_EQ(zeb_->ReadString("General", "genrelist", ""), "Polka");
  // Passes when the section is absent or has no matrix0, so the list created and then cancelled
  // left nothing behind.
  EXPECT_FALSE(zeb_->SectionExists("RenMatrixes") && zeb_->ValueExists("RenMatrixes", "matrix0"));
}

TEST_F(OptionsTest, FolderActionIsAValidDesktopEntryThatTheSwitchRemoves) {
  const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
  // The test is skipped when the validator cannot be found on the PATH.
  if (validator.isEmpty()) GTEST_SKIP() << "desktop-file-validate is missing (package desktop-file-utils)";
  TfrmOptions* o = Open();
  ASSERT_NE(o, nullptr);
  // A path with the characters the Exec line must quote.
  o->programPath = "/opt/Zeb \"tagger\" $1/bin\\zebtagger";
  auto* sw = Find<QCheckBox>(o, "chkFolderAction");
  EXPECT_FALSE(sw->isChecked());
  sw->setChecked(true);
  // Apply writes the entry into data_/applications because of the XDG_DATA_HOME set in SetUp.
  ASSERT_TRUE(o->Apply());
  const QString entry = data_.path() + "/applications/zebtagger-open-folder.desktop";
  ASSERT_TRUE(QFile::exists(entry));

  QProcess p;
  p.start(validator, {entry});
  // Waits at most 30 seconds for the validator to finish.
  ASSERT_TRUE(p.waitForFinished(30000));
  const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
  EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
  // Both a nonzero exit code and any "error" text in the combined output fail the test, and the
  // output is printed with the failure.
  EXPECT_FALSE(out.contains("error", Qt::CaseInsensitive)) << out.toStdString();
  QFile f(entry);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(f.readAll());
  EXPECT_TRUE(text.contains("Name=Open with Zebtagger\n"));
  EXPECT_TRUE(text.contains("MimeType=inode/directory;\n"));
  // In the file text, each " becomes \\", the $ becomes \\$ and the single backslash becomes four:
  // the quoted-argument escape comes first, and then the string escape doubles every backslash.
  EXPECT_TRUE(text.contains("Exec=\"/opt/Zeb \\\\\"tagger\\\\\" \\\\$1/bin\\\\\\\\zebtagger\" %f\n")) << text.toStdString();

  // Applying again with the switch unchanged leaves the file; switching off removes it.
  ASSERT_TRUE(o->Apply());
  EXPECT_TRUE(QFile::exists(entry));
  sw->setChecked(false);
  ASSERT_TRUE(o->Apply());
  EXPECT_FALSE(QFile::exists(entry));

  // A new window finds the switch as the file says.
  SetFolderAction(true, "/usr/bin/zebtagger", "Open with Zebtagger");
  // Cancel closes this window, so Open creates a fresh one that reads the state anew.
  Find<QPushButton>(o, "btnCancel")->click();
  Idle();
  o = Open();
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(Find<QCheckBox>(o, "chkFolderAction")->isChecked());
}

// Fault: Apply took the extra-field grid back into "the list it shows" before any list was chosen.
TEST_F(OptionsTest, ApplyWithNoExtraListChosenKeepsEveryList) {
  // Seeds one extra-field list with two values; the window opens with iCurrentExtraIdx -1, meaning
  // no list is chosen yet.
  ZebIni().WriteString("General", "xtra_tones", "\"Warm,Dark\"");
  TfrmOptions* o = Open();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->iCurrentExtraIdx, -1);
  auto* grid = Find<QTableWidget>(o, "twExtraValues");
  // The grid is enabled by hand so that a cell can be typed into even though no list is chosen.
  grid->setEnabled(true);
  SetCell(grid, 0, 0, "Leak");
  ASSERT_TRUE(o->Apply());
  EXPECT_EQ(FromCommaText(ZebIni().ReadString("General", "xtra_tones", "")), (QStringList{"Warm", "Dark"}));
  // No extra-field key may have taken in the typed value.
  for (const char* key : TfrmOptions::ExtraFieldKeys())
    EXPECT_FALSE(ZebIni().ReadString("General", key, "").contains("Leak")) << key;
  // Once a list is chosen, the grid edits it.
  Find<QComboBox>(o, "cbExtraField")->setCurrentIndex(0);
  SetCell(grid, 2, 0, "Bright");
  ASSERT_TRUE(o->Apply());
  EXPECT_EQ(FromCommaText(ZebIni().ReadString("General", "xtra_tones", "")), (QStringList{"Warm", "Dark", "Bright"}));
}

// Fault: the window is modeless, so Apply could replace the workflow in the middle of a batch.
TEST_F(OptionsTest, ApplyAndOkWaitForTheRunningTask) {
  TfrmOptions* o = Open();
  ASSERT_NE(o, nullptr);
  Find<QCheckBox>(o, "chkMinToTray")->setChecked(true);
  o->AddFlowStep();
  // The buttons follow iCurrentTask only when RefreshTaskState is called, so the test calls it
  // after each change.
  w_->iCurrentTask = taskBatch;
  o->RefreshTaskState();
  EXPECT_FALSE(Find<QPushButton>(o, "btnApply")->isEnabled());
  EXPECT_FALSE(Find<QPushButton>(o, "btnOK")->isEnabled());
  // Apply refuses while the batch runs and leaves gVars alone: neither the tray flag nor the new
  // step arrives.
  EXPECT_FALSE(o->Apply());
  EXPECT_FALSE(gVars().gen_MinTotray);
  EXPECT_TRUE(gVars().WFlow.empty());

  w_->iCurrentTask = 0;
  o->RefreshTaskState();
  EXPECT_TRUE(Find<QPushButton>(o, "btnApply")->isEnabled());
  EXPECT_TRUE(Find<QPushButton>(o, "btnOK")->isEnabled());
  // The window still holds its pending changes, and they arrive with the Apply click once the task
  // is back to 0.
  Find<QPushButton>(o, "btnApply")->click();
  EXPECT_TRUE(gVars().gen_MinTotray);
  EXPECT_EQ(gVars().WFlow.size(), 1u);
}

// Fault: positions beyond a short field_list or matrix_list kept the previous step's choices.
TEST_F(OptionsTest, WorkflowStepShowsItsOwnChoicesOnly) {
  // Two lists; the first step checks both lists and all 59 fields, while the short step has only
  // field 0 and no list at all.
  gVars().matrix_list = {TMatrixList{"One", false, false, {}}, TMatrixList{"Two", false, false, {}}};
  TWorkFlow all;
  all.matrix_list = "11";
  all.field_list = QByteArray(59, '1');
  TWorkFlow shortStep;
  shortStep.matrix_list = "";
  shortStep.field_list = "1";
  gVars().WFlow = {all, shortStep};
  TfrmOptions* o = Open();
  ASSERT_NE(o, nullptr);
  o->SelectPage(TfrmOptions::pgFlow);
  // Step 0 is shown first so that every item is checked; showing step 1 then reveals whether the
  // positions beyond its short strings are cleared.
  o->ShowFlowStep(0);
  auto* fields = Find<QListWidget>(o, "lbFlowFields");
  auto* lists = Find<QListWidget>(o, "lbFlowMatrix");
  ASSERT_EQ(fields->count(), 59);
  ASSERT_EQ(lists->count(), 2);
  EXPECT_EQ(fields->item(58)->checkState(), Qt::Checked);
  o->ShowFlowStep(1);
  EXPECT_EQ(fields->item(0)->checkState(), Qt::Checked);
  for (int i = 1; i < fields->count(); ++i) EXPECT_EQ(fields->item(i)->checkState(), Qt::Unchecked) << i;
  for (int i = 0; i < lists->count(); ++i) EXPECT_EQ(lists->item(i)->checkState(), Qt::Unchecked) << i;
  // Showing the step changed nothing of it; a choice rebuilds the whole string.
  EXPECT_EQ(o->aWFlow[1].field_list, QByteArray("1"));
  // Checking the second list writes the whole string: the empty matrix_list becomes "01".
  lists->item(1)->setCheckState(Qt::Checked);
  EXPECT_EQ(o->aWFlow[1].matrix_list, QByteArray("01"));

  // Removing the first list and moving lists keep the steps on their lists.
  o->ShowMatrix(0);
  // From here on the removal question is answered Yes, so RemoveMatrix goes ahead. Removing list 0
  // turns "11" into "1" and "01" into "1".
  o->askYesNo = [](const QString&) { return true; };
  o->RemoveMatrix();
  EXPECT_EQ(o->aWFlow[0].matrix_list, QByteArray("1"));
  EXPECT_EQ(o->aWFlow[1].matrix_list, QByteArray("1"));
  // The new list appends a 0 to each step, so "1" becomes "10"; the hook names the list "Umlauts"
  // again.
  o->NewMatrix();
  EXPECT_EQ(o->aWFlow[0].matrix_list, QByteArray("10"));
  o->ShowMatrix(0);
  // Moving the shown list down swaps positions 0 and 1: "10" becomes "01", and the lists now run
  // Umlauts, Two.
  o->MoveMatrix(1);
  EXPECT_EQ(o->aWFlow[0].matrix_list, QByteArray("01"));
  EXPECT_EQ(o->aMatrix[1].name, "Two");
}

// Fault: Cancel after choosing another language asked to restart.
TEST_F(OptionsTest, RestartIsAskedOnlyForAnAppliedLanguage) {
  // Cancel without Apply asks nothing and leaves uselng unwritten.
  TfrmOptions* o = Open();
  ASSERT_NE(o, nullptr);
  Find<QCheckBox>(o, "chkUseLng")->setChecked(true);
  Find<QLineEdit>(o, "edLngFile")->setText("Deutsch.lng");
  Find<QPushButton>(o, "btnCancel")->click();
  Idle();
  EXPECT_TRUE(questions_.isEmpty());
  EXPECT_FALSE(ZebIni().ReadBool("General", "uselng", false));

  o = Open();
  ASSERT_NE(o, nullptr);
  // Because the cancelled change was never stored, the file field starts disabled again with the
  // switch off.
  EXPECT_FALSE(Find<QLineEdit>(o, "edLngFile")->isEnabled());
  Find<QCheckBox>(o, "chkUseLng")->setChecked(true);
  Find<QLineEdit>(o, "edLngFile")->setText("Deutsch.lng");
  // Apply stores the language, so the Cancel that follows asks exactly once, because the applied
  // settings differ from those the window opened with.
  Find<QPushButton>(o, "btnApply")->click();
  Find<QPushButton>(o, "btnCancel")->click();
  Idle();
  ASSERT_EQ(questions_.size(), 1);
  EXPECT_EQ(questions_[0], "Language changed\nRestart application?");
  EXPECT_FALSE(w_->bRestart);  // the answer was No
  EXPECT_EQ(ZebIni().ReadString("General", "lngfile", ""), "Deutsch.lng");
}

TEST_F(OptionsTest, IllegalFieldNamesAreRefused) {
  TfrmOptions* o = Open();
  ASSERT_NE(o, nullptr);
  auto* grid = Find<QTableWidget>(o, "twUserFields");
  for (const char* bad : {"ID3", "a=b"}) {
    // The messages are cleared for each name, so each bad name must produce exactly one message of
    // its own.
    messages_.clear();
    SetCell(grid, 0, 0, bad);
    ASSERT_EQ(messages_.size(), 1) << bad;
    EXPECT_TRUE(messages_[0].startsWith("Field contains illegal characters")) << messages_[0].toStdString();
  }
  messages_.clear();
  SetCell(grid, 0, 0, "MOOD2");
  EXPECT_TRUE(messages_.isEmpty());
}

}  // namespace
