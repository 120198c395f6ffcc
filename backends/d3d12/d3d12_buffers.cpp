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
uint32_t takeBufferId(Array<D3D12BufferSpace>& spaces, uint32_t* freeIds, uint32_t* freeCount) {
    if (*freeCount > 0) return freeIds[--*freeCount];
    spaces.push({});
    return spaces.count - 1;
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

// Space of at least bytes for new data while draws recorded or running read the current one: the
// spare when no frame reads it any more, else a new buffer. The current space becomes the spare
// (or, with a busy spare, goes with the frame), so a buffer updated once a frame alternates
// between two spaces and nothing waits.
void takeNewSpace(D3D12RendererData* s, D3D12BufferSpace& space, uint64_t bytes) {
    ID3D12Resource* next = nullptr;
    if (space.spare && frameDone(s, space.spareLastUse) && resourceDescription(space.spare).Width >= bytes) {
        next = space.spare;
        space.spare = nullptr;
    } else {
        next = bytes ? createUploadBuffer(s, bytes) : nullptr;
    }
    if (space.spare) retireResource(s, space.spare);
    space.spare = space.resource;
    space.spareLastUse = space.lastUse;
    space.resource = next;
    space.lastUse = 0;
}

// Whether new data can go where the draws read: no frame being recorded or running drew with it.
bool writableInPlace(D3D12RendererData* s, const D3D12BufferSpace& space, uint64_t bytes) {
    return space.resource && frameDone(s, space.lastUse) && resourceDescription(space.resource).Width >= bytes;
}

// New space for a buffer that a frame drew with, holding the first keptBytes of the old data;
// whether it was taken.
bool moveToNewSpace(D3D12RendererData* s, D3D12BufferSpace& space, uint64_t bytes, uint64_t keptBytes) {
    if (writableInPlace(s, space, bytes)) return false;
    ID3D12Resource* old = space.resource;
    takeNewSpace(s, space, bytes);
    void* from = keptBytes ? mapBuffer(old) : nullptr;
    if (from) {
        writeBuffer(space.resource, 0, from, keptBytes);
        old->Unmap(0, nullptr);
    }
    return true;
}

// Space for new data of a vertex-input buffer id, keeping the first keptBytes of the old data.
void prepareVertexSpace(Renderer* r, uint32_t id, uint64_t bytes, uint64_t keptBytes) {
    D3D12RendererData* s = d3d12State(r);
    D3D12BufferSpace& space = s->buffers.vertexSpaces[id];
    if (!moveToNewSpace(s, space, bytes, keptBytes)) return;
    forgetBinding(&r->boundVertexInputBuffer, id);
    ensureView(s->buffers.vertexViews, id);
    s->buffers.vertexViews[id].BufferLocation = space.resource ? space.resource->GetGPUVirtualAddress() : 0;
}

// (Re)fills a vertex-input buffer id: the whole of its data and its view.
void fillVertexInputBuffer(Renderer* r, uint32_t id, uint32_t vertexCount, const float* vertices, uint32_t format) {
    D3D12RendererData* s = d3d12State(r);
    uint32_t size = vertexCount * floatsPerVertex(format) * 4;
    prepareVertexSpace(r, id, size, 0);
    ID3D12Resource* buffer = s->buffers.vertexSpaces[id].resource;
    writeBuffer(buffer, 0, vertices, size);
    D3D12_VERTEX_BUFFER_VIEW& view = s->buffers.vertexViews[id];
    view.BufferLocation = buffer ? buffer->GetGPUVirtualAddress() : 0;
    view.SizeInBytes = buffer ? size : 0;
    view.StrideInBytes = floatsPerVertex(format) * 4;
}

// The same for an index buffer id.
void prepareIndexSpace(Renderer* r, uint32_t id, uint64_t bytes, uint64_t keptBytes) {
    D3D12RendererData* s = d3d12State(r);
    D3D12BufferSpace& space = s->buffers.indexSpaces[id];
    if (!moveToNewSpace(s, space, bytes, keptBytes)) return;
    forgetBinding(&r->boundIndexBuffer, id);
    ensureView(s->buffers.indexViews, id);
    s->buffers.indexViews[id].view.BufferLocation = space.resource ? space.resource->GetGPUVirtualAddress() : 0;
}

void fillIndexBuffer(Renderer* r, uint32_t id, uint32_t indexCount, const uint32_t* indices) {
    D3D12RendererData* s = d3d12State(r);
    uint64_t size = uint64_t(indexCount) * 4;
    prepareIndexSpace(r, id, size, 0);
    D3D12BufferSpace& space = s->buffers.indexSpaces[id];
    writeBuffer(space.resource, 0, indices, size);
    ensureView(s->buffers.indexViews, id);
    IndexBufferView& view = s->buffers.indexViews[id];
    view.view.BufferLocation = space.resource ? space.resource->GetGPUVirtualAddress() : 0;
    view.view.SizeInBytes = space.resource ? uint32_t(size) : 0;
    view.view.Format = DXGI_FORMAT_R32_UINT;
    view.indexCount = space.resource ? indexCount : 0;
}

bool liveVertexBuffer(D3D12RendererData* s, uint32_t id) {
    return s && id < s->buffers.vertexSpaces.count && id < s->buffers.vertexViews.count;
}

bool liveIndexBuffer(D3D12RendererData* s, uint32_t id) {
    return s && id < s->buffers.indexSpaces.count && id < s->buffers.indexViews.count;
}

}  // namespace

