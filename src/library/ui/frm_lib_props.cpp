/*
 * Builds and runs the library's properties panel: three tabbed pages that show the track, album
 * and artist of the library grid's current row, with picture panes, lists read on demand and
 * buttons that write the pages back. ShowRow is the entry point. It offers to save pages whose
 * contents differ from the snapshot taken when they were loaded, then loads the track, and loads
 * the album or artist only when its ID changed. The Update methods copy the widgets into a copy of
 * the loaded record and save it between the owner's BeforeGridTask and AfterGridTask calls, then
 * reload. The -999 IDs and the bMakePropertiesIdle and saving_ flags stop the re-shown grid row
 * from reloading pages or asking again during a save. TLibPicturePane keeps four slots of pending
 * picture edits over the stored pictures, and TScriptTarget lets web-source scripts read and fill
 * the album and artist pages.
 */
#include "library/ui/frm_lib_props.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/base/ini_file.h"
#include "app/base/journal.h"
#include "app/base/messages.h"
#include "app/base/safe_file.h"
#include "app/base/settings.h"
#include "app/net/http_client.h"
#include "library/lib_db.h"
#include "library/lib_player.h"
#include "library/ui/frm_lib.h"
#include "online/ui/web_source.h"
#include "script/host/online_script_target.h"
#include "workbench/ui/frm_tag_edit.h"

