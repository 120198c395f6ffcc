// Mesh files and mesh operations over the shared scratch mesh. Every reader takes its file as
// untrusted: sizes, offsets, formats and indices are checked against the data before the
// scratch mesh is touched, so a rejected file leaves it as it was.
#include "engine/mesh.h"

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/files.h"
#include "engine/gltf.h"
#include "engine/math3d.h"

// Turns mesh files into interleaved vertex floats plus 32-bit triangle indices, and edits such
// meshes in memory. loadMesh picks a reader from the path; the two binary readers here take the
// vertex format from the file, while the JSON reader fills whatever format scratchMesh already
// has, so that must be set beforehand. Strides and channel offsets come from the vertex format
// tables and are counted in floats, which is why a format is checked before it is used as a table
// index. The normal generators read positions and indices, so they run after both are in place.
// scratchMesh is one global: each successful binary load or buildQuad replaces its previous
// contents.
MeshData scratchMesh;

namespace {

// Two bytes of format, four of vertex count and four of index count, with no padding, so a struct
// could not simply be laid over it.
constexpr uint32_t kMeshFileHeaderBytes = 10;
// Arrays count their elements in 32 bits and cannot grow past 2^31 of them.
constexpr uint64_t kMaxArrayElements = 0x7FFFFFFFu;

// The copy through memcpy allows any alignment, which the packed header needs: its counts start at
// bytes 2 and 6. The bytes are taken in the machine's own order.
uint32_t readU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Must pass before a format reaches vertexStride or a format table. Signed formats are cast to
// unsigned by the callers, so -1 becomes 4294967295 and fails the same single comparison.
bool validFormat(uint32_t format) {
    return format < uint32_t(kVertexFormatCount);
}

// Widened before multiplying so that a huge count cannot wrap into a small one: 2^30 vertices of 8
// floats give 2^33 here, but 0 in 32 bits. Callers compare the result with kMaxArrayElements
// before narrowing it.
uint64_t vertexFloatCount(uint32_t format, uint32_t vertexCount) {
    return uint64_t(vertexCount) * uint64_t(vertexStride(int32_t(format)));
}

// Indices of unknown alignment, each checked against the vertex count.
bool indicesInRange(const uint8_t* indices, uint32_t indexCount, uint32_t vertexCount) {
    for (uint32_t i = 0; i < indexCount; i++) {
        // With no vertices even index 0 fails, while an empty index list passes whatever the
        // vertex count.
        if (readU32(indices + uint64_t(i) * 4) >= vertexCount) return false;
    }
    return true;
}

// Reads three floats, so the format must have a three-float position and the vertex must exist.
// normalsWritable and triangleInRange establish both for the normal generators.
Vector3 positionOf(const MeshData& mesh, uint32_t vertex) {
    const float* p =
        mesh.vertices.data + uint64_t(vertex) * vertexStride(mesh.format) + kVertexFormats.positionOffset[mesh.format];
    return Vector3(p[0], p[1], p[2]);
}

// Needs a format with a normal channel: a negative normalOffset would put the write in front of
// the vertex.
void setNormal(MeshData& mesh, uint32_t vertex, const Vector3& n) {
    float* p =
        mesh.vertices.data + uint64_t(vertex) * vertexStride(mesh.format) + kVertexFormats.normalOffset[mesh.format];
    p[0] = n.x;
    p[1] = n.y;
    p[2] = n.z;
}

// (p1 - p0) x (p2 - p1), normalised when not zero.
Vector3 faceNormal(const MeshData& mesh, const uint32_t* triangle) {
    Vector3 p0 = positionOf(mesh, triangle[0]), p1 = positionOf(mesh, triangle[1]), p2 = positionOf(mesh, triangle[2]);
    Vector3 e0, e1, n;
    Vector3::subtract(p1, e0, p0);
    Vector3::subtract(p2, e1, p1);
    Vector3::cross(n, e0, e1);
    // Unit length gives each triangle the same weight when computeSmoothNormals adds them up,
    // whatever its area.
    Vector3::normalize(n);
    return n;
}

// The normal generators need three position floats and a normal; triangles that name a vertex
// that does not exist are skipped.
bool normalsWritable(const MeshData& mesh) {
    // The format test comes first because the other two index tables with it, and && stops before
    // them when it fails.
    return validFormat(uint32_t(mesh.format)) && kVertexFormats.positionFloats[mesh.format] == 3 &&
           kVertexFormats.normalOffset[mesh.format] >= 0;
}

bool triangleInRange(const uint32_t* t, uint32_t vertexCount) {
    return t[0] < vertexCount && t[1] < vertexCount && t[2] < vertexCount;
}

// ".mesh": a 10-byte header, then the vertices and the indices, packed.
bool readMeshFile(const char* path) {
    FILE* file = openFileForReading(path);
    if (!file) return false;
    uint8_t header[kMeshFileHeaderBytes];
    bool ok = std::fread(header, 1, sizeof(header), file) == sizeof(header);
    uint16_t format = 0;
    uint32_t vertexCount = 0, indexCount = 0;
    if (ok) {
        // The format is a 16-bit field, so it is copied by itself; the vertex count follows at
        // byte 2 and the index count at byte 6.
        std::memcpy(&format, header, 2);
        vertexCount = readU32(header + 2);
        indexCount = readU32(header + 6);
        ok = validFormat(format);
    }
    MeshData loaded;
    if (ok) {
        // The counts must be backed by the file before anything is allocated for them.
        uint64_t floats = vertexFloatCount(format, vertexCount);
        // Bytes the two blocks take: 3 vertices of 8 floats and 3 indices need 24 * 4 + 3 * 4 =
        // 108. Bytes beyond that are accepted and ignored.
        uint64_t need = floats * 4 + uint64_t(indexCount) * 4;
        const int64_t left = bytesLeftInStream(file);
        // A negative byte count is refused before the cast, which would turn it into a huge
        // allowance. The element limits also make the later narrowing of floats to 32 bits
        // lossless.
        ok = left >= 0 && need <= uint64_t(left) && floats <= kMaxArrayElements && indexCount <= kMaxArrayElements;
        if (ok) {
            loaded.format = format;
            loaded.vertices.resize(uint32_t(floats));
            loaded.indices.resize(indexCount);
            // The reads follow the file order, vertices then indices, and a short read of either
            // fails the load. The index check comes last because it needs the data in memory.
            ok = std::fread(loaded.vertices.data, 4, floats, file) == floats &&
                 std::fread(loaded.indices.data, 4, indexCount, file) == indexCount &&
                 indicesInRange(reinterpret_cast<const uint8_t*>(loaded.indices.data), indexCount, vertexCount);
        }
    }
    std::fclose(file);
    if (!ok) return false;
    // Everything was read into a local mesh, so the shared one changes only here, after the last
    // check has passed.
    scratchMesh.format = loaded.format;
    scratchMesh.vertices = std::move(loaded.vertices);
    scratchMesh.indices = std::move(loaded.indices);
    return true;
}

// ".dmesh": a MeshImage read whole and copied out of its blocks.
bool readMeshImageFile(const char* path) {
    uint32_t size = getFileSize(path);
    if (size == 0) return false;
    // Rounds up to a multiple of four that is strictly larger than the file: 8 bytes give 12, and
    // 10 also give 12. The 64-bit arithmetic keeps sizes near 2^32 from wrapping.
    uint64_t capacity = (uint64_t(size) / 4 + 1) * 4;
    void* block = std::malloc(capacity);
    if (!block) return false;
    void* read = readFile(path, block, capacity);
    MeshImageBlocks image;
    // A file that changed size between the two looks is not trusted either.
    bool ok = read == block && findMeshImageBlocks(block, size, image);
    // An absent block with a count would leave that many slots unfilled.
    if (ok) ok = (image.vertices || image.vertexCount == 0) && (image.indices || image.indexCount == 0);
    // image is filled in only when findMeshImageBlocks succeeds, so its fields are read only while
    // ok still holds.
    uint64_t floats = ok ? vertexFloatCount(image.format, image.vertexCount) : 0;
    if (ok) ok = floats <= kMaxArrayElements && image.indexCount <= kMaxArrayElements;
    if (ok) {
        scratchMesh.format = int32_t(image.format);
        scratchMesh.vertices.resize(uint32_t(floats));
        scratchMesh.indices.resize(image.indexCount);
        // The block pointers lead into the file buffer, so the copies must happen before it is
        // freed. The count guards keep a null pointer for an absent block away from memcpy.
        if (floats) std::memcpy(scratchMesh.vertices.data, image.vertices, floats * 4);
        if (image.indexCount) std::memcpy(scratchMesh.indices.data, image.indices, uint64_t(image.indexCount) * 4);
    }
    // readFile may hand back a buffer other than the one supplied; that one is released here as
    // well, and the comparison prevents freeing the same block twice.
    if (read && read != block) std::free(read);
    std::free(block);
    return ok;
}

using JsonValue = rapidjson::Value;

// The result points into the parsed document and is valid only while that document lives. The
// object test is needed first because FindMember requires an object.
const JsonValue* jsonMember(const JsonValue& object, const char* name) {
    if (!object.IsObject()) return nullptr;
    auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// A member of another kind gives null just as a missing one does, so callers handle both as an
// absent list.
const JsonValue* jsonArray(const JsonValue& object, const char* name) {
    const JsonValue* v = jsonMember(object, name);
    return v && v->IsArray() ? v : nullptr;
}

// Missing members and members of the wrong kind read as 0.
float jsonFloat(const JsonValue& object, const char* name) {
    const JsonValue* v = jsonMember(object, name);
    return v && v->IsNumber() ? float(v->GetDouble()) : 0.0f;
}

uint32_t jsonIndex(const JsonValue& object, const char* name) {
    const JsonValue* v = jsonMember(object, name);
    if (!v) return 0;
    // A negative number wraps to at least 2^31, above any vertex count loadJsonMesh accepts, so
    // its range check rejects it. A fraction such as 1.5 is neither Int nor Uint and reads as 0.
    if (v->IsInt()) return uint32_t(v->GetInt());
    if (v->IsUint()) return v->GetUint();
    return 0;
}

// Writes up to `count` members of each element into the channel at `offset` of vertex i.
void writeJsonChannel(const JsonValue* list, int32_t offset, int32_t count, const char* const* names,
                      uint32_t vertexCount) {
    // A negative offset marks a channel the format lacks, so callers can pass table entries
    // without testing them.
    if (!list || offset < 0) return;
    const int32_t stride = vertexStride(scratchMesh.format);
    // The shorter of the two lengths wins: with 4 vertices, a list of 6 uvs is cut to 4 so that no
    // write goes past the vertex array.
    uint32_t n = list->Size() < vertexCount ? list->Size() : vertexCount;
    for (uint32_t i = 0; i < n; i++) {
        float* slot = scratchMesh.vertices.data + uint64_t(i) * stride + offset;
        for (int32_t k = 0; k < count; k++) slot[k] = jsonFloat((*list)[i], names[k]);
    }
}

int32_t smaller(int32_t a, int32_t b) {
    return a < b ? a : b;
}

}  // namespace

// Whole vertices only, as the division drops a partial one at the end. The format must be valid,
// since the stride is the divisor.
uint32_t vertexCountOf(const MeshData& mesh) {
    return mesh.vertices.count / uint32_t(vertexStride(mesh.format));
}

// Finds the blocks without copying them: on success out points into image, which must outlive it.
// On failure out is not written. The size test comes first so that the header fields can be read.
bool findMeshImageBlocks(const void* image, uint64_t size, MeshImageBlocks& out) {
    if (!image || size < sizeof(MeshImage)) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(image);
    MeshImageBlocks found;
    found.format = readU32(bytes);
    found.vertexCount = readU32(bytes + 4);
    found.indexCount = readU32(bytes + 8);
    if (!validFormat(found.format)) return false;
    // Each block starts at its offset field plus the offset and must lie wholly inside the image.
    auto locate = [&](uint32_t field, uint64_t length, const uint8_t*& start) {
        int32_t offset = int32_t(readU32(bytes + field));
        start = nullptr;
        // Offset 0 means an absent block, which counts as success with a null start.
        // readMeshImageFile then refuses the image if the matching count is not zero.
        if (offset == 0) return true;
        // Offsets are signed and relative to their own field: a field at byte 12 holding 20 would
        // place its block at byte 32.
        int64_t first = int64_t(field) + offset;
        // The start is compared with size first so that the subtraction cannot wrap. With size 100
        // and start 90 only 10 bytes remain, so a length of 16 is refused.
        if (first < 0 || uint64_t(first) > size || length > size - uint64_t(first)) return false;
        start = bytes + first;
        return true;
    };
    const uint8_t* vertices;
    const uint8_t* indices;
    if (!locate(offsetof(MeshImage, verticesOffset), vertexFloatCount(found.format, found.vertexCount) * 4, vertices))
        return false;
    if (!locate(offsetof(MeshImage, indicesOffset), uint64_t(found.indexCount) * 4, indices)) return false;
    if (indices && !indicesInRange(indices, found.indexCount, found.vertexCount)) return false;
    found.vertices = reinterpret_cast<const float*>(vertices);
    found.indices = reinterpret_cast<const uint32_t*>(indices);
    out = found;
    return true;
}

// Matches the text anywhere in the path, not just at its end, and the first match in this order
// wins: "a.json.mesh" goes to the JSON reader. ".dmesh" does not contain ".mesh", so those two
// tests cannot be confused.
bool loadMesh(const char* path) {
    if (!path) return false;
    if (std::strstr(path, ".json")) return loadJsonMesh(path);
    if (std::strstr(path, ".mesh")) return readMeshFile(path);
    if (std::strstr(path, ".dmesh")) return readMeshImageFile(path);
    if (std::strstr(path, ".gltf")) return loadGltfMesh(path);
    if (std::strstr(path, ".glb")) return loadGlbModel(path, nullptr, nullptr, nullptr, nullptr);
    return false;
}

bool loadJsonMesh(const char* path) {
    char* text = readTextFile(path);
    if (!text) return false;
    rapidjson::Document document;
    // Iterative parsing: deeply nested garbage must not exhaust the stack.
    document.Parse<rapidjson::kParseIterativeFlag>(text);
    // Parse, unlike in-situ parsing, copies strings into the document, so the text is no longer
    // needed.
    std::free(text);
    if (document.HasParseError()) return true;
    const JsonValue* model = jsonMember(document, "model");
    if (!model || !model->IsObject()) return true;

    // The JSON data names no format, so the vertices are laid out in the one scratchMesh already
    // carries.
    const int32_t format = scratchMesh.format;
    if (!validFormat(uint32_t(format))) return false;
    const JsonValue* vertices = jsonArray(*model, "vertices");
    const JsonValue* triangles = jsonArray(*model, "indices");
    const uint32_t vertexCount = vertices ? vertices->Size() : 0;
    const uint32_t triangleCount = triangles ? triangles->Size() : 0;
    if (vertexFloatCount(uint32_t(format), vertexCount) > kMaxArrayElements ||
        uint64_t(triangleCount) * 3 > kMaxArrayElements)
        return false;
    static const char* const kAbc[3] = {"a", "b", "c"};
    for (uint32_t j = 0; j < triangleCount; j++) {
        for (const char* name : kAbc) {
            // All triangles are checked before the first resize, so a bad index leaves the mesh
            // unchanged. A missing corner reads as 0 and passes only if there is at least one
            // vertex.
            if (jsonIndex((*triangles)[j], name) >= vertexCount) return false;
        }
    }

    scratchMesh.vertices.resize(uint32_t(vertexFloatCount(uint32_t(format), vertexCount)));
    static const char* const kXyz[3] = {"x", "y", "z"};
    static const char* const kUv[2] = {"u", "v"};
    static const char* const kRgb[3] = {"r", "g", "b"};
    writeJsonChannel(vertices, kVertexFormats.positionOffset[format], kVertexFormats.positionFloats[format], kXyz,
                     vertexCount);
    writeJsonChannel(jsonArray(*model, "uvs"), kVertexFormats.texcoordOffset[format], 2, kUv, vertexCount);
    // The limit of 3 keeps the channel loop inside the three names of kRgb when a format has more
    // colour floats.
    writeJsonChannel(jsonArray(*model, "colors"), kVertexFormats.colourOffset[format],
                     smaller(kVertexFormats.colourFloats[format], 3), kRgb, vertexCount);
    scratchMesh.indices.resize(triangleCount * 3);
    for (uint32_t j = 0; j < triangleCount; j++) {
        for (uint32_t k = 0; k < 3; k++) scratchMesh.indices[j * 3 + k] = jsonIndex((*triangles)[j], kAbc[k]);
    }
    const JsonValue* normals = jsonMember(*model, "normals");
    if (normals) {
        writeJsonChannel(normals->IsArray() ? normals : nullptr, kVertexFormats.normalOffset[format], 3, kXyz,
                         vertexCount);
    } else {
        // Runs last because it reads the positions and indices written above.
        computeSmoothNormals();
    }
    return true;
}

// Appends one vertex in the current format and fills in only its position; buildQuad sets texture
// coordinates and colour afterwards.
void addVertexPosition(float x, float y, float z) {
    const int32_t stride = vertexStride(scratchMesh.format);
    scratchMesh.vertices.resize(scratchMesh.vertices.count + uint32_t(stride));
    // Taken after the resize, which may move the storage.
    float* p = scratchMesh.vertices.end() - stride + kVertexFormats.positionOffset[scratchMesh.format];
    p[0] = x;
    p[1] = y;
    p[2] = z;
}

// Builds a unit square in the z = 0 plane, in the format scratchMesh already has.
void buildQuad() {
    clearMesh();
    addVertexPosition(0, 0, 0);
    addVertexPosition(0, 1, 0);
    addVertexPosition(1, 0, 0);
    addVertexPosition(1, 1, 0);
    // Both triangles wind the same way. For 0, 2, 1 the edges are (1, 0, 0) and (-1, 1, 0), whose
    // cross product is (0, 0, 1); 1, 2, 3 also faces +z.
    for (uint32_t i : {0u, 2u, 1u, 1u, 2u, 3u}) scratchMesh.indices.push(i);
    const int32_t format = scratchMesh.format;
    const int32_t stride = vertexStride(format);
    for (uint32_t v = 0; v < 4; v++) {
        float* vertex = scratchMesh.vertices.data + v * stride;
        if (kVertexFormats.texcoordOffset[format] >= 0) {
            // The corners lie at 0 and 1, so x and y serve directly as texture coordinates: vertex
            // 2 at (1, 0, 0) gets (1, 0).
            vertex[kVertexFormats.texcoordOffset[format]] = vertex[kVertexFormats.positionOffset[format]];
            vertex[kVertexFormats.texcoordOffset[format] + 1] = vertex[kVertexFormats.positionOffset[format] + 1];
        }
        for (int32_t k = 0; k < kVertexFormats.colourFloats[format]; k++) {
            vertex[kVertexFormats.colourOffset[format] + k] = 1.0f;
        }
    }
}

// Leaves the format alone, which buildQuad relies on when it adds vertices right after clearing.
void clearMesh() {
    scratchMesh.vertices.clear();
    scratchMesh.indices.clear();
}

void computeSmoothNormals() {
    computeSmoothNormals(scratchMesh);
}

void computeSmoothNormals(MeshData& mesh) {
    if (!normalsWritable(mesh)) return;
    const uint32_t vertexCount = vertexCountOf(mesh);
    // One pass over the triangles, adding each face normal to its vertices in triangle order:
    // the same sums as searching every vertex's triangles, without the vertices x triangles cost.
    Array<float> sums;
    Array<uint8_t> touched;
    sums.resize(vertexCount * 3);
    touched.resize(vertexCount);
    if (vertexCount) std::memset(touched.data, 0, vertexCount);
    // Leftover indices that do not complete a triangle are ignored: with 7 indices the loop
    // handles 0 and 3, then stops because 6 + 3 exceeds 7.
    for (uint32_t t = 0; t + 3 <= mesh.indices.count; t += 3) {
        const uint32_t* tri = mesh.indices.data + t;
        if (!triangleInRange(tri, vertexCount)) continue;
        Vector3 n = faceNormal(mesh, tri);
        for (uint32_t k = 0; k < 3; k++) {
            uint32_t v = tri[k];
            if ((k > 0 && v == tri[0]) || (k > 1 && v == tri[1])) continue;  // a triangle counts once
            float* s = sums.data + uint64_t(v) * 3;
            // The first normal is assigned rather than added because sums is never cleared;
            // touched tells which entries hold a value.
            if (!touched[v]) {
                s[0] = n.x, s[1] = n.y, s[2] = n.z;
                touched[v] = 1;
            } else {
                s[0] += n.x, s[1] += n.y, s[2] += n.z;
            }
        }
    }
    for (uint32_t v = 0; v < vertexCount; v++) {
        // Vertices that no valid triangle names get +z, so every vertex ends up with a defined
        // starting value here.
        Vector3 n(0, 0, 1);
        if (touched[v]) {
            n = Vector3(sums[v * 3], sums[v * 3 + 1], sums[v * 3 + 2]);
            Vector3::normalize(n);
        }
        setNormal(mesh, v, n);
    }
}

// Shared vertices are overwritten, not averaged, so the last triangle wins: for indices 0, 2, 1,
// 1, 2, 3, vertices 1 and 2 keep the second normal. A face is flat throughout only if its vertices
// are its own. Vertices no triangle names keep their old normal.
void computeFlatNormals() {
    MeshData& mesh = scratchMesh;
    if (!normalsWritable(mesh)) return;
    const uint32_t vertexCount = vertexCountOf(mesh);
    for (uint32_t t = 0; t + 3 <= mesh.indices.count; t += 3) {
        const uint32_t* tri = mesh.indices.data + t;
        if (!triangleInRange(tri, vertexCount)) continue;
        Vector3 n = faceNormal(mesh, tri);
        for (uint32_t k = 0; k < 3; k++) setNormal(mesh, tri[k], n);
    }
}

// Rebuilds the vertices in another format, carrying over the channels both formats have. Vertex
// order and count stay the same, so the indices remain valid untouched. An unknown format or an
// oversized result leaves the mesh as it was.
void MeshData::convertVertexFormat(MeshData& mesh, int32_t target) {
    if (target == mesh.format) return;
    if (!validFormat(uint32_t(target)) || !validFormat(uint32_t(mesh.format))) return;
    const VertexFormatTable& t = kVertexFormats;
    const int32_t from = mesh.format;
    const int32_t fromStride = t.stride[from], toStride = t.stride[target];
    const uint32_t vertexCount = mesh.vertices.count / uint32_t(fromStride);
    // Checked in 64 bits before the 32-bit product below, which could otherwise wrap and allocate
    // too little for the loop.
    if (uint64_t(vertexCount) * uint64_t(toStride) > kMaxArrayElements) return;
    Array<float> converted;
    converted.resize(vertexCount * uint32_t(toStride));
    // 32-bit slots are copied as bytes so that integer channels keep their bit patterns.
    auto copySlots = [](float* to, const float* from_, int32_t n) { std::memcpy(to, from_, size_t(n) * 4); };
    for (uint32_t v = 0; v < vertexCount; v++) {
        const float* src = mesh.vertices.data + uint64_t(v) * fromStride;
        float* dst = converted.data + uint64_t(v) * toStride;
        float* position = dst + t.positionOffset[target];
        // Copies the smaller component count, so going from three floats to two drops z; the
        // reverse gets z = 0 on the next line.
        copySlots(position, src + t.positionOffset[from], smaller(t.positionFloats[from], t.positionFloats[target]));
        if (t.positionFloats[target] == 3 && t.positionFloats[from] == 2) position[2] = 0.0f;
        if (t.texcoordOffset[from] >= 0 && t.texcoordOffset[target] >= 0) {
            copySlots(dst + t.texcoordOffset[target], src + t.texcoordOffset[from], 2);
        }
        if (t.colourOffset[from] >= 0 && t.colourOffset[target] >= 0) {
            copySlots(dst + t.colourOffset[target], src + t.colourOffset[from],
                      smaller(t.colourFloats[from], t.colourFloats[target]));
        }
        if (t.normalOffset[from] >= 0 && t.normalOffset[target] >= 0) {
            copySlots(dst + t.normalOffset[target], src + t.normalOffset[from], 3);
        }
        if (t.meshIndexOffset[target] >= 0) {
            if (t.meshIndexOffset[from] >= 0) {
                copySlots(dst + t.meshIndexOffset[target], src + t.meshIndexOffset[from], 1);
            } else {
                // A source without this channel gives zero bytes, which read as 0 whether the slot
                // is taken as an integer or a float.
                std::memset(dst + t.meshIndexOffset[target], 0, 4);
            }
        }
        if (t.jointsOffset[from] >= 0 && t.jointsOffset[target] >= 0) {
            copySlots(dst + t.jointsOffset[target], src + t.jointsOffset[from], 4);
        }
        if (t.weightsOffset[from] >= 0 && t.weightsOffset[target] >= 0) {
            copySlots(dst + t.weightsOffset[target], src + t.weightsOffset[from], 4);
        }
    }
    // Format and vertices change together at the end, as the old data can only be read with the
    // old stride.
    mesh.format = target;
    mesh.vertices = std::move(converted);
}
