// The script folder and file conventions, restructure scripts over their line list, and user
// variables expanding "%@name%" through ".scv" scripts.
#include "host_fixture.h"
#include "test_files.h"

#include "app/startup.h"
#include "formats/tag_tokens.h"

using namespace zeb;
using zeb::testing::HostTest;

namespace {

// Reuses HostTest, whose SetUp copies the shipped example scripts into a fresh script folder for
// each test.
class FolderKinds : public HostTest {};

// Separates the elements of one restructure line: element 0 is the file path and the later
// elements are the level texts.
const QChar kSep(0x0B);

QString Line(const QStringList& elements) { return elements.join(kSep); }

TEST_F(FolderKinds, ListsScriptsAndReadsTheirHeaders) {
  EXPECT_EQ(ListScripts(skTag), QStringList({"Album_Dialog.sct", "Export_CSV.sct", "TitleCase_Renumber.sct"}));
  EXPECT_EQ(ListScripts(skUserVar), QStringList({"ArtistInitial.scv"}));
  EXPECT_EQ(ListScripts(5), QStringList());
  EXPECT_EQ(ScriptFileDescription(ScriptFolder() + "Singles_Folder.scu"),
            QStringLiteral("Files that would be alone in their target folder go to the folder \"Singles\""));
  // The first brace comment supplies the description. Its "//" and inner braces are dropped and
  // the result is trimmed, so "  { // Tidy {up} }  " gives "Tidy up".
  EXPECT_EQ(ScriptDescription(QStringLiteral("  { // Tidy {up} }  \nbegin end.")), QStringLiteral("Tidy up"));

  // Header values come from the block between "{?" and "/?}". Keys match regardless of case, and
  // the first match wins ("title=" before "TITLE="). Every '%' becomes the argument and the value
  // is trimmed, so "find('%')  " with "x y" gives "find('x y')". A missing key, or text without
  // the block, yields an empty string.
  const QString page = QStringLiteral("// page\n{?\n  title=find('%')  \nTITLE=second\nAlbum=a%b%\n/?}\nbegin end.\n");
  EXPECT_EQ(ScriptHeaderValue(page, QStringLiteral("Title"), QStringLiteral("x y")), QStringLiteral("find('x y')"));
  EXPECT_EQ(ScriptHeaderValue(page, QStringLiteral("ALBUM"), QStringLiteral("q")), QStringLiteral("aqbq"));
  EXPECT_EQ(ScriptHeaderValue(page, QStringLiteral("Artist"), QStringLiteral("q")), QString());
  EXPECT_EQ(ScriptHeaderValue(QStringLiteral("TITLE=x"), QStringLiteral("Title"), QString()), QString());

  struct Case { int kind, stored, count, position; };
  // The cases pin the position for stored indexes inside and outside the count for three kinds,
  // including 5 for tag and 3 and -1 for restructure.
  for (const Case& c : {Case{skTag, 0, 3, 2}, Case{skTag, 4, 3, 4}, Case{skTag, 5, 3, 2}, Case{skOnlinePage, 3, 1, 2},
                        Case{skRestructure, 1, 3, 1}, Case{skRestructure, 3, 3, 0}, Case{skRestructure, -1, 3, 0}})
    EXPECT_EQ(SelectedScriptPosition(c.kind, c.stored, c.count), c.position) << c.kind << " " << c.stored;
}

TEST_F(FolderKinds, RunSelectedWithoutScriptsHasNothingToDo) {
  QStringList shown;
  ScriptDialogs().showMessage = [&shown](const QString& s) { shown << s; };
  // No online album script is in the folder, so the run returns false and shows only "Nothing to
  // do!!".
  EXPECT_FALSE(RunSelectedScript(skOnlineAlbum, QString()));
  EXPECT_EQ(shown, QStringList(QStringLiteral("Nothing to do!!")));
}

TEST_F(FolderKinds, RestructureGroupsCountLinesSharingALevelText) {
  QStringList lines = {Line({"/m/1.mp3", "Beta", "One"}), Line({"/m/2.mp3", "Alpha", "X"}),
                       Line({"/m/3.mp3", "Beta", "One"}), Line({"/m/4.mp3", "Beta", "One"})};
  // re_Init(True) walks groups of lines sharing a level-1 text: Alpha reports 1 and each of the
  // three Beta lines reports 3. Level 7 is past the end and gives an empty text.
  const QString out = Run(QStringLiteral(
      "begin\n"
      "  re_Init(True);\n"
      "  repeat\n"
      "    ShowMessage(re_getLevel(1) + ':' + IntToStr(re_getCount) + ':' + re_getLevel(7));\n"
      "  until not re_Skip;\n"
      "  re_Init(False);\n"
      "  re_setLevel(2, 'Two'); re_addLevel('Extra'); re_removeLevel(1); re_removeLevel(0); re_setLevel(9, 'no');\n"
      "end."),
      skRestructure, nullptr, &lines);
  EXPECT_EQ(out, QStringLiteral("Alpha:1:|Beta:3:|Beta:3:|Beta:3:"));
  EXPECT_EQ(lines[0], Line({"/m/2.mp3", "Two", "Extra"}));
  // a restructure script does not see the tag routines
  EXPECT_TRUE(Run(QStringLiteral("begin tg_Init; end."), skRestructure, nullptr, &lines).contains(QStringLiteral("Compiler: ")));
}

TEST_F(FolderKinds, ShippedRestructureScriptMovesSinglesAndLoadsFiles) {
  const QString file = Tagged("r.mp3", {{fldArtist, "Rae"}});
  QStringList lines = {Line({file, "Rae", "A"}), Line({"/m/b.mp3", "Solo", "B"}), Line({"/m/c.mp3", "Rae", "A"})};
  // Only "Solo" appears on a single line, so its level 1 becomes "Singles"; Rae's two lines keep
  // their text.
  EXPECT_TRUE(OpenScript(ScriptFolder() + "Singles_Folder.scu", skRestructure, true, &lines));
  EXPECT_TRUE(lines.contains(Line({"/m/b.mp3", "Singles", "B"})));
  EXPECT_TRUE(lines.contains(Line({"/m/c.mp3", "Rae", "A"})));
  QStringList one = {Line({file, "x"})};
  // re_LoadFile reads the current line's file into gTag, so the artist written by Tagged comes
  // back.
  EXPECT_EQ(Run(QStringLiteral("begin re_Init(False); re_LoadFile; ShowMessage(gTag.Artist); end."), skRestructure, nullptr, &one),
            QStringLiteral("Rae"));
}

TEST_F(FolderKinds, UserVariablesExpandThroughTheirScripts) {
  WriteAll(ScriptFolder() + "Broken.scv", "begin var_result( end.");
  WriteAll(ScriptFolder() + "Shout.scv", "begin var_result(UpperCase(gTag.Title) + '!'); end.");
  InstallScriptHost();
  LoadSettings();  // the start-up step loads the user variables
  // The copied ArtistInitial.scv and Shout.scv load; Broken.scv fails to compile and is left out.
  ASSERT_EQ(gVars().vars_script_list.size(), 2u);  // the broken one is left out
  tag.Data().Fields[fldArtist] = QStringLiteral("zed");
  tag.Data().Fields[fldTitle] = QStringLiteral("hey");
  // Variable names match regardless of case. ArtistInitial turns "zed" into "Z". References to a
  // script that failed to load or does not exist stay as literal text.
  EXPECT_EQ(tag.ParseValue(QStringLiteral("%@artistinitial.SCV% %@Shout.scv% %@Broken.scv% %@none.scv%")),
            QStringLiteral("Z HEY! %@Broken.scv% %@none.scv%"));
  // inside a running tag script, a user variable leaves the script's own state alone
  EXPECT_EQ(Run(QStringLiteral("begin var_result('outer'); ShowMessage(gTag.ParseValue('%@Shout.scv%', False, False)); end."), 0),
            QStringLiteral("HEY!"));
  // The nested user-variable run did not overwrite the var_result the outer tag script had set.
  EXPECT_EQ(ScriptRunState().sVarResult, QStringLiteral("outer"));
  // Pairs with the LoadSettings above.
  FreeSettings();
}

}  // namespace

