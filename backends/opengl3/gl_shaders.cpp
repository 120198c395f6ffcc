// OpenGL backend: GLSL programs made from one source per shader, vertex attributes by
// layout, uniforms by name, render state per shader and indexed draws.
#include <cstdlib>
#include <cstring>

#include "backends/opengl3/gl_backend.h"
#include "engine/vertex_format.h"

namespace {

// Equals the number of rows in the channel table of glVertexInputsOf. The arrays
// compileAndLinkProgram passes there have this size and are filled without a bounds check, so a
// further channel needs a larger value here.
constexpr uint32_t kMaxInputs = 7;

// A linear search by name over the shader's own uniform copies. The offset field holds the GL
// location once compileAndLinkProgram has run. The result is -1 for a null argument, an unlisted
// name or a uniform the linked program does not use, and the send functions then skip the GL call.
int32_t findUniformLocation(const Shader* shader, const char* name) {
    if (!shader || !shader->uniforms || !name) return -1;
    for (uint32_t i = 0; i < shader->uniformCount; i++)
        if (shader->uniforms[i].name && std::strcmp(shader->uniforms[i].name, name) == 0)
            return shader->uniforms[i].offset;
    return -1;
}

// Zero is the mark of a failed stage: the object is deleted and its id cleared in the record,
// which compileAndLinkProgram tests. A failure that leaves no log keeps its object, and the link
// then fails on it.
void glCompileStage(uint32_t* shaderObject) {
    if (!*shaderObject) return;
    glEntryPoints.glCompileShader(*shaderObject);
    GLint status = GL_FALSE, logLength = 0;
    glEntryPoints.glGetShaderiv(*shaderObject, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE) return;
    glEntryPoints.glGetShaderiv(*shaderObject, GL_INFO_LOG_LENGTH, &logLength);
    if (logLength > 0) {
        glEntryPoints.glDeleteShader(*shaderObject);
        *shaderObject = 0;
    }
}

// Attribute pointers of the shader's inputs over the buffer's own layout.
bool bindVertexAttributes(const Shader* shader, uint32_t vertexBuffer) {
    if (vertexBuffer >= glRenderer.vertexBuffers.count) return false;
    const GlVertexBuffer& buffer = glRenderer.vertexBuffers[vertexBuffer];
    // Must come before the pointer calls: each of them records the buffer bound to GL_ARRAY_BUFFER
    // at that moment.
    glEntryPoints.glBindBuffer(GL_ARRAY_BUFFER, buffer.buffer);
    // The format table counts in four-byte units and GL wants bytes, so a stride of 8 becomes 32.
    // The stride comes from the buffer's format while the offsets below come from the shader's, so
    // both formats must place the shared channels alike.
    GLsizei stride = GLsizei(vertexStride(int32_t(buffer.format)) * 4);
    for (uint32_t i = 0; i < shader->inputCount && shader->inputs; i++) {
        const VertexInputElement& e = shader->inputs[i];
        // The linker gives -1 to an input the program does not use; cast to GLuint it would be an
        // attribute index out of range.
        if (e.location < 0) continue;
        const void* offset = reinterpret_cast<const void*>(uintptr_t(e.offset));
        if (e.kind == kGlInputInteger)
            glEntryPoints.glVertexAttribIPointer(GLuint(e.location), e.components, GL_INT, stride, offset);
        else if (e.kind == kGlInputUnorm4x8)
            glEntryPoints.glVertexAttribPointer(GLuint(e.location), e.components * 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                                                offset);
        else
            glEntryPoints.glVertexAttribPointer(GLuint(e.location), e.components, GL_FLOAT, GL_FALSE, stride, offset);
    }
    return true;
}

// The shader, its record and its buffers are all usable for a draw.
GlShaderRecord* glDrawable(Shader* shader, uint32_t indexBuffer, uint32_t vertexBuffer) {
    GlShaderRecord* record = glShaderRecordOf(shader);
    if (!record || !record->program) return nullptr;
    // Buffer ids are plain indices into these arrays, and the draws index with them unchecked
    // after this test.
    if (indexBuffer >= glRenderer.indexBuffers.count || vertexBuffer >= glRenderer.vertexBuffers.count) return nullptr;
    return record;
}

// Skips the GL call when the buffer is already bound. This holds only while every other place that
// changes the element-array binding also updates boundIndexBuffer. The id must have passed
// glDrawable.
void glBindIndexBufferFor(Renderer* r, uint32_t indexBuffer) {
    if (r->boundIndexBuffer == indexBuffer) return;
    glEntryPoints.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, glRenderer.indexBuffers[indexBuffer].buffer);
    r->boundIndexBuffer = indexBuffer;
}

