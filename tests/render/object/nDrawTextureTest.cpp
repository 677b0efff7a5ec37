// Device textures and their views on the headless device: kinds, formats
// and pitches, depth targets, named sharing, locks and read-back, and the
// release and restore around a device reset.

#include "render/object/nDrawTexture.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtMemory.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "tests/render/object/DeviceTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace nDraw;
namespace gfx = plat::gfx;
using gfx::Call;
using gfx::ObjectKind;
using gfx::SurfaceDesc;

namespace {

class nDrawTextureTest : public drawtest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        mBaseObjects = mLayer.liveTotal(mDevice);
        Device::setBackBufferSize(1280, 720);
    }
    void TearDown() override {
        // Every texture of a test is gone with its device objects.
        EXPECT_EQ(mLayer.liveTotal(mDevice), mBaseObjects);
        EXPECT_EQ(Texture::getNamedCount(), 0u);
        DeviceFixture::TearDown();
    }

    static SurfaceDesc desc(gfx::Surface* surface) {
        SurfaceDesc d;
        EXPECT_NE(surface, nullptr);
        if (surface != nullptr) EXPECT_EQ(surface->getDesc(&d), gfx::RES_OK);
        return d;
    }
    size_t calls(Call call, const void* object) {
        size_t n = 0;
        for (const auto& e : mLayer.logEntries(mDevice))
            if (e.call == call && e.object == object) ++n;
        return n;
    }

    u32 mBaseObjects = 0;
};

TEST_F(nDrawTextureTest, ARenderTargetGetsTheFullChainAndAViewPerLevel) {
    auto* t = new Texture(1280, 720, 0, 1, 39, 2, 0, nullptr, nullptr, 0);
    EXPECT_EQ(t->getKind(), Texture::KIND_2D);
    EXPECT_EQ(t->getLevelCount(), 11u);
    EXPECT_EQ(t->getGPUFormat(), u32(gfx::FMT_A8R8G8B8));
    ASSERT_NE(t->mpHandle, nullptr);
    EXPECT_EQ(t->getTexture2D()->getLevelCount(), 11u);
    ASSERT_EQ(t->mViewNum, 11u);
    EXPECT_EQ(t->mpDSV, nullptr);
    for (u32 i = 0; i < 11; ++i) {
        RenderTargetView* v = t->getRTV(i);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->mpTexture, t);
        EXPECT_EQ(v->mIndex, i);
        EXPECT_EQ(v->getWidth(), std::max(1u, 1280u >> i));
        EXPECT_EQ(v->getHeight(), std::max(1u, 720u >> i));
        EXPECT_EQ(v->mFormat, u32(gfx::FMT_A8R8G8B8));
        SurfaceDesc d = desc(v->mpHandle);
        EXPECT_EQ(d.width, v->getWidth());
        EXPECT_EQ(d.height, v->getHeight());
    }
    EXPECT_EQ(Buffer::getRegistered(Buffer::getRegisteredCount() - 1), t);
    t->release();
    EXPECT_TRUE(drawtest::checkedResults().empty());
}

// A level count past the bits of the size (as a file may give): the views of
// the deep levels are one texel wide and high.
TEST_F(nDrawTextureTest, ViewsOfLevelsPastTheSizeBitsAreOneTexel) {
    auto* t = new Texture(64, 32, 40, 1, 39, 2, 0, nullptr, nullptr, 0);
    ASSERT_EQ(t->getLevelCount(), 40u);
    ASSERT_EQ(t->mViewNum, 40u);
    for (u32 i : {0u, 5u, 6u, 31u, 32u, 33u, 39u}) {
        RenderTargetView* v = t->getRTV(i);
        ASSERT_NE(v, nullptr) << i;
        EXPECT_EQ(v->getWidth(), i < 6 ? 64u >> i : 1u) << i;
        EXPECT_EQ(v->getHeight(), i < 5 ? 32u >> i : 1u) << i;
    }
    EXPECT_EQ(t->calcPitch(64, 32, 40, t->Format).mRows, 1u);
    t->release();
}

