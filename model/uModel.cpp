#include "model/uModel.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "model/ModelMath.h"
#include "model/rModel.h"
#include "model/rMotionList.h"
#include "render/device/sRender.h"
#include "render/object/nDrawTexture.h"
#include "runtime/cResource.h"
#include "runtime/sScene.h"

#include <algorithm>
#include <cstring>
#include <new>

ZT_DEFINE_CLASS(uModel, uBaseModel, 0, 0);
ZtDTIT<uModel::Constraint> uModel::Constraint::DTI("uModel::Constraint", &ZtObject::DTI, sizeof(uModel::Constraint),
                                                   0, ZtDTI::KIND_ABSTRACT, 0);
ZtDTIT<uModel::Joint> uModel::Joint::DTI("uModel::Joint", &ZtObject::DTI, sizeof(uModel::Joint), 0, 0, 0);
ZtDTIT<uModel::JointDAGNode> uModel::JointDAGNode::DTI("uModel::JointDAGNode", &ZtObject::DTI,
                                                       sizeof(uModel::JointDAGNode), 0, 0, 0);
ZtDTIT<uModel::Motion> uModel::Motion::DTI("uModel::Motion", &ZtObject::DTI, sizeof(uModel::Motion), 0, 0, 0);

using namespace zmodel;

namespace {

const u8 kNoJointTable[256] = {
#define ZT_FF16 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF
    ZT_FF16, ZT_FF16, ZT_FF16, ZT_FF16, ZT_FF16, ZT_FF16, ZT_FF16, ZT_FF16,
    ZT_FF16, ZT_FF16, ZT_FF16, ZT_FF16, ZT_FF16, ZT_FF16, ZT_FF16, ZT_FF16,
#undef ZT_FF16
};

ZtAllocator* modelAllocator() { return ZtDTI::getAllocator(&uModel::DTI); }
ZtAllocator* layerAllocator() { return ZtDTI::getAllocator(&uModel::Motion::DTI); }

template <class T>
T* allocZeroed(ZtAllocator* a, u32 count) {
    if (count == 0) return nullptr;
    void* p = a->alloc(sizeof(T) * count, 16);
    if (p != nullptr) std::memset(p, 0, sizeof(T) * count);
    return static_cast<T*>(p);
}

// Property accessors.
u32 getKeyFrameNumP(uModel* m) { return m->getKeyFrameNum(); }
u32 getBlendNumP(uModel* m) { return m->mBlendNum; }
void setBlendNumP(uModel* m, u32 v) { m->setMotionLayerNum(v); }
void updateDependencyP(uModel* m) { m->mJointDependencyRequest = 1; }
ZtObject* getJointP(uModel* m, u32 i) { return i < m->getJointNum() ? &m->getJointArray()[i] : nullptr; }
u32 jointCountP(uModel* m) { return m->getJointNum(); }
ZtObject* getLayerP(uModel* m, u32 i) { return m->getLayer(i); }
u32 layerCountP(uModel*) { return uModel::LAYER_NUM; }
rMotionList* getMotionListP(uModel* m, u32 i) { return m->getMotionList(i); }
void setMotionListP(uModel* m, rMotionList* list, u32 i) { m->setMotionList(list, i); }
u32 bankCountP(uModel*) { return uModel::BANK_NUM; }

} // namespace

// ---------------------------------------------------------------------------
// Construction

uModel::uModel() : mpJointNoTable(kNoJointTable), mpCollisionOwner(this) {
    setDrawMode(6183);
    std::memset(mOwnJointNoTable, NO_JOINT, sizeof(mOwnJointNoTable));
    for (Motion& m : mMotion) m.mSlotNum = 0;
}

uModel::~uModel() {
    releaseVertexTextures();
    setHairLUT(nullptr);
    for (nDraw::Texture*& t : mpShaderAttrTex) {
        if (t != nullptr) t->release();
        t = nullptr;
    }
    freeJoints();
    for (rMotionList*& list : mpMotionList) {
        if (list != nullptr) list->release();
        list = nullptr;
    }
    if (mpKeyFrameBuffer != nullptr) modelAllocator()->free(mpKeyFrameBuffer);
    mpKeyFrameBuffer = nullptr;
}

