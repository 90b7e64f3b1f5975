/*
 * Builds the two encoder preset dialogs on a shared base that owns the name list, its
 * Add/Rename/Delete buttons and the OK/Cancel row. The base keeps shown_, the row whose preset the
 * fields currently display. Before the selection changes, a preset is added or renamed, or OK is
 * pressed, it writes the fields back into that preset through StorePreset so edits are kept.
 * Refill then rebuilds the list with its signals blocked and loads the chosen row through
 * ShowPreset. Each subclass holds the presets loaded from its file in a vector, maps every preset
 * field to one control, and writes the vector back in Save.
 */
#include "encode/ui/frm_encoder_presets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace zeb {

namespace {

// Returns the same pointer it was given, so a widget can be created, named and assigned in one
// expression.
template <typename T>
T* Named(T* w, const char* name) {
  w->setObjectName(QLatin1String(name));
  return w;
}

QComboBox* Combo(const char* name, const QStringList& items) {
  auto* c = Named(new QComboBox, name);
  c->addItems(items);
  return c;
}

// Index 0 is "auto" and index i (1 to 18) holds LameBitRate(i), so a preset's stored combo index
// is also the argument to LameBitRate.
QStringList BitRateItems() {
  QStringList l{QStringLiteral("auto")};
  for (int i = 1; i <= 18; ++i) l << QString::number(LameBitRate(i));
  return l;
}

// Index 0 is "auto" and index k stands for digit k-1; for example, index 3 shows "2". Presets
// store the index, not the digit.
QStringList DigitItems() {
  QStringList l{QStringLiteral("auto")};
  for (int i = 0; i <= 9; ++i) l << QString::number(i);
  return l;
}

// Allows 0 to 48 kHz in steps as fine as 0.001, for example 15.5 kHz; the four filter fields share
// it.
QDoubleSpinBox* Khz(const char* name) {
  auto* s = Named(new QDoubleSpinBox, name);
  s->setRange(0, 48);
  s->setDecimals(3);
  s->setSuffix(QStringLiteral(" kHz"));
  return s;
}

}  // namespace

// ---- the list ------------------------------------------------------------------------------------

TPresetListDialog::TPresetListDialog(const QString& title, QWidget* parent) : QDialog(parent) {
  setWindowTitle(title);
  // A cancelled dialog yields an empty string, which AddPreset and RenamePreset reject after
  // trimming, so cancelling changes nothing.
  askText = [this](const QString& caption, const QString& prompt, const QString& current) {
    bool ok = false;
    const QString s = QInputDialog::getText(this, caption, prompt, QLineEdit::Normal, current, &ok);
    return ok ? s : QString();
  };
  // Only an explicit Yes counts as consent; closing the box is treated as No.
  confirm = [this](const QString& q) { return QMessageBox::question(this, windowTitle(), q) == QMessageBox::Yes; };
  showMessage = [this](const QString& t) { QMessageBox::information(this, windowTitle(), t); };
}

// The subclass constructor calls this last, after its controls exist and its presets are loaded,
// because Refill at the end calls Count and ShowPreset, which must already reach the subclass.
void TPresetListDialog::Build(QWidget* fields) {
  list_ = Named(new QListWidget, "lbPresets");
  auto* add = Named(new QPushButton(QStringLiteral("Add")), "btnAdd");
  auto* ren = Named(new QPushButton(QStringLiteral("Rename")), "btnRename");
  auto* del = Named(new QPushButton(QStringLiteral("Delete")), "btnDelete");
  auto* left = new QVBoxLayout;
  left->addWidget(list_);
  auto* row = new QHBoxLayout;
  row->addWidget(add);
  row->addWidget(ren);
  row->addWidget(del);
  left->addLayout(row);
  auto* body = new QHBoxLayout;
  body->addLayout(left, 1);
  body->addWidget(fields, 2);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  auto* all = new QVBoxLayout(this);
  all->addLayout(body);
  all->addWidget(buttons);

  connect(add, &QPushButton::clicked, this, [this] {
    AddPreset(askText(QStringLiteral("Add a new preset"), QStringLiteral("Name"), QString()));
  });
  connect(ren, &QPushButton::clicked, this, [this] {
    const int i = list_->currentRow();
    if (i >= 0) RenamePreset(i, askText(QStringLiteral("Rename preset"), QStringLiteral("New name"), Name(i)));
  });
  connect(del, &QPushButton::clicked, this, [this] { DeletePreset(list_->currentRow()); });
  // This fires after the row has already moved, so shown_ still names the preset the fields belong
  // to. That preset is stored first, then the new row is shown; row is -1 when nothing is
  // selected, which ShowPreset treats as a default preset.
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (shown_ >= 0 && shown_ < Count()) StorePreset(shown_);
    shown_ = row;
    ShowPreset(row);
  });
  // The fields are stored before Save, or edits made to the selected preset since the last row
  // change would not reach the file. If saving fails, the dialog stays open with the edits intact.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (shown_ >= 0 && shown_ < Count()) StorePreset(shown_);
    if (!Save()) {
      showMessage(QStringLiteral("The presets could not be saved"));
      return;
    }
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Opens on the first preset, or with no selection and default fields when the file holds none.
  Refill(Count() > 0 ? 0 : -1);
}

