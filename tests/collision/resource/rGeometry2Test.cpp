#include "collision/node/rGeometry2Node.h"

#include "tests/collision/resource/Geo2TestWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using geo2test::File;
using geo2test::Shape;

bool loadBytes(rGeometry2& r, const std::string& bytes) {
    std::string copy = bytes;
    ZtMemoryStream stream(copy.data(), u32(copy.size()), ZtMemoryStream::MODE_READ);
    return r.load(&stream);
}

std::string saveBytes(rGeometry2& r, bool* ok = nullptr) {
    ZtMemoryStream stream;
    const bool saved = r.save(&stream);
    if (ok != nullptr) *ok = saved;
    return std::string(static_cast<const char*>(stream.getBuffer()), stream.getPosition());
}

File threeShapes() {
    File f;
    f.shapes = {Shape{ZtGeometry::TYPE_SPHERE, 1.f, 0, 255, 255, true, -1.f},
                Shape{ZtGeometry::TYPE_CAPSULE, 2.f, 1, 4, 255, false, 0.75f},
                Shape{ZtGeometry::TYPE_OBB, 3.f, 2, 7, 9, true, -1.f}};
    f.sequence = true;
    f.motionIndex = 2;
    f.sequenceIndex = 3;
    f.bitIndex = 5;
    f.arrayAddon = 1.5f;
    return f;
}

TEST(rGeometry2, NewResourceHoldsNothingAndSavesNothing) {
    rGeometry2 r;
    EXPECT_EQ(r.getGeometryNum(), 0u);
    EXPECT_EQ(r.getGeometryArray(), nullptr);
    EXPECT_FALSE(r.hasParentResource());
    EXPECT_EQ(r.getAttr(), rGeometry2::DEFAULT_ATTR);
    EXPECT_STREQ(r.getExtension(), "geo2");
    bool ok = true;
    EXPECT_TRUE(saveBytes(r, &ok).empty());
    EXPECT_FALSE(ok);
}

TEST(rGeometry2, SavedFilesLoadBackWithTheirShapes) {
    const File f = threeShapes();
    const std::string bytes = geo2test::write(f);
    rGeometry2 r;
    ASSERT_TRUE(loadBytes(r, bytes));
    EXPECT_EQ(r.mMagic, geo2test::MAGIC);
    EXPECT_EQ(r.mVersion, geo2test::VERSION);
    ASSERT_EQ(r.getGeometryNum(), 3u);
    const rGeometry2::cGeometryArray* array = r.getGeometryArray();
    EXPECT_TRUE(array->mFlgEnableSequence);
    EXPECT_EQ(array->mMotionListIndex, 2u);
    EXPECT_EQ(array->mSequenceIndex, 3u);
    EXPECT_EQ(array->mTargetSequenceBitIndex, 5u);
    auto* arrayAddon = ztCast<ZtGeomSphere>(array->mpAddonObject);
    ASSERT_NE(arrayAddon, nullptr);
    EXPECT_EQ(arrayAddon->mSphere.r, 1.5f);
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Shape& s = f.shapes[i];
        auto* node = ztCast<rGeometry2::cGeometry>(static_cast<ZtObject*>(array->getGeometry(i)));
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->Geometry, nullptr);
        EXPECT_EQ(node->Geometry->mType, s.kind);
        EXPECT_EQ(node->mAttachMode, s.attachMode);
        EXPECT_EQ(node->mJointNo0, s.joint0);
        EXPECT_EQ(node->mJointNo1, s.joint1);
        EXPECT_EQ(node->Scale, s.scale);
        auto* addon = ztCast<ZtGeomSphere>(node->mpAddonObject);
        if (s.addon >= 0.f) {
            ASSERT_NE(addon, nullptr);
            EXPECT_EQ(addon->mSphere.r, s.addon);
        } else {
            EXPECT_EQ(node->mpAddonObject, nullptr);
        }
        // The world copies are made at run time, not read.
        EXPECT_EQ(node->mpAttachModel, nullptr);
    }
    EXPECT_EQ(static_cast<ZtGeomCapsule*>(array->getGeometry(1)->Geometry)->mCapsule.p1.y, 2.f);
    EXPECT_EQ(static_cast<ZtGeomOBB*>(array->getGeometry(2)->Geometry)->mOBB.extent.z, 3.f);

    // Saving what was loaded gives the same bytes; loading twice replaces.
    bool ok = false;
    EXPECT_EQ(saveBytes(r, &ok), bytes);
    EXPECT_TRUE(ok);
    ASSERT_TRUE(loadBytes(r, geo2test::write(File{})));
    EXPECT_EQ(r.getGeometryNum(), 0u);
    EXPECT_NE(r.getGeometryArray(), nullptr);
}

