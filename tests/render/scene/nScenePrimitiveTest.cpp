#include "render/scene/nScenePrimitive.h"

#include "../object/DeviceTestKit.h"
#include "runtime/sScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using nDraw::InputElement;
using nScenePrimitive::ShaderInput;

// Position float3 @0, Normal float3 @12, Color float4 @24, TexCoord float2
// @40, Tangent float3 @48, an unknown input float2 @60: 68 bytes.
const ShaderInput kInputs[] = {
    {"Position", InputElement::make(1, 3, 0, 0)}, {"Normal", InputElement::make(1, 3, 0, 12)},
    {"Color", InputElement::make(1, 4, 0, 24)},   {"UV_0", InputElement::make(1, 2, 0, 40)},
    {"Tangent", InputElement::make(1, 3, 0, 48)}, {"Extra", InputElement::make(1, 2, 0, 60)},
};
constexpr u32 kStride = 68;

struct Vertex {
    f32 pos[3], normal[3], colour[4], uv[2], tangent[3], extra[2];
};
static_assert(sizeof(Vertex) == kStride);

std::vector<Vertex> fill(bool lit) {
    ZtVector3 p[24];
    sScene::makePrimitivePositions(lit, p);
    std::vector<Vertex> v(24);
    nScenePrimitive::fillVertices(lit, p, kInputs, 6, kStride, reinterpret_cast<u8*>(v.data()));
    return v;
}

TEST(ScenePrimitiveTest, LitVerticesCarryNormalColourTangentAndSphericalCoordinates) {
    const std::vector<Vertex> v = fill(true);
    for (u32 i = 0; i < 24; ++i) {
        const Vertex& x = v[i];
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(x.normal[k], x.pos[k]) << i;
        const f32 c = 0.5f * std::fmax(0.f, x.pos[1]);
        EXPECT_EQ(x.colour[0], c) << i;
        EXPECT_EQ(x.colour[3], 1.f) << i;
        const f32 dot = x.tangent[0] * x.normal[0] + x.tangent[1] * x.normal[1] + x.tangent[2] * x.normal[2];
        EXPECT_NEAR(dot, 0.f, 1e-6f) << i;
        EXPECT_NEAR(std::hypot(x.tangent[0], x.tangent[1], x.tangent[2]), 1.f, 1e-6f) << i;
        EXPECT_EQ(x.extra[0], 0.f);
        EXPECT_GE(x.uv[1], 0.f);
        EXPECT_LE(x.uv[1], 1.f);
    }
    // Each triangle's u values lie within half a turn of each other.
    for (u32 t = 0; t < 8; ++t) {
        for (u32 a = 0; a < 3; ++a)
            for (u32 b = 0; b < 3; ++b) EXPECT_LE(std::fabs(v[t * 3 + a].uv[0] - v[t * 3 + b].uv[0]), 0.5f) << t;
    }
    // (-1,-1,0) normalised: azimuth -135 degrees.
    EXPECT_NEAR(v[0].uv[0], -0.375f + 0.5f, 1e-6f);
    EXPECT_NEAR(v[0].uv[1], 0.5f, 1e-6f);
}

TEST(ScenePrimitiveTest, ThePlainMeshFillsOnlyPositions) {
    const std::vector<Vertex> v = fill(false);
    for (u32 i = 0; i < 24; ++i) {
        for (f32 f : v[i].normal) EXPECT_EQ(f, 0.f);
        for (f32 f : v[i].colour) EXPECT_EQ(f, 0.f);
    }
    EXPECT_EQ(v[14].pos[0], 0.f); // the base centre
    EXPECT_NEAR(v[0].pos[0], -0.70710677f, 1e-7f);
}

class ScenePrimitiveDeviceTest : public drawtest::DeviceFixture {};

TEST_F(ScenePrimitiveDeviceTest, BuildMakesALayoutAndABufferOf24Vertices) {
    ZtVector3 p[24];
    sScene::makePrimitivePositions(true, p);
    nScenePrimitive::Mesh* mesh = nScenePrimitive::build(true, p, kInputs, 6);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->mpLayout->mStride, kStride);
    EXPECT_EQ(mesh->mpVertices->getSize(), kStride * 24);
    EXPECT_EQ(mesh->mVertexNum, 24u);
    nScenePrimitive::release(mesh);
    EXPECT_EQ(nScenePrimitive::build(true, p, nullptr, 0), nullptr);
    const ShaderInput bad[] = {{"Position", InputElement::make(31, 3, 0, 0)}}; // unknown type
    EXPECT_EQ(nScenePrimitive::build(true, p, bad, 1), nullptr);
}

} // namespace
