// How many threads plan a pack's levels at once: one file per platform
// (workers_posix.cpp, workers_windows.cpp), picked by CMake.
#pragma once

#include <cstddef>

// The planning threads a run may use, 1 or more.
std::size_t planningWorkers();
