#include "effect/uEffect.h"

#include "runtime/sEffect.h"

ZT_DEFINE_CLASS(uEffect, cUnit, 0, 0);

uEffect::uEffect() {
    // Without an effect system every unit keeps serial number 0.
    if (sEffect* system = sEffect::get()) mSerialNo = system->takeSerialNo();
}

uEffect::~uEffect() = default;