void markBuffersUsed(D3D12RendererData* s, uint32_t vertexBuffer, uint32_t indexBuffer) {
    if (vertexBuffer < s->buffers.vertexSpaces.count) s->buffers.vertexSpaces[vertexBuffer].lastUse = s->frame.serial;
    if (indexBuffer < s->buffers.indexSpaces.count) s->buffers.indexSpaces[indexBuffer].lastUse = s->frame.serial;
}

void D3D12BufferTable::release() {
    for (Array<D3D12BufferSpace>* spaces : {&vertexSpaces, &indexSpaces}) {
        for (D3D12BufferSpace& space : *spaces) {
            releaseObject(space.resource);
            releaseObject(space.spare);
        }
        spaces->release();
    }
    for (Array<ID3D12Resource*>* staging : {&vertexStaging, &indexStaging}) {
        for (ID3D12Resource*& b : *staging) releaseObject(b);
        staging->release();
    }
    vertexViews.release();
    indexViews.release();
}

//-- vertex-input buffers ------------------------------------------------------------------

uint32_t createVertexInputBufferInRenderer(Renderer* r, uint32_t vertexCount, const float* vertices, uint32_t format) {
    D3D12RendererData* s = d3d12State(r);
    if (!s || format >= kVertexFormatCount) return kInvalidId;
    uint32_t id = takeBufferId(s->buffers.vertexSpaces, r->freeVertexInputBufferIds, &r->freeVertexInputBufferCount);
    fillVertexInputBuffer(r, id, vertexCount, vertices, format);
    return id;
}

uint32_t updateVertexInputBufferInRenderer(Renderer* r, uint32_t id, uint32_t vertexCount, const float* vertices,
                                           uint32_t format) {
    D3D12RendererData* s = d3d12State(r);
    if (!liveVertexBuffer(s, id)) return createVertexInputBufferInRenderer(r, vertexCount, vertices, format);
    if (format >= kVertexFormatCount) return id;
    // Growing, or an update while a frame drew with the buffer, takes new space under the same
    // id, without a detour over the free stack, which may be full.
    fillVertexInputBuffer(r, id, vertexCount, vertices, format);
    return id;
}

uint32_t updateVertexInputBufferFromIndexInRenderer(Renderer* r, uint32_t id, uint32_t firstVertex,
                                                    uint32_t vertexCount, const float* vertices, uint32_t format) {
    D3D12RendererData* s = d3d12State(r);
    if (!liveVertexBuffer(s, id)) return createVertexInputBufferInRenderer(r, vertexCount, vertices, format);
    if (format >= kVertexFormatCount) return id;
    uint64_t size = uint64_t(vertexCount) * floatsPerVertex(format) * 4;
    uint64_t offset = uint64_t(firstVertex) * floatsPerVertex(format) * 4;
    D3D12_VERTEX_BUFFER_VIEW& view = s->buffers.vertexViews[id];
    if (offset + size > view.SizeInBytes) {
        fillVertexInputBuffer(r, id, vertexCount, vertices, format);
        return id;
    }
    // The vertices outside the range keep their data in new space.
    prepareVertexSpace(r, id, view.SizeInBytes, view.SizeInBytes);
    writeBuffer(s->buffers.vertexSpaces[id].resource, offset, vertices, size);
    return id;
}

void* openVertexInputBufferInRenderer(Renderer* r, uint32_t id) {
    D3D12RendererData* s = d3d12State(r);
    if (!liveVertexBuffer(s, id)) return nullptr;
    // The caller writes through the mapping: a frame that drew with the buffer keeps its data.
    prepareVertexSpace(r, id, s->buffers.vertexViews[id].SizeInBytes, s->buffers.vertexViews[id].SizeInBytes);
    return mapBuffer(s->buffers.vertexSpaces[id].resource);
}

