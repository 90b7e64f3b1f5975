/*
 * Compiles Pascal-like script text into a tree of executable nodes by recursive descent, and
 * defines the call, property, case, try, raise and exit nodes that the compiler builds. TCompiler
 * keeps the token vector and a cursor. Its parse methods advance the cursor, look names up through
 * the scope chain, check and coerce types, and allocate nodes through Mk, so the program owns
 * them, or the engine when no program is given. Constant subexpressions are evaluated during
 * compilation through Fold and ConstValue. CompileProgram compiles a whole program into a
 * TProgram, and ParseDeclaration reads a single routine or property header against the engine
 * registry. At run time nodes work on a TRunCtx, and the call and handler nodes save and restore
 * its Frame, Depth and Handling around the code they run.
 */
#include "script/engine/script_compiler.h"

#include "script/engine/script_lexer.h"
#include "script/engine/script_nodes.h"
#include "script/engine/script_runtime.h"

#include <unordered_set>

namespace zeb {

namespace {

using TSymbol = TScriptEngine::TSymbol;
using TScope = TScriptEngine::TScope;
using TProgram = TScriptEngine::TProgram;

// TNestGuard counts against this limit. ParseType, ParseStatement, ParseExpr and ParseFactor each
// open one level, so every parenthesised subexpression costs about two levels (ParseExpr plus
// ParseFactor). Roughly a hundred nested parentheses therefore hit the limit and produce a compile
// error rather than deep native recursion.
constexpr int kMaxNesting = 200;
// 2^22 = 4,194,304 elements. The limit applies to the total element count of a static array
// declaration and to the length SetLength may give a dynamic array.
constexpr int64_t kMaxArrayElems = int64_t(1) << 22;

// ExpectIdent and the section loops refuse these words as names. They are matched against a
// token's Key, the form that all case-insensitive lookups here use. The set is built once, on the
// first call.
const std::unordered_set<QString>& Reserved() {
  static const std::unordered_set<QString> r = {
      "and", "array", "as", "begin", "case", "const", "div", "do", "downto", "else", "end", "except",
      "finally", "for", "function", "if", "in", "is", "mod", "nil", "not", "of", "or", "procedure",
      "program", "record", "repeat", "set", "shl", "shr", "then", "to", "try", "type", "until", "uses",
      "var", "while", "with", "xor", "raise", "constructor", "property", "class", "label", "goto"};
  return r;
}

// Returns the live object in v. A nil value or an object whose Freed flag is set becomes a script
// EAccessViolation, reported at (row, col) and not at the callee.
TScriptObject* CheckObject(TRunCtx& c, const TScriptValue& v, int row, int col) {
  TScriptObject* o = v.AsObject();
  if (!o) ThrowRuntime(c.Engine, "EAccessViolation", QStringLiteral("Access to a nil object"), row, col);
  if (o->Freed) ThrowRuntime(c.Engine, "EAccessViolation", QStringLiteral("Access to a freed object"), row, col);
  return o;
}

// ---- call nodes ----

// Runs script routine R with the arguments of a call at node `at`; parent is the frame of the
// routine's lexically enclosing block.
inline TScriptValue CallScriptRoutine(TRunCtx& c, const TNode* at, TRoutine* R, const std::vector<TExpr*>& Args,
                                      TFrame* parent) {
  // Checked before any argument is evaluated, so unbounded script recursion ends as a catchable
  // script EStackOverflow at the call site and does not exhaust the native stack.
  if (c.Depth >= kMaxCallDepth) ThrowRuntime(c.Engine, "EStackOverflow", QStringLiteral("Stack overflow"), at->Row, at->Col);
  TFrame f;
  // The slot layout follows ParseRoutine's declaration order: parameter i in slot i, then Result,
  // then locals. The loops below depend on that order.
  f.Slots.resize(R->SlotTypes.size());
  // Keeps alive every box that RefHold creates for a var argument, such as a temporary holding an
  // element. The reference placed in the slot points into that box, so it must outlive the call,
  // and this vector lives until the function returns.
  std::vector<std::shared_ptr<TScriptBox>> holds;
  const size_t np = R->Sig.Params.size();
  // Arguments are evaluated left to right while c.Frame is still the caller's frame, so the
  // argument expressions see the caller's variables and not the callee's fresh slots.
  for (size_t i = 0; i < np; ++i) {
    if (R->Sig.Params[i].ByRef) {
      holds.emplace_back();
      // A var parameter's slot holds a reference to the caller's storage, so writes inside the
      // routine land directly in the caller's variable.
      f.Slots[i] = TScriptValue::MakeRef(Args[i]->RefHold(c, holds.back()));
    } else {
      f.Slots[i] = Args[i]->Eval(c);
    }
  }
  // Result and the locals start at the default value of their declared type. They do not inherit
  // values from earlier calls.
  for (size_t i = np; i < f.Slots.size(); ++i) f.Slots[i] = DefaultValue(R->SlotTypes[i]);
  // The static parent is what lets a nested routine reach its enclosing routine's variables
  // through Hops parent links.
  f.Parent = parent;
  TFrame* saved = c.Frame;
  c.Frame = &f;
  ++c.Depth;
  // Frame and Depth are restored on both paths. When a script exception leaves the body, a
  // TTryStmt further up then sees the caller's frame and depth again.
  try {
    R->Body->Exec(c);
  } catch (...) {
    c.Frame = saved;
    --c.Depth;
    throw;
  }
  c.Frame = saved;
  --c.Depth;
  // The result is moved out of the local frame before that frame is destroyed. A procedure
  // (ResultSlot < 0) yields an empty value.
  return R->ResultSlot >= 0 ? std::move(f.Slots[size_t(R->ResultSlot)]) : TScriptValue();
}

struct TCallScript : TExpr {
  TRoutine* R = nullptr;
  std::vector<TExpr*> Args;
  // CallRoutine sets Hops. A callee declared at main level (Level 1) gets -1, and otherwise Hops =
  // level - (Level - 1). Example: B is declared inside main-level A, so B has Level 2. A call from
  // A's body (level 1) gives 1 - 1 = 0, meaning the current frame. A recursive call from B's own
  // body (level 2) gives 1, one step up to A's frame.
  int Hops = 0;  // from the caller's frame to the callee's static parent; -1: the main frame
  TScriptValue Eval(TRunCtx& c) override {
    TFrame* parent;
    if (Hops < 0) {
      parent = c.Global;
    } else {
      parent = c.Frame;
      for (int h = Hops; h > 0; --h) parent = parent->Parent;
    }
    return CallScriptRoutine(c, this, R, Args, parent);
  }
  // No fast path here: the routine runs through Eval and the integer part of its result is read.
  int64_t EvalInt(TRunCtx& c) override { return Eval(c).i; }
};

// Builds the argument vector of a host routine or method, calls it, writes var arguments back.
struct THostArgs {
  // at: the calling node, whose place a host error is reported at
  static TScriptValue Call(TRunCtx& c, const TNode* at, const std::vector<TExpr*>& args, const TScriptSignature& sig,
                           const std::function<TScriptValue(TScriptArgs&)>& fn) {
    // Arguments go into a separate vector. A var argument is copied in from its reference and
    // remembered in refs, so the host routine can modify a[i] freely and the value is written back
    // only after the call returns.
    TScriptArgs a(args.size());
    std::vector<TScriptValue*> refs(args.size(), nullptr);
    // Holds any boxes RefHold needs for var arguments for the whole duration of the host call, so
    // the pointers kept in refs stay valid until the write-back.
    std::vector<std::shared_ptr<TScriptBox>> holds(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
      if (sig.Params[i].ByRef) {
        refs[i] = args[i]->RefHold(c, holds[i]);
        a[i] = *refs[i];
      } else {
        a[i] = args[i]->Eval(c);
      }
    }
    TScriptValue r;
    // A TScriptError thrown by host code becomes a script exception of the same class name and
    // message, placed at the calling node's position so the script can handle it with try..except.
    try {
      r = fn(a);
    } catch (const TScriptError& e) {
      ThrowRuntime(c.Engine, e.ClassName, e.Message, at->Row, at->Col);
    }
    // This runs after a successful call and before the write-back, so if it raises, the var
    // arguments keep their previous values.
    c.Engine->RaiseCallbackFailure();  // a handler the routine called back failed
    for (size_t i = 0; i < args.size(); ++i)
      if (refs[i]) *refs[i] = NormalizeValue(std::move(a[i]), sig.Params[i].Type);
    // A function's result is normalised to its declared result type. A procedure returns whatever
    // the host routine returned, untouched.
    return sig.Result ? NormalizeValue(std::move(r), sig.Result) : r;
  }
};

struct TCallHost : TExpr {
  const TScriptSignature* Sig = nullptr;
  const TScriptRoutine* Fn = nullptr;
  std::vector<TExpr*> Args;
  // Sig and Fn point at the signature and function stored in the host symbol (see
  // ParseDesignator), so that symbol must outlive the compiled program.
  TScriptValue Eval(TRunCtx& c) override { return THostArgs::Call(c, this, Args, *Sig, *Fn); }
};

// A call through a procedural value. Only routines of the program's main level (and host
// routines) become procedural values, so the callee's static parent is always the main frame.
struct TCallProc : TExpr {
  TExpr* Target = nullptr;
  const TScriptSignature* Sig = nullptr;
  std::vector<TExpr*> Args;
  TScriptValue Eval(TRunCtx& c) override {
    // The evaluated value is held for the whole call. Without it, a procedural value produced by a
    // temporary expression could drop its box while the routine is still running.
    const TScriptValue fv = Target->Eval(c);  // keeps the routine's box alive during the call
    auto* p = dynamic_cast<TScriptProcBox*>(fv.box.get());
    if (!p)
      ThrowRuntime(c.Engine, "EAccessViolation", QStringLiteral("Access violation: call of a nil procedural value"), Row, Col);
    // Global and Token are stamped by RoutineRef from the program that created the value. A value
    // carried over from another program, or from one whose token has expired, is refused instead
    // of being run against the wrong frame.
    if (p->Global != c.Global || p->Token.expired())
      ThrowRuntime(c.Engine, "EAccessViolation",
                   QStringLiteral("Access violation: procedural value of another script"), Row, Col);
    // Script routines called through a value are always given the global frame as static parent.
    // This holds because RoutineRef accepts only main-level routines.
    if (p->R) return CallScriptRoutine(c, this, p->R, Args, c.Global);
    return THostArgs::Call(c, this, Args, *p->HostSig, *p->HostFn);
  }
};

// Two nil values are equal, and nil never equals a routine. Two non-nil values are compared by the
// routine they name through SameRoutine, not by box identity.
bool SameProcValue(const TScriptValue& a, const TScriptValue& b) {
  auto* x = dynamic_cast<TScriptProcBox*>(a.box.get());
  auto* y = dynamic_cast<TScriptProcBox*>(b.box.get());
  if (!x || !y) return !x && !y;
  return x->SameRoutine(*y);
}

struct TCallMethod : TExpr {
  TExpr* Obj = nullptr;                      // null: constructor called on CtorClass
  const TScriptClassInfo* CtorClass = nullptr;
  const TScriptMethodInfo* M = nullptr;
  std::vector<TExpr*> Args;
  TScriptValue Eval(TRunCtx& c) override {
    // A constructor call has no object expression. A fresh object of CtorClass is created first
    // and passed to the host method as self. The shared pointer keeps it alive across the call.
    std::shared_ptr<TScriptObject> made;
    TScriptObject* self;
    TScriptValue objVal;
    if (Obj) {
      // objVal keeps the receiver's box referenced for the whole method call, even if the method
      // causes the variable it came from to be reassigned.
      objVal = Obj->Eval(c);
      self = CheckObject(c, objVal, Row, Col);
    } else {
      made = std::make_shared<TScriptObject>(CtorClass);
      self = made.get();
    }
    const TScriptMethod& fn = M->Fn;
    TScriptValue r = THostArgs::Call(c, this, Args, M->Sig, [&](TScriptArgs& a) { return fn(self, a); });
    // A constructor may return its own object. If it returns none (a non-object value or nil), the
    // object made above becomes the result, so TClass.Create always yields an object unless the
    // host raises.
    if (!Obj && M->IsConstructor) {
      if (r.k == TScriptValue::Object && r.box) return r;
      return TScriptValue::FromObject(made);
    }
    return r;
  }
};

struct TPropGet : TExpr {
  TExpr* Obj = nullptr;
  const TScriptPropInfo* P = nullptr;
  std::vector<TExpr*> Index;
  TScriptValue Eval(TRunCtx& c) override {
    // The evaluation order is object, then each index expression left to right, then the read. A
    // nil or freed object fails before any index is evaluated.
    TScriptValue ov = Obj->Eval(c);
    TScriptObject* self = CheckObject(c, ov, Row, Col);
    TScriptArgs idx;
    for (TExpr* e : Index) idx.push_back(e->Eval(c));
    TScriptValue r;
    try {
      // The read value is normalised to the property's declared type, so callers can rely on the
      // value kind that Type promises.
      r = NormalizeValue(P->Read(self, idx), P->Type);
    } catch (const TScriptError& e) {
      ThrowRuntime(c.Engine, e.ClassName, e.Message, Row, Col);
    }
    // Checked after the read, as for host calls, so a failure raised inside a callback during the
    // getter surfaces at this node.
    c.Engine->RaiseCallbackFailure();
    return r;
  }
};

struct TPropSet : TStmt {
  TPropGet* Get = nullptr;
  TExpr* Value = nullptr;
  TFlow Exec(TRunCtx& c) override {
    // Only the parts of the TPropGet node are reused here, never its Eval. That is why write-only
    // properties, which have no Read, can still be assigned. Order: object, indexes, then value.
    TScriptValue ov = Get->Obj->Eval(c);
    TScriptObject* self = CheckObject(c, ov, Row, Col);
    TScriptArgs idx;
    for (TExpr* e : Get->Index) idx.push_back(e->Eval(c));
    TScriptValue v = Value->Eval(c);
    try {
      Get->P->Write(self, idx, v);
    } catch (const TScriptError& e) {
      ThrowRuntime(c.Engine, e.ClassName, e.Message, Row, Col);
    }
    c.Engine->RaiseCallbackFailure();  // e.g. an OnChange the new value set off
    return TFlow::Normal;
  }
};

struct TStrCharSet : TStmt {
  TExpr *Base = nullptr, *Index = nullptr, *Value = nullptr;
  TFlow Exec(TRunCtx& c) override {
    // Index and value are evaluated before the string reference is taken, because evaluating them
    // may run script code that changes the variable's storage.
    int64_t i = Index->EvalInt(c);
    int64_t ch = Value->EvalInt(c);
    TScriptValue* p = Base->Ref(c);
    // Indexing is 1-based and checked against the current length. Example: for s = 'abc', s[2] :=
    // 'x' writes p->s[1] and gives 'axc', while s[4] := 'x' raises ERangeError.
    if (i < 1 || i > p->s.size())
      ThrowRuntime(c.Engine, "ERangeError", QStringLiteral("Index out of range (%1)").arg(i), Row, Col);
    // The character value is cut to 16 bits by the char16_t conversion.
    p->s[qsizetype(i - 1)] = QChar(char16_t(ch));
    return TFlow::Normal;
  }
};

struct TIncExpr : TExpr {
  TExpr *Target = nullptr, *By = nullptr;
  int Sign = 1;
  TScriptValue Eval(TRunCtx& c) override {
    // Without a step argument the step is 1, and Dec uses Sign = -1.
    int64_t by = By ? By->EvalInt(c) : 1;
    TScriptValue* p = Target->Ref(c);
    p->k = TScriptValue::Int;
    // The sum is computed in unsigned 64-bit arithmetic and cast back, so stepping past the end
    // wraps around instead of relying on signed overflow. Example: Inc of 9223372036854775807
    // gives -9223372036854775808.
    p->i = int64_t(uint64_t(p->i) + uint64_t(Sign * by));
    // Returns an empty value. IsCall lists TIncExpr, so Inc and Dec stand as statements.
    return TScriptValue();
  }
};

struct TCaseStmt : TStmt {
  TExpr* Sel = nullptr;
  bool IsStr = false;
  struct TLabel { int64_t Lo, Hi; QString S; size_t Branch; };
  std::vector<TLabel> Labels;
  std::vector<TStmt*> Branches;
  TStmt* Else = nullptr;
  // Labels are tried in the order they were declared and the first match wins. Example: with
  // labels 1..3 -> branch 0 and 5 -> branch 1, v = 5 runs branch 1, and v = 4 runs Else, or
  // nothing when there is no else part.
  TFlow Exec(TRunCtx& c) override {
    if (IsStr) {
      QString s = Sel->EvalStr(c);
      // A string case compares with QString equality, so matching is exact and case-sensitive.
      for (const TLabel& l : Labels)
        if (l.S == s) return Branches[l.Branch]->Exec(c);
    } else {
      int64_t v = Sel->EvalInt(c);
      for (const TLabel& l : Labels)
        if (v >= l.Lo && v <= l.Hi) return Branches[l.Branch]->Exec(c);
    }
    // With no matching label and no else part the statement does nothing and yields Normal flow.
    return Else ? Else->Exec(c) : TFlow::Normal;
  }
};

struct TTryStmt : TStmt {
  TStmt* Body = nullptr;
  TStmt* Finally = nullptr;  // try..finally
  struct THandler { const TScriptClassInfo* Cls; TExpr* Var; TStmt* Body; };
  std::vector<THandler> Handlers;  // try..except with "on" handlers
  TStmt* ExceptBody = nullptr;     // plain except part, or the "else" of the handlers
  bool IsExcept = false;
  TFlow Exec(TRunCtx& c) override {
    // try..finally: on an exception the finally part runs and the exception is re-thrown
    // unchanged. On a normal exit the finally part's flow wins whenever it is not Normal.
    if (!IsExcept) {
      TFlow f;
      try {
        f = Body->Exec(c);
      } catch (...) {
        Finally->Exec(c);
        throw;
      }
      TFlow g = Finally->Exec(c);
      // Example: the body ends with Break and the finally part with Normal, so Break is returned.
      // If the finally part executes Exit, Exit replaces the body's Break.
      return g != TFlow::Normal ? g : f;
    }
    // Depth and frame are captured before the body runs. A raise from inside nested calls may
    // unwind past code that does not restore them, and the handler must run with the frame and
    // depth of this try statement.
    const int depth = c.Depth;
    TFrame* frame = c.Frame;
    try {
      return Body->Exec(c);
    } catch (TScriptRaise& r) {
      c.Depth = depth;
      c.Frame = frame;
      auto exc = r.Exc;
      for (const THandler& h : Handlers) {
        // Handlers are tried in order and the first whose class the exception inherits from wins.
        // An "on Exception" written before a more specific handler therefore takes every
        // exception, including the specific ones.
        if (!exc->Class->InheritsFrom(h.Cls)) continue;
        // The "on E: X" variable is set to the exception object before the handler body runs, so
        // the body can read its properties.
        if (h.Var) *h.Var->Ref(c) = TScriptValue::FromObject(exc);
        return RunHandler(c, exc, h.Body);
      }
      // With no matching handler, the else part of the handlers runs, or the whole except part
      // when there were no "on" handlers.
      if (ExceptBody) return RunHandler(c, exc, ExceptBody);
      if (Handlers.empty()) return TFlow::Normal;
      // "on" handlers without an else part and with no match re-throw the same exception to the
      // next try statement out.
      throw;
    }
  }
  // The exception is pushed onto Handling so that a bare "raise" inside the body can re-throw it.
  // It is popped on both the normal and the throwing path, which keeps nested handlers stacked
  // correctly.
  TFlow RunHandler(TRunCtx& c, const std::shared_ptr<TScriptObject>& exc, TStmt* body) {
    c.Handling.push_back(exc);
    try {
      TFlow f = body->Exec(c);
      c.Handling.pop_back();
      return f;
    } catch (...) {
      c.Handling.pop_back();
      throw;
    }
  }
};

struct TRaiseStmt : TStmt {
  TExpr* Exc = nullptr;  // null: raise the exception being handled again
  TFlow Exec(TRunCtx& c) override {
    if (!Exc) {
      // The compiler allows a bare raise only lexically inside an except part, but Handling is
      // still checked, and an empty stack raises a plain Exception instead of touching an empty
      // vector.
      if (c.Handling.empty()) ThrowRuntime(c.Engine, "Exception", QStringLiteral("No exception to raise again"), Row, Col);
      throw TScriptRaise{c.Handling.back(), Row, Col};
    }
    TScriptValue v = Exc->Eval(c);
    // Only the check matters: a nil or freed object becomes an access violation instead of being
    // raised.
    TScriptObject* o = CheckObject(c, v, Row, Col);
    (void)o;
    // The box is known to hold a script object after the check, so the static cast is sound. The
    // raise carries this statement's position.
    throw TScriptRaise{std::static_pointer_cast<TScriptObject>(v.box), Row, Col};
  }
};

struct TExitStmt : TStmt {
  TStmt* SetResult = nullptr;
  TFlow Exec(TRunCtx& c) override {
    // Exit(value) first stores the value in Result. The Exit flow then travels up through the
    // enclosing statements to the routine body.
    if (SetResult) SetResult->Exec(c);
    return TFlow::Exit;
  }
};

// ---- the compiler ----

class TCompiler {
public:
  // Built-in types are looked up once by name and cached, so later checks can compare type
  // pointers directly, as in from == to or a->Type == tEmptySet.
  TCompiler(TScriptEngine& e, TProgram* p, TScope* s) : E(e), P(p), scope(s) {
    tInt = E.FindType("integer");
    tInt64 = E.FindType("int64");
    tFloat = E.FindType("extended");
    tBool = E.FindType("boolean");
    tChar = E.FindType("char");
    tStr = E.FindType("string");
    tVoid = E.FindType("$void");
    tNil = E.FindType("$nil");
    tAoc = E.FindType("$arrayofconst");
    tEmptySet = E.FindType("$emptyset");
  }

