#pragma once
// The standard routines and classes every script sees, and the accessors the host uses on the
// standard objects it receives as arguments (string lists, streams).

#include "script/engine/script_value.h"

#include <QByteArray>

#include <memory>

namespace zeb {

class TScriptEngine;

void RegisterStandardLibrary(TScriptEngine& engine);

// The lines of a TStringList object (null for other objects).
QStringList* ScriptStringList(TScriptObject* obj);
// The bytes of a TMemoryStream object (null for other objects).
QByteArray* ScriptMemoryStreamData(TScriptObject* obj);
// A new TMemoryStream object of engine holding data (position 0).
std::shared_ptr<TScriptObject> NewScriptMemoryStream(TScriptEngine& engine, const QByteArray& data);
// Writes bytes at the position of a TMemoryStream or TFileStream; false for other objects or on
// a write error.
bool ScriptStreamWrite(TScriptObject* obj, QByteArrayView bytes);

}  // namespace zeb
