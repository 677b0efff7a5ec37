// The XML property form: saving and loading through ZtSerializer.

#include "framework/ZtXmlSerializer.h"

#include "framework/ZtMath.h"
#include "framework/ZtMatrix.h"
#include "framework/ZtObject.h"
#include "framework/ZtOwnerScope.h"
#include "framework/ZtOscillator.h"
#include "framework/ZtPropertyHandler.h"
#include "framework/ZtShapeValues.h"
#include "framework/ZtStream.h"
#include "framework/ZtString.h"
#include "framework/ZtText.h"
#include "framework/ZtTime.h"
#include "framework/ZtXmlReader.h"
#include "framework/ZtXmlWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

using P = ZtProperty;

// ---------------------------------------------------------------------------
// Types

bool isObjectType(u32 type) { return type == P::TYPE_CLASS || type == P::TYPE_CLASSREF; }
bool isReferenceType(u32 type) { return type == P::TYPE_PROPERTY || type == P::TYPE_PROPERTYLIST; }
bool isCustomType(u32 type) { return type >= P::TYPE_CUSTOM && type < P::TYPE_CUSTOM + ZtPropertyHandler::SLOT_COUNT; }
// Elements whose end pops a frame.
bool opensFrame(u32 type) { return isObjectType(type) || type == P::TYPE_ARRAY; }

// True for the types that have a text form.
bool hasXmlForm(u32 type) {
    if (type >= P::TYPE_CUSTOM) return isCustomType(type);
    if (type == P::TYPE_UNDEFINED || type >= P::TYPE_COUNT) return false;
    switch (type) {
    case P::TYPE_EVENT:
    case P::TYPE_GROUP:
    case P::TYPE_PAGEBEGIN:
    case P::TYPE_PAGEEND:
    case P::TYPE_EVENT32:
    case P::TYPE_ARRAY:
    case P::TYPE_GROUPEND:
    case P::TYPE_FLOAT3X3:
    case P::TYPE_FLOAT4X3:
    case P::TYPE_FLOAT4X4:
    case P::TYPE_ENUMLIST:
    case P::TYPE_FLOAT3X4: return false;
    default: return true;
    }
}

// A property list member (not an accessor) is written as the array of its
// entries, whether or not it carries the array flag.
bool isListMember(const ZtProperty& p) { return p.getType() == P::TYPE_PROPERTYLIST && !p.isAccessor(); }
bool writtenAsArray(const ZtProperty& p) { return p.isArray() || isListMember(p); }

// Number of elements a property writes: its entries for a list member, its
// length for an array, else 1; a member without an address has none.
u32 xmlElementCount(const ZtProperty& p) {
    if (!p.isAccessor() && p.address == nullptr) return 0;
    if (isListMember(p)) return static_cast<const ZtPropertyList*>(p.address)->getCount();
    return p.isArray() ? p.getCount() : 1;
}

// The selection rule of the XML form: the not-serialised flag excludes; the
// not-binary flag does not.
bool isXmlSelected(const ZtProperty& p, u32 mode) {
    return ZtSerializer::isSelected(p.type, mode) && hasXmlForm(p.getType());
}

// ---------------------------------------------------------------------------
// Float layouts: the attribute names of a type and the 32-bit words of the
// value they stand for, in writing order.

enum class Fmt : u8 {
    Narrow, // "%f"
    Wide,   // "%.20lf"
};

struct FloatLayout {
    u32 type;
    Fmt fmt;
    u32 count;
    const char* const* names;
    const u8* words;
};

constexpr const char* kXY[] = {"x", "y"};
constexpr const char* kWH[] = {"w", "h"};
constexpr const char* kLTRB[] = {"l", "t", "r", "b"};
constexpr const char* kXYZ[] = {"x", "y", "z"};
constexpr const char* kXYZW[] = {"x", "y", "z", "w"};
constexpr const char* kP1P2[] = {"p1", "p2"};
constexpr const char* kHermite[] = {"x0", "y0", "x1", "y1", "x2", "y2", "x3", "y3",
                                    "x4", "y4", "x5", "y5", "x6", "y6", "x7", "y7"};
constexpr const char* kMatrix[] = {"m00", "m01", "m02", "m03", "m10", "m11", "m12", "m13",
                                   "m20", "m21", "m22", "m23", "m30", "m31", "m32", "m33"};
constexpr const char* kLine[] = {"x0", "y0", "z0", "dirx", "diry", "dirz"};
constexpr const char* kRay[] = {"x", "y", "z", "dirx", "diry", "dirz"};
constexpr const char* kSegment[] = {"x0", "y0", "z0", "x1", "y1", "z1"};
constexpr const char* kSegment4[] = {"x00", "x01", "x02", "x03", "y00", "y01", "y02", "y03",
                                     "z00", "z01", "z02", "z03", "x10", "x11", "x12", "x13",
                                     "y10", "y11", "y12", "y13", "z10", "z11", "z12", "z13"};
constexpr const char* kPlane[] = {"nx", "ny", "nz", "dist"};
constexpr const char* kSphere[] = {"x", "y", "z", "r"};
constexpr const char* kCapsule[] = {"x0", "y0", "z0", "x1", "y1", "z1", "r"};
constexpr const char* kAabb[] = {"minx", "miny", "minz", "maxx", "maxy", "maxz"};
constexpr const char* kObb[] = {"x",   "y",   "z",   "m00", "m01", "m02", "m03", "m10", "m11", "m12",
                                "m13", "m20", "m21", "m22", "m23", "m30", "m31", "m32", "m33"};
constexpr const char* kTriangle[] = {"x0", "y0", "z0", "x1", "y1", "z1", "x2", "y2", "z2"};
constexpr const char* kCone[] = {"x0", "y0", "z0", "x1", "y1", "z1", "r0", "r1"};
constexpr const char* kTorus[] = {"x", "y", "z", "ax", "ay", "az", "r", "cr"};
constexpr const char* kEllipsoid[] = {"x", "y", "z", "rx", "ry", "rz"};
constexpr const char* kRange[] = {"s", "r"};
constexpr const char* kRayY[] = {"x", "y", "z", "diry"};
constexpr const char* kRect3d[] = {"normalx", "normaly", "normalz", "centerx", "centery", "centerz", "sizex", "sizey"};
constexpr const char* kRect3dXZ[] = {"centerx", "centery", "sizex", "sizey", "height"};
constexpr const char* kMatrix33[] = {"m00", "m01", "m02", "m10", "m11", "m12", "m20", "m21", "m22"};
constexpr const char* kColor[] = {"r", "g", "b", "a"};
constexpr const char* kTime[] = {"year", "month", "day", "hour", "minute", "second"};
constexpr const char* kReference[] = {"classname", "classid", "ptype", "pname", "index"};

