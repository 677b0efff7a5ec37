#pragma once
// Test-side writers of "rdd" ragdoll and "lrd" link files, built from the
// byte layout field by field (independent of the loader's records).

#include "tests/collision/physics/units/RbdTestWriter.h"

#include <array>
#include <string>
#include <vector>

namespace rddtest {

using rbdtest::f2u;

struct TreeEntry {
    u32 flags = 0;
    u8 parent = 255, firstChild = 255, nextSibling = 255, spare = 0x11;
    u32 spare1 = 0xA1, spare2 = 0xA2;
};

struct Joint {
    u32 bodyA = 0, bodyB = 1, pivotJoint = 4, spare = 0x55;
    f32 friction = 0.25f;
    f32 frame[4] = {0, 0, 0, 1};
    u32 lead[3] = {1, 2, 3};
    u32 tail[8] = {10, 11, 12, 13, 14, 15, 16, 17};
};

struct Limit {
    f32 frame[4] = {0, 0, 0, 1};
    f32 axis[3] = {0, 0, -0.5f};
    u32 flags = 0;
    f32 limit0 = 0.7f, limit1 = -0.2f, limit2 = 0.5f;
    u32 spare = 0x66;
};

struct File {
    u32 magic = 0x00444452u;
    u32 version = 2010100500u;
    std::vector<TreeEntry> tree;
    std::vector<Joint> joints;
    u32 limitSets = 1;
    std::vector<Limit> limits; // set-major; filled with defaults when short
    std::vector<std::array<u32, 4>> extra;
    u16 spare16[2] = {0x1234, 0x5678};
    u32 spare32[2] = {0x9ABCDEF0u, 7};
    rbdtest::File rbd;
    // Overrides of the counts the header announces (-1: the real count).
    s64 bodyCountOverride = -1, extraCountOverride = -1;

    std::string write() const {
        std::vector<u32> w;
        const u32 bodies = bodyCountOverride >= 0 ? u32(bodyCountOverride) : u32(tree.size());
        w.push_back(magic);
        w.push_back(version);
        w.push_back(bodies | u32(joints.size()) << 16 | limitSets << 24);
        w.push_back(spare16[0] | u32(spare16[1]) << 16);
        w.push_back(spare32[0]);
        w.push_back(spare32[1]);
        w.push_back(0); // address slot
        w.push_back(extraCountOverride >= 0 ? u32(extraCountOverride) : u32(extra.size()));
        for (const TreeEntry& t : tree) {
            w.push_back(t.flags);
            w.push_back(t.parent | u32(t.firstChild) << 8 | u32(t.nextSibling) << 16 | u32(t.spare) << 24);
            w.push_back(t.spare1);
            w.push_back(t.spare2);
        }
        for (const Joint& j : joints) {
            w.insert(w.end(), j.lead, j.lead + 3);
            for (u32 v : {j.bodyA, j.bodyB, j.pivotJoint, j.spare}) w.push_back(v);
            w.push_back(f2u(j.friction));
            for (f32 q : j.frame) w.push_back(f2u(q));
            w.insert(w.end(), j.tail, j.tail + 8);
        }
        for (size_t i = 0; i < joints.size() * limitSets; ++i) {
            const Limit l = i < limits.size() ? limits[i] : Limit{};
            for (f32 q : l.frame) w.push_back(f2u(q));
            for (f32 a : l.axis) w.push_back(f2u(a));
            w.push_back(l.flags);
            for (f32 v : {l.limit0, l.limit1, l.limit2}) w.push_back(f2u(v));
            w.push_back(l.spare);
        }
        for (const auto& e : extra) w.insert(w.end(), e.begin(), e.end());
        return std::string(reinterpret_cast<const char*>(w.data()), w.size() * 4) + rbd.write();
    }
};

// A chain of `n` bodies: body 0 the root, each next body the only child of
// the one before, one joint per link, and a matching "rbd" image.
inline File chain(u32 n) {
    File f;
    for (u32 i = 0; i < n; ++i) {
        TreeEntry t;
        t.flags = i == 0 ? 1u : 0u;
        t.parent = i == 0 ? 255 : u8(i - 1);
        t.firstChild = i + 1 < n ? u8(i + 1) : 255;
        f.tree.push_back(t);
        rbdtest::Body b;
        b.joint = i;
        rbdtest::Shape s;
        s.kind = 6;
        s.geometry = rbdtest::capsule(2.f);
        b.shapes = {s};
        f.rbd.bodies.push_back(b);
    }
    for (u32 i = 0; i + 1 < n; ++i) {
        Joint j;
        j.bodyA = i;
        j.bodyB = i + 1;
        j.pivotJoint = i + 1;
        f.joints.push_back(j);
    }
    return f;
}

struct Link {
    u32 magic = 0x0044524Cu, version = 2010121600u;
    u32 jointA = 3, jointB = 5;
    f32 frameA[4] = {0, 0, 0, 1}, frameB[4] = {0, 0.7071068f, 0, 0.7071068f};
    u32 pivotJoint = 2;
    f32 cone = 90.f, twistLower = -30.f, twistUpper = 45.f;

    std::string write() const {
        std::vector<u32> w = {magic, version, jointA, jointB};
        for (f32 q : frameA) w.push_back(f2u(q));
        for (f32 q : frameB) w.push_back(f2u(q));
        w.push_back(pivotJoint);
        for (f32 v : {cone, twistLower, twistUpper}) w.push_back(f2u(v));
        return std::string(reinterpret_cast<const char*>(w.data()), w.size() * 4);
    }
};

} // namespace rddtest
