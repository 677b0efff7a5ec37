// The XML property form (ZtSerializer::saveXml / loadXml).

#include "framework/ZtArray.h"
#include "framework/ZtMath.h"
#include "framework/ZtOscillator.h"
#include "framework/ZtPropertyHandler.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtSerializer.h"
#include "framework/ZtShapeValues.h"
#include "framework/ZtStream.h"
#include "framework/ZtString.h"
#include "framework/ZtText.h"
#include "framework/ZtTime.h"
#include "framework/ZtXmlReader.h"
#include "framework/ZtXmlSerializer.h"

#include "SerializerTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using P = ZtProperty;

constexpr u32 kAll = ZtSerializer::MODE_ALL;
constexpr const char* kDocName = "Test Document 1.0";

// ---------------------------------------------------------------------------
// Test classes

class tXmlLeaf : public ZtObject {
    ZT_OBJECT(tXmlLeaf)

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
    tXmlLeaf* mpOther = nullptr;
    tXmlLeaf* mpPeer = nullptr;
};

class tXmlDerived : public tXmlLeaf {
    ZT_OBJECT(tXmlDerived)

public:
    void registerProperties(ZtPropertyList* list) override {
        tXmlLeaf::registerProperties(list);
        list->addProperty(P::member("mExtra", P::TYPE_S32, this, &mExtra));
    }
    s32 mExtra = -3;
};

class tXmlOther : public ZtObject {
    ZT_OBJECT(tXmlOther)

public:
    void registerProperties(ZtPropertyList* list) override {
        ZtObject::registerProperties(list);
        list->addProperty(P::member("mCode", P::TYPE_U32, this, &mCode));
    }
    u32 mCode = 7;
};

class tXmlAbstract : public ZtObject {
    ZT_OBJECT(tXmlAbstract)
};

// Every fixed-size compound type, each in a raw block of its own.
struct CompoundType {
    u32 type;
    const char* name;
};
constexpr CompoundType kCompounds[] = {
    {P::TYPE_COLOR, "cColor"},           {P::TYPE_POINT, "cPoint"},
    {P::TYPE_SIZE, "cSize"},             {P::TYPE_RECT, "cRect"},
    {P::TYPE_MATRIX44, "cMatrix44"},     {P::TYPE_VECTOR3, "cVector3"},
    {P::TYPE_VECTOR4, "cVector4"},       {P::TYPE_QUATERNION, "cQuaternion"},
    {P::TYPE_FLOAT2, "cFloat2"},         {P::TYPE_FLOAT3, "cFloat3"},
    {P::TYPE_FLOAT4, "cFloat4"},         {P::TYPE_EASECURVE, "cEaseCurve"},
    {P::TYPE_LINE, "cLine"},             {P::TYPE_LINESEGMENT, "cSegment"},
    {P::TYPE_RAY, "cRay"},               {P::TYPE_PLANE, "cPlane"},
    {P::TYPE_SPHERE, "cSphere"},         {P::TYPE_CAPSULE, "cCapsule"},
    {P::TYPE_AABB, "cAabb"},             {P::TYPE_OBB, "cObb"},
    {P::TYPE_CYLINDER, "cCylinder"},     {P::TYPE_TRIANGLE, "cTriangle"},
    {P::TYPE_CONE, "cCone"},             {P::TYPE_TORUS, "cTorus"},
    {P::TYPE_ELLIPSOID, "cEllipsoid"},   {P::TYPE_RANGE, "cRange"},
    {P::TYPE_RANGEF, "cRangeF"},         {P::TYPE_RANGEU16, "cRangeU16"},
    {P::TYPE_HERMITECURVE, "cHermite"},  {P::TYPE_LINESEGMENT4, "cSegment4"},
    {P::TYPE_AABB4, "cAabb4"},           {P::TYPE_VARIABLE, "cVariable"},
    {P::TYPE_VECTOR2, "cVector2"},       {P::TYPE_MATRIX33, "cMatrix33"},
    {P::TYPE_RECT3D_XZ, "cRect3dXz"},    {P::TYPE_RECT3D, "cRect3d"},
    {P::TYPE_RECT3D_COLLISION, "cRect3dCollision"},
    {P::TYPE_PLANE_XZ, "cPlaneXz"},      {P::TYPE_RAY_Y, "cRayY"},
    {P::TYPE_POINTF, "cPointF"},         {P::TYPE_SIZEF, "cSizeF"},
    {P::TYPE_RECTF, "cRectF"},
};
constexpr u32 kCompoundCount = sizeof(kCompounds) / sizeof(kCompounds[0]);

// One direct member of every kind the text form holds.
class tXmlAll : public ZtObject {
    ZT_OBJECT(tXmlAll)

public:
    void registerProperties(ZtPropertyList* list) override {
        ZtObject::registerProperties(list);
        list->addProperty(P::member("mBool", P::TYPE_BOOL, this, &mBool));
        list->addProperty(P::member("mU8", P::TYPE_U8, this, &mU8));
        list->addProperty(P::member("mS8", P::TYPE_S8, this, &mS8));
        list->addProperty(P::member("mU16", P::TYPE_U16, this, &mU16));
        list->addProperty(P::member("mS16", P::TYPE_S16, this, &mS16));
        list->addProperty(P::member("mU32", P::TYPE_U32, this, &mU32));
        list->addProperty(P::member("mS32", P::TYPE_S32, this, &mS32));
        list->addProperty(P::member("mU64", P::TYPE_U64, this, &mU64));
        list->addProperty(P::member("mS64", P::TYPE_S64, this, &mS64));
        list->addProperty(P::member("mF32", P::TYPE_F32, this, &mF32));
        list->addProperty(P::member("mF64", P::TYPE_F64, this, &mF64));
        for (u32 i = 0; i < kCompoundCount; ++i)
            list->addProperty(P::member(kCompounds[i].name, kCompounds[i].type, this, mBlocks[i]));
        list->addProperty(P::member("mTime", P::TYPE_TIME, this, &mTime));
        list->addProperty(P::member("mOsc", P::TYPE_OSCILLATOR, this, &mOsc));
        list->addProperty(P::memberArray("mArr", P::TYPE_U32, this, mArr));
        list->addProperty(P::memberArray("mNames", P::TYPE_STRING, this, mNames));
        list->addProperty(P::member("mText", P::TYPE_STRING, this, &mText));
        list->addProperty(P::member("mLeaf", P::TYPE_CLASS, this, &mLeaf));
        list->addProperty(P::memberArray("mLeaves", P::TYPE_CLASS, this, mLeaves));
        list->addProperty(P::member("mpRef", P::TYPE_CLASSREF, this, &mpRef));
        list->addProperty(P::member("mpRefBy", P::TYPE_CLASSREF | P::FLAG_BY_REFERENCE, this, &mpRefBy));
        list->addProperty(P::memberArray("mRefs", P::TYPE_CLASSREF, this, mRefs));
        list->addProperty(P::member("mEntry", P::TYPE_PROPERTY, this, &mEntry));
        list->addProperty(P::member("mEntries", P::TYPE_PROPERTYLIST, this, &mEntries));
        list->addProperty(ZtProperty(this, "mPair", "xmlpair", &mPair, 0, 0));
        list->addProperty(ZtProperty(this, "mPair2", "xmlpair2", &mPair2, 0, 0));
        // No text form and not marked not-serialised: left out.
        list->addProperty(P::member("mNoForm", P::TYPE_FLOAT3X3, this, mNoForm));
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
    ZtTime mTime;
    ZtOscillator mOsc;
    u32 mArr[4] = {};
    ZtString mNames[3];
    ZtString mText;
    tXmlLeaf mLeaf;
    tXmlLeaf mLeaves[2];
    tXmlLeaf* mpRef = nullptr;
    tXmlLeaf* mpRefBy = nullptr;
    tXmlLeaf* mRefs[2] = {};
    ZtProperty mEntry;
    ZtPropertyList mEntries;
    TextPair mPair;
    TextPair mPair2;
    f32 mNoForm[9] = {};
    u32 mTail = 0;

    u8* block(u32 type) {
        for (u32 i = 0; i < kCompoundCount; ++i)
            if (kCompounds[i].type == type) return mBlocks[i];
        return nullptr;
    }
};

// Properties reached through functions.
class tXmlAcc : public ZtObject {
    ZT_OBJECT(tXmlAcc)

public:
    void registerProperties(ZtPropertyList* list) override {
        ZtObject::registerProperties(list);
        list->addProperty(P::accessor<&tXmlAcc::getF32, &tXmlAcc::setF32>("aF32", P::TYPE_F32, this));
        list->addProperty(P::accessor<&tXmlAcc::getText, &tXmlAcc::setText>("aText", P::TYPE_STRING, this));
        list->addProperty(P::accessor<&tXmlAcc::getCText, &tXmlAcc::setCText>("aCText", P::TYPE_CSTRING, this));
        list->addProperty(P::accessor<&tXmlAcc::getVector, &tXmlAcc::setVector>("aVector3", P::TYPE_VECTOR3, this));
        list->addProperty(P::accessor<&tXmlAcc::getM33, &tXmlAcc::setM33>("aMatrix33", P::TYPE_MATRIX33, this));
        list->addProperty(P::accessor<&tXmlAcc::getLeaf, &tXmlAcc::setLeaf>("aLeaf", P::TYPE_CLASSREF, this));
        list->addProperty(P::arrayAccessor<&tXmlAcc::getValue, &tXmlAcc::setValue, &tXmlAcc::valueCount,
                                           &tXmlAcc::resizeValues>("aValues", P::TYPE_U32, this));
        list->addProperty(P::member("mList", P::TYPE_CLASS, this, &mList));
        list->addProperty(P::accessor<&tXmlAcc::getLeaf, nullptr>("aReadOnlyLeaf", P::TYPE_CLASSREF, this));
        list->addProperty(P::member("mEntry", P::TYPE_PROPERTY, this, &mEntry));
    }

