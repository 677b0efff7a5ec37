// Vertex and index buffers on the headless device, input layouts from
// element records, and vertex element encoding.

#include "render/object/nDrawGeometry.h"

#include "tests/render/object/DeviceTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace nDraw;
using plat::gfx::BufferDesc;
using plat::gfx::Call;
using plat::gfx::VertexElement;

namespace {

class nDrawGeometryTest : public drawtest::DeviceFixture {
protected:
    // Flags of the last logged buffer lock.
    u64 lastLockFlags() {
        u64 flags = ~0ull;
        for (const auto& e : mLayer.logEntries(mDevice))
            if (e.call == Call::LockBuffer) flags = e.args[2];
        return flags;
    }
};

TEST_F(nDrawGeometryTest, UsageTypesPickPoolAndUsageAndInitialDataIsCopied) {
    struct Case {
        u32 usage;
        u32 deviceUsage;
        plat::gfx::Pool pool;
        u64 initialLockFlags;
    };
    const Case cases[] = {
        {0, plat::gfx::USAGE_WRITEONLY, plat::gfx::POOL_MANAGED, 0},
        {1, plat::gfx::USAGE_DYNAMIC, plat::gfx::POOL_DEFAULT, plat::gfx::LOCK_DISCARD},
        {3, 0, plat::gfx::POOL_SYSTEMMEM, 0},
        {4, plat::gfx::USAGE_WRITEONLY, plat::gfx::POOL_MANAGED, 0},
    };
    std::vector<u8> data(64);
    for (size_t i = 0; i < data.size(); ++i) data[i] = u8(i * 7 + 3);
    for (const Case& c : cases) {
        auto* vb = new VertexBuffer(64, c.usage, data.data());
        ASSERT_NE(vb->mpVertexBuffer, nullptr) << c.usage;
        EXPECT_EQ(lastLockFlags(), c.initialLockFlags) << c.usage;
        BufferDesc desc;
        ASSERT_EQ(vb->mpVertexBuffer->getDesc(&desc), plat::gfx::RES_OK);
        EXPECT_EQ(desc.usage, c.deviceUsage) << c.usage;
        EXPECT_EQ(desc.pool, c.pool) << c.usage;
        EXPECT_EQ(desc.size, 64u);
        EXPECT_EQ(vb->getSize(), 64u);
        // Normal locks keep the contents.
        const u8* p = static_cast<const u8*>(vb->lock(0));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::memcmp(p, data.data(), 64), 0) << c.usage;
        vb->unlock();
        vb->release();

        auto* ib = new IndexBuffer(64, c.usage, data.data());
        ASSERT_NE(ib->mpIndexBuffer, nullptr);
        ASSERT_EQ(ib->mpIndexBuffer->getDesc(&desc), plat::gfx::RES_OK);
        EXPECT_EQ(desc.format, plat::gfx::FMT_INDEX16);
        EXPECT_EQ(desc.pool, c.pool);
        p = static_cast<const u8*>(ib->lock(0));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::memcmp(p, data.data(), 64), 0);
        ib->unlock();
        ib->release();
    }
    EXPECT_TRUE(drawtest::checkedResults().empty());
    // Released buffers give their device buffers back.
    for (plat::gfx::Pool pool : {plat::gfx::POOL_DEFAULT, plat::gfx::POOL_MANAGED, plat::gfx::POOL_SYSTEMMEM}) {
        EXPECT_EQ(mLayer.liveCount(mDevice, plat::gfx::ObjectKind::VertexBuffer, pool), 0u);
        EXPECT_EQ(mLayer.liveCount(mDevice, plat::gfx::ObjectKind::IndexBuffer, pool), 0u);
    }
}

TEST_F(nDrawGeometryTest, LockModesMatterOnlyForDynamicBuffers) {
    struct Case {
        u32 usage;
        u32 mode;
        u64 flags;
    };
    const u64 nosys = plat::gfx::LOCK_NOSYSLOCK;
    const Case cases[] = {
        {1, 3, nosys | plat::gfx::LOCK_DISCARD}, {1, 4, nosys | plat::gfx::LOCK_NOOVERWRITE}, {1, 0, nosys},
        {1, 5, nosys},                           {0, 3, nosys},                                {0, 4, nosys},
        {3, 3, nosys},
    };
    for (const Case& c : cases) {
        VertexBuffer vb(32, c.usage, nullptr);
        IndexBuffer ib(32, c.usage, nullptr);
        ASSERT_NE(vb.lock(c.mode), nullptr);
        EXPECT_EQ(lastLockFlags(), c.flags) << c.usage << " " << c.mode;
        vb.unlock();
        ASSERT_NE(ib.lock(c.mode), nullptr);
        EXPECT_EQ(lastLockFlags(), c.flags) << c.usage << " " << c.mode;
        ib.unlock();
    }
    EXPECT_TRUE(drawtest::checkedResults().empty());
}

