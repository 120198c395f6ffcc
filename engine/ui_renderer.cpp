// UI renderer: panels through the ordinary object drawing, texts through text layout and a pool
// of per-text GPU meshes refreshed in place every frame.
#include "engine/ui_renderer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/render_context.h"

namespace {

// A code point takes at least one byte and an invalid byte gives one U+FFFD, so the text's 511
// bytes at most decode to 511 code points and the terminating 0 still fits.
constexpr uint32_t kTextCodePoints = kUiTextBytes;
constexpr float kVirtualWidth = 1280.0f;
constexpr float kVirtualHeight = 720.0f;

// Empties the page meshes but keeps their blocks for the next text.
void clearPageMeshes(Array<MeshData>& meshes) {
    // The meshes themselves stay in the list, so after a first layout the list can hold empty
    // meshes and its count says nothing about the current text.
    for (MeshData& mesh : meshes) {
        mesh.vertices.clear();
        mesh.indices.clear();
    }
}

// Adds the glyphs that layouts have queued, at the atlas's size.
void topUpAtlas(GlyphAtlas& atlas) {
    // When the font can't be had, the glyphs stay queued and the next text tries again. The height
    // of 0 below makes FreeType use the width for both.
    if (atlas.pending.count == 0 || !ensureAtlasFont(atlas)) return;
    FT_Set_Pixel_Sizes(atlas.face, atlas.pixelSize, 0);
    atlas.addPendingGlyphs(atlas.face);
}

// Colours are compared bit for bit: 0.0 and -0.0 count as different, which costs one new layout
// and nothing else.
bool sameStyle(const TextStyle& a, const TextStyle& b) {
    return a.boxWidth == b.boxWidth && a.boxHeight == b.boxHeight && a.atlas == b.atlas && a.alignment == b.alignment &&
           std::memcmp(a.colour, b.colour, sizeof a.colour) == 0;
}

// The style's atlas must not be null here. The generation and pixel size are compared because the
// same text and style need a new layout once the atlas has changed. The count test keeps memcmp
// away from the null block an empty memo may have.
bool memoMatches(const TextLayoutMemo& m, const uint32_t* codePoints, uint32_t count, const TextStyle& style) {
    return m.valid && m.atlas == style.atlas && m.atlasGeneration == style.atlas->caches.generation &&
           m.pixelSize == style.atlas->pixelSize && sameStyle(m.style, style) && m.codePoints.count == count &&
           (count == 0 || std::memcmp(m.codePoints.data, codePoints, sizeof(uint32_t) * count) == 0);
}

// Virtual units to letterbox pixels, in single precision.
float toPixels(float v, int32_t virtualSize, int32_t letterboxSize) {
    // For example, 100 of 1280 units in a letterbox 1920 pixels wide gives 0.078125 * 1920 = 150.
    return v / float(virtualSize) * float(letterboxSize);
}

}  // namespace

void UiRenderer::drawPanel(const float fill[4], const float border[4], float borderWidth, const PanelRect& rect) {
    setScissorOnRenderer(&renderContext, 0, 0, int32_t(windowWidth), int32_t(windowHeight));
    const int32_t x = int32_t(toPixels(float(rect.x), virtualWidth, letterboxWidth));
    const int32_t y = int32_t(toPixels(float(rect.y), virtualHeight, letterboxHeight));
    const int32_t width = int32_t(toPixels(float(rect.width), virtualWidth, letterboxWidth));
    const int32_t height = int32_t(toPixels(float(rect.height), virtualHeight, letterboxHeight));
    const float borders[4] = {borderWidth, borderWidth, borderWidth, borderWidth};
    drawPanelQuads(fill, border, borders, x, y, width, height);
}

