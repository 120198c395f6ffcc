// Direct3D 12 backend: window and device start-up with its log "log.txt", cleanup, and the
// display-mode and window queries.
#include <cstdlib>
#include <cstring>

#include "backends/d3d12/d3d12_backend.h"
#include "engine/backend_window.h"
#include "engine/monitors.h"

// d3dx12's UpdateSubresources needs this GUID and no import library provides it.
extern "C" const IID IID_ID3D12Device = __uuidof(ID3D12Device);

// Null means no forced failure. Otherwise StartupLog::guard compares it with each step's log name
// and treats an exact match as failed, even though the call itself succeeded. That lets cleanup
// after a half-finished start be exercised.
const char* d3d12FailingStepForTest;

namespace {

// Set by registerWndProc and read when createRendererWindow registers the window class, so it has
// to be set before initRenderer to take effect on that window.
WNDPROC registeredWindowProcedure;

// The full-screen quad, VertexFormat 8.
const float kQuadVertices[] = {
    -1, -1, 0, 0, 1, 1, 1, 1,  //
    -1, 1,  0, 1, 1, 1, 1, 1,  //
    1,  -1, 1, 0, 1, 1, 1, 1,  //
    1,  1,  1, 1, 1, 1, 1, 1,
};
// Two triangles, 0-2-1 and 1-2-3, that share the diagonal from vertex 1 (top left) to vertex 2
// (bottom right).
const uint32_t kQuadIndices[] = {0, 2, 1, 1, 2, 3};

// The file pointer may be null, when the log could not be opened or is already closed. Every
// method checks for that, so start-up runs the same without a log.
struct StartupLog {
    FILE* file = nullptr;

    void line(const char* text) {
        if (file) std::fprintf(file, "%s\n", text);
    }
    void close() {
        if (file) std::fclose(file);
        file = nullptr;
    }
    // Writes the step's progress line and, when the call failed, its failure line; a step without
    // a name writes neither.
    bool guard(const char* step, HRESULT result) {
        // Steps without a name cannot be made to fail through d3d12FailingStepForTest, because
        // only names are compared.
        if (!step) return SUCCEEDED(result);
        if (file) std::fprintf(file, "%s...\n", step);
        // The call has already run when its progress line is written, so a step that never returns
        // leaves no line of its own. With a forced failure the object from the successful call
        // exists and still has to be released.
        bool failed = FAILED(result) || (d3d12FailingStepForTest && std::strcmp(d3d12FailingStepForTest, step) == 0);
        if (failed && file) std::fprintf(file, "initRenderer: %s Failed\n", step);
        return !failed;
    }
};

// Returns false when the class cannot be registered, and otherwise passes on the result of
// creating the window. In borderless mode the caller's width and height are overwritten with the
// desktop's, so the settings afterwards hold the size really used.
bool createRendererWindow(RendererWindow* w, DisplaySettings* settings, const char* title) {
    // Read before applyStartDisplayMode, so both the borderless size and the placement work from
    // the mode that was current on entry.
    const DEVMODEW desktop = firstDisplayCurrentMode();
    if (settings->windowMode == kBorderless) {
        settings->width = int32_t(desktop.dmPelsWidth);
        settings->height = int32_t(desktop.dmPelsHeight);
    }
    // The client area starts at 0,0, so right and bottom equal the width and height. initRenderer
    // later sizes the back buffers from this rectangle.
    w->clientRect = {0, 0, settings->width, settings->height};
    if (!registerRendererWindowClass(w, registeredWindowProcedure)) return false;
    applyStartDisplayMode(w, settings);
    // Borderless starts as an overlapped window, centred; the swap chain then covers the display.
    const bool popup = settings->windowMode == kFullscreen;
    const WindowPlacement place =
        popup
            ? placeWindow(w->clientRect, WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_APPWINDOW, false, desktop)
            : placeWindow(w->clientRect, WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                          WS_EX_APPWINDOW | WS_EX_WINDOWEDGE, true, desktop);
    return createRendererWindowOfClass(w, title, "(DirectX12)", place, SW_SHOWNORMAL);
}

// The device on the first adapter that is not a software one and makes one, else on the default
// adapter. The device that answers is the one kept: a trial device costs as much as the real one.
HRESULT createDeviceOnHardwareAdapter(IDXGIFactory4* factory, ID3D12Device** device) {
    // The loop has no count of its own: EnumAdapters1 fails once the index passes the last
    // adapter, and that ends it.
    for (UINT i = 0;; i++) {
        IDXGIAdapter1* adapter = nullptr;
        if (FAILED(factory->EnumAdapters1(i, &adapter)) || !adapter) break;
        DXGI_ADAPTER_DESC1 desc;
        adapter->GetDesc1(&desc);
        HRESULT made = E_FAIL;
        // Software adapters keep E_FAIL and are skipped like an adapter whose device creation
        // failed.
        if (!(desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE))
            made = D3D12CreateDevice(adapter, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(device));
        // The device keeps what it needs of the adapter, so the enumeration's reference is dropped
        // on success and failure alike.
        adapter->Release();
        if (SUCCEEDED(made)) return made;
        *device = nullptr;
    }
    // A null adapter lets D3D12 pick the default one, and the result of this last try is what the
    // log's step reports.
    return D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(device));
}

