// Direct3D 12 backend: vertex-input and index buffers. Each is one upload-heap buffer written
// through a mapping; released ids wait on the context's free-id stacks.
#include <cstring>

#include "backends/d3d12/d3d12_backend.h"
#include "engine/vertex_format.h"

namespace {

uint32_t floatsPerVertex(uint32_t format) {
    return format < kVertexFormatCount ? uint32_t(vertexStride(int32_t(format))) : 0;
}

ID3D12Resource* createUploadBuffer(D3D12RendererData* s, uint64_t bytes) {
    return createBufferResource(s->device, bytes, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ);
}

// Copies bytes into the buffer at offset; a buffer that failed to be made takes nothing.
void writeBuffer(ID3D12Resource* buffer, uint64_t offset, const void* data, uint64_t bytes) {
    if (!buffer || !data || !bytes) return;
    D3D12_RANGE nothingRead = {0, 0};
    void* mapped = nullptr;
    if (FAILED(buffer->Map(0, &nothingRead, &mapped))) return;
    std::memcpy(static_cast<uint8_t*>(mapped) + offset, data, bytes);
    buffer->Unmap(0, nullptr);
}

void* mapBuffer(ID3D12Resource* buffer) {
    if (!buffer) return nullptr;
    D3D12_RANGE nothingRead = {0, 0};
    void* mapped = nullptr;
    if (FAILED(buffer->Map(0, &nothingRead, &mapped))) return nullptr;
    return mapped;
}

// Pops the most recently released id, or appends an empty slot.
uint32_t takeBufferId(Array<ID3D12Resource*>& buffers, uint32_t* freeIds, uint32_t* freeCount) {
    if (*freeCount > 0) return freeIds[--*freeCount];
    buffers.resize(buffers.count + 1);
    buffers[buffers.count - 1] = nullptr;
    return buffers.count - 1;
}

// The stacks hold 1024 ids; an id released beyond that is not reused. An id already waiting is
// not pushed twice, which would hand one buffer to two owners.
void pushFreeId(uint32_t id, uint32_t* freeIds, uint32_t* freeCount) {
    if (*freeCount >= kMaxFreeIds) return;
    for (uint32_t i = 0; i < *freeCount; i++)
        if (freeIds[i] == id) return;
    freeIds[(*freeCount)++] = id;
}

template <typename View>
void ensureView(Array<View>& views, uint32_t id) {
    if (id < views.count) return;
    uint32_t old = views.count;
    views.resize(id + 1);
    std::memset(static_cast<void*>(views.at(old)), 0, sizeof(View) * (views.count - old));
}

// A new resource under an id that the frame's command list has bound already must be bound
// again before the next draw, or that draw reads the old one.
void forgetBinding(uint32_t* bound, uint32_t id) {
    if (*bound == id) *bound = kInvalidId;
}

// (Re)makes the resource and view of a vertex-input buffer id.
void fillVertexInputBuffer(Renderer* r, uint32_t id, uint32_t vertexCount, const float* vertices, uint32_t format) {
    D3D12RendererData* s = d3d12State(r);
    forgetBinding(&r->boundVertexInputBuffer, id);
    uint32_t size = vertexCount * floatsPerVertex(format) * 4;
    retireResource(s, s->vertexBuffers[id]);
    s->vertexBuffers[id] = createUploadBuffer(s, size);
    writeBuffer(s->vertexBuffers[id], 0, vertices, size);
    ensureView(s->vertexBufferViews, id);
    D3D12_VERTEX_BUFFER_VIEW& view = s->vertexBufferViews[id];
    view.BufferLocation = s->vertexBuffers[id] ? s->vertexBuffers[id]->GetGPUVirtualAddress() : 0;
    view.SizeInBytes = s->vertexBuffers[id] ? size : 0;
    view.StrideInBytes = floatsPerVertex(format) * 4;
}

void fillIndexBuffer(Renderer* r, uint32_t id, uint32_t indexCount, const uint32_t* indices) {
    D3D12RendererData* s = d3d12State(r);
    forgetBinding(&r->boundIndexBuffer, id);
    uint64_t size = uint64_t(indexCount) * 4;
    retireResource(s, s->indexBuffers[id]);
    s->indexBuffers[id] = createUploadBuffer(s, size);
    writeBuffer(s->indexBuffers[id], 0, indices, size);
    ensureView(s->indexBufferViews, id);
    IndexBufferView& view = s->indexBufferViews[id];
    view.view.BufferLocation = s->indexBuffers[id] ? s->indexBuffers[id]->GetGPUVirtualAddress() : 0;
    view.view.SizeInBytes = s->indexBuffers[id] ? uint32_t(size) : 0;
    view.view.Format = DXGI_FORMAT_R32_UINT;
    view.indexCount = s->indexBuffers[id] ? indexCount : 0;
}

bool liveVertexBuffer(D3D12RendererData* s, uint32_t id) {
    return s && id < s->vertexBuffers.count && id < s->vertexBufferViews.count;
}

bool liveIndexBuffer(D3D12RendererData* s, uint32_t id) {
    return s && id < s->indexBuffers.count && id < s->indexBufferViews.count;
}

}  // namespace