  // E is the engine. P is null when ParseDeclaration parses a lone header, and Mk and NewType then
  // give their objects to the engine instead.
  TScriptEngine& E;
  TProgram* P;
  // scope is the innermost scope for lookups and declarations. It is swapped for routine bodies
  // and for "on E: X" handlers.
  TScope* scope;
  std::vector<TToken> T;
  // pos is the cursor into T. The parse methods only move it forward, except for the single step
  // back in ParseDeclaration.
  size_t pos = 0;
  // level is 0 in the main block and one more inside each routine body. VarAccess and CallRoutine
  // compute frame hops from it.
  int level = 0;
  TRoutine* routine = nullptr;
  // The slot list that NewSlot appends to: P->GlobalSlotTypes in the main block, or the routine's
  // SlotTypes inside a body.
  std::vector<TScriptType*>* slotList = nullptr;
  // loopDepth guards Break and Continue, nest counts TNestGuard levels, and handlerDepth guards a
  // bare raise.
  int loopDepth = 0, nest = 0, handlerDepth = 0;
  struct TWith { TExpr* Base; TScriptType* Type; };
  // Active with contexts, innermost last. Each holds the temporary that carries the with
  // expression's value, along with its type.
  std::vector<TWith> withs;
  // Assignments for initialised local variables that are waiting for ParseBlock to put them at the
  // start of the block's statements.
  std::vector<TStmt*> pendingInits;
  // Lets an assignment to a function's name from a nested routine reach the Result of an enclosing
  // function that is still being compiled.
  std::vector<TRoutine*> routineStack;  // routines whose bodies are being compiled
  TScriptType *tInt, *tInt64, *tFloat, *tBool, *tChar, *tStr, *tVoid, *tNil, *tAoc, *tEmptySet;

  // -- tokens --
  const TToken& Cur() const { return T[pos]; }
  // Lookahead is clamped to the last token, so Peek near the end of the text returns that token
  // instead of reading past the vector.
  const TToken& Peek(size_t k = 1) const { return T[std::min(pos + k, T.size() - 1)]; }
  // Compilation stops at the first error: Fail throws TCompileError with the token's row and
  // column, and nothing catches it inside the compiler.
  [[noreturn]] void Fail(const QString& msg, const TToken& at) { throw TCompileError{msg, at.Row, at.Col}; }
  [[noreturn]] void Fail(const QString& msg) { Fail(msg, Cur()); }
  // Keywords are matched on Key and symbols on Text, so keywords match in any letter case.
  bool IsKw(const char* kw) const { return Cur().Kind == TToken::Ident && Cur().Key == QLatin1String(kw); }
  bool IsSym(const char* s) const { return Cur().Kind == TToken::Sym && Cur().Text == QLatin1String(s); }
  bool AcceptKw(const char* kw) { if (IsKw(kw)) { ++pos; return true; } return false; }
  bool AcceptSym(const char* s) { if (IsSym(s)) { ++pos; return true; } return false; }
  void ExpectKw(const char* kw) {
    if (!AcceptKw(kw)) Fail(QStringLiteral("'%1' expected").arg(QLatin1String(kw)));
  }
  void ExpectSym(const char* s) {
    if (!AcceptSym(s)) Fail(QStringLiteral("'%1' expected").arg(QLatin1String(s)));
  }
  QString ExpectIdent() {
    // Returns Text, the spelling as written, which is kept for declarations and messages. Lookups
    // use Key.
    if (Cur().Kind != TToken::Ident || Reserved().count(Cur().Key)) Fail(QStringLiteral("Identifier expected"));
    return T[pos++].Text;
  }

  // -- nodes --
  template <class N>
  N* Mk(const TToken& at) {
    N* n = new N;
    n->Row = at.Row;
    n->Col = at.Col;
    // Every node is owned by the program's node list, or by the engine when there is no program.
    // The parser keeps only raw pointers.
    if (P) P->Nodes.emplace_back(n);
    else E.Keep(n);
    return n;
  }
  TScriptType* NewType(TK k) {
    TScriptType* t;
    // Types follow the same ownership rule as nodes: they belong to the program if there is one,
    // otherwise to the engine.
    if (P) {
      P->Types.push_back(std::make_unique<TScriptType>());
      t = P->Types.back().get();
    } else {
      t = E.NewType();
    }
    t->K = k;
    return t;
  }
  // Literal nodes carry IsConst, which Fold, ConstValue and the folding of enclosing expressions
  // depend on.
  TExpr* Const(const TScriptValue& v, TScriptType* t, const TToken& at) {
    auto* n = Mk<TConstExpr>(at);
    n->V = v;
    n->Type = t;
    n->IsConst = true;
    return n;
  }
  TScriptValue ConstValue(TExpr* e, const TToken& at) {
    // Anything not marked IsConst is refused here, for example a variable used as an array bound
    // or case label.
    if (!e->IsConst) Fail(QStringLiteral("Constant expression expected"), at);
    if (auto* c = dynamic_cast<TConstExpr*>(e)) return c->V;
    // A constant expression is evaluated at compile time in a throwaway context whose stop flag is
    // never set. This works only because IsConst expressions read no variables and need no frame.
    std::atomic<bool> never{false};
    TRunCtx c;
    c.Stop = &never;
    c.Engine = &E;
    try {
      return e->Eval(c);
    } catch (const TScriptRaise& r) {
      auto* x = dynamic_cast<TExceptionObject*>(r.Exc.get());
      Fail(x ? x->Message : QStringLiteral("Invalid constant expression"), at);
    }
  }
  // Replaces a constant expression that is not already a literal with a literal node holding its
  // value. Example: in 2 * 3 + 1, MakeArith folds 2 * 3 to the literal 6, then 6 + 1 to 7, so a
  // single constant node remains.
  TExpr* Fold(TExpr* e, const TToken& at) {
    if (!e->IsConst || dynamic_cast<TConstExpr*>(e)) return e;
    return Const(ConstValue(e, at), e->Type, at);
  }

  // A named type prints its name. An anonymous type gets a description built from its parts, for
  // example "array[1..3] of " followed by the element type's name. These texts appear only in
  // error messages.
  static QString TypeName(const TScriptType* t) {
    if (!t->Name.isEmpty()) return t->Name;
    switch (t->K) {
      case TK::DynArray: return QStringLiteral("array of ") + TypeName(t->Elem);
      case TK::OpenArray: return QStringLiteral("array of ") + TypeName(t->Elem);
      case TK::StaticArray: return QStringLiteral("array[%1..%2] of %3").arg(t->Lo).arg(t->Hi).arg(TypeName(t->Elem));
      case TK::Set: return t->Elem ? QStringLiteral("set of ") + TypeName(t->Elem) : QStringLiteral("set");
      case TK::Record: return QStringLiteral("record");
      case TK::Proc: return SigText(t->Sig);
      default: return QStringLiteral("?");
    }
  }
  static QString ParamKind(const TScriptParam& p) {
    // out is tested before var because ParseParams sets ByRef for out parameters as well.
    return p.IsOut ? QStringLiteral("out") : p.ByRef ? QStringLiteral("var") : p.IsConst ? QStringLiteral("const") : QStringLiteral("value");
  }
  // "function(const s: String): String" / "procedure(var i: Integer)"
  static QString SigText(const TScriptSignature& sig) {
    // Value parameters print no kind word, so a parameter appears as "s: String" unless it is var,
    // out or const.
    QString t = sig.Result ? QStringLiteral("function") : QStringLiteral("procedure");
    if (!sig.Params.empty()) {
      QStringList ps;
      for (const TScriptParam& p : sig.Params) {
        const QString kind = ParamKind(p);
        ps << (kind == QLatin1String("value") ? QString() : kind + u' ') + p.Name + QStringLiteral(": ") + TypeName(p.Type);
      }
      t += u'(' + ps.join(QStringLiteral("; ")) + u')';
    }
    if (sig.Result) t += QStringLiteral(": ") + TypeName(sig.Result);
    return t;
  }
  // Why a routine of signature got cannot stand for one of signature want (empty when it can):
  // the same number of parameters with the same kinds and types, and the same result.
  static QString SigMismatch(const TScriptSignature& want, const TScriptSignature& got) {
    // The checks run in this order: function versus procedure, parameter count, each parameter's
    // kind then its type, then the result type. The first difference found is the reason returned.
    // Parameter names are never compared, so function(a: Integer) fits function(b: Integer).
    if ((want.Result == nullptr) != (got.Result == nullptr))
      return want.Result ? QStringLiteral("a function is needed, not a procedure")
                         : QStringLiteral("a procedure is needed, not a function");
    if (want.Params.size() != got.Params.size())
      return QStringLiteral("%1 parameters needed, not %2").arg(want.Params.size()).arg(got.Params.size());
    for (size_t i = 0; i < want.Params.size(); ++i) {
      const TScriptParam &w = want.Params[i], &g = got.Params[i];
      if (ParamKind(w) != ParamKind(g))
        return QStringLiteral("parameter %1 must be a %2 parameter, not %3").arg(i + 1).arg(ParamKind(w), ParamKind(g));
      if (!SameType(w.Type, g.Type))
        return QStringLiteral("parameter %1 must be of type %2, not %3").arg(i + 1).arg(TypeName(w.Type), TypeName(g.Type));
    }
    if (want.Result && !SameType(want.Result, got.Result))
      return QStringLiteral("the result must be of type %1, not %2").arg(TypeName(want.Result), TypeName(got.Result));
    return QString();
  }
  static bool SameType(const TScriptType* a, const TScriptType* b) {
    // Equality is structural for the kinds listed. Two separately written "array of Integer" types
    // are the same, and all Int types match each other regardless of Lo and Hi. Records, static
    // arrays, sets and enumerations match only when they are the very same type object.
    if (a == b) return true;
    if (a->K != b->K) return false;
    switch (a->K) {
      case TK::Int: case TK::Float: case TK::Str: case TK::Char: case TK::Bool: return true;
      case TK::DynArray: case TK::OpenArray: return SameType(a->Elem, b->Elem);
      case TK::Class: return a->Cls == b->Cls;
      case TK::Proc: return SigMismatch(a->Sig, b->Sig).isEmpty();
      default: return false;
    }
  }

