#include "model/rModel.h"

#include "framework/ZtStream.h"
#include "render/object/nDrawGeometry.h"
#include "tests/model/ModWriter.h"
#include "tests/render/object/DeviceTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace modtest;

namespace {

// A model with three joints, three primitives and two bounds records.
Model sampleModel() {
    Model m;
    m.joints.resize(3);
    for (u32 i = 0; i < 3; ++i) {
        m.joints[i].no = u8(10 + i);
        m.joints[i].parent = i == 0 ? 255 : u8(i - 1);
        m.joints[i].offset[1] = f32(i);
    }
    m.joints[1].symmetry = 2;
    m.joints[2].symmetry = 1;
    m.materialKeys = {0x11, 0x22};
    m.primitives.resize(3);
    m.primitives[0].partId = 5;
    m.primitives[0].boundsCount = 1;
    m.primitives[1].partId = 7;
    m.primitives[1].materialSlot = 1;
    m.primitives[1].firstIndex = 3;
    m.primitives[2].partId = 5;
    m.primitives[2].boundsCount = 1;
    const f32 s[4] = {1, 2, 3, 4}, mn[3] = {0, 0, 0}, mx[3] = {1, 1, 1};
    addBounds(m, s, mn, mx);
    addBounds(m, s, mn, mx);
    m.groups = {3, 40};
    return m;
}

bool loadInto(rModel& r, const ModWriter& w) {
    ZtMemoryStream stream(const_cast<u8*>(w.bytes.data()), u32(w.bytes.size()), ZtMemoryStream::MODE_READ);
    return r.load(&stream);
}

bool loads(const ModWriter& w) {
    rModel r;
    const bool ok = loadInto(r, w);
    // A refused file keeps nothing.
    if (!ok) EXPECT_TRUE(r.mpJoint == nullptr && r.mpPrimitive == nullptr && r.mpBounds == nullptr &&
                         r.mpMaterialKey == nullptr && r.mpGroup == nullptr && r.mJointNum == 0);
    return ok;
}

u32 declarationLookup(u32 id) { return id == 0x123 ? (0x123u << 12) | 7u : 0u; }

} // namespace

TEST(rModelTest, LoadsEverySection) {
    rModel::sDeclarationLookup = &declarationLookup;
    Model m = sampleModel();
    m.primitives[0].format = 0x123u << 12;
    m.primitives[1].format = 0x999u << 12;
    m.extra = true;
    ModWriter w;
    w.write(m);
    rModel r;
    ASSERT_TRUE(loadInto(r, w));
    rModel::sDeclarationLookup = nullptr;
    EXPECT_STREQ(r.getExtension(), "mod");
    EXPECT_EQ(r.getAttr(), 16u);
    EXPECT_EQ(r.mJointNum, 3u);
    EXPECT_EQ(r.mPrimitiveNum, 3u);
    EXPECT_EQ(r.mMaterialNum, 2u);
    EXPECT_EQ(r.getJointRecords()[2].mNo, 12);
    EXPECT_EQ(r.getJointRecords()[2].mParent, 1);
    EXPECT_EQ(r.getJointRecords()[1].mSymmetry, 2);
    EXPECT_FLOAT_EQ(r.getJointRecords()[2].mOffset[1], 2.f);
    EXPECT_EQ(r.getJointNoTable()[11], 1);
    EXPECT_EQ(r.getJointNoTable()[0], 255);
    EXPECT_EQ(r.getMaterialKeys()[1], 0x22u);
    EXPECT_EQ(r.getPrimitives()[1].getMaterialSlot(), 1u);
    EXPECT_EQ(r.getPrimitives()[1].mFirstIndex, 3u);
    EXPECT_EQ(r.getPrimitives()[0].mFormat, (0x123u << 12) | 7u) << "the declaration's handle";
    EXPECT_EQ(r.getPrimitives()[1].mFormat, 0u) << "an unknown declaration";
    // Bounds records go to the primitives that claim them, in order.
    EXPECT_EQ(r.getPrimitives()[0].mpBounds, r.getBounds());
    EXPECT_EQ(r.getPrimitives()[1].mpBounds, nullptr);
    EXPECT_EQ(r.getPrimitives()[2].mpBounds, r.getBounds() + 1);
    EXPECT_FLOAT_EQ(r.getBounds()[1].mSphere.w, 4.f);
    EXPECT_EQ(r.mLODDistance[1], 200);
    EXPECT_EQ(r.getExtraFlag(), 1u);
    EXPECT_EQ(r.getVertexTextureWidth(), 8);
    EXPECT_EQ(r.getVertexTextureHeight(), 4);
    EXPECT_EQ(r.getExtraValues()[2], 0x102u);
    EXPECT_EQ(r.findPrimitive(7), 1u);
    EXPECT_EQ(r.findPrimitive(5), 0u);
    EXPECT_EQ(r.findPrimitive(99), 0u) << "absent reads as the first";
    r.unload();
    EXPECT_EQ(r.mJointNum, 0u);
    EXPECT_EQ(r.mpJoint, nullptr);
    EXPECT_EQ(r.mVertexDataSize, 64u) << "sizes stay";
}

