/*
 * Checks vector, quaternion, matrix and camera maths against small cases that can be worked out by
 * hand. Matrices are flat column-major arrays, so a translation sits in elements 12 to 14 and the
 * tests index m[] directly. Results come back through reference parameters, and some functions
 * build on or keep what is already there, so the tests prepare the target first with an identity,
 * a byte fill or numbered values. Where more than one answer is right, the result is applied to a
 * point instead of being compared by component.
 */
#include "engine/math3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

constexpr float kEps = 1e-5f;

// Compares component by component, so q and -q count as different although they are the same
// rotation; a caller also pins the sign.
void expectQuat(const Quaternion& q, float x, float y, float z, float w, float eps = 1e-4f) {
    EXPECT_NEAR(q.x, x, eps);
    EXPECT_NEAR(q.y, y, eps);
    EXPECT_NEAR(q.z, z, eps);
    EXPECT_NEAR(q.w, w, eps);
}

void expectMatrix(const Matrix4& a, const Matrix4& b, float eps = 1e-4f) {
    for (int i = 0; i < 16; i++) EXPECT_NEAR(a.m[i], b.m[i], eps) << "element " << i;
}

Matrix4 identity() {
    Matrix4 m;
    Matrix4::identity(m);
    return m;
}

// Takes the elements row by row, as written on paper, and stores them column by column: r10 lands
// in m[1] and r01 in m[3].
Matrix3 rows3(float r00, float r01, float r02, float r10, float r11, float r12, float r20, float r21, float r22) {
    return Matrix3{{r00, r10, r20, r01, r11, r21, r02, r12, r22}};
}

TEST(Math3d, NormalizeLeavesZeroAlone) {
    Vector3 z(0, 0, 0);
    Vector3::normalize(z);
    EXPECT_EQ(z.x, 0.0f);
    EXPECT_EQ(z.z, 0.0f);
    Vector3 v(3, 0, 4);
    Vector3::normalize(v);
    EXPECT_NEAR(v.x, 0.6f, kEps);
    EXPECT_NEAR(v.z, 0.8f, kEps);
}

TEST(Math3d, InverseOfSingularMatrices) {
    Matrix4 m = identity();
    m.m[4] = m.m[5] = m.m[6] = m.m[7] = 0.0f;  // zero column
    Matrix4 out;
    // Fills the output with huge floats, so the exact comparison passes only if inverse writes all
    // sixteen elements of the identity when no inverse exists.
    std::memset(&out, 0x7f, sizeof(out));
    Matrix4::inverse(out, m);
    expectMatrix(out, identity(), 0.0f);

    // The second column (2, 4, 6) is twice the first, so the determinant is 0. This version takes
    // the source first and must leave the output as it was.
    Matrix3 singular{{1, 2, 3, 2, 4, 6, 0, 1, 0}};
    Matrix3 keep{{9, 9, 9, 9, 9, 9, 9, 9, 9}};
    Matrix3::inverse(singular, keep);
    for (float f : keep.m) EXPECT_EQ(f, 9.0f);

    // in place on a regular matrix
    Matrix3 r{{2, 0, 0, 0, 4, 0, 1, 0, 1}};
    // Source and result are the same object, so inputs must be read before they are overwritten.
    // The rows are (2, 0, 1), (0, 4, 0), (0, 0, 1), and the inverse has -1/2 at row 0, column 2,
    // which is m[6].
    Matrix3::inverse(r, r);
    EXPECT_NEAR(r.m[0], 0.5f, kEps);
    EXPECT_NEAR(r.m[4], 0.25f, kEps);
    EXPECT_NEAR(r.m[6], -0.5f, kEps);
}

TEST(Math3d, InverseTimesMatrixIsIdentity) {
    Transform t;
    Transform::identity(t);
    t.position = Vector3(1, -2, 3);
    t.scale = Vector3(2, 0.5f, 3);
    Quaternion::fromAxisAngle(t.rotation, Vector3(0, 0, 1), 30.0f);
    // m has to start as the identity because toMatrix multiplies into what the matrix already
    // holds.
    Matrix4 m = identity(), inv, product;
    Transform::toMatrix(t, m);
    Matrix4::inverse(inv, m);
    Matrix4::multiply(m, inv, product);
    expectMatrix(product, identity());
}

