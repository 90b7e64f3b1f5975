// Reading the MusicBrainz replies and the Cover Art Archive's JSON, the request URLs, and the rules
// that make the panel's album: the results grid's rows and filter, the track title rule, composers
// and credits. Replies come from tests/data/musicbrainz, small variants inline.
#include <gtest/gtest.h>

#include "online/mb_server.h"
#include "online/musicbrainz_parse.h"

namespace zeb {
namespace {

using fake::MbFixture;

QString Id(int n) { return QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000%1").arg(n); }

std::vector<TMbResult> SearchFixture() {
  std::vector<TMbResult> results;
  QString error;
  EXPECT_TRUE(ParseMbSearch(MbFixture("search.xml"), results, &error)) << error.toStdString();
  return results;
}

TMbRelease ReleaseFixture() {
  TMbRelease release;
  QString error;
  EXPECT_TRUE(ParseMbRelease(MbFixture("release.xml"), release, &error)) << error.toStdString();
  return release;
}

TEST(MbParse, SearchRowsAreTheResultsGridColumns) {
  const std::vector<TMbResult> results = SearchFixture();
  struct TRow {
    int id;
    const char* score;
    const char* artist;
    const char* titleLine;
  };
  // The score stands before the id in some release tags; a release without event or label shows
  // none of the previous one's; a name credit's own name wins over its artist's name.
  const TRow rows[] = {
      {1, "100%", "The Beatles", "Abbey Road  (1969-09-26)  [Apple Records]"},
      {2, "80%", "Paul McCartney & Wings", "Band on the Run  (1973-12-05)  [Apple]"},
      {3, "79%", "The Beatles", "Let It Be  "},
      {4, "90%", "Various Artists", "Now Hits (Vol. 1)  , Compilation"},
      {5, "85%", "A. Credited feat. Bob Beta",
       "\u041f\u0456\u0441\u043d\u044f \"\u041d\u043e\u0447\u0456\"  [Second Label]"},
      {6, "95%", "Wings", "Wings Over America  (1976-12-10)  "},
  };
  ASSERT_EQ(results.size(), std::size(rows));
  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i].Columns(),
              QStringList({QLatin1String(rows[i].score), QString::fromUtf8(rows[i].artist),
                           QString::fromUtf8(rows[i].titleLine), Id(rows[i].id)}));
  }
}

TEST(MbParse, ArtistFilterAndRelevanceChooseTheRows) {
  const std::vector<TMbResult> results = SearchFixture();
  struct TCase {
    const char* filter;
    int relevance;
    std::vector<int> ids;
  };
  const TCase cases[] = {
      {"", 80, {1, 2, 4, 5, 6}},     // 79 is left out, 80 is listed
      {"", 0, {1, 2, 3, 4, 5, 6}},
      {" beat ", 80, {1}},           // keeps The Beatles, drops Wings; the filter is trimmed
      {"BEAT", 0, {1, 3}},           // letter case ignored
      {"wings", 0, {2, 6}},          // the whole credit is searched, not only its first artist
      {"m?cartney*wings", 0, {2}},   // the filter's wildcards stay active
      {"nobody", 0, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.filter);
    std::vector<int> ids;
    for (const TMbResult& r : FilterMbResults(results, QLatin1String(c.filter), c.relevance))
      ids.push_back(r.sId.right(1).toInt());
    EXPECT_EQ(ids, c.ids);
  }
}

TEST(MbParse, ReleaseFields) {
  const TMbRelease r = ReleaseFixture();
  EXPECT_EQ(r.sId, fake::kReleaseId);
  EXPECT_EQ(r.sTitle, QStringLiteral("Night & Day"));
  EXPECT_EQ(r.sArtist, QStringLiteral("Anna Alpha & Bob Beta"));
  EXPECT_EQ(r.sSortName, QStringLiteral("Alpha, Anna & Beta, Bob"));
  // The release's own language, not the work's ("fra") further down.
  EXPECT_EQ(r.sLanguage, QStringLiteral("eng"));
  EXPECT_EQ(r.sYear, QStringLiteral("1999"));
  EXPECT_EQ(r.sAsin, QStringLiteral("B000TEST01"));
  EXPECT_EQ(r.sLabel, QStringLiteral("Test Label"));
  EXPECT_TRUE(r.bArtwork);
  EXPECT_FALSE(r.bCompilation);
  ASSERT_EQ(r.tracks.size(), 4u);
  // The track's own length wins (215999 ms, not the recording's 215000); the recording's is taken
  // when the track has none; no length at all gives 0.
  EXPECT_EQ(r.tracks[0].iLengthMs, 215999);
  EXPECT_EQ(r.tracks[1].iLengthMs, 180500);
  EXPECT_EQ(r.tracks[2].iLengthMs, 0);
  EXPECT_EQ(r.tracks[3].iLengthMs, 60000);
  // Writer and composer relations of the work, each name once, lyricists and instruments not.
  EXPECT_EQ(r.tracks[0].composers, QStringList({QStringLiteral("Carl Composer"), QStringLiteral("Wendy Writer")}));
  EXPECT_TRUE(r.tracks[1].composers.isEmpty());
}

