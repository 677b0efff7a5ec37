#include "framework/ZtPropertyList.h"
#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"
#include "framework/ZtTree.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A held object and a node kind that count their live instances.
class tTreeItem : public ZtObject {
    ZT_OBJECT(tTreeItem)

public:
    tTreeItem() { ++sLive; }
    ~tTreeItem() override { --sLive; }
    static int sLive;
};
int tTreeItem::sLive = 0;

class tTreeNode : public ZtTree::Node {
    ZT_OBJECT(tTreeNode)

public:
    explicit tTreeNode(ZtObject* object = nullptr) : Node(object) { ++sLive; }
    ~tTreeNode() override { --sLive; }
    static int sLive;
};
int tTreeNode::sLive = 0;

tTreeNode* makeNode() { return new tTreeNode(new tTreeItem()); }

void link(ZtTree::Node* parent, ZtTree::Node* child) {
    child->mpParent = parent;
    if (parent->mpChild == nullptr) {
        parent->mpChild = child;
        return;
    }
    ZtTree::Node* last = parent->mpChild;
    while (last->mpNext != nullptr) last = last->mpNext;
    last->mpNext = child;
    child->mpBack = last;
}

} // namespace

ZT_DEFINE_CLASS(tTreeItem, ZtObject, 0, 0);
ZT_DEFINE_CLASS(tTreeNode, ZtTree::Node, 0, 0);

TEST(ZtTreeTest, NewNodeHoldsNothingAndOwnsEverything) {
    ZtObject* made = ZtTree::Node::DTI.newInstance(0);
    ASSERT_NE(made, nullptr);
    ZtTree::Node* node = ztCast<ZtTree::Node>(made);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->mpObject, nullptr);
    EXPECT_EQ(node->mpNext, nullptr);
    EXPECT_EQ(node->mpBack, nullptr);
    EXPECT_EQ(node->mpParent, nullptr);
    EXPECT_EQ(node->mpChild, nullptr);
    EXPECT_EQ(node->mOwnObject, 1);
    EXPECT_EQ(node->mOwnChild, 1);
    EXPECT_EQ(node->mOwnNext, 1);
    delete made;
    EXPECT_STREQ(ZtTree::Node::DTI.getName(), "ZtTree::Node");

    ZtTree tree;
    EXPECT_EQ(tree.mpRoot, nullptr);
    EXPECT_EQ(tree.mOwnRoot, 1);
}

TEST(ZtTreeTest, DeletingATreeDeletesEveryNodeAndObjectOnce) {
    ZtTree* tree = new ZtTree();
    tTreeNode* root = makeNode();
    tree->setRoot(root);
    // root -> {a -> {a1, a2}, b, c -> {c1}}
    tTreeNode* a = makeNode();
    tTreeNode* c = makeNode();
    link(root, a);
    link(root, makeNode());
    link(root, c);
    link(a, makeNode());
    link(a, makeNode());
    link(c, makeNode());
    EXPECT_EQ(tTreeNode::sLive, 7);
    EXPECT_EQ(tTreeItem::sLive, 7);
    delete tree;
    EXPECT_EQ(tTreeNode::sLive, 0);
    EXPECT_EQ(tTreeItem::sLive, 0);
}

