// The OpenGL 3.0 backend's own records, its table of loaded entry points and the helpers its
// three sources share. Only the backend and its tests include this header.
#pragma once

// The OpenGL headers need the Windows declarations first.
#include <windows.h>
// clang-format off
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/wglext.h>
// clang-format on

#include <cstdint>

#include "engine/growable_array.h"
#include "engine/renderer_api/renderer_api.h"

struct GlEntryPoints {
#define GL_ENTRY_POINT(type, name) type name;
#include "backends/opengl3/gl_entry_points.h"
#undef GL_ENTRY_POINT
};

extern GlEntryPoints glEntryPoints;

struct GlVertexBuffer {
    uint32_t buffer;
    uint32_t format;
};

struct GlIndexBuffer {
    uint32_t buffer;
    uint32_t indexCount;
};

struct GlShaderRecord {
    uint32_t program;  // 0 while the shader cannot draw (never linked, or its link failed)
    uint32_t vertexShader;
    uint32_t fragmentShader;
    uint32_t lastIndexBuffer;
    uint32_t textureIds[8];
    uint32_t vertexFormat;
};

enum GlInputKind : uint32_t { kGlInputFloat = 0, kGlInputInteger = 1, kGlInputUnorm4x8 = 2 };

struct VertexInputElement {
    int32_t location;
    uint16_t components;
    uint32_t kind;
    uint64_t offset;
};

struct GlRenderer {
    Array<GlVertexBuffer> vertexBuffers;
    Array<GlIndexBuffer> indexBuffers;
    uint8_t depthMaskEnabled;
    Array<MONITORINFOEXW> monitors;
    Array<ResizeCallback> resizeCallbacks;
    int32_t maxTextureSize;
    Array<GlShaderRecord> shaderRecords;
    RendererWindow window;

    GlRenderer();
};

extern GlRenderer glRenderer;

// Fills glEntryPoints from the current context; false when one entry point is missing.
bool loadGlFunctions();

// The record behind a shader, or null when it has none (its source never loaded).
GlShaderRecord* glShaderRecordOf(Shader* shader);

// Binds a texture to unit 0 through the current shader's cache of bound textures.
void glBindTextureUnit0Cached(Renderer* r, uint32_t id);

// The two stage texts of a one-file shader: the stage's define goes after the '#version'
// line, which must stay first (after the line holding the first '#' when there is none).
// Caller frees the result.
char* glStageSource(const char* source, const char* defineLine);

// The vertex attributes of a layout; returns how many were written (at most 7).
uint32_t glVertexInputsOf(uint32_t format, VertexInputElement* out, const char** names);
