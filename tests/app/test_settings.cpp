/*
 * Loads and saves program settings: it turns zeb.ini and lib.ini in a folder into the global
 * record gVars, the tag globals and the field mappings, and writes them back. It also covers the
 * comma-text form used for list values inside those files. The fixture gives each test an empty
 * temporary folder and resets the record. Load writes both files and reopens the store before
 * LoadSettingsRecord, so each test reads exactly what it wrote. Checks compare against the
 * default-constructed TgVars or against the saved file text.
 */
#include "app/base/comma_text.h"
#include "app/base/ini_file.h"
#include "app/base/settings.h"
#include "app/base/tag_globals.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "test_files.h"
#include <gtest/gtest.h>

using namespace zeb;

namespace {

// A fresh settings folder per test; the record and the tag globals start at their defaults.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // The record is reset before the store opens, so values from an earlier test cannot leak into
    // this one.
    ResetSettingsRecord();
    OpenSettingsFiles(dir_.path());  // no trailing '/': the store adds it
  }
  void TearDown() override {
    CloseSettingsFiles();
    ResetSettingsRecord();
  }
  QString ZebPath() const { return dir_.filePath("zeb.ini"); }
  QString LibPath() const { return dir_.filePath("lib.ini"); }
  void Load(const QByteArray& zeb, const QByteArray& lib = {}) {
    WriteAll(ZebPath(), zeb);
    WriteAll(LibPath(), lib);
    CloseSettingsFiles();  // fresh objects: a rewrite within one clock tick could look unchanged
    OpenSettingsFiles(dir_.path());
    LoadSettingsRecord();
  }
  // Lists the sections whose names begin with "___", the form that the replace-list index entries
  // such as matrix0=___Fix use in these tests.
  QStringList MatrixSections() const {
    QStringList out;
    for (const QString& s : ZebIni().ReadSections())
      if (s.startsWith("___")) out << s;
    return out;
  }

  QTemporaryDir dir_;
};

}  // namespace

TEST(CommaText, RoundTripsAwkwardItems) {
  const QList<QStringList> cases = {
      {},
      {""},
      {"a"},
      {"a b"},
      {"a,b", "c"},
      {"say \"hi\"", "\"", "\"\""},
      {"", "x", ""},
      {"x", "", ""},
      {"", ""},
      {" lead", "trail ", "\ttab"},
      {"-", " - ", "_", "(", "\u00e9\uF8FB"},
  };
  for (const QStringList& items : cases) {
    const QString text = ToCommaText(items);
    // Each case must read back to the same items, which covers empty items, quotes, leading and
    // trailing blanks and a private-use character.
    EXPECT_EQ(FromCommaText(text), items) << text.toStdString();
    // The way the settings files carry it: one more pair of quotes, removed again on reading.
    EXPECT_EQ(FromCommaText(TIniFile::UnquoteValue("\"" + text + "\"")), items) << text.toStdString();
  }
  // Items holding a space or a quote are quoted with inner quotes doubled; "c" needs nothing and
  // is written bare.
  EXPECT_EQ(ToCommaText({"a b", "c", "d\"e"}), "\"a b\",c,\"d\"\"e\"");
  // A single empty item is written as "" so it does not read back as the empty list, which is the
  // first case above.
  EXPECT_EQ(ToCommaText({""}), "\"\"");
}

TEST(CommaText, ParsesLooseText) {
  const struct {
    QString text;
    QStringList items;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"a b,c", {"a", "b", "c"}},  // an unquoted item ends at a space
      {" a , b ", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {",a", {"", "a"}},
      {"\"x\"\"y\"", {"x\"y"}},
      {"\"open", {"open"}},  // no closing quote: the rest of the text
      {"\"ab\"cd,e", {"ab", "cd", "e"}},
      {QString::fromUtf16(u"a\0b,c", 5), {"a"}},  // NUL ends the text
  };
  for (const auto& c : cases) EXPECT_EQ(FromCommaText(c.text), c.items) << c.text.toStdString();
}

