// The render-backend interface: the records that cross it, its enumerations, and the
// declarations of its 96 functions (listed once, in renderer_api_list.h).
#pragma once

#include <cstdint>

#include "engine/math3d.h"

#ifdef _WIN32
#include <windows.h>
using WindowProcedure = WNDPROC;
#else
// Portable modules and their host tests never create windows.
using WindowProcedure = void (*)();
#endif

constexpr uint32_t kInvalidId = 0xFFFFFFFFu;
constexpr uint32_t kMaxFreeIds = 1024;

enum WindowMode : int32_t { kWindowed = 0, kBorderless = 1, kFullscreen = 2 };
enum TextureKind : uint32_t { kTextureColourMipChain = 0, kTextureColourLevels = 1, kTextureDepth = 2 };
enum WrapMode : uint32_t { kWrapMirroredRepeat = 0, kWrapRepeat = 1, kWrapClampToEdge = 2, kWrapClampToBorder = 3 };
enum PixelFormat : uint32_t { kPixelR8 = 0, kPixelRGB = 1, kPixelBGR = 2, kPixelRGBA = 3, kPixelBGRA = 4 };
enum CullMode : uint32_t { kCullBack = 0, kCullFront = 1, kCullNone = 2 };
enum BlendMode : uint32_t { kBlendAlpha = 0, kBlendPremultiplied = 1, kBlendThird = 2 };

struct Resolution {
    int32_t width;
    int32_t height;
};

struct Shader;

// The render context: zero at program start, passed by address to every interface function.
struct Renderer {
    Shader* currentShader;
    int32_t scissorX0;
    int32_t scissorY1;
    int32_t scissorX1;
    int32_t scissorY0;
    int32_t width;
    int32_t height;
    char** resolutionLabels;
    Resolution* resolutions;
    uint32_t resolutionCount;
    uint32_t currentResolution;
    char** frequencyLabels;
    int32_t* frequencies;
    uint32_t frequencyCount;
    uint32_t currentFrequency;
    char** monitorLabels;
    uint32_t monitorCount;
    uint32_t currentMonitor;
    int32_t windowMode;
    void* backendData;
    uint8_t resizePending;
    uint32_t boundVertexInputBuffer;
    uint32_t boundIndexBuffer;
    uint32_t freeVertexInputBufferIds[kMaxFreeIds];
    uint32_t freeVertexInputBufferCount;
    uint32_t freeIndexBufferIds[kMaxFreeIds];
    uint32_t freeIndexBufferCount;
};

struct DisplaySettings {
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t refreshRate;
    int32_t windowMode;
};

#ifdef _WIN32
// The backend's record of its window; the engine's windowProc keeps its address in the
// window's user data.
struct RendererWindow {
    HWND hwnd;
    HDC hdc;
    RECT clientRect;
    HINSTANCE instance;
    WNDCLASSEXW windowClass;
    HGLRC glContext;
    int32_t bitsPerPixel;
    int32_t refreshRate;
    uint8_t lockMouse;
};
#endif

// Defined by each backend; the engine never reads it.
struct VertexInputElement;

struct UniformDesc {
    const char* name;
    int32_t offset;  // 4-byte units; 0 after the first entry means right after the previous one
    uint16_t size;   // 4-byte units: 1, 2, 3, 4, 9, 16 or 128
};

struct Shader {
    uint32_t record;
    uint32_t inputCount;
    VertexInputElement* inputs;
    uint32_t uniformCount;
    UniformDesc* uniforms;
    uint32_t cullMode;
    uint32_t blendMode;
};

struct RenderTexture {
    uint32_t colourTexture;
    uint32_t depthTexture;
    uint16_t width;
    uint16_t height;
    uint32_t target;
    uint8_t bound;
};

struct ShadowMap {
    uint32_t depthTexture;
    uint16_t width;
    uint16_t height;
    uint32_t depthTargetIndex;
};

using ResizeFunction = void (*)(void* user, int32_t width, int32_t height);

struct ResizeCallback {
    ResizeFunction fn;
    void* user;
};

// Backend libraries define OMBRIN_RENDERER_EXPORTS so that their definitions are exported
// under these exact, unmangled names.
#if defined(_WIN32) && defined(OMBRIN_RENDERER_EXPORTS)
#define RENDERER_EXPORT __declspec(dllexport)
#else
#define RENDERER_EXPORT
#endif

extern "C" {
#define RENDERER_API_FUNCTION(number, name, result, params, args, e, gl) RENDERER_EXPORT result name params;
#include "engine/renderer_api/renderer_api_list.h"
#undef RENDERER_API_FUNCTION
}
