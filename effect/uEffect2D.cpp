#include "effect/uEffect2D.h"

#include "runtime/sEffect.h"

ZT_DEFINE_CLASS(uEffect2D, cUnit, 0, 0);

uEffect2D::uEffect2D() {
    if (sEffect* system = sEffect::get()) mSerialNo = system->takeSerialNo();
}

uEffect2D::~uEffect2D() = default;
