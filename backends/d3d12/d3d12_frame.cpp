// Direct3D 12 backend: the frame cycle with its fence, resizes and their callbacks, render-state
// switches, clears, viewport and scissor.
#include "backends/d3d12/d3d12_backend.h"

namespace {

// Blocks until the fence reaches value; returns whether it had to wait.
bool waitForFenceValue(D3D12RendererData* s, uint64_t value) {
    ID3D12Fence* fence = s->frame.fence;
    if (!fence || fence->GetCompletedValue() >= value) return false;
    // Without an event SetEventOnCompletion itself blocks until the value is reached.
    fence->SetEventOnCompletion(value, s->frame.fenceEvent);
    if (s->frame.fenceEvent) WaitForSingleObject(s->frame.fenceEvent, INFINITE);
    return true;
}

// A wait that no steady frame makes: benchmarks and tests count them.
void waitOutsideFrameStart(D3D12RendererData* s, uint64_t value) {
    if (!waitForFenceValue(s, value)) return;
    s->frame.waitsOutsideFrameStart++;
    s->frame.lastWaitedValue = value;
}

void releaseAll(Array<IUnknown*>& objects) {
    for (IUnknown*& object : objects) releaseObject(object);
    objects.count = 0;
}

// Releases what the frame of that slot let go of, once the GPU is done with it.
void finishSlot(D3D12RendererData* s, uint32_t slot, bool frameStart) {
    D3D12FrameSlot& f = s->frame.slots[slot];
    if (f.fenceValue) {
        if (frameStart) {
            waitForFenceValue(s, f.fenceValue);
        } else {
            waitOutsideFrameStart(s, f.fenceValue);
        }
    }
    releaseAll(f.retired);
}

void transitionBackBuffer(D3D12RendererData* s, D3D12_RESOURCE_STATES from, D3D12_RESOURCE_STATES to) {
    // Between a window's re-creation and the next frame start there are no buffers to move
    // (queueTransition skips them).
    queueTransition(s, s->backBuffers[s->frameIndex], from, to);
}

void setPipelineFlag(Renderer* r, uint32_t bit, bool on) {
    D3D12RendererData* s = d3d12State(r);
    if (!s) return;
    // Callers may pass any byte; only its low 8 bits count.
    if (uint8_t(on)) {
        s->pipelineFlags |= bit;
    } else {
        s->pipelineFlags &= ~bit;
    }
    if (r->currentShader) bindShaderInRenderer(r, r->currentShader);
}

// The renderer's scissor, bottom-up, as a top-down rectangle cut to what a target can have: some
// drivers drop every draw under a rectangle that starts left of or above the target, where OpenGL
// clips, as it does a text box that reaches past the window's top.
D3D12_RECT scissorRect(Renderer* r) {
    auto cut = [](int64_t v, int64_t low) {
        return LONG(v < low ? low : v > D3D12_VIEWPORT_BOUNDS_MAX ? D3D12_VIEWPORT_BOUNDS_MAX : v);
    };
    const int64_t height = r->height;
    D3D12_RECT rect;
    rect.left = cut(r->scissorX0, 0);
    rect.top = cut(height - r->scissorY1, 0);
    rect.right = cut(r->scissorX1, rect.left);
    rect.bottom = cut(height - r->scissorY0, rect.top);
    return rect;
}

D3D12_CPU_DESCRIPTOR_HANDLE windowDepthView(D3D12RendererData* s) {
    return cpuHeapStart(s->heaps.dsvHeap);
}

}  // namespace

//-- synchronisation -----------------------------------------------------------------------

void rebuildBackBufferViews(D3D12RendererData* s) {
    if (!s->heaps.rtvHeap || !s->swapChain) return;
    D3D12_CPU_DESCRIPTOR_HANDLE rtv = cpuHeapStart(s->heaps.rtvHeap);
    for (UINT i = 0; i < 2; i++) {
        releaseObject(s->backBuffers[i]);
        s->swapChain->GetBuffer(i, IID_PPV_ARGS(&s->backBuffers[i]));
        s->device->CreateRenderTargetView(s->backBuffers[i], nullptr, {rtv.ptr + i * s->heaps.rtvDescriptorSize});
    }
}