TEST_F(nDrawGeometryTest, DynamicBuffersSurviveADeviceReset) {
    VertexBuffer dynamic(256, 1, nullptr);
    IndexBuffer dynamicIndices(128, 1, nullptr);
    VertexBuffer managed(64, 0, nullptr);
    plat::gfx::VertexBuffer* kept = managed.mpVertexBuffer;
    // The device refuses a reset while a default-pool buffer lives.
    mParams = windowedParams(16, 16);
    EXPECT_NE(mDevice->reset(&mParams), plat::gfx::RES_OK);
    resetDevice(16, 16);
    ASSERT_NE(dynamic.mpVertexBuffer, nullptr);
    ASSERT_NE(dynamicIndices.mpIndexBuffer, nullptr);
    EXPECT_EQ(managed.mpVertexBuffer, kept);
    BufferDesc desc;
    ASSERT_EQ(dynamic.mpVertexBuffer->getDesc(&desc), plat::gfx::RES_OK);
    EXPECT_EQ(desc.size, 256u);
    EXPECT_EQ(desc.pool, plat::gfx::POOL_DEFAULT);
    ASSERT_EQ(dynamicIndices.mpIndexBuffer->getDesc(&desc), plat::gfx::RES_OK);
    EXPECT_EQ(desc.size, 128u);
    EXPECT_NE(dynamic.lock(3), nullptr);
    dynamic.unlock();
}

