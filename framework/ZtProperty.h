#pragma once
// Property entries and typed value access.
//
// A ZtProperty describes one reflected value of an object: its name, its type
// word, the owner and where the value lives. A direct property points at the
// member (the first element of a member array); an accessor property holds
// functions that are called on the owner. The typed operations read and
// write the value by type, convert between related types, copy values from
// one property to another, manage array lengths and call events.
//
// Accessor functions are kept as ZtPropertyFn thunks: one uniform signature
// that takes the owner and a call frame. The thunks are generated from the
// owner's member functions (or from plain functions taking the owner pointer
// first) by getterFn / setterFn, so that any getter or setter signature the
// registration uses is called with its own argument and result types.

#include "framework/ZtMatrix.h"
#include "framework/ZtObject.h"
#include "framework/ZtTypes.h"
#include "framework/ZtVector.h"

#include <cstddef>
#include <tuple>
#include <type_traits>

class ZtString;
class ZtTime;

// Colour conversions. A colour holds red in bits 0-7, green 8-15, blue 16-23
// and alpha 24-31.
ZtVector4 colorToFloat4(u32 colour);
// Components above 1.0 give 255, components below 0 (and NaN) give 0.
u32 float4ToColor(const ZtVector4& value);

// Call frame handed to accessor thunks. Integers travel in `u` (narrow values
// in the low bits), floats in both `f` and `d`, texts, value pointers and
// string handles in `p`, objects in `object`; `out` is a getter's buffer and
// `index` the element index.
struct ZtPropertyCall {
    u64 u = 0;
    f64 d = 0;
    f32 f = 0;
    u32 index = 0;
    const void* p = nullptr;
    ZtObject* object = nullptr;
    void* out = nullptr;
};

using ZtPropertyFn = void (*)(ZtObject* owner, ZtPropertyCall& call);

namespace ztproperty_detail {

template <class F>
struct FnTraits;
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...)> {
    using Ret = R;
    using Owner = C;
    using Args = std::tuple<A...>;
    static constexpr bool kMember = true;
};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) noexcept> : FnTraits<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const> : FnTraits<R (C::*)(A...)> {
    using Owner = const C;
};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const noexcept> : FnTraits<R (C::*)(A...) const> {};
template <class R, class C, class... A>
struct FnTraits<R (*)(C*, A...)> {
    using Ret = R;
    using Owner = C;
    using Args = std::tuple<A...>;
    static constexpr bool kMember = false;
};
template <class R, class C, class... A>
struct FnTraits<R (*)(C*, A...) noexcept> : FnTraits<R (*)(C*, A...)> {};

template <class>
inline constexpr bool kUnsupported = false;

// Object classes travel as ZtObject pointers; every other pointer as `p`.
template <class P>
inline constexpr bool kIsObject = std::is_base_of_v<ZtObject, std::remove_cv_t<P>>;

// The type record an object must be a kind of to be held as a P*; null for
// ZtObject itself, which takes any object.
template <class P>
const ZtDTI* classRecordOf() {
    if constexpr (std::is_same_v<std::remove_cv_t<P>, ZtObject>) {
        return nullptr;
    } else {
        return &std::remove_cv_t<P>::DTI;
    }
}

// The type record of what a pointer type V points at, when V is an object
// pointer; null for anything else.
template <class V>
const ZtDTI* objectClassOf() {
    using T = std::remove_cvref_t<V>;
    if constexpr (std::is_pointer_v<T>) {
        if constexpr (kIsObject<std::remove_pointer_t<T>>) return classRecordOf<std::remove_pointer_t<T>>();
    }
    return nullptr;
}

