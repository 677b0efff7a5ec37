// Camera set-up and visibility tests of the draw-command list.
//
// The camera parameters and the frustum planes live in two shader-object
// slots of the draw state, so a push and pop of the state brings the
// previous camera back with them.

#include "render/draw/cDraw.h"

#include "framework/ZtMatrix.h"

#include <cmath>
#include <cstring>

namespace {

constexpr f32 kTiny = 1.1920929e-7f; // 2^-23

const f32 kZeros[cDraw::CAMERA_FLOATS] = {};

void copyMatrix(f32* to, const ZtMatrix& m) { std::memcpy(to, &m.m[0][0], sizeof(f32) * 16); }

// A clip-space corner (x, y = +-1, z = 0 or 1) in world space.
ZtVector4 corner(const ZtMatrix& inverseViewProj, f32 x, f32 y, f32 z) {
    ZtVector4 p = inverseViewProj.transform(ZtVector4{x, y, z, 1.f});
    if (p.w > 0.f) {
        p.x /= p.w;
        p.y /= p.w;
        p.z /= p.w;
    }
    return p;
}

// For each plane three corners of its face whose clip-space normal
// (b - a) x (c - a) points out of the clip volume. A right-handed
// projection mirrors depth, so there the same order gives the inward normal
// in world space; a left-handed one takes b and c swapped.
constexpr f32 kFace[6][3][3] = {
    {{1, -1, 0}, {1, 1, 0}, {1, -1, 1}},     // right
    {{-1, -1, 0}, {-1, -1, 1}, {-1, 1, 0}},  // left
    {{-1, 1, 0}, {-1, 1, 1}, {1, 1, 0}},     // top
    {{-1, -1, 0}, {1, -1, 0}, {-1, -1, 1}},  // bottom
    {{-1, -1, 0}, {-1, 1, 0}, {1, -1, 0}},   // near
    {{-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}},   // far
};

bool invertible(const ZtMatrix& m, ZtMatrix* out) {
    // The framework's inverse gives the identity for a singular matrix; a
    // result that is not finite (a NaN determinant) is taken as singular too.
    if (!out->inverse(m)) return false;
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            if (!std::isfinite(out->m[r][c])) {
                out->setIdentity();
                return false;
            }
    return true;
}

} // namespace

cDraw::OcclusionLink cDraw::sOcclusionLink;

const f32* cDraw::getCamera() const {
    const s32 slot = slotOf(HANDLE_CAMERA);
    const uintptr_t value = slot >= 0 ? mState.mSlot[slot].mValue & ~uintptr_t(15) : 0;
    return value != 0 ? reinterpret_cast<const f32*>(value) : kZeros;
}

const f32* cDraw::getFrustumPlanes() const {
    const s32 slot = slotOf(HANDLE_FRUSTUM);
    const uintptr_t value = slot >= 0 ? mState.mSlot[slot].mValue & ~uintptr_t(15) : 0;
    return value != 0 ? reinterpret_cast<const f32*>(value) : kZeros;
}

void cDraw::setCamera(const ZtMatrix& view, const ZtMatrix& projection, const s32 viewport[4], f32 value) {
    cDrawState& s = mState.mFixed;
    const ZtMatrix viewProj = view * projection;
    ZtMatrix world, inverseProj, inverseViewProj;
    invertible(view, &world);
    invertible(projection, &inverseProj);
    invertible(viewProj, &inverseViewProj);

    setViewport(viewport);

    const bool rightHanded = projection.m[2][2] < 0.f;
    const u32 handed = rightHanded ? 0x100u : 0u;
    if ((s.mRenderStateWord & 0x100u) != handed) {
        s.mRenderStateWord = (s.mRenderStateWord & ~0x100u) | handed | cDrawState::RENDER_STATE_DIRTY;
    }

    // Frustum planes from the clip volume's corners in world space.
    const s32 frustumSlot = slotOf(HANDLE_FRUSTUM);
    if (frustumSlot >= 0) {
        const void* defaults = reinterpret_cast<const void*>(mpDefaultSlot[frustumSlot].mValue);
        f32* planes = reinterpret_cast<f32*>(newBlock(u32(frustumSlot), defaults, FRUSTUM_FLOATS));
        if (planes != nullptr) {
            for (u32 i = 0; i < 6; ++i) {
                const f32(*f)[3] = kFace[i];
                const u32 bi = rightHanded ? 1 : 2, ci = rightHanded ? 2 : 1;
                const ZtVector4 a = corner(inverseViewProj, f[0][0], f[0][1], f[0][2]);
                const ZtVector4 b = corner(inverseViewProj, f[bi][0], f[bi][1], f[bi][2]);
                const ZtVector4 c = corner(inverseViewProj, f[ci][0], f[ci][1], f[ci][2]);
                const f32 ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
                const f32 vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
                f32 nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
                const f32 length = std::sqrt(nx * nx + ny * ny + nz * nz);
                if (length >= kTiny) {
                    nx /= length;
                    ny /= length;
                    nz /= length;
                }
                planes[i * 4 + 0] = nx;
                planes[i * 4 + 1] = ny;
                planes[i * 4 + 2] = nz;
                planes[i * 4 + 3] = -(nx * a.x + ny * a.y + nz * a.z);
            }
        }
        s.mPipelineFlags |= cDrawState::PIPELINE_STATE;
    }

    const s32 cameraSlot = slotOf(HANDLE_CAMERA);
    if (cameraSlot >= 0) {
        const void* defaults = reinterpret_cast<const void*>(mpDefaultSlot[cameraSlot].mValue);
        f32* block = reinterpret_cast<f32*>(newBlock(u32(cameraSlot), defaults, CAMERA_FLOATS));
        if (block != nullptr) {
            const f32* p = &projection.m[0][0];
            copyMatrix(block, viewProj);
            block[16] = world.m[3][0];
            block[17] = world.m[3][1];
            block[18] = world.m[3][2];
            block[19] = p[14] / p[10];
            block[20] = -world.m[2][0];
            block[21] = -world.m[2][1];
            block[22] = -world.m[2][2];
            block[23] = value;
            block[24] = std::log2(p[14] / (p[10] + 1.f));
            block[25] = 1.f / block[24];
            copyMatrix(block + 28, view);
            copyMatrix(block + 44, world);
            copyMatrix(block + 60, projection);
            copyMatrix(block + 76, inverseProj);
            copyMatrix(block + 92, inverseViewProj);
            s.mCameraPos[0] = block[16];
            s.mCameraPos[1] = block[17];
            s.mCameraPos[2] = block[18];
        }
        s.mPipelineFlags |= cDrawState::PIPELINE_STATE;
    }

    if ((s.mDrawOption & 0x80) != 0) selectOccluderSet();
}