  // Converts e to type `to` where the language allows it implicitly.
  TExpr* Coerce(TExpr* e, TScriptType* to, const TToken& at) {
    // Identical type objects need no conversion. Every other pairing must appear in the table
    // below, and a pairing that is not listed falls through to the mismatch error at the end.
    TScriptType* from = e->Type;
    if (from == to) return e;
    // A parameterless procedural function used where its result type is wanted is called first,
    // and then its result is coerced instead of the procedural value.
    if (from->K == TK::Proc && to->K != TK::Proc)
      if (TExpr* call = AutoCall(e)) return Coerce(call, to, at);
    switch (to->K) {
      case TK::Int: case TK::Bool: case TK::Str:
        // Same kind is enough, so values of integer subrange types are passed between each other
        // and to Integer without any range check.
        if (from->K == to->K) return e;
        // Char widens to String through a conversion node, which is folded when the character is
        // constant.
        if (to->K == TK::Str && from->K == TK::Char) {
          auto* n = Mk<TCharToStr>(at);
          n->A = e;
          n->Type = tStr;
          n->IsConst = e->IsConst;
          return Fold(n, at);
        }
        break;
      case TK::Float:
        if (from->K == TK::Float) return e;
        // Integer widens to Float. Float never narrows implicitly to Integer.
        if (from->K == TK::Int) {
          auto* n = Mk<TIntToFloat>(at);
          n->A = e;
          n->Type = to;
          n->IsConst = e->IsConst;
          return Fold(n, at);
        }
        break;
      case TK::Char:
        if (from->K == TK::Char) return e;
        // A constant string of exactly one character becomes a Char constant, for example the
        // folded result of '' + 'x'. A string with any other length fails, and so does any
        // non-constant string.
        if (from->K == TK::Str && e->IsConst) {
          TScriptValue v = ConstValue(e, at);
          if (v.s.size() == 1) return Const(TScriptValue::FromInt(v.s[0].unicode()), to, at);
        }
        break;
      case TK::Enum:
        if (from == to) return e;
        break;
      case TK::Set:
        // The empty set [] fits every set type. Other sets must have compatible element types
        // according to SameOrdinal.
        if (from == tEmptySet) return e;
        if (from->K == TK::Set && SameOrdinal(from->Elem, to->Elem)) return e;
        break;
      case TK::Class:
        if (from->K == TK::Nil) return e;
        // Only upcasts are implicit: a subclass object fits a base-class variable. The other
        // direction needs "as" or a type cast.
        if (from->K == TK::Class && from->Cls->InheritsFrom(to->Cls)) return e;
        break;
      case TK::DynArray:
        if (from->K == TK::Nil) return e;
        if (from->K == TK::DynArray && SameType(from->Elem, to->Elem)) return e;
        break;
      case TK::OpenArray:
        // An open array parameter accepts dynamic, static and open arrays, provided the element
        // types are the same.
        if ((from->K == TK::DynArray || from->K == TK::StaticArray || from->K == TK::OpenArray) &&
            SameType(from->Elem, to->Elem))
          return e;
        break;
      case TK::ArrayOfConst:
        if (from->K == TK::ArrayOfConst) return e;
        break;
      case TK::Proc:
        if (from->K == TK::Nil) return e;
        // Procedural values must match signatures exactly. The mismatch message then adds
        // SigMismatch's reason, for example "2 parameters needed, not 1".
        if (from->K == TK::Proc) {
          const QString why = SigMismatch(to->Sig, from->Sig);
          if (why.isEmpty()) return e;
          Fail(QStringLiteral("Type mismatch: expected %1, found %2 (%3)").arg(TypeName(to), TypeName(from), why), at);
        }
        break;
      default:
        break;
    }
    Fail(QStringLiteral("Type mismatch: expected %1, found %2").arg(TypeName(to), TypeName(from)), at);
  }
  static bool SameOrdinal(const TScriptType* a, const TScriptType* b) {
    // A null element type (the empty set's) is compatible with any element type. Enumerations must
    // be the very same type. Any other pair compares only the kind, so set of 0..9 and set of
    // 10..20 are compatible, but a set of Char and a set of Integer are not.
    if (!a || !b) return true;
    if (a->K == TK::Enum || b->K == TK::Enum) return a == b;
    return a->K == b->K;
  }
  // Value aggregates read from a variable are copied when assigned or passed by value.
  TExpr* CopyIfAggregate(TExpr* e, const TToken& at) {
    // Only value aggregates, plus open arrays, that are read from a place are wrapped. A temporary
    // value is not stored anywhere else, so it is used as it is.
    if (!e->Type->IsValueAggregate() && e->Type->K != TK::OpenArray) return e;
    if (!e->IsLValue()) return e;
    auto* n = Mk<TLambdaExpr>(at);
    n->Type = e->Type;
    const TScriptType* t = e->Type;
    // The clone happens on every evaluation, so each assignment or by-value call gets its own copy
    // rather than the variable's current storage.
    n->Fn = [e, t](TRunCtx& c) { return CloneValue(e->Eval(c), t); };
    return n;
  }

  // -- variables --
  int NewSlot(TScriptType* t) {
    // The slot index is the position in the active list, global or routine, and that is the index
    // the frame's Slots vector uses at run time.
    slotList->push_back(t);
    return int(slotList->size() - 1);
  }
  TExpr* VarAccess(const TSymbol* s, const TToken& at) {
    TExpr* e;
    // Hops is the number of static-parent steps from the current frame to the frame that owns the
    // variable. Example: a variable of a level-1 routine read inside a routine nested in it (level
    // 2) has Hops 1.
    auto make = [&](auto* n) { n->Slot = s->Slot; n->Hops = level - s->Level; return n; };
    // The variable node is chosen by where the variable lives: a negative level (a symbol outside
    // the program's levels), the current routine, the main program (level 0), or an outer routine
    // reached through Hops. The second template argument is true for var parameters, whose slot
    // holds a reference.
    if (s->Level < 0) {
      e = make(Mk<TVarExpr<3, false>>(at));
    } else if (s->Level == level) {
      e = s->ByRef ? static_cast<TExpr*>(make(Mk<TVarExpr<0, true>>(at))) : make(Mk<TVarExpr<0, false>>(at));
    } else if (s->Level == 0) {
      e = make(Mk<TVarExpr<1, false>>(at));
    } else {
      e = s->ByRef ? static_cast<TExpr*>(make(Mk<TVarExpr<2, true>>(at))) : make(Mk<TVarExpr<2, false>>(at));
    }
    e->Type = s->Type;
    // ReadOnly carries const parameters through to the assignment checks in ParseStatement and
    // ParseArg.
    e->ReadOnly = s->ReadOnly;
    return e;
  }
  TSymbol* DeclareVar(const QString& name, TScriptType* t, const TToken& at) {
    // Only the current scope is checked for duplicates, so a local may shadow a global or a host
    // name of the same name.
    CheckRedeclared(name, at);
    TSymbol* s = scope->Add(name, TSymbol::SVar);
    s->Type = t;
    s->Level = level;
    s->Slot = NewSlot(t);
    return s;
  }
  void CheckRedeclared(const QString& name, const TToken& at) {
    // Scope names are stored in lower case, so Count and count clash.
    if (scope->Names.contains(name.toLower())) Fail(QStringLiteral("Duplicate identifier '%1'").arg(name), at);
  }
  // An unnamed slot that is never entered in a scope, so script code cannot refer to it. ParseWith
  // keeps each with expression's value here.
  TExpr* TempVar(TScriptType* t, const TToken& at) {
    TSymbol tmp;
    tmp.Type = t;
    tmp.Level = level;
    tmp.Slot = NewSlot(t);
    return VarAccess(&tmp, at);
  }

  // One level of nesting for as long as it lives: a text nested too deeply is refused instead of
  // running the compiler out of stack.
  struct TNestGuard {
    TCompiler& C;
    TNestGuard(TCompiler& c, const char* what) : C(c) {
      if (++C.nest > kMaxNesting) C.Fail(QStringLiteral("%1 nested too deeply").arg(QLatin1String(what)));
    }
    // The destructor also runs while Fail's exception unwinds, so nest stays balanced for any code
    // that catches the error.
    ~TNestGuard() { --C.nest; }
    TNestGuard(const TNestGuard&) = delete;
    TNestGuard& operator=(const TNestGuard&) = delete;
  };

  // ---------------------------------------------------------------------------------------------
  // types
  TScriptType* ParseType() {
    // The forms are tried in order: procedural type, enumeration, array, record, set, type name,
    // and finally a subrange such as 1..10.
    const TNestGuard guard(*this, "Types");
    const TToken at = Cur();
    if (IsKw("procedure") || IsKw("function")) {
      const bool isFunction = IsKw("function");
      ++pos;
      TScriptType* t = NewType(TK::Proc);
      ParseParams(t->Sig);
      if (isFunction) {
        ExpectSym(":");
        t->Sig.Result = ParseType();
      }
      // Procedural types name plain routines only. "of object" method pointers are refused here.
      if (IsKw("of")) Fail(QStringLiteral("Method pointers ('of object') are not supported"));
      return t;
    }
    // Each enumeration name becomes a constant in the current scope, holding its position.
    // Example: (Red, Green, Blue) gives Red = 0, Green = 1, Blue = 2, with Lo = 0 and Hi = 2.
    if (AcceptSym("(")) {  // enumeration
      TScriptType* t = NewType(TK::Enum);
      do {
        const TToken nt = Cur();
        QString name = ExpectIdent();
        CheckRedeclared(name, nt);
        TSymbol* s = scope->Add(name, TSymbol::SConst);
        s->Type = t;
        s->Value = TScriptValue::FromInt(t->EnumNames.size());
        t->EnumNames << name;
      } while (AcceptSym(","));
      ExpectSym(")");
      t->Lo = 0;
      t->Hi = t->EnumNames.size() - 1;
      return t;
    }
    if (AcceptKw("array")) {
      if (AcceptSym("[")) {
        std::vector<std::pair<int64_t, int64_t>> dims;
        std::vector<TScriptType*> idxTypes;
        do {
          int64_t lo, hi;
          TScriptType* it = ParseOrdinalRange(&lo, &hi);
          // Each dimension needs hi >= lo and at most 2^24 = 16,777,216 entries. The product of
          // all dimensions is checked separately just below.
          if (hi < lo || hi - lo >= (int64_t(1) << 24)) Fail(QStringLiteral("Invalid array bounds"), at);
          dims.push_back({lo, hi});
          idxTypes.push_back(it);
        } while (AcceptSym(","));
        ExpectSym("]");
        ExpectKw("of");
        TScriptType* elem = ParseType();
        // The total starts from the length of a static-array element type. Example: array[1..1000,
        // 1..1000] gives 1,000,000 elements and is accepted, while array[1..3000, 1..3000] gives
        // 9,000,000, which is more than 4,194,304, and fails.
        int64_t total = elem->K == TK::StaticArray ? elem->Hi - elem->Lo + 1 : 1;
        for (auto& d : dims) {
          total *= d.second - d.first + 1;
          if (total > kMaxArrayElems) Fail(QStringLiteral("Array too large"), at);
        }
        // The types are built from the last dimension outwards, so array[1..2, 1..3] of T becomes
        // array[1..2] of array[1..3] of T, and a[i, j] indexes the same way as a[i][j].
        for (size_t i = dims.size(); i-- > 0;) {
          TScriptType* t = NewType(TK::StaticArray);
          t->Lo = dims[i].first;
          t->Hi = dims[i].second;
          t->Elem = elem;
          elem = t;
        }
        return elem;
      }
      ExpectKw("of");
      TScriptType* t = NewType(TK::DynArray);
      t->Elem = ParseType();
      return t;
    }
    if (AcceptKw("record")) {
      TScriptType* t = NewType(TK::Record);
      // Fields keep their declared order, which is the Index that FieldOf and TFieldExpr use. The
      // ";" after the last field may be left out.
      while (!IsKw("end")) {
        QStringList names;
        std::vector<TToken> toks;
        do {
          toks.push_back(Cur());
          names << ExpectIdent();
        } while (AcceptSym(","));
        ExpectSym(":");
        TScriptType* ft = ParseType();
        for (int i = 0; i < names.size(); ++i) {
          // Field names are compared without regard to case, against every field declared so far,
          // including fields from earlier groups.
          for (auto& f : t->Fields)
            if (f.Name.compare(names[i], Qt::CaseInsensitive) == 0)
              Fail(QStringLiteral("Duplicate identifier '%1'").arg(names[i]), toks[size_t(i)]);
          t->Fields.push_back({names[i], ft});
        }
        if (!AcceptSym(";")) break;
      }
      ExpectKw("end");
      return t;
    }
    if (AcceptKw("set")) {
      ExpectKw("of");
      const TToken bt = Cur();
      TScriptType* b = ParseType();
      if (!b->IsOrdinal()) Fail(QStringLiteral("Ordinal type expected"), bt);
      // a set holds ordinals 0..255; Char sets keep the codes up to 255 like byte-char sets do
      if (b->K != TK::Char && (b->Lo < 0 || b->Hi > 255)) Fail(QStringLiteral("Sets may have at most 256 elements"), bt);
      TScriptType* t = NewType(TK::Set);
      t->Elem = b;
      return t;
    }
    if (Cur().Kind == TToken::Ident && !Reserved().count(Cur().Key)) {
      TSymbol* s = scope->Find(Cur().Key);
      // A type name that is followed by ".." is not taken as a type here and is left to the range
      // parser below.
      if (s && s->K == TSymbol::SType && !(Peek().Kind == TToken::Sym && Peek().Text == "..")) {
        ++pos;
        // In string[n] the length is parsed and thrown away, so the type stays the plain string
        // type.
        if (s->Type->K == TK::Str && AcceptSym("[")) {  // string[n]
          ParseExpr();
          ExpectSym("]");
        }
        return s->Type;
      }
      // An identifier that names something other than a type, such as a constant, falls through to
      // the subrange parser, as in Low..High.
      if (!s) Fail(QStringLiteral("Unknown type '%1'").arg(Cur().Text));
    }
    int64_t lo, hi;
    TScriptType* base = ParseOrdinalRange(&lo, &hi);
    return base;
  }
  // "lo..hi" or an ordinal type name: the bounds and the ordinal type.
  TScriptType* ParseOrdinalRange(int64_t* lo, int64_t* hi) {
    const TToken at = Cur();
    if (Cur().Kind == TToken::Ident) {
      TSymbol* s = scope->Find(Cur().Key);
      if (s && s->K == TSymbol::SType) {
        ++pos;
        // Any type of kind Int is refused as an index type, including a named integer subrange.
        // Char, Boolean and enumeration types are accepted and give their own Lo and Hi.
        if (!s->Type->IsOrdinal() || s->Type->K == TK::Int) Fail(QStringLiteral("Invalid array bounds"), at);
        *lo = s->Type->Lo;
        *hi = s->Type->Hi;
        return s->Type;
      }
    }
    TExpr* a = ParseSimple();
    ExpectSym("..");
    const TToken bt = Cur();
    TExpr* b = ParseSimple();
    if (!a->Type->IsOrdinal()) Fail(QStringLiteral("Ordinal type expected"), at);
    // The upper bound is coerced to the lower bound's type, and both must be constants.
    b = Coerce(b, a->Type, bt);
    *lo = ConstValue(a, at).i;
    *hi = ConstValue(b, bt).i;
    // Char and enumeration ranges keep their base type. Integer bounds produce a fresh Int type
    // carrying the bounds: for example, 1..10 gives Lo = 1 and Hi = 10.
    if (a->Type->K == TK::Char || a->Type->K == TK::Enum) return a->Type;
    TScriptType* t = NewType(TK::Int);
    t->Lo = *lo;
    t->Hi = *hi;
    return t;
  }

  // ---------------------------------------------------------------------------------------------
  // declarations
  void ParseParams(TScriptSignature& sig) {
    // A missing parameter list and "()" both leave the signature without parameters.
    if (!AcceptSym("(")) return;
    if (AcceptSym(")")) return;
    do {
      // A mode keyword applies to every name in its group: in "var a, b: Integer" both are var
      // parameters.
      bool byRef = false, isOut = false, isConst = false;
      if (AcceptKw("var")) byRef = true;
      else if (AcceptKw("out")) byRef = isOut = true;
      else if (AcceptKw("const")) isConst = true;
      QStringList names;
      std::vector<TToken> toks;
      do {
        toks.push_back(Cur());
        names << ExpectIdent();
      } while (AcceptSym(","));
      ExpectSym(":");
      TScriptType* t;
      // Open arrays and "array of const" exist only as parameter types. An array of const
      // parameter uses the single shared tAoc type.
      if (AcceptKw("array")) {
        ExpectKw("of");
        if (AcceptKw("const")) {
          t = tAoc;
        } else {
          t = NewType(TK::OpenArray);
          t->Elem = ParseType();
        }
      } else {
        t = ParseType();
      }
      TScriptValue def;
      bool hasDef = false;
      // A default value needs a value or const parameter. The default is coerced to the parameter
      // type and must be constant, and the same value is used for every name in the group.
      if (IsSym("=") && byRef) Fail(QStringLiteral("Default values are allowed only for value and const parameters"));
      if (AcceptSym("=")) {
        const TToken at = Cur();
        TExpr* d = Coerce(ParseExprFor(t), t, at);
        def = ConstValue(d, at);
        hasDef = true;
      }
      for (int i = 0; i < names.size(); ++i) {
        // Duplicate parameter names are checked without regard to case across the whole signature,
        // not only within the group.
        for (auto& p : sig.Params)
          if (p.Name.compare(names[i], Qt::CaseInsensitive) == 0)
            Fail(QStringLiteral("Duplicate identifier '%1'").arg(names[i]), toks[size_t(i)]);
        TScriptParam p;
        p.Name = names[i];
        p.Type = t;
        p.ByRef = byRef;
        p.IsOut = isOut;
        p.IsConst = isConst;
        p.HasDefault = hasDef;
        p.Default = def;
        sig.Params.push_back(p);
      }
    } while (AcceptSym(";"));
    ExpectSym(")");
  }

