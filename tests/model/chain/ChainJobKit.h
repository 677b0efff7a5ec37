#pragma once
// Chain job fixtures built in code: a test-side writer of chain and node
// records from the "chn" byte tables, node states, colliders, a joint index
// table and joint records, bound to a job's buffers.

#include "framework/ZtAllocator.h"
#include "model/chain/cChainJob.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace chaintest {

struct NodeDesc {
    u8 flags = 0;
    u16 jointNo = 0;
    u8 linkNum = 0;
    f32 limitMin[3] = {-3.f, -3.f, -3.f};
    f32 stiffness = 0.f;
    f32 limitMax[3] = {3.f, 3.f, 3.f};
    f32 linkDamping = 0.f;
    f32 mass = 1.f;
    u8 limits = 0;
    u8 shape = 0;
    f32 radius = 0.f;
    f32 velocityDamping = 0.f;
    f32 friction = 0.f;
    f32 followRatio = 0.f;
    f32 bendStiffness = 0.f;
};

inline void put32(std::vector<u8>& b, size_t at, const void* v) { std::memcpy(b.data() + at, v, 4); }
inline void putF(std::vector<u8>& b, size_t at, f32 v) { put32(b, at, &v); }
inline void putU(std::vector<u8>& b, size_t at, u32 v) { put32(b, at, &v); }

// One chain record at byte 0, its nodes right after it.
inline std::vector<u8> writeChain(u8 forceMode, const std::vector<NodeDesc>& nodes, f32 gravityScale = 1.f,
                                  f32 timeScale = 1.f, f32 randomScale = 1.f) {
    std::vector<u8> b(32 + nodes.size() * 92, 0);
    b[0] = u8(nodes.size());
    b[1] = forceMode;
    putU(b, 4, 32);
    putF(b, 16, gravityScale);
    putF(b, 20, timeScale);
    putF(b, 24, randomScale);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const NodeDesc& n = nodes[i];
        const size_t o = 32 + i * 92;
        b[o] = n.flags;
        std::memcpy(&b[o + 4], &n.jointNo, 2);
        b[o + 6] = n.linkNum;
        for (u32 k = 0; k < 3; ++k) {
            putF(b, o + 16 + 4 * k, n.limitMin[k]);
            putF(b, o + 32 + 4 * k, n.limitMax[k]);
        }
        putF(b, o + 28, n.stiffness);
        putF(b, o + 44, n.linkDamping);
        putF(b, o + 48, n.mass);
        b[o + 52] = n.limits;
        b[o + 53] = n.shape;
        putF(b, o + 56, n.radius);
        putF(b, o + 60, n.velocityDamping);
        putF(b, o + 68, n.friction);
        putF(b, o + 72, n.followRatio);
        putF(b, o + 76, n.bendStiffness);
    }
    return b;
}

// Everything a job reads, owned together; bind() hands it to a job.
struct ChainData {
    nChain::Param param;
    std::vector<u8> chain;
    std::vector<nChain::NodeState> nodes;
    std::vector<nChain::Collider> colliders;
    std::vector<u8> colInfo;
    u8 jointIndex[256];
    std::vector<uJointAnimator::PoseRecord> jointIn, jointOut;

    ChainData() { std::memset(jointIndex, 255, sizeof(jointIndex)); }

