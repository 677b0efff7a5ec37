// The shader system over a tiny effect and hand-built packages: object ids
// and default slots, reference pairs, draw keys checked against independent
// references (zlib's CRC, FNV-1 from its definition), program lookup with
// conflicts, reference substitution and fallback, and the fatal paths.

#include "render/object/nDrawRasterizerState.h"
#include "render/object/nDrawRenderState.h"
#include "render/shader/nDrawProgram.h"
#include "render/shader/rShader2.h"
#include "render/shader/rShaderPackage.h"
#include "runtime/cArea.h"
#include "runtime/sArea.h"
#include "tests/render/shader/ShaderTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace shadertest;

// Areas whose folder names the shader system follows.
class aShdStage : public cArea {
    ZT_OBJECT(aShdStage)
};
class aShdViewer : public cArea {
    ZT_OBJECT(aShdViewer)

public:
    const char* getFolderName() override { return "Viewer"; }
};
class aShdNameless : public cArea {
    ZT_OBJECT(aShdNameless)

public:
    const char* getFolderName() override { return nullptr; }
};

} // namespace

ZT_DEFINE_CLASS(aShdStage, cArea, 0, 0);
ZT_DEFINE_CLASS(aShdViewer, cArea, 0, 0);
ZT_DEFINE_CLASS(aShdNameless, cArea, 0, 0);

namespace {

class sShader2Test : public ShaderSystemFixture {
public:
    // The key list of `technique`'s variant for `slots`, or empty.
    std::vector<u32> list(u32 technique, u32 variant, const std::vector<nDraw::Slot>& slots, u32 encode = 3,
                          const u32* streams = nullptr) {
        std::vector<u32> out;
        EXPECT_TRUE(mShader->buildKeyList(mShader->getVariant(handle(technique), variant), slots.data(), streams,
                                          encode, &out));
        return out;
    }
    std::pair<u32, u32> keyOf(const std::vector<u32>& words) { return {referenceKey(words), referenceCheck(words)}; }
};

constexpr u32 HASH_MASK = 0xFFFFF000u;

TEST_F(sShader2Test, SetsIdsChildListsAndDefaultSlots) {
    writeEffect(tinyEffect());
    sShader2* s = start();
    ASSERT_EQ(s->mShaderObjectNum, u32(OBJECT_NUM));
    EXPECT_EQ(cShaderTable::get(), s);
    EXPECT_EQ(sShader2::get(), s);
    for (u32 i = 1; i < OBJECT_NUM; ++i) {
        EXPECT_EQ(s->mpShaderId[i].mWord & 0xFFFFF, nameHash(objectName(i))) << objectName(i);
        EXPECT_EQ(s->makeHandle(i), handle(i));
        // Any index part: the object of the hash.
        EXPECT_EQ(s->findHandle((nameHash(objectName(i)) << 12) | 0xABC), handle(i));
    }
    // Hashes below and above every object's, and one between, find nothing.
    std::vector<u32> hashes;
    for (u32 i = 1; i < OBJECT_NUM; ++i) hashes.push_back(nameHash(objectName(i)));
    std::sort(hashes.begin(), hashes.end());
    if (hashes.front() > 0) EXPECT_EQ(s->findHandle((hashes.front() - 1) << 12), 0u);
    if (hashes.back() < 0xFFFFF) EXPECT_EQ(s->findHandle((hashes.back() + 1) << 12), 0u);
    EXPECT_EQ(s->findHandle((hashes[3] + 1) << 12), hashes[4] == hashes[3] + 1 ? s->findHandle(hashes[4] << 12) : 0u);

    // FMain lists its function child first: one function child, one other.
    const nDraw::ShaderId& main = s->mpShaderId[F_MAIN];
    EXPECT_EQ((main.mWord >> 20) & 63, 1u);
    EXPECT_EQ(main.mWord >> 26, 1u);
    EXPECT_EQ(main.mpChild[0], F_LIGHT);
    EXPECT_EQ(main.mpChild[1], SWITCH_B);
    EXPECT_EQ(s->mpShaderId[SWITCH_A].mWord >> 20, 0u);

    const nDraw::Slot* d = s->mpDefaultSlot;
    const rShader2* e = s->getEffect();
    // Constant blocks: the block's bytes, 16-byte aligned (a copy when the
    // file placed them elsewhere).
    const u8* fileBlock = e->at(e->word(u32(e->getObject(CB_SCENE) - e->getImage()) + 36));
    EXPECT_EQ(d[CB_SCENE].mValue & 15, 0u);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(d[CB_SCENE].mValue), fileBlock, 80), 0);
    EXPECT_EQ(d[CB_PACKED].mValue & 15, 0u);
    EXPECT_EQ(s->getBlockSize(CB_SCENE), 80u);
    EXPECT_EQ(s->getBlockSize(CB_PACKED), 64u);
    EXPECT_EQ(d[F_MAIN].mValue, reinterpret_cast<uintptr_t>(e->getObject(F_MAIN)));
    EXPECT_EQ(d[F_MAIN].mHandle, u32(F_MAIN));
    EXPECT_EQ(d[T_MAIN].mValue, reinterpret_cast<uintptr_t>(e->getObject(T_MAIN)));
    EXPECT_EQ(d[ALBEDO].mValue, 0u);
    auto kind = [&](u32 i) { return reinterpret_cast<nDraw::Resource*>(d[i].mValue)->getDTI(); };
    EXPECT_EQ(kind(LINEAR), &nDraw::SamplerState::DTI);
    EXPECT_EQ(kind(SS_SHADOW), &nDraw::SamplerState::DTI);
    EXPECT_EQ(kind(BS_OPAQUE), &nDraw::BlendState::DTI);
    EXPECT_EQ(kind(DS_LESS), &nDraw::DepthStencilState::DTI);
    ASSERT_EQ(kind(RS_SOLID), &nDraw::RasterizerState::DTI);
    EXPECT_EQ(reinterpret_cast<nDraw::RasterizerState*>(d[RS_SOLID].mValue)->mState[0] & 0xFF,
              nDraw::RasterizerState::FILL_SOLID);
    ASSERT_EQ(kind(IL_POS), &nDraw::InputLayout::DTI);
    EXPECT_EQ(reinterpret_cast<nDraw::InputLayout*>(d[IL_POS].mValue)->mElementNum, 2u);

    EXPECT_EQ(s->getOutputEncode(0), u32(F_ENCODE_NONE));
    EXPECT_EQ(s->getOutputEncode(13), 0u);

    // The reference pair: FLightSimple stands in for FLight.
    ASSERT_EQ(s->getReferencePairNum(), 1u);
    const sShader2::ReferencePair& pair = s->getReferencePair(0);
    EXPECT_EQ(pair.mSlot, u32(F_LIGHT));
    EXPECT_EQ(pair.mValue, d[F_LIGHT_SIMPLE].mValue);
    EXPECT_EQ(pair.mHandle, ((handle(F_LIGHT_SIMPLE) ^ handle(F_LIGHT)) & HASH_MASK) | F_LIGHT_SIMPLE);
}

