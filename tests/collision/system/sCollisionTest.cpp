#include "collision/system/sCollision.h"

#include "framework/ZtPropertyList.h"
#include "runtime/sResource.h"
#include "tests/collision/system/CollisionTestKit.h"
#include "tests/runtime/DataFolderTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace collisiontest;

namespace {

class sCollisionTest : public CollisionFixture {};

TEST_F(sCollisionTest, IsRegisteredAndPublishesItself) {
    EXPECT_NE(ZtDTI::findByName("sCollision"), nullptr);
    ZtObject* made = sCollision::DTI.newInstance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(sCollision::get(), made);
    delete made;
    EXPECT_EQ(sCollision::get(), nullptr);
}

TEST_F(sCollisionTest, StartsWithTheDocumentedValues) {
    EXPECT_TRUE(mCollision->isLockEnabled());
    EXPECT_FALSE(mCollision->isMultiThread());
    EXPECT_EQ(mCollision->mDefaultAttribute, 0x3FFFFFFFu);
    EXPECT_FLOAT_EQ(mCollision->getFloorCos(), 0.5f);
    EXPECT_NEAR(mCollision->getWallCos(), std::cos(80.f * 0.0174532924f), 1e-6f);
    EXPECT_NEAR(mCollision->getCeilingSin(), std::sin(-10.f * 0.0174532924f), 1e-6f);
    EXPECT_EQ(mCollision->mForceSlopeAttr, 0x80000000u);
    EXPECT_FLOAT_EQ(mCollision->getLongSegmentSq(), 9000000.f);
    EXPECT_EQ(mCollision->getBlockNum(), 227u);
    EXPECT_EQ(mCollision->getFreeBlockNum(), 227u);
    u32 word = 0;
    mCollision->getDebugColor(&word, 0, 0, 0);
    EXPECT_EQ(word, 0xFF808080u);
    mCollision->getDefaultFilter(&word, 0, 0, 0);
    EXPECT_EQ(word, 0x3FFFFFFFu);
    EXPECT_EQ(mCollision->getCurrentBufferSlot(5), 0u);
    EXPECT_EQ(mCollision->getPreviousBufferSlot(5), 2u);
    EXPECT_EQ(mCollision->getPoolSphere(5, 32)->mMargin, 0.04f);
    EXPECT_EQ(mCollision->getPoolOBB(0, 0)->mType, u32(ZtGeomConvex::TYPE_OBB));
    EXPECT_NE(mCollision->getPoolSphere(1, 0), mCollision->getPoolSphere(0, 1));
}

TEST_F(sCollisionTest, ShowModelSwitchesReadFalseAndIgnoreWrites) {
    ZtPropertyList list;
    mCollision->registerProperties(&list);
    ASSERT_EQ(list.getCount(), 2u);
    for (const char* name : {"Show Model", "Show Model Triangle"}) {
        ZtProperty* p = list.find(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->getType(), u32(ZtProperty::TYPE_BOOL));
        EXPECT_TRUE(p->isAccessor());
        p->setU8(1);
        EXPECT_EQ(p->getU8(), 0u) << name;
    }
}

struct FilterCase {
    u32 filter, attribute;
    bool match;
};

TEST_F(sCollisionTest, FilterRuleOverlapsLowBitsAndInvertsOnBit30) {
    const FilterCase cases[] = {
        {0x40000001, 0x00000001, false}, {0x40000001, 0x40000001, true}, {0x40000002, 0x00000001, true},
        {0x00000001, 0x40000002, true},  {0x00000003, 0x00000002, true}, {0x00000001, 0x00000002, false},
        {0x80000000, 0x80000000, false}, {0x3FFFFFFF, 0x20000000, true}, {0x00000000, 0x40000000, true},
    };
    for (const FilterCase& c : cases) {
        EXPECT_EQ(mCollision->isFilterMatch(c.filter, &c.attribute), c.match) << std::hex << c.filter << " " << c.attribute;
    }
}

TEST_F(sCollisionTest, AnglesCoupleFloorAndWall) {
    mCollision->setFloorAngle(85.f);
    EXPECT_FLOAT_EQ(mCollision->getWallAngle(), 85.f);
    EXPECT_FLOAT_EQ(mCollision->getWallCos(), mCollision->getFloorCos());
    mCollision->setFloorAngle(60.f);
    mCollision->setWallAngle(80.f);
    mCollision->setWallAngle(50.f);
    EXPECT_FLOAT_EQ(mCollision->getFloorAngle(), 50.f);
    EXPECT_FLOAT_EQ(mCollision->getFloorCos(), std::sin((90.f - 50.f) * 0.0174532924f));
    mCollision->setWallAngle(70.f);
    EXPECT_FLOAT_EQ(mCollision->getFloorAngle(), 50.f);
    mCollision->setCeilingAngle(-20.f);
    EXPECT_FLOAT_EQ(mCollision->getCeilingSin(), std::sin(-20.f * 0.0174532924f));
}

TEST_F(sCollisionTest, ShiftWorldAccumulatesWithoutOriginAndReplacesWithOne) {
    mCollision->shiftWorld(ZtVector3(1.f, 2.f, 3.f), ZtVector3());
    mCollision->shiftWorld(ZtVector3(1.f, 2.f, 3.f), ZtVector3());
    EXPECT_EQ(mCollision->getWorldOffset(), ZtVector4(2.f, 4.f, 6.f, 0.f));
    mCollision->shiftWorld(ZtVector3(1.f, 1.f, 1.f), ZtVector3(5.f, 0.f, 0.f));
    EXPECT_EQ(mCollision->getWorldOffset(), ZtVector4(5.f, 0.f, 0.f, 0.f));
    mCollision->shiftWorld(ZtVector3(1.f, 0.f, 0.f), 0);
    EXPECT_EQ(mCollision->getWorldOffset(), ZtVector4(6.f, 0.f, 0.f, 0.f));
    mCollision->reset();
    EXPECT_EQ(mCollision->getWorldOffset(), ZtVector4());
}

TEST_F(sCollisionTest, ShiftWorldMovesInstancesToTheOffset) {
    auto mesh = makeMesh(2);
    const u32 fixed = mCollision->registerSbc(mesh.get());
    const u32 moving = mCollision->registerSbc(mesh.get());
    const ZtMatrix placed = translation(10.f, 0.f, 0.f), second = translation(12.f, 0.f, 0.f);
    ASSERT_TRUE(mCollision->setSbcMatrixNow(moving, &placed.m[0][0], 0));
    ASSERT_TRUE(mCollision->setSbcMatrixNow(moving, &second.m[0][0], 0));
    ASSERT_FALSE(mCollision->getSbc(moving)->mMoveMatrix.isStop());
    const ZtMatrix partAt = translation(3.f, 4.f, 0.f);
    ASSERT_TRUE(mCollision->setSbcPartMatrixNow(fixed, 1, &partAt.m[0][0], 1));

    mCollision->shiftWorld(ZtVector3(), ZtVector3(100.f, 0.f, 0.f));
    const sCollision::Sbc* f = mCollision->getSbc(fixed);
    ASSERT_TRUE(f->mMoveMatrix.isSet()) << "an entry without a matrix gets one at the offset";
    EXPECT_EQ(f->mMoveMatrix.getCurrent()->getRow(3), ZtVector4(100.f, 0.f, 0.f, 1.f));
    EXPECT_EQ(f->getPart(1)->mMoveMatrix.getCurrent()->getRow(3), ZtVector4(100.f, 0.f, 0.f, 1.f))
        << "the part keeps its own matrix";
    const sCollision::Sbc* m = mCollision->getSbc(moving);
    EXPECT_EQ(m->mMoveMatrix.getCurrent()->getRow(3), ZtVector4(100.f, 0.f, 0.f, 1.f));
    // Re-placed still: both placements are the new one.
    EXPECT_TRUE(m->mMoveMatrix.isStop());
    EXPECT_EQ(m->mMoveMatrix.getMatrix(2)->getRow(3), ZtVector4(100.f, 0.f, 0.f, 1.f));
    EXPECT_EQ(mCollision->getSbcArray().tree(sCollision::cSbcArrayBP::SET_STATIC, 0).getLeafNum(), 0u);
}

// ---- Block pool ----

class FailingAllocator final : public ZtAllocator {
public:
    explicit FailingAllocator(u32 allowed) : mAllowed(allowed) {}
    void* allocate(u32 size, u32 alignment, u32 tag, u32 extra) override { return alloc(size, alignment); }
    void* alloc(u32 size, u32 alignment, u32) override { return alloc(size, alignment); }
    void* alloc(u32 size, u32 alignment) override {
        if (mAllowed == 0) return nullptr;
        --mAllowed;
        ++mLive;
        return ZtAllocator::getDefault()->alloc(size, alignment);
    }
    void free(void* p) override {
        if (p == nullptr) return;
        --mLive;
        ZtAllocator::getDefault()->free(p);
    }
    u32 getBlockSize(void*) override { return 0; }
    u32 mAllowed;
    s32 mLive = 0;
};

TEST_F(sCollisionTest, BlockPoolFailsCleanlyWhenEitherAllocationFails) {
    for (u32 allowed : {0u, 1u}) {
        FailingAllocator allocator(allowed);
        EXPECT_FALSE(mCollision->initBlockPool(&allocator, 131072, 576)) << allowed;
        EXPECT_EQ(allocator.mLive, 0) << "the first buffer is given back, allowed " << allowed;
        EXPECT_EQ(mCollision->getBlockNum(), 0u);
        EXPECT_EQ(mCollision->allocBlock(1).mpBlock, nullptr);
    }
    FailingAllocator allocator(2);
    EXPECT_TRUE(mCollision->initBlockPool(&allocator, 131072, 576));
    EXPECT_EQ(allocator.mLive, 2);
    ASSERT_TRUE(mCollision->initBlockPool(ZtAllocator::getDefault(), 131072, 576));
    EXPECT_EQ(allocator.mLive, 0);
}

TEST_F(sCollisionTest, BlockPoolHandsOutRunsAndMergesWithTheNextFreeRun) {
    sCollision::BlockHandle a = mCollision->allocBlock(100);
    sCollision::BlockHandle b = mCollision->allocBlock(100);
    sCollision::BlockHandle c = mCollision->allocBlock(27);
    ASSERT_NE(a.mpBlock, nullptr);
    ASSERT_NE(b.mpBlock, nullptr);
    ASSERT_NE(c.mpBlock, nullptr);
    EXPECT_EQ(static_cast<u8*>(b.mpBlock) - static_cast<u8*>(a.mpBlock), 100 * 576);
    EXPECT_EQ(mCollision->allocBlock(1).mpBlock, nullptr) << "the pool is exhausted";
    c.release();
    b.release();
    EXPECT_EQ(b.mpBlock, nullptr);
    // b's run merged with c's free run after it: 127 blocks in one run.
    EXPECT_EQ(mCollision->getFreeBlockNum(), 127u);
    sCollision::BlockHandle d = mCollision->allocBlock(127);
    EXPECT_NE(d.mpBlock, nullptr);
    d.release();
    a.release();
    EXPECT_EQ(mCollision->getFreeBlockNum(), 227u);
    // Pointers that are not the start of a taken run change nothing.
    mCollision->freeBlock(&a);
    EXPECT_EQ(mCollision->getFreeBlockNum(), 227u);
}

TEST_F(sCollisionTest, ReleasingAHandleAfterTheSystemIsGoneDoesNothing) {
    sCollision::BlockHandle h = mCollision->allocBlock(1);
    ASSERT_NE(h.mpBlock, nullptr);
    delete mCollision;
    mCollision = nullptr;
    h.release();
    EXPECT_EQ(h.mpBlock, nullptr);
    sCollision::BlockHandle empty;
    empty.release();
}

// ---- Thread slots ----

TEST(CollisionThreadSlot, WorkerPositionsMapBelowTheArraySize) {
    const struct {
        s32 position;
        u32 slot;
    } cases[] = {{0, 16}, {1, 17}, {15, 31}, {16, 32}, {17, 32}, {255, 32}, {-1, 32}};
    for (const auto& c : cases) EXPECT_EQ(nCollisionThread::slotOfWorkerPosition(c.position), c.slot) << c.position;
}

s32 gFakePosition = -1;
s32 fakeLookup(u32) { return gFakePosition; }

TEST_F(sCollisionTest, ThreadSlotsOfMainOtherAndWorkerThreads) {
    EXPECT_EQ(getCurrentThreadSlot(), 0u);
    nCollisionThread::setWorkerLookup(nullptr);
    u32 other = 99;
    std::thread([&] { other = getCurrentThreadSlot(); }).join();
    EXPECT_EQ(other, 32u);
    nCollisionThread::setWorkerLookup(&fakeLookup);
    for (s32 position : {3, 16, 40}) {
        gFakePosition = position;
        std::thread([&] { other = getCurrentThreadSlot(); }).join();
        EXPECT_EQ(other, nCollisionThread::slotOfWorkerPosition(position)) << position;
    }
}

} // namespace

