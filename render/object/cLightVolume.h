#pragma once
// Deferred light volumes.
//
// With deferred lighting every light unit adds its light into the scene's
// light-accumulation targets: scene pass 7 for opaque surfaces and pass 9
// for the translucent geometry buffer. Each light owns one light-volume
// object that knows the light's volume in space (a box, sphere, capsule,
// cone or cuboid), culls and fades the light, decides whether the volume is
// drawn in one pass or in two passes with a stencil mask (the two-pass form
// marks the pixels inside the volume first, so that a volume the camera is
// in, or a large one on screen, lights only what it encloses) and records
// the draws against the draw state. Lights without the deferred flag draw
// one full-screen pass instead.
//
// The sphere and cone shapes are small objects of their own that the point
// and spot shadows use for their volumes too.

#include "framework/ZtMatrix.h"
#include "framework/ZtVector.h"
#include "framework/geometry/ZtGeomRecords.h"

class cDraw;
class uLight;
class uShadow;

namespace nDraw {
class Texture;
class VertexBuffer;
} // namespace nDraw

// ---------------------------------------------------------------- shapes

class cVolumeShape {
public:
    virtual ~cVolumeShape() = default;
    // The transform from the shape's unit mesh to world space.
    virtual const ZtMatrix& getMatrix() const = 0;
    // Records the shape's mesh.
    virtual void drawVolume(cDraw& list) = 0;
    // True when the shape touches the oriented box.
    virtual bool contains(const ZtOBB& box) const = 0;
};

// A sphere, drawn with the scene's sphere mesh, which circumscribes the
// unit sphere: the mesh is scaled by radius x 1.0823922 (1 / cos 22.5).
class cVolumeSphere : public cVolumeShape {
public:
    static constexpr f32 MESH_SCALE = 1.0823922f;

    const ZtMatrix& getMatrix() const override { return mMatrix; }
    void drawVolume(cDraw& list) override;
    bool contains(const ZtOBB& box) const override;
    void update(const ZtVector3& position, f32 radius);

    ZtMatrix mMatrix = ZtMatrix::identity();
    ZtSphere mSphere = {{0.f, 0.f, 0.f}, 1.f};
};

// A cone with its apex at the light, drawn with the scene's cone mesh (the
// unit cone along local -z, radius 1 at length 1).
class cVolumeCone : public cVolumeShape {
public:
    const ZtMatrix& getMatrix() const override { return mMatrix; }
    void drawVolume(cDraw& list) override;
    bool contains(const ZtOBB& box) const override;
    // `angle` is the full opening angle in degrees.
    void update(const ZtVector3& position, const ZtVector3& direction, f32 angle, f32 range);

    // The cone in world space: apex, unit axis, half-angle (radians) and
    // the stretch of the axis it covers, from mLength[0] to mLength[1].
    struct Shape {
        ZtVector3 mApex;
        ZtVector3 mAxis = {0.f, 0.f, -1.f};
        f32 mHalfAngle = 0.f;
        f32 mLength[2] = {0.f, 1.f};
    };
    // True when the part of `cone` between its two lengths and `box`
    // overlap. Tested on the box axes, the cone axis, their cross products
    // and the direction from the axis to the box centre; a pair separated
    // only along another direction counts as overlapping.
    static bool testConeOBB(const Shape& cone, const ZtOBB& box);

    ZtMatrix mMatrix = ZtMatrix::identity();
    Shape mShape;
};

// ---------------------------------------------------------------- volumes

class cLightVolume {
public:
    // The scene-system objects the volumes draw with; an empty entry gives
    // none (no shadow, no comparison texture, no mesh: no mesh draw).
    struct SceneLink {
        uShadow* (*getShadow)(uLight* light) = nullptr;
        nDraw::Texture* (*getComparisonTexture)() = nullptr;
        // 0 the sphere mesh, 1 the cone mesh (positions, 12-byte stride).
        nDraw::VertexBuffer* (*getMesh)(u32 which) = nullptr;
    };
    static SceneLink sSceneLink;

    // The render-system settings the volumes read: the render system's
    // when there is one, else sDefaultSettings.
    struct Settings {
        bool mHybridLighting = true;
        bool mForcedForward = false;
        bool mFadeOut = false;
        f32 mFadeDistance = 4000000.f;
        f32 mLodThreshold = 0.057f;
    };
    static Settings sDefaultSettings;
    static Settings readSettings();

    // The light-volume technique and the stream-0 layout of the volumes.
    static constexpr u32 TECHNIQUE = 0x87A4AA5E;
    static constexpr u32 INPUT_LAYOUT = 0xA0978041;
    // The handle of object 1722 holding its own value.
    static constexpr u32 HANDLE_1722_OWN = 0x1522E6BA;
    // Group-word bits of a light that draws.
    static constexpr u64 GROUP_BITS = 0x11;