    // Node i on joint number i, joint record i at its position.
    void setNodes(u8 forceMode, const std::vector<NodeDesc>& descs, const std::vector<ZtVector3>& positions) {
        chain = writeChain(forceMode, descs);
        nodes.assign(descs.size(), nChain::NodeState());
        jointIn.assign(descs.size(), uJointAnimator::PoseRecord());
        for (size_t i = 0; i < descs.size(); ++i) {
            nodes[i].mPos = {positions[i].x, positions[i].y, positions[i].z, 0.f};
            nodes[i].mPrevPos = nodes[i].mPos;
            nodes[i].mFrame.setRow(3, {positions[i].x, positions[i].y, positions[i].z, 1.f});
            nodes[i].mJointNo = descs[i].jointNo;
            if (descs[i].jointNo < 256) jointIndex[descs[i].jointNo] = u8(i);
            jointIn[i].mMatrix = ZtMatrix::identity();
            jointIn[i].mMatrix.setRow(3, {positions[i].x, positions[i].y, positions[i].z, 1.f});
        }
        jointOut = jointIn;
        param.mChainInfoNum = 1;
    }
    // Links node i to node l both ways: i's link j is root side when
    // root is true.
    void link(u32 i, u32 j, u32 l, u32 kind, f32 restLength, const ZtVector3& restDir) {
        nodes[i].mLinkNode[j] = l;
        nodes[i].mLinkKind[j] = kind;
        nodes[i].mRestLength[j] = restLength;
        nodes[i].mBendLength[j] = restLength;
        nodes[i].mRestDir[j] = {restDir.x, restDir.y, restDir.z, 0.f};
    }
    void addCollider(u32 kind, ZtGeometry* geometry, const ZtVector3& at, u32 hitWord) {
        nChain::Collider c;
        c.mKind = kind;
        c.mpGeometry = geometry;
        c.mWorld = ZtMatrix::identity();
        c.mWorld.setRow(3, {at.x, at.y, at.z, 1.f});
        c.mPos = {at.x, at.y, at.z, 0.f};
        colliders.push_back(c);
        const size_t o = colInfo.size();
        colInfo.resize(o + 64, 0);
        putU(colInfo, o + 28, hitWord);
        param.mColInfoNum = u32(colliders.size());
    }
    void bind(cChainJob& job) {
        job.setParamBuffer(0, &param, sizeof(param));
        job.setParamBuffer(1, chain.data(), u32(chain.size()));
        job.setParamBuffer(2, jointIndex, sizeof(jointIndex));
        job.setParamBuffer(3, colInfo.empty() ? nullptr : colInfo.data(), u32(colInfo.size()));
        job.setParamBuffer(4, colliders.empty() ? nullptr : colliders.data(),
                           u32(colliders.size() * sizeof(nChain::Collider)));
        job.setParamBuffer(5, nodes.data(), u32(nodes.size() * sizeof(nChain::NodeState)));
        job.setDataBuffer(0, jointIn.data(), u32(jointIn.size() * sizeof(uJointAnimator::PoseRecord)));
        job.setDataBuffer(1, jointOut.data(), u32(jointOut.size() * sizeof(uJointAnimator::PoseRecord)));
    }
    // Runs one command: run, release, reset.
    void runCommand(cChainJob& job, u32 command) {
        bind(job);
        job.mCommand = command;
        job.run();
        job.release();
        job.reset();
    }
};

// Put in front of a category's allocator: passes calls on, counts the live
// blocks it handed out and fails every request from a given call on.
class CountingProbe final : public ZtAllocator {
public:
    explicit CountingProbe(u32 category) : mCategory(category), mpInner(ZtAllocator::getCategoryAllocator(category)) {
        ZtAllocator::setCategoryAllocator(mCategory, this);
    }
    ~CountingProbe() override { ZtAllocator::setCategoryAllocator(mCategory, mpInner); }
    CountingProbe(const CountingProbe&) = delete;
    CountingProbe& operator=(const CountingProbe&) = delete;

    void* allocate(u32 size, u32 alignment, u32 tag, u32 extra) override {
        if (mCalls++ >= mFailFrom) return nullptr;
        void* p = mpInner->allocate(size, alignment, tag, extra);
        if (p != nullptr) ++mLive;
        return p;
    }
    void* alloc(u32 size, u32 alignment, u32 tag) override { return allocate(size, alignment, tag, 0); }
    void* alloc(u32 size, u32 alignment) override { return allocate(size, alignment, 0, 0); }
    void free(void* p) override {
        if (p == nullptr) return;
        --mLive;
        mpInner->free(p);
    }
    u32 getBlockSize(void* p) override { return mpInner->getBlockSize(p); }
    // Every block of the category passes through the probe while it stands.
    bool contains(const void*) const override { return true; }

    std::atomic<s32> mLive{0};
    std::atomic<u32> mCalls{0};
    u32 mFailFrom = 0xFFFFFFFFu;

private:
    u32 mCategory;
    ZtAllocator* mpInner;
};

} // namespace chaintest