TEST_F(nDrawTextureTest, CubeSubresourcesRunFaceByFaceLevelByLevel) {
    auto* target = new Texture(16, 16, 3, 6, 39, 2, Texture::MISC_CUBE, nullptr, nullptr, 0);
    EXPECT_EQ(target->getKind(), Texture::KIND_CUBE);
    ASSERT_EQ(target->mViewNum, 18u);
    RenderTargetView* v = target->getRTV(7); // face 2, level 1
    EXPECT_EQ(v->getWidth(), 8u);
    ASSERT_NE(v->mpHandle, nullptr);
    gfx::Surface* face = nullptr;
    ASSERT_EQ(target->getCubeTexture()->getCubeMapSurface(gfx::CUBEFACE_POSITIVE_Y, 1, &face), gfx::RES_OK);
    EXPECT_EQ(v->mpHandle, face);
    face->release();
    target->release();

    auto* managed = new Texture(16, 16, 3, 6, 39, 0, Texture::MISC_CUBE, nullptr, nullptr, 0);
    Texture::LockInfo l = managed->lock(7, 0, nullptr);
    ASSERT_NE(l.mpData, nullptr);
    const auto locks = mLayer.logEntries(mDevice);
    const gfx::LogEntry& last = locks.back();
    EXPECT_EQ(last.call, Call::LockRect);
    EXPECT_EQ(last.args[0], 1u); // level
    EXPECT_EQ(last.args[2], 2u); // face
    managed->unlock(7);
    EXPECT_EQ(mLayer.logEntries(mDevice).back().call, Call::UnlockRect);
    managed->release();
}

TEST_F(nDrawTextureTest, PitchesAndBitsPerPixel) {
    struct Case {
        u32 width, height, level, format, rowBytes, rows;
    };
    const Case cases[] = {
        {5, 5, 0, 19, 16, 2}, {5, 5, 0, 18, 8, 5},  {1, 1, 3, 1, 16, 1},  {5, 5, 0, 21, 32, 2},
        {5, 5, 2, 23, 16, 1}, {3, 7, 0, 10, 12, 7}, {3, 7, 0, 28, 8, 7}, {64, 4, 40, 39, 4, 1},
    };
    for (const Case& c : cases) {
        Texture::Pitch p = Texture::calcPitch(c.width, c.height, c.level, c.format);
        EXPECT_EQ(p.mRowBytes, c.rowBytes) << c.format;
        EXPECT_EQ(p.mRows, c.rows) << c.format;
    }
    EXPECT_EQ(Texture::getBitsPerPixel(10), 32u);
    EXPECT_EQ(Texture::getBitsPerPixel(38), 32u);
    EXPECT_EQ(Texture::getBitsPerPixel(1), 128u);
    EXPECT_EQ(Texture::getBitsPerPixel(48), 32u);
    EXPECT_EQ(Texture::getBitsPerPixel(0xFFFFFFFF), 32u);
    EXPECT_EQ(Texture::getGPUFormat(1000), u32(gfx::FMT_UNKNOWN));
}

TEST_F(nDrawTextureTest, DefaultModesAndSRGBTargets) {
    struct Case {
        u32 format, usage, misc;
        u32 miscAfter;
        bool srgb;
    };
    const Case cases[] = {
        {15, 5, 0x80, 0x80 | (10u << 12) | (10u << 20), false},
        {37, 0, 0, (15u << 12) | (11u << 20), false},
        {40, 2, 0, 0x80000 | (5u << 20), true},               // sRGB-read flag, encode 0 raised to 5
        {9, 2, 3u << 20, 0x80000 | (8u << 20), true},         // encode 3 raised to 8
        {24, 2, 0, 5u << 20, true},                           // sRGB, but not a format that reads as sRGB
        {40, 0, 0, 0, true},                                  // not a target: no change
        {40, 2, 7u << 20, 0x80000 | (7u << 20), true},        // an sRGB mode stays
        {30, 0, 2u << 12, 2u << 12, false},                   // a given decode mode stays
    };
    for (const Case& c : cases) {
        Texture t(4, 4, 1, 1, c.format, c.usage, c.misc, nullptr, nullptr, 0);
        EXPECT_EQ(t.MiscFlags, c.miscAfter) << c.format;
        EXPECT_EQ(t.isSRGB(), c.srgb) << c.format;
        EXPECT_EQ(t.getCRC(), (c.miscAfter >> 12) & 0xFF) << c.format;
    }
}