  void ParseConstSection() {
    while (Cur().Kind == TToken::Ident && !Reserved().count(Cur().Key)) {
      const TToken nt = Cur();
      QString name = ExpectIdent();
      // The variable is declared before its initialiser is parsed. The initialiser becomes an
      // assignment through AddInit, and the resulting variable is not read-only.
      if (AcceptSym(":")) {  // typed constant: an initialised variable
        TScriptType* t = ParseType();
        ExpectSym("=");
        TSymbol* s = DeclareVar(name, t, nt);
        TExpr* init = ParseTypedConst(t);
        AddInit(s, init, nt);
      } else {
        ExpectSym("=");
        const TToken at = Cur();
        // For an untyped constant the value is computed now, and the symbol takes the expression's
        // type. The name is checked and added only afterwards, so it cannot appear in its own
        // expression.
        TExpr* e = ParseExpr();
        TScriptValue v = ConstValue(e, at);
        CheckRedeclared(name, nt);
        TSymbol* s = scope->Add(name, TSymbol::SConst);
        s->Type = e->Type;
        s->Value = v;
      }
      ExpectSym(";");
    }
  }
  TExpr* ParseTypedConst(TScriptType* t) {
    const TToken at = Cur();
    // A static array typed constant needs exactly Hi - Lo + 1 comma-separated items in
    // parentheses, nested for further dimensions. Example: array[1..2, 1..2] of Integer = ((1, 2),
    // (3, 4)).
    if (t->K == TK::StaticArray) {
      ExpectSym("(");
      std::vector<TExpr*> items;
      for (int64_t i = t->Lo; i <= t->Hi; ++i) {
        items.push_back(ParseTypedConst(t->Elem));
        if (i < t->Hi) ExpectSym(",");
      }
      ExpectSym(")");
      auto* n = Mk<TLambdaExpr>(at);
      n->Type = t;
      // The items are evaluated into a new array each time the initialiser runs, so every
      // execution of the initialiser gets its own array.
      n->Fn = [items](TRunCtx& c) {
        auto a = std::make_shared<TScriptArray>();
        for (TExpr* e : items) a->Items.push_back(e->Eval(c));
        return TScriptValue::FromArray(a);
      };
      return n;
    }
    // Any other type needs a constant that coerces to t, and the result is stored as a literal of
    // exactly type t.
    TExpr* e = Coerce(ParseExprFor(t), t, at);
    return Const(ConstValue(e, at), t, at);
  }
  void AddInit(TSymbol* s, TExpr* init, const TToken& at) {
    // Main-level variables of a program go into GlobalInits by slot. Every other initialised
    // variable becomes an assignment that ParseBlock places at the start of its block, so it runs
    // again on every call of the routine.
    if (level == 0 && P) {
      P->GlobalInits.push_back({s->Slot, init});
    } else {
      TExpr* target = VarAccess(s, at);
      pendingInits.push_back(MakeAssign(target, init, at));
    }
  }

  void ParseVarSection() {
    while (Cur().Kind == TToken::Ident && !Reserved().count(Cur().Key)) {
      QStringList names;
      std::vector<TToken> toks;
      do {
        toks.push_back(Cur());
        names << ExpectIdent();
      } while (AcceptSym(","));
      ExpectSym(":");
      TScriptType* t = ParseType();
      std::vector<TSymbol*> syms;
      for (int i = 0; i < names.size(); ++i) syms.push_back(DeclareVar(names[i], t, toks[size_t(i)]));
      if (AcceptSym("=")) {
        // "a, b: Integer = 0" is refused. An initialiser may follow only a single name.
        if (syms.size() != 1) Fail(QStringLiteral("Only one variable can be initialised"));
        AddInit(syms[0], ParseTypedConst(t), toks[0]);
      }
      ExpectSym(";");
    }
  }

  void ParseTypeSection() {
    while (Cur().Kind == TToken::Ident && !Reserved().count(Cur().Key)) {
      const TToken nt = Cur();
      QString name = ExpectIdent();
      ExpectSym("=");
      TScriptType* t = ParseType();
      // An anonymous type takes the first name it is given, which then appears in messages.
      // Example: after type TInts = array of Integer, TypeName prints TInts. An alias of an
      // already named type keeps the original name.
      if (t->Name.isEmpty()) t->Name = name;
      CheckRedeclared(name, nt);
      scope->Add(name, TSymbol::SType)->Type = t;
      ExpectSym(";");
    }
  }

  void ParseRoutine(bool isFunction) {
    const TToken nt = Cur();
    QString name = ExpectIdent();
    TScriptSignature sig;
    bool hasParams = IsSym("(");
    ParseParams(sig);
    if (isFunction) {
      if (AcceptSym(":")) sig.Result = ParseType();
    }
    ExpectSym(";");
    bool forward = false;
    // Directives may follow in any order. Only "forward" has an effect here, and the others are
    // read and ignored.
    for (;;) {  // directives
      if (AcceptKw("forward")) { forward = true; ExpectSym(";"); continue; }
      if (AcceptKw("overload") || AcceptKw("stdcall") || AcceptKw("register") || AcceptKw("cdecl")) {
        ExpectSym(";");
        continue;
      }
      break;
    }
    TRoutine* r = nullptr;
    // An existing name is accepted only as the definition of a forward-declared routine that has
    // no body yet. Any other existing name, or a second forward declaration, is a duplicate.
    if (auto it = scope->Names.find(name.toLower()); it != scope->Names.end()) {
      TSymbol* s = *it;
      if (s->K != TSymbol::SRoutine || s->Routine->Defined || forward)
        Fail(QStringLiteral("Duplicate identifier '%1'").arg(name), nt);
      r = s->Routine;
      // The definition may leave out the parameter list and then keeps the forward signature. When
      // it does give one, only the parameter count is compared.
      if (hasParams && sig.Params.size() != r->Sig.Params.size())
        Fail(QStringLiteral("Declaration of '%1' differs from its forward declaration").arg(name), nt);
    } else {
      if (isFunction && !sig.Result) Fail(QStringLiteral("':' expected"));
      P->Routines.push_back(std::make_unique<TRoutine>());
      r = P->Routines.back().get();
      r->Name = name;
      r->Sig = sig;
      // A main-level routine gets Level 1. CallRoutine maps that to Hops -1, the global frame, and
      // RoutineRef accepts only that level.
      r->Level = level + 1;
      r->DeclRow = nt.Row;
      r->DeclCol = nt.Col;
      scope->Add(name, TSymbol::SRoutine)->Routine = r;
    }
    // A forward declaration creates only the symbol. CheckForwards later requires a body for it.
    if (forward) return;
    r->Defined = true;
    // body
    P->Scopes.push_back(std::make_unique<TScope>());
    TScope* inner = P->Scopes.back().get();
    inner->Parent = scope;
    TScope* savedScope = scope;
    TRoutine* savedRoutine = routine;
    auto* savedSlots = slotList;
    // State of the enclosing block is saved and reset, so a body starts with no with members, none
    // of its parent's pending initialisers and loop depth 0. A Break in the body therefore cannot
    // refer to a loop outside the routine.
    auto savedWiths = std::move(withs);
    auto savedInits = std::move(pendingInits);
    int savedLoop = loopDepth;
    withs.clear();
    pendingInits.clear();
    loopDepth = 0;
    scope = inner;
    routine = r;
    slotList = &r->SlotTypes;
    ++level;
    // Parameters are declared first, so parameter i lands in slot i, which CallScriptRoutine and
    // InvokeRoutine rely on. Result comes next, followed by the locals.
    r->SlotTypes.clear();
    for (auto& p : r->Sig.Params) {
      // Parameters live in the routine's own scope at the new level. var and out parameters are
      // marked ByRef so that VarAccess reads through the reference, and const parameters are
      // marked read-only.
      TSymbol* s = DeclareVar(p.Name, p.Type, nt);
      s->ByRef = p.ByRef;
      s->ReadOnly = p.IsConst;
    }
    if (r->Sig.Result) {
      TSymbol* s = DeclareVar(QStringLiteral("Result"), r->Sig.Result, nt);
      r->ResultSlot = s->Slot;
    }
    // The routine stays on the stack while its body is compiled, so assignments to its name, even
    // from nested routines, set its Result.
    routineStack.push_back(r);
    r->Body = ParseBlock();
    routineStack.pop_back();
    ExpectSym(";");
    --level;
    scope = savedScope;
    routine = savedRoutine;
    slotList = savedSlots;
    withs = std::move(savedWiths);
    pendingInits = std::move(savedInits);
    loopDepth = savedLoop;
  }

  // declarations followed by begin..end
  TStmt* ParseBlock() {
    // Declaration sections may come in any order and may repeat before "begin".
    for (;;) {
      if (AcceptKw("const")) ParseConstSection();
      else if (AcceptKw("var")) ParseVarSection();
      else if (AcceptKw("type")) ParseTypeSection();
      else if (AcceptKw("procedure")) ParseRoutine(false);
      else if (AcceptKw("function")) ParseRoutine(true);
      else break;
    }
    if (!IsKw("begin")) Fail(QStringLiteral("'begin' expected"));
    // The initialisers of this block's variables are taken before the statements are parsed and
    // inserted ahead of them, so they run before the first user statement.
    auto inits = std::move(pendingInits);
    pendingInits.clear();
    auto* b = static_cast<TBlockStmt*>(ParseCompound());
    if (!inits.empty()) b->Items.insert(b->Items.begin(), inits.begin(), inits.end());
    return b;
  }

  void CheckForwards(TScope* s) {
    // Only symbols owned by the given scope are checked. ParseProgram calls this for every scope
    // the program created.
    for (auto& sym : s->Owned)
      if (sym->K == TSymbol::SRoutine && !sym->Routine->Defined)
        throw TCompileError{QStringLiteral("Unsatisfied forward declaration of '%1'").arg(sym->Name),
                            sym->Routine->DeclRow, sym->Routine->DeclCol};
  }

  void ParseProgram() {
    P->Scopes.push_back(std::make_unique<TScope>());
    scope = P->Scopes.back().get();
    // The global scope's parent is the engine registry, so host names are visible to scripts and
    // may be shadowed by script declarations.
    scope->Parent = E.Registry();
    P->GlobalScope = scope;
    slotList = &P->GlobalSlotTypes;
    // The program and uses clauses are read and ignored. An "in" part skips exactly one token, the
    // unit's file name.
    if (AcceptKw("program")) {
      ExpectIdent();
      ExpectSym(";");
    }
    if (AcceptKw("uses")) {
      do {
        ExpectIdent();
        while (AcceptSym(".")) ExpectIdent();
        if (AcceptKw("in")) ++pos;  // unit file name
      } while (AcceptSym(","));
      ExpectSym(";");
    }
    P->Main = ParseBlock();
    ExpectSym(".");
    for (auto& sc : P->Scopes) CheckForwards(sc.get());
  }

  // ---------------------------------------------------------------------------------------------
  // statements
  TStmt* ParseCompound() {
    const TToken at = Cur();
    ExpectKw("begin");
    auto* b = Mk<TBlockStmt>(at);
    ParseStatementList(b->Items, {"end"});
    ExpectKw("end");
    return b;
  }
  void ParseStatementList(std::vector<TStmt*>& out, std::initializer_list<const char*> enders) {
    // Empty statements are allowed: ParseStatement returns null at ";" or at an ending keyword, so
    // "begin ; ; end" compiles.
    for (;;) {
      bool atEnd = false;
      for (const char* e : enders) atEnd |= IsKw(e);
      if (atEnd) return;
      if (TStmt* s = ParseStatement()) out.push_back(s);
      if (!AcceptSym(";")) {
        for (const char* e : enders) atEnd |= IsKw(e);
        if (!atEnd) {
          // At the end of the text the message names the first expected ending keyword. Elsewhere
          // a missing separator is reported as "';' expected".
          if (Cur().Kind == TToken::Eof) Fail(QStringLiteral("'%1' expected").arg(QLatin1String(*enders.begin())));
          Fail(QStringLiteral("';' expected"));
        }
        return;
      }
    }
  }
  TStmt* ParseBody() {  // statement after do/then/else
    return ParseStatement();
  }

  TStmt* ParseStatement() {
    const TNestGuard guard(*this, "Statements");
    const TToken at = Cur();
    // Returns null for an empty statement, that is, when the current token is a separator or ends
    // the enclosing construct.
    if (IsSym(";") || IsKw("end") || IsKw("until") || IsKw("except") || IsKw("finally") || IsKw("else"))
      return nullptr;
    if (IsKw("begin")) return ParseCompound();
    if (AcceptKw("if")) {
      auto* s = Mk<TIfStmt>(at);
      const TToken ct = Cur();
      // The condition must become Boolean. A parameterless procedural function used here is called
      // through Coerce.
      s->Cond = Coerce(ParseExpr(), tBool, ct);
      ExpectKw("then");
      s->Then = ParseBody();
      if (AcceptKw("else")) s->Else = ParseBody();
      return s;
    }
    if (AcceptKw("while")) {
      auto* s = Mk<TWhileStmt>(at);
      const TToken ct = Cur();
      s->Cond = Coerce(ParseExpr(), tBool, ct);
      ExpectKw("do");
      ++loopDepth;
      s->Body = ParseBody();
      --loopDepth;
      return s;
    }
    if (AcceptKw("repeat")) {
      // repeat..until reuses TWhileStmt with Repeat set. Its body is a block of statements up to
      // "until".
      auto* s = Mk<TWhileStmt>(at);
      s->Repeat = true;
      auto* b = Mk<TBlockStmt>(at);
      ++loopDepth;
      ParseStatementList(b->Items, {"until"});
      --loopDepth;
      ExpectKw("until");
      const TToken ct = Cur();
      s->Cond = Coerce(ParseExpr(), tBool, ct);
      s->Body = b;
      return s;
    }
    if (AcceptKw("for")) return ParseFor(at);
    if (AcceptKw("case")) return ParseCase(at);
    if (AcceptKw("try")) return ParseTry(at);
    if (AcceptKw("with")) return ParseWith(at);
    if (AcceptKw("raise")) {
      auto* s = Mk<TRaiseStmt>(at);
      if (IsSym(";") || IsKw("end") || IsKw("else") || IsKw("until") || IsKw("except") || IsKw("finally")) {
        // A bare raise is accepted only lexically inside an except part. TRaiseStmt also checks at
        // run time that an exception is being handled.
        if (handlerDepth == 0) Fail(QStringLiteral("'raise' without an exception is allowed only in an exception handler"), at);
        return s;
      }
      const TToken et = Cur();
      TExpr* e = ParseExpr();
      // Only class-typed expressions can be raised. Whether the object is nil is checked when the
      // statement runs.
      if (e->Type->K != TK::Class) Fail(QStringLiteral("Exception object expected"), et);
      s->Exc = e;
      return s;
    }
    if (Cur().Kind == TToken::Ident) {
      // A with member hides a scope name. A record field named like an intrinsic is therefore
      // treated as the field, and Break, Continue or Exit are not recognised in that case.
      TSymbol* sym = FindWith(Cur().Key) ? nullptr : scope->Find(Cur().Key);
      if (sym && sym->K == TSymbol::SIntrinsic) {
        if (sym->IntrinsicId == inBreak || sym->IntrinsicId == inContinue) {
          ++pos;
          // loopDepth is reset for each routine body, so Break and Continue must be inside a loop
          // of the same routine.
          if (loopDepth == 0) Fail(QStringLiteral("'%1' outside a loop").arg(sym->Name), at);
          auto* s = Mk<TFlowStmt>(at);
          s->F = sym->IntrinsicId == inBreak ? TFlow::Break : TFlow::Continue;
          return s;
        }
        if (sym->IntrinsicId == inExit) {
          ++pos;
          auto* s = Mk<TExitStmt>(at);
          // Exit(value) is allowed only in a function. It assigns the value to the current
          // function's Result slot at the current level, then leaves.
          if (AcceptSym("(")) {
            if (!routine || !routine->Sig.Result) Fail(QStringLiteral("Exit with a value outside a function"), at);
            TSymbol res;
            res.Type = routine->Sig.Result;
            res.Level = level;
            res.Slot = routine->ResultSlot;
            const TToken vt = Cur();
            s->SetResult = MakeAssign(VarAccess(&res, at), ParseExprFor(res.Type), vt);
            ExpectSym(")");
          }
          return s;
        }
      }
      // assignment to the function's own name sets its result
      if (sym && sym->K == TSymbol::SRoutine && Peek().Kind == TToken::Sym && Peek().Text == ":=") {
        TRoutine* r = sym->Routine;
        // The function may be the current one or any enclosing one still being compiled. Example:
        // G nested in F (Level 1) assigns F := 5 at level 2, which VarAccess turns into a one-hop
        // access to F's Result.
        if (r->Sig.Result && r->Level <= level && IsEnclosing(r)) {
          ++pos;
          ++pos;
          TSymbol res;
          res.Type = r->Sig.Result;
          res.Level = r->Level;
          res.Slot = r->ResultSlot;
          const TToken vt = Cur();
          return MakeAssign(VarAccess(&res, at), ParseExprFor(res.Type), vt);
        }
      }
    }
    TExpr* d = ParseDesignator();
    if (AcceptSym(":=")) {
      const TToken vt = Cur();
      TExpr* v = ParseExprFor(d->Type);
      // PropAccess produced a read node. For an assignment it becomes a TPropSet that reuses the
      // object and index parts, and it fails early when the property has no setter.
      if (auto* pg = dynamic_cast<TPropGet*>(d)) {
        if (!pg->P->Write) Fail(QStringLiteral("Property '%1' is read-only").arg(pg->P->Name), at);
        auto* s = Mk<TPropSet>(at);
        s->Get = pg;
        s->Value = CopyIfAggregate(Coerce(v, pg->P->Type, vt), vt);
        return s;
      }
      // s[i] := c needs an assignable, writable string place, and the value must coerce to Char.
      if (auto* si = dynamic_cast<TStrIndexExpr*>(d)) {
        if (!si->Base->IsLValue() || si->Base->ReadOnly) Fail(QStringLiteral("Left side cannot be assigned to"), at);
        auto* s = Mk<TStrCharSet>(at);
        s->Base = si->Base;
        s->Index = si->Index;
        s->Value = Coerce(v, tChar, vt);
        return s;
      }
      if (!d->IsLValue()) Fail(QStringLiteral("Left side cannot be assigned to"), at);
      if (d->ReadOnly) Fail(QStringLiteral("Constant parameter cannot be assigned to"), at);
      return MakeAssign(d, v, vt);
    }
    // A procedural value standing alone is called. Apart from that, only call-like nodes may form
    // a statement, so "x;" and "a + b;" are refused.
    if (d->Type->K == TK::Proc && !IsCall(d)) d = CallProc(d, at);  // p; calls the procedural value p
    if (!IsCall(d)) Fail(QStringLiteral("Statement expected"), at);
    auto* s = Mk<TExprStmt>(at);
    s->E = d;
    return s;
  }
  bool IsEnclosing(const TRoutine* r) const {
    return std::find(routineStack.begin(), routineStack.end(), r) != routineStack.end();
  }
  // Void TLambdaExpr nodes count as calls because intrinsics such as WriteLn, SetLength and
  // Include compile to them.
  static bool IsCall(TExpr* e) {
    return dynamic_cast<TCallScript*>(e) || dynamic_cast<TCallHost*>(e) || dynamic_cast<TCallMethod*>(e) ||
           dynamic_cast<TCallProc*>(e) ||
           dynamic_cast<TIncExpr*>(e) || (dynamic_cast<TLambdaExpr*>(e) && e->Type->K == TK::Void);
  }

