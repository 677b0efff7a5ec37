#include "model/uBaseModel.h"

#include "model/rModel.h"
#include "render/draw/cDrawCommand.h"
#include "render/object/nDrawCommandCache.h"
#include "render/draw/cDrawState.h"
#include "tests/model/ModelTestKit.h"
#include "tests/model/ModelDrawKit.h"
#include "tests/render/draw/DrawTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <tuple>
#include <vector>

using namespace modtest;

namespace {

class Unit : public uBaseModel {
public:
    Unit() { setBeFlag(STATE_ACTIVE); }
};

Model plainModel(u32 primitives = 1) {
    Model m;
    m.primitives.assign(primitives, Primitive());
    m.materialKeys = {1, 2, 3};
    return m;
}

// A material system of numbered fakes with counted references.
struct FakeMaterials {
    static inline std::map<uintptr_t, s32> refs;
    static inline u32 clones = 0;
    static inline std::vector<uintptr_t> perInstance;
    static nDraw::Material* make(uintptr_t id) {
        refs[id] += 1;
        return reinterpret_cast<nDraw::Material*>(id);
    }
    FakeMaterials() {
        saved = rModel::sMaterialLink;
        refs.clear();
        clones = 0;
        perInstance.clear();
        auto& l = rModel::sMaterialLink;
        l = {};
        l.addRefMaterial = [](nDraw::Material* m) { refs[reinterpret_cast<uintptr_t>(m)] += 1; };
        l.releaseMaterial = [](nDraw::Material* m) { refs[reinterpret_cast<uintptr_t>(m)] -= 1; };
        l.cloneMaterial = [](nDraw::Material* m) {
            ++clones;
            return make(reinterpret_cast<uintptr_t>(m) + 0x1000);
        };
        l.getInfo = [](nDraw::Material* m, rModel::MaterialLink::Info* out) {
            const uintptr_t id = reinterpret_cast<uintptr_t>(m);
            out->perInstance = std::find(perInstance.begin(), perInstance.end(), id) != perInstance.end();
            out->blendClass = u32(id & 0x1F);
            out->kindHandle = id == 0x40 ? 0xB872260D : 0;
        };
        l.findMaterial = [](cResource*, u32 key) { return make(0x100 + key * 0x10); };
    }
    ~FakeMaterials() { rModel::sMaterialLink = saved; }
    static s32 live() {
        s32 n = 0;
        for (auto& [id, r] : refs) n += r;
        return n;
    }
    rModel::MaterialLink saved;
};

} // namespace

TEST(uBaseModelTest, SetModelBindsSlotsAndMaskSize) {
    struct Case {
        std::vector<u32> groups;
        u32 bytes;
    };
    const Case cases[] = {{{}, 4}, {{40}, 8}, {{3, 40, 7}, 8}, {{3000}, 64}, {{0}, 4}, {{32}, 4}, {{33}, 8}};
    for (const Case& c : cases) {
        Model m = plainModel();
        m.groups = c.groups;
        ModelRef r(m);
        ASSERT_NE(r.get(), nullptr);
        Unit u;
        u.setModel(r.get());
        EXPECT_EQ(u.getComparedMaskSize(), c.bytes) << (c.groups.empty() ? 0 : c.groups[0]);
        EXPECT_EQ(u.getMaterialNum(), 3u);
        EXPECT_EQ(r.get()->getRefCount(), 2);
    }
    Unit u;
    EXPECT_EQ(u.getDrawMode(), 7u);
    EXPECT_EQ(u.getLODType(), -1);
    EXPECT_EQ(u.getVFCullLevel(), 3);
}

TEST(uBaseModelTest, SpecialPassBitAndSameModel) {
    Model m = plainModel(2);
    m.primitives[0].passMask = 0x4;
    m.primitives[1].passMask = 0x100;
    ModelRef special(m);
    m.primitives[1].passMask = 0x1;
    ModelRef plain(m);
    Unit u;
    u.setModel(special.get());
    EXPECT_NE(u.mDrawFlagsA & uBaseModel::A_SPECIAL_PASS, 0u);
    u.setModel(plain.get());
    EXPECT_EQ(u.mDrawFlagsA & uBaseModel::A_SPECIAL_PASS, 0u);
    EXPECT_EQ(special.get()->getRefCount(), 1) << "the old model is released";
    // The same model again does nothing, not even a rebind.
    u.setCacheLevel(5);
    u.setModel(plain.get());
    EXPECT_EQ(u.getCacheLevel(), 5u);
    u.setModel(nullptr);
    EXPECT_EQ(u.getMaterialNum(), 0u);
    EXPECT_EQ(plain.get()->getRefCount(), 1);
}

