// A loaded model drawn part by part through a primitive batch: the parts'
// ranges, strides and topologies reach the draws, and a part number past the
// file's count is refused (the loader already refuses material slots past
// the material count).

#include "model/rModel.h"
#include "model/rModelPrimSource.h"
#include "render/draw/cDrawCommand.h"
#include "render/draw/cDrawState.h"
#include "tests/model/ModelDrawKit.h"
#include "tests/model/ModelTestKit.h"
#include "tests/render/draw/DrawTestKit.h"

#include <gtest/gtest.h>

#include <vector>

using namespace modtest;

TEST(rModelPrimSourceTest, PartsOfALoadedModelDrawThroughTheBatch) {
    drawtest::FrameMemory frame{1 << 20, 1 << 16, 1 << 12};
    ProgramTable table{2048};
    drawtest::List list{64};
    list.begin();
    list->getState().mDrawMask = 1;

    Model m;
    m.materialKeys = {1, 2};
    m.indexCount = 12;
    m.vertexBytes = 256;
    m.primitives.assign(3, Primitive());
    m.primitives[0] = {.firstIndex = 0, .indexCount = 6};
    m.primitives[1] = {.sortOffset = 4, .stride = 32, .topology = 4, .vertexOffset = 64, .firstIndex = 6,
                       .indexCount = 4, .baseVertex = 1};
    m.primitives[1].materialSlot = 1;
    ModelRef r(m);
    ASSERT_NE(r.get(), nullptr);
    const rModelPrimSource source(r.get());
    EXPECT_EQ(source.getPrimitiveNum(), 3u);
    EXPECT_EQ(source.getMaterialNum(), 2u);
    cPrim::ModelPart part;
    ASSERT_TRUE(source.getPrimitive(1, &part));
    EXPECT_EQ(part.getMaterialNo(), 1u);
    EXPECT_EQ(part.mOrder, 4u);
    EXPECT_FALSE(source.getPrimitive(3, &part));

    cPrim prim;
    ASSERT_EQ(prim.pushTag(1), 0u);
    prim.begin(list.draw);
    const f32 pos[3] = {0.f, 0.f, 0.f};
    prim.setModel(list.draw, &source, pos, 1, 0, 0, cPrim::Extra{}, 0);
    EXPECT_EQ(list->getState().mGeometry.mpIndexBuffer, r.get()->getIndexBuffer());
    cPrim::PartDraw d;
    for (u32 index : {1u, 3u, 0u, 7u}) {
        d.mIndex = index;
        prim.drawModelPrimitive(list.draw, d);
    }
    std::vector<const nDraw::DrawCommand*> draws;
    for (u32 i = 0; i < list->mTagNum; ++i) {
        const auto* c = static_cast<const nDraw::DrawCommand*>(list->mpTag[i].mpCommand);
        if (c->getKind() == nDraw::CMD_INDEXED_DRAW) draws.push_back(c);
    }
    ASSERT_EQ(draws.size(), 2u) << "parts 3 and 7 are refused";
    EXPECT_EQ(draws[0]->mStart, 6u);
    EXPECT_EQ(draws[0]->mCount, 4u);
    EXPECT_EQ(draws[0]->mWord7, 1u);
    EXPECT_EQ(draws[0]->mpGeometry->mStride[0], 32u);
    EXPECT_EQ(draws[0]->mpGeometry->mOffset[0], 64u);
    EXPECT_EQ(draws[0]->mpGeometry->mpVertexBuffer[0], r.get()->getVertexBuffer());
    EXPECT_EQ((draws[0]->mpShaderBlock->mDrawFlags >> 21) & 0xFF, 4u);
    EXPECT_EQ(draws[1]->mStart, 0u);
    EXPECT_EQ(draws[1]->mCount, 6u);
    EXPECT_EQ(draws[1]->mpGeometry->mStride[0], 16u);
}