    // The kinds, as getKind answers them.
    enum Kind : u32 { KIND_SCREEN, KIND_BOX, KIND_POINT, KIND_CAPSULE, KIND_SPOT, KIND_CUBOID };
    virtual u32 getKind() const = 0;

    virtual ~cLightVolume() = default;
    // Keeps the light's group bits in step and refreshes the volume.
    virtual void update(uLight* light);
    // True when the light is not drawn this frame.
    virtual bool cull(cDraw& list, uLight* light) = 0;
    // Records the light into the current scene pass.
    virtual void draw(cDraw& list, uLight* light, bool translucent) = 0;

    // Whether the light draws this frame (group bits wanted).
    virtual bool wantsGroup(uLight* light) const;

    // The light-pass blend state for the bound scene.
    static void setLightBlend(cDraw& list);
};

// For lights without the deferred flag: one full-screen pass.
class cLightVolumeScreen : public cLightVolume {
public:
    u32 getKind() const override { return KIND_SCREEN; }
    bool cull(cDraw&, uLight*) override { return false; }
    void draw(cDraw& list, uLight* light, bool translucent) override;
    bool wantsGroup(uLight* light) const override;
};

// The kinds with a volume in space.
class cLightVolumeMesh : public cLightVolume {
public:
    void update(uLight* light) override;
    bool cull(cDraw& list, uLight* light) override;
    void draw(cDraw& list, uLight* light, bool translucent) override;

    virtual void setup(uLight* light) = 0;
    virtual ZtMatrix getMatrix() const = 0;
    virtual bool isCameraInside(cDraw& list, uLight* light) = 0;
    virtual void drawVolume(cDraw& list) = 0;

    // The near-plane box of the current camera: its world matrix and half
    // extents (x, y, near distance).
    void buildNearBox(const cDraw& list);
    ZtOBB mNearBox = {ZtMatrix::identity(), {}};

    // The passes the last draw chose (for the shader switches' sake and
    // for tests): 1 or 2.
    u32 mLastPassNum = 0;
};

// The unit cube of corners +-1, as immediate indexed geometry.
void drawUnitCube(cDraw& list);

class cLightVolumeBox : public cLightVolumeMesh {
public:
    u32 getKind() const override { return KIND_BOX; }
    void setup(uLight* light) override;
    ZtMatrix getMatrix() const override { return mMatrix; }
    bool isCameraInside(cDraw& list, uLight* light) override;
    void drawVolume(cDraw& list) override { drawUnitCube(list); }

    ZtMatrix mMatrix = ZtMatrix::identity();
};

class cLightVolumePoint : public cLightVolumeMesh {
public:
    u32 getKind() const override { return KIND_POINT; }
    void setup(uLight* light) override;
    ZtMatrix getMatrix() const override { return mSphere.getMatrix(); }
    bool isCameraInside(cDraw& list, uLight* light) override;
    void drawVolume(cDraw& list) override { mSphere.drawVolume(list); }

    cVolumeSphere mSphere;
};

// An oriented box (frame and half extents) drawn as the unit cube.
class cLightVolumeOriented : public cLightVolumeMesh {
public:
    ZtMatrix getMatrix() const override { return mMatrix; }
    bool isCameraInside(cDraw& list, uLight* light) override;
    void drawVolume(cDraw& list) override { drawUnitCube(list); }

    ZtOBB mBox = {ZtMatrix::identity(), {}};
    ZtMatrix mMatrix = ZtMatrix::identity();

protected:
    // The matrix from the frame and the half extents.
    void finish();
};

class cLightVolumeCapsule : public cLightVolumeOriented {
public:
    u32 getKind() const override { return KIND_CAPSULE; }
    void setup(uLight* light) override;
};

class cLightVolumeSpot : public cLightVolumeMesh {
public:
    u32 getKind() const override { return KIND_SPOT; }
    void setup(uLight* light) override;
    ZtMatrix getMatrix() const override { return mCone.getMatrix(); }
    bool isCameraInside(cDraw& list, uLight* light) override;
    void drawVolume(cDraw& list) override { mCone.drawVolume(list); }

    cVolumeCone mCone;
};

class cLightVolumeCuboid : public cLightVolumeOriented {
public:
    u32 getKind() const override { return KIND_CUBOID; }
    void setup(uLight* light) override;
};

// A new volume object for the light: the screen kind without the deferred
// flag; else by class: point, capsule, spot, cuboid, or the box.
cLightVolume* createLightVolume(uLight* light);
// The light unit's draw operation.
void drawLight(cLightVolume* volume, cDraw& list, uLight* light);
