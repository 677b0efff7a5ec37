#include "model/rModel.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtStream.h"
#include "framework/ZtStreamReader.h"
#include "render/object/nDrawGeometry.h"

#include <algorithm>
#include <cstring>
#include <new>

ZT_DEFINE_CLASS(rModel, cResource, 0, 0);

rModel::DeclarationLookup rModel::sDeclarationLookup = nullptr;
rModel::MaterialLink rModel::sMaterialLink;

namespace {

u32 le32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
u16 le16(const u8* p) { return u16(p[0] | (p[1] << 8)); }
f32 lef(const u8* p) {
    const u32 v = le32(p);
    f32 f;
    std::memcpy(&f, &v, 4);
    return f;
}

ZtAllocator* allocator() { return ZtDTI::getAllocator(&rModel::DTI); }

void* allocBytes(u64 size) { return size != 0 ? allocator()->alloc(size_t(size), 16) : nullptr; }

template <class T>
void freeArray(T*& p) {
    if (p != nullptr) allocator()->free(p);
    p = nullptr;
}

// A forward-only reader that counts what it consumed and notices a short
// stream.
class SectionReader {
public:
    explicit SectionReader(ZtStream* stream) : mReader(stream, 0x10000) {}

    bool read(void* dst, u64 size) {
        u8* out = static_cast<u8*>(dst);
        while (mOk && size != 0) {
            const u32 step = u32(std::min<u64>(size, 0x40000000u));
            const u32 got = mReader.read(out, step);
            mPos += got;
            if (got != step) mOk = false;
            out += step;
            size -= step;
        }
        return mOk;
    }
    // Skips forward to `at`; a target behind the position fails.
    bool skipTo(u64 at) {
        if (at < mPos) mOk = false;
        u8 scratch[256];
        while (mOk && at > mPos) read(scratch, std::min<u64>(at - mPos, sizeof(scratch)));
        return mOk;
    }
    u32 readU32() {
        u8 b[4] = {};
        read(b, 4);
        return le32(b);
    }
    u16 readU16() {
        u8 b[2] = {};
        read(b, 2);
        return le16(b);
    }
    bool ok() const { return mOk; }
    u64 pos() const { return mPos; }

private:
    ZtStreamReader mReader;
    u64 mPos = 0;
    bool mOk = true;
};

} // namespace

rModel::rModel() {
    std::memset(mJointNoTable, NO_JOINT, sizeof(mJointNoTable));
    mAttr.store(16, std::memory_order_relaxed);
}

rModel::~rModel() { unload(); }

void rModel::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cResource::registerProperties(list);
    list->addProperty(P::member("mJointNum", P::TYPE_U32 | 0x10000, this, &mJointNum));
    list->addProperty(P::member("mPrimitiveNum", P::TYPE_U32 | 0x10000, this, &mPrimitiveNum));
    list->addProperty(P::member("mPolygonNum", P::TYPE_U32 | 0x10000, this, &mPolygonNum));
    list->addProperty(P::member("mVertexNum", P::TYPE_U32 | 0x10000, this, &mVertexNum));
    list->addProperty(P::member("mIndexNum", P::TYPE_U32 | 0x10000, this, &mIndexNum));
    list->addProperty(P::member("mMaterialNum", P::TYPE_U32 | 0x10000, this, &mMaterialNum));
}

