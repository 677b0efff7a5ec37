#pragma once
// Constraint group: manages groups of model joints as one constraint. Each
// group lists joints by number and owns one child constraint per joint, so
// that every joint of the group sits in the model's constraint chain while
// the group's code does the work. This class applies nothing itself;
// derived units supply the per-joint work through cGroup::applyNode.

#include "model/uConstraint.h"

#include <memory>
#include <vector>

class uCnsGroup : public uConstraint {
    ZT_OBJECT(uCnsGroup)

public:
    static constexpr u32 MAX_GROUPS = 255;
    static constexpr u32 NO_JOINT = 255;

    class cGroup;

    class cNode : public ZtObject {
        ZT_OBJECT(cNode)

    public:
        void registerProperties(ZtPropertyList* list) override;
        u32 mJointNo = NO_JOINT;
    };

    // The constraint hung on one joint of a group: runs the group's work for
    // its node.
    class cCnsChild : public uConstraint {
        ZT_OBJECT(cCnsChild)

    public:
        void calc(uModel::Joint* joint, uModel* model) override;
        u32 getRefJointNum() override;
        uModel::Joint* getRefJoint(u32 index) override;
        cResource* getResource() override { return nullptr; }

        cGroup* mpGroup = nullptr;
        u32 mIndex = 0;
    };

    class cGroup : public ZtObject {
        ZT_OBJECT(cGroup)

    public:
        cGroup() = default;
        explicit cGroup(uCnsGroup* owner) : mpOwner(owner) {}
        ~cGroup() override;

        void registerProperties(ZtPropertyList* list) override;
        // Each child's priority.
        virtual void setPriority(u32 pri);
        // Binds child i to the model's joint of node i; the first joint the
        // model lacks unbinds them all and fails.
        virtual bool link(bool notify);
        virtual void unlink(bool notify);
        // The work for node `index` on its joint (nothing here).
        virtual void applyNode(u32 index, uModel::Joint* joint, uModel* model) {}
        virtual u32 getRefJointNum() { return mpOwner ? mpOwner->getRefJointNum() : 0; }
        virtual uModel::Joint* getRefJoint(u32 i) { return mpOwner ? mpOwner->getRefJoint(i) : nullptr; }
        // Runs after all children were bound.
        virtual void onLinked() {}
        virtual cNode* createNode() { return new cNode; }
        cNode* getNode(u32 i) const { return i < mNodes.size() ? mNodes[i].get() : nullptr; }
        cCnsChild* getChild(u32 i) const { return i < mChildNum ? &mpChildren[i] : nullptr; }

        // Unlinks, keeps the first min(old, n) nodes, creates the rest, and
        // rebuilds the children.
        void setNodeNum(u32 n);
        u32 getNodeNum() const { return mNodeNum; }
        bool isLinked() const { return mLinked; }

        uCnsGroup* mpOwner = nullptr;
        u32 mSpare = 0;
        u32 mNodeNum = 0;
        bool mLinked = false;

    private:
        void updateEvent(bool) { link(true); }
        void removeEvent() { unlink(true); }
        void dependResetEvent() {}
        u32 getNodeNumValue() const { return mNodeNum; }
        void setNodeNumValue(u32 n) { setNodeNum(n); }
        std::vector<std::unique_ptr<cNode>> mNodes;
        std::unique_ptr<cCnsChild[]> mpChildren;
        u32 mChildNum = 0;
    };

    uCnsGroup();
    // Unbinds and deletes the groups.
    ~uCnsGroup() override;

    void registerProperties(ZtPropertyList* list) override;
    // Base move; a waiting resource is built from and released; then the
    // groups are bound when there is a model.
    void move() override;
    // The groups' children take the priority after this one.
    void setPriority(u32 pri) override;
    void calc(uModel::Joint*, uModel*) override {}
    // Binds every group when the model is set.
    void update() override;
    // Unbinds every group without notification, then this unit.
    void remove() override;
    cResource* getResource() override { return mpResource; }

    virtual cGroup* createGroup() { return new cGroup(this); }
    // Runs after the group list changed (nothing here).
    virtual void onGroupsChanged() {}
    // Runs after a group was bound or unbound with notification.
    virtual void onGroupLinkChanged(cGroup*) {}
    // A new group at `index` (≤ the group count, below 255 groups).
    virtual bool insertGroup(u32 index);
    virtual bool removeGroup(u32 index);
    void setGroupNum(u32 n);
    u32 getGroupNum() const { return mGroupNum; }
    cGroup* getGroup(u32 i) const { return i < mGroups.size() ? mGroups[i].get() : nullptr; }

    // Keeps `resource` (with a reference) for the next move; null builds
    // from nothing at once.
    void setPendingResource(cResource* resource);

    u32 mGroupNum = 0;
    cResource* mpResource = nullptr;
    u8 mMoveFlag = 0;

private:
    std::vector<std::unique_ptr<cGroup>> mGroups;
};
