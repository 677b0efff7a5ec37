#include "model/constraint/uFacial.h"

#include "framework/ZtPropertyList.h"
#include "framework/ZtStream.h"
#include "model/constraint/rFacialAnimation.h"
#include "model/rMotionList.h"
#include "model/uModel.h"
#include "tests/model/constraint/FcaTestWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A pattern resource of the tests: any resource class will do, as long as
// the installed image getter hands out an image of the pattern layout.
class TestPattern : public cResource {
public:
    // The image as handed out, followed by guard values of 1000 that a
    // reader running past the reported size would pick up.
    void set(std::vector<u8> bytes) {
        size = u32(bytes.size());
        image = std::move(bytes);
        const f32 guard = 1000.f;
        for (int i = 0; i < 16; ++i) {
            const size_t at = image.size();
            image.resize(at + 4);
            std::memcpy(&image[at], &guard, 4);
        }
    }
    void cut(u32 newSize) { size = newSize; }
    std::vector<u8> image;
    u32 size = 0;
};

struct PatternEntry {
    u8 layout = 1;
    u8 component = 1; // 0 rotation, 1 translation, 2 scale
    u8 joint = 0;
    std::vector<std::vector<f32>> sets; // set 0 the base
    s64 offsetOverride = -1;
};

// Header (count at byte 6), entries from byte 24, then each entry's sets.
std::vector<u8> patternImage(const std::vector<PatternEntry>& entries, s32 countOverride = -1) {
    std::vector<u8> out(24 + 16 * entries.size(), 0);
    const u16 count = countOverride >= 0 ? u16(countOverride) : u16(entries.size());
    out[6] = u8(count);
    out[7] = u8(count >> 8);
    for (size_t i = 0; i < entries.size(); ++i) {
        const PatternEntry& e = entries[i];
        u8* r = &out[24 + 16 * i];
        r[0] = e.layout;
        r[1] = e.component;
        r[3] = e.joint;
        const u32 at = e.offsetOverride >= 0 ? u32(e.offsetOverride) : u32(out.size());
        std::memcpy(&out[24 + 16 * i + 12], &at, 4);
        for (const auto& s : e.sets) {
            const size_t old = out.size();
            out.resize(old + 4 * s.size());
            std::memcpy(&out[old], s.data(), 4 * s.size());
        }
    }
    return out;
}

const u8* testPatternImage(cResource* r, u32* size) {
    auto* p = static_cast<TestPattern*>(r);
    *size = p->size;
    return p->image.data();
}

// A track holding one value for all frames.
fcatest::Track constant(f32 v) { return {0.f, {fcatest::key(0, v)}}; }