TEST(uBaseModelTest, MaterialSlots) {
    FakeMaterials fake;
    {
        ModelRef r(plainModel());
        Unit u;
        u.setModel(r.get());
        // The slots take the model's materials (looked up by key at load).
        EXPECT_EQ(u.getSlotMaterial(0), reinterpret_cast<nDraw::Material*>(0x110));
        // A slot at or above the count does nothing.
        EXPECT_EQ(u.replaceMaterial(FakeMaterials::make(0x20), 3), nullptr);
        EXPECT_EQ(u.getWritableMaterial(3), nullptr);
        EXPECT_EQ(u.getWritableMaterial(0xFFFFFFFF), nullptr);
        FakeMaterials::refs[0x20] -= 1;
        // Storing adds a reference; the writable form clones once.
        nDraw::Material* shared = FakeMaterials::make(0x30);
        EXPECT_EQ(u.replaceMaterial(shared, 1), shared);
        EXPECT_EQ(FakeMaterials::refs[0x30], 2);
        nDraw::Material* own = u.getWritableMaterial(1);
        EXPECT_EQ(own, reinterpret_cast<nDraw::Material*>(0x1030));
        EXPECT_EQ(u.getWritableMaterial(1), own);
        EXPECT_EQ(FakeMaterials::clones, 1u);
        EXPECT_EQ(FakeMaterials::refs[0x30], 1) << "the shared material is released";
        FakeMaterials::refs[0x30] -= 1;
        // A per-instance material is stored as a clone.
        FakeMaterials::perInstance.push_back(0x50);
        nDraw::Material* inst = FakeMaterials::make(0x50);
        EXPECT_EQ(u.replaceMaterial(inst, 2), reinterpret_cast<nDraw::Material*>(0x1050));
        FakeMaterials::refs[0x50] -= 1;
        EXPECT_TRUE(u.mbCacheDirty);
        // Material data of the unit: every slot is looked up by key, the
        // kind-2 handle sets its flag.
        u.setMaterialData(nullptr); // no data of its own: the model's materials again
        EXPECT_EQ(u.getSlotMaterial(2), reinterpret_cast<nDraw::Material*>(0x130));
    }
    EXPECT_EQ(FakeMaterials::live(), 0) << "every reference is returned";
}

TEST(uBaseModelTest, PartsMaskAndPropertiesClamp) {
    Unit u;
    u.setAllParts(false);
    EXPECT_FALSE(u.isPartOn(127));
    u.setPartOn(127, true);
    EXPECT_TRUE(u.isPartOn(127));
    EXPECT_TRUE(u.isPartOn(512)) << "ids past the mask count as on";
    EXPECT_TRUE(u.isPartOn(4095));
    u.setPartOn(600, false); // outside the mask: ignored
    u.setPriorityBias(0x7FFFFFFF);
    EXPECT_EQ(u.getPriorityBias(), 0x7FFF0000);
    u.setPriorityBias(s32(0x80000000));
    EXPECT_EQ(u.getPriorityBias(), -0x7FFF0000);
    u.setVFCullLevel(-2);
    EXPECT_EQ(u.getVFCullLevel(), -2);
    u.setLODType(15);
    EXPECT_EQ(u.getLODType(), -1);
    u.setLODType(2);
    EXPECT_EQ(u.getLODType(), 2);
}

