// Direct3D 12 backend: render textures and shadow maps. A render texture is drawn into through
// its working pair and sampled through a second pair that the unbind fills with a full-screen
// copy, so that a texture is never sampled while it is a render target.
#include "backends/d3d12/d3d12_backend.h"

// The copy draws a texture-coordinate-for-texture-coordinate copy; as v = 0 is the bottom edge
// of the quad and rows count from the top, the copy comes out mirrored top to bottom.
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
    if (textureId >= kD3D12TextureSlots || !s->textures[textureId].resource) return;
    D3D12_RESOURCE_BARRIER barrier = CD3DX12_RESOURCE_BARRIER::Transition(s->textures[textureId].resource, from, to);
    s->commandList->ResourceBarrier(1, &barrier);
}

ID3D12DescriptorHeap* makeTargetHeap(D3D12RendererData* s, D3D12_DESCRIPTOR_HEAP_TYPE type) {
    D3D12_DESCRIPTOR_HEAP_DESC desc = {type, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    ID3D12DescriptorHeap* heap = nullptr;
    if (FAILED(s->device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&heap)))) return nullptr;
    return heap;
}

D3D12_CPU_DESCRIPTOR_HANDLE heapStart(D3D12RendererData* s, uint32_t heapIndex) {
    D3D12_CPU_DESCRIPTOR_HANDLE handle = {};
    if (heapIndex < s->renderTargetHeaps.count && s->renderTargetHeaps[heapIndex])
        handle = cpuHeapStart(s->renderTargetHeaps[heapIndex]);
    return handle;
}

uint32_t idOrNew(D3D12RendererData* s, uint32_t id) {
    return id == kInvalidId ? takeTextureId(s) : id;
}

// A depth texture of a render texture or shadow map: a depth buffer in the texture entry with its
// view in the given heap, then made a sampled depth texture.
void makeDepthTexture(Renderer* r, uint32_t id, uint32_t heapIndex, uint16_t width, uint16_t height) {
    D3D12RendererData* s = d3d12State(r);
    if (id >= kD3D12TextureSlots || heapIndex >= s->renderTargetHeaps.count) return;
    // The frame being recorded may still use a texture that a reload replaces.
    retireResource(s, s->textures[id].resource);
    createDepthBuffer(s, &s->textures[id].resource, &s->renderTargetHeaps[heapIndex], width, height);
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
        textureDescription(width, height, 0, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
    D3D12_CLEAR_VALUE clear = {};
    clear.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    for (int i = 0; i < 4; i++) clear.Color[i] = kWhite[i];
    if (FAILED(s->device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                  D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, &clear,
                                                  IID_PPV_ARGS(&t.resource)))) {
        t.resource = nullptr;
    }
    if (t.resource) s->device->CreateRenderTargetView(t.resource, nullptr, heapStart(s, heapIndex));
    t.samplerSlot = 0;
    t.viewDesc = textureViewDescription(DXGI_FORMAT_R8G8B8A8_UNORM, 1);
    writeTextureView(s, id);
}

const RenderTargetRecord* targetRecord(D3D12RendererData* s, const RenderTexture* rt) {
    if (!s || !s->commandList || !rt || rt->target >= s->renderTargets.count) return nullptr;
    return &s->renderTargets[rt->target];
}

