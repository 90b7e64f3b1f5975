// The property pages beside the library grid as a user works them: the album page's picture loaded
// from a file and its review written with Update; the track page renaming the artist; the pages
// following the grid (the album page kept while the row stays on its album); the "Properties" box and
// the remembered sub-pages; and a web-source script filling the album and artist pages.
#include "library/lib_page_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest/QTest>

#include "app/base/ini_file.h"
#include "library/lib_player.h"
#include "library/lib_props.h"
#include "library/ui/frm_lib.h"
#include "library/ui/frm_lib_props.h"
#include "online/ui/web_source.h"
#include "script/host/online_script_target.h"
#include "script/host/script_host.h"
#include "test_app.h"

using namespace zeb;
using namespace zeb::test;

namespace {

// A loopback web server answering GET /cover.png with a picture and every other path with 404.
class TPictureServer {
 public:
  explicit TPictureServer(QByteArray picture) : picture_(std::move(picture)) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(&server_);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          const bool found = socket->readAll().startsWith("GET /cover.png ");
          const QByteArray body = found ? picture_ : QByteArray("missing");
          socket->write(QByteArray(found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                        "Content-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\n\r\n" + body);
          socket->disconnectFromHost();
        });
      }
    });
  }
  QString Url(const char* path) const {
    return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()) + QLatin1String(path);
  }

 private:
  QTcpServer server_;
  QByteArray picture_;
};

class FrmLibProps : public LibPageFixture {
 protected:
  void SetUp() override {
    LibPageFixture::SetUp();
    // Two albums of one artist (tracks "10" and "9" on the first), one album of another.
    QStringList files;
    files << Track(QStringLiteral("a/1.mp3"), QStringLiteral("Night Train"), QStringLiteral("Album A"), QStringLiteral("Ten"),
                   [](TUNItag& t) { t.FieldSet(fldTrack, QStringLiteral("10")); });
    files << Track(QStringLiteral("a/2.mp3"), QStringLiteral("Night Train"), QStringLiteral("Album A"), QStringLiteral("Nine"),
                   [](TUNItag& t) { t.FieldSet(fldTrack, QStringLiteral("9")); });
    files << Track(QStringLiteral("a/3.mp3"), QStringLiteral("Night Train"), QStringLiteral("Album B"), QStringLiteral("Bee"));
    files << Track(QStringLiteral("b/1.mp3"), QStringLiteral("Other Band"), QStringLiteral("Album C"), QStringLiteral("Sea"));
    TLIBUpdater u(lib);
    Scan(u, files);
  }
  void TearDown() override {
    page.reset();
    LibPageFixture::TearDown();
  }

  // The library page over every track (in id order), its pages answering dialogs with texts.
  void Open() {
    page = std::make_unique<TfrmLIB>(lib);
    page->resize(1180, 640);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    props = page->PropPages();
    ASSERT_NE(props, nullptr);
    props->message = [this](const QString& text) { messages << text; };
    props->confirm = [](const QString&) { return true; };
    page->sBasicWHERE = TLibWhere{QStringLiteral("1=1"), {}};
    ASSERT_TRUE(page->RefreshGridData(QStringLiteral("All"), false));
    Idle();
  }
  void GoTo(int row) {
    page->Grid()->setCurrentIndex(page->Model().index(row, 0));
    Idle();
  }
  QByteArray PngFile(const QString& name, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(40 + 160 * x / w, 90, 60 + 150 * y / h));
    const QString file = dir.filePath(name);
    EXPECT_TRUE(img.save(file, "PNG"));
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  }
  static QAction* Action(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
      if (a->text() == text) return a;
    ADD_FAILURE() << "no menu item " << qPrintable(text);
    return nullptr;
  }
  void Click(const char* name) {
    auto* b = page->findChild<QAbstractButton*>(QLatin1String(name));
    ASSERT_NE(b, nullptr) << name;
    ASSERT_TRUE(b->isEnabled()) << name;
    QTest::mouseClick(b, Qt::LeftButton);
    Idle();
  }
  int RowOf(const QString& title) {
    for (int r = 0; r < page->Model().rowCount(); ++r)
      if (page->Model().Value(r, QStringLiteral("title")).toString() == title) return r;
    return -1;
  }

  std::unique_ptr<TfrmLIB> page;
  TfrmLIBProps* props = nullptr;
  QStringList messages;
};

