#include "runtime/sVibration.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtStream.h"
#include "runtime/cUnit.h"
#include "runtime/rVibration.h"
#include "runtime/sCamera.h"
#include "runtime/sMain.h"
#include "runtime/sPad.h"
#include "runtime/uCamera.h"
#include "tests/runtime/AllocationProbe.h"
#include "tests/runtime/TestProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// A unit that can be alive or not.
class uVibProbe : public cUnit {
    ZT_OBJECT(uVibProbe)
};

// A camera whose view is built from its fields.
class uVibCamera : public uCamera {
    ZT_OBJECT(uVibCamera)

public:
    ZtMatrix* getViewMatrix(ZtMatrix* out) override { return buildViewMatrix(out); }
    ZtMatrix* getProjMatrix(ZtMatrix* out) override { return buildProjMatrix(out); }
};

// A resource of another kind.
class rVibOther : public cResource {
    ZT_OBJECT(rVibOther)
};

} // namespace

ZT_DEFINE_CLASS(rVibOther, cResource, 0, 0);
ZT_DEFINE_CLASS(uVibProbe, cUnit, 0, 0);
ZT_DEFINE_CLASS(uVibCamera, uCamera, 0, 0);

namespace {

// ---------------------------------------------------------------------------
// Building "vib" files

struct PadRec {
    bool positional = false;
    f32 nearDist = 0.f, farDist = 0.f;
    f32 start[2] = {0.f, 0.f};
    f32 end[2] = {0.f, 0.f};
    u32 length[2] = {0, 0};
};
struct CamRec {
    bool positional = false;
    f32 nearDist = 0.f, farDist = 0.f;
    f32 amplitude[3] = {0.f, 0.f, 0.f};
    f32 scale = 1.f;
    u32 period = 8, length = 16, fade = 0;
};
struct EntryDef {
    std::optional<PadRec> pad;
    std::optional<CamRec> cam;
    // Overrides of the part words (type in bits 0-7, offset above), when set.
    std::optional<u32> padWord, camWord;
};

void putU32(std::vector<u8>& b, u32 at, u32 v) {
    for (u32 i = 0; i < 4; ++i) b[at + i] = u8(v >> (8 * i));
}
void putF32(std::vector<u8>& b, u32 at, f32 f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    putU32(b, at, v);
}

std::vector<u8> buildBlock(const std::vector<EntryDef>& entries) {
    std::vector<u8> block(entries.size() * 16, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        const EntryDef& e = entries[i];
        u32 padWord = 0, camWord = 0;
        if (e.pad) {
            const u32 at = u32(block.size());
            block.resize(block.size() + 44, 0);
            putU32(block, at, e.pad->positional ? 0x80000000u : 0);
            putF32(block, at + 8, e.pad->nearDist);
            putF32(block, at + 12, e.pad->farDist);
            for (u32 m = 0; m < 2; ++m) {
                putF32(block, at + 16 + 16 * m, e.pad->start[m]);
                putF32(block, at + 20 + 16 * m, e.pad->end[m]);
                putU32(block, at + 24 + 16 * m, e.pad->length[m]);
            }
            padWord = (at << 8) | 1;
        }
        if (e.cam) {
            const u32 at = u32(block.size());
            block.resize(block.size() + 44, 0);
            putU32(block, at, e.cam->positional ? 0x80000000u : 0);
            putF32(block, at + 8, e.cam->nearDist);
            putF32(block, at + 12, e.cam->farDist);
            for (u32 k = 0; k < 3; ++k) putF32(block, at + 16 + 4 * k, e.cam->amplitude[k]);
            putF32(block, at + 28, e.cam->scale);
            putU32(block, at + 32, e.cam->period);
            putU32(block, at + 36, e.cam->length);
            putU32(block, at + 40, e.cam->fade);
            camWord = (at << 8) | 1;
        }
        putU32(block, u32(i * 16), e.padWord.value_or(padWord));
        putU32(block, u32(i * 16 + 4), e.camWord.value_or(camWord));
    }
    return block;
}

std::vector<u8> buildFile(const std::vector<u8>& block, u16 baseFps, u16 listNum, u32 magic = rVibration::MAGIC,
                          u32 version = rVibration::VERSION) {
    std::vector<u8> file(16, 0);
    putU32(file, 0, magic);
    putU32(file, 4, version);
    putU32(file, 8, u32(block.size()));
    file[12] = u8(baseFps);
    file[13] = u8(baseFps >> 8);
    file[14] = u8(listNum);
    file[15] = u8(listNum >> 8);
    file.resize(16 + block.size());
    if (!block.empty()) std::memcpy(file.data() + 16, block.data(), block.size());
    return file;
}

bool loadInto(rVibration* list, std::vector<u8> bytes) {
    ZtMemoryStream stream(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    return list->load(&stream);
}

rVibration* makeList(const std::vector<EntryDef>& entries, u16 baseFps = 60) {
    auto* list = static_cast<rVibration*>(rVibration::DTI.newInstance());
    const std::vector<u8> block = buildBlock(entries);
    EXPECT_TRUE(loadInto(list, buildFile(block, baseFps, u16(entries.size()))));
    return list;
}

PadRec padRamp(f32 start, f32 end, u32 length) {
    PadRec r;
    r.start[0] = r.start[1] = start;
    r.end[0] = r.end[1] = end;
    r.length[0] = r.length[1] = length;
    return r;
}

// ---------------------------------------------------------------------------
// Vibration list resource

TEST(rVibrationTest, LoadsHeaderAndBlock) {
    rVibration* list = static_cast<rVibration*>(rVibration::DTI.newInstance());
    EXPECT_STREQ(list->getExtension(), "vib");
    EXPECT_EQ(list->getAttr(), rVibration::DEFAULT_ATTR);
    const std::vector<u8> block = buildBlock({EntryDef{padRamp(0.f, 1.f, 4), {}, {}, {}}});
    ASSERT_TRUE(loadInto(list, buildFile(block, 30, 1)));
    EXPECT_EQ(list->getBaseFps(), 30.f);
    EXPECT_EQ(list->getListNum(), 1u);
    ASSERT_EQ(list->getDataSize(), block.size());
    EXPECT_EQ(std::memcmp(list->getData(), block.data(), block.size()), 0);

    ZtPropertyList props;
    list->registerProperties(&props);
    ZtProperty* size = props.find("mResourceSize");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->getU32(), u32(block.size() + sizeof(rVibration)));
    ASSERT_NE(props.find("mBaseFps"), nullptr);
    EXPECT_EQ(props.find("mBaseFps")->getF32(), 30.f);
    EXPECT_EQ(props.find("mListNum")->getU32(), 1u);
    props.clear();

    list->clear();
    EXPECT_EQ(list->getData(), nullptr);
    EXPECT_EQ(list->getResourceSize(), u32(sizeof(rVibration)));
    list->release();
}

struct BadFileCase {
    const char* name;
    std::vector<u8> bytes;
};

TEST(rVibrationTest, BadFilesFailAndKeepTheHeldBlock) {
    const std::vector<u8> block = buildBlock({EntryDef{padRamp(0.f, 1.f, 4), {}, {}, {}}});
    const std::vector<u8> good = buildFile(block, 60, 1);
    std::vector<u8> shortBlock = good;
    shortBlock.resize(good.size() - 1);
    std::vector<u8> shortHeader = good;
    shortHeader.resize(15);
    const BadFileCase cases[] = {
        {"wrong magic", buildFile(block, 60, 1, 0x00424957)},
        {"wrong version", buildFile(block, 60, 1, rVibration::MAGIC, 0x20110825)},
        {"short header", shortHeader},
        {"short block", shortBlock},
        {"empty block", buildFile({}, 60, 0)},
    };
    rVibration* list = static_cast<rVibration*>(rVibration::DTI.newInstance());
    ASSERT_TRUE(loadInto(list, good));
    for (const BadFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(loadInto(list, c.bytes));
        ASSERT_NE(list->getData(), nullptr);
        EXPECT_EQ(list->getDataSize(), block.size());
        EXPECT_EQ(list->getBaseFps(), 60.f);
    }
    EXPECT_FALSE(list->load(nullptr));
    list->release();
}

// A block size larger than what follows the header fails before the block
// is allocated: the header alone never sizes memory.
TEST(rVibrationTest, BlockSizeBeyondTheStreamFailsBeforeAllocating) {
    const std::vector<u8> block = buildBlock({EntryDef{padRamp(0.f, 1.f, 4), {}, {}, {}}});
    std::vector<u8> oneShort = buildFile(block, 60, 1);
    oneShort[8] = u8(block.size() + 1);
    const BadFileCase cases[] = {
        // A whole file of 16 bytes whose header asks for 3.5 GB.
        {"header asking for gigabytes",
         {0x56, 0x49, 0x42, 0x00, 0x24, 0x08, 0x11, 0x20, 0x00, 0x00, 0x00, 0xd5, 0x3c, 0x00, 0x01, 0x00}},
        {"block one byte longer than the file", oneShort},
        {"block size 0xFFFFFFFF", [] {
             std::vector<u8> b = buildFile(std::vector<u8>(64, 1), 60, 1);
             b[8] = b[9] = b[10] = b[11] = 0xFF;
             return b;
         }()},
    };
    AllocationProbe probe(rVibration::DTI.getCategory());
    rVibration* list = static_cast<rVibration*>(rVibration::DTI.newInstance());
    for (const BadFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        probe.reset();
        EXPECT_FALSE(loadInto(list, c.bytes));
        EXPECT_LE(probe.largest(), u32(c.bytes.size()));
        EXPECT_EQ(list->getData(), nullptr);
    }
    // The size the header gives is exactly what the file holds: it loads.
    probe.reset();
    ASSERT_TRUE(loadInto(list, buildFile(block, 60, 1)));
    EXPECT_GE(probe.largest(), u32(block.size()));
    list->release();
}

// ---------------------------------------------------------------------------
// Vibration system

class sVibrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        mMain = static_cast<sMain*>(sMain::DTI.newInstance());
        ASSERT_NE(mMain, nullptr);
        mMain->mFps = 60.f;
        mVib = static_cast<sVibration*>(sVibration::DTI.newInstance());
        ASSERT_NE(mVib, nullptr);
        mVib->move(); // the first frame only starts the clock
    }
    void TearDown() override {
        delete mVib;
        delete mCameras;
        for (cUnit* u : mUnits) delete u;
        for (rVibration* l : mLists) l->release();
        delete mMain;
        sVibration::sUnitLink = {};
    }
    rVibration* list(const std::vector<EntryDef>& entries, u16 baseFps = 60) {
        rVibration* l = makeList(entries, baseFps);
        mLists.push_back(l);
        return l;
    }
    // One frame of `ticks` frame-timer ticks.
    void frame(u32 ticks = 1) {
        mMain->mFrameTimer += ticks;
        mVib->move();
    }
    // The pad system's view of a pad: its motor values after the adjustment.
    std::pair<u32, u32> padValues(u32 pad, u32 first = 0, u32 second = 0) {
        if (sPad::sLink.isVibrationEnabled != nullptr && sPad::sLink.isVibrationEnabled(pad))
            sPad::sLink.adjustVibration(pad, first, second);
        return {first, second};
    }
    uVibProbe* unit(u32 state) {
        auto* u = new uVibProbe();
        u->setBeFlag(state);
        mUnits.push_back(u);
        return u;
    }
    uVibCamera* cameraAt(u32 view, const ZtVector3& pos) {
        if (mCameras == nullptr) mCameras = static_cast<sCamera*>(sCamera::DTI.newInstance());
        auto* c = new uVibCamera();
        c->setBeFlag(cUnit::STATE_ACTIVE);
        c->mCameraPos = pos;
        c->mTargetPos = pos + ZtVector3(0.f, 0.f, 100.f);
        mCameras->mViewport[view].mpCamera = c;
        mUnits.push_back(c);
        return c;
    }

    TestProcessor mProcessor{4};
    sMain* mMain = nullptr;
    sVibration* mVib = nullptr;
    sCamera* mCameras = nullptr;
    std::vector<rVibration*> mLists;
    std::vector<cUnit*> mUnits;
};

