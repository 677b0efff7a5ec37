#include "framework/ZtProperty.h"

#include "framework/ZtOscillator.h"
#include "framework/ZtPropertyHandler.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtString.h"
#include "framework/ZtTime.h"

#include <cmath>
#include <cstring>

namespace {

struct TypeInfo {
    const char* name;
    u32 size;
};

constexpr TypeInfo kTypes[ZtProperty::TYPE_COUNT] = {
    {"undefined", 0},    {"class", 4},         {"classref", 4},         {"bool", 1},         {"u8", 1},
    {"u16", 2},          {"u32", 4},           {"u64", 8},              {"s8", 1},           {"s16", 2},
    {"s32", 4},          {"s64", 8},           {"f32", 4},              {"f64", 8},          {"string", 4},
    {"color", 4},        {"point", 8},         {"size", 8},             {"rect", 16},        {"matrix44", 64},
    {"vector3", 16},     {"vector4", 16},      {"quaternion", 16},      {"property", 40},    {"event", 0},
    {"group", 0},        {"pagebegin", 0},     {"pageend", 0},          {"event32", 0},      {"array", 0},
    {"propertylist", 0}, {"groupend", 0},      {"cstring", 4},          {"time", 8},         {"float2", 8},
    {"float3", 12},      {"float4", 16},       {"float3x3", 36},        {"float4x3", 48},    {"float4x4", 64},
    {"easecurve", 8},    {"line", 32},         {"linesegment", 32},     {"ray", 32},         {"Plane", 16},
    {"sphere", 16},      {"capsule", 48},      {"aabb", 32},            {"obb", 80},         {"cylinder", 48},
    {"triangle", 48},    {"cone", 32},         {"torus", 32},           {"ellpsoid", 32},    {"range", 8},
    {"rangef", 8},       {"rangeu16", 4},      {"hermitecurve", 64},    {"enumlist", 0},     {"float3x4", 48},
    {"linesegment4", 96}, {"aabb4", 96},       {"oscillator", 48},      {"variable", 8},     {"vector2", 8},
    {"matrix33", 48},    {"rect3d_xz", 48},    {"rect3d", 32},          {"rect3d_collision", 160},
    {"plane_xz", 4},     {"ray_y", 16},        {"pointf", 8},           {"sizef", 8},        {"rectf", 16},
};

// How a compound value is copied, in 32-bit words: words [0, getWords) go
// out and words [0, setWords) come in, except the skipped ones; the zero
// masks name the words written as 0 (fourth words of vectors).
struct CompoundRule {
    u8 getWords;
    u8 setWords;
    u64 getZero;
    u64 setZero;
    u64 skip;
};

// The oscillator is copied whole (its step function included), at its own
// size in memory.
static_assert(sizeof(ZtOscillator) % 4 == 0 && sizeof(ZtOscillator) <= ZtProperty::MAX_VALUE_SIZE);
constexpr u8 kOscillatorWords = sizeof(ZtOscillator) / 4;

constexpr u64 bits() { return 0; }
template <class... T>
constexpr u64 bits(u32 first, T... rest) {
    return (u64(1) << first) | bits(rest...);
}

constexpr CompoundRule compoundRule(u32 type) {
    using P = ZtProperty;
    switch (type) {
    case P::TYPE_COLOR:
    case P::TYPE_RANGEU16:
    case P::TYPE_PLANE_XZ: return {1, 1, 0, 0, 0};
    case P::TYPE_POINT:
    case P::TYPE_SIZE:
    case P::TYPE_RANGE:
    case P::TYPE_TIME:
    case P::TYPE_FLOAT2:
    case P::TYPE_EASECURVE:
    case P::TYPE_VARIABLE:
    case P::TYPE_POINTF:
    case P::TYPE_SIZEF:
    case P::TYPE_RANGEF:
    case P::TYPE_VECTOR2: return {2, 2, 0, 0, 0};
    case P::TYPE_FLOAT3: return {3, 3, 0, 0, 0};
    case P::TYPE_RECT:
    case P::TYPE_RECTF:
    case P::TYPE_VECTOR4:
    case P::TYPE_QUATERNION:
    case P::TYPE_FLOAT4:
    case P::TYPE_PLANE:
    case P::TYPE_SPHERE:
    case P::TYPE_RAY_Y: return {4, 4, 0, 0, 0};
    case P::TYPE_VECTOR3: return {4, 4, bits(3), bits(3), 0};
    case P::TYPE_LINE:
    case P::TYPE_LINESEGMENT:
    case P::TYPE_RAY: return {8, 8, bits(3, 7), bits(3, 7), 0};
    case P::TYPE_AABB:
    case P::TYPE_ELLIPSOID: return {8, 8, 0, bits(3, 7), 0};
    case P::TYPE_CONE:
    case P::TYPE_TORUS:
    case P::TYPE_RECT3D: return {8, 8, 0, 0, 0};
    case P::TYPE_CAPSULE:
    case P::TYPE_CYLINDER: return {9, 9, 0, bits(3, 7), 0};
    case P::TYPE_RECT3D_XZ: return {9, 9, 0, 0, 0};
    case P::TYPE_FLOAT3X3: return {9, 9, 0, 0, 0};
    case P::TYPE_TRIANGLE: return {12, 12, 0, bits(3, 7, 11), 0};
    case P::TYPE_FLOAT4X3:
    case P::TYPE_FLOAT3X4:
    case P::TYPE_MATRIX33: return {12, 12, 0, 0, 0};
    case P::TYPE_OSCILLATOR: return {kOscillatorWords, kOscillatorWords, 0, 0, 0};
    case P::TYPE_MATRIX44:
    case P::TYPE_FLOAT4X4:
    case P::TYPE_HERMITECURVE: return {16, 16, 0, 0, 0};
    case P::TYPE_OBB: return {20, 20, 0, bits(19), 0};
    case P::TYPE_LINESEGMENT4:
    case P::TYPE_AABB4: return {24, 24, 0, 0, 0};
    case P::TYPE_RECT3D_COLLISION: return {40, 40, 0, bits(3, 7, 11, 15, 23, 27, 35, 39), bits(30, 31)};
    default: return {0, 0, 0, 0, 0};
    }
}

// Memory stride of a type whose elements are not objects.
u32 strideOf(u32 type) {
    switch (type) {
    case ZtProperty::TYPE_CLASSREF: return sizeof(ZtObject*);
    case ZtProperty::TYPE_STRING: return sizeof(ZtString);
    case ZtProperty::TYPE_CSTRING: return sizeof(const char*);
    case ZtProperty::TYPE_PROPERTY: return sizeof(ZtProperty);
    case ZtProperty::TYPE_TIME: return sizeof(ZtTime);
    case ZtProperty::TYPE_OSCILLATOR: return sizeof(ZtOscillator);
    default: break;
    }
    if (type >= ZtProperty::TYPE_CUSTOM) return sizeof(void*); // a handle or reference
    return type < ZtProperty::TYPE_COUNT ? kTypes[type].size : 0;
}

void copyWord(void* dst, u32 dstWord, const void* src, u32 srcWord) {
    std::memcpy(static_cast<u8*>(dst) + dstWord * 4, static_cast<const u8*>(src) + srcWord * 4, 4);
}
void zeroWord(void* dst, u32 word) { std::memset(static_cast<u8*>(dst) + word * 4, 0, 4); }

// Float to integer, truncated toward zero; NaN gives 0 and values out of
// range saturate (the plain conversion is undefined there).
s32 truncToS32(f64 v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 0x7FFFFFFF;
    if (v <= -2147483648.0) return static_cast<s32>(0x80000000u);
    return static_cast<s32>(v);
}

template <class T>
T readAt(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}
template <class T>
void writeAt(void* p, T v) {
    std::memcpy(p, &v, sizeof(T));
}

bool isMatrixType(u32 type) {
    switch (type) {
    case ZtProperty::TYPE_MATRIX44:
    case ZtProperty::TYPE_FLOAT3X3:
    case ZtProperty::TYPE_FLOAT4X3:
    case ZtProperty::TYPE_FLOAT4X4:
    case ZtProperty::TYPE_FLOAT3X4:
    case ZtProperty::TYPE_MATRIX33: return true;
    default: return false;
    }
}

const char* nonNull(const char* text) { return text != nullptr ? text : ""; }

} // namespace