// Blocking the list's signals keeps clear() and setCurrentRow from firing currentRowChanged, which
// would store the fields into a preset that moved or no longer exists. Instead, shown_ and the
// fields are set directly. A select of -1 leaves no row selected.
void TPresetListDialog::Refill(int select) {
  const QSignalBlocker block(list_);
  list_->clear();
  for (int i = 0; i < Count(); ++i) list_->addItem(Name(i));
  list_->setCurrentRow(select);
  shown_ = select;
  ShowPreset(select);
}

// Names are trimmed and compared without case, so " fast " matches an existing "Fast". Empty or
// duplicate names return false and leave everything unchanged.
bool TPresetListDialog::AddPreset(const QString& name) {
  const QString n = name.trimmed();
  if (n.isEmpty()) return false;
  for (int i = 0; i < Count(); ++i)
    if (Name(i).compare(n, Qt::CaseInsensitive) == 0) {
      showMessage(QStringLiteral("Already in list\r\n") + n);
      return false;
    }
  // The shown preset is stored before appending, because Refill replaces the fields with those of
  // the new preset.
  if (shown_ >= 0 && shown_ < Count()) StorePreset(shown_);
  Append(n);
  // The new preset holds default values apart from its name and becomes the selected row.
  Refill(Count() - 1);
  return true;
}

bool TPresetListDialog::RenamePreset(int index, const QString& name) {
  const QString n = name.trimmed();
  if (index < 0 || index >= Count() || n.isEmpty()) return false;
  for (int i = 0; i < Count(); ++i)
    if (i != index && Name(i).compare(n, Qt::CaseInsensitive) == 0) {
      showMessage(QStringLiteral("Already in list\r\n") + n);
      return false;
    }
  // Stored first, because Refill reloads the fields from the list after the rename.
  if (shown_ >= 0 && shown_ < Count()) StorePreset(shown_);
  SetName(index, n);
  Refill(index);
  return true;
}

bool TPresetListDialog::DeletePreset(int index) {
  if (index < 0 || index >= Count()) return false;
  // Declining the question returns false with nothing removed.
  if (!confirm(QStringLiteral("Proceed with deletion ?\r\n") + Name(index))) return false;
  Remove(index);
  // Any unstored edits in the fields are dropped rather than written into a neighbouring preset.
  shown_ = -1;
  // Selects the same position, which now holds the next preset. With three presets, deleting index
  // 2 leaves two and selects min(2, 1) = 1; deleting the only preset selects -1.
  Refill(std::min(index, Count() - 1));
  return true;
}

// ---- LAME ----------------------------------------------------------------------------------------