// Corrupted files: each is refused and leaves no shapes behind.
TEST(rGeometry2, CorruptedFilesAreRefused) {
    const std::string good = geo2test::write(threeShapes());
    const std::string doc = good.substr(8);
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"magic only", good.substr(0, 4)},
        {"header only", good.substr(0, 8)},
        {"wrong magic", geo2test::header(0x326F6568, geo2test::VERSION) + doc},
        {"other version", geo2test::header(geo2test::MAGIC, geo2test::VERSION + 1) + doc},
        {"version zero", geo2test::header(geo2test::MAGIC, 0) + doc},
        {"document cut short", good.substr(0, good.size() - 9)},
        {"document cut in half", good.substr(0, 8 + doc.size() / 2)},
        {"document of garbage", geo2test::header(geo2test::MAGIC, geo2test::VERSION) + std::string(64, '\x7F')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rGeometry2 r;
        // A previous load is dropped first.
        ASSERT_TRUE(loadBytes(r, good));
        EXPECT_FALSE(loadBytes(r, c.bytes));
        EXPECT_EQ(r.getGeometryNum(), 0u);
    }
}

// Objects of the wrong kind where the document must hold an array, a
// wrapper or a shape are not taken.
TEST(rGeometry2, ObjectsOfOtherKindsAreNotTaken) {
    {
        // "mpGeometry" names a sphere.
        geo2test::FakeRoot root;
        root.mpGeometry = geo2test::sphereAddon(1.f);
        const std::string bytes = geo2test::writeDocument(&root);
        delete root.mpGeometry;
        rGeometry2 r;
        loadBytes(r, bytes);
        EXPECT_EQ(r.getGeometryArray(), nullptr);
    }
    {
        // An element's "Geometry" names a wrapper, not a convex shape: the
        // sphere's class id in the document's class table is replaced.
        File f;
        f.shapes = {Shape{}};
        std::string bytes = geo2test::write(f);
        auto word = [](u32 v) {
            std::string w(4, '\0');
            for (int i = 0; i < 4; ++i) w[i] = char((v >> (8 * i)) & 0xFF);
            return w;
        };
        const std::string sphere = word(ZtGeomSphere::DTI.getId());
        const size_t at = bytes.find(sphere);
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(bytes.find(sphere, at + 1), std::string::npos);
        bytes.replace(at, 4, word(rGeometry2::cGeometry::DTI.getId()));
        rGeometry2 r;
        if (loadBytes(r, bytes)) {
            ASSERT_EQ(r.getGeometryNum(), 1u);
            const ZtGeomConvex* loaded = r.getGeometryArray()->getGeometry(0)->Geometry;
            if (loaded != nullptr) EXPECT_TRUE(loaded->isKindOf(&ZtGeomConvex::DTI));
            EXPECT_FALSE(loaded != nullptr && loaded->isKindOf(&rGeometry2::cGeometry::DTI));
        }
    }
    {
        // An element of the array that is not a wrapper: the file is refused.
        File f;
        f.shapes = {Shape{}, Shape{}};
        rGeometry2 source;
        source.setGeometryArray(geo2test::buildArray(f));
        ZtArray& elements = source.getGeometryArray()->GeometryArray;
        ZtObject* wrapper = elements.get(1);
        ZtObject* sphere = geo2test::sphereAddon(2.f);
        elements.mpArray[1] = sphere;
        const std::string bytes = geo2test::writeDocument(&source);
        elements.mpArray[1] = wrapper;
        delete sphere;
        rGeometry2 r;
        EXPECT_FALSE(loadBytes(r, bytes));
        EXPECT_EQ(r.getGeometryNum(), 0u);
    }
}

