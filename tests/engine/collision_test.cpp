#include "engine/collision.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(Collision, DistanceSquaredPointSegment) {
    const Vector3 a(0, 0, 0), b(2, 0, 0);
    struct Case {
        Vector3 a, b, p;
        float expected;
    } cases[] = {
        {a, b, {1, 1, 0}, 1},
        {a, b, {-1, 0, 0}, 1},
        {a, b, {3, 0, 0}, 1},
        {a, a, {0, 3, 4}, 25},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(distanceSquaredPointSegment(c.a, c.b, c.p), c.expected);
}

TEST(Collision, IntersectSegmentSphere) {
    float t = -7;
    EXPECT_TRUE(intersectSegmentSphere({-2, 0, 0}, {2, 0, 0}, {0, 0, 0}, 1, t));
    EXPECT_FLOAT_EQ(t, 0.25f);
    // Starting inside, the exit is reported.
    EXPECT_TRUE(intersectSegmentSphere({0, 0, 0}, {4, 0, 0}, {0, 0, 0}, 1, t));
    EXPECT_FLOAT_EQ(t, 0.25f);
    t = -7;
    EXPECT_FALSE(intersectSegmentSphere({-2, 2, 0}, {2, 2, 0}, {0, 0, 0}, 1, t));
    EXPECT_EQ(t, -7);
    // The line meets the sphere beyond the segment's end: t is written, the result is false.
    EXPECT_FALSE(intersectSegmentSphere({-4, 0, 0}, {-3, 0, 0}, {0, 0, 0}, 1, t));
    EXPECT_FLOAT_EQ(t, 3);
}

TEST(Collision, SweepSphereSegment) {
    float t = -7;
    Vector3 normal(9, 9, 9), centre(9, 9, 9);
    ASSERT_TRUE(sweepSphereSegment({0, 3, 0}, {0, -3, 0}, {-1, 0, 0}, {1, 0, 0}, 1, t, normal, centre));
    EXPECT_FLOAT_EQ(t, 1.0f / 3);
    EXPECT_NEAR(centre.y, 1, 1e-6);
    EXPECT_FLOAT_EQ(normal.y, 1);
    EXPECT_FLOAT_EQ(normal.x, 0);
    // The whole path projects before endpoint a, at distance 2: the 2 r^2 filter says no.
    EXPECT_FALSE(sweepSphereSegment({0, 3, 0}, {0, -3, 0}, {2, 0, 0}, {4, 0, 0}, 1, t, normal, centre));
    // Before a but close enough: the endpoint is hit, the normal points toward it.
    ASSERT_TRUE(sweepSphereSegment({0, 3, 0}, {0, -3, 0}, {0.5f, 0, 0}, {4, 0, 0}, 1, t, normal, centre));
    EXPECT_NEAR(centre.x, 0, 1e-6);
    EXPECT_GT(normal.x, 0);
    EXPECT_LT(normal.y, 0);
    // Parallel to the segment, running into its end b.
    ASSERT_TRUE(sweepSphereSegment({4, 0, 0}, {0, 0, 0}, {-2, 0, 0}, {1, 0, 0}, 0.5f, t, normal, centre));
    EXPECT_FLOAT_EQ(centre.x, 1.5f);
    EXPECT_FLOAT_EQ(normal.x, -1);
    // Passing by at a distance.
    EXPECT_FALSE(sweepSphereSegment({0, 3, 5}, {0, -3, 5}, {-1, 0, 0}, {1, 0, 0}, 1, t, normal, centre));
}

TEST(Collision, BoxTests) {
    const Aabb unit{{0, 0, 0}, {1, 1, 1}};
    EXPECT_TRUE(Aabb::contains(unit, {1, 0.5f, 0.5f}));
    EXPECT_TRUE(Aabb::contains(unit, {0, 0, 0}));
    EXPECT_FALSE(Aabb::contains(unit, {1.0001f, 0.5f, 0.5f}));
    struct Case {
        Aabb a, b;
        bool expected;
    } cases[] = {
        {unit, {{5, 0.25f, 0.25f}, {6, 0.75f, 0.75f}}, true},    // the coarse filter's defined answer
        {{{0, 1, 0}, {3, 2, 1}}, {{1, 0, 0}, {2, 3, 1}}, true},  // a plus sign
        {unit, {{2, 2, 2}, {3, 3, 3}}, false},
        {unit, {{0.5f, 0.5f, 0.5f}, {3, 3, 3}}, true},
        {unit, {{-1, -1, -1}, {2, 2, 2}}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Aabb::intersects(c.a, c.b), c.expected);
        EXPECT_EQ(Aabb::intersects(c.b, c.a), c.expected);
    }
}

// The cube [-0.5, 0.5]^3 stored in place as a level stores hulls: header, then normals,
// points, face ends and ring vertices, each reached through its self-relative offset.
struct CubeHull {
    alignas(4) unsigned char bytes[44 + 6 * 12 * 2 + 6 * 4 + 24 * 12];

