#include "runtime/sAppItem.h"

#include "framework/ZtPropertyList.h"
#include "framework/ZtRegistry.h"
#include "tests/runtime/AppTestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// An owner with one value of each kind the items wrap.
class ItemOwner : public ZtObject {
public:
    u32 mChoice = 2;
    s32 mInt = 4;
    f32 mFloat = 2.f;
    bool mSwitch = true;
    u8 mNarrow = 0;
    bool mEnabled = true;
    u32 mMask = 0xFFFFFFFFu;
};

bool ownerEnabled(ZtObject* owner) { return static_cast<ItemOwner*>(owner)->mEnabled; }
u32 ownerMask(ZtObject* owner) { return static_cast<ItemOwner*>(owner)->mMask; }

const sApp::Choice kChoices[] = {{"Low", 1}, {"Middle", 2}, {"High", 3}, {"Ultra", 40}, {nullptr, 0}};

class sAppItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        using P = ZtProperty;
        ASSERT_TRUE(mApp.addEnumItem(sApp::GROUP_GRAPHICS, P::member("Quality", P::TYPE_U32, &mOwner, &mOwner.mChoice),
                                     kChoices, &ownerMask, &ownerEnabled, sApp::Item::FLAG_BENCHMARK));
        ASSERT_TRUE(mApp.addIntItem(sApp::GROUP_CPU, P::member("Threads", P::TYPE_S32, &mOwner, &mOwner.mInt), 1, 8,
                                    &ownerEnabled, 0));
        ASSERT_TRUE(mApp.addFloatItem(sApp::GROUP_GAME, P::member("Speed", P::TYPE_F32, &mOwner, &mOwner.mFloat), 0.1f,
                                      8.f, &ownerEnabled, 0));
        ASSERT_TRUE(mApp.addBoolItem(sApp::GROUP_DISPLAY, P::member("VSYNC", P::TYPE_BOOL, &mOwner, &mOwner.mSwitch),
                                     &ownerEnabled, 0));
    }
    sApp::Item* item(const char* name) {
        const s32 i = mApp.findItem(name, sApp::GROUP_ALL);
        return i < 0 ? nullptr : mApp.getItem(u32(i));
    }
    std::string text(const char* name) {
        char buffer[sApp::Item::TEXT_SIZE];
        item(name)->toText(buffer, sizeof(buffer));
        return buffer;
    }

    AppTestEnvironment mEnv;
    ItemOwner mOwner;
    sApp mApp;
};

TEST_F(sAppItemTest, SwitchTexts) {
    struct Case {
        const char* text;
        bool value;
    };
    const Case cases[] = {{"FALSE", false}, {"ON", true}, {"false", false}, {"2", true}, {"off", false},
                          {"True", true},   {"0", false}, {"abc", false},   {"-1", true}};
    sApp::Item* sw = item("VSYNC");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        mOwner.mSwitch = !c.value;
        sw->setFromText(c.text);
        EXPECT_EQ(mOwner.mSwitch, c.value);
        EXPECT_EQ(text("VSYNC"), c.value ? "ON" : "OFF");
    }
}

TEST_F(sAppItemTest, ChoiceTexts) {
    sApp::Item* choice = item("Quality");
    EXPECT_EQ(text("Quality"), "Middle");
    choice->setFromText("high");
    EXPECT_EQ(mOwner.mChoice, 3u);
    // A name that is not a choice keeps the value, and the file gets the
    // current choice back.
    choice->setFromText("Extreme");
    EXPECT_EQ(mOwner.mChoice, 3u);
    EXPECT_EQ(text("Quality"), "High");
    // A value that matches no choice reads "Unknown", which changes nothing.
    mOwner.mChoice = 7;
    EXPECT_EQ(text("Quality"), "Unknown");
    choice->setFromText("Unknown");
    EXPECT_EQ(mOwner.mChoice, 7u);
    // The choice mask tests bit (value & 31): 40 needs bit 8.
    mOwner.mMask = ~(1u << 8);
    choice->setInt(40);
    EXPECT_EQ(mOwner.mChoice, 7u);
    mOwner.mMask = 1u << 8;
    choice->setInt(40);
    EXPECT_EQ(mOwner.mChoice, 40u);
    EXPECT_EQ(choice->getOptionNum(), 4u);
    ASSERT_NE(choice->getOption(3), nullptr);
    EXPECT_STREQ(choice->getOption(3)->name, "Ultra");
    EXPECT_EQ(choice->getOption(4), nullptr);
    EXPECT_EQ(item("Threads")->getOptionNum(), 0u);
}

