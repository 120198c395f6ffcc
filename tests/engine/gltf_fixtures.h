// Writes small glTF and GLB models for the tests and the benchmark: a binary buffer of
// accessors, and the JSON around it assembled from text.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

struct GltfFixture {
    std::vector<uint8_t> bin;
    std::string views;
    std::string accessors;
    int viewCount = 0;
    int accessorCount = 0;

    // Appends the data as a buffer view of its own, with no accessor; returns the view index.
    int view(const void* data, size_t bytes) {
        while (bin.size() % 4) bin.push_back(0);
        const size_t offset = bin.size();
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bin.insert(bin.end(), p, p + bytes);
        if (viewCount) views += ",";
        views +=
            "{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) + ",\"byteLength\":" + std::to_string(bytes) + "}";
        return viewCount++;
    }
    // Appends the data as one buffer view and one accessor over it; returns the accessor index.
    // `extra` is added to the accessor object (for example "min"/"max").
    int add(const void* data, size_t bytes, int componentType, const char* type, size_t count,
            const std::string& extra = "") {
        const int v = view(data, bytes);
        if (accessorCount) accessors += ",";
        accessors += "{\"bufferView\":" + std::to_string(v) + ",\"componentType\":" + std::to_string(componentType) +
                     ",\"count\":" + std::to_string(count) + ",\"type\":\"" + type + "\"" + extra + "}";
        return accessorCount++;
    }
    template <typename T>
    int add(const std::vector<T>& v, int componentType, const char* type, size_t components,
            const std::string& extra = "") {
        return add(v.data(), v.size() * sizeof(T), componentType, type, v.size() / components, extra);
    }

    // The whole JSON; `rest` holds the other top-level members, starting with a comma.
    std::string json(const std::string& rest, const std::string& uri = "") const {
        std::string buffer = "{\"byteLength\":" + std::to_string(paddedBin().size());
        if (!uri.empty()) buffer += ",\"uri\":\"" + uri + "\"";
        buffer += "}";
        return "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[" + buffer + "],\"bufferViews\":[" + views +
               "],\"accessors\":[" + accessors + "]" + rest + "}";
    }

    std::vector<uint8_t> paddedBin() const {
        std::vector<uint8_t> b = bin;
        while (b.size() % 4) b.push_back(0);
        return b;
    }

    static std::vector<uint8_t> glb(std::string text, const std::vector<uint8_t>& binary) {
        while (text.size() % 4) text += ' ';
        std::vector<uint8_t> out;
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
        };
        out.insert(out.end(), {'g', 'l', 'T', 'F'});
        u32(2);
        u32(uint32_t(12 + 8 + text.size() + 8 + binary.size()));
        u32(uint32_t(text.size()));
        u32(0x4E4F534Au);
        out.insert(out.end(), text.begin(), text.end());
        u32(uint32_t(binary.size()));
        u32(0x004E4942u);
        out.insert(out.end(), binary.begin(), binary.end());
        return out;
    }
    std::vector<uint8_t> glb(const std::string& rest) const { return glb(json(rest), paddedBin()); }
};

// A triangle with positions, normals, texture coordinates, colours and unsigned-byte indices.
struct TriangleFixture {
    GltfFixture f;
    int pos, nrm, uv, col, idx;

    TriangleFixture() {
        std::vector<float> p = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        std::vector<float> n = {0, 0, 1, 0, 1, 0, 1, 0, 0};
        std::vector<float> t = {0.25f, 0.75f, 1, 0, 0, 1};
        std::vector<float> c = {0.5f, 0.25f, 0.125f, 0.3f, 1, 1, 1, 1, 0, 0, 0, 0};
        std::vector<uint8_t> i = {0, 1, 2};
        pos = f.add(p, 5126, "VEC3", 3, ",\"min\":[0,0,0],\"max\":[1,1,0]");
        nrm = f.add(n, 5126, "VEC3", 3);
        uv = f.add(t, 5126, "VEC2", 2);
        col = f.add(c, 5126, "VEC4", 4);
        idx = f.add(i, 5121, "SCALAR", 1);
    }
    std::string attributes(const std::string& extraAttributes = "") const {
        return "\"POSITION\":" + std::to_string(pos) + ",\"NORMAL\":" + std::to_string(nrm) +
               ",\"TEXCOORD_0\":" + std::to_string(uv) + ",\"COLOR_0\":" + std::to_string(col) + extraAttributes;
    }
    std::string rest(const std::string& attrs, const std::string& node = "{\"mesh\":0}") const {
        return ",\"meshes\":[{\"primitives\":[{\"attributes\":{" + attrs + "},\"indices\":" + std::to_string(idx) +
               "}]}],\"nodes\":[" + node + "]";
    }
};

