#include "collision/system/sCollisionHitInfo.h"

#include "collision/system/sCollision.h"
#include "collision/scroll/cScrCollisionMoveMatrix.h"
#include "collision/scroll/uScrollCollisionGeometry.h"
#include "collision/dynamic/uDynamicSbc.h"
#include "runtime/cUnit.h"

namespace nCollisionRecord {

ZtDTIT<SbcInfoBase> SbcInfoBase::DTI("sCollision::SbcInfoBase", &ZtObject::DTI, sizeof(SbcInfoBase), 0, 0, 0);
ZtDTIT<SbcInfo> SbcInfo::DTI("sCollision::SbcInfo", &SbcInfoBase::DTI, sizeof(SbcInfo), 0, 0, 0);
ZtDTIT<TriangleInfo> TriangleInfo::DTI("sCollision::TriangleInfo", &SbcInfo::DTI, sizeof(TriangleInfo), 0, 0, 0);
ZtDTIT<SbcLockInfo> SbcLockInfo::DTI("sCollision::SbcLockInfo", &SbcInfo::DTI, sizeof(SbcLockInfo), 0, 0, 0);

namespace {

const ZtMatrix kIdentity = ZtMatrix::identity();

ZtVector4 point(const ZtVector4& v) { return {v.x, v.y, v.z, 0.f}; }

// p · M for a point (rotation and translation), w 0.
ZtVector4 transformPoint(const ZtMatrix& m, const ZtVector4& p) {
    const ZtVector4 r = m.transform({p.x, p.y, p.z, 1.f});
    return {r.x, r.y, r.z, 0.f};
}

ZtVector4 rotate(const ZtMatrix& m, const ZtVector4& v) {
    const ZtVector4 r = m.transform({v.x, v.y, v.z, 0.f});
    return {r.x, r.y, r.z, 0.f};
}

const nSbcRegistry::Sbc* instanceOf(u32 index) {
    const sCollision* system = sCollision::get();
    return system != nullptr ? system->getSbc(index) : nullptr;
}

// The selectors of the calling thread.
void selectors(u32* current, u32* previous) {
    const sCollision* system = sCollision::get();
    const u32 slot = getCurrentThreadSlot();
    *current = system != nullptr ? system->getCurrentBufferSlot(slot) : 0;
    *previous = system != nullptr ? system->getPreviousBufferSlot(slot) : 2;
}

} // namespace

// ---------------------------------------------------------------------------
// Compact record

u32 SbcInfoBase::reset() {
    mSbcNo = 0xFFFFFFFFu;
    mpScr = nullptr;
    mbOwner = 0;
    return 0;
}

SbcInfoBase& SbcInfoBase::copyNumbers(const SbcInfoBase& source) {
    mSbcNo = source.mSbcNo;
    mSbcNoSub = source.mSbcNoSub;
    mPartNo = source.mPartNo;
    mFaceNo = source.mFaceNo;
    mpScr = source.mpScr;
    return *this;
}

bool SbcInfoBase::isOwnerAlive() const {
    return mbOwner != 0 && mpOwner != nullptr && mpOwner->getBeFlag() <= 2;
}

void SbcInfoBase::expand(SbcInfo* out) const {
    out->mpScr = mpScr;
    const nSbcRegistry::Sbc* sbc = instanceOf(mSbcNo);
    if (sbc == nullptr) return;
    u32 current, previous;
    selectors(&current, &previous);
    out->setSbcPart(mSbcNo, mPartNo, current, previous);
    out->mSbcNoSub = mSbcNoSub;
    out->mpScr = mpScr;
    out->mFaceNo = mFaceNo;
    out->setLeaf(mLeafNo);
    if (out->mpTriangle == nullptr) return;
    const u32 which = out->mpTriangle->mFace[0] == mFaceNo ? 0 : 1;
    out->setFace(which);
}

// ---------------------------------------------------------------------------
// Full record

u32 SbcInfo::reset() {
    SbcInfoBase::reset();
    mpMesh = nullptr;
    mpPart = nullptr;
    mpAttribute = nullptr;
    mbTransform = 0;
    mbStill = 1;
    mbExplicitAttribute = 0;
    mpExplicitAttribute = nullptr;
    resetMatrices();
    return 0;
}

void SbcInfo::resetMatrices() {
    for (const ZtMatrix*& m : mpMatrix) m = &kIdentity;
}

void SbcInfo::takeMoveMatrixOf(const nCollision::cScrCollisionMoveMatrix& matrix, u32 currentSlot,
                               u32 previousSlot) {
    resetMatrices();
    mbTransform = matrix.isSet() ? 1 : 0;
    mbStill = matrix.isStop() ? 1 : 0;
    if (!matrix.isSet() || currentSlot >= 3 || previousSlot >= 3) return;
    mpMatrix[0] = matrix.getMatrix(currentSlot);
    mpMatrix[1] = matrix.getInverse(currentSlot);
    mpMatrix[2] = matrix.getMatrix(previousSlot);
    mpMatrix[3] = matrix.getInverse(previousSlot);
}

void SbcInfo::setSbc(u32 instance, u32 currentSlot, u32 previousSlot) {
    reset();
    mSbcNo = mSbcNoSub = instance;
    if (const nSbcRegistry::Sbc* sbc = instanceOf(instance)) {
        mpMesh = sbc->mpMesh;
        takeMoveMatrixOf(sbc->mMoveMatrix, currentSlot, previousSlot);
    }
}

void SbcInfo::setSbcPart(u32 instance, u32 part, u32 currentSlot, u32 previousSlot) {
    reset();
    mSbcNo = mSbcNoSub = instance;
    const nSbcRegistry::Sbc* sbc = instanceOf(instance);
    if (sbc == nullptr) return;
    mpMesh = sbc->mpMesh;
    const nSbcRegistry::Sbc::Parts* entry = sbc->getPart(part);
    takeMoveMatrixOf(entry != nullptr && entry->mMoveMatrix.isSet() ? entry->mMoveMatrix : sbc->mMoveMatrix,
                     currentSlot, previousSlot);
    setPart(part);
}

void SbcInfo::setPart(u32 part) {
    mPartNo = part;
    mpPart = nullptr;
    mpVertex = nullptr;
    mpTriangle = nullptr;
    mpFace = nullptr;
    mpAttribute = nullptr;
    if (mpMesh == nullptr || mpMesh->mpGroups == nullptr || part >= mpMesh->getGroupNum()) return;
    mpPart = &mpMesh->mpGroups[part];
    if (mpMesh->mpVertices != nullptr && mpPart->mFirstVertex < mpMesh->getVertexNum())
        mpVertex = &mpMesh->mpVertices[mpPart->mFirstVertex];
}

void SbcInfo::setLeaf(u32 leaf) {
    mLeafNo = leaf;
    mpTriangle = nullptr;
    mpFace = nullptr;
    mpAttribute = nullptr;
    if (mpPart == nullptr || leaf >= mpPart->mLeafNum) return;
    // The loader checked the group's ranges and every index of its records.
    mpTriangle = &mpMesh->mpTriangles[mpPart->mFirstTriangle + leaf];
    if (mpTriangle->mAttribute < mpMesh->getAttributeNum()) mpAttribute = &mpMesh->mpAttributes[mpTriangle->mAttribute];
}

bool SbcInfo::setFace(u32 which) {
    if (mpTriangle == nullptr || which > 1 || mpTriangle->mFace[which] == rCollision::NO_FACE) return false;
    mFaceNo = mpTriangle->mFace[which];
    mpFace = &mpMesh->mpFaces[mpPart->mFirstFace + mFaceNo];
    return true;
}

void SbcInfo::setScr(uScrollCollisionGeometry* unit, u32 currentSlot, u32 previousSlot) {
    reset();
    mpScr = unit;
    if (unit == nullptr) return;
    takeMoveMatrixOf(unit->getScrMatrix(), currentSlot, previousSlot);
}

void SbcInfo::setNode(cUnit* owner, u32 part, u16 mesh, u32 face) {
    reset();
    mpOwner = owner;
    mPartNo = part;
    mMeshNo = mesh;
    mFaceNo = face;
    mbTransform = 1;
    mbOwner = 1;
}

void SbcInfo::getLocalTriangle(ZtVector4* a, ZtVector4* b, ZtVector4* c) const {
    if (mpPart != nullptr) {
        if (mpFace == nullptr || mpVertex == nullptr) return;
        const rCollision::Vertex* v = mpVertex;
        *a = {v[mpFace->mVertex[0]].mPos[0], v[mpFace->mVertex[0]].mPos[1], v[mpFace->mVertex[0]].mPos[2], 0.f};
        *b = {v[mpFace->mVertex[1]].mPos[0], v[mpFace->mVertex[1]].mPos[1], v[mpFace->mVertex[1]].mPos[2], 0.f};
        *c = {v[mpFace->mVertex[2]].mPos[0], v[mpFace->mVertex[2]].mPos[1], v[mpFace->mVertex[2]].mPos[2], 0.f};
        return;
    }
    if (isOwnerAlive()) getNodeVertices(a, b, c);
}

void SbcInfo::getWorldTriangle(ZtVector4* a, ZtVector4* b, ZtVector4* c) const {
    if (mpFace == nullptr || mpVertex == nullptr) return;
    getLocalTriangle(a, b, c);
    if (!mbTransform) return;
    *a = transformPoint(*mpMatrix[0], *a);
    *b = transformPoint(*mpMatrix[0], *b);
    *c = transformPoint(*mpMatrix[0], *c);
}

void SbcInfo::getTriangle(ZtVector4 out[3]) const {
    if (mpPart != nullptr) {
        getWorldTriangle(&out[0], &out[1], &out[2]);
    } else if (isOwnerAlive()) {
        getNodeVertices(&out[0], &out[1], &out[2]);
    }
}

const uDynamicSbc* SbcInfo::findSkinMesh() const {
    const uDynamicSbc* unit = mbOwner ? ztCast<uDynamicSbc>(static_cast<const ZtObject*>(mpOwner)) : nullptr;
    return unit != nullptr && unit->getStaticData() != nullptr ? unit : nullptr;
}

namespace {

const rDynamicSbc::Triangle* skinTriangle(const uDynamicSbc* unit, u32 face) {
    const rDynamicSbc* data = unit != nullptr ? unit->getStaticData() : nullptr;
    return data != nullptr && face < data->triangles.size() ? &data->triangles[face] : nullptr;
}

} // namespace

bool SbcInfo::getNodeVertices(ZtVector4* a, ZtVector4* b, ZtVector4* c) const {
    const uDynamicSbc* unit = findSkinMesh();
    const rDynamicSbc::Triangle* t = skinTriangle(unit, mFaceNo);
    const ZtVector4* vertices = unit != nullptr ? unit->getVertices() : nullptr;
    if (t == nullptr || vertices == nullptr) return false;
    // First, third, second vertex.
    *a = point(vertices[t->mVertex[0]]);
    *b = point(vertices[t->mVertex[2]]);
    *c = point(vertices[t->mVertex[1]]);
    return true;
}

void SbcInfo::getNodeNormal(ZtVector4* out) const {
    ZtVector4 a, b, c;
    if (!getNodeVertices(&a, &b, &c)) {
        *out = ZtVector4();
        return;
    }
    const ZtVector3 e1(b.x - a.x, b.y - a.y, b.z - a.z);
    const ZtVector3 e2(c.x - a.x, c.y - a.y, c.z - a.z);
    ZtVector3 n = e1.cross(e2);
    n.normalize();
    *out = {n.x, n.y, n.z, 0.f};
}

void SbcInfo::getNormal(ZtVector4* out) const {
    if (mpPart != nullptr && mpFace != nullptr) {
        const ZtVector4 stored(mpFace->mNormal[0], mpFace->mNormal[1], mpFace->mNormal[2], 0.f);
        // Turned by the end matrix's rotation rows; as stored without one.
        *out = mbTransform ? rotate(*mpMatrix[0], stored) : stored;
        return;
    }
    if (isOwnerAlive()) {
        getNodeNormal(out);
        return;
    }
    *out = ZtVector4();
}

u32 SbcInfo::getNodeAttributeWord(u32 i) const {
    const uDynamicSbc* unit = findSkinMesh();
    const rDynamicSbc::Triangle* t = skinTriangle(unit, mFaceNo);
    if (t == nullptr || i + 1 >= 8) return 0;
    return unit->getStaticData()->triangleAttributes[t->mAttribute].mWord[i + 1];
}

u32 SbcInfo::getNodeAttribute() const {
    const uDynamicSbc* unit = findSkinMesh();
    const rDynamicSbc::Triangle* t = skinTriangle(unit, mFaceNo);
    if (t == nullptr) return 0x3FFFFFFF;
    return unit->getStaticData()->triangleAttributes[t->mAttribute].mWord[0];
}

u32 SbcInfo::getScrAttribute() const {
    const u32* words = mpScr != nullptr ? mpScr->getGeometryAttributes(mScrFaceNo) : nullptr;
    return words != nullptr ? words[0] : 0;
}

u32 SbcInfo::getScrAttributeWord(u32 i) const {
    const u32* words = mpScr != nullptr ? mpScr->getGeometryAttributes(mScrFaceNo) : nullptr;
    return words != nullptr && i + 1 < uScrollCollisionGeometry::ATTRIBUTE_NUM ? words[i + 1] : 0;
}

u32 SbcInfo::getHitAttribute() const {
    if (mbExplicitAttribute != 0 && mpExplicitAttribute != nullptr) return *mpExplicitAttribute;
    if (mpPart != nullptr) return mpAttribute != nullptr ? mpAttribute->mWord[0] : 0x3FFFFFFF;
    if (mpScr != nullptr) return getScrAttribute();
    if (isOwnerAlive()) return getNodeAttribute();
    return 0x3FFFFFFF;
}

} // namespace nCollisionRecord
