// What both render backends do the same for their window and display modes: the window class,
// the fullscreen mode asked for at start, the window's place and title, its creation, the
// display modes of a device and the resolution, frequency and monitor lists of the render context.
#pragma once

#include <windows.h>

#include <cstdint>

#include "engine/growable_array.h"
#include "engine/renderer_api/renderer_api.h"

extern const wchar_t kRendererWindowClassName[];

// The current mode of the first display device; zero-filled, its size field set, when there is none.
DEVMODEW firstDisplayCurrentMode();
// The display device of that name; when none has it, false, and the device is the last one
// enumerated (empty when there is none).
bool findDisplayDeviceNamed(const wchar_t* name, DISPLAY_DEVICEW* device);
// Every mode of the display device, in the order the system enumerates them.
Array<DEVMODEW> listDisplayModes(const wchar_t* device);

// Fills the window's class record and registers it; on failure the user is told, and false.
bool registerRendererWindowClass(RendererWindow* w, WNDPROC procedure);
// In WindowMode 2, sets the settings' display mode; when the display refuses it the user is told
// and the window is made in WindowMode 0.
void applyStartDisplayMode(RendererWindow* w, DisplaySettings* settings);

struct WindowPlacement {
    DWORD style;
    DWORD exStyle;
    RECT outer;  // the client rectangle grown by the frame of the style
    int32_t x;
    int32_t y;
};
// The outer rectangle of the client rectangle for the style, at (0, 0) or centred on the desktop.
WindowPlacement placeWindow(const RECT& client, DWORD style, DWORD exStyle, bool centred, const DEVMODEW& desktop);
// Creates the window of the registered class with the title "<title>  <backendName>", gets its
// device context and shows it; when it cannot be made the user is told, and false.
bool createRendererWindowOfClass(RendererWindow* w, const char* title, const char* backendName,
                                 const WindowPlacement& place, int showCommand);

// The resolution list of the given modes (each size once, in their order, with "W x H" labels)
// and empty frequency tables, all with room for count entries; returns that room, 0 when the
// tables could not be made (then there are none).
uint32_t fillResolutionList(Renderer* r, const DEVMODEW* modes, uint32_t count);
// The refresh rates of the given modes that have the current resolution, each once, within the
// room that fillResolutionList gave the tables.
void fillFrequencyList(Renderer* r, const DEVMODEW* modes, uint32_t count, uint32_t room);
void freeDisplayLists(Renderer* r);
// One label per monitor of the context: the monitor's number from 1.
void makeMonitorLabels(Renderer* r);
void freeMonitorLabels(Renderer* r);
// The index of that size in the resolution list, -1 when it is not there.
int32_t resolutionIndex(const Renderer* r, DWORD width, DWORD height);
