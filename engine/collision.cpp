// Collision tests. Each comparison keeps the strictness the game's tuning was made with.
#include "engine/collision.h"

#include <cmath>

namespace {

// A moving sphere is tested by growing the obstacle by its radius and intersecting the centre's
// path p0 to p1 with the result, where t is the fraction of the path travelled. A point becomes a
// sphere, an edge a cylinder with its two end points handled separately, and a hull face a plane
// shifted outward. The hull sweep tries each face first and turns to the edges of its ring when
// the face gives no new earliest hit. The box tests stand apart from the sweeps.
float dot(const Vector3& a, const Vector3& b) {
    return Vector3::dot(a, b);
}

// The sphere sweep against a single point v: the normal points from the centre toward v.
bool sweepSpherePoint(const Vector3& p0, const Vector3& p1, const Vector3& v, float r, float& t, Vector3& normal,
                      Vector3& centre) {
    if (!intersectSegmentSphere(p0, p1, v, r, t)) return false;
    centre = p0 + (p1 - p0) * t;
    normal = normalized(v - centre);
    return true;
}

}  // namespace

float distanceSquaredPointSegment(const Vector3& a, const Vector3& b, const Vector3& p) {
    Vector3 ab = b - a, ap = p - a;
    // k is the projection onto ab times its squared length, which postpones the division. With a =
    // (0,0,0), b = (4,0,0), p = (1,2,0), k is 4 and len2 is 16, so the nearest point is (1,0,0)
    // and the result 4. A zero-length segment has k = 0 and returns here, before any division.
    float k = dot(ap, ab);
    if (k <= 0) return dot(ap, ap);
    float len2 = dot(ab, ab);
    if (k >= len2) {
        Vector3 bp = p - b;
        return dot(bp, bp);
    }
    Vector3 q = p - (a + ab * (k / len2));
    return dot(q, q);
}

bool intersectSegmentSphere(const Vector3& p0, const Vector3& p1, const Vector3& c, float r, float& t) {
    Vector3 d = p1 - p0;
    float A = dot(d, d);
    float B = 2 * dot(p0 - c, d);
    float K = dot(p0, p0) + dot(c, c) - 2 * dot(c, p0) - r * r;
    float disc = B * B - K * A * 4;
    if (disc < 0) return false;
    float s = std::sqrt(disc);
    // Takes the entry root unless it is negative, then the exit root. A path from x = 0 to 10
    // against a unit sphere at x = 5 has A = 100, B = -100, K = 24, s = 20, so t = 80 / 200 = 0.4.
    // A path starting inside the sphere therefore reports where it leaves.
    float numerator = -(B + s) >= 0 ? -(B + s) : s - B;
    t = numerator / (A + A);
    return t >= 0 && t <= 1;
}

bool sweepSphereSegment(const Vector3& p0, const Vector3& p1, const Vector3& a, const Vector3& b, float r, float& t,
                        Vector3& normal, Vector3& centre) {
    Vector3 d = p1 - p0, e = b - a, w = p0 - a;
    float g = dot(w, e), o = dot(e, d), L = dot(e, e);
    // g and g + o place the path's start and end along the edge, scaled so that 0 is a and L is b.
    // With both before a, only that end can be touched.
    if (g < 0 && g + o < 0) {
        // A cheap rejection: the bound is looser than r * r, and the exact test follows.
        if (!(distanceSquaredPointSegment(p0, p1, a) < 2 * r * r)) return false;
        return sweepSpherePoint(p0, p1, a, r, t, normal, centre);
    }
    if (g > L && g + o > L) {
        if (!(distanceSquaredPointSegment(p0, p1, b) < 2 * r * r)) return false;
        return sweepSpherePoint(p0, p1, b, r, t, normal, centre);
    }
    float D = dot(d, d) * L - o * o;
    // D is zero when the path is parallel to the edge or either has no length; the division below
    // would then be impossible.
    if (D == 0) {
        return sweepSpherePoint(p0, p1, a, r, t, normal, centre) || sweepSpherePoint(p0, p1, b, r, t, normal, centre);
    }
    float H = dot(w, d) * L - o * g;
    float E = (dot(w, w) - r * r) * L - g * g;
    // H is half the linear coefficient, hence no factor 4. For an edge from (0,0,0) to (4,0,0), a
    // path from (2,5,0) to (2,-5,0) and r = 1: D = 1600, H = -800, E = 384, disc = 25600, so t =
    // (800 - 160) / 1600 = 0.4.
    float disc = H * H - E * D;
    if (disc < 0) return false;
    t = (-H - std::sqrt(disc)) / D;
    if (t < 0 || t > 1) return false;
    // The cylinder is endless, so a contact beyond either end of the edge is decided by that end
    // point instead.
    float s = t * o + g;
    if (s < 0) return sweepSpherePoint(p0, p1, a, r, t, normal, centre);
    if (s > L) return sweepSpherePoint(p0, p1, b, r, t, normal, centre);
    centre = p0 + d * t;
    // From the centre toward the segment, as the endpoint and hull-face normals point (into
    // what was hit), so that the game can compare and sum the normals of any two contacts.
    Vector3 q = centre - a, eq, n;
    Vector3::cross(eq, e, q);
    Vector3::cross(n, e, eq);
    normal = normalized(n);
    return true;
}

