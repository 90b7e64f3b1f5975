// The template page (typing, "Use", "Clear", variables, the template picture), the variable menu and
// the quick view of the Edit page, driven offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <QDropEvent>
#include <QtTest/QTest>

#include "app/base/file_utils.h"
#include "app/base/event_log.h"
#include "app/base/ini_file.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "test_files.h"
#include "workbench/ui/quick_view.h"
#include "workbench/ui/template_page.h"
#include "workbench/working_list.h"

#include "test_app.h"

using namespace zeb;

namespace {

// Root folder of the fixture files, taken from the ZEB_TEST_DATA build macro; fixture paths such
// as "/id3v2/v23_latin1.mp3" are appended to it.
const QString kData = QStringLiteral(ZEB_TEST_DATA);

class UiTest : public ::testing::Test {
 protected:
  // Runs once per suite, before any fixture is built, so every widget test shares the object set
  // up by TestApp().
  static void SetUpTestSuite() {
    TestApp();
  }
  // The captions are registered before the fixtures of derived tests build their widgets.
  UiTest() {
    // This runs in the base constructor, which finishes before the derived fixture's members
    // exist, so the settings and captions are in place when a TTemplatePage or TQuickView member
    // is built.
    ResetSettingsRecord();
    InitMessages(false, QString());
    SetLogSink(nullptr);
  }
  void SetUp() override {
    // An ASSERT here ends the test at once, so no test runs without its own temporary folder.
    ASSERT_TRUE(dir_.isValid());
    // Settings files are opened inside the temporary folder, so values the tests write through
    // ZebIni() land in a folder that is thrown away.
    ASSERT_TRUE(OpenSettingsFiles(dir_.path()));
  }
  void TearDown() override {
    // The files are closed before the record is reset, so the next test starts from defaults with
    // no file still open.
    CloseSettingsFiles();
    ResetSettingsRecord();
  }
  QString Path(const QString& name) const { return dir_.filePath(name); }

  QTemporaryDir dir_;
};

class TemplatePageTest : public UiTest {
 protected:
  // Column 0 holds the caption, column 1 the value and column 2 the "Use" check, as the helpers
  // below read them.
  QTableWidget& Table() { return *page_.Table(); }
  // Template lines are numbered from 1 by field while table rows start at 0, so fldTitle lives on
  // row fldTitle - 1.
  QTableWidgetItem* Use(int line) { return Table().item(line - 1, 2); }
  QString Value(int line) { return Table().item(line - 1, 1)->text(); }
  // Types text into a line's value cell through its editor, as the user does.
  void Type(int line, const QString& text) {
    // The editor can only take focus in a shown, exposed window; without this the focus widget
    // below would not be the line editor.
    page_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page_));
    Table().setCurrentCell(line - 1, 1);
    Table().editItem(Table().item(line - 1, 1));
    // The open editor is found as the focus widget; a null here means editing never started on
    // that cell.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    // Selecting all first makes the typed text replace the cell's old value instead of being added
    // to it.
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the delegate commits the editor's text through a queued call
  }

  // Declared before page_ so it is built first; page_ is given templates_ when it is constructed,
  // so the member order matters.
  TTemplates templates_;
  TTemplatePage page_{templates_};
};

TEST_F(TemplatePageTest, TypingSetsUseAndClearingUseEmptiesTheValue) {
  // The text goes through the real editor, so the page's own handling sets both the model's value
  // and its "Use" flag.
  Type(fldTitle, QStringLiteral("%A% live"));
  EXPECT_EQ(templates_.lines[fldTitle].value, QStringLiteral("%A% live"));
  EXPECT_TRUE(templates_.lines[fldTitle].use);
  EXPECT_EQ(Use(fldTitle)->checkState(), Qt::Checked);

  // Unchecking "Use" empties the line; checking it again keeps the empty value (a used, empty template).
  Use(fldTitle)->setCheckState(Qt::Unchecked);
  EXPECT_TRUE(Value(fldTitle).isEmpty());
  EXPECT_TRUE(templates_.lines[fldTitle].value.isEmpty());
  EXPECT_FALSE(templates_.lines[fldTitle].use);
  // A different, still unused line: checking "Use" there shows that an empty value can still be
  // used.
  Use(fldComment)->setCheckState(Qt::Checked);
  EXPECT_TRUE(templates_.lines[fldComment].use);
  EXPECT_TRUE(templates_.lines[fldComment].value.isEmpty());

  // Typing an empty value leaves "Use" as it was.
  Type(fldAlbum, QString());
  // keyClicks with an empty string types nothing, so the editor commits an empty value; fldAlbum
  // was never used and stays unused.
  EXPECT_FALSE(templates_.lines[fldAlbum].use);
}

