// Motion layers of the animated model: starting a motion, the per-layer
// set-up, the frame advance with its end, loop and overrun rules, sequence
// flags and key-frame values; the start pass, track binding, root motion and
// the blending of the layers into the joints.
#include "framework/ZtAllocator.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "model/ModelMath.h"
#include "model/rModel.h"
#include "model/rMotionList.h"
#include "model/uModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace zmodel;

namespace {

u32 le32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
f32 asF32(u32 v) {
    f32 f;
    std::memcpy(&f, &v, 4);
    return f;
}
u32 asU32(f32 f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}

constexpr u32 kKeyFrameTrackSize = 12;
constexpr u32 kKeyFrameKeySize = 16;
// Loop wraps one advance may take; a frame beyond that many spans lands on
// the loop frame.
constexpr u32 kWrapMax = 1u << 16;

// Row vector times the rotation matrix of q.
ZtVector4 rowTimes(const ZtVector4& v, const ZtVector4& q) {
    ZtMatrix m;
    quatToMatrix(&m, q, {});
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.f};
}

// The rotation matrix of q times a column vector.
ZtVector4 matTimes(const ZtVector4& q, const ZtVector4& v) {
    ZtMatrix m;
    quatToMatrix(&m, q, {});
    return {m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z, m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
            m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z, 0.f};
}

ZtVector4 zero4() { return {0.f, 0.f, 0.f, 0.f}; }

void mirrorRoot(u32 attr, ZtVector4* t, ZtVector4* q) {
    if ((attr & 0x8100) == 0) return;
    t->x = -t->x;
    q->y = -q->y;
    q->z = -q->z;
}

// Property accessors.
u32 getMotionNoP(uModel::Motion* m) { return m->mMotionNo; }
void setMotionNoP(uModel::Motion* m, u32 v) {
    m->mMotionNo = u16(v);
    m->mState |= 0x0002;
    m->mInterCount = m->mInterFrame;
    if (m->mInterFrame != 0.f) m->mState |= 0x0100;
}
f32 getFrameP(uModel::Motion* m) { return m->mFrame; }
void setFrameP(uModel::Motion* m, f32 v) { m->mNextFrame = m->mFrame = v; }
u32 getKeyFrameNumP(uModel::Motion* m) { return m->mKeyFrameNum; }
bool hasKeyFrameP(uModel::Motion* m, u32 i) { return m->hasKeyFrame(i); }
u32 keyFrameP(uModel::Motion* m, u32 i) { return m->getKeyFrame(i); }
u32 prevKeyFrameP(uModel::Motion* m, u32 i) { return m->getPrevKeyFrame(i); }
u32 keyFrameWorkP(uModel::Motion* m, u32 i) { return m->getKeyFrameWork(i); }

} // namespace

// ---------------------------------------------------------------------------
// The layer record

uModel::Motion::Motion() = default;

uModel::Motion::~Motion() { freeJointCursors(); }

void uModel::Motion::freeJointCursors() {
    if (mpJointCursor != nullptr) ZtDTI::getAllocator(&Motion::DTI)->free(mpJointCursor);
    mpJointCursor = nullptr;
}

void uModel::Motion::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    list->addProperty(P::accessor<&getMotionNoP, &setMotionNoP>("mMotionNo", P::TYPE_U32, this));
    list->addProperty(P::accessor<&getMotionNoP, &setMotionNoP>("mMotionNoHex", P::TYPE_U32 | 0x20000, this));
    list->addProperty(P::accessor<&getFrameP, &setFrameP>("mFrame", P::TYPE_F32, this));
    list->addProperty(P::member("mFrameMax", P::TYPE_F32 | 0x10000, this, &mFrameMax));
    list->addProperty(P::member("mSpeed", P::TYPE_F32, this, &mSpeed));
    list->addProperty(P::member("mBlend", P::TYPE_F32, this, &mBlend));
    list->addProperty(P::member("mInterCount", P::TYPE_F32 | 0x10000, this, &mInterCount));
    list->addProperty(P::member("mInterFrame", P::TYPE_F32, this, &mInterFrame));
    list->addProperty(P::member("mLoopFrame", P::TYPE_F32, this, &mLoopFrame));
    list->addProperty(P::member("mState", P::TYPE_U16 | 0x30000, this, &mState));
    list->addProperty(P::member("mAttr", P::TYPE_U32 | 0x8000000, this, &mAttr));
    list->addProperty(P::member("mInterCurve", P::TYPE_EASECURVE, this, &mInterCurve));
    list->addProperty(P::memberArray("mSequence", P::TYPE_U32 | 0x8000000, this, mSequence));
    list->addProperty(P::memberArray("mPrevSequence", P::TYPE_U32 | 0x8000000, this, mPrevSequence));
    list->addProperty(P::accessor<&getKeyFrameNumP, nullptr>("KeyFrameNum", P::TYPE_U32 | 0x30000, this));
    list->addProperty(P::arrayAccessor<&hasKeyFrameP, nullptr, &getKeyFrameNumP, nullptr>("HasKeyFrame", P::TYPE_BOOL, this));
    list->addProperty(P::arrayAccessor<&keyFrameP, nullptr, &getKeyFrameNumP, nullptr>("KeyFrame", P::TYPE_U32, this));
    list->addProperty(P::arrayAccessor<&prevKeyFrameP, nullptr, &getKeyFrameNumP, nullptr>("PrevKeyFrame", P::TYPE_U32, this));
    list->addProperty(P::arrayAccessor<&keyFrameWorkP, nullptr, &getKeyFrameNumP, nullptr>("KeyFrameWork", P::TYPE_U16, this));
    list->addProperty(P::member("mPrevTrans", P::TYPE_VECTOR3 | 0x10000, this, &mPrevTrans));
    list->addProperty(P::member("mPrevQuat", P::TYPE_QUATERNION | 0x10000, this, &mPrevQuat));
    list->addProperty(P::member("mBaseTrans", P::TYPE_VECTOR3 | 0x10000, this, &mBaseTrans));
    list->addProperty(P::member("mBaseQuat", P::TYPE_QUATERNION | 0x10000, this, &mBaseQuat));
}

