// Geometric tests that keep the player out of the level's solid shapes: segment and sphere
// tests, axis-aligned boxes, and a sphere swept against convex hulls stored in place in the
// level data. Single precision throughout.
#pragma once

#include <cstdint>

#include "engine/math3d.h"

struct Aabb {
    Vector3 min;
    Vector3 max;

    // Inclusive on every face.
    static bool contains(const Aabb& box, const Vector3& p);
    // A coarse filter: true when any of 28 corner and mixed points of one box lies in the other.
    static bool intersects(const Aabb& a, const Aabb& b);
};

// A convex polyhedron stored in place (44 bytes); each offset counts bytes from its own field
// to its array, so a hull is used wherever its data lies.
struct ConvexHull {
    Aabb bounds;
    uint32_t planeCount;
    int32_t normalsOffset;   // planeCount inward unit normals
    int32_t pointsOffset;    // planeCount points, one on each face plane
    int32_t faceEndsOffset;  // planeCount u32 ends of the face rings; 0 when there are none
    int32_t verticesOffset;  // the ring vertices

    const Vector3* normals() const { return at<Vector3>(normalsOffset); }
    const Vector3* points() const { return at<Vector3>(pointsOffset); }
    const uint32_t* faceEnds() const { return at<uint32_t>(faceEndsOffset); }
    const Vector3* vertices() const { return at<Vector3>(verticesOffset); }
    Vector3* normals() { return const_cast<Vector3*>(at<Vector3>(normalsOffset)); }
    Vector3* points() { return const_cast<Vector3*>(at<Vector3>(pointsOffset)); }

private:
    template <typename T>
    const T* at(const int32_t& offset) const {
        return reinterpret_cast<const T*>(reinterpret_cast<const char*>(&offset) + offset);
    }
};
static_assert(sizeof(ConvexHull) == 44);

float distanceSquaredPointSegment(const Vector3& a, const Vector3& b, const Vector3& p);
// t is written whenever the line meets the sphere; true when it lies within [0, 1].
bool intersectSegmentSphere(const Vector3& p0, const Vector3& p1, const Vector3& c, float r, float& t);
// The normal of a hit points from the sphere's centre toward the segment, like the inward
// normals of a hull's faces.
bool sweepSphereSegment(const Vector3& p0, const Vector3& p1, const Vector3& a, const Vector3& b, float r, float& t,
                        Vector3& normal, Vector3& centre);
// Lowers best (and writes the two outputs) only for an earlier hit; true when best <= 1 after
// the call. The normal points into the hull: a face's inward normal, or from the sphere's centre
// toward the touched edge. The scratch hull's normal and point arrays must hold planeCount planes.
bool sweepSphereConvex(const ConvexHull& hull, const Vector3& p0, const Vector3& p1, float r, Vector3& outNormal,
                       Vector3& outPoint, ConvexHull& scratch, float& best);