TEST(uBaseModelTest, WorldBoundsAndFlags) {
    Model m = plainModel();
    m.sphere[0] = 1.f, m.sphere[1] = 0.f, m.sphere[2] = 0.f, m.sphere[3] = 2.f;
    ModelRef r(m);
    Unit u;
    u.setModel(r.get());
    u.move();
    EXPECT_EQ(u.mDrawFlagsB & (uBaseModel::B_ROTATED | uBaseModel::B_TRANSLATED), 0u);
    u.mPos = {5.f, 0.f, 0.f, 0.f};
    u.move();
    EXPECT_EQ(u.mDrawFlagsB & (uBaseModel::B_ROTATED | uBaseModel::B_TRANSLATED), uBaseModel::B_TRANSLATED);
    u.mScale = {1.f, 3.f, 2.f, 0.f};
    u.move();
    EXPECT_EQ(u.mDrawFlagsB & uBaseModel::B_ROTATED, uBaseModel::B_ROTATED);
    ZtVector4 s;
    ASSERT_TRUE(u.getBoundingSphere(&s));
    EXPECT_FLOAT_EQ(s.w, 6.f);
    EXPECT_FLOAT_EQ(s.x, 6.f);
    // Box (-1,-2,-3)..(4,5,6): centre (1.5, 1.5, 1.5) through the world matrix.
    EXPECT_FLOAT_EQ(u.mWorldObb.m[3][0], 6.5f);
    EXPECT_FLOAT_EQ(u.mWorldObb.m[3][1], 4.5f);
    EXPECT_FLOAT_EQ(u.mWorldObbExtent.z, 4.5f);
    EXPECT_STREQ(u.getName(), "test");
    Unit none;
    EXPECT_FALSE(none.getBoundingSphere(&s));
    EXPECT_STREQ(none.getName(), "uBaseModel");
}

TEST(uBaseModelTest, CacheUpkeep) {
    ModelRef r(plainModel());
    Unit u;
    u.setModel(r.get());
    u.moveAfter();
    EXPECT_EQ(u.getFreeEntryCount(), 16);
    // Entries: found by key once per frame; new ones taken from the end.
    bool found = false;
    uBaseModel::CacheEntry* e = u.acquireCacheEntry(0x55, 7, &found);
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(found);
    EXPECT_EQ(e, &u.getCacheEntries()[15]);
    auto* block = new nDraw::CommandCache; // the entry owns its reference
    e->mpBlock = block;
    uBaseModel::CacheEntry* again = u.acquireCacheEntry(0x55, 7, &found);
    EXPECT_FALSE(found) << "an entry stamped in this frame counts as not found";
    EXPECT_EQ(again, &u.getCacheEntries()[14]);
    u.moveAfter();
    uBaseModel::CacheEntry* hit = u.acquireCacheEntry(0x55, 8, &found);
    EXPECT_TRUE(found);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->mpBlock, block);
    EXPECT_LT(hit - u.getCacheEntries(), 2) << "sorted most recent first";
    // A parts change within the compared bytes clears the cache.
    u.setPartOn(3, false);
    u.moveAfter();
    EXPECT_EQ(u.getCacheEntries()[0].mpBlock, nullptr);
    for (s32 i = 0; i < 16; ++i) ASSERT_NE(u.acquireCacheEntry(u32(i), 9, &found), nullptr);
    EXPECT_EQ(u.acquireCacheEntry(99, 9, &found), nullptr) << "the free-entry counter ran out";
}

namespace {

struct DrawFixture : public ::testing::Test {
    drawtest::FrameMemory mFrame{1 << 20, 1 << 16, 1 << 12};
    modtest::ProgramTable mShader{2048};
    drawtest::List mList{256};

    void SetUp() override {
        mList.begin();
        mList->getState().mDrawMask = 1;
    }
    std::vector<const nDraw::DrawCommand*> draws() {
        std::vector<const nDraw::DrawCommand*> out;
        for (u32 i = 0; i < mList->mTagNum; ++i) {
            const auto* c = reinterpret_cast<const nDraw::DrawCommand*>(mList->mpTag[i].mpCommand);
            if (c->getKind() == nDraw::CMD_INDEXED_DRAW) out.push_back(c);
        }
        return out;
    }
};

} // namespace

