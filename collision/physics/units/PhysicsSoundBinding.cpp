#include "collision/physics/units/PhysicsSoundBinding.h"

#include "model/uModel.h"
#include "runtime/cResource.h"

#include <atomic>

ZT_DEFINE_CLASS(PhysicsSoundBinding, ZtObject, 0, 0);
ZT_DEFINE_CLASS(JointSoundPlayer, PhysicsSoundBinding, 0, 0);

namespace nPhysicsSound {

namespace {
std::atomic<PhysicsSoundService*> sService{nullptr};
}

void setService(PhysicsSoundService* service) { sService.store(service, std::memory_order_release); }
PhysicsSoundService* getService() { return sService.load(std::memory_order_acquire); }

const Entry* selectEntry(const RigidBodySoundView& view, u32 kind, s32 slot, f32 strength) {
    if (kind >= KIND_NUM) return nullptr;
    const RigidBodySoundView::Table& t = view.tables[kind];
    if (t.count == 0 || t.entries == nullptr) return nullptr;
    u32 start = 0;
    if (view.byMaterial[kind] == 1) {
        if (view.startIndex[kind] == nullptr || slot < -1 || slot >= s32(RigidBodySoundView::MATERIAL_NUM))
            return nullptr;
        const s32 index = view.startIndex[kind][slot < 0 ? RigidBodySoundView::MATERIAL_NUM : u32(slot)];
        // A start index past the table names no entry.
        if (index < 0 || u32(index) >= t.count) return nullptr;
        start = u32(index);
    }
    if (kind <= KIND_FINISH) return t.entries[start];
    if (view.byMaterial[kind] == 1) {
        const u8 material = t.entries[start] ? t.entries[start]->material : 0;
        for (u32 i = start; i < t.count && t.entries[i] && t.entries[i]->material == material; ++i)
            if (t.entries[i]->threshold <= strength) return t.entries[i];
        return nullptr;
    }
    for (u32 i = 0; i < t.count && t.entries[i]; ++i) {
        if (t.entries[i]->threshold > strength) continue;
        // The last threshold is the floor below which an impact is silent.
        const Entry* last = t.entries[t.count - 1];
        if (last && t.entries[i]->threshold == last->threshold) return nullptr;
        return t.entries[i];
    }
    return nullptr;
}

const JointEntry* selectJointEntry(const JointSoundView& view, u32 jointNo, f32 speed) {
    if (jointNo >= JointSoundView::TABLE_NUM || !view.keyByJoint || !view.firstByKey || !view.entries) return nullptr;
    const s32 key = view.keyByJoint[jointNo];
    if (key < 0 || u32(key) >= JointSoundView::TABLE_NUM) return nullptr;
    const s32 first = view.firstByKey[key];
    // A first index past the entries names none.
    if (first < 0 || u32(first) >= view.count) return nullptr;
    for (u32 i = u32(first); i < view.count && view.entries[i].key == key; ++i)
        if (view.entries[i].threshold <= speed) return &view.entries[i];
    return nullptr;
}

} // namespace nPhysicsSound

using namespace nPhysicsSound;

const JointEntry* JointSoundPlayer::select(u32 jointNo, f32 speed) const {
    PhysicsSoundService* service = getService();
    JointSoundView view;
    if (!service || !mpResource || !service->viewJointSound(mpResource, &view)) return nullptr;
    return selectJointEntry(view, jointNo, speed);
}

bool JointSoundPlayer::playJoint(u32 jointNo, f32 speed, uModel* model, void* owner) const {
    PhysicsSoundService* service = getService();
    if (!service || !model) return false;
    const JointEntry* e = select(jointNo, speed);
    if (!e) return false;
    const s32 joint = e->jointOverride != JointSoundView::NO_JOINT ? s32(e->jointOverride) : s32(jointNo);
    service->playSeOnJoint(e->request, e->soundNo, owner, model, joint, mCallback, mCallbackData);
    return true;
}

PhysicsSoundBinding::~PhysicsSoundBinding() {
    if (mpResource) mpResource->release();
    mpResource = nullptr;
}

