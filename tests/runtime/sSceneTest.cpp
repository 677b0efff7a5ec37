#include "runtime/sScene.h"

#include "SceneDeviceFake.h"
#include "framework/ZtRandom.h"
#include "runtime/cUnit.h"
#include "runtime/sAppItem.h"
#include "runtime/sCamera.h"
#include "tests/runtime/AppTestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

class uScenePlainProbe : public cUnit {
    ZT_OBJECT(uScenePlainProbe)
};

} // namespace

ZT_DEFINE_CLASS(uScenePlainProbe, cUnit, 0, 0);

namespace {

using Handle = u32;

// The allocator's rule written plainly: a bitmap of 64 x 28 blocks, first
// fit by row, then by block.
struct JointBitmap {
    bool used[64][28] = {};

    Handle alloc(u32 joints) {
        const u32 blocks = (joints + 11) / 12;
        if (blocks == 0 || blocks > 28) return sScene::JOINT_NONE;
        for (u32 row = 0; row < 64; ++row) {
            for (u32 p = 0; p + blocks <= 28; ++p) {
                bool free = true;
                for (u32 b = p; b < p + blocks; ++b) free = free && !used[row][b];
                if (!free) continue;
                for (u32 b = p; b < p + blocks; ++b) used[row][b] = true;
                return (blocks << 24) | (p << 12) | row;
            }
        }
        return sScene::JOINT_NONE;
    }
    void free(Handle h) {
        for (u32 b = 0; b < (h >> 24); ++b) used[h & 0xFFF][((h >> 12) & 0xFFF) + b] = false;
    }
    u32 mask(u32 row) const {
        u32 m = 0;
        for (u32 b = 0; b < 28; ++b) m |= used[row][b] ? 1u << b : 0;
        return m;
    }
};

class SceneTest : public ::testing::Test {
protected:
    SceneDeviceFake device;
};

TEST_F(SceneTest, JointAllocatorMatchesABitmapUnderRandomAllocAndFree) {
    sScene scene;
    JointBitmap reference;
    std::mt19937 random(7);
    std::vector<Handle> live;
    for (u32 step = 0; step < 6000; ++step) {
        if (live.empty() || random() % 3 != 0) {
            const u32 joints = random() % 360;
            const Handle got = scene.allocJointBlock(joints);
            ASSERT_EQ(got, reference.alloc(joints)) << "step " << step << " joints " << joints;
            if (got != sScene::JOINT_NONE) live.push_back(got);
        } else {
            const size_t i = random() % live.size();
            scene.freeJointBlock(live[i]);
            reference.free(live[i]);
            live[i] = live.back();
            live.pop_back();
        }
    }
    for (u32 row = 0; row < 64; ++row) ASSERT_EQ(scene.getJointRowMask(row), reference.mask(row)) << row;
}

TEST_F(SceneTest, JointAllocationCases) {
    sScene scene;
    EXPECT_EQ(scene.allocJointBlock(13), (2u << 24) | 0u);
    EXPECT_EQ(scene.allocJointBlock(336), (28u << 24) | 1u); // a whole row: row 0 has 2 blocks taken
    EXPECT_EQ(scene.allocJointBlock(337), sScene::JOINT_NONE);
    EXPECT_EQ(scene.allocJointBlock(0), sScene::JOINT_NONE);
    EXPECT_EQ(scene.getJointRowMask(1), sScene::JOINT_ROW_FULL);

    sScene::get()->reset();
    for (u32 i = 0; i < 28; ++i) ASSERT_EQ(scene.allocJointBlock(12), (1u << 24) | (i << 12));
    EXPECT_EQ(scene.allocJointBlock(1), (1u << 24) | 1u); // row 1, block 0
    scene.freeJointBlock((1u << 24) | (5u << 12));
    EXPECT_EQ(scene.allocJointBlock(12), (1u << 24) | (5u << 12)); // first fit reuses the hole
}

TEST_F(SceneTest, AFullTextureRefusesFurtherPalettes) {
    sScene scene;
    for (u32 row = 0; row < 64; ++row) ASSERT_EQ(scene.allocJointBlock(336), (28u << 24) | row);
    EXPECT_EQ(scene.allocJointBlock(1), sScene::JOINT_NONE);
}

TEST_F(SceneTest, HandlesOutsideTheTextureAreIgnored) {
    sScene scene;
    const Handle real = scene.allocJointBlock(12 * 28); // row 0 full
    ASSERT_EQ(real, 28u << 24);
    scene.mapJointTexture();
    ASSERT_NE(scene.getJointMapping(), nullptr);
    const Handle bad[] = {
        (1u << 24) | 64u,                 // row past the texture
        (2u << 24) | (27u << 12),         // blocks 27-28: past the row
        (0u << 24) | (3u << 12),          // no blocks
        (255u << 24) | 0u,                // count past the row
        sScene::JOINT_NONE,
    };
    for (Handle h : bad) {
        scene.freeJointBlock(h);
        EXPECT_EQ(scene.getJointWritePointer(h), nullptr) << std::hex << h;
        sScene::JointBinding binding;
        EXPECT_FALSE(scene.makeJointBinding(h, &binding)) << std::hex << h;
    }
    EXPECT_EQ(scene.getJointRowMask(0), sScene::JOINT_ROW_FULL);
    for (u32 row = 0; row < 64; ++row) EXPECT_EQ(scene.getJointWriteMark(row), 0u) << row;
    scene.unmapJointTexture();
}

TEST_F(SceneTest, OnlyTheFirstDrawOfAFrameGetsAWritePointer) {
    sScene scene;
    scene.allocJointBlock(12 * 28);
    const Handle h = scene.allocJointBlock(20); // row 1, block 0, 2 blocks
    const Handle other = scene.allocJointBlock(5); // row 1, block 2
    EXPECT_EQ(scene.getJointWritePointer(h), nullptr); // not mapped yet
    scene.mapJointTexture();
    SceneFakeTexture* current = device.fake(scene.getJointTexture(0));
    EXPECT_EQ(current->lastLockRows, 2u);
    u8* first = static_cast<u8*>(scene.getJointWritePointer(h));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, current->face[0].data() + current->pitch);
    EXPECT_EQ(scene.getJointWritePointer(h), nullptr);
    EXPECT_EQ(scene.getJointWritePointer(other), current->face[0].data() + current->pitch + 2 * 576);
    EXPECT_EQ(scene.getJointWriteMark(1), 0x5u);
    scene.unmapJointTexture();
    scene.clearJointWriteMarks();
    scene.mapJointTexture();
    EXPECT_NE(scene.getJointWritePointer(h), nullptr);
    scene.unmapJointTexture();
}