u32 uModel::Motion::getSequenceBits(u32 track, s32 from, s32 to) const {
    if (track >= 4 || mpSequenceTrack[track] == nullptr || mpList == nullptr) return 0;
    const u8* seq = mpSequenceTrack[track];
    const s32 count = s32(le32(seq + 64));
    const u8* segs = mpList->getSegments(seq);
    if (count < 1 || segs == nullptr) return 0;
    u32 bits = 0;
    s64 end = 0;
    for (s32 i = 0; i < count; ++i) {
        end += s32(le32(segs + 8 * i + 4));
        if (end > from) bits |= le32(segs + 8 * i);
        if (end > to) break;
    }
    return bits;
}

bool uModel::Motion::hasKeyFrame(u32 i) const {
    if (i >= mKeyFrameNum || mpKeyFrameTrack == nullptr) return false;
    return le32(mpKeyFrameTrack + i * kKeyFrameTrackSize + 4) != 0;
}

u32 uModel::Motion::getKeyFrameWork(u32 i) const {
    if (i >= mKeyFrameNum || mpKeyFrameTrack == nullptr) return 0;
    return le32(mpKeyFrameTrack + i * kKeyFrameTrackSize) >> 8;
}

u32 uModel::Motion::getKeyFrame(u32 i) const {
    return i < mKeyFrameNum && mpKeyFrameWork != nullptr ? mpKeyFrameWork[i].mValue : 0;
}

u32 uModel::Motion::getPrevKeyFrame(u32 i) const {
    return i < mKeyFrameNum && mpKeyFrameWork != nullptr ? mpKeyFrameWork[i].mPrev : 0;
}

f32 uModel::Motion::getKeyFrameF32(u32 i) const {
    return i < mKeyFrameNum && mpKeyFrameWork != nullptr ? asF32(mpKeyFrameWork[i].mValue) : 0.f;
}

void uModel::Motion::sampleKeyFrames(f32 f) {
    if (mpKeyFrameWork == nullptr || mpKeyFrameTrack == nullptr || mpList == nullptr) return;
    for (u32 i = 0; i < mKeyFrameNum && i < mSlotNum; ++i) {
        KeyFrameSlot& slot = mpKeyFrameWork[i];
        const u8* desc = mpKeyFrameTrack + i * kKeyFrameTrackSize;
        const u32 kind = le32(desc) & 0xFF;
        const u32 count = le32(desc + 4);
        const u8* keys = mpList->getCurveKeys(desc);
        if (count == 0 || keys == nullptr) {
            slot.mValue = 0;
            continue;
        }
        auto key = [&](u32 k) { return keys + k * kKeyFrameKeySize; };
        auto frameOf = [&](u32 k) { return f32((le32(key(k)) >> 8) & 0xFFFF); };
        auto raw = [&](u32 k) { return le32(key(k) + 4); };
        if (count == 1) {
            slot.mValue = raw(0);
            continue;
        }
        const u32 last = count - 1;
        u32 idx = std::min(slot.mIndex, last);
        if (frameOf(idx) > f) {
            if (idx == 0) {
                slot.mValue = raw(0);
                continue;
            }
            idx = 0;
            if (frameOf(0) > f) {
                slot.mIndex = 0;
                slot.mValue = raw(0);
                continue;
            }
        } else if (idx == last) {
            slot.mValue = raw(last);
            continue;
        }
        bool done = false;
        while (f > frameOf(idx + 1)) {
            ++idx;
            if (idx == last) {
                slot.mIndex = last;
                slot.mValue = raw(last);
                done = true;
                break;
            }
        }
        if (done) continue;
        slot.mIndex = idx;
        const f32 span = frameOf(idx + 1) - frameOf(idx);
        const f32 t = span != 0.f ? (f - frameOf(idx)) / span : 0.f;
        const u32 mode = le32(key(idx)) & 0xFF;
        const f32 m0 = asF32(le32(key(idx) + 8)), m1 = asF32(le32(key(idx) + 12));
        if (mode == 0) {
            slot.mValue = raw(idx);
        } else if (mode == 1 || mode == 2) {
            if (kind == 0) {
                const s32 p0 = s32(raw(idx)), p1 = s32(raw(idx + 1));
                const f32 a = f32(p0), b = f32(p1);
                const f32 v = mode == 1 ? (b - a) * t
                                        : m0 * t + (3.f * b - 3.f * a - 2.f * m0 - m1) * t * t +
                                              (2.f * a - 2.f * b + m0 + m1) * t * t * t;
                slot.mValue = u32(p0) + u32(truncSat(v));
            } else if (kind == 1) {
                const f32 a = asF32(raw(idx)), b = asF32(raw(idx + 1));
                const f32 v = mode == 1 ? a + (b - a) * t
                                        : a + m0 * t + (3.f * b - 3.f * a - 2.f * m0 - m1) * t * t +
                                              (2.f * a - 2.f * b + m0 + m1) * t * t * t;
                slot.mValue = asU32(v);
            } else {
                slot.mValue = 0;
            }
        } else {
            slot.mValue = 0;
        }
    }
}

