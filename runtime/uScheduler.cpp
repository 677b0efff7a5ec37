#include "runtime/uScheduler.h"

#include "framework/ZtMatrix.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtString.h"
#include "framework/ZtVector.h"
#include "runtime/sMain.h"
#include "runtime/sUnit.h"

#include <cmath>
#include <cstring>

ZT_DEFINE_CLASS(uScheduler, cUnit, 0, 0);
ZT_DEFINE_CLASS(uSchedulerEdit, uScheduler, 0, ZtDTI::KIND_HIDDEN);

namespace {

using Track = rScheduler::Track;

// Float to integer toward zero; NaN gives 0, values out of range saturate.
s32 truncS32(f64 v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 0x7FFFFFFF;
    if (v <= -2147483648.0) return s32(0x80000000u);
    return s32(v);
}

f32 catmullRom(f32 p0, f32 p1, f32 p2, f32 p3, f32 t) {
    const f32 m1 = 0.5f * (p2 - p0);
    const f32 m2 = 0.5f * (p3 - p1);
    const f32 t2 = t * t;
    const f32 t3 = t2 * t;
    return (2.f * p1 - 2.f * p2 + m1 + m2) * t3 + (3.f * p2 - 3.f * p1 - 2.f * m1 - m2) * t2 + m1 * t + p1;
}

} // namespace

uScheduler::uScheduler() = default;

uScheduler::~uScheduler() {
    clearBindings(false);
    if (mpScheduler != nullptr) mpScheduler->release();
    mpScheduler = nullptr;
}

void uScheduler::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cUnit::registerProperties(list);
    list->addProperty(P(this, "mpScheduler", "resource", P::getterFn<&uScheduler::getScheduler>(),
                        P::setterFn<&uScheduler::setScheduler>(), 0, nullptr, nullptr));
    list->addProperty(P::accessor<&uScheduler::getFrame, &uScheduler::setFrame>("Frame", P::TYPE_U32, this));
    list->addProperty(P::accessor<&uScheduler::getFrameF, &uScheduler::setFrameF>("FrameF", P::TYPE_F32, this));
    list->addProperty(P::member("mSpeed", P::TYPE_F32, this, &mSpeed));
    list->addProperty(P::member("mPause", P::TYPE_BOOL, this, &mPause));
    list->addProperty(P::member("mLoop", P::TYPE_BOOL, this, &mLoop));
    list->addProperty(P::member("mFloorFrame", P::TYPE_BOOL | P::FLAG_16, this, &mFloorFrame));
    list->addProperty(
        P::accessor<&uScheduler::getMarkerNo, &uScheduler::setMarkerNo>("mMarkerNo", P::TYPE_U32, this));
    list->addProperty(
        P::accessor<&uScheduler::getMarkerFrame, &uScheduler::setMarkerFrame>("mMarkerFrame", P::TYPE_F32, this));
    list->addProperty(P::member("mMarkerAdjust", P::TYPE_BOOL, this, &mMarkerAdjust));
    list->addProperty(P::arrayAccessor<&uScheduler::getTrackUnit, &uScheduler::setTrackUnit,
                                       &uScheduler::getUnitTrackNum, nullptr>(
        "mpUnitList", P::TYPE_CLASSREF | P::FLAG_16 | P::FLAG_BY_REFERENCE, this));
}

// ---------------------------------------------------------------------------
// Timeline and bindings

void uScheduler::setScheduler(rScheduler* scheduler) {
    if (scheduler != mpScheduler) {
        // Bindings point into the old timeline's track table: gone first.
        clearBindings(true);
        if (mpScheduler != nullptr) mpScheduler->release();
        mpScheduler = scheduler;
        if (mpScheduler != nullptr) mpScheduler->addRef();
    }
    mFrame = 0.f;
    mPrevFrame = -1.f;
    buildBindings();
}

