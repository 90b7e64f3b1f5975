/*
 * A Qt widget for looking up an album online (freeDb, MusicBrainz or a custom web page) and
 * applying it to the rows of the host's working list. The constructor builds a look-up half
 * (service tabs over a shared results grid) and an album half (artist, album, year, genre edits,
 * comment, credits, extra and picture tabs, and the track grid). A search sets `pending_`, sets
 * the host task and disables the host window. Each finish slot accepts only the answer it is
 * waiting for, fills the results, and `SearchDone` opens the first result; `OpenDone` then
 * restores the host and emits `lookupFinished`. `Album()` snapshots the widgets into a
 * `TOnlineAlbum`, which the applying, sorting and saving code uses; writes from look-ups and
 * scripts check the host's lock flags, and its use flags go into the apply options.
 */
#include "online/ui/online_panel.h"

#include "app/base/event_log.h"
#include "app/base/file_utils.h"
#include "app/base/ini_file.h"
#include "app/base/journal.h"
#include "app/base/messages.h"
#include "app/base/safe_file.h"
#include "app/base/settings.h"
#include "app/base/text_transforms.h"
#include "app/net/http_client.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "online/freedb.h"
#include "online/musicbrainz.h"
#include "online/ui/web_source.h"
#include "online/online_rows.h"
#include "workbench/working_list.h"

#include <QApplication>
#include <QBuffer>
#include <QButtonGroup>
#include <QClipboard>
#include <QCursor>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zeb {

namespace {

// Task value given to `host_.setTask` while a look-up or interactive apply runs; `Search` refuses
// to start while the host reports any task other than 0, and 0 is set again when the work ends.
constexpr int kTaskOnline = 7;
// Line separator for message texts, clipboard text and saved credits; radio captions replace it
// with a plain "\n".
const QString kCrLf = QStringLiteral("\r\n");

// Looks up a message text by its Latin-1 id, e.g. "msgNODO", through `GetMsg`.
QString Msg(const char* id) { return GetMsg(QString::fromLatin1(id)); }

// Text-only tool button; the tooltip falls back to the button text when no hint is given. It has
// no parent until a layout takes it.
QToolButton* Tool(const QString& name, const QString& text, const QString& hint = QString()) {
  auto* b = new QToolButton;
  b->setObjectName(name);
  b->setText(text);
  b->setToolTip(hint.isEmpty() ? text : hint);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return b;
}

// Read-only-looking table setup shared by every grid: the vertical header is hidden, rows are the
// font height plus 6 pixels, only one whole row can be selected and the last column takes the
// spare width. Headers fix the column count.
QTableWidget* Grid(const QString& name, const QStringList& headers) {
  auto* g = new QTableWidget(0, int(headers.size()));
  g->setObjectName(name);
  g->setHorizontalHeaderLabels(headers);
  g->verticalHeader()->hide();
  g->verticalHeader()->setDefaultSectionSize(g->fontMetrics().height() + 6);
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  g->horizontalHeader()->setStretchLastSection(true);
  return g;
}

// Empty string when the cell has no item yet, so callers can read rows that were sized but never
// filled.
QString CellText(const QTableWidget* g, int row, int col) {
  const QTableWidgetItem* it = g->item(row, col);
  return it ? it->text() : QString();
}

// Creates the item on demand. `editable == false` only clears the editable flag and `true` never
// sets it back, so a cell once made read-only stays read-only when written again.
void SetCell(QTableWidget* g, int row, int col, const QString& text, bool editable = true) {
  QTableWidgetItem* it = g->item(row, col);
  if (!it) {
    it = new QTableWidgetItem;
    g->setItem(row, col, it);
  }
  it->setText(text);
  if (!editable) it->setFlags(it->flags() & ~Qt::ItemIsEditable);
}

// Extra rows by the script names of their values (Tones .. MediaType).
const char* const kExtraNames[15] = {"Tones",     "Styles",          "Themes",     "Type",     "Label",
                                     "AlbumArtist", "SortAlbumArtist", "SortArtist", "SortAlbum", "Language",
                                     "Compilation", "Disc",            "OriginalAlbum", "OriginalYear",
                                     "MediaType"};

// Caption of the list column showing `field`; when the field has no column, its number as text.
QString FieldCaption(int field) {
  const int col = ColumnOfField(field);
  return col >= 0 ? ColumnCaption(col) : QString::number(field);
}

}  // namespace

// ---- building ---------------------------------------------------------------------------------------

TOnlinePanel::TOnlinePanel(const TOnlinePanelHost& host, QWidget* parent) : QWidget(parent), host_(host) {
  setObjectName(QStringLiteral("frOnline"));
  // Yes/No(/Cancel) question mapped to 0 for Yes, 1 for No and 2 for any other answer; callers
  // treat 0 as "do it" and, with a cancel button, 2 as "stop everything".
  ask = [this](const QString& q, bool withCancel) {
    const auto buttons = withCancel ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel : QMessageBox::Yes | QMessageBox::No;
    const auto r = QMessageBox::question(this, QApplication::applicationName(), q, buttons);
    return r == QMessageBox::Yes ? 0 : r == QMessageBox::No ? 1 : 2;
  };
  // Every dialog of the panel goes through these member callbacks (`ask`, `message`,
  // `saveFileName`, `openFileName`) rather than calling the dialogs directly.
  message = [this](const QString& text) { QMessageBox::information(this, QApplication::applicationName(), text); };
  // Empty result when the user cancels; callers test for that.
  saveFileName = [this](const QString& filter, const QString& suggested) {
    return QFileDialog::getSaveFileName(this, QString(), suggested, filter);
  };
  openFileName = [this](const QString& filter) {
    // The open dialog starts in the host's folder when the host supplies one.
    return QFileDialog::getOpenFileName(this, QString(), host_.folder ? host_.folder() : QString(), filter);
  };

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* split = new QSplitter(Qt::Vertical);
  split->setObjectName(QStringLiteral("splOnline"));
  auto* lookup = new QWidget;
  auto* album = new QWidget;
  BuildLookupHalf(lookup);
  BuildAlbumHalf(album);
  split->addWidget(lookup);
  split->addWidget(album);
  // Index 1 is the album half, so it takes the spare height in preference to the look-up half.
  split->setStretchFactor(1, 2);
  layout->addWidget(split);
  // The list menu is built after both halves because its handlers and `aboutToShow` use
  // `pgcOnlServ_`.
  BuildListMenu();
  // freeDb is optional; without it the freeDb page can still be shown but `Search` and
  // `OpenResult` do nothing for it.
  if (host_.freedb) connect(host_.freedb, &TFreedb::finished, this, &TOnlinePanel::OnFreedbFinished);
  // MusicBrainz client owned by the panel as a Qt child; its three finish signals feed the chain
  // search → lookup → cover.
  mb_ = new TMusicBrainz(this);
  connect(mb_, &TMusicBrainz::searchFinished, this, &TOnlinePanel::OnMbSearchFinished);
  connect(mb_, &TMusicBrainz::lookupFinished, this, &TOnlinePanel::OnMbLookupFinished);
  connect(mb_, &TMusicBrainz::coverFinished, this, &TOnlinePanel::OnMbCoverFinished);
  connect(mb_, &TMusicBrainz::progress, this, [this](const QString& text) {
    // Progress texts go to status slot 0; empty texts are dropped so the last message stays.
    if (host_.status && !text.isEmpty()) host_.status(0, text);
  });
  // Fills drives and servers and chooses the identifier source; then the page state is set for the
  // freeDb tab that is current at start.
  RefreshDrives();
  OnPageChanged(pgFreedb);
  UpdateFlagButtons();
  // Registers the panel as the receiver of the online script calls (`Value`, `SetValue`,
  // `AddTrack` and the rest below).
  SetOnlineScriptTarget(this);
}

TOnlinePanel::~TOnlinePanel() {
  // Clears the registration only when it still points here, so a panel registered later is not cut
  // off.
  if (OnlineScriptTarget() == this) SetOnlineScriptTarget(nullptr);
}

