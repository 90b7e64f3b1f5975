#pragma once
// The class TUNItag as scripts see it, and the global variable gTag.

#include <QStringList>

namespace zeb {

class TScriptEngine;
class TUNItag;

// Registers the class TUNItag with its constructor, methods and properties, and the global
// variable gTag of that class (unbound until BindScriptTag). Returns the declarations that failed.
QStringList RegisterScriptTagClass(TScriptEngine& engine);
// Binds gTag to tag; the script never owns it.
void BindScriptTag(TScriptEngine& engine, TUNItag& tag);

}  // namespace zeb
