#include "collision/physics/units/uScrollCollisionSbc.h"

#include "collision/mesh/rCollision.h"
#include "collision/system/sCollision.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "model/uCoord.h"

#include <cmath>

ZT_DEFINE_CLASS(uScrollCollisionSbc, uScrollCollision, 0, 0);

namespace {

constexpr f32 kEpsilon = 1.1920929e-7f;

// The collision system's own operations.
class CollisionPort final : public uScrollCollisionSbc::Port {
public:
    static sCollision* sys() { return sCollision::get(); }
    static sCollision::Sbc* entry(u32 handle) { return sys() != nullptr ? sys()->getSbc(handle) : nullptr; }

    u32 regist(rCollision* mesh, u32 type, u8 bank) override {
        return sys() != nullptr ? sys()->registerSbc(mesh, type, bank) : uScrollCollisionSbc::NONE;
    }
    void unregist(u32 handle) override {
        if (entry(handle) != nullptr) sys()->reserveSbcRelease(handle);
    }
    rCollision* getResource(u32 handle) override {
        sCollision::Sbc* sbc = entry(handle);
        return sbc != nullptr ? sbc->mpMesh : nullptr;
    }
    u32 getType(u32 handle) override { return sys() != nullptr ? sys()->getSbcType(handle) : 0; }
    void setType(u32 handle, u32 type) override {
        if (sys() != nullptr) sys()->setSbcType(handle, type);
    }
    u32 getGroup(u32 handle) override { return sys() != nullptr ? sys()->getSbcGroup(handle) : 0; }
    void setGroup(u32 handle, u32 group) override {
        if (sys() != nullptr) sys()->setSbcGroup(group, handle);
    }
    u8 getBank(u32 handle) override { return sys() != nullptr ? sys()->getSbcTreeNo(handle) : 0; }
    void setOwner(u32 handle, cUnit* owner) override {
        if (sys() != nullptr) sys()->setSbcOwner(owner, handle);
    }
    bool isActive(u32 handle) override { return sys() != nullptr && sys()->isSbcEnable(handle) != 0; }
    void setActive(u32 handle, bool on) override {
        if (sys() != nullptr) sys()->setSbcEnable(handle, on ? 1 : 0);
    }
    void setPartActive(u32 handle, u32 part, bool on) override {
        if (sys() != nullptr) sys()->reservePartsEnable(handle, part, on ? 1 : 0);
    }
    bool moveMatrix(u32 handle, Target target, u32 which, const ZtMatrix& m, bool resetSet) override {
        if (entry(handle) == nullptr) return false;
        const f32* f = &m.m[0][0];
        const u8 flag = resetSet ? 1 : 0;
        switch (target) {
        case WHOLE: return sys()->reserveSbcMove(handle, f, flag);
        case PART_INDEX: return sys()->reserveSbcPartMove(handle, which, f, flag);
        case PARTS_BY_ID: return sys()->reserveSbcPartMoveById(handle, which, f, flag) != 0;
        }
        return false;
    }
    bool movePosQuat(u32 handle, Target target, u32 which, const ZtVector4& pos, const ZtVector4& quat,
                     bool resetSet) override {
        if (entry(handle) == nullptr) return false;
        const f32 p[3] = {pos.x, pos.y, pos.z};
        const f32 q[4] = {quat.x, quat.y, quat.z, quat.w};
        const u8 flag = resetSet ? 1 : 0;
        switch (target) {
        case WHOLE: return sys()->reserveSbcMoveQuat(handle, p, q, flag);
        case PART_INDEX: return sys()->reserveSbcPartMoveQuat(handle, which, p, q, flag);
        case PARTS_BY_ID: return sys()->reserveSbcPartMoveByIdQuat(handle, which, p, q, flag) != 0;
        }
        return false;
    }
    bool moveReset(u32 handle, Target target, u32 which) override {
        sCollision::Sbc* sbc = entry(handle);
        if (sbc == nullptr) return false;
        switch (target) {
        case WHOLE: return sys()->reserveSbcMoveReset(handle);
        case PART_INDEX: return sys()->reserveSbcPartMoveReset(handle, which);
        case PARTS_BY_ID: {
            // Every part whose group carries the id; true only if all are queued.
            const rCollision* mesh = sbc->mpMesh;
            bool all = true;
            for (u32 p = 0; p < sbc->getPartNum() && p < mesh->getGroupNum(); ++p)
                if (mesh->mpGroups[p].mId == which) all = sys()->reserveSbcPartMoveReset(handle, p) && all;
            return all;
        }
        }
        return false;
    }
};

CollisionPort gCollisionPort;
uScrollCollisionSbc::Port* gPort = &gCollisionPort;

const uCoord* asCoord(const cUnit* unit) {
    return unit != nullptr && unit->isKindOf(&uCoord::DTI) ? static_cast<const uCoord*>(unit) : nullptr;
}

// Offset (as a row vector) through the rotation of a unit quaternion.
ZtVector4 rotate(const ZtVector4& v, const ZtVector4& q) {
    const f32 x = q.x, y = q.y, z = q.z, w = q.w;
    const f32 r[3][3] = {{1.f - 2.f * (y * y + z * z), 2.f * (x * y + w * z), 2.f * (x * z - w * y)},
                         {2.f * (x * y - w * z), 1.f - 2.f * (x * x + z * z), 2.f * (y * z + w * x)},
                         {2.f * (x * z + w * y), 2.f * (y * z - w * x), 1.f - 2.f * (x * x + y * y)}};
    return {v.x * r[0][0] + v.y * r[1][0] + v.z * r[2][0], v.x * r[0][1] + v.y * r[1][1] + v.z * r[2][1],
            v.x * r[0][2] + v.y * r[1][2] + v.z * r[2][2], 0.f};
}

} // namespace