TfrmLAMEOptions::TfrmLAMEOptions(QWidget* parent, const QString& file)
    : TPresetListDialog(QStringLiteral("L.A.M.E presets"), parent), file_(file), presets_(LoadLamePresets(file)) {
  setObjectName(QStringLiteral("frmLAMEOptions"));
  auto* page = new QWidget;
  auto* form = new QFormLayout(page);
  // The combo index is stored as the preset's mode, so the order of these items defines what each
  // stored number means.
  cbMode_ = Combo("cbMode", {QStringLiteral("auto"), QStringLiteral("joint stereo"), QStringLiteral("stereo"),
                             QStringLiteral("forced joint stereo"), QStringLiteral("mono")});
  QStringList rates{QStringLiteral("auto")};
  // Index 0 is "auto" and index i (1 to 9) shows LameSampleRate(i) with a kHz suffix; the preset
  // keeps the index.
  for (int i = 1; i <= 9; ++i) rates << LameSampleRate(i) + QStringLiteral(" kHz");
  cbSampleRate_ = Combo("cbSampleRate", rates);
  cbQuality_ = Combo("cbQuality", DigitItems());
  form->addRow(QStringLiteral("Mode"), cbMode_);
  form->addRow(QStringLiteral("Resample"), cbSampleRate_);
  form->addRow(QStringLiteral("Quality"), cbQuality_);

  auto* rate = new QGroupBox(QStringLiteral("Bit rate"));
  auto* rl = new QFormLayout(rate);
  rbCBR_ = Named(new QRadioButton(QStringLiteral("CBR")), "rbCBR");
  rbVBR_ = Named(new QRadioButton(QStringLiteral("VBR")), "rbVBR");
  rbABR_ = Named(new QRadioButton(QStringLiteral("ABR")), "rbABR");
  cbCBR_ = Combo("cbCBR", BitRateItems());
  cbVBRMin_ = Combo("cbVBRMin", BitRateItems());
  cbVBRMax_ = Combo("cbVBRMax", BitRateItems());
  cbVBRQuality_ = Combo("cbVBRQuality", DigitItems());
  chVBRnew_ = Named(new QCheckBox(QStringLiteral("new VBR")), "chVBRnew");
  chVBRstrict_ = Named(new QCheckBox(QStringLiteral("strict minimum")), "chVBRstrict");
  seABR_ = Named(new QSpinBox, "seABR");
  // An ABR value outside 8 to 320 from the file is clamped by the spin box when shown, and is
  // saved back clamped.
  seABR_->setRange(8, 320);
  rl->addRow(rbCBR_, cbCBR_);
  rl->addRow(rbVBR_, cbVBRQuality_);
  rl->addRow(QStringLiteral("VBR minimum"), cbVBRMin_);
  rl->addRow(QStringLiteral("VBR maximum"), cbVBRMax_);
  auto* flags = new QHBoxLayout;
  flags->addWidget(chVBRnew_);
  flags->addWidget(chVBRstrict_);
  rl->addRow(flags);
  rl->addRow(rbABR_, seABR_);
  form->addRow(rate);

  chHighpass_ = Named(new QCheckBox(QStringLiteral("Highpass")), "chHighpass");
  chHighpassWidth_ = Named(new QCheckBox(QStringLiteral("Highpass width")), "chHighpassWidth");
  chLowpass_ = Named(new QCheckBox(QStringLiteral("Lowpass")), "chLowpass");
  chLowpassWidth_ = Named(new QCheckBox(QStringLiteral("Lowpass width")), "chLowpassWidth");
  seHighpass_ = Khz("seHighpass");
  seHighpassWidth_ = Khz("seHighpassWidth");
  seLowpass_ = Khz("seLowpass");
  seLowpassWidth_ = Khz("seLowpassWidth");
  chNoFilters_ = Named(new QCheckBox(QStringLiteral("No filters")), "chNoFilters");
  form->addRow(chHighpass_, seHighpass_);
  form->addRow(chHighpassWidth_, seHighpassWidth_);
  form->addRow(chLowpass_, seLowpass_);
  form->addRow(chLowpassWidth_, seLowpassWidth_);
  form->addRow(chNoFilters_);
  cbATH_ = Combo("cbATH", {QStringLiteral("auto"), QStringLiteral("noath"), QStringLiteral("athshort"), QStringLiteral("athonly")});
  form->addRow(QStringLiteral("ATH"), cbATH_);
  chCopyright_ = Named(new QCheckBox(QStringLiteral("Copyright")), "chCopyright");
  chOriginal_ = Named(new QCheckBox(QStringLiteral("Original")), "chOriginal");
  chCRC_ = Named(new QCheckBox(QStringLiteral("CRC")), "chCRC");
  auto* marks = new QHBoxLayout;
  marks->addWidget(chCopyright_);
  marks->addWidget(chOriginal_);
  marks->addWidget(chCRC_);
  form->addRow(marks);

  chCMD_ = Named(new QCheckBox(QStringLiteral("Use command line only")), "chCMD");
  cbCMD_ = Named(new QComboBox, "cbCMD");
  cbCMD_->setEditable(true);
  // Offers the switches of the configurations not marked bUser; the box stays editable for free
  // text.
  for (const TConfigEntry& e : ConfigEntries(jkLame))
    if (!e.bUser) cbCMD_->addItem(e.sSwitches);
  auto* build = Named(new QPushButton(QStringLiteral("Build")), "btnBuild");
  connect(build, &QPushButton::clicked, this, &TfrmLAMEOptions::BuildCommandLine);
  auto* cmd = new QHBoxLayout;
  cmd->addWidget(cbCMD_, 1);
  cmd->addWidget(build);
  form->addRow(chCMD_);
  form->addRow(cmd);
  // Build comes last because its Refill loads the first preset into the controls created above.
  Build(page);
}

