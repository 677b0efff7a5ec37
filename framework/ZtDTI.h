#pragma once
// Class type records.
//
// Every registered class has one static ZtDTI: its name, parent, instance
// size, memory category, kind bits and 32-bit class id. The records form one
// tree under a nameless root record and are indexed by id in 256 buckets
// (low 8 bits of the id). A record creates instances of its class on the
// allocator of the class's memory category.

#include "framework/ZtTypes.h"

#include <new>

class ZtObject;
class ZtAllocator;
class ZtDTI;
class ZtNameTable;

// A record's table of operations. Concrete classes (and ZtObject) have
// their own table; every other record keeps the base table, whose
// newInstance returns null without allocating. Tear-down at exit (the
// record's destructor) only puts the base table back.
struct ZtDTITable {
    ZtObject* (*newInstance)(ZtDTI* record, u32 arg);
};

// Records are not polymorphic C++ objects: a child's record may link itself
// into its parent's before the parent's constructor has run, which is only
// sound on plain storage.
class ZtDTI {
public:
    // Kind bits (flag word bits 29-31).
    static constexpr u32 KIND_ABSTRACT = 1; // never instantiated through the record
    static constexpr u32 KIND_HIDDEN = 2;   // kept out of tool listings of the class tree

    // Registers a record: fills it and links it at the end of its parent's
    // child list (null parent = the root record) and of its id bucket. An id
    // of 0 is computed from the name. The record's own first-child link is
    // left as it is, so children registered earlier stay attached.
    ZtDTI(const char* name, ZtDTI* parent, u32 size, u32 id, u32 kind, u32 category);
    // Records are never unlinked; tear-down only restores the base table.
    ~ZtDTI() { mpTable = &sBaseTable; }

    ZtDTI(const ZtDTI&) = delete;
    ZtDTI& operator=(const ZtDTI&) = delete;

    // Creates one instance of the class on its category's allocator; null for
    // abstract records or when the allocator is exhausted. The argument is
    // ignored.
    ZtObject* newInstance(u32 arg = 0) { return mpTable->newInstance(this, arg); }
    const ZtDTITable* getTable() const { return mpTable; }
    static const ZtDTITable* getBaseTable() { return &sBaseTable; }

    const char* getName() const { return mName; }
    ZtDTI* getParent() const { return mParent; }
    ZtDTI* getChild() const { return mChild; }
    ZtDTI* getNext() const { return mNext; }
    u32 getSize() const { return mFlag & 0x7FFFFF; }
    u32 getCategory() const { return (mFlag >> 23) & 63; }
    u32 getKind() const { return (mFlag >> 29) & 7; }
    bool isAbstract() const { return ((mFlag >> 29) & 1) != 0; }
    u32 getId() const { return mId; }
    u32 getFlag() const { return mFlag; }

    // Sets this record's category (0-63) only.
    void setCategory(u32 category) { mFlag = (mFlag & ~(63u << 23)) | ((category & 63) << 23); }
    // Copies this record's category into every record of its subtree.
    void propagateCategory();
    // Sorts the child lists of this record and of every descendant by name
    // (byte-wise; equal names keep their order).
    void sortChildren();
    // True when this record is `base` or one of its descendants (records are
    // compared by their name pointers).
    bool isKindOf(const ZtDTI* base) const;

    // Assigns memory categories to ZtObject's subtree from a table of class
    // names: a class takes the category of the nearest class on its own
    // parent chain (itself first, ZtObject excluded) that the table names;
    // failing that, that of its enclosing class by scope ("sApp::Item" ->
    // "sApp") or of that class's parent chain, outermost scopes last;
    // failing that, what its parent got.
    static void assignCategories(ZtNameTable* table);

    // The allocator of the record's memory category.
    static ZtAllocator* getAllocator(const ZtDTI* record) { return sCategoryAllocator[(record->mFlag >> 23) & 63]; }

    static ZtDTI* findById(u32 id);
    // Depth-first pre-order search of `root`'s subtree (the root itself when
    // named `name`). Null for a null name or when nothing matches.
    static ZtDTI* findByName(const char* name, const ZtDTI* root);
    static ZtDTI* findByName(const char* name) { return findByName(name, &sRoot); }

    // The nameless root of the class tree.
    static ZtDTI* getRoot() { return &sRoot; }
    // Id computed from a class name: CRC-32 register over the name started at
    // 0xFFFFFFFF, masked to 31 bits.
    static u32 makeId(const char* name);

    // Category allocator table (64 entries), read by getAllocator; filled
    // with the default allocator before any constructor runs.
    static ZtAllocator* sCategoryAllocator[64];

protected:
    struct RootTag {};
    constexpr explicit ZtDTI(RootTag)
        : mpTable(&sBaseTable), mName(nullptr), mNext(nullptr), mChild(nullptr), mParent(nullptr),
          mHashLink(nullptr), mFlag(0), mId(0) {}

public:
    // Installs the record's own table (done once by a concrete class's record).
    void setTable(const ZtDTITable* table) { mpTable = table; }

private:
    // No default member initialisers: the registering constructor must leave
    // mChild as static zero-initialisation (or an earlier child) left it.
    const ZtDTITable* mpTable;
    const char* mName;
    ZtDTI* mNext;
    ZtDTI* mChild;
    ZtDTI* mParent;
    ZtDTI* mHashLink;
    u32 mFlag;
    u32 mId;

    static ZtDTI sRoot;
    static ZtDTI* sIdTable[256];
    static const ZtDTITable sBaseTable;
};

// The record of a registered class. Concrete classes create instances of T;
// for records registered as abstract, or classes that cannot be built with a
// default constructor, newInstance returns null without allocating.
template <class T>
class ZtDTIT final : public ZtDTI {
public:
    ZtDTIT(const char* name, ZtDTI* parent, u32 size, u32 id, u32 kind, u32 category)
        : ZtDTI(name, parent, size, id, kind, category) {
        setTable(&sTable);
    }

private:
    static ZtObject* create(ZtDTI* record, u32 arg);
    static constexpr ZtDTITable sTable = {&ZtDTIT::create};
};
