#include "framework/ZtFCurve.h"

#include "framework/ZtPropertyList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using KeyFields = ZtFCurve::KeyFields;

KeyFields key(s32 frame, u32 interpolation, f32 value) {
    KeyFields k;
    k.frame = frame;
    k.interpolation = interpolation;
    k.value = value;
    return k;
}

// Bezier keys from (0, v0) to (10, v1) with the given handle offsets.
struct BezierSegment {
    KeyFields k0, k1;
};
BezierSegment bezier(f32 v0, f32 rtanx, f32 rtany, f32 v1, f32 ltanx, f32 ltany) {
    BezierSegment s{key(0, ZtFCurve::INTERPOLATION_BEZIER, v0), key(10, ZtFCurve::INTERPOLATION_LINEAR, v1)};
    s.k0.rtanx = rtanx;
    s.k0.rtany = rtany;
    s.k1.ltanx = ltanx;
    s.k1.ltany = ltany;
    // Fields the Bezier segment must not read.
    s.k0.ltanx = s.k0.ltany = s.k0.left = s.k0.right = 99.0f;
    s.k1.rtanx = s.k1.rtany = s.k1.left = s.k1.right = -99.0f;
    return s;
}

// Hermite keys over frames 0-10; the `value` fields must not matter.
struct HermiteSegment {
    KeyFields k0, k1;
};
HermiteSegment hermite(f32 right0, f32 slope0, f32 left1, f32 slope1) {
    HermiteSegment s{key(0, ZtFCurve::INTERPOLATION_HERMITE, 100.0f), key(10, ZtFCurve::INTERPOLATION_LINEAR, -100.0f)};
    s.k0.right = right0;
    s.k0.rtany = slope0;
    s.k1.left = left1;
    s.k1.ltany = slope1;
    s.k0.left = s.k0.ltany = 55.0f;
    s.k1.right = s.k1.rtany = -55.0f;
    return s;
}

// Counts the keys destroyed.
int gDestroyedKeys = 0;
class CountedKey : public ZtFCurve::Key {
public:
    ~CountedKey() override { ++gDestroyedKeys; }
};

std::vector<std::string> propertyNames(ZtObject& object, std::vector<u32>* types = nullptr) {
    ZtPropertyList list;
    object.registerProperties(&list);
    std::vector<std::string> names;
    for (ZtProperty* p = list.getFirst(); p != nullptr; p = p->later) {
        names.push_back(p->name);
        if (types != nullptr) types->push_back(p->type);
    }
    return names;
}

} // namespace

