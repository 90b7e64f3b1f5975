#pragma once
// Lexer and compiler of the script language: source text to the resolved tree of script_nodes.h,
// with every name, call and type checked. Also parses the declaration strings of the host.

#include "script/engine/script_engine.h"
#include "script/engine/script_internal.h"

namespace zeb {

struct TScriptEngine::TSymbol {
  enum Kind { SVar, SConst, SType, SRoutine, SHost, SIntrinsic } K = SVar;
  QString Name;
  TScriptType* Type = nullptr;
  int Level = 0;  // Var: frame level of the variable (0 main block, -1 host variable)
  int Slot = 0;
  bool ByRef = false;
  bool ReadOnly = false;
  TScriptValue Value;             // Const
  TRoutine* Routine = nullptr;    // Routine
  TScriptSignature Sig;           // Host
  TScriptRoutine Fn;              // Host
  int IntrinsicId = 0;            // Intrinsic
};

struct TScriptEngine::TScope {
  QHash<QString, TSymbol*> Names;
  TScope* Parent = nullptr;
  std::deque<std::unique_ptr<TSymbol>> Owned;
  TSymbol* Find(const QString& key) {
    for (TScope* s = this; s; s = s->Parent)
      if (auto it = s->Names.find(key); it != s->Names.end()) return *it;
    return nullptr;
  }
  TSymbol* Add(const QString& name, TSymbol::Kind k) {
    Owned.push_back(std::make_unique<TSymbol>());
    TSymbol* s = Owned.back().get();
    s->K = k;
    s->Name = name;
    Names.insert(name.toLower(), s);
    return s;
  }
};

struct TScriptEngine::TProgram {
  std::deque<std::unique_ptr<TScriptType>> Types;
  std::vector<std::unique_ptr<TNode>> Nodes;
  std::deque<std::unique_ptr<TRoutine>> Routines;
  std::vector<std::unique_ptr<TScope>> Scopes;
  std::vector<TScriptType*> GlobalSlotTypes;
  std::vector<std::pair<int, TExpr*>> GlobalInits;  // initialised variables and typed constants
  TStmt* Main = nullptr;
  TFrame Global;
  TScope* GlobalScope = nullptr;
  // Lives as long as the program; procedural values hold it weakly (see TScriptProcBox).
  std::shared_ptr<const char> Token = std::make_shared<const char>('\0');
};

struct TCompileError {
  QString Message;
  int Row = 0, Col = 0;
};

// Parses "function Name(params): Type" / "procedure ..." / "constructor ..." declarations and
// "property Name[params]: Type; default" declarations against the registered types.
struct TParsedDecl {
  QString Kind;  // "function", "procedure", "constructor", "property"
  QString Name;
  TScriptSignature Sig;  // property: Params are the index parameters, Result the type
  bool IsDefault = false;
};
bool ParseDeclaration(TScriptEngine& eng, const QString& text, TParsedDecl* out, QString* error);

// Compiles a program into prog; throws TCompileError.
void CompileProgram(TScriptEngine& eng, TScriptEngine::TProgram& prog, const QString& source);

// Calls a routine of a compiled program from the host (var arguments are changed in args).
TScriptValue InvokeRoutine(TRunCtx& c, TRoutine* r, TScriptArgs& args);

// Intrinsic routines the compiler handles itself (argument kinds vary).
enum TIntrinsic {
  inWrite = 1, inWriteLn, inInc, inDec, inLength, inHigh, inLow, inSetLength, inCopy, inOrd, inChr,
  inSucc, inPred, inAbs, inSqr, inAssigned, inExit, inBreak, inContinue, inFreeAndNil, inInclude,
  inExclude
};

}  // namespace zeb
