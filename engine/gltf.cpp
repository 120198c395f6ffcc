// The glTF document reader and the node hierarchy walks.
#include "engine/gltf.h"

#include <rapidjson/document.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

using JsonValue = rapidjson::Value;

namespace {

// Reads members with the document's conventions and remembers the first shape error (a member
// of the wrong JSON type, an array too short, an index outside its array); the parse then fails.
struct JsonReader {
    // Once cleared this is not set again. The readers below still return a harmless value after an
    // error, so callers can read on and test the flag at a few points instead of after each
    // member.
    bool ok = true;

    // Returns false so that a reader with a bool result can record the error and leave in one
    // statement.
    bool fail() {
        ok = false;
        return false;
    }

    // Null has two meanings here: the member is absent, which is no error, or the parent is not an
    // object, which clears ok. The pointer leads into the parsed tree and is valid only while that
    // tree lives.
    const JsonValue* member(const JsonValue& object, const char* name) {
        if (!object.IsObject()) {
            fail();
            return nullptr;
        }
        auto it = object.FindMember(name);
        return it == object.MemberEnd() ? nullptr : &it->value;
    }

    // Integers keep their low 32 bits; a number written with a fraction gives its integer part.
    uint32_t toU32(const JsonValue& v) {
        // Negative integers miss this test and take the next one, where -1 becomes 4294967295; i32
        // casts that back to -1. A value such as 4294967297 keeps its low bits and gives 1.
        if (v.IsUint64()) return uint32_t(v.GetUint64());
        if (v.IsInt64()) return uint32_t(v.GetInt64());
        if (v.IsDouble()) {
            double d = v.GetDouble();
            // Converting a double outside the int64 range is undefined in C++, so the range is
            // tested before the cast. 3.7 gives 3, and -1.0 ends as 4294967295 like the integer
            // -1.
            if (std::isfinite(d) && d > -9.2e18 && d < 9.2e18) return uint32_t(int64_t(d));
        }
        fail();
        return 0;
    }
    float toF32(const JsonValue& v) {
        if (v.IsNumber()) return float(v.GetDouble());
        fail();
        return 0.0f;
    }