// Calls listDisplayMonitors twice: with no array to get the count, then with an array of that size
// to fill it. The labels are made last because they describe the list just stored.
void listMonitors(Renderer* r, D3D12RendererData* s) {
    uint32_t counted = listDisplayMonitors(nullptr, 0);
    std::free(s->display.monitors);
    // At least one entry is allocated, since calloc of zero bytes may return null and that would
    // look like a failed allocation. If it does fail, the monitor count becomes 0.
    s->display.monitors = static_cast<MONITORINFOEXW*>(std::calloc(counted ? counted : 1, sizeof(MONITORINFOEXW)));
    r->monitorCount = s->display.monitors ? listDisplayMonitors(s->display.monitors, counted) : 0;
    r->currentMonitor = 0;
    makeMonitorLabels(r);
}

// Describes a table holding a single descriptor at register reg in space 0. The parameter keeps a
// pointer to the range, so the caller's range must stay alive and in place until the root
// signature has been serialized.
D3D12_ROOT_PARAMETER tableParameter(D3D12_DESCRIPTOR_RANGE* range, D3D12_DESCRIPTOR_RANGE_TYPE type, UINT reg,
                                    D3D12_SHADER_VISIBILITY visibility) {
    *range = {type, 1, reg, 0, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND};
    D3D12_ROOT_PARAMETER p = {};
    p.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    p.DescriptorTable.NumDescriptorRanges = 1;
    p.DescriptorTable.pDescriptorRanges = range;
    p.ShaderVisibility = visibility;
    return p;
}

// The index encodes the sampler: 0 to 3 are linear and 4 to 7 are point, and within each half i %
// 4 picks the address mode. Index 6, for example, is point filtering with kD3D12AddressModes[2].
void fillSamplerDescs(D3D12RendererData* s) {
    for (uint32_t i = 0; i < 8; i++) {
        D3D12_SAMPLER_DESC& d = s->heaps.samplerDescs[i];
        d = {};
        d.Filter = i < 4 ? D3D12_FILTER_MIN_MAG_MIP_LINEAR : D3D12_FILTER_MIN_MAG_MIP_POINT;
        d.AddressU = d.AddressV = d.AddressW = kD3D12AddressModes[i % 4];
        d.MipLODBias = 0;
        d.MaxAnisotropy = 1;
        d.ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER;
        d.MinLOD = 0;
        // The largest float, so the mip level is not clamped from above.
        d.MaxLOD = 3.4028235e38f;
    }
}

}  // namespace

//-- shared resource helpers ---------------------------------------------------------------

D3D12_RESOURCE_DESC textureDescription(uint32_t width, uint32_t height, uint16_t mipLevels, DXGI_FORMAT format,
                                       D3D12_RESOURCE_FLAGS flags) {
    // Describes a single-sampled 2D texture with one array slice. D3D12 reads a mipLevels of 0 as
    // the full chain down to 1x1, and the unknown layout leaves the arrangement in memory to the
    // driver.
    D3D12_RESOURCE_DESC desc = {};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    desc.Width = width;
    desc.Height = height;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = mipLevels;
    desc.Format = format;
    desc.SampleDesc = {1, 0};
    desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
    desc.Flags = flags;
    return desc;
}

