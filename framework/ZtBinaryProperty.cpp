// The binary property form: saving and loading through ZtSerializer.

#include "framework/ZtMatrix.h"
#include "framework/ZtObject.h"
#include "framework/ZtOscillator.h"
#include "framework/ZtOwnerScope.h"
#include "framework/ZtPropertyHandler.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"
#include "framework/ZtString.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr u8 kMagic[4] = {'P', 'B', 'L', 0};
// Bytes of a stored oscillator and of a stored matrix33.
constexpr u32 kOscillatorBytes = 48;
constexpr u32 kMatrix33Floats = 12;
constexpr u32 kCustomSlots = 144; // custom type numbers are 128-143

u32 load32(const u8* at) {
    u32 value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}
f32 loadF32(const u8* at) {
    f32 value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}
void store32(u8* at, u32 value) { std::memcpy(at, &value, sizeof(value)); }
void storeF32(u8* at, f32 value) { std::memcpy(at, &value, sizeof(value)); }

bool isObjectType(u32 type) { return type == ZtProperty::TYPE_CLASS || type == ZtProperty::TYPE_CLASSREF; }
bool isTextType(u32 type) { return type == ZtProperty::TYPE_STRING || type == ZtProperty::TYPE_CSTRING; }
bool isReferenceType(u32 type) { return type == ZtProperty::TYPE_PROPERTY || type == ZtProperty::TYPE_PROPERTYLIST; }
bool isCustomType(u32 type) { return type >= ZtProperty::TYPE_CUSTOM && type < kCustomSlots; }
// Types whose elements have a variable length in the stream.
bool isVariableType(u32 type) {
    return isObjectType(type) || isTextType(type) || isReferenceType(type) || isCustomType(type);
}

// The fewest bytes one element of a stored type takes: a count read from a
// stream is checked against this before anything is sized by it.
u64 minElementBytes(u32 type, u32 elementSize) {
    if (isObjectType(type)) return 4; // a reference word
    if (isTextType(type)) return 1;   // the zero byte
    if (isReferenceType(type)) return 6; // word, type byte, zero byte
    if (isCustomType(type)) return 1; // the pair count
    return elementSize;
}

// The 48 stored bytes of an oscillator: its fields in order, the
// waveform-function word as 0.
void encodeOscillator(const ZtOscillator& osc, u8* out) {
    store32(out + 0, static_cast<u32>(osc.mType));
    storeF32(out + 4, osc.mDefaultValue);
    storeF32(out + 8, osc.mValue);
    storeF32(out + 12, osc.mAmplitude);
    storeF32(out + 16, osc.mOffset);
    storeF32(out + 20, osc.mPeriod);
    storeF32(out + 24, osc.mFrequency);
    storeF32(out + 28, osc.mTime);
    out[32] = osc.mEnable ? 1 : 0;
    out[33] = osc.mEnvMode ? 1 : 0;
    out[34] = osc.mTriggerMode ? 1 : 0;
    out[35] = osc.mFinished ? 1 : 0;
    storeF32(out + 36, osc.mEnvTime);
    storeF32(out + 40, osc.mEnvTimer);
    store32(out + 44, 0);
}

void decodeOscillator(const u8* in, ZtOscillator& osc) {
    osc.mType = static_cast<s32>(load32(in + 0));
    osc.mDefaultValue = loadF32(in + 4);
    osc.mValue = loadF32(in + 8);
    osc.mAmplitude = loadF32(in + 12);
    osc.mOffset = loadF32(in + 16);
    osc.mPeriod = loadF32(in + 20);
    osc.mFrequency = loadF32(in + 24);
    osc.mTime = loadF32(in + 28);
    osc.mEnable = in[32] != 0;
    osc.mEnvMode = in[33] != 0;
    osc.mTriggerMode = in[34] != 0;
    osc.mFinished = in[35] != 0;
    osc.mEnvTime = loadF32(in + 36);
    osc.mEnvTimer = loadF32(in + 40);
    // The stored function word means nothing here: the step follows the type.
    osc.mpWave = ZtOscillator::getWaveFunction(osc.mType);
}

intptr_t addressOf(const void* p) { return static_cast<intptr_t>(reinterpret_cast<uintptr_t>(p)); }

// A small stack of objects for the depth-first class collection.
class ObjectStack {
public:
    ~ObjectStack() { delete[] mpItems; }
    bool push(ZtObject* object) {
        if (mCount == mCapacity) {
            const u32 capacity = mCapacity != 0 ? mCapacity * 2 : 64;
            ZtObject** items = new (std::nothrow) ZtObject*[capacity];
            if (items == nullptr) return false;
            if (mCount != 0) std::memcpy(items, mpItems, mCount * sizeof(ZtObject*));
            delete[] mpItems;
            mpItems = items;
            mCapacity = capacity;
        }
        mpItems[mCount++] = object;
        return true;
    }
    ZtObject* pop() { return mpItems[--mCount]; }
    bool empty() const { return mCount == 0; }
    u32 size() const { return mCount; }
    ZtObject*& at(u32 i) { return mpItems[i]; }

private:
    ZtObject** mpItems = nullptr;
    u32 mCount = 0;
    u32 mCapacity = 0;
};

} // namespace

// ===========================================================================
// Saving

bool ZtSerializer::saveBinary(ZtStream* stream, u16 userVersion, ZtObject* object, u32 mode,
                              const ZtDTI* classOverride) {
    if (stream == nullptr || !stream->isWritable()) return false;
    ZtStreamWriter writer(stream, WRITER_BUFFER, WRITER_LABELS);
    return writeBinary(writer, userVersion, object, mode, classOverride);
}

