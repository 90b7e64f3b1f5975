// The online album's rules without widgets: sounds-alike matching, durations, the various-artists
// split, one album track into a tag, the order auto sort makes, cue sheets, clipboard titles and the
// names of saved files; then the same rules on a working list of real files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/base/messages.h"
#include "app/base/settings.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "online/online_album.h"
#include "online/online_rows.h"
#include "workbench/working_list.h"

using namespace zeb;

namespace {

const QString kData = QStringLiteral(ZEB_TEST_DATA);

TOnlineAlbum AlbumOf(std::initializer_list<std::pair<const char*, const char*>> tracks) {
  TOnlineAlbum a;
  for (const auto& [title, dur] : tracks) a.tracks.push_back({QString(), QString::fromUtf8(title), QString(), QString::fromLatin1(dur)});
  return a;
}

TEST(OnlineAlbum, SoundsAlikeComparesCodesOfTheShorterLength) {
  struct TCase {
    const char *x, *y;
    bool alike;
  } cases[] = {
      {"ROBERT", "RUPERT", true},     // R163 both
      {"SONG", "SONGS", true},         // codes of length 4 agree
      {"HELLO", "HELLO WORLD", false}, // H4000 against H4643
      {"TANGO", "MANGO", false},       // the first letters differ
      {"SONG", "SING", true},
      {"ASHCRAFT", "ASHCROFT", true},  // H between S and C does not separate them
      {"", "ANY", false},              // an empty text matches nothing
      {"FIRST", "SECOND", false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(OnlineSoundsAlike(QString::fromLatin1(c.x), QString::fromLatin1(c.y)), c.alike) << c.x << " / " << c.y;
}

TEST(OnlineAlbum, MatchingLooksAfterTheSlashAndFallsBackToTheFileName) {
  const TOnlineAlbum a = AlbumOf({{"Artist A / First Song", "10"}, {"Second Song", "20"}, {"Third", "30"}});
  EXPECT_EQ(MatchTitle(QStringLiteral("Artist A / First Song")), QStringLiteral("First Song"));
  EXPECT_EQ(FindAlikeTrack(a.tracks, QStringLiteral("FIRST SONG")), 0);
  EXPECT_EQ(FindAlikeTrack(a.tracks, QStringLiteral("SECOND SONG")), 1);
  EXPECT_EQ(FindAlikeTrack(a.tracks, QStringLiteral("SECOND SONG"), 2), -1);
  EXPECT_EQ(FindContainingTrack(a.tracks, QStringLiteral("third")), 2);
  EXPECT_EQ(RowMatchText(QStringLiteral("  Song  "), QStringLiteral("/m/x.mp3")), QStringLiteral("SONG"));
  EXPECT_EQ(RowMatchText(QString(), QStringLiteral("/m/02 Other Song.mp3")), QStringLiteral("02 OTHER SONG"));
}

// The album duration is decimal text; freedb gives fractions, which once read as 0 and switched the
// duration check off.
TEST(OnlineAlbum, DurationsAreDecimalAndRoundedHalfToEven) {
  struct TCase {
    const char* cell;
    int seconds;
    const char* shown;
  } cases[] = {{"200.5", 200, "03:20"}, {"201.5", 202, "03:22"}, {"59.6", 60, "01:00"}, {"abc", 0, "00:00"},
               {"", 0, "00:00"},        {"3725", 3725, "62:05"}, {"12,4", 12, "00:12"}, {"-5", 0, "00:00"}};
  for (const TCase& c : cases) {
    EXPECT_EQ(OnlineDurationSeconds(QString::fromLatin1(c.cell)), c.seconds) << c.cell;
    EXPECT_EQ(OnlineDurationText(QString::fromLatin1(c.cell)), QString::fromLatin1(c.shown)) << c.cell;
  }
  EXPECT_EQ(RowDurationSeconds(QStringLiteral("3:21")), 201);
  EXPECT_EQ(RowDurationSeconds(QStringLiteral("1:00:05")), 3605);
  EXPECT_EQ(OnlineNumberText(QString(), 3), QStringLiteral("  3"));
  EXPECT_EQ(OnlineNumberText(QStringLiteral("7"), 3), QStringLiteral("  3"));
  EXPECT_EQ(OnlineNumberText(QStringLiteral("A1"), 3), QStringLiteral("A1"));

  const TOnlineTrack track{QString(), QStringLiteral("Song"), QString(), QStringLiteral("200.4")};
  EXPECT_EQ(DurationMismatch(track, QStringLiteral("3:30"), QStringLiteral("/m/a.mp3"), 5),
            QStringLiteral("3:30 - /m/a.mp3\r\n-------\r\n200 - Song\r\n~10 sec"));
  EXPECT_TRUE(DurationMismatch(track, QStringLiteral("3:24"), QStringLiteral("/m/a.mp3"), 5).isEmpty());
  EXPECT_TRUE(DurationMismatch(track, QStringLiteral("3:30"), QStringLiteral("/m/a.mp3"), 0).isEmpty());
}

// The split takes the first " / ", else the first " - " with blanks around it; never a bare "-" or
// "/" inside a word.
TEST(OnlineAlbum, VariousArtistsSplit) {
  struct TCase {
    const char* title;
    bool found;
    const char *artist, *rest;
  } cases[] = {
      {"X / Song - Remix", true, "X", "Song - Remix"},
      {"X - Up-Tempo", true, "X", "Up-Tempo"},
      {"AC/DC - Highway", true, "AC/DC", "Highway"},
      {"A / B / C", true, "A", "B / C"},
      {"Up-Tempo", false, "", ""},
      {"AC/DC", false, "", ""},
  };
  for (const TCase& c : cases) {
    const TVariousSplit s = SplitVariousTitle(QString::fromLatin1(c.title));
    EXPECT_EQ(s.found, c.found) << c.title;
    if (!c.found) continue;
    EXPECT_EQ(s.artist, QString::fromLatin1(c.artist)) << c.title;
    EXPECT_EQ(s.title, QString::fromLatin1(c.rest)) << c.title;
  }
  EXPECT_TRUE(IsVariousArtist(QStringLiteral(" various artists ")));
  EXPECT_TRUE(IsVariousArtist(QStringLiteral("Various")));
  EXPECT_FALSE(IsVariousArtist(QStringLiteral("Various Others")));
}

class OnlineTag : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettingsRecord();
    InitMessages(false, QString());
    tag_.ResetData();
    tag_.FieldSet(fldTrack, QStringLiteral("9"));
    tag_.FieldSet(fldTitle, QStringLiteral("Old Title"));
    tag_.FieldSet(fldAlbum, QStringLiteral("Old Album"));
    tag_.FieldSet(fldComposer, QStringLiteral("Old Composer"));
    album_ = AlbumOf({{"New Title", "100"}});
    album_.tracks[0].composer = QStringLiteral("Writer");
    album_.artist = QStringLiteral("Band");
    album_.credits = {{QStringLiteral("Drums"), QStringLiteral("D")}, {QString(), QStringLiteral("N")}};
    album_.extra[5] = QStringLiteral("Band");
  }
  TUNItag tag_;
  TOnlineAlbum album_;
};

TEST_F(OnlineTag, ValuesGoInAndEmptyOnesClearOnlyWithClearOnline) {
  TOnlineApplyOptions o;
  ApplyOnlineTrack(tag_, album_, 1, o);
  EXPECT_EQ(tag_.FieldGet(fldTrack), QStringLiteral("1"));
  EXPECT_EQ(tag_.FieldGet(fldTitle), QStringLiteral("New Title"));
  EXPECT_EQ(tag_.FieldGet(fldArtist), QStringLiteral("Band"));
  EXPECT_EQ(tag_.FieldGet(fldComposer), QStringLiteral("Writer"));
  EXPECT_EQ(tag_.FieldGet(fldAlbum), QString());  // the album edit is empty and clearonline is on
  EXPECT_EQ(tag_.FieldGet(fldInvolvedPeople), QStringLiteral("Drums=D; =N;"));
  EXPECT_EQ(tag_.FieldGet(fldAlbumArtist), QStringLiteral("Band"));

  tag_.FieldSet(fldAlbum, QStringLiteral("Old Album"));
  o.clearOnline = false;
  o.use[ouTitle] = false;
  tag_.FieldSet(fldTitle, QStringLiteral("Kept"));
  ApplyOnlineTrack(tag_, album_, 1, o);
  EXPECT_EQ(tag_.FieldGet(fldAlbum), QStringLiteral("Old Album"));
  EXPECT_EQ(tag_.FieldGet(fldTitle), QStringLiteral("Kept"));  // the title is not used
}

// An album with no track at the row's position (an empty album grid) leaves track, title and
// composer alone even with clearonline on, instead of clearing them.
TEST_F(OnlineTag, MissingTrackKeepsPerTrackValues) {
  TOnlineAlbum empty;
  empty.artist = QStringLiteral("Band");
  ApplyOnlineTrack(tag_, empty, 3, TOnlineApplyOptions());
  EXPECT_EQ(tag_.FieldGet(fldTrack), QStringLiteral("9"));
  EXPECT_EQ(tag_.FieldGet(fldTitle), QStringLiteral("Old Title"));
  EXPECT_EQ(tag_.FieldGet(fldComposer), QStringLiteral("Old Composer"));
  EXPECT_EQ(tag_.FieldGet(fldArtist), QStringLiteral("Band"));
}

TEST_F(OnlineTag, VariousArtistsSplitOnApply) {
  album_.artist = QStringLiteral("Various Artists");
  album_.tracks[0].title = QStringLiteral("Singer / Song - Live Mix");
  TOnlineApplyOptions o;
  ApplyOnlineTrack(tag_, album_, 1, o);
  EXPECT_EQ(tag_.FieldGet(fldArtist), QStringLiteral("Singer"));
  EXPECT_EQ(tag_.FieldGet(fldTitle), QStringLiteral("Song - Live Mix"));

  // "Keep Artist in title" leaves the title whole; the switch alone also splits.
  o.varKeepArtist = true;
  ApplyOnlineTrack(tag_, album_, 1, o);
  EXPECT_EQ(tag_.FieldGet(fldTitle), QStringLiteral("Singer / Song - Live Mix"));
  album_.artist = QStringLiteral("Band");
  album_.tracks[0].title = QStringLiteral("Guest - Tune");
  o.varKeepArtist = false;
  o.variousSwitch = true;
  ApplyOnlineTrack(tag_, album_, 1, o);
  EXPECT_EQ(tag_.FieldGet(fldArtist), QStringLiteral("Guest"));
  EXPECT_EQ(tag_.FieldGet(fldTitle), QStringLiteral("Tune"));
}

struct TSortCase {
  const char* name;
  std::vector<const char*> tracks;  // durations
  std::vector<int> rows;            // row durations, 0 for a dummy
  std::vector<std::pair<int, const char*>> order;  // row index (-1 new dummy), result
};

// Rows end up in track order: row i holds the row that took track i, a track nobody took gets a dummy
// row, and rows that took no track come last.
TEST(OnlineAlbum, AutoSortOrder) {
  const TSortCase cases[] = {
      {"same round, differences of 1", {"200", "180"}, {181, 199}, {{1, "01~1"}, {0, "02~1"}}},
      {"exact first", {"100", "200", "300"}, {300, 100, 200}, {{1, "01~0"}, {2, "02~0"}, {0, "03~0"}}},
      {"gap gets a dummy, unmatched last", {"100", "200", "300"}, {300, 100, 999}, {{1, "01~0"}, {-1, "02~-"}, {0, "03~0"}, {2, "000~?"}}},
      {"dummy takes only short tracks", {"100", "15", "300"}, {100, 300, 0}, {{0, "01~0"}, {2, "02~15"}, {1, "03~0"}}},
      {"spare dummy fills a gap", {"100", "200"}, {100, 0}, {{0, "01~0"}, {1, "02~-"}}},
      {"fractions rounded", {"200.5", "99.5"}, {100, 200}, {{1, "01~0"}, {0, "02~0"}}},
  };
  for (const TSortCase& c : cases) {
    std::vector<TOnlineTrack> tracks;
    for (const char* d : c.tracks) tracks.push_back({QString(), QStringLiteral("t"), QString(), QString::fromLatin1(d)});
    std::vector<bool> dummy;
    for (int s : c.rows) dummy.push_back(s == 0);
    const std::vector<TSortSlot> got = AutoSortOrder(tracks, c.rows, dummy);
    ASSERT_EQ(got.size(), c.order.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].row, c.order[i].first) << c.name << " slot " << i;
      EXPECT_EQ(got[i].result, QString::fromLatin1(c.order[i].second)) << c.name << " slot " << i;
    }
  }
}

