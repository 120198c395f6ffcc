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

// The whole file with a 0 byte after it, and its length; null when it cannot be read.
uint8_t* readWholeFile(const char* path, uint64_t& size) {
    FILE* f = openFileForReading(path);
    if (!f) return nullptr;
    uint8_t* data = nullptr;
    const int64_t length = bytesLeftInStream(f);
    if (length >= 0) {
        data = static_cast<uint8_t*>(std::malloc(size_t(length) + 1));
        if (data && std::fread(data, 1, size_t(length), f) == size_t(length)) {
            data[length] = 0;
            size = uint64_t(length);
        } else {
            std::free(data);
            data = nullptr;
        }
    }
    std::fclose(f);
    return data;
}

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

float readNumber(const uint8_t* p, uint32_t componentType) {
    if (componentType == 5126) {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    return float(readUnsigned(p, componentType));
}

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
    AccessorData indices;
    if (p.indices < 0 || uint32_t(p.indices) >= doc.accessors.count) return false;
    const uint32_t indexSize = readableSize(doc.accessors[uint32_t(p.indices)].componentType, false, true);
    if (!indexSize || !accessorData(doc, p.indices, buffer, indexSize, indices)) return false;
    if (indices.count % 3 || indices.count >= 0x80000000u) return false;

    Attribute position, normal, texcoord, colour, joints, weights;
    if (positionAt >= 0 && !readAttribute(doc, p.position, buffer, 3, true, position, true)) return false;
    if (normalAt >= 0 && !readAttribute(doc, p.normal, buffer, 3, true, normal, true)) return false;
    if (texcoordAt >= 0 && !readAttribute(doc, p.texcoord0, buffer, 2, true, texcoord)) return false;
    if (colourAt >= 0 && !readAttribute(doc, p.color0, buffer, 3, true, colour)) return false;
    if (jointsAt >= 0 && !readAttribute(doc, p.joints0, buffer, 4, false, joints)) return false;
    if (weightsAt >= 0 && !readAttribute(doc, p.weights0, buffer, 4, true, weights)) return false;

    const uint64_t vertexCount = position.present ? position.data.count : vertexCountOf(out);
    if (vertexCount * stride >= 0x80000000u) return false;
    for (uint32_t i = 0; i < indices.count; i++)
        if (readUnsigned(indices.at(i), indices.componentType) >= vertexCount) return false;

    out.indices.resize(indices.count);
    for (uint32_t i = 0; i < indices.count; i++) out.indices[i] = readUnsigned(indices.at(i), indices.componentType);

    const uint32_t n = uint32_t(vertexCount);
    if (position.present) {
        out.vertices.resize(n * stride);
        Quaternion rotation = transform.rotation;
        // A transform that carries no rotation (all zeros) means none.
        if (rotation.x == 0.0f && rotation.y == 0.0f && rotation.z == 0.0f && rotation.w == 0.0f)
            rotation = Quaternion::identity();
        for (uint32_t i = 0; i < n; i++) {
            Vector3 v((position.data.f32(i, 0) + transform.position.x) * transform.scale.x,
                      (position.data.f32(i, 1) + transform.position.y) * transform.scale.y,
                      (position.data.f32(i, 2) + transform.position.z) * transform.scale.z);
            Quaternion::rotate(rotation, v);
            float* slot = out.vertices.data + uint64_t(i) * stride + positionAt;
            slot[0] = v.x;
            slot[1] = v.y;
            slot[2] = v.z;
        }
    }
    float* vertices = out.vertices.data;
    auto slot = [&](uint32_t v, int32_t offset) { return vertices + uint64_t(v) * stride + offset; };
    // An attribute writes no more elements than there are vertices.
    auto limit = [&](const Attribute& a) { return a.data.count < n ? a.data.count : n; };

    if (normal.present) {
        for (uint32_t i = 0, c = limit(normal); i < c; i++)
            for (uint32_t k = 0; k < 3; k++) slot(i, normalAt)[k] = normal.data.f32(i, k);
    } else if (normalAt >= 0) {
        computeSmoothNormals();
    }

    if (texcoord.present) {
        for (uint32_t i = 0, c = limit(texcoord); i < c; i++) {
            float u = 0.0f, v = 0.0f;
            if (texcoord.size) {
                u = readNumber(texcoord.data.at(i), texcoord.data.componentType);
                v = readNumber(texcoord.data.at(i) + texcoord.size, texcoord.data.componentType);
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
                    colour.size ? readNumber(colour.data.at(i) + k * colour.size, colour.data.componentType) : 1.0f;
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
        const float scale = type == 5121 ? 1.0f / 255.0f : type == 5123 ? 1.0f / 65535.0f : 1.0f;
        for (uint32_t i = 0, c = limit(weights); i < c; i++) {
            float w[4] = {0, 0, 0, 0};
            if (weights.size)
                for (uint32_t k = 0; k < 4; k++) w[k] = readNumber(weights.data.at(i) + k * weights.size, type) * scale;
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
    uint64_t textSize = 0;
    uint8_t* text = readWholeFile(path, textSize);
    if (!text) return false;
    GltfDocument doc;
    char uri[kGltfUriCapacity];
    uri[0] = 0;  // stays empty unless the asset names its buffer
    uint32_t byteLength = 0;
    const bool parsed = parseGltf(reinterpret_cast<const char*>(text), uri, byteLength, doc);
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
        uint8_t* buffer = readWholeFile(bufferPath, size);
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
// file leaves the caller's records as they were.
struct SkinResult {
    uint32_t jointCount = 0;
    int32_t parents[kMaxSkeletonJoints];
    Matrix4 inverseBindMatrices[kMaxSkeletonJoints];
    Transform bindPose[kMaxSkeletonJoints];
    const GltfNode* jointNodes[kMaxSkeletonJoints];
    Transform meshTransform;
    bool corrected = false;  // some root joint sits below other nodes
    Transform ancestor;      // P: the transform above the root joints
};

bool buildSkin(const GltfDocument& doc, const Buffer& buffer, const GltfNode* meshNode, const Transform& meshWorld,
               SkinResult& out) {
    const GltfSkin& skin = doc.skins[0];
    const Array<GltfNode>& nodes = doc.nodes;
    const uint32_t jointCount = skin.joints.count;
    if (jointCount > kMaxSkeletonJoints) return false;
    AccessorData ibm;
    if (!accessorData(doc, skin.inverseBindMatrices, buffer, 64, ibm) || ibm.count != jointCount) return false;
    out.jointCount = jointCount;
    for (uint32_t j = 0; j < jointCount; j++) {
        if (skin.joints[j] >= nodes.count) return false;
        out.jointNodes[j] = &nodes[skin.joints[j]];
        std::memcpy(out.inverseBindMatrices[j].m, ibm.at(j), 64);
        out.parents[j] = -1;
    }
    for (uint32_t j = 0; j < jointCount; j++)
        for (uint32_t c : out.jointNodes[j]->children)
            for (uint32_t l = 0; l < jointCount; l++)
                if (l != j && skin.joints[l] == c) out.parents[l] = int32_t(j);
    for (uint32_t j = 0; j < jointCount; j++) out.bindPose[j] = nodeTransform(*out.jointNodes[j]);

    const GltfNode* common = nullptr;
    if (meshNode && skin.skeleton >= 0 && uint32_t(skin.skeleton) < nodes.count)
        common = lowestCommonAncestor(meshNode, &nodes[uint32_t(skin.skeleton)], nodes);
    Transform k;
    Transform::identity(k);
    Matrix4 kInverse;
    Matrix4::identity(kInverse);
    Transform::identity(out.ancestor);
    Array<uint32_t> chain;
    for (uint32_t j = 0; j < jointCount; j++) {
        if (out.parents[j] != -1) continue;
        gltfAncestors(skin.joints[j], nodes, chain);
        if (!chain.count) continue;
        out.corrected = true;
        Matrix4 m;
        Matrix4::identity(m);
        for (uint32_t i = chain.count; i-- > 0;) {
            const GltfNode& n = nodes[chain[i]];
            Transform::toMatrix(nodeTransform(n), m);
            if (&n != common) continue;
            Transform::fromMatrix(k, m);
            // The inverse only undoes K exactly when its scale is 1: the position is not divided by it.
            Quaternion conj{-k.rotation.x, -k.rotation.y, -k.rotation.z, k.rotation.w};
            Vector3 position(-k.position.x, -k.position.y, -k.position.z);
            Quaternion::rotate(conj, position);
            auto reciprocal = [](float s) { return s != 0.0f ? 1.0f / s : 0.0f; };
            Transform inverse{position, Vector3(reciprocal(k.scale.x), reciprocal(k.scale.y), reciprocal(k.scale.z)),
                              conj};
            Matrix4::identity(kInverse);
            Transform::toMatrix(inverse, kInverse);
        }
        Transform::fromMatrix(out.ancestor, m);
        Transform::toMatrix(out.bindPose[j], m);
        Transform::fromMatrix(out.bindPose[j], m);
    }
    if (out.corrected) {
        for (uint32_t j = 0; j < jointCount; j++)
            Matrix4::multiply(out.inverseBindMatrices[j], kInverse, out.inverseBindMatrices[j]);
        out.meshTransform = k;
    } else {
        out.meshTransform = meshWorld;
    }
    return true;
}

float keyTime(const AccessorData& input, uint32_t i) {
    return input.f32(i, 0);
}

float boundAsFloat(const GltfAccessor& a, uint32_t which) {
    float v = 0.0f;
    if (a.bounds.count) std::memcpy(&v, a.bounds[0].bytes + 4 * which, 4);
    return v;
}

// Resamples one channel into every frame of the clip; a channel that cannot be read is skipped.
void applyChannel(const GltfDocument& doc, const Buffer& buffer, const GltfAnimation& anim, const GltfChannel& ch,
                  uint32_t joint, uint32_t jointCount, uint32_t frameCount, float tmin, float tmax, Transform* frames) {
    if (ch.sampler >= anim.samplers.count) return;
    if (ch.path != GltfPathTranslation && ch.path != GltfPathRotation && ch.path != GltfPathScale) return;
    const GltfAnimationSampler& sampler = anim.samplers[ch.sampler];
    const uint32_t components = ch.path == GltfPathRotation ? 4 : 3;
    AccessorData out, in;
    if (!accessorData(doc, sampler.output, buffer, components * 4, out) || out.count == 0) return;
    if (!accessorData(doc, sampler.input, buffer, 4, in)) return;
    const uint32_t keys = out.count < in.count ? out.count : in.count;
    const float step = (tmax - tmin) / float(frameCount);

    for (uint32_t f = 0; f < frameCount; f++) {
        float value[4];
        auto element = [&](uint32_t e, float* v) {
            for (uint32_t c = 0; c < components; c++) v[c] = out.f32(e, c);
        };
        if (out.count == frameCount) {
            element(f, value);
        } else if (out.count == 1) {
            element(0, value);
        } else {
            const float t = float(f) * step + tmin;
            uint32_t l = 0;
            while (l < keys && !(keyTime(in, l) > t)) l++;
            if (l == 0) {
                element(0, value);
            } else if (l == keys) {
                element(l - 1, value);
            } else {
                float a[4], b[4];
                element(l - 1, a);
                element(l, b);
                const float u = (t - keyTime(in, l - 1)) / (keyTime(in, l) - keyTime(in, l - 1));
                if (components == 4) {
                    Quaternion q = Quaternion{a[0], a[1], a[2], a[3]};
                    if (u > 0.0f) Quaternion::slerp(q, q, Quaternion{b[0], b[1], b[2], b[3]}, u);
                    value[0] = q.x, value[1] = q.y, value[2] = q.z, value[3] = q.w;
                } else {
                    for (uint32_t c = 0; c < 3; c++) value[c] = a[c] + (b[c] - a[c]) * u;
                }
            }
        }
        Transform& target = frames[uint64_t(f) * jointCount + joint];
        float* field = ch.path == GltfPathTranslation ? &target.position.x
                       : ch.path == GltfPathRotation  ? &target.rotation.x
                                                      : &target.scale.x;
        std::memcpy(field, value, components * 4);
    }
}

// One clip per animation; an animation that cannot be resampled holds the bind pose in one frame.
void buildClip(const GltfDocument& doc, const Buffer& buffer, const GltfAnimation& anim, const SkinResult& skin,
               AnimationClip& clip, uint64_t& transformBudget) {
    const uint32_t jointCount = skin.jointCount;
    uint32_t frameCount = 0;
    float tmin = 0.0f, tmax = 0.0f;
    bool valid = anim.samplers.count > 0;
    for (uint32_t s = 0; s < anim.samplers.count && valid; s++) {
        AccessorData input;
        if (!accessorData(doc, anim.samplers[s].input, buffer, 4, input)) {
            valid = false;
            break;
        }
        const GltfAccessor& a = doc.accessors[uint32_t(anim.samplers[s].input)];
        if (input.count > frameCount) frameCount = input.count;
        const float lo = boundAsFloat(a, 0), hi = boundAsFloat(a, 1);
        if (s == 0 || lo < tmin) tmin = lo;
        if (s == 0 || hi > tmax) tmax = hi;
    }
    if (frameCount == 0 || frameCount > kMaxClipFrames) valid = false;
    if (uint64_t(frameCount) * jointCount > transformBudget) valid = false;
    const uint32_t frames = valid ? frameCount : 1;
    const uint64_t transforms = uint64_t(frames) * jointCount;
    transformBudget = transforms < transformBudget ? transformBudget - transforms : 0;
    clip.frameRate = 1.0f;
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
        const GltfNode* node = &doc.nodes[uint32_t(ch.node)];
        for (uint32_t j = 0; j < jointCount; j++)
            if (skin.jointNodes[j] == node) {
                applyChannel(doc, buffer, anim, ch, j, jointCount, frames, tmin, tmax, clip.frames);
                break;
            }
    }

    AccessorData keys;
    accessorData(doc, anim.samplers[0].input, buffer, 4, keys);
    if (keys.count > 1) {
        const float rate = 1.0f / (keyTime(keys, 1) - keyTime(keys, 0));
        // Equal, falling or broken key times give no usable rate.
        if (std::isfinite(rate) && rate > 0.0f) clip.frameRate = rate;
    }

    if (skin.corrected) {
        const Transform& p = skin.ancestor;
        for (uint32_t f = 0; f < frames; f++)
            for (uint32_t j = 0; j < jointCount; j++) {
                if (skin.parents[j] != -1) continue;
                Transform& t = clip.frames[uint64_t(f) * jointCount + j];
                Quaternion::multiply(t.rotation, t.rotation, p.rotation);
                Vector3 v = t.position;
                Quaternion::rotate(p.rotation, v);
                t.position = Vector3(p.position.x + p.scale.x * v.x, p.position.y + p.scale.y * v.y,
                                     p.position.z + p.scale.z * v.z);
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

// Skinned loads give the shader no joint index beyond the skeleton; such an index becomes 0.
void clampJointIndices(uint32_t jointCount) {
    const int32_t at = kVertexFormats.jointsOffset[scratchMesh.format];
    if (at < 0) return;
    const uint32_t stride = uint32_t(vertexStride(scratchMesh.format));
    for (uint32_t v = 0; v + stride <= scratchMesh.vertices.count; v += stride) {
        int32_t j[4];
        std::memcpy(j, scratchMesh.vertices.data + v + at, 16);
        for (int32_t& x : j)
            if (x >= int32_t(jointCount)) x = 0;
        std::memcpy(scratchMesh.vertices.data + v + at, j, 16);
    }
}

}  // namespace

bool loadGlbModel(const char* path, Skeleton* skeleton, AnimationClip* bindPose, Array<AnimationClip>* clips,
                  Array<char*>* names) {
    uint64_t size = 0;
    uint8_t* file = readWholeFile(path, size);
    if (!file) return false;
    // The header and both chunk headers must be there, and the JSON chunk inside the file.
    uint32_t jsonLength = 0;
    if (size >= 28) std::memcpy(&jsonLength, file + 12, 4);
    if (size < 28 || 28 + uint64_t(jsonLength) > size) {
        std::free(file);
        return false;
    }
    GltfDocument doc;
    uint32_t byteLength = 0;
    if (!parseGltf(reinterpret_cast<const char*>(file + 20), nullptr, byteLength, doc)) {
        std::free(file);
        return false;
    }
    const Buffer buffer{file + 28 + jsonLength, size - 28 - jsonLength};

    Transform world;
    Transform::identity(world);
    const GltfNode* meshNode = nullptr;
    const GltfMesh* mesh = findFirstMeshNode(doc, world, &meshNode);
    // Parents and a bind pose are needed as much as the matrices; without them this is a plain load.
    const bool skinned = doc.skins.count && skeleton && skeleton->inverseBindMatrices && skeleton->parents &&
                         bindPose && bindPose->frames && doc.skins[0].inverseBindMatrices != -1;
    bool ok = true;
    if (!skinned) {
        ok = !mesh || gltfPrimitiveToMesh(doc, *mesh, buffer.data, buffer.size, world);
    } else {
        SkinResult skin;
        ok = buildSkin(doc, buffer, meshNode, world, skin) &&
             (!mesh || gltfPrimitiveToMesh(doc, *mesh, buffer.data, buffer.size, skin.meshTransform));
        if (ok) {
            if (mesh) clampJointIndices(skin.jointCount);
            skeleton->jointCount = skin.jointCount;
            std::memcpy(skeleton->parents, skin.parents, sizeof(int32_t) * skin.jointCount);
            std::memcpy(skeleton->inverseBindMatrices, skin.inverseBindMatrices, sizeof(Matrix4) * skin.jointCount);
            bindPose->frameRate = 1.0f;
            bindPose->frameCount = 1;
            std::memcpy(bindPose->frames, skin.bindPose, sizeof(Transform) * skin.jointCount);
            if (clips && doc.animations.count) {
                const uint32_t base = clips->count;
                clips->reserve(base + doc.animations.count);
                clips->resize(base + doc.animations.count);
                if (names) copyNames(doc, *names);
                uint64_t transformBudget = kMaxClipTransforms;
                for (uint32_t a = 0; a < doc.animations.count; a++)
                    buildClip(doc, buffer, doc.animations[a], skin, (*clips)[base + a], transformBudget);
            }
        }
    }
    releaseGltfDocument(doc);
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
