#include "model/uConstraint.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "model/rConstraint.h"
#include "runtime/sMain.h"

#include <cfloat>
#include <cmath>

ZT_DEFINE_CLASS(uConstraint, cUnit, 0, ZtDTI::KIND_ABSTRACT);
ZtDTIT<uConstraint::cConstraint> uConstraint::cConstraint::DTI("uConstraint::cConstraint", &uModel::Constraint::DTI,
                                                               sizeof(uConstraint::cConstraint), 0, 0, 0);

// ---------------------------------------------------------------------------
// The record

void uConstraint::cConstraint::registerProperties(ZtPropertyList* list) {
    list->addProperty(ZtProperty::member("mpParent", 0x20002, this, &mpParent));
}

void uConstraint::cConstraint::apply(uModel::Joint* joint, uModel* model) {
    for (uConstraint* c = mpParent; c != nullptr; c = c->mpNextCns) c->calc(joint, model);
}

u32 uConstraint::cConstraint::getRefJointNum() { return mpParent != nullptr ? mpParent->getRefJointNum() : 0; }

uModel::Joint* uConstraint::cConstraint::getRefJoint(u32 index) {
    return mpParent != nullptr ? mpParent->getRefJoint(index) : nullptr;
}

ZtObject* uConstraint::cConstraint::getOwner() { return mpParent; }

u32 uConstraint::cConstraint::getChainNum() {
    u32 n = 0;
    for (uConstraint* c = mpParent; c != nullptr && n < CHAIN_MAX; c = c->mpNextCns) ++n;
    return n;
}

uModel::Constraint* uConstraint::cConstraint::getChainLink(u32 index) {
    uConstraint* c = mpParent;
    for (u32 k = 0; c != nullptr && k < index; ++k) c = c->mpNextCns;
    return c != nullptr ? &c->mRecord : nullptr;
}

void uConstraint::cConstraint::releaseJoint() {
    uConstraint* c = mpParent;
    while (c != nullptr && c->mpPrevCns != nullptr) c = c->mpPrevCns;
    for (u32 n = 0; c != nullptr && n < CHAIN_MAX; ++n) {
        uConstraint* next = c->mpNextCns;
        c->mpPrevCns = nullptr;
        c->mpNextCns = nullptr;
        c->mpParentJnt = nullptr;
        c->mChainIndex = -1;
        c = next;
    }
}

uModel::Constraint* uConstraint::cConstraint::getNext() {
    return mpParent != nullptr && mpParent->mpNextCns != nullptr ? &mpParent->mpNextCns->mRecord : nullptr;
}

uModel::Constraint* uConstraint::cConstraint::getPrev() {
    return mpParent != nullptr && mpParent->mpPrevCns != nullptr ? &mpParent->mpPrevCns->mRecord : nullptr;
}

// ---------------------------------------------------------------------------
// Unit

uConstraint::uConstraint() = default;

uConstraint::~uConstraint() { unlink(); }

void uConstraint::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cUnit::registerProperties(list);
    list->addProperty(P::accessor<&uConstraint::getPriorityValue, &uConstraint::setPriorityValue>("Pri", 0x800006, this));
    list->addProperty(P::member("mID", 0x6, this, &mID));
    list->addProperty(P::member("mpPrevCns", 0x130002, this, &mpPrevCns));
    list->addProperty(P::member("mpNextCns", 0x130002, this, &mpNextCns));
    list->addProperty(P::member("mpParentJnt", 0x130002, this, &mpParentJnt));
    list->addProperty(P::event<&uConstraint::updateEvent>("update", 0xa0018, this));
    list->addProperty(P::event<&uConstraint::removeEvent>("remove", 0xa0018, this));
    list->addProperty(P::member("mEnable", 0x3, this, &mEnable));
    list->addProperty(P::member("mBlend", 0xc, this, &mBlend));
    list->addProperty(P::member("mBlendSpeed", 0xc, this, &mBlendSpeed));
    list->addProperty(P::member("mBlendWeight", 0x1000c, this, &mBlendWeight));
    list->addProperty(P::accessor<&uConstraint::getModelValue, &uConstraint::setModelValue>("mpModel", 0x900002, this));
}

void uConstraint::init() { setDrawMode(1); }

void uConstraint::move() {
    if (mpModel != nullptr && !mpModel->isLiveState()) {
        remove();
        mpModel = nullptr;
    }
    if (mBlendImmediate) {
        mBlendWeight = mBlend;
        return;
    }
    f32 dt = 1.f;
    if (mpModel != nullptr) {
        dt = mpModel->mDeltaTime;
    } else if (sMain* main = sMain::get()) {
        dt = main->mDeltaTime;
    }
    if (mBlend > mBlendWeight) {
        mBlendWeight += mBlendSpeed * dt;
        if (mBlendWeight >= mBlend) mBlendWeight = mBlend;
    } else if (mBlend < mBlendWeight) {
        mBlendWeight -= mBlendSpeed * dt;
        if (mBlendWeight <= mBlend) mBlendWeight = mBlend;
    }
}