TEST_F(TemplatePageTest, CaptionsFollowTheCatalogue) {
  // One table row per template line, with no header or extra rows.
  EXPECT_EQ(Table().rowCount(), kTemplateLines);
  EXPECT_EQ(Table().item(fldTrack - 1, 0)->text(), QStringLiteral("Track"));
  EXPECT_EQ(Table().item(fldArtist - 1, 0)->text(), QStringLiteral("Artist"));
  EXPECT_EQ(Table().item(fldInitialKey - 1, 0)->text(), QStringLiteral("Initial Key"));
  auto* presets = page_.findChild<QPushButton*>(QStringLiteral("btnPresets"));
  ASSERT_NE(presets, nullptr);
  // The presets button is present but starts disabled.
  EXPECT_FALSE(presets->isEnabled());
}

TEST_F(TemplatePageTest, ClearEmptiesEverythingAndDisablesThePicture) {
  page_.SetLine(fldArtist, QStringLiteral("X"));
  page_.SetLine(fldYear, QStringLiteral("2001"));
  Use(fldComment)->setCheckState(Qt::Checked);
  auto* group = page_.findChild<QGroupBox*>(QStringLiteral("grpPicture"));
  ASSERT_NE(group, nullptr);
  // Checking the picture group sets the model's picture to enabled, which Clear must undo.
  group->setChecked(true);
  ASSERT_TRUE(templates_.picture.enabled);

  QTest::mouseClick(page_.findChild<QPushButton*>(QStringLiteral("btnClear")), Qt::LeftButton);
  // Lines run from 1 to kTemplateLines inclusive; each failure is tagged with its line number.
  for (int line = 1; line <= kTemplateLines; ++line) {
    EXPECT_TRUE(templates_.lines[std::size_t(line)].value.isEmpty()) << line;
    EXPECT_FALSE(templates_.lines[std::size_t(line)].use) << line;
    EXPECT_TRUE(Value(line).isEmpty()) << line;
    EXPECT_EQ(Use(line)->checkState(), Qt::Unchecked) << line;
  }
  EXPECT_FALSE(templates_.picture.enabled);
  EXPECT_FALSE(group->isChecked());
  // With every line unused and the picture off, the templates report nothing in use.
  EXPECT_FALSE(templates_.AnyUsed());
}

TEST_F(TemplatePageTest, InsertVariableAppendsToTheCurrentLine) {
  page_.SetLine(fldTitle, QStringLiteral("Live: "));
  Table().setCurrentCell(fldTitle - 1, 1);
  // The value column of the current row is the target, and the variable is added after the text
  // already there.
  page_.InsertVariable(QStringLiteral("%T%"));
  EXPECT_EQ(templates_.lines[fldTitle].value, QStringLiteral("Live: %T%"));

  // The current cell is the caption column here, yet the variable still goes into that row's
  // value, and an empty, unused line becomes used.
  Table().setCurrentCell(fldAlbumArtist - 1, 0);
  page_.InsertVariable(QStringLiteral("%A%"));
  EXPECT_EQ(Value(fldAlbumArtist), QStringLiteral("%A%"));
  EXPECT_TRUE(templates_.lines[fldAlbumArtist].use);
}