TEST_F(sAppItemTest, IntegerRange) {
    struct Case {
        const char* text;
        s32 value;
    };
    // Starting from 4 each time.
    const Case cases[] = {{"0", 4}, {"9", 4}, {"1", 1}, {"8", 8}, {"-3", 4}, {"6 threads", 6}, {"x", 4},
                          {"99999999999", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        mOwner.mInt = 4;
        item("Threads")->setFromText(c.text);
        EXPECT_EQ(mOwner.mInt, c.value);
    }
    mOwner.mInt = -12;
    EXPECT_EQ(text("Threads"), "-12");
}

TEST_F(sAppItemTest, FloatRange) {
    sApp::Item* speed = item("Speed");
    EXPECT_EQ(text("Speed"), "2.000000");
    speed->setFromText("0.5");
    EXPECT_FLOAT_EQ(mOwner.mFloat, 0.5f);
    for (const char* bad : {"0.05", "8.5", "nan", "-1", "inf"}) {
        SCOPED_TRACE(bad);
        speed->setFromText(bad);
        EXPECT_FLOAT_EQ(mOwner.mFloat, 0.5f);
    }
    speed->setFloat(8.f);
    EXPECT_FLOAT_EQ(mOwner.mFloat, 8.f);
    // Floats go through setFloat only.
    EXPECT_FALSE(speed->isValid(3));
    speed->setInt(3);
    EXPECT_FLOAT_EQ(mOwner.mFloat, 8.f);
}

TEST_F(sAppItemTest, LockedItemsAcceptNothing) {
    mOwner.mEnabled = false;
    item("Quality")->setInt(1);
    item("Threads")->setFromText("2");
    item("Speed")->setFloat(1.f);
    item("VSYNC")->setBool(false);
    EXPECT_EQ(mOwner.mChoice, 2u);
    EXPECT_EQ(mOwner.mInt, 4);
    EXPECT_FLOAT_EQ(mOwner.mFloat, 2.f);
    EXPECT_TRUE(mOwner.mSwitch);
    for (u32 i = 0; i < mApp.getItemNum(); ++i) EXPECT_TRUE(mApp.getItem(i)->isLocked());
}

TEST_F(sAppItemTest, FindItemByNameAndGroup) {
    ASSERT_TRUE(mApp.addIntItem(sApp::GROUP_DISPLAY,
                                ZtProperty::member("Resolution", ZtProperty::TYPE_S32, &mOwner, &mOwner.mInt), 0, 9,
                                nullptr, 0));
    EXPECT_EQ(mApp.findItem("resolution", sApp::GROUP_DISPLAY), 4);
    EXPECT_EQ(mApp.findItem("RESOLUTION", sApp::GROUP_DISPLAY | sApp::GROUP_GAME), 4);
    EXPECT_EQ(mApp.findItem("resolution", sApp::GROUP_GAME), -1);
    EXPECT_EQ(mApp.findItem("resolutio", sApp::GROUP_ALL), -1);
    EXPECT_EQ(mApp.findItem(nullptr, sApp::GROUP_ALL), -1);
    EXPECT_EQ(mApp.getItem(99), nullptr);
}

TEST_F(sAppItemTest, TheTableHoldsAtMost256Items) {
    const ZtProperty p = ZtProperty::member("Filler", ZtProperty::TYPE_BOOL, &mOwner, &mOwner.mSwitch);
    while (mApp.getItemNum() < sApp::MAX_ITEMS) ASSERT_TRUE(mApp.addBoolItem(sApp::GROUP_ETC, p, nullptr, 0));
    EXPECT_FALSE(mApp.addBoolItem(sApp::GROUP_ETC, p, nullptr, 0));
    EXPECT_FALSE(mApp.addEnumItem(sApp::GROUP_ETC, p, kChoices, nullptr, nullptr, 0));
    EXPECT_EQ(mApp.addItem(sApp::Item::KIND_BOOL, sApp::GROUP_ETC, p, nullptr, 0), nullptr);
    EXPECT_EQ(mApp.getItemNum(), sApp::MAX_ITEMS);
}

TEST_F(sAppItemTest, LoadAndSaveThroughTheSettingsFile) {
    // "Threads" sits in CPU and GAME: read once per group, the later group
    // in table order (CPU) wins.
    ASSERT_TRUE(mApp.addIntItem(sApp::GROUP_GAME | sApp::GROUP_CPU,
                                ZtProperty::member("Both", ZtProperty::TYPE_U8, &mOwner, &mOwner.mNarrow), 0, 200,
                                nullptr, 0));
    mEnv.writeConfig("[GRAPHICS]\nQuality=ultra\n[CPU]\nThreads=12\nBoth=7\n[GAME]\nSpeed=4.5\nBoth=3\n"
                     "[DISPLAY]\nVSYNC=off\n");
    mOwner.mMask = 1u << 8;
    mApp.loadItems(sApp::GROUP_ALL);
    EXPECT_EQ(mOwner.mChoice, 40u);
    EXPECT_EQ(mOwner.mInt, 4) << "12 is out of range";
    EXPECT_FLOAT_EQ(mOwner.mFloat, 4.5f);
    EXPECT_FALSE(mOwner.mSwitch);
    EXPECT_EQ(mOwner.mNarrow, 7);

    // A mask that leaves a group out leaves its items alone.
    mOwner.mSwitch = true;
    mApp.loadItems(sApp::GROUP_GAME);
    EXPECT_EQ(mOwner.mNarrow, 3);
    EXPECT_TRUE(mOwner.mSwitch);

    mApp.saveItems();
    EXPECT_EQ(gZtRegistry.readString("CPU", "Threads"), "4");
    EXPECT_EQ(gZtRegistry.readString("GRAPHICS", "Quality"), "Ultra");
    EXPECT_EQ(gZtRegistry.readString("GAME", "Speed"), "4.500000");
    EXPECT_EQ(gZtRegistry.readString("DISPLAY", "VSYNC"), "ON");
    EXPECT_EQ(gZtRegistry.readString("GAME", "Both"), "3");
    EXPECT_EQ(gZtRegistry.readString("CPU", "Both"), "3");
}

TEST_F(sAppItemTest, MissingKeysKeepTheCurrentValues) {
    mApp.loadItems(sApp::GROUP_ALL);
    EXPECT_EQ(mOwner.mChoice, 2u);
    EXPECT_EQ(mOwner.mInt, 4);
    EXPECT_FLOAT_EQ(mOwner.mFloat, 2.f);
    EXPECT_TRUE(mOwner.mSwitch);
}

TEST_F(sAppItemTest, PropertiesGoThroughTheItems) {
    ZtPropertyList list;
    mApp.registerProperties(&list);
    // By group in table order: GAME, GRAPHICS, DISPLAY, CPU; then the application's own.
    const char* names[] = {"Speed", "Quality", "VSYNC", "Threads", "mLanguage", "mBackgroundMove"};
    ASSERT_EQ(list.getCount(), 6u);
    for (u32 i = 0; i < 6; ++i) EXPECT_STREQ(list.getAt(i)->name, names[i]);

    ZtProperty* threads = list.find("Threads");
    EXPECT_EQ(threads->getType(), u32(ZtProperty::TYPE_U32));
    EXPECT_NE(threads->type & ZtProperty::FLAG_NOT_SERIALIZED, 0u);
    threads->setU32(9);
    EXPECT_EQ(mOwner.mInt, 4) << "a change through the property is validated";
    threads->setU32(7);
    EXPECT_EQ(mOwner.mInt, 7);
    EXPECT_EQ(threads->getU32(), 7u);
    list.find("Speed")->setF32(100.f);
    EXPECT_FLOAT_EQ(mOwner.mFloat, 2.f);
    list.find("VSYNC")->setU8(0);
    EXPECT_FALSE(mOwner.mSwitch);
    EXPECT_EQ(list.find("mLanguage")->getAsInt(), 1);
    list.find("mBackgroundMove")->setU8(1);
    EXPECT_TRUE(mApp.getBackgroundMove());
}

TEST_F(sAppItemTest, ToolPropertiesOfAChoiceAreItsNameAndOneButtonPerChoice) {
    ZtPropertyList list;
    item("Quality")->registerToolProperties(&list);
    ASSERT_EQ(list.getCount(), 5u);
    ZtProperty* name = list.getAt(0);
    EXPECT_EQ(name->getType(), u32(ZtProperty::TYPE_CSTRING));
    EXPECT_EQ(name->setter, nullptr) << "read-only";
    EXPECT_STREQ(name->getString(), "Middle");
    ZtProperty* high = list.getAt(3);
    EXPECT_STREQ(high->name, "High");
    EXPECT_EQ(high->getType(), u32(ZtProperty::TYPE_EVENT32));
    high->callEvent();
    EXPECT_EQ(mOwner.mChoice, 3u);
    EXPECT_STREQ(name->getString(), "High");
    mOwner.mMask = 0;
    list.getAt(1)->callEvent();
    EXPECT_EQ(mOwner.mChoice, 3u) << "the buttons are validated too";

    ZtPropertyList tools;
    mApp.registerToolProperties(&tools);
    EXPECT_EQ(tools.getCount(), 8u) << "Speed, the choice's five entries, VSYNC, Threads";
}

TEST_F(sAppItemTest, GroupTexts) {
    mApp.setGroupText(sApp::GROUP_GRAPHICS | sApp::GROUP_DISPLAY, "Adapter 1");
    EXPECT_STREQ(mApp.getGroupText(sApp::GROUP_GRAPHICS), "Adapter 1");
    EXPECT_STREQ(mApp.getGroupText(sApp::GROUP_DISPLAY), "Adapter 1");
    EXPECT_STREQ(mApp.getGroupText(sApp::GROUP_JOYPAD), "");
    const std::string longText(2000, 'x');
    mApp.setGroupText(sApp::GROUP_JOYPAD, longText.c_str());
    EXPECT_EQ(std::string(mApp.getGroupText(sApp::GROUP_JOYPAD)), std::string(sApp::GROUP_TEXT_SIZE - 1, 'x'));
    EXPECT_EQ(mApp.getGroupText(0x300), nullptr);
}

} // namespace