TEST(OnlineAlbum, CueSheet) {
  EXPECT_EQ(CueIndexTime(200500), QStringLiteral("03:20:38"));  // 50 hundredths: 37.5 frames, to even
  EXPECT_EQ(CueIndexTime(0), QStringLiteral("00:00:00"));
  EXPECT_EQ(CueIndexTime(61010), QStringLiteral("01:01:01"));   // 1 hundredth: 0.75 frames
  TOnlineAlbum a = AlbumOf({{"Say \"Hi\"", "200.5"}, {"Two\r\nLines\t", "100"}, {"Three", "1"}});
  a.artist = QStringLiteral("Band");
  a.album = QStringLiteral("Live");
  EXPECT_EQ(CueSheetText(a), QStringLiteral("PERFORMER \"Band\"\r\n"
                                            "TITLE \"Live\"\r\n"
                                            "FILE \"Band - Live.mp3\" MP3\r\n"
                                            "  TRACK 01 AUDIO\r\n"
                                            "    TITLE \"Say 'Hi'\"\r\n"
                                            "    INDEX 01 00:00:00\r\n"
                                            "  TRACK 02 AUDIO\r\n"
                                            "    TITLE \"TwoLines\"\r\n"
                                            "    INDEX 01 03:20:38\r\n"
                                            "  TRACK 03 AUDIO\r\n"
                                            "    TITLE \"Three\"\r\n"
                                            "    INDEX 01 05:00:38\r\n"));
}

