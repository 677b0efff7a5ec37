#pragma once
// Stage box query of the physics world: a body's box against the stage
// collision (static collision meshes and the moving collision objects).
//
// The collision world's traversal walks its nodes and elements and calls
// back into the handlers here, which take node boxes, test each candidate
// element against the query box and report the accepted ones to the
// record's hit callback. The traversal belongs to the collision system: it
// registers it with setStageTraversal at start-up (a test may register its
// own); without one the query finds nothing.

#include "collision/physics/PhysicsMath.h"
#include "framework/geometry/ZtGeomRecords.h"

class ZtGeometry;
class sCollision;
namespace nCollisionRecord {
class SbcInfo;
}

namespace nPhysics {

class System;
struct StageQuery;

// An element a traversal hands to the element handler: a triangle (its own
// three corners when it has vertex data, else the current corners of the
// living owner its hit record names) or a primitive shape (geometry kinds 5
// sphere, 6 capsule, 7 box, 8 oriented box, 9 cylinder) placed by an
// optional world matrix.
struct StageElement {
    const Vec4* vertices = nullptr;
    const nCollisionRecord::SbcInfo* hit = nullptr;
    u32 flags = 0;  // the triangle's flag word (region bits, one-sided bit)
    Vec4 normal;    // the face normal; zero: taken from the corners
    const ZtGeometry* shape = nullptr;
    const ZtMatrix* matrix = nullptr;
};

struct StageQueryRecord;
// Called once per accepted element; its result is the element handler's.
using StageHitFn = u32 (*)(void* argument, const StageElement& element, StageQueryRecord& record);

struct StageQueryRecord {
    ZtAABB geometry;          // the query box as passed in
    ZtAABB current;           // the box the element handler tests
    const void* param = nullptr;
    u32 hitMode = 0;
    StageHitFn hitCallback = nullptr;
    void* hitArgument = nullptr;
    u32 extra = 0;
    u32 user = 0;
    void (*nodeCallback)(void* node, StageQueryRecord& record) = nullptr;
};

// The handler set a traversal calls: the node handlers write the box that
// the traversal then searches below the node.
struct StageHandlers {
    void (*staticNode)(ZtAABB* nodeBox, void* node, StageQueryRecord& record) = nullptr;
    void (*movedNode)(ZtAABB* nodeBox, const ZtMatrix& worldToNode, void* node, StageQueryRecord& record) = nullptr;
    u32 (*element)(const StageElement& element, StageQueryRecord& record) = nullptr;
};

// The collision world's traversal: visits the nodes and elements that the
// box (already enlarged by the margin) overlaps through the handlers and
// returns its result.
using StageTraversalFn = u32 (*)(void* context, const ZtAABB& box, const StageHandlers& handlers,
                                 StageQueryRecord& record);
// The bracket the world's stage pass runs in (once per step, on the
// stepping thread), so that the collision world holds still while the
// physics threads query it.
using StageBracketFn = void (*)(void* context);
void setStageTraversal(StageTraversalFn traversal, void* context, StageBracketFn begin = nullptr,
                       StageBracketFn end = nullptr);

// The context of the registered traversal (null without one).
void* currentStageContext();

// The collision system's own traversal over its registered meshes
// (`context` is the sCollision); the bracket holds the system's lock, so
// that its safe point does not change the world during a stage pass.
u32 traverseCollisionStage(void* context, const ZtAABB& box, const StageHandlers& handlers,
                           StageQueryRecord& record);
// Registers the system above as the stage traversal; the second call
// clears the registration when it is still that system's.
void registerCollisionStage(::sCollision* system);
void unregisterCollisionStage(::sCollision* system);

// Margin added on every side of the query box before the traversal.
constexpr f32 kStageQueryMargin = 1.f;

// queryStageWithHandlers with an extra word of 0.
u32 queryBoxAgainstStage(const ZtAABB& box, const void* param, u32 hitMode, StageHitFn hit, void* argument,
                         u32 user);
u32 queryStageWithHandlers(const ZtAABB& box, const void* param, u32 hitMode, StageHitFn hit, u32 extra,
                           void* argument, u32 user);

// The handlers of a box query.
void onStaticNode(ZtAABB* nodeBox, void* node, StageQueryRecord& record);
void onMovedNodeBox(ZtAABB* nodeBox, const ZtMatrix& worldToNode, void* node, StageQueryRecord& record);
u32 onElementBox(const StageElement& element, StageQueryRecord& record);

// The world's stage pass over this query (a world's default): every
// accepted element becomes a face contact of the queried body; the query
// runs with a collision filter made from the body's two mask words, inside
// the registered traversal's bracket.
StageQuery traversalStageQuery();

} // namespace nPhysics
