#pragma once
// The standard routines and classes every script sees, and the accessors the host uses on the
// standard objects it receives as arguments (string lists, streams).

#include "script/engine/script_value.h"

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <memory>

#include <memory>

namespace zeb {

class TScriptEngine;

void RegisterStandardLibrary(TScriptEngine& engine);

// The lines of a TStringList object (null for other objects).
QStringList* ScriptStringList(TScriptObject* obj);
// A TStrings object standing for the lines of a control: pull (when set) loads the lines from the
// control before the script uses the list, push shows them after the script changed them. Either
// may throw TScriptError (a control that is gone). Free leaves the list alone: it belongs to the
// control.
std::shared_ptr<TScriptObject> NewBoundStrings(TScriptEngine& e, std::function<QStringList()> pull,
                                               std::function<void(const QStringList&)> push);
// The bytes of a TMemoryStream object (null for other objects).
QByteArray* ScriptMemoryStreamData(TScriptObject* obj);
// A new TMemoryStream object of engine holding data (position 0).
std::shared_ptr<TScriptObject> NewScriptMemoryStream(TScriptEngine& engine, const QByteArray& data);
// Writes bytes at the position of a TMemoryStream or TFileStream; false for other objects or on
// a write error.
bool ScriptStreamWrite(TScriptObject* obj, QByteArrayView bytes);

}  // namespace zeb
