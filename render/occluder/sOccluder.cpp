#include "render/occluder/sOccluder.h"
#include "render/occlusion/nOccluderVolume.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtVector.h"
#include "render/draw/cDraw.h"
#include "render/occluder/uOccluder.h"
#include "render/unit/rOccluder.h"
#include "runtime/sCamera.h"

#include <cmath>
#include <cstring>
#include <vector>

ZT_DEFINE_CLASS(sOccluder, cSystem, 0, 0);

sOccluder* sOccluder::sInstance = nullptr;

namespace {

constexpr f32 FLT_EPS = 1.1920929e-7f;
constexpr f32 IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct V3 {
    f32 x, y, z;
    V3 operator+(const V3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    V3 operator-(const V3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    V3 operator*(f32 s) const { return {x * s, y * s, z * s}; }
    f32 dot(const V3& o) const { return x * o.x + y * o.y + z * o.z; }
    V3 cross(const V3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    f32 length() const { return std::sqrt(dot(*this)); }
};

V3 normalized(const V3& v) {
    const f32 l = v.length();
    return l >= FLT_EPS ? v * (1.f / l) : v;
}

bool isIdentity(const f32 m[16]) {
    for (u32 i = 0; i < 16; ++i)
        if (m[i] != IDENTITY[i]) return false;
    return true;
}

// Row vector (x, y, z, 1) times m, divided by the fourth component (factor
// 0 when that is 0).
V3 transform(const V3& p, const f32 m[16], f32* zOut = nullptr) {
    const f32 x = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
    const f32 y = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
    const f32 z = p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14];
    const f32 w = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    const f32 k = w != 0.f ? 1.f / w : 0.f;
    if (zOut != nullptr) *zOut = z * k;
    return {x * k, y * k, z * k};
}

// The camera system's per-frame reset, before it draws its viewports.
void resetLink() {
    if (sOccluder* system = sOccluder::get()) system->reset();
}

// The draw list's side: its camera set-up picks a set, its occlusion queries
// read the set named by bits 0-6 of its draw option.
u32 drawModeLink() {
    const sOccluder* system = sOccluder::get();
    return system != nullptr ? system->mDrawMode : 0;
}

u32 selectSetLink(cDraw* list) {
    sOccluder* system = sOccluder::get();
    if (system == nullptr) return 0;
    const f32* camera = list->getCamera();
    // Floats 0-15: view x projection; 92-107 its inverse.
    return system->test(camera, camera + 92);
}

u32 setOf(const cDraw* list) { return list->getState().mDrawOption & 0x7F; }

bool occludedSphereLink(const cDraw* list, const f32* sphere) {
    const sOccluder* system = sOccluder::get();
    return system != nullptr && system->isOccludedSphere(setOf(list), sphere, sphere[3]);
}

// Box matrix (axes in rows 0-2, centre in row 3), half extents in floats 16-18.
bool occludedOBBLink(const cDraw* list, const f32* box) {
    const sOccluder* system = sOccluder::get();
    return system != nullptr && system->isOccludedOBB(setOf(list), box, box + 16);
}

// Minimum in floats 0-2, maximum in floats 4-6.
bool occludedAABBLink(const cDraw* list, const f32* box) {
    const sOccluder* system = sOccluder::get();
    return system != nullptr && system->isOccludedAABB(setOf(list), box, box + 4);
}

struct Candidate {
    V3 c[4];
    V3 d[4];
    sOccluder::Plane p[5];
    bool positive;
};

sOccluder::Plane plane(const V3& n, f32 w) { return {{n.x, n.y, n.z}, w}; }
V3 normalOf(const sOccluder::Plane& p) { return {p.n[0], p.n[1], p.n[2]}; }

bool buildVolume(Candidate& c, const f32 m[16], const f32 inv[16]) {
    for (u32 k = 0; k < 4; ++k) {
        f32 z = 0.f;
        const V3 proj = transform(c.c[k], m, &z);
        if (z < 0.f) return false;
        const V3 nearPoint = transform({proj.x, proj.y, 0.f}, inv);
        c.d[k] = c.c[k] - nearPoint;
    }
    V3 n = (c.c[1] - c.c[0]).cross(c.c[2] - c.c[0]);
    const f32 s = n.dot(c.d[0]);
    if (s == 0.f) return false;
    c.positive = s > 0.f;
    if (c.positive) n = n * -1.f;
    n = normalized(n);
    c.p[0] = plane(n, n.dot(c.c[0]));
    for (u32 k = 0; k < 4; ++k) {
        const u32 k1 = (k + 1) & 3;
        const V3 edge = c.positive ? c.c[k] - c.c[k1] : c.c[k1] - c.c[k];
        const V3 e = normalized(c.d[k].cross(edge));
        c.p[k + 1] = plane(e, e.dot(c.c[k]));
    }
    return true;
}

u32 pointsInside(const Candidate& i, const Candidate& j) {
    sOccluder::Point pts[4];
    for (u32 k = 0; k < 4; ++k) pts[k] = {{i.c[k].x, i.c[k].y, i.c[k].z, 0.f}};
    return sOccluder::getPointsInVolume(pts, j.p);
}

// Distance factor along e from p to the nearest of j's edge planes; false
// when e runs parallel to one of them.
bool reach(const Candidate& j, const V3& p, const V3& e, f32* out) {
    f32 best = 1e11f;
    for (u32 k = 1; k <= 4; ++k) {
        const V3 n = normalOf(j.p[k]);
        const f32 s = n.dot(e);
        if (std::fabs(s) < FLT_EPS) return false;
        const f32 t = (j.p[k].w - n.dot(p)) / s;
        if (t > -0.001f && t < best) best = t;
    }
    *out = best;
    return true;
}

bool movedEdgeNormal(const V3& a, const V3& b, const V3& a2, const V3& b2, const V3& m, V3* out) {
    const V3 n = (a2 - b2).cross(m.cross(a - b));
    const f32 l = n.length();
    if (l < FLT_EPS) return false;
    *out = n * (1.f / l);
    return true;
}

void inflate(Candidate& i, const Candidate& j, u32 mask) {
    V3* c = i.c;
    s32 a = -1, b = -1;
    switch (mask) {
    case 3: a = 0, b = 1; break;
    case 6: a = 1, b = 2; break;
    case 12: a = 2, b = 3; break;
    case 9: a = 3, b = 0; break;
    default: break;
    }
    if (a >= 0) {
        const V3 ea = c[a] - c[(a + 3) & 3];
        const V3 eb = c[b] - c[(b + 1) & 3];
        f32 ta, tb;
        if (!reach(j, c[a], ea, &ta) || !reach(j, c[b], eb, &tb)) return;
        const V3 ma = ea * ta, mb = eb * tb;
        if (((c[a] + ma) - (c[b] + mb)).dot(c[a] - c[b]) <= 0.f) return;
        const u32 planeNo = u32(a) + 1;
        V3 n;
        if (!movedEdgeNormal(c[a], c[b], c[a] + ma, c[b] + mb, normalOf(i.p[planeNo]), &n)) return;
        c[a] = c[a] + ma;
        c[b] = c[b] + mb;
        i.p[planeNo] = plane(n, n.dot(c[a]));
        return;
    }
    u32 o;
    switch (mask) {
    case 14: o = 0; break;
    case 13: o = 1; break;
    case 11: o = 2; break;
    case 7: o = 3; break;
    default: return;
    }
    const u32 p = (o + 1) & 3, q = (o + 2) & 3, r = (o + 3) & 3;
    const V3 ep = c[p] - c[o], eq = c[q] - c[o], er = c[r] - c[o];
    f32 tp, tq, tr;
    if (!reach(j, c[p], ep, &tp) || !reach(j, c[q], eq, &tq) || !reach(j, c[r], er, &tr)) return;
    const V3 mp = ep * tp, mq = eq * tq, mr = er * tr;
    V3 n1, n2;
    if (!movedEdgeNormal(c[p], c[q], c[p] + mp, c[q] + mq, normalOf(i.p[p + 1]), &n1)) return;
    if (!movedEdgeNormal(c[q], c[r], c[q] + mq, c[r] + mr, normalOf(i.p[q + 1]), &n2)) return;
    c[p] = c[p] + mp;
    c[q] = c[q] + mq;
    c[r] = c[r] + mr;
    i.p[p + 1] = plane(n1, n1.dot(c[q]));
    i.p[q + 1] = plane(n2, n2.dot(c[q]));
}

} // namespace

sOccluder::sOccluder() {
    std::memcpy(mMoverMatrix, IDENTITY, sizeof IDENTITY);
    std::memcpy(mShiftMatrix, IDENTITY, sizeof IDENTITY);
    sInstance = this;
    sCamera::sSceneLink.resetOccluders = &resetLink;
    cDraw::sOcclusionLink = {&drawModeLink, &selectSetLink, &occludedSphereLink, &occludedOBBLink, &occludedAABBLink};
}

sOccluder::~sOccluder() {
    setResource(nullptr);
    if (sInstance == this) {
        sInstance = nullptr;
        if (sCamera::sSceneLink.resetOccluders == &resetLink) sCamera::sSceneLink.resetOccluders = nullptr;
        if (cDraw::sOcclusionLink.selectSet == &selectSetLink) cDraw::sOcclusionLink = {};
    }
}

void sOccluder::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cSystem::registerProperties(list);
    list->addProperty(P::member("mUseOccluder", P::TYPE_BOOL, this, &mUseOccluder));
    list->addProperty(P::member("mInflateOccluder", P::TYPE_BOOL, this, &mInflateOccluder));
    list->addProperty(P::member("mDrawMode", P::TYPE_U32, this, &mDrawMode));
    list->addProperty(P::member("mDiv", P::TYPE_F32, this, &mDiv));
    list->addProperty(P::member("mInfoCount", 0x10000 | P::TYPE_U32, this, &mInfoCount));
    list->addProperty(P::member("mDebug", P::TYPE_BOOL, this, &mDebug));
}

void sOccluder::reset() {
    cSystemLock lock(this);
    mInfoCount = 0;
}

void sOccluder::shiftWorld(const ZtVector3& offset, u32) {
    std::memcpy(mShiftMatrix, IDENTITY, sizeof IDENTITY);
    mShiftMatrix[12] = offset.x;
    mShiftMatrix[13] = offset.y;
    mShiftMatrix[14] = offset.z;
}

bool sOccluder::registerOccluder(uOccluder* unit) {
    cSystemLock lock(this);
    const u32 quads = mpOccluder != nullptr ? mpOccluder->getQuadNum() : 0;
    if (mOccluderNum >= UNIT_MAX || u64(quads) + mOccluderNum >= UNIT_MAX) return false;
    mpUnit[mOccluderNum++] = unit;
    return true;
}

void sOccluder::unregisterOccluder(uOccluder* unit) {
    cSystemLock lock(this);
    for (u32 i = 0; i < mOccluderNum; ++i) {
        if (mpUnit[i] != unit) continue;
        mpUnit[i] = mpUnit[--mOccluderNum];
        mpUnit[mOccluderNum] = nullptr;
        return;
    }
}

void sOccluder::setResource(rOccluder* resource) {
    if (resource != nullptr) resource->addRef();
    if (mpOccluder != nullptr) mpOccluder->release();
    mpOccluder = resource;
}

void sOccluder::setMoverMatrix(const f32 matrix[16]) { std::memcpy(mMoverMatrix, matrix, sizeof mMoverMatrix); }

u32 sOccluder::test(const f32 viewProj[16], const f32 inverse[16]) {
    if (!mUseOccluder || isIdentity(viewProj)) return 0;
    cSystemLock lock(this);
    return build(viewProj, inverse, mInflateOccluder);
}

u32 sOccluder::build(const f32 viewProj[16], const f32 inverse[16], bool inflating) {
    const u32 k = mInfoCount;
    mInfoCount = k + 1;
    if (k + 1 >= SET_TABLE || k + 1 > SET_NUMBER_MAX) return 0;
    const u32 start = mSet[k].mEnd;
    mSet[k + 1] = {u16(start), u16(start)};

    const f32* t = isIdentity(mMoverMatrix) ? mShiftMatrix : mMoverMatrix;
    const bool place = !isIdentity(t);
    std::vector<Candidate> cand;
    const auto add = [&](const ZtVector3* q) {
        Candidate c = {};
        for (u32 i = 0; i < 4; ++i) {
            c.c[i] = {q[i].x, q[i].y, q[i].z};
            if (place) c.c[i] = transform(c.c[i], t);
        }
        if (buildVolume(c, viewProj, inverse)) cand.push_back(c);
    };
    for (u32 i = 0; i < mOccluderNum; ++i)
        if (mpUnit[i] != nullptr && (mpUnit[i]->getFlags() & UNIT_ACTIVE) != 0) add(mpUnit[i]->mQuad);
    if (mpOccluder != nullptr)
        for (u32 i = 0; i < mpOccluder->getQuadNum(); ++i) add(mpOccluder->getQuad(i)->mQuad);

    u32 end = start;
    bool full = false;
    for (size_t i = 0; i < cand.size() && !full; ++i) {
        bool dropped = false;
        for (size_t j = 0; j < cand.size() && !dropped; ++j) {
            if (i == j) continue;
            const u32 mask = pointsInside(cand[i], cand[j]);
            if (mask == 15) dropped = true;
            else if (inflating) inflate(cand[i], cand[j], mask);
        }
        if (dropped) continue;
        if (end + 5 > PLANE_MAX) {
            full = true;
            break;
        }
        std::memcpy(&mPlane[end], cand[i].p, sizeof cand[i].p);
        end += 5;
    }
    if (full || end == start) {
        // Nothing to cull with, or the store is spent: no set.
        mInfoCount = k;
        return 0;
    }
    mSet[k + 1].mEnd = u16(end);
    return k + 1;
}

// ---------------------------------------------------------------------------
// Queries

bool sOccluder::isOccludedSphere(u32 set, const f32 c[3], f32 r) const {
    if (!mUseOccluder || set == 0 || set >= SET_TABLE) return false;
    const Set& s = mSet[set];
    for (u32 v = s.mFirst; v + 5 <= s.mEnd; v += 5) {
        bool inside = true;
        for (u32 k = 0; k < 5 && inside; ++k) {
            const Plane& p = mPlane[v + k];
            inside = p.n[0] * c[0] + p.n[1] * c[1] + p.n[2] * c[2] + r <= p.w;
        }
        if (inside) return true;
    }
    return false;
}

bool sOccluder::isOccludedOBB(u32 set, const f32 m[16], const f32 h[3]) const {
    if (!mUseOccluder || set == 0 || set >= SET_TABLE) return false;
    const f32 u[3] = {m[0] * h[0], m[1] * h[0], m[2] * h[0]};
    const f32 v[3] = {m[4] * h[1], m[5] * h[1], m[6] * h[1]};
    const f32 w[3] = {m[8] * h[2], m[9] * h[2], m[10] * h[2]};
    const Set& s = mSet[set];
    for (u32 i = s.mFirst; i + 5 <= s.mEnd; i += 5)
        if (isOBBInVolume(m + 12, u, v, w, &mPlane[i])) return true;
    return false;
}

bool sOccluder::isOccludedAABB(u32 set, const f32 mn[3], const f32 mx[3]) const {
    if (!mUseOccluder || set == 0 || set >= SET_TABLE) return false;
    const f32 c[3] = {(mn[0] + mx[0]) * 0.5f, (mn[1] + mx[1]) * 0.5f, (mn[2] + mx[2]) * 0.5f};
    const f32 h[3] = {mx[0] - c[0], mx[1] - c[1], mx[2] - c[2]};
    const Set& s = mSet[set];
    for (u32 i = s.mFirst; i + 5 <= s.mEnd; i += 5)
        if (isAABBInVolume(c, h, &mPlane[i])) return true;
    return false;
}

// The plane tests are the occluder volumes' own (render/occlusion): a value
// on a plane and a NaN count as inside.
static_assert(sizeof(sOccluder::Plane) == 4 * sizeof(f32) && sizeof(sOccluder::Point) == 4 * sizeof(f32));

bool sOccluder::isOBBInVolume(const f32 c[3], const f32 a[3], const f32 b[3], const f32 e[3], const Plane* volume) {
    return nOccluderVolume::isOBBInVolume(c, a, b, e, volume[0].n);
}

bool sOccluder::isAABBInVolume(const f32 c[3], const f32 h[3], const Plane* volume) {
    return nOccluderVolume::isAABBInVolume(c, h, volume[0].n);
}

u32 sOccluder::getPointsInVolume(const Point points[4], const Plane* volume) {
    return nOccluderVolume::getPointsInVolume(points[0].v, volume[0].n);
}