void uModel::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    list->addProperty(P::member("mbScan", P::TYPE_BOOL, this, &mbScan));
    uBaseModel::registerProperties(list);
    list->addProperty(P::member("mpHairLUT", P::TYPE_CLASSREF, this, &mpHairLUT));
    list->addProperty(P::member("mModelStatus", P::TYPE_U32 | 0x30000, this, &mModelStatus));
    list->addProperty(P::member("mMotionBlurDist", P::TYPE_F32, this, &mMotionBlurDist));
    list->addProperty(P::member("mMotionBlurLimite", P::TYPE_F32, this, &mMotionBlurLimite));
    list->addProperty(P::member("mUpdateNormal", P::TYPE_BOOL, this, &mUpdateNormal));
    list->addProperty(P::arrayAccessor<&getMotionListP, &setMotionListP, &bankCountP, nullptr>(
        "mpMotionList", P::TYPE_CLASSREF, this));
    list->addProperty(P::arrayAccessor<&getLayerP, nullptr, &layerCountP, nullptr>("mMotion", P::TYPE_CLASS | 0x200000, this));
    list->addProperty(P::accessor<&getKeyFrameNumP, nullptr>("KeyFrameNum", P::TYPE_U32 | 0x30000, this));
    list->addProperty(P::member("mNullTransScale", P::TYPE_VECTOR3, this, &mNullTransScale));
    list->addProperty(P::member("mDeltaPos", P::TYPE_VECTOR3, this, &mDeltaPos));
    list->addProperty(P::member("mDeltaQuat", P::TYPE_QUATERNION, this, &mDeltaQuat));
    list->addProperty(P::accessor<&getBlendNumP, &setBlendNumP>("mBlendNum", P::TYPE_U32, this));
    list->addProperty(P::member("mMotionCalcFlag", P::TYPE_U32, this, &mMotionCalcFlag));
    list->addProperty(P::member("mWaistOffset", P::TYPE_F32, this, &mWaistOffset));
    list->addProperty(P::member("mWaistAdjustCurve", P::TYPE_EASECURVE, this, &mWaistAdjustCurve));
    list->addProperty(P::member("mWaistAdjustFactor", P::TYPE_F32, this, &mWaistAdjustFactor));
    list->addProperty(P::member("mWaistAdjustSpeed", P::TYPE_F32, this, &mWaistAdjustSpeed));
    list->addProperty(P::member("mWaistAdjust", P::TYPE_F32 | 0x10000, this, &mWaistAdjust));
    list->addProperty(P::member("mHeelHeight", P::TYPE_F32, this, &mHeelHeight));
    list->addProperty(P::member("mAnkleAdjust", P::TYPE_BOOL, this, &mAnkleAdjust));
    list->addProperty(P::member("mFootAdjust", P::TYPE_BOOL, this, &mFootAdjust));
    list->addProperty(P::member("mRotInverseWeight", P::TYPE_F32, this, &mRotInverseWeight));
    list->addProperty(P::member("mBasePlane", P::TYPE_VECTOR4 | 0x10000, this, &mBasePlane));
    list->addProperty(P::memberArray("mMorphWeight", P::TYPE_F32, this, mMorphWeight));
    list->addProperty(P::event<&updateDependencyP>("Update Joint Dependency", 0xa0018, this));
    list->addProperty(P::member("mShowJointNo", P::TYPE_BOOL, this, &mShowJointNo));
    list->addProperty(P::arrayAccessor<&getJointP, nullptr, &jointCountP, nullptr>("mJoint", P::TYPE_CLASS | 0xa30000, this));
}

void uModel::setHairLUT(cResource* texture) {
    if (texture != nullptr) texture->addRef();
    if (mpHairLUT != nullptr) mpHairLUT->release();
    mpHairLUT = texture;
}

// ---------------------------------------------------------------------------
// Model resource and joints