TEST_F(DrawFixture, DrawsThePrimitivesThatPassTheFilters) {
    Model m = plainModel(5);
    m.indexCount = 12;
    m.primitives[0].indexCount = 6, m.primitives[0].topology = 4;
    m.primitives[1].partId = 9;                        // part switched off below
    m.primitives[2].flags = 0;                         // disabled
    m.primitives[3].passMask = 2;                      // another pass
    m.primitives[4].firstIndex = 6, m.primitives[4].baseVertex = 2, m.primitives[4].stride = 32;
    m.primitives[4].vertexOffset = 32, m.primitives[4].materialSlot = 0;
    ModelRef r(m);
    ASSERT_NE(r.get(), nullptr);
    Unit u;
    u.setModel(r.get());
    u.setPartOn(9, false);
    u.move();
    u.draw(mList.draw);
    const auto d = draws();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0]->mCount, 6u);
    EXPECT_EQ((d[0]->mpShaderBlock->mDrawFlags >> 21) & 0xFF, 4u) << "the topology code travels with the draw";
    EXPECT_EQ(d[0]->mpGeometry->mpIndexBuffer, r.get()->getIndexBuffer());
    EXPECT_EQ(d[1]->mStart, 6u);
    EXPECT_EQ(d[1]->mWord7, 2u);
    EXPECT_EQ(d[1]->mpGeometry->mStride[0], 32);
    EXPECT_EQ(d[1]->mpGeometry->mOffset[0], 32u);
    // Without materials both draw with the default one; the list closes it
    // after the last primitive.
    EXPECT_EQ(mList->mpMaterial, nullptr);
}

TEST_F(DrawFixture, TransparencyCullingAndLevelOfDetail) {
    Model m = plainModel(3);
    m.primitives[0].lodMask = 1;
    m.primitives[1].lodMask = 2;
    m.primitives[2].lodMask = 4;
    for (u32 k = 0; k < 3; ++k) m.primitives[k].firstIndex = k;
    m.lod[0] = 100, m.lod[1] = 200;
    m.sphere[0] = m.sphere[1] = m.sphere[2] = 0.f;
    ModelRef r(m);
    Unit u;
    u.setModel(r.get());
    u.move();
    auto drawnLevel = [&](f32 distance) -> s32 {
        mList.begin();
        mList->getState().mDrawMask = 1;
        mList->getState().mCameraPos[0] = distance;
        mList->getState().mCameraPos[1] = mList->getState().mCameraPos[2] = 0.f;
        u.draw(mList.draw);
        const auto d = draws();
        if (d.size() != 1) return -1;
        return s32(d[0]->mStart); // primitive k starts at index k
    };
    // Distances are truncated, then compared with the two LOD distances.
    for (auto [dist, expected] : {std::pair{100.f, 0}, std::pair{100.9f, 0}, std::pair{101.f, 1}, std::pair{200.f, 1},
                                  std::pair{201.f, 2}})
        EXPECT_EQ(drawnLevel(dist), expected) << dist;
    mList.begin();
    mList->getState().mDrawMask = 1;
    u.mTransparency = 0.f;
    u.draw(mList.draw);
    EXPECT_TRUE(draws().empty());
    u.mTransparency = 0.0001f;
    // Culling against the list's camera (looking down -z from the origin):
    // a model behind it draws nothing, unless the culling level is 0; one in
    // front draws.
    ZtMatrix proj;
    proj.perspectiveFovRH(1.f, 1000.f, 1.f, 1.f);
    const s32 viewport[4] = {0, 0, 64, 64};
    mList->setCamera(ZtMatrix::identity(), proj, viewport, 0.f);
    for (auto [z, level, drawn] : {std::tuple{50.f, 2, 0u}, std::tuple{50.f, 0, 1u}, std::tuple{-50.f, 2, 1u},
                                   std::tuple{-2000.f, 2, 0u}, std::tuple{-50.f, 1, 1u}}) {
        mList.begin();
        mList->getState().mDrawMask = 1;
        mList->setCamera(ZtMatrix::identity(), proj, viewport, 0.f);
        u.setVFCullLevel(level);
        u.mPos = {0.f, 0.f, z, 0.f};
        u.move();
        u.draw(mList.draw);
        EXPECT_EQ(draws().size(), drawn) << z << " level " << level;
    }
}

TEST(uBaseModelTest, RootCenterIsTheTopmostAncestorsSphere) {
    Model m = plainModel();
    ModelRef r(m);
    Unit top, middle, leaf;
    for (Unit* u : {&top, &middle, &leaf}) u->setModel(r.get());
    top.mPos = {10.f, 0.f, 0.f, 0.f};
    middle.mPos = {0.f, 5.f, 0.f, 0.f};
    middle.setParent(&top, -1);
    leaf.setParent(&middle, -1);
    for (Unit* u : {&top, &middle, &leaf}) u->move();
    ZtVector4 c;
    leaf.getRootCenter(c);
    EXPECT_EQ(c, ZtVector4(top.mWorldSphere.x, top.mWorldSphere.y, top.mWorldSphere.z, 0.f));
    top.getRootCenter(c);
    EXPECT_FLOAT_EQ(c.x, 10.f);
    EXPECT_FLOAT_EQ(c.y, 1.f) << "the model sphere's centre (0, 1, 0) moved by the unit";
}

