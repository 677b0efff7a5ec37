#include "collision/physics/units/rRigidBody.h"
#include "framework/ZtStream.h"
#include "tests/collision/physics/units/RbdTestWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool loadBytes(rRigidBody& r, std::string bytes) {
    ZtMemoryStream s(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    return r.load(&s);
}

std::string saveBytes(rRigidBody& r) {
    std::vector<char> buffer(1 << 16);
    ZtMemoryStream s(buffer.data(), u32(buffer.size()), ZtMemoryStream::MODE_READ | ZtMemoryStream::MODE_WRITE);
    EXPECT_TRUE(r.save(&s));
    return std::string(buffer.data(), s.getPosition());
}

} // namespace

TEST(rRigidBody, LoadsBodiesShapesAndGeometry) {
    rRigidBody r;
    EXPECT_STREQ(r.getExtension(), "rbd");
    EXPECT_EQ(r.getAttr(), 16u);
    ASSERT_TRUE(loadBytes(r, rbdtest::sample().write()));
    ASSERT_EQ(r.getBodyCount(), 3u);
    EXPECT_EQ(r.getBody(0)->mJoint, 3u);
    EXPECT_EQ(r.getBody(0)->mOffset[1], 5.f);
    EXPECT_EQ(r.getBody(1)->mShapeNum, 3u);
    EXPECT_EQ(r.getShapes(1)[0].mKind, rRigidBody::KIND_BOX);
    EXPECT_EQ(r.getShapes(1)[0].mMaterial, -2);
    u32 words = 0;
    const f32* g = r.getGeometry(0, &words);
    ASSERT_EQ(words, 4u);
    EXPECT_EQ(g[3], 4.f);
    r.getGeometry(1, &words);
    EXPECT_EQ(words, 15u);
    // The named entry "ab": three words and one of text.
    r.getGeometry(2, &words);
    EXPECT_EQ(words, 4u);
    g = r.getGeometry(3, &words);
    EXPECT_EQ(words, 7u);
    EXPECT_EQ(g[6], 2.f);
    // A body with no shape points at the end of the records.
    EXPECT_EQ(r.getFirstShape(2), 4u);
    EXPECT_TRUE(r.isPartOn(96));
    EXPECT_TRUE(r.isPartOn(127));
    EXPECT_FALSE(r.isPartOn(126));
    EXPECT_FALSE(r.isPartOn(128));
    EXPECT_EQ(r.getBody(3), nullptr);
}

TEST(rRigidBody, NamedEntriesTakeTheirStringLength) {
    for (auto [text, words] : {std::pair<const char*, u32>{"ab", 4}, {"abc", 4}, {"abcd", 5}, {"", 4}}) {
        rbdtest::File f;
        rbdtest::Body b;
        rbdtest::Shape s;
        s.kind = 10;
        s.geometry = rbdtest::named(text);
        b.shapes = {s};
        f.bodies = {b};
        rRigidBody r;
        ASSERT_TRUE(loadBytes(r, f.write())) << text;
        u32 n = 0;
        r.getGeometry(0, &n);
        EXPECT_EQ(n, words) << text;
    }
}

TEST(rRigidBody, SaveThenLoadIsByteIdentical) {
    const std::string bytes = rbdtest::sample().write();
    rRigidBody r;
    ASSERT_TRUE(loadBytes(r, bytes));
    EXPECT_EQ(saveBytes(r), bytes);
    rRigidBody again;
    ASSERT_TRUE(loadBytes(again, saveBytes(r)));
    EXPECT_EQ(saveBytes(again), bytes);
    // No bodies: loads, with the parts mask usable.
    rbdtest::File empty;
    empty.parts[0] = 4;
    rRigidBody e;
    ASSERT_TRUE(loadBytes(e, empty.write()));
    EXPECT_EQ(e.getBodyCount(), 0u);
    EXPECT_TRUE(e.isPartOn(2));
    EXPECT_EQ(saveBytes(e), empty.write());
}

TEST(rRigidBody, RefusesBadAndShortFiles) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases;
    const std::string good = rbdtest::sample().write();
    cases.push_back({"empty stream", ""});
    cases.push_back({"short header", good.substr(0, 40)});
    for (size_t cut : {size_t(48), size_t(100), good.size() - 4, good.size() - 1}) {
        cases.push_back({"truncated", good.substr(0, cut)});
    }
    rbdtest::File f = rbdtest::sample();
    f.magic = 0x00444253;
    cases.push_back({"magic", f.write()});
    f = rbdtest::sample();
    f.tag ^= 1;
    cases.push_back({"tag", f.write()});
    f = rbdtest::sample();
    f.bodyCountOverride = 0xFFFFFF;
    cases.push_back({"huge body count", f.write()});
    f = rbdtest::sample();
    f.shapeCountOverride = 0x40000001;
    cases.push_back({"size past 32 bits", f.write()});
    f = rbdtest::sample();
    f.bodies[1].shapes.back().geometry.push_back(0);
    f.geometryCountOverride = 34; // one word fewer than the records use
    cases.push_back({"geometry past G", f.write()});
    f = rbdtest::sample();
    f.shapeCountOverride = 3; // the bodies use four records
    f.geometryCountOverride = 26 + 4;
    cases.push_back({"shapes past S", f.write()});
    f = rbdtest::sample();
    f.bodies[0].shapeCountOverride = 0x7FFFFFFF;
    cases.push_back({"shape count past the records", f.write()});
    // A named entry whose string runs to the end of the geometry.
    rbdtest::File open;
    rbdtest::Body b;
    rbdtest::Shape s;
    s.kind = 10;
    s.geometry = {1, 2, 3, 0x41414141u, 0x41414141u};
    b.shapes = {s};
    open.bodies = {b};
    cases.push_back({"unterminated name", open.write()});
    // Fewer records or words used than announced.
    f = rbdtest::sample();
    f.geometryCountOverride = 31;
    std::string padded = f.write() + std::string(4, '\0');
    cases.push_back({"unused geometry", padded});
    for (const Case& c : cases) {
        rRigidBody r;
        EXPECT_FALSE(loadBytes(r, c.bytes)) << c.name;
        // A wrong magic or tag leaves the header as read; no body is there.
        EXPECT_EQ(r.getBody(0), nullptr) << c.name;
        EXPECT_EQ(r.getShapes(0), nullptr) << c.name;
        EXPECT_EQ(r.mpData, nullptr) << c.name;
    }
}