TEST_F(sShader2Test, PlatformNamesAndRf) {
    writeEffect(tinyEffect());
    sShader2* s = start();
    const char* expected[] = {"DX9", "DX9", "DX9", "DX10", "DX101", "DX11", "X360", "PS3", "Undefined"};
    for (s32 id = 0; id < 9; ++id) EXPECT_STREQ(s->getPlatformName(id), expected[id]);
    EXPECT_STREQ(s->getPlatformName(-1), "DX9");
    EXPECT_STREQ(s->getRf(), "rf");
}

TEST_F(sShader2Test, MissingEffectIsFatal) {
    // Threads of the resource manager run: the child process starts afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(start(), ::testing::ExitedWithCode(1), "Shader compile failed\\. system\\\\shader\\\\ShaderPackage");
}

TEST_F(sShader2Test, CorruptEffectIsFatal) {
    // Threads of the resource manager run: the child process starts afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string bytes = tinyEffect();
    bytes[4] = 0x36; // version
    writeEffect(bytes);
    EXPECT_EXIT(start(), ::testing::ExitedWithCode(1), "Shader compile failed\\.");
}

TEST_F(sShader2Test, EffectsThatDoNotFitTheTablesAreFatal) {
    // Threads of the resource manager run: the child process starts afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A child index beyond the object table.
    {
        EffectOptions o;
        o.lightChildren = {u16(OBJECT_NUM + 5)};
        writeEffect(tinyEffect(o));
        EXPECT_EXIT(start(), ::testing::ExitedWithCode(1), "Shader compile failed\\.");
    }
    // 64 other children of one function: beyond the 6-bit count.
    {
        EffectOptions o;
        o.lightChildren.assign(63, SWITCH_B);
        writeEffect(tinyEffect(o));
        EXPECT_EXIT(start(), ::testing::ExitedWithCode(1), "Shader compile failed\\.");
        o.lightChildren.pop_back(); // 63 fit
        writeEffect(tinyEffect(o));
        start();
        EXPECT_EQ(mShader->mpShaderId[F_LIGHT].mWord >> 26, 63u);
    }
}