TEST(Math3d, LookAtAndPerspective) {
    Matrix4 view;
    Matrix4::lookAt(view, Vector3(0, 0, 0), Vector3(0, 0, -1), Vector3(0, 1, 0));
    expectMatrix(view, identity());

    // Away from the origin: the eye comes to the origin and the target lies straight ahead on
    // -z at its distance; a point to the right of the view lies on +x, one above it on +y.
    struct Eye {
        Vector3 eye, target, up, right;
    };
    // The second row looks along (12, 0, -5), 13 units long, and its right vector (5, 0, 12) is
    // that direction crossed with up. The third looks along +y, so its up has to be another axis.
    const Eye eyes[] = {
        {{1, 2, 3}, {1, 2, -1}, {0, 1, 0}, {1, 0, 0}},
        {{-5, 4, 10}, {7, 4, 5}, {0, 1, 0}, {5, 0, 12}},
        {{3, -8, 2}, {3, 0, 2}, {0, 0, 1}, {1, 0, 0}},
    };
    auto apply = [](const Matrix4& m, Vector3 p) {
        return Vector3(m.m[0] * p.x + m.m[4] * p.y + m.m[8] * p.z + m.m[12],
                       m.m[1] * p.x + m.m[5] * p.y + m.m[9] * p.z + m.m[13],
                       m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14]);
    };
    for (const Eye& e : eyes) {
        Matrix4::lookAt(view, e.eye, e.target, e.up);
        Vector3 toTarget = e.target - e.eye;
        const float distance = std::sqrt(Vector3::dot(toTarget, toTarget));
        const Vector3 eye = apply(view, e.eye), target = apply(view, e.target);
        const Vector3 right = apply(view, e.eye + e.right), above = apply(view, e.eye + e.up);
        EXPECT_NEAR(eye.x, 0, 1e-4f);
        EXPECT_NEAR(eye.y, 0, 1e-4f);
        EXPECT_NEAR(eye.z, 0, 1e-4f);
        EXPECT_NEAR(target.x, 0, 1e-4f);
        EXPECT_NEAR(target.y, 0, 1e-4f);
        EXPECT_NEAR(target.z, -distance, 1e-4f);
        EXPECT_GT(right.x, 0);
        EXPECT_GT(above.y, 0);
    }

    struct Row {
        float fov, aspect, nearZ, farZ;
        bool writes;
    };
    // Equal near and far planes, a zero aspect and a zero field of view would each lead to a
    // division by zero, so the matrix must stay as it was. The 90 degree row gives 1 / tan(45) = 1
    // in m[0] and m[5].
    const Row rows[] = {
        {60, 1.5f, 1, 1, false}, {60, 0, 0.1f, 100, false}, {0, 1, 0.1f, 100, false}, {90, 1, 0.1f, 100, true}};
    for (const Row& r : rows) {
        Camera cam;
        Matrix4::identity(cam.projection);
        Matrix4::perspective(cam, r.fov, r.aspect, r.nearZ, r.farZ);
        if (!r.writes) {
            expectMatrix(cam.projection, identity(), 0.0f);
            continue;
        }
        EXPECT_NEAR(cam.projection.m[0], 1.0f, 1e-5f);
        EXPECT_NEAR(cam.projection.m[5], 1.0f, 1e-5f);
        EXPECT_EQ(cam.projection.m[11], -1.0f);
        EXPECT_EQ(cam.projection.m[15], 0.0f);
        EXPECT_NEAR(cam.projection.m[10], (0.1f + 100) / (0.1f - 100), kEps);
        EXPECT_EQ(cam.projection.m[1], 0.0f);  // untouched
    }
}

