// The binary property form (ZtSerializer::saveBinary / loadBinary).

#include "framework/ZtArray.h"
#include "framework/ZtDtiSelecter.h"
#include "framework/ZtFile.h"
#include "framework/ZtOscillator.h"
#include "framework/ZtPropertyHandler.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"
#include "framework/ZtString.h"
#include "framework/ZtTime.h"
#include "framework/ZtTree.h"

#include "SerializerTestKit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using P = ZtProperty;
using Bytes = std::vector<u8>;

constexpr u32 kAll = ZtSerializer::MODE_ALL;
constexpr u16 kUser = 7;

// ---------------------------------------------------------------------------
// Test classes

class tBinLeaf : public ZtObject {
    ZT_OBJECT(tBinLeaf)

public:
    void registerProperties(ZtPropertyList* list) override {
        ZtObject::registerProperties(list);
        list->addProperty(P::member("mId", P::TYPE_U32, this, &mId));
        list->addProperty(P::member("mWeight", P::TYPE_F32, this, &mWeight));
        list->addProperty(P::member("mpOther", P::TYPE_CLASSREF, this, &mpOther));
        list->addProperty(P::member("mpPeer", P::TYPE_CLASSREF | P::FLAG_BY_REFERENCE, this, &mpPeer));
    }
    u32 mId = 100;
    f32 mWeight = 0.5f;
    tBinLeaf* mpOther = nullptr;
    tBinLeaf* mpPeer = nullptr;
};

class tBinDerived : public tBinLeaf {
    ZT_OBJECT(tBinDerived)

public:
    void registerProperties(ZtPropertyList* list) override {
        tBinLeaf::registerProperties(list);
        list->addProperty(P::member("mExtra", P::TYPE_S32, this, &mExtra));
    }
    s32 mExtra = -3;
};

class tBinAbstract : public ZtObject {
    ZT_OBJECT(tBinAbstract)
};

// Every fixed-size compound type, each stored in a raw block of its own.
struct CompoundType {
    u32 type;
    const char* name;
};
constexpr CompoundType kCompounds[] = {
    {P::TYPE_COLOR, "cColor"},           {P::TYPE_POINT, "cPoint"},
    {P::TYPE_SIZE, "cSize"},             {P::TYPE_RECT, "cRect"},
    {P::TYPE_MATRIX44, "cMatrix44"},     {P::TYPE_VECTOR3, "cVector3"},
    {P::TYPE_VECTOR4, "cVector4"},       {P::TYPE_QUATERNION, "cQuaternion"},
    {P::TYPE_TIME, "cTime"},             {P::TYPE_FLOAT2, "cFloat2"},
    {P::TYPE_FLOAT3, "cFloat3"},         {P::TYPE_FLOAT4, "cFloat4"},
    {P::TYPE_EASECURVE, "cEaseCurve"},   {P::TYPE_LINE, "cLine"},
    {P::TYPE_LINESEGMENT, "cSegment"},   {P::TYPE_RAY, "cRay"},
    {P::TYPE_PLANE, "cPlane"},           {P::TYPE_SPHERE, "cSphere"},
    {P::TYPE_CAPSULE, "cCapsule"},       {P::TYPE_AABB, "cAabb"},
    {P::TYPE_OBB, "cObb"},               {P::TYPE_CYLINDER, "cCylinder"},
    {P::TYPE_TRIANGLE, "cTriangle"},     {P::TYPE_CONE, "cCone"},
    {P::TYPE_TORUS, "cTorus"},           {P::TYPE_ELLIPSOID, "cEllipsoid"},
    {P::TYPE_RANGE, "cRange"},           {P::TYPE_RANGEF, "cRangeF"},
    {P::TYPE_RANGEU16, "cRangeU16"},     {P::TYPE_HERMITECURVE, "cHermite"},
    {P::TYPE_LINESEGMENT4, "cSegment4"}, {P::TYPE_AABB4, "cAabb4"},
    {P::TYPE_VARIABLE, "cVariable"},     {P::TYPE_VECTOR2, "cVector2"},
    {P::TYPE_MATRIX33, "cMatrix33"},     {P::TYPE_RECT3D_XZ, "cRect3dXz"},
    {P::TYPE_RECT3D, "cRect3d"},         {P::TYPE_RECT3D_COLLISION, "cRect3dCollision"},
    {P::TYPE_PLANE_XZ, "cPlaneXz"},      {P::TYPE_RAY_Y, "cRayY"},
    {P::TYPE_POINTF, "cPointF"},         {P::TYPE_SIZEF, "cSizeF"},
    {P::TYPE_RECTF, "cRectF"},
};
constexpr u32 kCompoundCount = sizeof(kCompounds) / sizeof(kCompounds[0]);

// One direct member of every kind the binary form stores.
class tBinAll : public ZtObject {
    ZT_OBJECT(tBinAll)

public:
    void registerProperties(ZtPropertyList* list) override {
        ZtObject::registerProperties(list);
        list->addProperty(P::member("mBool", P::TYPE_BOOL, this, &mBool));
        list->addProperty(P::member("mU8", P::TYPE_U8, this, &mU8));
        list->addProperty(P::member("mS8", P::TYPE_S8, this, &mS8));
        list->addProperty(P::member("mU16", P::TYPE_U16 | P::FLAG_16, this, &mU16));
        list->addProperty(P::member("mS16", P::TYPE_S16, this, &mS16));
        list->addProperty(P::member("mU32", P::TYPE_U32, this, &mU32));
        list->addProperty(P::member("mS32", P::TYPE_S32, this, &mS32));
        list->addProperty(P::member("mU64", P::TYPE_U64, this, &mU64));
        list->addProperty(P::member("mS64", P::TYPE_S64, this, &mS64));
        list->addProperty(P::member("mF32", P::TYPE_F32, this, &mF32));
        list->addProperty(P::member("mF64", P::TYPE_F64, this, &mF64));
        for (u32 i = 0; i < kCompoundCount; ++i)
            list->addProperty(P::member(kCompounds[i].name, kCompounds[i].type, this, mBlocks[i]));
        list->addProperty(P::memberArray("mArr", P::TYPE_U32, this, mArr));
        list->addProperty(P::memberArray("mFlags", P::TYPE_BOOL, this, mFlags));
        list->addProperty(P::memberArray("mNames", P::TYPE_STRING, this, mNames));
        list->addProperty(P::member("mText", P::TYPE_STRING, this, &mText));
        list->addProperty(P::member("mCText", P::TYPE_CSTRING, this, &mCText));
        list->addProperty(P::member("mLeaf", P::TYPE_CLASS | P::FLAG_18, this, &mLeaf));
        list->addProperty(P::memberArray("mLeaves", P::TYPE_CLASS, this, mLeaves));
        list->addProperty(P::member("mpRef", P::TYPE_CLASSREF, this, &mpRef));
        list->addProperty(P::member("mpRefBy", P::TYPE_CLASSREF | P::FLAG_BY_REFERENCE, this, &mpRefBy));
        list->addProperty(P::memberArray("mRefs", P::TYPE_CLASSREF, this, mRefs));
        list->addProperty(P::member("mOsc", P::TYPE_OSCILLATOR, this, &mOsc));
        list->addProperty(P::member("mEntry", P::TYPE_PROPERTY, this, &mEntry));
        list->addProperty(P::member("mEntries", P::TYPE_PROPERTYLIST, this, &mEntries));
        list->addProperty(ZtProperty(this, "mPair", "binpair", &mPair, 0, 0));
        list->addProperty(P::member("mTail", P::TYPE_U32, this, &mTail));
    }

    bool mBool = false;
    u8 mU8 = 0;
    s8 mS8 = 0;
    u16 mU16 = 0;
    s16 mS16 = 0;
    u32 mU32 = 0;
    s32 mS32 = 0;
    u64 mU64 = 0;
    s64 mS64 = 0;
    f32 mF32 = 0;
    f64 mF64 = 0;
    alignas(16) u8 mBlocks[kCompoundCount][P::MAX_VALUE_SIZE] = {};
    u32 mArr[4] = {};
    bool mFlags[3] = {};
    ZtString mNames[3];
    ZtString mText;
    const char* mCText = "constructed";
    tBinLeaf mLeaf;
    tBinLeaf mLeaves[2];
    tBinLeaf* mpRef = nullptr;
    tBinLeaf* mpRefBy = nullptr;
    tBinLeaf* mRefs[2] = {};
    ZtOscillator mOsc;
    ZtProperty mEntry;
    ZtPropertyList mEntries;
    TextPair mPair;
    u32 mTail = 0;
};

// Properties reached through functions.
class tBinAcc : public ZtObject {
    ZT_OBJECT(tBinAcc)

public:
    ~tBinAcc() override { delete mpList; }

