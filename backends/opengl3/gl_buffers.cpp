// OpenGL backend: vertex-input and index buffers with reusable ids, textures named by their
// OpenGL names, texture binding through the current shader's cache, and render textures as
// framebuffer objects.
#include <cstdio>

#include "backends/opengl3/gl_backend.h"
#include "engine/vertex_format.h"

namespace {

//-- Buffer ids ----------------------------------------------------------------------------

// Pops a released id, or makes a new buffer object and record; the id is the record's index.
template <typename Record>
uint32_t glTakeBufferId(Array<Record>& records, uint32_t* freeIds, uint32_t* freeCount) {
    if (*freeCount > 0 && *freeCount <= kMaxFreeIds) {
        uint32_t id = freeIds[--*freeCount];
        if (id < records.count) return id;
    }
    Record record = {};
    glEntryPoints.glGenBuffers(1, &record.buffer);
    records.push(record);
    return records.count - 1;
}

// A full stack drops the id (its buffer object stays unused); an id already waiting is not
// pushed twice, which would hand one buffer to two owners.
void glReleaseBufferId(uint32_t id, uint32_t* freeIds, uint32_t* freeCount) {
    if (*freeCount >= kMaxFreeIds) return;
    for (uint32_t i = 0; i < *freeCount; i++)
        if (freeIds[i] == id) return;
    freeIds[(*freeCount)++] = id;
}

GLsizeiptr glVertexBytes(uint32_t vertexCount, uint32_t format) {
    return GLsizeiptr(uint64_t(vertexCount) * uint64_t(vertexStride(int32_t(format))) * 4u);
}

void glBindIndexBufferObject(Renderer* r, uint32_t id) {
    glEntryPoints.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, glRenderer.indexBuffers[id].buffer);
    // The element-array binding is what the draws' cache describes; keep it true.
    r->boundIndexBuffer = id;
}

void glClearErrors() {
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++) {
    }
}

GLint glWrapOf(uint32_t mode) {
    switch (mode) {
        case kWrapMirroredRepeat:
            return GL_MIRRORED_REPEAT;
        case kWrapRepeat:
            return GL_REPEAT;
        case kWrapClampToEdge:
            return GL_CLAMP_TO_EDGE;
        case kWrapClampToBorder:
            return GL_CLAMP_TO_BORDER;
        default:
            return GL_REPEAT;
    }
}

GLenum glSourceFormatOf(uint32_t pixelFormat) {
    switch (pixelFormat) {
        case kPixelR8:
            return GL_RED;
        case kPixelRGB:
            return GL_RGB;
        case kPixelBGR:
            return GL_BGR;
        case kPixelRGBA:
            return GL_RGBA;
        case kPixelBGRA:
            return GL_BGRA;
        default:
            return GL_RGBA;
    }
}

GlShaderRecord* glCurrentShaderRecord(Renderer* r) {
    return r->currentShader ? glShaderRecordOf(r->currentShader) : nullptr;
}

// A texture id held by the caller that is still -1 gets an OpenGL name first.
void glEnsureTexture(uint32_t* id) {
    if (*id == kInvalidId) {
        GLuint name = 0;
        glGenTextures(1, &name);
        *id = name;
    }
}

void glApplyClientViewport() {
    const RECT& c = glRenderer.window.clientRect;
    glViewport(0, 0, c.right - c.left, c.bottom - c.top);
    glScissor(0, 0, c.right - c.left, c.bottom - c.top);
}

}  // namespace

void glBindTextureUnit0Cached(Renderer* r, uint32_t id) {
    if (GlShaderRecord* record = glCurrentShaderRecord(r)) {
        if (record->textureIds[0] == id) return;
        record->textureIds[0] = id;
    }
    glBindTexture(GL_TEXTURE_2D, id);
}