TEST(rModelTest, PositionScaleAndOffset) {
    Model m = sampleModel();
    ModWriter w;
    w.write(m);
    rModel r;
    ASSERT_TRUE(loadInto(r, w));
    EXPECT_FLOAT_EQ(r.mPositionScale, 9.f);
    EXPECT_EQ(r.mPositionOffset, ZtVector4(-1.f, -2.f, -3.f, 0.f));
    EXPECT_EQ(r.mBoxMax, ZtVector4(4.f, 5.f, 6.f, 0.f));

    // Without joints: scale 1 and no offset, even with a joint offset set.
    Model n = sampleModel();
    n.joints.clear();
    w.write(n);
    w.u32At(H_JOINT_AT, 0x7FFFFFFF);
    rModel s;
    ASSERT_TRUE(loadInto(s, w));
    EXPECT_FLOAT_EQ(s.mPositionScale, 1.f);
    EXPECT_EQ(s.mPositionOffset, ZtVector4(0.f, 0.f, 0.f, 0.f));
}

TEST(rModelTest, BatchNumbers) {
    Model m = sampleModel();
    m.joints.clear();
    m.primitives.assign(4, Primitive());
    m.primitives[1].materialSlot = 1; // only the second differs
    m.bounds.clear();
    ModWriter w;
    w.write(m);
    rModel r;
    ASSERT_TRUE(loadInto(r, w));
    EXPECT_EQ(r.getPrimitives()[0].mBatch, 1);
    EXPECT_EQ(r.getPrimitives()[1].mBatch, 2);
    EXPECT_EQ(r.getPrimitives()[2].mBatch, 3);
    EXPECT_EQ(r.getPrimitives()[3].mBatch, 3) << "identical neighbours share a number";
}

TEST(rModelTest, RefusesBrokenFiles) {
    struct Case {
        const char* name;
        std::function<void(Model&)> model;
        std::function<void(ModWriter&)> patch;
    };
    auto none = [](Model&) {};
    auto keep = [](ModWriter&) {};
    const Case cases[] = {
        {"version D2", [](Model& m) { m.version = 0xD2; }, keep},
        {"version D4", [](Model& m) { m.version = 0xD4; }, keep},
        {"magic", none, [](ModWriter& w) { w.u8At(2, 'X'); }},
        {"short header", none, [](ModWriter& w) { w.bytes.resize(100); }},
        {"file ends inside the index data", none, [](ModWriter& w) { w.bytes.resize(w.sectionAt(H_INDEX_AT) + 4); }},
        {"file ends before the extra block", none, [](ModWriter& w) { w.bytes.resize(w.sectionAt(H_EXTRA_AT)); }},
        {"joint section behind the header", none, [](ModWriter& w) { w.u32At(H_JOINT_AT, 64); }},
        {"material table behind the joints", none, [](ModWriter& w) { w.u32At(H_MATERIAL_AT, w.sectionAt(H_JOINT_AT)); }},
        {"index data behind the vertex data", none, [](ModWriter& w) { w.u32At(H_INDEX_AT, w.sectionAt(H_VERTEX_AT)); }},
        {"huge joint count", none, [](ModWriter& w) { w.u16At(H_JOINT_NUM, 0xFFFF); }},
        {"huge primitive count", none, [](ModWriter& w) { w.u16At(H_PRIMITIVE_NUM, 0xFFFF); }},
        {"huge group count", none, [](ModWriter& w) { w.u32At(H_GROUP_NUM, 0x80000000u); }},
        {"huge index count", none, [](ModWriter& w) { w.u32At(H_INDEX_NUM, 0x80000001u); }},
        {"huge vertex size", none, [](ModWriter& w) { w.u32At(H_VERTEX_SIZE, 0xFFFFFFF0u); }},
        {"huge bounds count", none,
         [](ModWriter& w) { w.u32At(w.sectionAt(H_PRIMITIVE_AT) + 3 * 48, 0x40000000u); }},
        {"bounds claimed beyond the records", [](Model& m) { m.primitives[1].boundsCount = 1; }, keep},
        {"index range past the index data", [](Model& m) { m.primitives[1].firstIndex = 4; }, keep},
        {"vertex offset past the vertex data", [](Model& m) { m.primitives[2].vertexOffset = 64; }, keep},
        {"material slot past the table", [](Model& m) { m.primitives[2].materialSlot = 2; }, keep},
        {"parent past the joints", [](Model& m) { m.joints[2].parent = 3; }, keep},
        {"mirror partner past the joints", [](Model& m) { m.joints[0].symmetry = 7; }, keep},
        {"parent cycle", [](Model& m) { m.joints[0].parent = 2; }, keep},
        {"self parent", [](Model& m) { m.joints[1].parent = 1; }, keep},
        {"table entry past the joints", [](Model& m) {
             m.table.assign(256, 255);
             m.table[10] = 0, m.table[11] = 1, m.table[12] = 2, m.table[99] = 3;
         }, keep},
        {"extra block size past the file", [](Model& m) { m.extra = true; },
         [](ModWriter& w) { w.u32At(w.sectionAt(H_EXTRA_AT) + 4 + 4 + 12, 0x7FFFFFFF); }},
    };
    {
        ModWriter w;
        w.write(sampleModel());
        ASSERT_TRUE(loads(w)) << "the unbroken file loads";
    }
    for (const Case& c : cases) {
        Model m = sampleModel();
        c.model(m);
        ModWriter w;
        w.write(m);
        c.patch(w);
        EXPECT_FALSE(loads(w)) << c.name;
    }
}

