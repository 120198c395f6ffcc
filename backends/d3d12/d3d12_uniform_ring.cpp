// Direct3D 12 backend: the per-frame uniform ring. Every draw copies its shader's uniform block
// into a fresh slot of one mapped upload buffer; slot counts per size class are learned from
// the frames that ran out, and a frame that runs out takes further slots from spill blocks.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backends/d3d12/d3d12_backend.h"

namespace {

// Spill blocks are made at least this large, so that a frame far beyond its plan makes few.
constexpr uint64_t kSpillBlockBytes = 4u << 20;

UINT cbvSrvIncrement(D3D12RendererData* s) {
    return s->device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
}

// Constant-buffer views each half of the ring has room for.
uint64_t halfDescriptors(const D3D12RendererData* s) {
    return s->uniformCbvCount / 2;
}

uint64_t halfBytes(const D3D12RendererData* s) {
    return s->uniformBufferSize / 2 / 256 * 256;
}

uint64_t plannedSlots(const D3D12RendererData* s) {
    uint64_t total = 0;
    for (uint64_t k = 0; k < s->uniformClassCount; k++) total += s->uniformClasses[k].capacity;
    return total;
}

// The ring's views: after the texture views, before per-frame space (none until the heap is there).
bool isUniformView(const D3D12RendererData* s, uint64_t descriptor) {
    return descriptor >= kD3D12TextureSlots && descriptor < kD3D12TextureSlots + s->uniformCbvCount;
}

void writeConstantBufferView(D3D12RendererData* s, D3D12_GPU_VIRTUAL_ADDRESS address, uint64_t size,
                             uint64_t descriptor) {
    if (!isUniformView(s, descriptor)) return;
    D3D12_CONSTANT_BUFFER_VIEW_DESC view = {address, UINT(size)};
    s->device->CreateConstantBufferView(
        &view, {cpuHeapStart(s->heaps.cbvSrvHeap).ptr + size_t(descriptor) * cbvSrvIncrement(s)});
}

// Writes, in the frame's half, the views of every planned slot that has none yet or whose slot
// moved. The other half serves the frame before, which may still run: its views wait for its
// next frame start.
void writeConstantBufferViews(D3D12RendererData* s) {
    if (!s->heaps.cbvSrvHeap || !s->uniformBuffer) return;
    D3D12_GPU_VIRTUAL_ADDRESS base = s->uniformBuffer->GetGPUVirtualAddress();
    const uint64_t half = s->frame.slot();
    Array<UniformSizeClass>& written = s->writtenUniformClasses[half];
    uint32_t before = written.count;
    written.resize(uint32_t(s->uniformClassCount));
    s->uniformCbvOffset = 0;
    uint64_t descriptor = kD3D12TextureSlots;
    for (uint64_t k = 0; k < s->uniformClassCount; k++) {
        const UniformSizeClass& c = s->uniformClasses[k];
        UniformSizeClass& last = written[uint32_t(k)];
        bool unmoved = k < before && last.baseOffset == s->uniformCbvOffset && last.nextDescriptor == descriptor;
        for (uint64_t slot = unmoved ? last.capacity : 0; slot < c.capacity; slot++) {
            writeConstantBufferView(s, base + half * halfBytes(s) + s->uniformCbvOffset + slot * c.slotSize, c.slotSize,
                                    descriptor + half * halfDescriptors(s) + slot);
        }
        last = {c.slotSize, s->uniformCbvOffset, c.capacity, 0, descriptor};
        s->uniformCbvOffset += c.slotSize * c.capacity;
        descriptor += c.capacity;
    }
}

// Capacities for the demand of the frame that ran out, with room to grow by a quarter, within
// the views a half has room for: the spill blocks take what the plan cannot.
void planCapacities(D3D12RendererData* s) {
    UniformSizeClass* classes = s->uniformClasses;
    const uint64_t room = halfDescriptors(s);
    for (uint64_t k = 0; k < s->uniformClassCount; k++) {
        if (classes[k].used > classes[k].capacity) classes[k].capacity = classes[k].used + classes[k].used / 4;
    }
    // Past the room, the last frame's demand decides alone, earlier classes first.
    if (plannedSlots(s) > room) {
        uint64_t left = room;
        for (uint64_t k = 0; k < s->uniformClassCount; k++) {
            uint64_t wanted = classes[k].used;
            classes[k].capacity = wanted < left ? wanted : left;
            left -= classes[k].capacity;
        }
    }
    for (uint64_t k = 1; k < s->uniformClassCount; k++) {
        classes[k].baseOffset = classes[k - 1].baseOffset + classes[k - 1].slotSize * classes[k - 1].capacity;
    }
}

// Both halves' views are taken: the frame's further draws are skipped, as a draw that fails.
bool reportRoomExhausted(D3D12RendererData* s) {
    if (!s->uniformRoomExhaustedReported) {
        s->uniformRoomExhaustedReported = 1;
        const char line[] =
            "Direct3D 12: a frame asked for more uniform blocks than the descriptor heap holds; "
            "its further draws are skipped\n";
        std::fputs(line, stderr);
        OutputDebugStringA(line);
    }
    return false;
}

// A slot of a spill block and its view, for a push that found its class full.
bool pushToSpill(D3D12RendererData* s, const void* block, uint64_t size, D3D12_GPU_DESCRIPTOR_HANDLE* view) {
    // A heap that arrived during the frame: its views start after the half's planned ones.
    if (s->uniformSpillDescriptorEnd == 0) {
        s->uniformSpillDescriptor = kD3D12TextureSlots + s->frame.slot() * halfDescriptors(s) + plannedSlots(s);
        s->uniformSpillDescriptorEnd = kD3D12TextureSlots + (s->frame.slot() + 1) * halfDescriptors(s);
    }
    if (s->uniformSpillDescriptor >= s->uniformSpillDescriptorEnd) {
        // The other half's views serve the frame before this one: they are free once it is done.
        if (s->uniformSpillInOtherHalf) return reportRoomExhausted(s);
        finishFrameInFlight(s, s->frame.slot() + 1);
        s->uniformSpillInOtherHalf = 1;
        s->uniformSpillDescriptor = kD3D12TextureSlots + (1 - s->frame.slot()) * halfDescriptors(s);
        s->uniformSpillDescriptorEnd = s->uniformSpillDescriptor + halfDescriptors(s);
        // Those views are written again before that half is planned with.
        s->writtenUniformClasses[1 - s->frame.slot()].count = 0;
    }
    if (s->uniformSpillUsed + size > s->uniformSpillSize) {
        retireObject(s, s->uniformSpillBlock);
        s->uniformSpillData = nullptr;
        s->uniformSpillUsed = 0;
        uint64_t bytes = s->uniformSpillSize * 2;
        if (bytes < kSpillBlockBytes) bytes = kSpillBlockBytes;
        if (bytes < size) bytes = size;
        s->uniformSpillBlock =
            createBufferResource(s->device, bytes, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ);
        void* data = nullptr;
        D3D12_RANGE nothingRead = {0, 0};
        if (!s->uniformSpillBlock || FAILED(s->uniformSpillBlock->Map(0, &nothingRead, &data))) {
            releaseObject(s->uniformSpillBlock);
            s->uniformSpillSize = 0;
            return false;
        }
        s->uniformSpillData = static_cast<uint8_t*>(data);
        s->uniformSpillSize = bytes;
    }
    const uint64_t descriptor = s->uniformSpillDescriptor++;
    if (!isUniformView(s, descriptor)) return reportRoomExhausted(s);
    std::memcpy(s->uniformSpillData + s->uniformSpillUsed, block, size);
    writeConstantBufferView(s, s->uniformSpillBlock->GetGPUVirtualAddress() + s->uniformSpillUsed, size, descriptor);
    s->uniformSpillUsed += size;
    *view = gpuHeapStart(s->heaps.cbvSrvHeap);
    view->ptr += descriptor * cbvSrvIncrement(s);
    return true;
}

DWORD WINAPI makeCbvSrvHeap(void* state) {
    auto* s = static_cast<D3D12RendererData*>(state);
    D3D12_DESCRIPTOR_HEAP_DESC desc = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, UINT(kD3D12CbvSrvHeapDescriptors),
                                       D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    if (FAILED(s->device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&s->heaps.madeCbvSrvHeap))))
        s->heaps.madeCbvSrvHeap = nullptr;
    return 0;
}

}  // namespace

