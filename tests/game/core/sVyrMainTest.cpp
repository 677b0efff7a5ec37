#include "game/core/sVyrMain.h"
#include "game/core/sVyrRender.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtRegistry.h"
#include "platform/PlatFile.h"
#include "platform/PlatSystem.h"
#include "runtime/sApp.h"
#include "runtime/sKeyboard.h"
#include "runtime/sMouse.h"
#include "runtime/sArea.h"
#include "runtime/sCamera.h"
#include "runtime/sPad.h"
#include "runtime/sResource.h"
#include "runtime/sScene.h"
#include "runtime/sSyncPoint.h"
#include "runtime/sUnit.h"
#include "render/shader/rShaderPackage.h"
#include "render/shader/sShader2.h"
#include "tests/runtime/AppTestEnvironment.h"
#include "tools/shaderpack/ShaderPack.h"

#include "render/occluder/sOccluder.h"
#include "render/prim/sPrimitive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const char16_t kTitle[] = u"GRAVECALL 6";

class sVyrMainTest : public ::testing::Test {
protected:
    // The test folder is the folder the application starts in, and with it
    // the data folder, which holds the main system's configuration document.
    sVyrMainTest() {
        mEnv.enterFolder();
        mEnv.writeMainConfig();
        writeDemoShaders();
    }

    // The demo effect and root package, built from the data folder's source
    // as the build does for the run folder.
    void writeDemoShaders() {
        const std::filesystem::path source =
            // Absolute: the test may have entered another folder by now.
            std::filesystem::path(ZT_TEST_DATA_DIR).parent_path().parent_path() / "data/shader/demo.fxs";
        std::ifstream in(source, std::ios::binary);
        ASSERT_TRUE(in.good()) << source;
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        shaderpack::Output out;
        std::string error;
        ASSERT_TRUE(shaderpack::build(text, &out, &error)) << error;
        write(effectPath(), out.mfx);
        write(mEnv.folder() / "nativePC/sc/DX9/root.spkg", out.spkg);
    }
    std::filesystem::path effectPath() const { return mEnv.folder() / "resource/system/shader/ShaderPackage.mfx"; }
    static void write(const std::filesystem::path& path, const std::string& bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }

    // Each application starts in the test folder (an earlier one's resource
    // manager left the process in its resource folder), where it finds the
    // data folder with the shader files.
    bool init(sApp& app) {
        mEnv.enterFolder();
        return app.init(kTitle, kTitle, &sVyrMain::DTI, 0, nullptr, plat::SW_SHOWNORMAL);
    }

    AppTestEnvironment mEnv;
};

