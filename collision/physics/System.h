#pragma once
// The physics world.
//
// Owns the per-body tables and the body pool, the joint record pool, the
// broad-phase pair lists, the per-thread command rings and request lists,
// and the physics thread with its workers. Each frame the game thread runs
// applyRequests (the pre-step update), then kick; the physics thread runs
// advance (zero or more fixed 60 Hz steps) and signals done; late in the
// frame the game thread calls sync. Between applyRequests and sync the game
// never touches the simulation tables.

#include "collision/physics/ContactManifold.h"
#include "collision/physics/PhysicsServices.h"
#include "collision/physics/SolverKernels.h"
#include "runtime/cSystem.h"

#include <memory>
#include <vector>

namespace nCollisionRecord {
class SbcInfo;
}

class cResource;
class uModel;
namespace nPhysicsSound {
class SoundBindingSet;
}

namespace nPhysics {

namespace Constraint {
class Object;
}
struct ConstraintRecord;
struct ConstraintHeader;
struct StageFace;
class Phantom;
bool filterAccepts(const RigidBodyFilter& a, const RigidBodyFilter& b);

// The contact and joint entries of one constraint batch.
struct BatchList {
    std::vector<BatchEntry> contacts;
    std::vector<BatchEntry> joints;
};

struct SystemDesc {
    Vec4 origin;
    u32 maxBodies = 100;
    Vec4 halfSize{40000.f, 20000.f, 40000.f, 0.f};
    u32 maxPairs = 2000;
    u32 maxJoints = 100;
    u32 materialCount = 32;
    // Logical processors to plan the threads for; 0 asks the main system
    // (1 when there is none). Tests fake it.
    u32 processorCount = 0;
};

// Bounds record: maximum corner with the body index in lane 4, minimum
// corner with the flag word in lane 4.
struct alignas(16) BoundsRecord {
    f32 max[3];
    u32 index;
    f32 min[3];
    u32 flags;
};

struct alignas(16) SapEntry {
    s16 min[4]; // x, y, z, 0
    s16 max[4]; // x, y, z, 0x7FFF
    u32 index;
    u32 flags;  // body flag word; for a phantom its side-table index
    u32 pad;
    u32 key;    // quantised minimum on the sweep axis + 32768
};
static_assert(sizeof(SapEntry) == 32);

struct PairEntry {
    u32 bodyA;
    u32 bodyB;
    u32 flagsA;
    u32 flagsB;
    u32 cached;
    u32 contactHandle;
    u32 pointCount;
    u32 key;
};
static_assert(sizeof(PairEntry) == 32);

struct CommandRing {
    static constexpr u32 SIZE = 4096;
    u32 readPos = 0;
    u32 writePos = 0;
    u8 data[SIZE];

    u32 used() const { return writePos - readPos; }
    u32 freeBytes() const { return SIZE - used(); }
    void write(const void* src, u32 size);
    void read(void* dst, u32 size);
};

enum CommandKind : u32 {
    CMD_SET_POSITION = 3,
    CMD_SET_STATE = 7,
    CMD_FORCE = 8,
    CMD_TORQUE = 9,
    CMD_FORCE_AT_POINT = 10,
    CMD_SHIFT_WORLD = 16,
};

// The stage collision as the world's stage pass sees it. `query` reports
// every stage face that the box may touch by calling
// System::contactFace(face, body); `begin` and `end` bracket the pass so
// that the collision system can serve the physics threads. Any of the
// three may be null (no query: no body meets the stage).
struct StageQuery {
    void* context = nullptr;
    void (*begin)(void* context) = nullptr;
    void (*query)(void* context, class System& world, u32 body, const ZtAABB& bounds, u32 maskA, u32 maskB) = nullptr;
    void (*end)(void* context) = nullptr;
};

// An island of bodies that touch or are jointed, kept from step to step by
// the hash of its members.
struct Island {
    enum : u32 { CREATED = 1, ASLEEP = 2, CARRIED = 4 };
    u32 counter = 0; // quiet steps since the island was formed or woken
    u32 flags = 0;
    u32 age = 0;
    u32 hash = 0;

