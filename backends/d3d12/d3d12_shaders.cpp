// Direct3D 12 backend: HLSL shaders compiled at run time from one source, and pipeline states
// per render state.
#include <cstdlib>
#include <cstring>

#include "backends/d3d12/d3d12_backend.h"
#include "engine/vertex_format.h"

namespace {

// One vertex input before it becomes a Direct3D element. Kind 0 is floats, 1 is unsigned 32-bit
// integers and 2 is four normalised bytes; inputFormat turns kind and count into a DXGI format.
struct InputSpec {
    const char* semantic;
    uint16_t componentCount;
    uint32_t kind;
};

// A count of 0 tells setShaderInputInRenderer to leave the shader's inputs alone. Seven entries
// are enough because inputLayout makes seven add calls, each adding one input at most.
struct InputLayout {
    uint32_t count;
    InputSpec inputs[7];
};

// The inputs of a vertex format, in the order its channels are stored: read from the engine's
// table of formats. Formats 1, 2 and 3 (count 0) keep the shader's existing inputs.
InputLayout inputLayout(uint32_t format) {
    InputLayout layout = {};
    if (format >= uint32_t(kVertexFormatCount) || (format >= 1 && format <= 3)) return layout;
    const VertexFormatTable& t = kVertexFormats;
    // Absent channels are skipped without leaving a gap. The order of the calls matters: the
    // elements are later laid out one after another, so it decides their byte offsets.
    auto add = [&](bool present, const char* semantic, int32_t count, uint32_t kind) {
        if (present) layout.inputs[layout.count++] = {semantic, uint16_t(count), kind};
    };
    add(true, "POSITION", t.positionFloats[format], 0);
    add(t.texcoordOffset[format] >= 0, "TEXCOORD", 2, 0);
    // A colour of one float is four normalised bytes.
    const int32_t colour = t.colourFloats[format];
    add(colour > 0, "COLOR", colour, colour == 1 ? 2 : 0);
    add(t.normalOffset[format] >= 0, "NORMAL", 3, 0);
    add(t.jointsOffset[format] >= 0, "JOINTS", 4, 1);
    add(t.weightsOffset[format] >= 0, "WEIGHTS", 4, 0);
    add(t.meshIndexOffset[format] >= 0, "INDEX", 1, 1);
    return layout;
}

// Kind 2 ignores the count. For the other kinds, a count outside 1 to 3 falls through to the
// four-component format, so joints (kind 1, count 4) become R32G32B32A32_UINT.
DXGI_FORMAT inputFormat(uint32_t kind, uint16_t count) {
    if (kind == 2) return DXGI_FORMAT_R8G8B8A8_UNORM;
    if (kind == 1) {
        return count == 1   ? DXGI_FORMAT_R32_UINT
               : count == 2 ? DXGI_FORMAT_R32G32_UINT
               : count == 3 ? DXGI_FORMAT_R32G32B32_UINT
                            : DXGI_FORMAT_R32G32B32A32_UINT;
    }
    return count == 1   ? DXGI_FORMAT_R32_FLOAT
           : count == 2 ? DXGI_FORMAT_R32G32_FLOAT
           : count == 3 ? DXGI_FORMAT_R32G32B32_FLOAT
                        : DXGI_FORMAT_R32G32B32A32_FLOAT;
}

// The copy comes from malloc, so its owner must release it with free. The text must not be null;
// the result is null when memory runs out.
char* copyText(const char* text) {
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

// The semantic names are copies owned by the record, so they go before the array that points to
// them. Resetting the pointer and count lets this run again on the same record.
void freeInputElements(ShaderRecord* record) {
    for (uint32_t i = 0; i < record->inputElementCount; i++) {
        std::free(const_cast<char*>(record->inputElements[i].SemanticName));
    }
    std::free(record->inputElements);
    record->inputElements = nullptr;
    record->inputElementCount = 0;
}

// These names are separate copies from those in the record's input elements, so either set can be
// freed without touching the other.
void freeShaderInputs(Shader* shader) {
    for (uint32_t i = 0; i < shader->inputCount; i++) std::free(shader->inputs[i].semantic);
    std::free(shader->inputs);
    shader->inputs = nullptr;
    shader->inputCount = 0;
}

void freeShaderUniforms(Shader* shader) {
    for (uint32_t i = 0; i < shader->uniformCount; i++) std::free(const_cast<char*>(shader->uniforms[i].name));
    std::free(shader->uniforms);
    shader->uniforms = nullptr;
    shader->uniformCount = 0;
}

// Returns bytecode whose reference the caller owns. The compiler's messages are released unread,
// so a failed stage shows up only later, when makePipelineState finds it missing.
ID3DBlob* compileStage(const char* source, const char* name, const char* entry, const char* target) {
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    if (FAILED(D3DCompile(source, std::strlen(source), name, nullptr, nullptr, entry, target, 0, 0, &code, &errors))) {
        releaseObject(code);
    }
    releaseObject(errors);
    return code;
}

// The caller's onFirstUse only matters for kBlendThird: states made by compileShaderInRenderer
// overwrite the target, while those made at a bind blend by source alpha and add the alpha values.
D3D12_RENDER_TARGET_BLEND_DESC blendDesc(uint32_t blendMode, bool onFirstUse) {
    D3D12_RENDER_TARGET_BLEND_DESC b = {};
    b.BlendEnable = TRUE;
    b.LogicOpEnable = FALSE;
    b.LogicOp = D3D12_LOGIC_OP_NOOP;
    b.RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
    b.BlendOp = D3D12_BLEND_OP_ADD;
    b.BlendOpAlpha = D3D12_BLEND_OP_ADD;
    // Unless a case below changes it, the alpha written is the source's own, with nothing kept
    // from the target.
    b.SrcBlendAlpha = D3D12_BLEND_ONE;
    b.DestBlendAlpha = D3D12_BLEND_ZERO;
    switch (blendMode) {
        // The colour is already multiplied by its alpha, so it is added whole. With source 0.4,
        // alpha 0.5 and target 0.2 the result is 0.4 + 0.2 * 0.5 = 0.5; the default mode would
        // scale the source again and give 0.3.
        case kBlendPremultiplied:
            b.SrcBlend = D3D12_BLEND_ONE;
            b.DestBlend = D3D12_BLEND_INV_SRC_ALPHA;
            break;
        case kBlendThird:
            if (onFirstUse) {
                b.SrcBlend = D3D12_BLEND_SRC_ALPHA;
                b.DestBlend = D3D12_BLEND_INV_SRC_ALPHA;
                b.DestBlendAlpha = D3D12_BLEND_ONE;
            } else {
                b.SrcBlend = D3D12_BLEND_ONE;
                b.DestBlend = D3D12_BLEND_ZERO;
            }
            break;
        default:
            // Alpha blending, also for modes beyond the three.
            b.SrcBlend = D3D12_BLEND_SRC_ALPHA;
            b.DestBlend = D3D12_BLEND_INV_SRC_ALPHA;
            break;
    }
    return b;
}

// Whether compiled code writes its own depth: an output named SV_Depth in the output signature
// of its container (chunk OSGN, OSG5 or OSG1, elements of 24, 28 or 32 bytes).
bool writesDepth(ID3DBlob* code) {
    if (!code) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(code->GetBufferPointer());
    const size_t size = code->GetBufferSize();
    // Reads go through memcpy because offsets need not be aligned, and one past the end of the
    // code yields 0 instead of touching memory outside it.
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        if (at + 4 <= size) std::memcpy(&v, bytes + at, 4);
        return v;
    };
    // A container starts with a 32-byte header whose last four bytes, at offset 28, are the chunk
    // count. The table of chunk offsets follows at 32.
    if (size < 32 || std::memcmp(bytes, "DXBC", 4) != 0) return false;
    const uint32_t chunks = u32(28);
    // The second condition ends the loop at the last table entry that fits in the code, whatever
    // the count says.
    for (uint32_t c = 0; c < chunks && 32 + 4 * size_t(c) + 4 <= size; c++) {
        const size_t chunk = u32(32 + 4 * size_t(c));
        if (chunk + 8 > size) continue;
        const char* tag = reinterpret_cast<const char*>(bytes + chunk);
        // The stride doubles as the test for an output signature: any other chunk gets 0 and is
        // passed over.
        const size_t stride = std::memcmp(tag, "OSGN", 4) == 0   ? 24
                              : std::memcmp(tag, "OSG5", 4) == 0 ? 28
                              : std::memcmp(tag, "OSG1", 4) == 0 ? 32
                                                                 : 0;
        if (!stride) continue;
        // A chunk has an 8-byte head of tag and length. Its data opens with the element count and
        // four more bytes, so elements start at data + 8, and name offsets are relative to data.
        const size_t data = chunk + 8, end = data + u32(chunk + 4);
        const uint32_t elements = u32(data);
        for (uint32_t e = 0; e < elements; e++) {
            // The name comes after the stream number in the longer forms.
            const size_t name = data + u32(data + 8 + e * stride + (stride == 24 ? 0 : 4));
            if (name >= end || name >= size) continue;
            const char* text = reinterpret_cast<const char*>(bytes + name);
            const size_t room = (end < size ? end : size) - name;
            // Nine bytes are the eight letters and the terminator. Checking the terminator rejects
            // longer names such as SV_DepthGreaterEqual, and case is ignored because HLSL
            // semantics ignore it.
            if (room >= 9 && _strnicmp(text, "SV_Depth", 8) == 0 && text[8] == 0) return true;
        }
    }
    return false;
}

// The flags are both the index into pipelineStates and the source of the fill, cull and depth
// settings, so each slot holds the state its index describes. Input elements, target format and
// both shaders are baked in, and must be set on the record first.
bool makePipelineState(D3D12RendererData* s, ShaderRecord* record, uint32_t flags, uint32_t blendMode,
                       bool onFirstUse) {
    // The old state is retired and not released, since recorded commands may still need it on the
    // GPU.
    retireObject(s, record->pipelineStates[flags]);
    // Without both stages there is nothing to make; the shader then draws nothing.
    if (!s->device || !s->rootSignature || !record->vertexShader || !record->pixelShader) return false;
    bool depthOnly = record->renderTargetFormat == DXGI_FORMAT_D32_FLOAT;

    D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = {};
    desc.pRootSignature = s->rootSignature;
    desc.VS = {record->vertexShader->GetBufferPointer(), record->vertexShader->GetBufferSize()};
    desc.PS = {record->pixelShader->GetBufferPointer(), record->pixelShader->GetBufferSize()};
    desc.InputLayout = {record->inputElements, record->inputElementCount};
    desc.IBStripCutValue = D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED;
    desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    desc.SampleMask = 0xFFFFFFFFu;
    desc.SampleDesc = {1, 0};

    desc.BlendState.AlphaToCoverageEnable = FALSE;
    desc.BlendState.IndependentBlendEnable = FALSE;
    D3D12_RENDER_TARGET_BLEND_DESC blend = blendDesc(blendMode, onFirstUse);
    if (depthOnly) blend.BlendEnable = FALSE;
    // With IndependentBlendEnable off Direct3D reads the first entry only; the rest are filled
    // with the same values.
    for (D3D12_RENDER_TARGET_BLEND_DESC& target : desc.BlendState.RenderTarget) target = blend;

    D3D12_RASTERIZER_DESC& raster = desc.RasterizerState;
    raster.FillMode = (flags & kPipelineWireframe) ? D3D12_FILL_MODE_WIREFRAME : D3D12_FILL_MODE_SOLID;
    // Both bits together mean no culling, which is how bindShaderInRenderer passes on a shader
    // that culls neither side. With neither bit set, back faces are culled.
    bool cullBack = flags & kPipelineCullBack, cullFront = flags & kPipelineCullFront;
    raster.CullMode = cullBack && cullFront ? D3D12_CULL_MODE_NONE
                      : cullFront           ? D3D12_CULL_MODE_FRONT
                                            : D3D12_CULL_MODE_BACK;
    raster.FrontCounterClockwise = TRUE;
    raster.DepthClipEnable = TRUE;
    raster.ConservativeRaster = D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF;

    D3D12_DEPTH_STENCIL_DESC& depth = desc.DepthStencilState;
    // Direct3D writes no depth while the test is off, so kPipelineDepthWrite has an effect only
    // together with kPipelineDepthTest.
    depth.DepthEnable = (flags & kPipelineDepthTest) ? TRUE : FALSE;
    depth.DepthWriteMask = (flags & kPipelineDepthWrite) ? D3D12_DEPTH_WRITE_MASK_ALL : D3D12_DEPTH_WRITE_MASK_ZERO;
    // A shader that writes its own depth drops a fragment by sending it to the far plane (the
    // shader compiler here has no discard): the far plane must fail the test, as it does with LESS.
    depth.DepthFunc = writesDepth(record->pixelShader) ? D3D12_COMPARISON_FUNC_LESS : D3D12_COMPARISON_FUNC_LESS_EQUAL;
    depth.StencilEnable = FALSE;
    depth.StencilReadMask = 0xFF;
    depth.StencilWriteMask = 0xFF;
    depth.FrontFace = {D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP,
                       D3D12_COMPARISON_FUNC_ALWAYS};
    depth.BackFace = depth.FrontFace;

    // The formats must match what is bound when drawing: a shadow map binds a depth view and no
    // colour target, a render texture binds one of each.
    desc.NumRenderTargets = depthOnly ? 0 : 1;
    desc.RTVFormats[0] = depthOnly ? DXGI_FORMAT_UNKNOWN : kD3D12ColourTargetFormat;
    desc.DSVFormat = DXGI_FORMAT_D32_FLOAT;

    // A failed slot stays null, so the next bind with these flags tries again.
    if (FAILED(s->device->CreateGraphicsPipelineState(&desc, IID_PPV_ARGS(&record->pipelineStates[flags])))) {
        record->pipelineStates[flags] = nullptr;
        return false;
    }
    return true;
}

}  // namespace

