#pragma once
// Work object of one save or one load in the binary property form.
//
// The binary form stores one object, and every object reachable from it
// through its `class` and `classref` properties, as a self-describing byte
// stream: a 24-byte header ("PBL\0", version 15, the caller's user version,
// the object count, the class count and the size of the class area), a class
// area with one record per class (its id and the name, type and element size
// of each stored property, the names kept once in a pool), and then the root
// object. An object occurrence is a reference word {has body, class index,
// object index}, followed by the object's body at its first embedding
// occurrence: the body size, then per stored property an element count and
// the elements.
//
// Loading matches every stored property by type and name against the live
// class's property list, so a stream stays readable when a class gains,
// loses or reorders properties. Everything read from a stream is checked
// against the stream's own sizes: a truncated or corrupt stream makes the
// load return null (objects the load created and handed to nobody are
// deleted again), never a read outside the data.
//
// A caller builds one ZtSerializer on its stack for one call; it is not
// shared between threads and not reused.

#include "framework/ZtProperty.h"
#include "framework/ZtTypes.h"

#include <cstddef>

class ZtDTI;
class ZtObject;
class ZtStream;
class ZtStreamReader;
class ZtStreamWriter;
class ZtXmlWriter;
class ZtPropertyList;
struct ZtOscillator;

class ZtSerializer {
public:
    // Selection modes: which properties a save writes.
    static constexpr u32 MODE_DATA = 0;   // all but the configuration-only ones (unless also marked data)
    static constexpr u32 MODE_CONFIG = 1; // only the configuration-only ones
    static constexpr u32 MODE_ALL = 2;    // any other mode: every property

    static constexpr u32 DEFAULT_CAPACITY = 0x10000;

    // Binary form.
    static constexpr u16 BINARY_VERSION = 15;
    static constexpr u32 HEADER_SIZE = 24;
    static constexpr u32 PROPERTY_RECORD_SIZE = 24;
    static constexpr u32 NULL_REFERENCE = 0xFFFE; // no body, no class, object 0
    static constexpr u32 NO_CLASS = 0x7FFF;
    static constexpr u32 NO_OBJECT = 0xFFFF;
    static constexpr u32 BODY_WRITTEN = 0x80000000u;

    // Limits of the form and of this work object.
    static constexpr u32 MAX_CLASSES = 4096;         // class records a save writes
    static constexpr u32 MAX_NAME_POOL = 1u << 20;   // bytes of distinct property names
    static constexpr u32 MAX_OBJECTS = 0x10000;      // object indexes are 16 bits
    static constexpr u32 MAX_DEPTH = 1024;           // object bodies open at once
    static constexpr u32 MAX_STRING = 511;           // characters kept of a string read
    static constexpr u32 SLOT_COUNT = 4;             // custom-value texts kept on reading
    static constexpr u32 SLOT_SIZE = 128;            // bytes per custom-value text
    static constexpr u32 TEXT_SIZE = 256;

    // Buffers of the buffered writer and reader a save or load wraps around
    // its stream.
    static constexpr u32 WRITER_BUFFER = 4096;
    static constexpr u32 WRITER_LABELS = 4096;
    static constexpr u32 READER_BUFFER = 20480;

    // `capacity`: initial room of the object table (callers pass 0x10000).
    explicit ZtSerializer(u32 capacity = DEFAULT_CAPACITY);
    ~ZtSerializer();
    ZtSerializer(const ZtSerializer&) = delete;
    ZtSerializer& operator=(const ZtSerializer&) = delete;

    // Writes `object` (null: a null root) to `stream` in the binary form.
    // With a class override the root is stored as an instance of that class
    // while its properties are still those of its own list. False when the
    // stream is not writable (nothing is written), when the save would pass a
    // limit of the form, or when the stream did not take every byte.
    bool saveBinary(ZtStream* stream, u16 userVersion, ZtObject* object, u32 mode,
                    const ZtDTI* classOverride = nullptr);
    // Reads a binary stream. With `object` the root is filled in place (it
    // must be of the stored root class or derive from it); without, a new
    // instance of the stored root class is created. Null when the stream is
    // not readable, the header does not match (magic, version 15,
    // `userVersion`), a stored class id has no class, the root is not of the
    // stored class, or the stream is truncated or corrupt.
    ZtObject* loadBinary(ZtStream* stream, u16 userVersion, ZtObject* object = nullptr);
    // The same work for callers that hold a buffered writer or reader.
    bool writeBinary(ZtStreamWriter& writer, u16 userVersion, ZtObject* object, u32 mode,
                     const ZtDTI* classOverride = nullptr);
    ZtObject* readBinary(ZtStreamReader& reader, u16 userVersion, ZtObject* object = nullptr);

    // ---- Selection ----