u32 ZtSerializer::elementCount(const ZtProperty& property) {
    if (!property.isAccessor()) {
        // A member without an address has nothing to store.
        if (property.address == nullptr) return 0;
        // A property list's elements are its entries.
        if (property.getType() == ZtProperty::TYPE_PROPERTYLIST)
            return static_cast<const ZtPropertyList*>(property.address)->getCount();
    }
    return property.isArray() ? property.getCount() : 1;
}

void ZtSerializer::putU8(u8 value) {
    mpWriter->writeU8(value);
    mWritten += 1;
}

void ZtSerializer::putU32(u32 value) {
    mpWriter->writeU32(value);
    mWritten += 4;
}

void ZtSerializer::putBytes(const void* data, u32 size) {
    if (size == 0) return;
    mpWriter->write(data, size);
    mWritten += size;
}

void ZtSerializer::putString(const char* text) {
    if (text == nullptr) text = "";
    putBytes(text, static_cast<u32>(std::strlen(text) + 1));
}

void ZtSerializer::patchU32(u32 position, u32 value) {
    ZtStreamWriter& writer = *mpWriter;
    const u32 now = writer.getPosition();
    const u32 bufferStart = now - writer.getBuffered();
    if (position >= bufferStart && u64(position) + 4 <= now) {
        writer.patchU32(position - bufferStart, value);
        return;
    }
    // Already written out: patch the stream and come back.
    writer.seek(static_cast<s32>(position), ZtStream::ORIGIN_START);
    writer.writeU32(value);
    writer.seek(static_cast<s32>(now), ZtStream::ORIGIN_START);
}

bool ZtSerializer::addClassRecord(ZtPropertyList& list, u32 id, u32 mode) {
    if (mClassCount >= MAX_CLASSES) return false;
    u32 count = 0;
    for (const ZtProperty* p = list.getFirst(); p != nullptr; p = p->later)
        if (isBinarySelected(p->type, mode)) ++count;
    // The stored count has 15 bits.
    if (count > 0x7FFF) return false;
    SaveProperty* properties = new (std::nothrow) SaveProperty[count != 0 ? count : 1];
    if (properties == nullptr) return false;
    u32 n = 0;
    for (const ZtProperty* p = list.getFirst(); p != nullptr; p = p->later) {
        if (!isBinarySelected(p->type, mode)) continue;
        const char* pooled = addName(p->name);
        if (pooled == nullptr) {
            delete[] properties;
            return false;
        }
        const u32 type = p->getType();
        SaveProperty& record = properties[n++];
        record.name = p->name != nullptr ? p->name : "";
        record.nameOffset = getNameOffset(pooled);
        record.typeWord = p->type;
        record.descriptor = (type & 0xFF) | (((p->type >> 16) & 0xFF) << 8) | (getBinaryElementSize(type) << 16);
    }
    if (mClassCount == mClassCapacity) {
        const u32 capacity = mClassCapacity != 0 ? mClassCapacity * 2 : 64;
        SaveClass* classes = new (std::nothrow) SaveClass[capacity];
        if (classes == nullptr) {
            delete[] properties;
            return false;
        }
        if (mClassCount != 0) std::memcpy(classes, mpSaveClasses, mClassCount * sizeof(SaveClass));
        delete[] mpSaveClasses;
        mpSaveClasses = classes;
        mClassCapacity = capacity;
    }
    mpSaveClasses[mClassCount++] = {id, count, properties};
    return true;
}

bool ZtSerializer::collectClasses(ZtObject* root, u32 mode, const ZtDTI* classOverride) {
    if (root == nullptr) return true;
    // Depth first in pre-order, as a recursive walk would visit the objects,
    // but with a stack of our own so that long chains need no deep recursion:
    // the children of an object are pushed in reverse so that the first is
    // visited (with everything below it) first.
    ObjectStack stack;
    ObjectStack children;
    if (!stack.push(root)) return false;
    bool first = true;
    while (!stack.empty()) {
        ZtObject* object = stack.pop();
        if (findObjectIndex(object) >= 0) continue;
        if (mObjectCount >= MAX_OBJECTS || addObject(object) == NO_INDEX) return false;
        const ZtDTI* record = first && classOverride != nullptr ? classOverride : object->getDTI();
        first = false;
        if (record == nullptr) return false;
        ZtPropertyList list;
        object->registerProperties(&list);
        if (findSaveClass(record->getId()) == NO_CLASS && !addClassRecord(list, record->getId(), mode)) return false;
        const u32 base = children.size();
        for (ZtProperty* p = list.getFirst(); p != nullptr; p = p->later) {
            if (!isObjectType(p->getType()) || !isBinarySelected(p->type, mode)) continue;
            const u32 count = elementCount(*p);
            for (u32 i = 0; i < count; ++i) {
                p->index = i;
                ZtObject* child = p->getObject();
                if (child != nullptr && !children.push(child)) return false;
            }
        }
        while (children.size() > base) {
            if (!stack.push(children.pop())) return false;
        }
    }
    return true;
}