TEST_F(nDrawTextureTest, ADepthTargetWithColourViews) {
    auto* t = new Texture(32, 16, 1, 1, 15, 5, Texture::MISC_DEPTH_COLOUR, nullptr, nullptr, 0);
    EXPECT_EQ(t->getCRC(), 10u);
    EXPECT_EQ(t->getGPUFormat(), u32(gfx::FMT_D24S8));
    ASSERT_NE(t->mpHandle, nullptr);
    SurfaceDesc colour;
    ASSERT_EQ(t->getTexture2D()->getLevelDesc(0, &colour), gfx::RES_OK);
    EXPECT_EQ(colour.format, gfx::FMT_A8R8G8B8);
    EXPECT_EQ(colour.usage, u32(gfx::USAGE_RENDERTARGET));
    ASSERT_EQ(t->mViewNum, 1u);
    ASSERT_NE(t->getRTV(), nullptr);
    EXPECT_EQ(t->getRTV()->mFormat, u32(gfx::FMT_A8R8G8B8));
    EXPECT_EQ(desc(t->getRTV()->mpHandle).format, gfx::FMT_A8R8G8B8);
    ASSERT_NE(t->getDSV(), nullptr);
    EXPECT_EQ(t->getDSV()->mFormat, u32(gfx::FMT_D24S8));
    EXPECT_EQ(t->getDSV()->mWidth, 32);
    EXPECT_EQ(desc(t->getDSV()->mpHandle).format, gfx::FMT_D24S8);
    EXPECT_EQ(t->getDSV()->mMiscFlags & 0x80, 0x80u);
    t->release();

    // Without the colour flag: depth surfaces only.
    auto* plain = new Texture(32, 16, 1, 1, 15, 5, 0, nullptr, nullptr, 0);
    EXPECT_EQ(plain->mpHandle, nullptr);
    EXPECT_EQ(plain->mpRTV, nullptr);
    ASSERT_NE(plain->getDSV(), nullptr);
    EXPECT_NE(plain->getDSV()->mpHandle, nullptr);
    plain->release();
}

TEST_F(nDrawTextureTest, MultisampledTargetsLiveInTheirViews) {
    auto* t = new Texture(16, 8, 1, 1, 39, 2, 2u << 8, nullptr, nullptr, 0);
    EXPECT_EQ(t->getKind(), Texture::KIND_2D_MS);
    EXPECT_EQ(t->mpHandle, nullptr);
    ASSERT_NE(t->getRTV(), nullptr);
    SurfaceDesc d = desc(t->getRTV()->mpHandle);
    EXPECT_EQ(d.multiSampleType, gfx::MULTISAMPLE_4_SAMPLES);
    EXPECT_EQ(d.width, 16u);
    t->release();
}

TEST_F(nDrawTextureTest, NamedTexturesShareAcrossOwnersOnly) {
    Texture* a = Texture::createNamed("Bloom", "Work", 64, 32, 1, 1, 39, 2, 0);
    Texture* b = Texture::createNamed("Blur", "Work", 64, 32, 1, 1, 39, 2, 0);
    Texture* c = Texture::createNamed("Bloom", "Other", 64, 32, 1, 1, 39, 2, 0);
    Texture* d = Texture::createNamed("Bloom", "Work", 64, 32, 1, 1, 39, 2, 0);
    Texture* e = Texture::createNamed("Blur", "Second", 64, 32, 1, 1, 39, 2, 0);
    Texture* small = Texture::createNamed("Glow", "Work", 32, 32, 1, 1, 39, 2, 0);
    EXPECT_TRUE(a->isNamed());
    EXPECT_EQ(a->mpAlias, nullptr);
    EXPECT_EQ(b->mpAlias, a); // another owner, same description
    EXPECT_EQ(b->mpHandle, a->mpHandle);
    // Same owner, another name: own storage, even though Blur's target
    // offers the storage of Bloom's first one.
    EXPECT_EQ(c->mpAlias, nullptr);
    EXPECT_NE(c->mpHandle, a->mpHandle);
    EXPECT_EQ(d->mpAlias, a); // same owner, same name
    // Blur shares Bloom's first target already; its second target takes
    // Bloom's other one.
    EXPECT_EQ(e->mpAlias, c);
    EXPECT_EQ(small->mpAlias, nullptr);
    EXPECT_EQ(Texture::getNamedCount(), 6u);
    // Aliases have views of their own over the shared texture.
    ASSERT_NE(b->getRTV(), nullptr);
    EXPECT_NE(b->getRTV(), a->getRTV());
    EXPECT_EQ(b->getRTV()->mpTexture, b);
    gfx::Surface* level = nullptr;
    ASSERT_EQ(a->getTexture2D()->getSurfaceLevel(0, &level), gfx::RES_OK);
    EXPECT_EQ(b->getRTV()->mpHandle, level);
    level->release();
    // The table holds one reference each; the last outside reference takes
    // the entry with it.
    EXPECT_EQ(a->getRefCount(), 4); // creator, table, two aliases
    for (Texture* t : {b, c, d, e, small}) t->release();
    EXPECT_EQ(Texture::getNamedCount(), 1u);
    EXPECT_EQ(a->getRefCount(), 2);
    a->release();
    EXPECT_EQ(Texture::getNamedCount(), 0u);
}

