/*
 * Builds the full tag editor for one audio file: six tabs holding the field controls, a user-field
 * list, a people list, sort values, lyrics and pictures, with stepping through a list via
 * ITagEditSource. Every field control is registered in ctl_ under its field number, so FieldText
 * and SetFieldText reach any field by number; the Lyrics3 panel keeps its own controls in lyr3_.
 * Loading waits for the first show: LoadFile reads the file into the shared TUNItag, copies its
 * data into the controls, and has LayOut pick the ID3v2 or Lyrics3 view. Save rereads the file,
 * lets FillRecord copy the controls back into the tag data, writes the tag and reads it again.
 * Picture bytes live in aPictHolder, one entry per picture row, and AddPictureRow, RemovePicture
 * and FreePictures keep the two aligned. When set, the hooks showError, confirm, chooseFile,
 * openUrl and viewPicture replace the dialogs and system calls.
 */
#include "workbench/ui/frm_tag_edit.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <algorithm>

#include "app/base/comma_text.h"
#include "app/base/ini_file.h"
#include "app/base/journal.h"
#include "app/base/messages.h"
#include "app/base/safe_file.h"
#include "app/base/settings.h"
#include "app/base/tag_globals.h"
#include "app/base/text_transforms.h"
#include "app/ui/translate.h"
#include "formats/tag_tokens.h"
#include "formats/tag_uni.h"
#include "workbench/picture_format.h"
#include "workbench/ui/frm_extra_fields.h"
#include "workbench/ui/tag_edit_source.h"

namespace zeb {

namespace {

// The INI section that holds the user genre list and the value lists of the eight extra fields.
const QString kGeneral = QStringLiteral("General");

// Carets in these messages are turned into line breaks before display.
QString Msg(const char* id) { return CaretToLineBreaks(GetMsg(QString::fromLatin1(id))); }

QString CaptionOf(int field) {
  return ExpandPlaceholders(QString::fromLatin1(FieldCatalogue()[std::size_t(field)].captionKey));
}

// Drops empty entries and keeps the order and any duplicates. It is applied to comma-text lists
// from the INI, where an empty entry would show up as a blank choice.
QStringList NonEmpty(const QStringList& items) {
  QStringList out;
  for (const QString& s : items)
    if (!s.isEmpty()) out << s;
  return out;
}

// Genre names in GenreTable order, unsorted; callers sort them themselves.
QStringList StandardGenres() {
  QStringList items;
  for (const char* g : GenreTable()) items << QString::fromLatin1(g);
  return items;
}

// A list editor for one column: the offered entries, typed text accepted when editable.
class TChoiceDelegate : public QStyledItemDelegate {
 public:
  // The item list is taken by value and moved in.
  TChoiceDelegate(QStringList items, bool editable, QObject* parent)
      : QStyledItemDelegate(parent), items_(std::move(items)), editable_(editable) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    auto* box = new QComboBox(parent);
    // When editable, typed text that matches no entry is accepted. NoInsert keeps such text out of
    // the list.
    box->setEditable(editable_);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(items_);
    return box;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    auto* box = static_cast<QComboBox*>(editor);
    const QString text = index.data(Qt::EditRole).toString();
    // Matching is exact but ignores case. When nothing matches and the box is not editable, it
    // stays on its first entry, and committing then writes that entry.
    const int i = box->findText(text, Qt::MatchFixedString);
    if (i >= 0) box->setCurrentIndex(i);
    // An editable box shows the cell's own text even when that text matches no entry.
    if (editable_) box->setCurrentText(text);
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    // The shown text is committed, not the index.
    model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
  }

 private:
  QStringList items_;
  bool editable_;
};

// The column count follows the headers. Single row selection lets ListRemove, ListMove and the
// sort buttons work on currentRow alone.
QTableWidget* NewList(QWidget* parent, const char* name, const QStringList& headers) {
  auto* t = new QTableWidget(0, int(headers.size()), parent);
  t->setObjectName(QString::fromLatin1(name));
  t->setHorizontalHeaderLabels(headers);
  t->horizontalHeader()->setStretchLastSection(true);
  t->verticalHeader()->hide();
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  return t;
}

QString CellText(const QTableWidget* t, int row, int col) {
  const QTableWidgetItem* item = t->item(row, col);
  // A cell may have no item; that case reads as an empty string.
  return item ? item->text() : QString();
}

// Each call replaces the cell's item. Editability is set per cell: the sort list, for example, has
// a read-only value column and an editable sort column.
void SetCell(QTableWidget* t, int row, int col, const QString& text, bool editable) {
  auto* item = new QTableWidgetItem(text);
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (editable) flags |= Qt::ItemIsEditable;
  item->setFlags(flags);
  t->setItem(row, col, item);
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QString::fromLatin1(name));
  // With autoDefault off, Enter in a line edit does not press one of these buttons.
  b->setAutoDefault(false);
  return b;
}

// A tag's web address opened with the system: web and mail addresses only, never a local file or a
// program's scheme.
QUrl WebAddress(const QString& text) {
  // An empty or blank text gives an empty URL, which the callers take as nothing to open.
  const QString t = text.trimmed();
  if (t.isEmpty()) return {};
  QUrl url(t, QUrl::TolerantMode);
  if (url.scheme().isEmpty()) url = QUrl(QStringLiteral("http://") + t, QUrl::TolerantMode);
  const QString scheme = url.scheme().toLower();
  // Only these four schemes pass. Any other scheme, "file" included, gives an empty URL.
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("ftp") &&
      scheme != QLatin1String("mailto"))
    return {};
  // An invalid URL also gives an empty result.
  return url.isValid() ? url : QUrl();
}

// The image is converted to RGB32 and then saved as JPEG at quality 90. A null image or a failed
// encode gives an empty array, which every caller treats as failure.
QByteArray ToJpeg(const QImage& image) {
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  if (image.isNull() || !image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 90)) return {};
  return jpeg;
}

// The sorting list's rows: the field shown and its sort field.
constexpr int kSortValue[5] = {fldArtist, fldAlbum, fldAlbumArtist, fldTitle, fldComposer};
// Row r of the sorting list shows field kSortValue[r] in column 1 and edits field kSortField[r] in
// column 2.
constexpr int kSortField[5] = {fldSortArtist, fldSortAlbum, fldSortAlbumArtist, fldSortTitle, fldSortComposer};
// The Lyrics3 panel's fields, in lyr3_ order.
constexpr int kLyr3Fields[8] = {fldTrack, fldArtist, fldAlbum, fldTitle, fldYear, fldGenre, fldComment, fldLyricist};

}  // namespace

// Each part is percent-encoded with spaces left alone, and the spaces then become '+'. The artist
// "Foo Bar" with the title "Baz" gives q=Lyrics+Foo+Bar+-+Baz. StrictMode is used because the
// query is already encoded.
QUrl LyricsSearchUrl(const QString& artist, const QString& title) {
  const auto enc = [](const QString& s) {
    return QString::fromLatin1(QUrl::toPercentEncoding(s, QByteArrayLiteral(" "))).replace(u' ', u'+');
  };
  QUrl url(QStringLiteral("https://www.google.com/search"));
  url.setQuery(QStringLiteral("btnI=a&q=Lyrics+") + enc(artist) + QStringLiteral("+-+") + enc(title), QUrl::StrictMode);
  return url;
}

// ---- building -----------------------------------------------------------------------------------