// ---------------------------------------------------------------------------
// Starting a motion

bool uModel::setLayerMotion(u32 layer, u32 motionId, f32 interFrames, f32 startFrame, f32 speed, u32 attr) {
    if (layer >= LAYER_NUM) return false;
    Motion& m = mMotion[layer];
    const f32 effective = (attr & 0x20000) ? m.mOverrun + startFrame : startFrame;
    m.mInterFrame = interFrames;
    m.mState = 0x0002;
    m.mPrevState = 0x0002;
    if (layer == 0 && m.mMotionNo == NO_MOTION) {
        m.mInterCount = 0.f;
        m.mInterRate = 0.f;
    } else {
        m.mInterCount = interFrames;
        m.mInterRate = 1.f;
        m.mState = 0x0102;
    }
    m.mMotionNo = u16(motionId);
    m.mSpeed = speed;
    m.mAttr = attr;
    m.mBlend = 1.f;
    m.mLoopFrame = 0.f;
    const rMotionList* list = nullptr;
    const u8* motion = getMotion(motionId, &list);
    if (mpModel != nullptr && motion != nullptr) {
        m.mpList = list;
        const u32 frames = rMotionList::getFrameNum(motion);
        m.mFrameMax = frames != 0 ? f32(frames - 1) : 0.f;
        const f32 from = std::clamp(startFrame, 0.f, m.mFrameMax);
        const f32 to = std::min(effective, m.mFrameMax);
        if (rMotionList::getLoopFrame(motion) < 0) m.mAttr |= 0x4;
        m.mNextFrame = m.mFrame = to;
        m.mStartFrame = startFrame;
        for (u32 k = 0; k < 4; ++k) {
            m.mpSequenceTrack[k] = list->getSequence(motion, k);
            m.mSequence[k] = m.getSequenceBits(k, truncSat(from), truncSat(to));
        }
        for (u32 s = 0; s < m.mSlotNum && m.mpKeyFrameWork != nullptr; ++s) {
            m.mpKeyFrameWork[s].mPrev = m.mpKeyFrameWork[s].mValue;
            m.mpKeyFrameWork[s].mValue = 0;
            m.mpKeyFrameWork[s].mIndex = 0;
        }
        m.mKeyFrameNum = std::min(rMotionList::getCurveNum(motion), m.mSlotNum);
        m.mpKeyFrameTrack = list->getCurve(motion, 0);
        m.sampleKeyFrames(f32(truncSat(to)));
        return true;
    }
    m.mAttr &= ~(0x40u | 0x4000u | 0x100000u);
    m.mNextFrame = m.mStartFrame = m.mFrame = m.mFrameMax = 0.f;
    std::memset(m.mSequence, 0, sizeof(m.mSequence));
    m.mMotionNo = NO_MOTION;
    m.mKeyFrameNum = 0;
    m.mpKeyFrameTrack = nullptr;
    for (u32 s = 0; s < m.mSlotNum && m.mpKeyFrameWork != nullptr; ++s) m.mpKeyFrameWork[s].mIndex = 0;
    return false;
}

void uModel::sampleRoot(Motion& L, f32 frame, ZtVector4* t, ZtVector4* q) {
    *t = L.mRootTransCursor.mpTrack != nullptr ? L.mRootTransCursor.evaluate(frame) : zero4();
    t->w = 0.f;
    *q = L.mRootQuatCursor.mpTrack != nullptr ? L.mRootQuatCursor.evaluate(frame) : quatIdentity();
}

void uModel::setupLayer(u32 index) {
    Motion& L = mMotion[index];
    const rMotionList* list = nullptr;
    const u8* motion = getMotion(L.mMotionNo, &list);
    if (motion == nullptr) return;
    L.mpList = list;
    L.mRootTransCursor.clear();
    L.mRootQuatCursor.clear();
    const u32 frames = rMotionList::getFrameNum(motion);
    L.mFrameMax = frames != 0 ? f32(frames - 1) : 0.f;
    for (u32 k = 0; k < 4; ++k) L.mpSequenceTrack[k] = list->getSequence(motion, k);
    L.mKeyFrameNum = std::min(rMotionList::getCurveNum(motion), L.mSlotNum);
    L.mpKeyFrameTrack = list->getCurve(motion, 0);
    const s32 loop = rMotionList::getLoopFrame(motion);
    if (loop < 0) {
        L.mAttr |= 0x4;
        L.mLoopFrame = 0.f;
    } else {
        L.mLoopFrame = f32(loop);
    }
    const u32 flagByte = rMotionList::getFlags(motion) & 0xFF;
    if (flagByte & 1) L.mAttr |= 0x4000;
    if (flagByte & 2) L.mAttr |= 0x100000;
    bindTracks(L, list, motion);
    ZtVector4 ta, qa, tb, qb;
    sampleRoot(L, L.mLoopFrame, &ta, &qa);
    sampleRoot(L, L.mFrameMax, &tb, &qb);
    L.mBaseTrans = (L.mAttr & 0x8) ? zero4() : tb - ta;
    L.mBaseTrans.w = 0.f;
    L.mBaseQuat = (L.mAttr & 0x1000) ? quatIdentity() : quatMul(quatInverse(qa), qb);
    if (L.mAttr & 0x8100) {
        L.mBaseTrans.x = -L.mBaseTrans.x;
        L.mBaseQuat.y = -L.mBaseQuat.y;
        L.mBaseQuat.z = -L.mBaseQuat.z;
    }
    ZtVector4 t, q;
    if (L.mAttr & 0x400) {
        const f32 f = L.mNextFrame - L.mSpeed * mDeltaTime;
        if (f > 0.f)
            sampleRoot(L, f, &t, &q);
        else
            t = zero4(), q = quatIdentity();
        mirrorRoot(L.mAttr, &t, &q);
    } else if (L.mAttr & 0x2) {
        t = zero4(), q = quatIdentity();
    } else if (L.mAttr & 0x10000) {
        sampleRoot(L, L.mStartFrame, &t, &q);
        mirrorRoot(L.mAttr, &t, &q);
        q = quatMul(q, quatInverse(L.mRootStepQuat));
        t = t - rowTimes(L.mRootStepTrans, q);
    } else {
        sampleRoot(L, L.mNextFrame, &t, &q);
        mirrorRoot(L.mAttr, &t, &q);
    }
    t.w = 0.f;
    L.mPrevTrans = t;
    L.mPrevQuat = q;
}

