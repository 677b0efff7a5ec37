#pragma once
// Test-side writer of "rbd" rigid-body files, built from the byte layout
// field by field (independent of the loader's records).

#include "framework/ZtTypes.h"

#include <cstring>
#include <string>
#include <vector>

namespace rbdtest {

struct Shape {
    u16 kind = 5;
    s16 material = 0;
    u32 flags = 7;
    f32 density = 1.f;
    std::vector<u32> geometry; // the record's geometry words
};

struct Body {
    u32 joint = 0xFFFFFFFFu;
    u32 flags = 0;
    u32 sameGroupA = 0, sameGroupB = 0;
    u32 parts[4] = {};
    f32 offset[3] = {};
    f32 restitution = 0.f, staticFriction = 0.6f, kineticFriction = 0.5f;
    f32 linearDamping = 0.f, angularDamping = 0.f;
    f32 inertia[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    f32 mass = 1.f;
    f32 linearVelocity[3] = {};
    f32 maxLinearSpeed = 10.f;
    f32 angularVelocity[3] = {};
    f32 maxAngularSpeed = 20.f;
    u32 spare = 0, modeMask = 1;
    u32 masks[6] = {~0u, ~0u, ~0u, ~0u, 0x7FFFFFFF, 0x3FFFFFFF};
    std::vector<Shape> shapes;
    s64 shapeCountOverride = -1; // the entry's shape count (-1: the real one)
};

inline u32 f2u(f32 f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

inline std::vector<u32> sphere(f32 x, f32 y, f32 z, f32 r) { return {f2u(x), f2u(y), f2u(z), f2u(r)}; }
inline std::vector<u32> capsule(f32 r) { return {0, 0, 0, f2u(0.f), f2u(10.f), 0, f2u(r)}; }
inline std::vector<u32> box(f32 hx, f32 hy, f32 hz) {
    return {f2u(hx), f2u(hy), f2u(hz), f2u(1), 0, 0, 0, f2u(1), 0, 0, 0, f2u(1), 0, 0, 0};
}
// Three leading words, then the zero-terminated text padded to words.
inline std::vector<u32> named(const std::string& text) {
    std::vector<u32> w = {11, 22, 33};
    std::vector<u8> bytes(text.begin(), text.end());
    bytes.push_back(0);
    while (bytes.size() % 4) bytes.push_back(0);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        u32 v;
        std::memcpy(&v, &bytes[i], 4);
        w.push_back(v);
    }
    return w;
}

struct File {
    u32 magic = 0x00444252u;
    u32 tag = 0x77DE39D8u;
    u8 lowByte = 0x5A;
    f32 scale[3] = {1, 1, 1};
    u32 parts[4] = {0, 0, 0, 0};
    std::vector<Body> bodies;
    // Overrides of the counts the header announces (-1: the real count).
    s64 bodyCountOverride = -1, shapeCountOverride = -1, geometryCountOverride = -1;

    std::string write() const {
        std::vector<u32> w;
        u32 shapes = 0, geometry = 0;
        for (const Body& b : bodies) {
            shapes += u32(b.shapes.size());
            for (const Shape& s : b.shapes) geometry += u32(s.geometry.size());
        }
        const u32 n = bodyCountOverride >= 0 ? u32(bodyCountOverride) : u32(bodies.size());
        w.push_back(magic);
        w.push_back(tag);
        w.push_back(n << 8 | lowByte);
        w.push_back(shapeCountOverride >= 0 ? u32(shapeCountOverride) : shapes);
        for (f32 s : scale) w.push_back(f2u(s));
        w.push_back(geometryCountOverride >= 0 ? u32(geometryCountOverride) : geometry);
        for (u32 p : parts) w.push_back(p);
        for (const Body& b : bodies) {
            w.push_back(b.joint);
            w.push_back(b.flags);
            w.push_back(b.sameGroupA);
            w.push_back(b.sameGroupB);
            for (u32 p : b.parts) w.push_back(p);
            for (f32 o : b.offset) w.push_back(f2u(o));
            for (f32 v : {b.restitution, b.staticFriction, b.kineticFriction, b.linearDamping, b.angularDamping})
                w.push_back(f2u(v));
            for (f32 v : b.inertia) w.push_back(f2u(v));
            w.push_back(0); // shapes address
            w.push_back(b.shapeCountOverride >= 0 ? u32(b.shapeCountOverride) : u32(b.shapes.size()));
            w.push_back(f2u(b.mass));
            for (f32 v : b.linearVelocity) w.push_back(f2u(v));
            w.push_back(f2u(b.maxLinearSpeed));
            for (f32 v : b.angularVelocity) w.push_back(f2u(v));
            w.push_back(f2u(b.maxAngularSpeed));
            w.push_back(b.spare);
            w.push_back(b.modeMask);
            for (u32 m : b.masks) w.push_back(m);
        }
        for (const Body& b : bodies) {
            for (const Shape& s : b.shapes) {
                w.push_back(u32(s.kind) | u32(u16(s.material)) << 16);
                w.push_back(0); // geometry address
                w.push_back(s.flags);
                w.push_back(f2u(s.density));
            }
        }
        for (const Body& b : bodies) {
            for (const Shape& s : b.shapes) w.insert(w.end(), s.geometry.begin(), s.geometry.end());
        }
        return std::string(reinterpret_cast<const char*>(w.data()), w.size() * 4);
    }
};

// Two bodies: a sphere and a box with a named entry, then an empty body.
inline File sample() {
    File f;
    f.parts[3] = 0x80000001u;
    Body a;
    a.joint = 3;
    a.offset[1] = 5.f;
    Shape s;
    s.geometry = sphere(0, 1, 2, 4);
    a.shapes.push_back(s);
    Body b;
    b.joint = 7;
    Shape bx;
    bx.kind = 8;
    bx.material = -2;
    bx.geometry = box(3, 4, 5);
    Shape nm;
    nm.kind = 10;
    nm.flags = 0;
    nm.geometry = named("ab");
    Shape cap;
    cap.kind = 6;
    cap.geometry = capsule(2);
    b.shapes = {bx, nm, cap};
    Body empty;
    f.bodies = {a, b, empty};
    return f;
}

} // namespace rbdtest
