// Direct3D 12 backend: uniform blocks filled by name, and the indexed draws that push them into
// the uniform ring.
#include <cstring>

#include "backends/d3d12/d3d12_backend.h"

namespace {

// The first uniform of that name, or null when the shader has none that can be written.
const UniformDesc* findUniform(Renderer* r, Shader* shader, const char* name, ShaderRecord** record) {
    *record = shaderRecord(d3d12State(r), shader);
    if (!*record || !name) return nullptr;
    for (uint32_t i = 0; i < shader->uniformCount; i++) {
        const UniformDesc& u = shader->uniforms[i];
        if (std::strcmp(u.name, name) == 0) return u.offset < 0 ? nullptr : &u;
    }
    return nullptr;
}

// Writes bytes at the uniform's place plus byteOffset, never past the end of the block.
void sendUniform(Renderer* r, Shader* shader, const char* name, const void* value, uint64_t bytes,
                 uint64_t byteOffset) {
    ShaderRecord* record;
    const UniformDesc* u = findUniform(r, shader, name, &record);
    if (!u || !value) return;
    uint64_t at = uint64_t(u->offset) * 4 + byteOffset;
    if (at > kD3D12UniformBlockBytes || bytes > kD3D12UniformBlockBytes - at) return;
    std::memcpy(record->uniformBlock + at, value, bytes);
}

void drawIndexed(Renderer* r, Shader* shader, uint32_t indexBuffer, uint32_t vertexBuffer, bool all,
                 uint32_t firstIndex, uint32_t indexCount) {
    D3D12RendererData* s = d3d12State(r);
    ShaderRecord* record = shaderRecord(s, shader);
    // Outside a frame there is no command list to draw on: the draw does nothing.
    if (!record || !frameRecording(s) || indexBuffer >= s->buffers.indexViews.count ||
        vertexBuffer >= s->buffers.vertexViews.count)
        return;
    record->lastVertexBuffer = vertexBuffer;
    record->lastIndexBuffer = indexBuffer;
    // A shader without a pipeline state (its code did not compile) draws nothing, rather than
    // drawing with whatever state was set before.
    if (!record->currentPipelineState) return;
    // A buffer without storage (zero elements, or a failed creation) gives nothing to draw.
    if (s->buffers.vertexViews[vertexBuffer].SizeInBytes == 0 ||
        s->buffers.indexViews[indexBuffer].view.SizeInBytes == 0)
        return;
    bindVertexBufferInRenderer(r, vertexBuffer);
    bindIndexBufferInRenderer(r, indexBuffer);
    uint32_t available = s->buffers.indexViews[indexBuffer].indexCount;
    if (all) indexCount = available;
    // Indices past the buffer's count are not drawn.
    if (firstIndex > available) return;
    if (indexCount > available - firstIndex) indexCount = available - firstIndex;
    if (!pushShaderUniforms(s, record->uniformBlock, record->uniformBlockSize)) return;
    if (indexCount == 0) return;
    markBuffersUsed(s, vertexBuffer, indexBuffer);
    prepareDraw(s);
    s->commandList->DrawIndexedInstanced(indexCount, 1, firstIndex, 0, 0);
}

}  // namespace

//-- uniforms ------------------------------------------------------------------------------

void sendMatrix4x4ToShaderInRenderer(Renderer* r, Shader* shader, const char* name, const float* matrix) {
    sendUniform(r, shader, name, matrix, 64, 0);
}

void sendMatrix4x4ToShaderOInRenderer(Renderer* r, Shader* shader, const char* name, const float* matrix,
                                      uint32_t byteOffset) {
    sendUniform(r, shader, name, matrix, 64, byteOffset);
}

void sendMatrix3x3ToShaderInRenderer(Renderer* r, Shader* shader, const char* name, const float* matrix) {
    if (!matrix) return;
    // Each column starts a 16-byte row; the fourth unit of each row is left as it is.
    for (uint32_t column = 0; column < 3; column++) {
        sendUniform(r, shader, name, matrix + 3 * column, 12, 16 * column);
    }
}