//-- vertex-input buffers ------------------------------------------------------------------

uint32_t createVertexInputBufferInRenderer(Renderer* r, uint32_t vertexCount, const float* vertices, uint32_t format) {
    D3D12RendererData* s = d3d12State(r);
    if (!s || format >= kVertexFormatCount) return kInvalidId;
    uint32_t id = takeBufferId(s->vertexBuffers, r->freeVertexInputBufferIds, &r->freeVertexInputBufferCount);
    fillVertexInputBuffer(r, id, vertexCount, vertices, format);
    return id;
}

uint32_t updateVertexInputBufferInRenderer(Renderer* r, uint32_t id, uint32_t vertexCount, const float* vertices,
                                           uint32_t format) {
    D3D12RendererData* s = d3d12State(r);
    if (!liveVertexBuffer(s, id)) return createVertexInputBufferInRenderer(r, vertexCount, vertices, format);
    if (format >= kVertexFormatCount) return id;
    uint32_t size = vertexCount * floatsPerVertex(format) * 4;
    // Growing re-makes the buffer under the same id, without a detour over the free stack,
    // which may be full; so does an update while a frame that may read the buffer still runs.
    if (s->vertexBufferViews[id].SizeInBytes < size || frameInFlight(s)) {
        fillVertexInputBuffer(r, id, vertexCount, vertices, format);
        return id;
    }
    writeBuffer(s->vertexBuffers[id], 0, vertices, size);
    return id;
}

uint32_t updateVertexInputBufferFromIndexInRenderer(Renderer* r, uint32_t id, uint32_t firstVertex,
                                                    uint32_t vertexCount, const float* vertices, uint32_t format) {
    D3D12RendererData* s = d3d12State(r);
    if (!liveVertexBuffer(s, id)) return createVertexInputBufferInRenderer(r, vertexCount, vertices, format);
    if (format >= kVertexFormatCount) return id;
    uint64_t size = uint64_t(vertexCount) * floatsPerVertex(format) * 4;
    uint64_t offset = uint64_t(firstVertex) * floatsPerVertex(format) * 4;
    if (offset + size > s->vertexBufferViews[id].SizeInBytes) {
        fillVertexInputBuffer(r, id, vertexCount, vertices, format);
        return id;
    }
    writeBuffer(s->vertexBuffers[id], offset, vertices, size);
    return id;
}

void* openVertexInputBufferInRenderer(Renderer* r, uint32_t id) {
    D3D12RendererData* s = d3d12State(r);
    return liveVertexBuffer(s, id) ? mapBuffer(s->vertexBuffers[id]) : nullptr;
}

void closeVertexInputBufferInRenderer(Renderer* r, uint32_t id, uint32_t, uint32_t) {
    D3D12RendererData* s = d3d12State(r);
    if (liveVertexBuffer(s, id) && s->vertexBuffers[id]) s->vertexBuffers[id]->Unmap(0, nullptr);
}

void deleteVertexInputBufferInRenderer(Renderer* r, uint32_t id) {
    if (!liveVertexBuffer(d3d12State(r), id)) return;
    pushFreeId(id, r->freeVertexInputBufferIds, &r->freeVertexInputBufferCount);
}

