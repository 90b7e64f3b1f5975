// Copy and paste of tags: the "Paste tag" window driven offscreen over copies of fixtures, the queue,
// the choice of fields and the undo of the whole run; python3-mutagen reads the files.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QBuffer>
#include <QListWidget>
#include <QPushButton>
#include <QtTest/QTest>

#include "app/base/ini_file.h"
#include "app/base/journal.h"
#include "app/base/settings.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "test_app.h"
#include "test_files.h"
#include "workbench/music_folder_test.h"
#include "workbench/tag_paste.h"
#include "workbench/tag_peer.h"
#include "workbench/ui/frm_paste_tag.h"
#include "workbench/working_list.h"

// The PrintTo overload sits in Qt's namespace so that gtest finds it by argument-dependent lookup
// and prints a QString as quoted text in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace zeb {
namespace {

const QString kData = QStringLiteral(ZEB_TEST_DATA);

// The picture is a 12 by 12 image of one color, encoded as JPEG in memory; the tests compare these
// exact bytes, by MD5, with the pictures found in the targets after the paste.
QByteArray Jpeg(QColor color) {
  QImage image(12, 12, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG");
  return bytes;
}

class PasteTagTest : public MusicFolderTest {
 protected:
  // The settings files are opened in a home folder inside the test's temporary directory, so the
  // paste options the window keeps are stored there; LoadPasteTagOptions reads them back later.
  void SetUp() override {
    TestApp();
    MusicFolderTest::SetUp();
    ASSERT_TRUE(OpenSettingsFiles(dir_.path() + QStringLiteral("/home/")));
    cover_ = Jpeg(Qt::darkCyan);
  }
  // Undoes SetUp in reverse order: the settings files are closed before the base class tears down
  // the folder they live in.
  void TearDown() override {
    CloseSettingsFiles();
    MusicFolderTest::TearDown();
  }

  // The copy gets owner read and write permission, so it can be written even when the fixture is
  // read-only. It then gets its own title and album, the artist "Artist of <name>", the user field
  // MOODY and, if given, a front cover of picture type 3. With listed false the file stays out of
  // the working list, which is how a source is kept from also being a target.
  QString Make(const char* fixture, const QString& name, const QString& title, const QString& album,
               const QByteArray& picture = {}, bool listed = true) {
    const QString f = root_ + u'/' + name;
    EXPECT_TRUE(QFile::copy(kData + u'/' + QLatin1String(fixture), f));
    QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner);
    TUNItag t;
    EXPECT_TRUE(t.ReadFromFile(f));
    t.FieldSet(fldTitle, title);
    t.FieldSet(fldAlbum, album);
    t.FieldSet(fldArtist, QStringLiteral("Artist of ") + name);
    t.ExtraFieldsAdd(QStringLiteral("MOODY"), QStringLiteral("old user value"), false);
    if (!picture.isEmpty()) t.AddPicture(picture, QStringLiteral("front"), QStringLiteral("jpg"), 3);
    EXPECT_TRUE(t.SaveToFile());
    if (listed) {
      EXPECT_TRUE(tag_.ReadFromFile(f));
      list_.TagRow(f, 0);
    }
    return f;
  }

  std::unique_ptr<TfrmPasteTag> Window(const QString& source) {
    // The row predicate accepts every row. Messages and questions are recorded instead of shown,
    // and answer_ decides what each confirmation returns.
    auto w = std::make_unique<TfrmPasteTag>(list_, source, [](int) { return true; });
    w->showMessage = [this](const QString& text) { messages_ << text; };
    w->confirm = [this](const QString& q) {
      questions_ << q;
      return answer_;
    };
    w->show();
    return w;
  }
  // Entries are checked by index in the window's field list, where field constants and
  // kPastePictures or kPasteUserFields share one numbering.
  static void Check(TfrmPasteTag& w, int entry) { w.Fields()->item(entry)->setCheckState(Qt::Checked); }

  QByteArray cover_;
  TUNItag tag_;
  TWorkingList list_{tag_};
  QStringList messages_, questions_;
  bool answer_ = true;
};

TEST_F(PasteTagTest, PastesTheAlbumAndThePictureIntoTenFilesAndUndoesIt) {
  const QString source = Make("mp3/cbr128_stereo_44k.mp3", QStringLiteral("source.mp3"), QStringLiteral("Source Title"),
                              QStringLiteral("Source Album"), cover_);
  QStringList targets;
  std::vector<QByteArray> before;
  for (int i = 1; i <= 10; ++i) {
    // Odd i gives an MP3 and even i a FLAC, so the targets run t01.mp3, t02.flac, … t10.flac; the
    // second argument pads i to two digits.
    const char* fixture = i % 2 ? "mp3/cbr128_stereo_44k.mp3" : "flac/stereo_22k.flac";
    const QString name = QStringLiteral("t%1.%2").arg(i, 2, 10, QLatin1Char('0')).arg(i % 2 ? "mp3" : "flac");
    targets << Make(fixture, name, QStringLiteral("Title %1").arg(i), QStringLiteral("Old Album"));
    before.push_back(ReadAll(targets.last()));
  }
  const QByteArray sourceBytes = ReadAll(source);

  auto w = Window(source);
  // Nothing is pasted, nor any tag removed, unless the user asks for it.
  EXPECT_FALSE(w->findChild<QCheckBox*>(QStringLiteral("chkAll"))->isChecked());
  EXPECT_FALSE(w->findChild<QCheckBox*>(QStringLiteral("chkRemove"))->isChecked());
  ASSERT_EQ(w->Fields()->count(), kPasteEntryCount);
  EXPECT_EQ(w->Fields()->item(kPastePictures)->text(), QStringLiteral("Pictures"));
  EXPECT_EQ(w->Fields()->item(fldAlbum)->text(), QStringLiteral("Album"));
  EXPECT_EQ(w->Fields()->item(kPasteUserFields)->text(), QStringLiteral("User Fields"));
  EXPECT_EQ(w->StatusText(), QStringLiteral("Ready..."));
  Check(*w, fldAlbum);
  Check(*w, kPastePictures);

  // Declined: nothing happens.
  answer_ = false;
  // The first Start is declined. Exactly one question is asked, it names all ten files, and the
  // first target keeps its bytes.
  QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnStart")), Qt::LeftButton);
  ASSERT_EQ(questions_.size(), 1);
  EXPECT_TRUE(questions_[0].contains(QStringLiteral("10 file(s)"))) << questions_[0].toStdString();
  EXPECT_EQ(ReadAll(targets[0]), before[0]);

  answer_ = true;
  QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnStart")), Qt::LeftButton);
  // The confirmed run writes all ten targets and fails none, and the source's bytes are left as
  // they were.
  EXPECT_EQ(w->Job().Written(), 10);
  EXPECT_TRUE(w->Job().FailedRows().empty());
  EXPECT_EQ(ReadAll(source), sourceBytes);
  for (int i = 0; i < 10; ++i) {
    const TPeerTags peer = PeerTags(targets[i]);
    const bool mp3 = targets[i].endsWith(QLatin1String(".mp3"));
    // ID3v2 keeps album and title in the TALB and TIT2 frames, Vorbis comments in ALBUM and TITLE.
    // Only Album and Pictures were checked, so each target keeps its own title; target i holds
    // "Title i+1" because the list is zero-based.
    EXPECT_EQ(peer.Value(mp3 ? QStringLiteral("TALB") : QStringLiteral("ALBUM")), QStringLiteral("Source Album")) << i;
    EXPECT_EQ(peer.Value(mp3 ? QStringLiteral("TIT2") : QStringLiteral("TITLE")), QStringLiteral("Title %1").arg(i + 1));
    ASSERT_EQ(peer.pictures.size(), 1u) << i;
    EXPECT_EQ(peer.pictures[0].md5, Md5(cover_));
    EXPECT_EQ(peer.pictures[0].type, 3);
    // The row shows the file and the write's result.
    const int row = list_.FindFileRow(targets[i]);
    // "%l" is the column code under which the row shows the album.
    EXPECT_EQ(list_.Cell(row, QStringLiteral("%l")), QStringLiteral("Source Album"));
    EXPECT_FALSE(list_.Cell(row, col::Result).isEmpty());
  }
  // The choice is kept for the next time.
  const TPasteTagOptions kept = LoadPasteTagOptions();
  // Only the checked entries are kept as chosen, and "all" and "remove" stay off; the kept list
  // has 60 entries.
  EXPECT_TRUE(kept.Pasted(fldAlbum) && kept.Pasted(kPastePictures));
  EXPECT_FALSE(kept.Pasted(fldTitle) || kept.all || kept.remove);
  EXPECT_EQ(kept.flds.size(), 60);

  // One undo brings every file back as it was.
  EXPECT_EQ(LastBatchCaption(), QStringLiteral("Paste tag"));
  QStringList problems;
  // The whole run is one batch, so a single undo must restore every target byte for byte.
  ASSERT_TRUE(UndoLastBatch(&problems)) << problems.join(u'\n').toStdString();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ReadAll(targets[i]), before[std::size_t(i)]) << i;
}

