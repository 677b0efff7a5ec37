// The material binding the model layer installs: the default material where
// no material file is, references counted on the real materials, and what
// the drawable model reads of a material.

#include "model/rModel.h"
#include "render/object/nDrawMaterial.h"
#include "tests/render/object/MaterialTestKit.h"

#include <gtest/gtest.h>

namespace {

using nDraw::Material;

TEST(ModelMaterialLinkTest, IsInstalledAndGivesTheDefaultMaterialWithoutAFile) {
    const rModel::MaterialLink& l = rModel::sMaterialLink;
    ASSERT_NE(l.findMaterial, nullptr);
    ASSERT_NE(l.getMaterialData, nullptr);
    mattest::Table table;
    auto* fallback = new nDraw::MaterialNull();
    table.mpDefaultMaterial = fallback;
    // No resource manager, no file: no data.
    EXPECT_EQ(l.getMaterialData("model\\none"), nullptr);
    const s32 refs = fallback->getRefCount();
    Material* m = l.findMaterial(nullptr, 0x1234);
    EXPECT_EQ(m, fallback);
    EXPECT_EQ(fallback->getRefCount(), refs + 1);
    l.addRefMaterial(m);
    EXPECT_EQ(fallback->getRefCount(), refs + 2);
    l.releaseMaterial(m);
    l.releaseMaterial(m);
    EXPECT_EQ(fallback->getRefCount(), refs);
    fallback->release();
}

TEST(ModelMaterialLinkTest, InfoReadsTheMaterialsPassFlagsAndKindParameter) {
    mattest::Table table;
    const u32 kindParam = table.name(0x5E6C5600);
    const u32 kindValue = table.name(0xB872260D);
    mattest::Source src;
    src.object(table, kindParam, kindValue);
    u32 bytes = 0;
    const nDraw::Param* params = src.build(&bytes);
    auto* m = new Material(0);
    ASSERT_TRUE(m->setParams(params, 1, bytes));
    m->mStateFlags = (m->mStateFlags & ~(31u << 26)) | (16u << 26);
    m->mMaterialFlags = (1u << 3) | (1u << 22);
    rModel::MaterialLink::Info info;
    rModel::sMaterialLink.getInfo(m, &info);
    EXPECT_EQ(info.blendClass, 16u);
    EXPECT_TRUE(info.attr3);
    EXPECT_FALSE(info.animated);
    EXPECT_TRUE(info.shadow);
    EXPECT_EQ(info.kindHandle, 0xB872260Du);
    m->mMaterialFlags = 1u << 4;
    rModel::sMaterialLink.getInfo(m, &info);
    EXPECT_FALSE(info.attr3);
    EXPECT_TRUE(info.animated);
    EXPECT_FALSE(info.shadow);
    // A material without animation does not animate.
    EXPECT_FALSE(rModel::sMaterialLink.updateMaterial(m, 1.f));
    // A clone is a new material of the same class with one reference.
    Material* copy = rModel::sMaterialLink.cloneMaterial(m);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, m);
    EXPECT_EQ(copy->getRefCount(), 1);
    EXPECT_EQ(copy->getObjectParam(0x5E6C5600), 0xB872260Du);
    copy->release();
    m->release();
}

} // namespace