void createUniformRing(Renderer* r, uint64_t bytes) {
    D3D12RendererData* s = d3d12State(r);
    s->uniformBufferSize = bytes;
    if (s->uniformBufferData) s->uniformBuffer->Unmap(0, nullptr);
    s->uniformBufferData = nullptr;
    retireObject(s, s->uniformBuffer);
    s->uniformBuffer =
        createBufferResource(s->device, bytes, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ);
    if (s->uniformBuffer) {
        D3D12_RANGE nothingRead = {0, 0};
        void* data = nullptr;
        if (SUCCEEDED(s->uniformBuffer->Map(0, &nothingRead, &data)))
            s->uniformBufferData = static_cast<uint8_t*>(data);
    }
    // The views of the old buffer name addresses that are gone.
    for (Array<UniformSizeClass>& written : s->writtenUniformClasses) written.count = 0;
    s->uniformCbvOffset = 0;

    startCbvSrvHeap(s);
}

void startCbvSrvHeap(D3D12RendererData* s) {
    // The heap is made once, with room for every view the ring can plan. Making it takes longer
    // than the rest of start-up on some drivers: a thread makes it meanwhile.
    if (s->heaps.cbvSrvHeap || s->heaps.cbvSrvHeapThread || s->heaps.madeCbvSrvHeap || !s->device) return;
    s->heaps.cbvSrvHeapThread = CreateThread(nullptr, 0, makeCbvSrvHeap, s, 0, nullptr);
    if (!s->heaps.cbvSrvHeapThread) {
        makeCbvSrvHeap(s);
        awaitCbvSrvHeap(s);
    }
}