template <class A>
A argFrom(const ZtPropertyCall& c) {
    using V = std::remove_cvref_t<A>;
    if constexpr (std::is_same_v<V, bool>) {
        return c.u != 0;
    } else if constexpr (std::is_enum_v<V> || std::is_integral_v<V>) {
        return static_cast<V>(c.u);
    } else if constexpr (std::is_same_v<V, f32>) {
        return c.f;
    } else if constexpr (std::is_same_v<V, f64>) {
        return c.d;
    } else if constexpr (std::is_pointer_v<V>) {
        using P = std::remove_pointer_t<V>;
        if constexpr (kIsObject<P>) {
            // An object of another class never reaches a typed parameter: the
            // setter gets null instead.
            const ZtDTI* record = classRecordOf<P>();
            ZtObject* object = c.object;
            if (object != nullptr && record != nullptr && !object->isKindOf(record)) object = nullptr;
            return static_cast<V>(object);
        } else {
            return static_cast<V>(const_cast<void*>(c.p));
        }
    } else if constexpr (std::is_lvalue_reference_v<A> && std::is_const_v<std::remove_reference_t<A>>) {
        // A value passed by const reference: `p` points at it (a ZtString
        // for string setters, the value for compound setters).
        return *static_cast<const V*>(c.p);
    } else {
        static_assert(kUnsupported<A>, "unsupported accessor parameter type");
    }
}

template <class R, class V>
void storeResult(ZtPropertyCall& c, V&& value) {
    using T = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<T, bool>) {
        c.u = value ? 1 : 0;
    } else if constexpr (std::is_enum_v<T>) {
        c.u = static_cast<u64>(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_integral_v<T>) {
        c.u = static_cast<u64>(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        c.f = static_cast<f32>(value);
        c.d = static_cast<f64>(value);
    } else if constexpr (std::is_pointer_v<T>) {
        using P = std::remove_pointer_t<T>;
        if constexpr (kIsObject<P>) {
            c.object = const_cast<std::remove_cv_t<P>*>(value);
        } else {
            c.p = value;
        }
    } else if constexpr (std::is_lvalue_reference_v<R> && requires { value.c_str(); }) {
        // A string returned by reference: its characters.
        c.p = value.c_str();
    } else if constexpr (std::is_lvalue_reference_v<R>) {
        // A compound value returned by reference: its address.
        c.p = &value;
    } else {
        static_assert(kUnsupported<R>, "unsupported accessor result type (return compound values by pointer)");
    }
}

template <auto F, class... A>
void invokeAndStore(ZtObject* owner, ZtPropertyCall& c, A&&... args) {
    using T = FnTraits<decltype(F)>;
    auto* object = static_cast<typename T::Owner*>(owner);
    if constexpr (std::is_void_v<typename T::Ret>) {
        if constexpr (T::kMember) {
            (object->*F)(std::forward<A>(args)...);
        } else {
            F(object, std::forward<A>(args)...);
        }
    } else {
        if constexpr (T::kMember) {
            decltype(auto) r = (object->*F)(std::forward<A>(args)...);
            storeResult<typename T::Ret>(c, r);
        } else {
            decltype(auto) r = F(object, std::forward<A>(args)...);
            storeResult<typename T::Ret>(c, r);
        }
    }
}

// Getter forms: (), (index), (out), (out, index).
template <auto F>
void getterThunk(ZtObject* owner, ZtPropertyCall& c) {
    using Args = typename FnTraits<decltype(F)>::Args;
    constexpr size_t n = std::tuple_size_v<Args>;
    if constexpr (n == 0) {
        invokeAndStore<F>(owner, c);
    } else if constexpr (n == 1) {
        using A0 = std::tuple_element_t<0, Args>;
        if constexpr (std::is_pointer_v<A0>) {
            invokeAndStore<F>(owner, c, static_cast<A0>(c.out));
        } else {
            invokeAndStore<F>(owner, c, static_cast<A0>(c.index));
        }
    } else if constexpr (n == 2) {
        using A0 = std::tuple_element_t<0, Args>;
        using A1 = std::tuple_element_t<1, Args>;
        invokeAndStore<F>(owner, c, static_cast<A0>(c.out), static_cast<A1>(c.index));
    } else {
        static_assert(n <= 2, "a getter takes at most an out buffer and an index");
    }
}

// Setter forms: (), (value), (value, index).
template <auto F>
void setterThunk(ZtObject* owner, ZtPropertyCall& c) {
    using Args = typename FnTraits<decltype(F)>::Args;
    constexpr size_t n = std::tuple_size_v<Args>;
    if constexpr (n == 0) {
        invokeAndStore<F>(owner, c);
    } else if constexpr (n == 1) {
        invokeAndStore<F>(owner, c, argFrom<std::tuple_element_t<0, Args>>(c));
    } else if constexpr (n == 2) {
        using A1 = std::tuple_element_t<1, Args>;
        invokeAndStore<F>(owner, c, argFrom<std::tuple_element_t<0, Args>>(c), static_cast<A1>(c.index));
    } else {
        static_assert(n <= 2, "a setter takes at most a value and an index");
    }
}

// The class a setter's value parameter points at (null when the setter
// takes no object pointer, or is missing).
template <auto F>
const ZtDTI* setterObjectClass() {
    if constexpr (std::is_null_pointer_v<decltype(F)>) {
        return nullptr;
    } else {
        using Args = typename FnTraits<decltype(F)>::Args;
        if constexpr (std::tuple_size_v<Args> == 0) {
            return nullptr;
        } else {
            return objectClassOf<std::tuple_element_t<0, Args>>();
        }
    }
}

} // namespace ztproperty_detail

