#include "render/occluder/uOccluder.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "render/occluder/sOccluder.h"

#include <cmath>

ZT_DEFINE_CLASS(uOccluder, cUnit, 0, 0);

uOccluder::uOccluder() {
    mQuad[0] = {100.f, 100.f, 0.f};
    mQuad[1] = {-100.f, 100.f, 0.f};
    mQuad[2] = {-100.f, -100.f, 0.f};
    mQuad[3] = {100.f, -100.f, 0.f};
    sOccluder* system = sOccluder::get();
    if (system != nullptr && !system->registerOccluder(this)) {
        // Refused: the unit removes itself unless it is protected.
        if (!getFix() && isLiveState()) mFlags = (mFlags & ~4u) | STATE_KILL;
    }
}

uOccluder::~uOccluder() {
    if (sOccluder* system = sOccluder::get()) system->unregisterOccluder(this);
}

void uOccluder::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cUnit::registerProperties(list);
    list->addProperty(P::member("mQuad[0]", P::TYPE_VECTOR3, this, &mQuad[0]));
    list->addProperty(P::member("mQuad[1]", P::TYPE_VECTOR3, this, &mQuad[1]));
    list->addProperty(P::member("mQuad[2]", P::TYPE_VECTOR3, this, &mQuad[2]));
    list->addProperty(P::member("mQuad[3]", P::TYPE_VECTOR3, this, &mQuad[3]));
    list->addProperty(P::event<&uOccluder::fitQuad>("fitting", P::TYPE_EVENT, this));
}

void uOccluder::fitQuad() {
    const ZtVector3& c0 = mQuad[0];
    const f32 a[3] = {mQuad[1].x - c0.x, mQuad[1].y - c0.y, mQuad[1].z - c0.z};
    const f32 b[3] = {mQuad[2].x - c0.x, mQuad[2].y - c0.y, mQuad[2].z - c0.z};
    f32 n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const f32 length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Collinear corners give no plane: nothing to fit to.
    if (!(length >= 1.1920929e-7f)) return;
    for (f32& v : n) v /= length;
    ZtVector3& c3 = mQuad[3];
    const f32 d = (n[0] * c0.x + n[1] * c0.y + n[2] * c0.z) - (n[0] * c3.x + n[1] * c3.y + n[2] * c3.z);
    c3.x += d * n[0];
    c3.y += d * n[1];
    c3.z += d * n[2];
}
