/*
 * A plain-text script editor with a line-number gutter, a completion popup and parameter tooltips.
 * SetCompletions turns declaration strings into lookup tables keyed by lowercase name: one for
 * free routines and one for members of gTag. keyPressEvent drives the rest. Ctrl+Space, or a '.'
 * typed after gTag, opens the popup; '(' shows the matching declaration as a tooltip; ')' or ';'
 * hides it; and an already open popup narrows or closes as the word changes. The gutter is a child
 * widget that asks the editor for its width and its painting, while UpdateMargin and
 * UpdateLineNumberArea keep it aligned with the text.
 */
#include "script/ui/code_editor.h"

#include "script/ui/script_highlighter.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTextBlock>
#include <QToolTip>

#include <algorithm>

namespace zeb {

namespace {

// Any Unicode letter or digit, or an underscore, counts as part of a word in every scan below.
bool IsIdentChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Member completion and member hints apply only after this name, compared without case.
const QString kTagVariable = QStringLiteral("gTag");

// The gutter takes its width from the editor and hands painting back to PaintLineNumbers.
class TLineNumberArea : public QWidget {
 public:
  explicit TLineNumberArea(TCodeEditor* editor) : QWidget(editor), editor_(editor) {}
  QSize sizeHint() const override { return QSize(editor_->LineNumberAreaWidth(), 0); }

 protected:
  void paintEvent(QPaintEvent* event) override { editor_->PaintLineNumbers(event); }

 private:
  TCodeEditor* editor_;
};

}  // namespace

// Drops one leading keyword, matched without case, then returns the identifier that follows.
// "Function GetMD5Str( bAudioOnly : boolean) : string" gives "GetMD5Str", and "property FileName:
// string" gives "FileName".
QString DeclarationName(const QString& declaration) {
  QString s = declaration.trimmed();
  static const char* const kLeads[] = {"function", "procedure", "property", "constructor", "destructor"};
  for (const char* lead : kLeads) {
    const QLatin1StringView word(lead);
    // The keyword is stripped only when something follows it and that character is not part of an
    // identifier. So "functionX" keeps its whole name, and a bare "function" is returned as the
    // name itself.
    if (s.startsWith(word, Qt::CaseInsensitive) && s.size() > word.size() && !IsIdentChar(s[word.size()])) {
      s = s.mid(word.size()).trimmed();
      break;
    }
  }
  qsizetype n = 0;
  while (n < s.size() && IsIdentChar(s[n])) ++n;
  // No identifier, or one that starts with a digit such as "3x", gives an empty name.
  if (n == 0 || s[0].isDigit()) return {};
  return s.left(n);
}

TCodeEditor::TCodeEditor(QWidget* parent)
    : QPlainTextEdit(parent),
      lineNumberArea_(new TLineNumberArea(this)),
      highlighter_(new TScriptHighlighter(document())),
      completer_(new QCompleter(this)),
      model_(new QStandardItemModel(this)) {
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 2);

  completer_->setModel(model_);
  completer_->setWidget(this);
  completer_->setCompletionMode(QCompleter::PopupCompletion);
  completer_->setCaseSensitivity(Qt::CaseInsensitive);
  completer_->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
  connect(completer_, QOverload<const QString&>::of(&QCompleter::activated), this,
          &TCodeEditor::InsertCompletion);

  connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { UpdateMargin(); });
  connect(this, &QPlainTextEdit::updateRequest, this, &TCodeEditor::UpdateLineNumberArea);
  UpdateMargin();
}

// Keys are lowercase names. On a duplicate name the first declaration is kept, and entries with no
// name are dropped.
void TCodeEditor::SetCompletions(const QStringList& routines, const QStringList& members) {
  routines_ = routines;
  members_ = members;
  declarations_.clear();
  memberDeclarations_.clear();
  for (const QString& d : routines) {
    const QString name = DeclarationName(d);
    if (!name.isEmpty() && !declarations_.contains(name.toLower())) declarations_.insert(name.toLower(), d.trimmed());
  }
  for (const QString& d : members) {
    const QString name = DeclarationName(d);
    if (!name.isEmpty() && !memberDeclarations_.contains(name.toLower()))
      memberDeclarations_.insert(name.toLower(), d.trimmed());
  }
}

// Scans left from the cursor within the current line only. "gTag.Ar|" gives "Ar", and the result
// is empty when the previous character is not part of an identifier.
QString TCodeEditor::WordBeforeCursor() const {
  const QTextCursor c = textCursor();
  const QString line = c.block().text();
  const int end = c.positionInBlock();
  int start = end;
  while (start > 0 && IsIdentChar(line[start - 1])) --start;
  return line.mid(start, end - start);
}

