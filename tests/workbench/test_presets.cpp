// Presets of every module stored and read back from a fresh file, the name rules, the presets window,
// column presets and the column chooser on the Edit grid, and the tag-filter panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QListWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QCheckBox>

#include "app/base/event_log.h"
#include "app/base/ini_file.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "formats/tag_uni.h"
#include "workbench/presets.h"
#include "workbench/tag_filter.h"
#include "workbench/ui/column_chooser.h"
#include "workbench/ui/column_presets.h"
#include "workbench/ui/edit_grid.h"
#include "workbench/ui/frm_presets.h"
#include "workbench/ui/tag_filter_panel.h"
#include "workbench/workflow.h"
#include "workbench/working_list.h"
#include "workbench/working_list_model.h"

// Puts a PrintTo overload for QString inside the Qt namespace, so that argument-dependent lookup
// lets googletest print failing QString values as quoted text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace zeb;

namespace {

// Builds one QApplication on first call and keeps it for the whole run. Widgets in these tests
// need it to exist before they are built, and argc and argv are static because QApplication keeps
// references to them for its whole lifetime.
QApplication* App() {
  static int argc = 1;
  static char name[] = "test_presets";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

class PresetsTest : public ::testing::Test {
 protected:
  // The application comes first, then settings, messages and logging are reset. The settings files
  // are then opened in this test's own temporary directory, so each test starts without stored
  // presets and writes nothing outside that directory.
  void SetUp() override {
    App();
    ResetSettingsRecord();
    InitMessages(false, QString());
    SetLogSink(nullptr);
    ASSERT_TRUE(dir_.isValid());
    OpenSettingsFiles(dir_.path());
  }
  void TearDown() override {
    // Closes the settings files before the record is reset, which is the reverse of the order in
    // SetUp.
    CloseSettingsFiles();
    ResetSettingsRecord();
  }
  QString Path(const char* name) const { return dir_.path() + u'/' + QString::fromLatin1(name); }

  // Stores the presets through one file object and reads them back through a fresh one.
  std::vector<TPresetsInfo> RoundTrip(int module, const std::vector<TPresetsInfo>& presets) {
    // Writes through one pair of file objects and reads through a second pair, so only data that
    // reached the files on disk comes back. Two files are needed because some modules store in
    // lib.ini. EXPECT_TRUE is used instead of ASSERT_TRUE, because googletest's ASSERT macros only
    // work in functions that return void.
    TIniFile zeb(Path("zeb.ini")), lib(Path("lib.ini"));
    TPresets out(module, &zeb, &lib);
    out.aPresets = presets;
    EXPECT_TRUE(out.Write());
    TIniFile zeb2(Path("zeb.ini")), lib2(Path("lib.ini"));
    TPresets in(module, &zeb2, &lib2);
    in.Read();
    return in.aPresets;
  }

  // Every file the tests create goes in this directory, which QTemporaryDir deletes when the
  // fixture is destroyed.
  QTemporaryDir dir_;
};

// Sets only the name and leaves every other field of the preset at its default.
TPresetsInfo Named(const char* name) {
  TPresetsInfo p;
  p.sName = QString::fromUtf8(name);
  return p;
}

}  // namespace

// ---- storage of every module --------------------------------------------------------------------

TEST_F(PresetsTest, TemplatesRoundTrip) {
  // Lines are indexed from 1 to kTemplateLines. The leading space, quotes and comma test how the
  // stored text is escaped.
  TTemplates t;
  t.lines[2] = {QStringLiteral(" \"quoted\", with comma "), true};
  t.lines[4] = {QStringLiteral("%A% - %T%"), false};
  t.lines[57] = {QStringLiteral("Am"), true};
  TTemplatesTarget source(t);
  TPresetsInfo p = Named("Mine");
  source.Capture(p);
  const auto back = RoundTrip(pmTemplates, {p});
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].sName, QStringLiteral("Mine"));
  TTemplates u;
  TTemplatesTarget(u).Apply(back[0]);
  // Unset lines are compared too, so defaults must also come back unchanged.
  for (int i = 1; i <= kTemplateLines; ++i) {
    EXPECT_EQ(u.lines[std::size_t(i)].value, t.lines[std::size_t(i)].value) << i;
    EXPECT_EQ(u.lines[std::size_t(i)].use, t.lines[std::size_t(i)].use) << i;
  }
  // A short stored text: checks padded with "0", missing values read as one space.
  TPresetsInfo shortOne;
  shortOne.sChecked = QStringLiteral("1");
  shortOne.sValue = QStringLiteral("a");
  TTemplatesTarget(u).Apply(shortOne);
  EXPECT_TRUE(u.lines[1].use);
  EXPECT_EQ(u.lines[1].value, QStringLiteral("a"));
  EXPECT_FALSE(u.lines[2].use);
  EXPECT_EQ(u.lines[2].value, QStringLiteral(" "));
}