void bindVertexBufferInRenderer(Renderer* r, uint32_t id) {
    D3D12RendererData* s = d3d12State(r);
    if (!liveVertexBuffer(s, id) || !s->commandList || r->boundVertexInputBuffer == id) return;
    s->commandList->IASetVertexBuffers(0, 1, &s->vertexBufferViews[id]);
    r->boundVertexInputBuffer = id;
}

//-- index buffers -------------------------------------------------------------------------

uint32_t createIndexBufferInRendererWithData(Renderer* r, uint32_t indexCount, const uint32_t* indices) {
    D3D12RendererData* s = d3d12State(r);
    if (!s) return kInvalidId;
    uint32_t id = takeBufferId(s->indexBuffers, r->freeIndexBufferIds, &r->freeIndexBufferCount);
    fillIndexBuffer(r, id, indexCount, indices);
    return id;
}

uint32_t updateIndexBufferInRenderer(Renderer* r, uint32_t id, uint32_t indexCount, const uint32_t* indices) {
    D3D12RendererData* s = d3d12State(r);
    if (!liveIndexBuffer(s, id)) return createIndexBufferInRendererWithData(r, indexCount, indices);
    if (s->indexBufferViews[id].view.SizeInBytes < uint64_t(indexCount) * 4 || frameInFlight(s)) {
        fillIndexBuffer(r, id, indexCount, indices);
        return id;
    }
    s->indexBufferViews[id].indexCount = indexCount;
    writeBuffer(s->indexBuffers[id], 0, indices, uint64_t(indexCount) * 4);
    return id;
}

void* openIndexBufferInRenderer(Renderer* r, uint32_t id) {
    D3D12RendererData* s = d3d12State(r);
    return liveIndexBuffer(s, id) ? mapBuffer(s->indexBuffers[id]) : nullptr;
}

void closeIndexBufferInRenderer(Renderer* r, uint32_t id, uint32_t indexCount) {
    D3D12RendererData* s = d3d12State(r);
    if (!liveIndexBuffer(s, id)) return;
    IndexBufferView& view = s->indexBufferViews[id];
    // The count drawn may not run past the buffer.
    view.indexCount = indexCount <= view.view.SizeInBytes / 4 ? indexCount : view.view.SizeInBytes / 4;
    if (s->indexBuffers[id]) s->indexBuffers[id]->Unmap(0, nullptr);
}

void deleteIndexBufferInRenderer(Renderer* r, uint32_t id) {
    if (!liveIndexBuffer(d3d12State(r), id)) return;
    pushFreeId(id, r->freeIndexBufferIds, &r->freeIndexBufferCount);
}

void bindIndexBufferInRenderer(Renderer* r, uint32_t id) {
    D3D12RendererData* s = d3d12State(r);
    if (!liveIndexBuffer(s, id) || !s->commandList || r->boundIndexBuffer == id) return;
    s->commandList->IASetIndexBuffer(&s->indexBufferViews[id].view);
    r->boundIndexBuffer = id;
}

//-- the older buffer family ---------------------------------------------------------------
// Its buffers take ids from the same lists as the current family, so the ids that its create
// functions return are the ids that the send functions and the draws index.

uint32_t createVertexBufferInRenderer(Renderer* r, uint32_t floatCount) {
    D3D12RendererData* s = d3d12State(r);
    if (!s) return kInvalidId;
    uint64_t size = uint64_t(floatCount / 3) * 32;
    uint32_t id = takeBufferId(s->vertexBuffers, r->freeVertexInputBufferIds, &r->freeVertexInputBufferCount);
    retireResource(s, s->vertexBuffers[id]);
    s->vertexBuffers[id] = createUploadBuffer(s, size);
    ID3D12Resource* local =
        createBufferResource(s->device, size, D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_STATE_COPY_DEST);
    s->vertexStagingBuffers.push(local);
    forgetBinding(&r->boundVertexInputBuffer, id);
    ensureView(s->vertexBufferViews, id);
    s->vertexBufferViews[id] = {local ? local->GetGPUVirtualAddress() : 0, local ? uint32_t(size) : 0, 32};
    s->lastOlderVertexBuffer = id;
    return id;
}

