// Occlusion query ring on the headless device: the layer's latency hook
// holds results back, its loss hook loses them.

#include "render/device/sRender.h"
#include "render/object/nDrawQuery.h"
#include "tests/render/object/DeviceTestKit.h"

#include <gtest/gtest.h>

using namespace plat::gfx;

namespace {

class QueryTest : public drawtest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        mSavedFrame = nDraw::Resource::mCurrentFrame;
        mLayer.config().occlusionCount = 1234;
    }
    void TearDown() override {
        nDraw::Resource::mCurrentFrame = mSavedFrame;
        DeviceFixture::TearDown();
    }
    u64 issues() { return mLayer.callCount(mDevice, Call::QueryIssue); }
    static void measure(nDraw::Query& q) {
        q.begin();
        q.end();
    }
    s32 mSavedFrame = 0;
};

TEST_F(QueryTest, ConstructionMakesFourQueriesAndTheClassesCreateThem) {
    nDraw::OcclusionQuery q;
    for (plat::gfx::Query* query : q.mpQuery) EXPECT_NE(query, nullptr);
    EXPECT_EQ(q.mDataSize, 4u);
    EXPECT_EQ(q.getUsageType(), nDraw::Buffer::USAGE_RENDER_TARGET);
    EXPECT_EQ(mLayer.liveCount(mDevice, ObjectKind::Query, POOL_DEFAULT), 4u);
    for (ZtDTI* record : {static_cast<ZtDTI*>(&nDraw::Query::DTI), static_cast<ZtDTI*>(&nDraw::OcclusionQuery::DTI)}) {
        ZtObject* made = record->newInstance();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->getDTI(), record);
        EXPECT_NE(static_cast<nDraw::Query*>(made)->mpQuery[3], nullptr);
        static_cast<nDraw::Query*>(made)->release();
    }
    EXPECT_EQ(mLayer.liveCount(mDevice, ObjectKind::Query, POOL_DEFAULT), 4u) << "released objects free their queries";
}

TEST_F(QueryTest, RingHoldsThreeMeasurementsAndSkipsTheFourth) {
    nDraw::Query q;
    const u64 before = issues();
    for (int i = 0; i < 4; ++i) measure(q);
    EXPECT_EQ(issues() - before, 6u) << "three begin/end pairs; the fourth begin is skipped";
    EXPECT_EQ(q.mWrite, 3u);
    EXPECT_EQ(q.getResult(), 1234);
    measure(q);
    EXPECT_EQ(issues() - before, 8u) << "after one result the next measurement issues again";
    EXPECT_EQ(q.mWrite, 0u);
}

TEST_F(QueryTest, LateResultsGiveMinusOneAndLeaveTheRing) {
    mLayer.config().queryPollsBeforeReady = 2;
    nDraw::Query q;
    EXPECT_EQ(q.getResult(), -1) << "empty ring";
    measure(q);
    for (int i = 0; i < 2; ++i) {
        s32 frame = -7;
        EXPECT_EQ(q.getResult(&frame), -1);
        EXPECT_EQ(frame, -7) << "no frame for a result that is not ready";
        EXPECT_EQ(q.mRead, 0u);
    }
    EXPECT_EQ(q.getResult(), 1234);
    EXPECT_EQ(q.mRead, 1u);
    EXPECT_EQ(q.getResult(), -1) << "nothing outstanding";
}

TEST_F(QueryTest, ResultsComeInIssueOrderWithTheirFrames) {
    nDraw::Query q;
    const s32 frames[3] = {40, 41, 43};
    for (s32 f : frames) {
        nDraw::Resource::mCurrentFrame = f;
        mLayer.config().occlusionCount = u32(f * 10);
        measure(q);
    }
    for (s32 f : frames) {
        s32 frame = -1;
        EXPECT_EQ(q.getResult(&frame), f * 10);
        EXPECT_EQ(frame, f);
    }
}

TEST_F(QueryTest, EndWithoutBeginAndDoubleBeginIssueNothing) {
    nDraw::Query q;
    const u64 before = issues();
    q.end();
    EXPECT_EQ(issues(), before);
    q.begin();
    q.begin();
    EXPECT_EQ(issues() - before, 1u);
    q.end();
    q.end();
    EXPECT_EQ(issues() - before, 2u);
    EXPECT_EQ(q.mWrite, 1u);
}

TEST_F(QueryTest, DeviceWithoutOcclusionQueriesNeverHasAResult) {
    mLayer.config().queryTypes = {QUERYTYPE_EVENT};
    nDraw::Query q;
    for (plat::gfx::Query* query : q.mpQuery) EXPECT_EQ(query, nullptr);
    EXPECT_EQ(mLayer.callCount(mDevice, Call::CreateQuery), 1u) << "only the support probe";
    measure(q);
    EXPECT_EQ(issues(), 0u);
    EXPECT_EQ(q.getResult(), -1);
    EXPECT_TRUE(drawtest::checkedResults().empty()) << "the probe is not a failure";
}

TEST_F(QueryTest, FailedCreationIsCheckedAndThatSlotNeverMeasures) {
    mLayer.failNextCreate(ObjectKind::Query, ERR_OUTOFVIDEOMEMORY);
    nDraw::Query q;
    EXPECT_EQ(failures("IRender->getDevice()->CreateQuery(D3DQUERYTYPE_OCCLUSION,&mpQuery[i])"), 1u);
    EXPECT_EQ(q.mpQuery[0], nullptr);
    EXPECT_EQ(q.mDataSize, 0u);
    measure(q);
    EXPECT_EQ(issues(), 0u);
    EXPECT_EQ(q.getResult(), -1);
}

TEST_F(QueryTest, LostResultsStayUnreadAndAResetStartsAfresh) {
    nDraw::Query q;
    measure(q);
    measure(q);
    mLayer.loseDevice(mDevice);
    EXPECT_EQ(q.getResult(), -1) << "lost";
    EXPECT_EQ(q.mRead, 0u);
    mLayer.makeDeviceResettable(mDevice);
    resetDevice(640, 480);
    EXPECT_EQ(mLayer.liveCount(mDevice, ObjectKind::Query, POOL_DEFAULT), 4u);
    EXPECT_EQ(q.mWrite, 2u) << "the write slot keeps its value";
    EXPECT_EQ(q.getResult(), -1) << "the new queries never measured the outstanding ones";
    mLayer.config().occlusionCount = 77;
    measure(q);
    EXPECT_EQ(q.getResult(), 77);
}

TEST_F(QueryTest, RenderSystemLinkBeginsAndEnds) {
    nDraw::Query q;
    const sRender::ObjectLink link = sRender::drawObjectLink();
    ASSERT_NE(link.beginQuery, nullptr);
    ASSERT_NE(link.endQuery, nullptr);
    link.beginQuery(&q);
    EXPECT_EQ(q.mbBegun, 1);
    link.endQuery(&q);
    EXPECT_EQ(q.getResult(), 1234);
}

} // namespace