bool ZtSerializer::writeBinary(ZtStreamWriter& writer, u16 userVersion, ZtObject* object, u32 mode,
                               const ZtDTI* classOverride) {
    ZtStream* stream = writer.getStream();
    if (stream == nullptr || !stream->isWritable()) return false;
    releaseTables();
    mpWriter = &writer;
    mWritten = 0;
    mDepth = 0;
    mFailed = false;

    // Every limit is checked while collecting, before anything is written.
    if (!collectClasses(object, mode, classOverride)) {
        releaseTables();
        mpWriter = nullptr;
        return false;
    }

    const u64 tableSize = u64(mClassCount) * 4;
    u64 recordsSize = 0;
    for (u32 i = 0; i < mClassCount; ++i) recordsSize += 8 + u64(PROPERTY_RECORD_SIZE) * mpSaveClasses[i].propertyCount;
    const u32 poolSize = (mNamesUsed + 3) & ~3u;
    const u64 areaSize = tableSize + recordsSize + poolSize;
    if (areaSize > 0x7FFFFFFFu) {
        releaseTables();
        mpWriter = nullptr;
        return false;
    }

    // Header; the object count is filled in at the end.
    const u32 headerAt = writer.getPosition();
    u8 header[HEADER_SIZE] = {};
    std::memcpy(header, kMagic, 4);
    header[4] = static_cast<u8>(BINARY_VERSION);
    header[5] = static_cast<u8>(BINARY_VERSION >> 8);
    header[6] = static_cast<u8>(userVersion);
    header[7] = static_cast<u8>(userVersion >> 8);
    store32(header + 16, mClassCount);
    store32(header + 20, static_cast<u32>(areaSize));
    putBytes(header, HEADER_SIZE);

    // Class area: offset table, records, name pool.
    u32 offset = static_cast<u32>(tableSize);
    for (u32 i = 0; i < mClassCount; ++i) {
        putU32(offset);
        offset += 8 + PROPERTY_RECORD_SIZE * mpSaveClasses[i].propertyCount;
    }
    const u32 nameBase = static_cast<u32>(tableSize + recordsSize);
    static constexpr u8 kZeros[16] = {};
    for (u32 i = 0; i < mClassCount; ++i) {
        const SaveClass& cls = mpSaveClasses[i];
        putU32(cls.id);
        putU32(cls.propertyCount);
        for (u32 k = 0; k < cls.propertyCount; ++k) {
            putU32(nameBase + cls.properties[k].nameOffset);
            putU32(cls.properties[k].descriptor);
            putBytes(kZeros, sizeof(kZeros));
        }
    }
    putBytes(mpNames, mNamesUsed);
    putBytes(kZeros, poolSize - mNamesUsed);

    // Objects take their indexes in writing order.
    mObjectCount = 0;
    if (mpHash != nullptr) std::memset(mpHash, 0, mHashSize * sizeof(u32));
    bool ok = writeObject(object, true, mode, classOverride) && !mFailed;
    const u32 objectCount = mObjectCount;
    releaseTables();

    patchU32(headerAt + 8, objectCount);
    writer.flush();
    // The stream must have taken every byte: a stream that refused a write
    // (a full memory block, say) stands short of where the data ends.
    if (stream->getPosition() != u64(headerAt) + mWritten) ok = false;
    mpWriter = nullptr;
    return ok;
}

void ZtSerializer::writeOwnerReference(const ZtProperty* entry) {
    if (entry == nullptr || entry->owner == nullptr) {
        putU32(NULL_REFERENCE);
        return;
    }
    const s32 index = findObjectIndex(entry->owner);
    const u32 objectIndex = index < 0 ? NO_OBJECT : static_cast<u32>(index);
    putU32((objectIndex << 16) | (findClassIndex(entry->owner) << 1));
}

bool ZtSerializer::writeElement(ZtProperty& p, u32 mode) {
    const u32 type = p.getType();
    switch (type) {
    case ZtProperty::TYPE_CLASS:
    case ZtProperty::TYPE_CLASSREF:
        return writeObject(p.getObject(), (p.type & ZtProperty::FLAG_BY_REFERENCE) == 0, mode, nullptr);
    case ZtProperty::TYPE_BOOL: putU8(p.getU8() != 0 ? 1 : 0); return true;
    case ZtProperty::TYPE_U8:
    case ZtProperty::TYPE_S8: putU8(p.getU8()); return true;
    case ZtProperty::TYPE_U16:
    case ZtProperty::TYPE_S16: {
        const u16 v = p.getU16();
        putBytes(&v, 2);
        return true;
    }
    case ZtProperty::TYPE_U32:
    case ZtProperty::TYPE_S32: putU32(p.getU32()); return true;
    case ZtProperty::TYPE_U64:
    case ZtProperty::TYPE_S64: {
        const u64 v = p.getU64();
        putBytes(&v, 8);
        return true;
    }
    case ZtProperty::TYPE_F32: {
        const f32 v = p.getF32();
        putBytes(&v, 4);
        return true;
    }
    case ZtProperty::TYPE_F64: {
        const f64 v = p.getF64();
        putBytes(&v, 8);
        return true;
    }
    case ZtProperty::TYPE_STRING:
    case ZtProperty::TYPE_CSTRING: putString(p.getString()); return true;
    case ZtProperty::TYPE_PROPERTY:
    case ZtProperty::TYPE_PROPERTYLIST: {
        ZtProperty buffer;
        const ZtProperty* entry =
            type == ZtProperty::TYPE_PROPERTY ? p.getProperty(&buffer) : p.getPropertyList(&buffer);
        writeOwnerReference(entry);
        putU8(entry != nullptr ? static_cast<u8>(entry->getType()) : 0);
        putString(entry != nullptr ? entry->name : "");
        return true;
    }
    case ZtProperty::TYPE_MATRIX33: {
        const ZtMatrix m = p.getAsMatrix();
        const f32 rows[kMatrix33Floats] = {m.m[0][0], m.m[0][1], 0, 0, m.m[1][0], m.m[1][1], 0, 0,
                                           m.m[3][0], m.m[3][1], 1, 0};
        putBytes(rows, sizeof(rows));
        return true;
    }
    case ZtProperty::TYPE_OSCILLATOR: {
        alignas(16) u8 buffer[ZtProperty::MAX_VALUE_SIZE] = {};
        ZtOscillator osc;
        const void* value = p.getValueAs(type, buffer);
        if (value != nullptr) std::memcpy(static_cast<void*>(&osc), value, sizeof(osc));
        u8 bytes[kOscillatorBytes];
        encodeOscillator(osc, bytes);
        putBytes(bytes, sizeof(bytes));
        return true;
    }
    default: break;
    }
    if (isCustomType(type)) {
        ZtPropertyHandler* handler = getPropertyHandler(type);
        ZtPropertyHandler::Pair pairs[ZtPropertyHandler::MAX_PAIRS] = {};
        u32 n = handler != nullptr ? handler->getValue(&p, pairs) : 0;
        if (n > ZtPropertyHandler::MAX_PAIRS) n = ZtPropertyHandler::MAX_PAIRS;
        putU8(static_cast<u8>(n));
        for (u32 i = 0; i < n; ++i) putString(pairs[i].value);
        return true;
    }
    // Every other type: the bytes the typed getter gives (zeros past what it
    // fills, or for a getter that gives nothing).
    const u32 size = getBinaryElementSize(type);
    alignas(16) u8 buffer[ZtProperty::MAX_VALUE_SIZE] = {};
    const void* value = p.getValueAs(type, buffer);
    putBytes(value != nullptr ? value : buffer, size);
    return true;
}

