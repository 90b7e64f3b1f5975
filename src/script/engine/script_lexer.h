#pragma once
// Tokens of the script language. Identifiers keep their spelling and a lower-case key; comments
// ({ }, (* *), //) and compiler directives are skipped. Throws TCompileError on bad input.

#include <QString>

#include <cstdint>
#include <vector>

namespace zeb {

struct TToken {
  enum Kind { Eof, Ident, Int, Float, Str, Sym } Kind = Eof;
  QString Text;  // identifier as written, string value, or symbol
  QString Key;   // identifiers: lower case
  int64_t IntVal = 0;
  double FloatVal = 0;
  int Row = 0, Col = 0;
};

std::vector<TToken> Tokenize(const QString& source);

// The end of the number starting at i: "$" and hex digits, or digits with an optional fraction and
// exponent. *isFloat tells whether it has a fraction or an exponent. The editor's highlighter
// scans numbers with it too.
qsizetype ScanNumber(const QString& text, qsizetype i, bool* isFloat = nullptr);

}  // namespace zeb