TfrmTagEdit::TfrmTagEdit(TUNItag& tag, int code, ITagEditSource* source, const QString& file, QWidget* parent)
    : QDialog(parent), igrdCode(code), tag_(tag), source_(source), sCurrentFile(file) {
  // Only builds widgets. The file is not read until the first showEvent calls LoadFile.
  setObjectName(QStringLiteral("frmTagEdit"));
  setSizeGripEnabled(true);
  edFileName_ = new QLineEdit(this);
  edFileName_->setObjectName(QStringLiteral("edFileName"));
  edFileName_->setReadOnly(true);

  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("pcPages"));
  // Each Build call registers its controls in ctl_. All of them must exist before LoadFile, which
  // writes to every field.
  pgStandard_ = BuildStandardPage();
  pgExtended_ = BuildExtendedPage();
  pgUser_ = BuildUserPage();
  pgLyrics_ = BuildLyricsPage();
  pgPictures_ = BuildPicturesPage();
  pgPeople_ = BuildPeoplePage();
  pages_->addTab(pgStandard_, QStringLiteral("Standard"));
  pages_->addTab(pgExtended_, QStringLiteral("Extended"));
  pages_->addTab(pgUser_, QStringLiteral("User && Sorting"));
  pages_->addTab(pgLyrics_, ExpandPlaceholders(QStringLiteral("_fld_LY_")));
  pages_->addTab(pgPictures_, ExpandPlaceholders(QStringLiteral("_fld_PT_")));
  pages_->addTab(pgPeople_, QStringLiteral("People && URL's"));

  const char* stepNames[4] = {"btnPrevious", "btnNext", "btnSavePrevious", "btnSaveNext"};
  const char* stepCaptions[4] = {"Previous", "Next", "Save && Previous", "Save && Next"};
  // Slots 0..3 are Previous, Next, Save && Previous and Save && Next. LoadFile and showEvent
  // address them by these indexes.
  for (int i = 0; i < 4; ++i) stepButtons_[std::size_t(i)] = Button(this, stepNames[i], QString::fromLatin1(stepCaptions[i]));
  connect(stepButtons_[0], &QPushButton::clicked, this, [this] { Step(-1); });
  connect(stepButtons_[1], &QPushButton::clicked, this, [this] { Step(1); });
  connect(stepButtons_[2], &QPushButton::clicked, this, [this] { SaveAndStep(-1); });
  connect(stepButtons_[3], &QPushButton::clicked, this, [this] { SaveAndStep(1); });
  btnSaveClose_ = Button(this, "btnSaveClose", QStringLiteral("Save && Close"));
  connect(btnSaveClose_, &QPushButton::clicked, this, [this] { SaveAndClose(); });
  auto* btnClose = Button(this, "btnClose", ExpandPlaceholders(QStringLiteral("_fld_close_")));
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  stepButtons_[0]->setToolTip(QStringLiteral("PgUp"));
  stepButtons_[1]->setToolTip(QStringLiteral("PgDn"));

  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : stepButtons_) buttons->addWidget(b);
  buttons->addStretch();
  buttons->addWidget(btnSaveClose_);
  buttons->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(edFileName_);
  layout->addWidget(pages_, 1);
  layout->addLayout(buttons);

  // chkStretch_ is created by BuildPicturesPage, so this read has to come after the pages are
  // built. done writes the choice back.
  chkStretch_->setChecked(ZebIni().ReadBool(QStringLiteral("Misc"), QStringLiteral("pic_strech"), false));
  resize(820, 600);
  TranslateWindow(this);
  // The translation drops the accelerator marks of design texts: without a language file the
  // captions that show a real "&" get it back.
  if (!LanguageLoaded()) {
    pages_->setTabText(pages_->indexOf(pgUser_), QStringLiteral("User && Sorting"));
    pages_->setTabText(pages_->indexOf(pgPeople_), QStringLiteral("People && URL's"));
    stepButtons_[2]->setText(QStringLiteral("Save && Previous"));
    stepButtons_[3]->setText(QStringLiteral("Save && Next"));
    btnSaveClose_->setText(QStringLiteral("Save && Close"));
  }
}

TfrmTagEdit::~TfrmTagEdit() = default;

// The object name carries the field number, e.g. "lblField5" for field 5.
QLabel* TfrmTagEdit::Caption(int field) const {
  auto* label = new QLabel(CaptionOf(field));
  label->setObjectName(QStringLiteral("lblField%1").arg(field));
  return label;
}

// A maxLength of 0 or less leaves Qt's default limit. Storing in ctl_ replaces any control
// registered earlier for the same field.
QLineEdit* TfrmTagEdit::AddLine(int field, int maxLength) {
  auto* edit = new QLineEdit;
  edit->setObjectName(QStringLiteral("edField%1").arg(field));
  if (maxLength > 0) edit->setMaxLength(maxLength);
  ctl_[std::size_t(field)] = edit;
  return edit;
}

// NoInsert keeps typed text out of the item list. Up to 20 items are shown without scrolling.
QComboBox* TfrmTagEdit::AddCombo(int field, const QStringList& items, bool editable) {
  auto* box = new QComboBox;
  box->setObjectName(QStringLiteral("cbField%1").arg(field));
  box->setEditable(editable);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setMaxVisibleItems(20);
  box->addItems(items);
  ctl_[std::size_t(field)] = box;
  return box;
}

QWidget* TfrmTagEdit::BuildStandardPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsStandard"));
  // The standard panel.
  pnlStandard_ = new QWidget(page);
  pnlStandard_->setObjectName(QStringLiteral("pnlStandard"));
  auto* g = new QGridLayout(pnlStandard_);
  // Starts from the standard table. When gen_UserGenres is on, the INI "genrelist" is appended,
  // minus its empty entries.
  QStringList genres = StandardGenres();
  if (gVars().gen_UserGenres)
    genres << NonEmpty(FromCommaText(ZebIni().ReadString(kGeneral, QStringLiteral("genrelist"), QString())));
  // removeDuplicates is case-sensitive, so "rock" and "Rock" both stay even though the sort below
  // ignores case.
  genres.removeDuplicates();
  std::sort(genres.begin(), genres.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  // The empty first entry lets a blank genre be chosen.
  genres.prepend(QString());
  QStringList languages{QString()};
  for (const char* l : LanguageTable()) languages << QString::fromUtf8(l);
  // INI keys of the value lists for the eight fields fldTones..fldTones+7, given in that field
  // order.
  const char* xtraKeys[8] = {"xtra_tones", "xtra_styles", "xtra_mood", "xtra_situation",
                             "xtra_rating", "xtra_quality", "xtra_tempo", "xtra_type"};

  int row = 0;
  // put places a caption and its control in column pair 0/1 or 2/3 of the current row.
  const auto put = [&](int field, QWidget* w, int column) {
    g->addWidget(Caption(field), row, column * 2);
    g->addWidget(w, row, column * 2 + 1);
  };
  // Track, disc, year and BPM are limited to 20 characters.
  put(fldTrack, AddLine(fldTrack, 20), 0);
  put(fldDiscNumber, AddLine(fldDiscNumber, 20), 1);
  ++row;
  put(fldArtist, AddLine(fldArtist), 0);
  put(fldAlbumArtist, AddLine(fldAlbumArtist), 1);
  ++row;
  put(fldAlbum, AddLine(fldAlbum), 0);
  put(fldOrigArtist, AddLine(fldOrigArtist), 1);
  ++row;
  put(fldTitle, AddLine(fldTitle), 0);
  put(fldComposer, AddLine(fldComposer), 1);
  ++row;
  put(fldYear, AddLine(fldYear, 20), 0);
  put(fldBPM, AddLine(fldBPM, 20), 1);
  ++row;
  put(fldGenre, AddCombo(fldGenre, genres, true), 0);
  put(fldLanguage, AddCombo(fldLanguage, languages, true), 1);
  ++row;
  put(fldPublisher, AddLine(fldPublisher), 0);
  put(fldCopyright, AddLine(fldCopyright), 1);
  ++row;
  // The URL label opens its address.
  auto* url = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(CaptionOf(fldURL).toHtmlEscaped()));
  url->setObjectName(QStringLiteral("lblField%1").arg(fldURL));
  g->addWidget(url, row, 0);
  g->addWidget(AddLine(fldURL), row, 1);
  connect(url, &QLabel::linkActivated, this, [this] {
    const QUrl u = WebAddress(FieldText(fldURL));
    // The openUrl hook, when set, replaces the call to the system.
    if (!u.isEmpty()) openUrl ? openUrl(u) : QDesktopServices::openUrl(u);
  });
  put(fldEncodedBy, AddLine(fldEncodedBy), 1);
  ++row;
  // Two combos per row: i % 2 picks the column pair, and the row advances after each odd i.
  for (int i = 0; i < 8; ++i) {
    const int field = fldTones + i;
    QComboBox* box = AddCombo(field, NonEmpty(FromCommaText(ZebIni().ReadString(kGeneral, QString::fromLatin1(xtraKeys[i]), QString()))), true);
    // No entry is selected at first, so the box starts blank until LoadFile sets its text.
    box->setCurrentIndex(-1);
    QWidget* w = box;
    if (field == fldTones || field == fldStyles) {
      // Tones and Styles take several values: "..." ticks them in "Select values".
      w = new QWidget;
      auto* h = new QHBoxLayout(w);
      h->setContentsMargins(0, 0, 0, 0);
      h->addWidget(box, 1);
      auto* more = Button(w, field == fldTones ? "btnSelTones" : "btnSelStyles", QStringLiteral("..."));
      more->setMaximumWidth(30);
      connect(more, &QPushButton::clicked, this, [this, box] { SelectValues(box, this); });
      h->addWidget(more);
    }
    put(field, w, i % 2);
    if (i % 2) ++row;
  }
  auto* comment = new QPlainTextEdit;
  comment->setObjectName(QStringLiteral("edField%1").arg(fldComment));
  comment->setTabChangesFocus(true);
  // The comment editor spans columns 1 to 3.
  ctl_[fldComment] = comment;
  g->addWidget(Caption(fldComment), row, 0, Qt::AlignTop);
  g->addWidget(comment, row, 1, 1, 3);
  ++row;
  btnToLyr3_ = Button(pnlStandard_, "btnToLyrics3", QStringLiteral("Switch to LYRICS3"));
  connect(btnToLyr3_, &QPushButton::clicked, this, [this] { SwitchMode(true); });
  g->addWidget(btnToLyr3_, row, 3, Qt::AlignRight);

  // The Lyrics3 panel: the ID3v1 view with its Lyrics3 values.
  pnlLyrics3_ = new QWidget(page);
  pnlLyrics3_->setObjectName(QStringLiteral("pnlLyrics3"));
  auto* f = new QFormLayout(pnlLyrics3_);
  // Length limits per lyr3_ slot: track 3, year 4 and 250 for the others. Slots 5 (genre) and 6
  // (comment) are not line edits, so their entries are never used.
  const int limits[8] = {3, 250, 250, 250, 4, 0, 250, 250};
  // The Lyrics3 genre box offers only the standard genres, sorted, with no user genres. It is not
  // editable, so only these names can be chosen.
  QStringList l3genres = StandardGenres();
  std::sort(l3genres.begin(), l3genres.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  l3genres.prepend(QString());
  for (int i = 0; i < 8; ++i) {
    const int field = kLyr3Fields[i];
    QWidget* w;
    if (field == fldGenre) {
      auto* box = new QComboBox;
      box->addItems(l3genres);
      w = box;
    } else if (field == fldComment) {
      auto* edit = new QPlainTextEdit;
      edit->setTabChangesFocus(true);
      edit->setMaximumHeight(80);
      w = edit;
    } else {
      auto* edit = new QLineEdit;
      edit->setMaxLength(limits[i]);
      w = edit;
    }
    w->setObjectName(QStringLiteral("edLyr3Field%1").arg(field));
    // lyr3_ is indexed by slot, not by field number; Lyrics3Control maps a field number to its
    // slot.
    lyr3_[std::size_t(i)] = w;
    f->addRow(CaptionOf(field), w);
  }
  btnToId3v2_ = Button(pnlLyrics3_, "btnToId3v2", QStringLiteral("Switch to ID3v2"));
  connect(btnToId3v2_, &QPushButton::clicked, this, [this] { SwitchMode(false); });
  f->addRow(QString(), btnToId3v2_);
  // Hidden until LayOut selects Lyrics3 mode.
  pnlLyrics3_->hide();

  auto* v = new QVBoxLayout(page);
  v->addWidget(pnlStandard_);
  v->addWidget(pnlLyrics3_);
  v->addStretch();
  return page;
}