TEST_F(PresetsTest, FiltersRoundTripAndDefaultInOrganize) {
  TTagFilter f;
  // The second row has an empty joiner, which must also survive the round trip.
  f.lines = {{QStringLiteral("%L%"), QStringLiteral("$"), QStringLiteral("Live at the BBC"), QStringLiteral("and")},
             {QStringLiteral("%Y%"), QStringLiteral(">="), QStringLiteral("\"1980\""), QString()}};
  TPresetsInfo p = Named("Live");
  TTagFilterTarget(f).Capture(p);
  const auto back = RoundTrip(pmFilters, {p});
  ASSERT_EQ(back.size(), 1u);
  TTagFilter g;
  TTagFilterTarget(g).Apply(back[0]);
  EXPECT_EQ(g.lines, f.lines);
  // Applying a preset also switches the filter's "Use" flag on.
  EXPECT_TRUE(g.bUse);

  // With no file given, TPresets works on the settings files opened in SetUp. Index -1 means the
  // default entry, and none is stored yet, so the first ApplyPreset fails.
  TPresets presets(pmFilters);
  TTagFilter h;
  TTagFilterTarget none(h);
  EXPECT_FALSE(presets.ApplyPreset(-1, none));
  TTagFilterTarget source(f);
  ASSERT_TRUE(presets.SaveToIniDefault(-1, source));
  TIniFile fresh(Path("zeb.ini"));
  // The filter default is stored as the key filters1 in the Organize section of zeb.ini.
  EXPECT_TRUE(fresh.ValueExists(QStringLiteral("Organize"), QStringLiteral("filters1")));
  TTagFilterTarget target(h);
  ASSERT_TRUE(TPresets(pmFilters, &fresh).ApplyPreset(-1, target));
  EXPECT_EQ(h.lines, f.lines);
  // There are no named presets, so index 5 is out of range and is refused.
  EXPECT_FALSE(TPresets(pmFilters, &fresh).ApplyPreset(5, target));
}

TEST_F(PresetsTest, KeyModulesRoundTrip) {
  // Restructure and library grid through their key maps, duplicate finder through its default.
  struct Case {
    int module;
    TKeyValues keys;
  } cases[] = {
      {pmRestructure,
       {{"struct1", "\"%A%\",\"%L%, %Y%\""}, {"structscript", "1"}, {"scriptidx", "3"}, {"root", " /music "},
        {"structcase", "1"}, {"ovrfiles", "0"}, {"structlog", "1"}, {"rememptydirs", "1"},
        {"structother", "*.jpg;*.png"}, {"structprocess", "2"}}},
      {pmLibraryGrid,
       {{"fields", "\"art,alb\""}, {"widths", "10,20"}, {"sorting", "art"}, {"grouping", ""}, {"rowheight", "21"}}},
  };
  for (const Case& c : cases) {
    TKeyValues applied;
    // The target reads the current values through the first lambda and hands applied values to the
    // second, so applied holds exactly what a preset would set.
    TKeyValuesTarget target(c.module, [&] { return c.keys; }, [&](const TKeyValues& k) { applied = k; });
    TPresetsInfo p = Named("One");
    target.Capture(p);
    const auto back = RoundTrip(c.module, {p});
    ASSERT_EQ(back.size(), 1u) << c.module;
    target.Apply(back[0]);
    EXPECT_EQ(applied, c.keys) << c.module;
  }
  TIniFile lib(Path("lib.ini"));
  // The library-grid preset "One" gets its own section in lib.ini, named with the _libcol_ prefix
  // followed by the preset name.
  EXPECT_TRUE(lib.SectionExists(QStringLiteral("_libcol_One")));

  TKeyValues dup = {{"dupfiles", "0"}, {"dupfilesex", "1"}, {"duptags", "0"}, {"duptagsex", "1"},
                    {"duptagsigalb", "0"}, {"duptagsigart", "1"}, {"duptagsagrti", "0"}, {"dupmd5", "1"},
                    {"dupdurchk", "0"}, {"dupdurdiff", "7"}};
  TKeyValues applied;
  TKeyValuesTarget target(pmDuplicates, [&] { return dup; }, [&](const TKeyValues& k) { applied = k; });
  // Duplicate-finder settings are kept only as the default entry (-1), which is then read back
  // through a fresh file object.
  ASSERT_TRUE(TPresets(pmDuplicates).SaveToIniDefault(-1, target));
  TIniFile fresh(Path("zeb.ini"));
  ASSERT_TRUE(TPresets(pmDuplicates, &fresh).ApplyPreset(-1, target));
  EXPECT_EQ(applied, dup);
}