void sendSkeletonToShaderInRenderer(Renderer* r, Shader* shader, const char* name, const float* matrices,
                                    uint32_t count) {
    sendUniform(r, shader, name, matrices, uint64_t(count) * 64, 0);
}

void sendSkeletonToShaderOInRenderer(Renderer* r, Shader* shader, const char* name, const float* matrices,
                                     uint32_t count, uint32_t byteOffset) {
    sendUniform(r, shader, name, matrices, uint64_t(count) * 64, byteOffset);
}

void sendFloatToShaderInRenderer(Renderer* r, Shader* shader, const char* name, float value) {
    sendUniform(r, shader, name, &value, 4, 0);
}

void sendIntegerToShaderOInRenderer(Renderer* r, Shader* shader, const char* name, int32_t value, uint32_t byteOffset) {
    sendUniform(r, shader, name, &value, 4, byteOffset);
}

void sendUnsignedIntegerToShaderOInRenderer(Renderer* r, Shader* shader, const char* name, uint32_t value,
                                            uint32_t byteOffset) {
    sendUniform(r, shader, name, &value, 4, byteOffset);
}

void sendUnsignedIntegerToShaderInRenderer(Renderer* r, Shader* shader, const char* name, uint32_t value) {
    sendUniform(r, shader, name, &value, 4, 0);
}

void sendVector2DToShaderInRenderer(Renderer* r, Shader* shader, const char* name, Vector2 value) {
    sendUniform(r, shader, name, &value, 8, 0);
}

void sendVector2DToShaderOInRenderer(Renderer* r, Shader* shader, const char* name, Vector2 value,
                                     uint32_t byteOffset) {
    sendUniform(r, shader, name, &value, 8, byteOffset);
}

void sendVector3DToShaderInRenderer(Renderer* r, Shader* shader, const char* name, const Vector3* value) {
    sendUniform(r, shader, name, value, 12, 0);
}

void sendVector4DToShaderInRenderer(Renderer* r, Shader* shader, const char* name, const float* value) {
    sendUniform(r, shader, name, value, 16, 0);
}

uint32_t getUniformIDInRenderer(Renderer* r) {
    D3D12RendererData* s = d3d12State(r);
    return s ? s->nextUniformId++ : 0;
}

//-- draws ---------------------------------------------------------------------------------

void drawIndexedInRenderer(Renderer* r, Shader* shader, uint32_t indexBuffer, uint32_t vertexBuffer) {
    drawIndexed(r, shader, indexBuffer, vertexBuffer, true, 0, 0);
}

void drawIndexedSubIndexCountInRenderer(Renderer* r, Shader* shader, uint32_t indexBuffer, uint32_t vertexBuffer,
                                        uint32_t indexCount) {
    drawIndexed(r, shader, indexBuffer, vertexBuffer, false, 0, indexCount);
}

void drawIndexedSubIndexSetInRenderer(Renderer* r, Shader* shader, uint32_t indexBuffer, uint32_t vertexBuffer,
                                      uint32_t firstIndex, uint32_t indexCount) {
    drawIndexed(r, shader, indexBuffer, vertexBuffer, false, firstIndex, indexCount);
}

void drawIndexedWithPreviousBuffersInRenderer(Renderer* r, Shader* shader) {
    // No operation makes the record's own heap, so the draw takes a fresh uniform slot and
    // uses the buffers that are bound.
    D3D12RendererData* s = d3d12State(r);
    ShaderRecord* record = shaderRecord(s, shader);
    if (!record || !frameRecording(s) || !record->currentPipelineState ||
        record->lastIndexBuffer >= s->buffers.indexViews.count)
        return;
    if (!pushShaderUniforms(s, record->uniformBlock, record->uniformBlockSize)) return;
    uint32_t count = s->buffers.indexViews[record->lastIndexBuffer].indexCount;
    markBuffersUsed(s, r->boundVertexInputBuffer, r->boundIndexBuffer);
    prepareDraw(s);
    if (count) s->commandList->DrawIndexedInstanced(count, 1, 0, 0, 0);
}