QWidget* TfrmTagEdit::BuildExtendedPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsExtended"));
  auto* g = new QGridLayout(page);
  // Two fields per row, in this order.
  const int fields[] = {fldOrigAlbum,   fldOriginalFilename, fldOrigYear,  fldMixArtist,        fldISRC,
                        fldFileOwner,   fldContentGroup,     fldSubtitle,  fldConductor,        fldMediaType,
                        fldEncoderSettings, fldRadioStationName, fldRadioStationOwner, fldInitialKey};
  int i = 0;
  for (int field : fields) {
    g->addWidget(Caption(field), i / 2, (i % 2) * 2);
    g->addWidget(AddLine(field), i / 2, (i % 2) * 2 + 1);
    ++i;
  }
  auto* compilation = new QCheckBox(CaptionOf(fldCompilation), page);
  compilation->setObjectName(QStringLiteral("chkField%1").arg(fldCompilation));
  ctl_[fldCompilation] = compilation;
  // The checkbox sits one row below the last field row. WidgetText reads it as "1" or empty.
  g->addWidget(compilation, i / 2 + 1, 1);
  // The row after it takes the spare height.
  g->setRowStretch(i / 2 + 2, 1);
  return page;
}

// Add, Remove, Up, Down and Clear all under the user or the people list; they act on the list in use.
QHBoxLayout* TfrmTagEdit::ListButtons(QWidget* parent, const char* prefix) {
  // Each object name is the prefix followed by the first name of its pair, e.g. "btnUserAdd". Both
  // pages get the same five actions, and each action works on ActiveList.
  auto* h = new QHBoxLayout;
  const std::pair<const char*, const char*> names[5] = {
      {"Add", "Add"}, {"Remove", "Remove"}, {"Up", "Up"}, {"Down", "Down"}, {"Clear", "Clear all"}};
  for (int i = 0; i < 5; ++i) {
    auto* b = Button(parent, (QByteArray(prefix) + names[i].first).constData(), QString::fromLatin1(names[i].second));
    h->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, i] {
      switch (i) {
        case 0: ListAdd(); break;
        case 1: ListRemove(); break;
        case 2: ListMove(-1); break;
        case 3: ListMove(1); break;
        default: ListClear(); break;
      }
    });
  }
  h->addStretch();
  return h;
}

QWidget* TfrmTagEdit::BuildUserPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsUser"));
  twUser_ = NewList(page, "sgUserFields", {QStringLiteral("Field name"), QStringLiteral("Value")});
  twUser_->setColumnWidth(0, 200);
  // Column 0 offers the names from extra_fld, and typed names are also accepted.
  twUser_->setItemDelegateForColumn(0, new TChoiceDelegate(NonEmpty(FromCommaText(gVars().extra_fld)), true, twUser_));
  twUser_->installEventFilter(this);
  // Checks each renamed user field name. checkingName_ stops the setText calls inside from running
  // the check again, and it is also set while rows are filled by code.
  connect(twUser_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (checkingName_ || item->column() != 0) return;
    QString name = item->text();
    checkingName_ = true;
    // ValidUserName may rewrite the name. The accepted name is saved in UserRole as the fallback
    // for the next refused name.
    if (ValidUserName(&name)) {
      item->setText(name);
      item->setData(Qt::UserRole, name);
    } else {
      // The name is refused: the cell gets its former name back.
      item->setText(item->data(Qt::UserRole).toString());
      checkingName_ = false;
      Error(Msg("msgOPOG") + QStringLiteral("\n\n") + Msg("msgOPAP"));
      return;
    }
    checkingName_ = false;
  });

  auto* sortBox = new QGroupBox(QStringLiteral("Sorting"), page);
  twSort_ = NewList(sortBox, "sgSorting", {QString(), QStringLiteral("Value"), QStringLiteral("Sorting")});
  // Five fixed rows: the caption with any '&' removed, a read-only value cell and an editable sort
  // cell.
  twSort_->setRowCount(5);
  for (int r = 0; r < 5; ++r) {
    SetCell(twSort_, r, 0, CaptionOf(kSortValue[r]).remove(u'&'), false);
    SetCell(twSort_, r, 1, QString(), false);
    SetCell(twSort_, r, 2, QString(), true);
  }
  twSort_->setColumnWidth(1, 220);
  // All five rows in view.
  twSort_->setMinimumHeight(twSort_->horizontalHeader()->sizeHint().height() +
                            5 * twSort_->verticalHeader()->defaultSectionSize() + 2 * twSort_->frameWidth());
  auto* sortButtons = new QHBoxLayout;
  const char* sortNames[5][2] = {{"btnSortReload", "Reload"}, {"btnSortCopy", "Copy"}, {"btnSortCopyAll", "Copy all"},
                                 {"btnSortDelete", "Delete"}, {"btnSortDeleteAll", "Delete all"}};
  for (int i = 0; i < 5; ++i) {
    auto* b = Button(sortBox, sortNames[i][0], QString::fromLatin1(sortNames[i][1]));
    sortButtons->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, i] {
      // Index 0 reloads. 1 and 2 copy the current row or all rows, and 3 and 4 delete the current
      // row or all rows.
      if (i == 0) SortReload();
      else if (i <= 2) SortCopy(i == 2);
      else SortDelete(i == 4);
    });
  }
  sortButtons->addStretch();
  auto* sv = new QVBoxLayout(sortBox);
  sv->addWidget(twSort_);
  sv->addLayout(sortButtons);

  auto* v = new QVBoxLayout(page);
  v->addWidget(twUser_, 1);
  v->addLayout(ListButtons(page, "btnUser"));
  v->addWidget(sortBox);
  return page;
}