  TStmt* MakeAssign(TExpr* target, TExpr* value, const TToken& at) {
    // The value is coerced to the target's type and copied when it is an aggregate read from a
    // place. The assignment node is then chosen by the target's kind.
    value = CopyIfAggregate(Coerce(value, target->Type, at), at);
    switch (target->Type->K) {
      case TK::Int: case TK::Char: case TK::Enum: {
        auto* s = Mk<TAssignStmt<1>>(at);
        s->Target = target;
        s->Value = value;
        return s;
      }
      case TK::Float: {
        auto* s = Mk<TAssignStmt<2>>(at);
        s->Target = target;
        s->Value = value;
        return s;
      }
      case TK::Bool: {
        auto* s = Mk<TAssignStmt<3>>(at);
        s->Target = target;
        s->Value = value;
        return s;
      }
      case TK::Str: {
        // s := s + a + b appends in place
        std::vector<TExpr*> parts;
        TExpr* e = value;
        // Walks a left-leaning concatenation chain. Example: s := s + a + b parses as ((s + a) +
        // b), which gives parts [a, b] and leaves e = s.
        while (auto* cat = dynamic_cast<TStrConcat*>(e)) {
          parts.insert(parts.begin(), cat->B);
          e = cat->A;
        }
        // When the leftmost operand is the target variable itself (same non-negative VarKey), the
        // parts are appended in place. s := a + s does not qualify, because a is the leftmost
        // operand.
        if (!parts.empty() && target->VarKey() >= 0 && e->VarKey() == target->VarKey()) {
          auto* s = Mk<TAppendStmt>(at);
          s->Target = target;
          s->Parts = parts;
          return s;
        }
        auto* s = Mk<TAssignStmt<4>>(at);
        s->Target = target;
        s->Value = value;
        return s;
      }
      default: {
        auto* s = Mk<TAssignStmt<0>>(at);
        s->Target = target;
        s->Value = value;
        return s;
      }
    }
  }

  TStmt* ParseFor(const TToken& at) {
    const TToken vt = Cur();
    TExpr* v = ParseDesignator();
    // The control variable must be a simple variable (VarKey >= 0) of an ordinal type. Fields,
    // array elements and properties are refused.
    if (!v->IsLValue() || v->VarKey() < 0 || !v->Type->IsOrdinal())
      Fail(QStringLiteral("For loop control variable must be a simple ordinal variable"), vt);
    ExpectSym(":=");
    auto* s = Mk<TForStmt>(at);
    s->Var = v;
    const TToken ft = Cur();
    // Both bounds are coerced to the variable's type.
    s->From = Coerce(ParseExpr(), v->Type, ft);
    if (AcceptKw("downto")) s->Down = true;
    else ExpectKw("to");
    const TToken tt = Cur();
    s->To = Coerce(ParseExpr(), v->Type, tt);
    ExpectKw("do");
    ++loopDepth;
    s->Body = ParseBody();
    --loopDepth;
    return s;
  }

  TStmt* ParseCase(const TToken& at) {
    auto* s = Mk<TCaseStmt>(at);
    const TToken st = Cur();
    // The selector is auto-called if it is a procedural function. Strings are compared by text,
    // and any other selector must be ordinal.
    TExpr* sel = Called(ParseExpr());
    if (sel->Type->K == TK::Str) s->IsStr = true;
    else if (!sel->Type->IsOrdinal()) Fail(QStringLiteral("Ordinal or string expression expected"), st);
    s->Sel = sel;
    ExpectKw("of");
    while (!IsKw("else") && !IsKw("otherwise") && !IsKw("end")) {
      size_t branch = s->Branches.size();
      do {
        const TToken lt = Cur();
        // Labels must be constants of the selector's type. Labels separated by commas share one
        // branch index.
        TExpr* lo = Coerce(ParseExpr(), sel->Type, lt);
        TCaseStmt::TLabel l;
        l.Branch = branch;
        TScriptValue lv = ConstValue(lo, lt);
        if (s->IsStr) {
          l.S = lv.s;
          l.Lo = l.Hi = 0;
        } else {
          l.Lo = l.Hi = lv.i;
          // Ranges like 1..5 exist only for ordinal selectors. A string label always has Lo = Hi =
          // 0, and only S is compared.
          if (AcceptSym("..")) {
            const TToken ht = Cur();
            l.Hi = ConstValue(Coerce(ParseExpr(), sel->Type, ht), ht).i;
          }
        }
        s->Labels.push_back(l);
      } while (AcceptSym(","));
      ExpectSym(":");
      TStmt* b = ParseStatement();
      // An empty branch, as in "3: ;", gets an empty block so that Branches[l.Branch] is never
      // null.
      if (!b) b = Mk<TBlockStmt>(at);
      s->Branches.push_back(b);
      if (!AcceptSym(";")) break;
    }
    if (AcceptKw("else") || AcceptKw("otherwise")) {
      auto* b = Mk<TBlockStmt>(at);
      ParseStatementList(b->Items, {"end"});
      s->Else = b;
    }
    ExpectKw("end");
    return s;
  }

  TStmt* ParseTry(const TToken& at) {
    auto* s = Mk<TTryStmt>(at);
    auto* body = Mk<TBlockStmt>(at);
    // The protected part is a statement list that ends at "except" or "finally", without its own
    // begin..end.
    ParseStatementList(body->Items, {"except", "finally"});
    s->Body = body;
    if (AcceptKw("finally")) {
      auto* f = Mk<TBlockStmt>(at);
      ParseStatementList(f->Items, {"end"});
      s->Finally = f;
      ExpectKw("end");
      return s;
    }
    ExpectKw("except");
    s->IsExcept = true;
    // handlerDepth covers the whole except part, so a bare raise is accepted in any of its
    // handlers or in its else part.
    ++handlerDepth;
    if (IsKw("on")) {
      while (AcceptKw("on")) {
        TTryStmt::THandler h{nullptr, nullptr, nullptr};
        const TToken nt = Cur();
        QString first = ExpectIdent();
        QString clsName = first;
        TScope* saved = scope;
        // Each "on" handler gets its own scope. The variable in "on E: X do" is visible only in
        // that handler's body, while its slot is taken from the current slot list.
        P->Scopes.push_back(std::make_unique<TScope>());
        TScope* hs = P->Scopes.back().get();
        hs->Parent = scope;
        TSymbol* var = nullptr;
        if (AcceptSym(":")) {
          const TToken ct = Cur();
          clsName = ExpectIdent();
          TSymbol* cs = scope->Find(clsName.toLower());
          if (!cs || cs->K != TSymbol::SType || cs->Type->K != TK::Class) Fail(QStringLiteral("Class type expected"), ct);
          h.Cls = cs->Type->Cls;
          // The scope is switched before DeclareVar, so the handler variable cannot clash with a
          // name of the enclosing scope.
          scope = hs;
          var = DeclareVar(first, cs->Type, nt);
          h.Var = VarAccess(var, nt);
        } else {
          TSymbol* cs = scope->Find(clsName.toLower());
          if (!cs || cs->K != TSymbol::SType || cs->Type->K != TK::Class) Fail(QStringLiteral("Class type expected"), nt);
          h.Cls = cs->Type->Cls;
        }
        ExpectKw("do");
        scope = hs;
        h.Body = ParseStatement();
        if (!h.Body) h.Body = Mk<TBlockStmt>(at);
        scope = saved;
        s->Handlers.push_back(h);
        if (!AcceptSym(";")) break;
      }
      if (AcceptKw("else")) {
        auto* e = Mk<TBlockStmt>(at);
        ParseStatementList(e->Items, {"end"});
        s->ExceptBody = e;
      }
    } else {
      auto* e = Mk<TBlockStmt>(at);
      ParseStatementList(e->Items, {"end"});
      s->ExceptBody = e;
    }
    --handlerDepth;
    ExpectKw("end");
    return s;
  }

  TStmt* ParseWith(const TToken& at) {
    auto* b = Mk<TBlockStmt>(at);
    size_t pushed = 0;
    do {
      // Each with expression is evaluated once, into a temporary, at the start of the statement.
      // Later member accesses read the temporary, so side effects in the expression happen only
      // once.
      const TToken et = Cur();
      TExpr* e = ParseExpr();
      if (e->Type->K != TK::Record && e->Type->K != TK::Class) Fail(QStringLiteral("Record or object expected"), et);
      TExpr* tmp = TempVar(e->Type, et);
      auto* a = Mk<TAssignStmt<0>>(et);
      a->Target = tmp;
      a->Value = e;
      b->Items.push_back(a);
      // Contexts are pushed in order, and FindWithMember searches from the last pushed, so in
      // "with a, b do" a member of b hides one of a.
      withs.push_back({tmp, e->Type});
      ++pushed;
    } while (AcceptSym(","));
    ExpectKw("do");
    if (TStmt* body = ParseBody()) b->Items.push_back(body);
    // Only this statement's contexts are popped, which restores the enclosing with state for the
    // code that follows.
    withs.resize(withs.size() - pushed);
    return b;
  }

  // ---------------------------------------------------------------------------------------------
  // expressions
  TExpr* ParseExpr() {
    const TNestGuard guard(*this, "Expression");
    // Relational operators bind weakest and associate to the left: a = b = c compares the Boolean
    // a = b with c.
    TExpr* a = ParseSimple();
    for (;;) {
      const TToken at = Cur();
      TOp op;
      if (AcceptSym("=")) op = TOp::Eq;
      else if (AcceptSym("<>")) op = TOp::Ne;
      else if (AcceptSym("<")) op = TOp::Lt;
      else if (AcceptSym(">")) op = TOp::Gt;
      else if (AcceptSym("<=")) op = TOp::Le;
      else if (AcceptSym(">=")) op = TOp::Ge;
      else if (AcceptKw("in")) {
        TExpr* b = ParseSimple();
        a = MakeIn(a, b, at);
        continue;
      } else if (AcceptKw("is")) {
        // The class name must come after "is". A nil object gives False instead of an error.
        TScriptClassInfo* cls = ParseClassName();
        if (a->Type->K != TK::Class) Fail(QStringLiteral("Object expected"), at);
        auto* n = Mk<TLambdaExpr>(at);
        n->Type = tBool;
        n->Fn = [a, cls](TRunCtx& c) {
          TScriptObject* o = a->Eval(c).AsObject();
          return TScriptValue::FromBool(o && o->Class->InheritsFrom(cls));
        };
        a = n;
        continue;
      } else return a;
      TExpr* b = ParseSimple();
      a = MakeCompare(a, b, op, at);
    }
  }
  TScriptClassInfo* ParseClassName() {
    const TToken ct = Cur();
    QString n = ExpectIdent();
    TSymbol* s = scope->Find(n.toLower());
    if (!s || s->K != TSymbol::SType || s->Type->K != TK::Class) Fail(QStringLiteral("Class type expected"), ct);
    return s->Type->Cls;
  }

  TExpr* MakeCompare(TExpr* a, TExpr* b, TOp op, const TToken& at) {
    bool eqOnly = op == TOp::Eq || op == TOp::Ne;
    auto procOrNil = [](const TExpr* e) { return e->Type->K == TK::Proc || e->Type->K == TK::Nil; };
    // A procedural operand is called for its result unless both sides are procedural or nil, in
    // which case the values themselves are compared.
    if ((a->Type->K == TK::Proc || b->Type->K == TK::Proc) && !(procOrNil(a) && procOrNil(b))) {
      a = Called(a);  // f = 'x' compares the result of the function f
      b = Called(b);
    }
    TK ka = a->Type->K, kb = b->Type->K;
    TExpr* r = nullptr;
    auto num = [](TK k) { return k == TK::Int || k == TK::Float; };
    if (num(ka) && num(kb)) {
      // Mixing Integer and Float compares as floats. Two integers compare as integers.
      if (ka == TK::Float || kb == TK::Float) {
        auto* n = Mk<TCompare<1>>(at);
        n->A = Coerce(a, tFloat, at);
        n->B = Coerce(b, tFloat, at);
        n->Op = op;
        r = n;
      } else {
        auto* n = Mk<TCompare<0>>(at);
        n->A = a; n->B = b; n->Op = op;
        r = n;
      }
    } else if ((ka == TK::Str || ka == TK::Char) && (kb == TK::Str || kb == TK::Char)) {
      // Two chars compare by code. Char against String compares as strings, after the char is
      // widened.
      if (ka == TK::Char && kb == TK::Char) {
        auto* n = Mk<TCompare<0>>(at);
        n->A = a; n->B = b; n->Op = op;
        r = n;
      } else {
        auto* n = Mk<TCompare<2>>(at);
        n->A = Coerce(a, tStr, at);
        n->B = Coerce(b, tStr, at);
        n->Op = op;
        r = n;
      }
    } else if (ka == TK::Bool && kb == TK::Bool) {
      auto* n = Mk<TBoolBin>(at);
      n->A = a; n->B = b; n->Op = op;
      r = n;
    } else if (ka == TK::Enum && a->Type == b->Type) {
      auto* n = Mk<TCompare<0>>(at);
      n->A = a; n->B = b; n->Op = op;
      r = n;
    } else if (eqOnly && (ka == TK::Class || ka == TK::Nil || ka == TK::DynArray) &&
               (kb == TK::Class || kb == TK::Nil || kb == TK::DynArray)) {
      auto* n = Mk<TLambdaExpr>(at);
      n->Fn = [a, b, op](TRunCtx& c) {
        // Objects, dynamic arrays and nil compare by box identity, so two distinct arrays with
        // equal contents are unequal. Only = and <> are allowed.
        bool eq = a->Eval(c).box == b->Eval(c).box;
        return TScriptValue::FromBool(op == TOp::Eq ? eq : !eq);
      };
      r = n;
    } else if (eqOnly && (ka == TK::Proc || ka == TK::Nil) && (kb == TK::Proc || kb == TK::Nil) &&
               (ka != TK::Proc || kb != TK::Proc || SameType(a->Type, b->Type))) {
      auto* n = Mk<TLambdaExpr>(at);
      n->Fn = [a, b, op](TRunCtx& c) {
        const TScriptValue x = a->Eval(c);
        const bool eq = SameProcValue(x, b->Eval(c));
        return TScriptValue::FromBool(op == TOp::Eq ? eq : !eq);
      };
      r = n;
    } else if (ka == TK::Set && kb == TK::Set && op != TOp::Lt && op != TOp::Gt && SetsCompatible(a->Type, b->Type)) {
      // = and <>; <= and >= test for a subset and a superset
      auto* n = Mk<TLambdaExpr>(at);
      n->Fn = [a, b, op](TRunCtx& c) {
        // Sets are 4 words of 64 bits, 256 elements in all. Example: for [1, 2] <= [1, 2, 3] every
        // word of x & ~y is 0, so the result is True. >= tests the reverse.
        const TSetBits x = SetBits(a->Eval(c)), y = SetBits(b->Eval(c));
        bool ok = true;
        for (int i = 0; i < 4; ++i) {
          if (op == TOp::Eq || op == TOp::Ne) ok &= x.W[i] == y.W[i];
          else if (op == TOp::Le) ok &= (x.W[i] & ~y.W[i]) == 0;
          else ok &= (y.W[i] & ~x.W[i]) == 0;
        }
        return TScriptValue::FromBool(op == TOp::Ne ? !ok : ok);
      };
      r = n;
    } else {
      Fail(QStringLiteral("Type mismatch: cannot compare %1 with %2").arg(TypeName(a->Type), TypeName(b->Type)), at);
    }
    r->Type = tBool;
    // The comparison is constant only when both sides are, and a constant result is folded to a
    // literal.
    r->IsConst = a->IsConst && b->IsConst;
    return Fold(r, at);
  }

