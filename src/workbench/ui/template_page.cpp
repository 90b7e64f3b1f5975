#include "workbench/ui/template_page.h"