bool ZtSerializer::writeObject(ZtObject* object, bool bodyWanted, u32 mode, const ZtDTI* classOverride) {
    if (object == nullptr) {
        putU32(NULL_REFERENCE);
        return true;
    }
    const u32 classIndex = classOverride != nullptr ? 0 : findClassIndex(object);
    const s32 found = findObjectIndex(object);
    u32 index;
    bool body;
    if (found >= 0) {
        index = static_cast<u32>(found);
        body = bodyWanted && (mpObjects[index].word & BODY_WRITTEN) == 0;
    } else {
        index = mObjectCount < MAX_OBJECTS ? addObject(object) : NO_INDEX;
        if (index == NO_INDEX) {
            mFailed = true;
            return false;
        }
        body = bodyWanted;
    }
    // An object without a class record is read back as null without its
    // body, so no body is written for it either.
    if (classIndex == NO_CLASS) body = false;
    putU32((index << 16) | (classIndex << 1) | (body ? 1u : 0u));
    if (!body) return true;
    if (mDepth >= MAX_DEPTH) {
        mFailed = true;
        return false;
    }

    ++mDepth;
    const u32 sizeAt = mpWriter->getPosition();
    putU32(0);
    // Marked before the properties, so a cycle back to it is a reference.
    mpObjects[index].word |= BODY_WRITTEN;

    ZtPropertyList list;
    object->registerProperties(&list);
    const SaveClass& cls = mpSaveClasses[classIndex];
    // The body follows the class record: the object's selected properties
    // normally line up with it one for one; a property the record names but
    // this object does not have is stored with no elements.
    ZtProperty* live = list.getFirst();
    for (u32 r = 0; r < cls.propertyCount; ++r) {
        const SaveProperty& record = cls.properties[r];
        while (live != nullptr && !isBinarySelected(live->type, mode)) live = live->later;
        ZtProperty* p = nullptr;
        const u32 type = record.typeWord & ZtProperty::TYPE_MASK;
        if (live != nullptr && live->getType() == type && live->name != nullptr &&
            (live->name == record.name || std::strcmp(live->name, record.name) == 0)) {
            p = live;
            live = live->later;
        } else {
            p = list.find(static_cast<u16>(type), record.name);
        }
        const u32 count = p != nullptr ? elementCount(*p) : 0;
        putU32(count);
        for (u32 i = 0; i < count; ++i) {
            p->index = i;
            if (!writeElement(*p, mode)) {
                --mDepth;
                return false;
            }
        }
    }
    patchU32(sizeAt, mpWriter->getPosition() - sizeAt);
    --mDepth;
    return !mFailed;
}

// ===========================================================================
// Loading

ZtObject* ZtSerializer::loadBinary(ZtStream* stream, u16 userVersion, ZtObject* object) {
    if (stream == nullptr || !stream->isReadable()) return nullptr;
    ZtStreamReader reader(stream, READER_BUFFER);
    return readBinary(reader, userVersion, object);
}

bool ZtSerializer::fail() {
    mFailed = true;
    return false;
}

bool ZtSerializer::getByte(u8& value) {
    if (mPos >= mLimit) return fail();
    if (mpReader->getBuffered() == 0 && !mpReader->fill()) return fail();
    value = mpReader->readU8();
    ++mPos;
    return true;
}

bool ZtSerializer::getBytes(void* out, u32 size) {
    if (mFailed) return false;
    if (size > remaining()) return fail();
    const u32 got = size != 0 ? mpReader->read(out, size) : 0;
    mPos += got;
    return got == size || fail();
}

bool ZtSerializer::getU8(u8& value) { return getBytes(&value, 1); }

bool ZtSerializer::getU32(u32& value) {
    u8 bytes[4];
    if (!getBytes(bytes, 4)) return false;
    value = load32(bytes);
    return true;
}

bool ZtSerializer::skipBytes(u64 size) {
    if (mFailed) return false;
    if (size > remaining()) return fail();
    while (size != 0) {
        const u32 step = size > 0x40000000u ? 0x40000000u : static_cast<u32>(size);
        const u32 before = mpReader->getPosition();
        mpReader->skip(static_cast<s32>(step));
        const u32 moved = mpReader->getPosition() - before;
        mPos += moved;
        if (moved != step) return fail();
        size -= step;
    }
    return true;
}

bool ZtSerializer::getString(char* out, u32 size) {
    if (mFailed) return false;
    u32 stored = 0;
    for (;;) {
        u8 c;
        if (!getByte(c)) return false;
        if (c == 0) break;
        if (stored + 1 < size) out[stored++] = static_cast<char>(c);
    }
    if (size != 0) out[stored] = 0;
    return true;
}

