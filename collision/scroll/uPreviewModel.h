#pragma once
// A model unit that lives only as long as the object it previews.
//
// The unit moves as a plain model while its preview owner is alive; in the
// first frame after the owner goes away it drops its fixed flag and kills
// itself. A unit owner is held through a self-clearing unit reference, so a
// killed owner reads as gone instead of being asked about after its memory
// was freed; other owners are plain pointers kept alive by whoever set them.

#include "model/uModel.h"
#include "runtime/cUnitRef.h"

namespace nCollision {

class uPreviewModel : public uModel {
    ZT_OBJECT(uPreviewModel)

public:
    uPreviewModel() = default;
    ~uPreviewModel() override = default;
    uPreviewModel(const uPreviewModel&) = delete;
    uPreviewModel& operator=(const uPreviewModel&) = delete;

    // Set by the code that creates the preview; no property names it.
    void setPreviewOwner(ZtObject* owner);
    ZtObject* getPreviewOwner() const;

    void move() override;

private:
    ZtObject* mpPreviewOwner = nullptr;
    cUnitRef mUnitOwner;
    bool mOwnerIsUnit = false;
};

} // namespace nCollision