TEST_F(nDrawTextureTest, AFullNamedTableCreatesTheTextureUnshared) {
    std::vector<std::string> names(Texture::NAMED_MAX);
    std::vector<Texture*> held;
    for (u32 i = 0; i < Texture::NAMED_MAX; ++i) {
        names[i] = "T" + std::to_string(i);
        held.push_back(Texture::createNamed("Owner", names[i].c_str(), 4, 4, 1, 1, 39, 0, 0));
    }
    ASSERT_EQ(Texture::getNamedCount(), Texture::NAMED_MAX);
    // Another owner would share with the first entry, but there is no room.
    Texture* extra = Texture::createNamed("Other", "T0", 4, 4, 1, 1, 39, 0, 0);
    ASSERT_NE(extra, nullptr);
    EXPECT_FALSE(extra->isNamed());
    EXPECT_EQ(extra->mpAlias, nullptr);
    EXPECT_NE(extra->mpHandle, nullptr);
    EXPECT_NE(extra->mpHandle, held[0]->mpHandle);
    EXPECT_EQ(extra->getRefCount(), 1);
    EXPECT_EQ(Texture::getNamedCount(), Texture::NAMED_MAX);
    extra->release(); // destroyed at once: no table reference to wait for
    for (Texture* t : held) t->release();
}

TEST_F(nDrawTextureTest, InitialDataIsReadWithItsSizeIntoPaddedRows) {
    mLayer.backend().setRowPadding(12);
    // 5 x 3 and 2 x 1 levels of A8R8G8B8: 20-byte rows.
    std::vector<u8> data(5 * 3 * 4 + 2 * 1 * 4);
    for (size_t i = 0; i < data.size(); ++i) data[i] = u8(i + 1);
    auto* t = new Texture(5, 3, 2, 1, 39, 0, 0, nullptr, data.data(), u32(data.size()));
    EXPECT_EQ(t->getDataSize(), data.size());
    for (u32 level = 0; level < 2; ++level) {
        Texture::LockInfo l = t->lock(level, 0, nullptr);
        ASSERT_NE(l.mpData, nullptr);
        EXPECT_EQ(l.mRowPitch, (level == 0 ? 20u : 8u) + 12u);
        const u32 w = level == 0 ? 5 : 2, h = level == 0 ? 3 : 1;
        const u8* src = data.data() + (level == 0 ? 0 : 60);
        for (u32 row = 0; row < h; ++row)
            EXPECT_EQ(std::memcmp(static_cast<u8*>(l.mpData) + row * l.mRowPitch, src + row * w * 4, w * 4), 0)
                << level << " " << row;
        t->unlock(level);
    }
    t->release();

    // One byte short: the data is refused and nothing is written.
    mLayer.clearLog(mDevice);
    auto* shortData = new Texture(5, 3, 2, 1, 39, 0, 0, nullptr, data.data(), u32(data.size() - 1));
    EXPECT_NE(shortData->mpHandle, nullptr);
    EXPECT_EQ(calls(Call::LockRect, shortData->mpHandle), 0u);
    shortData->release();
}

TEST_F(nDrawTextureTest, CubeAndVolumeDataFollowTheirOrder) {
    // Cube: 6 faces of 2 x 2 then 1 x 1, face by face.
    std::vector<u32> cube;
    for (u32 face = 0; face < 6; ++face)
        for (u32 i = 0; i < 5; ++i) cube.push_back(face * 100 + i);
    auto* c = new Texture(2, 2, 2, 6, 39, 0, Texture::MISC_CUBE, nullptr, cube.data(), u32(cube.size() * 4));
    for (u32 face = 0; face < 6; ++face) {
        Texture::LockInfo l = c->lock(face * 2 + 1, 0, nullptr);
        ASSERT_NE(l.mpData, nullptr);
        EXPECT_EQ(*static_cast<u32*>(l.mpData), face * 100 + 4) << face;
        c->unlock(face * 2 + 1);
    }
    c->release();

    // Volume 2 x 2 x 3, one level: slices at the slice pitch.
    std::vector<u32> volume(12);
    for (u32 i = 0; i < 12; ++i) volume[i] = 1000 + i;
    auto* v = new Texture(2, 2, 3, 1, 1, 39, 0, 0, nullptr, volume.data(), u32(volume.size() * 4));
    EXPECT_EQ(v->getKind(), Texture::KIND_VOLUME);
    Texture::LockInfo l = v->lock(0, 0, nullptr);
    ASSERT_NE(l.mpData, nullptr);
    EXPECT_GT(l.mSlicePitch, 2 * l.mRowPitch - 1);
    const u8* base = static_cast<const u8*>(l.mpData);
    for (u32 slice = 0; slice < 3; ++slice)
        for (u32 row = 0; row < 2; ++row)
            for (u32 x = 0; x < 2; ++x) {
                u32 value;
                std::memcpy(&value, base + slice * l.mSlicePitch + row * l.mRowPitch + x * 4, 4);
                EXPECT_EQ(value, 1000 + slice * 4 + row * 2 + x);
            }
    v->unlock(0);
    v->release();
}

