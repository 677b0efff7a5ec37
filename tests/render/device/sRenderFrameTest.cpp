#include "RenderTestKit.h"

#include "../draw/DrawTestKit.h"
#include "render/object/nDrawExternalRegion.h"
#include "render/object/nDrawResource.h"
#include "runtime/sMain.h"
#include "runtime/sUnit.h"

#include <atomic>
#include <map>
#include "render/object/nDrawDevice.h"
#include "render/object/nDrawGeometry.h"
#include "render/object/nDrawTexture.h"
#include <cstring>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace rendertest;

namespace {

// Everything the render thread executed, by the tag the frame build
// recorded, and an optional gate that holds the render thread.
struct Recorder {
    std::mutex lock;
    std::vector<uintptr_t> executed;
    std::vector<std::string> calls;
    std::atomic<bool> hold{false};
    std::atomic<bool> holding{false};
    uintptr_t nextTag = 1;
};
Recorder* gRecorder = nullptr;

struct FrameFixture : RenderFixture {
    void SetUp() override {
        RenderFixture::SetUp();
        gRecorder = &mRecorder;
        // The scene records tagged query commands that name no query object:
        // the render system must not hand them to the draw objects' ring.
        sRender::sObjectLink.beginQuery = [](nDraw::Query*) {};
        sRender::sSceneLink.frameBegin = [] { note("frameBegin"); };
        sRender::sSceneLink.indexChanged = [] { note("indexChanged"); };
        sRender::sSceneLink.frameEnd = [] { note("frameEnd"); };
        sRender::sSceneLink.draw = [](cDraw* list) {
            note("draw");
            drawtest::recordTagged(list, gRecorder->nextTag++);
        };
        sRender::sSoundLink.deviceLost = [] { note("soundLost"); };
    }
    void TearDown() override {
        mRecorder.hold = false;
        RenderFixture::TearDown();
        gRecorder = nullptr;
    }
    static void note(const char* what) {
        std::lock_guard<std::mutex> g(gRecorder->lock);
        gRecorder->calls.push_back(what);
    }
    sRender* createWithQueries(u32 flags) {
        sRender* r = create(flags);
        sRender::sObjectLink.beginQuery = [](nDraw::Query* q) {
            gRecorder->holding = true;
            while (gRecorder->hold.load()) std::this_thread::yield();
            gRecorder->holding = false;
            std::lock_guard<std::mutex> g(gRecorder->lock);
            gRecorder->executed.push_back(reinterpret_cast<uintptr_t>(q));
        };
        return r;
    }
    std::vector<uintptr_t> executed() {
        std::lock_guard<std::mutex> g(mRecorder.lock);
        return mRecorder.executed;
    }
    void frame() {
        mRender->kick();
        mRender->move();
        mRender->present();
    }
    Recorder mRecorder;
};

// ---- allocators

TEST_F(FrameFixture, ARequestOfExactlyTheRemainingBytesFails) {
    create();
    mRender->kick();
    const u32 size = mRender->getDrawBufferSize();
    ASSERT_NE(mRender->allocFrameMemory(size - 16), nullptr) << "one granule less fits";
    EXPECT_EQ(mRender->allocFrameMemory(16), nullptr) << "the strict compare refuses the rest";

    const u32 vertices = mRender->getTempVertexBufSize();
    u8* v = static_cast<u8*>(mRender->allocTempVertexMemory(vertices - 1));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v, mRender->getTempVertexBase());
    EXPECT_EQ(mRender->allocTempVertexMemory(1), nullptr);

    const u32 indices = mRender->getTempIndexBufSize();
    u16* a = mRender->allocTempIndexMemory(10);
    u16* b = mRender->allocTempIndexMemory(indices - 11);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b - a, 10) << "counted in 16-bit indices";
    EXPECT_EQ(mRender->allocTempIndexMemory(1), nullptr);
}

