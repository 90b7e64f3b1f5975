/*
 * Tests the message and field-caption tables, placeholder expansion and window translation, first
 * with the built-in English and then with a language file written into a temporary folder. The
 * Messages fixture writes that file before each test and resets the tables with
 * InitMessages(false, QString()) after it, so each test loads what it needs itself. TTestWindow
 * builds a widget tree whose object names match the language file's keys, and the translation
 * tests compare widget texts after TranslateWindow has run. The file carries a byte-order mark and
 * CR LF line ends, so every load below runs against both.
 */
#include "app/base/messages.h"
#include "app/ui/translate.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

#include "test_app.h"

using namespace zeb;

namespace {

// A UTF-8 language file with a byte-order mark and CR LF line ends, as editors on Windows save them.
const char kLanguage[] =
    "\xEF\xBB\xBF; test language\r\n"
    "[Messages]\r\n"
    "msgIDLE=Bereit...\r\n"
    "MSGok=\r\n"
    "msgABORT=\"Vorgang abbrechen ?^Sicher\"\r\n"
    "[fields]\r\n"
    "_fld_A_=Interpret\r\n"
    "_fld_T_=\r\n"
    "_fld_L_=Zwei^Zeilen\r\n"
    "_fld_O_=Mein _fld_O_\r\n"
    "[frmTest]\r\n"
    "frmTest.Caption=Testfenster\r\n"
    "btnBlank.Caption=\r\n"
    "btnGo.Hint=Los geht\xC2\xB4s\r\n"
    "actSave.Caption=&Speichern\r\n"
    "rgMode.Items.Strings=Eins^Zwei\r\n"
    "rgSize.Items.Strings=Klein^Gro\xC3\x9F\r\n"
    "cbKind.Items.Strings=X^Y\r\n"
    "lbItems.Items.Strings=1^2^3\r\n"
    "grid.ColumnHeaders.Strings=Titel^K\xC3\xBCnstler\r\n"
    "tabMain.Caption=Bearbeiten\r\n"
    "edName.Text=neu\r\n"
    "[frmOther]\r\n"
    "btnGo.Caption=Falsch\r\n";

// Each test gets its own folder holding deutsch.lng with the contents above; TearDown returns the
// tables to the built-in English so no language carries over into the next test.
class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    lng_ = dir_.filePath("deutsch.lng");
    // f closes when it goes out of scope at the end of SetUp, so the file is complete on disk
    // before any test loads it.
    QFile f(lng_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kLanguage);
  }
  void TearDown() override { InitMessages(false, QString()); }

  QTemporaryDir dir_;
  QString lng_;
};

// The widgets a language file addresses, built the way a window's design would create them.
struct TTestWindow {
  // Owns the tree: the widgets below are parented under w, directly or through a layout, menu or
  // tab, so destroying w frees them.
  std::unique_ptr<QWidget> w = std::make_unique<QWidget>();
  QPushButton* btnGo;
  QPushButton* btnBlank;
  QMenu* mnuFile;
  QAction* actOpen;
  QAction* actSave;
  QGroupBox* rgMode;
  QGroupBox* rgSize;
  QComboBox* cbKind;
  QListWidget* lbItems;
  QTableWidget* grid;
  QTabWidget* tabs;
  QLineEdit* edName;
  QWidget* child;  // another window: translates itself

  // Sets the object name that language-file keys match against and returns the same pointer, so
  // creating and naming fit in one expression.
  template <class T>
  T* Named(T* o, const char* name) {
    o->setObjectName(QLatin1String(name));
    return o;
  }
  // The radio buttons are the targets of an Items.Strings entry; adding them to the layout
  // reparents them into g, which is where Radios looks for them.
  QGroupBox* RadioGroup(const char* name, const QStringList& items) {
    auto* g = Named(new QGroupBox(QStringLiteral("Group"), w.get()), name);
    auto* l = new QVBoxLayout(g);
    for (const QString& s : items) l->addWidget(new QRadioButton(s));
    return g;
  }
  static QStringList Radios(QGroupBox* g) {
    QStringList l;
    for (QRadioButton* b : g->findChildren<QRadioButton*>()) l << b->text();
    return l;
  }
  static QStringList Items(QComboBox* c) {
    QStringList l;
    for (int i = 0; i < c->count(); ++i) l << c->itemText(i);
    return l;
  }