TEST_F(nDrawTextureTest, RowsNeverOverrunTheLockedRow) {
    // Format 10 counts 32 bits per pixel but is 16 bits on the device: the
    // packed rows are twice what a locked row holds.
    mLayer.backend().setRowPadding(0);
    const u32 w = 4, h = 4;
    std::vector<u8> data(w * h * 4);
    for (size_t i = 0; i < data.size(); ++i) data[i] = u8(i);
    auto* t = new Texture(w, h, 1, 1, 10, 0, 0, nullptr, data.data(), u32(data.size()));
    Texture::LockInfo l = t->lock(0, 0, nullptr);
    ASSERT_NE(l.mpData, nullptr);
    ASSERT_EQ(l.mRowPitch, w * 2);
    for (u32 row = 0; row < h; ++row)
        EXPECT_EQ(std::memcmp(static_cast<u8*>(l.mpData) + row * l.mRowPitch, data.data() + row * w * 4, w * 2), 0);
    t->unlock(0);
    t->release();
}

TEST_F(nDrawTextureTest, LocksThatCannotBeServedGiveNothing) {
    auto* managed = new Texture(8, 8, 2, 1, 39, 0, 0, nullptr, nullptr, 0);
    for (u32 index : {2u, 100u, 0xFFFFFFFFu}) {
        Texture::LockInfo l = managed->lock(index, 0, nullptr);
        EXPECT_EQ(l.mpData, nullptr);
        EXPECT_EQ(l.mRowPitch, 0u);
        EXPECT_EQ(l.mSlicePitch, 0u);
        managed->unlock(index);
    }
    // Refused before reaching the device.
    EXPECT_TRUE(drawtest::checkedResults().empty());
    EXPECT_EQ(calls(Call::LockRect, managed->mpHandle), 0u);
    managed->release();

    auto* array = new Texture(8, 8, 1, 4, 39, 0, 0, nullptr, nullptr, 0);
    EXPECT_EQ(array->getKind(), Texture::KIND_2D_ARRAY);
    EXPECT_EQ(array->lock(1, 0, nullptr).mpData, nullptr);
    array->release();

    auto* target = new Texture(8, 8, 1, 1, 39, 2, 0, nullptr, nullptr, 0);
    EXPECT_EQ(target->lock(1, 0, nullptr).mpData, nullptr); // beyond the subresources
    Texture::LockInfo first = target->lock(0, 0, nullptr);
    ASSERT_NE(first.mpData, nullptr);
    // A second lock while the copy is held would lose it.
    Texture::LockInfo second = target->lock(0, 0, nullptr);
    EXPECT_EQ(second.mpData, nullptr);
    EXPECT_EQ(second.mRowPitch, 0u);
    EXPECT_EQ(target->mpLockCopy, first.mpData);
    target->unlock(0);
    EXPECT_EQ(target->mpLockCopy, nullptr);
    target->release();

    // A depth target without colour views cannot be read back.
    auto* depth = new Texture(8, 8, 1, 1, 15, 5, 0, nullptr, nullptr, 0);
    EXPECT_EQ(depth->lock(0, 0, nullptr).mpData, nullptr);
    depth->release();
}

// A temporary heap that has nothing to give.
class tEmptyHeap : public ZtAllocator {
public:
    void* allocate(u32, u32, u32, u32) override { return nullptr; }
    void* alloc(u32, u32, u32) override { return nullptr; }
    void* alloc(u32, u32) override { return nullptr; }
    void free(void*) override {}
    u32 getBlockSize(void*) override { return 0; }
};

TEST_F(nDrawTextureTest, AReadBackWithoutTemporaryMemoryGivesNothingAndLeaksNothing) {
    auto* target = new Texture(8, 8, 1, 1, 39, 2, 0, nullptr, nullptr, 0);
    tEmptyHeap empty;
    ZtAllocator* previous = ZtAllocator::getCategoryAllocator(ZtMemoryCategory::TEMPORARY);
    ZtDTI::sCategoryAllocator[ZtMemoryCategory::TEMPORARY] = &empty;
    Texture::LockInfo l = target->lock(0, 0, nullptr);
    ZtDTI::sCategoryAllocator[ZtMemoryCategory::TEMPORARY] = previous;
    EXPECT_EQ(l.mpData, nullptr);
    EXPECT_EQ(l.mRowPitch, 0u);
    EXPECT_EQ(target->mpLockCopy, nullptr);
    EXPECT_EQ(mLayer.liveCount(mDevice, ObjectKind::Texture, gfx::POOL_SYSTEMMEM), 0u);
    // The next lock works once memory is there.
    l = target->lock(0, 0, nullptr);
    EXPECT_NE(l.mpData, nullptr);
    target->unlock(0);
    target->release();
}