void closeVertexInputBufferInRenderer(Renderer* r, uint32_t id, uint32_t, uint32_t) {
    D3D12RendererData* s = d3d12State(r);
    if (liveVertexBuffer(s, id) && s->buffers.vertexSpaces[id].resource)
        s->buffers.vertexSpaces[id].resource->Unmap(0, nullptr);
}

void deleteVertexInputBufferInRenderer(Renderer* r, uint32_t id) {
    if (!liveVertexBuffer(d3d12State(r), id)) return;
    pushFreeId(id, r->freeVertexInputBufferIds, &r->freeVertexInputBufferCount);
}

void bindVertexBufferInRenderer(Renderer* r, uint32_t id) {
    D3D12RendererData* s = d3d12State(r);
    if (!liveVertexBuffer(s, id) || !frameRecording(s) || r->boundVertexInputBuffer == id) return;
    s->commandList->IASetVertexBuffers(0, 1, &s->buffers.vertexViews[id]);
    r->boundVertexInputBuffer = id;
}

//-- index buffers -------------------------------------------------------------------------

uint32_t createIndexBufferInRendererWithData(Renderer* r, uint32_t indexCount, const uint32_t* indices) {
    D3D12RendererData* s = d3d12State(r);
    if (!s) return kInvalidId;
    uint32_t id = takeBufferId(s->buffers.indexSpaces, r->freeIndexBufferIds, &r->freeIndexBufferCount);
    fillIndexBuffer(r, id, indexCount, indices);
    return id;
}

uint32_t updateIndexBufferInRenderer(Renderer* r, uint32_t id, uint32_t indexCount, const uint32_t* indices) {
    D3D12RendererData* s = d3d12State(r);
    if (!liveIndexBuffer(s, id)) return createIndexBufferInRendererWithData(r, indexCount, indices);
    fillIndexBuffer(r, id, indexCount, indices);
    return id;
}

void* openIndexBufferInRenderer(Renderer* r, uint32_t id) {
    D3D12RendererData* s = d3d12State(r);
    if (!liveIndexBuffer(s, id)) return nullptr;
    const uint64_t bytes = s->buffers.indexViews[id].view.SizeInBytes;
    prepareIndexSpace(r, id, bytes, bytes);
    return mapBuffer(s->buffers.indexSpaces[id].resource);
}

void closeIndexBufferInRenderer(Renderer* r, uint32_t id, uint32_t indexCount) {
    D3D12RendererData* s = d3d12State(r);
    if (!liveIndexBuffer(s, id)) return;
    IndexBufferView& view = s->buffers.indexViews[id];
    // The count drawn may not run past the buffer.
    view.indexCount = indexCount <= view.view.SizeInBytes / 4 ? indexCount : view.view.SizeInBytes / 4;
    if (s->buffers.indexSpaces[id].resource) s->buffers.indexSpaces[id].resource->Unmap(0, nullptr);
}

void deleteIndexBufferInRenderer(Renderer* r, uint32_t id) {
    if (!liveIndexBuffer(d3d12State(r), id)) return;
    pushFreeId(id, r->freeIndexBufferIds, &r->freeIndexBufferCount);
}

void bindIndexBufferInRenderer(Renderer* r, uint32_t id) {
    D3D12RendererData* s = d3d12State(r);
    if (!liveIndexBuffer(s, id) || !frameRecording(s) || r->boundIndexBuffer == id) return;
    s->commandList->IASetIndexBuffer(&s->buffers.indexViews[id].view);
    r->boundIndexBuffer = id;
}

//-- the older buffer family ---------------------------------------------------------------
// Its buffers take ids from the same lists as the current family, so the ids that its create
// functions return are the ids that the send functions and the draws index.

uint32_t createVertexBufferInRenderer(Renderer* r, uint32_t floatCount) {
    D3D12RendererData* s = d3d12State(r);
    if (!s) return kInvalidId;
    uint64_t size = uint64_t(floatCount / 3) * 32;
    uint32_t id = takeBufferId(s->buffers.vertexSpaces, r->freeVertexInputBufferIds, &r->freeVertexInputBufferCount);
    D3D12BufferSpace& space = s->buffers.vertexSpaces[id];
    retireResource(s, space.resource);
    space.resource = createUploadBuffer(s, size);
    ID3D12Resource* local =
        createBufferResource(s->device, size, D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_STATE_COPY_DEST);
    s->buffers.vertexStaging.push(local);
    forgetBinding(&r->boundVertexInputBuffer, id);
    ensureView(s->buffers.vertexViews, id);
    s->buffers.vertexViews[id] = {local ? local->GetGPUVirtualAddress() : 0, local ? uint32_t(size) : 0, 32};
    s->buffers.lastOlderVertexBuffer = id;
    return id;
}

