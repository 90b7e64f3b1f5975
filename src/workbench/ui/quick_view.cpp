/*
 * Shows one working-list row next to what its file's tag holds now. ShowRow first empties the view
 * through ClearView, reads the file into the list's tag, and builds one TLine for the file name
 * and one per field from fldTrack to kLastTagField. It then fills the grid, with bold text where
 * the two values differ. Only a successful read goes on to take pictures, lyrics and an audio
 * summary and to show picture 0. ShowPicture wraps any index into range and serves the previous
 * and next buttons, and QuickViewHint builds every tooltip.
 */
#include "workbench/ui/quick_view.h"

#include <QBuffer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/base/messages.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "workbench/working_list.h"

namespace zeb {

namespace {

constexpr int kHintCut = 300;
constexpr int kHintWidth = 40;

// Wraps one paragraph at word boundaries into lines of at most width characters; a word longer
// than a line is broken inside.
QStringList WrapParagraph(const QString& text, int width) {
  QStringList lines;
  QString line;
  for (QString word : text.split(u' ', Qt::SkipEmptyParts)) {
    // A word joins the current line only when the line, one space and the word fit: at width 40 a
    // 35-character line takes a 4-character word (35 + 1 + 4 = 40) but not a 5-character one.
    if (!line.isEmpty() && line.size() + 1 + word.size() <= width) {
      line += u' ' + word;
      continue;
    }
    if (!line.isEmpty()) lines << line;
    // An over-long word is emitted in width-sized pieces and its remainder starts the next line: a
    // 95-character word at width 40 gives lines of 40 and 40, with 15 left open.
    while (word.size() > width) {
      lines << word.left(width);
      word = word.mid(width);
    }
    line = word;
  }
  // An empty or all-space paragraph still yields one empty line, so blank lines between paragraphs
  // survive the join and the result is never empty.
  if (!line.isEmpty() || lines.isEmpty()) lines << line;
  return lines;
}

}  // namespace

QString QuickViewHint(const QString& value) {
  // This is decided on the full length before cutting; the 300-character cut counts newlines too,
  // since it happens before the split into paragraphs.
  const bool cut = value.size() > kHintCut;
  QStringList lines;
  for (const QString& paragraph : value.left(kHintCut).split(u'\n')) lines << WrapParagraph(paragraph, kHintWidth);
  if (cut) {
    // lines is never empty here, because split and WrapParagraph each give at least one entry. The
    // 5-character marker joins the last line while it still fits in 40, so a 35-character line
    // becomes 40; otherwise it gets a line of its own.
    if (lines.last().size() + 5 <= kHintWidth)
      lines.last() += QStringLiteral("(...)");
    else
      lines << QStringLiteral("(...)");
  }
  return lines.join(u'\n');
}

// current is the index of the shown picture, or -1 while there are no pictures; pictureText and
// audioLine keep what the labels show, so the accessors can return it.
struct TQuickView::TImpl {
  std::vector<TLine> lines;
  std::vector<TPictureInfo> pictures;
  int current = -1;
  QString audioLine, lyrics, pictureText;