// The source was once in its own queue when it was processable: pasting into itself. The queue now
// leaves out every spelling of the source's path.
TEST_F(PasteTagTest, TheSourceIsNeverInTheQueue) {
  // The source is listed twice more under other spellings: a symbolic link and a path through
  // "/./". It is also named as "sub/../a.flac", and still only b.flac is queued.
  const QString source = Make("flac/stereo_22k.flac", QStringLiteral("a.flac"), QStringLiteral("A"), QStringLiteral("X"));
  Make("flac/stereo_22k.flac", QStringLiteral("b.flac"), QStringLiteral("B"), QStringLiteral("Y"));
  ASSERT_TRUE(QFile::link(source, root_ + QStringLiteral("/link.flac")));
  for (const QString& other : {root_ + QStringLiteral("/link.flac"), root_ + QStringLiteral("/./a.flac")}) {
    ASSERT_TRUE(tag_.ReadFromFile(other));
    list_.TagRow(other, 0);
  }
  const auto queue = BuildPasteQueue(list_, root_ + QStringLiteral("/sub/../a.flac"), {});
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_TRUE(queue[0].file.endsWith(QLatin1String("/b.flac")));
  // Row mode's selection and skip come from the window's predicate.
  EXPECT_TRUE(BuildPasteQueue(list_, source, [](int) { return false; }).empty());

  // Nothing to do: the source alone.
  TWorkingList alone(tag_);
  // This list holds nothing but the source, so Start has no target. It shows one message and
  // returns false.
  ASSERT_TRUE(tag_.ReadFromFile(source));
  alone.TagRow(source, 0);
  TfrmPasteTag w(alone, source, {});
  w.showMessage = [this](const QString& text) { messages_ << text; };
  EXPECT_FALSE(w.Start());
  EXPECT_EQ(messages_, QStringList{QStringLiteral("Nothing to do!!")});
}

