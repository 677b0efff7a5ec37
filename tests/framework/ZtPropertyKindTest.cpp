// Object properties hold only objects of their own class: the typed access,
// the setter thunks and both property forms refuse an object of another
// class and leave the property null.

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using P = ZtProperty;

// Counts the instances made of each test class.
struct Made {
    static int sBase;
    static int sOther;
};
int Made::sBase = 0;
int Made::sOther = 0;

class tKindBase : public ZtObject {
    ZT_OBJECT(tKindBase)

public:
    tKindBase() { ++Made::sBase; }
    void registerProperties(ZtPropertyList* list) override {
        list->addProperty(P::member("mValue", P::TYPE_U32, this, &mValue));
    }
    u32 mValue = 0;
};

class tKindDerived : public tKindBase {
    ZT_OBJECT(tKindDerived)
};

// Not a tKindBase; its one property has the same name and type as the
// base's, so its body reads well into either.
class tKindOther : public ZtObject {
    ZT_OBJECT(tKindOther)

public:
    tKindOther() { ++Made::sOther; }
    void registerProperties(ZtPropertyList* list) override {
        list->addProperty(P::member("mValue", P::TYPE_U32, this, &mValue));
    }
    u32 mValue = 0;
};

// Holds tKindBase objects on every path that sets an object: a member, an
// element of a member array, a setter and an element of an indexed setter.
// It deletes what it holds.
class tKindHolder : public ZtObject {
    ZT_OBJECT(tKindHolder)

public:
    static constexpr u32 kSlots = 2;
    ~tKindHolder() override {
        delete mpOne;
        delete mpViaSetter;
        for (u32 i = 0; i < kSlots; ++i) {
            delete mpMany[i];
            delete mpList[i];
        }
    }
    void registerProperties(ZtPropertyList* list) override {
        list->addProperty(P::member("mpOne", P::TYPE_CLASSREF, this, &mpOne));
        list->addProperty(P::memberArray("mpMany", P::TYPE_CLASSREF, this, mpMany));
        list->addProperty(P::accessor<&tKindHolder::getViaSetter, &tKindHolder::setViaSetter>(
            "mpViaSetter", P::TYPE_CLASSREF, this));
        list->addProperty(P::arrayAccessor<&tKindHolder::getListAt, &tKindHolder::setListAt, &tKindHolder::listCount,
                                           &tKindHolder::setListCount>("mpList", P::TYPE_CLASSREF, this));
    }
    tKindBase* getViaSetter() { return mpViaSetter; }
    void setViaSetter(tKindBase* object) {
        ++mSetterCalls;
        mpViaSetter = object;
    }
    tKindBase* getListAt(u32 i) { return i < kSlots ? mpList[i] : nullptr; }
    void setListAt(tKindBase* object, u32 i) {
        if (i < kSlots) mpList[i] = object;
    }
    u32 listCount() { return kSlots; }
    void setListCount(u32) {}

    tKindBase* mpOne = nullptr;
    tKindBase* mpMany[kSlots] = {};
    tKindBase* mpViaSetter = nullptr;
    tKindBase* mpList[kSlots] = {};
    int mSetterCalls = 0;
};

// The writer's side of a document that puts objects of any class where a
// tKindHolder keeps tKindBase objects: the same property names and types
// with untyped pointers. Saved as a tKindHolder through the class override.
class tKindAnyHolder : public ZtObject {
    ZT_OBJECT(tKindAnyHolder)

public:
    static constexpr u32 kSlots = 2;
    void registerProperties(ZtPropertyList* list) override {
        list->addProperty(P::member("mpOne", P::TYPE_CLASSREF, this, &mpOne));
        list->addProperty(P::memberArray("mpMany", P::TYPE_CLASSREF, this, mpMany));
        list->addProperty(P::member("mpViaSetter", P::TYPE_CLASSREF, this, &mpViaSetter));
        list->addProperty(P::memberArray("mpList", P::TYPE_CLASSREF, this, mpList));
    }
    ZtObject* mpOne = nullptr;
    ZtObject* mpMany[kSlots] = {};
    ZtObject* mpViaSetter = nullptr;
    ZtObject* mpList[kSlots] = {};
};

} // namespace

