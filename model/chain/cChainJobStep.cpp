// The stages of the chain step, run by cChainJob over its bound buffers:
// collider motion, node forces, collisions, angle limits, integration with
// damping and the write-back of the joints' matrices.
#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtCollisionTests.h"
#include "model/ModelMath.h"
#include "model/chain/cChainJob.h"

#include <cfloat>
#include <cmath>
#include <numbers>

namespace {

using nChain::NodeRecordView;
using nChain::NodeState;
using ZtCollision::Contact;

constexpr f32 kEps = FLT_EPSILON;

ZtVector3 v3(const ZtVector4& v) { return {v.x, v.y, v.z}; }
ZtVector4 v4(const ZtVector3& v, f32 w = 0.f) { return {v.x, v.y, v.z, w}; }
ZtVector3 row3(const ZtMatrix& m, u32 r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }
// a.x·row0 + a.y·row1 + a.z·row2 of m.
ZtVector3 rotateBy(const ZtVector3& a, const ZtMatrix& m) { return row3(m, 0) * a.x + row3(m, 1) * a.y + row3(m, 2) * a.z; }
ZtVector3 mulComp(const ZtVector3& a, const ZtVector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

// p × W divided by its fourth component (the zero point when it is 0).
ZtVector3 transformPoint(const ZtVector3& p, const ZtMatrix& w) {
    f32 out[4];
    for (u32 j = 0; j < 4; ++j) out[j] = p.x * w.m[0][j] + p.y * w.m[1][j] + p.z * w.m[2][j] + w.m[3][j];
    if (out[3] == 0.f) return {};
    const f32 inv = 1.f / out[3];
    return {out[0] * inv, out[1] * inv, out[2] * inv};
}

// The rotation taking unit vector a onto unit vector b by the shortest arc.
ZtVector4 shortestArc(const ZtVector3& a, const ZtVector3& b) {
    const f32 c = a.dot(b);
    if (c >= -0.999f) {
        const f32 s = std::sqrt(2.f * (1.f + c));
        const ZtVector3 axis = a.cross(b) * (1.f / s);
        return {axis.x, axis.y, axis.z, s * 0.5f};
    }
    ZtVector3 e;
    if (std::fabs(a.x) < 0.01f) e = {1.f, 0.f, 0.f};
    else if (std::fabs(a.y) < 0.01f) e = {0.f, 1.f, 0.f};
    else e = {0.f, 0.f, 1.f};
    ZtVector3 u = a.cross(e);
    u.normalize();
    const f32 sn = f32(std::sin(std::numbers::pi / 2.0));
    const f32 cs = f32(std::cos(std::numbers::pi / 2.0));
    return {u.x * sn, u.y * sn, u.z * sn, cs};
}

// Blend from p (t = 0) to q (t = 1), not renormalised.
ZtVector4 blendQuat(const ZtVector4& p, const ZtVector4& q, f32 t) {
    f32 c = p.dot(q);
    f32 sign = 1.f;
    if (c < 0.f) {
        c = -c;
        sign = -1.f;
    }
    f32 kp, kq;
    if (c >= 0.9999999f) {
        kp = 1.f - t;
        kq = t;
    } else {
        const f32 theta = std::acos(c);
        const f32 s = std::sin(theta);
        kp = std::sin((1.f - t) * theta) / s;
        kq = std::sin(t * theta) / s;
    }
    return p * (kp * sign) + q * kq;
}

ZtMatrix rotationOf(const ZtVector4& q) {
    ZtMatrix r;
    zmodel::quatToMatrix(&r, q, ZtVector4());
    return r;
}

// Rows 0-2 of a times the 3x3 block of r; row 3 as given.
ZtMatrix mul3(const ZtMatrix& a, const ZtMatrix& r, const ZtVector4& row3Value) {
    ZtMatrix out;
    for (u32 i = 0; i < 3; ++i) {
        for (u32 j = 0; j < 3; ++j) out.m[i][j] = a.m[i][0] * r.m[0][j] + a.m[i][1] * r.m[1][j] + a.m[i][2] * r.m[2][j];
        out.m[i][3] = 0.f;
    }
    out.setRow(3, row3Value);
    return out;
}

void setTranslation(ZtMatrix* m, const ZtVector3& p) { m->setRow(3, v4(p, 1.f)); }

} // namespace

void cChainJob::moveColliders() {
    if (mColliderMotion == 0 || mpCollider == nullptr || mpParam == nullptr) return;
    u32 count = mpParam->mColInfoNum;
    if (mParam[4].mSize != 0) count = std::min<u32>(count, mParam[4].mSize / sizeof(nChain::Collider));
    for (u32 i = 0; i < count; ++i) {
        nChain::Collider& c = mpCollider[i];
        if ((c.mFlags & nChain::Collider::FLAG_ANIMATED) == 0) continue;
        c.mPos = c.mPos + c.mVelocity;
        c.mT += c.mTStep;
        const ZtVector4 q = blendQuat(c.mPrevQuat, c.mTargetQuat, c.mT);
        zmodel::quatToMatrix(&c.mWorld, q, c.mPos);
    }
}

void cChainJob::computeSpringForces() {
    const nChain::ChainRecordView chain(mpChainInfo);
    const u32 n = nodeNum();
    const nChain::Param& cp = *mpParam;
    for (u32 i = 0; i < n; ++i) {
        const NodeRecordView rec(chain.getNodeRecord(i));
        if (rec.isFixed()) continue;
        NodeState& s = mpNodeState[i];
        const f32 k = rec.getStiffness();
        const f32 m = rec.getMass();
        const f32 c = rec.getLinkDamping();
        ZtVector3 f(0.f, -cp.mGravity * m * chain.getGravityScale(), 0.f);
        const u32 links = linkNum(rec);
        for (u32 j = 0; j < links; ++j) {
            if (!validLink(i, j)) continue;
            const NodeState& l = mpNodeState[s.mLinkNode[j]];
            const ZtVector3 d = v3(l.mPos) - v3(s.mPos);
            const f32 dsq = d.dot(d);
            ZtVector3 dir;
            f32 e = 0.f;
            if (dsq <= kEps) {
                dir = v3(s.mRestDir[j]);
            } else {
                const f32 len = std::sqrt(dsq);
                dir = d * (1.f / len);
                e = len - s.mRestLength[j];
            }
            if (s.mLinkKind[j] == nChain::LINK_SAME_DEPTH && cp.mLooseRange > kEps) {
                const f32 slack = s.mRestLength[j] * cp.mLooseRange;
                if (std::fabs(e) < slack) e = 0.f;
                else e = e > 0.f ? e - slack : e + slack;
            }
            f = f + dir * (e * k);
            if (s.mLinkKind[j] == nChain::LINK_ROOT_SIDE) {
                const ZtVector3 target = v3(l.mPos) - rotateBy(v3(s.mRestDir[j]), l.mFrame) * s.mBendLength[j];
                f = f + (target - v3(s.mPos)) * (rec.getBendStiffness() * cp.mBendRegistRatio);
            }
            f = f - (v3(s.mVelocity) - v3(l.mVelocity)) * c;
        }
        s.mForce = v4(v3(s.mExForce) + f);
    }
}

void cChainJob::computeFollowForces() {
    const nChain::ChainRecordView chain(mpChainInfo);
    const u32 n = nodeNum();
    const nChain::Param& cp = *mpParam;
    // Mean of the fixed nodes' animated positions, and the largest squared
    // distance of any node's from it.
    ZtVector3 centre;
    u32 fixedNum = 0;
    for (u32 i = 0; i < n; ++i) {
        const NodeRecordView rec(chain.getNodeRecord(i));
        if (!rec.isFixed()) continue;
        if (const ZtMatrix* p = jointIn(rec.getJointNo())) {
            centre = centre + row3(*p, 3);
            ++fixedNum;
        }
    }
    f32 r2 = 0.f;
    if (fixedNum > 0) {
        centre = centre * (1.f / f32(fixedNum));
        for (u32 i = 0; i < n; ++i) {
            const NodeRecordView rec(chain.getNodeRecord(i));
            if (const ZtMatrix* p = jointIn(rec.getJointNo())) {
                const ZtVector3 d = row3(*p, 3) - centre;
                r2 = std::max(r2, d.dot(d));
            }
        }
    }
    // Without a fixed node there is no centre, and with every node on it no
    // distance to scale by: then only gravity and the external force act.
    const bool follow = fixedNum > 0 && r2 > 0.f;
    const f32 reach = follow ? std::sqrt(r2) * 1.1f : 1.f;
    for (u32 i = 0; i < n; ++i) {
        const NodeRecordView rec(chain.getNodeRecord(i));
        if (rec.isFixed()) continue;
        NodeState& s = mpNodeState[i];
        const f32 m = rec.getMass();
        ZtVector3 f = v3(s.mExForce) + ZtVector3(0.f, -cp.mGravity * m * chain.getGravityScale(), 0.f);
        const ZtMatrix* pose = follow ? jointIn(rec.getJointNo()) : nullptr;
        if (pose != nullptr) {
            const ZtVector3 p = row3(*pose, 3);
            ZtVector3 e;
            if (cp.mTransApplyWorld != 0)
                e = ZtVector3(cp.mWorldTrans[0], cp.mWorldTrans[1], cp.mWorldTrans[2]) * (m * rec.getStiffness());
            const f32 w = 1.f - (p - centre).length() / reach;
            const f32 ratio = 1.f - rec.getFollowRatio();
            f = f + e * w + (p - v3(s.mPos)) * (ratio * w);
        }
        s.mForce = v4(f);
    }
}

void cChainJob::collide() {
    if (mCollision == 0 || mpColliderGeom == nullptr || mpCollider == nullptr) return;
    const nChain::ChainRecordView chain(mpChainInfo);
    const u32 n = nodeNum();
    const u32 colliders = std::min(mpParam->mColInfoNum, mColliderGeomNum);
    Contact contact;
    contact.distance = FLT_MAX;

    // Tests one node shape (sphere when capsule is false) against every
    // collider; returns nothing, moves node i on each contact.
    auto visit = [&](u32 i, const NodeRecordView& rec, bool capsule, const ZtVector3& p0, const ZtVector3& p1) {
        NodeState& s = mpNodeState[i];
        const f32 r = rec.getRadius();
        const f32 mu = rec.getFriction();
        ZtSphere nodeSphere;
        nodeSphere.pos = p0;
        nodeSphere.r = r;
        ZtCapsule nodeCapsule;
        nodeCapsule.p0 = p0;
        nodeCapsule.p1 = p1;
        nodeCapsule.r = r;
        for (u32 c = 0; c < colliders; ++c) {
            const ColliderShape* copy = mpColliderGeom[c];
            if (copy == nullptr) continue;
            const nChain::Collider& col = mpCollider[c];
            const ZtMatrix& w = col.mWorld;
            const ZtVector3 scale = v3(col.mScale);
            bool hit = false;
            switch (copy->mKind) {
            case nChain::COLLIDER_SPHERE: {
                ZtSphere sphere;
                sphere.pos = transformPoint(copy->mP0, w);
                sphere.r = capsule ? scale.y * copy->mRadius : copy->mRadius;
                hit = capsule ? ZtCollision::contactCapsuleSphere(&nodeCapsule, &sphere, &contact, nullptr)
                              : ZtCollision::contactSphereSphere(&nodeSphere, &sphere, &contact, nullptr);
                break;
            }
            case nChain::COLLIDER_CAPSULE: {
                ZtCapsule cap;
                cap.p0 = transformPoint(copy->mP0, w);
                cap.p1 = transformPoint(copy->mP1, w);
                cap.r = capsule ? scale.y * copy->mRadius : copy->mRadius;
                hit = capsule ? ZtCollision::contactCapsuleCapsule(&nodeCapsule, &cap, &contact, nullptr)
                              : ZtCollision::contactCapsuleSphere(&cap, &nodeSphere, nullptr, &contact);
                break;
            }
            case nChain::COLLIDER_AABB: {
                const ZtVector3 t = row3(w, 3);
                ZtAABB box;
                box.minpos = mulComp(scale, copy->mP0) + t;
                box.maxpos = mulComp(scale, copy->mP1) + t;
                hit = capsule ? ZtCollision::contactAABBCapsule(&box, &nodeCapsule, nullptr, &contact)
                              : ZtCollision::contactSphereAABB(&nodeSphere, &box, &contact, nullptr);
                break;
            }
            case nChain::COLLIDER_OBB: {
                const ZtVector3 mid = (copy->mP0 + copy->mP1) * 0.5f;
                ZtOBB box;
                box.coord = w;
                box.coord.m[0][3] = box.coord.m[1][3] = box.coord.m[2][3] = 0.f;
                setTranslation(&box.coord, transformPoint(mulComp(scale, mid), w));
                box.extent = mulComp(scale, copy->mP1 - mid);
                hit = capsule ? ZtCollision::contactOBBCapsule(&box, &nodeCapsule, nullptr, &contact)
                              : ZtCollision::contactOBBSphere(&box, &nodeSphere, nullptr, &contact);
                break;
            }
            default: break;
            }
            if (!hit) continue;
            const ZtVector3 normal(contact.normal.x, contact.normal.y, contact.normal.z);
            ZtVector3 force = v3(s.mForce);
            const f32 along = force.dot(normal);
            if (mu > 0.f && along > 0.f) {
                force = force - (force - normal * along) * mu;
                s.mForce = v4(force);
            }
            if (mpColInfo != nullptr &&
                (mParam[3].mSize == 0 || (u64(c) + 1) * nChain::ColInfoView::SIZE <= mParam[3].mSize))
                mHitWord = nChain::ColInfoView(mpColInfo + size_t(c) * nChain::ColInfoView::SIZE).getHitWord();
            const ZtVector3 pushed = p0 + normal * contact.distance;
            s.mVelocity = v4(v3(s.mVelocity) + (pushed - v3(s.mPos)));
            s.mPos = v4(pushed);
        }
    };

    for (u32 i = 0; i < n; ++i) {
        const NodeRecordView rec(chain.getNodeRecord(i));
        if (rec.isFixed()) continue;
        const NodeState& s = mpNodeState[i];
        if (rec.getCollisionShape() == 2) {
            const u32 links = linkNum(rec);
            for (u32 j = 0; j < links; ++j) {
                if (!validLink(i, j)) continue;
                const u32 l = s.mLinkNode[j];
                const NodeRecordView linked(chain.getNodeRecord(l));
                if (linked.getJointNo() > rec.getJointNo()) continue;
                visit(i, rec, true, v3(mpNodeState[i].mPos), v3(mpNodeState[l].mPos));
            }
        } else {
            visit(i, rec, false, v3(s.mPos), v3(s.mPos));
        }
    }
}

void cChainJob::applyAngleLimits() {
    const nChain::ChainRecordView chain(mpChainInfo);
    const u32 n = nodeNum();
    for (u32 i = 0; i < n; ++i) {
        const NodeRecordView rec(chain.getNodeRecord(i));
        if ((rec.getFlags() & (NodeRecordView::FLAG_FIXED | NodeRecordView::FLAG_JOINT_FRAMED)) != 0) continue;
        if (!rec.isLimitEnabled() || linkNum(rec) == 0 || !validLink(i, 0)) continue;
        NodeState& s = mpNodeState[i];
        if (s.mLinkKind[0] != nChain::LINK_ROOT_SIDE) continue;
        const u32 pi = s.mLinkNode[0];
        const NodeState& p = mpNodeState[pi];
        const NodeRecordView prec(chain.getNodeRecord(pi));
        ZtMatrix frame;
        if (prec.isJointFramed() || p.mEndKind == nChain::END_ROOT) {
            const ZtMatrix* m = jointIn(prec.getJointNo());
            if (m == nullptr) continue;
            frame = *m;
        } else {
            frame = p.mFrame;
        }
        // The frame without its scale: column j divided by |row j|.
        ZtMatrix norm = frame;
        bool degenerate = false;
        for (u32 r = 0; r < 3; ++r) {
            const f32 len = zmodel::rowLength(frame, r);
            if (!(len > 0.f)) degenerate = true;
            else
                for (u32 k = 0; k < 4; ++k) norm.m[k][r] = frame.m[k][r] / len;
        }
        if (degenerate) continue;
        const ZtVector3 d = v3(p.mPos) - v3(s.mPos);
        const f32 dsq = d.dot(d);
        if (dsq <= kEps) continue;
        const f32 dist = std::sqrt(dsq);
        const ZtVector3 dn = d * (1.f / dist);
        const ZtVector3 local(row3(norm, 0).dot(dn), row3(norm, 1).dot(dn), row3(norm, 2).dot(dn));
        const ZtVector3 a = v3(s.mRestDir[0]);
        const ZtVector3 euler = rotationOf(shortestArc(a, local)).getEulerZXY();
        f32 angle[3] = {euler.x, euler.y, euler.z};
        for (u32 k = 0; k < 3; ++k) {
            angle[k] = std::max(angle[k], rec.getLimitMin(k));
            angle[k] = std::min(angle[k], rec.getLimitMax(k));
        }
        const f32 sx = std::sin(angle[0]), cx = std::cos(angle[0]);
        const f32 sy = std::sin(angle[1]), cy = std::cos(angle[1]);
        const f32 sz = std::sin(angle[2]), cz = std::cos(angle[2]);
        ZtMatrix rebuilt = ZtMatrix::identity();
        const f32 rows[3][3] = {{cy * cz + sx * sy * sz, cx * sz, sx * cy * sz - sy * cz},
                                {sx * sy * cz - cy * sz, cx * cz, sx * cy * cz + sy * sz},
                                {cx * sy, -sx, cx * cy}};
        for (u32 r = 0; r < 3; ++r)
            for (u32 k = 0; k < 3; ++k) rebuilt.m[r][k] = rows[r][k];
        const ZtVector3 limited = rotateBy(a, rebuilt);
        const ZtVector3 w = rotateBy(limited, norm);
        const ZtVector3 old = v3(s.mPos);
        const ZtVector3 moved = v3(p.mPos) - w * dist;
        s.mPos = v4(moved);
        const ZtMatrix q2 = rotationOf(shortestArc(a, limited));
        s.mFrame = mul3(q2, frame, v4(moved, 1.f));
        const ZtVector3 delta = moved - old;
        const f32 deltaSq = delta.dot(delta);
        if (deltaSq > kEps) {
            const ZtVector3 dir = delta * (1.f / std::sqrt(deltaSq));
            const ZtVector3 force = v3(s.mForce);
            const f32 along = force.dot(dir);
            if (along < 0.f) s.mForce = v4(force - dir * along);
        }
    }
}

void cChainJob::step() {
    const nChain::ChainRecordView chain(mpChainInfo);
    const nChain::Param& cp = *mpParam;
    const u32 n = nodeNum();
    const f32 t = cp.mStepTime * chain.getTimeScale();
    const u32 passes = cp.mSolve * n;
    if (passes != 0) {
        const f32 h = t / f32(passes);
        for (u32 sub = 0; sub < cp.mSolve; ++sub) {
            moveColliders();
            for (u32 k = 0; k < n; ++k) {
                const u8 mode = chain.getForceMode();
                if (mode == 1) computeSpringForces();
                else if (mode == 2) computeFollowForces();
                collide();
                applyAngleLimits();
                for (u32 i = 0; i < n; ++i) {
                    const NodeRecordView rec(chain.getNodeRecord(i));
                    if (rec.isFixed()) continue;
                    NodeState& s = mpNodeState[i];
                    const f32 m = rec.getMass();
                    const ZtVector3 f = v3(s.mForce);
                    const ZtVector3 v = v3(s.mVelocity) + (m > 0.f ? f * (1.f / m) : f) * h;
                    s.mVelocity = v4(v);
                    s.mPos = v4(v3(s.mPos) + v * h);
                }
            }
        }
    }
    const f32 r = cp.mSpeedDump * chain.getRandomDumpScale();
    for (u32 i = 0; i < n; ++i) {
        const NodeRecordView rec(chain.getNodeRecord(i));
        NodeState& s = mpNodeState[i];
        ZtVector3 v = v3(s.mVelocity) * (1.f - rec.getVelocityDamping() * t);
        if (cp.mRandomDumpingFlag != 0) v = v * (1.f - drawRandom() * r * (1.f / 65536.f) * t);
        else v = v * (1.f - r * t);
        s.mVelocity = v4(v);
    }
    writeBack();
}

void cChainJob::writeBack() {
    const nChain::ChainRecordView chain(mpChainInfo);
    const u32 n = nodeNum();
    const f32 b = mpParam->mMotionBlendRatio;
    const ZtMatrix identity = ZtMatrix::identity();
    for (u32 i = 0; i < n; ++i) {
        const NodeRecordView rec(chain.getNodeRecord(i));
        NodeState& s = mpNodeState[i];
        if (s.mEndKind == nChain::END_ROOT) continue;
        ZtMatrix* out = jointOut(rec.getJointNo());
        const ZtMatrix m = out != nullptr ? *out : identity;
        ZtMatrix rotation = identity;
        bool haveParent = false;
        u32 firstLink = 0, firstParent = 0;
        const u32 links = linkNum(rec);
        for (u32 j = 0; j < links; ++j) {
            if (s.mLinkKind[j] != nChain::LINK_ROOT_SIDE || !validLink(i, j)) continue;
            const u32 pi = s.mLinkNode[j];
            NodeState& p = mpNodeState[pi];
            const NodeRecordView prec(chain.getNodeRecord(pi));
            ZtMatrix* pOut = jointOut(prec.getJointNo());
            if (pOut == nullptr) continue;
            const ZtMatrix pm = *pOut;
            const ZtVector3 a = v3(s.mRestDir[j]);
            ZtVector3 wdir = rotateBy(a, pm);
            wdir.normalize();
            ZtVector3 delta = v3(p.mPos) - v3(s.mPos);
            if (delta.dot(delta) >= kEps) delta.normalize();
            else delta = a;
            const ZtVector4 q = shortestArc(wdir, delta);
            p.mLinkQuat = q;
            ZtMatrix newParent;
            if (b <= kEps) {
                rotation = prec.isJointFramed() ? identity : rotationOf(q);
                newParent = mul3(pm, rotation, v4(v3(p.mPos), 1.f));
            } else {
                rotation = prec.isJointFramed() ? identity : rotationOf(blendQuat(q, zmodel::quatIdentity(), b));
                const ZtMatrix* pIn = jointIn(prec.getJointNo());
                const ZtVector3 animated = pIn != nullptr ? row3(*pIn, 3) : v3(p.mPos);
                newParent = mul3(pm, rotation, v4(v3(p.mPos) + (animated - v3(p.mPos)) * b, 1.f));
            }
            *pOut = newParent;
            p.mFrame = newParent;
            if (!haveParent) {
                firstLink = j;
                firstParent = pi;
            }
            haveParent = true;
        }
        const bool framed = rec.isJointFramed();
        auto store = [&](const ZtMatrix& frame) {
            s.mFrame = frame;
            if (out == nullptr) return;
            if (!framed) *out = frame;
            else setTranslation(out, v3(s.mPos));
        };
        if (b <= kEps) {
            if (s.mEndKind == nChain::END_TIP) store(mul3(m, rotation, v4(v3(s.mPos), 1.f)));
        } else {
            if (s.mEndKind == nChain::END_TIP) {
                ZtMatrix full = mul3(m, rotation, ZtVector4());
                const ZtVector3 t = rotateBy(row3(m, 3), rotation);
                full.setRow(3, v4(t, m.m[3][3]));
                store(full);
            }
            if (haveParent && out != nullptr) {
                const NodeRecordView prec(chain.getNodeRecord(firstParent));
                if (const ZtMatrix* pOut = jointOut(prec.getJointNo())) {
                    const ZtVector3 back = v3(s.mRestDir[firstLink]) * -s.mBendLength[firstLink];
                    setTranslation(out, rotateBy(back, *pOut) + row3(*pOut, 3));
                }
            }
        }
        s.mPrevPos = v4(v3(s.mPos));
    }
}
