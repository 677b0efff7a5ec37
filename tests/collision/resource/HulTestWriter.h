#pragma once
// Test-side writer of "hul" files, laid out from the format's byte table:
// magic, version, V, V vertices, V neighbour counts, stride S, each vertex's
// neighbour indices (unpadded), bounds max, bounds min, sphere.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "framework/ZtTypes.h"

namespace hultest {

struct Hull {
    u32 magic = 0x004C5548;
    u32 version = 2;
    std::vector<std::array<f32, 3>> vertices;
    std::vector<std::vector<u32>> neighbors;
    u32 stride = 0; // 0: the longest neighbour list
    f32 max[3] = {};
    f32 min[3] = {};
    f32 sphere[4] = {};

    // Every vertex a neighbour of every other, in index order.
    void connectAll() {
        neighbors.assign(vertices.size(), {});
        for (u32 i = 0; i < vertices.size(); ++i)
            for (u32 j = 0; j < vertices.size(); ++j)
                if (i != j) neighbors[i].push_back(j);
    }
    // Box and sphere around the vertices.
    void fitBounds() {
        for (int k = 0; k < 3; ++k) {
            min[k] = 3e38f;
            max[k] = -3e38f;
        }
        for (const auto& v : vertices)
            for (int k = 0; k < 3; ++k) {
                min[k] = std::min(min[k], v[k]);
                max[k] = std::max(max[k], v[k]);
            }
        f32 r = 0.f;
        for (int k = 0; k < 3; ++k) {
            sphere[k] = (min[k] + max[k]) * 0.5f;
            r += (max[k] - sphere[k]) * (max[k] - sphere[k]);
        }
        sphere[3] = std::sqrt(r);
    }

    std::string write() const {
        std::string s;
        auto u32v = [&](u32 v) {
            for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
        };
        auto f32v = [&](f32 f) {
            u32 b;
            std::memcpy(&b, &f, 4);
            u32v(b);
        };
        u32 width = stride;
        if (width == 0)
            for (const auto& n : neighbors) width = std::max<u32>(width, u32(n.size()));
        u32v(magic);
        u32v(version);
        u32v(u32(vertices.size()));
        for (const auto& v : vertices)
            for (f32 f : v) f32v(f);
        for (u32 i = 0; i < vertices.size(); ++i) u32v(i < neighbors.size() ? u32(neighbors[i].size()) : 0);
        u32v(width);
        for (u32 i = 0; i < vertices.size() && i < neighbors.size(); ++i)
            for (u32 n : neighbors[i]) u32v(n);
        for (f32 f : max) f32v(f);
        for (f32 f : min) f32v(f);
        for (f32 f : sphere) f32v(f);
        return s;
    }
};

// Byte offsets of the format's fields for a hull of V vertices.
inline u64 countsAt(u64 v) { return 12 + 12 * v; }
inline u64 strideAt(u64 v) { return 12 + 16 * v; }
inline u64 indicesAt(u64 v) { return 16 + 16 * v; }

} // namespace hultest
