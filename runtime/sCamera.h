#pragma once
// The camera system and its viewports.
//
// sCamera owns the program's eight viewports. A viewport binds a camera unit
// to a rectangle of the screen (or of an off-screen scene texture), a display
// and a draw priority. Once per frame move pulls the view and projection
// matrices out of each viewport's camera, keeps last frame's pair, writes the
// viewport's aspect ratio back into the camera and rebuilds the viewport's
// six frustum planes. When the render system draws a frame it asks the
// system to record every visible viewport of a display into the draw list
// (drawViewports), then to clear the screen area that no viewport covers
// (drawBlank).
//
// Matrices use row vectors (translation in the fourth row); view times
// projection is the view-projection. View matrices are right-handed: a
// camera looks down its -z axis.
//
// The render device, the draw list, the scene, the shadow and occluder
// systems and the vibration system are reached through links that those
// systems fill in when they exist (sRenderLink, sSceneLink, sVibrationLink).
// A link left empty does nothing: the screen size reads 0 x 0, the pixel
// aspect 1.0, a texture's size 0 x 0, and nothing is recorded.
//
// All calls come from the game thread. The system lock guards clearing a
// viewport's camera in move and the frustum rebuild in updateCamera; game
// code takes it when it changes a viewport's camera.

#include "framework/ZtMatrix.h"
#include "framework/ZtVector.h"
#include "framework/geometry/ZtRect.h"
#include "runtime/cSystem.h"

class cDraw;
class cResource;
class uCamera;

class sCamera : public cSystem {
    ZT_OBJECT(sCamera)

public:
    static constexpr u32 VIEWPORT_NUM = 8;
    // The viewport number of the render system's overlay (no viewport).
    static constexpr u32 OVERLAY_VIEWPORT_NO = 8;
    // Layout modes (Viewport::mMode).
    enum : u8 {
        MODE_FULL = 0,
        MODE_FREE = 1,
        MODE_UPPER = 2,
        MODE_LOWER = 3,
        MODE_LEFT = 4,
        MODE_RIGHT = 5,
        MODE_UPPER_LEFT = 6,
        MODE_LOWER_LEFT = 7,
        MODE_UPPER_RIGHT = 8,
        MODE_LOWER_RIGHT = 9,
        MODE_VIRTUAL_TILE = 10, // above 10: as MODE_FREE
    };
    static constexpr u32 DEFAULT_BLANK_COLOR = 0xFF000000u; // opaque black
    static constexpr u32 DEFAULT_BG_COLOR = 0xFF404040u;    // opaque dark grey
    // Rectangles the uncovered-area list can hold. Every piece of the list is
    // bounded by the edges of the screen and of the viewports, and pieces do
    // not overlap, so the list never holds more pieces than the grid of
    // those edges has cells.
    static constexpr u32 BLANK_RECT_CAPACITY = (2 * VIEWPORT_NUM + 1) * (2 * VIEWPORT_NUM + 1);

    // ---- Viewport ----
    class Viewport : public ZtObject {
        ZT_OBJECT(Viewport)

    public:
        // Sets up the object only; the owning sCamera initialises the fields.
        Viewport() = default;
        ~Viewport() override;
        Viewport(const Viewport&) = delete;
        Viewport& operator=(const Viewport&) = delete;

        void registerProperties(ZtPropertyList* list) override;

        // Sets mRegion from the layout mode (modes 1 and 10, and values above
        // 10, leave it alone). The base rectangle is the owner's screen
        // rectangle, refreshed from the render system's back-buffer size, or
        // {0, 0, texture width, texture height} with a scene texture.
        void updateRegion();
        // Hands the draw list this viewport's camera, matrices and output
        // rectangle; false when the viewport is not visible (or has no
        // owner).
        bool setupDraw(cDraw* list);
        // Rebuilds the six inward-facing planes from the current matrices and
        // the camera's near and far planes; nothing without a camera.
        void updateFrustum();

        // The base rectangle of the layout modes.
        ZtRect getBaseRect() const;
        sCamera* getOwner() const { return mpOwner; }

        // ---- Fields ----

        uCamera* mpCamera = nullptr;
        // Camera reference kept for tools; the system never reads it.
        uCamera* mpTestCamera = nullptr;
        // When set, the viewport renders into this texture resource (one
        // reference held) instead of the screen.
        cResource* mpSceneTexture = nullptr;
        bool mVisible = false;
        u8 mNo = 0;
        u8 mPriority = 0;
        u8 mMode = 0;
        u8 mDisplay = 0;
        ZtRect mRegion;
        // Planes (a, b, c, d): 0 left, 1 right, 2 top, 3 bottom, 4 near,
        // 5 far; a point p is inside when a p.x + b p.y + c p.z + d >= 0 for
        // every plane.
        ZtVector4 mFrustum[6];
        ZtMatrix mView;
        ZtMatrix mProj;
        ZtMatrix mPrevView;
        ZtMatrix mPrevProj;

    private:
        friend class sCamera;
        sCamera* mpOwner = nullptr;
    };

    // ---- Links to the render side ----
    struct RenderLink {
        // Back-buffer size of the render system; 0 x 0 when unknown.
        void (*getBackBufferSize)(u32* width, u32* height) = nullptr;
        // The render system's pixel aspect (1.0 when null).
        f32 (*getPixelAspect)() = nullptr;
        // Packed size word of a texture resource: width in bits 0-15,
        // height in bits 16-30.
        u32 (*getTextureSize)(cResource* texture) = nullptr;
        // The device texture behind a texture resource.
        void* (*getDeviceTexture)(cResource* texture) = nullptr;
        // Clear colour of the main target (a colour word).
        void (*setTargetClearColor)(void* target, u32 colour) = nullptr;

