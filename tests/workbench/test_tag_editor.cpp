// The full tag editor, the properties window and "Select values", driven offscreen through their pages
// on copies of fixtures (MP3 with ID3v2 and Lyrics3, FLAC, M4A); python3-mutagen reads what was written.
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest/QTest>

#include <memory>

#include "app/base/ini_file.h"
#include "app/base/settings.h"
#include "app/base/tag_globals.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "test_app.h"
#include "test_files.h"
#include "workbench/music_folder_test.h"
#include "workbench/picture_format.h"
#include "workbench/tag_peer.h"
#include "workbench/ui/edit_grid.h"
#include "workbench/ui/frm_extra_fields.h"
#include "workbench/ui/frm_properties.h"
#include "workbench/ui/frm_tag_edit.h"
#include "workbench/ui/tag_edit_source.h"
#include "workbench/working_list.h"
#include "workbench/working_list_model.h"

// PrintTo is declared between Qt's namespace macros so that googletest's argument-dependent lookup
// on QString finds it, and failing QString values print as quoted text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace zeb {
namespace {

// Root of the fixture files, taken from the ZEB_TEST_DATA macro the build defines; Make copies
// from here, so the fixtures themselves are never written.
const QString kData = QStringLiteral(ZEB_TEST_DATA);

// Encodes a size by size square of one colour in the given Qt image format and returns the bytes.
// The result of save is not checked, so the BMP caller asserts the bytes are non-empty. The
// default of 8 gives the "8 x 8" preview size expected for the old cover.
QByteArray ImageBytes(const char* format, QColor color, int size = 8) {
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// Fixture for the editor tests. MusicFolderTest gives each test a music folder (dir_, root_), and
// Make fills the working list one row per listed file, starting at row 1, which OpenGrid selects.
class TagEditorTest : public MusicFolderTest {
 protected:
  // TestApp runs first so an application object exists before any widget is built; the settings
  // files live under the test folder's home/ subfolder.
  void SetUp() override {
    TestApp();
    MusicFolderTest::SetUp();
    ASSERT_TRUE(OpenSettingsFiles(dir_.path() + QStringLiteral("/home/")));
    // The red 8 by 8 JPEG is the cover Make puts in every file; later checks compare picture
    // checksums against these exact bytes.
    oldJpeg_ = ImageBytes("JPEG", Qt::red);
  }
  // The editor is destroyed before the grid because it was handed source_, which was built over
  // *grid_; the Lyrics3 global is switched off so the next test starts from the default.
  void TearDown() override {
    editor_.reset();
    grid_.reset();
    TagGlobals().uselyrics3 = false;
    CloseSettingsFiles();
    MusicFolderTest::TearDown();
  }

  // A copy of fixture named name, with a title, an old cover and, for MP3, an ID3v1 tag with a
  // Lyrics3 block beside the ID3v2 tag. Listed in the working list.
  QString Make(const QString& fixture, const QString& name, bool listed = true) {
    // QFile::copy does not overwrite an existing target, so each name can be made once per test.
    const QString f = root_ + u'/' + name;
    EXPECT_TRUE(QFile::copy(kData + u'/' + fixture, f)) << fixture.toStdString();
    // Owner read and write, so the copy can be rewritten whatever permissions it arrived with.
    QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner);
    TUNItag t;
    EXPECT_TRUE(t.ReadFromFile(f));
    t.FieldSet(fldTitle, QStringLiteral("Old ") + name);
    t.FieldSet(fldAlbum, QStringLiteral("Old Album"));
    // Clearing first leaves every file with exactly one picture, the old cover, which the
    // PictureCount() == 1 checks rely on.
    t.ClearPictures();  // the M4A fixture comes with covers of its own
    t.AddPicture(oldJpeg_, QStringLiteral("old cover"), QStringLiteral("jpeg"), 3);
    // For MP3 the tag with the "Old" title is saved first; the long title and the lyrics go only
    // through the second save with the Lyrics3 switch on. So a.mp3 ends with "Old a.mp3" in its
    // ID3v2 view and "A Lyrics3 title longer than thirty characters a.mp3" in the other view,
    // which the Lyrics3 and properties tests tell apart.
    if (t.TagFamily() == tfID3) {
      EXPECT_TRUE(t.SaveToFile(2));
      // The ID3v1 view with a Lyrics3 block: a title longer than ID3v1 holds, and lyrics.
      TagGlobals().uselyrics3 = true;
      t.FieldSet(fldTitle, QStringLiteral("A Lyrics3 title longer than thirty characters ") + name);
      t.FieldSet(fldLyrics, QStringLiteral("lyrics three"));
      EXPECT_TRUE(t.SaveToFile(1));
      TagGlobals().uselyrics3 = false;
      // Reading the file back confirms both tags are present before any test uses it.
      EXPECT_TRUE(t.ReadFromFile(f));
      EXPECT_TRUE(t.Data().TagExists1LYR && t.Data().TagExists2);
    } else {
      EXPECT_TRUE(t.SaveToFile());
    }
    // Unlisted copies only exist on disk; listed ones are read into tag_ and appended as the next
    // grid row.
    if (listed) {
      EXPECT_TRUE(tag_.ReadFromFile(f));
      list_.TagRow(f, 0);
    }
    return f;
  }

  // Row 1 is the first file Make listed; the source is what lets the editor and the properties
  // window move the grid's current row on Previous and Next.
  void OpenGrid() {
    grid_ = std::make_unique<TEditGrid>(model_);
    grid_->resize(900, 300);
    grid_->SetCurrentRow(1);
    source_ = std::make_unique<TGridTagEditSource>(*grid_);
  }

  // An existing grid is reused, so a test can rebuild the grid first; assigning editor_ destroys
  // any earlier editor. The hooks replace dialogs: each question is recorded and answered yes,
  // errors are recorded instead of shown, and URLs are recorded and reported as opened rather than
  // launched. Idle lets the shown window finish loading before the test reads it.
  TfrmTagEdit& OpenEditor() {
    if (!grid_) OpenGrid();
    editor_ = std::make_unique<TfrmTagEdit>(tag_, 1, source_.get());
    editor_->confirm = [this](const QString& q) {
      questions_ << q;
      return true;
    };
    editor_->showError = [this](const QString& text) { errors_ << text; };
    editor_->openUrl = [this](const QUrl& url) {
      opened_ << url;
      return true;
    };
    editor_->show();
    Idle();
    return *editor_;
  }

  // Returns null for fields whose control is not a line edit, such as the Tones combo box or the
  // lyrics text box.
  QLineEdit* Line(int field) { return qobject_cast<QLineEdit*>(editor_->FieldControl(field)); }
  // Clears the control, then types key by key, so the editor gets the same edit signals a user
  // would cause. A failed assertion ends only this helper, not the calling test.
  void Type(int field, const QString& text) {
    QLineEdit* e = Line(field);
    ASSERT_NE(e, nullptr) << field;
    e->clear();
    QTest::keyClicks(e, text);
  }
  // Pages are found by object name, for example "tsLyrics"; Idle lets the page change take effect
  // before the next step.
  void Page(const char* name) {
    editor_->Pages()->setCurrentWidget(editor_->findChild<QWidget*>(QString::fromLatin1(name)));
    Idle();
  }
  // The mouse click goes through QTest as a real press and release, and Idle then processes what
  // the click queued.
  void Click(const char* button) {
    auto* b = editor_->findChild<QPushButton*>(QString::fromLatin1(button));
    ASSERT_NE(b, nullptr) << button;
    QTest::mouseClick(b, Qt::LeftButton);
    Idle();
  }
  // Expects items already present in both columns of the row, as in the rows that the editor's add
  // buttons create.
  static void SetRow(QTableWidget* t, int row, const QString& a, const QString& b) {
    t->item(row, 0)->setText(a);
    t->item(row, 1)->setText(b);
  }

  // list_ is built from tag_, and model_ from list_, so the members are declared, and therefore
  // constructed, in that order.
  QByteArray oldJpeg_;
  TUNItag tag_;
  TWorkingList list_{tag_};
  TWorkingListModel model_{list_};
  std::unique_ptr<TEditGrid> grid_;
  std::unique_ptr<TGridTagEditSource> source_;
  std::unique_ptr<TfrmTagEdit> editor_;
  QStringList questions_, errors_;
  QList<QUrl> opened_;
};

// One tag family per case: the fixture path under kData, and the extension used for the copies'
// names and as the test name suffix.
struct TFamilyCase {
  const char* fixture;
  const char* ext;
};

class TagEditorFamilies : public TagEditorTest, public ::testing::WithParamInterface<TFamilyCase> {};

// A pass through every page of the editor on file a, then Save & Next, then a read-back of a
// through both the program and the peer.
TEST_P(TagEditorFamilies, EditsEveryKindOfValueSavesAndStepsToTheNextFile) {
  const TFamilyCase c = GetParam();
  // The xtra_tones setting supplies the Tones combo's list, hence the three entries checked below.
  ZebIni().WriteString(QStringLiteral("General"), QStringLiteral("xtra_tones"), QStringLiteral("Bright,Dark,Warm"));
  const QString a = Make(QString::fromLatin1(c.fixture), QStringLiteral("a.") + QLatin1String(c.ext));
  const QString b = Make(QString::fromLatin1(c.fixture), QStringLiteral("b.") + QLatin1String(c.ext));
  const QString png = root_ + QStringLiteral("/front cover.png");
  const QByteArray pngBytes = ImageBytes("PNG", Qt::blue, 16);
  // A 16 by 16 blue PNG, so the preview size visibly changes from the old cover's "8 x 8".
  WriteAll(png, pngBytes);

  TfrmTagEdit& w = OpenEditor();
  ASSERT_EQ(w.CurrentFile(), a);
  const int family = tag_.TagFamily();
  EXPECT_FALSE(w.Lyrics3Mode()) << "an ID3v2 tag beside the Lyrics3 block opens in ID3v2 mode by default";
  EXPECT_EQ(w.FieldText(fldTitle), QStringLiteral("Old a.") + QLatin1String(c.ext));
  ASSERT_EQ(w.PictureCount(), 1);
  EXPECT_EQ(w.Pictures()->item(0, 2)->text(), QStringLiteral("jpg"));
  EXPECT_EQ(w.PreviewSizeText(), QStringLiteral("8 x 8"));
  // The expected title by family; ID3 files open in ID3v2 mode here, so they expect "Edit ID3v2",
  // not the Lyrics3 title.
  const QString caption = family == tfID3 ? "Edit ID3v2" : family == tfVorbis ? "Edit Vorbis comment" : "Edit MP4 tag";
  EXPECT_EQ(w.windowTitle(), caption);

  // Standard page, typed.
  Type(fldAlbum, QStringLiteral("Editor Album"));
  Type(fldArtist, QStringLiteral("Simon & Garfunkel"));
  Type(fldTitle, QStringLiteral("New Title"));
  Type(fldTrack, QStringLiteral("3"));
  Type(fldYear, QStringLiteral("2021"));
  Type(fldComposer, QStringLiteral("Paul"));
  w.SetFieldText(fldGenre, QStringLiteral("Rock"));
  // Tones through "Select values": Warm is in the text already, the other two are ticked.
  auto* tones = qobject_cast<QComboBox*>(w.FieldControl(fldTones));
  ASSERT_NE(tones, nullptr);
  EXPECT_EQ(tones->count(), 3);
  // The text holds lower-case "warm", yet the result reads "Warm": ticked values are written back
  // joined by commas, in list order and with the list's spelling.
  tones->setCurrentText(QStringLiteral("warm"));
  {
    // The scope destroys the dialog once accept has written the result into the combo.
    TfrmExtraFields select(tones, &w);
    select.SelectAll(true);
    select.accept();
  }
  EXPECT_EQ(w.FieldText(fldTones), QStringLiteral("Bright,Dark,Warm"));

  // Extended.
  Page("tsExtended");
  Type(fldSubtitle, QStringLiteral("The Subtitle"));
  Type(fldConductor, QStringLiteral("Herbert"));
  w.findChild<QCheckBox*>(QStringLiteral("chkField31"))->setChecked(true);

  // User fields and sorting.
  Page("tsUser");
  Click("btnUserAdd");
  ASSERT_GE(w.UserFields()->rowCount(), 1);
  // The new row is the last one, since user fields from the fixture may sit above it.
  const int userRow = w.UserFields()->rowCount() - 1;
  SetRow(w.UserFields(), userRow, QStringLiteral("MYFIELD"), QStringLiteral("my value"));
  // Reload fills the sorting table and Copy All fills its third column. Row 0 then holds the
  // artist; row 3 (the sort title, which is read back empty) is cleared by Delete.
  Click("btnSortReload");
  Click("btnSortCopyAll");
  EXPECT_EQ(w.Sorting()->item(0, 2)->text(), QStringLiteral("Simon & Garfunkel"));
  w.Sorting()->setCurrentCell(3, 2);
  Click("btnSortDelete");  // no sort title
  EXPECT_TRUE(w.Sorting()->item(3, 2)->text().isEmpty());

  // Lyrics.
  Page("tsLyrics");
  qobject_cast<QPlainTextEdit*>(w.FieldControl(fldLyrics))->setPlainText(QStringLiteral("la la la\nsecond line"));
  Type(fldLyricist, QStringLiteral("Writer"));

  // Pictures: the old one removed, a new one added from a file.
  Page("tsPictures");
  // Row 0 is the old cover; the confirm hook answers yes, so the picture goes and the question
  // text is recorded.
  w.Pictures()->setCurrentCell(0, 0);
  Click("btnPicRemove");
  EXPECT_EQ(questions_.last(), QStringLiteral("Remove picture ?"));
  EXPECT_EQ(w.PictureCount(), 0);
  EXPECT_TRUE(w.PreviewSizeText().isEmpty());
  // A picture added from a file takes its description from the file's base name, with the type
  // PictureTypeName(3) names. These two columns are not checked for MP4, and the peer's
  // description check below skips MP4 too.
  ASSERT_TRUE(w.AddPictureFromFile(png));
  ASSERT_EQ(w.PictureCount(), 1);
  EXPECT_EQ(w.Pictures()->item(0, 2)->text(), QStringLiteral("png"));
  EXPECT_EQ(w.PreviewSizeText(), QStringLiteral("16 x 16"));
  if (family != tfMP4) {
    EXPECT_EQ(w.Pictures()->item(0, 0)->text(), QStringLiteral("front cover"));
    EXPECT_EQ(w.Pictures()->item(0, 1)->text(), PictureTypeName(3));
  }

  // People and web addresses.
  Page("tsPeople");
  // Two empty rows are added, then filled directly; the second row gets a name but no role.
  Click("btnPeopleAdd");
  Click("btnPeopleAdd");
  SetRow(w.People(), 0, QStringLiteral("Producer"), QStringLiteral("Ann"));
  SetRow(w.People(), 1, QString(), QStringLiteral("Bob"));
  Type(fldWWWCommercialInfo, QStringLiteral("http://shop.example/album"));
  // Emits the label's linkActivated directly; the editor opens the typed address, not the "#" link
  // text, through the openUrl hook.
  w.findChild<QLabel*>(QStringLiteral("lblField49"))->linkActivated(QStringLiteral("#"));
  ASSERT_EQ(opened_.size(), 1);
  EXPECT_EQ(opened_[0], QUrl(QStringLiteral("http://shop.example/album")));

  // Screenshots are taken only in the ID3 run and only when ZEB_SCREENSHOT_DIR is set; page + 2
  // drops the "ts" prefix, so "tsUser" is saved as tag_editor_user.png.
  if (family == tfID3 && !qEnvironmentVariableIsEmpty("ZEB_SCREENSHOT_DIR")) {
    for (const char* page : {"tsStandard", "tsExtended", "tsUser", "tsLyrics", "tsPictures", "tsPeople"}) {
      Page(page);
      w.grab().save(qEnvironmentVariable("ZEB_SCREENSHOT_DIR") + QStringLiteral("/tag_editor_") +
                    QString::fromLatin1(page + 2).toLower() + QStringLiteral(".png"));
    }
  }

  // Save & Next: the file is written, the grid's row shows it, the editor shows the next file.
  Click("btnSaveNext");
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(u'\n').toStdString();
  EXPECT_EQ(w.CurrentFile(), b);
  EXPECT_EQ(grid_->CurrentRow(), 2);
  EXPECT_EQ(w.FieldText(fldTitle), QStringLiteral("Old b.") + QLatin1String(c.ext));
  EXPECT_EQ(w.PictureCount(), 1);
  EXPECT_EQ(list_.Cell(1, QStringLiteral("%l")), QStringLiteral("Editor Album"));
  EXPECT_EQ(list_.Cell(1, QStringLiteral("%t")), QStringLiteral("New Title"));

  // The program reads back every value.
  TUNItag check;
  // check is a separate tag object, so these values come from the file, not from the editor's
  // state.
  ASSERT_TRUE(check.ReadFromFile(a));
  const auto& F = check.Data().Fields;
  EXPECT_EQ(F[fldAlbum], QStringLiteral("Editor Album"));
  EXPECT_EQ(F[fldArtist], QStringLiteral("Simon & Garfunkel"));
  EXPECT_EQ(F[fldComposer], QStringLiteral("Paul"));
  EXPECT_EQ(F[fldTones], QStringLiteral("Bright,Dark,Warm"));
  EXPECT_EQ(F[fldSubtitle], QStringLiteral("The Subtitle"));
  EXPECT_EQ(F[fldConductor], QStringLiteral("Herbert"));
  EXPECT_EQ(F[fldCompilation], QStringLiteral("1"));
  EXPECT_EQ(F[fldSortArtist], QStringLiteral("Simon & Garfunkel"));
  EXPECT_EQ(F[fldSortAlbum], QStringLiteral("Editor Album"));
  EXPECT_TRUE(F[fldSortTitle].isEmpty());
  EXPECT_EQ(F[fldLyrics], QStringLiteral("la la la\nsecond line"));
  EXPECT_EQ(F[fldLyricist], QStringLiteral("Writer"));
  EXPECT_EQ(F[fldWWWCommercialInfo], QStringLiteral("http://shop.example/album"));
  // A row without a role keeps a single space in its place.
  EXPECT_EQ(F[fldInvolvedPeople], QStringLiteral("Producer=Ann; =Bob;"));
  EXPECT_EQ(check.ExtraFieldGet(QStringLiteral("MYFIELD")), QStringLiteral("my value"));
  ASSERT_EQ(check.PicCount(), 1);
  EXPECT_EQ(check.GetPicture(0).Data, pngBytes);

  // And so does the peer.
  const TPeerTags peer = PeerTags(a);
  // The peer's key of a field in the file's family (MP4 atom names are Latin-1).
  const auto key = [family](int field) {
    // Indexes the field catalogue by field number and picks the key column of the file's family;
    // for example, fldAlbum in an ID3 file uses the entry's id3v2 key.
    const TFieldInfo& f = FieldCatalogue()[std::size_t(field)];
    return QString::fromLatin1(family == tfID3 ? f.id3v2 : family == tfVorbis ? f.vorbis : f.mp4);
  };
  EXPECT_EQ(peer.Value(key(fldAlbum)), QStringLiteral("Editor Album")) << peer.fields.keys().join(u',').toStdString();
  EXPECT_EQ(peer.Value(key(fldTitle)), QStringLiteral("New Title"));
  EXPECT_EQ(peer.Value(key(fldArtist)), QStringLiteral("Simon & Garfunkel"));
  EXPECT_EQ(peer.Value(key(fldSubtitle)), QStringLiteral("The Subtitle"));
  EXPECT_EQ(peer.Value(key(fldSortArtist)), QStringLiteral("Simon & Garfunkel"));
  EXPECT_EQ(peer.Value(key(fldLyrics)), QStringLiteral("la la la\nsecond line"));
  // A user field appears under a different key in each family: TXXX:NAME in ID3v2, the bare name
  // in Vorbis and ----:NAME in MP4.
  const QString userKey = family == tfID3 ? QStringLiteral("TXXX:MYFIELD")
                          : family == tfVorbis ? QStringLiteral("MYFIELD") : QStringLiteral("----:MYFIELD");
  EXPECT_EQ(peer.Value(userKey), QStringLiteral("my value"));
  // ID3-only checks: the commercial URL frame, and the genre set through SetFieldText rather than
  // by typing.
  if (family == tfID3) {
    EXPECT_EQ(peer.Value(QStringLiteral("WCOM")), QStringLiteral("http://shop.example/album"));
    EXPECT_EQ(peer.Value(QStringLiteral("TCON")), QStringLiteral("Rock"));
  }
  ASSERT_EQ(peer.pictures.size(), 1u);
  // Compared by checksum, so the peer must see exactly the PNG bytes written, not a re-encoded
  // image.
  EXPECT_EQ(peer.pictures[0].md5, Md5(pngBytes));
  if (family != tfMP4) {
    EXPECT_EQ(peer.pictures[0].description, QStringLiteral("front cover"));
  }
  EXPECT_EQ(peer.pictures[0].mime, QStringLiteral("image/png"));
}

// The name generator uses the extension as the suffix, giving
// Families/TagEditorFamilies.EditsEveryKindOfValueSavesAndStepsToTheNextFile/flac and so on.
INSTANTIATE_TEST_SUITE_P(Families, TagEditorFamilies,
                         ::testing::Values(TFamilyCase{"mp3/cbr128_stereo_44k.mp3", "mp3"},
                                           TFamilyCase{"flac/stereo_22k.flac", "flac"},
                                           TFamilyCase{"mp4/tagged_moovfirst.m4a", "m4a"}),
                         [](const auto& info) { return std::string(info.param.ext); });

// Opened in Lyrics3 mode, the editor once loaded pictures only while their page was visible, yet
// wrote the (empty) list after a switch to ID3v2: every picture was lost. The pictures are now always
// loaded, and the Lyrics3 panel writes only the ID3v1 tag with its Lyrics3 block.
TEST_F(TagEditorTest, Lyrics3ModeAndTheSwitchToId3v2KeepThePictures) {
  // Flag 1 opens an MP3 in Lyrics3 mode, as the flag table in the next test also shows.
  gVars().gen_FullTagEditFlag = 1;
  const QString a = Make(QStringLiteral("mp3/cbr128_stereo_44k.mp3"), QStringLiteral("a.mp3"));
  TfrmTagEdit& w = OpenEditor();
  ASSERT_TRUE(w.Lyrics3Mode());
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Edit LYRICS3"));
  // The hidden Pictures tab and the visible Lyrics3 panel mark the mode; the title control read
  // next belongs to the Lyrics3 panel and holds the long title Make wrote.
  EXPECT_FALSE(w.Pages()->isTabVisible(w.Pages()->indexOf(w.findChild<QWidget*>(QStringLiteral("tsPictures")))));
  EXPECT_TRUE(w.findChild<QWidget*>(QStringLiteral("pnlLyrics3"))->isVisible());
  auto* l3title = qobject_cast<QLineEdit*>(w.Lyrics3Control(fldTitle));
  ASSERT_NE(l3title, nullptr);
  EXPECT_EQ(l3title->text(), QStringLiteral("A Lyrics3 title longer than thirty characters a.mp3"));
  EXPECT_EQ(qobject_cast<QPlainTextEdit*>(w.FieldControl(fldLyrics))->toPlainText(), QStringLiteral("lyrics three"));

  // Saved in Lyrics3 mode: the ID3v1 view and its Lyrics3 block change, the ID3v2 tag does not.
  l3title->setText(QStringLiteral("Another long Lyrics3 title of more than thirty"));
  // Both views are checked after the Lyrics3 save: Title1 takes the new text, Title2 keeps Make's
  // "Old a.mp3", and the peer still finds the one picture.
  ASSERT_TRUE(w.Save());
  TUNItag check;
  ASSERT_TRUE(check.ReadFromFile(a));
  EXPECT_EQ(check.Data().Title1, QStringLiteral("Another long Lyrics3 title of more than thirty"));
  EXPECT_EQ(check.Data().Title2, QStringLiteral("Old a.mp3"));
  EXPECT_EQ(PeerTags(a).pictures.size(), 1u);

  // Switched to ID3v2 and saved: the picture is still in the file.
  w.findChild<QPushButton*>(QStringLiteral("btnToId3v2"))->click();
  EXPECT_FALSE(w.Lyrics3Mode());
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Edit ID3v2"));
  EXPECT_EQ(w.PictureCount(), 1);
  Type(fldAlbum, QStringLiteral("After the switch"));
  ASSERT_TRUE(w.Save());
  const TPeerTags peer = PeerTags(a);
  EXPECT_EQ(peer.Value(QStringLiteral("TALB")), QStringLiteral("After the switch"));
  ASSERT_EQ(peer.pictures.size(), 1u);
  // The checksum must match the original red JPEG's, so the picture passed through both saves
  // unchanged.
  EXPECT_EQ(peer.pictures[0].md5, Md5(oldJpeg_));
  EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(TagEditorTest, FullTagEditFlagChoosesTheModeAndTheSwitchButtons) {
  const QString a = Make(QStringLiteral("mp3/cbr128_stereo_44k.mp3"), QStringLiteral("a.mp3"));
  // In this table the odd flags open Lyrics3 mode, flags 2 and 3 hide both switch buttons, and
  // flag 0 opens ID3v2 with the switches shown.
  struct TCase {
    int flag;
    bool lyrics3, switches;
  } cases[] = {{0, false, true}, {1, true, true}, {2, false, false}, {3, true, false}};
  for (const TCase& c : cases) {
    gVars().gen_FullTagEditFlag = c.flag;
    // Each OpenEditor replaces the previous editor on the same row-1 file, so only the flag
    // differs between iterations.
    TfrmTagEdit& w = OpenEditor();
    EXPECT_EQ(w.Lyrics3Mode(), c.lyrics3) << c.flag;
    auto* toLyr3 = w.findChild<QPushButton*>(QStringLiteral("btnToLyrics3"));
    auto* toId3 = w.findChild<QPushButton*>(QStringLiteral("btnToId3v2"));
    EXPECT_EQ(!toLyr3->isHidden() && !toId3->isHidden(), c.switches) << c.flag;
  }
  // a exists only to give the list its row 1.
  Q_UNUSED(a);
}

// A failed write left the window (Save & Close) or the file (Save & Next) with only a log line: the
// edits were lost. Now the window stays on the file with the edits and shows the error.
TEST_F(TagEditorTest, FailedSaveStaysOnTheFileWithTheEditsAndShowsTheError) {
  const QString a = Make(QStringLiteral("flac/stereo_22k.flac"), QStringLiteral("a.flac"));
  Make(QStringLiteral("flac/stereo_22k.flac"), QStringLiteral("b.flac"));
  TfrmTagEdit& w = OpenEditor();
  Type(fldTitle, QStringLiteral("Edited but never written"));
  // The file stops being a FLAC file behind the editor's back.
  WriteAll(a, QByteArray(4096, 'x'));
  Click("btnSaveNext");
  // Exactly one error, naming the file; the row and the typed title stay as they were.
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_[0].contains(a)) << errors_[0].toStdString();
  EXPECT_EQ(w.CurrentFile(), a);
  EXPECT_EQ(grid_->CurrentRow(), 1);
  EXPECT_EQ(w.FieldText(fldTitle), QStringLiteral("Edited but never written"));
  // Save & Close fails the same way: a second error, and the window stays open with the edit.
  Click("btnSaveClose");
  EXPECT_EQ(errors_.size(), 2);
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.FieldText(fldTitle), QStringLiteral("Edited but never written"));
}