TEST_F(SceneTest, APalettePlacedBelowTheMappedRowsWaitsForTheNextFrame) {
    sScene scene;
    scene.allocJointBlock(12 * 28);
    scene.mapJointTexture(); // one row locked
    const Handle late = scene.allocJointBlock(12); // row 1
    EXPECT_EQ(scene.getJointWritePointer(late), nullptr);
    sScene::JointBinding b;
    ASSERT_TRUE(scene.makeJointBinding(late, &b));
    EXPECT_EQ(b.mPalette[0], 0u);
    scene.unmapJointTexture();
    scene.mapJointTexture();
    EXPECT_EQ(device.fake(scene.getJointTexture(0))->lastLockRows, 2u);
    EXPECT_NE(scene.getJointWritePointer(late), nullptr);
    ASSERT_TRUE(scene.makeJointBinding(late, &b));
    EXPECT_NE(b.mPalette[0], 0u);
    EXPECT_EQ(b.mPalette[2], 0u) << "the previous mapping did not cover row 1";
    scene.unmapJointTexture();
}

TEST_F(SceneTest, WithoutPalettesNothingIsMapped) {
    sScene scene;
    scene.mapJointTexture();
    EXPECT_EQ(scene.getJointMapping(), nullptr);
    for (void* t : {scene.getJointTexture(0), scene.getJointTexture(1), scene.getJointTexture(2)}) {
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(device.fake(t)->locks, 0u);
    }
    scene.unmapJointTexture();
    EXPECT_EQ(scene.getPrevJointMapping(), nullptr);
}

