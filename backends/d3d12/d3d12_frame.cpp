// Direct3D 12 backend: the frame cycle with its fence, resizes and their callbacks, render-state
// switches, clears, viewport and scissor.
#include <iterator>
#include <utility>

#include "backends/d3d12/d3d12_backend.h"

namespace {

void waitForFenceValue(D3D12RendererData* s, uint64_t value) {
    if (s->fence->GetCompletedValue() >= value) return;
    // Without an event SetEventOnCompletion itself blocks until the value is reached.
    s->fence->SetEventOnCompletion(value, s->fenceEvent);
    if (s->fenceEvent) WaitForSingleObject(s->fenceEvent, INFINITE);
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

void waitForGpu(D3D12RendererData* s) {
    if (!s->fence || !s->commandQueue) return;
    uint64_t value = s->fenceValue++;
    s->commandQueue->Signal(s->fence, value);
    waitForFenceValue(s, value);
    // Every frame handed to the queue is done.
    for (uint32_t slot = 0; slot < 2; slot++) finishFrameInFlight(s, slot);
}

bool frameInFlight(D3D12RendererData* s) {
    if (!s->fence) return false;
    const uint64_t done = s->fence->GetCompletedValue();
    return s->inFlightFenceValues[0] > done || s->inFlightFenceValues[1] > done;
}

void finishFrameInFlight(D3D12RendererData* s, uint32_t slot) {
    Array<IUnknown*>& retired = s->retiredInFlight[slot];
    if (s->fence && s->inFlightFenceValues[slot]) waitForFenceValue(s, s->inFlightFenceValues[slot]);
    s->inFlightFenceValues[slot] = 0;
    for (IUnknown*& object : retired) releaseObject(object);
    retired.count = 0;
}

void flushUploads(D3D12RendererData* s) {
    s->uploadsPending = 0;
    s->resourceCommandList->Close();
    ID3D12CommandList* lists[] = {s->resourceCommandList};
    s->commandQueue->ExecuteCommandLists(1, lists);

    // One fence for the renderer's life: the frames in flight are known by its values.
    if (!s->fence) {
        if (FAILED(s->device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&s->fence)))) s->fence = nullptr;
        s->fenceValue = 1;
    }
    if (!s->fenceEvent) s->fenceEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);

    if (s->fence) waitForGpu(s);

    s->resourceCommandAllocator->Reset();
    s->resourceCommandList->Reset(s->resourceCommandAllocator, nullptr);
    for (uint32_t i = 0; i < stagingBufferCount; i++) releaseObject(stagingBuffers[i]);
    stagingBufferCount = 0;
}

void releaseRetiredResources(D3D12RendererData* s) {
    for (uint32_t slot = 0; slot < 2; slot++) finishFrameInFlight(s, slot);
    for (IUnknown*& object : s->retiredResources) releaseObject(object);
    s->retiredResources.count = 0;
}

//-- batched commands ----------------------------------------------------------------------

void queueTransition(D3D12RendererData* s, ID3D12Resource* resource, D3D12_RESOURCE_STATES from,
                     D3D12_RESOURCE_STATES to) {
    if (!resource || !s->commandList) return;
    if (s->pendingBarrierCount == std::size(s->pendingBarriers)) flushBarriers(s);
    s->pendingBarriers[s->pendingBarrierCount++] = CD3DX12_RESOURCE_BARRIER::Transition(resource, from, to);
}

void flushBarriers(D3D12RendererData* s) {
    if (s->pendingBarrierCount) s->commandList->ResourceBarrier(s->pendingBarrierCount, s->pendingBarriers);
    s->pendingBarrierCount = 0;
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
    flushBarriers(s);
    if (!s->windowTargetsBound) return;
    flushColourClear(s);
    // A draw without depth test or write neither sees nor changes the depth buffer.
    if (s->pipelineFlags & (kPipelineDepthTest | kPipelineDepthWrite)) flushDepthClear(s);
}

