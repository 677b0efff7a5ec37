#pragma once
// Zone layout element.
//
// The zones proper: each element of a zone layout has one zone shape, a
// priority, a group, an enable switch, a dynamic switch and a reference to a
// contents list. An element owns its shape unless it borrows the resource's
// shape, and owns its extension object.
//
// Element record (little-endian, inside a "zon" file): s32 priority, u32
// shape type (0-11, 0xffffffff none) followed by the shape's own record,
// s32 contents pool index, s32 contents group number, u8 enabled (1 = on),
// u32 index, u32 layout group index, u32 index in group, u32 unique id, s32
// group id, u8 extension present (1: one object in the binary property
// form follows).

#include "collision/zone/cZoneContents.h"

class cZoneLayout;
class cZoneExtendObject;
class ZtStreamReader;
class ZtStreamWriter;

namespace nZone {

class ShapeInfoBase;

class cLayoutElement : public ZtObject {
    ZT_OBJECT(cLayoutElement)

public:
    static constexpr s32 PRIORITY_DEFAULT = 512;
    static constexpr u32 NO_SHAPE = 0xFFFFFFFFu;
    // User version of the extension object documents.
    static constexpr u16 EXTENSION_VERSION = 0;

    cLayoutElement();
    // Deletes the shape unless it is borrowed, and the extension object.
    ~cLayoutElement() override;
    cLayoutElement(const cLayoutElement&) = delete;
    cLayoutElement& operator=(const cLayoutElement&) = delete;

    void registerProperties(ZtPropertyList* list) override;

    // ---- Shape ----

    // Stores a new shape, which the element then owns. The held shape is
    // destroyed when the element owns it; a borrowed one is only dropped.
    void setShapeInfo(ShapeInfoBase* shape);
    ShapeInfoBase* getShapeInfo() const { return mpShapeInfo; }
    // getType of the held shape; 0 without one.
    u32 getShapeType() const;
    // Gives the element a shape of the type, fitted to the old shape of
    // another kind (same place, roughly the same size). Nothing when the
    // element owns a shape of that type already, for a type above 11, or
    // when the new shape cannot be had.
    void setShapeType(u32 type);
    // The source's shape itself (borrow) or an own copy of it.
    void setShapeFrom(const cLayoutElement* source, bool borrow);
    // Back to a copy of the resource's shape of the element with the same
    // mIndex; without one the shape is dropped.
    void resetShape();
    // The shape of the resource's element with the same mIndex.
    ShapeInfoBase* getResourceShape() const;

    // ---- State ----

    // mIsEnable, and the group manager of mGroupID (when there is one) is
    // enabled.
    bool isEnable() const;
    void setEnable(bool enable);
    // Ignored for a native shape and when clearing a clear flag; otherwise
    // the element is queued for the next update of its layout's trees.
    void setDynamic(bool dynamic);
    // Accepted without a pool or for a valid list index.
    void setContentsPoolID(s32 id);
    s32 getContentsPoolID() const { return mContentsPoolID; }
    // The "GNo" setter: picks the first list of the pool with this group.
    void setGroupNumber(s32 groupNo);
    s32 getGroupNumber() const { return mContentsGroupNo; }

    // ---- Contents ----

    cContentsPool::cContentsList* getContentsList() const;
    u32 getContentsCount() const;
    cZoneContents* getContents(u32 i) const;
    // Index of the first contents at or after start whose class id is the
    // class's; 0xffffffff when none.
    u32 findContentsIndex(const ZtDTI* contentsClass, u32 start) const;
    cZoneContents* findContents(const ZtDTI* contentsClass, u32 start) const;

    // ---- Copies and records ----

    // Priority, enable flag, an own copy of the shape, and contents equal
    // to the source's.
    virtual void copyFrom(const cLayoutElement* source);
    // Builds this element from a resource element.
    void setup(u32 index, const cLayoutElement* source, cContentsPool* pool, bool borrowShapes);
    // Reads an element record; false (the element as it was, except for
    // what the record overwrote) on a truncated record, an unknown shape
    // type or an extension object that cannot be read.
    bool load(ZtStreamReader* reader);
    // Writes the record; false only when the extension object cannot be
    // written.
    bool save(ZtStreamWriter* writer) const;

    // ---- Fields, in order ----

    cZoneLayout* mpOwner;
    s32 mPriority;
    ShapeInfoBase* mpShapeInfo;
    // Index of the element's contents list in the contents pool; -1: none.
    s32 mContentsPoolID;
    // Group number of the element's contents list ("GNo"); -1.
    s32 mContentsGroupNo;
    bool mIsEnable;
    bool mIsDynamic;
    // The shape belongs to the resource and is never deleted here.
    bool mIsShapeBorrowed;
    // Index of the element in its layout.
    u32 mIndex;
    // Index of the element's group manager in the layout.
    u32 mLayoutGroupIndex;
    // Index of the element inside its resource group.
    u32 mIndexOfLayoutGroup;
    // Owned; a cZoneExtendObject has the element as its owner, an object of
    // another class read from a file is kept without one.
    ZtObject* mpExtendObj;
    u32 mUniqueID;
    s32 mGroupID;
    // The element's leaf in its layout's dynamic tree (memory only).
    void* mpBvhLeaf;
    // The contents pool of the element's layout, not owned.
    cContentsPool* mpContentsPool;

private:
    void setExtendObject(ZtObject* object);
};

} // namespace nZone