void TfrmLAMEOptions::Append(const QString& name) {
  LAMEpreset p;
  p.description = name;
  presets_.push_back(p);
}

// Any i out of range, including -1, shows a default-constructed preset. For the radio buttons, CBR
// takes precedence over VBR, and VBR over ABR, when a preset has more than one flag set.
void TfrmLAMEOptions::ShowPreset(int i) {
  const LAMEpreset p = i >= 0 && i < Count() ? presets_[std::size_t(i)] : LAMEpreset();
  cbMode_->setCurrentIndex(p.mode);
  cbSampleRate_->setCurrentIndex(p.samplerate);
  cbQuality_->setCurrentIndex(p.quality);
  rbCBR_->setChecked(p.isCBR);
  rbVBR_->setChecked(!p.isCBR && p.isVBR);
  rbABR_->setChecked(!p.isCBR && !p.isVBR && p.isABR);
  cbCBR_->setCurrentIndex(p.iCBR);
  cbVBRMin_->setCurrentIndex(p.iVBRMin);
  cbVBRMax_->setCurrentIndex(p.iVBRMax);
  cbVBRQuality_->setCurrentIndex(p.iVBRQuality);
  chVBRnew_->setChecked(p.isVBRnew);
  chVBRstrict_->setChecked(p.isVBRstrict);
  seABR_->setValue(p.iABR);
  chHighpass_->setChecked(p.isHighpass);
  seHighpass_->setValue(p.iHighpass);
  chHighpassWidth_->setChecked(p.isHighpassWidth);
  seHighpassWidth_->setValue(p.iHighpassWidth);
  chLowpass_->setChecked(p.isLowpass);
  seLowpass_->setValue(p.iLowpass);
  chLowpassWidth_->setChecked(p.isLowpassWidth);
  seLowpassWidth_->setValue(p.iLowpassWidth);
  cbATH_->setCurrentIndex(p.iATH);
  chNoFilters_->setChecked(p.isNoFilters);
  chCopyright_->setChecked(p.isCopyright);
  chOriginal_->setChecked(p.isOriginal);
  chCRC_->setChecked(p.isCRC);
  chCMD_->setChecked(p.isCMD);
  cbCMD_->setEditText(p.sCMD);
}

// Every control is read into a fresh preset whose description is left empty; the double spin box
// values are narrowed to float.
LAMEpreset TfrmLAMEOptions::FromFields() const {
  LAMEpreset p;
  p.mode = cbMode_->currentIndex();
  p.samplerate = cbSampleRate_->currentIndex();
  p.quality = cbQuality_->currentIndex();
  p.isCBR = rbCBR_->isChecked();
  p.isVBR = rbVBR_->isChecked();
  p.isABR = rbABR_->isChecked();
  p.iCBR = cbCBR_->currentIndex();
  p.iVBRMin = cbVBRMin_->currentIndex();
  p.iVBRMax = cbVBRMax_->currentIndex();
  p.iVBRQuality = cbVBRQuality_->currentIndex();
  p.isVBRnew = chVBRnew_->isChecked();
  p.isVBRstrict = chVBRstrict_->isChecked();
  p.iABR = seABR_->value();
  p.isHighpass = chHighpass_->isChecked();
  p.iHighpass = float(seHighpass_->value());
  p.isHighpassWidth = chHighpassWidth_->isChecked();
  p.iHighpassWidth = float(seHighpassWidth_->value());
  p.isLowpass = chLowpass_->isChecked();
  p.iLowpass = float(seLowpass_->value());
  p.isLowpassWidth = chLowpassWidth_->isChecked();
  p.iLowpassWidth = float(seLowpassWidth_->value());
  p.iATH = cbATH_->currentIndex();
  p.isNoFilters = chNoFilters_->isChecked();
  p.isCopyright = chCopyright_->isChecked();
  p.isOriginal = chOriginal_->isChecked();
  p.isCRC = chCRC_->isChecked();
  p.isCMD = chCMD_->isChecked();
  p.sCMD = cbCMD_->currentText();
  return p;
}

// FromFields leaves the description empty, so the stored name is copied over before the preset is
// replaced.
void TfrmLAMEOptions::StorePreset(int i) {
  if (i < 0 || i >= Count()) return;
  LAMEpreset p = FromFields();
  // Without this line, the list entry's name would be lost from the saved preset.
  p.description = presets_[std::size_t(i)].description;
  presets_[std::size_t(i)] = p;
}

