#pragma once
// The collision system's node: a game collision node whose group is its own
// address, so that by default it is tested against every other node, and
// whose hits reach its owner through a hit method.

#include "collision/node/cCollisionNode.h"
#include "collision/system/sCollision.h"

class sCollision::Node : public nCollision::cCollisionNodeObject {
    ZT_OBJECT(Node)

public:
    using NodeObject = nCollision::cCollisionNodeObject;
    // Called on the owner as (kind, this node, other node, contact, user
    // value, 0, this node's wrapper index, other's wrapper index, 0): the
    // shape of a collider listener's callback seen from this node, so one
    // member function can hear both its node's own contacts and the ones
    // other nodes report against it.
    using HitMethod = u32 (ZtObject::*)(u32 kind, NodeObject* self, NodeObject* other, ZtCollision::Contact* contact,
                                        u32 user, u32, u32 selfIndex, u32 otherIndex, u32);

    Node() : Node(nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr) {}
    // Places a given shape at index 0 (borrowed) with its attribute, user id
    // and user object.
    Node(ZtGeomConvex* shape, u32 attribute, u32 userID, ZtObject* userPtr);

    // The owner the hit method runs on, and the method.
    void setHitCallback(ZtObject* object, HitMethod method) {
        Owner = object;
        mHitMethod = method;
    }
    HitMethod getHitMethod() const { return mHitMethod; }
    // Incoming (kind, a2, a3, a4, a5, a6, a7, a8); the owner's hit method is
    // called with (kind, this node, a2, a4, a3, a5, a6, a7, a8): the third
    // and fourth go out swapped. The collider tells a node it was hit as
    // (1, active node, user value, contact, 0, j, i, 0). Without an owner or
    // a method nothing runs and the result is 0.
    u32 notifyHit(u32 kind, NodeObject* a2, u32 a3, ZtCollision::Contact* a4, u32 a5, u32 a6, u32 a7, u32 a8);

private:
    HitMethod mHitMethod = nullptr;
};
