#pragma once
// Internals shared by the compiler, the runner and the standard library: types, class descriptions,
// the resolved tree the runner walks, and the run-time context.

#include "script/engine/script_value.h"

#include <QHash>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>

namespace zeb {

// ---- types -------------------------------------------------------------------------------------

enum class TK : uint8_t {
  Void, Int, Float, Bool, Char, Str, Enum, Set, StaticArray, DynArray, OpenArray, ArrayOfConst,
  Record, Class, Nil, Proc
};

struct TScriptType;

struct TScriptParam {
  QString Name;
  TScriptType* Type = nullptr;
  bool ByRef = false;    // var / out
  bool IsOut = false;    // out (ByRef too)
  bool IsConst = false;
  bool HasDefault = false;
  TScriptValue Default;
};

struct TScriptSignature {
  std::vector<TScriptParam> Params;
  TScriptType* Result = nullptr;  // null: procedure
};

struct TScriptField {
  QString Name;  // as declared
  TScriptType* Type;
};

struct TScriptType {
  TK K = TK::Void;
  QString Name;
  TScriptType* Elem = nullptr;       // arrays: element type; sets: base type
  int64_t Lo = 0, Hi = 0;            // static arrays: bounds; enums: 0..count-1
  std::vector<TScriptField> Fields;  // records
  QStringList EnumNames;             // enumerations
  TScriptClassInfo* Cls = nullptr;   // classes
  TScriptSignature Sig;              // procedural types

  bool IsOrdinal() const { return K == TK::Int || K == TK::Char || K == TK::Bool || K == TK::Enum; }
  bool IsValueAggregate() const { return K == TK::StaticArray || K == TK::Record; }
};

struct TScriptMethodInfo {
  QString Name;
  TScriptSignature Sig;
  bool IsConstructor = false;
  TScriptMethod Fn;
};

struct TScriptPropInfo {
  QString Name;
  TScriptType* Type = nullptr;
  std::vector<TScriptParam> Index;
  bool IsDefault = false;
  TScriptPropRead Read;
  TScriptPropWrite Write;
};

class TScriptClassInfo {
public:
  QString Name;
  TScriptClassInfo* Ancestor = nullptr;
  TScriptType* Type = nullptr;
  QHash<QString, TScriptMethodInfo*> Methods;  // by lower-case name
  QHash<QString, TScriptPropInfo*> Props;
  TScriptPropInfo* DefaultProp = nullptr;
  QStringList Declarations;  // methods and properties as registered, for the editor's lists

