#pragma once
// Three- and four-float vectors.
//
// Both are four floats, 16-byte aligned. A ZtVector3 keeps its fourth float
// at 0: every operation here that writes a ZtVector3 sets it so.

#include "framework/ZtTypes.h"

#include <cmath>

namespace ZtMath {
// Lengths below this are left unnormalised by every normalisation.
constexpr f32 EPSILON = 1.1920929e-07f;
} // namespace ZtMath

struct alignas(16) ZtVector4 {
    f32 x = 0.f;
    f32 y = 0.f;
    f32 z = 0.f;
    f32 w = 0.f;

    constexpr ZtVector4() = default;
    constexpr ZtVector4(f32 ax, f32 ay, f32 az, f32 aw) : x(ax), y(ay), z(az), w(aw) {}

    constexpr f32 dot(const ZtVector4& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    f32 length() const { return std::sqrt(dot(*this)); }
    // Divides by the length unless it is below ZtMath::EPSILON.
    void normalize() {
        const f32 len = length();
        if (len >= ZtMath::EPSILON) {
            const f32 inv = 1.f / len;
            x *= inv;
            y *= inv;
            z *= inv;
            w *= inv;
        }
    }

    constexpr ZtVector4 operator+(const ZtVector4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    constexpr ZtVector4 operator-(const ZtVector4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    constexpr ZtVector4 operator*(f32 s) const { return {x * s, y * s, z * s, w * s}; }
    constexpr bool operator==(const ZtVector4&) const = default;
};

struct alignas(16) ZtVector3 {
    f32 x = 0.f;
    f32 y = 0.f;
    f32 z = 0.f;
    f32 w = 0.f; // kept 0

    constexpr ZtVector3() = default;
    constexpr ZtVector3(f32 ax, f32 ay, f32 az) : x(ax), y(ay), z(az) {}

    constexpr f32 dot(const ZtVector3& o) const { return x * o.x + y * o.y + z * o.z; }
    constexpr ZtVector3 cross(const ZtVector3& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    f32 length() const { return std::sqrt(dot(*this)); }
    // Divides by the length unless it is below ZtMath::EPSILON.
    void normalize() {
        const f32 len = length();
        if (len >= ZtMath::EPSILON) {
            const f32 inv = 1.f / len;
            x *= inv;
            y *= inv;
            z *= inv;
        }
    }

    constexpr ZtVector3 operator+(const ZtVector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr ZtVector3 operator-(const ZtVector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr ZtVector3 operator-() const { return {-x, -y, -z}; }
    constexpr ZtVector3 operator*(f32 s) const { return {x * s, y * s, z * s}; }
    constexpr bool operator==(const ZtVector3&) const = default;
};

static_assert(sizeof(ZtVector3) == 16 && sizeof(ZtVector4) == 16, "vectors are four floats");