TEST_F(SceneTest, JointTexturesAreFloatTexturesOfTheirSize) {
    sScene scene;
    for (u32 role = 0; role < 3; ++role) {
        const SceneFakeTexture* t = device.fake(scene.getJointTexture(role));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->width, 1024u);
        EXPECT_EQ(t->height, 64u);
        EXPECT_EQ(t->format, 1u);
        EXPECT_EQ(t->usage, 0u);
    }
}

TEST_F(SceneTest, RolesRotateAndAHeldFrameKeepsThePrevious) {
    sCamera camera;
    sScene scene;
    scene.allocJointBlock(1);
    void* t[3] = {scene.getJointTexture(0), scene.getJointTexture(1), scene.getJointTexture(2)};
    scene.mapJointTexture();
    scene.unmapJointTexture();
    EXPECT_EQ(scene.getJointTexture(0), t[2]);
    EXPECT_EQ(scene.getJointTexture(1), t[0]);
    EXPECT_EQ(scene.getJointTexture(2), t[1]);

    camera.mPause = true;
    void* previous = scene.getJointTexture(1);
    for (u32 frame = 0; frame < 3; ++frame) {
        void* current = scene.getJointTexture(0);
        void* spare = scene.getJointTexture(2);
        scene.mapJointTexture();
        EXPECT_EQ(scene.getJointTexture(0), spare);
        EXPECT_EQ(scene.getJointTexture(2), current);
        EXPECT_EQ(scene.getJointTexture(1), previous) << frame;
        scene.unmapJointTexture();
    }
}

TEST_F(SceneTest, JointBlendMixesThePreviousFrameAtItsOwnPitch) {
    sCamera camera;
    sScene scene;
    scene.allocJointBlock(12 * 28);
    const Handle h = scene.allocJointBlock(12); // row 1: its offset depends on the pitch
    // The texture that becomes previous gets a wider pitch than the others.
    SceneFakeTexture* prev = device.fake(scene.getJointTexture(0));
    prev->pitch = 1024 * 16 + 512;
    prev->face[0].assign(size_t(prev->pitch) * 64, 0);
    for (u32 row = 0; row < 64; ++row) {
        for (u32 i = 0; i < 4096; ++i) {
            const f32 v = f32(row * 10000 + i);
            std::memcpy(prev->face[0].data() + size_t(row) * prev->pitch + i * 4, &v, 4);
        }
    }
    scene.mapJointTexture();
    ASSERT_EQ(scene.getJointTexture(1), prev);
    SceneFakeTexture* cur = device.fake(scene.getJointTexture(0));
    f32* out = static_cast<f32*>(scene.getJointWritePointer(h));
    ASSERT_NE(out, nullptr);
    for (u32 i = 0; i < 4096; ++i) out[i] = 1000.f;
    camera.mJointBlend = 0.25f;
    scene.allocJointBlock(12 * 28); // row 2, placed after the mapping: not blended
    scene.unmapJointTexture();
    EXPECT_FALSE(prev->locked);
    EXPECT_FALSE(cur->locked);
    for (u32 i = 0; i < 4096; i += 97) {
        f32 v;
        std::memcpy(&v, cur->face[0].data() + cur->pitch + i * 4, 4);
        EXPECT_FLOAT_EQ(v, 0.25f * f32(10000 + i) + 0.75f * 1000.f) << i;
    }
    // Rows without palettes, and rows the mapping does not cover, are left alone.
    EXPECT_EQ(cur->face[0][2 * cur->pitch], 0xCD);
    EXPECT_EQ(cur->face[0][3 * cur->pitch], 0xCD);
}

