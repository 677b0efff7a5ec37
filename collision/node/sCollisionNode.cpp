#include "collision/node/sCollisionNode.h"

ZtDTIT<sCollision::Node> sCollision::Node::DTI("sCollision::Node", &nCollision::cCollisionNodeObject::DTI,
                                               sizeof(sCollision::Node), 0, 0, 0);

sCollision::Node::Node(ZtGeomConvex* shape, u32 attribute, u32 userID, ZtObject* userPtr) {
    if (shape != nullptr) setGeometryAt(shape, 0, attribute, userID, userPtr, false, false);
    // The full address: no two live nodes share a group.
    Group = reinterpret_cast<uintptr_t>(this);
}

u32 sCollision::Node::notifyHit(u32 kind, NodeObject* a2, u32 a3, ZtCollision::Contact* a4, u32 a5, u32 a6, u32 a7,
                                u32 a8) {
    if (Owner == nullptr || mHitMethod == nullptr) return 0;
    return (Owner->*mHitMethod)(kind, this, a2, a4, a3, a5, a6, a7, a8);
}