TEST(MbParse, TrackTitleRule) {
  const TMbRelease r = ReleaseFixture();
  struct TCase {
    const char* albumArtist;
    bool various;
    std::vector<const char*> titles;
  };
  const TCase cases[] = {
      // The album artist is the whole credit: tracks by "Anna Alpha & Bob Beta" keep their titles.
      {"Anna Alpha & Bob Beta", false,
       {"First Song", "Second Song (Edit) - Anna Alpha feat. Xavier", "Third - Solo Guy, Other Guy", "Disc Two Opener"}},
      // Compared with the first credited artist only, every title would get " - Anna Alpha & Bob Beta".
      {"Anna Alpha", false,
       {"First Song - Anna Alpha & Bob Beta", "Second Song (Edit) - Anna Alpha feat. Xavier",
        "Third - Solo Guy, Other Guy", "Disc Two Opener - Anna Alpha & Bob Beta"}},
      {" various artists ", false,
       {"Anna Alpha & Bob Beta / First Song", "Anna Alpha feat. Xavier / Second Song (Edit)",
        "Solo Guy, Other Guy / Third", "Anna Alpha & Bob Beta / Disc Two Opener"}},
      {"VARIOUS", false,
       {"Anna Alpha & Bob Beta / First Song", "Anna Alpha feat. Xavier / Second Song (Edit)",
        "Solo Guy, Other Guy / Third", "Anna Alpha & Bob Beta / Disc Two Opener"}},
      {"Anna Alpha & Bob Beta", true,
       {"Anna Alpha & Bob Beta / First Song", "Anna Alpha feat. Xavier / Second Song (Edit)",
        "Solo Guy, Other Guy / Third", "Anna Alpha & Bob Beta / Disc Two Opener"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.albumArtist);
    const std::vector<TTrackInfo> tracks = MbTrackInfos(r, QLatin1String(c.albumArtist), c.various);
    ASSERT_EQ(tracks.size(), c.titles.size());
    for (size_t i = 0; i < tracks.size(); ++i) EXPECT_EQ(tracks[i].sTitle, QLatin1String(c.titles[i]));
  }
  const std::vector<TTrackInfo> tracks = MbTrackInfos(r, r.sArtist, false);
  EXPECT_EQ(tracks[0].sDuration, QStringLiteral("215"));
  EXPECT_EQ(tracks[1].sDuration, QStringLiteral("180"));
  EXPECT_EQ(tracks[2].sDuration, QStringLiteral("0"));
  EXPECT_EQ(tracks[0].sComposer, QStringLiteral("Carl Composer/Wendy Writer"));
}

TEST(MbParse, TitleRuleOnSingleArtists) {
  TMbRelease r;
  r.tracks.push_back({QStringLiteral("Song"), 1000, QStringLiteral("X"), {}});
  r.tracks.push_back({QString(), 1000, QStringLiteral("X"), {}});  // no title: the track is dropped
  const struct {
    const char* album;
    const char* title;
  } cases[] = {{"Various Artists", "X / Song"}, {"Y", "Song - X"}, {"X", "Song"}, {" X ", "Song"}};
  for (const auto& c : cases) {
    const std::vector<TTrackInfo> tracks = MbTrackInfos(r, QLatin1String(c.album), false);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].sTitle, QLatin1String(c.title)) << c.album;
  }
}