void TOnlinePanel::BuildLookupHalf(QWidget* half) {
  auto* v = new QVBoxLayout(half);
  v->setContentsMargins(2, 2, 2, 2);
  // The tabs are added in the order freeDb, MusicBrainz, Web; the code compares `currentIndex()`
  // with `pgFreedb`, `pgMusicbrainz` and `pgCustom`, so the order must match those values.
  pgcOnlServ_ = new QTabWidget;
  pgcOnlServ_->setObjectName(QStringLiteral("pgcOnlServ"));

  // freeDb: the server and where the disc identifier comes from.
  auto* tsFreedb = new QWidget;
  tsFreedb->setObjectName(QStringLiteral("tsFreedb"));
  auto* fl = new QGridLayout(tsFreedb);
  fl->setContentsMargins(2, 2, 2, 2);
  cbServer_ = new QComboBox;
  cbServer_->setObjectName(QStringLiteral("cbServer"));
  cbServer_->setEditable(true);
  rbFromFiles_ = new QRadioButton(QStringLiteral("Calculate Disk ID\r\nfrom files").replace(kCrLf, QStringLiteral("\n")));
  rbFromFiles_->setObjectName(QStringLiteral("rbFromFiles"));
  rbFromCd_ = new QRadioButton(QStringLiteral("Calculate Disk ID\r\nfrom CD-ROM").replace(kCrLf, QStringLiteral("\n")));
  rbFromCd_->setObjectName(QStringLiteral("rbFromCd"));
  // The group keeps the two source buttons exclusive; exactly one is checked by `RefreshDrives`.
  auto* group = new QButtonGroup(tsFreedb);
  group->addButton(rbFromFiles_);
  group->addButton(rbFromCd_);
  cbDrive_ = new QComboBox;
  cbDrive_->setObjectName(QStringLiteral("cbDrive"));
  cbDrive_->setToolTip(QStringLiteral("Available CD/DVD/... Drives"));
  // The drive choice follows the CD button; `OnPageChanged` sets it again when the page changes.
  connect(rbFromCd_, &QRadioButton::toggled, cbDrive_, &QWidget::setEnabled);
  fl->addWidget(new QLabel(QStringLiteral("Server")), 0, 0);
  fl->addWidget(cbServer_, 0, 1, 1, 2);
  fl->addWidget(rbFromFiles_, 1, 0);
  fl->addWidget(rbFromCd_, 1, 1);
  fl->addWidget(cbDrive_, 1, 2);
  fl->setColumnStretch(2, 1);
  pgcOnlServ_->addTab(tsFreedb, QStringLiteral("freeDb"));

  // MusicBrainz: album and artist, the number of results and the least score.
  auto* tsMb = new QWidget;
  tsMb->setObjectName(QStringLiteral("tsMusicbrainz"));
  auto* ml = new QGridLayout(tsMb);
  ml->setContentsMargins(2, 2, 2, 2);
  edMbAlbum_ = new QLineEdit;
  edMbAlbum_->setObjectName(QStringLiteral("edMbAlbum"));
  edMbArtist_ = new QLineEdit;
  edMbArtist_->setObjectName(QStringLiteral("edMbArtist"));
  spMbLimit_ = new QSpinBox;
  spMbLimit_->setObjectName(QStringLiteral("spMbLimit"));
  spMbLimit_->setRange(1, 100);
  // The saved limit is clamped into 1..100 before use, and every change is written straight back
  // to the settings.
  spMbLimit_->setValue(std::clamp(gVars().onl_MbLimit, 1, 100));
  connect(spMbLimit_, &QSpinBox::valueChanged, this, [](int v) { gVars().onl_MbLimit = v; });
  spMbRel_ = new QSpinBox;
  spMbRel_->setObjectName(QStringLiteral("spMbRel"));
  spMbRel_->setRange(0, 100);
  // Least score, 0..100, handled the same way as the limit.
  spMbRel_->setValue(std::clamp(gVars().onl_MbRel, 0, 100));
  connect(spMbRel_, &QSpinBox::valueChanged, this, [](int v) { gVars().onl_MbRel = v; });
  ml->addWidget(new QLabel(FieldCaption(fldAlbum)), 0, 0);
  ml->addWidget(edMbAlbum_, 0, 1, 1, 3);
  ml->addWidget(new QLabel(FieldCaption(fldArtist)), 1, 0);
  ml->addWidget(edMbArtist_, 1, 1, 1, 3);
  ml->addWidget(new QLabel(QStringLiteral("Limit")), 2, 0);
  ml->addWidget(spMbLimit_, 2, 1);
  ml->addWidget(new QLabel(QStringLiteral("Relevance")), 2, 2);
  ml->addWidget(spMbRel_, 2, 3);
  pgcOnlServ_->addTab(tsMb, QStringLiteral("Musicbrainz"));

  // The custom web page.
  tsCustom_ = new QWidget;
  tsCustom_->setObjectName(QStringLiteral("tsCustom"));
  // An empty layout now, so `WebPage()` can later add the browser into `tsCustom_->layout()`
  // without creating one.
  new QVBoxLayout(tsCustom_);
  pgcOnlServ_->addTab(tsCustom_, QStringLiteral("Web"));
  // Opening the Web tab creates the web page lazily on first show, then the enable states and
  // headers follow the page.
  connect(pgcOnlServ_, &QTabWidget::currentChanged, this, [this](int page) {
    if (page == pgCustom) WebPage();
    OnPageChanged(page);
  });
  v->addWidget(pgcOnlServ_);

  // The shared results grid and the search button.
  sgResults_ = Grid(QStringLiteral("sgResults"), {QStringLiteral("Category"), FieldCaption(fldArtist),
                                                   FieldCaption(fldAlbum), QStringLiteral("Disc ID")});
  // Results are never edited; their text is read back by `OpenResult` (category / ID columns) and
  // the MusicBrainz finish slot.
  sgResults_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(sgResults_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { OpenResult(row); });
  v->addWidget(sgResults_, 1);
  auto* bar = new QHBoxLayout;
  btnSearch_ = Tool(QStringLiteral("btnSearch"), QStringLiteral("Search"));
  connect(btnSearch_, &QToolButton::clicked, this, &TOnlinePanel::Search);
  bar->addWidget(btnSearch_);
  bar->addStretch(1);
  v->addLayout(bar);
}

void TOnlinePanel::BuildAlbumHalf(QWidget* half) {
  auto* v = new QVBoxLayout(half);
  v->setContentsMargins(2, 2, 2, 2);
  auto* form = new QGridLayout;
  auto edit = [](const char* name) {
    auto* e = new QLineEdit;
    e->setObjectName(QString::fromLatin1(name));
    return e;
  };
  edArtist_ = edit("edOnlArtist");
  edAlbum_ = edit("edOnlAlbum");
  edYear_ = edit("edOnlYear");
  edYear_->setMaximumWidth(70);
  cbGenre_ = new QComboBox;
  cbGenre_->setObjectName(QStringLiteral("cbOnlGenre"));
  cbGenre_->setEditable(true);
  // A leading empty entry lets the genre be blank; the combo stays editable, so any genre text can
  // be set.
  cbGenre_->addItem(QString());
  for (int i = 0; i < kGenreCount; ++i) cbGenre_->addItem(GenreFromIndex(i));
  cbGenre_->setCurrentIndex(0);
  form->addWidget(new QLabel(FieldCaption(fldArtist)), 0, 0);
  form->addWidget(edArtist_, 0, 1, 1, 3);
  form->addWidget(new QLabel(FieldCaption(fldAlbum)), 1, 0);
  form->addWidget(edAlbum_, 1, 1, 1, 3);
  form->addWidget(new QLabel(FieldCaption(fldYear)), 2, 0);
  form->addWidget(edYear_, 2, 1);
  form->addWidget(new QLabel(FieldCaption(fldGenre)), 2, 2);
  form->addWidget(cbGenre_, 2, 3);
  form->setColumnStretch(3, 1);
  v->addLayout(form);

  pgcAlbum_ = new QTabWidget;
  pgcAlbum_->setObjectName(QStringLiteral("pgcOnlAlbum"));
  // Comment: load, copy, paste, save as.
  auto* tsComment = new QWidget;
  auto* cl = new QVBoxLayout(tsComment);
  cl->setContentsMargins(0, 0, 0, 0);
  memComment_ = new QPlainTextEdit;
  memComment_->setObjectName(QStringLiteral("memOnlComment"));
  cl->addWidget(memComment_);
  auto* cbar = new QHBoxLayout;
  auto* btnLoad = Tool(QStringLiteral("btnCommentLoad"), QStringLiteral("Load..."));
  connect(btnLoad, &QToolButton::clicked, this, [this] {
    const QString f = openFileName(QStringLiteral("Text files (*.txt)"));
    // A cancelled dialog or a locked comment changes nothing.
    if (f.isEmpty() || Locked(olComment)) return;
    QFile file(f);
    // Files of 16 MiB (16 << 20 = 16777216 bytes) or more are ignored; the text is read as UTF-8
    // and replaces the comment.
    if (file.open(QIODevice::ReadOnly) && file.size() < (16 << 20)) memComment_->setPlainText(QString::fromUtf8(file.readAll()));
  });
  auto* btnCopy = Tool(QStringLiteral("btnCommentCopy"), QStringLiteral("Copy"));
  connect(btnCopy, &QToolButton::clicked, this, [this] { QApplication::clipboard()->setText(memComment_->toPlainText()); });
  auto* btnPaste = Tool(QStringLiteral("btnCommentPaste"), QStringLiteral("Paste"));
  connect(btnPaste, &QToolButton::clicked, this, [this] { memComment_->setPlainText(QApplication::clipboard()->text()); });
  auto* btnSaveComment = Tool(QStringLiteral("btnCommentSave"), QStringLiteral("Save as"));
  // Kind 0 is the comment; 1 is credits and 2 the picture in `ShowSaveMenu`, `SaveEntries` and
  // `OnlineDoSave`.
  connect(btnSaveComment, &QToolButton::clicked, this, [this, btnSaveComment] { ShowSaveMenu(0, btnSaveComment); });
  for (QToolButton* b : {btnLoad, btnCopy, btnPaste, btnSaveComment}) cbar->addWidget(b);
  cbar->addStretch(1);
  cl->addLayout(cbar);
  pgcAlbum_->addTab(tsComment, FieldCaption(fldComment));

  // Credits.
  auto* tsCredits = new QWidget;
  auto* crl = new QVBoxLayout(tsCredits);
  crl->setContentsMargins(0, 0, 0, 0);
  sgCredits_ = Grid(QStringLiteral("sgCredits"), {QStringLiteral("Role"), QStringLiteral("Name")});
  crl->addWidget(sgCredits_);
  auto* crbar = new QHBoxLayout;
  auto* btnCrCopy = Tool(QStringLiteral("btnCreditsCopy"), QStringLiteral("Copy"));
  connect(btnCrCopy, &QToolButton::clicked, this, [this] {
    QString text;
    // One "role<TAB>name" line per credit, each ended by CR LF, the same layout `OnlineDoSave`
    // writes for kind 1.
    for (const auto& [role, name] : Album().credits) text += role + u'\t' + name + kCrLf;
    QApplication::clipboard()->setText(text);
  });
  auto* btnCrSave = Tool(QStringLiteral("btnCreditsSave"), QStringLiteral("Save as"));
  connect(btnCrSave, &QToolButton::clicked, this, [this, btnCrSave] { ShowSaveMenu(1, btnCrSave); });
  crbar->addWidget(btnCrCopy);
  crbar->addWidget(btnCrSave);
  crbar->addStretch(1);
  crl->addLayout(crbar);
  pgcAlbum_->addTab(tsCredits, QStringLiteral("Credits"));

  // Extra fields: caption and value, fifteen rows.
  sgExtra_ = Grid(QStringLiteral("sgExtra"), {QStringLiteral("Field"), QStringLiteral("Value")});
  // Exactly fifteen extra rows: row r shows `OnlineExtraFields()[r]`, fills
  // `TOnlineAlbum::extra[r]` and answers to the script name `kExtraNames[r]`; the look-up code
  // writes rows by these fixed numbers (4 Label, 5 AlbumArtist and so on).
  sgExtra_->setRowCount(15);
  for (int r = 0; r < 15; ++r) {
    // The caption column is read-only; only the value column is edited.
    SetCell(sgExtra_, r, 0, FieldCaption(OnlineExtraFields()[std::size_t(r)]), false);
    SetCell(sgExtra_, r, 1, QString());
  }
  // The filter turns a paste into one comma-joined value (see `eventFilter`).
  sgExtra_->installEventFilter(this);
  pgcAlbum_->addTab(sgExtra_, QStringLiteral("Extra"));

  // Picture.
  auto* tsPicture = new QWidget;
  auto* pl = new QVBoxLayout(tsPicture);
  pl->setContentsMargins(0, 0, 0, 0);
  imgPicture_ = new QLabel;
  imgPicture_->setObjectName(QStringLiteral("imgOnlPicture"));
  imgPicture_->setAlignment(Qt::AlignCenter);
  imgPicture_->setMinimumSize(96, 96);
  // Load, copy, paste and save of the picture are offered only through the context menu.
  imgPicture_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(imgPicture_, &QLabel::customContextMenuRequested, this, &TOnlinePanel::PictureMenu);
  lblPictureHint_ = new QLabel;
  lblPictureHint_->setObjectName(QStringLiteral("lblOnlPictureSize"));
  lblPictureHint_->setAlignment(Qt::AlignCenter);
  pl->addWidget(imgPicture_, 1);
  pl->addWidget(lblPictureHint_);
  pgcAlbum_->addTab(tsPicture, QStringLiteral("Picture"));
  v->addWidget(pgcAlbum_, 1);

  // The album tools.
  auto* tools = new QHBoxLayout;
  btnVarious_ = Tool(QStringLiteral("btnVarious"), QStringLiteral("VA"), QStringLiteral("Various artists"));
  // Checkable, and only usable when the various-artists option is on; `UpdateFlagButtons` keeps
  // the enabled state in step with the setting.
  btnVarious_->setCheckable(true);
  btnVarious_->setEnabled(gVars().onl_UseVariousArtists);
  connect(btnVarious_, &QToolButton::toggled, this, [this](bool on) {
    // The button state is kept both in the panel and in the settings; `SetVariousArtists` sets the
    // same pair without this handler running.
    various_ = on;
    gVars().onl_ForceVarious = on;
  });
  auto* btnSort = Tool(QStringLiteral("btnAutoSort"), QStringLiteral("Sort"),
                       QStringLiteral("Try to sort tracks according to original album using duration."));
  connect(btnSort, &QToolButton::clicked, this, &TOnlinePanel::AutoSort);
  btnLock_ = Tool(QStringLiteral("btnLock"), QStringLiteral("Lock"));
  connect(btnLock_, &QToolButton::clicked, this, [this] { ShowFlagList(true); });
  btnUse_ = Tool(QStringLiteral("btnUse"), QStringLiteral("Use"));
  connect(btnUse_, &QToolButton::clicked, this, [this] { ShowFlagList(false); });
  auto* btnClip = Tool(QStringLiteral("btnClipboardTracks"), QStringLiteral("Paste"), QStringLiteral("Get tracks from Clipboard"));
  connect(btnClip, &QToolButton::clicked, this, [this] { PasteTracks(QApplication::clipboard()->text()); });
  auto* btnCue = Tool(QStringLiteral("btnSaveCue"), QStringLiteral(".cue"), QStringLiteral("Save as .cue"));
  connect(btnCue, &QToolButton::clicked, this, [this] { SaveCue(); });
  btnScript_ = Tool(QStringLiteral("btnAlbumScript"), QStringLiteral("Script"), QStringLiteral("Execute script"));
  auto* btnClear = Tool(QStringLiteral("btnClearAlbum"), QStringLiteral("Clear"), QStringLiteral("Clear album values"));
  // `true` clears every part, locked or not; a look-up clears only unlocked parts.
  connect(btnClear, &QToolButton::clicked, this, [this] { OnlineClearAlbum(true); });
  lblUseWarning_ = new QLabel;
  lblUseWarning_->setObjectName(QStringLiteral("imgUseWarning"));
  // Shown by `UpdateFlagButtons` when some use flag is off.
  lblUseWarning_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
  lblUseWarning_->setToolTip(QStringLiteral("Some values are not used"));
  for (QToolButton* b : {btnVarious_, btnSort, btnLock_, btnUse_, btnClip, btnCue, btnScript_, btnClear}) tools->addWidget(b);
  tools->addWidget(lblUseWarning_);
  tools->addStretch(1);
  v->addLayout(tools);

  // Column 3 shows formatted time while its item keeps the raw duration under `Qt::UserRole`;
  // `Album()` and `GetTrack` read that raw value.
  sgAlbum_ = Grid(QStringLiteral("sgAlbum"), {QStringLiteral("#"), FieldCaption(fldTitle), FieldCaption(fldComposer),
                                              QStringLiteral("Time")});
  sgAlbum_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(sgAlbum_, &QTableWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    QMenu m(this);
    // Replaces the whole track grid with one track per list row (see `AddRowsFromFiles`).
    m.addAction(QStringLiteral("Add rows from files"), this, &TOnlinePanel::AddRowsFromFiles);
    m.exec(sgAlbum_->viewport()->mapToGlobal(pos));
  });
  v->addWidget(sgAlbum_, 2);
}