    uint32_t u32(const JsonValue& object, const char* name, uint32_t absent = 0) {
        const JsonValue* v = member(object, name);
        return v ? toU32(*v) : absent;
    }
    // The default of -1 marks a missing index. Since toU32 keeps only the low 32 bits, a written
    // 4294967295 gives the same -1.
    int32_t i32(const JsonValue& object, const char* name, int32_t absent = -1) {
        const JsonValue* v = member(object, name);
        return v ? int32_t(toU32(*v)) : absent;
    }
    float f32(const JsonValue& object, const char* name, float absent = 0.0f) {
        const JsonValue* v = member(object, name);
        return v ? toF32(*v) : absent;
    }
    // Unlike the typed readers, a present member of another type counts as false and does not fail
    // the parse.
    bool boolean(const JsonValue& object, const char* name) {
        const JsonValue* v = member(object, name);
        return v && v->IsTrue();
    }
    // Null when missing; a present member must pass the type test `is`.
    const JsonValue* typed(const JsonValue& parent, const char* name, bool (JsonValue::*is)() const) {
        // A member written as JSON null is present, so it fails the type test rather than counting
        // as missing.
        const JsonValue* v = member(parent, name);
        if (v && !(v->*is)()) {
            fail();
            return nullptr;
        }
        return v;
    }
    const JsonValue* array(const JsonValue& parent, const char* name) {
        return typed(parent, name, &JsonValue::IsArray);
    }
    const JsonValue* object(const JsonValue& parent, const char* name) {
        return typed(parent, name, &JsonValue::IsObject);
    }
    // The text belongs to the tree, so it may be compared or copied during the parse but not kept
    // in a record; copy is for that.
    const char* string(const JsonValue& parent, const char* name) {
        const JsonValue* v = typed(parent, name, &JsonValue::IsString);
        return v ? v->GetString() : nullptr;
    }
    bool stringIs(const JsonValue& object, const char* name, const char* text) {
        const char* s = string(object, name);
        return s && std::strcmp(s, text) == 0;
    }
    // An owned copy, or null when missing.
    char* copy(const JsonValue& parent, const char* name) {
        const JsonValue* v = typed(parent, name, &JsonValue::IsString);
        if (!v) return nullptr;
        size_t n = v->GetStringLength();
        char* s = static_cast<char*>(std::malloc(n + 1));
        // Running out of memory ends the program, so null from copy means that the member is
        // missing or, with ok cleared, not a string.
        if (!s) std::abort();
        std::memcpy(s, v->GetString(), n);
        s[n] = 0;
        return s;
    }
    // Reads the first n numbers of a present array member; a shorter array is refused.
    bool floats(const JsonValue& object, const char* name, float* out, uint32_t n) {
        const JsonValue* a = array(object, name);
        if (!a) return false;
        if (a->Size() < n) return fail();
        for (uint32_t i = 0; i < n; i++) out[i] = toF32((*a)[i]);
        return true;
    }
    template <typename T>
    void appendU32s(const JsonValue& object, const char* name, Array<T>& out) {
        const JsonValue* a = array(object, name);
        if (!a) return;
        out.reserve(a->Size());
        for (const JsonValue& e : a->GetArray()) out.push(T(toU32(e)));
    }
    void appendF32s(const JsonValue& object, const char* name, Array<float>& out) {
        const JsonValue* a = array(object, name);
        if (!a) return;
        out.reserve(a->Size());
        for (const JsonValue& e : a->GetArray()) out.push(toF32(e));
    }
    // Every element of a top-level array must be an object.
    const JsonValue* objects(const JsonValue& root, const char* name) {
        const JsonValue* a = array(root, name);
        if (!a) return nullptr;
        for (const JsonValue& e : a->GetArray())
            if (!e.IsObject()) {
                fail();
                return nullptr;
            }
        return a;
    }
};

// An unknown code gives 0 and does not fail the parse; the accessor's elementSize then becomes 0,
// which users of the size must expect.
uint32_t componentSize(uint32_t componentType) {
    switch (componentType) {
        case 5120:
        case 5121:
            return 1;
        case 5122:
        case 5123:
            return 2;
        case 5125:
        case 5126:
            return 4;
        default:
            return 0;
    }
}

// A missing or unknown type gives 0 components, so the accessor gets no bounds and an elementSize
// of 0. The comparison is case-sensitive.
uint32_t componentCount(const char* type) {
    static const struct {
        const char* name;
        uint32_t count;
    } kTypes[] = {{"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT2", 4}, {"MAT3", 9}, {"MAT4", 16}};
    if (!type) return 0;
    for (const auto& t : kTypes)
        if (std::strcmp(type, t.name) == 0) return t.count;
    return 0;
}

// One bound from element `component` of "min" and "max"; zero when either is missing.
bool readAccessorBounds(JsonReader& r, GltfAccessorBound& out, uint32_t componentType, uint32_t component,
                        const JsonValue& accessor) {
    // The minimum lies at byte 0 and the maximum right behind it, each at the width of the
    // component type. For 5123 they take bytes 0-1 and 2-3, for 5126 bytes 0-3 and 4-7. Clearing
    // first leaves zeros for unused bytes, missing bounds and unknown component types.
    std::memset(out.bytes, 0, sizeof(out.bytes));
    const JsonValue* mn = r.array(accessor, "min");
    const JsonValue* mx = r.array(accessor, "max");
    if (!mn || !mx) return r.ok;
    // Both arrays need an entry for each component: a VEC3 whose "min" has two numbers fails when
    // component 2 is read.
    if (mn->Size() <= component || mx->Size() <= component) return r.fail();
    const JsonValue* v[2] = {&(*mn)[component], &(*mx)[component]};
    for (int i = 0; i < 2; i++) {
        switch (componentType) {
            case 5120:
            case 5121:
                // The narrowing keeps the low byte, so a signed -1 passes through toU32 as
                // 4294967295 and is stored as 0xFF, its one-byte two's complement form.
                out.bytes[i] = uint8_t(r.toU32(*v[i]));
                break;
            case 5122:
            case 5123: {
                uint16_t x = uint16_t(r.toU32(*v[i]));
                std::memcpy(out.bytes + 2 * i, &x, 2);
                break;
            }
            case 5125: {
                uint32_t x = r.toU32(*v[i]);
                std::memcpy(out.bytes + 4 * i, &x, 4);
                break;
            }
            case 5126: {
                float x = r.toF32(*v[i]);
                std::memcpy(out.bytes + 4 * i, &x, 4);
                break;
            }
            default:
                break;
        }
    }
    return r.ok;
}

// The copy of a buffer view that an accessor or image names; an index past the views fails.
GltfBufferView viewCopy(JsonReader& r, const JsonValue& object, const Array<GltfBufferView>& views, bool& present) {
    // This is what a caller gets when no view is named or the index is bad: all sizes and offsets
    // zero, target -1. The present flag tells a missing view from a real one.
    GltfBufferView view = {0, 0, 0, 0, -1};
    const JsonValue* v = r.member(object, "bufferView");
    present = v != nullptr;
    if (!v) return view;
    uint32_t index = r.toU32(*v);
    // With 3 views the valid indices are 0 to 2. A negative index also fails here, because -1
    // arrives as 4294967295.
    if (index >= views.count) {
        r.fail();
        return view;
    }
    return views[index];
}

// A missing reference leaves out as the caller set it, which for materials is index -1. A
// reference that is present but has no "index" gives texture 0 instead.
void readTextureRef(JsonReader& r, const JsonValue* info, GltfTextureRef& out) {
    if (!info) return;
    out.index = int32_t(r.u32(*info, "index"));
    out.texCoord = r.u32(*info, "texCoord");
}

void readMaterial(JsonReader& r, const JsonValue& e, GltfMaterial& m) {
    // The defaults must be in place before anything is read: floats and readTextureRef leave their
    // target alone when a member is missing, and f32 gets the current value as its fallback. Index
    // -1 stands for no texture.
    m = GltfMaterial{{1, 1, 1, 1},     {-1, 0},         1.0f, 1.0f, {-1, 0}, {-1, 0}, 1.0f, {-1, 0}, 1.0f, {-1, 0},
                     Vector3(0, 0, 0), GltfAlphaOpaque, 0.5f, false};
    const JsonValue* pbr = r.object(e, "pbrMetallicRoughness");
    if (!pbr) return;
    r.floats(*pbr, "baseColorFactor", m.baseColorFactor, 4);
    readTextureRef(r, r.object(*pbr, "baseColorTexture"), m.baseColorTexture);
    m.metallicFactor = r.f32(*pbr, "metallicFactor", m.metallicFactor);
    m.roughnessFactor = r.f32(*pbr, "roughnessFactor", m.roughnessFactor);
    readTextureRef(r, r.object(*pbr, "metallicRoughnessTexture"), m.metallicRoughnessTexture);
    if (const JsonValue* t = r.object(e, "normalTexture")) {
        readTextureRef(r, t, m.normalTexture);
        m.normalScale = r.f32(*t, "scale", m.normalScale);
    }
    if (const JsonValue* t = r.object(e, "occlusionTexture")) {
        readTextureRef(r, t, m.occlusionTexture);
        m.occlusionStrength = r.f32(*t, "strength", m.occlusionStrength);
    }
    readTextureRef(r, r.object(e, "emissiveTexture"), m.emissiveTexture);
    // Writes three floats starting at x, so it relies on x, y and z lying next to each other in
    // Vector3. The node readers for translation, rotation and scale rely on the same layout.
    r.floats(e, "emissiveFactor", &m.emissiveFactor.x, 3);
    // An unknown mode text keeps the opaque default and is not an error.
    if (const char* mode = r.string(e, "alphaMode")) {
        if (std::strcmp(mode, "OPAQUE") == 0)
            m.alphaMode = GltfAlphaOpaque;
        else if (std::strcmp(mode, "MASK") == 0)
            m.alphaMode = GltfAlphaMask;
        else if (std::strcmp(mode, "BLEND") == 0)
            m.alphaMode = GltfAlphaBlend;
    }
    m.alphaCutoff = r.f32(e, "alphaCutoff", m.alphaCutoff);
    m.doubleSided = r.boolean(e, "doubleSided");
}

void readNode(JsonReader& r, const JsonValue& e, GltfNode& node) {
    // Child indices are stored unchecked, since the number of nodes is not known while they are
    // being read. The hierarchy walks below therefore have to cope with indices past the end, with
    // cycles and with nodes that have several parents.
    r.appendU32s(e, "children", node.children);
    r.floats(e, "translation", &node.translation.x, 3);
    r.floats(e, "rotation", &node.rotation.x, 4);
    r.floats(e, "scale", &node.scale.x, 3);
    Matrix4 m;
    // Read after the three separate members so that a matrix, when present, replaces all of them.
    // The node keeps only position, scale and rotation, so the matrix is taken apart here and not
    // stored.
    if (r.floats(e, "matrix", m.m, 16)) {
        Transform t;
        Transform::fromMatrix(t, m);
        node.translation = t.position;
        node.scale = t.scale;
        node.rotation = t.rotation;
    }
    node.mesh = r.i32(e, "mesh");
    node.skin = r.i32(e, "skin");
    // The name is malloc'ed and owned by the node; releaseGltfDocument frees it.
    node.name = r.copy(e, "name");
    r.appendF32s(e, "weights", node.weights);
}

void readAccessor(JsonReader& r, const JsonValue& e, const Array<GltfBufferView>& views, GltfAccessor& a) {
    bool hasView = false;
    a.view = viewCopy(r, e, views, hasView);
    // Not the plain opposite of hasView: a sparse accessor is marked unbacked further down even
    // when it has a base view, so code that needs to know about the base view must ask hasView.
    a.unbacked = !hasView;
    a.count = r.u32(e, "count");
    a.byteOffset = r.u32(e, "byteOffset");
    const uint32_t components = componentCount(r.string(e, "type"));
    a.componentType = r.u32(e, "componentType");
    a.bounds.reserve(components);
    // One bound is pushed per component even when "min" or "max" is missing, so the length of
    // bounds equals the component count of a known type.
    for (uint32_t c = 0; c < components; c++) {
        GltfAccessorBound bound;
        readAccessorBounds(r, bound, a.componentType, c, e);
        a.bounds.push(bound);
    }
    // A VEC3 of type 5126 gives 4 * 3 = 12 bytes.
    a.elementSize = componentSize(a.componentType) * components;
    // A stride of 0 means tightly packed elements, so 12-byte elements get a stride of 12. Only
    // the accessor's own copy of the view changes; the entry in bufferViews keeps its 0, as other
    // accessors may use that view with another element size.
    if (a.view.byteStride == 0) a.view.byteStride = a.elementSize;
    a.hasView = hasView;
    // Tests for presence only, so both flags are set before the type is checked; a "sparse" that
    // is not an object then fails in the next read.
    if (r.member(e, "sparse")) {
        a.unbacked = true;
        a.hasSparse = true;
        const JsonValue* sparse = r.object(e, "sparse");
        if (!sparse) return;
        GltfAccessorSparse& out = a.sparse;
        out.count = r.u32(*sparse, "count");
        if (const JsonValue* indices = r.object(*sparse, "indices")) {
            // A missing view is no parse error here; it only leaves the present flag false, and
            // the flag has to be tested before the view is used. The values view works the same
            // way.
            out.indicesView = viewCopy(r, *indices, views, out.indicesViewPresent);
            out.indicesByteOffset = r.u32(*indices, "byteOffset");
            out.indicesComponentType = r.u32(*indices, "componentType");
        }
        if (const JsonValue* values = r.object(*sparse, "values")) {
            out.valuesView = viewCopy(r, *values, views, out.valuesViewPresent);
            out.valuesByteOffset = r.u32(*values, "byteOffset");
        }
    }
}

void readMesh(JsonReader& r, const JsonValue& e, GltfMesh& mesh) {
    if (const JsonValue* prims = r.array(e, "primitives")) {
        mesh.primitives.reserve(prims->Size());
        for (const JsonValue& pe : prims->GetArray()) {
            GltfPrimitive p;
            if (const JsonValue* at = r.object(pe, "attributes")) {
                // Attributes are accessor indices, with -1 for one the primitive lacks. They are
                // not compared with the number of accessors here, so their users have to check the
                // range.
                p.position = r.i32(*at, "POSITION");
                p.normal = r.i32(*at, "NORMAL");
                p.tangent = r.i32(*at, "TANGENT");
                p.texcoord0 = r.i32(*at, "TEXCOORD_0");
                p.texcoord1 = r.i32(*at, "TEXCOORD_1");
                p.color0 = r.i32(*at, "COLOR_0");
                p.joints0 = r.i32(*at, "JOINTS_0");
                p.weights0 = r.i32(*at, "WEIGHTS_0");
            }
            p.indices = r.i32(pe, "indices");
            p.material = r.i32(pe, "material");
            p.mode = r.i32(pe, "mode");
            if (const JsonValue* targets = r.array(pe, "targets")) {
                p.targets.reserve(targets->Size());
                for (const JsonValue& te : targets->GetArray())
                    p.targets.push(GltfMorphTarget{r.u32(te, "POSITION"), r.u32(te, "NORMAL"), r.u32(te, "TANGENT")});
            }
            mesh.primitives.push(p);
            // Stops at the first broken primitive, since the whole parse fails anyway. The ones
            // already read stay in the mesh and go when the document is released.
            if (!r.ok) return;
        }
    }
    r.appendF32s(e, "weights", mesh.weights);
}

void readCamera(JsonReader& r, const JsonValue& e, GltfCamera& c) {
    // A missing or unknown type leaves a perspective camera with all numbers zero, and does not
    // fail. The two kinds share their fields: the third and fourth lines of each branch are alike,
    // but the first two store aspect ratio and field of view in one and the half extents in the
    // other.
    c = GltfCamera{GltfCameraPerspective, 0, 0, 0, 0};
    if (r.stringIs(e, "type", "perspective")) {
        if (const JsonValue* p = r.object(e, "perspective")) {
            c.aspectOrXmag = r.f32(*p, "aspectRatio");
            c.fovOrYmag = r.f32(*p, "yfov");
            c.zfar = r.f32(*p, "zfar");
            c.znear = r.f32(*p, "znear");
        }
    } else if (r.stringIs(e, "type", "orthographic")) {
        c.type = GltfCameraOrthographic;
        if (const JsonValue* o = r.object(e, "orthographic")) {
            c.aspectOrXmag = r.f32(*o, "xmag");
            c.fovOrYmag = r.f32(*o, "ymag");
            c.zfar = r.f32(*o, "zfar");
            c.znear = r.f32(*o, "znear");
        }
    }
}

void readAnimation(JsonReader& r, const JsonValue& e, GltfAnimation& anim) {
    anim.name = r.copy(e, "name");
    if (const JsonValue* channels = r.array(e, "channels")) {
        anim.channels.reserve(channels->Size());
        for (const JsonValue& ce : channels->GetArray()) {
            // A channel without a target keeps node -1 and the unknown path, which its users must
            // be ready to skip.
            GltfChannel ch{r.u32(ce, "sampler"), -1, GltfPathUnknown};
            if (const JsonValue* target = r.object(ce, "target")) {
                ch.node = r.i32(*target, "node");
                // The position in this list is cast straight to GltfChannelPath, so its order must
                // match that enum: "scale" is found at index 2 and becomes the path with value 2.
                // An unknown text leaves the path unknown.
                static const char* const kPaths[] = {"translation", "rotation", "scale", "weights"};
                if (const char* path = r.string(*target, "path"))
                    for (uint32_t i = 0; i < 4; i++)
                        if (std::strcmp(path, kPaths[i]) == 0) ch.path = GltfChannelPath(i);
            }
            anim.channels.push(ch);
        }
    }
    if (const JsonValue* samplers = r.array(e, "samplers")) {
        anim.samplers.reserve(samplers->Size());
        for (const JsonValue& se : samplers->GetArray()) {
            GltfAnimationSampler s{r.i32(se, "input", 0), GltfLinear, r.i32(se, "output", 0)};
            if (s.input < 0 || s.output < 0) continue;
            // Linear is set above and stays for a missing or unrecognised interpolation.
            if (r.stringIs(se, "interpolation", "STEP"))
                s.interpolation = GltfStep;
            else if (r.stringIs(se, "interpolation", "CUBICSPLINE"))
                s.interpolation = GltfCubicSpline;
            anim.samplers.push(s);
        }
    }
}

// Reserves the JSON count, then appends one record per element read by `read`.
template <typename T, typename Read>
void readArray(JsonReader& r, const JsonValue& root, const char* name, Array<T>& out, Read read) {
    const JsonValue* a = r.objects(root, name);
    // A missing top-level array is allowed and leaves the list empty; a wrong type also lands
    // here, but with ok cleared.
    if (!a) return;
    out.reserve(a->Size());
    for (const JsonValue& e : a->GetArray()) {
        if (!r.ok) return;
        T record{};
        read(e, record);
        // Pushed even if read has just failed. The record may already own malloc'ed strings, and
        // only records in the document are reached by releaseGltfDocument when parseGltf gives up.
        out.push(record);
    }
}

// uri and uriLength receive the buffer's URI as the tree holds it, when the asset names one.
bool parseInto(JsonReader& r, const JsonValue& root, const char*& uri, size_t& uriLength, uint32_t& byteLength,
               GltfDocument& doc) {
    if (!root.IsObject()) return false;
    const JsonValue* asset = r.object(root, "asset");
    if (!asset) return false;
    const char* version = r.string(*asset, "version");
    // Only major version 3 and up is refused. atof gives 0 for text without a leading number, so
    // such a version passes as "2.0" does.
    if (!version || std::atof(version) >= 3.0) return false;

    if (const JsonValue* buffers = r.array(root, "buffers")) {
        // One buffer only; an empty list names no buffer at all.
        if (buffers->Size() != 1 || !(*buffers)[0].IsObject()) return false;
        const JsonValue& b = (*buffers)[0];
        const char* u = r.string(b, "uri");
        uint32_t length = r.u32(b, "byteLength");
        // Checked before the outputs are set, so that a wrong "uri" or "byteLength" does not leave
        // them half filled. Without a "buffers" member, both keep the values the caller gave.
        if (!r.ok) return false;
        if (u) {
            uri = u;
            uriLength = b["uri"].GetStringLength();
        }
        byteLength = length;
    }

    // Buffer views must be read before accessors and images, because viewCopy checks their indices
    // against this list and copies the entries out of it.
    readArray(r, root, "bufferViews", doc.bufferViews, [&](const JsonValue& e, GltfBufferView& v) {
        v = GltfBufferView{r.u32(e, "buffer"), r.u32(e, "byteLength"), r.u32(e, "byteOffset"), r.u32(e, "byteStride"),
                           r.i32(e, "target")};
    });
    readArray(r, root, "skins", doc.skins, [&](const JsonValue& e, GltfSkin& s) {
        s.inverseBindMatrices = r.i32(e, "inverseBindMatrices");
        s.skeleton = r.i32(e, "skeleton", 0);
        r.appendU32s(e, "joints", s.joints);
    });
    readArray(r, root, "nodes", doc.nodes, [&](const JsonValue& e, GltfNode& n) { readNode(r, e, n); });
    readArray(r, root, "accessors", doc.accessors,
              [&](const JsonValue& e, GltfAccessor& a) { readAccessor(r, e, doc.bufferViews, a); });
    readArray(r, root, "meshes", doc.meshes, [&](const JsonValue& e, GltfMesh& m) { readMesh(r, e, m); });
    readArray(r, root, "images", doc.images, [&](const JsonValue& e, GltfImage& img) {
        bool hasView = false;
        img.uri = r.copy(e, "uri");
        img.mimeType = r.copy(e, "mimeType");
        // The present flag is dropped, so an image without a buffer view is known only by the
        // empty view: byteLength 0 and target -1.
        img.view = viewCopy(r, e, doc.bufferViews, hasView);
    });
    readArray(r, root, "samplers", doc.samplers, [&](const JsonValue& e, GltfSampler& s) {
        s = GltfSampler{r.u32(e, "minFilter", 9987), r.u32(e, "magFilter", 9729), r.u32(e, "wrapS", 10497),
                        r.u32(e, "wrapT", 10497)};
    });
    readArray(r, root, "textures", doc.textures, [&](const JsonValue& e, GltfTexture& t) {
        t = GltfTexture{r.u32(e, "sampler"), r.u32(e, "source")};
    });
    readArray(r, root, "materials", doc.materials, [&](const JsonValue& e, GltfMaterial& m) { readMaterial(r, e, m); });
    readArray(r, root, "cameras", doc.cameras, [&](const JsonValue& e, GltfCamera& c) { readCamera(r, e, c); });
    readArray(r, root, "animations", doc.animations,
              [&](const JsonValue& e, GltfAnimation& a) { readAnimation(r, e, a); });
    // readArray tests ok before each element, so an error in the last element of an array may
    // first be noticed here.
    return r.ok;
}

// Valid only for a pointer into nodes.data; lowestCommonAncestor checks its range before calling
// this.
uint32_t indexOf(const GltfNode* node, const Array<GltfNode>& nodes) {
    return uint32_t(node - nodes.data);
}

}  // namespace