TEST(OnlineAlbum, ClipboardTitles) {
  EXPECT_EQ(ClipboardTitles(QStringLiteral("1. First\r\n\r\nMr. Blue\n 12 . Twelve \n  \n3.")),
            QStringList({"First", "Mr. Blue", "Twelve"}));
}

TEST(OnlineAlbum, NamesFromOnlineText) {
  struct TCase {
    const char* text;
    const char* name;
  } cases[] = {
      {"Rock & Roll", "Rock & Roll"},        // "&" is kept
      {"A/B: C?", "A_B_ C_"},               // illegal characters replaced
      {"Line\r\nBreak\tTab\x01", "LineBreakTab"},  // control characters removed
      {"  Dots... ", "Dots"},
  };
  for (const TCase& c : cases) EXPECT_EQ(OnlineFileName(QString::fromUtf8(c.text), QStringLiteral("_")), QString::fromUtf8(c.name)) << c.text;
  EXPECT_EQ(OnlineFileName(QString(300, u'x'), QString()).size(), 120);
  EXPECT_EQ(ApplyFromCaption(7, QStringLiteral("Rock & Roll")), QStringLiteral("07 - Rock && Roll"));
  EXPECT_EQ(ApplyFromCaption(123, QStringLiteral("T")), QStringLiteral("12 - T"));
  EXPECT_EQ(PlaceholderName(QStringLiteral("Live"), 3, QStringLiteral("Song?"), QStringLiteral("_")),
            QStringLiteral("Live - 03 - Song_.toget"));
}