TEST_F(sShader2Test, DuplicateNameHashIsFatal) {
    // Threads of the resource manager run: the child process starts afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EffectOptions o;
    o.duplicateName = true;
    writeEffect(tinyEffect(o));
    EXPECT_EXIT(start(), ::testing::ExitedWithCode(1), "Shader object id conflict\\. bSwitchA : bSwitchA");
}

TEST_F(sShader2Test, KeyListsWrittenByHand) {
    writeEffect(tinyEffect());
    start();
    const u32 fMain = handle(F_MAIN) & HASH_MASK;
    const u32 fLight = handle(F_LIGHT) & HASH_MASK;
    std::vector<nDraw::Slot> slots = defaults();
    // Default functions: the encoding and the bound function's hash only.
    EXPECT_EQ(list(T_MAIN, 0, slots), (std::vector<u32>{3, fMain}));
    // A switch nobody reads changes nothing.
    slots[UNREAD].mHandle = 0x77;
    EXPECT_EQ(list(T_MAIN, 0, slots), (std::vector<u32>{3, fMain}));
    // Switches read: FLight's (a function child, walked first), then FMain's.
    slots[SWITCH_B].mHandle = 0x66;
    slots[SWITCH_A].mHandle = 0x55;
    EXPECT_EQ(list(T_MAIN, 0, slots), (std::vector<u32>{3, fMain, 0x55, 0x66}));
    // Streams come first with their number; the encoding follows.
    const u32 streams[4] = {handle(IL_POS), 0, handle(IL_POS) | 0xF00, 0};
    const u32 il = handle(IL_POS) & HASH_MASK;
    EXPECT_EQ(list(T_MAIN, 0, slots, 11, streams), (std::vector<u32>{il | 0, il | 2, 11, fMain, 0x55, 0x66}));
    // Variant 1: slot 0 (FMain) then slot 3 (FLight).
    EXPECT_EQ(list(T_MAIN, 1, slots), (std::vector<u32>{3, fMain, 0x55, 0x66, fLight, 0x55}));
    // FLight's slot holding FLightSimple: that handle's hash part, no children.
    slots = defaults();
    const u32 simple = ((handle(F_LIGHT_SIMPLE) ^ handle(F_LIGHT)) & HASH_MASK) | F_LIGHT_SIMPLE;
    slots[F_LIGHT].mHandle = simple;
    EXPECT_EQ(list(T_MAIN, 0, slots), (std::vector<u32>{3, fMain, simple & HASH_MASK}));

    // Key and check against the references.
    slots[SWITCH_B].mHandle = 0x1234;
    const std::vector<u32> words = list(T_MAIN, 0, slots, 5, streams);
    u32 key = 0, check = 0;
    ASSERT_TRUE(mShader->buildDrawKey(mShader->getVariant(handle(T_MAIN), 0), slots.data(), streams, 5, &key, &check));
    EXPECT_EQ(key, referenceKey(words));
    EXPECT_EQ(check, referenceCheck(words));
}

TEST(sShader2KeyTest, KeyIsFnv1AndCheckIsInvertedZlibCrc) {
    // The reference itself against published FNV-1 (32-bit) vectors.
    auto bytes = [](const char* t) { return std::vector<u8>(t, t + std::strlen(t)); };
    EXPECT_EQ(fnv1(bytes("")), 0x811C9DC5u);
    EXPECT_EQ(fnv1(bytes("a")), 0x050C5D7Eu);
    EXPECT_EQ(fnv1(bytes("foobar")), 0x31F0B262u);
    // An empty list is the offset basis; words whose XOR with 0x14DA14DA
    // spell bytes hash as those bytes.
    EXPECT_EQ(sShader2::hashKey(nullptr, 0), 0x811C9DC5u);
    auto spell = [](const char* t) {
        std::vector<u32> words;
        for (size_t i = 0; t[i] != 0; i += 4)
            words.push_back((u32(u8(t[i])) | u32(u8(t[i + 1])) << 8 | u32(u8(t[i + 2])) << 16 | u32(u8(t[i + 3])) << 24) ^
                            0x14DA14DAu);
        return words;
    };
    for (const char* t : {"foob", "foobarba", "chongo was here!"}) {
        const std::vector<u32> w = spell(t);
        EXPECT_EQ(sShader2::hashKey(w.data(), u32(w.size())), fnv1(bytes(t))) << t;
    }
    const std::vector<u32> w{0x01020304, 0xA0B0C0D0, 0, 0xFFFFFFFF};
    EXPECT_EQ(sShader2::checkKey(w.data(), 4), referenceCheck(w));
    EXPECT_EQ(sShader2::checkKey(nullptr, 0), 0xFFFFFFFFu);
}