void uModel::freeJoints() {
    // The block goes back to the scene's joint-matrix store; without a scene
    // (it was shut down first) there is nothing left to give back.
    if (mJointBlock != -1)
        if (sScene* scene = sScene::get()) scene->freeJointBlock(u32(mJointBlock));
    mJointBlock = -1;
    for (u32 i = 0; i < mBlendNum && i < LAYER_NUM; ++i) mMotion[i].freeJointCursors();
    if (mpJoint != nullptr) {
        // Constraints attached to the joints keep pointers to them: they let
        // go first, so none reaches into the freed array later.
        for (u32 i = 0; i < mJointNum; ++i)
            if (Constraint* c = mpJoint[i].mpConstraint) {
                mpJoint[i].mpConstraint = nullptr;
                c->releaseJoint();
            }
        for (u32 i = 0; i < mJointNum; ++i) mpJoint[i].~Joint();
        ztClassFree(&Joint::DTI, mpJoint);
    }
    mpJoint = nullptr;
    if (mpJointCalcOrder != nullptr) modelAllocator()->free(mpJointCalcOrder);
    mpJointCalcOrder = nullptr;
    if (mpSampled != nullptr) modelAllocator()->free(mpSampled);
    mpSampled = nullptr;
    mJointNum = 0;
    mDrawState = 2;
    if (mpPoseCapture != nullptr) modelAllocator()->free(mpPoseCapture);
    mpPoseCapture = nullptr;
}

bool uModel::allocKeyFrameBuffer(u32 layers) {
    const u32 n = std::min(layers, LAYER_NUM);
    Motion::KeyFrameSlot* buffer = allocZeroed<Motion::KeyFrameSlot>(modelAllocator(), n * KeyFrameNum);
    if (buffer == nullptr && n * KeyFrameNum != 0) return false;
    mpKeyFrameBuffer = buffer;
    for (u32 i = 0; i < LAYER_NUM; ++i) {
        mMotion[i].mpKeyFrameWork = i < n && buffer != nullptr ? buffer + i * KeyFrameNum : nullptr;
        mMotion[i].mSlotNum = i < n && buffer != nullptr ? KeyFrameNum : 0;
    }
    return true;
}

void uModel::giveJointCursors(Motion& layer) {
    layer.freeJointCursors();
    layer.mpJointCursor = allocZeroed<Motion::JointCursor>(layerAllocator(), mJointNum);
    layer.mState |= 0x0002;
}

void uModel::setModel(rModel* r) {
    if (r == mpModel) return;
    if (KeyFrameNum != 0 && mpKeyFrameBuffer == nullptr && !allocKeyFrameBuffer(mBlendNum)) return;
    mModelStatus = 0;
    bool init = true;
    const u32 n = r != nullptr ? r->mJointNum % 256 : 0;
    if (r == nullptr || n != mJointNum || (mpJoint == nullptr && n != 0)) {
        freeJoints();
    } else if (mpModel != nullptr && mpModel->getJointRecords() != nullptr && r->getJointRecords() != nullptr &&
               std::memcmp(mpModel->getJointRecords(), r->getJointRecords(), sizeof(rModel::JointRecord) * n) == 0) {
        init = false; // identical skeleton: the joints keep their state
    }
    mpRestLocal = nullptr;
    uBaseModel::setModel(r);
    createVertexTextures();
    if (r == nullptr) {
        mpJointNoTable = kNoJointTable;
        return;
    }
    mpJointNoTable = r->getJointNoTable();
    if (mpJoint == nullptr && n > 0) {
        void* block = ztClassAlloc(&Joint::DTI, sizeof(Joint) * n, 16);
        mpJointCalcOrder = static_cast<u8*>(modelAllocator()->alloc(n, 16));
        mpSampled = allocZeroed<ZtVector4>(modelAllocator(), 2 * n);
        if (block == nullptr || mpJointCalcOrder == nullptr || mpSampled == nullptr) {
            if (block != nullptr) ztClassFree(&Joint::DTI, block);
            freeJoints();
            uBaseModel::setModel(nullptr);
            mpJointNoTable = kNoJointTable;
            return;
        }
        mpJoint = static_cast<Joint*>(block);
        for (u32 i = 0; i < n; ++i) new (&mpJoint[i]) Joint();
        mJointNum = n;
        for (u32 i = 0; i < mBlendNum && i < LAYER_NUM; ++i) giveJointCursors(mMotion[i]);
        mpPoseCapture = allocZeroed<PoseCapture>(modelAllocator(), n);
        if (mpPoseCapture != nullptr)
            for (u32 i = 0; i < n; ++i) mpPoseCapture[i].mOwner = -1;
        // A palette in the scene's joint-matrix store (-1 without a scene
        // or without room).
        if ((mDrawFlagsA & A_NO_JOINT_BLOCK) == 0)
            if (sScene* scene = sScene::get()) mJointBlock = s32(scene->allocJointBlock(r->mJointNum));
    }
    if (init && mpJoint != nullptr) {
        const rModel::JointRecord* rec = r->getJointRecords();
        const ZtMatrix* rest = r->getRestMatrices();
        for (u32 i = 0; i < mJointNum; ++i) {
            Joint& j = mpJoint[i];
            j.mType = 0;
            j.mParent = rec[i].mParent;
            j.mNo = rec[i].mNo;
            j.mAttr = 0;
            j.mSymmetry = rec[i].mSymmetry;
            j.mOffset = {rec[i].mOffset[0], rec[i].mOffset[1], rec[i].mOffset[2], 0.f};
            j.mLength = rec[i].mLength;
            j.mWmat = rest[i];
            j.mpConstraint = nullptr;
            j.mDepth = 0;
            j.mTrans = j.mOffset;
            j.mQuat = matrixToQuat(rest[i]);
            j.mScale = {1.f, 1.f, 1.f, 0.f};
            j.mCalcFlag = 0;
            j.mpOwner = this;
            j.mChildNum = 0;
        }
        for (u32 i = 0; i < mJointNum; ++i)
            if (mpJoint[i].mParent < mJointNum) ++mpJoint[mpJoint[i].mParent].mChildNum;
        initJointCalcOrder();
    }
}