// ---- Registration by path ----

namespace {

class sCollisionLoadTest : public DataFolderTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(enterDataFolder("sCollisionLoad_"));
        mMain = static_cast<sMain*>(sMain::DTI.newInstance());
        mResource = new sResource();
        mCollision = new sCollision;
    }
    void TearDown() override {
        delete mCollision;
        delete mResource;
        delete mMain;
        leaveDataFolder();
    }
    // Writes `bytes` where the manager looks for the mesh `path`.
    void writeMesh(const char* path, const std::string& bytes) {
        char full[sResource::FILE_PATH_SIZE];
        mResource->getFilePath(full, &rCollision::DTI, path);
        const std::string engine(full);
        ASSERT_EQ(engine.compare(0, mEngine.size(), mEngine), 0) << engine;
        write(engine.substr(mEngine.size() + 1), bytes);
    }

    sMain* mMain = nullptr;
    sResource* mResource = nullptr;
    sCollision* mCollision = nullptr;
};

TEST_F(sCollisionLoadTest, RegisterSbcLoadsThroughTheResourceManager) {
    sbctest::Mesh m = sbctest::makeMesh(3, 4);
    m.groupKind = 1;
    const std::string bytes = m.write();
    ASSERT_NO_FATAL_FAILURE(writeMesh("stage\\floor", bytes));
    ASSERT_NO_FATAL_FAILURE(writeMesh("stage\\short", bytes.substr(0, bytes.size() / 2)));

    const u32 index = mCollision->registerSbc("stage\\floor", 0xFFFFFFFFu, 2);
    ASSERT_NE(index, sCollision::NONE);
    const sCollision::Sbc* sbc = mCollision->getSbc(index);
    ASSERT_NE(sbc, nullptr);
    EXPECT_EQ(sbc->getPartNum(), 3u);
    EXPECT_EQ(sbc->mpMesh->getRefCount(), 1) << "the entry holds the only reference";
    EXPECT_EQ(mCollision->getSbcTreeNo(index), 2u);
    EXPECT_EQ(mCollision->registerSbc("stage\\short"), sCollision::NONE) << "a refused file registers nothing";
    EXPECT_EQ(mCollision->getSbcNum(), 1u);

    sCollision::Param p;
    p.mGroupMask = 4;
    const f32 down[8] = {0.5f, 5.f, 0.5f, 0.f, 0.5f, -5.f, 0.5f, 0.f};
    sCollision::TriangleInfo out;
    EXPECT_NE(mCollision->getLineHit(down, 0, &out, &p), 0u);
    EXPECT_EQ(out.mSbcNo, index);
    mCollision->reset();
    EXPECT_EQ(mResource->getResourceCount(), 0u) << "the reset dropped the mesh";
}

} // namespace