TEST_F(SceneTest, JointBindingCarriesPositionAndTaggedPalettes) {
    sScene scene;
    scene.allocJointBlock(12 * 28);
    const Handle small = scene.allocJointBlock(12 * 6); // row 1, blocks 0-5
    const Handle large = scene.allocJointBlock(12 * 7); // row 1, blocks 6-12
    sScene::JointBinding b;
    ASSERT_TRUE(scene.makeJointBinding(small, &b));
    EXPECT_EQ(b.mPalette[0], 0u); // not mapped: no palette constants
    scene.mapJointTexture();
    scene.unmapJointTexture();
    scene.mapJointTexture();
    ASSERT_TRUE(scene.makeJointBinding(large, &b));
    EXPECT_FLOAT_EQ(b.mPosition[0], 3.f / 1024.f);
    EXPECT_FLOAT_EQ(b.mPosition[1], 6.f * 12.f * 3.f / 1024.f);
    EXPECT_FLOAT_EQ(b.mPosition[2], 1.f / 64.f);
    EXPECT_EQ(b.mPalette[0] | b.mPalette[1] | b.mPalette[2], 0u); // 16 units: texture only
    ASSERT_TRUE(scene.makeJointBinding(small, &b));
    const uintptr_t at = reinterpret_cast<uintptr_t>(scene.getJointMapping()) + scene.getJointPitch();
    EXPECT_EQ(b.mPalette[0], at | 14u); // ceil(6 x 36 / 16)
    EXPECT_EQ(b.mPalette[1], at | 14u);
    EXPECT_EQ(b.mPalette[2], (reinterpret_cast<uintptr_t>(scene.getPrevJointMapping()) + scene.getJointPitch()) | 14u);
    EXPECT_EQ(b.mpCurrent, scene.getJointTexture(0));
    EXPECT_EQ(b.mpPrevious, scene.getJointTexture(1));
    scene.unmapJointTexture();
}

// ---- Units ----

TEST_F(SceneTest, RegistrationStopsAtCapacityAndUnregisterMovesTheLast) {
    sScene scene;
    std::vector<uScenePlainProbe> units(1025);
    for (auto& u : units) scene.registerUnit(&u);
    scene.registerUnit(nullptr);
    EXPECT_EQ(scene.getUnitNum(), 1024u);
    scene.unregisterUnit(&units[1024]);
    EXPECT_EQ(scene.getUnitNum(), 1024u);
    EXPECT_EQ(scene.getUnits()[1023].mpUnit, &units[1023]);
    scene.reset();
    EXPECT_EQ(scene.getUnitNum(), 0u);

    scene.registerUnit(&units[0]);
    scene.registerUnit(&units[1]);
    scene.registerUnit(&units[2]);
    EXPECT_EQ(scene.getUnits()[1].mKey >> 28, sScene::KIND_NEW);
    scene.unregisterUnit(&units[1]);
    ASSERT_EQ(scene.getUnitNum(), 2u);
    EXPECT_EQ(scene.getUnits()[0].mpUnit, &units[0]);
    EXPECT_EQ(scene.getUnits()[1].mpUnit, &units[2]);
}

TEST_F(SceneTest, UnitsOfOtherClassesAndDeadUnitsSortIntoKindNine) {
    sScene scene;
    for (u32 k = 0; k < sScene::KIND_NUM; ++k) EXPECT_EQ(scene.getKindRange(k).mCount, 0u);
    scene.move();
    for (u32 k = 0; k < sScene::KIND_NUM; ++k) EXPECT_EQ(scene.getKindRange(k).mCount, 0u);
    uScenePlainProbe a, b;
    b.setBeFlag(cUnit::STATE_KILL);
    scene.registerUnit(&a);
    scene.registerUnit(&b);
    scene.move();
    EXPECT_EQ(scene.getKindRange(sScene::KIND_NONE).mCount, 2u);
    EXPECT_EQ(scene.getKindRange(sScene::KIND_NONE).mFirst, 0u);
    for (u32 i = 0; i < 2; ++i) EXPECT_EQ(scene.getUnits()[i].mKey >> 28, sScene::KIND_NONE);
}

