// OpenGL backend: the window and its WGL context, entry-point loading, initRenderer with the
// default render state, frames, clears, viewport and scissor, resize callbacks, the
// display-mode lists and cleanup.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "backends/opengl3/gl_backend.h"
#include "engine/monitors.h"

GlEntryPoints glEntryPoints;
GlRenderer glRenderer;

GlRenderer::GlRenderer() : depthMaskEnabled(0), maxTextureSize(0), window() {
    window.instance = GetModuleHandleW(nullptr);
    window.lockMouse = 0;
}

namespace {

const wchar_t kGlWindowClassName[] = L"MorvelWindowClass";
WindowProcedure registeredWindowProc = nullptr;
bool glContext30Created = false;
// Entries allocated in each display-mode table, so that a refill never writes past them.
uint32_t modeTableSlots = 0;

//-- Window and context ------------------------------------------------------------------

bool glSetUpContext(RendererWindow* w) {
    w->hdc = GetDC(w->hwnd);
    PIXELFORMATDESCRIPTOR pfd = {};
    pfd.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cDepthBits = 16;
    pfd.cStencilBits = 0;
    int format = ChoosePixelFormat(w->hdc, &pfd);
    if (!format || !SetPixelFormat(w->hdc, format, &pfd)) return false;
    // A context released by cleanupRenderer cannot be reused; make a new one then.
    if (!glContext30Created || !w->glContext) {
        HGLRC legacy = wglCreateContext(w->hdc);
        if (!legacy || !wglMakeCurrent(w->hdc, legacy)) {
            if (legacy) wglDeleteContext(legacy);
            return false;
        }
        auto createContextAttribs = reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(
            reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
        if (createContextAttribs) {
            const int attributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB, 0, 0};
            HGLRC context = createContextAttribs(w->hdc, nullptr, attributes);
            wglMakeCurrent(w->hdc, nullptr);
            wglDeleteContext(legacy);
            if (!context) return false;
            w->glContext = context;
            glContext30Created = true;
        } else {
            w->glContext = legacy;
        }
    }
    return wglMakeCurrent(w->hdc, w->glContext) != FALSE;
}

LRESULT CALLBACK glWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    RendererWindow* w;
    if (message == WM_CREATE) {
        w = static_cast<RendererWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
        if (w) {
            w->hwnd = hwnd;
            // Without a context the window is useless: fail its creation.
            if (!glSetUpContext(w)) return -1;
        }
    } else {
        w = reinterpret_cast<RendererWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (!w || !registeredWindowProc) return DefWindowProcW(hwnd, message, wParam, lParam);
    return registeredWindowProc(hwnd, message, wParam, lParam);
}

void glShowError(const char* text) {
    MessageBoxA(nullptr, text, "An error occurred", MB_ICONERROR);
}

// The first display device and its current mode; false when either cannot be read.
bool glFirstDisplayDevice(DISPLAY_DEVICEW* device) {
    std::memset(device, 0, sizeof(*device));
    device->cb = sizeof(*device);
    return EnumDisplayDevicesW(nullptr, 0, device, EDD_GET_DEVICE_INTERFACE_NAME) != FALSE;
}

bool glDisplayMode(const wchar_t* deviceName, DWORD index, DEVMODEW* mode) {
    std::memset(mode, 0, sizeof(*mode));
    mode->dmSize = sizeof(DEVMODEW);
    return EnumDisplaySettingsW(deviceName, index, mode) != FALSE;
}

bool createRendererWindow(RendererWindow* w, DisplaySettings* settings, const char* title) {
    DISPLAY_DEVICEW device;
    DEVMODEW desktop;
    int32_t desktopWidth = 0, desktopHeight = 0;
    if (glFirstDisplayDevice(&device) && glDisplayMode(device.DeviceName, ENUM_CURRENT_SETTINGS, &desktop)) {
        desktopWidth = int32_t(desktop.dmPelsWidth);
        desktopHeight = int32_t(desktop.dmPelsHeight);
    }
    if (settings->windowMode == kBorderless) {
        settings->width = desktopWidth;
        settings->height = desktopHeight;
    }
    w->clientRect = {0, 0, settings->width, settings->height};

    WNDCLASSEXW& wc = w->windowClass;
    wc = {};
    wc.cbSize = sizeof(WNDCLASSEXW);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = glWindowProc;
    wc.hInstance = w->instance;
    wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kGlWindowClassName;
    wc.hIconSm = LoadIconW(nullptr, IDI_WINLOGO);
    if (!RegisterClassExW(&wc)) {
        glShowError("Unable to create the Window: Could not register the window class");
        return false;
    }

    if (settings->windowMode == kFullscreen) {
        DEVMODEW mode = {};
        mode.dmSize = sizeof(DEVMODEW);
        mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
        mode.dmPelsWidth = DWORD(settings->width);
        mode.dmPelsHeight = DWORD(settings->height);
        mode.dmBitsPerPel = DWORD(settings->bitsPerPixel);
        mode.dmDisplayFrequency = DWORD(settings->refreshRate);
        w->bitsPerPixel = settings->bitsPerPixel;
        w->refreshRate = settings->refreshRate;
        if (ChangeDisplaySettingsW(&mode, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) {
            MessageBoxW(nullptr, L"Display mode failed", nullptr, MB_OK);
            settings->windowMode = kWindowed;
        }
    }

    DWORD style, exStyle;
    if (settings->windowMode == kFullscreen) {
        style = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
        exStyle = WS_EX_APPWINDOW;
    } else if (settings->windowMode == kBorderless) {
        style = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_SYSMENU;
        exStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
    } else {
        style = WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
        exStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
    }
    AdjustWindowRectEx(&w->clientRect, style, FALSE, exStyle);
    int32_t windowWidth = w->clientRect.right - w->clientRect.left;
    int32_t windowHeight = w->clientRect.bottom - w->clientRect.top;
    int32_t x = 0, y = 0;
    if (settings->windowMode != kFullscreen && settings->windowMode != kBorderless) {
        x = desktopWidth / 2 - windowWidth / 2;
        y = desktopHeight / 2 - windowHeight / 2;
    }

    char text[128];
    std::snprintf(text, sizeof text, "%s %s %s", title ? title : "", "", "(OpenGL3.0)");
    wchar_t wideTitle[128];
    if (!MultiByteToWideChar(CP_UTF8, 0, text, -1, wideTitle, 128)) wideTitle[0] = 0;

    HWND hwnd = CreateWindowExW(exStyle, kGlWindowClassName, wideTitle, style, x, y, windowWidth, windowHeight, nullptr,
                                nullptr, w->instance, w);
    if (!hwnd) {
        glShowError("Unable to create the Window");
        return false;
    }
    w->hwnd = hwnd;
    w->hdc = GetDC(hwnd);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    return true;
}

//-- Monitors and display modes ----------------------------------------------------------

void glFreeLabels(char** labels, uint32_t count) {
    if (!labels) return;
    for (uint32_t i = 0; i < count; i++) std::free(labels[i]);
}

char* glLabel(const char* format, int32_t a, int32_t b) {
    int length = std::snprintf(nullptr, 0, format, a, b);
    char* text = static_cast<char*>(std::malloc(size_t(length) + 1));
    if (text) std::snprintf(text, size_t(length) + 1, format, a, b);
    return text;
}

uint32_t glCountDisplayModes(const wchar_t* deviceName) {
    DEVMODEW mode;
    uint32_t n = 0;
    while (glDisplayMode(deviceName, n, &mode)) n++;
    return n;
}

void glListMonitors(Renderer* r) {
    // Labels left by an earlier start may come from another backend library: not ours to free.
    r->monitorLabels = nullptr;
    r->monitorCount = listDisplayMonitors(nullptr, 0);
    glRenderer.monitors.resize(r->monitorCount);
    listDisplayMonitors(glRenderer.monitors.data, r->monitorCount);
    r->monitorLabels = static_cast<char**>(std::calloc(r->monitorCount ? r->monitorCount : 1, sizeof(char*)));
    for (uint32_t i = 0; i < r->monitorCount && r->monitorLabels; i++) {
        r->monitorLabels[i] = static_cast<char*>(std::malloc(33));
        if (r->monitorLabels[i]) std::snprintf(r->monitorLabels[i], 33, "%u", i + 1);
    }
    r->currentMonitor = 0;
}

// Finds the mode the window was made with and makes its size and rate the current entries.
void glSelectCurrentMode(Renderer* r) {
    getAvailableRendererResolutions(r);
    if (r->currentMonitor >= glRenderer.monitors.count) return;
    DISPLAY_DEVICEW device = {};
    device.cb = sizeof device;
    bool found = false;
    for (DWORD i = 0; EnumDisplayDevicesW(nullptr, i, &device, EDD_GET_DEVICE_INTERFACE_NAME); i++) {
        if (std::wcscmp(device.DeviceName, glRenderer.monitors[r->currentMonitor].szDevice) == 0) {
            found = true;
            break;
        }
    }
    if (!found) return;
    const RECT& client = glRenderer.window.clientRect;
    DEVMODEW mode;
    for (DWORD i = 0; glDisplayMode(device.DeviceName, i, &mode); i++) {
        if (int32_t(mode.dmPelsWidth) == client.right - client.left &&
            int32_t(mode.dmPelsHeight) == client.bottom - client.top &&
            int32_t(mode.dmBitsPerPel) == glRenderer.window.bitsPerPixel &&
            int32_t(mode.dmDisplayFrequency) == glRenderer.window.refreshRate) {
            for (uint32_t k = 0; k < r->resolutionCount; k++) {
                if (r->resolutions[k].width == int32_t(mode.dmPelsWidth) &&
                    r->resolutions[k].height == int32_t(mode.dmPelsHeight)) {
                    r->currentResolution = k;
                    break;
                }
            }
            break;
        }
    }
    getAvailableRendererFrequenciesForResolution(r);
}

void glApplyViewportAndScissor(Renderer* r, int32_t w, int32_t h) {
    glViewport(0, 0, w, h);
    r->scissorX0 = 0;
    r->scissorY0 = 0;
    r->scissorX1 = w;
    r->scissorY1 = h;
    glScissor(0, 0, w, h);
}

}  // namespace

//-- Entry points --------------------------------------------------------------------------

bool loadGlFunctions() {
    bool complete = true;
#define GL_ENTRY_POINT(type, name)                                                                  \
    glEntryPoints.name = reinterpret_cast<type>(reinterpret_cast<void*>(wglGetProcAddress(#name))); \
    if (!glEntryPoints.name) complete = false;
#include "backends/opengl3/gl_entry_points.h"
#undef GL_ENTRY_POINT
    return complete;
}

//-- Interface: start-up and cleanup -------------------------------------------------------

extern "C" {

void registerWndProc(WindowProcedure procedure) {
    registeredWindowProc = procedure;
}

bool initRenderer(Renderer* r, DisplaySettings* settings, const char* title) {
    if (!r || !settings) return false;
    RendererWindow* w = &glRenderer.window;
    r->boundVertexInputBuffer = kInvalidId;
    r->boundIndexBuffer = kInvalidId;
    r->currentMonitor = 0;
    r->resolutions = nullptr;
    r->resolutionLabels = nullptr;
    r->frequencies = nullptr;
    r->frequencyLabels = nullptr;
    r->backendData = &glRenderer;

    if (!createRendererWindow(w, settings, title)) return false;
    r->windowMode = settings->windowMode;

    glApplyViewportAndScissor(r, w->clientRect.right - w->clientRect.left, w->clientRect.bottom - w->clientRect.top);
    r->width = w->clientRect.right - w->clientRect.left;
    r->height = w->clientRect.bottom - w->clientRect.top;

    // Calling a missing entry point would crash later; refuse to start instead.
    if (!loadGlFunctions()) return false;

    glEnable(GL_DEPTH_TEST);
    glRenderer.depthMaskEnabled = 1;
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glClearColor(1, 1, 1, 1);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_BLEND);
    glEnable(GL_SCISSOR_TEST);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEntryPoints.glActiveTexture(GL_TEXTURE0);
    r->currentShader = nullptr;
    glEntryPoints.wglSwapIntervalEXT(1);

    r->freeVertexInputBufferCount = 0;
    r->freeIndexBufferCount = 0;
    r->resizePending = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &glRenderer.maxTextureSize);

    glListMonitors(r);
    if (r->windowMode == kBorderless || r->windowMode == kFullscreen) glSelectCurrentMode(r);
    return true;
}

void cleanupRenderer(Renderer* r) {
    RendererWindow* w = &glRenderer.window;
    if (r && r->windowMode == kFullscreen) {
        ChangeDisplaySettingsW(nullptr, 0);
        ShowCursor(TRUE);
    }
    if (w->glContext) {
        wglMakeCurrent(w->hdc, nullptr);
        wglDeleteContext(w->glContext);
        w->glContext = nullptr;
    }
    // A later initRenderer registers the class and makes the window again.
    if (w->hwnd) {
        if (w->hdc) ReleaseDC(w->hwnd, w->hdc);
        DestroyWindow(w->hwnd);
    }
    w->hwnd = nullptr;
    w->hdc = nullptr;
    UnregisterClassW(kGlWindowClassName, w->instance);
    // Buffer, texture and program names died with the context: ids from before must not
    // reach the next one's objects.
    glRenderer.vertexBuffers.clear();
    glRenderer.indexBuffers.clear();
    glRenderer.shaderRecords.clear();
    glRenderer.resizeCallbacks.clear();
    if (r) {
        r->currentShader = nullptr;
        r->freeVertexInputBufferCount = 0;
        r->freeIndexBufferCount = 0;
    }
}

//-- Interface: frames, state, clears ------------------------------------------------------

void beginFrameInRenderer(Renderer* r) {
    if (!r->resizePending) return;
    // By index: a callback may register another one, which can move the array.
    for (uint32_t i = 0; i < glRenderer.resizeCallbacks.count; i++) {
        ResizeCallback c = glRenderer.resizeCallbacks[i];
        if (c.fn) c.fn(c.user, r->width, r->height);
    }
    r->resizePending = 0;
}

void endFrameInRenderer(Renderer*) {}

// For the frame benchmark, as the Direct3D 12 backend counts them: this backend never waits for
// the GPU itself (the driver alone decides when a call blocks).
extern "C" RENDERER_EXPORT uint64_t gpuWaitsOutsideFrameStart(Renderer*) {
    return 0;
}

void swapBuffersOnRenderer(Renderer*) {
    SwapBuffers(glRenderer.window.hdc);
}

void resizeBackBuffersOnRenderer(Renderer* r, int32_t width, int32_t height) {
    // A minimised window has no client area: the sizes stay as they were, and nobody is told
    // of a size that nothing can be drawn at.
    if (width <= 0 || height <= 0) return;
    glApplyViewportAndScissor(r, width, height);
    r->width = width;
    r->height = height;
    r->resizePending = 1;
}

void setViewPortOnRenderer(Renderer*, int32_t x, int32_t y, int32_t width, int32_t height) {
    glViewport(x, y, width, height);
}

void setScissorOnRenderer(Renderer* r, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    r->scissorX0 = x0;
    r->scissorY0 = y0;
    r->scissorX1 = x1;
    r->scissorY1 = y1;
    glScissor(x0, y0, x1 - x0, y1 - y0);
}

void enableDepthTestOnRenderer(Renderer*, bool enable) {
    if (enable)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
}

void enableDepthMaskOnRenderer(Renderer*, bool enable) {
    glRenderer.depthMaskEnabled = enable;
    glDepthMask(enable ? GL_TRUE : GL_FALSE);
}

void clearFrameBuffer(Renderer*) {
    // Depth writes gate depth clears too; the clear must reach depth regardless.
    if (!glRenderer.depthMaskEnabled) glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!glRenderer.depthMaskEnabled) glDepthMask(GL_FALSE);
}

void clearColorBufferOnRenderer(Renderer*, const float* rgba) {
    if (!rgba) return;
    glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(1, 1, 1, 1);
}

void clearDepthOnRenderer(Renderer*) {
    glClear(GL_DEPTH_BUFFER_BIT);
}

uint32_t getMaxTextureSizeInRenderer(Renderer*) {
    return uint32_t(glRenderer.maxTextureSize);
}

const char* getShaderSourceFileExtensionInRenderer(Renderer*) {
    return ".glsl";
}

void registerForOnResizeInRenderer(Renderer*, ResizeFunction fn, void* user) {
    glRenderer.resizeCallbacks.push(ResizeCallback{fn, user});
}

//-- Interface: display-mode lists ---------------------------------------------------------

void getAvailableRendererResolutions(Renderer* r) {
    glFreeLabels(r->resolutionLabels, r->resolutionCount);
    glFreeLabels(r->frequencyLabels, r->frequencyCount);
    std::free(r->resolutionLabels);
    std::free(r->frequencyLabels);
    std::free(r->resolutions);
    std::free(r->frequencies);
    r->resolutionLabels = r->frequencyLabels = nullptr;
    r->resolutions = nullptr;
    r->frequencies = nullptr;
    r->resolutionCount = r->frequencyCount = 0;
    modeTableSlots = 0;

    DISPLAY_DEVICEW device;
    if (!glFirstDisplayDevice(&device)) return;
    uint32_t n = glCountDisplayModes(device.DeviceName);
    size_t slots = n ? n : 1;
    r->resolutionLabels = static_cast<char**>(std::calloc(slots, sizeof(char*)));
    r->frequencyLabels = static_cast<char**>(std::calloc(slots, sizeof(char*)));
    r->resolutions = static_cast<Resolution*>(std::calloc(slots, sizeof(Resolution)));
    r->frequencies = static_cast<int32_t*>(std::calloc(slots, sizeof(int32_t)));
    if (!r->resolutionLabels || !r->frequencyLabels || !r->resolutions || !r->frequencies) return;
    modeTableSlots = n;
    DEVMODEW mode;
    for (uint32_t i = 0; i < modeTableSlots && glDisplayMode(device.DeviceName, i, &mode); i++) {
        Resolution size{int32_t(mode.dmPelsWidth), int32_t(mode.dmPelsHeight)};
        bool known = false;
        for (uint32_t k = 0; k < r->resolutionCount && !known; k++)
            known = r->resolutions[k].width == size.width && r->resolutions[k].height == size.height;
        if (!known) r->resolutions[r->resolutionCount++] = size;
    }
    for (uint32_t k = 0; k < r->resolutionCount; k++)
        r->resolutionLabels[k] = glLabel("%d x %d", r->resolutions[k].width, r->resolutions[k].height);
}

void getAvailableRendererFrequenciesForResolution(Renderer* r) {
    glFreeLabels(r->frequencyLabels, r->frequencyCount);
    if (!r->resolutions || !r->frequencies || !r->frequencyLabels || r->currentResolution >= r->resolutionCount) {
        r->frequencyCount = 0;
        return;
    }
    DISPLAY_DEVICEW device;
    r->frequencyCount = 0;
    if (!glFirstDisplayDevice(&device)) return;
    uint32_t n = glCountDisplayModes(device.DeviceName);
    const Resolution size = r->resolutions[r->currentResolution];
    DEVMODEW mode;
    for (uint32_t i = 0; i < n && glDisplayMode(device.DeviceName, i, &mode); i++) {
        if (int32_t(mode.dmPelsWidth) != size.width || int32_t(mode.dmPelsHeight) != size.height) continue;
        int32_t frequency = int32_t(mode.dmDisplayFrequency);
        bool known = false;
        for (uint32_t k = 0; k < r->frequencyCount && !known; k++) known = r->frequencies[k] == frequency;
        if (!known && r->frequencyCount < modeTableSlots) r->frequencies[r->frequencyCount++] = frequency;
    }
    for (uint32_t k = 0; k < r->frequencyCount; k++) r->frequencyLabels[k] = glLabel("%d", r->frequencies[k], 0);
}

}  // extern "C"
