// What the scene takes from the shader system: the primitive meshes laid
// out for the demo effect's primitive layout, the texture-parameter records
// of a real effect, the scene keys by object name, and the area switch's
// warm-up requests, path notification and model cache release.

#include "render/object/nDrawGeometry.h"
#include "render/scene/nScenePrimitive.h"
#include "render/scene/sSceneQuery.h"
#include "render/shader/sShader2Scene.h"
#include "runtime/cUnit.h"
#include "runtime/sMain.h"
#include "runtime/sScene.h"
#include "runtime/sUnit.h"
#include "tests/render/shader/ShaderTestKit.h"
#include "tools/shaderpack/ShaderPack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string demoSource() {
    // Absolute: the test may have entered another folder by now.
    const std::filesystem::path path = std::filesystem::path(ZT_TEST_DATA_DIR).parent_path().parent_path() / "data/shader/demo.fxs";
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class uShaderSceneModel : public cUnit {
    ZT_OBJECT(uShaderSceneModel)
};

class ShaderSceneTest : public shadertest::ShaderSystemFixture {
protected:
    void SetUp() override {
        ShaderSystemFixture::SetUp();
        mSavedLink = sScene::sDeviceLink;
        // The three system texture files are stand-ins.
        sScene::sDeviceLink.loadTexture = [](const char*) -> cResource* { return new cResource(); };
        sScene::sDeviceLink.getResourceTexture = [](cResource*) -> void* { return nullptr; };
    }
    void TearDown() override {
        sScene::sDeviceLink = mSavedLink;
        ShaderSystemFixture::TearDown();
    }
    void startDemo() {
        shaderpack::Output out;
        std::string error;
        ASSERT_TRUE(shaderpack::build(demoSource(), &out, &error)) << error;
        writeEffect(out.mfx);
        start();
    }
    // The vertices of a primitive mesh as floats.
    static std::vector<f32> vertices(void* mesh) {
        auto* m = static_cast<nScenePrimitive::Mesh*>(mesh);
        std::vector<f32> out(m->mpVertices->getSize() / 4);
        void* p = nullptr;
        if (m->mpVertices->getHandle()->lock(0, 0, &p, 0) == plat::gfx::RES_OK && p != nullptr) {
            std::memcpy(out.data(), p, out.size() * 4);
            m->mpVertices->getHandle()->unlock();
        }
        return out;
    }
    sScene::DeviceLink mSavedLink;
};

TEST_F(ShaderSceneTest, TheDemoPrimitiveLayoutGivesTheScenesMeshes) {
    {
        sScene none; // no shader system: no meshes
        EXPECT_EQ(none.getPrimitive(0), nullptr);
        EXPECT_EQ(none.getPrimitive(1), nullptr);
    }
    startDemo();
    const nScenePrimitive::ShaderInput* inputs = nullptr;
    ASSERT_EQ(nShaderScene::primitiveInputs(2, &inputs), 5u);
    const char* semantics[] = {"Position", "Normal", "Tangent", "Color", "UV_0"};
    for (u32 i = 0; i < 5; ++i) EXPECT_STREQ(inputs[i].mpSemantic, semantics[i]);

    sScene scene;
    ASSERT_NE(scene.getPrimitive(0), nullptr);
    ASSERT_NE(scene.getPrimitive(1), nullptr);
    auto* lit = static_cast<nScenePrimitive::Mesh*>(scene.getPrimitive(0));
    EXPECT_EQ(lit->mpLayout->mStride, 60u);
    EXPECT_EQ(lit->mVertexNum, 24u);
    const std::vector<f32> v = vertices(lit);
    ASSERT_EQ(v.size(), 15u * 24);
    const f32 r = 0.70710677f;
    // Lit vertex 2 is the upper apex: position and normal (0, 0, 1);
    // vertex 1 the corner (1, -1, 0) made unit length.
    const f32* apex = &v[15 * 2];
    EXPECT_FLOAT_EQ(apex[2], 1.f);
    EXPECT_FLOAT_EQ(apex[5], 1.f);
    const f32* corner = &v[15 * 1];
    EXPECT_NEAR(corner[0], r, 1e-6f);
    EXPECT_NEAR(corner[1], -r, 1e-6f);
    EXPECT_NEAR(corner[3], r, 1e-6f); // normal
    EXPECT_NEAR(corner[4], -r, 1e-6f);
    EXPECT_FLOAT_EQ(corner[12], 1.f); // colour alpha (c = 0 below y = 0)
    EXPECT_FLOAT_EQ(corner[9], 0.f);
    // Vertex 6, the corner (1, 1, 0) starting the third triangle, lies above
    // y = 0: its colour is 0.5 x y.
    EXPECT_NEAR(v[15 * 6 + 9], 0.5f * r, 1e-6f);

    // The plain mesh fills only positions: its base centre (vertex 14) is
    // the origin and no normals are written.
    const std::vector<f32> p = vertices(scene.getPrimitive(1));
    ASSERT_EQ(p.size(), 15u * 24);
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(p[15 * 14 + k], 0.f);
    EXPECT_NEAR(p[15 * 1 + 0], r, 1e-6f);
    EXPECT_EQ(p[15 * 1 + 3], 0.f);
    EXPECT_EQ(p[15 * 2 + 5], 0.f);
}