TEST_F(PresetsTest, TextModulesRoundTrip) {
  // Real folders are created so that the favourite-folder entries name existing directories.
  const QString folderA = Path("a b"), folderB = Path("c");
  QDir().mkpath(folderA);
  QDir().mkpath(folderB);
  struct Case {
    int module;
    QStringList names;
    QStringList expected;
  } cases[] = {
      {pmRenameFormats, {"%R% - %T%", " %A%, \"live\""}, {"%R% - %T%", " %A%, \"live\""}},
      {pmTokenMasks, {"%A% - %T%", "#R#.#T#"}, {"#A# - #T#", "#R#.#T#"}},
      {pmFavoriteFolders, {folderA, folderB}, {folderA, folderB}},
  };
  // For these modules each preset's name is the stored value itself. For token masks, %X% is read
  // back as #X#, so "%A% - %T%" returns as "#A# - #T#".
  for (const Case& c : cases) {
    std::vector<TPresetsInfo> presets;
    for (const QString& n : c.names) presets.push_back(Named(n.toUtf8().constData()));
    const auto back = RoundTrip(c.module, presets);
    QStringList names;
    for (const TPresetsInfo& p : back) names << p.sName;
    EXPECT_EQ(names, c.expected) << c.module;
  }
  // Favourite folders: an empty first entry, entries between vertical tabs.
  TIniFile ini(Path("zeb.ini"));
  // All favourite folders share one General/favfolders string, and each entry is preceded by
  // character 11. The text therefore begins with that separator.
  EXPECT_EQ(ini.ReadString(QStringLiteral("General"), QStringLiteral("favfolders"), QString()),
            QChar(11) + folderA + QChar(11) + folderB);
}

TEST_F(PresetsTest, ColumnPresetsRoundTripAndTexts) {
  TColumnLayout l;
  l.columns = {{QStringLiteral("#"), 30, false}, {QStringLiteral("%a"), 120, false}, {QStringLiteral("file"), 200, true}};
  l.sort = {{1, false}, {2, true}};
  l.iRowHeight = 22;
  l.iFixedRowHeight = 25;
  l.iWrap = 0;
  l.iAutoScan = 0;
  l.iSubfolders = 1;
  l.iOnline = 2;
  l.iCCoding = 1;
  l.iUpdateFlg = 2;
  TPresetsInfo p = Named("Wide");
  SetColumnLayout(p, l);
  // Each column is stored as name|width|flag, with columns joined by ^. A true flag is written as
  // -1 and a false flag as 0.
  EXPECT_EQ(p.sColumns, QStringLiteral("#|30|0^%a|120|0^file|200|-1"));
  // Each sort entry is a letter followed by a position, with entries joined by ;. A false
  // direction becomes d and a true one becomes u, so {1,false} gives "d1".
  EXPECT_EQ(p.sSortgrp, QStringLiteral("d1;u2"));
  const auto back = RoundTrip(pmColumns, {p});
  ASSERT_EQ(back.size(), 1u);
  TColumnLayout applied;
  TColumnLayoutTarget target([&] { return l; }, [&](const TColumnLayout& x) { applied = x; });
  target.Apply(back[0]);
  // The comparison covers the whole layout, so every switch and row height survives the text form
  // as well.
  EXPECT_EQ(applied, l);

  // Reading is forgiving: short sort entries skipped, other letters descending, bad widths 40.
  EXPECT_EQ(SortFromText(QStringLiteral("u;x3;u12;;d")), (std::vector<TSortEntry>{{3, false}, {12, true}}));
  // "wide" is not a number, so the width becomes 40. The entry with an empty name is dropped.
  EXPECT_EQ(ColumnsFromText(QStringLiteral("%t|wide|0^|5|0")), (std::vector<TColumnEntry>{{QStringLiteral("%t"), 40, false}}));
  // A new preset captures only the layout: the switches keep their "leave" defaults, online off.
  TPresetsInfo fresh = Named("New");
  target.Capture(fresh);
  EXPECT_EQ(fresh.iAutoScan, kLeaveSwitch);
  EXPECT_EQ(fresh.iOnline, 1);
  EXPECT_EQ(fresh.iCCoding, kLeaveCoding);
  EXPECT_EQ(fresh.iWrap, 0);
}