//-- shader records ------------------------------------------------------------------------

void retireShaderRecord(D3D12RendererData* s, ShaderRecord* record) {
    freeInputElements(record);
    // Pipeline states keep what they need of the bytecode, so it can go at once. The states and
    // the descriptor heap may still be used by a frame on the GPU, so they are retired.
    releaseObject(record->vertexShader);
    releaseObject(record->pixelShader);
    for (ID3D12PipelineState*& state : record->pipelineStates) retireObject(s, state);
    retireObject(s, record->descriptorHeap);
    // This pointer is borrowed from pipelineStates, so it is cleared and not released.
    record->currentPipelineState = nullptr;
}

// Must come before the input, output and compile calls, because it drops the input elements and
// resets the target format to colour. True means that the shader has a record, even if a stage
// failed to compile; compileShaderInRenderer reports that.
bool loadShaderFromSourceInRenderer(Renderer* r, Shader* shader, const char* source) {
    D3D12RendererData* s = d3d12State(r);
    if (!s || !shader || !source) return false;
    // Only a shader without a record takes one, reusing a freed index before the table grows. A
    // reload keeps its index.
    if (shader->record == kInvalidId) {
        if (s->freeShaderRecords.count) {
            shader->record = s->freeShaderRecords[--s->freeShaderRecords.count];
        } else {
            shader->record = s->shaderRecords.count;
            s->shaderRecords.resize(s->shaderRecords.count + 1);
        }
        // A reused record still holds values of its former shader. Zeroing leaves every pipeline
        // slot null, which marks it as not made yet; the two buffer ids need kInvalidId instead of
        // 0.
        std::memset(static_cast<void*>(&s->shaderRecords[shader->record]), 0, sizeof(ShaderRecord));
        s->shaderRecords[shader->record].lastVertexBuffer = kInvalidId;
        s->shaderRecords[shader->record].lastIndexBuffer = kInvalidId;
    }
    // The pointer is fetched after the table has grown, since growing may move the records.
    ShaderRecord* record = shaderRecord(s, shader);
    if (!record) return false;
    freeInputElements(record);
    record->renderTargetFormat = kD3D12ColourTargetFormat;
    // The smallest block. setShaderInputInRenderer enlarges it in steps of 256 bytes, the
    // alignment Direct3D 12 requires of constant buffers.
    record->uniformBlockSize = 256;
    record->currentPipelineState = nullptr;
    releaseObject(record->vertexShader);
    record->vertexShader = compileStage(source, "vertex shader", "VSMain", "vs_5_0");
    releaseObject(record->pixelShader);
    record->pixelShader = compileStage(source, "pixel shader", "PSMain", "ps_5_0");
    return true;
}

