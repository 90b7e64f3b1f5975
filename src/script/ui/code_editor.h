#pragma once
// The script text editor: a plain-text editor with a line-number margin, completion of the
// registered routines and of the members of gTag (Ctrl+Space, and after "gTag."), and the
// declaration of a known routine shown as a hint after its "(".
#include <QHash>
#include <QPlainTextEdit>
#include <QStringList>

class QCompleter;
class QStandardItemModel;

namespace zeb {

class TScriptHighlighter;

// The routine, method or property name of a declaration such as
// "function tg_getField(const sField: string): string;" or "property Title: string"; empty when
// there is none.
QString DeclarationName(const QString& declaration);

class TCodeEditor : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TCodeEditor(QWidget* parent = nullptr);

  // Declarations of the routines registered for the script kind, and of the members of gTag.
  void SetCompletions(const QStringList& routines, const QStringList& members);

  // Opens the completion list for the word before the cursor: members after "gTag.", otherwise
  // the routines, gTag and the keywords. Returns false when nothing matches.
  bool ShowCompletion();
  // Names the open completion list offers (empty when it is closed).
  QStringList CompletionCandidates() const;
  QCompleter* Completer() const { return completer_; }
  // Declaration shown as the parameter hint, empty when none is shown.
  QString ParameterHint() const { return hint_; }

  // Cursor position, both counted from 1.
  int CursorRow() const;
  int CursorColumn() const;
  // Moves the cursor to row:col (from 1, clamped to the text) and shows it.
  void GoTo(int row, int col);

  TScriptHighlighter* Highlighter() const { return highlighter_; }

  int LineNumberAreaWidth() const;
  void PaintLineNumbers(QPaintEvent* event);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void InsertCompletion(const QString& name);
  QString WordBeforeCursor() const;
  bool AfterMemberDot() const;
  void ShowParameterHint();
  void HideParameterHint();
  void UpdateLineNumberArea(const QRect& rect, int dy);
  void UpdateMargin();

  QWidget* lineNumberArea_;
  TScriptHighlighter* highlighter_;
  QCompleter* completer_;
  QStandardItemModel* model_;
  QStringList routines_, members_;
  QHash<QString, QString> declarations_;        // lower-case routine name -> declaration
  QHash<QString, QString> memberDeclarations_;  // lower-case member name -> declaration
  QString hint_;
};

}  // namespace zeb
