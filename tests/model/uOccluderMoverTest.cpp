// The occluder mover hands its world matrix to the occlusion system after
// each move and the identity when it goes.

#include "model/uOccluderMover.h"
#include "render/occluder/sOccluder.h"

#include <gtest/gtest.h>

namespace {

TEST(uOccluderMoverTest, WorldMatrixBecomesThePlacementAndIdentityReturnsOnDestruction) {
    sOccluder system;
    {
        uOccluderMover mover;
        mover.mPos = {10.f, 20.f, 30.f, 0.f};
        mover.moveAfter();
        EXPECT_EQ(system.mMoverMatrix[12], 10.f);
        EXPECT_EQ(system.mMoverMatrix[13], 20.f);
        EXPECT_EQ(system.mMoverMatrix[14], 30.f);
        EXPECT_EQ(system.mMoverMatrix[15], 1.f);
    }
    const ZtMatrix identity = ZtMatrix::identity();
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(system.mMoverMatrix[i], (&identity.m[0][0])[i]) << i;
}

} // namespace
