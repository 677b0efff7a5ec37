#pragma once
// Rigid-body resource ("rbd"): the bodies of one unit, each with the model
// joint it follows, its offset, surface, damping, filter words, mass and
// inertia, and its collision shapes with their densities and geometry.
//
// The file is a 48-byte header and one data block of body entries (44
// words each), shape records (4 words each) and geometry words. The loader
// treats it as untrusted: the block's size, every body's run of shape
// records and every record's run of geometry words (with the string of a
// named entry) are checked against what the header announces and what the
// stream holds. The records' address fields are 0 in the file and stay 0
// in memory; the first shape of each body and the first geometry word of
// each record are kept in side tables.

#include "runtime/cResource.h"

#include <vector>

class rRigidBody : public cResource {
    ZT_OBJECT(rRigidBody)

public:
    static constexpr u32 MAGIC = 0x00444252u;
    static constexpr u32 TAG = 0x77DE39D8u;
    static constexpr u32 HEADER_SIZE = 48;
    static constexpr u32 BODY_WORDS = 44;
    static constexpr u32 SHAPE_WORDS = 4;
    static constexpr u32 ATTR = 16;

    // Shape record kinds.
    static constexpr u16 KIND_SPHERE = 5;
    static constexpr u16 KIND_CAPSULE = 6;
    static constexpr u16 KIND_BOX = 8;
    static constexpr u16 KIND_CYLINDER = 9;
    static constexpr u16 KIND_NAMED = 10;

    struct Header {
        u32 mMagic;
        u32 mTag;
        u32 mCountWord; // bits 0-7 kept as read; 8-31 body count
        u32 mShapeNum;
        f32 mScale[3];
        u32 mGeometryNum;
        u32 mPartsMask[4];
    };
    static_assert(sizeof(Header) == HEADER_SIZE);

    struct Body {
        u32 mJoint; // 0xFFFFFFFF: the unit itself
        u32 mFlags;
        u32 mSameGroupMaskA;
        u32 mSameGroupMaskB;
        u32 mPartsMask[4];
        f32 mOffset[3];
        f32 mRestitution;
        f32 mStaticFriction;
        f32 mKineticFriction;
        f32 mLinearDamping;
        f32 mAngularDamping;
        f32 mInertia[9];
        u32 mShapes; // 0 in the file and in memory: see getShapes
        u32 mShapeNum;
        f32 mMass;
        f32 mLinearVelocity[3];
        f32 mMaxLinearSpeed;
        f32 mAngularVelocity[3];
        f32 mMaxAngularSpeed;
        u32 mSpare;
        u32 mModeMask;
        u32 mMaskA1;
        u32 mMaskB1;
        u32 mMaskA2;
        u32 mMaskB2;
        u32 mCollisionMaskA;
        u32 mCollisionMaskB;
    };
    static_assert(sizeof(Body) == BODY_WORDS * 4);

    struct Shape {
        u16 mKind;
        s16 mMaterial;
        u32 mGeometry; // 0 in the file and in memory: see getGeometry
        u32 mFlags;    // bit 0 collision shape, bit 1 inertia, bit 2 mass
        f32 mDensity;
    };
    static_assert(sizeof(Shape) == SHAPE_WORDS * 4);

    rRigidBody();
    ~rRigidBody() override;

    const char* getExtension() override;
    bool load(ZtStream* stream) override;
    bool save(ZtStream* stream) override;
    void unload();

    u32 getBodyCount() const { return mHeader.mCountWord >> 8; }
    bool isPartOn(u32 i) const { return i < 128 && ((mHeader.mPartsMask[i / 32] >> (i % 32)) & 1u); }
    const Body* getBody(u32 i) const { return i < getBodyCount() && mpBodies ? &mpBodies[i] : nullptr; }
    // The body's shape records (mShapeNum of them).
    const Shape* getShapes(u32 body) const;
    // The geometry words of shape record `shape` (global index) and their
    // count.
    const f32* getGeometry(u32 shape, u32* words = nullptr) const;
    // Index of a body's first shape record.
    u32 getFirstShape(u32 body) const { return body < mFirstShape.size() ? mFirstShape[body] : 0; }
    // Geometry words of a record of `kind`; a named entry needs its words
    // from the fourth on to measure its string (0 when it has no end
    // within `available` words).
    static u32 geometryWords(u16 kind, const u32* words, u64 available);

    Header mHeader{};
    u32* mpData = nullptr; // the data block
    Body* mpBodies = nullptr;

private:
    Shape* shapesBase() const;
    u32* geometryBase() const;
    std::vector<u32> mData;
    std::vector<u32> mFirstShape;    // per body
    std::vector<u32> mFirstGeometry; // per shape record, and one past the last
};
