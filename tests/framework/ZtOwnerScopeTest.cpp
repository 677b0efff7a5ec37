// Owners deleting what they hold: each object once, never one being deleted.

#include "framework/ZtArray.h"
#include "framework/ZtOwnerScope.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <string>
#include <vector>

namespace {

// Counts its live instances; optionally owns one other object.
class tOwned : public ZtObject {
    ZT_OBJECT(tOwned)

public:
    tOwned() { ++sLive; }
    ~tOwned() override {
        --sLive;
        ZtOwnerScope scope(this);
        ZtOwnerScope::release(mpOwned);
    }
    ZtObject* mpOwned = nullptr;
    static int sLive;
};
int tOwned::sLive = 0;

// Keeps one object in a member it deletes, and shows another through a
// getter only (a loaded object put there is taken by nobody).
class tOwnHolder : public ZtObject {
    ZT_OBJECT(tOwnHolder)

public:
    tOwnHolder() { ++sLive; }
    ~tOwnHolder() override {
        --sLive;
        delete mpKept;
    }
    static int sLive;
    void registerProperties(ZtPropertyList* list) override {
        list->addProperty(ZtProperty::accessor<&tOwnHolder::getShown>("mpShown", ZtProperty::TYPE_CLASSREF, this));
        list->addProperty(ZtProperty::member("mpKept", ZtProperty::TYPE_CLASSREF, this, &mpKept));
    }
    ZtObject* getShown() { return mpShownValue; }
    ZtObject* mpShownValue = nullptr;
    tOwned* mpKept = nullptr;
};

} // namespace

int tOwnHolder::sLive = 0;

ZT_DEFINE_CLASS(tOwned, ZtObject, 0, 0);
ZT_DEFINE_CLASS(tOwnHolder, ZtObject, 0, 0);

TEST(ZtOwnerScopeTest, EachObjectIsDeletedOnceWithinTheOutermostScope) {
    tOwned::sLive = 0;
    tOwned* a = new tOwned();
    {
        ZtOwnerScope scope(nullptr);
        EXPECT_EQ(ZtOwnerScope::getDepth(), 1u);
        EXPECT_FALSE(ZtOwnerScope::isSpent(a));
        ZtOwnerScope::release(a);
        EXPECT_EQ(tOwned::sLive, 0);
        EXPECT_TRUE(ZtOwnerScope::isSpent(a));
        ZtOwnerScope::release(a); // a second owner of the same object
        ZtOwnerScope::release(nullptr);
    }
    EXPECT_EQ(ZtOwnerScope::getDepth(), 0u);
    EXPECT_FALSE(ZtOwnerScope::isSpent(a)) << "the records end with the outermost scope";
}

TEST(ZtOwnerScopeTest, AnOwnerAndAKeptObjectAreNotDeleted) {
    tOwned::sLive = 0;
    tOwned* owner = new tOwned();
    tOwned* kept = new tOwned();
    {
        ZtOwnerScope scope(owner);
        ZtOwnerScope::keep(kept);
        ZtOwnerScope::release(owner);
        ZtOwnerScope::release(kept);
        EXPECT_EQ(tOwned::sLive, 2);
    }
    // Outside any scope a release opens its own.
    ZtOwnerScope::release(owner);
    ZtOwnerScope::release(kept);
    EXPECT_EQ(tOwned::sLive, 0);
}

// An owner's own mark lasts while its scope is open: an array cleared
// earlier inside an outer scope is deleted, with what it holds, later in it.
TEST(ZtOwnerScopeTest, AnOwnerClearedEarlierInTheOutermostScopeIsDeletedLater) {
    tOwned::sLive = 0;
    auto* inner = new ZtArray;
    inner->setAutoDelete(true);
    auto* outer = new ZtArray;
    outer->setAutoDelete(true);
    outer->push(inner);
    // Many more marks than the first table holds, so marks are taken out of
    // a grown table with long probe chains.
    std::vector<tOwned*> others;
    {
        ZtOwnerScope scope(nullptr);
        for (u32 i = 0; i < 200; ++i) {
            others.push_back(new tOwned());
            ZtOwnerScope::keep(others.back());
        }
        // All made before the first deletion: an address freed in the
        // scope and handed out again would be taken for the deleted object.
        tOwned* first = new tOwned();
        tOwned* later[2] = {new tOwned(), new tOwned()};
        inner->push(first);
        inner->clear(false); // its mark ends with the clear
        EXPECT_EQ(tOwned::sLive, 202);
        EXPECT_FALSE(ZtOwnerScope::isSpent(inner));
        inner->push(later[0]);
        inner->push(later[1]);
        outer->clear(false); // deletes inner and what inner holds
        EXPECT_EQ(tOwned::sLive, 200);
        EXPECT_TRUE(ZtOwnerScope::isSpent(inner));
        for (tOwned* o : others) EXPECT_TRUE(ZtOwnerScope::isSpent(o)) << "the kept marks stay";
        for (tOwned* o : others) ZtOwnerScope::release(o);
        EXPECT_EQ(tOwned::sLive, 200);
    }
    for (tOwned* o : others) ZtOwnerScope::release(o);
    EXPECT_EQ(tOwned::sLive, 0);
    delete outer;
}

