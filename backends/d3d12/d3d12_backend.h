// The Direct3D 12 backend's own records and the helpers its source files share. Nothing
// outside backends/d3d12 includes this header, except the backend's own tests.
#pragma once

// Order matters with MinGW: DirectX-Headers' d3d12.h must win over MinGW's older one, and
// dxguids.h must follow d3d12.h.
// clang-format off
#include <windows.h>
#include <rpc.h>
#include <rpcndr.h>
#include <d3d12.h>
#include <dxgi1_6.h>
#include <d3dx12.h>
#include <dxguids.h>
#include <d3dcompiler.h>
// clang-format on

#include <cstdint>
#include <cstdio>

#include "engine/backend_window.h"
#include "engine/growable_array.h"
#include "engine/renderer_api/renderer_api.h"

constexpr uint32_t kD3D12TextureSlots = 256;
constexpr uint32_t kD3D12MaxStagingBuffers = 128;
constexpr uint32_t kD3D12SamplerSlots = 32;
constexpr uint32_t kD3D12BindSlots = 8;
// Frames recorded or run at once: the one being recorded and the one before it on the GPU.
constexpr uint32_t kD3D12FramesInFlight = 2;
// Texture views written while a frame still reads the texture's own view go to per-frame space:
// one region for each frame in flight and one for the frame after them.
constexpr uint32_t kD3D12ScratchViewRegions = kD3D12FramesInFlight + 1;
constexpr uint64_t kD3D12ScratchViewsPerRegion = 1024;
constexpr uint32_t kD3D12UniformBlockBytes = 32768;
constexpr uint64_t kD3D12UniformRingStartBytes = 260046848;
// The shader-visible CBV/SRV heap is made once at this size: under some drivers every heap costs
// a second or more and over a gigabyte whatever its size, so the ring's growth never makes another.
// It stays a margin below the 1,000,000 that every device takes: stacks that build heaps on
// another API keep the last few of their maximum for themselves (views written into the last 32
// of 1,000,000 overwrite memory under vkd3d on lavapipe). The last descriptor is the null view of
// unbound texture slots.
constexpr uint64_t kD3D12CbvSrvHeapDescriptors = 1000000 - 1024;
// The format of every colour target, the window's and the render textures', so that one pipeline
// state draws into both. It is the window system's own order: presenting then copies the back
// buffer as it is, where another order costs a conversion pass per frame on some drivers.
constexpr DXGI_FORMAT kD3D12ColourTargetFormat = DXGI_FORMAT_B8G8R8A8_UNORM;

// The address mode of each WrapMode.
constexpr D3D12_TEXTURE_ADDRESS_MODE kD3D12AddressModes[4] = {
    D3D12_TEXTURE_ADDRESS_MODE_MIRROR, D3D12_TEXTURE_ADDRESS_MODE_WRAP, D3D12_TEXTURE_ADDRESS_MODE_CLAMP,
    D3D12_TEXTURE_ADDRESS_MODE_BORDER};

// PipelineFlags bits.
constexpr uint32_t kPipelineDepthTest = 1;
constexpr uint32_t kPipelineDepthWrite = 2;
constexpr uint32_t kPipelineCullBack = 4;
constexpr uint32_t kPipelineCullFront = 8;
constexpr uint32_t kPipelineWireframe = 0x10;
constexpr uint32_t kPipelineStateCount = 32;

struct UniformSizeClass {
    uint64_t slotSize;
    uint64_t baseOffset;
    uint64_t capacity;
    uint64_t used;
    uint64_t nextDescriptor;
};

struct TextureRecord {
    uint32_t samplerSlot;  // -1 while the id is released: draws do not bind it
    ID3D12Resource* resource;
    D3D12_SHADER_RESOURCE_VIEW_DESC viewDesc;
    // 0 while draws bind the id's own view; else the descriptor in per-frame space that holds
    // the current view while a frame still reads the id's own.
    uint64_t movedView;
    // The last frame that bound the id's own view.
    uint64_t ownViewUse;
};