    void registerProperties(ZtPropertyList* list) override {
        ZtObject::registerProperties(list);
        list->addProperty(P::accessor<&tBinAcc::getU8, &tBinAcc::setU8>("aU8", P::TYPE_U8, this));
        list->addProperty(P::accessor<&tBinAcc::getBool, &tBinAcc::setBool>("aBool", P::TYPE_BOOL, this));
        list->addProperty(P::accessor<&tBinAcc::getS16, &tBinAcc::setS16>("aS16", P::TYPE_S16, this));
        list->addProperty(P::accessor<&tBinAcc::getU32, &tBinAcc::setU32>("aU32", P::TYPE_U32, this));
        list->addProperty(P::accessor<&tBinAcc::getS64, &tBinAcc::setS64>("aS64", P::TYPE_S64, this));
        list->addProperty(P::accessor<&tBinAcc::getF32, &tBinAcc::setF32>("aF32", P::TYPE_F32, this));
        list->addProperty(P::accessor<&tBinAcc::getF64, &tBinAcc::setF64>("aF64", P::TYPE_F64, this));
        list->addProperty(P::accessor<&tBinAcc::getText, &tBinAcc::setText>("aText", P::TYPE_STRING, this));
        list->addProperty(P::accessor<&tBinAcc::getCText, &tBinAcc::setCText>("aCText", P::TYPE_CSTRING, this));
        list->addProperty(P::accessor<&tBinAcc::getVector, &tBinAcc::setVector>("aVector4", P::TYPE_VECTOR4, this));
        list->addProperty(P::accessor<&tBinAcc::getTime, &tBinAcc::setTime>("aTime", P::TYPE_TIME, this));
        list->addProperty(P::accessor<&tBinAcc::getM33, &tBinAcc::setM33>("aMatrix33", P::TYPE_MATRIX33, this));
        list->addProperty(P::accessor<&tBinAcc::getOsc, &tBinAcc::setOsc>("aOsc", P::TYPE_OSCILLATOR, this));
        list->addProperty(P::accessor<&tBinAcc::getLeaf, &tBinAcc::setLeaf>("aLeaf", P::TYPE_CLASSREF, this));
        list->addProperty(P::arrayAccessor<&tBinAcc::getValue, &tBinAcc::setValue, &tBinAcc::valueCount,
                                           &tBinAcc::resizeValues>("aValues", P::TYPE_U32, this));
        list->addProperty(P::arrayAccessor<&tBinAcc::getWeight, &tBinAcc::setWeight, &tBinAcc::weightCount,
                                           &tBinAcc::resizeWeights>("aWeights", P::TYPE_F32, this));
        list->addProperty(P::accessor<&tBinAcc::getList, &tBinAcc::setList>("aList", P::TYPE_CLASSREF, this));
        list->addProperty(P::accessor<&tBinAcc::getEntry, &tBinAcc::setEntry>("aEntry", P::TYPE_PROPERTY, this));
        list->addProperty(P::accessor<&tBinAcc::getU32, nullptr>("aReadOnly", P::TYPE_U32, this));
    }

    u8 getU8() const { return mU8; }
    void setU8(u8 v) { mU8 = v; }
    bool getBool() const { return mBool; }
    void setBool(bool v) { mBool = v; }
    s16 getS16() const { return mS16; }
    void setS16(s16 v) { mS16 = v; }
    u32 getU32() const { return mU32; }
    void setU32(u32 v) { mU32 = v; }
    s64 getS64() const { return mS64; }
    void setS64(s64 v) { mS64 = v; }
    f32 getF32() const { return mF32; }
    void setF32(f32 v) { mF32 = v; }
    f64 getF64() const { return mF64; }
    void setF64(f64 v) { mF64 = v; }
    const char* getText() const { return mText.c_str(); }
    void setText(const ZtString& v) { mText = v; }
    const char* getCText() const { return mCText.c_str(); }
    void setCText(const char* v) { mCText = v; }
    const ZtVector4* getVector(ZtVector4* out) const {
        *out = mVector;
        return out;
    }
    void setVector(const ZtVector4& v) { mVector = v; }
    const ZtTime* getTime(ZtTime* out) const {
        *out = mTime;
        return out;
    }
    void setTime(const ZtTime& v) { mTime = v; }
    const f32* getM33(f32* out) const {
        std::memcpy(out, mM33, sizeof(mM33));
        return out;
    }
    void setM33(const f32* v) { std::memcpy(mM33, v, sizeof(mM33)); }
    const ZtOscillator* getOsc(ZtOscillator* out) const {
        *out = mOsc;
        return out;
    }
    void setOsc(const ZtOscillator& v) { mOsc = v; }
    tBinLeaf* getLeaf() const { return mpLeaf; }
    void setLeaf(tBinLeaf* v) { mpLeaf = v; }
    u32 getValue(u32 i) const { return i < mValueCount ? mValues[i] : 0; }
    void setValue(u32 v, u32 i) {
        if (i < mValueCount) mValues[i] = v;
    }
    u32 valueCount() const { return mValueCount; }
    void resizeValues(u32 n) {
        ++mResizeCalls;
        mLastResize = n;
        mValueCount = n < 8 ? n : 8;
    }
    f32 getWeight(u32 i) const { return i < mWeightCount ? mWeights[i] : 0; }
    void setWeight(f32 v, u32 i) {
        if (i < mWeightCount) mWeights[i] = v;
    }
    u32 weightCount() const { return mWeightCount; }
    void resizeWeights(u32 n) { mWeightCount = n < 4 ? n : 4; }
    ZtArray* getList() const { return mpList; }
    void setList(ZtArray* v) {
        if (v != mpList) delete mpList;
        mpList = v;
    }
    const ZtProperty* getEntry(ZtProperty* out) const {
        *out = mEntry;
        return out;
    }
    void setEntry(const ZtProperty* v) { mEntry = *v; }

    u8 mU8 = 0;
    bool mBool = false;
    s16 mS16 = 0;
    u32 mU32 = 0;
    s64 mS64 = 0;
    f32 mF32 = 0;
    f64 mF64 = 0;
    ZtString mText;
    ZtString mCText;
    ZtVector4 mVector;
    ZtTime mTime;
    f32 mM33[12] = {};
    ZtOscillator mOsc;
    tBinLeaf* mpLeaf = nullptr;
    u32 mValues[8] = {};
    u32 mValueCount = 0;
    f32 mWeights[4] = {};
    u32 mWeightCount = 0;
    ZtArray* mpList = nullptr;
    ZtProperty mEntry;
    u32 mResizeCalls = 0;
    u32 mLastResize = 0xFFFFFFFFu;
};

// A class whose stored form changes with sSchema.
class tBinEvolve : public ZtObject {
    ZT_OBJECT(tBinEvolve)

public:
    void registerProperties(ZtPropertyList* list) override {
        ZtObject::registerProperties(list);
        if (sSchema == 1) {
            list->addProperty(P::member("mKeep", P::TYPE_U32, this, &mKeep));
            list->addProperty(P::member("mGone", P::TYPE_U32, this, &mGone));
            list->addProperty(P::member("mRetyped", P::TYPE_U32, this, &mRetypedU32));
            list->addProperty(P::member("mArr", P::TYPE_U32 | P::FLAG_ARRAY, this, mArr, 4));
            list->addProperty(P::member("mRefs", P::TYPE_CLASSREF | P::FLAG_ARRAY, this, mRefs, 3));
            list->addProperty(P::member("mLast", P::TYPE_U32, this, &mLast));
        } else {
            list->addProperty(P::member("mNew", P::TYPE_U32, this, &mNew));
            list->addProperty(P::member("mRetyped", P::TYPE_F32, this, &mRetypedF32));
            list->addProperty(P::member("mKeep", P::TYPE_U32, this, &mKeep));
            list->addProperty(P::member("mArr", P::TYPE_U32 | P::FLAG_ARRAY, this, mArr, 2));
            list->addProperty(P::member("mRefs", P::TYPE_CLASSREF | P::FLAG_ARRAY, this, mRefs, 1));
            list->addProperty(P::member("mLast", P::TYPE_U32, this, &mLast));
        }
    }
    u32 mKeep = 0;
    u32 mGone = 0;
    u32 mRetypedU32 = 0;
    f32 mRetypedF32 = 9.5f;
    u32 mNew = 55;
    u32 mArr[4] = {};
    tBinLeaf* mRefs[3] = {};
    u32 mLast = 0;
    static int sSchema;
};
int tBinEvolve::sSchema = 1;

// Properties carrying the selection flags.
class tBinModes : public ZtObject {
    ZT_OBJECT(tBinModes)

public:
    void registerProperties(ZtPropertyList* list) override {
        ZtObject::registerProperties(list);
        list->addProperty(P::member("plain", 0x6, this, &mValue));
        list->addProperty(P::member("config", 0x1000006, this, &mValue));
        list->addProperty(P::member("configData", 0x5000006, this, &mValue));
        list->addProperty(P::member("notSerialised", 0x20006, this, &mValue));
        list->addProperty(P::member("configNotSerialised", 0x1020006, this, &mValue));
        list->addProperty(P::member("notBinary", 0x20000006, this, &mValue));
        list->addProperty(P::member("event", P::TYPE_EVENT, this, nullptr));
        list->addProperty(P::member("float3x3", P::TYPE_FLOAT3X3, this, mMatrix));
    }
    u32 mValue = 1;
    f32 mMatrix[9] = {};
};

// A small class with a fixed id for exact byte checks.
class tBinTiny : public ZtObject {
    ZT_OBJECT(tBinTiny)

public:
    void registerProperties(ZtPropertyList* list) override {
        ZtObject::registerProperties(list);
        list->addProperty(P::member("mA", P::TYPE_U32 | P::FLAG_16, this, &mA));
        list->addProperty(P::member("mS", P::TYPE_STRING, this, &mS));
    }
    u32 mA = 0;
    ZtString mS;
};

// A class whose array property lives outside the object (in a buffer the
// object owns), so each object's property has an address of its own.
class tBinOutside : public ZtObject {
    ZT_OBJECT(tBinOutside)

public:
    tBinOutside() : mpValues(new u32[2]{0, 0}) {}
    ~tBinOutside() override { delete[] mpValues; }
    void registerProperties(ZtPropertyList* list) override {
        ZtObject::registerProperties(list);
        list->addProperty(P::member("mValues", P::TYPE_U32 | P::FLAG_ARRAY, this, mpValues, 2));
        list->addProperty(P::member("mpNext", P::TYPE_CLASSREF, this, &mpNext));
    }
    u32* mpValues;
    tBinOutside* mpNext = nullptr;
};