TEST(Math3d, SlerpRules) {
    Quaternion a{0, 0, 0, 1};
    Quaternion farSide{0, 0, -0.7071068f, -0.7071068f};  // a . b < 0
    Quaternion out;
    // At t of 1 or beyond, the end point comes back exactly with its own signs, not in the negated
    // form that the short arc heads for.
    for (float t : {1.0f, 1.5f}) {
        Quaternion::slerp(out, a, farSide, t);
        expectQuat(out, farSide.x, farSide.y, farSide.z, farSide.w, 0.0f);
    }
    // interpolates toward -b: halfway between identity and 90 degrees about z
    Quaternion::slerp(out, a, farSide, 0.5f);
    expectQuat(out, 0, 0, 0.3826834f, 0.9238795f);
    // Every pair with a negative dot product takes the short arc, however slightly negative: b
    // is the rotation of half-angle h about z stored with both signs flipped, so a . b = -cos h.
    struct Arc {
        float halfAngleDegrees, t;
    };
    // At 89 degrees the dot product is only about -0.017, so a flip that waits for a clearly
    // negative value fails here. Halfway, the expected half-angle is 44.5 degrees.
    const Arc arcs[] = {{89, 0.5f}, {80, 0.25f}, {70, 0.5f}, {61, 0.75f}, {45, 0.5f}};
    for (const Arc& arc : arcs) {
        SCOPED_TRACE(testing::Message() << "half-angle " << arc.halfAngleDegrees << " at " << arc.t);
        const float h = arc.halfAngleDegrees * 3.14159265f / 180;
        Quaternion::slerp(out, a, Quaternion{0, 0, -std::sin(h), -std::cos(h)}, arc.t);
        expectQuat(out, 0, 0, std::sin(h * arc.t), std::cos(h * arc.t));
    }

    // nearly equal: plain weighted sum, not normalised
    Quaternion b{0.01f, 0, 0, 0.99995f};
    Quaternion::slerp(out, a, b, 0.5f);
    // 0.5 * 1 + 0.5 * 0.99995 = 0.999975. Normalising would give about 0.9999875 for w, 1.25e-5
    // away, which the 1e-6 tolerance tells apart.
    expectQuat(out, 0.005f, 0, 0, 0.999975f, 1e-6f);
}

TEST(Math3d, MultiplyAppliesFirstOperandFirst) {
    Quaternion qx, qz, both;
    Quaternion::fromAxisAngle(qx, Vector3(1, 0, 0), 90.0f);
    Quaternion::fromAxisAngle(qz, Vector3(0, 0, 1), 90.0f);
    // Quaternion products do not commute: with the operands swapped, +y would end at -x and +z at
    // -y, so both vectors below tell the orders apart.
    Quaternion::multiply(both, qx, qz);
    Vector3 v(0, 1, 0);  // x turns it to +z, then z leaves it there
    Quaternion::rotate(both, v);
    EXPECT_NEAR(v.x, 0, kEps);
    EXPECT_NEAR(v.y, 0, kEps);
    EXPECT_NEAR(v.z, 1, kEps);
    Vector3 w(0, 0, 1);  // x turns it to -y, then z to +x
    Quaternion::rotate(both, w);
    EXPECT_NEAR(w.x, 1, kEps);
}

TEST(Math3d, TransformMatrixAccumulates) {
    Transform t;
    Transform::identity(t);
    t.position = Vector3(1, 2, 3);
    t.scale = Vector3(2, 2, 2);
    Quaternion::fromAxisAngle(t.rotation, Vector3(0, 1, 0), 45.0f);
    Matrix4 once = identity(), twice = identity(), squared;
    Transform::toMatrix(t, once);
    // The second call multiplies the same transform onto the first result, which makes twice equal
    // to once * once. If toMatrix overwrote its target, twice would equal once.
    Transform::toMatrix(t, twice);
    Transform::toMatrix(t, twice);
    Matrix4::multiply(once, once, squared);
    expectMatrix(twice, squared, 1e-3f);

    Transform back;
    Transform::fromMatrix(back, once);
    EXPECT_NEAR(back.position.z, 3, kEps);
    EXPECT_NEAR(back.scale.y, 2, kEps);
    expectQuat(back.rotation, t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w);
}

TEST(Math3d, Matrix3ToQuaternionBranches) {
    struct Row {
        Matrix3 m;
        Quaternion q;
    };
    // Three rows are half turns, where the trace is -1 and w is 0, so a formula that divides by w
    // cannot serve and a large x, y or z must lead. In the first, x and y tie. The identity has
    // trace 3 and w = 1.
    const Row rows[] = {
        {rows3(0, 1, 0, 1, 0, 0, 0, 0, -1), {0.7071068f, 0.7071068f, 0, 0}},
        {rows3(-1, 0, 0, 0, 1, 0, 0, 0, -1), {0, 1, 0, 0}},
        {rows3(1, 0, 0, 0, 1, 0, 0, 0, 1), {0, 0, 0, 1}},
        {rows3(-1, 0, 0, 0, -1, 0, 0, 0, 1), {0, 0, 1, 0}},
    };
    for (const Row& r : rows) {
        Quaternion q;
        Matrix3::toQuaternion(r.m, q);
        expectQuat(q, r.q.x, r.q.y, r.q.z, r.q.w);
    }
}