// Scans the children of all nodes, so one call costs as much as gltfParents for the whole tree. It
// gives the lowest-index parent, or -1 for a root, and also accepts an index past the nodes.
int32_t gltfParentOf(uint32_t index, const Array<GltfNode>& nodes) {
    for (uint32_t p = 0; p < nodes.count; p++)
        for (uint32_t c : nodes[p].children)
            if (c == index) return int32_t(p);
    return -1;
}

// Agrees with gltfParentOf for nodes with several parents: if nodes 1 and 4 both list node 7, 4 is
// written first and 1 then overwrites it. Child indices outside the nodes are skipped.
void gltfParents(const Array<GltfNode>& nodes, Array<int32_t>& parents) {
    parents.resize(nodes.count);
    for (uint32_t i = 0; i < nodes.count; i++) parents[i] = -1;
    // Downwards from the last node, so the lowest-index parent is the one that stays.
    for (uint32_t p = nodes.count; p-- > 0;)
        for (uint32_t c : nodes[p].children)
            if (c < nodes.count) parents[c] = int32_t(p);
}

// The chain runs from the nearest parent to the root: with 0 holding 2 and 2 holding 5, node 5
// gives 2, 0. In a cycle entries may repeat the start: if 0 and 1 are each other's child, node 0
// gives 1, 0 and stops at the node count.
void gltfAncestors(uint32_t index, const Array<GltfNode>& nodes, Array<uint32_t>& chain) {
    chain.count = 0;
    Array<int32_t> parents;
    gltfParents(nodes, parents);
    // Bounded by the node count, so that a cycle in the hierarchy cannot loop forever.
    for (int32_t p = index < nodes.count ? parents[index] : gltfParentOf(index, nodes);
         p >= 0 && chain.count < nodes.count; p = parents[uint32_t(p)])
        chain.push(uint32_t(p));
}

