// Mesh conversion: the first primitive of a glTF mesh into scratchMesh, and the ".gltf"
// importer with its external buffer.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/files.h"
#include "engine/gltf_import_parts.h"
#include "engine/mesh.h"

using namespace gltf_import;

namespace {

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
    SparseStore sparse;
    Buffer buffer{data, data ? size : 0};
    if (!resolveSparseAccessors(doc, buffer, sparse)) return false;
    buffer.sparse = &sparse;
    return gltf_import::primitiveToMesh(doc, mesh, buffer, transform);
}

bool gltf_import::primitiveToMesh(const GltfDocument& doc, const GltfMesh& mesh, const Buffer& buffer,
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
    if (indexCount * sizeof(uint32_t) + vertexCount * stride * sizeof(float) > kMaxModelMeshBytes) return false;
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
                u = readNormalisedComponent(texcoord.data.at(i), texcoord.data.componentType);
                v = readNormalisedComponent(texcoord.data.at(i) + texcoord.size, texcoord.data.componentType);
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
                slot(i, colourAt)[k] = colour.size ? readNormalisedComponent(colour.data.at(i) + k * colour.size,
                                                                             colour.data.componentType)
                                                   : 1.0f;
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
                for (uint32_t k = 0; k < 4; k++)
                    w[k] = readNormalisedComponent(weights.data.at(i) + k * weights.size, type);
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

    // The buffer file lies beside the model: the URI replaces the path's last segment. The name
    // comes from the file, so what is opened, the name collapsed, must stay in the model's
    // folder and be no device.
    char bufferPath[kGltfUriCapacity];
    char folder[kGltfUriCapacity];
    const char* slash = std::strrchr(path, '/');
    const size_t dirLength = slash ? size_t(slash - path) + 1 : 0;
    const size_t uriLength = std::strlen(uri);
    bool ok = false;
    if (dirLength + uriLength + 1 <= sizeof(bufferPath)) {
        std::memcpy(bufferPath, path, dirLength);
        std::memcpy(bufferPath + dirLength, uri, uriLength + 1);
        std::memcpy(folder, path, dirLength);
        folder[dirLength] = 0;
        collapseParentSegments(folder);
        collapseParentSegments(bufferPath);
    }
    if (dirLength + uriLength + 1 <= sizeof(bufferPath) && pathStaysInFolder(bufferPath, folder)) {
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