TEST_F(FrmLibProps, AlbumPageLoadsPictureAndReviewAndWritesThemWithUpdate) {
  Open();
  GoTo(RowOf(QStringLiteral("Nine")));
  props->Pages()->setCurrentIndex(TfrmLIBProps::ppAlbum);
  EXPECT_EQ(props->AlbumName()->text(), "Album A");
  TLibPicturePane* pics = props->AlbumPictures();
  for (int s = 0; s < 4; ++s) EXPECT_EQ(pics->SlotButton(s)->text(), "-");

  // Front slot, "Load from file": the picture with its pixel size, the slot marked.
  const QByteArray png = PngFile(QStringLiteral("cover.png"), 40, 30);
  pics->openFile = [this] { return dir.filePath(QStringLiteral("cover.png")); };
  QTest::mouseClick(pics->SlotButton(asFront), Qt::LeftButton);
  Action(pics->Menu(), QStringLiteral("Load from file"))->trigger();
  EXPECT_EQ(pics->SizeLabel()->text(), "40 x 30");
  EXPECT_FALSE(pics->Image()->pixmap().isNull());
  EXPECT_EQ(pics->SlotButton(asFront)->text(), "*");
  // Nothing reaches the database before Update.
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM alb WHERE pic_front IS NOT NULL")).toInt(), 0);

  // A file that is no picture leaves its slot as it was.
  QFile bad(dir.filePath(QStringLiteral("bad.png")));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("not an image");
  bad.close();
  QTest::mouseClick(pics->SlotButton(asBack), Qt::LeftButton);
  pics->openFile = [this] { return dir.filePath(QStringLiteral("bad.png")); };
  Action(pics->Menu(), QStringLiteral("Load from file"))->trigger();
  EXPECT_EQ(pics->SlotButton(asBack)->text(), "-");
  EXPECT_FALSE(pics->Holders()[asBack].bUpdated);
  QTest::mouseClick(pics->SlotButton(asFront), Qt::LeftButton);

  props->Review()->setPlainText(QStringLiteral("Recorded live in one take."));
  Click("btnAlbUpdate");
  const qint64 alb = One(QStringLiteral("SELECT id FROM alb WHERE name='Album A'")).toLongLong();
  EXPECT_EQ(One(QStringLiteral("SELECT pic_front FROM alb WHERE id=?"), {alb}).toByteArray(), png);
  EXPECT_EQ(One(QStringLiteral("SELECT pic_front_type FROM alb WHERE id=?"), {alb}).toString(), "png");
  EXPECT_EQ(One(QStringLiteral("SELECT review FROM alb WHERE id=?"), {alb}).toString(), "Recorded live in one take.");
  EXPECT_TRUE(One(QStringLiteral("SELECT pic_back FROM alb WHERE id=?"), {alb}).isNull());
  // Read back from the database: still shown, still marked.
  EXPECT_EQ(props->AlbumName()->text(), "Album A");
  EXPECT_EQ(pics->SlotButton(asFront)->text(), "*");
  EXPECT_EQ(pics->SizeLabel()->text(), "40 x 30");
  EXPECT_EQ(props->Review()->toPlainText(), "Recorded live in one take.");
  EXPECT_TRUE(messages.isEmpty()) << qPrintable(messages.join(u'\n'));

  // Save as: the album's name and the kind, in the chosen folder.
  const QString out = dir.filePath(QStringLiteral("saved"));
  QDir().mkpath(out);
  pics->chooseFolder = [&] { return out; };
  Action(pics->Menu(), QStringLiteral("Save as ..."))->trigger();
  QFile saved(out + QStringLiteral("/Album A.png"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), png);

  if (!qEnvironmentVariableIsEmpty("ZEB_SCREENSHOT_DIR")) {
    props->AlbumSubPages()->setCurrentIndex(0);
    props->findChild<QLineEdit*>(QStringLiteral("edAlbYear"))->setText(QStringLiteral("1990"));
    props->findChild<QComboBox*>(QStringLiteral("cbAlbGenre"))->setEditText(QStringLiteral("Rock"));
    props->findChild<QComboBox*>(QStringLiteral("cbAlbType"))->setEditText(QStringLiteral("Studio"));
    Idle();
    page->grab().save(qEnvironmentVariable("ZEB_SCREENSHOT_DIR") + QStringLiteral("/library_album_page.png"));
  }

  // The artist's albums in the extended view: each with its front picture, shown from memory.
  props->Pages()->setCurrentIndex(TfrmLIBProps::ppArtist);
  props->ArtistSubPages()->setCurrentIndex(2);
  page->findChild<QCheckBox*>(QStringLiteral("chkArtAlbCovers"))->setChecked(true);
  Idle();
  QListWidget* covers = props->ArtistAlbumCoverList();
  ASSERT_EQ(covers->count(), 2);
  EXPECT_TRUE(covers->item(0)->text().contains(QStringLiteral("Album A"))) << qPrintable(covers->item(0)->text());
  EXPECT_FALSE(covers->item(0)->icon().isNull());
  EXPECT_TRUE(covers->item(1)->icon().isNull());
  EXPECT_FALSE(LibIni().ReadBool(QStringLiteral("Misc"), QStringLiteral("artalbsimple"), true));
  props->Pages()->setCurrentIndex(TfrmLIBProps::ppAlbum);

  // Deleting empties the slot at the next Update.
  Action(pics->Menu(), QStringLiteral("Delete"))->trigger();
  EXPECT_EQ(pics->SlotButton(asFront)->text(), "-");
  Click("btnAlbUpdate");
  EXPECT_TRUE(One(QStringLiteral("SELECT pic_front FROM alb WHERE id=?"), {alb}).isNull());
  EXPECT_EQ(pics->SlotButton(asFront)->text(), "-");
}