// A two-joint rig: node 1 (root joint) with child node 2, and the mesh node 0 skinned to them;
// vertex 2 names a joint 7 that does not exist. Tests add animations.
struct RigFixture {
    GltfFixture f;
    std::string animations;
    std::string nodes = "{\"mesh\":0,\"skin\":0},{\"children\":[2],\"translation\":[0,1,0]},{\"translation\":[0,2,0]}";
    int pos, idx, jnt, wgt, ibm;

    RigFixture() {
        std::vector<float> p = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        std::vector<uint8_t> i = {0, 1, 2};
        std::vector<uint8_t> j = {0, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0};  // 7: no such joint
        std::vector<float> w = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        std::vector<float> m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1,
                                1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -3, 0, 1};
        pos = f.add(p, 5126, "VEC3", 3, ",\"min\":[0,0,0],\"max\":[1,1,0]");
        idx = f.add(i, 5121, "SCALAR", 1);
        jnt = f.add(j, 5121, "VEC4", 4);
        wgt = f.add(w, 5126, "VEC4", 4);
        ibm = f.add(m, 5126, "MAT4", 16);
    }
    int times(const std::vector<float>& t) {
        return f.add(t, 5126, "SCALAR", 1,
                     ",\"min\":[" + std::to_string(t.front()) + "],\"max\":[" + std::to_string(t.back()) + "]");
    }
    std::string rest(const std::string& skin = "") const {
        return ",\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
               ",\"JOINTS_0\":" + std::to_string(jnt) + ",\"WEIGHTS_0\":" + std::to_string(wgt) +
               "},\"indices\":" + std::to_string(idx) + "}]}],\"nodes\":[" + nodes + "],\"skins\":[" +
               (skin.empty() ? "{\"inverseBindMatrices\":" + std::to_string(ibm) + ",\"joints\":[1,2],\"skeleton\":1}"
                             : skin) +
               "]" + (animations.empty() ? "" : ",\"animations\":[" + animations + "]");
    }
};

// Two joints in a chain, J0 at (0, 1, 0) and J1 one further up, skinning three vertices given in
// the skin's bind space: v0 = (1, 0, 0) on J0, v1 = (1, 2, 0) and v2 = (0, 2, 0) on J1. Options
// put the mesh node and the root joint under an armature node, list the joints child first, or
// add a first skin that the mesh node does not name.
struct ChainRig {
    std::string armature;  // the armature node's transform members; empty: no armature
    bool childFirst = false;
    bool twoSkins = false;
    std::string animation;  // one animation's JSON, or none

    GltfFixture f;
    int times(const std::vector<float>& t) {
        return f.add(t, 5126, "SCALAR", 1,
                     ",\"min\":[" + std::to_string(t.front()) + "],\"max\":[" + std::to_string(t.back()) + "]");
    }
    std::string sampler(int input, int output, const char* interpolation) const {
        return "{\"input\":" + std::to_string(input) + ",\"output\":" + std::to_string(output) +
               ",\"interpolation\":\"" + interpolation + "\"}";
    }