HRESULT createFrameRecord(D3D12RendererData* s) {
    D3D12FrameRecord& f = s->frame;
    for (D3D12FrameSlot& slot : f.slots) {
        HRESULT made = s->device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&slot.allocator));
        if (FAILED(made)) return made;
    }
    HRESULT made = s->device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&f.fence));
    if (FAILED(made)) return made;
    f.fenceEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Start-up records the first frame (the engine's black one), and its uploads.
    f.serial = 1;
    f.recording = 1;
    f.slots[f.slot()].serial = 1;
    return S_OK;
}

HRESULT createUploadAllocators(D3D12RendererData* s) {
    D3D12FrameRecord& f = s->frame;
    for (ID3D12CommandAllocator*& allocator : f.uploadAllocators) {
        HRESULT made = s->device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&allocator));
        if (FAILED(made)) return made;
    }
    f.uploadAllocatorSerials[f.serial % kD3D12ScratchViewRegions] = f.serial;
    f.uploadListSerial = f.serial;
    return S_OK;
}

void releaseFrameRecord(D3D12RendererData* s) {
    D3D12FrameRecord& f = s->frame;
    for (D3D12FrameSlot& slot : f.slots) {
        releaseAll(slot.retired);
        slot.retired.release();
        releaseObject(slot.allocator);
    }
    releaseAll(f.retiring);
    f.retiring.release();
    for (ID3D12CommandAllocator*& allocator : f.uploadAllocators) releaseObject(allocator);
    releaseObject(f.fence);
    if (f.fenceEvent) CloseHandle(f.fenceEvent);
    f.fenceEvent = nullptr;
}

bool frameDone(D3D12RendererData* s, uint64_t serial) {
    const D3D12FrameRecord& f = s->frame;
    if (serial == 0) return true;
    if (serial > f.serial || (serial == f.serial && f.recording)) return false;
    const D3D12FrameSlot& slot = f.slots[serial % kD3D12FramesInFlight];
    // A later frame has taken the slot, and its start waited for this one.
    if (slot.serial != serial) return true;
    return !f.fence || f.fence->GetCompletedValue() >= slot.fenceValue;
}

void waitForGpu(D3D12RendererData* s) {
    D3D12FrameRecord& f = s->frame;
    if (!f.fence || !s->commandQueue) return;
    uint64_t value = f.nextFenceValue++;
    s->commandQueue->Signal(f.fence, value);
    waitOutsideFrameStart(s, value);
    // Every frame handed to the queue is done.
    for (uint32_t slot = 0; slot < kD3D12FramesInFlight; slot++) finishSlot(s, slot, false);
}

void finishFrameInFlight(D3D12RendererData* s, uint32_t slot) {
    finishSlot(s, slot % kD3D12FramesInFlight, false);
}

ID3D12GraphicsCommandList* uploadList(D3D12RendererData* s) {
    D3D12FrameRecord& f = s->frame;
    const uint64_t serial = f.useSerial();
    if (f.uploadListSerial == serial) return s->resourceCommandList;
    if (f.uploadListSerial) flushUploads(s);
    // The allocator last served the frame three before, which the start of the frame before this
    // one waited for. Lists already handed to the queue from it keep running: only a first use
    // resets it.
    const uint32_t k = uint32_t(serial % kD3D12ScratchViewRegions);
    if (f.uploadAllocatorSerials[k] != serial) {
        f.uploadAllocators[k]->Reset();
        f.uploadAllocatorSerials[k] = serial;
    }
    s->resourceCommandList->Reset(f.uploadAllocators[k], nullptr);
    f.uploadListSerial = serial;
    return s->resourceCommandList;
}

void flushUploads(D3D12RendererData* s) {
    s->uploadsPending = 0;
    D3D12FrameRecord& f = s->frame;
    if (!f.uploadListSerial) return;
    f.uploadListSerial = 0;
    s->resourceCommandList->Close();
    // The queue runs the copies before the frame that draws with them; their staging buffers go
    // with that frame.
    ID3D12CommandList* lists[] = {s->resourceCommandList};
    s->commandQueue->ExecuteCommandLists(1, lists);
    D3D12TextureTable& table = s->textures;
    for (uint32_t i = 0; i < table.stagingCount; i++) retireResource(s, table.staging[i]);
    table.stagingCount = 0;
}

void releaseRetiredResources(D3D12RendererData* s) {
    waitForGpu(s);
    releaseAll(s->frame.retiring);
}

//-- batched commands ----------------------------------------------------------------------

