#include "collision/physics/units/uRigidBody.h"

#include "collision/physics/MassProperties.h"
#include "collision/physics/RigidBody.h"
#include "collision/physics/System.h"
#include "collision/physics/units/rRigidBody.h"
#include "model/uCoord.h"
#include "model/uModel.h"
#include "platform/PlatLock.h"
#include "runtime/sMain.h"

#include <cmath>
#include <cstring>
#include <new>

ZT_DEFINE_CLASS(uPhysics, cUnit, 0, ZtDTI::KIND_ABSTRACT);
ZT_DEFINE_CLASS(uRigidBody, uPhysics, 0, 0);

using namespace nPhysics;

namespace {

// Transform of a point by a matrix's rows (x·row0 + y·row1 + z·row2 +
// row3), divided by the same transform of its homogeneous coordinate; 0
// when that is 0.
Vec4 placeOffset(const ZtMatrix& m, const Vec4& o) {
    f32 r[4];
    for (u32 c = 0; c < 4; ++c) r[c] = o.x * m.m[0][c] + o.y * m.m[1][c] + o.z * m.m[2][c] + m.m[3][c];
    const f32 f = r[3] != 0.f ? 1.f / r[3] : 0.f;
    return {r[0] * f, r[1] * f, r[2] * f, 0.f};
}

// Row r of m scaled to unit length over all four components (creation);
// a zero row stays as it is rather than dividing by zero.
void normaliseRow4(ZtMatrix* m, u32 r, f32 minimum) {
    f32* row = m->m[r];
    const f32 len = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2] + row[3] * row[3]);
    if (len <= 0.f || len < minimum) return;
    for (u32 c = 0; c < 4; ++c) row[c] /= len;
}

// The same over three components (pose capture).
void normaliseRow3(ZtMatrix* m, u32 r) {
    f32* row = m->m[r];
    const f32 sq = row[0] * row[0] + row[1] * row[1] + row[2] * row[2];
    if (sq <= 0.f) return;
    const f32 inv = rsqrtNewton(sq);
    for (u32 c = 0; c < 3; ++c) row[c] *= inv;
}

Quat normaliseOrZero(const Quat& q) {
    const f32 sq = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (sq <= 0.f) return {0.f, 0.f, 0.f, 0.f};
    const f32 inv = 1.f / std::sqrt(sq);
    return {q.x * inv, q.y * inv, q.z * inv, q.w * inv};
}

} // namespace

Quat uRigidBody::quatOfRows(const ZtMatrix& m) {
    const f32 t = m.m[0][0] + m.m[1][1] + m.m[2][2];
    f32 q[4];
    if (t > 0.f) {
        const f32 s = std::sqrt(t + 1.f);
        const f32 f = 0.5f / s;
        return {(m.m[1][2] - m.m[2][1]) * f, (m.m[2][0] - m.m[0][2]) * f, (m.m[0][1] - m.m[1][0]) * f, s * 0.5f};
    }
    u32 i = 0;
    if (m.m[1][1] > m.m[0][0]) i = 1;
    if (m.m[2][2] > m.m[i][i]) i = 2;
    const u32 j = (i + 1) % 3, k = (j + 1) % 3;
    const f32 s = std::sqrt(m.m[i][i] - m.m[j][j] - m.m[k][k] + 1.f);
    const f32 f = 0.5f / s;
    q[i] = s * 0.5f;
    q[3] = (m.m[j][k] - m.m[k][j]) * f;
    q[j] = (m.m[i][j] + m.m[j][i]) * f;
    q[k] = (m.m[i][k] + m.m[k][i]) * f;
    return {q[0], q[1], q[2], q[3]};
}

static bool acceptEveryMaterial(u32) { return true; }

uRigidBody::uRigidBody() : mpContactSoundFilter(&acceptEveryMaterial) {
    std::memset(mBodyByJoint, -1, sizeof(mBodyByJoint));
}

uRigidBody::~uRigidBody() {
    release();
    mpTarget = nullptr;
    mpModel = nullptr;
}

void uRigidBody::setTarget(cUnit* unit) {
    mpTarget = ztCast<uCoord>(unit);
    mpModel = ztCast<uModel>(unit);
}

u32 uRigidBody::getRigidBodyNum() const { return mpResource ? mpResource->getBodyCount() : 0; }

RigidBody* uRigidBody::getRigidBody(u32 i) const {
    return mpRigidBodies && i < getRigidBodyNum() ? mpRigidBodies[i] : nullptr;
}