// A link of a chain.
class tBinLink : public ZtObject {
    ZT_OBJECT(tBinLink)

public:
    void registerProperties(ZtPropertyList* list) override {
        ZtObject::registerProperties(list);
        list->addProperty(P::member("mpNext", P::TYPE_CLASSREF, this, &mpNext));
    }
    tBinLink* mpNext = nullptr;
};

} // namespace

ZT_DEFINE_CLASS(tBinLeaf, ZtObject, 0, 0);
ZT_DEFINE_CLASS(tBinDerived, tBinLeaf, 0, 0);
ZT_DEFINE_CLASS(tBinAbstract, ZtObject, 0, ZtDTI::KIND_ABSTRACT);
ZT_DEFINE_CLASS(tBinAll, ZtObject, 0, 0);
ZT_DEFINE_CLASS(tBinAcc, ZtObject, 0, 0);
ZT_DEFINE_CLASS(tBinEvolve, ZtObject, 0, 0);
ZT_DEFINE_CLASS(tBinModes, ZtObject, 0, 0);
ZT_DEFINE_CLASS(tBinTiny, ZtObject, 0x00BE0001, 0);
ZT_DEFINE_CLASS(tBinLink, ZtObject, 0, 0);
ZT_DEFINE_CLASS(tBinOutside, ZtObject, 0, 0);

namespace {

// ---------------------------------------------------------------------------
// Helpers

Bytes save(ZtObject* root, u32 mode = kAll, const ZtDTI* classOverride = nullptr, bool* ok = nullptr) {
    ZtMemoryStream out;
    ZtSerializer serializer(0x10000);
    const bool saved = serializer.saveBinary(&out, kUser, root, mode, classOverride);
    if (ok != nullptr) *ok = saved;
    const u8* data = static_cast<const u8*>(out.getBuffer());
    return Bytes(data, data + out.getPosition());
}

ZtObject* load(const Bytes& bytes, ZtObject* target = nullptr, u16 userVersion = kUser) {
    Bytes copy = bytes; // the stream reads exactly these bytes
    ZtMemoryStream in(copy.data(), static_cast<u32>(copy.size()), ZtMemoryStream::MODE_READ);
    ZtSerializer serializer(0x10000);
    return serializer.loadBinary(&in, userVersion, target);
}

u32 read32(const Bytes& b, size_t at) {
    u32 v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void write32(Bytes& b, size_t at, u32 v) { std::memcpy(b.data() + at, &v, 4); }

// The class area as a reader independent of the one under test sees it.
struct StoredProperty {
    std::string name;
    u32 type;
    u32 flags;
    u32 elementSize;
};
struct StoredClass {
    u32 id;
    size_t at; // byte offset of the record in the stream
    std::vector<StoredProperty> properties;
};
struct StoredArea {
    u32 objectCount = 0;
    u32 classCount = 0;
    u32 areaSize = 0;
    std::vector<StoredClass> classes;
    std::vector<std::string> pool; // the names in pool order
    size_t objectsAt = 0;          // first byte after the class area
};

StoredArea parseArea(const Bytes& b) {
    StoredArea s;
    s.objectCount = read32(b, 8);
    s.classCount = read32(b, 16);
    s.areaSize = read32(b, 20);
    const size_t area = 24;
    u32 recordsEnd = 4 * s.classCount;
    for (u32 i = 0; i < s.classCount; ++i) {
        const u32 at = read32(b, area + 4 * i);
        StoredClass c;
        c.id = read32(b, area + at);
        c.at = area + at;
        const u32 n = read32(b, area + at + 4);
        for (u32 k = 0; k < n; ++k) {
            const size_t r = area + at + 8 + 24 * k;
            const u32 d = read32(b, r + 4);
            c.properties.push_back({reinterpret_cast<const char*>(b.data() + area + read32(b, r)), d & 0xFF,
                                    (d >> 8) & 0xFF, (d >> 16) & 0x7FFF});
            for (u32 z = 8; z < 24; ++z) EXPECT_EQ(b[r + z], 0) << "padding of a property record";
        }
        recordsEnd = std::max(recordsEnd, at + 8 + 24 * n);
        s.classes.push_back(c);
    }
    for (size_t at = area + recordsEnd; at < area + s.areaSize;) {
        if (b[at] == 0) {
            ++at;
            continue;
        }
        s.pool.emplace_back(reinterpret_cast<const char*>(b.data() + at));
        at += s.pool.back().size() + 1;
    }
    s.objectsAt = area + s.areaSize;
    return s;
}

size_t find(const Bytes& b, const Bytes& pattern, size_t from = 0) {
    for (size_t i = from; i + pattern.size() <= b.size(); ++i)
        if (std::memcmp(b.data() + i, pattern.data(), pattern.size()) == 0) return i;
    return std::string::npos;
}
Bytes words(std::initializer_list<u32> values) {
    Bytes b;
    for (u32 v : values)
        for (u32 i = 0; i < 4; ++i) b.push_back(static_cast<u8>(v >> (8 * i)));
    return b;
}

// Fills a tBinAll with a value in every member; `a` and `b` are the leaves
// it refers to.
void populate(tBinAll& o, tBinLeaf* a, tBinLeaf* b) {
    o.mBool = true;
    o.mU8 = 200;
    o.mS8 = -5;
    o.mU16 = 60000;
    o.mS16 = -300;
    o.mU32 = 0xDEADBEEF;
    o.mS32 = -123456;
    o.mU64 = 0x123456789ABCDEF0ull;
    o.mS64 = -9000000000000000ll;
    o.mF32 = 3.25f;
    o.mF64 = -2.5e100;
    for (u32 i = 0; i < kCompoundCount; ++i)
        for (u32 w = 0; w < P::MAX_VALUE_SIZE / 4; ++w) {
            const u32 v = 0x3F800000u + i * 0x1000u + w;
            std::memcpy(o.mBlocks[i] + 4 * w, &v, 4);
        }
    for (u32 i = 0; i < 4; ++i) o.mArr[i] = 0xA0 + i;
    o.mFlags[0] = true;
    o.mFlags[2] = true;
    o.mNames[0] = "first";
    o.mNames[2] = "third";
    o.mText = "some text";
    o.mCText = "changed";
    o.mLeaf.mId = 11;
    o.mLeaf.mWeight = 1.5f;
    o.mLeaves[0].mId = 21;
    o.mLeaves[1].mId = 22;
    o.mLeaves[1].mpOther = b;
    o.mpRef = a;
    o.mpRefBy = a;
    o.mRefs[0] = b;
    o.mRefs[1] = nullptr;
    a->mId = 31;
    a->mWeight = -7.25f;
    a->mpPeer = b;
    b->mId = 32;
    o.mOsc.setType(ZtOscillator::TYPE_TRIANGLE);
    o.mOsc.mDefaultValue = 2.f;
    o.mOsc.mAmplitude = 3.f;
    o.mOsc.mFrequency = 4.f;
    o.mOsc.mEnvMode = true;
    o.mOsc.mEnvTime = 0.25f;
    o.mOsc.update(7.f);
    {
        ZtPropertyList l;
        a->registerProperties(&l);
        o.mEntry = *l.find("mId");
    }
    {
        ZtPropertyList l;
        o.mLeaf.registerProperties(&l);
        o.mEntries.addProperty(*l.find("mWeight"));
        ZtPropertyList own;
        o.registerProperties(&own);
        o.mEntries.addProperty(*own.find("mU32"));
    }
    o.mPair = {-17, 4242};
    o.mTail = 0x7A11;
}

// Gives the test classes a heap that tracks their objects, and the custom
// handler a slot, for the length of one test.
class ZtBinaryPropertyTest : public ::testing::Test {
protected:
    static constexpr u32 kCategory = 41;

    void SetUp() override {
        mHeap = new TrackingHeap();
        mOldAllocator = ZtAllocator::getCategoryAllocator(kCategory);
        ZtAllocator::setCategoryAllocator(kCategory, mHeap);
        for (ZtDTI* d : records()) {
            mOldCategories.push_back(d->getCategory());
            d->setCategory(kCategory);
        }
        registerPropertyHandler(&mHandler);
        tBinEvolve::sSchema = 1;
    }
    void TearDown() override {
        mHeap->deleteAll();
        unregisterPropertyHandler(&mHandler);
        std::vector<ZtDTI*> list = records();
        for (size_t i = 0; i < list.size(); ++i) list[i]->setCategory(mOldCategories[i]);
        ZtAllocator::setCategoryAllocator(kCategory, mOldAllocator);
        delete mHeap;
    }
    static std::vector<ZtDTI*> records() {
        return {&tBinLeaf::DTI, &tBinDerived::DTI, &tBinAll::DTI,   &tBinAcc::DTI,
                &tBinEvolve::DTI, &tBinModes::DTI, &tBinTiny::DTI, &tBinLink::DTI, &tBinOutside::DTI};
    }
    template <class T>
    T* make() {
        return new T();
    }

    TrackingHeap* mHeap = nullptr;
    ZtAllocator* mOldAllocator = nullptr;
    std::vector<u32> mOldCategories;
    TextPairHandler mHandler{"binpair"};
};

} // namespace

// ---------------------------------------------------------------------------
// Layout

TEST_F(ZtBinaryPropertyTest, NullRootIsAHeaderAndTheNullWord) {
    bool ok = false;
    const Bytes b = save(nullptr, kAll, nullptr, &ok);
    ASSERT_TRUE(ok);
    const Bytes expected = {'P', 'B', 'L', 0, 15, 0, kUser, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0,   0,   0,   0, 0,  0, 0,     0, 0xFE, 0xFF, 0, 0};
    EXPECT_EQ(b, expected);
    EXPECT_EQ(load(b), nullptr);
    EXPECT_EQ(mHeap->live(), 0u);
}

TEST_F(ZtBinaryPropertyTest, SmallObjectHasTheExactBytes) {
    tBinTiny tiny;
    tiny.mA = 0x11223344;
    tiny.mS = "hi";
    const Bytes b = save(&tiny);
    // Class area: offset table (4), one record with two properties (8 + 48),
    // names "mA" and "mS" (6 bytes, padded to 8).
    const Bytes expected = {
        'P', 'B', 'L', 0, 15, 0, kUser, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 68, 0, 0, 0, // header
        4, 0, 0, 0,                                                                      // offset table
        0x01, 0x00, 0xBE, 0x00, 2, 0, 0, 0,                                              // id, count
        60, 0, 0, 0, 0x06, 0x01, 0x04, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // "mA": u32, flag 1, size 4
        63, 0, 0, 0, 0x0E, 0x00, 0x04, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // "mS": string, size 4
        'm', 'A', 0, 'm', 'S', 0, 0, 0,                                                  // name pool
        1, 0, 0, 0,                                                                      // object 0, class 0, body
        19, 0, 0, 0,                                                                     // body size
        1, 0, 0, 0, 0x44, 0x33, 0x22, 0x11,                                              // mA
        1, 0, 0, 0, 'h', 'i', 0,                                                         // mS
    };
    EXPECT_EQ(b, expected);

    tBinTiny* loaded = ztCast<tBinTiny>(load(b));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->mA, 0x11223344u);
    EXPECT_STREQ(loaded->mS.c_str(), "hi");
}

