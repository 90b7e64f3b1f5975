#pragma once
// Run-time helpers shared by the compiler's nodes and the standard library.

#include "script/engine/script_engine.h"
#include "script/engine/script_internal.h"

namespace zeb {

// A set of ordinals 0..255 as four 64-bit words (stored in an array box of four integers).
struct TSetBits {
  uint64_t W[4] = {0, 0, 0, 0};
  bool Has(int64_t v) const { return v >= 0 && v < 256 && (W[v >> 6] >> (v & 63)) & 1; }
  void Add(int64_t v) { if (v >= 0 && v < 256) W[v >> 6] |= uint64_t(1) << (v & 63); }
  bool operator==(const TSetBits& o) const {
    return W[0] == o.W[0] && W[1] == o.W[1] && W[2] == o.W[2] && W[3] == o.W[3];
  }
  TScriptValue ToValue() const;
};
TSetBits SetBits(const TScriptValue& v);

// Gives a host's value the run-time kind of the declared type.
TScriptValue NormalizeValue(TScriptValue v, const TScriptType* t);
// Text of a value as WriteLn shows it.
QString TextOf(const TScriptValue& v, const TScriptType* t);
// Copy(s, index, count) with the language's clamping.
QString PascalCopy(const QString& s, int64_t index, int64_t count);
// Float as FloatToStr shows it ("1.5", "1E20").
QString FloatText(double d);

}  // namespace zeb