TEST_F(FrmLibProps, AlbumSubPagesCreditsAndAlb2Tracks) {
  LibIni().WriteBool(QStringLiteral("Update"), QStringLiteral("alb2tracks"), true);
  Open();
  GoTo(RowOf(QStringLiteral("Ten")));
  props->Pages()->setCurrentIndex(TfrmLIBProps::ppAlbum);
  props->AlbumSubPages()->setCurrentIndex(1);  // tracks: numeric order of the track numbers
  Idle();
  QTreeWidget* tracks = props->AlbumTrackList();
  ASSERT_EQ(tracks->topLevelItemCount(), 2);
  EXPECT_EQ(tracks->topLevelItem(0)->text(0), "Nine");
  EXPECT_EQ(tracks->topLevelItem(1)->text(0), "Ten");
  EXPECT_FALSE(props->Statistics()->toPlainText().isEmpty());

  // Play sends the album's files in that order to the player's list.
  QStringList started;
  const auto keepStart = LibPlayer().start;
  const auto keepOpen = LibPlayer().open;
  LibPlayer().open = [&](const QUrl& url) {
    started << url.toLocalFile();
    return true;
  };
  LibPlayer().start = [&](const QString& program, const QStringList& args) {
    started << program + u' ' + args.join(u' ');
    return true;
  };
  Click("btnAlbPlay");
  LibPlayer().start = keepStart;
  LibPlayer().open = keepOpen;
  ASSERT_FALSE(started.isEmpty());
  QFile list(LibPlayer().PlaylistFile());
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(list.readAll());
  EXPECT_LT(text.indexOf(QStringLiteral("a/2.mp3")), text.indexOf(QStringLiteral("a/1.mp3"))) << qPrintable(text);

  // Credits: a row with only a name keeps its place as " =name;".
  props->AlbumSubPages()->setCurrentIndex(3);
  Click("btnCreInsert");
  props->Credits()->item(0, 1)->setText(QStringLiteral("n"));
  Click("btnCreInsert");
  props->Credits()->item(0, 0)->setText(QStringLiteral("Producer"));
  props->Credits()->item(0, 1)->setText(QStringLiteral("Joe"));
  Click("btnCreDown");  // Producer below the nameless role
  EXPECT_EQ(props->Credits()->item(1, 0)->text(), "Producer");
  props->AlbumName()->setFocus();
  props->findChild<QLineEdit*>(QStringLiteral("edAlbYear"))->setText(QStringLiteral("1977"));
  Click("btnAlbUpdate");
  const qint64 alb = One(QStringLiteral("SELECT id FROM alb WHERE name='Album A'")).toLongLong();
  EXPECT_EQ(One(QStringLiteral("SELECT credits FROM alb WHERE id=?"), {alb}).toString(), " =n;Producer=Joe;");
  // alb2tracks on: the album's tracks took its year, the other albums' did not.
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM trk WHERE alb_id=? AND year_='1977'"), {alb}).toInt(), 2);
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM trk WHERE year_='1977'")).toInt(), 2);
  // The grid shows the new year after its fetch.
  EXPECT_EQ(page->Model().Value(RowOf(QStringLiteral("Ten")), QStringLiteral("year_")).toString(), "1977");
}