TEST(ZtOwnerScopeTest, ACycleOfOwnersEndsAtTheFirstOneDeleted) {
    tOwned::sLive = 0;
    tOwned* objects[3];
    for (tOwned*& o : objects) o = new tOwned();
    for (int i = 0; i < 3; ++i) objects[i]->mpOwned = objects[(i + 1) % 3];
    ZtOwnerScope::release(objects[0]);
    EXPECT_EQ(tOwned::sLive, 0);
}

TEST(ZtOwnerScopeTest, ManyObjectsGrowTheRecords) {
    // More objects than the first table holds, each held twice.
    tOwned::sLive = 0;
    ZtArray* array = new ZtArray();
    array->setAutoDelete(true);
    constexpr u32 kCount = 500;
    ASSERT_EQ(array->resize(2 * kCount), 2 * kCount);
    for (u32 i = 0; i < kCount; ++i) {
        tOwned* o = new tOwned();
        array->set(o, i);
        array->set(o, 2 * kCount - 1 - i);
    }
    EXPECT_EQ(tOwned::sLive, int(kCount));
    delete array;
    EXPECT_EQ(tOwned::sLive, 0);
}

TEST(ZtOwnerScopeTest, ALoadDropsAnObjectNobodyTookWithoutTheObjectsOthersKeep) {
    // The array is read into a property without a setter, so nobody takes
    // it and the load deletes it again; the element it owns is also kept by
    // the root, so it must survive that and be deleted once, by the root.
    tOwned::sLive = 0;
    std::string text = R"(<?xml version="1.0" encoding="utf-8"?>
<class name="d" type="tOwnHolder">
  <classref name="mpShown" type="ZtArray">
    <bool name="mAutoDelete" value="true"/>
    <array name="mpArray" type="classref" count="1">
      <classref type="tOwned" id="5"/>
    </array>
  </classref>
  <classref name="mpKept" type="tOwned" id="5"/>
</class>
)";
    ZtMemoryStream in(text.data(), static_cast<u32>(text.size()), ZtMemoryStream::MODE_READ);
    ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
    tOwnHolder* root = ztCast<tOwnHolder>(serializer.loadXml(&in, "d", nullptr, ZtSerializer::MODE_ALL, true));
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->mpKept, nullptr);
    EXPECT_EQ(tOwned::sLive, 1);
    delete root;
    EXPECT_EQ(tOwned::sLive, 0);
}

TEST(ZtOwnerScopeTest, ABinaryLoadDropsAnUntakenArrayWithTheObjectsOnlyItHeld) {
    // The array goes into a property without a setter: nobody takes it and
    // the load deletes it again. Of its elements, the one the root keeps
    // too stays; the one only the array held goes with the array.
    tOwned::sLive = 0;
    tOwnHolder* source = new tOwnHolder();
    auto* array = new ZtArray();
    array->setAutoDelete(true);
    ASSERT_EQ(array->resize(2), 2u);
    auto* shared = new tOwned();
    array->set(shared, 0);
    array->set(new tOwned(), 1);
    source->mpShownValue = array;
    source->mpKept = shared;
    ZtMemoryStream out;
    {
        ZtSerializer writer(ZtSerializer::DEFAULT_CAPACITY);
        ASSERT_TRUE(writer.saveBinary(&out, 1, source, ZtSerializer::MODE_ALL));
    }
    source->mpKept = nullptr;
    delete array;
    delete source;
    ASSERT_EQ(tOwned::sLive, 0);

    ZtMemoryStream in(const_cast<void*>(out.getBuffer()), out.getPosition(), ZtMemoryStream::MODE_READ);
    ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
    tOwnHolder* root = ztCast<tOwnHolder>(serializer.loadBinary(&in, 1, nullptr));
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->mpKept, nullptr);
    EXPECT_EQ(root->mpShownValue, nullptr);
    EXPECT_EQ(tOwned::sLive, 1) << "the element only the dropped array held went with it";
    delete root;
    EXPECT_EQ(tOwned::sLive, 0);
}

namespace {

// Owns the elements of an embedded array member.
class tArrayShell : public ZtObject {
    ZT_OBJECT(tArrayShell)

public:
    tArrayShell() { mArray.setAutoDelete(true); }
    void registerProperties(ZtPropertyList* list) override {
        list->addProperty(ZtProperty::member("mArray", ZtProperty::TYPE_CLASS, this, &mArray));
    }
    ZtArray mArray;
};

} // namespace

ZT_DEFINE_CLASS(tArrayShell, ZtObject, 0, 0);