s32 uRigidBody::getBodyIndexByJoint(s32 joint) const { return joint < 0 ? 0 : mBodyByJoint[joint & 255]; }

const ZtMatrix* uRigidBody::jointMatrix(u32 joint) const {
    // A model gives the joint's world matrix, or its own for -1 and for a
    // number it does not have; any other coordinate unit its own.
    const ZtMatrix* m = mpTarget->getJointMatrix(s32(joint));
    return m ? m : &mpTarget->mWmat;
}

void uRigidBody::clearPartsDisp() {
    if (mpModel) mpModel->setAllParts(false);
}

void uRigidBody::orPartsDisp(const u32 mask[4]) {
    if (!mpModel) return;
    for (u32 i = 0; i < 128; ++i)
        if ((mask[i / 32] >> (i % 32)) & 1u) mpModel->setPartOn(i, true);
}

void uRigidBody::freeArrays() {
    delete[] mpRigidBodies;
    delete[] mpPrevBodyFlags;
    delete[] mpBodyOffsets;
    delete[] mpPoseBuffer;
    delete[] mpSleepContacts;
    mpSleepContacts = nullptr;
    mpRigidBodies = nullptr;
    mpPrevBodyFlags = nullptr;
    mpBodyOffsets = nullptr;
    mpPoseBuffer = mpPose = mpPosePrev = mpPosePrev2 = nullptr;
}

bool uRigidBody::setResource(rRigidBody* resource, f32 scale) {
    release();
    if (!mpTarget || !resource) return false;
    const u32 n = resource->getBodyCount();
    // Bodies past 127 could not be found by joint: such a resource is
    // refused rather than half served.
    if (n == 0 || n > MAX_BODIES) return false;
    resource->addRef();
    mpResource = resource;
    mCreateMode = 0;
    mBodyScale = scale;
    if (scale == 1.f) {
        mpTarget->mScale = {resource->mHeader.mScale[0], resource->mHeader.mScale[1], resource->mHeader.mScale[2], 0.f};
    } else {
        mModeFlags |= MODE_SCALED;
        mpTarget->mScale = {scale, scale, scale, 0.f};
    }
    mpTarget->calcLocalMatrix();
    mpTarget->updateWorldMatrix();
    mpRigidBodies = new (std::nothrow) RigidBody*[n]();
    mpPrevBodyFlags = new (std::nothrow) u32[n]();
    mpBodyOffsets = new (std::nothrow) Vec4[n]();
    mpPoseBuffer = new (std::nothrow) BodyPose[3 * n];
    mpSleepContacts = new (std::nothrow) SleepContactRecord[n]();
    if (!mpRigidBodies || !mpPrevBodyFlags || !mpBodyOffsets || !mpPoseBuffer || !mpSleepContacts) {
        freeArrays();
        mpResource->release();
        mpResource = nullptr;
        return false;
    }
    mpPose = mpPoseBuffer;
    mpPosePrev = mpPoseBuffer + n;
    mpPosePrev2 = mpPoseBuffer + 2 * n;
    if (!createBodies(mCreateMode)) return false;
    if (mModeFlags & MODE_PARTS_DISP) {
        clearPartsDisp();
        for (u32 i = 0; i < 128; ++i)
            if (resource->isPartOn(i) && mpModel) mpModel->setPartOn(i, true);
    }
    return true;
}