struct ZtProperty {
    // Type word: type number in bits 0-15, flags above.
    static constexpr u32 TYPE_MASK = 0xFFFF;
    static constexpr u32 FLAG_16 = 1u << 16;
    static constexpr u32 FLAG_NOT_SERIALIZED = 1u << 17; // the formats never write it
    static constexpr u32 FLAG_18 = 1u << 18;
    static constexpr u32 FLAG_19 = 1u << 19;
    static constexpr u32 FLAG_BY_REFERENCE = 1u << 20; // class/classref: only a reference is written
    static constexpr u32 FLAG_ARRAY = 1u << 21;
    static constexpr u32 FLAG_ACCESSOR = 1u << 23;
    static constexpr u32 FLAG_CONFIG = 1u << 24; // belongs to configuration documents
    static constexpr u32 FLAG_DATA = 1u << 26;   // with FLAG_CONFIG: also to data documents
    static constexpr u32 FLAG_NOT_BINARY = 1u << 29; // left out of the binary format

    // Type numbers.
    enum : u32 {
        TYPE_UNDEFINED = 0,
        TYPE_CLASS = 1,
        TYPE_CLASSREF = 2,
        TYPE_BOOL = 3,
        TYPE_U8 = 4,
        TYPE_U16 = 5,
        TYPE_U32 = 6,
        TYPE_U64 = 7,
        TYPE_S8 = 8,
        TYPE_S16 = 9,
        TYPE_S32 = 10,
        TYPE_S64 = 11,
        TYPE_F32 = 12,
        TYPE_F64 = 13,
        TYPE_STRING = 14,
        TYPE_COLOR = 15,
        TYPE_POINT = 16,
        TYPE_SIZE = 17,
        TYPE_RECT = 18,
        TYPE_MATRIX44 = 19,
        TYPE_VECTOR3 = 20,
        TYPE_VECTOR4 = 21,
        TYPE_QUATERNION = 22,
        TYPE_PROPERTY = 23,
        TYPE_EVENT = 24,
        TYPE_GROUP = 25,
        TYPE_PAGEBEGIN = 26,
        TYPE_PAGEEND = 27,
        TYPE_EVENT32 = 28,
        TYPE_ARRAY = 29,
        TYPE_PROPERTYLIST = 30,
        TYPE_GROUPEND = 31,
        TYPE_CSTRING = 32,
        TYPE_TIME = 33,
        TYPE_FLOAT2 = 34,
        TYPE_FLOAT3 = 35,
        TYPE_FLOAT4 = 36,
        TYPE_FLOAT3X3 = 37,
        TYPE_FLOAT4X3 = 38,
        TYPE_FLOAT4X4 = 39,
        TYPE_EASECURVE = 40,
        TYPE_LINE = 41,
        TYPE_LINESEGMENT = 42,
        TYPE_RAY = 43,
        TYPE_PLANE = 44,
        TYPE_SPHERE = 45,
        TYPE_CAPSULE = 46,
        TYPE_AABB = 47,
        TYPE_OBB = 48,
        TYPE_CYLINDER = 49,
        TYPE_TRIANGLE = 50,
        TYPE_CONE = 51,
        TYPE_TORUS = 52,
        TYPE_ELLIPSOID = 53,
        TYPE_RANGE = 54,
        TYPE_RANGEF = 55,
        TYPE_RANGEU16 = 56,
        TYPE_HERMITECURVE = 57,
        TYPE_ENUMLIST = 58,
        TYPE_FLOAT3X4 = 59,
        TYPE_LINESEGMENT4 = 60,
        TYPE_AABB4 = 61,
        TYPE_OSCILLATOR = 62,
        TYPE_VARIABLE = 63,
        TYPE_VECTOR2 = 64,
        TYPE_MATRIX33 = 65,
        TYPE_RECT3D_XZ = 66,
        TYPE_RECT3D = 67,
        TYPE_RECT3D_COLLISION = 68,
        TYPE_PLANE_XZ = 69,
        TYPE_RAY_Y = 70,
        TYPE_POINTF = 71,
        TYPE_SIZEF = 72,
        TYPE_RECTF = 73,
        TYPE_COUNT = 74,
        TYPE_CUSTOM = 128,
    };
    // Largest compound value in bytes (rect3d_collision).
    static constexpr u32 MAX_VALUE_SIZE = 160;

