#pragma once
// Animated model unit: a drawable model whose model resource has joints.
//
// It owns one joint record per joint, eight motion layers that play motions
// from sixteen motion-list banks, one pose-capture record per joint for
// fading a new motion in over the old pose, and the calculation order of the
// joints. Each frame `move` updates the motion layers (start, sample, blend,
// advance), builds the local matrix and runs the procedural joints and the
// fade-in, then computes the unit's and the joints' world matrices with
// their constraints.
//
// Safe forms chosen here: a bank above 15 or a layer count above 8 is
// ignored; a layer index of 8 or more makes setLayerMotion return false;
// key-frame queries at or above the layer's key-frame count return 0; the
// joint walks up a parent chain are bounded by the joint count, and the
// depth rebuild recurses only through joints not yet visited.

#include "framework/ZtArray.h"
#include "framework/ZtMatrix.h"
#include "framework/ZtObject.h"
#include "framework/ZtVector.h"
#include "framework/geometry/ZtGeomCurves.h"
#include "model/uBaseModel.h"
#include "model/uModelGroundRecord.h"

class rMotionList;
class ZtGeometry;
class sScene;
class cResource;
namespace nCollisionRecord {
class Param;
}
class rModel;
namespace nDraw {
class Texture;
}

class uModel : public uBaseModel {
    ZT_OBJECT(uModel)

public:
    static constexpr u8 NO_JOINT = 255;
    static constexpr u32 LAYER_NUM = 8;
    static constexpr u32 BANK_NUM = 16;
    static constexpr u16 NO_MOTION = 0xFFFF;

    // mMotionCalcFlag bits.
    static constexpr u32 CALC_CONSTRAINT = 0x1000000;
    static constexpr u32 CALC_PROC_JOINT = 0x2000000;
    static constexpr u32 CALC_NO_SCALE = 0x4000000;
    static constexpr u32 CALC_NO_MATRIX = 0x8000000;
    static constexpr u32 CALC_ZERO_POSE = 0x10000000;
    static constexpr u32 CALC_PLAYING = 0x20000000;
    static constexpr u32 CALC_FULL = 0x80000000;

    struct Joint;

    // The interface a joint holds: called right after the joint's world
    // matrix is final.
    class Constraint : public ZtObject {
        ZT_OBJECT(Constraint)

    public:
        Constraint() = default;
        virtual void apply(Joint* joint, uModel* model) = 0;
        // Other joints whose final matrices the constraint reads.
        virtual u32 getRefJointNum() = 0;
        virtual Joint* getRefJoint(u32 index) = 0;
        virtual ZtObject* getOwner() = 0;
        virtual Constraint* getNext() = 0;
        virtual Constraint* getPrev() = 0;
        // The units of a chained constraint, in chain order (none here).
        virtual u32 getChainNum() { return 0; }
        virtual Constraint* getChainLink(u32) { return nullptr; }
        // The joint holding this interface is being freed with its model's
        // joint array: whatever points at the joint lets go of it (without
        // touching the joint). Nothing to do here.
        virtual void releaseJoint() {}
    };

    struct Joint : public ZtObject {
        ZT_OBJECT(Joint)

    public:
        Joint();
        void registerProperties(ZtPropertyList* list) override;

        Constraint* mpConstraint = nullptr;
        f32 mLength = 0.f;
        u32 mDepth = 0;
        ZtMatrix mWmat = ZtMatrix::identity();
        ZtVector4 mOffset{0.f, 0.f, 0.f, 0.f};
        ZtVector4 mQuat{0.f, 0.f, 0.f, 1.f};
        ZtVector4 mScale{1.f, 1.f, 1.f, 0.f};
        ZtVector4 mTrans{0.f, 0.f, 0.f, 0.f};
        u8 mAttr = 0;
        u8 mParent = NO_JOINT; // array index
        u8 mType = 0;
        u8 mNo = 0;
        u8 mSymmetry = NO_JOINT; // array index
        u8 mChildNum = 0;
        u8 mCalcFlag = 0; // bit 0 on a constraint path, bit 1 being visited
        uModel* mpOwner = nullptr;
        u32 mShaderAttributes = 0;