TEST_F(Settings, EmptyFilesGiveTheDefaults) {
  Load("");
  const TgVars& g = gVars();
  // Empty files must load into exactly the default-constructed record, with every field compared.
  EXPECT_TRUE(g == TgVars{});
  // A sample of the defaults, checked against the key tables.
  EXPECT_EQ(g.tag_PaddingIndex, 1);
  EXPECT_EQ(g.tag_UpdateID3, 2);
  EXPECT_TRUE(g.tag_RevertToTag);
  EXPECT_EQ(g.case_opt_sProperLowerIgnoreAfter, ".-([{");
  EXPECT_EQ(g.case_opt_sProperUpper, "  ");
  EXPECT_EQ(g.pls_ext_inf, "%A% - %T%");
  EXPECT_EQ(g.onl_freeDbCGI, "~cddb/cddb.cgi");
  EXPECT_EQ(g.onl_WrapCommentsLen, 32);
  EXPECT_EQ(g.ui_grid_hightlightrowcolor, clInfoBk);
  EXPECT_EQ(g.ui_grid_hightlightcolcolor, clWindow);
  EXPECT_EQ(g.ui_cc_MP4NoF, clWindowText);
  EXPECT_EQ(g.ui_cc_LowBitrate, 112);
  EXPECT_EQ(g.ui_cc_HighBitrate, 160);
  EXPECT_EQ(g.lib_player, "");
  EXPECT_EQ(g.lib_volumelabeling, "[%1]");
  EXPECT_EQ(g.lib_rev_tag_length, 64);
  EXPECT_EQ(g.script_TagIdx, 2);
  EXPECT_EQ(g.script_StructIdx, 0);
  ASSERT_EQ(g.tokens_aSepar.size(), 1u);
  EXPECT_TRUE(g.tokens_aSepar[0].checked);
  EXPECT_EQ(g.tokens_aSeparators, std::vector<QString>{"-"});
  EXPECT_TRUE(g.matrix_list.empty());
  EXPECT_TRUE(g.WFlow.empty());

  // Each default user variable is one comma-text item joining a pattern and a label with U+F8FB.
  const QStringList vars = FromCommaText(g.vars_user_list);
  const QStringList expected = {"%#FF|1|#\\#%\uF8FBDrive", "%?SA;AA;A%\uF8FBResolve artist",
                                "%T%%L%%A%%C%\uF8FBBasic search fields", "%#U1|2|#-#%\uF8FBToken 2 of U1"};
  EXPECT_EQ(vars, expected);

  const TTagGlobals& t = TagGlobals();
  EXPECT_FALSE(t.keepdate);
  EXPECT_TRUE(t.keepid3all);  // unknown ID3v2 frames (ratings, ids) survive a write unless switched off
  EXPECT_TRUE(t.genreother);
  EXPECT_TRUE(t.txxaa2band);
  EXPECT_EQ(t.id3lngdescr, "eng");
  EXPECT_EQ(t.id3v2encoding, 0);
  EXPECT_EQ(t.paddingBytes, 256);
  EXPECT_TRUE(FieldMappings().empty());
}