    // Fields, in order.
    const char* name = nullptr; // static text, never copied or freed
    u32 type = 0;
    ZtObject* owner = nullptr;
    union {
        void* address = nullptr;  // direct form: the member (first element of an array)
        ZtPropertyFn getter;      // accessor form
        ZtPropertyFn function;    // event / event32
    };
    union {
        ZtPropertyFn countFunction = nullptr; // accessor array (null when absent)
        u32 count;                            // direct array: element count; event32: the argument
    };
    ZtPropertyFn setter = nullptr; // accessor form; null for a read-only property
    ZtPropertyFn resize = nullptr; // accessor array: sets the element count
    u32 index = 0;                 // the element this entry designates
    ZtProperty* later = nullptr;   // entry added after this one
    ZtProperty* earlier = nullptr; // entry added before this one
    // class / classref: the class an object must be of (or derive from) to
    // be stored through this entry; null takes any object. The descriptions
    // below take it from the member's pointer type or from the setter's
    // parameter type.
    const ZtDTI* objectClass = nullptr;

    constexpr ZtProperty() = default;
    // Custom type by name, member form: the type number is 128 + the slot of
    // the first handler named `typeName` (128 when none); `flags` are the
    // high 16 bits of the type word.
    ZtProperty(ZtObject* owner, const char* name, const char* typeName, void* address, u16 flags, u32 count);
    // Custom type by name, accessor form (the accessor flag is added).
    ZtProperty(ZtObject* owner, const char* name, const char* typeName, ZtPropertyFn getter, ZtPropertyFn setter,
               u16 flags, ZtPropertyFn countFunction, ZtPropertyFn resize);

    // ---- Descriptions for registerProperties ----