void UiRenderer::drawPanelQuads(const float fill[4], const float border[4], const float borders[4], int32_t x,
                                int32_t y, int32_t width, int32_t height) {
    float left = borders[0], right = borders[1], bottom = borders[2], top = borders[3];
    // At a fractional letterbox scale the bars are thickened by the fraction.
    float s = float(letterboxHeight) / kVirtualHeight;
    if (s != 1.0f) {
        // With a letterbox 1080 high, s is 1.5 and a bar of 2 units becomes 2.5; at exactly 2
        // nothing is added. A bar of 0 stays 0, so a side without a border doesn't gain one.
        const float grow = s - std::floor(s);
        if (left != 0.0f) left += grow;
        if (right != 0.0f) right += grow;
    }
    s = float(letterboxWidth) / kVirtualWidth;
    if (s != 1.0f) {
        const float grow = s - std::floor(s);
        if (bottom != 0.0f) bottom += grow;
        if (top != 0.0f) top += grow;
    }
    // The camera works in virtual units, so the whole pixels are converted back: pixel 151 of 1920
    // becomes about 100.67.
    const float X = float(x) / float(letterboxWidth) * kVirtualWidth;
    const float Y = float(y) / float(letterboxHeight) * kVirtualHeight;
    const float W = float(width) / float(letterboxWidth) * kVirtualWidth;
    const float H = float(height) / float(letterboxHeight) * kVirtualHeight;

    bindShaderInRenderer(&renderContext, panelShader);
    sendMatrix4x4ToShaderInRenderer(&renderContext, renderContext.currentShader, "projMat", camera->projection.m);
    sendVector4DToShaderInRenderer(&renderContext, renderContext.currentShader, "color", fill);
    // The parts move and scale a copy, which leaves the shared quad's own transform alone.
    RenderObject part = *panel;
    auto drawPart = [&](float px, float py, float sx, float sy) {
        part.transform.position = Vector3(px, py, 0.0f);
        part.transform.scale = Vector3(sx, sy, 0.0f);
        RenderObject::draw(part, *camera);
    };
    // The five parts meet without overlapping, so a translucent colour isn't blended twice. The
    // side bars take the full height and with it the corners. A 200 x 100 panel with bars of 2.5
    // has a 195 x 95 interior.
    drawPart(X + left, Y + bottom, W - left - right, H - bottom - top);
    sendVector4DToShaderInRenderer(&renderContext, renderContext.currentShader, "color", border);
    if (left > 0.0f) drawPart(X, Y, left, H);
    if (right > 0.0f) drawPart(X + W - right, Y, right, H);
    if (bottom > 0.0f) drawPart(X + left, Y, W - left - right, bottom);
    if (top > 0.0f) drawPart(X + left, Y + H - top, W - left - right, top);
}

void UiRenderer::drawText(Vector2 position, const TextStyle& style, const char* format, ...) {
    TextStyle box = style;
    box.boxWidth = int32_t(toPixels(float(style.boxWidth), virtualWidth, letterboxWidth));
    box.boxHeight = int32_t(toPixels(float(style.boxHeight), virtualHeight, letterboxHeight));
    const Vector2 p = {toPixels(position.x, virtualWidth, letterboxWidth),
                       toPixels(position.y, virtualHeight, letterboxHeight)};
    // The scissor is in window pixels and needs the letterbox origin; p goes on without it because
    // drawTextV adds the origin itself.
    const int32_t x0 = int32_t(offsetX) + int32_t(p.x);
    const int32_t y0 = int32_t(offsetY) + int32_t(p.y);
    setScissorOnRenderer(&renderContext, x0, y0, x0 + box.boxWidth, y0 + box.boxHeight);
    va_list args;
    va_start(args, format);
    drawTextV(p, box, format, args);
    va_end(args);
}