// Skips the partial word, requires a '.' right before it, and checks that the word before the dot
// is gTag. "gtag.Ti" passes, while "Other.Ti" and "gTag .Ti" do not.
bool TCodeEditor::AfterMemberDot() const {
  const QTextCursor c = textCursor();
  const QString line = c.block().text();
  int i = c.positionInBlock();
  while (i > 0 && IsIdentChar(line[i - 1])) --i;
  if (i == 0 || line[i - 1] != u'.') return false;
  const int end = i - 1;
  int start = end;
  while (start > 0 && IsIdentChar(line[start - 1])) --start;
  return line.mid(start, end - start).compare(kTagVariable, Qt::CaseInsensitive) == 0;
}

// Rebuilds the list from the chosen table on each call, adding gTag itself among the routines.
// Names are sorted without case to match the CaseInsensitivelySortedModel set in the constructor.
// Returns false and hides the popup when the prefix matches nothing.
bool TCodeEditor::ShowCompletion() {
  const bool member = AfterMemberDot();
  const QHash<QString, QString>& decls = member ? memberDeclarations_ : declarations_;
  model_->clear();
  QStringList names;
  for (const QString& d : decls) names << DeclarationName(d);
  if (!member) names << kTagVariable;
  std::sort(names.begin(), names.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  for (const QString& name : names) {
    auto* item = new QStandardItem(name);
    // Looked up by lowercase name, so the added gTag entry gets an empty tooltip.
    item->setToolTip(decls.value(name.toLower()));
    item->setEditable(false);
    model_->appendRow(item);
  }
  completer_->setCompletionPrefix(WordBeforeCursor());
  if (completer_->completionCount() == 0) {
    completer_->popup()->hide();
    return false;
  }
  // The first match is selected at once, so accepting needs no arrow key.
  completer_->popup()->setCurrentIndex(completer_->completionModel()->index(0, 0));
  QRect rect = cursorRect();
  rect.setWidth(completer_->popup()->sizeHintForColumn(0) +
                completer_->popup()->verticalScrollBar()->sizeHint().width());
  completer_->complete(rect);
  return true;
}

// Empty while the popup is hidden; otherwise the filtered names in popup order.
QStringList TCodeEditor::CompletionCandidates() const {
  QStringList out;
  if (!completer_->popup()->isVisible()) return out;
  const QAbstractItemModel* m = completer_->completionModel();
  for (int r = 0; r < m->rowCount(); ++r) out << m->index(r, 0).data().toString();
  return out;
}

// Replaces the partial word before the cursor with the chosen name, so the typed case is
// overwritten. "gTag.ar|" plus "Artist1" becomes "gTag.Artist1".
void TCodeEditor::InsertCompletion(const QString& name) {
  QTextCursor c = textCursor();
  const QString prefix = WordBeforeCursor();
  c.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, int(prefix.size()));
  c.insertText(name);
  setTextCursor(c);
  completer_->popup()->hide();
}

void TCodeEditor::ShowParameterHint() {
  // The identifier before the "(" just typed, spaces allowed between them.
  const QTextCursor c = textCursor();
  const QString line = c.block().text();
  // Runs after the base class has inserted the "(", so the character just before the cursor is
  // that parenthesis.
  int end = c.positionInBlock() - 1;  // the "("
  while (end > 0 && line[end - 1].isSpace()) --end;
  int start = end;
  while (start > 0 && IsIdentChar(line[start - 1])) --start;
  const QString name = line.mid(start, end - start).toLower();
  if (name.isEmpty()) return;
  bool member = false;
  if (start > 0 && line[start - 1] == u'.') {
    int s = start - 1;
    while (s > 0 && IsIdentChar(line[s - 1])) --s;
    member = line.mid(s, start - 1 - s).compare(kTagVariable, Qt::CaseInsensitive) == 0;
    if (!member) return;  // a method of some other object: nothing known about it
  }
  // The hint comes from the member table after "gTag." and from the routine table otherwise. An
  // unknown name shows nothing.
  const QString decl = member ? memberDeclarations_.value(name) : declarations_.value(name);
  if (decl.isEmpty()) return;
  hint_ = decl;
  QToolTip::showText(viewport()->mapToGlobal(cursorRect().bottomLeft()), decl, this);
}

void TCodeEditor::HideParameterHint() {
  hint_.clear();
  QToolTip::hideText();
}