    f32 getF32() const { return mF32; }
    void setF32(f32 v) { mF32 = v; }
    const char* getText() const { return mText.c_str(); }
    void setText(const ZtString& v) { mText = v; }
    const char* getCText() const { return mCText.c_str(); }
    void setCText(const char* v) { mCText = v; }
    const ZtVector3* getVector(ZtVector3* out) const {
        *out = mVector;
        return out;
    }
    void setVector(const ZtVector3& v) { mVector = v; }
    const f32* getM33(f32* out) const {
        std::memcpy(out, mM33, sizeof(mM33));
        return out;
    }
    void setM33(const f32* v) { std::memcpy(mM33, v, sizeof(mM33)); }
    tXmlLeaf* getLeaf() const { return mpLeaf; }
    void setLeaf(tXmlLeaf* v) { mpLeaf = v; }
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

    f32 mF32 = 0;
    ZtString mText;
    ZtString mCText;
    ZtVector3 mVector;
    f32 mM33[12] = {};
    tXmlLeaf* mpLeaf = nullptr;
    u32 mValues[8] = {};
    u32 mValueCount = 0;
    u32 mResizeCalls = 0;
    u32 mLastResize = 0xFFFFFFFFu;
    ZtArray mList;
    ZtProperty mEntry;
};

// Properties carrying the selection flags.
class tXmlModes : public ZtObject {
    ZT_OBJECT(tXmlModes)

public:
    void registerProperties(ZtPropertyList* list) override {
        ZtObject::registerProperties(list);
        list->addProperty(P::member("plain", P::TYPE_U32, this, &mPlain));
        list->addProperty(P::member("config", P::TYPE_U32 | P::FLAG_CONFIG, this, &mConfig));
        list->addProperty(P::member("configData", P::TYPE_U32 | P::FLAG_CONFIG | P::FLAG_DATA, this, &mConfigData));
        list->addProperty(P::member("notSerialised", P::TYPE_U32 | P::FLAG_NOT_SERIALIZED, this, &mNotSerialised));
        list->addProperty(P::member("notBinary", P::TYPE_U32 | P::FLAG_NOT_BINARY, this, &mNotBinary));
        list->addProperty(P::event<&tXmlModes::poke>("event", P::TYPE_EVENT, this));
    }
    void poke() { ++mPokes; }
    u32 mPlain = 1;
    u32 mConfig = 2;
    u32 mConfigData = 3;
    u32 mNotSerialised = 4;
    u32 mNotBinary = 5;
    u32 mPokes = 0;
};

// A small class for exact text checks.
class tXmlTiny : public ZtObject {
    ZT_OBJECT(tXmlTiny)

public:
    void registerProperties(ZtPropertyList* list) override {
        ZtObject::registerProperties(list);
        list->addProperty(P::member("mA", P::TYPE_U32, this, &mA));
        list->addProperty(P::member("mS", P::TYPE_STRING, this, &mS));
        list->addProperty(P::memberArray("mV", P::TYPE_S16, this, mV));
        list->addProperty(P::member("mpNext", P::TYPE_CLASSREF, this, &mpNext));
    }
    u32 mA = 0;
    ZtString mS;
    s16 mV[2] = {};
    tXmlTiny* mpNext = nullptr;
};

} // namespace

ZT_DEFINE_CLASS(tXmlLeaf, ZtObject, 0, 0);
ZT_DEFINE_CLASS(tXmlDerived, tXmlLeaf, 0, 0);
ZT_DEFINE_CLASS(tXmlOther, ZtObject, 0, 0);
ZT_DEFINE_CLASS(tXmlAbstract, ZtObject, 0, ZtDTI::KIND_ABSTRACT);
ZT_DEFINE_CLASS(tXmlAll, ZtObject, 0, 0);
ZT_DEFINE_CLASS(tXmlAcc, ZtObject, 0, 0);
ZT_DEFINE_CLASS(tXmlModes, ZtObject, 0, 0);
ZT_DEFINE_CLASS(tXmlTiny, ZtObject, 0, 0);

