#include "collision/system/sCollisionHitInfo.h"

#include "collision/system/sCollision.h"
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

const nCollisionSbc::Sbc* instanceOf(u32 index) {
    const sCollision* system = sCollision::get();
    return system != nullptr ? system->getSbc(index) : nullptr;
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
    const nCollisionSbc::Sbc* sbc = instanceOf(mSbcNo);
    if (sbc == nullptr) return;
    out->mSbcNo = mSbcNo;
    out->mSbcNoSub = mSbcNoSub;
    out->mPartNo = mPartNo;
    out->mFaceNo = mFaceNo;
    out->mpScr = mpScr;
    const nCollisionSbc::MeshData* mesh = sbc->mpMesh.get();
    if (mesh == nullptr) return;
    out->mpPart = nullptr;
    out->mpTriangle = nullptr;
    out->mpVertex = nullptr;
    out->mpAttribute = nullptr;
    if (mPartNo < mesh->mParts.size()) {
        const nCollisionSbc::MeshPart& part = mesh->mParts[mPartNo];
        out->mpPart = &part;
        out->mpVertex = part.mFirstVertex < mesh->mVertices.size() ? &mesh->mVertices[part.mFirstVertex] : nullptr;
        const u64 t = u64(part.mFirstTriangle) + mFaceNo;
        if (mFaceNo < part.mTriangleNum && t < mesh->mTriangles.size()) {
            out->mpTriangle = &mesh->mTriangles[t];
            const u16 a = out->mpTriangle->mAttr;
            out->mpAttribute = a < mesh->mAttributes.size() ? &mesh->mAttributes[a] : nullptr;
        }
    }
    const nCollisionSbc::Parts* entry = mPartNo < sbc->mParts.size() ? &sbc->mParts[mPartNo] : nullptr;
    if (entry != nullptr && entry->mbMovable) {
        out->mbTransform = entry->mPlacement.mTransform[0];
        out->mTransformOption = entry->mPlacement.mTransform[1];
        out->takePlacementOf(entry->mPlacement, 0, 2);
    } else if (sbc->mPlacement.mTransform[0]) {
        out->mbTransform = sbc->mPlacement.mTransform[0];
        out->mTransformOption = sbc->mPlacement.mTransform[1];
        out->takePlacementOf(sbc->mPlacement, 0, 2);
    } else {
        out->mbTransform = 0;
        out->mTransformOption = 1;
        out->resetMatrices();
    }
}

// ---------------------------------------------------------------------------
// Full record

u32 SbcInfo::reset() {
    SbcInfoBase::reset();
    mpPart = nullptr;
    mpAttribute = nullptr;
    mbTransform = 0;
    mTransformOption = 1;
    resetMatrices();
    return 0;
}

void SbcInfo::resetMatrices() {
    for (const ZtMatrix*& m : mpMatrix) m = &kIdentity;
}

void SbcInfo::takePlacementOf(const nCollisionSbc::Placement& placement, u32 currentSlot, u32 previousSlot) {
    if (currentSlot >= 3 || previousSlot >= 3) return; // keeps what is there
    mpMatrix[0] = &placement.mWorld[currentSlot];
    mpMatrix[1] = &placement.mCompanion[currentSlot];
    mpMatrix[2] = &placement.mWorld[previousSlot];
    mpMatrix[3] = &placement.mCompanion[previousSlot];
}

void SbcInfo::setSbc(u32 instance, u32 currentSlot, u32 previousSlot) {
    reset();
    mSbcNo = mSbcNoSub = instance;
    if (const nCollisionSbc::Sbc* sbc = instanceOf(instance)) {
        mbTransform = sbc->mPlacement.mTransform[0];
        mTransformOption = sbc->mPlacement.mTransform[1];
        takePlacementOf(sbc->mPlacement, currentSlot, previousSlot);
    }
}

void SbcInfo::setSbcPart(u32 instance, u32 part, u32 currentSlot, u32 previousSlot) {
    reset();
    mSbcNo = mSbcNoSub = instance;
    const nCollisionSbc::Sbc* sbc = instanceOf(instance);
    if (sbc == nullptr || part >= sbc->mParts.size()) return;
    const nCollisionSbc::Parts& entry = sbc->mParts[part];
    mbTransform = entry.mPlacement.mTransform[0];
    mTransformOption = entry.mPlacement.mTransform[1];
    takePlacementOf(entry.mPlacement, currentSlot, previousSlot);
    setPart(part);
}

void SbcInfo::setPart(u32 part) {
    mPartNo = part;
    mpPart = nullptr;
    mpVertex = nullptr;
    mpTriangle = nullptr;
    mpAttribute = nullptr;
    const nCollisionSbc::Sbc* sbc = instanceOf(mSbcNoSub);
    if (sbc == nullptr || !sbc->mpMesh || part >= sbc->mpMesh->mParts.size()) return;
    const nCollisionSbc::MeshData& mesh = *sbc->mpMesh;
    mpPart = &mesh.mParts[part];
    if (mpPart->mFirstVertex < mesh.mVertices.size()) mpVertex = &mesh.mVertices[mpPart->mFirstVertex];
}

void SbcInfo::setScr(nCollisionSbc::ScrObject* object, u32 currentSlot, u32 previousSlot) {
    reset();
    mpScr = object;
    if (object == nullptr) return;
    mbTransform = object->mPlacement.mTransform[0];
    mTransformOption = object->mPlacement.mTransform[1];
    takePlacementOf(object->mPlacement, currentSlot, previousSlot);
}

void SbcInfo::setNode(cUnit* owner, u32 part, u16 mesh, u32 face) {
    reset();
    mpOwner = owner;
    mPartNo = part;
    mMeshNo = mesh;
    mFaceNo = face;
    mbTransform = 1;
    mTransformOption = 0;
    mbOwner = 1;
}

