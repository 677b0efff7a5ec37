// Render-state objects against the device's own enumeration values, written
// out by hand for each case.

#include "render/object/nDrawRenderState.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

using namespace nDraw;

namespace {

// Device enumeration values.
enum : u32 {
    CMP_NEVER = 1, CMP_LESS = 2, CMP_EQUAL = 3, CMP_LESSEQUAL = 4, CMP_GREATER = 5, CMP_ALWAYS = 8,
    SOP_KEEP = 1, SOP_ZERO = 2, SOP_REPLACE = 3, SOP_INCR = 7, SOP_DECR = 8,
    BL_ZERO = 1, BL_ONE = 2, BL_SRCALPHA = 5, BL_INVSRCALPHA = 6, BL_DESTCOLOR = 9, BL_BLENDFACTOR = 14,
    BL_INVBLENDFACTOR = 15,
    OP_ADD = 1, OP_SUBTRACT = 2, OP_MIN = 4, OP_MAX = 5,
    TF_NONE = 0, TF_POINT = 1, TF_LINEAR = 2, TF_ANISOTROPIC = 3,
    TA_WRAP = 1, TA_MIRROR = 2, TA_CLAMP = 3, TA_BORDER = 4,
};

u32 field(u32 word, u32 low, u32 count) { return (word >> low) & ((1u << count) - 1); }

// mCRC: zlib's CRC-32 inverted, over each packed word with its bytes reversed.
u32 referenceCrc(const u32* words, u32 count) {
    std::vector<u8> bytes;
    for (u32 i = 0; i < count; ++i)
        for (int b = 3; b >= 0; --b) bytes.push_back(u8(words[i] >> (8 * b)));
    return ~u32(crc32(0, bytes.data(), uInt(bytes.size())));
}

struct DepthStencilExpected {
    u32 zenable, zwrite, zfunc, stencil, twoSided, mask, writeMask;
    u32 fail, zfail, pass, func, ccwFail, ccwZfail, ccwPass, ccwFunc;
};

void expectDepthStencil(const DepthStencilState& s, const DepthStencilExpected& e) {
    const u32 p0 = s.getPacked(0), p1 = s.getPacked(1);
    EXPECT_EQ(field(p0, 0, 1), e.zenable);
    EXPECT_EQ(field(p0, 1, 1), e.zwrite);
    EXPECT_EQ(field(p0, 2, 4), e.zfunc);
    EXPECT_EQ(field(p0, 6, 1), e.stencil);
    EXPECT_EQ(field(p0, 7, 1), e.twoSided);
    EXPECT_EQ(field(p0, 8, 8), e.mask);
    EXPECT_EQ(field(p0, 16, 8), e.writeMask);
    EXPECT_EQ(field(p0, 24, 4), e.fail);
    EXPECT_EQ(field(p0, 28, 4), e.pass);
    EXPECT_EQ(field(p1, 0, 4), e.zfail);
    EXPECT_EQ(field(p1, 4, 4), e.func);
    EXPECT_EQ(field(p1, 8, 4), e.ccwFail);
    EXPECT_EQ(field(p1, 12, 4), e.ccwPass);
    EXPECT_EQ(field(p1, 16, 4), e.ccwZfail);
    EXPECT_EQ(field(p1, 20, 4), e.ccwFunc);
    EXPECT_EQ(field(p1, 24, 8), 0u);
}

TEST(nDrawDepthStencilStateTest, DescriptionsGiveTheDeviceStates) {
    struct Case {
        const char* name;
        u32 d0, d1;
        DepthStencilExpected e;
    };
    // Engine codes: comparison less-equal 3, always 7, greater 4; stencil
    // keep 0, zero 1, replace 2, increment 6, decrement 7.
    const Case cases[] = {
        {"less-equal depth, write, replace on pass, same both sides",
         1u | 2u | (3u << 2) | (1u << 6) | (0xFFu << 7) | (0x0Fu << 15),
         2u | (7u << 4) | (2u << 16) | (7u << 20),
         {1, 1, CMP_LESSEQUAL, 1, 0, 0xFF, 0x0F, SOP_KEEP, SOP_KEEP, SOP_REPLACE, CMP_ALWAYS, SOP_KEEP, SOP_KEEP,
          SOP_REPLACE, CMP_ALWAYS}},
        {"two-sided: back decrements where front increments",
         1u | (4u << 2) | (1u << 6) | (0x80u << 7) | (0x01u << 15) | (1u << 23) | (2u << 27),
         6u | (0u << 4) | (1u << 8) | (2u << 12) | (7u << 16) | (0u << 20),
         {1, 0, CMP_GREATER, 1, 1, 0x80, 0x01, SOP_ZERO, SOP_REPLACE, SOP_INCR, CMP_NEVER, SOP_ZERO, SOP_REPLACE,
          SOP_DECR, CMP_NEVER}},
        {"depth only, test off", 2u | (1u << 2), 0,
         {0, 1, CMP_LESS, 0, 0, 0, 0, SOP_KEEP, SOP_KEEP, SOP_KEEP, CMP_NEVER, SOP_KEEP, SOP_KEEP, SOP_KEEP,
          CMP_NEVER}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const u32 d[2] = {c.d0, c.d1};
        DepthStencilState s(d);
        EXPECT_EQ(s.getDescription(0), c.d0);
        EXPECT_EQ(s.getDescription(1), c.d1);
        expectDepthStencil(s, c.e);
        const u32 p[2] = {s.getPacked(0), s.getPacked(1)};
        EXPECT_EQ(s.getCRC(), referenceCrc(p, 2));
    }
}

TEST(nDrawDepthStencilStateTest, AnInvalidCodeNeverReachesANeighbouringField) {
    const u32 d[2] = {15u << 2, 15u | (15u << 4)};
    DepthStencilState s(d);
    EXPECT_EQ(field(s.getPacked(0), 6, 1), 0u); // stencil enable stays off
    EXPECT_EQ(field(s.getPacked(0), 2, 4), 0u);
    EXPECT_EQ(field(s.getPacked(1), 8, 4), SOP_KEEP);
}

TEST(nDrawBlendStateTest, DescriptionsGiveTheDeviceStates) {
    struct Case {
        const char* name;
        u32 w0;
        u8 srcAlpha, dstAlpha;
        u16 alphaOp;
        u8 masks[4];
        u32 enable, src, dst, op, srcA, dstA, opA;
    };
    // Engine factors: zero 0, one 1, source alpha 4, inverse source alpha 5,
    // destination colour 8, blend factor 11, inverse blend factor 12, 13-16
    // zero. Operations: add 0, subtract 1, minimum 3, maximum 4.
    const Case cases[] = {
        {"source alpha over inverse source alpha", 2u | (4u << 9) | (5u << 17) | (0u << 25), 1, 5, 0, {15, 15, 0, 7},
         1, BL_SRCALPHA, BL_INVSRCALPHA, OP_ADD, BL_ONE, BL_INVSRCALPHA, OP_ADD},
        {"maximum of one and one", 2u | (1u << 9) | (1u << 17) | (4u << 25), 1, 1, 4, {5, 10, 15, 0}, 1, BL_ONE,
         BL_ONE, OP_MAX, BL_ONE, BL_ONE, OP_MAX},
        {"blend factor, disabled, coverage bit", 1u | (11u << 9) | (12u << 17) | (1u << 25), 13, 8, 3, {0, 0, 0, 0},
         0, BL_BLENDFACTOR, BL_INVBLENDFACTOR, OP_SUBTRACT, BL_ZERO, BL_DESTCOLOR, OP_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        u8 desc[16] = {};
        std::memcpy(desc, &c.w0, 4);
        desc[4] = c.srcAlpha;
        desc[5] = c.dstAlpha;
        std::memcpy(desc + 6, &c.alphaOp, 2);
        std::memcpy(desc + 8, c.masks, 4);
        BlendState s(desc);
        const u32 p0 = s.getPacked(0), p1 = s.getPacked(1);
        EXPECT_EQ(field(p0, 0, 1), c.enable);
        EXPECT_EQ(field(p0, 1, 5), c.src);
        EXPECT_EQ(field(p0, 6, 5), c.dst);
        EXPECT_EQ(field(p0, 11, 3), c.op);
        EXPECT_EQ(field(p0, 14, 5), c.srcA);
        EXPECT_EQ(field(p0, 19, 5), c.dstA);
        EXPECT_EQ(field(p0, 24, 3), c.opA);
        EXPECT_EQ(field(p0, 27, 4), c.masks[0]);
        EXPECT_EQ(field(p0, 31, 1), 0u);
        EXPECT_EQ(field(p1, 0, 4), c.masks[1]);
        EXPECT_EQ(field(p1, 4, 4), c.masks[2]);
        EXPECT_EQ(field(p1, 8, 4), c.masks[3]);
        EXPECT_EQ(field(p1, 12, 20), 0u);
        EXPECT_EQ(s.getDescription() & 1, c.w0 & 1);
        const u32 p[2] = {p0, p1};
        EXPECT_EQ(s.getCRC(), referenceCrc(p, 2));
    }
}

TEST(nDrawBlendStateTest, CodesOutsideTheTablesGiveZero) {
    u8 desc[16] = {};
    const u32 w0 = 2u | (200u << 9) | (17u << 17) | (100u << 25);
    std::memcpy(desc, &w0, 4);
    desc[4] = 255;
    desc[5] = 17;
    desc[6] = 5;
    desc[8] = 0xFF; // only the low four bits are a mask
    BlendState s(desc);
    EXPECT_EQ(s.getPacked(0), 1u | (15u << 27));
}

TEST(nDrawSamplerStateTest, DescriptionsGiveTheDeviceStates) {
    struct Case {
        const char* name;
        u32 w0;
        f32 bias, minLod;
        f32 border[4];
        u32 u, v, w, mag, min, mip, aniso, maxMip, borderColour;
    };
    const Case cases[] = {
        {"trilinear, clamp, wrap, border", 7u | (2u << 8) | (0u << 11) | (3u << 14) | (8u << 17), -0.5f, 2.7f,
         {1.f, 0.5f, 0.f, 1.f}, TA_CLAMP, TA_WRAP, TA_BORDER, TF_LINEAR, TF_LINEAR, TF_LINEAR, 8, 2, 0xFFFF7F00},
        {"anisotropic by the repeated code 17", 17u | (1u << 8) | (1u << 11) | (1u << 14) | (16u << 17), 0.f, 0.f,
         {0.f, 0.f, 1.f, 0.25f}, TA_MIRROR, TA_MIRROR, TA_MIRROR, TF_LINEAR, TF_ANISOTROPIC, TF_LINEAR, 16, 0,
         0x3F0000FF},
        {"point minification with linear mip", 1u, 1.25f, 17.f, {0.f, 0.f, 0.f, 0.f}, TA_WRAP, TA_WRAP, TA_WRAP,
         TF_POINT, TF_POINT, TF_LINEAR, 0, 1, 0},
        {"an unknown filter code leaves no filter", 18u, 0.f, 0.f, {0.f, 0.f, 0.f, 0.f}, TA_WRAP, TA_WRAP, TA_WRAP,
         TF_NONE, TF_NONE, TF_NONE, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        u8 desc[32] = {};
        std::memcpy(desc, &c.w0, 4);
        std::memcpy(desc + 4, &c.bias, 4);
        std::memcpy(desc + 8, &c.minLod, 4);
        std::memcpy(desc + 16, c.border, 16);
        SamplerState s(desc);
        const u32 p0 = s.getPacked(0);
        EXPECT_EQ(field(p0, 0, 3), c.u);
        EXPECT_EQ(field(p0, 3, 3), c.v);
        EXPECT_EQ(field(p0, 6, 3), c.w);
        EXPECT_EQ(field(p0, 9, 4), c.mag);
        EXPECT_EQ(field(p0, 13, 4), c.min);
        EXPECT_EQ(field(p0, 17, 4), c.mip);
        EXPECT_EQ(field(p0, 21, 5), c.aniso);
        EXPECT_EQ(field(p0, 26, 4), c.maxMip);
        EXPECT_EQ(field(p0, 30, 2), 0u);
        EXPECT_EQ(s.getPacked(1), c.borderColour);
        u32 biasBits;
        std::memcpy(&biasBits, &c.bias, 4);
        EXPECT_EQ(s.getPacked(2), biasBits);
        const u32 p[3] = {p0, s.getPacked(1), s.getPacked(2)};
        EXPECT_EQ(s.getCRC(), referenceCrc(p, 3));
    }
}

TEST(nDrawSamplerStateTest, OutOfRangeFloatsGiveDefinedFields) {
    u8 desc[32] = {};
    const f32 minLod = 1e30f, border[4] = {-1.f, 1e20f, __builtin_nanf(""), 2.f};
    std::memcpy(desc + 8, &minLod, 4);
    std::memcpy(desc + 16, border, 16);
    SamplerState s(desc);
    // Values are truncated to integers first and keep their low bits.
    EXPECT_EQ(field(s.getPacked(0), 26, 4), 15u);
    EXPECT_EQ(s.getPacked(1), (u32(510 & 0xFF) << 24) | (u32(-255 & 0xFF) << 16) | (0xFFu << 8) | 0u);
}

TEST(nDrawRenderStateTest, EqualDescriptionsGiveEqualChecksums) {
    const u32 a[2] = {1u | (3u << 2), 0};
    const u32 b[2] = {1u | (4u << 2), 0};
    EXPECT_EQ(DepthStencilState(a).getCRC(), DepthStencilState(a).getCRC());
    EXPECT_NE(DepthStencilState(a).getCRC(), DepthStencilState(b).getCRC());
    // Created by name through the class registry: an all-zero description.
    ZtObject* o = ZtDTI::findByName("nDraw::SamplerState")->newInstance();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(static_cast<SamplerState*>(o)->getPacked(0), (1u | 1u << 3 | 1u << 6 | 1u << 9 | 1u << 13 | 1u << 17));
    static_cast<Resource*>(o)->release();
}

} // namespace
