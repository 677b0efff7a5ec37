#include "runtime/cUnit.h"

#include "framework/ZtPropertyList.h"
#include "framework/ZtVector.h"
#include "runtime/sUnit.h"

ZT_DEFINE_CLASS(cUnit, ZtObject, 0, ZtDTI::KIND_ABSTRACT);

cUnit::cUnit()
    : mFlags(STATE_CREATED | (NO_LINE << LINE_SHIFT) | FLAG_MOVE | FLAG_DRAW | FLAG_DISPLAY | (15u << VIEW_SHIFT)) {}

cUnit::~cUnit() = default;

bool cUnit::isAlive() { return isLiveState(); }

void cUnit::init() {}

u64 cUnit::getDefaultUnitGroup(u32 drawMode) {
    u64 mask = 0;
    if (drawMode & 0x104) mask |= u64(1) << 5;  // SystemShadowReceive
    if (drawMode & 0x208) mask |= u64(1) << 6;  // SystemShadowCast
    if (drawMode & 0x20) mask |= u64(1) << 7;   // SystemMotionblur
    if (drawMode & 0x10) mask |= u64(1) << 8;   // SystemEnv
    if (drawMode & 0x2) mask |= u64(1) << 9;    // SystemReflection
    if (drawMode & 0x800) mask |= u64(1) << 10; // SystemRefraction
    return mask;
}

u64 cUnit::getUnitGroup() { return getDefaultUnitGroup(mDrawMode); }

u64 cUnit::getExtraUnitGroup() { return 0; }

void cUnit::move() {}

void cUnit::moveAfter() {}

void cUnit::moveMiddle() {}

void cUnit::draw(cDraw*) {}

bool cUnit::getBoundingSphere(ZtVector4*) { return false; }

const char* cUnit::getName() { return getDTI()->getName(); }

void cUnit::shiftWorld(const ZtVector3&, u32) {}

void cUnit::kill() {
    if (getFix()) return;
    if (isLiveState()) setBeFlag(STATE_KILL);
}

bool cUnit::isDrawable() {
    return getBeFlag() == STATE_ACTIVE && (mFlags & (FLAG_DRAW | FLAG_DISPLAY)) == (FLAG_DRAW | FLAG_DISPLAY);
}

void cUnit::setDrawMode(u32 mode) {
    if (mode == mDrawMode) return;
    mDrawMode = mode;
    if (sUnit* manager = sUnit::get()) manager->requestGroupUpdate(this, 0, 0);
}

void cUnit::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    ZtObject::registerProperties(list);
    list->addProperty(P::accessor<&cUnit::getMove, &cUnit::setMoveFlag>("Move", 0x800003, this));
    list->addProperty(P::accessor<&cUnit::getDraw, &cUnit::setDraw>("Draw", 0x800003, this));
    list->addProperty(P::accessor<&cUnit::getFix, &cUnit::setFix>("Fix", 0x800003, this));
    list->addProperty(P::accessor<&cUnit::getDrawMode, &cUnit::setDrawMode>("mDrawMode", 0x800006, this));
    list->addProperty(P::accessor<&cUnit::getDrawView, &cUnit::setDrawView>("mDrawView", 0x800006, this));
    list->addProperty(P::accessor<&cUnit::getName>("Name", 0x83000e, this));
    list->addProperty(P::accessor<&cUnit::getMoveLine, &cUnit::setMoveLine>("mMoveLine", 0x810006, this));
    list->addProperty(P::accessor<&cUnit::getBeFlag, &cUnit::setBeFlag>("mBeFlag", 0x830006, this));
    list->addProperty(P::member("mRno", 0x10006, this, &mRno));
    list->addProperty(P::member("mUnitParam", 0x10006, this, &mUnitParam));
    list->addProperty(P::member("mDeltaTime", 0x1000c, this, &mDeltaTime));
    list->addProperty(P::member("mbOverWriteDrawMode", 3, this, &mbOverWriteDrawMode));
    list->addProperty(P::member("mUnitGroup", 0x10007, this, &mUnitGroup));
    list->addProperty(P::accessor<&cUnit::getDraw, &cUnit::setDraw>("Trans", 0x830003, this));
    list->addProperty(P::accessor<&cUnit::getDrawMode, &cUnit::setDrawMode>("mTransMode", 0x830006, this));
    list->addProperty(P::accessor<&cUnit::getDrawView, &cUnit::setDrawView>("mTransView", 0x830006, this));
}