bool uRigidBody::createBodies(u32 mode) {
    System* world = System::getInstance();
    if (!world || !mpResource || !mpRigidBodies || !mpTarget) return false;
    const u32 shapeMask = (mModeFlags & MODE_SCALED) ? 7u : 1u;
    const bool scaled = (mModeFlags & MODE_SCALED) != 0;
    const f32 s = mBodyScale;
    for (u32 j = 0; j < 255; ++j) mBodyByJoint[j] = -1;
    if (mModeFlags & MODE_PARTS_DISP) clearPartsDisp();
    bool result = false;
    bool failed = false;
    u32 group = 0;
    bool first = true;
    world->mBodyCreationLock.enter();
    const u32 n = mpResource->getBodyCount();
    for (u32 i = 0; i < n; ++i) {
        const rRigidBody::Body& e = *mpResource->getBody(i);
        if (mode >= 32 || ((e.mModeMask >> mode) & 1u) == 0) {
            if (mpRigidBodies[i]) mpRigidBodies[i]->release();
            mpRigidBodies[i] = nullptr;
            continue;
        }
        if (mpRigidBodies[i]) continue;
        RigidBody* body = world->createBody();
        if (!body) {
            failed = true;
            break;
        }
        mpRigidBodies[i] = body;
        if (first) {
            group = body->mpFilter->groupId;
            first = false;
        } else {
            body->mpFilter->groupId = group;
        }
        body->mpFilter->sameGroupMaskA = e.mSameGroupMaskA;
        body->mpFilter->sameGroupMaskB = e.mSameGroupMaskB;
        body->mpFilter->maskA1 = e.mMaskA1;
        body->mpFilter->maskB1 = e.mMaskB1;
        body->mpFilter->maskA2 = e.mMaskA2;
        body->mpFilter->maskB2 = e.mMaskB2;
        RigidBodyDesc desc;
        desc.inertiaScale = world->mInertiaScale;
        desc.shapes.collisionMaskA = e.mCollisionMaskA;
        desc.shapes.collisionMaskB = e.mCollisionMaskB;
        if (mModeFlags & MODE_PARTS_DISP) orPartsDisp(e.mPartsMask);
        const rRigidBody::Shape* shapes = mpResource->getShapes(i);
        const u32 firstShape = mpResource->getFirstShape(i);
        for (u32 k = 0; shapes && k < e.mShapeNum; ++k) {
            const rRigidBody::Shape& sh = shapes[k];
            u32 words = 0;
            const f32* g = mpResource->getGeometry(firstShape + k, &words);
            const u32 flags = sh.mFlags & shapeMask;
            const u32 material = u32(s32(sh.mMaterial));
            const f32 f = scaled ? s : 1.f;
            switch (sh.mKind) {
                case rRigidBody::KIND_SPHERE: {
                    if (!g || words < 4) break;
                    ZtSphere sp;
                    sp.pos = ZtVector3(g[0] * f, g[1] * f, g[2] * f);
                    sp.r = g[3] * f;
                    desc.addSphere(sp, sh.mDensity, material, flags);
                    break;
                }
                case rRigidBody::KIND_CAPSULE:
                case rRigidBody::KIND_CYLINDER: {
                    if (!g || words < 7) break;
                    const ZtVector3 p0(g[0] * f, g[1] * f, g[2] * f), p1(g[3] * f, g[4] * f, g[5] * f);
                    if (sh.mKind == rRigidBody::KIND_CAPSULE) {
                        ZtCapsule c;
                        c.p0 = p0;
                        c.p1 = p1;
                        c.r = g[6] * f;
                        desc.addCapsule(c, sh.mDensity, material, flags);
                    } else {
                        ZtCylinder c;
                        c.p0 = p0;
                        c.p1 = p1;
                        c.r = g[6] * f;
                        desc.addCylinder(c, sh.mDensity, material, flags);
                    }
                    break;
                }
                case rRigidBody::KIND_BOX: {
                    if (!g || words < 15) break;
                    ZtOBB b;
                    b.coord = ZtMatrix::identity();
                    b.extent = ZtVector3(g[0] * f, g[1] * f, g[2] * f);
                    for (u32 r = 0; r < 3; ++r) b.coord.setRow(r, {g[3 + 3 * r], g[4 + 3 * r], g[5 + 3 * r], 0.f});
                    b.coord.setRow(3, {g[12] * f, g[13] * f, g[14] * f, 1.f});
                    desc.addBox(b, sh.mDensity, material, flags);
                    break;
                }
                default: break; // named entries and unknown kinds make no shape
            }
        }
        Vec4 offset{e.mOffset[0], e.mOffset[1], e.mOffset[2], 0.f};
        if (!scaled) {
            desc.mass.set(e.mMass);
            ZtMatrix t = ZtMatrix::identity();
            for (u32 r = 0; r < 3; ++r)
                for (u32 c = 0; c < 3; ++c) t.m[r][c] = e.mInertia[r * 3 + c];
            desc.tensor.set(t);
        } else {
            offset = scale3(offset, s);
        }
        mpBodyOffsets[i] = offset;
        ZtMatrix m = *jointMatrix(e.mJoint);
        for (u32 r = 0; r < 3; ++r) normaliseRow4(&m, r, 0.f);
        desc.position = placeOffset(m, offset);
        desc.orientation = quatOfRows(m);
        desc.linearVelocity = {e.mLinearVelocity[0] * 100.f, e.mLinearVelocity[1] * 100.f,
                               e.mLinearVelocity[2] * 100.f, 0.f};
        desc.angularVelocity = {e.mAngularVelocity[0], e.mAngularVelocity[1], e.mAngularVelocity[2], 0.f};
        desc.flags = e.mFlags;
        desc.maxLinearSpeed = e.mMaxLinearSpeed * 100.f * world->mStepLength;
        desc.maxAngularSpeed = e.mMaxAngularSpeed * world->mStepLength;
        desc.linearDamping = e.mLinearDamping;
        desc.angularDamping = e.mAngularDamping;
        desc.staticFriction = e.mStaticFriction;
        desc.kineticFriction = e.mKineticFriction;
        desc.restitution = e.mRestitution;
        body->setup(desc);
        body->mpOwner = this;
        mpPrevBodyFlags[i] = e.mFlags;
        mpSleepContacts[i] = SleepContactRecord();
        mBodyByJoint[e.mJoint & 255] = s8(i);
        result = true;
    }
    world->mBodyCreationLock.leave();
    if (failed) {
        release();
        return false;
    }
    return result;
}