D3D12_SHADER_RESOURCE_VIEW_DESC textureViewDescription(DXGI_FORMAT format, uint32_t mipLevels) {
    D3D12_SHADER_RESOURCE_VIEW_DESC view = {};
    view.Format = format;
    view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    // This field cannot stay zeroed like the rest: the default mapping is what returns red, green,
    // blue and alpha each in its own place.
    view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    view.Texture2D.MipLevels = mipLevels;
    return view;
}

// Flip-model swap chains need at least two buffers and do not accept multisampling, hence the
// sample count of 1.
DXGI_SWAP_CHAIN_DESC1 swapChainDescription(UINT width, UINT height) {
    DXGI_SWAP_CHAIN_DESC1 desc = {};
    desc.Width = width;
    desc.Height = height;
    desc.Format = kD3D12ColourTargetFormat;
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    // Tied to the two descriptors of makeRtvHeap, the two takeBackBuffer entries in kStartupSteps
    // and the two releases in destroy; a change here must reach all of them.
    desc.BufferCount = 2;
    desc.Scaling = DXGI_SCALING_STRETCH;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
    return desc;
}

// The caller owns the one reference returned, and null stands for every kind of failure. The
// initial state must suit the heap type; D3D12 requires upload heaps to start in GENERIC_READ, for
// instance.
ID3D12Resource* createBufferResource(ID3D12Device* device, uint64_t bytes, D3D12_HEAP_TYPE heapType,
                                     D3D12_RESOURCE_STATES state) {
    // D3D12 rejects a buffer of zero width, so an empty request ends here with null.
    if (!device || bytes == 0) return nullptr;
    D3D12_HEAP_PROPERTIES heap = {heapType, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
    D3D12_RESOURCE_DESC desc = {};
    // For a buffer only the width carries the size. D3D12 demands the other values as they are
    // here: height, depth and mips of 1, unknown format, one sample and row-major layout.
    desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    desc.Width = bytes;
    desc.Height = 1;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = 1;
    desc.Format = DXGI_FORMAT_UNKNOWN;
    desc.SampleDesc = {1, 0};
    desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    ID3D12Resource* resource = nullptr;
    if (FAILED(device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr,
                                               IID_PPV_ARGS(&resource)))) {
        return nullptr;
    }
    return resource;
}

