/*
 * Builds and fills a read-only properties window for one audio file: a seven-row table of basic
 * tag values and a tab-aligned text about the audio stream. The constructor only creates widgets,
 * and nothing is read from disk there. FillInfo reads the file through the shared TUNItag and
 * writes every shown value, so it has to run before the window is shown; ShowProperties calls it
 * before exec. Previous, Next, PageUp and PageDown all go through Step, which asks the
 * ITagEditSource to move, takes its current file name and calls FillInfo again. For MP3 and AAC a
 * checkable ID3v1 button switches the table between the ID3v1 and ID3v2 values.
 */
#include "workbench/ui/frm_properties.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <functional>

#include "app/base/messages.h"
#include "app/ui/translate.h"
#include "formats/tag_common.h"
#include "formats/tag_tokens.h"
#include "formats/tag_uni.h"
#include "workbench/ui/tag_edit_source.h"

namespace zeb {

namespace {

// Looks up a translated message by its Latin-1 id.
QString Msg(const char* id) { return GetMsg(QString::fromLatin1(id)); }

// Fields in table row order, so TagValue(0) is Track and TagValue(6) is Comment. Both value lists
// built in FillInfo follow this same order.
constexpr int kBasic[7] = {fldTrack, fldArtist, fldAlbum, fldTitle, fldYear, fldGenre, fldComment};

// One line of the information text: the label, tabs, the value.
QString Line(const QString& label, int tabs, const QString& value) {
  // For example Line("Layer:", 2, "III") gives "Layer:\t\tIII". The tab count is chosen per label
  // so that the values line up on the 60-pixel tab stops set on info_.
  return label + QString(tabs, u'\t') + value;
}

}  // namespace

// tag_ is held by reference and source_ is not owned, so both must outlive the window.
TfrmProperties::TfrmProperties(TUNItag& tag, const QString& file, int code, ITagEditSource* source, QWidget* parent)
    : QDialog(parent), sFileName(file), igrdCode(code), tag_(tag), source_(source) {
  setObjectName(QStringLiteral("frmProperties"));
  gbTag_ = new QGroupBox(this);
  gbTag_->setObjectName(QStringLiteral("gbTag"));
  // Seven rows by two columns: captions in column 0 and values in column 1. Every value item is
  // created here, empty, so FillInfo and TagValue can call item(r, 1) without a null check.
  grid_ = new QTableWidget(7, 2, gbTag_);
  grid_->setObjectName(QStringLiteral("sgTag"));
  grid_->horizontalHeader()->hide();
  grid_->verticalHeader()->hide();
  grid_->horizontalHeader()->setStretchLastSection(true);
  // The grid only displays values, and nothing typed into it could reach the tag.
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (int r = 0; r < 7; ++r) {
    // Each caption comes from the field catalogue entry of the matching kBasic field, with its
    // placeholders expanded.
    grid_->setItem(r, 0, new QTableWidgetItem(
                             ExpandPlaceholders(QString::fromLatin1(FieldCatalogue()[std::size_t(kBasic[r])].captionKey))));
    grid_->setItem(r, 1, new QTableWidgetItem);
  }
  btnID3v1_ = new QPushButton(QStringLiteral("ID3v1"), gbTag_);
  btnID3v1_->setObjectName(QStringLiteral("btnID3v1"));
  btnID3v1_->setCheckable(true);
  // Toggling runs FillInfo again, which rereads the file and picks the v1 or v2 values. The
  // handler is skipped while bNoEvent is set, that is while FillInfo itself is filling.
  connect(btnID3v1_, &QPushButton::toggled, this, [this] {
    if (!bNoEvent) FillInfo();
  });
  auto* tagLayout = new QVBoxLayout(gbTag_);
  tagLayout->addWidget(grid_);
  tagLayout->addWidget(btnID3v1_, 0, Qt::AlignLeft);

  gbInfo_ = new QGroupBox(this);
  gbInfo_->setObjectName(QStringLiteral("gbInfo"));
  info_ = new QPlainTextEdit(gbInfo_);
  info_->setObjectName(QStringLiteral("mmInfo"));
  info_->setReadOnly(true);
  // The tab width matches the tab counts passed to Line, so the values form one column.
  info_->setTabStopDistance(60);
  (new QVBoxLayout(gbInfo_))->addWidget(info_);

  btnPrev_ = new QPushButton(QStringLiteral("Previous"), this);
  btnPrev_->setObjectName(QStringLiteral("btnPrevious"));
  btnNext_ = new QPushButton(QStringLiteral("Next"), this);
  btnNext_->setObjectName(QStringLiteral("btnNext"));
  auto* close = new QPushButton(ExpandPlaceholders(QStringLiteral("_fld_close_")), this);
  close->setObjectName(QStringLiteral("btnClose"));
  connect(btnPrev_, &QPushButton::clicked, this, [this] { Step(-1); });
  connect(btnNext_, &QPushButton::clicked, this, [this] { Step(1); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  // Stepping needs a list code other than 0 and a source. With a single file both buttons stay
  // disabled, and Step returns at once in that case as well.
  btnPrev_->setEnabled(igrdCode != 0 && source_);
  btnNext_->setEnabled(igrdCode != 0 && source_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnPrev_);
  buttons->addWidget(btnNext_);
  buttons->addStretch();
  buttons->addWidget(close);

  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(gbTag_, 1);
  top->addWidget(gbInfo_, 1);
  layout->addLayout(top);
  layout->addLayout(buttons);
  resize(720, 320);
  TranslateWindow(this);
}

// A path that is not a regular file blanks every value, sets msgNA as both titles and returns
// false. A failed tag read returns false before anything in the grid is touched.
bool TfrmProperties::FillInfo() {
  if (!QFileInfo(sFileName).isFile()) {
    for (int r = 0; r < 7; ++r) grid_->item(r, 1)->setText(QString());
    setWindowTitle(Msg("msgNA"));
    gbTag_->setTitle(Msg("msgNA"));
    info_->clear();
    return false;
  }
  setWindowTitle(sFileName);
  if (!tag_.ReadFromFile(sFileName)) return false;
  // Set only after the read has succeeded, and cleared at the end, so no return path leaves it
  // set.
  bNoEvent = true;
  // Hidden by default. Only the MP3/AAC branch can show it again, so other file types never offer
  // the ID3v1 view.
  btnID3v1_->hide();
  const TTagData& d = tag_.Data();
  const int type = tag_.FileType();
  QStringList values;
  // MP3 and AAC keep separate ID3v1 and ID3v2 value sets. The group caption gets the v2 encoding
  // in brackets when a v2 tag exists.
  if (type == ftMP3 || type == ftAAC) {
    QString caption = tag_.TagCaption();
    if (d.TagExists2) caption += QStringLiteral("[") + tag_.Encoding() + QStringLiteral("]");
    gbTag_->setTitle(caption);
    btnID3v1_->setVisible(d.TagExists1 || d.TagExists1LYR);
    // The v1 values are used only when the button is both checked and visible. A button left
    // checked from an earlier file whose new file has no v1 tag is hidden here, so the v2 values
    // are shown.
    if (btnID3v1_->isChecked() && !btnID3v1_->isHidden())
      values = {d.Track1, d.Artist1, d.Album1, d.Title1, d.Year1, d.Genre1, d.Comment1};
    else
      values = {d.Track2, d.Artist2, d.Album2, d.Title2, d.Year2, d.Genre2, d.Comment2};
  } else if (type != ftWAV) {
    // The remaining types, WAV excepted, read the shared Fields array. The genre is taken from
    // tag_.Genre() instead of the raw field. WAV leaves values empty.
    values = {d.Fields[fldTrack], d.Fields[fldArtist], d.Fields[fldAlbum], d.Fields[fldTitle],
              d.Fields[fldYear],  tag_.Genre(),        d.Fields[fldComment]};
    // The caption is padded with a space on each side, or is empty when the file has no tag.
    gbTag_->setTitle(d.TagExists ? u' ' + d.TagCaption2 + u' ' : QString());
  }
  // value(r) returns an empty string past the end of the list, so for WAV, whose list is empty,
  // all seven cells are cleared.
  for (int r = 0; r < 7; ++r) grid_->item(r, 1)->setText(values.value(r));

  const QString version = Msg("msgFINFV") + u':';
  // The VBR line shows "*" only for variable bitrate streams and is blank otherwise.
  const QString vbr = d.VBR ? QStringLiteral("*") : QString();
  QStringList lines;
  QString caption;
  // Each case lists the stream facts of that type. Types with no case get only the duration and
  // size lines, and the info group gets an empty caption.
  switch (type) {
    case ftMP3:
      caption = QStringLiteral(" Mpeg ");
      lines << Line(version, 2, d.Version) << Line(QStringLiteral("Layer:"), 2, d.Layer)
            << Line(QStringLiteral("BitRate:"), 2, d.Bitrate) << Line(QStringLiteral("VBR:"), 2, vbr)
            << Line(QStringLiteral("SampleRate:"), 1, d.SampleRate) << Line(QStringLiteral("ChannelMode:"), 1, d.Mode)
            << Line(QStringLiteral("Emphasis:"), 1, d.Emphasis) << Line(QStringLiteral("Encoder:"), 2, d.EncoderUsed);
      break;
    case ftAAC:
      caption = QStringLiteral(" AAC ");
      lines << Line(version, 2, d.Version) << Line(QStringLiteral("BitRate:"), 2, d.Bitrate)
            << Line(QStringLiteral("VBR:"), 2, vbr) << Line(QStringLiteral("SampleRate:"), 1, d.SampleRate)
            << Line(QStringLiteral("ChannelMode:"), 1, d.Mode) << Line(QStringLiteral("Encoder:"), 2, d.EncoderUsed);
      break;
    case ftWAV:
      caption = QStringLiteral(" Wave ");
      lines << Line(QStringLiteral("Bytes/Second:"), 1, d.Bitrate) << Line(QStringLiteral("Bits/Sample:"), 1, QString::number(d.Bits))
            << Line(QStringLiteral("Format:"), 2, d.EncoderUsed) << Line(QStringLiteral("SampleRate:"), 1, d.SampleRate)
            << Line(QStringLiteral("ChannelMode:"), 1, d.Mode);
      break;
    case ftOgg:
      caption = QStringLiteral(" Ogg Vorbis ");
      lines << Line(QStringLiteral("BitRate:"), 2, d.Bitrate)
            << Line(QStringLiteral("Nominal BitRate:"), 1, QString::number(d.NominalBitRate))
            << Line(QStringLiteral("SampleRate:"), 1, d.SampleRate) << Line(QStringLiteral("ChannelMode:"), 1, d.Mode)
            << Line(QStringLiteral("Vendor:"), 2, d.EncoderUsed);
      break;
    case ftMPC:
      caption = QStringLiteral(" MPC ");
      lines << Line(QStringLiteral("StreamVersion:"), 1, d.Version) << Line(QStringLiteral("BitRate:"), 2, d.Bitrate)
            << Line(QStringLiteral("SampleRate:"), 1, d.SampleRate) << Line(QStringLiteral("ChannelMode:"), 1, d.Mode)
            << Line(QStringLiteral("FrameCount:"), 1, QString::number(d.FrameCount))
            << Line(QStringLiteral("Encoder:"), 2, d.EncoderUsed);
      break;
    case ftAPE:
    case ftAPL:
    case ftWV:
      // Three types share one listing, and only the caption differs.
      caption = type == ftAPE ? QStringLiteral(" APE ") : type == ftAPL ? QStringLiteral(" APL (Ape Index)") : QStringLiteral(" WavPack ");
      lines << Line(version, 2, d.Version) << Line(QStringLiteral("BitRate:"), 2, d.Bitrate)
            << Line(QStringLiteral("Compression:"), 1, d.EncoderUsed) << Line(QStringLiteral("ChannelMode:"), 1, d.Mode)
            << Line(QStringLiteral("SampleRate:"), 1, d.SampleRate) << Line(QStringLiteral("Bits:"), 2, QString::number(d.Bits));
      break;
    case ftFLAC:
      caption = QStringLiteral(" FLAC ");
      lines << Line(QStringLiteral("BitRate:"), 2, d.Bitrate) << Line(QStringLiteral("SampleRate:"), 1, d.SampleRate)
            << Line(QStringLiteral("ChannelMode:"), 1, d.Mode)
            << Line(QStringLiteral("Compression ratio:"), 1, QString::number(double(d.CompressionRatio), 'f', 2) + u'%')
            << Line(QStringLiteral("Vendor:"), 2, d.EncoderUsed);
      break;
    case ftMP4:
      caption = QStringLiteral(" MP4 ");
      lines << Line(QStringLiteral("BitRate:"), 2, d.Bitrate) << Line(QStringLiteral("Compression:"), 1, d.EncoderUsed)
            << Line(QStringLiteral("ChannelMode:"), 1, d.Mode) << Line(QStringLiteral("SampleRate:"), 1, d.SampleRate)
            << Line(QStringLiteral("Bits:"), 2, QString::number(d.Bits));
      break;
    case ftOFR:
    case ftOpus:
      caption = type == ftOFR ? QStringLiteral(" OptimFrog ") : QStringLiteral(" Opus ");
      lines << Line(version, 2, d.Version) << Line(QStringLiteral("BitRate:"), 2, d.Bitrate)
            << Line(QStringLiteral("SampleRate:"), 1, d.SampleRate) << Line(QStringLiteral("ChannelMode:"), 1, d.Mode)
            << Line(QStringLiteral("Encoder:"), 2, d.EncoderUsed);
      break;
    case ftSPX:
      caption = QStringLiteral(" Speex ");
      lines << Line(QStringLiteral("BitRate:"), 2, d.Bitrate) << Line(QStringLiteral("SampleRate:"), 1, d.SampleRate)
            << Line(QStringLiteral("ChannelMode:"), 1, d.Mode) << Line(QStringLiteral("Encoder:"), 2, d.EncoderUsed);
      break;
    case ftTTA:
      caption = QStringLiteral(" True Audio ");
      lines << Line(QStringLiteral("BitRate:"), 2, d.Bitrate) << Line(QStringLiteral("ChannelMode:"), 1, d.Mode)
            << Line(QStringLiteral("SampleRate:"), 1, d.SampleRate) << Line(QStringLiteral("Bits:"), 2, QString::number(d.Bits));
      break;
    default:
      break;
  }
  // Duration and file size end every successful listing, including types that fall to the default
  // case.
  lines << Msg("msgDUR") + QStringLiteral(":\t\t") + tag_.DurationF();
  lines << Msg("msgFINFL") + QStringLiteral(":\t") + FormatThousands(QFileInfo(sFileName).size()) + QStringLiteral(" bytes");
  gbInfo_->setTitle(caption);
  info_->setPlainText(lines.join(u'\n'));
  // The first value cell becomes current after every fill.
  grid_->setCurrentCell(0, 1);
  bNoEvent = false;
  return true;
}

// Does nothing unless stepping is allowed and the source actually moved. An empty file name from
// the source leaves the window as it is. The result of FillInfo is ignored here, so a file that
// has vanished is shown in place as msgNA.
void TfrmProperties::Step(int delta) {
  if (igrdCode == 0 || !source_ || !source_->Step(delta)) return;
  const QString file = source_->CurrentFile();
  if (file.isEmpty()) return;
  sFileName = file;
  FillInfo();
}

QString TfrmProperties::InfoText() const { return info_->toPlainText(); }
QString TfrmProperties::TagGroupCaption() const { return gbTag_->title(); }
QString TfrmProperties::InfoGroupCaption() const { return gbInfo_->title(); }
// row must lie in 0..6; any other row gives a null item.
QString TfrmProperties::TagValue(int row) const { return grid_->item(row, 1)->text(); }

// PageUp and PageDown step like the buttons. All other keys, Esc included, are handled by QDialog.
void TfrmProperties::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_PageUp) return Step(-1);
  if (event->key() == Qt::Key_PageDown) return Step(1);
  QDialog::keyPressEvent(event);
}

// The window is filled first and is opened modally only when FillInfo succeeds. Otherwise msgINVF
// goes to showError, or to a critical box when no handler is set, and the window is destroyed
// unseen. The window lives on the stack, so it is gone once exec returns.
void ShowProperties(TUNItag& tag, const QString& file, int igrdCode, ITagEditSource* source, QWidget* owner,
                    const std::function<void(const QString&)>& showError) {
  TfrmProperties window(tag, file, igrdCode, source, owner);
  if (!window.FillInfo()) {
    const QString text = GetMsg(QStringLiteral("msgINVF"));
    if (showError)
      showError(text);
    else
      QMessageBox::critical(owner, QString(), text);
    return;
  }
  window.exec();
}

}  // namespace zeb