// Documents whose objects are shared or point back at their holders are
// refused, and dropping them deletes nothing twice.
TEST(rGeometry2, SharedAndLoopingObjectsAreRefused) {
    struct Case {
        const char* what;
        void (*link)(rGeometry2& r, rGeometry2::cGeometryArray& a, rGeometry2::cGeometry& e0,
                     rGeometry2::cGeometry& e1);
        void (*unlink)(rGeometry2::cGeometryArray& a, rGeometry2::cGeometry& e0, rGeometry2::cGeometry& e1);
    };
    static ZtGeomConvex* savedShape = nullptr;
    const Case cases[] = {
        {"one wrapper twice", [](rGeometry2&, rGeometry2::cGeometryArray& a, rGeometry2::cGeometry& e0,
                                 rGeometry2::cGeometry&) { a.GeometryArray.mpArray[1] = &e0; },
         [](rGeometry2::cGeometryArray& a, rGeometry2::cGeometry&, rGeometry2::cGeometry& e1) {
             a.GeometryArray.mpArray[1] = &e1;
         }},
        {"add-on is the resource",
         [](rGeometry2& r, rGeometry2::cGeometryArray&, rGeometry2::cGeometry& e0, rGeometry2::cGeometry&) {
             e0.mpAddonObject = &r;
         },
         [](rGeometry2::cGeometryArray&, rGeometry2::cGeometry& e0, rGeometry2::cGeometry&) {
             e0.mpAddonObject = nullptr;
         }},
        {"add-on is the array",
         [](rGeometry2&, rGeometry2::cGeometryArray& a, rGeometry2::cGeometry&, rGeometry2::cGeometry& e1) {
             e1.mpAddonObject = &a;
         },
         [](rGeometry2::cGeometryArray&, rGeometry2::cGeometry&, rGeometry2::cGeometry& e1) {
             e1.mpAddonObject = nullptr;
         }},
        {"add-on is another wrapper",
         [](rGeometry2&, rGeometry2::cGeometryArray& a, rGeometry2::cGeometry& e0, rGeometry2::cGeometry& e1) {
             a.mpAddonObject = &e1;
             (void)e0;
         },
         [](rGeometry2::cGeometryArray& a, rGeometry2::cGeometry&, rGeometry2::cGeometry&) {
             a.mpAddonObject = nullptr;
         }},
        {"two wrappers share a shape",
         [](rGeometry2&, rGeometry2::cGeometryArray&, rGeometry2::cGeometry& e0, rGeometry2::cGeometry& e1) {
             savedShape = e1.Geometry;
             e1.Geometry = e0.Geometry;
         },
         [](rGeometry2::cGeometryArray&, rGeometry2::cGeometry&, rGeometry2::cGeometry& e1) {
             e1.Geometry = savedShape;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        File f;
        f.shapes = {Shape{ZtGeometry::TYPE_SPHERE, 1.f}, Shape{ZtGeometry::TYPE_CAPSULE, 2.f}};
        rGeometry2 source;
        source.setGeometryArray(geo2test::buildArray(f));
        rGeometry2::cGeometryArray& a = *source.getGeometryArray();
        auto& e0 = *static_cast<rGeometry2::cGeometry*>(a.getGeometry(0));
        auto& e1 = *static_cast<rGeometry2::cGeometry*>(a.getGeometry(1));
        c.link(source, a, e0, e1);
        const std::string bytes = geo2test::writeDocument(&source);
        c.unlink(a, e0, e1);

        rGeometry2 r;
        EXPECT_FALSE(loadBytes(r, bytes));
        EXPECT_EQ(r.getGeometryArray(), nullptr);
        // The resource still works afterwards.
        EXPECT_TRUE(loadBytes(r, geo2test::write(f)));
        EXPECT_EQ(r.getGeometryNum(), 2u);
    }
}

TEST(rGeometry2, ParentGroupIsNotStored) {
    rGeometry2 group;
    rGeometry2 r;
    r.setParentResource(&group);
    EXPECT_TRUE(r.hasParentResource());
    File f;
    f.shapes = {Shape{}};
    ASSERT_TRUE(loadBytes(r, geo2test::write(f)));
    bool ok = false;
    const std::string bytes = saveBytes(r, &ok);
    ASSERT_TRUE(ok);
    rGeometry2 other;
    ASSERT_TRUE(loadBytes(other, bytes));
    EXPECT_FALSE(other.hasParentResource());
    EXPECT_TRUE(r.hasParentResource());
}

} // namespace