TEST_F(TagEditorTest, SteppingStopsAtTheEndsAndKeepsUnsavedEdits) {
  Make(QStringLiteral("flac/stereo_22k.flac"), QStringLiteral("a.flac"));
  const QString b = Make(QStringLiteral("flac/stereo_22k.flac"), QStringLiteral("b.flac"));
  TfrmTagEdit& w = OpenEditor();
  // PageUp and PageDown act as Previous and Next; on row 1, Previous leaves the row unchanged.
  QTest::keyClick(&w, Qt::Key_PageUp);  // Previous on row 1: nothing
  EXPECT_EQ(grid_->CurrentRow(), 1);
  QTest::keyClick(&w, Qt::Key_PageDown);
  ASSERT_EQ(w.CurrentFile(), b);
  Type(fldTitle, QStringLiteral("Unsaved on the last row"));
  // On the last row, Next neither moves nor reloads, so the typed title survives.
  Click("btnNext");  // last row: nothing moves, the edit stays on screen
  EXPECT_EQ(w.CurrentFile(), b);
  EXPECT_EQ(w.FieldText(fldTitle), QStringLiteral("Unsaved on the last row"));
  // With no next row, Save & Next writes the file and stays on b; the read-back proves the write
  // happened.
  Click("btnSaveNext");  // saves and stays
  EXPECT_EQ(w.CurrentFile(), b);
  TUNItag check;
  ASSERT_TRUE(check.ReadFromFile(b));
  EXPECT_EQ(check.FieldGet(fldTitle), QStringLiteral("Unsaved on the last row"));
  Click("btnPrevious");
  EXPECT_EQ(grid_->CurrentRow(), 1);
}

