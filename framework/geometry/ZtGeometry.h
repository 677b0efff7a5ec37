#pragma once
// Root of the shape classes.
//
// A shape object wraps one geometry record (ZtGeomRecords.h) in a registered
// object with a shape-kind code (mType) and a table of virtual operations:
// stream input and output, bounds, transform, copy and the pairwise queries
// of the shape against a record of every other kind. A caller that holds a
// shape and the record of another shape calls the operation for the other
// kind; the concrete class answers with the pair function of the two kinds.
//
// Every operation here has a default: pair queries answer false and write
// nothing into the contact record they were given (a null record is always
// accepted), so a caller that needs the contact tests the result first.
//
// Shape objects carry no lock; each is used by one thread at a time.

#include "framework/ZtObject.h"
#include "framework/geometry/ZtGeomRecords.h"

class ZtPropertyList;
class ZtStreamReader;
class ZtStreamWriter;

class ZtGeometry : public ZtObject {
    ZT_OBJECT(ZtGeometry)

public:
    // Shape-kind codes (mType). The code, not the class, decides how another
    // shape is dispatched: a line-swept sphere goes with the capsules.
    enum : u32 {
        TYPE_NONE = 0,
        TYPE_LINE = 1,
        TYPE_LINESEGMENT = 2,
        TYPE_RAY = 3,
        TYPE_PLANE = 4,
        TYPE_SPHERE = 5,
        TYPE_CAPSULE = 6,
        TYPE_AABB = 7,
        TYPE_OBB = 8,
        TYPE_CYLINDER = 9,
        TYPE_CONVEXHULL = 10,
        TYPE_TRIANGLE = 11,
        TYPE_LINESEGMENT4 = 17,
        TYPE_AABB4 = 18,
        TYPE_LINESWEPTSPHERE = 19,
        TYPE_PLANEXZ = 20,
        TYPE_RAYY = 21,
    };

    ZtGeometry() = default;
    ~ZtGeometry() override;

    // Adds "mType".
    void registerProperties(ZtPropertyList* list) override;

    // Reads (writes) the record's floats in the class's stream order; the
    // base reads and writes nothing.
    virtual void load(ZtStreamReader* reader);
    virtual void save(ZtStreamWriter* writer) const;
    // Smallest axis-aligned box holding the shape; default -1 .. 1.
    virtual ZtAABB* getAABB(ZtAABB* out) const;
    // A sphere holding the shape; default centre 0, radius 1.
    virtual ZtSphere* getBoundingSphere(ZtSphere* out) const;
    // True when the shape has collapsed (zero radius, length or area).
    virtual bool isDegenerate() const;
    // Sets this record to the source's (same class) carried through m;
    // returns m. The base does nothing.
    virtual const ZtMatrix* transform(const ZtGeometry* source, const ZtMatrix* m);
    // Copies the source's record (same class); returns source. The base does
    // nothing.
    virtual const ZtGeometry* copy(const ZtGeometry* source);

    // Boolean overlap with a record of each kind.
    virtual bool testCylinder(const ZtCylinder* other) const;
    virtual bool testTriangle(const ZtTriangle* other) const;
    virtual bool testPlaneXZ(const ZtPlaneXZ* other) const;
    virtual bool testPlane(const ZtPlane* other) const;
    virtual bool testOBB(const ZtOBB* other) const;
    virtual bool testAABB(const ZtAABB* other) const;
    virtual bool testCapsule(const ZtCapsule* other) const;
    virtual bool testSphere(const ZtSphere* other) const;
    virtual bool testLineSegment(const ZtLineSegment* other) const;
    virtual bool testRay(const ZtRay* other) const;
    virtual bool testLine(const ZtLine* other) const;
    virtual bool testPoint(const ZtVector3* other) const;

    // Static contact queries; onThis receives the contact on this shape.
    virtual bool contactTriangle(const ZtTriangle* other, ZtCollision::Contact* onThis) const;
    virtual bool contactPlaneXZ(const ZtPlaneXZ* other, ZtCollision::Contact* onThis) const;
    virtual bool contactPlane(const ZtPlane* other, ZtCollision::Contact* onThis) const;
    virtual bool contactOBB(const ZtOBB* other, ZtCollision::Contact* onThis) const;
    virtual bool contactAABB(const ZtAABB* other, ZtCollision::Contact* onThis) const;
    virtual bool contactCapsule(const ZtCapsule* other, ZtCollision::Contact* onThis) const;
    virtual bool contactSphere(const ZtSphere* other, ZtCollision::Contact* onThis) const;
    virtual bool contactLineSegment(const ZtLineSegment* other, ZtCollision::Contact* onThis) const;
    virtual bool contactRay(const ZtRay* other, ZtCollision::Contact* onThis) const;
    virtual bool contactLine(const ZtLine* other, ZtCollision::Contact* onThis) const;
    virtual bool contactPoint(const ZtVector3* other, ZtCollision::Contact* onThis) const;