    explicit CubeHull(bool withRings) {
        std::memset(bytes, 0, sizeof(bytes));
        ConvexHull& h = hull();
        h.bounds = Aabb{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
        h.planeCount = 6;
        const int32_t normals = 44, points = normals + 72, ends = points + 72, vertices = ends + 24;
        h.normalsOffset = normals - 28;
        h.pointsOffset = points - 32;
        h.faceEndsOffset = withRings ? ends - 36 : 0;
        h.verticesOffset = vertices - 40;
        const Vector3 inward[6] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
        Vector3* n = reinterpret_cast<Vector3*>(bytes + normals);
        Vector3* p = reinterpret_cast<Vector3*>(bytes + points);
        uint32_t* e = reinterpret_cast<uint32_t*>(bytes + ends);
        Vector3* v = reinterpret_cast<Vector3*>(bytes + vertices);
        for (int f = 0; f < 6; f++) {
            n[f] = inward[f];
            p[f] = Vector3(-0.5f * inward[f].x, -0.5f * inward[f].y, -0.5f * inward[f].z);
            e[f] = uint32_t(4 * (f + 1));
            // The face's square ring, around its point.
            int axis = inward[f].x != 0 ? 0 : inward[f].y != 0 ? 1 : 2;
            const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
            for (int k = 0; k < 4; k++) {
                float c[3];
                c[axis] = (&p[f].x)[axis];
                c[(axis + 1) % 3] = corners[k][0];
                c[(axis + 2) % 3] = corners[k][1];
                v[4 * f + k] = Vector3(c[0], c[1], c[2]);
            }
        }
    }
    ConvexHull& hull() { return *reinterpret_cast<ConvexHull*>(bytes); }
};

struct Scratch {
    alignas(4) unsigned char bytes[44 + 256 * 12 * 2];
    Scratch() {
        std::memset(bytes, 0, sizeof(bytes));
        hull().normalsOffset = 44 - 28;
        hull().pointsOffset = 44 + 256 * 12 - 32;
    }
    ConvexHull& hull() { return *reinterpret_cast<ConvexHull*>(bytes); }
};

// One cube with face rings, one without, a scratch hull and the sweep's outputs.
class HullSweep : public ::testing::Test {
protected:
    bool sweep(const ConvexHull& hull, Vector3 p0, Vector3 p1) {
        return sweepSphereConvex(hull, p0, p1, 0.1f, normal, point, scratch.hull(), best);
    }
    void restart(float startBest) {
        best = startBest;
        normal = Vector3(9, 9, 9);
    }
    CubeHull cube{true};
    CubeHull bare{false};
    Scratch scratch;
    Vector3 normal{9, 9, 9};
    Vector3 point{9, 9, 9};
    float best = 10000;
};

TEST_F(HullSweep, HitsTheTopFace) {
    ASSERT_TRUE(sweep(cube.hull(), {0, 0, 1}, {0, 0, 0.5f}));
    EXPECT_NEAR(best, 0.8f, 1e-6);
    EXPECT_EQ(normal.z, -1);
    EXPECT_EQ(point.z, 0.5f);
    EXPECT_EQ(point.x, 0);
    // A later hull cannot raise the earliest hit.
    restart(0.5f);
    EXPECT_TRUE(sweep(cube.hull(), {0, 0, 1}, {0, 0, 0.5f}));
    EXPECT_EQ(best, 0.5f);
    EXPECT_EQ(normal.x, 9);
}

TEST_F(HullSweep, EdgesAndMisses) {
    // Coming down diagonally onto the top face's edge at x = 0.5: the face plane is reached
    // outside the other faces, so the ring's edge catches the sphere.
    ASSERT_TRUE(sweep(cube.hull(), {1, 0, 1}, {0.5f, 0, 0.5f}));
    EXPECT_GT(best, 0);
    EXPECT_LT(best, 1);
    EXPECT_GT(normal.x, 0);
    EXPECT_GT(normal.z, 0);
    // Without rings there are no edges to catch it.
    restart(10000);
    EXPECT_FALSE(sweep(bare.hull(), {1, 0, 1}, {0.5f, 0, 0.5f}));
    EXPECT_EQ(best, 10000);
    // Moving away from every face, and missing every edge, changes nothing.
    for (float start : {10000.0f, 0.9f}) {
        restart(start);
        EXPECT_EQ(sweep(cube.hull(), {0, 0, 2}, {0, 0, 3}), start <= 1);
        EXPECT_EQ(best, start);
        EXPECT_EQ(normal.x, 9);
    }
    // A hull with no planes leaves everything untouched.
    cube.hull().planeCount = 0;
    restart(10000);
    EXPECT_FALSE(sweep(cube.hull(), {0, 0, 1}, {0, 0, 0}));
}

}  // namespace
