#include "collision/node/sCollisionNode.h"

ZtDTIT<sCollision::Node> sCollision::Node::DTI("sCollision::Node", &nCollision::cCollisionNodeObject::DTI,
                                               sizeof(sCollision::Node), 0, 0, 0);

sCollision::Node::Node(ZtGeomConvex* shape, u32 attribute, u32 userID, ZtObject* userPtr) {
    if (shape != nullptr) setGeometryAt(shape, 0, attribute, userID, userPtr, false, false);
    // The full address: no two live nodes share a group.
    Group = reinterpret_cast<uintptr_t>(this);
}

void sCollision::Node::notifyHit(u32 event, Node* other, void* user, ZtCollision::Contact* contact, u32 j, u32 i) {
    if (Owner != nullptr && mHitCallback != nullptr) (Owner->*mHitCallback)(event, other, user, contact, 0, j, i, 0);
}