void queueTransition(D3D12RendererData* s, ID3D12Resource* resource, D3D12_RESOURCE_STATES from,
                     D3D12_RESOURCE_STATES to) {
    if (!resource) return;
    s->pendingBarriers.push(CD3DX12_RESOURCE_BARRIER::Transition(resource, from, to));
}

void flushBarriers(D3D12RendererData* s) {
    // Between frames they wait for the next frame's command list.
    if (!frameRecording(s) || !s->pendingBarriers.count) return;
    s->commandList->ResourceBarrier(s->pendingBarriers.count, s->pendingBarriers.at(0));
    s->pendingBarriers.count = 0;
}

namespace {

void flushColourClear(D3D12RendererData* s) {
    if (!s->colourClearPending) return;
    s->colourClearPending = 0;
    // Without a swap chain there is no back buffer to clear.
    if (s->backBuffers[s->frameIndex])
        s->commandList->ClearRenderTargetView(s->currentRtv, s->pendingClearColour, 0, nullptr);
}

void flushDepthClear(D3D12RendererData* s) {
    if (!s->depthClearPending) return;
    s->depthClearPending = 0;
    s->commandList->ClearDepthStencilView(windowDepthView(s), D3D12_CLEAR_FLAG_DEPTH, 1.0f, 0, 0, nullptr);
}

void queueColourClear(D3D12RendererData* s, const float* rgba) {
    for (int i = 0; i < 4; i++) s->pendingClearColour[i] = rgba[i];
    s->colourClearPending = 1;
}

}  // namespace

void prepareDraw(D3D12RendererData* s) {
    if (!frameRecording(s)) return;
    flushBarriers(s);
    if (!s->windowTargetsBound) return;
    flushColourClear(s);
    // A draw without depth test or write neither sees nor changes the depth buffer.
    if (s->pipelineFlags & (kPipelineDepthTest | kPipelineDepthWrite)) flushDepthClear(s);
}

void flushPendingCommands(D3D12RendererData* s) {
    if (!frameRecording(s)) return;
    flushBarriers(s);
    flushColourClear(s);
    flushDepthClear(s);
}

//-- frame cycle ---------------------------------------------------------------------------

void bindWindowTargets(Renderer* r, D3D12RendererData* s) {
    s->commandList->RSSetViewports(1, &s->viewport);
    D3D12_RECT scissor = scissorRect(r);
    s->commandList->RSSetScissorRects(1, &scissor);
    D3D12_CPU_DESCRIPTOR_HANDLE rtv = cpuHeapStart(s->heaps.rtvHeap);
    s->currentRtv = {rtv.ptr + size_t(s->frameIndex) * s->heaps.rtvDescriptorSize};
    s->currentDsv = windowDepthView(s);
    // A window whose swap chain could not be made draws depth only.
    bool backBuffer = s->backBuffers[s->frameIndex] != nullptr;
    s->commandList->OMSetRenderTargets(backBuffer ? 1 : 0, backBuffer ? &s->currentRtv : nullptr, FALSE,
                                       &s->currentDsv);
    s->windowTargetsBound = 1;
}

namespace {

// Takes the slot of the frame before last, once the GPU is done with it: the one wait of a
// steady frame.
void startFrameRecording(D3D12RendererData* s) {
    D3D12FrameRecord& f = s->frame;
    f.serial++;
    D3D12FrameSlot& slot = f.slots[f.slot()];
    finishSlot(s, f.slot(), true);
    slot.serial = f.serial;
    slot.fenceValue = 0;
    slot.allocator->Reset();
    s->commandList->Reset(slot.allocator, nullptr);
    f.recording = 1;
    // A reset command list holds no state: nothing is set on it until the frame sets it.
    s->listPipelineState = nullptr;
    s->frameHeapsBound = 0;
    resetTextureSlotCache(s);
}

// A resize made during a frame: the buffers that frame drew into go once the GPU is done.
void resizeSwapChain(Renderer* r, D3D12RendererData* s) {
    s->swapChainResizePending = 0;
    waitForGpu(s);
    releaseObject(s->backBuffers[0]);
    releaseObject(s->backBuffers[1]);
    s->swapChain->ResizeBuffers(2, UINT(r->width), UINT(r->height), kD3D12ColourTargetFormat, 0);
    s->frameIndex = s->swapChain->GetCurrentBackBufferIndex();
    r->resizePending = 1;
}

void applyResize(Renderer* r, D3D12RendererData* s) {
    if (s->swapChainResizePending && s->swapChain) resizeSwapChain(r, s);
    if (!r->resizePending) return;
    rebuildBackBufferViews(s);
    int32_t width = int32_t(s->viewport.Width), height = int32_t(s->viewport.Height);
    if (width != 0 && height != 0) createDepthBuffer(s, &s->depthBuffer, &s->heaps.dsvHeap, width, height);
    r->resizePending = 0;
    for (uint32_t i = 0; i < s->resizeCallbacks.count; i++) {
        ResizeCallback c = s->resizeCallbacks[i];
        c.fn(c.user, r->width, r->height);
    }
}

}  // namespace