TEST_F(ZtBinaryPropertyTest, ClassAreaHoldsOneRecordPerClassAndEachNameOnce) {
    tBinDerived* root = make<tBinDerived>();
    tBinLeaf* other = make<tBinLeaf>();
    tBinDerived* third = make<tBinDerived>();
    root->mpOther = other;
    other->mpOther = third;
    const Bytes b = save(root);
    const StoredArea s = parseArea(b);
    ASSERT_EQ(s.classCount, 2u);
    EXPECT_EQ(s.classes[0].id, tBinDerived::DTI.getId());
    EXPECT_EQ(s.classes[1].id, tBinLeaf::DTI.getId());
    const std::vector<std::string> pool = {"mId", "mWeight", "mpOther", "mpPeer", "mExtra"};
    EXPECT_EQ(s.pool, pool);
    ASSERT_EQ(s.classes[0].properties.size(), 5u);
    ASSERT_EQ(s.classes[1].properties.size(), 4u);
    // The by-reference flag (bit 20) is bit 4 of the stored flag byte.
    EXPECT_EQ(s.classes[0].properties[3].flags, 0x10u);
    EXPECT_EQ(s.classes[0].properties[3].type, P::TYPE_CLASSREF);
    EXPECT_EQ(s.classes[0].properties[3].elementSize, 4u);
    EXPECT_EQ(s.classes[1].properties[1].type, P::TYPE_F32);
    // Offsets table, records and the pool padded to 4 make up the area.
    const u32 poolBytes = 4 + 8 + 8 + 7 + 7; // "mId" "mWeight" "mpOther" "mpPeer" "mExtra" with zeros
    EXPECT_EQ(s.areaSize, 4 * 2 + (8 + 24 * 5) + (8 + 24 * 4) + ((poolBytes + 3) & ~3u));
    EXPECT_EQ(s.objectCount, 3u);
    EXPECT_EQ(s.classes[0].properties[0].name, "mId");
    EXPECT_EQ(s.classes[1].properties[0].name, "mId");
}

TEST_F(ZtBinaryPropertyTest, HeaderMayStartInsideTheStream) {
    tBinTiny tiny;
    tiny.mA = 5;
    ZtMemoryStream out(64, ZtMemoryStream::MODE_READ | ZtMemoryStream::MODE_WRITE | ZtMemoryStream::MODE_GROW, nullptr);
    ASSERT_EQ(out.write("pre", 3), 3u);
    ZtSerializer writer(0x10000);
    ASSERT_TRUE(writer.saveBinary(&out, kUser, &tiny, kAll));
    const u32 end = out.getPosition();
    out.write("post", 4);
    // The object count was filled in at the header, not at the stream's start.
    const u8* data = static_cast<const u8*>(out.getBuffer());
    EXPECT_EQ(std::memcmp(data, "prePBL", 6), 0);
    u32 count;
    std::memcpy(&count, data + 3 + 8, 4);
    EXPECT_EQ(count, 1u);

    out.seek(3, ZtStream::ORIGIN_START);
    ZtSerializer reader(0x10000);
    tBinTiny* loaded = ztCast<tBinTiny>(reader.loadBinary(&out, kUser, nullptr));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->mA, 5u);
    // The reader hands back what it read ahead: the stream stands after the object.
    EXPECT_EQ(out.getPosition(), end);
}

// ---------------------------------------------------------------------------
// Round trips

TEST_F(ZtBinaryPropertyTest, EveryMemberTypeRoundTrips) {
    tBinAll* original = make<tBinAll>();
    tBinLeaf* a = make<tBinLeaf>();
    tBinLeaf* b = make<tBinLeaf>();
    populate(*original, a, b);
    const Bytes bytes = save(original);

    tBinAll* loaded = ztCast<tBinAll>(load(bytes));
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded, original);
    EXPECT_EQ(loaded->mBool, true);
    EXPECT_EQ(loaded->mU8, 200);
    EXPECT_EQ(loaded->mS8, -5);
    EXPECT_EQ(loaded->mU16, 60000);
    EXPECT_EQ(loaded->mS16, -300);
    EXPECT_EQ(loaded->mU32, 0xDEADBEEFu);
    EXPECT_EQ(loaded->mS32, -123456);
    EXPECT_EQ(loaded->mU64, 0x123456789ABCDEF0ull);
    EXPECT_EQ(loaded->mS64, -9000000000000000ll);
    EXPECT_EQ(loaded->mF32, 3.25f);
    EXPECT_EQ(loaded->mF64, -2.5e100);

    // Compound values: what the typed getters give must survive.
    ZtPropertyList from, to;
    original->registerProperties(&from);
    loaded->registerProperties(&to);
    for (const CompoundType& c : kCompounds) {
        const ZtProperty* p = from.find(static_cast<u16>(c.type), c.name);
        const ZtProperty* q = to.find(static_cast<u16>(c.type), c.name);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(q, nullptr);
        if (c.type == P::TYPE_MATRIX33) {
            const ZtMatrix mp = p->getAsMatrix();
            const ZtMatrix mq = q->getAsMatrix();
            EXPECT_EQ(std::memcmp(&mp, &mq, sizeof(ZtMatrix)), 0) << c.name;
            continue;
        }
        alignas(16) u8 want[P::MAX_VALUE_SIZE] = {};
        alignas(16) u8 got[P::MAX_VALUE_SIZE] = {};
        p->getValueAs(c.type, want);
        q->getValueAs(c.type, got);
        EXPECT_EQ(std::memcmp(want, got, p->getValueSize()), 0) << c.name;
    }
    // A vector3 keeps x, y, z and reads 0 in its fourth word.
    f32 v3[4];
    to.find("cVector3")->getValueAs(P::TYPE_VECTOR3, v3);
    EXPECT_EQ(v3[3], 0.f);

    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(loaded->mArr[i], 0xA0 + i);
    EXPECT_TRUE(loaded->mFlags[0]);
    EXPECT_FALSE(loaded->mFlags[1]);
    EXPECT_TRUE(loaded->mFlags[2]);
    EXPECT_STREQ(loaded->mNames[0].c_str(), "first");
    EXPECT_TRUE(loaded->mNames[1].isNull());
    EXPECT_STREQ(loaded->mNames[2].c_str(), "third");
    EXPECT_STREQ(loaded->mText.c_str(), "some text");
    // A cstring member points at text owned elsewhere: it is left as constructed.
    EXPECT_STREQ(loaded->mCText, "constructed");

    EXPECT_EQ(loaded->mLeaf.mId, 11u);
    EXPECT_EQ(loaded->mLeaf.mWeight, 1.5f);
    EXPECT_EQ(loaded->mLeaves[0].mId, 21u);
    EXPECT_EQ(loaded->mLeaves[1].mId, 22u);

    ASSERT_NE(loaded->mpRef, nullptr);
    EXPECT_NE(loaded->mpRef, a);
    EXPECT_EQ(loaded->mpRef->mId, 31u);
    EXPECT_EQ(loaded->mpRef->mWeight, -7.25f);
    // Two properties naming one object load as one object.
    EXPECT_EQ(loaded->mpRefBy, loaded->mpRef);
    ASSERT_NE(loaded->mRefs[0], nullptr);
    EXPECT_EQ(loaded->mRefs[0]->mId, 32u);
    EXPECT_EQ(loaded->mRefs[1], nullptr);
    EXPECT_EQ(loaded->mLeaves[1].mpOther, loaded->mRefs[0]);
    EXPECT_EQ(loaded->mpRef->mpPeer, loaded->mRefs[0]);

    const ZtOscillator& o = original->mOsc;
    const ZtOscillator& l = loaded->mOsc;
    EXPECT_EQ(l.mType, o.mType);
    EXPECT_EQ(l.mDefaultValue, o.mDefaultValue);
    EXPECT_EQ(l.mValue, o.mValue);
    EXPECT_EQ(l.mAmplitude, o.mAmplitude);
    EXPECT_EQ(l.mOffset, o.mOffset);
    EXPECT_EQ(l.mPeriod, o.mPeriod);
    EXPECT_EQ(l.mFrequency, o.mFrequency);
    EXPECT_EQ(l.mTime, o.mTime);
    EXPECT_EQ(l.mEnable, o.mEnable);
    EXPECT_EQ(l.mEnvMode, o.mEnvMode);
    EXPECT_EQ(l.mTriggerMode, o.mTriggerMode);
    EXPECT_EQ(l.mFinished, o.mFinished);
    EXPECT_EQ(l.mEnvTime, o.mEnvTime);
    EXPECT_EQ(l.mEnvTimer, o.mEnvTimer);
    EXPECT_EQ(l.mpWave, &ZtOscillator::updateTriangle);

    // Property references point at the loaded objects' members.
    EXPECT_EQ(loaded->mEntry.owner, loaded->mpRef);
    EXPECT_STREQ(loaded->mEntry.name, "mId");
    EXPECT_EQ(loaded->mEntry.address, &loaded->mpRef->mId);
    ASSERT_EQ(loaded->mEntries.getCount(), 2u);
    EXPECT_EQ(loaded->mEntries.getAt(0)->owner, &loaded->mLeaf);
    EXPECT_EQ(loaded->mEntries.getAt(0)->address, &loaded->mLeaf.mWeight);
    EXPECT_EQ(loaded->mEntries.getAt(1)->owner, loaded);
    EXPECT_EQ(loaded->mEntries.getAt(1)->address, &loaded->mU32);

    EXPECT_EQ(loaded->mPair.a, -17);
    EXPECT_EQ(loaded->mPair.b, 4242);
    EXPECT_EQ(mHandler.mLastCount, 2u);
    EXPECT_EQ(loaded->mTail, 0x7A11u);

    // Objects: the root, the two leaves (a and b); the embedded ones count too.
    EXPECT_EQ(parseArea(bytes).objectCount, 6u);
}