uint32_t createBufferInRenderer(Renderer* r) {
    D3D12RendererData* s = d3d12State(r);
    return s ? s->buffers.lastOlderVertexBuffer : kInvalidId;
}

uint32_t createIndexBufferInRenderer(Renderer* r, uint32_t indexCount) {
    D3D12RendererData* s = d3d12State(r);
    if (!s) return kInvalidId;
    uint64_t size = (uint64_t(indexCount) * 4 + 7) / 8 * 8;
    uint32_t id = takeBufferId(s->buffers.indexSpaces, r->freeIndexBufferIds, &r->freeIndexBufferCount);
    D3D12BufferSpace& space = s->buffers.indexSpaces[id];
    retireResource(s, space.resource);
    space.resource = createUploadBuffer(s, size);
    ID3D12Resource* local =
        createBufferResource(s->device, size, D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_STATE_GENERIC_READ);
    s->buffers.indexStaging.push(local);
    forgetBinding(&r->boundIndexBuffer, id);
    ensureView(s->buffers.indexViews, id);
    IndexBufferView& view = s->buffers.indexViews[id];
    view.view = {local ? local->GetGPUVirtualAddress() : 0, local ? uint32_t(size) : 0, DXGI_FORMAT_R32_UINT};
    view.indexCount = local ? indexCount : 0;
    return id;
}

void sendVerticesToBufferInRenderer(Renderer* r, uint32_t id, const float* data, uint32_t floatCount) {
    D3D12RendererData* s = d3d12State(r);
    if (!liveVertexBuffer(s, id) || !s->buffers.vertexSpaces[id].resource) return;
    D3D12_RESOURCE_DESC desc = resourceDescription(s->buffers.vertexSpaces[id].resource);
    prepareVertexSpace(r, id, desc.Width, desc.Width);
    ID3D12Resource* buffer = s->buffers.vertexSpaces[id].resource;
    if (!buffer) return;
    uint64_t bytes = uint64_t(floatCount) * 4;
    writeBuffer(buffer, 0, data, bytes <= desc.Width ? bytes : desc.Width);
    forgetBinding(&r->boundVertexInputBuffer, id);
    s->buffers.vertexViews[id].BufferLocation = buffer->GetGPUVirtualAddress();
    s->buffers.vertexViews[id].SizeInBytes = uint32_t(desc.Width);
}

void sendDataToBufferInRenderer(Renderer* r, uint32_t id, const float* data, uint32_t count) {
    D3D12RendererData* s = d3d12State(r);
    if (!liveVertexBuffer(s, id) || !s->buffers.vertexSpaces[id].resource || !data) return;
    D3D12_RESOURCE_DESC desc = resourceDescription(s->buffers.vertexSpaces[id].resource);
    prepareVertexSpace(r, id, desc.Width, desc.Width);
    ID3D12Resource* buffer = s->buffers.vertexSpaces[id].resource;
    float* vertices = static_cast<float*>(mapBuffer(buffer));
    if (!vertices) return;
    uint64_t vertexCount = desc.Width / 32;
    for (uint32_t i = 0; i < count / 3 && i < vertexCount; i++) {
        std::memcpy(vertices + 8 * i + 5, data + 3 * i, 12);
    }
    buffer->Unmap(0, nullptr);
    forgetBinding(&r->boundVertexInputBuffer, id);
    s->buffers.vertexViews[id].BufferLocation = buffer->GetGPUVirtualAddress();
    s->buffers.vertexViews[id].SizeInBytes = uint32_t(desc.Width);
}

void sendIndicesToBufferInRenderer(Renderer* r, uint32_t id, const uint32_t* data, uint32_t count) {
    D3D12RendererData* s = d3d12State(r);
    if (!liveIndexBuffer(s, id) || !s->buffers.indexSpaces[id].resource) return;
    D3D12_RESOURCE_DESC desc = resourceDescription(s->buffers.indexSpaces[id].resource);
    prepareIndexSpace(r, id, desc.Width, desc.Width);
    ID3D12Resource* buffer = s->buffers.indexSpaces[id].resource;
    if (!buffer) return;
    uint64_t bytes = uint64_t(count) * 4;
    writeBuffer(buffer, 0, data, bytes <= desc.Width ? bytes : desc.Width);
    forgetBinding(&r->boundIndexBuffer, id);
    s->buffers.indexViews[id].view.BufferLocation = buffer->GetGPUVirtualAddress();
    s->buffers.indexViews[id].view.SizeInBytes = uint32_t(desc.Width);
}

// The one empty body of the functions that have nothing to do.
void deleteBufferInRenderer() {}
void unbindShaderInRenderer() {}
void unloadRenderTextureFromRenderer() {}
void unloadShadowMapFromRenderer() {}
