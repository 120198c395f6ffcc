// Definitions of all interface functions for tests, generated from the one list of names.
// Each call is recorded generically (scalars by parameter name, the text argument, shader,
// vectors); the functions whose effect tests look at have their own behaviour below.
#include "support/recording_renderer.h"

#include <algorithm>
#include <type_traits>

#include "engine/vertex_format.h"

namespace recording {
namespace {

// Ids handed out like a backend's: lowest unused first, released ids reused last in, first out.
struct IdPool {
    // The lowest id not yet handed out; it only grows, so ids below it are either in use or in the
    // released list.
    uint32_t next = 0;
    std::vector<uint32_t> released;

    // Takes the most recently released id before a new one: after handing out 0, 1 and 2 and
    // getting back 0 and then 2, the next three takes give 2, 0 and 3.
    uint32_t take() {
        if (!released.empty()) {
            uint32_t id = released.back();
            released.pop_back();
            return id;
        }
        return next++;
    }
    void give(uint32_t id) {
        // The invalid id is dropped here, so updatedId can give back what it was passed without
        // checking it. Each id should come back once per take, since a second entry would hand it
        // out twice.
        if (id != kInvalidId) released.push_back(id);
    }
};

// Everything the backend remembers between calls. Each pool counts from 0 by itself, so a vertex
// buffer and an index buffer can both be id 0. Textures, samplers set by pointer and the
// attachments of render targets and shadow maps all draw on the one texture pool.
struct State {
    std::vector<Call> calls;
    Options options;
    IdPool vertexBuffers, indexBuffers, textures, targets, shaders, olderBuffers;
    uint32_t lastOlderBuffer = kInvalidId;
    uint32_t uniformCounter = 0;
    bool depthTest = true, depthMask = true;
    std::vector<ResizeCallback> resizeCallbacks;
};

State& state() {
    // Constructed on first use, so an interface function may be called before other static objects
    // are ready.
    static State s;
    return s;
}

// Parameter names from the stringified argument list "(r, id, vertexCount, ...)".
std::vector<std::string> parameterNames(const char* args) {
    // "(r, id, vertexCount)" gives r, id and vertexCount: the closing parenthesis ends the last
    // name as a comma ends the others. "()" gives one empty name, which no argument asks for.
    std::vector<std::string> names;
    std::string current;
    for (const char* p = args; *p; ++p) {
        if (*p == '(' || *p == ' ') continue;
        if (*p == ',' || *p == ')') {
            names.push_back(current);
            current.clear();
        } else {
            current += *p;
        }
    }
    return names;
}

// The type is compared exactly and chosen at compile time. Integers go into the map under their
// names, while floats and vector components are appended in argument order without names.
template <typename T>
void captureArgument(Call& c, const std::string& name, T value) {
    if constexpr (std::is_same_v<T, Shader*>) {
        c.shader = value;
    } else if constexpr (std::is_same_v<T, const char*>) {
        if (value) c.text = value;
    } else if constexpr (std::is_integral_v<T>) {
        // Widening keeps the value of the argument's own type: an int32_t of -1 stays -1, but a
        // uint32_t with all bits set becomes 4294967295.
        c.ints[name] = int64_t(value);
    } else if constexpr (std::is_same_v<T, float>) {
        c.floats.push_back(value);
    } else if constexpr (std::is_same_v<T, Vector2>) {
        c.floats.insert(c.floats.end(), {value.x, value.y});
    } else if constexpr (std::is_same_v<T, const Vector3*>) {
        if (value) c.floats.insert(c.floats.end(), {value->x, value->y, value->z});
    }
    // Other pointers (render context, data blocks, records) are taken by the behaviours below.
}

// Appends the call before its behaviour runs, so calls stand in the order they were made, ahead of
// those a behaviour causes. The returned reference holds only until the next call is recorded. The
// comma fold runs left to right and takes a name for each argument, even one that is not stored,
// which keeps names and values aligned.
template <typename... A>
Call& record(const char* function, const std::vector<std::string>& names, A... args) {
    Call& c = state().calls.emplace_back();
    c.function = function;
    size_t i = 0;
    (void)i;
    (captureArgument(c, i < names.size() ? names[i++] : std::string(), args), ...);
    return c;
}

void copyFloats(Call& c, const float* data, size_t count) {
    if (data) c.floats.insert(c.floats.end(), data, data + count);
}

// A count of floats, not bytes: two vertices with a stride of 3 give 6. A format outside the table
// gives 0, so nothing is read from the vertex data.
size_t vertexFloats(uint32_t vertexCount, uint32_t format) {
    return format < uint32_t(kVertexFormatCount) ? size_t(vertexCount) * size_t(vertexStride(int32_t(format))) : 0;
}

// Turns an interface function's number into a type, so that overload resolution picks its
// behaviour at compile time.
template <int N>
struct Tag {};

// Functions without a behaviour of their own return zero, false or null.
struct Nothing {
    template <typename T>
    operator T() const {
        return T{};
    }
};

// The fallback for numbers without an overload. An overload below wins only if its parameter types
// match the interface function's exactly. With a uint32_t where the list has an int32_t, this
// template would be the better match and the behaviour would silently not run.
template <int N, typename... A>
Nothing behave(Tag<N>, Call&, A...) {
    return {};
}

// Lets a test make initialisation fail through the options.
bool behave(Tag<1>, Call&, Renderer*, DisplaySettings*, const char*) {
    return state().options.initResult;
}

// The depth switches are kept only to be read back by 53 and 54; both start out true.
void behave(Tag<3>, Call&, Renderer*, bool enable) {
    state().depthTest = enable;
}
void behave(Tag<8>, Call&, Renderer*, bool enable) {
    state().depthMask = enable;
}

// Only stores the size and marks it pending. The callbacks run in 44, so a test sees them after
// the next frame begins.
void behave(Tag<10>, Call&, Renderer* r, int32_t width, int32_t height) {
    r->width = width;
    r->height = height;
    r->resizePending = 1;
}

// Remembers the id as well as returning it, because 21 reports the latest one without taking
// another.
uint32_t behave(Tag<20>, Call& c, Renderer*, uint32_t) {
    state().lastOlderBuffer = c.result = state().olderBuffers.take();
    return c.result;
}
uint32_t behave(Tag<21>, Call&, Renderer*) {
    return state().lastOlderBuffer;
}
uint32_t behave(Tag<22>, Call& c, Renderer*, uint32_t) {
    return c.result = state().indexBuffers.take();
}

uint32_t behave(Tag<23>, Call& c, Renderer*, uint32_t vertexCount, const float* vertices, uint32_t format) {
    copyFloats(c, vertices, vertexFloats(vertexCount, format));
    return c.result = state().vertexBuffers.take();
}

// The fresh id is taken before the old one is given back; in the other order the pool would return
// the same id at once. With only id 0 in use, a moving update returns 1, and 0 is free for the
// next create.
uint32_t updatedId(IdPool& pool, uint32_t id) {
    if (id == kInvalidId || state().options.updatesMoveIds) {
        uint32_t fresh = pool.take();
        pool.give(id);
        return fresh;
    }
    return id;
}

uint32_t behave(Tag<24>, Call& c, Renderer*, uint32_t id, uint32_t vertexCount, const float* vertices,
                uint32_t format) {
    copyFloats(c, vertices, vertexFloats(vertexCount, format));
    return c.result = updatedId(state().vertexBuffers, id);
}
// The number after the id is recorded but does not shift the data: the call keeps just the
// vertices passed, not the merged contents of the buffer.
uint32_t behave(Tag<25>, Call& c, Renderer*, uint32_t id, uint32_t, uint32_t vertexCount, const float* vertices,
                uint32_t format) {
    copyFloats(c, vertices, vertexFloats(vertexCount, format));
    return c.result = updatedId(state().vertexBuffers, id);
}

uint32_t behave(Tag<28>, Call& c, Renderer*, uint32_t indexCount, const uint32_t* indices) {
    if (indices) c.indices.assign(indices, indices + indexCount);
    return c.result = state().indexBuffers.take();
}
uint32_t behave(Tag<29>, Call& c, Renderer*, uint32_t id, uint32_t indexCount, const uint32_t* indices) {
    if (indices) c.indices.assign(indices, indices + indexCount);
    return c.result = updatedId(state().indexBuffers, id);
}

// Keeps width x height x bytesPerPixel bytes, 24 for 2 x 3 pixels of 4 bytes, whatever the mip
// level count, so the block must hold at least that many. A valid id is kept even when
// updatesMoveIds is set.
uint32_t behave(Tag<32>, Call& c, Renderer*, const uint8_t* pixels, uint64_t, uint16_t width, uint16_t height, uint32_t,
                uint32_t, uint32_t, uint16_t, uint16_t bytesPerPixel, uint32_t, uint32_t id) {
    if (pixels && state().options.keepPixels) c.pixels.assign(pixels, pixels + size_t(width) * height * bytesPerPixel);
    return c.result = id == kInvalidId ? state().textures.take() : id;
}

void behave(Tag<38>, Call&, Renderer*, uint32_t id) {
    state().indexBuffers.give(id);
}
void behave(Tag<39>, Call&, Renderer*, uint32_t id) {
    state().vertexBuffers.give(id);
}
uint32_t behave(Tag<42>, Call& c, Renderer*) {
    return c.result = state().textures.take();
}
// Counts up without reuse until reset, and the value is not stored in the call's result.
uint32_t behave(Tag<43>, Call&, Renderer*) {
    return state().uniformCounter++;
}

void behave(Tag<44>, Call&, Renderer* r) {
    if (!r->resizePending) return;
    // Iterates over a copy, since a callback may register or unregister callbacks and so change
    // the list. Such changes count from the next resize.
    for (const ResizeCallback& cb : std::vector<ResizeCallback>(state().resizeCallbacks))
        cb.fn(cb.user, r->width, r->height);
    r->resizePending = 0;
}

uint32_t behave(Tag<46>, Call&, Renderer*) {
    return state().options.maxTextureSize;
}
const char* behave(Tag<47>, Call&, Renderer*) {
    return state().options.shaderExtension;
}

void behave(Tag<48>, Call&, Renderer*, ResizeFunction fn, void* user) {
    state().resizeCallbacks.push_back({fn, user});
}
// Removes the first entry where both function and user pointer match, and does nothing if there is
// none. The last entry fills the gap, so the order of callbacks may change.
void behave(Tag<49>, Call&, Renderer*, ResizeFunction fn, void* user) {
    auto& list = state().resizeCallbacks;
    for (size_t i = 0; i < list.size(); i++) {
        if (list[i].fn == fn && list[i].user == user) {
            list[i] = list.back();
            list.pop_back();
            return;
        }
    }
}

bool behave(Tag<53>, Call&, Renderer*) {
    return state().depthTest;
}
bool behave(Tag<54>, Call&, Renderer*) {
    return state().depthMask;
}
void behave(Tag<55>, Call&, Renderer*, uint32_t id) {
    state().textures.give(id);
}

// Writes through the pointer only when it holds the invalid id, so later calls with the same
// variable keep its id. With a null pointer the call's result stays invalid.
void allocateTextureAt(Call& c, uint32_t* id) {
    if (!id) return;
    if (*id == kInvalidId) *id = state().textures.take();
    c.result = *id;
}
void behave(Tag<56>, Call& c, Renderer*, uint32_t* id, bool) {
    allocateTextureAt(c, id);
}
void behave(Tag<57>, Call& c, Renderer*, uint32_t* id, uint32_t) {
    allocateTextureAt(c, id);
}

// Attachments that already have ids are kept, but each call takes a new target id. The size is
// added by hand because the structure pointer itself is not captured.
void behave(Tag<61>, Call& c, Renderer*, RenderTexture* target) {
    if (target->colourTexture == kInvalidId) target->colourTexture = state().textures.take();
    if (target->depthTexture == kInvalidId) target->depthTexture = state().textures.take();
    target->target = c.result = state().targets.take();
    c.ints["width"] = target->width;
    c.ints["height"] = target->height;
}
void behave(Tag<63>, Call&, Renderer*, RenderTexture* target) {
    target->bound = 1;
}
void behave(Tag<64>, Call&, Renderer*, RenderTexture* target) {
    target->bound = 0;
}

// Returns the depth texture's id; the target's id is found only in the map.
uint32_t behave(Tag<66>, Call& c, Renderer*, ShadowMap* map) {
    if (map->depthTexture == kInvalidId) map->depthTexture = state().textures.take();
    map->depthTargetIndex = state().targets.take();
    return c.result = map->depthTexture;
}

// The matrix and vector sends differ in how many floats they read: 16 for a 4x4 matrix, 9 for a
// 3x3, 4 for a vector, and 16 times the count for arrays.
void behave(Tag<72>, Call& c, Renderer*, Shader*, const char*, const float* m) {
    copyFloats(c, m, 16);
}
void behave(Tag<73>, Call& c, Renderer*, Shader*, const char*, const float* m, uint32_t) {
    copyFloats(c, m, 16);
}
void behave(Tag<74>, Call& c, Renderer*, Shader*, const char*, const float* m) {
    copyFloats(c, m, 9);
}
void behave(Tag<75>, Call& c, Renderer*, Shader*, const char*, const float* m, uint32_t count) {
    copyFloats(c, m, size_t(count) * 16);
}
void behave(Tag<76>, Call& c, Renderer*, Shader*, const char*, const float* m, uint32_t count, uint32_t) {
    copyFloats(c, m, size_t(count) * 16);
}
void behave(Tag<84>, Call& c, Renderer*, Shader*, const char*, const float* v) {
    copyFloats(c, v, 4);
}

void behave(Tag<86>, Call& c, Renderer*, Shader*, uint32_t, const UniformDesc* uniforms, uint32_t count) {
    // A missing name is kept as an empty string, so positions still match the uniform array.
    for (uint32_t i = 0; uniforms && i < count; i++) c.uniforms.push_back(uniforms[i].name ? uniforms[i].name : "");
}

// Compiles nothing and always succeeds. A shader that already has a record keeps it, so loading it
// again takes no new id.
bool behave(Tag<91>, Call&, Renderer*, Shader* shader, const char*) {
    if (shader->record == kInvalidId) shader->record = state().shaders.take();
    return true;
}
bool behave(Tag<92>, Call&, Renderer*, Shader*) {
    return true;
}
void behave(Tag<93>, Call&, Renderer* r, Shader* shader) {
    r->currentShader = shader;
}

}  // namespace

// Call references and pointers obtained earlier become invalid, but the reference from options()
// stays good and then shows the defaults.
void reset() {
    state() = State();
}
Options& options() {
    return state().options;
}
const std::vector<Call>& calls() {
    return state().calls;
}

std::vector<std::string> functionNames() {
    std::vector<std::string> names;
    for (const Call& c : state().calls) names.push_back(c.function);
    return names;
}

// The pointers lead into the live list, so use them before the next interface call, which may move
// it.
std::vector<const Call*> callsTo(const std::string& function) {
    std::vector<const Call*> found;
    for (const Call& c : state().calls)
        if (c.function == function) found.push_back(&c);
    return found;
}

const Call* lastCallTo(const std::string& function) {
    const auto& all = state().calls;
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->function == function) return &*it;
    return nullptr;
}

}  // namespace recording

// Placed before a parenthesised argument list, it removes the parentheses and adds a leading comma
// only if there are arguments: (r, id) becomes ", r, id" and () becomes nothing.
#define RECORDING_COMMA_ARGS(...) __VA_OPT__(, ) __VA_ARGS__

// The interface itself. The Call reference is re-fetched after the behaviour runs, since a
// behaviour (a resize callback) may record further calls and move the list.
#define RENDERER_API_FUNCTION(number, name, result, params, args, e, gl)                                 \
    extern "C" result name params {                                                                      \
        static const std::vector<std::string> names = recording::parameterNames(#args);                  \
        size_t recordedAt_ = recording::state().calls.size();                                            \
        recording::record(#name, names RECORDING_COMMA_ARGS args);                                       \
        return static_cast<result>(recording::behave(                                                    \
            recording::Tag<number>{}, recording::state().calls[recordedAt_] RECORDING_COMMA_ARGS args)); \
    }
#include "engine/renderer_api/renderer_api_list.h"
#undef RENDERER_API_FUNCTION
