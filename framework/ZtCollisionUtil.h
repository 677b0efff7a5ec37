#pragma once
// The collision library's own registered containers and holders.
//
// They carry reflected properties, so collision data built from them can be
// stored in property documents and edited by tools: an array whose element
// class is selectable, class selectors, a class-record holder, a doubly
// linked list of owned objects, a tree, a data-buffer holder and a family of
// named function holders. Each allocates from the memory category of its
// own type record.

#include "framework/ZtArray.h"
#include "framework/ZtDtiSelecter.h"
#include "framework/ZtObject.h"
#include "framework/ZtString.h"
#include "framework/ZtTree.h"

namespace ZtCollisionUtil {

// Pointer array with a class selector; the collision arrays derive from it.
class ZtArrayEx : public ZtArray {
    ZT_OBJECT(ZtArrayEx)

public:
    ZtArrayEx() = default;
    // ZtArray's destructor deletes the elements of an owning array and
    // returns the pointer buffer.
    ~ZtArrayEx() override = default;

    void registerProperties(ZtPropertyList* list) override;

    // Stores `value` in slot `index`; ignored when index is not below the
    // element count.
    virtual void setAt(ZtObject* value, u32 index);
    // Element `index`; null when index is not below the element count.
    virtual ZtObject* getAt(u32 index) const;

    // Class name of element 0; the empty text for an empty array or a null
    // element 0.
    const char* getArrayDtiName() const;

    ::ZtDtiSelecter mSelecter;
    u32 mReserved[2] = {0, 0};

private:
    void setLengthValue(u32 count) { resize(count); }
    void setArrayDtiName(const ZtString&) {}
};

class ZtDtiSelecterIntermediate : public ::ZtDtiSelecter {
    ZT_OBJECT(ZtDtiSelecterIntermediate)

public:
    ZtDtiSelecterIntermediate() = default;
};

class ZtDtiSelecter : public ZtDtiSelecterIntermediate {
    ZT_OBJECT(ZtDtiSelecter)

public:
    ZtDtiSelecter() = default;
};

// Holds one class type record (none after construction).
class ZtDtiObject : public ZtObject {
    ZT_OBJECT(ZtDtiObject)

public:
    ZtDtiObject() = default;

    void registerProperties(ZtPropertyList* list) override;

    // The record's class name; the empty text when none.
    const char* getDtiName() const;
    // Looks the name up in the class registry (none when no class has it).
    void setDtiName(const ZtString& name);
    // The record's class id; 0 when none.
    u32 getDtiId() const { return idOfRecord(mpDti); }
    // Looks the id up (none for 0 or an unknown id).
    void setDtiId(u32 id) { mpDti = recordFromId(id); }

    // Conversions between a class id and its record.
    static ZtDTI* recordFromId(u32 id) { return id != 0 ? ZtDTI::findById(id) : nullptr; }
    static u32 idOfRecord(const ZtDTI* record) { return record != nullptr ? record->getId() : 0; }

    ZtDTI* mpDti = nullptr;
};

class ZtTreeDTI : public ZtTree {
    ZT_OBJECT(ZtTreeDTI)

public:
    ZtTreeDTI() = default;
};

class ZtListElement;

// Doubly linked list of elements; an auto-deleting list deletes its first
// element, which takes the rest of the chain with it.
class ZtList : public ZtObject {
    ZT_OBJECT(ZtList)

public:
    ZtList() = default;
    ~ZtList() override;
    ZtList(const ZtList&) = delete;
    ZtList& operator=(const ZtList&) = delete;

    void registerProperties(ZtPropertyList* list) override;

    ZtListElement* mpRoot = nullptr;
    ZtListElement* mpTail = nullptr;
    u8 mFlgAutoDelete = 0;
};

class ZtListElement : public ZtObject {
    ZT_OBJECT(ZtListElement)

public:
    ZtListElement() = default;
    // An auto-deleting element deletes its object and then the rest of the
    // chain after it.
    ~ZtListElement() override;
    ZtListElement(const ZtListElement&) = delete;
    ZtListElement& operator=(const ZtListElement&) = delete;

    void registerProperties(ZtPropertyList* list) override;

    ZtString mName;
    ZtObject* mpObject = nullptr;
    ZtListElement* mpNext = nullptr;
    ZtListElement* mpBack = nullptr;
    u8 mFlgAutoDelete = 1;
};

// A block of bytes from the class's allocator.
class ZtDataBuffer : public ZtObject {
    ZT_OBJECT(ZtDataBuffer)

public:
    ZtDataBuffer() = default;
    ~ZtDataBuffer() override { release(); }
    ZtDataBuffer(const ZtDataBuffer&) = delete;
    ZtDataBuffer& operator=(const ZtDataBuffer&) = delete;

    // Replaces the buffer by `size` zeroed bytes; false (and no buffer) when
    // they cannot be had or size is 0.
    bool allocate(u32 size);
    // Frees the buffer.
    void release();

    void* mpBuffer = nullptr;
    u32 mSize = 0;
};

// Name and owner shared by the function holders; Self is the registered
// class whose heap holds the name.
template <class Self>
class ZtFuncHolder : public ZtObject {
public:
    ZtFuncHolder() = default;
    ~ZtFuncHolder() override { setName(nullptr); }
    ZtFuncHolder(const ZtFuncHolder&) = delete;
    ZtFuncHolder& operator=(const ZtFuncHolder&) = delete;

    void registerProperties(ZtPropertyList* list) override;

    // Own copy of `text` (length + 1 bytes, 16-byte aligned, from the
    // class's heap); an empty or null text leaves no name.
    void setName(const char* text);
    // The name; null when there is none.
    const char* getName() const { return mpName; }

    char* mpName = nullptr;
    ZtObject* mpOwner = nullptr;

private:
    const char* getNameValue() const { return mpName != nullptr ? mpName : ""; }
    void setNameValue(const ZtString& text) { setName(text.c_str()); }
};

class ZtFuncBase : public ZtFuncHolder<ZtFuncBase> {
    ZT_OBJECT(ZtFuncBase)

public:
    ZtFuncBase() = default;
};

class ZtFunc : public ZtFuncHolder<ZtFunc> {
    ZT_OBJECT(ZtFunc)

public:
    ZtFunc() = default;
    void* mpFunction = nullptr;
};

class ZtFunc32 : public ZtFuncHolder<ZtFunc32> {
    ZT_OBJECT(ZtFunc32)

public:
    ZtFunc32() = default;
    void* mpFunction = nullptr;
    u32 mArgument = 0;
};

class ZtFunc32X2 : public ZtFuncHolder<ZtFunc32X2> {
    ZT_OBJECT(ZtFunc32X2)

public:
    ZtFunc32X2() = default;
    void* mpFunction = nullptr;
    u32 mArgument[2] = {0, 0};
};

class ZtFuncPtr : public ZtFuncHolder<ZtFuncPtr> {
    ZT_OBJECT(ZtFuncPtr)

public:
    ZtFuncPtr() = default;
    void* mpFunction = nullptr;
};

class ZtFuncPtr32 : public ZtFuncHolder<ZtFuncPtr32> {
    ZT_OBJECT(ZtFuncPtr32)

public:
    ZtFuncPtr32() = default;
    void* mpFunction = nullptr;
};

} // namespace ZtCollisionUtil