void createDepthBuffer(D3D12RendererData* s, ID3D12Resource** resource, ID3D12DescriptorHeap** heap, int32_t width,
                       int32_t height) {
    // Frames in flight may still draw with the old one.
    retireResource(s, *resource);
    // The descriptor heap must exist already, since only the texture and its view are made here.
    // An empty size, as a minimised window may give, creates nothing.
    if (!s->device || !*heap || width <= 0 || height <= 0) return;
    D3D12_HEAP_PROPERTIES heapProps = {D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                       D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
    // Typeless, so that the depth of render textures and shadow maps can also be sampled
    // (through an R32_FLOAT view); the depth view and the clear value are D32_FLOAT.
    D3D12_RESOURCE_DESC desc = textureDescription(uint32_t(width), uint32_t(height), 0, DXGI_FORMAT_R32_TYPELESS,
                                                  D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL);
    // Clears run fastest when they use exactly these values, depth 1 and stencil 0. A typeless
    // resource needs a typed format here, and it must agree with the view's.
    D3D12_CLEAR_VALUE clear = {};
    clear.Format = DXGI_FORMAT_D32_FLOAT;
    clear.DepthStencil = {1.0f, 0};
    if (FAILED(s->device->CreateCommittedResource(&heapProps, D3D12_HEAP_FLAG_NONE, &desc,
                                                  D3D12_RESOURCE_STATE_DEPTH_WRITE, &clear, IID_PPV_ARGS(resource)))) {
        *resource = nullptr;
        return;
    }
    D3D12_DEPTH_STENCIL_VIEW_DESC view = {};
    view.Format = DXGI_FORMAT_D32_FLOAT;
    view.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2D;
    // The view goes into the heap's first descriptor, overwriting the view of the previous buffer,
    // so the heap itself is reused across resizes.
    D3D12_CPU_DESCRIPTOR_HANDLE start = cpuHeapStart((*heap));
    s->device->CreateDepthStencilView(*resource, &view, start);
}

//-- the state record ----------------------------------------------------------------------

D3D12RendererData::D3D12RendererData() {
    display.window.instance = GetModuleHandleW(nullptr);
}

// Releases everything the state owns, from a complete start or one that stopped at any step. It
// does not wait for the GPU itself; cleanupRenderer does that first, and also unmaps the uniform
// buffer and destroys the window.
void D3D12RendererData::destroy() {
    // The heap's thread uses the device.
    awaitCbvSrvHeap(this);
    // Retiring only queues the object, so this and the shader records below must come before
    // releaseRetiredResources, which empties the queue.
    retireObject(this, uniformSpillBlock);
    resizeCallbacks.release();
    for (ShaderRecord& record : shaderRecords) retireShaderRecord(this, &record);
    shaderRecords.release();
    freeShaderRecords.release();
    releaseRetiredResources(this);
    for (Array<UniformSizeClass>& written : writtenUniformClasses) written.release();
    releaseObject(heaps.samplerHeap);
    releaseTextureTable(this);
    releaseObject(uniformBuffer);
    uniformBufferData = nullptr;
    releaseObject(swapChain);
    buffers.release();
    renderTargets.release();
    for (TargetViewHeap& h : heaps.renderTargetHeaps) releaseObject(h.heap);
    heaps.renderTargetHeaps.release();
    pendingBarriers.release();
    releaseObject(backBuffers[1]);
    releaseObject(backBuffers[0]);
    releaseObject(heaps.cbvSrvHeap);
    releaseObject(depthBuffer);
    releaseObject(heaps.dsvHeap);
    releaseObject(heaps.rtvHeap);
    releaseObject(commandQueue);
    releaseObject(rootSignature);
    releaseObject(device);
    releaseObject(resourceCommandList);
    releaseObject(commandList);

    releaseFrameRecord(this);
    std::free(display.monitors);
    display.monitors = nullptr;
    std::free(uniformClasses);
    uniformClasses = nullptr;
    uniformClassCount = 0;
    // The copy shader is allocated by the last start-up step and is null after an earlier failure.
    // A blank Renderer is passed because the shader records of this state are already gone.
    if (copyShader) {
        Renderer none = {};
        cleanupShaderInRenderer(&none, copyShader);
        delete copyShader;
        copyShader = nullptr;
    }
}

//-- start-up and cleanup ------------------------------------------------------------------

void registerWndProc(WindowProcedure procedure) {
    // Only stores the pointer: a window class that is already registered keeps its old procedure
    // until the next start.
    registeredWindowProcedure = procedure;
}

namespace {

//-- start-up steps ------------------------------------------------------------------------

// What start-up holds while it runs. What it makes for the renderer goes into the state at once,
// so that a failed start leaves it there for cleanupRenderer; the rest is released at the end.
struct Startup {
    Renderer* r = nullptr;
    D3D12RendererData* s = nullptr;
    StartupLog log;
    IDXGIFactory4* factory = nullptr;
    IDXGISwapChain1* swapChain1 = nullptr;
    ID3DBlob* signature = nullptr;
    ID3DBlob* signatureError = nullptr;
    UINT nextBackBuffer = 0;

    // Runs on success as well as on failure. The two blobs may have been released by
    // makeRootSignature already, so this relies on releaseObject clearing the pointer it is given.
    void releaseLocals() {
        releaseObject(signatureError);
        releaseObject(signature);
        releaseObject(swapChain1);
        releaseObject(factory);
    }
};

// One step of start-up. A guarded step that fails ends start-up; a named one also writes its
// progress line and, when it fails, its failure line. The results of the other steps are not
// acted on.
struct StartupStep {
    // Null for a step that writes nothing to the log. Two steps may share a name, and a forced
    // failure then stops at the first of them.
    const char* name;
    // When false, the result is dropped and start-up goes on whatever happened in the step.
    bool guarded;
    HRESULT (*run)(Startup& u);
};

HRESULT makeFactory(Startup& u) {
    return CreateDXGIFactory1(IID_PPV_ARGS(&u.factory));
}

HRESULT makeDevice(Startup& u) {
    return createDeviceOnHardwareAdapter(u.factory, &u.s->device);
}

// The heap takes longer than the rest of start-up and the game's loading: it starts first.
HRESULT startShaderVisibleHeap(Startup& u) {
    // Needs the device, so it follows makeDevice directly. The work may still be running when
    // start-up ends or fails, which is why destroy waits for it before touching the device.
    startCbvSrvHeap(u.s);
    return S_OK;
}

HRESULT makeCommandQueue(Startup& u) {
    D3D12_COMMAND_QUEUE_DESC desc = {D3D12_COMMAND_LIST_TYPE_DIRECT, D3D12_COMMAND_QUEUE_PRIORITY_NORMAL,
                                     D3D12_COMMAND_QUEUE_FLAG_NONE, 0};
    return u.s->device->CreateCommandQueue(&desc, IID_PPV_ARGS(&u.s->commandQueue));
}

// Takes its size from the viewport, which initRenderer sets before the steps run. D3D12 swap
// chains are created on the command queue rather than the device, so makeCommandQueue must come
// first.
HRESULT makeSwapChain(Startup& u) {
    D3D12RendererData* s = u.s;
    DXGI_SWAP_CHAIN_DESC1 desc = swapChainDescription(UINT(s->viewport.Width), UINT(s->viewport.Height));
    DXGI_SWAP_CHAIN_FULLSCREEN_DESC fullscreenDesc = {};
    fullscreenDesc.Windowed = FALSE;
    // A null description gives a windowed swap chain. Only borderless asks DXGI for full screen;
    // kFullscreen gets a windowed swap chain on its popup window.
    DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen = u.r->windowMode == kBorderless ? &fullscreenDesc : nullptr;
    return u.factory->CreateSwapChainForHwnd(s->commandQueue, s->display.window.hwnd, &desc, fullscreen, nullptr,
                                             &u.swapChain1);
}

HRESULT takeSwapChain3(Startup& u) {
    // The index of the current back buffer is only available from IDXGISwapChain3. The query adds
    // its own reference, so releasing swapChain1 later leaves the swap chain alive.
    HRESULT result = u.swapChain1->QueryInterface(IID_PPV_ARGS(&u.s->swapChain));
    if (SUCCEEDED(result)) u.s->frameIndex = u.s->swapChain->GetCurrentBackBufferIndex();
    return result;
}

HRESULT makeRtvHeap(Startup& u) {
    D3D12RendererData* s = u.s;
    D3D12_DESCRIPTOR_HEAP_DESC desc = {D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 2, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    HRESULT result = s->device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&s->heaps.rtvHeap));
    // Descriptor sizes differ between GPUs, so the step from one view to the next has to be asked
    // for.
    s->heaps.rtvDescriptorSize = s->device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    return result;
}

HRESULT makeDsvHeap(Startup& u) {
    D3D12_DESCRIPTOR_HEAP_DESC desc = {D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    return u.s->device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&u.s->heaps.dsvHeap));
}