void uModel::bindTracks(Motion& L, const rMotionList* list, const u8* motion) {
    const u32 n = rMotionList::getTrackNum(motion);
    for (u32 t = 0; t < n; ++t) {
        const u8* track = list->getTrack(motion, t);
        const u8 component = track[1], type = track[2], number = track[3];
        const u8 index = number != NO_JOINT ? mpJointNoTable[number] : NO_JOINT;
        const bool hasJoint = index < mJointNum && L.mpJointCursor != nullptr;
        switch (component) {
        case 0:
            if (hasJoint) L.mpJointCursor[index].mRot.set(list, motion, track);
            break;
        case 1:
            if (hasJoint) L.mpJointCursor[index].mTrans.set(list, motion, track);
            break;
        case 2:
            if (hasJoint) {
                L.mpJointCursor[index].mScale.set(list, motion, track);
                L.mAttr |= 0x40;
            }
            break;
        case 3: L.mRootQuatCursor.set(list, motion, track); break;
        case 4: L.mRootTransCursor.set(list, motion, track); break;
        default: break;
        }
        if (!hasJoint) continue;
        Joint& j = mpJoint[index];
        Motion::JointCursor& c = L.mpJointCursor[index];
        if (type != 2 && type != j.mType) {
            j.mType = type;
            j.mTrans = {j.mOffset.x, j.mOffset.y, j.mOffset.z, 0.f};
        }
        if (j.mType != 0) mMotionCalcFlag |= CALC_PROC_JOINT;
        u8 chain[3] = {0, 0, 0};
        switch (j.mType) {
        case 3: case 4: chain[0] = 2, chain[1] = 19, chain[2] = 2; break;
        case 5: case 6: case 17: case 18: case 21: case 22: case 44: case 45: case 46: case 47: case 50: case 51:
            chain[0] = 2, chain[1] = 20;
            break;
        case 7: case 8: case 9: case 10: case 29: case 30: case 31: case 32: case 33: case 34: case 41:
            chain[0] = 2, chain[1] = 19;
            break;
        case 11: case 12: case 13: case 14: chain[0] = 2, chain[1] = 2, chain[2] = 19; break;
        case 15: case 16: case 48: case 49: chain[0] = 2, chain[1] = 2, chain[2] = 20; break;
        default: break;
        }
        if (chain[0] != 0) {
            const f32 w = c.mTrans.mpTrack != nullptr ? c.mTrans.mWeight : 0.f;
            c.mRot.mWeight = c.mTrans.mWeight = w;
            c.mFlags |= 0x08;
            for (u32 k = 0; k < 3 && chain[k] != 0; ++k) {
                const u8 ci = mpJointNoTable[u8(j.mNo + 1 + k)];
                if (ci >= mJointNum) continue;
                mpJoint[ci].mType = chain[k];
                Motion::JointCursor& cc = L.mpJointCursor[ci];
                cc.mRot.mWeight = cc.mTrans.mWeight = w;
                cc.mFlags |= 0x08;
            }
        }
        const f32 wr = c.mRot.mWeight, wt = c.mTrans.mWeight, ws = c.mScale.mWeight;
        c.mFlags |= (wr != 0.f ? 0x1 : 0) | (wt != 0.f ? 0x2 : 0) | (ws != 0.f ? 0x4 : 0) | (wr == 1.f ? 0x10 : 0) |
                    (wt == 1.f ? 0x20 : 0) | (ws == 1.f ? 0x40 : 0);
    }
}

// ---------------------------------------------------------------------------
// Frame update

void uModel::updateMotion() {
    if (mpModel == nullptr || mBlendNum == 0) return;
    const u32 layers = std::min(mBlendNum, LAYER_NUM);
    bool pending = false;
    for (u32 i = 0; i < layers; ++i) pending |= (mMotion[i].mState & 0x0002) != 0;
    if (pending) startMotions();
    u32 attrs = mMotionCalcFlagAccum;
    for (u32 i = 0; i < layers; ++i) attrs |= mMotion[i].mAttr;
    mMotionCalcFlag = (mMotionCalcFlag & 0xFF000000u) | (attrs & 0xFFFFFFu);
    sampleMotions();
    for (u32 i = 0; i < layers; ++i) advanceLayer(mMotion[i]);
}