bool rModel::load(ZtStream* stream) {
    unload();
    if (stream == nullptr) return false;
    const u64 fileSize = u64(stream->getSize()) - std::min(stream->getSize(), stream->getPosition());
    SectionReader in(stream);
    u8 h[HEADER_SIZE];
    if (!in.read(h, HEADER_SIZE)) return false;
    if (le32(h) != MAGIC || le16(h + 4) != VERSION) return false;

    const u64 J = le16(h + 6), P = le16(h + 8), M = le16(h + 10);
    const u64 I = le32(h + 16), vertexSize = le32(h + 24), G = le32(h + 32);
    const u32 offJoint = le32(h + 36), offGroup = le32(h + 40), offMaterial = le32(h + 44);
    const u32 offPrimitive = le32(h + 48), offVertex = le32(h + 52), offIndex = le32(h + 56);
    const u32 offExtra = le32(h + 60);

    // Every section in order, each starting at or after the end of the one
    // before and ending inside the file (sizes in 64 bits).
    u64 cursor = HEADER_SIZE;
    auto section = [&](u64 offset, u64 bytes) {
        if (offset < cursor || offset + bytes > fileSize) return false;
        cursor = offset + bytes;
        return true;
    };
    if (J > 0 && !section(offJoint, J * (JOINT_SIZE + 2 * MATRIX_SIZE) + JOINT_TABLE_SIZE)) return false;
    if (G > 0 && !section(offGroup, G * GROUP_SIZE)) return false;
    if (!section(offMaterial, M * 4)) return false;
    if (!section(offPrimitive, P * PRIMITIVE_SIZE + 4)) return false;
    const u64 boundsStart = cursor;
    if (vertexSize != 0 && !section(offVertex, vertexSize)) return false;
    if (!section(offIndex, 2 * I)) return false;
    if (!section(offExtra, 4)) return false;
    // The bounds records lie between the primitives and the next section.
    const u64 boundsRoom = (vertexSize != 0 ? u64(offVertex) : u64(offIndex)) - boundsStart;

    mJointNum = u32(J);
    mPrimitiveNum = u32(P);
    mMaterialNum = u32(M);
    mGroupNum = u32(G);
    mIndexNum = u32(I);
    mVertexNum = le32(h + 12);
    mPolygonNum = le32(h + 20);
    mVertexDataSize = u32(vertexSize);
    mBoundingSphere = {lef(h + 64), lef(h + 68), lef(h + 72), lef(h + 76)};
    mBoxMin = {lef(h + 80), lef(h + 84), lef(h + 88), 0.f};
    mBoxMax = {lef(h + 96), lef(h + 100), lef(h + 104), 0.f};
    mLODDistance[0] = s32(le32(h + 112));
    mLODDistance[1] = s32(le32(h + 116));
    mHeaderTail[0] = le32(h + 120);
    mHeaderTail[1] = le32(h + 124);

    bool ok = true;
    if (J > 0) {
        const f32 lo = std::min({mBoxMin.x, mBoxMin.y, mBoxMin.z});
        const f32 hi = std::max({mBoxMax.x, mBoxMax.y, mBoxMax.z});
        mPositionScale = hi - lo;
        mPositionOffset = {mBoxMin.x, mBoxMin.y, mBoxMin.z, 0.f};
        mpJoint = static_cast<JointRecord*>(allocBytes(J * JOINT_SIZE));
        mpRestMatrix = static_cast<ZtMatrix*>(allocBytes(J * MATRIX_SIZE));
        mpInverseBind = static_cast<ZtMatrix*>(allocBytes(J * MATRIX_SIZE));
        ok = mpJoint != nullptr && mpRestMatrix != nullptr && mpInverseBind != nullptr && in.skipTo(offJoint);
        for (u64 j = 0; ok && j < J; ++j) {
            u8 r[JOINT_SIZE];
            ok = in.read(r, JOINT_SIZE);
            JointRecord& d = mpJoint[j];
            d.mNo = r[0], d.mParent = r[1], d.mSymmetry = r[2], d.mUnused = r[3];
            d.mRadius = lef(r + 4), d.mLength = lef(r + 8);
            for (u32 k = 0; k < 3; ++k) d.mOffset[k] = lef(r + 12 + 4 * k);
        }
        for (u32 pass = 0; ok && pass < 2; ++pass) {
            ZtMatrix* m = pass == 0 ? mpRestMatrix : mpInverseBind;
            for (u64 j = 0; ok && j < J; ++j) {
                u8 r[MATRIX_SIZE];
                ok = in.read(r, MATRIX_SIZE);
                for (u32 e = 0; e < 16; ++e) m[j].m[e / 4][e % 4] = lef(r + 4 * e);
            }
        }
        ok = ok && in.read(mJointNoTable, JOINT_TABLE_SIZE);
    } else {
        mPositionScale = 1.f;
        mPositionOffset = {0.f, 0.f, 0.f, 0.f};
    }
    if (ok && G > 0) {
        mpGroup = static_cast<u8*>(allocBytes(G * GROUP_SIZE));
        ok = mpGroup != nullptr && in.skipTo(offGroup) && in.read(mpGroup, G * GROUP_SIZE);
    }
    if (ok && M > 0) {
        mpMaterialKey = static_cast<u32*>(allocBytes(M * 4));
        ok = mpMaterialKey != nullptr && in.skipTo(offMaterial);
        for (u64 m = 0; ok && m < M; ++m) mpMaterialKey[m] = in.readU32();
        ok = ok && in.ok();
    }
    if (ok && P > 0) {
        mpPrimitive = static_cast<Primitive*>(allocBytes(P * sizeof(Primitive)));
        ok = mpPrimitive != nullptr && in.skipTo(offPrimitive);
        for (u64 p = 0; ok && p < P; ++p) {
            u8 r[PRIMITIVE_SIZE];
            ok = in.read(r, PRIMITIVE_SIZE);
            Primitive& d = mpPrimitive[p];
            d.mPassMask = le32(r);
            d.mWord1 = le32(r + 4);
            d.mFlags = r[8], d.mSortOffset = r[9], d.mStride = r[10], d.mTopology = r[11];
            d.mVertexOffset = le32(r + 16);
            d.mFormat = le32(r + 20);
            d.mFirstIndex = le32(r + 24);
            d.mIndexNum = le32(r + 28);
            d.mBaseVertex = le32(r + 32);
            d.mBoundsNum = r[37];
            d.mBatch = 0;
            d.mpBounds = nullptr;
        }
    }
    // Batch numbers: runs of primitives sharing format, vertex offset,
    // material slot, topology and stride share one number.
    u16 batch = 1;
    for (u64 p = 0; ok && p < P; ++p) {
        Primitive& a = mpPrimitive[p];
        a.mBatch = batch;
        if (p + 1 < P) {
            const Primitive& b = mpPrimitive[p + 1];
            if (a.mFormat != b.mFormat || a.mVertexOffset != b.mVertexOffset ||
                a.getMaterialSlot() != b.getMaterialSlot() || a.getTopologyCode() != b.getTopologyCode() ||
                a.mStride != b.mStride)
                ++batch;
        }
    }
    if (ok) ok = in.skipTo(offPrimitive + P * PRIMITIVE_SIZE);
    const u64 K = ok ? in.readU32() : 0;
    ok = ok && in.ok() && K * BOUNDS_SIZE <= boundsRoom;
    if (ok && K > 0) {
        mpBounds = static_cast<Bounds*>(allocBytes(K * BOUNDS_SIZE));
        ok = mpBounds != nullptr && in.read(mpBounds, K * BOUNDS_SIZE);
        mBoundsNum = u32(K);
    }
    u64 nextBounds = 0;
    for (u64 p = 0; ok && p < P; ++p) {
        Primitive& d = mpPrimitive[p];
        d.mFormat = sDeclarationLookup != nullptr ? sDeclarationLookup(d.mFormat >> 12) : 0;
        if (nextBounds + d.mBoundsNum > K) {
            ok = false; // more bounds records claimed than the file has
            break;
        }
        d.mpBounds = d.mBoundsNum != 0 ? mpBounds + nextBounds : nullptr;
        nextBounds += d.mBoundsNum;
    }
    if (ok) ok = checkIndices();
    if (ok && vertexSize != 0) {
        ok = in.skipTo(offVertex);
        mpVertexBuffer = new nDraw::VertexBuffer(u32(vertexSize), nDraw::Buffer::USAGE_STATIC, nullptr);
        void* memory = mpVertexBuffer != nullptr ? mpVertexBuffer->lock(3) : nullptr;
        if (memory != nullptr) {
            ok = ok && in.read(memory, vertexSize);
            mpVertexBuffer->unlock();
        } else {
            ok = ok && in.skipTo(offVertex + vertexSize); // no device memory to fill
        }
    }
    if (ok) {
        ok = in.skipTo(offIndex);
        mpIndexBuffer = new nDraw::IndexBuffer(u32(2 * I), nDraw::Buffer::USAGE_STATIC, nullptr);
        void* memory = mpIndexBuffer != nullptr && I != 0 ? mpIndexBuffer->lock(3) : nullptr;
        if (memory != nullptr) {
            ok = ok && in.read(memory, 2 * I);
            mpIndexBuffer->unlock();
        } else {
            ok = ok && in.skipTo(offIndex + 2 * I);
        }
    }
    if (ok) {
        ok = in.skipTo(offExtra);
        mExtraFlag = in.readU32();
        ok = ok && in.ok();
        if (ok && mExtraFlag != 0) {
            mVertexTextureWidth = in.readU16();
            mVertexTextureHeight = in.readU16();
            ok = in.ok() && in.pos() + P * 4 <= fileSize;
            if (ok && P > 0) {
                mpExtraValue = static_cast<u32*>(allocBytes(P * 4));
                ok = mpExtraValue != nullptr;
                for (u64 p = 0; ok && p < P; ++p) mpExtraValue[p] = in.readU32();
                ok = ok && in.ok();
            }
            for (u32 b = 0; ok && b < 2; ++b) {
                const u64 size = in.readU32();
                ok = in.ok() && in.pos() + size <= fileSize;
                if (!ok) break;
                void* temp = size != 0 ? ::operator new(size_t(size), std::nothrow) : nullptr;
                ok = size == 0 || (temp != nullptr && in.read(temp, size));
                if (ok) mpExtraVertexBuffer[b] = new nDraw::VertexBuffer(u32(size), nDraw::Buffer::USAGE_STATIC, temp);
                ::operator delete(temp);
            }
        }
    }
    if (!ok) {
        unload();
        return false;
    }
    return true;
}

