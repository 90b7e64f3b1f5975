// The options window's computations without the window: the workflow steps' list choices kept in
// step with the replace lists, the recap, the server list, the language question and the desktop
// entry of the folder action.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "gui/options/options_logic.h"

using namespace zeb;

namespace {

// Builds one workflow step per string, with only matrix_list set.
std::vector<TWorkFlow> Steps(std::initializer_list<const char*> lists) {
  std::vector<TWorkFlow> flow;
  for (const char* l : lists) {
    TWorkFlow w;
    w.matrix_list = l;
    flow.push_back(w);
  }
  return flow;
}

// Collects each step's matrix_list in order, so that a whole flow can be compared with a single
// EXPECT_EQ.
QList<QByteArray> Lists(const std::vector<TWorkFlow>& flow) {
  QList<QByteArray> l;
  for (const TWorkFlow& w : flow) l << w.matrix_list;
  return l;
}

// FlowFlag reads '1' at a position, and anything past the end or at a negative position reads
// false; FlowChoices pads to the count given, so "1" with 3 gives true, false, false, which
// FlowFlags writes back in full as "100".
TEST(OptionsFlowLists, ShortStringsReadAsZeroBeyondTheirEnd) {
  EXPECT_TRUE(FlowFlag("01", 1));
  EXPECT_FALSE(FlowFlag("01", 2));
  EXPECT_FALSE(FlowFlag("", 0));
  EXPECT_FALSE(FlowFlag("1", -1));
  const std::vector<bool> choices = FlowChoices("1", 3);
  EXPECT_EQ(choices, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(FlowFlags(choices), QByteArray("100"));
}

// One row of the table below: the flow before, one list operation, and the flow expected after it.
struct ListCase {
  const char* what;
  std::vector<const char*> before;
  int op;  // 0 add (arg = lists before), 1 remove arg, 2 swap arg and arg + 1
  int arg;
  std::vector<const char*> after;
};

// For adding, each step is first padded or cut to the old list count and then gets a 0: with 2
// lists, "1011" becomes "10" and then "100".
TEST(OptionsFlowLists, ListChangesKeepEveryStepOnItsLists) {
  const ListCase cases[] = {
      {"adding a list appends 0", {"1", "01"}, 0, 2, {"100", "010"}},
      {"adding pads a short step first", {"1", ""}, 0, 2, {"100", "000"}},
      {"adding to a step longer than the lists drops the stale tail", {"1011"}, 0, 2, {"100"}},
      {"removing the second of three", {"101", "010"}, 1, 1, {"11", "00"}},
      {"removing beyond a short step leaves it", {"1", ""}, 1, 2, {"1", ""}},
      {"moving the first list down", {"10", "11"}, 2, 0, {"01", "11"}},
      {"swapping past a short step pads it", {"1"}, 2, 0, {"01"}},
      {"swapping two positions beyond a short step changes nothing", {"1"}, 2, 2, {"1"}},
  };
  for (const ListCase& c : cases) {
    std::vector<TWorkFlow> flow;
    // An immediately invoked lambda builds each step with only matrix_list set.
    for (const char* l : c.before) flow.push_back([&] {
        TWorkFlow w;
        w.matrix_list = l;
        return w;
      }());
    if (c.op == 0) FlowMatrixAdded(flow, c.arg);
    else if (c.op == 1) FlowMatrixRemoved(flow, c.arg);
    else FlowMatrixSwapped(flow, c.arg, c.arg + 1);
    QList<QByteArray> expected;
    for (const char* l : c.after) expected << QByteArray(l);
    EXPECT_EQ(Lists(flow), expected) << c.what;
  }
}

// Each shown step takes a bracketed header with its number, task and name, then Params, Include
// and Exclude lines, then a line of 120 dashes.
TEST(OptionsFlowLists, RecapListsEnabledStepsWithTheirParameters) {
  std::vector<TWorkFlow> flow = Steps({"01", ""});
  flow[0].name = "Tidy";
  flow[0].field_list = "01";  // the title position only... the file name is position 0
  // With sel false, the second step is left out of the recap.
  flow[1].sel = false;
  TWorkFlow range;
  // Task 3 is shown as Remove Range; with range_end false, its parameters are given as a start and
  // a length.
  range.task = 3;
  range.name = "Cut";
  range.range_start = 4;
  range.range_end = false;
  range.range_length = 2;
  flow.push_back(range);
  // The first step's matrix_list "01" checks only the second name, so its Params line reads
  // Spaces.
  const QString recap = FlowRecap(flow, {"Umlauts", "Spaces"});
  const QStringList lines = recap.split(u'\n');
  ASSERT_EQ(lines.size(), 10);
  EXPECT_EQ(lines[0], "[1. Matrix:Tidy]");
  EXPECT_EQ(lines[1], "Params:Spaces");
  EXPECT_TRUE(lines[2].startsWith("Include:Track")) << lines[2].toStdString();
  EXPECT_TRUE(lines[3].startsWith("Exclude:Filename,")) << lines[3].toStdString();
  EXPECT_EQ(lines[4], QString(120, u'-'));
  // the disabled second step is left out; the third keeps its number
  EXPECT_EQ(lines[5], "[3. Remove Range:Cut]");
  EXPECT_EQ(lines[6], "Params:Start 4,Length 2");
}

TEST(OptionsServers, OnlyRowsWithAHostAreStored) {
  // Rows with an empty host or one made only of spaces are dropped, and a list with no row left
  // gives an empty string.
  EXPECT_EQ(ServerListSetting({}), QString());
  EXPECT_EQ(ServerListSetting({{"  ", "8880", "nowhere"}}), QString());
  const QString one = ServerListSetting({{"gnudb.gnudb.org", "8880", "gnudb server"}, {"", "1", "x"}});
  EXPECT_EQ(one, "\"\"gnudb.gnudb.org:8880@gnudb server\"\"");
  // The stored text is wrapped in doubled quotes; mid(1, size - 2) strips the outer pair so that
  // ServerRows reads back the one kept row.
  const std::vector<TServerRow> back = ServerRows(one.mid(1, one.size() - 2));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].host, "gnudb.gnudb.org");
  EXPECT_EQ(back[0].port, "8880");
  EXPECT_EQ(back[0].location, "gnudb server");
}