void uScrollCollisionSbc::setPort(Port* port) { gPort = port != nullptr ? port : &gCollisionPort; }
uScrollCollisionSbc::Port* uScrollCollisionSbc::getPort() { return gPort; }

uScrollCollisionSbc::uScrollCollisionSbc() = default;

uScrollCollisionSbc::~uScrollCollisionSbc() {
    if (SbcHandle != NONE) gPort->unregist(SbcHandle);
    SbcHandle = NONE;
    if (mpResource != nullptr) mpResource->release();
    mpResource = nullptr;
}

void uScrollCollisionSbc::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    using U = uScrollCollisionSbc;
    cUnit::registerProperties(list);
    list->addProperty(P::accessor<&U::getOwnerP, &U::setOwnerP>("Owner", 0x900002u, this));
    list->addProperty(P(this, "Resource(rCollision)", "resource", P::getterFn<&U::getResourceP>(),
                        P::setterFn<&U::setResourceP>(), 0, nullptr, nullptr));
    list->addProperty(P::member("SbcHandle", 0x30006u, this, &SbcHandle));
    list->addProperty(P::accessor<&U::getSbcType, &U::setSbcType>("SbcType", 0x800006u, this));
    list->addProperty(P::accessor<&U::getSbcGroup, &U::setSbcGroup>("SbcGroup", 0x800006u, this));
    list->addProperty(P::accessor<&U::getConnectEnable, &U::setConnectEnable>("ConnectEnable", 0x830003u, this));
    list->addProperty(P::event<&U::connectOn>("Connect ON", 0xA0018u, this));
    list->addProperty(P::event<&U::connectOff>("Connect OFF", 0xA0018u, this));
    list->addProperty(P::accessor<&U::getUseJointNoFlag, &U::setUseJointNoFlag>("UseJointNo(Flag)", 0x820003u, this));
    list->addProperty(
        P::accessor<&U::getUseJointIndexFlag, &U::setUseJointIndexFlag>("UseJointIndex(Flag)", 0x820003u, this));
    list->addProperty(P::member("UseJointNo", 0x20006u, this, &UseJointNo));
    list->addProperty(P::member("JointIndex", 0x20006u, this, &JointIndex));
    list->addProperty(
        P::accessor<&U::getUseJointWorldMatrix, &U::setUseJointWorldMatrix>("UseJointWorldMatrix", 0x820003u, this));
    list->addProperty(P::member("EraseWorldMatrixScale", 0x3u, this, &EraseWorldMatrixScale));
    list->addProperty(P::member("OffsetMode", 0x6u, this, &OffsetMode));
    list->addProperty(P::member("Offset", 0x14u, this, &Offset));
    list->addProperty(P::member("LimitMode", 0x6u, this, &LimitMode));
    list->addProperty(P::member("TargetPartsIndex", 0x6u, this, &TargetPartsIndex));
    list->addProperty(P::member("TargetPartsID", 0x6u, this, &TargetPartsID));
    list->addProperty(P::accessor<&U::getOwnerMoveSync, &U::setOwnerMoveSync>("OwnerMoveSyncEnable", 0x800003u, this));
    list->addProperty(P::accessor<&U::getSbcActiveP, &U::setSbcActiveP>("Sbc Active", 0x800003u, this));
    list->addProperty(P::member("mFlgNextForceUpdate", 0x30003u, this, &mFlgNextForceUpdate));
    list->addProperty(P::member("mFlgNextForceResetset", 0x30003u, this, &mFlgNextForceResetset));
    list->addProperty(P::member("Move", 0x10003u, this, &prevOwnerMoving));
    list->addProperty(P::member("Pos", 0x10014u, this, &Pos));
    list->addProperty(P::member("Qt", 0x10016u, this, &Qt));
    list->addProperty(P::member("WMat", 0x10013u, this, &WMat));
    list->addProperty(P::member("ConnectModelJoint(IO)", 0x10003u, this, &ConnectModelJoint));
    list->addProperty(P::member("ConnectModelJointIndex(IO)", 0x10003u, this, &ConnectModelJointIndex));
    list->addProperty(P::member("UseJointIndex(IO)", 0x10006u, this, &JointIndex));
    list->addProperty(P::member("ConnectJointNo(IO)", 0x10003u, this, &useJointNoFlag));
    list->addProperty(P::member("UseJointNo(IO)", 0x10006u, this, &UseJointNo));
}