void uModel::startMotions() {
    const u32 layers = std::min(mBlendNum, LAYER_NUM);
    s32 f = -1, a = -1, h = -1;
    for (u32 i = 0; i < layers; ++i) {
        if ((mMotion[i].mState & 0x0002) != 0) {
            if (f < 0) f = s32(i);
            h = s32(i);
        }
        if (a < 0 && mMotion[i].mMotionNo != NO_MOTION) a = s32(i);
    }
    if (f < 0) return;
    if (a < 0) {
        mMotionCalcFlag &= ~CALC_PLAYING;
        if (mpModel == nullptr) return;
        for (s32 i = f; i <= h; ++i) mMotion[i].mState &= ~0x0002;
        for (u32 j = 0; j < mJointNum && mpPoseCapture != nullptr; ++j) {
            PoseCapture& c = mpPoseCapture[j];
            c.mQuat = mpJoint[j].mQuat;
            c.mTrans = mpJoint[j].mTrans;
            c.mScale = mpJoint[j].mScale;
            c.mTrans.w = c.mScale.w = 0.f;
            c.mOwner = h;
            c.mFlags &= 0x20;
        }
        mMotionCalcFlagAccum |= mMotionCalcFlag & 0xFFFFFF;
        setRestPose();
        return;
    }
    mMotionCalcFlag |= CALC_PLAYING;
    for (s32 i = s32(layers) - 1; i >= f; --i) {
        Motion& L = mMotion[i];
        if ((L.mState & 0x0002) == 0) {
            if (L.mMotionNo != NO_MOTION && L.mBlend == 1.f && L.mpJointCursor != nullptr && mpPoseCapture != nullptr) {
                for (u32 j = 0; j < mJointNum; ++j) {
                    PoseCapture& c = mpPoseCapture[j];
                    if ((c.mFlags & 0x38) == 0) c.mFlags |= (L.mpJointCursor[j].mFlags >> 4) & 7;
                }
            }
            continue;
        }
        L.mState &= ~0x0002;
        const bool fades = L.mInterFrame > kEpsilon && (L.mBlend > 0.f || i == a);
        if (fades && mpPoseCapture != nullptr && L.mpJointCursor != nullptr) {
            for (u32 j = 0; j < mJointNum; ++j) {
                PoseCapture& c = mpPoseCapture[j];
                if ((c.mFlags & 0x38) != 0) continue;
                if (c.mOwner == i || (L.mpJointCursor[j].mFlags & 0xF & ~(c.mFlags & 7)) != 0) c.mFlags |= 0x08;
            }
        }
        L.mRootTrans = zero4();
        L.mRootQuat = quatIdentity();
        L.mRootTransCursor.clear();
        L.mRootQuatCursor.clear();
        L.mPrevQuat = L.mBaseQuat = quatIdentity();
        L.mPrevTrans = L.mBaseTrans = zero4();
        for (const u8*& s : L.mpSequenceTrack) s = nullptr;
        L.mKeyFrameNum = 0;
        L.mpKeyFrameTrack = nullptr;
        if (L.mpJointCursor != nullptr)
            for (u32 j = 0; j < mJointNum; ++j) L.mpJointCursor[j] = Motion::JointCursor();
        setupLayer(u32(i));
        if (L.mInterCount != 0.f) L.mState |= 0x0100;
        if (fades && mpPoseCapture != nullptr && L.mpJointCursor != nullptr) {
            for (u32 j = 0; j < mJointNum; ++j) {
                PoseCapture& c = mpPoseCapture[j];
                if ((c.mFlags & 0x30) != 0) continue;
                if ((c.mFlags & 0x08) == 0 && (L.mpJointCursor[j].mFlags & 0xF & ~(c.mFlags & 7)) == 0) continue;
                c.mQuat = mpJoint[j].mQuat;
                if (L.mInterCount == 0.f) {
                    c.mOwner = -1;
                } else {
                    c.mFlags |= 0x10;
                    c.mTrans = mpJoint[j].mTrans;
                    c.mScale = mpJoint[j].mScale;
                    c.mTrans.w = c.mScale.w = 0.f;
                    c.mOwner = i;
                }
            }
        }
    }
    mMotionCalcFlagAccum |= mMotionCalcFlag & 0xFFFFFF;
    for (u32 j = 0; j < mJointNum && mpPoseCapture != nullptr; ++j) mpPoseCapture[j].mFlags &= 0x20;
}

void uModel::sampleMotions() {
    const u32 layers = std::min(mBlendNum, LAYER_NUM);
    if (mMotionCalcFlag & CALC_PLAYING) {
        for (u32 i = 0; i < layers; ++i) {
            Motion& L = mMotion[i];
            if (L.mMotionNo == NO_MOTION) continue;
            L.mSampleFrame = std::max(std::min(L.mNextFrame, L.mFrameMax), 0.f);
            L.mSampleFrameNext = std::max(std::min(L.mNextFrame + L.mSpeed * mDeltaTime, L.mFrameMax), 0.f);
            if (L.mAttr & 0x800) L.mSampleFrame = std::floor(L.mSampleFrame);
        }
        calcRootMotion();
        if (mJointNum > 0 && (mMotion[0].mAttr & 0x200) == 0)
            blendJoints((mMotionCalcFlag & (CALC_FULL | CALC_PROC_JOINT | 0x4000 | 0x100 | 0x40)) != 0);
    } else {
        bool fading = false;
        for (u32 i = 0; i < layers; ++i) fading |= (mMotion[i].mState & 0x0100) != 0;
        if (fading) setRestPose();
    }
}

