#pragma once
// The interpreter of the Pascal dialect that user scripts are written in.
//
// Use: register the host's routines, classes, constants and variables (once), then Compile a
// script text and Run its main block, or call one of its functions by name with CallFunction.
// Compile resolves every name, checks every call against its declaration and reports the first
// error as "[Error] (row:col): message". Run reports an unhandled exception or run-time error as
// "[Runtime error] (row:col): message". RequestStop may be called from any thread; the running
// script stops between statements and inside loops.
//
// Registration takes declarations in Pascal form, e.g.
//   RegisterRoutine("function tg_getField(const sField: string): string;", cb)
//   RegisterClass("TUNItag", "TObject");
//   RegisterMethod("TUNItag", "Function ReadFromFile( const sFile : string) : Boolean", cb)
//   RegisterProperty("TUNItag", "property Title: string", read, write)
//   RegisterProperty("TMyList", "property Items[Index: Integer]: string; default", read, write)
//   RegisterVariable("gTag", "TUNItag"); SetVariable("gTag", TScriptValue::FromObject(obj));
// Callbacks receive the arguments in declaration order; var/out arguments they change are written
// back to the caller's variables. A callback raises a script exception by throwing TScriptError.
// Built in: the standard routines (Length, Copy, Pos, Format, IntToStr ...), the classes TObject,
// Exception (and EConvertError, EDivByZero, ERangeError, EAccessViolation, EInOutError),
// TStringList, TStream, TMemoryStream, TFileStream, TApplication, and the variable Application.

#include "script/engine/script_value.h"

#include <QStringList>

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <memory>

namespace zeb {

struct TScriptType;
struct TRoutine;
struct TStmt;
struct TNode;
struct TRunCtx;
class TScriptClassInfo;
class TScriptCompiler;
struct TScriptMethodInfo;
struct TScriptPropInfo;

class TScriptEngine {
public:
  TScriptEngine();
  ~TScriptEngine();
  TScriptEngine(const TScriptEngine&) = delete;
  TScriptEngine& operator=(const TScriptEngine&) = delete;

  // ---- registration (before Compile) ----
  // A routine from its declaration ("function Name(params): Type;" or "procedure Name(params);").
  bool RegisterRoutine(const QString& declaration, TScriptRoutine fn);
  // A class deriving from ancestor (which must be registered; "TObject" is).
  bool RegisterClass(const QString& name, const QString& ancestor = QStringLiteral("TObject"));
  // A method or constructor: "function X(...): T", "procedure X(...)", "constructor Create(...)".
  bool RegisterMethod(const QString& className, const QString& declaration, TScriptMethod fn);
  // "property Name: Type" or "property Name[i: Integer]: Type" with an optional "; default".
  // Without a write callback the property is read-only.
  bool RegisterProperty(const QString& className, const QString& declaration, TScriptPropRead read,
                        TScriptPropWrite write = nullptr);
  bool RegisterConstant(const QString& name, const TScriptValue& value);
  bool RegisterEnum(const QString& typeName, const QStringList& names);
  // A named type from a type text: RegisterType("TNotifyEvent", "procedure(Sender: TObject)").
  bool RegisterType(const QString& name, const QString& definition);
  // A global variable of a registered type ("TUNItag", "string", "Integer" ...).
  bool RegisterVariable(const QString& name, const QString& typeName);
  bool SetVariable(const QString& name, const TScriptValue& value);
  TScriptValue GetVariable(const QString& name) const;
  // The declarations of the host routines as registered, and those of a class's methods and
  // properties (its ancestors' after its own); the editor offers them for completion.
  const QStringList& RoutineDeclarations() const { return routineDecls_; }
  QStringList MemberDeclarations(const QString& className) const;
  // The reason the last registration call failed.
  QString RegistrationError() const { return regError_; }

  // A new script object of a registered class wrapping a host object; with a deleter the
  // object owns host (the script's Free or the last reference deletes it).
  std::shared_ptr<TScriptObject> NewObject(const QString& className, void* host = nullptr,
                                           std::function<void(void*)> deleter = nullptr);

  // ---- host hooks ----
  // Receives every ShowMessage and WriteLn text.
  void SetOutput(std::function<void(const QString&)> out) { output_ = std::move(out); }
  // Called now and then while a script runs (about every 40 ms of running), so that a host that
  // runs scripts on its window's thread can keep the window alive; RequestStop from it stops the
  // script at once. Not called during Compile.
  void SetPoll(std::function<void()> fn) { poll_ = std::move(fn); }
  // Called by Application.ProcessMessages.
  void SetProcessMessages(std::function<void()> fn) { processMessages_ = std::move(fn); }