// The next of the swap chain's two buffers and its render-target view.
HRESULT takeBackBuffer(Startup& u) {
    D3D12RendererData* s = u.s;
    // The same function stands twice in the step table, and this counter makes the first run take
    // buffer 0 and the second buffer 1.
    const UINT i = u.nextBackBuffer++;
    HRESULT result = s->swapChain->GetBuffer(i, IID_PPV_ARGS(&s->backBuffers[i]));
    D3D12_CPU_DESCRIPTOR_HANDLE rtv = cpuHeapStart(s->heaps.rtvHeap);
    if (SUCCEEDED(result))
        s->device->CreateRenderTargetView(s->backBuffers[i], nullptr, {rtv.ptr + i * s->heaps.rtvDescriptorSize});
    // Both runs leave this at the heap's first descriptor. With an increment of 32, the view of
    // buffer 1 lies at that address plus 32.
    s->currentRtv = rtv;
    return result;
}

// The frames' allocators and the fence.
HRESULT makeFrameRecord(Startup& u) {
    return createFrameRecord(u.s);
}

HRESULT serializeRootSignature(Startup& u) {
    // One constant-buffer table plus a texture and a sampler table for each of eight slots: 1 + 2
    // * 8 = 17. The size is fixed, so kD3D12BindSlots cannot grow without it.
    D3D12_DESCRIPTOR_RANGE ranges[17];
    D3D12_ROOT_PARAMETER parameters[17];
    parameters[0] = tableParameter(&ranges[0], D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 0, D3D12_SHADER_VISIBILITY_ALL);
    // Slot i takes parameters 2i + 1 for its texture and 2i + 2 for its sampler, both at register
    // i. Slot 3 thus uses parameters 7 and 8, and slot 7 ends at 16. Code that binds tables must
    // use the same numbering.
    for (UINT i = 0; i < kD3D12BindSlots; i++) {
        parameters[2 * i + 1] =
            tableParameter(&ranges[2 * i + 1], D3D12_DESCRIPTOR_RANGE_TYPE_SRV, i, D3D12_SHADER_VISIBILITY_PIXEL);
        parameters[2 * i + 2] =
            tableParameter(&ranges[2 * i + 2], D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, i, D3D12_SHADER_VISIBILITY_PIXEL);
    }
    D3D12_ROOT_SIGNATURE_DESC desc = {17, parameters, 0, nullptr,
                                      D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT};
    return D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1, &u.signature, &u.signatureError);
}