void uModel::calcRootMotion() {
    const u32 layers = std::min(mBlendNum, LAYER_NUM);
    const ZtVector4 u = mQuat;
    bool any = false;
    ZtVector4 Ts = zero4(), Qs = quatIdentity();
    for (u32 i = 0; i < layers; ++i) {
        Motion& L = mMotion[i];
        if (L.mMotionNo == NO_MOTION) continue;
        sampleRoot(L, L.mSampleFrame, &L.mRootTrans, &L.mRootQuat);
        mirrorRoot(L.mAttr, &L.mRootTrans, &L.mRootQuat);
        if ((L.mAttr & 0x1) == 0) {
            const f32 wt = (L.mRootTransCursor.mpTrack != nullptr ? L.mRootTransCursor.mWeight : 0.f) * L.mBlend;
            const f32 wr = (L.mRootQuatCursor.mpTrack != nullptr ? L.mRootQuatCursor.mWeight : 0.f) * L.mBlend;
            ZtVector4 T, Q;
            if ((L.mAttr & 0x2020) == 0) {
                const ZtVector4 ip = quatInverse(L.mPrevQuat);
                Q = quatMul(ip, L.mRootQuat);
                T = rowTimes(L.mRootTrans - L.mPrevTrans, quatMul(u, ip));
            } else {
                T = L.mRootTrans;
                Q = L.mRootQuat;
            }
            if (!any) {
                Ts = T, Qs = Q, any = true;
            } else if ((L.mAttr & 0x40000) == 0) {
                Ts = lerp4(Ts, T, wt);
                Qs = nlerp(Qs, Q, wr);
            } else {
                Ts = Ts + T * wt;
                Qs = quatMul(nlerp(quatIdentity(), Q, wr), Qs);
            }
        }
        // The root step predicted for the next frame.
        auto predict = [&](const ZtVector4& ta, const ZtVector4& qa, const ZtVector4& tb, const ZtVector4& qb) {
            const ZtVector4 ia = quatInverse(qa);
            L.mRootStepTrans = rowTimes(tb - ta, ia);
            L.mRootStepQuat = quatMul(ia, qb);
        };
        auto samplesAt = [&](f32 frame, ZtVector4* t, ZtVector4* q) {
            sampleRoot(L, frame, t, q);
            mirrorRoot(L.mAttr, t, q);
        };
        ZtVector4 ta, qa, tb, qb;
        if ((L.mState & 0x5) == 0) {
            samplesAt(L.mSampleFrameNext, &tb, &qb);
            predict(L.mRootTrans, L.mRootQuat, tb, qb);
        } else if (L.mState & 0x1) {
            samplesAt(L.mFrameMax, &tb, &qb);
            predict(L.mRootTrans, L.mRootQuat, tb, qb);
        } else if ((L.mPrevState & 0x1) == 0) {
            samplesAt(L.mFrame, &ta, &qa);
            samplesAt(L.mFrameMax, &tb, &qb);
            predict(ta, qa, tb, qb);
        }
        L.mPrevQuat = L.mRootQuat;
        L.mPrevTrans = L.mRootTrans;
    }
    if (!any) {
        mDeltaPos = zero4();
        mDeltaQuat = quatIdentity();
        return;
    }
    const Motion& L0 = mMotion[0];
    if ((L0.mAttr & 0x2020) == 0) {
        const ZtVector4 m = matTimes(u, Ts);
        const ZtVector4 s{mNullTransScale.x * mScale.x * m.x, mNullTransScale.y * mScale.y * m.y,
                          mNullTransScale.z * mScale.z * m.z, 0.f};
        mPos = mPos + s;
        mPos.w = 0.f;
        mDeltaPos = s;
    } else {
        mPos = (L0.mAttr & 0x2000) ? ZtVector4(mScale.x * Ts.x, mScale.y * Ts.y, mScale.z * Ts.z, 0.f)
                                   : ZtVector4(Ts.x, Ts.y, Ts.z, 0.f);
        mDeltaPos = zero4();
    }
    if (L0.mAttr & 0x80) {
        mQuat = Qs;
        mDeltaQuat = quatIdentity();
    } else {
        mQuat = normalize4(quatMul(u, Qs));
        mDeltaQuat = Qs;
    }
}

void uModel::mirrorJointPose(u32 i, ZtVector4* q, ZtVector4* t) const {
    const ZtMatrix* ib = mpModel != nullptr ? mpModel->getInverseBindMatrices() : nullptr;
    auto W = [&](u32 k) {
        ZtMatrix w = ZtMatrix::identity();
        if (k >= mJointNum || ib == nullptr) return w;
        for (u32 r = 0; r < 3; ++r) {
            const f32 len = rowLength(ib[k], r);
            for (u32 c = 0; c < 3; ++c) w.m[r][c] = len > 0.f ? ib[k].m[r][c] / len : ib[k].m[r][c];
        }
        return w;
    };
    auto T = [](const ZtMatrix& m) {
        ZtMatrix r = m;
        for (u32 a = 0; a < 4; ++a)
            for (u32 b = 0; b < 4; ++b) r.m[a][b] = m.m[b][a];
        return r;
    };
    const Joint& j = mpJoint[i];
    const u32 s = j.mSymmetry, p = j.mParent;
    const u32 ps = s < mJointNum ? mpJoint[s].mParent : NO_JOINT;
    ZtMatrix F = ZtMatrix::identity();
    F.m[0][0] = -1.f;
    ZtMatrix B;
    quatToMatrix(&B, *q, *t);
    const ZtMatrix H = T(W(i)) * F * W(s) * B * T(W(ps)) * F * W(p);
    *t = {H.m[3][0], H.m[3][1], H.m[3][2], 0.f};
    *q = matrixToQuat(H);
}