    // Horizontal push-out queries.
    virtual bool pushOutOBB(const ZtOBB* other, ZtCollision::Contact* onThis) const;
    virtual bool pushOutAABB(const ZtAABB* other, ZtCollision::Contact* onThis) const;
    virtual bool pushOutCapsule(const ZtCapsule* other, ZtCollision::Contact* onThis) const;
    virtual bool pushOutSphere(const ZtSphere* other, ZtCollision::Contact* onThis) const;

    // This shape moved by `motion` against the resting other shape (for the
    // line kinds: the intersection of the line itself with the other shape).
    virtual bool sweepTriangle(const ZtTriangle* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const;
    virtual bool sweepPlaneXZ(const ZtPlaneXZ* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const;
    virtual bool sweepPlane(const ZtPlane* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const;
    virtual bool sweepOBB(const ZtOBB* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const;
    virtual bool sweepAABB(const ZtAABB* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const;
    virtual bool sweepCapsule(const ZtCapsule* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const;
    virtual bool sweepSphere(const ZtSphere* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const;

    // Both shapes move during the step.
    virtual bool sweepMovingCapsule(const ZtCapsule* other, const ZtVector3* motion, const ZtVector3* otherMotion,
                                    ZtCollision::Contact* onThis, ZtCollision::Contact* onOther) const;
    virtual bool sweepMovingSphere(const ZtSphere* other, const ZtVector3* motion, const ZtVector3* otherMotion,
                                   ZtCollision::Contact* onThis, ZtCollision::Contact* onOther) const;

    // Pair queries against another shape object of any kind
    // (ZtGeometryDispatch.cpp): the other shape's kind code picks this shape's
    // operation for that kind, which runs with the other shape's record and
    // the remaining arguments unchanged (a line-swept sphere goes as its
    // capsule record). A convex hull as the other shape goes to the general
    // convex routines of ZtCollisionGjk when this shape is convex (segment,
    // sphere, capsule, box, oriented box, hull, triangle, swept sphere).
    // Unsupported pairs (cylinders and unknown kinds as the other shape)
    // answer false and write nothing; the dispatch itself writes nothing.
    bool testGeometry(const ZtGeometry* other) const;
    bool contactGeometry(const ZtGeometry* other, ZtCollision::Contact* onThis) const;
    // A line, ray or segment as the other shape exchanges the roles: its own
    // cast runs against this shape (the line kind ignores the motion) and the
    // record receives the contact on the line kind. Two line kinds answer
    // false.
    bool sweepGeometry(const ZtGeometry* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const;
    // Both shapes move; only spheres, capsules, swept spheres (the sphere
    // {p0, r} moving by p1 - p0, otherMotion unused) and hulls as the other
    // shape.
    bool sweepMovingGeometry(const ZtGeometry* other, const ZtVector3* motion, const ZtVector3* otherMotion,
                             ZtCollision::Contact* onThis, ZtCollision::Contact* onOther) const;

    // The contact query of `target` against the record of `partner`, chosen
    // by the partner's kind: sphere, capsule (a line-swept sphere counts as
    // its capsule), axis-aligned or oriented box. Any other kind, a null
    // shape, or a partner whose class does not hold the record its kind
    // names, answers false without a query.
    static bool contactByKind(const ZtGeometry* target, const ZtGeometry* partner, ZtCollision::Contact* contact);

    // A new shape of the kind with its default record (ZtGeometryFactory.cpp):
    // 1 line, 2 segment, 3 ray, 4 plane, 5 sphere, 6 capsule, 7 box, 8
    // oriented box, 9 cylinder, 11 triangle, 17 four segments, 18 four boxes,
    // 19 line-swept sphere; a kind whose class lives in a higher layer (the
    // collision system's convex hull, 10) through the creator that layer
    // registered. Null for any other number and when the class's allocator
    // has no memory. The caller deletes the object.
    static ZtGeometry* createByType(u32 kind);
    // A function making a new shape of one kind with its default record.
    using Creator = ZtGeometry* (*)();
    // Registers (null: removes) the creator of a kind that the framework has
    // no class for; kinds the framework builds itself and numbers of 32 or
    // more are refused (false). Safe from any thread.
    static bool setCreator(u32 kind, Creator creator);

    u32 mType = TYPE_NONE;

protected:
    // Stream helpers of the record layouts: the x of every vector, then every
    // y, every z and every w (floats through readF32 / a 32-bit write).
    static void readInterleaved(ZtStreamReader* reader, ZtVector3* const* vectors, u32 count);
    static void writeInterleaved(ZtStreamWriter* writer, const ZtVector3* const* vectors, u32 count);
    static void writeF32Bits(ZtStreamWriter* writer, f32 value);
};

// Row-vector transforms shared by the shape classes: a point takes row 3 as
// translation, and the scale of a frame is the square root of the largest
// squared length of rows 0-2 (each over all four words).
namespace ZtGeomMath {
ZtVector3 transformPoint(const ZtMatrix& m, const ZtVector3& p);
f32 largestRowLengthSq(const ZtMatrix& m);
} // namespace ZtGeomMath
