// The exports are built into the shared library only; the interface tests build the same
// sources in, so that they can reach the library-wide state (to place records in the lists).
#define KORVEX_BUILDING_LIBRARY
#include "interface/library_state.cpp"
