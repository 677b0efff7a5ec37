#pragma once
// Tree of object pointers.
//
// A ZtTree holds a root ZtTree::Node; each node holds one object, its first
// child and its next sibling, with back links to its previous sibling and its
// parent. A node owns its object, its first child and its next sibling as its
// three flags say (all set for a new node), and deletes what it owns; the back
// links never own. The property formats store the owning links as embedded
// objects and the back links as references.

#include "framework/ZtObject.h"

class ZtTree : public ZtObject {
    ZT_OBJECT(ZtTree)

public:
    class Node;

    // Owns its root (no root yet).
    ZtTree() = default;
    // Deletes the root node when it owns it.
    ~ZtTree() override;
    ZtTree(const ZtTree&) = delete;
    ZtTree& operator=(const ZtTree&) = delete;

    void registerProperties(ZtPropertyList* list) override;

    Node* getRoot() const { return mpRoot; }
    // Replaces the root (the old one is not deleted) and whether it is owned.
    void setRoot(Node* root, bool owns = true) {
        mpRoot = root;
        mOwnRoot = owns ? 1 : 0;
    }

    Node* mpRoot = nullptr;
    u8 mOwnRoot = 1;
};

class ZtTree::Node : public ZtObject {
    ZT_OBJECT(Node)

public:
    // No links, no object; owns object, child and next sibling.
    Node() = default;
    explicit Node(ZtObject* object) : mpObject(object) {}
    // Deletes the held object, the rest of the sibling chain and the first
    // child as far as this node owns them.
    ~Node() override;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    void registerProperties(ZtPropertyList* list) override;

    ZtObject* mpObject = nullptr;
    Node* mpNext = nullptr;
    Node* mpBack = nullptr;
    Node* mpParent = nullptr;
    Node* mpChild = nullptr;
    u8 mOwnObject = 1;
    u8 mOwnChild = 1;
    u8 mOwnNext = 1;
};
