// What the program entry (programs/entry.cpp) takes from the engine: the program-wide state
// that the window procedure shares with it, and the pieces of start-up and the main loop that
// need no Win32 (entry_support.cpp), so that they are tested on the host too.
#pragma once

#include <cstdint>

#include "engine/render_context.h"
#include "engine/renderer_api/renderer_api.h"
// True while the window exists: set when it is created, cleared when it is closed.
extern bool isRunning;
// The start settings before initRenderer; the window procedure keeps the client size here.
extern DisplaySettings displaySettings;

// Process exit codes.
constexpr int kExitNormal = 0;
constexpr int kExitFailure = 1;

// The state of every start attempt: display settings 1280 x 720, 32 bits per pixel, 60 Hz,
// windowed, and isRunning false until the new window exists.
void resetStartState();

// Whole microseconds between two high-resolution counter values (truncated), as seconds.
float frameSeconds(int64_t now, int64_t previous, int64_t frequency);

// Cuts a program file's full name right after its last '\' (scanning from the last
// character down to the second, so a leading '\' alone is not taken) and turns every '\'
// into '/'. The name is a NUL-terminated UTF-16 (Windows) or wide (host) string.
void cutToProgramDirectory(wchar_t* name);