bool parseGltf(const char* json, char* uri, uint32_t& byteLength, GltfDocument& doc, uint32_t uriCapacity) {
    if (!json) return false;
    // Everything is read into a local document, and uri, byteLength and doc are written only after
    // the parse has succeeded, so a failed call leaves the caller's values as they were.
    GltfDocument parsed;
    uint32_t lengthCopy = byteLength;
    bool ok;
    {
        // The tree lives only in this block. The found URI points into it, so it has to be copied
        // before the block ends; the strings in the document are separate copies.
        rapidjson::Document tree;
        // Iterative: nesting depth in an untrusted file must not become call-stack depth.
        tree.Parse<rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseIterativeFlag>(json);
        JsonReader r;
        const char* found = nullptr;
        size_t foundLength = 0;
        ok = !tree.HasParseError() && parseInto(r, tree, found, foundLength, lengthCopy, parsed);
        // Only a caller that takes the URI needs room for it; the text lives in the tree.
        if (ok && found && uri) {
            // Strictly less leaves room for the closing 0: a capacity of 512 takes a URI of up to
            // 511 bytes. A longer one fails the whole parse rather than being cut.
            ok = foundLength < uriCapacity;
            if (ok) std::memcpy(uri, found, foundLength + 1);
        }
    }
    if (!ok) {
        // The records read before the error may hold malloc'ed strings, which have to be freed by
        // hand.
        releaseGltfDocument(parsed);
        return false;
    }
    byteLength = lengthCopy;
    doc = std::move(parsed);
    return true;
}