TEST_F(FrameFixture, FailedRequestsNeverWrapTheFillRound) {
    create();
    mRender->kick();
    // Each huge request moves the fill; a wrapping fill would come back
    // round to small offsets and hand out memory twice.
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(mRender->allocFrameMemory(0xF0000000u), nullptr);
        EXPECT_EQ(mRender->allocTempVertexMemory(0xF0000000u), nullptr);
        EXPECT_EQ(mRender->allocTempIndexMemory(0xF0000000u), nullptr);
    }
    EXPECT_EQ(mRender->allocFrameMemory(16), nullptr);
    EXPECT_EQ(mRender->allocTempVertexMemory(4), nullptr);
    EXPECT_EQ(mRender->allocTempIndexMemory(2), nullptr);
    EXPECT_EQ(mRender->getDrawBufferFill(), mRender->getDrawBufferSize()) << "saturated at the limit";
    EXPECT_EQ(mRender->allocFrameMemory(0xFFFFFFFFu), nullptr) << "rounding up overflows: refused";
}

TEST_F(FrameFixture, ConcurrentRequestsGetDisjointMemory) {
    create();
    mRender->kick();
    constexpr u32 THREADS = 6, EACH = 2000, SIZE = 48;
    std::vector<std::vector<u8*>> got(THREADS);
    std::vector<std::thread> threads;
    for (u32 t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (u32 i = 0; i < EACH; ++i)
                if (void* p = mRender->allocFrameMemory(SIZE)) got[t].push_back(static_cast<u8*>(p));
        });
    for (auto& t : threads) t.join();
    std::vector<u8*> all;
    for (auto& g : got) all.insert(all.end(), g.begin(), g.end());
    ASSERT_EQ(all.size(), size_t(THREADS) * EACH) << "everything fits";
    std::sort(all.begin(), all.end());
    for (size_t i = 1; i < all.size(); ++i) ASSERT_GE(all[i] - all[i - 1], ptrdiff_t(SIZE));
    for (u8* p : all) ASSERT_TRUE(mRender->isFrameMemory(p));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(all[0]) % 16, 0u);
    EXPECT_FALSE(mRender->isFrameMemory(all[0] - 1 - THREADS * EACH * SIZE));
}

TEST_F(FrameFixture, TheBuildKeepsAReserveForTheLatePasses) {
    create();
    u32 seenLimit = 0;
    static u32* sSeen = nullptr;
    sSeen = &seenLimit;
    sRender::sSceneLink.draw = [](cDraw* list) {
        *sSeen = sRender::get()->getDrawBufferSize();
        // The units take everything there is.
        sRender::get()->allocFrameMemory(0xFFFFFFF0u);
    };
    const u32 full = mRender->getDrawBufferSize();
    mRender->kick();
    mRender->move();
    EXPECT_EQ(seenLimit, full - sRender::RESERVE);
    EXPECT_EQ(mRender->getDrawBufferSize(), full);
    // The late groups still recorded: "Overlay" and "SysMenu" are there.
    const nDraw::Entry* e = mRender->getSlotEntries(mRender->getBufferIndex());
    u32 groups = 0;
    for (u32 i = 0; i < mRender->getSlotCount(mRender->getBufferIndex()); ++i)
        if (e[i].mpCommand->getKind() == nDraw::CMD_GROUP) ++groups;
    EXPECT_GE(groups, 2u);
    mRender->present();
}

// ---- hand-over

TEST_F(FrameFixture, InlineRenderingExecutesThisFramesListInsidePresent) {
    createWithQueries(sRender::FLAG_NO_RENDER_THREAD);
    ASSERT_FALSE(mRender->isParallelRendering());
    frame();
    EXPECT_EQ(executed(), (std::vector<uintptr_t>{1}));
    frame();
    EXPECT_EQ(executed(), (std::vector<uintptr_t>{1, 2}));
    EXPECT_EQ(mRender->getPresentedFrameNum(), 2u);
    EXPECT_EQ(mRecorder.calls, (std::vector<std::string>{"frameBegin", "indexChanged", "draw", "frameEnd",
                                                         "frameBegin", "indexChanged", "draw", "frameEnd"}));
    // Present follows the execution.
    std::vector<Call> order;
    for (const LogEntry& e : log())
        if (e.call == Call::EndScene || e.call == Call::Present) order.push_back(e.call);
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order.back(), Call::Present);
    EXPECT_EQ(order[order.size() - 2], Call::EndScene);
}