// A picture's MIME type was used as the file extension and "View" handed the file to the system's
// program for it ("x-shellscript" would run). The format is now one of a few image kinds, the view is
// a window of the program and a saved picture always gets that extension.
TEST_F(TagEditorTest, PictureFormatsComeFromAShortListAndTheViewStaysInTheProgram) {
  const QByteArray jpeg = ImageBytes("JPEG", Qt::green), png = ImageBytes("PNG", Qt::green);
  // In every case here the format follows the bytes, not the MIME text. JPEG or PNG data give
  // "jpg" or "png" whatever the MIME says, and data that is neither gives an empty format.
  struct TCase {
    const char* mime;
    QByteArray data;
    const char* format;
  } cases[] = {
      {"image/jpeg", jpeg, "jpg"},          {"image/PNG", png, "png"},
      {"image/jpg", jpeg, "jpg"},           {"application/x-desktop", jpeg, "jpg"},
      {"image/x-shellscript", png, "png"},  {"text/x-sh", QByteArray("#!/bin/sh\nrm -rf ~\n"), ""},
      {"image/../../evil", QByteArray("plain"), ""}, {"", jpeg, "jpg"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(PictureFormat(QByteArray(c.mime), c.data), QLatin1String(c.format)) << c.mime;

  const QString a = Make(QStringLiteral("flac/stereo_22k.flac"), QStringLiteral("a.flac"));
  TUNItag t;
  ASSERT_TRUE(t.ReadFromFile(a));
  t.ClearPictures();
  // The stored MIME text is "x-shellscript" over PNG data; the editor's format column still reads
  // "png".
  t.AddPicture(png, QStringLiteral("script"), QStringLiteral("x-shellscript"), 3);
  ASSERT_TRUE(t.SaveToFile());
  TfrmTagEdit& w = OpenEditor();
  ASSERT_EQ(w.PictureCount(), 1);
  EXPECT_EQ(w.Pictures()->item(0, 2)->text(), QStringLiteral("png"));
  // ViewPicture opens the program's own frmPictureView dialog, and opened_ staying empty shows the
  // openUrl hook was not used.
  w.ViewPicture(0);
  Idle();
  auto* view = w.findChild<QDialog*>(QStringLiteral("frmPictureView"));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isVisible());
  EXPECT_TRUE(opened_.isEmpty());
  view->close();
  // The requested ".sh" name is replaced by the picture format's extension, so saved.png holds the
  // PNG bytes and saved.sh is never created.
  ASSERT_TRUE(w.SavePicture(0, dir_.path() + QStringLiteral("/saved.sh")));
  EXPECT_FALSE(QFileInfo::exists(dir_.path() + QStringLiteral("/saved.sh")));
  EXPECT_EQ(ReadAll(dir_.path() + QStringLiteral("/saved.png")), png);
}

// Pictures come from a file, the clipboard or a drop. An MP4 file takes JPEG and PNG only: a BMP is
// converted; other files keep the BMP as it is.
TEST_F(TagEditorTest, PicturesFromAFileTheClipboardAndADrop) {
  const QString image = root_ + QStringLiteral("/scan.bmp");
  WriteAll(image, ImageBytes("BMP", Qt::yellow));
  ASSERT_FALSE(ReadAll(image).isEmpty());
  // imageFormat is the format column the BMP gets in each family: converted to jpg for MP4, kept
  // as bmp for MP3. clipboardDescription is the description a clipboard picture gets in that
  // family.
  struct TCase {
    const char* fixture;
    const char* name;
    const char* imageFormat;
    const char* clipboardDescription;
  } cases[] = {{"mp4/tagged_moovfirst.m4a", "a.m4a", "jpg", "3"}, {"mp3/cbr128_stereo_44k.mp3", "a.mp3", "bmp", "Picture3"}};
  for (const TCase& c : cases) {
    // The list is cleared and the grid dropped, so the new file becomes row 1 of the fresh grid
    // that OpenEditor builds.
    list_.Clear();
    Make(QString::fromLatin1(c.fixture), QString::fromLatin1(c.name));
    grid_.reset();
    TfrmTagEdit& w = OpenEditor();
    ASSERT_EQ(w.PictureCount(), 1) << c.name;
    ASSERT_TRUE(w.AddPictureFromFile(image));
    EXPECT_EQ(w.Pictures()->item(1, 2)->text(), QLatin1String(c.imageFormat)) << c.name;
    // The clipboard holds a decoded QImage rather than file bytes; in both families it is stored
    // as "jpg".
    QApplication::clipboard()->setImage(QImage::fromData(ImageBytes("PNG", Qt::magenta)));
    ASSERT_TRUE(w.AddPictureFromClipboard());
    EXPECT_EQ(w.Pictures()->item(2, 0)->text(), QLatin1String(c.clipboardDescription)) << c.name;
    EXPECT_EQ(w.Pictures()->item(2, 2)->text(), QStringLiteral("jpg"));
    // A dropped file joins the list.
    Page("tsPictures");
    QMimeData md;
    md.setUrls({QUrl::fromLocalFile(image)});
    // Events go to the table's viewport, where item views take drags; the enter event must be
    // accepted for a drop to follow, and that is checked before the drop is sent.
    QWidget* target = w.Pictures()->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &md, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &md, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // Four pictures: Make's cover, the file, the clipboard image and the dropped file.
    ASSERT_EQ(w.PictureCount(), 4) << c.name;
    ASSERT_TRUE(w.Save());
    // After the save the peer counts the same four pictures in the file of row 1.
    EXPECT_EQ(PeerTags(list_.RowFile(1)).pictures.size(), 4u) << c.name;
  }
  // The clipboard is emptied so the magenta image does not stay there for later tests.
  QApplication::clipboard()->clear();
}

// The lyrics search once replaced only the blanks: "&" cut the query short.
TEST_F(TagEditorTest, LyricsSearchPercentEncodesArtistAndTitle) {
  // Spaces become "+" and the special characters are percent-encoded: "&" as %26, "#" as %23, "="
  // as %3D and "%" as %25. The query starts with btnI=a and joins "Lyrics", the artist, "-" and
  // the title.
  const QUrl url = LyricsSearchUrl(QStringLiteral("Simon & Garfunkel"), QStringLiteral("Mrs. Robinson #1 = 100%"));
  EXPECT_EQ(url.path(), QStringLiteral("/search"));
  EXPECT_EQ(url.query(QUrl::FullyEncoded),
            QStringLiteral("btnI=a&q=Lyrics+Simon+%26+Garfunkel+-+Mrs.+Robinson+%231+%3D+100%25"));

  Make(QStringLiteral("flac/stereo_22k.flac"), QStringLiteral("a.flac"));
  TfrmTagEdit& w = OpenEditor();
  Type(fldArtist, QStringLiteral("Simon & Garfunkel"));
  Type(fldTitle, QStringLiteral("America"));
  Page("tsLyrics");
  // The button reads the artist and title as typed, so the URL equals the one LyricsSearchUrl
  // builds from them.
  Click("btnLyricsSearch");
  ASSERT_EQ(opened_.size(), 1);
  EXPECT_EQ(opened_[0], LyricsSearchUrl(QStringLiteral("Simon & Garfunkel"), QStringLiteral("America")));
  // Saved to a text file (its extension forced to .txt) and opened again.
  qobject_cast<QPlainTextEdit*>(w.FieldControl(fldLyrics))->setPlainText(QStringLiteral("words\nmore words"));
  // The file holds exactly the box's text, with no line end added.
  ASSERT_TRUE(w.SaveLyrics(dir_.path() + QStringLiteral("/song.sh")));
  EXPECT_FALSE(QFileInfo::exists(dir_.path() + QStringLiteral("/song.sh")));
  EXPECT_EQ(ReadAll(dir_.path() + QStringLiteral("/song.txt")), QByteArray("words\nmore words"));
  WriteAll(dir_.path() + QStringLiteral("/other.txt"), QByteArray("other words"));
  // Loading replaces the box's text with the file's contents.
  ASSERT_TRUE(w.LoadLyrics(dir_.path() + QStringLiteral("/other.txt")));
  EXPECT_EQ(w.FieldText(fldLyrics), QStringLiteral("other words"));
  // Clearing asks first.
  Click("btnLyricsClear");
  EXPECT_EQ(questions_.last(), QStringLiteral("Clear lyrics ?"));
  EXPECT_TRUE(w.FieldText(fldLyrics).isEmpty());
}

TEST_F(TagEditorTest, UserFieldNamesOfVorbisAndApeFilesAreChecked) {
  Make(QStringLiteral("flac/stereo_22k.flac"), QStringLiteral("a.flac"));
  TfrmTagEdit& w = OpenEditor();
  Page("tsUser");
  Click("btnUserAdd");
  QTableWidgetItem* name = w.UserFields()->item(w.UserFields()->rowCount() - 1, 0);
  // Names are upper-cased as they are entered, so "my field" becomes "MY FIELD" with no error.
  name->setText(QStringLiteral("my field"));
  EXPECT_EQ(name->text(), QStringLiteral("MY FIELD"));
  EXPECT_TRUE(errors_.isEmpty());
  name->setText(QStringLiteral("Tag"));  // an APE key of its own
  // A rejected name raises one error mentioning illegal characters and restores the last accepted
  // name; "A=B" is refused the same way.
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_[0].contains(QStringLiteral("illegal characters")));
  EXPECT_EQ(name->text(), QStringLiteral("MY FIELD"));
  name->setText(QStringLiteral("A=B"));
  EXPECT_EQ(errors_.size(), 2);
  EXPECT_EQ(name->text(), QStringLiteral("MY FIELD"));
  // The list keys: Insert adds, F3 moves up, Delete removes.
  w.UserFields()->setFocus();
  const int rows = w.UserFields()->rowCount();
  QTest::keyClick(w.UserFields(), Qt::Key_Insert);
  EXPECT_EQ(w.UserFields()->rowCount(), rows + 1);
  // Insert appends a row and makes it current. F3 moves it above the previous last row, so the
  // current row becomes rows - 1 and "MY FIELD" moves down to row rows; Delete then removes the
  // current row.
  QTest::keyClick(w.UserFields(), Qt::Key_F3);
  EXPECT_EQ(w.UserFields()->currentRow(), rows - 1);
  EXPECT_EQ(w.UserFields()->item(rows, 0)->text(), QStringLiteral("MY FIELD"));
  QTest::keyClick(w.UserFields(), Qt::Key_Delete);
  EXPECT_EQ(w.UserFields()->rowCount(), rows);
}