TEST_F(PresetsTest, ReadingSkipsMissingSectionsAndWritingKeepsForeignOnes) {
  TIniFile ini(Path("zeb.ini"));
  // preset0 names a section that does not exist. preset1 names an existing section that belongs to
  // other settings. preset2 names a real preset section.
  ini.WriteString(QStringLiteral("TagPresets"), QStringLiteral("preset0"), QStringLiteral("$$$gone"));
  ini.WriteString(QStringLiteral("TagPresets"), QStringLiteral("preset1"), QStringLiteral("General"));
  ini.WriteString(QStringLiteral("TagPresets"), QStringLiteral("preset2"), QStringLiteral("$$$kept"));
  ini.WriteString(QStringLiteral("$$$kept"), QStringLiteral("checks"), QStringLiteral("1"));
  ini.WriteString(QStringLiteral("General"), QStringLiteral("favfolders"), QStringLiteral("x"));
  TPresets presets(pmTemplates, &ini);
  presets.Read();
  // The missing section is skipped, and the $$$ prefix is removed from names.
  ASSERT_EQ(presets.Names(), (QStringList{QStringLiteral("General"), QStringLiteral("kept")}));
  presets.aPresets.clear();
  // With the list empty, Write removes the list section and the preset section it owned. General
  // stays even though it was listed as a preset, and so does favfolders.
  ASSERT_TRUE(presets.Write());
  TIniFile fresh(Path("zeb.ini"));
  EXPECT_TRUE(fresh.ValueExists(QStringLiteral("General"), QStringLiteral("favfolders")));
  EXPECT_FALSE(fresh.SectionExists(QStringLiteral("$$$kept")));
  EXPECT_FALSE(fresh.SectionExists(QStringLiteral("TagPresets")));
}

TEST_F(PresetsTest, NameRules) {
  TPresets presets(pmColumns);
  presets.aPresets = {Named("Wide")};
  // A blank name gives msgNODESC. Names are compared without regard to case, so "wIDE" clashes
  // with "Wide". Passing index 0 excludes that preset from the check, so a preset can be renamed
  // to itself.
  EXPECT_EQ(presets.CheckName(QStringLiteral("  ")), QStringLiteral("msgNODESC"));
  EXPECT_EQ(presets.CheckName(QStringLiteral("wIDE")), QStringLiteral("msgITEXI"));
  EXPECT_EQ(presets.CheckName(QStringLiteral("wide"), 0), QString());
  EXPECT_EQ(presets.CheckName(QStringLiteral("Narrow")), QString());
  TPresets folders(pmFavoriteFolders);
  // For favourite folders the name must be an existing directory, otherwise msgFNEX is returned.
  EXPECT_EQ(folders.CheckName(Path("nowhere")), QStringLiteral("msgFNEX"));
  EXPECT_EQ(folders.CheckName(dir_.path()), QString());
}

// ---- presets window -----------------------------------------------------------------------------