namespace zeb {

namespace {

// Upper size of a picture file read by LoadFile: 32 << 20 is 33,554,432 bytes (32 MiB); a bigger
// file is refused from its size before any byte is read.
constexpr qint64 kMaxPictureBytes = 32 << 20;
// Upper size of a lyrics text file: 8 << 20 is 8,388,608 bytes (8 MiB).
constexpr qint64 kMaxTextBytes = 8 << 20;

// Makes a named push button that is not auto-default; the object name comes from the given Latin-1
// name.
QPushButton* Button(const char* name, const QString& text) {
  auto* b = new QPushButton(text);
  b->setObjectName(QLatin1String(name));
  b->setAutoDefault(false);
  return b;
}

// Makes a named, editable combo box whose first entry is empty so a blank value can be picked;
// NoInsert keeps typed text out of the list, so the list stays the one given and the value is read
// back with currentText.
QComboBox* Combo(const char* name, const QStringList& items) {
  auto* c = new QComboBox;
  c->setObjectName(QLatin1String(name));
  c->setEditable(true);
  c->setInsertPolicy(QComboBox::NoInsert);
  c->addItem(QString());
  c->addItems(items);
  c->setMinimumContentsLength(4);
  c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  return c;
}

QPlainTextEdit* Memo(const char* name, bool readOnly = false) {
  auto* m = new QPlainTextEdit;
  m->setObjectName(QLatin1String(name));
  m->setReadOnly(readOnly);
  return m;
}

// Makes a named tree used as a flat list: no root decoration, and multi allows extended
// (Ctrl/Shift) selection, otherwise one row at a time.
QTreeWidget* List(const char* name, const QStringList& headers, bool multi) {
  auto* t = new QTreeWidget;
  t->setObjectName(QLatin1String(name));
  t->setHeaderLabels(headers);
  t->setRootIsDecorated(false);
  t->setSelectionMode(multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  return t;
}

QLineEdit* Line(const char* name) {
  auto* e = new QLineEdit;
  e->setObjectName(QLatin1String(name));
  return e;
}

// Reads the whole file only when it opens and its size is at most cap; *ok says which, and a
// refusal gives an empty array. Example: a 40 MiB picture against the 32 MiB cap gives ok false
// and no data.
QByteArray ReadCapped(const QString& file, qint64 cap, bool* ok) {
  QFile f(file);
  *ok = f.open(QIODevice::ReadOnly) && f.size() <= cap;
  return *ok ? f.readAll() : QByteArray();
}

// Writes a file the user chose, as one journalled batch.
bool WriteUserFile(const QString& caption, const QString& path, const QByteArray& bytes, QString* error) {
  // EndBatch runs whether or not the write succeeded, so a failed write still closes the batch
  // opened here.
  BeginBatch(caption);
  const bool ok = SafeWriteFile(path, bytes, error);
  EndBatch();
  return ok;
}

// The value lists of the track page's lines: an editable list where one fits the column.
class TListDelegate : public QStyledItemDelegate {
 public:
  // lists holds one value list per table row, in row order; createEditor indexes it by row, so it
  // needs an entry for every row of the view it serves.
  TListDelegate(std::vector<QStringList> lists, QObject* parent)
      : QStyledItemDelegate(parent), lists_(std::move(lists)) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QStringList& items = lists_[std::size_t(index.row())];
    // A row with an empty list gets the plain text editor.
    if (items.isEmpty()) return QStyledItemDelegate::createEditor(parent, option, index);
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->addItems(items);
    return box;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    // setEditText shows the cell's text even when it is not one of the list's entries.
    if (auto* box = qobject_cast<QComboBox*>(editor)) box->setEditText(index.data(Qt::EditRole).toString());
    else QStyledItemDelegate::setEditorData(editor, index);
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    // The typed or chosen text is written back, not the index of an entry.
    if (auto* box = qobject_cast<QComboBox*>(editor)) model->setData(index, box->currentText());
    else QStyledItemDelegate::setModelData(editor, model, index);
  }

 private:
  std::vector<QStringList> lists_;
};

// Maps a track column to its caption; an unknown column comes back unchanged, so a column "foo" is
// captioned "foo".
QString TrackCaption(const char* column) {
  static const QHash<QString, QString> captions = {
      {"track", "Track"},         {"art.name", "Artist"},      {"title", "Title"},
      {"alb.name", "Album"},      {"genre", "Genre"},          {"year_", "Year"},
      {"styles", "Styles"},       {"tones", "Tones"},          {"rating", "Rating"},
      {"mood", "Mood"},           {"situation", "Situation"},  {"tempo", "Tempo"},
      {"trk.type", "Type"},       {"quality", "Quality"},      {"composer", "Composer"},
      {"lang", "Language"},       {"copyright", "Copyright"},  {"url", "URL"},
      {"comment", "Comment"},     {"oriyear", "Orig. year"},   {"oriperformer", "Orig. artist"},
      {"subtitle", "Subtitle"},   {"remixedby", "Remixed by"}, {"hardsoftsettings", "Encoder settings"},
      {"albumartist", "Album artist"}, {"publisher", "Publisher"}, {"discnumber", "Disc"},
      {"bpm", "BPM"},             {"orialbum", "Orig. album"}, {"contentgroup", "Content group"},
      {"conductor", "Conductor"}, {"mediatype", "Media type"}};
  return captions.value(QString::fromLatin1(column), QString::fromLatin1(column));
}

// Sets the edit text rather than an index, so a stored value outside the list still shows.
void SetCombo(QComboBox* c, const QString& v) { c->setEditText(v); }

}  // namespace

// ---- the picture pane -----------------------------------------------------------------------------

TLibPicturePane::TLibPicturePane(const QString& prefix, const QStringList& slotNames, QWidget* parent) : QWidget(parent) {
  // Every child's object name starts with prefix, so the album and artist panes stay apart, e.g.
  // "albPic0" and "artPic0".
  setObjectName(prefix + QStringLiteral("Pictures"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  auto* row = new QHBoxLayout;
  // Four slot buttons, 0 to 3, checkable and auto-exclusive so one is checked at a time;
  // UpdateButtons sets their text to "*" for a filled slot and "-" for an empty one, and clicking
  // one shows that slot.
  for (int s = 0; s < 4; ++s) {
    auto* b = new QToolButton;
    b->setObjectName(prefix + QStringLiteral("Pic%1").arg(s));
    b->setText(QStringLiteral("-"));
    b->setToolTip(slotNames.value(s));
    b->setCheckable(true);
    b->setAutoExclusive(true);
    b->setMinimumWidth(24);
    connect(b, &QToolButton::clicked, this, [this, s] { Choose(s); });
    buttons_[std::size_t(s)] = b;
    row->addWidget(b);
  }
  auto* menuButton = new QToolButton;
  menuButton->setObjectName(prefix + QStringLiteral("PicMenu"));
  menuButton->setText(QStringLiteral("Picture"));
  menuButton->setPopupMode(QToolButton::InstantPopup);
  row->addWidget(menuButton);
  size_ = new QLabel;
  size_->setObjectName(prefix + QStringLiteral("PicSize"));
  row->addWidget(size_, 1);
  v->addLayout(row);
  image_ = new QLabel;
  image_->setObjectName(prefix + QStringLiteral("PicImage"));
  image_->setAlignment(Qt::AlignCenter);
  image_->setMinimumSize(96, 96);
  // The Ignored size policy lets the label follow the layout whatever pixmap it holds; Show scales
  // the picture to the label's size.
  image_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  image_->setFrameShape(QFrame::StyledPanel);
  image_->setContextMenuPolicy(Qt::CustomContextMenu);
  v->addWidget(image_, 1);

  menu_ = new QMenu(this);
  menu_->addAction(QStringLiteral("Copy"), this, &TLibPicturePane::CopyToClipboard);
  menu_->addAction(QStringLiteral("Paste"), this, [this] {
    // PasteFromClipboard returns false when the clipboard holds no image, and then the GetMsg text
    // is shown.
    if (!PasteFromClipboard()) QMessageBox::information(this, QString(), GetMsg(QStringLiteral("msgMEDNP")));
  });
  menu_->addAction(QStringLiteral("Load from file"), this, [this] {
    // openFile and chooseFolder are optional hooks; when unset the standard dialogs are used. A
    // cancelled choice gives an empty name and nothing happens.
    const QString f = openFile ? openFile()
                               : QFileDialog::getOpenFileName(this, QStringLiteral("Load from file"), QString(),
                                                              QStringLiteral("Image files (*.jpg *.jpeg *.png);;jpeg files "
                                                                             "(*.jpg *.jpeg);;png files (*.png)"));
    if (!f.isEmpty()) LoadFile(f);
  });
  menu_->addAction(QStringLiteral("Save as ..."), this, [this] {
    const QString folder = chooseFolder ? chooseFolder() : QFileDialog::getExistingDirectory(this, QStringLiteral("Save as ..."));
    if (folder.isEmpty()) return;
    // saveName, when set, gives the file's base name, and the panel points it at the album or
    // artist name field. An empty path back means nothing was shown or the write failed.
    const QString path = SaveTo(folder, saveName ? saveName() : QString());
    if (path.isEmpty()) QMessageBox::warning(this, QString(), GetMsg(QStringLiteral("msgCFER")));
  });
  menu_->addAction(QStringLiteral("Delete"), this, &TLibPicturePane::Delete);
  menuButton->setMenu(menu_);
  connect(image_, &QLabel::customContextMenuRequested, this,
          [this](const QPoint& pos) { menu_->exec(image_->mapToGlobal(pos)); });
  buttons_[0]->setChecked(true);
}

// Takes a new record's picture facts: which slots have a stored picture, their kinds, and a loader
// for a slot's stored bytes. holders_ is reset, so pending picture edits of the previous record
// are dropped; the chosen slot is kept and shown.
void TLibPicturePane::SetRecord(const std::array<bool, 4>& stored, const std::array<QString, 4>& kinds,
                                std::function<bool(int, QByteArray*, QString*)> loadStored) {
  stored_ = stored;
  kinds_ = kinds;
  holders_ = {};
  loadStored_ = std::move(loadStored);
  Show();
}

// No stored pictures and no loader, so every slot shows empty.
void TLibPicturePane::Clear() { SetRecord({}, {}, {}); }

void TLibPicturePane::Choose(int slot) {
  // Slots outside 0..3 are ignored, so a bad slot number cannot index the arrays.
  if (slot < 0 || slot > 3) return;
  slot_ = slot;
  buttons_[std::size_t(slot)]->setChecked(true);
  Show();
}

// A slot's pending edit wins over its stored picture: bUpdated with empty bytes is a pending
// delete and shows nothing even when a picture is stored. Stored bytes are fetched through the
// loader each time the slot is shown.
void TLibPicturePane::Show() {
  const TLIBImageHolder& h = holders_[std::size_t(slot_)];
  shown_.clear();
  shownKind_.clear();
  if (h.bUpdated) {
    shown_ = h.pic;
    shownKind_ = h.sType;
  } else if (stored_[std::size_t(slot_)] && loadStored_) {
    // Shown from memory: the stored kind never names a file.
    loadStored_(slot_, &shown_, &shownKind_);
  }
  QImage img;
  if (!shown_.isEmpty() && img.loadFromData(shown_)) {
    // The box is the label's size held to 120..600 on each side: an 800 x 300 label gives a 600 x
    // 300 box and a 50 x 50 label a 120 x 120 box; the picture keeps its aspect ratio inside it.
    const QSize box = image_->size().boundedTo(QSize(600, 600)).expandedTo(QSize(120, 120));
    image_->setPixmap(QPixmap::fromImage(img.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // The caption gives the picture's own size, not the scaled one.
    size_->setText(QStringLiteral("%1 x %2").arg(img.width()).arg(img.height()));
  } else {
    image_->clear();
    // "?" marks bytes that do not decode as an image; no bytes leaves the caption empty.
    size_->setText(shown_.isEmpty() ? QString() : QStringLiteral("?"));
  }
  UpdateButtons();
}

void TLibPicturePane::UpdateButtons() {
  for (int s = 0; s < 4; ++s) {
    const TLIBImageHolder& h = holders_[std::size_t(s)];
    // A slot with a pending edit counts as filled by that edit, otherwise by its stored flag, so a
    // deleted stored picture shows "-" before the record is saved.
    const bool has = h.bUpdated ? !h.pic.isEmpty() : stored_[std::size_t(s)];
    buttons_[std::size_t(s)]->setText(has ? QStringLiteral("*") : QStringLiteral("-"));
  }
}

// Refuses empty or undecodable data and leaves the slot unchanged. Otherwise the data becomes the
// current slot's pending edit, its kind is checked against the bytes by SafePictureKind, and
// changed is emitted.
bool TLibPicturePane::SetPicture(const QByteArray& data, const QString& kind) {
  QImage img;
  if (data.isEmpty() || !img.loadFromData(data)) return false;
  TLIBImageHolder& h = holders_[std::size_t(slot_)];
  h.bUpdated = true;
  h.pic = data;
  h.sType = SafePictureKind(kind, data);
  Show();
  emit changed();
  return true;
}

bool TLibPicturePane::LoadFile(const QString& file) {
  bool ok = false;
  // The read is capped at kMaxPictureBytes, and the kind is worked out from the file and its bytes
  // only after a successful read.
  const QByteArray data = ReadCapped(file, kMaxPictureBytes, &ok);
  // A file that cannot be read or is no image leaves the slot as it was.
  return ok && SetPicture(data, PictureKindOfFile(file, data));
}

// Records a pending delete on the current slot: bUpdated with no bytes and no kind, which
// UpdateButtons reads as an empty slot. The stored picture stays until the record is saved.
void TLibPicturePane::Delete() {
  TLIBImageHolder& h = holders_[std::size_t(slot_)];
  h.bUpdated = true;
  h.pic.clear();
  h.sType.clear();
  Show();
  emit changed();
}

// Copies whatever is shown, pending or stored; bytes that do not decode copy nothing.
void TLibPicturePane::CopyToClipboard() {
  QImage img;
  if (img.loadFromData(shown_)) QApplication::clipboard()->setImage(img);
}

bool TLibPicturePane::PasteFromClipboard() {
  // The clipboard image is re-encoded as PNG, so a pasted picture is passed on as PNG bytes with
  // kind "png".
  const QImage img = QApplication::clipboard()->image();
  if (img.isNull()) return false;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "PNG");
  return SetPicture(png, QStringLiteral("png"));
}

// Writes the shown bytes unchanged to a path that PictureSaveName builds from the folder, the
// name, the shown kind and the data. Returns empty when nothing is shown or the write fails,
// otherwise the path written.
QString TLibPicturePane::SaveTo(const QString& folder, const QString& name) {
  if (shown_.isEmpty()) return QString();
  const QString path = PictureSaveName(folder, name, shownKind_, shown_);
  QString error;
  return WriteUserFile(QStringLiteral("Save picture"), path, shown_, &error) ? path : QString();
}

// ---- the script target ----------------------------------------------------------------------------

// The web-source routines' album and artist values go into the album and artist pages.
class TfrmLIBProps::TScriptTarget : public IOnlineScriptTarget {
 public:
  // Keeps a reference to the panel, which owns this target through target_, so the target never
  // outlives it.
  explicit TScriptTarget(TfrmLIBProps& p) : p_(p) {}
  ~TScriptTarget() override {
    // Unregisters itself only while it is still the global script target, so a different
    // registered target is left alone.
    if (OnlineScriptTarget() == this) SetOnlineScriptTarget(nullptr);
  }
  // iFlg picks which pages are cleared: 1 clears only the album page, 2 only the artist page, and
  // any other value both.
  void Init(int iFlg) override {
    if (iFlg != 2) p_.ClearAlbumPage();
    if (iFlg != 1) p_.ClearArtistPage();
  }
  QStringList PageText(bool textOnly, bool breakLines) override {
    TWebSourcePage* page = p_.webPage ? p_.webPage() : nullptr;
    QString text;
    // No web page, or a failed wait, gives an empty list. Carriage returns are dropped so CRLF and
    // LF text split into the same lines.
    if (!page || !page->PageTextWait(textOnly, breakLines, &text)) return {};
    text.remove(u'\r');
    return text.split(u'\n');
  }
  QStringList DownloadLines(const QString& url) override {
    QString text = QString::fromUtf8(Download(url));
    text.remove(u'\r');
    // An empty body, as from a failed or refused download, gives no lines rather than one empty
    // line.
    return text.isEmpty() ? QStringList() : text.split(u'\n');
  }
  void RunPageScript(const QString& script, int sleepMs) override {
    // Runs only when a web page is available; otherwise the script is dropped.
    if (TWebSourcePage* page = p_.webPage ? p_.webPage() : nullptr) page->RunScriptWait(script, sleepMs);
  }
  // Names not listed read as empty text; Year, Genre, Tones, Styles, Type and Comment come from
  // the album page.
  QString Value(const QString& name) override {
    if (name == u"Artist") return p_.edArtName_->text();
    if (name == u"Album") return p_.edAlbName_->text();
    if (name == u"Year") return p_.edAlbYear_->text();
    if (name == u"Genre") return p_.cbAlbGenre_->currentText();
    if (name == u"Comment") return p_.memReview_->toPlainText();
    if (name == u"Tones") return p_.cbAlbTones_->currentText();
    if (name == u"Styles") return p_.cbAlbStyles_->currentText();
    if (name == u"Type") return p_.cbAlbType_->currentText();
    return QString();
  }
  void SetValue(const QString& name, const QString& value) override {
    // Every name starting with "Art" goes to the artist page and the rest to the album page; each
    // side ignores names it does not handle.
    if (name == u"Artist" || name.startsWith(QLatin1String("Art"))) p_.SetArtistValue(name, value);
    else p_.SetAlbumValue(name, value);
  }
  // The panel has no track list, so the track calls do nothing, TrackCount is 0 and GetTrack
  // fails.
  void AddTrack(const QString&, const QString&, const QString&, const QString&) override {}
  void ClearTracks() override {}
  int TrackCount() override { return 0; }
  bool GetTrack(int, QString*, QString*, QString*, QString*, double*) override { return false; }
  void SetTrack(int, const QString&, const QString&, const QString&, const QString&) override {}
  void ApplyRow(int, int) override {}
  void AddCredit(const QString& role, const QString& name) override {
    // Role and name are trimmed, and a pair with either part blank is not added.
    if (!role.trimmed().isEmpty() && !name.trimmed().isEmpty()) p_.AddCreditRow(role.trimmed(), name.trimmed());
  }
  void ClearCredits() override { p_.twCredits_->setRowCount(0); }
  // The picture goes to the pane's current slot; a failed download gives empty bytes, which the
  // pane's SetPicture refuses, so the slot stays as it was.
  void SetPicture(const QString& url) override { p_.albPics_->SetPicture(Download(url), QString()); }
  void SetArtPicture(const QString& url) override { p_.artPics_->SetPicture(Download(url), QString()); }
  bool IsVarious() override { return false; }
  void SetVarious(bool) override {}
  QString Save(int, bool, const QString&) override { return QString(); }
  void ParseFreedbPage() override {}

 private:
  // Fetches only http and https URLs. An unfinished reply is waited for in a local event loop, so
  // other events, user input included, are handled meanwhile. A reply that is not Ok gives empty
  // bytes, and the reply is freed later through deleteLater.
  static QByteArray Download(const QString& url) {
    const QUrl u(url.trimmed());
    if (!u.isValid() || (u.scheme() != u"http" && u.scheme() != u"https")) return QByteArray();
    THttpReply* reply = THttpClient::Shared().Get(u);
    if (!reply->IsFinished()) {
      QEventLoop loop;
      QObject::connect(reply, &THttpReply::finished, &loop, &QEventLoop::quit);
      loop.exec();
    }
    const QByteArray body = reply->Ok() ? reply->Body() : QByteArray();
    reply->deleteLater();
    return body;
  }
  TfrmLIBProps& p_;
};

// ---- the pages --------------------------------------------------------------------------------------

TfrmLIBProps::TfrmLIBProps(TdmLIB& lib, TfrmLIB& owner, QWidget* parent)
    : QWidget(parent), lib_(lib), owner_(owner), lists_(TLibPropLists::Read()) {
  setObjectName(QStringLiteral("frmLIBProps"));
  // The script target only keeps a reference to this panel, so it can be made before any widget
  // exists.
  target_ = std::make_unique<TScriptTarget>(*this);
  // Default hooks for messages, questions, file dialogs and opening links. They are plain members,
  // so they can be replaced after construction, and the page commands go through them.
  message = [this](const QString& text) { QMessageBox::information(this, QStringLiteral("Library"), text); };
  confirm = [this](const QString& text) {
    return QMessageBox::question(this, QStringLiteral("Library"), text) == QMessageBox::Yes;
  };
  openFile = [this](const QString& filter) { return QFileDialog::getOpenFileName(this, QString(), QString(), filter); };
  saveFile = [this](const QString& filter, const QString& suggested) {
    return QFileDialog::getSaveFileName(this, QString(), suggested, filter);
  };
  openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  pages_ = new QTabWidget;
  pages_->setObjectName(QStringLiteral("pgcLibProps"));
  // The tab order has to match ppTrack, ppAlbum and ppArtist, because LoadSubPages compares the
  // tab index with them and the saved state is kept per page.
  pages_->addTab(BuildTrackPage(), QStringLiteral("Track"));
  pages_->addTab(BuildAlbumPage(), QStringLiteral("Album"));
  pages_->addTab(BuildArtistPage(), QStringLiteral("Artist"));
  v->addWidget(pages_);

  // The last tabs are restored only when Misc/subpage is on. The change handlers are connected
  // after this, so the restore neither writes the indexes back nor loads lists.
  if (LibIni().ReadBool(QStringLiteral("Misc"), QStringLiteral("subpage"), true)) {
    pages_->setCurrentIndex(LibIni().ReadInteger(QStringLiteral("main"), QStringLiteral("subpagemain"), 0));
    albSub_->setCurrentIndex(LibIni().ReadInteger(QStringLiteral("main"), QStringLiteral("subpagealb"), 0));
    artSub_->setCurrentIndex(LibIni().ReadInteger(QStringLiteral("main"), QStringLiteral("subpageart"), 0));
  }
  // A tab change in any of the three tab widgets saves all three indexes, then reads the list of
  // the tab now shown if it has one.
  for (QTabWidget* t : {pages_, albSub_, artSub_})
    connect(t, &QTabWidget::currentChanged, this, [this] {
      SaveSubPageState();
      LoadSubPages();
    });
  // All pages start empty, and EnableUpdates then enables only the buttons of pages with a
  // positive record ID.
  ClearTrackPage();
  ClearAlbumPage();
  ClearArtistPage();
  EnableUpdates();
}

TfrmLIBProps::~TfrmLIBProps() = default;

// Owned by the panel; the pointer is valid for the panel's life.
IOnlineScriptTarget* TfrmLIBProps::ScriptTarget() const { return target_.get(); }

// Nothing is written while Misc/subpage is off, matching the restore in the constructor.
void TfrmLIBProps::SaveSubPageState() {
  if (!LibIni().ReadBool(QStringLiteral("Misc"), QStringLiteral("subpage"), true)) return;
  LibIni().WriteInteger(QStringLiteral("main"), QStringLiteral("subpagemain"), pages_->currentIndex());
  LibIni().WriteInteger(QStringLiteral("main"), QStringLiteral("subpagealb"), albSub_->currentIndex());
  LibIni().WriteInteger(QStringLiteral("main"), QStringLiteral("subpageart"), artSub_->currentIndex());
}

QWidget* TfrmLIBProps::BuildTrackPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  v->setContentsMargins(2, 2, 2, 2);
  auto* split = new QSplitter(Qt::Vertical);
  // One table row per TrackPropFields entry, in that order; LyricsCommand reads rows 1 and 2 as
  // artist and title.
  twTrack_ = new QTableWidget(int(TrackPropFields().size()), 2);
  twTrack_->setObjectName(QStringLiteral("twTrackProps"));
  twTrack_->setHorizontalHeaderLabels({QStringLiteral("Field"), QStringLiteral("Value")});
  twTrack_->verticalHeader()->hide();
  twTrack_->horizontalHeader()->setStretchLastSection(true);
  twTrack_->verticalHeader()->setDefaultSectionSize(twTrack_->fontMetrics().height() + 6);
  std::vector<QStringList> editors;
  for (int r = 0; r < int(TrackPropFields().size()); ++r) {
    const char* column = TrackPropFields()[std::size_t(r)].column;
    auto* caption = new QTableWidgetItem(TrackCaption(column));
    // Caption cells are only enabled, so they cannot be selected or edited.
    caption->setFlags(Qt::ItemIsEnabled);
    twTrack_->setItem(r, 0, caption);
    twTrack_->setItem(r, 1, new QTableWidgetItem);
    const QString c = QString::fromLatin1(column);
    // The delegate's value lists, one per row: the genre, styles, tones, rating and type rows get
    // the shared lists, and every other row gets none and so a text editor.
    editors.push_back(c == u"genre"     ? lists_.genres
                      : c == u"styles"  ? lists_.styles
                      : c == u"tones"   ? lists_.tones
                      : c == u"rating"  ? lists_.ratings
                      : c == u"trk.type" ? lists_.types
                                         : QStringList());
  }
  twTrack_->setItemDelegateForColumn(1, new TListDelegate(std::move(editors), twTrack_));
  split->addWidget(twTrack_);

  auto* lyrics = new QWidget;
  auto* lv = new QVBoxLayout(lyrics);
  lv->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QHBoxLayout;
  bar->addWidget(new QLabel(QStringLiteral("Lyrics")));
  // The three arrays are read in step, and button i runs LyricsCommand(i), so their order has to
  // match the cases there.
  const char* names[] = {"btnLyrExport", "btnLyrOpen", "btnLyrWeb", "btnLyrCopy", "btnLyrPaste", "btnLyrClear"};
  const char* texts[] = {"Export", "Open", "Web", "Copy", "Paste", "Clear"};
  const char* tips[] = {"Save the lyrics as a text file", "Load the lyrics from a text file",
                        "Search the web for the lyrics of this artist and title", "Copy the lyrics",
                        "Paste the clipboard's text as the lyrics", "Clear the lyrics"};
  for (int i = 0; i < 6; ++i) {
    auto* b = new QToolButton;
    b->setObjectName(QLatin1String(names[i]));
    b->setText(QString::fromLatin1(texts[i]));
    b->setToolTip(QString::fromLatin1(tips[i]));
    connect(b, &QToolButton::clicked, this, [this, i] { LyricsCommand(i); });
    bar->addWidget(b);
  }
  bar->addStretch(1);
  lv->addLayout(bar);
  memLyrics_ = Memo("memLyrics");
  lv->addWidget(memLyrics_, 1);
  split->addWidget(lyrics);
  memInfo_ = Memo("memTrackInfo", true);
  // The info box is read-only and at most five text lines high.
  memInfo_->setMaximumHeight(memInfo_->fontMetrics().height() * 5);
  split->addWidget(memInfo_);
  // The table and the lyrics share the splitter's height 3 to 2.
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  v->addWidget(split, 1);
  auto* buttons = new QHBoxLayout;
  btnTrkUpdate_ = Button("btnTrkUpdate", QStringLiteral("Update"));
  buttons->addStretch(1);
  buttons->addWidget(btnTrkUpdate_);
  v->addLayout(buttons);
  connect(btnTrkUpdate_, &QPushButton::clicked, this, &TfrmLIBProps::UpdateTrack);
  return page;
}

QWidget* TfrmLIBProps::BuildAlbumPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  v->setContentsMargins(2, 2, 2, 2);
  auto* top = new QHBoxLayout;
  auto* form = new QFormLayout;
  edAlbName_ = Line("edAlbName");
  edAlbYear_ = Line("edAlbYear");
  cbAlbType_ = Combo("cbAlbType", lists_.types);
  cbAlbRating_ = Combo("cbAlbRating", lists_.ratings);
  cbAlbGenre_ = Combo("cbAlbGenre", lists_.genres);
  cbAlbStyles_ = Combo("cbAlbStyles", lists_.styles);
  cbAlbTones_ = Combo("cbAlbTones", lists_.tones);
  chkCompilation_ = new QCheckBox(QStringLiteral("Compilation"));
  chkCompilation_->setObjectName(QStringLiteral("chkAlbCompilation"));
  form->addRow(QStringLiteral("Album"), edAlbName_);
  form->addRow(QStringLiteral("Type"), cbAlbType_);
  form->addRow(QStringLiteral("Rating"), cbAlbRating_);
  form->addRow(QStringLiteral("Year"), edAlbYear_);
  form->addRow(QStringLiteral("Genre"), cbAlbGenre_);
  form->addRow(QStringLiteral("Styles"), cbAlbStyles_);
  form->addRow(QStringLiteral("Tones"), cbAlbTones_);
  form->addRow(QString(), chkCompilation_);
  top->addLayout(form, 3);
  // The album pane's four slots; the names become the slot buttons' tooltips.
  albPics_ = new TLibPicturePane(QStringLiteral("alb"), {QStringLiteral("Front"), QStringLiteral("Inside"),
                                                          QStringLiteral("Back"), QStringLiteral("Other")});
  // Saving a picture suggests the album name as the file name.
  albPics_->saveName = [this] { return edAlbName_->text(); };
  top->addWidget(albPics_, 2);
  v->addLayout(top);

  // Sub-tab order matters: index 1 is Tracks, the one LoadSubPages reads on demand.
  albSub_ = new QTabWidget;
  albSub_->setObjectName(QStringLiteral("pgcAlbSub"));
  memReview_ = Memo("memReview");
  albSub_->addTab(memReview_, QStringLiteral("Review"));
  tvAlbTracks_ = List("tvAlbTracks", {QStringLiteral("Title"), QStringLiteral("Rating"), QStringLiteral("Duration")}, true);
  auto* tracks = new QWidget;
  auto* tv = new QVBoxLayout(tracks);
  tv->setContentsMargins(0, 0, 0, 0);
  tv->addWidget(tvAlbTracks_, 1);
  auto* tb = new QHBoxLayout;
  auto* play = Button("btnAlbPlay", QStringLiteral("Play"));
  auto* enq = Button("btnAlbEnqueue", QStringLiteral("Enqueue"));
  tb->addWidget(play);
  tb->addWidget(enq);
  tb->addStretch(1);
  tv->addLayout(tb);
  // Play and Enqueue read the track list first, because it may never have been loaded if its tab
  // was not shown. With nothing selected, every track is used.
  connect(play, &QPushButton::clicked, this, [this] {
    LoadAlbumTracks();
    Play(FilesOf(ChosenTracks(tvAlbTracks_, albTracks_)), false);
  });
  connect(enq, &QPushButton::clicked, this, [this] {
    LoadAlbumTracks();
    Play(FilesOf(ChosenTracks(tvAlbTracks_, albTracks_)), true);
  });
  albSub_->addTab(tracks, QStringLiteral("Tracks"));
  memStats_ = Memo("memAlbStats", true);
  albSub_->addTab(memStats_, QStringLiteral("Statistics"));
  auto* credits = new QWidget;
  auto* cv = new QVBoxLayout(credits);
  cv->setContentsMargins(0, 0, 0, 0);
  twCredits_ = new QTableWidget(0, 2);
  twCredits_->setObjectName(QStringLiteral("twCredits"));
  twCredits_->setHorizontalHeaderLabels({QStringLiteral("Role"), QStringLiteral("Name")});
  twCredits_->horizontalHeader()->setStretchLastSection(true);
  twCredits_->verticalHeader()->hide();
  cv->addWidget(twCredits_, 1);
  auto* cb = new QHBoxLayout;
  // Button i runs CreditsCommand(i): insert, delete, clear, up, down, save and copy, in the order
  // of the cases there.
  const char* names[] = {"btnCreInsert", "btnCreDelete", "btnCreClear", "btnCreUp", "btnCreDown", "btnCreSave", "btnCreCopy"};
  // The arrows are non-ASCII, which is why these texts are read with fromUtf8.
  const char* texts[] = {"+", "-", "Clear", "\u2191", "\u2193", "Save", "Copy"};
  const char* tips[] = {"Insert a row", "Delete the row", "Clear all rows", "Move the row up", "Move the row down",
                        "Save the credits as a text file", "Copy the credits"};
  for (int i = 0; i < 7; ++i) {
    auto* b = new QToolButton;
    b->setObjectName(QLatin1String(names[i]));
    b->setText(QString::fromUtf8(texts[i]));
    b->setToolTip(QString::fromLatin1(tips[i]));
    connect(b, &QToolButton::clicked, this, [this, i] { CreditsCommand(i); });
    cb->addWidget(b);
  }
  cb->addStretch(1);
  cv->addLayout(cb);
  albSub_->addTab(credits, QStringLiteral("Credits"));
  v->addWidget(albSub_, 1);

  auto* buttons = new QHBoxLayout;
  btnAlbFind_ = Button("btnAlbFind", QStringLiteral("Find album songs"));
  btnAlbUpdate_ = Button("btnAlbUpdate", QStringLiteral("Update"));
  buttons->addWidget(btnAlbFind_);
  buttons->addStretch(1);
  buttons->addWidget(btnAlbUpdate_);
  v->addLayout(buttons);
  connect(btnAlbUpdate_, &QPushButton::clicked, this, &TfrmLIBProps::UpdateAlbum);
  connect(btnAlbFind_, &QPushButton::clicked, this, &TfrmLIBProps::FindAlbumSongs);
  return page;
}

QWidget* TfrmLIBProps::BuildArtistPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  v->setContentsMargins(2, 2, 2, 2);
  auto* top = new QHBoxLayout;
  auto* form = new QFormLayout;
  edArtName_ = Line("edArtName");
  cbArtGenre_ = Combo("cbArtGenre", lists_.genres);
  cbArtStyles_ = Combo("cbArtStyles", lists_.styles);
  cbArtTones_ = Combo("cbArtTones", lists_.tones);
  cbArtRating_ = Combo("cbArtRating", lists_.ratings);
  form->addRow(QStringLiteral("Artist"), edArtName_);
  form->addRow(QStringLiteral("Genre"), cbArtGenre_);
  form->addRow(QStringLiteral("Styles"), cbArtStyles_);
  form->addRow(QStringLiteral("Tones"), cbArtTones_);
  form->addRow(QStringLiteral("Rating"), cbArtRating_);
  top->addLayout(form, 3);
  artPics_ = new TLibPicturePane(QStringLiteral("art"), {QStringLiteral("Picture 1"), QStringLiteral("Picture 2"),
                                                          QStringLiteral("Picture 3"), QStringLiteral("Picture 4")});
  // Saving a picture suggests the artist name as the file name.
  artPics_->saveName = [this] { return edArtName_->text(); };
  top->addWidget(artPics_, 2);
  v->addLayout(top);

  // Sub-tab order matters: LoadSubPages reads Albums at index 2, Favorites at 3 and Highlights at
  // 4.
  artSub_ = new QTabWidget;
  artSub_->setObjectName(QStringLiteral("pgcArtSub"));
  memBio_ = Memo("memBio");
  artSub_->addTab(memBio_, QStringLiteral("Biography"));
  memOther_ = Memo("memArtOther");
  memOther_->setToolTip(QStringLiteral("Other information; each line without \":\" names a highlight track"));
  artSub_->addTab(memOther_, QStringLiteral("Other info"));

  // Builds a tab with a list above a row of named buttons. The buttons are appended to made in the
  // order given, which is how b[0], b[1] and so on are wired below.
  const auto listPage = [this](QTreeWidget* list, std::initializer_list<std::pair<const char*, QString>> buttons,
                               std::vector<QPushButton*>* made) {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(list, 1);
    auto* row = new QHBoxLayout;
    for (const auto& [name, text] : buttons) {
      QPushButton* b = Button(name, text);
      row->addWidget(b);
      made->push_back(b);
    }
    row->addStretch(1);
    l->addLayout(row);
    return w;
  };
  std::vector<QPushButton*> b;
  tvArtAlbums_ = List("tvArtAlbums", {QStringLiteral("Year"), QStringLiteral("Album"), QStringLiteral("Tracks"),
                                      QStringLiteral("Duration")}, false);
  QWidget* albums = listPage(tvArtAlbums_, {{"btnArtAlbPlay", QStringLiteral("Play")}, {"btnArtAlbEnqueue", QStringLiteral("Enqueue")},
                                            {"btnArtAlbFind", QStringLiteral("Find more")}}, &b);
  lwArtAlbums_ = new QListWidget;
  lwArtAlbums_->setObjectName(QStringLiteral("lwArtAlbums"));
  lwArtAlbums_->setViewMode(QListView::ListMode);
  lwArtAlbums_->setIconSize(QSize(72, 72));
  lwArtAlbums_->setWordWrap(true);
  lwArtAlbums_->setSpacing(2);
  // listPage put the list at 0 and the button row at 1; inserting the cover list at 1 moves the
  // button row to 2, which the next lines rely on.
  static_cast<QVBoxLayout*>(albums->layout())->insertWidget(1, lwArtAlbums_, 1);
  chkArtAlbCovers_ = new QCheckBox(QStringLiteral("Covers"));
  chkArtAlbCovers_->setObjectName(QStringLiteral("chkArtAlbCovers"));
  chkArtAlbCovers_->setToolTip(QStringLiteral("The albums with their front pictures"));
  static_cast<QHBoxLayout*>(albums->layout()->itemAt(2)->layout())->addWidget(chkArtAlbCovers_);
  // Misc/artalbsimple, true by default, picks the plain tree; otherwise the cover list is shown,
  // and the checkbox mirrors the choice.
  const bool simple = LibIni().ReadBool(QStringLiteral("Misc"), QStringLiteral("artalbsimple"), true);
  chkArtAlbCovers_->setChecked(!simple);
  tvArtAlbums_->setVisible(simple);
  lwArtAlbums_->setVisible(!simple);
  connect(chkArtAlbCovers_, &QCheckBox::toggled, this, [this](bool covers) {
    LibIni().WriteBool(QStringLiteral("Misc"), QStringLiteral("artalbsimple"), !covers);
    tvArtAlbums_->setVisible(!covers);
    lwArtAlbums_->setVisible(covers);
    // The shown view changed, so the albums are read again to fill it; covers are fetched only
    // while the box is checked.
    bArtistAlbumsLoaded = false;
    LoadSubPages();
  });
  artSub_->addTab(albums, QStringLiteral("Albums"));
  // Files of the album chosen in whichever view is shown; with no album chosen the list is empty,
  // and Play answers that with a message.
  const auto albumFiles = [this]() -> QStringList {
    qint64 id = 0;
    QString name;
    return ChosenAlbum(&id, &name) ? FilesOf(AlbumTracks(lib_, id)) : QStringList();
  };
  connect(b[0], &QPushButton::clicked, this, [this, albumFiles] { Play(albumFiles(), false); });
  connect(b[1], &QPushButton::clicked, this, [this, albumFiles] { Play(albumFiles(), true); });
  // Find more and a double click in either view ask the grid for the chosen album's songs; nothing
  // happens without a chosen album.
  const auto findAlbum = [this] {
    qint64 id = 0;
    QString name;
    if (ChosenAlbum(&id, &name)) owner_.FindMoreOf(QStringLiteral("alb_id"), id, name);
  };
  connect(b[2], &QPushButton::clicked, this, findAlbum);
  connect(tvArtAlbums_, &QTreeWidget::itemDoubleClicked, this, findAlbum);
  connect(lwArtAlbums_, &QListWidget::itemDoubleClicked, this, findAlbum);
  // b is emptied before the next tab because listPage appends to it.
  b.clear();
  tvFavs_ = List("tvArtFavs", {QStringLiteral("Title"), QStringLiteral("Rating"), QStringLiteral("Duration")}, true);
  artSub_->addTab(listPage(tvFavs_, {{"btnFavPlay", QStringLiteral("Play")}, {"btnFavEnqueue", QStringLiteral("Enqueue")}}, &b),
                  QStringLiteral("Favorites"));
  connect(b[0], &QPushButton::clicked, this, [this] { Play(FilesOf(ChosenTracks(tvFavs_, favs_)), false); });
  connect(b[1], &QPushButton::clicked, this, [this] { Play(FilesOf(ChosenTracks(tvFavs_, favs_)), true); });
  b.clear();
  tvHigh_ = List("tvArtHighlights", {QStringLiteral("Title"), QStringLiteral("Rating"), QStringLiteral("Duration")}, true);
  artSub_->addTab(listPage(tvHigh_, {{"btnHighPlay", QStringLiteral("Try to play")},
                                     {"btnHighEnqueue", QStringLiteral("Enqueue")},
                                     {"btnHighFav", QStringLiteral("Set favorite")}}, &b),
                  QStringLiteral("Highlights"));
  b[0]->setToolTip(QStringLiteral("Try to play highlights"));
  b[1]->setToolTip(QStringLiteral("Enqueue highlights"));
  b[2]->setToolTip(QStringLiteral("Make the highlights favorites of the artist"));
  connect(b[0], &QPushButton::clicked, this, [this] {
    // Highlights are read again first, because the other-info text may have changed since they
    // were shown.
    LoadHighlights();
    Play(FilesOf(highs_), false);
  });
  connect(b[1], &QPushButton::clicked, this, [this] {
    LoadHighlights();
    Play(FilesOf(highs_), true);
  });
  connect(b[2], &QPushButton::clicked, this, [this] {
    LoadHighlights();
    // Nothing happens when there are no highlights or the user declines.
    if (highs_.empty() || !confirm(GetMsg(QStringLiteral("msgLBTX")))) return;
    QList<qint64> ids;
    for (const TLibTrackLine& t : highs_) ids << t.id;
    QString error;
    // The favourite write sits between the owner's grid task calls, and the favourites list is
    // marked stale so it is read again when its tab is shown.
    owner_.BeforeGridTask();
    const bool ok = SetArtistFavourite(lib_, ids, &error);
    bArtistFavoritesLoaded = false;
    owner_.AfterGridTask(true);
    if (!ok) message(error);
    LoadSubPages();
  });
  v->addWidget(artSub_, 1);

  auto* buttons = new QHBoxLayout;
  btnArtFind_ = Button("btnArtFind", QStringLiteral("Find more"));
  btnArtTracks_ = Button("btnArtTracks", QStringLiteral("Update tracks"));
  btnArtTracks_->setToolTip(QStringLiteral("The artist's genre, styles and tones into all of the artist's tracks"));
  btnArtUpdate_ = Button("btnArtUpdate", QStringLiteral("Update"));
  buttons->addWidget(btnArtFind_);
  buttons->addWidget(btnArtTracks_);
  buttons->addStretch(1);
  buttons->addWidget(btnArtUpdate_);
  v->addLayout(buttons);
  connect(btnArtUpdate_, &QPushButton::clicked, this, &TfrmLIBProps::UpdateArtist);
  connect(btnArtTracks_, &QPushButton::clicked, this, &TfrmLIBProps::UpdateArtistTracks);
  connect(btnArtFind_, &QPushButton::clicked, this, &TfrmLIBProps::FindArtistSongs);
  return page;
}

// ---- following the grid -----------------------------------------------------------------------------

QStringList TfrmLIBProps::PageState(int page) const {
  // Gives a page's editable contents as strings to compare with the snapshot taken at load. The
  // picture panes add one entry per slot, "changed" for a slot with a pending edit. The credits
  // add "role=name" for each non-blank row, so an added empty row is not a change. Any other page
  // number gives an empty list.
  QStringList state;
  auto pictures = [&](TLibPicturePane* pane) {
    for (const TLIBImageHolder& h : pane->Holders()) state << (h.bUpdated ? QStringLiteral("changed") : QString());
  };
  switch (page) {
    case ppTrack:
      for (int r = 0; r < twTrack_->rowCount(); ++r) state << twTrack_->item(r, 1)->text();
      state << memLyrics_->toPlainText();
      break;
    case ppAlbum:
      state << edAlbName_->text() << edAlbYear_->text();
      for (QComboBox* c : {cbAlbType_, cbAlbRating_, cbAlbGenre_, cbAlbStyles_, cbAlbTones_}) state << c->currentText();
      state << QString::number(chkCompilation_->isChecked()) << memReview_->toPlainText();
      for (const auto& [role, name] : CreditRows()) state << role + u'=' + name;
      pictures(albPics_);
      break;
    case ppArtist:
      state << edArtName_->text();
      for (QComboBox* c : {cbArtGenre_, cbArtStyles_, cbArtTones_, cbArtRating_}) state << c->currentText();
      state << memBio_->toPlainText() << memOther_->toPlainText();
      pictures(artPics_);
      break;
  }
  return state;
}

// Called right after a page is filled, so the snapshot is the loaded state.
void TfrmLIBProps::KeepShownState(int page) { shownState_[std::size_t(page)] = PageState(page); }

QList<int> TfrmLIBProps::UnsavedPages() const {
  QList<int> pages;
  // ids is indexed by page number, like the snapshots, and a page whose record ID is 0 or less
  // never counts as unsaved.
  const qint64 ids[] = {iCurrentTrackID, iCurrentAlbumID, iCurrentArtistID};
  for (int page : {ppTrack, ppAlbum, ppArtist})
    if (ids[page] > 0 && PageState(page) != shownState_[std::size_t(page)]) pages << page;
  return pages;
}

bool TfrmLIBProps::SaveUnsavedPages(int row) {
  // saving_ stops a nested call while the updates below re-show the grid.
  if (saving_) return false;
  // The pages the row is about to replace: the track page always, the album and artist pages when
  // the row is of another album or artist.
  TLibGridModel& m = owner_.Model();
  // A row out of range has album and artist 0, so any shown album or artist page counts as about
  // to be replaced.
  const bool valid = row >= 0 && row < m.rowCount();
  const qint64 alb = valid ? m.Value(row, QStringLiteral("alb_id")).toLongLong() : 0;
  const qint64 art = valid ? m.Value(row, QStringLiteral("art_id")).toLongLong() : 0;
  QList<int> pages;
  for (int page : UnsavedPages())
    if (page == ppTrack || (page == ppAlbum && alb != iCurrentAlbumID) || (page == ppArtist && art != iCurrentArtistID))
      pages << page;
  if (pages.isEmpty()) return false;
  static const char* const names[] = {"track", "album", "artist"};
  QStringList named;
  for (int page : pages) named << QString::fromLatin1(names[page]);
  // Joins the page names: one gives "track", two "track and album", three "track, album and
  // artist". The verb follows the count, so two pages read "The track and album pages have
  // changes...".
  const QString which = named.size() == 1 ? named[0] : named.mid(0, named.size() - 1).join(QStringLiteral(", ")) +
                                                         QStringLiteral(" and ") + named.last();
  const QString question =
      QStringLiteral("The %1 page%2 changes that are not saved. Save them?").arg(which, named.size() == 1 ? QStringLiteral(" has") : QStringLiteral("s have"));
  const bool save = confirm(question);
  // On a refusal the edits are not written, and the new row replaces them as usual.
  if (!save) return false;
  // The updates fetch the grid again, which moves the pages on: they stay on these records until
  // every page is written.
  saving_ = true;
  // bMakePropertiesIdle makes ShowRow return at once while the updates re-show the grid; its
  // earlier value is put back afterwards.
  const bool idle = bMakePropertiesIdle;
  bMakePropertiesIdle = true;
  for (int page : pages) {
    if (page == ppTrack) UpdateTrack();
    else if (page == ppAlbum) UpdateAlbum();
    else UpdateArtist();
  }
  bMakePropertiesIdle = idle;
  saving_ = false;
  // true means the user agreed and the updates ran, whether or not each one succeeded.
  return true;
}

void TfrmLIBProps::ShowRow(int row) {
  // While idle, the panel ignores row changes.
  if (bMakePropertiesIdle) return;
  // Edits not written yet are not dropped silently by moving on: the user says whether they are saved.
  // Saving fetches the grid again, so the row to show is the grid's current one afterwards.
  if (SaveUnsavedPages(row)) row = owner_.CurrentRow();
  currentRow_ = row;
  TLibGridModel& m = owner_.Model();
  // No row: every page is emptied, the album and artist IDs become 0 and the update buttons are
  // disabled.
  if (row < 0 || row >= m.rowCount()) {
    ClearTrackPage();
    ClearAlbumPage();
    ClearArtistPage();
    iCurrentAlbumID = iCurrentArtistID = 0;
    EnableUpdates();
    return;
  }
  // The lists read on demand are marked stale for the new row; LoadSubPages at the end reads the
  // one on screen again.
  bAlbTracksLoaded = bArtistAlbumsLoaded = bArtistFavoritesLoaded = false;
  LoadTrack(row);
  // The track's row names its album and artist; a track gone leaves both pages empty.
  const qint64 alb = iCurrentTrackID > 0 ? track_.albId : 0;
  const qint64 art = iCurrentTrackID > 0 ? track_.artId : 0;
  // The album and artist pages reload only when their IDs changed, so unsaved album edits stay on
  // screen while moving between tracks of the same album.
  if (alb != iCurrentAlbumID) LoadAlbum(alb);
  if (art != iCurrentArtistID) LoadArtist(art);
  EnableUpdates();
  LoadSubPages();
}

// -999 never equals a real ID or 0, so the next ShowRow reloads both the album and the artist
// page.
void TfrmLIBProps::ResetPropDisplay() {
  bAlbTracksLoaded = bArtistAlbumsLoaded = bArtistFavoritesLoaded = false;
  iCurrentAlbumID = iCurrentArtistID = -999;
}

void TfrmLIBProps::RefreshProps() {
  ResetPropDisplay();
  ShowRow(owner_.CurrentRow());
}

void TfrmLIBProps::EnableUpdates() {
  // Each page's buttons are enabled only while its record ID is positive.
  btnTrkUpdate_->setEnabled(iCurrentTrackID > 0);
  btnAlbUpdate_->setEnabled(iCurrentAlbumID > 0);
  btnAlbFind_->setEnabled(iCurrentAlbumID > 0);
  btnArtUpdate_->setEnabled(iCurrentArtistID > 0);
  btnArtTracks_->setEnabled(iCurrentArtistID > 0);
  btnArtFind_->setEnabled(iCurrentArtistID > 0);
}

void TfrmLIBProps::ClearTrackPage() {
  // -1 marks no track; UnsavedPages and UpdateTrack skip IDs of 0 or less.
  iCurrentTrackID = -1;
  track_ = TLibTrackProps();
  for (int r = 0; r < twTrack_->rowCount(); ++r) twTrack_->item(r, 1)->setText(QString());
  memLyrics_->clear();
  memInfo_->clear();
}

// Empties the widgets only; iCurrentAlbumID is left for the caller to set.
void TfrmLIBProps::ClearAlbumPage() {
  edAlbName_->clear();
  edAlbYear_->clear();
  for (QComboBox* c : {cbAlbType_, cbAlbRating_, cbAlbGenre_, cbAlbStyles_, cbAlbTones_}) c->setEditText(QString());
  chkCompilation_->setChecked(false);
  memReview_->clear();
  memStats_->clear();
  twCredits_->setRowCount(0);
  tvAlbTracks_->clear();
  albTracks_.clear();
  // Also drops the album pane's pending picture edits and its loader.
  albPics_->Clear();
}

void TfrmLIBProps::ClearArtistPage() {
  edArtName_->clear();
  for (QComboBox* c : {cbArtGenre_, cbArtStyles_, cbArtTones_, cbArtRating_}) c->setEditText(QString());
  memBio_->clear();
  memOther_->clear();
  tvArtAlbums_->clear();
  lwArtAlbums_->clear();
  tvFavs_->clear();
  tvHigh_->clear();
  artAlbums_.clear();
  favs_.clear();
  highs_.clear();
  artPics_->Clear();
}

// On a failed load the track page is emptied. The message appears only if a track was on screen
// before, so a row without a track clears quietly.
void TfrmLIBProps::LoadTrack(int row) {
  const qint64 id = owner_.Model().TrackId(row);
  TLibTrackProps p;
  QString error;
  if (!LoadTrackProps(lib_, id, &p, &error)) {
    const bool shown = iCurrentTrackID > 0;
    ClearTrackPage();
    if (shown) message(GetMsg(QStringLiteral("msgLLER")));
    return;
  }
  track_ = p;
  iCurrentTrackID = id;
  // Values fill the value column row by row, as far as both the rows and the values go.
  for (int r = 0; r < twTrack_->rowCount() && r < p.values.size(); ++r) twTrack_->item(r, 1)->setText(p.values[r]);
  memLyrics_->setPlainText(p.lyrics);
  memInfo_->setPlainText(p.info);
  KeepShownState(ppTrack);
}

// An ID of 0 or less, or a failed load, empties the page and sets the ID to 0. The message appears
// only when an album was shown and a real ID failed to load.
void TfrmLIBProps::LoadAlbum(qint64 id) {
  TLibAlbumProps p;
  if (id <= 0 || !LoadAlbumProps(lib_, id, &p)) {
    const bool shown = iCurrentAlbumID > 0;
    ClearAlbumPage();
    iCurrentAlbumID = 0;
    if (shown && id > 0) message(GetMsg(QStringLiteral("msgLLER")));
    return;
  }
  album_ = p;
  iCurrentAlbumID = id;
  edAlbName_->setText(p.name);
  edAlbYear_->setText(p.albyear);
  SetCombo(cbAlbType_, p.albtype);
  SetCombo(cbAlbRating_, p.albrating);
  SetCombo(cbAlbGenre_, p.albgenre);
  SetCombo(cbAlbStyles_, p.albstyles);
  SetCombo(cbAlbTones_, p.albtones);
  chkCompilation_->setChecked(p.compilation);
  memReview_->setPlainText(p.review);
  twCredits_->setRowCount(0);
  // The credits are rebuilt from the record before the snapshot below is taken, so they count as
  // unchanged.
  for (const auto& [role, name] : p.credits) AddCreditRow(role, name);
  memStats_->setPlainText(AlbumStatistics(lib_, id));
  tvAlbTracks_->clear();
  // The loader captures this album's ID by value, so a slot's stored bytes are read for this album
  // whenever the slot is shown.
  albPics_->SetRecord(p.stored, p.storedKind, [this, id](int slot, QByteArray* data, QString* kind) {
    return LoadAlbumPicture(lib_, id, slot, data, kind);
  });
  KeepShownState(ppAlbum);
}

// Follows the same rules as LoadAlbum: an ID of 0 or less, or a failed load, empties the page and
// sets the ID to 0, and the snapshot is taken after filling.
void TfrmLIBProps::LoadArtist(qint64 id) {
  TLibArtistProps p;
  if (id <= 0 || !LoadArtistProps(lib_, id, &p)) {
    const bool shown = iCurrentArtistID > 0;
    ClearArtistPage();
    iCurrentArtistID = 0;
    if (shown && id > 0) message(GetMsg(QStringLiteral("msgLLER")));
    return;
  }
  artist_ = p;
  iCurrentArtistID = id;
  edArtName_->setText(p.name);
  SetCombo(cbArtGenre_, p.artgenre);
  SetCombo(cbArtStyles_, p.artstyles);
  SetCombo(cbArtTones_, p.arttones);
  SetCombo(cbArtRating_, p.artrating);
  memBio_->setPlainText(p.bio);
  memOther_->setPlainText(p.other);
  tvArtAlbums_->clear();
  lwArtAlbums_->clear();
  tvFavs_->clear();
  tvHigh_->clear();
  artPics_->SetRecord(p.stored, p.storedKind, [this, id](int slot, QByteArray* data, QString* kind) {
    return LoadArtistPicture(lib_, id, slot, data, kind);
  });
  KeepShownState(ppArtist);
}

// The lists are read only when their page is shown.
void TfrmLIBProps::LoadSubPages() {
  // Only the list on screen is read: the album tracks at Album sub-tab 1, and the artist's albums,
  // favourites and highlights at Artist sub-tabs 2, 3 and 4.
  if (pages_->currentIndex() == ppAlbum && albSub_->currentIndex() == 1) LoadAlbumTracks();
  if (pages_->currentIndex() == ppArtist) {
    if (artSub_->currentIndex() == 2) LoadArtistAlbums();
    if (artSub_->currentIndex() == 3) LoadFavourites();
    if (artSub_->currentIndex() == 4) LoadHighlights();
  }
}

namespace {

// Each item keeps its index into tracks under UserRole, which ChosenTracks maps back to the track;
// the file path becomes the title's tooltip.
void FillTracks(QTreeWidget* list, const std::vector<TLibTrackLine>& tracks) {
  list->clear();
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    auto* item = new QTreeWidgetItem(list, {tracks[i].title, tracks[i].rating, tracks[i].duration});
    item->setData(0, Qt::UserRole, qulonglong(i));
    item->setToolTip(0, tracks[i].file);
  }
}

}  // namespace

