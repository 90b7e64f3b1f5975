/*
 * A duplicate-finder page: an options column beside a grid of grouped results. Scan saves the
 * checkbox options, lists the audio files of the host's current folder with ScanDuplicates, groups
 * them with TDuplicateFinder and hands both to Populate, which adds one bold header row per set
 * and one checkable row per file. Act gathers the ticked rows, asks the host to confirm, runs
 * DuplicateAction and writes each row's outcome into the Status column. Every host callback is
 * tested before use; a missing one is skipped, and a missing chooseFolder ends a copy or move.
 */
#include "organise/ui/duplicates_page.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "app/base/event_log.h"
#include "app/base/ini_file.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "organise/fingerprint_fpcalc.h"
#include "organise/ui/preset_bar.h"

namespace zeb {

namespace {

// The full path lives in this role of the Path column, because the visible text may be shortened
// by DisplayPath.
constexpr int kPathRole = Qt::UserRole + 1;
enum TDupColumn { dcPath = 0, dcArtist, dcTitle, dcAlbum, dcBitrate, dcDuration, dcSize, dcEncoder, dcStatus };

QString Msg(const char* id) { return GetMsg(QString::fromLatin1(id)); }

// The grid's path text: with gridonlyfilenames only the file's folder name and its name.
QString DisplayPath(const QString& path) {
  // Example with the setting on: "/music/Abba/Gold/01.mp3" shows as "Gold/01.mp3".
  if (!gVars().ui_grid_ShowOnlyFileNames) return path;
  const QFileInfo info(path);
  const QString folder = QFileInfo(info.path()).fileName();
  return folder + u'/' + info.fileName();
}

}  // namespace

// Build must create the widgets before SetOptions fills them with the options loaded from the
// settings.
TfrmDuplicates::TfrmDuplicates(TOrganiseHost host, QWidget* parent) : QSplitter(Qt::Horizontal, parent), host_(std::move(host)) {
  setObjectName(QStringLiteral("tsDuplicatesSplit"));
  Build();
  SetOptions(LoadDupOptions());
}

TfrmDuplicates::~TfrmDuplicates() = default;

void TfrmDuplicates::Build() {
  auto* options = new QWidget;
  auto* ol = new QVBoxLayout(options);
  auto check = [](const char* name, const QString& text) {
    auto* c = new QCheckBox(text);
    c->setObjectName(QString::fromLatin1(name));
    return c;
  };
  // The preset bar reaches the page only through these callbacks: the current options as keys,
  // keys laid over the current options, and a default TDupOptions for a reset.
  presetBar_ = new TPresetBar(
      pmDuplicates, [this] { return DupOptionKeys(Options()); },
      [this](const TKeyValues& k) { SetOptions(DupOptionsFromKeys(k, Options())); },
      [this] { SetOptions(TDupOptions()); });
  // Without an askText callback the preset name comes back empty.
  presetBar_->askName = [this] { return host_.askText ? host_.askText(QStringLiteral("Name"), QString()) : QString(); };
  presetBar_->showMessage = [this](const QString& t) {
    if (host_.showText) host_.showText(QStringLiteral("Presets"), t);
  };
  ol->addWidget(presetBar_);
  auto* namesBox = new QGroupBox;
  auto* nl = new QVBoxLayout(namesBox);
  chkFiles_ = check("chkDupFiles", QStringLiteral("Compare filenames"));
  chkFilesEx_ = check("chkDupFilesEx", QStringLiteral("Use 'sounds like'"));
  nl->addWidget(chkFiles_);
  nl->addWidget(chkFilesEx_);
  ol->addWidget(namesBox);
  auto* tagsBox = new QGroupBox;
  auto* tl = new QVBoxLayout(tagsBox);
  chkTags_ = check("chkDupTags", QStringLiteral("Compare Tag fields"));
  chkTagsEx_ = check("chkDupTagsEx", QStringLiteral("Use 'sounds like'"));
  chkIgAlb_ = check("chkDupIgAlb", QStringLiteral("Ignore tracks from different albums"));
  chkAggr_ = check("chkDupAggr", QStringLiteral("Compare titles aggressively"));
  chkIgArt_ = check("chkDupIgArt", QStringLiteral("Ignore tracks from different artists"));
  for (QCheckBox* c : {chkTags_, chkTagsEx_, chkIgAlb_, chkAggr_, chkIgArt_}) tl->addWidget(c);
  ol->addWidget(tagsBox);
  chkMd5_ = check("chkDupMd5", QStringLiteral("Use MD5 for files with the same audio size "));
  ol->addWidget(chkMd5_);
  auto* durRow = new QHBoxLayout;
  chkDur_ = check("chkDupDur", QStringLiteral("Reject files with duration difference greater than"));
  chkDur_->setStyleSheet(QString());
  seDur_ = new QSpinBox;
  seDur_->setObjectName(QStringLiteral("seDupDur"));
  seDur_->setRange(0, 3600);
  durRow->addWidget(chkDur_);
  durRow->addWidget(seDur_);
  ol->addLayout(durRow);
  chkPrint_ = check("chkDupFingerprint", QStringLiteral("Same audio (acoustic fingerprint)"));
  chkPrint_->setToolTip(QStringLiteral("Finds one recording in other encodings or bit rates; needs fpcalc"));
  ol->addWidget(chkPrint_);

  btnScan_ = new QPushButton(QStringLiteral("Scan"));
  btnScan_->setObjectName(QStringLiteral("btnDupScan"));
  btnScan_->setToolTip(QStringLiteral("F7"));
  auto* btnDelete = new QPushButton(QStringLiteral("Delete"));
  btnDelete->setObjectName(QStringLiteral("btnDupDelete"));
  btnDelete->setToolTip(QStringLiteral("Physically delete selected files"));
  auto* btnCopy = new QPushButton(QStringLiteral("Copy"));
  btnCopy->setObjectName(QStringLiteral("btnDupCopy"));
  btnCopy->setToolTip(QStringLiteral("Copy selected files\nto another folder"));
  auto* btnMove = new QPushButton(QStringLiteral("Move"));
  btnMove->setObjectName(QStringLiteral("btnDupMove"));
  btnMove->setToolTip(QStringLiteral("Move selected files\nto another folder"));
  auto* btnInvert = new QPushButton(QStringLiteral("Invert selection"));
  btnInvert->setObjectName(QStringLiteral("btnDupInvert"));
  auto* btnClear = new QPushButton(QStringLiteral("Clear"));
  btnClear->setObjectName(QStringLiteral("btnDupClear"));
  for (QPushButton* b : {btnScan_, btnDelete, btnCopy, btnMove, btnInvert, btnClear}) ol->addWidget(b);
  ol->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("tsDuplicatesOptions"));
  scroll->setWidgetResizable(true);
  scroll->setWidget(options);
  addWidget(scroll);