// The shader's old uniforms are freed before the new list is read, so the list must not be the
// shader's own. A format without a layout keeps the inputs, but the uniforms are replaced in any
// case.
void setShaderInputInRenderer(Renderer* r, Shader* shader, uint32_t format, const UniformDesc* uniforms,
                              uint32_t count) {
    D3D12RendererData* s = d3d12State(r);
    if (!s || !shader) return;

    // Input half.
    const InputLayout layout = inputLayout(format);
    if (layout.count > 0) {
        freeShaderInputs(shader);
        shader->inputs = static_cast<VertexInputElement*>(std::calloc(layout.count, sizeof(VertexInputElement)));
        // If the allocation fails the count becomes 0, so the loops over the inputs never touch
        // the null array.
        shader->inputCount = shader->inputs ? layout.count : 0;
        for (uint32_t i = 0; i < shader->inputCount; i++) {
            shader->inputs[i] = {copyText(layout.inputs[i].semantic), 0, layout.inputs[i].componentCount,
                                 layout.inputs[i].kind};
        }
    }

    // Uniform half: pack as HLSL packs a constant buffer.
    freeShaderUniforms(shader);
    shader->uniformCount = uniforms ? count : 0;
    ShaderRecord* record = shaderRecord(s, shader);
    if (shader->uniformCount > 0) {
        shader->uniforms = static_cast<UniformDesc*>(std::calloc(count, sizeof(UniformDesc)));
        if (!shader->uniforms) shader->uniformCount = 0;
        for (uint32_t i = 0; i < shader->uniformCount; i++) {
            int32_t offset = uniforms[i].offset;
            // Offsets and sizes count four-byte units. An offset of 0 after the first entry means
            // "right behind the previous one", using that entry's packed offset and size.
            if (offset == 0 && i > 0) offset = shader->uniforms[i - 1].offset + shader->uniforms[i - 1].size;
            int32_t rest = offset % 4;
            // A value may not straddle a register of four units. After a size 3 at offset 0, a
            // size 1 fits at 3, but a size 2 moves to 3 - 3 + 4 = 4.
            if (rest != 0 && uniforms[i].size > 4 - rest) offset = offset - rest + 4;
            uint16_t size = uniforms[i].size;
            // Larger values fill whole registers: size 9 becomes 12, while 16 stays. The next
            // uniform then starts on a fresh register.
            if (size > 4 && size % 4) size = uint16_t((size + 3) / 4 * 4);
            shader->uniforms[i] = {copyText(uniforms[i].name ? uniforms[i].name : ""), offset, size};
        }
        if (record && shader->uniformCount > 0) {
            const UniformDesc& last = shader->uniforms[shader->uniformCount - 1];
            // Only the last uniform is measured, so the list must run in ascending offsets. One at
            // offset 60 with size 16 ends at byte 304, which grows a block of 256 to 512. A
            // shorter list later does not shrink the block; a reload does.
            int64_t end = (int64_t(last.offset) + last.size) * 4;
            // The block holds 32768 bytes; a list that ends beyond it pushes all of it.
            if (end > int64_t(kD3D12UniformBlockBytes)) end = kD3D12UniformBlockBytes;
            while (int64_t(record->uniformBlockSize) < end) record->uniformBlockSize += 256;
        }
    }

    if (!record) return;
    freeInputElements(record);
    // At least one element is requested, because calloc may return null for a size of zero and
    // that would look like a failure.
    record->inputElements = static_cast<D3D12_INPUT_ELEMENT_DESC*>(
        std::calloc(shader->inputCount ? shader->inputCount : 1, sizeof(D3D12_INPUT_ELEMENT_DESC)));
    if (!record->inputElements) return;
    record->inputElementCount = shader->inputCount;
    for (uint32_t i = 0; i < shader->inputCount; i++) {
        const VertexInputElement& in = shader->inputs[i];
        // Appending places each element behind the one before: a position of three floats, a
        // texture coordinate and a byte colour land at bytes 0, 12 and 20.
        record->inputElements[i] = {copyText(in.semantic),
                                    0,
                                    inputFormat(in.kind, in.componentCount),
                                    0,
                                    D3D12_APPEND_ALIGNED_ELEMENT,
                                    D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA,
                                    0};
    }
}

