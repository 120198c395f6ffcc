// Direct3D 12 backend: render textures and shadow maps. A render texture is drawn straight into
// the pair that is sampled, which holds the drawing as Direct3D stores it, top row first; the
// barriers of the bind and unbind keep it from being sampled while it is a target. A load also
// takes the ids of a working pair, which nothing draws into and which get no textures, so that
// the ids it hands out, and those of every texture after it, are the ones the engine expects.
#include <initializer_list>

#include "backends/d3d12/d3d12_backend.h"

// Start-up compiles this copy shader as one of its logged steps; nothing draws with it, since a
// render texture is drawn straight into its sampled pair. It copies texture coordinate for
// texture coordinate; as v = 0 is the bottom edge of the quad and rows count from the top, its
// copy would come out mirrored top to bottom.
const char renderTextureCopyShader[] =
    "Texture2D texture0 : register(t0);\n"
    "SamplerState g_sampler : register(s0);\n"
    "Texture2D depth : register(t1);\n"
    "SamplerState g_samplerDepth : register(s1);\n"
    "\n"
    "struct VSInput\n"
    "{\n"
    "    float2 position : POSITION;\n"
    "    float2 uv : TEXCOORD;\n"
    "    float4 color : COLOR;\n"
    "};\n"
    "\n"
    "struct PSInput\n"
    "{\n"
    "    float4 position : SV_POSITION;\n"
    "    float2 uv : TEXCOORD;\n"
    "};\n"
    "\n"
    "struct PSOutput\n"
    "{\n"
    "    float4 color : SV_Target;\n"
    "    float depth : SV_Depth;\n"
    "};\n"
    "\n"
    "PSInput VSMain(VSInput input)\n"
    "{\n"
    "    PSInput result;\n"
    "    result.position = float4(input.position.x, input.position.y, 0.0, 1.0);\n"
    "    result.uv = input.uv;\n"
    "    return result;\n"
    "}\n"
    "\n"
    "PSOutput PSMain(PSInput input)\n"
    "{\n"
    "    PSOutput output;\n"
    "    output.color = texture0.Sample(g_sampler, input.uv);\n"
    "    output.depth = depth.Sample(g_samplerDepth, input.uv).x;\n"
    "    return output;\n"
    "}\n";

namespace {

const float kWhite[4] = {1, 1, 1, 1};

void transition(D3D12RendererData* s, uint32_t textureId, D3D12_RESOURCE_STATES from, D3D12_RESOURCE_STATES to) {
    if (textureId < kD3D12TextureSlots) queueTransition(s, s->textures[textureId].resource, from, to);
}

ID3D12DescriptorHeap* makeTargetHeap(D3D12RendererData* s, D3D12_DESCRIPTOR_HEAP_TYPE type) {
    D3D12_DESCRIPTOR_HEAP_DESC desc = {type, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    ID3D12DescriptorHeap* heap = nullptr;
    if (FAILED(s->device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&heap)))) return nullptr;
    return heap;
}

D3D12_CPU_DESCRIPTOR_HANDLE heapStart(D3D12RendererData* s, uint32_t heapIndex) {
    D3D12_CPU_DESCRIPTOR_HANDLE handle = {};
    if (heapIndex < s->heaps.renderTargetHeaps.count && s->heaps.renderTargetHeaps[heapIndex].heap)
        handle = cpuHeapStart(s->heaps.renderTargetHeaps[heapIndex].heap);
    return handle;
}

uint32_t idOrNew(D3D12RendererData* s, uint32_t id) {
    return id == kInvalidId ? takeTextureId(s) : id;
}

// Gives back the ids that a load took before the table ran out.
void releaseTakenIds(Renderer* r, std::initializer_list<uint32_t> ids) {
    for (uint32_t id : ids)
        if (id != kInvalidId) pushFreeTextureDescriptorInRenderer(r, id);
}

