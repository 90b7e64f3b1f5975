/*
 * Expression and statement nodes the runner executes by virtual calls. Each expression exposes a
 * generic Eval plus typed EvalInt, EvalFloat, EvalBool and EvalStr; specialised nodes override the
 * typed ones and call their operands' typed ones, so a chain of integer or float operations never
 * builds a TScriptValue. Templates on variable mode, comparison kind and assignment kind pick the
 * code path at compile time of the host program. Statements return a TFlow that blocks pass upward
 * unchanged and loops consume, and blocks and loops call CheckStop so a running script can be
 * stopped or the host polled.
 */
#pragma once
// The nodes of the resolved tree. Every name is resolved to a slot, a routine or a callback at
// compile time; the typed Eval* entry points let integer, float and Boolean code run without
// building variant values.

#include "script/engine/script_internal.h"

#include <cmath>

namespace zeb {

using TEvalFn = std::function<TScriptValue(TRunCtx&)>;
using TExecFn = std::function<TFlow(TRunCtx&)>;

// A constant already computed: every entry point reads V directly.
struct TConstExpr : TExpr {
  TScriptValue V;
  TScriptValue Eval(TRunCtx&) override { return V; }
  int64_t EvalInt(TRunCtx&) override { return V.i; }
  double EvalFloat(TRunCtx&) override { return V.d; }
  bool EvalBool(TRunCtx&) override { return V.b; }
  QString EvalStr(TRunCtx&) override { return V.s; }
};

// Variable access. Mode 0 local, 1 global (main block), 2 enclosing routine (Hops levels up),
// 3 host variable. ByRef: the slot holds the address of the variable (var/out parameters).
template <int Mode, bool ByRef>
struct TVarExpr : TExpr {
  // Slot indexes the frame; Hops counts Parent links to follow and is used only by mode 2.
  int Slot = 0, Hops = 0;
  TScriptValue* Addr(TRunCtx& c) const {
    TScriptValue* p;
    if constexpr (Mode == 0) {
      p = &c.Frame->Slots[Slot];
    } else if constexpr (Mode == 1) {
      p = &c.Global->Slots[Slot];
    } else if constexpr (Mode == 2) {
      TFrame* f = c.Frame;
      // Hops 2 reaches the frame of the routine two lexical levels out from the current one.
      for (int h = Hops; h > 0; --h) f = f->Parent;
      p = &f->Slots[Slot];
    } else {
      p = &(*c.HostVars)[Slot];
    }
    // The slot of a var/out parameter holds a pointer, followed here so reads and writes reach the
    // caller's variable.
    if constexpr (ByRef) p = p->ref;
    return p;
  }
  TScriptValue Eval(TRunCtx& c) override { return *Addr(c); }
  int64_t EvalInt(TRunCtx& c) override { return Addr(c)->i; }
  double EvalFloat(TRunCtx& c) override { return Addr(c)->d; }
  bool EvalBool(TRunCtx& c) override { return Addr(c)->b; }
  QString EvalStr(TRunCtx& c) override { return Addr(c)->s; }
  TScriptValue* Ref(TRunCtx& c) override { return Addr(c); }
  bool IsLValue() const override { return true; }
  int64_t VarKey() const override {
    // Packs Mode from bit 44, ByRef at bit 43, Hops from bit 24 and Slot in the low bits, so two
    // nodes naming the same variable give the same key; for example mode 2, hops 1, slot 5 gives
    // (2<<44)|(1<<24)|5. Keys stay distinct only while Slot fits 24 bits and Hops 19.
    return (int64_t(Mode) << 44) | (int64_t(ByRef) << 43) | (int64_t(Hops) << 24) | Slot;
  }
};

// Only Eval is overridden; the typed entry points fall back to the base versions, which call Eval
// and pick one field.
struct TLambdaExpr : TExpr {
  TEvalFn Fn;
  TScriptValue Eval(TRunCtx& c) override { return Fn(c); }
};

struct TIntToFloat : TExpr {
  TExpr* A = nullptr;
  TScriptValue Eval(TRunCtx& c) override { return TScriptValue::FromFloat(double(A->EvalInt(c))); }
  double EvalFloat(TRunCtx& c) override { return double(A->EvalInt(c)); }
};

struct TCharToStr : TExpr {
  TExpr* A = nullptr;
  TScriptValue Eval(TRunCtx& c) override { return TScriptValue::FromStr(EvalStr(c)); }
  // The operand is a character code, narrowed to one UTF-16 unit.
  QString EvalStr(TRunCtx& c) override { return QString(QChar(char16_t(A->EvalInt(c)))); }
};

enum class TOp : uint8_t { Add, Sub, Mul, Div, IDiv, Mod, And, Or, Xor, Shl, Shr, Eq, Ne, Lt, Gt, Le, Ge };

struct TIntBin : TExpr {
  TExpr *A = nullptr, *B = nullptr;
  TOp Op = TOp::Add;
  TScriptValue Eval(TRunCtx& c) override { return TScriptValue::FromInt(EvalInt(c)); }
  int64_t EvalInt(TRunCtx& c) override {
    int64_t a = A->EvalInt(c), b = B->EvalInt(c);
    switch (Op) {
      // Arithmetic runs in uint64 so overflow wraps instead of being undefined: the largest int64
      // plus 1 gives the smallest.
      case TOp::Add: return int64_t(uint64_t(a) + uint64_t(b));
      case TOp::Sub: return int64_t(uint64_t(a) - uint64_t(b));
      case TOp::Mul: return int64_t(uint64_t(a) * uint64_t(b));
      case TOp::IDiv:
      case TOp::Mod:
        if (b == 0) ThrowRuntime(c.Engine, "EDivByZero", "Division by zero", Row, Col);
        // Divisor -1 is handled apart because the smallest int64 divided by -1 overflows in C++;
        // negating through uint64 wraps it to itself, and the remainder is always 0.
        if (b == -1) return Op == TOp::IDiv ? int64_t(0 - uint64_t(a)) : 0;
        // C++ truncates toward zero: -7 div 2 is -3 and -7 mod 2 is -1.
        return Op == TOp::IDiv ? a / b : a % b;
      case TOp::And: return a & b;
      case TOp::Or: return a | b;
      case TOp::Xor: return a ^ b;
      // Counts outside 0..63 give 0 rather than undefined behaviour; shr is logical, so -1 shr 60
      // is 15.
      case TOp::Shl: return (b < 0 || b > 63) ? 0 : int64_t(uint64_t(a) << b);
      case TOp::Shr: return (b < 0 || b > 63) ? 0 : int64_t(uint64_t(a) >> b);
      default: return 0;
    }
  }
};

struct TFloatBin : TExpr {
  TExpr *A = nullptr, *B = nullptr;
  TOp Op = TOp::Add;
  TScriptValue Eval(TRunCtx& c) override { return TScriptValue::FromFloat(EvalFloat(c)); }
  double EvalFloat(TRunCtx& c) override {
    double a = A->EvalFloat(c), b = B->EvalFloat(c);
    switch (Op) {
      case TOp::Add: return a + b;
      case TOp::Sub: return a - b;
      case TOp::Mul: return a * b;
      case TOp::Div:
        // Only a divisor exactly equal to zero raises (-0.0 does too); a tiny nonzero divisor can
        // still give infinity.
        if (b == 0.0) ThrowRuntime(c.Engine, "EDivByZero", "Division by zero", Row, Col);
        return a / b;
      default: return 0;
    }
  }
};

// Comparison of two operands of one kind: 0 integers/ordinals, 1 floats, 2 strings.
template <int Kind>
struct TCompare : TExpr {
  TExpr *A = nullptr, *B = nullptr;
  TOp Op = TOp::Eq;
  TScriptValue Eval(TRunCtx& c) override { return TScriptValue::FromBool(EvalBool(c)); }
  bool EvalBool(TRunCtx& c) override {
    int r;
    if constexpr (Kind == 0) {
      int64_t a = A->EvalInt(c), b = B->EvalInt(c);
      r = a < b ? -1 : a > b ? 1 : 0;
    } else if constexpr (Kind == 1) {
      double a = A->EvalFloat(c), b = B->EvalFloat(c);
      // When an operand is NaN neither test holds, so r is 0 and the comparison behaves as equal.
      r = a < b ? -1 : a > b ? 1 : 0;
    } else {
      const QString a = A->EvalStr(c);
      // Compares UTF-16 code units case-sensitively, so 'B' < 'a'.
      r = QString::compare(a, B->EvalStr(c), Qt::CaseSensitive);
    }
    switch (Op) {
      case TOp::Eq: return r == 0;
      case TOp::Ne: return r != 0;
      case TOp::Lt: return r < 0;
      case TOp::Gt: return r > 0;
      case TOp::Le: return r <= 0;
      default: return r >= 0;
    }
  }
};

struct TBoolBin : TExpr {
  TExpr *A = nullptr, *B = nullptr;
  TOp Op = TOp::And;
  TScriptValue Eval(TRunCtx& c) override { return TScriptValue::FromBool(EvalBool(c)); }
  bool EvalBool(TRunCtx& c) override {
    // And and Or short-circuit: the right operand is not evaluated when the left one decides.
    if (Op == TOp::And) return A->EvalBool(c) && B->EvalBool(c);
    if (Op == TOp::Or) return A->EvalBool(c) || B->EvalBool(c);
    // Held as int so ordering comparisons of Booleans work, with False < True.
    const int a = A->EvalBool(c);  // left operand first: calls in either side may change state
    const int b = B->EvalBool(c);
    switch (Op) {
      case TOp::Xor:
      case TOp::Ne: return a != b;
      case TOp::Eq: return a == b;
      case TOp::Lt: return a < b;
      case TOp::Gt: return a > b;
      case TOp::Le: return a <= b;
      default: return a >= b;
    }
  }
};

struct TStrConcat : TExpr {
  TExpr *A = nullptr, *B = nullptr;
  TScriptValue Eval(TRunCtx& c) override { return TScriptValue::FromStr(EvalStr(c)); }
  QString EvalStr(TRunCtx& c) override {
    QString a = A->EvalStr(c);  // left operand first: calls in either side may change state
    return a + B->EvalStr(c);
  }
};

struct TNotExpr : TExpr {
  TExpr* A = nullptr;
  // True: logical not of a Boolean; false: bitwise complement of an integer, so not 5 is -6.
  bool IsBool = true;
  TScriptValue Eval(TRunCtx& c) override {
    return IsBool ? TScriptValue::FromBool(!A->EvalBool(c)) : TScriptValue::FromInt(~A->EvalInt(c));
  }
  bool EvalBool(TRunCtx& c) override { return !A->EvalBool(c); }
  int64_t EvalInt(TRunCtx& c) override { return ~A->EvalInt(c); }
};

struct TNegExpr : TExpr {
  TExpr* A = nullptr;
  bool IsFloat = false;
  TScriptValue Eval(TRunCtx& c) override {
    return IsFloat ? TScriptValue::FromFloat(-A->EvalFloat(c)) : TScriptValue::FromInt(EvalInt(c));
  }
  // Negated through uint64 so negating the smallest int64 wraps to itself instead of overflowing.
  int64_t EvalInt(TRunCtx& c) override { return int64_t(0 - uint64_t(A->EvalInt(c))); }
  double EvalFloat(TRunCtx& c) override { return -A->EvalFloat(c); }
};

// Element of an array (static arrays subtract their low bound) with a range check.
// An element of a container value (an array item, a record field): every way of reading or
// referring to it goes through the derived node's Elem(c, hold).
template <class Derived>
struct TElementExpr : TExpr {
  TExpr* Base = nullptr;
  // One cache per node, replaced on each evaluation of a temporary container.
  std::shared_ptr<TScriptBox> Temp;  // keeps a temporary container alive while its element is used
  // Static dispatch to the derived Elem; a null hold means the caller does not keep the container
  // box itself.
  TScriptValue* At(TRunCtx& c, std::shared_ptr<TScriptBox>* hold) { return static_cast<Derived*>(this)->Elem(c, hold); }
  TScriptValue Eval(TRunCtx& c) override { return *At(c, nullptr); }
  int64_t EvalInt(TRunCtx& c) override { return At(c, nullptr)->i; }
  double EvalFloat(TRunCtx& c) override { return At(c, nullptr)->d; }
  bool EvalBool(TRunCtx& c) override { return At(c, nullptr)->b; }
  QString EvalStr(TRunCtx& c) override { return At(c, nullptr)->s; }
  TScriptValue* Ref(TRunCtx& c) override { return At(c, nullptr); }
  TScriptValue* RefHold(TRunCtx& c, std::shared_ptr<TScriptBox>& h) override { return At(c, &h); }
  // An element can be assigned only when its container is an l-value.
  bool IsLValue() const override { return Base->IsLValue(); }
};

struct TIndexExpr : TElementExpr<TIndexExpr> {
  TExpr* Index = nullptr;
  int64_t Lo = 0;
  TScriptArray* Box(TRunCtx& c, std::shared_ptr<TScriptBox>* hold) {
    std::shared_ptr<TScriptBox> keep;
    TScriptArray* arr;
    // A variable or other l-value container is reached through its storage, without copying the
    // value.
    if (Base->IsLValue()) {
      TScriptValue* v = Base->Ref(c);
      arr = static_cast<TScriptArray*>(v->box.get());
      if (hold) *hold = v->box;
    } else {
      TScriptValue v = Base->Eval(c);
      keep = v.box;
      arr = static_cast<TScriptArray*>(v.box.get());
      // a temporary array stays alive in the caller's hold (or in this expression's cache)
      if (hold) *hold = keep; else Temp = keep;
    }
    return arr;
  }
  TScriptValue* Elem(TRunCtx& c, std::shared_ptr<TScriptBox>* hold) {
    // The index is evaluated before the container.
    int64_t i = Index->EvalInt(c);
    TScriptArray* arr = Box(c, hold);
    // A value with no box counts as zero elements, so any index fails; with Lo 1 and three items,
    // index 4 gives 4-1 = 3 >= 3 and raises ERangeError.
    int64_t n = arr ? int64_t(arr->Items.size()) : 0;
    if (i - Lo < 0 || i - Lo >= n)
      ThrowRuntime(c.Engine, "ERangeError", QStringLiteral("Index out of range (%1)").arg(i), Row, Col);
    return &arr->Items[size_t(i - Lo)];
  }
};

struct TFieldExpr : TElementExpr<TFieldExpr> {
  int Index = 0;
  // Records are stored as a TScriptArray whose Items are the fields in order; Index picks one
  // without a range check.
  TScriptValue* Elem(TRunCtx& c, std::shared_ptr<TScriptBox>* hold) {
    if (Base->IsLValue()) {
      TScriptValue* v = Base->Ref(c);
      if (hold) *hold = v->box;
      return &static_cast<TScriptArray*>(v->box.get())->Items[size_t(Index)];
    }
    TScriptValue v = Base->Eval(c);
    // A temporary record is always cached in Temp and also handed to hold when asked.
    Temp = v.box;
    if (hold) *hold = v.box;
    return &static_cast<TScriptArray*>(v.box.get())->Items[size_t(Index)];
  }
};

// s[i] of a string: the character code.
struct TStrIndexExpr : TExpr {
  TExpr *Base = nullptr, *Index = nullptr;
  TScriptValue Eval(TRunCtx& c) override { return TScriptValue::FromInt(EvalInt(c)); }
  int64_t EvalInt(TRunCtx& c) override {
    int64_t i = Index->EvalInt(c);
    // A string l-value is indexed in place instead of being copied first.
    if (Base->IsLValue()) return At(c, Base->Ref(c)->s, i);
    return At(c, Base->EvalStr(c), i);
  }
  int64_t At(TRunCtx& c, const QString& s, int64_t i) {
    // Strings are 1-based: index 1 of "abc" gives 97, while 0 or 4 raise ERangeError.
    if (i < 1 || i > s.size())
      ThrowRuntime(c.Engine, "ERangeError", QStringLiteral("Index out of range (%1)").arg(i), Row, Col);
    return s[qsizetype(i - 1)].unicode();
  }
};

// ---- statements --------------------------------------------------------------------------------

struct TBlockStmt : TStmt {
  // CheckStop runs before each statement; the first non-Normal flow ends the block and travels up
  // to the enclosing loop or routine.
  std::vector<TStmt*> Items;
  TFlow Exec(TRunCtx& c) override {
    for (TStmt* s : Items) {
      CheckStop(c);
      TFlow f = s->Exec(c);
      if (f != TFlow::Normal) return f;
    }
    return TFlow::Normal;
  }
};

struct TLambdaStmt : TStmt {
  TExecFn Fn;
  TFlow Exec(TRunCtx& c) override { return Fn(c); }
};

struct TExprStmt : TStmt {
  TExpr* E = nullptr;
  // The value is discarded; the expression runs for its effects, such as a call.
  TFlow Exec(TRunCtx& c) override { E->Eval(c); return TFlow::Normal; }
};

// Assignment; Kind 0 any value, 1 integer/ordinal, 2 float, 3 Boolean, 4 string.
template <int Kind>
struct TAssignStmt : TStmt {
  TExpr *Target = nullptr, *Value = nullptr;
  // In each kind the value is computed before the target's storage is looked up, so the pointer is
  // not held while the value is evaluated.
  TFlow Exec(TRunCtx& c) override {
    if constexpr (Kind == 0) {
      TScriptValue v = Value->Eval(c);
      *Target->Ref(c) = std::move(v);
    } else if constexpr (Kind == 1) {
      int64_t v = Value->EvalInt(c);
      TScriptValue* p = Target->Ref(c);
      // The kind tag is set explicitly, overwriting whatever kind the slot held before.
      p->k = TScriptValue::Int;
      p->i = v;
    } else if constexpr (Kind == 2) {
      double v = Value->EvalFloat(c);
      TScriptValue* p = Target->Ref(c);
      p->k = TScriptValue::Float;
      p->d = v;
    } else if constexpr (Kind == 3) {
      bool v = Value->EvalBool(c);
      TScriptValue* p = Target->Ref(c);
      p->k = TScriptValue::Bool;
      p->i = 0;
      p->b = v;
    } else {
      QString v = Value->EvalStr(c);
      TScriptValue* p = Target->Ref(c);
      p->k = TScriptValue::Str;
      p->s = std::move(v);
    }
    return TFlow::Normal;
  }
};

// s := s + a + b ...: appends in place, so building a long string is linear.
struct TAppendStmt : TStmt {
  TExpr* Target = nullptr;
  std::vector<TExpr*> Parts;
  TFlow Exec(TRunCtx& c) override {
    // One part is appended directly, without building an intermediate string.
    if (Parts.size() == 1) {
      QString v = Parts[0]->EvalStr(c);
      Target->Ref(c)->s.append(v);
      return TFlow::Normal;
    }
    // Parts are evaluated left to right into one buffer, then appended once after all evaluation
    // is done.
    QString all;
    for (TExpr* e : Parts) all.append(e->EvalStr(c));
    Target->Ref(c)->s.append(all);
    return TFlow::Normal;
  }
};

struct TIfStmt : TStmt {
  TExpr* Cond = nullptr;
  TStmt *Then = nullptr, *Else = nullptr;
  TFlow Exec(TRunCtx& c) override {
    // A null branch stands for an empty statement.
    if (Cond->EvalBool(c)) return Then ? Then->Exec(c) : TFlow::Normal;
    return Else ? Else->Exec(c) : TFlow::Normal;
  }
};

struct TWhileStmt : TStmt {
  TExpr* Cond = nullptr;
  TStmt* Body = nullptr;
  bool Repeat = false;  // repeat ... until Cond
  TFlow Exec(TRunCtx& c) override {
    // The body runs at least once and the loop ends when Cond becomes true; Continue just moves on
    // to the test.
    if (Repeat) {
      for (;;) {
        CheckStop(c);
        TFlow f = Body->Exec(c);
        if (f == TFlow::Break) break;
        if (f == TFlow::Exit) return f;
        if (Cond->EvalBool(c)) break;
      }
      return TFlow::Normal;
    }
    // Continue falls through to the next test of Cond; Break leaves the loop and Exit is passed
    // upward.
    while (Cond->EvalBool(c)) {
      CheckStop(c);
      TFlow f = Body ? Body->Exec(c) : TFlow::Normal;
      if (f == TFlow::Break) break;
      if (f == TFlow::Exit) return f;
    }
    return TFlow::Normal;
  }
};

struct TForStmt : TStmt {
  TExpr *Var = nullptr, *From = nullptr, *To = nullptr;
  TStmt* Body = nullptr;
  bool Down = false;
  TFlow Exec(TRunCtx& c) override {
    // Both bounds are evaluated once, so changing them in the body does not change the count.
    int64_t a = From->EvalInt(c), b = To->EvalInt(c);
    TScriptValue* v = Var->Ref(c);
    // An empty range runs zero times and leaves the variable untouched: for i := 5 to 1 never
    // enters.
    if (Down ? a < b : a > b) return TFlow::Normal;
    // The loop ends on x == b after the body instead of testing past the bound, so a bound at the
    // int64 limit cannot overflow; 1 to 3 runs x = 1, 2, 3.
    for (int64_t x = a;; Down ? --x : ++x) {
      // The variable is rewritten each pass, so assigning to it in the body does not change the
      // iteration.
      v->k = TScriptValue::Int;
      v->i = x;
      CheckStop(c);
      TFlow f = Body ? Body->Exec(c) : TFlow::Normal;
      if (f == TFlow::Break) break;
      if (f == TFlow::Exit) return f;
      if (x == b) break;
    }
    return TFlow::Normal;
  }
};

// Break, Continue and Exit: returns its flow, which blocks pass up until a loop or routine handles
// it.
struct TFlowStmt : TStmt {
  TFlow F = TFlow::Break;
  TFlow Exec(TRunCtx&) override { return F; }
};

}  // namespace zeb
