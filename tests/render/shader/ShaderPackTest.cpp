// The effect and package writer of the demo data: the demo source builds,
// the shader system starts on it, and each program is found by the draw
// that names its technique, variant, streams and encoding. Bad sources are
// refused with the line that is wrong.

#include "render/device/sRender.h"
#include "render/shader/nDrawProgram.h"
#include "render/shader/rShaderPackage.h"
#include "tests/render/shader/ShaderTestKit.h"
#include "tools/shaderpack/ShaderPack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::string demoSource() {
    const std::filesystem::path path = std::filesystem::path(ZT_SOURCE_DIR) / "data/shader/demo.fxs";
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ShaderPackTest : public shadertest::ShaderSystemFixture {};

TEST_F(ShaderPackTest, DemoProgramsAreFoundByTheirDraws) {
    shaderpack::Output out;
    std::string error;
    ASSERT_TRUE(shaderpack::build(demoSource(), &out, &error)) << error;
    writeEffect(out.mfx);
    writePackage("root", out.spkg);
    sShader2* s = start();
    ASSERT_NE(s->getPackage(0), nullptr);
    ASSERT_EQ(s->getPackage(0)->getRecordNum(), out.programNum);
    std::vector<nDraw::Slot> slots = defaults();
    auto h = [&](const char* name) { return s->makeHandle(s->findObject(name)); };
    const struct {
        const char* technique;
        u32 variant, encode;
        const char* layout;
        u32 record;
    } cases[] = {
        {"TStandard", 0, 0, "ILPositionUV", 0},
        {"TStandard", 1, 5, "ILPositionUV", 1},
        {"TDepthOnly", 0, 10, "ILPosition", 2},
        {"TClear", 0, 13, nullptr, 3},
        // The screen output passes: as they are, with sRGB encoding, and the
        // mip downsampling, all over the screen-quad layout.
        {"TOutput", 0, 0, "ILScreen", 4},
        {"TOutputSRGB", 0, 5, "ILScreen", 5},
        {"TDownsample", 0, 0, "ILScreen", 6},
    };
    for (const auto& c : cases) {
        const u32 streams[4] = {c.layout != nullptr ? h(c.layout) : 0, 0, 0, 0};
        const nDraw::Program* p = s->getShader(h(c.technique), c.variant, slots.data(), streams, c.encode, 0);
        EXPECT_EQ(p, s->getPackage(0)->getRecord(c.record)) << c.technique << " " << c.variant;
        if (p != nullptr) {
            EXPECT_NE(p->mpVertexShader, nullptr);
            EXPECT_NE(p->mpPixelShader, nullptr);
            EXPECT_NE(p->mpDeclaration, nullptr); // end element alone without streams
        }
    }
    // The same draw with another encoding has no program.
    const u32 streams[4] = {h("ILPositionUV"), 0, 0, 0};
    EXPECT_EQ(s->getShader(h("TStandard"), 0, slots.data(), streams, 1, 0), nullptr);
    EXPECT_EQ(s->getOutputEncode(5), s->findObject("FOutputEncodeSRGB"));
    // The screen output passes find their objects in the running effect by
    // name.
    for (const char* name : {sRender::OUTPUT_TECHNIQUE_NAME[0], sRender::OUTPUT_TECHNIQUE_NAME[1],
                             sRender::OUTPUT_CONSTANT_NAME, sRender::OUTPUT_SOURCE_NAME, sRender::MIP_SOURCE_NAME}) {
        EXPECT_NE(s->findObject(name), 0u) << name;
        EXPECT_EQ(sRender::findEffectObject(name), h(name)) << name;
    }
    EXPECT_EQ(sRender::findEffectObject("NoSuchObject"), 0u);
}

TEST(ShaderPackSourceTest, BadSourcesNameTheirLine) {
    const struct {
        const char* source;
        const char* message;
    } cases[] = {
        {"declaration a\nwhatever b\n", "line 2: unknown kind: whatever"},
        {"declaration a\ndeclaration a\n", "line 2: object defined twice: a"},
        {"vs v fffe0300 xyz\n", "line 1: not a hex token: xyz"},
        {"function f missing\n", "unknown child missing of f"},
        {"declaration d\ntechnique t d\n", "not a function: d in t"},
        {"program t 0 0 v p\n", "not a technique: t"},
        {"function f\ntechnique t f\nprogram t 0 14 v p\n", "line 3: bad variant or encoding"},
        {"cbuffer c m:5x4@0\n", "bad member m:5x4@0 of c"},
    };
    for (const auto& c : cases) {
        shaderpack::Output out;
        std::string error;
        EXPECT_FALSE(shaderpack::build(c.source, &out, &error)) << c.source;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

} // namespace