TEST_F(nDrawTextureTest, AReadBackCopiesTheTargetWithoutTouchingIt) {
    auto* target = new Texture(4, 2, 1, 1, 39, 2, 0, nullptr, nullptr, 0);
    ASSERT_EQ(mDevice->setRenderTarget(0, target->getRTV()->mpHandle), gfx::RES_OK);
    ASSERT_EQ(mDevice->clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF336699u, 1.0f, 0), gfx::RES_OK);
    gfx::Surface* back = nullptr;
    ASSERT_EQ(mDevice->getBackBuffer(0, 0, gfx::BACKBUFFER_TYPE_MONO, &back), gfx::RES_OK);
    ASSERT_EQ(mDevice->setRenderTarget(0, back), gfx::RES_OK);
    back->release();
    Texture::LockInfo l = target->lock(0, 0, nullptr);
    ASSERT_NE(l.mpData, nullptr);
    EXPECT_EQ(l.mRowPitch, l.mSlicePitch);
    for (u32 y = 0; y < 2; ++y)
        for (u32 x = 0; x < 4; ++x) {
            u32 texel;
            std::memcpy(&texel, static_cast<u8*>(l.mpData) + y * l.mRowPitch + x * 4, 4);
            EXPECT_EQ(texel, 0xFF336699u);
        }
    target->unlock(0);
    EXPECT_EQ(calls(Call::LockRect, target->mpHandle), 0u);
    EXPECT_EQ(calls(Call::UnlockRect, target->mpHandle), 0u);
    target->release();
}

TEST_F(nDrawTextureTest, SizesBeyondTheirWordsAreRefused) {
    struct Case {
        u32 width, height, depth, levels, arrayCount;
    };
    const Case cases[] = {
        {65536, 4, 1, 1, 1}, {4, 16384, 1, 1, 1}, {4, 4, 2048, 1, 1}, {4, 4, 1, 256, 1}, {4, 4, 1, 1, 256},
    };
    for (const Case& c : cases) {
        auto* t = new Texture(c.width, c.height, c.depth, c.levels, c.arrayCount, 39, 2, 0, nullptr, nullptr, 0);
        EXPECT_TRUE(t->isRefused()) << c.width << " " << c.height << " " << c.depth;
        EXPECT_EQ(t->getWidth(), 0u);
        EXPECT_EQ(t->mpHandle, nullptr);
        EXPECT_EQ(t->mViewNum, 0u);
        EXPECT_EQ(t->lock(0, 0, nullptr).mpData, nullptr);
        t->release();
    }
    EXPECT_TRUE(drawtest::checkedResults().empty());
    // The largest sizes the words hold are kept.
    Texture t(4, 16383, 2047, 1, 1, 39, 0, 0, nullptr, nullptr, 0);
    EXPECT_FALSE(t.isRefused());
    EXPECT_EQ(t.getHeight(), 16383u);
    EXPECT_EQ(t.getDepth(), 2047u);
    Texture wide(65535, 1, 1, 1, 39, 3, 0, nullptr, nullptr, 0);
    EXPECT_EQ(wide.getWidth(), 65535u);
}