TEST_F(sVibrationTest, NothingStartsWithoutAUsableEntry) {
    rVibration* l = list({EntryDef{padRamp(1.f, 1.f, 4), {}, {}, {}}, EntryDef{}, // no parts
                          EntryDef{{}, {}, 0x7FFF01u, {}}, // pad part whose record lies past the block
                          EntryDef{{}, {}, 0x000001u, 0x000001u}}); // type set, offset 0
    EXPECT_EQ(mVib->request(0, 0, 1), -1); // no default list
    EXPECT_EQ(mVib->request(4, 0, 1, l), -1);  // past mListNum
    EXPECT_EQ(mVib->request(1, 0, 1, l), -1);
    EXPECT_EQ(mVib->request(2, 0, 1, l), -1);
    EXPECT_EQ(mVib->request(3, 0, 1, l), -1);
    EXPECT_EQ(mVib->getPadVibrationNum(), 0u);
    EXPECT_EQ(mVib->mVibrationId, 0u);
    EXPECT_EQ(l->getRefCount(), 1);
    EXPECT_EQ(mVib->request(0, 0, 1, l), 0);
    EXPECT_EQ(l->getRefCount(), 2);
}

TEST_F(sVibrationTest, NinthRequestFailsAndChangesNothing) {
    rVibration* l = list({EntryDef{padRamp(0.5f, 0.5f, 100), {}, {}, {}}});
    mVib->setVibration(l);
    for (s32 i = 0; i < 8; ++i) EXPECT_EQ(mVib->request(0, 0, 1), i);
    EXPECT_EQ(l->getRefCount(), 10); // the test, mpVibration, eight slots
    EXPECT_EQ(mVib->request(0, 0, 1), -1);
    EXPECT_EQ(mVib->mVibrationId, 8u);
    EXPECT_EQ(l->getRefCount(), 10);
    EXPECT_EQ(mVib->getPadVibrationNum(), 8u);
}