void uRigidBody::capturePose(Vec4* linearOut, Vec4* angularOut, bool refresh) {
    if (!mpResource || !mpPoseBuffer || !mpTarget) return;
    const sMain* main = sMain::get();
    const f32 rate = main && main->mDeltaTime != 0.f ? main->mFps / main->mDeltaTime : 0.f;
    BodyPose* const oldPose = mpPose;
    mpPose = mpPosePrev2;
    mpPosePrev2 = mpPosePrev;
    mpPosePrev = oldPose;
    if (refresh) {
        if (mpModel) mpModel->updateWorldMatrix();
        else mpTarget->updateWorldMatrix();
    }
    const u32 n = getRigidBodyNum();
    for (u32 i = 0; i < n; ++i) {
        // Joint -1 and joints the model lacks take the target's own matrix.
        ZtMatrix m = *jointMatrix(mpResource->getBody(i)->mJoint);
        mpPose[i].position = placeOffset(m, mpBodyOffsets[i]);
        for (u32 r = 0; r < 3; ++r) normaliseRow3(&m, r);
        mpPose[i].orientation = normaliseOrZero(quatOfRows(m));
    }
    if (!(mModeFlags & MODE_POSE_PRIMED)) {
        for (u32 i = 0; i < n; ++i) mpPosePrev[i] = mpPosePrev2[i] = mpPose[i];
        mModeFlags |= MODE_POSE_PRIMED;
    }
    for (u32 i = 0; i < n; ++i) {
        linearOut[i] = scale3(sub3(mpPose[i].position, mpPosePrev[i].position), rate);
        Quat d = normaliseOrZero(qmul(normaliseOrZero(qconj(mpPosePrev[i].orientation)), mpPose[i].orientation));
        if (d.w < 0.f) d = {-d.x, -d.y, -d.z, -d.w};
        const f32 s2 = 1.f - d.w * d.w;
        const f32 s = s2 > 0.f ? std::sqrt(s2) : 0.f;
        const f32 factor = s > 0.f ? 2.f * std::acos(d.w > 1.f ? 1.f : d.w) / s : 0.f;
        const Vec4 a{d.x * factor, d.y * factor, d.z * factor, 0.f};
        const ZtMatrix& m = *jointMatrix(mpResource->getBody(i)->mJoint);
        angularOut[i] = scale3(rotateRows(m, a), rate);
    }
}

void uRigidBody::move() {
    if (!(mModeFlags & MODE_FOLLOW) || !mpRigidBodies) return;
    Vec4 linear[256], angular[256];
    capturePose(linear, angular, !(mModeFlags & MODE_NO_REFRESH));
    const u32 n = getRigidBodyNum();
    for (u32 i = 0; i < n; ++i) {
        RigidBody* b = mpRigidBodies[i];
        if (!b || (b->mpFlags->mirror & BODY_DISABLED)) continue;
        b->setState(mpPose[i].position, mpPose[i].orientation, linear[i], angular[i]);
    }
}