void beginFrameInRenderer(Renderer* r) {
    D3D12RendererData* s = d3d12State(r);
    // A frame already recorded goes on.
    if (!s || !s->commandList || s->frame.recording) return;
    r->boundVertexInputBuffer = kInvalidId;
    r->boundIndexBuffer = kInvalidId;
    startFrameRecording(s);
    applyResize(r, s);
    replanUniformRing(r);
    moveTextureViews(s);

    transitionBackBuffer(s, D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
    prepareFrameList(r, s);
}

void prepareFrameList(Renderer* r, D3D12RendererData* s) {
    s->commandList->SetGraphicsRootSignature(s->rootSignature);
    // A frame that draws nothing with uniforms or textures (the black frames of start-up) does not
    // wait for the shader-visible heap.
    s->frameHeapsBound = 0;
    if (cbvSrvHeapReady(s)) bindFrameHeaps(s);

    bindWindowTargets(r, s);
    if (s->viewportPending) s->commandList->RSSetViewports(1, &s->pendingViewport);
    s->viewportPending = 0;
    s->commandList->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // A shader bound between frames is the current one of this frame.
    if (r->currentShader) bindShaderInRenderer(r, r->currentShader);
}

void endFrameInRenderer(Renderer* r) {
    D3D12RendererData* s = d3d12State(r);
    if (!s || !frameRecording(s)) return;
    r->currentShader = nullptr;
    s->nextUniformId = 256;

    // A depth clear that no draw needed yet stays pending into the next frame, which usually
    // clears again first.
    flushBarriers(s);
    flushColourClear(s);
    transitionBackBuffer(s, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PRESENT);
    flushBarriers(s);
    s->commandList->Close();
    D3D12FrameRecord& f = s->frame;
    f.recording = 0;

    if (s->uploadsPending || f.uploadListSerial == f.serial) flushUploads(s);

    ID3D12CommandList* lists[] = {s->commandList};
    s->commandQueue->ExecuteCommandLists(1, lists);
    // The frame runs on while the next one is recorded; what it let go of waits for its fence,
    // which marks the end of its commands, not of its presentation.
    D3D12FrameSlot& slot = f.slots[f.slot()];
    if (f.fence) {
        slot.fenceValue = f.nextFenceValue++;
        s->commandQueue->Signal(f.fence, slot.fenceValue);
    }
    for (IUnknown* object : f.retiring) slot.retired.push(object);
    f.retiring.count = 0;
    if (s->swapChain && !s->clientAreaEmpty) s->swapChain->Present(1, 0);
}

// For the frame benchmark: the waits for the GPU beyond each frame start's, since start-up.
extern "C" RENDERER_EXPORT uint64_t gpuWaitsOutsideFrameStart(Renderer* r) {
    D3D12RendererData* s = r ? d3d12State(r) : nullptr;
    return s ? s->frame.waitsOutsideFrameStart : 0;
}

void swapBuffersOnRenderer(Renderer* r) {
    D3D12RendererData* s = d3d12State(r);
    if (!s) return;
    if (s->swapChain) s->frameIndex = s->swapChain->GetCurrentBackBufferIndex();
}

void resizeBackBuffersOnRenderer(Renderer* r, int32_t width, int32_t height) {
    D3D12RendererData* s = d3d12State(r);
    if (!s) return;
    // A minimised window has no client area. Buffers of no size cannot be made, and a viewport
    // of none draws nothing: keep the buffers and every size as they are, and present nothing
    // until the window has a size again.
    s->clientAreaEmpty = width <= 0 || height <= 0;
    if (s->clientAreaEmpty) return;
    s->viewport = {0, 0, float(width), float(height), 0, 1};
    r->scissorX0 = 0;
    r->scissorY0 = 0;
    r->scissorX1 = width;
    r->scissorY1 = height;
    r->width = width;
    r->height = height;
    if (!s->swapChain) return;
    // The frame being recorded draws into the buffers it has; the next frame start resizes them.
    if (s->frame.recording && s->frame.fence) {
        s->swapChainResizePending = 1;
        return;
    }
    s->swapChainResizePending = 0;
    waitForGpu(s);
    releaseObject(s->backBuffers[0]);
    releaseObject(s->backBuffers[1]);
    s->swapChain->ResizeBuffers(2, UINT(width), UINT(height), kD3D12ColourTargetFormat, 0);
    if (!s->frame.fence) {
        rebuildBackBufferViews(s);
        return;
    }
    s->frameIndex = s->swapChain->GetCurrentBackBufferIndex();
    r->resizePending = 1;
}

void registerForOnResizeInRenderer(Renderer* r, ResizeFunction fn, void* user) {
    D3D12RendererData* s = d3d12State(r);
    if (!s) return;
    s->resizeCallbacks.push({fn, user});
}

void unRegisterForOnResizeInRenderer(Renderer* r, ResizeFunction fn, void* user) {
    D3D12RendererData* s = d3d12State(r);
    if (!s) return;
    Array<ResizeCallback>& list = s->resizeCallbacks;
    for (uint32_t i = 0; i < list.count; i++) {
        if (list[i].fn == fn && list[i].user == user) {
            list[i] = list[list.count - 1];
            list.count--;
            return;
        }
    }
}

//-- render state --------------------------------------------------------------------------

void enableDepthTestOnRenderer(Renderer* r, bool enable) {
    setPipelineFlag(r, kPipelineDepthTest, enable);
}
void enableDepthMaskOnRenderer(Renderer* r, bool enable) {
    setPipelineFlag(r, kPipelineDepthWrite, enable);
}
void enableWireframeOnRenderer(Renderer* r, bool enable) {
    setPipelineFlag(r, kPipelineWireframe, enable);
}

bool isDepthTestEnabledInRenderer(Renderer* r) {
    D3D12RendererData* s = d3d12State(r);
    return s && (s->pipelineFlags & kPipelineDepthTest);
}

bool isDepthMaskEnabledInRenderer(Renderer* r) {
    D3D12RendererData* s = d3d12State(r);
    return s && (s->pipelineFlags & kPipelineDepthWrite);
}

//-- clears, viewport, scissor -------------------------------------------------------------

void clearFrameBuffer(Renderer* r) {
    D3D12RendererData* s = d3d12State(r);
    if (!s || !s->commandList) return;
    const float white[4] = {1, 1, 1, 0};
    queueColourClear(s, white);
    s->depthClearPending = 1;
}

void clearColorBufferOnRenderer(Renderer* r, const float* rgba) {
    D3D12RendererData* s = d3d12State(r);
    if (!s || !s->commandList || !rgba) return;
    queueColourClear(s, rgba);
}

void clearDepthOnRenderer(Renderer* r) {
    D3D12RendererData* s = d3d12State(r);
    if (!s || !s->commandList) return;
    s->depthClearPending = 1;
}

void setViewPortOnRenderer(Renderer* r, int32_t x, int32_t y, int32_t width, int32_t height) {
    D3D12RendererData* s = d3d12State(r);
    if (!s || !s->commandList) return;
    D3D12_VIEWPORT viewport = {float(x), float(r->height - y - height), float(width), float(height), 0, 1};
    if (frameRecording(s)) {
        s->commandList->RSSetViewports(1, &viewport);
        return;
    }
    // Between frames it is the next frame's.
    s->pendingViewport = viewport;
    s->viewportPending = 1;
}

void setScissorOnRenderer(Renderer* r, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    D3D12RendererData* s = d3d12State(r);
    if (!s) return;
    r->scissorX0 = x0;
    r->scissorY0 = y0;
    r->scissorX1 = x1;
    r->scissorY1 = y1;
    if (!frameRecording(s)) return;
    D3D12_RECT scissor = scissorRect(r);
    s->commandList->RSSetScissorRects(1, &scissor);
}

uint32_t getMaxTextureSizeInRenderer(Renderer*) {
    return 16384;
}
const char* getShaderSourceFileExtensionInRenderer(Renderer*) {
    return ".hlsl";
}