// ---- on a working list ----------------------------------------------------------------------------

class OnlineRows : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettingsRecord();
    InitMessages(false, QString());
    ASSERT_TRUE(dir_.isValid());
    const char* names[] = {"a.mp3", "b.mp3", "c.mp3", "d.mp3"};
    TUNItag t;
    int n = 0;
    for (const char* name : names) {
      const QString file = dir_.path() + u'/' + QString::fromLatin1(name);
      ASSERT_TRUE(QFile::copy(kData + QStringLiteral("/mp3/cbr128_stereo_44k.mp3"), file));
      QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
      ASSERT_TRUE(t.ReadFromFile(file));
      t.FieldSet(fldTrack, QString::number(++n));
      t.FieldSet(fldTitle, QStringLiteral("Title %1").arg(n));
      t.FieldSet(fldComposer, QStringLiteral("C%1").arg(n));
      ASSERT_TRUE(t.SaveToFile());
    }
    ASSERT_EQ(list_.Scan(dir_.path(), TScanOptions{}, nullptr), 4);
  }
  QTemporaryDir dir_;
  TUNItag tag_;
  TWorkingList list_{tag_};
};

// "Apply all" with an empty album grid walks every row but takes no per-track values: with clearonline
// on, titles, tracks and composers stay.
TEST_F(OnlineRows, ApplyAllWithEmptyAlbumKeepsTrackValues) {
  TOnlineAlbum a;
  a.artist = QStringLiteral("Band");
  a.album = QStringLiteral("Album");
  TOnlineRowOptions o;
  QStringList titles, composers, tracks;
  for (int r = 1; r <= 4; ++r) {
    titles << list_.Cell(r, QStringLiteral("%t"));
    composers << list_.Cell(r, QStringLiteral("%o"));
    tracks << list_.Cell(r, QStringLiteral("%r"));
  }
  EXPECT_TRUE(titles.contains(QStringLiteral("Title 4")));
  EXPECT_EQ(OnlineApplyAll(list_, a, o), 4);
  for (int r = 1; r <= 4; ++r) {
    EXPECT_EQ(list_.Cell(r, QStringLiteral("%a")), QStringLiteral("Band"));
    EXPECT_EQ(list_.Cell(r, QStringLiteral("%l")), QStringLiteral("Album"));
    EXPECT_EQ(list_.Cell(r, QStringLiteral("%t")), titles[r - 1]);
    EXPECT_EQ(list_.Cell(r, QStringLiteral("%o")), composers[r - 1]);
    EXPECT_EQ(list_.Cell(r, QStringLiteral("%r")), tracks[r - 1]);
    EXPECT_EQ(list_.Cell(r, col::Result), QStringLiteral("OK"));
  }
}

