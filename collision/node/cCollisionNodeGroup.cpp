#include "collision/node/cCollisionNodeGroup.h"

#include "collision/scroll/nCollisionUtil.h"
#include "framework/ZtOwnerScope.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/geometry/ZtGeomLineSweptSphere.h"
#include "runtime/cUnit.h"

#include <algorithm>
#include <cfloat>

namespace nCollision {

ZtDTIT<cCollisionNodeGroup> cCollisionNodeGroup::DTI("nCollision::cCollisionNodeGroup", &ZtObject::DTI,
                                                     sizeof(cCollisionNodeGroup), 0, 0, 0);
ZtDTIT<cMotionSequenceSupport> cMotionSequenceSupport::DTI("nCollision::cMotionSequenceSupport", &ZtObject::DTI,
                                                           sizeof(cMotionSequenceSupport), 0, 0, 0);
ZtDTIT<cGeometryJointGroup> cGeometryJointGroup::DTI("nCollision::cGeometryJointGroup", &cCollisionNode::DTI,
                                                     sizeof(cGeometryJointGroup), 0, 0, 0);

namespace {

using P = ZtProperty;

const ZtAABB kEmptyArea{ZtVector3(FLT_MAX, FLT_MAX, FLT_MAX), ZtVector3(-FLT_MAX, -FLT_MAX, -FLT_MAX)};

} // namespace

// ---- cCollisionNodeGroup ----

cCollisionNodeGroup::cCollisionNodeGroup() : mAreaAABB(kEmptyArea) { mGroupNodeArray.setAutoDelete(false); }

void cCollisionNodeGroup::registerProperties(ZtPropertyList* list) {
    list->addProperty(P::member("mAreaAABB", 0x2F, this, &mAreaAABB));
    list->addProperty(P::member("mGroupNodeArray", P::TYPE_CLASS, this, &mGroupNodeArray));
}

void cCollisionNodeGroup::reset() {
    mAreaAABB = kEmptyArea;
    mGroupNodeArray.resize(0);
}

bool cCollisionNodeGroup::addNode(cCollisionNode* node) {
    if (node == nullptr) return false;
    const ZtAABB& b = node->getBoundingAABB();
    const u32 n = getNodeNum();
    if (n == 0) {
        mAreaAABB = b;
    } else {
        const ZtAABB& a = mAreaAABB;
        if (a.maxpos.x < b.minpos.x || b.maxpos.x < a.minpos.x || a.maxpos.y < b.minpos.y || b.maxpos.y < a.minpos.y ||
            a.maxpos.z < b.minpos.z || b.maxpos.z < a.minpos.z)
            return false;
        mAreaAABB.minpos = ZtVector3(std::min(a.minpos.x, b.minpos.x), std::min(a.minpos.y, b.minpos.y),
                                     std::min(a.minpos.z, b.minpos.z));
        mAreaAABB.maxpos = ZtVector3(std::max(a.maxpos.x, b.maxpos.x), std::max(a.maxpos.y, b.maxpos.y),
                                     std::max(a.maxpos.z, b.maxpos.z));
    }
    mAreaAABB.minpos.w = 0.f;
    mAreaAABB.maxpos.w = 0.f;
    if (mGroupNodeArray.resize(n + 1) != n + 1) return false;
    mGroupNodeArray.set(node, n);
    return true;
}

// ---- cMotionSequenceSupport ----

void cMotionSequenceSupport::registerProperties(ZtPropertyList* list) {
    list->addProperty(P::member("mFlgActive", 0x3, this, &mFlgActive));
    list->addProperty(P::member("Rule", 0x6, this, &Rule));
    list->addProperty(P::member("MotionListNo", 0x6, this, &MotionListNo));
    list->addProperty(P::member("SequencePageNo", 0x6, this, &SequencePageNo));
    list->addProperty(P::member("mTargetSequenceBit[Hex]", 0x6, this, &mTargetSequenceBit));
    list->addProperty(P::member("mTargetSequenceBit[Bit]", 0x20006, this, &mTargetSequenceBit));
    list->addProperty(P::member("mNowSequenceBit", 0x20006, this, &mNowSequenceBit));
    list->addProperty(P::member("mTargetBeforeMotionNo", 0x20006, this, &mTargetBeforeMotionNo));
    list->addProperty(P::member("mTargetBeforeMotionFrame", 0x2000C, this, &mTargetBeforeMotionFrame));
}

bool cMotionSequenceSupport::evaluate() const {
    if (!mFlgActive) return true;
    switch (Rule) {
    case 1: return mNowSequenceBit == mTargetSequenceBit;
    case 2: return (mNowSequenceBit & mTargetSequenceBit) != 0;
    case 3: return mNowSequenceBit != mTargetSequenceBit;
    case 4: return (mNowSequenceBit & mTargetSequenceBit) == 0;
    default: return true;
    }
}

bool cMotionSequenceSupport::update(const cAttachModel* model) {
    mNowSequenceBit = 0;
    if (!mFlgActive) return true;
    if (model == nullptr || MotionListNo >= 8 || SequencePageNo >= 4) return false;
    u16 motion = 0;
    f32 frame = 0.f;
    u32 word = 0;
    if (!model->getMotionState(0, MotionListNo, SequencePageNo, &motion, &frame, &word)) return false;
    mNowSequenceBit = word | model->getSequenceBits(MotionListNo, SequencePageNo,
                                                    truncFrame(mTargetBeforeMotionFrame), truncFrame(frame));
    mTargetBeforeMotionFrame = frame;
    return evaluate();
}

// ---- cGeometryJointGroup ----

cGeometryJointGroup::cGeometryJointGroup() : cCollisionNode(&cGeometryJoint::DTI) {}

cGeometryJointGroup::~cGeometryJointGroup() {
    ZtOwnerScope scope(this);
    ZtOwnerScope::release(mpFreeObject);
    mpFreeObject = nullptr;
    ZtOwnerScope::release(mpMotionSequenceSupport);
    mpMotionSequenceSupport = nullptr;
}

void cGeometryJointGroup::registerProperties(ZtPropertyList* list) {
    using G = cGeometryJointGroup;
    list->addProperty(P::member("mpMotionSequenceSupport", 0x40002, this, &mpMotionSequenceSupport));
    list->addProperty(P::member("mpFreeObject", 0x40002, this, &mpFreeObject));
    list->addProperty(P::member("ID ", 0x10006, this, &ID));
    list->addProperty(P::member("Free0", 0x6, this, &Free0));
    list->addProperty(P::member("Free1", 0x6, this, &Free1));
    list->addProperty(P::member("Free2", 0x6, this, &Free2));
    list->addProperty(P::member("Free3", 0x6, this, &Free3));
    list->addProperty(P::arrayAccessor<&G::getUniqueID, &G::setUniqueID, &G::getUniqueIDNum, &G::resizeUniqueID>(
        "UniqueID", 0xA00006, this));
    list->addProperty(P::member("mGeometryFreeObjectDTI", P::TYPE_CLASS, this, &mGeometryFreeObjectDTI));
    cCollisionNode::registerProperties(list);
    if (mpFreeObject != nullptr) {
        ZtPropertyList own;
        mpFreeObject->registerProperties(&own);
        for (ZtProperty* entry = own.getFirst(); entry != nullptr; entry = entry->later) {
            ZtProperty shown = *entry;
            shown.later = shown.earlier = nullptr;
            shown.type |= P::FLAG_NOT_SERIALIZED | P::FLAG_NOT_BINARY;
            list->addProperty(shown);
        }
    }
}

bool cGeometryJointGroup::modelAlive() {
    if (mpModel == nullptr) return false;
    if (!mbModelHasUnit) return true;
    // The reference drops a unit once it is no longer alive; one still held
    // is readable.
    auto* unit = ztCast<cUnit>(mModelUnit.get());
    return unit != nullptr && unit->isLiveState();
}

void cGeometryJointGroup::update() {
    if (mpModel != nullptr && !modelAlive()) setModel(nullptr);
    if (mpModel != nullptr && mpMotionSequenceSupport != nullptr) setActive(mpMotionSequenceSupport->update(mpModel));
    cCollisionNode::update();
}

void cGeometryJointGroup::setActive(bool active) {
    if (active == Active) return;
    if (!Active && active) {
        for (u32 i = 0; i < getGeometryNum(); ++i) {
            if (cGeometryJoint* j = joint(i)) {
                j->resetSweptSphere();
                j->updateAttachGeometry();
            }
        }
    }
    Active = active;
}

void cGeometryJointGroup::setModel(cAttachModel* model) {
    if (model == mpModel) return;
    mpModel = model;
    cUnit* unit = model != nullptr ? model->getAttachUnit() : nullptr;
    mbModelHasUnit = unit != nullptr;
    mModelUnit.set(unit);
    for (u32 i = 0; i < getGeometryNum(); ++i) {
        if (cGeometryJoint* j = joint(i)) {
            j->setAttachModel(model);
            j->updateAttachGeometry();
        }
    }
    for (u32 i = 0; i < getGeometryNum(); ++i) {
        cGeometryJoint* j = joint(i);
        if (j == nullptr || j->Geometry == nullptr || j->Geometry->mType != ZtGeometry::TYPE_LINESWEPTSPHERE) continue;
        auto* attach = ztCast<ZtGeomLineSweptSphere>(static_cast<ZtObject*>(j->mpAttachGeometry));
        if (attach == nullptr) continue;
        j->getWorldSweptSphere(&attach->mCapsule);
        attach->mCapsule.p0 = attach->mCapsule.p1;
        j->mBeforeAttachPos0 = attach->mCapsule.p1;
    }
}

ZtGeomConvex* cGeometryJointGroup::getAttachGeometry(u32 i) const {
    const cGeometryJoint* j = joint(i);
    return j != nullptr ? j->mpAttachGeometry : nullptr;
}

ZtObject* cGeometryJointGroup::getFreeObject(u32 i) const {
    const cGeometryJoint* j = joint(i);
    return j != nullptr ? j->mpFreeObject : nullptr;
}

void cGeometryJointGroup::prepareGeometry(u32 i) {
    cGeometryJoint* j = joint(i);
    if (j == nullptr) return;
    j->setAttachModel(mpModel);
    ZtDTI* wanted = mGeometryFreeObjectDTI.mpDti;
    if (wanted == nullptr) {
        ZtOwnerScope::release(j->mpFreeObject);
        j->mpFreeObject = nullptr;
        return;
    }
    if (j->mpFreeObject != nullptr && j->mpFreeObject->getDTI() == wanted) return;
    ZtOwnerScope::release(j->mpFreeObject);
    j->mpFreeObject = wanted->isAbstract() ? nullptr : wanted->newInstance();
}

void cGeometryJointGroup::copyGroup(const cObjectBase& srcBase, bool copyGeometries, bool copyFree,
                                    bool copyFreeObject) {
    const auto* src = ztCast<cGeometryJointGroup>(const_cast<ZtObject*>(static_cast<const ZtObject*>(&srcBase)));
    if (src == nullptr || src == this) return;
    cCollisionNode::copyNode(*src, true, false);
    setModel(src->mpModel);
    if (copyFreeObject) {
        if (mpFreeObject != nullptr && src->mpFreeObject != nullptr &&
            mpFreeObject->getDTI() == src->mpFreeObject->getDTI()) {
            nCollisionUtil::copyObject(src->mpFreeObject, mpFreeObject, false, 3);
        } else {
            ZtOwnerScope::release(mpFreeObject);
            mpFreeObject = src->mpFreeObject != nullptr ? nCollisionUtil::cloneObject(src->mpFreeObject, false, 3)
                                                        : nullptr;
        }
    }
    if (copyGeometries) {
        for (u32 i = 0; i < src->getGeometryNum() && i < getGeometryNum(); ++i) {
            const cGeometryJoint* from = src->joint(i);
            if (from == nullptr) continue;
            cGeometryJoint* to = joint(i);
            if (to == nullptr && GeometryArray.get(i) == nullptr) {
                to = ztCast<cGeometryJoint>(static_cast<ZtObject*>(newWrapper()));
                if (to == nullptr) continue;
                GeometryArray.set(to, i);
            }
            if (to != nullptr) to->copyAll(*from, copyFree, copyFreeObject);
        }
    }
    mUniqueID = src->mUniqueID;
}

void cGeometryJointGroup::resizeUniqueID(u32 n) { mUniqueID.resize(n, 0xFFFFFFFFu); }

void cGeometryJointGroup::setUniqueID(u32 value, u32 i) {
    if (i < mUniqueID.size()) mUniqueID[i] = value;
}

u32 cGeometryJointGroup::getUniqueID(u32 i) const { return i < mUniqueID.size() ? mUniqueID[i] : 0xFFFFFFFFu; }

} // namespace nCollision