void flushPendingCommands(D3D12RendererData* s) {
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

void beginFrameInRenderer(Renderer* r) {
    D3D12RendererData* s = d3d12State(r);
    if (!s || !s->commandList) return;
    r->boundVertexInputBuffer = kInvalidId;
    r->boundIndexBuffer = kInvalidId;
    // The frame before the last used this frame's allocator and half of the uniform ring; the last
    // frame may still run. Without a second allocator the GPU must be idle.
    if (s->otherCommandAllocator) {
        finishFrameInFlight(s, uint32_t(s->framesSubmitted & 1));
    } else {
        waitForGpu(s);
    }
    s->commandAllocator->Reset();
    s->commandList->Reset(s->commandAllocator, nullptr);

    if (r->resizePending) {
        rebuildBackBufferViews(s);
        int32_t width = int32_t(s->viewport.Width), height = int32_t(s->viewport.Height);
        if (width != 0 && height != 0) createDepthBuffer(s, &s->depthBuffer, &s->heaps.dsvHeap, width, height);
        r->resizePending = 0;
        for (uint32_t i = 0; i < s->resizeCallbacks.count; i++) {
            ResizeCallback c = s->resizeCallbacks[i];
            c.fn(c.user, r->width, r->height);
        }
    }

    replanUniformRing(r);

    transitionBackBuffer(s, D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);

    s->commandList->SetGraphicsRootSignature(s->rootSignature);
    // A frame that draws nothing with uniforms or textures (the black frames of start-up) does not
    // wait for the shader-visible heap.
    s->frameHeapsBound = 0;
    if (cbvSrvHeapReady(s)) bindFrameHeaps(s);

    bindWindowTargets(r, s);
    s->commandList->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
}

void endFrameInRenderer(Renderer* r) {
    D3D12RendererData* s = d3d12State(r);
    if (!s || !s->commandList) return;
    r->currentShader = nullptr;
    s->nextUniformId = 256;

    // A depth clear that no draw needed yet stays pending into the next frame, which usually
    // clears again first.
    flushBarriers(s);
    flushColourClear(s);
    transitionBackBuffer(s, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PRESENT);
    flushBarriers(s);
    s->commandList->Close();
    // Nothing is recorded on a closed list: the heaps wait for the next frame start.
    s->frameHeapsBound = 1;

    if (s->uploadsPending) flushUploads(s);

    ID3D12CommandList* lists[] = {s->commandList};
    s->commandQueue->ExecuteCommandLists(1, lists);
    // The frame runs on while the next one is recorded; what it let go of waits for its fence,
    // which marks the end of its commands, not of its presentation.
    const uint32_t slot = uint32_t(s->framesSubmitted & 1);
    finishFrameInFlight(s, slot);
    if (s->fence) {
        s->inFlightFenceValues[slot] = s->fenceValue++;
        s->commandQueue->Signal(s->fence, s->inFlightFenceValues[slot]);
    }
    if (s->swapChain && !s->clientAreaEmpty) s->swapChain->Present(1, 0);

    std::swap(s->retiredInFlight[slot], s->retiredResources);
    s->framesSubmitted++;
    if (s->otherCommandAllocator) {
        ID3D12CommandAllocator* next = s->otherCommandAllocator;
        s->otherCommandAllocator = s->commandAllocator;
        s->commandAllocator = next;
    }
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

    waitForGpu(s);
    releaseObject(s->backBuffers[0]);
    releaseObject(s->backBuffers[1]);
    s->swapChain->ResizeBuffers(2, UINT(width), UINT(height), kD3D12ColourTargetFormat, 0);
    if (!s->fence) {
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
    s->commandList->RSSetViewports(1, &viewport);
}

void setScissorOnRenderer(Renderer* r, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    D3D12RendererData* s = d3d12State(r);
    if (!s) return;
    r->scissorX0 = x0;
    r->scissorY0 = y0;
    r->scissorX1 = x1;
    r->scissorY1 = y1;
    if (!s->commandList) return;
    D3D12_RECT scissor = scissorRect(r);
    s->commandList->RSSetScissorRects(1, &scissor);
}

uint32_t getMaxTextureSizeInRenderer(Renderer*) {
    return 16384;
}
const char* getShaderSourceFileExtensionInRenderer(Renderer*) {
    return ".hlsl";
}