void uScheduler::buildBindings() {
    clearBindings(true);
    if (mpScheduler == nullptr) return;
    const u32 n = mpScheduler->getTrackNum();
    if (n == 0) return;
    mpBindings = new Binding[n];
    mTrackNum = n;
    u32 units = 0;
    for (u32 i = 0; i < n; ++i) {
        Binding& b = mpBindings[i];
        b.mpTrack = mpScheduler->getTrack(i);
        b.mTypeWord = b.mpTrack->getType() & 0xFF;
        b.mProperty = ZtProperty();
        b.mProperty.name = "";
        if (b.getType() == rScheduler::TRACK_UNIT) ++units;
    }
    if (units != 0) {
        mpUnitTracks = new Binding*[units];
        for (u32 i = 0; i < n; ++i) {
            if (mpBindings[i].getType() == rScheduler::TRACK_UNIT) mpUnitTracks[mUnitTrackNum++] = &mpBindings[i];
        }
    }
}

void uScheduler::clearBindings(bool force) {
    if (mpBindings != nullptr && (mbKillTrackUnits || force)) {
        for (u32 i = 0; i < mTrackNum; ++i) {
            Binding& b = mpBindings[i];
            if (b.getType() != rScheduler::TRACK_UNIT) continue;
            if (cUnit* unit = ztCast<cUnit>(b.getUnit())) unit->kill();
        }
    }
    delete[] mpBindings;
    delete[] mpUnitTracks;
    mpBindings = nullptr;
    mpUnitTracks = nullptr;
    mTrackNum = 0;
    mUnitTrackNum = 0;
}

void uScheduler::kill() {
    cUnit::kill();
    if (!getFix()) clearBindings(false);
}

void uScheduler::setPause(bool pause) {
    if (pause == mPause) return;
    mPrevFrame = mFrame - 1.f;
    mPause = pause;
}

u32 uScheduler::getFrameNum() const { return mpScheduler != nullptr ? mpScheduler->getFrameNum() : 0; }

u32 uScheduler::getFrame() const { return u32(truncS32(mFrame)); }

void uScheduler::setFrame(u32 frame) {
    if (mpScheduler != nullptr) mFrame = f32(frame);
}

cUnit* uScheduler::getTrackUnit(u32 i) const {
    if (i >= mUnitTrackNum) return nullptr;
    return ztCast<cUnit>(mpUnitTracks[i]->getUnit());
}

void uScheduler::setTrackUnit(cUnit* unit, u32 i) {
    if (i >= mUnitTrackNum) return;
    mpUnitTracks[i]->mUnit.set(unit);
}

s32 uScheduler::findTrack(const ZtDTI* type, const char* name) const {
    if (name == nullptr) return -1;
    for (u32 i = 0; i < mUnitTrackNum; ++i) {
        const Track* t = mpUnitTracks[i]->mpTrack;
        if (t == nullptr || t->mpClass == nullptr || t->mpName == nullptr) continue;
        if (type != nullptr && !t->mpClass->isKindOf(type)) continue;
        if (std::strcmp(t->mpName, name) == 0) return s32(i);
    }
    return -1;
}

ZtObject* uScheduler::getBindingUnit(u32 index) const {
    return index < mTrackNum ? mpBindings[index].getUnit() : nullptr;
}

// ---------------------------------------------------------------------------
// Markers

namespace {

// Index of the last marker at or before `frame`; 0 when none is.
u32 markerAt(const Track* markers, s32 frame) {
    const u32 n = markers->mKeyNum;
    u32 found = 0;
    for (u32 i = 0; i < n; ++i) {
        if (s64(markers->getKeyFrame(i)) <= frame) found = i;
        else break;
    }
    return found;
}

} // namespace

u32 uScheduler::getMarkerNo() const {
    if (mpScheduler == nullptr) return 0;
    const Track* m = mpScheduler->getMarkerTrack();
    if (m == nullptr || m->mKeyNum == 0) return 0;
    return markerAt(m, truncS32(mFrame));
}

void uScheduler::setMarkerNo(u32 n) {
    if (mpScheduler == nullptr) return;
    const Track* m = mpScheduler->getMarkerTrack();
    if (m == nullptr || m->mKeyNum == 0) return;
    const u32 last = u32(m->mKeyNum) - 1;
    mFrame = f32(m->getKeyFrame(n < last ? n : last));
}