HRESULT makeRootSignature(Startup& u) {
    HRESULT result = u.s->device->CreateRootSignature(0, u.signature->GetBufferPointer(), u.signature->GetBufferSize(),
                                                      IID_PPV_ARGS(&u.s->rootSignature));
    releaseObject(u.signature);
    releaseObject(u.signatureError);
    return result;
}

HRESULT makeWindowDepthBuffer(Startup& u) {
    D3D12RendererData* s = u.s;
    // createDepthBuffer returns nothing, so a failure here goes unreported and start-up continues
    // with no depth buffer.
    createDepthBuffer(s, &s->depthBuffer, &s->heaps.dsvHeap, int32_t(s->viewport.Width), int32_t(s->viewport.Height));
    return S_OK;
}

// The eight samplers in one shader-visible heap.
HRESULT makeSamplers(Startup& u) {
    D3D12RendererData* s = u.s;
    fillSamplerDescs(s);
    D3D12_DESCRIPTOR_HEAP_DESC desc = {D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, kD3D12SamplerSlots,
                                       D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    HRESULT result = s->device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&s->heaps.samplerHeap));
    if (FAILED(result)) return result;
    D3D12_CPU_DESCRIPTOR_HANDLE sampler = cpuHeapStart(s->heaps.samplerHeap);
    UINT increment = s->device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    // Descriptor i holds sampler i of fillSamplerDescs, so a sampler slot number is also its
    // offset in the heap.
    for (UINT i = 0; i < 8; i++) s->device->CreateSampler(&s->heaps.samplerDescs[i], {sampler.ptr + i * increment});
    return S_OK;
}

HRESULT makeUniformRing(Startup& u) {
    u.s->uniformBytesRequested = 0;
    createUniformRing(u.r, kD3D12UniformRingStartBytes);
    // A fresh start has no buffers to reuse. This must happen before makeFullScreenQuad creates
    // the first ones.
    u.r->freeVertexInputBufferCount = 0;
    u.r->freeIndexBufferCount = 0;
    return S_OK;
}

ID3D12CommandAllocator* firstFrameAllocator(const D3D12RendererData* s) {
    // Despite the fence-driven rotation of slots, the serial does not move during start-up here,
    // so the steps that create, reset and reopen the command list all get the same allocator.
    return s->frame.slots[s->frame.slot()].allocator;
}

HRESULT makeCommandList(Startup& u) {
    D3D12RendererData* s = u.s;
    return s->device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, firstFrameAllocator(s), nullptr,
                                        IID_PPV_ARGS(&s->commandList));
}

HRESULT makeUploadAllocators(Startup& u) {
    return createUploadAllocators(u.s);
}

// It stays open: it records the first frame's uploads.
HRESULT makeResourceCommandList(Startup& u) {
    D3D12RendererData* s = u.s;
    D3D12FrameRecord& frame = s->frame;
    // The allocator is chosen by the frame serial modulo the number of regions, so uploads
    // recorded now belong to the current frame.
    return s->device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT,
                                        frame.uploadAllocators[frame.serial % kD3D12ScratchViewRegions], nullptr,
                                        IID_PPV_ARGS(&s->resourceCommandList));
}

HRESULT resetCommandAllocator(Startup& u) {
    // A new command list is created open, and an allocator cannot be reset while a list is
    // recording into it. Closing comes first, and resetCommandList then reopens the list.
    u.s->commandList->Close();
    return firstFrameAllocator(u.s)->Reset();
}

HRESULT resetCommandList(Startup& u) {
    return u.s->commandList->Reset(firstFrameAllocator(u.s), nullptr);
}