void awaitCbvSrvHeap(D3D12RendererData* s) {
    if (s->heaps.cbvSrvHeapThread) {
        WaitForSingleObject(s->heaps.cbvSrvHeapThread, INFINITE);
        CloseHandle(s->heaps.cbvSrvHeapThread);
        s->heaps.cbvSrvHeapThread = nullptr;
    } else if (!s->heaps.madeCbvSrvHeap) {
        return;
    }
    s->heaps.cbvSrvHeap = s->heaps.madeCbvSrvHeap;
    s->heaps.madeCbvSrvHeap = nullptr;
    if (!s->heaps.cbvSrvHeap) return;
    // The ring's views lie between the texture views and per-frame space.
    s->uniformCbvCount = kD3D12ScratchViewBase - kD3D12TextureSlots;
    // The views of the textures uploaded while the heap was made.
    for (uint32_t t = 0; t < kD3D12TextureSlots; t++) writeTextureView(s, t);
    writeEmptyTextureView(s);
}

bool cbvSrvHeapReady(D3D12RendererData* s) {
    if (s->heaps.cbvSrvHeapThread && WaitForSingleObject(s->heaps.cbvSrvHeapThread, 0) == WAIT_OBJECT_0)
        awaitCbvSrvHeap(s);
    return s->heaps.cbvSrvHeap != nullptr;
}