// ---------------------------------------------------------------------------
// Type table

const char* getPropertyTypeName(u32 type) {
    type &= ZtProperty::TYPE_MASK;
    return type < ZtProperty::TYPE_COUNT ? kTypes[type].name : "custom";
}

u32 getPropertyValueSize(u32 type) {
    type &= ZtProperty::TYPE_MASK;
    if (type < ZtProperty::TYPE_COUNT) return kTypes[type].size;
    return type == ZtProperty::TYPE_CUSTOM ? 4 : 0;
}

u32 getPropertyTypeByName(const char* name) {
    if (name == nullptr) return ZtProperty::TYPE_UNDEFINED;
    for (u32 i = 0; i < ZtProperty::TYPE_COUNT; ++i)
        if (std::strcmp(kTypes[i].name, name) == 0) return i;
    if (std::strcmp(name, "custom") == 0) return ZtProperty::TYPE_CUSTOM;
    return ZtProperty::TYPE_UNDEFINED;
}

const char* ZtProperty::getTypeName() const { return getPropertyTypeName(type); }

u32 ZtProperty::getValueSize() const { return getPropertyValueSize(type); }

u32 ZtProperty::getElementStride() const {
    if (getType() == TYPE_CLASS) {
        const ZtObject* first = static_cast<const ZtObject*>(address);
        if (first == nullptr) return 0;
        const ZtDTI* record = first->getDTI();
        return record != nullptr ? record->getSize() : 0;
    }
    return strideOf(getType());
}

