#pragma once
// Run-time values of the script language and the objects scripts hold.
//
// A value is a small tagged variant: integers of every width (and Char, enumerations) are int64,
// floating point is double, strings are QString (1-based in the language), and arrays, records,
// sets and objects are reference-counted boxes. A Ref value is the address of a variable; it is what
// a var/out parameter slot holds while a routine runs.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zeb {

class TScriptClassInfo;

// Base of every heap value (arrays, records, sets, objects).
class TScriptBox {
public:
  virtual ~TScriptBox() = default;
};

struct TScriptValue;

// Arrays (static, dynamic, open, array of const), records (fields in declaration order) and sets
// (bits in Items[0..3] as integers) share one box type.
class TScriptArray : public TScriptBox {
public:
  std::vector<TScriptValue> Items;
};

// An object seen by scripts. Built-in classes derive from it; host objects are plain instances
// whose Host pointer names the host's own object.
class TScriptObject : public TScriptBox {
public:
  explicit TScriptObject(const TScriptClassInfo* cls) : Class(cls) {}
  ~TScriptObject() override { Release(); }
  // Frees what the object holds; the script's Free calls it. Later use is a run-time error.
  virtual void Release() {
    if (Deleter && Host) Deleter(Host);
    Deleter = nullptr;
    Host = nullptr;
    Freed = true;
  }
  const TScriptClassInfo* Class;
  void* Host = nullptr;
  std::function<void(void*)> Deleter;  // set when the script owns Host (created through Create)
  bool Freed = false;
};

struct TScriptValue {
  enum Kind : uint8_t { None, Int, Float, Bool, Str, Array, Object, Ref };
  Kind k = None;
  union {
    int64_t i;
    double d;
    bool b;
    TScriptValue* ref;
  };
  QString s;
  std::shared_ptr<TScriptBox> box;

  TScriptValue() : i(0) {}
  static TScriptValue FromInt(int64_t v) { TScriptValue r; r.k = Int; r.i = v; return r; }
  static TScriptValue FromFloat(double v) { TScriptValue r; r.k = Float; r.d = v; return r; }
  static TScriptValue FromBool(bool v) { TScriptValue r; r.k = Bool; r.i = 0; r.b = v; return r; }
  static TScriptValue FromStr(const QString& v) { TScriptValue r; r.k = Str; r.s = v; return r; }
  static TScriptValue FromObject(std::shared_ptr<TScriptObject> o) {
    TScriptValue r; r.k = Object; r.box = std::move(o); return r;
  }
  static TScriptValue FromArray(std::shared_ptr<TScriptArray> a) {
    TScriptValue r; r.k = Array; r.box = std::move(a); return r;
  }
  static TScriptValue MakeRef(TScriptValue* p) { TScriptValue r; r.k = Ref; r.ref = p; return r; }

  // Conversions a host callback uses on its arguments.
  int64_t AsInt() const { return k == Float ? int64_t(d) : k == Bool ? int64_t(b) : i; }
  double AsFloat() const { return k == Float ? d : k == Int ? double(i) : 0.0; }
  bool AsBool() const { return k == Bool ? b : i != 0; }
  const QString& AsStr() const { return s; }
  TScriptObject* AsObject() const { return k == Object ? static_cast<TScriptObject*>(box.get()) : nullptr; }
  TScriptArray* AsArray() const { return k == Array ? static_cast<TScriptArray*>(box.get()) : nullptr; }
  // Text of a value of any kind (array of const elements, diagnostics).
  QString ToText() const;
};

// Thrown by host callbacks to raise a script exception of the named class (default "Exception").
struct TScriptError {
  QString Message;
  QString ClassName = QStringLiteral("Exception");
};

using TScriptArgs = std::vector<TScriptValue>;
// A routine: arguments in declaration order (var/out arguments may be changed and are written back);
// the return value is the function result (ignored for procedures).
using TScriptRoutine = std::function<TScriptValue(TScriptArgs& args)>;
// A method: Self is null for a constructor called on the class (it returns the new object).
using TScriptMethod = std::function<TScriptValue(TScriptObject* self, TScriptArgs& args)>;
// A property: index holds the index arguments of an indexed property (empty otherwise).
using TScriptPropRead = std::function<TScriptValue(TScriptObject* self, const TScriptArgs& index)>;
using TScriptPropWrite =
    std::function<void(TScriptObject* self, const TScriptArgs& index, const TScriptValue& value)>;

}  // namespace zeb
