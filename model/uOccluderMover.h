#pragma once
// A coordinate unit that carries every occluder: after each move its world
// matrix becomes the occlusion system's placement matrix. Destroying it puts
// the identity back, so occluders are placed by the world shift again.

#include "model/uCoord.h"

class uOccluderMover : public uCoord {
    ZT_OBJECT(uOccluderMover)

public:
    uOccluderMover() = default;
    ~uOccluderMover() override;

    void move() override {}
    void moveAfter() override;
};
