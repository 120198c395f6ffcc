// Direct3D 12 backend: the table of 256 texture ids, uploads with mip chains built on the CPU,
// samplers, and the eight bind slots through which draws sample textures.
#include <cstdlib>
#include <cstring>

#include "backends/d3d12/d3d12_backend.h"

namespace {

TextureRecord* liveTexture(D3D12RendererData* s, uint32_t id) {
    if (!s || id >= kD3D12TextureSlots || id >= s->textures.count) return nullptr;
    return &s->textures[id];
}

DXGI_FORMAT textureFormat(uint32_t pixelFormat) {
    switch (pixelFormat) {
        case kPixelR8:
            return DXGI_FORMAT_R8_UNORM;
        case kPixelBGRA:
            return DXGI_FORMAT_B8G8R8A8_UNORM;
        default:
            // 3-byte layouts are expanded to RGBA before they get here.
            return DXGI_FORMAT_R8G8B8A8_UNORM;
    }
}

// Picks the first filled sampler slot equal to the texture's current one with one change.
void chooseSampler(D3D12RendererData* s, TextureRecord* t, const D3D12_SAMPLER_DESC& wanted) {
    t->samplerSlot = 0;
    for (uint32_t i = 0; i < kD3D12SamplerSlots; i++) {
        if (std::memcmp(&s->heaps.samplerDescs[i], &wanted, sizeof(wanted)) == 0) {
            t->samplerSlot = i;
            return;
        }
    }
}

D3D12_SAMPLER_DESC currentSampler(D3D12RendererData* s, TextureRecord* t) {
    return s->heaps.samplerDescs[t->samplerSlot < kD3D12SamplerSlots ? t->samplerSlot : 0];
}

// Catmull-Rom halfway between p1 and p2: weights -1/16, 9/16, 9/16, -1/16.
float halfwayCubic(float p0, float p1, float p2, float p3) {
    float q3 = 1.5f * p1 - 0.5f * p0 - 1.5f * p2 + 0.5f * p3;
    float q2 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
    float q1 = 0.5f * p2 - 0.5f * p0;
    return q3 * 0.5f * 0.25f + q2 * 0.25f + q1 * 0.5f + p1;
}

// Expands 3-byte RGB or BGR pixels to RGBA, back to front so that it can run in place.
void expandToRgba(const uint8_t* source, uint8_t* target, uint32_t n, bool bgr) {
    for (uint32_t i = n; i-- > 0;) {
        uint8_t a = source[3 * i], b = source[3 * i + 1], c = source[3 * i + 2];
        target[4 * i] = bgr ? c : a;
        target[4 * i + 1] = b;
        target[4 * i + 2] = bgr ? a : c;
        target[4 * i + 3] = 255;
    }
}

}  // namespace

//-- texture ids ---------------------------------------------------------------------------

uint32_t takeTextureId(D3D12RendererData* s) {
    D3D12TextureTable& table = s->textures;
    uint32_t id;
    if (table.firstFree != kInvalidId) {
        id = table.firstFree;
        table.firstFree = table.nextFree[id];
        // The new owner must not sample the texture of the id's previous one.
        retireResource(s, s->textures[id].resource);
        writeTextureView(s, id);
    } else {
        // Only 256 texture views fit before the uniform ring's views.
        if (s->textures.count >= kD3D12TextureSlots) return kInvalidId;
        id = s->textures.count++;
    }
    s->textures[id].samplerSlot = 0;
    return id;
}

uint32_t getTextureIDInRenderer(Renderer* r) {
    D3D12RendererData* s = d3d12State(r);
    return s ? takeTextureId(s) : kInvalidId;
}

void pushFreeTextureDescriptorInRenderer(Renderer* r, uint32_t id) {
    D3D12RendererData* s = d3d12State(r);
    TextureRecord* t = liveTexture(s, id);
    if (!t) return;
    D3D12TextureTable& table = s->textures;
    // An id released twice would be handed to two owners.
    for (uint32_t free = table.firstFree; free != kInvalidId; free = table.nextFree[free])
        if (free == id) return;
    t->samplerSlot = kInvalidId;
    table.nextFree[id] = table.firstFree;
    table.firstFree = id;
}

