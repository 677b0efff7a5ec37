#include "model/constraint/rCnsJointOffset.h"

#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

rCnsJointOffset* newJof() { return static_cast<rCnsJointOffset*>(rCnsJointOffset::DTI.newInstance()); }

std::vector<u8> saved(rCnsJointOffset* r) {
    ZtMemoryStream out;
    EXPECT_TRUE(r->save(&out));
    const u8* b = static_cast<const u8*>(out.getBuffer());
    return std::vector<u8>(b, b + out.getPosition());
}

bool loadInto(rCnsJointOffset* r, const std::vector<u8>& bytes, u32 size) {
    ZtMemoryStream in(const_cast<u8*>(bytes.data()), size, ZtMemoryStream::MODE_READ);
    return r->load(&in);
}

void expectDefaults(const rCnsJointOffset* r, const std::string& what) {
    EXPECT_EQ(r->mOrder, 0u) << what;
    EXPECT_EQ(r->mRot, ZtVector3(0.f, 0.f, 0.f)) << what;
    EXPECT_EQ(r->mScl, ZtVector3(1.f, 1.f, 1.f)) << what;
    EXPECT_EQ(r->mTrans, ZtVector3(0.f, 0.f, 0.f)) << what;
    EXPECT_EQ(r->mJoint, 0u) << what;
}

struct JofRef {
    JofRef() : r(newJof()) {}
    ~JofRef() { r->release(); }
    rCnsJointOffset* r;
};

TEST(rCnsJointOffsetTest, SavedValuesReadBack) {
    JofRef a, b;
    EXPECT_STREQ(a.r->getExtension(), "jof");
    EXPECT_EQ(a.r->getAttr() & 16u, 16u);
    a.r->mOrder = 4;
    a.r->mRot = {10.f, -20.f, 30.f};
    a.r->mScl = {2.f, 0.5f, 1.5f};
    a.r->mTrans = {1.f, 2.f, 3.f};
    a.r->mJoint = 17;
    a.r->mPri = 321;
    a.r->mID = 9;
    const auto bytes = saved(a.r);
    ASSERT_TRUE(loadInto(b.r, bytes, u32(bytes.size())));
    EXPECT_EQ(b.r->mOrder, 4u);
    EXPECT_EQ(b.r->mRot, a.r->mRot);
    EXPECT_EQ(b.r->mScl, a.r->mScl);
    EXPECT_EQ(b.r->mTrans, a.r->mTrans);
    EXPECT_EQ(b.r->mJoint, 17u);
    EXPECT_EQ(b.r->mPri, 321u);
    EXPECT_EQ(b.r->mID, 9u);
}

TEST(rCnsJointOffsetTest, FileWithoutPropertiesGivesTheIdentityOffset) {
    JofRef a, b;
    a.r->mOrder = 3;
    a.r->mJoint = 5;
    ZtMemoryStream out;
    ZtSerializer s;
    // Configuration mode stores none of the data properties.
    ASSERT_TRUE(s.saveBinary(&out, rCnsJointOffset::CLASS_VERSION, a.r, ZtSerializer::MODE_CONFIG));
    const u8* p = static_cast<const u8*>(out.getBuffer());
    const std::vector<u8> bytes(p, p + out.getPosition());
    b.r->mOrder = 2; // a loaded file starts from the defaults
    ASSERT_TRUE(loadInto(b.r, bytes, u32(bytes.size())));
    expectDefaults(b.r, "empty");
}

TEST(rCnsJointOffsetTest, TruncatedOrForeignFilesFailAndKeepTheDefaults) {
    JofRef a;
    a.r->mOrder = 5;
    a.r->mRot = {1.f, 2.f, 3.f};
    a.r->mJoint = 4;
    const auto bytes = saved(a.r);
    for (u32 size = 0; size < bytes.size(); ++size) {
        JofRef b;
        b.r->mJoint = 99;
        EXPECT_FALSE(loadInto(b.r, bytes, size)) << size;
        expectDefaults(b.r, "size " + std::to_string(size));
    }
    // Another class version is not this format.
    JofRef c;
    ZtMemoryStream out;
    ZtSerializer s;
    ASSERT_TRUE(s.saveBinary(&out, 1, a.r, ZtSerializer::MODE_DATA));
    const u8* p = static_cast<const u8*>(out.getBuffer());
    const std::vector<u8> other(p, p + out.getPosition());
    EXPECT_FALSE(loadInto(c.r, other, u32(other.size())));
    expectDefaults(c.r, "version 1");
    EXPECT_FALSE(c.r->load(nullptr));
}

} // namespace
