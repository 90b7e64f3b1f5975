// TMusicBrainz against the loopback server of mb_server.h: search and lookup, the User-Agent, one
// request a second, one retry after a 503, a server that never answers, cancelling, and the cover:
// the Cover Art Archive's front image behind a redirect, the product image as the fallback.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include "app/base/file_utils.h"
#include "online/mb_server.h"
#include "online/musicbrainz.h"

namespace zeb {
namespace {

using fake::TMbMode;
using fake::TMbServer;

// Runs TMusicBrainz against TMbServer and checks the signals the client emits against the paths,
// User-Agents and arrival times the server logs. App lazily builds the single QCoreApplication,
// and SetUp calls it before each test. Client points all three service bases at one server with
// 5000 ms time-outs. Wait blocks on the finished signal and unpacks its (ok, error) arguments. A
// client refuses a second request while busy, so each test starts a request, waits for its signal,
// and only then reads Results, Release or Cover or starts the next request.
QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "test_musicbrainz_net";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

class MbNet : public ::testing::Test {
 protected:
  void SetUp() override { App(); }

  // A client whose three services are the server.
  std::unique_ptr<TMusicBrainz> Client(const TMbServer& server) {
    auto mb = std::make_unique<TMusicBrainz>();
    mb->SetServers(server.Base(), server.Base(), server.Base());
    mb->SetTimeouts(5000, 5000);
    return mb;
  }

