// Vector arithmetic for the game's own formulas (the engine's math keeps to named functions).
#pragma once

#include "engine/math3d.h"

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
