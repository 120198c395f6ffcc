// Direct3D 12 backend: display modes, monitors, the three window modes and the window queries.
#include <cstdlib>
#include <cstring>

#include "backends/d3d12/d3d12_backend.h"
#include "engine/backend_window.h"

namespace {

// Switches the window between windowed, borderless and fullscreen, and applies resolutions,
// refresh rates and monitor choices. Borderless uses the swap chain's own fullscreen state, while
// fullscreen changes the device's display mode and makes a popup window of that size. Nearly
// everything starts from currentMonitor, which selects the rectangle and the device whose modes
// are listed, so it has to be set first. A mode change goes through a fixed path: list the modes,
// pick one, apply it, update the current indices, then rebuild the window and swap chain in
// takeMode. Later queries read the client rectangle and refresh rate stored there.
const DWORD kOverlappedStyle = WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
const DWORD kPopupStyle = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

// Only size, depth and frequency count. Entries that differ in other DEVMODEW fields are equal
// here, so firstEqualMode returns the earliest of them.
bool sameMode(const DEVMODEW& a, const DEVMODEW& b) {
    return a.dmPelsWidth == b.dmPelsWidth && a.dmPelsHeight == b.dmPelsHeight && a.dmBitsPerPel == b.dmBitsPerPel &&
           a.dmDisplayFrequency == b.dmDisplayFrequency;
}

int32_t firstEqualMode(const Array<DEVMODEW>& modes, const DEVMODEW& wanted) {
    for (uint32_t i = 0; i < modes.count; i++) {
        if (sameMode(modes[i], wanted)) return int32_t(i);
    }
    return -1;
}

DEVMODEW emptyMode() {
    DEVMODEW mode = {};
    // EnumDisplaySettingsW requires dmSize to be set before the call, so a mode to be filled in
    // starts here rather than as plain zeroes.
    mode.dmSize = sizeof(DEVMODEW);
    return mode;
}

// The current monitor's display device and its modes.
Array<DEVMODEW> monitorModes(Renderer* r, DISPLAY_DEVICEW* device) {
    findDisplayDevice(r, device);
    return listDisplayModes(device->DeviceName);
}

DEVMODEW currentMode(const wchar_t* device) {
    DEVMODEW mode = emptyMode();
    EnumDisplaySettingsW(device, ENUM_CURRENT_SETTINGS, &mode);
    return mode;
}

RECT monitorRect(Renderer* r) {
    D3D12RendererData* s = d3d12State(r);
    // With no monitor list, or an index past its end, the rectangle is empty: windows are then
    // placed at 0,0, and sizes computed from it are 0.
    if (!s->display.monitors || r->currentMonitor >= r->monitorCount) return {0, 0, 0, 0};
    return s->display.monitors[r->currentMonitor].rcMonitor;
}

// Restores the registry display mode of the current monitor's device; a failure is shown and
// the caller goes on.
void restoreRegistryMode(Renderer* r) {
    DISPLAY_DEVICEW device;
    findDisplayDevice(r, &device);
    // Passing no mode returns the device to its registry settings, which undoes the temporary mode
    // that applyFullscreenMode set.
    if (ChangeDisplaySettingsExW(device.DeviceName, nullptr, nullptr, 0, nullptr) != DISP_CHANGE_SUCCESSFUL)
        MessageBoxW(nullptr, L"Display mode failed", nullptr, MB_OK);
}

bool applyFullscreenMode(const wchar_t* device, DEVMODEW* mode, DWORD fields) {
    // Windows applies only the members named in dmFields, so the caller's mask replaces whatever
    // the enumeration left there. CDS_FULLSCREEN makes the change temporary: the registry keeps
    // the desktop mode for restoreRegistryMode to go back to.
    mode->dmFields = fields;
    return ChangeDisplaySettingsExW(device, mode, nullptr, CDS_FULLSCREEN, nullptr) == DISP_CHANGE_SUCCESSFUL;
}

const DWORD kModeFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY;

// The index of the frequency in the list (which holds each once), or otherwise when it is not there.
uint32_t frequencyIndex(Renderer* r, DWORD frequency, uint32_t otherwise) {
    // Counts down with the decrement inside the test, so an empty list ends at once and the
    // unsigned index never wraps within the body.
    for (uint32_t i = r->frequencyCount; i-- > 0;) {
        if (r->frequencies[i] == int32_t(frequency)) return i;
    }
    return otherwise;
}

// The width and height are the window's outer size, frame included, because that is what
// SetWindowPos takes.
void moveWindowOverMonitor(Renderer* r, int32_t width, int32_t height) {
    RECT monitor = monitorRect(r);
    SetWindowPos(d3d12State(r)->display.window.hwnd, HWND_TOP, monitor.left, monitor.top, width, height,
                 SWP_SHOWWINDOW);
}

void enterFullscreenState(D3D12RendererData* s, bool fullscreen) {
    // Does nothing when there is no swap chain. The null output leaves DXGI to choose the monitor
    // from the window's position, so the window is moved before fullscreen is entered.
    if (s->swapChain) s->swapChain->SetFullscreenState(fullscreen ? TRUE : FALSE, nullptr);
}

// Destroys the window and makes a new one of the given style at the current monitor's corner,
// with a swap chain of its own.
bool recreateWindow(Renderer* r, bool popup) {
    D3D12RendererData* s = d3d12State(r);
    RendererWindow& w = s->display.window;
    DWORD style = popup ? kPopupStyle : kOverlappedStyle;
    // Grows the wanted client area to the outer size. A popup has no frame, so 1920x1080 stays
    // 1920x1080, while an overlapped window gets larger. The adjusted left and top can be
    // negative, which is why the creation below uses only differences.
    RECT outer = w.clientRect;
    AdjustWindowRectEx(&outer, popup ? WS_POPUP : WS_OVERLAPPEDWINDOW, FALSE,
                       popup ? WS_EX_APPWINDOW : WS_EX_APPWINDOW | WS_EX_WINDOWEDGE);
    if (w.hwnd) DestroyWindow(w.hwnd);
    // Cleared at once, so that a failed creation leaves no handle to the destroyed window or its
    // device context.
    w.hwnd = nullptr;
    w.hdc = nullptr;
    RECT monitor = monitorRect(r);
    // The address of w reaches the window procedure as the creation parameter, and messages can
    // arrive before this call returns, while w.hwnd is still null.
    w.hwnd = CreateWindowExW(0, kRendererWindowClassName, L"Veltra Morvel & Tamberly", style, monitor.left, monitor.top,
                             outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, w.instance, &w);
    if (!w.hwnd) return false;
    w.hdc = GetDC(w.hwnd);
    ShowWindow(w.hwnd, SW_SHOWNORMAL);
    UpdateWindow(w.hwnd);

    // The old chain presents to a window that is gone: it goes in any case, its buffers first,
    // once the GPU has finished with them.
    waitForGpu(s);
    releaseObject(s->backBuffers[0]);
    releaseObject(s->backBuffers[1]);
    releaseObject(s->swapChain);
    IDXGIFactory4* factory = nullptr;
    IDXGISwapChain1* chain = nullptr;
    // The buffers take the viewport's size, which resizeBackBuffersOnRenderer maintains, and not
    // the size of clientRect.
    DXGI_SWAP_CHAIN_DESC1 desc = swapChainDescription(UINT(s->viewport.Width), UINT(s->viewport.Height));
    // The steps short-circuit, so a failure skips the rest. The test hook comes last: it reports a
    // failure after a real chain exists, which exercises the release below.
    bool made = SUCCEEDED(CreateDXGIFactory1(IID_PPV_ARGS(&factory))) &&
                SUCCEEDED(factory->CreateSwapChainForHwnd(s->commandQueue, w.hwnd, &desc, nullptr, nullptr, &chain)) &&
                SUCCEEDED(chain->QueryInterface(IID_PPV_ARGS(&s->swapChain))) &&
                !(d3d12FailingStepForTest && std::strcmp(d3d12FailingStepForTest, "CreateSwapChainForHwnd") == 0);
    releaseObject(chain);
    releaseObject(factory);
    // Without a chain the frames draw nothing until a later window change makes one.
    if (!made) {
        releaseObject(s->swapChain);
        return false;
    }
    // A new chain has its own current buffer. The old index could select the wrong buffer and
    // view.
    s->frameIndex = s->swapChain->GetCurrentBackBufferIndex();
    // Whether or not the window's size messages reached the backend, the views must name the
    // new chain's buffers before the next frame draws.
    if (s->frame.fence) {
        // The next frame start sees this flag in applyResize, which rebuilds the views and the
        // depth buffer and runs the resize callbacks. Without a fence there is no such deferral,
        // and the views are made right away.
        r->resizePending = 1;
    } else {
        rebuildBackBufferViews(s);
    }
    return true;
}

// The end of a change to fullscreen, resolution or refresh rate: the popup of the new mode's size.
bool takeMode(Renderer* r, const DEVMODEW& mode) {
    D3D12RendererData* s = d3d12State(r);
    // Must precede recreateWindow, which reads clientRect to size the new window.
    s->display.window.clientRect = {0, 0, int32_t(mode.dmPelsWidth), int32_t(mode.dmPelsHeight)};
    s->display.window.bitsPerPixel = int32_t(mode.dmBitsPerPel);
    s->display.window.refreshRate = int32_t(mode.dmDisplayFrequency);
    if (!recreateWindow(r, true)) return false;
    // Comes after the window exists, since the clip is measured from its client area.
    clipCursorToWindow(r, &s->display.window);
    return true;
}

}  // namespace