TEST_F(Settings, LooseValuesAndDefaultsTakenFromOtherKeys) {
  Load("[general]\n"
       "tagid31rem=5\nconssepar=0\nnumberstart=abc\nnumberpad=\nid3lngdescr=english\n"
       "usegrdcolorsbo=1\nusegrdcolorsno=1\nusegrdcolorsAPEno=0\n"
       "bothB=255\nbothF=1\nnoneB=2\nnoneF=7\nMP4F=9\n"
       "[RENAME]\nproperupper=AC DC\nproperexcept=McCartney;;DJ\nuservarlist=\n",
       "[update]\nart-altupto=feat.; & \n[Play]\nplayer=\"\"/usr/bin/my player\"\"\n");
  const TgVars& g = gVars();
  // Section names are matched regardless of case here: "general" and "RENAME" are read as General
  // and Rename.
  EXPECT_TRUE(g.tag_RemoveID3v1);  // any non-zero integer is true
  EXPECT_FALSE(g.tokens_cons_separ);
  EXPECT_EQ(g.vars_num_start, 1);  // unreadable integer -> default
  EXPECT_EQ(g.vars_num_pad, 1);
  // "english" is not taken, and the tag globals keep "eng".
  EXPECT_EQ(TagGlobals().id3lngdescr, "eng");
  // The word list is stored padded with one space on each side; an absent one stays at its
  // two-space default.
  EXPECT_EQ(g.case_opt_sProperUpper, " AC DC ");
  EXPECT_EQ(g.case_opt_sProperLower, "  ");
  // The empty item between ";;" is dropped from the exception list.
  EXPECT_EQ(g.case_opt_slProperExcept, QStringList({"McCartney", "DJ"}));
  // An empty uservarlist value falls back to the default list rather than an empty one.
  EXPECT_EQ(g.vars_user_list, DefaultUserVarList());
  EXPECT_EQ(g.lib_slaltartupto, QStringList({"feat.", " &"}));  // the value itself is trimmed
  // The ini layer removes one pair of quotes, leaving the path in single quotes.
  EXPECT_EQ(g.lib_player, "\"/usr/bin/my player\"");

  // Ogg and MP4 have no key of their own here and take the "bo" value. OggNo likewise takes the
  // "no" value, while APENo's own 0 wins.
  EXPECT_TRUE(g.ui_cc_UseGridColorsOgg);
  EXPECT_TRUE(g.ui_cc_UseGridColorsMP4);
  EXPECT_TRUE(g.ui_cc_UseGridColorsOggNo);
  EXPECT_FALSE(g.ui_cc_UseGridColorsAPENo);  // its own key wins
  EXPECT_FALSE(g.ui_cc_UseGridColorsLow);
  // Colours follow the same rule: OggB and APEF come from bothB and bothF, MP4F from its own key,
  // and MP4NoB and OggNoF from noneB and noneF.
  EXPECT_EQ(g.ui_cc_OggB, 255);
  EXPECT_EQ(g.ui_cc_APEF, 1);
  EXPECT_EQ(g.ui_cc_MP4F, 9);
  EXPECT_EQ(g.ui_cc_MP4NoB, 2);
  EXPECT_EQ(g.ui_cc_OggNoF, 7);
  EXPECT_EQ(g.ui_cc_LowB, clWindow);  // plain default, not another key's value

  // Word lists are saved trimmed.
  gVars().case_opt_sProperLower = "  of the   ";
  ASSERT_TRUE(SaveSettings());
  EXPECT_EQ(ZebIni().ReadString("Rename", "properupper", "?"), "AC DC");
  EXPECT_EQ(ZebIni().ReadString("Rename", "properlower", "?"), "of the");
}

TEST_F(Settings, TokenMasksHoldHashSigns) {
  Load("[General]\ntokenmaskfile=%A% - %T%\ntokenmaskfolder=\" %L% (%Y%)\"\n");
  // Masks are read with '%' turned into '#', and they are saved back quoted with '#'.
  EXPECT_EQ(gVars().tokens_file_mask, "#A# - #T#");
  EXPECT_EQ(gVars().tokens_folder_mask, " #L# (#Y#)");
  ASSERT_TRUE(SaveSettings());
  const QByteArray text = ReadAll(ZebPath());
  EXPECT_TRUE(text.contains("tokenmaskfile=\"#A# - #T#\"\n")) << text.constData();
  EXPECT_TRUE(text.contains("tokenmaskfolder=\" #L# (#Y#)\"\n"));
}

TEST_F(Settings, SeparatorsFollowTheirSelection) {
  // The outer quotes go in the ini layer, leaving the comma text -, " _ ", ",", x. The selection
  // "101" checks the first and third items; the fourth has no selection character, so it stays
  // unchecked.
  Load("[General]\nsepar_sel=101\nsepar_val=\"-,\" _ \",\",\",x\"\n");
  const TgVars& g = gVars();
  ASSERT_EQ(g.tokens_aSepar.size(), 4u);
  EXPECT_EQ(g.tokens_aSepar[1].value, " _ ");
  EXPECT_EQ(g.tokens_aSepar[2].value, ",");
  EXPECT_FALSE(g.tokens_aSepar[3].checked);  // beyond the selection text
  // Only the checked separators are kept, in order.
  EXPECT_EQ(g.tokens_aSeparators, (std::vector<QString>{"-", ","}));
}