TEST_F(PresetsTest, PresetsWindowAddsRefusesRepeatsAndAsksBeforeClosing) {
  TColumnLayout current;
  current.columns = {{QStringLiteral("%t"), 99, false}};
  TColumnLayoutTarget target([&] { return current; }, [](const TColumnLayout&) {});
  // The window edits its own list of presets, and nothing reaches the files until Save.
  TfrmPresets frm(pmColumns, &target);
  QStringList messages, questions;
  QString typed = QStringLiteral("Wide");
  // askName, showMessage and askSave replace the real dialogs, so the test answers them itself and
  // runs without a user.
  frm.askName = [&](const QString& prompt, const QString&, bool* ok) {
    EXPECT_EQ(prompt, GetMsg(QStringLiteral("msgLPTN")));
    *ok = true;
    return typed;
  };
  frm.showMessage = [&](const QString& text) { messages << text; };
  QMessageBox::StandardButton answer = QMessageBox::Cancel;
  frm.askSave = [&](const QString& q) {
    questions << q;
    return answer;
  };

  ASSERT_TRUE(frm.Add());
  // Add names the preset and captures the target's current layout into it.
  EXPECT_EQ(frm.Presets().aPresets[0].sColumns, QStringLiteral("%t|99|0"));
  typed = QStringLiteral("WIDE");
  EXPECT_FALSE(frm.Add());
  ASSERT_EQ(messages.size(), 1);
  // A name that differs only in case is refused. The message shows the typed name above the
  // reason.
  EXPECT_EQ(messages[0], QStringLiteral("WIDE\nAlready in list"));
  typed = QString();
  EXPECT_FALSE(frm.Add());
  EXPECT_EQ(messages.last(), GetMsg(QStringLiteral("msgNODESC")));
  typed = QStringLiteral("Narrow");
  ASSERT_TRUE(frm.Add());
  // MoveUp moves the preset added last, "Narrow", above "Wide".
  ASSERT_TRUE(frm.MoveUp());
  EXPECT_EQ(frm.Presets().Names(), (QStringList{QStringLiteral("Narrow"), QStringLiteral("Wide")}));
  current.columns = {{QStringLiteral("%a"), 50, true}};
  // Replace overwrites "Narrow", now at index 0, with the changed layout, which has a true flag
  // and so is written -1.
  ASSERT_TRUE(frm.Replace());
  EXPECT_EQ(frm.Presets().aPresets[0].sColumns, QStringLiteral("%a|50|-1"));

  // Cancel keeps the window open; No forgets the changes; nothing was written.
  frm.show();
  // While changes are unsaved, closing asks once. Cancel keeps the window open.
  EXPECT_FALSE(frm.close());
  EXPECT_EQ(questions, QStringList{GetMsg(QStringLiteral("msgFCSV"))});
  answer = QMessageBox::No;
  // Answering No closes the window and drops the changes, so no ColumnPresets section is written.
  EXPECT_TRUE(frm.close());
  EXPECT_FALSE(TIniFile(Path("zeb.ini")).SectionExists(QStringLiteral("ColumnPresets")));

  // A new window starts from the stored presets, and there are none. Only "Saved" is then written
  // and read back.
  TfrmPresets again(pmColumns, &target);
  again.askName = frm.askName;
  typed = QStringLiteral("Saved");
  ASSERT_TRUE(again.Add());
  ASSERT_TRUE(again.Save());
  TPresets stored(pmColumns);
  stored.Read();
  EXPECT_EQ(stored.Names(), QStringList{QStringLiteral("Saved")});
}

// ---- Edit grid: column presets and the chooser --------------------------------------------------

class GridPresetsTest : public PresetsTest {
 protected:
  void SetUp() override {
    PresetsTest::SetUp();
    // The grid sits on a model over the working list. It is sized and shown so that header
    // sections have real sizes and positions.
    grid_ = std::make_unique<TEditGrid>(model_);
    grid_->resize(900, 300);
    grid_->show();
  }
  void TearDown() override {
    // The grid is destroyed before the base TearDown closes the settings files.
    grid_.reset();
    PresetsTest::TearDown();
  }
  QHeaderView* Header() const { return grid_->horizontalHeader(); }
  // ColumnIndex turns a column name into its logical index. Shown checks the header's hidden flag,
  // and Position gives the visual order.
  bool Shown(const char* name) const { return !Header()->isSectionHidden(ColumnIndex(QString::fromLatin1(name))); }
  int Position(const char* name) const { return Header()->visualIndex(ColumnIndex(QString::fromLatin1(name))); }

  TUNItag tag_;
  // list_ refers to tag_ and model_ refers to list_. Declaring them in this order makes each one
  // exist before anything that uses it.
  TWorkingList list_{tag_};
  TWorkingListModel model_{list_};
  std::unique_ptr<TEditGrid> grid_;
};