void TOnlinePanel::BuildListMenu() {
  mnuList_ = new QMenu(QStringLiteral("Online"), this);
  mnuList_->setObjectName(QStringLiteral("pmOnline"));
  // Adds a named action whose trigger runs `fn` with the panel as receiver, so the connection ends
  // with the panel.
  auto add = [this](QMenu* m, const char* name, const QString& text, auto fn) {
    QAction* a = m->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, fn);
    return a;
  };
  QMenu* search = mnuList_->addMenu(QStringLiteral("Search"));
  search->setObjectName(QStringLiteral("pmOnlSearch"));
  // The key chooses the list column `SearchWeb` reads: TITLE → %t, ARTIST → %a, anything else →
  // %l.
  add(search, "miOnlSearchTitle", FieldCaption(fldTitle), [this] { SearchWeb(QStringLiteral("TITLE")); });
  add(search, "miOnlSearchAlbum", FieldCaption(fldAlbum), [this] { SearchWeb(QStringLiteral("ALBUM")); });
  add(search, "miOnlSearchArtist", FieldCaption(fldArtist), [this] { SearchWeb(QStringLiteral("ARTIST")); });
  // Web searches make sense only on the Web tab, so the submenu is enabled or disabled each time
  // the menu opens.
  connect(mnuList_, &QMenu::aboutToShow, this, [this, search] { search->setEnabled(pgcOnlServ_->currentIndex() == pgCustom); });
  add(mnuList_, "miOnlUseResults", QStringLiteral("Use Results && Get info for current track"),
      [this] { UseResultsForCurrentTrack(); });
  QMenu* from = mnuList_->addMenu(QStringLiteral("Apply from ..."));
  from->setObjectName(QStringLiteral("pmApplyFrom"));
  // Rebuilt from the current album each time it opens, so it always lists the tracks now in the
  // grid.
  connect(from, &QMenu::aboutToShow, this, [this, from] { FillApplyFromMenu(from); });
  add(mnuList_, "miOnlAutoApply", QStringLiteral("Auto apply matching tracks"), [this] { AutoApplyMatching(); });
  QMenu* dummy = mnuList_->addMenu(QStringLiteral("<Dummy rows>"));
  dummy->setObjectName(QStringLiteral("pmDummyRows"));
  add(dummy, "miDummyInsert", QStringLiteral("Insert"), [this] { InsertDummy(); });
  add(dummy, "miDummyRemove", QStringLiteral("Remove"), [this] { RemoveDummies(); });
  add(dummy, "miDummySave", QStringLiteral("Save as files"), [this] { SaveDummiesAsFiles(); });
}

void TOnlinePanel::OnPageChanged(int page) {
  // The results grid and the search belong to the freeDb and MusicBrainz pages; the identifier
  // sources only to freeDb.
  const bool freedb = page == pgFreedb;
  rbFromFiles_->setEnabled(freedb);
  // The CD source needs at least one drive.
  rbFromCd_->setEnabled(freedb && cbDrive_->count() > 0);
  cbDrive_->setEnabled(freedb && rbFromCd_->isChecked());
  // The web page brings its own content, so the results grid is hidden there.
  sgResults_->setVisible(page != pgCustom);
  if (page == pgFreedb)
    sgResults_->setHorizontalHeaderLabels({QStringLiteral("Category"), FieldCaption(fldArtist), FieldCaption(fldAlbum),
                                           QStringLiteral("Disc ID")});
  else if (page == pgMusicbrainz)
    sgResults_->setHorizontalHeaderLabels({QStringLiteral("Score"), FieldCaption(fldArtist), FieldCaption(fldTitle),
                                           QStringLiteral("Release ID")});
}

void TOnlinePanel::RefreshDrives() {
  cbDrive_->clear();
  // Drives come from the freeDb client; without one the drive list stays empty and the files
  // source is chosen.
  if (host_.freedb) cbDrive_->addItems(host_.freedb->GetCDRoms());
  cbServer_->clear();
  cbServer_->addItems(ServerEntries(ZebIni().ReadString(QStringLiteral("freedb"), QStringLiteral("serverlist"), QString())));
  const int srv = ZebIni().ReadInteger(QStringLiteral("freedb"), QStringLiteral("remote_srv"), 0);
  // A saved server index outside the list falls back to the first entry.
  cbServer_->setCurrentIndex(srv >= 0 && srv < cbServer_->count() ? srv : 0);
  const bool fromFiles = ZebIni().ReadBool(QStringLiteral("freedb"), QStringLiteral("method_fileid"), false);
  // Without a drive, the identifier comes from the files.
  if (cbDrive_->count() == 0 || fromFiles) rbFromFiles_->setChecked(true);
  else rbFromCd_->setChecked(true);
  OnPageChanged(pgcOnlServ_->currentIndex());
}

// ---- flags --------------------------------------------------------------------------------------------

bool TOnlinePanel::Locked(int lock) const { return host_.lock && (*host_.lock)[std::size_t(lock)]; }
// Without a host use array every value counts as used; `Locked` likewise reports nothing locked
// when the host has no lock array.
bool TOnlinePanel::Uses(int use) const { return !host_.use || (*host_.use)[std::size_t(use)]; }

TOnlineApplyOptions TOnlinePanel::ApplyOptions() const {
  TOnlineApplyOptions o;
  // Use flags are copied in index order, so `TOnlineApplyOptions::use` shares the host's indexing.
  for (int i = 0; i < kOnlineUseCount; ++i) o.use[std::size_t(i)] = Uses(i);
  const TgVars& g = gVars();
  o.clearOnline = g.onl_useBlank;
  // The various-artists switch is on only when both the option and the VA button are on
  // (`VariousArtists()`).
  o.variousSwitch = VariousArtists();
  o.varArtists = g.onl_UseVariousArtists;
  o.varKeepArtist = g.onl_VariousKeepArtistinTitle;
  return o;
}

// Both conditions are needed: a checked button has no effect while the option is off.
bool TOnlinePanel::VariousArtists() const { return gVars().onl_UseVariousArtists && various_; }

void TOnlinePanel::SetVariousArtists(bool on) {
  various_ = on;
  gVars().onl_ForceVarious = on;
  // The blocker keeps the `toggled` handler from running; this method sets `various_` and the
  // setting itself.
  const QSignalBlocker block(btnVarious_);
  btnVarious_->setChecked(on);
}

void TOnlinePanel::UpdateFlagButtons() {
  // "Locked" when any lock flag is set, "Lock" otherwise; with no host lock array it shows "Lock".
  const bool anyLock = host_.lock && std::any_of(host_.lock->begin(), host_.lock->end(), [](bool b) { return b; });
  btnLock_->setText(anyLock ? QStringLiteral("Locked") : QStringLiteral("Lock"));
  const bool anyOff = host_.use && std::any_of(host_.use->begin(), host_.use->end(), [](bool b) { return !b; });
  // The warning needs both a disabled use flag and the track check icon option.
  lblUseWarning_->setVisible(anyOff && gVars().onl_TrackCheckIcon);
  btnVarious_->setEnabled(gVars().onl_UseVariousArtists);
}