  grid_ = new QTreeWidget;
  grid_->setObjectName(QStringLiteral("grdDup"));
  grid_->setColumnCount(9);
  grid_->setHeaderLabels({QStringLiteral("Path"), QStringLiteral("Artist"), QStringLiteral("Title"),
                          QStringLiteral("Album"), QStringLiteral("Bitrate"), QStringLiteral("Duration"),
                          QStringLiteral("Size"), QStringLiteral("Encoder"), QStringLiteral("Status")});
  grid_->setRootIsDecorated(true);
  addWidget(grid_);
  setStretchFactor(1, 1);

  // Only these three checkboxes change which other controls are enabled; see UpdateEnabled.
  connect(chkTags_, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
  connect(chkFiles_, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
  connect(chkDur_, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
  connect(btnScan_, &QPushButton::clicked, this, &TfrmDuplicates::Scan);
  connect(btnDelete, &QPushButton::clicked, this, [this] { Act(daDelete); });
  connect(btnCopy, &QPushButton::clicked, this, [this] { Act(daCopy); });
  connect(btnMove, &QPushButton::clicked, this, [this] { Act(daMove); });
  connect(btnInvert, &QPushButton::clicked, this, &TfrmDuplicates::InvertSelection);
  connect(btnClear, &QPushButton::clicked, this, &TfrmDuplicates::Clear);
  // The path comes from the role, so header rows, which carry none, open nothing.
  connect(grid_, &QTreeWidget::itemDoubleClicked, this, [](QTreeWidgetItem* item) {
    const QString path = RowPath(item);
    if (!path.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  });
  // WidgetWithChildrenShortcut: F7 starts a scan only while focus is inside this page.
  auto* f7 = new QShortcut(QKeySequence(Qt::Key_F7), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  connect(f7, &QShortcut::activated, this, &TfrmDuplicates::Scan);
}

void TfrmDuplicates::UpdateEnabled() {
  for (QCheckBox* c : {chkTagsEx_, chkIgAlb_, chkAggr_, chkIgArt_}) c->setEnabled(chkTags_->isChecked());
  chkFilesEx_->setEnabled(chkFiles_->isChecked());
  seDur_->setEnabled(chkDur_->isChecked());
}

TDupOptions TfrmDuplicates::Options() const {
  TDupOptions o;
  o.files = chkFiles_->isChecked();
  o.filesSoundsLike = chkFilesEx_->isChecked();
  o.tags = chkTags_->isChecked();
  o.tagsSoundsLike = chkTagsEx_->isChecked();
  o.ignoreAlbums = chkIgAlb_->isChecked();
  o.aggressive = chkAggr_->isChecked();
  o.ignoreArtists = chkIgArt_->isChecked();
  o.md5 = chkMd5_->isChecked();
  o.durationCheck = chkDur_->isChecked();
  o.durationDiff = seDur_->value();
  o.fingerprint = chkPrint_->isChecked();
  return o;
}

void TfrmDuplicates::SetOptions(const TDupOptions& o) {
  chkFiles_->setChecked(o.files);
  chkFilesEx_->setChecked(o.filesSoundsLike);
  chkTags_->setChecked(o.tags);
  chkTagsEx_->setChecked(o.tagsSoundsLike);
  chkIgAlb_->setChecked(o.ignoreAlbums);
  chkAggr_->setChecked(o.aggressive);
  chkIgArt_->setChecked(o.ignoreArtists);
  chkMd5_->setChecked(o.md5);
  chkDur_->setChecked(o.durationCheck);
  seDur_->setValue(o.durationDiff);
  chkPrint_->setChecked(o.fingerprint);
  // Called directly because setChecked emits toggled only when the state changes, so loading equal
  // values would otherwise leave the enabled states stale.
  UpdateEnabled();
}

QString TfrmDuplicates::RowPath(const QTreeWidgetItem* item) {
  // A null item gives an empty path, and so does a header row, which never had the role set.
  return item ? item->data(dcPath, kPathRole).toString() : QString();
}

void TfrmDuplicates::Clear() { grid_->clear(); }

// Returns without a word when the current folder is missing or not a folder; the options are saved
// before beginTask, so they persist even when the task is refused.
void TfrmDuplicates::Scan() {
  const QString folder = host_.currentFolder ? host_.currentFolder() : QString();
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
  const TDupOptions o = Options();
  SaveDupOptions(o);
  if (host_.beginTask && !host_.beginTask(6)) return;
  Clear();
  // Without a taskContinues callback nothing can stop the run from outside.
  auto going = [this] { return !host_.taskContinues || host_.taskContinues(); };
  if (host_.status) host_.status(1, Msg("msgSCAN") + u' ' + Msg("msgWAIT") + u' ' + Msg("msgESC"));
  TUNItag tag;
  // Subfolders are included when the host does not say.
  const bool sub = host_.includeSubfolders ? host_.includeSubfolders() : true;
  const std::vector<TDuplicates> entries = ScanDuplicates({folder}, sub, tag, [&](int taken, int read, const QString& path) {
    if (host_.status) host_.status(2, QStringLiteral("%1 / %2  %3").arg(taken).arg(read).arg(QFileInfo(path).path()));
    return going();
  }, host_.filter);
  std::vector<std::vector<int>> groups;
  // Fewer than two files cannot form a pair, so the finder is skipped and Populate gets no groups,
  // leaving the grid empty.
  if (entries.size() >= 2) {
    if (host_.status) host_.status(1, Msg("msgDCHK") + u' ' + Msg("msgWAIT") + u' ' + Msg("msgESC"));
    TDuplicateFinder finder(entries, o);
    TFingerprintCache cache;
    // Fingerprints are used only when asked for and an fpcalc program is found; otherwise that
    // option quietly has no effect. The cache lasts for this scan only.
    if (o.fingerprint && !FpcalcProgram().isEmpty()) finder.SetFingerprints([&](const QString& f) { return cache.Get(f); });
    groups = finder.Groups([&](int done, int total, const QString&) {
      // Status is refreshed only when done is a multiple of 50, e.g. at 0, 50 and 100.
      if (host_.status && done % 50 == 0) host_.status(2, QStringLiteral("%1 / %2").arg(done).arg(total));
      return going();
    });
  }
  if (host_.status) host_.status(1, Msg("msgDPOPG"));
  // Populate runs even after a stop, with whatever groups the finder returned.
  Populate(entries, groups);
  if (host_.endTask) host_.endTask();
  if (host_.status)
    host_.status(2, groups.empty() ? Msg("msgIDLE") : Msg("msgDFSF") + u' ' + QString::number(groups.size()));
}

void TfrmDuplicates::Populate(const std::vector<TDuplicates>& entries, const std::vector<std::vector<int>>& groups) {
  grid_->clear();
  TUNItag tag;
  // One TUNItag is reused, and every listed file is read again here for its display fields. A
  // header reads like "msgDFS [3] / msgDFSN 4" for the third set of four files, numbered from 1.
  for (std::size_t g = 0; g < groups.size(); ++g) {
    auto* group = new QTreeWidgetItem(grid_);
    group->setText(0, Msg("msgDFS") + QStringLiteral(" [%1] / ").arg(g + 1) + Msg("msgDFSN") + u' ' +
                          QString::number(groups[g].size()));
    QFont bold = group->font(0);
    bold.setBold(true);
    group->setFont(0, bold);
    group->setFirstColumnSpanned(true);
    // Header rows are enabled only, never selectable or checkable; Act and InvertSelection look at
    // their children alone.
    group->setFlags(Qt::ItemIsEnabled);
    for (int m : groups[g]) {
      const QString path = entries[std::size_t(m)].filename;
      tag.ReadFromFile(path);
      const TTagData& d = tag.Data();
      auto* row = new QTreeWidgetItem(group);
      row->setData(dcPath, kPathRole, path);  // the display text is never used as a path
      row->setText(dcPath, DisplayPath(path));
      row->setToolTip(dcPath, path);
      row->setCheckState(dcPath, Qt::Unchecked);
      row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      row->setText(dcArtist, tag.FieldGet(fldArtist));
      row->setText(dcTitle, tag.FieldGet(fldTitle));
      row->setText(dcAlbum, tag.FieldGet(fldAlbum));
      // A VBR file's bitrate gets a trailing "~".
      row->setText(dcBitrate, d.Bitrate + (d.VBR ? QStringLiteral("~") : QString()));
      row->setText(dcDuration, tag.DurationF());
      row->setText(dcSize, QString::number(QFileInfo(path).size()));
      row->setText(dcEncoder, d.EncoderUsed);
    }
  }
  grid_->expandAll();
  // Only the Path, Artist and Title columns are sized to their contents.
  if (gVars().ui_grid_dupAutoSize)
    for (int c : {int(dcPath), int(dcArtist), int(dcTitle)}) grid_->resizeColumnToContents(c);
}

// Flips every file row's tick, ticked to unticked and back; header rows are never touched.
void TfrmDuplicates::InvertSelection() {
  for (int g = 0; g < grid_->topLevelItemCount(); ++g) {
    QTreeWidgetItem* group = grid_->topLevelItem(g);
    for (int m = 0; m < group->childCount(); ++m) {
      QTreeWidgetItem* row = group->child(m);
      row->setCheckState(dcPath, row->checkState(dcPath) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
  }
}

// The grid is walked in order, so files and rows stay index-aligned with the rowResult list that
// DuplicateAction returns.
bool TfrmDuplicates::Act(TDupAction action) {
  QStringList files;
  std::vector<QTreeWidgetItem*> rows;
  QStringList allTicked;
  for (int g = 0; g < grid_->topLevelItemCount(); ++g) {
    QTreeWidgetItem* group = grid_->topLevelItem(g);
    int ticked = 0;
    for (int m = 0; m < group->childCount(); ++m) {
      QTreeWidgetItem* row = group->child(m);
      if (row->checkState(dcPath) != Qt::Checked) continue;
      ++ticked;
      files << RowPath(row);
      rows.push_back(row);
    }
    // A set counts as fully ticked only when every one of its rows is; its header text names it in
    // the warning.
    if (ticked > 0 && ticked == group->childCount()) allTicked << group->text(0);
  }
  if (files.isEmpty()) return false;
  // Deleting or moving every copy of a set leaves none of it here: the user must mean it.
  if (action != daCopy && !allTicked.isEmpty() && host_.confirm &&
      !host_.confirm(QStringLiteral("Every file of these sets is ticked:\n") + allTicked.join(u'\n') +
                     QStringLiteral("\nContinue ?")))
    return false;
  QString folder;
  if (action != daDelete) {
    TIniFile& ini = ZebIni();
    // The folder chosen last time, from the Organize section, is the starting point; the home
    // folder the first time.
    const QString start = ini.ReadString(QStringLiteral("Organize"), QStringLiteral("dupfolder"), QDir::homePath());
    folder = host_.chooseFolder ? host_.chooseFolder(start) : QString();
    if (folder.isEmpty()) return false;
    // The folder is stored and passed on with a trailing slash.
    if (!folder.endsWith(u'/')) folder += u'/';
    ini.WriteString(QStringLiteral("Organize"), QStringLiteral("dupfolder"), folder);
  }
  const char* question = action == daDelete ? "msgBTAGD" : action == daCopy ? "msgBTAGC" : "msgBTAGM";
  // A second confirmation, asked for every action, after the folder has been chosen.
  if (host_.confirm && !host_.confirm(Msg(question))) return false;
  if (host_.status) host_.status(1, Msg("msgWAIT"));
  lastResult_ = DuplicateAction(action, files, folder, gVars().misc_use_bin);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int r = lastResult_.rowResult[i];
    // Each ticked row shows success, "N/A" or error; any result code other than success or N/A
    // counts as error.
    rows[i]->setText(dcStatus, r == drSuccess ? Msg("msgSUCS") : r == drNA ? QStringLiteral("N/A") : Msg("msgERR"));
  }
  for (const QString& e : lastResult_.errorTexts) Log(Msg("msgERR"), e, lkError);
  if (host_.status)
    host_.status(1, QStringLiteral("%1:%2 - %3:%4 - N/A:%5")
                        .arg(Msg("msgSUCS"))
                        .arg(lastResult_.success)
                        .arg(Msg("msgERR"))
                        .arg(lastResult_.errors)
                        .arg(lastResult_.na));
  // True once the action has run, whatever the per-file results; false means nothing was
  // attempted.
  return true;
}

}  // namespace zeb
