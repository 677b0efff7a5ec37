// The stage box query over the collision system's own world: its traversal
// walks the registered meshes (static ones, whole moving meshes and moving
// parts) and calls the stage handlers through the callbacks of a query
// context: the world-frame set-up announces a static node, the object-frame
// set-up asks the moved-node handler for the box to search in the object's
// frame, and every reached face becomes a world-space triangle element.
#include "collision/physics/ContactGeneration.h"
#include "collision/physics/StageBoxQuery.h"
#include "collision/system/sCollision.h"

namespace nPhysics {

namespace {

struct StageWalk {
    const StageHandlers* handlers;
    StageQueryRecord* record;
};

u32 setupWorld(ZtGeometry*, nCollisionRecord::SbcInfo* hit, void* user) {
    auto* walk = static_cast<StageWalk*>(user);
    if (walk->handlers->staticNode) {
        ZtAABB nodeBox;
        walk->handlers->staticNode(&nodeBox, hit, *walk->record);
    }
    return 0;
}

u32 setupLocal(ZtGeometry* out, nCollisionRecord::SbcInfo* hit, void* user) {
    auto* walk = static_cast<StageWalk*>(user);
    if (!walk->handlers->movedNode || hit->mpMatrix[1] == nullptr) return 0;
    ZtAABB nodeBox;
    walk->handlers->movedNode(&nodeBox, *hit->mpMatrix[1], hit, *walk->record);
    // The traversal then searches the object below this box.
    if (out != nullptr && out->mType == ZtGeometry::TYPE_AABB) static_cast<ZtGeomAABB*>(out)->mAABB = nodeBox;
    return 0;
}

u32 face(nCollisionRecord::SbcInfo* hit, void* user) {
    auto* walk = static_cast<StageWalk*>(user);
    if (!walk->handlers->element) return 0;
    const StageFace f = StageFace::fromHit(*hit);
    if (!f.triangle) return 0;
    const Vec4 corners[3] = {f.a, f.b, f.c};
    StageElement e;
    e.vertices = corners;
    e.hit = hit;
    e.flags = f.flags;
    e.normal = f.normal;
    return walk->handlers->element(e, *walk->record);
}

void beginStage(void* context) { static_cast<sCollision*>(context)->enter(); }
void endStage(void* context) { static_cast<sCollision*>(context)->leave(); }

} // namespace

u32 traverseCollisionStage(void* context, const ZtAABB& box, const StageHandlers& handlers,
                           StageQueryRecord& record) {
    auto* system = static_cast<sCollision*>(context);
    if (system == nullptr) return 0;
    const nCollisionRecord::Param fallback;
    const auto* param = record.param ? static_cast<const nCollisionRecord::Param*>(record.param) : &fallback;
    StageWalk walk{&handlers, &record};
    nCollisionQuery::QueryContext work(system, param);
    nCollisionQuery::QueryCallbacks& cb = work.callbacks();
    cb.mpFace = &face;
    cb.mpSetupWorld = &setupWorld;
    cb.mpSetupLocal = &setupLocal;
    work.mpUser = &walk;
    return system->traverseBox({box.minpos.x, box.minpos.y, box.minpos.z, 0.f},
                               {box.maxpos.x, box.maxpos.y, box.maxpos.z, 0.f}, &work);
}

void registerCollisionStage(sCollision* system) {
    setStageTraversal(&traverseCollisionStage, system, &beginStage, &endStage);
}

void unregisterCollisionStage(sCollision* system) {
    // Only the registration of this system is withdrawn.
    if (currentStageContext() == system) setStageTraversal(nullptr, nullptr);
}

} // namespace nPhysics
