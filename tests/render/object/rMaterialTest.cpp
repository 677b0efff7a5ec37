// Material files: the sample loads and builds with every record field in
// its place, ramps hold the hand-worked samples, lookups never give null,
// corrupt files fail load or build without reading past the image, and
// texture resources come through the resource manager by class.

#include "render/object/rMaterial.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtStream.h"
#include "render/object/nDrawAnimation.h"
#include "render/object/nDrawMaterial.h"
#include "render/object/nDrawRenderState.h"
#include "render/object/nDrawTexture.h"
#include "runtime/sResource.h"
#include "tests/render/object/MaterialTestKit.h"
#include "tests/render/object/MrlSample.h"
#include "tests/runtime/DataFolderTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace nDraw;
using H = mrl::SampleHandles;

// A texture resource as the loader sees one: a class with a device texture
// behind its "mpTexture" property.
class rTestTexture : public cResource {
    ZT_OBJECT(rTestTexture)

public:
    rTestTexture() { mAttr.store(ATTR_NATIVE); }
    ~rTestTexture() override {
        if (mpTexture != nullptr) mpTexture->release();
    }
    const char* getExtension() override { return "ttx"; }
    bool load(ZtStream*) override {
        mpTexture = new Texture();
        mpTexture->mCRC = 0x5;
        return true;
    }
    void registerProperties(ZtPropertyList* list) override {
        cResource::registerProperties(list);
        list->addProperty(ZtProperty::member("mpTexture", ZtProperty::TYPE_CLASSREF, this, &mpTexture));
    }
    Texture* mpTexture = nullptr;
};
ZT_DEFINE_CLASS(rTestTexture, cResource, 0, 0);

namespace {

class rMaterialTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (u32 h : mrl::sampleHandleList()) mTable.name(h);
        mExtra = new Texture();
        mState = new BlendState();
        mTable.setDefault(H::EXTRA & 0xFFF, reinterpret_cast<uintptr_t>(mExtra), 0x34A);
        mTable.setDefault(H::STATE_VALUE & 0xFFF, reinterpret_cast<uintptr_t>(mState));
        mNull = new MaterialNull();
        mTable.mpDefaultMaterial = mNull;
    }
    void TearDown() override {
        mTable.mpDefaultMaterial = nullptr;
        mNull->release();
        mExtra->release();
        mState->release();
    }

    struct Loaded {
        rMaterial* res = static_cast<rMaterial*>(rMaterial::DTI.newInstance());
        bool loaded = false, built = false;
        ~Loaded() { delete res; }
    };
    // Loads and, when that succeeds, builds.
    static void run(Loaded& l, std::string bytes) {
        ZtMemoryStream stream(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
        l.loaded = l.res->load(&stream);
        if (l.loaded) l.built = l.res->build();
    }

    mattest::Table mTable;
    Texture* mExtra = nullptr;
    BlendState* mState = nullptr;
    Material* mNull = nullptr;
};

