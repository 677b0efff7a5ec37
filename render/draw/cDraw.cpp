// The draw-command list: frames, pages, entries, groups, the state stack,
// immediate geometry and job lists.

#include "render/draw/cDraw.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "render/device/cFrameMemory.h"

#include <cstring>

ZT_DEFINE_CLASS(cDraw, ZtObject, 0, 0);

using namespace nDraw;

const u32 cDraw::LIGHT_SLOTS[6] = {HANDLE_CAMERA,    HANDLE_FRUSTUM,   HANDLE_VIEWPORT,
                                   HANDLE_TRANSFORM, HANDLE_OBJECT_340, HANDLE_ALPHA};

namespace {

constexpr u32 roundUp(u32 value, u32 multiple) { return (value + multiple - 1) / multiple * multiple; }

// Room left between a write position and an end (0 when either is null or
// the end is passed).
size_t roomLeft(const u8* at, const u8* end) {
    if (at == nullptr || end == nullptr || at >= end) return 0;
    return size_t(end - at);
}

} // namespace

cDraw::cDraw() {
    // The rectangles (and everything else) of the current state and of the
    // stack entries start cleared.
    std::memset(static_cast<void*>(&mState), 0, sizeof(mState));
    std::memset(static_cast<void*>(mStack), 0, sizeof(mStack));
    std::memset(static_cast<void*>(mUndo), 0, sizeof(mUndo));
}

cDraw::~cDraw() = default;

void cDraw::registerProperties(ZtPropertyList* list) {
    ZtObject::registerProperties(list);
    constexpr u32 kPersistent = 0x10000;
    list->addProperty(ZtProperty::member("mTagNum", ZtProperty::TYPE_U32 | kPersistent, this, &mTagNum));
    list->addProperty(ZtProperty::member("mMaxTag", ZtProperty::TYPE_U32 | kPersistent, this, &mMaxTag));
    list->addProperty(ZtProperty::member("mBranchNum", ZtProperty::TYPE_U32 | kPersistent, this, &mBranchNum));
}

// ---------------------------------------------------------------------------
// Frame

void cDraw::beginFrame() {
    // Shader tables of this frame.
    if (const cShaderTable* shader = cShaderTable::get()) {
        mShaderObjectNum = shader->mShaderObjectNum < cShaderTable::MAX_OBJECTS ? shader->mShaderObjectNum
                                                                                : cShaderTable::MAX_OBJECTS;
        mpShaderObject = shader->mpShaderObject;
        mpShaderId = shader->mpShaderId;
        mpDefaultSlot = shader->mpDefaultSlot;
        if (mpDefaultSlot == nullptr) mShaderObjectNum = 0;
    } else {
        mShaderObjectNum = 0;
        mpShaderObject = nullptr;
        mpShaderId = nullptr;
        mpDefaultSlot = nullptr;
    }
    cFrameMemory* frame = cFrameMemory::get();
    mpVertexBase = frame != nullptr ? frame->getTempVertexBase() : nullptr;
    mpIndexBase = frame != nullptr ? reinterpret_cast<u8*>(frame->getTempIndexBase()) : nullptr;
    // Empty page and blocks: the first use takes one.
    mpCommand = mpCommandEnd = nullptr;
    mpVertex = mpVertexEnd = nullptr;
    mpIndex = mpIndexEnd = nullptr;
    mTagNum = 0;
    mContextNo = 0;
    mFlags = 0;
    mStackDepth = 0;
    mRefusedDepth = 0;
    mBranchNum = 0;
    mVertexNo = 0;
    mpGeometry = nullptr;
    mTotalTagNum = 0;
    mImmediateGeometry = {};
    if (frame != nullptr) {
        mImmediateGeometry.mpVertexBuffer[0] = frame->getTempVertexBuffer();
        mImmediateGeometry.mpIndexBuffer = frame->getTempIndexBuffer();
    }
}