bool Aabb::contains(const Aabb& box, const Vector3& p) {
    return box.min.x <= p.x && p.x <= box.max.x && box.min.y <= p.y && p.y <= box.max.y && box.min.z <= p.z &&
           p.z <= box.max.z;
}

bool Aabb::intersects(const Aabb& a, const Aabb& b) {
    for (int i = 0; i < 8; i++) {
        // Bits 0, 1 and 2 of i pick max over min for x, y and z: corner 5 is (max.x, min.y,
        // max.z).
        Vector3 cornerB((i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z);
        Vector3 cornerA((i & 1) ? a.max.x : a.min.x, (i & 2) ? a.max.y : a.min.y, (i & 4) ? a.max.z : a.min.z);
        if (contains(a, cornerB) || contains(b, cornerA)) return true;
    }
    // Points that mix one coordinate of a box with the other two of the other catch boxes
    // crossing like a plus sign.
    const Vector3 inA[6] = {{a.min.x, b.min.y, b.min.z}, {b.min.x, a.min.y, b.min.z}, {b.min.x, b.min.y, a.min.z},
                            {a.max.x, b.max.y, b.max.z}, {b.max.x, a.max.y, b.max.z}, {b.max.x, b.max.y, a.max.z}};
    const Vector3 inB[6] = {{b.min.x, a.min.y, a.min.z}, {a.min.x, b.min.y, a.min.z}, {a.min.x, a.min.y, b.min.z},
                            {b.max.x, a.max.y, a.max.z}, {a.max.x, b.max.y, a.max.z}, {a.max.x, a.max.y, b.max.z}};
    for (int i = 0; i < 6; i++) {
        if (contains(a, inA[i]) || contains(b, inB[i])) return true;
    }
    return false;
}

bool sweepSphereConvex(const ConvexHull& hull, const Vector3& p0, const Vector3& p1, float r, Vector3& outNormal,
                       Vector3& outPoint, ConvexHull& scratch, float& best) {
    const Vector3* normals = hull.normals();
    const Vector3* points = hull.points();
    const bool rings = hull.faceEndsOffset != 0;
    const Vector3 d = p1 - p0;
    for (uint32_t i = 0; i < hull.planeCount; i++) {
        uint32_t start = 0, end = 0;
        if (rings) {
            start = i == 0 ? 0 : hull.faceEnds()[i - 1];
            end = hull.faceEnds()[i];
        }
        const Vector3 n = normals[i];
        bool hit = false;
        float denom = dot(n, d);
        if (denom != 0) {
            float t = dot(points[i] - n * r - p0, n) / denom;
            // Normals point inward, so a positive denom means the sphere moves into the face;
            // faces it leaves or slides along are skipped.
            if (t >= 0 && t < 1 && denom > 0) {
                Vector3 x = p0 + d * t;
                scratch.planeCount = hull.planeCount;
                Vector3* movedNormals = scratch.normals();
                Vector3* movedPoints = scratch.points();
                for (uint32_t j = 0; j < hull.planeCount; j++) {
                    movedNormals[j] = normals[j];
                    // Every point moves by the normal of face i, not by its own plane's. Testing x
                    // against these planes equals testing the sphere's touching point x + n * r
                    // against the original hull.
                    movedPoints[j] = points[j] - n * r;
                }
                bool rejected = false;
                for (uint32_t j = 0; j < hull.planeCount && !rejected; j++) {
                    // Face i is left out because x lies on its shifted plane, where rounding would
                    // decide the sign.
                    if (j != i && dot(x - movedPoints[j], movedNormals[j]) <= 0) rejected = true;
                }
                if (!rejected && best > t) {
                    best = t;
                    outNormal = n;
                    outPoint = points[i];
                    hit = true;
                }
            }
        }
        // A ring whose end lies before its start has no edges to test.
        if (rings && !hit && end > start) {
            const Vector3* vertices = hull.vertices();
            const uint32_t count = end - start;
            for (uint32_t k = start; k < end; k++) {
                // The last vertex joins the first: in a ring from 4 to 8, k = 7 gives 4 + 4 % 4 =
                // 4.
                uint32_t next = start + ((k - start + 1) % count);
                float t;
                Vector3 normal, centre;
                if (sweepSphereSegment(p0, p1, vertices[k], vertices[next], r, t, normal, centre) && t < best) {
                    best = t;
                    outNormal = normal;
                    outPoint = centre;
                }
            }
        }
    }
    // With a best carried over from an earlier hull, true does not mean that this hull was hit.
    // Start it above 1.
    return best <= 1;
}