void releaseGltfDocument(GltfDocument& doc) {
    // The strings are raw malloc'ed pointers, so they must be freed before the arrays holding them
    // are released. A new string member filled by copy needs its own free here.
    for (GltfImage& img : doc.images) {
        std::free(img.uri);
        std::free(img.mimeType);
        img.uri = img.mimeType = nullptr;
    }
    for (GltfNode& n : doc.nodes) {
        std::free(n.name);
        n.name = nullptr;
    }
    for (GltfAnimation& a : doc.animations) {
        std::free(a.name);
        a.name = nullptr;
    }
    // Nested arrays go with their records' destructors.
    doc.animations.release();
    doc.bufferViews.release();
    doc.nodes.release();
    doc.meshes.release();
    doc.accessors.release();
    doc.materials.release();
    doc.skins.release();
    doc.images.release();
    doc.textures.release();
    doc.samplers.release();
    doc.cameras.release();
}

// Other is recognised by address, so it must be an element of nodes; a copy of the node is not
// found. The comparison comes before the visited test, so a node counts as its own descendant only
// when a cycle leads back to it.
bool GltfNode::hasDescendant(const GltfNode& node, const GltfNode& other, const Array<GltfNode>& nodes) {
    // Depth first with an explicit stack; the visited marks end cycles and shared subtrees.
    Array<uint8_t> seen;
    seen.resize(nodes.count);
    // An empty array may have a null data pointer, which memset must not get even for zero bytes.
    if (nodes.count) std::memset(seen.data, 0, nodes.count);
    Array<const GltfNode*> stack;
    stack.push(&node);
    bool found = false;
    while (stack.count && !found) {
        const GltfNode* n = stack[--stack.count];
        // Children go on the stack last to first, so the first child is taken off next and the
        // walk follows document order.
        for (uint32_t i = n->children.count; i-- > 0;) {
            uint32_t c = n->children[i];
            if (c >= nodes.count) continue;
            if (&nodes[c] == &other) {
                found = true;
                break;
            }
            if (!seen[c]) {
                seen[c] = 1;
                stack.push(&nodes[c]);
            }
        }
    }
    return found;
}