extern "C" {

//-- Vertex-input and index buffers --------------------------------------------------------

uint32_t createVertexInputBufferInRenderer(Renderer* r, uint32_t vertexCount, const float* vertices, uint32_t format) {
    if (format >= uint32_t(kVertexFormatCount)) return kInvalidId;
    uint32_t id = glTakeBufferId(glRenderer.vertexBuffers, r->freeVertexInputBufferIds, &r->freeVertexInputBufferCount);
    GlVertexBuffer& record = glRenderer.vertexBuffers[id];
    record.format = format;
    glEntryPoints.glBindBuffer(GL_ARRAY_BUFFER, record.buffer);
    glEntryPoints.glBufferData(GL_ARRAY_BUFFER, glVertexBytes(vertexCount, format), vertices, GL_STATIC_DRAW);
    return id;
}

uint32_t updateVertexInputBufferInRenderer(Renderer* r, uint32_t id, uint32_t vertexCount, const float* vertices,
                                           uint32_t format) {
    if (id >= glRenderer.vertexBuffers.count)
        return createVertexInputBufferInRenderer(r, vertexCount, vertices, format);
    if (format >= uint32_t(kVertexFormatCount)) return id;
    GlVertexBuffer& record = glRenderer.vertexBuffers[id];
    glClearErrors();
    glEntryPoints.glBindBuffer(GL_ARRAY_BUFFER, record.buffer);
    glEntryPoints.glBufferSubData(GL_ARRAY_BUFFER, 0, glVertexBytes(vertexCount, format), vertices);
    if (glGetError() == GL_INVALID_VALUE) {
        // Too large for the storage: the same id and buffer object get new storage, as a
        // release followed by a create would give them.
        record.format = format;
        glEntryPoints.glBufferData(GL_ARRAY_BUFFER, glVertexBytes(vertexCount, format), vertices, GL_STATIC_DRAW);
    }
    return id;
}

uint32_t createIndexBufferInRendererWithData(Renderer* r, uint32_t indexCount, const uint32_t* indices) {
    uint32_t id = glTakeBufferId(glRenderer.indexBuffers, r->freeIndexBufferIds, &r->freeIndexBufferCount);
    glRenderer.indexBuffers[id].indexCount = indexCount;
    glBindIndexBufferObject(r, id);
    glEntryPoints.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(uint64_t(indexCount) * 4u), indices, GL_STATIC_DRAW);
    return id;
}

uint32_t updateIndexBufferInRenderer(Renderer* r, uint32_t id, uint32_t indexCount, const uint32_t* indices) {
    if (id >= glRenderer.indexBuffers.count) return createIndexBufferInRendererWithData(r, indexCount, indices);
    glRenderer.indexBuffers[id].indexCount = indexCount;
    glClearErrors();
    glBindIndexBufferObject(r, id);
    glEntryPoints.glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(uint64_t(indexCount) * 4u), indices);
    if (glGetError() == GL_INVALID_VALUE)
        glEntryPoints.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(uint64_t(indexCount) * 4u), indices,
                                   GL_STATIC_DRAW);
    return id;
}

void deleteVertexInputBufferInRenderer(Renderer* r, uint32_t id) {
    if (id >= glRenderer.vertexBuffers.count) return;
    glEntryPoints.glBindBuffer(GL_ARRAY_BUFFER, glRenderer.vertexBuffers[id].buffer);
    glEntryPoints.glBufferData(GL_ARRAY_BUFFER, 0, nullptr, GL_STATIC_DRAW);
    glReleaseBufferId(id, r->freeVertexInputBufferIds, &r->freeVertexInputBufferCount);
}

void deleteIndexBufferInRenderer(Renderer* r, uint32_t id) {
    if (id >= glRenderer.indexBuffers.count) return;
    glEntryPoints.glBindBuffer(GL_ARRAY_BUFFER, glRenderer.indexBuffers[id].buffer);
    glEntryPoints.glBufferData(GL_ARRAY_BUFFER, 0, nullptr, GL_STATIC_DRAW);
    glRenderer.indexBuffers[id].indexCount = 0;
    glReleaseBufferId(id, r->freeIndexBufferIds, &r->freeIndexBufferCount);
}

//-- Textures ------------------------------------------------------------------------------

uint32_t uploadTextureInRenderer(Renderer* r, const uint8_t* pixels, uint64_t, uint16_t width, uint16_t height,
                                 uint32_t kind, uint32_t wrapMode, uint32_t, uint16_t, uint16_t bytesPerPixel,
                                 uint32_t pixelFormat, uint32_t id) {
    glEnsureTexture(&id);
    glBindTexture(GL_TEXTURE_2D, id);
    // Unit 0 now holds this texture; the bind cache must say so.
    if (GlShaderRecord* record = glCurrentShaderRecord(r)) record->textureIds[0] = id;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, glWrapOf(wrapMode));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, glWrapOf(wrapMode));
    // Callers hand over tightly packed rows; the default 4-byte row alignment would read
    // past the end of an odd-width one-channel or RGB image.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (kind == kTextureDepth) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, width, height, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE,
                     pixels);
    } else {
        GLint internal = bytesPerPixel == 1 ? GL_RED : bytesPerPixel == 3 ? GL_RGB : GL_RGBA;
        glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, glSourceFormatOf(pixelFormat), GL_UNSIGNED_BYTE,
                     pixels);
        if (pixels && kind == kTextureColourMipChain) {
            glEntryPoints.glGenerateMipmap(GL_TEXTURE_2D);
        } else {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    return id;
}

