#include "model/constraint/uFacial.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "model/ModelMath.h"
#include "model/constraint/rFacialAnimation.h"
#include "model/uModel.h"

#include <cmath>
#include <cstring>

ZT_DEFINE_CLASS(uFacial, cUnit, 0, 0);

using namespace zmodel;

const u8* (*uFacial::sGetPatternImage)(cResource* pattern, u32* size) = nullptr;

namespace {

ZtAllocator* allocator() { return ZtDTI::getAllocator(&uFacial::DTI); }

u32 getU32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
u16 getU16(const u8* p) { return u16(p[0] | (p[1] << 8)); }

ZtVector4 readQuat(const u8* p) {
    f32 v[4];
    std::memcpy(v, p, 16);
    return {v[0], v[1], v[2], v[3]};
}

ZtVector4 readVector(const u8* p) {
    f32 v[3];
    std::memcpy(v, p, 12);
    return {v[0], v[1], v[2], 0.f};
}

enum : u8 { COMPONENT_ROTATION = 0, COMPONENT_TRANSLATION = 1, COMPONENT_SCALE = 2 };

// Property accessors.
ZtObject* getModelP(uFacial* u) { return u->mpModel.get(); }
void setModelP(uFacial* u, ZtObject* m) { u->setModel(ztCast<uModel>(m)); }
cResource* getPatternP(uFacial* u) { return u->getPattern(); }
void setPatternP(uFacial* u, cResource* r) { u->setPattern(r); }
cResource* getAnimationP(uFacial* u) { return u->getAnimation(); }
void setAnimationP(uFacial* u, cResource* r) {
    rFacialAnimation* a = ztCast<rFacialAnimation>(r);
    if (r != nullptr && a == nullptr) return; // not a facial animation
    u->setAnimation(a);
}
s32 getEyeRightP(uFacial* u) { return u->getEyeJointNumRight(); }
s32 getEyeLeftP(uFacial* u) { return u->getEyeJointNumLeft(); }
f32 getFrameP(uFacial* u) { return u->getFrame(); }
void setFrameP(uFacial* u, f32 v) { u->setFrame(v); }

} // namespace

uFacial::uFacial() { setDrawMode(1); }

uFacial::~uFacial() {
    freeBuffers();
    if (mpPattern != nullptr) mpPattern->release();
    if (mpAnimation != nullptr) mpAnimation->release();
    mpPattern = nullptr;
    mpAnimation = nullptr;
}

void uFacial::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cUnit::registerProperties(list);
    list->addProperty(P::accessor<&getModelP, &setModelP>("mpModel", 0x900002, this));
    list->addProperty(P(this, "mpPattern", "resource", P::getterFn<&getPatternP>(), P::setterFn<&setPatternP>(), 0,
                        nullptr, nullptr));
    list->addProperty(P(this, "mpAnimation", "resource", P::getterFn<&getAnimationP>(), P::setterFn<&setAnimationP>(),
                        0, nullptr, nullptr));
    list->addProperty(P::accessor<&getEyeRightP>("mEyeJointNumRight", 0x80000a, this));
    list->addProperty(P::accessor<&getEyeLeftP>("mEyeJointNumLeft", 0x80000a, this));
    list->addProperty(P::accessor<&getFrameP, &setFrameP>("mFrame", 0x80000c, this));
    list->addProperty(P::member("mSpeed", 0xc, this, &mSpeed));
    list->addProperty(P::member("mLoop", 0x3, this, &mLoop));
    list->addProperty(P::member("mPause", 0x3, this, &mPause));
}

const char* uFacial::getName() {
    if (mpAnimation == nullptr) return getDTI()->getName();
    const char* path = mpAnimation->getPath();
    const char* slash = std::strrchr(path, '\\');
    return slash != nullptr ? slash + 1 : path;
}

uModel* uFacial::getModel() const { return static_cast<uModel*>(mpModel.get()); }

void uFacial::setModel(uModel* model) { mpModel.set(model); }

s32 uFacial::getEyeJointNumRight() const { return mpAnimation != nullptr ? s32(mpAnimation->mHeader[4]) : -1; }

s32 uFacial::getEyeJointNumLeft() const { return mpAnimation != nullptr ? s32(mpAnimation->mHeader[5]) : 0; }

void uFacial::setPattern(cResource* pattern) {
    if (pattern == mpPattern) return;
    if (mpPattern != nullptr) mpPattern->release();
    if (pattern != nullptr) pattern->addRef();
    mpPattern = pattern;
    rebuildBuffers();
}

void uFacial::setAnimation(rFacialAnimation* animation) {
    if (animation == mpAnimation) return;
    if (mpAnimation != nullptr) mpAnimation->release();
    if (animation != nullptr) animation->addRef();
    mpAnimation = animation;
    rebuildBuffers();
}