void PhysicsSoundBinding::setResource(cResource* resource) {
    // The one already held stays as it is: releasing it first could drop
    // its last reference before it is taken again.
    if (!resource || resource == mpResource) return;
    if (mpResource) mpResource->release();
    mpResource = resource;
    resource->addRef();
}

void PhysicsSoundBinding::play(u32 kind, u8 material, f32 strength, uModel* model, s32 jointNo, void* owner) {
    PhysicsSoundService* service = getService();
    if (!service || !mpResource || !model) return;
    if (u8(material + 1) >= 65) return;
    RigidBodySoundView view;
    if (!service->viewRigidBodySound(mpResource, &view)) return;
    s32 slot = -1;
    if (material < RigidBodySoundView::MATERIAL_NUM && view.materialMap && view.materialMap[material] != 0xFF)
        slot = view.materialMap[material];
    const Entry* e = selectEntry(view, kind, slot, strength);
    if (!e || e->request == 0) return;
    if (kind == KIND_FIRST || kind == KIND_FINISH || kind == KIND_PHYSICS) {
        const ZtMatrix* m = model->getJointMatrix(jointNo);
        const ZtVector4 at = m ? ZtVector4(m->m[3][0], m->m[3][1], m->m[3][2], 0.f) : ZtVector4();
        service->playSe(e->request, e->soundNo, owner, at, mCallback, mCallbackData);
    } else if (kind == KIND_SLIDE || kind == KIND_ROLL) {
        service->playSeOnJoint(e->request, e->soundNo, owner, model, jointNo, mCallback, mCallbackData);
    }
}

namespace nPhysicsSound {

void SoundBindingSet::install(cResource* list, uintptr_t callback, uintptr_t callbackData) {
    // A temporary reference keeps the list alive while the old one goes.
    if (list) list->addRef();
    clear();
    if (!list) return;
    mpList = list;
    if (PhysicsSoundService* service = getService()) {
        const u32 n = service->getListCount(list);
        mBindings.reserve(n);
        for (u32 i = 0; i < n; ++i) {
            auto b = std::make_unique<PhysicsSoundBinding>();
            b->setResource(service->getListResource(list, i));
            b->setCallback(callback, callbackData);
            mBindings.push_back(std::move(b));
        }
    }
}

void SoundBindingSet::clear() {
    while (!mBindings.empty()) mBindings.pop_back();
    if (mpList) mpList->release();
    mpList = nullptr;
}

PhysicsSoundBinding* SoundBindingSet::bindingFor(s32 key) const {
    PhysicsSoundService* service = getService();
    if (!mpList || !service || key < -1 || key > 63) return nullptr;
    const s32 index = service->getListIndex(mpList, key);
    return index >= 0 ? getBinding(u32(index)) : nullptr;
}

void SoundBindingSet::playContact(s32 keyMaterial, u8 targetMaterial, u32 added, f32 force, f32 speed,
                                  f32 revolution, uModel* model, s32 jointNo, void* owner) const {
    PhysicsSoundBinding* b = bindingFor(keyMaterial);
    if (!b) return;
    if (added == 1) {
        b->play(KIND_PHYSICS, targetMaterial, force, model, jointNo, owner);
        b->play(KIND_SLIDE, targetMaterial, speed, model, jointNo, owner);
        b->play(KIND_ROLL, targetMaterial, revolution, model, jointNo, owner);
        return;
    }
    RigidBodySoundView view;
    PhysicsSoundService* service = getService();
    if (!b->mpResource || !service || !service->viewRigidBodySound(b->mpResource, &view)) return;
    if (view.enableDuringContact[KIND_PHYSICS]) b->play(KIND_PHYSICS, targetMaterial, force, model, jointNo, owner);
    if (view.enableDuringContact[KIND_SLIDE]) b->play(KIND_SLIDE, targetMaterial, speed, model, jointNo, owner);
    if (view.enableDuringContact[KIND_ROLL]) b->play(KIND_ROLL, targetMaterial, revolution, model, jointNo, owner);
}

} // namespace nPhysicsSound