namespace {

// ---------------------------------------------------------------------------
// Helpers

std::string save(ZtObject* root, u32 mode = kAll, bool* ok = nullptr, bool noConversion = false) {
    ZtMemoryStream out;
    ZtSerializer serializer(0x10000);
    const bool saved = serializer.saveXml(&out, kDocName, root, mode, noConversion);
    if (ok != nullptr) *ok = saved;
    return std::string(static_cast<const char*>(out.getBuffer()), out.getPosition());
}

ZtObject* load(const std::string& text, ZtObject* target = nullptr, u32 mode = kAll, bool noConversion = false,
               u32 capacity = 0x10000) {
    std::string copy = text; // the stream reads exactly these bytes
    ZtMemoryStream in(copy.data(), static_cast<u32>(copy.size()), ZtMemoryStream::MODE_READ);
    ZtSerializer serializer(capacity);
    return serializer.loadXml(&in, kDocName, target, mode, noConversion);
}

std::string saveBinary(ZtObject* root) {
    ZtMemoryStream out;
    ZtSerializer serializer(0x10000);
    EXPECT_TRUE(serializer.saveBinary(&out, 1, root, kAll));
    return std::string(static_cast<const char*>(out.getBuffer()), out.getPosition());
}

ZtObject* loadBinary(const std::string& bytes) {
    std::string copy = bytes;
    ZtMemoryStream in(copy.data(), static_cast<u32>(copy.size()), ZtMemoryStream::MODE_READ);
    ZtSerializer serializer(0x10000);
    return serializer.loadBinary(&in, 1, nullptr);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string hexWord(u32 w) {
    char b[16];
    std::snprintf(b, sizeof(b), "%08x", w);
    return b;
}

// A canonical dump of the object graph reachable from `root`: every object
// in first-visit order with every serialisable property's value, floats as
// their bits. Two graphs that read the same dump the same.
class GraphDump {
public:
    std::string operator()(ZtObject* root) {
        ref(root);
        std::string out;
        for (size_t i = 0; i < mObjects.size(); ++i) {
            ZtObject* o = mObjects[i];
            out += "#" + std::to_string(i) + " " + o->getDTI()->getName() + "\n";
            ZtPropertyList list;
            o->registerProperties(&list);
            for (ZtProperty* p = list.getFirst(); p != nullptr; p = p->later) {
                if (!ZtSerializer::isSelected(p->type, kAll)) continue;
                const u32 t = p->getType();
                if (t == P::TYPE_FLOAT3X3 || t == P::TYPE_EVENT) continue;
                out += std::string("  ") + p->name + " =";
                u32 n = 1;
                if (t == P::TYPE_PROPERTYLIST && !p->isAccessor())
                    n = static_cast<ZtPropertyList*>(p->address)->getCount();
                else if (p->isArray())
                    n = p->getCount();
                for (u32 k = 0; k < n; ++k) {
                    ZtProperty e = *p;
                    e.index = k;
                    out += " " + value(e);
                }
                out += "\n";
            }
        }
        return out;
    }

private:
    std::string ref(ZtObject* o) {
        if (o == nullptr) return "null";
        for (size_t i = 0; i < mObjects.size(); ++i)
            if (mObjects[i] == o) return "#" + std::to_string(i);
        mObjects.push_back(o);
        return "#" + std::to_string(mObjects.size() - 1);
    }
    std::string value(const ZtProperty& p) {
        const u32 t = p.getType();
        char b[512];
        switch (t) {
        case P::TYPE_CLASS:
        case P::TYPE_CLASSREF: return ref(p.getObject());
        case P::TYPE_BOOL:
        case P::TYPE_U8:
        case P::TYPE_S8: return std::to_string(p.getU8());
        case P::TYPE_U16:
        case P::TYPE_S16: return std::to_string(p.getU16());
        case P::TYPE_U32:
        case P::TYPE_S32: return std::to_string(p.getU32());
        case P::TYPE_U64:
        case P::TYPE_S64: return std::to_string(p.getU64());
        case P::TYPE_F32: {
            const f32 v = p.getF32();
            u32 w;
            std::memcpy(&w, &v, 4);
            return hexWord(w);
        }
        case P::TYPE_F64: {
            const f64 v = p.getF64();
            u64 w;
            std::memcpy(&w, &v, 8);
            std::snprintf(b, sizeof(b), "%016llx", static_cast<unsigned long long>(w));
            return b;
        }
        case P::TYPE_STRING:
        case P::TYPE_CSTRING: return "\"" + std::string(p.getString()) + "\"";
        case P::TYPE_TIME: {
            ZtTime t0;
            const ZtTime* v = p.getTime(&t0);
            return v != nullptr ? std::to_string(v->get()) : "none";
        }
        case P::TYPE_OSCILLATOR: {
            ZtOscillator o0;
            const ZtOscillator* o = static_cast<const ZtOscillator*>(p.getValueAs(t, &o0));
            if (o == nullptr) return "none";
            std::snprintf(b, sizeof(b), "osc(%d %a %a %a %a %a %a %a %d%d%d%d %a %a %d)", o->mType, o->mDefaultValue,
                          o->mValue, o->mAmplitude, o->mOffset, o->mPeriod, o->mFrequency, o->mTime, o->mEnable,
                          o->mEnvMode, o->mTriggerMode, o->mFinished, o->mEnvTime, o->mEnvTimer,
                          o->mpWave == ZtOscillator::getWaveFunction(o->mType) ? 1 : 0);
            return b;
        }
        case P::TYPE_PROPERTY:
        case P::TYPE_PROPERTYLIST: {
            ZtProperty e0;
            const ZtProperty* e = static_cast<const ZtProperty*>(p.getValueAs(t, &e0));
            if (e == nullptr) return "entry(none)";
            return "entry(" + ref(e->owner) + " " + std::to_string(e->getType()) + " " +
                   (e->name != nullptr ? e->name : "") + " " + std::to_string(e->index) + ")";
        }
        default: break;
        }
        if (t >= P::TYPE_CUSTOM) {
            ZtPropertyHandler* h = getPropertyHandler(p.type);
            if (h == nullptr) return "custom(none)";
            ZtPropertyHandler::Pair pairs[ZtPropertyHandler::MAX_PAIRS] = {};
            const u32 n = h->getValue(&p, pairs);
            std::string s = "custom(";
            for (u32 i = 0; i < n; ++i) s += std::string(pairs[i].name) + "=" + pairs[i].value + " ";
            return s + ")";
        }
        alignas(16) u8 buffer[P::MAX_VALUE_SIZE] = {};
        const u8* v = static_cast<const u8*>(p.getValueAs(t, buffer));
        if (v == nullptr) return "none";
        const u32 size = getPropertyValueSize(t);
        std::string s = "[";
        for (u32 i = 0; i + 4 <= size; i += 4) {
            u32 w;
            std::memcpy(&w, v + i, 4);
            if (t == P::TYPE_RECT3D_COLLISION) {
                // Rebuilt from normal, centre and size: equal to rounding.
                if (i / 4 == 30 || i / 4 == 31) continue;
                f32 f;
                std::memcpy(&f, &w, 4);
                std::snprintf(b, sizeof(b), "%.4f ", f);
                s += b;
                continue;
            }
            s += hexWord(w) + " ";
        }
        return s + "]";
    }

    std::vector<ZtObject*> mObjects;
};

std::string dump(ZtObject* root) { return GraphDump()(root); }

f32 sample(u32 i, u32 w) {
    // Values with more digits than six decimals hold, and of either sign.
    const f32 v = 1.2345678f * static_cast<f32>(i + 1) + 0.0173f * static_cast<f32>(w);
    return (w & 1) != 0 ? -v : v;
}

// A value of type `type` in `block`, valid for the type (the words its
// setters keep at 0 are 0, derived values are built as the readers build
// them).
void fillCompound(u8* block, u32 type, u32 seed) {
    f32 f[P::MAX_VALUE_SIZE / 4] = {};
    s32 n[P::MAX_VALUE_SIZE / 4] = {};
    auto floats = [&](std::initializer_list<u32> words) {
        for (u32 w : words) f[w] = sample(seed, w);
        std::memcpy(block, f, sizeof(f));
    };
    switch (type) {
    case P::TYPE_COLOR: {
        const u32 c = 0x80FF7F01u + seed;
        std::memcpy(block, &c, 4);
        return;
    }
    case P::TYPE_POINT:
    case P::TYPE_SIZE:
    case P::TYPE_RANGE:
        n[0] = -123456 - static_cast<s32>(seed);
        n[1] = 2147483647;
        std::memcpy(block, n, 8);
        return;
    case P::TYPE_RECT:
        n[0] = -1;
        n[1] = 2;
        n[2] = static_cast<s32>(0x80000000u);
        n[3] = 40000 + static_cast<s32>(seed);
        std::memcpy(block, n, 16);
        return;
    case P::TYPE_RANGEU16: {
        const u32 w = 65535u | (static_cast<u32>(seed) << 16);
        std::memcpy(block, &w, 4);
        return;
    }
    case P::TYPE_VARIABLE:
        n[0] = -77;
        std::memcpy(block, n, 4);
        f[1] = sample(seed, 1);
        std::memcpy(block + 4, &f[1], 4);
        return;
    case P::TYPE_FLOAT2:
    case P::TYPE_VECTOR2:
    case P::TYPE_EASECURVE:
    case P::TYPE_RANGEF:
    case P::TYPE_POINTF:
    case P::TYPE_SIZEF: floats({0, 1}); return;
    case P::TYPE_FLOAT3:
    case P::TYPE_VECTOR3: floats({0, 1, 2}); return;
    case P::TYPE_VECTOR4:
    case P::TYPE_QUATERNION:
    case P::TYPE_FLOAT4:
    case P::TYPE_PLANE:
    case P::TYPE_SPHERE:
    case P::TYPE_RAY_Y:
    case P::TYPE_RECTF: floats({0, 1, 2, 3}); return;
    case P::TYPE_LINE:
    case P::TYPE_LINESEGMENT:
    case P::TYPE_RAY:
    case P::TYPE_AABB:
    case P::TYPE_ELLIPSOID: floats({0, 1, 2, 4, 5, 6}); return;
    case P::TYPE_CONE:
    case P::TYPE_TORUS:
    case P::TYPE_RECT3D: floats({0, 1, 2, 3, 4, 5, 6, 7}); return;
    case P::TYPE_CAPSULE:
    case P::TYPE_CYLINDER: floats({0, 1, 2, 4, 5, 6, 8}); return;
    case P::TYPE_TRIANGLE: floats({0, 1, 2, 4, 5, 6, 8, 9, 10}); return;
    case P::TYPE_MATRIX44:
    case P::TYPE_HERMITECURVE: floats({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}); return;
    case P::TYPE_OBB: floats({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}); return;
    case P::TYPE_LINESEGMENT4:
    case P::TYPE_AABB4:
        for (u32 w = 0; w < 24; ++w) f[w] = sample(seed, w);
        std::memcpy(block, f, 96);
        return;
    case P::TYPE_PLANE_XZ: floats({0}); return;
    case P::TYPE_MATRIX33: {
        // The stored rows (m00 m01 0 0) (m10 m11 0 0) (m30 m31 1 0).
        f[0] = sample(seed, 0);
        f[1] = sample(seed, 1);
        f[4] = sample(seed, 4);
        f[5] = sample(seed, 5);
        f[8] = sample(seed, 8);
        f[9] = sample(seed, 9);
        f[10] = 1.f;
        std::memcpy(block, f, 48);
        return;
    }
    case P::TYPE_RECT3D_XZ:
        // Dyadic centre and size, so the corners come back bit for bit.
        ZtMath::makeRectXZ(f, 1.5f, -2.25f, 4.f, 0.5f, 3.125f);
        std::memcpy(block, f, 48);
        return;
    case P::TYPE_RECT3D_COLLISION: {
        ZtVector3 normal(0.3f, 0.8f, -0.52f);
        normal.normalize();
        makeRect3dCollision(f, normal, ZtVector3(10.f, -2.f, 3.5f), 6.f, 2.5f);
        std::memcpy(block, f, 160);
        return;
    }
    default: break;
    }
    ADD_FAILURE() << "no sample for type " << type;
}

ZtOscillator sampleOscillator() {
    // Built the way the text form rebuilds one from its settings.
    ZtOscillator o;
    o.mDefaultValue = 2.1f;
    o.mAmplitude = 3.3f;
    o.mFrequency = 4.f;
    o.setType(ZtOscillator::TYPE_TRIANGLE);
    o.mValue = o.mDefaultValue;
    o.mOffset = 0.f;
    o.mEnable = false;
    o.mEnvMode = true;
    o.mTriggerMode = true;
    o.mEnvTime = 0.3f;
    return o;
}

// Fills a tXmlAll with a value in every member; `a` and `b` are leaves it
// refers to.
void populate(tXmlAll& o, tXmlLeaf* a, tXmlLeaf* b) {
    o.mBool = true;
    o.mU8 = 200;
    o.mS8 = -5;
    o.mU16 = 60000;
    o.mS16 = -300;
    o.mU32 = 0xDEADBEEF;
    o.mS32 = -123456;
    o.mU64 = 0xF23456789ABCDEF0ull;
    o.mS64 = -9000000000000000ll;
    o.mF32 = 0.1f;
    o.mF64 = -2.5e300;
    for (u32 i = 0; i < kCompoundCount; ++i) fillCompound(o.mBlocks[i], kCompounds[i].type, i);
    o.mTime = ZtTime(2024, 1, 15, 10, 20, 30);
    o.mOsc = sampleOscillator();
    for (u32 i = 0; i < 4; ++i) o.mArr[i] = 0xA0 + i;
    o.mNames[0] = "first";
    o.mNames[2] = "third <&\"'>";
    o.mText = "some\ttext\x1f";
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
    {
        ZtPropertyList l;
        a->registerProperties(&l);
        o.mEntry = *l.find("mId");
        o.mEntry.later = o.mEntry.earlier = nullptr;
    }
    {
        ZtPropertyList l;
        o.mLeaf.registerProperties(&l);
        o.mEntries.addProperty(*l.find("mWeight"));
        ZtPropertyList own;
        o.registerProperties(&own);
        ZtProperty arr = *own.find("mArr");
        arr.index = 2;
        o.mEntries.addProperty(arr);
    }
    o.mPair = {-17, 4242};
    o.mPair2 = {5, -6};
    for (u32 i = 0; i < 9; ++i) o.mNoForm[i] = 1.f + static_cast<f32>(i);
    o.mTail = 0x7A11;
}

// Gives the test classes a heap that tracks their objects, and the custom
// handlers their slots, for the length of one test.
class ZtXmlPropertyTest : public ::testing::Test {
protected:
    static constexpr u32 kCategory = 43;

    void SetUp() override {
        mHeap = new TrackingHeap();
        mOldAllocator = ZtAllocator::getCategoryAllocator(kCategory);
        ZtAllocator::setCategoryAllocator(kCategory, mHeap);
        for (ZtDTI* d : records()) {
            mOldCategories.push_back(d->getCategory());
            d->setCategory(kCategory);
        }
        registerPropertyHandler(&mHandler);
        registerPropertyHandler(&mHandler2);
    }
    void TearDown() override {
        mHeap->deleteAll();
        unregisterPropertyHandler(&mHandler2);
        unregisterPropertyHandler(&mHandler);
        std::vector<ZtDTI*> list = records();
        for (size_t i = 0; i < list.size(); ++i) list[i]->setCategory(mOldCategories[i]);
        ZtAllocator::setCategoryAllocator(kCategory, mOldAllocator);
        delete mHeap;
    }
    static std::vector<ZtDTI*> records() {
        return {&tXmlLeaf::DTI, &tXmlDerived::DTI, &tXmlOther::DTI, &tXmlAll::DTI,
                &tXmlAcc::DTI,  &tXmlModes::DTI,   &tXmlTiny::DTI};
    }

    TrackingHeap* mHeap = nullptr;
    ZtAllocator* mOldAllocator = nullptr;
    std::vector<u32> mOldCategories;
    // The second handler is registered in a later slot, so its properties
    // have type number 129 or above.
    TextPairHandler mHandler{"xmlpair"};
    TextPairHandler mHandler2{"xmlpair2"};
};

// A document around the given root content.
std::string doc(const std::string& rootAttributes, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<class name=\"d\" " + rootAttributes + ">" + body +
           "</class>\r\n";
}

} // namespace

// ---------------------------------------------------------------------------
// Layout

TEST_F(ZtXmlPropertyTest, DocumentHasTheDeclarationRootAndOneElementPerProperty) {
    tXmlTiny t;
    t.mA = 42;
    t.mS = "hi";
    t.mV[0] = -1;
    t.mV[1] = 2;
    bool ok = false;
    const std::string text = save(&t, kAll, &ok);
    ASSERT_TRUE(ok);
    const std::string expected = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                 "<class name=\"Test Document 1.0\" type=\"tXmlTiny\">\r\n"
                                 "\t<u32 name=\"mA\" value=\"42\"/>\r\n"
                                 "\t<string name=\"mS\" value=\"hi\"/>\r\n"
                                 "\t<array name=\"mV\" type=\"s16\" count=\"2\">\r\n"
                                 "\t\t<s16 value=\"-1\"/>\r\n"
                                 "\t\t<s16 value=\"2\"/>\r\n"
                                 "\t</array>\r\n"
                                 "\t<classref name=\"mpNext\" type=\"null\"/>\r\n"
                                 "</class>\r\n";
    EXPECT_EQ(text, expected);
}

TEST_F(ZtXmlPropertyTest, NullRootIsARootOfTypeNullAndLoadsAsNull) {
    bool ok = false;
    const std::string text = save(nullptr, kAll, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(contains(text, "<class name=\"Test Document 1.0\" type=\"null\"/>"));
    EXPECT_EQ(load(text), nullptr);
}

TEST_F(ZtXmlPropertyTest, ValueAttributesFollowTheTypeTable) {
    tXmlAll o;
    tXmlLeaf* a = new tXmlLeaf();
    tXmlLeaf* b = new tXmlLeaf();
    populate(o, a, b);
    // Simple values the fixed patterns print exactly.
    std::memset(o.block(P::TYPE_VECTOR3), 0, 16);
    const f32 v3[4] = {1.5f, -2.f, 0.25f, 0.f};
    std::memcpy(o.block(P::TYPE_VECTOR3), v3, 16);
    const f32 plane[1] = {2.5f};
    std::memcpy(o.block(P::TYPE_PLANE_XZ), plane, 4);
    o.mF32 = 3.25f;
    const std::string text = save(&o);
    const char* lines[] = {
        "<bool name=\"mBool\" value=\"true\"/>",
        "<u8 name=\"mU8\" value=\"200\"/>",
        "<s8 name=\"mS8\" value=\"-5\"/>",
        "<u16 name=\"mU16\" value=\"60000\"/>",
        "<s16 name=\"mS16\" value=\"-300\"/>",
        "<u32 name=\"mU32\" value=\"3735928559\"/>",
        "<s32 name=\"mS32\" value=\"-123456\"/>",
        "<u64 name=\"mU64\" value=\"17452669531959647984\"/>",
        "<s64 name=\"mS64\" value=\"-9000000000000000\"/>",
        "<f32 name=\"mF32\" value=\"3.250000\"/>",
        "<color name=\"cColor\" r=\"1\" g=\"127\" b=\"255\" a=\"128\"/>",
        "<vector3 name=\"cVector3\" x=\"1.500000\" y=\"-2.000000\" z=\"0.250000\"/>",
        "<plane_xz name=\"cPlaneXz\" dist=\"-2.50000000000000000000\"/>",
        "<rect3d_xz name=\"cRect3dXz\" centerx=\"1.50000000000000000000\" centery=\"-2.25000000000000000000\" "
        "sizex=\"4.00000000000000000000\" sizey=\"0.50000000000000000000\" height=\"3.12500000000000000000\"/>",
        "<time name=\"mTime\" year=\"2024\" month=\"1\" day=\"15\" hour=\"10\" minute=\"20\" second=\"30\"/>",
        "<array name=\"mArr\" type=\"u32\" count=\"4\">",
        "<string name=\"mText\" value=\"some&#x9;text&#x1f;\"/>",
        "<string value=\"third &lt;&amp;&quot;&apos;&gt;\"/>",
        "<custom name=\"mPair\" ctype=\"xmlpair\" a=\"-17\" b=\"4242\"/>",
        "<custom name=\"mPair2\" ctype=\"xmlpair2\" a=\"5\" b=\"-6\"/>",
        "<u32 name=\"mTail\" value=\"31249\"/>",
    };
    for (const char* line : lines) EXPECT_TRUE(contains(text, line)) << line << "\nin\n" << text;
    // A type without a text form is left out.
    EXPECT_FALSE(contains(text, "mNoForm"));
    EXPECT_FALSE(contains(text, "float3x3"));
}

TEST_F(ZtXmlPropertyTest, EveryPropertyTypeRoundTrips) {
    tXmlAll* o = new tXmlAll();
    populate(*o, new tXmlLeaf(), new tXmlLeaf());
    const std::string expected = dump(o);
    const std::string text = save(o);

    // Into a new object.
    ZtObject* made = load(text);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->isKindOf(&tXmlAll::DTI));
    EXPECT_EQ(dump(made), expected);
    // A type without a text form keeps its constructed value.
    EXPECT_EQ(static_cast<tXmlAll*>(made)->mNoForm[4], 0.f);

    // Into an existing object of the same class.
    tXmlAll* target = new tXmlAll();
    EXPECT_EQ(load(text, target), target);
    EXPECT_EQ(dump(target), expected);
}

TEST_F(ZtXmlPropertyTest, BinaryAndXmlFormsReadBackTheSame) {
    tXmlAll* o = new tXmlAll();
    populate(*o, new tXmlLeaf(), new tXmlLeaf());
    // The binary form keeps no element index in a property reference.
    o->mEntries.getAt(1)->index = 0;
    ZtObject* fromXml = load(save(o));
    ZtObject* fromBinary = loadBinary(saveBinary(o));
    ASSERT_NE(fromXml, nullptr);
    ASSERT_NE(fromBinary, nullptr);
    EXPECT_EQ(dump(fromXml), dump(fromBinary));
    EXPECT_EQ(dump(fromXml), dump(o));
}

TEST_F(ZtXmlPropertyTest, AccessorPropertiesRoundTrip) {
    tXmlAcc* o = new tXmlAcc();
    o->mF32 = 1.0f / 3.0f;
    o->mText = "accessed";
    o->mCText = "c text";
    o->mVector = ZtVector3(1.f, 2.f, 3.f);
    ZtMatrix m = ZtMatrix::identity();
    m.m[0][0] = 2.f;
    m.m[1][1] = 3.f;
    m.m[3][0] = 7.5f;
    m.m[3][1] = -8.f;
    {
        ZtPropertyList l;
        o->registerProperties(&l);
        l.find("aMatrix33")->setFromMatrix(m);
    }
    o->mpLeaf = new tXmlLeaf();
    o->mpLeaf->mId = 5;
    o->mValueCount = 3;
    o->mValues[0] = 9;
    o->mValues[1] = 8;
    o->mValues[2] = 7;
    o->mList.resize(2);
    tXmlLeaf* l0 = new tXmlLeaf();
    l0->mId = 61;
    o->mList.set(l0, 0);
    o->mList.set(o->mpLeaf, 1);

    const std::string text = save(o);
    tXmlAcc* made = static_cast<tXmlAcc*>(load(text));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(dump(made), dump(o));
    EXPECT_EQ(made->mResizeCalls, 1u);
    EXPECT_EQ(made->mLastResize, 3u);
    // The matrix keeps its translation row.
    EXPECT_EQ(made->mM33[8], 7.5f);
    EXPECT_EQ(made->mM33[9], -8.f);
    // The leaf shared by the accessor and the array is one object.
    ASSERT_EQ(made->mList.getLength(), 2u);
    EXPECT_EQ(made->mList.get(1), made->mpLeaf);
}

TEST_F(ZtXmlPropertyTest, FloatsComeBackBitForBit) {
    const f32 values[] = {0.1f,   1.0f / 3.0f, -0.0f, 1e-20f, 3.4028235e38f, -1.17549435e-38f, 1.4e-45f,
                          1e10f, 123456.7f,   INFINITY};
    for (f32 v : values) {
        tXmlAcc* o = new tXmlAcc();
        o->mF32 = v;
        o->mVector = ZtVector3(v, -v, v * 0.5f);
        tXmlAcc* made = static_cast<tXmlAcc*>(load(save(o)));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(std::memcmp(&made->mF32, &v, 4), 0) << v;
        EXPECT_EQ(std::memcmp(&made->mVector, &o->mVector, 16), 0) << v;
    }
    tXmlAll* all = new tXmlAll();
    all->mF64 = 0.1 + 1e-17;
    const f64 keep = all->mF64;
    all->mF32 = 0.5f;
    const std::string text = save(all);
    // Values the fixed pattern prints exactly keep it.
    EXPECT_TRUE(contains(text, "<f32 name=\"mF32\" value=\"0.500000\"/>"));
    tXmlAll* made = static_cast<tXmlAll*>(load(text));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mF64, keep);
}