TEST_F(sVibrationTest, IdsWrapWithin31Bits) {
    rVibration* l = list({EntryDef{padRamp(0.5f, 0.5f, 100), {}, {}, {}}});
    mVib->mVibrationId = 0x7FFFFFFF;
    EXPECT_EQ(mVib->request(0, 0, 1, l), 0x7FFFFFFF);
    EXPECT_EQ(mVib->mVibrationId, 0u);
    EXPECT_EQ(mVib->request(0, 0, 1, l), 0);
}

TEST_F(sVibrationTest, PadRampDrivesThePadSystemsMotors) {
    PadRec r = padRamp(0.f, 0.f, 0);
    r.start[0] = 0.2f;
    r.end[0] = 1.0f;
    r.length[0] = 4;
    r.start[1] = 0.5f;
    r.end[1] = 0.5f;
    r.length[1] = 2;
    rVibration* l = list({EntryDef{r, {}, {}, {}}});
    ASSERT_GE(mVib->request(0, 0, 0x5, l), 0); // pads 0 and 2
    const f32 expected[] = {0.2f, 0.4f, 0.6f, 0.8f};
    for (u32 f = 0; f < 4; ++f) {
        frame();
        SCOPED_TRACE(f);
        for (u32 pad : {0u, 2u}) {
            const auto [first, second] = padValues(pad);
            EXPECT_NEAR(first, expected[f] * 65535.f, 1.f);
            EXPECT_NEAR(second, 0.5f * 65535.f, 1.f); // done after frame 2, holding its end value
        }
        EXPECT_EQ(padValues(1), std::make_pair(0u, 0u));
    }
    frame(); // e = 4: the first motor ends too and the slot is released
    EXPECT_EQ(mVib->getPadVibrationNum(), 0u);
    EXPECT_EQ(l->getRefCount(), 1);
    EXPECT_FALSE(mVib->getPadOutput(0)->mActive);
    EXPECT_EQ(padValues(0, 123, 456), std::make_pair(123u, 456u));
}