TEST_F(Settings, ReplaceListRowsTakeWhatIsThere) {
  Load("[RenMatrixes]\nmatrix0=___Fix\nmatrix1=___Missing\n"
       "[___Fix]\nignore_square=1\nsource=\"x+,\"b c\",d\"\ntarget=\"y\"\nregex=1\n");
  const TgVars& g = gVars();
  ASSERT_EQ(g.matrix_list.size(), 1u);  // the list without a section is skipped
  const TMatrixList& l = g.matrix_list[0];
  EXPECT_EQ(l.name, "Fix");
  EXPECT_FALSE(l.ignore_normal);
  EXPECT_TRUE(l.ignore_square);
  const std::vector<TMatrix> rows = {
      {"x+", "y", true, false}, {"b c", "", false, false}, {"d", "", false, false}};
  EXPECT_EQ(l.matrix, rows);

  // The saver's form reads back to the same rows.
  ASSERT_TRUE(SaveSettings());
  const std::vector<TMatrixList> saved = g.matrix_list;
  LoadSettingsRecord();
  EXPECT_EQ(gVars().matrix_list, saved);
  // The saved regex flags are one character per row, so the three rows give "100".
  EXPECT_EQ(ZebIni().ReadString("___Fix", "regex", "?"), "100");
}

TEST_F(Settings, RenamedOrRemovedListsLeaveNoOrphanSections) {
  // matrix2 names an ordinary section, General; the save must not delete it along with the lists'
  // own sections.
  Load("[RenMatrixes]\nmatrix0=___One\nmatrix1=___Two\nmatrix2=General\n"
       "[___One]\nsource=a\n[___Two]\nsource=b\n"
       "[WorkFlow]\nflow0=wf_0\nflow1=wf_1\nflow2=wf_2\n"
       "[wf_0]\nname=first\n[wf_1]\nname=second\n[wf_2]\nname=third\n"
       "[General]\ngenrelist=Polka\n");
  ASSERT_EQ(gVars().matrix_list.size(), 3u);
  ASSERT_EQ(gVars().WFlow.size(), 3u);

  gVars().matrix_list[0].name = "Uno";
  gVars().matrix_list.pop_back();
  gVars().WFlow.erase(gVars().WFlow.begin());
  ASSERT_TRUE(SaveSettings());
  // ___One is replaced by ___Uno, and the dropped third list removes no section.
  EXPECT_EQ(MatrixSections(), QStringList({"___Uno", "___Two"}));
  EXPECT_FALSE(ZebIni().SectionExists("wf_2"));
  // Flow sections are renumbered on save: with the first removed, wf_0 now holds "second" and wf_2
  // is gone.
  EXPECT_EQ(ZebIni().ReadString("wf_0", "name", ""), "second");
  // A damaged index naming another section does not take that section with it.
  EXPECT_EQ(ZebIni().ReadString("General", "genrelist", ""), "Polka");

  // Saving one list after a rename drops its old section too.
  gVars().matrix_list[1].name = "Dos";
  gVars().matrix_list[1].matrix.push_back({"q", "r", false, true});
  // Saving one list after renaming it writes ___Dos and deletes ___Two.
  ASSERT_TRUE(SaveMatrixList(1));
  EXPECT_EQ(MatrixSections(), QStringList({"___Uno", "___Dos"}));
  gVars().matrix_list[1].matrix.clear();
  ASSERT_TRUE(LoadMatrixList(1));
  // Reloading reads the two saved rows, the "b" row and the pushed one, into the cleared list.
  EXPECT_EQ(gVars().matrix_list[1].matrix.size(), 2u);
  // Indexes outside the list, 2 or -1, make load and save return false.
  EXPECT_FALSE(LoadMatrixList(2));
  EXPECT_FALSE(SaveMatrixList(-1));
}