void* ZtProperty::getElementAddress() const {
    if (isAccessor() || address == nullptr) return nullptr;
    return element(getElementStride());
}

u8* ZtProperty::element(u32 stride) const { return static_cast<u8*>(address) + size_t(index) * stride; }

// ---------------------------------------------------------------------------
// Descriptions

namespace {

u32 customTypeNumber(const char* typeName) {
    const s32 slot = findPropertyHandlerSlot(typeName);
    return ZtProperty::TYPE_CUSTOM + (slot < 0 ? 0 : static_cast<u32>(slot));
}

} // namespace

ZtProperty::ZtProperty(ZtObject* owner_, const char* name_, const char* typeName, void* address_, u16 flags,
                       u32 count_) {
    name = name_;
    type = (u32(flags) << 16) | customTypeNumber(typeName);
    owner = owner_;
    address = address_;
    count = count_;
}

ZtProperty::ZtProperty(ZtObject* owner_, const char* name_, const char* typeName, ZtPropertyFn getter_,
                       ZtPropertyFn setter_, u16 flags, ZtPropertyFn countFunction_, ZtPropertyFn resize_) {
    name = name_;
    type = (u32(flags) << 16) | FLAG_ACCESSOR | customTypeNumber(typeName);
    owner = owner_;
    getter = getter_;
    countFunction = countFunction_;
    setter = setter_;
    resize = resize_;
}

ZtProperty ZtProperty::member(const char* name, u32 type, ZtObject* owner, void* address, u32 count) {
    ZtProperty d;
    d.name = name;
    d.type = type;
    d.owner = owner;
    d.address = address;
    d.count = count;
    return d;
}

// ---------------------------------------------------------------------------
// Accessor calls

bool ZtProperty::callGetter(ZtPropertyCall& c) const {
    if (getter == nullptr) return false;
    c.index = isArray() ? index : 0;
    getter(owner, c);
    return true;
}

bool ZtProperty::callSetter(ZtPropertyCall& c) const {
    if (setter == nullptr) return false;
    c.index = isArray() ? index : 0;
    setter(owner, c);
    return true;
}

bool ZtProperty::accessorArrayIsEmpty() const {
    if (!isArray()) return false;
    return getCount() == 0;
}

// ---------------------------------------------------------------------------
// Scalars

u8 ZtProperty::getU8() const {
    if (isAccessor()) {
        ZtPropertyCall c;
        callGetter(c);
        return static_cast<u8>(c.u);
    }
    return readAt<u8>(element(1));
}

void ZtProperty::setU8(u8 value) {
    if (isAccessor()) {
        ZtPropertyCall c;
        c.u = value;
        callSetter(c);
        return;
    }
    writeAt<u8>(element(1), value);
}

u16 ZtProperty::getU16() const {
    if (isAccessor()) {
        ZtPropertyCall c;
        callGetter(c);
        return static_cast<u16>(c.u);
    }
    return readAt<u16>(element(2));
}

void ZtProperty::setU16(u16 value) {
    if (isAccessor()) {
        ZtPropertyCall c;
        c.u = value;
        callSetter(c);
        return;
    }
    writeAt<u16>(element(2), value);
}