        Joint* getParent() const;
        const f32* setQuat(const f32 q[4]) {
            mQuat = {q[0], q[1], q[2], q[3]};
            return q;
        }
        // Stores the interface; on a created or active owner it switches the
        // owner's constraints on and marks the joint's constraint path.
        void setConstraint(Constraint* constraint);
        // The local matrix (rotation of mQuat, row 3 = mTrans), no scale.
        f32* getQuatMatrix(f32* out) const;
        void setQuatFromMatrix(const f32* m);
        // mQuat, mScale and mTrans from mWmat and the parent's world matrix.
        void calcLocalFromWorld(uModel* model);
        u32 getCalcNo() const;
    };

    // A creatable node of joint pointers (not owned): an array with room
    // for four, then three words. No joint operation uses it.
    class JointDAGNode : public ZtObject {
        ZT_OBJECT(JointDAGNode)

    public:
        JointDAGNode() {
            mArray.setAutoDelete(false);
            mArray.resize(4);
            mArray.mLength = 0;
        }
        ZtArray mArray;
        u32 mWord[3] = {0, 0, 0};
    };

    struct alignas(16) PoseCapture {
        s32 mOwner = -1;
        u32 mFlags = 0; // 1 rot, 2 trans, 4 scale claimed; 8 requested; 0x10 captured; 0x20 kept
        ZtVector4 mQuat;
        ZtVector4 mTrans;
        ZtVector4 mScale;
    };

    class Motion : public ZtObject {
        ZT_OBJECT(Motion)

    public:
        // The read position on one track.
        struct TrackCursor {
            const u8* mpTrack = nullptr; // null: no track
            f32 mFrame = 0.f;            // frame at which the current key begins
            const u8* mpKey = nullptr;
            f32 mWeight = 0.f;
            // Where the keys start and the last key the walk may reach (the
            // walk never steps past it), and the scale-and-bias block.
            const u8* mpFirstKey = nullptr;
            const u8* mpLastKey = nullptr;
            const u8* mpExtremes = nullptr;
            // The scale-and-bias block of a quantised track, read once: the
            // scale already divided by the field's range (2^n - 16).
            f32 mQuantScale[4] = {1.f, 1.f, 1.f, 1.f};
            f32 mQuantBias[4] = {0.f, 0.f, 0.f, 0.f};

            // Frame 0, the first key, the track's weight.
            void set(const rMotionList* list, const u8* motion, const u8* track);
            void clear() { *this = TrackCursor(); }
            // The value at `frame`, moving the cursor.
            ZtVector4 evaluate(f32 frame);
        };
        struct alignas(16) JointCursor {
            TrackCursor mRot, mTrans, mScale;
            u32 mFlags = 0; // 1/2/4 track with weight, 8 chain, 0x10/0x20/0x40 weight 1
        };
        struct KeyFrameSlot {
            u32 mIndex = 0;
            u32 mValue = 0;
            u32 mPrev = 0;
        };

        Motion();
        ~Motion() override;
        void registerProperties(ZtPropertyList* list) override;

        bool isEnd() const { return (mState & 0x4) != 0; }
        bool isEndAny() const { return (mState & 0x5) != 0; }
        u32 getSequenceBits(u32 track, s32 from, s32 to) const;
        bool hasKeyFrame(u32 i) const;
        u32 getKeyFrameWork(u32 i) const;
        u32 getKeyFrame(u32 i) const;
        u32 getPrevKeyFrame(u32 i) const;
        f32 getKeyFrameF32(u32 i) const;
        // Samples the key-frame values at `frame`.
        void sampleKeyFrames(f32 frame);