QWidget* TfrmTagEdit::BuildLyricsPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsLyrics"));
  // ctl_[fldLyrics] points at this editor, but LayOut fills it from the tag data directly and
  // FillRecord reads it directly.
  edLyrics_ = new QPlainTextEdit(page);
  edLyrics_->setObjectName(QStringLiteral("edField%1").arg(fldLyrics));
  ctl_[fldLyrics] = edLyrics_;
  auto* open = Button(page, "btnLyricsOpen", QStringLiteral("Open ..."));
  auto* save = Button(page, "btnLyricsSave", QStringLiteral("Save ..."));
  auto* clear = Button(page, "btnLyricsClear", QStringLiteral("Clear"));
  auto* search = Button(page, "btnLyricsSearch", QStringLiteral("Search the web"));
  search->setToolTip(ExpandPlaceholders(QStringLiteral("Google _fld_LY_")));
  connect(open, &QPushButton::clicked, this, [this] {
    const QString path = PickFile(QStringLiteral("Text files (*.txt)"), false, QString());
    if (!path.isEmpty()) LoadLyrics(path);
  });
  connect(save, &QPushButton::clicked, this, [this] {
    // Proposes the audio file's base name as the lyrics file name.
    const QString path = PickFile(QStringLiteral("Text files (*.txt)"), true, QFileInfo(sCurrentFile).completeBaseName());
    if (!path.isEmpty()) SaveLyrics(path);
  });
  connect(clear, &QPushButton::clicked, this, [this] { ClearLyrics(); });
  connect(search, &QPushButton::clicked, this, [this] { SearchLyrics(); });
  auto* h = new QHBoxLayout;
  for (QPushButton* b : {open, save, clear, search}) h->addWidget(b);
  h->addStretch();

  // Hidden in Lyrics3 mode, where the lyricist is edited in lyr3_ slot 7.
  pnlLyricist_ = new QWidget(page);
  pnlLyricist_->setObjectName(QStringLiteral("pnlLyricist"));
  auto* g = new QGridLayout(pnlLyricist_);
  g->setContentsMargins(0, 0, 0, 0);
  g->addWidget(Caption(fldLyricist), 0, 0);
  g->addWidget(AddLine(fldLyricist), 0, 1);
  g->addWidget(Caption(fldOrigLyricist), 0, 2);
  g->addWidget(AddLine(fldOrigLyricist), 0, 3);

  auto* v = new QVBoxLayout(page);
  v->addWidget(edLyrics_, 1);
  v->addLayout(h);
  v->addWidget(pnlLyricist_);
  return page;
}

QWidget* TfrmTagEdit::BuildPicturesPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsPictures"));
  twPict_ = NewList(page, "sgPictures", {QStringLiteral("Description"), QStringLiteral("Type"), QStringLiteral("Format"),
                                         QStringLiteral("Size")});
  twPict_->setColumnWidth(0, 180);
  twPict_->setColumnWidth(1, 140);
  QStringList types;
  // Type names follow PictureTypeName order. The delegate is not editable, so only a listed name
  // can be committed and PictureTypeIndex can map it back.
  for (int i = 0; i < kPictureTypeCount; ++i) types << PictureTypeName(i);
  twPict_->setItemDelegateForColumn(1, new TChoiceDelegate(types, false, twPict_));
  // Drops on the list land on its viewport, which eventFilter watches.
  twPict_->setAcceptDrops(true);
  twPict_->viewport()->setAcceptDrops(true);
  twPict_->viewport()->installEventFilter(this);
  // The current row drives the preview; -1 clears it.
  connect(twPict_, &QTableWidget::currentCellChanged, this, [this](int row) { Preview(row); });

  imgPreview_ = new QLabel;
  imgPreview_->setObjectName(QStringLiteral("imgPreview"));
  imgPreview_->setAlignment(Qt::AlignCenter);
  imgPreview_->setAcceptDrops(true);
  imgPreview_->installEventFilter(this);
  scrPreview_ = new QScrollArea(page);
  scrPreview_->setObjectName(QStringLiteral("sbPreview"));
  scrPreview_->setWidget(imgPreview_);
  scrPreview_->setAlignment(Qt::AlignCenter);
  lblPicSize_ = new QLabel(page);
  lblPicSize_->setObjectName(QStringLiteral("lblPicSize"));
  chkStretch_ = new QCheckBox(QStringLiteral("Stretch"), page);
  chkStretch_->setObjectName(QStringLiteral("chkStretch"));
  // On, the preview is scaled to fill the scroll area. Off restores the image's own size.
  connect(chkStretch_, &QCheckBox::toggled, this, [this](bool on) {
    scrPreview_->setWidgetResizable(on);
    imgPreview_->setScaledContents(on);
    if (!on) imgPreview_->adjustSize();
  });

  auto* fromFile = Button(page, "btnPicFile", QStringLiteral("Load from file ..."));
  auto* fromClip = Button(page, "btnPicClipboard", QStringLiteral("Load from clipboard"));
  auto* save = Button(page, "btnPicSave", QStringLiteral("Save ..."));
  auto* remove = Button(page, "btnPicRemove", QStringLiteral("Remove"));
  auto* view = Button(page, "btnPicView", QStringLiteral("View"));
  btnPicCopy_ = Button(page, "btnPicCopy", QStringLiteral("Copy to clipboard"));
  connect(fromFile, &QPushButton::clicked, this, [this] {
    const QString path = PickFile(QStringLiteral("Image files (*.jpg *.jpeg *.png);;jpeg files (*.jpg *.jpeg);;png files (*.png)"),
                                  false, QString());
    if (!path.isEmpty()) AddPictureFromFile(path);
  });
  connect(fromClip, &QPushButton::clicked, this, [this] { AddPictureFromClipboard(); });
  connect(save, &QPushButton::clicked, this, [this] {
    const int row = twPict_->currentRow();
    if (row < 0) return;
    const QString format = CellText(twPict_, row, 2);
    // The filter is built from the format column, e.g. "png (*.png)". The proposed name is the
    // picture's description.
    const QString path = PickFile(format + QStringLiteral(" (*.") + format + u')', true, CellText(twPict_, row, 0));
    if (!path.isEmpty()) SavePicture(row, path);
  });
  connect(remove, &QPushButton::clicked, this, [this] { RemovePicture(twPict_->currentRow()); });
  connect(view, &QPushButton::clicked, this, [this] { ViewPicture(twPict_->currentRow()); });
  connect(btnPicCopy_, &QPushButton::clicked, this, [this] {
    QImage image;
    // Copies the picture of the current preview row, decoded from its bytes.
    if (image.loadFromData(previewData_)) QApplication::clipboard()->setImage(image);
  });

  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {fromFile, fromClip, save, remove, view, btnPicCopy_}) buttons->addWidget(b);
  buttons->addWidget(chkStretch_);
  buttons->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(scrPreview_, 1);
  right->addWidget(lblPicSize_);
  auto* h = new QHBoxLayout;
  h->addLayout(buttons);
  h->addLayout(right, 1);
  auto* v = new QVBoxLayout(page);
  v->addWidget(twPict_, 1);
  v->addLayout(h, 2);
  return page;
}