u32 ZtProperty::getU32() const {
    if (isAccessor()) {
        ZtPropertyCall c;
        callGetter(c);
        return static_cast<u32>(c.u);
    }
    return readAt<u32>(element(4));
}

void ZtProperty::setU32(u32 value) {
    if (isAccessor()) {
        ZtPropertyCall c;
        c.u = value;
        callSetter(c);
        return;
    }
    writeAt<u32>(element(4), value);
}

u64 ZtProperty::getU64() const {
    if (isAccessor()) {
        ZtPropertyCall c;
        callGetter(c);
        return c.u;
    }
    return readAt<u64>(element(8));
}

void ZtProperty::setU64(u64 value) {
    if (isAccessor()) {
        ZtPropertyCall c;
        c.u = value;
        callSetter(c);
        return;
    }
    writeAt<u64>(element(8), value);
}

f32 ZtProperty::getF32() const {
    if (isAccessor()) {
        if (accessorArrayIsEmpty()) return 0.0f;
        ZtPropertyCall c;
        callGetter(c);
        return c.f;
    }
    return readAt<f32>(element(4));
}

void ZtProperty::setF32(f32 value) {
    if (isAccessor()) {
        ZtPropertyCall c;
        c.f = value;
        c.d = value;
        callSetter(c);
        return;
    }
    writeAt<f32>(element(4), value);
}

f64 ZtProperty::getF64() const {
    if (isAccessor()) {
        ZtPropertyCall c;
        callGetter(c);
        return c.d;
    }
    return readAt<f64>(element(8));
}

void ZtProperty::setF64(f64 value) {
    if (isAccessor()) {
        ZtPropertyCall c;
        c.d = value;
        c.f = static_cast<f32>(value);
        callSetter(c);
        return;
    }
    writeAt<f64>(element(8), value);
}

// ---------------------------------------------------------------------------
// Objects and text

ZtObject* ZtProperty::getObject() const {
    if (isAccessor()) {
        if (accessorArrayIsEmpty()) return nullptr;
        ZtPropertyCall c;
        callGetter(c);
        return c.object;
    }
    if (address == nullptr) return nullptr;
    if (getType() == TYPE_CLASS) {
        if (!isArray()) return static_cast<ZtObject*>(address);
        if (count == 0) return nullptr;
        return reinterpret_cast<ZtObject*>(element(getElementStride()));
    }
    return readAt<ZtObject*>(element(sizeof(ZtObject*)));
}

void ZtProperty::setObject(ZtObject* object) {
    if (!acceptsObject(object)) object = nullptr;
    if (isAccessor()) {
        ZtPropertyCall c;
        c.object = object;
        callSetter(c);
        return;
    }
    if (getType() == TYPE_CLASSREF && address != nullptr) writeAt<ZtObject*>(element(sizeof(ZtObject*)), object);
}

const char* ZtProperty::getString() const {
    if (isAccessor()) {
        ZtPropertyCall c;
        callGetter(c);
        return nonNull(static_cast<const char*>(c.p));
    }
    if (address == nullptr) return "";
    if (getType() == TYPE_CSTRING) return nonNull(readAt<const char*>(element(sizeof(const char*))));
    return reinterpret_cast<const ZtString*>(element(sizeof(ZtString)))->c_str();
}

void ZtProperty::setString(const ZtString& value) {
    if (isAccessor()) {
        ZtPropertyCall c;
        c.p = &value;
        callSetter(c);
        return;
    }
    if (address == nullptr) return;
    // Assignment keeps the handle when it is the same block and otherwise
    // moves one reference from the old block to the new one.
    *reinterpret_cast<ZtString*>(element(sizeof(ZtString))) = value;
}

void ZtProperty::setCString(const ZtString& value) {
    if (!isAccessor()) return;
    ZtPropertyCall c;
    c.p = value.c_str();
    callSetter(c);
}

// ---------------------------------------------------------------------------
// Compound values

