#include "workbench/ui/template_page.h"
#include "app/base/file_utils.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/base/comma_text.h"
#include "app/base/messages.h"
#include "app/base/safe_file.h"
#include "app/base/settings.h"
#include "app/base/ini_file.h"
#include "formats/tag_common.h"

namespace zeb {

namespace {

constexpr int kColCaption = 0;
constexpr int kColValue = 1;
constexpr int kColUse = 2;

// The keys of "General" holding the value lists of the extra fields, lines 13 (Tones) to 20 (Type).
constexpr const char* kExtraListKeys[] = {"xtra_tones",   "xtra_styles", "xtra_mood",  "xtra_situation",
                                          "xtra_rating",  "xtra_quality", "xtra_tempo", "xtra_type"};

// Blank items are dropped, but the kept ones are not trimmed: "  " is skipped while " Pop" stays "
// Pop".
QStringList NonEmptyCommaItems(const QString& text) {
  QStringList items;
  for (const QString& item : FromCommaText(text))
    if (!item.trimmed().isEmpty()) items << item;
  return items;
}

// "jpg" or "png" when bytes begin like a JPEG or PNG file, empty otherwise.
QString PictureKind(const QByteArray& bytes) {
  static const QByteArray png("\x89PNG\r\n\x1A\n", 8);
  // JPEG is recognised from three bytes and PNG from its full eight-byte signature; shorter data
  // matches neither.
  if (bytes.size() >= 3 && quint8(bytes[0]) == 0xFF && quint8(bytes[1]) == 0xD8 && quint8(bytes[2]) == 0xFF)
    return QStringLiteral("jpg");
  if (bytes.startsWith(png)) return QStringLiteral("png");
  return QString();
}

// The value column's editor: an editable list on the lines that have one, a line edit elsewhere.
class TValueDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Table row r holds field r + 1; a field without choices gets the default line edit.
    const QStringList choices = FieldValueChoices(index.row() + 1);
    if (choices.isEmpty()) return QStyledItemDelegate::createEditor(parent, option, index);
    auto* combo = new QComboBox(parent);
    combo->setEditable(true);
    // The user may type any value; NoInsert keeps it out of the list, but currentText still
    // carries it back.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(choices);
    return combo;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      // setEditText shows the stored value even when it is not one of the choices.
      combo->setEditText(index.data(Qt::EditRole).toString());
      return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      model->setData(index, combo->currentText(), Qt::EditRole);
      return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
  }
};

// The picture preview; a dropped local file is handed to onDrop.
class TPictureDrop : public QLabel {
 public:
  std::function<void(const QString& file)> onDrop;

  explicit TPictureDrop(QWidget* parent) : QLabel(parent) {
    setAcceptDrops(true);
    setAlignment(Qt::AlignCenter);
    setFixedSize(96, 96);
    setFrameShape(QFrame::StyledPanel);
  }

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override {
    // Only drags that carry a local file are accepted, so other drops never reach onDrop.
    if (!FirstLocalFile(e->mimeData()).isEmpty()) e->acceptProposedAction();
  }
  void dropEvent(QDropEvent* e) override {
    const QString file = FirstLocalFile(e->mimeData());
    if (file.isEmpty()) return;
    e->acceptProposedAction();
    if (onDrop) onDrop(file);
  }

 private:
  static QString FirstLocalFile(const QMimeData* md) {
    if (!md || !md->hasUrls()) return QString();
    // The first local file among the URLs wins; other URLs are skipped.
    for (const QUrl& url : md->urls())
      if (url.isLocalFile()) return url.toLocalFile();
    return QString();
  }
};

}  // namespace