// ---- Settings ----

u32 uScrollCollisionSbc::getSbcType() const { return gPort->getType(SbcHandle); }
void uScrollCollisionSbc::setSbcType(u32 type) { gPort->setType(SbcHandle, type); }
u32 uScrollCollisionSbc::getSbcGroup() const { return gPort->getGroup(SbcHandle); }
void uScrollCollisionSbc::setSbcGroup(u32 group) { gPort->setGroup(SbcHandle, group); }

void uScrollCollisionSbc::connectOn() {
    ConnectModelJoint = true;
    ConnectModelJointIndex = false;
    JointIndex = 0;
    useJointNoFlag = true;
    UseJointNo = 0;
}

void uScrollCollisionSbc::connectOff() {
    ConnectModelJoint = false;
    ConnectModelJointIndex = false;
    JointIndex = 0;
    useJointNoFlag = false;
    UseJointNo = 0;
}

void uScrollCollisionSbc::setUseJointNoFlag(bool on) {
    JointIndex = 0;
    ConnectModelJoint = on;
    ConnectModelJointIndex = false;
    useJointNoFlag = on;
    if (!on) UseJointNo = 0;
}

void uScrollCollisionSbc::setUseJointIndexFlag(bool on) {
    useJointNoFlag = false;
    UseJointNo = 0;
    ConnectModelJoint = on;
    ConnectModelJointIndex = on;
    if (!on) JointIndex = 0;
}

// ---- Owner and mesh ----

bool uScrollCollisionSbc::isRegistered() const { return SbcHandle != NONE && gPort->getResource(SbcHandle) != nullptr; }

void uScrollCollisionSbc::setOwner(cUnit* owner) {
    if (owner == getOwner()) return;
    mOwner.set(owner);
    prevOwnerMoving = false;
    if (owner == nullptr) return;
    // The owner must be moved before this unit in the frame.
    if (owner->isInLine() && owner->getMoveLine() >= getMoveLine()) {
        mOwner.clear();
        return;
    }
    ownerBound = true;
    calcWorldPos(&Pos);
    Qt = calcWorldQuat();
    gPort->setOwner(SbcHandle, owner);
}

void uScrollCollisionSbc::setResource(rCollision* resource) {
    u32 type = NONE;
    u8 bank = 0;
    if (isRegistered()) {
        if (gPort->getResource(SbcHandle) == resource) return;
        type = gPort->getType(SbcHandle);
        bank = gPort->getBank(SbcHandle);
    }
    // The new reference first: the old and the new may be one object.
    if (resource != nullptr) resource->addRef();
    if (SbcHandle != NONE) gPort->unregist(SbcHandle);
    SbcHandle = NONE;
    if (mpResource != nullptr) mpResource->release();
    mpResource = resource;
    if (resource == nullptr) return;
    SbcHandle = gPort->regist(resource, type, bank);
    if (getOwner() != nullptr) gPort->setOwner(SbcHandle, getOwner());
}