TEST_F(FrmLibProps, TrackPageRenamesTheArtistForAllItsRows) {
  Open();
  GoTo(RowOf(QStringLiteral("Bee")));
  QTableWidget* list = props->TrackList();
  EXPECT_EQ(list->item(1, 1)->text(), "Night Train");
  EXPECT_EQ(list->item(2, 1)->text(), "Bee");
  EXPECT_TRUE(props->Info()->toPlainText().contains(QStringLiteral("a/3.mp3")));
  list->item(1, 1)->setText(QStringLiteral("Day Train"));
  list->item(2, 1)->setText(QStringLiteral("Bee Side"));
  props->Lyrics()->setPlainText(QStringLiteral("buzz"));
  Click("btnTrkUpdate");
  QStringList artists;
  for (const char* t : {"Ten", "Nine", "Bee Side", "Sea"})
    artists << page->Model().Value(RowOf(QString::fromLatin1(t)), QStringLiteral("art.name")).toString();
  EXPECT_EQ(artists, (QStringList{"Day Train", "Day Train", "Day Train", "Other Band"}));
  EXPECT_EQ(One(QStringLiteral("SELECT lyrics FROM trk WHERE title='Bee Side'")).toString(), "buzz");
  // The pages show the current row, read again.
  EXPECT_EQ(props->ArtistName()->text(), "Day Train");
  EXPECT_EQ(list->item(2, 1)->text(), "Bee Side");

  // A track removed behind the grid's back: said, and the pages emptied and unable to write.
  const int sea = RowOf(QStringLiteral("Sea"));
  Sql(QStringLiteral("DELETE FROM trk WHERE title='Sea'"));
  GoTo(sea);
  EXPECT_EQ(messages, QStringList{"Cannot locate record!"});
  EXPECT_TRUE(list->item(2, 1)->text().isEmpty());
  EXPECT_TRUE(props->ArtistName()->text().isEmpty());
  EXPECT_FALSE(page->findChild<QPushButton*>(QStringLiteral("btnTrkUpdate"))->isEnabled());
  EXPECT_FALSE(page->findChild<QPushButton*>(QStringLiteral("btnAlbUpdate"))->isEnabled());
}