TEST_F(TemplatePageTest, PictureIsTakenByContentNotByName) {
  WriteAll(Path(QStringLiteral("fake.jpg")), "this is only text, not a picture");
  // The name ends in .jpg but the content is plain text, so the load is refused.
  EXPECT_FALSE(page_.LoadPicture(Path(QStringLiteral("fake.jpg"))));
  EXPECT_FALSE(page_.LoadPicture(Path(QStringLiteral("missing.png"))));
  // Both refusals leave the model with no picture data and the picture group off.
  EXPECT_TRUE(templates_.picture.data.isEmpty());
  EXPECT_FALSE(templates_.picture.enabled);

  QImage image(8, 6, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(Path(QStringLiteral("small.png")), "PNG"));
  // A PNG under a JPEG name is still a PNG.
  ASSERT_TRUE(QFile::rename(Path(QStringLiteral("small.png")), Path(QStringLiteral("small.jpg"))));
  EXPECT_TRUE(page_.LoadPicture(Path(QStringLiteral("small.jpg"))));
  // The extension comes from the bytes, not the file name: a PNG saved under small.jpg is still
  // stored as "png".
  EXPECT_EQ(templates_.picture.ext, QStringLiteral("png"));
  // The stored data is the file's bytes unchanged, not a re-encoded image.
  EXPECT_EQ(templates_.picture.data, ReadAll(Path(QStringLiteral("small.jpg"))));
  EXPECT_TRUE(templates_.picture.enabled);

  // A later refusal keeps the picture that was loaded.
  EXPECT_FALSE(page_.LoadPicture(Path(QStringLiteral("fake.jpg"))));
  EXPECT_EQ(templates_.picture.ext, QStringLiteral("png"));
}

TEST_F(TemplatePageTest, DroppedImageFileIsLoaded) {
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::green);
  ASSERT_TRUE(image.save(Path(QStringLiteral("drop.jpg")), "JPEG"));
  auto* target = page_.findChild<QWidget*>(QStringLiteral("imgPicture"));
  ASSERT_NE(target, nullptr);
  // One local file URL, the form a drag from a file manager carries.
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(Path(QStringLiteral("drop.jpg")))});
  // The picture's controls work while the group is checked.
  page_.findChild<QGroupBox*>(QStringLiteral("grpPicture"))->setChecked(true);
  page_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page_));
  // The drag-enter must be accepted first; the check shows that the picture widget takes a drag
  // carrying an image file.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  // This time the file really is a JPEG, so the extension read from the content is "jpg".
  EXPECT_EQ(templates_.picture.ext, QStringLiteral("jpg"));
  EXPECT_EQ(templates_.picture.data, ReadAll(Path(QStringLiteral("drop.jpg"))));
}

TEST_F(TemplatePageTest, ClipboardPictureBecomesAJpegInTheTemporaryFolder) {
  QStringList messages;
  // Messages are collected through the page's callback instead of being shown, so the test can
  // check their text.
  page_.showMessage = [&](const QString& text) { messages << text; };
  QApplication::clipboard()->setText(QStringLiteral("no picture here"));
  EXPECT_FALSE(page_.PasteClipboardPicture());
  // A clipboard holding only text gives exactly one message and no picture.
  EXPECT_EQ(messages, QStringList{QStringLiteral("No picture in the clipboard")});

  QImage image(10, 10, QImage::Format_ARGB32);
  image.fill(Qt::blue);
  // An image with an alpha channel is stored, yet the pasted picture is saved as a JPEG file.
  QApplication::clipboard()->setImage(image);
  ASSERT_TRUE(page_.PasteClipboardPicture());
  EXPECT_EQ(templates_.picture.ext, QStringLiteral("jpg"));
  // The saved file is found by the fixed name inside the private temporary folder.
  const QString saved = PrivateTempFolder() + QStringLiteral("~cb_zebpic~.jpg");
  EXPECT_FALSE(saved.startsWith(QDir::tempPath() + QStringLiteral("/~")));  // not a name others can take first
  // The template's picture data is the same bytes as the file written to disk.
  EXPECT_EQ(ReadAll(saved), templates_.picture.data);
  // The saved file is removed so it does not outlive the test.
  QFile::remove(saved);
}

