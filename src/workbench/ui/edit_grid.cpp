#include "workbench/ui/edit_grid.h"