const ShadowMap* liveShadowMap(D3D12RendererData* s, const ShadowMap* sm) {
    if (!s || !s->commandList || !sm || sm->depthTargetIndex >= s->renderTargetHeaps.count) return nullptr;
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
    rt->target = s->renderTargets.count;
    uint32_t h = s->renderTargetHeaps.count;
    s->renderTargetHeaps.resize(h + 4);
    s->renderTargetHeaps[h] = makeTargetHeap(s, D3D12_DESCRIPTOR_HEAP_TYPE_DSV);
    s->renderTargetHeaps[h + 2] = makeTargetHeap(s, D3D12_DESCRIPTOR_HEAP_TYPE_DSV);

    rt->depthTexture = idOrNew(s, rt->depthTexture);
    makeDepthTexture(r, rt->depthTexture, h + 2, rt->width, rt->height);

    s->renderTargetHeaps[h + 1] = makeTargetHeap(s, D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    s->renderTargetHeaps[h + 3] = makeTargetHeap(s, D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    uint32_t workingColour = takeTextureId(s);
    uint32_t workingDepth = takeTextureId(s);
    makeDepthTexture(r, workingDepth, h, rt->width, rt->height);
    makeColourTexture(s, workingColour, h + 1, rt->width, rt->height);

    rt->colourTexture = idOrNew(s, rt->colourTexture);
    makeColourTexture(s, rt->colourTexture, h + 3, rt->width, rt->height);

    s->renderTargets.push({h, h + 1, h + 2, h + 3, workingColour, workingDepth});
}

void bindRenderTextureFrameBufferInRenderer(Renderer* r, RenderTexture* rt) {
    D3D12RendererData* s = d3d12State(r);
    const RenderTargetRecord* target = targetRecord(s, rt);
    if (!target) return;
    coverTarget(s, rt->width, rt->height);
    D3D12_CPU_DESCRIPTOR_HANDLE rtv = heapStart(s, target->workingRtvHeap);
    D3D12_CPU_DESCRIPTOR_HANDLE dsv = heapStart(s, target->workingDsvHeap);
    s->commandList->OMSetRenderTargets(1, &rtv, FALSE, &dsv);
    transition(s, target->workingDepthTexture, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
               D3D12_RESOURCE_STATE_DEPTH_WRITE);
    transition(s, target->workingColourTexture, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
               D3D12_RESOURCE_STATE_RENDER_TARGET);
}

void clearRenderTextureInRenderer(Renderer* r, RenderTexture* rt) {
    D3D12RendererData* s = d3d12State(r);
    const RenderTargetRecord* target = targetRecord(s, rt);
    if (!target) return;
    s->commandList->ClearDepthStencilView(heapStart(s, target->workingDsvHeap), D3D12_CLEAR_FLAG_DEPTH, 1.0f, 0, 0,
                                          nullptr);
    s->commandList->ClearRenderTargetView(heapStart(s, target->workingRtvHeap), kWhite, 0, nullptr);
}

void unbindRenderTextureFrameBufferInRenderer(Renderer* r, RenderTexture* rt) {
    D3D12RendererData* s = d3d12State(r);
    const RenderTargetRecord* found = targetRecord(s, rt);
    if (!found) return;
    // The draw below may grow the records' array; keep a copy.
    const RenderTargetRecord target = *found;
    transition(s, target.workingColourTexture, D3D12_RESOURCE_STATE_RENDER_TARGET,
               D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    transition(s, target.workingDepthTexture, D3D12_RESOURCE_STATE_DEPTH_WRITE,
               D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);

    D3D12_CPU_DESCRIPTOR_HANDLE rtv = heapStart(s, target.sampledRtvHeap);
    D3D12_CPU_DESCRIPTOR_HANDLE dsv = heapStart(s, target.sampledDsvHeap);
    s->commandList->OMSetRenderTargets(1, &rtv, FALSE, &dsv);
    transition(s, rt->colourTexture, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, D3D12_RESOURCE_STATE_RENDER_TARGET);
    transition(s, rt->depthTexture, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, D3D12_RESOURCE_STATE_DEPTH_WRITE);
    s->commandList->ClearRenderTargetView(rtv, kWhite, 0, nullptr);
    s->commandList->ClearDepthStencilView(dsv, D3D12_CLEAR_FLAG_DEPTH, 1.0f, 0, 0, nullptr);

    Shader* previous = r->currentShader;
    if (s->copyShader) {
        bindShaderInRenderer(r, s->copyShader);
        bindTextureInRenderer(r, target.workingDepthTexture, 1);
        bindTextureInRenderer(r, target.workingColourTexture, 0);
        drawIndexedInRenderer(r, s->copyShader, s->quadIndexBuffer, s->quadVertexBuffer);
    }
    if (previous) {
        bindShaderInRenderer(r, previous);
    } else {
        r->currentShader = nullptr;
    }

    transition(s, rt->depthTexture, D3D12_RESOURCE_STATE_DEPTH_WRITE, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    transition(s, rt->colourTexture, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    bindWindowTargets(r, s);
}

//-- shadow maps ---------------------------------------------------------------------------

uint32_t loadShadowMapInRenderer(Renderer* r, ShadowMap* sm) {
    D3D12RendererData* s = d3d12State(r);
    if (!s || !s->device || !sm) return sm ? sm->depthTexture : kInvalidId;
    if (sm->width == 0 || sm->height == 0) return sm->depthTexture;
    sm->depthTargetIndex = s->renderTargetHeaps.count;
    s->renderTargetHeaps.push(makeTargetHeap(s, D3D12_DESCRIPTOR_HEAP_TYPE_DSV));
    sm->depthTexture = idOrNew(s, sm->depthTexture);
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
    s->commandList->ClearDepthStencilView(heapStart(s, sm->depthTargetIndex), D3D12_CLEAR_FLAG_DEPTH, 1.0f, 0, 0,
                                          nullptr);
}