const ZtMatrix* SbcInfo::getPlacementMatrix() const {
    const nCollisionSbc::Sbc* sbc = instanceOf(mSbcNoSub);
    if (sbc == nullptr) return nullptr;
    if (mPartNo < sbc->mParts.size() && sbc->mParts[mPartNo].mbMovable) return sbc->mParts[mPartNo].getMatrix();
    return sbc->getMatrix();
}

void SbcInfo::getLocalTriangle(ZtVector4* a, ZtVector4* b, ZtVector4* c) const {
    if (mpPart != nullptr) {
        if (mpTriangle == nullptr || mpVertex == nullptr) return;
        *a = point(mpVertex[mpTriangle->mVertex[0]]);
        *b = point(mpVertex[mpTriangle->mVertex[1]]);
        *c = point(mpVertex[mpTriangle->mVertex[2]]);
        return;
    }
    if (isOwnerAlive()) getNodeVertices(a, b, c);
}

void SbcInfo::getWorldTriangle(ZtVector4* a, ZtVector4* b, ZtVector4* c) const {
    if (mpTriangle == nullptr || mpVertex == nullptr) return;
    getLocalTriangle(a, b, c);
    if (!mbTransform) return;
    const ZtMatrix* m = getPlacementMatrix();
    if (m == nullptr) return; // no instance: left untransformed
    *a = transformPoint(*m, *a);
    *b = transformPoint(*m, *b);
    *c = transformPoint(*m, *c);
}

void SbcInfo::getTriangle(ZtVector4 out[3]) const {
    if (mpPart != nullptr) {
        getWorldTriangle(&out[0], &out[1], &out[2]);
    } else if (isOwnerAlive()) {
        getNodeVertices(&out[0], &out[1], &out[2]);
    }
}

const nCollisionSbc::SkinMesh* SbcInfo::findSkinMesh() const {
    const sCollision* system = sCollision::get();
    return system != nullptr && mbOwner ? system->findSkinMesh(mpOwner) : nullptr;
}

bool SbcInfo::getNodeVertices(ZtVector4* a, ZtVector4* b, ZtVector4* c) const {
    const nCollisionSbc::SkinMesh* mesh = findSkinMesh();
    if (mesh == nullptr || mPartNo >= mesh->mParts.size() || mMeshNo >= 4) return false;
    const u64 face = u64(mesh->mParts[mPartNo].mFirstFace[mMeshNo]) + mFaceNo;
    if (face >= mesh->mFaceList.size()) return false;
    const u32 tri = mesh->mFaceList[face];
    if (tri >= mesh->mTriangles.size()) return false;
    const std::array<u16, 4>& t = mesh->mTriangles[tri];
    const size_t n = mesh->mVertices.size();
    if (t[0] >= n || t[1] >= n || t[2] >= n) return false;
    *a = point(mesh->mVertices[t[0]]);
    *b = point(mesh->mVertices[t[2]]);
    *c = point(mesh->mVertices[t[1]]);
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
    if (mpPart != nullptr && mpTriangle != nullptr) {
        const ZtVector4 stored(mpTriangle->mNormal[0], mpTriangle->mNormal[1], mpTriangle->mNormal[2], 0.f);
        if (mbTransform) {
            const ZtMatrix* m = getPlacementMatrix();
            *out = m != nullptr ? rotate(*m, stored) : stored;
        } else {
            // As stored; the record's fourth word holds vertex numbers, not
            // a coordinate, so w stays 0.
            *out = stored;
        }
        return;
    }
    if (isOwnerAlive()) {
        getNodeNormal(out);
        return;
    }
    *out = ZtVector4();
}

u32 SbcInfo::getNodeAttributeWord(u32 i) const {
    const nCollisionSbc::SkinMesh* mesh = findSkinMesh();
    if (mesh == nullptr || mFaceNo >= mesh->mTriangles.size() || i + 1 >= 8) return 0;
    const u16 a = mesh->mTriangles[mFaceNo][3];
    return a < mesh->mAttributes.size() ? mesh->mAttributes[a].mWord[i + 1] : 0;
}

u32 SbcInfo::getNodeAttribute() const {
    const nCollisionSbc::SkinMesh* mesh = findSkinMesh();
    if (mesh == nullptr || mFaceNo >= mesh->mTriangles.size()) return 0x3FFFFFFF;
    const u16 a = mesh->mTriangles[mFaceNo][3];
    return a < mesh->mAttributes.size() ? mesh->mAttributes[a].mWord[0] : 0x3FFFFFFF;
}

u32 SbcInfo::getScrAttribute() const {
    if (mpScr == nullptr || mScrFaceNo >= mpScr->mFaces.size()) return 0;
    return mpScr->mFaces[mScrFaceNo].mAttr[0];
}

u32 SbcInfo::getScrAttributeWord(u32 i) const {
    if (mpScr == nullptr || mScrFaceNo >= mpScr->mFaces.size() || i + 1 >= 4) return 0;
    return mpScr->mFaces[mScrFaceNo].mAttr[i + 1];
}

u32 SbcInfo::getScrFaceValue() const {
    if (mpScr == nullptr || mScrFaceNo >= mpScr->mFaces.size()) return 0;
    mpScr->mbRead.store(1, std::memory_order_relaxed);
    return mpScr->mFaces[mScrFaceNo].mValue;
}

u32 SbcInfo::getHitAttribute() const {
    if (mpPart != nullptr) return mpAttribute != nullptr ? mpAttribute->mWord[0] : 0x3FFFFFFF;
    if (mpScr != nullptr) return getScrAttribute();
    if (isOwnerAlive()) return getNodeAttribute();
    return 0x3FFFFFFF;
}

} // namespace nCollisionRecord
