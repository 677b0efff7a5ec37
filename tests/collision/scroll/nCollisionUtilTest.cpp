#include "collision/scroll/nCollisionUtil.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"

#include <gtest/gtest.h>

namespace {

// A record whose first property is `name` of type `type` (value 7), then a
// u16 "ver" of value 9.
class VersionedRecord : public ZtObject {
public:
    VersionedRecord(const char* name, u32 type) : mName(name), mType(type) {}
    void registerProperties(ZtPropertyList* list) override {
        if (mName != nullptr)
            list->addProperty(ZtProperty::member(mName, mType, this, mType == ZtProperty::TYPE_U16
                                                                         ? static_cast<void*>(&mValue16)
                                                                         : static_cast<void*>(&mValue32)));
        list->addProperty(ZtProperty::member("ver", ZtProperty::TYPE_U16, this, &mOther));
    }
    const char* mName;
    u32 mType;
    u16 mValue16 = 7;
    u32 mValue32 = 7;
    u16 mOther = 9;
};

TEST(nCollisionUtil, PropertyVersionReadsOnlyALeadingU16Ver) {
    struct Case {
        const char* name;
        u32 type;
        u16 version;
    };
    const Case cases[] = {
        {"ver", ZtProperty::TYPE_U16, 7},
        {"ver", ZtProperty::TYPE_U32, 0},
        {"version", ZtProperty::TYPE_U16, 0},
        {nullptr, 0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "only ver");
        VersionedRecord record(c.name, c.type);
        EXPECT_EQ(nCollisionUtil::getPropertyVersion(&record), c.version);
    }
    EXPECT_EQ(nCollisionUtil::getPropertyVersion(nullptr), 0u);
}

} // namespace
