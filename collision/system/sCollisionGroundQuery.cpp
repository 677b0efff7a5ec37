// The collision system's line query as the model layer's ground query:
// registered when the program starts, it answers on whichever collision
// system is running (none: every line misses).
#include "collision/system/sCollision.h"
#include "model/uModel.h"

namespace {

class GroundQuery final : public uModel::GroundQuery {
public:
    u32 getLineHit(const f32* segment, u8 mode, const nCollisionRecord::Param* param, ZtVector4* pos,
                   ZtVector4* normal) override {
        sCollision* collision = sCollision::get();
        if (collision == nullptr) return 0;
        sCollision::TriangleInfo hit;
        const u32 result = collision->getLineHit(segment, mode, &hit, param);
        if ((result & 3) != 0) {
            *pos = hit.mPos;
            *normal = hit.mNormal;
        }
        return result;
    }
};

GroundQuery gGroundQuery;

struct Installer {
    Installer() { uModel::spGroundQuery = &gGroundQuery; }
} gInstaller;

} // namespace