    // The rule both forms share: never the not-serialised flag; mode 1 only
    // the configuration-only flag; mode 0 everything without it, or with it
    // when the data flag is set too; other modes everything.
    static bool isSelected(u32 typeWord, u32 mode);
    // The binary form also leaves out properties marked not-binary and
    // those whose type has no binary encoding.
    static bool isBinarySelected(u32 typeWord, u32 mode);
    // True for the type numbers that have an encoding in the binary form.
    static bool hasBinaryEncoding(u32 type);
    // `elementSize` of a type in the class records: the bytes per element of
    // a fixed-size type, 4 for `class`, `classref`, `string`, `cstring` and
    // custom type 128, 40 for `property`, 0 otherwise.
    static u32 getBinaryElementSize(u32 type);

    // ---- Object table and class list ----

    // Index of `object` in the object table; -1 when it is not there.
    s32 findObjectIndex(const ZtObject* object) const;
    // Appends `object` (the table doubles when full); its index, or
    // NO_INDEX when the table cannot grow.
    u32 addObject(ZtObject* object);
    u32 getObjectCount() const { return mObjectCount; }
    ZtObject* getObject(u32 index) const;
    // Index of the class record whose id is that of the object's class;
    // NO_CLASS when none (or for null).
    u32 findClassIndex(const ZtObject* object) const;
    u32 getClassCount() const { return mClassCount; }
    // The pool copy of `name`, appended when the pool has no equal name;
    // null when the pool is full. The pointer stays valid until the next
    // addName (the pool may move); getNameOffset keeps its place.
    const char* addName(const char* name);
    // Offset of a pool name returned by addName.
    u32 getNameOffset(const char* poolName) const { return static_cast<u32>(poolName - mpNames); }
    u32 getNamePoolSize() const { return mNamesUsed; }

    static constexpr u32 NO_INDEX = 0xFFFFFFFFu;

    // ---- XML form (framework/ZtXmlSerializer.h / .cpp) ----

    // Writes `object` as an XML property document named `documentName`, in
    // selection mode `mode`; text in the program's code page is converted to
    // UTF-8 unless `noConversion` is set. False when the stream is not
    // writable, did not take every byte, or the object graph nests deeper
    // than a document may.
    bool saveXml(ZtStream* stream, const char* documentName, ZtObject* object, u32 mode, bool noConversion = false);
    // Reads an XML property document. With `object` the root is filled in
    // place (it must be of the document's root class or derive from it);
    // without, a new instance of that class is made. Null when the stream is
    // not readable or the document does not parse or does not fit. The
    // document name is not compared.
    ZtObject* loadXml(ZtStream* stream, const char* documentName, ZtObject* object, u32 mode,
                      bool noConversion = false);
    // During a load: the object entered under `id` (when it is of class
    // `className` or derives from it; otherwise null), else a new instance
    // of `className`, entered under `id` when `id` is not negative.
    ZtObject* createByName(const char* className, s32 id);

    class XmlHandler;
    struct XmlState;

private:
    bool collectXmlObjects(ZtObject* object, bool bodyWanted, u32 mode, u32 frames);
    bool writeXmlObject(ZtXmlWriter& writer, ZtObject* object, bool bodyWanted, u32 mode, u32 frames);
    bool writeXmlProperty(ZtXmlWriter& writer, const ZtProperty& property, u32 mode, u32 frames);
    bool writeXmlValue(ZtXmlWriter& writer, const ZtProperty& property, u32 mode, u32 frames);
    s32 xmlObjectIndex(ZtObject* object);
    XmlState* mpXml = nullptr;

private:
    // ---- Shared state ----
    struct ObjectEntry {
        ZtObject* object;
        u32 word;     // saving: BODY_WRITTEN once the body is out
        s32 created;  // loading: slot in the created list, -1 for objects not made by the load
    };
    struct SaveProperty {
        const char* name; // the live name (static text)
        u32 nameOffset;   // offset of its copy in the name pool
        u32 typeWord;     // the live type word
        u32 descriptor;
    };
    struct SaveClass {
        u32 id;
        u32 propertyCount;
        SaveProperty* properties;
    };
    struct LoadProperty {
        const char* name; // in the class area
        u32 type;         // stored type number
        u32 elementSize;  // stored element size
    };
    // Binding of a stored property record to the live property of the same
    // type and name: a copy of the live entry whose owner and (for members)
    // address are kept as offsets from the object.
    struct Binding {
        bool matched;
        ZtProperty live;
        ptrdiff_t ownerOffset;
        ptrdiff_t addressOffset;
    };
    struct LoadClass {
        ZtDTI* dti;
        u32 propertyCount;
        LoadProperty* properties;
        Binding* bindings;     // made with the first object of the record that has a body
        const ZtDTI* boundFor; // class of that object; null while unbound
        bool perObject;        // the binding holds addresses outside the object: bind each object anew
    };
    // Holder values of a created object.
    static constexpr s32 HOLDER_NONE = -1; // not handed to anyone
    static constexpr s32 HOLDER_KEPT = -2; // the caller's object, another kept one, or several
    struct Created {
        ZtObject* object;
        bool attached; // handed to a member, a setter or the caller
        s32 holder;    // the created object whose property took it, or a HOLDER_ value
    };

