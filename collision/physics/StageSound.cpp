// The world's stage sounds: its own physics sound list, played for the
// contacts of bodies with the stage.
#include "collision/physics/System.h"
#include "collision/physics/units/PhysicsSoundBinding.h"

namespace nPhysics {

void System::setSoundList(cResource* list, uintptr_t callback, uintptr_t callbackData) {
    plat::LockGuard guard(mCallbackLock);
    if (!mpStageSounds) mpStageSounds = std::make_unique<nPhysicsSound::SoundBindingSet>();
    mpStageSounds->install(list, callback, callbackData);
}

void System::releaseSoundList() {
    plat::LockGuard guard(mCallbackLock);
    if (mpStageSounds) mpStageSounds->clear();
}

cResource* System::getSoundList() const { return mpStageSounds ? mpStageSounds->getList() : nullptr; }

void System::stageSound(u32 stageMaterial, u32 bodyMaterial, u32 added, f32 force, f32 speed, f32 revolution,
                        uModel* model, s32 jointNo, void* owner) {
    if (!mpStageSounds || !mpStageSounds->getList()) return;
    if (mpSoundFilter && !mpSoundFilter(bodyMaterial)) return;
    mpStageSounds->playContact(s32(stageMaterial), u8(bodyMaterial), added, force, speed, revolution, model, jointNo,
                               owner);
}

} // namespace nPhysics