  // Sets of compatible base types (the empty set [] goes with every set).
  static bool SetsCompatible(const TScriptType* a, const TScriptType* b) {
    // A null element type belongs to the empty set and fits any set. The other pairs go through
    // SameOrdinal.
    return !a->Elem || !b->Elem || SameOrdinal(a->Elem, b->Elem);
  }

  TExpr* MakeIn(TExpr* a, TExpr* b, const TToken& at) {
    a = Called(a);
    b = Called(b);
    if (b->Type->K != TK::Set) Fail(QStringLiteral("Set expected"), at);
    // A one-character constant string is turned into Char here. 'ab' in S fails, because Coerce
    // refuses it.
    if (a->Type->K == TK::Str) a = Coerce(a, tChar, at);
    if (!a->Type->IsOrdinal()) Fail(QStringLiteral("Ordinal type expected"), at);
    if (!SameOrdinal(a->Type, b->Type->Elem))
      Fail(QStringLiteral("Type mismatch: %1 is not an element of %2").arg(TypeName(a->Type), TypeName(b->Type)), at);
    auto* n = Mk<TLambdaExpr>(at);
    n->Type = tBool;
    n->Fn = [a, b](TRunCtx& c) {
      // The element is evaluated before the set. Values outside the 256 set positions are handled
      // by SetBits::Has.
      int64_t v = a->EvalInt(c);
      return TScriptValue::FromBool(SetBits(b->Eval(c)).Has(v));
    };
    n->IsConst = a->IsConst && b->IsConst;
    return Fold(n, at);
  }

  TExpr* ParseSimple() {
    TExpr* a = ParseTerm();
    for (;;) {
      const TToken at = Cur();
      TOp op;
      // Additive operators associate to the left and bind more tightly than the relational ones.
      if (AcceptSym("+")) op = TOp::Add;
      else if (AcceptSym("-")) op = TOp::Sub;
      else if (AcceptKw("or")) op = TOp::Or;
      else if (AcceptKw("xor")) op = TOp::Xor;
      else return a;
      TExpr* b = ParseTerm();
      a = MakeArith(a, b, op, at);
    }
  }
  TExpr* ParseTerm() {
    TExpr* a = ParseFactor();
    for (;;) {
      const TToken at = Cur();
      TOp op;
      // Multiplicative operators bind more tightly than the additive ones. "as" sits at this level
      // too, so "x as T" applies to the factor before it.
      if (AcceptSym("*")) op = TOp::Mul;
      else if (AcceptSym("/")) op = TOp::Div;
      else if (AcceptKw("div")) op = TOp::IDiv;
      else if (AcceptKw("mod")) op = TOp::Mod;
      else if (AcceptKw("and")) op = TOp::And;
      else if (AcceptKw("shl")) op = TOp::Shl;
      else if (AcceptKw("shr")) op = TOp::Shr;
      else if (AcceptKw("as")) {
        TScriptClassInfo* cls = ParseClassName();
        a = ClassCast(a, cls, at);
        continue;
      } else return a;
      TExpr* b = ParseFactor();
      a = MakeArith(a, b, op, at);
    }
  }

  TExpr* MakeArith(TExpr* a, TExpr* b, TOp op, const TToken& at) {
    a = Called(a);
    b = Called(b);
    TK ka = a->Type->K, kb = b->Type->K;
    TExpr* r = nullptr;
    auto num = [](TK k) { return k == TK::Int || k == TK::Float; };
    auto bad = [&]() {
      Fail(QStringLiteral("Type mismatch: operator not applicable to %1 and %2").arg(TypeName(a->Type), TypeName(b->Type)), at);
    };
    // + on strings and chars concatenates, and a char operand is widened to a string first.
    if (op == TOp::Add && (ka == TK::Str || ka == TK::Char) && (kb == TK::Str || kb == TK::Char)) {
      auto* n = Mk<TStrConcat>(at);
      n->A = Coerce(a, tStr, at);
      n->B = Coerce(b, tStr, at);
      n->Type = tStr;
      r = n;
    } else if (ka == TK::Set && kb == TK::Set && (op == TOp::Add || op == TOp::Sub || op == TOp::Mul) &&
               SetsCompatible(a->Type, b->Type)) {
      auto* n = Mk<TLambdaExpr>(at);
      // [] + S takes S's type, so the element type of the other operand is not lost.
      n->Type = a->Type == tEmptySet ? b->Type : a->Type;
      n->Fn = [a, b, op](TRunCtx& c) {
        TSetBits x = SetBits(a->Eval(c)), y = SetBits(b->Eval(c));
        for (int i = 0; i < 4; ++i)
          x.W[i] = op == TOp::Add ? (x.W[i] | y.W[i]) : op == TOp::Sub ? (x.W[i] & ~y.W[i]) : (x.W[i] & y.W[i]);
        return x.ToValue();
      };
      r = n;
    } else if (op == TOp::And || op == TOp::Or || op == TOp::Xor) {
      // and, or and xor are logical on Booleans and bitwise on integers. Mixing the two kinds is
      // an error.
      if (ka == TK::Bool && kb == TK::Bool) {
        auto* n = Mk<TBoolBin>(at);
        n->A = a; n->B = b; n->Op = op; n->Type = tBool;
        r = n;
      } else if (ka == TK::Int && kb == TK::Int) {
        auto* n = Mk<TIntBin>(at);
        n->A = a; n->B = b; n->Op = op; n->Type = tInt;
        r = n;
      } else bad();
    } else if (op == TOp::IDiv || op == TOp::Mod || op == TOp::Shl || op == TOp::Shr) {
      if (ka != TK::Int || kb != TK::Int) bad();
      auto* n = Mk<TIntBin>(at);
      n->A = a; n->B = b; n->Op = op; n->Type = tInt;
      r = n;
    } else if (num(ka) && num(kb)) {
      // "/" always divides as floats, so 7 / 2 = 3.5, while 7 div 2 = 3. Any Float operand turns +
      // - * into float arithmetic.
      if (op == TOp::Div || ka == TK::Float || kb == TK::Float) {
        auto* n = Mk<TFloatBin>(at);
        n->A = Coerce(a, tFloat, at);
        n->B = Coerce(b, tFloat, at);
        n->Op = op;
        n->Type = tFloat;
        r = n;
      } else {
        auto* n = Mk<TIntBin>(at);
        n->A = a; n->B = b; n->Op = op; n->Type = tInt;
        r = n;
      }
    } else {
      bad();
    }
    // A result built from constant operands is folded to a literal.
    r->IsConst = a->IsConst && b->IsConst;
    return Fold(r, at);
  }

  TExpr* ParseFactor() {
    const TNestGuard guard(*this, "Expression");
    const TToken at = Cur();
    switch (at.Kind) {
      case TToken::Int: ++pos; return Const(TScriptValue::FromInt(at.IntVal), tInt, at);
      case TToken::Float: ++pos; return Const(TScriptValue::FromFloat(at.FloatVal), tFloat, at);
      case TToken::Str:
        ++pos;
        // A one-character literal is a Char constant. 'ab' and '' are String constants.
        if (at.Text.size() == 1) return Const(TScriptValue::FromInt(at.Text[0].unicode()), tChar, at);
        return Const(TScriptValue::FromStr(at.Text), tStr, at);
      case TToken::Eof: Fail(QStringLiteral("Unexpected end of file"));
      default: break;
    }
    if (AcceptSym("(")) {
      TExpr* e = ParseExpr();
      ExpectSym(")");
      return PostfixSelectors(e);
    }
    if (AcceptKw("not")) {
      // "not" is logical on Booleans and bitwise on integers. A procedural function operand is
      // called first.
      TExpr* a = Called(ParseFactor());
      if (a->Type->K != TK::Bool && a->Type->K != TK::Int) Fail(QStringLiteral("Type mismatch: 'not' needs a Boolean or integer"), at);
      auto* n = Mk<TNotExpr>(at);
      n->A = a;
      n->IsBool = a->Type->K == TK::Bool;
      n->Type = a->Type->K == TK::Bool ? tBool : tInt;
      n->IsConst = a->IsConst;
      return Fold(n, at);
    }
    if (IsSym("-") || IsSym("+")) {
      bool neg = IsSym("-");
      ++pos;
      TExpr* a = Called(ParseFactor());
      if (a->Type->K != TK::Int && a->Type->K != TK::Float) Fail(QStringLiteral("Type mismatch: number expected"), at);
      // Unary plus only checks that the operand is numeric and then returns it unchanged.
      if (!neg) return a;
      auto* n = Mk<TNegExpr>(at);
      n->A = a;
      n->IsFloat = a->Type->K == TK::Float;
      n->Type = a->Type->K == TK::Float ? tFloat : tInt;
      n->IsConst = a->IsConst;
      return Fold(n, at);
    }
    if (IsSym("[")) return ParseSetConstructor();
    if (AcceptKw("nil")) return Const(TScriptValue(), tNil, at);
    if (AcceptSym("@")) {  // @Routine, or @f for a procedural variable f (its value, not a call)
      const TToken nt = Cur();
      // After "@", a routine or host name gives a procedural constant, and an intrinsic name is
      // refused by RoutineRef. Any other operand must already be procedural and is returned
      // without being called.
      if (nt.Kind == TToken::Ident && !Reserved().count(nt.Key) && !FindWith(nt.Key)) {
        TSymbol* s = scope->Find(nt.Key);
        if (s && (s->K == TSymbol::SRoutine || s->K == TSymbol::SHost || s->K == TSymbol::SIntrinsic)) {
          ++pos;
          return RoutineRef(s, nt);
        }
      }
      TExpr* e = ParseFactor();
      if (e->Type->K != TK::Proc) Fail(QStringLiteral("Routine or procedural variable expected after '@'"), nt);
      return e;
    }
    if (Cur().Kind == TToken::Ident) return ParseDesignator();
    Fail(QStringLiteral("Expression expected"));
  }

  TExpr* ParseSetConstructor() {
    const TToken at = Cur();
    ExpectSym("[");
    std::vector<std::pair<TExpr*, TExpr*>> items;
    TScriptType* base = nullptr;
    bool allConst = true;
    if (!IsSym("]")) {
      do {
        const TToken et = Cur();
        TExpr* lo = ParseExpr();
        if (lo->Type->K == TK::Str) lo = Coerce(lo, tChar, et);
        if (!lo->Type->IsOrdinal()) Fail(QStringLiteral("Ordinal type expected"), et);
        // The first element fixes the set's base type, and every later element and range bound is
        // coerced to it.
        if (!base) base = lo->Type;
        else lo = Coerce(lo, base, et);
        TExpr* hi = nullptr;
        if (AcceptSym("..")) {
          const TToken ht = Cur();
          hi = Coerce(ParseExpr(), base, ht);
          allConst &= hi->IsConst;
        }
        allConst &= lo->IsConst;
        items.push_back({lo, hi});
      } while (AcceptSym(","));
    }
    ExpectSym("]");
    // "[]" is the shared empty-set constant, whose type has no element type.
    if (!base) return Const(TSetBits().ToValue(), tEmptySet, at);
    TScriptType* t = NewType(TK::Set);
    t->Elem = base;
    auto* n = Mk<TLambdaExpr>(at);
    n->Type = t;
    n->IsConst = allConst;
    n->Fn = [items](TRunCtx& c) {
      TSetBits s;
      for (auto& [lo, hi] : items) {
        int64_t a = lo->EvalInt(c), b = hi ? hi->EvalInt(c) : a;
        // Values are clipped to 0..255 while the set is built. Example: [250..300] holds 250 to
        // 255, and [300] is empty.
        for (int64_t v = std::max<int64_t>(a, 0); v <= std::min<int64_t>(b, 255); ++v) s.Add(v);
      }
      return s.ToValue();
    };
    return Fold(n, at);
  }

  // [a, b, c] passed to an open array or array of const parameter
  TExpr* ParseArrayConstructor(TScriptType* paramType) {
    const TToken at = Cur();
    ExpectSym("[");
    std::vector<TExpr*> items;
    if (!IsSym("]")) {
      do {
        const TToken et = Cur();
        // Elements of an array of const may be any simple value. Elements of an open array are
        // coerced to its element type and copied when they are aggregates.
        TExpr* e = paramType->K == TK::ArrayOfConst ? ParseExpr() : ParseExprFor(paramType->Elem);
        if (paramType->K == TK::ArrayOfConst) {
          if (e->Type->K == TK::Char) e = Coerce(e, tStr, et);
          else if (e->Type->K == TK::Set || e->Type->IsValueAggregate() || e->Type->K == TK::DynArray)
            Fail(QStringLiteral("Type mismatch: simple value expected"), et);
        } else {
          e = CopyIfAggregate(Coerce(e, paramType->Elem, et), et);
        }
        items.push_back(e);
      } while (AcceptSym(","));
    }
    ExpectSym("]");
    auto* n = Mk<TLambdaExpr>(at);
    n->Type = paramType;
    n->Fn = [items](TRunCtx& c) {
      auto a = std::make_shared<TScriptArray>();
      a->Items.reserve(items.size());
      for (TExpr* e : items) {
        TScriptValue v = e->Eval(c);
        // Enum and Char elements are stored with the Int value kind, so host routines read them as
        // integers.
        if (e->Type->K == TK::Enum || e->Type->K == TK::Char) { v.k = TScriptValue::Int; }
        a->Items.push_back(std::move(v));
      }
      return TScriptValue::FromArray(a);
    };
    return n;
  }

  // -- calls --
  std::vector<TExpr*> ParseArgs(const TScriptSignature& sig, const QString& name, const TToken& at) {
    std::vector<TExpr*> args;
    // The argument list is optional. Without parentheses, every parameter must have a default.
    if (AcceptSym("(")) {
      if (!AcceptSym(")")) {
        do {
          const TToken a = Cur();
          if (args.size() >= sig.Params.size())
            Fail(QStringLiteral("Too many parameters in the call of '%1'").arg(name), a);
          const TScriptParam& p = sig.Params[args.size()];
          args.push_back(ParseArg(p, a));
        } while (AcceptSym(","));
        ExpectSym(")");
      }
    }
    // Missing trailing arguments are filled from defaults. Example: for P(a: Integer; b: Integer =
    // 5), P(1) compiles with the arguments 1 and a constant 5.
    while (args.size() < sig.Params.size()) {
      const TScriptParam& p = sig.Params[args.size()];
      if (!p.HasDefault) Fail(QStringLiteral("Not enough parameters in the call of '%1'").arg(name), at);
      args.push_back(Const(p.Default, p.Type, at));
    }
    return args;
  }
  TExpr* ParseArg(const TScriptParam& p, const TToken& at) {
    // A "[...]" literal passed to an open array or array of const parameter is built here, element
    // by element.
    if ((p.Type->K == TK::OpenArray || p.Type->K == TK::ArrayOfConst) && IsSym("["))
      return ParseArrayConstructor(p.Type);
    TExpr* e = p.ByRef ? ParseExpr() : ParseExprFor(p.Type);
    if (p.ByRef) {
      // A var argument must be a writable place, and its type must match exactly, with two allowed
      // exceptions: a subclass object for a class parameter, and a dynamic or static array for an
      // open array parameter.
      if (!e->IsLValue()) Fail(QStringLiteral("Variable required for parameter '%1'").arg(p.Name), at);
      if (e->ReadOnly) Fail(QStringLiteral("Constant cannot be passed as a var parameter"), at);
      bool ok = SameType(e->Type, p.Type) || (p.Type->K == TK::Class && e->Type->K == TK::Class && e->Type->Cls->InheritsFrom(p.Type->Cls)) ||
                (p.Type->K == TK::OpenArray && (e->Type->K == TK::DynArray || e->Type->K == TK::StaticArray) && SameType(e->Type->Elem, p.Type->Elem));
      if (!ok) Fail(QStringLiteral("Type mismatch: var parameter '%1' needs %2, found %3").arg(p.Name, TypeName(p.Type), TypeName(e->Type)), at);
      return e;
    }
    e = Coerce(e, p.Type, at);
    // Value parameters receive a copy of an aggregate read from a place. Const parameters do not
    // copy.
    if (!p.IsConst) e = CopyIfAggregate(e, at);
    return e;
  }

  TExpr* CallRoutine(TSymbol* s, const TToken& at) {
    TRoutine* r = s->Routine;
    auto* n = Mk<TCallScript>(at);
    n->R = r;
    n->Args = ParseArgs(r->Sig, r->Name, at);
    // Example of the Hops formula: a routine of Level 3, called from the body of its level-2
    // parent, gives 2 - 2 = 0 hops. A main-level routine (Level 1) always gets -1, the global
    // frame.
    n->Hops = r->Level - 1 == 0 ? -1 : level - (r->Level - 1);
    n->Type = r->Sig.Result ? r->Sig.Result : tVoid;
    return n;
  }