bool compileShaderInRenderer(Renderer* r, Shader* shader) {
    D3D12RendererData* s = d3d12State(r);
    ShaderRecord* record = shaderRecord(s, shader);
    if (!record) return false;
    const uint32_t order[4] = {7, 6, 5, 4};
    bool made = true;
    // The call stands before "&& made" so that a failure does not skip the remaining states. Flag
    // combinations outside these four are made when a bind first needs them.
    for (uint32_t flags : order) made = makePipelineState(s, record, flags, shader->blendMode, false) && made;
    return made;
}

bool createPipelineState(D3D12RendererData* s, ShaderRecord* record, uint32_t flags, uint32_t blendMode) {
    return makePipelineState(s, record, flags, blendMode, true);
}

// Only states made afterwards take the new format, so call this after loading the source and
// before compiling.
void setShaderOutputInRenderer(Renderer* r, Shader* shader, bool depthOnly) {
    ShaderRecord* record = shaderRecord(d3d12State(r), shader);
    if (!record) return;
    uint8_t value = uint8_t(depthOnly);
    if (value == 0) record->renderTargetFormat = kD3D12ColourTargetFormat;
    if (value == 1) record->renderTargetFormat = DXGI_FORMAT_D32_FLOAT;
}

void bindShaderInRenderer(Renderer* r, Shader* shader) {
    D3D12RendererData* s = d3d12State(r);
    ShaderRecord* record = shaderRecord(s, shader);
    if (!record) {
        // A shader without a record (its source was missing) is current but draws nothing.
        if (s && shader) r->currentShader = shader;
        return;
    }
    // A shader that culls neither side gets both bits, which makePipelineState reads as no
    // culling.
    uint32_t cull = shader->cullMode == kCullBack    ? kPipelineCullBack
                    : shader->cullMode == kCullFront ? kPipelineCullFront
                                                     : kPipelineCullBack | kPipelineCullFront;
    // Wireframe and depth bits come from the renderer's current flags, the cull bits from the
    // shader. The mask bounds the index into pipelineStates.
    uint32_t flags = ((s->pipelineFlags & ~kPipelineCullBack) | cull) & (kPipelineStateCount - 1);
    if (!record->pipelineStates[flags]) createPipelineState(s, record, flags, shader->blendMode);
    record->currentPipelineState = record->pipelineStates[flags];
    r->currentShader = shader;
    // Between frames the shader only becomes current: the next frame start sets its state.
    if (record->currentPipelineState && frameRecording(s) && s->listPipelineState != record->currentPipelineState) {
        // The list's state is remembered so that binding the same one again costs no call. The two
        // lines belong together: if they disagreed, a needed change could be skipped.
        s->commandList->SetPipelineState(record->currentPipelineState);
        s->listPipelineState = record->currentPipelineState;
    }
}

void cleanupShaderInRenderer(Renderer* r, Shader* shader) {
    if (!shader) return;
    D3D12RendererData* s = d3d12State(r);
    ShaderRecord* record = shaderRecord(s, shader);
    if (record) {
        retireShaderRecord(s, record);
        // The index is handed back while the shader still holds it; setting it to kInvalidId below
        // keeps a second cleanup from handing it back again.
        s->freeShaderRecords.push(shader->record);
    }
    // Without this the renderer would keep pointing at a shader its owner may now destroy.
    if (r && r->currentShader == shader) r->currentShader = nullptr;
    shader->record = kInvalidId;
    freeShaderInputs(shader);
    freeShaderUniforms(shader);
}
