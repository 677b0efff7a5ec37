#include "game/core/sVyrMain.h"

#include "framework/ZtRegistry.h"
#include "game/core/sVyrRender.h"
#include "render/occluder/sOccluder.h"
#include "render/prim/sPrimitive.h"
#include "render/shader/sShader2.h"
#include "runtime/sArea.h"
#include "runtime/sCapture.h"
#include "runtime/sCamera.h"
#include "runtime/sKeyboard.h"
#include "runtime/sMouse.h"
#include "runtime/sPad.h"
#include "runtime/sResource.h"
#include "runtime/sScene.h"
#include "runtime/sSyncPoint.h"
#include "runtime/sUnit.h"

ZT_DEFINE_CLASS(sVyrMain, sMain, 0, 0);

sVyrMain::sVyrMain() {
    // Job code allocates from the shared heaps: they lock on every call.
    lockSharedHeaps();

    addSystem(sSyncPoint::create(SYNC_POINT_POOL_BYTES));
    addSystem(new sResource());
    addSystem(createUnitManager());
    addSystem(new sCamera());
    addSystem(ztCast<sKeyboard>(sKeyboard::DTI.newInstance()));
    addSystem(ztCast<sMouse>(sMouse::DTI.newInstance()));
    addSystem(new sPad());
    addSystem(new sArea());
    // The render system makes the device first: the scene's textures and the
    // shader system's device shaders live on it. The shader system comes
    // before the scene, whose primitive meshes, texture-parameter records and
    // keys come from the effect. Both move before the frame build. A missing
    // or broken effect ends the program ("Shader compile failed. %s").
    sVyrRender* render = new sVyrRender();
    addSystem(new sShader2());
    addSystem(new sScene(sScene::DEFAULT_CAPACITY));
    // Loose primitives of units, effects and the interface, with the game's
    // settings; and the occluders that cull hidden draws.
    mpPrimitive = addSystem(new sPrimitive(sPrimitive::VERTEX_MEMORY, sPrimitive::RECORD_MEMORY));
    if (mpPrimitive != nullptr) {
        mpPrimitive->mSceneClampRange = 0.005f;
        mpPrimitive->mPrimModelLtNum = 4;
        mpPrimitive->mPrimAlphaClip = 0.0005f;
        mpPrimitive->mParallaxMaxLoop = 20;
        mpPrimitive->mParallaxFadeStart = 3500.f;
        mpPrimitive->mParallaxFadeEnd = 5000.f;
        mpPrimitive->mVolumeEnable = true;
    }
    addSystem(new sOccluder());
    // Its move is the frame build, after every system has moved.
    mpRender = addSystem(render);
    // Capture reads what the frame presented (its move is the frame's last step).
    mpCapture = addSystem(new sCapture());

    // The configuration document from the data folder: the resource
    // manager's root, which it took from the current directory, the folder
    // the application started in. A missing document ends the program.
    loadIni(CONFIG_FILE_NAME);

    // The frame-rate cap comes from the settings, over whatever the document
    // gave. A rate that is not positive would make the frame clock divide by
    // zero or wait for ever: the default applies instead.
    const f32 rate = gZtRegistry.readFloat("GRAPHICS", "Framerate", DEFAULT_FRAMERATE);
    mMaxFps = rate > 0.f ? rate : DEFAULT_FRAMERATE;

    initBackgroundJob();
}

sUnit* sVyrMain::createUnitManager() {
    sUnit* units = new sUnit(UNIT_LINES, UNIT_GROUPS);
    if (units == nullptr) return nullptr;
    // Every line in use answers to its own number, runs in the pause (the
    // game's lines decide otherwise as they come) and is drawn.
    for (u32 i = 0; i < UNIT_LINES; ++i) {
        sUnit::MoveLine* line = units->getLine(i);
        line->setNumber(i);
        line->setDraw(true);
    }
    return units;
}

sVyrMain::~sVyrMain() {
    // No thread may run into a system that goes away.
    stopJobThreads();
    stopBackgroundJob();
    if (sResource* resources = sResource::get()) resources->stopThreads();
    while (mSystemCount > 0) {
        --mSystemCount;
        delete mpSystems[mSystemCount];
        mpSystems[mSystemCount] = nullptr;
    }
    // The heaps stay until the process ends: the platform layers keep their
    // own bookkeeping in them, and it is used until the very end (the
    // application's clean-up and the static destructors).
}

void sVyrMain::move() {
    sMain::move();
    // The previous frame's background job is done before the systems run.
    waitBackgroundJob();
    // The previous frame goes to the render thread first; the render
    // system's move builds this frame and present shows the last one.
    if (mpRender != nullptr) mpRender->kick();
    // The primitive pools start over, shared among the draw contexts in use.
    if (mpPrimitive != nullptr) {
        const u32 contexts = getActiveJobThreadNum();
        mpPrimitive->beginFrame(contexts > 0 ? contexts : 1);
    }
    for (u32 i = 0; i < mSystemCount; ++i)
        if (mpSystems[i] != mpCapture) mpSystems[i]->move();
    if (mpRender != nullptr) mpRender->present();
    if (mpCapture != nullptr) mpCapture->move();
    ++mFrameCount;
}