// The engine's first frame draws without a frame start: the back buffer is a target already.
HRESULT openFirstFrame(Startup& u) {
    D3D12RendererData* s = u.s;
    // The swap chain hands its buffers over in the PRESENT state. The barrier is recorded into the
    // list that resetCommandList has just reopened, so this step cannot move ahead of it.
    D3D12_RESOURCE_BARRIER toTarget = CD3DX12_RESOURCE_BARRIER::Transition(
        s->backBuffers[s->frameIndex], D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
    s->commandList->ResourceBarrier(1, &toTarget);
    prepareFrameList(u.r, s);
    return S_OK;
}

HRESULT listMonitorsAndModes(Startup& u) {
    listMonitors(u.r, u.s);
    // Display modes are listed only for the two modes that cover the display; a windowed start
    // leaves the lists null, as resetStartState set them.
    if (u.r->windowMode == kBorderless || u.r->windowMode == kFullscreen) listDisplayModesAtStart(u.r);
    // The first frame's end always executes the upload list.
    u.s->uploadsPending = 1;
    return S_OK;
}

HRESULT makeFullScreenQuad(Startup& u) {
    D3D12RendererData* s = u.s;
    Renderer* r = u.r;
    // An id that is already valid is updated in place, so running this again does not create a
    // second pair of buffers.
    s->quadVertexBuffer = s->quadVertexBuffer == kInvalidId
                              ? createVertexInputBufferInRenderer(r, 4, kQuadVertices, 8)
                              : updateVertexInputBufferInRenderer(r, s->quadVertexBuffer, 4, kQuadVertices, 8);
    s->quadIndexBuffer = s->quadIndexBuffer == kInvalidId
                             ? createIndexBufferInRendererWithData(r, 6, kQuadIndices)
                             : updateIndexBufferInRenderer(r, s->quadIndexBuffer, 6, kQuadIndices);
    return S_OK;
}

HRESULT makeCopyShader(Startup& u) {
    D3D12RendererData* s = u.s;
    s->copyShader = new Shader{kInvalidId, 0, nullptr, 0, nullptr, kCullBack, kBlendAlpha};
    loadShaderFromSourceInRenderer(u.r, s->copyShader, renderTextureCopyShader);
    // Set before compiling, because Direct3D 12 bakes the blend state into the pipeline. It
    // replaces the kBlendAlpha given to the constructor.
    s->copyShader->blendMode = kBlendThird;
    setShaderInputInRenderer(u.r, s->copyShader, 8, nullptr, 0);
    compileShaderInRenderer(u.r, s->copyShader);
    return S_OK;
}

// In order; the names are those of the log.
const StartupStep kStartupSteps[] = {
    {"CreateDXGIFactory1", true, makeFactory},
    {"D3D12CreateDevice", true, makeDevice},
    {nullptr, false, startShaderVisibleHeap},
    {"CreateCommandQueue", true, makeCommandQueue},
    {"CreateSwapChainForHwnd", true, makeSwapChain},
    {"swapChain.As", true, takeSwapChain3},
    {"CreateDescriptorHeap(rtvHeap)", true, makeRtvHeap},
    {nullptr, true, makeDsvHeap},
    {"m_swapChain->GetBuffer", true, takeBackBuffer},
    {"m_swapChain->GetBuffer", true, takeBackBuffer},
    {"CreateCommandAllocator", true, makeFrameRecord},
    {"D3D12SerializeRootSignature", true, serializeRootSignature},
    {"CreateRootSignature", true, makeRootSignature},
    {nullptr, false, makeWindowDepthBuffer},
    {nullptr, false, makeSamplers},
    {nullptr, false, makeUniformRing},
    {"CreateCommandList(commandAllocator)", true, makeCommandList},
    {"CreateCommandAllocator(mResourceCommandAllocator)", true, makeUploadAllocators},
    {"CreateCommandList(mResourceCommandAllocator)", true, makeResourceCommandList},
    {"commandAllocator->Reset", true, resetCommandAllocator},
    {"commandList->Reset", true, resetCommandList},
    {nullptr, false, openFirstFrame},
    {nullptr, false, listMonitorsAndModes},
    {nullptr, false, makeFullScreenQuad},
    {nullptr, false, makeCopyShader},
};

// The state a start begins from, before the window exists.
void resetStartState(Renderer* r, D3D12RendererData* s) {
    // Puts the invalid id wherever zero would name a real entry, and clears the counts and pending
    // flags that later steps build on.
    r->boundVertexInputBuffer = kInvalidId;
    r->boundIndexBuffer = kInvalidId;
    s->nextUniformId = 256;
    s->textures.count = 0;
    s->textures.firstFree = kInvalidId;
    for (TextureRecord& t : s->textures.entries) t.samplerSlot = kInvalidId;

    s->uniformClassCount = 16;
    s->uniformClasses = static_cast<UniformSizeClass*>(std::calloc(16, sizeof(UniformSizeClass)));
    // Slot sizes run from 256 to 4096 bytes in steps of 256, the alignment Direct3D 12 requires of
    // constant-buffer views. Index 0 gives 256 and index 15 gives 4096.
    for (uint64_t k = 0; k < 16; k++) s->uniformClasses[k].slotSize = 256 * (k + 1);
    s->uniformBufferData = nullptr;

    // The pointers are dropped without being freed; for a live context, cleanupRenderer has freed
    // the lists before this runs.
    r->resolutions = nullptr;
    r->resolutionLabels = nullptr;
    r->frequencies = nullptr;
    r->frequencyLabels = nullptr;
    r->currentMonitor = 0;
    s->uploadsPending = 0;
    r->resizePending = 0;
}

}  // namespace

