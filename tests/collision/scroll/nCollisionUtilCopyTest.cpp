#include "collision/scroll/nCollisionUtil.h"

#include "framework/ZtArray.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtPropertyHandler.h"
#include "runtime/cResource.h"

#include <gtest/gtest.h>

namespace {

// A record with a scalar, a float array, a flagged scalar, a copied
// reference and a shared reference.
class CopyNode : public ZtObject {
    ZT_OBJECT(CopyNode)

public:
    CopyNode() { ++sLive; }
    ~CopyNode() override { --sLive; }
    static inline int sLive = 0;

    void registerProperties(ZtPropertyList* list) override {
        using P = ZtProperty;
        list->addProperty(P::member("mValue", P::TYPE_U32, this, &mValue));
        list->addProperty(P::memberArray("mWeights", P::TYPE_F32, this, mWeights));
        list->addProperty(P::member("mSkipped", P::TYPE_U32 | P::FLAG_16, this, &mSkipped));
        list->addProperty(P::member("mpNext", P::TYPE_CLASSREF, this, &mpNext));
        list->addProperty(P::member("mpShared", P::TYPE_CLASSREF | P::FLAG_BY_REFERENCE, this, &mpShared));
    }
    u32 mValue = 0;
    f32 mWeights[3] = {};
    u32 mSkipped = 0;
    CopyNode* mpNext = nullptr;
    CopyNode* mpShared = nullptr;
};

// A record whose property list depends on its mode: "mExtra" exists only
// in mode 1, so the lists of two records of this class differ.
class ModeRecord : public ZtObject {
    ZT_OBJECT(ModeRecord)

public:
    void registerProperties(ZtPropertyList* list) override {
        using P = ZtProperty;
        if (mMode == 1) list->addProperty(P::member("mExtra", P::TYPE_U32, this, &mExtra));
        list->addProperty(P::member("mA", P::TYPE_U32, this, &mA));
        list->addProperty(P::member("mB", P::TYPE_F32, this, &mB));
    }
    u32 mMode = 0;
    u32 mExtra = 0;
    u32 mA = 0;
    f32 mB = 0.f;
};

class OtherRecord : public ZtObject {
    ZT_OBJECT(OtherRecord)
};

class CopyResource : public cResource {
    ZT_OBJECT(CopyResource)
};

// A record holding a resource through a plain member.
class ResourceHolder : public ZtObject {
    ZT_OBJECT(ResourceHolder)

public:
    void registerProperties(ZtPropertyList* list) override {
        list->addProperty(ZtProperty(this, "mpRes", "resource", &mpRes, 0, 0));
    }
    cResource* mpRes = nullptr;
};

} // namespace

ZT_DEFINE_CLASS(CopyNode, ZtObject, 0, 0);
ZT_DEFINE_CLASS(ModeRecord, ZtObject, 0, 0);
ZT_DEFINE_CLASS(OtherRecord, ZtObject, 0, 0);
ZT_DEFINE_CLASS(CopyResource, cResource, 0, 0);
ZT_DEFINE_CLASS(ResourceHolder, ZtObject, 0, 0);

namespace {

using nCollisionUtil::cloneObject;
using nCollisionUtil::copyObject;

TEST(nCollisionUtilCopy, NullOrDifferentClassesCopyNothing) {
    CopyNode node;
    node.mValue = 5;
    OtherRecord other;
    EXPECT_EQ(copyObject(&node, &other, true, 0), nullptr);
    EXPECT_EQ(copyObject(nullptr, &node, true, 0), nullptr);
    EXPECT_EQ(copyObject(&node, nullptr, true, 0), nullptr);
    EXPECT_EQ(cloneObject(nullptr, true, 0), nullptr);
    EXPECT_EQ(node.mValue, 5u);
}

TEST(nCollisionUtilCopy, ValuesArraysSkipMaskAndSharedReferences) {
    CopyNode shared;
    CopyNode src;
    src.mValue = 7;
    src.mWeights[0] = 1.f, src.mWeights[2] = 3.f;
    src.mSkipped = 9;
    src.mpShared = &shared;
    CopyNode dst;
    EXPECT_EQ(copyObject(&src, &dst, true, ZtProperty::FLAG_16), &dst);
    EXPECT_EQ(dst.mValue, 7u);
    EXPECT_EQ(dst.mWeights[2], 3.f);
    EXPECT_EQ(dst.mSkipped, 0u) << "flagged entry skipped";
    EXPECT_EQ(dst.mpShared, &shared) << "by-reference entries share the object";
    EXPECT_EQ(dst.mpNext, nullptr);
    EXPECT_EQ(copyObject(&src, &dst, true, 0), &dst);
    EXPECT_EQ(dst.mSkipped, 9u);
}

TEST(nCollisionUtilCopy, ReferenceCyclesMapToTheirCopies) {
    CopyNode a;
    CopyNode b;
    a.mValue = 1, b.mValue = 2;
    a.mpNext = &b;
    b.mpNext = &a;
    auto* copy = static_cast<CopyNode*>(cloneObject(&a, true, 0));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->mpNext, nullptr);
    EXPECT_NE(copy->mpNext, &b);
    EXPECT_EQ(copy->mpNext->mValue, 2u);
    EXPECT_EQ(copy->mpNext->mpNext, copy) << "the cycle closes on the copy";
    delete copy->mpNext;
    delete copy;