void uRigidBody::moveAfter() {
    if (!mpRigidBodies || !mpTarget) return;
    const u32 state = mpTarget->getBeFlag();
    if (state != cUnit::STATE_CREATED && state != cUnit::STATE_ACTIVE) {
        kill();
        return;
    }
    const u32 n = getRigidBodyNum();
    for (u32 i = 0; i < n; ++i) {
        RigidBody* b = mpRigidBodies[i];
        if (!b) continue;
        const Quat q = b->getOrientation();
        const Vec4 p = b->getPosition();
        const Vec4 at = sub3(p, qrotate(q, mpBodyOffsets[i]));
        const u32 joint = mpResource->getBody(i)->mJoint;
        if (mpModel && joint != 0xFFFFFFFFu) {
            uModel::Joint* j = mpModel->getJoint(joint);
            if (!j) continue;
            ZtMatrix m = quatRows(q);
            m.setRow(3, {at.x, at.y, at.z, 1.f});
            j->mWmat = m;
        } else {
            mpTarget->mQuat = q;
            mpTarget->mPos = at;
            mpTarget->calcLocalMatrix();
            mpTarget->updateWorldMatrix();
        }
    }
}

void uRigidBody::snapToModel() {
    mModeFlags &= ~MODE_POSE_PRIMED;
    if (!mpRigidBodies || !mpTarget) return;
    const u32 n = getRigidBodyNum();
    for (u32 i = 0; i < n; ++i) {
        RigidBody* b = mpRigidBodies[i];
        if (!b) continue;
        const ZtMatrix& raw = *jointMatrix(mpResource->getBody(i)->mJoint);
        ZtMatrix m = raw;
        for (u32 r = 0; r < 3; ++r) normaliseRow4(&m, r, 1.1920929e-07f);
        const Quat q = normaliseOrZero(quatOfRows(m));
        b->setState(placeOffset(raw, mpBodyOffsets[i]), q, Vec4{}, Vec4{});
    }
}

void uRigidBody::leaveWorldAll() {
    for (u32 i = 0; mpRigidBodies && i < getRigidBodyNum(); ++i)
        if (mpRigidBodies[i]) mpRigidBodies[i]->leaveWorld();
}

void uRigidBody::rejoinWorldAll() {
    mModeFlags &= ~MODE_POSE_PRIMED;
    for (u32 i = 0; mpRigidBodies && i < getRigidBodyNum(); ++i)
        if (mpRigidBodies[i]) mpRigidBodies[i]->rejoinWorld();
}

void uRigidBody::release() {
    releaseSound();
    if (mpResource) {
        for (u32 i = 0; mpRigidBodies && i < getRigidBodyNum(); ++i)
            if (mpRigidBodies[i]) mpRigidBodies[i]->release();
        mpResource->release();
        mpResource = nullptr;
    }
    freeArrays();
    mModeFlags &= ~MODE_POSE_PRIMED;
}

void uRigidBody::kill() {
    if (mpSoundWorld) mpSoundWorld->removeStepCallback(this, &contactSoundCallback);
    mpSoundWorld = nullptr;
    cUnit::kill();
}

// ---------------------------------------------------------------------------
// Contact sounds

void uRigidBody::contactSoundCallback(void* unit, System&) { static_cast<uRigidBody*>(unit)->contactSoundStep(); }

void uRigidBody::setSoundList(cResource* list, uintptr_t callback, uintptr_t callbackData) {
    if (list) list->addRef();
    releaseSound();
    if (list) {
        mSound.install(list, callback, callbackData);
        if (System* world = System::getInstance()) {
            world->registerStepCallback(this, &contactSoundCallback);
            mpSoundWorld = world;
        }
        list->release();
    }
}

void uRigidBody::releaseSound() {
    if (mpSoundWorld) mpSoundWorld->removeStepCallback(this, &contactSoundCallback);
    mpSoundWorld = nullptr;
    mSound.clear();
}

void uRigidBody::playContactSound(s32 keyMaterial, u8 targetMaterial, u32 added, f32 force, f32 speed,
                                  f32 revolution, uModel* model, s32 jointNo, void* owner) {
    mSound.playContact(keyMaterial, targetMaterial, added, force, speed, revolution, model, jointNo, owner);
}

namespace {

f32 length(const f64 v[3]) { return f32(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])); }

void accumulate(f64 sum[3], const Vec4& v) {
    sum[0] += v.x;
    sum[1] += v.y;
    sum[2] += v.z;
}

} // namespace

