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

// True while the window has no client area to draw into (minimised, or sized to nothing). The
// window procedure keeps the client's size in displaySettings.
bool clientAreaIsEmpty();

// How long the main loop waits for a message at a time while the client area is empty: the
// messages that restore or close the window end the wait at once, and the loop looks again.
constexpr uint32_t kEmptyClientWaitMilliseconds = 100;

// The main loop's clock: the game time each drawn frame gives the update. While the window
// shows nothing the game stands still: the span from the first pass that finds the client area
// empty to the next drawn frame is left out, so that a restored game goes on where it was
// instead of running every fixed step of the span at once.
struct FrameClock {
    int64_t previous;     // counter value of the previous drawn frame
    int64_t frequency;    // counter ticks per second
    int64_t hiddenSince;  // counter value when the client area was first found empty
    bool hidden;

    // Seconds since the previous drawn frame, the hidden span left out; now becomes the previous.
    float advance(int64_t now);
    // The client area is empty at this counter value.
    void hide(int64_t now);
};

// Cuts a program file's full name right after its last '\' (scanning from the last
// character down to the second, so a leading '\' alone is not taken) and turns every '\'
// into '/'. The name is a NUL-terminated UTF-16 (Windows) or wide (host) string.
void cutToProgramDirectory(wchar_t* name);
