#pragma once
// The game's main system.
//
// Created by the application from its type record; its class name names the
// single-instance lock. The constructor marks the shared heaps as always
// locked, creates the systems of the frame, reads its configuration
// document "vini2.xml" from the data folder (a missing one ends the program)
// and starts the background job thread last; move runs the engine's frame
// clock first and then the systems in the game's order.
//
// So far the frame holds the sync points, the resource manager, the unit
// manager, the camera system, keyboard, mouse and pads, the area system, the
// shader system and the render system; the game's own systems join it as
// they are built.

#include "runtime/sMain.h"

class sUnit;
class sVyrRender;
class sPrimitive;

class sVyrMain : public sMain {
    ZT_OBJECT(sVyrMain)

public:
    static constexpr u32 SYNC_POINT_POOL_BYTES = 0x6000;
    // Configuration document read at construction from the data folder.
    static constexpr const char* CONFIG_FILE_NAME = "vini2.xml";
    // Frame-rate cap when "GRAPHICS"/"Framerate" is missing or not positive.
    static constexpr f32 DEFAULT_FRAMERATE = 120.f;
    static constexpr u32 MAX_SYSTEMS = 16;
    static constexpr u32 UNIT_LINES = 32;
    static constexpr u32 UNIT_GROUPS = 64;

    sVyrMain();
    ~sVyrMain() override;

    void move() override;

    // Systems this main system created, in creation order.
    u32 getSystemCount() const { return mSystemCount; }
    cSystem* getSystem(u32 index) const { return index < mSystemCount ? mpSystems[index] : nullptr; }
    // Frames run by move.
    u32 getFrameCount() const { return mFrameCount; }
    sVyrRender* getRender() const { return mpRender; }

    static sVyrMain* get() { return ztCast<sVyrMain>(sMain::get()); }

private:
    static sUnit* createUnitManager();

    // Keeps a created system (deleted in reverse order by the destructor).
    template <class T>
    T* addSystem(T* system) {
        if (system != nullptr && mSystemCount < MAX_SYSTEMS) mpSystems[mSystemCount++] = system;
        return system;
    }

    cSystem* mpSystems[MAX_SYSTEMS] = {};
    u32 mSystemCount = 0;
    u32 mFrameCount = 0;
    sVyrRender* mpRender = nullptr;
    // Moved last, after present: it reads the presented frame.
    cSystem* mpCapture = nullptr;
    sPrimitive* mpPrimitive = nullptr;
};