// A depth texture of a render texture or shadow map: a depth buffer in the texture entry with its
// view in the given heap, then made a sampled depth texture.
void makeDepthTexture(Renderer* r, uint32_t id, uint32_t heapIndex, uint16_t width, uint16_t height) {
    D3D12RendererData* s = d3d12State(r);
    if (id >= kD3D12TextureSlots || heapIndex >= s->heaps.renderTargetHeaps.count) return;
    // The frame being recorded may still use a texture that a reload replaces.
    retireResource(s, s->textures[id].resource);
    createDepthBuffer(s, &s->textures[id].resource, &s->heaps.renderTargetHeaps[heapIndex].heap, width, height);
    uploadTextureInRenderer(r, nullptr, 0, width, height, kTextureDepth, kWrapClampToEdge, 0, 1, 1, kPixelR8, id);
}

void makeColourTexture(D3D12RendererData* s, uint32_t id, uint32_t heapIndex, uint16_t width, uint16_t height) {
    if (id >= kD3D12TextureSlots) return;
    TextureRecord& t = s->textures[id];
    retireResource(s, t.resource);
    D3D12_HEAP_PROPERTIES heap = {D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN,
                                  1, 1};
    // Mip levels 0: the device makes the whole chain; views and drawing use the first level.
    D3D12_RESOURCE_DESC desc =
        textureDescription(width, height, 0, kD3D12ColourTargetFormat, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
    D3D12_CLEAR_VALUE clear = {};
    clear.Format = kD3D12ColourTargetFormat;
    for (int i = 0; i < 4; i++) clear.Color[i] = kWhite[i];
    if (FAILED(s->device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                  D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, &clear,
                                                  IID_PPV_ARGS(&t.resource)))) {
        t.resource = nullptr;
    }
    if (t.resource) s->device->CreateRenderTargetView(t.resource, nullptr, heapStart(s, heapIndex));
    t.samplerSlot = 0;
    t.viewDesc = textureViewDescription(kD3D12ColourTargetFormat, 1);
    writeTextureView(s, id);
}

RenderTargetRecord* targetRecord(D3D12RendererData* s, const RenderTexture* rt) {
    // Between frames there is no command list to draw or clear on.
    if (!s || !frameRecording(s) || !rt || rt->target >= s->renderTargets.count) return nullptr;
    return &s->renderTargets[rt->target];
}

// The record of an earlier load of this render texture: its place, holding its ids.
RenderTargetRecord* earlierLoad(D3D12RendererData* s, const RenderTexture* rt) {
    if (rt->target >= s->renderTargets.count || rt->colourTexture == kInvalidId) return nullptr;
    RenderTargetRecord& record = s->renderTargets[rt->target];
    if (record.sampledColourTexture != rt->colourTexture || record.sampledDepthTexture != rt->depthTexture)
        return nullptr;
    return &record;
}

// The pair that is drawn into and sampled, at the render texture's size, in the record's heaps.
void makeSampledPair(Renderer* r, const RenderTargetRecord& record, const RenderTexture* rt) {
    makeDepthTexture(r, record.sampledDepthTexture, record.sampledDsvHeap, rt->width, rt->height);
    makeColourTexture(d3d12State(r), record.sampledColourTexture, record.sampledRtvHeap, rt->width, rt->height);
}

// Moves the pair between the sampled states and the target states.
void transitionPair(D3D12RendererData* s, const RenderTexture* rt, bool toTarget) {
    const D3D12_RESOURCE_STATES sampled = D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
    transition(s, rt->depthTexture, toTarget ? sampled : D3D12_RESOURCE_STATE_DEPTH_WRITE,
               toTarget ? D3D12_RESOURCE_STATE_DEPTH_WRITE : sampled);
    transition(s, rt->colourTexture, toTarget ? sampled : D3D12_RESOURCE_STATE_RENDER_TARGET,
               toTarget ? D3D12_RESOURCE_STATE_RENDER_TARGET : sampled);
}

bool isShadowMapHeap(D3D12RendererData* s, uint32_t heapIndex, uint32_t depthTexture) {
    return heapIndex < s->heaps.renderTargetHeaps.count && s->heaps.renderTargetHeaps[heapIndex].heap &&
           s->heaps.renderTargetHeaps[heapIndex].shadowMapTexture == depthTexture;
}

