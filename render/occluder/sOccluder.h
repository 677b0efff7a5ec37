#pragma once
// The occlusion system.
//
// For each camera set-up it turns every occluder quad that faces the camera
// into an occlusion volume (the quad's plane and one plane through the eye
// and each edge), drops occluders hidden behind others, optionally grows
// neighbours into each other, and stores the volumes as one numbered set.
// Draws then ask whether a sphere or box lies inside any volume of a set.
//
// The store is bounded: 2,048 planes and set numbers 1-127 (the draw state
// keeps the number in 7 bits) per frame. A build that would pass either
// limit yields 0, which culls nothing.

#include "runtime/cSystem.h"

class uOccluder;
class rOccluder;

class sOccluder : public cSystem {
    ZT_OBJECT(sOccluder)

public:
    static constexpr u32 UNIT_MAX = 32;
    static constexpr u32 PLANE_MAX = 2048;
    static constexpr u32 SET_TABLE = 320;
    // Set numbers must fit the draw state's 7 bits.
    static constexpr u32 SET_NUMBER_MAX = 127;
    static constexpr u32 UNIT_ACTIVE = 0x4000;

    struct Plane {
        f32 n[3];
        f32 w;
    };
    struct Set {
        u16 mFirst;
        u16 mEnd;
    };
    struct Point {
        f32 v[4];
    };

    sOccluder();
    ~sOccluder() override;

    static sOccluder* get() { return sInstance; }

    void registerProperties(ZtPropertyList* list) override;
    void reset() override;
    void shiftWorld(const ZtVector3& offset, u32 argument) override;

    bool registerOccluder(uOccluder* unit);
    void unregisterOccluder(uOccluder* unit);
    void setResource(rOccluder* resource);
    void setMoverMatrix(const f32 matrix[16]);

    // Builds the set of the camera with view-projection `viewProj` (and its
    // inverse); its number, or 0 when nothing occludes.
    u32 test(const f32 viewProj[16], const f32 inverse[16]);

    // Queries against set `set` (0: nothing is occluded).
    bool isOccludedSphere(u32 set, const f32 centre[3], f32 radius) const;
    // Box matrix: rows 0-2 the axes, row 3 the centre.
    bool isOccludedOBB(u32 set, const f32 matrix[16], const f32 halfExtent[3]) const;
    bool isOccludedAABB(u32 set, const f32 min[3], const f32 max[3]) const;

    // Plane tests of one volume (five planes).
    static bool isOBBInVolume(const f32 centre[3], const f32 axisX[3], const f32 axisY[3], const f32 axisZ[3],
                              const Plane* volume);
    static bool isAABBInVolume(const f32 centre[3], const f32 half[3], const Plane* volume);
    static u32 getPointsInVolume(const Point points[4], const Plane* volume);

    const Set& getSet(u32 set) const { return mSet[set < SET_TABLE ? set : 0]; }
    const Plane* getPlanes() const { return mPlane; }
    u32 getOccluderNum() const { return mOccluderNum; }

    bool mUseOccluder = true;
    bool mInflateOccluder = false;
    bool mDebug = false;
    f32 mDiv = 1000.f;
    u32 mDrawMode = 0x1135;
    u32 mOccluderNum = 0;
    uOccluder* mpUnit[UNIT_MAX] = {};
    u32 mInfoCount = 0;
    Plane mPlane[PLANE_MAX] = {};
    Set mSet[SET_TABLE] = {};
    f32 mMoverMatrix[16];
    f32 mShiftMatrix[16];
    rOccluder* mpOccluder = nullptr;

private:
    u32 build(const f32 viewProj[16], const f32 inverse[16], bool inflate);

    static sOccluder* sInstance;
};
