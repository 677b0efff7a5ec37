#pragma once
// Geometry nodes of collision-geometry resources.
//
// A collision-geometry resource holds one geometry array: a collision node
// whose elements are geometry wrappers attached to a model by attach modes
// 0-2 (model rotation, joint offset, joint matrix). A unit that carries the
// geometry copies the array, attaches it to its model and updates it every
// frame; queries read each element's world copy and box. The array can
// switch all its shapes on and off from a motion-sequence bit of the
// model's motion. Both node kinds can carry an add-on object of any
// registered class for game data.
//
// rGeometry2 is also the resource of extension "geo2" that holds one array:
// the magic and version words, then a property document whose root is the
// resource (see collision/resource/rGeometry2.cpp).

#include "collision/node/cCollisionNode.h"
#include "runtime/cResource.h"

class rGeometry2 : public cResource {
    ZT_OBJECT(rGeometry2)

public:
    static constexpr u32 MAGIC = 0x326F6567; // "geo2"
    static constexpr u32 VERSION = 201032100;
    static constexpr u32 DEFAULT_ATTR = 22;

    rGeometry2();
    ~rGeometry2() override;
    void registerProperties(ZtPropertyList* list) override;
    const char* getExtension() override { return "geo2"; }
    // Reads the header and the document. A document whose objects are not a
    // plain tree of the expected kinds (an array of geometry wrappers under
    // the resource, each object held once) is refused and dropped.
    bool load(ZtStream* stream) override;
    // False without an array.
    bool save(ZtStream* stream) override;
    // Deletes the array.
    void clear() override;

    class cGeometry;
    class cGeometryArray;

    // The resource's geometry array (owned); null when it holds none.
    cGeometryArray* getGeometryArray() const { return mpGeometry; }
    void setGeometryArray(cGeometryArray* array);
    u32 getGeometryNum() const;
    // A resource held by a group resource is referenced through the group.
    bool hasParentResource() const { return mpParentResource != nullptr; }
    void setParentResource(cResource* parent) { mpParentResource = parent; }

    u32 mMagic = 0;
    u32 mVersion = 0;

private:
    cGeometryArray* mpGeometry = nullptr;
    cResource* mpParentResource = nullptr;
};

class rGeometry2::cGeometry : public nCollision::cGeometry {
    ZT_OBJECT(cGeometry)

public:
    cGeometry() = default;
    ~cGeometry() override;

    void registerProperties(ZtPropertyList* list) override;
    // The wrapper record, four bytes (mode, joints, scale) and the add-on.
    bool read(ZtStreamReader& reader, ZtStream& stream) override;
    // A local swept sphere is collapsed to its end first.
    bool write(ZtStreamWriter& writer, ZtStream& stream) override;
    void update() override;
    void copy(const nCollision::cObjectBase& src) override;
    void setActive(bool active) override;
    void updateAABB() override;
    void onGeometryChanged() override;
    void setGeometryType(u32 type) override;

    void updateAttachGeometry();
    void resetSweptSphere();

    void getAttachMatrix(ZtMatrix* out, u32 jointNo) const;
    ZtVector4 getAttachScale() const;
    f32 getAttachScaleMax() const;
    void getWorldSphere(ZtSphere* out) const;
    void setWorldSphere(const ZtSphere& world);
    void getWorldCapsule(ZtCapsule* out) const;
    void setWorldCapsule(const ZtCapsule& world);
    void getWorldOBB(ZtOBB* out) const;
    void setWorldOBB(const ZtOBB& world);
    void getWorldCylinder(ZtCylinder* out) const;
    void setWorldCylinder(const ZtCylinder& world);
    void getWorldSweptSphere(ZtCapsule* out) const;
    void setWorldSweptSphere(const ZtCapsule& world);
    void getWorldSweptSphereEnd(ZtSphere* out) const;
    void setWorldSweptSphereEnd(const ZtSphere& world);

    void setAttachModel(nCollision::cAttachModel* model) { mpAttachModel = model; }

    // What the shared attach arithmetic reads.
    static constexpr bool kJointModes = false;
    const nCollision::cAttachModel* attachModel() const { return mpAttachModel; }
    u32 jointNo(u32 i) const { return (i & 1) != 0 ? mJointNo1 : mJointNo0; }
    bool scaleFlag() const { return Scale; }

    ZtGeomConvex* mpAttachGeometry = nullptr;
    u8 mAttachMode = 0;
    u8 mJointNo0 = 255;
    u8 mJointNo1 = 255;
    bool Scale = true;
    ZtObject* mpAddonObject = nullptr;
    nCollision::cAttachModel* mpAttachModel = nullptr;
    ZtVector3 mBeforeAttachPos0;

private:
    ZtGeomConvex* getGeometryProperty() const { return Geometry; }
    void setGeometryProperty(ZtGeomConvex* shape);
    u32 getType() const { return getGeometryType(); }
    void setType(u32 type) { setGeometryType(type); }
    ZtGeomConvex* ensureAttachGeometry();
};

class rGeometry2::cGeometryArray : public nCollision::cCollisionNode {
    ZT_OBJECT(cGeometryArray)

public:
    cGeometryArray();
    explicit cGeometryArray(const ZtDTI* elementClass);
    ~cGeometryArray() override;

    void registerProperties(ZtPropertyList* list) override;
    bool read(ZtStreamReader& reader, ZtStream& stream) override;
    bool write(ZtStreamWriter& writer, ZtStream& stream) override;
    // The motion-sequence switch, then the node update.
    void update() override;
    void setActive(bool active) override;
    void copyNode(const nCollision::cObjectBase& src, bool keepEditDTI, bool copyGeometries) override;

    ZtGeomConvex* getAttachGeometry(u32 index) const;
    ZtObject* getAddonObject(u32 index) const;
    void setAttachModel(nCollision::cAttachModel* model);
    nCollision::cAttachModel* getAttachModel() const { return mpAttachModel; }
    void resetSweptSpheres();

    ZtObject* mpAddonObject = nullptr;
    bool mFlgEnableSequence = false;
    u8 mMotionListIndex = 0;
    u8 mSequenceIndex = 0;
    u8 mTargetSequenceBitIndex = 0;
    u32 mLastMotion = 0xFFFF;
    s32 mLastFrame = 0;

private:
    rGeometry2::cGeometry* element(u32 index) const;
    nCollision::cAttachModel* mpAttachModel = nullptr;
};