QWidget* TfrmTagEdit::BuildPeoplePage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsPeople"));
  twPeople_ = NewList(page, "sgPeople", {QStringLiteral("Role"), QStringLiteral("Name")});
  twPeople_->setColumnWidth(0, 200);
  twPeople_->installEventFilter(this);
  auto* h = ListButtons(page, "btnPeople");
  auto* urls = new QGroupBox(QStringLiteral("URL"), page);
  urls->setObjectName(QStringLiteral("gbURL"));
  auto* g = new QGridLayout(urls);
  // Walks the field numbers fldWWWCommercialInfo..fldWWWPublisher. The offset from the first one
  // is the grid row.
  for (int field = fldWWWCommercialInfo; field <= fldWWWPublisher; ++field) {
    auto* label = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(CaptionOf(field).toHtmlEscaped()), urls);
    label->setObjectName(QStringLiteral("lblField%1").arg(field));
    connect(label, &QLabel::linkActivated, this, [this, field] {
      const QUrl u = WebAddress(FieldText(field));
      if (!u.isEmpty()) openUrl ? openUrl(u) : QDesktopServices::openUrl(u);
    });
    const int r = field - fldWWWCommercialInfo;
    g->addWidget(label, r, 0);
    g->addWidget(AddLine(field), r, 1);
  }
  auto* v = new QVBoxLayout(page);
  v->addWidget(twPeople_, 1);
  v->addLayout(h);
  v->addWidget(urls);
  return page;
}

// ---- values -------------------------------------------------------------------------------------

QWidget* TfrmTagEdit::Lyrics3Control(int field) const {
  // Gives null for a field that has no control on the Lyrics3 panel.
  for (int i = 0; i < 8; ++i)
    if (kLyr3Fields[i] == field) return lyr3_[std::size_t(i)];
  return nullptr;
}

namespace {

// A checkbox reads as "1" or empty. A null or unknown widget gives an empty string.
QString WidgetText(const QWidget* w) {
  if (const auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
  if (const auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
  if (const auto* p = qobject_cast<const QPlainTextEdit*>(w)) return p->toPlainText();
  if (const auto* b = qobject_cast<const QCheckBox*>(w)) return b->isChecked() ? QStringLiteral("1") : QString();
  return QString();
}

void SetWidgetText(QWidget* w, const QString& text) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->setText(text);
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    if (c->isEditable()) {
      c->setCurrentText(text);
    } else {
      // On a non-editable combo, unmatched text gives index -1, which leaves the box with no
      // selection.
      c->setCurrentIndex(c->findText(text, Qt::MatchFixedString));
    }
  } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
    p->setPlainText(text);
  } else if (auto* b = qobject_cast<QCheckBox*>(w)) {
    b->setChecked(text == QLatin1String("1"));
  }
}

}  // namespace

QString TfrmTagEdit::FieldText(int field) const { return WidgetText(FieldControl(field)); }
void TfrmTagEdit::SetFieldText(int field, const QString& text) { SetWidgetText(FieldControl(field), text); }

bool TfrmTagEdit::IsMp4() const { return tag_.TagFamily() == tfMP4; }

// Only the Vorbis and APE families check names; every other family accepts any name. A name must
// pass both the Vorbis and the APE checks, the APE one on a trimmed upper-case copy, and only the
// Vorbis form is written back.
bool TfrmTagEdit::ValidUserName(QString* name) const {
  const int family = tag_.TagFamily();
  if (family != tfVorbis && family != tfAPE) return true;
  QString vorbis = *name, ape = name->trimmed().toUpper();
  if (!IsValidVorbisName(&vorbis) || !IsValidApeKey(&ape)) return false;
  *name = vorbis;
  return true;
}

// ---- loading ------------------------------------------------------------------------------------

void TfrmTagEdit::FreePictures() {
  // Holder and rows are cleared together, so they stay aligned. With picturesLoaded_ false,
  // FillRecord leaves the tag's pictures alone.
  aPictHolder.clear();
  twPict_->setRowCount(0);
  picturesLoaded_ = false;
  Preview(-1);
}

// In list mode the file comes from the source. fileOk_ needs a non-empty path, a regular file and
// a successful read; otherwise the tag data is reset, so every control shows empty values.
void TfrmTagEdit::LoadFile() {
  if (igrdCode != 0 && source_) sCurrentFile = source_->CurrentFile();
  edFileName_->setText(sCurrentFile);
  FreePictures();
  fileOk_ = !sCurrentFile.isEmpty() && QFileInfo(sCurrentFile).isFile() && tag_.ReadFromFile(sCurrentFile);
  if (!fileOk_) tag_.ResetData();
  const TTagData& d = tag_.Data();
  const auto& F = d.Fields;
  const bool id3 = tag_.TagFamily() == tfID3;

  // The basic fields: the ID3v2 view on the standard panel, the ID3v1 view on the Lyrics3 panel.
  if (id3) {
    SetFieldText(fldTrack, d.Track2);
    SetFieldText(fldArtist, d.Artist2);
    SetFieldText(fldAlbum, d.Album2);
    SetFieldText(fldTitle, d.Title2);
    SetFieldText(fldYear, d.Year2);
    SetFieldText(fldGenre, tag_.Genre2());
    SetFieldText(fldComment, d.Comment2);
    // The ID3v1 values in lyr3_ slot order. The genre slot is left empty here because its combo is
    // set by index below.
    const QString v1[8] = {d.Track1, d.Artist1, d.Album1, d.Title1, d.Year1, QString(), d.Comment1, d.Lyricist1};
    for (int i = 0; i < 8; ++i)
      if (kLyr3Fields[i] != fldGenre) SetWidgetText(lyr3_[std::size_t(i)], v1[i]);
    auto* genre = static_cast<QComboBox*>(Lyrics3Control(fldGenre));
    // Genre1 is matched ignoring case, and an empty Genre1 selects the blank first entry. When
    // nothing matches, "Other" is chosen if genreother is set, and the blank entry otherwise; max
    // turns a missing "Other" (-1) into 0.
    int index = d.Genre1.isEmpty() ? 0 : genre->findText(d.Genre1, Qt::MatchFixedString);
    if (index < 0) index = TagGlobals().genreother && !d.Genre1.isEmpty() ? genre->findText(QStringLiteral("Other")) : 0;
    genre->setCurrentIndex(std::max(index, 0));
  } else {
    // Other families fill the fields numbered fldTrack..fldYear straight from Fields, with the
    // genre taken from tag_.Genre().
    for (int f = fldTrack; f <= fldYear; ++f) SetFieldText(f, F[std::size_t(f)]);
    SetFieldText(fldGenre, tag_.Genre());
    SetFieldText(fldComment, F[fldComment]);
    for (QWidget* w : lyr3_) SetWidgetText(w, QString());
  }
  // Comment is skipped because it was already set from the family-specific source above.
  for (int f = fldComposer; f <= fldBPM; ++f)
    if (f != fldComment) SetFieldText(f, F[std::size_t(f)]);

  // LayOut runs during the load so that the mode and the lyrics text match the new file.
  LayOut(true);

  SetFieldText(fldInitialKey, F[fldInitialKey]);
  // The box is ticked only when the field is exactly "1".
  SetFieldText(fldCompilation, F[fldCompilation] == QLatin1String("1") ? QStringLiteral("1") : QString());
  for (int f : {fldOriginalFilename, fldOrigAlbum, fldOrigYear, fldMixArtist, fldFileOwner, fldContentGroup, fldSubtitle,
                fldConductor, fldMediaType, fldEncoderSettings, fldISRC, fldRadioStationName, fldRadioStationOwner})
    SetFieldText(f, F[std::size_t(f)]);

  // Fills the user list without running the name check. Each name cell keeps its loaded name in
  // UserRole as the fallback.
  checkingName_ = true;
  twUser_->setRowCount(0);
  for (int i = 0; i < tag_.ExtraFieldsCount(); ++i) {
    twUser_->insertRow(i);
    SetCell(twUser_, i, 0, tag_.ExtraFieldID(i), true);
    twUser_->item(i, 0)->setData(Qt::UserRole, tag_.ExtraFieldID(i));
    SetCell(twUser_, i, 1, tag_.ExtraFieldValue(i), true);
  }
  checkingName_ = false;
  // Runs after the basic fields are set, since it copies their current text into column 1.
  SortReload();
  for (int r = 0; r < 5; ++r) twSort_->item(r, 2)->setText(F[std::size_t(kSortField[r])]);
  SetFieldText(fldLyricist, F[fldLyricist]);
  SetFieldText(fldOrigLyricist, F[fldOrigLyricist]);

  // Pictures are always loaded, whatever page is showing: a save writes back exactly this list.
  if (fileOk_) {
    // Each row's format comes from PictureFormat, given the stored mime type and the bytes.
    for (const TPictureInfo& p : d.Pictures)
      AddPictureRow(p.Data, p.Description, PictureTypeName(p.ptype), PictureFormat(p.mime, p.Data));
    picturesLoaded_ = true;
    // Selecting the first row also brings up its preview through currentCellChanged.
    if (!aPictHolder.empty()) twPict_->setCurrentCell(0, 0);
  }

  twPeople_->setRowCount(0);
  if (!F[fldInvolvedPeople].isEmpty()) {
    // The field holds "role=name;" entries. The trailing ';' leaves an empty last part, which is
    // dropped: "Mix=A;Guitar=B;" gives two rows. A part with no '=' gives a row with both cells
    // empty.
    QStringList parts = F[fldInvolvedPeople].split(u';');
    if (parts.size() > 1 && parts.last().isEmpty()) parts.removeLast();
    for (const QString& part : parts) {
      const int r = twPeople_->rowCount();
      twPeople_->insertRow(r);
      const int eq = part.indexOf(u'=');
      SetCell(twPeople_, r, 0, eq < 0 ? QString() : part.left(eq), true);
      SetCell(twPeople_, r, 1, eq < 0 ? QString() : part.mid(eq + 1), true);
    }
  }
  for (int f = fldWWWCommercialInfo; f <= fldWWWPublisher; ++f) SetFieldText(f, F[std::size_t(f)]);

  // A failed load hides every page and disables the three save buttons. Plain Previous and Next
  // stay usable, so the user can step on.
  pages_->setVisible(fileOk_);
  if (!fileOk_) setWindowTitle(QString());
  btnSaveClose_->setEnabled(fileOk_);
  stepButtons_[2]->setEnabled(fileOk_);
  stepButtons_[3]->setEnabled(fileOk_);
}

