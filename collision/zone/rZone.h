#pragma once
// Zone resource ("zon").
//
// One zone layout as stored: the layout elements, the element groups, how
// the zone system organises its search (search mode) with the boxes it
// checks before testing an element's shape, and the table from zone id to
// element. The zone system builds its run-time layouts from a loaded
// resource and only reads it.
//
// Element and group arrays are single blocks with the count in front; the
// boxes are grid entry records (one per element in search mode 2, one per
// group element in a group of search mode 1).
//
// File ("zon", little-endian): magic "zon\0", version 2011082300, name
// length (at most 511) and name, user word, flags, the contents pool as one
// binary property document, element count and element records, group
// count and group records, search mode (mode 2: a grid byte and a grid
// block, an entry byte and one 28-byte entry per element), id table count
// and its s32 entries. Every count is checked against the bytes left, and
// every element index the file names against the element count.

#include "collision/zone/cZoneContents.h"
#include "framework/ZtString.h"
#include "runtime/cResource.h"

struct cGridEntry;
class cGridCollision;
class ZtStreamReader;
class ZtStreamWriter;

namespace nZone {
class cLayoutElement;
}

class rZone : public cResource {
    ZT_OBJECT(rZone)

public:
    static constexpr u32 FLAGS_DEFAULT = 0x17FF;
    // Layouts use the resource's shape objects instead of copies.
    static constexpr u32 FLAG_SHARED_SHAPES = 1u << 15;
    // Layouts use the resource's contents pool instead of a private copy.
    static constexpr u32 FLAG_SHARED_CONTENTS = 1u << 16;
    static constexpr u32 ZONE_ATTR = 0x12;
    static constexpr u32 MAGIC = 0x006E6F7A;
    static constexpr u32 VERSION = 2011082300;
    static constexpr u32 NAME_LENGTH_MAX = 511;
    static constexpr u32 READ_BUFFER = 20480;
    static constexpr u32 WRITE_BUFFER = 4096;
    // User version of the contents pool document.
    static constexpr u16 POOL_VERSION = 0;

    // Search modes.
    static constexpr u32 SEARCH_SCAN = 0;
    static constexpr u32 SEARCH_GROUP_GRID = 1;
    static constexpr u32 SEARCH_LAYOUT_GRID = 2;

    // One element group of the layout.
    class cGroupManager : public ZtObject {
        ZT_OBJECT(cGroupManager)

    public:
        cGroupManager();
        // Frees both index lists and the entry records.
        ~cGroupManager() override;
        cGroupManager(const cGroupManager&) = delete;
        cGroupManager& operator=(const cGroupManager&) = delete;

        // Entry i of the element list; -1 when i is not below its count.
        s32 getElementIndex(u32 i) const;
        // Entry i of the second list; -1 when i is not below its count.
        s32 getSubElementIndex(u32 i) const;
        // Resize one list to `count` entries, keeping the first entries;
        // false (list unchanged) when the storage cannot be had.
        bool resizeElementIndexArray(u32 count);
        bool resizeSubElementIndexArray(u32 count);
        // One group record; false on a truncated or inconsistent record
        // (element indexes must lie below elementNum).
        bool read(ZtStreamReader* reader, u32 elementNum);
        void write(ZtStreamWriter* writer) const;

        u32 mUserValue;
        // The group's key; elements whose group key equals it belong here.
        s32 mGroupKey;
        u32* mElementIndexArray;
        u32 mElementIndexNum;
        u32* mSubElementIndexArray;
        u32 mSubElementIndexNum;
        u32 mSearchMode;
        // The group's cell grid (owned); its entries are positions in
        // mElementIndexArray.
        cGridCollision* mpGrid;
        // One box per entry of mElementIndexArray (group search mode 1).
        cGridEntry* mGridEntryArray;
    };

    rZone();
    ~rZone() override;
    rZone(const rZone&) = delete;
    rZone& operator=(const rZone&) = delete;

    const char* getExtension() override;
    bool load(ZtStream* stream) override;
    bool save(ZtStream* stream) override;
    // Releases the element, group and entry arrays and the id table; the
    // name, user word and flags stay.
    void clear() override;

    // Element index of zone id `id`; -1 when the id is past the table.
    s32 getElementIndex(u32 id) const;

    // Building blocks of the reader. Each replaces what was there; false
    // when the storage cannot be had (the old contents are then gone for
    // the arrays, kept for the id table).
    bool createLayoutElements(u32 count);
    bool createGroupManagers(u32 count);
    bool createGridEntries(u32 count);
    // Resizes the id table to `count` entries, every entry -1.
    bool resizeElementIndexTable(u32 count);

    // ---- Members, in order ----

    u32 mFlags;
    ZtString mName;
    u32 mUserWord;
    nZone::cLayoutElement* mLayoutElementArray;
    u32 mLayoutElementNum;
    nZone::cContentsPool mContentsPool;
    s32* mElementIndexTable;
    u32 mElementIndexNum;
    cGroupManager* mGroupManagerArray;
    u32 mGroupManagerNum;
    u32 mSearchMode;
    // Cell grid over the layout (search mode 2), owned.
    cGridCollision* mpGrid;
    // One box per layout element (search mode 2).
    cGridEntry* mGridEntryArray;

private:
    bool loadBody(ZtStreamReader* reader);
    void destroyLayoutElements();
    void destroyGroupManagers();
};
