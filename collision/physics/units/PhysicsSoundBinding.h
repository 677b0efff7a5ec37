#pragma once
// Physics impact sounds: the sound system as physics sees it, and the
// binding that turns a body event (kind, material, strength) into a sound
// request at a model joint.
//
// The sound system sits above the collision code, so physics never calls
// it directly: the sound system registers a PhysicsSoundService at start-up
// (tests register a recording one) through which physics queues sounds and
// reads the physics sound resources as views of their tables.
#include "framework/ZtObject.h"
#include "framework/ZtVector.h"

#include <memory>
#include <vector>

class cResource;
class uModel;

namespace nPhysicsSound {

// Event kinds, one entry table each.
enum Kind : u32 { KIND_FIRST = 0, KIND_FINISH = 1, KIND_SLIDE = 2, KIND_ROLL = 3, KIND_PHYSICS = 4, KIND_NUM = 5 };

// One entry of a kind's table. Kinds 0 and 1 use the sound and request
// numbers only; kinds 2-4 also the material and the threshold (their
// tables are ordered by falling threshold).
struct Entry {
    u8 material = 0;
    f32 threshold = 0.f;
    u32 soundNo = 0;
    u32 request = 0;
};

// A rigid-body physics sound resource seen through its tables.
struct RigidBodySoundView {
    static constexpr u32 MATERIAL_NUM = 64;
    static constexpr u32 START_NUM = MATERIAL_NUM + 1; // 64 materials and a default
    struct Table {
        u32 count = 0;
        const Entry* const* entries = nullptr;
    };
    Table tables[KIND_NUM];
    u8 byMaterial[KIND_NUM] = {};
    u8 enableDuringContact[KIND_NUM] = {};
    // START_NUM words per kind; -1 = no entry.
    const s32* startIndex[KIND_NUM] = {};
    // Material number -> slot; 0xFF = none. May be null.
    const u8* materialMap = nullptr;
};

// One entry of a physics joint sound resource: played when the relative
// turning speed of a joint's two bodies reaches the threshold.
struct JointEntry {
    s32 key = -1;
    f32 threshold = 0.f;
    u32 jointOverride = 0xFFFFFFFFu; // model joint to play on; all ones: the joint's own
    u32 request = 0;
    u32 soundNo = 0;
};

// A physics joint sound resource seen through its tables: per key the
// index of its first entry, per model joint number its key (-1 = none),
// and the entries, those of one key consecutive and ordered by falling
// threshold.
struct JointSoundView {
    static constexpr u32 TABLE_NUM = 500;
    static constexpr u32 NO_JOINT = 0xFFFFFFFFu;
    const s32* firstByKey = nullptr; // TABLE_NUM words
    const s32* keyByJoint = nullptr; // TABLE_NUM words
    u32 count = 0;
    const JointEntry* entries = nullptr;
};

// The sound system's side, registered at start-up.
class PhysicsSoundService {
public:
    virtual ~PhysicsSoundService() = default;
    // Queues a sound at a world position.
    virtual void playSe(u32 request, u32 soundNo, void* owner, const ZtVector4& position, uintptr_t callback,
                        uintptr_t callbackData) = 0;
    // Queues a sound that follows a model joint.
    virtual void playSeOnJoint(u32 request, u32 soundNo, void* owner, uModel* model, s32 jointNo, uintptr_t callback,
                               uintptr_t callbackData) = 0;
    // The tables of a rigid-body sound resource; false when the resource is
    // not one.
    virtual bool viewRigidBodySound(const cResource* resource, RigidBodySoundView* out) = 0;
    // The tables of a physics joint sound resource; false when the
    // resource is not one (a service without joint sounds has none).
    virtual bool viewJointSound(const cResource* resource, JointSoundView* out) {
        (void)resource;
        (void)out;
        return false;
    }
    // A physics sound list: its resource count, the resource at an index
    // (null above 64 or past the count) and the index of a material key
    // (keys -1..63; -1 for none).
    virtual u32 getListCount(const cResource* list) = 0;
    virtual cResource* getListResource(const cResource* list, u32 index) = 0;
    virtual s32 getListIndex(const cResource* list, s32 key) = 0;
};

void setService(PhysicsSoundService* service);
PhysicsSoundService* getService();

// The entry for (kind, material slot, strength), or null. Start indices
// are checked against the table's count.
const Entry* selectEntry(const RigidBodySoundView& view, u32 kind, s32 slot, f32 strength);

// The entry for a model joint number turning at `speed`: the first entry of
// the joint's key whose threshold is at most the speed, or null. Joint
// numbers of 500 and more have none; keys, first indices and the walk are
// checked against the tables' sizes.
const JointEntry* selectJointEntry(const JointSoundView& view, u32 jointNo, f32 speed);

} // namespace nPhysicsSound