TEST_F(ZtBinaryPropertyTest, AccessorPropertiesRoundTrip) {
    tBinAcc* original = make<tBinAcc>();
    original->mU8 = 250;
    original->mBool = true;
    original->mS16 = -2;
    original->mU32 = 0xFEEDF00D;
    original->mS64 = -1;
    original->mF32 = 0.125f;
    original->mF64 = 1e-300;
    original->mText = "accessor";
    original->mCText = "c-text";
    original->mVector = ZtVector4(1, 2, 3, 4);
    original->mTime = ZtTime(1234567890);
    for (u32 i = 0; i < 12; ++i) original->mM33[i] = 10.f + i;
    original->mOsc.setType(ZtOscillator::TYPE_SAW);
    original->mOsc.mAmplitude = 8.f;
    original->mpLeaf = make<tBinLeaf>();
    original->mpLeaf->mId = 77;
    original->mValueCount = 3;
    original->mValues[0] = 0xA1A1A1A1;
    original->mValues[1] = 0xA2A2A2A2;
    original->mValues[2] = 0xA3A3A3A3;
    original->mpList = new ZtArray();
    original->mpList->resize(2);
    tBinLeaf* element = make<tBinLeaf>();
    element->mId = 88;
    original->mpList->set(element, 1);
    {
        ZtPropertyList l;
        original->registerProperties(&l);
        original->mEntry = *l.find("aU32");
    }
    const Bytes bytes = save(original);

    tBinAcc* loaded = ztCast<tBinAcc>(load(bytes));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->mU8, 250);
    EXPECT_TRUE(loaded->mBool);
    EXPECT_EQ(loaded->mS16, -2);
    EXPECT_EQ(loaded->mU32, 0xFEEDF00Du);
    EXPECT_EQ(loaded->mS64, -1);
    EXPECT_EQ(loaded->mF32, 0.125f);
    EXPECT_EQ(loaded->mF64, 1e-300);
    EXPECT_STREQ(loaded->mText.c_str(), "accessor");
    EXPECT_STREQ(loaded->mCText.c_str(), "c-text");
    EXPECT_EQ(loaded->mVector.x, 1.f);
    EXPECT_EQ(loaded->mVector.w, 4.f);
    EXPECT_EQ(loaded->mTime.get(), 1234567890);
    // matrix33 keeps columns 0 and 1 of its rows; row 2's third word is 1.
    const f32 m33[12] = {10, 11, 0, 0, 14, 15, 0, 0, 18, 19, 1, 0};
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(loaded->mM33[i], m33[i]) << i;
    EXPECT_EQ(loaded->mOsc.mType, ZtOscillator::TYPE_SAW);
    EXPECT_EQ(loaded->mOsc.mAmplitude, 8.f);
    EXPECT_EQ(loaded->mOsc.mpWave, &ZtOscillator::updateSaw);
    ASSERT_NE(loaded->mpLeaf, nullptr);
    EXPECT_EQ(loaded->mpLeaf->mId, 77u);
    // Arrays get their length through the count setter, then the elements.
    EXPECT_EQ(loaded->mLastResize, 3u);
    EXPECT_EQ(loaded->mValueCount, 3u);
    EXPECT_EQ(loaded->mValues[2], 0xA3A3A3A3u);
    // An empty array still sets the length (0) through the count setter.
    EXPECT_EQ(loaded->mWeightCount, 0u);
    ASSERT_NE(loaded->mpList, nullptr);
    ASSERT_EQ(loaded->mpList->getLength(), 2u);
    EXPECT_EQ(loaded->mpList->get(0), nullptr);
    tBinLeaf* loadedElement = ztCast<tBinLeaf>(loaded->mpList->get(1));
    ASSERT_NE(loadedElement, nullptr);
    EXPECT_EQ(loadedElement->mId, 88u);
    EXPECT_EQ(loaded->mEntry.owner, loaded);
    EXPECT_STREQ(loaded->mEntry.name, "aU32");
}

TEST_F(ZtBinaryPropertyTest, EmptyAccessorArrayStillSetsTheLength) {
    tBinAcc original;
    const Bytes bytes = save(&original);
    tBinAcc target;
    target.mValueCount = 5;
    ASSERT_EQ(load(bytes, &target), &target);
    EXPECT_EQ(target.mResizeCalls, 1u);
    EXPECT_EQ(target.mLastResize, 0u);
    EXPECT_EQ(target.mValueCount, 0u);
}

TEST_F(ZtBinaryPropertyTest, SelfReferenceAndCyclesGiveOneBodyPerObject) {
    tBinLeaf* leaf = make<tBinLeaf>();
    leaf->mpOther = leaf;
    leaf->mpPeer = leaf;
    Bytes bytes = save(leaf);
    EXPECT_EQ(parseArea(bytes).objectCount, 1u);
    tBinLeaf* loaded = ztCast<tBinLeaf>(load(bytes));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->mpOther, loaded);
    EXPECT_EQ(loaded->mpPeer, loaded);

    // a -> b -> a
    tBinLeaf* a = make<tBinLeaf>();
    tBinLeaf* b = make<tBinLeaf>();
    a->mpOther = b;
    b->mpOther = a;
    b->mId = 2;
    bytes = save(a);
    EXPECT_EQ(parseArea(bytes).objectCount, 2u);
    loaded = ztCast<tBinLeaf>(load(bytes));
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->mpOther, nullptr);
    EXPECT_EQ(loaded->mpOther->mId, 2u);
    EXPECT_EQ(loaded->mpOther->mpOther, loaded);
}

TEST_F(ZtBinaryPropertyTest, ReferenceBeforeTheBodyFillsOneObject) {
    // mpRefBy (by reference) is stored before mRefs, which holds the body.
    tBinAll* root = make<tBinAll>();
    tBinLeaf* shared = make<tBinLeaf>();
    shared->mId = 4;
    root->mpRefBy = shared;
    root->mRefs[1] = shared;
    const Bytes bytes = save(root);
    EXPECT_EQ(parseArea(bytes).objectCount, 5u); // root, three embedded leaves, shared
    tBinAll* loaded = ztCast<tBinAll>(load(bytes));
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->mpRefBy, nullptr);
    EXPECT_EQ(loaded->mpRefBy, loaded->mRefs[1]);
    EXPECT_EQ(loaded->mpRefBy->mId, 4u);
}

TEST_F(ZtBinaryPropertyTest, ObjectOnlyReferencedLoadsWithItsConstructorValues) {
    tBinLeaf* root = make<tBinLeaf>();
    tBinDerived* never = make<tBinDerived>();
    never->mId = 999;
    never->mExtra = 12;
    root->mpPeer = never; // by reference only: its body is never written
    const Bytes bytes = save(root);
    const StoredArea s = parseArea(bytes);
    EXPECT_EQ(s.objectCount, 2u);
    EXPECT_EQ(s.classCount, 2u);
    tBinLeaf* loaded = ztCast<tBinLeaf>(load(bytes));
    ASSERT_NE(loaded, nullptr);
    tBinDerived* made = ztCast<tBinDerived>(loaded->mpPeer);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mId, 100u);
    EXPECT_EQ(made->mExtra, -3);
}

