// The entry's program-wide state and its pieces that need no Win32.
#include <cwchar>

#include "engine/entry.h"

// Holds the run flag and display settings, and turns counter ticks into frame times that leave out
// the span between a hide and the next advance.
bool isRunning = false;
DisplaySettings displaySettings;

void resetStartState() {
    displaySettings = DisplaySettings{1280, 720, 32, 60, kWindowed};
    isRunning = false;
}

float frameSeconds(int64_t now, int64_t previous, int64_t frequency) {
    if (frequency <= 0) return 0.0f;
    // Multiplying before dividing keeps the fraction: 5 ticks at 1000 per second give 5000
    // microseconds, so 0.005 s.
    int64_t microseconds = (now - previous) * 1000000 / frequency;
    return float(microseconds) / 1000000.0f;
}

bool clientAreaIsEmpty() {
    return displaySettings.width <= 0 || displaySettings.height <= 0;
}

float FrameClock::advance(int64_t now) {
    if (hidden) {
        // Shifting the last frame's time by the hidden span leaves only visible time to measure.
        previous += now - hiddenSince;
        hidden = false;
    }
    float seconds = frameSeconds(now, previous, frequency);
    previous = now;
    return seconds;
}

void FrameClock::hide(int64_t now) {
    if (hidden) return;
    hidden = true;
    hiddenSince = now;
}

void cutToProgramDirectory(wchar_t* name) {
    size_t length = wcslen(name);
    for (size_t i = length; i-- > 1;) {
        if (name[i] == L'\\') {
            name[i + 1] = 0;
            break;
        }
    }
    for (wchar_t* c = name; *c; ++c) {
        if (*c == L'\\') *c = L'/';
    }
}
