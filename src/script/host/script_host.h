#pragma once
// What the program registers into the script engine, and how scripts are compiled and run.
