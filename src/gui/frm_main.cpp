#include "gui/frm_main.h"
