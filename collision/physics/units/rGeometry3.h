#pragma once
// Joint-bound geometry group resource ("geo3"): a list of geometry groups
// bound to model joints, and a table from unique ids to list positions.
// The file is the magic and version words, then a property document whose
// root is the resource and whose array holds the groups.

#include "framework/ZtArray.h"
#include "runtime/cResource.h"

namespace nCollision {
class cGeometryJointGroup;
}

class rGeometry3 : public cResource {
    ZT_OBJECT(rGeometry3)

public:
    static constexpr u32 MAGIC = 0x336F6567; // "geo3"
    static constexpr u32 VERSION = 2010111900;
    static constexpr u32 DEFAULT_ATTR = 22;
    static constexpr u32 NONE = 0xFFFFFFFFu;

    rGeometry3();
    ~rGeometry3() override;
    void registerProperties(ZtPropertyList* list) override;
    const char* getExtension() override { return "geo3"; }
    // Refuses another magic or version without reading on, and documents
    // whose array holds anything but joint geometry groups, or whose objects
    // are not a plain tree; the resource is then empty.
    bool load(ZtStream* stream) override;
    bool save(ZtStream* stream) override;
    // Deletes every group and frees the table.
    void clear() override;

    // Null for an id past the table or an entry past the groups.
    nCollision::cGeometryJointGroup* getGroupByUniqueID(u32 id) const;
    // Null past the groups.
    nCollision::cGeometryJointGroup* getGroup(u32 index) const;
    u32 getGroupNum() const { return mGroupArray.getLength(); }
    // Takes the group (owned).
    bool addGroup(nCollision::cGeometryJointGroup* group);

    // The unique-id table. Entries past the count read as NONE.
    u32 getUniqueID(u32 index) const { return index < mUniqueIDNum ? mpUniqueIDTable[index] : NONE; }
    u32 getUniqueIDNum() const { return mUniqueIDNum; }
    void setUniqueID(u32 value, u32 index) {
        if (index < mUniqueIDNum) mpUniqueIDTable[index] = value;
    }
    // Drops the old entries; the new ones read NONE until set. While a file
    // loads, the count is bounded by the bytes the stream still holds (four
    // a stored entry); a count that cannot be allocated leaves the table
    // empty.
    void setUniqueIDNum(u32 n);

    ZtArray mGroupArray;
    bool mFlgEnableMotionSequence = false;

private:
    void freeTable();

    u32* mpUniqueIDTable = nullptr;
    u32 mUniqueIDNum = 0;
    // Entries the stream being read can still hold (NONE outside a load).
    u64 mLoadLimit = ~u64(0);
};
