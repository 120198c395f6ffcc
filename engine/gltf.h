// glTF 2.0: the JSON document as flat records that refer to each other by index, the node
// hierarchy walks, and the ".gltf" / ".glb" importers that fill the scratch mesh (or a model that
// owns its parts) and, for skinned ".glb" models, a skeleton, its bind pose and resampled clips.
//
// Model files are untrusted: the reader refuses malformed JSON shapes, and the importers
// check every offset, count and index against the data before reading.
#pragma once

#include <cstdint>

#include "engine/animation.h"
#include "engine/growable_array.h"
#include "engine/math3d.h"
#include "engine/mesh.h"

// Size of the URI text buffer that parseGltf writes; longer URIs fail the parse.
constexpr uint32_t kGltfUriCapacity = 1024;

struct GltfBufferView {
    uint32_t buffer;
    uint32_t byteLength;
    uint32_t byteOffset;
    uint32_t byteStride;  // 0 in the document when tightly packed
    int32_t target;
};

// Minimum then maximum of one component, each in the component's own width.
struct GltfAccessorBound {
    uint8_t bytes[8];
};

// Where a sparse accessor's substitutions lie: `count` element indices, then as many elements
// that replace the base data (or zeros) at those indices. Views are copies; absent ones have
// byteLength 0.
struct GltfAccessorSparse {
    uint32_t count = 0;
    GltfBufferView indicesView = {0, 0, 0, 0, -1};
    uint32_t indicesByteOffset = 0;
    uint32_t indicesComponentType = 0;
    GltfBufferView valuesView = {0, 0, 0, 0, -1};
    uint32_t valuesByteOffset = 0;
    bool indicesViewPresent = false;
    bool valuesViewPresent = false;
};

struct GltfAccessor {
    GltfBufferView view = {0, 0, 0, 0, -1};  // copy; its stride is the element size when packed
    uint32_t byteOffset = 0;
    uint32_t componentType = 0;
    uint32_t elementSize = 0;
    uint32_t count = 0;
    bool unbacked = false;  // no buffer view, or sparse
    bool hasView = false;
    bool hasSparse = false;
    GltfAccessorSparse sparse;
    Array<GltfAccessorBound> bounds;
};

struct GltfMorphTarget {
    uint32_t position;
    uint32_t normal;
    uint32_t tangent;
};

struct GltfPrimitive {
    int32_t position = -1;
    int32_t normal = -1;
    int32_t tangent = -1;
    int32_t texcoord0 = -1;
    int32_t texcoord1 = -1;
    int32_t color0 = -1;
    int32_t joints0 = -1;
    int32_t weights0 = -1;
    int32_t indices = -1;
    int32_t material = -1;
    int32_t mode = -1;
    Array<GltfMorphTarget> targets;
};

struct GltfMesh {
    Array<GltfPrimitive> primitives;
    Array<float> weights;
};

struct GltfNode {
    Array<uint32_t> children;
    Vector3 translation = Vector3(0, 0, 0);
    Quaternion rotation = Quaternion{0, 0, 0, 1};
    Vector3 scale = Vector3(1, 1, 1);
    int32_t mesh = -1;
    int32_t skin = -1;
    char* name = nullptr;  // owned by the document
    Array<float> weights;

    // True when other is reachable from node through children, at any depth.
    static bool hasDescendant(const GltfNode& node, const GltfNode& other, const Array<GltfNode>& nodes);
};

struct GltfSkin {
    int32_t inverseBindMatrices = -1;
    Array<uint32_t> joints;
    int32_t skeleton = 0;
};

struct GltfImage {
    char* uri = nullptr;
    char* mimeType = nullptr;
    GltfBufferView view = {0, 0, 0, 0, -1};
};

struct GltfSampler {
    uint32_t minFilter;
    uint32_t magFilter;
    uint32_t wrapS;
    uint32_t wrapT;
};

struct GltfTexture {
    uint32_t sampler;
    uint32_t source;
};

struct GltfTextureRef {
    int32_t index;
    uint32_t texCoord;
};

enum GltfAlphaMode : uint32_t { GltfAlphaOpaque = 0, GltfAlphaMask = 1, GltfAlphaBlend = 2 };

struct GltfMaterial {
    float baseColorFactor[4];
    GltfTextureRef baseColorTexture;
    float metallicFactor;
    float roughnessFactor;
    GltfTextureRef metallicRoughnessTexture;
    GltfTextureRef normalTexture;
    float normalScale;
    GltfTextureRef occlusionTexture;
    float occlusionStrength;
    GltfTextureRef emissiveTexture;
    Vector3 emissiveFactor;
    GltfAlphaMode alphaMode;
    float alphaCutoff;
    bool doubleSided;
};

enum GltfCameraType : uint32_t { GltfCameraPerspective = 0, GltfCameraOrthographic = 1 };

