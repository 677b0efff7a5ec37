#pragma once
// Area base.
//
// An area is one phase of the program's flow (boot, title, game, a stage, a
// viewer). Areas nest: each names the class of its parent area, so that a
// stage runs inside the game area, which runs inside the root. The area
// system (sArea) keeps the running areas as a stack along one parent path and
// drives each one: `load` every frame until it reports ready, `start` once,
// then `move` every frame, and `release` before the area is destroyed.
//
// The default `load` requests the area's shader archive
// ("sa\<platform folder>\<folder name>") in the background and reports ready
// once it has loaded or failed; an area without such a file is ready at once.

#include "framework/ZtObject.h"
#include "platform/PlatLock.h"

class cResource;

class cArea : public ZtObject {
    ZT_OBJECT(cArea)

public:
    // The shader system fills this in when it exists: the name of the
    // current platform's shader folder ("DX9", "DX11", ...). While it is
    // empty the folder is "DX9", the platform of the headless device.
    struct ShaderLink {
        const char* (*getPlatformFolder)() = nullptr;
    };
    static ShaderLink sShaderLink;

    // Archive class of shader archives, looked up by name so that areas do
    // not depend on the archive code.
    static constexpr const char* ARCHIVE_CLASS_NAME = "rArchive";

    cArea();
    ~cArea() override;
    cArea(const cArea&) = delete;
    cArea& operator=(const cArea&) = delete;

    void registerProperties(ZtPropertyList* list) override;

    // Requests the shader archive and returns true once the area is ready.
    virtual bool load();
    // Runs once, on the first frame on which `load` returned true.
    virtual void start();
    // Runs every frame after the start.
    virtual void move();
    // Releases the shader archive; runs before the area is destroyed.
    virtual void release();
    // Record of the parent area class; cArea's own record (the root) here.
    virtual ZtDTI* getParent();
    // Class name from the type record.
    virtual const char* getName();
    // getName without a leading "a" that is followed by an upper-case
    // letter ("aGame" gives "Game"); else getName unchanged.
    virtual const char* getFolderName();

    // The area in the stack slot just above this one; null when this area
    // is in the top slot or no area system exists.
    cArea* getChildArea();

    plat::RecursiveLock& getLock() { return mLock; }

    // ---- Fields, in order ----

    u32 mRno = 0;
    plat::RecursiveLock mLock;
    bool mInit = false;
    s32 mAreaPt = 0;
    // The shader archive (an rArchive), null until requested.
    cResource* mpShaderArchive = nullptr;
};
