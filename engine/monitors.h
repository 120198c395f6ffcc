// The display monitors as the system lists them: each one's rectangle and device name. Both
// render backends keep this list for their display-mode and monitor operations.
#pragma once

#include <windows.h>

#include <cstdint>

// Fills at most capacity records (size field set, the rest from GetMonitorInfoW) in the order
// EnumDisplayMonitors gives, and returns how many it filled; with no room it returns how many
// monitors there are, so a caller counts first and then lists into a block of that size.
uint32_t listDisplayMonitors(MONITORINFOEXW* monitors, uint32_t capacity);