    // J1 turns a quarter about z over one second.
    std::string turnJ1() {
        const float h = std::sqrt(0.5f);
        const int in = times({0, 1});
        const int out = f.add(std::vector<float>{0, 0, 0, 1, 0, 0, h, h}, 5126, "VEC4", 4);
        return "{\"samplers\":[" + sampler(in, out, "LINEAR") +
               "],\"channels\":[{\"sampler\":0,\"target\":{\"node\":2,\"path\":\"rotation\"}}]}";
    }
    // Sampler 0: J1 turns a quarter at 1 s, STEP, two keys. Sampler 1: J0 moves x = 3 t in 31 keys.
    // Sampler 2: J1's translation as a cubic spline from (0, 1, 0) to (0, 1, 0) leaving with
    // tangent (2, 0, 0): x = 2 (u^3 - 2 u^2 + u), 0.25 at u = 0.5.
    std::string mixedClip() {
        const float h = std::sqrt(0.5f);
        std::vector<float> t31, x31;
        for (int k = 0; k <= 30; k++) {
            t31.push_back(float(k) / 30.0f);
            x31.insert(x31.end(), {3.0f * float(k) / 30.0f, 1, 0});
        }
        const int in2 = times({0, 1}), in31 = times(t31);
        const int rot = f.add(std::vector<float>{0, 0, 0, 1, 0, 0, h, h}, 5126, "VEC4", 4);
        const int move = f.add(x31, 5126, "VEC3", 3);
        const int spline =
            f.add(std::vector<float>{0, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, 5126, "VEC3", 3);
        return "{\"samplers\":[" + sampler(in2, rot, "STEP") + "," + sampler(in31, move, "LINEAR") + "," +
               sampler(in2, spline, "CUBICSPLINE") +
               "],\"channels\":[{\"sampler\":0,\"target\":{\"node\":2,\"path\":\"rotation\"}},"
               "{\"sampler\":1,\"target\":{\"node\":1,\"path\":\"translation\"}},"
               "{\"sampler\":2,\"target\":{\"node\":2,\"path\":\"translation\"}}]}";
    }

    std::vector<uint8_t> glb() {
        const uint8_t j0 = childFirst ? 1 : 0, j1 = childFirst ? 0 : 1;
        std::vector<float> p = {1, 0, 0, 1, 2, 0, 0, 2, 0};
        std::vector<uint8_t> j = {j0, 0, 0, 0, j1, 0, 0, 0, j1, 0, 0, 0};
        std::vector<float> w = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        std::vector<float> ibm0 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1};
        std::vector<float> ibm1 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -2, 0, 1};
        std::vector<float> ibm = childFirst ? ibm1 : ibm0;
        ibm.insert(ibm.end(), (childFirst ? ibm0 : ibm1).begin(), (childFirst ? ibm0 : ibm1).end());
        const int aPos = f.add(p, 5126, "VEC3", 3, ",\"min\":[0,0,0],\"max\":[1,2,0]");
        const int aJ = f.add(j, 5121, "VEC4", 4), aW = f.add(w, 5126, "VEC4", 4);
        const int aIbm = f.add(ibm, 5126, "MAT4", 16);
        const int aIdx = f.add(std::vector<uint8_t>{0, 1, 2}, 5121, "SCALAR", 1);
        const int aIdentity =
            f.add(std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 5126, "MAT4", 16);
        std::string nodes = "{\"mesh\":0,\"skin\":" + std::string(twoSkins ? "1" : "0") +
                            "},{\"translation\":[0,1,0],\"children\":[2]},{\"translation\":[0,1,0]}";
        if (!armature.empty()) nodes += ",{\"children\":[0,1]," + armature + "}";
        std::string skins = "{\"inverseBindMatrices\":" + std::to_string(aIbm) + ",\"joints\":[" +
                            (childFirst ? "2,1" : "1,2") + "],\"skeleton\":1}";
        if (twoSkins) skins = "{\"inverseBindMatrices\":" + std::to_string(aIdentity) + ",\"joints\":[1]}," + skins;
        return f.glb(",\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(aPos) +
                     ",\"JOINTS_0\":" + std::to_string(aJ) + ",\"WEIGHTS_0\":" + std::to_string(aW) +
                     "},\"indices\":" + std::to_string(aIdx) + "}]}],\"nodes\":[" + nodes + "],\"skins\":[" + skins +
                     "]" + (animation.empty() ? "" : ",\"animations\":[" + animation + "]"));
    }
};