TEST(OptionsLanguage, RestartOnlyForAnAppliedChange) {
  struct Case {
    bool openedUse;
    const char* openedFile;
    bool appliedUse;
    const char* appliedFile;
    bool changed;
  } cases[] = {
      {false, "", false, "", false},        {true, "de.lng", true, "de.lng", false},
      {true, "de.lng", false, "", true},    {true, "de.lng", true, "fr.lng", true},
      {false, "", true, "fr.lng", true},
  };
  // A change of either the switch or the file between opening and Apply counts as a change;
  // identical values on both sides do not.
  for (const Case& c : cases)
    EXPECT_EQ(LanguageChanged(c.openedUse, c.openedFile, c.appliedUse, c.appliedFile), c.changed)
        << c.openedUse << c.openedFile << c.appliedUse << c.appliedFile;
}

TEST(OptionsFolderAction, ExecArgumentIsQuotedAsDesktopEntriesAsk) {
  struct Case {
    const char* path;
    const char* quoted;
  } cases[] = {
      {"/usr/bin/zebtagger", "\"/usr/bin/zebtagger\""},
      {"/opt/my apps/zebtagger", "\"/opt/my apps/zebtagger\""},
      {"/opt/a\"b/zeb", "\"/opt/a\\\\\"b/zeb\""},      // \" then the string escape doubles the backslash
      {"/opt/$HOME/`x`", "\"/opt/\\\\$HOME/\\\\`x\\\\`\""},
      {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},  // four backslashes for one
      {"/opt/100%/zeb", "\"/opt/100%%/zeb\""},
  };
  for (const Case& c : cases) EXPECT_EQ(DesktopExecArgument(c.path), QString::fromUtf8(c.quoted)) << c.path;
  // A newline cannot be quoted in an Exec line, so the argument comes back empty and no entry is
  // built either.
  EXPECT_TRUE(DesktopExecArgument("/opt/new\nline").isEmpty());
  EXPECT_TRUE(FolderActionEntry("/opt/new\nline", "Open with Zebtagger").isEmpty());
}

TEST(OptionsFolderAction, FolderFollowsXdgDataHome) {
  QTemporaryDir data;
  ASSERT_TRUE(data.isValid());
  const QByteArray saved = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", data.path().toUtf8());
  EXPECT_EQ(UserApplicationsFolder(), data.path() + "/applications");
  EXPECT_FALSE(FolderActionExists());
  // Writing with the switch on creates the entry; writing with it off deletes it.
  ASSERT_TRUE(SetFolderAction(true, "/usr/bin/zebtagger", "Open with Zebtagger"));
  EXPECT_TRUE(FolderActionExists());
  QFile f(FolderActionFile());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(f.readAll());
  EXPECT_TRUE(text.contains("MimeType=inode/directory;\n"));
  EXPECT_TRUE(text.contains("Exec=\"/usr/bin/zebtagger\" %f\n"));
  f.close();
  ASSERT_TRUE(SetFolderAction(false, QString(), QString()));
  EXPECT_FALSE(FolderActionExists());
  EXPECT_TRUE(SetFolderAction(false, QString(), QString()));  // nothing to remove is no failure
  // A data folder that cannot hold an applications folder: the write fails and says why.
  QFile blocker(data.path() + "/file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  qputenv("XDG_DATA_HOME", (data.path() + "/file").toUtf8());
  QString error;
  EXPECT_FALSE(SetFolderAction(true, "/usr/bin/zebtagger", "Open with Zebtagger", &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(FolderActionExists());
  // A relative XDG_DATA_HOME is ignored, as the base directory rules say.
  qputenv("XDG_DATA_HOME", "relative/data");
  // The fallback is .local/share/applications under the home folder.
  EXPECT_EQ(UserApplicationsFolder(), QDir::homePath() + "/.local/share/applications");
  // The caller's XDG_DATA_HOME is put back, or removed when it was empty.
  if (saved.isEmpty()) qunsetenv("XDG_DATA_HOME");
  else qputenv("XDG_DATA_HOME", saved);
}

}  // namespace
