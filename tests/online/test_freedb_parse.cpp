// The pure half of the CDDB client: table of contents, disc identifier, server entries, reply decoding,
// match lists and xmcd entries.
#include <gtest/gtest.h>

#include "app/base/codec.h"
#include "online/freedb_parse.h"

namespace zeb {
namespace {

QString Query(const QStringList& durations) {
  const std::optional<TCdToc> toc = TocFromDurations(durations);
  return toc ? QueryText(*toc) : QStringLiteral("<none>");
}

TEST(DiscId, FromDurations) {
  struct Case {
    QStringList durations;
    const char* query;
  } cases[] = {
      {{"200", "100"}, "06012c02 2 150 15150 302"},
      // 0.5 s and 1.5 s are 37.5 and 112.5 frames: half to even gives 38 and 112; text that is not a
      // number counts 0
      {{"0.5", "1.5", "x"}, "08000203 3 150 188 300 4"},
      {{"1"}, "02000101 1 150 3"},
      {{}, "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Query(c.durations), QLatin1String(c.query)) << c.durations.join(u',').toStdString();
}

TEST(DiscId, NinetyNineTracksAtMost) {
  const QStringList ninetyNine(99, QStringLiteral("60"));
  EXPECT_EQ(Query(ninetyNine).section(u' ', 1, 1), u"99");
  // one more would overrun the entries and wrap the track count
  EXPECT_EQ(Query(QStringList(100, QStringLiteral("60"))), u"<none>");
}

TEST(DiscId, DigitSumWrapsAt255) {
  TCdToc toc;
  toc.TrackCount = 17;
  for (int i = 0; i <= 17; ++i) toc.Entries[i] = {69, 0, i < 17};  // 17 x (6 + 9) = 255
  EXPECT_EQ(DiscId(toc), 0x00000011u);
  toc.Entries[0].Seconds = 79;  // 256: one more than the wrap
  toc.Entries[17].Seconds = 79;
  EXPECT_EQ(DiscId(toc), 0x01000011u);
}

// A READ TOC reply: header and one descriptor per (control, minute, second, frame).
QByteArray MmcReply(int first, int last, const std::vector<std::array<int, 4>>& descriptors, int lengthField = -1) {
  QByteArray r(4, '\0');
  for (const auto& d : descriptors) {
    QByteArray e(8, '\0');
    e[1] = char(0x10 | d[0]);
    e[5] = char(d[1]);
    e[6] = char(d[2]);
    e[7] = char(d[3]);
    r += e;
  }
  const int length = lengthField >= 0 ? lengthField : int(r.size()) - 2;
  r[0] = char(length >> 8);
  r[1] = char(length);
  r[2] = char(first);
  r[3] = char(last);
  return r;
}

TEST(CdToc, FromMmcReply) {
  std::vector<std::array<int, 4>> twelve;
  for (int i = 0; i < 13; ++i) twelve.push_back({0, i * 4, 2, 0});
  twelve[3][0] = 4;  // the fourth track is a data track
  const std::optional<TCdToc> toc = TocFromMmcReply(MmcReply(1, 12, twelve));
  ASSERT_TRUE(toc);
  EXPECT_EQ(toc->TrackCount, 12);
  EXPECT_EQ(toc->Entries[12].Seconds, 48 * 60 + 2);  // the lead-out from the thirteenth descriptor
  EXPECT_FALSE(toc->Entries[12].Audio);
  EXPECT_FALSE(toc->Entries[3].Audio);
  EXPECT_TRUE(toc->Entries[4].Audio);
  // the data track counts in the identifier like an audio track
  EXPECT_EQ(QueryText(*toc).section(u' ', 1, 1), u"12");

  const std::optional<TCdToc> two = TocFromMmcReply(MmcReply(2, 3, {{0, 0, 2, 0}, {0, 3, 20, 74}, {0, 5, 0, 0}}));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->TrackCount, 2);
  EXPECT_EQ(two->Entries[1].Seconds, 200);
  EXPECT_EQ(two->Entries[1].Frames, 74);
}

TEST(CdToc, GarbageRepliesAreUnreadable) {
  const std::vector<std::array<int, 4>> three = {{0, 0, 2, 0}, {0, 1, 0, 0}, {0, 2, 0, 0}};
  struct Case {
    const char* name;
    QByteArray reply;
  } cases[] = {
      {"zeroed", QByteArray(804, '\0')},
      {"empty", QByteArray()},
      {"header only", MmcReply(1, 2, {})},
      {"last before first", MmcReply(3, 2, three)},
      {"more than 99 tracks", MmcReply(1, 100, three)},
      {"first track 0", MmcReply(0, 1, three)},
      {"fewer descriptors than tracks", MmcReply(1, 3, three)},
      {"length field shorter than the descriptors", MmcReply(1, 2, three, 2 + 16)},
      {"frame above 74", MmcReply(1, 2, {{0, 0, 2, 0}, {0, 1, 0, 75}, {0, 2, 0, 0}})},
  };
  for (const Case& c : cases) EXPECT_FALSE(TocFromMmcReply(c.reply)) << c.name;
}

TEST(FreedbServer, EntriesAndUrls) {
  struct Case {
    const char* entry;
    const char* host;
    int port;
    const char* baseUrl;
  } cases[] = {
      {"", "gnudb.gnudb.org", 8880, "https://gnudb.gnudb.org/~cddb/cddb.cgi?"},
      {"freedb.example:8880@Somewhere", "freedb.example", 8880, "https://freedb.example/~cddb/cddb.cgi?"},
      {"freedb.example:888@x", "freedb.example", 888, "https://freedb.example/~cddb/cddb.cgi?"},
      {"freedb.example:abc@x", "freedb.example", 8880, "https://freedb.example/~cddb/cddb.cgi?"},
      {"http://127.0.0.1:5000@local", "127.0.0.1", 5000, "http://127.0.0.1:5000/~cddb/cddb.cgi?"},
      {"http://freedb.example@plain", "freedb.example", 8880, "http://freedb.example/~cddb/cddb.cgi?"},
  };
  for (const Case& c : cases) {
    const TFreedbServer s = ParseServerEntry(QLatin1String(c.entry));
    EXPECT_EQ(s.host, QLatin1String(c.host)) << c.entry;
    EXPECT_EQ(s.port, c.port) << c.entry;
    EXPECT_EQ(FreedbBaseUrl(s, QStringLiteral("~cddb/cddb.cgi")), QLatin1String(c.baseUrl)) << c.entry;
  }
  // doubled slashes and question marks of the CGI path collapse
  EXPECT_EQ(FreedbBaseUrl(ParseServerEntry(QStringLiteral("h:1@x")), QStringLiteral("/~cddb//cddb.cgi?")),
            u"https://h/~cddb/cddb.cgi?");
  EXPECT_EQ(ServerEntries(QString()), QStringList{QStringLiteral("gnudb.gnudb.org:8880@gnudb server")});
  EXPECT_EQ(ServerEntries(QStringLiteral("a:1@one,b:2@two")).size(), 2);
}

TEST(FreedbReply, LevelChoosesTheEncoding) {
  const QString text = QStringLiteral("Caf\u00e9 \u20acuro");
  EXPECT_EQ(ReplyLines(EncodeAnsi(text) + "\r\n.\r\n", QStringLiteral("5")), (QStringList{text, QStringLiteral(".")}));
  EXPECT_EQ(ReplyLines(text.toUtf8() + "\n", QStringLiteral("6")), QStringList{text});
  EXPECT_EQ(ReplyCode(QStringLiteral("210 rock 1234")), 210);
  EXPECT_EQ(ReplyCode(QStringLiteral("ok")), -999);
}

TEST(FreedbResults, MatchLines) {
  const std::vector<TFreeDbResults> results = ParseResultLines(
      {QStringLiteral("rock 0a0b0c0d Some Artist / Some Title"), QStringLiteral(" \tjazz 11111111  No slash here\r"),
       QStringLiteral("."), QStringLiteral("")});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], (TFreeDbResults{"rock", "Some Artist", "Some Title", "0a0b0c0d"}));
  EXPECT_EQ(results[1], (TFreeDbResults{"jazz", "", "No slash here", "11111111"}));
}

TEST(FreedbAlbum, ContinuedValuesKeepTheirBlanks) {
  const QStringList entry = {
      QStringLiteral("210 rock 06012c02 CD database entry follows (until terminating `.')"),
      QStringLiteral("# xmcd"),
      QStringLiteral("# Track frame offsets:"),
      QStringLiteral("#\t150"),
      QStringLiteral("#\t15150"),
      QStringLiteral("#"),
      QStringLiteral("# Disc length: 302 seconds"),
      QStringLiteral("DISCID=06012c02"),
      QStringLiteral("DTITLE=The Art"),
      QStringLiteral("DTITLE=ist / The Album "),
      QStringLiteral("DYEAR= 1999 "),
      QStringLiteral("DGENRE=Rock &amp; Roll"),
      QStringLiteral("TTITLE0=First"),
      QStringLiteral("TTITLE1=Second "),
      QStringLiteral("TTITLE1=Song &quot;B&quot;"),
      QStringLiteral("EXTD=Line one "),
      QStringLiteral("EXTD=continues\\nnext"),
      QStringLiteral("EXTT0="),
      QStringLiteral("EXTT1=Live"),
      QStringLiteral("EXTT1= take"),
      QStringLiteral("PLAYORDER="),
      QStringLiteral("."),
  };
  const TFreedbAlbum a = ParseAlbum(entry);
  EXPECT_EQ(a.Artist, u"The Artist");
  EXPECT_EQ(a.Album, u"The Album");
  EXPECT_EQ(a.Year, u"1999");
  EXPECT_EQ(a.Genre, u"Rock & Roll");
  EXPECT_EQ(a.Comment, u"Line one continues\r\nnext");
  ASSERT_EQ(a.Tracks.size(), 2u);
  EXPECT_EQ(a.Tracks[0].sTitle, u"First");
  EXPECT_EQ(a.Tracks[1].sTitle, u"Second Song \"B\"");
  EXPECT_EQ(a.Tracks[1].sComment, u"Live take");
  EXPECT_DOUBLE_EQ(a.Tracks[0].iDuration, 200);
  EXPECT_DOUBLE_EQ(a.Tracks[1].iDuration, 302 - 202 + 1);
}

TEST(FreedbAlbum, TitleWithoutSlashAndMissingOffsets) {
  const TFreedbAlbum a = ParseAlbum({QStringLiteral("DTITLE=Only an artist"), QStringLiteral("TTITLE0=A"),
                                     QStringLiteral("TTITLE1=B"), QStringLiteral("TTITLE2=C")});
  EXPECT_EQ(a.Artist, u"Only an artist");
  EXPECT_TRUE(a.Album.isEmpty());
  ASSERT_EQ(a.Tracks.size(), 3u);
  EXPECT_DOUBLE_EQ(a.Tracks[2].iDuration, 1);  // no offsets, no length: only the "+1" remains
}

}  // namespace
}  // namespace zeb