TEST_F(ZtXmlPropertyTest, ShiftJisTextIsUtf8InTheDocument) {
    // "テスト" in code page 932.
    const char sjis[] = "\x83\x65\x83\x58\x83\x67";
    char utf8[32];
    ASSERT_GT(shiftJisToUtf8(sjis, -1, utf8, sizeof(utf8)), 0);
    tXmlTiny* t = new tXmlTiny();
    t->mS = sjis;
    const std::string text = save(t);
    EXPECT_TRUE(contains(text, std::string("value=\"") + utf8 + "\""));
    tXmlTiny* made = static_cast<tXmlTiny*>(load(text));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->mS.c_str(), sjis);

    // Without conversion the bytes go through as they are.
    const std::string raw = save(t, kAll, nullptr, true);
    EXPECT_TRUE(contains(raw, std::string("value=\"") + sjis + "\""));
    made = static_cast<tXmlTiny*>(load(raw, nullptr, kAll, true));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->mS.c_str(), sjis);
}

// ---------------------------------------------------------------------------
// Shared objects

TEST_F(ZtXmlPropertyTest, SharedObjectGetsOneIdAndOneBody) {
    tXmlTiny* root = new tXmlTiny();
    tXmlTiny* once = new tXmlTiny();
    root->mpNext = once;
    once->mA = 1;
    std::string text = save(root);
    // An object that occurs once has no id.
    EXPECT_FALSE(contains(text, "id=")) << text;

    tXmlAll* all = new tXmlAll();
    tXmlLeaf* shared = new tXmlLeaf();
    shared->mId = 77;
    all->mpRef = shared;   // embedded
    all->mpRefBy = shared; // referenced
    all->mRefs[0] = shared;
    text = save(all);
    const size_t idAt = text.find("type=\"tXmlLeaf\" id=\"");
    ASSERT_NE(idAt, std::string::npos) << text;
    const std::string id = text.substr(idAt + 20, text.find('"', idAt + 20) - idAt - 20);
    EXPECT_EQ(countOf(text, "type=\"tXmlLeaf\" id=\"" + id + "\""), 3u);
    EXPECT_EQ(countOf(text, "value=\"77\""), 1u) << "properties only at the first occurrence";

    tXmlAll* made = static_cast<tXmlAll*>(load(text));
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->mpRef, nullptr);
    EXPECT_EQ(made->mpRef->mId, 77u);
    EXPECT_EQ(made->mpRefBy, made->mpRef);
    EXPECT_EQ(made->mRefs[0], made->mpRef);
}