// For the ID3 family the mode is chosen on load from gen_FullTagEditFlag: 0 selects Lyrics3 only
// when a Lyrics3 tag exists and no v2 tag; 1 when a Lyrics3 tag exists or there is no v2 tag; 2
// never; any other value always. The switch buttons show only for 0 and 1.
void TfrmTagEdit::LayOut(bool onLoad) {
  const TTagData& d = tag_.Data();
  if (tag_.TagFamily() == tfID3) {
    if (onLoad) {
      const int flag = gVars().gen_FullTagEditFlag;
      switch (flag) {
        case 0: bLYR3Mode = d.TagExists1LYR && !d.TagExists2; break;
        case 1: bLYR3Mode = d.TagExists1LYR || !d.TagExists2; break;
        case 2: bLYR3Mode = false; break;
        default: bLYR3Mode = true; break;
      }
      btnToLyr3_->setVisible(flag <= 1);
      btnToId3v2_->setVisible(flag <= 1);
    }
    const bool l3 = bLYR3Mode;
    pnlStandard_->setVisible(!l3);
    pnlLyrics3_->setVisible(l3);
    // In Lyrics3 mode only the Standard and Lyrics tabs stay visible.
    for (QWidget* page : {pgExtended_, pgUser_, pgPictures_, pgPeople_}) pages_->setTabVisible(pages_->indexOf(page), !l3);
    pnlLyricist_->setVisible(!l3);
    setWindowTitle(Msg(l3 ? "msgMAEL2" : "msgMAE2"));
    // The lyrics editor is refilled from the tag data on every switch, so text typed before a
    // switch is replaced.
    edLyrics_->setPlainText(l3 ? d.Lyrics1 : d.Lyrics2);
    return;
  }
  bLYR3Mode = false;
  pnlStandard_->show();
  pnlLyrics3_->hide();
  for (QWidget* page : {pgExtended_, pgUser_, pgPictures_, pgPeople_}) pages_->setTabVisible(pages_->indexOf(page), true);
  pnlLyricist_->show();
  btnToLyr3_->hide();
  edLyrics_->setPlainText(d.Fields[fldLyrics]);
  switch (tag_.TagFamily()) {
    case tfVorbis: setWindowTitle(Msg("msgMAEO")); break;
    case tfAPE: setWindowTitle(Msg("msgMAEA")); break;
    case tfMP4: setWindowTitle(Msg("msgMAE4")); break;
    default: setWindowTitle(sCurrentFile); break;
  }
}

// Ignored for other tag families. Each panel keeps its own values, so nothing is copied between
// the two panels.
void TfrmTagEdit::SwitchMode(bool lyrics3) {
  if (tag_.TagFamily() != tfID3) return;
  bLYR3Mode = lyrics3;
  LayOut(false);
}

// ---- saving -------------------------------------------------------------------------------------

void TfrmTagEdit::FillRecord() {
  // Only the panel in use is written back. In Lyrics3 mode the first seven slots fill their
  // fields; otherwise every field from fldTrack to fldBPM is read through ctl_.
  TTagData& d = tag_.Data();
  auto& F = d.Fields;
  if (bLYR3Mode) {
    for (int i = 0; i < 7; ++i) F[std::size_t(kLyr3Fields[i])] = WidgetText(lyr3_[std::size_t(i)]);
  } else {
    for (int f = fldTrack; f <= fldBPM; ++f) F[std::size_t(f)] = FieldText(f);
  }
  F[fldInitialKey] = FieldText(fldInitialKey);
  F[fldCompilation] = FieldText(fldCompilation);
  for (int f : {fldOriginalFilename, fldOrigAlbum, fldOrigYear, fldMixArtist, fldFileOwner, fldContentGroup, fldSubtitle,
                fldConductor, fldMediaType, fldEncoderSettings, fldISRC, fldRadioStationName, fldRadioStationOwner})
    F[std::size_t(f)] = FieldText(f);

  // The extra fields are replaced wholesale by the rows of the user list, in order. Names starting
  // with "COMMENT/", in any case, are passed with the flag set.
  tag_.ExtraFieldsRemove();
  for (int r = 0; r < twUser_->rowCount(); ++r) {
    const QString name = CellText(twUser_, r, 0);
    tag_.ExtraFieldsAdd(name, CellText(twUser_, r, 1), name.startsWith(QLatin1String("COMMENT/"), Qt::CaseInsensitive));
  }
  for (int r = 0; r < 5; ++r) F[std::size_t(kSortField[r])] = CellText(twSort_, r, 2);
  F[fldLyrics] = edLyrics_->toPlainText();
  // In Lyrics3 mode the lyricist comes from slot 7.
  F[fldLyricist] = bLYR3Mode ? WidgetText(lyr3_[7]) : FieldText(fldLyricist);
  F[fldOrigLyricist] = FieldText(fldOrigLyricist);

  // Pictures are replaced only when the list was loaded from this file, with row r paired with
  // aPictHolder[r].
  if (picturesLoaded_) {
    tag_.ClearPictures();
    for (int r = 0; r < twPict_->rowCount(); ++r)
      tag_.AddPicture(aPictHolder[std::size_t(r)], CellText(twPict_, r, 0), CellText(twPict_, r, 2),
                      PictureTypeIndex(CellText(twPict_, r, 1)));
  }
  QString people;
  for (int r = 0; r < twPeople_->rowCount(); ++r) {
    const QString role = CellText(twPeople_, r, 0), name = CellText(twPeople_, r, 1);
    // An empty role or name is written as a single space, so every entry keeps the "role=name;"
    // shape: an empty role with name X gives " =X;".
    people += (role.isEmpty() ? QStringLiteral(" ") : role) + u'=' + (name.isEmpty() ? QStringLiteral(" ") : name) + u';';
  }
  F[fldInvolvedPeople] = people;
  for (int f = fldWWWCommercialInfo; f <= fldWWWPublisher; ++f) F[std::size_t(f)] = FieldText(f);
}