// The texture table, the slots of the frame's command list and the uploads' staging buffers.
struct D3D12TextureTable {
    TextureRecord entries[kD3D12TextureSlots] = {};
    uint32_t count = 0;
    // Released ids, handed out again before new ones: the last released first, each leading to
    // the one released before it (-1 ends the list).
    uint32_t firstFree = kInvalidId;
    uint32_t nextFree[kD3D12TextureSlots] = {};
    // The view and sampler that each slot of the frame's command list points at (-1: none yet).
    uint64_t boundViews[kD3D12BindSlots] = {};
    uint32_t boundSamplers[kD3D12BindSlots] = {};
    // Textures bound between frames, for the next frame's slots.
    uint32_t pendingBinds[kD3D12BindSlots] = {};
    ID3D12Resource* staging[kD3D12MaxStagingBuffers] = {};
    uint32_t stagingCount = 0;
    // The texture each slot was last pointed at in this frame (-1: none).
    uint32_t boundIds[kD3D12BindSlots] = {};
    // The next free view of each region of per-frame space, and the frame it serves.
    uint64_t scratchNext[kD3D12ScratchViewRegions] = {};
    uint64_t scratchSerials[kD3D12ScratchViewRegions] = {};
    // Ids whose view lies in per-frame space: each frame start moves them on.
    Array<uint32_t> movedViews;

    D3D12TextureTable() {
        for (uint32_t& id : pendingBinds) id = kInvalidId;
    }
    TextureRecord& operator[](uint32_t id) { return entries[id]; }
};

struct IndexBufferView {
    D3D12_INDEX_BUFFER_VIEW view;
    uint32_t indexCount;
};

// Where a buffer's data lies: the space draws read, and a spare that a later update can take
// once the frames that read it are done. Each remembers the last frame that drew with it.
struct D3D12BufferSpace {
    ID3D12Resource* resource;
    uint64_t lastUse;
    ID3D12Resource* spare;
    uint64_t spareLastUse;
};

// The vertex-input and index buffers, and the device-local twins of the older buffer family.
struct D3D12BufferTable {
    Array<D3D12BufferSpace> vertexSpaces;
    Array<D3D12_VERTEX_BUFFER_VIEW> vertexViews;
    Array<D3D12BufferSpace> indexSpaces;
    Array<IndexBufferView> indexViews;
    Array<ID3D12Resource*> vertexStaging;
    Array<ID3D12Resource*> indexStaging;
    // Id of the older family's most recent vertex buffer (it shares the current family's ids).
    uint32_t lastOlderVertexBuffer = kInvalidId;

    void release();
};

// One frame of those in flight: its allocators and what waits for its end.
struct D3D12FrameSlot {
    ID3D12CommandAllocator* allocator = nullptr;
    uint64_t serial = 0;       // the frame recorded in this slot last (frames count from 1)
    uint64_t fenceValue = 0;   // the fence value that marks that frame's end; 0 until submitted
    Array<IUnknown*> retired;  // let go of during that frame: released once it is done
};

// The frame cycle: which frame is recorded, which run on the GPU, and what each let go of. It is
// the only part of the backend that waits for the GPU.
struct D3D12FrameRecord {
    D3D12FrameSlot slots[kD3D12FramesInFlight];
    // The texture uploads of a frame run before it, recorded on an allocator of three: the
    // frames in flight may still run the uploads of theirs, even between frames.
    ID3D12CommandAllocator* uploadAllocators[kD3D12ScratchViewRegions] = {};
    uint64_t uploadAllocatorSerials[kD3D12ScratchViewRegions] = {};
    // The frame whose uploads the upload list records, 0 while it is closed.
    uint64_t uploadListSerial = 0;
    ID3D12Fence* fence = nullptr;
    HANDLE fenceEvent = nullptr;
    uint64_t nextFenceValue = 1;
    // The frame being recorded, or the last one submitted while none is.
    uint64_t serial = 0;
    uint8_t recording = 0;
    // Let go of since the last frame's end: they go with the frame being (or next) recorded.
    Array<IUnknown*> retiring;
    // Waits for the GPU other than a frame start's wait for the frame before last, and the
    // fence value the last of them waited for (benchmarks and tests read them).
    uint64_t waitsOutsideFrameStart = 0;
    uint64_t lastWaitedValue = 0;

    // The slot of the frame being recorded: the one "which frame" value of the backend.
    uint32_t slot() const { return uint32_t(serial % kD3D12FramesInFlight); }
    // The frame that a use or a view written now belongs to: the one recorded, else the next.
    uint64_t useSerial() const { return recording ? serial : serial + 1; }
};

// A heap of one render-target or depth-stencil view. A shadow map's names the depth texture it was
// made for, so that loading the map again writes its new view there; -1 for the others.
struct TargetViewHeap {
    ID3D12DescriptorHeap* heap;
    uint32_t shadowMapTexture;
};