void uConstraint::kill() {
    cUnit::kill();
    remove();
}

void uConstraint::setPriority(u32 pri) {
    mPri = pri;
    sortChain();
}

void uConstraint::setResource(cResource* resource) {
    if (const rConstraint* r = ztCast<rConstraint>(resource)) {
        mPri = r->mPri;
        mID = r->mID;
    }
}

void uConstraint::setModel(uModel* model) {
    if (mpModel != nullptr) remove();
    mpModel = model;
}

void uConstraint::setModelAndUpdate(uModel* model) {
    setModel(model);
    update();
}

// ---------------------------------------------------------------------------
// Chain

bool uConstraint::attachJoint(uModel::Joint* joint) {
    unlink();
    if (joint == nullptr) return false;
    cConstraint* record = ztCast<cConstraint>(joint->mpConstraint);
    if (record == nullptr || record->mpParent == nullptr) {
        // No chain yet (another kind of interface object is replaced).
        joint->setConstraint(&mRecord);
        mpParentJnt = joint;
        mChainIndex = 0;
        return true;
    }
    s32 count = 0;
    uConstraint* tail = nullptr;
    for (uConstraint* c = record->mpParent; c != nullptr; c = c->mpNextCns) {
        if (c == this) return false;
        c->mChainIndex = count++;
        tail = c;
    }
    // The sort keeps a fixed array of CHAIN_MAX entries: a longer chain is refused.
    if (u32(count) >= CHAIN_MAX) return false;
    tail->mpNextCns = this;
    mChainIndex = count;
    mpPrevCns = tail;
    mpParentJnt = joint;
    setPriority(mPri);
    return true;
}

bool uConstraint::attachJoint(uModel* model, u32 jointNo) {
    unlink();
    if (model == nullptr || jointNo > 255) return false;
    const u8 index = model->getJointIndex(jointNo);
    if (index >= model->getJointNum() || model->getJointArray() == nullptr) return false;
    return attachJoint(&model->getJointArray()[index]);
}

bool uConstraint::unlink() {
    if (mpParentJnt == nullptr) return false;
    if (mpPrevCns != nullptr) {
        mpPrevCns->mpNextCns = mpNextCns;
        if (mpNextCns != nullptr) mpNextCns->mpPrevCns = mpPrevCns;
    } else if (mpNextCns != nullptr) {
        mpNextCns->mpPrevCns = nullptr;
        mpParentJnt->setConstraint(&mpNextCns->mRecord);
    } else {
        mpParentJnt->setConstraint(nullptr);
    }
    mpPrevCns = nullptr;
    mpNextCns = nullptr;
    mpParentJnt = nullptr;
    mChainIndex = -1;
    return true;
}

void uConstraint::sortChain() {
    if (mpParentJnt == nullptr) return;
    uConstraint* head = this;
    while (head->mpPrevCns != nullptr) head = head->mpPrevCns;
    uConstraint* chain[CHAIN_MAX];
    u32 n = 0;
    for (uConstraint* c = head; c != nullptr && n < CHAIN_MAX; c = c->mpNextCns) chain[n++] = c;
    if (n < 2) return;
    for (u32 i = 0; i < n; ++i) {
        chain[i]->mpPrevCns = nullptr;
        chain[i]->mpNextCns = nullptr;
        chain[i]->mChainIndex = -1;
    }
    for (u32 i = 0; i + 1 < n; ++i) {
        for (u32 j = i + 1; j < n; ++j) {
            if (chain[j]->mPri < chain[i]->mPri) {
                uConstraint* t = chain[i];
                chain[i] = chain[j];
                chain[j] = t;
            }
        }
    }
    for (u32 i = 0; i < n; ++i) {
        chain[i]->mpPrevCns = i > 0 ? chain[i - 1] : nullptr;
        chain[i]->mpNextCns = i + 1 < n ? chain[i + 1] : nullptr;
        chain[i]->mChainIndex = s32(i);
    }
    mpParentJnt->setConstraint(&chain[0]->mRecord);
}

bool uConstraint::isValidJointNo(uModel* model, u32 jointNo) {
    if (jointNo > 255) return false;
    if (model == nullptr) return true;
    return model->getJointIndex(jointNo) < model->getJointNum();
}

// ---------------------------------------------------------------------------
// Matrices