bool TfrmTagEdit::Save() {
  if (!fileOk_) return false;
  // The file is read again first: the write keeps what the window does not show (frames of no
  // field), as the file has it now.
  if (!tag_.ReadFromFile(sCurrentFile)) {
    Error(Msg("msgINVF") + u'\n' + sCurrentFile);
    return false;
  }
  // Filled after the reread, so the window's values overwrite the fresh data.
  FillRecord();
  TTagGlobals& g = TagGlobals();
  // uselyrics3 follows the window's mode only for this write and is restored afterwards.
  const bool oldLyrics3 = g.uselyrics3;
  g.uselyrics3 = bLYR3Mode;
  BeginBatch(QStringLiteral("Full tag edit"));
  const bool ok = tag_.SaveToFile(bLYR3Mode ? 1 : 2, false);
  EndBatch();
  g.uselyrics3 = oldLyrics3;
  if (!ok) {
    QString text = Msg("msgERR") + QStringLiteral(": ") + sCurrentFile;
    if (!tag_.ResultStr().isEmpty()) text += u'\n' + tag_.ResultStr();
    if (!tag_.LastError().isEmpty()) text += u'\n' + tag_.LastError();
    Error(text);
    return false;
  }
  // Read again so the tag holds what is now stored in the file before the source is told of the
  // save.
  tag_.ReadFromFile(sCurrentFile);
  if (source_ && igrdCode != 0) source_->Saved(tag_);
  return true;
}

// The window closes only after a successful save; on failure it stays open with the error shown.
bool TfrmTagEdit::SaveAndClose() {
  if (!Save()) return false;
  accept();
  return true;
}

// Moves on only after a successful save.
bool TfrmTagEdit::SaveAndStep(int delta) {
  if (!Save()) return false;
  Step(delta);
  return true;
}

// Returns false and changes nothing when there is no list or the source does not move.
bool TfrmTagEdit::Step(int delta) {
  if (igrdCode == 0 || !source_ || !source_->Step(delta)) return false;
  FreePictures();
  LoadFile();
  return true;
}

// ---- lists --------------------------------------------------------------------------------------

QTableWidget* TfrmTagEdit::ActiveList() const { return pages_->currentWidget() == pgUser_ ? twUser_ : twPeople_; }

// The new empty name is not checked. The row is appended and its name cell becomes current.
void TfrmTagEdit::ListAdd() {
  QTableWidget* t = ActiveList();
  const int r = t->rowCount();
  checkingName_ = true;
  t->insertRow(r);
  SetCell(t, r, 0, QString(), true);
  SetCell(t, r, 1, QString(), true);
  checkingName_ = false;
  t->setCurrentCell(r, 0);
}

void TfrmTagEdit::ListRemove() {
  QTableWidget* t = ActiveList();
  if (t->currentRow() >= 0) t->removeRow(t->currentRow());
}

// Swaps the items column by column with take and set, so each item moves with its data, the saved
// UserRole name included. checkingName_ keeps the set calls from running the name check.
void TfrmTagEdit::ListMove(int delta) {
  QTableWidget* t = ActiveList();
  const int r = t->currentRow(), to = r + delta;
  if (r < 0 || to < 0 || to >= t->rowCount()) return;
  checkingName_ = true;
  for (int c = 0; c < t->columnCount(); ++c) {
    QTableWidgetItem* a = t->takeItem(r, c);
    QTableWidgetItem* b = t->takeItem(to, c);
    t->setItem(r, c, b);
    t->setItem(to, c, a);
  }
  checkingName_ = false;
  t->setCurrentCell(to, t->currentColumn() < 0 ? 0 : t->currentColumn());
}

// Removes all rows at once, without asking.
void TfrmTagEdit::ListClear() { ActiveList()->setRowCount(0); }

// Column 1 is taken from the current field controls, not from the file.
void TfrmTagEdit::SortReload() {
  for (int r = 0; r < 5; ++r) twSort_->item(r, 1)->setText(FieldText(kSortValue[r]));
}

// When all is false only the current row is copied; with no current row nothing changes.
void TfrmTagEdit::SortCopy(bool all) {
  for (int r = 0; r < 5; ++r)
    if (all || r == twSort_->currentRow()) twSort_->item(r, 2)->setText(twSort_->item(r, 1)->text());
}

void TfrmTagEdit::SortDelete(bool all) {
  for (int r = 0; r < 5; ++r)
    if (all || r == twSort_->currentRow()) twSort_->item(r, 2)->setText(QString());
}

// ---- pictures -----------------------------------------------------------------------------------

QByteArray TfrmTagEdit::PictureData(int row) const {
  // A row out of range gives empty bytes.
  return row >= 0 && row < PictureCount() ? aPictHolder[std::size_t(row)] : QByteArray();
}

void TfrmTagEdit::AddPictureRow(const QByteArray& data, const QString& description, const QString& type,
                                const QString& format) {
  const int r = twPict_->rowCount();
  twPict_->insertRow(r);
  // For MP4, description and type are read-only.
  const bool editable = !IsMp4();
  SetCell(twPict_, r, 0, description, editable);
  SetCell(twPict_, r, 1, type, editable);
  SetCell(twPict_, r, 2, format, false);
  SetCell(twPict_, r, 3, FormatThousands(data.size()), false);
  aPictHolder.push_back(data);
}

// For MP4 only jpg, jpeg and png files are kept as they are; other families accept any suffix that
// IsPictureFormat knows. For any other suffix, non-MP4 files use the format recognised from the
// bytes, and everything else is decoded and re-encoded as JPEG. Bytes that do not decode are
// refused with msgINVF.
bool TfrmTagEdit::AddPictureFromFile(const QString& path) {
  QFile f(path);
  if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) {
    Error(Msg("msgFNEX") + u'\n' + path);
    return false;
  }
  QByteArray data = f.readAll();
  QString format = QFileInfo(path).suffix().toLower();
  const bool known = IsMp4() ? (format == QLatin1String("jpg") || format == QLatin1String("jpeg") || format == QLatin1String("png"))
                             : IsPictureFormat(format);
  if (!known) {
    // An image of another kind is converted to JPEG; bytes no image reader knows are refused.
    const QString sniffed = PictureFormat(QByteArray(), data);
    if (!IsMp4() && !sniffed.isEmpty()) {
      format = sniffed;
    } else {
      data = ToJpeg(QImage::fromData(data));
      format = QStringLiteral("jpg");
      if (data.isEmpty()) {
        Error(Msg("msgINVF") + u'\n' + path);
        return false;
      }
    }
  }
  // "jpeg" is stored as "jpg".
  if (format == QLatin1String("jpeg")) format = QStringLiteral("jpg");
  const int r = twPict_->rowCount();
  // MP4 rows are named by their position, e.g. the third picture is "3", and typed "Cover". Other
  // families use the file's base name and PictureTypeName(3).
  if (IsMp4())
    AddPictureRow(data, QString::number(r + 1), QStringLiteral("Cover"), format);
  else
    AddPictureRow(data, QFileInfo(path).completeBaseName(), PictureTypeName(3), format);
  twPict_->setCurrentCell(r, 0);
  Preview(r);
  return true;
}

bool TfrmTagEdit::AddPictureFromClipboard() {
  const QMimeData* md = QApplication::clipboard()->mimeData();
  QImage image;
  // Anything on the clipboard that is not an image gives a null image, which ToJpeg turns into an
  // empty array.
  if (md && md->hasImage()) image = qvariant_cast<QImage>(md->imageData());
  const QByteArray jpeg = ToJpeg(image);
  if (jpeg.isEmpty()) {
    Error(Msg("msgMEDNP"));
    return false;
  }
  const int r = twPict_->rowCount();
  if (IsMp4())
    AddPictureRow(jpeg, QString::number(r + 1), QStringLiteral("Cover"), QStringLiteral("jpg"));
  else
    AddPictureRow(jpeg, Msg("msgMEDP") + QString::number(r + 1), PictureTypeName(3), QStringLiteral("jpg"));
  twPict_->setCurrentCell(r, 0);
  Preview(r);
  return true;
}

// Asks first. The bytes and the row are removed at the same index, which keeps the two aligned.
bool TfrmTagEdit::RemovePicture(int row) {
  if (row < 0 || row >= PictureCount()) return false;
  if (!Ask(Msg("msgMEDRP"))) return false;
  aPictHolder.erase(aPictHolder.begin() + row);
  twPict_->removeRow(row);
  // The preview follows whichever row becomes current after the removal, or clears when none does.
  Preview(twPict_->currentRow());
  return true;
}