TEST(ZtTreeTest, OwnershipFlagsDecideWhatANodeDeletes) {
    struct Case {
        u8 ownObject, ownChild, ownNext;
    };
    const Case cases[] = {{1, 1, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {0, 0, 0}};
    for (const Case& k : cases) {
        tTreeItem* object = new tTreeItem();
        tTreeNode* node = new tTreeNode(object);
        tTreeNode* child = new tTreeNode();
        tTreeNode* next = new tTreeNode();
        node->mpChild = child;
        node->mpNext = next;
        node->mOwnObject = k.ownObject;
        node->mOwnChild = k.ownChild;
        node->mOwnNext = k.ownNext;
        delete node;
        const std::string what = std::to_string(k.ownObject) + std::to_string(k.ownChild) + std::to_string(k.ownNext);
        EXPECT_EQ(tTreeItem::sLive, k.ownObject ? 0 : 1) << what;
        EXPECT_EQ(tTreeNode::sLive, (k.ownChild ? 0 : 1) + (k.ownNext ? 0 : 1)) << what;
        if (!k.ownObject) delete object;
        if (!k.ownChild) delete child;
        if (!k.ownNext) delete next;
    }
    EXPECT_EQ(tTreeNode::sLive, 0);
    EXPECT_EQ(tTreeItem::sLive, 0);
}

TEST(ZtTreeTest, SiblingChainStopsAtANodeThatDoesNotOwnItsNext) {
    tTreeNode* first = new tTreeNode();
    tTreeNode* second = new tTreeNode();
    tTreeNode* third = new tTreeNode();
    first->mpNext = second;
    second->mpNext = third;
    second->mOwnNext = 0;
    delete first;
    EXPECT_EQ(tTreeNode::sLive, 1);
    delete third;
}

TEST(ZtTreeTest, TreeThatDoesNotOwnItsRootLeavesIt) {
    tTreeNode* root = makeNode();
    {
        ZtTree tree;
        tree.setRoot(root, false);
    }
    EXPECT_EQ(tTreeNode::sLive, 1);
    delete root;
    EXPECT_EQ(tTreeItem::sLive, 0);
}

TEST(ZtTreeTest, LongSiblingChainIsDeletedWithoutDeepRecursion) {
    // A chain far longer than the stack would allow one nested destructor
    // call per node.
    const int count = 300000;
    ZtTree::Node* head = new tTreeNode();
    ZtTree::Node* last = head;
    for (int i = 1; i < count; ++i) {
        ZtTree::Node* n = new tTreeNode();
        last->mpNext = n;
        n->mpBack = last;
        last = n;
    }
    EXPECT_EQ(tTreeNode::sLive, count);
    delete head;
    EXPECT_EQ(tTreeNode::sLive, 0);
}

TEST(ZtTreeTest, PropertiesMarkTheBackLinksAsReferences) {
    ZtTree::Node node;
    ZtPropertyList list;
    node.registerProperties(&list);
    const struct {
        const char* name;
        u32 type;
        const void* member;
    } expected[] = {
        {"mpObject", 0x40002, &node.mpObject}, {"mpParent", 0x100002, &node.mpParent},
        {"mpChild", 0x2, &node.mpChild},       {"mpBack", 0x100002, &node.mpBack},
        {"mpNext", 0x2, &node.mpNext},
    };
    ASSERT_EQ(list.getCount(), 5u);
    for (u32 i = 0; i < 5; ++i) {
        const ZtProperty* p = list.getAt(i);
        EXPECT_STREQ(p->name, expected[i].name);
        EXPECT_EQ(p->type, expected[i].type) << expected[i].name;
        EXPECT_EQ(p->address, expected[i].member) << expected[i].name;
    }

    ZtTree tree;
    ZtPropertyList treeList;
    tree.registerProperties(&treeList);
    ASSERT_EQ(treeList.getCount(), 1u);
    EXPECT_STREQ(treeList.getAt(0)->name, "mpRoot");
    EXPECT_EQ(treeList.getAt(0)->type, 0x2u);
    EXPECT_EQ(treeList.getAt(0)->address, &tree.mpRoot);
}

TEST(ZtTreeTest, LoadedNodesThatShareAnObjectDeleteItOnce) {
    // A file can make two nodes, or a node and its sibling chain, hold one
    // object: the loaded tree deletes it once.
    ZtTree* tree = new ZtTree();
    tTreeNode* root = makeNode();
    tree->setRoot(root);
    tTreeNode* a = new tTreeNode(root->mpObject);
    tTreeNode* b = new tTreeNode(root->mpObject);
    link(root, a);
    link(root, b);
    ZtMemoryStream out;
    ZtSerializer writer(ZtSerializer::DEFAULT_CAPACITY);
    ASSERT_TRUE(writer.saveBinary(&out, 0, tree, ZtSerializer::MODE_ALL));
    a->mOwnObject = 0;
    b->mOwnObject = 0;
    delete tree;
    ASSERT_EQ(tTreeNode::sLive, 0);
    ASSERT_EQ(tTreeItem::sLive, 0);

    ZtMemoryStream in(const_cast<void*>(out.getBuffer()), out.getPosition(), ZtMemoryStream::MODE_READ);
    ZtSerializer reader(ZtSerializer::DEFAULT_CAPACITY);
    ZtTree* loaded = ztCast<ZtTree>(reader.loadBinary(&in, 0, nullptr));
    ASSERT_NE(loaded, nullptr);
    ZtTree::Node* first = loaded->mpRoot;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->mpChild, nullptr);
    ASSERT_NE(first->mpChild->mpNext, nullptr);
    EXPECT_EQ(first->mpChild->mpObject, first->mpObject) << "the stored graph is kept";
    EXPECT_EQ(first->mpChild->mpNext->mpObject, first->mpObject);
    EXPECT_EQ(tTreeNode::sLive, 3);
    EXPECT_EQ(tTreeItem::sLive, 1);
    delete loaded;
    EXPECT_EQ(tTreeNode::sLive, 0);
    EXPECT_EQ(tTreeItem::sLive, 0);
}

TEST(ZtTreeTest, NodesLinkedBackToANodeBeingDeletedStopThere) {
    // Owning links that lead back up the tree (a child or a next sibling
    // that is an ancestor, a node holding itself) end the deletion there.
    tTreeNode* root = makeNode();
    tTreeNode* child = makeNode();
    link(root, child);
    tTreeNode* sibling = makeNode();
    link(root, sibling);
    sibling->mpNext = root;     // the chain runs back to the root
    child->mpChild = root;      // so does a child link
    delete child->mpObject;
    child->mpObject = child;    // and a node holds itself
    EXPECT_EQ(tTreeItem::sLive, 2);
    delete root;
    EXPECT_EQ(tTreeNode::sLive, 0);
    EXPECT_EQ(tTreeItem::sLive, 0);
}