TEST_F(ZtXmlPropertyTest, CyclesLoadAsTheSameObjects) {
    tXmlLeaf* a = new tXmlLeaf();
    tXmlLeaf* b = new tXmlLeaf();
    a->mpOther = b;
    b->mpOther = a;
    a->mpPeer = a;
    tXmlLeaf* made = static_cast<tXmlLeaf*>(load(save(a)));
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->mpOther, nullptr);
    EXPECT_EQ(made->mpOther->mpOther, made);
    EXPECT_EQ(made->mpPeer, made);
    EXPECT_EQ(mHeap->live(), 4u) << "two originals, two loaded";
}

TEST_F(ZtXmlPropertyTest, ObjectOnlyReferencedLoadsWithItsConstructorValues) {
    tXmlLeaf* a = new tXmlLeaf();
    tXmlLeaf* peer = new tXmlDerived();
    peer->mId = 999;
    a->mpPeer = peer;
    const std::string text = save(a);
    EXPECT_FALSE(contains(text, "999"));
    tXmlLeaf* made = static_cast<tXmlLeaf*>(load(text));
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->mpPeer, nullptr);
    EXPECT_TRUE(made->mpPeer->isKindOf(&tXmlDerived::DTI));
    EXPECT_EQ(made->mpPeer->mId, 100u);
}

TEST_F(ZtXmlPropertyTest, ReferenceBeforeTheBodyFillsOneObject) {
    const std::string text =
        doc("type=\"tXmlAll\"",
            "<classref name=\"mpRefBy\" type=\"tXmlLeaf\" id=\"4\"/>"
            "<classref name=\"mpRef\" type=\"tXmlLeaf\" id=\"4\"><u32 name=\"mId\" value=\"12\"/></classref>");
    tXmlAll* made = static_cast<tXmlAll*>(load(text));
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->mpRef, nullptr);
    EXPECT_EQ(made->mpRefBy, made->mpRef);
    EXPECT_EQ(made->mpRef->mId, 12u);
}

TEST_F(ZtXmlPropertyTest, HeldObjectOfTheNamedClassIsFilledInPlace) {
    tXmlAll* target = new tXmlAll();
    tXmlLeaf* held = new tXmlDerived();
    target->mpRef = held;
    const std::string text =
        doc("type=\"tXmlAll\"", "<classref name=\"mpRef\" type=\"tXmlLeaf\"><u32 name=\"mId\" value=\"5\"/></classref>");
    ASSERT_EQ(load(text, target), target);
    EXPECT_EQ(target->mpRef, held);
    EXPECT_EQ(held->mId, 5u);

    // Another class replaces it with a new object.
    const std::string other = doc("type=\"tXmlAll\"", "<classref name=\"mpRef\" type=\"tXmlDerived\"/>");
    tXmlLeaf* plain = new tXmlLeaf();
    target->mpRef = plain;
    ASSERT_EQ(load(other, target), target);
    ASSERT_NE(target->mpRef, plain);
    EXPECT_TRUE(target->mpRef->isKindOf(&tXmlDerived::DTI));
}

// ---------------------------------------------------------------------------
// Modes

TEST_F(ZtXmlPropertyTest, ModesChooseWhichPropertiesAreWrittenAndRead) {
    tXmlModes m;
    const std::string config = save(&m, ZtSerializer::MODE_CONFIG);
    const std::string data = save(&m, ZtSerializer::MODE_DATA);
    const std::string all = save(&m, kAll);
    auto names = [](const std::string& text) {
        std::string s;
        for (const char* n : {"plain", "config", "configData", "notSerialised", "notBinary", "event"})
            if (contains(text, std::string("name=\"") + n + "\"")) s += std::string(n) + " ";
        return s;
    };
    EXPECT_EQ(names(config), "config configData ");
    EXPECT_EQ(names(data), "plain configData notBinary ");
    EXPECT_EQ(names(all), "plain config configData notBinary ");

    // Reading in configuration mode changes only configuration properties.
    const std::string every =
        doc("type=\"tXmlModes\"", "<u32 name=\"plain\" value=\"10\"/><u32 name=\"config\" value=\"20\"/>"
                                  "<u32 name=\"configData\" value=\"30\"/><u32 name=\"notSerialised\" value=\"40\"/>");
    tXmlModes c;
    ASSERT_EQ(load(every, &c, ZtSerializer::MODE_CONFIG), &c);
    EXPECT_EQ(c.mPlain, 1u);
    EXPECT_EQ(c.mConfig, 20u);
    EXPECT_EQ(c.mConfigData, 30u);
    EXPECT_EQ(c.mNotSerialised, 4u);

    tXmlModes d;
    ASSERT_EQ(load(every, &d, ZtSerializer::MODE_DATA), &d);
    EXPECT_EQ(d.mPlain, 10u);
    EXPECT_EQ(d.mConfig, 2u);
    EXPECT_EQ(d.mConfigData, 30u);
    EXPECT_EQ(d.mNotSerialised, 40u) << "the not-serialised flag is not consulted when reading";
    EXPECT_EQ(d.mPokes, 0u);
}