bool rModel::checkIndices() const {
    // The animated model takes the joint count modulo 256.
    const u32 n = mJointNum % 256;
    for (u32 j = 0; j < n; ++j) {
        const JointRecord& r = mpJoint[j];
        if ((r.mParent != NO_JOINT && r.mParent >= n) || (r.mSymmetry != NO_JOINT && r.mSymmetry >= n)) return false;
        // Walking up must reach a root within n steps.
        u32 at = j, steps = 0;
        while (mpJoint[at].mParent != NO_JOINT) {
            at = mpJoint[at].mParent;
            if (++steps > n) return false; // a parent cycle
        }
    }
    for (u32 e = 0; e < JOINT_TABLE_SIZE; ++e)
        if (mJointNoTable[e] != NO_JOINT && mJointNoTable[e] >= n) return false;
    for (u32 p = 0; p < mPrimitiveNum; ++p) {
        const Primitive& d = mpPrimitive[p];
        if (u64(d.mFirstIndex) + d.mIndexNum > mIndexNum) return false;
        if (d.mIndexNum != 0 && d.mVertexOffset >= mVertexDataSize) return false;
        if (d.getMaterialSlot() >= mMaterialNum) return false;
    }
    return true;
}

bool rModel::postLoad() {
    if (mMaterialNum == 0) return true;
    if (sMaterialLink.getMaterialData != nullptr) mpMaterialData = sMaterialLink.getMaterialData(getPath());
    mpMaterial = static_cast<nDraw::Material**>(allocBytes(u64(mMaterialNum) * sizeof(nDraw::Material*)));
    if (mpMaterial == nullptr) return true;
    mBoundMaterialNum = mMaterialNum;
    for (u32 i = 0; i < mMaterialNum; ++i) {
        mpMaterial[i] = sMaterialLink.findMaterial != nullptr && mpMaterialKey != nullptr
                            ? sMaterialLink.findMaterial(mpMaterialData, mpMaterialKey[i])
                            : nullptr;
    }
    return true;
}

