// OpenGL backend: the window and its WGL context, entry-point loading, initRenderer with the
// default render state, frames, clears, viewport and scissor, resize callbacks, the
// display-mode lists and cleanup.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "backends/opengl3/gl_backend.h"
#include "engine/backend_window.h"
#include "engine/monitors.h"

GlEntryPoints glEntryPoints;
GlRenderer glRenderer;

GlRenderer::GlRenderer() : depthMaskEnabled(0), maxTextureSize(0), window() {
    window.instance = GetModuleHandleW(nullptr);
    window.lockMouse = 0;
}

namespace {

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

// The first display device; false when there is none.
bool glFirstDisplayDevice(DISPLAY_DEVICEW* device) {
    std::memset(device, 0, sizeof(*device));
    device->cb = sizeof(*device);
    return EnumDisplayDevicesW(nullptr, 0, device, EDD_GET_DEVICE_INTERFACE_NAME) != FALSE;
}

// Styles by WindowMode (0 windowed, 1 borderless, 2 fullscreen); only the windowed one is centred.
WindowPlacement glPlaceWindow(const RECT& client, int32_t windowMode, const DEVMODEW& desktop) {
    if (windowMode == kFullscreen)
        return placeWindow(client, WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_APPWINDOW, false, desktop);
    if (windowMode == kBorderless)
        return placeWindow(client, WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_SYSMENU,
                           WS_EX_APPWINDOW | WS_EX_WINDOWEDGE, false, desktop);
    return placeWindow(client, WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                       WS_EX_APPWINDOW | WS_EX_WINDOWEDGE, true, desktop);
}

bool createRendererWindow(RendererWindow* w, DisplaySettings* settings, const char* title) {
    const DEVMODEW desktop = firstDisplayCurrentMode();
    if (settings->windowMode == kBorderless) {
        settings->width = int32_t(desktop.dmPelsWidth);
        settings->height = int32_t(desktop.dmPelsHeight);
    }
    w->clientRect = {0, 0, settings->width, settings->height};
    if (!registerRendererWindowClass(w, glWindowProc)) return false;
    applyStartDisplayMode(w, settings);
    const WindowPlacement place = glPlaceWindow(w->clientRect, settings->windowMode, desktop);
    // The client rectangle holds the outer one until the window's first size message.
    w->clientRect = place.outer;
    return createRendererWindowOfClass(w, title, "(OpenGL3.0)", place, SW_SHOW);
}

//-- Monitors and display modes ----------------------------------------------------------

void glListMonitors(Renderer* r) {
    // Labels left by an earlier start may come from another backend library: not ours to free.
    r->monitorLabels = nullptr;
    r->monitorCount = listDisplayMonitors(nullptr, 0);
    glRenderer.monitors.resize(r->monitorCount);
    listDisplayMonitors(glRenderer.monitors.data, r->monitorCount);
    makeMonitorLabels(r);
    r->currentMonitor = 0;
}

// Finds the mode the window was made with and makes its size and rate the current entries.
void glSelectCurrentMode(Renderer* r) {
    getAvailableRendererResolutions(r);
    if (r->currentMonitor >= glRenderer.monitors.count) return;
    DISPLAY_DEVICEW device;
    if (!findDisplayDeviceNamed(glRenderer.monitors[r->currentMonitor].szDevice, &device)) return;
    const RECT& client = glRenderer.window.clientRect;
    Array<DEVMODEW> modes = listDisplayModes(device.DeviceName);
    for (const DEVMODEW& mode : modes) {
        if (int32_t(mode.dmPelsWidth) == client.right - client.left &&
            int32_t(mode.dmPelsHeight) == client.bottom - client.top &&
            int32_t(mode.dmBitsPerPel) == glRenderer.window.bitsPerPixel &&
            int32_t(mode.dmDisplayFrequency) == glRenderer.window.refreshRate) {
            const int32_t k = resolutionIndex(r, mode.dmPelsWidth, mode.dmPelsHeight);
            if (k >= 0) r->currentResolution = uint32_t(k);
            break;
        }
    }
    modes.release();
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
    UnregisterClassW(kRendererWindowClassName, w->instance);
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
    freeDisplayLists(r);
    modeTableSlots = 0;
    DISPLAY_DEVICEW device;
    if (!glFirstDisplayDevice(&device)) return;
    Array<DEVMODEW> modes = listDisplayModes(device.DeviceName);
    modeTableSlots = fillResolutionList(r, modes.data, modes.count);
    modes.release();
}

void getAvailableRendererFrequenciesForResolution(Renderer* r) {
    DISPLAY_DEVICEW device;
    Array<DEVMODEW> modes;
    if (glFirstDisplayDevice(&device)) modes = listDisplayModes(device.DeviceName);
    fillFrequencyList(r, modes.data, modes.count, modeTableSlots);
    modes.release();
}

}  // extern "C"