// On false, backendData stays set and holds whatever was made up to the failing step. The caller
// releases it with cleanupRenderer, or the next initRenderer does so first.
bool initRenderer(Renderer* r, DisplaySettings* settings, const char* title) {
    if (!r || !settings) return false;
    // A second start on a live context would leak the first one's window and device.
    if (r->backendData) cleanupRenderer(r);

    Startup u;
    u.r = r;
    u.s = new D3D12RendererData();
    u.log.file = std::fopen("log.txt", "w");
    r->backendData = u.s;
    u.log.line("Start initializing D3D12 Render Backend...");
    resetStartState(r, u.s);

    RendererWindow& w = u.s->display.window;
    if (!createRendererWindow(&w, settings, title)) {
        u.log.line("Failed to create window");
        u.log.close();
        return false;
    }
    r->windowMode = settings->windowMode;
    // Must precede the steps: makeSwapChain and makeWindowDepthBuffer read their size from the
    // viewport.
    resizeBackBuffersOnRenderer(r, w.clientRect.right - w.clientRect.left, w.clientRect.bottom - w.clientRect.top);
    u.s->pipelineFlags = kPipelineDepthTest | kPipelineDepthWrite | kPipelineCullBack;
    resetTextureSlotCache(u.s);

    for (const StartupStep& step : kStartupSteps) {
        const HRESULT result = step.run(u);
        // The guarded flag is tested first, so an unguarded step never reaches the log and cannot
        // stop the start.
        if (step.guarded && !u.log.guard(step.name, result)) {
            u.releaseLocals();
            u.log.close();
            return false;
        }
    }
    u.log.line("Finished initializing D3D12 Render Backend");
    u.log.close();
    u.releaseLocals();
    return true;
}

void cleanupRenderer(Renderer* r) {
    // Does nothing without a state, so calling it twice, or before any start, has no effect.
    if (!r || !r->backendData) return;
    D3D12RendererData* s = d3d12State(r);
    // Passing null restores the display mode stored in the registry, undoing the switch made for
    // full screen. ShowCursor keeps a counter, so this call must balance exactly one hide.
    if (r->windowMode == kFullscreen) {
        ChangeDisplaySettingsW(nullptr, 0);
        ShowCursor(TRUE);
    }
    // DXGI does not allow a swap chain to be released while it is full-screen, so leaving that
    // mode comes before destroy.
    if (r->windowMode == kBorderless) rendererToWindowed(r);
    // Nothing may be released while the GPU still reads it.
    if (s->commandQueue && s->frame.fence) waitForGpu(s);
    if (s->uniformBufferData) {
        s->uniformBuffer->Unmap(0, nullptr);
        s->uniformBufferData = nullptr;
    }
    // The window goes before its class, because Windows refuses to unregister a class that still
    // has windows.
    if (s->display.window.hwnd) DestroyWindow(s->display.window.hwnd);
    s->display.window.hwnd = nullptr;
    UnregisterClassW(kRendererWindowClassName, s->display.window.instance);
    freeMonitorLabels(r);
    freeDisplayLists(r);
    s->destroy();
    delete s;
    // Cleared so that a later initRenderer starts afresh and a repeated cleanup returns at once.
    r->backendData = nullptr;
    r->currentShader = nullptr;
    r->monitorCount = 0;
}