TEST_F(ShaderSceneTest, TextureParametersAreTheNamedDeclarationsOfTheEffect) {
    using namespace shadertest;
    writeEffect(tinyEffect());
    start();
    sScene scene;
    const u32 expected[] = {ALBEDO, SWITCH_A, SWITCH_B, UNREAD};
    ASSERT_EQ(scene.getTextureInfoNum(), 4u);
    for (u32 i = 0; i < 4; ++i) {
        sScene::TextureInfo* info = scene.getTextureInfo(i);
        EXPECT_STREQ(info->mName, objectName(expected[i]));
        EXPECT_EQ(info->mParameter, expected[i]);
        EXPECT_TRUE(info->mEnable);
    }
    // The count never exceeds the room given.
    sScene::TextureInfo two[2];
    EXPECT_EQ(nShaderScene::collectTextureParameters(two, 2), 2u);
    EXPECT_EQ(two[1].mParameter, u32(SWITCH_A));
}

TEST_F(ShaderSceneTest, SceneKeysAreTheHandlesOfTheirNamedObjects) {
    shaderpack::Output out;
    std::string error;
    ASSERT_TRUE(shaderpack::build("declaration tEnvironmentCube\ndeclaration tJointMatrix\nfunction FSamplerSet\n"
                                  "function FSamplerSetLinear\nfunction FLight3_2\nfunction FWindLocalPixel\n",
                                  &out, &error))
        << error;
    writeEffect(out.mfx);
    nSceneQuery::keys() = {};
    sShader2* s = start();
    auto h = [s](const char* name) { return s->makeHandle(s->findObject(name)); };
    const nSceneQuery::Keys& k = nSceneQuery::keys();
    EXPECT_EQ(k.mEnvironmentEntry, h("tEnvironmentCube"));
    EXPECT_EQ(k.mJointTextureEntry, h("tJointMatrix"));
    EXPECT_EQ(k.mSamplerSetEntry, h("FSamplerSet"));
    EXPECT_EQ(k.mSamplerSetValue[1], h("FSamplerSetLinear"));
    EXPECT_EQ(k.mLightEntry[3][2], h("FLight3_2"));
    EXPECT_EQ(k.mWindSecondPair[1], h("FWindLocalPixel"));
    EXPECT_NE(k.mEnvironmentEntry, 0u);
    // Absent names leave their keys 0.
    EXPECT_EQ(k.mSamplerSetValue[0], 0u);
    EXPECT_EQ(k.mFogEntry[0], 0u);
    delete mShader;
    mShader = nullptr;
    EXPECT_EQ(nSceneQuery::keys().mEnvironmentEntry, 0u);
}

// What an area switch asks of the render system, the resource manager's
// path hook and the unit system.
struct AreaLog {
    u32 full = 0, package = 0;
    std::vector<u8> modes;
    std::vector<std::string> paths;
    u32 cleared = 0;
};
AreaLog gArea;

TEST_F(ShaderSceneTest, AreaSwitchesWarmUpNotifyAndClearModelCaches) {
    gArea = {};
    const sShader2::WarmUpLink savedWarmUp = sShader2::sWarmUpLink;
    const sUnit::ModelLink savedModel = sUnit::sModelLink;
    sShader2::sWarmUpLink.armShaderWarmUp = [] { ++gArea.full; };
    sShader2::sWarmUpLink.armPackageWarmUp = [] { ++gArea.package; };
    sShader2::sWarmUpLink.requestShaderWarmUp = [](u8 mode) { gArea.modes.push_back(mode); };
    mRes->setPathHook([](char* path, uintptr_t) { gArea.paths.emplace_back(path); }, 0);
    auto* main = static_cast<sMain*>(sMain::DTI.newInstance());
    auto* units = static_cast<sUnit*>(sUnit::DTI.newInstance());
    ASSERT_NE(units, nullptr);
    auto* model = static_cast<cUnit*>(uShaderSceneModel::DTI.newInstance());
    ASSERT_TRUE(units->add(0, model));
    sUnit::sModelLink.baseModel = &uShaderSceneModel::DTI;
    sUnit::sModelLink.clearMaterialCache = [](cUnit*) { ++gArea.cleared; };

    startDemo();
    EXPECT_EQ(gArea.full, 1u);
    EXPECT_EQ(gArea.package, 0u);
    auto notified = [](const std::string& tail) {
        for (const std::string& p : gArea.paths)
            if (p.size() >= tail.size() && p.compare(p.size() - tail.size(), tail.size(), tail) == 0) return true;
        return false;
    };
    EXPECT_TRUE(notified("sa\\DX9\\root.arc"));

    const struct {
        const char* area;
        u32 packages, cleared;
        std::vector<u8> modes;
    } steps[] = {
        {"st101", 1, 1, {}},
        {"st101", 1, 1, {}}, // the current area: nothing
        {"e200", 2, 2, {1}},
        {"Install", 3, 3, {1}},
    };
    for (const auto& step : steps) {
        mShader->switchArea(step.area);
        EXPECT_EQ(gArea.package, step.packages) << step.area;
        EXPECT_EQ(gArea.cleared, step.cleared) << step.area;
        EXPECT_EQ(gArea.modes, step.modes) << step.area;
    }
    EXPECT_TRUE(notified("sa\\DX9\\st101.arc"));
    EXPECT_TRUE(notified("sa\\DX9\\e200.arc"));
    EXPECT_EQ(gArea.full, 1u);

    delete mShader;
    mShader = nullptr;
    delete units;
    delete main;
    mRes->setPathHook(nullptr, 0);
    sShader2::sWarmUpLink = savedWarmUp;
    sUnit::sModelLink = savedModel;
}

} // namespace

ZT_DEFINE_CLASS(uShaderSceneModel, cUnit, 0, 0);
