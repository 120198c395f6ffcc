// Mesh conversion: the first primitive of a glTF mesh into a MeshData, and the ".gltf" importer
// (into scratchMesh) with its external buffer.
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

// The primitive once checked: what the mesh will hold and where each attribute is read from.
struct PrimitiveInput {
    int32_t mode = -1;
    bool indexed = false;
    AccessorData indices;
    uint32_t listed = 0;  // indices read (or vertices taken in order), before strips and fans expand
    uint32_t indexCount = 0;
    uint32_t vertexCount = 0;
    Attribute position, normal, texcoord, colour, joints, weights;

    uint32_t index(uint32_t i) const { return indexed ? readUnsigned(indices.at(i), indices.componentType) : i; }
    bool isList() const { return mode == -1 || mode == kModeTriangles; }
};

// Where one vertex format puts each attribute (-1: not there), and its floats per vertex.
struct Layout {
    uint32_t stride;
    int32_t position, normal, texcoord, colour, joints, weights;
};

bool layoutOf(int32_t format, Layout& out) {
    if (format < 0 || format >= kVertexFormatCount) return false;
    const VertexFormatTable& t = kVertexFormats;
    out = Layout{uint32_t(t.stride[format]), t.positionOffset[format], t.normalOffset[format], t.texcoordOffset[format],
                 t.colourOffset[format],     t.jointsOffset[format],   t.weightsOffset[format]};
    // Positions and colours are written as three floats; layouts with fewer do not take them.
    return t.positionFloats[format] == 3 && (out.colour < 0 || t.colourFloats[format] >= 3);
}

// Points and lines have no triangles to give; strips and fans become lists.
bool readIndices(const GltfDocument& doc, const GltfPrimitive& p, const Buffer& buffer, PrimitiveInput& in) {
    in.mode = p.mode;
    if (in.mode != -1 && in.mode != kModeTriangles && in.mode != kModeStrip && in.mode != kModeFan) return false;
    in.indexed = p.indices != -1;
    if (!in.indexed) return true;
    if (p.indices < 0 || uint32_t(p.indices) >= doc.accessors.count) return false;
    const uint32_t indexSize = readableSize(doc.accessors[uint32_t(p.indices)].componentType, false, true);
    return indexSize && accessorData(doc, p.indices, buffer, indexSize, in.indices);
}

bool readAttributes(const GltfDocument& doc, const GltfPrimitive& p, const Buffer& buffer, const Layout& l,
                    PrimitiveInput& in) {
    return (l.position < 0 || readAttribute(doc, p.position, buffer, 3, true, in.position, true)) &&
           (l.normal < 0 || readAttribute(doc, p.normal, buffer, 3, true, in.normal, true)) &&
           (l.texcoord < 0 || readAttribute(doc, p.texcoord0, buffer, 2, true, in.texcoord)) &&
           (l.colour < 0 || readAttribute(doc, p.color0, buffer, 3, true, in.colour)) &&
           (l.joints < 0 || readAttribute(doc, p.joints0, buffer, 4, false, in.joints)) &&
           (l.weights < 0 || readAttribute(doc, p.weights0, buffer, 4, true, in.weights));
}

// The sizes the mesh will take, bounded before anything is built, and every index in range.
bool checkCounts(const MeshData& out, const Layout& l, PrimitiveInput& in) {
    const uint64_t vertexCount = in.position.present ? in.position.data.count : vertexCountOf(out);
    if (vertexCount * l.stride >= 0x80000000u) return false;
    // Without indices the vertices are taken in order.
    const uint64_t listed = in.indexed ? in.indices.count : vertexCount;
    if (in.isList() ? listed % 3 != 0 : listed < 3) return false;
    const uint64_t indexCount = in.isList() ? listed : (listed - 2) * 3;
    if (indexCount >= 0x80000000u) return false;
    if (indexCount * sizeof(uint32_t) + vertexCount * l.stride * sizeof(float) > kMaxModelMeshBytes) return false;
    in.vertexCount = uint32_t(vertexCount);
    in.listed = uint32_t(listed);
    in.indexCount = uint32_t(indexCount);
    for (uint32_t i = 0; i < in.listed; i++)
        if (in.index(i) >= vertexCount) return false;
    return true;
}

