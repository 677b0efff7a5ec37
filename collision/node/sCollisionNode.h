#pragma once
// The collision system's node: a game collision node whose group is its own
// address, so that by default it is tested against every other node, and
// whose hits reach its owner through a hit callback.

#include "collision/node/cCollisionNode.h"
#include "collision/system/sCollision.h"

class sCollision::Node : public nCollision::cCollisionNodeObject {
    ZT_OBJECT(Node)

public:
    // (event, other node, user, contact, reserved, other's wrapper index,
    // this node's wrapper index, reserved), called on the owner.
    using HitCallback = void (ZtObject::*)(u32 event, Node* other, void* user, ZtCollision::Contact* contact, u32,
                                           u32 j, u32 i, u32);

    Node() : Node(nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr) {}
    // Places a given shape at index 0 (borrowed) with its attribute, user id
    // and user object.
    Node(ZtGeomConvex* shape, u32 attribute, u32 userID, ZtObject* userPtr);

    void setHitCallback(HitCallback callback) { mHitCallback = callback; }
    // Runs the hit callback on the owner when both are set.
    void notifyHit(u32 event, Node* other, void* user, ZtCollision::Contact* contact, u32 j, u32 i);

private:
    HitCallback mHitCallback = nullptr;
};
