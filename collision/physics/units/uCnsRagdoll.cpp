#include "collision/physics/units/uCnsRagdoll.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "runtime/cResource.h"

#include <cmath>

ZT_DEFINE_CLASS(uCnsRagdoll, uConstraint, 0, 0);

uCnsRagdoll::uCnsRagdoll() { mEnable = false; }

uCnsRagdoll::~uCnsRagdoll() {
    if (mpResource != nullptr) mpResource->release();
    mpResource = nullptr;
}

void uCnsRagdoll::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    uConstraint::registerProperties(list);
    list->addProperty(P::accessor<&uCnsRagdoll::getJointValue, &uCnsRagdoll::setJointValue>("Joint", 0x80000a, this));
    list->addProperty(P::member("mMat", P::TYPE_MATRIX44, this, &mMat));
}

void uCnsRagdoll::setResource(cResource* resource) {
    if (resource == mpResource) return;
    if (resource != nullptr) resource->addRef();
    if (mpResource != nullptr) mpResource->release();
    mpResource = resource;
}

void uCnsRagdoll::setJointNo(u32 jointNo) {
    mJointNo = jointNo;
    if (getModel() != nullptr) attachJoint(getModel(), mJointNo);
}

void uCnsRagdoll::update() {
    unlink();
    if (getModel() != nullptr) attachJoint(getModel(), mJointNo);
}

namespace {

f32 dot3(const ZtVector4& a, const ZtVector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// `m` in the frame whose unit axes are rows 0-2 of `frame` and whose origin
// is its row 3.
ZtMatrix toFrame(const ZtMatrix& m, const ZtMatrix& frame) {
    ZtMatrix out;
    const ZtVector4 origin = frame.getRow(3);
    for (u32 i = 0; i < 4; ++i) {
        ZtVector4 r = m.getRow(i);
        if (i == 3) r = {r.x - origin.x, r.y - origin.y, r.z - origin.z, 0.f};
        out.setRow(i, {dot3(r, frame.getRow(0)), dot3(r, frame.getRow(1)), dot3(r, frame.getRow(2)),
                       i == 3 ? 1.f : 0.f});
    }
    return out;
}

} // namespace

void uCnsRagdoll::calc(uModel::Joint* joint, uModel* model) {
    if (!mEnable || mpOwner == nullptr || joint == nullptr || model == nullptr) return;
    if ((mpOwner->getRagdollMode() & (RagdollPoseOwner::MODE_PHYSICS | RagdollPoseOwner::MODE_BLEND_OUT)) == 0) return;
    mMat = mpOwner->getJointMatrixForBody(mBodyIndex);

    const uModel::Joint* parent = joint->getParent();
    ZtMatrix frame = parent != nullptr ? parent->mWmat : *model->getJointMatrix(-1);
    for (u32 i = 0; i < 3; ++i) {
        ZtVector4 r = frame.getRow(i);
        r.w = 0.f;
        r.normalize(); // a zero-length axis stays as it is
        frame.setRow(i, r);
    }

    const ZtMatrix body = toFrame(mMat, frame);
    const ZtMatrix current = toFrame(joint->mWmat, frame);
    ZtMatrix local;
    local.lerp(body, current, mBlendWeight);
    for (u32 i = 0; i < 3; ++i) {
        const f32 want = std::sqrt(dot3(current.getRow(i), current.getRow(i)));
        ZtVector4 r = local.getRow(i);
        r.w = 0.f;
        const f32 have = std::sqrt(dot3(r, r));
        if (have > 0.f) r = r * (want / have);
        local.setRow(i, r);
    }

    // Back to world space through the same frame.
    ZtMatrix world;
    const ZtVector4 origin = frame.getRow(3);
    for (u32 i = 0; i < 4; ++i) {
        const ZtVector4 r = local.getRow(i);
        ZtVector4 w = frame.getRow(0) * r.x + frame.getRow(1) * r.y + frame.getRow(2) * r.z;
        w.w = i == 3 ? 1.f : 0.f;
        if (i == 3) w = {w.x + origin.x, w.y + origin.y, w.z + origin.z, 1.f};
        world.setRow(i, w);
    }
    joint->mWmat = world;
}
