// Single-precision linear algebra: vectors, quaternions, column-major matrices and the
// position-scale-rotation Transform. Pure functions; degenerate inputs follow fixed rules
// instead of failing.
#pragma once

struct Matrix4;
struct Transform;
struct Camera;

struct Vector2 {
    float x, y;
};

struct Vector3 {
    float x, y, z;

    Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    static void normalize(Vector3& v);
    static Vector3& cross(Vector3& out, const Vector3& a, const Vector3& b);
    static Vector3& subtract(const Vector3& a, Vector3& out, const Vector3& b);
    static float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
};

// Arithmetic for formulas that read better with operators than with the named functions.
inline Vector3 operator+(const Vector3& a, const Vector3& b) {
    return Vector3(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline Vector3 operator-(const Vector3& a, const Vector3& b) {
    return Vector3(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline Vector3 operator*(const Vector3& a, float s) {
    return Vector3(a.x * s, a.y * s, a.z * s);
}
inline Vector3 normalized(Vector3 v) {
    Vector3::normalize(v);
    return v;
}

struct Quaternion {
    float x, y, z, w;

    static Quaternion identity() { return Quaternion{0.0f, 0.0f, 0.0f, 1.0f}; }

    static void rotate(const Quaternion& q, Vector3& v);
    static Quaternion& slerp(Quaternion& out, const Quaternion& a, const Quaternion& b, float t);
    // out = b * a: as a rotation, a first and then b.
    static Quaternion& multiply(Quaternion& out, const Quaternion& a, const Quaternion& b);
    static void fromAxisAngle(Quaternion& out, const Vector3& axis, float angleDegrees);
    static Quaternion& fromTo(Quaternion& out, const Vector3& a, const Vector3& b);
    // Writes the nine upper-left elements of m; the other seven stay as they were.
    static void toRotationMatrix(const Quaternion& q, Matrix4& m);
};

// Column-major: element index = column * 4 + row; translation in elements 12, 13, 14.
struct Matrix4 {
    float m[16];

    float& operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }

    static void identity(Matrix4& out);
    static void multiply(const Matrix4& a, const Matrix4& b, Matrix4& out);
    static void translate(const Vector3& t, Matrix4& m);
    static void scale(const Transform& t, Matrix4& m);
    static void inverse(Matrix4& out, const Matrix4& m);
    static void lookAt(Matrix4& out, const Vector3& eye, const Vector3& target, const Vector3& up);
    static void extractScale(const Matrix4& m, Vector3& out);
    static void toQuaternion(const Matrix4& m, Quaternion& out);
    // Writes six elements of the camera's projection; nothing when the frustum is degenerate.
    static void perspective(Camera& camera, float fovDegrees, float aspect, float nearZ, float farZ);
};

// Column-major 3 x 3: element index = column * 3 + row.
struct Matrix3 {
    float m[9];

    float& operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }

    static void toQuaternion(const Matrix3& r, Quaternion& out);
    // out is left untouched when source is singular; source and out may be the same matrix.
    static void inverse(const Matrix3& source, Matrix3& out);
};

struct Camera {
    Matrix4 view;
    Matrix4 projection;
};

struct Transform {
    Vector3 position;
    Vector3 scale;
    Quaternion rotation;

    static Transform& identity(Transform& t);
    // m = m x T x R x S: pass the identity for the transform's own matrix, or a parent matrix.
    static void toMatrix(const Transform& t, Matrix4& m);
    static void fromMatrix(Transform& out, const Matrix4& m);
};
