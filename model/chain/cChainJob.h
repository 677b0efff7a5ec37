#pragma once
// Job objects: a self-contained computation over memory buffers handed to
// it, run without touching the objects that own the data. The base holds
// the buffer tables; a derived class supplies the work (reset, run,
// release). Jobs run on whatever thread calls run (the engine's job
// threads, see sMain::addJob); distinct jobs share nothing and need no lock.
//
// cChainJob runs the chain step of a chain unit over copies of its data:
// springs or pose following, gravity, collisions with the unit's colliders,
// angle limits and integration on the nodes, then the write-back of the
// joints' matrices. Its buffers (address words are pointers; the size word
// is the buffer's length in bytes, 0 when the caller does not give it):
//   param 0 nChain::Param          param 1 the chain record ("chn" bytes)
//   param 2 joint index table       param 3 "ccl" entries, one per collider
//   param 4 nChain::Collider array  param 5 nChain::NodeState array
//   data 0  joint records to read   data 1  joint records to write
// Joint records are uJointAnimator::PoseRecord; the joint index table gives
// one byte per joint number (255 no joint).

#include "framework/ZtObject.h"
#include "model/chain/ChainRecords.h"
#include "model/uJointAnimator.h"

#include <cstdint>

class ZtPropertyList;
class ZtRandom;

class CoprocessorObject : public ZtObject {
    ZT_OBJECT(CoprocessorObject)

public:
    static constexpr u32 TRANSFER_NUM = 63;
    static constexpr u32 PARAM_BUFFER_NUM = 8;
    static constexpr u32 DATA_BUFFER_NUM = 63;

    struct Buffer {
        uintptr_t mAddress = 0;
        u32 mSize = 0; // bytes; 0 unknown
        u32 mWord = 0;
        u8 mFlag = 0;
    };

    CoprocessorObject();
    ~CoprocessorObject() override = default;
    void registerProperties(ZtPropertyList* list) override;

    virtual void reset() = 0;
    virtual void run() = 0;
    virtual void release() = 0;

    void setBehavior(u32 behavior) { mBehavior = behavior; }
    u32 getBehavior() const { return mBehavior; }
    u32 getSizeLS() const { return mSizeLS; }
    // Address word of buffer i; 0 past the table.
    uintptr_t getParamBuffer(u32 i) const { return i < PARAM_BUFFER_NUM ? mParam[i].mAddress : 0; }
    uintptr_t getDataBuffer(u32 i) const { return i < DATA_BUFFER_NUM ? mData[i].mAddress : 0; }
    // Fill the tables (out of range indexes change nothing).
    void setParamBuffer(u32 i, const void* address, u32 size = 0);
    void setDataBuffer(u32 i, const void* address, u32 size = 0);
    const Buffer& getParamBufferEntry(u32 i) const { return mParam[i < PARAM_BUFFER_NUM ? i : 0]; }
    const Buffer& getDataBufferEntry(u32 i) const { return mData[i < DATA_BUFFER_NUM ? i : 0]; }

protected:
    u32 mTransfer[TRANSFER_NUM][2];
    u32 mBehavior = 4;
    u32 mSizeLS = 0;
    Buffer mParam[PARAM_BUFFER_NUM];
    Buffer mData[DATA_BUFFER_NUM];
};

// It has no type record of its own: getDTI answers with CoprocessorObject's.
class cChainJob : public CoprocessorObject {
public:
    using PoseRecord = uJointAnimator::PoseRecord;
    // What run performs.
    enum Command : u32 {
        COMMAND_FORCES = 0,
        COMMAND_COLLIDE = 1,
        COMMAND_LIMITS = 2,
        COMMAND_WRITE_BACK = 3,
        COMMAND_STEP = 4,
    };
    static constexpr u32 JOINT_TABLE_SIZE = uJointAnimator::JOINT_TABLE_SIZE;
    static constexpr u8 NO_JOINT = uJointAnimator::NO_JOINT;

    // One collider's private copy of its shape values.
    struct alignas(16) ColliderShape {
        u32 mKind = 0;
        ZtVector3 mP0; // sphere centre, capsule p0, box minimum
        ZtVector3 mP1; // capsule p1, box maximum
        f32 mRadius = 0.f;
    };

    cChainJob();
    ~cChainJob() override;

    // Frees the collider copies still held and forgets them.
    void reset() override;
    // Binds the buffers mCommand needs and performs its stage.
    void run() override;
    // Frees the collider copies made by commands 1 and 4.
    void release() override;

    // The stages (Part of run, or callable on bound buffers).
    void moveColliders();
    void computeSpringForces();
    void computeFollowForces();
    void collide();
    void applyAngleLimits();
    void step();
    void writeBack();

    // The generator of the random damping; the program-wide one by
    // default, drawn under a lock so that jobs on several threads may share
    // it. A job given its own generator draws without the lock.
    void setRandom(ZtRandom* random) { mpRandom = random; }
    const ColliderShape* const* getColliderGeom() const { return mpColliderGeom; }
    u32 getColliderGeomNum() const { return mColliderGeomNum; }

    u32 mCommand = 0;
    u8 mColliderMotion = 0;
    u8 mCollision = 0;
    u32 mHitWord = 0;

private:
    // Binding: null pointers when a needed buffer is absent (run does
    // nothing then).
    bool bind(bool jointsIn, bool jointsOut, bool colliders);
    bool allocColliderGeom();
    void freeColliderGeom();
    // Input and output joint matrices of a joint number; null when the
    // number or its table entry lies outside the tables.
    const ZtMatrix* jointIn(u32 jointNo) const;
    ZtMatrix* jointOut(u32 jointNo) const;
    u32 jointSlot(u32 jointNo, const Buffer& records) const;
    u32 nodeNum() const;
    u32 linkNum(const nChain::NodeRecordView& record) const;
    bool validLink(u32 node, u32 j) const;
    f32 drawRandom();

    nChain::Param* mpParam = nullptr;
    const u8* mpChainInfo = nullptr;
    nChain::NodeState* mpNodeState = nullptr;
    const u8* mpJointIndex = nullptr;
    const PoseRecord* mpJointIn = nullptr;
    PoseRecord* mpJointOut = nullptr;
    const u8* mpColInfo = nullptr;
    nChain::Collider* mpCollider = nullptr;
    ColliderShape** mpColliderGeom = nullptr;
    u32 mColliderGeomNum = 0;
    ZtRandom* mpRandom = nullptr;
};
