// The ".glb" importers: the first primitive of the first mesh node and, for skinned models, the
// skeleton, bind pose, resampled clips and their names, into the caller's records or into a
// model that owns them.
#include <cstdlib>
#include <cstring>

#include "engine/files.h"
#include "engine/gltf_import_parts.h"
#include "engine/mesh.h"

using namespace gltf_import;

namespace {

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

// A ".glb" file read and parsed, with the parts of it that a load starts from.
struct GlbFile {
    uint8_t* bytes = nullptr;
    uint8_t* decoded = nullptr;  // a base64 data URI's bytes, read in place of the binary chunk
    GltfDocument doc;
    SparseStore sparse;
    Buffer buffer{nullptr, 0};
    const GltfNode* meshNode = nullptr;
    const GltfMesh* mesh = nullptr;
    Transform meshWorld;
    const GltfSkin* skin = nullptr;

    GlbFile() = default;
    GlbFile(const GlbFile&) = delete;
    GlbFile& operator=(const GlbFile&) = delete;
    ~GlbFile() {
        releaseGltfDocument(doc);
        std::free(decoded);
        std::free(bytes);
    }
};

// The header and the JSON chunk must be there; the binary chunk is optional.
bool parseGlbContainer(GlbFile& f, uint64_t size) {
    uint32_t jsonLength = 0;
    if (size >= 20) std::memcpy(&jsonLength, f.bytes + 12, 4);
    if (size < 20 || 20 + uint64_t(jsonLength) > size) return false;
    uint32_t byteLength = 0;
    // A URI is no longer than the JSON that holds it.
    char* uri = static_cast<char*>(std::malloc(size_t(jsonLength) + 1));
    if (uri) uri[0] = 0;
    bool ok = uri && parseGltf(reinterpret_cast<const char*>(f.bytes + 20), uri, byteLength, f.doc, jsonLength + 1);
    // JSON text that fills its chunk to the end of the file runs into the 0 byte readWholeFile adds.
    const uint64_t binaryAt = 28 + uint64_t(jsonLength);
    f.buffer = Buffer{binaryAt <= size ? f.bytes + binaryAt : nullptr, binaryAt <= size ? size - binaryAt : 0};
    // A buffer given as a base64 data URI holds the data in place of the binary chunk.
    if (ok && std::strncmp(uri, "data:", 5) == 0) {
        uint64_t decodedSize = 0;
        f.decoded = decodeBase64DataUri(uri, decodedSize);
        ok = f.decoded != nullptr;
        f.buffer = Buffer{f.decoded, decodedSize};
    }
    std::free(uri);
    return ok;
}

bool openGlb(const char* path, GlbFile& f) {
    uint64_t size = 0;
    f.bytes = reinterpret_cast<uint8_t*>(readTextFile(path, &size));
    if (!f.bytes || !parseGlbContainer(f, size) || !resolveSparseAccessors(f.doc, f.buffer, f.sparse)) return false;
    f.buffer.sparse = &f.sparse;
    Transform::identity(f.meshWorld);
    f.mesh = findFirstMeshNode(f.doc, f.meshWorld, &f.meshNode);
    // The skin is the one the mesh node names; a mesh node that names none takes the first.
    const Array<GltfSkin>& skins = f.doc.skins;
    if (skins.count)
        f.skin = f.meshNode && f.meshNode->skin >= 0 && uint32_t(f.meshNode->skin) < skins.count
                     ? &skins[uint32_t(f.meshNode->skin)]
                     : &skins[0];
    return true;
}

// The mesh into out and, when skinned, the skin into skin; false, with out as it was, when
// either does not fit.
bool convertGlb(const GlbFile& f, bool skinned, MeshData& out, SkinResult& skin) {
    if (!skinned) return !f.mesh || primitiveToMesh(f.doc, *f.mesh, f.buffer, f.meshWorld, out);
    if (!buildSkin(f.doc, f.buffer, *f.skin, f.meshNode, f.meshWorld, skin)) return false;
    if (!f.mesh) return true;
    if (!primitiveToMesh(f.doc, *f.mesh, f.buffer, skin.meshTransform, out)) return false;
    remapJointIndices(skin, out);
    return true;
}

// One clip per animation of the file after those already in clips; names, when given, get one
// entry per animation.
void appendClips(const GlbFile& f, const SkinResult& skin, Array<AnimationClip>& clips, Array<char*>* names) {
    const Array<GltfAnimation>& animations = f.doc.animations;
    if (!animations.count) return;
    const uint32_t base = clips.count;
    clips.reserve(base + animations.count);
    clips.resize(base + animations.count);
    if (names) copyNames(f.doc, *names);
    ClipBudget budget;
    for (uint32_t a = 0; a < animations.count; a++)
        buildClip(f.doc, f.buffer, animations[a], skin, clips[base + a], budget);
}

void writeSkin(const SkinResult& skin, Skeleton& skeleton, AnimationClip& bindPose) {
    skeleton.jointCount = skin.jointCount;
    std::memcpy(skeleton.parents, skin.parents, sizeof(int32_t) * skin.jointCount);
    std::memcpy(skeleton.inverseBindMatrices, skin.inverseBindMatrices, sizeof(Matrix4) * skin.jointCount);
    bindPose.frameRate = 1.0f;
    bindPose.frameCount = 1;
    std::memcpy(bindPose.frames, skin.bindPose, sizeof(Transform) * skin.jointCount);
}

template <typename T>
T* allocateJoints(uint64_t jointCount) {
    if (!jointCount) return nullptr;
    T* block = static_cast<T*>(std::malloc(sizeof(T) * jointCount));
    if (!block) std::abort();
    return block;
}

}  // namespace