TEST_F(TemplatePageTest, ValueListsOfGenreLanguageAndExtraFields) {
  // The extra field's list is split on commas with quotes kept together: calm,"very sad" gives the
  // two choices calm and very sad.
  ZebIni().WriteString(QStringLiteral("General"), QStringLiteral("xtra_mood"), QStringLiteral("calm,\"very sad\""));
  // A user genre list is stored now but only shows up once gen_UserGenres is set further on.
  ZebIni().WriteString(QStringLiteral("General"), QStringLiteral("genrelist"), QStringLiteral("Zeuhl"));
  EXPECT_EQ(FieldValueChoices(fldMood), (QStringList{QStringLiteral("calm"), QStringLiteral("very sad")}));
  // Read afresh each time.
  ZebIni().WriteString(QStringLiteral("General"), QStringLiteral("xtra_mood"), QStringLiteral("happy"));
  EXPECT_EQ(FieldValueChoices(fldMood), QStringList{QStringLiteral("happy")});

  QStringList genres = FieldValueChoices(fldGenre);
  ASSERT_FALSE(genres.isEmpty());
  // The genre list starts with an empty choice, followed by every standard genre in index order.
  EXPECT_TRUE(genres.first().isEmpty());
  EXPECT_EQ(genres.mid(1), [] {
    QStringList all;
    for (int i = 0; i < kGenreCount; ++i) all << GenreFromIndex(i);
    return all;
  }());
  gVars().gen_UserGenres = true;
  genres = FieldValueChoices(fldGenre);
  // With user genres switched on, the stored user genre comes last, after the standard ones.
  EXPECT_EQ(genres.last(), QStringLiteral("Zeuhl"));

  EXPECT_TRUE(FieldValueChoices(fldLanguage).contains(QStringLiteral("English")));
  // A field with no value list, such as the title, gives no choices.
  EXPECT_TRUE(FieldValueChoices(fldTitle).isEmpty());
}

// The action with the variable under the submenu titled group, or null.
QAction* FindVariable(QMenu& menu, const QString& group, const QString& variable) {
  // Only top-level actions that carry a submenu with the wanted title are searched; inside, the
  // variable is matched against each action's data, while its text holds the caption.
  for (QAction* a : menu.actions()) {
    if (!a->menu() || a->menu()->title() != group) continue;
    for (QAction* v : a->menu()->actions())
      if (v->data().toString() == variable) return v;
  }
  // Null when no submenu has that title or no action in it carries the variable.
  return nullptr;
}

TEST_F(UiTest, VariableMenuGroupsAndUserVariables) {
  // One user script named mine.scv with empty content; it should appear in the User group as
  // %@mine.scv%.
  gVars().vars_script_list = {TScriptVars{QStringLiteral("mine.scv"), QByteArray()}};
  QMenu menu;
  QStringList chosen;
  // Each chosen variable is passed to the callback, which records it here in trigger order.
  BuildVariableMenu(&menu, [&](const QString& v) { chosen << v; });

  QStringList groups;
  // Only actions with submenus are collected, in menu order, so the six group titles must appear
  // in exactly this order.
  for (QAction* a : menu.actions())
    if (a->menu()) groups << a->menu()->title();
  EXPECT_EQ(groups, (QStringList{"Tag Field", "Extended Tag Field", "File", "Audio file info", "Other", "User"}));

  QAction* artist = FindVariable(menu, QStringLiteral("Tag Field"), QStringLiteral("%A%"));
  ASSERT_NE(artist, nullptr);
  EXPECT_NE(FindVariable(menu, QStringLiteral("Extended Tag Field"), QStringLiteral("%K%")), nullptr);
  EXPECT_NE(FindVariable(menu, QStringLiteral("File"), QStringLiteral("%F2%")), nullptr);
  EXPECT_NE(FindVariable(menu, QStringLiteral("Audio file info"), QStringLiteral("%ER%")), nullptr);
  QAction* resolve = FindVariable(menu, QStringLiteral("User"), QStringLiteral("%?SA;AA;A%"));
  ASSERT_NE(resolve, nullptr);
  // The action's data is the variable, while its text is a readable caption.
  EXPECT_TRUE(resolve->text().startsWith(QStringLiteral("Resolve artist")));
  QAction* script = FindVariable(menu, QStringLiteral("User"), QStringLiteral("%@mine.scv%"));
  ASSERT_NE(script, nullptr);

  artist->trigger();
  script->trigger();
  // Triggering passes the action's variable string, not its caption, to the callback.
  EXPECT_EQ(chosen, (QStringList{QStringLiteral("%A%"), QStringLiteral("%@mine.scv%")}));
}