bool ZtSerializer::readClassArea(u32 classCount, u32 areaSize) {
    // Class indexes have 15 bits and 0x7FFF means none.
    if (classCount > NO_CLASS || u64(classCount) * 4 > areaSize) return fail();
    if (areaSize > remaining()) return fail();
    mpClassArea = new (std::nothrow) u8[areaSize != 0 ? areaSize : 1];
    if (mpClassArea == nullptr) return fail();
    mClassAreaSize = areaSize;
    if (!getBytes(mpClassArea, areaSize)) return false;
    const u8* area = mpClassArea;

    // Every record must lie inside the area.
    u64 total = 0;
    for (u32 i = 0; i < classCount; ++i) {
        const u32 at = load32(area + 4 * i);
        if (at > areaSize || areaSize - at < 8) return fail();
        const u32 count = load32(area + at + 4) & 0x7FFF;
        if (u64(count) * PROPERTY_RECORD_SIZE > areaSize - at - 8) return fail();
        total += count;
    }
    mpLoadClasses = new (std::nothrow) LoadClass[classCount != 0 ? classCount : 1];
    mpLoadProperties = new (std::nothrow) LoadProperty[total != 0 ? total : 1];
    mpBindings = new (std::nothrow) Binding[total != 0 ? total : 1];
    if (mpLoadClasses == nullptr || mpLoadProperties == nullptr || mpBindings == nullptr) return fail();

    u32 next = 0;
    for (u32 i = 0; i < classCount; ++i) {
        const u32 at = load32(area + 4 * i);
        LoadClass& cls = mpLoadClasses[i];
        cls.dti = ZtDTI::findById(load32(area + at));
        cls.propertyCount = load32(area + at + 4) & 0x7FFF;
        cls.properties = mpLoadProperties + next;
        cls.bindings = mpBindings + next;
        cls.boundFor = nullptr;
        cls.perObject = false;
        next += cls.propertyCount;
        // A class the registry does not know fails the whole load.
        if (cls.dti == nullptr) return fail();
        for (u32 k = 0; k < cls.propertyCount; ++k) {
            const u8* record = area + at + 8 + k * PROPERTY_RECORD_SIZE;
            const u32 nameAt = load32(record);
            const u32 descriptor = load32(record + 4);
            if (nameAt >= areaSize || std::memchr(area + nameAt, 0, areaSize - nameAt) == nullptr) return fail();
            LoadProperty& p = cls.properties[k];
            p.name = reinterpret_cast<const char*>(area + nameAt);
            p.type = descriptor & 0xFF;
            p.elementSize = (descriptor >> 16) & 0x7FFF;
            cls.bindings[k].matched = false;
        }
    }
    mClassCount = classCount;
    return true;
}

ZtObject* ZtSerializer::readBinary(ZtStreamReader& reader, u16 userVersion, ZtObject* object) {
    ZtStream* stream = reader.getStream();
    if (stream == nullptr || !stream->isReadable()) return nullptr;
    releaseTables();
    mpReader = &reader;
    mFailed = false;
    mDepth = 0;
    mPos = 0;
    mStart = reader.getPosition();
    // Everything read is bounded by the stream's size where the stream
    // knows it, and by the enclosing body's size within a body.
    const u32 size = stream->getSize();
    mLimit = size != 0 && size >= mStart ? size - mStart : 0xFFFFFFFFu;

    ZtObject* root = nullptr;
    u8 header[HEADER_SIZE];
    if (getBytes(header, HEADER_SIZE) && std::memcmp(header, kMagic, 4) == 0 &&
        u32(header[4] | (header[5] << 8)) == BINARY_VERSION && u32(header[6] | (header[7] << 8)) == userVersion) {
        const u32 objectCount = load32(header + 8);
        const u32 classCount = load32(header + 16);
        const u32 areaSize = load32(header + 20);
        if (readClassArea(classCount, areaSize)) {
            // Every object of the table occurs at least once as a 4-byte word.
            if (objectCount > MAX_OBJECTS || u64(objectCount) * 4 > remaining()) {
                fail();
            } else if (!reserveObjects(objectCount) ||
                       (mpCreated = new (std::nothrow) Created[objectCount != 0 ? objectCount : 1]) == nullptr) {
                fail();
            } else {
                mObjectCount = objectCount;
                mCreatedCapacity = objectCount;
                mCreatedCount = 0;
                root = readObject(object);
            }
        }
    } else {
        mFailed = true;
    }
    cleanUpCreated(mFailed, root, object);
    if (mFailed) root = nullptr;
    releaseTables();
    mpReader = nullptr;
    return root;
}

void ZtSerializer::cleanUpCreated(bool failed, ZtObject* root, const ZtObject* callers) {
    // Objects the load made that nothing took are deleted again; after a
    // failure so is the root it made, which the caller never gets. Objects
    // stored in other objects are their holders' to keep or delete: none of
    // them goes with an object deleted here while its holder stays.
    // Held objects are marked first unless the root the load made goes too
    // (then what it owns goes with it).
    ZtOwnerScope scope(nullptr);
    bool rootCreated = false;
    for (u32 i = 0; i < mCreatedCount; ++i)
        if (mpCreated[i].object != nullptr && mpCreated[i].object == root) rootCreated = true;
    // A root the caller handed in stays the caller's, whatever the file
    // made the dropped objects hold.
    if (callers != nullptr) ZtOwnerScope::keep(callers);
    if (!failed || !rootCreated) {
        // An object whose one holder is dropped here is not kept: it goes
        // with that holder when the holder owns it (or stays, never twice).
        // Holders are made before what they hold, so one pass in creation
        // order sees each holder settled.
        std::vector<bool> dropped(mCreatedCount, false);
        for (u32 i = 0; i < mCreatedCount; ++i) {
            const Created& c = mpCreated[i];
            if (c.object == nullptr) continue;
            if (!c.attached || (failed && c.object == root)) dropped[i] = true;
            else if (c.holder >= 0 && u32(c.holder) < i && dropped[u32(c.holder)]) dropped[i] = true;
        }
        for (u32 i = 0; i < mCreatedCount; ++i)
            if (mpCreated[i].attached && !dropped[i]) ZtOwnerScope::keep(mpCreated[i].object);
    }
    for (u32 i = 0; i < mCreatedCount; ++i) {
        Created& c = mpCreated[i];
        if (c.object == nullptr) continue;
        if (!c.attached || (failed && c.object == root)) {
            ZtObject* object = c.object;
            c.object = nullptr;
            ZtOwnerScope::release(object);
        }
    }
}