const void* ZtProperty::getValueAs(u32 valueType, void* out) const {
    if (valueType == TYPE_PROPERTY) return getProperty(static_cast<ZtProperty*>(out));
    if (valueType == TYPE_PROPERTYLIST) return getPropertyList(static_cast<ZtProperty*>(out));
    if (isAccessor()) {
        ZtPropertyCall c;
        c.out = out;
        callGetter(c);
        return c.p;
    }
    const CompoundRule rule = compoundRule(valueType);
    if (rule.getWords == 0 || out == nullptr) return nullptr;
    const u8* src = element(strideOf(valueType));
    for (u32 w = 0; w < rule.getWords; ++w) {
        if ((rule.skip >> w) & 1) continue;
        if ((rule.getZero >> w) & 1)
            zeroWord(out, w);
        else
            copyWord(out, w, src, w);
    }
    return out;
}

void ZtProperty::setValueAs(u32 valueType, const void* value) {
    if (valueType == TYPE_PROPERTY) {
        setProperty(static_cast<const ZtProperty*>(value));
        return;
    }
    if (valueType == TYPE_PROPERTYLIST) {
        setPropertyList(static_cast<const ZtProperty*>(value));
        return;
    }
    if (isAccessor()) {
        ZtPropertyCall c;
        c.p = value;
        callSetter(c);
        return;
    }
    const CompoundRule rule = compoundRule(valueType);
    if (rule.setWords == 0 || value == nullptr) return;
    u8* dst = element(strideOf(valueType));
    // Through a copy: the value may overlap the element.
    u8 copy[MAX_VALUE_SIZE];
    std::memcpy(copy, value, rule.setWords * 4u);
    for (u32 w = 0; w < rule.setWords; ++w) {
        if ((rule.skip >> w) & 1) continue;
        if ((rule.setZero >> w) & 1)
            zeroWord(dst, w);
        else
            copyWord(dst, w, copy, w);
    }
}

const ZtTime* ZtProperty::getTime(ZtTime* out) const { return static_cast<const ZtTime*>(getValueAs(TYPE_TIME, out)); }

void ZtProperty::setTime(const ZtTime* value) { setValueAs(TYPE_TIME, value); }

const ZtProperty* ZtProperty::getProperty(ZtProperty* out) const {
    if (isAccessor()) {
        ZtPropertyCall c;
        c.out = out;
        callGetter(c);
        return static_cast<const ZtProperty*>(c.p);
    }
    if (out == nullptr || address == nullptr) return nullptr;
    *out = *reinterpret_cast<const ZtProperty*>(element(sizeof(ZtProperty)));
    return out;
}

void ZtProperty::setProperty(const ZtProperty* value) {
    if (isAccessor()) {
        ZtPropertyCall c;
        c.p = value;
        callSetter(c);
        return;
    }
    if (value == nullptr || address == nullptr) return;
    *reinterpret_cast<ZtProperty*>(element(sizeof(ZtProperty))) = *value;
}

const ZtProperty* ZtProperty::getPropertyList(ZtProperty* out) const {
    if (isAccessor()) {
        ZtPropertyCall c;
        c.out = out;
        callGetter(c);
        return static_cast<const ZtProperty*>(c.p);
    }
    if (out == nullptr || address == nullptr) return nullptr;
    const ZtProperty* entry = static_cast<const ZtPropertyList*>(address)->getAt(index);
    if (entry == nullptr) return nullptr;
    *out = *entry;
    return out;
}

void ZtProperty::setPropertyList(const ZtProperty* value) {
    if (isAccessor()) {
        ZtPropertyCall c;
        c.p = value;
        callSetter(c);
        return;
    }
    if (value == nullptr || address == nullptr) return;
    ZtPropertyList* list = static_cast<ZtPropertyList*>(address);
    ZtProperty* entry = list->getAt(index);
    if (entry == nullptr) {
        list->addProperty(*value);
        return;
    }
    ZtProperty* const later_ = entry->later;
    ZtProperty* const earlier_ = entry->earlier;
    *entry = *value;
    entry->later = later_;
    entry->earlier = earlier_;
}

// ---------------------------------------------------------------------------
// Conversions

s32 ZtProperty::getAsInt() const {
    switch (getType()) {
    case TYPE_BOOL:
    case TYPE_U8: return getU8();
    case TYPE_S8: return static_cast<s8>(getU8());
    case TYPE_U16: return getU16();
    case TYPE_S16: return static_cast<s16>(getU16());
    case TYPE_U32:
    case TYPE_S32: return static_cast<s32>(getU32());
    case TYPE_U64:
    case TYPE_S64: return static_cast<s32>(static_cast<u32>(getU64()));
    case TYPE_F32: return truncToS32(getF32());
    case TYPE_F64: return truncToS32(getF64());
    default: return 0;
    }
}