bool uScrollCollisionSbc::getSbcActive() const { return gPort->isActive(SbcHandle); }

bool uScrollCollisionSbc::setSbcActive(bool on) {
    if (!isRegistered() || OwnerMoveSyncEnable) return false;
    if (gPort->isActive(SbcHandle) == on) return true;
    switchActive(on);
    if (on) {
        mFlgNextForceUpdate = true;
        mFlgNextForceResetset = true;
    }
    return true;
}

void uScrollCollisionSbc::switchActive(bool on) {
    switch (LimitMode) {
    case 0: gPort->setActive(SbcHandle, on); break;
    case 1: gPort->setPartActive(SbcHandle, TargetPartsIndex, on); break;
    // The part switch takes an index; the id goes in its place.
    case 2: gPort->setPartActive(SbcHandle, TargetPartsID, on); break;
    default: break;
    }
}

// ---- Transform ----

uModel::Joint* uScrollCollisionSbc::getConnectJoint() const {
    cUnit* owner = getOwner();
    if (owner == nullptr || !ConnectModelJoint || !owner->isKindOf(&uModel::DTI)) return nullptr;
    auto* model = static_cast<uModel*>(owner);
    if (ConnectModelJointIndex) {
        if (JointIndex == 255 || JointIndex >= model->getJointNum()) return nullptr;
        return &model->getJointArray()[JointIndex];
    }
    if (useJointNoFlag) return UseJointNo <= 255 ? model->getJoint(UseJointNo) : nullptr;
    return nullptr;
}

void uScrollCollisionSbc::calcWorldMatrix(ZtMatrix* out) const {
    *out = ZtMatrix::identity();
    const cUnit* owner = getOwner();
    if (owner == nullptr) return;
    if (const uModel::Joint* joint = getConnectJoint()) {
        *out = joint->mWmat;
    } else if (const uCoord* coord = asCoord(owner)) {
        *out = coord->mWmat;
    }
    if (EraseWorldMatrixScale) {
        for (u32 r = 0; r < 3; ++r) {
            f32* row = out->m[r];
            const f32 len = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2] + row[3] * row[3]);
            if (len < kEpsilon) continue;
            for (u32 c = 0; c < 4; ++c) row[c] /= len;
        }
    }
    if (OffsetMode == 1) {
        out->m[3][0] += Offset.x;
        out->m[3][1] += Offset.y;
        out->m[3][2] += Offset.z;
    } else if (OffsetMode == 2) {
        for (u32 c = 0; c < 4; ++c)
            out->m[3][c] += Offset.x * out->m[0][c] + Offset.y * out->m[1][c] + Offset.z * out->m[2][c];
    }
}

ZtVector4 uScrollCollisionSbc::calcWorldQuat() const {
    const cUnit* owner = getOwner();
    if (owner == nullptr) return {0.f, 0.f, 0.f, 1.f};
    if (const uModel::Joint* joint = getConnectJoint()) return joint->mQuat;
    if (const uCoord* coord = asCoord(owner)) return coord->mQuat;
    return {0.f, 0.f, 0.f, 1.f};
}

void uScrollCollisionSbc::calcWorldPos(ZtVector4* out) const {
    *out = {0.f, 0.f, 0.f, 0.f};
    const cUnit* owner = getOwner();
    if (owner == nullptr) return;
    if (const uModel::Joint* joint = getConnectJoint()) {
        *out = {joint->mWmat.m[3][0], joint->mWmat.m[3][1], joint->mWmat.m[3][2], 0.f};
    } else if (const uCoord* coord = asCoord(owner)) {
        *out = {coord->mPos.x, coord->mPos.y, coord->mPos.z, 0.f};
    }
    if (OffsetMode == 1) {
        out->x += Offset.x;
        out->y += Offset.y;
        out->z += Offset.z;
    } else if (OffsetMode == 2) {
        const ZtVector4 r = rotate(Offset, calcWorldQuat());
        out->x += r.x;
        out->y += r.y;
        out->z += r.z;
    }
    out->w = 0.f;
}

// ---- Frame ----

bool uScrollCollisionSbc::ownerMoving() const {
    const cUnit* owner = getOwner();
    return owner != nullptr && owner->getMove();
}

