#include "framework/ZtDtiSelecter.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtString.h"

#include <gtest/gtest.h>

namespace {

class tSelTarget : public ZtObject {
    ZT_OBJECT(tSelTarget)
};

} // namespace

ZT_DEFINE_CLASS(tSelTarget, ZtObject, 0x01357A00, 0);

TEST(ZtDtiSelecterTest, SelectsByRecordIdAndName) {
    ZtDtiSelecter s;
    EXPECT_EQ(s.get(), nullptr);
    EXPECT_STREQ(s.getName(), "");
    EXPECT_EQ(s.getId(), 0u);

    s.setById(0x01357A00);
    EXPECT_EQ(s.get(), &tSelTarget::DTI);
    EXPECT_STREQ(s.getName(), "tSelTarget");

    s.setByName("ZtDtiSelecter");
    EXPECT_EQ(s.get(), &ZtDtiSelecter::DTI);
    s.setByName("ztdtiselecter"); // names are case-sensitive
    EXPECT_EQ(s.get(), nullptr);

    s.set(&tSelTarget::DTI);
    s.setByName(nullptr); // searches for the empty text: no class has it
    EXPECT_EQ(s.get(), nullptr);

    s.set(&tSelTarget::DTI);
    s.setById(0x7EADBEEF);
    EXPECT_EQ(s.get(), nullptr);
}

TEST(ZtDtiSelecterTest, PropertiesEditTheSelection) {
    ZtDtiSelecter s;
    ZtPropertyList list;
    s.registerProperties(&list);
    ASSERT_EQ(list.getCount(), 3u);
    ZtProperty* dropDown = list.getAt(0);
    ZtProperty* name = list.getAt(1);
    ZtProperty* id = list.getAt(2);
    EXPECT_STREQ(dropDown->name, "DtiDropDownList");
    EXPECT_EQ(dropDown->type, 0x820006u);
    EXPECT_STREQ(name->name, "EditDtiName");
    EXPECT_EQ(name->type, 0x81000Eu);
    EXPECT_STREQ(id->name, "EditDtiID");
    EXPECT_EQ(id->type, 0x830006u);

    name->setString(ZtString("tSelTarget"));
    EXPECT_EQ(s.get(), &tSelTarget::DTI);
    EXPECT_EQ(dropDown->getU32(), 0x01357A00u);
    EXPECT_EQ(id->getU32(), 0x01357A00u);

    // A name no class has leaves nothing selected.
    name->setString(ZtString("NoSuchClassAnywhere"));
    EXPECT_EQ(s.get(), nullptr);
    EXPECT_EQ(dropDown->getU32(), 0u);
    EXPECT_STREQ(name->getString(), "");

    dropDown->setU32(ZtDtiSelecter::DTI.getId());
    EXPECT_STREQ(name->getString(), "ZtDtiSelecter");
    id->setU32(0x01357A00);
    EXPECT_STREQ(name->getString(), "tSelTarget");
}