        u16 mMotionNo = NO_MOTION;
        u16 mState = 0;
        u16 mPrevState = 0;
        u32 mAttr = 0;
        f32 mStartFrame = 0.f;
        f32 mOverrun = 0.f;
        f32 mLastStep = 1.f;
        ZtVector4 mRootStepQuat{0.f, 0.f, 0.f, 1.f};
        ZtVector4 mRootStepTrans{0.f, 0.f, 0.f, 0.f};
        f32 mInterFrame = 0.f;
        f32 mInterCount = 0.f;
        f32 mBlend = 1.f;
        f32 mNextFrame = 0.f;
        f32 mFrame = 0.f;
        f32 mFrameMax = 0.f;
        f32 mLoopFrame = 0.f;
        f32 mSpeed = 1.f;
        f32 mInterRate = 0.f;
        f32 mSampleFrame = 0.f;
        f32 mSampleFrameNext = 0.f;
        ZtEaseCurve mInterCurve{0.f, 0.f};
        ZtVector4 mPrevQuat{0.f, 0.f, 0.f, 1.f};
        ZtVector4 mBaseQuat{0.f, 0.f, 0.f, 1.f};
        ZtVector4 mRootQuat{0.f, 0.f, 0.f, 1.f};
        ZtVector4 mPrevTrans{0.f, 0.f, 0.f, 0.f};
        ZtVector4 mBaseTrans{0.f, 0.f, 0.f, 0.f};
        ZtVector4 mRootTrans{0.f, 0.f, 0.f, 0.f};
        TrackCursor mRootTransCursor;
        TrackCursor mRootQuatCursor;
        const u8* mpSequenceTrack[4] = {nullptr, nullptr, nullptr, nullptr};
        u32 mSequence[4] = {0, 0, 0, 0};
        u32 mPrevSequence[4] = {0, 0, 0, 0};
        JointCursor* mpJointCursor = nullptr;
        u32 mKeyFrameNum = 0;
        const u8* mpKeyFrameTrack = nullptr;
        KeyFrameSlot* mpKeyFrameWork = nullptr;

        // The list the layer's motion comes from (resolves its offsets) and
        // the model's slot count.
        const rMotionList* mpList = nullptr;
        u32 mSlotNum = 0;

        void freeJointCursors();
    };


    uModel();
    ~uModel() override;

    // Fills the runtime's hooks for unit joints, world matrices and model
    // caches (done once at program start).
    static void installLinks();

    void registerProperties(ZtPropertyList* list) override;
    void move() override;
    void translate(const ZtVector4& delta, u32 ignored) override;
    void calcLocalMatrix() override;
    void updateWorldMatrix() override;
    const ZtMatrix* getJointMatrix(s32 jointNo) override;
    void setModel(rModel* model) override;
    void drawParts(cDraw* list, u32* bits, rModel* model, s32 planeMask, u32 levelBit) override;
    // Skinned drawing: the joints' skinning matrices go into the scene's
    // joint-matrix store once a frame and are bound for the model's draws.
    void draw(cDraw* list) override;
    void drawModel(cDraw* list) override;
    void drawPrimitive(cDraw* list, rModel* model, nDraw::Material** slots, const ZtVector4* centre, s32 planeMask,
                       u32 extra) override;
    // The vertex-deformation textures of a model resource with vertex-texture
    // data: 0 and 1 this and the previous frame's positions, 2 normals, 3 the
    // position pass's second target, 4 the shared scratch target "tt1". One
    // whose creation fails stays absent.
    void createVertexTextures();
    void releaseVertexTextures();
    // Writes the skinning block of joint array `joints` (48 bytes a joint:
    // the transposed 3x4 of inverse bind times world matrix).
    static void writeSkinningBlock(f32* out, const Joint* joints, const ZtMatrix* inverseBind, u32 count);
    // The vertex-texture passes (run in the list's vertex-texture pass): the
    // deformed positions into textures 0 and 3, then the normals through the
    // scratch target into texture 2.
    void updatePosition(cDraw* list);
    void updateNormal(cDraw* list);
    // One full-target quad with the shader of technique key `shader`.
    void drawQuadPass(cDraw* list, u32 shader);
    // Whether the model resource carries vertex-texture data.
    bool hasVertexTextureData() const;
    // The scan block of a fade channel: near value, 1 / (far - near) (0 for
    // an empty range), the scan value when the channel scans and `scan` is
    // on (else 0), the exponent and the four colour floats.
    static void getScanBlock(const sScene& scene, u32 channel, bool scan, f32 out[8]);