        // Draw list: scene pass of the current target set, sort word,
        // current viewport number, region key.
        void (*setScenePass)(cDraw* list, u32 pass) = nullptr;
        u32 (*getSortWord)(const cDraw* list) = nullptr;
        void (*setSortWord)(cDraw* list, u32 word) = nullptr;
        void (*setViewportNo)(cDraw* list, u32 viewportNo) = nullptr;
        void (*setRegionKey)(cDraw* list, u32 key) = nullptr;
        // Binds a render target under a name for the following commands.
        void (*bindTarget)(cDraw* list, void* target, u32 flag, const char* name) = nullptr;
        // Closes the current viewport's part of the list.
        void (*endViewport)(cDraw* list) = nullptr;
        // The camera of the following draws.
        void (*setCamera)(cDraw* list, const ZtMatrix& view, const ZtMatrix& proj, const ZtRect& rect,
                          f32 targetDistance) = nullptr;
        // Copies the previous-camera block (previous view x projection,
        // previous view, previous projection) into the list's per-frame
        // memory and registers it as the list's previous camera.
        void (*setPrevCamera)(cDraw* list, const ZtMatrix block[3]) = nullptr;
        // Sets the list's viewport rectangle / clears the buffers of `flags`.
        void (*setViewportRect)(cDraw* list, const ZtRect& rect) = nullptr;
        void (*clear)(cDraw* list, u32 flags, const ZtVector4& colour, f32 depth, u32 stencil) = nullptr;
    };
    static RenderLink sRenderLink;

    struct SceneLink {
        // The occluder system's per-frame reset of its occluder list.
        void (*resetOccluders)() = nullptr;
        // The scene picks its tone-map parameters and its scene unit (mask)
        // for the draw that follows.
        void (*selectToneMap)(cDraw* list) = nullptr;
        void (*selectSceneUnit)(cDraw* list, u32 mask) = nullptr;
        // The shadow system's per-viewport set-up (reads the list's viewport
        // number); null while there is no shadow system.
        void (*prepareShadows)(cDraw* list) = nullptr;
    };
    static SceneLink sSceneLink;

    struct VibrationLink {
        // Writes the shaken view matrix of `camera` for viewport `viewportNo`
        // and returns true when the vibration system's camera shake is on and
        // enabled for that viewport; false leaves `out` alone.
        bool (*getShakenView)(uCamera* camera, u32 viewportNo, ZtMatrix* out) = nullptr;
    };
    static VibrationLink sVibrationLink;

    // ---- Construction ----

    sCamera();
    ~sCamera() override;

    static sCamera* get() { return sInstance; }

    void registerProperties(ZtPropertyList* list) override;
    void reset() override;
    void move() override;

    // Records the visible viewports of one display into the draw list.
    virtual void drawViewports(cDraw* list, void* mainTarget, u32 display);
    // Called by the render system after it has reset the device with a new
    // back-buffer size and written the new screen rectangle; nothing here.
    virtual void changeScreen();

    // Visibility against a viewport's frustum; false for a viewport number
    // past the table or a viewport without camera.
    bool isSphereVisible(u32 viewportNo, const ZtVector4& sphere) const;
    bool isAABBVisible(u32 viewportNo, const ZtVector4& min, const ZtVector4& max) const;
    // Rebuilds the frustum of every viewport that shows `camera` (a created
    // or active camera; anything else is ignored).
    void updateCamera(uCamera* camera);
    // Clears, with mBlankColor, the part of `screen` that no visible viewport
    // without scene texture covers.
    void drawBlank(cDraw* list, const ZtRect& screen);

    // Viewport `no`; null past the table.
    Viewport* getViewport(u32 no) { return no < VIEWPORT_NUM ? &mViewport[no] : nullptr; }
    const Viewport* getViewport(u32 no) const { return no < VIEWPORT_NUM ? &mViewport[no] : nullptr; }

    // The viewport number being drawn, published for the unit manager's draw
    // pass.
    static u32 getCurrentViewNo() { return sCurrentViewNo; }
    // Sets the viewport the following draws belong to (drawViewports does
    // this for each viewport it records).
    static void setCurrentViewNo(u32 viewNo) { sCurrentViewNo = viewNo; }

    // Pieces of the uncovered area that drawBlank found last (for tests and
    // tools).
    u32 getBlankRectCount() const { return mBlankRectCount; }
    const ZtRect& getBlankRect(u32 i) const { return mBlankRects[i < mBlankRectCount ? i : 0]; }

    // ---- Fields ----

    // Shifts the projection of every viewport, in pixels (screen capture).
    f32 mSubPixelOffset[2] = {0.f, 0.f};
    // 0: draw with this frame's matrices; t > 0: with an element-wise blend
    // of current and previous (screen capture).
    f32 mPrevMatrixBlend = 0.f;
    // Read by the scene's joint-matrix textures; not used here.
    f32 mJointBlend = 0.f;
    Viewport mViewport[VIEWPORT_NUM];
    ZtRect mScreenRect;
    // The canvas that mode-10 viewports show a tile of.
    ZtRect mVirtualRect;
    u32 mBlankColor = DEFAULT_BLANK_COLOR;
    u32 mBGColor = DEFAULT_BG_COLOR;
    // Stops the previous-frame matrices from being updated.
    bool mPause = false;

protected:
    // The back-buffer size of the render system into the screen rectangle,
    // when it reports one.
    void refreshScreenRect();

    ZtRect mBlankRects[BLANK_RECT_CAPACITY];
    u32 mBlankRectCount = 0;

    static sCamera* sInstance;
    static u32 sCurrentViewNo;
};