namespace {

TEST_F(FolderKinds, UserVariablesMayNotUseDialogs) {
  WriteAll(ScriptFolder() + "Ask.scv", "begin var_result(InputBox('a', 'b', 'c')); end.");
  LoadUserVariables();
  QString result;
  // Calling InputBox makes the user variable fail, while a variable without dialogs still runs
  // with the same tag.
  EXPECT_FALSE(RunUserVariable(QStringLiteral("Ask.scv"), tag, &result));
  EXPECT_TRUE(RunUserVariable(QStringLiteral("ArtistInitial.scv"), tag, &result));
}

TEST_F(FolderKinds, TextAndFileRoutines) {
  struct Case { const char* expr; const char* expected; };
  const Case cases[] = {
      {"PadLeft('7', 3, '0')", "007"},
      {"PadLeft('12345', 3, '0')", "123"},
      {"PadRight('ab', 4, '-')", "ab--"},
      {"IntToStr(RPos('a', 'banana'))", "6"},
      {"IntToStr(RPos('x', 'banana'))", "0"},
      {"StuffString('abcdef', 2, 3, 'XY')", "aXYef"},
      {"StuffString('abc', 9, 3, 'Z')", "abcZ"},
      {"FormatFloat('#,###', 1234567)", "1,234,567"},
      {"FormatFloat('0.00', 3.14159)", "3.14"},
      {"FormatFloat('000', 7)", "007"},
      {"ExtractFilePath('/a/b/c.mp3') + '|' + ExtractFileDir('/a/b/c.mp3')", "/a/b/|/a/b"},
      {"ExtractFileName('/a/b.c/d') + '|' + ExtractFileExt('/a/b.c/d') + '|' + ExtractFileExt('x.tar.gz')", "d||.gz"},
      {"ChangeFileExt('/a/song.mp3', '.txt')", "/a/song.txt"},
      {"GetLastDir('/music/Album/') + '|' + GetLastDir('/')", "Album|"},
      {"AnsiReplaceText('Hello hello', 'HELLO', 'x') + '|' + AnsiReplaceStr('Hello hello', 'hello', 'x')", "x x|Hello x"},
      {"BoolToStr(MatchesMask('Track01.MP3', '*.mp3'), True) + BoolToStr(MatchesMask('a.mp3', '?.ogg'), True)", "TrueFalse"},
      {"sys_RegexReplaceAll('a1b22', '[0-9]+', '#') + '|' + sys_RegexFindStr('x-42-y', '(\\d+)', 1)", "a#b#|42"},
      {"sys_RegexReplaceStr('ab12', '([a-z]+)([0-9]+)', [2, 'N'])", "abN"},
      {"sys_FormatDuration(125) + '|' + sys_FormatDuration(3725)", "02:05|1:02:05"},
      {"sys_RemoveIllegalChars('a/b:c')", "abc"},
      {"sys_ApplyCase('hello WORLD', 0, False) + '|' + sys_ApplyCase('hello WORLD', 2, False)", "HELLO WORLD|Hello World"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Run(QStringLiteral("begin ShowMessage(%1); end.").arg(QString::fromUtf8(c.expr))), QString::fromUtf8(c.expected)) << c.expr;

  // ApplyMask splits "Ann - Song" at the '#' places of the mask into two list entries.
  // sys_SlTofile with flag 1 writes them as UTF-8 with a byte-order mark and "\n" line ends, as
  // the read-back shows.
  const QString out = Run(QStringLiteral(
      "var sl: TStringList; b: Boolean;\n"
      "begin\n"
      "  sl := TStringList.Create;\n"
      "  b := sys_ApplyMask('# - #', 'Ann - Song', sl);\n"
      "  ShowMessage(BoolToStr(b, True) + ' ' + sl[0] + '/' + sl[1]);\n"
      "  sys_SlTofile(sl, '%1', 1);\n"
      "  sl.Free;\n"
      "end.").arg(dir.filePath(QStringLiteral("lines.txt"))));
  EXPECT_EQ(out, QStringLiteral("True Ann/Song"));
  EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("lines.txt"))), QByteArray("\xEF\xBB\xBF" "Ann\nSong\n"));
}

}  // namespace
