#include "collision/zone/cZoneLayout.h"

#include "collision/zone/cZoneExtendObject.h"
#include "collision/zone/nZoneLayoutElement.h"
#include "collision/zone/rZone.h"
#include "tests/collision/zone/ZoneTestKit.h"

#include <gtest/gtest.h>

#include <vector>

// A group manager class of a layout's user.
class tUserGroupManager : public cZoneLayout::cInGameGroupManager {
    ZT_OBJECT(tUserGroupManager)

public:
    tUserGroupManager() = default;
};
ZT_DEFINE_CLASS(tUserGroupManager, cZoneLayout::cInGameGroupManager, 0, 0);

// An extension object that logs its destruction.
class tLoggingExtension : public cZoneExtendObject {
    ZT_OBJECT(tLoggingExtension)

public:
    tLoggingExtension() = default;
    ~tLoggingExtension() override {
        if (mpLog != nullptr) mpLog->push_back(-1);
    }
    std::vector<int>* mpLog = nullptr;
};
ZT_DEFINE_CLASS(tLoggingExtension, cZoneExtendObject, 0, 0);

namespace {

using nZone::cLayoutElement;

TEST(cZoneLayoutTest, GroupManagerClassMustDeriveFromTheInGameGroupManager) {
    struct Case {
        const char* name;
        ZtDTI* given;
        ZtDTI* expected;
    };
    const Case cases[] = {
        {"none", nullptr, &cZoneLayout::cInGameGroupManager::DTI},
        {"the base", &cZoneLayout::cInGameGroupManager::DTI, &cZoneLayout::cInGameGroupManager::DTI},
        {"a derived class", &tUserGroupManager::DTI, &tUserGroupManager::DTI},
        {"an unrelated class", &rZone::cGroupManager::DTI, &cZoneLayout::cInGameGroupManager::DTI},
        {"the layout's own class", &cZoneLayout::DTI, &cZoneLayout::cInGameGroupManager::DTI},
    };
    for (const Case& c : cases) {
        cZoneLayout layout(c.given);
        EXPECT_EQ(layout.getGroupManagerClass(), c.expected) << c.name;
    }
}

TEST(cZoneLayoutTest, NewObjectsHoldTheirDefaults) {
    cZoneLayout layout;
    EXPECT_EQ(layout.mIndex, 0x7FFFFFFFu);
    EXPECT_EQ(layout.mpNativeResource, nullptr);
    EXPECT_EQ(layout.mWorldOffset.x, 0.0f);
    EXPECT_EQ(layout.mWorldOffset.y, 0.0f);
    EXPECT_EQ(layout.mWorldOffset.z, 0.0f);
    EXPECT_FALSE(layout.mFlgEnableApplyOffset);
    EXPECT_TRUE(layout.mLayoutElementArray.isAutoDelete());
    EXPECT_TRUE(layout.mGroupManagerArray.isAutoDelete());

    cZoneLayout::cInGameGroupManager manager;
    EXPECT_EQ(manager.mIndex, 0x7FFFFFFFu);
    EXPECT_EQ(manager.mpUserOwner, nullptr);
    EXPECT_EQ(manager.mpSystemOwner, nullptr);
    EXPECT_EQ(manager.mpResourceGroupManager, nullptr);
    EXPECT_TRUE(manager.mFlgEnable);

    cLayoutElement element;
    EXPECT_EQ(element.mpOwner, nullptr);
    EXPECT_EQ(element.mPriority, 512);
    EXPECT_EQ(element.mpShapeInfo, nullptr);
    EXPECT_EQ(element.mContentsPoolID, -1);
    EXPECT_EQ(element.mContentsGroupNo, -1);
    EXPECT_TRUE(element.mIsEnable);
    EXPECT_FALSE(element.mIsDynamic);
    EXPECT_FALSE(element.mIsShapeBorrowed);
    EXPECT_EQ(element.mIndex, 0u);
    EXPECT_EQ(element.mLayoutGroupIndex, 0u);
    EXPECT_EQ(element.mIndexOfLayoutGroup, 0u);
    EXPECT_EQ(element.mpExtendObj, nullptr);
    EXPECT_EQ(element.mUniqueID, 0xFFFFFFFFu);
    EXPECT_EQ(element.mGroupID, -1);

    nZone::ShapeInfoBase shape;
    EXPECT_EQ(shape.mDecay, 1.0f);
    EXPECT_FALSE(shape.mIsNativeData);
    EXPECT_EQ(shape.getType(), 0u);
    cZoneExtendObject extension;
    EXPECT_EQ(extension.mpOwner, nullptr);
    EXPECT_TRUE(nZone::cAllocaterIntermediate::DTI.isAbstract());
}

TEST(cZoneLayoutTest, ElementDeletesItsOwnShapeAndExtensionButNotABorrowedShape) {
    std::vector<int> log;
    tLoggingShape borrowed(&log, 99);
    {
        cLayoutElement own;
        own.mpShapeInfo = new tLoggingShape(&log, 1);
        auto* extension = new tLoggingExtension();
        extension->mpLog = &log;
        extension->mpOwner = &own;
        own.mpExtendObj = extension;

        cLayoutElement borrower;
        borrower.mpShapeInfo = &borrowed;
        borrower.mIsShapeBorrowed = true;
    }
    EXPECT_EQ(log, (std::vector<int>{1, -1}));
}

TEST(cZoneLayoutTest, DestructionReleasesTheResourceAndDeletesManagersAndElements) {
    ScopedZoneAllocator scope({&cZoneLayout::DTI, &cZoneLayout::cInGameGroupManager::DTI, &tUserGroupManager::DTI,
                               &cLayoutElement::DTI, &tLoggingShape::DTI});
    std::vector<int> log;
    rZone* resource = new rZone();  // the test's reference
    {
        cZoneLayout* layout = new cZoneLayout(&tUserGroupManager::DTI);
        layout->mpNativeResource = resource;
        resource->addRef();
        layout->mLayoutElementArray.resize(2);
        for (u32 i = 0; i < 2; ++i) {
            auto* element = new cLayoutElement();
            element->mpOwner = layout;
            element->mpShapeInfo = new tLoggingShape(&log, int(i));
            layout->mLayoutElementArray.set(element, i);
        }
        layout->mGroupManagerArray.resize(1);
        auto* manager = static_cast<cZoneLayout::cInGameGroupManager*>(
            layout->getGroupManagerClass()->newInstance());
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->getDTI(), &tUserGroupManager::DTI);
        manager->mpSystemOwner = layout;
        layout->mGroupManagerArray.set(manager, 0);
        EXPECT_EQ(resource->getRefCount(), 2);
        delete layout;
    }
    EXPECT_EQ(log, (std::vector<int>{0, 1}));
    EXPECT_EQ(resource->getRefCount(), 1);
    EXPECT_EQ(scope.allocator.mLive, 0);
    resource->release();
}

} // namespace