void uFacial::setFrame(f32 frame) {
    mFrame = frame;
    if (mpAnimation == nullptr || mpKeyCursor == nullptr) return;
    for (u32 t = 0; t < mKeyCursorNum; ++t) mpKeyCursor[t] = u32(mpAnimation->findKey(t, mFrame, 0));
}

void uFacial::freeBuffers() {
    if (mpPatternWork != nullptr) allocator()->free(mpPatternWork);
    if (mpKeyCursor != nullptr) allocator()->free(mpKeyCursor);
    mpPatternWork = nullptr;
    mpKeyCursor = nullptr;
    mPatternNum = 0;
    mKeyCursorNum = 0;
}

const u8* uFacial::patternImage(u32* size) const {
    *size = 0;
    if (mpPattern == nullptr || sGetPatternImage == nullptr) return nullptr;
    const u8* image = sGetPatternImage(mpPattern, size);
    if (image == nullptr) *size = 0;
    return image;
}

u32 uFacial::getPatternEntryNum() const {
    u32 size;
    const u8* image = patternImage(&size);
    if (image == nullptr || size < PATTERN_HEADER_SIZE) return 0;
    const u32 n = getU16(image + 6);
    return u64(PATTERN_HEADER_SIZE) + u64(n) * PATTERN_ENTRY_SIZE <= size ? n : 0;
}

bool uFacial::readEntry(const u8* image, u32 size, u32 index, Entry* out) const {
    const u8* e = image + PATTERN_HEADER_SIZE + index * PATTERN_ENTRY_SIZE;
    out->layout = e[0];
    out->component = e[1];
    out->joint = e[3];
    if (out->component > COMPONENT_SCALE) return false;
    const u32 setSize = out->component == COMPONENT_ROTATION ? ROTATION_SET_SIZE : VECTOR_SET_SIZE;
    const u32 at = getU32(e + 12);
    if (at >= size) return false;
    out->setNum = (size - at) / setSize;
    out->sets = image + at;
    return out->setNum != 0; // not even the base lies inside the image
}

void uFacial::rebuildBuffers() {
    if (mpPattern == nullptr || mpAnimation == nullptr) {
        freeBuffers();
        return;
    }
    const u32 entries = getPatternEntryNum();
    if (entries != mPatternNum || mpPatternWork == nullptr) {
        if (mpPatternWork != nullptr) allocator()->free(mpPatternWork);
        mpPatternWork = nullptr;
        mPatternNum = 0;
        if (entries != 0) {
            mpPatternWork = static_cast<PatternWork*>(allocator()->alloc(u32(sizeof(PatternWork) * entries), 16));
            if (mpPatternWork != nullptr) {
                for (u32 i = 0; i < entries; ++i) new (&mpPatternWork[i]) PatternWork();
                mPatternNum = entries;
            }
        }
    }
    if (mpKeyCursor != nullptr) allocator()->free(mpKeyCursor);
    mpKeyCursor = nullptr;
    mKeyCursorNum = 0;
    const u32 tracks = mpAnimation->getTrackNum();
    if (tracks != 0) {
        mpKeyCursor = static_cast<u32*>(allocator()->alloc(u32(sizeof(u32) * tracks), 16));
        if (mpKeyCursor != nullptr) {
            mKeyCursorNum = tracks;
            for (u32 t = 0; t < tracks; ++t) mpKeyCursor[t] = u32(mpAnimation->findKey(t, mFrame, 0));
        }
    }
}

void uFacial::resetCursors() {
    for (u32 t = 0; t < mKeyCursorNum; ++t) mpKeyCursor[t] = 0;
}

f32 uFacial::trackValue(u32 track) const {
    if (mpAnimation == nullptr || track >= mpAnimation->getTrackNum()) return 0.f;
    const s32 cursor = track < mKeyCursorNum ? s32(mpKeyCursor[track]) : 0;
    return mpAnimation->evaluate(track, mFrame, cursor);
}

void uFacial::advanceFrame() {
    mFrame += mSpeed * mDeltaTime;
    if (mpAnimation == nullptr || mpKeyCursor == nullptr) return;
    const s32 whole = truncSat(mFrame);
    for (u32 t = 0; t < mKeyCursorNum; ++t) {
        const rFacialAnimation::Key* next = mpAnimation->getKey(t, s32(mpKeyCursor[t] + 1));
        if (next == nullptr) continue;
        if (whole > next->frame) mpKeyCursor[t] = u32(mpAnimation->findKey(t, mFrame, s32(mpKeyCursor[t] + 1)));
    }
}