    void reset() {
        counter = 0;
        flags = CREATED;
        age = 0;
        hash = 0;
    }
    void carry() {
        ++age;
        flags |= CARRIED;
    }
};

class System : public cSystem {
    ZT_OBJECT(System)

public:
    using WorkFn = void (*)(System& world, u32 part);
    static constexpr u32 THREAD_SETS = 17;
    static constexpr u32 MAX_THREADS = 14; // physics thread and 13 workers
    static constexpr u32 INVALID = 0xFFFFFFFFu;

    System() : System(SystemDesc{}) {}
    explicit System(const SystemDesc& desc);
    ~System() override;

    // A world with the engine's default construction record.
    static System* create() { return new System(SystemDesc{}); }
    static System* getInstance() { return sInstance; }
    // True when the construction record was accepted (the pair keys need
    // maxBodies + materialCount below 65,536).
    bool isValid() const { return mValid; }
    // Thread count the world plans for `processors` logical processors.
    static u32 threadCountFor(u32 processors);
    // Id of the physics thread (k = 0) or of worker k.
    u32 getThreadId(u32 k) const { return k == 0 ? mPhysicsThreadId : (k <= mWorkerCount ? mWorkers[k].threadId : 0); }

    // ---- frame hand-over (game thread) ----
    void applyRequests();
    void kick();
    void sync();
    // Frame length the physics thread hands to advance; negative = ask the
    // main system (mDeltaTime / mFps). Tests set a fake frame time.
    void setFrameSeconds(f32 seconds) { mFrameSeconds = seconds; }

    // ---- clock and step (physics thread) ----
    void advance(f32 seconds);
    void step();

    // ---- parallel runs ----
    void runParallel(WorkFn fn, u32 parts);
    void runEachParallel(const WorkFn* fns, u32 n);
    // Parts of `count` items: ceil(count / threads), at least 8, rounded up
    // to `multiple`. Returns the part count and the part size.
    u32 divideWork(u32 count, u32 multiple, u32* partSize) const;

    // ---- bodies ----
    RigidBody* createBody();
    RigidBody* getBody(u32 i) const; // i-th active body, null past the count
    RigidBody* getBodyAt(u32 slot) const { return slot < mMaxBodies ? &mpBodies[slot] : nullptr; }
    u32 getActiveBodyCount() const { return mBodyPool.getCountA(); }
    void queueRequest(RigidBody* body, RigidBody::RequestKind kind);
    void setWorldCenter(const Vec4& centre) { mOrigin = {centre.x, centre.y, centre.z, 0.f}; }
    void setWorldHalfExtent(const Vec4& half) { mInvHalfSize = {1.f / half.x, 1.f / half.y, 1.f / half.z, 0.f}; }
    // Hits of a segment (a sphere) on the active bodies in active order, at
    // most `max`; the count is returned.
    u32 collectBodiesOnLine(const ZtLineSegment& segment, u32 max, RigidBody** bodies, ZtCollision::Contact* hits);
    u32 collectBodiesInSphere(const ZtSphere& sphere, u32 max, RigidBody** bodies, ZtCollision::Contact* hits);

    // ---- command queue ----
    void enqueue(const void* record, u32 size);
    void executeRing(u32 ring);
    void shiftWorld(const ZtVector3& offset, u32 argument) override;
    CommandRing& getRing(u32 i) { return mRings[i]; }
    // The request set / ring of the calling thread: its job-thread index in
    // the main system, else 16 (the main thread is 0 also without a main
    // system).
    u32 callerSet() const;

    // ---- step callbacks ----
    // Called with their argument after every step, spread over the physics
    // threads (each callback runs once per step, on some thread).
    using StepCallback = void (*)(void* argument, System& world);
    // Registering always appends (false only for a null function); removing
    // takes out one matching entry, false when there is none.
    bool registerStepCallback(void* argument, StepCallback fn);
    bool removeStepCallback(void* argument, StepCallback fn);
    u32 getStepCallbackCount() const { return mStepCallbackCount; }

