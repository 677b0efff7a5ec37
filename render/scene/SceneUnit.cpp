#include "render/scene/SceneUnit.h"

#include "runtime/sScene.h"
#include "runtime/sUnit.h"

namespace nSceneUnit {

bool isDrawable(const cUnit* unit) {
    if (unit->isInLine()) {
        sUnit* manager = sUnit::get();
        const sUnit::MoveLine* line = manager != nullptr ? manager->getLine(unit->getMoveLine()) : nullptr;
        if (line != nullptr && !line->getDraw()) return false;
    }
    const u32 flags = unit->getFlags();
    return unit->getBeFlag() == cUnit::STATE_ACTIVE &&
           (flags & (cUnit::FLAG_DRAW | cUnit::FLAG_DISPLAY)) == (cUnit::FLAG_DRAW | cUnit::FLAG_DISPLAY);
}

void registerUnit(cUnit* unit) {
    if (sScene* scene = sScene::get()) scene->registerUnit(unit);
}

void unregisterUnit(cUnit* unit) {
    if (sScene* scene = sScene::get()) scene->unregisterUnit(unit);
}

} // namespace nSceneUnit