    // A direct member (arrays: add FLAG_ARRAY and the element count).
    static ZtProperty member(const char* name, u32 type, ZtObject* owner, void* address, u32 count = 0);
    // An object pointer member: objects stored through it must be of T's
    // class or derive from it.
    template <class T>
        requires ztproperty_detail::kIsObject<T>
    static ZtProperty member(const char* name, u32 type, ZtObject* owner, T** address, u32 count = 0) {
        ZtProperty d = member(name, type, owner, static_cast<void*>(address), count);
        d.objectClass = ztproperty_detail::classRecordOf<T>();
        return d;
    }
    // A direct member array of N elements (FLAG_ARRAY added).
    template <class T, size_t N>
    static ZtProperty memberArray(const char* name, u32 type, ZtObject* owner, T (&array)[N]) {
        ZtProperty d = member(name, type | FLAG_ARRAY, owner, static_cast<void*>(array), static_cast<u32>(N));
        d.objectClass = ztproperty_detail::objectClassOf<T>();
        return d;
    }
    // An accessor pair (FLAG_ACCESSOR added); Setter may be nullptr for a
    // read-only property.
    template <auto Getter, auto Setter = nullptr>
    static ZtProperty accessor(const char* name, u32 type, ZtObject* owner) {
        ZtProperty d;
        d.name = name;
        d.type = type | FLAG_ACCESSOR;
        d.owner = owner;
        d.getter = getterFn<Getter>();
        d.setter = setterFn<Setter>();
        d.objectClass = ztproperty_detail::setterObjectClass<Setter>();
        return d;
    }
    // An indexed accessor array (FLAG_ACCESSOR and FLAG_ARRAY added).
    template <auto Getter, auto Setter, auto Count, auto Resize>
    static ZtProperty arrayAccessor(const char* name, u32 type, ZtObject* owner) {
        ZtProperty d = accessor<Getter, Setter>(name, type | FLAG_ARRAY, owner);
        d.countFunction = getterFn<Count>();
        d.resize = setterFn<Resize>();
        return d;
    }
    // An event: `type` is the full type word (type number 24).
    template <auto Function>
    static ZtProperty event(const char* name, u32 type, ZtObject* owner) {
        ZtProperty d;
        d.name = name;
        d.type = type;
        d.owner = owner;
        d.function = getterFn<Function>();
        return d;
    }
    // An event with a 32-bit argument: `type` is the full type word (type
    // number 28); Function takes one integer.
    template <auto Function>
    static ZtProperty event32(const char* name, u32 type, ZtObject* owner, u32 argument) {
        ZtProperty d;
        d.name = name;
        d.type = type;
        d.owner = owner;
        d.function = setterFn<Function>();
        d.count = argument;
        return d;
    }
    // Thunks for a getter-like function (getter, count function, event) and
    // a setter-like one (setter, resize function, event32); nullptr gives a
    // null thunk.
    template <auto F>
    static constexpr ZtPropertyFn getterFn() {
        if constexpr (std::is_null_pointer_v<decltype(F)>) {
            return nullptr;
        } else {
            return &ztproperty_detail::getterThunk<F>;
        }
    }
    template <auto F>
    static constexpr ZtPropertyFn setterFn() {
        if constexpr (std::is_null_pointer_v<decltype(F)>) {
            return nullptr;
        } else {
            return &ztproperty_detail::setterThunk<F>;
        }
    }

    // ---- Type word ----

    u32 getType() const { return type & TYPE_MASK; }
    bool isArray() const { return (type & FLAG_ARRAY) != 0; }
    bool isAccessor() const { return (type & FLAG_ACCESSOR) != 0; }
    // The table name of the type number; "custom" for numbers 74 and above.
    const char* getTypeName() const;
    // The value size of the type table (the size the property formats
    // use); 0 for numbers 0, 74-127 and above 128.
    u32 getValueSize() const;
    // Distance in memory between the elements of a direct member array
    // (pointer-sized for handles and references, a whole entry for
    // `property`, the object size for `class`).
    u32 getElementStride() const;
    // Address of element `index` of a direct member (custom handlers use
    // it); null for accessor properties or a null address.
    void* getElementAddress() const;

    // ---- Scalars (narrow values travel in 32-bit words) ----

    u8 getU8() const; // bool, u8, s8
    void setU8(u8 value);
    u16 getU16() const; // u16, s16
    void setU16(u16 value);
    u32 getU32() const; // u32, s32
    void setU32(u32 value);
    u64 getU64() const; // u64, s64
    void setU64(u64 value);
    // An indexed accessor f32 reads 0.0 without calling the getter when the
    // count function is missing or returns 0.
    f32 getF32() const;
    void setF32(f32 value);
    f64 getF64() const;
    void setF64(f64 value);

    // ---- Objects and text ----