void uFacial::basePass(uModel* model, const u8* image, u32 size, u32 entries) {
    const bool motions = model->getMotionList(0) != nullptr;
    for (u32 i = 0; i < entries && i < mPatternNum; ++i) {
        Entry e;
        if (!readEntry(image, size, i, &e)) continue;
        uModel::Joint* joint = model->getJoint(e.joint);
        if (joint == nullptr) continue;
        PatternWork& work = mpPatternWork[i];
        switch (e.component) {
        case COMPONENT_ROTATION: {
            ZtVector4 q = readQuat(e.sets);
            if (motions) {
                work.mRot = q;
                break;
            }
            if (q.dot(joint->mQuat) < 0.f) q = q * -1.f;
            q = normalize4(q);
            joint->mQuat = q;
            work.mRot = q;
            break;
        }
        case COMPONENT_TRANSLATION:
            work.mTrans = readVector(e.sets);
            joint->mTrans = work.mTrans;
            break;
        default:
            work.mScale = readVector(e.sets);
            if (!motions) joint->mScale = work.mScale;
            break;
        }
    }
}

void uFacial::blendPass(uModel* model, const u8* image, u32 size, u32 entries, u32 track) {
    const f32 w = trackValue(track);
    if (std::fabs(w) < MIN_WEIGHT) return;
    const u32 set = track - 3;
    for (u32 i = 0; i < entries && i < mPatternNum; ++i) {
        Entry e;
        if (!readEntry(image, size, i, &e)) continue;
        uModel::Joint* joint = model->getJoint(e.joint);
        if (joint == nullptr || joint->mParent == uModel::NO_JOINT) continue;
        const PatternWork& work = mpPatternWork[i];
        if (e.component == COMPONENT_ROTATION) {
            const u32 k = e.layout == 3 ? set : 0;
            if (k >= e.setNum) continue; // the track lies beyond this entry's sets
            const ZtVector4 target = readQuat(e.sets + k * ROTATION_SET_SIZE);
            joint->mQuat = joint->mQuat + (target - work.mRot) * w;
        } else {
            const u32 k = e.layout == 1 ? set : 0;
            if (k >= e.setNum) continue;
            const ZtVector4 target = readVector(e.sets + k * VECTOR_SET_SIZE);
            const ZtVector4& base = e.component == COMPONENT_TRANSLATION ? work.mTrans : work.mScale;
            ZtVector4& value = e.component == COMPONENT_TRANSLATION ? joint->mTrans : joint->mScale;
            value.x += (target.x - base.x) * w;
            value.y += (target.y - base.y) * w;
            value.z += (target.z - base.z) * w;
        }
    }
}

void uFacial::updateEyes(uModel* model, const u8* image, u32 size, u32 entries) {
    if (mpAnimation == nullptr || mpAnimation->getHeaderFlag() != 0) return;
    const s32 eyes[2] = {getEyeJointNumRight(), getEyeJointNumLeft()};
    for (u32 side = 0; side < 2; ++side) {
        uModel::Joint* joint = model->getJoint(u32(eyes[side]));
        if (joint == nullptr) continue;
        for (u32 i = 0; i < entries; ++i) {
            Entry e;
            if (!readEntry(image, size, i, &e) || e.joint != u8(eyes[side])) continue;
            if (e.component == COMPONENT_ROTATION) joint->mQuat = readQuat(e.sets);
            else if (e.component == COMPONENT_TRANSLATION) joint->mTrans = readVector(e.sets);
            else joint->mScale = readVector(e.sets);
        }
        const f32 a = trackValue(side * 2);
        const f32 b = trackValue(side * 2 + 1);
        ZtMatrix m;
        quatToMatrix(&m, joint->mQuat, {0.f, 0.f, 0.f, 0.f});
        ZtMatrix euler;
        uCoord::makeEulerMatrix(&euler, 0, {a, b, 0.f, 0.f});
        joint->mQuat = matrixToQuat(m * euler);
    }
}

void uFacial::move() {
    mpModel.validate();
    uModel* model = getModel();
    if (model == nullptr || mpPattern == nullptr || mpAnimation == nullptr) return;
    u32 size;
    const u8* image = patternImage(&size);
    const u32 entries = getPatternEntryNum();
    const u32 tracks = mpAnimation->getTrackNum();
    if (entries != 0 && mpPatternWork != nullptr) {
        for (u32 t = 3; t < tracks; ++t) {
            if (t == 3) basePass(model, image, size, entries);
            else blendPass(model, image, size, entries, t);
        }
    }
    updateEyes(model, image, size, image != nullptr ? entries : 0);
    model->updateJoints(0);
    if (!mPause) advanceFrame();
    const f32 frames = f32(mpAnimation->mHeader[3]);
    if (mFrame >= frames) {
        if (mLoop) {
            mFrame -= frames;
            resetCursors();
        } else {
            mFrame = frames - 1.f;
        }
    }
}