  // Design texts mix _fld_ placeholders with & accelerators so the tests can see which parts are
  // expanded and which are stripped.
  TTestWindow() {
    w->setObjectName(QStringLiteral("frmTest"));
    w->setWindowTitle(QStringLiteral("Test _fld_A_"));
    btnGo = Named(new QPushButton(QStringLiteral("&Go _fld_A_"), w.get()), "btnGo");
    btnBlank = Named(new QPushButton(QStringLiteral("Blank"), w.get()), "btnBlank");
    mnuFile = Named(new QMenu(QStringLiteral("&File _fld_T_"), w.get()), "mnuFile");
    actOpen = Named(mnuFile->addAction(QStringLiteral("&Open")), "actOpen");
    actSave = Named(new QAction(QStringLiteral("&Save"), w.get()), "actSave");
    mnuFile->addAction(actSave);
    rgMode = RadioGroup("rgMode", {"One", "Two", "Three"});
    rgSize = RadioGroup("rgSize", {"Small", "Large"});
    cbKind = Named(new QComboBox(w.get()), "cbKind");
    cbKind->addItems({"a", "b", "c"});
    lbItems = Named(new QListWidget(w.get()), "lbItems");
    lbItems->addItems({"first", "second"});
    grid = Named(new QTableWidget(1, 2, w.get()), "grid");
    // The header labels are bare placeholders, so their expansion shows even with no language
    // entry for grid.
    grid->setHorizontalHeaderLabels({"_fld_T_", "_fld_A_"});
    tabs = Named(new QTabWidget(w.get()), "tabs");
    // The language file keys this tab by its page's name tabMain, not by the name of the
    // QTabWidget.
    tabs->addTab(Named(new QWidget, "tabMain"), QStringLiteral("_fld_EDIT_"));
    edName = Named(new QLineEdit(QStringLiteral("keep"), w.get()), "edName");
    // A separate window whose button is also named btnGo, matched by an entry under [frmOther].
    child = Named(new QWidget(w.get(), Qt::Window), "frmOther");
    Named(new QPushButton(QStringLiteral("&Other"), child), "btnGo");
  }
};

}  // namespace

// Checks the built-in tables: their sizes, the order entries were registered in, and the text each
// identifier maps to.
TEST_F(Messages, DefaultTablesInRegistrationOrder) {
  InitMessages(false, QString());
  EXPECT_FALSE(LanguageLoaded());
  const auto& m = MessageTable();
  const auto& f = FieldCaptionTable();
  ASSERT_EQ(m.size(), 152u);
  ASSERT_EQ(f.size(), 112u);
  EXPECT_EQ(m.front().first, "msgIDLE");
  EXPECT_EQ(m[34].first, "msgSAV");  // last of the general group
  EXPECT_EQ(m[35].first, "msgLBTU");
  EXPECT_EQ(m.back(), std::make_pair(QString("opt_PG_MISC"), QString("Miscellaneous")));
  EXPECT_EQ(f.front(), std::make_pair(QString("_fld_R_"), QString("Track")));
  EXPECT_EQ(f[57].first, "_fld_KEY_");
  EXPECT_EQ(f.back(), std::make_pair(QString("_fld_LIBRARY_"), QString("Library")));

  const std::pair<const char*, const char*> texts[] = {
      {"msgIDLE", "Ready..."},
      {"MSGidle", "Ready..."},  // identifiers ignore letter case
      {"msgREMS", "Remove selected rows(s)?"},
      {"msgLFIA", "Files added    : "},  // trailing spaces are part of the text
      {"msgLARU", "Artists updated : "},
      {"msgFDBPH", "<Place holder>"},
      {"msgOPOG", "Field contains illegal characters\nUse Latin characters and do not use ="},
      {"msgLVOW", "Warning!\nAdding a new volume and scannng for the same files\nwill create duplicate entries!!"},
      {"opt_PG_FRM_VARS", "Variables %..%"},
      {"msgNOSUCH", "msgNOSUCH"},  // never registered: itself
      {"Language changed\r\nRestart application?", "Language changed\r\nRestart application?"},
  };
  // Each case reports its identifier on failure, so a wrong entry names itself.
  for (const auto& [id, text] : texts) EXPECT_EQ(GetMsg(QString::fromUtf8(id)), QString::fromUtf8(text)) << id;
}

