#include "script/engine/script_engine.h"