  // -- procedural values --
  static bool AllDefaulted(const TScriptSignature& sig) {
    // A signature without parameters counts as all-defaulted, so a plain parameterless function
    // qualifies for AutoCall.
    for (const TScriptParam& p : sig.Params)
      if (!p.HasDefault) return false;
    return true;
  }
  // A routine named as a value: @Name, or Name where a procedural value is expected.
  TExpr* RoutineRef(TSymbol* s, const TToken& at) {
    // Needs a program, because the value carries the program's Token and Global, which TCallProc
    // checks before calling.
    if (!P) Fail(QStringLiteral("'%1' cannot be used as a procedural value").arg(s->Name), at);
    auto box = std::make_shared<TScriptProcBox>();
    TScriptType* t = NewType(TK::Proc);
    if (s->K == TSymbol::SRoutine) {
      // a local routine needs its enclosing routine's frame, which is gone once that returns
      if (s->Routine->Level > 1)
        Fail(QStringLiteral("Local routine '%1' cannot be used as a procedural value").arg(s->Name), at);
      box->R = s->Routine;
      t->Sig = s->Routine->Sig;
    } else if (s->K == TSymbol::SHost) {
      box->HostSig = &s->Sig;
      box->HostFn = &s->Fn;
      t->Sig = s->Sig;
    } else {
      Fail(QStringLiteral("'%1' cannot be used as a procedural value").arg(s->Name), at);
    }
    // These stamps tie the value to this program. TCallProc refuses a value whose Global differs
    // from the running one or whose token has expired.
    box->Token = P->Token;
    box->Global = &P->Global;
    TScriptValue v;
    v.box = std::move(box);
    return Const(v, t, at);
  }
  // True when the token ends an operand (nothing is applied to a name standing before it).
  static bool EndsOperand(const TToken& t) {
    // Used by ParseExprFor to decide whether a bare name is the whole operand, so that a name
    // followed by an operator or argument list is parsed as an ordinary expression.
    if (t.Kind == TToken::Eof) return true;
    if (t.Kind == TToken::Sym) return t.Text == ";" || t.Text == ")" || t.Text == "," || t.Text == "]";
    if (t.Kind != TToken::Ident) return false;
    for (const char* kw : {"end", "else", "until", "except", "finally", "do", "then", "of", "to", "downto"})
      if (t.Key == QLatin1String(kw)) return true;
    return false;
  }
  // An expression whose value goes to a place of type want. A routine named alone where a
  // procedural value is expected is that routine, unless it is a function without parameters
  // whose result fits (then it is called, as Pascal does).
  TExpr* ParseExprFor(const TScriptType* want) {
    if (want && want->K == TK::Proc && Cur().Kind == TToken::Ident && !Reserved().count(Cur().Key) &&
        EndsOperand(Peek()) && !FindWith(Cur().Key)) {
      TSymbol* s = scope->Find(Cur().Key);
      if (s && (s->K == TSymbol::SRoutine || s->K == TSymbol::SHost)) {
        const TScriptSignature& sig = s->K == TSymbol::SRoutine ? s->Routine->Sig : s->Sig;
        const bool resultFits = sig.Result && sig.Result->K == TK::Proc && AllDefaulted(sig) &&
                                SigMismatch(want->Sig, sig.Result->Sig).isEmpty();
        // Example: want is "function: Integer" and F is "function: Integer", so F is taken as a
        // routine value. If G is a parameterless function whose result type matches want, G is
        // parsed normally and called instead.
        if (SigMismatch(want->Sig, sig).isEmpty() || !resultFits) {
          const TToken at = Cur();
          ++pos;
          return RoutineRef(s, at);
        }
      }
    }
    return ParseExpr();
  }
  // f(args) through the procedural value f (the current token is "(" or the call has no list);
  // errors of the call are reported at f.
  TExpr* CallProc(TExpr* f, const TToken& at) {
    auto* n = Mk<TCallProc>(at);
    // The node takes the position of f rather than that of "(", so run-time errors of the call
    // point at the procedural value.
    n->Row = f->Row;
    n->Col = f->Col;
    n->Target = f;
    n->Sig = &f->Type->Sig;
    n->Args = ParseArgs(f->Type->Sig, TypeName(f->Type), at);
    n->Type = f->Type->Sig.Result ? f->Type->Sig.Result : tVoid;
    return n;
  }
  // The call a procedural function value without (required) parameters stands for where its
  // result is needed; null for anything else.
  TExpr* AutoCall(TExpr* e) {
    if (e->Type->K != TK::Proc || !e->Type->Sig.Result || !AllDefaulted(e->Type->Sig)) return nullptr;
    TToken at;
    at.Row = e->Row;
    at.Col = e->Col;
    auto* n = Mk<TCallProc>(at);
    n->Target = e;
    n->Sig = &e->Type->Sig;
    // Every parameter gets its default value as a constant argument.
    for (const TScriptParam& p : e->Type->Sig.Params) n->Args.push_back(Const(p.Default, p.Type, at));
    n->Type = e->Type->Sig.Result;
    return n;
  }

  // e, or the call it stands for when e is a procedural function value used for its result.
  TExpr* Called(TExpr* e) {
    TExpr* call = AutoCall(e);
    return call ? call : e;
  }

  TExpr* FindWithMember(const TToken& at) {
    // Searched from the innermost context. A record field consumes the name token here. A class
    // member leaves the token for Member, which consumes it.
    for (size_t i = withs.size(); i-- > 0;) {
      const TWith& w = withs[i];
      if (w.Type->K == TK::Record) {
        for (size_t f = 0; f < w.Type->Fields.size(); ++f)
          if (w.Type->Fields[f].Name.toLower() == at.Key) {
            ++pos;
            return FieldOf(w.Base, int(f), at);
          }
      } else if (w.Type->Cls->FindMethod(at.Key) || w.Type->Cls->FindProp(at.Key)) {
        return Member(w.Base);
      }
    }
    return nullptr;
  }
  bool FindWith(const QString& key) {
    for (const TWith& w : withs) {
      if (w.Type->K == TK::Record) {
        for (auto& f : w.Type->Fields)
          if (f.Name.toLower() == key) return true;
      } else if (w.Type->Cls->FindMethod(key) || w.Type->Cls->FindProp(key)) {
        return true;
      }
    }
    return false;
  }
  // The field's index and type are taken from the base's record type. Base is kept as an
  // expression, so a field of a variable stays assignable.
  TExpr* FieldOf(TExpr* base, int idx, const TToken& at) {
    auto* n = Mk<TFieldExpr>(at);
    n->Base = base;
    n->Index = idx;
    n->Type = base->Type->Fields[size_t(idx)].Type;
    return n;
  }
  // obj.Name (the current token is Name)
  TExpr* Member(TExpr* obj) {
    const TScriptClassInfo* cls = obj->Type->Cls;
    const TToken nt = Cur();
    QString key = nt.Key;
    if (nt.Kind != TToken::Ident) Fail(QStringLiteral("Identifier expected"));
    ++pos;
    // Methods are looked up before properties. A constructor cannot be called on an instance, only
    // on the class.
    if (const TScriptMethodInfo* m = cls->FindMethod(key)) {
      if (m->IsConstructor) Fail(QStringLiteral("Constructors are called on the class"), nt);
      auto* n = Mk<TCallMethod>(nt);
      n->Obj = obj;
      n->M = m;
      n->Args = ParseArgs(m->Sig, m->Name, nt);
      n->Type = m->Sig.Result ? m->Sig.Result : tVoid;
      return n;
    }
    if (const TScriptPropInfo* p = cls->FindProp(key)) return PropAccess(obj, p, nt);
    Fail(QStringLiteral("Unknown member '%1' of class '%2'").arg(nt.Text, cls->Name), nt);
  }
  TExpr* PropAccess(TExpr* obj, const TScriptPropInfo* p, const TToken& at) {
    auto* n = Mk<TPropGet>(at);
    n->Obj = obj;
    n->P = p;
    n->Type = p->Type;
    // An indexed property requires "[" with exactly one expression per index parameter, each
    // coerced to that parameter's type.
    if (!p->Index.empty()) {
      ExpectSym("[");
      for (size_t i = 0; i < p->Index.size(); ++i) {
        if (i) ExpectSym(",");
        const TToken it = Cur();
        n->Index.push_back(Coerce(ParseExpr(), p->Index[i].Type, it));
      }
      ExpectSym("]");
    }
    if (!p->Read) {
      // write-only properties are only usable on the left of :=
      if (!(IsSym(":="))) Fail(QStringLiteral("Property '%1' cannot be read").arg(p->Name), at);
    }
    return n;
  }
  TExpr* ClassCast(TExpr* e, const TScriptClassInfo* cls, const TToken& at) {
    if (e->Type->K != TK::Class && e->Type->K != TK::Nil) Fail(QStringLiteral("Object expected"), at);
    auto* n = Mk<TLambdaExpr>(at);
    n->Type = cls->Type;
    int row = at.Row, col = at.Col;
    n->Fn = [e, cls, row, col](TRunCtx& c) {
      TScriptValue v = e->Eval(c);
      TScriptObject* o = v.AsObject();
      // nil passes the cast unchanged. An object of an unrelated class raises EInvalidCast at the
      // cast's position.
      if (o && !o->Class->InheritsFrom(cls))
        ThrowRuntime(c.Engine, "EInvalidCast", QStringLiteral("Invalid class typecast"), row, col);
      return v;
    };
    return n;
  }

  TExpr* TypeCast(TScriptType* t, const TToken& at) {
    ExpectSym("(");
    const TToken et = Cur();
    TExpr* e = ParseExpr();
    ExpectSym(")");
    if (t->K == TK::Class) return ClassCast(e, t->Cls, at);
    TK from = e->Type->K;
    // A one-character constant string may be cast to an ordinal type, as in Integer('A'), by first
    // turning it into Char.
    if (from == TK::Str && e->IsConst && t->IsOrdinal()) e = Coerce(e, tChar, et), from = TK::Char;
    auto* n = Mk<TLambdaExpr>(at);
    n->Type = t;
    n->IsConst = e->IsConst;
    if (t->IsOrdinal() && e->Type->IsOrdinal()) {
      // Ordinal casts work on the integer value: Boolean(x) is x <> 0, Integer(True) is 1, and
      // other ordinal pairs keep the number as it is.
      if (t->K == TK::Bool) n->Fn = [e](TRunCtx& c) { return TScriptValue::FromBool(e->EvalInt(c) != 0); };
      else if (from == TK::Bool) n->Fn = [e](TRunCtx& c) { return TScriptValue::FromInt(e->EvalBool(c) ? 1 : 0); };
      else n->Fn = [e](TRunCtx& c) { return TScriptValue::FromInt(e->EvalInt(c)); };
    } else if (t->K == TK::Float && (from == TK::Int || from == TK::Float)) {
      e = Coerce(e, tFloat, et);
      n->Fn = [e](TRunCtx& c) { return TScriptValue::FromFloat(e->EvalFloat(c)); };
    } else if (t->K == TK::Str && (from == TK::Str || from == TK::Char)) {
      e = Coerce(e, tStr, et);
      n->Fn = [e](TRunCtx& c) { return TScriptValue::FromStr(e->EvalStr(c)); };
    } else if (SameType(t, e->Type)) {
      return e;
    } else {
      Fail(QStringLiteral("Invalid type cast from %1 to %2").arg(TypeName(e->Type), TypeName(t)), at);
    }
    return Fold(n, at);
  }

  TExpr* ParseDesignator() {
    const TToken at = Cur();
    if (at.Kind != TToken::Ident || Reserved().count(at.Key)) Fail(QStringLiteral("Identifier expected"));
    TExpr* e = nullptr;
    // Inside a with statement, members of the with values are tried before any scope lookup.
    if (!withs.empty()) e = FindWithMember(at);
    if (!e) {
      TSymbol* s = scope->Find(at.Key);
      if (!s) Fail(QStringLiteral("Unknown identifier '%1'").arg(at.Text), at);
      ++pos;
      switch (s->K) {
        case TSymbol::SVar: e = VarAccess(s, at); break;
        case TSymbol::SConst: e = Const(s->Value, s->Type, at); break;
        case TSymbol::SRoutine: e = CallRoutine(s, at); break;
        case TSymbol::SHost: {
          auto* n = Mk<TCallHost>(at);
          n->Sig = &s->Sig;
          n->Fn = &s->Fn;
          n->Args = ParseArgs(s->Sig, s->Name, at);
          n->Type = s->Sig.Result ? s->Sig.Result : tVoid;
          e = n;
          break;
        }
        case TSymbol::SIntrinsic: e = ParseIntrinsic(s, at); break;
        case TSymbol::SType: {
          if (IsSym("(")) { e = TypeCast(s->Type, at); break; }
          // TClass.Create(...) builds a constructor call with no object expression. TCallMethod
          // then creates the instance itself.
          if (s->Type->K == TK::Class && AcceptSym(".")) {
            const TToken mt = Cur();
            QString key = mt.Key;
            ExpectIdent();
            const TScriptMethodInfo* m = s->Type->Cls->FindMethod(key);
            if (!m || !m->IsConstructor) Fail(QStringLiteral("Constructor expected"), mt);
            auto* n = Mk<TCallMethod>(mt);
            n->CtorClass = s->Type->Cls;
            n->M = m;
            n->Args = ParseArgs(m->Sig, m->Name, mt);
            n->Type = s->Type;
            e = n;
            break;
          }
          // A type name used without a cast or constructor call is refused as a value.
          Fail(QStringLiteral("Type '%1' used as a value").arg(s->Name), at);
        }
      }
    }
    return PostfixSelectors(e);
  }

  TExpr* PostfixSelectors(TExpr* e) {
    for (;;) {
      const TToken at = Cur();
      if (e->Type->K == TK::Proc) {
        if (IsSym("(")) {
          e = CallProc(e, at);
          continue;
        }
        // A procedural function followed by "." or "[" is called first, so the selector applies to
        // its result.
        if (IsSym(".") || IsSym("["))
          if (TExpr* call = AutoCall(e)) e = call;
      }
      if (AcceptSym(".")) {
        if (e->Type->K == TK::Record) {
          const TToken ft = Cur();
          QString key = ft.Key;
          ExpectIdent();
          int idx = -1;
          for (size_t f = 0; f < e->Type->Fields.size(); ++f)
            if (e->Type->Fields[f].Name.toLower() == key) idx = int(f);
          if (idx < 0) Fail(QStringLiteral("Unknown field '%1'").arg(ft.Text), ft);
          e = FieldOf(e, idx, ft);
        } else if (e->Type->K == TK::Class) {
          e = Member(e);
        } else {
          Fail(QStringLiteral("Record or object expected"), at);
        }
        continue;
      }
      if (IsSym("[")) {
        // Indexing an object uses its class's default property, as in list[i].
        if (e->Type->K == TK::Class) {
          const TScriptPropInfo* p = e->Type->Cls->FindDefaultProp();
          if (!p) Fail(QStringLiteral("Class '%1' has no default property").arg(e->Type->Cls->Name), at);
          e = PropAccess(e, p, at);
          continue;
        }
        ++pos;
        // Each comma-separated index applies to the result of the previous one: a[i, j] is
        // a[i][j], and s[i] on a string gives a Char.
        do {
          const TToken it = Cur();
          TExpr* idx = ParseExpr();
          TK k = e->Type->K;
          if (k == TK::Str) {
            auto* n = Mk<TStrIndexExpr>(it);
            n->Base = e;
            n->Index = Coerce(idx, tInt, it);
            n->Type = tChar;
            e = n;
          } else if (k == TK::StaticArray || k == TK::DynArray || k == TK::OpenArray || k == TK::ArrayOfConst) {
            auto* n = Mk<TIndexExpr>(it);
            n->Base = e;
            if (k == TK::StaticArray) {
              if (!idx->Type->IsOrdinal()) Fail(QStringLiteral("Ordinal index expected"), it);
              n->Index = idx;
              // Static arrays keep the index's own ordinal type together with Lo, so the element
              // offset can be computed from Lo. Other arrays take Integer indexes from 0.
              n->Lo = e->Type->Lo;
            } else {
              n->Index = Coerce(idx, tInt, it);
            }
            n->Type = k == TK::ArrayOfConst ? tVoid : e->Type->Elem;
            // array of const elements can be read by host routines only, so indexing one in a
            // script fails here.
            if (k == TK::ArrayOfConst) Fail(QStringLiteral("Elements of 'array of const' are read by host routines only"), it);
            e = n;
          } else {
            Fail(QStringLiteral("Array or string expected"), at);
          }
        } while (AcceptSym(","));
        ExpectSym("]");
        continue;
      }
      return e;
    }
  }