TEST_F(GridPresetsTest, ApplyingPlacesListedColumnsAndHidesTheRest) {
  TColumnLayout l;
  l.columns = {{QStringLiteral("%t"), 150, false}, {QStringLiteral("#"), 30, true},
               {QStringLiteral("%a"), 0 /* not a width */, false}, {QStringLiteral("nonsense"), 10, false},
               {QStringLiteral("file"), 80, true}};
  l.sort = {{2, false}};
  l.iRowHeight = 1;  // far below the default: the default is used
  l.iWrap = 0;
  // "#" goes first and stays visible even though its flag is true. "file" has a true flag and is
  // hidden. "%a" is shown despite width 0. "nonsense" is ignored. Columns that are not listed are
  // hidden.
  ApplyColumnLayout(*grid_, l);
  EXPECT_EQ(Position("#"), 0);
  EXPECT_TRUE(Shown("#"));
  EXPECT_TRUE(Shown("%t"));
  EXPECT_TRUE(Shown("%a"));
  EXPECT_FALSE(Shown("file"));
  EXPECT_FALSE(Shown("result"));  // not listed
  EXPECT_FALSE(Shown("clr_flg"));
  EXPECT_LT(Position("%t"), Position("%a"));
  EXPECT_EQ(Header()->sectionSize(ColumnIndex(QStringLiteral("%t"))), 150);
  EXPECT_EQ(grid_->verticalHeader()->defaultSectionSize(), DefaultGridRowHeight(*grid_));
  EXPECT_TRUE(grid_->wordWrap());
  // Sort position 2 is a visual position, and it is turned into a logical column through the
  // header.
  EXPECT_EQ(list_.SortColumn(), Header()->logicalIndex(2));
  EXPECT_FALSE(list_.SortAscending());

  // Captured again and re-applied after a change, the layout comes back.
  const TColumnLayout captured = CaptureColumnLayout(*grid_);
  // With word wrap left on after the apply above, the layout is captured with iWrap 0.
  EXPECT_EQ(captured.iWrap, 0);
  ASSERT_EQ(captured.sort.size(), 1u);
  EXPECT_EQ(captured.sort[0].position, 2);
  TColumnLayout plain;
  plain.columns = {{QStringLiteral("file"), 100, false}};
  ApplyColumnLayout(*grid_, plain);
  // A layout without sort entries clears the sort column to -1.
  EXPECT_EQ(list_.SortColumn(), -1);
  ApplyColumnLayout(*grid_, captured);
  const TColumnLayout again = CaptureColumnLayout(*grid_);
  EXPECT_EQ(again.columns, captured.columns);
  EXPECT_EQ(again.sort, captured.sort);
}

TEST_F(GridPresetsTest, SwitchesMarkedLeaveAreLeft) {
  model_.SetColorCoding(1);
  std::vector<QString> calls;
  TColumnPresetHooks hooks;
  hooks.setAutoScan = [&](bool on) { calls.push_back(on ? "scan on" : "scan off"); };
  hooks.setSubfolders = [&](bool on) { calls.push_back(on ? "sub on" : "sub off"); };
  hooks.setOnline = [&](bool on) { calls.push_back(on ? "onl on" : "onl off"); };
  hooks.setUpdateMode = [&](int m) { calls.push_back("upd " + QString::number(m)); };
  // Colour coding must stay at 1, and of the hooks only the online hook runs, with false.
  TColumnLayout l;  // defaults: everything "leave" but the online panel, which goes off
  ApplyColumnLayout(*grid_, l, hooks);
  EXPECT_EQ(model_.ColorCoding(), 1);
  EXPECT_EQ(calls, std::vector<QString>{"onl off"});
  l.iCCoding = 2;
  l.iAutoScan = 0;
  l.iUpdateFlg = 1;
  l.iOnline = kLeaveSwitch;
  calls.clear();
  // iCCoding 2 goes straight to the model. iAutoScan 0 calls setAutoScan(true) and iUpdateFlg 1
  // calls setUpdateMode(1). Online and subfolders are marked leave, so their hooks are not called.
  ApplyColumnLayout(*grid_, l, hooks);
  EXPECT_EQ(model_.ColorCoding(), 2);
  EXPECT_EQ(calls, (std::vector<QString>{"scan on", "upd 1"}));
}