void cDraw::begin(Entry* entries, u32 capacity) {
    beginFrame();
    if (entries == nullptr) capacity = 0;
    mTagCapacity = mMaxTag = capacity / 2;
    mpTag = entries;
    mpTagWork = entries != nullptr ? entries + capacity / 2 : nullptr;
    resetState();
}

// ---------------------------------------------------------------------------
// Pages and entries

void cDraw::allocPage(u32 size) {
    const u32 rounded = roundUp(size == 0 ? 1 : size, PAGE_SIZE);
    cFrameMemory* frame = cFrameMemory::get();
    u8* page = frame != nullptr && rounded >= size ? static_cast<u8*>(frame->allocFrameMemory(rounded)) : nullptr;
    mpCommand = page;
    mpCommandEnd = page != nullptr ? page + rounded : nullptr;
}

void* cDraw::allocCommand(u32 size) {
    if (roomLeft(mpCommand, mpCommandEnd) < size) {
        // The rest of the old page is abandoned.
        allocPage(size);
        if (mpCommandEnd == nullptr) return nullptr;
    }
    void* at = mpCommand;
    mpCommand += size;
    return at;
}

u32 cDraw::nextHeader(u32 kind) { return Command::makeHeader(kind, mSequence++, mUndoNum); }

bool cDraw::appendEntry(Command* command) { return appendEntry(command, getSortKey()); }

bool cDraw::appendEntry(Command* command, u32 key) {
    if (!hasEntryRoom()) return false;
    mpTag[mTagNum].mKey = key;
    mpTag[mTagNum].mpCommand = command;
    ++mTagNum;
    return true;
}

// ---------------------------------------------------------------------------
// Groups and the state stack

void cDraw::copyState(State& to, const State& from) const {
    to.mFixed = from.mFixed;
    if (mShaderObjectNum != 0) std::memcpy(to.mSlot, from.mSlot, sizeof(Slot) * mShaderObjectNum);
}

s32 cDraw::slotOf(u32 handle) const {
    const u32 index = handleIndex(handle);
    return index != 0 && index < mShaderObjectNum ? s32(index) : -1;
}

bool cDraw::beginGroup(u16 mask, const char* name) {
    if (mStackDepth >= STACK_DEPTH || mRefusedDepth != 0) {
        ++mRefusedDepth;
        return false;
    }
    mGroup[mStackDepth] = {name, mTagNum};
    mLevelKind[mStackDepth] = LEVEL_GROUP;
    copyState(mStack[mStackDepth], mState);
    ++mStackDepth;
    cDrawState& s = mState.mFixed;
    s.mDrawMask = mask;
    s.mpScene = nullptr;
    s.mpPassColour = nullptr;
    s.mpPassDepth = nullptr;
    return true;
}

GroupCommand* cDraw::endGroup() {
    if (mRefusedDepth != 0) {
        --mRefusedDepth;
        return nullptr;
    }
    // An unmatched end, or the end of a push, is refused.
    if (mStackDepth == 0 || mLevelKind[mStackDepth - 1] != LEVEL_GROUP) return nullptr;
    --mStackDepth;
    copyState(mState, mStack[mStackDepth]);
    const u32 first = mGroup[mStackDepth].mTag;
    const u32 n = mTagNum - first;

    // The group needs its record in the branch table, a command and one
    // entry of its parent below its moved entries; without them it is
    // dropped with everything recorded in it.
    GroupCommand* command = nullptr;
    if (mBranchNum < MAX_BRANCH && first + 1 <= mMaxTag - n)
        command = static_cast<GroupCommand*>(allocCommand(GROUP_COMMAND_SPACE));
    if (command == nullptr) {
        mTagNum = first;
        return nullptr;
    }
    mMaxTag -= n;
    if (n != 0) std::memmove(&mpTag[mMaxTag], &mpTag[first], sizeof(Entry) * n);
    mTagNum = first;
    command->mHeader = nextHeader(CMD_GROUP);
    command->mpName = mGroup[mStackDepth].mpName;
    command->mpEntry = &mpTag[mMaxTag];
    command->mCount = n;
    appendEntry(command);
    mpBranch[mBranchNum++] = command;
    return command;
}