    void releaseTables();
    bool reserveObjects(u32 count);
    void hashInsert(const ZtObject* object, u32 index);
    bool growHash();

    // ---- Saving ----
    bool collectClasses(ZtObject* root, u32 mode, const ZtDTI* classOverride);
    bool addClassRecord(ZtPropertyList& list, u32 id, u32 mode);
    bool writeObject(ZtObject* object, bool bodyWanted, u32 mode, const ZtDTI* classOverride);
    bool writeElement(ZtProperty& property, u32 mode);
    static u32 elementCount(const ZtProperty& property);
    void writeOwnerReference(const ZtProperty* entry);
    u32 findSaveClass(u32 id) const;
    void putU8(u8 value);
    void putU32(u32 value);
    void putBytes(const void* data, u32 size);
    void putString(const char* text);
    void patchU32(u32 position, u32 value);

    // ---- Loading ----
    bool readClassArea(u32 classCount, u32 areaSize);
    // Reads one object occurrence; the object (now handed to the caller) or
    // null. `target` is the object to fill, or null. With `expected`, an
    // occurrence whose object is not of that class (or derived from it) is
    // skipped and yields null: the holder could not keep it.
    ZtObject* readObject(ZtObject* target, const ZtDTI* expected = nullptr);
    bool skipOccurrence();
    bool skipBody();
    // Binds every record of `cls` for `object` into `out`; true when some
    // bound address lies outside the object.
    bool bindClass(const LoadClass& cls, ZtObject* object, Binding* out);
    static ZtProperty boundProperty(const Binding& binding, ZtObject* object);
    bool skipValue(const LoadProperty& record);
    bool readValueDirect(ZtObject* object, const LoadProperty& record, const Binding& binding);
    bool readValueAccessor(ZtObject* object, const LoadProperty& record, const Binding& binding);
    bool readCount(const LoadProperty& record, u32& count);
    // Reads a property reference (owner word, type byte, name); true with
    // `found` filled when the owner is in the object table and has that
    // property. mFailed tells a stream error apart from a miss.
    bool readPropertyReference(ZtProperty* found);
    // Reads a custom value's texts into the slots; `pairCount` = the texts kept.
    bool readCustom(u32& pairCount);
    bool readOscillator(ZtOscillator* out);
    bool getU8(u8& value);
    bool getU32(u32& value);
    bool getBytes(void* out, u32 size);
    bool skipBytes(u64 size);
    // Reads a string up to its zero byte; at most size - 1 characters are kept.
    bool getString(char* out, u32 size);
    bool getByte(u8& value);
    u32 remaining() const { return mLimit - mPos; }
    bool fail();
    void cleanUpCreated(bool failed, ZtObject* root, const ZtObject* callers);

    u32 mInitialCapacity;

    ObjectEntry* mpObjects = nullptr;
    u32 mObjectCount = 0;
    u32 mObjectCapacity = 0;
    // Open-addressing index of the saved objects: object index + 1, 0 = empty.
    u32* mpHash = nullptr;
    u32 mHashSize = 0;

    SaveClass* mpSaveClasses = nullptr;
    u32 mClassCount = 0;
    u32 mClassCapacity = 0;
    char* mpNames = nullptr;
    u32 mNamesUsed = 0;
    u32 mNamesCapacity = 0;

    // Writing.
    ZtStreamWriter* mpWriter = nullptr;
    u64 mWritten = 0;
    u32 mDepth = 0;
    bool mFailed = false;
    // Set for the next readObject when the property it fills has no setter:
    // the object read is nobody's, and the load drops it again.
    bool mUntakenNext = false;

    // Reading.
    ZtStreamReader* mpReader = nullptr;
    u32 mPos = 0;   // bytes consumed since the header's first byte
    u32 mLimit = 0; // end of the innermost body (or of the stream)
    u8* mpClassArea = nullptr;
    u32 mClassAreaSize = 0;
    LoadClass* mpLoadClasses = nullptr;
    LoadProperty* mpLoadProperties = nullptr;
    Binding* mpBindings = nullptr;
    u32 mStart = 0; // reader position of the header's first byte
    Created* mpCreated = nullptr;
    // The created object whose body is being read (HOLDER_KEPT for one the
    // load did not make).
    s32 mReadingCreated = HOLDER_KEPT;
    u32 mCreatedCount = 0;
    u32 mCreatedCapacity = 0;

    char mSlots[SLOT_COUNT][SLOT_SIZE] = {};
    char mString[MAX_STRING + 1] = {};
    char mText[TEXT_SIZE] = {};
};