void expandIndices(const PrimitiveInput& in, Array<uint32_t>& indices) {
    indices.resize(in.indexCount);
    if (in.isList()) {
        for (uint32_t i = 0; i < in.listed; i++) indices[i] = in.index(i);
        return;
    }
    // Strip triangle i alternates its first two corners to keep one winding; fan triangles share vertex 0.
    for (uint32_t i = 0; i + 2 < in.listed; i++) {
        uint32_t* tri = indices.data + uint64_t(i) * 3;
        if (in.mode == kModeStrip) {
            tri[0] = in.index(i + (i & 1));
            tri[1] = in.index(i + 1 - (i & 1));
            tri[2] = in.index(i + 2);
        } else {
            tri[0] = in.index(i + 1);
            tri[1] = in.index(i + 2);
            tri[2] = in.index(0);
        }
    }
}

// The transform's rotation as a matrix, worked out once: m[0..2], m[4..6], m[8..10] are its columns.
struct Turn {
    Matrix4 matrix;

    explicit Turn(const Transform& transform) {
        Quaternion q = transform.rotation;
        // A transform that carries no rotation (all zeros) means none.
        if (q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 0.0f) q = Quaternion::identity();
        const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        Quaternion::toRotationMatrix(Quaternion{q.x / length, q.y / length, q.z / length, q.w / length}, matrix);
    }
    void apply(float x, float y, float z, float* to) const {
        const float* r = matrix.m;
        to[0] = r[0] * x + r[4] * y + r[8] * z;
        to[1] = r[1] * x + r[5] * y + r[9] * z;
        to[2] = r[2] * x + r[6] * y + r[10] * z;
    }
};

// Vertex v's slot at a layout offset.
float* slot(MeshData& out, const Layout& l, uint32_t v, int32_t offset) {
    return out.vertices.data + uint64_t(v) * l.stride + offset;
}

// An attribute writes no more elements than there are vertices.
uint32_t limit(const Attribute& a, uint32_t n) {
    return a.data.count < n ? a.data.count : n;
}

void writePositions(const PrimitiveInput& in, const Transform& transform, const Turn& turn, const Layout& l,
                    MeshData& out) {
    if (!in.position.present) return;
    const uint32_t had = out.vertices.count;
    out.vertices.resize(in.vertexCount * l.stride);
    // Slots that no attribute writes are defined, not whatever the grown block held.
    if (out.vertices.count > had) std::memset(out.vertices.data + had, 0, sizeof(float) * (out.vertices.count - had));
    const Vector3 &sc = transform.scale, &t = transform.position;
    const AccessorData& p = in.position.data;
    for (uint32_t i = 0; i < in.vertexCount; i++) {
        // T + R S p, as glTF composes a node's transform.
        float* at = slot(out, l, i, l.position);
        turn.apply(p.f32(i, 0) * sc.x, p.f32(i, 1) * sc.y, p.f32(i, 2) * sc.z, at);
        at[0] += t.x;
        at[1] += t.y;
        at[2] += t.z;
    }
}

void writeNormals(const PrimitiveInput& in, const Transform& transform, const Turn& turn, const Layout& l,
                  MeshData& out) {
    if (!in.normal.present) {
        if (l.normal >= 0) computeSmoothNormals(out);
        return;
    }
    // Normals go through the inverse transpose of R S, that is R S^-1; a scale that changes
    // lengths would change theirs, so they are brought back to unit length.
    const Vector3& sc = transform.scale;
    const bool rescale = sc.x != 1.0f || sc.y != 1.0f || sc.z != 1.0f;
    auto reciprocal = [](float x) { return x != 0.0f ? 1.0f / x : 0.0f; };
    const Vector3 inverseScale(reciprocal(sc.x), reciprocal(sc.y), reciprocal(sc.z));
    const AccessorData& n = in.normal.data;
    for (uint32_t i = 0, c = limit(in.normal, in.vertexCount); i < c; i++) {
        float* at = slot(out, l, i, l.normal);
        turn.apply(n.f32(i, 0) * inverseScale.x, n.f32(i, 1) * inverseScale.y, n.f32(i, 2) * inverseScale.z, at);
        if (rescale) {
            Vector3 v(at[0], at[1], at[2]);
            Vector3::normalize(v);
            at[0] = v.x, at[1] = v.y, at[2] = v.z;
        }
    }
}