TEST(MbParse, CreditsFromReleaseRelations) {
  const TMbRelease r = ReleaseFixture();
  auto rows = [](const std::vector<TCreditInfo>& credits) {
    QStringList out;
    for (const TCreditInfo& c : credits) out << c.sRole + u'=' + c.sName;
    return out;
  };
  // The instrument relation without an instrument has no role and adds no row; the recording's own
  // instrument relation is no release credit.
  EXPECT_EQ(rows(MbCredits(r, false)),
            QStringList({QStringLiteral("guitar=Gina Guitar"), QStringLiteral("producer=Pete Producer"),
                         QStringLiteral("engineer=Ed Engineer")}));
  EXPECT_EQ(rows(MbCredits(r, true)),
            QStringList({QStringLiteral("engineer=Ed Engineer"), QStringLiteral("guitar=Gina Guitar"),
                         QStringLiteral("producer=Pete Producer")}));
}

// Variants that count lines wrongly: attributes in another order, elements the old replies did not
// have, a work's language in the track list while the release has none, a compilation told only by
// its secondary type.
TEST(MbParse, ReleaseReadByElementsNotByLines) {
  const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<metadata xmlns="http://musicbrainz.org/ns/mmd-2.0#"><release quality="normal" id="33333333-2222-4333-8444-555555555555">
<title>Odd</title>
<artist-credit><name-credit><artist type="Group" id="g"><sort-name>Band, The</sort-name><name>The Band</name></artist></name-credit></artist-credit>
<release-group type="Album" id="rg"><primary-type>Album</primary-type><secondary-type-list><secondary-type>Compilation</secondary-type></secondary-type-list></release-group>
<release-event-list><release-event><date>2004-05</date></release-event></release-event-list>
<cover-art-archive><count>0</count><artwork>TRUE</artwork></cover-art-archive>
<medium-list><medium><track-list><track id="t"><title>One</title>
<recording id="r"><title>One (orig)</title><length>1000</length>
<relation-list target-type="work"><relation type="performance" type-id="p"><target>w</target>
<work id="w"><title>One</title><language>deu</language><relation-list target-type="artist">
<relation type-id="c" type="composer"><begin>1990</begin><end>1991</end><ended>true</ended><attribute-list><attribute>additional</attribute></attribute-list><direction>backward</direction><target>a</target><artist id="a"><sort-name>Zed, Z</sort-name><name>Z Zed</name></artist></relation>
</relation-list></work></relation></relation-list></recording></track></track-list></medium></medium-list>
<relation-list target-type="artist"><relation type-id="i" type="instrument"><ended>false</ended><attribute-list><attribute>additional</attribute><attribute>bass guitar</attribute></attribute-list><target>b</target><artist id="b"><name>Bo Bass</name></artist></relation></relation-list>
</release></metadata>)";
  TMbRelease r;
  ASSERT_TRUE(ParseMbRelease(xml, r));
  EXPECT_EQ(r.sId, QStringLiteral("33333333-2222-4333-8444-555555555555"));
  EXPECT_EQ(r.sArtist, QStringLiteral("The Band"));
  EXPECT_EQ(r.sSortName, QStringLiteral("Band, The"));
  EXPECT_EQ(r.sLanguage, QString());
  EXPECT_EQ(r.sYear, QStringLiteral("2004"));
  EXPECT_TRUE(r.bArtwork);
  EXPECT_TRUE(r.bCompilation);
  ASSERT_EQ(r.tracks.size(), 1u);
  EXPECT_EQ(r.tracks[0].sTitle, QStringLiteral("One"));
  EXPECT_EQ(r.tracks[0].composers, QStringList{QStringLiteral("Z Zed")});
  ASSERT_EQ(r.relations.size(), 1u);
  EXPECT_EQ(r.relations[0].sRole, QStringLiteral("additional bass guitar"));
  EXPECT_EQ(r.relations[0].sName, QStringLiteral("Bo Bass"));
}

