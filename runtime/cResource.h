#pragma once
// Resource base.
//
// Every file-backed object (models, textures, motions, layouts, sounds,
// archives, ...) derives from cResource: it names its file extension and
// reads itself from a stream. The resource manager (sResource) creates
// resources through their type records, keys them by class id and path hash,
// shares them between requesters and deletes them when the last reference is
// released.
//
// The state word, the attribute word and the reference count are read by
// requesters while a loader thread works on the resource, so they are atomic.
// A loader sets the loaded bit last (release order): a requester that sees it
// (acquire order) also sees everything `load` wrote.

#include "framework/ZtObject.h"

#include <atomic>

class ZtStream;

class cResource : public ZtObject {
    ZT_OBJECT(cResource)

public:
    static constexpr u32 MARKER = 0x5253;
    // Path buffer: at most 63 characters and the terminating zero.
    static constexpr u32 PATH_SIZE = 64;

    // State bits (bits 0-7 of the state word).
    static constexpr u32 STATE_LOADED = 0x01;  // read successfully
    static constexpr u32 STATE_FAILED = 0x10;  // reading failed: requests treat it as absent
    static constexpr u32 STATE_REMOVED = 0x40; // being discarded: requests treat it as absent

    // Attribute bits (mAttr).
    static constexpr u32 ATTR_SOURCE = 0x08;         // editable form; the parent class is the native form
    static constexpr u32 ATTR_NATIVE = 0x10;         // below the native folder; file time is the creation time
    static constexpr u32 ATTR_SECONDARY = 0x20;      // not the preferred class of its extension
    static constexpr u32 ATTR_HDD_CACHE = 0x40;      // queued for background loading with request flag 0x4
    static constexpr u32 ATTR_NO_FILE = 0x80;        // made without a file of its own
    static constexpr u32 ATTR_LOADING_THREAD = 0x200; // archive contents read on the loading thread only
    static constexpr u32 ATTR_MARKED = 0x800;        // returned by a request with flag 0x100

    static constexpr u32 QUALITY_DEFAULT = 2;
    static constexpr u32 QUALITY_MAX = 4;

    cResource();
    ~cResource() override;

    void registerProperties(ZtPropertyList* list) override;

    // Time of the file at `path` in the file layer's representation: its
    // creation time for a native resource, else its last-write time; 0 when
    // the file is not found.
    virtual s64 getFileTime(const char* path);
    // The class's file extension without the dot; "" here.
    virtual const char* getExtension();
    // Runs after a successful load (for archive contents: after the whole
    // archive); false turns the load into a failure. True here.
    virtual bool finishLoad();
    // Reads the resource from `stream`; false here.
    virtual bool load(ZtStream* stream);
    // Writes the resource to `stream`; false here.
    virtual bool save(ZtStream* stream);
    // queryWithFlag(argument, 0).
    virtual bool query(u32 argument);
    // False here.
    virtual bool queryWithFlag(u32 argument, u32 flag);
    // Releases what the resource holds; nothing here.
    virtual void clear();

    // Forward to the resource manager. Without a manager the count is kept
    // here and the resource deleted at zero.
    void addRef();
    void release();

    // ---- State word: bits 0-7 state, 8-10 quality, 11-31 load serial ----

    u32 getState() const { return mStateWord.load(std::memory_order_acquire) & 0xFF; }
    bool isLoaded() const { return (getState() & STATE_LOADED) != 0; }
    bool isFailed() const { return (getState() & STATE_FAILED) != 0; }
    // Failed or removed: requests treat the resource as absent.
    bool isDead() const { return (getState() & (STATE_FAILED | STATE_REMOVED)) != 0; }
    u32 getQuality() const { return (mStateWord.load(std::memory_order_acquire) >> 8) & 7; }
    u32 getTag() const { return mStateWord.load(std::memory_order_acquire) >> 11; }
    // Replaces the state byte.
    void setState(u32 state);
    // Sets state bits (release order).
    void addState(u32 bits);
    // Replaces bits 8-10.
    void setQuality(u32 quality);
    // Replaces bits 11-31.
    void setTag(u32 tag);
    // Sets the serial number and then the loaded bit, in one step.
    void setLoaded(u32 tag);
    u32 getStateWord() const { return mStateWord.load(std::memory_order_acquire); }

    const char* getPath() const { return mPath; }
    // Stores at most 63 characters of `path`.
    void setPath(const char* path);
    u32 getAttr() const { return mAttr.load(std::memory_order_relaxed); }
    s32 getRefCount() const { return mRefCount.load(std::memory_order_relaxed); }
    u64 getID() const { return mID; }
    u32 getClassId() const { return u32(mID >> 32); }
    u32 getPathHash() const { return u32(mID); }
    u32 getSize() const { return mSize; }

    // ---- Fields, in order ----

    u32 mMarker;
    char mPath[PATH_SIZE];
    std::atomic<s32> mRefCount;
    std::atomic<u32> mAttr;
    std::atomic<u32> mStateWord;
    u32 mSize;
    u64 mID;

private:
    // Setter of the "mPath" property: the path is not changed through it.
    void ignorePath(const char*) {}
};