// Returns the choices for one field number; fields not handled here get an empty list, which
// TValueDelegate turns into a plain line edit.
QStringList FieldValueChoices(int field) {
  QStringList choices;
  if (field == fldGenre) {
    // The leading empty entry lets the genre be cleared from the list; user genres follow the
    // built-in ones only when gen_UserGenres is set.
    choices << QString();
    for (int i = 0; i < kGenreCount; ++i) choices << GenreFromIndex(i);
    if (gVars().gen_UserGenres)
      choices << NonEmptyCommaItems(ZebIni().ReadString(QStringLiteral("General"), QStringLiteral("genrelist"), QString()));
  } else if (field == fldLanguage) {
    for (const char* name : LanguageTable()) choices << QString::fromLatin1(name);
  } else if (field >= fldTones && field <= fldType) {
    // For example, fldTones reads xtra_tones and fldTones + 2 reads xtra_mood.
    const QString key = QString::fromLatin1(kExtraListKeys[field - fldTones]);
    choices = NonEmptyCommaItems(ZebIni().ReadString(QStringLiteral("General"), key, QString()));
  }
  return choices;
}

struct TTemplatePage::TImpl {
  bool updating = false;  // set while the page itself changes cells, so itemChanged is not re-entered
  QGroupBox* grpPicture = nullptr;
  TPictureDrop* imgPicture = nullptr;
  QComboBox* cbPicType = nullptr;
  QLineEdit* edPicDescr = nullptr;
  QCheckBox* chkPicAppend = nullptr;
  QToolButton* btnVariables = nullptr;
  QMenu* mnuVariables = nullptr;
};