    // ---- Draw-list contract of the animated model's shaders ----
    // The draw list's pass byte of the vertex-texture pass and its pass
    // flags: the motion-blur pass, passes without vertex-texture inputs, and
    // scan drawing.
    static constexpr u32 PASS_VERTEX_TEXTURE = 9;
    static constexpr u32 PASS_FLAG_MOTION_BLUR = 0x20;
    static constexpr u32 PASS_FLAG_NO_VERTEX_TEXTURE = 0x1000;
    static constexpr u32 PASS_FLAG_SCAN = 0x8000;
    // Shader objects: the vertex-texture inputs, bound in the order of
    // textures 0, 1, 3 and 2; the hair lookup texture; the joint
    // shader-attribute texture; the morph weights, scan, and rotation
    // inverse weight blocks; the normal passes' source texture; the switch
    // (and its value) that selects vertex-texture input.
    static constexpr u32 OBJ_VERTEX_TEXTURE[4] = {0x780, 0x781, 0x782, 0x783};
    static constexpr u32 OBJ_HAIR_LUT = 0x784;
    static constexpr u32 OBJ_SHADER_ATTRIBUTE = 0x785;
    static constexpr u32 OBJ_MORPH_WEIGHT = 0x786;
    static constexpr u32 OBJ_SCAN = 0x787;
    static constexpr u32 OBJ_ROT_INVERSE_WEIGHT = 0x788;
    static constexpr u32 OBJ_NORMAL_SOURCE = 0x789;
    static constexpr u32 SWITCH_VERTEX_TEXTURE_INPUT = 0x78A;
    static constexpr u32 VALUE_VERTEX_TEXTURE_INPUT = 0x78B;
    // Technique keys of the position pass, the three normal accumulation
    // passes and the final normal pass.
    static constexpr u32 TECHNIQUE_VERTEX_POSITION = 0x5E0C3790;
    static constexpr u32 TECHNIQUE_NORMAL_PASS[3] = {0x1B7A4791, 0x1B7A5792, 0x1B7A6793};
    static constexpr u32 TECHNIQUE_NORMAL_FINAL = 0x2C41D794;
    // The fade channel of a draw list for the scan block (0 for the first
    // viewport, 1 for the others); the render system fills it, without it
    // channel 0 is used.
    static u32 (*sScanChannel)(const cDraw* list);
    // Bit of mModelFlags: the model resource carries vertex-texture data. It
    // lives in the model's own word: bits 16-25 of the unit flag word hold
    // the unit's draw views.
    static constexpr u32 MODEL_FLAG_VERTEX_TEXTURE = 0x2000000;

    virtual void updateJoints(u32 flags);
    virtual bool setMotion(u32 motionId, f32 interFrames, f32 startFrame, f32 speed, u32 attr) {
        return setLayerMotion(0, motionId, interFrames, startFrame, speed, attr);
    }
    virtual bool setLayerMotion(u32 layer, u32 motionId, f32 interFrames, f32 startFrame, f32 speed, u32 attr);
    virtual void calcJointLocalsFromWorld();

