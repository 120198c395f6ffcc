// Skins: the joint hierarchy in parents-first order, inverse bind matrices, bind pose and the
// nodes above the root joints folded in, and the mesh's joint indices in the new order.
#include <cstring>

#include "engine/gltf_import_parts.h"
#include "engine/mesh.h"

namespace gltf_import {

Transform nodeTransform(const GltfNode& n) {
    Transform t{n.translation, n.scale, n.rotation};
    makeUnit(t.rotation);
    return t;
}

namespace {

// Joint l's parent joint in the file's order: the joint whose node lists l's node as a child.
bool fileJointParents(const GltfSkin& skin, const Array<GltfNode>& nodes, int32_t* parents) {
    const uint32_t jointCount = skin.joints.count;
    for (uint32_t j = 0; j < jointCount; j++) {
        if (skin.joints[j] >= nodes.count) return false;
        parents[j] = -1;
    }
    for (uint32_t j = 0; j < jointCount; j++)
        for (uint32_t c : nodes[skin.joints[j]].children)
            for (uint32_t l = 0; l < jointCount; l++)
                if (l != j && skin.joints[l] == c) parents[l] = int32_t(j);
    return true;
}

// Parents first: each pass takes, in file order, the joints whose parent is already placed. A
// file already in that order keeps it. False when the joints' children lists form a cycle.
bool orderParentsFirst(const int32_t* fileParents, uint32_t jointCount, uint32_t* fileJoint, uint32_t* remap) {
    bool placed[kMaxSkeletonJoints] = {};
    for (uint32_t count = 0; count < jointCount;) {
        const uint32_t before = count;
        for (uint32_t l = 0; l < jointCount; l++)
            if (!placed[l] && (fileParents[l] == -1 || placed[fileParents[l]])) {
                placed[l] = true;
                remap[l] = count;
                fileJoint[count++] = l;
            }
        if (count == before) return false;
    }
    return true;
}

// Folds the nodes above each root joint into its bind pose and records them; returns K, the
// transform down to the common ancestor of the mesh node and the skin's skeleton node.
Transform foldAncestors(const Array<GltfNode>& nodes, const GltfSkin& skin, const GltfNode* meshNode, SkinResult& out) {
    const GltfNode* common = nullptr;
    if (meshNode && skin.skeleton >= 0 && uint32_t(skin.skeleton) < nodes.count)
        common = lowestCommonAncestor(meshNode, &nodes[uint32_t(skin.skeleton)], nodes);
    Transform k;
    Transform::identity(k);
    out.posesJoints.resize(nodes.count);
    for (uint8_t& poses : out.posesJoints) poses = 0;
    for (uint32_t j = 0; j < out.jointCount; j++) out.posesJoints[out.jointNodeIndex[j]] = kJointNode;
    Array<uint32_t> chain;
    for (uint32_t j = 0; j < out.jointCount; j++) {
        out.chainAt[j] = out.chainNodes.count;
        out.chainLength[j] = 0;
        Transform::identity(out.ancestors[j]);
        if (out.parents[j] != -1) continue;
        gltfAncestors(out.jointNodeIndex[j], nodes, chain);
        if (!chain.count) continue;
        out.corrected = true;
        out.chainLength[j] = chain.count;
        Matrix4 m;
        Matrix4::identity(m);
        for (uint32_t i = chain.count; i-- > 0;) {
            const GltfNode& n = nodes[chain[i]];
            Transform::toMatrix(nodeTransform(n), m);
            if (&n == common) Transform::fromMatrix(k, m);
        }
        for (uint32_t n : chain) {
            out.chainNodes.push(n);
            out.posesJoints[n] |= kAboveRootJoint;
        }
        Transform::fromMatrix(out.ancestors[j], m);
        Transform::toMatrix(out.bindPose[j], m);
        Transform::fromMatrix(out.bindPose[j], m);
    }
    return k;
}

}  // namespace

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
    int32_t fileParents[kMaxSkeletonJoints];
    uint32_t fileJoint[kMaxSkeletonJoints];
    if (!fileJointParents(skin, nodes, fileParents) ||
        !orderParentsFirst(fileParents, jointCount, fileJoint, out.remap))
        return false;
    out.jointCount = jointCount;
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
    const Transform aboveJoints = foldAncestors(nodes, skin, meshNode, out);
    // The mesh is converted with K (or, with nothing above the joints, its node's own transform);
    // glTF skins the file's positions, so the inverse bind matrices take that transform back out.
    out.meshTransform = out.corrected ? aboveJoints : meshWorld;
    Matrix4 meshMatrix, meshInverse;
    Matrix4::identity(meshMatrix);
    Transform::toMatrix(out.meshTransform, meshMatrix);
    Matrix4::inverse(meshInverse, meshMatrix);
    for (uint32_t j = 0; j < jointCount; j++)
        Matrix4::multiply(out.inverseBindMatrices[j], meshInverse, out.inverseBindMatrices[j]);
    return true;
}

// Vertex joint indices follow the skeleton's parents-first order. Skinned loads give the shader
// no joint index beyond the skeleton; such an index becomes 0.
void remapJointIndices(const SkinResult& skin, MeshData& mesh) {
    const int32_t at = kVertexFormats.jointsOffset[mesh.format];
    if (at < 0) return;
    const uint32_t stride = uint32_t(vertexStride(mesh.format));
    for (uint32_t v = 0; v + stride <= mesh.vertices.count; v += stride) {
        int32_t j[4];
        std::memcpy(j, mesh.vertices.data + v + at, 16);
        for (int32_t& x : j) x = x >= 0 && uint32_t(x) < skin.jointCount ? int32_t(skin.remap[x]) : 0;
        std::memcpy(mesh.vertices.data + v + at, j, 16);
    }
}

}  // namespace gltf_import