void cDraw::selectOccluderSet() {
    cDrawState& s = mState.mFixed;
    u32 set = 0;
    const u32 mode = sOcclusionLink.getDrawMode != nullptr ? sOcclusionLink.getDrawMode() : 0;
    if ((mode & s.mDrawMask) != 0 && s.getPass() != 1 && sOcclusionLink.selectSet != nullptr)
        set = sOcclusionLink.selectSet(this) & 0x7F;
    s.mDrawOption = (s.mDrawOption & ~0x7Fu) | set;
}

s32 cDraw::isVisibleSphere(const f32* sphere, s32 mask) const {
    if (mask == 0x3F) return mask;
    const f32* plane = getFrustumPlanes();
    for (u32 i = 0; i < 6; ++i, plane += 4) {
        if ((mask & (1 << i)) != 0) continue;
        const f32 dist = plane[0] * sphere[0] + plane[1] * sphere[1] + plane[2] * sphere[2] + plane[3];
        if (dist < -sphere[3]) return -1;
        mask |= s32(dist >= sphere[3]) << i;
    }
    return mask;
}

s32 cDraw::isVisibleAABB(const f32* box, s32 mask) const {
    if (mask == 0x3F) return mask;
    const f32 c[3] = {(box[0] + box[4]) * 0.5f, (box[1] + box[5]) * 0.5f, (box[2] + box[6]) * 0.5f};
    const f32 h[3] = {box[4] - c[0], box[5] - c[1], box[6] - c[2]};
    const f32* plane = getFrustumPlanes();
    for (u32 i = 0; i < 6; ++i, plane += 4) {
        if ((mask & (1 << i)) != 0) continue;
        const f32 r = std::fabs(plane[0]) * h[0] + std::fabs(plane[1]) * h[1] + std::fabs(plane[2]) * h[2];
        const f32 dist = plane[0] * c[0] + plane[1] * c[1] + plane[2] * c[2] + plane[3];
        if (dist + r < 0.f) return -1;
        mask |= s32(dist - r > 0.f) << i;
    }
    return mask;
}

s32 cDraw::isVisibleOBB(const f32* box, s32 mask) const {
    if (mask == 0x3F) return mask;
    const f32* centre = box + 12;
    const f32* extent = box + 16;
    const f32* plane = getFrustumPlanes();
    for (u32 i = 0; i < 6; ++i, plane += 4) {
        if ((mask & (1 << i)) != 0) continue;
        f32 r = 0.f;
        for (u32 k = 0; k < 3; ++k) {
            const f32* axis = box + k * 4;
            r += std::fabs(plane[0] * axis[0] + plane[1] * axis[1] + plane[2] * axis[2]) * extent[k];
        }
        const f32 dist = plane[0] * centre[0] + plane[1] * centre[1] + plane[2] * centre[2] + plane[3];
        if (dist + r < 0.f) return -1;
        mask |= s32(dist - r > 0.f) << i;
    }
    return mask;
}

void cDraw::projectToScreen(f32 out[4], const f32 point[3]) const {
    const f32* m = getCamera(); // view x projection in floats 0-15
    f32 clip[4];
    for (u32 c = 0; c < 4; ++c)
        clip[c] = point[0] * m[c] + point[1] * m[4 + c] + point[2] * m[8 + c] + m[12 + c];
    f32 w = clip[3];
    if (w < kTiny) w = kTiny;
    const s32* v = mState.mFixed.mViewport;
    out[0] = (clip[0] / w + 1.f) * f32(s64(v[2]) - v[0]) * 0.5f;
    out[1] = (1.f - clip[1] / w) * f32(s64(v[3]) - v[1]) * 0.5f;
    out[2] = clip[2] / w;
    out[3] = w;
}

bool cDraw::isOccludedSphere(const f32* sphere) const {
    return sOcclusionLink.isOccludedSphere != nullptr && sOcclusionLink.isOccludedSphere(this, sphere);
}
bool cDraw::isOccludedOBB(const f32* box) const {
    return sOcclusionLink.isOccludedOBB != nullptr && sOcclusionLink.isOccludedOBB(this, box);
}
bool cDraw::isOccludedAABB(const f32* box) const {
    return sOcclusionLink.isOccludedAABB != nullptr && sOcclusionLink.isOccludedAABB(this, box);
}
