// Reflected properties of the model units: names, type words and the
// accessors' rules.
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "tests/model/MotionTestKit.h"

#include <cstring>

using namespace motiontest;

namespace {

class Coord : public uCoord {};

ZtProperty* find(ZtPropertyList& list, const char* name) {
    ZtProperty* p = list.find(name);
    EXPECT_NE(p, nullptr) << name;
    return p;
}

} // namespace

TEST(ModelPropertyTest, CoordinateUnitProperties) {
    Coord c;
    ZtPropertyList list;
    c.registerProperties(&list);
    struct Entry {
        const char* name;
        u32 type;
    };
    const Entry expected[] = {{"mPos", 0x4000014},        {"mAngle", 0x820014}, {"mScale", 0x4000014},
                              {"mQuat", 0x4000016},       {"mParentFlags", 0x800006}, {"mOrder", 0x800006},
                              {"mParentNo", 0xa}};
    for (const Entry& e : expected) {
        ZtProperty* p = find(list, e.name);
        if (p != nullptr) EXPECT_EQ(p->type, e.type) << e.name;
    }
    // The setters store the low 16 bits.
    find(list, "mOrder")->setU32(0x10002);
    EXPECT_EQ(c.mOrder, 2);
    find(list, "mParentFlags")->setU32(0xFFFF);
    EXPECT_EQ(c.mParentFlags, 0xFFFF);
    // "mAngle" is the Euler view of mQuat.
    const ZtVector3 angles(0.f, 0.5f, 0.f);
    find(list, "mAngle")->setVector3(&angles);
    EXPECT_NEAR(c.getAngleY(), 0.5f, 1e-6f);
}

TEST(ModelPropertyTest, ModelAndLayerProperties) {
    modtest::ModelRef model(skeleton(3));
    Animated m;
    m.setModel(model.get());
    ZtPropertyList list;
    m.registerProperties(&list);
    EXPECT_STREQ(list.getAt(0)->name, "mbScan");
    // The hair lookup texture comes right after the drawable model's
    // properties, before the model status.
    for (u32 i = 1; i < list.getCount(); ++i)
        if (std::strcmp(list.getAt(i)->name, "mpHairLUT") == 0) {
            ASSERT_LT(i + 1, list.getCount());
            EXPECT_STREQ(list.getAt(i + 1)->name, "mModelStatus");
            EXPECT_EQ(list.getAt(i)->type & 0xFFFF, u32(ZtProperty::TYPE_CLASSREF));
        }
    ASSERT_NE(find(list, "mpHairLUT"), nullptr);
    find(list, "mPriorityBias")->setU32(0x7FFFFFFF);
    EXPECT_EQ(find(list, "mPriorityBias")->getU32(), 0x7FFF0000u);
    find(list, "mBlendNum")->setU32(9); // out of range: ignored
    EXPECT_EQ(m.mBlendNum, 4u);
    find(list, "mBlendNum")->setU32(2);
    EXPECT_EQ(m.mBlendNum, 2u);
    find(list, "mVFCullLevel")->setU32(u32(-1));
    EXPECT_EQ(m.getVFCullLevel(), -1);
    find(list, "mLODType")->setU32(1);
    EXPECT_EQ(m.getLODType(), 1);
    find(list, "AllOff");
    ZtPropertyList layer;
    m.getLayer(1)->registerProperties(&layer);
    m.getLayer(1)->mInterFrame = 3.f;
    find(layer, "mMotionNo")->setU32(0x0105);
    EXPECT_EQ(m.getLayer(1)->mMotionNo, 0x0105);
    EXPECT_EQ(m.getLayer(1)->mState & 0x0102, 0x0102);
    EXPECT_EQ(m.getLayer(1)->mInterCount, 3.f);
    find(layer, "mFrame")->setF32(4.5f);
    EXPECT_EQ(m.getLayer(1)->mNextFrame, 4.5f);
    ZtPropertyList joint;
    m.getJointArray()[2].registerProperties(&joint);
    EXPECT_EQ(find(joint, "mCalcNo")->getU32(), 2u);
    find(joint, "mType")->setU32(5);
    EXPECT_EQ(m.getJointArray()[2].mType, 5);
}