ZT_DEFINE_CLASS(tKindBase, ZtObject, 0, 0);
ZT_DEFINE_CLASS(tKindDerived, tKindBase, 0, 0);
ZT_DEFINE_CLASS(tKindOther, ZtObject, 0, 0);
ZT_DEFINE_CLASS(tKindHolder, ZtObject, 0, 0);
ZT_DEFINE_CLASS(tKindAnyHolder, ZtObject, 0, 0);

namespace {

// The object each path of a loaded holder ended with.
struct Slots {
    tKindBase* one;
    tKindBase* many1;
    tKindBase* viaSetter;
    tKindBase* list1;
};
Slots slotsOf(const tKindHolder& h) { return {h.mpOne, h.mpMany[1], h.mpViaSetter, h.mpList[1]}; }

// A binary document of a tKindHolder whose slots hold `wrong` on every path
// and a tKindDerived in element 0 of both arrays.
std::string writeMixedBinary() {
    tKindAnyHolder source;
    tKindOther wrong[4];
    tKindDerived right[2];
    for (u32 i = 0; i < 4; ++i) wrong[i].mValue = 10 + i;
    right[0].mValue = 7;
    right[1].mValue = 8;
    source.mpOne = &wrong[0];
    source.mpMany[0] = &right[0];
    source.mpMany[1] = &wrong[1];
    source.mpViaSetter = &wrong[2];
    source.mpList[0] = &right[1];
    source.mpList[1] = &wrong[3];
    ZtMemoryStream out;
    ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
    EXPECT_TRUE(serializer.saveBinary(&out, 0, &source, ZtSerializer::MODE_ALL, &tKindHolder::DTI));
    return std::string(static_cast<const char*>(out.getBuffer()), out.getPosition());
}

tKindHolder* loadBinary(std::string bytes) {
    ZtMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), ZtMemoryStream::MODE_READ);
    ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
    return ztCast<tKindHolder>(serializer.loadBinary(&in, 0, nullptr));
}

// The same in the XML form: tKindOther on every path, tKindDerived in
// element 0 of both arrays.
const char kMixedXml[] = R"(<?xml version="1.0" encoding="utf-8"?>
<class name="d" type="tKindHolder">
  <classref name="mpOne" type="tKindOther"><u32 name="mValue" value="10"/></classref>
  <array name="mpMany" type="classref" count="2">
    <classref type="tKindDerived"><u32 name="mValue" value="7"/></classref>
    <classref type="tKindOther"><u32 name="mValue" value="11"/></classref>
  </array>
  <classref name="mpViaSetter" type="tKindOther"/>
  <array name="mpList" type="classref" count="2">
    <classref type="tKindDerived"><u32 name="mValue" value="8"/></classref>
    <classref type="tKindOther"/>
  </array>
</class>
)";

tKindHolder* loadXml(std::string text) {
    ZtMemoryStream in(text.data(), static_cast<u32>(text.size()), ZtMemoryStream::MODE_READ);
    ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
    return ztCast<tKindHolder>(serializer.loadXml(&in, "d", nullptr, ZtSerializer::MODE_ALL, true));
}

class PropertyKindTest : public ::testing::Test {
protected:
    void SetUp() override {
        Made::sBase = 0;
        Made::sOther = 0;
    }
};

} // namespace

