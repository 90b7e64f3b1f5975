// The "on_" routines: the text helpers that need no panel, and the hand-over to the panel through
// IOnlineScriptTarget (a stand-in records what it is asked).
#include "host_fixture.h"
#include "script/host/online_script_target.h"

using zeb::testing::HostTest;
using namespace zeb;

namespace {

// Implements IOnlineScriptTarget by appending one text line to calls for each action and keeping
// named values in a hash. It answers queries with fixed data: three tracks, of which only row 1
// can be read, and three page lines.
class TFakePanel : public IOnlineScriptTarget {
 public:
  QStringList calls;
  QHash<QString, QString> values;
  void Init(int iFlg) override { calls << QStringLiteral("Init %1").arg(iFlg); }
  // The middle page line is empty and the first is padded; on_loadHTML's result ("2line one")
  // shows the empty line dropped and the other trimmed.
  QStringList PageText(bool textOnly, bool) override { return {QStringLiteral("  line one "), QString(), textOnly ? QStringLiteral("text") : QStringLiteral("<b>")}; }
  QStringList DownloadLines(const QString& url) override { return {url}; }
  void RunPageScript(const QString& script, int ms) override { calls << script + u' ' + QString::number(ms); }
  QString Value(const QString& name) override { return values.value(name); }
  void SetValue(const QString& name, const QString& value) override { values[name] = value; }
  void AddTrack(const QString& t, const QString& title, const QString& c, const QString& time) override {
    calls << QStringLiteral("track %1|%2|%3|%4").arg(t, title, c, time);
  }
  void ClearTracks() override { calls << QStringLiteral("clear tracks"); }
  int TrackCount() override { return 3; }
  bool GetTrack(int row, QString* t, QString* title, QString* c, QString* time, double* dur) override {
    if (row != 1) return false;
    *t = QStringLiteral("1"), *title = QStringLiteral("T"), *c = QStringLiteral("C"), *time = QStringLiteral("03:20");
    *dur = 200.5;
    return true;
  }
  void SetTrack(int row, const QString&, const QString& title, const QString&, const QString&) override {
    calls << QStringLiteral("set %1 %2").arg(row).arg(title);
  }
  void ApplyRow(int a, int g) override { calls << QStringLiteral("apply %1 %2").arg(a).arg(g); }
  void AddCredit(const QString& r, const QString& n) override { calls << r + u'=' + n; }
  void ClearCredits() override {}
  void SetPicture(const QString& url) override { calls << QStringLiteral("picture ") + url; }
  bool IsVarious() override { return various; }
  void SetVarious(bool on) override { various = on; }
  QString Save(int kind, bool silent, const QString& format) override {
    return QStringLiteral("/saved/%1/%2/%3").arg(kind).arg(silent).arg(format);
  }
  void ParseFreedbPage() override { calls << QStringLiteral("freedb"); }
  bool various = false;
};

// The target is cleared before the base teardown so no later test reaches a panel that was a local
// of a finished test.
class OnlineRoutines : public HostTest {
 protected:
  void TearDown() override {
    SetOnlineScriptTarget(nullptr);
    HostTest::TearDown();
  }
};

TEST_F(OnlineRoutines, TextHelpersWorkWithoutAPanel) {
  EXPECT_EQ(Run(QStringLiteral(
                "var sl: TStringList; i: integer;\n"
                "begin sl := TStringList.Create; sl.Add('alpha'); sl.Add('Beta gamma'); sl.Add('delta');\n"
                "  i := 0; if on_FindRow(i, 0, 'GAMMA', sl) then ShowMessage(IntToStr(i));\n"
                "  i := 2; if not on_FindRow(i, 0, 'gamma', sl) then ShowMessage('none after');\n"
                "  ShowMessage(on_cleanHTMLLine(' <b>Tom &amp; Jerry</b> '));\n"
                "  ShowMessage(on_cleanHTMLMultiLine('<p>one</p>two'));\n"
                "  sl.Free; end."),
                skOnlineAlbum),
            QStringLiteral("1|none after|Tom & Jerry|one\ntwo"));
}

TEST_F(OnlineRoutines, RoutinesActOnThePanel) {
  TFakePanel panel;
  SetOnlineScriptTarget(&panel);
  // on_addTrack with a blank title and on_addCredit with an empty role are not passed on, as calls
  // shows. Artist and label go through SetValue and come back as "BandLbl". on_SavePictureEx(true,
  // '%A%') calls Save(2, true, '%A%'), while on_SaveComment(false) calls Save(0, false, '').
  const QString out = Run(QStringLiteral(
      "var sl: TStringList; a, b, c, d: string; f: extended;\n"
      "begin\n"
      "  on_Init(1); on_setArtist('Band'); on_setLabel('Lbl'); on_addTrack('1', ' ', '', '');\n"
      "  on_addTrack('1', 'Song', 'Comp', '3:20'); on_addCredit('Piano', 'P'); on_addCredit('', 'x');\n"
      "  on_getTrack(1, a, b, c, d, f); ShowMessage(b + d + FormatFloat('0.0', f));\n"
      "  on_setTrack(2, '', 'New', '', ''); on_grdApplyRow(2, 5); on_setPicture('http://x/y.jpg');\n"
      "  on_setIsVarious(true); if on_getIsVarious then ShowMessage(on_getArtist + on_getLabel);\n"
      "  ShowMessage(IntToStr(on_getGrdAlbumRowCount)); ShowMessage(on_SavePictureEx(true, '%A%'));\n"
      "  ShowMessage(on_SaveComment(false));\n"
      "  sl := TStringList.Create; on_loadHTML(sl, true, false); ShowMessage(IntToStr(sl.Count) + sl[0] + '/' + sl[1]);\n"
      "  on_runScript('go()', 5); on_freedb_XCMD_parse; sl.Free;\n"
      "end."),
      skOnlineAlbum);
  EXPECT_EQ(out, QStringLiteral("T03:20200.5|BandLbl|3|/saved/2/1/%A%|/saved/0/0/|2line one/text")) << out.toStdString();
  EXPECT_EQ(panel.calls, QStringList({"Init 1", "track 1|Song|Comp|3:20", "Piano=P", "set 2 New", "apply 2 5",
                                      "picture http://x/y.jpg", "go() 5", "freedb"}));
  EXPECT_TRUE(LogEntries().empty());  // no "not available" warning with a panel
}

}  // namespace
