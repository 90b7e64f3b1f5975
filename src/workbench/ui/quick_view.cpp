#include "workbench/ui/quick_view.h"