namespace {

// Marks every node reachable from start along the given edges (start itself only through a
// cycle): edges of node n are targets[first[n] .. first[n + 1]).
void markReachable(uint32_t start, const Array<uint32_t>& first, const Array<uint32_t>& targets,
                   Array<uint8_t>& marks) {
    // The caller provides marks zeroed, one per node. Marking on push rather than on pop puts a
    // node on the stack at most once besides the start, which bounds the work by the number of
    // edges even with cycles.
    Array<uint32_t> stack;
    stack.push(start);
    while (stack.count) {
        const uint32_t n = stack[--stack.count];
        for (uint32_t e = first[n]; e < first[n + 1]; e++) {
            const uint32_t t = targets[e];
            if (!marks[t]) {
                marks[t] = 1;
                stack.push(t);
            }
        }
    }
}

}  // namespace

const GltfNode* lowestCommonAncestor(const GltfNode* a, const GltfNode* b, const Array<GltfNode>& nodes) {
    if (!a || !b || a < nodes.data || b < nodes.data || a >= nodes.data + nodes.count || b >= nodes.data + nodes.count)
        return nullptr;
    // One pass over the tree each way instead of a search per step of the climb: below[n] when
    // n descends from b, above[n] when b descends from n.
    const uint32_t count = nodes.count;
    // The edges are packed into flat lists in both directions. If node 0 has children 1 and 2,
    // downFirst is 0, 2, 2, 2 with down 1, 2; upFirst is 0, 0, 1, 2 with up 0, 0. The extra entry
    // at the end lets the last node find where its edges stop.
    Array<uint32_t> downFirst, down, upFirst, up;
    downFirst.resize(count + 1);
    upFirst.resize(count + 1);
    for (uint32_t i = 0; i <= count; i++) downFirst[i] = upFirst[i] = 0;
    uint32_t edges = 0;
    for (uint32_t p = 0; p < count; p++) {
        downFirst[p] = edges;
        for (uint32_t c : nodes[p].children)
            if (c < count) {
                down.push(c);
                // Counted one place further on, so that the running sum below turns the counts
                // directly into start positions.
                upFirst[c + 1]++;
                edges++;
            }
    }
    downFirst[count] = edges;
    for (uint32_t i = 0; i < count; i++) upFirst[i + 1] += upFirst[i];
    up.resize(edges);
    Array<uint32_t> fill;
    fill.resize(count);
    // A second copy serves as the write position of each node; advancing upFirst itself would lose
    // the starts that markReachable needs.
    for (uint32_t i = 0; i < count; i++) fill[i] = upFirst[i];
    for (uint32_t p = 0; p < count; p++)
        for (uint32_t c : nodes[p].children)
            if (c < count) up[fill[c]++] = p;
    Array<uint8_t> below, above;
    below.resize(count);
    above.resize(count);
    std::memset(below.data, 0, count);
    std::memset(above.data, 0, count);
    const uint32_t bi = indexOf(b, nodes);
    markReachable(bi, downFirst, down, below);
    // This follows all parents of a node, while the climb below uses only the lowest-index one
    // from gltfParents.
    markReachable(bi, upFirst, up, above);
    Array<int32_t> parents;
    gltfParents(nodes, parents);
    // A cycle in the hierarchy would make the climb endless; no real chain is longer than the nodes.
    uint32_t ai = indexOf(a, nodes);
    // For a = 1 and b = 2, both children of 0, above holds only node 0. Node 1 has no mark, so the
    // climb moves to 0 and returns it. Reaching a root without a mark means that the two nodes lie
    // in separate trees.
    for (uint32_t step = 0; step <= count; step++) {
        if (above[ai]) return &nodes[ai];
        // This can only hit on the first step, when a itself descends from b: whatever hangs below
        // a marked node is marked as well.
        if (below[ai]) return b;
        if (parents[ai] < 0) return nullptr;
        ai = uint32_t(parents[ai]);
    }
    return nullptr;
}