bool ZtSerializer::skipBody() {
    u32 size;
    if (!getU32(size)) return false;
    if (size < 4) return fail();
    return skipBytes(size - 4);
}

bool ZtSerializer::skipOccurrence() {
    u32 word;
    if (!getU32(word)) return false;
    if (((word >> 1) & 0x7FFF) == NO_CLASS || (word & 1) == 0) return true;
    return skipBody();
}

ZtObject* ZtSerializer::readObject(ZtObject* target, const ZtDTI* expected) {
    const bool untaken = mUntakenNext;
    mUntakenNext = false;
    u32 word;
    if (!getU32(word)) return nullptr;
    const u32 classIndex = (word >> 1) & 0x7FFF;
    const u32 objectIndex = word >> 16;
    const bool hasBody = (word & 1) != 0;
    if (classIndex == NO_CLASS) return nullptr;
    if (classIndex >= mClassCount || objectIndex >= mObjectCount) {
        fail();
        return nullptr;
    }

    ObjectEntry& entry = mpObjects[objectIndex];
    if (target != nullptr && entry.object != target) {
        entry.object = target;
        entry.created = -1;
    }
    ZtObject* object = entry.object;
    s32 created = entry.created;
    LoadClass& cls = mpLoadClasses[classIndex];
    if (object == nullptr) {
        // Nothing is made that the holder could not keep.
        if (expected != nullptr && !cls.dti->isKindOf(expected)) {
            if (hasBody) skipBody();
            return nullptr;
        }
        if (!cls.dti->isAbstract()) object = cls.dti->newInstance(0);
        if (object == nullptr || mCreatedCount >= mCreatedCapacity) {
            delete object;
            if (hasBody) skipBody();
            return nullptr;
        }
        created = static_cast<s32>(mCreatedCount++);
        mpCreated[created] = {object, false, HOLDER_NONE};
        entry.object = object;
        entry.created = created;
    } else if (!object->isKindOf(cls.dti) || (expected != nullptr && !object->isKindOf(expected))) {
        if (hasBody) skipBody();
        return nullptr;
    }

    if (hasBody) {
        if (mDepth >= MAX_DEPTH) {
            fail();
            return nullptr;
        }
        u32 bodySize;
        if (!getU32(bodySize)) return nullptr;
        if (bodySize < 4 || bodySize - 4 > remaining()) {
            fail();
            return nullptr;
        }
        const u32 outerLimit = mLimit;
        mLimit = mPos + (bodySize - 4);
        ++mDepth;
        // What the body hands out is held by this object when the load made
        // it; by the object being read around it when this is an object the
        // holder gave as the target (a member of that one); else by an
        // object the load keeps.
        const s32 outerReading = mReadingCreated;
        mReadingCreated = created >= 0 ? created : target != nullptr && object == target ? outerReading : HOLDER_KEPT;

        // The record is bound once per load; an object of another class (a
        // derived target), or a class whose properties live outside its
        // objects, gets a binding of its own for this body.
        const ZtDTI* live = object->getDTI();
        Binding* bindings = cls.bindings;
        Binding* own = nullptr;
        if (cls.boundFor == nullptr) {
            cls.perObject = bindClass(cls, object, cls.bindings);
            cls.boundFor = live;
        } else if (cls.boundFor != live || cls.perObject) {
            own = new (std::nothrow) Binding[cls.propertyCount != 0 ? cls.propertyCount : 1];
            if (own == nullptr) fail();
            else {
                bindClass(cls, object, own);
                bindings = own;
            }
        }
        for (u32 r = 0; r < cls.propertyCount && !mFailed; ++r) {
            const LoadProperty& record = cls.properties[r];
            const Binding& binding = bindings[r];
            if (!binding.matched) skipValue(record);
            else if (binding.live.isAccessor()) readValueAccessor(object, record, binding);
            else readValueDirect(object, record, binding);
        }
        delete[] own;
        mReadingCreated = outerReading;
        --mDepth;
        // A body may end with bytes no stored property used.
        if (!mFailed && mPos < mLimit) skipBytes(mLimit - mPos);
        mLimit = outerLimit;
        if (mFailed) return nullptr;
    }
    if (created >= 0 && !untaken) {
        Created& c = mpCreated[created];
        c.attached = true;
        // One holder is noted; a second one, or one the load did not make,
        // keeps the object whatever happens to the first.
        if (c.holder == HOLDER_NONE) c.holder = mReadingCreated;
        else if (c.holder != mReadingCreated) c.holder = HOLDER_KEPT;
    }
    return object;
}

bool ZtSerializer::bindClass(const LoadClass& cls, ZtObject* object, Binding* out) {
    ZtPropertyList list;
    object->registerProperties(&list);
    const ZtDTI* record = object->getDTI();
    const intptr_t size = record != nullptr ? static_cast<intptr_t>(record->getSize()) : 0;
    const intptr_t base = addressOf(object);
    bool perObject = false;
    for (u32 r = 0; r < cls.propertyCount; ++r) {
        const LoadProperty& stored = cls.properties[r];
        Binding& b = out[r];
        b.matched = false;
        // Types without an encoding, and fixed-size records whose element
        // size is not the type's, cannot be read into anything: skipped.
        if (!hasBinaryEncoding(stored.type)) continue;
        if (!isVariableType(stored.type) && stored.elementSize != getBinaryElementSize(stored.type)) continue;
        const ZtProperty* live = list.find(static_cast<u16>(stored.type), stored.name);
        if (live == nullptr) continue;
        if (!live->isAccessor() && live->address == nullptr) continue;
        b.live = *live;
        b.live.index = 0;
        b.live.later = nullptr;
        b.live.earlier = nullptr;
        b.ownerOffset = addressOf(live->owner) - base;
        b.addressOffset = live->isAccessor() ? 0 : addressOf(live->address) - base;
        if (b.ownerOffset < 0 || b.ownerOffset >= size) perObject = true;
        if (!live->isAccessor() && (b.addressOffset < 0 || b.addressOffset >= size)) perObject = true;
        b.matched = true;
    }
    return perObject;
}