class uFacialTest : public ::testing::Test {
protected:
    void SetUp() override {
        uFacial::sGetPatternImage = &testPatternImage;
        // Joint numbers 10 (root), 11, 12 and 13 (children of the root).
        const u8 parents[4] = {255, 0, 0, 0};
        const u8 numbers[4] = {10, 11, 12, 13};
        mModel.setJoints(4, parents, numbers);
        mModel.setBeFlag(cUnit::STATE_ACTIVE);
        mPattern = new TestPattern;
        mAnimation = static_cast<rFacialAnimation*>(rFacialAnimation::DTI.newInstance());
        mFacial = new uFacial;
    }
    void TearDown() override {
        delete mFacial;
        mPattern->release();
        mAnimation->release();
        uFacial::sGetPatternImage = nullptr;
    }
    uModel::Joint* joint(u32 number) { return mModel.getJoint(number); }
    void loadAnimation(const fcatest::File& f) {
        std::string bytes = f.write();
        ZtMemoryStream s(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
        ASSERT_TRUE(mAnimation->load(&s));
    }
    // Eyes off (no mapped joints), four eye tracks of 0, then the weights.
    void bind(const std::vector<PatternEntry>& entries, const std::vector<f32>& weights, u32 frames = 60) {
        mPattern->set(patternImage(entries));
        fcatest::File f;
        f.word3 = frames;
        f.word4 = -1;
        f.word5 = 200;
        for (int i = 0; i < 4; ++i) f.tracks.push_back(constant(0.f));
        for (f32 w : weights) f.tracks.push_back(constant(w));
        loadAnimation(f);
        mFacial->setModel(&mModel);
        mFacial->setPattern(mPattern);
        mFacial->setAnimation(mAnimation);
    }

    uModel mModel;
    TestPattern* mPattern = nullptr;
    rFacialAnimation* mAnimation = nullptr;
    uFacial* mFacial = nullptr;
};

void expectVec(const ZtVector4& v, f32 x, f32 y, f32 z, f32 w, const char* what) {
    EXPECT_NEAR(v.x, x, 1e-5f) << what;
    EXPECT_NEAR(v.y, y, 1e-5f) << what;
    EXPECT_NEAR(v.z, z, 1e-5f) << what;
    EXPECT_NEAR(v.w, w, 1e-5f) << what;
}

TEST_F(uFacialTest, DefaultsAndProperties) {
    EXPECT_EQ(mFacial->getEyeJointNumRight(), -1);
    EXPECT_EQ(mFacial->getEyeJointNumLeft(), 0);
    EXPECT_STREQ(mFacial->getName(), "uFacial");
    EXPECT_FLOAT_EQ(mFacial->mSpeed, 1.f);
    EXPECT_TRUE(mFacial->mLoop);
    EXPECT_FALSE(mFacial->mPause);
    ZtPropertyList list;
    mFacial->registerProperties(&list);
    for (const char* name : {"mpModel", "mpPattern", "mpAnimation", "mEyeJointNumRight", "mEyeJointNumLeft", "mFrame",
                             "mSpeed", "mLoop", "mPause"})
        EXPECT_NE(list.find(name), nullptr) << name;
    mAnimation->setPath("facial\\face\\smile");
    bind({}, {});
    EXPECT_STREQ(mFacial->getName(), "smile");
    EXPECT_EQ(mFacial->getEyeJointNumRight(), -1);
    EXPECT_EQ(mFacial->getEyeJointNumLeft(), 200);
}

// Weight 0.5 on a translation whose target is base + (2, 0, 0) moves the
// joint by (1, 0, 0) from the base; a rotation and a scale blend the same
// way, the rotation unnormalised.
TEST_F(uFacialTest, BlendsTargetsByTrackWeight) {
    const f32 s = std::sin(0.5f), c = std::cos(0.5f);
    bind({{1, 1, 11, {{1.f, 2.f, 3.f}, {3.f, 2.f, 3.f}}},
          {3, 0, 12, {{0.f, 0.f, 0.f, 1.f}, {0.f, s, 0.f, c}}},
          {1, 2, 13, {{1.f, 1.f, 1.f}, {2.f, 1.f, 0.5f}}}},
         {0.5f});
    joint(12)->mQuat = {0.f, 0.f, 0.f, -1.f}; // the base is turned to this hemisphere
    mFacial->move();
    expectVec(joint(11)->mTrans, 2.f, 2.f, 3.f, 0.f, "translation");
    expectVec(joint(12)->mQuat, 0.f, 0.5f * s, 0.f, -1.f + 0.5f * (c + 1.f), "rotation");
    expectVec(joint(13)->mScale, 1.5f, 1.f, 0.75f, 0.f, "scale");
    EXPECT_EQ(mFacial->getPatternNum(), 3u);
}

// Two weights add up; a weight below 1e-9 and a layout without per-track
// sets contribute nothing; a root joint gets its base but no blend.
TEST_F(uFacialTest, WeightsAddAndRootsStayAtBase) {
    bind({{1, 1, 11, {{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {0.f, 4.f, 0.f}, {0.f, 0.f, 100.f}}},
          {0, 1, 13, {{5.f, 5.f, 5.f}, {9.f, 9.f, 9.f}}},
          {1, 1, 10, {{7.f, 0.f, 0.f}, {8.f, 0.f, 0.f}}}},
         {1.f, 0.25f, 1e-10f});
    mFacial->move();
    expectVec(joint(11)->mTrans, 1.f, 1.f, 0.f, 0.f, "two weights");
    expectVec(joint(13)->mTrans, 5.f, 5.f, 5.f, 0.f, "base only: target is the base");
    expectVec(joint(10)->mTrans, 7.f, 0.f, 0.f, 0.f, "root");
}

// With a motion list in bank 0 rotations and scales keep their animated
// values before blending, translations are still reset to the base.
TEST_F(uFacialTest, MotionListKeepsAnimatedRotationAndScale) {
    auto* list = static_cast<rMotionList*>(rMotionList::DTI.newInstance());
    mModel.setMotionList(list, 0);
    bind({{1, 1, 11, {{1.f, 0.f, 0.f}, {3.f, 0.f, 0.f}}},
          {3, 0, 11, {{0.f, 0.f, 0.f, 1.f}, {0.f, 0.f, 1.f, 1.f}}},
          {1, 2, 11, {{1.f, 1.f, 1.f}, {1.f, 1.f, 3.f}}}},
         {0.5f});
    joint(11)->mQuat = {0.1f, 0.2f, 0.3f, 0.9f};
    joint(11)->mScale = {2.f, 2.f, 2.f, 0.f};
    joint(11)->mTrans = {9.f, 9.f, 9.f, 0.f};
    mFacial->move();
    expectVec(joint(11)->mTrans, 2.f, 0.f, 0.f, 0.f, "translation reset, then blended");
    expectVec(joint(11)->mQuat, 0.1f, 0.2f, 0.8f, 0.9f, "animated rotation + 0.5 (target - base)");
    expectVec(joint(11)->mScale, 2.f, 2.f, 3.f, 0.f, "animated scale + 0.5 (target - base)");
    mModel.setMotionList(nullptr, 0);
    list->release();
}

// Tracks beyond an entry's value sets are skipped for that entry, never
// read past the image.
TEST_F(uFacialTest, TracksBeyondTheValueSetsAreSkipped) {
    // The last entry's sets end the image: base and one target only.
    bind({{1, 1, 12, {{0.f, 0.f, 0.f}, {1.f, 1.f, 1.f}, {2.f, 2.f, 2.f}}},
          {1, 1, 11, {{0.f, 0.f, 0.f}, {4.f, 0.f, 0.f}}}},
         {1.f, 1.f, 1.f});
    mFacial->move();
    expectVec(joint(11)->mTrans, 4.f, 0.f, 0.f, 0.f, "only track 4 lies inside");
    // Joint 12 reads its own two targets and then the next entry's base-set
    // bytes that still lie inside the image (0, 0, 0): 1 + 2 + 0 - 3 * base.
    expectVec(joint(12)->mTrans, 3.f, 3.f, 3.f, 0.f, "sets inside the image");
}

// The same for a rotation entry: its quaternion sets end the image.
TEST_F(uFacialTest, RotationTracksBeyondTheValueSetsAreSkipped) {
    bind({{3, 0, 13, {{0.f, 0.f, 0.f, 1.f}, {0.f, 0.f, 1.f, 1.f}}}}, {1.f, 1.f, 1.f});
    mFacial->move();
    expectVec(joint(13)->mQuat, 0.f, 0.f, 1.f, 1.f, "only track 4 lies inside");
}

// A pattern whose entries do not fit in its image is used as one without
// entries; an entry whose sets start outside the image is skipped.
TEST_F(uFacialTest, PatternImageIsChecked) {
    bind({{1, 1, 11, {{1.f, 0.f, 0.f}, {3.f, 0.f, 0.f}}}}, {1.f});
    mPattern->set(patternImage({{1, 1, 11, {{1.f, 0.f, 0.f}}}}, 500));
    mFacial->rebuildBuffers();
    EXPECT_EQ(mFacial->getPatternEntryNum(), 0u);
    EXPECT_EQ(mFacial->getPatternNum(), 0u);
    joint(11)->mTrans = {9.f, 9.f, 9.f, 0.f};
    mFacial->move();
    expectVec(joint(11)->mTrans, 9.f, 9.f, 9.f, 0.f, "count past the image");

    PatternEntry far{1, 1, 11, {{1.f, 0.f, 0.f}}};
    far.offsetOverride = 0xFFFFFFF0;
    PatternEntry partial{1, 1, 12, {{5.f, 0.f, 0.f}}};
    mPattern->set(patternImage({far, partial}));
    mPattern->cut(mPattern->size - 4); // the base no longer fits
    mFacial->rebuildBuffers();
    EXPECT_EQ(mFacial->getPatternNum(), 2u);
    joint(12)->mTrans = {8.f, 8.f, 8.f, 0.f};
    mFacial->move();
    expectVec(joint(11)->mTrans, 9.f, 9.f, 9.f, 0.f, "sets outside the image");
    expectVec(joint(12)->mTrans, 8.f, 8.f, 8.f, 0.f, "base set cut off");

    mPattern->cut(10); // shorter than the header
    EXPECT_EQ(mFacial->getPatternEntryNum(), 0u);
    mFacial->move();
}

// Eyes: the joint is reset to its pattern base, then turned by Rx(a) Ry(b)
// after it: M = M(base) x Rx(a) x Ry(b) with a, b from tracks 0 and 1 (the
// right eye) or 2 and 3 (the left eye).
TEST_F(uFacialTest, EyesTurnAfterTheirBase) {
    const f32 h = std::sqrt(0.5f);
    mPattern->set(patternImage({{0, 0, 12, {{0.f, 0.f, h, h}}}, {0, 1, 12, {{0.f, 1.f, 0.f}}}}));
    fcatest::File f;
    f.word4 = 12;
    f.word5 = 13;
    for (f32 v : {0.3f, -0.4f, 0.f, 0.7f}) f.tracks.push_back(constant(v));
    loadAnimation(f);
    mFacial->setModel(&mModel);
    mFacial->setPattern(mPattern);
    mFacial->setAnimation(mAnimation);
    joint(12)->mTrans = {5.f, 5.f, 5.f, 0.f};
    joint(13)->mQuat = {0.f, 0.f, 0.f, 1.f};
    mFacial->move();

    auto rot = [](const ZtVector4& q) {
        const f32 x = q.x, y = q.y, z = q.z, w = q.w;
        return std::vector<f32>{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y),
                                2 * (x * y - w * z),     1 - 2 * (x * x + z * z), 2 * (y * z + w * x),
                                2 * (x * z + w * y),     2 * (y * z - w * x), 1 - 2 * (x * x + y * y)};
    };
    auto mul = [](const std::vector<f32>& a, const std::vector<f32>& b) {
        std::vector<f32> r(9, 0.f);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) r[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
        return r;
    };
    auto rx = [](f32 a) {
        return std::vector<f32>{1, 0, 0, 0, std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a)};
    };
    auto ry = [](f32 b) {
        return std::vector<f32>{std::cos(b), 0, -std::sin(b), 0, 1, 0, std::sin(b), 0, std::cos(b)};
    };
    // Base: a quarter turn about Z (rows (0, 1, 0), (-1, 0, 0), (0, 0, 1)).
    const std::vector<f32> base{0, 1, 0, -1, 0, 0, 0, 0, 1};
    const auto right = mul(mul(base, rx(0.3f)), ry(-0.4f));
    const auto gotRight = rot(joint(12)->mQuat);
    for (int e = 0; e < 9; ++e) EXPECT_NEAR(gotRight[e], right[e], 1e-5f) << "right eye element " << e;
    expectVec(joint(12)->mTrans, 0.f, 1.f, 0.f, 0.f, "reset to the base translation");
    const auto left = mul(rx(0.f), ry(0.7f)); // no pattern entry: from the identity
    const auto gotLeft = rot(joint(13)->mQuat);
    for (int e = 0; e < 9; ++e) EXPECT_NEAR(gotLeft[e], left[e], 1e-5f) << "left eye element " << e;

