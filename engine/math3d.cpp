// 3D math: every product is written column-wise so that each output column is four
// multiply-adds of whole columns.
#include "engine/math3d.h"

#include <cmath>
#include <cstring>

// Builds and takes apart the vectors, matrices and rotations that place objects and cameras.
// Matrices are stored column by column, element (row, column) of a Matrix4 at m[column * 4 + row],
// with the translation in m[12] to m[14], and act on column vectors, so the rightmost factor of a
// product applies first. Quaternions hold x, y, z and the scalar w, and the conversions expect
// unit length. Transform joins the parts: toMatrix composes position, rotation and scale, and
// fromMatrix recovers them through extractScale and Matrix3::toQuaternion.
void Vector3::normalize(Vector3& v) {
    float s = v.x * v.x + v.y * v.y + v.z * v.z;
    // A zero vector has no direction and stays as it is. Lengths so small that their squares
    // underflow to 0 take this exit too.
    if (s == 0.0f) return;
    float len = std::sqrt(s);
    v.x /= len;
    v.y /= len;
    v.z /= len;
}

// Right-handed: x cross y gives z. The result is complete before out is written, so out may be a
// or b.
Vector3& Vector3::cross(Vector3& out, const Vector3& a, const Vector3& b) {
    Vector3 r(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    out = r;
    return out;
}

// The output stands between the operands: out = a - b.
Vector3& Vector3::subtract(const Vector3& a, Vector3& out, const Vector3& b) {
    out = Vector3(a.x - b.x, a.y - b.y, a.z - b.z);
    return out;
}

// ---- Matrix4 --------------------------------------------------------------------------

void Matrix4::identity(Matrix4& out) {
    std::memset(out.m, 0, sizeof(out.m));
    out.m[0] = out.m[5] = out.m[10] = out.m[15] = 1.0f;
}

// Computes out = a x b: column j of the result is a's columns weighted by the four numbers in b's
// column j. Applied to a vector, b acts first.
void Matrix4::multiply(const Matrix4& a, const Matrix4& b, Matrix4& out) {
    // Through a temporary, so out may be either operand.
    Matrix4 r;
    for (int j = 0; j < 4; j++) {
        const float* bc = b.m + j * 4;
        for (int row = 0; row < 4; row++) {
            r.m[j * 4 + row] = a.m[row] * bc[0] + a.m[4 + row] * bc[1] + a.m[8 + row] * bc[2] + a.m[12 + row] * bc[3];
        }
    }
    out = r;
}

// Multiplies by a translation on the right, so t is measured in m's own axes and just the last
// column changes. If m already scales by 2, a t.x of 3 moves the origin by 6.
void Matrix4::translate(const Vector3& t, Matrix4& m) {
    for (int row = 0; row < 4; row++) {
        m.m[12 + row] = m.m[row] * t.x + m.m[4 + row] * t.y + m.m[8 + row] * t.z + m.m[12 + row];
    }
}

// Multiplies by a scale on the right: the three axis columns stretch and the translation column
// stays. Of the Transform, just its scale is read.
void Matrix4::scale(const Transform& t, Matrix4& m) {
    for (int row = 0; row < 4; row++) {
        m.m[row] *= t.scale.x;
        m.m[4 + row] *= t.scale.y;
        m.m[8 + row] *= t.scale.z;
    }
}

// Inverts by cofactors: inv collects them already transposed, then each is divided by the
// determinant. As inv is separate storage, out may be src. The output comes first here, unlike in
// Matrix3::inverse.
void Matrix4::inverse(Matrix4& out, const Matrix4& src) {
    const float* m = src.m;
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
              m[8] * m[2] * m[5];

    // Expansion along the first column: m[0..3] times their cofactors.
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // A singular matrix yields the identity, whereas Matrix3::inverse leaves its output untouched.
    // The test is for exactly 0, so a nearly singular matrix still gets an inverse, with very
    // large elements.
    if (det == 0.0f) {
        identity(out);
        return;
    }
    float s = 1.0f / det;
    for (int i = 0; i < 16; i++) out.m[i] = inv[i] * s;
}

// Builds a view matrix whose rows are the side, up and backward directions, so the camera looks
// along its negative z. From eye (0, 0, 5) towards the origin with up (0, 1, 0), f is (0, 0, -1),
// s is (1, 0, 0) and m[14] is -5: the origin ends up 5 units ahead. The eye must differ from the
// target and up must not be parallel to the view direction, or s and u stay zero and the matrix is
// singular.
void Matrix4::lookAt(Matrix4& out, const Vector3& eye, const Vector3& target, const Vector3& up) {
    Vector3 f, s, u;
    Vector3::subtract(target, f, eye);
    Vector3::normalize(f);
    Vector3::cross(s, f, up);
    Vector3::normalize(s);
    // The given up need not be perpendicular to the view direction; this replaces it with one that
    // is.
    Vector3::cross(u, s, f);
    Vector3::normalize(u);
    float* m = out.m;
    // clang-format off
    m[0] = s.x; m[1] = u.x; m[2] = -f.x; m[3] = 0.0f;
    m[4] = s.y; m[5] = u.y; m[6] = -f.y; m[7] = 0.0f;
    m[8] = s.z; m[9] = u.z; m[10] = -f.z; m[11] = 0.0f;
    // clang-format on
    m[12] = -Vector3::dot(s, eye);
    m[13] = -Vector3::dot(u, eye);
    m[14] = Vector3::dot(f, eye);
    m[15] = 1.0f;
}

// The angle is the vertical field of view, since aspect divides just the x term. Six elements are
// written; the other ten keep their values and must already be 0.
void Matrix4::perspective(Camera& camera, float fovDegrees, float aspect, float nearZ, float farZ) {
    float half = float(double(fovDegrees) * 0.5 * 0.017453292519943);
    float s = std::sin(half);
    float d = nearZ - farZ;
    // Each of these would be a division by zero; the projection then stays as it was.
    if (d == 0.0f || s == 0.0f || aspect == 0.0f) return;
    // The cotangent of half the angle: 90 degrees gives 1, and a narrower view gives more, which
    // enlarges the picture.
    float c = std::cos(half) / s;
    float* p = camera.projection.m;
    p[0] = c / aspect;
    p[5] = c;
    // Together with p[14] this maps depth to -1 at the near plane and 1 at the far one. For near 1
    // and far 3, p[10] is -2 and p[14] is -3: z = -1 gives -1 / 1, and z = -3 gives 3 / 3.
    p[10] = (nearZ + farZ) / d;
    // Makes the clip-space w equal to -z, which is positive in front of the camera.
    p[11] = -1.0f;
    p[14] = 2.0f * nearZ * farZ / d;
    p[15] = 0.0f;
}

// The scale is the length of each axis column, so it is never negative: a mirrored axis of scale
// -1 reads as 1.
void Matrix4::extractScale(const Matrix4& m, Vector3& out) {
    auto len = [&](int c) {
        const float* col = m.m + c * 4;
        return std::sqrt(col[0] * col[0] + col[1] * col[1] + col[2] * col[2]);
    };
    out = Vector3(len(0), len(1), len(2));
}

// Takes the upper-left 3x3 part as it is. Scale must have been divided out before, as fromMatrix
// does.
void Matrix4::toQuaternion(const Matrix4& m, Quaternion& out) {
    Matrix3 r{{m.m[0], m.m[1], m.m[2], m.m[4], m.m[5], m.m[6], m.m[8], m.m[9], m.m[10]}};
    Matrix3::toQuaternion(r, out);
}

// ---- Matrix3 --------------------------------------------------------------------------

void Matrix3::toQuaternion(const Matrix3& r, Quaternion& out) {
    auto R = [&](int row, int col) { return r.m[col * 3 + row]; };
    float q[4];  // x, y, z, w
    float trace = R(0, 0) + R(1, 1) + R(2, 2);
    // For a rotation the trace is 4w² - 1, so a positive one means w is above one half and is a
    // sound divisor. The identity has trace 3, giving e = 2, w = 1 and s = 0.25.
    if (trace > 0.0f) {
        float e = std::sqrt(trace + 1.0f);
        q[3] = 0.5f * e;
        float s = 0.5f / e;
        q[0] = (R(2, 1) - R(1, 2)) * s;
        q[1] = (R(0, 2) - R(2, 0)) * s;
        q[2] = (R(1, 0) - R(0, 1)) * s;
    } else {
        static const int next[3] = {1, 2, 0};
        int i = 0;
        // With w small, the largest diagonal element marks the largest of x, y and z, and solving
        // for that one first keeps the divisor large. A half turn about x has diagonal (1, -1,
        // -1), so i = 0, e = 2 and q[0] = 1.
        if (R(1, 1) > R(0, 0)) i = 1;
        if (R(2, 2) > R(i, i)) i = 2;
        // i, j, k stay in cyclic order, which keeps the signs of the differences below right for
        // each choice of i.
        int j = next[i], k = next[j];
        float e = std::sqrt(R(i, i) - (R(j, j) + R(k, k)) + 1.0f);
        q[i] = 0.5f * e;
        float s = e != 0.0f ? 0.5f / e : 0.0f;
        q[3] = (R(k, j) - R(j, k)) * s;
        q[j] = (R(i, j) + R(j, i)) * s;
        q[k] = (R(k, i) + R(i, k)) * s;
    }
    // Removes the length error left by a matrix that is not quite orthonormal.
    float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    out = Quaternion{q[0] / len, q[1] / len, q[2] / len, q[3] / len};
}

void Matrix3::inverse(const Matrix3& source, Matrix3& out) {
    // All nine elements are read before any is written, so source and out may be the same matrix,
    // as sendDrawMatrices relies on.
    float a = source.m[0], b = source.m[1], c = source.m[2];
    float d = source.m[3], e = source.m[4], f = source.m[5];
    float g = source.m[6], h = source.m[7], i = source.m[8];
    float det = a * e * i + b * f * g + c * d * h - (c * e * g + h * f * a + d * b * i);
    if (det == 0.0f) return;
    float inv = 1.0f / det;
    out.m[0] = (e * i - f * h) * inv;
    out.m[1] = (h * c - i * b) * inv;
    out.m[2] = (b * f - c * e) * inv;
    out.m[3] = (f * g - d * i) * inv;
    out.m[4] = (i * a - c * g) * inv;
    out.m[5] = (c * d - a * f) * inv;
    out.m[6] = (d * h - e * g) * inv;
    out.m[7] = (g * b - h * a) * inv;
    out.m[8] = (a * e - b * d) * inv;
}

// ---- Quaternion -----------------------------------------------------------------------

void Quaternion::toRotationMatrix(const Quaternion& q, Matrix4& mat) {
    float x = q.x, y = q.y, z = q.z, w = q.w;
    float* m = mat.m;
    // For a unit quaternion these are the rotated axes, one per column. A quarter turn about z has
    // z = w = 0.7071, so m[0] is 0 and m[1] is 1: x turns into y.
    m[0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
    m[1] = 2.0f * x * y + 2.0f * z * w;
    m[2] = 2.0f * x * z - 2.0f * y * w;
    m[4] = 2.0f * x * y - 2.0f * z * w;
    m[5] = 1.0f - 2.0f * x * x - 2.0f * z * z;
    m[6] = 2.0f * y * z + 2.0f * x * w;
    m[8] = 2.0f * x * z + 2.0f * y * w;
    m[9] = 2.0f * y * z - 2.0f * x * w;
    m[10] = 1.0f - 2.0f * x * x - 2.0f * y * y;
}

// The product p q; as a rotation, q acts first and then p.
static Quaternion hamilton(const Quaternion& p, const Quaternion& q) {
    // clang-format off
    return Quaternion{p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,
                      p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
                      p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w,
                      p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
    // clang-format on
}

// Computes q v c with v as a quaternion of scalar part 0. For a unit q, c is its inverse, and the
// scalar part of the result is 0 but for rounding, so it is dropped.
void Quaternion::rotate(const Quaternion& q, Vector3& v) {
    float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    Quaternion c{-q.x / len, -q.y / len, -q.z / len, q.w / len};
    Quaternion p = hamilton(q, Quaternion{v.x, v.y, v.z, 0.0f});
    Quaternion r = hamilton(p, c);
    v = Vector3(r.x, r.y, r.z);
}

Quaternion& Quaternion::slerp(Quaternion& out, const Quaternion& a, const Quaternion& bIn, float t) {
    // The end point is returned exactly, without the sign change that may be applied below.
    if (t >= 1.0f) {
        out = bIn;
        return out;
    }
    Quaternion b = bIn;
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same rotation. Negating b when the dot product is negative makes the blend
    // follow the shorter arc.
    if (d < 0.0f) {
        b = Quaternion{-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    float w0 = 1.0f - t, w1 = t;
    // Close to parallel, sinTheta nears 0 and rounding may lift d above 1, so the plain linear
    // weights are kept there. Otherwise the weights follow the arc: for d = 0 and t = 0.5, theta
    // is 90 degrees and both are 0.7071.
    if (!(d > 0.9999f)) {
        float sinTheta = std::sqrt(1.0f - d * d);
        float theta = std::atan2(sinTheta, d);
        float r = 1.0f / sinTheta;
        w0 = std::sin((1.0f - t) * theta) * r;
        w1 = std::sin(theta * t) * r;
    }
    out = Quaternion{a.x * w0 + b.x * w1, a.y * w0 + b.y * w1, a.z * w0 + b.z * w1, a.w * w0 + b.w * w1};
    return out;
}

// Yields b times a in hamilton's order, so a's rotation acts first and then b's. This is the
// reverse of Matrix4::multiply, where the second operand acts first.
Quaternion& Quaternion::multiply(Quaternion& out, const Quaternion& a, const Quaternion& b) {
    // clang-format off
    Quaternion r{b.w * a.x + a.w * b.x + (b.y * a.z - b.z * a.y),
                 b.w * a.y + a.w * b.y + (b.z * a.x - b.x * a.z),
                 b.w * a.z + a.w * b.z + (b.x * a.y - b.y * a.x),
                 b.w * a.w - (b.x * a.x + b.y * a.y + b.z * a.z)};
    // clang-format on
    out = r;
    return out;
}

// The axis must have unit length for the result to have it. Half the angle is stored because
// rotating multiplies by the quaternion on both sides: 90 degrees about z gives (0, 0, 0.7071,
// 0.7071).
void Quaternion::fromAxisAngle(Quaternion& out, const Vector3& axis, float angleDegrees) {
    float half = angleDegrees * 0.0174532924f * 0.5f;
    float s = std::sin(half);
    out = Quaternion{axis.x * s, axis.y * s, axis.z * s, std::cos(half)};
}

// For unit a and b, the cross product carries the sine of the angle and w is 1 plus its cosine;
// normalising that gives the half-angle form without trigonometry. From x to y, (0, 0, 1, 1)
// becomes (0, 0, 0.7071, 0.7071).
Quaternion& Quaternion::fromTo(Quaternion& out, const Vector3& a, const Vector3& b) {
    Vector3 c;
    Vector3::cross(c, a, b);
    Quaternion q{c.x, c.y, c.z, 1.0f + Vector3::dot(a, b)};
    float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Opposite vectors have no single shortest arc; any half turn is as good, so pick one
    // about an axis perpendicular to a rather than dividing by zero. Off the axes a and -a
    // leave 1 + a.b a rounding error above 0 and a cross product of 0, which would normalise
    // to no turn at all: so anything within a thousandth of a radian or so counts as opposite.
    if (q.w <= 1e-6f) {
        Vector3 axis;
        // The helper axis changes when a lies near x, where a cross product with x would almost
        // vanish.
        Vector3::cross(axis, a, std::fabs(a.x) < 0.9f ? Vector3(1, 0, 0) : Vector3(0, 1, 0));
        Vector3::normalize(axis);
        out = Quaternion{axis.x, axis.y, axis.z, 0.0f};
        return out;
    }
    out = Quaternion{q.x / len, q.y / len, q.z / len, q.w / len};
    return out;
}

// ---- Transform ------------------------------------------------------------------------

Transform& Transform::identity(Transform& t) {
    t.position = Vector3(0, 0, 0);
    t.scale = Vector3(1, 1, 1);
    t.rotation = Quaternion::identity();
    return t;
}

// m is input as well as output: the transform is appended on its right, so m acts as the parent.
// Pass an identity to get the transform's own matrix.
void Transform::toMatrix(const Transform& t, Matrix4& m) {
    Matrix4 local, rot;
    Matrix4::identity(local);
    Matrix4::translate(t.position, local);
    Matrix4::identity(rot);
    Quaternion::toRotationMatrix(t.rotation, rot);
    Matrix4::multiply(local, rot, local);
    Matrix4::scale(t, local);
    Matrix4::multiply(m, local, m);
}

// Undoes toMatrix for positive scales applied to an identity. Shear has no place in a Transform
// and is not recovered.
void Transform::fromMatrix(Transform& out, const Matrix4& m) {
    out.position = Vector3(m.m[12], m.m[13], m.m[14]);
    // Must come before the division below, which turns the columns into the unit axes that
    // toQuaternion needs.
    Matrix4::extractScale(m, out.scale);
    // A zero-length column has no direction; leave it zero instead of dividing by zero.
    auto div = [](float v, float s) { return s != 0.0f ? v / s : 0.0f; };
    // clang-format off
    Matrix3 r{{div(m.m[0], out.scale.x), div(m.m[1], out.scale.x), div(m.m[2], out.scale.x),
               div(m.m[4], out.scale.y), div(m.m[5], out.scale.y), div(m.m[6], out.scale.y),
               div(m.m[8], out.scale.z), div(m.m[9], out.scale.z), div(m.m[10], out.scale.z)}};
    // clang-format on
    Matrix3::toQuaternion(r, out.rotation);
}
