#include "collision/scroll/cScrCollisionMoveMatrix.h"

#include <cmath>
#include <new>
#include <utility>

namespace nCollision {

ZtDTIT<cScrCollisionMoveMatrix> cScrCollisionMoveMatrix::DTI("nCollision::cScrCollisionMoveMatrix", &ZtObject::DTI,
                                                             sizeof(cScrCollisionMoveMatrix), 0, 0, 0);

namespace {

const ZtMatrix kIdentity = ZtMatrix::identity();

// Slots without storage point here; nothing writes through these pointers
// (the members are non-const only because owned slots are written).
ZtMatrix* identityPtr() { return const_cast<ZtMatrix*>(&kIdentity); }

// Inverse of a rigid placement: transposed rotation, translation carried
// back through it.
void rigidInverse(const ZtMatrix& m, ZtMatrix* out) {
    ZtMatrix r;
    for (u32 i = 0; i < 3; ++i) {
        for (u32 j = 0; j < 3; ++j) r.m[i][j] = m.m[j][i];
        r.m[i][3] = 0.f;
    }
    for (u32 j = 0; j < 3; ++j)
        r.m[3][j] = -(m.m[3][0] * m.m[j][0] + m.m[3][1] * m.m[j][1] + m.m[3][2] * m.m[j][2]);
    r.m[3][3] = 1.f;
    *out = r;
}

// Full inverse; a singular matrix gives the identity.
void generalInverse(const ZtMatrix& src, ZtMatrix* out) { out->inverse(src); }

} // namespace

const ZtMatrix& cScrCollisionMoveMatrix::sharedIdentity() { return kIdentity; }

cScrCollisionMoveMatrix::cScrCollisionMoveMatrix() {
    for (u32 i = 0; i < SLOT_NUM; ++i) mpMatrix[i] = mpInverse[i] = identityPtr();
}

cScrCollisionMoveMatrix::~cScrCollisionMoveMatrix() {
    for (u32 i = 0; i < SLOT_NUM; ++i)
        if (mSlotAllocated[i]) releaseSlot(i);
}

bool cScrCollisionMoveMatrix::allocSlot(u32 i) {
    if (i >= SLOT_NUM || mSlotAllocated[i]) return false;
    void* a = ztClassAlloc(&DTI, sizeof(ZtMatrix), 16);
    void* b = a != nullptr ? ztClassAlloc(&DTI, sizeof(ZtMatrix), 16) : nullptr;
    if (b == nullptr) {
        if (a != nullptr) ztClassFree(&DTI, a);
        return false;
    }
    mSlotAllocated[i] = true;
    mpMatrix[i] = ::new (a) ZtMatrix(ZtMatrix::identity());
    mpInverse[i] = ::new (b) ZtMatrix(ZtMatrix::identity());
    return true;
}

void cScrCollisionMoveMatrix::releaseSlot(u32 i) {
    if (i >= SLOT_NUM) return;
    if (mSlotAllocated[i]) {
        ztClassFree(&DTI, mpMatrix[i]);
        ztClassFree(&DTI, mpInverse[i]);
        mSlotAllocated[i] = false;
    }
    mpMatrix[i] = mpInverse[i] = identityPtr();
}

void cScrCollisionMoveMatrix::reset() {
    mFlgSet = false;
    mFlgStop = true;
    for (u32 i = 0; i < SLOT_NUM; ++i) releaseSlot(i);
}

void cScrCollisionMoveMatrix::setSlotMatrix(const ZtMatrix& m, u32 i) {
    if (i >= SLOT_NUM) return;
    allocSlot(i);
    // Without storage of its own the slot would write the shared identity.
    if (!mSlotAllocated[i]) return;
    const ZtMatrix copy = m; // m may be this slot's own matrix
    *mpMatrix[i] = copy;
    if (mFlgGeneralInverse)
        generalInverse(copy, mpInverse[i]);
    else
        rigidInverse(copy, mpInverse[i]);
}

u32 cScrCollisionMoveMatrix::set(const ZtMatrix* m, bool stop, bool autoStop) {
    if (m == nullptr) {
        if (!mFlgSet) {
            reset();
            return STATUS_NONE;
        }
        const bool wasStop = mFlgStop;
        reset();
        return wasStop ? STATUS_REMOVED_STILL : STATUS_REMOVED_MOVING;
    }

    bool still;
    bool unchanged = false;
    if (!autoStop) {
        still = stop;
    } else if (stop) {
        still = true;
        unchanged = true;
    } else {
        unchanged = true;
        const f32* a = &m->m[0][0];
        const f32* b = &mpMatrix[0]->m[0][0];
        for (u32 k = 0; k < 16; ++k)
            if (!(std::fabs(a[k] - b[k]) <= UNCHANGED_TOLERANCE)) unchanged = false;
        still = mFlgFirstStop || unchanged;
    }

    u32 status;
    if (!mFlgSet)
        status = still ? STATUS_FIRST_STILL : STATUS_FIRST_MOVING;
    else if (mFlgStop && !still)
        status = STATUS_STARTED;
    else if (!mFlgStop && still)
        status = STATUS_STOPPED;
    else
        status = STATUS_NONE;

    mFlgSet = true;
    mFlgStop = still;

    if (still) {
        if (!unchanged) mFlgFirstStop = false;
        setSlotMatrix(*m, 0);
        for (u32 i = 1; i < SLOT_NUM; ++i) {
            if (mSlotAllocated[i]) releaseSlot(i);
            mpMatrix[i] = mpMatrix[0];
            mpInverse[i] = mpInverse[0];
        }
    } else {
        const ZtMatrix given = *m;
        // Slots 1 and 2 may still point at slot 0's storage from a still
        // frame; detach them before taking storage of their own.
        for (u32 i = 1; i < SLOT_NUM; ++i)
            if (!mSlotAllocated[i]) mpMatrix[i] = mpInverse[i] = identityPtr();
        allocSlot(0);
        allocSlot(2);
        if (mSlotAllocated[0] && mSlotAllocated[2]) {
            std::swap(mpMatrix[0], mpMatrix[2]);
            std::swap(mpInverse[0], mpInverse[2]);
        }
        setSlotMatrix(given, 0);
        ZtMatrix half;
        const f32* cur = &mpMatrix[0]->m[0][0];
        const f32* prev = &mpMatrix[2]->m[0][0];
        f32* h = &half.m[0][0];
        for (u32 k = 0; k < 16; ++k) h[k] = prev[k] + 0.5f * (cur[k] - prev[k]);
        setSlotMatrix(half, 1);
    }
    return status;
}

} // namespace nCollision