TEST_F(Settings, MappingEntriesNeedFourFields) {
  // Entries are split on '^' and fields on ';'. "C;D;0" has three fields and "maybe" is not a
  // flag, so both are dropped. "-1" and "True" read as true and "0" as false.
  Load("[General]\nmapping=A;B;-1;0^C;D;0^E;F;True;-1^G;H;maybe;0^\n");
  const std::vector<TFieldMapping> expected = {{"A", "B", true, false}, {"E", "F", true, true}};
  ASSERT_EQ(FieldMappings().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(FieldMappings()[i].this_, expected[i].this_);
    EXPECT_EQ(FieldMappings()[i].with_this, expected[i].with_this);
    EXPECT_EQ(FieldMappings()[i].ape, expected[i].ape);
    EXPECT_EQ(FieldMappings()[i].vbc, expected[i].vbc);
  }
  ASSERT_TRUE(SaveSettings());
  // Flags are saved as -1 and 0, and only the two kept entries are written.
  EXPECT_EQ(ZebIni().ReadString("general", "mapping", ""), "A;B;-1;0^E;F;-1;-1");
}

TEST_F(Settings, Id3v2EncodingMapsToTheByteAndBack) {
  const struct {
    const char* stored;
    char byte;
    int savedBack;
  } cases[] = {{"0", 0, 0}, {"1", 1, 1}, {"2", 3, 2}, {"3", 0, 0}, {"7", 0, 0}, {"-1", 0, 0}, {"x", 0, 0}};
  for (const auto& c : cases) {
    Load(QByteArray("[General]\nid3v2encoding=") + c.stored + "\n");
    EXPECT_EQ(TagGlobals().id3v2encoding, c.byte) << c.stored;
    ASSERT_TRUE(SaveSettings());
    EXPECT_EQ(ZebIni().ReadInteger("General", "id3v2encoding", -9), c.savedBack) << c.stored;
  }
}

TEST_F(Settings, PaddingIndexToBytes) {
  // Up to 16 the bytes are index × 256. Above that they are index × 1024 − 12288, so 17 gives
  // 17408 − 12288 = 5120. Indexes are held within 0 to 32, giving 0 for −3 and 20480 for 99.
  const std::pair<int, int> cases[] = {{0, 0},      {1, 256},     {16, 4096}, {17, 5120},
                                       {32, 20480}, {-3, 0},      {99, 20480}};
  for (const auto& [index, bytes] : cases) EXPECT_EQ(PaddingBytes(index), bytes) << index;
  Load("[General]\npadding=17\n");
  EXPECT_EQ(gVars().tag_PaddingIndex, 17);
  EXPECT_EQ(TagGlobals().paddingBytes, 5120);
  Load("[General]\npadding=16\n");
  EXPECT_EQ(TagGlobals().paddingBytes, 4096);
}

TEST_F(Settings, SavingDefaultsIntoAnEmptyFolderWritesBothFiles) {
  ASSERT_FALSE(QFile::exists(ZebPath()));
  ASSERT_TRUE(SaveSettings());
  const QByteArray zeb = ReadAll(ZebPath());
  const QByteArray lib = ReadAll(LibPath());
  // Both files are written in full from defaults; a quoted comma-text value appears with doubled
  // quotes, as in uservarlist="".
  for (const char* line : {"[Rename]\n", "[General]\n", "[Tag]\n", "[Misc]\n", "[freedb]\n", "[Online]\n",
                           "padding=1\n", "separ_sel=1\n", "separ_val=\"-\"\n", "properexcept=\"\"\n",
                           "uservarlist=\"\"%#FF|1|#\\#%", "id3lngdescr=eng\n", "mapping=\n",
                           "bothB=-16777211\n", "ui_grid_hightlightrowcolor=-16777192\n", "scriptidx2=2\n"})
    EXPECT_TRUE(zeb.contains(line)) << line;
  // The empty replace-list and workflow parts produce no index sections.
  EXPECT_FALSE(zeb.contains("[RenMatrixes]"));
  EXPECT_FALSE(zeb.contains("[Organize]"));
  for (const char* line : {"[Misc]\n", "[Play]\n", "[Update]\n", "path=\"\"\n", "vollabel=[%1]\n",
                           "player=\"\"\n", "enq_cmd=/ADD %1\n",
                           "alb-revtaglen=64\n"})
    EXPECT_TRUE(lib.contains(line)) << line;
  EXPECT_EQ(Leftovers(ZebPath()), QStringList());

  ResetSettingsRecord();
  // Reading the saved defaults back must give the default-constructed record again.
  LoadSettingsRecord();
  EXPECT_TRUE(gVars() == TgVars{});
}

