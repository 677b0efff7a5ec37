#include "framework/ZtOscillator.h"
#include "framework/ZtPropertyHandler.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtString.h"
#include "framework/ZtTime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// An embedded object for `class` properties.
class tPropItem : public ZtObject {
    ZT_OBJECT(tPropItem)

public:
    u32 mId = 0;
    f32 mPad[3] = {};
};

// An object with one member of each kind and accessor functions that count
// their calls.
class tPropSample : public ZtObject {
    ZT_OBJECT(tPropSample)

public:
    // Members.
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
    u32 mArray[16] = {};
    ZtString mText;
    const char* mCText = nullptr;
    tPropItem mItems[3];
    tPropItem* mRefs[2] = {};
    alignas(16) f32 mWords[40] = {};
    ZtOscillator mOscillator;
    ZtTime mTime;
    ZtProperty mEntry;
    ZtPropertyList mList;

    // Accessors.
    u32 getLevel() const {
        ++mGets;
        return mLevel;
    }
    void setLevel(u32 v) {
        ++mSets;
        mLevel = v;
    }
    f32 getWeight(u32 i) const {
        ++mGets;
        return i < mWeightCount ? mWeights[i] : -1.f;
    }
    void setWeight(f32 v, u32 i) {
        ++mSets;
        if (i < mWeightCount) mWeights[i] = v;
    }
    u32 getSlot(u32 i) const {
        ++mGets;
        return i * 10;
    }
    void setSlot(u32 v, u32 i) {
        ++mSets;
        mLastSlot = i;
        mLastSlotValue = v;
    }
    u32 getWeightCount() const { return mWeightCount; }
    void resizeWeights(u32 n) { mWeightCount = n <= 4 ? n : 4; }
    f64 getRatio() const { return mRatio; }
    void setRatio(f64 v) { mRatio = v; }
    bool getOn() const { return mOn; }
    void setOn(bool v) { mOn = v; }
    u64 getBig() const { return mBig; }
    void setBig(s64 v) { mBig = static_cast<u64>(v); }
    const char* getLabel() const { return mLabel.c_str(); }
    void setLabel(const ZtString& s) { mLabel = s; }
    const char* getTag() const { return mTag; }
    void setTag(const char* s) {
        std::strncpy(mTag, s, sizeof(mTag) - 1);
        ++mSets;
    }
    tPropItem* getChild() const { return mChild; }
    void setChild(tPropItem* item) {
        ++mSets;
        mChild = item;
    }
    tPropItem* getChildAt(u32 i) const {
        ++mGets;
        return i < 3 ? mChildren[i] : nullptr;
    }
    u32 getChildCount() const { return mChildCount; }
    const f32* getPosition(f32* out) const {
        std::memcpy(out, mPosition, sizeof(mPosition));
        return out;
    }
    void setPosition(const f32* v) { std::memcpy(mPosition, v, sizeof(mPosition)); }
    const ZtVector4& getColour() const { return mColour; }
    void setColour(const ZtVector4& v) { mColour = v; }
    void fire() { ++mFired; }
    void fireWith(u32 argument) { mFiredWith = argument; }

    mutable u32 mGets = 0;
    u32 mSets = 0;
    u32 mLevel = 5;
    f32 mWeights[4] = {0.5f, 1.5f, 2.5f, 3.5f};
    u32 mWeightCount = 4;
    u32 mLastSlot = 99;
    u32 mLastSlotValue = 0;
    f64 mRatio = 0;
    bool mOn = false;
    u64 mBig = 0;
    ZtString mLabel;
    char mTag[16] = {};
    tPropItem* mChild = nullptr;
    tPropItem* mChildren[3] = {};
    u32 mChildCount = 3;
    f32 mPosition[4] = {};
    ZtVector4 mColour;
    u32 mFired = 0;
    u32 mFiredWith = 0;
};

} // namespace

ZT_DEFINE_CLASS(tPropItem, ZtObject, 0, 0);
ZT_DEFINE_CLASS(tPropSample, ZtObject, 0, 0);

namespace {

using P = ZtProperty;

class ZtPropertyTest : public ::testing::Test {
protected:
    ZtProperty member(u32 type, void* address, u32 count = 0) { return P::member("m", type, &s, address, count); }
    tPropSample s;
};

} // namespace

// ---------------------------------------------------------------------------
// Scalars

TEST_F(ZtPropertyTest, ScalarMembersReadAndWriteTheirWidth) {
    member(P::TYPE_U8, &s.mU8).setU8(200);
    EXPECT_EQ(s.mU8, 200);
    member(P::TYPE_U16, &s.mU16).setU16(0xBEEF);
    EXPECT_EQ(member(P::TYPE_U16, &s.mU16).getU16(), 0xBEEF);
    member(P::TYPE_S32, &s.mS32).setU32(0xFFFFFFFEu);
    EXPECT_EQ(s.mS32, -2);
    member(P::TYPE_U64, &s.mU64).setU64(0x123456789ABCDEF0ull);
    EXPECT_EQ(member(P::TYPE_U64, &s.mU64).getU64(), 0x123456789ABCDEF0ull);
    member(P::TYPE_F32, &s.mF32).setF32(2.5f);
    EXPECT_EQ(member(P::TYPE_F32, &s.mF32).getF32(), 2.5f);
    member(P::TYPE_F64, &s.mF64).setF64(1e300);
    EXPECT_EQ(s.mF64, 1e300);
    // Neighbours are left alone.
    EXPECT_EQ(s.mS8, 0);
    EXPECT_EQ(s.mS16, 0);
    EXPECT_EQ(s.mS64, 0);
}

