#include "framework/ZtTree.h"

#include "framework/ZtPropertyList.h"

ZT_DEFINE_CLASS(ZtTree, ZtObject, 0, 0);
ZT_DEFINE_CLASS(ZtTree::Node, ZtObject, 0, 0);

ZtTree::~ZtTree() {
    Node* root = mpRoot;
    mpRoot = nullptr;
    if (mOwnRoot != 0) delete root;
}

void ZtTree::registerProperties(ZtPropertyList* list) {
    ZtObject::registerProperties(list);
    list->addProperty(ZtProperty::member("mpRoot", 0x2, this, &mpRoot));
}

ZtTree::Node::~Node() {
    if (mOwnObject != 0) delete mpObject;
    mpObject = nullptr;
    // The owned sibling chain is deleted here one node after another rather
    // than by each sibling in turn, so a long chain does not nest one
    // destructor call per node.
    Node* next = mOwnNext != 0 ? mpNext : nullptr;
    mpNext = nullptr;
    while (next != nullptr) {
        Node* after = next->mOwnNext != 0 ? next->mpNext : nullptr;
        next->mpNext = nullptr;
        delete next;
        next = after;
    }
    Node* child = mpChild;
    mpChild = nullptr;
    if (mOwnChild != 0) delete child;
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