void uConstraint::multiplyKeepScale(ZtMatrix* out, const ZtMatrix& a, const ZtMatrix& b) {
    ZtVector4 n[3];
    f32 s[3];
    for (u32 i = 0; i < 3; ++i) {
        n[i] = b.getRow(i);
        s[i] = n[i].length();
        n[i].normalize(); // a row shorter than FLT_EPSILON stays as it is
    }
    const ZtVector4 t = b.getRow(3);
    ZtMatrix r;
    for (u32 i = 0; i < 3; ++i) {
        const ZtVector4 v = n[0] * a.m[i][0] + n[1] * a.m[i][1] + n[2] * a.m[i][2] + t * a.m[i][3];
        r.setRow(i, v * s[i]);
    }
    r.setRow(3, b.transform(a.getRow(3)));
    *out = r;
}

ZtMatrix* uConstraint::getRestLocalMatrix(ZtMatrix* out, uModel* model, u8 jointNo) {
    *out = ZtMatrix::identity();
    if (model == nullptr || model->getRestMatrices() == nullptr) return out;
    const u8 index = model->getJointIndex(jointNo);
    if (index < model->getJointNum()) *out = model->getRestMatrices()[index];
    return out;
}

ZtMatrix* uConstraint::getRestWorldMatrix(ZtMatrix* out, uModel* model, u32 jointNo) {
    *out = ZtMatrix::identity();
    if (model == nullptr) return out;
    uModel::Joint* joint = model->getJoint(jointNo);
    if (joint == nullptr) return out;
    ZtMatrix local;
    getRestLocalMatrix(&local, model, u8(jointNo));
    const uModel::Joint* parent = joint->getParent();
    const ZtMatrix& p = parent != nullptr ? parent->mWmat : *model->getJointMatrix(-1);
    *out = ZtMatrix::mul(local, p);
    return out;
}

namespace {

ZtVector3 v3(const ZtVector4& v) { return {v.x, v.y, v.z}; }

// Divides by the length unless it is below FLT_EPSILON (guarded builders).
ZtVector3 normGuarded(ZtVector3 v) {
    v.normalize();
    return v;
}

ZtVector3 normPlain(const ZtVector3& v) {
    const f32 inv = 1.f / v.length();
    return {v.x * inv, v.y * inv, v.z * inv};
}

void setAxis(ZtMatrix* out, u32 row, const ZtVector3& v) { out->setRow(row, {v.x, v.y, v.z, 0.f}); }

} // namespace

void uConstraint::makeLookAtMatrix(ZtMatrix* out, u32 aimAxis, u32 upAxis, const ZtVector4& aimIn,
                                   const ZtVector4& upIn, const ZtVector4& pos) {
    const s32 index = (s32(aimAxis & 3) - 1) * 3 + (s32(upAxis & 3) - 1);
    if (index < 0 || index > 8 || index % 4 == 0) return; // equal axes or no entry
    ZtVector3 aim = v3(aimIn), up = v3(upIn);
    if (aimAxis & 4) aim = {-aim.x, -aim.y, -aim.z};
    if (upAxis & 4) up = {-up.x, -up.y, -up.z};

    const bool guarded = index == 1 || index == 2 || index == 6;
    auto norm = [&](const ZtVector3& v) { return guarded ? normGuarded(v) : normPlain(v); };
    // (aim row, up row, third row) and the third axis's cross product.
    u32 aimRow = 0, upRow = 0, thirdRow = 0;
    ZtVector3 third;
    switch (index) {
    case 1: aimRow = 0, upRow = 1, thirdRow = 2, third = aim.cross(up); break; // X, Y
    case 2: aimRow = 0, upRow = 2, thirdRow = 1, third = up.cross(aim); break; // X, Z
    case 3: aimRow = 1, upRow = 0, thirdRow = 2, third = up.cross(aim); break; // Y, X
    case 5: aimRow = 1, upRow = 2, thirdRow = 0, third = aim.cross(up); break; // Y, Z
    case 6: aimRow = 2, upRow = 0, thirdRow = 1, third = aim.cross(up); break; // Z, X
    default: aimRow = 2, upRow = 1, thirdRow = 0, third = up.cross(aim); break; // Z, Y
    }
    out->setRow(3, pos);
    if (third.dot(third) < FLT_EPSILON) return;
    const ZtVector3 t = norm(third);
    const ZtVector3 a = norm(aim);
    // The up row completes the right-handed basis: row k = row (k+1) x row (k+2).
    ZtVector3 rows[3];
    rows[aimRow] = a;
    rows[thirdRow] = t;
    rows[upRow] = rows[(upRow + 1) % 3].cross(rows[(upRow + 2) % 3]);
    for (u32 i = 0; i < 3; ++i) setAxis(out, i, rows[i]);
}
