#pragma once
// The type word and group by which queries select or skip a moving collision
// object and by which the collision system files it in one of its 32 group
// trees.

#include "framework/ZtObject.h"

class ZtPropertyList;

namespace nCollision {

class cScrCommonFilter : public ZtObject {
    ZT_OBJECT(cScrCommonFilter)

public:
    static constexpr u32 GROUP_TREE_NUM = 32;

    cScrCommonFilter() = default;
    ~cScrCommonFilter() override = default;
    cScrCommonFilter(const cScrCommonFilter&) = default;
    cScrCommonFilter& operator=(const cScrCommonFilter&) = default;

    // Stores the index byte as given; the mask is the bit of the index taken
    // modulo 32 for 0-32, bit 0 above 32.
    void setScrGroupIndex(u8 index);
    // The lowest set bit of mask becomes the group (0 gives group 0).
    void setScrGroup(u32 mask);
    u32 getScrGroup() const { return mScrGroup; }
    u8 getScrGroupIndex() const { return mScrGroupIndex; }
    // The number of the group tree this object belongs in: the bit of the
    // group mask, always 0-31 (the stored index byte may be larger).
    u32 getScrGroupTree() const;
    // The object is selected by a query with these type and group masks.
    bool isSelected(u32 typeMask, u32 groupMask) const {
        return (mScrType & typeMask) != 0 && (mScrGroup & groupMask) != 0;
    }

    // "mScrType", "ScrGroup", "ScrGroup(Index)".
    void registerProperties(ZtPropertyList* list) override;
    // The same three entries under the names of an embedding class.
    void registerNamedProperties(ZtPropertyList* list, const char* typeName, const char* groupName,
                                 const char* indexName);

    u32 mScrType = 0xFFFFFFFFu;
    u32 mScrGroup = 1;
    u8 mScrGroupIndex = 0;
};

} // namespace nCollision