namespace {

// Descriptor index of cbvSrvHeap gets the resource's view, or a null view without one.
void writeShaderResourceView(D3D12RendererData* s, uint64_t index, ID3D12Resource* resource,
                             const D3D12_SHADER_RESOURCE_VIEW_DESC& view) {
    D3D12_CPU_DESCRIPTOR_HANDLE descriptor = cpuHeapStart(s->heaps.cbvSrvHeap);
    descriptor.ptr +=
        size_t(index) * s->device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    if (resource) {
        s->device->CreateShaderResourceView(resource, &view, descriptor);
        return;
    }
    // A slot without a texture (never uploaded, or its upload failed) may still be bound: it gets
    // a null view, which samples as zero, rather than whatever the heap's memory holds.
    D3D12_SHADER_RESOURCE_VIEW_DESC none = textureViewDescription(DXGI_FORMAT_R8G8B8A8_UNORM, 1);
    s->device->CreateShaderResourceView(nullptr, &none, descriptor);
}

}  // namespace

namespace {

// A descriptor of per-frame space for the frame that a view written now serves; 0 when its
// region is full. The region last served the frame three before, which is done.
uint64_t takeScratchView(D3D12RendererData* s) {
    D3D12TextureTable& table = s->textures;
    const uint64_t serial = s->frame.useSerial();
    const uint32_t k = uint32_t(serial % kD3D12ScratchViewRegions);
    if (table.scratchSerials[k] != serial) {
        table.scratchSerials[k] = serial;
        table.scratchNext[k] = 0;
    }
    if (table.scratchNext[k] >= kD3D12ScratchViewsPerRegion) return 0;
    return kD3D12ScratchViewBase + k * kD3D12ScratchViewsPerRegion + table.scratchNext[k]++;
}

// Whether a moved view lies in the region of the frame that views written now serve.
bool inCurrentRegion(D3D12RendererData* s, uint64_t view) {
    const uint64_t region = (view - kD3D12ScratchViewBase) / kD3D12ScratchViewsPerRegion;
    return region == s->frame.useSerial() % kD3D12ScratchViewRegions;
}

void bindTextureSlot(D3D12RendererData* s, uint32_t id, uint32_t slot) {
    D3D12TextureTable& table = s->textures;
    TextureRecord& t = table[id];
    const uint64_t view = t.movedView ? t.movedView : id;
    if (!t.movedView) t.ownViewUse = s->frame.serial;
    table.boundIds[slot] = id;
    if (table.boundViews[slot] == view && table.boundSamplers[slot] == t.samplerSlot) return;
    const UINT increment = s->device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    s->commandList->SetGraphicsRootDescriptorTable(2 * slot + 1,
                                                   {gpuHeapStart(s->heaps.cbvSrvHeap).ptr + view * increment});
    table.boundViews[slot] = view;
    if (t.samplerSlot != table.boundSamplers[slot] && s->heaps.samplerHeap) {
        D3D12_GPU_DESCRIPTOR_HANDLE sampler = gpuHeapStart(s->heaps.samplerHeap);
        sampler.ptr +=
            uint64_t(t.samplerSlot) * s->device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
        s->commandList->SetGraphicsRootDescriptorTable(2 * slot + 2, sampler);
        table.boundSamplers[slot] = t.samplerSlot;
    }
}

// The slots of the frame's command list that show the id point at its new view, so that later
// draws see it while earlier ones keep theirs.
void repointSlots(D3D12RendererData* s, uint32_t id) {
    if (!frameRecording(s) || !s->frameHeapsBound) return;
    for (uint32_t slot = 0; slot < kD3D12BindSlots; slot++) {
        if (s->textures.boundIds[slot] != id) continue;
        s->textures.boundViews[slot] = ~uint64_t(0);
        bindTextureSlot(s, id, slot);
    }
}

}  // namespace

void writeTextureView(D3D12RendererData* s, uint32_t id) {
    // Without the heap yet, its arrival writes every texture's view.
    if (!cbvSrvHeapReady(s)) return;
    TextureRecord& t = s->textures[id];
    // A frame that is recorded or runs may read the id's own view: the new one goes to per-frame
    // space, and comes home at a frame start once no frame reads the old one.
    uint64_t view = frameDone(s, t.ownViewUse) ? 0 : takeScratchView(s);
    if (view && !t.movedView) s->textures.movedViews.push(id);
    t.movedView = view;
    writeShaderResourceView(s, view ? view : id, t.resource, t.viewDesc);
    repointSlots(s, id);
}