void uModel::setJoints(u32 count, const u8* parents, const u8* numbers) {
    uModel::setModel(nullptr);
    freeJoints();
    if (count > 255) count = 255;
    std::memset(mOwnJointNoTable, NO_JOINT, sizeof(mOwnJointNoTable));
    mpJointNoTable = mOwnJointNoTable;
    if (count == 0) return;
    void* block = ztClassAlloc(&Joint::DTI, sizeof(Joint) * count, 16);
    mpJointCalcOrder = static_cast<u8*>(modelAllocator()->alloc(count, 16));
    mpSampled = allocZeroed<ZtVector4>(modelAllocator(), 2 * count);
    mpPoseCapture = allocZeroed<PoseCapture>(modelAllocator(), count);
    if (block == nullptr || mpJointCalcOrder == nullptr || mpSampled == nullptr || mpPoseCapture == nullptr) {
        if (block != nullptr) ztClassFree(&Joint::DTI, block);
        freeJoints();
        return;
    }
    mpJoint = static_cast<Joint*>(block);
    for (u32 i = 0; i < count; ++i) {
        new (&mpJoint[i]) Joint();
        Joint& j = mpJoint[i];
        j.mParent = parents != nullptr && parents[i] < count ? parents[i] : NO_JOINT;
        j.mNo = numbers != nullptr ? numbers[i] : u8(i);
        j.mpOwner = this;
        if (j.mNo != NO_JOINT) mOwnJointNoTable[j.mNo] = u8(i);
        mpPoseCapture[i].mOwner = -1;
    }
    mJointNum = count;
    // A parent cycle is broken where it closes.
    for (u32 i = 0; i < count; ++i) {
        u32 at = i, steps = 0;
        while (mpJoint[at].mParent != NO_JOINT && steps <= count) at = mpJoint[at].mParent, ++steps;
        if (steps > count) mpJoint[i].mParent = NO_JOINT;
    }
    for (u32 i = 0; i < count; ++i)
        if (mpJoint[i].mParent != NO_JOINT) ++mpJoint[mpJoint[i].mParent].mChildNum;
    for (u32 i = 0; i < mBlendNum && i < LAYER_NUM; ++i) giveJointCursors(mMotion[i]);
    initJointCalcOrder();
}

const ZtMatrix* uModel::getRestMatrices() const {
    if (mpModel != nullptr) return mpModel->getRestMatrices();
    return mpRestLocal;
}

ZtVector4 uModel::getRestQuat(u32 index) const {
    const ZtMatrix* rest = getRestMatrices();
    return rest != nullptr && index < mJointNum ? matrixToQuat(rest[index]) : quatIdentity();
}