// setMaterial: false for the material already held; null empties the slot
// (the default material draws there); a shared material gains a reference;
// one that must be private is cloned and owned.
TEST(uBaseModelTest, SetMaterialSharesClonesAndEmpties) {
    FakeMaterials fake;
    {
        ModelRef r(plainModel());
        Unit u;
        u.setModel(r.get());
        nDraw::Material* held = u.getSlotMaterial(0);
        const s32 before = FakeMaterials::refs[0x110];
        EXPECT_FALSE(u.setMaterial(0, held));
        EXPECT_EQ(FakeMaterials::refs[0x110], before) << "nothing released or added";
        EXPECT_FALSE(u.setMaterial(3, held)) << "beyond the slots";

        nDraw::Material* shared = FakeMaterials::make(0x50);
        EXPECT_TRUE(u.setMaterial(0, shared));
        EXPECT_EQ(u.getSlotMaterial(0), shared);
        EXPECT_EQ(FakeMaterials::refs[0x50], 2);
        EXPECT_EQ(FakeMaterials::refs[0x110], before - 1) << "the old entry released";
        EXPECT_EQ(FakeMaterials::clones, 0u);

        FakeMaterials::perInstance.push_back(0x60);
        nDraw::Material* priv = FakeMaterials::make(0x60);
        EXPECT_TRUE(u.setMaterial(1, priv));
        EXPECT_EQ(u.getSlotMaterial(1), reinterpret_cast<nDraw::Material*>(0x1060));
        EXPECT_EQ(FakeMaterials::clones, 1u);
        EXPECT_EQ(u.getWritableMaterial(1), reinterpret_cast<nDraw::Material*>(0x1060)) << "already owned";
        EXPECT_EQ(FakeMaterials::clones, 1u);

        EXPECT_TRUE(u.setMaterial(0, nullptr));
        EXPECT_EQ(u.getSlotMaterial(0), nullptr) << "an empty slot, no placeholder object";
        EXPECT_EQ(FakeMaterials::refs[0x50], 1);
        EXPECT_FALSE(u.setMaterial(0, nullptr));

        u.releaseMaterials();
        EXPECT_EQ(u.getMaterialNum(), 0u);
        EXPECT_EQ(u.getSlotMaterial(1), nullptr);
        EXPECT_EQ(FakeMaterials::refs[0x1060], 0) << "the owned clone released";
        u.releaseMaterials(); // nothing left: only the count is cleared
        FakeMaterials::refs[0x50] -= 1;
        FakeMaterials::refs[0x60] -= 1;
    }
    EXPECT_EQ(FakeMaterials::live(), 0);
}

