// Sequences of interface calls that every backend must draw alike: each backend's test program
// links the sequence tests with its own glue (a started renderer, a shader source in its own
// language, and the pixels of a frame read back), so one table of cases runs on both.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/renderer_api/renderer_api.h"

struct SequencePixel {
    int r, g, b, a;
};

// The pixels of one frame, rows counted from the bottom as the interface counts them.
struct SequenceImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;  // bottom row first

    SequencePixel at(int32_t x, int32_t yFromBottom) const;
    // The pixel under a point in clip space (-1 to 1 on both axes).
    SequencePixel atClip(float x, float y) const;
};

//-- what each backend's glue provides -----------------------------------------------------
// The started renderer, between frames.
Renderer* sequenceRenderer();
// A layout-8 shader source: out = lerp(vertex colour * tint, texture0 at the vertex's uv,
// textured), at depth 0.5, uniforms tint (4) and textured (1).
const char* sequenceShaderSource();
// Ends the open frame (endFrameInRenderer, swapBuffersOnRenderer) and gives what it drew.
SequenceImage sequenceEndFrame();
// The calls that only some backends have (the OpenGL backend implements neither): false where
// the backend has no such call.
bool sequenceUpdateVertexRange(uint32_t id, uint32_t firstVertex, uint32_t vertexCount, const float* vertices);
bool sequenceLoadShadowMap(ShadowMap* map);
// Writes vertices over a vertex buffer through its mapping (open, write, close).
bool sequenceWriteMappedVertices(uint32_t id, const float* vertices, uint32_t vertexCount);
// cleanupShaderInRenderer.
bool sequenceCleanupShader(Shader* shader);