// Ties a rigid-body sound resource to its user: chooses the entry of an
// event and queues its sound with the user's two callback words.
class PhysicsSoundBinding : public ZtObject {
    ZT_OBJECT(PhysicsSoundBinding)

public:
    PhysicsSoundBinding() = default;
    ~PhysicsSoundBinding() override;
    PhysicsSoundBinding(const PhysicsSoundBinding&) = delete;
    PhysicsSoundBinding& operator=(const PhysicsSoundBinding&) = delete;

    // Null is ignored; otherwise the held resource is released before the
    // new one is referenced.
    void setResource(cResource* resource);
    void setCallback(uintptr_t callback, uintptr_t callbackData) {
        mCallback = callback;
        mCallbackData = callbackData;
    }
    // Materials 0-63 and 255 (the default) play; kinds 0, 1 and 4 at the
    // joint's position, 2 and 3 following the joint.
    void play(u32 kind, u8 material, f32 strength, uModel* model, s32 jointNo, void* owner);

    cResource* mpResource = nullptr;
    uintptr_t mCallback = 0;
    uintptr_t mCallbackData = 0;
};

// The joint-sound player of a ragdoll: a binding of a physics joint sound
// resource that plays, for a joint turning at some speed, the sound its
// entry names on the model joint (or on the entry's override joint).
class JointSoundPlayer : public PhysicsSoundBinding {
    ZT_OBJECT(JointSoundPlayer)

public:
    JointSoundPlayer() = default;
    // The entry of the held resource for the joint and speed, or null.
    const nPhysicsSound::JointEntry* select(u32 jointNo, f32 speed) const;
    // Requests the selected entry's sound on the model joint; true when one
    // was requested.
    bool playJoint(u32 jointNo, f32 speed, uModel* model, void* owner) const;
};

namespace nPhysicsSound {

// A physics sound list with one binding per resource of the list, in list
// order: what a rigid-body unit and the world each install.
class SoundBindingSet {
public:
    SoundBindingSet() = default;
    ~SoundBindingSet() { clear(); }
    SoundBindingSet(const SoundBindingSet&) = delete;
    SoundBindingSet& operator=(const SoundBindingSet&) = delete;

    // Holds the list (one reference) and binds each of its resources with
    // the two callback words; a null list only clears.
    void install(cResource* list, uintptr_t callback, uintptr_t callbackData);
    // Drops the bindings (last first) and the list.
    void clear();
    cResource* getList() const { return mpList; }
    u32 getBindingCount() const { return u32(mBindings.size()); }
    PhysicsSoundBinding* getBinding(u32 i) const { return i < mBindings.size() ? mBindings[i].get() : nullptr; }
    // The binding of a material key's list index, or null.
    PhysicsSoundBinding* bindingFor(s32 key) const;
    // The continuous kinds of a contact keyed by keyMaterial: with one
    // point added this step the impact (force), slide (speed) and roll
    // (revolution) sounds, else those the resource enables during contact.
    void playContact(s32 keyMaterial, u8 targetMaterial, u32 added, f32 force, f32 speed, f32 revolution,
                     uModel* model, s32 jointNo, void* owner) const;

private:
    cResource* mpList = nullptr;
    std::vector<std::unique_ptr<PhysicsSoundBinding>> mBindings;
};

} // namespace nPhysicsSound