  QTableWidget* grid = nullptr;
  QLabel* image = nullptr;
  QLabel* pictureInfo = nullptr;
  QPushButton* btnPrev = nullptr;
  QPushButton* btnNext = nullptr;
  QPlainTextEdit* lyricsBox = nullptr;
  QLabel* audio = nullptr;
};

TQuickView::TQuickView(QWidget* parent) : QWidget(parent), d_(new TImpl) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);

  d_->grid = new QTableWidget(0, 3, this);
  d_->grid->setObjectName(QStringLiteral("grdQuickView"));
  d_->grid->setHorizontalHeaderLabels({QString(), GetMsg(QStringLiteral("Value")), GetMsg(QStringLiteral("File"))});
  d_->grid->verticalHeader()->setVisible(false);
  d_->grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  d_->grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  d_->grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  d_->grid->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
  layout->addWidget(d_->grid, 3);

  auto* pictureRow = new QHBoxLayout;
  d_->image = new QLabel(this);
  d_->image->setObjectName(QStringLiteral("imgQuickView"));
  d_->image->setAlignment(Qt::AlignCenter);
  d_->image->setMinimumSize(120, 120);
  d_->image->setFrameShape(QFrame::StyledPanel);
  pictureRow->addWidget(d_->image);
  auto* pictureSide = new QVBoxLayout;
  d_->pictureInfo = new QLabel(this);
  d_->pictureInfo->setObjectName(QStringLiteral("lblPictureInfo"));
  d_->pictureInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* navigation = new QHBoxLayout;
  d_->btnPrev = new QPushButton(ExpandPlaceholders(QStringLiteral("_fld_previous_")), this);
  d_->btnPrev->setObjectName(QStringLiteral("btnPrevPicture"));
  d_->btnNext = new QPushButton(ExpandPlaceholders(QStringLiteral("_fld_next_")), this);
  d_->btnNext->setObjectName(QStringLiteral("btnNextPicture"));
  // Both buttons pass a step of one and let ShowPicture wrap, so previous on the first picture
  // shows the last.
  connect(d_->btnPrev, &QPushButton::clicked, this, [this] { ShowPicture(d_->current - 1); });
  connect(d_->btnNext, &QPushButton::clicked, this, [this] { ShowPicture(d_->current + 1); });
  navigation->addWidget(d_->btnPrev);
  navigation->addWidget(d_->btnNext);
  pictureSide->addWidget(d_->pictureInfo);
  pictureSide->addLayout(navigation);
  pictureSide->addStretch(1);
  pictureRow->addLayout(pictureSide, 1);
  layout->addLayout(pictureRow);

  d_->lyricsBox = new QPlainTextEdit(this);
  d_->lyricsBox->setObjectName(QStringLiteral("memLyrics"));
  d_->lyricsBox->setReadOnly(true);
  layout->addWidget(d_->lyricsBox, 1);

  d_->audio = new QLabel(this);
  d_->audio->setObjectName(QStringLiteral("lblAudio"));
  d_->audio->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(d_->audio);

  ClearView();
}

TQuickView::~TQuickView() { delete d_; }

void TQuickView::ClearView() {
  d_->lines.clear();
  d_->pictures.clear();
  d_->audioLine.clear();
  d_->lyrics.clear();
  d_->grid->setRowCount(0);
  d_->lyricsBox->clear();
  d_->audio->clear();
  // This runs after pictures is emptied, so it resets current to -1, disables navigation and
  // clears the image and the picture text.
  ShowPicture(-1);
}

