#include "collision/physics/units/rGeometry3.h"

#include "collision/node/cCollisionNodeGroup.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtStream.h"
#include "framework/geometry/ZtGeomSphere.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nCollision::cGeometryJointGroup;

std::string header(u32 magic, u32 version) {
    std::string s;
    for (u32 w : {magic, version})
        for (u32 b = 0; b < 4; ++b) s.push_back(char((w >> (8 * b)) & 0xFF));
    return s;
}

bool loadBytes(rGeometry3& r, const std::string& bytes) {
    std::string copy = bytes;
    ZtMemoryStream stream(copy.empty() ? nullptr : copy.data(), u32(copy.size()), ZtMemoryStream::MODE_READ);
    return r.load(&stream);
}

std::string saveBytes(rGeometry3& r) {
    ZtMemoryStream out;
    EXPECT_TRUE(r.save(&out));
    return std::string(static_cast<const char*>(out.getBuffer()), out.getPosition());
}

// A resource of `groups` groups, group g with g + 1 spheres of radius g + 1
// and id 10 + g; unique id k maps to position table[k].
void build(rGeometry3& r, u32 groups, std::initializer_list<u32> table) {
    for (u32 g = 0; g < groups; ++g) {
        auto* group = new cGeometryJointGroup();
        group->ID = 10 + g;
        for (u32 k = 0; k <= g; ++k) {
            ZtGeomSphere s;
            s.mSphere.r = f32(g + 1);
            group->addGeometry(&s, true);
        }
        ASSERT_TRUE(r.addGroup(group));
    }
    r.setUniqueIDNum(u32(table.size()));
    u32 k = 0;
    for (u32 v : table) r.setUniqueID(v, k++);
    r.mFlgEnableMotionSequence = true;
}

TEST(rGeometry3, SavesAndLoadsGroupsTableAndFlag) {
    rGeometry3 r;
    EXPECT_STREQ(r.getExtension(), "geo3");
    build(r, 3, {2, 0, 1, 7});
    const std::string bytes = saveBytes(r);
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(0, 8), header(rGeometry3::MAGIC, 2010111900u));
    EXPECT_EQ(bytes.substr(0, 4), "geo3");

    rGeometry3 back;
    ASSERT_TRUE(loadBytes(back, bytes));
    ASSERT_EQ(back.getGroupNum(), 3u);
    EXPECT_TRUE(back.mFlgEnableMotionSequence);
    ASSERT_EQ(back.getUniqueIDNum(), 4u);
    // Unique id 0 names position 2: the group of three spheres, id 12.
    cGeometryJointGroup* g = back.getGroupByUniqueID(0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->ID, 12u);
    EXPECT_EQ(g->getGeometryNum(), 3u);
    EXPECT_EQ(back.getGroupByUniqueID(1)->ID, 10u);
    EXPECT_EQ(back.getGroupByUniqueID(2), back.getGroup(1));
    // An entry past the groups, an id past the table: no group.
    EXPECT_EQ(back.getGroupByUniqueID(3), nullptr);
    EXPECT_EQ(back.getGroupByUniqueID(4), nullptr);
    EXPECT_EQ(back.getGroup(3), nullptr);
    // The loaded resource writes the same bytes again.
    EXPECT_EQ(saveBytes(back), bytes);
}

TEST(rGeometry3, RefusesOtherHeadersAndBrokenDocuments) {
    rGeometry3 r;
    build(r, 2, {1, 0});
    const std::string bytes = saveBytes(r);
    const std::string body = bytes.substr(8);
    struct Case {
        const char* name;
        std::string input;
    };
    const Case cases[] = {
        {"magic", header(0x326F6567, 2010111900u) + body},
        {"the older version", header(rGeometry3::MAGIC, 201032100u) + body},
        {"header only", bytes.substr(0, 8)},
        {"cut header", bytes.substr(0, 6)},
        {"cut document", bytes.substr(0, bytes.size() - 5)},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rGeometry3 back;
        back.setUniqueIDNum(2);
        EXPECT_FALSE(loadBytes(back, c.input));
        EXPECT_EQ(back.getGroupNum(), 0u);
        EXPECT_EQ(back.getUniqueIDNum(), 0u);
        EXPECT_EQ(back.getGroupByUniqueID(0), nullptr);
    }
}

TEST(rGeometry3, UniqueIDTableResizesToFreshEntries) {
    rGeometry3 r;
    EXPECT_EQ(r.getUniqueIDNum(), 0u);
    EXPECT_EQ(r.getGroupByUniqueID(0), nullptr);
    r.setUniqueIDNum(3);
    for (u32 i = 0; i < 3; ++i) r.setUniqueID(i, i);
    r.setUniqueIDNum(5);
    ASSERT_EQ(r.getUniqueIDNum(), 5u);
    // The old entries are gone: every new one reads as absent.
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(r.getUniqueID(i), 0xFFFFFFFFu) << i;
    r.setUniqueID(9, 5); // past the count: ignored
    EXPECT_EQ(r.getUniqueID(5), 0xFFFFFFFFu);
    r.setUniqueIDNum(0);
    EXPECT_EQ(r.getUniqueIDNum(), 0u);
}

TEST(rGeometry3, TableCountOfAFileIsBoundedByItsBytes) {
    // A stored table of 2 entries whose count word claims 0x3FFFFFFF: the
    // reader refuses it, and the table never grows past what the stream holds.
    rGeometry3 r;
    build(r, 1, {0xABCD1234u, 0x12345678u});
    std::string bytes = saveBytes(r);
    // The table's count word, then its two entries.
    const std::string run("\x02\x00\x00\x00\x34\x12\xCD\xAB\x78\x56\x34\x12", 12);
    const size_t at = bytes.find(run);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 4, std::string("\xFF\xFF\xFF\x3F", 4));
    rGeometry3 back;
    EXPECT_FALSE(loadBytes(back, bytes));
    EXPECT_EQ(back.getUniqueIDNum(), 0u);
}

TEST(rGeometry3, PropertiesAndTheirTypeWords) {
    rGeometry3 r;
    ZtPropertyList list;
    r.registerProperties(&list);
    struct Row {
        const char* name;
        u32 type;
    };
    for (const Row& row : {Row{"mGroupArray", 0x1u}, Row{"UniqueIDTable", 0xA10006u},
                           Row{"mFlgEnableMotionSequence", 0x10003u}}) {
        ZtProperty* p = list.find(row.name);
        ASSERT_NE(p, nullptr) << row.name;
        EXPECT_EQ(p->type, row.type) << row.name;
    }
}

TEST(rGeometry3, DefaultsOfANewResource) {
    rGeometry3 r;
    EXPECT_EQ(r.getAttr(), 22u);
    EXPECT_FALSE(r.mFlgEnableMotionSequence);
    EXPECT_TRUE(r.mGroupArray.isAutoDelete());
    EXPECT_EQ(r.getGroup(0), nullptr);
}

} // namespace