// Indices into D3D12RendererData::renderTargetHeaps and the ids of the pair drawn into.
struct RenderTargetRecord {
    uint32_t workingDsvHeap;
    uint32_t workingRtvHeap;
    uint32_t sampledDsvHeap;
    uint32_t sampledRtvHeap;
    uint32_t workingColourTexture;
    uint32_t workingDepthTexture;
    // The ids of the pair that is drawn into and sampled, by which a load again is known.
    uint32_t sampledColourTexture;
    uint32_t sampledDepthTexture;
    // Its pair is in the render-target and depth-write states (between a bind and an unbind).
    uint8_t bound;
};

struct ShaderRecord {
    D3D12_INPUT_ELEMENT_DESC* inputElements;
    uint32_t inputElementCount;
    ID3DBlob* vertexShader;
    ID3DBlob* pixelShader;
    ID3D12PipelineState* pipelineStates[kPipelineStateCount];
    ID3D12DescriptorHeap* descriptorHeap;
    uint8_t uniformBlock[kD3D12UniformBlockBytes];
    uint32_t uniformBlockSize;
    uint32_t renderTargetFormat;
    uint32_t lastVertexBuffer;
    uint32_t lastIndexBuffer;
    ID3D12PipelineState* currentPipelineState;
};

struct VertexInputElement {
    char* semantic;
    uint32_t semanticIndex;
    uint16_t componentCount;
    uint32_t kind;  // 0 float, 1 unsigned 32-bit integer, 2 four normalised bytes
};

// The descriptor heaps: the window's render-target and depth views, the shader-visible views and
// samplers, and the one-view heaps of render textures and shadow maps.
struct D3D12DescriptorHeaps {
    ID3D12DescriptorHeap* rtvHeap = nullptr;
    ID3D12DescriptorHeap* dsvHeap = nullptr;
    ID3D12DescriptorHeap* cbvSrvHeap = nullptr;
    uint32_t rtvDescriptorSize = 0;
    Array<TargetViewHeap> renderTargetHeaps;
    D3D12_SAMPLER_DESC samplerDescs[kD3D12SamplerSlots] = {};
    // One shader-visible heap for every sampler slot: a command list can hold only one sampler
    // heap, and every sampler table must point into it.
    ID3D12DescriptorHeap* samplerHeap = nullptr;
    // The shader-visible heap is made on a thread of its own while start-up goes on; the first
    // use waits for it (awaitCbvSrvHeap).
    HANDLE cbvSrvHeapThread = nullptr;
    ID3D12DescriptorHeap* madeCbvSrvHeap = nullptr;
};

// The window, the monitors it can go to and the room of the display-mode lists.
struct D3D12Display {
    // Its address is the window's creation parameter.
    RendererWindow window = {};
    MONITORINFOEXW* monitors = nullptr;
    // Entries the four display-list tables of the render context have room for.
    uint32_t displayListCapacity = 0;
};