uModel::Joint* uModel::getJoint(u32 number) {
    const u8 index = mpJointNoTable[number & 0xFF];
    return index < mJointNum ? &mpJoint[index] : nullptr;
}

const ZtMatrix* uModel::getJointMatrix(s32 number) {
    if (number < 0 || number > 255) return &mWmat;
    const u8 index = mpJointNoTable[number];
    return index < mJointNum ? &mpJoint[index].mWmat : &mWmat;
}

uModel::PoseCapture* uModel::getPoseCapture(u32 index) {
    return mpPoseCapture != nullptr && index < mJointNum ? &mpPoseCapture[index] : nullptr;
}

// ---------------------------------------------------------------------------
// Motion lists and layers

const u8* uModel::getMotion(u32 motionId, const rMotionList** listOut) const {
    if (listOut != nullptr) *listOut = nullptr;
    if (motionId == NO_MOTION) return nullptr;
    const rMotionList* list = mpMotionList[(motionId >> 8) & 0xF];
    if (list == nullptr) return nullptr;
    const u8* motion = list->getMotion(motionId & 0xFF);
    if (motion != nullptr && listOut != nullptr) *listOut = list;
    return motion;
}

void uModel::setMotionList(rMotionList* list, u32 bank) {
    if (bank >= BANK_NUM) return;
    if (mpMotionList[bank] != nullptr) mpMotionList[bank]->release();
    if (list != nullptr) list->addRef();
    mpMotionList[bank] = list;
    for (u32 i = 0; i < mBlendNum && i < LAYER_NUM; ++i) {
        Motion& m = mMotion[i];
        const u32 layerBank = m.mMotionNo == NO_MOTION ? 15 : (m.mMotionNo >> 8) & 0xF;
        if (layerBank == bank) m.mState = 0x0002;
    }
}

void uModel::setMotionLayerNum(u32 count) {
    if (count > LAYER_NUM || count == mBlendNum) return;
    if (mpModel != nullptr && mJointNum != 0) {
        for (u32 i = 0; i < mBlendNum; ++i) mMotion[i].freeJointCursors();
        if (mpKeyFrameBuffer != nullptr) modelAllocator()->free(mpKeyFrameBuffer);
        mpKeyFrameBuffer = nullptr;
        for (Motion& m : mMotion) m.mpKeyFrameWork = nullptr, m.mSlotNum = 0;
        mBlendNum = count;
        for (u32 i = 0; i < mBlendNum; ++i) giveJointCursors(mMotion[i]);
        if (KeyFrameNum != 0) allocKeyFrameBuffer(count);
    } else {
        mBlendNum = count;
    }
}

// ---------------------------------------------------------------------------
// Frame

void uModel::updateShaderAttrTexture() {
    const u32 b = sRender::get() != nullptr ? (sRender::get()->getBufferIndex() & 1) : 0;
    nDraw::Texture*& tex = mpShaderAttrTex[b];
    if ((mDrawFlagsB & B_SHADER_ATTRIBUTES) == 0) {
        if (tex != nullptr) tex->release();
        tex = nullptr;
        return;
    }
    if (tex == nullptr) {
        // 256 texels of four f32 channels (engine format 1).
        tex = new nDraw::Texture(256, 1, 1, 1, nDraw::Buffer::USAGE_DYNAMIC, 0, nullptr, nullptr, 0);
        return;
    }
    const nDraw::Texture::LockInfo lock = tex->lock(0, 3, nullptr);
    if (lock.mpData == nullptr) return;
    f32* texel = static_cast<f32*>(lock.mpData);
    for (u32 i = 0; i < mJointNum; ++i) {
        const u32 c = mpJoint[i].mShaderAttributes;
        for (u32 k = 0; k < 4; ++k) texel[4 * i + k] = f32((c >> (8 * k)) & 0xFF) * 0.003921569f;
    }
    tex->unlock(0);
}

void uModel::move() {
    updateShaderAttrTexture();
    updateMotion();
    calcLocalMatrix();
    updateWorldMatrix();
}

void uModel::calcLocalMatrix() {
    uCoord::calcLocalMatrix();
    if (mProcJointFlag != 0) calcProceduralJoints();
    blendPoseCapture();
}

