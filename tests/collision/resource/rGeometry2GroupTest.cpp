#include "collision/resource/rGeometry2Group.h"

#include "tests/collision/resource/Geo2TestWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using geo2test::File;
using geo2test::Shape;

rGeometry2* resourceOf(u32 shapes) {
    File f;
    for (u32 i = 0; i < shapes; ++i) f.shapes.push_back(Shape{ZtGeometry::TYPE_SPHERE, f32(i)});
    auto* r = new rGeometry2();
    r->setGeometryArray(geo2test::buildArray(f));
    return r;
}

std::string groupDocument(rGeometry2Group& g, u32 magic = rGeometry2Group::MAGIC,
                          u32 version = rGeometry2Group::VERSION) {
    ZtMemoryStream stream;
    ZtSerializer serializer;
    serializer.saveBinary(&stream, 0, &g, ZtSerializer::MODE_DATA);
    return geo2test::header(magic, version) +
           std::string(static_cast<const char*>(stream.getBuffer()), stream.getPosition());
}

bool loadGroup(rGeometry2Group& g, std::string bytes) {
    ZtMemoryStream stream(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    return g.load(&stream);
}

TEST(rGeometry2Group, LoadedResourcesRecordTheGroupAsParent) {
    rGeometry2Group source;
    source.addGeometry2(resourceOf(1));
    source.addGeometry2(resourceOf(3));
    EXPECT_EQ(source.getGeometry2(0)->hasParentResource(), true);
    ZtMemoryStream out;
    ASSERT_TRUE(source.save(&out));
    const std::string bytes(static_cast<const char*>(out.getBuffer()), out.getPosition());
    EXPECT_EQ(bytes.substr(0, 4), "geog");

    rGeometry2Group g;
    ASSERT_TRUE(loadGroup(g, bytes));
    ASSERT_EQ(g.getGeometry2Num(), 2u);
    EXPECT_EQ(g.getGeometry2(0)->getGeometryNum(), 1u);
    EXPECT_EQ(g.getGeometry2(1)->getGeometryNum(), 3u);
    for (u32 i = 0; i < 2; ++i) EXPECT_TRUE(g.getGeometry2(i)->hasParentResource());
    // A new group writes its header and an empty document, which loads back.
    rGeometry2Group empty;
    ZtMemoryStream none;
    ASSERT_TRUE(empty.save(&none));
    const std::string head(static_cast<const char*>(none.getBuffer()), none.getPosition());
    EXPECT_EQ(head.substr(0, 8), geo2test::header(rGeometry2Group::MAGIC, 201030400u));
    rGeometry2Group back;
    EXPECT_TRUE(loadGroup(back, head));
    EXPECT_EQ(back.getGeometry2Num(), 0u);
    // The resources are stored under their own key.
    EXPECT_NE(bytes.find("mGeometryResourceArray"), std::string::npos);
}

TEST(rGeometry2Group, CorruptedGroupsAreRefused) {
    rGeometry2Group source;
    source.addGeometry2(resourceOf(2));
    const std::string good = groupDocument(source);
    const std::string doc = good.substr(8);
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases = {
        {"empty", ""},
        {"header only", good.substr(0, 8)},
        {"wrong magic", geo2test::header(geo2test::MAGIC, rGeometry2Group::VERSION) + doc},
        {"other version", geo2test::header(rGeometry2Group::MAGIC, rGeometry2Group::VERSION + 1) + doc},
        {"cut short", good.substr(0, good.size() - 5)},
    };
    {
        // A shape where a resource belongs.
        rGeometry2Group odd;
        odd.mGeometry2Array.resize(1);
        ZtObject* sphere = geo2test::sphereAddon(1.f);
        odd.mGeometry2Array.mpArray[0] = sphere;
        cases.push_back({"not a resource", groupDocument(odd)});
        odd.mGeometry2Array.mpArray[0] = nullptr;
        delete sphere;
    }
    {
        // One resource held twice.
        rGeometry2Group twice;
        twice.addGeometry2(resourceOf(1));
        twice.mGeometry2Array.resize(2);
        twice.mGeometry2Array.mpArray[1] = twice.mGeometry2Array.mpArray[0];
        cases.push_back({"one resource twice", groupDocument(twice)});
        twice.mGeometry2Array.mpArray[1] = nullptr;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rGeometry2Group g;
        ASSERT_TRUE(loadGroup(g, good));
        EXPECT_FALSE(loadGroup(g, c.bytes));
        EXPECT_EQ(g.getGeometry2Num(), 0u);
    }
}

} // namespace