// Enabled arrays belong to the context, not to the program. A shader's arrays are therefore
// switched off before another shader takes over or its own input list is replaced; otherwise a
// later draw could still fetch from them.
void glSetAttributeArrays(const Shader* shader, bool enable) {
    for (uint32_t i = 0; i < shader->inputCount && shader->inputs; i++) {
        int32_t location = shader->inputs[i].location;
        if (location < 0) continue;
        if (enable)
            glEntryPoints.glEnableVertexAttribArray(GLuint(location));
        else
            glEntryPoints.glDisableVertexAttribArray(GLuint(location));
    }
}

// The line holding the '#version' directive, or null; '#' and 'version' may have blanks
// before and between them.
const char* glVersionLine(const char* source) {
    for (const char* line = source; *line;) {
        // A second pointer skips the blanks, so that the result is the start of the line and not
        // the '#'.
        const char* c = line;
        while (*c == ' ' || *c == '\t') c++;
        if (*c == '#') {
            c++;
            while (*c == ' ' || *c == '\t') c++;
            if (std::strncmp(c, "version", 7) == 0) return line;
        }
        const char* next = std::strchr(line, '\n');
        if (!next) break;
        // After a final line feed this points at the terminator, which ends the loop.
        line = next + 1;
    }
    return nullptr;
}

// Compiles the record's stages and links them; the inputs and uniform locations come from
// the linked program. 0 when it does not link.
uint32_t compileAndLinkProgram(Shader* shader, GlShaderRecord* record) {
    const uint32_t program = glEntryPoints.glCreateProgram();
    glCompileStage(&record->vertexShader);
    glCompileStage(&record->fragmentShader);
    if (record->vertexShader) glEntryPoints.glAttachShader(program, record->vertexShader);
    if (record->fragmentShader) glEntryPoints.glAttachShader(program, record->fragmentShader);
    glEntryPoints.glLinkProgram(program);
    GLint linked = GL_FALSE;
    glEntryPoints.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    // Both stages are required even if the link reports success, because a stage that failed to
    // compile was never attached.
    if (linked != GL_TRUE || !record->vertexShader || !record->fragmentShader) {
        // A program that never linked cannot be put in use; drawing with it would draw
        // with whatever program was in use before.
        glEntryPoints.glDeleteProgram(program);
        return 0;
    }

    VertexInputElement inputs[kMaxInputs];
    const char* names[kMaxInputs];
    // An unknown format gives 0 inputs, and the shader's existing list is then left alone.
    uint32_t n = glVertexInputsOf(record->vertexFormat, inputs, names);
    if (n) {
        auto* list = static_cast<VertexInputElement*>(std::malloc(n * sizeof(VertexInputElement)));
        if (list) {
            for (uint32_t i = 0; i < n; i++) {
                list[i] = inputs[i];
                // Attribute locations exist only after a successful link, which is why
                // glVertexInputsOf leaves them at -1 and they are asked for here.
                list[i].location = glEntryPoints.glGetAttribLocation(program, names[i]);
            }
            std::free(shader->inputs);
            shader->inputs = list;
            shader->inputCount = n;
        }
    }
    // From here on offset means a location in this program, replacing the value given to
    // setShaderInputInRenderer. Each relink has to refresh it, as locations may differ between
    // programs.
    for (uint32_t i = 0; i < shader->uniformCount; i++)
        shader->uniforms[i].offset = glEntryPoints.glGetUniformLocation(program, shader->uniforms[i].name);
    return program;
}

}  // namespace

// The pointer leads into a growing array, so it must not be kept across a push of another record.
// An index at or past the count gives null, as for a shader kept from before cleanupRenderer
// emptied the array.
GlShaderRecord* glShaderRecordOf(Shader* shader) {
    if (!shader || shader->record >= glRenderer.shaderRecords.count) return nullptr;
    return &glRenderer.shaderRecords[shader->record];
}