ZtProperty ZtSerializer::boundProperty(const Binding& binding, ZtObject* object) {
    ZtProperty p = binding.live;
    const intptr_t base = addressOf(object);
    p.owner = reinterpret_cast<ZtObject*>(static_cast<uintptr_t>(base + binding.ownerOffset));
    if (!p.isAccessor()) p.address = reinterpret_cast<void*>(static_cast<uintptr_t>(base + binding.addressOffset));
    return p;
}

bool ZtSerializer::readCount(const LoadProperty& record, u32& count) {
    if (!getU32(count)) return false;
    // Counts are untrusted: each element needs its bytes in the body.
    if (u64(count) * minElementBytes(record.type, record.elementSize) > remaining()) return fail();
    return true;
}

bool ZtSerializer::skipValue(const LoadProperty& record) {
    u32 count;
    if (!readCount(record, count)) return false;
    const u32 type = record.type;
    if (isObjectType(type)) {
        for (u32 i = 0; i < count; ++i)
            if (!skipOccurrence()) return false;
        return true;
    }
    if (isTextType(type)) {
        for (u32 i = 0; i < count; ++i)
            if (!getString(mString, sizeof(mString))) return false;
        return true;
    }
    if (isReferenceType(type)) {
        for (u32 i = 0; i < count; ++i) {
            u32 word;
            u8 byte;
            if (!getU32(word) || !getU8(byte) || !getString(mString, sizeof(mString))) return false;
        }
        return true;
    }
    if (isCustomType(type)) {
        for (u32 i = 0; i < count; ++i) {
            u32 n;
            if (!readCustom(n)) return false;
        }
        return true;
    }
    return skipBytes(u64(count) * record.elementSize);
}

bool ZtSerializer::readPropertyReference(ZtProperty* found) {
    u32 word;
    u8 type;
    if (!getU32(word) || !getU8(type) || !getString(mString, sizeof(mString))) return false;
    const u32 classIndex = (word >> 1) & 0x7FFF;
    const u32 objectIndex = word >> 16;
    if (classIndex == NO_CLASS || objectIndex >= mObjectCount) return false;
    ZtObject* owner = mpObjects[objectIndex].object;
    if (owner == nullptr) return false;
    ZtPropertyList list;
    owner->registerProperties(&list);
    const ZtProperty* entry = list.find(type, mString);
    if (entry == nullptr) return false;
    // The element now refers to the owner: it is no longer the load's to drop.
    const s32 created = mpObjects[objectIndex].created;
    if (created >= 0) {
        mpCreated[created].attached = true;
        mpCreated[created].holder = HOLDER_KEPT;
    }
    *found = *entry;
    found->later = nullptr;
    found->earlier = nullptr;
    return true;
}

bool ZtSerializer::readCustom(u32& pairCount) {
    u8 n;
    if (!getU8(n)) return false;
    // Four texts are kept; any further ones are read and dropped.
    for (u32 j = 0; j < n; ++j) {
        char* slot = j < SLOT_COUNT ? mSlots[j] : mString;
        const u32 size = j < SLOT_COUNT ? SLOT_SIZE : static_cast<u32>(sizeof(mString));
        if (!getString(slot, size)) return false;
    }
    pairCount = n < SLOT_COUNT ? n : SLOT_COUNT;
    return true;
}

bool ZtSerializer::readOscillator(ZtOscillator* out) {
    u8 bytes[kOscillatorBytes];
    if (!getBytes(bytes, sizeof(bytes))) return false;
    decodeOscillator(bytes, *out);
    return true;
}

