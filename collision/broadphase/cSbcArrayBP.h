#pragma once
// Registry of static collision meshes and its broad phase.
//
// Each registration makes one entry: a reference to the mesh, a filter (type
// mask and one of 32 scroll groups), an optional move matrix carrying the
// whole mesh, and one part per mesh group, each with an optional move matrix
// of its own. The entries and the parts that hold a leaf sit in one of five
// tree sets (static, moving and still meshes; still and moving parts), one
// dynamic box tree per scroll group. Trees are picked by the bit of the
// filter's group mask, so a stored group index above 31 never reaches past
// the 32 trees.
//
// Every operation runs at the collision system's safe point or during stage
// set-up; the registry has no lock of its own.

#include <vector>

#include "collision/broadphase/cDynamicBVHCollision.h"
#include "collision/scroll/cScrCollisionMoveMatrix.h"
#include "collision/scroll/cScrCommonFilter.h"
#include "framework/ZtTypes.h"

class rCollision;

namespace nSbcRegistry {

class cSbcArrayBP;
class cSbcMoveReserveInfo;
class cSbcMoveReserveInfoAll;
class cSbcMoveResetReserveInfo;
class cSbcMoveResetReserveInfoAll;
class cSbcRegistReserveInfo;
struct cSbcPartsFlagReserveInfo;

// A world box: minimum and maximum, fourth words 0.
struct Box {
    alignas(16) f32 mMin[4];
    alignas(16) f32 mMax[4];
};

class alignas(16) Sbc {
public:
    class alignas(16) Parts {
    public:
        // The part's box in mesh space (its mesh group's box); false without
        // a mesh or group records.
        bool getLocalBox(Box* out) const;
        // The world box a leaf stores: the local box carried by the move
        // matrix (both placements while moving) and grown by 1.0; the local
        // box unchanged without a matrix.
        bool calcBox(Box* out) const;
        // The current world box: the leaf's box when it holds one, otherwise
        // the carried local box without growth. Without a mesh: the empty
        // box and false.
        bool getBox(Box* out) const;
        // Sets (matrix given) or resets (null) the move matrix: 7 when the
        // part is not movable and a matrix is given (nothing changes), else
        // the move matrix's status.
        u32 setMatrix(const ZtMatrix* matrix, u8 stop);

        u32 mIndex = 0;
        Sbc* mpOwner = nullptr;
        u8 mMovable = 1;
        cDynamicBVHCollision::Node* mpLeaf = nullptr;
        s32 mCategory = -1;
        nCollision::cScrCollisionMoveMatrix mMoveMatrix;
    };

    explicit Sbc(cSbcArrayBP* registry) : mpRegistry(registry) {}
    // Releases the mesh, the parts and the leaf.
    ~Sbc();
    Sbc(const Sbc&) = delete;
    Sbc& operator=(const Sbc&) = delete;

    // Recreates the parts when the count changes (taking every part's leaf
    // and matrix away first) and sets every part to its initial values.
    void setPartCount(u32 n);
    // Files the entry under the lowest set bit of the mask (0: group 0) and
    // moves its leaves to that group's trees.
    void setGroup(u32 mask);
    // Drops the mesh, the parts and the leaf; the entry is free for reuse.
    void release();
    // The entry's world box: the mesh box carried by the move matrix (both
    // placements while moving); nothing written without a mesh.
    void calcBox(Box* out) const;

    u32 getPartNum() const { return mPartNum; }
    Parts* getPart(u32 i) const { return i < mPartNum ? &mpParts[i] : nullptr; }
    // The tree number of the entry's scroll group, always 0-31.
    u32 getTree() const { return mFilter.getScrGroupTree(); }