TEST_F(FrameFixture, TheRenderThreadExecutesTheFrameBuiltLastTime) {
    createWithQueries(sRender::FLAG_NO_RENDER_THREAD);
    mRender->setParallelRendering(true);
    for (int i = 0; i < 4; ++i) frame();
    // Frame n executes while frame n+1 is built: the first kick had
    // nothing built.
    EXPECT_EQ(executed(), (std::vector<uintptr_t>{1, 2, 3}));
    EXPECT_EQ(mRender->getRenderedFrameNum(), 4u);
    EXPECT_EQ(mRender->getPresentedFrameNum(), 4u);
    EXPECT_EQ(mRender->getFrameCounter(), 4u);
    EXPECT_EQ(nDraw::Resource::mCurrentFrame, 4);
}

TEST_F(FrameFixture, PacedPresentReturnsEarlyAndTheNextKickKeepsTheIndex) {
    createWithQueries(sRender::FLAG_NO_RENDER_THREAD);
    mRender->setParallelRendering(true);
    mRender->setFrameSkip(true);
    frame();
    frame(); // frame 1's list is now queued for the next kick
    mRecorder.hold = true;
    mRender->kick();
    mRender->move();
    while (!mRecorder.holding.load()) std::this_thread::yield();
    const u32 index = mRender->getBufferIndex();
    const u32 presented = mRender->getPresentedFrameNum();
    mRender->present(); // the render thread is held past the budget
    EXPECT_TRUE(mRender->isKicked());
    EXPECT_EQ(mRender->getPresentedFrameNum(), presented) << "nothing presented";
    mRender->kick();
    EXPECT_EQ(mRender->getBufferIndex(), index) << "a kick while kicked changes nothing";
    mRender->move();
    mRecorder.hold = false;
    mRender->present();
    EXPECT_FALSE(mRender->isKicked());
    EXPECT_EQ(mRender->getPresentedFrameNum(), presented + 1);
    frame();
    // Frame 3's list was replaced by frame 4's build before it ran.
    EXPECT_EQ(executed(), (std::vector<uintptr_t>{1, 2, 4}));
}

TEST_F(FrameFixture, ALostDeviceSuspendsBuildingAndRendering) {
    createWithQueries(sRender::FLAG_NO_RENDER_THREAD);
    mRender->setParallelRendering(true);
    frame();
    mLayer.loseDevice(device());
    frame();
    EXPECT_EQ(mRender->getDeviceState() & sRender::STATE_LOST, sRender::STATE_LOST);
    EXPECT_EQ(std::count(mRecorder.calls.begin(), mRecorder.calls.end(), "soundLost"), 1);
    const auto before = executed();
    const u32 draws = u32(std::count(mRecorder.calls.begin(), mRecorder.calls.end(), "draw"));
    frame();
    frame();
    EXPECT_EQ(u32(std::count(mRecorder.calls.begin(), mRecorder.calls.end(), "draw")), draws) << "no build";
    EXPECT_EQ(executed(), before) << "the render thread only answers";
}

// ---- deferred release

std::atomic<int> gDestroyed{0};
struct Counted : nDraw::Resource {
    ~Counted() override { ++gDestroyed; }
};

TEST_F(FrameFixture, ReleasedObjectsWaitForTheFramesThatUsedThem) {
    create();
    gDestroyed = 0;
    frame();
    mRender->kick();
    auto* a = new Counted();
    a->stamp(); // used by the frame being recorded
    a->release();
    EXPECT_EQ(gDestroyed, 0);
    EXPECT_EQ(mRender->getDeferredReleaseNum(), 1u);
    mRender->move();
    mRender->present();
    EXPECT_EQ(gDestroyed, 0) << "a present in the same frame keeps it";
    frame();
    EXPECT_EQ(gDestroyed, 0) << "the next frame executes the list that used it";
    frame();
    EXPECT_EQ(gDestroyed, 1) << "destroyed at the present after that";
    EXPECT_EQ(mRender->getDeferredReleaseNum(), 0u);

    auto* b = new Counted();
    b->stamp();
    b->release();
    auto* c = new Counted(); // never used by a frame: destroyed at once
    c->release();
    EXPECT_EQ(gDestroyed, 2);
    EXPECT_EQ(mRender->getDeferredReleaseNum(), 1u);
    mRender->reset();
    EXPECT_EQ(gDestroyed, 3) << "reset destroys every listed object at once";
}

