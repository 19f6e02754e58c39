// The process on Windows: a write past a limit or to a closed pipe fails by
// itself; no signal ends the program for it.
#include "program/process.h"

#include <cstdio>

void setUpProcess() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}