TEST_F(OnlineRows, ApplyRangeAndOneTrackToSeveralRows) {
  // Album durations with fractions: 100.4 s against a row of 1:40, 70.6 s against one of 1:00.
  TOnlineAlbum a = AlbumOf({{"One", "100.4"}, {"Two", "70.6"}});
  list_.SetCell(1, col::Dur, QStringLiteral("1:40"));
  list_.SetCell(2, col::Dur, QStringLiteral("1:00"));
  const QString third = list_.Cell(3, QStringLiteral("%t"));
  TOnlineRowOptions o;
  QStringList warnings;
  o.durDif = 5;
  o.warn = [&](const QString& title, const QString&) { warnings << title; };
  EXPECT_EQ(OnlineApplyAll(list_, a, o), 2);  // album tracks decide how many rows
  EXPECT_EQ(list_.Cell(1, QStringLiteral("%t")), QStringLiteral("One"));
  EXPECT_EQ(list_.Cell(2, QStringLiteral("%t")), QStringLiteral("Two"));
  EXPECT_EQ(list_.Cell(3, QStringLiteral("%t")), third);
  // 71 against 60 is more than 5 apart; 100 against 100 is not.
  EXPECT_EQ(warnings, QStringList({"2. - Duration mismatch!"}));
  EXPECT_EQ(OnlineApplyRows(list_, a, 3, 9, 2, TOnlineRowOptions()), 2);
  EXPECT_EQ(list_.Cell(4, QStringLiteral("%t")), QStringLiteral("Two"));
  EXPECT_EQ(OnlineApplyRows(list_, a, 5, 9, 0, TOnlineRowOptions()), -1);  // no row left
  // A dummy row is never applied.
  InsertDummyRow(list_, 1);
  EXPECT_EQ(list_.Cell(1, col::ClrFlg), kNoFileFlag);
  EXPECT_EQ(OnlineApplyRows(list_, a, 1, 1, 1, TOnlineRowOptions()), 0);
  EXPECT_EQ(RemoveDummyRows(list_), 1);
  EXPECT_EQ(list_.RowCount(), 4);
}