TEST_F(PropertyKindTest, EveryPathOfTheTypedAccessRefusesAnObjectOfAnotherClass) {
    tKindHolder holder;
    tKindOther other;
    tKindDerived derived;
    ZtPropertyList list;
    holder.registerProperties(&list);
    const struct {
        const char* name;
        u32 index;
        tKindBase* const* slot;
    } kCases[] = {
        {"mpOne", 0, &holder.mpOne},
        {"mpMany", 1, &holder.mpMany[1]},
        {"mpViaSetter", 0, &holder.mpViaSetter},
        {"mpList", 1, &holder.mpList[1]},
    };
    for (const auto& c : kCases) {
        ZtProperty p = *list.find(c.name);
        p.index = c.index;
        EXPECT_EQ(p.objectClass, &tKindBase::DTI) << c.name;
        p.setObject(&derived);
        EXPECT_EQ(*c.slot, &derived) << c.name << ": a derived object is taken";
        p.setObject(&other);
        EXPECT_EQ(*c.slot, nullptr) << c.name << ": another class leaves the property null";
        EXPECT_FALSE(p.acceptsObject(&other));
        EXPECT_TRUE(p.acceptsObject(nullptr));
    }
    // An untyped member takes any object.
    tKindAnyHolder any;
    ZtPropertyList anyList;
    any.registerProperties(&anyList);
    ZtProperty untyped = *anyList.find("mpOne");
    EXPECT_EQ(untyped.objectClass, nullptr);
    untyped.setObject(&other);
    EXPECT_EQ(any.mpOne, &other);
}

TEST_F(PropertyKindTest, TheSetterThunkPassesNullForAnObjectOfAnotherClass) {
    // Even an entry that names no class cannot hand a typed setter an object
    // of another class.
    tKindHolder holder;
    tKindOther other;
    ZtPropertyList list;
    holder.registerProperties(&list);
    ZtProperty p = *list.find("mpViaSetter");
    p.objectClass = nullptr;
    holder.mpViaSetter = reinterpret_cast<tKindBase*>(&holder); // anything but null
    p.setObject(&other);
    EXPECT_EQ(holder.mSetterCalls, 1);
    EXPECT_EQ(holder.mpViaSetter, nullptr);
}

// What a load of the mixed document must give in either form: every
// mismatched property null, the objects of the right class around them
// loaded, and no object made that its holder could not keep.
static void expectMismatchesNull(tKindHolder* loaded) {
    ASSERT_NE(loaded, nullptr) << "the load goes on past a mismatch";
    const Slots s = slotsOf(*loaded);
    EXPECT_EQ(s.one, nullptr);
    EXPECT_EQ(s.many1, nullptr);
    EXPECT_EQ(s.viaSetter, nullptr);
    EXPECT_EQ(s.list1, nullptr);
    ASSERT_NE(loaded->mpMany[0], nullptr);
    EXPECT_EQ(loaded->mpMany[0]->getDTI(), &tKindDerived::DTI);
    EXPECT_EQ(loaded->mpMany[0]->mValue, 7u);
    ASSERT_NE(loaded->mpList[0], nullptr);
    EXPECT_EQ(loaded->mpList[0]->mValue, 8u);
    EXPECT_EQ(Made::sOther, 0) << "no object is made that its holder cannot keep";
}

TEST_F(PropertyKindTest, BinaryFormLeavesEveryMismatchedPropertyNullAndMakesNothingForIt) {
    const std::string bytes = writeMixedBinary();
    Made::sBase = 0;
    Made::sOther = 0;
    tKindHolder* loaded = loadBinary(bytes);
    expectMismatchesNull(loaded);
    delete loaded;
}

TEST_F(PropertyKindTest, XmlFormLeavesEveryMismatchedPropertyNullAndMakesNothingForIt) {
    tKindHolder* loaded = loadXml(kMixedXml);
    expectMismatchesNull(loaded);
    delete loaded;
}

TEST_F(PropertyKindTest, XmlIdOfAnObjectOfAnotherClassIsNotTaken) {
    // The id names the root, a tKindHolder: not a tKindBase, so the holder
    // does not get to hold (and later delete) itself.
    const char text[] = R"(<?xml version="1.0" encoding="utf-8"?>
<class name="d" type="tKindHolder" id="0">
  <classref name="mpOne" type="tKindHolder" id="0"/>
</class>
)";
    tKindHolder* loaded = loadXml(text);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->mpOne, nullptr);
    delete loaded;
}