TEST(QuickViewHintTest, LongValuesAreCutAndWrapped) {
  // A short value comes back unchanged, with no break and no ellipsis.
  EXPECT_EQ(QuickViewHint(QStringLiteral("short")), QStringLiteral("short"));
  QString words;
  while (words.size() < 500) words += QStringLiteral("lorem ipsum ");
  const QString hint = QuickViewHint(words);
  // The long value is cut and marked with "(...)", stays under 320 characters, and is wrapped into
  // lines of at most 40.
  EXPECT_TRUE(hint.endsWith(QStringLiteral("(...)")));
  EXPECT_LT(hint.size(), 320);
  for (const QString& line : hint.split(u'\n')) EXPECT_LE(line.size(), 40) << line.toStdString();
  // One unbroken word is broken inside.
  const QString word(100, u'x');
  for (const QString& line : QuickViewHint(word).split(u'\n')) EXPECT_LE(line.size(), 40);
  // Removing the newlines gives back the 100 characters exactly, so breaking a word only inserts
  // line breaks and loses no characters.
  EXPECT_EQ(QuickViewHint(word).remove(u'\n'), word);
}

class QuickViewTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    folder_ = Path(QStringLiteral("music"));
    ASSERT_TRUE(QDir().mkpath(folder_));
    // Two fixture files are copied into a fresh folder, so the scan finds exactly these and the
    // tests can change or delete them.
    ASSERT_TRUE(QFile::copy(kData + QStringLiteral("/id3v2/v23_latin1.mp3"), folder_ + QStringLiteral("/a.mp3")));
    ASSERT_TRUE(QFile::copy(kData + QStringLiteral("/flac/pictures.flac"), folder_ + QStringLiteral("/b.flac")));
    // The scan must find at least one file, or no row exists to show.
    ASSERT_GT(list_.Scan(folder_, TScanOptions{}, nullptr), 0);
  }
  // Rows are found by full path, which is folder plus file name.
  int RowOf(const QString& name) { return list_.FindFileRow(folder_ + u'/' + name); }

  QString folder_;
  // tag_ is declared before list_, which is given it when built, so it must exist first.
  TUNItag tag_;
  TWorkingList list_{tag_};
  TQuickView view_;
};