f32 uScheduler::getMarkerFrame() const {
    if (mpScheduler == nullptr) return 0.f;
    const Track* m = mpScheduler->getMarkerTrack();
    if (m == nullptr || m->mKeyNum == 0) return 0.f;
    return mFrame - f32(m->getKeyFrame(getMarkerNo()));
}

void uScheduler::setMarkerFrame(f32 x) {
    if (mpScheduler == nullptr) return;
    const Track* m = mpScheduler->getMarkerTrack();
    if (m == nullptr || m->mKeyNum == 0) return;
    const u32 i = getMarkerNo();
    const f32 s = f32(m->getKeyFrame(i));
    const f32 e = i + 1 < m->mKeyNum ? f32(m->getKeyFrame(i + 1)) : f32(getFrameNum());
    f32 frame = s + x;
    if (frame > e - 1.f) frame = e - 1.f;
    if (frame < s) frame = s;
    mFrame = frame;
}

f32 uScheduler::adjustToMarker(f32 f) const {
    const Track* m = mpScheduler != nullptr ? mpScheduler->getMarkerTrack() : nullptr;
    if (m == nullptr) return f;
    const f32 i = std::floor(f);
    for (u32 k = 0; k < m->mKeyNum; ++k) {
        if (f32(m->getKeyFrame(k)) == i + 1.f) return i;
    }
    return f;
}

// ---------------------------------------------------------------------------
// Playback

void uScheduler::move() {
    if (mpScheduler == nullptr) return;
    mFloorFrame = mpScheduler->isFloorFrame();
    if (mFrame != mPrevFrame || std::isnan(mFrame) || std::isnan(mPrevFrame)) {
        applyTracks(true);
        mPrevFrame = mFrame;
    } else {
        applyTracks(false);
    }
    if (!mPause) mFrame += mSpeed * mDeltaTime;
    const f32 n = f32(getFrameNum());
    if (mSpeed < 0.f && mFrame < 0.f) {
        mFrame = mLoop ? n : 0.f;
    } else if (mFrame >= n) {
        if (mLoop) {
            mFrame = 0.f;
            mPrevFrame = -1.f;
        } else {
            mFrame = n;
        }
    }
}

void uScheduler::applyTracks(bool changed) {
    if (mpScheduler == nullptr) return;
    f32 f = mFrame;
    f32 p = mPrevFrame;
    if (mFloorFrame) {
        f = std::floor(f);
        p = std::floor(p);
    }
    if (mMarkerAdjust) f = adjustToMarker(f);
    const s32 frame = truncS32(f);

    const sMain* main = sMain::get();
    const bool useZ = main != nullptr ? main->mbUseZ : true;
    const bool useD = main != nullptr ? main->mbUseD : true;

    for (u32 i = 0; i < mTrackNum; ++i) {
        Binding& b = mpBindings[i];
        const Track* t = b.mpTrack;
        if (t == nullptr) continue;
        if (!((useZ && t->mZ == 1) || (useD && t->mD == 1))) continue;
        switch (b.getType()) {
        case rScheduler::TRACK_UNIT: applyUnitTrack(b); break;
        case rScheduler::TRACK_SYSTEM: applySystemTrack(b); break;
        case rScheduler::TRACK_SUB_OBJECT: {
            ZtObject* target = getBindingUnit(t->mParam);
            if (target == nullptr) break;
            if (target != b.mResolved.get() && !resolveProperty(b, target)) break;
            b.mUnit.set(b.mProperty.getObject());
            break;
        }
        case rScheduler::TRACK_INT:
        case rScheduler::TRACK_VECTOR:
        case rScheduler::TRACK_FLOAT:
        case rScheduler::TRACK_BOOL:
        case rScheduler::TRACK_UNIT_REF:
        case rScheduler::TRACK_RESOURCE:
        case rScheduler::TRACK_STRING:
        case rScheduler::TRACK_EVENT:
        case rScheduler::TRACK_MATRIX: {
            ZtObject* target = getBindingUnit(t->mParam);
            if (target == nullptr) break;
            if (target != b.mResolved.get() && !resolveProperty(b, target)) break;
            if (changed) evaluate(b, frame, f, p);
            break;
        }
        default: break;
        }
    }
}