    // ---- Motion lists and layers ----
    // The motion record of an id with its list; null for none.
    const u8* getMotion(u32 motionId, const rMotionList** list = nullptr) const;
    void setMotionList(rMotionList* list, u32 bank);
    rMotionList* getMotionList(u32 bank) const { return bank < BANK_NUM ? mpMotionList[bank] : nullptr; }
    void setMotionLayerNum(u32 count);
    u32 getKeyFrameNum() const { return KeyFrameNum; }
    Motion* getLayer(u32 i) { return i < LAYER_NUM ? &mMotion[i] : nullptr; }
    void updateMotion();
    void blendPoseCapture();
    void updateBoundsFromJoints();
    // Writes every joint's shader attribute colour into this buffer half's
    // joint attribute texture (made when missing, released when the switch
    // is off).
    void updateShaderAttrTexture();
    void setHairLUT(cResource* texture);
    PoseCapture* getPoseCapture(u32 index);

    // ---- Joints ----
    u32 getJointNum() const { return mJointNum; }
    Joint* getJointArray() { return mpJoint; }
    u8 getJointIndex(u32 number) const { return mpJointNoTable[number & 0xFF]; }
    // The joint of a number (low 8 bits), null for none.
    Joint* getJoint(u32 number);
    const u8* getJointCalcOrder() const { return mpJointCalcOrder; }
    // Rest matrices: the model resource's, or the ones a skeleton built
    // without a resource was given.
    const ZtMatrix* getRestMatrices() const;
    // Builds `count` joints without a model resource: parents (array
    // indices, 255 none, a bad index or a cycle becomes a root) and joint
    // numbers (null: the index). Used by tools and tests.
    void setJoints(u32 count, const u8* parents, const u8* numbers);
    void setRestMatrices(const ZtMatrix* matrices) { mpRestLocal = matrices; }

    void updateJointMatrices(const u8* order, u32 count, u32 flags);
    void calcJointMatrix(Joint* joint);
    void calcJointMatrixParentScale(Joint* joint);
    void calcJointMatrixUnitScale(Joint* joint);
    void calcJointMatrixNoScale(Joint* joint);
    void setRestPose();
    bool isZeroPose() const { return (mMotionCalcFlag & CALC_ZERO_POSE) != 0; }
    void setConstraintEnable(bool on) {
        mMotionCalcFlag = on ? mMotionCalcFlag | CALC_CONSTRAINT : mMotionCalcFlag & ~CALC_CONSTRAINT;
    }
    void initJointCalcOrder();
    void rebuildJointCalcOrder();
    u32 calcJointDepth(Joint* joint);
    u32 calcConstraintDepth(Constraint* constraint);
    void markConstraintPath(Joint* joint);
    void sortJointCalcOrder();
    // The rest rotation of joint index i.
    ZtVector4 getRestQuat(u32 index) const;

    // The procedural joint pass (run by calcLocalMatrix when
    // mProcJointFlag is set).
    void calcProceduralJoints();
    // The solvers of the procedural joint types. Each poses the chain that
    // starts at joint number `jointNo` (upper, middle, lower, effector joint:
    // numbers n, n + 1, n + 2, n + 3 modulo 256) onto the target that the
    // effector's channels give in the frame block's space, and writes back
    // only the chain's local rotations and translations and the effector's
    // mWmat. Degenerate geometry (a zero bone, the target on the upper
    // joint, a hint along the target line) writes nothing.
    virtual void calcProcJoint3(const f32* frame, u8 jointNo, f32 side, f32 bendSign);
    virtual void calcProcJoint5(const f32* frame, u8 jointNo, f32 side, bool hintInGrandparent, bool crossHint);
    virtual void calcProcJoint7(const f32* frame, u8 jointNo, f32 side, f32 bendSign, bool crossHint);
    virtual void calcProcJoint11(const f32* frame, u8 jointNo, f32 side, f32 bendSign);
    virtual void calcProcJoint13(const f32* frame, u8 jointNo, f32 side, f32 bendSign);
    virtual void calcProcJoint15(const f32* frame, u8 jointNo, f32 side, bool crossHint);
    virtual void calcProcJoint17(const f32* frame, u8 jointNo, f32 side, bool orientEffector, bool crossHint);
    virtual void calcProcJoint42(const f32* frame, u8 jointNo, f32 side);
    // Two-bone limbs of types 23-28 and 35-40 (root, middle, end joint) and
    // of types 29-34 (root, middle, end and a separate effector joint).
    virtual void calcLimbIK(const f32* frame, u8 jointNo, u8 type);
    virtual void calcTwoBoneIK(const f32* frame, u8 jointNo, u8 type);