void TfrmLIBProps::LoadAlbumTracks() {
  // Read once per row, until ShowRow or ResetPropDisplay marks the list stale.
  if (bAlbTracksLoaded) return;
  bAlbTracksLoaded = true;
  albTracks_ = iCurrentAlbumID > 0 ? AlbumTracks(lib_, iCurrentAlbumID) : std::vector<TLibTrackLine>();
  FillTracks(tvAlbTracks_, albTracks_);
}

void TfrmLIBProps::LoadArtistAlbums() {
  if (bArtistAlbumsLoaded) return;
  bArtistAlbumsLoaded = true;
  artAlbums_ = iCurrentArtistID > 0 ? ArtistAlbums(lib_, iCurrentArtistID) : std::vector<TLibArtistAlbum>();
  tvArtAlbums_->clear();
  lwArtAlbums_->clear();
  // The tree is always filled; the cover list is filled, and the covers fetched, only while covers
  // are on.
  const bool covers = chkArtAlbCovers_->isChecked();
  // The pictures are shown from memory: a stored kind never names a file.
  const QHash<qint64, TLibAlbumCover> pics = covers && iCurrentArtistID > 0 ? ArtistAlbumCovers(lib_, iCurrentArtistID)
                                                                             : QHash<qint64, TLibAlbumCover>();
  int number = 0;
  for (const TLibArtistAlbum& a : artAlbums_) {
    auto* item = new QTreeWidgetItem(tvArtAlbums_, {a.year, a.name, QString::number(a.tracks), MinSec(a.seconds)});
    item->setData(0, Qt::UserRole, a.id);
    // Example tooltip: "192 Kbps (avg) - 1,234,567 bytes"; the English locale groups thousands
    // with commas.
    item->setToolTip(1, QStringLiteral("%1 Kbps (avg) - %2 bytes").arg(a.avgBitrate).arg(QLocale(QLocale::English).toString(a.bytes)));
    if (!covers) continue;
    const TLibAlbumCover cover = pics.value(a.id);
    // Cover entries are numbered from 1 in album order. An album missing from pics gets a default
    // cover from value() and so no icon.
    auto* entry = new QListWidgetItem(AlbumCoverText(++number, a, cover), lwArtAlbums_);
    entry->setData(Qt::UserRole, a.id);
    entry->setData(Qt::UserRole + 1, a.name);
    QImage img;
    if (!cover.pic.isEmpty() && img.loadFromData(cover.pic))
      entry->setIcon(QPixmap::fromImage(img.scaled(72, 72, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  }
}

bool TfrmLIBProps::ChosenAlbum(qint64* id, QString* name) const {
  // Reads from the view the covers checkbox shows. No current item gives false and leaves id and
  // name untouched.
  if (chkArtAlbCovers_->isChecked()) {
    const QListWidgetItem* item = lwArtAlbums_->currentItem();
    if (!item) return false;
    *id = item->data(Qt::UserRole).toLongLong();
    *name = item->data(Qt::UserRole + 1).toString();
    return true;
  }
  const QTreeWidgetItem* item = tvArtAlbums_->currentItem();
  if (!item) return false;
  *id = item->data(0, Qt::UserRole).toLongLong();
  *name = item->text(1);
  return true;
}

void TfrmLIBProps::LoadFavourites() {
  if (bArtistFavoritesLoaded) return;
  bArtistFavoritesLoaded = true;
  favs_ = iCurrentArtistID > 0 ? ArtistFavourites(lib_, iCurrentArtistID) : std::vector<TLibTrackLine>();
  FillTracks(tvFavs_, favs_);
}

void TfrmLIBProps::LoadHighlights() {
  // The other-information box may be edited at any time: always read again.
  highs_ = iCurrentArtistID > 0 ? ArtistHighlights(lib_, iCurrentArtistID, memOther_->toPlainText())
                                : std::vector<TLibTrackLine>();
  FillTracks(tvHigh_, highs_);
}

std::vector<TLibTrackLine> TfrmLIBProps::ChosenTracks(QTreeWidget* list, const std::vector<TLibTrackLine>& all) const {
  std::vector<TLibTrackLine> out;
  QList<QTreeWidgetItem*> items = list->selectedItems();
  // Nothing chosen: all of them, in their order.
  if (items.isEmpty()) return all;
  // Sorted by row, so the files play in list order whatever order the items were picked in.
  std::sort(items.begin(), items.end(),
            [list](QTreeWidgetItem* a, QTreeWidgetItem* b) { return list->indexOfTopLevelItem(a) < list->indexOfTopLevelItem(b); });
  for (QTreeWidgetItem* i : items) {
    const std::size_t n = std::size_t(i->data(0, Qt::UserRole).toULongLong());
    // An index past the end of all is skipped.
    if (n < all.size()) out.push_back(all[n]);
  }
  return out;
}

void TfrmLIBProps::Play(const QStringList& files, bool enqueue) {
  // An empty list shows a message instead of calling the player.
  if (files.isEmpty()) {
    message(GetMsg(QStringLiteral("msgNODO")));
    return;
  }
  QString error;
  const bool ok = enqueue ? LibPlayer().Enqueue(files, &error) : LibPlayer().Play(files, &error);
  if (!ok) message(error);
}

// ---- writing --------------------------------------------------------------------------------------

bool TfrmLIBProps::UpdateTrack() {
  if (iCurrentTrackID <= 0) return false;
  // Moving focus from an open cell editor back to the table commits its text before the cells are
  // read.
  if (QWidget* editor = QApplication::focusWidget(); editor && twTrack_->isAncestorOf(editor)) twTrack_->setFocus();
  // Starts from the loaded record, so fields not shown on the page are kept; only the values and
  // lyrics are replaced.
  TLibTrackProps p = track_;
  p.values.clear();
  for (int r = 0; r < twTrack_->rowCount(); ++r) p.values << twTrack_->item(r, 1)->text();
  p.lyrics = memLyrics_->toPlainText();
  bool renamed = false;
  QString error;
  // The row is looked up before saving, while the grid still holds the track.
  const int row = owner_.Model().RowOfTrack(iCurrentTrackID);
  owner_.BeforeGridTask();
  const bool ok = SaveTrackProps(lib_, p, &renamed, &error);
  // A renamed artist or album shows in every row of it: the whole grid is fetched again.
  if (ok && !renamed && row >= 0) owner_.Model().RefreshRow(row);
  // After a rename, the album and artist pages are made to reload when the grid is shown again.
  if (renamed) ResetPropDisplay();
  owner_.AfterGridTask(renamed);
  if (!ok) message(error);
  return ok;
}

// Rows whose role and name are both blank are skipped, and a missing cell reads as empty; the text
// is kept untrimmed.
TLibCredits TfrmLIBProps::CreditRows() const {
  TLibCredits out;
  for (int r = 0; r < twCredits_->rowCount(); ++r) {
    const QTableWidgetItem* role = twCredits_->item(r, 0);
    const QTableWidgetItem* name = twCredits_->item(r, 1);
    const QString rt = role ? role->text() : QString(), nt = name ? name->text() : QString();
    if (rt.trimmed().isEmpty() && nt.trimmed().isEmpty()) continue;
    out.append({rt, nt});
  }
  return out;
}

bool TfrmLIBProps::UpdateAlbum() {
  if (iCurrentAlbumID <= 0) return false;
  // Moving focus from an open credit cell editor commits its text before CreditRows reads the
  // table.
  if (QWidget* editor = QApplication::focusWidget(); editor && twCredits_->isAncestorOf(editor)) twCredits_->setFocus();
  TLibAlbumProps p = album_;
  p.name = edAlbName_->text();
  p.albtype = cbAlbType_->currentText();
  p.albrating = cbAlbRating_->currentText();
  p.albyear = edAlbYear_->text();
  p.albgenre = cbAlbGenre_->currentText();
  p.albstyles = cbAlbStyles_->currentText();
  p.albtones = cbAlbTones_->currentText();
  p.compilation = chkCompilation_->isChecked();
  p.review = memReview_->toPlainText();
  p.credits = CreditRows();
  p.pics = albPics_->Holders();
  QString error;
  owner_.BeforeGridTask();
  // Update/alb2tracks, off by default, is passed on to SaveAlbumProps, which decides what it does.
  const bool ok = SaveAlbumProps(lib_, p, LibIni().ReadBool(QStringLiteral("Update"), QStringLiteral("alb2tracks"), false), &error);
  const int slot = albPics_->CurrentSlot();
  iCurrentAlbumID = -999;  // read again: the stored pictures changed
  owner_.AfterGridTask(true);
  // If AfterGridTask re-showed the row, ShowRow saw the -999 and reloaded the album. Otherwise it
  // is reloaded here from what is stored, whether or not the save succeeded.
  if (iCurrentAlbumID == -999) LoadAlbum(p.id);
  // Goes back to the picture slot that was shown before the reload.
  albPics_->Choose(slot);
  EnableUpdates();
  if (!ok) message(error);
  return ok;
}

bool TfrmLIBProps::UpdateArtist() {
  if (iCurrentArtistID <= 0) return false;
  TLibArtistProps p = artist_;
  p.name = edArtName_->text();
  p.artgenre = cbArtGenre_->currentText();
  p.artstyles = cbArtStyles_->currentText();
  p.arttones = cbArtTones_->currentText();
  p.artrating = cbArtRating_->currentText();
  p.bio = memBio_->toPlainText();
  p.other = memOther_->toPlainText();
  p.pics = artPics_->Holders();
  QString error;
  owner_.BeforeGridTask();
  const bool ok = SaveArtistProps(lib_, p, &error);
  const int slot = artPics_->CurrentSlot();
  iCurrentArtistID = -999;
  owner_.AfterGridTask(true);
  // Same as for the album: reloaded here only if re-showing the grid did not already reload the
  // artist, and the shown picture slot is chosen again.
  if (iCurrentArtistID == -999) LoadArtist(p.id);
  artPics_->Choose(slot);
  EnableUpdates();
  if (!ok) message(error);
  return ok;
}

bool TfrmLIBProps::UpdateArtistTracks() {
  // Asks before anything is written. The genre, styles and tones sent are the combos' current
  // text, whether saved or not.
  if (iCurrentArtistID <= 0 || !confirm(GetMsg(QStringLiteral("msgLBTX")))) return false;
  QString error;
  owner_.BeforeGridTask();
  const bool ok = zeb::UpdateArtistTracks(lib_, iCurrentArtistID, cbArtGenre_->currentText(), cbArtStyles_->currentText(),
                                          cbArtTones_->currentText(), &error);
  owner_.AfterGridTask(true);
  if (!ok) message(error);
  return ok;
}

void TfrmLIBProps::FindAlbumSongs() {
  // The name passed along is the album field's current text, which may not be saved yet.
  if (iCurrentAlbumID > 0) owner_.FindMoreOf(QStringLiteral("alb_id"), iCurrentAlbumID, edAlbName_->text());
}

void TfrmLIBProps::FindArtistSongs() {
  if (iCurrentArtistID > 0) owner_.FindMoreOf(QStringLiteral("art_id"), iCurrentArtistID, edArtName_->text());
}

// ---- page commands ----------------------------------------------------------------------------------

void TfrmLIBProps::SetAlbumValue(const QString& name, const QString& value) {
  // Names other than these are ignored, so a script cannot set the album rating or the compilation
  // flag.
  if (name == u"Album") edAlbName_->setText(value);
  else if (name == u"Year") edAlbYear_->setText(value);
  else if (name == u"Genre") cbAlbGenre_->setEditText(value);
  else if (name == u"Styles") cbAlbStyles_->setEditText(value);
  else if (name == u"Tones") cbAlbTones_->setEditText(value);
  else if (name == u"Type") cbAlbType_->setEditText(value);
  else if (name == u"Comment") memReview_->setPlainText(value);
}

void TfrmLIBProps::SetArtistValue(const QString& name, const QString& value) {
  // Names other than these are ignored, so a script cannot set the artist rating.
  if (name == u"Artist") edArtName_->setText(value);
  else if (name == u"ArtGenre") cbArtGenre_->setEditText(value);
  else if (name == u"ArtStyles") cbArtStyles_->setEditText(value);
  else if (name == u"ArtTones") cbArtTones_->setEditText(value);
  else if (name == u"ArtBio") memBio_->setPlainText(value);
  else if (name == u"ArtOther") memOther_->setPlainText(value);
}

void TfrmLIBProps::AddCreditRow(const QString& role, const QString& name) {
  // Appends at the end, with new items in both columns.
  const int r = twCredits_->rowCount();
  twCredits_->insertRow(r);
  twCredits_->setItem(r, 0, new QTableWidgetItem(role));
  twCredits_->setItem(r, 1, new QTableWidgetItem(name));
}

void TfrmLIBProps::CreditsCommand(int command) {
  const int r = twCredits_->currentRow();
  // Exchanges the items of rows a and b column by column, using an empty item for a missing one,
  // then moves the current cell to b so repeated clicks keep moving the same credit.
  const auto swap = [this](int a, int b) {
    for (int c = 0; c < 2; ++c) {
      QTableWidgetItem* x = twCredits_->takeItem(a, c);
      QTableWidgetItem* y = twCredits_->takeItem(b, c);
      twCredits_->setItem(a, c, y ? y : new QTableWidgetItem);
      twCredits_->setItem(b, c, x ? x : new QTableWidgetItem);
    }
    twCredits_->setCurrentCell(b, twCredits_->currentColumn() < 0 ? 0 : twCredits_->currentColumn());
  };
  QString text;
  // The text for Save and Copy is built first from the non-blank rows, one line each, such as
  // "Mixing=Name" followed by a newline.
  for (const auto& [role, name] : CreditRows()) text += role + u'=' + name + u'\n';
  switch (command) {
    case 0: {  // insert
      // Inserts above the current row, or appends when no row is current, and makes the new row
      // current.
      const int at = r < 0 ? twCredits_->rowCount() : r;
      twCredits_->insertRow(at);
      twCredits_->setItem(at, 0, new QTableWidgetItem);
      twCredits_->setItem(at, 1, new QTableWidgetItem);
      twCredits_->setCurrentCell(at, 0);
      break;
    }
    case 1:
      if (r >= 0) twCredits_->removeRow(r);
      break;
    case 2:
      twCredits_->setRowCount(0);
      break;
    case 3:
      // Up does nothing on row 0 or with no current row; Down does nothing on the last row.
      if (r > 0) swap(r, r - 1);
      break;
    case 4:
      if (r >= 0 && r + 1 < twCredits_->rowCount()) swap(r, r + 1);
      break;
    case 5: {
      // Suggests "<album name> credits.txt". A cancelled dialog writes nothing; a failed write
      // shows the GetMsg text, the path and the error.
      const QString f = saveFile(QStringLiteral("Text files (*.txt)"), edAlbName_->text() + QStringLiteral(" credits.txt"));
      QString error;
      if (!f.isEmpty() && !WriteUserFile(QStringLiteral("Save credits"), f, text.toUtf8(), &error))
        message(GetMsg(QStringLiteral("msgCFER")) + u'\n' + f + u'\n' + error);
      break;
    }
    case 6:
      QApplication::clipboard()->setText(text);
      break;
  }
}

void TfrmLIBProps::LyricsCommand(int command) {
  switch (command) {
    case 0: {  // export
      // The lyrics are written as UTF-8; a failed write shows the GetMsg text, the path and the
      // error.
      const QString f = saveFile(QStringLiteral("Text files (*.txt)"), QStringLiteral("lyrics.txt"));
      QString error;
      if (!f.isEmpty() && !WriteUserFile(QStringLiteral("Export lyrics"), f, memLyrics_->toPlainText().toUtf8(), &error))
        message(GetMsg(QStringLiteral("msgCFER")) + u'\n' + f + u'\n' + error);
      break;
    }
    case 1: {  // open
      const QString f = openFile(QStringLiteral("Text files (*.txt);;All files (*)"));
      if (f.isEmpty()) break;
      bool ok = false;
      // Capped at kMaxTextBytes and decoded as UTF-8. An unreadable or too large file shows a
      // message with its path and leaves the lyrics as they were.
      const QByteArray bytes = ReadCapped(f, kMaxTextBytes, &ok);
      if (ok) memLyrics_->setPlainText(QString::fromUtf8(bytes));
      else message(GetMsg(QStringLiteral("msgFNEX")) + u'\n' + f);
      break;
    }
    case 2: {  // web search for the row's artist and title
      // Rows 1 and 2 of the value column are taken as artist and title, so TrackPropFields has to
      // keep them there. The text used is the text on screen, saved or not.
      const QString artist = twTrack_->item(1, 1)->text(), title = twTrack_->item(2, 1)->text();
      if (artist.trimmed().isEmpty() && title.trimmed().isEmpty()) message(GetMsg(QStringLiteral("msgNODO")));
      else openUrl(LyricsSearchUrl(artist, title));
      break;
    }
    case 3:
      QApplication::clipboard()->setText(memLyrics_->toPlainText());
      break;
    case 4:
      // Paste replaces all the lyrics with the clipboard text.
      memLyrics_->setPlainText(QApplication::clipboard()->text());
      break;
    case 5:
      memLyrics_->clear();
      break;
  }
}

}  // namespace zeb