TEST_F(sShader2Test, CyclesAndFullListsGiveNoProgram) {
    // FLight reads FMain, which reads FLight.
    EffectOptions o;
    o.lightChildren = {F_MAIN};
    writeEffect(tinyEffect(o));
    start();
    std::vector<nDraw::Slot> slots = defaults();
    u32 key = 0;
    EXPECT_FALSE(mShader->buildDrawKey(mShader->getVariant(handle(T_MAIN), 0), slots.data(), nullptr, 3, &key, nullptr));
    EXPECT_EQ(mShader->getShader(handle(T_MAIN), 0, slots.data(), nullptr, 3, 0), nullptr);
    // Each level adds a word: the list fills before the depth bound.
    slots[F_LIGHT].mHandle = handle(F_MAIN);
    std::vector<u32> words;
    EXPECT_FALSE(mShader->buildKeyList(mShader->getVariant(handle(T_MAIN), 0), slots.data(), nullptr, 3, &words));
}

class sShader2LookupTest : public sShader2Test {
public:
    void SetUp() override {
        sShader2Test::SetUp();
        writeEffect(tinyEffect());
    }
    std::pair<u32, u32> defaultKey() {
        return keyOf({3, handle(F_MAIN) & HASH_MASK});
    }
    std::pair<u32, u32> referenceKeyPair() {
        const u32 simple = ((handle(F_LIGHT_SIMPLE) ^ handle(F_LIGHT)) & HASH_MASK) | F_LIGHT_SIMPLE;
        return keyOf({3, handle(F_MAIN) & HASH_MASK, simple & HASH_MASK});
    }
    std::pair<u32, u32> fallbackKey() { return keyOf({3, handle(F_LIGHT) & HASH_MASK}); }
};

TEST_F(sShader2LookupTest, FindsTheRootRecordByKey) {
    writePackage("root", packageFor({defaultKey()}).build());
    start();
    ASSERT_NE(mShader->getPackage(0), nullptr);
    std::vector<nDraw::Slot> slots = defaults();
    const nDraw::Program* p = mShader->getShader(handle(T_MAIN), 0, slots.data(), nullptr, 3, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, mShader->getPackage(0)->getRecord(0));
    EXPECT_NE(p->mpVertexShader, nullptr);
    // Another encoding: another key, nothing.
    EXPECT_EQ(mShader->getShader(handle(T_MAIN), 0, slots.data(), nullptr, 4, 0), nullptr);
    EXPECT_EQ(mShader->getConflictNum(), 0u);
}

TEST_F(sShader2LookupTest, ReferenceSubstitutionThenFallback) {
    writePackage("root", packageFor({referenceKeyPair(), fallbackKey()}).build());
    start();
    std::vector<nDraw::Slot> slots = defaults();
    slots[SWITCH_B] = {0x99, 0}; // a value without a handle changes no key
    const std::vector<nDraw::Slot> before = slots;
    const nDraw::Program* p = mShader->getShader(handle(T_MAIN), 0, slots.data(), nullptr, 3, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mOutputMask, 1u);
    EXPECT_EQ(std::memcmp(slots.data(), before.data(), sizeof(nDraw::Slot) * slots.size()), 0);
    // A slot already overridden is not replaced: no record, fallback next.
    slots[F_LIGHT].mHandle = handle(F_ENCODE_NONE);
    EXPECT_EQ(mShader->getShader(handle(T_MAIN), 0, slots.data(), nullptr, 3, 0), nullptr);
    slots = defaults();
    // Substitution off: straight to the fallback technique.
    mShader->mUseReferenceShader = false;
    EXPECT_EQ(mShader->getShader(handle(T_MAIN), 0, slots.data(), nullptr, 3, 0), nullptr);
    p = mShader->getShader(handle(T_MAIN), 0, slots.data(), nullptr, 3, handle(T_FALLBACK));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mOutputMask, 2u);
}

