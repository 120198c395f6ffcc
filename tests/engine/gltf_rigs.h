// Skinned rigs as files write them, described for the glTF reference model: joints under and
// between animated nodes that are not joints, several root joints, rotations stored as normalised
// integers. The tests pose them; the fixture writer hands them to the validator.
#pragma once

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "engine/gltf_reference.h"

namespace gltf_rigs {

using gltf_reference::Channel;
using gltf_reference::Model;
using gltf_reference::Node;
using gltf_reference::Vec3;

inline Node node(int parent, Vec3 translation, std::array<double, 4> rotation = {0, 0, 0, 1}, Vec3 scale = {1, 1, 1}) {
    Node n;
    n.parent = parent;
    n.translation = translation;
    n.rotation = rotation;
    n.scale = scale;
    return n;
}

// Three vertices on each joint, around its place in the bind pose.
inline void addVertices(Model& m) {
    const std::vector<gltf_reference::Matrix> world = Model::worlds(m.nodes);
    for (size_t j = 0; j < m.joints.size(); j++)
        for (const Vec3& offset : {Vec3{0.5, 0, 0}, Vec3{0.25, 0.5, 0}, Vec3{0.25, 0, 0.5}}) {
            gltf_reference::Vertex v;
            v.position = gltf_reference::transformPoint(world[size_t(m.joints[j])], offset);
            v.joints = {uint8_t(j), 0, 0, 0};
            m.vertices.push_back(v);
        }
}

inline std::vector<float> turnsAbout(const Vec3& axis, const std::vector<float>& radians, float length = 1.0f) {
    std::vector<float> q;
    for (float a : radians) {
        const float s = std::sin(a / 2) * length;
        q.insert(q.end(), {float(axis[0]) * s, float(axis[1]) * s, float(axis[2]) * s, std::cos(a / 2) * length});
    }
    return q;
}
inline std::vector<float> points(const std::vector<Vec3>& v) {
    std::vector<float> out;
    for (const Vec3& p : v) out.insert(out.end(), {float(p[0]), float(p[1]), float(p[2])});
    return out;
}

inline Channel channel(int node, const char* path, std::vector<float> times, std::vector<float> values,
                       const char* interpolation = "LINEAR", int componentType = 5126) {
    Channel c;
    c.node = node;
    c.path = path;
    c.interpolation = interpolation;
    c.times = std::move(times);
    c.values = std::move(values);
    c.componentType = componentType;
    return c;
}

// Node 0 holds the mesh; joints A (node 1, at the origin) and B (node 2, one along x) below it.
inline Model twoJoints() {
    Model m;
    m.nodes = {node(-1, {0, 0, 0}), node(-1, {0, 0, 0}), node(1, {1, 0, 0})};
    m.joints = {1, 2};
    return m;
}

constexpr float kHalf = 0.70710677f;  // sqrt(1/2)

// Joint B turns about z in rotations of the given normalised-integer type (unsigned types about
// (1, 1, 1) / sqrt 3, as their components cannot turn backwards), LINEAR or as a cubic spline
// with zero tangents, while joint A moves.
inline Model quantisedRotations(int componentType, bool spline) {
    const bool isSigned = componentType == 5120 || componentType == 5122;
    const float r = 1.0f / std::sqrt(3.0f);
    const Vec3 axis = isSigned ? Vec3{0, 0, 1} : Vec3{r, r, r};
    const std::vector<float> turns =
        turnsAbout(axis, isSigned ? std::vector<float>{0, 1.1f, -0.7f} : std::vector<float>{0, 1.1f, 2.0f});
    std::vector<float> cubic;
    for (size_t k = 0; k < 3; k++) {
        cubic.insert(cubic.end(), 4, 0.0f);
        cubic.insert(cubic.end(), turns.begin() + long(k * 4), turns.begin() + long(k * 4 + 4));
        cubic.insert(cubic.end(), 4, 0.0f);
    }
    Model m = twoJoints();
    m.channels = {
        channel(2, "rotation", {0, 0.5f, 1}, spline ? cubic : turns, spline ? "CUBICSPLINE" : "LINEAR", componentType),
        channel(1, "translation", {0, 1}, points({{0, 0, 0}, {0, 0.5, 0}}))};
    addVertices(m);
    return m;
}

// Joint A -> node N -> joint B, N not a joint, N and A animated.
inline Model animatedNodeBetweenJoints() {
    Model m;
    m.nodes = {node(-1, {0, 0, 0}), node(-1, {0, 0, 0}), node(1, {1, 0, 0}), node(2, {1, 0, 0})};
    m.joints = {1, 3};
    m.channels = {channel(2, "rotation", {0, 1}, turnsAbout({0, 0, 1}, {0, 1.4f})),
                  channel(2, "translation", {0, 1}, points({{1, 0, 0}, {1, 0.5, 0}})),
                  channel(1, "rotation", {0, 1}, turnsAbout({1, 0, 0}, {0, 0.6f}))};
    addVertices(m);
    return m;
}

// The armature (node 1, turned, moved and scaled by its animation) holds the mesh node and the
// root joint, as exporters write it.
inline Model rootJointUnderAnimatedArmature() {
    Model m;
    m.nodes = {node(1, {0, 0, 0}), node(-1, {2, 0, 0}, {0, 0, kHalf, kHalf}), node(1, {0, 1, 0}), node(2, {1, 0, 0})};
    m.joints = {2, 3};
    m.channels = {channel(1, "translation", {0, 1}, points({{2, 0, 0}, {2, 1, 1}})),
                  channel(1, "rotation", {0, 1}, turnsAbout({0, 0, 1}, {1.5707964f, 0.3f})),
                  channel(1, "scale", {0, 1}, points({{1, 1, 1}, {1.5, 1.5, 1.5}})),
                  channel(3, "rotation", {0, 1}, turnsAbout({0, 1, 0}, {0, 0.9f}))};
    addVertices(m);
    return m;
}

// Animated armature -> joint A (animated) -> node N (animated) -> joint B -> joint C, the skin
// listing them C, A, B.
inline Model animatedNodesAboveAndBetweenJoints() {
    Model m;
    m.nodes = {node(1, {0, 0, 0}), node(-1, {0, 0, 1}), node(1, {0, 0, 0}),
               node(2, {1, 0, 0}), node(3, {0, 1, 0}),  node(4, {1, 0, 0})};
    m.joints = {5, 2, 4};
    m.channels = {channel(1, "rotation", {0, 1}, turnsAbout({0, 1, 0}, {0, 0.7f})),
                  channel(2, "rotation", {0, 1}, turnsAbout({0, 0, 1}, {0, -0.9f})),
                  channel(3, "rotation", {0, 0.5f, 1}, turnsAbout({1, 0, 0}, {0, 1.2f, 0.4f})),
                  channel(5, "translation", {0, 1}, points({{1, 0, 0}, {1.5, 0, 0}}))};
    addVertices(m);
    return m;
}

// Root joints R1 under a turned, static group and R2 under an animated one, both groups below
// root joint R3, which turns.
inline Model threeRootJoints() {
    Model m;
    m.nodes = {node(-1, {0, 0, 0}), node(5, {0, 2, 0}, {0, 0, kHalf, kHalf}),
               node(1, {1, 0, 0}),  node(5, {3, 0, 0}),
               node(3, {0, 0, 1}),  node(-1, {-2, 0, 0})};
    m.joints = {2, 4, 5};
    m.channels = {channel(3, "translation", {0, 1}, points({{3, 0, 0}, {3, -1, 0}})),
                  channel(2, "rotation", {0, 1}, turnsAbout({0, 0, 1}, {0, 0.5f})),
                  channel(5, "rotation", {0, 1}, turnsAbout({0, 1, 0}, {0, 0.5f}))};
    addVertices(m);
    return m;
}

// Two root joints under static groups, the second turned and scaled, both in one top node.
inline Model twoRootJointsUnderStaticGroups() {
    Model m;
    m.nodes = {node(-1, {0, 0, 0}), node(5, {0, 1, 0}),
               node(1, {1, 0, 0}),  node(5, {0, 0, 2}, {kHalf, 0, 0, kHalf}, {2, 2, 2}),
               node(3, {1, 0, 0}),  node(-1, {0.5, 0, 0})};
    m.joints = {2, 4};
    m.channels = {channel(4, "rotation", {0, 1}, turnsAbout({0, 0, 1}, {0, 1.0f}))};
    addVertices(m);
    return m;
}

// The mesh node itself is the animated node above the root joint; its transform does not move
// the skinned mesh, only the joints below it.
inline Model meshNodeAnimatedAboveTheRootJoint() {
    Model m;
    m.nodes = {node(-1, {0, 1, 0}, {0, 0, kHalf, kHalf}), node(0, {1, 0, 0}), node(1, {1, 0, 0})};
    m.joints = {1, 2};
    m.channels = {channel(0, "rotation", {0, 1}, turnsAbout({0, 0, 1}, {1.5707964f, 0.5f})),
                  channel(0, "translation", {0, 1}, points({{0, 1, 0}, {1, 1, 0}})),
                  channel(2, "rotation", {0, 1}, turnsAbout({1, 0, 0}, {0, 0.7f}))};
    addVertices(m);
    return m;
}

}  // namespace gltf_rigs
