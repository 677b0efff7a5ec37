#pragma once
// Scheduler units.
//
// A uScheduler plays a scheduler timeline (rScheduler): every move it
// advances its play position by mSpeed x its time step, creates or binds the
// units that the timeline's unit, system-object and sub-object tracks name,
// and writes the key-framed values of the property tracks into the named
// properties of those units through the property system.
//
// Each track of the timeline has a binding: the track, its type and the
// index of its current key, the bound unit or object, and a copy of the
// property entry resolved on the target unit. Bound units are held through
// self-clearing references (cUnitRef), so a unit that dies reads as null
// from the next frame on and is never used after the unit manager deletes
// it; a unit track then creates its unit again.
//
// A new scheduler is paused: it applies the keys of its current frame on its
// first move but advances only once mPause is cleared. The game derives its
// camera, effect, screen and shot schedulers from it.

#include "framework/ZtProperty.h"
#include "runtime/cUnit.h"
#include "runtime/cUnitRef.h"
#include "runtime/rScheduler.h"

class uScheduler : public cUnit {
    ZT_OBJECT(uScheduler)

public:
    // One binding per track.
    struct Binding {
        // The track; null when the binding is disabled.
        const rScheduler::Track* mpTrack = nullptr;
        // Track type in bits 0-7, index of the current key in bits 8-31.
        u32 mTypeWord = 0;
        // The bound unit or object.
        cUnitRef mUnit;
        // The target unit that mProperty was resolved on.
        cUnitRef mResolved;
        // Copy of the resolved property entry (name "" until resolved).
        ZtProperty mProperty;

        u32 getType() const { return mTypeWord & 0xFF; }
        u32 getKeyCursor() const { return mTypeWord >> 8; }
        void setKeyCursor(u32 k) { mTypeWord = (mTypeWord & 0xFF) | (k << 8); }
        ZtObject* getUnit() const { return mUnit.get(); }
        bool isEnabled() const { return mpTrack != nullptr; }
    };

    uScheduler();
    ~uScheduler() override;

    void registerProperties(ZtPropertyList* list) override;
    // Playback, once per frame.
    void move() override;
    // The unit's kill; an unprotected scheduler then clears its bindings.
    void kill() override;

    // Attaches a timeline (holding one reference): Frame 0, bindings rebuilt.
    void setScheduler(rScheduler* scheduler);
    rScheduler* getScheduler() const { return mpScheduler; }
    // A change makes the tracks apply again at the current position.
    void setPause(bool pause);
    bool getPause() const { return mPause; }
    // The timeline's length; 0 without a timeline.
    u32 getFrameNum() const;

    // Unit of unit track i (index into the unit-track list); null out of range.
    cUnit* getTrackUnit(u32 i) const;
    // Binds `unit` to unit track i; ignored out of range.
    void setTrackUnit(cUnit* unit, u32 i);
    u32 getUnitTrackNum() const { return mUnitTrackNum; }
    // Index in the unit-track list of the first unit track whose class is
    // `type` or derives from it and whose name is `name`; -1 when none.
    s32 findTrack(const ZtDTI* type, const char* name) const;

    // Markers (see the timeline's marker track).
    u32 getMarkerNo() const;
    void setMarkerNo(u32 n);
    f32 getMarkerFrame() const;
    void setMarkerFrame(f32 x);

    // Play position.
    f32 getFrameF() const { return mFrame; }
    void setFrameF(f32 frame) { mFrame = frame; }
    // Frame truncated; setting it needs a timeline.
    u32 getFrame() const;
    void setFrame(u32 frame);
    f32 getPrevFrame() const { return mPrevFrame; }

    u32 getTrackNum() const { return mTrackNum; }
    const Binding* getBinding(u32 i) const { return i < mTrackNum ? &mpBindings[i] : nullptr; }

    // ---- Fields ----

protected:
    u32 mTrackNum = 0;
    f32 mFrame = 0.f;
    f32 mPrevFrame = -1.f;

public:
    f32 mSpeed = 1.f;
    bool mPause = true;
    bool mLoop = true;
    bool mFloorFrame = false;
    bool mMarkerAdjust = true;
    bool mbKillTrackUnits = true;

protected:
    Binding* mpBindings = nullptr;
    Binding** mpUnitTracks = nullptr;
    u32 mUnitTrackNum = 0;
    rScheduler* mpScheduler = nullptr;

    void buildBindings();
    void clearBindings(bool force);
    void applyTracks(bool changed);
    // The unit of binding `index`; null when it has none or out of range.
    ZtObject* getBindingUnit(u32 index) const;
    // Resolves the binding's property on `target`; false (binding
    // disabled) when the target has no such property.
    bool resolveProperty(Binding& binding, ZtObject* target);
    void evaluate(Binding& binding, s32 frame, f32 f, f32 p);
    // f, moved back a whole frame when a marker stands on the next frame.
    f32 adjustToMarker(f32 f) const;

private:
    void applyUnitTrack(Binding& binding);
    void applySystemTrack(Binding& binding);
    void writeResource(ZtProperty& property, cResource* resource);
};

// The same unit under a class of its own, for the editor.
class uSchedulerEdit : public uScheduler {
    ZT_OBJECT(uSchedulerEdit)

public:
    uSchedulerEdit() = default;
    ~uSchedulerEdit() override = default;
};