void moveTextureViews(D3D12RendererData* s) {
    Array<uint32_t>& moved = s->textures.movedViews;
    uint32_t kept = 0;
    for (uint32_t id : moved) {
        TextureRecord& t = s->textures[id];
        if (!t.movedView) continue;
        // Views written between frames already serve this frame.
        if (!frameDone(s, t.ownViewUse) && inCurrentRegion(s, t.movedView)) {
            moved[kept++] = id;
            continue;
        }
        writeTextureView(s, id);
        if (t.movedView) moved[kept++] = id;
    }
    moved.count = kept;
}

void releaseTextureTable(D3D12RendererData* s) {
    D3D12TextureTable& table = s->textures;
    for (TextureRecord& t : table.entries) releaseObject(t.resource);
    for (uint32_t i = 0; i < table.stagingCount; i++) releaseObject(table.staging[i]);
    table.stagingCount = 0;
    table.movedViews.release();
}

void writeEmptyTextureView(D3D12RendererData* s) {
    if (cbvSrvHeapReady(s)) writeShaderResourceView(s, emptyTextureView(s), nullptr, {});
}

//-- mip chains ----------------------------------------------------------------------------

void generateMipChain(uint8_t* buffer, uint32_t width, uint32_t height, uint16_t* mipLevels, uint32_t bytesPerPixel) {
    uint16_t levels = 1;
    for (uint32_t m = width < height ? width : height; m > 1; m >>= 1) levels++;
    *mipLevels = levels;

    uint8_t* source = buffer;
    uint32_t w = width, h = height;
    for (uint16_t k = 1; k < levels; k++) {
        uint8_t* target = source + size_t(w) * h * bytesPerPixel;
        uint32_t tw = w >> 1, th = h >> 1;
        for (uint32_t y = 0; y < th; y++) {
            uint32_t rows[4] = {y == 0 ? 0 : 2 * y - 1, 2 * y, 2 * y + 1, 2 * y >= h - 2 ? 2 * y + 1 : 2 * y + 2};
            for (uint32_t x = 0; x < tw; x++) {
                uint32_t cols[4] = {x == 0 ? 0 : 2 * x - 1, 2 * x, 2 * x + 1, 2 * x >= w - 2 ? 2 * x + 1 : 2 * x + 2};
                for (uint32_t c = 0; c < bytesPerPixel; c++) {
                    float rowValues[4];
                    for (int dy = 0; dy < 4; dy++) {
                        const uint8_t* row = source + size_t(rows[dy]) * w * bytesPerPixel;
                        rowValues[dy] =
                            halfwayCubic(row[cols[0] * bytesPerPixel + c], row[cols[1] * bytesPerPixel + c],
                                         row[cols[2] * bytesPerPixel + c], row[cols[3] * bytesPerPixel + c]);
                    }
                    float v = halfwayCubic(rowValues[0], rowValues[1], rowValues[2], rowValues[3]);
                    target[(size_t(y) * tw + x) * bytesPerPixel + c] = v < 0 ? 0 : v > 255 ? 255 : uint8_t(v);
                }
            }
        }
        source = target;
        w = tw;
        h = th;
    }
}

//-- uploads -------------------------------------------------------------------------------

