#include "collision/physics/System.h"
#include "collision/physics/StageBoxQuery.h"
#include "collision/physics/units/PhysicsSoundBinding.h"

#include "collision/physics/Constraint.h"
#include "runtime/sMain.h"
#include "runtime/sThreadSlot.h"

#include <cmath>
#include <cstring>
#include <new>

ZT_DEFINE_CLASS(nPhysics::System, cSystem, 0, 0);

namespace nPhysics {

System* System::sInstance = nullptr;

namespace {
template <class T>
T* newTable(u32 n) {
    return new (std::align_val_t(128)) T[n]();
}
template <class T>
void deleteTable(T* p) {
    if (p) ::operator delete[](p, std::align_val_t(128));
}
} // namespace

u32 System::threadCountFor(u32 processors) {
    u32 n = processors == 0 ? 1 : processors;
    if (n > 16) n = 16;
    if (n >= 4) n -= 2;
    if (n > MAX_THREADS) n = MAX_THREADS;
    return n;
}

System::System(const SystemDesc& desc) {
    mMainThreadId = plat::currentThreadId();
    // The stage is the collision world, through the registered traversal.
    mStageQuery = traversalStageQuery();
    mMaxBodies = desc.maxBodies;
    mMaxPairs = desc.maxPairs;
    mMaxJoints = desc.maxJoints;
    mMaterialCount = desc.materialCount < 1 ? 1 : desc.materialCount;
    // Pair keys pack two body indices into 16 bits each, and sweep
    // candidates are u16: every body and static world index must be below
    // 65,536. A larger record is refused: the world is built empty.
    if (u64(mMaxBodies) + mMaterialCount > 65536u || mMaxBodies == 0) {
        mValid = false;
        mMaxBodies = 0;
        mMaxPairs = 0;
        mMaxJoints = 0;
        mMaterialCount = 1;
    }
    mOrigin = {desc.origin.x, desc.origin.y, desc.origin.z, 0.f};
    mHalfSize = desc.halfSize;
    setWorldHalfExtent(desc.halfSize);
    mGravityStep = scale3(mGravity, mStepLength * mStepLength);
    mLinearDampingStep = f32(std::pow(0.9, 1.0 / 60.0));
    mAngularDampingStep = f32(std::pow(0.95, 1.0 / 60.0));
    for (auto& c : mCounters) c.store(0, std::memory_order_relaxed);

    const u32 total = mMaxBodies + mMaterialCount;
    mBodyState = newTable<RigidBodyState>(total);
    mBodyPrevState = newTable<RigidBodyFrame>(total * 2);
    mBodyGameState = newTable<RigidBodyFrame>(total);
    mBodyShapes = newTable<ShapeSet>(total);
    mBodyWorldShapes = newTable<ShapeSet>(total);
    mBodyForces = newTable<TimedForces>(total);
    mBodyDynamics = newTable<RigidBodyDynamics>(total);
    mBodyFlags = newTable<RigidBodyFlags>(total);
    mBodyFilter = newTable<RigidBodyFilter>(total);
    for (u32 i = mMaxBodies; i < total; ++i) {
        mBodyFlags[i].current = mBodyFlags[i].mirror = BODY_STATIC_START;
        mBodyFilter[i].groupId = i;
    }
    mBodyPool.init(mMaxBodies);
    mpBodies = new RigidBody[mMaxBodies == 0 ? 1 : mMaxBodies];
    for (u32 i = 0; i < mMaxBodies; ++i) {
        mpBodies[i].bindSlot(this, i);
        mpBodies[i].reset();
    }
    mpMaterials = new Material[mMaterialCount];

    mSapOrder = newTable<u32>(total + 4);
    mpSapFilter = newTable<RigidBodyFilter>(total + 4);
    mNewPairs = newTable<PairEntry>(mMaxPairs + 1);
    mPairCache = newTable<PairEntry>(mMaxPairs + 1);
    mRemovedPairs = newTable<PairEntry>(mMaxPairs * 2 + 1);
    // Every contact block handle starts as a spare behind the empty cache.
    for (u32 i = 0; i < mMaxPairs; ++i) {
        mPairCache[i] = PairEntry{};
        mPairCache[i].contactHandle = i;
    }

    mpContactBlocks = newTable<ContactManifold>(mMaxPairs + 1);
    mpStageSlots = newTable<ContactPoint>(size_t(mMaxBodies) * 4 + 4);
    mpStagePairs = newTable<PairEntry>(mMaxBodies + 1);
    mpStageList = newTable<u32>(mMaxBodies + 1);

    mpBodyIsland = newTable<u32>(total + 1);
    mpBodyLevel = newTable<s32>(total + 1);
    mpNeighbours = newTable<u32>(size_t(total) * 16 + 16);
    mpNeighbourCount = newTable<u32>(total + 1);
    mpNeighbourJoints = newTable<u32>(total + 1);
    mpVelocityDelta = newTable<VelocityDelta>(total + 1);
    mpBatchMask = newTable<u32>(total + 1);
    mpBatches = new BatchList[MAX_BATCHES + 1];
    mSolverParams = defaultSolverParams(mStepRateF, mAllowedPenetration);
    for (u32 i = mMaxBodies; i < total; ++i) mpBodyLevel[i] = 127;

    mJointPool.init(mMaxJoints);
    mpJointHeaders = newTable<ConstraintHeader>(mMaxJoints + 1);
    mpJointRecords = newTable<ConstraintRecord>(mMaxJoints + 1);

    mRings = newTable<CommandRing>(THREAD_SETS);

    // The arena holds the largest step the capacities allow: bounds, sweep
    // entries, the sweep parts' output slots and the record sort's scratch.
    const u64 pad = 32u * 16u;
    const u64 sortMax = (total > mMaxPairs * 2 ? total : mMaxPairs * 2) + pad;
    const u64 bytes = u64((total + 4) & ~3u) * sizeof(BoundsRecord) + 128 + u64(total) * sizeof(SapEntry) + 128 +
                      (u64(mMaxPairs) * 2 + 16) * sizeof(PairEntry) + 128 + sortMax * (16 + 32) + 128 * 8;
    mStack.init(u32(bytes), 64);

    sInstance = this;
    u32 processors = desc.processorCount;
    if (processors == 0) processors = sMain::get() ? sMain::get()->mCPULogicalProcessorNum : 1;
    startThreads(processors);
}

System::~System() {
    stopThreads();
    destroyQueuedJoints();
    while (mpJointHead) {
        Constraint::Object* j = mpJointHead;
        mpJointHead = j->mpNextJoint;
        delete j;
    }
    delete[] mpBodies;
    delete[] mpMaterials;
    delete[] mpStepCallbacks;
    deleteTable(mBodyState);
    deleteTable(mBodyPrevState);
    deleteTable(mBodyGameState);
    deleteTable(mBodyShapes);
    deleteTable(mBodyWorldShapes);
    deleteTable(mBodyForces);
    deleteTable(mBodyDynamics);
    deleteTable(mBodyFlags);
    deleteTable(mBodyFilter);
    deleteTable(mSapOrder);
    deleteTable(mpSapFilter);
    deleteTable(mNewPairs);
    deleteTable(mPairCache);
    deleteTable(mRemovedPairs);
    deleteTable(mpContactBlocks);
    deleteTable(mpStageSlots);
    deleteTable(mpStagePairs);
    deleteTable(mpStageList);
    deleteTable(mpBodyIsland);
    deleteTable(mpBodyLevel);
    deleteTable(mpNeighbours);
    deleteTable(mpNeighbourCount);
    deleteTable(mpNeighbourJoints);
    deleteTable(mpVelocityDelta);
    deleteTable(mpBatchMask);
    delete[] mpBatches;
    deleteTable(mpJointHeaders);
    deleteTable(mpJointRecords);
    deleteTable(mRings);
    if (sInstance == this) sInstance = nullptr;
}

// ---------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------

void System::startThreads(u32 processors) {
    mThreadCount = mThreadCountWanted = threadCountFor(processors);
    mBarrier.setCount(mThreadCount);
    // Events first: a thread must never wait on an event not yet made.
    mStart = std::make_unique<plat::Event>(false, false);
    mDone = std::make_unique<plat::Event>(false, false);
    // 16 KB is asked for; the platform raises it to the host minimum.
    mPhysicsThread = std::make_unique<plat::Thread>([this] { return physicsThreadMain(); }, 16384);
    mPhysicsThread->setPriority(1);
    mPhysicsThread->resume();
    mDone->wait(); // registered and waiting for its first start
    mWorkerCount = mThreadCount - 1;
    for (u32 k = 1; k <= mWorkerCount; ++k) {
        Worker& w = mWorkers[k];
        w.part = k;
        w.start = std::make_unique<plat::Event>(false, false);
        w.done = std::make_unique<plat::Event>(false, false);
        w.thread = std::make_unique<plat::Thread>([this, k] { return workerMain(k); }, 16384);
        w.thread->setPriority(0);
        w.thread->resume();
        w.done->wait();
    }
}

void System::stopThreads() {
    mQuit.store(1, std::memory_order_release);
    if (mPhysicsThread) {
        mStart->set();
        mPhysicsThread->join();
        mPhysicsThread.reset();
    }
    for (u32 k = 1; k <= mWorkerCount; ++k) {
        Worker& w = mWorkers[k];
        if (!w.thread) continue;
        w.start->set();
        w.thread->join();
        w.thread.reset();
    }
}

u32 System::physicsThreadMain() {
    mPhysicsThreadId = plat::currentThreadId();
    nThreadSlot::registerThread(mPhysicsThreadId);
    mDone->set();
    mStart->wait();
    while (!mQuit.load(std::memory_order_acquire)) {
        advance(frameSeconds());
        mDone->set();
        mStart->wait();
    }
    nThreadSlot::unregisterThread(plat::currentThreadId());
    return 0;
}

u32 System::workerMain(u32 part) {
    Worker& w = mWorkers[part];
    w.threadId = plat::currentThreadId();
    nThreadSlot::registerThread(w.threadId);
    w.done->set();
    w.start->wait();
    while (!mQuit.load(std::memory_order_acquire)) {
        w.fn(*this, part);
        w.done->set();
        w.start->wait();
    }
    nThreadSlot::unregisterThread(plat::currentThreadId());
    return 0;
}

f32 System::mainFps() const {
    const sMain* m = sMain::get();
    return (m && m->mFps > 0.f) ? m->mFps : 60.f;
}

f32 System::frameSeconds() const {
    if (mFrameSeconds >= 0.f) return mFrameSeconds;
    const sMain* m = sMain::get();
    if (m && m->mFps > 0.f) return m->mDeltaTime / m->mFps;
    return 1.f / 60.f;
}

void System::runParallel(WorkFn fn, u32 parts) {
    if (parts == 0) return;
    for (auto& c : mCounters) c.store(0, std::memory_order_relaxed);
    if (parts == 1 || mThreadCount == 1) {
        fn(*this, 0);
        return;
    }
    const u32 n = parts < mThreadCount ? parts : mThreadCount;
    plat::Event* done[16];
    for (u32 k = 1; k < n; ++k) {
        mWorkers[k].fn = fn;
        done[k - 1] = mWorkers[k].done.get();
        mWorkers[k].start->set();
    }
    fn(*this, 0);
    plat::Event::waitMultiple(n - 1, done, true);
}

void System::runEachParallel(const WorkFn* fns, u32 n) {
    if (n == 0) return;
    for (auto& c : mCounters) c.store(0, std::memory_order_relaxed);
    if (n > mThreadCount || n == 1) {
        for (u32 i = 0; i < n; ++i) fns[i](*this, i);
        return;
    }
    plat::Event* done[16];
    for (u32 k = 1; k < n; ++k) {
        mWorkers[k].fn = fns[k];
        done[k - 1] = mWorkers[k].done.get();
        mWorkers[k].start->set();
    }
    fns[0](*this, 0);
    plat::Event::waitMultiple(n - 1, done, true);
}

u32 System::divideWork(u32 count, u32 multiple, u32* partSize) const {
    u32 size = (count + mThreadCount - 1) / mThreadCount;
    if (size < 8) size = 8;
    size = (size + multiple - 1) / multiple * multiple;
    *partSize = size;
    return count == 0 ? 0 : (count + size - 1) / size;
}

// ---------------------------------------------------------------------------
// Frame hand-over
// ---------------------------------------------------------------------------

void System::kick() {
    if (mRunThisFrame) mStart->set();
}

void System::sync() {
    if (mRunThisFrame) mDone->wait();
}

void System::advance(f32 seconds) {
    // Always under the world lock, so that a producer executing its full
    // command ring never overlaps a step.
    plat::LockGuard guard(mLock);
    const f32 limit = 3.f / mainFps();
    mTime += seconds < limit ? seconds : limit;
    while (mTime > mStepTime) {
        step();
        dispatchContactEvents();
        runStepCallbacks();
        mPrevStepTime = mStepTime;
        mStepTime += mStepLength;
    }
    mInterpolation = (mTime - mPrevStepTime) / mStepLength;
    if (mPrevStepTime > 100.f) {
        mPrevStepTime -= 100.f;
        mStepTime -= 100.f;
        mTime -= 100.f;
    }
}

void System::step() {
    mNewPairCount = 0;
    mRemovedPairCount = 0;
    mRemovedSpareCount = 0;
    mActiveCount = mBodyPool.getCountA();
    if (mActiveCount == 0) return;
    mStepCounter = mStepCounter >= 0xFFFFF ? 0 : mStepCounter + 1;

    updateBodies();
    chooseSweepAxis();
    buildSweepEntries();
    collectPhantoms();
    testPhantoms();
    sweepPairs();
    collideStage();
    // The scratch of bounds and sweep entries goes; the new pairs are sorted
    // and merged with the cache.
    mStack.pop(mpSap);
    mpSap = nullptr;
    mStack.pop(mpBounds);
    mpBounds = nullptr;
    sortRecords(mNewPairs, mNewPairCount, "New Pair");
    mergePairs();
    narrowPhase();
    updateJointActivity();

    // Constraint batches on this thread, islands beside them.
    static const WorkFn kIslandStages[2] = {[](System& w, u32) { w.buildBatches(); },
                                            [](System& w, u32) { w.buildIslands(); }};
    runEachParallel(kIslandStages, 2);
    mIslands[NO_ISLAND].reset();
    mIslands[NO_ISLAND].carry();
    // Islands that are new this step wake all their bodies.
    for (u32 k = 0; k < mSapCount; ++k) {
        const u32 body = mSapOrder[k];
        const u32 island = mpBodyIsland[body];
        if (island < NO_ISLAND && !(mIslands[island].flags & Island::CARRIED)) {
            mpBodies[body].wake();
            mIslands[island].counter = 0;
        }
    }
    solve();
    integrateAndSleep();
}

void System::updateJointActivity() {
    const u32 n = mJointPool.getCountA();
    for (u32 i = 0; i < n; ++i) {
        ConstraintHeader& h = mpJointHeaders[i];
        const u32 fa = mBodyFlags[h.bodyIndexA].current;
        const u32 fb = mBodyFlags[h.bodyIndexB].current;
        const bool off = ((fa | fb) & 0x800020) || ((fa & 0x1C010) && (fb & 0x1C010));
        u16 f = h.jointFlags();
        f = off ? u16(f | 4) : u16(f & ~4);
        h.setJointFlags(f);
        mpJointRecords[h.handle].header.setJointFlags(f);
    }
}

// ---------------------------------------------------------------------------
// Step callbacks
// ---------------------------------------------------------------------------

bool System::registerStepCallback(void* argument, StepCallback fn) {
    if (!fn) return false;
    plat::LockGuard guard(mCallbackLock);
    // Registering appends, also a pair registered already: each entry is
    // called once per step and removed one at a time.
    if (mStepCallbackCount == mStepCallbackCapacity) {
        const u32 capacity = mStepCallbackCapacity ? mStepCallbackCapacity * 2 : 10;
        StepCallbackEntry* grown = new StepCallbackEntry[capacity];
        for (u32 i = 0; i < mStepCallbackCount; ++i) grown[i] = mpStepCallbacks[i];
        delete[] mpStepCallbacks;
        mpStepCallbacks = grown;
        mStepCallbackCapacity = capacity;
    }
    mpStepCallbacks[mStepCallbackCount++] = {argument, fn};
    return true;
}

bool System::removeStepCallback(void* argument, StepCallback fn) {
    plat::LockGuard guard(mCallbackLock);
    for (u32 i = 0; i < mStepCallbackCount; ++i) {
        if (mpStepCallbacks[i].argument == argument && mpStepCallbacks[i].fn == fn) {
            mpStepCallbacks[i] = mpStepCallbacks[--mStepCallbackCount];
            return true;
        }
    }
    return false;
}

void System::stepCallbackPart(System& w, u32) {
    // Self-scheduled: every part takes the next callback from the shared
    // cursor until none is left.
    for (u32 i = w.mCounters[0].fetch_add(1); i < w.mStepCallbackCount; i = w.mCounters[0].fetch_add(1)) {
        w.mpStepCallbacks[i].fn(w.mpStepCallbacks[i].argument, w);
    }
}

void System::runStepCallbacks() {
    plat::LockGuard guard(mCallbackLock);
    if (mStepCallbackCount) runParallel(&System::stepCallbackPart, mStepCallbackCount);
}

// ---------------------------------------------------------------------------
// Bodies and requests
// ---------------------------------------------------------------------------

RigidBody* System::createBody() {
    const s32 slot = mBodyPool.alloc();
    if (slot < 0) return nullptr;
    RigidBody* body = &mpBodies[slot];
    body->mpPrev = nullptr;
    body->mpNext = mpAllocatedHead;
    if (mpAllocatedHead) mpAllocatedHead->mpPrev = body;
    mpAllocatedHead = body;
    body->reset();
    return body;
}

RigidBody* System::getBody(u32 i) const {
    if (i >= mBodyPool.getCountA()) return nullptr;
    return &mpBodies[mBodyPool.getDense()[i]];
}

void System::unlinkAllocated(RigidBody* body) {
    if (body->mpPrev) body->mpPrev->mpNext = body->mpNext;
    else if (mpAllocatedHead == body) mpAllocatedHead = body->mpNext;
    if (body->mpNext) body->mpNext->mpPrev = body->mpPrev;
    body->mpNext = body->mpPrev = nullptr;
}

u32 System::callerSet() const {
    if (const sMain* m = sMain::get()) {
        const s32 i = m->getJobThreadIndex();
        return (i >= 0 && i < 16) ? u32(i) : 16u;
    }
    return plat::currentThreadId() == mMainThreadId ? 0u : 16u;
}

void System::queueRequest(RigidBody* body, RigidBody::RequestKind kind) {
    if (!body) return;
    const u32 set = callerSet();
    // Set 16 is shared by every thread that is neither main nor job thread.
    if (set == 16) mSharedSetLock.enter();
    if (!body->mRequestQueued[kind]) {
        body->mRequestQueued[kind] = true;
        body->mpRequestNext[kind] = mRequestHead[kind][set];
        mRequestHead[kind][set] = body;
    }
    if (set == 16) mSharedSetLock.leave();
}

void System::applyRequests() {
    plat::LockGuard shared(mSharedSetLock);
    // Leave, rejoin, then release; each list in the order it was queued.
    for (u32 kind : {u32(RigidBody::REQUEST_LEAVE), u32(RigidBody::REQUEST_REJOIN), u32(RigidBody::REQUEST_RELEASE)}) {
        for (u32 set = 0; set < THREAD_SETS; ++set) {
            // Lists are pushed at the head; reverse to the queued order.
            RigidBody* list = nullptr;
            for (RigidBody* b = mRequestHead[kind][set]; b;) {
                RigidBody* next = b->mpRequestNext[kind];
                b->mpRequestNext[kind] = list;
                list = b;
                b = next;
            }
            mRequestHead[kind][set] = nullptr;
            for (RigidBody* b = list; b;) {
                RigidBody* next = b->mpRequestNext[kind];
                b->mpRequestNext[kind] = nullptr;
                b->mRequestQueued[kind] = false;
                if (kind == RigidBody::REQUEST_LEAVE) {
                    b->mpFlags->fold();
                    mBodyPool.moveToBack(b->mIndex);
                } else if (kind == RigidBody::REQUEST_REJOIN) {
                    b->mpFlags->fold();
                    mBodyPool.moveToFront(b->mIndex);
                } else if (mBodyPool.isUsed(b->mIndex)) {
                    b->reset();
                    mBodyPool.free(b->mIndex);
                    unlinkAllocated(b);
                }
                b = next;
            }
        }
    }
    destroyQueuedJoints();
    applyPhantomRequests();
    for (u32 ring = 0; ring < THREAD_SETS; ++ring) executeRing(ring);
    syncGameState();
    mThreadCount = mThreadCountWanted < 1 ? 1 : (mThreadCountWanted > mWorkerCount + 1 ? mWorkerCount + 1 : mThreadCountWanted);
    mBarrier.setCount(mThreadCount);
    // Steps run unless the world is held or the main system is paused with
    // no frame skip pending.
    const sMain* main = sMain::get();
    mRunThisFrame = (mPaused || (main && main->isStopped())) ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Command queue
// ---------------------------------------------------------------------------

void CommandRing::write(const void* src, u32 size) {
    const u8* s = static_cast<const u8*>(src);
    const u32 at = writePos & (SIZE - 1);
    const u32 first = size < SIZE - at ? size : SIZE - at;
    std::memcpy(data + at, s, first);
    std::memcpy(data, s + first, size - first);
    writePos += size;
}

void CommandRing::read(void* dst, u32 size) {
    u8* d = static_cast<u8*>(dst);
    const u32 at = readPos & (SIZE - 1);
    const u32 first = size < SIZE - at ? size : SIZE - at;
    std::memcpy(d, data + at, first);
    std::memcpy(d + first, data, size - first);
    readPos += size;
}

void System::enqueue(const void* record, u32 size) {
    if (size > CommandRing::SIZE) return;
    const u32 ring = callerSet();
    if (ring == 16) mSharedSetLock.enter();
    CommandRing& r = mRings[ring];
    if (size > r.freeBytes()) {
        // Full: run the ring here, always serialised with advance.
        plat::LockGuard guard(mLock);
        executeRing(ring);
    }
    if (size <= r.freeBytes()) r.write(record, size);
    if (ring == 16) mSharedSetLock.leave();
}

void System::executeRing(u32 ring) {
    if (ring >= THREAD_SETS) return;
    if (ring == 16) mSharedSetLock.enter();
    CommandRing& r = mRings[ring];
    while (r.used() >= 8) {
        u32 header[2];
        r.read(header, 8);
        u8 payload[28];
        u32 size = 0;
        switch (header[0]) {
            case CMD_FORCE:
            case CMD_TORQUE: size = 16; break;
            case CMD_FORCE_AT_POINT: size = 28; break;
            case CMD_SHIFT_WORLD: size = 24; break;
            default: break;
        }
        if (size > r.used()) {
            r.readPos = r.writePos; // a torn record: drop the rest
            break;
        }
        if (size) r.read(payload, size);
        applyCommand(header[0], header[1], payload);
    }
    if (ring == 16) mSharedSetLock.leave();
}

void System::applyCommand(u32 kind, u32 index, const u8* payload) {
    if (kind == CMD_SHIFT_WORLD) {
        f32 o[3];
        std::memcpy(o, payload, sizeof(o));
        const Vec4 off{o[0], o[1], o[2], 0.f};
        auto shift = [&](u32 i) {
            mBodyState[i].position = add3(mBodyState[i].position, off);
            mBodyPrevState[i * 2].position = add3(mBodyPrevState[i * 2].position, off);
            mBodyGameState[i].position = add3(mBodyGameState[i].position, off);
        };
        const u32* dense = mBodyPool.getDense();
        for (u32 i = 0; i < mBodyPool.getCountA(); ++i) shift(dense[i]);
        for (u32 i = 0; i < mBodyPool.getCountB(); ++i) shift(dense[mMaxBodies - 1 - i]);
        return;
    }
    if (index >= mMaxBodies) return;
    RigidBody& b = mpBodies[index];
    switch (kind) {
        case CMD_SET_POSITION:
            b.mpState->position = b.mpGameFrame->position;
            b.mpPrevFrame->position = b.mpGameFrame->position;
            break;
        case CMD_SET_STATE:
            b.mpState->frame() = *b.mpGameFrame;
            *b.mpPrevFrame = *b.mpGameFrame;
            break;
        case CMD_FORCE:
        case CMD_TORQUE:
        case CMD_FORCE_AT_POINT: {
            f32 v[7];
            std::memcpy(v, payload, kind == CMD_FORCE_AT_POINT ? 28 : 16);
            const Vec4 packed{v[0], v[1], v[2], v[3]};
            if (kind == CMD_TORQUE) {
                b.addTimedTorque(packed);
                break;
            }
            b.addTimedForce(packed);
            if (kind == CMD_FORCE_AT_POINT) {
                Vec4 t = cross3(sub3({v[4], v[5], v[6], 0.f}, b.mpGameFrame->position), packed);
                t.w = packed.w;
                b.addTimedTorque(t);
            }
            break;
        }
        default: break;
    }
}

void System::shiftWorld(const ZtVector3& offset, u32) {
    struct {
        u32 kind, index;
        f32 offset[3], second[3];
    } rec{CMD_SHIFT_WORLD, 0, {offset.x, offset.y, offset.z}, {0.f, 0.f, 0.f}};
    static_assert(sizeof(rec) == 32);
    enqueue(&rec, sizeof(rec));
}

// ---------------------------------------------------------------------------
// Joint pool
// ---------------------------------------------------------------------------

ConstraintRecord* System::takeConstraintRecord() {
    const s32 handle = mJointPool.alloc();
    if (handle < 0) return nullptr;
    const u32 pos = mJointPool.getDensePos(u32(handle));
    ConstraintHeader h;
    h.handle = u32(handle);
    mpJointHeaders[pos] = h;
    ConstraintRecord* r = &mpJointRecords[handle];
    r->header = h;
    return r;
}

void System::returnConstraintRecord(ConstraintRecord* record) {
    if (!record) return;
    const u32 handle = u32(record - mpJointRecords);
    if (handle >= mMaxJoints || !mJointPool.isUsed(handle)) return;
    const u32 pos = mJointPool.getDensePos(handle);
    const u32 last = mJointPool.getCountA() - 1;
    if (pos != last) mpJointHeaders[pos] = mpJointHeaders[last];
    mJointPool.free(handle);
}

Constraint::Object* System::createConstraint(ZtDTI* jointClass) {
    if (!jointClass) return nullptr;
    ZtObject* o = jointClass->newInstance();
    Constraint::Object* j = ztCast<Constraint::Object>(o);
    if (!j) {
        delete o;
        return nullptr;
    }
    j->mpWorld = this;
    if (!j->takeRecords(this)) j->kind = KIND_FAILED;
    j->mpPrevJoint = nullptr;
    j->mpNextJoint = mpJointHead;
    if (mpJointHead) mpJointHead->mpPrevJoint = j;
    mpJointHead = j;
    ++mJointObjectCount;
    return j;
}

void System::destroyConstraint(Constraint::Object* joint) {
    if (!joint) return;
    const u32 set = callerSet();
    if (set == 16) mSharedSetLock.enter();
    joint->mpNextDestroy = mpDestroyHead[set];
    mpDestroyHead[set] = joint;
    if (set == 16) mSharedSetLock.leave();
}

void System::destroyQueuedJoints() {
    for (u32 set = 0; set < THREAD_SETS; ++set) {
        Constraint::Object* j = mpDestroyHead[set];
        mpDestroyHead[set] = nullptr;
        while (j) {
            Constraint::Object* next = j->mpNextDestroy;
            if (j->mpPrevJoint) j->mpPrevJoint->mpNextJoint = j->mpNextJoint;
            else if (mpJointHead == j) mpJointHead = j->mpNextJoint;
            if (j->mpNextJoint) j->mpNextJoint->mpPrevJoint = j->mpPrevJoint;
            --mJointObjectCount;
            delete j;
            j = next;
        }
    }
}

} // namespace nPhysics