    // The eye-disable flag leaves both eyes alone.
    f.flag = 1;
    loadAnimation(f);
    joint(12)->mQuat = {0.f, 0.f, 0.f, 1.f};
    mFacial->move();
    expectVec(joint(12)->mQuat, 0.f, 0.f, h, h, "eyes disabled: the base pass only");
}

// Frame handling: with mLoop 61.5 becomes 1.5 with every cursor at key 0;
// without it the frame stops at F - 1. Cursors follow the frame.
TEST_F(uFacialTest, FramesLoopOrHoldAndCursorsFollow) {
    fcatest::File f;
    f.word3 = 60;
    f.word4 = -1;
    f.word5 = 200;
    for (int i = 0; i < 4; ++i) f.tracks.push_back(constant(0.f));
    f.tracks.push_back({0.f, {fcatest::key(0, 0.f), fcatest::key(10, 0.f), fcatest::key(20, 0.f), fcatest::key(59, 0.f)}});
    loadAnimation(f);
    mPattern->set(patternImage({}));
    mFacial->setModel(&mModel);
    mFacial->setPattern(mPattern);
    mFacial->setAnimation(mAnimation);
    ASSERT_NE(mFacial->getKeyCursor(), nullptr);
    mFacial->setFrame(15.f);
    EXPECT_EQ(mFacial->getKeyCursor()[4], 1u);
    mFacial->mSpeed = 6.f; // 15 -> 21: past key 2 at frame 20
    mFacial->move();
    EXPECT_FLOAT_EQ(mFacial->getFrame(), 21.f);
    EXPECT_EQ(mFacial->getKeyCursor()[4], 2u);
    mFacial->setFrame(55.5f);
    mFacial->move(); // 61.5
    EXPECT_FLOAT_EQ(mFacial->getFrame(), 1.5f);
    for (u32 t = 0; t < 5; ++t) EXPECT_EQ(mFacial->getKeyCursor()[t], 0u) << t;
    mFacial->mLoop = false;
    mFacial->setFrame(59.5f);
    mFacial->move();
    EXPECT_FLOAT_EQ(mFacial->getFrame(), 59.f);
    mFacial->mPause = true;
    mFacial->setFrame(3.f);
    mFacial->move();
    EXPECT_FLOAT_EQ(mFacial->getFrame(), 3.f) << "paused";
}

