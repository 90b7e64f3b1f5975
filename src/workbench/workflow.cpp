#include "workbench/workflow.h"