struct GltfCamera {
    GltfCameraType type;
    float aspectOrXmag;
    float fovOrYmag;
    float zfar;
    float znear;
};

// GltfPathUnknown marks a channel path that no user acts on.
enum GltfChannelPath : uint32_t {
    GltfPathTranslation = 0,
    GltfPathRotation = 1,
    GltfPathScale = 2,
    GltfPathWeights = 3,
    GltfPathUnknown = 4
};

enum GltfInterpolation : uint32_t { GltfLinear = 0, GltfStep = 1, GltfCubicSpline = 2 };

struct GltfChannel {
    uint32_t sampler;
    int32_t node;
    GltfChannelPath path;
};

struct GltfAnimationSampler {
    int32_t input;
    GltfInterpolation interpolation;
    int32_t output;
};

struct GltfAnimation {
    char* name = nullptr;  // owned by the document
    Array<GltfChannel> channels;
    Array<GltfAnimationSampler> samplers;
};

struct GltfDocument {
    Array<GltfAnimation> animations;
    Array<GltfBufferView> bufferViews;
    Array<GltfNode> nodes;
    Array<GltfMesh> meshes;
    Array<GltfAccessor> accessors;
    Array<GltfMaterial> materials;
    Array<GltfSkin> skins;
    Array<GltfImage> images;
    Array<GltfTexture> textures;
    Array<GltfSampler> samplers;
    Array<GltfCamera> cameras;
};

// Parses NUL-terminated JSON (anything after the root value is ignored) into an empty doc.
// uri, when given, holds uriCapacity bytes; a longer URI fails the parse. On false nothing has
// been written.
bool parseGltf(const char* json, char* uri, uint32_t& byteLength, GltfDocument& doc,
               uint32_t uriCapacity = kGltfUriCapacity);
void releaseGltfDocument(GltfDocument& doc);

// The lowest-index node with a mesh: its mesh, world transform and (when asked) the node.
const GltfMesh* findFirstMeshNode(const GltfDocument& doc, Transform& world, const GltfNode** node);
// The lowest-index node whose children list the node at index, or -1 for a root.
int32_t gltfParentOf(uint32_t index, const Array<GltfNode>& nodes);
// Every node's parent as gltfParentOf gives it, in one pass over the children lists.
void gltfParents(const Array<GltfNode>& nodes, Array<int32_t>& parents);
// The node's parent, the parent's parent and so on up to a root, in that order.
void gltfAncestors(uint32_t index, const Array<GltfNode>& nodes, Array<uint32_t>& chain);
const GltfNode* lowestCommonAncestor(const GltfNode* a, const GltfNode* b, const Array<GltfNode>& nodes);

// Importers into scratchMesh, written in its current vertex format. They return false, with
// their outputs untouched, when the file is missing or its content does not fit. A skinned
// ".glb" given a skeleton needs its arrays and the bind pose's frames, room for
// kMaxSkeletonJoints each; without them it is refused.
bool loadGltfMesh(const char* path);
bool loadGlbModel(const char* path, Skeleton* skeleton, AnimationClip* bindPose, Array<AnimationClip>* clips,
                  Array<char*>* names);
// Gives back the one block that loadGlbModel copied the clip names into and empties the list.
void releaseGltfNames(Array<char*>& names);

// A ".glb" model that owns every part of it. An unskinned model has no joints, no skeleton or
// bind-pose storage and no clips; a skinned one has jointCount entries in the skeleton's
// arrays and the bind pose's one frame, and each clip frameCount x jointCount transforms.
struct GlbModel {
    MeshData mesh;
    Skeleton skeleton{nullptr, nullptr, 0};
    AnimationClip bindPose{0.0f, 0, nullptr};
    Array<AnimationClip> clips;
    Array<char*> clipNames;  // one per clip, null for an unnamed one
};
// Reads the model with its mesh in the given vertex format. Whatever the model held is released
// first; on false (a missing or malformed file, an unknown format) it is left empty. A file
// without a mesh node gives an empty mesh.
bool importGlbModel(const char* path, int32_t vertexFormat, GlbModel& model);
// Frees every part and leaves the model empty; an empty model is left as it is.
void releaseGlbModel(GlbModel& model);

// The most a model's mesh may take once built: its triangles as a list of 32-bit indices (strips
// and fans expanded) and its vertices in the mesh's format. A primitive that would take more is
// refused before anything is built; a few bytes of file can otherwise ask for gigabytes.
constexpr uint64_t kMaxModelMeshBytes = uint64_t(64) << 20;
// Converts the mesh's first primitive, reading accessors from buffer[0, bufferSize).
bool gltfPrimitiveToMesh(const GltfDocument& doc, const GltfMesh& mesh, const uint8_t* buffer, uint64_t bufferSize,
                         const Transform& transform);
