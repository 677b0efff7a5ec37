#include "framework/ZtTree.h"

#include "framework/ZtOwnerScope.h"
#include "framework/ZtPropertyList.h"

ZT_DEFINE_CLASS(ZtTree, ZtObject, 0, 0);
ZT_DEFINE_CLASS(ZtTree::Node, ZtObject, 0, 0);

ZtTree::~ZtTree() {
    // One scope for the whole tree: an object that several nodes hold (a
    // loaded tree can make them share one) is deleted once.
    ZtOwnerScope scope(this);
    Node* root = mpRoot;
    mpRoot = nullptr;
    if (mOwnRoot != 0) ZtOwnerScope::release(root);
}

void ZtTree::registerProperties(ZtPropertyList* list) {
    ZtObject::registerProperties(list);
    list->addProperty(ZtProperty::member("mpRoot", 0x2, this, &mpRoot));
}

ZtTree::Node::~Node() {
    // Whatever the links say (a loaded tree can hold one object in two
    // nodes, or link back to a node being deleted), everything is deleted at
    // most once and no deleted node is read.
    ZtOwnerScope scope(this);
    ZtObject* object = mpObject;
    mpObject = nullptr;
    if (mOwnObject != 0) ZtOwnerScope::release(object);
    // The owned sibling chain is deleted here one node after another rather
    // than by each sibling in turn, so a long chain does not nest one
    // destructor call per node.
    Node* next = mOwnNext != 0 ? mpNext : nullptr;
    mpNext = nullptr;
    while (next != nullptr && !ZtOwnerScope::isSpent(next)) {
        Node* after = next->mOwnNext != 0 ? next->mpNext : nullptr;
        next->mpNext = nullptr;
        ZtOwnerScope::release(next);
        next = after;
    }
    Node* child = mpChild;
    mpChild = nullptr;
    if (mOwnChild != 0) ZtOwnerScope::release(child);
}

void ZtTree::Node::registerProperties(ZtPropertyList* list) {
    ZtObject::registerProperties(list);
    list->addProperty(ZtProperty::member("mpObject", 0x40002, this, &mpObject));
    // 0x100000: the back links are written as references only.
    list->addProperty(ZtProperty::member("mpParent", 0x100002, this, &mpParent));
    list->addProperty(ZtProperty::member("mpChild", 0x2, this, &mpChild));
    list->addProperty(ZtProperty::member("mpBack", 0x100002, this, &mpBack));
    list->addProperty(ZtProperty::member("mpNext", 0x2, this, &mpNext));
}
