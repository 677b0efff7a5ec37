#include "framework/ZtRandom.h"

#include <gtest/gtest.h>

#include <vector>

// Expected states and draws were produced by a short Python script written
// from the generator's definition alone (seeding: s = seed ^ 0xAC9365,
// v = 88675123, 100 mixing rounds, the last four v become x, y, z, w; step:
// the 128-bit xorshift with shifts 15, 21 and 4), not by this code.

namespace {

// The program-wide generator as static initialisation left it: it is
// constant-initialised, so even this early copy sees it seeded.
const ZtRandom kGlobalAtStart = gZtRandom;

struct SeedCase {
    u32 seed;
    u32 state[4];
    u32 draws[6];
};

const SeedCase kSeedCases[] = {
    {4357,
     {0xcab55256, 0x08501947, 0x5c500e44, 0xd9a8fda2},
     {0xbc0f4c1c, 0xb8b3e92f, 0xe676c24a, 0x4b78a701, 0x50d9fd87, 0x183fd0bc}},
    {0,
     {0x0194fd72, 0x79e6c985, 0x08dd9701, 0x41cfce91},
     {0x3910ee3a, 0x25e6e2ef, 0xea8e25b1, 0x4661189d, 0x0c8c2a77, 0x5d545ed2}},
    // The seed that cancels the first xor: s starts at 0.
    {0xAC9365,
     {0x6aa713f1, 0x047fcda0, 0x36a85a9f, 0x2b24f19b},
     {0xc64e9a0c, 0x2acbad44, 0x30920b24, 0x6645ec22, 0xe5b9fcbc, 0x1616cc01}},
    {0xFFFFFFFF,
     {0x474d11e0, 0x800c3410, 0xa9b8e1a1, 0xc1735f29},
     {0x023599dc, 0x9191ee9c, 0x456f0dab, 0x2d66ad5b, 0xef508c71, 0x8fe29b7e}},
};

class ZtRandomSeedTest : public ::testing::TestWithParam<SeedCase> {};

TEST_P(ZtRandomSeedTest, SeedGivesTheDefinedStateAndSequence) {
    const SeedCase& c = GetParam();
    ZtRandom r(c.seed);
    EXPECT_EQ(r.mX, c.state[0]);
    EXPECT_EQ(r.mY, c.state[1]);
    EXPECT_EQ(r.mZ, c.state[2]);
    EXPECT_EQ(r.mW, c.state[3]);
    for (u32 expected : c.draws) EXPECT_EQ(r.next(), expected);

    // Re-seeding an advanced generator restarts the same sequence.
    r.seed(c.seed);
    EXPECT_EQ(r.next(), c.draws[0]);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ZtRandomSeedTest, ::testing::ValuesIn(kSeedCases));

TEST(ZtRandomTest, DefaultConstructorAndProgramWideGeneratorUseSeed4357) {
    ZtRandom byDefault;
    ZtRandom explicitSeed(4357);
    EXPECT_EQ(byDefault.mX, explicitSeed.mX);
    EXPECT_EQ(byDefault.mW, explicitSeed.mW);
    ZtRandom global = kGlobalAtStart;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(global.next(), byDefault.next());
    // Seeds 0 and 0xAC9365 differ from the default and from each other.
    EXPECT_NE(ZtRandom(0).next(), ZtRandom().next());
    EXPECT_NE(ZtRandom(0xAC9365).next(), ZtRandom().next());
    EXPECT_NE(ZtRandom(0xAC9365).next(), ZtRandom(0).next());
}

TEST(ZtRandomTest, StepIsTheXorshiftOfAnyState) {
    // Hand-computed from t = x ^ (x << 15); w' = w ^ (w >> 21) ^ t ^ (t >> 4):
    // (1, 2, 3, 4): t = 0x8001, w' = 4 ^ 0x8001 ^ 0x800 = 0x8805; then
    // x = 2: t = 0x10002, w' = 0x8805 ^ 0x10002 ^ 0x1000 = 0x19807; then
    // x = 3: t = 0x18003, w' = 0x19807 ^ 0x18003 ^ 0x1800 = 0x4.
    ZtRandom r;
    r.mX = 1;
    r.mY = 2;
    r.mZ = 3;
    r.mW = 4;
    EXPECT_EQ(r.next(), 0x8805u);
    EXPECT_EQ(r.mX, 2u);
    EXPECT_EQ(r.mY, 3u);
    EXPECT_EQ(r.mZ, 4u);
    EXPECT_EQ(r.next(), 0x19807u);
    EXPECT_EQ(r.next(), 0x4u);

    // The all-zero state is a fixed point.
    ZtRandom zero;
    zero.mX = zero.mY = zero.mZ = zero.mW = 0;
    EXPECT_EQ(zero.next(), 0u);
    EXPECT_EQ(zero.next(), 0u);
}

TEST(ZtRandomTest, ACopyReplaysTheSequence) {
    ZtRandom r(12345);
    for (int i = 0; i < 7; ++i) r.next();
    ZtRandom copy = r;
    std::vector<u32> a, b;
    for (int i = 0; i < 20; ++i) a.push_back(r.next());
    for (int i = 0; i < 20; ++i) b.push_back(copy.next());
    EXPECT_EQ(a, b);
}

} // namespace
