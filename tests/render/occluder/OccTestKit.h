#pragma once
// Occ files written by the resource's own save.

#include "framework/ZtStream.h"
#include "render/unit/rOccluder.h"

#include <string>
#include <vector>

namespace occtest {

struct QuadData {
    bool active;
    f32 corner[16];
};

// A resource holding `quads`.
inline rOccluder* make(const std::vector<QuadData>& quads) {
    auto* r = static_cast<rOccluder*>(rOccluder::DTI.newInstance());
    r->mpOccluder = new rOccluder::cQuad[quads.empty() ? 1 : quads.size()];
    r->mOccluderCount = u32(quads.size());
    for (size_t i = 0; i < quads.size(); ++i) {
        r->mpOccluder[i].mActive = quads[i].active;
        for (u32 k = 0; k < 4; ++k) {
            const f32* c = quads[i].corner + 4 * k;
            r->mpOccluder[i].mQuad[k].x = c[0];
            r->mpOccluder[i].mQuad[k].y = c[1];
            r->mpOccluder[i].mQuad[k].z = c[2];
            r->mpOccluder[i].mQuad[k].w = c[3];
        }
    }
    return r;
}

// The bytes `save` writes for `quads`.
inline std::string file(const std::vector<QuadData>& quads) {
    rOccluder* r = make(quads);
    ZtMemoryStream stream(0x1000, ZtMemoryStream::MODE_GROW | ZtMemoryStream::MODE_READ, nullptr);
    r->save(&stream);
    r->release();
    return std::string(static_cast<const char*>(stream.getBuffer()), stream.getPosition());
}

inline std::vector<QuadData> sample(u32 n) {
    std::vector<QuadData> quads(n);
    for (u32 i = 0; i < n; ++i) {
        quads[i].active = (i % 3) != 1;
        for (u32 k = 0; k < 16; ++k) quads[i].corner[k] = f32(i) * 100.f + f32(k) * 0.5f - 3.f;
    }
    return quads;
}

} // namespace occtest