void uScheduler::applyUnitTrack(Binding& b) {
    const Track* t = b.mpTrack;
    cUnit* unit = ztCast<cUnit>(b.getUnit());
    sUnit* units = sUnit::get();
    if (t->mpClass != nullptr && (unit == nullptr || !unit->isAlive())) {
        b.mUnit.clear();
        unit = nullptr;
        // Only unit classes are made: anything else cannot join a move line.
        ZtObject* made = t->mpClass->isKindOf(&cUnit::DTI) ? t->mpClass->newInstance(0) : nullptr;
        cUnit* created = ztCast<cUnit>(made);
        if (created != nullptr && units != nullptr && units->add(t->mParam, created, 0)) {
            b.mUnit.set(created);
            unit = created;
        } else {
            // Not taken by the unit manager: nobody else would delete it.
            delete made;
            b.mpTrack = nullptr;
            return;
        }
    }
    if (unit == nullptr) return;
    unit->setDisplay(getDisplay());
    // A unit moves to the track's line only when that line can take it.
    if (units != nullptr && unit->getMoveLine() != t->mParam && t->mParam < units->getLineNum()) {
        units->remove(unit);
        units->add(t->mParam, unit, 0);
    }
}

void uScheduler::applySystemTrack(Binding& b) {
    const Track* t = b.mpTrack;
    if (t->mpClass == nullptr || b.getUnit() != nullptr) return;
    sMain* main = sMain::get();
    if (main != nullptr) {
        ZtPropertyList list;
        main->registerProperties(&list);
        for (ZtProperty* p = list.getFirst(); p != nullptr; p = p->later) {
            if (p->getType() != ZtProperty::TYPE_CLASSREF) continue;
            ZtObject* object = p->getObject();
            if (object != nullptr && object->isKindOf(t->mpClass)) {
                b.mUnit.set(object);
                return;
            }
        }
    }
    b.mpTrack = nullptr;
}

bool uScheduler::resolveProperty(Binding& b, ZtObject* target) {
    const Track* t = b.mpTrack;
    ZtPropertyList list;
    target->registerProperties(&list);
    ZtProperty* found = list.find(u16(t->mListIndex), t->mpName);
    if (found == nullptr) found = list.find(t->mpName);
    bool usable = found != nullptr;
    if (usable && b.getType() == rScheduler::TRACK_SUB_OBJECT) {
        // Only a reference property holds an object to bind.
        const u32 type = found->getType();
        usable = type == ZtProperty::TYPE_CLASS || type == ZtProperty::TYPE_CLASSREF;
    }
    if (usable && found->isArray()) {
        // The element must exist: writing past a member array would write
        // over whatever follows it.
        ZtProperty probe = *found;
        probe.index = 0;
        usable = t->getElementIndex() < probe.getCount();
    }
    if (!usable) {
        b.mpTrack = nullptr;
        b.mResolved.clear();
        return false;
    }
    b.mProperty = *found;
    b.mProperty.later = nullptr;
    b.mProperty.earlier = nullptr;
    if (b.mProperty.isArray()) b.mProperty.index = t->getElementIndex();
    b.mResolved.set(target);
    return true;
}

void uScheduler::writeResource(ZtProperty& property, cResource* resource) {
    // Resource references are handles of a custom type; a property of any
    // other type has no room for one.
    if (property.getType() < ZtProperty::TYPE_CUSTOM) return;
    if (property.getObject() == resource) return;
    if (property.isAccessor()) {
        property.setObject(resource);
        return;
    }
    void* slot = property.getElementAddress();
    if (slot == nullptr) return;
    cResource* old;
    std::memcpy(&old, slot, sizeof(old));
    if (old != nullptr) old->release();
    if (resource != nullptr) resource->addRef();
    std::memcpy(slot, &resource, sizeof(resource));
}

