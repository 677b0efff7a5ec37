#include "render/prim/cPrim.h"

#include "render/draw/cDraw.h"
#include "render/prim/sPrimitive.h"
#include "render/shader/cShaderTable.h"

#include <cstring>

ZT_DEFINE_CLASS(cPrim, cPrimObj, 0, 0);

using namespace nPrim;

namespace {

// The camera parameters hold the view matrix at floats 28-43.
constexpr u32 CAMERA_VIEW_FLOAT = 28;

bool readViewMatrix(cDraw* list, f32 out[16]) {
    const s32 slot = list->slotOf(cDraw::HANDLE_CAMERA);
    if (slot < 0) return false;
    const cShaderTable* table = cShaderTable::get();
    if (table == nullptr || table->getBlockSize(u32(slot)) < (CAMERA_VIEW_FLOAT + 16) * 4) return false;
    const auto* block = reinterpret_cast<const f32*>(list->getSlots()[slot].mValue);
    if (block == nullptr) return false;
    std::memcpy(out, block + CAMERA_VIEW_FLOAT, 16 * sizeof(f32));
    return true;
}

} // namespace

cPrim::cPrim() {
    mpBuffer = new cPrimBuffer;
    mpTagList = new cPrimTagList;
    reset();
}

cPrim::~cPrim() {
    delete mpTagList;
    delete mpBuffer;
}

void cPrim::registerProperties(ZtPropertyList* list) {
    if (mpTagList != nullptr) mpTagList->registerProperties(list);
    if (mpBuffer != nullptr) mpBuffer->registerProperties(list);
}

void cPrim::reset() {
    if (mpBuffer != nullptr) mpBuffer->reset();
    mTexHandle.reset();
    mTagDepth = 0;
    std::memset(mTag, 0, sizeof mTag);
    std::memset(mConstant, 0, sizeof mConstant);
    mpConstantCopy = nullptr;
    mConstantChanged = 0;
}