TEST(rModelTest, MaterialsBindThroughTheMaterialSystem) {
    static std::vector<u32> looked;
    static s32 references = 0;
    rModel::MaterialLink saved = rModel::sMaterialLink;
    rModel::sMaterialLink = {};
    rModel::sMaterialLink.findMaterial = [](cResource*, u32 key) {
        looked.push_back(key);
        ++references;
        return reinterpret_cast<nDraw::Material*>(uintptr_t(key) << 4);
    };
    rModel::sMaterialLink.releaseMaterial = [](nDraw::Material*) { --references; };
    {
        ModWriter w;
        w.write(sampleModel());
        rModel r;
        ASSERT_TRUE(loadInto(r, w));
        ASSERT_TRUE(r.finishLoad());
        EXPECT_EQ(looked, (std::vector<u32>{0x11, 0x22}));
        EXPECT_EQ(r.getMaterial(1), reinterpret_cast<nDraw::Material*>(uintptr_t(0x220)));
        EXPECT_EQ(r.getMaterial(2), nullptr) << "a slot past the table";
        EXPECT_EQ(r.getMaterial(0xFFFFFFFF), nullptr);
        EXPECT_EQ(references, 2);
    }
    EXPECT_EQ(references, 0) << "unload releases every bound material";
    rModel::sMaterialLink = saved;
}

class rModelDeviceTest : public drawtest::DeviceFixture {};

TEST_F(rModelDeviceTest, VertexAndIndexDataGoIntoDeviceBuffers) {
    Model m = sampleModel();
    m.extra = true;
    ModWriter w;
    w.write(m);
    rModel r;
    ASSERT_TRUE(loadInto(r, w));
    ASSERT_NE(r.getVertexBuffer(), nullptr);
    ASSERT_NE(r.getIndexBuffer(), nullptr);
    EXPECT_EQ(r.getVertexBuffer()->getSize(), 64u);
    EXPECT_EQ(r.getIndexBuffer()->getSize(), 12u);
    const u8* v = static_cast<const u8*>(r.getVertexBuffer()->lock(0));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[63], 63);
    r.getVertexBuffer()->unlock();
    const u16* idx = static_cast<const u16*>(r.getIndexBuffer()->lock(0));
    ASSERT_NE(idx, nullptr);
    EXPECT_EQ(idx[5], 5);
    r.getIndexBuffer()->unlock();
    ASSERT_NE(r.getExtraVertexBuffer(0), nullptr);
    EXPECT_EQ(r.getExtraVertexBuffer(0)->getSize(), 3u);
    r.unload();
    EXPECT_EQ(r.getVertexBuffer(), nullptr);
    EXPECT_EQ(mLayer.liveCount(mDevice, plat::gfx::ObjectKind::VertexBuffer, plat::gfx::POOL_MANAGED), 0u);
}