TTemplatePage::TTemplatePage(TTemplates& templates, QWidget* parent)
    : QWidget(parent), d_(new TImpl), templates_(templates) {
  // This is the default for notices; PasteClipboardPicture uses it when the clipboard holds no
  // image.
  showMessage = [this](const QString& text) { QMessageBox::information(this, QApplication::applicationName(), text); };

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);

  // Buttons above the table.
  auto* buttons = new QHBoxLayout;
  auto* btnClear = new QPushButton(ExpandPlaceholders(QStringLiteral("_fld_clear_")), this);
  btnClear->setObjectName(QStringLiteral("btnClear"));
  connect(btnClear, &QPushButton::clicked, this, &TTemplatePage::ClearTemplates);
  auto* btnPresets = new QPushButton(ExpandPlaceholders(QStringLiteral("_fld_presets_")), this);
  btnPresets->setObjectName(QStringLiteral("btnPresets"));
  btnPresets->setEnabled(false);
  btnPresets->setToolTip(QStringLiteral("Not available yet"));
  d_->btnVariables = new QToolButton(this);
  d_->btnVariables->setObjectName(QStringLiteral("btnVariables"));
  d_->btnVariables->setText(QStringLiteral("%..%"));
  d_->btnVariables->setToolTip(GetMsg(QStringLiteral("Insert variable")));
  d_->btnVariables->setPopupMode(QToolButton::InstantPopup);
  d_->mnuVariables = new QMenu(d_->btnVariables);
  d_->mnuVariables->setObjectName(QStringLiteral("mnuVariables"));
  d_->btnVariables->setMenu(d_->mnuVariables);
  // Built when shown, so the user variables and scripts are those of the moment.
  connect(d_->mnuVariables, &QMenu::aboutToShow, this, [this] {
    d_->mnuVariables->clear();
    BuildVariableMenu(d_->mnuVariables, [this](const QString& v) { InsertVariable(v); });
  });
  buttons->addWidget(btnClear);
  buttons->addWidget(btnPresets);
  buttons->addWidget(d_->btnVariables);
  buttons->addStretch(1);
  layout->addLayout(buttons);

  // The table: one line per field in catalogue order.
  table_ = new QTableWidget(kTemplateLines, 3, this);
  table_->setObjectName(QStringLiteral("grdTemplates"));
  table_->setHorizontalHeaderLabels(
      {QString(), GetMsg(QStringLiteral("Value")), ExpandPlaceholders(QStringLiteral("_fld_use_"))});
  table_->verticalHeader()->setVisible(false);
  // Rows are a little taller than one text line; the caption column starts 16 'x' widths wide and
  // can be resized.
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  table_->horizontalHeader()->setSectionResizeMode(kColValue, QHeaderView::Stretch);
  table_->horizontalHeader()->setSectionResizeMode(kColCaption, QHeaderView::Interactive);
  table_->horizontalHeader()->resizeSection(kColCaption, table_->fontMetrics().horizontalAdvance(u'x') * 16);
  table_->horizontalHeader()->setSectionResizeMode(kColUse, QHeaderView::ResizeToContents);
  table_->setItemDelegateForColumn(kColValue, new TValueDelegate(table_));
  // AnyKeyPressed lets typing start an edit without a double-click.
  table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  // Row line - 1 holds template line line; captions are read-only, and the use cell is a check box
  // without text editing.
  for (int line = 1; line <= kTemplateLines; ++line) {
    auto* caption = new QTableWidgetItem(ExpandPlaceholders(QString::fromLatin1(FieldCatalogue()[std::size_t(line)].captionKey)));
    caption->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    table_->setItem(line - 1, kColCaption, caption);
    auto* value = new QTableWidgetItem;
    value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    table_->setItem(line - 1, kColValue, value);
    auto* use = new QTableWidgetItem;
    use->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    use->setCheckState(Qt::Unchecked);
    table_->setItem(line - 1, kColUse, use);
  }
  connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (d_->updating || !item) return;
    const int line = item->row() + 1;
    if (line < 1 || line > kTemplateLines) return;
    TTemplateLine& t = templates_.lines[std::size_t(line)];
    // updating is set before the partner cell is touched, so its itemChanged returns at once and
    // one user edit emits one templatesChanged. Typing "Rock" into an unchecked line checks use,
    // unchecking use on a line holding "Rock" empties it, and emptying a value leaves use checked.
    d_->updating = true;
    if (item->column() == kColValue) {
      t.value = item->text();
      if (!t.value.isEmpty() && !t.use) {
        t.use = true;
        table_->item(item->row(), kColUse)->setCheckState(Qt::Checked);
      }
    } else if (item->column() == kColUse) {
      t.use = item->checkState() == Qt::Checked;
      if (!t.use && !t.value.isEmpty()) {
        t.value.clear();
        table_->item(item->row(), kColValue)->setText(QString());
      }
    }
    d_->updating = false;
    Q_EMIT templatesChanged();
  });
  layout->addWidget(table_, 1);

  // The template picture.
  d_->grpPicture = new QGroupBox(GetMsg(QStringLiteral("msgMEDP")), this);
  d_->grpPicture->setObjectName(QStringLiteral("grpPicture"));
  d_->grpPicture->setCheckable(true);
  connect(d_->grpPicture, &QGroupBox::toggled, this, [this](bool on) {
    // Reload sets the group while updating is on, so only the user's toggles reach templates_.
    if (d_->updating) return;
    templates_.picture.enabled = on;
    Q_EMIT templatesChanged();
  });
  auto* picLayout = new QHBoxLayout(d_->grpPicture);
  d_->imgPicture = new TPictureDrop(d_->grpPicture);
  d_->imgPicture->setObjectName(QStringLiteral("imgPicture"));
  d_->imgPicture->onDrop = [this](const QString& file) { LoadPicture(file); };
  picLayout->addWidget(d_->imgPicture);
  auto* picSide = new QVBoxLayout;
  auto* btnFile = new QPushButton(GetMsg(QStringLiteral("Load...")), d_->grpPicture);
  btnFile->setObjectName(QStringLiteral("btnPicFile"));
  connect(btnFile, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(
        this, GetMsg(QStringLiteral("msgMEDP")), QString(),
        QStringLiteral("Image files (*.jpg *.jpeg *.png);;jpeg files (*.jpg *.jpeg);;png files (*.png)"));
    // A cancelled dialog returns an empty name and changes nothing.
    if (!file.isEmpty()) LoadPicture(file);
  });
  auto* btnClipboard = new QPushButton(GetMsg(QStringLiteral("Paste")), d_->grpPicture);
  btnClipboard->setObjectName(QStringLiteral("btnPicClipboard"));
  connect(btnClipboard, &QPushButton::clicked, this, [this] { PasteClipboardPicture(); });
  d_->cbPicType = new QComboBox(d_->grpPicture);
  d_->cbPicType->setObjectName(QStringLiteral("cbPicType"));
  for (int i = 0; i < kPictureTypeCount; ++i) d_->cbPicType->addItem(PictureTypeName(i));
  connect(d_->cbPicType, &QComboBox::currentIndexChanged, this, [this](int index) {
    // Index -1 comes when the combo is emptied and is not stored.
    if (d_->updating || index < 0) return;
    templates_.picture.picType = index;
    Q_EMIT templatesChanged();
  });
  d_->edPicDescr = new QLineEdit(d_->grpPicture);
  d_->edPicDescr->setObjectName(QStringLiteral("edPicDescr"));
  connect(d_->edPicDescr, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (d_->updating) return;
    templates_.picture.description = text;
    Q_EMIT templatesChanged();
  });
  d_->chkPicAppend = new QCheckBox(GetMsg(QStringLiteral("Append")), d_->grpPicture);
  d_->chkPicAppend->setObjectName(QStringLiteral("chkPicAppend"));
  connect(d_->chkPicAppend, &QCheckBox::toggled, this, [this](bool on) {
    if (d_->updating) return;
    templates_.picture.append = on;
    Q_EMIT templatesChanged();
  });
  auto* picButtons = new QHBoxLayout;
  picButtons->addWidget(btnFile);
  picButtons->addWidget(btnClipboard);
  picSide->addLayout(picButtons);
  picSide->addWidget(d_->cbPicType);
  picSide->addWidget(d_->edPicDescr);
  picSide->addWidget(d_->chkPicAppend);
  picSide->addStretch(1);
  picLayout->addLayout(picSide, 1);
  layout->addWidget(d_->grpPicture);

  Reload();
}