TEST_F(PasteTagTest, TheChosenEntriesDecideWhatChanges) {
  // The source stays out of the list, so the queue built from list_ holds only t.flac. Its user
  // fields are swapped for one SOURCE FIELD, and it gets the initial key "Am".
  const QString source = Make("flac/stereo_22k.flac", QStringLiteral("source.flac"), QStringLiteral("Source Title"),
                              QStringLiteral("Source Album"), cover_, false);
  {
    TUNItag s;
    ASSERT_TRUE(s.ReadFromFile(source));
    s.ExtraFieldsRemove();
    s.ExtraFieldsAdd(QStringLiteral("SOURCE FIELD"), QStringLiteral("from the source"), false);
    s.FieldSet(fldInitialKey, QStringLiteral("Am"));
    ASSERT_TRUE(s.SaveToFile());
  }
  const QString t = Make("flac/stereo_22k.flac", QStringLiteral("t.flac"), QStringLiteral("Own Title"), QStringLiteral("Own Album"));
  // Each case gives the entries to check, the all and remove flags, and the values t.flac must
  // hold afterwards. An empty string means the field is absent. As the second case shows, the
  // initial key travels with the User Fields entry.
  struct TCase {
    const char* what;
    std::vector<int> entries;
    bool all, remove;
    QString title, album, artist, userField, oldUserField, key;
    std::size_t pictures;
  } cases[] = {
      {"pictures only", {kPastePictures}, false, false, "Own Title", "Own Album", "Artist of t.flac", "", "old user value", "", 1},
      {"user fields carry field 57", {kPasteUserFields}, false, false, "Own Title", "Own Album", "Artist of t.flac",
       "from the source", "", "Am", 0},
      {"remove first: only the title is left", {fldTitle}, false, true, "Source Title", "", "", "", "", "", 0},
      {"all", {}, true, false, "Source Title", "Source Album", "Artist of source.flac", "from the source", "", "Am", 1},
  };
  const QByteArray original = ReadAll(t);
  for (const TCase& c : cases) {
    // Writing the original bytes back before each case keeps the cases from building on one
    // another.
    WriteAll(t, original);
    TPasteTagOptions o;
    for (int e : c.entries) o.SetChecked(e, true);
    o.all = c.all;
    o.remove = c.remove;
    TPasteTags job(list_);
    ASSERT_TRUE(job.Run(source, BuildPasteQueue(list_, source, {}), o));
    ASSERT_EQ(job.Written(), 1) << c.what;
    TUNItag r;
    ASSERT_TRUE(r.ReadFromFile(t));
    EXPECT_EQ(r.FieldGet(fldTitle), c.title) << c.what;
    EXPECT_EQ(r.FieldGet(fldAlbum), c.album) << c.what;
    EXPECT_EQ(r.FieldGet(fldArtist), c.artist) << c.what;
    EXPECT_EQ(r.ExtraFieldGet(QStringLiteral("SOURCE FIELD")), c.userField) << c.what;
    EXPECT_EQ(r.ExtraFieldGet(QStringLiteral("MOODY")), c.oldUserField) << c.what;
    EXPECT_EQ(r.FieldGet(fldInitialKey), c.key) << c.what;
    EXPECT_EQ(std::size_t(r.PicCount()), c.pictures) << c.what;
    // The same title and picture count are checked as python3-mutagen reads them, not only through
    // the program's own reader.
    const TPeerTags peer = PeerTags(t);
    EXPECT_EQ(peer.Value(QStringLiteral("TITLE")), c.title) << c.what;
    EXPECT_EQ(peer.pictures.size(), c.pictures) << c.what;
  }
}