TEST_F(FrameFixture, AFullListWaitsForTheRenderThreadAndDestroysWhatIsDue) {
    createWithQueries(sRender::FLAG_NO_RENDER_THREAD);
    mRender->setParallelRendering(true);
    gDestroyed = 0;
    frame();
    mRender->kick();
    std::vector<Counted*> objects;
    for (u32 i = 0; i < sRender::DEFERRED_RELEASE_MAX; ++i) {
        auto* o = new Counted();
        o->stamp();
        o->release();
    }
    EXPECT_EQ(mRender->getDeferredReleaseNum(), sRender::DEFERRED_RELEASE_MAX);
    mRender->move();
    mRender->present();
    EXPECT_EQ(gDestroyed, 0);
    mRecorder.hold = true;
    mRender->kick(); // the render thread now executes the frame that used them
    while (!mRecorder.holding.load()) std::this_thread::yield();
    std::thread releaser([] {
        auto* o = new Counted();
        o->stamp();
        o->release();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(gDestroyed, 0) << "nothing goes while the frame executes";
    mRecorder.hold = false;
    releaser.join();
    EXPECT_EQ(gDestroyed, int(sRender::DEFERRED_RELEASE_MAX));
    EXPECT_EQ(mRender->getDeferredReleaseNum(), 1u);
    mRender->move();
    mRender->present(); // the hand-over still sees the done signal
    EXPECT_FALSE(mRender->isKicked());
    mRender->reset();
    EXPECT_EQ(gDestroyed, int(sRender::DEFERRED_RELEASE_MAX) + 1);
}

} // namespace

namespace {

TEST_F(FrameFixture, EachKickLocksTheNextRingMemberAndPresentUnlocksIt) {
    create();
    std::vector<nDraw::VertexBuffer*> vertex;
    std::vector<nDraw::IndexBuffer*> index;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(mRender->getTempVertexBase(), nullptr);
        mRender->kick();
        ASSERT_NE(mRender->getTempVertexBase(), nullptr);
        ASSERT_NE(mRender->getTempIndexBase(), nullptr);
        vertex.push_back(mRender->getTempVertexBuffer());
        index.push_back(mRender->getTempIndexBuffer());
        mRender->move();
        mRender->present();
        EXPECT_EQ(mRender->getTempIndexBase(), nullptr);
    }
    EXPECT_NE(vertex[0], vertex[1]);
    EXPECT_NE(vertex[1], vertex[2]);
    EXPECT_NE(vertex[0], vertex[2]);
    EXPECT_EQ(vertex[3], vertex[0]) << "a ring of three";
    EXPECT_EQ(index[3], index[0]);
    std::vector<LogEntry> locks;
    for (const LogEntry& e : log())
        if (e.call == Call::LockBuffer) locks.push_back(e);
    ASSERT_EQ(locks.size(), 8u);
    for (const LogEntry& e : locks) EXPECT_EQ(e.args[2] & LOCK_DISCARD, u64(LOCK_DISCARD));
}

} // namespace

