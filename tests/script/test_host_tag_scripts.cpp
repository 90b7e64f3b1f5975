// Tag scripts over the working list: walking the processed rows, field names, sorting, the export
// buffers, compile and run-time messages, stopping, dialogs and the online routines.
#include "host_fixture.h"
#include "test_files.h"


#include <chrono>
#include <atomic>
#include <thread>

#include "script/engine/script_engine.h"

using namespace zeb;
using zeb::testing::HostTest;

namespace {

class TagScripts : public HostTest {};

TEST_F(TagScripts, EveryKindRegistersAllItsDeclarations) {
  // Each kind gets a fresh engine, so no registration from an earlier kind can clash; an empty
  // list back means every declaration was accepted.
  for (int kind : {0, 1, 2, 3, 4, 6}) {
    TScriptEngine e;
    EXPECT_EQ(RegisterScriptRoutines(e, kind), QStringList()) << kind;
  }
}

TEST_F(TagScripts, WalksTheProcessedRowsInGridOrder) {
  TWorkingList list(tag);
  ListFiles(list, {Tagged("a.mp3", {{fldTitle, "Bravo"}}), Tagged("b.mp3", {{fldTitle, "Alpha"}}),
                   Tagged("c.mp3", {{fldTitle, "Delta"}}), Tagged("d.mp3", {{fldTitle, "Charlie"}})});
  list.AddDummyRow();
  list.Sort(ColumnIndex(QStringLiteral("%t")), false);  // Delta, Charlie, Bravo, Alpha, then the dummy row
  list.SetCell(2, col::Skip, kChecked);                  // Charlie is skipped
  // tg_Init moves to the first processed row and tg_Skip to the next one, returning False after
  // the last; tg_LoadFile fills gTag from the current row's file.
  const QString out = Run(QStringLiteral(
      "begin\n"
      "  if tg_Init then\n"
      "    repeat\n"
      "      tg_LoadFile;\n"
      "      tg_setField('Comment', 'seen ' + gTag.Title);\n"
      "      ShowMessage(tg_getField('File'));\n"
      "    until not tg_Skip;\n"
      "  ShowMessage(IntToStr(tg_GetRowCount));\n"
      "end."),
      skTag, &list);
  // Traced: rows 1, 3 and 4 are c, a and b; checked row 2 and dummy row 5 are passed over, yet the
  // row count still includes the dummy.
  EXPECT_EQ(out, QStringLiteral("c|a|b|5"));
  EXPECT_EQ(list.Cell(1, col::Comment), QStringLiteral("seen Delta"));
  // Rows are numbered from 1; the skipped Charlie row gets no comment.
  EXPECT_EQ(list.Cell(2, col::Comment), QString());
  EXPECT_EQ(list.Cell(4, col::Comment), QStringLiteral("seen Alpha"));
}

TEST_F(TagScripts, FieldNamesAddressTheirColumns) {
  TWorkingList list(tag);
  const QString file = Tagged("Some Folder/song.mp3", {{fldArtist, "Ann"}, {fldLyrics, "la la la"}});
  ListFiles(list, {file});
  const QString out = Run(QStringLiteral(
      "begin\n"
      "  tg_Init;\n"
      "  ShowMessage(tg_getField('[Lyrics]')); ShowMessage(tg_getField('lyrics'));\n"
      "  ShowMessage(tg_getField('File')); ShowMessage(tg_getField('Folder'));\n"
      "  ShowMessage(tg_getField('Path')); ShowMessage(tg_getField('FILENAME'));\n"
      "  ShowMessage(tg_getField('Skip')); ShowMessage(tg_getField('no such name'));\n"
      "  tg_setField('Bitrate', '999'); tg_setField('Artist', 'Bob'); tg_setField('no such name', 'x');\n"
      "  tg_setResult('done');\n"
      "end."),
      skTag, &list);
  const QString folder = QFileInfo(file).path();
  // Traced: '[Lyrics]' gives -1 while 'lyrics' finds the text, so plain names match without case;
  // File is the bare name, Folder the last folder, Path the folder with a slash, FILENAME the full
  // path, an unknown name empty.
  EXPECT_EQ(out, QStringList({"-1", "la la la", "song", "Some Folder", folder + "/", file, "0", ""}).join(u'|'));
  // Bitrate is left unchanged by tg_setField, and setting an unknown name raises no error.
  EXPECT_NE(list.Cell(1, col::Bit), QStringLiteral("999"));
  EXPECT_EQ(list.Cell(1, QStringLiteral("%a")), QStringLiteral("Bob"));
  EXPECT_EQ(list.Cell(1, col::Result), QStringLiteral("done"));
}

TEST_F(TagScripts, SortByArtistThenYearDescending) {
  TWorkingList list(tag);
  ListFiles(list, {Tagged("1.mp3", {{fldArtist, "B"}, {fldYear, "2001"}}), Tagged("2.mp3", {{fldArtist, "A"}, {fldYear, "1999"}}),
                   Tagged("3.mp3", {{fldArtist, "B"}, {fldYear, "2010"}}), Tagged("4.mp3", {{fldArtist, "A"}, {fldYear, "2005"}})});
  // Keys are split at ';', the unknown name is passed over, and ':d' sorts that key descending; an
  // empty result means no message and no error.
  EXPECT_EQ(Run(QStringLiteral("begin tg_Sort('Artist;Unknown;Year:d'); end."), skTag, &list), QString());
  QStringList order;
  for (int r = 1; r <= list.RowCount(); ++r) order << QFileInfo(list.RowFile(r)).fileName();
  // Artist A comes first with 2005 before 1999, then B with 2010 before 2001.
  EXPECT_EQ(order, QStringList({"4.mp3", "2.mp3", "3.mp3", "1.mp3"}));
}

// tg_Update writes every processed row as the rows stand when it is called.
TEST_F(TagScripts, UpdateWritesTheRowsAsTheyStandThen) {
  TWorkingList list(tag);
  const QString a = Tagged("a.mp3", {{fldTitle, "A"}}), b = Tagged("b.mp3", {{fldTitle, "B"}});
  ListFiles(list, {a, b});
  EXPECT_EQ(Run(QStringLiteral(
                "begin\n"
                "  tg_Init; tg_setField('Title', 'A2'); tg_Update;\n"
                "  tg_Skip; tg_setField('Title', 'B2');\n"
                "  tg_LoadFile; gTag.Album := 'From tag'; tg_RefreshRow;\n"
                "end."),
                skTag, &list),
            QString());
  // Row 1's title was set before tg_Update and reached the file; row 2's was set after it, so
  // b.mp3 still reads B.
  TUNItag check;
  ASSERT_TRUE(check.ReadFromFile(a));
  EXPECT_EQ(check.FieldGet(fldTitle), QStringLiteral("A2"));
  ASSERT_TRUE(check.ReadFromFile(b));
  EXPECT_EQ(check.FieldGet(fldTitle), QStringLiteral("B"));
  // tg_LoadFile loaded row 2 into gTag, and tg_RefreshRow copied the album changed there back into
  // the row.
  EXPECT_EQ(list.Cell(2, QStringLiteral("%l")), QStringLiteral("From tag"));
  // The script's values that were not written mark their row; the written row is plain again.
  EXPECT_FALSE(list.RowModified(1));
  EXPECT_TRUE(list.RowModified(2));
  // A refresh that brings nothing new leaves a row as it was.
  list.SetRowModified(2, false);
  EXPECT_EQ(Run(QStringLiteral("begin tg_Init; tg_Skip; tg_RefreshRow; end."), skTag, &list), QString());
  EXPECT_FALSE(list.RowModified(2));
}

TEST_F(TagScripts, SortSaveAndLoadRestoreTheOrder) {
  TWorkingList list(tag);
  ListFiles(list, {Tagged("1.mp3", {{fldTitle, "b"}, {fldArtist, "x"}}), Tagged("2.mp3", {{fldTitle, "a"}, {fldArtist, "y"}})});
  list.Sort(ColumnIndex(QStringLiteral("%t")), true);
  // The rows start in ascending title order; tg_Sort('artist') reorders them before tg_SortLoad
  // restores the saved sort.
  Run(QStringLiteral("begin tg_SortSave; tg_Sort('artist'); tg_Init; ShowMessage(tg_getField('Title')); tg_SortLoad; end."), skTag, &list);
  EXPECT_EQ(list.SortColumn(), ColumnIndex(QStringLiteral("%t")));
  EXPECT_TRUE(list.SortAscending());
  // Row 1 holds 'a' again, so tg_SortLoad reorders the rows and not only the sort setting.
  EXPECT_EQ(list.Cell(1, QStringLiteral("%t")), QStringLiteral("a"));
}

TEST_F(TagScripts, ExportBuffersWriteTheirBytes) {
  const QString a = dir.filePath(QStringLiteral("a.txt")), b = dir.filePath(QStringLiteral("b.txt"));
  // Mode 1 writes UTF-8, so the file is the UTF-8 BOM followed by the two bytes of é.
  EXPECT_EQ(Run(QStringLiteral("begin ex_UTF8BOM; ex_Write('\u00e9', 1); ex_Save('%1'); end.").arg(a)), QString());
  EXPECT_EQ(ReadAll(a), QByteArray("\xEF\xBB\xBF\xC3\xA9"));
  // secondary buffer flushed after the main text; UTF-16 code units and the 8-bit code page
  EXPECT_EQ(Run(QStringLiteral("begin ex_WriteBuf('\u00e9', 2); ex_UTF16BOM; ex_Write('\u00e9', 0); ex_FlushBuf; ex_Save('%1'); end.").arg(b)),
            QString());
  // FF FE is the BOM, the single E9 is the main write in mode 0, and E9 00 is the buffered mode-2
  // write as one little-endian unit, placed last by ex_FlushBuf.
  EXPECT_EQ(ReadAll(b), QByteArray("\xFF\xFE\xE9\xE9\x00", 5));
}

TEST_F(TagScripts, CompileErrorsCarryRowAndColumn) {
  TScriptHost host(skTag, &tag);
  // tg_setField is given one argument, so compiling fails on row 2.
  host.SetText(QStringLiteral("begin\n  tg_setField('Title');\nend."));
  EXPECT_FALSE(host.CompileScript(true));
  const QStringList r = host.Results();
  // Results holds the compile log in order: the start line first, the error next and the verdict
  // last.
  ASSERT_GE(r.size(), 3);
  EXPECT_EQ(r.first(), QStringLiteral("Compiling..."));
  EXPECT_TRUE(r[1].startsWith(QStringLiteral("Compiler: [Error] (2:"))) << r[1].toStdString();
  EXPECT_EQ(r.last(), QStringLiteral("Compile failed"));
  EXPECT_EQ(host.ErrorRow(), 2);
  EXPECT_GT(host.ErrorCol(), 0);
  // a run-time error is reported and the run state is undone
  EXPECT_TRUE(Run(QStringLiteral("var i: Integer; begin i := 0; i := 1 div i; end.")).contains(QStringLiteral("Runtime error")));
  EXPECT_FALSE(ScriptRunState().bExport);
}

TEST_F(TagScripts, MissingScriptShowsItsPathAndRunsNothing) {
  QStringList shown;
  // The dialog hook is replaced so the message is captured instead of shown.
  ScriptDialogs().showMessage = [&shown](const QString& s) { shown << s; };
  const QString gone = ScriptFolder() + QStringLiteral("gone.sct");
  EXPECT_FALSE(OpenScript(gone, skTag, true));
  // The message names the full path, and OpenScript returns false.
  EXPECT_EQ(shown, QStringList(QStringLiteral("File does not exist ?!\n") + gone));
}

TEST_F(TagScripts, StopEndsEndlessLoopsAndLongWaits) {
  // Each script says "ready" before it starts to wait: the stop comes while it waits, and the run
  // must end then (the waits are far longer than a test may take).
  for (const char* src : {"var i: Integer; begin WriteLn('ready'); i := 0; while True do i := i + 1; end.",
                          "begin WriteLn('ready'); sys_ExecuteandWait('/bin/sleep', '600', False); ShowMessage('after'); end.",
                          "begin WriteLn('ready'); Sleep(600000); ShowMessage('after'); end."}) {
    TScriptHost host(skTag, &tag);
    host.SetText(QString::fromLatin1(src));
    // Atomic because the output handler sets it on the thread that runs the script while the
    // stopper thread polls it.
    std::atomic<bool> ready{false};
    ScriptDialogs().showMessage = [&ready](const QString& s) { if (s == QLatin1String("ready")) ready = true; };
    // WriteLn output goes to onOutput, so it gets the same handler in order to see 'ready'.
    host.onOutput = ScriptDialogs().showMessage;
    std::thread stopper([&host, &ready] {
      // If 'ready' never comes within 60 seconds the stop is sent anyway, so a broken script
      // cannot hang the test.
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!ready && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
      host.Stop();
    });
    // CompileScript(true) compiles and then runs, returning once the run has ended; it still
    // reports true for a stopped run.
    EXPECT_TRUE(host.CompileScript(true));
    stopper.join();
    // The last result line must not be the success line, which shows the run was cut short instead
    // of finishing.
    EXPECT_NE(host.Results().last(), QStringLiteral("Succesfully executed")) << src;
  }
}

TEST_F(TagScripts, DialogsGiveTheirDefaultsUntilTheGuiFillsThem) {
  const QString src = QStringLiteral("begin ShowMessage(InputBox('c', 'p', 'def')); ShowMessage(IntToStr(sys_MessageDlg('m', 9, 1))); end.");
  // Without GUI hooks InputBox returns its default and sys_MessageDlg returns -1.
  EXPECT_EQ(Run(src), QStringLiteral("def|-1"));
  int seenType = -1;
  ScriptDialogs().inputBox = [](const QString&, const QString&, const QString&) { return QStringLiteral("typed"); };
  ScriptDialogs().messageDlg = [&seenType](const QString&, int type, int) { seenType = type; return 2; };
  QStringList shown;
  ScriptDialogs().showMessage = [&shown](const QString& s) { shown << s; };
  Run(src);
  // With the hooks set, the script gets the typed text and the returned 2.
  EXPECT_EQ(shown, QStringList({"typed", "2"}));
  EXPECT_EQ(seenType, 0);  // an unknown dialog type is a warning
}

TEST_F(TagScripts, OnlineRoutinesWarnOncePerRun) {
  // Three online calls and an empty on_getAlbum: the run shows nothing and logs a single warning.
  EXPECT_EQ(Run(QStringLiteral("begin on_setAlbum('x'); on_addTrack('1','t','',''); ShowMessage(on_getAlbum); end.")), QString());
  ASSERT_EQ(LogEntries().size(), 1u);
  EXPECT_EQ(LogEntries()[0].iMode, lkWarning);
  // sys_LogEvent: 1 a warning, 2 an error, anything else a report
  LogEntries().clear();
  Run(QStringLiteral("begin sys_LogEvent('a', '', 1); sys_LogEvent('b', '', 2); sys_LogEvent('c', '', 0); end."));
  ASSERT_EQ(LogEntries().size(), 3u);
  EXPECT_EQ(LogEntries()[0].iMode, lkWarning);
  EXPECT_EQ(LogEntries()[1].iMode, lkError);
  EXPECT_EQ(LogEntries()[2].iMode, lkReport);
}

TEST_F(TagScripts, ShippedScriptsRunOnCopies) {
  TWorkingList list(tag);
  const QString a = Tagged("x/a.mp3", {{fldTitle, "the first song"}, {fldArtist, "Zoe \"Z\""}, {fldTrack, "7"}});
  const QString b = Tagged("x/b.mp3", {{fldTitle, "SECOND one"}, {fldArtist, "Al"}});
  ListFiles(list, {a, b});
  // TitleCase_Renumber capitalises each word and numbers the tracks by row, so the 7 on a.mp3
  // becomes 1.
  EXPECT_TRUE(OpenScript(ScriptFolder() + QStringLiteral("TitleCase_Renumber.sct"), skTag, true, nullptr, &list));
  EXPECT_EQ(list.Cell(1, QStringLiteral("%t")), QStringLiteral("The First Song"));
  EXPECT_EQ(list.Cell(1, QStringLiteral("%r")), QStringLiteral("1"));
  EXPECT_EQ(list.Cell(2, QStringLiteral("%t")), QStringLiteral("Second One"));
  EXPECT_EQ(list.Cell(2, QStringLiteral("%r")), QStringLiteral("2"));

  EXPECT_TRUE(OpenScript(ScriptFolder() + QStringLiteral("Export_CSV.sct"), skTag, true, nullptr, &list));
  const QByteArray csv = ReadAll(dir.filePath(QStringLiteral("x/tags.csv")));
  // The CSV lands beside the files in x, starts with a UTF-8 BOM and a header, separates fields by
  // ';' and ends its lines with CRLF.
  EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBFTrack;Artist;Title;Album;File\r\n"));
  // Every value is quoted and inner quotes are doubled; the empty album stays as two quotes, and
  // File is the full path.
  EXPECT_TRUE(csv.contains(("\"1\";\"Zoe \"\"Z\"\"\";\"The First Song\";\"\";\"" + a + "\"\r\n").toUtf8())) << csv.constData();
}

}  // namespace
