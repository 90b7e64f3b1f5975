/*
 * Program entry point: hands the arguments to RunApplication and returns its exit code.
 */
#include "gui/application.h"

int main(int argc, char** argv) { return zeb::RunApplication(argc, argv); }