TEST_F(rMaterialTest, TheSampleBuildsEveryFieldInPlace) {
    Loaded l;
    run(l, mrl::sampleFile());
    ASSERT_TRUE(l.loaded);
    ASSERT_TRUE(l.built);
    rMaterial& r = *l.res;
    EXPECT_EQ(r.getMaterialNum(), 2u);
    EXPECT_EQ(r.getTextureNum(), 2u);
    EXPECT_STREQ(r.getExtension(), "mrl");
    EXPECT_EQ(r.getAttr(), u32(cResource::ATTR_NATIVE));

    Material* m = r.getMaterial(0);
    ASSERT_NE(m, mNull);
    EXPECT_EQ(m->getDTI(), &Material::DTI);
    // Kept defaults 17 and 19; pass 14, lighting, selector 2, alpha test with
    // code 5, alpha reference 0x34, stencil 0x12.
    EXPECT_EQ(m->mStateFlags, 0xBA5B3412u);
    // ID 0x1234, pass-16 lighting, lit (switch 0x528) and the extra map.
    EXPECT_EQ(m->mMaterialFlags, 0x448D0Cu);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m->mpBlendState), mTable.mSlots[0x162].mValue);
    EXPECT_EQ(m->mBlendStateHandle, H::BLEND);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m->mpDepthStencilState), mTable.mSlots[0x19B].mValue);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m->mpRasterizerState), mTable.mSlots[0x19F].mValue);
    EXPECT_EQ(m->mBlendFactor[0], 0.5f);
    EXPECT_EQ(m->mBlendFactor[1], 0.25f);
    EXPECT_EQ(m->mBlendFactor[3], 1.f);

    ASSERT_EQ(m->getParamNum(), 6u);
    const Param* p = m->getParams();
    f32 colour[4];
    m->getBaseColor(colour);
    EXPECT_FLOAT_EQ(colour[2], 0.3f);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m->findParam(H::MAT)) % 16, 0u);
    // Texture 1 is the first ramp.
    Texture* ramp = r.getGeneratedTexture(0);
    ASSERT_NE(ramp, nullptr);
    EXPECT_EQ(ramp->getWidth(), 8u);
    EXPECT_EQ(ramp->getFormat(), 14u);
    EXPECT_EQ(m->getBaseMap(), ramp);
    EXPECT_EQ(p[2].mHandle, (H::BASE & 0xFFFFF000) | ramp->getCRC());
    EXPECT_EQ(ramp->getRefCount(), 2);
    // Number 0: the shader's default for the parameter.
    EXPECT_EQ(p[3].mValue, reinterpret_cast<uintptr_t>(mExtra));
    EXPECT_EQ(p[3].mHandle, 0x34Au);
    // Kind 0: the object's default with the handle built from both; the
    // free bits of the kind word stay.
    EXPECT_EQ(p[4].mInfo, (0x528u << 20) | (0x55u << 4));
    EXPECT_EQ(p[4].mHandle, 0x528u);
    EXPECT_EQ(m->getObjectParam(0x528), H::LIT);
    // Kind 2: the object's default slot.
    EXPECT_EQ(p[5].mValue, reinterpret_cast<uintptr_t>(mState));
    EXPECT_EQ(mState->getRefCount(), 2);
    // The animation set plays automatically; its texture keys name ramps,
    // which are no resources, so they hold no texture.
    ASSERT_NE(m->mpAnimation, nullptr);
    EXPECT_EQ(m->mpAnimation->getRefCount(), 1);
    EXPECT_EQ(m->mpAnimation->findAnimation("pulse"), 0);
    EXPECT_EQ(m->mAnimSlot[0].mAnimation, 0);
    EXPECT_NE(m->mpAnimationCBuffer, nullptr);
    m->update(10.f);
    EXPECT_EQ(m->getBaseMap(), nullptr);

    Material* n = r.getMaterial(1);
    EXPECT_EQ(n->getDTI(), &MaterialNull::DTI);
    EXPECT_EQ(n->mTechnique, MaterialNull::TECHNIQUE);
    EXPECT_EQ(n->getParamNum(), 0u);
    EXPECT_EQ(n->mpAnimation, nullptr);

    // Lookups.
    EXPECT_EQ(r.findMaterial("body"), m);
    EXPECT_EQ(r.findMaterial("null"), n);
    EXPECT_EQ(r.findMaterialByHash(mrl::nameHash("body")), m);
    EXPECT_EQ(r.findMaterial("nobody"), mNull);
    EXPECT_EQ(r.getMaterial(2), mNull);
    EXPECT_EQ(r.getMaterial(0xFFFFFFFF), mNull);

    // Building again replaces the materials.
    mState->mRefFrame = 0;
    ASSERT_TRUE(r.build());
    EXPECT_EQ(mState->getRefCount(), 2);
    m = r.getMaterial(0);
    // Unload drops the file's references.
    r.unload();
    EXPECT_EQ(mState->getRefCount(), 1);
    EXPECT_EQ(r.getMaterial(0), mNull);
    EXPECT_EQ(r.findMaterial("body"), mNull);
}

TEST_F(rMaterialTest, AnEmptyFileLoadsAndFindsOnlyTheNullMaterial) {
    Loaded l;
    run(l, mrl::file({}, {}));
    EXPECT_TRUE(l.loaded);
    EXPECT_TRUE(l.built);
    EXPECT_EQ(l.res->findMaterial("body"), mNull);
    EXPECT_EQ(l.res->getMaterial(0), mNull);
    // Before any load.
    Loaded none;
    EXPECT_EQ(none.res->findMaterial("body"), mNull);
}

