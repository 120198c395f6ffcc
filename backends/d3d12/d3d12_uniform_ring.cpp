// Direct3D 12 backend: the per-frame uniform ring. Every draw copies its shader's uniform block
// into a fresh slot of one mapped upload buffer; slot counts per size class are learned from
// the frames that ran out.
#include <cstdlib>
#include <cstring>

#include "backends/d3d12/d3d12_backend.h"

namespace {

UINT cbvSrvIncrement(D3D12RendererData* s) {
    return s->device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
}

// Writes the views of every planned slot that has none yet or whose slot moved; the heap has room
// for the first uniformCbvCount of them.
void writeConstantBufferViews(D3D12RendererData* s) {
    if (!s->cbvSrvHeap || !s->uniformBuffer) return;
    D3D12_CPU_DESCRIPTOR_HANDLE start = cpuHeapStart(s->cbvSrvHeap);
    UINT increment = cbvSrvIncrement(s);
    D3D12_GPU_VIRTUAL_ADDRESS base = s->uniformBuffer->GetGPUVirtualAddress();
    const uint64_t room = kD3D12TextureSlots + s->uniformCbvCount;
    Array<UniformSizeClass>& written = s->writtenUniformClasses;
    uint32_t before = written.count;
    written.resize(uint32_t(s->uniformClassCount));
    s->uniformCbvOffset = 0;
    uint64_t descriptor = kD3D12TextureSlots;
    for (uint64_t k = 0; k < s->uniformClassCount; k++) {
        const UniformSizeClass& c = s->uniformClasses[k];
        UniformSizeClass& last = written[uint32_t(k)];
        bool unmoved = k < before && last.baseOffset == s->uniformCbvOffset && last.nextDescriptor == descriptor;
        for (uint64_t slot = unmoved ? last.capacity : 0; slot < c.capacity && descriptor + slot < room; slot++) {
            D3D12_CONSTANT_BUFFER_VIEW_DESC view = {base + s->uniformCbvOffset + slot * c.slotSize, UINT(c.slotSize)};
            s->device->CreateConstantBufferView(&view, {start.ptr + size_t(descriptor + slot) * increment});
        }
        last = {c.slotSize, s->uniformCbvOffset, c.capacity, 0, descriptor};
        s->uniformCbvOffset += c.slotSize * c.capacity;
        descriptor += c.capacity;
    }
}

DWORD WINAPI makeCbvSrvHeap(void* state) {
    auto* s = static_cast<D3D12RendererData*>(state);
    D3D12_DESCRIPTOR_HEAP_DESC desc = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, UINT(kD3D12CbvSrvHeapDescriptors),
                                       D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    if (FAILED(s->device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&s->madeCbvSrvHeap)))) s->madeCbvSrvHeap = nullptr;
    return 0;
}

}  // namespace

void createUniformRing(Renderer* r, uint64_t bytes) {
    D3D12RendererData* s = d3d12State(r);
    s->uniformBufferSize = bytes;
    if (s->uniformBufferData) s->uniformBuffer->Unmap(0, nullptr);
    s->uniformBufferData = nullptr;
    releaseObject(s->uniformBuffer);
    s->uniformBuffer =
        createBufferResource(s->device, bytes, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ);
    if (s->uniformBuffer) {
        D3D12_RANGE nothingRead = {0, 0};
        void* data = nullptr;
        if (SUCCEEDED(s->uniformBuffer->Map(0, &nothingRead, &data)))
            s->uniformBufferData = static_cast<uint8_t*>(data);
    }
    // The views of the old buffer name addresses that are gone.
    s->writtenUniformClasses.count = 0;
    s->uniformCbvOffset = 0;

    // The heap is made once, with room for every view the ring can plan. Making it takes longer
    // than the rest of start-up on some drivers: a thread makes it meanwhile.
    if (s->cbvSrvHeap || s->cbvSrvHeapThread || !s->device) return;
    s->cbvSrvHeapThread = CreateThread(nullptr, 0, makeCbvSrvHeap, s, 0, nullptr);
    if (!s->cbvSrvHeapThread) {
        makeCbvSrvHeap(s);
        awaitCbvSrvHeap(s);
    }
}