TEST_F(ZtBinaryPropertyTest, StreamStaysReadableWhenTheClassChanges) {
    tBinEvolve::sSchema = 1;
    tBinEvolve original;
    original.mKeep = 1;
    original.mGone = 2;
    original.mRetypedU32 = 3;
    for (u32 i = 0; i < 4; ++i) original.mArr[i] = 40 + i;
    tBinLeaf* r0 = make<tBinLeaf>();
    tBinLeaf* r2 = make<tBinLeaf>();
    r0->mId = 70;
    r2->mId = 72;
    original.mRefs[0] = r0;
    original.mRefs[2] = r2;
    original.mLast = 0x1A57;
    const Bytes bytes = save(&original);

    // The class gained mNew, lost mGone, retyped mRetyped, and its member
    // arrays shrank.
    tBinEvolve::sSchema = 2;
    tBinEvolve* loaded = ztCast<tBinEvolve>(load(bytes));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->mKeep, 1u);
    EXPECT_EQ(loaded->mNew, 55u);
    EXPECT_EQ(loaded->mGone, 0u);
    EXPECT_EQ(loaded->mRetypedF32, 9.5f);
    EXPECT_EQ(loaded->mArr[0], 40u);
    EXPECT_EQ(loaded->mArr[1], 41u);
    EXPECT_EQ(loaded->mArr[2], 0u); // beyond the member's two elements: not kept
    ASSERT_NE(loaded->mRefs[0], nullptr);
    EXPECT_EQ(loaded->mRefs[0]->mId, 70u);
    EXPECT_EQ(loaded->mRefs[1], nullptr);
    EXPECT_EQ(loaded->mRefs[2], nullptr);
    EXPECT_EQ(loaded->mLast, 0x1A57u);
}

TEST_F(ZtBinaryPropertyTest, RootMustBeOfTheStoredClass) {
    tBinLeaf leaf;
    leaf.mId = 5;
    tBinLeaf* other = make<tBinLeaf>();
    other->mId = 6;
    other->mWeight = 2.f;
    leaf.mpOther = other;
    const Bytes bytes = save(&leaf);

    // Derives from the stored class: filled in place. The other object of
    // the same record is a plain leaf and is read with its own class's binding.
    tBinDerived derived;
    EXPECT_EQ(load(bytes, &derived), &derived);
    EXPECT_EQ(derived.mId, 5u);
    EXPECT_EQ(derived.mExtra, -3);
    ASSERT_NE(derived.mpOther, nullptr);
    EXPECT_EQ(derived.mpOther->getDTI(), &tBinLeaf::DTI);
    EXPECT_EQ(derived.mpOther->mId, 6u);
    EXPECT_EQ(derived.mpOther->mWeight, 2.f);
    mHeap->deleteAll();

    tBinTiny unrelated; // not of the stored class
    EXPECT_EQ(load(bytes, &unrelated), nullptr);
    EXPECT_EQ(mHeap->live(), 0u);

    // Stored as the derived class, a target of the base class is not enough.
    tBinDerived d;
    const Bytes derivedBytes = save(&d);
    tBinLeaf base;
    EXPECT_EQ(load(derivedBytes, &base), nullptr);
}

TEST_F(ZtBinaryPropertyTest, PropertiesOutsideTheObjectAreBoundPerObject) {
    tBinOutside* first = make<tBinOutside>();
    tBinOutside* second = make<tBinOutside>();
    first->mpNext = second;
    first->mpValues[0] = 1;
    first->mpValues[1] = 2;
    second->mpValues[0] = 3;
    second->mpValues[1] = 4;
    const Bytes bytes = save(first);
    tBinOutside* loaded = ztCast<tBinOutside>(load(bytes));
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->mpNext, nullptr);
    EXPECT_EQ(loaded->mpValues[0], 1u);
    EXPECT_EQ(loaded->mpValues[1], 2u);
    EXPECT_EQ(loaded->mpNext->mpValues[0], 3u);
    EXPECT_EQ(loaded->mpNext->mpValues[1], 4u);
}

TEST_F(ZtBinaryPropertyTest, ClassOverrideStoresTheRootAsThatClass) {
    tBinDerived root;
    root.mId = 8;
    root.mExtra = 9;
    const Bytes bytes = save(&root, kAll, &tBinLeaf::DTI);
    const StoredArea s = parseArea(bytes);
    ASSERT_EQ(s.classCount, 1u);
    EXPECT_EQ(s.classes[0].id, tBinLeaf::DTI.getId());
    // The root's own properties are stored, mExtra included.
    EXPECT_EQ(s.classes[0].properties.size(), 5u);
    ZtObject* loaded = load(bytes);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getDTI(), &tBinLeaf::DTI);
    EXPECT_EQ(static_cast<tBinLeaf*>(loaded)->mId, 8u);
}

TEST_F(ZtBinaryPropertyTest, UnknownClassIdFailsTheWholeLoad) {
    tBinLeaf* root = make<tBinLeaf>();
    root->mpOther = make<tBinLeaf>();
    tBinDerived* d = make<tBinDerived>();
    root->mpOther->mpOther = d;
    Bytes bytes = save(root);
    const StoredArea s = parseArea(bytes);
    ASSERT_EQ(s.classCount, 2u);
    write32(bytes, s.classes[1].at, 0x7EEEEEEE);
    const size_t before = mHeap->live();
    EXPECT_EQ(load(bytes), nullptr);
    EXPECT_EQ(mHeap->live(), before); // no object was created
}

TEST_F(ZtBinaryPropertyTest, MemberOfAClassThatCannotBeMadeLoadsAsNull) {
    tBinLeaf* root = make<tBinLeaf>();
    tBinDerived* other = make<tBinDerived>();
    other->mId = 3;
    root->mpOther = other;
    root->mWeight = 6.5f;
    Bytes bytes = save(root);
    StoredArea s = parseArea(bytes);
    ASSERT_EQ(s.classes[1].id, tBinDerived::DTI.getId());

    // Stored as an abstract class: nothing can be created, its body is
    // skipped, the rest of the load goes on.
    write32(bytes, s.classes[1].at, tBinAbstract::DTI.getId());
    tBinLeaf* loaded = ztCast<tBinLeaf>(load(bytes));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->mpOther, nullptr);
    EXPECT_EQ(loaded->mWeight, 6.5f);

    // An existing member object of another class is not filled either; a
    // classref member that gets null becomes null.
    bytes = save(root);
    write32(bytes, s.classes[1].at, tBinTiny::DTI.getId());
    tBinLeaf target;
    tBinLeaf* current = make<tBinLeaf>();
    target.mpOther = current;
    ASSERT_EQ(load(bytes, &target), &target);
    EXPECT_EQ(target.mpOther, nullptr);
    EXPECT_EQ(current->mId, 100u);
    EXPECT_EQ(target.mWeight, 6.5f);
}

TEST_F(ZtBinaryPropertyTest, FailedCreationLeavesTheMemberNull) {
    tBinLeaf* root = make<tBinLeaf>();
    root->mpOther = make<tBinLeaf>();
    root->mId = 41;
    const Bytes bytes = save(root);
    tBinLeaf target; // on the stack: needs no heap
    mHeap->mFail = true;
    EXPECT_EQ(load(bytes, &target), &target);
    mHeap->mFail = false;
    EXPECT_EQ(target.mpOther, nullptr);
    EXPECT_EQ(target.mId, 41u);
}

TEST_F(ZtBinaryPropertyTest, ModesChooseWhichPropertiesAreStored) {
    struct Case {
        u32 mode;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {ZtSerializer::MODE_DATA, {"plain", "configData"}},
        {ZtSerializer::MODE_CONFIG, {"config", "configData"}},
        {ZtSerializer::MODE_ALL, {"plain", "config", "configData"}},
        {7, {"plain", "config", "configData"}},
    };
    tBinModes object;
    for (const Case& c : cases) {
        const StoredArea s = parseArea(save(&object, c.mode));
        ASSERT_EQ(s.classes.size(), 1u);
        std::vector<std::string> names;
        for (const StoredProperty& p : s.classes[0].properties) names.push_back(p.name);
        EXPECT_EQ(names, c.names) << "mode " << c.mode;
    }
}

TEST_F(ZtBinaryPropertyTest, HeaderMustMatch) {
    tBinTiny tiny;
    const Bytes good = save(&tiny);
    ASSERT_NE(load(good), nullptr);
    struct Case {
        const char* what;
        size_t at;
        u8 value;
    };
    const Case cases[] = {
        {"magic", 0, 'Q'}, {"magic zero", 3, 1}, {"version", 4, 14}, {"version high", 5, 1}, {"user version", 6, kUser + 1},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        bad[c.at] = c.value;
        const size_t before = mHeap->live();
        EXPECT_EQ(load(bad), nullptr) << c.what;
        EXPECT_EQ(mHeap->live(), before) << c.what;
    }
    EXPECT_EQ(load(good, nullptr, kUser + 1), nullptr);
    EXPECT_EQ(load(Bytes()), nullptr);
}

TEST_F(ZtBinaryPropertyTest, StreamsInTheWrongModeFail) {
    tBinTiny tiny;
    u8 buffer[256];
    std::memset(buffer, 0xCC, sizeof(buffer));
    ZtMemoryStream readOnly(buffer, sizeof(buffer), ZtMemoryStream::MODE_READ);
    ZtSerializer s1;
    EXPECT_FALSE(s1.saveBinary(&readOnly, kUser, &tiny, kAll));
    EXPECT_EQ(buffer[0], 0xCC);
    ZtSerializer s2;
    EXPECT_FALSE(s2.saveBinary(nullptr, kUser, &tiny, kAll));

    ZtMemoryStream writeOnly(buffer, sizeof(buffer), ZtMemoryStream::MODE_WRITE);
    ZtSerializer s3;
    EXPECT_EQ(s3.loadBinary(&writeOnly, kUser, nullptr), nullptr);
    ZtSerializer s4;
    EXPECT_EQ(s4.loadBinary(nullptr, kUser, nullptr), nullptr);
}