TEST_F(sVyrMainTest, TheApplicationCreatesItWithTheFrameSystems) {
    sApp app;
    ASSERT_TRUE(init(app));
    sVyrMain* main = sVyrMain::get();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(app.getMain(), main);
    EXPECT_EQ(ZtDTI::findByName("sVyrMain"), &sVyrMain::DTI);

    const char* names[] = {"sSyncPoint", "sResource", "sUnit", "sCamera", "sKeyboard", "sMouse",
                           "sPad", "sArea", "sShader2", "sScene", "sPrimitive", "sOccluder", "sVyrRender",
                           "sCapture"};
    const u32 count = sizeof(names) / sizeof(names[0]);
    ASSERT_EQ(main->getSystemCount(), count);
    for (u32 i = 0; i < count; ++i) EXPECT_STREQ(main->getSystem(i)->getDTI()->getName(), names[i]);
    EXPECT_EQ(main->getSystem(count), nullptr);
    EXPECT_EQ(sSyncPoint::get(), main->getSystem(0));
    EXPECT_GT(sSyncPoint::getRingCapacity(), 0u);
    EXPECT_EQ(sResource::get(), main->getSystem(1));
    EXPECT_EQ(sUnit::get(), main->getSystem(2));
    EXPECT_EQ(sUnit::get()->getLineNum(), sVyrMain::UNIT_LINES);
    EXPECT_EQ(sCamera::get(), main->getSystem(3));
    EXPECT_EQ(sKeyboard::get(), main->getSystem(4));
    EXPECT_EQ(sMouse::get(), main->getSystem(5));
    EXPECT_EQ(sPad::get(), main->getSystem(6));
    EXPECT_EQ(sArea::get(), main->getSystem(7));
    // The shader system runs over the demo effect and its root package.
    // The scene comes after it: its primitive meshes and texture-parameter
    // records are made from the effect.
    ASSERT_EQ(sShader2::get(), main->getSystem(8));
    ASSERT_EQ(sScene::get(), main->getSystem(9));
    EXPECT_NE(sScene::get()->getPrimitive(0), nullptr);
    EXPECT_NE(sScene::get()->getPrimitive(1), nullptr);
    EXPECT_GT(sScene::get()->getTextureInfoNum(), 0u);
    EXPECT_GT(sShader2::get()->mShaderObjectNum, 1u);
    const rShaderPackage* root = sShader2::get()->getPackage(0);
    ASSERT_NE(root, nullptr);
    EXPECT_GT(root->getRecordNum(), 0u);
    EXPECT_NE(root->getRecord(0)->mpVertexShader, nullptr) << "device shaders are created on the render device";
    // The primitive system with the game's settings, and the occlusion system.
    ASSERT_EQ(sPrimitive::get(), main->getSystem(10));
    EXPECT_EQ(sPrimitive::get()->mState, 1u);
    EXPECT_FLOAT_EQ(sPrimitive::get()->mPrimAlphaClip, 0.0005f);
    EXPECT_EQ(sPrimitive::get()->mPrimModelLtNum, 4u);
    EXPECT_EQ(sOccluder::get(), main->getSystem(11));
    EXPECT_NE(main->getBackgroundJob().mpThread, nullptr) << "the background job thread runs";
    EXPECT_NE(ZtDTI::getAllocator(&cSystem::DTI)->getAttr() & ZtAllocator::ATTR_LOCK, 0u)
        << "the shared heaps lock on every call";
    EXPECT_FLOAT_EQ(main->mMaxFps, sVyrMain::DEFAULT_FRAMERATE);

    // The systems' items reach the settings file.
    EXPECT_EQ(gZtRegistry.readString("GAME", "MouseBaseSpeed"), "2.000000");
    EXPECT_EQ(gZtRegistry.readInt("CPU", "JobThread", 0), s32(main->getJobThreadNum()));
}

TEST_F(sVyrMainTest, AMissingOrBrokenEffectIsFatal) {
    std::filesystem::remove(effectPath());
    EXPECT_EXIT(
        {
            plat::setMessageBoxQuiet(false);
            sApp app;
            init(app);
        },
        ::testing::ExitedWithCode(1), "Shader compile failed\\. system\\\\shader\\\\ShaderPackage");
    write(effectPath(), "MFX");
    EXPECT_EXIT(
        {
            plat::setMessageBoxQuiet(false);
            sApp app;
            init(app);
        },
        ::testing::ExitedWithCode(1), "Shader compile failed\\.");
}

TEST_F(sVyrMainTest, FrameRateCapFromTheSettings) {
    struct Case {
        const char* value; // null: no key
        f32 cap;
    };
    const Case cases[] = {{nullptr, 120.f}, {"60", 60.f},      {"0", 120.f},  {"-5", 120.f},
                          {"abc", 120.f},   {"VARIABLE", 120.f}, {"240", 240.f}, {"0.0001", 0.0001f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "missing");
        plat::windowhost::testReset();
        mEnv.writeConfig(c.value != nullptr ? std::string("[GRAPHICS]\nFramerate=") + c.value + "\n" : "");
        sApp app;
        ASSERT_TRUE(init(app));
        EXPECT_FLOAT_EQ(app.getMain()->mMaxFps, c.cap);
        EXPECT_GT(sApp::dragTimerPeriod(app.getMain()->mMaxFps), 0u);
    }
}

