// The HUD renderer: bordered panels and printf-style texts placed in a virtual 1280 x 720 space
// that is letterboxed to 16:9 in the window. Panels are scaled copies of one quad drawn with the
// virtual camera; each text is laid out in window pixels into a pooled GPU mesh and drawn with
// the text shader. Callers pass localised and user texts as "%s" arguments, never as formats.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "engine/gpu_mesh.h"
#include "engine/growable_array.h"
#include "engine/math3d.h"
#include "engine/mesh.h"
#include "engine/text_layout.h"

// Formats follow the Windows runtime (the game's score uses "%I64u"); GCC checks them against it.
#if defined(_WIN32) && defined(__GNUC__) && !defined(__clang__)
#define UI_FORMAT_CHECK(formatIndex, firstArgument) __attribute__((format(ms_printf, formatIndex, firstArgument)))
#else
#define UI_FORMAT_CHECK(formatIndex, firstArgument)
#endif

// A formatted text is cut to this many bytes, its terminator included: nothing past a text's
// first kUiTextBytes - 1 bytes is ever drawn.
constexpr uint32_t kUiTextBytes = 512;

// A panel in virtual units from the bottom-left corner of the letterbox.
struct PanelRect {
    int32_t x, y, width, height;
};

// The last layout drawn in a text slot, reused while the text, its style and the atlas are the
// same (HUD texts rarely change from one frame to the next).
struct TextLayoutMemo {
    Array<uint32_t> codePoints;
    TextStyle style{};
    const GlyphAtlas* atlas = nullptr;
    uint32_t atlasGeneration = 0;
    uint32_t pixelSize = 0;
    bool valid = false;
    MeshData mesh;  // page 0's, the one drawn
};

struct UiRenderer {
    Shader* textShader;
    Shader* panelShader;
    uint32_t offsetX;  // letterbox origin in window pixels
    uint32_t offsetY;
    uint32_t windowWidth;
    uint32_t windowHeight;
    int32_t letterboxWidth;
    int32_t letterboxHeight;
    int32_t virtualWidth;   // 1280
    int32_t virtualHeight;  // 720
    Camera* camera;         // of the virtual space
    RenderObject* panel;    // the quad every panel part copies
    GpuMesh* textSlots;     // a new[] block of slotCount entries
    uint32_t slotCount;
    uint32_t nextSlot;  // slots used so far in the frame
    Array<MeshData> pageMeshes;
    Array<TextLayoutMemo> layoutMemos;  // one per text slot

    void drawPanel(const float fill[4], const float border[4], float borderWidth, const PanelRect& rect);
    // borders: left, right, bottom, top in virtual units; the rectangle in letterbox pixels.
    void drawPanelQuads(const float fill[4], const float border[4], const float borders[4], int32_t x, int32_t y,
                        int32_t width, int32_t height);
    // Position and box in virtual units.
    void drawText(Vector2 position, const TextStyle& style, const char* format, ...) UI_FORMAT_CHECK(4, 5);
    // Position in pixels from the letterbox origin, box in pixels.
    void drawTextV(Vector2 position, const TextStyle& style, const char* format, va_list args);
    // At the start of a frame: after a frame that used more text slots than the pool holds,
    // the pool is replaced by one slot more than were used; then no slot is used.
    void resetTextSlots();
};

// Releases the buffers of every slot that has them, last first, then the block.
void deleteGpuMeshArray(GpuMesh* block, uint32_t count);
