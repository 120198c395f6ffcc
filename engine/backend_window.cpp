// The window and display-mode code that both render backends share.
#include "engine/backend_window.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

// These functions take a renderer window from class registration through the start display mode
// and placement to a visible window, and build the lists of modes and monitors in the render
// context. The class must be registered before the window is created, since creation looks it up
// by this name. The resolution list comes before the frequency list, which filters the modes by
// the currently selected resolution and reuses the tables allocated with the first. Labels and
// tables are C heap blocks owned by the context and released by the free functions here.
const wchar_t kRendererWindowClassName[] = L"MorvelWindowClass";

namespace {

DEVMODEW emptyMode() {
    DEVMODEW mode = {};
    mode.dmSize = sizeof(DEVMODEW);
    return mode;
}

// Formats twice: the first pass only measures. "%d x %d" with 1280 and 720 measures 10 characters,
// so 11 bytes are allocated. The caller frees the result, which is null when formatting or
// allocation fails. A format with a single %d ignores b.
char* formatLabel(const char* format, int32_t a, int32_t b) {
    int n = std::snprintf(nullptr, 0, format, a, b);
    if (n < 0) return nullptr;
    char* text = static_cast<char*>(std::malloc(size_t(n) + 1));
    if (text) std::snprintf(text, size_t(n) + 1, format, a, b);
    return text;
}

void showError(const char* text) {
    MessageBoxA(nullptr, text, "An error occurred", MB_ICONERROR);
}

}  // namespace

DEVMODEW firstDisplayCurrentMode() {
    DISPLAY_DEVICEW device = {};
    device.cb = sizeof(device);
    DEVMODEW mode = emptyMode();
    // A failed query may have touched the record, so it is cleared again before being returned.
    if (EnumDisplayDevicesW(nullptr, 0, &device, EDD_GET_DEVICE_INTERFACE_NAME) &&
        !EnumDisplaySettingsW(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode))
        mode = emptyMode();
    return mode;
}

bool findDisplayDeviceNamed(const wchar_t* name, DISPLAY_DEVICEW* device) {
    *device = {};
    device->cb = sizeof(DISPLAY_DEVICEW);
    for (DWORD i = 0;; i++) {
        DISPLAY_DEVICEW next = {};
        next.cb = sizeof(DISPLAY_DEVICEW);
        if (!EnumDisplayDevicesW(nullptr, i, &next, EDD_GET_DEVICE_INTERFACE_NAME)) return false;
        *device = next;
        // The entry was copied out before this comparison, which is why a failed search leaves the
        // last device behind.
        if (std::wcscmp(next.DeviceName, name) == 0) return true;
    }
}

Array<DEVMODEW> listDisplayModes(const wchar_t* device) {
    Array<DEVMODEW> modes;
    // The index has to start at 0 and rise by one: Windows reads the device's mode table on index
    // 0 and serves later indices from that cached copy.
    for (DWORD i = 0;; i++) {
        DEVMODEW mode = emptyMode();
        if (!EnumDisplaySettingsW(device, i, &mode)) break;
        modes.push(mode);
    }
    return modes;
}

//-- the window ----------------------------------------------------------------------------

bool registerRendererWindowClass(RendererWindow* w, WNDPROC procedure) {
    WNDCLASSEXW& wc = w->windowClass;
    wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = procedure;
    wc.hInstance = w->instance;
    wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hIconSm = LoadIconW(nullptr, IDI_WINLOGO);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kRendererWindowClassName;
    if (RegisterClassExW(&wc)) return true;
    showError("Unable to create the Window: Could not register the window class");
    return false;
}