// A ramp entry's bytes.
std::string rampEntry(const mrl::Texture& t) {
    mrl::Layout l;
    const std::string b = mrl::file({t}, {}, &l);
    return b.substr(l.textureTable, rMaterial::TEXTURE_SIZE);
}

TEST_F(rMaterialTest, RampsHandWorked) {
    f32 out[rMaterial::RAMP_FLOATS];
    mrl::Texture line;
    line.shape = 1;
    line.width = 8;
    ASSERT_TRUE(rMaterial::computeRamp(reinterpret_cast<const u8*>(rampEntry(line).data()), out));
    const f32 expected[8] = {0.f, 0.25f, 0.5f, 0.75f, 0.25f, 0.25f, 0.25f, 0.25f};
    for (u32 i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
    EXPECT_EQ(out[8], 0.f);

    // Schlick-style falloff from 1.0 to 0.04 at t = 1 (low 0, high 1).
    mrl::Texture falloff;
    falloff.shape = 4;
    falloff.width = 4;
    falloff.param = 0.04f;
    ASSERT_TRUE(rMaterial::computeRamp(reinterpret_cast<const u8*>(rampEntry(falloff).data()), out));
    const f32 half = 0.96f / 32.f + 0.04f;
    EXPECT_FLOAT_EQ(out[0], 1.f);
    EXPECT_FLOAT_EQ(out[1], half);
    EXPECT_FLOAT_EQ(out[2], half - 1.f);
    EXPECT_FLOAT_EQ(out[3], 0.04f - half);

    // Constant, power and curve shapes, with low and high.
    mrl::Texture power;
    power.shape = 2;
    power.width = 4;
    power.param = 2.f;
    power.low = 1.f;
    power.high = 3.f;
    ASSERT_TRUE(rMaterial::computeRamp(reinterpret_cast<const u8*>(rampEntry(power).data()), out));
    EXPECT_FLOAT_EQ(out[0], 1.f);
    EXPECT_FLOAT_EQ(out[1], 1.5f);
    EXPECT_FLOAT_EQ(out[3], 1.5f);
    mrl::Texture curve;
    curve.shape = 5;
    curve.width = 2;
    curve.keyX[0] = 0;
    curve.keyY[0] = 65535;
    curve.keyX[1] = 65535;
    curve.keyY[1] = 65535;
    ASSERT_TRUE(rMaterial::computeRamp(reinterpret_cast<const u8*>(rampEntry(curve).data()), out));
    EXPECT_FLOAT_EQ(out[0], 1.f);
    EXPECT_FLOAT_EQ(out[1], 0.f);

    // Other formats and shapes hold zeros; bad sizes are refused.
    struct Case {
        u32 shape, format;
        s32 width, height;
        bool ok;
    } cases[] = {
        {1, 2, 8, 1, true},     {6, 14, 8, 1, true},    {1, 14, 1, 1, false},  {1, 14, 0, 1, false},
        {1, 14, -8, 1, false},  {1, 14, 8, 0, false},   {1, 14, 8, -1, false}, {1, 14, 513, 1, false},
        {1, 14, 32, 17, false}, {1, 14, 512, 1, true},  {1, 14, 2, 256, true},
    };
    for (const Case& c : cases) {
        mrl::Texture t;
        t.shape = c.shape;
        t.format = c.format;
        t.width = c.width;
        t.height = c.height;
        for (f32& v : out) v = 9.f;
        EXPECT_EQ(rMaterial::computeRamp(reinterpret_cast<const u8*>(rampEntry(t).data()), out), c.ok)
            << c.width << "x" << c.height;
        if (c.ok && (c.format != 14 || c.shape > 5))
            for (f32 v : out) ASSERT_EQ(v, 0.f);
    }
    // A 512-texel ramp fills all 512 floats and nothing more.
    mrl::Texture wide;
    wide.shape = 1;
    wide.width = 512;
    ASSERT_TRUE(rMaterial::computeRamp(reinterpret_cast<const u8*>(rampEntry(wide).data()), out));
    EXPECT_FLOAT_EQ(out[255], 255.f / 256.f);
    EXPECT_FLOAT_EQ(out[511], 1.f / 256.f);
}

TEST_F(rMaterialTest, CorruptFilesFailLoadOrBuild) {
    mrl::Layout l;
    const std::string good = mrl::sampleFile(&l);
    const u32 r0 = l.materialTable, r1 = l.materialTable + 60, t0 = l.textureTable;
    const u32 p0 = l.paramTable[0];
    enum Stage { LOAD, BUILD };
    auto w = [](u32 at, u32 v) { return [at, v](std::string& b) { mrl::set32(b, at, v); }; };
    struct Case {
        const char* what;
        std::function<void(std::string&)> corrupt;
        Stage fails;
    } cases[] = {
        {"wrong magic", w(0, 0x004C524E), LOAD},
        {"wrong version", w(4, 0x22), LOAD},
        {"texture count past the file", w(12, 1000), LOAD},
        {"texture table past the file", [](std::string& b) { mrl::set32(b, 20, u32(b.size()) - 40); }, LOAD},
        {"texture table missing", w(20, 0), LOAD},
        {"material count past the file", w(8, 100000), LOAD},
        {"material table past the file", [](std::string& b) { mrl::set32(b, 24, u32(b.size()) - 100); }, LOAD},
        {"material table missing", w(24, 0), LOAD},
        {"unknown texture class", w(t0, 0x12345), LOAD},
        {"texture class that is no resource", w(t0, Material::DTI.getId()), LOAD},
        {"path without its zero",
         [&](std::string& b) {
             mrl::set32(b, t0, rMaterial::DTI.getId());
             for (u32 i = 0; i < 64; ++i) b[t0 + 12 + i] = 'a';
         },
         LOAD},
        {"ramp of width 1", w(t0 + 20, 1), LOAD},
        {"ramp above 512 texels", w(t0 + 76 + 24, 64), LOAD},
        {"ramp of negative height", w(t0 + 24, 0xFFFFFFFF), LOAD},
        {"parameter table past the file", [&](std::string& b) { mrl::set32(b, r0 + 52, u32(b.size()) - 8); }, BUILD},
        {"parameter table missing", w(r0 + 52, 0), BUILD},
        {"parameter area past the file", w(r0 + 8, 0x10000000), BUILD},
        {"entries beyond the area", w(r0 + 24, (0x1234u << 15) | 0x80000000u | 0xFFF), BUILD},
        {"float block past the area", [&](std::string& b) { mrl::set32(b, p0 + 4, l.paramBytes[0]); }, BUILD},
        {"float block reaching past the area",
         [&](std::string& b) { mrl::set32(b, p0 + 12 + 4, l.paramBytes[0] - 16); }, BUILD},
        {"float block inside the entries", w(p0 + 4, 4), BUILD},
        {"texture number past the table", w(p0 + 24 + 4, 3), BUILD},
        {"unknown parameter kind", w(p0 + 48, 7), BUILD},
        {"unknown parameter handle", w(p0 + 8, 0x77777123), BUILD},
        {"unknown referenced object", w(p0 + 48 + 4, 0x77777528), BUILD},
        {"unknown state object", w(p0 + 60 + 4, 0x77777222), BUILD},
        {"unknown blend state", w(r0 + 12, 0x77777162), BUILD},
        {"unknown depth-stencil state", w(r0 + 16, 0x77777196), BUILD},
        {"unknown rasterizer state", w(r0 + 20, 0x7777719F), BUILD},
        {"animation set past the file", [&](std::string& b) { mrl::set32(b, r0 + 56, u32(b.size())); }, BUILD},
        {"animation count past the file", [&](std::string& b) { mrl::set32(b, l.animation[0], 1000); }, BUILD},
        {"unknown material class", w(r0, 0x12345), BUILD},
        {"material class that is no material", w(r0, rMaterial::DTI.getId()), BUILD},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        c.corrupt(bytes);
        Loaded x;
        run(x, bytes);
        if (c.fails == LOAD) {
            EXPECT_FALSE(x.loaded) << c.what;
        } else {
            EXPECT_TRUE(x.loaded) << c.what;
            EXPECT_FALSE(x.built) << c.what;
            EXPECT_EQ(x.res->getMaterial(0), mNull) << c.what;
        }
        EXPECT_EQ(mState->getRefCount(), 1 + (x.built ? 1 : 0)) << c.what;
    }
    // Counted objects must be draw objects: a constant block named as a
    // state, or as a parameter's default texture, fails the build.
    for (u32 index : {H::STATE_VALUE & 0xFFF, H::EXTRA & 0xFFF}) {
        mTable.mKinds[index] = cShaderTable::KIND_CBUFFER;
        Loaded x;
        run(x, good);
        EXPECT_TRUE(x.loaded);
        EXPECT_FALSE(x.built) << index;
        mTable.mKinds[index] = cShaderTable::KIND_UNKNOWN;
    }
    // A blend state is one.
    mTable.mKinds[H::STATE_VALUE & 0xFFF] = 4;
    Loaded blend;
    run(blend, good);
    EXPECT_TRUE(blend.built);
    mTable.mKinds[H::STATE_VALUE & 0xFFF] = cShaderTable::KIND_UNKNOWN;
    // A failing second record keeps the first.
    std::string bytes = good;
    mrl::set32(bytes, r1 + 12, 0x77777162);
    Loaded x;
    run(x, bytes);
    EXPECT_TRUE(x.loaded);
    EXPECT_FALSE(x.built);
    EXPECT_NE(x.res->getMaterial(0), mNull);
    EXPECT_EQ(x.res->getMaterial(1), mNull);
    EXPECT_EQ(x.res->findMaterial("null"), mNull);
    // Cut at every header field and anywhere after: never a read past the
    // image (the sanitizer builds check), and a short header never loads.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        Loaded y;
        run(y, good.substr(0, cut));
        if (cut < rMaterial::HEADER_SIZE) EXPECT_FALSE(y.loaded) << cut;
    }
    // One byte too long is still the same file.
    Loaded z;
    run(z, good + '\0');
    EXPECT_TRUE(z.built);
}