TEST_F(FrmLibProps, PagesFollowTheGridAndRememberTheirState) {
  Open();
  QStringList asked;
  props->confirm = [&](const QString& q) {
    asked << q;
    return false;
  };
  GoTo(RowOf(QStringLiteral("Ten")));
  // An edit not yet written stays while the row stays on the same album and artist ...
  props->AlbumName()->setText(QStringLiteral("typed"));
  props->Bio()->setPlainText(QStringLiteral("typed bio"));
  GoTo(RowOf(QStringLiteral("Nine")));
  EXPECT_EQ(props->AlbumName()->text(), "typed");
  EXPECT_EQ(props->TrackList()->item(2, 1)->text(), "Nine");
  EXPECT_EQ(asked, QStringList());
  // ... another album reloads the album page, after asking; the same artist keeps the artist page.
  GoTo(RowOf(QStringLiteral("Bee")));
  EXPECT_EQ(asked, QStringList{"The album page has changes that are not saved. Save them?"});
  EXPECT_EQ(props->AlbumName()->text(), "Album B");
  EXPECT_EQ(props->Bio()->toPlainText(), "typed bio");
  GoTo(RowOf(QStringLiteral("Sea")));
  EXPECT_EQ(asked.size(), 2);
  EXPECT_EQ(asked.value(1), "The artist page has changes that are not saved. Save them?");
  EXPECT_EQ(props->ArtistName()->text(), "Other Band");
  EXPECT_TRUE(props->Bio()->toPlainText().isEmpty());
  // Answered no: nothing was written.
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM alb WHERE name='typed'")).toInt(), 0);
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM art WHERE bio='typed bio'")).toInt(), 0);
  props->confirm = [](const QString&) { return true; };

  // Highlights and favourites of the artist.
  GoTo(RowOf(QStringLiteral("Ten")));
  props->Pages()->setCurrentIndex(TfrmLIBProps::ppArtist);
  props->OtherInfo()->setPlainText(QStringLiteral("Formed: 1980\nnin\nbee"));
  props->ArtistSubPages()->setCurrentIndex(4);
  Idle();
  ASSERT_EQ(props->HighlightList()->topLevelItemCount(), 2);
  EXPECT_EQ(props->HighlightList()->topLevelItem(0)->text(0), "Nine");
  Click("btnHighFav");
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM trk WHERE artfav<>0")).toInt(), 2);
  props->ArtistSubPages()->setCurrentIndex(3);
  Idle();
  EXPECT_EQ(props->FavouriteList()->topLevelItemCount(), 2);
  props->ArtistSubPages()->setCurrentIndex(2);
  Idle();
  ASSERT_EQ(props->ArtistAlbumList()->topLevelItemCount(), 2);

  // The "Properties" box hides the pages and is remembered; so are the chosen pages.
  auto* box = page->findChild<QCheckBox*>(QStringLiteral("chkProps"));
  ASSERT_NE(box, nullptr);
  box->setChecked(false);
  EXPECT_FALSE(props->isVisible());
  EXPECT_FALSE(LibIni().ReadBool(QStringLiteral("main"), QStringLiteral("prop_vis"), true));
  box->setChecked(true);
  page.reset();
  Open();
  EXPECT_EQ(props->Pages()->currentIndex(), int(TfrmLIBProps::ppArtist));
  EXPECT_EQ(props->ArtistSubPages()->currentIndex(), 2);

  // No rows: the pages are empty and cannot write.
  page->sBasicWHERE = TLibWhere{QStringLiteral("1=0"), {}};
  page->RefreshGridData(QStringLiteral("none"), false);
  Idle();
  EXPECT_TRUE(props->ArtistName()->text().isEmpty());
  EXPECT_FALSE(page->findChild<QPushButton*>(QStringLiteral("btnArtUpdate"))->isEnabled());
  EXPECT_FALSE(page->findChild<QPushButton*>(QStringLiteral("btnTrkUpdate"))->isEnabled());
}

// Edits on the pages are not dropped by clicking another row: the pages ask, and yes writes them.
TEST_F(FrmLibProps, UnsavedEditsAreSavedWhenTheUserSaysSo) {
  Open();
  page->resize(1000, 700);
  Idle();
  QStringList asked;
  props->confirm = [&](const QString& q) {
    asked << q;
    return true;
  };
  GoTo(RowOf(QStringLiteral("Ten")));
  props->TrackList()->item(2, 1)->setText(QStringLiteral("Ten (live)"));
  props->AlbumName()->setText(QStringLiteral("Album A+"));
  props->Bio()->setPlainText(QStringLiteral("a bio"));
  EXPECT_EQ(props->UnsavedPages().size(), 3);
  GoTo(RowOf(QStringLiteral("Sea")));
  EXPECT_EQ(asked, QStringList{"The track, album and artist pages have changes that are not saved. Save them?"});
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM trk WHERE title='Ten (live)'")).toInt(), 1);
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM alb WHERE name='Album A+'")).toInt(), 1);
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM art WHERE name='Night Train' AND bio='a bio'")).toInt(), 1);
  // The pages show the row clicked, with nothing left to save.
  EXPECT_EQ(props->TrackList()->item(2, 1)->text(), "Sea");
  EXPECT_EQ(props->ArtistName()->text(), "Other Band");
  EXPECT_TRUE(props->UnsavedPages().isEmpty());
  // Moving on without edits asks nothing.
  asked.clear();
  GoTo(RowOf(QStringLiteral("Bee")));
  EXPECT_TRUE(asked.isEmpty());
}

