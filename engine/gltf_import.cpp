// The ".gltf" and ".glb" importers: the first primitive of the first mesh node into
// scratchMesh, and for skinned ".glb" models the skeleton, bind pose and resampled clips.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/files.h"
#include "engine/gltf.h"
#include "engine/mesh.h"

namespace {

// A resampled clip longer than this many frames is refused; it would only come from a file
// that is broken or built to exhaust memory.
constexpr uint32_t kMaxClipFrames = 1u << 16;
// All clips of one file together hold at most this many joint transforms (80 MB); a clip past
// the budget keeps the bind pose, as one that cannot be resampled.
constexpr uint64_t kMaxClipTransforms = uint64_t(1) << 21;

struct Buffer {
    const uint8_t* data;
    uint64_t size;
};

// An accessor checked against its view and the buffer: `count` elements of `stride` bytes from
// `base`, each at least the `elementBytes` that the caller reads.
struct AccessorData {
    const uint8_t* base = nullptr;
    uint32_t count = 0;
    uint32_t stride = 0;
    uint32_t componentType = 0;

    const uint8_t* at(uint32_t i) const { return base + uint64_t(i) * stride; }
    float f32(uint32_t i, uint32_t component) const {
        float v;
        std::memcpy(&v, at(i) + component * 4, 4);
        return v;
    }
};

bool accessorData(const GltfDocument& doc, int32_t index, const Buffer& buffer, uint32_t elementBytes,
                  AccessorData& out) {
    if (index < 0 || uint32_t(index) >= doc.accessors.count) return false;
    const GltfAccessor& a = doc.accessors[uint32_t(index)];
    const GltfBufferView& v = a.view;
    if (uint64_t(v.byteOffset) + v.byteLength > buffer.size) return false;
    // With no element size (no or an unknown type) or no stride, any count would fit the view.
    if (a.count && (a.elementSize == 0 || v.byteStride == 0)) return false;
    if (a.count && uint64_t(a.byteOffset) + uint64_t(a.count - 1) * v.byteStride + elementBytes > v.byteLength)
        return false;
    out.base = a.count ? buffer.data + v.byteOffset + a.byteOffset : buffer.data;
    out.count = a.count;
    out.stride = v.byteStride;
    out.componentType = a.componentType;
    return true;
}

uint32_t readUnsigned(const uint8_t* p, uint32_t componentType) {
    switch (componentType) {
        case 5121:
            return p[0];
        case 5123: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        case 5125: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        default:
            return 0;
    }
}

// Bytes per component that the importer reads for integer and float channels; 0 = not read.
uint32_t readableSize(uint32_t componentType, bool allowFloat, bool allowU32) {
    switch (componentType) {
        case 5121:
            return 1;
        case 5123:
            return 2;
        case 5125:
            return allowU32 ? 4 : 0;
        case 5126:
            return allowFloat ? 4 : 0;
        default:
            return 0;
    }
}

// Unsigned bytes and shorts stand for 0..1 in the attributes that take them (normalised).
float readNormalised(const uint8_t* p, uint32_t componentType) {
    switch (componentType) {
        case 5126: {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
        case 5121:
            return float(p[0]) / 255.0f;
        case 5123:
            return float(readUnsigned(p, componentType)) / 65535.0f;
        default:
            return 0.0f;
    }
}

// Primitive modes that give triangles; -1 (absent) means a list as well.
constexpr int32_t kModeTriangles = 4, kModeStrip = 5, kModeFan = 6;

// The attribute's data when the primitive names it, with its element size for the component type.
struct Attribute {
    bool present = false;
    AccessorData data;
    uint32_t size = 0;  // bytes per component read; 0 = a type the importer does not read
};

// floatsOnly: the channel is read as floats whatever the accessor's component type says.
bool readAttribute(const GltfDocument& doc, int32_t index, const Buffer& buffer, uint32_t components, bool allowFloat,
                   Attribute& out, bool floatsOnly = false) {
    if (index == -1) return true;
    if (index < 0 || uint32_t(index) >= doc.accessors.count) return false;
    out.present = true;
    out.size = floatsOnly ? 4 : readableSize(doc.accessors[uint32_t(index)].componentType, allowFloat, false);
    return accessorData(doc, index, buffer, out.size * components, out.data);
}

void setJoints(float* slot, const int32_t* joints) {
    std::memcpy(slot, joints, 16);
}

}  // namespace

bool gltfPrimitiveToMesh(const GltfDocument& doc, const GltfMesh& mesh, const uint8_t* data, uint64_t size,
                         const Transform& transform) {
    if (mesh.primitives.count == 0) return true;
    const GltfPrimitive& p = mesh.primitives[0];
    MeshData& out = scratchMesh;
    const int32_t format = out.format;
    if (format < 0 || format >= kVertexFormatCount) return false;
    const VertexFormatTable& t = kVertexFormats;
    const uint32_t stride = uint32_t(t.stride[format]);
    const int32_t positionAt = t.positionOffset[format], normalAt = t.normalOffset[format];
    const int32_t texcoordAt = t.texcoordOffset[format], colourAt = t.colourOffset[format];
    const int32_t jointsAt = t.jointsOffset[format], weightsAt = t.weightsOffset[format];
    // Positions and colours are written as three floats; layouts with fewer do not take them.
    if (t.positionFloats[format] != 3 || (colourAt >= 0 && t.colourFloats[format] < 3)) return false;
    const Buffer buffer{data, data ? size : 0};

    // Everything is checked before anything is written, so a refused primitive leaves the mesh as it was.
    // Points and lines have no triangles to give; strips and fans become lists below.
    const int32_t mode = p.mode;
    if (mode != -1 && mode != kModeTriangles && mode != kModeStrip && mode != kModeFan) return false;
    AccessorData indices;
    const bool indexed = p.indices != -1;
    if (indexed) {
        if (p.indices < 0 || uint32_t(p.indices) >= doc.accessors.count) return false;
        const uint32_t indexSize = readableSize(doc.accessors[uint32_t(p.indices)].componentType, false, true);
        if (!indexSize || !accessorData(doc, p.indices, buffer, indexSize, indices)) return false;
    }

    Attribute position, normal, texcoord, colour, joints, weights;
    if (positionAt >= 0 && !readAttribute(doc, p.position, buffer, 3, true, position, true)) return false;
    if (normalAt >= 0 && !readAttribute(doc, p.normal, buffer, 3, true, normal, true)) return false;
    if (texcoordAt >= 0 && !readAttribute(doc, p.texcoord0, buffer, 2, true, texcoord)) return false;
    if (colourAt >= 0 && !readAttribute(doc, p.color0, buffer, 3, true, colour)) return false;
    if (jointsAt >= 0 && !readAttribute(doc, p.joints0, buffer, 4, false, joints)) return false;
    if (weightsAt >= 0 && !readAttribute(doc, p.weights0, buffer, 4, true, weights)) return false;

    const uint64_t vertexCount = position.present ? position.data.count : vertexCountOf(out);
    if (vertexCount * stride >= 0x80000000u) return false;
    // Without indices the vertices are taken in order.
    const uint64_t listed = indexed ? indices.count : vertexCount;
    auto index = [&](uint32_t i) { return indexed ? readUnsigned(indices.at(i), indices.componentType) : i; };
    const bool list = mode == -1 || mode == kModeTriangles;
    if (list ? listed % 3 != 0 : listed < 3) return false;
    const uint64_t indexCount = list ? listed : (listed - 2) * 3;
    if (indexCount >= 0x80000000u) return false;
    for (uint32_t i = 0; i < listed; i++)
        if (index(i) >= vertexCount) return false;

    out.indices.resize(uint32_t(indexCount));
    if (list) {
        for (uint32_t i = 0; i < listed; i++) out.indices[i] = index(i);
    } else {
        // Strip triangle i alternates its first two corners to keep one winding; fan triangles share vertex 0.
        for (uint32_t i = 0; i + 2 < listed; i++) {
            uint32_t* tri = out.indices.data + uint64_t(i) * 3;
            if (mode == kModeStrip) {
                tri[0] = index(i + (i & 1));
                tri[1] = index(i + 1 - (i & 1));
                tri[2] = index(i + 2);
            } else {
                tri[0] = index(i + 1);
                tri[1] = index(i + 2);
                tri[2] = index(0);
            }
        }
    }

    const uint32_t n = uint32_t(vertexCount);
    Quaternion rotation = transform.rotation;
    // A transform that carries no rotation (all zeros) means none.
    if (rotation.x == 0.0f && rotation.y == 0.0f && rotation.z == 0.0f && rotation.w == 0.0f)
        rotation = Quaternion::identity();
    // The turn as a matrix, worked out once: m[0..2], m[4..6], m[8..10] are its columns.
    const float length = std::sqrt(rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z +
                                   rotation.w * rotation.w);
    Matrix4 turn;
    Quaternion::toRotationMatrix(
        Quaternion{rotation.x / length, rotation.y / length, rotation.z / length, rotation.w / length}, turn);
    const float* r = turn.m;
    auto turned = [r](float x, float y, float z, float* to) {
        to[0] = r[0] * x + r[4] * y + r[8] * z;
        to[1] = r[1] * x + r[5] * y + r[9] * z;
        to[2] = r[2] * x + r[6] * y + r[10] * z;
    };
    if (position.present) {
        out.vertices.resize(n * stride);
        const Vector3 &sc = transform.scale, &t = transform.position;
        for (uint32_t i = 0; i < n; i++) {
            // T + R S p, as glTF composes a node's transform.
            float* slot = out.vertices.data + uint64_t(i) * stride + positionAt;
            turned(position.data.f32(i, 0) * sc.x, position.data.f32(i, 1) * sc.y, position.data.f32(i, 2) * sc.z,
                   slot);
            slot[0] += t.x;
            slot[1] += t.y;
            slot[2] += t.z;
        }
    }
    float* vertices = out.vertices.data;
    auto slot = [&](uint32_t v, int32_t offset) { return vertices + uint64_t(v) * stride + offset; };
    // An attribute writes no more elements than there are vertices.
    auto limit = [&](const Attribute& a) { return a.data.count < n ? a.data.count : n; };

    if (normal.present) {
        // Normals go through the inverse transpose of R S, that is R S^-1; a scale that changes
        // lengths would change theirs, so they are brought back to unit length.
        const Vector3& sc = transform.scale;
        const bool rescale = sc.x != 1.0f || sc.y != 1.0f || sc.z != 1.0f;
        auto reciprocal = [](float x) { return x != 0.0f ? 1.0f / x : 0.0f; };
        const Vector3 inverseScale(reciprocal(sc.x), reciprocal(sc.y), reciprocal(sc.z));
        for (uint32_t i = 0, c = limit(normal); i < c; i++) {
            float* at = slot(i, normalAt);
            turned(normal.data.f32(i, 0) * inverseScale.x, normal.data.f32(i, 1) * inverseScale.y,
                   normal.data.f32(i, 2) * inverseScale.z, at);
            if (rescale) {
                Vector3 v(at[0], at[1], at[2]);
                Vector3::normalize(v);
                at[0] = v.x, at[1] = v.y, at[2] = v.z;
            }
        }
    } else if (normalAt >= 0) {
        computeSmoothNormals();
    }

    if (texcoord.present) {
        for (uint32_t i = 0, c = limit(texcoord); i < c; i++) {
            float u = 0.0f, v = 0.0f;
            if (texcoord.size) {
                u = readNormalised(texcoord.data.at(i), texcoord.data.componentType);
                v = readNormalised(texcoord.data.at(i) + texcoord.size, texcoord.data.componentType);
            }
            slot(i, texcoordAt)[0] = u;
            slot(i, texcoordAt)[1] = 1.0f - v;
        }
    } else if (texcoordAt >= 0) {
        for (uint32_t i = 0; i < n; i++) slot(i, texcoordAt)[0] = slot(i, texcoordAt)[1] = 0.0f;
    }

    if (colour.present) {
        for (uint32_t i = 0, c = limit(colour); i < c; i++)
            for (uint32_t k = 0; k < 3; k++)
                slot(i, colourAt)[k] =
                    colour.size ? readNormalised(colour.data.at(i) + k * colour.size, colour.data.componentType) : 1.0f;
    } else if (colourAt >= 0) {
        for (uint32_t i = 0; i < n; i++)
            for (uint32_t k = 0; k < 3; k++) slot(i, colourAt)[k] = 1.0f;
    }

    static const int32_t kNoJoints[4] = {-1, -1, -1, -1};
    if (joints.present) {
        for (uint32_t i = 0, c = limit(joints); i < c; i++) {
            int32_t j[4] = {-1, -1, -1, -1};
            if (joints.size)
                for (uint32_t k = 0; k < 4; k++)
                    j[k] = int32_t(readUnsigned(joints.data.at(i) + k * joints.size, joints.data.componentType));
            setJoints(slot(i, jointsAt), j);
        }
    } else if (jointsAt >= 0) {
        for (uint32_t i = 0; i < n; i++) setJoints(slot(i, jointsAt), kNoJoints);
    }

    if (weights.present) {
        const uint32_t type = weights.data.componentType;
        for (uint32_t i = 0, c = limit(weights); i < c; i++) {
            float w[4] = {0, 0, 0, 0};
            if (weights.size)
                for (uint32_t k = 0; k < 4; k++) w[k] = readNormalised(weights.data.at(i) + k * weights.size, type);
            float sum = w[0] + w[1] + w[2] + w[3];
            // Weights that sum to nothing cannot be normalised; they stay zero.
            float r = sum != 0.0f ? 1.0f / sum : 0.0f;
            for (uint32_t k = 0; k < 4; k++) slot(i, weightsAt)[k] = w[k] * r;
        }
    } else if (weightsAt >= 0) {
        for (uint32_t i = 0; i < n; i++)
            for (uint32_t k = 0; k < 4; k++) slot(i, weightsAt)[k] = 0.0f;
    }
    return true;
}

bool loadGltfMesh(const char* path) {
    char* text = readTextFile(path);
    if (!text) return false;
    GltfDocument doc;
    char uri[kGltfUriCapacity];
    uri[0] = 0;  // stays empty unless the asset names its buffer
    uint32_t byteLength = 0;
    const bool parsed = parseGltf(text, uri, byteLength, doc);
    std::free(text);
    if (!parsed || !uri[0]) {
        releaseGltfDocument(doc);
        return false;
    }

    // The buffer file lies beside the model: the URI replaces the path's last segment.
    char bufferPath[kGltfUriCapacity];
    const char* slash = std::strrchr(path, '/');
    const size_t dirLength = slash ? size_t(slash - path) + 1 : 0;
    const size_t uriLength = std::strlen(uri);
    bool ok = false;
    if (dirLength + uriLength + 1 <= sizeof(bufferPath)) {
        std::memcpy(bufferPath, path, dirLength);
        std::memcpy(bufferPath + dirLength, uri, uriLength + 1);
        uint64_t size = 0;
        uint8_t* buffer = reinterpret_cast<uint8_t*>(readTextFile(bufferPath, &size));
        if (buffer) {
            Transform world;
            Transform::identity(world);
            const GltfMesh* mesh = findFirstMeshNode(doc, world, nullptr);
            ok = !mesh || gltfPrimitiveToMesh(doc, *mesh, buffer, size, world);
            std::free(buffer);
        }
    }
    releaseGltfDocument(doc);
    return ok;
}

namespace {

Transform nodeTransform(const GltfNode& n) {
    return Transform{n.translation, n.scale, n.rotation};
}

// A skeleton, bind pose and mesh transform worked out in local storage, so that a refused
// file leaves the caller's records as they were. Joints are stored parents first, whatever
// the file's order: entry k is the file's joint fileJoint[k], and remap[j] is where the
// file's joint j went.
struct SkinResult {
    uint32_t jointCount = 0;
    int32_t parents[kMaxSkeletonJoints];
    Matrix4 inverseBindMatrices[kMaxSkeletonJoints];
    Transform bindPose[kMaxSkeletonJoints];
    const GltfNode* jointNodes[kMaxSkeletonJoints];
    uint32_t jointNodeIndex[kMaxSkeletonJoints];
    uint32_t remap[kMaxSkeletonJoints];
    Transform meshTransform;
    bool corrected = false;  // some root joint sits below other nodes
    Transform ancestor;      // P: the transform above the root joints
};

bool buildSkin(const GltfDocument& doc, const Buffer& buffer, const GltfSkin& skin, const GltfNode* meshNode,
               const Transform& meshWorld, SkinResult& out) {
    const Array<GltfNode>& nodes = doc.nodes;
    const uint32_t jointCount = skin.joints.count;
    if (jointCount > kMaxSkeletonJoints) return false;
    // Without inverse bind matrices every joint's is the identity.
    AccessorData ibm;
    const bool identityBinds = skin.inverseBindMatrices == -1;
    if (!identityBinds && (!accessorData(doc, skin.inverseBindMatrices, buffer, 64, ibm) || ibm.count != jointCount))
        return false;
    out.jointCount = jointCount;
    int32_t fileParents[kMaxSkeletonJoints];
    for (uint32_t j = 0; j < jointCount; j++) {
        if (skin.joints[j] >= nodes.count) return false;
        fileParents[j] = -1;
    }
    for (uint32_t j = 0; j < jointCount; j++)
        for (uint32_t c : nodes[skin.joints[j]].children)
            for (uint32_t l = 0; l < jointCount; l++)
                if (l != j && skin.joints[l] == c) fileParents[l] = int32_t(j);

    // Parents first: each pass takes, in file order, the joints whose parent is already placed.
    // A file already in that order keeps it.
    uint32_t fileJoint[kMaxSkeletonJoints];
    bool placed[kMaxSkeletonJoints] = {};
    for (uint32_t count = 0; count < jointCount;) {
        const uint32_t before = count;
        for (uint32_t l = 0; l < jointCount; l++)
            if (!placed[l] && (fileParents[l] == -1 || placed[fileParents[l]])) {
                placed[l] = true;
                out.remap[l] = count;
                fileJoint[count++] = l;
            }
        if (count == before) return false;  // the joints' children lists form a cycle
    }
    for (uint32_t k = 0; k < jointCount; k++) {
        const uint32_t l = fileJoint[k];
        out.jointNodeIndex[k] = skin.joints[l];
        out.jointNodes[k] = &nodes[skin.joints[l]];
        if (identityBinds)
            Matrix4::identity(out.inverseBindMatrices[k]);
        else
            std::memcpy(out.inverseBindMatrices[k].m, ibm.at(l), 64);
        out.parents[k] = fileParents[l] == -1 ? -1 : int32_t(out.remap[fileParents[l]]);
        out.bindPose[k] = nodeTransform(*out.jointNodes[k]);
    }

    const GltfNode* common = nullptr;
    if (meshNode && skin.skeleton >= 0 && uint32_t(skin.skeleton) < nodes.count)
        common = lowestCommonAncestor(meshNode, &nodes[uint32_t(skin.skeleton)], nodes);
    Transform k;
    Transform::identity(k);
    Transform::identity(out.ancestor);
    Array<uint32_t> chain;
    for (uint32_t j = 0; j < jointCount; j++) {
        if (out.parents[j] != -1) continue;
        gltfAncestors(out.jointNodeIndex[j], nodes, chain);
        if (!chain.count) continue;
        out.corrected = true;
        Matrix4 m;
        Matrix4::identity(m);
        for (uint32_t i = chain.count; i-- > 0;) {
            const GltfNode& n = nodes[chain[i]];
            Transform::toMatrix(nodeTransform(n), m);
            if (&n == common) Transform::fromMatrix(k, m);
        }
        Transform::fromMatrix(out.ancestor, m);
        Transform::toMatrix(out.bindPose[j], m);
        Transform::fromMatrix(out.bindPose[j], m);
    }
    // The mesh is converted with K (or, with nothing above the joints, its node's own transform);
    // glTF skins the file's positions, so the inverse bind matrices take that transform back out.
    out.meshTransform = out.corrected ? k : meshWorld;
    Matrix4 meshMatrix, meshInverse;
    Matrix4::identity(meshMatrix);
    Transform::toMatrix(out.meshTransform, meshMatrix);
    Matrix4::inverse(meshInverse, meshMatrix);
    for (uint32_t j = 0; j < jointCount; j++)
        Matrix4::multiply(out.inverseBindMatrices[j], meshInverse, out.inverseBindMatrices[j]);
    return true;
}

float keyTime(const AccessorData& input, uint32_t i) {
    return input.f32(i, 0);
}

// A clip's frames: evenly spaced over the animation's whole time span, no further apart than
// its closest two keys, so that every key interval of every channel gets a frame.
struct ClipTiming {
    float start = 0.0f;
    double span = 0.0;
    uint32_t intervals = 0;  // frames - 1