const ShadowMap* liveShadowMap(D3D12RendererData* s, const ShadowMap* sm) {
    if (!s || !frameRecording(s) || !sm || sm->depthTargetIndex >= s->heaps.renderTargetHeaps.count) return nullptr;
    return sm;
}

void coverTarget(D3D12RendererData* s, uint16_t width, uint16_t height) {
    D3D12_VIEWPORT viewport = {0, 0, float(width), float(height), 0, 1};
    s->commandList->RSSetViewports(1, &viewport);
    D3D12_RECT scissor = {0, 0, width, height};
    s->commandList->RSSetScissorRects(1, &scissor);
}

}  // namespace

//-- render textures -----------------------------------------------------------------------

void loadRenderTextureInRenderer(Renderer* r, RenderTexture* rt) {
    D3D12RendererData* s = d3d12State(r);
    if (!s || !s->device || !rt || rt->width == 0 || rt->height == 0) return;
    // Loaded again (at a new size, say): new textures under the same ids and in the same heaps;
    // the old ones are released once the frames that use them are done.
    if (RenderTargetRecord* record = earlierLoad(s, rt)) {
        record->bound = 0;
        makeSampledPair(r, *record, rt);
        return;
    }
    // Every id is taken before anything is made: with the texture table full the load fails
    // whole, and the render texture names nothing that later calls could use.
    const bool newDepth = rt->depthTexture == kInvalidId, newColour = rt->colourTexture == kInvalidId;
    uint32_t depth = idOrNew(s, rt->depthTexture);
    uint32_t workingColour = takeTextureId(s);
    uint32_t workingDepth = takeTextureId(s);
    uint32_t colour = idOrNew(s, rt->colourTexture);
    if (depth == kInvalidId || workingColour == kInvalidId || workingDepth == kInvalidId || colour == kInvalidId) {
        releaseTakenIds(r,
                        {newDepth ? depth : kInvalidId, workingColour, workingDepth, newColour ? colour : kInvalidId});
        rt->target = kInvalidId;
        if (newDepth) rt->depthTexture = kInvalidId;
        if (newColour) rt->colourTexture = kInvalidId;
        return;
    }
    rt->depthTexture = depth;
    rt->colourTexture = colour;

    rt->target = s->renderTargets.count;
    uint32_t h = s->heaps.renderTargetHeaps.count;
    s->heaps.renderTargetHeaps.resize(h + 4);
    // Nothing draws with the working pair: its heaps stay empty.
    s->heaps.renderTargetHeaps[h] = {nullptr, kInvalidId};
    s->heaps.renderTargetHeaps[h + 1] = {nullptr, kInvalidId};
    s->heaps.renderTargetHeaps[h + 2] = {makeTargetHeap(s, D3D12_DESCRIPTOR_HEAP_TYPE_DSV), kInvalidId};
    s->heaps.renderTargetHeaps[h + 3] = {makeTargetHeap(s, D3D12_DESCRIPTOR_HEAP_TYPE_RTV), kInvalidId};
    s->renderTargets.push({h, h + 1, h + 2, h + 3, workingColour, workingDepth, colour, depth, 0});
    makeSampledPair(r, s->renderTargets[rt->target], rt);
}

void bindRenderTextureFrameBufferInRenderer(Renderer* r, RenderTexture* rt) {
    D3D12RendererData* s = d3d12State(r);
    RenderTargetRecord* target = targetRecord(s, rt);
    if (!target) return;
    coverTarget(s, rt->width, rt->height);
    D3D12_CPU_DESCRIPTOR_HANDLE rtv = heapStart(s, target->sampledRtvHeap);
    D3D12_CPU_DESCRIPTOR_HANDLE dsv = heapStart(s, target->sampledDsvHeap);
    s->commandList->OMSetRenderTargets(1, &rtv, FALSE, &dsv);
    s->windowTargetsBound = 0;
    if (!target->bound) transitionPair(s, rt, true);
    target->bound = 1;
}