// The model is held through a self-clearing reference: once it dies the
// unit forgets it and never touches it again.
TEST_F(uFacialTest, DeadModelIsDropped) {
    bind({{1, 1, 11, {{1.f, 0.f, 0.f}}}}, {});
    auto* model = new uModel;
    const u8 parents[2] = {255, 0};
    const u8 numbers[2] = {10, 11};
    model->setJoints(2, parents, numbers);
    model->setBeFlag(cUnit::STATE_ACTIVE);
    mFacial->setModel(model);
    EXPECT_EQ(mFacial->getModel(), model);
    model->setBeFlag(cUnit::STATE_KILL);
    mFacial->move();
    EXPECT_EQ(mFacial->getModel(), nullptr);
    delete model;
    mFacial->move(); // nothing to pose
    EXPECT_FLOAT_EQ(mFacial->getFrame(), 0.f);
    mFacial->setModel(&mModel);
    EXPECT_EQ(mFacial->getModel(), &mModel);
}

// Without a pattern or an animation the buffers are freed; setting the
// same resource again keeps them.
TEST_F(uFacialTest, BuffersFollowTheResources) {
    bind({{1, 1, 11, {{1.f, 0.f, 0.f}}}, {1, 1, 12, {{1.f, 0.f, 0.f}}}}, {1.f});
    EXPECT_EQ(mFacial->getPatternNum(), 2u);
    const auto* work = mFacial->getPatternWork();
    mFacial->setPattern(mPattern);
    EXPECT_EQ(mFacial->getPatternWork(), work);
    mFacial->setAnimation(nullptr);
    EXPECT_EQ(mFacial->getPatternNum(), 0u);
    EXPECT_EQ(mFacial->getPatternWork(), nullptr);
    EXPECT_EQ(mFacial->getKeyCursor(), nullptr);
    joint(11)->mTrans = {9.f, 9.f, 9.f, 0.f};
    mFacial->move();
    expectVec(joint(11)->mTrans, 9.f, 9.f, 9.f, 0.f, "no animation: nothing");
}

} // namespace