TEST_F(Settings, NonDefaultRecordRoundTrips) {
  TgVars& g = gVars();
  g.ren_use_format = true;
  g.ren_format_text = "%A% - %T%";
  g.ren_illegal_action = 2;
  g.ren_illegal_repl = "_";
  g.tag_PaddingIndex = 20;
  g.tag_ID3ReadOrder = 1;
  g.tag_UpdateID3 = 0;
  g.tag_Fit21IgnoreGenre = true;
  g.tag_UpdEmpty = true;
  g.tag_RevertToTag = false;
  g.case_opt_sWordSepar = "-_";
  g.case_opt_sProperUpper = " AC DC UK ";
  g.case_opt_sProperLower = " of the a ";
  g.case_opt_bProperLowerIgnoreAfter = false;
  g.case_opt_sProperExcept = " McCartney;DJ;iPod ";
  // The exception list is derived from the text, so it is rebuilt here. Otherwise the saved record
  // and the loaded one would disagree.
  RebuildProperExcept();
  g.case_opt_bProperQuottedWordsIncomplete = false;
  g.case_opt_sSentenceSepar = ".!?";
  g.matrix_list = {
      {"Clean up", true, false,
       {{"a b", "c,d", true, false}, {"say \"x\"", "", false, true}, {"", "empty find", true, true}}},
      {"Spaces", false, true, {{"  ", " ", false, false}}},
      {"Empty", false, false, {}},
  };
  g.track_clean = true;
  g.track_padding = 1;
  g.disc_paddingTags = 5;
  g.tokens_use_mask = true;
  g.tokens_file_mask = "#A# - #T#";
  g.tokens_folder_mask = " #L# ";
  g.tokens_aSepar = {{true, " - "}, {false, ","}, {true, "\""}, {true, "_"}};
  // The separator list derived from tokens_aSepar is rebuilt for the same reason. The third
  // separator is a lone quote, which tests comma-text escaping.
  RebuildSeparators();
  g.vars_num_start = -5;
  g.vars_folder_except = "CD1;CD2";
  g.vars_user_list = "\"%A%\uF8FBArtist\",\"x y\uF8FBTwo words\"";
  g.WFlow = {
      {false, 1, "Case", "101", 3, false, true, false, true, false, 2, 7, false, "0110"},
      {true, 3, "Range", "", 0, true, true, true, true, true, -1, 0, true, ""},
  };
  g.pls_items_format_idx = 3;
  g.pls_items_custom = "/music/";
  g.pls_m3u_extended = false;
  g.pls_ext_inf = "%T%";
  g.onl_freeDbProtocol = 2;
  g.onl_freeDbCGI = "/cgi/cddb";
  g.onl_DurDiff = 4;
  g.onl_PictureFormat = "folder";
  g.onl_CreditsSort = false;
  g.extra_fld = " MOOD,TEMPO ";
  g.misc_LastFolderUsed = "/home/me/Music";
  g.misc_AutoShowLOG = false;
  g.gen_GridDialog = 2;
  g.gen_FolderRenameMasks = "%A% - %L%";
  g.gen_LastRoot = false;
  g.gen_defPage = 3;
  g.ui_grid_hightlightrow = true;
  g.ui_grid_hightlightrowcolor = 0x00ff00;
  g.ui_grid_hightlightcolmode = 0;
  g.ui_grid_SynchScroll = false;
  g.ui_tabvis = false;
  g.ui_cc_UseGridColorsBoth = true;
  // If saving dropped keys equal to their fallback, this value would load back as the Both value.
  g.ui_cc_UseGridColorsOgg = false;  // differs from the key it defaults to
  g.ui_cc_UseGridColorsMP4No = true;
  g.ui_cc_BothB = 123;
  g.ui_cc_OggB = 456;
  g.ui_cc_APENoF = -1;
  g.ui_cc_HighF = 0x7fffffff;
  g.ui_cc_LYR2Font = 3;
  g.ui_cc_HighBitrate = 256;
  g.lib_path = " /data/lib ";
  g.lib_player = "/usr/bin/audacious";
  g.lib_enq_cmd = "-e %1";
  g.lib_play_def_action = 1;
  g.lib_sync_tag = true;
  g.lib_pic_frontmask = "front*.jpg";
  g.lib_rev_tag_length = 10;
  g.lib_md5 = true;
  g.lib_altartthe = 2;
  g.lib_altartupto = "feat.;&";
  // Rebuilt from lib_altartupto, like the other derived lists.
  RebuildAltArtUpTo();
  g.lib_trkuserupd = false;
  g.script_TagIdx = 0;
  g.script_OnlineIdx = 5;
  g.script_OnlineAlbIdx = -1;
  TagGlobals().keepdate = true;
  TagGlobals().keepid3all = false;
  TagGlobals().genreother = false;
  TagGlobals().id3lngdescr = "deu";
  TagGlobals().id3v2encoding = 3;
  FieldMappings() = {{"ALBUM ARTIST", "ALBUMARTIST", true, false}, {"YEAR", "DATE", false, true}};

  ASSERT_TRUE(SaveSettings());
  const TgVars saved = g;
  const TTagGlobals savedGlobals = TagGlobals();

  ResetSettingsRecord();
  CloseSettingsFiles();
  // Reopened with a trailing '/', where SetUp used none, so both path forms must reach the same
  // files.
  OpenSettingsFiles(dir_.path() + "/");
  LoadSettingsRecord();

  const TgVars& back = gVars();
  EXPECT_EQ(back.matrix_list, saved.matrix_list);
  EXPECT_EQ(back.WFlow, saved.WFlow);
  EXPECT_EQ(back.tokens_aSepar, saved.tokens_aSepar);
  EXPECT_EQ(back.case_opt_slProperExcept, saved.case_opt_slProperExcept);
  TgVars expected = saved;
  // paddingBytes is not read from the file but computed from index 20: 20 × 1024 − 12288 = 8192.
  expected.paddingBytes = 20 * 1024 - 12288;  // derived from the padding index when loaded
  EXPECT_TRUE(back == expected);
  EXPECT_EQ(TagGlobals().keepdate, savedGlobals.keepdate);
  EXPECT_FALSE(TagGlobals().keepid3all);  // "off" is kept, not replaced by the default
  EXPECT_EQ(TagGlobals().genreother, savedGlobals.genreother);
  EXPECT_EQ(TagGlobals().id3lngdescr, savedGlobals.id3lngdescr);
  EXPECT_EQ(TagGlobals().id3v2encoding, savedGlobals.id3v2encoding);
  EXPECT_EQ(TagGlobals().paddingBytes, 20 * 1024 - 12288);
  ASSERT_EQ(FieldMappings().size(), 2u);
  EXPECT_EQ(FieldMappings()[1].with_this, "DATE");
  EXPECT_TRUE(FieldMappings()[1].vbc);
}

TEST(SettingsDrives, RootIsListed) {
  // On this platform the root "/" must be among the drives, and every entry ends with '/'.
  const QStringList drives = LogicalDrives();
  EXPECT_TRUE(drives.contains("/"));
  for (const QString& d : drives) EXPECT_TRUE(d.endsWith('/')) << d.toStdString();
}