TEST_F(PasteTagTest, FailuresAndEscape) {
  const QString source = Make("flac/stereo_22k.flac", QStringLiteral("source.flac"), QStringLiteral("S"),
                              QStringLiteral("Source Album"), {}, false);
  const QString broken = Make("flac/stereo_22k.flac", QStringLiteral("a.flac"), QStringLiteral("A"), QStringLiteral("Old"));
  const QString b = Make("flac/stereo_22k.flac", QStringLiteral("b.flac"), QStringLiteral("B"), QStringLiteral("Old"));
  const QString c = Make("flac/stereo_22k.flac", QStringLiteral("c.flac"), QStringLiteral("C"), QStringLiteral("Old"));
  const QByteArray junk(2048, 'j');
  // 2048 bytes of 'j' make a.flac unreadable as audio, so it becomes the broken source and, later,
  // the broken target.
  WriteAll(broken, junk);

  // A missing source, then one that cannot be read, stop before anything is asked or written.
  auto w = Window(root_ + QStringLiteral("/gone.flac"));
  Check(*w, fldAlbum);
  EXPECT_FALSE(w->Start());
  EXPECT_TRUE(messages_.last().startsWith(QStringLiteral("File does not exist ?!\n")));
  // An unreadable source is rejected with its path. Neither failure gets as far as the
  // confirmation question.
  w->SetSource(broken);
  EXPECT_FALSE(w->Start());
  EXPECT_EQ(messages_.last(), QStringLiteral("INVALID file\n") + broken);
  EXPECT_TRUE(questions_.isEmpty());

  // A file that cannot be read is skipped (and left alone); Escape after the first written file stops
  // the run there.
  w->SetSource(source);
  // The abort question is answered yes, but only if it is exactly this text.
  w->confirmAbort = [](const QString& q) { return q == QStringLiteral("Abort operation ?"); };
  int done = 0;
  // rowDone runs after each row, in list order. The first call is for the broken a.flac and the
  // second for b.flac, so rejecting on the second call stops the run before c.flac.
  w->rowDone = [&](int) {
    EXPECT_TRUE(w->Running());
    EXPECT_EQ(w->StatusText(), QStringLiteral("Please wait. Press ESC to abort"));
    if (++done == 2) w->reject();
  };
  // Start still returns true for a run that was cancelled partway through; the cancellation shows
  // through Job().Cancelled().
  ASSERT_TRUE(w->Start());
  EXPECT_TRUE(w->Job().Cancelled());
  EXPECT_EQ(ReadAll(broken), junk);
  EXPECT_EQ(list_.Cell(list_.FindFileRow(broken), col::Result), QStringLiteral("Error(s)!"));
  TUNItag r;
  ASSERT_TRUE(r.ReadFromFile(b));
  EXPECT_EQ(r.FieldGet(fldAlbum), QStringLiteral("Source Album"));
  ASSERT_TRUE(r.ReadFromFile(c));
  EXPECT_EQ(r.FieldGet(fldAlbum), QStringLiteral("Old"));
  EXPECT_FALSE(w->Running());
  EXPECT_EQ(w->StatusText(), QStringLiteral("Ready..."));
  // Rejecting during a run only cancels it; the window stays open and goes back to "Ready...".
  EXPECT_TRUE(w->isVisible());
  // A screenshot of the window is saved only when ZEB_SCREENSHOT_DIR is set.
  if (!qEnvironmentVariableIsEmpty("ZEB_SCREENSHOT_DIR"))
    w->grab().save(qEnvironmentVariable("ZEB_SCREENSHOT_DIR") + QStringLiteral("/paste_tag.png"));
}

}  // namespace
}  // namespace zeb