TEST_F(nDrawGeometryTest, AFailedCreationLeavesNoBufferAndIsRetriedAfterReset) {
    mLayer.failNextCreate(plat::gfx::ObjectKind::VertexBuffer, plat::gfx::ERR_OUTOFVIDEOMEMORY);
    VertexBuffer vb(64, 1, nullptr);
    EXPECT_EQ(vb.mpVertexBuffer, nullptr);
    EXPECT_EQ(vb.lock(3), nullptr);
    vb.unlock();
    ASSERT_EQ(drawtest::checkedResults().size(), 1u);
    EXPECT_EQ(drawtest::checkedResults()[0].result, plat::gfx::ERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(drawtest::checkedResults()[0].text,
              "IRender->getDevice()->CreateVertexBuffer(size,uflag,0,pool,&mpVertexBuffer,NULL)");
    resetDevice(8, 8);
    EXPECT_NE(vb.mpVertexBuffer, nullptr);
}

// ---- Input layouts ----

using E = InputElement;

struct Expected {
    u16 offset;
    u8 type;
    u8 usage;
    u8 usageIndex;
};

void expectDeclaration(const InputLayout& layout, const std::vector<Expected>& expected, u32 stride) {
    ASSERT_TRUE(layout.isValid());
    ASSERT_EQ(layout.mDeclarationNum, expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const VertexElement& e = layout.mpDeclaration[i];
        EXPECT_EQ(e.stream, 0) << i;
        EXPECT_EQ(e.offset, expected[i].offset) << i;
        EXPECT_EQ(e.type, expected[i].type) << i;
        EXPECT_EQ(e.method, plat::gfx::DECLMETHOD_DEFAULT) << i;
        EXPECT_EQ(e.usage, expected[i].usage) << i;
        EXPECT_EQ(e.usageIndex, expected[i].usageIndex) << i;
    }
    EXPECT_EQ(layout.mpDeclaration[expected.size()], plat::gfx::kDeclEnd);
    EXPECT_EQ(layout.mStride, stride);
}

using namespace plat::gfx;

TEST(nDrawInputLayout, WorkedExamples) {
    struct Case {
        const char* name;
        std::vector<E> records;
        std::vector<Expected> expected;
        u32 stride;
    };
    const Case cases[] = {
        {"position, normal, coordinates by position",
         {E::make(1, 3, 0, 0), E::make(5, 4, 0, 12), E::make(1, 2, 0, 20)},
         {{0, DECLTYPE_FLOAT3, DECLUSAGE_POSITION, 0}, {12, DECLTYPE_SHORT4N, DECLUSAGE_NORMAL, 0},
          {20, DECLTYPE_FLOAT2, DECLUSAGE_TANGENT, 0}},
         28},
        {"adjacent floats merge",
         {E::make(1, 3, 0, 0), E::make(1, 3, 0, 12)},
         {{0, DECLTYPE_FLOAT4, DECLUSAGE_POSITION, 0}, {16, DECLTYPE_FLOAT2, DECLUSAGE_NORMAL, 0}},
         24},
        {"one half float takes a cell", {E::make(2, 1, 0, 0)}, {{0, DECLTYPE_FLOAT16_2, DECLUSAGE_POSITION, 0}}, 4},
        {"a gap makes no element", {E::make(1, 1, 0, 8)}, {{8, DECLTYPE_FLOAT1, DECLUSAGE_POSITION, 0}}, 12},
        {"three halves become four",
         {E::make(2, 3, 0, 0), E::make(3, 2, 0, 8)},
         {{0, DECLTYPE_FLOAT16_4, DECLUSAGE_POSITION, 0}, {8, DECLTYPE_SHORT2, DECLUSAGE_NORMAL, 0}},
         12},
        {"bytes: one element per four, packed colours one per component",
         {E::make(7, 4, 0, 0), E::make(10, 5, 0, 4), E::make(12, 2, 0, 12)},
         {{0, DECLTYPE_UBYTE4, DECLUSAGE_POSITION, 0}, {4, DECLTYPE_UBYTE4N, DECLUSAGE_NORMAL, 0},
          {8, DECLTYPE_UBYTE4N, DECLUSAGE_TANGENT, 0}, {12, DECLTYPE_UBYTE4N, DECLUSAGE_BINORMAL, 0},
          {16, DECLTYPE_UBYTE4N, DECLUSAGE_TEXCOORD, 0}},
         20},
        {"no records", {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputLayout layout(c.records.data(), u32(c.records.size()));
        expectDeclaration(layout, c.expected, c.stride);
        EXPECT_EQ(layout.mElementNum, c.records.size());
        if (!c.records.empty()) EXPECT_EQ(std::memcmp(layout.mpElement, c.records.data(), c.records.size() * 8), 0);
        EXPECT_EQ(layout.getCRC(), nDraw::Resource::calcCRC(c.records.data(), u32(c.records.size() * 8)));
    }
}

TEST(nDrawInputLayout, SemanticsRunThroughTheTexCoordsAndTheLastCellGivesTheFlag) {
    // 16 packed directions: one element each, the whole semantic table.
    const E records[] = {E::make(11, 15, 0, 0, 0), E::make(11, 1, 0, 60, 1)};
    InputLayout layout(records, 2);
    ASSERT_TRUE(layout.isValid());
    ASSERT_EQ(layout.mDeclarationNum, 16u);
    EXPECT_EQ(layout.mpDeclaration[3].usage, DECLUSAGE_BINORMAL);
    EXPECT_EQ(layout.mpDeclaration[4].usage, DECLUSAGE_TEXCOORD);
    EXPECT_EQ(layout.mpDeclaration[4].usageIndex, 0);
    EXPECT_EQ(layout.mpDeclaration[15].usage, DECLUSAGE_TEXCOORD);
    EXPECT_EQ(layout.mpDeclaration[15].usageIndex, 11);
    EXPECT_EQ(layout.mbLastFlag, 1);
    EXPECT_EQ(layout.mStride, 64u);
}

TEST(nDrawInputLayout, RecordsThatWouldLeaveTheTablesAreRefused) {
    struct Case {
        const char* name;
        std::vector<E> records;
    };
    const Case cases[] = {
        {"beyond the vertex map", {E::make(1, 2, 0, 252)}},
        {"largest offset", {E::make(8, 1, 0, 511)}},
        {"largest count", {E::make(1, 127, 0, 0)}},
        {"type 0", {E::make(1, 2, 0, 0), E::make(0, 4, 0, 8)}},
        {"type 15", {E::make(15, 1, 0, 0)}},
        {"type 31", {E::make(31, 4, 0, 0)}},
        {"17 elements", {E::make(11, 17, 0, 0)}},
        {"17 elements from gaps and types", {E::make(1, 64, 0, 0), E::make(2, 2, 0, 252)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputLayout layout(c.records.data(), u32(c.records.size()));
        EXPECT_FALSE(layout.isValid());
        EXPECT_EQ(layout.mElementNum, 0u);
        EXPECT_EQ(layout.mDeclarationNum, 0u);
        EXPECT_EQ(layout.mStride, 0u);
        ASSERT_NE(layout.mpDeclaration, nullptr);
        EXPECT_EQ(layout.mpDeclaration[0], plat::gfx::kDeclEnd);
    }
    // The bounds themselves are accepted.
    const E lastBytes[] = {E::make(1, 2, 0, 248)};
    EXPECT_TRUE(InputLayout(lastBytes, 1).isValid());
    const E sixteen[] = {E::make(11, 16, 0, 0)};
    EXPECT_TRUE(InputLayout(sixteen, 1).isValid());
}

TEST(nDrawInputLayout, TheClassRecordMakesAnEmptyLayout) {
    ZtObject* o = ZtDTI::findByName("nDraw::InputLayout")->newInstance();
    auto* layout = ztCast<InputLayout>(o);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->mElementNum, 0u);
    EXPECT_EQ(layout->mStride, 0u);
    layout->release();
}

// ---- Encoding ----

f32 bitsToFloat(u32 bits) {
    f32 f;
    std::memcpy(&f, &bits, 4);
    return f;
}

TEST(nDrawEncodeVertexElement, HalfFloatsAreIeeeBinary16Truncated) {
    struct Case {
        f32 value;
        u16 half;
    };
    const Case cases[] = {
        {1.0f, 0x3C00},         {-2.0f, 0xC000},           {0.5f, 0x3800},
        {65504.0f, 0x7BFF},     {65536.0f, 0x7C00},        {std::ldexp(1.0f, -14), 0x0400},
        {std::ldexp(1.0f, -24), 0x0001}, {std::ldexp(1.0f, -26), 0x0000}, {-0.0f, 0x8000},
        {bitsToFloat(0x3F801FFF), 0x3C00}, // below the next half: truncated, not rounded
        {std::numeric_limits<f32>::infinity(), 0x7C00}, {-std::numeric_limits<f32>::infinity(), 0xFC00},
        {bitsToFloat(0x7FC00000), 0x7E00}, {bitsToFloat(0x7F800001), 0x7C01},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(floatToHalf(c.value), c.half) << c.value;
        u16 out = 0;
        const E e = E::make(2, 1, 0, 0);
        EXPECT_EQ(encodeVertexElement(&out, &e, &c.value), 1u);
        EXPECT_EQ(out, c.half) << c.value;
    }
}

TEST(nDrawEncodeVertexElement, ScalarTypes) {
    struct Case {
        u32 type;
        f32 value;
        s32 stored; // as the stored integer
    };
    const Case cases[] = {
        {3, 40000.0f, 32767},  {3, -1.9f, -1},        {4, 0.0f, -32768},   {4, 32768.5f, 0},
        {5, 0.5f, 16383},      {5, -3.0f, -32767},    {6, 0.0f, -32767},   {6, 0.75f, 16383},
        {7, -128.0f, 0},       {7, 0.0f, 128},        {8, 300.0f, 255},    {8, -5.0f, 0},
        {9, 0.5f, 190},        {9, -1.0f, 0},         {10, 0.5f, 127},     {10, 2.0f, 255},
        {13, 1.0f, 127},       {13, 3.0f, 191},       {8, bitsToFloat(0x7FC00000), 0},
    };
    for (const Case& c : cases) {
        u8 vertex[16] = {};
        const f32 source[4] = {9.0f, c.value, 9.0f, 9.0f};
        const E e = E::make(c.type, 1, 1, 4);
        EXPECT_EQ(encodeVertexElement(vertex, &e, source), 1u) << c.type;
        s32 got = 0;
        if (InputLayout::getComponentBytes(c.type) == 2) {
            s16 v;
            std::memcpy(&v, vertex + 4, 2);
            got = v;
        } else {
            got = vertex[4];
        }
        EXPECT_EQ(got, c.stored) << c.type << " " << c.value;
        for (u32 i : {0u, 1u, 2u, 3u}) EXPECT_EQ(vertex[i], 0) << "written before the offset";
    }
}

TEST(nDrawEncodeVertexElement, PackedWordsAndConsumedFloats) {
    u32 out[2] = {};
    const f32 directions[6] = {-1.0f, 0.0f, 1.0f, 0.5f, 2.0f, -2.0f};
    const E direction = E::make(11, 2, 0, 0);
    EXPECT_EQ(encodeVertexElement(out, &direction, directions), 6u);
    EXPECT_EQ(out[0], 0xFF000000u | (254u << 16) | (127u << 8) | 0u);
    EXPECT_EQ(out[1], 0xFF000000u | (0u << 16) | (254u << 8) | 190u);

    const f32 colour[3] = {1.0f, 0.5f, 0.0f};
    const E packed = E::make(12, 1, 0, 0);
    EXPECT_EQ(encodeVertexElement(out, &packed, colour), 3u);
    EXPECT_EQ(out[0], 0xFF0000FFu | (127u << 8));

    const f32 rgba[8] = {0, 0, 0, 0, 1.0f, 0.0f, 0.5f, 1.0f};
    const E withAlpha = E::make(14, 1, 1, 0);
    EXPECT_EQ(encodeVertexElement(out, &withAlpha, rgba), 4u);
    EXPECT_EQ(out[0], 0xFF0000FFu | (127u << 16));

    f32 floats[3] = {};
    const f32 source[5] = {1, 2, 3, 4, 5};
    const E three = E::make(1, 3, 2, 0);
    EXPECT_EQ(encodeVertexElement(floats, &three, source), 3u);
    EXPECT_EQ(floats[0], 3.0f);
    EXPECT_EQ(floats[2], 5.0f);

    u32 untouched = 0x12345678;
    const E unknown = E::make(15, 1, 0, 0);
    EXPECT_EQ(encodeVertexElement(&untouched, &unknown, source), 0u);
    EXPECT_EQ(untouched, 0x12345678u);
}

} // namespace