TEST(MbParse, MalformedOrEmptyReplies) {
  std::vector<TMbResult> results;
  TMbRelease release;
  QString error;
  EXPECT_FALSE(ParseMbSearch("<metadata><release-list><release id=\"x\"><title>cut", results, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(ParseMbSearch("", results));
  EXPECT_FALSE(ParseMbRelease("<metadata><error><text>Not Found</text></error></metadata>", release));
  ASSERT_TRUE(ParseMbSearch(R"(<metadata><release-list count="0" offset="0"/></metadata>)", results));
  EXPECT_TRUE(results.empty());
  // Elements nested far deeper than any reply end the read instead of the stack.
  QByteArray deep = "<metadata><release-list>";
  for (int i = 0; i < 5000; ++i) deep += "<x>";
  EXPECT_FALSE(ParseMbSearch(deep, results));
}

TEST(MbParse, SearchUrlQuotesAndEncodesTheTitle) {
  const struct {
    const char* album;
    const char* query;
  } cases[] = {
      {"Abbey Road", "release%3A%22Abbey%20Road%22"},
      {"  AC/DC: \"Live\" (1992) ", "release%3A%22AC%5C%2FDC%5C%3A%20%5C%22Live%5C%22%20%5C%281992%5C%29%22"},
      {"a+b && c!", "release%3A%22a%5C%2Bb%20%5C%26%5C%26%20c%5C%21%22"},
      {"\u041f\u0456\u0441\u043d\u044f", "release%3A%22%D0%9F%D1%96%D1%81%D0%BD%D1%8F%22"},
      {"\u65e5\u672c", "release%3A%22%E6%97%A5%E6%9C%AC%22"},
  };
  for (const auto& c : cases) {
    const QUrl url = MbSearchUrl(QStringLiteral("https://mb.example:8443/"), QString::fromUtf8(c.album), 25);
    EXPECT_EQ(url.toEncoded(),
              QByteArray("https://mb.example:8443/ws/2/release/?query=") + c.query + "&limit=25")
        << c.album;
  }
  EXPECT_EQ(MbQueryPhrase(QStringLiteral("x\\y")), QStringLiteral("release:\"x\\\\y\""));
  EXPECT_EQ(MbLookupUrl(QStringLiteral("http://127.0.0.1:9"), fake::kReleaseId).toString(),
            QStringLiteral("http://127.0.0.1:9/ws/2/release/") + fake::kReleaseId +
                QStringLiteral("?inc=labels+recordings+artist-credits+artist-rels+recording-rels+"
                               "recording-level-rels+work-rels+work-level-rels"));
  EXPECT_EQ(CaaUrl(QStringLiteral("https://caa.example"), fake::kReleaseId).toString(),
            QStringLiteral("https://caa.example/release/") + fake::kReleaseId + u'/');
  EXPECT_EQ(AsinImageUrl(QStringLiteral("https://img.example"), QStringLiteral("B000TEST01")).toString(),
            QStringLiteral("https://img.example/images/P/B000TEST01.jpg"));
  EXPECT_TRUE(IsMbid(fake::kReleaseId));
  for (const char* bad : {"", "11111111-2222-4333-8444-55555555555", "../../ws/2/artist/x?inc=aaaaaaaaaaaa",
                          "11111111-2222-4333-8444-55555555555g"})
    EXPECT_FALSE(IsMbid(QLatin1String(bad))) << bad;
}

TEST(MbParse, CoverArtArchiveFrontImage) {
  const struct {
    const char* json;
    const char* url;
  } cases[] = {
      // The image marked front, though it is not the first; its large thumbnail.
      {R"({"images":[{"front":false,"image":"http://a/back.jpg"},{"front":true,"image":"http://a/f.jpg","thumbnails":{"large":"http://a/f-500.jpg"}}]})",
       "http://a/f-500.jpg"},
      // No image marked front: the first; without thumbnails the image itself.
      {R"({"images":[{"front":false,"image":"http://a/1.jpg"},{"image":"http://a/2.jpg"}]})", "http://a/1.jpg"},
      {R"({"images":[{"front":true,"image":"http://a/f.png","thumbnails":{"500":"http://a/f-500.png"}}]})",
       "http://a/f-500.png"},
      {R"({"images":[]})", ""},
      {R"({"large":"http://old/style.jpg"})", ""},
      {"not json", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCaaFront(c.json), QLatin1String(c.url)) << c.json;
  QByteArray served = MbFixture("caa.json");
  served.replace("@BASE@", "http://h");
  EXPECT_EQ(ParseCaaFront(served), QStringLiteral("http://h/img/front-500.png"));
}

TEST(MbParse, ImageExtensionFromContent) {
  const struct {
    QByteArray data;
    const char* ext;
  } cases[] = {
      {MbFixture("product.jpg"), "jpg"},
      {MbFixture("front.png"), "png"},
      {QByteArray("GIF89a\x01\x00\x01\x00", 10), "gif"},
      {QByteArray("GIF87a"), "gif"},
      {QByteArray("RIFF\x10\x00\x00\x00WEBPVP8 ", 16), "webp"},
      {QByteArray("RIFF\x10\x00\x00\x00WAVEfmt ", 16), ""},
      {QByteArray("<html>not found</html>"), ""},
      {QByteArray(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ImageExtension(c.data), QLatin1String(c.ext)) << c.data.left(8).toHex().data();
}

}  // namespace
}  // namespace zeb