// The flag is cleared only on this copy before LameSwitches is called; the "Use command line only"
// checkbox itself stays as it is.
void TfrmLAMEOptions::BuildCommandLine() {
  LAMEpreset p = FromFields();
  p.isCMD = false;
  cbCMD_->setEditText(LameSwitches(p));
}

// Appends one entry per preset to each list in file order, so index i of slDescriptions pairs with
// index i of slCommandLine. Entries already in the lists are kept.
void TfrmLAMEOptions::GetPresets(QStringList& slDescriptions, QStringList& slCommandLine, const QString& file) {
  for (const LAMEpreset& p : LoadLamePresets(file)) {
    slDescriptions << p.description;
    slCommandLine << LameSwitches(p);
  }
}

// ---- Ogg Vorbis ----------------------------------------------------------------------------------

TfrmOggVorbisOptions::TfrmOggVorbisOptions(QWidget* parent, const QString& file)
    : TPresetListDialog(QStringLiteral("Ogg Vorbis presets"), parent), file_(file), presets_(LoadOggPresets(file)) {
  setObjectName(QStringLiteral("frmOggVorbisOptions"));
  auto* page = new QWidget;
  auto* form = new QFormLayout(page);
  // Each bit rate spin box takes 8 to 500 kbit/s; values from the file outside that range are
  // clamped when shown.
  auto spin = [](const char* name) {
    auto* s = Named(new QSpinBox, name);
    s->setRange(8, 500);
    s->setSuffix(QStringLiteral(" kbit/s"));
    return s;
  };
  chBitrate_ = Named(new QCheckBox(QStringLiteral("Bit rate")), "chBitrate");
  chMin_ = Named(new QCheckBox(QStringLiteral("Minimum bit rate")), "chMinBitrate");
  chMax_ = Named(new QCheckBox(QStringLiteral("Maximum bit rate")), "chMaxBitrate");
  chQuality_ = Named(new QCheckBox(QStringLiteral("Quality")), "chQuality");
  seBitrate_ = spin("seBitrate");
  seMin_ = spin("seMinBitrate");
  seMax_ = spin("seMaxBitrate");
  seQuality_ = Named(new QDoubleSpinBox, "seQuality");
  // Quality runs from -1 to 10 in half steps, with two decimals kept.
  seQuality_->setRange(-1, 10);
  seQuality_->setDecimals(2);
  seQuality_->setSingleStep(0.5);
  edExtra_ = Named(new QLineEdit, "edExtra");
  form->addRow(chBitrate_, seBitrate_);
  form->addRow(chMin_, seMin_);
  form->addRow(chMax_, seMax_);
  form->addRow(chQuality_, seQuality_);
  form->addRow(QStringLiteral("Extra switches"), edExtra_);
  Build(page);
}

void TfrmOggVorbisOptions::Append(const QString& name) {
  OggVorbisPreset p;
  p.description = name;
  presets_.push_back(p);
}

// As with LAME, an index out of range, including -1, shows a default preset.
void TfrmOggVorbisOptions::ShowPreset(int i) {
  const OggVorbisPreset p = i >= 0 && i < Count() ? presets_[std::size_t(i)] : OggVorbisPreset();
  chBitrate_->setChecked(p.isbitrate);
  seBitrate_->setValue(p.bitrate);
  chMin_->setChecked(p.isminbitrate);
  seMin_->setValue(p.minbitrate);
  chMax_->setChecked(p.ismaxbitrate);
  seMax_->setValue(p.maxbitrate);
  chQuality_->setChecked(p.isquality);
  seQuality_->setValue(p.quality);
  edExtra_->setText(p.extra);
}

// The preset is changed in place through a reference, so its description stays as it was.
void TfrmOggVorbisOptions::StorePreset(int i) {
  if (i < 0 || i >= Count()) return;
  OggVorbisPreset& p = presets_[std::size_t(i)];
  p.isbitrate = chBitrate_->isChecked();
  p.bitrate = seBitrate_->value();
  p.isminbitrate = chMin_->isChecked();
  p.minbitrate = seMin_->value();
  p.ismaxbitrate = chMax_->isChecked();
  p.maxbitrate = seMax_->value();
  p.isquality = chQuality_->isChecked();
  p.quality = seQuality_->value();
  p.extra = edExtra_->text();
}

// Appends one description and one switch string per preset of the file, keeping the two lists
// aligned by index.
void TfrmOggVorbisOptions::GetPresets(QStringList& slDescriptions, QStringList& slCommandLine, const QString& file) {
  for (const OggVorbisPreset& p : LoadOggPresets(file)) {
    slDescriptions << p.description;
    slCommandLine << OggSwitches(p);
  }
}

}  // namespace zeb
