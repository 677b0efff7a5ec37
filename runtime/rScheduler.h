#pragma once
// Scheduler timeline resource ("sdl").
//
// A timeline names the units that a scheduler creates or binds (its unit,
// system-object and sub-object tracks) and holds key-framed values that the
// scheduler writes into named properties of those units as it plays (its
// property tracks). The file is read into one block that stays in memory;
// the track records are decoded from it into a table of their own, where the
// stored offsets and class ids become pointers and type records, and the
// resources that resource tracks name are acquired.
//
// The file is little-endian: a 24-byte header (magic "SDL\0", version 23,
// track count, a word nobody reads, the length and floor-frame word, the
// marker track index, the pool offset), then one 28-byte record per track.
// Every count and offset read from it is checked against the file's size:
// a file that points outside itself does not load.

#include "runtime/cResource.h"

class ZtDTI;

class rScheduler : public cResource {
    ZT_OBJECT(rScheduler)

public:
    static constexpr u32 MAGIC = 0x004C4453; // "SDL\0"
    static constexpr u32 VERSION = 23;
    static constexpr u32 HEADER_SIZE = 24;
    static constexpr u32 TRACK_SIZE = 28;
    // Header word at offset 12.
    static constexpr u32 FRAME_MASK = 0xFFFFFF;
    static constexpr u32 FLOOR_FRAME_BIT = 1u << 24;
    // Key words: frame in bits 0-23, interpolation mode in bits 24-31.
    static constexpr u32 KEY_FRAME_MASK = 0xFFFFFF;
    static constexpr u32 KEY_MODE_SHIFT = 24;

    enum TrackType : u32 {
        TRACK_NAME = 1,       // a name, no playback
        TRACK_UNIT = 2,       // creates a unit of the class in the move line
        TRACK_SYSTEM = 3,     // binds the main system's first object of the class
        TRACK_NONE = 4,       // nothing at all
        TRACK_SUB_OBJECT = 5, // binds the object of a reference property of the target
        TRACK_INT = 6,        // s32 values
        TRACK_VECTOR = 7,     // 4 x f32
        TRACK_FLOAT = 8,      // f32
        TRACK_BOOL = 9,       // u8, bit 0
        TRACK_UNIT_REF = 10,  // u32 track index (0 = null)
        TRACK_RESOURCE = 11,  // resource acquired at load
        TRACK_STRING = 12,    // pool string
        TRACK_EVENT = 13,     // u32 event argument
        TRACK_MATRIX = 14,    // 16 x f32
    };

    // Interpolation modes of a key.
    enum KeyMode : u32 {
        KEY_STEP = 0,
        KEY_OFFSET = 1,  // value + frames since the key
        KEY_TRIGGER = 2, // applied once, when passed
        KEY_LINEAR = 3,
        KEY_OFFSET_2 = 4, // as KEY_OFFSET
        KEY_SPLINE = 5,   // Catmull-Rom through the neighbouring keys
    };

    // A track record as decoded from the file. The raw words are kept for
    // every type; the resolved pointers are set for the types that use them.
    struct Track {
        u8 mType;
        u8 mListIndex; // passed with the name when the target property is looked up
        u16 mKeyNum;   // keys, or value-array entries (types 11 and 12)
        // Unit tracks: move line of the created unit; property and
        // sub-object tracks: index of the track whose unit is the target.
        u32 mParam;
        u32 mNameOffset;  // raw: from the pool
        u32 mClassWord;   // raw: class id, or element index of an array property
        u8 mZ;            // plays while the main system's mbUseZ is set
        u8 mD;            // plays while the main system's mbUseD is set
        u32 mKeyOffset;   // raw: from the file start
        u32 mValueOffset; // raw: from the file start

        const char* mpName;     // types 1, 2, 3, 5, 6-14 (null otherwise)
        ZtDTI* mpClass;         // types 2 and 3: null when no class has the id
        const u8* mpKey;        // types 6-14 and the marker track: the key table
        const u8* mpValue;      // types 6-14: the value array
        cResource** mpResource; // type 11: one acquired resource (or null) per entry
        const char** mpString;  // type 12: one string (or null) per entry

        u32 getType() const { return mType; }
        u32 getKeyNum() const { return mpKey != nullptr || mpValue != nullptr ? mKeyNum : 0; }
        // Element index for a property track on an array property.
        u32 getElementIndex() const { return mClassWord; }
        // Key word i (the caller keeps i below the key count).
        u32 getKey(u32 i) const;
        u32 getKeyFrame(u32 i) const { return getKey(i) & KEY_FRAME_MASK; }
        u32 getKeyMode(u32 i) const { return getKey(i) >> KEY_MODE_SHIFT; }
        // Value element i of the value array, by its type.
        s32 getS32(u32 i) const;
        u32 getU32(u32 i) const { return u32(getS32(i)); }
        u8 getU8(u32 i) const;
        // Component c of float element i (1 for type 8, 4 for type 7, 16 for type 14).
        f32 getF32(u32 i, u32 c = 0) const;
    };

    rScheduler();
    ~rScheduler() override;

    const char* getExtension() override { return "sdl"; }
    bool load(ZtStream* stream) override;

    // Number of tracks; 0 when nothing is loaded.
    virtual u32 getTrackNum();
    // Timeline length in frames; 0 when nothing is loaded.
    virtual u32 getFrameNum();
    // Play on whole frames; false when nothing is loaded.
    virtual bool isFloorFrame();

    // The marker track; null when nothing is loaded or the header names none.
    const Track* getMarkerTrack() const;
    // Track i; null past the end or when nothing is loaded.
    const Track* getTrack(u32 i) const { return i < mTrackNum ? &mpTracks[i] : nullptr; }

    // The loaded file block (null until loaded) and its size.
    const u8* getBlock() const { return mpBlock; }
    u32 getBlockSize() const { return mBlockSize; }
    // Start of the string and class pool; null when nothing is loaded.
    const char* getPool() const { return mpPool; }

    // Element size of a type's value array; 0 for types without one.
    static u32 getValueSize(u32 type);

private:
    // Checks the block and decodes the track table; false for a file that
    // is not a timeline of this version or that points outside itself.
    bool parse();
    // Requests the resources of the resource tracks.
    void acquireResources();
    // Releases the acquired resources and frees everything loaded.
    void freeData();
    // A zero-terminated string at `offset` from the pool, or null when it
    // does not lie (terminator included) inside the block.
    const char* poolString(u64 offset) const;

    u8* mpBlock = nullptr;
    u32 mBlockSize = 0;
    u16 mVersion = 0;
    u32 mTrackNum = 0;
    u32 mFrameWord = 0;
    u32 mMarkerIndex = 0;
    const char* mpPool = nullptr;
    Track* mpTracks = nullptr;
    // Value slots of the resource and string tracks.
    cResource** mpResourceSlots = nullptr;
    const char** mpStringSlots = nullptr;
};
