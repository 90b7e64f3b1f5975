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

}  // namespace zeb
