#include "framework/ZtBlockAllocator.h"

#include "framework/ZtPropertyList.h"

#include <cstring>

ZT_DEFINE_CLASS(ZtBlockAllocator, ZtAllocator, 0, 0);

ZtBlockAllocator::ZtBlockAllocator() = default;

ZtBlockAllocator::~ZtBlockAllocator() {
    // Off the list first, so nobody routes a free here while the region goes.
    unregisterAllocator(this);
    releaseRegion();
}

void ZtBlockAllocator::registerProperties(ZtPropertyList* list) {
    ZtAllocator::registerProperties(list);
    list->addProperty(ZtProperty::member("mBlockNum", ZtProperty::TYPE_U32, this, &mBlockNum));
    list->addProperty(ZtProperty::member("mBlockSize", ZtProperty::TYPE_U32, this, &mBlockSize));
    list->addProperty(ZtProperty::member("mEmptyPt", ZtProperty::TYPE_U32, this, &mEmptyPt));
}

void ZtBlockAllocator::releaseRegion() {
    if (mRegion != nullptr && mOwnsMemory != 0) freeRegion(mType, mRegion);
    mRegion = nullptr;
    mStack = nullptr;
    mBlockNum = 0;
    mEmptyPt = 0;
}

void ZtBlockAllocator::init(const char* name, u32 type, u32 size, u32 attr) {
    releaseRegion();
    ZtAllocator::init(name, type, size, attr);
    setup(allocRegion(type, size), size, DEFAULT_BLOCK_SIZE);
}

void ZtBlockAllocator::initWithMemory(const char* name, u32 type, u32 size, u32 blockSize, void* memory) {
    releaseRegion();
    ZtAllocator::init(name, type, size, ATTR_THREAD_LOCK);
    if (memory != nullptr) mOwnsMemory = 0;
    else if (blockSize != 0) memory = allocRegion(type, size);
    setup(memory, size, blockSize);
}

void ZtBlockAllocator::setup(void* memory, u32 size, u32 blockSize) {
    mRegion = static_cast<u8*>(memory);
    mBlockSize = blockSize;
    mBlockNum = 0;
    mEmptyPt = 0;
    mStack = nullptr;
    mTotalSize = 0;
    if (memory == nullptr || blockSize == 0) return;

    // Four bytes of stack per block size of the region. Below a block size
    // of 4 that would be more than the region: there each block takes its
    // size plus its 4-byte entry.
    const u64 stackBytes = 4ull * (size / blockSize);
    u32 usable;
    u32 count;
    if (stackBytes <= size) {
        usable = static_cast<u32>(size - stackBytes);
        count = usable / blockSize;
    } else {
        count = size / (blockSize + 4);
        usable = size - 4 * count;
    }
    mStack = mRegion + usable;
    mTotalSize = usable;
    mBlockNum = count;
    mEmptyPt = count;
    for (u32 i = 0; i < count; ++i) setStackEntry(i, i * blockSize);
}

u32 ZtBlockAllocator::stackEntry(u32 index) const {
    u32 offset;
    std::memcpy(&offset, mStack + 4 * size_t(index), sizeof(offset));
    return offset;
}

void ZtBlockAllocator::setStackEntry(u32 index, u32 offset) {
    std::memcpy(mStack + 4 * size_t(index), &offset, sizeof(offset));
}

void* ZtBlockAllocator::allocate(u32 size, u32 alignment, u32, u32) { return alloc(size, alignment); }

void* ZtBlockAllocator::alloc(u32 size, u32 alignment, u32) { return alloc(size, alignment); }

void* ZtBlockAllocator::alloc(u32 size, u32) {
    Guard guard(*this);
    if (size > mBlockSize || mEmptyPt == 0) return nullptr;
    --mEmptyPt;
    void* p = mRegion + stackEntry(mEmptyPt);
    mUsedSize += mBlockSize;
    if (mUsedSize > mMaxUsedSize) mMaxUsedSize = mUsedSize;
    if ((mAttr & ATTR_ZERO_FILL) != 0) std::memset(p, 0, size);
    return p;
}

void ZtBlockAllocator::free(void* p) {
    if (p == nullptr) return;
    Guard guard(*this);
    if (!contains(p)) return;
    const size_t offset = static_cast<size_t>(static_cast<u8*>(p) - mRegion);
    // More frees than blocks would push past the end of the stack.
    if (offset % mBlockSize != 0 || mEmptyPt >= mBlockNum) return;
    setStackEntry(mEmptyPt, static_cast<u32>(offset));
    ++mEmptyPt;
    mUsedSize -= mBlockSize;
}

u32 ZtBlockAllocator::getBlockSize(void*) { return mBlockSize; }

bool ZtBlockAllocator::contains(const void* p) const {
    const u8* a = static_cast<const u8*>(p);
    return mRegion != nullptr && a >= mRegion && a < mRegion + size_t(mBlockNum) * mBlockSize;
}