struct D3D12RendererData {
    ID3D12GraphicsCommandList* commandList = nullptr;
    ID3D12GraphicsCommandList* resourceCommandList = nullptr;
    D3D12_CPU_DESCRIPTOR_HANDLE currentRtv = {};
    D3D12_CPU_DESCRIPTOR_HANDLE currentDsv = {};
    ID3D12Device* device = nullptr;
    ID3D12RootSignature* rootSignature = nullptr;
    D3D12_VIEWPORT viewport = {};
    ID3D12CommandQueue* commandQueue = nullptr;
    D3D12DescriptorHeaps heaps;
    ID3D12Resource* depthBuffer = nullptr;
    ID3D12Resource* backBuffers[2] = {};
    uint8_t uploadsPending = 0;
    D3D12FrameRecord frame;
    D3D12TextureTable textures;
    D3D12BufferTable buffers;
    // The shader-visible heaps are set on the frame's command list (bindFrameHeaps).
    uint8_t frameHeapsBound = 0;
    // The pipeline state set on the frame's command list.
    ID3D12PipelineState* listPipelineState = nullptr;
    // A viewport set between frames, for the next frame.
    uint8_t viewportPending = 0;
    D3D12_VIEWPORT pendingViewport = {};
    // A resize made while a frame was recorded: the swap chain follows at the next frame start.
    uint8_t swapChainResizePending = 0;
    Array<RenderTargetRecord> renderTargets;
    Array<ShaderRecord> shaderRecords;
    uint32_t pipelineFlags = 0;
    uint32_t frameIndex = 0;
    IDXGISwapChain3* swapChain = nullptr;
    ID3D12Resource* uniformBuffer = nullptr;
    uint64_t uniformBufferSize = 0;
    uint64_t uniformBytesRequested = 0;
    uint8_t* uniformBufferData = nullptr;
    UniformSizeClass* uniformClasses = nullptr;
    uint64_t uniformClassCount = 0;
    uint64_t uniformCbvOffset = 0;
    uint64_t uniformCbvCount = 0;
    uint8_t uniformOverflow = 0;
    uint32_t nextUniformId = 0;
    uint32_t quadVertexBuffer = kInvalidId;
    uint32_t quadIndexBuffer = kInvalidId;
    Shader* copyShader = nullptr;
    Array<ResizeCallback> resizeCallbacks;
    D3D12Display display;
    // Shader records that a cleanup gave back, for the next load to take.
    Array<uint32_t> freeShaderRecords;
    // The uniform ring's buffer and planned views come in two halves, one per frame in flight;
    // the frame record's slot picks the current frame's. A class that runs out in a frame takes
    // further slots from spill blocks, each viewed by a descriptor after the half's planned ones
    // (and, once the frame before is done, the other half's), and retired with the frame.
    ID3D12Resource* uniformSpillBlock = nullptr;
    uint8_t* uniformSpillData = nullptr;
    uint64_t uniformSpillUsed = 0;
    uint64_t uniformSpillSize = 0;
    uint64_t uniformSpillDescriptor = 0;
    uint64_t uniformSpillDescriptorEnd = 0;
    uint8_t uniformSpillInOtherHalf = 0;
    // A frame has asked for more uniform views than the heap holds (said once per renderer).
    uint8_t uniformRoomExhaustedReported = 0;
    // Constant-buffer views as last written, per half and size class: a re-plan rewrites only the
    // views of the frame's own half whose slot moved or is new; the other half follows at its own
    // frame start, once the frame that reads it is done.
    Array<UniformSizeClass> writtenUniformClasses[kD3D12FramesInFlight];
    // Transitions recorded at the next command that needs them, several in one call; those
    // queued between frames wait for the next frame.
    Array<D3D12_RESOURCE_BARRIER> pendingBarriers;
    // A colour clear of the back buffer waits for the first draw into the window: a later clear
    // replaces it, so a clear that would be overwritten before anything is drawn costs nothing.
    uint8_t colourClearPending = 0;
    float pendingClearColour[4] = {};
    // Likewise the window's depth clear, until a draw into the window tests or writes depth: the
    // reflection pass clears it again before anything has drawn into it, the overlay draws after
    // the last clear of a frame test no depth, and every clear is a pass of its own on some
    // drivers.
    uint8_t depthClearPending = 0;
    // The window's back buffer and depth buffer are the bound targets (not a render texture or
    // shadow map).
    uint8_t windowTargetsBound = 0;
    // The window's client area is empty (minimised): frames are recorded but not presented.
    uint8_t clientAreaEmpty = 0;

    D3D12RendererData();
    void destroy();
};

// Tests set this to a start-up step name ("D3D12CreateDevice") to make that step fail.
extern const char* d3d12FailingStepForTest;

inline D3D12RendererData* d3d12State(Renderer* r) {
    return static_cast<D3D12RendererData*>(r->backendData);
}

// Methods that return a struct: DirectX-Headers return it by value under MSVC (and off Windows)
// and through an out-pointer under MinGW. Every call goes through these.
#if defined(_MSC_VER) || !defined(_WIN32)
inline D3D12_CPU_DESCRIPTOR_HANDLE cpuHeapStart(ID3D12DescriptorHeap* heap) {
    return heap->GetCPUDescriptorHandleForHeapStart();
}
inline D3D12_GPU_DESCRIPTOR_HANDLE gpuHeapStart(ID3D12DescriptorHeap* heap) {
    return heap->GetGPUDescriptorHandleForHeapStart();
}
inline D3D12_RESOURCE_DESC resourceDescription(ID3D12Resource* resource) {
    return resource->GetDesc();
}
#else
inline D3D12_CPU_DESCRIPTOR_HANDLE cpuHeapStart(ID3D12DescriptorHeap* heap) {
    D3D12_CPU_DESCRIPTOR_HANDLE start;
    heap->GetCPUDescriptorHandleForHeapStart(&start);
    return start;
}
inline D3D12_GPU_DESCRIPTOR_HANDLE gpuHeapStart(ID3D12DescriptorHeap* heap) {
    D3D12_GPU_DESCRIPTOR_HANDLE start;
    heap->GetGPUDescriptorHandleForHeapStart(&start);
    return start;
}
inline D3D12_RESOURCE_DESC resourceDescription(ID3D12Resource* resource) {
    D3D12_RESOURCE_DESC desc;
    resource->GetDesc(&desc);
    return desc;
}
#endif