    cSbcArrayBP* mpRegistry;
    u8 mActive = 1;
    u32 mIndex = 0;
    nCollision::cScrCommonFilter mFilter;
    uintptr_t mOwnerId = 0;
    u32 mRefCount = 0;
    s32 mCategory = -1;
    cDynamicBVHCollision::Node* mpLeaf = nullptr;
    nCollision::cScrCollisionMoveMatrix mMoveMatrix;
    rCollision* mpMesh = nullptr;
    Parts* mpParts = nullptr;
    u32 mPartNum = 0;
    u32 mPartsInTrees = 0;
};

class cSbcArrayBP {
public:
    static constexpr u32 GROUP_NUM = nCollision::cScrCommonFilter::GROUP_TREE_NUM;
    static constexpr u32 GROWTH = 16;

    // The five tree sets.
    enum Set : u32 { SET_STATIC, SET_MOVING, SET_STILL, SET_STILL_PARTS, SET_MOVING_PARTS, SET_NUM };

    cSbcArrayBP() = default;
    // Destroys the trees (last set first, group 31 down to 0), then the entries.
    ~cSbcArrayBP();
    cSbcArrayBP(const cSbcArrayBP&) = delete;
    cSbcArrayBP& operator=(const cSbcArrayBP&) = delete;

    // Registers the mesh (one reference taken) under the scroll type and
    // group; reuses the first empty or released slot. Returns the slot.
    u32 regist(rCollision* mesh, u32 scrType, u8 scrGroup);
    // Puts the entry's leaf into the set of the category (-1 static, 0
    // still, 1 moving) with the mesh box; only when it has a mesh and no leaf.
    void insertSbc(Sbc* entry, s32 category);
    // Takes the entry's leaf out of its tree; category -1.
    void removeSbc(Sbc* entry);
    // Keeps the parts-in-trees count and the entry's own leaf in step after
    // one part's category changed.
    void onPartCategoryChanged(Sbc* entry, s32 newCategory, s32 oldCategory);
    // Moves the entry's and its parts' leaves to another group's trees.
    void changeGroup(Sbc* entry, u32 oldTree, u32 newTree);
    // Empties the static, still parts and moving parts trees of every group.
    void clearTrees();

    // Gives the part a leaf in the still (0) or moving (1) parts tree with
    // its calcBox box, or moves it there; -1 takes its leaf away. Keeps the
    // entry's bookkeeping through onPartCategoryChanged.
    void setPartCategory(Sbc::Parts* part, s32 category);

    // Application of the reserved changes at the safe point.
    void applyMove(const cSbcMoveReserveInfo& record);
    void applyMoveAll(const cSbcMoveReserveInfoAll& record);
    void applyMoveReset(const cSbcMoveResetReserveInfo& record);
    void applyMoveResetAll(const cSbcMoveResetReserveInfoAll& record);
    void applyRegist(cSbcRegistReserveInfo& record);
    // Stores a part-flag record's value in the movable byte of the part it
    // names (kind 0: by index; kind 1: every part whose group has the id).
    // Records naming no entry or part are ignored.
    void applyPartsFlag(const cSbcPartsFlagReserveInfo& record);
    // One unregistration: drops one reference and releases the entry when
    // none is left (an entry without references is released). Indices past
    // the array or empty slots are ignored.
    void applyUnregist(u32 index);

    // Array element access; setting stores the index in the entry.
    void set(u32 i, Sbc* entry);
    Sbc* get(u32 i) const { return i < mArray.size() ? mArray[i] : nullptr; }
    u32 getLength() const { return u32(mArray.size()); }
    u32 getCapacity() const { return u32(mArray.capacity()); }
    // Deletes every entry and empties the array.
    void clear();

    cDynamicBVHCollision& tree(u32 set, u32 group) { return mTrees[set][group]; }
    const cDynamicBVHCollision& tree(u32 set, u32 group) const { return mTrees[set][group]; }
    // The entry set of a category (-1, 0, 1); SET_NUM for any other.
    static u32 entrySet(s32 category);
    // The parts set of a category (0, 1); SET_NUM for any other.
    static u32 partSet(s32 category);

private:
    std::vector<Sbc*> mArray;
    cDynamicBVHCollision mTrees[SET_NUM][GROUP_NUM];
};

} // namespace nSbcRegistry
