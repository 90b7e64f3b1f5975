#pragma once
// Syntax colouring of the script language: keywords (any letter case), strings ('text', #13),
// numbers (123, 1.5e3, $FF) and the three comment forms: // to the end of the line, and { } and
// (* *), which may span lines. Compiler directives ({$...}) are coloured as comments.
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace zeb {

class TScriptHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
 public:
  explicit TScriptHighlighter(QTextDocument* document);

  // Block states: what the previous line left open.
  enum : int { stNormal = 0, stBraceComment = 1, stParenComment = 2 };

  static bool IsKeyword(const QString& word);

  QTextCharFormat KeywordFormat() const { return fKeyword_; }
  QTextCharFormat StringFormat() const { return fString_; }
  QTextCharFormat NumberFormat() const { return fNumber_; }
  QTextCharFormat CommentFormat() const { return fComment_; }

 protected:
  void highlightBlock(const QString& text) override;

 private:
  QTextCharFormat fKeyword_, fString_, fNumber_, fComment_;
};

}  // namespace zeb