// Slots are handed out in call order, so a memo is found again only when a text is drawn at the
// same place in the frame's sequence; another order merely costs new layouts.
void UiRenderer::drawTextV(Vector2 position, const TextStyle& style, const char* format, va_list args) {
    setViewPortOnRenderer(&renderContext, 0, 0, int32_t(windowWidth), int32_t(windowHeight));
    char text[kUiTextBytes] = {};
    // Longer texts are cut at the buffer's end.
    if (format) std::vsnprintf(text, sizeof text, format, args);
    uint32_t codePoints[kTextCodePoints];
    const uint32_t count = decodeUtf8(text, codePoints, kTextCodePoints);

    if (style.atlas) {
        GlyphAtlas& atlas = *style.atlas;
        clearPageMeshes(pageMeshes);
        // Glyphs queued by earlier texts go in before the memo is compared with the atlas's state.
        topUpAtlas(atlas);
        TextLayoutMemo* memo = nullptr;
        // Past the pool's end there is no memo, and the text is laid out but not drawn. The memo's
        // address is taken after the resize, which may move the entries.
        if (nextSlot < slotCount) {
            if (layoutMemos.count < slotCount) layoutMemos.resize(slotCount);
            memo = &layoutMemos[nextSlot];
        }
        const MeshData* drawn = nullptr;
        if (memo && memoMatches(*memo, codePoints, count, style)) {
            drawn = &memo->mesh;
        } else {
            bool complete = layoutText(codePoints, int32_t(count), style, pageMeshes);
            // The first pass has queued the missing glyphs, so its partial quads are dropped, the
            // atlas is topped up and the text is laid out once more. If that falls short too, the
            // finished lines are drawn but not remembered, and the next frame tries again.
            if (!complete) {
                clearPageMeshes(pageMeshes);
                topUpAtlas(atlas);
                complete = layoutText(codePoints, int32_t(count), style, pageMeshes);
            }
            if (pageMeshes.count > 0) drawn = &pageMeshes[0];
            if (memo) {
                memo->valid = complete && drawn;
                if (memo->valid) {
                    memo->codePoints.resize(count);
                    if (count) std::memcpy(memo->codePoints.data, codePoints, sizeof(uint32_t) * count);
                    memo->style = style;
                    memo->atlas = &atlas;
                    memo->atlasGeneration = atlas.caches.generation;
                    memo->pixelSize = atlas.pixelSize;
                    // The memo needs its own mesh, because pageMeshes is emptied for the next
                    // text.
                    memo->mesh = *drawn;
                }
            }
        }
        // Only page 0 is drawn: a text draws page 0's mesh with page 0's texture.
        if (nextSlot < slotCount && drawn && atlas.pageCount > 0) {
            GpuMesh& slot = textSlots[nextSlot];
            // The upload happens on a memo hit too: the memo saves the layout, not the transfer.
            GpuMesh::uploadMeshData(slot, *drawn);
            Shader* previous = renderContext.currentShader;
            bindShaderInRenderer(&renderContext, textShader);
            // Window pixels become clip coordinates from -1 to 1: pixel 480 of 1920 gives 0.25 * 2
            // - 1 = -0.5. This relies on the full-window viewport set at the top.
            const Vector3 pos((float(offsetX) + position.x) / float(windowWidth) * 2.0f - 1.0f,
                              (float(offsetY) + position.y) / float(windowHeight) * 2.0f - 1.0f, 0.0f);
            const Vector3 scale(2.0f / float(windowWidth) * 0.9999f, 2.0f / float(windowHeight) * 0.9999f, 0.0f);
            sendVector3DToShaderInRenderer(&renderContext, renderContext.currentShader, "pos", &pos);
            sendVector3DToShaderInRenderer(&renderContext, renderContext.currentShader, "scale", &scale);
            bindTextureInRenderer(&renderContext, atlas.pages[0].id, 0);
            drawIndexedInRenderer(&renderContext, renderContext.currentShader, slot.indexBuffer, slot.vertexBuffer);
            if (previous) bindShaderInRenderer(&renderContext, previous);
        }
    }
    // A text without a free slot still counts, so that the pool grows for the next frame.
    nextSlot++;
    // Panels are drawn through the virtual camera and need the letterbox viewport back, even after
    // a text without an atlas.
    setViewPortOnRenderer(&renderContext, int32_t(offsetX), int32_t(offsetY), letterboxWidth, letterboxHeight);
}

void UiRenderer::resetTextSlots() {
    // With 4 slots and 7 texts, three went undrawn and the new pool has 8. The old meshes needn't
    // be carried over, as each text uploads its own when drawn. The old block must go before
    // slotCount changes, since its release needs the old count.
    if (nextSlot > slotCount && nextSlot != 0) {
        deleteGpuMeshArray(textSlots, slotCount);
        slotCount = nextSlot + 1;
        textSlots = new GpuMesh[slotCount];
    }
    nextSlot = 0;
}

void deleteGpuMeshArray(GpuMesh* block, uint32_t count) {
    if (!block) return;
    for (uint32_t i = count; i-- > 0;) {
        // An invalid vertex buffer id marks a slot without buffers; the index buffer isn't tested
        // separately.
        if (block[i].vertexBuffer == kInvalidId) continue;
        deleteVertexInputBufferInRenderer(&renderContext, block[i].vertexBuffer);
        deleteIndexBufferInRenderer(&renderContext, block[i].indexBuffer);
        block[i].vertexBuffer = kInvalidId;
        block[i].indexBuffer = kInvalidId;
    }
    delete[] block;
}
