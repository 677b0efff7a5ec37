#pragma once
// Property lists.
//
// registerProperties appends one ZtProperty entry per reflected member,
// accessor pair or event to a ZtPropertyList. The entries form a doubly
// linked chain: `head` is the latest entry and `earlier` leads back to the
// earliest, so registration order is getFirst() followed by `later` links.
// Look-ups walk from the head, so a name registered twice (a derived class
// overriding its base's entry) resolves to the later entry.
//
// Entries come from one process-wide pool: a static block of 8,192 entries,
// then blocks of 1,024 taken from the allocator of ZtPropertyList's class.
// Cleared lists give their entries back to a free chain that is used first.
// The pool has its own lock; the list operations themselves take none, so
// one list is used by one thread at a time.

#include "framework/ZtObject.h"
#include "framework/ZtProperty.h"

class ZtPropertyList : public ZtObject {
    ZT_OBJECT(ZtPropertyList)

public:
    static constexpr u32 STATIC_BLOCK_ENTRIES = 8192;
    static constexpr u32 BLOCK_ENTRIES = 1024;

    ZtPropertyList() = default;
    ~ZtPropertyList() override;
    ZtPropertyList(const ZtPropertyList&) = delete;
    ZtPropertyList& operator=(const ZtPropertyList&) = delete;

    void registerProperties(ZtPropertyList* list) override;

    // Copies all fields of `description` into a pool entry and makes it the
    // latest entry. Null when the pool cannot grow (the list is unchanged).
    ZtProperty* addProperty(const ZtProperty& description);
    ZtProperty* addProperty(const ZtProperty* description) {
        return description != nullptr ? addProperty(*description) : nullptr;
    }
    // Returns every entry to the pool.
    void clear();

    ZtProperty* getHead() const { return head; }
    // The earliest entry; null when empty.
    ZtProperty* getFirst() const;
    u32 getCount() const;
    // The i-th entry in registration order; null when i is not below the count.
    ZtProperty* getAt(u32 i) const;
    // The most recently added entry named `name` (exact byte comparison).
    ZtProperty* find(const char* name) const;
    // The same, also matching the type number (bits 0-15).
    ZtProperty* find(u16 type, const char* name) const;

    // Links a copy of `description` directly after `after` in registration
    // order (first when `after` is null). A copy placed after the latest
    // entry becomes the new latest entry, so that the look-ups, the count
    // and clear reach it.
    ZtProperty* insertCopy(const ZtProperty& description, ZtProperty* after);
    // Copies every entry of `source`, in order, after `after` (first when
    // null). `source` may be this list: only the entries it had at the call
    // are copied.
    void insertList(const ZtPropertyList& source, ZtProperty* after);

    // ---- Entry pool ----

    // Takes an unlinked entry (contents not cleared); null when a new block
    // cannot be allocated.
    static ZtProperty* newProperty();
    // Returns every block but the static one to the class allocator (at
    // shutdown, when no list holds entries any more). The pool starts over
    // from the static block if it is used again.
    static void releasePool();

    struct PoolInfo {
        u32 blockCount;      // blocks in the chain, the static one included (0 before the first take)
        u32 currentUsed;     // entries handed out from the current block
        u32 currentCapacity; // capacity of the current block
        u32 freeCount;       // entries on the free chain
    };
    static PoolInfo getPoolInfo();
    // True when `entry` lies in the static block.
    static bool isStaticEntry(const ZtProperty* entry);

private:
    ZtProperty* head = nullptr;
};