  // ---- compile and run ----
  // Compiles a script; messages receives the compiler messages. True when it compiled.
  bool Compile(const QString& source, QStringList* messages = nullptr);
  // Runs the main block of the compiled script (fresh global variables). False on an unhandled
  // exception, a run-time error or a stop, with the text in error.
  bool Run(QString* error = nullptr);
  // Calls a routine of the compiled script by name (any letter case) with value arguments.
  bool CallFunction(const QString& name, const TScriptArgs& args, TScriptValue* result = nullptr,
                    QString* error = nullptr);
  // Calls a procedural value of the compiled script (a routine a script assigned to an event
  // property, say) with value arguments. Meant for hosts that call back while the script runs,
  // from inside one of their routines (a window's event loop), and works after the run as well.
  // nil does nothing and succeeds; a value of another program does nothing and fails.
  // Inside a run the call shares the run's stop request and call depth. An exception or stop that
  // ends the call is not thrown through the host: it is kept, and raised in the running script
  // (at the place it was raised in the handler) as soon as the host routine that called back
  // returns. Further calls do nothing until then.
  bool CallProcValue(const TScriptValue& proc, const TScriptArgs& args, TScriptValue* result = nullptr,
                     QString* error = nullptr);
  // True while the script's code runs (Run, CallFunction, CallProcValue); Compile, Run and
  // CallFunction are refused then.
  bool Running() const { return active_ != nullptr; }
  // True when a failed callback is waiting to be raised in the running script.
  bool CallbackFailed() const { return callbackFailure_ != nullptr; }
  // Raises the kept failure of a callback into the running script (used by the runner after every
  // host call returns; nothing happens when there is none).
  void RaiseCallbackFailure() {
    if (!callbackFailure_) return;
    std::exception_ptr p = std::move(callbackFailure_);
    callbackFailure_ = nullptr;
    std::rethrow_exception(p);
  }
  // Thread-safe: asks the running script to stop.
  void RequestStop() { stop_.store(true); }
  bool StopRequested() const { return stop_.load(std::memory_order_relaxed); }
  // Calls the poll (SetPoll) now; routines that wait use it.
  void PollHost() { if (poll_) poll_(); }
  // Place of the last run-time error (0 when none).
  int ErrorRow() const { return errRow_; }
  int ErrorCol() const { return errCol_; }

  // ---- used by the compiler and the standard library ----
  struct TSymbol;
  struct TScope;
  struct TProgram;
  TScriptType* NewType();
  TScriptClassInfo* FindClass(const QString& name) const;
  TScriptType* FindType(const QString& name) const;
  TScope* Registry() { return registry_.get(); }
  void Output(const QString& text) { if (output_) output_(text); }
  // Write (ln false) collects text; WriteLn sends it with what was collected.
  void WriteText(const QString& text, bool ln);
  void ProcessMessages() { if (processMessages_) processMessages_(); }
  std::shared_ptr<TScriptObject> NewException(const QString& className, const QString& message);
  template <class T> T* Keep(T* node) { nodes_.emplace_back(node); return node; }

private:
  friend class TScriptCompiler;
  bool Fail(const QString& msg) { regError_ = msg; return false; }
  bool PrepareGlobals();
  bool RunGuarded(const std::function<void(TRunCtx&)>& body, QString* error);

  std::unique_ptr<TScope> registry_;
  std::deque<std::unique_ptr<TScriptType>> types_;
  std::deque<std::unique_ptr<TScriptClassInfo>> classes_;
  std::deque<TScriptMethodInfo> methods_;
  std::deque<TScriptPropInfo> props_;
  std::vector<std::unique_ptr<TNode>> nodes_;  // registry defaults and compiled script nodes
  std::vector<TScriptValue> hostVars_;
  std::vector<TScriptType*> hostVarTypes_;
  QString regError_;
  QStringList routineDecls_;
  std::function<void(const QString&)> output_;
  std::function<void()> processMessages_;
  std::function<void()> poll_;
  std::atomic<bool> stop_{false};
  TRunCtx* active_ = nullptr;           // the innermost context running script code
  std::exception_ptr callbackFailure_;  // what ended a callback, raised when its host call returns
  int errRow_ = 0, errCol_ = 0;
  QString pendingOut_;

  std::unique_ptr<TProgram> prog_;  // the compiled script
};

}  // namespace zeb