inline std::string base64(const std::vector<uint8_t>& bytes) {
    static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t n = uint32_t(bytes[i]) << 16 | uint32_t(i + 1 < bytes.size() ? bytes[i + 1] : 0) << 8 |
                           uint32_t(i + 2 < bytes.size() ? bytes[i + 2] : 0);
        for (size_t k = 0; k < 4; k++) out += i + k <= bytes.size() ? digits[(n >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// A GLB of the JSON chunk alone: no binary chunk.
inline std::vector<uint8_t> jsonOnlyGlb(const std::string& json) {
    std::vector<uint8_t> glb = GltfFixture::glb(json, {});
    glb.resize(glb.size() - 8);  // drop the empty binary chunk's header
    const uint32_t total = uint32_t(glb.size());
    std::memcpy(glb.data() + 8, &total, 4);
    return glb;
}

inline bool writeFixtureFile(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}
inline bool writeFixtureFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    return writeFixtureFile(path, bytes.data(), bytes.size());
}
inline bool writeFixtureFile(const std::string& path, const std::string& text) {
    return writeFixtureFile(path, text.data(), text.size());
}

// A strip of `segments` quads along +y, skinned to `joints` joints in a chain (one joint per
// band of rows), with one clip that turns every joint about z over `keys` keys in one second.
// Positions, normals, texture coordinates, unsigned-byte joints and float weights, 16-bit
// indices when they fit.
inline std::vector<uint8_t> skinnedStripGlb(int segments, int joints, int keys, int columns = 2) {
    GltfFixture f;
    std::vector<float> pos, nrm, uv, wgt;
    std::vector<uint8_t> jnt;
    const int rows = segments + 1;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) {
            float x = float(c) / float(columns - 1), y = float(r);
            pos.insert(pos.end(), {x, y, 0});
            nrm.insert(nrm.end(), {0, 0, 1});
            uv.insert(uv.end(), {x, y / float(rows)});
            int j = r * joints / rows;
            jnt.insert(jnt.end(), {uint8_t(j), uint8_t(j > 0 ? j - 1 : 0), 0, 0});
            wgt.insert(wgt.end(), {j > 0 ? 0.75f : 1.0f, j > 0 ? 0.25f : 0.0f, 0, 0});
        }
    std::vector<uint32_t> idx;
    for (int r = 0; r < segments; r++)
        for (int c = 0; c + 1 < columns; c++) {
            uint32_t a = uint32_t(r * columns + c), b = a + 1, d = a + uint32_t(columns), e = d + 1;
            idx.insert(idx.end(), {a, b, d, b, e, d});
        }
    const bool small = rows * columns <= 65535;
    std::vector<uint16_t> idx16(idx.begin(), idx.end());
    const float bandHeight = float(rows) / float(joints);
    const int aPos = f.add(pos, 5126, "VEC3", 3, ",\"min\":[0,0,0],\"max\":[1," + std::to_string(segments) + ",0]");
    const int aNrm = f.add(nrm, 5126, "VEC3", 3);
    const int aUv = f.add(uv, 5126, "VEC2", 2);
    const int aJnt = f.add(jnt, 5121, "VEC4", 4);
    const int aWgt = f.add(wgt, 5126, "VEC4", 4);
    const int aIdx = small ? f.add(idx16, 5123, "SCALAR", 1) : f.add(idx, 5125, "SCALAR", 1);
    std::vector<float> ibm;
    for (int j = 0; j < joints; j++) {
        float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -bandHeight * float(j), 0, 1};
        ibm.insert(ibm.end(), m, m + 16);
    }
    const int aIbm = f.add(ibm, 5126, "MAT4", 16);
    std::vector<float> times, rots;
    for (int k = 0; k < keys; k++) {
        float t = keys > 1 ? float(k) / float(keys - 1) : 0.0f;
        times.push_back(t);
        float half = 0.25f * t;
        rots.insert(rots.end(), {0, 0, std::sin(half), std::cos(half)});
    }
    const int aTime = f.add(times, 5126, "SCALAR", 1, ",\"min\":[0],\"max\":[1]");
    const int aRot = f.add(rots, 5126, "VEC4", 4);

    // Node 0 is the mesh node; nodes 1.. are the joints, each the parent of the next.
    std::string nodes = "{\"mesh\":0,\"skin\":0}";
    std::string jointList, channels;
    for (int j = 0; j < joints; j++) {
        nodes += ",{\"name\":\"joint" + std::to_string(j) + "\",\"translation\":[0," +
                 std::to_string(j ? bandHeight : 0.0f) + ",0]";
        if (j + 1 < joints) nodes += ",\"children\":[" + std::to_string(j + 2) + "]";
        nodes += "}";
        if (j) jointList += ",";
        jointList += std::to_string(j + 1);
        channels += std::string(j ? "," : "") + "{\"sampler\":0,\"target\":{\"node\":" + std::to_string(j + 1) +
                    ",\"path\":\"rotation\"}}";
    }
    const std::string rest = ",\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(aPos) +
                             ",\"NORMAL\":" + std::to_string(aNrm) + ",\"TEXCOORD_0\":" + std::to_string(aUv) +
                             ",\"JOINTS_0\":" + std::to_string(aJnt) + ",\"WEIGHTS_0\":" + std::to_string(aWgt) +
                             "},\"indices\":" + std::to_string(aIdx) + "}]}],\"nodes\":[" + nodes +
                             "],\"skins\":[{\"inverseBindMatrices\":" + std::to_string(aIbm) + ",\"joints\":[" +
                             jointList + "],\"skeleton\":1}],\"scenes\":[{\"nodes\":[0,1]}],\"scene\":0" +
                             ",\"animations\":[{\"name\":\"bend\",\"samplers\":[{\"input\":" + std::to_string(aTime) +
                             ",\"output\":" + std::to_string(aRot) + "}],\"channels\":[" + channels + "]}]";
    return f.glb(rest);
}