    CopyNode self;
    self.mpNext = &self;
    auto* selfCopy = static_cast<CopyNode*>(cloneObject(&self, true, 0));
    ASSERT_NE(selfCopy, nullptr);
    EXPECT_EQ(selfCopy->mpNext, selfCopy);
    delete selfCopy;
}

TEST(nCollisionUtilCopy, EntriesPairByNameWhenListsDiffer) {
    ModeRecord src;
    src.mMode = 1;
    src.mExtra = 11, src.mA = 22, src.mB = 3.5f;
    ModeRecord dst;
    EXPECT_EQ(copyObject(&src, &dst, true, 0), &dst);
    EXPECT_EQ(dst.mA, 22u);
    EXPECT_EQ(dst.mB, 3.5f);
    EXPECT_EQ(dst.mExtra, 0u) << "no such entry in dst's list";
}

TEST(nCollisionUtilCopy, OwningArraysCloneTheirElementsSharedOnesCopyPointers) {
    ZtArray src;
    src.setAutoDelete(true);
    ASSERT_EQ(src.resize(2), 2u);
    auto* first = new CopyNode;
    first->mValue = 4;
    src.set(first, 0);
    src.set(new OtherRecord, 1);

    ZtArray dst;
    dst.setAutoDelete(true);
    dst.resize(3);
    auto* kept = new CopyNode; // same class at index 0: copied into
    dst.set(kept, 0);
    dst.set(new CopyNode, 1); // other class at index 1: replaced by a clone
    dst.set(new CopyNode, 2); // past src's length: cut
    EXPECT_EQ(copyObject(&src, &dst, true, 0), &dst);
    EXPECT_EQ(dst.getLength(), 2u);
    EXPECT_EQ(dst.get(0), kept);
    EXPECT_EQ(kept->mValue, 4u);
    ASSERT_NE(dst.get(1), nullptr);
    EXPECT_NE(dst.get(1), src.get(1));
    EXPECT_EQ(dst.get(1)->getDTI(), &OtherRecord::DTI);

    // A shared array hands over its pointers; the destination gives up (and
    // deletes) the elements it owned and no longer owns any.
    ZtArray shared;
    shared.resize(2);
    shared.set(first, 0);
    const int liveBefore = CopyNode::sLive;
    EXPECT_EQ(copyObject(&shared, &dst, true, 0), &dst);
    EXPECT_EQ(CopyNode::sLive, liveBefore - 1) << "the owned copy of `first` is deleted, not leaked";
    EXPECT_FALSE(dst.isAutoDelete());
    EXPECT_EQ(dst.getLength(), 2u);
    EXPECT_EQ(dst.get(0), first);
    EXPECT_EQ(dst.get(1), nullptr);
}

// A stand-in for the resource value type when no resource system runs.
class ResourceTypeHandler : public ZtPropertyHandler {
public:
    const char* getName() override { return "resource"; }
    u32 getValue(const ZtProperty*, Pair*) override { return 0; }
    void setValue(ZtProperty*, const Pair*, u32) override {}
};

TEST(nCollisionUtilCopy, ResourceMembersMoveTheirReferences) {
    ResourceTypeHandler handler;
    const bool own = findPropertyHandler("resource") == nullptr;
    if (own) registerPropertyHandler(&handler);
    auto* a = new CopyResource;
    auto* b = new CopyResource;
    ResourceHolder src;
    src.mpRes = a;
    ResourceHolder dst;
    dst.mpRes = b; // dst holds b's only reference
    b->addRef();   // and the test keeps one to look at it
    EXPECT_EQ(copyObject(&src, &dst, true, 0), &dst);
    EXPECT_EQ(dst.mpRes, a);
    EXPECT_EQ(a->getRefCount(), 2);
    EXPECT_EQ(b->getRefCount(), 1);
    b->release();
    a->release();
    a->release();
    if (own) unregisterPropertyHandler(&handler);
}

} // namespace