void uScheduler::evaluate(Binding& b, s32 frame, f32 f, f32 p) {
    const Track* t = b.mpTrack;
    const u32 n = t->getKeyNum();
    if (n == 0) return;
    u32 k = b.getKeyCursor();
    if (k >= n || s64(t->getKeyFrame(k)) > frame) k = 0;
    while (k + 1 < n && s64(t->getKeyFrame(k + 1)) <= frame) ++k;
    b.setKeyCursor(k);

    const u32 mode = t->getKeyMode(k);
    const f32 keyFrame = f32(t->getKeyFrame(k));
    if (mode == rScheduler::KEY_TRIGGER) {
        if (keyFrame > f) return;
        if (!(p < keyFrame || frame == s32(t->getKeyFrame(k)))) return;
    }
    const bool last = k + 1 >= n;
    f32 tt = 0.f;
    if (!last) {
        const f32 span = f32(t->getKeyFrame(k + 1)) - keyFrame;
        // Keys on one frame: the later key's value starts at once.
        tt = span > 0.f ? (f - keyFrame) / span : 0.f;
    }
    const bool offset = mode == rScheduler::KEY_OFFSET || mode == rScheduler::KEY_OFFSET_2;
    const u32 prevKey = k > 0 ? k - 1 : 0;
    const u32 nextKey = last ? k : k + 1;
    const u32 afterKey = k + 2 < n ? k + 2 : nextKey;
    ZtProperty& prop = b.mProperty;

    switch (b.getType()) {
    case rScheduler::TRACK_INT: {
        const s32 v = t->getS32(k);
        if (offset) {
            prop.setFromInt(s32(u32(v) + u32(frame - s32(t->getKeyFrame(k)))));
        } else if (mode == rScheduler::KEY_LINEAR || mode == rScheduler::KEY_SPLINE) {
            if (last) prop.setFromInt(v);
            else prop.setFromInt(truncS32((1.0 - tt) * f64(v) + f64(tt) * f64(t->getS32(k + 1))));
        } else if (mode <= rScheduler::KEY_SPLINE) {
            prop.setFromInt(v);
        }
        break;
    }
    case rScheduler::TRACK_VECTOR:
    case rScheduler::TRACK_FLOAT:
    case rScheduler::TRACK_MATRIX: {
        const u32 type = b.getType();
        const u32 comps = type == rScheduler::TRACK_FLOAT ? 1 : type == rScheduler::TRACK_VECTOR ? 4 : 16;
        f32 out[16];
        for (u32 c = 0; c < comps; ++c) {
            const f32 v = t->getF32(k, c);
            if (offset && type != rScheduler::TRACK_MATRIX) {
                out[c] = v + (f - keyFrame);
            } else if (mode == rScheduler::KEY_LINEAR && !last) {
                out[c] = (1.f - tt) * v + tt * t->getF32(k + 1, c);
            } else if (mode == rScheduler::KEY_SPLINE && !last && type != rScheduler::TRACK_MATRIX) {
                out[c] = catmullRom(t->getF32(prevKey, c), v, t->getF32(nextKey, c), t->getF32(afterKey, c), tt);
            } else {
                out[c] = v;
            }
        }
        if (type == rScheduler::TRACK_FLOAT) {
            prop.setFromFloat(out[0]);
        } else if (type == rScheduler::TRACK_VECTOR) {
            prop.setFromFloat4(ZtVector4(out[0], out[1], out[2], out[3]));
        } else {
            ZtMatrix m;
            std::memcpy(m.m, out, sizeof(out));
            prop.setFromMatrix(m);
        }
        break;
    }
    case rScheduler::TRACK_BOOL: prop.setFromInt(t->getU8(k) & 1); break;
    case rScheduler::TRACK_UNIT_REF: {
        const u32 index = t->getU32(k);
        prop.setObject(index != 0 ? getBindingUnit(index) : nullptr);
        break;
    }
    case rScheduler::TRACK_RESOURCE: writeResource(prop, t->mpResource[k]); break;
    case rScheduler::TRACK_STRING: {
        const char* s = t->mpString[k];
        const ZtString value(s != nullptr ? s : "");
        if (prop.getType() == ZtProperty::TYPE_STRING) prop.setString(value);
        else if (prop.getType() == ZtProperty::TYPE_CSTRING) prop.setCString(value);
        break;
    }
    case rScheduler::TRACK_EVENT:
        if (prop.getType() == ZtProperty::TYPE_EVENT32) prop.count = t->getU32(k);
        prop.callEvent();
        break;
    default: break;
    }
}