TEST_F(sVibrationTest, PadAdjustmentKeepsTheLargerValueAndStaysInRange) {
    rVibration* l = list({EntryDef{padRamp(2.0f, 2.0f, 10), {}, {}, {}}, EntryDef{padRamp(0.1f, 0.1f, 10), {}, {}, {}}});
    ASSERT_GE(mVib->request(0, 0, 0x1, l), 0);
    ASSERT_GE(mVib->request(1, 0, 0x2, l), 0);
    frame();
    EXPECT_EQ(padValues(0), std::make_pair(65535u, 65535u)); // strengths above 1 clamp
    EXPECT_EQ(padValues(1, 60000, 10), std::make_pair(60000u, u32(0.1f * 65535.f + 0.5f)));

    // Pads past the table are refused by the enable query and ignored by the
    // adjustment; the outputs of pads 8-15 exist but no mask reaches them.
    EXPECT_FALSE(sPad::sLink.isVibrationEnabled(16));
    u32 a = 7, b = 9;
    sPad::sLink.adjustVibration(1000, a, b);
    EXPECT_EQ(a, 7u);
    EXPECT_EQ(b, 9u);
    EXPECT_EQ(mVib->getPadOutput(16), nullptr);
    EXPECT_FALSE(mVib->getPadOutput(15)->mActive);

    mVib->mPadVibrationEnable = false;
    EXPECT_FALSE(sPad::sLink.isVibrationEnabled(0));
}

TEST_F(sVibrationTest, HigherPriorityAloneDrivesThePad) {
    rVibration* l = list({EntryDef{padRamp(0.3f, 0.3f, 10), {}, {}, {}}, EntryDef{padRamp(0.2f, 0.2f, 10), {}, {}, {}}});
    ASSERT_GE(mVib->request(0, 3, 0x1, l), 0);
    const s32 five = mVib->request(1, 5, 0x1, l);
    ASSERT_GE(five, 0);
    frame();
    EXPECT_NEAR(mVib->getPadOutput(0)->mMotor[0], 0.2f, 1e-6f);
    mVib->stop(five);
    frame();
    EXPECT_NEAR(mVib->getPadOutput(0)->mMotor[0], 0.3f, 1e-6f);
}

TEST_F(sVibrationTest, LinksAreRemovedWithTheSystem) {
    EXPECT_NE(sPad::sLink.adjustVibration, nullptr);
    EXPECT_NE(sCamera::sVibrationLink.getShakenView, nullptr);
    EXPECT_EQ(sVibration::get(), mVib);
    delete mVib;
    mVib = nullptr;
    EXPECT_EQ(sVibration::get(), nullptr);
    EXPECT_EQ(sPad::sLink.isVibrationEnabled, nullptr);
    EXPECT_EQ(sPad::sLink.adjustVibration, nullptr);
    EXPECT_EQ(sCamera::sVibrationLink.getShakenView, nullptr);
}

// ---- Camera shake ----

TEST_F(sVibrationTest, CameraShakeFollowsTheSineOfThePeriod) {
    CamRec c;
    c.amplitude[0] = 10.f;
    c.amplitude[1] = -4.f;
    c.scale = 0.5f;
    c.period = 8;
    c.length = 100;
    rVibration* l = list({EntryDef{{}, c, {}, {}}});
    ASSERT_GE(mVib->request(0, 0, 0x1u << 16, l), 0); // view 0
    const f32 sines[] = {0.f, 0.70710678f, 1.f, 0.70710678f, 0.f, -0.70710678f, -1.f};
    for (u32 e = 0; e < 7; ++e) {
        frame();
        SCOPED_TRACE(e);
        const sVibration::ViewOutput* out = mVib->getViewOutput(0);
        ASSERT_TRUE(out->mActive);
        EXPECT_NEAR(out->mShake[0].x, 10.f * sines[e], 1e-4f);
        EXPECT_NEAR(out->mShake[0].y, -4.f * sines[e], 1e-4f);
        EXPECT_NEAR(out->mShake[1].x, 5.f * sines[e], 1e-4f);
        EXPECT_FALSE(mVib->getViewOutput(1)->mActive);
    }
    EXPECT_EQ(mVib->getCameraVibrationNum(), 1u);
    EXPECT_EQ(mVib->getViewOutput(8), nullptr);
}