void TOnlinePanel::ShowFlagList(bool locks) {
  // Edits the host's flag array in place; without an array for the requested kind nothing is
  // shown.
  auto* flags = locks ? static_cast<bool*>(host_.lock ? host_.lock->data() : nullptr)
                      : static_cast<bool*>(host_.use ? host_.use->data() : nullptr);
  if (!flags) return;
  // Captions in list order; negative entries name parts that have no list column, mapped by
  // `caption` below.
  static const int lockFields[kOnlineLockCount] = {-1, fldComment, -2, -3, fldArtist, fldAlbum, fldYear, fldGenre, -4};
  static const int useFields[kOnlineUseCount] = {fldArtist, fldAlbum, fldYear, fldGenre, fldTrack, fldTitle,
                                                 fldComposer, fldComment, -1, -2, -3};
  auto caption = [](int f) {
    switch (f) {
      case -1: return QStringLiteral("Picture");
      case -2: return QStringLiteral("Credits");
      case -3: return QStringLiteral("Extra");
      case -4: return QStringLiteral("Tracks");
      default: return FieldCaption(f);
    }
  };
  const int count = locks ? kOnlineLockCount : kOnlineUseCount;
  // A popup dialog; anything but accept (OK, Clear, double click) returns without touching the
  // flags.
  QDialog popup(this, Qt::Popup);
  popup.setObjectName(locks ? QStringLiteral("dlgLock") : QStringLiteral("dlgUse"));
  auto* v = new QVBoxLayout(&popup);
  auto* list = new QListWidget;
  list->setObjectName(QStringLiteral("lstFlags"));
  for (int i = 0; i < count; ++i) {
    auto* it = new QListWidgetItem(caption(locks ? lockFields[i] : useFields[i]), list);
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    it->setCheckState(flags[i] ? Qt::Checked : Qt::Unchecked);
  }
  v->addWidget(list);
  auto* buttons = new QHBoxLayout;
  auto button = [&](const QString& name, const QString& text) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    buttons->addWidget(b);
    return b;
  };
  // Mode 0 checks every item, 1 unchecks every item, 2 inverts each one.
  auto setAll = [list](int mode) {
    for (int i = 0; i < list->count(); ++i) {
      QListWidgetItem* it = list->item(i);
      const bool on = mode == 0 ? true : mode == 1 ? false : it->checkState() != Qt::Checked;
      it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
  };
  QPushButton* ok = button(QStringLiteral("btnOk"), QStringLiteral("OK"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, &popup, &QDialog::accept);
  if (locks) {
    // Only the lock list has Clear: it unchecks everything and accepts at once, unlocking all
    // parts in one click.
    connect(button(QStringLiteral("btnClear"), QStringLiteral("Clear")), &QPushButton::clicked, &popup, [&] {
      setAll(1);
      popup.accept();
    });
  }
  connect(button(QStringLiteral("btnAll"), QStringLiteral("All")), &QPushButton::clicked, &popup, [&] { setAll(0); });
  connect(button(QStringLiteral("btnNone"), QStringLiteral("None")), &QPushButton::clicked, &popup, [&] { setAll(1); });
  connect(button(QStringLiteral("btnInvert"), QStringLiteral("Invert")), &QPushButton::clicked, &popup, [&] { setAll(2); });
  connect(list, &QListWidget::itemDoubleClicked, &popup, &QDialog::accept);
  v->addLayout(buttons);
  QToolButton* anchor = locks ? btnLock_ : btnUse_;
  // Opens just below the button that called it.
  popup.move(anchor->mapToGlobal(QPoint(0, anchor->height())));
  if (popup.exec() != QDialog::Accepted) return;
  // Item i goes back to flag i, the same order the list was filled in.
  for (int i = 0; i < count; ++i) flags[i] = list->item(i)->checkState() == Qt::Checked;
  UpdateFlagButtons();
}

// ---- the album ----------------------------------------------------------------------------------------

TOnlineAlbum TOnlinePanel::Album() const {
  // A snapshot of the widgets: later edits to the grids do not change a returned album, and the
  // apply, sort, save and cue code work on such snapshots.
  TOnlineAlbum a;
  a.artist = edArtist_->text();
  a.album = edAlbum_->text();
  a.year = edYear_->text();
  a.genre = cbGenre_->currentText();
  a.comment = memComment_->toPlainText();
  for (int r = 0; r < sgCredits_->rowCount(); ++r)
    a.credits.emplace_back(CellText(sgCredits_, r, 0), CellText(sgCredits_, r, 1));
  // All fifteen extra values by row, matching `a.extra` index for index.
  for (int r = 0; r < 15; ++r) a.extra[std::size_t(r)] = CellText(sgExtra_, r, 1);
  a.picture = picture_;
  for (int r = 0; r < sgAlbum_->rowCount(); ++r) {
    // The duration is the raw value from `Qt::UserRole`, not the formatted text; a row without a
    // time item gives an empty duration.
    const QTableWidgetItem* dur = sgAlbum_->item(r, 3);
    a.tracks.push_back({CellText(sgAlbum_, r, 0), CellText(sgAlbum_, r, 1), CellText(sgAlbum_, r, 2),
                        dur ? dur->data(Qt::UserRole).toString() : QString()});
  }
  return a;
}

void TOnlinePanel::SetAlbum(const TOnlineAlbum& a) {
  // Writes every part as given, without looking at the lock flags.
  edArtist_->setText(a.artist);
  edAlbum_->setText(a.album);
  edYear_->setText(a.year);
  cbGenre_->setEditText(a.genre);
  memComment_->setPlainText(a.comment);
  sgCredits_->setRowCount(0);
  for (const auto& [role, name] : a.credits) {
    const int r = sgCredits_->rowCount();
    sgCredits_->setRowCount(r + 1);
    SetCell(sgCredits_, r, 0, role);
    SetCell(sgCredits_, r, 1, name);
  }
  for (int r = 0; r < 15; ++r) SetCell(sgExtra_, r, 1, a.extra[std::size_t(r)]);
  // A picture that is empty or does not decode leaves no picture at all rather than the previous
  // one.
  if (a.picture.isEmpty() || !LoadPicture(a.picture)) {
    picture_.clear();
    imgPicture_->clear();
    lblPictureHint_->clear();
  }
  sgAlbum_->setRowCount(0);
  // Tracks are rebuilt through `AppendTrack`, so numbers and durations are formatted as for any
  // other track.
  for (const TOnlineTrack& t : a.tracks) AppendTrack(t.number, t.title, t.composer, t.duration);
}

bool TOnlinePanel::LoadPicture(const QByteArray& data) {
  QImage image;
  // Rejects empty data, data over 32 MiB (32 << 20 bytes) and data Qt cannot decode; on rejection
  // the current picture and display stay as they were.
  if (data.isEmpty() || data.size() > (32 << 20) || !image.loadFromData(data)) return false;
  // The raw bytes are kept for saving and copying; only the display is scaled.
  picture_ = data;
  imgPicture_->setPixmap(QPixmap::fromImage(image.scaled(160, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  // Shows the real size, e.g. "600 x 600" for a 600-pixel square, while the label shows at most
  // 160 by 160.
  lblPictureHint_->setText(QString::number(image.width()) + QStringLiteral(" x ") + QString::number(image.height()));
  return true;
}

void TOnlinePanel::SetTrackRow(int row, const QString& number, const QString& title, const QString& composer,
                               const QString& duration) {
  // The number text comes from `OnlineNumberText`, given the track number and the 1-based grid
  // position.
  SetCell(sgAlbum_, row, 0, OnlineNumberText(number, row + 1));
  // The item exists here because `SetCell` just created it when missing.
  sgAlbum_->item(row, 0)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  SetCell(sgAlbum_, row, 1, title);
  SetCell(sgAlbum_, row, 2, composer);
  // The time cell is read-only display text; the raw duration is stored with it for reading back.
  SetCell(sgAlbum_, row, 3, OnlineDurationText(duration), false);
  sgAlbum_->item(row, 3)->setData(Qt::UserRole, duration);
}

void TOnlinePanel::AppendTrack(const QString& number, const QString& title, const QString& composer,
                               const QString& duration) {
  const int row = sgAlbum_->rowCount();
  sgAlbum_->setRowCount(row + 1);
  SetTrackRow(row, number, title, composer, duration);
}

int TOnlinePanel::AlbumTrackCount() const { return sgAlbum_->rowCount(); }

// With `bForce` every part is emptied; without it locked parts keep their values, which is how a
// new look-up leaves locked fields alone.
void TOnlinePanel::OnlineClearAlbum(bool bForce) {
  auto clear = [&](int lock) { return bForce || !Locked(lock); };
  if (clear(olPicture)) {
    picture_.clear();
    imgPicture_->clear();
    lblPictureHint_->clear();
  }
  if (clear(olComment)) memComment_->clear();
  if (clear(olCredits)) sgCredits_->setRowCount(0);
  if (clear(olExtra))
    for (int r = 0; r < 15; ++r) SetCell(sgExtra_, r, 1, QString());
  if (clear(olArtist)) edArtist_->clear();
  if (clear(olAlbum)) edAlbum_->clear();
  if (clear(olYear)) edYear_->clear();
  if (clear(olGenre)) cbGenre_->setEditText(QString());
  if (clear(olTracks)) sgAlbum_->setRowCount(0);
}

void TOnlinePanel::SortCredits() {
  // Sorting is an option and never touches locked credits.
  if (!gVars().onl_CreditsSort || Locked(olCredits)) return;
  TOnlineAlbum a = Album();
  // Stable and locale-aware by role only, so several names under one role keep their service
  // order.
  std::stable_sort(a.credits.begin(), a.credits.end(),
                   [](const auto& x, const auto& y) { return QString::localeAwareCompare(x.first, y.first) < 0; });
  sgCredits_->setRowCount(0);
  // The grid is rebuilt from the sorted snapshot; `AddCredit` passes because the lock was checked
  // above.
  for (const auto& [role, name] : a.credits) AddCredit(role, name);
}

// ---- look-ups -----------------------------------------------------------------------------------------

void TOnlinePanel::Search() {
  // One look-up at a time: a pending answer or another host task blocks a new search.
  if (pending_ != pNone || (host_.task && host_.task() != 0)) return;
  const int page = pgcOnlServ_->currentIndex();
  if (page == pgCustom) {
    // The web page searches by the album edit, else the current row's album.
    QString text = edAlbum_->text().trimmed();
    // With an empty album edit the current list row's album (%l) is searched instead; without a
    // current row nothing is searched.
    if (text.isEmpty() && host_.list && host_.currentRow && host_.currentRow() > 0)
      text = host_.list->Cell(host_.currentRow(), QStringLiteral("%l")).trimmed();
    if (text.isEmpty()) message(Msg("msgNODO"));
    else WebPage()->Search(QStringLiteral("ALBUM"), text);
    return;
  }
  if (page == pgMusicbrainz) {
    // From here to the client call the host is put into look-up state; `SearchDone` or `OpenDone`
    // must undo it.
    if (host_.setTask) host_.setTask(kTaskOnline);
    if (host_.status) host_.status(0, Msg("msgSEARC"));
    // Unlocked album parts are cleared so results from a previous album do not mix with the new
    // one.
    OnlineClearAlbum(false);
    if (host_.enableWindow) host_.enableWindow(false);
    sgResults_->setRowCount(0);
    // `pending_` is set before the call, so a finish signal sent during the call is still accepted
    // by `OnMbSearchFinished`.
    pending_ = pMbSearch;
    if (!mb_->Search(edMbAlbum_->text(), edMbArtist_->text(), spMbLimit_->value(), spMbRel_->value())) {
      pending_ = pNone;
      // A search that cannot start ends as "Nothing to do!!", which also re-enables the host
      // window.
      SearchDone(Msg("msgNODO"));
    }
    return;
  }
  if (!host_.freedb) return;
  QString query;
  if (rbFromFiles_->isChecked()) {
    QStringList durations;
    // Rows whose ClrFlg cell is `kNoFileFlag` are left out; each remaining row adds its duration
    // in whole seconds.
    for (int r = 1; host_.list && r <= host_.list->RowCount(); ++r)
      if (host_.list->Cell(r, col::ClrFlg) != kNoFileFlag)
        durations << QString::number(RowDurationSeconds(host_.list->Cell(r, col::Dur)));
    query = TFreedb::CalculateFromFiles(durations);
  } else {
    // Returns before the host state is touched, so nothing has to be restored.
    if (cbDrive_->currentIndex() < 0) return;  // no drive chosen: nothing happens
    query = host_.freedb->CalculateFromCD(cbDrive_->currentIndex());
  }
  if (host_.setTask) host_.setTask(kTaskOnline);
  if (host_.status) host_.status(0, Msg("msgSEARC"));
  OnlineClearAlbum(false);
  if (host_.enableWindow) host_.enableWindow(false);
  sgResults_->setRowCount(0);
  // An empty query or `kEmptyDiscQuery` ends at once through `SearchDone`, which restores the host
  // and says "Nothing to do!!".
  if (query.isEmpty() || query == kEmptyDiscQuery) {
    SearchDone(Msg("msgNODO"));
    return;
  }
  host_.freedb->ApplySettings();
  // The server typed or chosen in the combo overrides the configured one; an empty combo keeps the
  // setting.
  if (!cbServer_->currentText().trimmed().isEmpty()) host_.freedb->SetServer(cbServer_->currentText().trimmed());
  pending_ = pQuery;
  if (!host_.freedb->Query(query)) {
    pending_ = pNone;
    // A query that cannot be sent ends without a failure text, so only the status line reports no
    // answer.
    SearchDone();
  }
}

void TOnlinePanel::OnFreedbFinished(bool ok, const QString& failure) {
  // freeDb sends one signal for both a query and a read, so the pending state before the reset
  // tells which one finished.
  const TPending was = pending_;
  pending_ = pNone;
  if (was == pQuery) {
    sgResults_->setRowCount(0);
    if (ok) {
      for (const TFreeDbResults& r : host_.freedb->Results()) {
        const int row = sgResults_->rowCount();
        sgResults_->setRowCount(row + 1);
        SetCell(sgResults_, row, 0, r.sCat);
        SetCell(sgResults_, row, 1, r.sArt);
        SetCell(sgResults_, row, 2, r.sAlb);
        SetCell(sgResults_, row, 3, r.sID);
      }
    }
    // On success the failure text is dropped; `SearchDone` opens the first result or reports that
    // there is none.
    SearchDone(ok ? QString() : failure);
  } else if (was == pRead) {
    // A failed read keeps the album as it was after the clearing in `Search`.
    if (ok) UpdateFreeDbAlbum();
    OpenDone();
  }
}

void TOnlinePanel::SearchDone(const QString& failure) {
  // No results: the host is restored here, since no `OpenResult` will follow to reach `OpenDone`.
  if (sgResults_->rowCount() == 0) {
    if (host_.setTask) host_.setTask(0);
    if (host_.enableWindow) host_.enableWindow(true);
    if (host_.status) host_.status(0, Msg("msgFDBAN"));
    // Why there is nothing: "Nothing to do!!" is said at once, a server's answer goes to the log.
    if (failure == Msg("msgNODO")) message(failure);
    else if (!failure.isEmpty()) Log(pgcOnlServ_->tabText(pgcOnlServ_->currentIndex()), failure, lkWarning, false);
    emit lookupFinished();
    return;
  }
  // With results the first one is opened at once; the host window stays disabled until `OpenDone`.
  sgResults_->selectRow(0);
  OpenResult(0);
}

void TOnlinePanel::OpenResult(int row) {
  // Ignored for rows outside the grid and while another answer is pending.
  if (row < 0 || row >= sgResults_->rowCount() || pending_ != pNone) return;
  if (pgcOnlServ_->currentIndex() == pgMusicbrainz) {
    if (host_.setTask) host_.setTask(kTaskOnline);
    if (host_.enableWindow) host_.enableWindow(false);
    // The finish slot reads the album artist and title line of this row, so the row is kept until
    // then.
    openRow_ = row;
    pending_ = pMbLookup;
    // Column 3 holds the release ID on the MusicBrainz page; a lookup that cannot start ends
    // through `OpenDone` directly.
    if (!mb_->Lookup(CellText(sgResults_, row, 3).trimmed())) {
      pending_ = pNone;
      OpenDone();
    }
    return;
  }
  if (pgcOnlServ_->currentIndex() != pgFreedb || !host_.freedb) return;
  if (host_.setTask) host_.setTask(kTaskOnline);
  if (host_.enableWindow) host_.enableWindow(false);
  pending_ = pRead;
  // freeDb reads need the category (column 0) and the disc ID (column 3) of the result row.
  if (!host_.freedb->Read(CellText(sgResults_, row, 0), CellText(sgResults_, row, 3))) {
    pending_ = pNone;
    OpenDone();
  }
}

void TOnlinePanel::OpenDone() {
  // Credits are sorted once the album is complete, whether the look-up succeeded or not.
  SortCredits();
  if (host_.setTask) host_.setTask(0);
  if (host_.enableWindow) host_.enableWindow(true);
  // The status says whether there were results at all, not whether this read succeeded.
  if (host_.status) host_.status(0, sgResults_->rowCount() > 0 ? Msg("msgFDBAR") : Msg("msgFDBAN"));
  // `WaitForLookup` and the script side rely on this signal to know the album is ready.
  emit lookupFinished();
}

bool TOnlinePanel::WaitForLookup() {
  // Returns at once when nothing is pending; otherwise a nested event loop runs until
  // `lookupFinished`, and the result is true either way.
  if (pending_ == pNone) return true;
  QEventLoop loop;
  connect(this, &TOnlinePanel::lookupFinished, &loop, &QEventLoop::quit);
  loop.exec();
  return true;
}

void TOnlinePanel::UpdateFreeDbAlbum() {
  if (!host_.freedb) return;
  // The album is taken once and then reset in the client, so a later read does not show it again.
  ShowFreedbAlbum(host_.freedb->Album());
  host_.freedb->ResetAlbum();
}

void TOnlinePanel::ShowFreedbAlbum(const TFreedbAlbum& a) {
  // Each part is written only when its lock is off.
  if (!Locked(olComment)) memComment_->setPlainText(a.Comment);
  if (!Locked(olArtist)) edArtist_->setText(a.Artist);
  if (!Locked(olAlbum)) edAlbum_->setText(a.Album);
  if (!Locked(olYear)) edYear_->setText(a.Year);
  if (!Locked(olGenre)) cbGenre_->setEditText(a.Genre);
  // Extra row 5 (AlbumArtist) gets the artist edit's text, which is the locked old artist when the
  // artist lock is on.
  if (VariousArtists() && !Locked(olExtra)) SetCell(sgExtra_, 5, 1, edArtist_->text());
  if (!Locked(olTracks)) {
    sgAlbum_->setRowCount(0);
    // Tracks have no number; the duration is written with up to 12 significant digits, e.g. 245.5
    // seconds → "245.5".
    for (const TFreeDbTracks& t : a.Tracks) AppendTrack(QString(), t.sTitle, QString(), QString::number(t.iDuration, 'g', 12));
  }
}

// ---- MusicBrainz ---------------------------------------------------------------------------------------

void TOnlinePanel::OnMbSearchFinished(bool ok, const QString& error) {
  // Answers that are not awaited, such as one arriving after another state was set, are ignored.
  if (pending_ != pMbSearch) return;
  pending_ = pNone;
  sgResults_->setRowCount(0);
  if (ok) {
    std::vector<TMbResult> results = mb_->Results();
    // Highest score first; equal scores keep the service's order.
    std::stable_sort(results.begin(), results.end(), [](const TMbResult& a, const TMbResult& b) { return a.iScore > b.iScore; });
    for (const TMbResult& r : results) {
      const int row = sgResults_->rowCount();
      sgResults_->setRowCount(row + 1);
      SetCell(sgResults_, row, 0, r.ScoreText());
      SetCell(sgResults_, row, 1, r.sArtist);
      SetCell(sgResults_, row, 2, r.TitleLine());
      SetCell(sgResults_, row, 3, r.sId);
    }
  }
  // `SearchDone` opens the first, best-scored, result.
  SearchDone(ok ? QString() : error);
}

void TOnlinePanel::OnMbLookupFinished(bool ok, const QString& error) {
  if (pending_ != pMbLookup) return;
  pending_ = pNone;
  if (!ok) {
    // A failed lookup is logged only when the service gave a reason; the album stays as cleared by
    // `Search`.
    if (!error.isEmpty()) Log(QStringLiteral("Musicbrainz"), error, lkWarning, false);
    OpenDone();
    return;
  }
  const int row = openRow_;
  // The album artist comes from the result row's artist column, and the release counts as a
  // compilation when that row's column 2 text ends with "Compilation".
  UpdateMbAlbum(CellText(sgResults_, row, 1).trimmed(), CellText(sgResults_, row, 2).endsWith(QStringLiteral("Compilation")));
  if (!Locked(olPicture)) {
    // The cover is fetched as a second step unless the picture is locked; when the fetch starts,
    // `OpenDone` waits for `OnMbCoverFinished`.
    pending_ = pMbCover;
    if (mb_->FetchCover(mb_->Release(), true)) return;
    pending_ = pNone;
  }
  OpenDone();
}

void TOnlinePanel::OnMbCoverFinished(bool ok, const QString&) {
  if (pending_ != pMbCover) return;
  pending_ = pNone;
  // A failed or undecodable download leaves the picture that was there, which after `Search` is no
  // picture.
  if (ok && !Locked(olPicture)) LoadPicture(mb_->Cover().data);  // a failed download leaves it empty
  OpenDone();
}

void TOnlinePanel::UpdateMbAlbum(const QString& albumArtist, bool compilation) {
  const TMbRelease& rel = mb_->Release();
  if (!Locked(olArtist)) edArtist_->setText(albumArtist);
  if (!Locked(olAlbum)) edAlbum_->setText(rel.sTitle);
  if (!Locked(olYear)) edYear_->setText(rel.sYear);
  // Extra rows by fixed index: 4 Label, 5 AlbumArtist, 6 SortAlbumArtist, 7 SortArtist, 9
  // Language, 10 Compilation; rows 6 and 7 both take the release's sort name.
  if (!Locked(olExtra)) {
    SetCell(sgExtra_, 4, 1, rel.sLabel);
    if (VariousArtists()) {
      SetCell(sgExtra_, 5, 1, edArtist_->text());
      SetCell(sgExtra_, 6, 1, rel.sSortName);
    }
    SetCell(sgExtra_, 7, 1, rel.sSortName);
    SetCell(sgExtra_, 9, 1, rel.sLanguage);
    // "1" when either the release or the result row marks a compilation, otherwise empty.
    SetCell(sgExtra_, 10, 1, rel.bCompilation || compilation ? QStringLiteral("1") : QString());
  }
  if (!Locked(olCredits)) {
    sgCredits_->setRowCount(0);
    // Credits are replaced as a whole from the release.
    for (const TCreditInfo& c : MbCredits(rel, false)) AddCredit(c.sRole, c.sName);
  }
  if (!Locked(olTracks)) {
    sgAlbum_->setRowCount(0);
    // The title rule compares each track's artist with the release's whole credit ("A & B").
    int n = 0;
    // Tracks are numbered 1, 2, 3 … in the order the release lists them.
    for (const TTrackInfo& t : MbTrackInfos(rel, albumArtist, VariousArtists()))
      AppendTrack(QString::number(++n), t.sTitle, t.sComposer, t.sDuration);
  }
}

void TOnlinePanel::CancelLookup() {
  // Asks each client that can be busy to stop; `pending_` and the host state are left as they are
  // here.
  if (host_.freedb) host_.freedb->Cancel();
  mb_->Cancel();
  if (web_) web_->Cancel();
}

// ---- the custom web page -------------------------------------------------------------------------------

TWebSourcePage* TOnlinePanel::WebPage() {
  // Created on first use (Web tab shown, web search, page script); it keeps a pointer to the
  // script index setting.
  if (!web_) {
    web_ = new TWebSourcePage(tsCustom_, &gVars().script_OnlineIdx);
    web_->setObjectName(QStringLiteral("frWebSource"));
    tsCustom_->layout()->setContentsMargins(0, 0, 0, 0);
    tsCustom_->layout()->addWidget(web_);
    // Page messages go to status slot 0 like the other progress texts.
    connect(web_, &TWebSourcePage::message, this, [this](const QString& text) {
      if (host_.status) host_.status(0, text);
    });
  }
  return web_;
}

bool TOnlinePanel::SearchWeb(const QString& key) {
  QString text;
  // The search text comes from the current list row; with no current row it is empty and the
  // search is refused.
  const int row = host_.currentRow ? host_.currentRow() : 0;
  if (host_.list && row > 0) {
    const char* col = key == u"TITLE" ? "%t" : key == u"ARTIST" ? "%a" : "%l";
    text = host_.list->Cell(row, QString::fromLatin1(col)).trimmed();
  }
  if (text.isEmpty()) {
    message(Msg("msgNODO"));
    return false;
  }
  // Showing the Web tab also runs the tab-change handler, which creates the page if needed.
  pgcOnlServ_->setCurrentIndex(pgCustom);
  return WebPage()->Search(key, text);
}

// ---- applying ---------------------------------------------------------------------------------------

int TOnlinePanel::DoOnlineApply(int iStart, int iEnd, int iAlbumTrack) {
  // Without a list nothing is applied and 0 is returned.
  if (!host_.list) return 0;
  TOnlineRowOptions o;
  o.apply = ApplyOptions();
  // Duration tolerance from the settings; 0 turns the duration check off.
  o.durDif = gVars().onl_DurDiff;
  // In row mode only rows selected in the host are processed, judged by the host's `isSelected`.
  o.rowMode = host_.rowMode && host_.rowMode();
  o.isSelected = host_.isSelected;
  const int applied = OnlineApplyRows(*host_.list, Album(), iStart, iEnd, iAlbumTrack, o);
  // -1 from `OnlineApplyRows` means no row was left in the range; it is reported and counts as 0.
  if (applied < 0) {
    message(Msg("msgFDBAN"));
    return 0;
  }
  // The host refreshes its rows and takes the focus back only after something was applied.
  if (host_.rowsChanged) host_.rowsChanged();
  if (host_.focusList) host_.focusList();
  return applied;
}

int TOnlinePanel::ApplyAll() {
  // Rows 1..track count, e.g. 12 tracks on a 15-row list apply to rows 1..12; without tracks every
  // row is used.
  const int iEnd = sgAlbum_->rowCount() > 0 ? sgAlbum_->rowCount() : (host_.list ? host_.list->RowCount() : 0);
  // An album track of -1 pairs row i with track i.
  return DoOnlineApply(1, iEnd, -1);
}

void TOnlinePanel::FillApplyFromMenu(QMenu* menu) {
  menu->clear();
  const int current = host_.currentRow ? host_.currentRow() : 0;
  // The current row's title in upper case, used to highlight the matching track.
  const QString rowTitle = host_.list && current > 0 ? host_.list->Cell(current, QStringLiteral("%t")).toUpper() : QString();
  const TOnlineAlbum a = Album();
  for (int i = 1; i <= int(a.tracks.size()); ++i) {
    const QString& title = a.tracks[std::size_t(i - 1)].title;
    QAction* act = menu->addAction(ApplyFromCaption(i, title));
    act->setObjectName(QStringLiteral("miApplyFrom%1").arg(i));
    // A track whose title contains the row title, ignoring case, is bolded and made the default,
    // e.g. row "Intro" and track "Intro (Live)"; with several matches the last one is the default.
    if (!rowTitle.isEmpty() && title.toUpper().contains(rowTitle)) {
      QFont f = act->font();
      f.setBold(true);
      act->setFont(f);
      menu->setDefaultAction(act);
    }
    connect(act, &QAction::triggered, this, [this, i] {
      // The current row is read again when the action is chosen, not when the menu was built.
      const int row = host_.currentRow ? host_.currentRow() : 0;
      if (row > 0) DoOnlineApply(row, row, i);
    });
  }
  // Disabled with no tracks, so it is never an empty submenu.
  menu->setEnabled(!a.tracks.empty());
}

void TOnlinePanel::AutoApplyMatching() {
  if (!host_.list) return;
  TWorkingList& list = *host_.list;
  const TOnlineAlbum a = Album();
  if (a.tracks.empty()) {
    message(Msg("msgFDBAN"));
    return;
  }
  for (int r = 1; r <= list.RowCount(); ++r) {
    // Rows whose ClrFlg is `kNoFileFlag` are skipped.
    if (list.Cell(r, col::ClrFlg) == kNoFileFlag) continue;
    const QString text = RowMatchText(list.Cell(r, QStringLiteral("%t")), list.RowFile(r));
    // Tries each alike track in turn, starting after the one just refused.
    for (int j = FindAlikeTrack(a.tracks, text); j >= 0; j = FindAlikeTrack(a.tracks, text, j + 1)) {
      if (host_.selectRow) host_.selectRow(r);
      sgAlbum_->selectRow(j);
      const TOnlineTrack& t = a.tracks[std::size_t(j)];
      // The question shows the row's duration, two-digit row number and file, then the track's
      // duration, two-digit track number and title.
      const QString q = Msg("msgFDBFT") + kCrLf + list.Cell(r, col::Dur) + QStringLiteral(" - ") + TwoDigits(r) +
                        QStringLiteral(". ") + list.RowFile(r) + kCrLf + OnlineDurationText(t.duration) +
                        QStringLiteral(" - ") + TwoDigits(j + 1) + QStringLiteral(". ") + t.title;
      const int answer = ask(q, true);
      // Cancel stops the whole run; rows already applied stay applied.
      if (answer == 2) return;
      if (answer == 0) {
        // Yes applies track j + 1 (1-based) to this row, marks its result "OK" and moves on to the
        // next row; No tries the next alike track.
        DoOnlineApply(r, r, j + 1);
        list.SetCell(r, col::Result, QStringLiteral("OK"));
        break;
      }
    }
  }
}

void TOnlinePanel::UseResultsForCurrentTrack() {
  if (!host_.list || !host_.currentRow) return;
  TWorkingList& list = *host_.list;
  const int row = host_.currentRow();
  if (row < 1) return;
  // Artist and title are turned into match texts from the tags, with the file name passed as well.
  const QString artist = RowMatchText(list.Cell(row, QStringLiteral("%a")), list.RowFile(row));
  const QString title = RowMatchText(list.Cell(row, QStringLiteral("%t")), list.RowFile(row));
  if (host_.setTask) host_.setTask(kTaskOnline);
  for (int res = 0; res < sgResults_->rowCount(); ++res) {
    // A task of 0 here means it was cleared elsewhere since the last reset, which stops the run.
    if (host_.task && host_.task() == 0) break;
    // Only results whose artist sounds like the row's artist are opened.
    if (!OnlineSoundsAlike(artist, CellText(sgResults_, res, 1).trimmed().toUpper())) continue;
    sgResults_->selectRow(res);
    OpenResult(res);
    // Opening runs asynchronously; the nested wait makes the album ready before its tracks are
    // searched.
    WaitForLookup();
    // `OpenDone` sets the task back to 0, so it is set again to keep the run going.
    if (host_.setTask) host_.setTask(kTaskOnline);
    const TOnlineAlbum a = Album();
    for (int j = FindContainingTrack(a.tracks, title); j >= 0; j = FindContainingTrack(a.tracks, title, j + 1)) {
      sgAlbum_->selectRow(j);
      const TOnlineTrack& t = a.tracks[std::size_t(j)];
      const QString q = Msg("msgFDBFT") + kCrLf + list.Cell(row, col::Dur) + QStringLiteral(" - ") + list.RowFile(row) +
                        kCrLf + OnlineDurationText(t.duration) + QStringLiteral(" - ") + t.title;
      const int answer = ask(q, true);
      // Yes applies the track and ends; No tries the next containing track and then the next
      // result; Cancel ends without applying.
      if (answer == 0) DoOnlineApply(row, row, j + 1);
      if (answer != 1) {
        if (host_.setTask) host_.setTask(0);
        return;
      }
    }
  }
  if (host_.setTask) host_.setTask(0);
}

void TOnlinePanel::AutoSort() {
  // False from `OnlineAutoSort` (empty album or list) and a missing list are both reported as
  // "Nothing to do!!".
  if (!host_.list || !OnlineAutoSort(*host_.list, Album())) {
    message(Msg("msgNODO"));
    return;
  }
  if (host_.rowsChanged) host_.rowsChanged();
  // After the new order the first row is selected.
  if (host_.selectRow) host_.selectRow(1);
}

void TOnlinePanel::InsertDummy() {
  if (!host_.list) return;
  // Inserts before the current row, or appends when there is none; the new row is selected.
  const int row = InsertDummyRow(*host_.list, host_.currentRow ? host_.currentRow() : 0);
  if (host_.rowsChanged) host_.rowsChanged();
  if (host_.selectRow) host_.selectRow(row);
}

void TOnlinePanel::RemoveDummies() {
  if (!host_.list) return;
  // The number removed is not used; the host is told to refresh either way.
  RemoveDummyRows(*host_.list);
  if (host_.rowsChanged) host_.rowsChanged();
}

QStringList TOnlinePanel::SaveDummiesAsFiles() {
  QStringList made;
  if (!host_.list) return made;
  const TOnlineAlbum a = Album();
  if (a.tracks.empty()) {
    message(Msg("msgFDBAN"));
    return made;
  }
  // Names are appended directly to this folder, so it must end with a path separator.
  const QString folder = host_.folder ? host_.folder() : QString();
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    message(Msg("msgNODO"));
    return made;
  }
  // One name per dummy row whose album track has a title, built from the togetfmt setting.
  const auto names = PlaceholderNames(*host_.list, a, gVars().onl_TogetFormat);
  bool batch = false;
  for (const auto& [row, name] : names) {
    const QString path = folder + name;
    // Existing files are skipped and not reported as made.
    if (QFileInfo::exists(path)) continue;  // an existing file is never replaced by an empty one
    // The journal batch opens only before the first real write, so a run that writes nothing
    // leaves no empty batch.
    if (!batch) {
      BeginBatch(QStringLiteral("Save as files"));
      batch = true;
    }
    QString error;
    // Each placeholder is an empty file; failures go to the event log and the run goes on.
    if (SafeWriteFile(path, QByteArray(), &error)) made << name;
    else Log(path, error, lkError, false);
  }
  if (batch) EndBatch();
  // Lists every file made, or says no file was made.
  message(made.isEmpty() ? Msg("msgFNF") : QStringLiteral("File(s)") + kCrLf + made.join(kCrLf));
  return made;
}

// ---- album tools ------------------------------------------------------------------------------------

QString TOnlinePanel::SaveCue(const QString& given) {
  const TOnlineAlbum a = Album();
  if (a.tracks.empty()) {
    message(Msg("msgFDBAN"));
    return QString();
  }
  QString path = given;
  // A given path skips the dialog; otherwise the suggestion is "Artist - Album" made a legal file
  // name in the host folder.
  if (path.isEmpty()) {
    const QString folder = host_.folder ? host_.folder() : QString();
    const QString suggested = folder + OnlineFileName(a.artist + QStringLiteral(" - ") + a.album, IllegalCharReplacement());
    path = saveFileName(QStringLiteral("cue files (*.cue)"), suggested);
  }
  if (path.isEmpty()) return QString();
  // The extension check ignores case, so "Album.CUE" is kept as it is.
  if (!path.endsWith(QStringLiteral(".cue"), Qt::CaseInsensitive)) path += QStringLiteral(".cue");
  BeginBatch(QStringLiteral("Save as .cue"));
  QString error;
  // The cue sheet is built from the album snapshot and written as UTF-8 inside a journal batch.
  const bool ok = SafeWriteFile(path, CueSheetText(a).toUtf8(), &error);
  EndBatch();
  if (!ok) {
    message(Msg("msgCFER") + kCrLf + path);
    return QString();
  }
  // The written path on success; empty when cancelled or failed.
  return path;
}

void TOnlinePanel::PasteTracks(const QString& text) {
  if (text.isEmpty() || Locked(olTracks)) return;
  // The user sees the whole text and must confirm; anything but Yes changes nothing.
  if (ask(Msg("msgBTAGP") + kCrLf + kCrLf + text, false) != 0) return;
  sgAlbum_->setRowCount(0);
  // The tracks are replaced by the titles found in the text, with no numbers and no durations.
  for (const QString& title : ClipboardTitles(text)) AppendTrack(QString(), title, QString(), QString());
}

void TOnlinePanel::AddRowsFromFiles() {
  if (!host_.list || Locked(olTracks)) return;
  TWorkingList& list = *host_.list;
  // Every list row gives one track, rows flagged as without file included.
  sgAlbum_->setRowCount(0);
  for (int r = 1; r <= list.RowCount(); ++r) {
    QString title = list.Cell(r, QStringLiteral("%t"));
    // A row without a title uses its file name without extension.
    if (title.isEmpty()) title = FileNameWithoutExt(list.RowFile(r), false);
    // The composer comes from %o and the duration is the row's whole seconds.
    AppendTrack(QString(), title, list.Cell(r, QStringLiteral("%o")), QString::number(RowDurationSeconds(list.Cell(r, col::Dur))));
  }
}

bool TOnlinePanel::eventFilter(QObject* watched, QEvent* event) {
  // Pasting into the extra grid joins the lines, each trimmed, with ",".
  if (watched == sgExtra_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // With the extra lock on, the key falls through to the grid's own paste handling.
    if (key->matches(QKeySequence::Paste) && !Locked(olExtra)) {
      const int row = sgExtra_->currentRow();
      if (row >= 0) {
        QStringList parts;
        // Lines are split at LF and trimmed, which also drops a CR, and empty lines are skipped,
        // e.g. "Rock\r\n Pop \r\n\r\nJazz" → "Rock,Pop,Jazz".
        for (const QString& line : QApplication::clipboard()->text().split(u'\n'))
          if (const QString t = line.trimmed(); !t.isEmpty()) parts << t;
        SetCell(sgExtra_, row, 1, parts.join(u','));
      }
      // The key is consumed even when no row is current.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---- saving comment, credits, picture --------------------------------------------------------------------

QStringList TOnlinePanel::SaveEntries(int kind, const QString& format) {
  // Needs `host_.list`; every caller checks it first. The format falls back to the setting for the
  // kind and then to a built-in default.
  QString fmt = format;
  if (fmt.isEmpty()) {
    const TgVars& g = gVars();
    fmt = kind == 0 ? g.onl_CommentFormat : kind == 1 ? g.onl_CreditsFormat : g.onl_PictureFormat;
    if (fmt.isEmpty())
      fmt = kind == 0 ? QStringLiteral("[Review] %L%") : kind == 1 ? QStringLiteral("[Credits] %L%") : QStringLiteral("%L%;folder;cover");
  }
  TUNItag& tag = host_.list->Tag();
  // Uses the list's shared tag as scratch space: its data is reset and refilled with the album
  // values each time.
  tag.ResetData();
  const int sel = sgAlbum_->currentRow();
  // Title and composer come from the selected track row, if any; otherwise they stay empty.
  if (sel >= 0) {
    tag.FieldSet(fldTitle, CellText(sgAlbum_, sel, 1));
    tag.FieldSet(fldComposer, CellText(sgAlbum_, sel, 2));
  }
  tag.FieldSet(fldArtist, edArtist_->text());
  tag.FieldSet(fldAlbum, edAlbum_->text());
  tag.FieldSet(fldGenre, cbGenre_->currentText());
  tag.FieldSet(fldYear, edYear_->text());
  tag.FieldSet(fldComment, memComment_->toPlainText());
  QStringList entries;
  // ";" separates alternatives; each is expanded and made a legal file name, and empty results are
  // dropped, so the picture default yields up to three names.
  for (const QString& alt : fmt.split(u';')) {
    const QString name = OnlineFileName(tag.ParseValue(alt, false, true), IllegalCharReplacement());
    if (!name.isEmpty()) entries << name;
  }
  return entries;
}

QString TOnlinePanel::OnlineSaveAs(int iFlg, bool bSilent, int iIndex, const QString& sFormat) {
  // Only kinds 0 (comment), 1 (credits) and 2 (picture) are saved.
  if (!host_.list || iFlg < 0 || iFlg > 2) return QString();
  const QStringList entries = SaveEntries(iFlg, sFormat);
  if (entries.isEmpty()) return QString();
  // An explicit format saves under its first name without asking which.
  if (!sFormat.isEmpty()) return OnlineDoSave(iFlg, bSilent, entries.first());
  // A valid index picks that name; otherwise the user picks from a menu at the mouse.
  if (iIndex >= 0 && iIndex < entries.size()) return OnlineDoSave(iFlg, bSilent, entries[iIndex]);
  QMenu menu(this);
  for (const QString& e : entries) {
    QString caption = e;
    // "&" is doubled so the caption shows it instead of making a shortcut; the data keeps the real
    // name.
    menu.addAction(caption.replace(u'&', QStringLiteral("&&")))->setData(e);  // the real name rides along
  }
  QAction* chosen = menu.exec(QCursor::pos());
  return chosen ? OnlineDoSave(iFlg, bSilent, chosen->data().toString()) : QString();
}

QString TOnlinePanel::OnlineDoSave(int iFlg, bool bSilent, const QString& entry) {
  const QString folder = host_.folder ? host_.folder() : QString();
  // The entry is made a legal file name again, since it may come from a menu or a script.
  const QString name = OnlineFileName(entry, IllegalCharReplacement());
  if (folder.isEmpty() || name.isEmpty()) return QString();
  QByteArray bytes;
  QString ext = QStringLiteral(".txt");
  if (iFlg == 0) {
    QString text = memComment_->toPlainText();
    // Wrapping uses the set width, never less than 1.
    if (gVars().onl_WrapComments) text = WrapText(text, std::max(1, gVars().onl_WrapCommentsLen));
    bytes = text.toUtf8();
  } else if (iFlg == 1) {
    QString text;
    for (const auto& [role, n] : Album().credits) text += role + u'\t' + n + kCrLf;
    bytes = text.toUtf8();
  } else {
    if (picture_.isEmpty()) return QString();
    const QString kindExt = ImageExtension(picture_);
    // JPEG and PNG bytes are saved unchanged with their own extension; other formats are decoded
    // and saved as JPEG at quality 90 as ".jpg".
    if (kindExt == u"jpg" || kindExt == u"png") {
      bytes = picture_;
      ext = u'.' + kindExt;
    } else {
      QImage image;
      if (!image.loadFromData(picture_)) return QString();
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 90);
      ext = QStringLiteral(".jpg");
    }
  }
  const QString path = folder + name + ext;
  // A silent save never replaces an existing file and logs why; an interactive one replaces it
  // only after Yes.
  if (QFileInfo::exists(path)) {
    // An existing file is replaced only when the user says so; a silent save leaves it.
    if (bSilent || ask(QStringLiteral("File exists, overwrite?") + kCrLf + path, false) != 0) {
      if (bSilent) Log(path, QStringLiteral("Not saved: the file exists"), lkWarning, false);
      return QString();
    }
  }
  BeginBatch(QStringLiteral("Save as"));
  QString error;
  // The write runs inside its own journal batch.
  const bool ok = SafeWriteFile(path, bytes, &error);
  EndBatch();
  if (!bSilent) {
    // Success is reported only when the write succeeded and the file is there.
    if (ok && QFileInfo::exists(path))
      message((iFlg == 0 ? Msg("msgAMGCS") : iFlg == 1 ? Msg("msgAMGRS") : Msg("msgAMGPS")) + QStringLiteral(" ") + kCrLf + path);
    else
      message(Msg("msgCFER") + kCrLf + path);
  }
  // The path written, or empty when nothing was saved.
  return ok ? path : QString();
}

void TOnlinePanel::ShowSaveMenu(int kind, QWidget* anchor) {
  if (!host_.list) return;
  QMenu menu(this);
  for (const QString& e : SaveEntries(kind)) {
    QString caption = e;
    menu.addAction(caption.replace(u'&', QStringLiteral("&&")))->setData(e);
  }
  // With no usable names there is no menu at all.
  if (menu.isEmpty()) return;
  // The menu opens below the anchor button; choosing a name saves interactively.
  if (QAction* chosen = menu.exec(anchor->mapToGlobal(QPoint(0, anchor->height()))))
    OnlineDoSave(kind, false, chosen->data().toString());
}

void TOnlinePanel::PictureMenu(const QPoint& pos) {
  QMenu menu(this);
  menu.addAction(QStringLiteral("Load..."), this, [this] {
    const QString f = openFileName(QStringLiteral("Image files (*.jpg *.jpeg *.png);;jpeg files (*.jpg *.jpeg);;png files (*.png)"));
    // A cancelled dialog or a locked picture changes nothing.
    if (f.isEmpty() || Locked(olPicture)) return;
    QFile file(f);
    // Files of 32 MiB or more are ignored; `LoadPicture` checks the bytes again.
    if (file.open(QIODevice::ReadOnly) && file.size() < (32 << 20)) LoadPicture(file.readAll());
  });
  menu.addAction(QStringLiteral("Copy"), this, [this] {
    QImage image;
    // The stored bytes are decoded again, so the clipboard gets the full picture, not the
    // thumbnail.
    if (image.loadFromData(picture_)) QApplication::clipboard()->setImage(image);
  });
  menu.addAction(QStringLiteral("Paste"), this, [this] {
    // Clipboard images are stored as JPEG at quality 90, so the saved picture is always JPEG after
    // a paste.
    const QImage image = QApplication::clipboard()->image();
    if (image.isNull()) {
      message(Msg("msgMEDNP"));
      return;
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 90);
    LoadPicture(jpeg);
  });
  QMenu* save = menu.addMenu(QStringLiteral("Save to file as"));
  // Without a list there are no names; building them resets the list tag (see `SaveEntries`).
  for (const QString& e : host_.list ? SaveEntries(2) : QStringList()) {
    QString caption = e;
    save->addAction(caption.replace(u'&', QStringLiteral("&&")), this, [this, e] { OnlineDoSave(2, false, e); });
  }
  // Saving is offered only when a picture is there.
  save->setEnabled(!picture_.isEmpty());
  menu.exec(imgPicture_->mapToGlobal(pos));
}

// ---- downloads ------------------------------------------------------------------------------------------

QByteArray TOnlinePanel::Download(const QString& url) {
  // HTML entities in the address are decoded first; only valid http and https addresses are
  // fetched, anything else gives empty data.
  const QUrl u(HtmlDecode(url.trimmed(), false));
  if (!u.isValid() || (u.scheme() != u"http" && u.scheme() != u"https")) return QByteArray();
  THttpReply* reply = THttpClient::Shared().Get(u);
  // An unfinished reply is waited for in a nested event loop, so the call returns only with the
  // whole answer.
  if (!reply->IsFinished()) {
    QEventLoop loop;
    connect(reply, &THttpReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
  }
  // Only a successful reply gives a body; the reply is deleted later through the event loop.
  const QByteArray body = reply->Ok() ? reply->Body() : QByteArray();
  reply->deleteLater();
  return body;
}

QStringList TOnlinePanel::DownloadLines(const QString& url) {
  const QByteArray body = Download(url);
  // No data gives an empty list, not a list with one empty line.
  if (body.isEmpty()) return {};
  QString text = QString::fromUtf8(body);
  // CR LF and LF line ends both give the same lines.
  text.remove(u'\r');
  return text.split(u'\n');
}

void TOnlinePanel::SetPicture(const QString& url) {
  // A locked picture is left untouched.
  if (Locked(olPicture)) return;
  // The old picture is cleared first, so an empty address or failed download leaves none.
  picture_.clear();
  imgPicture_->clear();
  lblPictureHint_->clear();
  if (url.trimmed().isEmpty()) return;
  LoadPicture(Download(url));  // a failed download leaves the picture empty
}

// ---- script target ------------------------------------------------------------------------------------

void TOnlinePanel::Init(int) { OnlineClearAlbum(false); }

// Waits for the web page's text; a failure gives an empty list.
QStringList TOnlinePanel::PageText(bool textOnly, bool breakLines) {
  QString text;
  // Creates the web page on first use.
  if (!WebPage()->PageTextWait(textOnly, breakLines, &text)) return {};
  text.remove(u'\r');
  return text.split(u'\n');
}

// Runs a script on the page and waits the given milliseconds.
void TOnlinePanel::RunPageScript(const QString& script, int sleepMs) { WebPage()->RunScriptWait(script, sleepMs); }

void TOnlinePanel::ParseFreedbPage() {
  const QStringList lines = PageText(true, false);
  // Treats the page text as a freeDb album and shows it with the same lock rules as a freeDb read.
  if (!lines.isEmpty()) ShowFreedbAlbum(ParseAlbum(lines));
}

// Case-insensitive, e.g. "label" → row 4; an unknown name gives -1.
int TOnlinePanel::ExtraRowOf(const QString& name) const {
  for (int r = 0; r < 15; ++r)
    if (name.compare(QLatin1String(kExtraNames[r]), Qt::CaseInsensitive) == 0) return r;
  return -1;
}

QString TOnlinePanel::Value(const QString& name) {
  // The five main names match case-sensitively, extras case-insensitively; an unknown name gives
  // an empty string.
  if (name == u"Artist") return edArtist_->text();
  if (name == u"Album") return edAlbum_->text();
  if (name == u"Year") return edYear_->text();
  if (name == u"Genre") return cbGenre_->currentText();
  if (name == u"Comment") return memComment_->toPlainText();
  const int r = ExtraRowOf(name);
  return r >= 0 ? CellText(sgExtra_, r, 1) : QString();
}

void TOnlinePanel::SetValue(const QString& name, const QString& value) {
  // Each write obeys its lock; an unknown name is ignored.
  if (name == u"Artist") {
    if (!Locked(olArtist)) edArtist_->setText(value);
  } else if (name == u"Album") {
    if (!Locked(olAlbum)) edAlbum_->setText(value);
  } else if (name == u"Year") {
    if (!Locked(olYear)) edYear_->setText(value);
  } else if (name == u"Genre") {
    if (!Locked(olGenre)) cbGenre_->setEditText(value);
  } else if (name == u"Comment") {
    if (!Locked(olComment)) memComment_->setPlainText(value);
  } else if (const int r = ExtraRowOf(name); r >= 0 && !Locked(olExtra)) {
    SetCell(sgExtra_, r, 1, value);
  }
}

void TOnlinePanel::AddTrack(const QString& track, const QString& title, const QString& composer, const QString& time) {
  // Blank titles are ignored; the title is stored trimmed.
  if (Locked(olTracks) || title.trimmed().isEmpty()) return;
  // The script time is turned into seconds and stored with up to 12 significant digits, the same
  // form freeDb tracks use.
  AppendTrack(track, title.trimmed(), composer, QString::number(ScriptTimeSeconds(time), 'g', 12));
}

void TOnlinePanel::ClearTracks() {
  // Keeps the tracks when they are locked.
  if (!Locked(olTracks)) sgAlbum_->setRowCount(0);
}

bool TOnlinePanel::GetTrack(int row, QString* track, QString* title, QString* composer, QString* time, double* dur) {
  // The row is 1-based; every output pointer must be valid. `time` is the display text and `dur`
  // the raw duration read back through `OnlineDurationValue`.
  if (row < 1 || row > sgAlbum_->rowCount()) return false;
  *track = CellText(sgAlbum_, row - 1, 0).trimmed();
  *title = CellText(sgAlbum_, row - 1, 1);
  *composer = CellText(sgAlbum_, row - 1, 2);
  *time = CellText(sgAlbum_, row - 1, 3);
  *dur = OnlineDurationValue(sgAlbum_->item(row - 1, 3)->data(Qt::UserRole).toString());
  return true;
}

void TOnlinePanel::SetTrack(int row, const QString& track, const QString& title, const QString& composer,
                            const QString& time) {
  // The row is 1-based; out-of-range rows and locked tracks are ignored.
  if (row < 1 || row > sgAlbum_->rowCount() || Locked(olTracks)) return;
  SetTrackRow(row - 1, track, title, composer, QString::number(ScriptTimeSeconds(time), 'g', 12));
}

void TOnlinePanel::AddCredit(const QString& role, const QString& name) {
  // Locked credits take no new rows, which also holds for `UpdateMbAlbum` and `SortCredits`.
  if (Locked(olCredits)) return;
  const int r = sgCredits_->rowCount();
  sgCredits_->setRowCount(r + 1);
  SetCell(sgCredits_, r, 0, role);
  SetCell(sgCredits_, r, 1, name);
}

void TOnlinePanel::ClearCredits() {
  // Keeps the credits when they are locked.
  if (!Locked(olCredits)) sgCredits_->setRowCount(0);
}

// Index 0 saves under the first name without a menu; a format gives its first expanded name
// instead.
QString TOnlinePanel::Save(int kind, bool silent, const QString& format) { return OnlineSaveAs(kind, silent, 0, format); }

}  // namespace zeb