// Each setter replaces only its bits and returns the bits that changed.
TEST(uBaseModelTest, DrawSettingSettersReturnChangedBits) {
    struct Case {
        const char* name;
        u32 (*set)(uBaseModel&, s32);
        s32 (*get)(const uBaseModel&);
        s32 value;
        u32 word; // 0 first word, 1 second
        u32 mask;
        s32 read;
    };
    const Case cases[] = {
        {"mLightAttr", [](uBaseModel& u, s32 v) { return u.setLightAttr(u32(v)); },
         [](const uBaseModel& u) { return s32(u.getLightAttr()); }, 0x1B, 0, 0xF, 0xB},
        {"group0", [](uBaseModel& u, s32 v) { return u.setMaxNumGroup0MultiShadowReceive(u32(v)); },
         [](const uBaseModel& u) { return s32(u.getMaxNumGroup0MultiShadowReceive()); }, 2, 0, 3u << 5, 2},
        {"group1", [](uBaseModel& u, s32 v) { return u.setMaxNumGroup1MultiShadowReceive(u32(v)); },
         [](const uBaseModel& u) { return s32(u.getMaxNumGroup1MultiShadowReceive()); }, 3, 0, 3u << 7, 3},
        {"mLightingFast", [](uBaseModel& u, s32 v) { return u.setLightingFast(v != 0); },
         [](const uBaseModel& u) { return s32(u.getLightingFast()); }, 1, 0, 1u << 24, 1},
        {"mInstancing", [](uBaseModel& u, s32 v) { return u.setInstancing(v != 0); },
         [](const uBaseModel& u) { return s32(u.getInstancing()); }, 1, 0, 1u << 25, 1},
        {"mVFCullLevel", [](uBaseModel& u, s32 v) { return u.setVFCullLevel(v); },
         [](const uBaseModel& u) { return u.getVFCullLevel(); }, -5, 1, 0x3F, -5},
        {"mDebugFlags", [](uBaseModel& u, s32 v) { return u.setDebugFlags(v); },
         [](const uBaseModel& u) { return u.getDebugFlags(); }, 0x80, 1, 0xFFu << 13, -128},
        {"mShaderQuality", [](uBaseModel& u, s32 v) { return u.setShaderQuality(v); },
         [](const uBaseModel& u) { return u.getShaderQuality(); }, -2, 1, 0xFu << 21, -2},
        {"mFixPosition", [](uBaseModel& u, s32 v) { return u.setFixPosition(v != 0); },
         [](const uBaseModel& u) { return s32(u.getFixPosition()); }, 1, 1, 1u << 31, 1},
    };
    for (const Case& c : cases) {
        Unit u;
        const u32 a = u.mDrawFlagsA, b = u.mDrawFlagsB;
        const u32 old = (c.word == 0 ? a : b) & c.mask;
        const u32 changed = c.set(u, c.value);
        const u32 now = (c.word == 0 ? u.mDrawFlagsA : u.mDrawFlagsB) & c.mask;
        EXPECT_EQ(changed, old ^ now) << c.name;
        EXPECT_NE(changed, 0u) << c.name;
        EXPECT_EQ(c.get(u), c.read) << c.name;
        EXPECT_EQ(u.mDrawFlagsA & (c.word == 0 ? ~c.mask : ~0u), a & (c.word == 0 ? ~c.mask : ~0u)) << c.name;
        EXPECT_EQ(u.mDrawFlagsB & (c.word == 1 ? ~c.mask : ~0u), b & (c.word == 1 ? ~c.mask : ~0u)) << c.name;
        EXPECT_EQ(c.set(u, c.value), 0u) << c.name << ": nothing changes the second time";
    }
    Unit u;
    EXPECT_EQ(u.setDrawPriority(17), 17u);
    EXPECT_EQ(u.mDrawPriority, 17u);
    EXPECT_EQ(u.setZPrepassDist(-3), -3);
    EXPECT_EQ(u.mZPrepassDist, -3);
}

// Hand-worked values (single precision through step 5): (0.5, 0.25, 0)
// gives a = 0.77272728, b = d = 0.84710744, e = 0.86991966, f = 1.4509751,
// result 0.64904124. x enters only through its fraction.
TEST(uBaseModelTest, PositionHash) {
    const f32 p0[3] = {0.5f, 0.25f, 0.f};
    EXPECT_NEAR(uBaseModel::positionHash(p0), 0.64904124f, 1e-6f);
    const f32 p1[3] = {-3.7f, 12.25f, 1000.5f};
    EXPECT_NEAR(uBaseModel::positionHash(p1), 0.31784999f, 1e-5f);
    const f32 shifted[3] = {1.5f, 0.25f, 0.f};
    EXPECT_EQ(uBaseModel::positionHash(shifted), uBaseModel::positionHash(p0));
    const f32 up[3] = {1.5f, 0.25f, 1.f};
    EXPECT_NE(uBaseModel::positionHash(up), uBaseModel::positionHash(p0)) << "z still tells them apart";
    std::mt19937 g(7);
    std::uniform_real_distribution<f32> d(-1000.f, 1000.f);
    for (int i = 0; i < 2000; ++i) {
        const f32 p[3] = {d(g), d(g), d(g)};
        const f32 h = uBaseModel::positionHash(p);
        EXPECT_GE(h, 0.f);
        EXPECT_LT(h, 1.f);
        EXPECT_EQ(h, uBaseModel::positionHash(p));
    }
}