TEST_F(sVyrMainTest, TheConfigurationDocumentReachesTheMainObject) {
    // The document's cap gives way to the settings' frame rate, which is
    // read after it; properties not flagged for configuration stay.
    struct Case {
        const char* settings;
        f32 cap;
    };
    const Case cases[] = {{"[GRAPHICS]\nFramerate=90\n", 90.f}, {"", sVyrMain::DEFAULT_FRAMERATE}};
    mEnv.writeMainConfig("\t<f32 name=\"mFps\" value=\"30\"/>\r\n\t<f32 name=\"mMaxFps\" value=\"500\"/>\r\n"
                         "\t<bool name=\"mFrameWait\" value=\"true\"/>\r\n\t<bool name=\"mbUseZ\" value=\"false\"/>\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        plat::windowhost::testReset();
        mEnv.writeConfig(c.settings);
        sApp app;
        ASSERT_TRUE(init(app));
        sVyrMain* main = sVyrMain::get();
        ASSERT_NE(main, nullptr);
        EXPECT_FLOAT_EQ(main->mFps, 30.f);
        EXPECT_TRUE(main->getFrameWait());
        EXPECT_FLOAT_EQ(main->mMaxFps, c.cap);
        EXPECT_TRUE(main->mbUseZ) << "only configuration properties are read";
        // The data folder (in the engine's path form) is the folder the
        // application started in.
        char root[plat::kMaxPath] = {};
        ASSERT_TRUE(plat::mapPath(sResource::get()->mRootDirectory.c_str(), root, sizeof(root)));
        EXPECT_EQ(std::filesystem::path(root), std::filesystem::path(app.getStartFolder()));
        EXPECT_EQ(std::filesystem::path(app.getStartFolder()), mEnv.folder());
    }
}

TEST_F(sVyrMainTest, AMissingConfigurationDocumentEndsTheProgram) {
    std::filesystem::remove(mEnv.mainConfigPath());
    EXPECT_EXIT(
        {
            plat::setMessageBoxQuiet(false); // the fatal message reaches stderr
            sApp app;
            init(app);
        },
        ::testing::ExitedWithCode(1), "Failed open file\\. .*zt-app-.*vini2\\.xml -?[0-9]+");
}

TEST_F(sVyrMainTest, EachFrameRunsTheClockAndTheSystems) {
    sApp app;
    ASSERT_TRUE(init(app));
    plat::keyboard::testPress('K');
    plat::setQuitAfterFrames(4);
    EXPECT_EQ(app.run(), 0);
    plat::setQuitAfterFrames(0);
    EXPECT_EQ(sVyrMain::get()->getFrameCount(), 5u);
    EXPECT_EQ(app.getFrameCount(), 5u);
    EXPECT_TRUE(sKeyboard::get()->isOn('K'));
    EXPECT_FALSE(sKeyboard::get()->isTrigger('K')) << "pressed in the first frame, held since";
    EXPECT_GT(sVyrMain::get()->mTimer, 0u);
    // The frame clock passes sync point 0, the kick point 5, the unit
    // manager's move point 1 and its draw pass, run by the render system's
    // frame build after every system moved, point 4.
    EXPECT_EQ(sSyncPoint::get()->getCurrentPoint(), 4) << "the frame build drew the units last";
    // Every frame was kicked, built and presented.
    EXPECT_EQ(sRender::get()->getFrameCounter(), 5u);
    EXPECT_EQ(sRender::get()->getPresentedFrameNum(), 5u);
}

TEST_F(sVyrMainTest, ZeroRatesNeitherDivideByZeroNorWaitForEver) {
    mEnv.writeConfig("[GRAPHICS]\nFramerate=0\n");
    sApp app;
    ASSERT_TRUE(init(app));
    sVyrMain* main = sVyrMain::get();
    main->mFps = 0.f;
    main->move();
    EXPECT_GT(main->mFps, 0.f);
    EXPECT_GT(main->mMaxFps, 0.f);
    EXPECT_EQ(main->getFrameCount(), 1u);
    main->mMaxFps = 0.f;
    main->move();
    EXPECT_GT(main->mMaxFps, 0.f);
    EXPECT_EQ(main->getFrameCount(), 2u);
}

TEST_F(sVyrMainTest, DestructionEndsTheSystemsAndPutsTheSettingsBack) {
    {
        sApp app;
        ASSERT_TRUE(init(app));
        plat::StickyKeys sticky;
        ASSERT_TRUE(plat::settings::getStickyKeys(sticky));
        EXPECT_EQ(sticky.flags & plat::SKF_HOTKEYACTIVE, 0u) << "the keyboard took the hot keys away";
    }
    EXPECT_EQ(sMain::get(), nullptr);
    EXPECT_EQ(sKeyboard::get(), nullptr);
    EXPECT_EQ(sMouse::get(), nullptr);
    EXPECT_EQ(sSyncPoint::get(), nullptr);
    plat::StickyKeys sticky;
    ASSERT_TRUE(plat::settings::getStickyKeys(sticky));
    EXPECT_EQ(sticky, plat::settings::Originals().sticky);
}

} // namespace