void uRigidBody::contactSoundStep() {
    System* world = mpSoundWorld;
    if (!world || !mSound.getList() || !mpRigidBodies || !mpResource) return;
    const u32 maxBodies = world->mMaxBodies;
    const u32 n = getRigidBodyNum();
    for (u32 i = 0; i < n; ++i) {
        RigidBody* body = mpRigidBodies[i];
        if (!body) continue;
        const u32 b = body->mIndex;
        const s32 joint = s32(mpResource->getBody(i)->mJoint);
        const bool wasAsleep = (mpPrevBodyFlags[i] & BODY_ASLEEP) != 0;
        // The flags the step wrote: the pass runs right after the step, and
        // the game-side copy learns of the world's sleeping only later.
        const bool asleep = (body->mpFlags->current & BODY_ASLEEP) != 0;
        SleepContactRecord& rec = mpSleepContacts[i];
        // Only the contact entries of the body's neighbour list: its joint
        // entries come first and name joints, not contact blocks.
        const u32 first = b < maxBodies ? world->mpNeighbourJoints[b] : 0;
        const u32 count = b < maxBodies ? world->mpNeighbourCount[b] : 0;
        const u32* list = world->mpNeighbours + size_t(b) * 16;
        if (wasAsleep && !asleep) {
            for (u32 k = 0; k < rec.count; ++k)
                if (PhysicsSoundBinding* s = mSound.bindingFor(rec.key[k]))
                    s->play(nPhysicsSound::KIND_FIRST, rec.target[k], 0.f, mpModel, joint, body);
        } else if (!wasAsleep && asleep) {
            rec.count = 0;
            for (u32 e = first; e < count && rec.count < SleepContactRecord::MAX; ++e) {
                const ContactManifold* block = world->getContactBlock(list[e] >> 16);
                if (!block || block->count() == 0) continue;
                const s32 own = block->bodyIndexA == b ? block->shapeIdA : block->shapeIdB;
                s32 other = block->bodyIndexA == b ? block->shapeIdB : block->shapeIdA;
                if (other >= s32(maxBodies)) other -= s32(maxBodies);
                bool seen = false;
                for (u32 k = 0; k < rec.count; ++k) seen |= rec.key[k] == s8(own) && rec.target[k] == u8(other);
                if (seen) continue;
                if (PhysicsSoundBinding* s = mSound.bindingFor(own)) {
                    s->play(nPhysicsSound::KIND_FINISH, u8(other), 0.f, mpModel, joint, body);
                    rec.key[rec.count] = s8(own);
                    rec.target[rec.count] = u8(other);
                    ++rec.count;
                }
            }
        } else if (!wasAsleep && !asleep) {
            for (u32 e = first; e < count; ++e) {
                const ContactManifold* block = world->getContactBlock(list[e] >> 16);
                if (!block || block->count() == 0) continue;
                const u32 points = block->count() < 4 ? block->count() : 4;
                const u32 added = block->state & 0xFFFFFFu;
                const u32 otherIndex = list[e] & 0xFFFF;
                f64 rel[3] = {}, spin[3] = {};
                f64 force = 0.0;
                if (otherIndex < maxBodies) {
                    RigidBody* a = &world->mpBodies[block->bodyIndexA];
                    RigidBody* bb = &world->mpBodies[block->bodyIndexB];
                    s32 own, other;
                    if (block->bodyIndexA == b) {
                        own = block->shapeIdA;
                        other = block->shapeIdB;
                    } else {
                        if (block->shapeIdA == block->shapeIdB && a->mpFilter->groupId == bb->mpFilter->groupId)
                            continue;
                        own = block->shapeIdB;
                        other = block->shapeIdA;
                    }
                    if (!mpContactSoundFilter(u32(other))) continue;
                    for (u32 p = 0; p < points; ++p) {
                        accumulate(rel, sub3(a->getPointVelocity(block->armA[p]), bb->getPointVelocity(block->armB[p])));
                        force += block->points[p][0].axis.w;
                        accumulate(spin, body->getAngularVelocity());
                    }
                    playContactSound(own, u8(other), added, f32(force), length(rel) / f32(points),
                                     length(spin) / f32(points), mpModel, joint, body);
                } else {
                    const s32 own = block->shapeIdA;
                    const u32 stage = block->shapeIdB >= maxBodies ? block->shapeIdB - maxBodies : 0;
                    for (u32 p = 0; p < points; ++p) {
                        accumulate(rel, body->getPointVelocity(block->armA[p]));
                        force += block->points[p][0].axis.w;
                        accumulate(spin, body->getAngularVelocity());
                    }
                    const f32 speed = length(rel) / f32(points), revolution = length(spin) / f32(points);
                    if (mpContactSoundFilter(stage))
                        playContactSound(own, u8(stage), added, f32(force), speed, revolution, mpModel, joint, body);
                    world->stageSound(stage, u32(own), added, f32(force), speed, revolution, mpModel, joint, body);
                }
            }
        }
        mpPrevBodyFlags[i] = body->mpFlags->current;
    }
}