TEST(SelectValues, TicksTheValuesInTheTextAndJoinsTheTickedOnes) {
  TestApp();
  QComboBox box;
  box.setEditable(true);
  box.addItems({QStringLiteral("Rock"), QStringLiteral("Pop")});
  // "Rock" occurs in the text, so its row starts ticked; "Hard" is not a listed value.
  box.setCurrentText(QStringLiteral("Hard Rock"));
  {
    TfrmExtraFields w(&box);
    auto* grid = w.findChild<QTableWidget*>(QStringLiteral("sgValues"));
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(0, 0)->checkState(), Qt::Checked);
    EXPECT_EQ(grid->item(1, 0)->checkState(), Qt::Unchecked);
    grid->item(1, 0)->setCheckState(Qt::Checked);
    // Return accepts the dialog and writes the ticked values back in list order; "Hard" is not
    // kept.
    QTest::keyClick(&w, Qt::Key_Return);
  }
  EXPECT_EQ(box.currentText(), QStringLiteral("Rock,Pop"));
  {
    TfrmExtraFields w(&box);
    // With nothing ticked, accepting writes an empty text.
    w.SelectAll(false);
    w.accept();
  }
  EXPECT_TRUE(box.currentText().isEmpty());
}

TEST_F(TagEditorTest, PropertiesShowTheTagAndTheStreamAndStepThroughTheGrid) {
  Make(QStringLiteral("mp3/cbr128_stereo_44k.mp3"), QStringLiteral("a.mp3"));
  // b.wav is listed as row 2 without Make, so the test writes no tag into it.
  const QString wav = root_ + QStringLiteral("/b.wav");
  ASSERT_TRUE(QFile::copy(kData + QStringLiteral("/streams/pcm16_stereo_8k.wav"), wav));
  ASSERT_TRUE(tag_.ReadFromFile(wav));
  list_.TagRow(wav, 0);
  OpenGrid();
  TUNItag tag;
  // A separate TUNItag is passed; the window shows row 1's file and can step through rows via
  // source_.
  TfrmProperties w(tag, list_.RowFile(1), 1, source_.get());
  ASSERT_TRUE(w.FillInfo());
  EXPECT_EQ(w.InfoGroupCaption(), QStringLiteral(" Mpeg "));
  EXPECT_TRUE(w.TagGroupCaption().contains(QStringLiteral("[")));
  // TagValue(3) holds the title here; before the toggle it shows the ID3v2 view's "Old a.mp3".
  EXPECT_EQ(w.TagValue(3), QStringLiteral("Old a.mp3"));  // the ID3v2 view
  const QStringList lines = w.InfoText().split(u'\n');
  // The stream info for this MP3 has ten lines, with Layer second, Duration ninth and the byte
  // size last; the WAV below has seven.
  ASSERT_EQ(lines.size(), 10);
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Layer:\t\t")));
  EXPECT_TRUE(lines[8].startsWith(QStringLiteral("Duration:\t\t")));
  EXPECT_TRUE(lines[9].endsWith(QStringLiteral(" bytes")));
  // The ID3v1 toggle shows the ID3v1 view.
  auto* v1 = w.findChild<QPushButton*>(QStringLiteral("btnID3v1"));
  ASSERT_FALSE(v1->isHidden());
  // Checking the toggle switches to the ID3v1 view, which holds the long title Make wrote with
  // Lyrics3.
  v1->setChecked(true);
  EXPECT_EQ(w.TagValue(3), QStringLiteral("A Lyrics3 title longer than thirty characters a.mp3"));

  // PageDown steps to row 2; a second PageDown, on the last row, leaves the window on the WAV.
  QTest::keyClick(&w, Qt::Key_PageDown);
  EXPECT_EQ(w.sFileName, wav);
  EXPECT_EQ(w.InfoGroupCaption(), QStringLiteral(" Wave "));
  EXPECT_EQ(w.InfoText().split(u'\n').size(), 7);
  QTest::keyClick(&w, Qt::Key_PageDown);  // last row
  EXPECT_EQ(w.sFileName, wav);

  // A file that is gone opens no window: the box says "INVALID file".
  QString shown;
  // For a missing file the text is passed to the callback, and no window is opened.
  ShowProperties(tag, root_ + QStringLiteral("/missing.mp3"), 0, nullptr, nullptr,
                 [&shown](const QString& text) { shown = text; });
  EXPECT_EQ(shown, QStringLiteral("INVALID file"));
}

}  // namespace
}  // namespace zeb