TEST_F(Messages, ExpandPlaceholders) {
  InitMessages(false, QString());
  // Each _fld_CODE_ is replaced by its caption, and the first underscore after the code closes it;
  // for example "_fld_A__fld_A_" splits into two A codes and gives "ArtistArtist".
  const std::pair<const char*, const char*> cases[] = {
      {"_fld_A_ - _fld_T_", "Artist - Title"},
      {"_fld_A__fld_A_ (_fld_AA_)", "ArtistArtist (Album Artist)"},
      {"Sort by _fld_QQ_", "Sort by ?_QQ_"},  // unknown code framed by "?_" and "_"
      {"_fld_a_", "Artist"},                  // look-up ignores case
      {"_FLD_A_", "_FLD_A_"},                 // the opening is matched as written
      {"open _fld_A", "open _fld_A"},         // no closing underscore: left alone
      {"_fld_subfold_ / _fld_LIBRARY_", "Sub folders / Library"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ExpandPlaceholders(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

// Loads deutsch.lng and checks each merge rule: a filled entry replaces the English, an empty one
// keeps it, ^ becomes a line break, and section and key names ignore case.
TEST_F(Messages, LanguageFileOverridesDefaults) {
  InitMessages(true, lng_);
  ASSERT_TRUE(LanguageLoaded());
  EXPECT_EQ(GetMsg("msgIDLE"), "Bereit...");
  EXPECT_EQ(GetMsg("msgOK"), "OK");  // empty entry keeps English
  EXPECT_EQ(GetMsg("msgABORT"), "Vorgang abbrechen ?\nSicher");
  EXPECT_EQ(GetMsg("msgWAIT"), "Please wait.");
  EXPECT_EQ(ExpandPlaceholders("_fld_A_ - _fld_T_"), "Interpret - Title");
  EXPECT_EQ(ExpandPlaceholders("[_fld_L_]"), "[Zwei\nZeilen]");
  EXPECT_EQ(ExpandPlaceholders("_fld_O_"), "Mein _fld_O_");  // a caption naming itself ends
  EXPECT_EQ(LanguageValue("FRMTEST", "frmtest.caption", "-"), "Testfenster");
  EXPECT_EQ(LanguageValue("frmTest", "missing", "-"), "-");

  // A missing file loads nothing and leaves the defaults.
  EXPECT_FALSE(LoadLanguageFile(dir_.filePath("none.lng")));
  // A failed load also clears the loaded state left by the earlier successful one.
  EXPECT_FALSE(LanguageLoaded());
  // Re-initialising with a missing file falls back to English for both messages and field
  // captions.
  InitMessages(true, dir_.filePath("none.lng"));
  EXPECT_EQ(GetMsg("msgIDLE"), "Ready...");
  EXPECT_EQ(ExpandPlaceholders("_fld_A_"), "Artist");
}

// Even with no language file, TranslateWindow expands placeholders in design texts and strips
// accelerators from buttons.
TEST_F(Messages, TranslateWindowWithoutLanguageFile) {
  InitMessages(false, QString());
  TTestWindow t;
  TranslateWindow(t.w.get());
  EXPECT_EQ(t.w->windowTitle(), "Test Artist");
  EXPECT_EQ(t.btnGo->text(), "Go Artist");          // accelerator dropped
  EXPECT_EQ(t.mnuFile->title(), "&File Title");     // menus keep theirs
  EXPECT_EQ(t.actOpen->text(), "&Open");
  EXPECT_EQ(t.grid->horizontalHeaderItem(0)->text(), "Title");
  EXPECT_EQ(t.grid->horizontalHeaderItem(1)->text(), "Artist");
  EXPECT_EQ(t.tabs->tabText(0), "Edit");
  EXPECT_EQ(t.edName->text(), "keep");
  EXPECT_EQ(t.child->findChild<QPushButton*>()->text(), "&Other");  // other windows untouched
}

TEST_F(Messages, TranslateWindowFromLanguageFile) {
  InitMessages(true, lng_);
  TTestWindow t;
  // The current index is set before translating, to show that replacing the combo's items keeps
  // the selection.
  t.cbKind->setCurrentIndex(1);
  TranslateWindow(t.w.get());
  EXPECT_EQ(t.w->windowTitle(), "Testfenster");
  EXPECT_EQ(t.btnGo->text(), "Go Interpret");  // no entry: design text
  EXPECT_EQ(t.btnGo->toolTip(), QString::fromUtf8("Los geht\xC2\xB4s"));
  EXPECT_EQ(t.btnBlank->text(), "");  // empty entry blanks the caption
  EXPECT_EQ(t.actSave->text(), "&Speichern");
  // Two lines for three radio buttons do not match, so the whole entry is ignored, while rgSize,
  // with two lines for two buttons, is applied.
  EXPECT_EQ(TTestWindow::Radios(t.rgMode), QStringList({"One", "Two", "Three"}));  // one line short
  EXPECT_EQ(TTestWindow::Radios(t.rgSize), QStringList({"Klein", QString::fromUtf8("Gro\xC3\x9F")}));
  EXPECT_EQ(TTestWindow::Items(t.cbKind), QStringList({"X", "Y"}));  // no line-count check
  EXPECT_EQ(t.cbKind->currentIndex(), 1);
  EXPECT_EQ(t.lbItems->item(0)->text(), "first");  // three lines for two items
  EXPECT_EQ(t.grid->horizontalHeaderItem(1)->text(), QString::fromUtf8("K\xC3\xBCnstler"));
  EXPECT_EQ(t.tabs->tabText(0), "Bearbeiten");
  EXPECT_EQ(t.edName->text(), "neu");
  // Only the window passed in is translated: [frmOther] gives btnGo the text Falsch, yet the
  // nested window's button keeps its design text.
  EXPECT_EQ(t.child->findChild<QPushButton*>()->text(), "&Other");
}