template <typename T>
void releaseObject(T*& object) {
    T* held = object;
    object = nullptr;
    if (held) held->Release();
}

// Empties the slot; the object is released once the GPU is done with the current frame.
template <typename T>
void retireObject(D3D12RendererData* s, T*& object) {
    if (object) s->frame.retiring.push(object);
    object = nullptr;
}
inline void retireResource(D3D12RendererData* s, ID3D12Resource*& resource) {
    retireObject(s, resource);
}
void releaseRetiredResources(D3D12RendererData* s);

//-- device and start-up ---------------------------------------------------------------------
DXGI_SWAP_CHAIN_DESC1 swapChainDescription(UINT width, UINT height);
// A two-dimensional texture of one sample, its layout chosen by the device.
D3D12_RESOURCE_DESC textureDescription(uint32_t width, uint32_t height, uint16_t mipLevels, DXGI_FORMAT format,
                                       D3D12_RESOURCE_FLAGS flags);
// A view of a two-dimensional texture from its first level on.
D3D12_SHADER_RESOURCE_VIEW_DESC textureViewDescription(DXGI_FORMAT format, uint32_t mipLevels);
void createDepthBuffer(D3D12RendererData* s, ID3D12Resource** resource, ID3D12DescriptorHeap** heap, int32_t width,
                       int32_t height);
ID3D12Resource* createBufferResource(ID3D12Device* device, uint64_t bytes, D3D12_HEAP_TYPE heapType,
                                     D3D12_RESOURCE_STATES state);

//-- frame ---------------------------------------------------------------------------------
// The allocators, the fence and its event; the first frame is recorded from start-up on.
HRESULT createFrameRecord(D3D12RendererData* s);
// The allocators of the upload list, which start-up leaves open for the first frame's uploads.
HRESULT createUploadAllocators(D3D12RendererData* s);
void releaseFrameRecord(D3D12RendererData* s);
// A frame is being recorded: commands may go onto the command list.
inline bool frameRecording(const D3D12RendererData* s) {
    return s->frame.recording && s->commandList;
}
// Whether the GPU is done with everything the frame of that serial drew (0: never used). Never waits.
bool frameDone(D3D12RendererData* s, uint64_t serial);
// The upload list, open on an allocator that no running frame uses.
ID3D12GraphicsCommandList* uploadList(D3D12RendererData* s);
// Hands the recorded texture uploads to the queue, ahead of the frame that draws with them;
// their staging buffers are released with that frame.
void flushUploads(D3D12RendererData* s);
// Waits for everything handed to the queue and releases what the frames in flight let go of.
void waitForGpu(D3D12RendererData* s);
// Waits for the frame in flight in that slot and releases what it let go of.
void finishFrameInFlight(D3D12RendererData* s, uint32_t slot);
// Takes both buffers of the swap chain again and writes their render-target views.
void rebuildBackBufferViews(D3D12RendererData* s);
// The window's viewport, scissor, back buffer and depth buffer as the frame's targets; a frame
// starts with them and the ends of render-texture and shadow-map drawing return to them.
void bindWindowTargets(Renderer* r, D3D12RendererData* s);
// What every frame's command list starts with: the root signature, the heaps, the window's targets
// and the state set between frames. Start-up's first frame starts with it too.
void prepareFrameList(Renderer* r, D3D12RendererData* s);
// A transition of all subresources, recorded with the next batch.
void queueTransition(D3D12RendererData* s, ID3D12Resource* resource, D3D12_RESOURCE_STATES from,
                     D3D12_RESOURCE_STATES to);