    // Moves a solver's target (the effector's mWmat) where the stage stops
    // it on the line from `start` (x, y, z, 1 in frame space); may set the
    // contact bits 0x02 and 0x04 of the joint's mAttr. The model's own
    // version changes nothing and returns false.
    virtual bool clipJointTarget(Joint* joint, f32* start) { return false; }
    // Sets a joint onto the ground: casts the stage line from `from` through
    // the joint's world position (lengthened by mHeelHeight); on a hit moves
    // the joint to the hit held off by mHeelHeight and, with mAnkleAdjust,
    // turns its axes from the world up to the surface normal. True on a hit.
    // mAttr bit 0x02: in contact; 0x04: the contact began with this call.
    virtual bool adjustFootJoint(Joint* joint, const ZtVector3* from);

    // The stage line query of adjustFootJoint. The collision system
    // registers its own when the program starts; with none every line
    // misses.
    class GroundQuery {
    public:
        virtual ~GroundQuery() = default;
        // Nearest hit of the segment (start x y z w, end x y z w) under the
        // filter; nonzero bits 0-1 of the result mean a hit, whose position
        // and surface normal are then written.
        virtual u32 getLineHit(const f32* segment, u8 mode, const nCollisionRecord::Param* param, ZtVector4* pos,
                               ZtVector4* normal) = 0;
        // The same query, re-testing the previous hit kept in `last` first
        // (an empty record: none); a hit replaces the kept one. Without a
        // form of its own: the plain query.
        virtual u32 getLineHitFrom(const f32* segment, const nCollisionRecord::Param* param,
                                   uModelGroundRecord* last, ZtVector4* pos, ZtVector4* normal) {
            return getLineHit(segment, 0, param, pos, normal);
        }
        // Refills `cache` with the collision triangles the sphere (centre x,
        // y, z, radius) overlaps under the filter; the number gathered.
        virtual u32 fillCollisionCache(const f32* sphere, const nCollisionRecord::Param* param,
                                       uModelGroundRecord* cache) {
            cache->clear();
            return 0;
        }
        // Refills `cache` with the collision triangles the shape (segment,
        // sphere, capsule, axis-aligned or oriented box) touches under the
        // filter; the number gathered. Other shapes gather nothing.
        virtual u32 gatherTriangles(const ZtGeometry* shape, const nCollisionRecord::Param* param,
                                    uModelGroundRecord* cache) {
            cache->clear();
            return 0;
        }
        // The line query against the triangles of a filled cache only; an
        // empty cache always misses.
        virtual u32 getLineHitCached(const f32* segment, const uModelGroundRecord* cache,
                                     const nCollisionRecord::Param* param, ZtVector4* pos, ZtVector4* normal) {
            return 0;
        }
    };
    static GroundQuery* spGroundQuery;

    // The joint of number jointNo + k (modulo 256), null for none.
    Joint* getProcChainJoint(u8 jointNo, u32 k);
    // The upper joint's parent matrix for a solver: the local matrices from
    // its parent up to the root, times the frame block (the frame block
    // alone for a root joint).
    ZtMatrix getProcParentMatrix(const Joint& upper, const f32* frame) const;