void cDraw::savePush(bool full) {
    State& saved = mStack[mStackDepth];
    if (full) {
        copyState(saved, mState);
        return;
    }
    saved.mFixed = mState.mFixed;
    for (u32 i = 0; i < 6; ++i) {
        const s32 slot = slotOf(LIGHT_SLOTS[i]);
        saved.mFixed.mSavedSlot[i] = slot >= 0 ? mState.mSlot[slot].mValue : 0;
    }
}

void cDraw::restorePush(bool full) {
    const State& saved = mStack[mStackDepth];
    if (full) {
        copyState(mState, saved);
        return;
    }
    mState.mFixed = saved.mFixed;
    // The six values come back; the handle words stay as they are.
    for (u32 i = 0; i < 6; ++i) {
        const s32 slot = slotOf(LIGHT_SLOTS[i]);
        if (slot >= 0) mState.mSlot[slot].mValue = saved.mFixed.mSavedSlot[i];
    }
}

bool cDraw::pushState(bool full) {
    if (mStackDepth >= STACK_DEPTH || mRefusedDepth != 0) {
        ++mRefusedDepth;
        return false;
    }
    savePush(full);
    mLevelKind[mStackDepth] = LEVEL_PUSH;
    mGroup[mStackDepth] = {nullptr, mTagNum};
    ++mStackDepth;
    return true;
}

bool cDraw::popState(bool full) {
    if (mRefusedDepth != 0) {
        --mRefusedDepth;
        return false;
    }
    if (mStackDepth == 0 || mLevelKind[mStackDepth - 1] != LEVEL_PUSH) return false;
    --mStackDepth;
    restorePush(full);
    return true;
}

// ---------------------------------------------------------------------------
// Immediate geometry

void* cDraw::allocVertexMemory(u32 count, u32 stride) {
    return allocIndexedVertexMemory(0, count, 0, stride, nullptr);
}

void* cDraw::allocIndexedVertexMemory(u32 baseVertex, u32 vertexCount, u32 indexCount, u32 stride,
                                      u16** indicesOut) {
    const bool indexed = indicesOut != nullptr;
    if (indexed) *indicesOut = nullptr;
    if ((mFlags & (FLAG_DRAW_NOTHING | FLAG_SHADER_FAILED)) != 0) return nullptr;
    const u64 wide = u64(vertexCount) * stride;
    if (wide > 0x7FFFFFFFu || stride > 255 || (indexed && indexCount > 0x3FFFFFFFu)) return nullptr;
    const u32 size = u32(wide);
    cFrameMemory* frame = cFrameMemory::get();

    // Vertex memory: a new block when the request does not fit; a new block
    // needs a new binding.
    if (roomLeft(mpVertex, mpVertexEnd) < size || mpVertex == nullptr) {
        const u32 rounded = roundUp(size == 0 ? 1 : size, VERTEX_BLOCK);
        u8* block = frame != nullptr ? static_cast<u8*>(frame->allocTempVertexMemory(rounded)) : nullptr;
        mpVertex = block;
        mpVertexEnd = block != nullptr ? block + rounded : nullptr;
        mImmediateGeometry.mStride[0] = 0;
    }
    u8* vertices = mpVertex;
    if (vertices == nullptr) return nullptr;
    mpVertex += size;

    u8* indices = nullptr;
    if (indexed) {
        const u32 bytes = indexCount * 2;
        if (roomLeft(mpIndex, mpIndexEnd) < bytes || mpIndex == nullptr) {
            const u32 rounded = roundUp(indexCount == 0 ? 1 : indexCount, INDEX_BLOCK);
            u8* block = frame != nullptr ? reinterpret_cast<u8*>(frame->allocTempIndexMemory(rounded)) : nullptr;
            mpIndex = block;
            mpIndexEnd = block != nullptr ? block + rounded * 2 : nullptr;
        }
        indices = mpIndex;
        if (indices == nullptr) return nullptr;
        mpIndex += bytes;
    }

    // A new stride starts a new binding at this vertex.
    if (stride != mImmediateGeometry.mStride[0]) {
        GeometryBinding* binding = static_cast<GeometryBinding*>(allocCommand(GEOMETRY_BINDING_SPACE));
        if (binding == nullptr) return nullptr;
        mImmediateGeometry.mStride[0] = u8(stride);
        mImmediateGeometry.mOffset[0] = u32(vertices - mpVertexBase);
        *binding = mImmediateGeometry;
        mpGeometry = binding;
        mVertexNo = 0;
    }

    // The vertices occupy the binding whether or not the draw is recorded,
    // so later draws of the binding keep their start vertex.
    const u32 start = mVertexNo;
    mVertexNo += vertexCount;
    DrawCommand* draw = hasEntryRoom() ? static_cast<DrawCommand*>(allocCommand(DRAW_COMMAND_SPACE)) : nullptr;
    if (draw == nullptr) return nullptr;
    const cDrawState& s = mState.mFixed;
    draw->mHeader = nextHeader(indexed ? CMD_INDEXED_DRAW : CMD_DRAW);
    draw->mpTargetBlock = s.mpTargetBlock;
    draw->mpRenderStateBlock = s.mpRenderStateBlock;
    draw->mpShaderBlock = s.mpShaderBlock;
    draw->mpGeometry = mpGeometry;
    if (indexed) {
        draw->mCount = indexCount;
        draw->mStart = u32((indices - mpIndexBase) / 2);
        draw->mWord7 = start + baseVertex;
        *indicesOut = reinterpret_cast<u16*>(indices);
    } else {
        draw->mCount = vertexCount;
        draw->mStart = start;
    }
    appendEntry(draw);
    return vertices;
}

