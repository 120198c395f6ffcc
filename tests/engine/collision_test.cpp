#include "engine/collision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
    // A path that only grazes the sphere meets it, at its single point.
    EXPECT_TRUE(intersectSegmentSphere({-2, 1, 0}, {2, 1, 0}, {0, 0, 0}, 1, t));
    EXPECT_EQ(t, 0.5f);
    // The line meets the sphere beyond the segment's end: t is written, the result is false.
    EXPECT_FALSE(intersectSegmentSphere({-4, 0, 0}, {-3, 0, 0}, {0, 0, 0}, 1, t));
    EXPECT_FLOAT_EQ(t, 3);
}

TEST(Collision, SweepSphereSegment) {
    // Every normal points from the sphere's centre toward what it touches.
    const Vector3 a(-1, 0, 0), b(1, 0, 0);
    const float h = std::sqrt(0.75f);
    struct Row {
        const char* what;
        Vector3 p0, p1, a, b;
        float r;
        bool hit;
        float t;
        Vector3 centre, normal;
    } rows[] = {
        {"across the middle", {0, 3, 0}, {0, -3, 0}, a, b, 1, true, 1.0f / 3, {0, 1, 0}, {0, -1, 0}},
        {"grazing the middle", {0, 3, 1}, {0, -3, 1}, a, b, 1, true, 0.5f, {0, 0, 1}, {0, 0, -1}},
        {"passing by", {0, 3, 5}, {0, -3, 5}, a, b, 1, false, 0, {}, {}},
        {"wholly before a, far", {0, 3, 0}, {0, -3, 0}, {2, 0, 0}, {4, 0, 0}, 1, false, 0, {}, {}},
        {"wholly before a, near",
         {0, 3, 0},
         {0, -3, 0},
         {0.5f, 0, 0},
         {4, 0, 0},
         1,
         true,
         (3 - h) / 6,
         {0, h, 0},
         {0.5f, -h, 0}},
        {"parallel into b", {4, 0, 0}, {0, 0, 0}, {-2, 0, 0}, b, 0.5f, true, 0.625f, {1.5f, 0, 0}, {-1, 0, 0}},
        // The path crosses the segment's line beyond an end: only the end itself can be hit.
        {"beyond b, onto b", {0.5f, 3, 0}, {2.5f, -3, 0}, a, b, 0.5f, true, 0.45f, {1.4f, 0.3f, 0}, {-0.8f, -0.6f, 0}},
        {"beyond b, missing b", {0.8f, 3, 0}, {2.8f, -3, 0}, a, b, 0.5f, false, 0, {}, {}},
        {"beyond a, missing a", {-0.8f, 3, 0}, {-2.8f, -3, 0}, a, b, 0.5f, false, 0, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        float t = -7;
        Vector3 normal(9, 9, 9), centre(9, 9, 9);
        ASSERT_EQ(sweepSphereSegment(row.p0, row.p1, row.a, row.b, row.r, t, normal, centre), row.hit);
        if (!row.hit) continue;
        EXPECT_NEAR(t, row.t, 1e-5f);
        EXPECT_NEAR(centre.x, row.centre.x, 1e-5f);
        EXPECT_NEAR(centre.y, row.centre.y, 1e-5f);
        EXPECT_NEAR(centre.z, row.centre.z, 1e-5f);
        EXPECT_NEAR(normal.x, row.normal.x, 1e-5f);
        EXPECT_NEAR(normal.y, row.normal.y, 1e-5f);
        EXPECT_NEAR(normal.z, row.normal.z, 1e-5f);
    }
}

TEST(Collision, BoxTests) {
    const Aabb unit{{0, 0, 0}, {1, 1, 1}};
    // Every face and corner belongs to the box; a step beyond any face does not.
    const Vector3 inside[] = {{0, 0.5f, 0.5f}, {1, 0.5f, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 1, 0.5f},
                              {0.5f, 0.5f, 0}, {0.5f, 0.5f, 1}, {0, 0, 0},       {1, 1, 1}};
    for (const Vector3& p : inside) EXPECT_TRUE(Aabb::contains(unit, p)) << p.x << "," << p.y << "," << p.z;
    const Vector3 outside[] = {{-0.0001f, 0.5f, 0.5f}, {1.0001f, 0.5f, 0.5f},  {0.5f, -0.0001f, 0.5f},
                               {0.5f, 1.0001f, 0.5f},  {0.5f, 0.5f, -0.0001f}, {0.5f, 0.5f, 1.0001f}};
    for (const Vector3& p : outside) EXPECT_FALSE(Aabb::contains(unit, p)) << p.x << "," << p.y << "," << p.z;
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
    bool sweep(const ConvexHull& hull, Vector3 p0, Vector3 p1, float r = 0.1f) {
        return sweepSphereConvex(hull, p0, p1, r, normal, point, scratch.hull(), best);
    }
    void restart(float startBest) {
        best = startBest;
        normal = Vector3(9, 9, 9);
        point = Vector3(9, 9, 9);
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
    EXPECT_LT(normal.x, 0);
    EXPECT_LT(normal.z, 0);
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

// Each edge of a face ring catches a sphere coming at it diagonally, the one from the ring's last
// vertex back to its first as well. Only the top face keeps its ring here, so no neighbouring
// face's ring holds the same edge.
TEST_F(HullSweep, EveryEdgeOfARingCatchesTheSphere) {
    uint32_t* ends = const_cast<uint32_t*>(cube.hull().faceEnds());
    for (uint32_t f = 1; f < 6; f++) ends[f] = ends[0];
    // The top ring runs (-,-), (+,-), (+,+), (-,+) in x and y: its last edge lies at x = -0.5.
    const Vector3 outward[] = {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    for (const Vector3& o : outward) {
        SCOPED_TRACE(testing::Message() << "edge towards " << o.x << "," << o.y);
        restart(10000);
        const Vector3 edge = o * 0.5f + Vector3(0, 0, 0.5f);
        ASSERT_TRUE(sweep(cube.hull(), edge + o * 0.5f + Vector3(0, 0, 0.5f), edge));
        EXPECT_GT(best, 0);
        EXPECT_LT(best, 1);
        // The normal points from the sphere down and in, towards that edge.
        EXPECT_LT(Vector3::dot(normal, o), 0);
        EXPECT_LT(normal.z, 0);
    }
}

// The face plane counts from the start of the path up to, not including, its end, and only
// where the contact lies strictly inside every other face (no rings: faces alone).
TEST_F(HullSweep, FacePlaneBoundaries) {
    struct Row {
        const char* what;
        Vector3 p0, p1;
        float r;
        bool hit;
        float best;
    } rows[] = {
        {"inside the face", {0.25f, 0, 1}, {0.25f, 0, 0.5f}, 0.1f, true, 0.8f},
        {"on the plane of a side face", {0.5f, 0, 1}, {0.5f, 0, 0.5f}, 0.1f, false, 10000},
        {"touching at the start", {0, 0, 0.75f}, {0, 0, 0.5f}, 0.25f, true, 0},
        {"touching at the end", {0, 0, 1}, {0, 0, 0.75f}, 0.25f, false, 10000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        restart(10000);
        EXPECT_EQ(sweep(bare.hull(), row.p0, row.p1, row.r), row.hit);
        EXPECT_NEAR(best, row.best, 1e-6f);
        if (row.hit) {
            EXPECT_EQ(normal.z, -1);
        }
    }
}

// Several hulls share one best fraction: a hit no earlier than the best keeps the outputs of
// the hit that set it.
TEST_F(HullSweep, EqualTimesKeepTheFirstHit) {
    const Vector3 paths[][2] = {
        {{0, 0, 1}, {0, 0, 0.5f}},     // the top face
        {{1, 0, 1}, {0.5f, 0, 0.5f}},  // an edge of the top face
    };
    for (const auto& path : paths) {
        restart(10000);
        ASSERT_TRUE(sweep(cube.hull(), path[0], path[1]));
        const float first = best;
        normal = point = Vector3(9, 9, 9);
        EXPECT_TRUE(sweep(cube.hull(), path[0], path[1]));
        EXPECT_EQ(best, first);
        EXPECT_EQ(normal.x, 9);
        EXPECT_EQ(point.x, 9);
    }
}

// Whatever part of the hull is touched, the contact normal points into the hull: the sphere's
// centre at the hit plus the radius along the normal lies on the cube's surface.
TEST_F(HullSweep, NormalsPointIntoTheHull) {
    struct Row {
        const char* what;
        Vector3 p0, p1;
    } rows[] = {
        {"a face", {0.1f, 0.2f, 1}, {0.1f, 0.2f, 0}},
        {"a horizontal edge", {1, 0, 1}, {0.5f, 0, 0.5f}},
        {"a vertical edge", {1, 0.9f, 0}, {0.5f, 0.4f, 0}},
        {"a corner", {1, 1, 1}, {0.5f, 0.5f, 0.5f}},
    };
    const float r = 0.1f;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        restart(10000);
        ASSERT_TRUE(sweep(cube.hull(), row.p0, row.p1, r));
        const Vector3 centre = row.p0 + (row.p1 - row.p0) * best;
        const Vector3 touched = centre + normal * r;
        const float surface = std::max({std::fabs(touched.x), std::fabs(touched.y), std::fabs(touched.z)});
        EXPECT_NEAR(surface, 0.5f, 1e-4f) << touched.x << "," << touched.y << "," << touched.z;
        EXPECT_NEAR(Vector3::dot(normal, normal), 1, 1e-4f);
    }
}

}  // namespace