// A node tree with long walks to its root: node 0 (at z = 5) holds two branches, meshDepth nodes
// each one further along +x ending in the mesh node, and jointDepth nodes each one further along
// +y ending in the one joint of a skin (none when jointDepth is 0). The mesh is a triangle
// (0, 0, 0), (1, 0, 0), (0, 1, 0) wholly on the joint, whose inverse bind matrix is the identity.
inline std::vector<uint8_t> nodeTreeGlb(int meshDepth, int jointDepth) {
    GltfFixture f;
    const bool skinned = jointDepth > 0;
    const int aPos =
        f.add(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}, 5126, "VEC3", 3, ",\"min\":[0,0,0],\"max\":[1,1,0]");
    const int aIdx = f.add(std::vector<uint8_t>{0, 1, 2}, 5121, "SCALAR", 1);
    const int aJnt = f.add(std::vector<uint8_t>(12, 0), 5121, "VEC4", 4);
    const int aWgt = f.add(std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, 5126, "VEC4", 4);
    const int aIbm = f.add(std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 5126, "MAT4", 16);
    const int meshNode = meshDepth, jointNode = meshDepth + jointDepth;
    std::string nodes = "{\"translation\":[0,0,5],\"children\":[1" +
                        (skinned ? "," + std::to_string(meshDepth + 1) : std::string()) + "]}";
    nodes.reserve(size_t(meshDepth + jointDepth) * 48);
    for (int n = 1; n <= meshDepth + jointDepth; n++) {
        const bool inMeshBranch = n <= meshDepth;
        nodes += inMeshBranch ? ",{\"translation\":[1,0,0]" : ",{\"translation\":[0,1,0]";
        if (n != meshNode && n != jointNode) nodes += ",\"children\":[" + std::to_string(n + 1) + "]";
        if (n == meshNode) nodes += skinned ? ",\"mesh\":0,\"skin\":0" : ",\"mesh\":0";
        nodes += "}";
    }
    std::string attributes = "\"POSITION\":" + std::to_string(aPos);
    if (skinned) attributes += ",\"JOINTS_0\":" + std::to_string(aJnt) + ",\"WEIGHTS_0\":" + std::to_string(aWgt);
    std::string rest = ",\"meshes\":[{\"primitives\":[{\"attributes\":{" + attributes +
                       "},\"indices\":" + std::to_string(aIdx) + "}]}],\"nodes\":[" + nodes + "]";
    if (skinned)
        rest += ",\"skins\":[{\"inverseBindMatrices\":" + std::to_string(aIbm) + ",\"joints\":[" +
                std::to_string(jointNode) + "],\"skeleton\":" + std::to_string(jointNode) + "}]";
    return f.glb(rest);
}