    // ---- joints ----
    ConstraintRecord* takeConstraintRecord();
    void returnConstraintRecord(ConstraintRecord* record);
    Constraint::Object* createConstraint(ZtDTI* jointClass);
    void destroyConstraint(Constraint::Object* joint);
    u32 getConstraintCount() const { return mJointPool.getCountA(); }
    ConstraintHeader* getConstraintHeaders() const { return mpJointHeaders; }
    ConstraintRecord* getConstraintRecords() const { return mpJointRecords; }

    // ---- step stages ----
    void updateBodies();
    static void updateBodyRange(System& world, u32 part);
    void chooseSweepAxis();
    void buildSweepEntries();
    void sweepPairs();
    // Sorts `count` eight-word records ascending by their last word.
    void sortRecords(void* records, u32 count, const char* label);
    void mergePairs();
    static void mergePairRange(System& world, u32 part);
    void updateJointActivity();
    // Bodies against the stage: body-world pairs after the sweep pairs.
    void collideStage();
    static void stageRange(System& world, u32 part);
    // Contact points of the merged pairs.
    void narrowPhase();
    static void narrowRange(System& world, u32 part);

    // Islands, constraint batches, the solver and integration with sleeping.
    void buildIslands();
    void buildBatches();
    void solve();
    static void solveRange(System& world, u32 part);
    void integrateAndSleep();
    static void integrateRange(System& world, u32 part);
    // Game-thread side of a frame: interpolated states for the game,
    // pending flag changes, and the wake of islands the game disturbed.
    void syncGameState();
    static void syncRange(System& world, u32 part);
    // Contact begin, persist and end calls after a step.
    void dispatchContactEvents();
    static void contactEventRange(System& world, u32 part);

    // ---- phantoms ----
    // Queued from any thread; they join or leave the list at the next
    // pre-step update. A removed phantom is no longer touched by the world
    // once that update has run.
    void addPhantom(Phantom* phantom);
    void removePhantom(Phantom* phantom);
    u32 getPhantomListCount() const { return mPhantomListCount; }
    void applyPhantomRequests();
    void collectPhantoms();
    static void phantomSweepRange(System& world, u32 part);
    void testPhantoms();

    // ---- stage ----
    void setStageQuery(const StageQuery& query) { mStageQuery = query; }

    // ---- stage sounds ----
    // The world's own physics sound list: contacts of bodies with the stage
    // play its sounds keyed by the stage material. Both calls take the
    // step-callback lock, under which the callbacks that play them run.
    void setSoundList(cResource* list, uintptr_t callback, uintptr_t callbackData);
    void releaseSoundList();
    cResource* getSoundList() const;
    // Asked with the body's material before a stage sound; null accepts all.
    using SoundFilterFn = bool (*)(u32 material);
    SoundFilterFn mpSoundFilter = nullptr;
    // A body's contact with the stage: the continuous sounds of the world's
    // list keyed by the stage material, when the filter accepts the body's.
    void stageSound(u32 stageMaterial, u32 bodyMaterial, u32 added, f32 force, f32 speed, f32 revolution,
                    uModel* model, s32 jointNo, void* owner);
    // Contacts of a body's world shapes against one stage face, written to
    // the body's stage slots; returns how many were accepted.
    u32 contactFace(const StageFace& face, u32 body);
    // Material value of a stage hit (null: material 0).
    using MaterialFn = u32 (*)(const nCollisionRecord::SbcInfo* hit);
    MaterialFn mpMaterialCallback = nullptr;
    ContactPoint* getStageSlots(u32 body) const { return mpStageSlots + size_t(body) * 4; }
    ContactManifold* getContactBlock(u32 handle) const { return handle < mMaxPairs ? &mpContactBlocks[handle] : nullptr; }