void ZtProperty::setFromInt(s32 value) {
    switch (getType()) {
    case TYPE_BOOL: setU8(value != 0 ? 1 : 0); break;
    case TYPE_U8:
    case TYPE_S8: setU8(static_cast<u8>(value)); break;
    case TYPE_U16:
    case TYPE_S16: setU16(static_cast<u16>(value)); break;
    case TYPE_U32:
    case TYPE_S32: setU32(static_cast<u32>(value)); break;
    case TYPE_U64:
    case TYPE_S64: setU64(static_cast<u64>(static_cast<s64>(value))); break;
    case TYPE_F32: setF32(static_cast<f32>(value)); break;
    case TYPE_F64: setF64(static_cast<f64>(value)); break;
    default: break;
    }
}

f32 ZtProperty::getAsFloat() const {
    switch (getType()) {
    case TYPE_F32: return getF32();
    case TYPE_F64: return static_cast<f32>(getF64());
    default: return 0.0f;
    }
}

void ZtProperty::setFromFloat(f32 value) {
    switch (getType()) {
    case TYPE_F32: setF32(value); break;
    case TYPE_F64: setF64(value); break;
    default: break;
    }
}

ZtVector4 colorToFloat4(u32 colour) {
    const f32 scale = 1.0f / 255.0f;
    return {f32(colour & 0xFF) * scale, f32((colour >> 8) & 0xFF) * scale, f32((colour >> 16) & 0xFF) * scale,
            f32((colour >> 24) & 0xFF) * scale};
}

u32 float4ToColor(const ZtVector4& value) {
    const f32 c[4] = {value.x, value.y, value.z, value.w};
    u32 colour = 0;
    for (u32 i = 0; i < 4; ++i) {
        u32 byte;
        if (c[i] > 1.0f)
            byte = 255;
        else if (!(c[i] > 0.0f))
            byte = 0; // below 0 or NaN
        else
            byte = static_cast<u32>(c[i] * 255.0f);
        colour |= byte << (8 * i);
    }
    return colour;
}

ZtVector4 ZtProperty::getAsFloat4() const {
    alignas(16) u8 buffer[MAX_VALUE_SIZE] = {};
    const u32 t = getType();
    switch (t) {
    case TYPE_FLOAT2:
    case TYPE_VECTOR2:
    case TYPE_EASECURVE: {
        const f32* v = static_cast<const f32*>(getValueAs(t, buffer));
        if (v == nullptr) break;
        return {v[0], v[1], 0, 0};
    }
    case TYPE_FLOAT3:
    case TYPE_VECTOR3: {
        const f32* v = static_cast<const f32*>(getValueAs(t, buffer));
        if (v == nullptr) break;
        return {v[0], v[1], v[2], 0};
    }
    case TYPE_FLOAT4:
    case TYPE_VECTOR4:
    case TYPE_SPHERE: {
        const f32* v = static_cast<const f32*>(getValueAs(t, buffer));
        if (v == nullptr) break;
        return {v[0], v[1], v[2], v[3]};
    }
    case TYPE_COLOR: {
        const void* v = getValueAs(t, buffer);
        if (v == nullptr) break;
        return colorToFloat4(readAt<u32>(v));
    }
    case TYPE_RANGE: {
        const void* v = getValueAs(t, buffer);
        if (v == nullptr) break;
        const s32 start = readAt<s32>(v);
        const s32 length = readAt<s32>(static_cast<const u8*>(v) + 4);
        return {f32(start), f32(s64(start) + length), 0, 0};
    }
    case TYPE_RANGEF: {
        const f32* v = static_cast<const f32*>(getValueAs(t, buffer));
        if (v == nullptr) break;
        return {v[0], v[0] + v[1], 0, 0};
    }
    case TYPE_RANGEU16: {
        const void* v = getValueAs(t, buffer);
        if (v == nullptr) break;
        const u32 word = readAt<u32>(v);
        const u32 start = word & 0xFFFF;
        return {f32(start), f32(start + (word >> 16)), 0, 0};
    }
    default: break;
    }
    return {0, 0, 0, 0};
}