  // Waits for the one finished signal of the request; returns (ok, error).
  template <typename Signal>
  std::pair<bool, QString> Wait(TMusicBrainz& mb, Signal signal) {
    QSignalSpy spy(&mb, signal);
    // Waits up to 30 s. Exactly one emission is required, and the client must no longer be busy
    // once it arrives.
    if (spy.isEmpty()) EXPECT_TRUE(spy.wait(30000));
    EXPECT_EQ(spy.size(), 1);
    // On a time-out the spy is empty. Returning a marker here avoids indexing it and lets the
    // caller's assertion print the reason.
    if (spy.isEmpty()) return {false, QStringLiteral("no signal")};
    EXPECT_FALSE(mb.Busy());
    return {spy[0][0].toBool(), spy[0][1].toString()};
  }
};

TEST_F(MbNet, SearchThenLookupPacedWithTheProgramsName) {
  TMbServer server;
  auto mb = Client(server);
  // The 100 appears as limit=100 in the path logged below.
  ASSERT_TRUE(mb->Search(QStringLiteral("Abbey Road"), QString(), 100, 80));
  EXPECT_FALSE(mb->Search(QStringLiteral("again"), QString(), 100, 80)) << "no second request while busy";
  auto [ok, error] = Wait(*mb, &TMusicBrainz::searchFinished);
  ASSERT_TRUE(ok) << error.toStdString();
  ASSERT_EQ(mb->Results().size(), 5u);
  EXPECT_EQ(mb->Results()[0].sArtist, QStringLiteral("The Beatles"));

  ASSERT_TRUE(mb->Lookup(fake::kReleaseId));
  std::tie(ok, error) = Wait(*mb, &TMusicBrainz::lookupFinished);
  ASSERT_TRUE(ok) << error.toStdString();
  EXPECT_EQ(mb->Release().sTitle, QStringLiteral("Night & Day"));
  EXPECT_EQ(mb->Release().tracks.size(), 4u);

  ASSERT_EQ(server.paths.size(), 2);
  // The title is sent as the phrase release:"Abbey Road", percent-encoded: %3A is ':', %22 is '"'
  // and %20 is a space.
  EXPECT_EQ(server.paths[0], "/ws/2/release/?query=release%3A%22Abbey%20Road%22&limit=100");
  EXPECT_TRUE(server.paths[1].startsWith("/ws/2/release/" + fake::kReleaseId.toLatin1() + "?inc=labels+recordings+"));
  // Every request, search and lookup alike, must carry the program's name.
  for (const QByteArray& agent : server.agents) EXPECT_TRUE(agent.startsWith("Zebtagger/")) << agent.data();
  // One request a second to the service.
  EXPECT_GE(server.arrivals[1] - server.arrivals[0], 900);
}

TEST_F(MbNet, OneRetryAfterBusyWithThePacingDoubled) {
  TMbServer server(TMbMode::BusyOnce);
  auto mb = Client(server);
  // The "beat" filter leaves one result. The 503 reply counts as no result, and the same path is
  // requested again.
  ASSERT_TRUE(mb->Search(QStringLiteral("Abbey Road"), QStringLiteral("beat"), 100, 80));
  auto [ok, error] = Wait(*mb, &TMusicBrainz::searchFinished);
  ASSERT_TRUE(ok) << error.toStdString();
  ASSERT_EQ(mb->Results().size(), 1u);
  ASSERT_EQ(server.paths.size(), 2);
  EXPECT_EQ(server.paths[0], server.paths[1]);
  // The retry waits at least 1900 ms, twice the one-second pacing less 100 ms of slack.
  EXPECT_GE(server.arrivals[1] - server.arrivals[0], 1900);

  // A server that is always busy: after the one retry the lookup fails, and the status appears in
  // the error.
  TMbServer busy(TMbMode::Busy);
  auto mb2 = Client(busy);
  ASSERT_TRUE(mb2->Lookup(fake::kReleaseId));
  std::tie(ok, error) = Wait(*mb2, &TMusicBrainz::lookupFinished);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(error.contains(QLatin1String("503"))) << error.toStdString();
  EXPECT_EQ(busy.paths.size(), 2) << "exactly one retry";
}

TEST_F(MbNet, ServerThatNeverAnswersTimesOut) {
  TMbServer server(TMbMode::Silent);
  auto mb = Client(server);
  // Shorter time-outs than Client sets, so the silent server fails the search in seconds.
  mb->SetTimeouts(3000, 1000);
  ASSERT_TRUE(mb->Search(QStringLiteral("Abbey Road"), QString(), 10, 0));
  auto [ok, error] = Wait(*mb, &TMusicBrainz::searchFinished);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(error.contains(QLatin1String("no reply"))) << error.toStdString();
  EXPECT_TRUE(mb->Results().empty());

  // Escape: the running request ends with its signal.
  QSignalSpy cancelled(mb.get(), &TMusicBrainz::lookupFinished);
  // The spy exists before Lookup, so a signal sent inside Cancel is still caught.
  ASSERT_TRUE(mb->Lookup(fake::kReleaseId));
  mb->Cancel();
  if (cancelled.isEmpty()) ASSERT_TRUE(cancelled.wait(10000));
  ASSERT_EQ(cancelled.size(), 1);
  // Cancelling reports failure with the error "cancelled" and leaves the client idle.
  EXPECT_FALSE(cancelled[0][0].toBool());
  EXPECT_EQ(cancelled[0][1].toString(), QStringLiteral("cancelled"));
  EXPECT_FALSE(mb->Busy());
}

TEST_F(MbNet, RequestsThatCannotStart) {
  TMbServer server;
  auto mb = Client(server);
  // A title of blanks, and an id shaped like a path, are both refused before any request, so the
  // client stays idle.
  EXPECT_FALSE(mb->Search(QStringLiteral("   "), QString(), 10, 0));
  EXPECT_FALSE(mb->Lookup(QStringLiteral("../artist/x")));
  EXPECT_FALSE(mb->Busy());
  // An error reply of the service is a failure, not an empty release.
  ASSERT_TRUE(mb->Lookup(QStringLiteral("99999999-2222-4333-8444-555555555555")));
  auto [ok, error] = Wait(*mb, &TMusicBrainz::lookupFinished);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(error.contains(QLatin1String("404"))) << error.toStdString();
}

TEST_F(MbNet, FrontCoverFromTheArchiveBehindARedirect) {
  TMbServer server;
  auto mb = Client(server);
  ASSERT_TRUE(mb->Lookup(fake::kReleaseId));
  ASSERT_TRUE(Wait(*mb, &TMusicBrainz::lookupFinished).first);
  ASSERT_TRUE(mb->FetchCover(mb->Release()));
  auto [ok, error] = Wait(*mb, &TMusicBrainz::coverFinished);
  ASSERT_TRUE(ok) << error.toStdString();
  const TMbCover& cover = mb->Cover();
  // The archive's listing, not the release id, leads to the final image address on the server.
  EXPECT_EQ(cover.sUrl, server.Base() + QStringLiteral("/img/front-500.png"));
  EXPECT_EQ(cover.sExt, QStringLiteral("png"));
  EXPECT_EQ(cover.data, fake::MbFixture("front.png"));
  // Saved in this run's private folder, named by the content.
  EXPECT_TRUE(cover.sFile.startsWith(PrivateTempFolder()));
  EXPECT_TRUE(cover.sFile.endsWith(QLatin1String(".png")));
  QFile file(cover.sFile);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), cover.data);
  // The archive listing for the release was fetched under /files/<id>/index.json.
  EXPECT_TRUE(server.paths.contains("/files/" + fake::kReleaseId.toLatin1() + "/index.json"));
}

