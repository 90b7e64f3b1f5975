#include "script/ui/frm_script.h"