// The extension comes from the format column, or from the bytes when that column holds no known
// format, or is "bin" as a last resort. Any typed suffix is replaced, so "cover.png" for a jpg row
// is written as "cover.jpg".
bool TfrmTagEdit::SavePicture(int row, const QString& path) {
  if (row < 0 || row >= PictureCount() || path.isEmpty()) return false;
  QString format = CellText(twPict_, row, 2);
  if (!IsPictureFormat(format)) format = PictureFormat(QByteArray(), aPictHolder[std::size_t(row)]);
  if (format.isEmpty()) format = QStringLiteral("bin");
  const QFileInfo fi(path);
  const QString target = fi.absolutePath() + u'/' + fi.completeBaseName() + u'.' + format;
  return WriteNewFile(target, aPictHolder[std::size_t(row)], QStringLiteral("Save picture"));
}

void TfrmTagEdit::Preview(int row) {
  // A row of -1 or out of range gives empty data, which clears the preview, the size text and the
  // copy button.
  previewData_ = PictureData(row);
  QPixmap pixmap;
  if (!previewData_.isEmpty()) pixmap.loadFromData(previewData_);
  imgPreview_->setPixmap(pixmap);
  if (!chkStretch_->isChecked()) imgPreview_->adjustSize();
  // E.g. "600 x 600"; empty when the bytes do not decode.
  lblPicSize_->setText(pixmap.isNull() ? QString() : QStringLiteral("%1 x %2").arg(pixmap.width()).arg(pixmap.height()));
  btnPicCopy_->setEnabled(!pixmap.isNull());
}

QString TfrmTagEdit::PreviewSizeText() const { return lblPicSize_->text(); }

void TfrmTagEdit::ViewPicture(int row) {
  const QByteArray data = PictureData(row);
  if (data.isEmpty()) return;
  // The viewPicture hook, when set, gets the bytes instead of the window below.
  if (viewPicture) return viewPicture(data);
  // Shown in a window of the program: nothing is handed to another program.
  QPixmap pixmap;
  if (!pixmap.loadFromData(data)) return;
  auto* window = new QDialog(this);
  window->setObjectName(QStringLiteral("frmPictureView"));
  // A non-modal window that deletes itself on close. Its size is the image plus 40 pixels, capped
  // at 1000 by 800.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(CellText(twPict_, row, 0));
  auto* label = new QLabel;
  label->setPixmap(pixmap);
  auto* scroll = new QScrollArea(window);
  scroll->setWidget(label);
  (new QVBoxLayout(window))->addWidget(scroll);
  window->resize(std::min(pixmap.width() + 40, 1000), std::min(pixmap.height() + 40, 800));
  window->show();
}

// ---- lyrics -------------------------------------------------------------------------------------

bool TfrmTagEdit::LoadLyrics(const QString& path) {
  // The file is always read as UTF-8.
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  edLyrics_->setPlainText(QString::fromUtf8(f.readAll()));
  return true;
}

bool TfrmTagEdit::SaveLyrics(const QString& path) {
  const QFileInfo fi(path);
  // The extension is always ".txt", whatever the user typed.
  return WriteNewFile(fi.absolutePath() + u'/' + fi.completeBaseName() + QStringLiteral(".txt"),
                      edLyrics_->toPlainText().toUtf8(), QStringLiteral("Save lyrics"));
}

void TfrmTagEdit::ClearLyrics() {
  if (Ask(Msg("msgMEDCL"))) edLyrics_->clear();
}

bool TfrmTagEdit::SearchLyrics() {
  // In Lyrics3 mode, slots 1 and 3 hold the artist and the title, as in kLyr3Fields.
  const QString artist = bLYR3Mode ? WidgetText(lyr3_[1]) : FieldText(fldArtist);
  const QString title = bLYR3Mode ? WidgetText(lyr3_[3]) : FieldText(fldTitle);
  const QUrl url = LyricsSearchUrl(artist, title);
  return openUrl ? openUrl(url) : QDesktopServices::openUrl(url);
}

// ---- helpers and events -------------------------------------------------------------------------

void TfrmTagEdit::Error(const QString& text) {
  if (showError)
    showError(text);
  else
    QMessageBox::warning(this, windowTitle(), text);
}

// The confirm hook, when set, replaces the Yes/No box.
bool TfrmTagEdit::Ask(const QString& question) {
  if (confirm) return confirm(question);
  return QMessageBox::question(this, windowTitle(), question) == QMessageBox::Yes;
}

// The dialogs start in the audio file's folder. A save proposes the given name there.
QString TfrmTagEdit::PickFile(const QString& filter, bool save, const QString& proposed) {
  if (chooseFile) return chooseFile(filter, save, proposed);
  const QString start = QFileInfo(sCurrentFile).absolutePath();
  return save ? QFileDialog::getSaveFileName(this, QString(), start + u'/' + proposed, filter)
              : QFileDialog::getOpenFileName(this, QString(), start, filter);
}

// The write goes through SafeWriteFile between BeginBatch and EndBatch. On failure the message
// gives the path and the reason.
bool TfrmTagEdit::WriteNewFile(const QString& path, const QByteArray& bytes, const QString& caption) {
  BeginBatch(caption);
  QString error;
  const bool ok = SafeWriteFile(path, bytes, &error);
  EndBatch();
  if (!ok) Error(Msg("msgERR") + QStringLiteral(": ") + path + u'\n' + error);
  return ok;
}

// Runs its work only once, guarded by shown_. The step buttons are hidden when there is no list to
// step through, and the file is loaded here.
void TfrmTagEdit::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shown_) return;
  shown_ = true;
  if (igrdCode == 0 || !source_)
    for (QPushButton* b : stepButtons_) b->hide();
  LoadFile();
  // Applied again here, since the toggled signal does not fire when the stored value matches the
  // default.
  const bool stretch = chkStretch_->isChecked();
  scrPreview_->setWidgetResizable(stretch);
  imgPreview_->setScaledContents(stretch);
}

void TfrmTagEdit::closeEvent(QCloseEvent* event) { QDialog::closeEvent(event); }

void TfrmTagEdit::done(int r) {
  // done runs on accept and on reject alike, so the Stretch choice is stored however the window
  // closes.
  ZebIni().WriteBool(QStringLiteral("Misc"), QStringLiteral("pic_strech"), chkStretch_->isChecked());
  QDialog::done(r);
}

void TfrmTagEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
    QWidget* focus = QApplication::focusWidget();
    // Text editors and tables use PageUp and PageDown to scroll, so these keys step only when the
    // focus is elsewhere.
    if (!qobject_cast<QPlainTextEdit*>(focus) && !qobject_cast<QTableWidget*>(focus)) {
      Step(event->key() == Qt::Key_PageUp ? -1 : 1);
      return;
    }
  }
  QDialog::keyPressEvent(event);
}

bool TfrmTagEdit::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == twUser_ || watched == twPeople_) && event->type() == QEvent::KeyPress) {
    auto* table = static_cast<QTableWidget*>(watched);
    // A cell editor has the focus while a cell is being edited: its keys are its own.
    QWidget* focus = QApplication::focusWidget();
    // The list keys work only when the table itself has focus, not one of its cell editors.
    if (!(focus && focus != table && table->isAncestorOf(focus))) {
      switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Insert: ListAdd(); return true;
        case Qt::Key_Delete: ListRemove(); return true;
        case Qt::Key_F3: ListMove(-1); return true;
        case Qt::Key_F4: ListMove(1); return true;
        default: break;
      }
    }
  }
  // A drag is accepted only when it carries URLs and a file is loaded. A drop adds every local
  // file among them and skips other URLs.
  if (watched == twPict_->viewport() || watched == imgPreview_) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      auto* e = static_cast<QDragMoveEvent*>(event);
      if (e->mimeData()->hasUrls() && fileOk_) {
        e->acceptProposedAction();
        return true;
      }
    } else if (event->type() == QEvent::Drop) {
      auto* e = static_cast<QDropEvent*>(event);
      for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile()) AddPictureFromFile(url.toLocalFile());
      e->acceptProposedAction();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void ShowTagEditor(TUNItag& tag, int igrdCode, ITagEditSource* source, const QString& file, QWidget* owner) {
  // Opened modally; the window lives on the stack and is destroyed when exec returns.
  TfrmTagEdit window(tag, igrdCode, source, file, owner);
  window.exec();
}

}  // namespace zeb