TEST(ZtFCurveSegmentTest, LinearInterpolatesAndExtrapolates) {
    const KeyFields k0 = key(0, ZtFCurve::INTERPOLATION_LINEAR, 1.0f);
    const KeyFields k1 = key(10, ZtFCurve::INTERPOLATION_STEP, 3.0f);
    struct Case {
        f32 t, expected;
    };
    const Case cases[] = {{0.0f, 1.0f}, {5.0f, 2.0f}, {2.5f, 1.5f}, {10.0f, 3.0f},
                          {15.0f, 4.0f}, {-5.0f, 0.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ZtFCurve::evaluateSegment(c.t, &k0, &k1, 42.0f), c.expected) << "t = " << c.t;

    // Frames need not start at 0.
    const KeyFields a = key(-20, ZtFCurve::INTERPOLATION_LINEAR, 4.0f);
    const KeyFields b = key(-16, ZtFCurve::INTERPOLATION_LINEAR, 0.0f);
    EXPECT_FLOAT_EQ(ZtFCurve::evaluateSegment(-17.0f, &a, &b, 0.0f), 1.0f);
}

TEST(ZtFCurveSegmentTest, ConstantKindsIgnoreTheFrame) {
    struct Case {
        u32 kind;
        f32 expected;
    };
    // k0's value 7, default 42.
    const Case cases[] = {{ZtFCurve::INTERPOLATION_DEFAULT, 42.0f},
                          {ZtFCurve::INTERPOLATION_STEP, 7.0f},
                          {5, 0.0f},
                          {7, 0.0f},
                          {0xFFFFFFFFu, 0.0f}};
    const KeyFields k1 = key(10, ZtFCurve::INTERPOLATION_LINEAR, -3.0f);
    for (const Case& c : cases) {
        const KeyFields k0 = key(0, c.kind, 7.0f);
        for (f32 t : {-4.0f, 0.0f, 3.0f, 10.0f, 25.0f})
            EXPECT_EQ(ZtFCurve::evaluateSegment(t, &k0, &k1, 42.0f), c.expected) << "kind " << c.kind << " t " << t;
    }
}

TEST(ZtFCurveSegmentTest, OnlyTheFirstKeysKindCounts) {
    // A step key followed by a Bezier key: the segment is a step.
    const KeyFields k0 = key(0, ZtFCurve::INTERPOLATION_STEP, 2.0f);
    const KeyFields k1 = key(10, ZtFCurve::INTERPOLATION_BEZIER, 8.0f);
    EXPECT_EQ(ZtFCurve::evaluateSegment(9.0f, &k0, &k1, 0.0f), 2.0f);
    // ...and the reverse segment is linear from k1 to k0's value.
    const KeyFields back = key(20, ZtFCurve::INTERPOLATION_STEP, 0.0f);
    const KeyFields lin = key(10, ZtFCurve::INTERPOLATION_LINEAR, 8.0f);
    EXPECT_FLOAT_EQ(ZtFCurve::evaluateSegment(15.0f, &lin, &back, 0.0f), 4.0f);
}

TEST(ZtFCurveSegmentTest, BezierSolvesTheFrameThenTakesTheValue) {
    const f32 third = 10.0f / 3.0f;
    struct Case {
        const char* name;
        BezierSegment segment;
        f32 t, expected;
    };
    const Case cases[] = {
        // Straight handles: the segment is the line from (0, 0) to (10, 10).
        {"straight middle", bezier(0, third, third, 10, -third, -third), 5.0f, 5.0f},
        {"straight quarter", bezier(0, third, third, 10, -third, -third), 2.5f, 2.5f},
        // Frames linear in s (s = t / 10), values 9 s (1 - s): a hump.
        {"hump middle", bezier(0, third, 3, 0, -third, 3), 5.0f, 2.25f},
        {"hump quarter", bezier(0, third, 3, 0, -third, 3), 2.5f, 1.6875f},
        // Flat frame handles: frame(s) = 10 (3 s^2 - 2 s^3), values 10 s;
        // frame 1.5625 is s = 0.25.
        {"eased quarter", bezier(0, 0, third, 10, 0, -third), 1.5625f, 2.5f},
        {"eased middle", bezier(0, 0, third, 10, 0, -third), 5.0f, 5.0f},
        // Outside the segment the parameter stays at its end: the end values.
        {"before", bezier(1, third, 3, 4, -third, 3), -3.0f, 1.0f},
        {"after", bezier(1, third, 3, 4, -third, 3), 13.0f, 4.0f},
        {"at the start", bezier(1, third, 3, 4, -third, 3), 0.0f, 1.0f},
        {"at the end", bezier(1, third, 3, 4, -third, 3), 10.0f, 4.0f},
    };
    for (const Case& c : cases) {
        // 21 bisection steps pin s to about 2^-21; the values move at most
        // about 10 per unit of s.
        EXPECT_NEAR(ZtFCurve::evaluateSegment(c.t, &c.segment.k0, &c.segment.k1, 0.0f), c.expected, 1e-4)
            << c.name;
    }
}

TEST(ZtFCurveSegmentTest, HermiteUsesSideValuesAndSlopes) {
    struct Case {
        const char* name;
        HermiteSegment segment;
        f32 t, expected;
    };
    const Case cases[] = {
        {"zero slopes middle", hermite(0, 0, 1, 0), 5.0f, 0.5f},
        {"zero slopes start", hermite(0, 0, 1, 0), 0.0f, 0.0f},
        {"zero slopes end", hermite(0, 0, 1, 0), 10.0f, 1.0f},
        // u = 0.25: 3u^2 - 2u^3 = 0.15625.
        {"zero slopes quarter", hermite(0, 0, 1, 0), 2.5f, 0.15625f},
        // Right slope 1 per frame over 10 frames: m0 = 10, (u^3 - 2u^2 + u) m0.
        {"right slope", hermite(0, 1, 0, 0), 5.0f, 1.25f},
        // Left slope 1 per frame: m1 = 10, (u^3 - u^2) m1.
        {"left slope", hermite(0, 0, 0, 1), 5.0f, -1.25f},
        {"offset values", hermite(2, 0, 4, 0), 5.0f, 3.0f},
        // No clamping outside the segment: -2u^3 + 3u^2 at u = -0.5 and 1.5.
        {"before", hermite(0, 0, 1, 0), -5.0f, 1.0f},
        {"after", hermite(0, 0, 1, 0), 15.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ZtFCurve::evaluateSegment(c.t, &c.segment.k0, &c.segment.k1, 0.0f), c.expected, 1e-5) << c.name;
}

TEST(ZtFCurveSegmentTest, KeysOnOneFrameGiveTheSegmentStart) {
    for (f32 t : {-1.0f, 5.0f, 6.0f}) {
        SCOPED_TRACE(testing::Message() << "t = " << t);
        const KeyFields lin = key(5, ZtFCurve::INTERPOLATION_LINEAR, 1.0f);
        const KeyFields end = key(5, ZtFCurve::INTERPOLATION_LINEAR, 9.0f);
        EXPECT_EQ(ZtFCurve::evaluateSegment(t, &lin, &end, 0.0f), 1.0f);

        HermiteSegment h = hermite(3, 1, 7, 1);
        h.k1.frame = h.k0.frame;
        EXPECT_EQ(ZtFCurve::evaluateSegment(t, &h.k0, &h.k1, 0.0f), 3.0f);

        BezierSegment b = bezier(2, 0, 0, 6, 0, 0);
        b.k1.frame = b.k0.frame;
        const f32 v = ZtFCurve::evaluateSegment(t, &b.k0, &b.k1, 0.0f);
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_GE(v, 2.0f);
        EXPECT_LE(v, 6.0f);
    }
}

TEST(ZtFCurveSegmentTest, MissingKeysGiveZero) {
    const KeyFields k = key(0, ZtFCurve::INTERPOLATION_STEP, 5.0f);
    EXPECT_EQ(ZtFCurve::evaluateSegment(1.0f, nullptr, &k, 3.0f), 0.0f);
    EXPECT_EQ(ZtFCurve::evaluateSegment(1.0f, &k, nullptr, 3.0f), 0.0f);
}

TEST(ZtFCurveSegmentTest, PlainKeyRecordsHaveTheFileLayout) {
    // A 36-byte record: frame 10, kind 2, value 1.5, then six zero floats.
    u8 bytes[36] = {};
    const s32 frame = 10;
    const u32 kind = 2;
    const f32 value = 1.5f;
    std::memcpy(bytes, &frame, 4);
    std::memcpy(bytes + 4, &kind, 4);
    std::memcpy(bytes + 8, &value, 4);
    const f32 ltanx = -2.0f;
    std::memcpy(bytes + 32, &ltanx, 4);
    KeyFields k;
    std::memcpy(&k, bytes, sizeof(k));
    EXPECT_EQ(k.frame, 10);
    EXPECT_EQ(k.interpolation, 2u);
    EXPECT_EQ(k.value, 1.5f);
    EXPECT_EQ(k.ltanx, -2.0f);
}

TEST(ZtFCurveKeyTest, InitialFieldsAndProperties) {
    ZtFCurve::Key k;
    EXPECT_EQ(k.frame, 0);
    EXPECT_EQ(k.interpolation, u32(ZtFCurve::INTERPOLATION_LINEAR));
    for (f32 f : {k.value, k.rtany, k.ltany, k.right, k.left, k.rtanx, k.ltanx}) EXPECT_EQ(f, 0.0f);

    std::vector<u32> types;
    EXPECT_EQ(propertyNames(k, &types),
              std::vector<std::string>({"frame", "interpolation", "value", "rtany", "ltany", "right", "left", "rtanx",
                                        "ltanx"}));
    EXPECT_EQ(types, std::vector<u32>({ZtProperty::TYPE_S32, ZtProperty::TYPE_U32, ZtProperty::TYPE_F32,
                                       ZtProperty::TYPE_F32, ZtProperty::TYPE_F32, ZtProperty::TYPE_F32,
                                       ZtProperty::TYPE_F32, ZtProperty::TYPE_F32, ZtProperty::TYPE_F32}));

    // Each property reaches its own field.
    ZtPropertyList list;
    k.registerProperties(&list);
    list.find("frame")->setU32(static_cast<u32>(-7));
    list.find("interpolation")->setU32(4);
    const char* floats[] = {"value", "rtany", "ltany", "right", "left", "rtanx", "ltanx"};
    for (int i = 0; i < 7; ++i) list.find(floats[i])->setF32(f32(i + 1));
    EXPECT_EQ(k.frame, -7);
    EXPECT_EQ(k.interpolation, 4u);
    const f32 got[] = {k.value, k.rtany, k.ltany, k.right, k.left, k.rtanx, k.ltanx};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(got[i], f32(i + 1)) << floats[i];
}

TEST(ZtFCurveKeyTest, RegisteredKeysEvaluateAsPlainFields) {
    ZtFCurve::Key a;
    ZtFCurve::Key b;
    a.value = 1.0f;
    b.frame = 10;
    b.value = 3.0f;
    EXPECT_FLOAT_EQ(ZtFCurve::evaluateSegment(5.0f, &a, &b, 0.0f), 2.0f);
}

TEST(ZtFCurveTest, NewCurveHasTwoLinearKeysAtFrameZero) {
    ZtFCurve curve;
    EXPECT_EQ(curve.getDefaultValue(), 0.0f);
    ASSERT_EQ(curve.getKeyCount(), 2u);
    EXPECT_EQ(curve.getKeys().getCapacity(), ZtFCurve::KEY_GROWTH);
    for (u32 i = 0; i < 2; ++i) {
        const ZtFCurve::Key* k = curve.getKey(i);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->frame, 0);
        EXPECT_EQ(k->interpolation, u32(ZtFCurve::INTERPOLATION_LINEAR));
        EXPECT_EQ(k->value, 0.0f);
    }
    EXPECT_NE(curve.getKey(0), curve.getKey(1));
    EXPECT_EQ(curve.getKey(2), nullptr);
}

TEST(ZtFCurveTest, PropertiesAreTheKeyArrayAndTheDefault) {
    ZtFCurve curve;
    std::vector<u32> types;
    EXPECT_EQ(propertyNames(curve, &types), std::vector<std::string>({"mKeys", "mDefaultValue"}));
    EXPECT_EQ(types, std::vector<u32>({ZtProperty::TYPE_CLASS, ZtProperty::TYPE_F32}));

    ZtPropertyList list;
    curve.registerProperties(&list);
    EXPECT_EQ(list.find("mKeys")->getObject(), &curve.getKeys());
    list.find("mDefaultValue")->setF32(2.5f);
    EXPECT_EQ(curve.getDefaultValue(), 2.5f);
}

TEST(ZtFCurveTest, KeyArrayGrowsBySixteen) {
    ZtFCurve curve;
    ZtFCurve::Key* added[31] = {};
    for (u32 i = 0; i < 31; ++i) {
        added[i] = new ZtFCurve::Key();
        ASSERT_NE(added[i], nullptr);
        added[i]->frame = s32(i + 1);
        ASSERT_TRUE(curve.appendKey(added[i]));
        const u32 count = i + 3;
        EXPECT_EQ(curve.getKeyCount(), count);
        // Full at 16 and 32 entries: the next append adds 16 slots.
        EXPECT_EQ(curve.getKeys().getCapacity(), count <= 16 ? 16u : count <= 32 ? 32u : 48u) << count;
    }
    // Earlier keys survive the moves of the buffer, in order.
    for (u32 i = 0; i < 31; ++i) EXPECT_EQ(curve.getKey(i + 2), added[i]);
    EXPECT_FALSE(curve.appendKey(nullptr));
    EXPECT_EQ(curve.getKeyCount(), 33u);
}

TEST(ZtFCurveTest, DestructionDeletesEveryKey) {
    gDestroyedKeys = 0;
    ZtFCurve* curve = new ZtFCurve();
    ASSERT_NE(curve, nullptr);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(curve->appendKey(new CountedKey()));
    delete curve;
    EXPECT_EQ(gDestroyedKeys, 20);
}

TEST(ZtFCurveTest, LoadedArraysWithGapsOrOtherObjects) {
    // What reading the array's elements from a file can leave behind: a
    // new length with empty slots, and an object of another class.
    gDestroyedKeys = 0;
    {
        ZtFCurve curve;
        ZtArray& keys = curve.getKeys();
        keys.clear(true);
        keys.setLength(4);
        keys.set(new CountedKey(), 0);
        keys.set(new ZtArray(), 2);
        EXPECT_NE(curve.getKey(0), nullptr);
        EXPECT_EQ(curve.getKey(1), nullptr);
        EXPECT_EQ(curve.getKey(2), nullptr); // not a key
        EXPECT_EQ(curve.getKey(3), nullptr);
        EXPECT_EQ(curve.getKey(4), nullptr);
        EXPECT_EQ(curve.getKey(0xFFFFFFFFu), nullptr);
        // Appending still works after a length that filled the buffer.
        ASSERT_TRUE(curve.appendKey(new CountedKey()));
        EXPECT_EQ(curve.getKeyCount(), 5u);
        EXPECT_NE(curve.getKey(4), nullptr);
    }
    EXPECT_EQ(gDestroyedKeys, 2);
}

TEST(ZtFCurveTest, ClassRecordsCreateCurvesAndKeys) {
    ZtDTI* curveRecord = ZtDTI::findByName("ZtFCurve");
    ZtDTI* keyRecord = ZtDTI::findByName("ZtFCurve::Key");
    ASSERT_EQ(curveRecord, &ZtFCurve::DTI);
    ASSERT_EQ(keyRecord, &ZtFCurve::Key::DTI);
    EXPECT_EQ(curveRecord->getParent(), &ZtObject::DTI);
    EXPECT_EQ(keyRecord->getParent(), &ZtObject::DTI);

    ZtObject* object = curveRecord->newInstance();
    ZtFCurve* curve = ztCast<ZtFCurve>(object);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->getDTI(), &ZtFCurve::DTI);
    EXPECT_EQ(curve->getKeyCount(), 2u);
    delete object;

    ZtObject* keyObject = keyRecord->newInstance();
    ZtFCurve::Key* k = ztCast<ZtFCurve::Key>(keyObject);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->interpolation, u32(ZtFCurve::INTERPOLATION_LINEAR));
    delete keyObject;
}