namespace {

// Records the copy of every level from the pixels into the texture on the upload list, which
// runs before the frame that draws with it.
void recordTextureCopy(D3D12RendererData* s, ID3D12Resource* texture, const D3D12_RESOURCE_DESC& desc,
                       const uint8_t* pixels, uint16_t bytesPerPixel) {
    const uint32_t mipLevels = desc.MipLevels;
    D3D12_SUBRESOURCE_DATA levels[64];
    uint64_t offset = 0;
    for (uint32_t i = 0; i < mipLevels; i++) {
        uint32_t lw = uint32_t(desc.Width >> i ? desc.Width >> i : 1), lh = desc.Height >> i ? desc.Height >> i : 1;
        levels[i].pData = pixels + offset;
        levels[i].RowPitch = LONG_PTR(lw) * bytesPerPixel;
        levels[i].SlicePitch = levels[i].RowPitch * lh;
        offset += uint64_t(levels[i].SlicePitch);
    }
    // A full staging list is flushed now rather than written past.
    D3D12TextureTable& table = s->textures;
    if (table.stagingCount >= kD3D12MaxStagingBuffers) flushUploads(s);
    ID3D12GraphicsCommandList* uploads = uploadList(s);
    UINT64 total = 0;
    s->device->GetCopyableFootprints(&desc, 0, mipLevels, 0, nullptr, nullptr, nullptr, &total);
    ID3D12Resource* staging =
        createBufferResource(s->device, total, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ);
    if (staging) {
        UpdateSubresources(uploads, texture, staging, 0, 0, mipLevels, levels);
        table.staging[table.stagingCount++] = staging;
    }
    // Also without a staging buffer, the texture leaves the copy state before it is sampled.
    D3D12_RESOURCE_BARRIER ready = CD3DX12_RESOURCE_BARRIER::Transition(texture, D3D12_RESOURCE_STATE_COPY_DEST,
                                                                        D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    uploads->ResourceBarrier(1, &ready);
    s->uploadsPending = 1;
}

}  // namespace

uint32_t uploadTextureInRenderer(Renderer* r, const uint8_t* pixels, uint64_t byteSize, uint16_t width, uint16_t height,
                                 uint32_t kind, uint32_t wrapMode, uint32_t, uint16_t mipLevels, uint16_t bytesPerPixel,
                                 uint32_t pixelFormat, uint32_t id) {
    D3D12RendererData* s = d3d12State(r);
    if (!s || !s->device || !s->resourceCommandList || width == 0 || height == 0 || kind > kTextureDepth) return id;

    // The pixels hold the base level (kind 0) or every level the caller names (kind 1); byteSize is
    // only the room of the caller's buffer, which decides whether work can be done in it (the
    // engine passes 0: never in its buffer).
    uint64_t n = uint64_t(width) * height;
    uint8_t* owned = nullptr;  // a buffer of ours that holds the pixels from here on
    uint8_t* work = const_cast<uint8_t*>(pixels);
    uint64_t room = byteSize;  // bytes that work may be written up to
    if (bytesPerPixel == 3 && (pixelFormat == kPixelRGB || pixelFormat == kPixelBGR) && pixels) {
        if (byteSize < 4 * n) {
            work = owned = static_cast<uint8_t*>(std::malloc(4 * n));
            room = 4 * n;
        }
        if (!work) return id;
        expandToRgba(pixels, work, uint32_t(n), pixelFormat == kPixelBGR);
        bytesPerPixel = 4;
        pixelFormat = kPixelRGBA;
    }

    setTextureWrapModeInRenderer(r, &id, wrapMode);
    TextureRecord* t = liveTexture(s, id);
    if (!t) {
        std::free(owned);
        return id;
    }

    uint64_t base = uint64_t(bytesPerPixel) * n;
    if (work && kind == kTextureColourMipChain) {
        if (room < 2 * base) {
            auto* chain = static_cast<uint8_t*>(std::malloc(2 * base));
            if (!chain) {
                std::free(owned);
                return id;
            }
            std::memcpy(chain, work, base);
            std::free(owned);
            work = owned = chain;
        }
        generateMipChain(work, width, height, &mipLevels, bytesPerPixel);
    }
    if (mipLevels == 0) mipLevels = 1;
    if (mipLevels > 64) mipLevels = 64;

    D3D12_RESOURCE_DESC desc = textureDescription(
        width, height, mipLevels, kind == kTextureDepth ? DXGI_FORMAT_R32_TYPELESS : textureFormat(pixelFormat),
        D3D12_RESOURCE_FLAG_NONE);
    if (kind != kTextureDepth) {
        retireResource(s, t->resource);
        D3D12_HEAP_PROPERTIES heap = {D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                      D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
        // Without pixels there is no copy to wait for: the texture is made ready to sample.
        D3D12_RESOURCE_STATES initial =
            work ? D3D12_RESOURCE_STATE_COPY_DEST : D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
        if (FAILED(s->device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, initial, nullptr,
                                                      IID_PPV_ARGS(&t->resource)))) {
            t->resource = nullptr;
        }
    }

    t->viewDesc = textureViewDescription(kind == kTextureDepth ? DXGI_FORMAT_R32_FLOAT : desc.Format, mipLevels);
    t->samplerSlot = 0;
    writeTextureView(s, id);

    if (work && t->resource && kind != kTextureDepth) {
        recordTextureCopy(s, t->resource, desc, work, bytesPerPixel);
    } else if (!work && kind == kTextureDepth) {
        queueTransition(s, t->resource, D3D12_RESOURCE_STATE_DEPTH_WRITE, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    }
    std::free(owned);
    return id;
}

//-- samplers and slots --------------------------------------------------------------------

void resetTextureSlotCache(D3D12RendererData* s) {
    D3D12TextureTable& table = s->textures;
    for (uint32_t i = 0; i < kD3D12BindSlots; i++) {
        table.boundViews[i] = ~uint64_t(0);
        table.boundSamplers[i] = kInvalidId;
        table.boundIds[i] = kInvalidId;
    }
}

void bindEmptyTextureSlots(D3D12RendererData* s) {
    resetTextureSlotCache(s);
    if (!s->heaps.cbvSrvHeap || !s->heaps.samplerHeap) return;
    D3D12TextureTable& table = s->textures;
    // A new command list holds no tables: a slot that the frame does not bind would sample
    // whatever the device finds there.
    D3D12_GPU_DESCRIPTOR_HANDLE view = gpuHeapStart(s->heaps.cbvSrvHeap), sampler = gpuHeapStart(s->heaps.samplerHeap);
    view.ptr +=
        emptyTextureView(s) * s->device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    for (uint32_t slot = 0; slot < kD3D12BindSlots; slot++) {
        s->commandList->SetGraphicsRootDescriptorTable(2 * slot + 1, view);
        s->commandList->SetGraphicsRootDescriptorTable(2 * slot + 2, sampler);
        table.boundViews[slot] = emptyTextureView(s);
        table.boundSamplers[slot] = 0;
    }
    // What was bound between frames holds in this one.
    for (uint32_t slot = 0; slot < kD3D12BindSlots; slot++) {
        const uint32_t id = table.pendingBinds[slot];
        table.pendingBinds[slot] = kInvalidId;
        if (liveTexture(s, id) && table[id].samplerSlot < kD3D12SamplerSlots) bindTextureSlot(s, id, slot);
    }
}

void setTextureSmoothInRenderer(Renderer* r, uint32_t* id, bool smooth) {
    D3D12RendererData* s = d3d12State(r);
    if (!s || !id) return;
    if (*id == kInvalidId) *id = takeTextureId(s);
    TextureRecord* t = liveTexture(s, *id);
    if (!t) return;
    D3D12_SAMPLER_DESC wanted = currentSampler(s, t);
    wanted.Filter = uint8_t(smooth) ? D3D12_FILTER_MIN_MAG_MIP_LINEAR : D3D12_FILTER_MIN_MAG_MIP_POINT;
    chooseSampler(s, t, wanted);
}

void setTextureWrapModeInRenderer(Renderer* r, uint32_t* id, uint32_t wrapMode) {
    D3D12RendererData* s = d3d12State(r);
    if (!s || !id) return;
    if (*id == kInvalidId) *id = takeTextureId(s);
    TextureRecord* t = liveTexture(s, *id);
    if (!t) return;
    D3D12_SAMPLER_DESC wanted = currentSampler(s, t);
    if (wrapMode < 4) wanted.AddressU = wanted.AddressV = wanted.AddressW = kD3D12AddressModes[wrapMode];
    chooseSampler(s, t, wanted);
}

void bindTextureInRenderer(Renderer* r, uint32_t id, uint32_t slot) {
    D3D12RendererData* s = d3d12State(r);
    TextureRecord* t = liveTexture(s, id);
    if (!t || slot >= kD3D12BindSlots || !s->commandList || t->samplerSlot >= kD3D12SamplerSlots) return;
    if (!frameRecording(s)) {
        s->textures.pendingBinds[slot] = id;
        return;
    }
    bindFrameHeaps(s);
    if (!s->heaps.cbvSrvHeap) return;
    bindTextureSlot(s, id, slot);
}