void ZtProperty::setFromFloat4(const ZtVector4& value) {
    const u32 t = getType();
    switch (t) {
    case TYPE_FLOAT2:
    case TYPE_VECTOR2:
    case TYPE_EASECURVE: {
        const f32 v[2] = {value.x, value.y};
        setValueAs(t, v);
        break;
    }
    case TYPE_FLOAT3: {
        const f32 v[3] = {value.x, value.y, value.z};
        setValueAs(t, v);
        break;
    }
    case TYPE_VECTOR3: {
        const f32 v[4] = {value.x, value.y, value.z, 0};
        setValueAs(t, v);
        break;
    }
    case TYPE_FLOAT4:
    case TYPE_VECTOR4:
    case TYPE_SPHERE: {
        const f32 v[4] = {value.x, value.y, value.z, value.w};
        setValueAs(t, v);
        break;
    }
    case TYPE_COLOR: {
        const u32 colour = float4ToColor(value);
        setValueAs(t, &colour);
        break;
    }
    case TYPE_RANGE: {
        const s32 a = truncToS32(value.x);
        const s32 b = truncToS32(value.y);
        const s32 lo = a < b ? a : b;
        const s32 hi = a < b ? b : a;
        const s32 v[2] = {lo, static_cast<s32>(static_cast<u32>(hi) - static_cast<u32>(lo))};
        setValueAs(t, v);
        break;
    }
    case TYPE_RANGEF: {
        const f32 lo = value.x < value.y ? value.x : value.y;
        const f32 hi = value.x < value.y ? value.y : value.x;
        const f32 v[2] = {lo, hi - lo};
        setValueAs(t, v);
        break;
    }
    case TYPE_RANGEU16: {
        const u16 a = static_cast<u16>(truncToS32(value.x));
        const u16 b = static_cast<u16>(truncToS32(value.y));
        const u16 lo = a < b ? a : b;
        const u16 hi = a < b ? b : a;
        const u32 word = u32(lo) | (u32(u16(hi - lo)) << 16);
        setValueAs(t, &word);
        break;
    }
    default: break;
    }
}

ZtMatrix ZtProperty::getAsMatrix() const {
    alignas(16) f32 a[MAX_VALUE_SIZE / 4] = {};
    ZtMatrix m = ZtMatrix::identity();
    const u32 t = getType();
    switch (t) {
    case TYPE_MATRIX44:
    case TYPE_FLOAT4X4:
    case TYPE_HERMITECURVE: {
        const void* v = getValueAs(t, a);
        if (v != nullptr) std::memcpy(m.m, v, sizeof(m.m));
        break;
    }
    case TYPE_FLOAT3X3:
    case TYPE_FLOAT4X3: {
        const f32* v = static_cast<const f32*>(getValueAs(t, a));
        if (v == nullptr) break;
        const u32 rows = t == TYPE_FLOAT3X3 ? 3 : 4;
        for (u32 r = 0; r < rows; ++r)
            for (u32 col = 0; col < 3; ++col) m.m[r][col] = v[r * 3 + col];
        break;
    }
    case TYPE_FLOAT3X4: {
        const f32* v = static_cast<const f32*>(getValueAs(t, a));
        if (v == nullptr) break;
        for (u32 r = 0; r < 3; ++r)
            for (u32 col = 0; col < 4; ++col) m.m[r][col] = v[r * 4 + col];
        break;
    }
    case TYPE_MATRIX33: {
        const f32* v = static_cast<const f32*>(getValueAs(t, a));
        if (v == nullptr) break;
        m.setRow(0, {v[0], v[1], 0, 0});
        m.setRow(1, {v[4], v[5], 0, 0});
        m.setRow(2, {0, 0, 1, 0});
        m.setRow(3, {v[8], v[9], 0, 1});
        break;
    }
    default: break;
    }
    return m;
}