void clearRenderTextureInRenderer(Renderer* r, RenderTexture* rt) {
    D3D12RendererData* s = d3d12State(r);
    const RenderTargetRecord* target = targetRecord(s, rt);
    if (!target) return;
    // A clear needs the target states; an unbound pair is sampled, so it goes there and back.
    if (!target->bound) transitionPair(s, rt, true);
    flushBarriers(s);
    s->commandList->ClearDepthStencilView(heapStart(s, target->sampledDsvHeap), D3D12_CLEAR_FLAG_DEPTH, 1.0f, 0, 0,
                                          nullptr);
    s->commandList->ClearRenderTargetView(heapStart(s, target->sampledRtvHeap), kWhite, 0, nullptr);
    if (!target->bound) transitionPair(s, rt, false);
}

void unbindRenderTextureFrameBufferInRenderer(Renderer* r, RenderTexture* rt) {
    D3D12RendererData* s = d3d12State(r);
    RenderTargetRecord* target = targetRecord(s, rt);
    if (!target) return;
    if (target->bound) transitionPair(s, rt, false);
    target->bound = 0;
    bindWindowTargets(r, s);
}

//-- shadow maps ---------------------------------------------------------------------------

uint32_t loadShadowMapInRenderer(Renderer* r, ShadowMap* sm) {
    D3D12RendererData* s = d3d12State(r);
    if (!s || !s->device || !sm) return sm ? sm->depthTexture : kInvalidId;
    if (sm->width == 0 || sm->height == 0) return sm->depthTexture;
    // Loaded again (at a new size, say): the heap of its first load takes the new view; depth
    // views are read when a frame records them, so the frame in flight keeps its own.
    const bool again = sm->depthTexture != kInvalidId && isShadowMapHeap(s, sm->depthTargetIndex, sm->depthTexture);
    sm->depthTexture = idOrNew(s, sm->depthTexture);
    if (sm->depthTexture == kInvalidId) {
        // The texture table is full: nothing is made and later calls with the map do nothing.
        sm->depthTargetIndex = kInvalidId;
        return kInvalidId;
    }
    if (!again) {
        sm->depthTargetIndex = s->heaps.renderTargetHeaps.count;
        s->heaps.renderTargetHeaps.push({makeTargetHeap(s, D3D12_DESCRIPTOR_HEAP_TYPE_DSV), sm->depthTexture});
    }
    makeDepthTexture(r, sm->depthTexture, sm->depthTargetIndex, sm->width, sm->height);
    return sm->depthTexture;
}

void bindShadowMapTextureInRenderer(Renderer* r, ShadowMap* sm, uint32_t slot) {
    if (sm) bindTextureInRenderer(r, sm->depthTexture, slot);
}

void bindShadowMapFrameBufferInRenderer(Renderer* r, ShadowMap* sm) {
    D3D12RendererData* s = d3d12State(r);
    if (!liveShadowMap(s, sm)) return;
    coverTarget(s, sm->width, sm->height);
    D3D12_CPU_DESCRIPTOR_HANDLE dsv = heapStart(s, sm->depthTargetIndex);
    s->commandList->OMSetRenderTargets(0, nullptr, FALSE, &dsv);
    s->windowTargetsBound = 0;
    transition(s, sm->depthTexture, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, D3D12_RESOURCE_STATE_DEPTH_WRITE);
}

void unbindShadowMapFrameBufferInRenderer(Renderer* r, ShadowMap* sm) {
    D3D12RendererData* s = d3d12State(r);
    if (!liveShadowMap(s, sm)) return;
    bindWindowTargets(r, s);
    transition(s, sm->depthTexture, D3D12_RESOURCE_STATE_DEPTH_WRITE, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
}

void clearShadowMapInRenderer(Renderer* r, ShadowMap* sm) {
    D3D12RendererData* s = d3d12State(r);
    if (!liveShadowMap(s, sm)) return;
    flushBarriers(s);
    s->commandList->ClearDepthStencilView(heapStart(s, sm->depthTargetIndex), D3D12_CLEAR_FLAG_DEPTH, 1.0f, 0, 0,
                                          nullptr);
}