TEST_F(FrmLibProps, WebSourceScriptFillsAlbumAndArtistPagesUntilUpdate) {
  Open();
  GoTo(RowOf(QStringLiteral("Ten")));
  SetOnlineScriptTarget(page->PropsScriptTarget());
  TScriptHost host(skOnlineAlbum);
  host.SetText(QStringLiteral(
      "begin\n"
      "  on_Init(1);\n"
      "  on_setAlbum('Grabbed'); on_setYear('1999'); on_setGenre('Jazz'); on_setStyles('Cool');\n"
      "  on_setTones('Warm'); on_setType('Live'); on_setComment('A grabbed review.');\n"
      "  on_addCredit('Piano', 'P'); on_addCredit('', 'nobody');\n"
      "  on_setArtist('Grabbed Artist'); on_setArtBio('Born.'); on_setArtOther('x: y'); on_setArtGenre('Bop');\n"
      "end."));
  ASSERT_TRUE(host.CompileScript(true)) << host.Results().join(u'\n').toStdString();
  EXPECT_EQ(props->AlbumName()->text(), "Grabbed");
  EXPECT_EQ(props->Review()->toPlainText(), "A grabbed review.");
  EXPECT_EQ(props->Credits()->rowCount(), 1);
  EXPECT_EQ(props->ArtistName()->text(), "Grabbed Artist");
  EXPECT_EQ(props->Bio()->toPlainText(), "Born.");
  // Nothing written yet.
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM alb WHERE name='Grabbed'")).toInt(), 0);
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM art WHERE bio='Born.'")).toInt(), 0);
  Click("btnAlbUpdate");
  Click("btnArtUpdate");
  EXPECT_EQ(One(QStringLiteral("SELECT albyear || albgenre || albstyles || albtones || albtype || credits FROM alb "
                               "WHERE name='Grabbed'")).toString(),
            "1999JazzCoolWarmLivePiano=P;");
  EXPECT_EQ(One(QStringLiteral("SELECT name || artgenre || bio FROM art WHERE bio='Born.'")).toString(), "Grabbed ArtistBopBorn.");
  // on_Init(2) clears only the artist page.
  host.SetText(QStringLiteral("begin on_Init(2); end."));
  ASSERT_TRUE(host.CompileScript(true));
  EXPECT_TRUE(props->ArtistName()->text().isEmpty());
  EXPECT_EQ(props->AlbumName()->text(), "Grabbed");
  // Pictures are downloaded into the current slots as changes; a failed download changes nothing.
  const QByteArray png = PngFile(QStringLiteral("web.png"), 16, 12);
  TPictureServer server(png);
  props->AlbumPictures()->Choose(asBack);
  props->ArtistPictures()->Choose(1);
  host.SetText(QStringLiteral("begin on_setPicture('%1'); on_setArtPicture('%1'); on_setArtPicture('%2'); end.")
                   .arg(server.Url("/cover.png"), server.Url("/gone.png")));
  ASSERT_TRUE(host.CompileScript(true));
  EXPECT_TRUE(props->AlbumPictures()->Holders()[asBack].bUpdated);
  EXPECT_EQ(props->AlbumPictures()->Holders()[asBack].pic, png);
  EXPECT_EQ(props->AlbumPictures()->SlotButton(asBack)->text(), "*");
  EXPECT_EQ(props->ArtistPictures()->Holders()[1].pic, png);
  EXPECT_EQ(props->ArtistPictures()->SizeLabel()->text(), "16 x 12");
  EXPECT_EQ(One(QStringLiteral("SELECT count(*) FROM alb WHERE pic_back IS NOT NULL")).toInt(), 0);
  Click("btnAlbUpdate");
  EXPECT_EQ(One(QStringLiteral("SELECT pic_back_type FROM alb WHERE pic_back IS NOT NULL")).toString(), "png");

  // The page gone, the routines have no target.
  page.reset();
  EXPECT_EQ(OnlineScriptTarget(), nullptr);
}

