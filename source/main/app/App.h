#pragma once
// Norvale's start: the wx application (CNorvaleWxApp in App.cpp) is made and run until the program
// ends; the result is the program's exit code. The executable's main is nothing but this call.
// `afterStart`, when given, runs on the user-interface thread once the start-up has finished and the
// main window is shown (the end-to-end tests drive the running program from there).
#include <functional>

int NorvaleMain(int argc, char** argv, std::function<void()> afterStart = {});