void flushBarriers(D3D12RendererData* s);
// Records what waits before a command that draws: the transitions and, when the draw goes to
// the window, its colour clear.
void prepareDraw(D3D12RendererData* s);
// Records everything that waits, as before a read of the back buffer or the frame's end.
void flushPendingCommands(D3D12RendererData* s);

//-- display modes and monitors ------------------------------------------------------------
// The resolution list of the given modes (and empty frequency tables), in their order, with
// the room of the tables kept in the state.
void listResolutions(Renderer* r, const DEVMODEW* modes, uint32_t count);
// The refresh rates of the given modes that have the current resolution.
void listFrequencies(Renderer* r, const DEVMODEW* modes, uint32_t count);
// The mode for a size and bit depth: the one at the wanted frequency, else the nearest (the first
// of equal distances); -1 when the size and depth have no mode.
int32_t chooseDisplayMode(const DEVMODEW* modes, uint32_t count, DWORD width, DWORD height, DWORD bits,
                          DWORD frequency);
// The monitor that overlaps the rectangle most; the first of equal overlaps, 0 for none.
uint32_t findWindowMonitor(const RECT& window, const MONITORINFOEXW* monitors, uint32_t count);
void findDisplayDevice(Renderer* r, DISPLAY_DEVICEW* device);
void clipCursorToWindow(Renderer* r, RendererWindow* w);
void listDisplayModesAtStart(Renderer* r);

//-- uniform ring --------------------------------------------------------------------------
void createUniformRing(Renderer* r, uint64_t bytes);
// Starts making the shader-visible heap on a thread of its own, once.
void startCbvSrvHeap(D3D12RendererData* s);
// Takes the shader-visible heap once its thread has made it, and writes the texture views.
void awaitCbvSrvHeap(D3D12RendererData* s);
// The same without waiting: whether the heap is there.
bool cbvSrvHeapReady(D3D12RendererData* s);
// Sets the shader-visible heaps and the empty texture slots on the frame's command list, once
// per frame, waiting for the heap when it is not there yet.
void bindFrameHeaps(D3D12RendererData* s);
bool pushShaderUniforms(D3D12RendererData* s, const void* block, uint64_t size);
void replanUniformRing(Renderer* r);

//-- buffers -------------------------------------------------------------------------------
// The frame being recorded draws with these buffers: an update before its end takes new space.
void markBuffersUsed(D3D12RendererData* s, uint32_t vertexBuffer, uint32_t indexBuffer);

//-- textures ------------------------------------------------------------------------------
void resetTextureSlotCache(D3D12RendererData* s);
// Points every texture slot of the frame's command list at the empty view and sampler 0.
void bindEmptyTextureSlots(D3D12RendererData* s);
// The texture's view, or a null view (it samples as zero) when the id has no texture.
void writeTextureView(D3D12RendererData* s, uint32_t id);
// A null view at the heap's end, for the slots that a frame does not bind.
inline uint64_t emptyTextureView(const D3D12RendererData*) {
    return kD3D12CbvSrvHeapDescriptors - 1;
}
// Per-frame space for texture views lies just before the null view.
constexpr uint64_t kD3D12ScratchViewBase =
    kD3D12CbvSrvHeapDescriptors - 1 - kD3D12ScratchViewRegions * kD3D12ScratchViewsPerRegion;
void writeEmptyTextureView(D3D12RendererData* s);
uint32_t takeTextureId(D3D12RendererData* s);
// Before a frame is recorded: the views that per-frame space holds move to the frame's region, or
// home once no frame in flight reads their home.
void moveTextureViews(D3D12RendererData* s);
// The table's slots and staging buffers, released.
void releaseTextureTable(D3D12RendererData* s);
void generateMipChain(uint8_t* buffer, uint32_t width, uint32_t height, uint16_t* mipLevels, uint32_t bytesPerPixel);

//-- render textures -----------------------------------------------------------------------
extern const char renderTextureCopyShader[];

//-- shaders -------------------------------------------------------------------------------
inline ShaderRecord* shaderRecord(D3D12RendererData* s, const Shader* shader) {
    if (!s || !shader || shader->record >= s->shaderRecords.count) return nullptr;
    return &s->shaderRecords[shader->record];
}
bool createPipelineState(D3D12RendererData* s, ShaderRecord* record, uint32_t flags, uint32_t blendMode);
// Releases the record's code now and its pipeline states once the frames that use them are done.
void retireShaderRecord(D3D12RendererData* s, ShaderRecord* record);