  // -- intrinsics --
  TExpr* ParseIntrinsic(TSymbol* s, const TToken& at) {
    const int id = s->IntrinsicId;
    auto* n = Mk<TLambdaExpr>(at);
    int row = at.Row, col = at.Col;
    // Each intrinsic parses its own argument syntax. Most compile to the TLambdaExpr made above,
    // which is why that node's type and function are set in each case.
    switch (id) {
      case inWrite:
      case inWriteLn: {
        std::vector<TExpr*> args;
        if (AcceptSym("(")) {
          if (!AcceptSym(")")) {
            do {
              const TToken a = Cur();
              TExpr* e = Called(ParseExpr());
              // Only ordinal, float and string values can be written. At run time all arguments
              // are converted with TextOf and joined, and then written with one WriteText call.
              if (!e->Type->IsOrdinal() && e->Type->K != TK::Float && e->Type->K != TK::Str)
                Fail(QStringLiteral("Type mismatch: cannot write %1").arg(TypeName(e->Type)), a);
              args.push_back(e);
            } while (AcceptSym(","));
            ExpectSym(")");
          }
        }
        bool ln = id == inWriteLn;
        n->Type = tVoid;
        n->Fn = [args, ln](TRunCtx& c) {
          QString text;
          for (TExpr* e : args) text += TextOf(e->Eval(c), e->Type);
          c.Engine->WriteText(text, ln);
          return TScriptValue();
        };
        return n;
      }
      case inInc:
      case inDec: {
        ExpectSym("(");
        const TToken vt = Cur();
        TExpr* v = ParseExpr();
        // Inc and Dec need a writable ordinal variable other than a Boolean. The optional step is
        // coerced to Integer.
        if (!v->IsLValue() || !v->Type->IsOrdinal() || v->Type->K == TK::Bool || v->ReadOnly)
          Fail(QStringLiteral("Ordinal variable required"), vt);
        auto* inc = Mk<TIncExpr>(at);
        inc->Target = v;
        inc->Sign = id == inInc ? 1 : -1;
        inc->Type = tVoid;
        if (AcceptSym(",")) {
          const TToken bt = Cur();
          inc->By = Coerce(ParseExpr(), tInt, bt);
        }
        ExpectSym(")");
        return inc;
      }
      case inLength:
      case inHigh:
      case inLow: {
        ExpectSym("(");
        const TToken vt = Cur();
        TScriptType* typeArg = nullptr;
        TExpr* v = nullptr;
        if (vt.Kind == TToken::Ident) {
          TSymbol* ts = scope->Find(vt.Key);
          // A type name is taken as the argument unless "(" follows it, because then it is a type
          // cast and is parsed as an expression.
          if (ts && ts->K == TSymbol::SType && !(Peek().Kind == TToken::Sym && Peek().Text == "(")) {
            ++pos;
            typeArg = ts->Type;
          }
        }
        if (!typeArg) v = ParseExpr();
        ExpectSym(")");
        TScriptType* t = typeArg ? typeArg : v->Type;
        n->Type = tInt;
        // A static array folds to a constant: for array[3..7], Length is 5, High is 7 and Low is
        // 3.
        if (t->K == TK::StaticArray) {
          int64_t r = id == inLength ? t->Hi - t->Lo + 1 : id == inHigh ? t->Hi : t->Lo;
          return Const(TScriptValue::FromInt(r), id == inLength ? tInt : tInt, at);
        }
        // For an ordinal type name, Low and High fold to constants of that type. Length of such a
        // type is an error.
        if (typeArg && t->IsOrdinal()) {
          int64_t r = id == inHigh ? t->Hi : t->Lo;
          if (id == inLength) Fail(QStringLiteral("Type mismatch"), vt);
          return Const(TScriptValue::FromInt(r), t, at);
        }
        if (!v) Fail(QStringLiteral("Type mismatch"), vt);
        // For a string, Length is evaluated at run time, and a constant string folds to its size.
        if (t->K == TK::Str && id != inHigh && id != inLow) {
          if (v->IsConst) return Const(TScriptValue::FromInt(ConstValue(v, vt).s.size()), tInt, at);
          n->Fn = [v](TRunCtx& c) {
            // For a variable the length is read through the reference, without copying the string
            // value.
            if (v->IsLValue()) return TScriptValue::FromInt(v->Ref(c)->s.size());
            return TScriptValue::FromInt(v->EvalStr(c).size());
          };
          return n;
        }
        // Low of a string is always 1, and High is its length.
        if (t->K == TK::Str && id == inLow) return Const(TScriptValue::FromInt(1), tInt, at);
        if (t->K == TK::Str) {
          n->Fn = [v](TRunCtx& c) { return TScriptValue::FromInt(v->EvalStr(c).size()); };
          return n;
        }
        if (t->K == TK::DynArray || t->K == TK::OpenArray || t->K == TK::ArrayOfConst) {
          // Dynamic, open and const arrays start at 0. High is the element count minus one, so a
          // nil array gives Length 0 and High -1.
          if (id == inLow) return Const(TScriptValue::FromInt(0), tInt, at);
          int64_t adj = id == inHigh ? -1 : 0;
          n->Fn = [v, adj](TRunCtx& c) {
            TScriptValue a = v->Eval(c);
            TScriptArray* arr = a.AsArray();
            return TScriptValue::FromInt(int64_t(arr ? arr->Items.size() : 0) + adj);
          };
          return n;
        }
        Fail(QStringLiteral("Type mismatch: '%1' not applicable to %2").arg(s->Name, TypeName(t)), vt);
      }
      case inSetLength: {
        ExpectSym("(");
        const TToken vt = Cur();
        TExpr* v = ParseExpr();
        if (!v->IsLValue() || (v->Type->K != TK::Str && v->Type->K != TK::DynArray))
          Fail(QStringLiteral("String or dynamic array variable required"), vt);
        ExpectSym(",");
        const TToken lt = Cur();
        TExpr* len = Coerce(ParseExpr(), tInt, lt);
        ExpectSym(")");
        n->Type = tVoid;
        const TScriptType* t = v->Type;
        n->Fn = [v, len, t, row, col](TRunCtx& c) {
          int64_t l = len->EvalInt(c);
          // Strings may have up to 2^28 = 268,435,456 characters and dynamic arrays up to
          // kMaxArrayElems elements. A negative length raises ERangeError.
          if (l < 0 || l > (t->K == TK::Str ? (int64_t(1) << 28) : kMaxArrayElems))
            ThrowRuntime(c.Engine, "ERangeError", QStringLiteral("Invalid length %1").arg(l), row, col);
          TScriptValue* p = v->Ref(c);
          if (t->K == TK::Str) {
            p->k = TScriptValue::Str;
            // A string is shortened in place or padded with spaces. Example: 'ab' with length 4
            // becomes 'ab' followed by two spaces.
            if (l < p->s.size()) p->s.truncate(qsizetype(l));
            else p->s.append(QString(qsizetype(l - p->s.size()), QChar(u' ')));
          } else {
            // An array always gets a new box holding the old prefix, with defaults after it. Other
            // variables that shared the old box keep their old contents.
            auto fresh = std::make_shared<TScriptArray>();
            TScriptArray* old = p->AsArray();
            fresh->Items.reserve(size_t(l));
            for (int64_t i = 0; i < l; ++i)
              fresh->Items.push_back(old && size_t(i) < old->Items.size() ? old->Items[size_t(i)] : DefaultValue(t->Elem));
            *p = TScriptValue::FromArray(fresh);
          }
          return TScriptValue();
        };
        return n;
      }
      case inCopy: {
        ExpectSym("(");
        const TToken st = Cur();
        TExpr* str = Coerce(ParseExpr(), tStr, st);
        ExpectSym(",");
        const TToken it = Cur();
        TExpr* idx = Coerce(ParseExpr(), tInt, it);
        TExpr* cnt = nullptr;
        if (AcceptSym(",")) {
          const TToken ct = Cur();
          cnt = Coerce(ParseExpr(), tInt, ct);
        }
        ExpectSym(")");
        n->Type = tStr;
        n->Fn = [str, idx, cnt](TRunCtx& c) {
          QString s = str->EvalStr(c);
          // Without a count argument the count is INT64_MAX, which asks PascalCopy for the rest of
          // the string from index i.
          int64_t i = idx->EvalInt(c), k = cnt ? cnt->EvalInt(c) : INT64_MAX;
          return TScriptValue::FromStr(PascalCopy(s, i, k));
        };
        return n;
      }
      case inOrd:
      case inChr:
      case inSucc:
      case inPred:
      case inAbs:
      case inSqr:
      case inAssigned: {
        ExpectSym("(");
        const TToken vt = Cur();
        TExpr* v = ParseExpr();
        ExpectSym(")");
        n->IsConst = v->IsConst;
        if (id == inOrd) {
          if (v->Type->K == TK::Str && v->IsConst) v = Coerce(v, tChar, vt);
          if (!v->Type->IsOrdinal()) Fail(QStringLiteral("Ordinal type expected"), vt);
          n->Type = tInt;
          // Ord of a Boolean gives 0 or 1, and any other ordinal gives its integer value. A
          // one-character constant string is made a Char first.
          if (v->Type->K == TK::Bool) n->Fn = [v](TRunCtx& c) { return TScriptValue::FromInt(v->EvalBool(c) ? 1 : 0); };
          else n->Fn = [v](TRunCtx& c) { return TScriptValue::FromInt(v->EvalInt(c)); };
        } else if (id == inChr) {
          v = Coerce(v, tInt, vt);
          n->Type = tChar;
          // The code is masked to 16 bits: Chr(65601) gives 65601 & 0xFFFF = 65.
          n->Fn = [v](TRunCtx& c) { return TScriptValue::FromInt(v->EvalInt(c) & 0xFFFF); };
        } else if (id == inSucc || id == inPred) {
          if (!v->Type->IsOrdinal() || v->Type->K == TK::Bool) Fail(QStringLiteral("Ordinal type expected"), vt);
          int64_t d = id == inSucc ? 1 : -1;
          n->Type = v->Type;
          // Succ and Pred add or subtract one and keep the argument's type. Booleans are refused.
          n->Fn = [v, d](TRunCtx& c) { return TScriptValue::FromInt(v->EvalInt(c) + d); };
        } else if (id == inAbs || id == inSqr) {
          n->Type = v->Type;
          bool sq = id == inSqr;
          // Abs and Sqr keep Integer or Float and refuse other types.
          if (v->Type->K == TK::Int)
            n->Fn = [v, sq](TRunCtx& c) { int64_t x = v->EvalInt(c); return TScriptValue::FromInt(sq ? x * x : (x < 0 ? -x : x)); };
          else if (v->Type->K == TK::Float)
            n->Fn = [v, sq](TRunCtx& c) { double x = v->EvalFloat(c); return TScriptValue::FromFloat(sq ? x * x : std::fabs(x)); };
          else Fail(QStringLiteral("Type mismatch: number expected"), vt);
        } else {
          if (v->Type->K != TK::Class && v->Type->K != TK::DynArray && v->Type->K != TK::Nil && v->Type->K != TK::Proc)
            Fail(QStringLiteral("Object expected"), vt);
          n->Type = tBool;
          // Assigned tests whether the value has a box. It is never folded, even for a constant
          // nil.
          n->IsConst = false;
          n->Fn = [v](TRunCtx& c) { return TScriptValue::FromBool(v->Eval(c).box != nullptr); };
        }
        return Fold(n, at);
      }
      case inInclude:
      case inExclude: {
        ExpectSym("(");
        const TToken vt = Cur();
        TExpr* v = ParseExpr();
        if (!v->IsLValue() || v->Type->K != TK::Set || !v->Type->Elem || v->ReadOnly)
          Fail(QStringLiteral("Set variable required"), vt);
        ExpectSym(",");
        const TToken et = Cur();
        TExpr* x = Coerce(ParseExpr(), v->Type->Elem, et);
        ExpectSym(")");
        n->Type = tVoid;
        const bool add = id == inInclude;
        n->Fn = [v, x, add](TRunCtx& c) {
          const int64_t e = x->EvalInt(c);  // before the reference: the element may call code that moves it
          TScriptValue* p = v->Ref(c);
          TSetBits bits = SetBits(*p);
          // Example: element 70 is bit 70 & 63 = 6 of word 70 >> 6 = 1.
          if (add) bits.Add(e);
          else if (bits.Has(e)) bits.W[e >> 6] &= ~(uint64_t(1) << (e & 63));
          *p = bits.ToValue();  // a fresh box: other variables may share the old one
          return TScriptValue();
        };
        return n;
      }
      case inFreeAndNil: {
        ExpectSym("(");
        const TToken vt = Cur();
        TExpr* v = ParseExpr();
        if (!v->IsLValue() || v->Type->K != TK::Class) Fail(QStringLiteral("Object variable required"), vt);
        ExpectSym(")");
        n->Type = tVoid;
        n->Fn = [v](TRunCtx& c) {
          TScriptValue* p = v->Ref(c);
          // The object is released first, and then the variable is cleared, so the variable reads
          // as nil afterwards.
          if (TScriptObject* o = p->AsObject()) o->Release();
          p->box.reset();
          return TScriptValue();
        };
        return n;
      }
      default:
        Fail(QStringLiteral("'%1' cannot be used here").arg(s->Name), at);
    }
  }
};

}  // namespace

// Parses a single routine or property header against the engine registry with no program, so the
// types it creates go to the engine. On a compile error it returns false and, when error is given,
// fills it as "(row:col): message".
bool ParseDeclaration(TScriptEngine& eng, const QString& text, TParsedDecl* out, QString* error) {
  try {
    TCompiler c(eng, nullptr, eng.Registry());
    c.T = Tokenize(text);
    if (c.Cur().Kind != TToken::Ident) c.Fail(QStringLiteral("Declaration expected"));
    out->Kind = c.Cur().Key;
    ++c.pos;
    if (out->Kind == "property") {
      out->Name = c.ExpectIdent();
      if (c.AcceptSym("[")) {
        // The token just accepted is the "["; its text is replaced and the cursor stepped back
        // onto it. The first "]" after it is rewritten the same way, so ParseParams reads the
        // index list as a parameter list.
        c.T[c.pos - 1].Text = "(";  // parse the index list like a parameter list
        --c.pos;
        // rewrite "[...]" as "(...)" for ParseParams
        for (size_t k = c.pos; k < c.T.size(); ++k)
          if (c.T[k].Kind == TToken::Sym && c.T[k].Text == "]") { c.T[k].Text = ")"; break; }
        c.ParseParams(out->Sig);
      }
      c.ExpectSym(":");
      out->Sig.Result = c.ParseType();
      c.AcceptSym(";");
      // For a property, the ";" separators and a trailing "default" are each optional. "default"
      // marks the property as the class's default, used for obj[i].
      if (c.AcceptKw("default")) out->IsDefault = true;
      c.AcceptSym(";");
    } else if (out->Kind == "function" || out->Kind == "procedure" || out->Kind == "constructor") {
      out->Name = c.ExpectIdent();
      c.ParseParams(out->Sig);
      if (out->Kind == "function") {
        c.ExpectSym(":");
        out->Sig.Result = c.ParseType();
      }
      c.AcceptSym(";");
    } else {
      c.Fail(QStringLiteral("Declaration expected"));
    }
    // Anything left after the header is an error, so each text holds exactly one declaration.
    if (c.Cur().Kind != TToken::Eof) c.Fail(QStringLiteral("Unexpected text after the declaration"));
    return true;
  } catch (const TCompileError& e) {
    if (error) *error = QStringLiteral("(%1:%2): %3").arg(e.Row).arg(e.Col).arg(e.Message);
    return false;
  }
}

// Compile errors are not caught here: a TCompileError reaches the caller with its row, column and
// message.
void CompileProgram(TScriptEngine& eng, TScriptEngine::TProgram& prog, const QString& source) {
  TCompiler c(eng, &prog, eng.Registry());
  c.T = Tokenize(source);
  c.ParseProgram();
}

}  // namespace zeb

namespace zeb {

TScriptValue InvokeRoutine(TRunCtx& c, TRoutine* r, TScriptArgs& args) {
  TFrame f;
  f.Slots.resize(r->SlotTypes.size());
  const size_t np = r->Sig.Params.size();
  // Arguments arrive as a vector from host code. A var parameter is normalised in place and
  // referenced, so the routine's writes land in args and the caller sees them after this returns.
  for (size_t i = 0; i < np; ++i) {
    if (r->Sig.Params[i].ByRef) {
      args[i] = NormalizeValue(std::move(args[i]), r->Sig.Params[i].Type);
      f.Slots[i] = TScriptValue::MakeRef(&args[i]);
    } else {
      // Value parameters receive normalised copies, so the caller's vector keeps its original
      // values for them.
      f.Slots[i] = NormalizeValue(args[i], r->Sig.Params[i].Type);
    }
  }
  for (size_t i = np; i < f.Slots.size(); ++i) f.Slots[i] = DefaultValue(r->SlotTypes[i]);
  // The static parent is always the global frame, so this suits main-level routines, the only ones
  // RoutineRef turns into procedural values.
  f.Parent = c.Global;
  c.Frame = &f;
  r->Body->Exec(c);
  c.Frame = c.Global;
  // The result is moved out of the local frame before the frame goes out of scope. A procedure
  // gives an empty value.
  return r->ResultSlot >= 0 ? std::move(f.Slots[size_t(r->ResultSlot)]) : TScriptValue();
}

}  // namespace zeb