TEST_F(ZtBinaryPropertyTest, StreamThatRefusesBytesFailsTheSave) {
    tBinTiny tiny;
    tiny.mS = "a text that does not fit in the block";
    u8 buffer[100];
    ZtMemoryStream small(buffer, sizeof(buffer), ZtMemoryStream::MODE_WRITE);
    ZtSerializer s;
    EXPECT_FALSE(s.saveBinary(&small, kUser, &tiny, kAll));

    u8 exact[115 + 40];
    ZtMemoryStream fits(exact, sizeof(exact), ZtMemoryStream::MODE_WRITE);
    tiny.mS = "hi";
    ZtSerializer s2;
    EXPECT_TRUE(s2.saveBinary(&fits, kUser, &tiny, kAll));
    EXPECT_EQ(fits.getPosition(), 115u);
}

TEST_F(ZtBinaryPropertyTest, SavesAndLoadsThroughAFile) {
    namespace fs = std::filesystem;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path folder = fs::path(::testing::TempDir()) /
                            (std::string("ZtBinary_") + info->name() + "_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string path = (folder / "object.bin").string();

    tBinAll* original = make<tBinAll>();
    tBinLeaf* a = make<tBinLeaf>();
    tBinLeaf* b = make<tBinLeaf>();
    populate(*original, a, b);
    // Enough text that bodies are patched after the writer's buffer went out.
    for (ZtString& n : original->mNames) n = std::string(3000, 'x').c_str();
    {
        ZtFile file(path.c_str(), ZtFile::MODE_WRITE);
        ZtFileStream stream(&file);
        ZtSerializer s;
        ASSERT_TRUE(s.saveBinary(&stream, kUser, original, kAll));
    }
    {
        ZtFile file(path.c_str(), ZtFile::MODE_READ);
        ZtFileStream stream(&file);
        ZtSerializer s;
        tBinAll* loaded = ztCast<tBinAll>(s.loadBinary(&stream, kUser, nullptr));
        ASSERT_NE(loaded, nullptr);
        // A string keeps at most 511 characters on reading.
        EXPECT_EQ(loaded->mNames[2].length(), ZtSerializer::MAX_STRING);
        EXPECT_EQ(loaded->mTail, 0x7A11u);
        ASSERT_NE(loaded->mpRef, nullptr);
        EXPECT_EQ(loaded->mpRef->mId, 31u);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}

TEST_F(ZtBinaryPropertyTest, DanglingPropertyReferenceLeavesTheElement) {
    // The owner of mEntry is not in the stream: its reference carries object
    // index 0xFFFF and loading leaves the element as it was.
    tBinAll original;
    tBinLeaf outside;
    {
        ZtPropertyList l;
        outside.registerProperties(&l);
        original.mEntry = *l.find("mWeight");
    }
    const Bytes bytes = save(&original);
    const Bytes pattern = {'m', 'W', 'e', 'i', 'g', 'h', 't', 0};
    const size_t name = find(bytes, pattern, parseArea(bytes).objectsAt);
    ASSERT_NE(name, std::string::npos);
    EXPECT_EQ(read32(bytes, name - 5) >> 16, ZtSerializer::NO_OBJECT);
    EXPECT_EQ(bytes[name - 1], P::TYPE_F32);

    tBinAll target;
    target.mEntry.name = "untouched";
    ASSERT_EQ(load(bytes, &target), &target);
    EXPECT_STREQ(target.mEntry.name, "untouched");
}

// ---------------------------------------------------------------------------
// Limits and untrusted input

namespace {

// A chain of `depth` links stored by hand: every link's body holds the next.
Bytes chainStream(u32 depth) {
    Bytes b = {'P', 'B', 'L', 0, 15, 0, kUser, 0};
    const Bytes counts = words({depth, 0, 1, 4 + 8 + 24 + 8});
    b.insert(b.end(), counts.begin(), counts.end());
    const Bytes area = words({4, tBinLink::DTI.getId(), 1, 4 + 8 + 24, P::TYPE_CLASSREF | (4u << 16), 0, 0, 0, 0});
    b.insert(b.end(), area.begin(), area.end());
    const char name[8] = "mpNext";
    b.insert(b.end(), name, name + 8);
    // Bodies from the inside out: the last link holds null.
    Bytes body = words({1, ZtSerializer::NULL_REFERENCE});
    for (u32 i = depth; i-- > 0;) {
        Bytes outer = words({(i << 16) | 1, static_cast<u32>(4 + body.size())});
        outer.insert(outer.end(), body.begin(), body.end());
        if (i == 0) {
            body = outer;
            break;
        }
        body = words({1});
        body.insert(body.end(), outer.begin(), outer.end());
    }
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

} // namespace

TEST_F(ZtBinaryPropertyTest, BodiesNestAtMostToTheDepthLimit) {
    // The hand-made chain reads like a saved one.
    {
        tBinLink* head = make<tBinLink>();
        head->mpNext = make<tBinLink>();
        head->mpNext->mpNext = make<tBinLink>();
        EXPECT_EQ(chainStream(3), save(head));
    }
    tBinLink* loaded = ztCast<tBinLink>(load(chainStream(ZtSerializer::MAX_DEPTH)));
    ASSERT_NE(loaded, nullptr);
    u32 length = 0;
    for (tBinLink* l = loaded; l != nullptr; l = l->mpNext) ++length;
    EXPECT_EQ(length, ZtSerializer::MAX_DEPTH);
    mHeap->deleteAll();

    EXPECT_EQ(load(chainStream(ZtSerializer::MAX_DEPTH + 1)), nullptr);
    EXPECT_EQ(mHeap->live(), 0u) << "a failed load deletes the objects it made and handed to nobody";

    // Saving a chain one link deeper than the limit fails.
    tBinLink* head = make<tBinLink>();
    tBinLink* last = head;
    for (u32 i = 1; i < ZtSerializer::MAX_DEPTH + 1; ++i) {
        last->mpNext = make<tBinLink>();
        last = last->mpNext;
    }
    bool ok = true;
    save(head, kAll, nullptr, &ok);
    EXPECT_FALSE(ok);
}

TEST_F(ZtBinaryPropertyTest, ObjectIndexesHaveSixteenBits) {
    // An array and 65,535 leaves make 65,536 objects: the most a stream holds.
    ZtArray array;
    const u32 most = ZtSerializer::MAX_OBJECTS;
    ASSERT_EQ(array.resize(most - 1), most - 1);
    for (u32 i = 0; i < most - 1; ++i) {
        tBinLeaf* leaf = make<tBinLeaf>();
        leaf->mId = i;
        array.set(leaf, i);
    }
    bool ok = false;
    const Bytes bytes = save(&array, kAll, nullptr, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(parseArea(bytes).objectCount, most);
    ZtArray* loaded = ztCast<ZtArray>(load(bytes));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->getLength(), most - 1);
    EXPECT_EQ(static_cast<tBinLeaf*>(loaded->get(most - 2))->mId, most - 2);
    delete loaded;

    // One more object does not fit: the save fails before writing anything.
    ASSERT_EQ(array.resize(most), most);
    array.set(make<tBinLeaf>(), most - 1);
    EXPECT_TRUE(save(&array, kAll, nullptr, &ok).empty());
    EXPECT_FALSE(ok);
    array.resize(0);
}

TEST_F(ZtBinaryPropertyTest, CountsAreCheckedBeforeAnythingIsSized) {
    tBinAcc original;
    original.mValueCount = 3;
    original.mValues[0] = 0xA1A1A1A1;
    original.mValues[1] = 0xA2A2A2A2;
    original.mValues[2] = 0xA3A3A3A3;
    const Bytes good = save(&original);
    const size_t at = find(good, words({3, 0xA1A1A1A1, 0xA2A2A2A2, 0xA3A3A3A3}));
    ASSERT_NE(at, std::string::npos);

    for (u32 count : {0x40000000u, 0xFFFFFFFFu}) {
        Bytes bad = good;
        write32(bad, at, count);
        tBinAcc target;
        EXPECT_EQ(load(bad, &target), nullptr) << count;
        // The count setter never saw a count the stream cannot hold.
        EXPECT_EQ(target.mResizeCalls, 0u) << count;
    }

    // Sizes in the header and the class area are checked the same way.
    struct Case {
        const char* what;
        size_t at;
        u32 value;
    };
    const Case cases[] = {
        {"object count", 8, 0x10001},
        {"object count beyond the bytes", 8, 0x8000},
        {"class count", 16, 0x7FFFFFFF},
        {"class area size", 20, 0xFFFFFFF0},
        {"class offset", 24, 0x10000},
        {"property count", 24 + 4 + 4, 0x7FFF},
        {"name offset", 24 + 4 + 8, 0xFFFF},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        write32(bad, c.at, c.value);
        EXPECT_EQ(load(bad), nullptr) << c.what;
    }
}

TEST_F(ZtBinaryPropertyTest, TruncatedStreamsFailCleanly) {
    // Every prefix of a stream fails; the objects a failed load made are gone.
    tBinTiny tiny;
    tiny.mA = 3;
    tiny.mS = "text";
    const Bytes small = save(&tiny);
    for (size_t n = 0; n < small.size(); ++n) {
        const Bytes prefix(small.begin(), small.begin() + n);
        EXPECT_EQ(load(prefix), nullptr) << n;
        EXPECT_EQ(mHeap->live(), 0u) << n;
    }

    tBinAll* original = make<tBinAll>();
    populate(*original, make<tBinLeaf>(), make<tBinLeaf>());
    const Bytes full = save(original);
    mHeap->deleteAll();
    ASSERT_NE(load(full), nullptr);
    mHeap->deleteAll();
    for (size_t n = 0; n < full.size(); ++n) {
        const Bytes prefix(full.begin(), full.begin() + n);
        EXPECT_EQ(load(prefix), nullptr) << n;
        tBinAll target;
        EXPECT_EQ(load(prefix, &target), nullptr) << n;
        mHeap->deleteAll();
    }
}

TEST_F(ZtBinaryPropertyTest, CorruptedStreamsNeverCrash) {
    tBinAll* original = make<tBinAll>();
    populate(*original, make<tBinLeaf>(), make<tBinLeaf>());
    original->mpRef->mpOther = original->mRefs[0];
    const Bytes full = save(original);
    mHeap->deleteAll();
    u32 loaded = 0;
    for (size_t i = 0; i < full.size(); ++i) {
        for (u8 flip : {u8(0xFF), u8(0x01), u8(0x80)}) {
            Bytes bad = full;
            bad[i] ^= flip;
            ZtObject* o = load(bad);
            if (o != nullptr) {
                ++loaded;
                // Whatever loads is an object of the stored root class.
                EXPECT_TRUE(o->isKindOf(&tBinAll::DTI)) << i;
            }
            mHeap->deleteAll();
        }
    }
    // Flipped value bytes still load; flipped structure does not.
    EXPECT_GT(loaded, 0u);
    EXPECT_LT(loaded, full.size() * 3);
}

// ---------------------------------------------------------------------------
// Framework classes in the stored form

TEST_F(ZtBinaryPropertyTest, ArraysAndTreesRoundTrip) {
    ZtArray* array = new ZtArray();
    array->setAutoDelete(true);
    array->resize(3);
    for (u32 i = 0; i < 3; ++i) {
        tBinLeaf* leaf = make<tBinLeaf>();
        leaf->mId = 500 + i;
        array->set(leaf, i);
    }
    array->set(nullptr, 1);
    const Bytes arrayBytes = save(array);
    ZtArray* loadedArray = ztCast<ZtArray>(load(arrayBytes));
    ASSERT_NE(loadedArray, nullptr);
    EXPECT_TRUE(loadedArray->isAutoDelete());
    ASSERT_EQ(loadedArray->getLength(), 3u);
    EXPECT_EQ(static_cast<tBinLeaf*>(loadedArray->get(0))->mId, 500u);
    EXPECT_EQ(loadedArray->get(1), nullptr);
    EXPECT_EQ(static_cast<tBinLeaf*>(loadedArray->get(2))->mId, 502u);

    // Loading into an owning array replaces (deletes) its old elements.
    ZtArray target;
    target.setAutoDelete(true);
    target.resize(1);
    target.set(make<tBinLeaf>(), 0);
    const size_t before = mHeap->live();
    ASSERT_EQ(load(arrayBytes, &target), &target);
    EXPECT_EQ(mHeap->live(), before - 1 + 2);
    EXPECT_EQ(target.getLength(), 3u);
    delete array;
    delete loadedArray;

    // root -> {a -> {a1}, b}
    ZtTree tree;
    auto node = [&](u32 id) {
        ZtTree::Node* n = new ZtTree::Node();
        tBinLeaf* leaf = make<tBinLeaf>();
        leaf->mId = id;
        n->mpObject = leaf;
        return n;
    };
    ZtTree::Node* root = node(1);
    ZtTree::Node* a = node(2);
    ZtTree::Node* b = node(3);
    ZtTree::Node* a1 = node(4);
    tree.setRoot(root);
    root->mpChild = a;
    a->mpParent = root;
    a->mpNext = b;
    b->mpBack = a;
    b->mpParent = root;
    a->mpChild = a1;
    a1->mpParent = a;
    const Bytes treeBytes = save(&tree);
    ZtTree* loadedTree = ztCast<ZtTree>(load(treeBytes));
    ASSERT_NE(loadedTree, nullptr);
    ZtTree::Node* r = loadedTree->getRoot();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(static_cast<tBinLeaf*>(r->mpObject)->mId, 1u);
    ZtTree::Node* la = r->mpChild;
    ASSERT_NE(la, nullptr);
    ZtTree::Node* lb = la->mpNext;
    ASSERT_NE(lb, nullptr);
    EXPECT_EQ(static_cast<tBinLeaf*>(lb->mpObject)->mId, 3u);
    EXPECT_EQ(lb->mpBack, la);
    EXPECT_EQ(lb->mpParent, r);
    EXPECT_EQ(la->mpParent, r);
    ASSERT_NE(la->mpChild, nullptr);
    EXPECT_EQ(static_cast<tBinLeaf*>(la->mpChild->mpObject)->mId, 4u);
    EXPECT_EQ(la->mpChild->mpParent, la);
    // The loaded nodes own what they hold: deleting the tree frees it all.
    delete loadedTree;
}

TEST_F(ZtBinaryPropertyTest, DtiSelecterStoresTheClassName) {
    ZtDtiSelecter selecter(&tBinDerived::DTI);
    const Bytes bytes = save(&selecter);
    const StoredArea s = parseArea(bytes);
    ASSERT_EQ(s.classes.size(), 1u);
    ASSERT_EQ(s.classes[0].properties.size(), 1u);
    EXPECT_EQ(s.classes[0].properties[0].name, "EditDtiName");
    EXPECT_EQ(s.classes[0].properties[0].flags, 0x81u);
    ZtDtiSelecter* loaded = ztCast<ZtDtiSelecter>(load(bytes));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->get(), &tBinDerived::DTI);
    delete loaded;
}

TEST_F(ZtBinaryPropertyTest, AllocatorPublishesItsNameSizesAndCounters) {
    ZtAllocator* a = ZtAllocator::getDefault();
    ZtPropertyList list;
    a->registerProperties(&list);
    const struct {
        const char* name;
        u32 type;
    } expected[] = {
        {"mName", 0x30020},   {"mType", 0x10005},  {"mAttr", 0x5},   {"mTotalSize", 0x10006},
        {"mUsedSize", 0x10006}, {"mMaxUsedSize", 0x10006}, {"Total", 0x810006}, {"Used", 0x810006},
        {"Avail", 0x810006}, {"Map", 0x800006},
    };
    ASSERT_EQ(list.getCount(), 10u);
    for (u32 i = 0; i < 10; ++i) {
        EXPECT_STREQ(list.getAt(i)->name, expected[i].name);
        EXPECT_EQ(list.getAt(i)->type, expected[i].type) << expected[i].name;
    }
    EXPECT_STREQ(list.find("mName")->getString(), a->getName());
    EXPECT_EQ(list.find("mAttr")->getU16(), a->getAttr());
    EXPECT_EQ(list.find("mTotalSize")->getU32(), a->getTotalSize());
    const u32 total = list.find("Total")->getU32();
    const u32 used = list.find("Used")->getU32();
    EXPECT_EQ(list.find("Avail")->getU32(), total - used);
    EXPECT_EQ(list.find("Map")->getU32(), used);
    // The setters of the computed values do nothing.
    list.find("Total")->setU32(1);
    EXPECT_EQ(a->getTotalSize(), list.find("mTotalSize")->getU32());

    // The stored form leaves out the not-serialised name.
    TrackingHeap heap;
    const StoredArea s = parseArea(save(&heap));
    ASSERT_EQ(s.classes.size(), 1u);
    EXPECT_EQ(s.classes[0].properties.size(), 9u);
    EXPECT_EQ(s.classes[0].properties[0].name, "mType");
}

TEST_F(ZtBinaryPropertyTest, FileInfoPublishesTheEntry) {
    ZtFile::FileInfo info;
    info.mName = "archive.tar.gz";
    info.mSize = 0x123456789ull;
    info.mAttr = ZtFile::FileInfo::ATTR_ARCHIVE;
    info.mCreation = 1000;
    info.mLastAccess = 2000;
    info.mLastWrite = 3000;
    ZtPropertyList list;
    info.registerProperties(&list);
    const struct {
        const char* name;
        u32 type;
    } expected[] = {{"mName", 0x1000E}, {"mSize", 0x10007},     {"mAttr", 0x10006},   {"Type", 0x810020},
                    {"mCreation", 0x10021}, {"mLastAccess", 0x10021}, {"mLastWrite", 0x10021}};
    ASSERT_EQ(list.getCount(), 7u);
    for (u32 i = 0; i < 7; ++i) {
        EXPECT_STREQ(list.getAt(i)->name, expected[i].name);
        EXPECT_EQ(list.getAt(i)->type, expected[i].type) << expected[i].name;
    }
    EXPECT_STREQ(list.find("Type")->getString(), "tar.gz");
    EXPECT_STREQ(list.find("mName")->getString(), "archive.tar.gz");
    EXPECT_EQ(list.find("mSize")->getU64(), 0x123456789ull);
    ZtTime t;
    EXPECT_EQ(list.find("mLastWrite")->getTime(&t)->get(), 3000);

    const Bytes bytes = save(&info);
    ZtFile::FileInfo* loaded = ztCast<ZtFile::FileInfo>(load(bytes));
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->mName.c_str(), "archive.tar.gz");
    EXPECT_EQ(loaded->mSize, 0x123456789ull);
    EXPECT_EQ(loaded->mAttr, ZtFile::FileInfo::ATTR_ARCHIVE);
    EXPECT_EQ(loaded->mCreation, 1000);
    EXPECT_EQ(loaded->mLastAccess, 2000);
    EXPECT_EQ(loaded->mLastWrite, 3000);
    delete loaded;
}