TEST_F(sVibrationTest, CameraShakeFadesOverItsLastFramesAndEnds) {
    CamRec c;
    c.amplitude[1] = 8.f;
    c.period = 4; // sine 1 at e = 1, 5, 9
    c.length = 10;
    c.fade = 4;
    rVibration* l = list({EntryDef{{}, c, {}, {}}});
    ASSERT_GE(mVib->request(0, 0, 0x1u << 16, l), 0);
    std::vector<f32> ys;
    for (u32 e = 0; e < 10; ++e) {
        frame();
        ys.push_back(mVib->getViewOutput(0)->mShake[0].y);
    }
    EXPECT_NEAR(ys[5], 8.f, 1e-4f); // e = 5: not yet in the last four frames
    EXPECT_NEAR(ys[9], 8.f * 1.f / 4.f, 1e-4f); // e = 9: (10 - 9) / 4
    frame(); // e = 10: done
    EXPECT_FALSE(mVib->getViewOutput(0)->mActive);
    EXPECT_EQ(mVib->getCameraVibrationNum(), 0u);
    EXPECT_EQ(l->getRefCount(), 1);
}

TEST_F(sVibrationTest, ShakenViewMovesTheCameraOfAShakenViewportOnly) {
    CamRec c;
    c.amplitude[0] = 3.f;
    c.scale = 0.f; // the point looked at stays
    c.period = 4;
    c.length = 100;
    rVibration* l = list({EntryDef{{}, c, {}, {}}});
    uVibCamera* camera = cameraAt(0, ZtVector3(0.f, 0.f, 0.f));
    ASSERT_GE(mVib->request(0, 0, 0x1u << 16, l), 0);
    frame();
    frame(); // e = 1: shake (3, 0, 0)
    ZtMatrix shaken;
    ASSERT_TRUE(sCamera::sVibrationLink.getShakenView(camera, 0, &shaken));
    ZtMatrix expected;
    expected.lookAtRH(ZtVector3(3.f, 0.f, 0.f), ZtVector3(0.f, 0.f, 100.f), ZtVector3(0.f, 1.f, 0.f));
    for (u32 r = 0; r < 4; ++r)
        for (u32 k = 0; k < 4; ++k) EXPECT_NEAR(shaken.m[r][k], expected.m[r][k], 1e-3f) << r << "," << k;

    ZtMatrix untouched = ZtMatrix::identity();
    EXPECT_FALSE(sCamera::sVibrationLink.getShakenView(camera, 1, &untouched)); // not in the mask
    EXPECT_FALSE(sCamera::sVibrationLink.getShakenView(camera, 8, &untouched)); // past the table
    EXPECT_FALSE(sCamera::sVibrationLink.getShakenView(nullptr, 0, &untouched));
    EXPECT_EQ(untouched, ZtMatrix::identity());
    mVib->mCameraVibrationEnable = false;
    EXPECT_FALSE(sCamera::sVibrationLink.getShakenView(camera, 0, &untouched));
}

TEST_F(sVibrationTest, CameraPartWithPriorityWinsThePadsButShakesNothing) {
    CamRec c;
    c.amplitude[0] = 1.f;
    c.period = 4;
    c.length = 100;
    rVibration* l = list({EntryDef{padRamp(0.4f, 0.4f, 100), {}, {}, {}}, EntryDef{{}, c, {}, {}}});
    ASSERT_GE(mVib->request(0, 1, 0x1, l), 0);
    ASSERT_GE(mVib->request(1, 2, 0x1u << 16, l), 0);
    frame();
    frame();
    EXPECT_FALSE(mVib->getPadOutput(0)->mActive); // priority 2 won, and it has no pad part
    EXPECT_FALSE(mVib->getViewOutput(0)->mActive);
}

// ---- Distance falloff ----

