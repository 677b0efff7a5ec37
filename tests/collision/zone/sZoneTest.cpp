#include "collision/zone/sZone.h"

#include "collision/cGridEntry.h"
#include "collision/zone/cZoneLayout.h"
#include "collision/zone/nZoneLayoutElement.h"
#include "collision/zone/rZone.h"
#include "framework/ZtPropertyList.h"
#include "tests/collision/zone/ZoneTestKit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using nZone::cLayoutElement;

TEST(sZoneClassTest, ZoneClassesAreRegisteredByName) {
    for (const char* name : {"sZone", "cZoneLayout", "cZoneLayout::cInGameGroupManager", "rZone",
                             "rZone::cGroupManager", "nZone::cLayoutElement", "nZone::ShapeInfoBase",
                             "cZoneExtendObject"})
        EXPECT_NE(ZtDTI::findByName(name), nullptr) << name;
    EXPECT_TRUE(sZone::DTI.isKindOf(&cSystem::DTI));
    EXPECT_TRUE(rZone::DTI.isKindOf(&cResource::DTI));
}

TEST(sZoneTest, ObjectsComeFromTheCategoryOfTheClassTaggedWithTheClassId) {
    ScopedZoneAllocator scope({&sZone::DTI});
    sZone* zone = new sZone();
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(scope.allocator.mAllocCalls, 1u);
    EXPECT_EQ(scope.allocator.mLastTag, sZone::DTI.getId());
    EXPECT_TRUE(scope.allocator.contains(zone));
    delete zone;
    EXPECT_EQ(scope.allocator.mLive, 0);
}

TEST(sZoneTest, GlobalPointerFollowsTheInstance) {
    EXPECT_EQ(sZone::get(), nullptr);
    {
        sZone zone;
        EXPECT_EQ(sZone::get(), &zone);
        EXPECT_EQ(zone.getLiveLayoutNum(), 0u);
        EXPECT_TRUE(zone.mZoneLayoutArray.isAutoDelete());
        EXPECT_TRUE(zone.mLockAddLayout);
        EXPECT_TRUE(zone.mLockRemoveLayout);
        EXPECT_FALSE(zone.mLockAttachListener);
        EXPECT_FALSE(zone.mLockUpdateListener);
        for (u32 slot = 0; slot < sZone::QUERY_SLOT_NUM; ++slot) {
            EXPECT_EQ(zone.mQueryCounter[slot], 0u) << slot;
            EXPECT_FALSE(zone.mHitList[slot].isAutoDelete()) << slot;
        }
    }
    EXPECT_EQ(sZone::get(), nullptr);
}

TEST(sZoneTest, RegistersTheLayoutArray) {
    sZone zone;
    ZtPropertyList list;
    zone.registerProperties(&list);
    const ZtProperty* property = list.find("mZoneLayoutArray");
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(property->getType(), u32(ZtProperty::TYPE_CLASS));
}

// A layout holding one element with a logging shape and a reference to
// `resource`.
cZoneLayout* makeLayout(rZone* resource, std::vector<int>* log, int id) {
    cZoneLayout* layout = new cZoneLayout();
    layout->mpNativeResource = resource;
    resource->addRef();
    layout->mLayoutElementArray.resize(1);
    auto* element = new cLayoutElement();
    element->mpOwner = layout;
    element->mpShapeInfo = new tLoggingShape(log, id);
    layout->mLayoutElementArray.set(element, 0);
    return layout;
}

struct ZoneWithLayouts {
    // The test holds the resource's first reference.
    ZoneWithLayouts() : resource(new rZone()) {
        zone.mZoneLayoutArray.resize(3);
        // A removed layout leaves a null entry in the middle.
        zone.mZoneLayoutArray.set(makeLayout(resource, &log, 0), 0);
        zone.mZoneLayoutArray.set(makeLayout(resource, &log, 2), 2);
        zone.mLiveLayoutNum = 2;
    }
    ~ZoneWithLayouts() {
        zone.clearLayouts();
        resource->release();
    }

    std::vector<int> log;
    rZone* resource;
    sZone zone;
};

