#include "model/constraint/uCnsGroup.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "runtime/cResource.h"

#include <algorithm>

ZT_DEFINE_CLASS(uCnsGroup, uConstraint, 0, 0);
ZT_DEFINE_CLASS(uCnsGroup::cNode, ZtObject, 0, 0);
ZT_DEFINE_CLASS(uCnsGroup::cCnsChild, uConstraint, 0, 0);
ZT_DEFINE_CLASS(uCnsGroup::cGroup, ZtObject, 0, 0);

void uCnsGroup::cNode::registerProperties(ZtPropertyList* list) {
    list->addProperty(ZtProperty::member("mJointNo", ZtProperty::TYPE_U32, this, &mJointNo));
}

void uCnsGroup::cCnsChild::calc(uModel::Joint* joint, uModel* model) {
    if (mpGroup != nullptr) mpGroup->applyNode(mIndex, joint, model);
}

u32 uCnsGroup::cCnsChild::getRefJointNum() { return mpGroup != nullptr ? mpGroup->getRefJointNum() : 0; }

uModel::Joint* uCnsGroup::cCnsChild::getRefJoint(u32 index) {
    return mpGroup != nullptr ? mpGroup->getRefJoint(index) : nullptr;
}

uCnsGroup::cGroup::~cGroup() { unlink(false); }

void uCnsGroup::cGroup::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    list->addProperty(P::event<&cGroup::updateEvent>("Update", 0xa0018, this));
    list->addProperty(P::event<&cGroup::removeEvent>("Remove", 0xa0018, this));
    list->addProperty(P::event<&cGroup::dependResetEvent>("Depend Reset", 0xa0018, this));
    list->addProperty(P::accessor<&cGroup::getNodeNumValue, &cGroup::setNodeNumValue>("NodeNum", P::TYPE_U32, this));
}

void uCnsGroup::cGroup::setPriority(u32 pri) {
    for (u32 i = 0; i < mChildNum; ++i) mpChildren[i].setPriority(pri);
}

bool uCnsGroup::cGroup::link(bool notify) {
    mLinked = false;
    uModel* model = mpOwner != nullptr ? mpOwner->getModel() : nullptr;
    if (model != nullptr && mNodeNum != 0) {
        bool ok = true;
        for (u32 i = 0; i < mChildNum && ok; ++i) {
            cCnsChild& child = mpChildren[i];
            const u32 jointNo = mNodes[i]->mJointNo;
            child.setModel(model);
            ok = isValidJointNo(model, jointNo) && child.attachJoint(model, jointNo);
        }
        if (!ok) {
            unlink(false);
            return false;
        }
        mLinked = true;
        onLinked();
    }
    if (notify && mpOwner != nullptr) mpOwner->onGroupLinkChanged(this);
    return mLinked;
}

void uCnsGroup::cGroup::unlink(bool notify) {
    for (u32 i = 0; i < mChildNum; ++i) mpChildren[i].unlink();
    mLinked = false;
    if (notify && mpOwner != nullptr) mpOwner->onGroupLinkChanged(this);
}

void uCnsGroup::cGroup::setNodeNum(u32 n) {
    if (n == mNodeNum) return;
    unlink(false);
    if (n < mNodes.size()) {
        mNodes.resize(n);
    } else {
        while (mNodes.size() < n) mNodes.emplace_back(createNode());
    }
    mNodeNum = n;
    mpChildren.reset();
    mChildNum = 0;
    if (n == 0) return;
    mpChildren = std::make_unique<cCnsChild[]>(n);
    mChildNum = n;
    const u32 pri = mpOwner != nullptr ? mpOwner->getPriority() + 1 : 1000;
    for (u32 i = 0; i < n; ++i) {
        mpChildren[i].mpGroup = this;
        mpChildren[i].mIndex = i;
        mpChildren[i].setPriority(pri);
    }
}

uCnsGroup::uCnsGroup() = default;

uCnsGroup::~uCnsGroup() {
    mGroups.clear();
    if (mpResource != nullptr) mpResource->release();
    mpResource = nullptr;
}

void uCnsGroup::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    uConstraint::registerProperties(list);
    list->addProperty(P(this, "mpResource", "resource", P::getterFn<&uCnsGroup::getResource>(),
                        P::setterFn<&uCnsGroup::setPendingResource>(), 0, nullptr, nullptr));
}

void uCnsGroup::setPendingResource(cResource* resource) {
    if (resource != nullptr) resource->addRef();
    if (mpResource != nullptr) mpResource->release();
    mpResource = resource;
    if (resource == nullptr) setResource(nullptr);
}

void uCnsGroup::move() {
    uConstraint::move();
    mMoveFlag = 0;
    if (mpResource != nullptr) {
        cResource* resource = mpResource;
        setResource(resource);
        mpResource = nullptr;
        resource->release();
    }
    if (mGroupNum != 0 && getModel() != nullptr) update();
}

void uCnsGroup::setPriority(u32 pri) {
    uConstraint::setPriority(pri);
    for (auto& g : mGroups) g->setPriority(pri + 1);
}

void uCnsGroup::update() {
    if (getModel() == nullptr) return;
    for (auto& g : mGroups) g->link(false);
}

void uCnsGroup::remove() {
    for (auto& g : mGroups) g->unlink(false);
    unlink();
}

bool uCnsGroup::insertGroup(u32 index) {
    if (index > mGroupNum || mGroupNum >= MAX_GROUPS) return false;
    mGroups.emplace(mGroups.begin() + index, createGroup());
    mGroupNum = u32(mGroups.size());
    onGroupsChanged();
    return true;
}

bool uCnsGroup::removeGroup(u32 index) {
    if (index >= mGroupNum) return false;
    std::unique_ptr<cGroup> gone = std::move(mGroups[index]);
    mGroups.erase(mGroups.begin() + index);
    mGroupNum = u32(mGroups.size());
    gone->unlink(false);
    gone.reset();
    onGroupsChanged();
    return true;
}

void uCnsGroup::setGroupNum(u32 n) {
    if (n == mGroupNum) return;
    n = std::min(n, MAX_GROUPS);
    remove();
    if (n < mGroups.size()) {
        mGroups.resize(n);
    } else {
        while (mGroups.size() < n) mGroups.emplace_back(createGroup());
    }
    mGroupNum = n;
    onGroupsChanged();
}