void bindTextureInRenderer(Renderer* r, uint32_t id, uint32_t slot) {
    // Units above 7 are outside the interface; binding there would land on unit 0.
    if (slot >= 8) return;
    GlShaderRecord* record = glCurrentShaderRecord(r);
    if (record) {
        if (record->textureIds[slot] == id) return;
        record->textureIds[slot] = id;
    }
    if (slot == 0) {
        glBindTexture(GL_TEXTURE_2D, id);
        return;
    }
    glEntryPoints.glActiveTexture(GL_TEXTURE0 + slot);
    glBindTexture(GL_TEXTURE_2D, id);
    if (record && record->program) {
        char name[16];
        std::snprintf(name, sizeof name, "texture%u", slot);
        glEntryPoints.glUniform1i(glEntryPoints.glGetUniformLocation(record->program, name), GLint(slot));
    }
    glEntryPoints.glActiveTexture(GL_TEXTURE0);
}

void setTextureSmoothInRenderer(Renderer* r, uint32_t* id, bool smooth) {
    if (!id) return;
    glEnsureTexture(id);
    glBindTextureUnit0Cached(r, *id);
    GLint filter = smooth ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

void setTextureWrapModeInRenderer(Renderer* r, uint32_t* id, uint32_t wrapMode) {
    if (!id) return;
    glEnsureTexture(id);
    glBindTextureUnit0Cached(r, *id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, glWrapOf(wrapMode));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, glWrapOf(wrapMode));
}

void pushFreeTextureDescriptorInRenderer(Renderer* r, uint32_t id) {
    if (id == kInvalidId) return;
    GLuint name = id;
    glDeleteTextures(1, &name);
    // OpenGL unbinds a deleted texture and may hand its name out again: forget it.
    if (GlShaderRecord* record = glCurrentShaderRecord(r))
        for (uint32_t& bound : record->textureIds)
            if (bound == id) bound = kInvalidId;
}

//-- Render textures -----------------------------------------------------------------------

void loadRenderTextureInRenderer(Renderer* r, RenderTexture* target) {
    if (!target) return;
    GLuint framebuffer = 0;
    glEntryPoints.glGenFramebuffers(1, &framebuffer);
    target->target = framebuffer;
    glEntryPoints.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    target->depthTexture = uploadTextureInRenderer(r, nullptr, 0, target->width, target->height, kTextureDepth,
                                                   kWrapClampToEdge, 0, 1, 1, kPixelR8, target->depthTexture);
    target->colourTexture =
        uploadTextureInRenderer(r, nullptr, 0, target->width, target->height, kTextureColourMipChain,
                                kWrapMirroredRepeat, 0, 1, 4, kPixelRGBA, target->colourTexture);
    glEntryPoints.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target->colourTexture, 0);
    glEntryPoints.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, target->depthTexture, 0);
    const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
    glEntryPoints.glDrawBuffers(1, &drawBuffer);
    glEntryPoints.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glApplyClientViewport();
}

void bindRenderTextureFrameBufferInRenderer(Renderer*, RenderTexture* target) {
    if (!target) return;
    glEntryPoints.glBindFramebuffer(GL_FRAMEBUFFER, target->target);
    glViewport(0, 0, target->width, target->height);
    glScissor(0, 0, target->width, target->height);
    target->bound = 1;
}

void unbindRenderTextureFrameBufferInRenderer(Renderer*, RenderTexture* target) {
    glEntryPoints.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glApplyClientViewport();
    if (target) target->bound = 0;
}

void clearRenderTextureInRenderer(Renderer*, RenderTexture* target) {
    if (!target) return;
    // The clear goes to this render texture even when it is not the current target, and
    // reaches its depth even while depth writes are off.
    glEntryPoints.glBindFramebuffer(GL_FRAMEBUFFER, target->target);
    if (!glRenderer.depthMaskEnabled) glDepthMask(GL_TRUE);
    // The scissor in force belongs to the back buffer then, not to this target: all of it
    // is cleared.
    if (!target->bound) glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(1, 1, 1, 1);
    if (!glRenderer.depthMaskEnabled) glDepthMask(GL_FALSE);
    if (!target->bound) {
        glEnable(GL_SCISSOR_TEST);
        glEntryPoints.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
}

}  // extern "C"