TEST(sZoneTest, ClearLayoutsDestroysEveryLayoutAndFreesTheArray) {
    ZoneWithLayouts f;
    EXPECT_EQ(f.resource->getRefCount(), 3);

    f.zone.clearLayouts();
    EXPECT_EQ(f.log, (std::vector<int>{0, 2}));  // each layout deleted its element and shape
    EXPECT_EQ(f.resource->getRefCount(), 1);      // each layout released its reference
    EXPECT_EQ(f.zone.mZoneLayoutArray.getLength(), 0u);
    EXPECT_EQ(f.zone.mZoneLayoutArray.getCapacity(), 0u);
    EXPECT_EQ(f.zone.mZoneLayoutArray.mpArray, nullptr);

    // An array without storage is only reset.
    f.zone.clearLayouts();
    EXPECT_EQ(f.zone.mZoneLayoutArray.getLength(), 0u);
    EXPECT_EQ(f.log.size(), 2u);
}

TEST(sZoneTest, ResetDestroysTheLayoutsAndTheLiveCount) {
    ZoneWithLayouts f;
    f.zone.reset();
    EXPECT_EQ(f.log.size(), 2u);
    EXPECT_EQ(f.zone.getLiveLayoutNum(), 0u);
    EXPECT_EQ(f.zone.getLayout(0), nullptr);
    EXPECT_EQ(f.resource->getRefCount(), 1);
}

TEST(sZoneTest, DestructorDestroysTheLayouts) {
    std::vector<int> log;
    rZone* resource = new rZone();  // the test's reference
    {
        sZone zone;
        zone.mZoneLayoutArray.resize(1);
        zone.mZoneLayoutArray.set(makeLayout(resource, &log, 7), 0);
        EXPECT_EQ(zone.getLayout(0)->mpNativeResource, resource);
        EXPECT_EQ(zone.getLayout(1), nullptr);
    }
    EXPECT_EQ(log, (std::vector<int>{7}));
    EXPECT_EQ(resource->getRefCount(), 1);
    resource->release();
}

// ---------------------------------------------------------------------------
// Ordering predicates

TEST(sZoneTest, OrderingPredicates) {
    struct Case {
        const char* name;
        s32 groupA, priorityA, groupB, priorityB;
        bool lessPriority, lessGroup, lessPriorityInGroup;
    };
    const Case cases[] = {
        {"lower priority, same group", 1, 3, 1, 5, true, false, true},
        {"higher priority, same group", 1, 5, 1, 3, false, false, false},
        {"equal everything", 1, 5, 1, 5, false, false, false},
        {"lower group, lower priority", 0, 3, 1, 5, true, true, false},
        {"lower group, higher priority", 0, 9, 1, 5, false, true, false},
        {"higher group, lower priority", 2, 3, 1, 5, true, false, false},
        {"negative group keys", -1, 512, 0, 512, false, true, false},
    };
    for (const Case& c : cases) {
        cLayoutElement a;
        cLayoutElement b;
        a.mGroupID = c.groupA;
        a.mPriority = c.priorityA;
        b.mGroupID = c.groupB;
        b.mPriority = c.priorityB;
        EXPECT_EQ(sZone::lessPriority(&a, &b), c.lessPriority) << c.name;
        EXPECT_EQ(sZone::lessGroup(&a, &b), c.lessGroup) << c.name;
        EXPECT_EQ(sZone::lessPriorityInGroup(&a, &b), c.lessPriorityInGroup) << c.name;
    }
}

TEST(sZoneTest, OrderingPredicatesAreFalseForNull) {
    cLayoutElement low;
    cLayoutElement high;
    low.mPriority = 0;
    low.mGroupID = -5;
    high.mPriority = 1000;
    high.mGroupID = 5;
    for (auto predicate : {&sZone::lessPriority, &sZone::lessGroup, &sZone::lessPriorityInGroup}) {
        EXPECT_FALSE(predicate(nullptr, &high));
        EXPECT_FALSE(predicate(&low, nullptr));
        EXPECT_FALSE(predicate(nullptr, nullptr));
    }
}

// ---------------------------------------------------------------------------
// Stored boxes of elements

// Resource whose boxes carry their index in mValue.
struct BoxedResource {
    BoxedResource(u32 mode, u32 elements, u32 boxes) : resource(new rZone()) {
        resource->mSearchMode = mode;
        resource->createLayoutElements(elements);
        if (boxes != 0) {
            resource->createGridEntries(boxes);
            for (u32 i = 0; i < boxes; ++i) resource->mGridEntryArray[i].mValue = s32(i);
        }
        layout.mpNativeResource = resource;
        resource->addRef();
    }
    ~BoxedResource() { resource->release(); }

