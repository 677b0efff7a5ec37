#pragma once
// Ragdoll resources.
//
// rRagdoll ("rdd") describes a ragdoll: the tree of its rigid bodies, its
// joints, one or more sets of joint limits and an extra table, followed in
// the same file by a complete "rbd" image that the rigid-body part reads.
// rLinkRagdoll ("lrd") describes one joint linking a body of one ragdoll to
// a body of another.
//
// Both files are untrusted: the "rdd" block must be wholly in the stream,
// every tree link and joint body must name a body of the tree, and the
// tree's body count must match the embedded "rbd" image. A failed load
// leaves the resource empty.

#include "collision/physics/units/rRigidBody.h"

#include <vector>

class rRagdoll : public rRigidBody {
    ZT_OBJECT(rRagdoll)

public:
    static constexpr u32 MAGIC = 0x00444452u;
    static constexpr u32 VERSION = 2010100500u;
    static constexpr u32 HEADER_SIZE = 32;
    static constexpr u32 ATTR = 16;
    static constexpr u8 NONE = 255; // no body in a tree link
    static constexpr u32 ROOT_FLAG = 1u;
    static constexpr u32 HINGE_FLAG = 1u << 2;

    struct Header {
        u32 mMagic;
        u32 mVersion;
        u16 mBodyCount;
        u8 mJointCount;
        u8 mLimitSetCount;
        u16 mSpare0[2];
        u32 mSpare1[2];
        u32 mExtraSlot; // 0 in files and in memory: see mpExtra
        u32 mExtraCount;
    };
    static_assert(sizeof(Header) == HEADER_SIZE);

    struct BodyTree {
        u32 mBodyFlags; // bit 0: the root body
        u8 mParent;
        u8 mFirstChild;
        u8 mNextSibling;
        u8 mSpare0;
        u32 mSpare1[2];
    };
    static_assert(sizeof(BodyTree) == 16);

    struct Joint {
        u32 mSpare0[3];
        u32 mBodyA;
        u32 mBodyB;
        u32 mPivotJoint;
        u32 mSpare1;
        f32 mFriction;
        f32 mJointFrame[4]; // quaternion x, y, z, w in body A's frame
        u32 mSpare2[8];
    };
    static_assert(sizeof(Joint) == 80);

    struct JointLimit {
        f32 mLimitFrame[4];
        f32 mHingeAxis[3]; // the third: a cone-twist joint's lower twist limit
        u32 mLimitFlags;   // HINGE_FLAG: hinge, else cone-twist
        f32 mLimit0;       // cone limit, or the hinge's upper limit
        f32 mLimit1;       // the hinge's lower limit
        f32 mLimit2;       // the cone-twist's upper twist limit
        u32 mSpare;
    };
    static_assert(sizeof(JointLimit) == 48);

    struct Extra {
        u32 mWord[4];
    };
    static_assert(sizeof(Extra) == 16);

    rRagdoll();
    ~rRagdoll() override;

    const char* getExtension() override;
    bool load(ZtStream* stream) override;
    bool save(ZtStream* stream) override;
    void clear() override;

    u32 getJointCount() const { return mRagdollHeader.mJointCount; }
    static u32 getJointCount(const rRagdoll* r) { return r ? r->getJointCount() : 0; }
    u32 getTreeBodyCount() const { return mRagdollHeader.mBodyCount; }
    u32 getLimitSetCount() const { return mRagdollHeader.mLimitSetCount; }
    u32 getExtraCount() const { return mRagdollHeader.mExtraCount; }

    const BodyTree* getBodyTree(u32 i) const {
        return mpBodyTree && i < mRagdollHeader.mBodyCount ? &mpBodyTree[i] : nullptr;
    }
    const Joint* getJoint(u32 j) const { return mpJoints && j < mRagdollHeader.mJointCount ? &mpJoints[j] : nullptr; }
    // The limits of joint j in set s; null when either does not exist.
    const JointLimit* getJointLimit(u32 set, u32 j) const {
        return mpLimits && set < mRagdollHeader.mLimitSetCount && j < mRagdollHeader.mJointCount
                   ? &mpLimits[size_t(set) * mRagdollHeader.mJointCount + j]
                   : nullptr;
    }
    const Extra* getExtra(u32 i) const { return mpExtra && i < mRagdollHeader.mExtraCount ? &mpExtra[i] : nullptr; }

    // The bodies of the tree in depth-first order from each root (parent
    // before child), each body at most once however the links run.
    std::vector<u32> getTreeOrder() const;

    // Bytes of the data block that a header announces.
    static u64 blockSize(const Header& h);

    Header mRagdollHeader{};
    BodyTree* mpBodyTree = nullptr;
    Joint* mpJoints = nullptr;
    JointLimit* mpLimits = nullptr;
    Extra* mpExtra = nullptr; // the address slot of the header, in memory

private:
    struct alignas(16) Row {
        u32 mWord[4];
    };
    void releaseBlock();
    bool checkTables() const;
    std::vector<Row> mBlock;
};

class rLinkRagdoll : public cResource {
    ZT_OBJECT(rLinkRagdoll)

public:
    static constexpr u32 MAGIC = 0x0044524Cu;
    static constexpr u32 VERSION = 2010121600u;
    static constexpr u32 FILE_SIZE = 64;
    static constexpr u32 ATTR = 16;

    struct Image {
        u32 mMagic;
        u32 mVersion;
        u32 mJointA;
        u32 mJointB;
        f32 mFrameA[4];
        f32 mFrameB[4];
        u32 mPivotJoint;
        f32 mConeLimit; // degrees
        f32 mTwistLower;
        f32 mTwistUpper;
    };
    static_assert(sizeof(Image) == FILE_SIZE);

    rLinkRagdoll();

    const char* getExtension() override;
    bool load(ZtStream* stream) override;
    bool save(ZtStream* stream) override;
    void clear() override;

    Image mImage{};
};
