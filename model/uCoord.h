#pragma once
// Coordinate unit: a position, a rotation (kept as a quaternion, viewed as
// Euler angles in one of six orders), a per-axis scale, an optional parent
// (a unit, or one joint of a unit with joints), and the local and world
// matrices made from them.
//
// The parent link is a self-clearing unit reference: a parent that is killed
// reads as null from the next frame on, so a deleted parent is never
// dereferenced; a parent that is no longer created or active is also dropped
// by the next world-matrix update.

#include "framework/ZtMatrix.h"
#include "framework/ZtVector.h"
#include "runtime/cUnit.h"
#include "runtime/cUnitRef.h"

class uCoord : public cUnit {
    ZT_OBJECT(uCoord)

public:
    // Rotation orders of the Euler view: the matrix is R_A·R_B·R_C.
    enum : u16 { ORDER_XYZ = 0, ORDER_XZY = 1, ORDER_YXZ = 2, ORDER_YZX = 3, ORDER_ZXY = 4, ORDER_ZYX = 5 };

    uCoord();
    ~uCoord() override;

    void registerProperties(ZtPropertyList* list) override;
    void move() override {}
    void moveAfter() override {}
    void draw(cDraw*) override {}
    bool getBoundingSphere(ZtVector4*) override { return false; }

    // Sets mQuat from the x, y, z angles in the order mOrder (w ignored).
    void setAngle(const ZtVector4& angles);
    // The Euler angles of mQuat in mOrder as (x, y, z, 0); zero for an
    // order above 5.
    ZtVector4& getAngle(ZtVector4& out) const;
    f32 getAngleY() const;
    // Replaces the y angle; the other two are re-derived from mQuat.
    void setAngleY(f32 y);

    // Adds delta to the world translation now, and to mPos without a parent.
    virtual void translate(const ZtVector4& delta, u32 ignored);
    virtual void setParent(cUnit* parent, s32 jointNo);
    // mLmat from mQuat and mPos (scale not included).
    virtual void calcLocalMatrix();
    // mWmat = S·(L·P), the parent's part filtered by mParentFlags.
    virtual void updateWorldMatrix();
    // The world matrix of joint jointNo; here the unit's own, whatever the number.
    virtual const ZtMatrix* getJointMatrix(s32 jointNo);

    cUnit* getParent() const;

    // Rotation matrix of the order (identity above 5) from the three angles.
    static void makeEulerMatrix(ZtMatrix* out, u32 order, const ZtVector4& angles);

    cUnitRef mpParent;
    s32 mParentNo = -1;
    u16 mOrder = ORDER_ZXY;
    u16 mParentFlags = 3;
    ZtVector4 mPos{0.f, 0.f, 0.f, 0.f};
    ZtVector4 mQuat{0.f, 0.f, 0.f, 1.f};
    ZtVector4 mScale{1.f, 1.f, 1.f, 0.f};
    ZtMatrix mLmat = ZtMatrix::identity();
    ZtMatrix mWmat = ZtMatrix::identity();

};