uint32_t createBufferInRenderer(Renderer* r) {
    D3D12RendererData* s = d3d12State(r);
    return s ? s->lastOlderVertexBuffer : kInvalidId;
}

uint32_t createIndexBufferInRenderer(Renderer* r, uint32_t indexCount) {
    D3D12RendererData* s = d3d12State(r);
    if (!s) return kInvalidId;
    uint64_t size = (uint64_t(indexCount) * 4 + 7) / 8 * 8;
    uint32_t id = takeBufferId(s->indexBuffers, r->freeIndexBufferIds, &r->freeIndexBufferCount);
    retireResource(s, s->indexBuffers[id]);
    s->indexBuffers[id] = createUploadBuffer(s, size);
    ID3D12Resource* local =
        createBufferResource(s->device, size, D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_STATE_GENERIC_READ);
    s->indexStagingBuffers.push(local);
    forgetBinding(&r->boundIndexBuffer, id);
    ensureView(s->indexBufferViews, id);
    IndexBufferView& view = s->indexBufferViews[id];
    view.view = {local ? local->GetGPUVirtualAddress() : 0, local ? uint32_t(size) : 0, DXGI_FORMAT_R32_UINT};
    view.indexCount = local ? indexCount : 0;
    return id;
}

void sendVerticesToBufferInRenderer(Renderer* r, uint32_t id, const float* data, uint32_t floatCount) {
    D3D12RendererData* s = d3d12State(r);
    if (!liveVertexBuffer(s, id) || !s->vertexBuffers[id]) return;
    D3D12_RESOURCE_DESC desc = resourceDescription(s->vertexBuffers[id]);
    uint64_t bytes = uint64_t(floatCount) * 4;
    writeBuffer(s->vertexBuffers[id], 0, data, bytes <= desc.Width ? bytes : desc.Width);
    forgetBinding(&r->boundVertexInputBuffer, id);
    s->vertexBufferViews[id].BufferLocation = s->vertexBuffers[id]->GetGPUVirtualAddress();
    s->vertexBufferViews[id].SizeInBytes = uint32_t(desc.Width);
}

void sendDataToBufferInRenderer(Renderer* r, uint32_t id, const float* data, uint32_t count) {
    D3D12RendererData* s = d3d12State(r);
    if (!liveVertexBuffer(s, id) || !s->vertexBuffers[id] || !data) return;
    D3D12_RESOURCE_DESC desc = resourceDescription(s->vertexBuffers[id]);
    float* vertices = static_cast<float*>(mapBuffer(s->vertexBuffers[id]));
    if (!vertices) return;
    uint64_t vertexCount = desc.Width / 32;
    for (uint32_t i = 0; i < count / 3 && i < vertexCount; i++) {
        std::memcpy(vertices + 8 * i + 5, data + 3 * i, 12);
    }
    s->vertexBuffers[id]->Unmap(0, nullptr);
    forgetBinding(&r->boundVertexInputBuffer, id);
    s->vertexBufferViews[id].BufferLocation = s->vertexBuffers[id]->GetGPUVirtualAddress();
    s->vertexBufferViews[id].SizeInBytes = uint32_t(desc.Width);
}

void sendIndicesToBufferInRenderer(Renderer* r, uint32_t id, const uint32_t* data, uint32_t count) {
    D3D12RendererData* s = d3d12State(r);
    if (!liveIndexBuffer(s, id) || !s->indexBuffers[id]) return;
    D3D12_RESOURCE_DESC desc = resourceDescription(s->indexBuffers[id]);
    uint64_t bytes = uint64_t(count) * 4;
    writeBuffer(s->indexBuffers[id], 0, data, bytes <= desc.Width ? bytes : desc.Width);
    forgetBinding(&r->boundIndexBuffer, id);
    s->indexBufferViews[id].view.BufferLocation = s->indexBuffers[id]->GetGPUVirtualAddress();
    s->indexBufferViews[id].view.SizeInBytes = uint32_t(desc.Width);
}

// The one empty body of the functions that have nothing to do.
void deleteBufferInRenderer() {}
void unbindShaderInRenderer() {}
void unloadRenderTextureFromRenderer() {}
void unloadShadowMapFromRenderer() {}