TEST_F(MbNet, ProductImageIsTheFallback) {
  TMbServer server;
  auto mb = Client(server);
  const struct {
    const char* id;
    bool artwork;
    const char* asin;
    bool ok;
    const char* url;  // after the server's base
  } cases[] = {
      {"22222222-2222-4333-8444-555555555555", false, "B000TEST01", true, "/images/P/B000TEST01.jpg"},
      // Artwork claimed, but the archive has no listing for it.
      {"44444444-2222-4333-8444-555555555555", true, "B000TEST01", true, "/images/P/B000TEST01.jpg"},
      // The image host's 1 x 1 placeholder is no picture.
      {"22222222-2222-4333-8444-555555555555", false, "B000NONE00", false, nullptr},
      {"22222222-2222-4333-8444-555555555555", false, "", false, nullptr},
  };
  // One client serves every case; each fetch starts only after the previous cover signal.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asin);
    TMbRelease release;
    release.sId = QLatin1String(c.id);
    release.bArtwork = c.artwork;
    release.sAsin = QLatin1String(c.asin);
    ASSERT_TRUE(mb->FetchCover(release));
    auto [ok, error] = Wait(*mb, &TMusicBrainz::coverFinished);
    EXPECT_EQ(ok, c.ok) << error.toStdString();
    if (c.ok) {
      EXPECT_EQ(mb->Cover().sUrl, server.Base() + QLatin1String(c.url));
      EXPECT_EQ(mb->Cover().sExt, QStringLiteral("jpg"));
      EXPECT_TRUE(mb->Cover().sFile.endsWith(QLatin1String(".jpg")));
    } else {
      // A failed fetch leaves no bytes from an earlier case.
      EXPECT_TRUE(mb->Cover().data.isEmpty());
      EXPECT_FALSE(error.isEmpty());
    }
  }
  // Any picture by its address; the extension comes from the bytes, not from the address.
  ASSERT_TRUE(mb->FetchImage(QUrl(server.Base() + QStringLiteral("/img/front-500.png"))));
  auto [imageOk, imageError] = Wait(*mb, &TMusicBrainz::coverFinished);
  EXPECT_TRUE(imageOk) << imageError.toStdString();
  EXPECT_TRUE(mb->Cover().sFile.endsWith(QLatin1String(".png")));
  // The address ends in a query string, yet the extension still comes out as jpg.
  ASSERT_TRUE(mb->FetchImage(QUrl(server.Base() + QStringLiteral("/images/P/B000TEST01.jpg?size=big"))));
  std::tie(imageOk, imageError) = Wait(*mb, &TMusicBrainz::coverFinished);
  EXPECT_TRUE(imageOk) << imageError.toStdString();
  EXPECT_EQ(mb->Cover().sExt, QStringLiteral("jpg"));
  // The failure must clear the file path left by the previous fetch.
  ASSERT_TRUE(mb->FetchImage(QUrl(server.Base() + QStringLiteral("/nothing.jpg"))));
  EXPECT_FALSE(Wait(*mb, &TMusicBrainz::coverFinished).first);
  EXPECT_TRUE(mb->Cover().sFile.isEmpty());

  // Without download only the address is found.
  TMbRelease release;
  release.sId = fake::kReleaseId;
  release.bArtwork = true;
  // The second argument false asks for the address only: the URL is set, but no bytes are fetched.
  ASSERT_TRUE(mb->FetchCover(release, false));
  auto [ok, error] = Wait(*mb, &TMusicBrainz::coverFinished);
  EXPECT_TRUE(ok) << error.toStdString();
  EXPECT_EQ(mb->Cover().sUrl, server.Base() + QStringLiteral("/img/front-500.png"));
  EXPECT_TRUE(mb->Cover().data.isEmpty());
}

}  // namespace
}  // namespace zeb