void uModel::blendJoints(bool full) {
    const u32 layers = std::min(mBlendNum, LAYER_NUM);
    if (full) mProcJointFlag = 0;
    // Sampled local poses for the goal rules start from the current pose.
    if (full && mpSampled != nullptr)
        for (u32 i = 0; i < mJointNum; ++i) mpSampled[2 * i] = mpJoint[i].mQuat, mpSampled[2 * i + 1] = mpJoint[i].mTrans;
    ZtMatrix U;
    quatToMatrix(&U, mQuat, mPos);
    u32 mode = 1;
    bool firstLayer = true;
    for (u32 li = 0; li < layers; ++li) {
        Motion& L = mMotion[li];
        if (L.mMotionNo == NO_MOTION || L.mpJointCursor == nullptr) continue;
        if (L.mAttr & 0x80000) mode |= 2;
        const bool additive = (L.mAttr & 0x40000) != 0;
        const bool zero = isZeroPose();
        const f32 f = L.mSampleFrame;
        const bool mirror = full && (L.mAttr & 0x100) != 0;
        ZtVector4 base{0.f, 0.f, 0.f, 1.f};
        for (u32 i = 0; i < mJointNum; ++i) {
            Joint& j = mpJoint[i];
            if (j.mAttr & 0x01) continue;
            const u32 src = mirror && j.mSymmetry < mJointNum ? j.mSymmetry : i;
            Motion::JointCursor& c = L.mpJointCursor[src];
            if (mode != 1 && (c.mFlags & 0xF) == 0) continue;
            ZtVector4 R = c.mRot.mpTrack != nullptr ? c.mRot.evaluate(f)
                                                    : (zero || additive ? quatIdentity() : getRestQuat(src));
            ZtVector4 T = c.mTrans.mpTrack != nullptr ? c.mTrans.evaluate(f)
                                                      : (zero || additive ? zero4() : mpJoint[src].mOffset);
            T.w = 0.f;
            if (mirror && src != i) mirrorJointPose(i, &R, &T);
            ZtVector4 S{1.f, 1.f, 1.f, 0.f};
            if (full && c.mScale.mpTrack != nullptr) {
                S = c.mScale.evaluate(f);
                S.w = 0.f;
            }
            const f32 wr = (c.mRot.mpTrack != nullptr ? c.mRot.mWeight : 0.f) * L.mBlend;
            const f32 wt = (c.mTrans.mpTrack != nullptr ? c.mTrans.mWeight : 0.f) * L.mBlend;
            const f32 ws = (c.mScale.mpTrack != nullptr ? c.mScale.mWeight : 0.f) * L.mBlend;
            if (full && mpSampled != nullptr) {
                mpSampled[2 * i] = R;
                mpSampled[2 * i + 1] = T;
                const u8 type = j.mType;
                if (type == 5 || type == 6 || type == 15 || type == 16 || type == 17 || type == 18 || type == 21 ||
                    type == 22 || (type >= 44 && type <= 51)) {
                    // The parent's position as this layer's samples put it.
                    ZtVector4 p{0.f, 0.f, 0.f, 1.f};
                    u32 guard = 0;
                    for (u32 k = j.mParent; k < mJointNum && guard <= mJointNum; k = mpJoint[k].mParent, ++guard) {
                        ZtMatrix l;
                        quatToMatrix(&l, mpSampled[2 * k], mpSampled[2 * k + 1]);
                        p = l.transform(p);
                    }
                    base = U.transform(p);
                } else if (type == 20) {
                    const ZtVector4 g = U.transform({T.x, T.y, T.z, 1.f});
                    ZtVector4 d{g.x - base.x, g.y - base.y, g.z - base.z, 0.f};
                    const f32 l = std::sqrt(d.dot(d));
                    if (l >= kEpsilon) d = d * (1.f / l);
                    j.mLength = mode != 0 ? l : j.mLength + (l - j.mLength) * wt;
                    T = d;
                }
            }
            if (mode != 0) {
                j.mQuat = R;
                j.mScale = full ? S : ZtVector4(1.f, 1.f, 1.f, 0.f);
                j.mTrans = T;
            } else if (!additive) {
                j.mQuat = nlerp(j.mQuat, R, wr);
                j.mTrans = lerp4(j.mTrans, T, wt);
                if (full) j.mScale = lerp4(j.mScale, S, ws);
            } else {
                j.mQuat = quatMul(nlerp(quatIdentity(), R, wr), j.mQuat);
                j.mTrans = j.mTrans + T * wt;
                if (full) {
                    const ZtVector4 k = lerp4({1.f, 1.f, 1.f, 0.f}, S, ws);
                    j.mScale = {j.mScale.x * k.x, j.mScale.y * k.y, j.mScale.z * k.z, 0.f};
                }
            }
            j.mTrans.w = 0.f;
            if (full && mode == 0 && j.mType == 20) j.mTrans = normalize4(j.mTrans);
            if (full && j.mType != 0) mProcJointFlag = 1;
        }
        mode = 0;
        firstLayer = false;
    }
    (void)firstLayer;
}