TEST_F(FrmLibProps, WebPageAboveTheGridIsMadeOnDemandAndRemembered) {
  Open();
  GoTo(0);
  EXPECT_EQ(page->WebPage(), nullptr);
  auto* online = page->findChild<QToolButton*>(QStringLiteral("btnLibOnline"));
  ASSERT_NE(online, nullptr);
  online->click();
  Idle();
  ASSERT_NE(page->WebPage(), nullptr);
  EXPECT_TRUE(page->WebPage()->isVisible());
  EXPECT_TRUE(page->Grid()->isVisible());
  EXPECT_TRUE(LibIni().ReadBool(QStringLiteral("main"), QStringLiteral("online-down"), false));
  // Without a web-source script a search has nothing to do.
  QSignalSpy said(page->WebPage(), &TWebSourcePage::message);
  auto* artist = page->findChild<QAction*>(QStringLiteral("miLibWebArtist"));
  ASSERT_NE(artist, nullptr);
  artist->trigger();
  ASSERT_EQ(said.count(), 1);
  EXPECT_EQ(said[0][0].toString(), "Nothing to do!!");
  online->click();
  Idle();
  EXPECT_FALSE(page->WebPage()->isVisible());
  EXPECT_FALSE(LibIni().ReadBool(QStringLiteral("main"), QStringLiteral("online-down"), true));
}

TEST_F(FrmLibProps, LyricsBoxCommandsAndTheirFailures) {
  Open();
  GoTo(RowOf(QStringLiteral("Bee")));
  // Open: a text file's content into the box; a missing file is said and changes nothing.
  const QString text = dir.filePath(QStringLiteral("words.txt"));
  QFile f(text);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("First line\nSecond line \xC3\xA9\n");
  f.close();
  QString chosen = text;
  props->openFile = [&](const QString&) { return chosen; };
  Click("btnLyrOpen");
  EXPECT_EQ(props->Lyrics()->toPlainText(), QString::fromUtf8("First line\nSecond line \xC3\xA9\n"));
  chosen = dir.filePath(QStringLiteral("missing.txt"));
  Click("btnLyrOpen");
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith(QStringLiteral("File does not exist ?!"))) << qPrintable(messages[0]);
  EXPECT_TRUE(props->Lyrics()->toPlainText().startsWith(QStringLiteral("First line")));

  // Export: written where chosen; a folder that does not exist is said.
  QString target = dir.filePath(QStringLiteral("out.txt"));
  props->saveFile = [&](const QString&, const QString&) { return target; };
  Click("btnLyrExport");
  QFile out(target);
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(out.readAll()), props->Lyrics()->toPlainText());
  target = dir.filePath(QStringLiteral("no/such/folder/out.txt"));
  Click("btnLyrExport");
  ASSERT_EQ(messages.size(), 2);
  EXPECT_TRUE(messages[1].startsWith(QStringLiteral("Could not create file"))) << qPrintable(messages[1]);

  // The web search asks for the row's artist and title.
  QUrl asked;
  props->openUrl = [&](const QUrl& url) {
    asked = url;
    return true;
  };
  Click("btnLyrWeb");
  const QString query = asked.query(QUrl::FullyDecoded).replace(u'+', u' ');
  EXPECT_TRUE(query.contains(QStringLiteral("Night Train"))) << qPrintable(asked.toString());
  EXPECT_TRUE(query.contains(QStringLiteral("Bee"))) << qPrintable(asked.toString());
  // Clear empties the box; nothing is written before Update.
  Click("btnLyrClear");
  EXPECT_TRUE(props->Lyrics()->toPlainText().isEmpty());
  EXPECT_TRUE(One(QStringLiteral("SELECT coalesce(lyrics,'') FROM trk WHERE title='Bee'")).toString().isEmpty());
}

}  // namespace
