// What the glTF importers share: the buffer and the accessors read from it, the skeleton worked
// out of a skin, and the steps of a skinned load that live in their own files.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/gltf.h"
#include "engine/mesh.h"

namespace gltf_import {

// Sparse accessors made whole: accessor i's elements, packed, at bytes + at[i] when at[i] is not
// kNoSparse.
struct SparseStore {
    static constexpr uint64_t kNoSparse = ~uint64_t(0);
    Array<uint8_t> bytes;
    Array<uint64_t> at;
};

struct Buffer {
    const uint8_t* data;
    uint64_t size;
    const SparseStore* sparse = nullptr;
};

// Every sparse accessor of the document, base data (or zeros) with its substitutions, into
// store. False when one does not fit its views, names an element past its count or would be
// larger than the import allows; the file is then refused rather than loaded without them.
bool resolveSparseAccessors(const GltfDocument& doc, const Buffer& buffer, SparseStore& store);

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

// False when the accessor does not fit its view and the buffer.
bool accessorData(const GltfDocument& doc, int32_t index, const Buffer& buffer, uint32_t elementBytes,
                  AccessorData& out);
uint32_t readUnsigned(const uint8_t* p, uint32_t componentType);
// A float component, or an integer one normalised as glTF defines it: unsigned to 0..1, signed
// to -1..1 (the most negative value is -1 as well). 0 for any other component type.
float readNormalisedComponent(const uint8_t* p, uint32_t componentType);

// Rotations as glTF means them: unit quaternions. One that already is up to float rounding is
// kept as written; one of no length is left to the caller.
inline void makeUnit(Quaternion& q) {
    const float n2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (n2 > 0.99999f && n2 < 1.00001f) return;
    const double d2 = double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w;
    if (!(d2 > 0.0) || !std::isfinite(d2)) return;
    const double n = std::sqrt(d2);
    q = Quaternion{float(q.x / n), float(q.y / n), float(q.z / n), float(q.w / n)};
}
// A node's local transform, its rotation made unit.
Transform nodeTransform(const GltfNode& n);

// gltfPrimitiveToMesh into out, in its format, on a buffer whose sparse accessors are already made whole.
bool primitiveToMesh(const GltfDocument& doc, const GltfMesh& mesh, const Buffer& buffer, const Transform& transform,
                     MeshData& out);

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
    // Each root joint's nodes above it, its parent first, at chainNodes[chainAt[k]] onwards
    // (chainLength[k] of them, none for other joints), and their transform in the bind pose.
    uint32_t chainAt[kMaxSkeletonJoints];
    uint32_t chainLength[kMaxSkeletonJoints];
    Transform ancestors[kMaxSkeletonJoints];
    Array<uint32_t> chainNodes;
    // Per node: whether it is a joint or above a root joint (or both), so that its animation
    // moves the pose.
    Array<uint8_t> posesJoints;
};
constexpr uint8_t kJointNode = 1, kAboveRootJoint = 2;

bool buildSkin(const GltfDocument& doc, const Buffer& buffer, const GltfSkin& skin, const GltfNode* meshNode,
               const Transform& meshWorld, SkinResult& out);
// Vertex joint indices follow the skeleton's parents-first order. Skinned loads give the shader
// no joint index beyond the skeleton; such an index becomes 0.
void remapJointIndices(const SkinResult& skin, MeshData& mesh);

// All clips of one file together hold at most this many joint transforms (80 MB): a clip's frames
// count its joints and the animated nodes above its root joints, or its channels where they are
// more. They read at most this many keys (every sampler's key times for the timing, each channel
// its keys and values). A clip past either keeps the bind pose, as one that cannot be resampled.
constexpr uint64_t kMaxClipTransforms = uint64_t(1) << 21;
constexpr uint64_t kMaxClipKeys = uint64_t(1) << 24;
struct ClipBudget {
    uint64_t transforms = kMaxClipTransforms;
    uint64_t keys = kMaxClipKeys;
};
// One clip per animation; an animation that cannot be resampled holds the bind pose in one frame.
void buildClip(const GltfDocument& doc, const Buffer& buffer, const GltfAnimation& anim, const SkinResult& skin,
               AnimationClip& clip, ClipBudget& budget);

}  // namespace gltf_import