  const TScriptMethodInfo* FindMethod(const QString& key) const {
    for (auto* c = this; c; c = c->Ancestor)
      if (auto it = c->Methods.find(key); it != c->Methods.end()) return *it;
    return nullptr;
  }
  const TScriptPropInfo* FindProp(const QString& key) const {
    for (auto* c = this; c; c = c->Ancestor)
      if (auto it = c->Props.find(key); it != c->Props.end()) return *it;
    return nullptr;
  }
  const TScriptPropInfo* FindDefaultProp() const {
    for (auto* c = this; c; c = c->Ancestor)
      if (c->DefaultProp) return c->DefaultProp;
    return nullptr;
  }
  bool InheritsFrom(const TScriptClassInfo* other) const {
    for (auto* c = this; c; c = c->Ancestor)
      if (c == other) return true;
    return false;
  }
};

// ---- run time ----------------------------------------------------------------------------------

struct TFrame {
  std::vector<TScriptValue> Slots;
  TFrame* Parent = nullptr;  // frame of the lexically enclosing routine
};

class TScriptEngine;
struct TRunCtx {
  TFrame* Frame = nullptr;
  TFrame* Global = nullptr;
  std::vector<TScriptValue>* HostVars = nullptr;
  const std::atomic<bool>* Stop = nullptr;
  TScriptEngine* Engine = nullptr;
  // The host's poll, called now and then while the script runs (null: never).
  const std::function<void()>* Poll = nullptr;
  uint32_t PollCountdown = 0;
  std::chrono::steady_clock::time_point LastPoll{};
  int Depth = 0;
  std::vector<std::shared_ptr<TScriptObject>> Handling;  // exceptions being handled (raise;)
};

// A script exception in flight: the exception object and where it was raised.
struct TScriptRaise {
  std::shared_ptr<TScriptObject> Exc;
  int Row = 0, Col = 0;
};
struct TScriptStopped {};

// The object of class Exception and its descendants.
class TExceptionObject : public TScriptObject {
public:
  using TScriptObject::TScriptObject;
  QString Message;
};

// Raises a run-time error of a standard exception class at a place.
[[noreturn]] void ThrowRuntime(TScriptEngine* eng, const QString& cls, const QString& msg, int row, int col);

// ---- resolved tree -----------------------------------------------------------------------------

struct TNode {
  virtual ~TNode() = default;
  int Row = 0, Col = 0;
};

struct TExpr : TNode {
  TScriptType* Type = nullptr;
  bool IsConst = false;
  virtual TScriptValue Eval(TRunCtx& c) = 0;
  virtual int64_t EvalInt(TRunCtx& c) { return Eval(c).i; }
  virtual double EvalFloat(TRunCtx& c) { return Eval(c).d; }
  virtual bool EvalBool(TRunCtx& c) { return Eval(c).b; }
  virtual QString EvalStr(TRunCtx& c) { return Eval(c).s; }
  // The storage of an l-value (variables, fields, array elements); null for anything else.
  virtual TScriptValue* Ref(TRunCtx&) { return nullptr; }
  // Like Ref, and keeps the box holding the storage alive in hold (var arguments).
  virtual TScriptValue* RefHold(TRunCtx& c, std::shared_ptr<TScriptBox>&) { return Ref(c); }
  virtual bool IsLValue() const { return false; }
  // Identity of a plain variable (-1 for anything else).
  virtual int64_t VarKey() const { return -1; }
  bool ReadOnly = false;  // const parameters
};

enum class TFlow : uint8_t { Normal, Break, Continue, Exit };

struct TStmt : TNode {
  virtual TFlow Exec(TRunCtx& c) = 0;
};

// Every this many stop checks the clock is read, and the host is polled when its interval passed.
constexpr uint32_t kPollChecks = 1024;
constexpr auto kPollInterval = std::chrono::milliseconds(40);

// Deepest nesting of calls a script may reach.
constexpr int kMaxCallDepth = 800;

// Calls the host's poll when its interval passed (then raises what a handler it ran left).
void PollHost(TRunCtx& c);

inline void CheckStop(TRunCtx& c) {
  if (c.Poll && --c.PollCountdown == 0) PollHost(c);
  if (c.Stop->load(std::memory_order_relaxed)) throw TScriptStopped{};
}

// A routine declared by the script.
struct TRoutine {
  QString Name;
  TScriptSignature Sig;
  int Level = 1;                         // level of its body (program routines: 1)
  std::vector<TScriptType*> SlotTypes;   // every slot of its frame (params first)
  int ResultSlot = -1;
  TStmt* Body = nullptr;
  bool Defined = false;
  int DeclRow = 0, DeclCol = 0;
};

// The value of a procedural variable: a routine of the compiled program or a host routine (nil is
// a value without a box). Token and Global name the program the value was taken from, so a value
// that outlived its program, or was handed to another engine, is refused instead of followed.
struct TScriptProcBox : TScriptBox {
  TRoutine* R = nullptr;
  const TScriptSignature* HostSig = nullptr;
  const TScriptRoutine* HostFn = nullptr;
  std::weak_ptr<const char> Token;
  const TFrame* Global = nullptr;
  bool SameRoutine(const TScriptProcBox& o) const { return R == o.R && HostFn == o.HostFn; }
};

// Default value of a variable of a type (fresh boxes for value aggregates).
TScriptValue DefaultValue(const TScriptType* t);
// Deep copy of a value aggregate (static arrays and records hold their own storage).
TScriptValue CloneValue(const TScriptValue& v, const TScriptType* t);

}  // namespace zeb