//-- lists of modes and monitors -----------------------------------------------------------

void listResolutions(Renderer* r, const DEVMODEW* modes, uint32_t count) {
    // The capacity returned here is what listFrequencies passes on, so the resolutions have to be
    // listed before the frequencies.
    d3d12State(r)->display.displayListCapacity = fillResolutionList(r, modes, count);
}

void listFrequencies(Renderer* r, const DEVMODEW* modes, uint32_t count) {
    fillFrequencyList(r, modes, count, d3d12State(r)->display.displayListCapacity);
}

int32_t chooseDisplayMode(const DEVMODEW* modes, uint32_t count, DWORD width, DWORD height, DWORD bits,
                          DWORD frequency) {
    // Picks a mode of exactly this size and depth with the nearest refresh rate, or returns -1
    // when no mode has that size and depth. With rates 60, 120 and 144 and a wanted 100, the
    // distances are 40, 20 and 44, so the 120 entry is chosen.
    int32_t first = -1;
    for (uint32_t i = 0; i < count && first < 0; i++) {
        if (modes[i].dmPelsWidth == width && modes[i].dmPelsHeight == height && modes[i].dmBitsPerPel == bits)
            first = int32_t(i);
    }
    // The first match is returned early if its rate is already right. An exact rate further down
    // the list still wins below, with distance 0.
    if (first < 0 || modes[first].dmDisplayFrequency == frequency) return first;
    int64_t best = 1000000;
    DWORD nearest = modes[first].dmDisplayFrequency;
    for (uint32_t i = 0; i < count; i++) {
        if (modes[i].dmPelsWidth != width || modes[i].dmPelsHeight != height || modes[i].dmBitsPerPel != bits) continue;
        int64_t distance = std::llabs(int64_t(frequency) - int64_t(modes[i].dmDisplayFrequency));
        // The strict comparison keeps the earlier entry on a tie: for a wanted 60 with 50 listed
        // before 70, the result is 50.
        if (distance < best) {
            best = distance;
            nearest = modes[i].dmDisplayFrequency;
        }
    }
    for (uint32_t i = 0; i < count; i++) {
        if (modes[i].dmPelsWidth == width && modes[i].dmPelsHeight == height && modes[i].dmBitsPerPel == bits &&
            modes[i].dmDisplayFrequency == nearest)
            return int32_t(i);
    }
    return first;
}