// ---- System textures ----

TEST_F(SceneTest, SystemTexturesHaveTheirSizesFormatsAndUsage) {
    sScene scene;
    ASSERT_EQ(device.requested.size(), 3u);
    EXPECT_EQ(device.requested[0], "system\\texture\\sysfont_AM_NOMIP");
    EXPECT_EQ(device.requested[1], "system\\texture\\DefaultCube_CM");
    EXPECT_EQ(device.requested[2], "system\\texture\\compare_BM_NOMIP");
    struct Case {
        u32 which, size, format, usage;
        bool cube;
    };
    const Case cases[] = {
        {sScene::TEXTURE_NORMAL_DECODE, 256, 39, 0x10, false}, {sScene::TEXTURE_FACE_COLOR_CUBE, 1, 39, 0x18, true},
        {sScene::TEXTURE_FACE_INDEX_CUBE, 1, 12, 0x18, true},  {sScene::TEXTURE_FACE_COORD_CUBE, 64, 12, 0x18, true},
        {sScene::TEXTURE_WHITE, 1, 39, 0, false},              {sScene::TEXTURE_GREY, 1, 39, 0, false},
        {sScene::TEXTURE_BLACK, 1, 39, 0, false},              {sScene::TEXTURE_NOISE, 32, 39, 0x10, false},
        {sScene::TEXTURE_DITHER, 4, 39, 0x10, false},
    };
    for (const Case& c : cases) {
        const SceneFakeTexture* t = device.fake(scene.getSystemTexture(c.which));
        ASSERT_NE(t, nullptr) << c.which;
        EXPECT_EQ(t->width, c.size) << c.which;
        EXPECT_EQ(t->height, c.size) << c.which;
        EXPECT_EQ(t->format, c.format) << c.which;
        EXPECT_EQ(t->usage, c.usage) << c.which;
        EXPECT_EQ(t->cube, c.cube) << c.which;
        EXPECT_EQ(t->locks, c.cube ? 6u : 1u) << c.which;
    }
    // The file textures are held with an extra reference.
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(device.fake(scene.getSystemTexture(sScene::TEXTURE_SYSTEM_FONT + i))->refs, 2u);
}