// ---------------------------------------------------------------------------
// Through the resource manager

class rMaterialManagerTest : public DataFolderTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(enterDataFolder("rMaterialTest_"));
        for (u32 h : mrl::sampleHandleList()) mTable.name(h);
        mRes = new sResource();
        mRes->mForceBackGround = false;
    }
    void TearDown() override {
        delete mRes;
        leaveDataFolder();
    }
    mattest::Table mTable;
    sResource* mRes = nullptr;
};

TEST_F(rMaterialManagerTest, TextureResourcesLoadByClassAndBindTheirDeviceTexture) {
    write("nativePC\\tex\\stone.ttx", "x");
    mrl::Texture stone;
    stone.classId = rTestTexture::DTI.getId();
    stone.path = "tex\\stone";
    mrl::Material m;
    m.classId = Material::DTI.getId();
    m.name = "stone";
    m.blend = H::BLEND;
    m.depthStencil = H::DEPTH;
    m.rasterizer = H::RASTER;
    m.params = {{3, 1, H::BASE, {}, 0}};
    mrl::Clip flip;
    flip.length = 10;
    flip.tracks = {mrl::textureTrack(H::BASE, {{0, 1}})};
    m.animation = mrl::animationSet({flip});
    write("nativePC\\mat\\stone.mrl", mrl::file({stone}, {m}));

    cResource* res = mRes->getResource(&rMaterial::DTI, "mat\\stone", sResource::LOAD_NOW);
    ASSERT_NE(res, nullptr);
    auto* file = static_cast<rMaterial*>(res);
    cResource* texture = file->getTextureResource(0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getDTI(), &rTestTexture::DTI);
    Texture* device = static_cast<rTestTexture*>(texture)->mpTexture;
    Material* material = file->findMaterial("stone");
    EXPECT_EQ(material->getBaseMap(), device);
    EXPECT_EQ(material->getParams()[0].mHandle, (H::BASE & 0xFFFFF000) | 5);
    EXPECT_EQ(file->findTextureResource(device), texture);
    EXPECT_EQ(file->findTextureResource(nullptr), nullptr);
    // The animation's texture keys hold the resource's device texture.
    const Animation::Track* track = material->mpAnimation->getAnimation(0)->mpTrack[0];
    EXPECT_EQ(reinterpret_cast<const Animation::TextureKey*>(track->mpKeys)[0].mpTexture, device);
    EXPECT_EQ(device->getRefCount(), 3);
    res->release();
}

} // namespace
