#pragma once
// Deletion of held objects by their owners.
//
// Which links own their objects is not part of the stored forms, so a loaded
// graph can make an owner hold one object twice, hold itself, or make two
// owners share one object. Owners therefore delete what they hold through
// ZtOwnerScope::release inside a scope of their own: within one outermost
// scope (an owner's deletion or clearing with everything it sets off), an
// object is deleted at most once, and never while its own deletion or
// clearing is under way further up the same thread.
//
// The records live until the outermost scope ends; an address freed within
// it and handed out again before it ends is taken for the object deleted
// there (that object is then not deleted: a leak, never a second delete).

#include "framework/ZtTypes.h"

class ZtObject;

class ZtOwnerScope {
public:
    // Opens a scope and marks `owner` (null marks nothing) as being deleted
    // or cleared until the scope ends.
    explicit ZtOwnerScope(const ZtObject* owner);
    // Opens a scope for emptying `owner`, which stays: its mark ends with
    // this scope unless a deletion or an outer scope had marked it already,
    // so later in the outermost scope it can still be deleted.
    ZtOwnerScope(const ZtObject* owner, bool clearing);
    // Ends the scope; the outermost one forgets every record.
    ~ZtOwnerScope();
    ZtOwnerScope(const ZtOwnerScope&) = delete;
    ZtOwnerScope& operator=(const ZtOwnerScope&) = delete;

    // Deletes `object` unless it is null, marked, or already deleted within
    // the current outermost scope; it is recorded before its destructor
    // runs. A call outside any scope opens one for its own cascade. An object
    // that cannot be recorded (no memory) is not deleted.
    static void release(ZtObject* object);
    // Marks `object` for the rest of the outermost scope, so no release in
    // it deletes the object. Inside a scope only.
    static void keep(const ZtObject* object);
    // True when `object` is marked or was deleted within the current
    // outermost scope: its fields must not be read.
    static bool isSpent(const ZtObject* object);
    // Depth of the scopes open on this thread.
    static u32 getDepth();
};
