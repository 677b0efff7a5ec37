#include "render/scene/nScenePrimitive.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace nScenePrimitive {

InputSource sInputSource = nullptr;

namespace {

constexpr f32 kTwoPi = 6.28318530718f;
constexpr f32 kPi = 3.14159265359f;

f32 azimuthU(const ZtVector3& p) { return std::atan2(p.y, p.x) / kTwoPi + 0.5f; }

bool isTexCoord(const char* s) {
    if (std::strcmp(s, "TexCoord") == 0) return true;
    if (std::strncmp(s, "UV_", 3) != 0 || s[3] == 0) return false;
    for (const char* c = s + 3; *c != 0; ++c)
        if (*c < '0' || *c > '9') return false;
    return true;
}

} // namespace

void attribute(bool lit, const ZtVector3* positions, u32 index, const char* semantic, f32 out[4]) {
    const ZtVector3& p = positions[index];
    out[0] = out[1] = out[2] = out[3] = 0.f;
    if (std::strcmp(semantic, "Position") == 0) {
        out[0] = p.x, out[1] = p.y, out[2] = p.z, out[3] = 1.f;
        return;
    }
    if (!lit) return;
    if (std::strcmp(semantic, "Normal") == 0) {
        out[0] = p.x, out[1] = p.y, out[2] = p.z;
    } else if (std::strcmp(semantic, "Color") == 0) {
        const f32 c = 0.5f * (p.y > 0.f ? p.y : 0.f);
        out[0] = out[1] = out[2] = c;
        out[3] = 1.f;
    } else if (std::strcmp(semantic, "Tangent") == 0) {
        // z x n, or the x axis at the poles.
        f32 tx = -p.y, ty = p.x;
        const f32 length = std::sqrt(tx * tx + ty * ty);
        if (length < 1.1920929e-7f) tx = 1.f, ty = 0.f;
        else tx /= length, ty /= length;
        out[0] = tx, out[1] = ty;
    } else if (isTexCoord(semantic)) {
        // The triangle's u values, brought within half a turn of its first
        // vertex off the poles; a pole (no azimuth) takes their middle.
        const u32 first = index - index % 3;
        f32 us[3];
        bool pole[3];
        s32 anchor = -1;
        for (u32 k = 0; k < 3; ++k) {
            const ZtVector3& q = positions[first + k];
            pole[k] = q.x * q.x + q.y * q.y < 1e-12f;
            us[k] = azimuthU(q);
            if (!pole[k] && anchor < 0) anchor = s32(k);
        }
        f32 sum = 0.f;
        u32 n = 0;
        for (u32 k = 0; k < 3; ++k) {
            if (pole[k] || anchor < 0) continue;
            const f32 u0 = us[anchor];
            if (us[k] - u0 > 0.5f) us[k] -= 1.f;
            else if (u0 - us[k] > 0.5f) us[k] += 1.f;
            sum += us[k];
            ++n;
        }
        const u32 self = index - first;
        const f32 u = pole[self] && n != 0 ? sum / f32(n) : us[self];
        const f32 z = p.z < -1.f ? -1.f : (p.z > 1.f ? 1.f : p.z);
        out[0] = u;
        out[1] = std::acos(z) / kPi;
    }
}

void fillVertices(bool lit, const ZtVector3* positions, const ShaderInput* inputs, u32 count, u32 stride,
                  u8* vertices) {
    std::memset(vertices, 0, size_t(stride) * 24);
    for (u32 v = 0; v < 24; ++v) {
        for (u32 e = 0; e < count; ++e) {
            // Room for the element's first source float and its components.
            f32 source[32] = {};
            f32 value[4];
            attribute(lit, positions, v, inputs[e].mpSemantic, value);
            const u32 at = inputs[e].mElement.getSource();
            for (u32 k = 0; k < 4; ++k) source[at + k] = value[k];
            nDraw::encodeVertexElement(vertices + size_t(v) * stride, &inputs[e].mElement, source);
        }
    }
}

Mesh* build(bool lit, const ZtVector3* positions, const ShaderInput* inputs, u32 count) {
    if (inputs == nullptr || count == 0) return nullptr;
    std::vector<nDraw::InputElement> elements(count);
    for (u32 i = 0; i < count; ++i) elements[i] = inputs[i].mElement;
    auto* layout = new nDraw::InputLayout(elements.data(), count);
    if (layout == nullptr) return nullptr;
    if (!layout->isValid() || layout->mStride == 0) {
        layout->release();
        return nullptr;
    }
    std::vector<u8> bytes(size_t(layout->mStride) * 24);
    fillVertices(lit, positions, inputs, count, layout->mStride, bytes.data());
    auto* vertices = new nDraw::VertexBuffer(u32(bytes.size()), nDraw::Buffer::USAGE_STATIC, bytes.data());
    if (vertices == nullptr || vertices->getHandle() == nullptr) {
        if (vertices != nullptr) vertices->release();
        layout->release();
        return nullptr;
    }
    return new Mesh{vertices, layout, 24};
}

void release(Mesh* mesh) {
    if (mesh == nullptr) return;
    mesh->mpVertices->release();
    mesh->mpLayout->release();
    delete mesh;
}

} // namespace nScenePrimitive
