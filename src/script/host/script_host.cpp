#include "script/host/script_host.h"