void rModel::unload() {
    // Materials and device objects go through their own release; the CPU
    // arrays are freed whatever else exists.
    if (mpMaterial != nullptr) {
        for (u32 i = 0; i < mBoundMaterialNum; ++i) {
            if (mpMaterial[i] != nullptr && sMaterialLink.releaseMaterial != nullptr)
                sMaterialLink.releaseMaterial(mpMaterial[i]);
            mpMaterial[i] = nullptr;
        }
        freeArray(mpMaterial);
    }
    mBoundMaterialNum = 0;
    if (mpVertexBuffer != nullptr) mpVertexBuffer->release();
    if (mpIndexBuffer != nullptr) mpIndexBuffer->release();
    mpVertexBuffer = nullptr;
    mpIndexBuffer = nullptr;
    if (mpMaterialData != nullptr) mpMaterialData->release();
    mpMaterialData = nullptr;
    freeArray(mpRestMatrix);
    freeArray(mpInverseBind);
    freeArray(mpJoint);
    freeArray(mpPrimitive);
    freeArray(mpBounds);
    freeArray(mpGroup);
    freeArray(mpMaterialKey);
    mJointNum = mPrimitiveNum = mMaterialNum = mGroupNum = mExtraFlag = mBoundsNum = 0;
    std::memset(mJointNoTable, NO_JOINT, sizeof(mJointNoTable));
    for (nDraw::VertexBuffer*& b : mpExtraVertexBuffer) {
        if (b != nullptr) b->release();
        b = nullptr;
    }
    freeArray(mpExtraValue);
}

nDraw::Material* rModel::getMaterial(u32 slot) const {
    return slot < mBoundMaterialNum ? mpMaterial[slot] : nullptr;
}

u32 rModel::findPrimitive(u32 partId) const {
    for (u32 p = 0; p < mPrimitiveNum; ++p)
        if (mpPrimitive[p].getPartId() == partId) return p;
    return 0;
}
