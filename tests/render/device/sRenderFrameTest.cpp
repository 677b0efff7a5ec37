#include "RenderTestKit.h"

#include "../draw/DrawTestKit.h"
#include "render/object/nDrawResource.h"

#include <atomic>
#include <map>
#include "render/object/nDrawTexture.h"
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

// Textures of the test: compatible when their size words match; the alias
// is kept beside them.
struct NamedFixture : RenderFixture {
    void SetUp() override {
        RenderFixture::SetUp();
        create();
        sRender::sObjectLink.texturesCompatible = [](const nDraw::Texture* a, const nDraw::Texture* b) {
            return a->mSizeWord == b->mSizeWord;
        };
        sRender::sObjectLink.textureAlias = [](const nDraw::Texture* t) {
            auto it = sAlias.find(t);
            return it == sAlias.end() ? static_cast<nDraw::Texture*>(nullptr) : it->second;
        };
    }
    void TearDown() override {
        sAlias.clear();
        RenderFixture::TearDown();
        for (nDraw::Texture* t : mTextures) t->release();
    }
    nDraw::Texture* texture(u32 size) {
        auto* t = new nDraw::Texture();
        t->mSizeWord = size | (size << 16);
        mTextures.push_back(t);
        return t;
    }
    // Adds like a texture creation does: a found texture becomes the alias.
    nDraw::Texture* add(const char* owner, const char* target, nDraw::Texture* t) {
        u32 flag = 7;
        nDraw::Texture* found = mRender->findOrAddNamedTexture(owner, target, t, &flag);
        EXPECT_EQ(flag, 0u);
        if (found != nullptr) sAlias[t] = found;
        return found;
    }
    static inline std::map<const nDraw::Texture*, nDraw::Texture*> sAlias;
    std::vector<nDraw::Texture*> mTextures;
};

TEST_F(NamedFixture, OwnersShareCompatibleTargetsButNeverWithThemselves) {
    nDraw::Texture* a1 = texture(64);
    nDraw::Texture* a2 = texture(64);
    nDraw::Texture* b1 = texture(64);
    nDraw::Texture* b2 = texture(64);
    nDraw::Texture* c1 = texture(32);
    EXPECT_EQ(add("A", "t1", a1), nullptr) << "the first has nothing to share";
    EXPECT_EQ(add("A", "t2", a2), nullptr) << "an owner does not share with itself";
    EXPECT_EQ(add("B", "t1", b1), a1) << "another owner's compatible target";
    EXPECT_EQ(add("B", "t2", b2), a2) << "a1's storage is B's already: the next one";
    EXPECT_EQ(add("C", "t1", c1), nullptr) << "nothing compatible";
    EXPECT_EQ(a1->getRefCount(), 2);
    EXPECT_EQ(mRender->getNamedTextureNum(), 5u);
    mRender->removeNamedTexture(a1);
    EXPECT_EQ(a1->getRefCount(), 1);
    EXPECT_EQ(mRender->getNamedTextureNum(), 4u);
}

TEST_F(NamedFixture, AFullTableCreatesTheTextureUnshared) {
    nDraw::Texture* shared = texture(16);
    add("X", "t", shared);
    for (u32 i = 1; i < sRender::NAMED_TEXTURE_MAX; ++i) add("Y", "t", texture(8));
    EXPECT_EQ(mRender->getNamedTextureNum(), sRender::NAMED_TEXTURE_MAX);
    nDraw::Texture* late = texture(16);
    EXPECT_EQ(add("Z", "t", late), nullptr);
    EXPECT_EQ(late->getRefCount(), 1) << "not entered";
    EXPECT_EQ(mRender->getNamedTextureNum(), sRender::NAMED_TEXTURE_MAX);
}

TEST_F(FrameFixture, RegisteredBuffersKeepTheirOrderAndTheListGrows) {
    create();
    std::vector<int> tags(sRender::REGISTERED_BUFFER_MAX + 10);
    auto buffer = [&](size_t i) { return reinterpret_cast<nDraw::Buffer*>(&tags[i]); };
    for (size_t i = 0; i < tags.size(); ++i) mRender->registerBuffer(buffer(i));
    EXPECT_EQ(mRender->getRegisteredBufferNum(), tags.size()) << "none dropped";
    mRender->unregisterBuffer(buffer(1));
    EXPECT_EQ(mRender->getRegisteredBuffer(0), buffer(0));
    EXPECT_EQ(mRender->getRegisteredBuffer(1), buffer(2));
    EXPECT_EQ(mRender->getRegisteredBuffer(u32(tags.size() - 2)), buffer(tags.size() - 1));
    for (size_t i = 0; i < tags.size(); ++i) mRender->unregisterBuffer(buffer(i));
    EXPECT_EQ(mRender->getRegisteredBufferNum(), 0u);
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

} // namespace
