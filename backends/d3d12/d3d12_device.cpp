// Direct3D 12 backend: window and device start-up with its log "log.txt", cleanup, and the
// display-mode and window queries.
#include <cstdlib>
#include <cstring>

#include "backends/d3d12/d3d12_backend.h"
#include "engine/monitors.h"

// d3dx12's UpdateSubresources needs this GUID and no import library provides it.
extern "C" const IID IID_ID3D12Device = __uuidof(ID3D12Device);

const char* d3d12FailingStepForTest;
const wchar_t kD3D12WindowClassName[] = L"MorvelWindowClass";

namespace {

WNDPROC registeredWindowProcedure;

// The full-screen quad, VertexFormat 8.
const float kQuadVertices[] = {
    -1, -1, 0, 0, 1, 1, 1, 1,  //
    -1, 1,  0, 1, 1, 1, 1, 1,  //
    1,  -1, 1, 0, 1, 1, 1, 1,  //
    1,  1,  1, 1, 1, 1, 1, 1,
};
const uint32_t kQuadIndices[] = {0, 2, 1, 1, 2, 3};

struct StartupLog {
    FILE* file = nullptr;

    void line(const char* text) {
        if (file) std::fprintf(file, "%s\n", text);
    }
    void close() {
        if (file) std::fclose(file);
        file = nullptr;
    }
    // Writes the step's progress line and, when the call failed, its failure line.
    bool guard(const char* step, HRESULT result) {
        if (file) std::fprintf(file, "%s...\n", step);
        bool failed = FAILED(result) || (d3d12FailingStepForTest && std::strcmp(d3d12FailingStepForTest, step) == 0);
        if (failed && file) std::fprintf(file, "initRenderer: %s Failed\n", step);
        return !failed;
    }
};

bool createRendererWindow(RendererWindow* w, DisplaySettings* settings, const char* title) {
    DISPLAY_DEVICEW device = {};
    device.cb = sizeof(device);
    EnumDisplayDevicesW(nullptr, 0, &device, EDD_GET_DEVICE_INTERFACE_NAME);
    DEVMODEW mode = {};
    mode.dmSize = sizeof(mode);
    EnumDisplaySettingsW(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode);

    if (settings->windowMode == kBorderless) {
        settings->width = int32_t(mode.dmPelsWidth);
        settings->height = int32_t(mode.dmPelsHeight);
    }
    w->clientRect = {0, 0, settings->width, settings->height};

    WNDCLASSEXW& wc = w->windowClass;
    wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = registeredWindowProcedure;
    wc.hInstance = w->instance;
    wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    wc.hIconSm = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_WINLOGO));
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = kD3D12WindowClassName;
    if (!RegisterClassExW(&wc)) {
        MessageBoxW(nullptr, L"Unable to create the Window: Could not register the window class", L"An error occurred",
                    MB_ICONERROR);
        return false;
    }

    if (settings->windowMode == kFullscreen) {
        w->bitsPerPixel = settings->bitsPerPixel;
        w->refreshRate = settings->refreshRate;
        DEVMODEW wanted = {};
        wanted.dmSize = sizeof(wanted);
        wanted.dmPelsWidth = DWORD(settings->width);
        wanted.dmPelsHeight = DWORD(settings->height);
        wanted.dmBitsPerPel = DWORD(settings->bitsPerPixel);
        wanted.dmDisplayFrequency = DWORD(settings->refreshRate);
        wanted.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY;
        if (ChangeDisplaySettingsW(&wanted, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) {
            MessageBoxA(nullptr, "Display mode failed", nullptr, MB_OK);
            settings->windowMode = kWindowed;
        }
    }

    DWORD style, exStyle;
    int32_t x = 0, y = 0;
    RECT outer = w->clientRect;
    if (settings->windowMode == kFullscreen) {
        style = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
        exStyle = WS_EX_APPWINDOW;
        AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    } else {
        style = WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
        exStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
        AdjustWindowRectEx(&outer, style, FALSE, exStyle);
        x = int32_t(mode.dmPelsWidth) / 2 - (outer.right - outer.left) / 2;
        y = int32_t(mode.dmPelsHeight) / 2 - (outer.bottom - outer.top) / 2;
    }

    char titleText[128];
    std::snprintf(titleText, sizeof(titleText), "%s %s %s", title ? title : "", "", "(DirectX12)");
    wchar_t wideTitle[128] = {};
    if (!MultiByteToWideChar(CP_UTF8, 0, titleText, -1, wideTitle, 128)) wideTitle[0] = 0;
    wideTitle[127] = 0;

    w->hwnd = CreateWindowExW(exStyle, kD3D12WindowClassName, wideTitle, style, x, y, outer.right - outer.left,
                              outer.bottom - outer.top, nullptr, nullptr, w->instance, w);
    if (!w->hwnd) {
        MessageBoxW(nullptr, L"Unable to create the Window", L"An error occurred", MB_ICONERROR);
        return false;
    }
    w->hdc = GetDC(w->hwnd);
    ShowWindow(w->hwnd, SW_SHOWNORMAL);
    UpdateWindow(w->hwnd);
    return true;
}