bool ZtSerializer::readValueDirect(ZtObject* object, const LoadProperty& record, const Binding& binding) {
    ZtProperty p = boundProperty(binding, object);
    u32 count;
    if (!readCount(record, count)) return false;
    const u32 type = record.type;
    // Elements beyond the member's own are read and not kept.
    const u32 room = p.isArray() ? p.count : 1;
    const u32 kept = count < room ? count : room;

    switch (type) {
    case ZtProperty::TYPE_CLASS:
    case ZtProperty::TYPE_CLASSREF:
        for (u32 i = 0; i < count; ++i) {
            // An element with no slot is skipped like an unmatched value.
            if (i >= kept) {
                if (!skipOccurrence()) return false;
                continue;
            }
            p.index = i;
            ZtObject* current = p.getObject();
            if (type == ZtProperty::TYPE_CLASS) {
                // The element is the embedded object itself.
                if (current != nullptr) readObject(current);
                else skipOccurrence();
            } else {
                ZtObject* result = readObject(current, p.objectClass);
                if (!mFailed) p.setObject(result);
            }
            if (mFailed) return false;
        }
        return true;
    case ZtProperty::TYPE_BOOL:
        for (u32 i = 0; i < count; ++i) {
            u8 v;
            if (!getU8(v)) return false;
            if (i >= kept) continue;
            p.index = i;
            p.setU8(v != 0 ? 1 : 0);
        }
        return true;
    case ZtProperty::TYPE_STRING:
        for (u32 i = 0; i < count; ++i) {
            if (!getString(mString, sizeof(mString))) return false;
            if (i >= kept) continue;
            p.index = i;
            p.setString(ZtString(mString));
        }
        return true;
    case ZtProperty::TYPE_CSTRING:
        // A cstring member points at text owned elsewhere: the stored text
        // is read and the member left as it is.
        for (u32 i = 0; i < count; ++i)
            if (!getString(mString, sizeof(mString))) return false;
        return true;
    case ZtProperty::TYPE_PROPERTY:
    case ZtProperty::TYPE_PROPERTYLIST:
        for (u32 i = 0; i < count; ++i) {
            ZtProperty found;
            const bool resolved = readPropertyReference(&found);
            if (mFailed) return false;
            if (!resolved) continue;
            p.index = i;
            if (type == ZtProperty::TYPE_PROPERTYLIST) p.setPropertyList(&found);
            else if (i < kept) p.setProperty(&found);
        }
        return true;
    case ZtProperty::TYPE_OSCILLATOR:
        for (u32 i = 0; i < count; ++i) {
            ZtOscillator osc;
            if (!readOscillator(&osc)) return false;
            if (i >= kept) continue;
            p.index = i;
            p.setValueAs(type, &osc);
        }
        return true;
    default: break;
    }
    if (isCustomType(type)) {
        ZtPropertyHandler* handler = getPropertyHandler(p.type);
        for (u32 i = 0; i < count; ++i) {
            u32 n;
            if (!readCustom(n)) return false;
            if (i >= kept || handler == nullptr) continue;
            ZtPropertyHandler::Pair pairs[SLOT_COUNT];
            for (u32 j = 0; j < n; ++j) pairs[j] = {"", mSlots[j]};
            p.index = i;
            handler->setValue(&p, pairs, n);
        }
        return true;
    }
    // Fixed-size values: one block straight into the member.
    if (!getBytes(p.address, kept * record.elementSize)) return false;
    return skipBytes(u64(count - kept) * record.elementSize);
}

bool ZtSerializer::readValueAccessor(ZtObject* object, const LoadProperty& record, const Binding& binding) {
    ZtProperty p = boundProperty(binding, object);
    u32 count;
    if (!readCount(record, count)) return false;
    const u32 type = record.type;
    if (p.isArray()) p.setCount(count);
    for (u32 i = 0; i < count; ++i) {
        p.index = i;
        switch (type) {
        case ZtProperty::TYPE_CLASS:
        case ZtProperty::TYPE_CLASSREF: {
            mUntakenNext = p.setter == nullptr;
            ZtObject* result = readObject(p.getObject(), p.objectClass);
            if (mFailed) return false;
            p.setObject(result);
            continue;
        }
        case ZtProperty::TYPE_BOOL:
        case ZtProperty::TYPE_U8:
        case ZtProperty::TYPE_S8: {
            u8 v;
            if (!getU8(v)) return false;
            p.setU8(type == ZtProperty::TYPE_BOOL ? (v != 0 ? 1 : 0) : v);
            continue;
        }
        case ZtProperty::TYPE_U16:
        case ZtProperty::TYPE_S16: {
            u16 v;
            if (!getBytes(&v, 2)) return false;
            p.setU16(v);
            continue;
        }
        case ZtProperty::TYPE_U32:
        case ZtProperty::TYPE_S32: {
            u32 v;
            if (!getU32(v)) return false;
            p.setU32(v);
            continue;
        }
        case ZtProperty::TYPE_U64:
        case ZtProperty::TYPE_S64: {
            u64 v;
            if (!getBytes(&v, 8)) return false;
            p.setU64(v);
            continue;
        }
        case ZtProperty::TYPE_F32: {
            f32 v;
            if (!getBytes(&v, 4)) return false;
            p.setF32(v);
            continue;
        }
        case ZtProperty::TYPE_F64: {
            f64 v;
            if (!getBytes(&v, 8)) return false;
            p.setF64(v);
            continue;
        }
        case ZtProperty::TYPE_STRING:
        case ZtProperty::TYPE_CSTRING: {
            if (!getString(mString, sizeof(mString))) return false;
            const ZtString text(mString);
            if (type == ZtProperty::TYPE_STRING) p.setString(text);
            else p.setCString(text);
            continue;
        }
        case ZtProperty::TYPE_PROPERTY:
        case ZtProperty::TYPE_PROPERTYLIST: {
            ZtProperty found;
            const bool resolved = readPropertyReference(&found);
            if (mFailed) return false;
            if (!resolved) continue;
            if (type == ZtProperty::TYPE_PROPERTY) p.setProperty(&found);
            else p.setPropertyList(&found);
            continue;
        }
        case ZtProperty::TYPE_MATRIX33: {
            f32 a[kMatrix33Floats];
            if (!getBytes(a, sizeof(a))) return false;
            ZtMatrix m = ZtMatrix::identity();
            m.setRow(0, {a[0], a[1], 0, 0});
            m.setRow(1, {a[4], a[5], 0, 0});
            m.setRow(2, {0, 0, 1, 0});
            m.setRow(3, {a[8], a[9], 0, 1});
            p.setFromMatrix(m);
            continue;
        }
        case ZtProperty::TYPE_OSCILLATOR: {
            ZtOscillator osc;
            if (!readOscillator(&osc)) return false;
            p.setValueAs(type, &osc);
            continue;
        }
        default: break;
        }
        if (isCustomType(type)) {
            u32 n;
            if (!readCustom(n)) return false;
            ZtPropertyHandler* handler = getPropertyHandler(p.type);
            if (handler == nullptr) continue;
            ZtPropertyHandler::Pair pairs[SLOT_COUNT];
            for (u32 j = 0; j < n; ++j) pairs[j] = {"", mSlots[j]};
            handler->setValue(&p, pairs, n);
            continue;
        }
        alignas(16) u8 buffer[ZtProperty::MAX_VALUE_SIZE] = {};
        if (!getBytes(buffer, record.elementSize)) return false;
        p.setValueAs(type, buffer);
    }
    return true;
}