// Returns a malloc'd copy of the source with defineLine inserted, which the caller frees, or null
// when memory runs out. For "#version 330\nvoid main(){}" the line feed is at index 12, so head is
// 13 and the define starts right before "void".
char* glStageSource(const char* source, const char* defineLine) {
    size_t length = std::strlen(source);
    size_t defineLength = std::strlen(defineLine);
    // The define goes after the '#version' line, which must stay first; a '#' in a comment
    // above it does not count. Without one it goes after the line holding the first '#'; a
    // source without any gets the define first, and a last line without a line feed gets
    // one before the define.
    const char* split = glVersionLine(source);
    if (!split) split = std::strchr(source, '#');
    size_t head = 0;
    bool addLineFeed = false;
    if (split) {
        const char* lineEnd = std::strchr(split, '\n');
        if (lineEnd) {
            head = size_t(lineEnd - source) + 1;
        } else {
            head = length;
            addLineFeed = true;
        }
    }
    // The two extra bytes are for the line feed that may be added and for the terminator.
    char* text = static_cast<char*>(std::malloc(length + defineLength + 2));
    if (!text) return nullptr;
    char* out = text;
    std::memcpy(out, source, head);
    out += head;
    if (addLineFeed) *out++ = '\n';
    std::memcpy(out, defineLine, defineLength);
    out += defineLength;
    // When a line feed was added, head equals length and this copies nothing.
    std::memcpy(out, source + head, length - head);
    out += length - head;
    *out = 0;
    return text;
}

// Writes one entry per channel the format has, in table order, and returns how many. Both output
// arrays need room for kMaxInputs entries. The names are string literals, so the pointers stay
// valid after the return.
uint32_t glVertexInputsOf(uint32_t format, VertexInputElement* out, const char** names) {
    if (format >= uint32_t(kVertexFormatCount)) return 0;
    const VertexFormatTable& t = kVertexFormats;
    struct Channel {
        const char* name;
        int32_t offset;
        int32_t components;
        uint32_t kind;
    };
    // A one-float colour carries four normalised bytes.
    const Channel channels[kMaxInputs] = {
        {"inVertex", t.positionOffset[format], t.positionFloats[format], kGlInputFloat},
        {"inTexCoord", t.texcoordOffset[format], 2, kGlInputFloat},
        {"inColor", t.colourOffset[format], t.colourFloats[format],
         t.colourFloats[format] == 1 ? kGlInputUnorm4x8 : kGlInputFloat},
        {"inNormal", t.normalOffset[format], 3, kGlInputFloat},
        {"inJoints", t.jointsOffset[format], 4, kGlInputInteger},
        {"inWeights", t.weightsOffset[format], 4, kGlInputFloat},
        {"inMeshIndex", t.meshIndexOffset[format], 1, kGlInputInteger},
    };
    uint32_t n = 0;
    for (const Channel& c : channels) {
        // A negative offset marks a channel the format lacks.
        if (c.offset < 0) continue;
        // Table offsets count four-byte units, so an offset of 6 becomes byte 24.
        out[n] = VertexInputElement{-1, uint16_t(c.components), c.kind, uint64_t(c.offset) * 4u};
        names[n] = c.name;
        n++;
    }
    return n;
}