TEST_F(QuickViewTest, EditedFieldDiffersAndAudioLineHasItsShape) {
  const int row = RowOf(QStringLiteral("a.mp3"));
  ASSERT_GT(row, 0);
  // The artist is read from the row before any edit, to compare it later with the value read from
  // the file.
  const QString artist = list_.Cell(row, ColumnOfField(fldArtist));
  // Only the row is changed; the file on disk still holds its old title.
  list_.EditCell(row, ColumnOfField(fldTitle), QStringLiteral("A new title"));
  view_.ShowRow(list_, row);

  const auto& lines = view_.Lines();
  ASSERT_EQ(int(lines.size()), kLastTagField + 1);
  EXPECT_EQ(lines[0].rowValue, QStringLiteral("a.mp3"));
  EXPECT_EQ(lines[0].fileValue, QStringLiteral("a.mp3"));
  EXPECT_FALSE(lines[0].differs);
  EXPECT_EQ(lines[fldTitle].caption, QStringLiteral("Title"));
  EXPECT_EQ(lines[fldTitle].rowValue, QStringLiteral("A new title"));
  // The file value is read from disk, so it still holds the old title and the line is marked as
  // differing.
  EXPECT_NE(lines[fldTitle].fileValue, QStringLiteral("A new title"));
  EXPECT_TRUE(lines[fldTitle].differs);
  EXPECT_EQ(lines[fldArtist].fileValue, artist);
  for (int i = 0; i < int(lines.size()); ++i)
    if (i != fldTitle) {
      EXPECT_FALSE(lines[std::size_t(i)].differs) << i;
    }

  // The differing line is bold in the grid.
  auto* grid = view_.findChild<QTableWidget*>(QStringLiteral("grdQuickView"));
  ASSERT_NE(grid, nullptr);
  // Column 1 of the grid holds the row values; only a differing line is set in bold.
  EXPECT_TRUE(grid->item(fldTitle, 1)->font().bold());
  EXPECT_FALSE(grid->item(fldArtist, 1)->font().bold());

  // A line such as "128KBps CBR, Joint Stereo, 44100Hz , xyz (3:07)" matches: rate, VBR or CBR, a
  // comma-free part, sample rate, any text, then minutes and two-digit seconds.
  static const QRegularExpression shape(QStringLiteral(R"(^\d+KBps (VBR|CBR), [^,]+, \d+Hz ,.* \(\d+:\d\d\)$)"));
  EXPECT_TRUE(shape.match(view_.AudioLine()).hasMatch()) << view_.AudioLine().toStdString();
}

TEST_F(QuickViewTest, PicturesAreShownOneAtATime) {
  const int row = RowOf(QStringLiteral("b.flac"));
  ASSERT_GT(row, 0);
  view_.ShowRow(list_, row);
  // The FLAC fixture carries pictures, and showing a row starts at the first of them.
  ASSERT_GT(view_.PictureCount(), 0);
  EXPECT_EQ(view_.CurrentPicture(), 0);
  const TPictureInfo first = list_.Tag().GetPicture(0);
  const QStringList text = view_.PictureText().split(u'\n');
  // Five lines: mime type, width x height, size in bytes with thousands grouping, picture type
  // name and description.
  ASSERT_EQ(text.size(), 5);
  EXPECT_EQ(text[0], QString::fromLatin1(first.mime));
  EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d+x\d+$)")).match(text[1]).hasMatch()) << text[1].toStdString();
  EXPECT_EQ(text[2], FormatThousands(first.Data.size()) + QStringLiteral(" bytes"));
  EXPECT_EQ(text[3], PictureTypeName(first.ptype));
  EXPECT_EQ(text[4], first.Description);
  // Previous from the first wraps round to the last.
  view_.ShowPicture(view_.CurrentPicture() - 1);
  EXPECT_EQ(view_.CurrentPicture(), view_.PictureCount() - 1);
}

TEST_F(QuickViewTest, DeletedFileShowsEmptyFileValues) {
  const int row = RowOf(QStringLiteral("a.mp3"));
  ASSERT_GT(row, 0);
  // The file is deleted after the scan, so the row still holds values that can no longer be read
  // from disk.
  ASSERT_TRUE(QFile::remove(folder_ + QStringLiteral("/a.mp3")));
  view_.ShowRow(list_, row);
  const auto& lines = view_.Lines();
  ASSERT_FALSE(lines.empty());
  // A file that cannot be read gives an empty file value on every line.
  for (const auto& line : lines) EXPECT_TRUE(line.fileValue.isEmpty()) << line.caption.toStdString();
  // An empty row value would equal the empty file value, so the artist line only has to differ
  // when the row has a value.
  EXPECT_TRUE(lines[fldArtist].differs || lines[fldArtist].rowValue.isEmpty());
  EXPECT_TRUE(view_.AudioLine().isEmpty());
  EXPECT_EQ(view_.PictureCount(), 0);

  // A row that stands for no file empties the view.
  view_.ShowRow(list_, list_.AddDummyRow());
  // AddDummyRow gives the index of a row with no file, and showing it clears every line.
  EXPECT_TRUE(view_.Lines().empty());
}

}  // namespace