TEST_F(nDrawTextureTest, ScreenRelativeTargetsFollowTheBackBufferAcrossAReset) {
    auto* half = new Texture(640, 360, 1, 1, 39, 2, Texture::MISC_SCREEN_RELATIVE, nullptr, nullptr, 0);
    auto* tiny = new Texture(1, 1, 1, 1, 39, 2, Texture::MISC_SCREEN_RELATIVE, nullptr, nullptr, 0);
    auto* fixed = new Texture(64, 64, 1, 1, 39, 2, 0, nullptr, nullptr, 0);
    auto* chain = new Texture(64, 64, 0, 1, 39, 2, Texture::MISC_SCREEN_RELATIVE, nullptr, nullptr, 0);
    EXPECT_FLOAT_EQ(half->mWidthScale, 0.5f);
    // The device refuses to reset while the targets hold default-pool memory.
    mParams = windowedParams(1920, 1080);
    EXPECT_NE(mDevice->reset(&mParams), gfx::RES_OK);
    resetDevice(1920, 1080, &Texture::isInNamedTable);
    EXPECT_EQ(half->getWidth(), 960u);
    EXPECT_EQ(half->getHeight(), 540u);
    ASSERT_NE(half->getRTV(), nullptr);
    EXPECT_EQ(desc(half->getRTV()->mpHandle).width, 960u);
    EXPECT_EQ(fixed->getWidth(), 64u);
    EXPECT_NE(fixed->getRTV(), nullptr);
    // Shrinking the back buffer never leaves a side of 0.
    resetDevice(8, 8);
    EXPECT_EQ(tiny->getWidth(), 1u);
    EXPECT_EQ(tiny->getHeight(), 1u);
    EXPECT_NE(tiny->mpHandle, nullptr);
    EXPECT_EQ(half->getWidth(), 4u);
    // A full chain shrinks with its size: 64 x 64 at 1280 x 720 is 1 x 1 at 8 x 8.
    EXPECT_EQ(chain->getWidth(), 1u);
    EXPECT_EQ(chain->getLevelCount(), 1u);
    EXPECT_NE(chain->mpHandle, nullptr);
    EXPECT_EQ(chain->mViewNum, 1u);
    EXPECT_TRUE(drawtest::checkedResults().empty());
    for (Texture* t : {half, tiny, fixed, chain}) t->release();
}

TEST_F(nDrawTextureTest, AliasesRestoreTheirSourceFirst) {
    Texture* a = Texture::createNamed("A", "Work", 32, 32, 1, 1, 39, 2, Texture::MISC_SCREEN_RELATIVE);
    Texture* b = Texture::createNamed("B", "Work", 32, 32, 1, 1, 39, 2, Texture::MISC_SCREEN_RELATIVE);
    ASSERT_EQ(b->mpAlias, a);
    // The alias comes before its source in the restore order here.
    Buffer::unregisterBuffer(a);
    Buffer::registerBuffer(a);
    Buffer::releaseDeviceObjects();
    EXPECT_EQ(a->mpHandle, nullptr);
    EXPECT_EQ(b->mpHandle, nullptr);
    EXPECT_EQ(b->mViewNum, 0u);
    EXPECT_EQ(b->mpAlias, a);
    mParams = windowedParams(2560, 1440);
    ASSERT_EQ(mDevice->reset(&mParams), gfx::RES_OK);
    Device::setBackBufferSize(2560, 1440);
    restoreDeviceObjects();
    ASSERT_NE(a->mpHandle, nullptr);
    EXPECT_EQ(b->mpHandle, a->mpHandle);
    EXPECT_EQ(b->getWidth(), 64u);
    ASSERT_NE(b->getRTV(), nullptr);
    EXPECT_EQ(b->getRTV()->getWidth(), 64u);
    EXPECT_EQ(a->mbLost, 0);
    b->release();
    a->release();
}

TEST_F(nDrawTextureTest, DepthViewsMadeWhileLostArePlaceholders) {
    mLayer.loseDevice(mDevice);
    auto* depth = new Texture(64, 32, 1, 1, 15, 5, 0, nullptr, nullptr, 0);
    ASSERT_NE(depth->getDSV(), nullptr);
    EXPECT_EQ(depth->getDSV()->mWidth, 64);
    SurfaceDesc d = desc(depth->getDSV()->mpHandle);
    EXPECT_EQ(d.width, 4u);
    EXPECT_EQ(d.height, 4u);
    mLayer.makeDeviceResettable(mDevice);
    resetDevice(8, 8);
    d = desc(depth->getDSV()->mpHandle);
    EXPECT_EQ(d.width, 64u);
    EXPECT_EQ(d.height, 32u);
    depth->release();
}

TEST_F(nDrawTextureTest, AFailedCreationKeepsANullHandle) {
    mLayer.failNextCreate(ObjectKind::Texture, gfx::ERR_OUTOFVIDEOMEMORY);
    auto* t = new Texture(16, 16, 1, 1, 39, 0, 0, nullptr, nullptr, 0);
    EXPECT_EQ(t->mpHandle, nullptr);
    EXPECT_EQ(t->lock(0, 0, nullptr).mpData, nullptr);
    ASSERT_EQ(drawtest::checkedResults().size(), 1u);
    EXPECT_EQ(drawtest::checkedResults()[0].text,
              "IRender->getDevice()->CreateTexture(mWidth,mHeight,mLevelCount,usage,mGPUFormatType,pool,&ptex,NULL)");
    t->release();
}