void writeTexcoords(const PrimitiveInput& in, const Layout& l, MeshData& out) {
    const Attribute& a = in.texcoord;
    if (!a.present) {
        if (l.texcoord >= 0)
            for (uint32_t i = 0; i < in.vertexCount; i++)
                slot(out, l, i, l.texcoord)[0] = slot(out, l, i, l.texcoord)[1] = 0.0f;
        return;
    }
    for (uint32_t i = 0, c = limit(a, in.vertexCount); i < c; i++) {
        float u = 0.0f, v = 0.0f;
        if (a.size) {
            u = readNormalisedComponent(a.data.at(i), a.data.componentType);
            v = readNormalisedComponent(a.data.at(i) + a.size, a.data.componentType);
        }
        slot(out, l, i, l.texcoord)[0] = u;
        slot(out, l, i, l.texcoord)[1] = 1.0f - v;
    }
}

void writeColours(const PrimitiveInput& in, const Layout& l, MeshData& out) {
    const Attribute& a = in.colour;
    if (!a.present) {
        if (l.colour >= 0)
            for (uint32_t i = 0; i < in.vertexCount; i++)
                for (uint32_t k = 0; k < 3; k++) slot(out, l, i, l.colour)[k] = 1.0f;
        return;
    }
    for (uint32_t i = 0, c = limit(a, in.vertexCount); i < c; i++)
        for (uint32_t k = 0; k < 3; k++)
            slot(out, l, i, l.colour)[k] =
                a.size ? readNormalisedComponent(a.data.at(i) + k * a.size, a.data.componentType) : 1.0f;
}

void writeJoints(const PrimitiveInput& in, const Layout& l, MeshData& out) {
    static const int32_t kNoJoints[4] = {-1, -1, -1, -1};
    const Attribute& a = in.joints;
    if (!a.present) {
        if (l.joints >= 0)
            for (uint32_t i = 0; i < in.vertexCount; i++) setJoints(slot(out, l, i, l.joints), kNoJoints);
        return;
    }
    for (uint32_t i = 0, c = limit(a, in.vertexCount); i < c; i++) {
        int32_t j[4] = {-1, -1, -1, -1};
        if (a.size)
            for (uint32_t k = 0; k < 4; k++)
                j[k] = int32_t(readUnsigned(a.data.at(i) + k * a.size, a.data.componentType));
        setJoints(slot(out, l, i, l.joints), j);
    }
}

void writeWeights(const PrimitiveInput& in, const Layout& l, MeshData& out) {
    const Attribute& a = in.weights;
    if (!a.present) {
        if (l.weights >= 0)
            for (uint32_t i = 0; i < in.vertexCount; i++)
                for (uint32_t k = 0; k < 4; k++) slot(out, l, i, l.weights)[k] = 0.0f;
        return;
    }
    for (uint32_t i = 0, c = limit(a, in.vertexCount); i < c; i++) {
        float w[4] = {0, 0, 0, 0};
        if (a.size)
            for (uint32_t k = 0; k < 4; k++)
                w[k] = readNormalisedComponent(a.data.at(i) + k * a.size, a.data.componentType);
        const float sum = w[0] + w[1] + w[2] + w[3];
        // Weights that sum to nothing cannot be normalised; they stay zero.
        const float r = sum != 0.0f ? 1.0f / sum : 0.0f;
        for (uint32_t k = 0; k < 4; k++) slot(out, l, i, l.weights)[k] = w[k] * r;
    }
}

}  // namespace

bool gltfPrimitiveToMesh(const GltfDocument& doc, const GltfMesh& mesh, const uint8_t* data, uint64_t size,
                         const Transform& transform) {
    SparseStore sparse;
    Buffer buffer{data, data ? size : 0};
    if (!resolveSparseAccessors(doc, buffer, sparse)) return false;
    buffer.sparse = &sparse;
    return gltf_import::primitiveToMesh(doc, mesh, buffer, transform, scratchMesh);
}

bool gltf_import::primitiveToMesh(const GltfDocument& doc, const GltfMesh& mesh, const Buffer& buffer,
                                  const Transform& transform, MeshData& out) {
    if (mesh.primitives.count == 0) return true;
    const GltfPrimitive& p = mesh.primitives[0];
    // Everything is checked before anything is written, so a refused primitive leaves the mesh as it was.
    Layout layout;
    PrimitiveInput in;
    if (!layoutOf(out.format, layout) || !readIndices(doc, p, buffer, in) ||
        !readAttributes(doc, p, buffer, layout, in) || !checkCounts(out, layout, in))
        return false;
    expandIndices(in, out.indices);
    const Turn turn(transform);
    writePositions(in, transform, turn, layout, out);
    writeNormals(in, transform, turn, layout, out);
    writeTexcoords(in, layout, out);
    writeColours(in, layout, out);
    writeJoints(in, layout, out);
    writeWeights(in, layout, out);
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
