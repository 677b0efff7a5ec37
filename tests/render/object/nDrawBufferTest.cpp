// Draw buffers: usage types, the registered-buffer list and the device
// loss and reset walks over it.

#include "render/object/nDrawBuffer.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "render/object/nDrawDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <string>
#include <vector>

using namespace nDraw;

namespace {

std::vector<std::string> gCalls;

// A buffer that records the device-object calls it receives.
class tProbe : public Buffer {
public:
    tProbe(u32 usage, const char* name) : Buffer(usage), mpName(name) {}
    void releaseDeviceObject() override { gCalls.push_back(std::string("release ") + mpName); }
    void restoreDeviceObject() override {
        Buffer::restoreDeviceObject();
        gCalls.push_back(std::string("restore ") + mpName);
    }
    const char* mpName;
};

class nDrawBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        gCalls.clear();
        mBase = Buffer::getRegisteredCount();
    }
    u32 mBase = 0;
};

TEST_F(nDrawBufferTest, DefaultPoolUsagesAreRegisteredAndMarkedForRestore) {
    struct Case {
        u32 usage;
        bool defaultPool;
    };
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{3, false}, Case{4, false}, Case{5, true}}) {
        auto b = std::make_unique<Buffer>(c.usage);
        EXPECT_EQ(b->getUsageType(), c.usage);
        EXPECT_EQ(b->mbRestore, c.defaultPool ? 1 : 0) << c.usage;
        EXPECT_EQ(b->mbLost, 0);
        EXPECT_EQ(b->mSize, 0u);
        EXPECT_EQ(b->mpLockCopy, nullptr);
        EXPECT_EQ(Buffer::getRegisteredCount(), mBase + (c.defaultPool ? 1 : 0)) << c.usage;
        EXPECT_TRUE(b->mayCreateDeviceObject());
        b.reset();
        EXPECT_EQ(Buffer::getRegisteredCount(), mBase) << c.usage;
    }
}

TEST_F(nDrawBufferTest, RemovalKeepsTheOrderOfTheRest) {
    auto a = std::make_unique<Buffer>(1);
    auto b = std::make_unique<Buffer>(2);
    auto c = std::make_unique<Buffer>(5);
    b.reset();
    ASSERT_EQ(Buffer::getRegisteredCount(), mBase + 2);
    EXPECT_EQ(Buffer::getRegistered(mBase), a.get());
    EXPECT_EQ(Buffer::getRegistered(mBase + 1), c.get());
    EXPECT_EQ(Buffer::getRegistered(mBase + 2), nullptr);
}

TEST_F(nDrawBufferTest, LossReleasesEveryRegisteredBufferAndResetRestoresThem) {
    tProbe target(2, "target");
    tProbe copy(3, "copy"); // system memory: never touched
    tProbe dynamic(1, "dynamic");
    tProbe depth(5, "depth");
    Buffer::releaseDeviceObjects();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"release target", "release dynamic", "release depth"}));
    EXPECT_EQ(target.mbLost, 1);
    EXPECT_EQ(copy.mbLost, 0);
    gCalls.clear();
    // The first pass takes the buffers the predicate names.
    Buffer::restoreDeviceObjects([](const Buffer* b) { return static_cast<const tProbe*>(b)->mpName[0] == 'd'; });
    EXPECT_EQ(gCalls, (std::vector<std::string>{"restore dynamic", "restore depth", "restore target"}));
    EXPECT_EQ(target.mbLost, 0);
    EXPECT_EQ(depth.mbLost, 0);
    // Nothing is lost any more: a second reset restores nothing twice.
    gCalls.clear();
    Buffer::restoreDeviceObjects();
    EXPECT_TRUE(gCalls.empty());
}

TEST_F(nDrawBufferTest, AFullListRefusesTheBufferInsteadOfDroppingItSilently) {
    std::vector<std::unique_ptr<Buffer>> held;
    while (Buffer::getRegisteredCount() < Buffer::REGISTERED_MAX) held.push_back(std::make_unique<Buffer>(1));
    auto refused = std::make_unique<Buffer>(2);
    EXPECT_EQ(Buffer::getRegisteredCount(), Buffer::REGISTERED_MAX);
    EXPECT_FALSE(refused->mayCreateDeviceObject());
    EXPECT_EQ(refused->mbRestore, 0);
    // A refused buffer is never restored into a device object either.
    refused->restoreDeviceObject();
    EXPECT_EQ(refused->mbRestore, 0);
    // Buffers outside the default pool need no room.
    EXPECT_TRUE(Buffer(0).mayCreateDeviceObject());
    // Destroying the refused buffer leaves the list as it was.
    refused.reset();
    EXPECT_EQ(Buffer::getRegisteredCount(), Buffer::REGISTERED_MAX);
    held.pop_back();
    auto later = std::make_unique<Buffer>(1);
    EXPECT_TRUE(later->mayCreateDeviceObject());
    EXPECT_EQ(Buffer::getRegistered(Buffer::REGISTERED_MAX - 1), later.get());
}

TEST_F(nDrawBufferTest, BuffersComeAndGoFromSeveralThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            std::vector<Buffer*> mine;
            for (int i = 0; i < 300; ++i) {
                mine.push_back(new Buffer(1 + (i % 2)));
                if (i % 3 == 0) {
                    mine.front()->release();
                    mine.erase(mine.begin());
                }
            }
            for (Buffer* b : mine) b->release();
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(Buffer::getRegisteredCount(), mBase);
}

TEST_F(nDrawBufferTest, UsageTypePropertyIsReadOnlyAndTheRecordMakesAStaticBuffer) {
    ZtObject* o = ZtDTI::findByName("nDraw::Buffer")->newInstance();
    ASSERT_NE(o, nullptr);
    auto* b = ztCast<Buffer>(o);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getUsageType(), 0u);
    EXPECT_EQ(b->getRefCount(), 1);
    ZtPropertyList list;
    b->registerProperties(&list);
    ZtProperty* p = list.find("UsageType");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->type, 0x830006u | ZtProperty::FLAG_ACCESSOR);
    EXPECT_EQ(list.getAt(list.getCount() - 1), p);
    p->setU32(2);
    EXPECT_EQ(b->getUsageType(), 0u);
    EXPECT_EQ(Buffer::getRegisteredCount(), mBase);
    b->release();
}

} // namespace