TEST_F(sShader2Test, TwoPairsOfOneSlotLeaveTheSlotsAsTheyWere) {
    EffectOptions o;
    o.secondReference = true;
    writeEffect(tinyEffect(o));
    start();
    ASSERT_EQ(mShader->getReferencePairNum(), 2u);
    EXPECT_EQ(mShader->getReferencePair(1).mSlot, u32(F_LIGHT));
    std::vector<nDraw::Slot> slots = defaults();
    const std::vector<nDraw::Slot> before = slots;
    EXPECT_EQ(mShader->getShader(handle(T_MAIN), 0, slots.data(), nullptr, 3, 0), nullptr);
    EXPECT_EQ(std::memcmp(slots.data(), before.data(), sizeof(nDraw::Slot) * slots.size()), 0);
}

TEST_F(sShader2LookupTest, ConflictingKeysAreFoundOnlyByKeyAndCheck) {
    const auto [key, check] = defaultKey();
    // Root compiled the key differently (other check, other objects); the
    // area package holds the draw's own check value.
    writePackage("root", packageFor({{key, check ^ 1}}, 0x10).build());
    writePackage("st101", packageFor({{key, check}}, 0x20).build());
    start();
    mShader->switchArea("st101");
    ASSERT_NE(mShader->getPackage(1), nullptr);
    EXPECT_STREQ(mShader->getAreaName(), "st101");
    EXPECT_EQ(mShader->getConflictNum(), 1u);
    EXPECT_TRUE(mShader->isConflict(key));
    std::vector<nDraw::Slot> slots = defaults();
    const nDraw::Program* p = mShader->getShader(handle(T_MAIN), 0, slots.data(), nullptr, 3, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, mShader->getPackage(1)->getRecord(0));
    EXPECT_EQ(p->mpObject[0], 0x20u);

    // Switching to the current area again changes nothing; an over-long
    // name is not taken.
    const rShaderPackage* area = mShader->getPackage(1);
    mShader->switchArea("st101");
    EXPECT_EQ(mShader->getPackage(1), area);
    mShader->switchArea(std::string(300, 'x').c_str());
    EXPECT_STREQ(mShader->getAreaName(), "st101");
}

TEST_F(sShader2LookupTest, TheAreaPackageFollowsTheCurrentArea) {
    writePackage("root", packageFor({defaultKey()}).build());
    writePackage("ShdStage", packageFor({fallbackKey()}).build());
    start();
    EXPECT_EQ(cArea::sShaderLink.getPlatformFolder(), std::string("DX9"));
    sArea areas;
    auto enter = [&](ZtDTI* area) {
        areas.requestArea(area);
        for (int i = 0; i < 3; ++i) areas.move();
        ASSERT_NE(areas.getTopArea(), nullptr);
        ASSERT_EQ(areas.getTopArea()->getDTI(), area);
        mShader->move();
    };
    enter(&aShdStage::DTI);
    const rShaderPackage* stage = mShader->getPackage(1);
    ASSERT_NE(stage, nullptr);
    EXPECT_STREQ(mShader->getAreaName(), "ShdStage");
    // The viewer keeps the previous area's package; so does an area
    // without a folder name.
    enter(&aShdViewer::DTI);
    EXPECT_EQ(mShader->getPackage(1), stage);
    enter(&aShdNameless::DTI);
    EXPECT_EQ(mShader->getPackage(1), stage);
    EXPECT_STREQ(mShader->getAreaName(), "ShdStage");
}

TEST_F(sShader2LookupTest, IdenticalRecordsCountAsDuplicates) {
    writePackage("root", packageFor({defaultKey()}, 0x10).build());
    writePackage("st102", packageFor({defaultKey()}, 0x10).build());
    start();
    EXPECT_EQ(mShader->getDuplicatedNum(), 0u);
    mShader->switchArea("st102");
    EXPECT_EQ(mShader->getConflictNum(), 0u);
    EXPECT_EQ(mShader->getDuplicatedNum(), 2u); // seen from either package
    // An extra package with the key under another object list conflicts.
    writePackage("extra", packageFor({defaultKey()}, 0x30).build());
    rShaderPackage* extra = mShader->loadPackage("extra");
    ASSERT_NE(extra, nullptr);
    mShader->setExtraPackage(extra, 0);
    extra->release();
    EXPECT_EQ(mShader->getConflictNum(), 1u);
    EXPECT_EQ(mShader->loadPackage("Install"), nullptr);
    EXPECT_EQ(mShader->loadPackage("SLoopScr"), nullptr);
}

} // namespace