uint32_t findWindowMonitor(const RECT& window, const MONITORINFOEXW* monitors, uint32_t count) {
    // Chooses the monitor that shares the largest area with the window. A window spanning x 1800
    // to 2600, 600 high, over monitors 0 to 1920 and 1920 to 3840 covers 72000 and 408000 pixels,
    // so the second is chosen. With no overlap or no list the answer is 0.
    int64_t bestArea = 0;
    uint32_t best = 0;
    for (uint32_t i = 0; monitors && i < count; i++) {
        RECT overlap;
        if (!IntersectRect(&overlap, &window, &monitors[i].rcMonitor)) continue;
        // The cast comes before the multiplication, so the area is computed in 64 bits.
        int64_t area = int64_t(overlap.right - overlap.left) * (overlap.bottom - overlap.top);
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    return best;
}

void findDisplayDevice(Renderer* r, DISPLAY_DEVICEW* device) {
    D3D12RendererData* s = d3d12State(r);
    const wchar_t* wanted = s->display.monitors && r->currentMonitor < r->monitorCount
                                ? s->display.monitors[r->currentMonitor].szDevice
                                : L"";
    findDisplayDeviceNamed(wanted, device);
}

void clipCursorToWindow(Renderer* r, RendererWindow* w) {
    RECT client;
    if (!GetClientRect(w->hwnd, &client)) return;
    RECT monitor = monitorRect(r);
    // Combines the monitor's corner with the client area's size, so it fits a window that sits at
    // that corner. With a monitor at 1920,0 and a 1280x720 client, the cursor is kept in x 1920 to
    // 3200 and y 0 to 720.
    RECT clip = {monitor.left, monitor.top, monitor.left + (client.right - client.left),
                 monitor.top + (client.bottom - client.top)};
    ClipCursor(&clip);
}

namespace {

void fillFromMonitorModes(Renderer* r, void (*fill)(Renderer*, const DEVMODEW*, uint32_t)) {
    if (!r || !r->backendData) return;
    DISPLAY_DEVICEW device;
    Array<DEVMODEW> modes = monitorModes(r, &device);
    // The modes are released right after this call, so a fill function must copy what it keeps.
    fill(r, modes.data, modes.count);
    modes.release();
}

}  // namespace

void getAvailableRendererResolutions(Renderer* r) {
    fillFromMonitorModes(r, listResolutions);
}

void getAvailableRendererFrequenciesForResolution(Renderer* r) {
    fillFromMonitorModes(r, listFrequencies);
}

// The lists as start-up makes them in the borderless and fullscreen modes.
void listDisplayModesAtStart(Renderer* r) {
    D3D12RendererData* s = d3d12State(r);
    DISPLAY_DEVICEW device;
    Array<DEVMODEW> modes = monitorModes(r, &device);
    listResolutions(r, modes.data, modes.count);
    const RECT& client = s->display.window.clientRect;
    for (const DEVMODEW& mode : modes) {
        if (int32_t(mode.dmPelsWidth) != client.right - client.left ||
            int32_t(mode.dmPelsHeight) != client.bottom - client.top)
            continue;
        // In fullscreen the mode must also match the window's depth and rate; in borderless the
        // size alone decides.
        if (r->windowMode == kFullscreen && (int32_t(mode.dmBitsPerPel) != s->display.window.bitsPerPixel ||
                                             int32_t(mode.dmDisplayFrequency) != s->display.window.refreshRate))
            continue;
        int32_t index = resolutionIndex(r, mode.dmPelsWidth, mode.dmPelsHeight);
        if (index >= 0) r->currentResolution = uint32_t(index);
        // Only the first matching mode is considered. If its size is not in the resolution list,
        // currentResolution stays as it was.
        break;
    }
    // Runs after currentResolution is settled, and after listResolutions has stored the capacity
    // it uses.
    listFrequencies(r, modes.data, modes.count);
    modes.release();
}

//-- window modes --------------------------------------------------------------------------

int32_t rendererToWindowed(Renderer* r) {
    if (!r || !r->backendData || r->windowMode == kWindowed) return 0;
    D3D12RendererData* s = d3d12State(r);
    int32_t previous = r->windowMode;
    if (previous == kFullscreen) {
        restoreRegistryMode(r);
        // If the window cannot be made, windowMode still says fullscreen. The return value is 0 on
        // every path, so callers have to read windowMode to learn the outcome.
        if (!recreateWindow(r, false)) return 0;
    }
    ClipCursor(nullptr);
    enterFullscreenState(s, false);
    if (previous == kBorderless) {
        getAvailableRendererResolutions(r);
        // The list was just rebuilt and can be shorter or empty, so the old index is checked
        // before use.
        if (r->currentResolution < r->resolutionCount) {
            moveWindowOverMonitor(r, r->resolutions[r->currentResolution].width,
                                  r->resolutions[r->currentResolution].height);
        }
    }
    r->windowMode = kWindowed;
    return 0;
}

int32_t rendererToBorderlessWindow(Renderer* r) {
    if (!r || !r->backendData || r->windowMode == kBorderless) return 0;
    D3D12RendererData* s = d3d12State(r);
    if (r->windowMode == kFullscreen) {
        restoreRegistryMode(r);
        if (!recreateWindow(r, false)) return 0;
    } else {
        RECT outer;
        // The monitor under most of the window becomes the current one before the lists and the
        // rectangle below are read, because both depend on it.
        if (GetWindowRect(s->display.window.hwnd, &outer))
            r->currentMonitor = findWindowMonitor(outer, s->display.monitors, r->monitorCount);
        getAvailableRendererResolutions(r);
        RECT monitor = monitorRect(r);
        moveWindowOverMonitor(r, monitor.right - monitor.left, monitor.bottom - monitor.top);
    }

    DISPLAY_DEVICEW device;
    Array<DEVMODEW> modes = monitorModes(r, &device);
    // Finds the entry for the mode the device is in now, so that currentResolution describes the
    // actual desktop. Without a match the previous index stays.
    int32_t equal = firstEqualMode(modes, currentMode(device.DeviceName));
    if (equal >= 0) {
        int32_t index = resolutionIndex(r, modes[uint32_t(equal)].dmPelsWidth, modes[uint32_t(equal)].dmPelsHeight);
        if (index >= 0) r->currentResolution = uint32_t(index);
    }
    modes.release();

    r->windowMode = kBorderless;
    enterFullscreenState(s, true);
    if (r->currentResolution < r->resolutionCount) {
        // Sizes the buffers after the switch. If a frame is being recorded, the resize waits for
        // the next frame start.
        resizeBackBuffersOnRenderer(r, r->resolutions[r->currentResolution].width,
                                    r->resolutions[r->currentResolution].height);
    }
    clipCursorToWindow(r, &s->display.window);
    return 0;
}

bool rendererToFullscreen(Renderer* r) {
    if (!r || !r->backendData) return false;
    if (r->windowMode == kFullscreen) return true;
    D3D12RendererData* s = d3d12State(r);
    if (r->windowMode == kBorderless) {
        // Leaves the swap chain's fullscreen state before the display mode is changed directly, so
        // the two mechanisms do not overlap.
        enterFullscreenState(s, false);
    } else {
        RECT outer;
        if (GetWindowRect(s->display.window.hwnd, &outer))
            r->currentMonitor = findWindowMonitor(outer, s->display.monitors, r->monitorCount);
    }
    // Kept so that a refused display mode can put the old window mode back.
    int32_t previous = r->windowMode;
    r->windowMode = kFullscreen;

    DISPLAY_DEVICEW device;
    Array<DEVMODEW> modes = monitorModes(r, &device);
    DEVMODEW mode = currentMode(device.DeviceName);
    listResolutions(r, modes.data, modes.count);
    int32_t equal = firstEqualMode(modes, mode);
    if (equal >= 0) {
        // Copies the entry by value, so it stays valid after the list is released.
        mode = modes[uint32_t(equal)];
        int32_t index = resolutionIndex(r, mode.dmPelsWidth, mode.dmPelsHeight);
        if (index >= 0) r->currentResolution = uint32_t(index);
    }
    listFrequencies(r, modes.data, modes.count);
    modes.release();

    mode.dmPosition = {0, 0};
    if (!applyFullscreenMode(device.DeviceName, &mode, kModeFields | DM_POSITION)) {
        MessageBoxW(nullptr, L"Display mode failed", nullptr, MB_OK);
        r->windowMode = previous;
        return false;
    }
    // The frequency list was rebuilt above, so the index is looked up again from the applied rate.
    r->currentFrequency = frequencyIndex(r, mode.dmDisplayFrequency, r->currentFrequency);
    return takeMode(r, mode);
}

//-- display mode, refresh rate and monitor ------------------------------------------------

bool setDisplayResolutionInRenderer(Renderer* r, uint32_t index) {
    if (!r || !r->backendData || index >= r->resolutionCount) return false;
    D3D12RendererData* s = d3d12State(r);
    DISPLAY_DEVICEW device;
    Array<DEVMODEW> modes = monitorModes(r, &device);
    const DWORD width = DWORD(r->resolutions[index].width), height = DWORD(r->resolutions[index].height);
    const DWORD bits = DWORD(s->display.window.bitsPerPixel);
    // Keeps the window's colour depth and aims for its present refresh rate. At 60 Hz, a size
    // offered at 50 and 75 gets 50, because 10 is less than 15.
    int32_t chosen =
        chooseDisplayMode(modes.data, modes.count, width, height, bits, DWORD(s->display.window.refreshRate));
    bool applied = false;
    DEVMODEW mode = {};
    if (chosen >= 0) {
        mode = modes[uint32_t(chosen)];
        applied = applyFullscreenMode(device.DeviceName, &mode, kModeFields);
        // If the device refuses the nearest rate, the modes of the same size and depth are tried
        // in list order until one is accepted. The renderer's indices are untouched until then.
        for (uint32_t i = 0; !applied && i < modes.count; i++) {
            if (modes[i].dmPelsWidth != width || modes[i].dmPelsHeight != height || modes[i].dmBitsPerPel != bits)
                continue;
            mode = modes[i];
            applied = applyFullscreenMode(device.DeviceName, &mode, kModeFields);
        }
    }
    modes.release();
    if (!applied) return false;

    r->currentResolution = index;
    // Called once currentResolution holds the new index. The frequency index is then found from
    // the mode that was really applied, which can differ from the one first chosen.
    getAvailableRendererFrequenciesForResolution(r);
    r->currentFrequency = frequencyIndex(r, mode.dmDisplayFrequency, r->currentFrequency);
    return takeMode(r, mode);
}

bool setDisplayFrequencyInRenderer(Renderer* r, uint32_t index) {
    if (!r || !r->backendData || index >= r->frequencyCount || r->currentResolution >= r->resolutionCount) return false;
    D3D12RendererData* s = d3d12State(r);
    DISPLAY_DEVICEW device;
    Array<DEVMODEW> modes = monitorModes(r, &device);
    const Resolution size = r->resolutions[r->currentResolution];
    DEVMODEW wanted = emptyMode();
    wanted.dmPelsWidth = DWORD(size.width);
    wanted.dmPelsHeight = DWORD(size.height);
    wanted.dmBitsPerPel = DWORD(s->display.window.bitsPerPixel);
    wanted.dmDisplayFrequency = DWORD(r->frequencies[index]);
    // Unlike a resolution change, this accepts no near match: size, depth and rate must all equal
    // a listed mode.
    int32_t equal = firstEqualMode(modes, wanted);
    DEVMODEW mode = equal >= 0 ? modes[uint32_t(equal)] : wanted;
    modes.release();
    if (equal < 0 || !applyFullscreenMode(device.DeviceName, &mode, kModeFields)) return false;

    r->currentFrequency = index;
    getAvailableRendererFrequenciesForResolution(r);
    // Relisting can move entries, so the index is searched for again by rate; the requested index
    // remains if the rate is not found.
    r->currentFrequency = frequencyIndex(r, mode.dmDisplayFrequency, r->currentFrequency);
    return takeMode(r, mode);
}

bool setMonitorInRenderer(Renderer* r, uint32_t index) {
    if (!r || !r->backendData || index >= r->monitorCount) return false;
    D3D12RendererData* s = d3d12State(r);
    // Set first because the device lookup, the mode lists and the monitor rectangle below all read
    // it.
    r->currentMonitor = index;
    getAvailableRendererResolutions(r);
    // Index 0 is the fallback when the new monitor's current size is not in its list; an index
    // from the old monitor's list would not apply.
    r->currentResolution = 0;
    DISPLAY_DEVICEW device;
    findDisplayDevice(r, &device);
    DEVMODEW mode = currentMode(device.DeviceName);
    int32_t resolution = resolutionIndex(r, mode.dmPelsWidth, mode.dmPelsHeight);
    if (resolution >= 0) r->currentResolution = uint32_t(resolution);
    restoreRegistryMode(r);
    RECT monitor = monitorRect(r);
    // The existing window and swap chain are kept; the window is only moved and sized to cover the
    // monitor.
    moveWindowOverMonitor(r, monitor.right - monitor.left, monitor.bottom - monitor.top);
    getAvailableRendererFrequenciesForResolution(r);
    r->currentFrequency = frequencyIndex(r, mode.dmDisplayFrequency, r->currentFrequency);
    clipCursorToWindow(r, &s->display.window);
    return true;
}

//-- mouse and window queries --------------------------------------------------------------

void lockMouseInsideRendererWindow(Renderer* r, bool lock) {
    if (!r || !r->backendData) return;
    d3d12State(r)->display.window.lockMouse = lock;
    // Unlocking frees the cursor at once, while locking only records the flag here.
    if (!lock) ClipCursor(nullptr);
}

void lockMousePositionInRenderer(Renderer* r, int32_t x, int32_t y) {
    if (!r || !r->backendData) return;
    POINT p = {x, y};
    // The position is given relative to the client area, but SetCursorPos takes screen
    // coordinates.
    ClientToScreen(d3d12State(r)->display.window.hwnd, &p);
    SetCursorPos(p.x, p.y);
}

int32_t windowWidthInRenderer(Renderer* r) {
    if (!r || !r->backendData) return 0;
    // Uses the stored rectangle, without asking Windows for the size.
    const RECT& rect = d3d12State(r)->display.window.clientRect;
    return rect.right - rect.left;
}

int32_t windowHeightInRenderer(Renderer* r) {
    if (!r || !r->backendData) return 0;
    const RECT& rect = d3d12State(r)->display.window.clientRect;
    return rect.bottom - rect.top;
}

int32_t windowRefreshFrequencyInRenderer(Renderer* r) {
    if (!r || !r->backendData) return 0;
    // The rate stored with the window, which takeMode updates after each applied mode.
    return d3d12State(r)->display.window.refreshRate;
}