constexpr u8 kW01[] = {0, 1};
constexpr u8 kW012[] = {0, 1, 2};
constexpr u8 kW0123[] = {0, 1, 2, 3};
constexpr u8 kW0to7[] = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr u8 kW0to15[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr u8 kW0to23[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
// Eight x values then eight y values, written as x, y pairs.
constexpr u8 kWHermite[] = {0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15};
// Two vectors with their fourth words left out.
constexpr u8 kWTwoVectors[] = {0, 1, 2, 4, 5, 6};
constexpr u8 kWCapsule[] = {0, 1, 2, 4, 5, 6, 8};
constexpr u8 kWTriangle[] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
// The extent vector (after the matrix) first, then the matrix.
constexpr u8 kWObb[] = {16, 17, 18, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// Two points, then the scalars kept in their fourth words.
constexpr u8 kWPointsAndScalars[] = {0, 1, 2, 4, 5, 6, 3, 7};

#define ZT_LAYOUT(type, fmt, names, words)                                      \
    FloatLayout { type, fmt, u32(sizeof(names) / sizeof(names[0])), names, words }
static_assert(sizeof(kObb) / sizeof(kObb[0]) == sizeof(kWObb));

constexpr FloatLayout kFloatLayouts[] = {
    ZT_LAYOUT(P::TYPE_POINTF, Fmt::Narrow, kXY, kW01),
    ZT_LAYOUT(P::TYPE_SIZEF, Fmt::Narrow, kWH, kW01),
    ZT_LAYOUT(P::TYPE_RECTF, Fmt::Narrow, kLTRB, kW0123),
    ZT_LAYOUT(P::TYPE_FLOAT2, Fmt::Narrow, kXY, kW01),
    ZT_LAYOUT(P::TYPE_VECTOR2, Fmt::Narrow, kXY, kW01),
    ZT_LAYOUT(P::TYPE_FLOAT3, Fmt::Narrow, kXYZ, kW012),
    ZT_LAYOUT(P::TYPE_VECTOR3, Fmt::Narrow, kXYZ, kW012),
    ZT_LAYOUT(P::TYPE_FLOAT4, Fmt::Narrow, kXYZW, kW0123),
    ZT_LAYOUT(P::TYPE_VECTOR4, Fmt::Narrow, kXYZW, kW0123),
    ZT_LAYOUT(P::TYPE_QUATERNION, Fmt::Narrow, kXYZW, kW0123),
    ZT_LAYOUT(P::TYPE_EASECURVE, Fmt::Narrow, kP1P2, kW01),
    ZT_LAYOUT(P::TYPE_HERMITECURVE, Fmt::Narrow, kHermite, kWHermite),
    ZT_LAYOUT(P::TYPE_MATRIX44, Fmt::Narrow, kMatrix, kW0to15),
    ZT_LAYOUT(P::TYPE_LINE, Fmt::Wide, kLine, kWTwoVectors),
    ZT_LAYOUT(P::TYPE_RAY, Fmt::Wide, kRay, kWTwoVectors),
    ZT_LAYOUT(P::TYPE_LINESEGMENT, Fmt::Wide, kSegment, kWTwoVectors),
    ZT_LAYOUT(P::TYPE_LINESEGMENT4, Fmt::Wide, kSegment4, kW0to23),
    ZT_LAYOUT(P::TYPE_AABB4, Fmt::Wide, kSegment4, kW0to23),
    ZT_LAYOUT(P::TYPE_PLANE, Fmt::Wide, kPlane, kW0123),
    ZT_LAYOUT(P::TYPE_SPHERE, Fmt::Wide, kSphere, kW0123),
    ZT_LAYOUT(P::TYPE_CAPSULE, Fmt::Wide, kCapsule, kWCapsule),
    ZT_LAYOUT(P::TYPE_CYLINDER, Fmt::Wide, kCapsule, kWCapsule),
    ZT_LAYOUT(P::TYPE_AABB, Fmt::Wide, kAabb, kWTwoVectors),
    ZT_LAYOUT(P::TYPE_OBB, Fmt::Wide, kObb, kWObb),
    ZT_LAYOUT(P::TYPE_TRIANGLE, Fmt::Wide, kTriangle, kWTriangle),
    ZT_LAYOUT(P::TYPE_CONE, Fmt::Narrow, kCone, kWPointsAndScalars),
    ZT_LAYOUT(P::TYPE_TORUS, Fmt::Narrow, kTorus, kW0to7),
    ZT_LAYOUT(P::TYPE_ELLIPSOID, Fmt::Narrow, kEllipsoid, kWTwoVectors),
    ZT_LAYOUT(P::TYPE_RANGEF, Fmt::Narrow, kRange, kW01),
    ZT_LAYOUT(P::TYPE_RAY_Y, Fmt::Wide, kRayY, kW0123),
    ZT_LAYOUT(P::TYPE_RECT3D, Fmt::Wide, kRect3d, kWPointsAndScalars),
};
#undef ZT_LAYOUT

const FloatLayout* findFloatLayout(u32 type) {
    for (const FloatLayout& layout : kFloatLayouts)
        if (layout.type == type) return &layout;
    return nullptr;
}

// Integer layouts: s32 words in order.
struct IntLayout {
    u32 type;
    u32 count;
    const char* const* names;
};
constexpr IntLayout kIntLayouts[] = {
    {P::TYPE_POINT, 2, kXY},
    {P::TYPE_SIZE, 2, kWH},
    {P::TYPE_RECT, 4, kLTRB},
    {P::TYPE_RANGE, 2, kRange},
};

const IntLayout* findIntLayout(u32 type) {
    for (const IntLayout& layout : kIntLayouts)
        if (layout.type == type) return &layout;
    return nullptr;
}

// Room for the largest value (rect3d_collision), aligned for the vector types.
struct alignas(16) ValueBuffer {
    f32 f[P::MAX_VALUE_SIZE / 4] = {};
    u32 word(u32 i) const {
        u32 w;
        std::memcpy(&w, &f[i], 4);
        return w;
    }
    void setWord(u32 i, u32 w) { std::memcpy(&f[i], &w, 4); }
};

// The value's words (a copy that outlives the getter's buffer), or false
// when the getter gives nothing.
bool readValue(const ZtProperty& p, u32 type, ValueBuffer& out, u32 bytes) {
    ValueBuffer scratch;
    const void* v = p.getValueAs(type, &scratch);
    if (v == nullptr) return false;
    std::memcpy(out.f, v, bytes);
    return true;
}

// ---------------------------------------------------------------------------
// Text of numbers

bool sameF32(f32 a, f32 b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}
bool sameF64(f64 a, f64 b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

f64 parseF64(const char* text) { return std::strtod(text, nullptr); }
f32 parseF32(const char* text) { return static_cast<f32>(std::strtod(text, nullptr)); }

// The value in the type's pattern, unless that text would not read back as
// the same value (too small or too precise for the fixed decimals, or too
// long for the buffer): then in the shortest exponent form that does.
const char* formatF32(char* buf, u32 size, f32 v, Fmt fmt) {
    const int n = std::snprintf(buf, size, fmt == Fmt::Wide ? "%.20lf" : "%f", static_cast<f64>(v));
    if (n > 0 && static_cast<u32>(n) < size && sameF32(parseF32(buf), v)) return buf;
    std::snprintf(buf, size, "%.9g", static_cast<f64>(v));
    return buf;
}
const char* formatF64(char* buf, u32 size, f64 v) {
    const int n = std::snprintf(buf, size, "%lf", v);
    if (n > 0 && static_cast<u32>(n) < size && sameF64(parseF64(buf), v)) return buf;
    std::snprintf(buf, size, "%.17g", v);
    return buf;
}

// The C library's decimal conversion (leading blanks and a sign allowed, 0
// for text that is no number), held to the 32-bit range instead of
// overflowing.
s32 parseInt(const char* text) {
    errno = 0;
    const long long v = std::strtoll(text, nullptr, 10);
    if (v > 0x7FFFFFFFll) return 0x7FFFFFFF;
    if (v < -0x80000000ll) return static_cast<s32>(0x80000000u);
    return static_cast<s32>(v);
}
// Wider than parseInt: ids and counts are compared before they are narrowed.
s64 parseLong(const char* text) {
    errno = 0;
    return static_cast<s64>(std::strtoll(text, nullptr, 10));
}
// Decimal digits read one by one (no sign, no blanks); the first other
// character ends the number.
u32 parseDigits(const char* text) {
    u32 v = 0;
    for (const char* c = text; *c >= '0' && *c <= '9'; ++c) v = v * 10 + static_cast<u32>(*c - '0');
    return v;
}
u64 parseU64(const char* text) { return static_cast<u64>(std::strtoull(text, nullptr, 10)); }
s64 parseS64(const char* text) { return static_cast<s64>(std::strtoll(text, nullptr, 10)); }
bool parseBool(const char* text) { return std::strcmp(text, "true") == 0; }

// Bytes a text takes in the document once the writer has converted it.
u64 documentLength(const char* text, bool convert) {
    const u64 raw = std::strlen(text);
    if (!convert || isAscii(text, -1)) return raw;
    const s32 n = shiftJisToUtf8(text, -1, nullptr, 0);
    return n > 0 && static_cast<u64>(n - 1) > raw ? static_cast<u64>(n - 1) : raw;
}

// True when the reader can gather the element that writes `element`: its
// name with every attribute name and value (each with a terminating zero)
// must fit in the reader's token buffer. Only texts can be long.
bool fitsReader(const ZtProperty& element, bool named, bool convert) {
    const u32 type = element.getType();
    u64 total = std::strlen(getPropertyTypeName(type)) + 1;
    if (named) total += 5 + std::strlen(element.name != nullptr ? element.name : "") + 1;
    if (type == P::TYPE_STRING || type == P::TYPE_CSTRING) {
        total += 6 + documentLength(element.getString(), convert) + 1;
    } else if (isCustomType(type)) {
        ZtPropertyHandler* handler = getPropertyHandler(element.type);
        if (handler == nullptr) return true;
        ZtPropertyHandler::Pair pairs[ZtPropertyHandler::MAX_PAIRS] = {};
        u32 n = handler->getValue(&element, pairs);
        if (n > ZtPropertyHandler::MAX_PAIRS) n = ZtPropertyHandler::MAX_PAIRS;
        total += 6 + documentLength(handler->getName() != nullptr ? handler->getName() : "", convert) + 1;
        for (u32 k = 0; k < n; ++k)
            total += documentLength(pairs[k].name != nullptr ? pairs[k].name : "", convert) + 1 +
                     documentLength(pairs[k].value != nullptr ? pairs[k].value : "", convert) + 1;
    } else {
        return true;
    }
    // The last token may be terminated once more when the tag is reported.
    return total + 1 <= ZtXmlReader::TOKEN_BUFFER_SIZE;
}

// A class by name; null for an empty name.
ZtDTI* findClass(const char* name) {
    if (name == nullptr || name[0] == 0) return nullptr;
    return ZtDTI::findByName(name);
}

// A stream that passes every write on and remembers whether one fell short.
class CheckedStream final : public ZtStream {
public:
    explicit CheckedStream(ZtStream* inner) : mpInner(inner) {}
    bool isWritable() override { return mpInner->isWritable(); }
    u32 getPosition() override { return mpInner->getPosition(); }
    void flush() override { mpInner->flush(); }
    u32 write(const void* buffer, u32 size) override {
        const u32 n = mpInner->write(buffer, size);
        if (n != size) mShort = true;
        return n;
    }
    bool isShort() const { return mShort; }

private:
    ZtStream* mpInner;
    bool mShort = false;
};

} // namespace

// ---------------------------------------------------------------------------
// rect3d_collision

void makeRect3dCollision(f32 out[40], const ZtVector3& n, const ZtVector3& c, f32 sizeX, f32 sizeY) {
    // Rotation turning the up axis onto n, as a quaternion (qv, qw).
    const ZtVector3 up(0.f, 1.f, 0.f);
    ZtVector3 qv;
    f32 qw;
    const f32 d = up.dot(n);
    if (d >= -0.999f) {
        const f32 s = std::sqrt(2.f * (d + 1.f));
        qv = up.cross(n) * (1.f / s);
        qw = s * 0.5f;
    } else {
        // Nearly opposite: a half turn about the normalised up x (1, 0, 0).
        ZtVector3 axis = up.cross(ZtVector3(1.f, 0.f, 0.f));
        axis.normalize();
        qv = axis;
        qw = 0.f;
    }
    auto rotate = [&](const ZtVector3& v) {
        const ZtVector3 t = qv.cross(v) * 2.f;
        return v + t * qw + qv.cross(t);
    };
    ZtVector3 u = rotate(ZtVector3(1.f, 0.f, 0.f));
    ZtVector3 v = rotate(ZtVector3(0.f, 0.f, 1.f));
    u.normalize();
    v.normalize();
    u = u * (sizeX * 0.5f);
    v = v * (sizeY * 0.5f);

    const ZtVector3 p0 = c - u - v;
    const ZtVector3 p1 = c - u + v;
    const ZtVector3 p2 = c + u - v;
    const ZtVector3 p3 = c + u + v;
    const ZtVector3 e0 = p2 - p0;
    const ZtVector3 e1 = p1 - p0;
    const f32 l0 = e0.length();
    const f32 l1 = e1.length();
    const ZtVector3 u0 = l0 != 0.f ? e0 * (1.f / l0) : ZtVector3();
    const ZtVector3 u1 = l1 != 0.f ? e1 * (1.f / l1) : ZtVector3();

    std::memset(out, 0, 40 * sizeof(f32));
    auto put = [&](u32 at, const ZtVector3& w, f32 fourth) {
        out[at] = w.x;
        out[at + 1] = w.y;
        out[at + 2] = w.z;
        out[at + 3] = fourth;
    };
    put(0, p0, 0.f);
    put(4, p1, 0.f);
    put(8, p2, 0.f);
    put(12, p3, 0.f);
    put(16, n, -c.dot(n));
    put(20, e0, 0.f);
    put(24, e1, 0.f);
    out[28] = l0;
    out[29] = l1;
    put(32, u0, 0.f);
    put(36, u1, 0.f);
}

// ---------------------------------------------------------------------------
// Per-call state

ZtSerializer::XmlState::~XmlState() {
    delete[] words;
    delete[] table;
    delete[] created;
    delete[] attached;
}

bool ZtSerializer::XmlState::ensureWord(u32 index) {
    if (index < wordCapacity) return true;
    u32 capacity = wordCapacity != 0 ? wordCapacity : 64;
    while (capacity <= index) {
        if (capacity > 0x7FFFFFFFu) return false;
        capacity *= 2;
    }
    u32* grown = new (std::nothrow) u32[capacity];
    if (grown == nullptr) return false;
    std::memset(grown, 0, capacity * sizeof(u32));
    if (wordCapacity != 0) std::memcpy(grown, words, wordCapacity * sizeof(u32));
    delete[] words;
    words = grown;
    wordCapacity = capacity;
    return true;
}

namespace {

bool appendPointer(ZtObject**& items, u32& count, u32& capacity, ZtObject* object) {
    if (count == capacity) {
        const u32 grown = capacity != 0 ? capacity * 2 : 64;
        if (grown <= capacity) return false;
        ZtObject** items2 = new (std::nothrow) ZtObject*[grown];
        if (items2 == nullptr) return false;
        if (count != 0) std::memcpy(items2, items, count * sizeof(ZtObject*));
        delete[] items;
        items = items2;
        capacity = grown;
    }
    items[count++] = object;
    return true;
}

// Counts one more occurrence in an object's save word; the count (bits 0-30)
// stops at its largest value instead of running into the visited bit.
void countOccurrence(u32& word) {
    if ((word & ~ZtSerializer::XmlState::VISITED) != ~ZtSerializer::XmlState::VISITED) ++word;
}

} // namespace

bool ZtSerializer::XmlState::addCreated(ZtObject* object) {
    return appendPointer(created, createdCount, createdCapacity, object);
}

bool ZtSerializer::XmlState::addAttached(ZtObject* object) {
    return appendPointer(attached, attachedCount, attachedCapacity, object);
}

bool ZtSerializer::XmlState::isKept(ZtObject* object, ZtObject* root, bool keepRoot) const {
    if (object == root) return keepRoot;
    return std::binary_search(attached, attached + attachedCount, object);
}

void ZtSerializer::XmlState::cleanUp(ZtObject* root, bool keepRoot, const ZtObject* callers) {
    // Objects stored in a member or passed to a setter are their holders'
    // to keep; the root is the caller's after a load that succeeded. The
    // others nobody can reach: they are deleted.
    // Whatever is kept is marked first, so that deleting an object that
    // nobody took never takes a kept one with it.
    // (When the load made the root and drops it, what the root owns goes
    // with it instead.)
    std::sort(attached, attached + attachedCount);
    ZtOwnerScope scope(nullptr);
    bool rootCreated = false;
    for (u32 i = 0; i < createdCount; ++i)
        if (created[i] != nullptr && created[i] == root) rootCreated = true;
    // A root the caller handed in stays the caller's, whatever the document
    // made the dropped objects hold.
    if (callers != nullptr) ZtOwnerScope::keep(callers);
    if (keepRoot || !rootCreated) {
        for (u32 i = 0; i < createdCount; ++i) {
            ZtObject* object = created[i];
            if (object != nullptr && isKept(object, root, keepRoot)) ZtOwnerScope::keep(object);
        }
    }
    for (u32 i = 0; i < createdCount; ++i) {
        ZtObject* object = created[i];
        if (object != nullptr && !isKept(object, root, keepRoot)) ZtOwnerScope::release(object);
    }
    createdCount = 0;
    attachedCount = 0;
}

// ===========================================================================
// Saving

s32 ZtSerializer::xmlObjectIndex(ZtObject* object) {
    s32 index = findObjectIndex(object);
    if (index < 0) {
        const u32 added = addObject(object);
        if (added == NO_INDEX || added > 0x7FFFFFFFu) return -1;
        index = static_cast<s32>(added);
        if (!mpXml->ensureWord(added)) return -1;
        mpXml->words[added] = 0;
    }
    return index;
}

bool ZtSerializer::saveXml(ZtStream* stream, const char* documentName, ZtObject* object, u32 mode,
                           bool noConversion) {
    if (stream == nullptr || !stream->isWritable()) return false;
    releaseTables();
    XmlState state;
    state.convert = !noConversion;
    mpXml = &state;

    bool ok = collectXmlObjects(object, true, mode, 1);
    for (u32 i = 0; i < mObjectCount && i < state.wordCapacity; ++i) state.words[i] &= ~XmlState::VISITED;

    if (ok) {
        CheckedStream out(stream);
        {
            ZtXmlWriter writer(&out, noConversion ? ZtXmlWriter::MODE_NONE : ZtXmlWriter::MODE_SHIFT_JIS_TO_UTF8);
            writer.beginDocument();
            writer.startElement("class");
            writer.attribute("name", documentName != nullptr ? documentName : "");
            ok = writeXmlObject(writer, object, true, mode, 1);
            writer.endElement();
            writer.endDocument();
        }
        if (out.isShort()) ok = false;
    }

    mpXml = nullptr;
    releaseTables();
    return ok;
}

bool ZtSerializer::collectXmlObjects(ZtObject* object, bool bodyWanted, u32 mode, u32 frames) {
    if (object == nullptr) return true;
    const s32 index = xmlObjectIndex(object);
    if (index < 0) return false;
    u32& word = mpXml->words[index];
    countOccurrence(word);
    if ((word & XmlState::VISITED) != 0 || !bodyWanted) return true;
    word |= XmlState::VISITED;

    ZtPropertyList list;
    object->registerProperties(&list);
    for (const ZtProperty* p = list.getFirst(); p != nullptr; p = p->later) {
        if (!isXmlSelected(*p, mode)) continue;
        const u32 type = p->getType();
        // Frames the reader opens for this property's elements.
        const u32 depth = frames + (writtenAsArray(*p) ? 1 : 0) + (isObjectType(type) ? 1 : 0);
        if (depth > XmlHandler::MAX_FRAMES) return false;
        const bool text = type == P::TYPE_STRING || type == P::TYPE_CSTRING || isCustomType(type);
        if (!isObjectType(type) && !isReferenceType(type) && !text) continue;
        const u32 n = xmlElementCount(*p);
        for (u32 i = 0; i < n; ++i) {
            ZtProperty element = *p;
            element.index = i;
            if (text) {
                // A text the reader could not take back is not written.
                if (!fitsReader(element, !writtenAsArray(*p), mpXml->convert)) return false;
                continue;
            }
            if (isObjectType(type)) {
                const bool body = (p->type & P::FLAG_BY_REFERENCE) == 0;
                if (!collectXmlObjects(element.getObject(), body, mode, depth)) return false;
                continue;
            }
            // The owner of a referenced property needs an id when it is
            // already part of the document.
            ZtProperty buffer;
            const ZtProperty* entry = static_cast<const ZtProperty*>(element.getValueAs(type, &buffer));
            if (entry == nullptr || entry->owner == nullptr) continue;
            const s32 owner = findObjectIndex(entry->owner);
            if (owner < 0) continue;
            countOccurrence(mpXml->words[owner]);
        }
    }
    return true;
}

bool ZtSerializer::writeXmlObject(ZtXmlWriter& writer, ZtObject* object, bool bodyWanted, u32 mode, u32 frames) {
    if (object == nullptr) {
        writer.attribute("type", "null");
        return true;
    }
    const ZtDTI* record = object->getDTI();
    writer.attribute("type", record != nullptr && record->getName() != nullptr ? record->getName() : "");
    const s32 index = xmlObjectIndex(object);
    if (index < 0) return false;
    u32& word = mpXml->words[index];
    if ((word & ~XmlState::VISITED) > 1) {
        std::snprintf(mText, sizeof(mText), "%u", static_cast<u32>(index));
        writer.attribute("id", mText);
    }
    if ((word & XmlState::VISITED) != 0 || !bodyWanted) return true;
    word |= XmlState::VISITED;

    ZtPropertyList list;
    object->registerProperties(&list);
    for (const ZtProperty* p = list.getFirst(); p != nullptr; p = p->later) {
        if (!isXmlSelected(*p, mode)) continue;
        if (!writeXmlProperty(writer, *p, mode, frames)) return false;
    }
    return true;
}

bool ZtSerializer::writeXmlProperty(ZtXmlWriter& writer, const ZtProperty& property, u32 mode, u32 frames) {
    const u32 type = property.getType();
    // A custom type is written through its handler; without one there is
    // nothing to write.
    if (isCustomType(type) && getPropertyHandler(property.type) == nullptr) return true;
    const char* typeName = getPropertyTypeName(type);
    const char* name = property.name != nullptr ? property.name : "";
    // The collection pass checked the nesting; getters that hand out other
    // objects the second time are held to the same limit.
    if (frames + (writtenAsArray(property) ? 1 : 0) + (isObjectType(type) ? 1 : 0) > XmlHandler::MAX_FRAMES)
        return false;

    if (writtenAsArray(property)) {
        const u32 n = xmlElementCount(property);
        writer.startElement("array");
        writer.attribute("name", name);
        writer.attribute("type", typeName);
        std::snprintf(mText, sizeof(mText), "%d", static_cast<s32>(n));
        writer.attribute("count", mText);
        bool ok = true;
        for (u32 i = 0; i < n && ok; ++i) {
            ZtProperty element = property;
            element.index = i;
            writer.startElement(typeName);
            ok = writeXmlValue(writer, element, mode, frames + 1);
            writer.endElement();
        }
        writer.endElement();
        return ok;
    }
    // A member without an address has no value to write.
    if (!property.isAccessor() && property.address == nullptr) return true;
    ZtProperty element = property;
    element.index = 0;
    writer.startElement(typeName);
    writer.attribute("name", name);
    const bool ok = writeXmlValue(writer, element, mode, frames);
    writer.endElement();
    return ok;
}

bool ZtSerializer::writeXmlValue(ZtXmlWriter& writer, const ZtProperty& p, u32 mode, u32 frames) {
    char* const t = mText;
    const u32 size = sizeof(mText);
    const u32 type = p.getType();
    auto putText = [&](const char* attributeName, const char* format, auto value) {
        std::snprintf(t, size, format, value);
        writer.attribute(attributeName, t);
    };

    if (isObjectType(type)) {
        const bool body = (p.type & P::FLAG_BY_REFERENCE) == 0;
        return writeXmlObject(writer, p.getObject(), body, mode, frames + 1);
    }
    if (const FloatLayout* layout = findFloatLayout(type)) {
        ValueBuffer v;
        if (!readValue(p, type, v, getPropertyValueSize(type))) return true;
        for (u32 k = 0; k < layout->count; ++k)
            writer.attribute(layout->names[k], formatF32(t, size, v.f[layout->words[k]], layout->fmt));
        return true;
    }
    if (const IntLayout* layout = findIntLayout(type)) {
        ValueBuffer v;
        if (!readValue(p, type, v, getPropertyValueSize(type))) return true;
        for (u32 k = 0; k < layout->count; ++k) putText(layout->names[k], "%d", static_cast<s32>(v.word(k)));
        return true;
    }

    switch (type) {
    case P::TYPE_BOOL: writer.attribute("value", p.getU8() != 0 ? "true" : "false"); return true;
    case P::TYPE_U8: putText("value", "%u", static_cast<u32>(p.getU8())); return true;
    case P::TYPE_U16: putText("value", "%u", static_cast<u32>(p.getU16())); return true;
    case P::TYPE_U32: putText("value", "%u", p.getU32()); return true;
    case P::TYPE_U64: putText("value", "%llu", static_cast<unsigned long long>(p.getU64())); return true;
    case P::TYPE_S8: putText("value", "%d", static_cast<s32>(static_cast<s8>(p.getU8()))); return true;
    case P::TYPE_S16: putText("value", "%d", static_cast<s32>(static_cast<s16>(p.getU16()))); return true;
    case P::TYPE_S32: putText("value", "%d", static_cast<s32>(p.getU32())); return true;
    case P::TYPE_S64: putText("value", "%lld", static_cast<long long>(static_cast<s64>(p.getU64()))); return true;
    case P::TYPE_F32: writer.attribute("value", formatF32(t, size, p.getF32(), Fmt::Narrow)); return true;
    case P::TYPE_F64: writer.attribute("value", formatF64(t, size, p.getF64())); return true;
    case P::TYPE_STRING:
    case P::TYPE_CSTRING: writer.attribute("value", p.getString()); return true;
    case P::TYPE_COLOR: {
        ValueBuffer v;
        if (!readValue(p, type, v, 4)) return true;
        const u32 colour = v.word(0);
        for (u32 k = 0; k < 4; ++k) putText(kColor[k], "%d", static_cast<s32>((colour >> (8 * k)) & 0xFF));
        return true;
    }
    case P::TYPE_RANGEU16: {
        ValueBuffer v;
        if (!readValue(p, type, v, 4)) return true;
        putText("s", "%d", static_cast<s32>(v.word(0) & 0xFFFF));
        putText("r", "%d", static_cast<s32>(v.word(0) >> 16));
        return true;
    }
    case P::TYPE_TIME: {
        ZtTime scratch;
        const ZtTime* value = p.getTime(&scratch);
        if (value == nullptr) return true;
        const ZtTime time = *value;
        const s32 fields[6] = {time.getYear(), time.getMonth(), time.getDay(),
                               time.getHour(), time.getMinute(), time.getSecond()};
        for (u32 k = 0; k < 6; ++k) putText(kTime[k], "%d", fields[k]);
        return true;
    }
    case P::TYPE_MATRIX33: {
        // Rows 0 and 1 of the 4x4 form, then its translation row (the row
        // the stored value keeps), so the value reads back as it was.
        const ZtMatrix m = p.getAsMatrix();
        const f32 values[9] = {m.m[0][0], m.m[0][1], m.m[0][2], m.m[1][0], m.m[1][1],
                               m.m[1][2], m.m[3][0], m.m[3][1], m.m[2][2]};
        for (u32 k = 0; k < 9; ++k) writer.attribute(kMatrix33[k], formatF32(t, size, values[k], Fmt::Narrow));
        return true;
    }
    case P::TYPE_RECT3D_XZ: {
        ValueBuffer v;
        if (!readValue(p, type, v, 36)) return true;
        ZtRect3dXZ rect;
        std::memcpy(static_cast<void*>(&rect), v.f, 36);
        f32 center[2];
        f32 extent[2];
        rect.getCenter(center);
        rect.getSize(extent);
        const f32 values[5] = {center[0], center[1], extent[0], extent[1], rect.height};
        for (u32 k = 0; k < 5; ++k) writer.attribute(kRect3dXZ[k], formatF32(t, size, values[k], Fmt::Wide));
        return true;
    }
    case P::TYPE_RECT3D_COLLISION: {
        ValueBuffer v;
        if (!readValue(p, type, v, P::MAX_VALUE_SIZE)) return true;
        const f32* w = v.f;
        const f32 values[8] = {w[16],
                               w[17],
                               w[18],
                               w[0] + w[20] * 0.5f + w[24] * 0.5f,
                               w[1] + w[21] * 0.5f + w[25] * 0.5f,
                               w[2] + w[22] * 0.5f + w[26] * 0.5f,
                               w[28],
                               w[29]};
        for (u32 k = 0; k < 8; ++k) writer.attribute(kRect3d[k], formatF32(t, size, values[k], Fmt::Wide));
        return true;
    }
    case P::TYPE_PLANE_XZ: {
        ValueBuffer v;
        if (!readValue(p, type, v, 4)) return true;
        writer.attribute("dist", formatF32(t, size, -v.f[0], Fmt::Wide));
        return true;
    }
    case P::TYPE_OSCILLATOR: {
        ZtOscillator scratch;
        const void* value = p.getValueAs(type, &scratch);
        if (value == nullptr) return true;
        ZtOscillator osc;
        std::memcpy(static_cast<void*>(&osc), value, sizeof(osc));
        putText("type", "%d", osc.mType);
        writer.attribute("default_value", formatF32(t, size, osc.mDefaultValue, Fmt::Wide));
        writer.attribute("amplitude", formatF32(t, size, osc.mAmplitude, Fmt::Wide));
        writer.attribute("frequency", formatF32(t, size, osc.mFrequency, Fmt::Wide));
        writer.attribute("enable", osc.mEnable ? "true" : "false");
        writer.attribute("env_mode", osc.mEnvMode ? "true" : "false");
        writer.attribute("trigger_mode", osc.mTriggerMode ? "true" : "false");
        writer.attribute("env_time", formatF32(t, size, osc.mEnvTime, Fmt::Wide));
        return true;
    }
    case P::TYPE_VARIABLE: {
        ValueBuffer v;
        if (!readValue(p, type, v, 8)) return true;
        putText("type", "%d", static_cast<s32>(v.word(0)));
        writer.attribute("value", formatF32(t, size, v.f[1], Fmt::Wide));
        return true;
    }
    case P::TYPE_PROPERTY:
    case P::TYPE_PROPERTYLIST: {
        ZtProperty buffer;
        const ZtProperty* entry = static_cast<const ZtProperty*>(p.getValueAs(type, &buffer));
        ZtObject* owner = entry != nullptr ? entry->owner : nullptr;
        const ZtDTI* record = owner != nullptr ? owner->getDTI() : nullptr;
        if (owner != nullptr) {
            writer.attribute("classname", record != nullptr && record->getName() != nullptr ? record->getName() : "");
            putText("classid", "%d", findObjectIndex(owner));
        } else {
            writer.attribute("classname", "null");
            writer.attribute("classid", "0");
        }
        putText("ptype", "%d", entry != nullptr ? static_cast<s32>(entry->getType()) : 0);
        writer.attribute("pname", entry != nullptr && entry->name != nullptr ? entry->name : "");
        putText("index", "%d", entry != nullptr ? static_cast<s32>(entry->index) : 0);
        return true;
    }
    default: break;
    }

    if (isCustomType(type)) {
        ZtPropertyHandler* handler = getPropertyHandler(p.type);
        if (handler == nullptr) return true;
        ZtPropertyHandler::Pair pairs[ZtPropertyHandler::MAX_PAIRS] = {};
        u32 n = handler->getValue(&p, pairs);
        if (n > ZtPropertyHandler::MAX_PAIRS) n = ZtPropertyHandler::MAX_PAIRS;
        const char* handlerName = handler->getName();
        writer.attribute("ctype", handlerName != nullptr ? handlerName : "");
        for (u32 k = 0; k < n; ++k)
            writer.attribute(pairs[k].name != nullptr ? pairs[k].name : "", pairs[k].value != nullptr ? pairs[k].value : "");
    }
    return true;
}

// ===========================================================================
// Loading

ZtObject* ZtSerializer::loadXml(ZtStream* stream, const char* documentName, ZtObject* object, u32 mode,
                                bool noConversion) {
    (void)documentName; // documents are not told apart by their name
    if (stream == nullptr || !stream->isReadable()) return nullptr;
    releaseTables();
    XmlState state;
    state.capacity = mInitialCapacity;
    if (state.capacity != 0) {
        state.table = new (std::nothrow) ZtObject*[state.capacity];
        if (state.table == nullptr) return nullptr;
        std::memset(state.table, 0, state.capacity * sizeof(ZtObject*));
    }
    mpXml = &state;

    ZtObject* root = nullptr;
    bool ok;
    {
        XmlHandler handler(*this, object, mode, stream);
        ZtXmlReader reader(stream, noConversion ? ZtXmlReader::MODE_NONE : ZtXmlReader::MODE_UTF8_TO_SHIFT_JIS);
        ok = reader.parse(handler);
        ok = ok && handler.isComplete() && !state.failed;
        root = handler.getRoot();
    }
    state.cleanUp(root, ok, object);
    mpXml = nullptr;
    releaseTables();
    return ok ? root : nullptr;
}

ZtObject* ZtSerializer::createByName(const char* className, s32 id) {
    XmlState* s = mpXml;
    const bool indexed = s != nullptr && id >= 0 && static_cast<u32>(id) < s->capacity;
    ZtDTI* record = findClass(className);
    if (indexed && s->table[id] != nullptr) {
        // The object already entered under that id, when it is of the class
        // the document names: an id never turns an object into another class.
        ZtObject* known = s->table[id];
        return record != nullptr && known->isKindOf(record) ? known : nullptr;
    }
    ZtObject* object = nullptr;
    if (record != nullptr && !record->isAbstract()) object = record->newInstance(0);
    if (object != nullptr && s != nullptr && !s->addCreated(object)) {
        delete object;
        object = nullptr;
        s->failed = true;
    }
    if (indexed) s->table[id] = object;
    return object;
}

// ---------------------------------------------------------------------------
// Handler

const char* ZtSerializer::XmlHandler::Attributes::value(u32 position) const {
    if (position < shift) return "";
    const u32 i = position - shift;
    if (i >= count || pairs == nullptr || pairs[2 * i + 1] == nullptr) return "";
    return pairs[2 * i + 1];
}

const char* ZtSerializer::XmlHandler::Attributes::name(u32 position) const {
    if (position < shift) return "name";
    const u32 i = position - shift;
    if (i >= count || pairs == nullptr || pairs[2 * i] == nullptr) return "";
    return pairs[2 * i];
}

ZtSerializer::XmlHandler::XmlHandler(ZtSerializer& serializer, ZtObject* target, u32 mode, ZtStream* stream)
    : mSerializer(serializer), mpTarget(target), mpStream(stream), mMode(mode) {}

ZtSerializer::XmlHandler::~XmlHandler() {
    for (ZtPropertyList& list : mLists) list.clear();
}

void ZtSerializer::XmlHandler::error(const char* message) {
    if (mpMessage == nullptr) mpMessage = message;
    ZtXmlHandler::error(message);
}

void ZtSerializer::XmlHandler::fail(const char* message) { error(message); }

bool ZtSerializer::XmlHandler::isWanted(u32 typeWord) const {
    const bool config = (typeWord & P::FLAG_CONFIG) != 0;
    switch (mMode) {
    case MODE_CONFIG: return config;
    case MODE_DATA: return !config || (typeWord & P::FLAG_DATA) != 0;
    default: return true;
    }
}

u64 ZtSerializer::XmlHandler::countBound() const {
    // Every array element takes at least four bytes ("<a/>"), so a length
    // above what the rest of the input can hold is a lie. The reader may
    // have read up to two buffers ahead of the stream's position.
    constexpr u64 kAhead = 2ull * ZtXmlReader::READ_BUFFER_SIZE + ZtXmlReader::CONVERSION_BUFFER_SIZE;
    if (mpStream == nullptr || !mpStream->isSeekable()) return 0x10000;
    const u64 size = mpStream->getSize();
    const u64 position = mpStream->getPosition();
    const u64 remaining = size > position ? size - position : 0;
    return (remaining + kAhead) / 4;
}

void ZtSerializer::XmlHandler::enter(s64 id, ZtObject* object) {
    XmlState* s = mSerializer.mpXml;
    if (s == nullptr || id < 0 || static_cast<u64>(id) >= s->capacity) return;
    s->table[id] = object;
}

void ZtSerializer::XmlHandler::pushObject(ZtObject* object, bool active) {
    if (mDepth + 1 >= static_cast<s32>(MAX_FRAMES)) {
        fail(FORMAT_ERROR);
        return;
    }
    ++mDepth;
    Frame& f = mFrames[mDepth];
    f = Frame{nullptr, object, 0, 0, active && object != nullptr};
    ZtPropertyList& list = mLists[mDepth];
    list.clear();
    if (f.active) object->registerProperties(&list);
}

void ZtSerializer::XmlHandler::openArray(ZtProperty& property, const Attributes& a) {
    const s64 declared = parseLong(a.value(2));
    if (declared < 0 || static_cast<u64>(declared) > countBound()) {
        fail(FORMAT_ERROR);
        return;
    }
    pushInactive();
    if (isAborted()) return;
    Frame& f = mFrames[mDepth];
    f.active = true;
    f.arrayProperty = &property;
    if (isListMember(property)) {
        // Entries replace those of the list or are appended to it.
        f.limit = static_cast<u32>(declared);
        return;
    }
    property.setCount(static_cast<u32>(declared));
    const u32 now = property.getCount();
    f.limit = now < declared ? now : static_cast<u32>(declared);
}

ZtProperty* ZtSerializer::XmlHandler::findProperty(u32 type, const char* name, bool asArray) const {
    if (type == P::TYPE_UNDEFINED) return nullptr;
    // The most recently registered property of that name and type; a
    // `custom` element matches a property of any custom type.
    ZtProperty* found = nullptr;
    for (ZtProperty* p = mLists[mDepth].getHead(); p != nullptr; p = p->earlier) {
        if (p->name == nullptr || std::strcmp(p->name, name) != 0) continue;
        const u32 t = p->getType();
        if (type == P::TYPE_CUSTOM ? t >= P::TYPE_CUSTOM : t == type) {
            found = p;
            break;
        }
    }
    if (found == nullptr || !isWanted(found->type)) return nullptr;
    // An element fills a value of its own shape only: an `array` element an
    // array (or a property list member), any other element a single value.
    if (asArray != writtenAsArray(*found) && !(asArray == false && isListMember(*found))) return nullptr;
    return found;
}

void ZtSerializer::XmlHandler::startElement(const char* name, const char* const* pairs, u32 count) {
    if (isAborted()) return;
    if (name == nullptr) name = "";
    const u32 type = getPropertyTypeByName(name);
    if (mDepth < 0) {
        startRoot(name, Attributes{pairs, count, 0});
        return;
    }
    Frame& top = mFrames[mDepth];
    if (!top.active) {
        if (opensFrame(type)) pushInactive();
        return;
    }

    if (top.arrayProperty != nullptr) {
        const Attributes a{pairs, count, 1};
        ZtProperty element = *top.arrayProperty;
        const u32 index = top.counter;
        if (top.counter != 0xFFFFFFFFu) ++top.counter;
        const u32 expected = element.getType();
        const bool matches = type == P::TYPE_CUSTOM ? expected >= P::TYPE_CUSTOM : type == expected;
        if (!matches || index >= top.limit) {
            if (opensFrame(type)) pushInactive();
            return;
        }
        element.index = index;
        setValue(element, type, a);
        return;
    }

    const Attributes a{pairs, count, 0};
    if (type == P::TYPE_ARRAY) {
        ZtProperty* p = findProperty(getPropertyTypeByName(a.value(1)), a.value(0), true);
        if (p == nullptr) {
            pushInactive();
            return;
        }
        openArray(*p, a);
        return;
    }
    ZtProperty* p = findProperty(type, a.value(0), false);
    if (p == nullptr) {
        if (opensFrame(type)) pushInactive();
        return;
    }
    ZtProperty element = *p;
    element.index = 0;
    setValue(element, type, a);
}

void ZtSerializer::XmlHandler::startRoot(const char* name, const Attributes& a) {
    // One root element `class`; anything before or after it is not a document.
    if (mRootClosed || std::strcmp(name, "class") != 0) {
        fail(FORMAT_ERROR);
        return;
    }
    const char* className = a.value(1);
    const s64 id = a.size() >= 3 ? parseLong(a.value(2)) : -1;
    if (mpTarget == nullptr) {
        const s32 narrowId = id >= 0 && id <= 0x7FFFFFFF ? static_cast<s32>(id) : -1;
        mpRoot = mSerializer.createByName(className, narrowId);
    } else {
        const ZtDTI* record = findClass(className);
        if (record != nullptr && mpTarget->isKindOf(record)) {
            mpRoot = mpTarget;
            enter(id, mpTarget);
        } else {
            mpRoot = nullptr;
        }
    }
    pushObject(mpRoot, mpRoot != nullptr);
}

void ZtSerializer::XmlHandler::endElement(const char* name) {
    if (isAborted()) return;
    if (!opensFrame(getPropertyTypeByName(name != nullptr ? name : ""))) return;
    if (mDepth < 0) {
        fail(FORMAT_ERROR);
        return;
    }
    mLists[mDepth].clear();
    mFrames[mDepth] = Frame{};
    --mDepth;
    if (mDepth < 0) mRootClosed = true;
}

void ZtSerializer::XmlHandler::setObjectValue(ZtProperty& p, u32 type, const Attributes& a) {
    XmlState* s = mSerializer.mpXml;
    const s64 id = a.size() >= 3 ? parseLong(a.value(2)) : -1;
    if (type == P::TYPE_CLASS) {
        // An embedded object: the one the property holds is filled.
        ZtObject* object = p.getObject();
        if (object != nullptr) enter(id, object);
        pushObject(object, object != nullptr);
        return;
    }
    const char* className = a.value(1);
    if (std::strcmp(className, "null") == 0) {
        p.setObject(nullptr);
        pushInactive();
        return;
    }
    ZtObject* held = p.getObject();
    const ZtDTI* record = findClass(className);
    ZtObject* object;
    if (held != nullptr && record != nullptr && held->isKindOf(record)) {
        object = held;
        enter(id, held);
    } else {
        const s32 narrowId = id >= 0 && id <= 0x7FFFFFFF ? static_cast<s32>(id) : -1;
        // An object the property cannot hold is not made, and one entered
        // under the id before is not taken: the property becomes null and
        // the element is skipped, as for a class nobody knows.
        const bool known = s != nullptr && narrowId >= 0 && static_cast<u32>(narrowId) < s->capacity &&
                           s->table[narrowId] != nullptr;
        object = known || p.acceptsClass(record) ? mSerializer.createByName(className, narrowId) : nullptr;
        if (!p.acceptsObject(object)) {
            p.setObject(nullptr);
            pushInactive();
            return;
        }
        p.setObject(object);
        // A member or a setter took it; a read-only property did not.
        const bool taken = p.isAccessor() ? p.setter != nullptr : p.address != nullptr;
        if (object != nullptr && taken && s != nullptr && !s->addAttached(object)) s->failed = true;
    }
    pushObject(object, object != nullptr);
}

void ZtSerializer::XmlHandler::setReference(ZtProperty& p, u32 type, const Attributes& a) {
    XmlState* s = mSerializer.mpXml;
    if (s == nullptr) return;
    const char* className = a.value(1);
    const s64 id = parseLong(a.value(2));
    if (std::strcmp(className, "null") == 0 || id < 0 || static_cast<u64>(id) >= s->capacity) return;
    ZtObject* owner = s->table[id];
    if (owner == nullptr) return;
    ZtPropertyList list;
    owner->registerProperties(&list);
    const s32 ptype = parseInt(a.value(3));
    if (ptype < 0 || ptype > 0xFFFF) return;
    const ZtProperty* found = list.find(static_cast<u16>(ptype), a.value(4));
    if (found == nullptr) return;
    ZtProperty entry = *found;
    entry.later = nullptr;
    entry.earlier = nullptr;
    if (a.size() >= 6) {
        // The entry designates one element of the owner's property: only an
        // element the property has (a document could point anywhere).
        const s64 index = parseLong(a.value(5));
        const u64 limit = entry.isArray() ? entry.getCount() : 1;
        if (index < 0 || static_cast<u64>(index) >= limit) return;
        entry.index = static_cast<u32>(index);
    }
    // A created owner that nothing else took stays alive for the entry.
    if (!s->addAttached(owner)) s->failed = true;
    if (type == P::TYPE_PROPERTYLIST)
        p.setPropertyList(&entry);
    else
        p.setProperty(&entry);
}

void ZtSerializer::XmlHandler::setCustom(ZtProperty& p, const Attributes& a) {
    ZtPropertyHandler* handler = findPropertyHandler(a.value(1));
    // Only the handler of the property's own type knows how its value is kept.
    if (handler == nullptr || handler != getPropertyHandler(p.type)) return;
    ZtPropertyHandler::Pair pairs[ZtPropertyHandler::MAX_PAIRS] = {};
    u32 n = 0;
    for (u32 k = 2; k < a.size() && n < ZtPropertyHandler::MAX_PAIRS; ++k) pairs[n++] = {a.name(k), a.value(k)};
    handler->setValue(&p, pairs, n);
}

void ZtSerializer::XmlHandler::setValue(ZtProperty& p, u32 type, const Attributes& a) {
    if (isObjectType(type)) {
        setObjectValue(p, type, a);
        return;
    }
    if (type == P::TYPE_ARRAY) {
        // An array element that names a property of the array type.
        pushInactive();
        return;
    }
    const char* v1 = a.value(1);

    if (const FloatLayout* layout = findFloatLayout(type)) {
        ValueBuffer v;
        for (u32 k = 0; k < layout->count; ++k) v.f[layout->words[k]] = parseF32(a.value(k + 1));
        p.setValueAs(type, v.f);
        return;
    }
    if (const IntLayout* layout = findIntLayout(type)) {
        ValueBuffer v;
        for (u32 k = 0; k < layout->count; ++k) v.setWord(k, static_cast<u32>(parseInt(a.value(k + 1))));
        p.setValueAs(type, v.f);
        return;
    }

    switch (type) {
    case P::TYPE_BOOL: p.setU8(parseBool(v1) ? 1 : 0); return;
    case P::TYPE_U8:
    case P::TYPE_S8: p.setU8(static_cast<u8>(parseInt(v1))); return;
    case P::TYPE_U16:
    case P::TYPE_S16: p.setU16(static_cast<u16>(parseInt(v1))); return;
    case P::TYPE_U32: p.setU32(parseDigits(v1)); return;
    case P::TYPE_S32: p.setU32(static_cast<u32>(parseInt(v1))); return;
    case P::TYPE_U64: p.setU64(parseU64(v1)); return;
    case P::TYPE_S64: p.setU64(static_cast<u64>(parseS64(v1))); return;
    case P::TYPE_F32: p.setF32(parseF32(v1)); return;
    case P::TYPE_F64: p.setF64(parseF64(v1)); return;
    case P::TYPE_STRING: p.setString(ZtString(v1)); return;
    case P::TYPE_CSTRING: p.setCString(ZtString(v1)); return;
    case P::TYPE_COLOR: {
        u32 colour = 0;
        for (u32 k = 0; k < 4; ++k) colour |= (static_cast<u32>(parseInt(a.value(k + 1))) & 0xFF) << (8 * k);
        p.setValueAs(type, &colour);
        return;
    }
    case P::TYPE_RANGEU16: {
        const u32 word = (static_cast<u32>(parseInt(a.value(1))) & 0xFFFF) |
                         ((static_cast<u32>(parseInt(a.value(2))) & 0xFFFF) << 16);
        p.setValueAs(type, &word);
        return;
    }
    case P::TYPE_TIME: {
        s32 f[6];
        for (u32 k = 0; k < 6; ++k) f[k] = parseInt(a.value(k + 1));
        const ZtTime time(f[0], f[1], f[2], f[3], f[4], f[5]);
        p.setTime(&time);
        return;
    }
    case P::TYPE_MATRIX33: {
        f32 m[9];
        for (u32 k = 0; k < 9; ++k) m[k] = parseF32(a.value(k + 1));
        // m02, m12 and m22 have no place in the value.
        ZtMatrix matrix;
        matrix.setRow(0, {m[0], m[1], 0.f, 0.f});
        matrix.setRow(1, {m[3], m[4], 0.f, 0.f});
        matrix.setRow(2, {0.f, 0.f, 1.f, 0.f});
        matrix.setRow(3, {m[6], m[7], 0.f, 1.f});
        p.setFromMatrix(matrix);
        return;
    }
    case P::TYPE_RECT3D_XZ: {
        f32 f[5];
        for (u32 k = 0; k < 5; ++k) f[k] = parseF32(a.value(k + 1));
        ValueBuffer v;
        ZtMath::makeRectXZ(v.f, f[0], f[1], f[2], f[3], f[4]);
        p.setValueAs(type, v.f);
        return;
    }
    case P::TYPE_RECT3D_COLLISION: {
        f32 f[8];
        for (u32 k = 0; k < 8; ++k) f[k] = parseF32(a.value(k + 1));
        ValueBuffer v;
        makeRect3dCollision(v.f, ZtVector3(f[0], f[1], f[2]), ZtVector3(f[3], f[4], f[5]), f[6], f[7]);
        p.setValueAs(type, v.f);
        return;
    }
    case P::TYPE_PLANE_XZ: {
        const f32 height = -parseF32(v1);
        p.setValueAs(type, &height);
        return;
    }
    case P::TYPE_OSCILLATOR: {
        ZtOscillator osc;
        osc.mDefaultValue = parseF32(a.value(2));
        osc.mAmplitude = parseF32(a.value(3));
        osc.mFrequency = parseF32(a.value(4));
        osc.setType(parseInt(v1));
        osc.mValue = osc.mDefaultValue;
        osc.mOffset = 0.f;
        osc.mEnable = parseBool(a.value(5));
        osc.mEnvMode = parseBool(a.value(6));
        osc.mTriggerMode = parseBool(a.value(7));
        osc.mEnvTime = parseF32(a.value(8));
        p.setValueAs(type, &osc);
        return;
    }
    case P::TYPE_VARIABLE: {
        ValueBuffer v;
        v.setWord(0, static_cast<u32>(parseInt(v1)));
        v.f[1] = parseF32(a.value(2));
        p.setValueAs(type, v.f);
        return;
    }
    case P::TYPE_PROPERTY:
    case P::TYPE_PROPERTYLIST: setReference(p, type, a); return;
    default: break;
    }
    if (isCustomType(p.getType())) setCustom(p, a);
    // Types without a text form are ignored.
}