TTemplatePage::~TTemplatePage() { delete d_; }

void TTemplatePage::Reload() {
  d_->updating = true;
  for (int line = 1; line <= kTemplateLines; ++line) {
    const TTemplateLine& t = templates_.lines[std::size_t(line)];
    table_->item(line - 1, kColValue)->setText(t.value);
    table_->item(line - 1, kColUse)->setCheckState(t.use ? Qt::Checked : Qt::Unchecked);
  }
  const TTemplatePicture& pic = templates_.picture;
  d_->grpPicture->setChecked(pic.enabled);
  // An out-of-range picType shows the first type, but templates_ keeps its value because updating
  // blocks the write-back.
  d_->cbPicType->setCurrentIndex(pic.picType >= 0 && pic.picType < kPictureTypeCount ? pic.picType : 0);
  d_->edPicDescr->setText(pic.description);
  d_->chkPicAppend->setChecked(pic.append);
  QPixmap pixmap;
  // Data that is empty or does not decode leaves the preview blank; the preview is scaled into its
  // fixed 96 by 96 size.
  if (!pic.data.isEmpty() && pixmap.loadFromData(pic.data))
    d_->imgPicture->setPixmap(pixmap.scaled(d_->imgPicture->minimumSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  else
    d_->imgPicture->clear();
  d_->updating = false;
}

void TTemplatePage::ClearTemplates() {
  templates_.Clear();
  Reload();
  Q_EMIT templatesChanged();
}

void TTemplatePage::SetLine(int field, const QString& value) {
  // This goes through itemChanged as a typed edit, so a non-empty value also checks use; field
  // numbers outside 1 to kTemplateLines are ignored.
  if (field < 1 || field > kTemplateLines) return;
  table_->item(field - 1, kColValue)->setText(value);  // itemChanged does the rest
}

void TTemplatePage::InsertVariable(const QString& variable) {
  const int row = table_->currentRow();
  // Unlike in the filter panel, no current row means nothing is inserted; the variable is appended
  // to the line's stored value.
  if (row < 0 || row >= kTemplateLines || variable.isEmpty()) return;
  SetLine(row + 1, templates_.lines[std::size_t(row + 1)].value + variable);
}

bool TTemplatePage::LoadPicture(const QString& file) {
  QFile f(file);
  // An unreadable file, or bytes that are neither JPEG nor PNG, return false and leave the
  // template untouched.
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = f.readAll();
  const QString ext = PictureKind(bytes);
  if (ext.isEmpty()) return false;
  templates_.picture.data = bytes;
  // ext is taken from the content, not from the file name, so a PNG named .jpg is stored as png.
  templates_.picture.ext = ext;
  templates_.picture.enabled = true;  // a picture just loaded is meant to be used
  // Reload shows the new preview and checks the picture group.
  Reload();
  Q_EMIT templatesChanged();
  return true;
}

bool TTemplatePage::PasteClipboardPicture() {
  const QMimeData* md = QApplication::clipboard()->mimeData();
  QImage image;
  if (md && md->hasImage()) image = qvariant_cast<QImage>(md->imageData());
  // No image on the clipboard shows msgMEDNP and returns false; a failed encode or write below
  // returns false without a message.
  if (image.isNull()) {
    if (showMessage) showMessage(GetMsg(QStringLiteral("msgMEDNP")));
    return false;
  }
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  // Converting to RGB32 drops any alpha before the image is encoded as JPEG at quality 90.
  if (!image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 90)) return false;
  // The image goes through a file of fixed name in the private temp folder, so LoadPicture reads
  // and checks it like any other file; each paste writes the same name.
  const QString path = PrivateTempFolder() + QStringLiteral("~cb_zebpic~.jpg");
  if (!SafeWriteFile(path, jpeg)) return false;
  return LoadPicture(path);
}

// Each action's data holds its variable, and triggering the action calls chosen with that
// variable.
void BuildVariableMenu(QMenu* menu, const std::function<void(const QString& variable)>& chosen) {
  if (!menu) return;
  auto add = [&](QMenu* sub, const QString& caption, const QString& variable) {
    // Text after the tab is shown in the menu's shortcut column, so the variable sits to the right
    // of its caption; with no caption the variable alone is shown.
    QAction* a = sub->addAction(caption.isEmpty() ? variable : caption + QStringLiteral("\t") + variable);
    a->setData(variable);
    // chosen and variable are captured by copy, and using menu as the context ends the connection
    // together with the menu.
    QObject::connect(a, &QAction::triggered, menu, [chosen, variable] {
      if (chosen) chosen(variable);
    });
  };
  auto caption = [](const char* key) { return ExpandPlaceholders(QString::fromLatin1(key)); };
  auto token = [](int field) { return QString::fromLatin1(FieldCatalogue()[std::size_t(field)].token); };

  QMenu* tagMenu = menu->addMenu(GetMsg(QStringLiteral("Tag Field")));
  // Tag fields run from fldTrack to fldEncodedBy and extended fields from fldTones to
  // kLastTagField, each inserting its catalogue token.
  for (int i = fldTrack; i <= fldEncodedBy; ++i) add(tagMenu, caption(FieldCatalogue()[std::size_t(i)].captionKey), token(i));
  add(tagMenu, caption("_fld_AA_") + QStringLiteral(" / ") + caption("_fld_A_"), QStringLiteral("%AR%"));

  QMenu* extMenu = menu->addMenu(GetMsg(QStringLiteral("Extended Tag Field")));
  for (int i = fldTones; i <= kLastTagField; ++i) add(extMenu, caption(FieldCatalogue()[std::size_t(i)].captionKey), token(i));

  QMenu* fileMenu = menu->addMenu(GetMsg(QStringLiteral("File")));
  add(fileMenu, caption("_fld_F_"), QStringLiteral("%F%"));
  // Numbered variants are built with arg: i = 3 gives a caption ending in " 3" and the variable
  // "%F3%". The same pattern gives %D1% to %D5%, %U1% to %U5% and %TE1% to %TE6%.
  for (int i = 1; i <= 9; ++i)
    add(fileMenu, caption("_fld_F_") + QStringLiteral(" - ") + caption("_fld_TOK_") + QStringLiteral(" %1").arg(i),
        QStringLiteral("%F%1%").arg(i));
  add(fileMenu, caption("_fld_D_"), QStringLiteral("%D%"));
  for (int i = 1; i <= 5; ++i)
    add(fileMenu, caption("_fld_D_") + QStringLiteral(" - ") + caption("_fld_TOK_") + QStringLiteral(" %1").arg(i),
        QStringLiteral("%D%1%").arg(i));
  for (int i = 1; i <= 5; ++i) add(fileMenu, caption("_fld_U_") + QStringLiteral(" %1").arg(i), QStringLiteral("%U%1%").arg(i));
  add(fileMenu, caption("_fld_FF_"), QStringLiteral("%FF%"));
  add(fileMenu, caption("_fld_FP_"), QStringLiteral("%FP%"));
  add(fileMenu, caption("_fld_Z_"), QStringLiteral("%Z%"));
  add(fileMenu, caption("_fld_S1_"), QStringLiteral("%S1%"));
  add(fileMenu, caption("_fld_S2_"), QStringLiteral("%S2%"));
  add(fileMenu, caption("_fld_FS_"), QStringLiteral("%FS%"));
  add(fileMenu, caption("_fld_TS_"), QStringLiteral("%TS%"));

  QMenu* audioMenu = menu->addMenu(GetMsg(QStringLiteral("Audio file info")));
  add(audioMenu, caption("_fld_B_"), QStringLiteral("%B%"));
  add(audioMenu, QStringLiteral("VBR"), QStringLiteral("%V%"));
  add(audioMenu, caption("_fld_M_"), QStringLiteral("%M%"));
  add(audioMenu, caption("_fld_ER_"), QStringLiteral("%ER%"));
  add(audioMenu, caption("_fld_I_"), QStringLiteral("%I%"));
  add(audioMenu, caption("_fld_H_"), QStringLiteral("%H%"));

  QMenu* otherMenu = menu->addMenu(GetMsg(QStringLiteral("Other")));
  add(otherMenu, GetMsg(QStringLiteral("Incremental number")), QStringLiteral("%#%"));
  add(otherMenu, caption("_fld_PT_"), QStringLiteral("%PT%"));
  add(otherMenu, caption("_fld_LY_"), QStringLiteral("%LR%"));
  add(otherMenu, caption("_fld_UF_"), QStringLiteral("%UF%"));
  for (int i = 1; i <= 6; ++i)
    add(otherMenu, caption("_fld_TT_") + QStringLiteral(" %1").arg(i), QStringLiteral("%TE%1%").arg(i));

  // uservarlist: items "definition U+F8FB description"; then the variable scripts by file name.
  QMenu* userMenu = menu->addMenu(GetMsg(QStringLiteral("User")));
  for (const QString& item : FromCommaText(gVars().vars_user_list)) {
    // An item splits at U+F8FB into definition and caption: "d<U+F8FB>desc" adds desc for d. An
    // item without the separator shows the definition alone, and an empty definition is skipped.
    const qsizetype sep = item.indexOf(QChar(0xF8FB));
    const QString definition = sep < 0 ? item : item.left(sep);
    if (definition.isEmpty()) continue;
    add(userMenu, sep < 0 ? QString() : item.mid(sep + 1), definition);
  }
  // The separator appears only when scripts exist.
  if (!gVars().vars_script_list.empty()) userMenu->addSeparator();
  for (const TScriptVars& script : gVars().vars_script_list)
    if (!script.filename.isEmpty()) add(userMenu, QString(), QStringLiteral("%@") + script.filename + u'%');
}

}  // namespace zeb