    // ---- parameters ----
    s32 mStepRate = 60;
    f32 mStepRateF = 60.f;
    f32 mStepLength = 1.f / 60.f;
    f32 mStepTime = 0.f;
    f32 mPrevStepTime = 0.f;
    f32 mTime = 0.f;
    f32 mInterpolation = 1.f;
    u32 mStepCounter = 0;
    Vec4 mGravity{0.f, -980.f, 0.f, 0.f};
    Vec4 mGravityStep;
    f32 mBoundsMargin = 5.f;
    u32 mSleepSteps = 120;
    u32 mSolverIterations = 7;
    f32 mInertiaScale = 1.f;
    f32 mLinearDampingStep = 0.f;
    f32 mAngularDampingStep = 0.f;
    u32 mThreadCount = 1;
    u32 mThreadCountWanted = 1;
    u8 mPaused = 0;
    u8 mRunThisFrame = 0;
    std::atomic<u32> mQuit{0};

    // ---- capacities and world box ----
    u32 mMaxBodies = 0;
    u32 mMaxPairs = 0;
    u32 mMaxJoints = 0;
    u32 mMaterialCount = 0;
    Vec4 mOrigin;
    Vec4 mHalfSize;
    Vec4 mInvHalfSize;

    // ---- per-body tables (maxBodies + materialCount entries) ----
    RigidBodyState* mBodyState = nullptr;
    RigidBodyFrame* mBodyPrevState = nullptr; // two per body
    RigidBodyFrame* mBodyGameState = nullptr;
    ShapeSet* mBodyShapes = nullptr;
    ShapeSet* mBodyWorldShapes = nullptr;
    TimedForces* mBodyForces = nullptr;
    RigidBodyDynamics* mBodyDynamics = nullptr;
    RigidBodyFlags* mBodyFlags = nullptr;
    RigidBodyFilter* mBodyFilter = nullptr;
    RigidBody* mpBodies = nullptr;
    RigidBody* mpAllocatedHead = nullptr;
    Material* mpMaterials = nullptr;
    IndexPool mBodyPool;

    // ---- broad phase ----
    u32 mSweepAxis = 0;
    u32 mSapCount = 0;
    u32 mPhantomCount = 0;
    u32 mActiveCount = 0; // active bodies of the running step
    BoundsRecord* mpBounds = nullptr; // step scratch
    SapEntry* mpSap = nullptr;        // step scratch
    u32* mSapOrder = nullptr;
    RigidBodyFilter* mpSapFilter = nullptr;
    PairEntry* mNewPairs = nullptr;
    u32 mNewPairCount = 0;
    PairEntry* mPairCache = nullptr;
    u32 mPairCacheCount = 0;
    PairEntry* mRemovedPairs = nullptr;
    u32 mRemovedPairCount = 0;
    u32 mRemovedSpareCount = 0; // spare handle entries behind the removed pairs
    u32 mDroppedCount = 0;      // bodies frozen outside the world box this step

    // ---- contacts ----
    ContactManifold* mpContactBlocks = nullptr; // one per pair cache slot
    ContactPoint* mpStageSlots = nullptr;       // four per body
    PairEntry* mpStagePairs = nullptr;          // step scratch of the stage pass
    u32* mpStageList = nullptr;                 // bodies touching the stage this step
    u32 mStageListCount = 0;
    StageQuery mStageQuery;
    std::unique_ptr<nPhysicsSound::SoundBindingSet> mpStageSounds;
    // Breaking separation, squared drift and squared merge distance of the
    // contact blocks at 60 steps per second.
    f32 mContactParams[3] = {0.1f, 2.0f, 3.0f};
    u32 mSeparatedCount = 0;

    // ---- phantoms ----
    struct PhantomEntry {
        Phantom* phantom;
        s16 min[3];
        s16 max[3];
    };
    struct PhantomCandidate {
        u16 phantom;
        u16 body;
    };
    Phantom* mpPhantomHead = nullptr;
    Phantom* mpPhantomTail = nullptr;
    u32 mPhantomListCount = 0;
    std::vector<std::pair<Phantom*, bool>> mPhantomRequests; // (phantom, add)
    std::vector<PhantomEntry> mPhantomEntries;               // this step's active phantoms
    std::vector<PhantomCandidate> mPhantomCandidates[16];    // per sweep part