void uModel::blendPoseCapture() {
    bool fading = false;
    for (u32 i = 0; i < mBlendNum; ++i) fading |= (mMotion[i].mState & 0x0100) != 0;
    if (!fading) {
        mMotionCalcFlagAccum = 0;
        return;
    }
    if (mpPoseCapture == nullptr) return;
    for (u32 i = 0; i < mJointNum; ++i) {
        const PoseCapture& c = mpPoseCapture[i];
        Joint& j = mpJoint[i];
        if (c.mOwner < 0 || c.mOwner >= s32(LAYER_NUM) || (j.mAttr & 0x41) != 0) continue;
        const f32 w = mMotion[c.mOwner].mInterRate;
        if (w == 0.f) continue;
        const ZtVector4 q = j.mQuat.dot(c.mQuat) < 0.f ? c.mQuat * -1.f : c.mQuat;
        j.mQuat = normalize4(j.mQuat + (q - j.mQuat) * w);
        j.mTrans = j.mTrans + (c.mTrans - j.mTrans) * w;
        j.mScale = j.mScale + (c.mScale - j.mScale) * w;
        j.mTrans.w = 0.f;
        j.mScale.w = 0.f;
    }
}

void uModel::translate(const ZtVector4& d, u32 u) {
    uCoord::translate(d, u);
    for (u32 i = 0; i < mJointNum; ++i) {
        mpJoint[i].mWmat.m[3][0] += d.x;
        mpJoint[i].mWmat.m[3][1] += d.y;
        mpJoint[i].mWmat.m[3][2] += d.z;
    }
}

void uModel::updateBoundsFromJoints() {
    if (mpModel == nullptr || mJointNum == 0 || mpModel->getJointRecords() == nullptr) return;
    const rModel::JointRecord* rec = mpModel->getJointRecords();
    const bool rotated = (mDrawFlagsB & (1u << 6)) != 0;
    ZtVector4 mn{3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 0.f};
    ZtVector4 mx{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f, 0.f};
    auto radiusOf = [&](u32 i) {
        f32 r = rec[i].mRadius;
        if (rotated) r *= std::max({rowLength(mpJoint[i].mWmat, 0), rowLength(mpJoint[i].mWmat, 1),
                                    rowLength(mpJoint[i].mWmat, 2)});
        return r;
    };
    auto take = [&](const ZtMatrix& m, f32 r) {
        mn = {std::min(mn.x, m.m[3][0] - r), std::min(mn.y, m.m[3][1] - r), std::min(mn.z, m.m[3][2] - r), 0.f};
        mx = {std::max(mx.x, m.m[3][0] + r), std::max(mx.y, m.m[3][1] + r), std::max(mx.z, m.m[3][2] + r), 0.f};
    };
    for (u32 i = 0; i < mJointNum; ++i) {
        const f32 r = radiusOf(i);
        take(mpJoint[i].mWmat, r);
        if (!rotated && mpJoint[i].mParent < mJointNum) take(mpJoint[mpJoint[i].mParent].mWmat, r);
    }
    const ZtVector4 c = (mn + mx) * 0.5f;
    f32 R = 0.f;
    for (u32 i = 0; i < mJointNum; ++i) {
        const ZtMatrix& m = mpJoint[i].mWmat;
        const f32 dx = m.m[3][0] - c.x, dy = m.m[3][1] - c.y, dz = m.m[3][2] - c.z;
        R = std::max(R, std::sqrt(dx * dx + dy * dy + dz * dz) + radiusOf(i));
    }
    mWorldSphere = {c.x, c.y, c.z, R};
    mWorldObb = ZtMatrix::identity();
    mWorldObb.setRow(3, {c.x, c.y, c.z, 1.f});
    mWorldObbExtent = {(mx.x - mn.x) * 0.5f, (mx.y - mn.y) * 0.5f, (mx.z - mn.z) * 0.5f, 0.f};
}

void uModel::drawParts(cDraw* list, u32* bits, rModel* model, s32 planeMask, u32 levelBit) {
    if (model != nullptr && model->mJointNum != 0) return;
    uBaseModel::drawParts(list, bits, model, planeMask, levelBit);
}