// ---------------------------------------------------------------------------
// Edge values

TEST_F(ZtXmlPropertyTest, EmptyStringsAndEmptyArraysRoundTrip) {
    tXmlAcc* o = new tXmlAcc();
    o->mText = "";
    o->mValueCount = 0;
    const std::string text = save(o);
    EXPECT_TRUE(contains(text, "<string name=\"aText\" value=\"\"/>"));
    EXPECT_TRUE(contains(text, "<array name=\"aValues\" type=\"u32\" count=\"0\"/>"));
    tXmlAcc* target = new tXmlAcc();
    target->mText = "old";
    target->mValueCount = 5;
    ASSERT_EQ(load(text, target), target);
    EXPECT_STREQ(target->mText.c_str(), "");
    EXPECT_EQ(target->mValueCount, 0u);
    EXPECT_EQ(target->mLastResize, 0u);
}

TEST_F(ZtXmlPropertyTest, NullClassrefClearsThePointer) {
    tXmlAll* target = new tXmlAll();
    target->mpRef = new tXmlLeaf();
    ASSERT_EQ(load(doc("type=\"tXmlAll\"", "<classref name=\"mpRef\" type=\"null\"/>"), target), target);
    EXPECT_EQ(target->mpRef, nullptr);
}

TEST_F(ZtXmlPropertyTest, PlaneXzIsWrittenNegated) {
    tXmlAll* o = new tXmlAll();
    const f32 h = -4.75f;
    std::memcpy(o->block(P::TYPE_PLANE_XZ), &h, 4);
    const std::string text = save(o);
    EXPECT_TRUE(contains(text, "<plane_xz name=\"cPlaneXz\" dist=\"4.75000000000000000000\"/>"));
    tXmlAll* made = static_cast<tXmlAll*>(load(text));
    ASSERT_NE(made, nullptr);
    f32 back;
    std::memcpy(&back, made->block(P::TYPE_PLANE_XZ), 4);
    EXPECT_EQ(back, h);
}

TEST_F(ZtXmlPropertyTest, LineConeAndMatrix33KeepTheirValues) {
    // A line keeps its direction, a cone its two radii, a 3x3 matrix its
    // translation row.
    tXmlAll* o = new tXmlAll();
    const f32 line[8] = {1.f, 2.f, 3.f, 0.f, 0.f, 0.6f, 0.8f, 0.f};
    std::memcpy(o->block(P::TYPE_LINE), line, 32);
    const ZtCone cone(ZtVector3(0.f, 4.f, 0.f), ZtVector3(0.f, 0.f, 0.f), 1.2f);
    std::memcpy(o->block(P::TYPE_CONE), &cone, 32);
    fillCompound(o->block(P::TYPE_MATRIX33), P::TYPE_MATRIX33, 3);
    const std::string text = save(o);
    EXPECT_TRUE(contains(text, "dirx=\"0.00000000000000000000\" diry=\"0.60000002384185791016\""));
    tXmlAll* made = static_cast<tXmlAll*>(load(text));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(std::memcmp(made->block(P::TYPE_LINE), line, 32), 0);
    EXPECT_EQ(std::memcmp(made->block(P::TYPE_CONE), &cone, 32), 0);
    EXPECT_EQ(std::memcmp(made->block(P::TYPE_MATRIX33), o->block(P::TYPE_MATRIX33), 48), 0);
}

TEST_F(ZtXmlPropertyTest, PropertyReferencesResolveThroughDocumentIds) {
    tXmlAll* o = new tXmlAll();
    tXmlLeaf* a = new tXmlLeaf();
    populate(*o, a, new tXmlLeaf());
    const std::string text = save(o);
    // The owner is part of the document, so it has an id there.
    EXPECT_TRUE(contains(text, "<property name=\"mEntry\" classname=\"tXmlLeaf\" classid=\""));
    tXmlAll* made = static_cast<tXmlAll*>(load(text));
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->mpRef, nullptr);
    EXPECT_EQ(made->mEntry.owner, made->mpRef);
    EXPECT_STREQ(made->mEntry.name, "mId");
    EXPECT_EQ(made->mEntry.address, static_cast<void*>(&made->mpRef->mId));
    EXPECT_EQ(made->mEntry.later, nullptr);
    ASSERT_EQ(made->mEntries.getCount(), 2u);
    EXPECT_EQ(made->mEntries.getAt(0)->owner, &made->mLeaf);
    EXPECT_EQ(made->mEntries.getAt(1)->owner, made);
    EXPECT_EQ(made->mEntries.getAt(1)->index, 2u);

    // An owner that is not in the document, or an element index the owner's
    // property does not have, leaves the property as it was.
    tXmlAll* target = new tXmlAll();
    const std::string bad =
        doc("type=\"tXmlAll\" id=\"0\"",
            "<property name=\"mEntry\" classname=\"tXmlAll\" classid=\"9\" ptype=\"6\" pname=\"mU32\" index=\"0\"/>"
            "<array name=\"mEntries\" type=\"propertylist\" count=\"1\">"
            "<propertylist classname=\"tXmlAll\" classid=\"0\" ptype=\"6\" pname=\"mArr\" index=\"4\"/></array>");
    ASSERT_EQ(load(bad, target), target);
    EXPECT_EQ(target->mEntry.name, nullptr);
    EXPECT_EQ(target->mEntries.getCount(), 0u);
    // The same reference with an index inside the array resolves (the root
    // entered under its id).
    const std::string good =
        doc("type=\"tXmlAll\" id=\"0\"",
            "<property name=\"mEntry\" classname=\"tXmlAll\" classid=\"0\" ptype=\"6\" pname=\"mArr\" index=\"3\"/>");
    ASSERT_EQ(load(good, target), target);
    EXPECT_EQ(target->mEntry.owner, target);
    EXPECT_EQ(target->mEntry.index, 3u);
}

TEST_F(ZtXmlPropertyTest, CustomValuesGoThroughTheirHandler) {
    const std::string text = doc("type=\"tXmlAll\"",
                                 "<custom name=\"mPair\" ctype=\"xmlpair\" a=\"1\" b=\"2\"/>"
                                 "<custom name=\"mPair2\" ctype=\"xmlpair2\" a=\"3\" b=\"4\"/>"
                                 "<custom name=\"mPair\" ctype=\"nohandler\" a=\"9\" b=\"9\"/>"
                                 "<custom name=\"mPair2\" ctype=\"xmlpair\" a=\"9\" b=\"9\"/>");
    tXmlAll* target = new tXmlAll();
    ASSERT_EQ(load(text, target), target);
    EXPECT_EQ(target->mPair.a, 1);
    EXPECT_EQ(target->mPair.b, 2);
    // A custom type in a later handler slot is found too.
    EXPECT_EQ(target->mPair2.a, 3);
    EXPECT_EQ(target->mPair2.b, 4);
    EXPECT_EQ(mHandler.mSets, 1u) << "a handler never sets another handler's value";
    EXPECT_EQ(mHandler.mLastCount, 2u);
}

TEST_F(ZtXmlPropertyTest, UnknownAndFilteredElementsAreSkipped) {
    const std::string text = doc(
        "type=\"tXmlAll\"",
        "<nosuchtype name=\"mU32\" value=\"1\"/>"
        "<u32 name=\"mNoSuchProperty\" value=\"1\"/>"
        "<f32 name=\"mU32\" value=\"1\"/>"
        "<class name=\"mNoSuchObject\" type=\"tXmlLeaf\"><u32 name=\"mTail\" value=\"66\"/>"
        "<array name=\"mArr\" type=\"u32\" count=\"1\"><u32 value=\"66\"/></array></class>"
        "<classref name=\"mpRef\" type=\"tXmlNoSuchClass\"><u32 name=\"mTail\" value=\"66\"/></classref>"
        "<u32 name=\"mArr\" value=\"66\"/>"
        "<array name=\"mU32\" type=\"u32\" count=\"1\"><u32 value=\"66\"/></array>"
        "<array name=\"mArr\" type=\"u32\" count=\"2\"><f32 value=\"66\"/><u32 value=\"5\"/></array>"
        "<u32 name=\"mTail\" value=\"12\"/>");
    tXmlAll* target = new tXmlAll();
    target->mpRef = new tXmlLeaf();
    ASSERT_EQ(load(text, target), target);
    EXPECT_EQ(target->mU32, 0u);
    EXPECT_EQ(target->mTail, 12u);
    EXPECT_EQ(target->mpRef, nullptr) << "a class the registry does not hold gives no object";
    EXPECT_EQ(target->mArr[0], 0u);
    EXPECT_EQ(target->mArr[1], 5u);
}