// The device on the first adapter that is not a software one and makes one, else on the default
// adapter. The device that answers is the one kept: a trial device costs as much as the real one.
HRESULT createDeviceOnHardwareAdapter(IDXGIFactory4* factory, ID3D12Device** device) {
    for (UINT i = 0;; i++) {
        IDXGIAdapter1* adapter = nullptr;
        if (FAILED(factory->EnumAdapters1(i, &adapter)) || !adapter) break;
        DXGI_ADAPTER_DESC1 desc;
        adapter->GetDesc1(&desc);
        HRESULT made = E_FAIL;
        if (!(desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE))
            made = D3D12CreateDevice(adapter, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(device));
        adapter->Release();
        if (SUCCEEDED(made)) return made;
        *device = nullptr;
    }
    return D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(device));
}

void listMonitors(Renderer* r, D3D12RendererData* s) {
    uint32_t counted = listDisplayMonitors(nullptr, 0);
    std::free(s->monitors);
    s->monitors = static_cast<MONITORINFOEXW*>(std::calloc(counted ? counted : 1, sizeof(MONITORINFOEXW)));
    r->monitorCount = s->monitors ? listDisplayMonitors(s->monitors, counted) : 0;
    r->currentMonitor = 0;

    r->monitorLabels = static_cast<char**>(std::calloc(r->monitorCount ? r->monitorCount : 1, sizeof(char*)));
    for (uint32_t i = 0; i < r->monitorCount; i++) {
        r->monitorLabels[i] = static_cast<char*>(std::calloc(33, 1));
        std::snprintf(r->monitorLabels[i], 33, "%u", i + 1);
    }
}

void freeMonitorLabels(Renderer* r) {
    if (!r->monitorLabels) return;
    for (uint32_t i = 0; i < r->monitorCount; i++) std::free(r->monitorLabels[i]);
    std::free(r->monitorLabels);
    r->monitorLabels = nullptr;
}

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

void fillSamplerDescs(D3D12RendererData* s) {
    for (uint32_t i = 0; i < 8; i++) {
        D3D12_SAMPLER_DESC& d = s->samplerDescs[i];
        d = {};
        d.Filter = i < 4 ? D3D12_FILTER_MIN_MAG_MIP_LINEAR : D3D12_FILTER_MIN_MAG_MIP_POINT;
        d.AddressU = d.AddressV = d.AddressW = kD3D12AddressModes[i % 4];
        d.MipLODBias = 0;
        d.MaxAnisotropy = 1;
        d.ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER;
        d.MinLOD = 0;
        d.MaxLOD = 3.4028235e38f;
    }
}

}  // namespace

//-- shared resource helpers ---------------------------------------------------------------

D3D12_RESOURCE_DESC textureDescription(uint32_t width, uint32_t height, uint16_t mipLevels, DXGI_FORMAT format,
                                       D3D12_RESOURCE_FLAGS flags) {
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
    view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    view.Texture2D.MipLevels = mipLevels;
    return view;
}

DXGI_SWAP_CHAIN_DESC1 swapChainDescription(UINT width, UINT height) {
    DXGI_SWAP_CHAIN_DESC1 desc = {};
    desc.Width = width;
    desc.Height = height;
    desc.Format = kD3D12ColourTargetFormat;
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.Scaling = DXGI_SCALING_STRETCH;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
    return desc;
}