bool loadGlbModel(const char* path, Skeleton* skeleton, AnimationClip* bindPose, Array<AnimationClip>* clips,
                  Array<char*>* names) {
    GlbFile f;
    if (!openGlb(path, f)) return false;
    // A skin asked for needs somewhere to go; loading it as unskinned would pass for success.
    const bool skinned = f.skin && skeleton;
    if (skinned && !(skeleton->parents && skeleton->inverseBindMatrices && bindPose && bindPose->frames)) return false;
    SkinResult skin;
    if (!convertGlb(f, skinned, scratchMesh, skin)) return false;
    if (!skinned) return true;
    writeSkin(skin, *skeleton, *bindPose);
    if (clips) appendClips(f, skin, *clips, names);
    return true;
}

bool importGlbModel(const char* path, int32_t vertexFormat, GlbModel& model) {
    releaseGlbModel(model);
    if (vertexFormat < 0 || vertexFormat >= kVertexFormatCount) return false;
    GlbFile f;
    if (!openGlb(path, f)) return false;
    model.mesh.format = vertexFormat;
    SkinResult skin;
    if (!convertGlb(f, f.skin != nullptr, model.mesh, skin)) {
        releaseGlbModel(model);
        return false;
    }
    if (!f.skin) return true;
    model.skeleton.parents = allocateJoints<int32_t>(skin.jointCount);
    model.skeleton.inverseBindMatrices = allocateJoints<Matrix4>(skin.jointCount);
    model.bindPose.frames = allocateJoints<Transform>(skin.jointCount);
    writeSkin(skin, model.skeleton, model.bindPose);
    appendClips(f, skin, model.clips, &model.clipNames);
    return true;
}

void releaseGlbModel(GlbModel& model) {
    model.mesh.vertices.release();
    model.mesh.indices.release();
    model.mesh.format = 0;
    std::free(model.skeleton.parents);
    std::free(model.skeleton.inverseBindMatrices);
    model.skeleton = Skeleton{nullptr, nullptr, 0};
    std::free(model.bindPose.frames);
    model.bindPose = AnimationClip{0.0f, 0, nullptr};
    for (AnimationClip& clip : model.clips) std::free(clip.frames);
    model.clips.release();
    releaseGltfNames(model.clipNames);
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