    float frameTime(uint32_t f) const {
        return f == intervals ? float(start + span) : float(start + span * f / intervals);
    }
};

// False when a sampler's keys cannot be read or the frames would be too many.
bool clipTiming(const GltfDocument& doc, const Buffer& buffer, const GltfAnimation& anim, ClipTiming& out) {
    double first = 0.0, last = 0.0, finest = INFINITY;
    bool any = false;
    for (const GltfAnimationSampler& s : anim.samplers) {
        AccessorData input;
        if (!accessorData(doc, s.input, buffer, 4, input)) return false;
        if (input.count == 0) continue;
        const double a = keyTime(input, 0), b = keyTime(input, input.count - 1);
        if (!std::isfinite(a) || !std::isfinite(b)) return false;
        if (!any || a < first) first = a;
        if (!any || b > last) last = b;
        any = true;
        for (uint32_t i = 0; i + 1 < input.count; i++) {
            const double d = double(keyTime(input, i + 1)) - keyTime(input, i);
            if (d > 0.0 && d < finest) finest = d;
        }
    }
    if (!any) return false;
    out.start = float(first);
    out.span = last - first;
    out.intervals = 0;
    if (out.span > 0.0 && finest <= out.span) {
        const double q = out.span / finest;
        if (q >= double(kMaxClipFrames)) return false;
        // Key times carry float rounding: a span within 0.1% of a whole number of the finest
        // intervals (4000.04 of them between float keys 0.001 s apart) is that number.
        const double nearest = std::round(q);
        out.intervals = uint32_t(nearest >= 1.0 && std::fabs(q - nearest) <= 1e-3 * q ? nearest : std::ceil(q));
    }
    return true;
}

// One channel into every frame of the clip, each frame sampled from the channel's own keys as
// its sampler says (STEP, LINEAR, CUBICSPLINE); a channel that cannot be read is skipped.
void applyChannel(const GltfDocument& doc, const Buffer& buffer, const GltfAnimation& anim, const GltfChannel& ch,
                  uint32_t joint, uint32_t jointCount, const ClipTiming& timing, Transform* frames) {
    if (ch.sampler >= anim.samplers.count) return;
    if (ch.path != GltfPathTranslation && ch.path != GltfPathRotation && ch.path != GltfPathScale) return;
    const GltfAnimationSampler& sampler = anim.samplers[ch.sampler];
    const uint32_t components = ch.path == GltfPathRotation ? 4 : 3;
    const bool cubic = sampler.interpolation == GltfCubicSpline;
    AccessorData out, in;
    if (!accessorData(doc, sampler.output, buffer, components * 4, out) || out.count == 0) return;
    if (!accessorData(doc, sampler.input, buffer, 4, in)) return;
    // A cubic spline holds in-tangent, value and out-tangent for every key.
    const uint32_t perKey = cubic ? 3 : 1;
    const uint32_t keys = out.count / perKey < in.count ? out.count / perKey : in.count;
    if (keys == 0) return;
    auto element = [&](uint32_t e, float* v) {
        for (uint32_t c = 0; c < components; c++) v[c] = out.f32(e, c);
    };
    auto keyValue = [&](uint32_t key, float* v) { element(key * perKey + (cubic ? 1 : 0), v); };
    float* field = ch.path == GltfPathTranslation ? &frames[joint].position.x
                   : ch.path == GltfPathRotation  ? &frames[joint].rotation.x
                                                  : &frames[joint].scale.x;
    const size_t frameFloats = sizeof(Transform) / sizeof(float) * jointCount;

    uint32_t l = 0;  // the last key at or before the frame's time; frame times only grow
    for (uint32_t f = 0; f <= timing.intervals; f++, field += frameFloats) {
        const float t = timing.frameTime(f);
        while (l + 1 < keys && !(keyTime(in, l + 1) > t)) l++;
        float value[4];
        if (l + 1 >= keys || !(t > keyTime(in, 0))) {
            keyValue(l + 1 >= keys ? keys - 1 : 0, value);  // before the first key or from the last on
            std::memcpy(field, value, components * 4);
            continue;
        }
        const float t0 = keyTime(in, l), td = keyTime(in, l + 1) - t0;
        const float u = (t - t0) / td;
        // A frame time that meets a key up to rounding takes the key as it is.
        if (!(u > 1e-4f) || sampler.interpolation == GltfStep) {
            keyValue(l, value);
        } else if (u > 1.0f - 1e-4f) {
            keyValue(l + 1, value);
        } else if (cubic) {
            float v0[4], b0[4], v1[4], a1[4];
            element(l * 3 + 1, v0);
            element(l * 3 + 2, b0);
            element(l * 3 + 4, v1);
            element(l * 3 + 3, a1);
            const float u2 = u * u, u3 = u2 * u;
            const float h00 = 2 * u3 - 3 * u2 + 1, h10 = (u3 - 2 * u2 + u) * td, h01 = -2 * u3 + 3 * u2,
                        h11 = (u3 - u2) * td;
            for (uint32_t c = 0; c < components; c++) value[c] = h00 * v0[c] + h10 * b0[c] + h01 * v1[c] + h11 * a1[c];
            if (components == 4) {
                const float n =
                    std::sqrt(value[0] * value[0] + value[1] * value[1] + value[2] * value[2] + value[3] * value[3]);
                if (n > 0.0f)
                    for (float& x : value) x /= n;
            }
        } else {
            float a[4], b[4];
            keyValue(l, a);
            keyValue(l + 1, b);
            if (components == 4) {
                Quaternion q;
                Quaternion::slerp(q, Quaternion{a[0], a[1], a[2], a[3]}, Quaternion{b[0], b[1], b[2], b[3]}, u);
                value[0] = q.x, value[1] = q.y, value[2] = q.z, value[3] = q.w;
            } else {
                for (uint32_t c = 0; c < 3; c++) value[c] = a[c] + (b[c] - a[c]) * u;
            }
        }
        std::memcpy(field, value, components * 4);
    }
}

// One clip per animation; an animation that cannot be resampled holds the bind pose in one frame.
void buildClip(const GltfDocument& doc, const Buffer& buffer, const GltfAnimation& anim, const SkinResult& skin,
               AnimationClip& clip, uint64_t& transformBudget) {
    const uint32_t jointCount = skin.jointCount;
    ClipTiming timing;
    bool valid = clipTiming(doc, buffer, anim, timing);
    if (valid && uint64_t(timing.intervals + 1) * jointCount > transformBudget) valid = false;
    const uint32_t frames = valid ? timing.intervals + 1 : 1;
    const uint64_t transforms = uint64_t(frames) * jointCount;
    transformBudget = transforms < transformBudget ? transformBudget - transforms : 0;
    clip.frameRate = valid && timing.intervals ? float(timing.intervals / timing.span) : 1.0f;
    clip.frameCount = frames;
    clip.frames = static_cast<Transform*>(std::malloc(sizeof(Transform) * (uint64_t(frames) * jointCount + 1)));
    if (!clip.frames) std::abort();
    if (!valid) {
        for (uint32_t j = 0; j < jointCount; j++) clip.frames[j] = skin.bindPose[j];
        return;
    }
    for (uint32_t f = 0; f < frames; f++)
        for (uint32_t j = 0; j < jointCount; j++)
            clip.frames[uint64_t(f) * jointCount + j] = nodeTransform(*skin.jointNodes[j]);

    for (const GltfChannel& ch : anim.channels) {
        if (ch.node < 0 || uint32_t(ch.node) >= doc.nodes.count) continue;
        for (uint32_t j = 0; j < jointCount; j++)
            if (skin.jointNodeIndex[j] == uint32_t(ch.node)) {
                applyChannel(doc, buffer, anim, ch, j, jointCount, timing, clip.frames);
                break;
            }
    }

    if (skin.corrected) {
        // P composed onto each root joint's local transform: T + R S p, rotations and scales stacked.
        const Transform& p = skin.ancestor;
        for (uint32_t f = 0; f < frames; f++)
            for (uint32_t j = 0; j < jointCount; j++) {
                if (skin.parents[j] != -1) continue;
                Transform& t = clip.frames[uint64_t(f) * jointCount + j];
                Quaternion::multiply(t.rotation, t.rotation, p.rotation);
                Vector3 v(p.scale.x * t.position.x, p.scale.y * t.position.y, p.scale.z * t.position.z);
                Quaternion::rotate(p.rotation, v);
                t.position = Vector3(p.position.x + v.x, p.position.y + v.y, p.position.z + v.z);
                t.scale = Vector3(p.scale.x * t.scale.x, p.scale.y * t.scale.y, p.scale.z * t.scale.z);
            }
    }
}

// Entry a of names points at animation a's name, copied into one block that the caller owns.
void copyNames(const GltfDocument& doc, Array<char*>& names) {
    const uint32_t count = doc.animations.count;
    names.resize(count);
    size_t total = 0;
    for (const GltfAnimation& a : doc.animations)
        if (a.name) total += std::strlen(a.name) + 1;
    char* block = total ? static_cast<char*>(std::malloc(total)) : nullptr;
    if (total && !block) std::abort();
    char* at = block;
    for (uint32_t i = 0; i < count; i++) {
        const char* name = doc.animations[i].name;
        names[i] = nullptr;
        if (!name) continue;
        const size_t n = std::strlen(name) + 1;
        std::memcpy(at, name, n);
        names[i] = at;
        at += n;
    }
}

// The bytes of a "data:...;base64," URI, in a new block; null when it is not one or is damaged.
uint8_t* decodeBase64DataUri(const char* uri, uint64_t& size) {
    const char* comma = std::strchr(uri, ',');
    if (!comma || comma - uri < 7 || std::strncmp(comma - 7, ";base64", 7) != 0) return nullptr;
    const char* text = comma + 1;
    const size_t length = std::strlen(text);
    uint8_t* out = static_cast<uint8_t*>(std::malloc(length / 4 * 3 + 3));
    if (!out) return nullptr;
    uint32_t bits = 0, held = 0;
    uint64_t n = 0;
    size_t i = 0;
    for (; i < length && text[i] != '='; i++) {
        const char c = text[i];
        const int v = c >= 'A' && c <= 'Z'   ? c - 'A'
                      : c >= 'a' && c <= 'z' ? c - 'a' + 26
                      : c >= '0' && c <= '9' ? c - '0' + 52
                      : c == '+'             ? 62
                      : c == '/'             ? 63
                                             : -1;
        if (v < 0) {
            std::free(out);
            return nullptr;
        }
        bits = (bits << 6) | uint32_t(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out[n++] = uint8_t(bits >> held);
        }
    }
    // Only padding may follow the data.
    for (; i < length; i++)
        if (text[i] != '=') {
            std::free(out);
            return nullptr;
        }
    size = n;
    return out;
}

// Vertex joint indices follow the skeleton's parents-first order. Skinned loads give the shader
// no joint index beyond the skeleton; such an index becomes 0.
void remapJointIndices(const SkinResult& skin) {
    const int32_t at = kVertexFormats.jointsOffset[scratchMesh.format];
    if (at < 0) return;
    const uint32_t stride = uint32_t(vertexStride(scratchMesh.format));
    for (uint32_t v = 0; v + stride <= scratchMesh.vertices.count; v += stride) {
        int32_t j[4];
        std::memcpy(j, scratchMesh.vertices.data + v + at, 16);
        for (int32_t& x : j) x = x >= 0 && uint32_t(x) < skin.jointCount ? int32_t(skin.remap[x]) : 0;
        std::memcpy(scratchMesh.vertices.data + v + at, j, 16);
    }
}

}  // namespace

bool loadGlbModel(const char* path, Skeleton* skeleton, AnimationClip* bindPose, Array<AnimationClip>* clips,
                  Array<char*>* names) {
    uint64_t size = 0;
    uint8_t* file = reinterpret_cast<uint8_t*>(readTextFile(path, &size));
    if (!file) return false;
    // The header and the JSON chunk must be there; the binary chunk is optional.
    uint32_t jsonLength = 0;
    if (size >= 20) std::memcpy(&jsonLength, file + 12, 4);
    if (size < 20 || 20 + uint64_t(jsonLength) > size) {
        std::free(file);
        return false;
    }
    GltfDocument doc;
    uint32_t byteLength = 0;
    // A URI is no longer than the JSON that holds it.
    char* uri = static_cast<char*>(std::malloc(size_t(jsonLength) + 1));
    if (uri) uri[0] = 0;
    if (!uri || !parseGltf(reinterpret_cast<const char*>(file + 20), uri, byteLength, doc, jsonLength + 1)) {
        std::free(uri);
        std::free(file);
        return false;
    }
    // JSON text that fills its chunk to the end of the file runs into the 0 byte readWholeFile adds.
    const uint64_t binaryAt = 28 + uint64_t(jsonLength);
    Buffer buffer{binaryAt <= size ? file + binaryAt : nullptr, binaryAt <= size ? size - binaryAt : 0};
    // A buffer given as a base64 data URI holds the data in place of the binary chunk.
    uint8_t* decoded = nullptr;
    if (std::strncmp(uri, "data:", 5) == 0) {
        uint64_t decodedSize = 0;
        decoded = decodeBase64DataUri(uri, decodedSize);
        if (!decoded) {
            std::free(uri);
            std::free(file);
            releaseGltfDocument(doc);
            return false;
        }
        buffer = Buffer{decoded, decodedSize};
    }
    std::free(uri);

    Transform world;
    Transform::identity(world);
    const GltfNode* meshNode = nullptr;
    const GltfMesh* mesh = findFirstMeshNode(doc, world, &meshNode);
    // Parents and a bind pose are needed as much as the matrices; without them this is a plain load.
    // The skin is the one the mesh node names; a mesh node that names none takes the first.
    const GltfSkin* skin = nullptr;
    if (doc.skins.count)
        skin = meshNode && meshNode->skin >= 0 && uint32_t(meshNode->skin) < doc.skins.count
                   ? &doc.skins[uint32_t(meshNode->skin)]
                   : &doc.skins[0];
    const bool skinned =
        skin && skeleton && skeleton->inverseBindMatrices && skeleton->parents && bindPose && bindPose->frames;
    bool ok = true;
    if (!skinned) {
        ok = !mesh || gltfPrimitiveToMesh(doc, *mesh, buffer.data, buffer.size, world);
    } else {
        SkinResult result;
        ok = buildSkin(doc, buffer, *skin, meshNode, world, result) &&
             (!mesh || gltfPrimitiveToMesh(doc, *mesh, buffer.data, buffer.size, result.meshTransform));
        if (ok) {
            if (mesh) remapJointIndices(result);
            skeleton->jointCount = result.jointCount;
            std::memcpy(skeleton->parents, result.parents, sizeof(int32_t) * result.jointCount);
            std::memcpy(skeleton->inverseBindMatrices, result.inverseBindMatrices, sizeof(Matrix4) * result.jointCount);
            bindPose->frameRate = 1.0f;
            bindPose->frameCount = 1;
            std::memcpy(bindPose->frames, result.bindPose, sizeof(Transform) * result.jointCount);
            if (clips && doc.animations.count) {
                const uint32_t base = clips->count;
                clips->reserve(base + doc.animations.count);
                clips->resize(base + doc.animations.count);
                if (names) copyNames(doc, *names);
                uint64_t transformBudget = kMaxClipTransforms;
                for (uint32_t a = 0; a < doc.animations.count; a++)
                    buildClip(doc, buffer, doc.animations[a], result, (*clips)[base + a], transformBudget);
            }
        }
    }
    releaseGltfDocument(doc);
    std::free(decoded);
    std::free(file);
    return ok;
}

void releaseGltfNames(Array<char*>& names) {
    // The block starts at the first named entry; unnamed clips have null entries.
    for (char* name : names) {
        if (name) {
            std::free(name);
            break;
        }
    }
    names.release();
}