TEST_F(ZtXmlPropertyTest, ArraysTakeNoMoreElementsThanTheyHold) {
    // A member array of four keeps four; a longer list in the document is cut.
    tXmlAll* target = new tXmlAll();
    std::string items;
    for (int i = 0; i < 6; ++i) items += "<u32 value=\"" + std::to_string(i + 1) + "\"/>";
    ASSERT_EQ(load(doc("type=\"tXmlAll\"", "<array name=\"mArr\" type=\"u32\" count=\"6\">" + items +
                                               "</array><u32 name=\"mTail\" value=\"3\"/>"),
                   target),
              target);
    EXPECT_EQ(target->mArr[3], 4u);
    EXPECT_EQ(target->mTail, 3u);

    // An accessor array takes the length its resize gives.
    tXmlAcc* acc = new tXmlAcc();
    items.clear();
    for (int i = 0; i < 10; ++i) items += "<u32 value=\"" + std::to_string(i + 1) + "\"/>";
    ASSERT_EQ(load(doc("type=\"tXmlAcc\"", "<array name=\"aValues\" type=\"u32\" count=\"10\">" + items + "</array>"),
                   acc),
              acc);
    EXPECT_EQ(acc->mValueCount, 8u);
    EXPECT_EQ(acc->mValues[7], 8u);

    // More elements than the count: the rest is dropped.
    ASSERT_EQ(load(doc("type=\"tXmlAcc\"", "<array name=\"aValues\" type=\"u32\" count=\"1\">" + items + "</array>"),
                   acc),
              acc);
    EXPECT_EQ(acc->mValueCount, 1u);
    EXPECT_EQ(acc->mValues[0], 1u);
}

TEST_F(ZtXmlPropertyTest, ValuesThatDoNotParseReadAsZero) {
    struct Case {
        const char* element;
        u32 expectU32;
    } cases[] = {
        {"<u32 name=\"mU32\" value=\"abc\"/>", 0},
        {"<u32 name=\"mU32\" value=\"12abc\"/>", 12},
        {"<u32 name=\"mU32\"/>", 0},
        {"<u32 name=\"mU32\" value=\"99999999999\"/>", static_cast<u32>(99999999999ull)},
        {"<u32 name=\"mU32\" value=\"-5\"/>", 0},
    };
    for (const Case& c : cases) {
        tXmlAll* target = new tXmlAll();
        target->mU32 = 777;
        ASSERT_EQ(load(doc("type=\"tXmlAll\"", c.element), target), target) << c.element;
        EXPECT_EQ(target->mU32, c.expectU32) << c.element;
    }
    tXmlAll* target = new tXmlAll();
    const std::string text = doc("type=\"tXmlAll\"",
                                 "<s32 name=\"mS32\" value=\"-99999999999\"/><s8 name=\"mS8\" value=\"x\"/>"
                                 "<f32 name=\"mF32\" value=\"nope\"/><u64 name=\"mU64\" value=\"99999999999999999999999\"/>"
                                 "<vector3 name=\"cVector3\" x=\"1\"/><bool name=\"mBool\" value=\"TRUE\"/>"
                                 "<color name=\"cColor\" r=\"511\" g=\"-1\"/>");
    target->mS8 = 9;
    target->mF32 = 9.f;
    target->mBool = true;
    ASSERT_EQ(load(text, target), target);
    EXPECT_EQ(target->mS32, static_cast<s32>(0x80000000u));
    EXPECT_EQ(target->mS8, 0);
    EXPECT_EQ(target->mF32, 0.f);
    EXPECT_EQ(target->mU64, ~0ull);
    const f32 v3[4] = {1.f, 0.f, 0.f, 0.f};
    EXPECT_EQ(std::memcmp(target->block(P::TYPE_VECTOR3), v3, 16), 0);
    EXPECT_FALSE(target->mBool);
    u32 colour;
    std::memcpy(&colour, target->block(P::TYPE_COLOR), 4);
    EXPECT_EQ(colour, 0x0000FFFFu);
}

TEST_F(ZtXmlPropertyTest, IdsNeverTurnAnObjectIntoAnotherClass) {
    // Id 3 holds a tXmlLeaf; a classref naming tXmlDerived under the same
    // id gets no object instead of the tXmlLeaf.
    const std::string text = doc("type=\"tXmlAll\"",
                                 "<classref name=\"mpRef\" type=\"tXmlLeaf\" id=\"3\"/>"
                                 "<classref name=\"mpRefBy\" type=\"tXmlDerived\" id=\"3\"/>");
    tXmlAll* made = static_cast<tXmlAll*>(load(text));
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->mpRef, nullptr);
    EXPECT_EQ(made->mpRefBy, nullptr);
    EXPECT_EQ(mHeap->live(), 2u) << "the root and the leaf its member took";

    // Ids at or beyond the table's capacity are not entered.
    const std::string far = doc("type=\"tXmlAll\"",
                                "<classref name=\"mpRef\" type=\"tXmlLeaf\" id=\"70000\"/>"
                                "<classref name=\"mpRefBy\" type=\"tXmlLeaf\" id=\"70000\"/>");
    made = static_cast<tXmlAll*>(load(far));
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->mpRef, nullptr);
    EXPECT_NE(made->mpRefBy, made->mpRef);
    made = static_cast<tXmlAll*>(load(text, nullptr, kAll, false, 2));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made->mpRefBy, nullptr) << "with room for two ids, id 3 is no id";
}

TEST_F(ZtXmlPropertyTest, ObjectsNobodyTookAreDeleted) {
    // The read-only classref cannot take the object its element makes.
    const std::string text = doc("type=\"tXmlAcc\"",
                                 "<classref name=\"aReadOnlyLeaf\" type=\"tXmlLeaf\"><u32 name=\"mId\" value=\"1\"/>"
                                 "</classref>");
    tXmlAcc* target = new tXmlAcc();
    ASSERT_EQ(load(text, target), target);
    EXPECT_EQ(mHeap->live(), 1u);
    EXPECT_EQ(target->mpLeaf, nullptr);
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(ZtXmlPropertyTest, StreamsInTheWrongModeFail) {
    tXmlTiny t;
    char buffer[256] = {};
    ZtMemoryStream readOnly(buffer, sizeof(buffer), ZtMemoryStream::MODE_READ);
    ZtSerializer s1(0x10000);
    EXPECT_FALSE(s1.saveXml(&readOnly, kDocName, &t, kAll));
    EXPECT_EQ(readOnly.getPosition(), 0u);
    ZtSerializer s2(0x10000);
    EXPECT_FALSE(s2.saveXml(nullptr, kDocName, &t, kAll));
    ZtMemoryStream writeOnly(buffer, sizeof(buffer), ZtMemoryStream::MODE_WRITE);
    ZtSerializer s3(0x10000);
    EXPECT_EQ(s3.loadXml(&writeOnly, kDocName, nullptr, kAll), nullptr);
    ZtSerializer s4(0x10000);
    EXPECT_EQ(s4.loadXml(nullptr, kDocName, nullptr, kAll), nullptr);
}

TEST_F(ZtXmlPropertyTest, StreamThatRefusesBytesFailsTheSave) {
    tXmlAll* o = new tXmlAll();
    populate(*o, new tXmlLeaf(), new tXmlLeaf());
    std::vector<char> small(200);
    ZtMemoryStream out(small.data(), static_cast<u32>(small.size()), ZtMemoryStream::MODE_WRITE);
    ZtSerializer serializer(0x10000);
    EXPECT_FALSE(serializer.saveXml(&out, kDocName, o, kAll));
}

TEST_F(ZtXmlPropertyTest, GraphsNestedDeeperThanTheReaderTakesAreNotSaved) {
    auto chain = [](u32 length) {
        tXmlTiny* first = new tXmlTiny();
        tXmlTiny* at = first;
        for (u32 i = 1; i < length; ++i) {
            at->mpNext = new tXmlTiny();
            at = at->mpNext;
        }
        at->mA = length;
        return first;
    };
    // The root takes one frame and every link one more, the null link at
    // the end included.
    const u32 deepest = ZtSerializer::XmlHandler::MAX_FRAMES - 1;
    bool ok = false;
    const std::string text = save(chain(deepest), kAll, &ok);
    ASSERT_TRUE(ok);
    tXmlTiny* made = static_cast<tXmlTiny*>(load(text));
    ASSERT_NE(made, nullptr);
    u32 length = 1;
    for (tXmlTiny* t = made; t->mpNext != nullptr; t = t->mpNext) ++length;
    EXPECT_EQ(length, deepest);

    ZtMemoryStream out;
    ZtSerializer serializer(0x10000);
    EXPECT_FALSE(serializer.saveXml(&out, kDocName, chain(deepest + 1), kAll));
    EXPECT_EQ(out.getPosition(), 0u) << "nothing is written";
}

TEST_F(ZtXmlPropertyTest, TextsTheReaderCannotTakeBackAreNotSaved) {
    // The longest string that saves loads again; one byte more fails the
    // save, and nothing is written.
    tXmlTiny* t = new tXmlTiny();
    u32 longest = 0;
    for (u32 n = 3900; n < 4200; ++n) {
        t->mS = std::string(n, 'a').c_str();
        bool ok = false;
        const std::string text = save(t, kAll, &ok);
        if (!ok) {
            EXPECT_TRUE(text.empty());
            break;
        }
        longest = n;
        tXmlTiny* made = static_cast<tXmlTiny*>(load(text));
        ASSERT_NE(made, nullptr) << n;
        EXPECT_EQ(made->mS.length(), n);
    }
    EXPECT_GT(longest, 4000u);
    EXPECT_LT(longest, 4096u);

    // Converted text counts in UTF-8: 1,500 double-byte characters are 3,000
    // bytes here and 4,500 in the document.
    std::string sjis;
    for (int i = 0; i < 1500; ++i) sjis += "\x83\x65";
    t->mS = sjis.c_str();
    bool ok = true;
    save(t, kAll, &ok);
    EXPECT_FALSE(ok);
    const std::string raw = save(t, kAll, &ok, true);
    ASSERT_TRUE(ok);
    tXmlTiny* made = static_cast<tXmlTiny*>(load(raw, nullptr, kAll, true));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->mS.c_str(), sjis.c_str());
}

