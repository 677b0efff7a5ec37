#pragma once
// Zone contents: what applies where a zone element lies.
//
// Each zone layout owns (or shares with its resource) one contents pool, a
// list of contents lists; each list holds the contents objects of one group
// (instances of classes derived from cZoneContents) and carries the group
// number elements find it by. A pool travels as one object of the binary
// property form, so the contents classes are created by class record while
// a resource loads.

#include "framework/ZtArray.h"
#include "framework/ZtString.h"

class cZoneContents : public ZtObject {
    ZT_OBJECT(cZoneContents)

public:
    cZoneContents();
    ~cZoneContents() override;

    void registerProperties(ZtPropertyList* list) override;
    // A second registration entry; forwards to registerProperties.
    virtual void registerPropertiesEx(ZtPropertyList* list);
    // Copies every registered property of an object of the same class;
    // false for another class.
    virtual bool copyAll(cZoneContents* source);
    // Copies mName, mCategoryName and "Use"; false: the caller copies the
    // rest through copyAll. Derived classes that copy everything return true.
    virtual bool copyBase(cZoneContents* source);
    virtual void onHook(void* argument);

    // Replaces mName when the text differs.
    void setName(const char* name);
    // Empties mName and sets the category.
    void setCategory(const char* category);
    // copyBase, then copyAll when that leaves work; "Native" becomes false.
    void copyContents(cZoneContents* source);

    ZtString mName;
    ZtString mCategoryName;
    bool mFlgUse;
    bool mFlgNative;
};

namespace nZone {

class cContentsPool : public ZtObject {
    ZT_OBJECT(cContentsPool)

public:
    static constexpr u32 QUERY_SLOT_NUM = 33;

    class cContentsList : public ZtObject {
        ZT_OBJECT(cContentsList)

    public:
        cContentsList();
        ~cContentsList() override;
        cContentsList(const cContentsList&) = delete;
        cContentsList& operator=(const cContentsList&) = delete;

        void registerProperties(ZtPropertyList* list) override;

        u32 getContentsNum() const { return mZoneContentsArray.getLength(); }
        cZoneContents* getContents(u32 i) const { return static_cast<cZoneContents*>(mZoneContentsArray.get(i)); }
        // Makes this list's contents equal to the source's: same count,
        // missing contents created with the source contents' class.
        void copyContentsFrom(const cContentsList* source);

        // Owning.
        ZtArray mZoneContentsArray;
        s32 mGroupID;
        // Per query slot of the zone system: the query counter of the last
        // query that reported an element of this list.
        u32 mNotifyStamp[QUERY_SLOT_NUM];
        bool mFlgNativeData;
    };

    cContentsPool();
    ~cContentsPool() override;
    cContentsPool(const cContentsPool&) = delete;
    cContentsPool& operator=(const cContentsPool&) = delete;

    void registerProperties(ZtPropertyList* list) override;

    u32 getListNum() const { return mContentsListArray.getLength(); }
    cContentsList* getList(u32 i) const { return static_cast<cContentsList*>(mContentsListArray.get(i)); }
    cContentsList* getList(s32 i) const { return i < 0 ? nullptr : getList(u32(i)); }
    // Makes this pool equal to another (lists and their contents; the
    // native flags are not copied).
    void copyFrom(const cContentsPool* source);

    // Owning array of cContentsList.
    ZtArray mContentsListArray;
    bool mFlgNativeData;
};

} // namespace nZone