TEST(ZtOwnerScopeTest, ABinaryLoadDropsAnUntakenObjectWithWhatItsMemberArrayHeld) {
    // The shell is nobody's (a property without a setter): the element its
    // embedded array took goes with it.
    tOwned::sLive = 0;
    tOwnHolder* source = new tOwnHolder();
    auto* shell = new tArrayShell();
    shell->mArray.push(new tOwned());
    source->mpShownValue = shell;
    ZtMemoryStream out;
    {
        ZtSerializer writer(ZtSerializer::DEFAULT_CAPACITY);
        ASSERT_TRUE(writer.saveBinary(&out, 1, source, ZtSerializer::MODE_ALL));
    }
    delete shell;
    delete source;
    ASSERT_EQ(tOwned::sLive, 0);

    ZtMemoryStream in(const_cast<void*>(out.getBuffer()), out.getPosition(), ZtMemoryStream::MODE_READ);
    ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
    tOwnHolder* root = ztCast<tOwnHolder>(serializer.loadBinary(&in, 1, nullptr));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(tOwned::sLive, 0) << "the element the dropped shell held went with it";
    delete root;
}

TEST(ZtOwnerScopeTest, AFailedLoadIntoTheCallersObjectNeverDeletesIt) {
    // The document puts the caller's own object (entered under id 1) into an
    // owning array that nobody takes, then breaks off. Dropping the array
    // must not take the caller's object with it, in either form.
    const std::string xml = R"(<?xml version="1.0" encoding="utf-8"?>
<class name="d" type="tOwnHolder" id="1">
  <classref name="mpShown" type="ZtArray">
    <bool name="mAutoDelete" value="true"/>
    <array name="mpArray" type="classref" count="1">
      <classref type="tOwnHolder" id="1"/>
    </array>
  </classref>
)";
    tOwnHolder::sLive = 0;
    tOwnHolder* mine = new tOwnHolder();
    {
        ZtMemoryStream in(const_cast<char*>(xml.data()), static_cast<u32>(xml.size()), ZtMemoryStream::MODE_READ);
        ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
        EXPECT_EQ(serializer.loadXml(&in, "d", mine, ZtSerializer::MODE_ALL, true), nullptr);
    }
    EXPECT_EQ(tOwnHolder::sLive, 1) << "the caller's object was deleted by the failed load";

    // The same graph in the binary form, with an object of its own after the
    // caller's in the array: whole, and with each byte of the file spoilt in
    // turn (some spoil the array's body after it took the caller's object).
    ZtArray* array = new ZtArray();
    array->setAutoDelete(true);
    ASSERT_EQ(array->resize(2), 2u);
    array->set(mine, 0);
    array->set(new tOwned(), 1);
    mine->mpShownValue = array;
    ZtMemoryStream out;
    {
        ZtSerializer writer(ZtSerializer::DEFAULT_CAPACITY);
        ASSERT_TRUE(writer.saveBinary(&out, 1, mine, ZtSerializer::MODE_ALL));
    }
    mine->mpShownValue = nullptr;
    array->set(nullptr, 0);
    delete array;
    const std::string whole(static_cast<const char*>(out.getBuffer()), out.getPosition());
    ASSERT_GT(whole.size(), 8u);
    u32 failed = 0;
    for (size_t at = 0; at <= whole.size(); ++at) {
        std::string bytes = whole;
        if (at < bytes.size()) bytes[at] = static_cast<char>(bytes[at] ^ 0xFF);
        ZtMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), ZtMemoryStream::MODE_READ);
        ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
        // The file may leave objects that only a dropped holder took
        // (a leak by design, never a second delete): the leak checker is
        // told to let them be.
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();
#endif
        if (serializer.loadBinary(&in, 1, mine) == nullptr) ++failed;
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
        ASSERT_EQ(tOwnHolder::sLive, 1) << "the caller's object was deleted by the load, byte " << at;
        ASSERT_EQ(mine->mpKept, nullptr);
    }
    EXPECT_GT(failed, 0u);
    delete mine;
    EXPECT_EQ(tOwnHolder::sLive, 0);
}

namespace {

// Holds an object of its own as an embedded member.
class tOwnShell : public ZtObject {
    ZT_OBJECT(tOwnShell)

public:
    tOwned mInner;
};

} // namespace

ZT_DEFINE_CLASS(tOwnShell, ZtObject, 0, 0);

TEST(ZtOwnerScopeTest, AnObjectEmbeddedInOneAlreadyDeletedIsNotDeletedAgain) {
    // A loaded owning array can hold an object and, after it, a member
    // object embedded in it; deleting the first took the second with it.
    tOwned::sLive = 0;
    tOwnShell* shell = new tOwnShell();
    ZtArray* array = new ZtArray();
    array->setAutoDelete(true);
    ASSERT_EQ(array->resize(2), 2u);
    array->set(shell, 0);
    array->set(&shell->mInner, 1);
    EXPECT_EQ(tOwned::sLive, 1);
    delete array;
    EXPECT_EQ(tOwned::sLive, 0);
}
