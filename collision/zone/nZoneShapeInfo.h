#pragma once
// Base of the zone shapes.
//
// Every layout element of a zone layout occupies the region its shape
// describes. All shape kinds derive from nZone::ShapeInfoBase, which holds
// the state common to them: the decay factor (1.0 and above: a hard edge)
// and whether the shape is part of loaded resource data. The virtual
// operations answer point, segment, geometry and box tests, give contacts,
// bounds and decay weights, and move, rotate and transform the shape.
//
// The forms that write into an out shape (getTranslated, getRotated ...)
// expect out to be a shape of the same kind that already holds this shape's
// data; they write only the fields the operation changes. An out shape of
// another kind is left untouched.
//
// Stream form: f32 decay, u8 native flag, then the kind's own fields. A
// record that the stream does not hold in full makes load return false.

#include "framework/ZtObject.h"
#include "framework/geometry/ZtGeomRecords.h"

class ZtGeometry;
class ZtStreamReader;
class ZtStreamWriter;

namespace nZone {

class ShapeInfoBase : public ZtObject {
    ZT_OBJECT(ShapeInfoBase)

public:
    // Shape types as stored in layout element records.
    static constexpr u32 TYPE_BASE = 0;
    static constexpr u32 TYPE_AREA = 1;
    static constexpr u32 TYPE_AABB = 2;
    static constexpr u32 TYPE_OBB = 3;
    static constexpr u32 TYPE_SPHERE = 4;
    static constexpr u32 TYPE_CAPSULE = 5;
    static constexpr u32 TYPE_CYLINDER = 6;
    static constexpr u32 TYPE_POINT = 7;
    static constexpr u32 TYPE_LINE = 8;
    static constexpr u32 TYPE_PANEL = 9;
    static constexpr u32 TYPE_CONE = 10;
    static constexpr u32 TYPE_GLOBAL = 11;
    static constexpr u32 TYPE_NUM = 12;
    static constexpr u32 TYPE_NONE = 0xFFFFFFFFu;

    ShapeInfoBase();
    ~ShapeInfoBase() override;

    void registerProperties(ZtPropertyList* list) override;

    // Copies mDecay and the kind's geometry (not mIsNativeData) from a shape
    // of the same kind; false (nothing copied) for another kind.
    virtual bool copy(const ShapeInfoBase* src);
    virtual const ZtVector3* offset(const ZtVector3* v);
    virtual u32 getType() const;
    virtual bool checkPoint(const ZtVector3* p) const;
    virtual bool checkLineSegment(const ZtLineSegment* s) const;
    virtual bool checkGeometry(const ZtGeometry* g) const;
    virtual bool checkAABB(const ZtAABB* b) const;
    // Nearest surface point, unit normal, distance, 0 in t and the inside
    // flag; returns the inside flag.
    virtual bool calcContact(const ZtVector3* p, ZtCollision::Contact* out) const;
    // False when the stream does not hold the whole record.
    virtual bool load(ZtStreamReader* reader);
    virtual void save(ZtStreamWriter* writer) const;
    virtual bool hasAABB() const;
    virtual ZtAABB* getAABB(ZtAABB* out) const;
    virtual bool hasBoundingSphere() const;
    virtual ZtSphere* getBoundingSphere(ZtSphere* out) const;
    virtual ZtVector3* getCenterPos(ZtVector3* out) const;
    virtual void setCenterPos(const ZtVector3* c);
    virtual ShapeInfoBase* getTranslated(ShapeInfoBase* out, const ZtVector3* v) const;
    virtual const ZtVector3* translate(const ZtVector3* v);
    virtual ShapeInfoBase* getRotated(ShapeInfoBase* out, const ZtMatrix* m) const;
    virtual void rotate(const ZtMatrix* m);
    virtual ShapeInfoBase* getRotatedEuler(ShapeInfoBase* out, const ZtVector3* angles) const;
    virtual void rotateEuler(const ZtVector3* angles);
    virtual ShapeInfoBase* getTransformed(ShapeInfoBase* out, const ZtMatrix* m) const;
    virtual void transform(const ZtMatrix* m);
    virtual ShapeInfoBase* getTransformedEuler(ShapeInfoBase* out, const ZtVector3* angles,
                                               const ZtVector3* position) const;
    virtual void transformEuler(const ZtVector3* angles, const ZtVector3* position);
    // q is (x, y, z, w), a unit quaternion.
    virtual ShapeInfoBase* getTransformedQuat(ShapeInfoBase* out, const ZtVector4* q, const ZtVector3* position) const;
    virtual void transformQuat(const ZtVector4* q, const ZtVector3* position);
    // Weight of p in 0 .. 1.
    virtual f32 calcDecayWeight(const ZtVector3* p) const;