void TCodeEditor::keyPressEvent(QKeyEvent* event) {
  const bool popupOpen = completer_->popup()->isVisible();
  if (popupOpen) {
    switch (event->key()) {
      case Qt::Key_Enter:
      case Qt::Key_Return:
      case Qt::Key_Escape:
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
        event->ignore();  // the completer takes these
        return;
      default:
        break;
    }
  }
  if (event->key() == Qt::Key_Space && (event->modifiers() & Qt::ControlModifier)) {
    ShowCompletion();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    // Escape also reaches the window, which stops a running script.
    HideParameterHint();
    event->ignore();
    return;
  }
  // The key is applied first, so the checks below see the text as it is after this keystroke.
  QPlainTextEdit::keyPressEvent(event);

  const QString typed = event->text();
  if (typed == QLatin1String(".")) {
    if (AfterMemberDot()) ShowCompletion();
    else completer_->popup()->hide();
  } else if (typed == QLatin1String("(")) {
    completer_->popup()->hide();
    ShowParameterHint();
  } else if (typed == QLatin1String(")") || typed == QLatin1String(";")) {
    HideParameterHint();
  }
  // popupOpen was captured before the key, so this narrowing only affects a popup that was already
  // open, not one just opened by '.'.
  if (popupOpen && completer_->popup()->isVisible()) {
    // Narrow the open list as the word grows or shrinks; close it on anything else.
    if (event->key() == Qt::Key_Backspace || (typed.size() == 1 && IsIdentChar(typed[0]))) {
      // A Backspace that empties the word closes the list, except right after "gTag.", where the
      // full member list stays open.
      if (WordBeforeCursor().isEmpty() && !AfterMemberDot()) completer_->popup()->hide();
      else ShowCompletion();
    } else if (!typed.isEmpty() && typed != QLatin1String(".")) {
      completer_->popup()->hide();
    }
  }
}

// Row and column are 1-based.
int TCodeEditor::CursorRow() const { return textCursor().blockNumber() + 1; }
int TCodeEditor::CursorColumn() const { return textCursor().positionInBlock() + 1; }

void TCodeEditor::GoTo(int row, int col) {
  QTextBlock block = document()->findBlockByNumber(std::clamp(row, 1, blockCount()) - 1);
  const int c = std::clamp(col, 1, int(block.length()));  // length counts the line end
  QTextCursor cursor(block);
  cursor.setPosition(block.position() + c - 1);
  setTextCursor(cursor);
  ensureCursorVisible();
  setFocus();
}

int TCodeEditor::LineNumberAreaWidth() const {
  int digits = 1;
  // Counts the digits of the line count, with 1 as the minimum. For example, 1234 lines gives 4
  // digits.
  for (int max = std::max(1, blockCount()); max >= 10; max /= 10) ++digits;
  // At least three digit widths plus 8 pixels, so the gutter does not change size for short
  // scripts.
  return 8 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 3);
}

void TCodeEditor::UpdateMargin() { setViewportMargins(LineNumberAreaWidth(), 0, 0, 0); }

void TCodeEditor::UpdateLineNumberArea(const QRect& rect, int dy) {
  // When the text scrolls, the gutter scrolls by the same amount; otherwise only the strip beside
  // the changed area is repainted.
  if (dy) lineNumberArea_->scroll(0, dy);
  else lineNumberArea_->update(0, rect.y(), lineNumberArea_->width(), rect.height());
  // An update that covers the whole viewport also re-checks the margin width.
  if (rect.contains(viewport()->rect())) UpdateMargin();
}

void TCodeEditor::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  const QRect cr = contentsRect();
  // The gutter sits at the left edge of the contents rectangle, across its full height.
  lineNumberArea_->setGeometry(QRect(cr.left(), cr.top(), LineNumberAreaWidth(), cr.height()));
}

void TCodeEditor::PaintLineNumbers(QPaintEvent* event) {
  QPainter painter(lineNumberArea_);
  painter.fillRect(event->rect(), palette().color(QPalette::AlternateBase));
  painter.setPen(palette().color(QPalette::PlaceholderText));
  QTextBlock block = firstVisibleBlock();
  int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
  int bottom = top + qRound(blockBoundingRect(block).height());
  const int width = lineNumberArea_->width() - 4;
  // Walks down from the first visible block and stops once past the bottom of the area being
  // repainted. Numbers are right-aligned with a 4-pixel gap.
  while (block.isValid() && top <= event->rect().bottom()) {
    if (block.isVisible() && bottom >= event->rect().top())
      painter.drawText(0, top, width, fontMetrics().height(), Qt::AlignRight,
                       QString::number(block.blockNumber() + 1));
    block = block.next();
    top = bottom;
    bottom = top + qRound(blockBoundingRect(block).height());
  }
}

}  // namespace zeb
