// The ".glb" importer: the first primitive of the first mesh node into scratchMesh, and for
// skinned models the skeleton, bind pose, resampled clips and their names.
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

    SparseStore sparse;
    if (!resolveSparseAccessors(doc, buffer, sparse)) {
        releaseGltfDocument(doc);
        std::free(decoded);
        std::free(file);
        return false;
    }
    buffer.sparse = &sparse;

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
        ok = !mesh || primitiveToMesh(doc, *mesh, buffer, world);
    } else {
        SkinResult result;
        ok = buildSkin(doc, buffer, *skin, meshNode, world, result) &&
             (!mesh || primitiveToMesh(doc, *mesh, buffer, result.meshTransform));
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
                ClipBudget budget;
                for (uint32_t a = 0; a < doc.animations.count; a++)
                    buildClip(doc, buffer, doc.animations[a], result, (*clips)[base + a], budget);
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