void ZtProperty::setFromMatrix(const ZtMatrix& value) {
    const u32 t = getType();
    const auto& m = value.m;
    switch (t) {
    case TYPE_MATRIX44:
    case TYPE_FLOAT4X4:
    case TYPE_HERMITECURVE: setValueAs(t, m); break;
    case TYPE_FLOAT3X3:
    case TYPE_FLOAT4X3: {
        f32 v[12];
        const u32 rows = t == TYPE_FLOAT3X3 ? 3 : 4;
        for (u32 r = 0; r < rows; ++r)
            for (u32 col = 0; col < 3; ++col) v[r * 3 + col] = m[r][col];
        setValueAs(t, v);
        break;
    }
    case TYPE_FLOAT3X4: {
        f32 v[12];
        for (u32 r = 0; r < 3; ++r)
            for (u32 col = 0; col < 4; ++col) v[r * 4 + col] = m[r][col];
        setValueAs(t, v);
        break;
    }
    case TYPE_MATRIX33: {
        const f32 v[12] = {m[0][0], m[0][1], 0, 0, m[1][0], m[1][1], 0, 0, m[3][0], m[3][1], 1, 0};
        setValueAs(t, v);
        break;
    }
    default: break;
    }
}

// ---------------------------------------------------------------------------
// Copy, counts and events

void ZtProperty::copyValue(const ZtProperty& source) {
    if (isAccessor() && setter == nullptr) return;
    const u32 t = getType();
    if (t != source.getType()) return;
    switch (t) {
    case TYPE_BOOL:
    case TYPE_U8:
    case TYPE_S8: setU8(source.getU8()); return;
    case TYPE_U16:
    case TYPE_S16: setU16(source.getU16()); return;
    case TYPE_U32:
    case TYPE_S32: setU32(source.getU32()); return;
    case TYPE_U64:
    case TYPE_S64: setU64(source.getU64()); return;
    case TYPE_F32: setF32(source.getF32()); return;
    case TYPE_F64: setF64(source.getF64()); return;
    case TYPE_STRING: {
        const ZtString copy(source.getString());
        setString(copy);
        return;
    }
    case TYPE_CSTRING: {
        const ZtString copy(source.getString());
        setCString(copy);
        return;
    }
    case TYPE_CLASS: {
        // Only a setter can take another object; an embedded member stays.
        if (!isAccessor()) return;
        setObject(source.getObject());
        return;
    }
    case TYPE_CLASSREF:
    case TYPE_UNDEFINED:
    case TYPE_EVENT:
    case TYPE_EVENT32:
    case TYPE_GROUP:
    case TYPE_PAGEBEGIN:
    case TYPE_PAGEEND:
    case TYPE_GROUPEND:
    case TYPE_ARRAY:
    case TYPE_PROPERTYLIST:
    case TYPE_ENUMLIST: return;
    default: break;
    }
    if (isMatrixType(t)) {
        setFromMatrix(source.getAsMatrix());
        return;
    }
    if (t == TYPE_PROPERTY) {
        ZtProperty buffer;
        const ZtProperty* v = source.getProperty(&buffer);
        if (v != nullptr) setProperty(v);
        return;
    }
    if (t < TYPE_COUNT) {
        alignas(16) u8 buffer[MAX_VALUE_SIZE] = {};
        const void* v = source.getValueAs(t, buffer);
        if (v != nullptr) setValueAs(t, v);
        return;
    }
    if (t >= TYPE_CUSTOM) {
        ZtPropertyHandler* from = getPropertyHandler(source.type);
        ZtPropertyHandler* to = getPropertyHandler(type);
        if (from == nullptr || to == nullptr) return;
        ZtPropertyHandler::Pair pairs[ZtPropertyHandler::MAX_PAIRS] = {};
        u32 n = from->getValue(&source, pairs);
        if (n > ZtPropertyHandler::MAX_PAIRS) n = ZtPropertyHandler::MAX_PAIRS;
        to->setValue(this, pairs, n);
    }
    // Numbers 74-127 are not copied.
}

u32 ZtProperty::getCount() const {
    if (isAccessor()) {
        if (countFunction == nullptr) return 0;
        ZtPropertyCall c;
        countFunction(owner, c);
        return static_cast<u32>(c.u);
    }
    return count;
}

void ZtProperty::setCount(u32 n) {
    if (isAccessor()) {
        if (!isArray() || resize == nullptr) return;
        ZtPropertyCall c;
        c.u = n;
        resize(owner, c);
        return;
    }
    const u32 t = getType();
    if (t == TYPE_EVENT || t == TYPE_EVENT32 || n <= count) count = n;
}

void ZtProperty::callEvent() {
    const u32 t = getType();
    if ((t != TYPE_EVENT && t != TYPE_EVENT32) || function == nullptr) return;
    ZtPropertyCall c;
    if (t == TYPE_EVENT32) c.u = count;
    function(owner, c);
}