    // ---- islands, batches and solver ----
    static constexpr u32 MAX_BATCHES = 32;
    static constexpr u32 NO_ISLAND = 255;
    Island mIslands[256];
    Island mPrevIslands[256];
    u32 mIslandCount = 0;
    u32* mpBodyIsland = nullptr;  // per body and static world body
    s32* mpBodyLevel = nullptr;   // per body: stacking order, 127 = not reached
    u32* mpNeighbours = nullptr;  // 16 per body: the other body of a joint or pair
    u32* mpNeighbourCount = nullptr;
    u32* mpNeighbourJoints = nullptr; // per body: the list's leading joint entries
    VelocityDelta* mpVelocityDelta = nullptr;
    // Batches of the step: contact and joint entries of each batch; every
    // entry is one group. The batch at index mBatchCount - 1 is solved on
    // one thread when mSerialBatch is set (the constraints that fit none of
    // the 32 batches).
    BatchList* mpBatches = nullptr;
    u32 mBatchCount = 0;
    bool mSerialBatch = false;
    u32* mpBatchMask = nullptr; // per body: batches it takes part in
    u32 mSolveThreads = 1;
    SolverParams mSolverParams;
    IntegrationParams mIntegrationParams;
    f32 mAllowedPenetration = 0.5f;
    u32 mIslandFlags[16][256] = {};
    u8 mIslandMarks[16][256] = {};

    // ---- joints ----
    IndexPool mJointPool;
    ConstraintHeader* mpJointHeaders = nullptr;
    ConstraintRecord* mpJointRecords = nullptr;
    Constraint::Object* mpJointHead = nullptr;
    u32 mJointObjectCount = 0;
    Constraint::Object* mpDestroyHead[THREAD_SETS] = {};

    // ---- locks ----
    plat::RecursiveLock mBodyCreationLock;
    plat::RecursiveLock mJointLock;
    plat::RecursiveLock mCallbackLock;
    plat::RecursiveLock mSharedSetLock; // ring and request set 16

    // ---- per-part task records and counters ----
    struct Task {
        u32 first;
        u32 count;
        u32 outFirst;
        u32 outCount;
        f64 sum[6];
    };
    Task mTasks[16] = {};
    Task mContactTasks[16] = {}; // the contact, island and solver stages' parts
    u32 mSweepPartCount = 0; // parts of the last pair sweep
    std::atomic<u32> mCounters[16];
    StackAllocator mStack;
    Barrier mBarrier;
    void* mpSortScratch = nullptr;
    u32 mSortPadded = 0;
    u32 mSortParts = 0;

private:
    struct Worker {
        u32 part = 0;
        WorkFn fn = nullptr;
        u32 threadId = 0;
        std::unique_ptr<plat::Thread> thread;
        std::unique_ptr<plat::Event> start;
        std::unique_ptr<plat::Event> done;
    };

    void startThreads(u32 processors);
    void stopThreads();
    u32 physicsThreadMain();
    u32 workerMain(u32 part);
    f32 frameSeconds() const;
    f32 mainFps() const;
    void applyCommand(u32 kind, u32 index, const u8* payload);
    void unlinkAllocated(RigidBody* body);
    void destroyQueuedJoints();
    void runStepCallbacks();
    static void stepCallbackPart(System& world, u32 part);

    struct StepCallbackEntry {
        void* argument;
        StepCallback fn;
    };
    StepCallbackEntry* mpStepCallbacks = nullptr;
    u32 mStepCallbackCount = 0;
    u32 mStepCallbackCapacity = 0;

    static System* sInstance;
    bool mValid = true;
    f32 mFrameSeconds = -1.f;
    u32 mMainThreadId = 0;
    CommandRing* mRings = nullptr;
    RigidBody* mRequestHead[RigidBody::REQUEST_KINDS][THREAD_SETS] = {};
    std::unique_ptr<plat::Thread> mPhysicsThread;
    std::unique_ptr<plat::Event> mStart;
    std::unique_ptr<plat::Event> mDone;
    u32 mPhysicsThreadId = 0;
    Worker mWorkers[16];
    u32 mWorkerCount = 0;
};

} // namespace nPhysics