void awaitCbvSrvHeap(D3D12RendererData* s) {
    if (s->cbvSrvHeapThread) {
        WaitForSingleObject(s->cbvSrvHeapThread, INFINITE);
        CloseHandle(s->cbvSrvHeapThread);
        s->cbvSrvHeapThread = nullptr;
    } else if (!s->madeCbvSrvHeap) {
        return;
    }
    s->cbvSrvHeap = s->madeCbvSrvHeap;
    s->madeCbvSrvHeap = nullptr;
    if (!s->cbvSrvHeap) return;
    s->uniformCbvCount = kD3D12CbvSrvHeapDescriptors - kD3D12TextureSlots - 1;
    for (uint32_t t = 0; t < kD3D12TextureSlots; t++) writeTextureView(s, t);
    writeEmptyTextureView(s);
}

bool pushShaderUniforms(D3D12RendererData* s, const void* block, uint64_t size) {
    awaitCbvSrvHeap(s);
    if (size == 0 || size % 256 || size > kD3D12UniformBlockBytes) return false;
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
                        256};
        }
        std::free(s->uniformClasses);
        s->uniformClasses = grown;
        s->uniformClassCount = k + 1;
    }

    UniformSizeClass& c = s->uniformClasses[k];
    uint64_t slot = c.used++;
    uint64_t offset = c.baseOffset + slot * c.slotSize;
    if (c.used > c.capacity) {
        s->uniformOverflow = 1;
        c.used += 10;
        s->uniformBytesRequested += 10 * size;
        return false;
    }
    // A ring whose buffer or heap could not be made has no slots to give, nor has a slot beyond the
    // heap's room.
    if (!s->uniformBufferData || !s->cbvSrvHeap || offset + size > s->uniformBufferSize ||
        c.nextDescriptor >= kD3D12TextureSlots + s->uniformCbvCount)
        return false;

    std::memcpy(s->uniformBufferData + offset, block, size);
    D3D12_GPU_DESCRIPTOR_HANDLE descriptor = gpuHeapStart(s->cbvSrvHeap);
    descriptor.ptr += c.nextDescriptor * cbvSrvIncrement(s);
    c.nextDescriptor++;
    s->commandList->SetGraphicsRootDescriptorTable(0, descriptor);
    return true;
}

void replanUniformRing(Renderer* r) {
    D3D12RendererData* s = d3d12State(r);
    UniformSizeClass* classes = s->uniformClasses;
    if (s->uniformOverflow) {
        for (uint64_t k = 0; k < s->uniformClassCount; k++) {
            if (classes[k].used > classes[k].capacity) classes[k].capacity = classes[k].used;
        }
        for (uint64_t k = 1; k < s->uniformClassCount; k++) {
            classes[k].baseOffset = classes[k - 1].baseOffset + classes[k - 1].slotSize * classes[k - 1].capacity;
        }
    }
    uint64_t layout = 0;
    for (uint64_t k = 0; k < s->uniformClassCount; k++) layout += classes[k].slotSize * classes[k].capacity;
    // Only the buffer grows; the heap was made with room for the views of every plan.
    if (s->uniformBytesRequested > s->uniformBufferSize || layout > s->uniformBufferSize) {
        uint64_t bytes = s->uniformBufferSize;
        if (s->uniformBytesRequested > bytes) bytes = s->uniformBytesRequested;
        if (layout > bytes) bytes = layout;
        createUniformRing(r, bytes);
    }
    if (s->uniformOverflow || s->writtenUniformClasses.count == 0) {
        s->uniformOverflow = 0;
        writeConstantBufferViews(s);
    }
    uint64_t descriptor = kD3D12TextureSlots;
    for (uint64_t k = 0; k < s->uniformClassCount; k++) {
        classes[k].used = 0;
        classes[k].nextDescriptor = descriptor;
        descriptor += classes[k].capacity;
    }
    s->uniformBytesRequested = 0;
}