const GltfMesh* findFirstMeshNode(const GltfDocument& doc, Transform& world, const GltfNode** nodeOut) {
    const Array<GltfNode>& nodes = doc.nodes;
    // First means lowest index in the file, not first in the hierarchy. Only -1 is passed over;
    // another negative mesh index ends the search and gives null below.
    uint32_t index = 0;
    while (index < nodes.count && nodes[index].mesh == -1) index++;
    if (index == nodes.count) return nullptr;
    const GltfNode& node = nodes[index];
    // A mesh index outside the meshes names nothing.
    if (node.mesh < 0 || uint32_t(node.mesh) >= doc.meshes.count) return nullptr;

    Transform local{node.translation, node.scale, node.rotation};
    Array<uint32_t> chain;
    gltfAncestors(index, nodes, chain);
    if (!chain.count) {
        // A root's own values are used as they are, without the rounding of a trip through a
        // matrix.
        world = local;
    } else {
        Matrix4 m;
        // Each toMatrix call builds on what m already holds, so it must start as the identity. The
        // chain is nearest parent first, hence the backward loop: root, then its descendants, and
        // the node's own transform last.
        Matrix4::identity(m);
        for (uint32_t i = chain.count; i-- > 0;) {
            const GltfNode& a = nodes[chain[i]];
            Transform::toMatrix(Transform{a.translation, a.scale, a.rotation}, m);
        }
        Transform::toMatrix(local, m);
        // The result holds only position, scale and rotation, so shear from a rotated child under
        // an unevenly scaled parent cannot be kept.
        Transform::fromMatrix(world, m);
    }
    // Both results point into doc and hold only while its arrays stay in place. On a null return,
    // world and nodeOut are left untouched.
    if (nodeOut) *nodeOut = &node;
    return &doc.meshes[uint32_t(node.mesh)];
}