TEST_F(nDrawTextureTest, AlternateFrameTargetsMipmapAutomatically) {
    Device::setMultiGpu(true);
    Device::setAutoMipSupport(true, true);
    auto* t = new Texture(64, 64, 0, 1, 39, 2, 0, nullptr, nullptr, 0);
    EXPECT_EQ(t->mbAutoMip, 1u);
    EXPECT_EQ(t->getLevelCount(), 7u);
    EXPECT_EQ(t->getTexture2D()->getLevelCount(), 1u);
    t->release();
    auto* partial = new Texture(64, 64, 3, 1, 39, 2, 0, nullptr, nullptr, 0);
    EXPECT_EQ(partial->mbAutoMip, 0u);
    partial->release();
}

TEST_F(nDrawTextureTest, BackBufferViewsHoldTheirSurface) {
    for (bool srgb : {false, true}) {
        Device::setSRGB(srgb);
        gfx::Surface* back = nullptr;
        ASSERT_EQ(mDevice->getBackBuffer(0, 0, gfx::BACKBUFFER_TYPE_MONO, &back), gfx::RES_OK);
        auto* view = new RenderTargetView(back, 8, 8);
        // The view keeps the surface when the caller lets go of it.
        EXPECT_EQ(back->release(), 1u);
        EXPECT_EQ(view->mpTexture, nullptr);
        EXPECT_EQ(view->getWidth(), 8u);
        EXPECT_EQ(view->getHeight(), 8u);
        EXPECT_EQ(view->isSRGB(), srgb);
        EXPECT_EQ(view->mMiscFlags, srgb ? 0x500000u : 0u);
        EXPECT_EQ(view->getEncodeMode(), srgb ? 5u : 0u);
        EXPECT_EQ(view->mFormat, u32(gfx::FMT_A8R8G8B8));
        EXPECT_EQ(desc(view->mpHandle).width, 8u);
        view->release();
    }
}

TEST_F(nDrawTextureTest, PropertiesReadTheWordsAndModesWriteInPlace) {
    Texture t(24, 12, 1, 1, 40, 2, 0, nullptr, nullptr, 0);
    ZtPropertyList list;
    t.registerProperties(&list);
    const char* names[] = {"Width", "Height", "Depth", "LevelCount", "ArrayCount", "Format", "GPUFormat",
                           "MiscFlags", "SRGB", "EncodeMode", "DecodeMode", "MSAAMode"};
    ZtProperty* usage = list.find("UsageType");
    ASSERT_NE(usage, nullptr);
    u32 at = 0;
    while (list.getAt(at) != usage) ++at;
    for (const char* name : names) {
        ZtProperty* p = list.getAt(++at);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->name, name);
    }
    EXPECT_EQ(list.find("Width")->getU32(), 24u);
    list.find("Width")->setU32(99);
    EXPECT_EQ(t.getWidth(), 24u);
    EXPECT_EQ(list.find("GPUFormat")->getU32(), u32(gfx::FMT_A8R8G8B8));
    EXPECT_EQ(list.find("EncodeMode")->getU32(), 5u << 20);
    list.find("EncodeMode")->setU32(2u << 20);
    EXPECT_EQ(t.MiscFlags & 0xF00000, 2u << 20);
    ASSERT_NE(t.MiscFlags & 0x80000, 0u);
    list.find("DecodeMode")->setU32(3u << 12); // also clears the sRGB-read flag
    EXPECT_EQ(t.MiscFlags & 0xFF000, 3u << 12);
    list.find("MSAAMode")->setU32(0x300);
    EXPECT_EQ(list.find("MSAAMode")->getU32(), 0x300u);
    EXPECT_EQ(t.MiscFlags & 0xF00000, 2u << 20);
}

} // namespace

namespace {

TEST(nDrawDeviceObjectRecords, CreateObjectsWithoutADescription) {
    for (const char* name : {"nDraw::Texture", "nDraw::RenderTargetView", "nDraw::DepthStencilView",
                             "nDraw::VertexBuffer", "nDraw::IndexBuffer"}) {
        ZtDTI* record = ZtDTI::findByName(name);
        ASSERT_NE(record, nullptr) << name;
        auto* object = ztCast<Resource>(record->newInstance());
        ASSERT_NE(object, nullptr) << name;
        EXPECT_EQ(object->getRefCount(), 1) << name;
        if (auto* texture = ztCast<Texture>(object)) {
            EXPECT_EQ(texture->getWidth(), 0u);
            EXPECT_EQ(texture->mpHandle, nullptr);
            EXPECT_EQ(texture->getUsageType(), 0u);
        }
        object->release();
    }
}

} // namespace