ID3D12Resource* createBufferResource(ID3D12Device* device, uint64_t bytes, D3D12_HEAP_TYPE heapType,
                                     D3D12_RESOURCE_STATES state) {
    if (!device || bytes == 0) return nullptr;
    D3D12_HEAP_PROPERTIES heap = {heapType, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
    D3D12_RESOURCE_DESC desc = {};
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
    if (!s->device || !*heap || width <= 0 || height <= 0) return;
    D3D12_HEAP_PROPERTIES heapProps = {D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                       D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
    // Typeless, so that the depth of render textures and shadow maps can also be sampled
    // (through an R32_FLOAT view); the depth view and the clear value are D32_FLOAT.
    D3D12_RESOURCE_DESC desc = textureDescription(uint32_t(width), uint32_t(height), 0, DXGI_FORMAT_R32_TYPELESS,
                                                  D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL);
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
    D3D12_CPU_DESCRIPTOR_HANDLE start = cpuHeapStart((*heap));
    s->device->CreateDepthStencilView(*resource, &view, start);
}

//-- the state record ----------------------------------------------------------------------

D3D12RendererData::D3D12RendererData() {
    window.instance = GetModuleHandleW(nullptr);
}

void D3D12RendererData::destroy() {
    // The heap's thread uses the device.
    awaitCbvSrvHeap(this);
    retireObject(this, uniformSpillBlock);
    resizeCallbacks.release();
    for (ShaderRecord& record : shaderRecords) retireShaderRecord(this, &record);
    shaderRecords.release();
    freeShaderRecords.release();
    releaseRetiredResources(this);
    for (Array<UniformSizeClass>& written : writtenUniformClasses) written.release();
    releaseObject(samplerHeap);
    releaseTextureTable(this);
    releaseObject(uniformBuffer);
    uniformBufferData = nullptr;
    releaseObject(swapChain);
    buffers.release();
    renderTargets.release();
    for (ID3D12DescriptorHeap*& h : renderTargetHeaps) releaseObject(h);
    renderTargetHeaps.release();
    pendingBarriers.release();
    releaseObject(backBuffers[1]);
    releaseObject(backBuffers[0]);
    releaseObject(cbvSrvHeap);
    releaseObject(depthBuffer);
    releaseObject(dsvHeap);
    releaseObject(rtvHeap);
    releaseObject(commandQueue);
    releaseObject(rootSignature);
    releaseObject(device);
    releaseObject(resourceCommandList);
    releaseObject(commandList);

    releaseFrameRecord(this);
    std::free(monitors);
    monitors = nullptr;
    std::free(uniformClasses);
    uniformClasses = nullptr;
    uniformClassCount = 0;
    if (copyShader) {
        Renderer none = {};
        cleanupShaderInRenderer(&none, copyShader);
        delete copyShader;
        copyShader = nullptr;
    }
}

//-- start-up and cleanup ------------------------------------------------------------------

void registerWndProc(WindowProcedure procedure) {
    registeredWindowProcedure = procedure;
}

bool initRenderer(Renderer* r, DisplaySettings* settings, const char* title) {
    if (!r || !settings) return false;
    // A second start on a live context would leak the first one's window and device.
    if (r->backendData) cleanupRenderer(r);

    StartupLog log;
    log.file = std::fopen("log.txt", "w");

    auto* s = new D3D12RendererData();
    r->backendData = s;
    log.line("Start initializing D3D12 Render Backend...");

    r->boundVertexInputBuffer = kInvalidId;
    r->boundIndexBuffer = kInvalidId;
    s->nextUniformId = 256;
    s->textures.count = 0;
    for (TextureRecord& t : s->textures.entries) t.samplerSlot = kInvalidId;

    s->uniformClassCount = 16;
    s->uniformClasses = static_cast<UniformSizeClass*>(std::calloc(16, sizeof(UniformSizeClass)));
    for (uint64_t k = 0; k < 16; k++) s->uniformClasses[k].slotSize = 256 * (k + 1);
    s->uniformBufferData = nullptr;

    r->resolutions = nullptr;
    r->resolutionLabels = nullptr;
    r->frequencies = nullptr;
    r->frequencyLabels = nullptr;
    r->currentMonitor = 0;
    s->uploadsPending = 0;
    r->resizePending = 0;

    if (!createRendererWindow(&s->window, settings, title)) {
        log.line("Failed to create window");
        log.close();
        return false;
    }
    r->windowMode = settings->windowMode;
    resizeBackBuffersOnRenderer(r, s->window.clientRect.right - s->window.clientRect.left,
                                s->window.clientRect.bottom - s->window.clientRect.top);
    s->pipelineFlags = kPipelineDepthTest | kPipelineDepthWrite | kPipelineCullBack;
    resetTextureSlotCache(s);

    IDXGIFactory4* factory = nullptr;
    IDXGISwapChain1* swapChain1 = nullptr;
    ID3DBlob* signature = nullptr;
    ID3DBlob* signatureError = nullptr;
    auto fail = [&]() {
        releaseObject(signatureError);
        releaseObject(signature);
        releaseObject(swapChain1);
        releaseObject(factory);
        log.close();
        return false;
    };

    if (!log.guard("CreateDXGIFactory1", CreateDXGIFactory1(IID_PPV_ARGS(&factory)))) return fail();

    if (!log.guard("D3D12CreateDevice", createDeviceOnHardwareAdapter(factory, &s->device))) return fail();
    // The heap takes longer than the rest of start-up and the game's loading: it starts first.
    startCbvSrvHeap(s);

    D3D12_COMMAND_QUEUE_DESC queueDesc = {D3D12_COMMAND_LIST_TYPE_DIRECT, D3D12_COMMAND_QUEUE_PRIORITY_NORMAL,
                                          D3D12_COMMAND_QUEUE_FLAG_NONE, 0};
    if (!log.guard("CreateCommandQueue", s->device->CreateCommandQueue(&queueDesc, IID_PPV_ARGS(&s->commandQueue))))
        return fail();

    DXGI_SWAP_CHAIN_DESC1 chainDesc = swapChainDescription(UINT(s->viewport.Width), UINT(s->viewport.Height));
    DXGI_SWAP_CHAIN_FULLSCREEN_DESC fullscreenDesc = {};
    fullscreenDesc.Windowed = FALSE;
    DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen = r->windowMode == kBorderless ? &fullscreenDesc : nullptr;
    if (!log.guard("CreateSwapChainForHwnd",
                   factory->CreateSwapChainForHwnd(s->commandQueue, s->window.hwnd, &chainDesc, fullscreen, nullptr,
                                                   &swapChain1)))
        return fail();
    if (!log.guard("swapChain.As", swapChain1->QueryInterface(IID_PPV_ARGS(&s->swapChain)))) return fail();
    s->frameIndex = s->swapChain->GetCurrentBackBufferIndex();

    D3D12_DESCRIPTOR_HEAP_DESC rtvDesc = {D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 2, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    if (!log.guard("CreateDescriptorHeap(rtvHeap)",
                   s->device->CreateDescriptorHeap(&rtvDesc, IID_PPV_ARGS(&s->rtvHeap))))
        return fail();
    s->rtvDescriptorSize = s->device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);

    D3D12_DESCRIPTOR_HEAP_DESC dsvDesc = {D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    if (FAILED(s->device->CreateDescriptorHeap(&dsvDesc, IID_PPV_ARGS(&s->dsvHeap)))) return fail();

    D3D12_CPU_DESCRIPTOR_HANDLE rtv = cpuHeapStart(s->rtvHeap);
    for (UINT i = 0; i < 2; i++) {
        if (!log.guard("m_swapChain->GetBuffer", s->swapChain->GetBuffer(i, IID_PPV_ARGS(&s->backBuffers[i]))))
            return fail();
        D3D12_CPU_DESCRIPTOR_HANDLE handle = {rtv.ptr + i * s->rtvDescriptorSize};
        s->device->CreateRenderTargetView(s->backBuffers[i], nullptr, handle);
    }
    s->currentRtv = rtv;

    if (!log.guard("CreateCommandAllocator", createFrameRecord(s))) return fail();

    D3D12_DESCRIPTOR_RANGE ranges[17];
    D3D12_ROOT_PARAMETER parameters[17];
    parameters[0] = tableParameter(&ranges[0], D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 0, D3D12_SHADER_VISIBILITY_ALL);
    for (UINT i = 0; i < kD3D12BindSlots; i++) {
        parameters[2 * i + 1] =
            tableParameter(&ranges[2 * i + 1], D3D12_DESCRIPTOR_RANGE_TYPE_SRV, i, D3D12_SHADER_VISIBILITY_PIXEL);
        parameters[2 * i + 2] =
            tableParameter(&ranges[2 * i + 2], D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, i, D3D12_SHADER_VISIBILITY_PIXEL);
    }
    D3D12_ROOT_SIGNATURE_DESC rootDesc = {17, parameters, 0, nullptr,
                                          D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT};
    if (!log.guard("D3D12SerializeRootSignature",
                   D3D12SerializeRootSignature(&rootDesc, D3D_ROOT_SIGNATURE_VERSION_1, &signature, &signatureError)))
        return fail();
    if (!log.guard("CreateRootSignature",
                   s->device->CreateRootSignature(0, signature->GetBufferPointer(), signature->GetBufferSize(),
                                                  IID_PPV_ARGS(&s->rootSignature))))
        return fail();
    releaseObject(signature);
    releaseObject(signatureError);

    createDepthBuffer(s, &s->depthBuffer, &s->dsvHeap, int32_t(s->viewport.Width), int32_t(s->viewport.Height));

    fillSamplerDescs(s);
    D3D12_DESCRIPTOR_HEAP_DESC samplerHeapDesc = {D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, kD3D12SamplerSlots,
                                                  D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    if (SUCCEEDED(s->device->CreateDescriptorHeap(&samplerHeapDesc, IID_PPV_ARGS(&s->samplerHeap)))) {
        D3D12_CPU_DESCRIPTOR_HANDLE sampler = cpuHeapStart(s->samplerHeap);
        UINT increment = s->device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
        for (UINT i = 0; i < 8; i++) {
            s->device->CreateSampler(&s->samplerDescs[i], {sampler.ptr + i * increment});
        }
    }

    s->uniformBytesRequested = 0;
    createUniformRing(r, kD3D12UniformRingStartBytes);

    r->freeVertexInputBufferCount = 0;
    r->freeIndexBufferCount = 0;

    D3D12FrameRecord& frame = s->frame;
    if (!log.guard("CreateCommandList(commandAllocator)",
                   s->device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, frame.slots[frame.slot()].allocator,
                                                nullptr, IID_PPV_ARGS(&s->commandList))))
        return fail();
    if (!log.guard("CreateCommandAllocator(mResourceCommandAllocator)", createUploadAllocators(s))) return fail();
    // The upload list records the first frame's uploads.
    if (!log.guard("CreateCommandList(mResourceCommandAllocator)",
                   s->device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT,
                                                frame.uploadAllocators[frame.serial % kD3D12ScratchViewRegions],
                                                nullptr, IID_PPV_ARGS(&s->resourceCommandList))))
        return fail();

    s->commandList->Close();
    ID3D12CommandAllocator* first = frame.slots[frame.slot()].allocator;
    if (!log.guard("commandAllocator->Reset", first->Reset())) return fail();
    if (!log.guard("commandList->Reset", s->commandList->Reset(first, nullptr))) return fail();

    D3D12_RESOURCE_BARRIER toTarget = CD3DX12_RESOURCE_BARRIER::Transition(
        s->backBuffers[s->frameIndex], D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
    s->commandList->ResourceBarrier(1, &toTarget);
    prepareFrameList(r, s);

    listMonitors(r, s);
    if (r->windowMode == kBorderless || r->windowMode == kFullscreen) listDisplayModesAtStart(r);

    s->uploadsPending = 1;

    s->quadVertexBuffer = s->quadVertexBuffer == kInvalidId
                              ? createVertexInputBufferInRenderer(r, 4, kQuadVertices, 8)
                              : updateVertexInputBufferInRenderer(r, s->quadVertexBuffer, 4, kQuadVertices, 8);
    s->quadIndexBuffer = s->quadIndexBuffer == kInvalidId
                             ? createIndexBufferInRendererWithData(r, 6, kQuadIndices)
                             : updateIndexBufferInRenderer(r, s->quadIndexBuffer, 6, kQuadIndices);

    s->copyShader = new Shader{kInvalidId, 0, nullptr, 0, nullptr, kCullBack, kBlendAlpha};
    loadShaderFromSourceInRenderer(r, s->copyShader, renderTextureCopyShader);
    s->copyShader->blendMode = kBlendThird;
    setShaderInputInRenderer(r, s->copyShader, 8, nullptr, 0);
    compileShaderInRenderer(r, s->copyShader);

    log.line("Finished initializing D3D12 Render Backend");
    log.close();
    releaseObject(swapChain1);
    releaseObject(factory);
    return true;
}

void cleanupRenderer(Renderer* r) {
    if (!r || !r->backendData) return;
    D3D12RendererData* s = d3d12State(r);
    if (r->windowMode == kFullscreen) {
        ChangeDisplaySettingsW(nullptr, 0);
        ShowCursor(TRUE);
    }
    if (r->windowMode == kBorderless) rendererToWindowed(r);
    // Nothing may be released while the GPU still reads it.
    if (s->commandQueue && s->frame.fence) waitForGpu(s);
    if (s->uniformBufferData) {
        s->uniformBuffer->Unmap(0, nullptr);
        s->uniformBufferData = nullptr;
    }
    if (s->window.hwnd) DestroyWindow(s->window.hwnd);
    s->window.hwnd = nullptr;
    UnregisterClassW(kD3D12WindowClassName, s->window.instance);
    freeMonitorLabels(r);
    freeDisplayLists(r);
    s->destroy();
    delete s;
    r->backendData = nullptr;
    r->currentShader = nullptr;
    r->monitorCount = 0;
}