    // ---- Members, in order ----
    u32 mJointNum = 0;
    Joint* mpJoint = nullptr;
    const u8* mpJointNoTable;
    u8* mpJointCalcOrder = nullptr;
    u32 mModelStatus = 0;
    u32 mBlendNum = 4;
    u32 mMotionCalcFlag = 0;
    u32 mMotionCalcFlagAccum = 0;
    Motion mMotion[LAYER_NUM];
    u32 mDrawState = 0;
    f32 mMotionBlurDist = 2000.f;
    f32 mMotionBlurLimite = 100.f;
    s32 mJointBlock = -1;
    cUnit* mpCollisionOwner;
    ZtVector4 mNullTransScale{1.f, 1.f, 1.f, 0.f};
    ZtVector4 mDeltaPos{0.f, 0.f, 0.f, 0.f};
    ZtVector4 mDeltaQuat{0.f, 0.f, 0.f, 1.f};
    PoseCapture* mpPoseCapture = nullptr;
    rMotionList* mpMotionList[BANK_NUM] = {};
    u32 KeyFrameNum = 4;
    u8 mShowJointNo = 1;
    u8 mJointDependencyRequest = 0;
    u8 mUpdateNormal = 0;
    f32 mMorphWeight[4] = {0.f, 0.f, 0.f, 0.f};
    ZtVector4 mBasePlane{0.f, 1.f, 0.f, 0.f};
    f32 mWaistOffset = 0.f;
    f32 mWaistAdjustFactor = 0.f;
    f32 mWaistAdjust = 0.f;
    ZtEaseCurve mWaistAdjustCurve{0.33333f, 0.66666f};
    f32 mWaistAdjustSpeed = 2.f;
    f32 mHeelHeight = 0.f;
    f32 mRotInverseWeight = 1.f;
    u8 mAnkleAdjust = 1;
    u8 mFootAdjust = 1;
    u8 mProcJointFlag = 0;
    u8 mbScan = 0;
    // The joint shader-attribute textures, one per render-buffer index.
    nDraw::Texture* mpShaderAttrTex[2] = {nullptr, nullptr};
    nDraw::Texture* mpVertexTex[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    // The hair lookup texture (a texture resource, one reference held).
    cResource* mpHairLUT = nullptr;
    // The model's own flag word (MODEL_FLAG_VERTEX_TEXTURE).
    u32 mModelFlags = 0;
    // The key-frame value buffer (owned through layer 0's slot pointer).
    Motion::KeyFrameSlot* mpKeyFrameBuffer = nullptr;

private:
    void calcProcLeg(const f32* frame, u8 jointNo, f32 side, f32 bendSign, bool footTarget);
    void calcProcArm(const f32* frame, u8 jointNo, f32 side, bool hintInGrandparent, bool crossHint, bool splitBend,
                     bool scaleByBone, bool orientEffector);
    void blendRotationInverse(Joint& joint);
    void freeJoints();
    bool allocKeyFrameBuffer(u32 layers);
    void giveJointCursors(Motion& layer);
    // Motion code (start pass, sampling and blending, frame advance).
    void startMotions();
    void setupLayer(u32 index);
    void bindTracks(Motion& layer, const rMotionList* list, const u8* motion);
    void sampleMotions();
    void calcRootMotion();
    void blendJoints(bool full);
    void advanceLayer(Motion& layer);
    void sampleRoot(Motion& layer, f32 frame, ZtVector4* trans, ZtVector4* quat);
    void mirrorJointPose(u32 index, ZtVector4* quat, ZtVector4* trans) const;
    bool startLayer(Motion& layer, u32 index, u32 motionId, f32 interFrames, f32 startFrame, f32 speed, u32 attr);

    const ZtMatrix* mpRestLocal = nullptr;
    u8 mOwnJointNoTable[256];
    // Sampled local poses per joint index for the goal-joint rules.
    ZtVector4* mpSampled = nullptr;
};