void TQuickView::ShowRow(TWorkingList& list, int row) {
  ClearView();
  const QString file = list.RowFile(row);
  if (file.isEmpty()) return;

  // A file that cannot be read leaves the file column empty; whatever the reader left in the shared
  // tag is not shown.
  TUNItag& tag = list.Tag();
  const bool ok = tag.ReadFromFile(file);
  auto fileValue = [&](const QString& v) { return ok ? v : QString(); };

  // The first line compares the row's pending name with the file's present name, taken without its
  // folder.
  d_->lines.push_back({ExpandPlaceholders(QStringLiteral("_fld_F_")), list.Cell(row, col::NewName),
                       fileValue(QFileInfo(file).fileName()), false});
  // Field lines are pushed in field order behind the name line at index 0, so line i belongs to
  // field i when fldTrack is 1; the loop below relies on that.
  for (int i = fldTrack; i <= kLastTagField; ++i) {
    const int c = ColumnOfField(i);
    TLine line;
    line.caption = ExpandPlaceholders(QString::fromLatin1(FieldCatalogue()[std::size_t(i)].captionKey));
    line.rowValue = c >= 0 ? list.Cell(row, c) : QString();
    line.fileValue = fileValue(i == fldGenre ? tag.Genre() : tag.FieldGet(i));
    d_->lines.push_back(line);
  }
  // Every line, the name line included, is bold when its values differ; after a failed read all
  // file values are empty, so every line with a row value is marked.
  for (TLine& line : d_->lines) line.differs = line.rowValue != line.fileValue;
  // A field the list shows no column for has no row value to compare.
  for (int i = fldTrack; i <= kLastTagField; ++i)
    if (ColumnOfField(i) < 0) d_->lines[std::size_t(i)].differs = false;

  d_->grid->setRowCount(int(d_->lines.size()));
  for (int r = 0; r < int(d_->lines.size()); ++r) {
    const TLine& line = d_->lines[std::size_t(r)];
    const QString texts[3] = {line.caption, line.rowValue, line.fileValue};
    for (int c = 0; c < 3; ++c) {
      auto* item = new QTableWidgetItem(texts[c]);
      // Only the value columns get tooltips, and only for non-empty text; bold applies to all
      // three cells of a differing line.
      if (c > 0 && !texts[c].isEmpty()) item->setToolTip(QuickViewHint(texts[c]));
      if (line.differs) {
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
      }
      d_->grid->setItem(r, c, item);
    }
  }

  if (!ok) return;
  const TTagData& data = tag.Data();
  // The view keeps its own vector of pictures, so later reads into the list's tag do not change
  // what previous and next step through.
  d_->pictures = data.Pictures;
  d_->lyrics = tag.FieldGet(fldLyrics);
  d_->lyricsBox->setPlainText(d_->lyrics);
  // For example, bitrate 192, not VBR, mode Joint Stereo, rate 44100, encoder E and duration D
  // give "192KBps CBR, Joint Stereo, 44100Hz ,E (D)".
  d_->audioLine = data.Bitrate + QStringLiteral("KBps ") + (data.VBR ? QStringLiteral("VBR") : QStringLiteral("CBR")) +
                  QStringLiteral(", ") + data.Mode + QStringLiteral(", ") + data.SampleRate + QStringLiteral("Hz ,") +
                  data.EncoderUsed + QStringLiteral(" (") + tag.DurationF() + u')';
  d_->audio->setText(d_->audioLine);
  d_->audio->setToolTip(QuickViewHint(d_->audioLine));
  ShowPicture(0);
}

void TQuickView::ShowPicture(int index) {
  const int count = int(d_->pictures.size());
  // Navigation is enabled only when there are two or more pictures.
  d_->btnPrev->setEnabled(count > 1);
  d_->btnNext->setEnabled(count > 1);
  d_->image->clear();
  d_->pictureText.clear();
  d_->pictureInfo->clear();
  if (count == 0) {
    d_->current = -1;
    return;
  }
  // The index wraps both ways: with 3 pictures, -1 gives ((-1 % 3) + 3) % 3 = 2, and 3 gives 0.
  d_->current = ((index % count) + count) % count;
  const TPictureInfo& pic = d_->pictures[std::size_t(d_->current)];

  QBuffer buffer;
  buffer.setData(pic.Data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The size is asked before read(); a null decode leaves the preview empty while the text below
  // is still shown.
  const QSize size = reader.size();
  const QImage image = reader.read();
  if (!image.isNull())
    d_->image->setPixmap(QPixmap::fromImage(image).scaled(d_->image->minimumSize(), Qt::KeepAspectRatio,
                                                          Qt::SmoothTransformation));
  const QString bytes = pic.Data.isEmpty() ? QStringLiteral("0") : FormatThousands(pic.Data.size());
  QStringList info;
  // The order is fixed as MIME, size, bytes, type and description; an unknown size becomes an
  // empty line, so the other entries keep their positions.
  info << QString::fromLatin1(pic.mime)
       << (size.isValid() ? QStringLiteral("%1x%2").arg(size.width()).arg(size.height()) : QString())
       << bytes + QStringLiteral(" bytes") << PictureTypeName(pic.ptype) << pic.Description;
  d_->pictureText = info.join(u'\n');
  d_->pictureInfo->setText(d_->pictureText);
  // The tooltip covers only the description; an empty description yields an empty hint.
  d_->pictureInfo->setToolTip(QuickViewHint(pic.Description));
}

const std::vector<TQuickView::TLine>& TQuickView::Lines() const { return d_->lines; }
QString TQuickView::AudioLine() const { return d_->audioLine; }
int TQuickView::PictureCount() const { return int(d_->pictures.size()); }
QString TQuickView::PictureText() const { return d_->pictureText; }
QString TQuickView::Lyrics() const { return d_->lyrics; }
int TQuickView::CurrentPicture() const { return d_->current; }

}  // namespace zeb