    // A new shape of the type with its kind's defaults; null for a type
    // above 11 or when the shape cannot be allocated.
    static ShapeInfoBase* create(u32 type);

    // The rotation of ZtMatrix::setEulerXYZ (angles, 0).
    static ZtMatrix eulerRotation(const ZtVector3* angles);
    // The rotation of the unit quaternion (row vectors) with `position` in
    // row 3.
    static ZtMatrix quatMatrix(const ZtVector4* q, const ZtVector3* position);
    // The hard-edge rule: mDecay 1.0 or more gives 0 or 1 by checkPoint.
    bool isHardEdge() const { return !(mDecay < 1.f); }
    // The decay factor used to shrink the inner shape: mDecay kept within
    // 0 .. 1 (a negative factor read from a file shrinks it to nothing).
    f32 innerFactor() const { return mDecay < 0.f ? 0.f : (mDecay > 1.f ? 1.f : mDecay); }
    // `out` is a shape of this shape's kind.
    bool isSameKind(const ShapeInfoBase* out) const { return out != nullptr && out->getType() == getType(); }

    f32 mDecay;
    bool mIsNativeData;

protected:
    bool loadPrefix(ZtStreamReader* reader);
    void savePrefix(ZtStreamWriter* writer) const;
};

// The whole world: every test succeeds, the decay weight is 0.
class ShapeInfoGlobal : public ShapeInfoBase {
    ZT_OBJECT(ShapeInfoGlobal)

public:
    ShapeInfoGlobal();
    ~ShapeInfoGlobal() override;

    u32 getType() const override;
    bool checkPoint(const ZtVector3* p) const override;
    bool checkLineSegment(const ZtLineSegment* s) const override;
    bool checkGeometry(const ZtGeometry* g) const override;
    bool checkAABB(const ZtAABB* b) const override;
    bool calcContact(const ZtVector3* p, ZtCollision::Contact* out) const override;
    ZtVector3* getCenterPos(ZtVector3* out) const override;
};

// Reading of the shape and element records: every value is taken whole from
// the stream or the record fails.
class RecordReader {
public:
    explicit RecordReader(ZtStreamReader* reader) : mpReader(reader) {}

    u8 readU8();
    u32 readU32();
    s32 readS32() { return s32(readU32()); }
    f32 readF32();
    // Four f32, the fourth word included.
    void readVector(ZtVector3* out);
    bool ok() const { return mOk; }

private:
    bool take(void* out, u32 size);

    ZtStreamReader* mpReader;
    bool mOk = true;
};

// Writes the four words of a vector.
void writeVector(ZtStreamWriter* writer, const ZtVector3& v);

// Small vector helpers of the zone shapes.
inline ZtVector3 vmin(const ZtVector3& a, const ZtVector3& b) {
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
}
inline ZtVector3 vmax(const ZtVector3& a, const ZtVector3& b) {
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
}
// p times the 3x3 part of m (row vector).
ZtVector3 rotateVector(const ZtMatrix& m, const ZtVector3& p);
// p through m, translation included.
ZtVector3 transformPoint(const ZtMatrix& m, const ZtVector3& p);
// sqrt of the largest squared length of rows 0-2 (four components each).
f32 largestRowLength(const ZtMatrix& m);
// unit(v), or v as it is when shorter than EPSILON.
ZtVector3 unitOrSame(const ZtVector3& v);
// Clamps a weight into 0 .. 1 (NaN gives 0).
inline f32 clampWeight(f32 w) { return w > 0.f ? (w < 1.f ? w : 1.f) : 0.f; }
// 1 - d / w, or 0 when w is not above d or w is 0: the weight of a point at
// distance d from the inner shape whose outer surface lies w away.
f32 decayRatio(f32 d, f32 w);

} // namespace nZone