void uModel::advanceLayer(Motion& L) {
    const f32 step = L.mSpeed * mDeltaTime;
    if ((L.mState & 0x0100) != 0 && (L.mInterCount != 0.f || L.mInterRate != 0.f)) {
        L.mInterCount -= mDeltaTime;
        if (L.mInterCount > 0.f) {
            L.mInterRate = L.mInterFrame != 0.f ? L.mInterCurve.get(L.mInterCount / L.mInterFrame) : 0.f;
        } else {
            L.mInterCount = 0.f;
            L.mInterRate = 0.f;
            L.mState &= ~0x0100;
            // The capture record of the joint with the layer's index is released.
            const s32 index = s32(&L - mMotion);
            if (PoseCapture* c = getPoseCapture(u32(index)))
                if (c->mOwner == index) c->mOwner = -1;
        }
    }
    if (L.mMotionNo == NO_MOTION) {
        L.mState |= 0x5;
        return;
    }
    f32 over;
    if ((L.mState & 0x4) && !(L.mPrevState & 0x1)) {
        over = L.mFrame + L.mLastStep + step - L.mFrameMax;
    } else if (L.mState & 0x1) {
        over = L.mNextFrame + step - L.mFrameMax;
        if (over < 0.f) over = L.mLastStep + L.mNextFrame - L.mFrameMax;
    } else {
        over = 0.f;
    }
    L.mOverrun = over < 0.f ? 0.f : over;
    L.mPrevState = L.mState;
    L.mFrame = L.mNextFrame;
    const bool paused = (L.mAttr & 0x10) != 0;
    if (!paused) L.mNextFrame += step;
    L.mState &= 0xFF00;
    const s32 M = truncSat(L.mFrameMax);
    const bool loop = (L.mAttr & 0x4) == 0;
    s32 N;
    bool wrapped = false;
    if (step >= 0.f) {
        N = truncSat(L.mNextFrame + 0.0005f);
        const s32 Nn = truncSat(L.mNextFrame + step + 0.0005f);
        if (truncSat(L.mNextFrame) != N) L.mNextFrame = f32(N);
        if (Nn >= M) L.mState |= 0x1;
        if (!loop) {
            if (N >= M) {
                L.mNextFrame = L.mFrameMax;
                L.mState &= ~0x1;
                L.mState |= 0x4;
            }
        } else if (M > 0 && N >= M) {
            L.mState &= ~0x1;
            L.mState |= 0x4;
            wrapped = true;
            const f32 span = L.mFrameMax - L.mLoopFrame;
            if (span > 0.f) {
                u32 wraps = 0;
                do {
                    L.mNextFrame -= span;
                    N = truncSat(L.mNextFrame + 0.0005f);
                    L.mPrevTrans = L.mPrevTrans - L.mBaseTrans;
                    L.mPrevQuat = quatMul(quatInverse(L.mBaseQuat), L.mPrevQuat);
                } while (N >= M && ++wraps < kWrapMax);
                if (N >= M) {
                    L.mNextFrame = L.mLoopFrame;
                    N = truncSat(L.mNextFrame + 0.0005f);
                }
            } else {
                L.mNextFrame = L.mFrameMax;
            }
        }
    } else {
        N = truncSat(L.mNextFrame - 0.0005f);
        if (truncSat(L.mNextFrame) != N) L.mNextFrame = f32(truncSat(L.mNextFrame));
        if (L.mNextFrame + step < 0.f) L.mState |= 0x1;
        if (!loop) {
            if (L.mNextFrame < 0.f) {
                L.mState |= 0x4;
                L.mNextFrame = 0.f;
            }
        } else if (L.mFrameMax > 0.f) {
            if (L.mNextFrame < 0.f) L.mState |= 0x4;
            const f32 span = L.mFrameMax - L.mLoopFrame;
            if (span > 0.f) {
                u32 wraps = 0;
                while (L.mNextFrame < 0.f && wraps++ < kWrapMax) {
                    L.mNextFrame += span;
                    L.mPrevTrans = L.mPrevTrans + L.mBaseTrans;
                    L.mPrevQuat = quatMul(L.mBaseQuat, L.mPrevQuat);
                }
                if (L.mNextFrame < 0.f) L.mNextFrame = 0.f;
            } else if (L.mNextFrame < 0.f) {
                L.mNextFrame = 0.f;
            }
        }
        N = truncSat(L.mNextFrame + 0.0005f);
    }
    if (L.mFrameMax == 1.f) L.mState |= 0x1;

    // Sequence windows.
    const s32 P = truncSat(L.mFrame);
    const s32 LF = truncSat(L.mLoopFrame);
    bool aOn = true, bOn = false;
    s32 a0 = 0, a1 = 0, b0 = 0, b1 = 0;
    if (step >= 0.f && wrapped) {
        bOn = true;
        b0 = LF, b1 = N;
        if (P < M)
            a0 = P + 1, a1 = M;
        else
            aOn = false;
    } else if (step >= 0.f) {
        if (N > P)
            a0 = P + 1, a1 = N;
        else
            a0 = P, a1 = N;
        if (N >= M) a1 = M;
        if (P >= M) a0 = M;
        if ((L.mState & 0x1) && !(L.mAttr & 0x200000)) bOn = true, b0 = a1, b1 = M;
    } else {
        a0 = N, a1 = P;
    }
    auto cap = [&](s32& v) {
        if (v >= M) v = M - 1;
    };
    cap(a0), cap(a1), cap(b0), cap(b1);
    if (!paused) {
        for (u32 k = 0; k < 4; ++k) {
            L.mPrevSequence[k] = L.mSequence[k];
            L.mSequence[k] = (aOn ? L.getSequenceBits(k, a0, a1) : 0) | (bOn ? L.getSequenceBits(k, b0, b1) : 0);
        }
        for (u32 s = 0; s < L.mSlotNum && L.mpKeyFrameWork != nullptr; ++s)
            L.mpKeyFrameWork[s].mPrev = L.mpKeyFrameWork[s].mValue;
        L.sampleKeyFrames(L.mNextFrame);
    }
    L.mLastStep = step;
}
