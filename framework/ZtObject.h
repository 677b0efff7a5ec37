#pragma once
// Root object of every registered class, and the registration macros.
//
// A registered class writes ZT_OBJECT(Class) in its body and
// ZT_DEFINE_CLASS(Class, Parent, id, kind) in its source file. That gives it
// a type record, getDTI, and operator new/delete on the allocator of the
// class's memory category.

#include "framework/ZtDTI.h"
#include "framework/ZtTypes.h"

#include <type_traits>

class ZtPropertyList;
class ZtObjectDTI;

class ZtObject {
public:
    constexpr ZtObject() = default;
    virtual ~ZtObject();

    // Hook called by the property code with a record whose first field is a
    // property name. The root returns 0.
    virtual u32 propertyHook(void* record);
    virtual bool isAlive();
    // Adds the class's reflected members to `list`, parent's first.
    virtual void registerProperties(ZtPropertyList* list);
    virtual ZtDTI* getDTI() const;

    // True when the object's class is `record`'s class or derives from it.
    bool isKindOf(const ZtDTI* record) const;
    // This object when isKindOf(record), else null.
    ZtObject* dynamicCast(const ZtDTI* record) { return isKindOf(record) ? this : nullptr; }
    const ZtObject* dynamicCast(const ZtDTI* record) const { return isKindOf(record) ? this : nullptr; }

    static ZtObjectDTI DTI;
};

// ZtObject's record: abstract in the tree, but its newInstance builds a bare
// ZtObject on the category-1 allocator.
class ZtObjectDTI final : public ZtDTI {
public:
    ZtObjectDTI();
};

// Typed kind test through the type records: the object as T*, or null.
template <class T>
T* ztCast(ZtObject* object) {
    return (object && object->isKindOf(&T::DTI)) ? static_cast<T*>(object) : nullptr;
}
template <class T>
const T* ztCast(const ZtObject* object) {
    return (object && object->isKindOf(&T::DTI)) ? static_cast<const T*>(object) : nullptr;
}

// Members every registered class gets. Allocation failure gives null (the
// allocation functions are noexcept, so a new-expression yields null instead
// of constructing).
#define ZT_OBJECT(Class)                                                                                 \
public:                                                                                                  \
    static ZtDTIT<Class> DTI;                                                                            \
    ZtDTI* getDTI() const override { return &DTI; }                                                      \
    static void* operator new(size_t size) noexcept {                                                    \
        return ztClassAlloc(&DTI, size, alignof(Class) > 16 ? u32(alignof(Class)) : 16u);                \
    }                                                                                                    \
    static void* operator new(size_t, void* where) noexcept { return where; }                            \
    static void operator delete(void* p) noexcept { ztClassFree(&DTI, p); }                              \
    static void operator delete(void*, void*) noexcept {}                                                \
    friend class ZtDTIT<Class>;                                                                          \
                                                                                                         \
private:

// Defines the record of `Class` with parent `Parent` (a registered class),
// class id `id` (0: computed from the name) and kind bits `kind`.
#define ZT_DEFINE_CLASS(Class, Parent, id, kind) \
    ZtDTIT<Class> Class::DTI(#Class, &Parent::DTI, sizeof(Class), (id), (kind), 0)
// The same for a class whose record hangs directly under the root record.
#define ZT_DEFINE_ROOT_CLASS(Class, id, kind) ZtDTIT<Class> Class::DTI(#Class, nullptr, sizeof(Class), (id), (kind), 0)

// Allocation through a record's category allocator (the per-class
// operator new and delete).
inline void* ztClassAlloc(const ZtDTI* record, size_t size, u32 alignment) noexcept;
inline void ztClassFree(const ZtDTI* record, void* p) noexcept;

template <class T>
ZtObject* ZtDTIT<T>::create(ZtDTI* record, u32) {
    if constexpr (!std::is_abstract_v<T> && requires { ::new (static_cast<void*>(nullptr)) T(); }) {
        if (record->isAbstract()) return nullptr;
        void* memory = ztClassAlloc(record, record->getSize(), 16);
        if (memory == nullptr) return nullptr;
        return ::new (memory) T();
    } else {
        return nullptr;
    }
}

// Every user of the object model also sees the allocator interface.
#include "framework/ZtAllocator.h"
