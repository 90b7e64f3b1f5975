/*
 * Implements the engine's value helpers, its registry of host symbols, and the compile and run
 * entry points. The helpers build default values, deep-copy aggregates, coerce host values to a
 * declared type and format numbers and text. The constructor fills registry_ with the built-in
 * types, True/False and the intrinsics, and the Register* methods add host symbols to that same
 * scope before Compile. Compile builds prog_ with CompileProgram and then PrepareGlobals. Run,
 * CallFunction and an outermost CallProcValue go through RunGuarded, which sets active_ and turns
 * a failure into text. A CallProcValue inside a run keeps its failure in callbackFailure_ until
 * RaiseCallbackFailure rethrows it in the outer run.
 */
#include "script/engine/script_engine.h"

#include "script/engine/script_compiler.h"
#include "script/engine/script_runtime.h"
#include "script/engine/script_stdlib.h"

#include <cmath>
#include <new>

namespace zeb {

// ---- values ------------------------------------------------------------------------------------

QString TScriptValue::ToText() const {
  // Object values print "(object)" or "nil" depending on whether a box is present; kinds not
  // listed give an empty string.
  switch (k) {
    case Int: return QString::number(i);
    case Float: return FloatText(d);
    case Bool: return b ? QStringLiteral("True") : QStringLiteral("False");
    case Str: return s;
    case Object: return box ? QStringLiteral("(object)") : QStringLiteral("nil");
    case Array: return QStringLiteral("(array)");
    default: return QString();
  }
}

// Each word of the set becomes an Int item whose bit pattern is the word, so SetBits can read it
// back unchanged.
TScriptValue TSetBits::ToValue() const {
  auto a = std::make_shared<TScriptArray>();
  for (uint64_t w : W) a->Items.push_back(TScriptValue::FromInt(int64_t(w)));
  return TScriptValue::FromArray(a);
}

// Reads at most four words; a non-array value, or any word past the array's end, keeps what a
// default TSetBits holds.
TSetBits SetBits(const TScriptValue& v) {
  TSetBits s;
  if (TScriptArray* a = v.AsArray())
    for (size_t i = 0; i < 4 && i < a->Items.size(); ++i) s.W[i] = uint64_t(a->Items[i].i);
  return s;
}

// Static arrays and records are filled recursively, while dynamic arrays and class values have no
// box (an empty array, a nil object). For example, array[1..3] of Integer gives three Int 0 items.
TScriptValue DefaultValue(const TScriptType* t) {
  switch (t->K) {
    case TK::Int: case TK::Char: case TK::Enum: return TScriptValue::FromInt(0);
    case TK::Float: return TScriptValue::FromFloat(0);
    case TK::Bool: return TScriptValue::FromBool(false);
    case TK::Str: return TScriptValue::FromStr(QString());
    case TK::Set: return TSetBits().ToValue();
    case TK::StaticArray: {
      auto a = std::make_shared<TScriptArray>();
      // Hi - Lo + 1 items; Lo = 1, Hi = 3 reserves 3.
      a->Items.reserve(size_t(t->Hi - t->Lo + 1));
      for (int64_t i = t->Lo; i <= t->Hi; ++i) a->Items.push_back(DefaultValue(t->Elem));
      return TScriptValue::FromArray(a);
    }
    case TK::Record: {
      auto a = std::make_shared<TScriptArray>();
      for (const auto& f : t->Fields) a->Items.push_back(DefaultValue(f.Type));
      return TScriptValue::FromArray(a);
    }
    case TK::DynArray: case TK::OpenArray: case TK::ArrayOfConst: {
      TScriptValue v;
      v.k = TScriptValue::Array;
      return v;
    }
    case TK::Class: case TK::Nil: {
      TScriptValue v;
      v.k = TScriptValue::Object;
      return v;
    }
    default: return TScriptValue();
  }
}

// Copies a static array or record so the copy shares no aggregate with v: nested value aggregates
// are copied recursively, and other items (dynamic arrays, objects) keep sharing their box.
// Non-array values come back unchanged. For a record, item i takes the type of field i, so t must
// describe v's layout.
TScriptValue CloneValue(const TScriptValue& v, const TScriptType* t) {
  TScriptArray* src = v.AsArray();
  if (!src) return v;
  auto a = std::make_shared<TScriptArray>();
  a->Items.reserve(src->Items.size());
  for (size_t i = 0; i < src->Items.size(); ++i) {
    const TScriptType* et = t->K == TK::Record ? t->Fields[i].Type : t->Elem;
    if (et && et->IsValueAggregate()) a->Items.push_back(CloneValue(src->Items[i], et));
    else a->Items.push_back(src->Items[i]);
  }
  return TScriptValue::FromArray(a);
}

// Coerces a value, typically one from the host, to the representation the compiled code expects
// for t; a null t leaves it alone. A string given for an ordinal type becomes 0 and is not parsed.
TScriptValue NormalizeValue(TScriptValue v, const TScriptType* t) {
  if (!t) return v;
  switch (t->K) {
    case TK::Int: case TK::Char: case TK::Enum:
      if (v.k != TScriptValue::Int) return TScriptValue::FromInt(v.k == TScriptValue::Str ? 0 : v.AsInt());
      return v;
    case TK::Float:
      if (v.k != TScriptValue::Float) return TScriptValue::FromFloat(v.AsFloat());
      return v;
    case TK::Bool:
      if (v.k != TScriptValue::Bool) return TScriptValue::FromBool(v.AsBool());
      return v;
    case TK::Str:
      // Only the kind and the dropped box change; the text in s is kept as it is.
      v.k = TScriptValue::Str;
      v.box.reset();
      return v;
    case TK::Class:
      // A nil object passes through unchanged, and an object of a class not derived from t's class
      // becomes nil. An object of an unrelated class set into a TUNItag variable therefore reads
      // back as nil.
      if (v.k != TScriptValue::Object || !v.AsObject() || !v.AsObject()->Class->InheritsFrom(t->Cls)) {
        if (v.k == TScriptValue::Object && !v.box) return v;
        return DefaultValue(t);
      }
      return v;
    case TK::StaticArray: case TK::Record: case TK::Set:
      // Static arrays, records and sets need a box, while a dynamic array may have none (it is
      // empty).
      if (v.k != TScriptValue::Array || !v.box) return DefaultValue(t);
      return v;
    case TK::DynArray: case TK::OpenArray: case TK::ArrayOfConst:
      if (v.k != TScriptValue::Array) return DefaultValue(t);
      return v;
    case TK::Proc:  // only a routine the engine made itself, never a box of another kind
      if (!dynamic_cast<TScriptProcBox*>(v.box.get())) return TScriptValue();
      // Procedural values are None kind with the routine's box attached.
      v.k = TScriptValue::None;
      return v;
    default:
      return v;
  }
}

// Integral values below 1e15 in magnitude print with no fraction (3.0 gives "3"). Other values use
// 15 significant digits with the exponent rewritten: "1.5e+20" gives "1.5E20", and "2.5e-07" gives
// "2.5E-7".
QString FloatText(double d) {
  if (std::isnan(d)) return QStringLiteral("NAN");
  if (std::isinf(d)) return d > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
  // 1e15 itself fails the size test and goes through 'g', giving "1e+15" and then "1E15".
  if (d == std::floor(d) && std::fabs(d) < 1e15) return QString::number(int64_t(d));
  QString s = QString::number(d, 'g', 15);
  qsizetype e = s.indexOf(u'e');
  if (e < 0) return s;
  QString mant = s.left(e), exp = s.mid(e + 1);
  bool neg = exp.startsWith(u'-');
  if (exp.startsWith(u'+') || neg) exp = exp.mid(1);
  while (exp.size() > 1 && exp.startsWith(u'0')) exp = exp.mid(1);
  return mant + u'E' + (neg ? QStringLiteral("-") : QString()) + exp;
}

// Formats by the static type, not the value's kind: a Char from its code unit, Booleans in upper
// case (unlike ToText's "True"), and an enum value by its name, or by its number when out of
// range.
QString TextOf(const TScriptValue& v, const TScriptType* t) {
  switch (t->K) {
    case TK::Char: return QString(QChar(char16_t(v.i)));
    case TK::Bool: return v.b ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case TK::Enum: return v.i >= 0 && v.i < t->EnumNames.size() ? t->EnumNames[qsizetype(v.i)] : QString::number(v.i);
    case TK::Float: return FloatText(v.d);
    default: return v.ToText();
  }
}

// 1-based like Pascal's Copy, with the count clamped to what is left. "Hello", 2, 10 gives avail
// 4, so "ello"; index 6 gives ""; index 0, count 2 is raised to 1 and gives "He".
QString PascalCopy(const QString& s, int64_t index, int64_t count) {
  if (index < 1) index = 1;
  if (count <= 0 || index > s.size()) return QString();
  int64_t avail = s.size() - index + 1;
  return s.mid(qsizetype(index - 1), qsizetype(std::min(count, avail)));
}

// Called when the context's countdown runs out; it resets the countdown and calls the host only
// once kPollInterval has passed since the last call. c.Poll must be set.
void PollHost(TRunCtx& c) {
  c.PollCountdown = kPollChecks;
  const auto now = std::chrono::steady_clock::now();
  if (now - c.LastPoll < kPollInterval) return;
  c.LastPoll = now;
  (*c.Poll)();
  c.Engine->RaiseCallbackFailure();  // a window's handler run by the poll failed
}

// The class falls back to Exception as NewException does; row and col are the script place shown
// in the error text.
[[noreturn]] void ThrowRuntime(TScriptEngine* eng, const QString& cls, const QString& msg, int row, int col) {
  throw TScriptRaise{eng->NewException(cls, msg), row, col};
}

// ---- engine ------------------------------------------------------------------------------------

TScriptEngine::TScriptEngine() : registry_(std::make_unique<TScope>()) {
  // One type object per group: it is named after the first name, and every alias maps to it, so
  // "LongInt" finds the type named "Integer".
  auto addType = [&](std::initializer_list<const char*> names, TK k, int64_t lo, int64_t hi) {
    TScriptType* t = NewType();
    t->K = k;
    t->Name = QString::fromLatin1(*names.begin());
    t->Lo = lo;
    t->Hi = hi;
    for (const char* n : names) registry_->Add(QString::fromLatin1(n), TSymbol::SType)->Type = t;
    return t;
  };
  addType({"Integer", "LongInt"}, TK::Int, INT32_MIN, INT32_MAX);
  addType({"Int64", "NativeInt"}, TK::Int, INT64_MIN, INT64_MAX);
  addType({"Cardinal", "LongWord", "DWord"}, TK::Int, 0, UINT32_MAX);
  addType({"Byte"}, TK::Int, 0, 255);
  addType({"Word"}, TK::Int, 0, 65535);
  addType({"SmallInt"}, TK::Int, INT16_MIN, INT16_MAX);
  addType({"ShortInt"}, TK::Int, INT8_MIN, INT8_MAX);
  addType({"Extended", "Double", "Single", "Real", "Currency", "TDateTime"}, TK::Float, 0, 0);
  addType({"Boolean", "ByteBool", "WordBool", "LongBool"}, TK::Bool, 0, 1);
  addType({"Char", "WideChar", "AnsiChar"}, TK::Char, 0, 65535);
  addType({"String", "AnsiString", "WideString", "UnicodeString", "ShortString", "PChar"}, TK::Str, 0, 0);
  // '$' names can't be written in a script; only the shown Name changes, so lookup still uses the
  // '$' key.
  addType({"$void"}, TK::Void, 0, 0)->Name = QStringLiteral("(no value)");
  addType({"$nil"}, TK::Nil, 0, 0)->Name = QStringLiteral("nil");
  addType({"$arrayofconst"}, TK::ArrayOfConst, 0, 0)->Name = QStringLiteral("array of const");
  TScriptType* es = addType({"$emptyset"}, TK::Set, 0, 0);
  es->Name = QStringLiteral("set");
  RegisterConstant(QStringLiteral("True"), TScriptValue::FromBool(true));
  RegisterConstant(QStringLiteral("False"), TScriptValue::FromBool(false));
  // constants of type Boolean, not the integer RegisterConstant would infer
  registry_->Find("true")->Type = FindType("boolean");
  registry_->Find("false")->Type = FindType("boolean");
  // Names the compiler handles itself; the symbol carries only the id.
  static const std::pair<const char*, int> intrinsics[] = {
      {"Write", inWrite}, {"WriteLn", inWriteLn}, {"Inc", inInc}, {"Dec", inDec}, {"Length", inLength},
      {"High", inHigh}, {"Low", inLow}, {"SetLength", inSetLength}, {"Copy", inCopy}, {"Ord", inOrd},
      {"Chr", inChr}, {"Succ", inSucc}, {"Pred", inPred}, {"Abs", inAbs}, {"Sqr", inSqr},
      {"Assigned", inAssigned}, {"Exit", inExit}, {"Break", inBreak}, {"Continue", inContinue},
      {"FreeAndNil", inFreeAndNil}, {"Include", inInclude}, {"Exclude", inExclude}};
  for (auto& [name, id] : intrinsics) registry_->Add(QString::fromLatin1(name), TSymbol::SIntrinsic)->IntrinsicId = id;
  // Runs after the built-in types and constants are in the registry.
  RegisterStandardLibrary(*this);
}

TScriptEngine::~TScriptEngine() = default;

// The unique_ptr keeps the type's address stable for as long as the engine lives.
TScriptType* TScriptEngine::NewType() {
  types_.push_back(std::make_unique<TScriptType>());
  return types_.back().get();
}

// Case-insensitive lookup in the registry only; a name bound to a non-type symbol gives null.
TScriptType* TScriptEngine::FindType(const QString& name) const {
  auto it = registry_->Names.find(name.toLower());
  if (it == registry_->Names.end() || (*it)->K != TSymbol::SType) return nullptr;
  return (*it)->Type;
}

TScriptClassInfo* TScriptEngine::FindClass(const QString& name) const {
  TScriptType* t = FindType(name);
  return t && t->K == TK::Class ? t->Cls : nullptr;
}

bool TScriptEngine::RegisterRoutine(const QString& declaration, TScriptRoutine fn) {
  TParsedDecl d;
  QString err;
  if (!ParseDeclaration(*this, declaration, &d, &err)) return Fail(err);
  if (d.Kind != "function" && d.Kind != "procedure") return Fail(QStringLiteral("Routine declaration expected"));
  if (!fn) return Fail(QStringLiteral("No callback"));
  // Add uses QHash::insert, so a name registered again in any letter case replaces the earlier
  // entry, while the earlier symbol stays in Owned.
  TSymbol* s = registry_->Add(d.Name, TSymbol::SHost);
  s->Sig = d.Sig;
  s->Fn = std::move(fn);
  routineDecls_ << declaration.trimmed();
  return true;
}

// An empty ancestor makes a root class. The class info and its type point at each other, so
// FindClass and values of the type reach the same info.
bool TScriptEngine::RegisterClass(const QString& name, const QString& ancestor) {
  TScriptClassInfo* anc = nullptr;
  if (!ancestor.isEmpty()) {
    anc = FindClass(ancestor);
    if (!anc) return Fail(QStringLiteral("Unknown ancestor class '%1'").arg(ancestor));
  }
  if (FindClass(name)) return Fail(QStringLiteral("Class '%1' already registered").arg(name));
  classes_.push_back(std::make_unique<TScriptClassInfo>());
  TScriptClassInfo* c = classes_.back().get();
  c->Name = name;
  c->Ancestor = anc;
  TScriptType* t = NewType();
  t->K = TK::Class;
  t->Name = name;
  t->Cls = c;
  c->Type = t;
  registry_->Add(name, TSymbol::SType)->Type = t;
  return true;
}

bool TScriptEngine::RegisterMethod(const QString& className, const QString& declaration, TScriptMethod fn) {
  TScriptClassInfo* c = FindClass(className);
  if (!c) return Fail(QStringLiteral("Unknown class '%1'").arg(className));
  TParsedDecl d;
  QString err;
  if (!ParseDeclaration(*this, declaration, &d, &err)) return Fail(err);
  if (d.Kind == "property") return Fail(QStringLiteral("Method declaration expected"));
  if (!fn) return Fail(QStringLiteral("No callback"));
  // methods_ is a deque, so the address stored in the class's hash stays valid as more methods are
  // added.
  methods_.push_back(TScriptMethodInfo{d.Name, d.Sig, d.Kind == "constructor", std::move(fn)});
  c->Methods.insert(d.Name.toLower(), &methods_.back());
  c->Declarations << declaration.trimmed();
  return true;
}

bool TScriptEngine::RegisterProperty(const QString& className, const QString& declaration, TScriptPropRead read,
                                     TScriptPropWrite write) {
  TScriptClassInfo* c = FindClass(className);
  if (!c) return Fail(QStringLiteral("Unknown class '%1'").arg(className));
  TParsedDecl d;
  QString err;
  if (!ParseDeclaration(*this, declaration, &d, &err)) return Fail(err);
  if (d.Kind != "property") return Fail(QStringLiteral("Property declaration expected"));
  if (!read && !write) return Fail(QStringLiteral("No callback"));
  // Index parameters are required so that obj[i] has something to pass; a later default property
  // replaces DefaultProp.
  if (d.IsDefault && d.Sig.Params.empty()) return Fail(QStringLiteral("A default property needs an index"));
  TScriptPropInfo p;
  p.Name = d.Name;
  p.Type = d.Sig.Result;
  p.Index = d.Sig.Params;
  p.IsDefault = d.IsDefault;
  p.Read = std::move(read);
  p.Write = std::move(write);
  props_.push_back(std::move(p));
  c->Props.insert(d.Name.toLower(), &props_.back());
  if (d.IsDefault) c->DefaultProp = &props_.back();
  c->Declarations << declaration.trimmed();
  return true;
}

QStringList TScriptEngine::MemberDeclarations(const QString& className) const {
  QStringList out;
  // Own declarations first, then each ancestor's up to the root.
  for (const TScriptClassInfo* c = FindClass(className); c; c = c->Ancestor) out << c->Declarations;
  return out;
}

// The type is inferred from the kind: Int becomes Int64 and Float becomes Extended; objects and
// arrays are refused.
bool TScriptEngine::RegisterConstant(const QString& name, const TScriptValue& value) {
  TScriptType* t = nullptr;
  switch (value.k) {
    case TScriptValue::Int: t = FindType("int64"); break;
    case TScriptValue::Float: t = FindType("extended"); break;
    case TScriptValue::Bool: t = FindType("boolean"); break;
    case TScriptValue::Str: t = FindType("string"); break;
    default: return Fail(QStringLiteral("Unsupported constant value"));
  }
  TSymbol* s = registry_->Add(name, TSymbol::SConst);
  s->Type = t;
  s->Value = value;
  return true;
}

// Values run from 0 to n-1 and each name becomes a constant of the type: {"Red","Green"} gives Red
// = 0, Green = 1, Hi = 1.
bool TScriptEngine::RegisterEnum(const QString& typeName, const QStringList& names) {
  if (names.isEmpty()) return Fail(QStringLiteral("An enumeration needs names"));
  TScriptType* t = NewType();
  t->K = TK::Enum;
  t->Name = typeName;
  t->EnumNames = names;
  t->Lo = 0;
  t->Hi = names.size() - 1;
  registry_->Add(typeName, TSymbol::SType)->Type = t;
  for (int i = 0; i < names.size(); ++i) {
    TSymbol* s = registry_->Add(names[i], TSymbol::SConst);
    s->Type = t;
    s->Value = TScriptValue::FromInt(i);
  }
  return true;
}

bool TScriptEngine::RegisterType(const QString& name, const QString& definition) {
  TParsedDecl d;
  QString err;
  // The definition is wrapped as a property declaration so the declaration parser's type reading
  // handles it; the result type is the parsed type.
  if (!ParseDeclaration(*this, QStringLiteral("property Value: ") + definition, &d, &err)) return Fail(err);
  if (FindType(name)) return Fail(QStringLiteral("Type '%1' already registered").arg(name));
  TScriptType* t = d.Sig.Result;
  // An unnamed type, such as a procedure type, is renamed in place.
  if (!t->Name.isEmpty()) {  // an alias of a named type: a copy under the new name
    TScriptType* copy = NewType();
    *copy = *t;
    t = copy;
  }
  t->Name = name;
  registry_->Add(name, TSymbol::SType)->Type = t;
  return true;
}

// Level -1 marks a host variable, and Slot is its index in hostVars_; it starts at the type's
// default.
bool TScriptEngine::RegisterVariable(const QString& name, const QString& typeName) {
  TScriptType* t = FindType(typeName);
  if (!t) return Fail(QStringLiteral("Unknown type '%1'").arg(typeName));
  TSymbol* s = registry_->Add(name, TSymbol::SVar);
  s->Type = t;
  s->Level = -1;
  s->Slot = int(hostVars_.size());
  hostVars_.push_back(DefaultValue(t));
  hostVarTypes_.push_back(t);
  return true;
}

bool TScriptEngine::SetVariable(const QString& name, const TScriptValue& value) {
  TSymbol* s = registry_->Names.value(name.toLower());
  if (!s || s->K != TSymbol::SVar || s->Level != -1) return Fail(QStringLiteral("Unknown variable '%1'").arg(name));
  // Coerced to the declared type, so a value of the wrong kind is converted or replaced by a
  // default.
  hostVars_[size_t(s->Slot)] = NormalizeValue(value, s->Type);
  return true;
}

// Host variables are searched first, then the compiled program's globals; the result is a None
// value when neither has the name. The slot check covers globals that PrepareGlobals has not
// filled.
TScriptValue TScriptEngine::GetVariable(const QString& name) const {
  TSymbol* s = registry_->Names.value(name.toLower());
  if (s && s->K == TSymbol::SVar && s->Level == -1) return hostVars_[size_t(s->Slot)];
  if (prog_ && prog_->GlobalScope) {
    TSymbol* g = prog_->GlobalScope->Names.value(name.toLower());
    if (g && g->K == TSymbol::SVar && size_t(g->Slot) < prog_->Global.Slots.size()) return prog_->Global.Slots[size_t(g->Slot)];
  }
  return TScriptValue();
}

std::shared_ptr<TScriptObject> TScriptEngine::NewObject(const QString& className, void* host,
                                                        std::function<void(void*)> deleter) {
  TScriptClassInfo* c = FindClass(className);
  // Returns null for an unregistered class name.
  if (!c) return nullptr;
  auto o = std::make_shared<TScriptObject>(c);
  o->Host = host;
  o->Deleter = std::move(deleter);
  return o;
}

std::shared_ptr<TScriptObject> TScriptEngine::NewException(const QString& className, const QString& message) {
  TScriptClassInfo* c = FindClass(className);
  TScriptClassInfo* exc = FindClass(QStringLiteral("Exception"));
  // An unknown class, or one not derived from Exception, falls back to Exception.
  if (!c || !c->InheritsFrom(exc)) c = exc;
  auto o = std::make_shared<TExceptionObject>(c);
  o->Message = message;
  return o;
}

// Text from Write waits in pendingOut_ until a WriteLn, or the end of a run, sends it.
void TScriptEngine::WriteText(const QString& text, bool ln) {
  if (!ln) {
    pendingOut_ += text;
    return;
  }
  Output(pendingOut_ + text);
  pendingOut_.clear();
}

bool TScriptEngine::Compile(const QString& source, QStringList* messages) {
  // Refused during a run because the running code points into prog_.
  if (active_) {  // the running program must stay
    if (messages) *messages << QStringLiteral("[Error] (1:1): A script is running");
    return false;
  }
  // The old program is replaced before compiling, so a failed compile leaves no program at all;
  // Run then reports "No compiled script".
  prog_ = std::make_unique<TProgram>();
  stop_.store(false);
  try {
    CompileProgram(*this, *prog_, source);
  } catch (const TCompileError& e) {
    if (messages) *messages << QStringLiteral("[Error] (%1:%2): %3").arg(e.Row).arg(e.Col).arg(e.Message);
    prog_.reset();
    return false;
  }
  try {
    PrepareGlobals();
  } catch (const std::bad_alloc&) {
    if (messages) *messages << QStringLiteral("[Error] (1:1): Out of memory");
    prog_.reset();
    return false;
  }
  return true;
}

// Slots get their type defaults first, then the initialisers run in GlobalInits order. They run in
// a context whose stop flag is never set and that has no poll, so a RequestStop can't interrupt
// them here.
bool TScriptEngine::PrepareGlobals() {
  TFrame& g = prog_->Global;
  g.Slots.clear();
  g.Slots.reserve(prog_->GlobalSlotTypes.size());
  for (TScriptType* t : prog_->GlobalSlotTypes) g.Slots.push_back(DefaultValue(t));
  std::atomic<bool> never{false};
  TRunCtx c;
  c.Frame = c.Global = &g;
  c.HostVars = &hostVars_;
  c.Stop = &never;
  c.Engine = this;
  for (auto& [slot, init] : prog_->GlobalInits) g.Slots[size_t(slot)] = init->Eval(c);
  return true;
}

namespace {

// The text of what ended a run; place receives where a script exception was raised.
QString FailureText(std::exception_ptr failure, int* row, int* col) {
  // Rethrows only to branch on the exception type; row and col are set only for a script
  // exception.
  try {
    std::rethrow_exception(failure);
  } catch (const TScriptRaise& r) {
    *row = r.Row;
    *col = r.Col;
    auto* x = dynamic_cast<TExceptionObject*>(r.Exc.get());
    // An exception object of a class without a message text is described by its class name.
    QString msg = x ? x->Message : QStringLiteral("Exception of class %1").arg(r.Exc->Class->Name);
    return QStringLiteral("[Runtime error] (%1:%2): %3").arg(r.Row).arg(r.Col).arg(msg);
  } catch (const TScriptStopped&) {
    return QStringLiteral("[Runtime error]: Script stopped");
  } catch (const std::bad_alloc&) {
    return QStringLiteral("[Runtime error]: Out of memory");
  }
}

}  // namespace

// active_ marks the run, so Compile, Run and CallFunction refuse and a nested CallProcValue finds
// the outer context. Collected Write text is flushed, and stop_ is cleared so a stop request does
// not carry over to the next run.
bool TScriptEngine::RunGuarded(const std::function<void(TRunCtx&)>& body, QString* error) {
  errRow_ = errCol_ = 0;
  TRunCtx c;
  c.Frame = c.Global = &prog_->Global;
  c.HostVars = &hostVars_;
  c.Stop = &stop_;
  c.Engine = this;
  if (poll_) {
    c.Poll = &poll_;
    c.PollCountdown = kPollChecks;
    c.LastPoll = std::chrono::steady_clock::now();
  }
  callbackFailure_ = nullptr;
  active_ = &c;
  QString err;
  try {
    body(c);
    RaiseCallbackFailure();  // a failure no host call returned after: it ends the run
  } catch (const TScriptRaise&) {
    err = FailureText(std::current_exception(), &errRow_, &errCol_);
  } catch (const TScriptStopped&) {
    err = FailureText(std::current_exception(), &errRow_, &errCol_);
  } catch (const std::bad_alloc&) {
    err = FailureText(std::current_exception(), &errRow_, &errCol_);
  }
  active_ = nullptr;
  callbackFailure_ = nullptr;
  if (!pendingOut_.isEmpty()) {
    Output(pendingOut_);
    pendingOut_.clear();
  }
  stop_.store(false);
  if (error) *error = err;
  return err.isEmpty();
}

bool TScriptEngine::Run(QString* error) {
  if (!prog_ || active_) {
    if (error) *error = prog_ ? QStringLiteral("A script is running") : QStringLiteral("No compiled script");
    return false;
  }
  return RunGuarded([this](TRunCtx& c) {
    // Inside the guarded body, so an initialiser that raises is reported as a run-time error, and
    // each run starts with fresh globals.
    PrepareGlobals();
    prog_->Main->Exec(c);
  }, error);
}

bool TScriptEngine::CallFunction(const QString& name, const TScriptArgs& args, TScriptValue* result, QString* error) {
  if (!prog_ || active_) {
    if (error) *error = prog_ ? QStringLiteral("A script is running") : QStringLiteral("No compiled script");
    return false;
  }
  // Only the program's global scope is searched, so host routines and nested routines can't be
  // called this way.
  TSymbol* s = prog_->GlobalScope->Names.value(name.toLower());
  if (!s || s->K != TSymbol::SRoutine) {
    if (error) *error = QStringLiteral("Unknown routine '%1'").arg(name);
    return false;
  }
  TRoutine* r = s->Routine;
  if (args.size() != r->Sig.Params.size()) {
    if (error) *error = QStringLiteral("Wrong number of arguments for '%1'").arg(name);
    return false;
  }
  // Var parameters change this copy, not the caller's args.
  TScriptArgs a = args;
  TScriptValue res;
  bool ok = RunGuarded([&](TRunCtx& c) { res = InvokeRoutine(c, r, a); }, error);
  if (ok && result) *result = std::move(res);
  return ok;
}

bool TScriptEngine::CallProcValue(const TScriptValue& proc, const TScriptArgs& args, TScriptValue* result,
                                  QString* error) {
  if (error) error->clear();
  // Anything but a procedural box, nil included, does nothing and succeeds.
  auto* p = dynamic_cast<TScriptProcBox*>(proc.box.get());
  if (!p) return true;
  auto fail = [error](const QString& msg) {
    if (error) *error = msg;
    return false;
  };
  // The Global address ties the value to this program, and an expired Token means the program that
  // made it has been destroyed.
  if (!prog_ || p->Global != &prog_->Global || p->Token.expired())
    return fail(QStringLiteral("Procedural value of another script"));
  const TScriptSignature& sig = p->R ? p->R->Sig : *p->HostSig;
  if (args.size() != sig.Params.size()) return fail(QStringLiteral("Wrong number of arguments"));
  // keeps the routine's box alive even if the handler replaces the value it was called through
  const TScriptValue keep = proc;
  TScriptValue res;
  auto body = [&](TRunCtx& c) {
    TScriptArgs a(args.size());
    // Each argument is coerced to its parameter's type before the call.
    for (size_t i = 0; i < args.size(); ++i) a[i] = NormalizeValue(args[i], sig.Params[i].Type);
    if (p->R) {
      res = InvokeRoutine(c, p->R, a);
      return;
    }
    try {
      res = (*p->HostFn)(a);
    } catch (const TScriptError& e) {
      // A host failure becomes a script exception with no place (0:0).
      throw TScriptRaise{NewException(e.ClassName, e.Message), 0, 0};
    }
  };
  // Outside any run the call is a complete guarded run of its own.
  if (!active_) {
    const bool ok = RunGuarded(body, error);
    if (ok && result) *result = std::move(res);
    return ok;
  }
  // Once a failure waits to be raised, further calls refuse until the outer host routine returns.
  if (callbackFailure_) return fail(QStringLiteral("The script is ending with an error"));
  // Nested in a run: a context of its own on the program's globals. Handlers that open windows
  // whose handlers open windows nest event loops on the machine stack, so each level counts as
  // many calls.
  constexpr int kCallbackCost = 16;
  TRunCtx c;
  c.Frame = c.Global = &prog_->Global;
  c.HostVars = &hostVars_;
  c.Stop = &stop_;
  c.Engine = this;
  c.Poll = active_->Poll;
  c.PollCountdown = kPollChecks;
  c.LastPoll = active_->LastPoll;
  // An outer depth of 10 gives 26; at kMaxCallDepth the call raises EStackOverflow before running
  // anything.
  c.Depth = active_->Depth + kCallbackCost;
  TRunCtx* const outer = active_;
  active_ = &c;
  QString err;
  try {
    if (c.Depth >= kMaxCallDepth) throw TScriptRaise{NewException(QStringLiteral("EStackOverflow"), QStringLiteral("Stack overflow")), 0, 0};
    body(c);
    RaiseCallbackFailure();
  } catch (const TScriptRaise&) {
    // Kept rather than thrown, because the host's own frames are between here and the outer run;
    // RaiseCallbackFailure rethrows it after the host call returns.
    callbackFailure_ = std::current_exception();
  } catch (const TScriptStopped&) {
    callbackFailure_ = std::current_exception();
  } catch (const std::bad_alloc&) {
    callbackFailure_ = std::current_exception();
  }
  // Restored on every path, since the catches above swallow the failure.
  active_ = outer;
  if (!callbackFailure_) {
    if (result) *result = std::move(res);
    return true;
  }
  int row = 0, col = 0;
  // The place is dropped here; a script exception's text already holds it.
  return fail(FailureText(callbackFailure_, &row, &col));
}

}  // namespace zeb
