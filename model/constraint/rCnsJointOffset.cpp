#include "model/constraint/rCnsJointOffset.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"

ZT_DEFINE_CLASS(rCnsJointOffset, rConstraint, 0, 0);

rCnsJointOffset::rCnsJointOffset() { mAttr.store(16, std::memory_order_relaxed); }

void rCnsJointOffset::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    rConstraint::registerProperties(list);
    list->addProperty(P::member("mOrder", P::TYPE_U32, this, &mOrder));
    list->addProperty(P::member("mRot", P::TYPE_VECTOR3, this, &mRot));
    list->addProperty(P::member("mScl", P::TYPE_VECTOR3, this, &mScl));
    list->addProperty(P::member("mTrans", P::TYPE_VECTOR3, this, &mTrans));
    list->addProperty(P::member("mJoint", P::TYPE_U32, this, &mJoint));
}

void rCnsJointOffset::reset() {
    mOrder = 0;
    mRot = {0.f, 0.f, 0.f};
    mScl = {1.f, 1.f, 1.f};
    mTrans = {0.f, 0.f, 0.f};
    mJoint = 0;
}

bool rCnsJointOffset::load(ZtStream* stream) { return loadProperties(stream, CLASS_VERSION); }

bool rCnsJointOffset::save(ZtStream* stream) { return saveProperties(stream, CLASS_VERSION); }