TEST_F(GridPresetsTest, ColumnChooser) {
  TfrmColumnChooser chooser(*grid_);
  QListWidget* items = chooser.Items();
  // "#" is not offered in the chooser list, so it cannot be hidden from there.
  for (int i = 0; i < items->count(); ++i) EXPECT_NE(items->item(i)->text(), QStringLiteral("#"));
  chooser.SelectNone();
  // Accepting with no column checked is refused, and the grid keeps its columns.
  EXPECT_FALSE(chooser.AcceptChoice());
  EXPECT_TRUE(Shown("file"));
  EXPECT_TRUE(Shown("%t"));

  // Inverting from nothing checked checks every item. The File item is then unchecked, so
  // accepting hides only that column and keeps "#". clr_flg stays hidden.
  chooser.Invert();  // everything checked
  for (int i = 0; i < items->count(); ++i)
    if (items->item(i)->text() == ColumnCaption(col::File)) items->item(i)->setCheckState(Qt::Unchecked);
  EXPECT_TRUE(chooser.AcceptChoice());
  EXPECT_FALSE(Shown("file"));
  EXPECT_TRUE(Shown("%t"));
  EXPECT_TRUE(Shown("#"));
  EXPECT_FALSE(Shown("clr_flg"));
}

// ---- tag-filter panel ---------------------------------------------------------------------------

TEST_F(PresetsTest, FilterPanelStartsFromTheDefaultAndEditsLines) {
  TTagFilter stored;
  stored.lines = {{QStringLiteral("%L%"), QStringLiteral("="), QStringLiteral("Live"), QString()}};
  TTagFilterTarget source(stored);
  // The default filter is stored first, so the panel has something to load when it starts.
  ASSERT_TRUE(TPresets(pmFilters).SaveToIniDefault(-1, source));

  for (bool clearFilters : {false, true}) {
    // The panel always loads the default lines. gen_ClearAllFilters only decides whether "Use"
    // starts off.
    gVars().gen_ClearAllFilters = clearFilters;
    TTagFilter f;
    TTagFilterPanel panel(f);
    EXPECT_EQ(f.lines, stored.lines);
    EXPECT_EQ(f.bUse, !clearFilters);
    EXPECT_EQ(panel.UseBox()->isChecked(), !clearFilters);
  }

  TTagFilter f;
  TTagFilterPanel panel(f);
  // AddLine appends an empty line after the loaded one and makes it the current row.
  panel.AddLine();
  ASSERT_EQ(f.lines.size(), 2u);
  EXPECT_EQ(panel.Table()->currentRow(), 1);
  // Without a field the other cells take nothing.
  panel.SetCell(1, TTagFilterPanel::colValue, QStringLiteral("x"));
  EXPECT_EQ(f.lines[1].sValue, QString());
  panel.SetCell(1, TTagFilterPanel::colField, QStringLiteral("%A%"));
  panel.SetCell(1, TTagFilterPanel::colValue, QStringLiteral("x"));
  EXPECT_EQ(f.lines[1].sValue, QStringLiteral("x"));
  panel.DeleteLine();
  // Deleting the only line leaves one empty line in its place instead of none.
  panel.DeleteLine();  // the only line is emptied
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_EQ(f.lines[0], TFilterLine{});
  panel.SetCell(0, TTagFilterPanel::colField, QStringLiteral("%T%"));
  // ClearFilter keeps the lines and only switches "Use" off.
  panel.ClearFilter();
  EXPECT_EQ(f.lines.size(), 1u);
  EXPECT_FALSE(f.bUse);
  EXPECT_FALSE(panel.UseBox()->isChecked());

  // Saving the default at shutdown, then a named preset switches "Use" on.
  panel.SetCell(0, TTagFilterPanel::colField, QStringLiteral("%Y%"));
  // SaveDefault stores the panel's filter, now with %Y%, as the default entry.
  ASSERT_TRUE(panel.SaveDefault());
  TPresets presets(pmFilters);
  presets.aPresets = {Named("Years")};
  TTagFilterTarget fromPanel(f);
  fromPanel.Capture(presets.aPresets[0]);
  ASSERT_TRUE(presets.Write());
  // The menu is rebuilt after the write, so index 0 finds "Years". Applying that preset switches
  // "Use" back on.
  panel.RebuildPresetsMenu();
  panel.ClearFilter();
  ASSERT_TRUE(panel.ApplyFilterPreset(0));
  EXPECT_EQ(f.lines[0].sField, QStringLiteral("%Y%"));
  EXPECT_TRUE(f.bUse);
  TPresetsInfo def;
  ASSERT_TRUE(TPresets(pmFilters).ReadDefault(def));
  // The stored default keeps its lines in sFilter1, which now contains %Y%.
  EXPECT_TRUE(def.sFilter1.contains(QStringLiteral("%Y%")));
}