void cPrim::begin(cDraw* list) {
    if (mTagDepth > 0) mTag[mTagDepth - 1].mpDraw = list;
    mpModel = nullptr;
    f32 v[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (list != nullptr) readViewMatrix(list, v);
    std::memcpy(mViewMatrix, v, sizeof v);
    mViewDir[0] = -v[2];
    mViewDir[1] = -v[6];
    mViewDir[2] = -v[10];
    mViewDir[3] = -v[14];
}

u32 cPrim::pushTag(u8 kind) {
    if (mTagDepth >= TAG_MAX || mpTagList == nullptr) return cPrimTagList::RESULT_FULL_STACK;
    const u32 result = mpTagList->push();
    if (result != 0) return result;
    mTag[mTagDepth++] = {kind, 0, nullptr};
    return 0;
}

u32 cPrim::popTag() {
    if (mTagDepth == 0 || mpTagList == nullptr) return cPrimTagList::RESULT_EMPTY_STACK;
    const u32 result = mpTagList->pop();
    if (result != 0) return result;
    mTag[--mTagDepth] = {};
    return 0;
}

u32 cPrim::getTagEntryNum() const {
    if (mTagDepth == 0 || mpTagList == nullptr || mpTagList->getLevelNum() == 0) return 0;
    return mpTagList->getTop().mCount;
}

Entry* cPrim::getTagEntries() const {
    if (mTagDepth == 0 || mpTagList == nullptr || mpTagList->getLevelNum() == 0) return nullptr;
    return mpTagList->getTop().mpEntryPos;
}

void cPrim::sortTagEntries(Entry* scratch) {
    const u32 n = getTagEntryNum();
    Entry* data = getTagEntries();
    if (n < 2 || data == nullptr || scratch == nullptr) return;
    // Bottom-up merge sort, descending keys; the left element wins ties, so
    // equal keys keep their order.
    Entry* from = data;
    Entry* to = scratch;
    for (u32 w = 1; w < n; w *= 2) {
        for (u32 i = 0; i < n; i += 2 * w) {
            const u32 mid = i + w < n ? i + w : n;
            const u32 end = i + 2 * w < n ? i + 2 * w : n;
            u32 a = i, b = mid, o = i;
            while (a < mid && b < end) to[o++] = from[b].mKey > from[a].mKey ? from[b++] : from[a++];
            while (a < mid) to[o++] = from[a++];
            while (b < end) to[o++] = from[b++];
        }
        Entry* t = from;
        from = to;
        to = t;
    }
    if (from != data) std::memcpy(data, from, size_t(n) * sizeof(Entry));
}

void cPrim::setSortBias(s64 bias) {
    if (bias > SORT_BIAS_LIMIT) bias = SORT_BIAS_LIMIT;
    if (bias < -SORT_BIAS_LIMIT) bias = -SORT_BIAS_LIMIT;
    mSortBias = s32(bias);
}

s32 cPrim::getDepthKey(const f32 position[3]) const {
    const u32 pass = mPass & 31;
    if (pass == 16 || pass == 20) {
        const f32* v = mViewMatrix;
        const f32 d = -(position[0] * v[2] + position[1] * v[6] + position[2] * v[10] + v[14]);
        if (!(d >= 1.f)) return 0;
        return d >= 32767.f ? 32767 : s32(d);
    }
    return sPrimitive::calcDepthKey(position, mViewDir, 1.f);
}

bool cPrim::addPrimitive(u32 header, u32 flags, s32 depthKey, const void* vertices, u32 vertexNum,
                         const TexEntry* texture) {
    if (mpBuffer == nullptr || mpTagList == nullptr || vertexNum == 0) return false;
    const void* const* constants = nullptr;
    if ((flags & CONSTANT_FLAGS) != 0) {
        constants = copyConstants();
        if (constants == nullptr) return false;
    }
    const u64 wide = u64(vertexNum) * VERTEX_SIZE;
    if (wide > 0xFFFFFFFFu) return false;
    const u32 bytes = u32(wide);
    cPrimBuffer& buffer = *mpBuffer;
    buffer.mPending = 0;
    if (u64(buffer.mUsed) + bytes > buffer.mCapacity) {
        buffer.alloc(bytes > sPrimitive::VERTEX_BLOCK ? bytes : sPrimitive::VERTEX_BLOCK);
        if (buffer.mCapacity < bytes) return false;
    }
    u8* at = buffer.mpCurrent;
    std::memcpy(at, vertices, bytes);
    buffer.mPending = bytes;
    buffer.commit();

    u32 handle = 0;
    if (texture != nullptr) {
        handle = mTexHandle.find(*texture);
        if (handle == 0) handle = mTexHandle.add(*texture);
    }
    const u32 kind = header & 31;
    const bool line = kind == 1 || kind == 9;
    Record r = {};
    r.mHeader = (header & ~(0x3FFu << 16)) | ((handle & 0x3FF) << 16);
    r.mFlags = flags;
    // A negative depth key (behind the camera) would borrow into the pass
    // bits: it counts as 0.
    const u32 depth = depthKey < 0 ? 0 : depthKey > 32767 ? 32767 : u32(depthKey);
    r.mSortKey = ((mPass & 31) << 27) | (depth << 12) | (mPriority & 0xFFF);
    r.mpBuffer = &buffer;
    r.mpConstant = constants;
    r.mpVertex = at;
    r.mVertexNum = vertexNum;
    r.mIndexNum = line ? vertexNum + 2 : ((vertexNum + 1) & ~1u) + 2;
    return mpTagList->addRecords(&r, 1) == 0;
}

const void* const* cPrim::copyConstants() {
    if (mpConstantCopy == nullptr || mConstantChanged) {
        // The copy lives in the list's command memory for the frame and is
        // shared by the records made until the set changes.
        cDraw* list = mTagDepth > 0 ? mTag[mTagDepth - 1].mpDraw : nullptr;
        void* copy = list != nullptr ? list->allocCommand(sizeof mConstant) : nullptr;
        if (copy == nullptr) return nullptr;
        std::memcpy(copy, mConstant, sizeof mConstant);
        mpConstantCopy = static_cast<const void**>(copy);
        mConstantChanged = 0;
    }
    return mpConstantCopy;
}

u32 cPrim::getViewDepth(const f32 position[3]) const {
    const f32* v = mViewMatrix;
    const f32 d = -(position[0] * v[2] + position[1] * v[6] + position[2] * v[10] + v[14]);
    if (!(d >= 1.f)) return 0;
    return d >= 32767.f ? 32767 : u32(d);
}

u32 cPrim::getModelSortWord(u32 pass, u32 alpha, u32 extraValue, u32 flags, const f32 position[3],
                            u8 primitiveByte9, u32* depthStencilSlot) const {
    pass &= 31;
    // Screen-colour, blended and shaded parts (flags bits 0, 21, 24, 25, 29,
    // 30) are drawn back to front.
    const u32 sorted = (1u << 0) | (1u << 21) | (1u << 24) | (1u << 25) | (1u << 29) | (1u << 30);
    const bool opaque = alpha == 255 && extraValue == 0 && pass != 16 && (flags & sorted) == 0 && mExtraMode == 0;
    if (opaque) {
        if (pass == 14) {
            *depthStencilSlot = 0x198;
            return (u32(primitiveByte9) << 14) | 14;
        }
        *depthStencilSlot = 0x196;
        return (mPriority & 0xFFF) * 32 + pass;
    }
    const u32 d = getViewDepth(position);
    // The bias reaches +-0x7FFF0000: the sum needs more than 32 bits.
    s64 k = s64(mSortBias) + (s64(32767 - d) << 12);
    if (k < 0) k = 0;
    if (k > 0x7FFF000) k = 0x7FFF000;
    const bool b3 = (flags & (1u << 3)) != 0, b4 = (flags & (1u << 4)) != 0;
    *depthStencilSlot = b4 ? (b3 ? 0x199 : 0x196) : (b3 ? 0x195 : 0x198);
    return ((u32(k) | (mPriority & 0xFFF)) * 32) + pass;
}