TEST_F(sVibrationTest, FalloffBetweenNearAndFar) {
    struct Case {
        f32 d, expected;
    };
    const Case cases[] = {{0.f, 1.f}, {100.f, 1.f}, {200.f, 0.5f}, {300.f, 0.f}, {1000.f, 0.f}, {150.f, 0.75f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(sVibration::getFalloff(c.d, 100.f, 300.f), c.expected) << c.d;
    EXPECT_EQ(sVibration::getFalloff(5.f, 10.f, 10.f), 1.f);
    EXPECT_EQ(sVibration::getFalloff(10.5f, 10.f, 10.f), 0.f);
}

TEST_F(sVibrationTest, PositionalPadVibrationFallsOffWithTheListenersCamera) {
    PadRec r = padRamp(1.f, 1.f, 100);
    r.positional = true;
    r.nearDist = 100.f;
    r.farDist = 300.f;
    rVibration* l = list({EntryDef{r, {}, {}, {}}});
    cameraAt(0, ZtVector3(0.f, 0.f, 0.f));
    cameraAt(3, ZtVector3(0.f, 0.f, 1000.f));
    mVib->setPadViewportNo(3, 1); // pad 1 listens through view 3
    const ZtVector3 at(200.f, 0.f, 0.f);
    const s32 id = mVib->requestAtPosition(0, 0, &at, 0x7, l); // pads 0-2
    ASSERT_GE(id, 0);
    const sVibration::Slot* slot = mVib->getSlot(0);
    EXPECT_FLOAT_EQ(slot->mPadFactor[0], 0.5f); // computed at once
    frame();
    EXPECT_NEAR(mVib->getPadOutput(0)->mMotor[0], 0.5f, 1e-6f);
    EXPECT_EQ(mVib->getPadOutput(1)->mMotor[0], 0.f); // view 3's camera is 1000 away
    EXPECT_TRUE(mVib->getPadOutput(1)->mActive);
    EXPECT_NEAR(mVib->getPadOutput(2)->mMotor[0], 0.5f, 1e-6f);

    // The camera moves to the near distance, then to the far one.
    mCameras->mViewport[0].mpCamera->mCameraPos = ZtVector3(100.f, 0.f, 0.f);
    frame();
    EXPECT_NEAR(mVib->getPadOutput(0)->mMotor[0], 1.f, 1e-6f);
    mCameras->mViewport[0].mpCamera->mCameraPos = ZtVector3(-100.f, 0.f, 0.f);
    frame();
    EXPECT_EQ(mVib->getPadOutput(0)->mMotor[0], 0.f);

    // A view without a camera listens from the slot's own listener position
    // (the origin here).
    mCameras->mViewport[0].mpCamera = nullptr;
    frame();
    EXPECT_NEAR(mVib->getPadOutput(0)->mMotor[0], 0.5f, 1e-6f);

    // Views past the table are refused.
    mVib->setPadViewportNo(8, 2);
    EXPECT_EQ(mVib->getPadViewportNo(2), 0u);
    mVib->setPadViewportNo(1, 16);
    EXPECT_EQ(mVib->getPadViewportNo(16), 0u);
}

TEST_F(sVibrationTest, PlainRequestNeverFallsOff) {
    PadRec r = padRamp(1.f, 1.f, 100);
    r.positional = true;
    r.nearDist = 1.f;
    r.farDist = 2.f;
    rVibration* l = list({EntryDef{r, {}, {}, {}}});
    cameraAt(0, ZtVector3(5000.f, 0.f, 0.f));
    ASSERT_GE(mVib->request(0, 0, 0x1, l), 0);
    frame();
    EXPECT_EQ(mVib->getPadOutput(0)->mMotor[0], 1.f);
}

TEST_F(sVibrationTest, PositionalCameraShakeFallsOffPerView) {
    CamRec c;
    c.positional = true;
    c.nearDist = 0.f;
    c.farDist = 100.f;
    c.amplitude[0] = 4.f;
    c.period = 4;
    c.length = 100;
    rVibration* l = list({EntryDef{{}, c, {}, {}}});
    cameraAt(0, ZtVector3(25.f, 0.f, 0.f));
    cameraAt(1, ZtVector3(0.f, 0.f, 75.f));
    const ZtVector3 origin(0.f, 0.f, 0.f);
    ASSERT_GE(mVib->requestAtPosition(0, 0, &origin, 0x3u << 16, l), 0);
    frame();
    frame(); // e = 1: sine 1
    EXPECT_NEAR(mVib->getViewOutput(0)->mShake[0].x, 3.f, 1e-4f);
    EXPECT_NEAR(mVib->getViewOutput(1)->mShake[0].x, 1.f, 1e-4f);
}

TEST_F(sVibrationTest, FollowedUnitMovesTheSourceUntilItDies) {
    static ZtVector3 sJointPos;
    static s32 sJointAsked;
    sJointPos = ZtVector3(100.f, 0.f, 0.f);
    sJointAsked = -100;
    sVibration::sUnitLink.getJointPosition = [](cUnit*, s32 joint, ZtVector3* out) {
        sJointAsked = joint;
        *out = sJointPos;
        return true;
    };
    PadRec r = padRamp(1.f, 1.f, 100);
    r.positional = true;
    r.nearDist = 0.f;
    r.farDist = 400.f;
    rVibration* l = list({EntryDef{r, {}, {}, {}}});
    cameraAt(0, ZtVector3(0.f, 0.f, 0.f));

    EXPECT_EQ(mVib->requestOnUnit(0, 0, unit(cUnit::STATE_KILL), 0, 0x1, l), -1);
    EXPECT_EQ(mVib->requestOnUnit(0, 0, nullptr, 0, 0x1, l), -1);
    EXPECT_EQ(mVib->getPadVibrationNum(), 0u);
    EXPECT_EQ(l->getRefCount(), 1);

    uVibProbe* source = unit(cUnit::STATE_ACTIVE);
    ASSERT_GE(mVib->requestOnUnit(0, 0, source, 7, 0x1, l), 0);
    EXPECT_EQ(sJointAsked, 7);
    frame();
    EXPECT_NEAR(mVib->getPadOutput(0)->mMotor[0], 0.75f, 1e-6f);
    sJointPos = ZtVector3(200.f, 0.f, 0.f);
    frame();
    EXPECT_NEAR(mVib->getPadOutput(0)->mMotor[0], 0.5f, 1e-6f);

    // Killed: the last position stays and the slot turns to a fixed source.
    source->setBeFlag(cUnit::STATE_KILL);
    sJointPos = ZtVector3(0.f, 0.f, 0.f);
    frame();
    EXPECT_NEAR(mVib->getPadOutput(0)->mMotor[0], 0.5f, 1e-6f);
    EXPECT_EQ(mVib->getSlot(0)->getSourceMode(), sVibration::SOURCE_FIXED);
    EXPECT_EQ(mVib->getSlot(0)->mSourceUnit.get(), nullptr);
}

// ---- Stop, finish, pause ----

TEST_F(sVibrationTest, StopReleasesOnlyTheMatchingSlot) {
    rVibration* l = list({EntryDef{padRamp(0.5f, 0.5f, 100), {}, {}, {}}});
    const s32 a = mVib->request(0, 0, 1, l);
    const s32 b = mVib->request(0, 0, 1, l);
    ASSERT_GE(b, 0);
    for (s32 id : {-1, -100, b + 1, 12345}) {
        mVib->stop(id);
        EXPECT_EQ(mVib->getPadVibrationNum(), 2u) << id;
    }
    mVib->stop(a);
    EXPECT_EQ(mVib->getPadVibrationNum(), 1u);
    EXPECT_EQ(mVib->getSlot(0)->mActive, 0u);
    EXPECT_EQ(mVib->getSlot(1)->mId, b);
    mVib->stopAll();
    EXPECT_EQ(mVib->getPadVibrationNum(), 0u);
    EXPECT_EQ(l->getRefCount(), 1);
}

TEST_F(sVibrationTest, FinishAllFadesEveryVibrationOut) {
    CamRec c;
    c.amplitude[0] = 1.f;
    c.period = 4;
    c.length = 100;
    rVibration* l = list({EntryDef{padRamp(0.8f, 0.8f, 100), c, {}, {}}});
    ASSERT_GE(mVib->request(0, 0, 0x1 | (0x1u << 16), l), 0);
    frame();
    mVib->finishAll(4.f);
    const f32 expected[] = {0.6f, 0.4f, 0.2f};
    for (f32 strength : expected) {
        frame();
        EXPECT_NEAR(mVib->getPadOutput(0)->mMotor[0], strength, 1e-6f);
    }
    frame(); // the counter reaches the limit
    EXPECT_EQ(mVib->getPadVibrationNum(), 0u);
    EXPECT_EQ(mVib->getCameraVibrationNum(), 0u);
    EXPECT_FALSE(mVib->getPadOutput(0)->mActive);
    EXPECT_EQ(l->getRefCount(), 1);

    // Zero time ends at the next update.
    ASSERT_GE(mVib->request(0, 0, 0x1, l), 0);
    mVib->finishAll(0.f);
    frame();
    EXPECT_EQ(mVib->getPadVibrationNum(), 0u);
}

TEST_F(sVibrationTest, PauseStopsProgressUntilASkipIsPending) {
    rVibration* l = list({EntryDef{padRamp(0.f, 1.f, 10), {}, {}, {}}});
    ASSERT_GE(mVib->request(0, 0, 1, l), 0);
    frame();
    frame(); // e = 1: 0.1
    mMain->mPause = true;
    for (int i = 0; i < 3; ++i) {
        frame();
        EXPECT_EQ(mVib->getSlot(0)->mFrame, 2u);
        EXPECT_NEAR(mVib->getPadOutput(0)->mMotor[0], 0.1f, 1e-6f); // still rumbling, not advancing
    }
    // A finish fade does not run while stopped either.
    mVib->finishAll(0.f);
    frame();
    EXPECT_EQ(mVib->getPadVibrationNum(), 1u);
    mMain->skip();
    frame();
    EXPECT_EQ(mVib->getPadVibrationNum(), 0u);
}

TEST_F(sVibrationTest, FramesFollowTheListsRate) {
    // Authored at 30 frames per second, played at 60: one list frame every
    // second main frame.
    rVibration* l = list({EntryDef{padRamp(0.f, 1.f, 10), {}, {}, {}}}, 30);
    ASSERT_GE(mVib->request(0, 0, 1, l), 0);
    std::vector<u32> frames;
    for (int i = 0; i < 6; ++i) {
        frame();
        frames.push_back(mVib->getSlot(0)->mFrame);
    }
    EXPECT_EQ(frames, (std::vector<u32>{0, 1, 1, 2, 2, 3}));

    // Elapsed ticks are scaled; a timer that went back counts as nothing.
    mVib->mDeltaTimeScale = 2.f;
    frame(3);
    EXPECT_EQ(mVib->mDeltaTime, 6u);
    mMain->mFrameTimer = 0;
    mVib->move();
    EXPECT_EQ(mVib->mDeltaTime, 0u);
}

TEST_F(sVibrationTest, ResetReleasesEverything) {
    rVibration* l = list({EntryDef{padRamp(0.5f, 0.5f, 100), {}, {}, {}}});
    mVib->setVibration(l);
    ASSERT_GE(mVib->request(0, 0, 1), 0);
    ASSERT_GE(mVib->request(0, 0, 1), 0);
    frame();
    EXPECT_EQ(l->getRefCount(), 4);
    mVib->reset();
    EXPECT_EQ(l->getRefCount(), 1);
    EXPECT_EQ(mVib->getVibration(), nullptr);
    EXPECT_EQ(mVib->mVibrationId, 0u);
    EXPECT_EQ(mVib->getPadVibrationNum(), 0u);
    EXPECT_FALSE(mVib->getPadOutput(0)->mActive);
}

// ---- Properties and tool requests ----

TEST_F(sVibrationTest, ToolRequestThroughProperties) {
    rVibration* l = list({EntryDef{padRamp(0.5f, 0.5f, 100), {}, {}, {}}});
    ZtPropertyList props;
    mVib->registerProperties(&props);
    ZtProperty* request = props.find("Request");
    ASSERT_NE(request, nullptr);

    request->callEvent(); // no default list yet: nothing
    EXPECT_EQ(mVib->getPadVibrationNum(), 0u);

    // A resource of another kind is refused.
    auto* other = static_cast<rVibOther*>(rVibOther::DTI.newInstance());
    props.find("mpVibration")->setObject(other);
    EXPECT_EQ(mVib->getVibration(), nullptr);
    EXPECT_EQ(other->getRefCount(), 1);
    other->release();
    props.find("mpVibration")->setObject(l);
    EXPECT_EQ(mVib->getVibration(), l);
    EXPECT_EQ(l->getRefCount(), 2);

    props.find("mVibPad")->setU32(0x2);
    props.find("mVibReqType")->setU32(sVibration::REQUEST_PLAIN);
    request->callEvent();
    EXPECT_EQ(mVib->getPadVibrationNum(), 1u);
    EXPECT_EQ(mVib->getSlot(0)->mPadMask, 0x2u);
    EXPECT_EQ(props.find("mPadVibrationNum")->getU32(), 1u);

    uVibProbe* target = unit(cUnit::STATE_ACTIVE);
    props.find("mpVibUnit")->setObject(target);
    EXPECT_EQ(props.find("mpVibUnit")->getObject(), target);
    props.find("mVibReqType")->setU32(sVibration::REQUEST_ON_UNIT);
    request->callEvent();
    EXPECT_EQ(mVib->getSlot(1)->getSourceMode(), sVibration::SOURCE_UNIT);
    EXPECT_EQ(mVib->getSlot(1)->mSourceUnit.get(), target);

    props.find("mVibFinishTime")->setF32(0.f);
    props.find("Finish")->callEvent();
    frame();
    EXPECT_EQ(mVib->getPadVibrationNum(), 0u);

    mVib->request(0, 0, 1);
    props.find("Stop")->callEvent();
    EXPECT_EQ(mVib->getPadVibrationNum(), 0u);

    ZtProperty viewport = *props.find("mPadViewportNo");
    EXPECT_EQ(viewport.getCount(), 16u);
    viewport.index = 4;
    viewport.setU32(5);
    EXPECT_EQ(mVib->mPadViewportNo[4], 5u);
    viewport.setU32(9);
    EXPECT_EQ(mVib->mPadViewportNo[4], 5u);

    props.find("mpVibration")->setObject(nullptr);
    EXPECT_EQ(mVib->getVibration(), nullptr);
    EXPECT_EQ(l->getRefCount(), 1);
    props.clear();
}

TEST_F(sVibrationTest, InverseMatrixOfAUnit) {
    ZtMatrix out;
    mVib->getInverseMatrix(&out, 0, unit(cUnit::STATE_ACTIVE));
    EXPECT_EQ(out, ZtMatrix::identity()); // no model side
    sVibration::sUnitLink.getWorldMatrix = [](cUnit*, ZtMatrix* m) {
        *m = ZtMatrix::identity();
        m->m[3][0] = 5.f;
        m->m[0][0] = 2.f;
        return true;
    };
    mVib->getInverseMatrix(&out, 0, unit(cUnit::STATE_ACTIVE));
    EXPECT_FLOAT_EQ(out.m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(out.m[3][0], -2.5f);
    sVibration::sUnitLink.getWorldMatrix = [](cUnit*, ZtMatrix* m) {
        *m = ZtMatrix(); // singular
        return true;
    };
    mVib->getInverseMatrix(&out, 0, unit(cUnit::STATE_ACTIVE));
    EXPECT_EQ(out, ZtMatrix::identity());
    EXPECT_EQ(mVib->isPadVibrationSupported(), 1u);
    EXPECT_EQ(mVib->isCameraShakeSupported(), 1u);
}

} // namespace