TEST_F(ZtPropertyTest, ArrayElementsAreReachedThroughTheIndex) {
    ZtProperty p = P::memberArray("mArray", P::TYPE_U32, &s, s.mArray);
    EXPECT_TRUE(p.isArray());
    EXPECT_EQ(p.getCount(), 16u);
    for (u32 i = 0; i < 16; ++i) {
        p.index = i;
        p.setU32(100 + i);
    }
    EXPECT_EQ(s.mArray[0], 100u);
    EXPECT_EQ(s.mArray[15], 115u);
    p.index = 7;
    EXPECT_EQ(p.getU32(), 107u);
    EXPECT_EQ(p.getElementAddress(), &s.mArray[7]);
}

TEST_F(ZtPropertyTest, GetAsIntConvertsEveryNumericType) {
    s.mU8 = 200;
    s.mS8 = static_cast<s8>(200);
    s.mU16 = 60000;
    s.mS16 = -3;
    s.mU32 = 0x80000001u;
    s.mU64 = 0x1234567800000009ull;
    s.mS64 = -5;
    s.mF32 = -2.7f;
    s.mF64 = 9.99;
    s.mBool = true;
    struct Case {
        u32 type;
        void* address;
        s32 expected;
    };
    const Case cases[] = {
        {P::TYPE_U8, &s.mU8, 200},
        {P::TYPE_S8, &s.mS8, -56},
        {P::TYPE_U16, &s.mU16, 60000},
        {P::TYPE_S16, &s.mS16, -3},
        {P::TYPE_U32, &s.mU32, static_cast<s32>(0x80000001u)},
        {P::TYPE_U64, &s.mU64, 9},
        {P::TYPE_S64, &s.mS64, -5},
        {P::TYPE_F32, &s.mF32, -2},
        {P::TYPE_F64, &s.mF64, 9},
        {P::TYPE_BOOL, &s.mBool, 1},
        {P::TYPE_VECTOR3, s.mWords, 0},
        {P::TYPE_STRING, &s.mText, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(member(c.type, c.address).getAsInt(), c.expected) << c.type;
}

TEST_F(ZtPropertyTest, GetAsIntSaturatesFloatsOutOfRange) {
    s.mF64 = 1e20;
    EXPECT_EQ(member(P::TYPE_F64, &s.mF64).getAsInt(), 0x7FFFFFFF);
    s.mF64 = -1e20;
    EXPECT_EQ(member(P::TYPE_F64, &s.mF64).getAsInt(), static_cast<s32>(0x80000000u));
}

TEST_F(ZtPropertyTest, SetFromIntStoresEachTypeItsWay) {
    member(P::TYPE_BOOL, &s.mBool).setFromInt(5);
    EXPECT_EQ(reinterpret_cast<u8&>(s.mBool), 1);
    member(P::TYPE_S8, &s.mS8).setFromInt(0x1FF);
    EXPECT_EQ(s.mS8, -1);
    member(P::TYPE_U16, &s.mU16).setFromInt(0x12345);
    EXPECT_EQ(s.mU16, 0x2345);
    member(P::TYPE_S64, &s.mS64).setFromInt(-7);
    EXPECT_EQ(s.mS64, -7);
    member(P::TYPE_U64, &s.mU64).setFromInt(-1);
    EXPECT_EQ(s.mU64, ~0ull);
    member(P::TYPE_F32, &s.mF32).setFromInt(-3);
    EXPECT_EQ(s.mF32, -3.f);
    member(P::TYPE_F64, &s.mF64).setFromInt(11);
    EXPECT_EQ(s.mF64, 11.0);
    s.mWords[0] = 4.f;
    member(P::TYPE_FLOAT3, s.mWords).setFromInt(9);
    EXPECT_EQ(s.mWords[0], 4.f);
}

TEST_F(ZtPropertyTest, FloatConversionsTouchOnlyFloatTypes) {
    s.mF64 = 0.1;
    EXPECT_EQ(member(P::TYPE_F64, &s.mF64).getAsFloat(), 0.1f);
    member(P::TYPE_F64, &s.mF64).setFromFloat(0.25f);
    EXPECT_EQ(s.mF64, 0.25);
    member(P::TYPE_F32, &s.mF32).setFromFloat(-1.5f);
    EXPECT_EQ(member(P::TYPE_F32, &s.mF32).getAsFloat(), -1.5f);
    s.mU32 = 7;
    EXPECT_EQ(member(P::TYPE_U32, &s.mU32).getAsFloat(), 0.f);
    member(P::TYPE_U32, &s.mU32).setFromFloat(3.f);
    EXPECT_EQ(s.mU32, 7u);
}

// ---------------------------------------------------------------------------
// Accessors

TEST_F(ZtPropertyTest, AccessorsCallTheOwnersFunctions) {
    ZtProperty level = P::accessor<&tPropSample::getLevel, &tPropSample::setLevel>("Level", 0x810006, &s);
    EXPECT_TRUE(level.isAccessor());
    EXPECT_EQ(level.getU32(), 5u);
    level.setU32(42);
    EXPECT_EQ(s.mLevel, 42u);
    EXPECT_EQ(s.mGets, 1u);
    EXPECT_EQ(s.mSets, 1u);
    EXPECT_EQ(level.getAsInt(), 42);

    ZtProperty ratio = P::accessor<&tPropSample::getRatio, &tPropSample::setRatio>("Ratio", P::TYPE_F64, &s);
    ratio.setF64(0.125);
    EXPECT_EQ(ratio.getF64(), 0.125);
    ratio.setFromFloat(2.f);
    EXPECT_EQ(s.mRatio, 2.0);

    ZtProperty on = P::accessor<&tPropSample::getOn, &tPropSample::setOn>("On", P::TYPE_BOOL, &s);
    on.setFromInt(3);
    EXPECT_TRUE(s.mOn);
    EXPECT_EQ(on.getU8(), 1);

    ZtProperty big = P::accessor<&tPropSample::getBig, &tPropSample::setBig>("Big", P::TYPE_S64, &s);
    big.setFromInt(-2);
    EXPECT_EQ(s.mBig, ~1ull);
    EXPECT_EQ(big.getU64(), ~1ull);
}

TEST_F(ZtPropertyTest, ReadOnlyAccessorsIgnoreWrites) {
    ZtProperty level = P::accessor<&tPropSample::getLevel>("Level", P::TYPE_U32, &s);
    EXPECT_EQ(level.setter, nullptr);
    level.setU32(9);
    level.setFromInt(9);
    EXPECT_EQ(s.mLevel, 5u);
    ZtProperty source = member(P::TYPE_U32, &s.mU32);
    s.mU32 = 77;
    level.copyValue(source);
    EXPECT_EQ(s.mLevel, 5u);
    EXPECT_EQ(s.mSets, 0u);
}

TEST_F(ZtPropertyTest, IndexedAccessorsPassTheIndex) {
    ZtProperty slot = P::arrayAccessor<&tPropSample::getSlot, &tPropSample::setSlot, &tPropSample::getWeightCount,
                                       &tPropSample::resizeWeights>("Slot", P::TYPE_U32, &s);
    EXPECT_TRUE(slot.isArray());
    slot.index = 3;
    EXPECT_EQ(slot.getU32(), 30u);
    slot.setU32(8);
    EXPECT_EQ(s.mLastSlot, 3u);
    EXPECT_EQ(s.mLastSlotValue, 8u);
    EXPECT_EQ(slot.getCount(), 4u);
    slot.setCount(2);
    EXPECT_EQ(slot.getCount(), 2u);
}

TEST_F(ZtPropertyTest, AnEmptyIndexedF32ReadsZeroWithoutCallingItsGetter) {
    ZtProperty weight = P::arrayAccessor<&tPropSample::getWeight, &tPropSample::setWeight,
                                         &tPropSample::getWeightCount, &tPropSample::resizeWeights>("Weight", 0xA0000C, &s);
    weight.index = 2;
    EXPECT_EQ(weight.getF32(), 2.5f);
    EXPECT_EQ(s.mGets, 1u);
    weight.setF32(9.f);
    EXPECT_EQ(s.mWeights[2], 9.f);

    s.mWeightCount = 0;
    EXPECT_EQ(weight.getF32(), 0.f);
    EXPECT_EQ(s.mGets, 1u);
    // An indexed u32 with the same count function still calls its getter.
    ZtProperty slot = P::arrayAccessor<&tPropSample::getSlot, &tPropSample::setSlot, &tPropSample::getWeightCount,
                                       &tPropSample::resizeWeights>("Slot", P::TYPE_U32, &s);
    slot.index = 1;
    EXPECT_EQ(slot.getU32(), 10u);
    EXPECT_EQ(s.mGets, 2u);

    // Without a count function as well.
    ZtProperty noCount = P::arrayAccessor<&tPropSample::getWeight, &tPropSample::setWeight, nullptr, nullptr>(
        "Weight", P::TYPE_F32, &s);
    EXPECT_EQ(noCount.getF32(), 0.f);
    EXPECT_EQ(noCount.getCount(), 0u);
    noCount.setCount(3); // no resize function: nothing happens
    EXPECT_EQ(s.mGets, 2u);
}

// ---------------------------------------------------------------------------
// Objects and text

TEST_F(ZtPropertyTest, ClassMembersDesignateTheEmbeddedObjects) {
    ZtProperty one = member(P::TYPE_CLASS, static_cast<ZtObject*>(&s.mItems[0]));
    EXPECT_EQ(one.getObject(), &s.mItems[0]);

    ZtProperty items = P::memberArray("mItems", P::TYPE_CLASS, &s, s.mItems);
    EXPECT_EQ(items.getElementStride(), sizeof(tPropItem));
    items.index = 2;
    EXPECT_EQ(items.getObject(), &s.mItems[2]);
    items.count = 0;
    EXPECT_EQ(items.getObject(), nullptr);
    items.count = 3;
    items.address = nullptr;
    EXPECT_EQ(items.getObject(), nullptr);
}

TEST_F(ZtPropertyTest, ClassReferencesReadTheStoredPointer) {
    tPropItem a, b;
    s.mRefs[1] = &b;
    ZtProperty refs = P::memberArray("mRefs", P::TYPE_CLASSREF, &s, s.mRefs);
    refs.index = 1;
    EXPECT_EQ(refs.getObject(), &b);
    refs.index = 0;
    refs.setObject(&a);
    EXPECT_EQ(s.mRefs[0], &a);
    EXPECT_EQ(s.mRefs[1], &b);
    refs.address = nullptr;
    EXPECT_EQ(refs.getObject(), nullptr);
    refs.setObject(&b); // no member: nothing is written
}

TEST_F(ZtPropertyTest, ObjectAccessorsUseTheGetterAndSetter) {
    tPropItem item;
    ZtProperty child = P::accessor<&tPropSample::getChild, &tPropSample::setChild>("Child", 0x800002, &s);
    child.setObject(&item);
    EXPECT_EQ(s.mChild, &item);
    EXPECT_EQ(child.getObject(), &item);

    s.mChildren[1] = &item;
    ZtProperty children = P::arrayAccessor<&tPropSample::getChildAt, nullptr, &tPropSample::getChildCount, nullptr>(
        "Children", 0xA00002, &s);
    children.index = 1;
    EXPECT_EQ(children.getObject(), &item);
    const u32 gets = s.mGets;
    s.mChildCount = 0;
    EXPECT_EQ(children.getObject(), nullptr);
    EXPECT_EQ(s.mGets, gets); // the getter is not called for an empty array
}

TEST_F(ZtPropertyTest, StringMembersShareTheHandle) {
    ZtProperty text = member(P::TYPE_STRING, &s.mText);
    EXPECT_STREQ(text.getString(), "");
    ZtString value("hello");
    text.setString(value);
    EXPECT_STREQ(text.getString(), "hello");
    EXPECT_EQ(text.getString(), value.c_str());
    EXPECT_EQ(value.refCount(), 2u);
    // The same handle again changes no count.
    text.setString(value);
    EXPECT_EQ(value.refCount(), 2u);
    // Another handle: the old block loses its reference.
    ZtString other("world");
    text.setString(other);
    EXPECT_EQ(value.refCount(), 1u);
    EXPECT_EQ(other.refCount(), 2u);
    text.setString(ZtString());
    EXPECT_EQ(other.refCount(), 1u);
    EXPECT_TRUE(s.mText.isNull());

    ZtProperty none = member(P::TYPE_STRING, nullptr);
    EXPECT_STREQ(none.getString(), "");
    none.setString(value);
    EXPECT_EQ(value.refCount(), 1u);
}

TEST_F(ZtPropertyTest, CStringMembersAreReadOnly) {
    ZtProperty text = member(P::TYPE_CSTRING, &s.mCText);
    EXPECT_STREQ(text.getString(), "");
    s.mCText = "fixed";
    EXPECT_EQ(text.getString(), s.mCText);
    text.setCString(ZtString("changed"));
    EXPECT_STREQ(s.mCText, "fixed");
}

TEST_F(ZtPropertyTest, TextAccessorsPassStringsAndCharacters) {
    ZtProperty label = P::accessor<&tPropSample::getLabel, &tPropSample::setLabel>("Label", 0x80000E, &s);
    ZtString value("label");
    label.setString(value);
    EXPECT_EQ(s.mLabel.c_str(), value.c_str()); // the setter got the handle itself
    EXPECT_STREQ(label.getString(), "label");

    ZtProperty tag = P::accessor<&tPropSample::getTag, &tPropSample::setTag>("Tag", 0x800020, &s);
    tag.setCString(ZtString("tag"));
    EXPECT_STREQ(s.mTag, "tag");
    EXPECT_STREQ(tag.getString(), "tag");
    // A null handle reaches the setter as the empty text, never as null.
    tag.setCString(ZtString());
    EXPECT_STREQ(s.mTag, "");
    EXPECT_EQ(s.mSets, 2u);
}

// ---------------------------------------------------------------------------
// Compound values

TEST_F(ZtPropertyTest, Vector3WritesAndReadsAZeroFourthWord) {
    ZtProperty v = member(P::TYPE_VECTOR3, s.mWords);
    const f32 value[4] = {1, 2, 3, 9};
    v.setVector3(value);
    EXPECT_EQ(s.mWords[2], 3.f);
    EXPECT_EQ(s.mWords[3], 0.f);
    s.mWords[3] = 7.f;
    f32 out[4] = {-1, -1, -1, -1};
    EXPECT_EQ(v.getVector3(out), out);
    EXPECT_EQ(out[0], 1.f);
    EXPECT_EQ(out[3], 0.f);
    ZtVector4 asFloat4 = v.getAsFloat4();
    EXPECT_EQ(asFloat4, ZtVector4(1, 2, 3, 0));
    v.setFromFloat4({4, 5, 6, 8});
    EXPECT_EQ(s.mWords[3], 0.f);
    EXPECT_EQ(s.mWords[0], 4.f);
}

TEST_F(ZtPropertyTest, CompoundCopiesFollowTheirTypes) {
    // For each type: words copied out and in, and the words written as 0.
    struct Case {
        u32 type;
        u32 getWords;
        std::vector<u32> zeroOnGet;
        u32 setWords;
        std::vector<u32> zeroOnSet;
    };
    const std::vector<Case> cases = {
        {P::TYPE_COLOR, 1, {}, 1, {}},
        {P::TYPE_POINT, 2, {}, 2, {}},
        {P::TYPE_FLOAT3, 3, {}, 3, {}},
        {P::TYPE_SPHERE, 4, {}, 4, {}},
        {P::TYPE_LINE, 8, {3, 7}, 8, {3, 7}},
        {P::TYPE_AABB, 8, {}, 8, {3, 7}},
        {P::TYPE_ELLIPSOID, 8, {}, 8, {3, 7}},
        {P::TYPE_CONE, 8, {}, 8, {}},
        {P::TYPE_CAPSULE, 9, {}, 9, {3, 7}},
        {P::TYPE_RECT3D_XZ, 9, {}, 9, {}},
        {P::TYPE_TRIANGLE, 12, {}, 12, {3, 7, 11}},
        {P::TYPE_OBB, 20, {}, 20, {19}},
        {P::TYPE_HERMITECURVE, 16, {}, 16, {}},
        {P::TYPE_AABB4, 24, {}, 24, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(getPropertyTypeName(c.type));
        for (u32 i = 0; i < 40; ++i) s.mWords[i] = 100.f + i;
        ZtProperty p = member(c.type, s.mWords);
        f32 out[40];
        for (f32& f : out) f = -1.f;
        ASSERT_EQ(p.getCompound(out), out);
        for (u32 i = 0; i < 40; ++i) {
            f32 expected = i < c.getWords ? 100.f + i : -1.f;
            for (u32 z : c.zeroOnGet)
                if (z == i) expected = 0.f;
            EXPECT_EQ(out[i], expected) << "get word " << i;
        }
        f32 in[40];
        for (u32 i = 0; i < 40; ++i) in[i] = 200.f + i;
        p.setCompound(in);
        for (u32 i = 0; i < 40; ++i) {
            f32 expected = i < c.setWords ? 200.f + i : 100.f + i;
            for (u32 z : c.zeroOnSet)
                if (z == i) expected = 0.f;
            EXPECT_EQ(s.mWords[i], expected) << "set word " << i;
        }
    }
}

TEST_F(ZtPropertyTest, Rect3dCollisionSkipsWords30And31) {
    for (u32 i = 0; i < 40; ++i) s.mWords[i] = 1.f + i;
    ZtProperty p = member(P::TYPE_RECT3D_COLLISION, s.mWords);
    f32 out[40] = {};
    out[30] = out[31] = -5.f;
    p.getRect3dCollision(out);
    EXPECT_EQ(out[29], 30.f);
    EXPECT_EQ(out[30], -5.f);
    EXPECT_EQ(out[31], -5.f);
    EXPECT_EQ(out[39], 40.f);
    f32 in[40];
    for (f32& f : in) f = 500.f;
    p.setRect3dCollision(in);
    for (u32 z : {3u, 7u, 11u, 15u, 23u, 27u, 35u, 39u}) EXPECT_EQ(s.mWords[z], 0.f) << z;
    EXPECT_EQ(s.mWords[19], 500.f);
    EXPECT_EQ(s.mWords[30], 31.f);
    EXPECT_EQ(s.mWords[31], 32.f);
    EXPECT_EQ(s.mWords[32], 500.f);
}

TEST_F(ZtPropertyTest, CompoundAccessorsPassBuffersAndValues) {
    ZtProperty pos = P::accessor<&tPropSample::getPosition, &tPropSample::setPosition>("Pos", 0x800024, &s);
    const f32 value[4] = {1, 2, 3, 4};
    pos.setFloat4(value);
    EXPECT_EQ(s.mPosition[3], 4.f);
    f32 out[4] = {};
    EXPECT_EQ(pos.getFloat4(out), out);
    EXPECT_EQ(out[1], 2.f);
    EXPECT_EQ(pos.getAsFloat4(), ZtVector4(1, 2, 3, 4));

    // A getter returning a reference yields the referenced value.
    ZtProperty colour = P::accessor<&tPropSample::getColour, &tPropSample::setColour>("Colour", 0x800015, &s);
    colour.setVector4(value);
    EXPECT_EQ(s.mColour, ZtVector4(1, 2, 3, 4));
    EXPECT_EQ(colour.getVector4(out), &s.mColour);
}

TEST_F(ZtPropertyTest, OscillatorsAndTimesAreCopiedWhole) {
    ZtOscillator source;
    source.setType(ZtOscillator::TYPE_SAW);
    source.mAmplitude = 3.f;
    source.mEnvTimer = 0.75f;
    ZtProperty osc = member(P::TYPE_OSCILLATOR, &s.mOscillator);
    osc.setOscillator(&source);
    EXPECT_EQ(s.mOscillator.mAmplitude, 3.f);
    EXPECT_EQ(s.mOscillator.mEnvTimer, 0.75f);
    EXPECT_EQ(s.mOscillator.mpWave, source.mpWave);

    ZtProperty time = member(P::TYPE_TIME, &s.mTime);
    const ZtTime t(1234567890123ll);
    time.setTime(&t);
    EXPECT_EQ(s.mTime.get(), 1234567890123ll);
    ZtTime out;
    EXPECT_EQ(time.getTime(&out)->get(), 1234567890123ll);
}

TEST_F(ZtPropertyTest, RangesConvertFromFourFloats) {
    s32 range[2] = {};
    ZtProperty r = member(P::TYPE_RANGE, range);
    r.setFromFloat4({7.9f, 2.2f, 0, 0});
    EXPECT_EQ(range[0], 2);
    EXPECT_EQ(range[1], 5);
    EXPECT_EQ(r.getAsFloat4(), ZtVector4(2, 7, 0, 0));

    f32 rangef[2] = {};
    ZtProperty rf = member(P::TYPE_RANGEF, rangef);
    rf.setFromFloat4({3.5f, -1.f, 0, 0});
    EXPECT_EQ(rangef[0], -1.f);
    EXPECT_EQ(rangef[1], 4.5f);
    EXPECT_EQ(rf.getAsFloat4(), ZtVector4(-1.f, 3.5f, 0, 0));

    u32 word = 0;
    ZtProperty r16 = member(P::TYPE_RANGEU16, &word);
    r16.setFromFloat4({70000.f, 10.f, 0, 0}); // 70000 truncates to 4464
    EXPECT_EQ(word & 0xFFFF, 10u);
    EXPECT_EQ(word >> 16, 4454u);
    EXPECT_EQ(r16.getAsFloat4(), ZtVector4(10, 4464, 0, 0));
}

TEST_F(ZtPropertyTest, ColoursConvertToAndFromFourFloats) {
    u32 colour = 0;
    ZtProperty c = member(P::TYPE_COLOR, &colour);
    c.setFromFloat4({1.5f, 0.5f, 0, 1});
    EXPECT_EQ(colour, 0xFF007FFFu);
    const ZtVector4 back = c.getAsFloat4();
    EXPECT_EQ(back.x, 1.f);
    EXPECT_NEAR(back.y, 0.498f, 0.001f);
    EXPECT_EQ(back.z, 0.f);
    EXPECT_EQ(back.w, 1.f);
    // Components below 0 give 0.
    EXPECT_EQ(float4ToColor({-0.5f, -100.f, 0.25f, 1.f}), 0xFF3F0000u);
    EXPECT_EQ(colorToFloat4(0x00FF0000u), ZtVector4(0, 0, 1, 0));
}

TEST_F(ZtPropertyTest, OtherTypesGiveNeutralConversions) {
    s.mU32 = 3;
    ZtProperty p = member(P::TYPE_U32, &s.mU32);
    EXPECT_EQ(p.getAsFloat4(), ZtVector4(0, 0, 0, 0));
    p.setFromFloat4({1, 2, 3, 4});
    EXPECT_EQ(s.mU32, 3u);
    const ZtMatrix m = p.getAsMatrix();
    const ZtMatrix identity = ZtMatrix::identity();
    EXPECT_EQ(std::memcmp(&m, &identity, sizeof(m)), 0);
    p.setFromMatrix(ZtMatrix());
    EXPECT_EQ(s.mU32, 3u);
}

// ---------------------------------------------------------------------------
// Matrices

namespace {
ZtMatrix numbered() {
    ZtMatrix m;
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c) m.m[r][c] = f32(10 * r + c + 1);
    return m;
}
} // namespace

TEST_F(ZtPropertyTest, Float4x3ReadsAsAMatrixAndStoresColumns0To2) {
    for (u32 i = 0; i < 12; ++i) s.mWords[i] = f32(i);
    s.mWords[12] = 99.f;
    ZtProperty p = member(P::TYPE_FLOAT4X3, s.mWords);
    const ZtMatrix m = p.getAsMatrix();
    EXPECT_EQ(m.getRow(0), ZtVector4(0, 1, 2, 0));
    EXPECT_EQ(m.getRow(2), ZtVector4(6, 7, 8, 0));
    EXPECT_EQ(m.getRow(3), ZtVector4(9, 10, 11, 1));
    p.setFromMatrix(numbered());
    const f32 expected[13] = {1, 2, 3, 11, 12, 13, 21, 22, 23, 31, 32, 33, 99};
    for (u32 i = 0; i < 13; ++i) EXPECT_EQ(s.mWords[i], expected[i]) << i;
}

TEST_F(ZtPropertyTest, OtherMatrixFormsConvertByTheirRows) {
    ZtProperty f33 = member(P::TYPE_FLOAT3X3, s.mWords);
    f33.setFromMatrix(numbered());
    const f32 e33[9] = {1, 2, 3, 11, 12, 13, 21, 22, 23};
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(s.mWords[i], e33[i]);
    const ZtMatrix m33 = f33.getAsMatrix();
    EXPECT_EQ(m33.getRow(1), ZtVector4(11, 12, 13, 0));
    EXPECT_EQ(m33.getRow(3), ZtVector4(0, 0, 0, 1));

    ZtProperty f34 = member(P::TYPE_FLOAT3X4, s.mWords);
    f34.setFromMatrix(numbered());
    EXPECT_EQ(s.mWords[11], 24.f);
    EXPECT_EQ(f34.getAsMatrix().getRow(2), ZtVector4(21, 22, 23, 24));
    EXPECT_EQ(f34.getAsMatrix().getRow(3), ZtVector4(0, 0, 0, 1));

    ZtProperty affine = member(P::TYPE_MATRIX33, s.mWords);
    affine.setFromMatrix(numbered());
    const f32 eAffine[12] = {1, 2, 0, 0, 11, 12, 0, 0, 31, 32, 1, 0};
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(s.mWords[i], eAffine[i]) << i;
    const ZtMatrix ma = affine.getAsMatrix();
    EXPECT_EQ(ma.getRow(0), ZtVector4(1, 2, 0, 0));
    EXPECT_EQ(ma.getRow(2), ZtVector4(0, 0, 1, 0));
    EXPECT_EQ(ma.getRow(3), ZtVector4(31, 32, 0, 1));

    ZtProperty full = member(P::TYPE_MATRIX44, s.mWords);
    full.setFromMatrix(numbered());
    const ZtMatrix back = full.getAsMatrix();
    const ZtMatrix expected = numbered();
    EXPECT_EQ(std::memcmp(&back, &expected, sizeof(back)), 0);
}

// ---------------------------------------------------------------------------
// Entries as values

TEST_F(ZtPropertyTest, PropertyValuesCopyTheWholeEntry) {
    ZtProperty value = member(P::TYPE_U32, &s.mU32, 4);
    value.name = "mU32";
    value.index = 2;
    ZtProperty p = member(P::TYPE_PROPERTY, &s.mEntry);
    p.setProperty(&value);
    EXPECT_STREQ(s.mEntry.name, "mU32");
    EXPECT_EQ(s.mEntry.address, &s.mU32);
    EXPECT_EQ(s.mEntry.index, 2u);
    ZtProperty out;
    EXPECT_EQ(p.getProperty(&out), &out);
    EXPECT_EQ(out.count, 4u);
    EXPECT_EQ(out.owner, &s);
}

TEST_F(ZtPropertyTest, PropertyListValuesReplaceOrAppendEntries) {
    u32 a = 1, b = 2;
    s.mList.addProperty(P::member("a", P::TYPE_U32, &s, &a));
    s.mList.addProperty(P::member("b", P::TYPE_U32, &s, &b));
    ZtProperty p = member(P::TYPE_PROPERTYLIST, &s.mList);
    p.index = 1;
    ZtProperty out;
    ASSERT_EQ(p.getPropertyList(&out), &out);
    EXPECT_STREQ(out.name, "b");

    // Replacing keeps the links.
    ZtProperty replacement = P::member("c", P::TYPE_U32, &s, &a);
    p.setPropertyList(&replacement);
    EXPECT_EQ(s.mList.getCount(), 2u);
    EXPECT_STREQ(s.mList.getAt(1)->name, "c");
    EXPECT_EQ(s.mList.getAt(1)->earlier, s.mList.getAt(0));
    EXPECT_EQ(s.mList.getHead(), s.mList.getAt(1));

    // Past the end: appended.
    p.index = 5;
    EXPECT_EQ(p.getPropertyList(&out), nullptr);
    ZtProperty extra = P::member("d", P::TYPE_U32, &s, &b);
    p.setPropertyList(&extra);
    EXPECT_EQ(s.mList.getCount(), 3u);
    EXPECT_STREQ(s.mList.getHead()->name, "d");
}

// ---------------------------------------------------------------------------
// Copy

TEST_F(ZtPropertyTest, CopyValueNeedsTheSameTypeNumber) {
    s.mU32 = 5;
    s.mS32 = -1;
    ZtProperty u = member(P::TYPE_U32, &s.mU32);
    ZtProperty sg = member(P::TYPE_S32, &s.mS32);
    sg.copyValue(u);
    EXPECT_EQ(s.mS32, -1);
    ZtProperty other = member(P::TYPE_U32 | P::FLAG_16, &s.mArray[0]);
    other.copyValue(u);
    EXPECT_EQ(s.mArray[0], 5u);
}

TEST_F(ZtPropertyTest, CopyValueGivesStringsTheirOwnCopy) {
    ZtString source("shared text");
    ZtString target;
    ZtProperty from = member(P::TYPE_STRING, &source);
    ZtProperty to = member(P::TYPE_STRING, &target);
    to.copyValue(from);
    EXPECT_STREQ(target.c_str(), "shared text");
    EXPECT_NE(target.c_str(), source.c_str());
    EXPECT_EQ(source.refCount(), 1u);
    EXPECT_EQ(target.refCount(), 1u);

    // cstring into a cstring accessor.
    s.mCText = "from member";
    ZtProperty cfrom = member(P::TYPE_CSTRING, &s.mCText);
    ZtProperty cto = P::accessor<&tPropSample::getTag, &tPropSample::setTag>("Tag", P::TYPE_CSTRING, &s);
    cto.copyValue(cfrom);
    EXPECT_STREQ(s.mTag, "from member");
}

TEST_F(ZtPropertyTest, CopyValueCoversScalarsCompoundsMatricesAndObjects) {
    tPropSample other;
    other.mF64 = 6.5;
    other.mS16 = -9;
    for (u32 i = 0; i < 16; ++i) other.mWords[i] = f32(i + 1);
    P::member("", P::TYPE_F64, &s, &s.mF64).copyValue(P::member("", P::TYPE_F64, &other, &other.mF64));
    EXPECT_EQ(s.mF64, 6.5);
    P::member("", P::TYPE_S16, &s, &s.mS16).copyValue(P::member("", P::TYPE_S16, &other, &other.mS16));
    EXPECT_EQ(s.mS16, -9);

    s.mWords[3] = 42.f;
    P::member("", P::TYPE_VECTOR3, &s, s.mWords).copyValue(P::member("", P::TYPE_VECTOR3, &other, other.mWords));
    EXPECT_EQ(s.mWords[2], 3.f);
    EXPECT_EQ(s.mWords[3], 0.f);

    P::member("", P::TYPE_FLOAT4X3, &s, s.mWords).copyValue(P::member("", P::TYPE_FLOAT4X3, &other, other.mWords));
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(s.mWords[i], f32(i + 1));

    // class: only a setter takes the object.
    other.mChild = &other.mItems[1];
    ZtProperty childFrom = P::accessor<&tPropSample::getChild, &tPropSample::setChild>("Child", 0x800001, &other);
    ZtProperty childTo = P::accessor<&tPropSample::getChild, &tPropSample::setChild>("Child", 0x800001, &s);
    childTo.copyValue(childFrom);
    EXPECT_EQ(s.mChild, &other.mItems[1]);
    ZtProperty embedded = member(P::TYPE_CLASS, static_cast<ZtObject*>(&s.mItems[0]));
    s.mItems[0].mId = 4;
    embedded.copyValue(childFrom);
    EXPECT_EQ(s.mItems[0].mId, 4u);

    // classref is not copied.
    other.mRefs[0] = &other.mItems[0];
    member(P::TYPE_CLASSREF, s.mRefs).copyValue(P::member("", P::TYPE_CLASSREF, &other, other.mRefs));
    EXPECT_EQ(s.mRefs[0], nullptr);
}

namespace {

// A custom value type: a u32 member written as one {"value", text} pair.
class tDecimalHandler final : public ZtPropertyHandler {
public:
    const char* getName() override { return "tDecimal"; }
    u32 getValue(const ZtProperty* property, Pair* pairs) override {
        std::snprintf(mText, sizeof(mText), "%u", *static_cast<const u32*>(property->getElementAddress()));
        pairs[0] = {"value", mText};
        ++mGets;
        return 1;
    }
    void setValue(ZtProperty* property, const Pair* pairs, u32 count) override {
        ++mSets;
        if (count == 1) *static_cast<u32*>(property->getElementAddress()) = std::stoul(pairs[0].value);
    }
    char mText[16] = {};
    u32 mGets = 0;
    u32 mSets = 0;
};

} // namespace

TEST_F(ZtPropertyTest, CopyValueOfCustomTypesGoesThroughTheHandlers) {
    tDecimalHandler handler;
    registerPropertyHandler(&handler);
    ASSERT_EQ(findPropertyHandler("tDecimal"), &handler);
    u32 from = 1234, to = 0;
    ZtProperty source(&s, "From", "tDecimal", &from, 0, 0);
    ZtProperty target(&s, "To", "tDecimal", &to, 0, 0);
    target.copyValue(source);
    EXPECT_EQ(to, 1234u);
    EXPECT_EQ(handler.mGets, 1u);
    EXPECT_EQ(handler.mSets, 1u);
    unregisterPropertyHandler(&handler);
    // Without a handler nothing happens.
    from = 5;
    target.copyValue(source);
    EXPECT_EQ(to, 1234u);
}

// ---------------------------------------------------------------------------
// Counts and events

TEST_F(ZtPropertyTest, MemberArraysCanShrinkButNeverGrow) {
    ZtProperty p = P::memberArray("mArray", P::TYPE_U32, &s, s.mArray);
    p.setCount(10);
    EXPECT_EQ(p.getCount(), 10u);
    p.setCount(12);
    EXPECT_EQ(p.getCount(), 10u);
    p.setCount(0);
    EXPECT_EQ(p.getCount(), 0u);
    EXPECT_EQ(member(P::TYPE_U32, &s.mU32).getCount(), 0u);
}

TEST_F(ZtPropertyTest, EventsCallTheOwnersFunction) {
    ZtProperty fire = P::event<&tPropSample::fire>("Fire", 0xA0018, &s);
    fire.callEvent();
    fire.callEvent();
    EXPECT_EQ(s.mFired, 2u);

    ZtProperty with = P::event32<&tPropSample::fireWith>("FireWith", P::TYPE_EVENT32, &s, 17);
    with.callEvent();
    EXPECT_EQ(s.mFiredWith, 17u);
    // For events the count is the argument and may grow.
    with.setCount(99);
    with.callEvent();
    EXPECT_EQ(s.mFiredWith, 99u);

    // Other types call nothing.
    ZtProperty notEvent = fire;
    notEvent.type = P::TYPE_GROUP;
    notEvent.callEvent();
    EXPECT_EQ(s.mFired, 2u);
}

TEST_F(ZtPropertyTest, RegisteredListsReadAndWriteThroughLookUps) {
    // The way tools use a list: find by name, then typed access.
    ZtPropertyList list;
    list.addProperty(P::member("mU32", 0x10006, &s, &s.mU32));
    list.addProperty(P::accessor<&tPropSample::getLevel, &tPropSample::setLevel>("Level", 0x810006, &s));
    list.addProperty(P::member("mText", 0x1000E, &s, &s.mText));
    list.find("mU32")->setFromInt(12);
    list.find("Level")->copyValue(*list.find("mU32"));
    EXPECT_EQ(s.mLevel, 12u);
    list.find("mText")->setString(ZtString("named"));
    EXPECT_STREQ(list.find(P::TYPE_STRING, "mText")->getString(), "named");
}