TEST_F(ZtXmlPropertyTest, CreatedOwnerOfAReferencedPropertyStaysAlive) {
    // The read-only classref cannot take the object it makes; when a
    // property reference names that object it is kept rather than left
    // dangling, else it is deleted.
    const std::string lone = doc("type=\"tXmlAcc\"",
                                 "<classref name=\"aReadOnlyLeaf\" type=\"tXmlLeaf\" id=\"5\"/>");
    tXmlAcc* acc = new tXmlAcc();
    ASSERT_EQ(load(lone, acc), acc);
    EXPECT_EQ(mHeap->live(), 1u);

    const std::string named = doc("type=\"tXmlAcc\"",
                                  "<classref name=\"aReadOnlyLeaf\" type=\"tXmlLeaf\" id=\"5\"/>"
                                  "<property name=\"mEntry\" classname=\"tXmlLeaf\" classid=\"5\" ptype=\"6\" "
                                  "pname=\"mId\" index=\"0\"/>");
    ASSERT_EQ(load(named, acc), acc);
    ASSERT_NE(acc->mEntry.owner, nullptr);
    EXPECT_TRUE(mHeap->contains(acc->mEntry.owner));
    EXPECT_EQ(acc->mEntry.address, static_cast<void*>(&static_cast<tXmlLeaf*>(acc->mEntry.owner)->mId));
}

struct MalformedCase {
    const char* what;
    std::string text;
    bool withTarget;
};

TEST_F(ZtXmlPropertyTest, MalformedDocumentsFailCleanly) {
    std::string deep = "<class name=\"d\" type=\"tXmlLeaf\">";
    for (u32 i = 0; i < ZtSerializer::XmlHandler::MAX_FRAMES; ++i) deep += "<classref name=\"mpOther\" type=\"tXmlLeaf\">";
    for (u32 i = 0; i < ZtSerializer::XmlHandler::MAX_FRAMES; ++i) deep += "</classref>";
    deep += "</class>";
    const MalformedCase cases[] = {
        {"empty input", "", false},
        {"declaration only", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n", false},
        {"text before the root", "x<class name=\"d\" type=\"tXmlLeaf\"/>", false},
        {"root is not class", "<classref name=\"d\" type=\"tXmlLeaf\"/>", false},
        {"root element unclosed", "<class name=\"d\" type=\"tXmlLeaf\"><u32 name=\"mId\" value=\"1\"/>", false},
        {"root start tag cut", "<class name=\"d\" type=\"tXmlLe", false},
        {"value cut", doc("type=\"tXmlLeaf\"", "<u32 name=\"mId\" value=\"1").substr(0, 60), true},
        {"bad entity", doc("type=\"tXmlLeaf\"", "<u32 name=\"mId\" value=\"&bogus;\"/>"), false},
        {"bad character reference", doc("type=\"tXmlLeaf\"", "<u32 name=\"mId\" value=\"&#x123;\"/>"), false},
        {"slash inside a start tag", doc("type=\"tXmlLeaf\"", "<u32 name=\"mId\" / value=\"1\">"), false},
        {"unknown root class", doc("type=\"tXmlNoSuchClass\"", ""), false},
        {"abstract root class", doc("type=\"tXmlAbstract\"", ""), false},
        {"root class without a name", "<class/>", false},
        {"target of another class", doc("type=\"tXmlOther\"", ""), true},
        {"target of a base class", doc("type=\"tXmlDerived\"", ""), true},
        {"second root", doc("type=\"tXmlLeaf\"", "") + "<class name=\"e\" type=\"tXmlLeaf\"/>", false},
        {"stray end tag", "</class>" + doc("type=\"tXmlLeaf\"", ""), false},
        {"root closed early", "<class name=\"d\" type=\"tXmlLeaf\"></class></class>", false},
        {"nesting too deep", deep, false},
        {"array count beyond the input",
         doc("type=\"tXmlAcc\"", "<array name=\"aValues\" type=\"u32\" count=\"100000000\"></array>"), false},
        {"negative array count", doc("type=\"tXmlAcc\"", "<array name=\"aValues\" type=\"u32\" count=\"-1\"></array>"),
         false},
    };
    for (const MalformedCase& c : cases) {
        tXmlLeaf* target = c.withTarget ? new tXmlLeaf() : nullptr;
        EXPECT_EQ(load(c.text, target), nullptr) << c.what;
        // Objects the load made and nothing took are gone (those stored in
        // a member are the holder's, as after any load).
        if (target == nullptr && c.text.find("classref") == std::string::npos) {
            EXPECT_EQ(mHeap->live(), 0u) << c.what;
        }
        mHeap->deleteAll();
    }
}

TEST_F(ZtXmlPropertyTest, RootThatIsNotClassReportsInvalidFormat) {
    std::string text = "<u32 name=\"d\" value=\"1\"/>";
    ZtMemoryStream in(text.data(), static_cast<u32>(text.size()), ZtMemoryStream::MODE_READ);
    ZtSerializer serializer(16);
    ZtSerializer::XmlHandler handler(serializer, nullptr, kAll, &in);
    ZtXmlReader reader(&in, ZtXmlReader::MODE_NONE);
    EXPECT_FALSE(reader.parse(handler));
    ASSERT_NE(handler.getMessage(), nullptr);
    EXPECT_STREQ(handler.getMessage(), "Invalid format.");
    EXPECT_EQ(handler.getRoot(), nullptr);
}

TEST_F(ZtXmlPropertyTest, EveryPrefixOfADocumentLoadsSafely) {
    tXmlAll* o = new tXmlAll();
    populate(*o, new tXmlLeaf(), new tXmlLeaf());
    const std::string text = save(o);
    const std::string expected = dump(o);
    const size_t rootEnd = text.rfind("</class>") + std::strlen("</class>");
    const std::set<void*> originals = mHeap->mLive;
    for (size_t n = 0; n <= text.size(); ++n) {
        ZtObject* made = load(text.substr(0, n), nullptr, kAll, false, 64);
        if (n < rootEnd) {
            ASSERT_EQ(made, nullptr) << "prefix of " << n << " bytes";
        } else {
            ASSERT_NE(made, nullptr) << "prefix of " << n << " bytes";
            EXPECT_EQ(dump(made), expected);
        }
        // Objects left in members of a discarded root are the test's to delete.
        std::vector<void*> extra;
        for (void* p : mHeap->mLive)
            if (originals.count(p) == 0) extra.push_back(p);
        for (void* p : extra)
            if (mHeap->mLive.count(p) != 0) delete static_cast<ZtObject*>(p);
    }
}

TEST_F(ZtXmlPropertyTest, EveryPrefixIntoATargetLoadsSafely) {
    tXmlAcc* o = new tXmlAcc();
    o->mText = "text";
    o->mValueCount = 2;
    o->mList.resize(1);
    o->mList.set(new tXmlLeaf(), 0);
    const std::string text = save(o);
    const size_t rootEnd = text.rfind("</class>") + std::strlen("</class>");
    for (size_t n = 0; n <= text.size(); ++n) {
        tXmlAcc target;
        ZtObject* made = load(text.substr(0, n), &target, kAll, false, 64);
        EXPECT_EQ(made, n >= rootEnd ? &target : nullptr) << "prefix of " << n << " bytes";
        target.mList.clear(false);
    }
}

// ---------------------------------------------------------------------------
// rect3d_collision

TEST(ZtXmlRect3dCollision, UpNormalGivesAnAxisAlignedRectangle) {
    f32 v[40];
    makeRect3dCollision(v, ZtVector3(0.f, 1.f, 0.f), ZtVector3(1.f, 2.f, 3.f), 4.f, 6.f);
    const f32 p0[4] = {-1.f, 2.f, 0.f, 0.f};
    const f32 p3[4] = {3.f, 2.f, 6.f, 0.f};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[i], p0[i]);
        EXPECT_FLOAT_EQ(v[12 + i], p3[i]);
    }
    EXPECT_FLOAT_EQ(v[17], 1.f);
    EXPECT_FLOAT_EQ(v[19], -2.f) << "plane offset -(c . n)";
    EXPECT_FLOAT_EQ(v[28], 4.f);
    EXPECT_FLOAT_EQ(v[29], 6.f);
    EXPECT_FLOAT_EQ(v[32], 1.f) << "unit edge along x";
    EXPECT_FLOAT_EQ(v[38], 1.f) << "unit edge along z";
}

TEST(ZtXmlRect3dCollision, DownNormalTurnsAboutTheZAxis) {
    f32 v[40];
    makeRect3dCollision(v, ZtVector3(0.f, -1.f, 0.f), ZtVector3(0.f, 0.f, 0.f), 2.f, 2.f);
    // A half turn about (0, 0, -1) flips x and keeps z.
    EXPECT_NEAR(v[32], -1.f, 1e-6f);
    EXPECT_NEAR(v[38], 1.f, 1e-6f);
    EXPECT_NEAR(v[17], -1.f, 1e-6f);
}