    // class / classref: the embedded or referenced object (null when there
    // is none).
    ZtObject* getObject() const;
    // class / classref: accessor form passes the object to the setter;
    // classref member stores the pointer; a class member is left as it is.
    // An object that is not of objectClass is stored as null.
    void setObject(ZtObject* object);
    // True when `object` may be stored through this entry: null, or of
    // objectClass (or derived from it), or any object when objectClass is null.
    bool acceptsObject(const ZtObject* object) const {
        return object == nullptr || objectClass == nullptr || object->isKindOf(objectClass);
    }
    // True when objects of the class `record` may be stored through this entry.
    bool acceptsClass(const ZtDTI* record) const {
        return objectClass == nullptr || (record != nullptr && record->isKindOf(objectClass));
    }
    // string / cstring: the characters, never null.
    const char* getString() const;
    // string: the member takes the handle (nothing happens when it holds
    // that handle already); accessor form: setter(value).
    void setString(const ZtString& value);
    // cstring, accessor form: setter(characters of value). A cstring member
    // points at text it does not own and is left unchanged.
    void setCString(const ZtString& value);

    // ---- Compound values ----
    // Each getter fills `out` (room for the value) with a copy of the member
    // and returns it, or returns what the accessor getter returned; each
    // setter stores the value with the normalisation of its type (fourth
    // words of vectors are 0). getCompound/setCompound apply the rules of the
    // entry's own type number.

    const void* getCompound(void* out) const { return getValueAs(getType(), out); }
    void setCompound(const void* value) { setValueAs(getType(), value); }
    // The same with the rules of type number `type` (a compound type).
    const void* getValueAs(u32 type, void* out) const;
    void setValueAs(u32 type, const void* value);

#define ZT_PROPERTY_COMPOUND(Name, Type)                                    \
    const void* get##Name(void* out) const { return getValueAs(Type, out); } \
    void set##Name(const void* value) { setValueAs(Type, value); }
    ZT_PROPERTY_COMPOUND(Color, TYPE_COLOR)
    ZT_PROPERTY_COMPOUND(Point, TYPE_POINT)
    ZT_PROPERTY_COMPOUND(Size, TYPE_SIZE)
    ZT_PROPERTY_COMPOUND(Rect, TYPE_RECT)
    ZT_PROPERTY_COMPOUND(Matrix44, TYPE_MATRIX44)
    ZT_PROPERTY_COMPOUND(Vector3, TYPE_VECTOR3)
    ZT_PROPERTY_COMPOUND(Vector4, TYPE_VECTOR4)
    ZT_PROPERTY_COMPOUND(Quaternion, TYPE_QUATERNION)
    ZT_PROPERTY_COMPOUND(Float2, TYPE_FLOAT2)
    ZT_PROPERTY_COMPOUND(Float3, TYPE_FLOAT3)
    ZT_PROPERTY_COMPOUND(Float4, TYPE_FLOAT4)
    ZT_PROPERTY_COMPOUND(Float3x3, TYPE_FLOAT3X3)
    ZT_PROPERTY_COMPOUND(Float4x3, TYPE_FLOAT4X3)
    ZT_PROPERTY_COMPOUND(Float4x4, TYPE_FLOAT4X4)
    ZT_PROPERTY_COMPOUND(EaseCurve, TYPE_EASECURVE)
    ZT_PROPERTY_COMPOUND(Line, TYPE_LINE)
    ZT_PROPERTY_COMPOUND(LineSegment, TYPE_LINESEGMENT)
    ZT_PROPERTY_COMPOUND(Ray, TYPE_RAY)
    ZT_PROPERTY_COMPOUND(Plane, TYPE_PLANE)
    ZT_PROPERTY_COMPOUND(Sphere, TYPE_SPHERE)
    ZT_PROPERTY_COMPOUND(Capsule, TYPE_CAPSULE)
    ZT_PROPERTY_COMPOUND(Aabb, TYPE_AABB)
    ZT_PROPERTY_COMPOUND(Obb, TYPE_OBB)
    ZT_PROPERTY_COMPOUND(Cylinder, TYPE_CYLINDER)
    ZT_PROPERTY_COMPOUND(Triangle, TYPE_TRIANGLE)
    ZT_PROPERTY_COMPOUND(Cone, TYPE_CONE)
    ZT_PROPERTY_COMPOUND(Torus, TYPE_TORUS)
    ZT_PROPERTY_COMPOUND(Ellipsoid, TYPE_ELLIPSOID)
    ZT_PROPERTY_COMPOUND(Range, TYPE_RANGE)
    ZT_PROPERTY_COMPOUND(RangeF, TYPE_RANGEF)
    ZT_PROPERTY_COMPOUND(RangeU16, TYPE_RANGEU16)
    ZT_PROPERTY_COMPOUND(HermiteCurve, TYPE_HERMITECURVE)
    ZT_PROPERTY_COMPOUND(Float3x4, TYPE_FLOAT3X4)
    ZT_PROPERTY_COMPOUND(LineSegment4, TYPE_LINESEGMENT4)
    ZT_PROPERTY_COMPOUND(Aabb4, TYPE_AABB4)
    ZT_PROPERTY_COMPOUND(Oscillator, TYPE_OSCILLATOR)
    ZT_PROPERTY_COMPOUND(Variable, TYPE_VARIABLE)
    ZT_PROPERTY_COMPOUND(Vector2, TYPE_VECTOR2)
    ZT_PROPERTY_COMPOUND(Matrix33, TYPE_MATRIX33)
    ZT_PROPERTY_COMPOUND(Rect3dXz, TYPE_RECT3D_XZ)
    ZT_PROPERTY_COMPOUND(Rect3d, TYPE_RECT3D)
    ZT_PROPERTY_COMPOUND(Rect3dCollision, TYPE_RECT3D_COLLISION)
    ZT_PROPERTY_COMPOUND(PlaneXz, TYPE_PLANE_XZ)
    ZT_PROPERTY_COMPOUND(RayY, TYPE_RAY_Y)
    ZT_PROPERTY_COMPOUND(PointF, TYPE_POINTF)
    ZT_PROPERTY_COMPOUND(SizeF, TYPE_SIZEF)
    ZT_PROPERTY_COMPOUND(RectF, TYPE_RECTF)
#undef ZT_PROPERTY_COMPOUND