    rZone* resource;
    cZoneLayout layout;
};

TEST(sZoneTest, LayoutRecordLookUp) {
    struct Case {
        const char* name;
        u32 mode, elements, boxes, index;
        s32 expected;  // mValue of the record, -1: null
    };
    const Case cases[] = {
        {"mode 2, first element", 2, 3, 3, 0, 0},
        {"mode 2, last element", 2, 3, 3, 2, 2},
        {"mode 2, index at the element count", 2, 3, 5, 3, -1},
        {"mode 2, far past the elements", 2, 3, 3, 100, -1},
        {"mode 2, no boxes", 2, 3, 0, 1, -1},
        {"mode 0, no element bound", 0, 1, 4, 3, 3},
        {"mode 1, no element bound", 1, 1, 4, 2, 2},
        {"mode 0, past the boxes", 0, 1, 4, 4, -1},
        {"mode 0, no boxes", 0, 4, 0, 0, -1},
    };
    for (const Case& c : cases) {
        BoxedResource r(c.mode, c.elements, c.boxes);
        cLayoutElement element;
        element.mIndex = c.index;
        const cGridEntry* record = sZone::getLayoutRecord(&r.layout, &element);
        if (c.expected < 0) {
            EXPECT_EQ(record, nullptr) << c.name;
        } else {
            ASSERT_NE(record, nullptr) << c.name;
            EXPECT_EQ(record, &r.resource->mGridEntryArray[c.index]) << c.name;
            EXPECT_EQ(record->mValue, c.expected) << c.name;
        }
    }
}

TEST(sZoneTest, LayoutRecordNeedsLayoutResourceAndElement) {
    cZoneLayout layout;
    cLayoutElement element;
    EXPECT_EQ(sZone::getLayoutRecord(&layout, &element), nullptr);  // no resource
    EXPECT_EQ(sZone::getLayoutRecord(nullptr, &element), nullptr);
    BoxedResource r(2, 2, 2);
    EXPECT_EQ(sZone::getLayoutRecord(&r.layout, nullptr), nullptr);
}

TEST(sZoneTest, GroupRecordLookUp) {
    struct Case {
        const char* name;
        u32 groupElements, boxes, index;
        s32 expected;
    };
    const Case cases[] = {
        {"first group element", 3, 3, 0, 0},
        {"last group element", 3, 3, 2, 2},
        {"index at the group's element count", 3, 3, 3, -1},
        {"index past the boxes", 4, 2, 3, -1},
        {"no boxes", 3, 0, 1, -1},
        {"empty group", 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        rZone::cGroupManager group;
        ASSERT_TRUE(group.resizeElementIndexArray(c.groupElements)) << c.name;
        if (c.boxes != 0) {
            group.mGridEntryArray = cGridEntry::createArray(c.boxes);
            ASSERT_NE(group.mGridEntryArray, nullptr);
            for (u32 i = 0; i < c.boxes; ++i) group.mGridEntryArray[i].mValue = s32(10 + i);
        }
        cZoneLayout::cInGameGroupManager manager;
        manager.mpResourceGroupManager = &group;
        cLayoutElement element;
        element.mIndexOfLayoutGroup = c.index;
        const cGridEntry* record = sZone::getGroupRecord(&manager, &element);
        if (c.expected < 0) {
            EXPECT_EQ(record, nullptr) << c.name;
        } else {
            ASSERT_NE(record, nullptr) << c.name;
            EXPECT_EQ(record->mValue, 10 + c.expected) << c.name;
        }
    }
}

TEST(sZoneTest, GroupRecordNeedsAResourceGroup) {
    cZoneLayout::cInGameGroupManager manager;
    cLayoutElement element;
    EXPECT_EQ(sZone::getGroupRecord(&manager, &element), nullptr);
    EXPECT_EQ(sZone::getGroupRecord(nullptr, &element), nullptr);
    rZone::cGroupManager group;
    manager.mpResourceGroupManager = &group;
    EXPECT_EQ(sZone::getGroupRecord(&manager, nullptr), nullptr);
}

} // namespace