TEST_F(OnlineRows, AutoSortPutsRowsInTrackSlots) {
  // Durations as the rows show them; the fourth row matches nothing.
  const char* durs[] = {"3:00", "1:40", "9:59", "2:01"};
  for (int r = 1; r <= 4; ++r) list_.SetCell(r, col::Dur, QString::fromLatin1(durs[r - 1]));
  const QString fileOf180 = list_.RowFile(1), fileOf100 = list_.RowFile(2), fileOf121 = list_.RowFile(4),
                fileOf599 = list_.RowFile(3);
  TOnlineAlbum a = AlbumOf({{"A", "100"}, {"B", "120"}, {"C", "150"}, {"D", "180"}, {"E", "200"}});
  ASSERT_TRUE(OnlineAutoSort(list_, a));
  ASSERT_EQ(list_.RowCount(), 6);
  EXPECT_EQ(list_.RowFile(1), fileOf100);
  EXPECT_EQ(list_.Cell(1, col::Result), QStringLiteral("01~0"));
  EXPECT_EQ(list_.RowFile(2), fileOf121);
  EXPECT_EQ(list_.Cell(2, col::Result), QStringLiteral("02~1"));
  EXPECT_EQ(list_.Cell(3, col::ClrFlg), kNoFileFlag);  // nothing near 150 s
  EXPECT_EQ(list_.Cell(3, col::Result), QStringLiteral("03~-"));
  EXPECT_EQ(list_.RowFile(4), fileOf180);
  EXPECT_EQ(list_.Cell(5, col::ClrFlg), kNoFileFlag);
  EXPECT_EQ(list_.RowFile(6), fileOf599);
  EXPECT_EQ(list_.Cell(6, col::Result), QStringLiteral("000~?"));

  // Apply all now gives row i track i; the dummy rows are skipped.
  EXPECT_EQ(OnlineApplyAll(list_, a, TOnlineRowOptions()), 3);
  EXPECT_EQ(list_.Cell(1, QStringLiteral("%t")), QStringLiteral("A"));
  EXPECT_EQ(list_.Cell(2, QStringLiteral("%t")), QStringLiteral("B"));
  EXPECT_EQ(list_.Cell(4, QStringLiteral("%t")), QStringLiteral("D"));

  // Placeholder names for the dummy rows whose track has a title.
  const auto names = PlaceholderNames(list_, a, QString());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].first, 3);
  EXPECT_EQ(names[0].second, QStringLiteral("- 03 - C.toget"));
  a.album = QStringLiteral("Live");
  const auto formatted = PlaceholderNames(list_, a, QStringLiteral("%L% %T%"));
  ASSERT_EQ(formatted.size(), 2u);
  EXPECT_EQ(formatted[1].second, QStringLiteral("Live E.toget"));
  EXPECT_FALSE(OnlineAutoSort(list_, TOnlineAlbum()));
}

}  // namespace