// Call this before choosing the window style, because a refused mode changes settings->windowMode.
// The depth and rate copied into the window record stay there even then.
void applyStartDisplayMode(RendererWindow* w, DisplaySettings* settings) {
    if (settings->windowMode != kFullscreen) return;
    w->bitsPerPixel = settings->bitsPerPixel;
    w->refreshRate = settings->refreshRate;
    DEVMODEW wanted = emptyMode();
    wanted.dmPelsWidth = DWORD(settings->width);
    wanted.dmPelsHeight = DWORD(settings->height);
    wanted.dmBitsPerPel = DWORD(settings->bitsPerPixel);
    wanted.dmDisplayFrequency = DWORD(settings->refreshRate);
    // Windows only looks at the members flagged here; a value set without its flag would be
    // ignored.
    wanted.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY;
    if (ChangeDisplaySettingsW(&wanted, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) {
        MessageBoxA(nullptr, "Display mode failed", nullptr, MB_OK);
        settings->windowMode = kWindowed;
    }
}

WindowPlacement placeWindow(const RECT& client, DWORD style, DWORD exStyle, bool centred, const DEVMODEW& desktop) {
    WindowPlacement place = {style, exStyle, client, 0, 0};
    AdjustWindowRectEx(&place.outer, style, FALSE, exStyle);
    if (centred) {
        // Only the outer size counts, so the negative left and top that the frame adds cancel out.
        // An outer size of 1296 x 759 on a 1920 x 1080 desktop gives x = 960 - 648 = 312 and y =
        // 540 - 379 = 161.
        place.x = int32_t(desktop.dmPelsWidth) / 2 - (place.outer.right - place.outer.left) / 2;
        place.y = int32_t(desktop.dmPelsHeight) / 2 - (place.outer.bottom - place.outer.top) / 2;
    }
    return place;
}

bool createRendererWindowOfClass(RendererWindow* w, const char* title, const char* backendName,
                                 const WindowPlacement& place, int showCommand) {
    char text[128];
    std::snprintf(text, sizeof text, "%s %s %s", title ? title : "", "", backendName);
    wchar_t wideTitle[128] = {};
    // The text is at most 127 bytes and a terminator, and UTF-8 never needs more UTF-16 units than
    // bytes, so it fits. If the conversion fails, the window gets an empty title.
    if (!MultiByteToWideChar(CP_UTF8, 0, text, -1, wideTitle, 128)) wideTitle[0] = 0;

    // The window procedure already receives messages during this call, before w->hwnd is assigned.
    // The last argument lets it find w through the creation parameters.
    w->hwnd = CreateWindowExW(place.exStyle, kRendererWindowClassName, wideTitle, place.style, place.x, place.y,
                              place.outer.right - place.outer.left, place.outer.bottom - place.outer.top, nullptr,
                              nullptr, w->instance, w);
    if (!w->hwnd) {
        showError("Unable to create the Window");
        return false;
    }
    w->hdc = GetDC(w->hwnd);
    ShowWindow(w->hwnd, showCommand);
    UpdateWindow(w->hwnd);
    return true;
}

//-- the lists of the render context -------------------------------------------------------

int32_t resolutionIndex(const Renderer* r, DWORD width, DWORD height) {
    for (uint32_t i = 0; r->resolutions && i < r->resolutionCount; i++) {
        if (r->resolutions[i].width == int32_t(width) && r->resolutions[i].height == int32_t(height)) return int32_t(i);
    }
    return -1;
}

// Safe to repeat, since pointers and counts are cleared. The label strings go first, while their
// tables and counts still exist. The pointers must be null or valid on entry, also for
// fillResolutionList, which starts with this call.
void freeDisplayLists(Renderer* r) {
    for (uint32_t i = 0; r->resolutionLabels && i < r->resolutionCount; i++) std::free(r->resolutionLabels[i]);
    std::free(r->resolutionLabels);
    for (uint32_t i = 0; r->frequencyLabels && i < r->frequencyCount; i++) std::free(r->frequencyLabels[i]);
    std::free(r->frequencyLabels);
    std::free(r->resolutions);
    std::free(r->frequencies);
    r->resolutionLabels = nullptr;
    r->frequencyLabels = nullptr;
    r->resolutions = nullptr;
    r->frequencies = nullptr;
    r->resolutionCount = 0;
    r->frequencyCount = 0;
}

uint32_t fillResolutionList(Renderer* r, const DEVMODEW* modes, uint32_t count) {
    freeDisplayLists(r);
    // calloc of zero entries may return null, which would look like a failed allocation below.
    const size_t room = count ? count : 1;
    r->resolutionLabels = static_cast<char**>(std::calloc(room, sizeof(char*)));
    r->frequencyLabels = static_cast<char**>(std::calloc(room, sizeof(char*)));
    r->resolutions = static_cast<Resolution*>(std::calloc(room, sizeof(Resolution)));
    r->frequencies = static_cast<int32_t*>(std::calloc(room, sizeof(int32_t)));
    if (!r->resolutionLabels || !r->frequencyLabels || !r->resolutions || !r->frequencies) {
        freeDisplayLists(r);
        return 0;
    }
    for (uint32_t i = 0; i < count; i++) {
        // A size is listed by the system once per depth and rate. Modes 1920x1080 at 60, 1920x1080
        // at 144 and 1280x720 at 60 give two resolutions, while the function still returns a room
        // of 3.
        if (resolutionIndex(r, modes[i].dmPelsWidth, modes[i].dmPelsHeight) >= 0) continue;
        r->resolutions[r->resolutionCount++] = {int32_t(modes[i].dmPelsWidth), int32_t(modes[i].dmPelsHeight)};
    }
    for (uint32_t i = 0; i < r->resolutionCount; i++) {
        r->resolutionLabels[i] = formatLabel("%d x %d", r->resolutions[i].width, r->resolutions[i].height);
    }
    return count;
}

void fillFrequencyList(Renderer* r, const DEVMODEW* modes, uint32_t count, uint32_t room) {
    // The old labels must go before the count is reset, because the count tells how many there
    // are.
    for (uint32_t i = 0; r->frequencyLabels && i < r->frequencyCount; i++) {
        std::free(r->frequencyLabels[i]);
        r->frequencyLabels[i] = nullptr;
    }
    r->frequencyCount = 0;
    // A selection outside the list leaves the frequency list empty.
    if (!r->resolutions || !r->frequencies || !r->frequencyLabels || r->currentResolution >= r->resolutionCount) return;
    const Resolution wanted = r->resolutions[r->currentResolution];
    for (uint32_t i = 0; i < count && r->frequencyCount < room; i++) {
        if (int32_t(modes[i].dmPelsWidth) != wanted.width || int32_t(modes[i].dmPelsHeight) != wanted.height) continue;
        const int32_t frequency = int32_t(modes[i].dmDisplayFrequency);
        // The same rate returns for other colour depths: 60, 144, 60 is stored as 60, 144.
        bool known = false;
        for (uint32_t j = 0; j < r->frequencyCount; j++) known = known || r->frequencies[j] == frequency;
        if (!known) r->frequencies[r->frequencyCount++] = frequency;
    }
    for (uint32_t i = 0; i < r->frequencyCount; i++) r->frequencyLabels[i] = formatLabel("%d", r->frequencies[i], 0);
}

// Overwrites the table pointer without freeing it, so call freeMonitorLabels before building the
// labels again. A label that could not be allocated stays null.
void makeMonitorLabels(Renderer* r) {
    r->monitorLabels = static_cast<char**>(std::calloc(r->monitorCount ? r->monitorCount : 1, sizeof(char*)));
    for (uint32_t i = 0; r->monitorLabels && i < r->monitorCount; i++) {
        r->monitorLabels[i] = static_cast<char*>(std::calloc(33, 1));
        if (r->monitorLabels[i]) std::snprintf(r->monitorLabels[i], 33, "%u", i + 1);
    }
}

// monitorCount must still be the value the labels were made with, as it bounds the loop.
void freeMonitorLabels(Renderer* r) {
    if (!r->monitorLabels) return;
    for (uint32_t i = 0; i < r->monitorCount; i++) std::free(r->monitorLabels[i]);
    std::free(r->monitorLabels);
    r->monitorLabels = nullptr;
}