namespace {

// ---- the draw objects' side of the render system

TEST_F(FrameFixture, CreationHandsTheDeviceAndItsSettingsToTheDrawObjects) {
    mLayer.config().atiGroupCount = 2;
    create();
    EXPECT_EQ(nDraw::Device::getDevice(), device());
    EXPECT_EQ(nDraw::Device::getBackBufferWidth(), 320u) << "the window's client size";
    EXPECT_EQ(nDraw::Device::getBackBufferHeight(), 180u);
    EXPECT_TRUE(nDraw::Device::isSRGB());
    EXPECT_TRUE(nDraw::Device::isMultiGpu()) << "two GPU groups";
    EXPECT_EQ(nDraw::Device::canAutoMipTexture(), mRender->getCapability().mFloatMipGen);
    EXPECT_EQ(nDraw::Device::canAutoMipCube(), mRender->getCapability().mFloatCubeMipGen);
    // The draw objects take the render system's lock: another thread cannot
    // take it while they hold it.
    std::atomic<bool> entered{false};
    std::thread other;
    {
        nDraw::Device::Lock lock;
        other = std::thread([&] {
            mRender->enter();
            entered = true;
            mRender->leave();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(entered.load());
    }
    other.join();
    EXPECT_TRUE(entered.load());

    mRender.reset();
    EXPECT_EQ(nDraw::Device::getDevice(), nullptr);
    EXPECT_EQ(nDraw::Device::getBackBufferWidth(), 1280u);
    EXPECT_FALSE(nDraw::Device::isSRGB());
    EXPECT_FALSE(nDraw::Device::isMultiGpu());
}

TEST_F(FrameFixture, WithoutSrgbTheDrawObjectsSeeAPlainBackBuffer) {
    create(sRender::FLAG_NO_RENDER_THREAD | sRender::FLAG_NO_SRGB);
    EXPECT_FALSE(nDraw::Device::isSRGB());
    EXPECT_FALSE(nDraw::Device::isMultiGpu());
}

TEST_F(FrameFixture, TheDrawObjectsResultCheckIsTheRenderSystems) {
    create();
    EXPECT_EXIT(nDraw::Device::checkResult(ERR_OUTOFVIDEOMEMORY, "x"), ::testing::ExitedWithCode(1),
                "ERR08 : Out of video memory\\.");
    EXPECT_EXIT(nDraw::Device::checkResult(ERR_DEVICELOST, "pvb->Lock()"), ::testing::ExitedWithCode(1),
                "D3DERR_DEVICELOST : pvb->Lock\\(\\)");
}

TEST_F(FrameFixture, TheDynamicRingIsMadeOfRegisteredDrawBuffers) {
    const u32 before = nDraw::Buffer::getRegisteredCount();
    create(sRender::FLAG_NO_RENDER_THREAD, false);
    EXPECT_EQ(nDraw::Buffer::getRegisteredCount(), before + 2 * sRender::TEMP_BUFFER_NUM)
        << "every member survives a device reset";
    for (u32 i = 0; i < sRender::TEMP_BUFFER_NUM; ++i) {
        auto* v = static_cast<nDraw::VertexBuffer*>(mRender->getTempVertexBuffer());
        auto* x = static_cast<nDraw::IndexBuffer*>(mRender->getTempIndexBuffer());
        ASSERT_NE(v, nullptr);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(v->getUsageType(), nDraw::Buffer::USAGE_DYNAMIC);
        EXPECT_EQ(v->getSize(), VERTEX_BYTES);
        EXPECT_EQ(x->getSize(), INDEX_BYTES);
        EXPECT_NE(v->getHandle(), nullptr);
        EXPECT_NE(x->getHandle(), nullptr);
        frame();
    }
    // Each frame locked one vertex and one index member, with discard.
    std::vector<LogEntry> locks;
    for (const LogEntry& e : log())
        if (e.call == Call::LockBuffer) locks.push_back(e);
    ASSERT_EQ(locks.size(), 2 * sRender::TEMP_BUFFER_NUM);
    for (const LogEntry& e : locks) EXPECT_EQ(e.args[2] & LOCK_DISCARD, u64(LOCK_DISCARD));
    // Vertices written into the locked member reach its device buffer.
    mRender->kick();
    auto* member = static_cast<nDraw::VertexBuffer*>(mRender->getTempVertexBuffer());
    // (Far past the few quads the frame build itself writes from the start
    // of the member.)
    u8* p = static_cast<u8*>(mRender->allocTempVertexMemory(1u << 17));
    ASSERT_NE(p, nullptr);
    const size_t at = size_t(p - mRender->getTempVertexBase()) + (1u << 17) - 4;
    std::memcpy(p + (1u << 17) - 4, "ring", 4);
    mRender->move();
    mRender->present();
    void* data = nullptr;
    ASSERT_EQ(member->getHandle()->lock(0, 0, &data, LOCK_READONLY), RES_OK);
    EXPECT_EQ(std::memcmp(static_cast<u8*>(data) + at, "ring", 4), 0);
    member->getHandle()->unlock();

    mRender.reset();
    EXPECT_EQ(nDraw::Buffer::getRegisteredCount(), before) << "the ring is gone with the render system";
    EXPECT_EQ(sRender::sObjectLink.createDynamicVertexBuffer, nullptr) << "the link is put back as found";
}

TEST_F(FrameFixture, ADeviceResetReleasesAndRestoresTheDefaultPoolObjects) {
    create(sRender::FLAG_NO_RENDER_THREAD, false);
    auto* target = new nDraw::Texture(32, 16, 1, 1, 39, nDraw::Buffer::USAGE_RENDER_TARGET, 0, nullptr, nullptr, 0);
    ASSERT_NE(target->mpHandle, nullptr);
    auto* ring = static_cast<nDraw::VertexBuffer*>(mRender->getTempVertexBuffer());
    mRender->releaseDeviceObjects();
    EXPECT_EQ(target->mpHandle, nullptr);
    EXPECT_EQ(ring->getHandle(), nullptr);
    mRender->restoreDeviceObjects();
    EXPECT_NE(target->mpHandle, nullptr);
    EXPECT_NE(ring->getHandle(), nullptr);
    frame();
    target->release();
}

TEST_F(FrameFixture, NamedTexturesLeaveTheTableWithTheRenderSystem) {
    create(sRender::FLAG_NO_RENDER_THREAD, false);
    nDraw::Texture* t = nDraw::Texture::createNamed("Owner", "Target", 16, 16, 1, 1, 39,
                                                    nDraw::Buffer::USAGE_RENDER_TARGET, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(nDraw::Texture::getNamedCount(), 1u);
    EXPECT_EQ(t->getRefCount(), 2) << "the creator's and the table's";
    // Only the table holds it now: the texture goes with the table's
    // reference, on the render system's device.
    t->decRef();
    mRender.reset();
    EXPECT_EQ(nDraw::Texture::getNamedCount(), 0u);
}

} // namespace

namespace {

TEST_F(FrameFixture, InlineRenderingSkipsTheStaleListWhileTheDeviceIsLost) {
    createWithQueries(sRender::FLAG_NO_RENDER_THREAD);
    frame();
    frame();
    mLayer.loseDevice(device());
    frame(); // the present finds the device lost
    const auto before = executed();
    frame();
    frame();
    EXPECT_EQ(executed(), before) << "the lists of earlier frames are not executed again";
}

// ---- the main system's background job

// A unit that notes whether the background job had been started when the
// draw pass reached it.
struct BackgroundProbeUnit : cUnit {
    BackgroundProbeUnit() {
        setBeFlag(STATE_ACTIVE);
        mDrawMode = 1;
    }
    void draw(cDraw*) override { sBusyDuringPass.push_back(sMain::get()->getBackgroundJob().mBusy); }
    static std::vector<bool> sBusyDuringPass;
};
std::vector<bool> BackgroundProbeUnit::sBusyDuringPass;

TEST_F(FrameFixture, TheBuildStartsTheBackgroundJobAfterTheUnitDrawPass) {
    create();
    std::unique_ptr<sMain> main(static_cast<sMain*>(sMain::DTI.newInstance()));
    ASSERT_NE(main, nullptr);
    main->initBackgroundJob();
    sUnit units(1);
    ASSERT_TRUE(units.add(0, new BackgroundProbeUnit));
    BackgroundProbeUnit::sBusyDuringPass.clear();
    static std::atomic<int> sRuns;
    sRuns = 0;
    auto job = [](void*) { ++sRuns; };

    ASSERT_EQ(main->queueBackgroundJob(nullptr, job, "probe"), 0u);
    mRender->kick();
    mRender->move();
    // "Common" ran before the start, "Overlay" after it.
    EXPECT_EQ(BackgroundProbeUnit::sBusyDuringPass, (std::vector<bool>{false, true}));
    EXPECT_TRUE(main->getBackgroundJob().mBusy);
    main->waitBackgroundJob();
    EXPECT_EQ(sRuns.load(), 1);
    mRender->present();

    // With a device change pending the build records nothing and starts
    // nothing.
    ASSERT_EQ(main->queueBackgroundJob(nullptr, job, "probe"), 0u);
    mRender->setDeviceStateBits(sRender::STATE_RESIZE);
    mRender->kick();
    mRender->move();
    EXPECT_FALSE(main->getBackgroundJob().mBusy);
    mRender->clearDeviceStateBits(sRender::STATE_RESIZE);
    mRender->present();
    EXPECT_EQ(sRuns.load(), 1);
    main->stopBackgroundJob();
}

// ---- the unit manager's parallel draw pass

// A unit that records one tagged command whose order value is its number.
struct NumberedUnit : cUnit {
    explicit NumberedUnit(u32 number) : mNumber(number) {
        setBeFlag(STATE_ACTIVE);
        mDrawMode = 1;
    }
    void draw(cDraw* list) override {
        if (list == &sRender::get()->getDraw()) sMainListUsed = true;
        cDrawState& state = list->getState();
        state.mSortWord = (state.mSortWord & 31) | (mNumber << 5);
        drawtest::recordTagged(list, mNumber + 1);
    }
    u32 mNumber;
    static std::atomic<bool> sMainListUsed;
};
std::atomic<bool> NumberedUnit::sMainListUsed{false};

TEST_F(FrameFixture, UnitsRecordingOnJobThreadsLandInTheClosedListInOrder) {
    create();
    sRender::sSceneLink.draw = nullptr;
    std::unique_ptr<sMain> main(static_cast<sMain*>(sMain::DTI.newInstance()));
    ASSERT_NE(main, nullptr);
    main->setJobThreadNum(4);
    main->move();
    ASSERT_EQ(main->getActiveJobThreadNum(), 4u);
    constexpr u32 UNITS = 600;
    {
        sUnit units(4); // deletes the units
        // Numbers run across the lines, so no line holds a sorted run.
        for (u32 i = 0; i < UNITS; ++i) {
            ASSERT_TRUE(units.add(i % 4, new NumberedUnit(UNITS - 1 - i)));
        }
        NumberedUnit::sMainListUsed = false;
        for (int frame = 0; frame < 2; ++frame) {
            mRender->kick();
            mRender->move();
            EXPECT_FALSE(NumberedUnit::sMainListUsed) << "the units recorded into the job lists";
            // "Common" and "Overlay" each hold every unit's command in
            // number order.
            const nDraw::Entry* e = mRender->getSlotEntries(mRender->getBufferIndex());
            u32 filled = 0;
            for (u32 i = 0; i < mRender->getSlotCount(mRender->getBufferIndex()); ++i) {
                if (e[i].mpCommand->getKind() != nDraw::CMD_GROUP) continue;
                const auto* group = static_cast<const nDraw::GroupCommand*>(e[i].mpCommand);
                if (group->mCount == 0) continue;
                ++filled;
                ASSERT_EQ(group->mCount, UNITS) << group->mpName;
                for (u32 k = 0; k < UNITS; ++k) ASSERT_EQ(drawtest::tagOf(group->mpEntry[k]), k + 1) << k;
            }
            EXPECT_EQ(filled, 2u);
            mRender->present();
        }
    }
    // The manager freed its lists through the link.
    EXPECT_NE(sUnit::sRenderLink.deleteDrawList, nullptr);
}

} // namespace

namespace {

TEST_F(FrameFixture, PresentShowsEveryOutputRegionAfterTheMainBackBuffer) {
    create();
    EXPECT_EQ(nDraw::ExternalRegion::sMainWindow, sRender::sWindow);
    const s32 rect[4] = {0, 0, 64, 48};
    auto* region = new nDraw::ExternalRegion(rect, false);
    ASSERT_NE(region->mpSwapChain, nullptr);
    EXPECT_EQ(plat::getOwner(region->mHwnd), sRender::sWindow);
    frame();
    frame();
    EXPECT_EQ(mLayer.presentCount(region->mHwnd), 2u);
    auto presents = [this] {
        std::vector<u64> order;
        for (const LogEntry& e : log())
            if (e.call == Call::Present || e.call == Call::SwapChainPresent) order.push_back(u64(e.call));
        return order;
    };
    clearLog();
    frame();
    EXPECT_EQ(presents(), (std::vector<u64>{u64(Call::Present), u64(Call::SwapChainPresent)}));
    const u32 count = nDraw::ExternalRegion::getRegionCount();
    region->release();
    EXPECT_EQ(nDraw::ExternalRegion::getRegionCount(), count - 1);
    frame();
}

} // namespace