void bindFrameHeaps(D3D12RendererData* s) {
    if (s->frameHeapsBound || !frameRecording(s)) return;
    awaitCbvSrvHeap(s);
    if (!s->heaps.cbvSrvHeap) return;
    s->frameHeapsBound = 1;
    ID3D12DescriptorHeap* heaps[] = {s->heaps.cbvSrvHeap, s->heaps.samplerHeap};
    s->commandList->SetDescriptorHeaps(s->heaps.samplerHeap ? 2 : 1, heaps);
    bindEmptyTextureSlots(s);
}

bool pushShaderUniforms(D3D12RendererData* s, const void* block, uint64_t size) {
    if (size == 0 || size % 256 || size > kD3D12UniformBlockBytes) return false;
    bindFrameHeaps(s);
    if (!s->heaps.cbvSrvHeap) return false;
    s->uniformBytesRequested += size;
    uint64_t k = size / 256 - 1;
    if (k >= s->uniformClassCount) {
        auto* grown = static_cast<UniformSizeClass*>(std::calloc(k + 1, sizeof(UniformSizeClass)));
        if (!grown) return false;
        if (s->uniformClassCount)
            std::memcpy(grown, s->uniformClasses, s->uniformClassCount * sizeof(UniformSizeClass));
        for (uint64_t j = s->uniformClassCount; j <= k; j++) {
            const UniformSizeClass& previous = grown[j - 1];
            grown[j] = {previous.slotSize + 256, previous.baseOffset + previous.slotSize * previous.capacity, 0, 0,
                        previous.nextDescriptor + previous.capacity};
        }
        std::free(s->uniformClasses);
        s->uniformClasses = grown;
        s->uniformClassCount = k + 1;
    }

    UniformSizeClass& c = s->uniformClasses[k];
    uint64_t slot = c.used++;
    D3D12_GPU_DESCRIPTOR_HANDLE view;
    if (slot < c.capacity && s->uniformBufferData && isUniformView(s, c.nextDescriptor)) {
        std::memcpy(s->uniformBufferData + s->frame.slot() * halfBytes(s) + c.baseOffset + slot * c.slotSize, block,
                    size);
        view = gpuHeapStart(s->heaps.cbvSrvHeap);
        view.ptr += c.nextDescriptor++ * cbvSrvIncrement(s);
    } else {
        // The next frame start plans for this frame's demand.
        s->uniformOverflow = 1;
        if (!pushToSpill(s, block, size, &view)) return false;
    }
    s->commandList->SetGraphicsRootDescriptorTable(0, view);
    return true;
}

void replanUniformRing(Renderer* r) {
    D3D12RendererData* s = d3d12State(r);
    UniformSizeClass* classes = s->uniformClasses;
    // The spill block of the last frame is released with it.
    retireObject(s, s->uniformSpillBlock);
    s->uniformSpillData = nullptr;
    s->uniformSpillUsed = s->uniformSpillSize = 0;
    s->uniformSpillInOtherHalf = 0;

    if (s->heaps.cbvSrvHeap) {
        // Only this frame's half moves: the frame in flight keeps its half, its views and, when
        // the ring grows, the old buffer, which goes with this frame.
        if (s->uniformOverflow) planCapacities(s);
        uint64_t layout = 0;
        for (uint64_t k = 0; k < s->uniformClassCount; k++) layout += classes[k].slotSize * classes[k].capacity;
        if (2 * layout > s->uniformBufferSize) createUniformRing(r, 2 * layout);
        s->uniformOverflow = 0;
        writeConstantBufferViews(s);
    }

    uint64_t descriptor = kD3D12TextureSlots + s->frame.slot() * halfDescriptors(s);
    for (uint64_t k = 0; k < s->uniformClassCount; k++) {
        classes[k].used = 0;
        classes[k].nextDescriptor = descriptor;
        descriptor += classes[k].capacity;
    }
    s->uniformSpillDescriptor = descriptor;
    s->uniformSpillDescriptorEnd =
        s->heaps.cbvSrvHeap ? kD3D12TextureSlots + (s->frame.slot() + 1) * halfDescriptors(s) : 0;
    s->uniformBytesRequested = 0;
}