TEST(Math3d, RotationMatrixWritesOnlyNineElements) {
    Matrix4 m;
    // Each element gets its own value, so a stray write is visible. The bottom row and the
    // translation must survive.
    for (int i = 0; i < 16; i++) m.m[i] = 100.0f + float(i);
    Quaternion::toRotationMatrix(Quaternion{0, 0, 0, 1}, m);
    for (int i : {3, 7, 11, 12, 13, 14, 15}) EXPECT_EQ(m.m[i], 100.0f + float(i));
    EXPECT_EQ(m.m[0], 1.0f);
    EXPECT_EQ(m.m[4], 0.0f);
}

// Points of the view frustum land on the faces of the clip cube: the near plane at depth -1, the
// far plane at +1, the top edge of the field of view at y = 1 and the side edge at x = 1.
TEST(Math3d, PerspectiveMapsTheFrustumOntoTheClipCube) {
    struct Row {
        float fov, aspect, nearZ, farZ;
    } rows[] = {{90, 1, 0.1f, 100}, {60, 16.0f / 9.0f, 0.5f, 50}, {45, 0.5f, 2, 8}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.fov);
        Camera cam;
        Matrix4::identity(cam.projection);
        Matrix4::perspective(cam, r.fov, r.aspect, r.nearZ, r.farZ);
        const float* p = cam.projection.m;
        auto clip = [&](float x, float y, float z) {
            const float w = p[3] * x + p[7] * y + p[11] * z + p[15];
            return Vector3((p[0] * x + p[4] * y + p[8] * z + p[12]) / w, (p[1] * x + p[5] * y + p[9] * z + p[13]) / w,
                           (p[2] * x + p[6] * y + p[10] * z + p[14]) / w);
        };
        // Half the view height at distance 1. For 60 degrees it is 0.577, so at depth 0.5 the top
        // edge is at y = 0.289 and, at 16:9, the side edge at x = 0.513.
        const float halfHeight = float(std::tan(double(r.fov) * 0.5 * 3.14159265358979323846 / 180.0));
        for (float depth : {r.nearZ, r.farZ}) {
            const Vector3 corner = clip(halfHeight * r.aspect * depth, halfHeight * depth, -depth);
            EXPECT_NEAR(corner.x, 1.0f, 1e-4f) << "depth " << depth;
            EXPECT_NEAR(corner.y, 1.0f, 1e-4f) << "depth " << depth;
            EXPECT_NEAR(corner.z, depth == r.nearZ ? -1.0f : 1.0f, 1e-4f) << "depth " << depth;
        }
    }
}

// Opposite unit vectors have no single shortest arc; any half turn does, on every axis and off
// them, as long as it takes a onto b.
TEST(Math3d, FromToOfOppositeVectorsTurnsOneOntoTheOther) {
    const float d = 1.0f / std::sqrt(3.0f);
    const Vector3 directions[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {d, d, d}};
    for (const Vector3& a : directions) {
        SCOPED_TRACE(testing::Message() << a.x << "," << a.y << "," << a.z);
        Quaternion q;
        // Opposite vectors have a zero cross product, which names no axis. The checks look at the
        // length of q and at where it takes a, since several quaternions are right.
        Quaternion::fromTo(q, a, Vector3(-a.x, -a.y, -a.z));
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
        Vector3 v = a;
        Quaternion::rotate(q, v);
        EXPECT_NEAR(v.x, -a.x, 1e-5f);
        EXPECT_NEAR(v.y, -a.y, 1e-5f);
        EXPECT_NEAR(v.z, -a.z, 1e-5f);
    }
}

TEST(Math3d, FromToOppositeVectorsIsAHalfTurn) {
    Quaternion q;
    Quaternion::fromTo(q, Vector3(0, 0, 1), Vector3(0, 0, -1));
    Vector3 v(0, 0, 1);
    Quaternion::rotate(q, v);
    EXPECT_NEAR(v.z, -1.0f, kEps);
    Quaternion::fromTo(q, Vector3(1, 0, 0), Vector3(0, 1, 0));
    expectQuat(q, 0, 0, 0.7071068f, 0.7071068f);
}

}  // namespace