    const ZtTime* getTime(ZtTime* out) const;
    void setTime(const ZtTime* value);
    // `property`: the whole entry at the element.
    const ZtProperty* getProperty(ZtProperty* out) const;
    void setProperty(const ZtProperty* value);
    // `propertylist`: the entry at position `index` of the member list (null
    // when the index is not below its count); the setter replaces that
    // entry's contents (links kept) or, past the end, adds the value as the
    // list's latest entry.
    const ZtProperty* getPropertyList(ZtProperty* out) const;
    void setPropertyList(const ZtProperty* value);

    // ---- Conversions ----

    s32 getAsInt() const;
    void setFromInt(s32 value);
    f32 getAsFloat() const;
    void setFromFloat(f32 value);
    ZtVector4 getAsFloat4() const;
    void setFromFloat4(const ZtVector4& value);
    ZtMatrix getAsMatrix() const;
    void setFromMatrix(const ZtMatrix& value);

    // ---- Copy, counts and events ----

    void copyValue(const ZtProperty& source);
    u32 getCount() const;
    void setCount(u32 n);
    void callEvent();

private:
    // Runs the getter / setter with the element index when the array flag
    // is set; false when the function is missing.
    bool callGetter(ZtPropertyCall& c) const;
    bool callSetter(ZtPropertyCall& c) const;
    // Accessor arrays whose reads first ask the count function.
    bool accessorArrayIsEmpty() const;
    // Element `index` of a direct member spaced by `stride`.
    u8* element(u32 stride) const;
};

// Index of the table name equal to `name` (exact, in table order); 128 for
// "custom", 0 for anything else.
u32 getPropertyTypeByName(const char* name);
// The table name of a type number ("custom" for 74 and above).
const char* getPropertyTypeName(u32 type);
// The value size of a type number.
u32 getPropertyValueSize(u32 type);
