#include "collision/scroll/uPreviewModel.h"

#include "runtime/cUnit.h"
#include "runtime/cUnitRef.h"

#include <gtest/gtest.h>

namespace {

class uPreviewOwnerProbe : public cUnit {
    ZT_OBJECT(uPreviewOwnerProbe)
};

class PreviewOwnerObject : public ZtObject {
public:
    bool isAlive() override { return mAlive; }
    bool mAlive = true;
};

} // namespace

ZT_DEFINE_CLASS(uPreviewOwnerProbe, cUnit, 0, 0);

namespace {

using nCollision::uPreviewModel;

// A preview that starts fixed and active, as a unit the manager runs.
void makeActive(uPreviewModel& preview) {
    preview.setBeFlag(cUnit::STATE_ACTIVE);
    preview.setFix(true);
}

TEST(uPreviewModel, LivesWhileItsUnitOwnerLives) {
    uPreviewOwnerProbe owner;
    owner.setBeFlag(cUnit::STATE_ACTIVE);
    uPreviewModel preview;
    makeActive(preview);
    preview.setPreviewOwner(&owner);
    EXPECT_EQ(preview.getPreviewOwner(), &owner);
    for (int frame = 0; frame < 3; ++frame) preview.move();
    EXPECT_EQ(preview.getBeFlag(), u32(cUnit::STATE_ACTIVE));
    EXPECT_TRUE(preview.getFix());

    // The owner is killed: the preview drops its fixed flag and kills itself
    // in its next move.
    owner.kill();
    preview.move();
    EXPECT_FALSE(preview.getFix());
    EXPECT_EQ(preview.getBeFlag(), u32(cUnit::STATE_KILL));
}

TEST(uPreviewModel, AFreedUnitOwnerIsNeverAskedAgain) {
    uPreviewModel preview;
    makeActive(preview);
    {
        uPreviewOwnerProbe owner;
        owner.setBeFlag(cUnit::STATE_ACTIVE);
        preview.setPreviewOwner(&owner);
        owner.kill();
        // The program-wide pass clears references to units that died.
        cUnitRefList::get()->validateAll();
    }
    EXPECT_EQ(preview.getPreviewOwner(), nullptr);
    preview.move();
    EXPECT_EQ(preview.getBeFlag(), u32(cUnit::STATE_KILL));
}

TEST(uPreviewModel, PlainOwnerAndNoOwner) {
    PreviewOwnerObject object;
    uPreviewModel preview;
    makeActive(preview);
    preview.setPreviewOwner(&object);
    preview.move();
    EXPECT_EQ(preview.getBeFlag(), u32(cUnit::STATE_ACTIVE));
    object.mAlive = false;
    preview.move();
    EXPECT_EQ(preview.getBeFlag(), u32(cUnit::STATE_KILL));

    uPreviewModel orphan;
    makeActive(orphan);
    orphan.move();
    EXPECT_FALSE(orphan.getFix());
    EXPECT_EQ(orphan.getBeFlag(), u32(cUnit::STATE_KILL));
}

} // namespace