extern "C" {

//-- Shaders -------------------------------------------------------------------------------

bool loadShaderFromSourceInRenderer(Renderer*, Shader* shader, const char* source) {
    if (!shader || !source) return false;
    // A reload keeps its record, and with it the vertex format and the linked program. A new
    // record is added only when the shader has none or its index no longer fits the array.
    if (shader->record == kInvalidId || shader->record >= glRenderer.shaderRecords.count) {
        GlShaderRecord record = {};
        record.lastIndexBuffer = kInvalidId;
        for (uint32_t& id : record.textureIds) id = kInvalidId;
        glRenderer.shaderRecords.push(record);
        shader->record = glRenderer.shaderRecords.count - 1;
    }
    // Taken after the push, which can move the array.
    GlShaderRecord& record = glRenderer.shaderRecords[shader->record];
    // A reload replaces the stages; the old objects would otherwise live on unreachable.
    if (record.vertexShader) glEntryPoints.glDeleteShader(record.vertexShader);
    if (record.fragmentShader) glEntryPoints.glDeleteShader(record.fragmentShader);
    record.vertexShader = glEntryPoints.glCreateShader(GL_VERTEX_SHADER);
    record.fragmentShader = glEntryPoints.glCreateShader(GL_FRAGMENT_SHADER);
    // Both stages share one source, and the define tells it which stage is being compiled. Its own
    // line feed keeps the following source line out of the directive.
    char* vertexText = glStageSource(source, "#define VERTEX_SHADER_SOURCE\n");
    if (vertexText) glEntryPoints.glShaderSource(record.vertexShader, 1, &vertexText, nullptr);
    // glShaderSource has copied the text, so it can be freed before the compile.
    std::free(vertexText);
    char* fragmentText = glStageSource(source, "#define FRAGMENT_SHADER_SOURCE\n");
    if (fragmentText) glEntryPoints.glShaderSource(record.fragmentShader, 1, &fragmentText, nullptr);
    std::free(fragmentText);
    return true;
}

// Sets the vertex format and replaces the uniform list with deep copies, so the caller's array and
// names may go away afterwards. Call it after the source is loaded, since without a record the
// format is not stored, and before compileShaderInRenderer, which turns both into locations.
void setShaderInputInRenderer(Renderer*, Shader* shader, uint32_t format, const UniformDesc* uniforms, uint32_t count) {
    if (!shader) return;
    if (GlShaderRecord* record = glShaderRecordOf(shader)) record->vertexFormat = format;
    if (shader->uniforms) {
        for (uint32_t i = 0; i < shader->uniformCount; i++) std::free(const_cast<char*>(shader->uniforms[i].name));
        std::free(shader->uniforms);
    }
    shader->uniforms = nullptr;
    shader->uniformCount = 0;
    if (!uniforms || !count) return;
    shader->uniforms = static_cast<UniformDesc*>(std::calloc(count, sizeof(UniformDesc)));
    if (!shader->uniforms) return;
    // Set only once the array exists, so loops up to uniformCount never index a null list.
    shader->uniformCount = count;
    for (uint32_t i = 0; i < count; i++) {
        shader->uniforms[i].offset = uniforms[i].offset;
        shader->uniforms[i].size = uniforms[i].size;
        const char* name = uniforms[i].name ? uniforms[i].name : "";
        size_t length = std::strlen(name) + 1;
        char* copy = static_cast<char*>(std::malloc(length));
        if (copy) std::memcpy(copy, name, length);
        shader->uniforms[i].name = copy;
    }
}

bool compileShaderInRenderer(Renderer* r, Shader* shader) {
    GlShaderRecord* record = glShaderRecordOf(shader);
    if (record) {
        // The shader in use changes program under the caller: the new one (or none) is put
        // in use, with its own attribute arrays.
        const bool current = r && r->currentShader == shader;
        // Must run before the link, which replaces the input list: the old locations are needed to
        // switch off the right arrays.
        if (current) glSetAttributeArrays(shader, false);
        if (record->program) glEntryPoints.glDeleteProgram(record->program);
        record->program = compileAndLinkProgram(shader, record);
        if (current) {
            glEntryPoints.glUseProgram(record->program);
            glSetAttributeArrays(shader, true);
        }
        if (record->program) return true;
    }
    // Without a program (no source, or no link) no location is valid; the caller's offsets
    // would be sent to whatever program is in use.
    for (uint32_t i = 0; shader && shader->uniforms && i < shader->uniformCount; i++) shader->uniforms[i].offset = -1;
    return false;
}

void bindShaderInRenderer(Renderer* r, Shader* shader) {
    if (!shader || shader == r->currentShader) return;
    GlShaderRecord* record = glShaderRecordOf(shader);
    if (record) {
        // Forgets which index buffer and textures this shader last used, so nothing remembered
        // from an earlier binding counts as current.
        record->lastIndexBuffer = kInvalidId;
        for (uint32_t& id : record->textureIds) id = kInvalidId;
    }
    // With no previous shader these match no real mode, so the first bind sets both cull and blend
    // state. Later binds compare only with the previous shader's modes, not with GL itself.
    uint32_t previousCull = kInvalidId, previousBlend = kInvalidId;
    if (Shader* previous = r->currentShader) {
        previousCull = previous->cullMode;
        previousBlend = previous->blendMode;
        glSetAttributeArrays(previous, false);
    }
    glEntryPoints.glUseProgram(record ? record->program : 0);
    if (shader->cullMode != previousCull) {
        // Both culling modes leave glCullFace alone and change only which winding counts as front:
        // counter-clockwise for kCullBack, clockwise for kCullFront.
        if (shader->cullMode == kCullBack) {
            glEnable(GL_CULL_FACE);
            glFrontFace(GL_CCW);
        } else if (shader->cullMode == kCullFront) {
            glEnable(GL_CULL_FACE);
            glFrontFace(GL_CW);
        } else {
            glDisable(GL_CULL_FACE);
        }
    }
    if (shader->blendMode != previousBlend) {
        // Only the factors change here, as initRenderer enabled blending itself. Any other mode
        // keeps the factors already set.
        if (shader->blendMode == kBlendAlpha)
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        else if (shader->blendMode == kBlendPremultiplied)
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        else if (shader->blendMode == kBlendThird)
            glBlendFunc(GL_ONE, GL_ONE);
    }
    r->currentShader = shader;
    glSetAttributeArrays(shader, true);
}

//-- Uniforms ------------------------------------------------------------------------------

void sendMatrix4x4ToShaderInRenderer(Renderer*, Shader* shader, const char* name, const float* matrix) {
    int32_t location = findUniformLocation(shader, name);
    // glUniform calls write to the program in use, so the shader must be bound first; this holds
    // for all the send functions. GL_FALSE means the matrix is passed in column-major order.
    if (location != -1) glEntryPoints.glUniformMatrix4fv(location, 1, GL_FALSE, matrix);
}

void sendMatrix3x3ToShaderInRenderer(Renderer*, Shader* shader, const char* name, const float* matrix) {
    int32_t location = findUniformLocation(shader, name);
    if (location != -1) glEntryPoints.glUniformMatrix3fv(location, 1, GL_FALSE, matrix);
}

void sendSkeletonToShaderInRenderer(Renderer*, Shader* shader, const char* name, const float* matrices,
                                    uint32_t count) {
    int32_t location = findUniformLocation(shader, name);
    // The count is in matrices, not floats: 50 of them read 800 floats from the caller's array.
    if (location != -1) glEntryPoints.glUniformMatrix4fv(location, GLsizei(count), GL_FALSE, matrices);
}

void sendFloatToShaderInRenderer(Renderer*, Shader* shader, const char* name, float value) {
    int32_t location = findUniformLocation(shader, name);
    if (location != -1) glEntryPoints.glUniform1f(location, value);
}

void sendVector2DToShaderInRenderer(Renderer*, Shader* shader, const char* name, Vector2 value) {
    int32_t location = findUniformLocation(shader, name);
    if (location != -1) glEntryPoints.glUniform2f(location, value.x, value.y);
}

void sendVector3DToShaderInRenderer(Renderer*, Shader* shader, const char* name, const Vector3* value) {
    int32_t location = findUniformLocation(shader, name);
    if (location != -1 && value) glEntryPoints.glUniform3f(location, value->x, value->y, value->z);
}

void sendVector4DToShaderInRenderer(Renderer*, Shader* shader, const char* name, const float* value) {
    int32_t location = findUniformLocation(shader, name);
    if (location != -1 && value) glEntryPoints.glUniform4f(location, value[0], value[1], value[2], value[3]);
}

//-- Draws ---------------------------------------------------------------------------------

void drawIndexedInRenderer(Renderer* r, Shader* shader, uint32_t indexBuffer, uint32_t vertexBuffer) {
    // The draw does not put the shader's program in use; bindShaderInRenderer must have done so.
    GlShaderRecord* record = glDrawable(shader, indexBuffer, vertexBuffer);
    if (!record) return;
    bindVertexAttributes(shader, vertexBuffer);
    record->lastIndexBuffer = indexBuffer;
    glBindIndexBufferFor(r, indexBuffer);
    glDrawElements(GL_TRIANGLES, GLsizei(glRenderer.indexBuffers[indexBuffer].indexCount), GL_UNSIGNED_INT, nullptr);
}

void drawIndexedSubIndexSetInRenderer(Renderer* r, Shader* shader, uint32_t indexBuffer, uint32_t vertexBuffer,
                                      uint32_t firstIndex, uint32_t indexCount) {
    GlShaderRecord* record = glDrawable(shader, indexBuffer, vertexBuffer);
    if (!record) return;
    // Indices past the last upload would be read from outside the buffer's data.
    uint32_t available = glRenderer.indexBuffers[indexBuffer].indexCount;
    if (firstIndex >= available) return;
    // Subtracting avoids the overflow that firstIndex + indexCount could have. With 36 indices
    // available, a start of 30 and a count of 12, the count becomes 6.
    if (indexCount > available - firstIndex) indexCount = available - firstIndex;
    bindVertexAttributes(shader, vertexBuffer);
    // The element-array binding follows the buffer actually bound, which uploads and other
    // shaders' draws change too, not only this shader's last draw.
    record->lastIndexBuffer = indexBuffer;
    glBindIndexBufferFor(r, indexBuffer);
    // The last argument is a byte offset into the bound index buffer: index 30 of four bytes each
    // starts at byte 120.
    glDrawElements(GL_TRIANGLES, GLsizei(indexCount), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(uintptr_t(firstIndex) * 4u));
}

}  // extern "C"