// ---------------------------------------------------------------------------
// Job lists

void cDraw::beginJobLists(cDraw* lists, u32 count) {
    if (lists == nullptr || count == 0) return;
    for (u32 i = 0; i < count; ++i) beginJobList(lists[i], i, count);
}

void cDraw::beginJobList(cDraw& list, u32 index, u32 count) {
    if (count == 0 || index >= count || &list == this) return;
    const u32 per = mMaxTag / count;
    list.beginFrame();
    list.mContextNo = index;
    list.mpTag = mpTagWork != nullptr ? mpTagWork + size_t(index) * per : nullptr;
    list.mTagNum = 0;
    list.mMaxTag = list.mTagCapacity = list.mpTag != nullptr ? per : 0;
    list.mpTagWork = nullptr;
    list.copyState(list.mState, mState);
}

void cDraw::mergeJobLists(cDraw* lists, u32 count) {
    if (lists == nullptr) return;
    for (u32 i = 0; i < count; ++i) mergeJobList(lists[i]);
}

void cDraw::mergeJobList(cDraw& list) {
    if (&list == this) return;
    // Top-level entries behind this list's, as many as fit.
    u32 n = list.mTagNum;
    if (n > mMaxTag - mTagNum) n = mMaxTag - mTagNum;
    if (n != 0) std::memcpy(&mpTag[mTagNum], list.mpTag, sizeof(Entry) * n);
    mTagNum += n;
    // Each group's entries move into this list's top region; a group that
    // finds no room executes nothing.
    for (u32 b = 0; b < list.mBranchNum; ++b) {
        GroupCommand* group = list.mpBranch[b];
        const u32 m = group->mCount;
        if (mBranchNum >= MAX_BRANCH || m > mMaxTag - mTagNum) {
            group->mCount = 0;
            continue;
        }
        mMaxTag -= m;
        if (m != 0) std::memcpy(&mpTag[mMaxTag], group->mpEntry, sizeof(Entry) * m);
        group->mpEntry = &mpTag[mMaxTag];
        mpBranch[mBranchNum++] = group;
    }
}