void uScrollCollisionSbc::queueReset() {
    switch (LimitMode) {
    case 0: gPort->moveReset(SbcHandle, Port::WHOLE, 0); break;
    case 1: gPort->moveReset(SbcHandle, Port::PART_INDEX, TargetPartsIndex); break;
    case 2: gPort->moveReset(SbcHandle, Port::PARTS_BY_ID, TargetPartsID); break;
    default: break;
    }
}

void uScrollCollisionSbc::move() {
    cUnit* owner = getOwner();
    if (ownerBound && (owner == nullptr || owner->getBeFlag() == STATE_KILL || owner->getBeFlag() == STATE_DELETING)) {
        kill();
        return;
    }
    if (owner == nullptr) return;
    if (SbcHandle == NONE) {
        prevOwnerMoving = false;
        return;
    }
    const bool moving = ownerMoving();
    if (OwnerMoveSyncEnable && LimitMode <= 2) {
        switchActive(moving);
        if (!moving) {
            prevOwnerMoving = false;
            return;
        }
    }
    if (UseJointWorldMatrix) updateMatrix(moving);
    else updatePosQuat(moving);
}

void uScrollCollisionSbc::updateMatrix(bool moving) {
    ZtMatrix m;
    calcWorldMatrix(&m);
    bool unchanged = true;
    bool identity = true;
    const ZtMatrix one = ZtMatrix::identity();
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c) {
            if (std::fabs(m.m[r][c] - WMat.m[r][c]) > kEpsilon) unchanged = false;
            if (m.m[r][c] != one.m[r][c]) identity = false;
        }
    bool resetSet = true;
    const bool reset = moving && (!prevOwnerMoving || unchanged) && identity;
    if (mFlgNextForceUpdate) resetSet = mFlgNextForceResetset;
    if (reset) {
        queueReset();
    } else if (mFlgNextForceUpdate || !unchanged || resetSet != prevResetSet || (moving && !prevOwnerMoving)) {
        switch (LimitMode) {
        case 0: gPort->moveMatrix(SbcHandle, Port::WHOLE, 0, m, resetSet); break;
        case 1: gPort->moveMatrix(SbcHandle, Port::PART_INDEX, TargetPartsIndex, m, resetSet); break;
        case 2: gPort->moveMatrix(SbcHandle, Port::PARTS_BY_ID, TargetPartsID, m, resetSet); break;
        default: break;
        }
    }
    prevResetSet = resetSet;
    prevOwnerMoving = moving;
    WMat = m;
    mFlgNextForceUpdate = false;
}

void uScrollCollisionSbc::updatePosQuat(bool moving) {
    ZtVector4 p;
    calcWorldPos(&p);
    const ZtVector4 q = calcWorldQuat();
    const bool posChanged =
        std::fabs(p.x - Pos.x) > kEpsilon || std::fabs(p.y - Pos.y) > kEpsilon || std::fabs(p.z - Pos.z) > kEpsilon;
    const bool rotChanged = std::fabs(q.x - Qt.x) > kEpsilon || std::fabs(q.y - Qt.y) > kEpsilon ||
                            std::fabs(q.z - Qt.z) > kEpsilon || std::fabs(q.w - Qt.w) > kEpsilon;
    const bool changed = posChanged || rotChanged;
    const bool atRest = p.x == 0.f && p.y == 0.f && p.z == 0.f && q.x == 0.f && q.y == 0.f && q.z == 0.f && q.w == 1.f;
    bool resetSet = true;
    bool reset = false;
    if (moving) {
        if (prevOwnerMoving && changed) resetSet = false;
        else if (atRest) reset = true;
    }
    if (mFlgNextForceUpdate) resetSet = mFlgNextForceResetset;
    if (reset) {
        queueReset();
    } else if (mFlgNextForceUpdate || changed || resetSet != prevResetSet || (moving && !prevOwnerMoving)) {
        switch (LimitMode) {
        case 0: gPort->movePosQuat(SbcHandle, Port::WHOLE, 0, p, q, resetSet); break;
        case 1: gPort->movePosQuat(SbcHandle, Port::PART_INDEX, TargetPartsIndex, p, q, resetSet); break;
        case 2: gPort->movePosQuat(SbcHandle, Port::PARTS_BY_ID, TargetPartsID, p, q, resetSet); break;
        default: break;
        }
    }
    prevResetSet = resetSet;
    prevOwnerMoving = moving;
    Pos = {p.x, p.y, p.z, 0.f};
    Qt = q;
    mFlgNextForceUpdate = false;
}