TEST_F(SceneTest, GeneratedTexelsReadBack) {
    sScene scene;
    auto texel = [&](u32 which, u32 face, u32 x, u32 y) {
        return device.fake(scene.getSystemTexture(which))->texel(face, x, y);
    };
    // Normal decode: the disk's centre and a corner outside it.
    EXPECT_EQ(texel(sScene::TEXTURE_NORMAL_DECODE, 0, 128, 128), 0xFF8080FEu);
    EXPECT_EQ(texel(sScene::TEXTURE_NORMAL_DECODE, 0, 0, 0), 0xFF000001u);
    // The whole table against the formula worked in double precision.
    u32 mismatches = 0;
    for (u32 y = 0; y < 256; ++y) {
        for (u32 x = 0; x < 256; ++x) {
            const double ex = x / 255.0 * 4 - 2, ey = y / 255.0 * 4 - 2, f = ex * ex + ey * ey;
            const double s = f <= 4 ? std::sqrt(1 - f / 4) : 0;
            const long r = f <= 4 ? long(std::floor((ex * s * 0.5 + 0.5) * 255)) : 0;
            const long g = f <= 4 ? long(std::floor((ey * s * 0.5 + 0.5) * 255)) : 0;
            const long b = long(std::floor(((1 - f / 2) * 0.5 + 0.5) * 255));
            const u32 want = 0xFF000000u | (u32(r & 0xFF) << 16) | (u32(g & 0xFF) << 8) | u32(b & 0xFF);
            const u32 got = texel(sScene::TEXTURE_NORMAL_DECODE, 0, x, y);
            // Single and double precision may part at a floor boundary.
            for (u32 sh = 0; sh < 24; sh += 8) {
                const int d = int((got >> sh) & 0xFF) - int((want >> sh) & 0xFF);
                if (d != 0 && d != 1 && d != -1 && d != 255 && d != -255) ++mismatches;
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);

    ZtRandom random(12345);
    for (u32 i = 0; i < 1024; ++i) {
        const u32 g = (random.next() >> 8) & 0xFF;
        ASSERT_EQ(texel(sScene::TEXTURE_NOISE, 0, i % 32, i / 32), g * 0x01010101u) << i;
    }
    const u8 dither[4][4] = {{8, 200, 56, 248}, {136, 72, 184, 120}, {40, 232, 24, 216}, {168, 104, 152, 88}};
    for (u32 r = 0; r < 4; ++r) {
        for (u32 c = 0; c < 4; ++c) EXPECT_EQ(texel(sScene::TEXTURE_DITHER, 0, c, r), dither[r][c] * 0x01010101u);
    }
    EXPECT_EQ(texel(sScene::TEXTURE_WHITE, 0, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(texel(sScene::TEXTURE_GREY, 0, 0, 0), 0xFF808080u);
    EXPECT_EQ(texel(sScene::TEXTURE_BLACK, 0, 0, 0), 0u);
    const u32 colour[6] = {0xFF0000, 0xFF0000, 0xFF00, 0xFF00, 0xFF, 0xFF};
    const u32 index[6][2] = {{0, 0}, {21845, 0}, {43690, 0}, {0, 32767}, {21845, 32767}, {43690, 32767}};
    for (u32 f = 0; f < 6; ++f) {
        EXPECT_EQ(texel(sScene::TEXTURE_FACE_COLOR_CUBE, f, 0, 0), colour[f]) << f;
        EXPECT_EQ(texel(sScene::TEXTURE_FACE_INDEX_CUBE, f, 0, 0), index[f][0] | (index[f][1] << 16)) << f;
        EXPECT_EQ(texel(sScene::TEXTURE_FACE_COORD_CUBE, f, 0, 0), 0u);
        EXPECT_EQ(texel(sScene::TEXTURE_FACE_COORD_CUBE, f, 63, 63), 0xFFFFFFFFu);
        EXPECT_EQ(texel(sScene::TEXTURE_FACE_COORD_CUBE, f, 1, 62), 1040u | (64494u << 16));
    }
}

TEST_F(SceneTest, AMissingFileGeneratesNothingAndAFailedLockLeavesTexturesUnfilled) {
    bool meshes = false;
    device.missingFile = "system\\texture\\DefaultCube_CM";
    sScene::sDeviceLink.createPrimitive = [](u32, const ZtVector3*, u32, bool) -> void* {
        return reinterpret_cast<void*>(uintptr_t(16));
    };
    {
        sScene scene;
        for (u32 i = 0; i < sScene::TEXTURE_SYSTEM_FONT; ++i) EXPECT_EQ(scene.getSystemTexture(i), nullptr) << i;
        meshes = scene.getPrimitive(0) != nullptr && scene.getPrimitive(1) != nullptr;
        EXPECT_EQ(device.requested.size(), 2u); // stops at the missing file
    }
    EXPECT_TRUE(meshes);
    device.missingFile.clear();
    device.failLocks = true;
    sScene scene;
    const SceneFakeTexture* t = device.fake(scene.getSystemTexture(sScene::TEXTURE_WHITE));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->texel(0, 0, 0), 0xCDCDCDCDu);
}

TEST_F(SceneTest, PrimitivePositionsLieOnTheUnitSphere) {
    ZtVector3 lit[24], plain[24];
    sScene::makePrimitivePositions(true, lit);
    sScene::makePrimitivePositions(false, plain);
    for (u32 i = 0; i < 24; ++i) {
        EXPECT_NEAR(std::sqrt(lit[i].x * lit[i].x + lit[i].y * lit[i].y + lit[i].z * lit[i].z), 1.0, 1e-6) << i;
    }
    EXPECT_FLOAT_EQ(lit[0].x, -0.70710677f);
    EXPECT_FLOAT_EQ(lit[0].y, -0.70710677f);
    EXPECT_FLOAT_EQ(lit[12].z, -1.f);
    // The plain base meets at the centre, which stays where it is.
    for (u32 t = 0; t < 4; ++t) {
        const ZtVector3& c = plain[12 + t * 3 + 2];
        EXPECT_EQ(c.x * c.x + c.y * c.y + c.z * c.z, 0.f);
    }
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(plain[i].x, lit[i].x);
}

TEST_F(SceneTest, TextureHooksAnswerTheOptionValues) {
    sScene scene;
    EXPECT_EQ(scene.getTextureLevelBias("a\\b"), 0);
    EXPECT_EQ(scene.getTextureSmallLevelDrop("a\\b"), 1);
    scene.mTextureDetail = 2;
    scene.mTextureMipLimit = 0;
    EXPECT_EQ(scene.getTextureLevelBias("a\\b"), 2);
    EXPECT_EQ(scene.getTextureSmallLevelDrop("a\\b"), 0);
    const sScene::GroupName* names = scene.getGroupNames32();
    u32 n = 0;
    for (; names[n].mpName != nullptr; ++n) EXPECT_EQ(names[n].mValue, 1u << n);
    EXPECT_EQ(n, 32u);
    EXPECT_STREQ(names[31].mpName, "GROUP_31");
    EXPECT_STREQ(scene.getGroupNames8()[7].mpName, "GROUP_7");
    EXPECT_EQ(scene.getGroupNames8()[8].mpName, nullptr);
}

TEST_F(SceneTest, TextureInfosStopAtTheTable) {
    static const char* const kNames[] = {"tA", "tB"};
    // A shader system that offers 200 texture parameters.
    sScene::sDeviceLink.collectTextureParameters = [](sScene::TextureInfo* infos, u32 capacity) -> u32 {
        u32 n = 0;
        for (; n < 200 && n < capacity; ++n) {
            infos[n].mName = kNames[n % 2];
            infos[n].mParameter = n;
        }
        return n;
    };
    sScene scene;
    EXPECT_EQ(scene.getTextureInfoNum(), sScene::TEXTURE_INFO_MAX);
    EXPECT_EQ(scene.getTextureInfo(127)->mParameter, 127u);
    EXPECT_EQ(scene.getTextureInfo(128), nullptr);
    EXPECT_TRUE(scene.getTextureInfo(5)->mEnable);
}

TEST_F(SceneTest, TheInstanceIsPublishedAndTheDestructorReleasesDeviceObjects) {
    {
        sScene scene;
        EXPECT_EQ(sScene::get(), &scene);
    }
    EXPECT_EQ(sScene::get(), nullptr);
    // Three joint textures, nine generated and three file textures.
    EXPECT_EQ(device.releases, 15u);
}

} // namespace

namespace {

TEST(SceneOptionTest, TextureOptionsAreGraphicsItemsBoundToTheScene) {
    AppTestEnvironment env;
    SceneDeviceFake device;
    sApp app;
    sScene scene;
    const s32 detail = app.findItem("TextureDetail", sApp::GROUP_GRAPHICS);
    const s32 limit = app.findItem("TextureMipLimite", sApp::GROUP_GRAPHICS);
    ASSERT_GE(detail, 0);
    ASSERT_GE(limit, 0);
    char text[sApp::Item::TEXT_SIZE];
    app.getItem(u32(detail))->toText(text, sizeof text);
    EXPECT_STREQ(text, "HIGH");
    scene.mTextureDetail = 2;
    app.getItem(u32(detail))->toText(text, sizeof text);
    EXPECT_STREQ(text, "LOW");
    EXPECT_EQ(scene.getTextureLevelBias("x"), 2);
}

} // namespace
