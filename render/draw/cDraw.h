#pragma once
// The frame's draw-command list.
//
// Every drawable unit, system and effect records into it in its draw
// operation; nothing is drawn while recording. Each command is a small
// record in command memory taken in pages from the render system's frame
// memory, plus one sortable entry {key, command}. Commands can be gathered
// in named groups, which sort as one entry of their parent and carry their
// own sorted entries. At the end of the frame build the list closes: the
// entries of every group are sorted in chunks on the job threads and merged,
// the top-level entries on the calling thread, and the render thread
// executes the commands in key order (equal keys in recording order).
//
// The list also carries the draw state against which commands are recorded,
// a stack of five saved states and a window into the frame's vertex and
// index memory for immediate geometry. Job lists record one job each and are
// merged back into the main list.
//
// Capacities are checked: nesting beyond five levels, more than 256 groups a
// frame and entries beyond half the entry buffer are refused, and a command
// that gets no page is dropped together with its entry.

#include "framework/ZtObject.h"
#include "render/draw/cDrawState.h"
#include "render/shader/cShaderTable.h"

namespace nDraw {
class Scene;
class Query;
class Material;
class Texture;
class CommandCache;
} // namespace nDraw

struct ZtMatrix;

class cDraw : public ZtObject {
    ZT_OBJECT(cDraw)

public:
    static constexpr u32 STACK_DEPTH = 5;
    static constexpr u32 MAX_BRANCH = 256;
    static constexpr u32 MAX_CHUNK = 256;
    static constexpr u32 UNDO_NUM = 8192;
    static constexpr u32 PAGE_SIZE = 4096;
    static constexpr u32 VERTEX_BLOCK = 32768;
    static constexpr u32 INDEX_BLOCK = 4096;
    // Groups of at least this many entries are sorted in several chunks.
    static constexpr u32 CHUNK_ENTRIES = 1024;

    // Recording flags (mFlags).
    static constexpr u32 FLAG_SHADER_OK = 0x08;
    static constexpr u32 FLAG_SHADER_FAILED = 0x10;
    static constexpr u32 FLAG_SINGLE_PASS = 0x20;
    static constexpr u32 FLAG_DRAW_NOTHING = 0x40;
    static constexpr u32 FLAG_MULTI_PASS = 0x80;
    static constexpr u32 FLAG_CACHE = 0x100;

    // Objects the list addresses by fixed handles.
    static constexpr u32 HANDLE_CAMERA = 0xB933B14D;
    static constexpr u32 HANDLE_FRUSTUM = 0x6D556150;
    static constexpr u32 HANDLE_VIEWPORT = 0x9446D14E;
    static constexpr u32 HANDLE_TRANSFORM = 0x42D58151;
    static constexpr u32 HANDLE_OBJECT_340 = 0xC3B63154;
    static constexpr u32 HANDLE_ALPHA = 0xF90C1155;
    // The six slots a light push saves, in order.
    static const u32 LIGHT_SLOTS[6];
    // Target-dependent group: {slot, alternative} object indices.
    static const u16 TARGET_GROUP[8][2];

    // Undo-log record: bit 31 of the target clear: a slot index and both old
    // words; set: a word of the draw state counted from mInputLayout[0].
    struct UndoRecord {
        u32 mTarget;
        u32 mHandle;
        uintptr_t mValue;
    };

    struct Group {
        const char* mpName;
        u32 mTag;
    };

    // A cut of a group's entries for the close: sorted from mpSource into
    // mpDestination (the same place in the work area).
    struct Chunk {
        nDraw::Entry* mpSource;
        u32 mCount;
        nDraw::Entry* mpDestination;
    };
    // The chunks of one group and where they merge to.
    struct Merge {
        u32 mFirst;
        u32 mCount;
        nDraw::Entry* mpOutput;
    };

    // The draw state: the fixed part, then one slot per shader object.
    struct State {
        cDrawState mFixed;
        nDraw::Slot mSlot[cShaderTable::MAX_OBJECTS];
    };

    cDraw();
    ~cDraw() override;
    cDraw(const cDraw&) = delete;
    cDraw& operator=(const cDraw&) = delete;

    // "mTagNum", "mMaxTag", "mBranchNum".
    void registerProperties(ZtPropertyList* list) override;

    // ---- Frame ----

    // Starts a frame over `capacity` entries. The draw state is reset.
    void begin(nDraw::Entry* entries, u32 capacity);
    // Closes and sorts the list: afterwards mpTag holds the mTagNum sorted
    // top-level entries, and every group command its own sorted entries.
    void end();

    // ---- Groups and the state stack ----

    // Opens a group under the current state; false when refused (nesting
    // beyond five levels). A refused level is still closed by its endGroup.
    bool beginGroup(u16 mask, const char* name);
    // Closes the innermost group: restores the state it was opened with and
    // records the group command keyed from it. Null when the group was
    // refused or dropped (no page, entry room or group record): its commands
    // are then dropped too.
    nDraw::GroupCommand* endGroup();
    // Full: the fixed part and every slot in use; light: the fixed part and
    // six slot values. False when refused.
    bool pushState(bool full);
    bool popState(bool full);
    u32 getStackDepth() const { return mStackDepth; }

    // ---- Recording ----

    // Takes `size` bytes of command memory in the current page (a new page
    // when they do not fit); null when no page could be had.
    void* allocCommand(u32 size);
    // Takes a page of `size` rounded up to 4096 bytes.
    void allocPage(u32 size);
    // Header word of the next command of `kind` (advances mSequence).
    u32 nextHeader(u32 kind);
    // Appends {key from the current state, command}; false when the entry
    // buffer is full.
    bool appendEntry(nDraw::Command* command);
    bool appendEntry(nDraw::Command* command, u32 key);
    // True while another entry fits.
    bool hasEntryRoom() const { return mTagNum < mMaxTag; }

    // Vertex memory for an immediate draw of `count` vertices of `stride`
    // bytes, recorded as a draw; null when none.
    void* allocVertexMemory(u32 count, u32 stride);
    // The same for an indexed draw; *indicesOut receives room for
    // indexCount indices (null when none).
    void* allocIndexedVertexMemory(u32 baseVertex, u32 vertexCount, u32 indexCount, u32 stride, u16** indicesOut);

    // ---- Job lists ----

    // Prepares `count` job lists as sub-lists of this one: each gets the
    // current draw state and its own share of the entry work area.
    void beginJobLists(cDraw* lists, u32 count);
    // Moves their entries and groups back, list by list.
    void mergeJobLists(cDraw* lists, u32 count);
    // The same for one job list of `count` that lives anywhere (job lists
    // made one by one); index is its place among them.
    void beginJobList(cDraw& list, u32 index, u32 count);
    void mergeJobList(cDraw& list);

    // ---- Draw state ----

    // Every slot its default, the fixed part its reset values.
    void resetState();
    cDrawState& getState() { return mState.mFixed; }
    const cDrawState& getState() const { return mState.mFixed; }
    nDraw::Slot* getSlots() { return mState.mSlot; }
    u32 getSortKey() const { return mState.mFixed.getSortKey(); }

    void setScene(nDraw::Scene* scene);
    void setScenePass(u32 pass, bool force);
    void setRenderTarget(nDraw::RenderTargetView* colour, nDraw::DepthStencilView* depth, u32 flags, u32 reserved);
    void setRenderTargets(u32 count, nDraw::RenderTargetView* const* colours, nDraw::DepthStencilView* depth, u32 flags,
                          u32 reserved);
    void setViewport(const s32 rect[4]);
    void setKeyRange(bool on, u32 lowPass, u32 lowOrder, u32 highPass, u32 highOrder);
    // False (and bit 22 of mDrawOption set) when the key-range filter is on
    // and the current sort word lies outside it.
    bool checkKeyRange();
    void setFade(f32 value);
    void beginQuery(nDraw::Query* query);
    void endQuery(nDraw::Query* query);

    // A new block for a shader object's slot: the object's block size (at
    // least minWords words) rounded up to 16 bytes, in command memory, filled
    // from `source` (zero without one). The slot's value points to it. Null
    // when no page could be had (the slot is unchanged).
    u32* newBlock(u32 index, const void* source, u32 minWords);
    // The slot index of a fixed handle, or -1 when the effect has no such
    // object.
    s32 slotOf(u32 handle) const;

    // Points state entry `entryKey` (its low 12 bits) at the default object
    // of `valueKey` (its low 12 bits), tagged (entryKey ^ valueKey) with the
    // value index in the low 12 bits. Nothing for value key 0 or when the
    // entry already holds that object. A logged write.
    void setStateEntry(u32 entryKey, u32 valueKey);
    // A full-screen quad of four clip-space corners through the screen-pass
    // input layout (4), with the current shader.
    void drawFullScreenQuad();
    // ---- Shader setup and pass copies ----

    // Alpha handling objects, by handle.
    static constexpr u32 HANDLE_ALPHA_MODE = 0x84F1140D;
    static const u32 ALPHA_MODE_BY_CODE[8];
    static constexpr u32 HANDLE_ALPHA_COVERAGE = 0xCD3AD417;
    static constexpr u32 HANDLE_ALPHA_COVERAGE_PERMIT = 0xCE03A416;
    // Rasterizer switch and its alternative.
    static constexpr u32 RASTERIZER_SWITCH = 988;
    static constexpr u32 HANDLE_RASTERIZER_ALTERNATIVE = 0xF43913DD;
    // Slots the pass copies give fixed values for the program choice.
    static const u32 PASS_COPY_HANDLES[16];
    // Writes a slot the undo log can take back: while a multi-pass material
    // records, the old words are logged first. True when the slot changed
    // (the program is then selected again).
    bool setSlotLogged(u32 index, uintptr_t value, u32 handle);
    // The log is bounded by its 8,192 records and by the 12-bit undo count
    // of command headers (4,095): writes beyond are not logged and this
    // turns true until the next material starts.
    bool isUndoOverflow() const { return mbUndoOverflow; }
    // Turns the changed parts of the state into blocks and selects the
    // program of `technique` (the technique object's record) and `variant`;
    // false outside the key range or without a program.
    bool applyShader(const void* technique, u32 variant);
    // applyShader for the state's technique and variant; sets
    // FLAG_SHADER_OK or FLAG_SHADER_FAILED and remembers where the draws of
    // this setup begin. Returns 0.
    u32 updateShader();
    // After the draws of one setup: the pre-pass copies and the pass copies
    // the state asks for.
    void commitDraw();

    // ---- Materials ----

    // What a material does for each further pass of a multi-pass replay.
    class MaterialPasses {
    public:
        virtual ~MaterialPasses() = default;
        // Sets the parameters of extra pass k (0 for the second pass); false
        // skips the pass.
        virtual bool applyExtraPass(cDraw* draw, u32 k) = 0;
        // After the copies of extra pass k.
        virtual void endExtraPass(cDraw* draw, u32 k) = 0;
    };
    // The list side of applying a material that reported `passNum` passes:
    // 0 draws nothing, 1 is a single pass, more record the first pass with
    // the undo log on.
    void beginMaterial(nDraw::Material* material, u32 passNum);
    // Ends the material; with more than one pass, replays its recorded
    // draws for each further pass, the undo log giving every draw the state
    // it was recorded with. A log that overflowed, or a setup that fails,
    // gives skipped copies (kind 10) instead. `passes` may be null for a
    // material of one pass.
    void endMaterial(MaterialPasses* passes);
    // Applies `material` for the draw type's pass (its apply writes the draw
    // state) and begins it with the pass count it reports, which is
    // returned. A null material draws nothing.
    u32 setMaterial(nDraw::Material* material);
    // Ends the material of setMaterial: its further passes are set up by its
    // applyExtraPass and closed by its afterExtraPass.
    void endMaterial();
    // Appends an undo record while a multi-pass material records. The log
    // holds 8,192 records and the command headers count 4,095: a record
    // beyond is dropped and the log marked overflowed.
    void logUndo(u32 target, u32 handle, uintptr_t value);
    // A logged write of a word of the draw state: 0-3 the input layouts, 4
    // the technique, 5 the second shader.
    bool setStateWordLogged(u32 word, u32 value);

    // ---- Camera and visibility (cDrawCamera.cpp) ----

    // Floats of the camera parameter block and of the frustum block.
    static constexpr u32 CAMERA_FLOATS = 108;
    static constexpr u32 FRUSTUM_FLOATS = 24;

    // The occlusion system as the visibility tests reach it; an empty entry
    // answers "not occluded" (draw mode 0: no occluder set is chosen).
    struct OcclusionLink {
        u32 (*getDrawMode)() = nullptr;
        // Picks the occluder set for the list's current camera; its number.
        u32 (*selectSet)(cDraw* list) = nullptr;
        bool (*isOccludedSphere)(const cDraw* list, const f32* sphere) = nullptr;
        bool (*isOccludedOBB)(const cDraw* list, const f32* box) = nullptr;
        bool (*isOccludedAABB)(const cDraw* list, const f32* box) = nullptr;
    };
    static OcclusionLink sOcclusionLink;

    // Derives the camera parameters, the frustum planes and the viewport of
    // the following draws from a view and a projection (row vectors, the
    // translation in row 3); `value` goes into float 23 of the camera block.
    void setCamera(const ZtMatrix& view, const ZtMatrix& projection, const s32 viewport[4], f32 value);
    // Pointers into the current blocks (zeros when there is none).
    const f32* getCamera() const;
    const f32* getCameraPos() const { return getCamera() + 16; }
    const f32* getCameraDir() const { return getCamera() + 20; }
    f32 getCameraExtra() const { return getCamera()[23]; }
    f32 getCameraNear() const { return getCamera()[19]; }
    const f32* getViewMatrix() const { return getCamera() + 28; }
    const f32* getInverseViewMatrix() const { return getCamera() + 44; }
    const f32* getProjMatrix() const { return getCamera() + 60; }
    const f32* getInvProjMatrix() const { return getCamera() + 76; }
    const f32* getInvViewProjMatrix() const { return getCamera() + 92; }
    const f32* getFrustumPlanes() const;

    // Frustum tests: -1 outside, else bit i set when the volume lies wholly
    // inside plane i (0 right, 1 left, 2 top, 3 bottom, 4 near, 5 far). The
    // masked forms skip the planes whose bit is set and add what they find.
    // Sphere {x, y, z, r}; box {min x, y, z, pad, max x, y, z}; oriented box:
    // 16 floats (rows 0-2 the axes, row 3 the centre) and three half extents.
    s32 isVisibleSphere(const f32* sphere) const { return isVisibleSphere(sphere, 0); }
    s32 isVisibleSphere(const f32* sphere, s32 mask) const;
    s32 isVisibleAABB(const f32* box) const { return isVisibleAABB(box, 0); }
    s32 isVisibleAABB(const f32* box, s32 mask) const;
    s32 isVisibleOBB(const f32* box) const { return isVisibleOBB(box, 0); }
    s32 isVisibleOBB(const f32* box, s32 mask) const;
    // out = {x, y (from the viewport's top-left corner), depth, w}.
    void projectToScreen(f32 out[4], const f32 point[3]) const;
    bool isOccludedSphere(const f32* sphere) const;
    bool isOccludedOBB(const f32* box) const;
    bool isOccludedAABB(const f32* box) const;
    // Chooses the occluder set of the current camera into bits 0-6 of
    // mDrawOption.
    void selectOccluderSet();

    // ---- Clears and copies (cDrawClear.cpp) ----

    // The shader setup of the following draws and the pass copies made after
    // them: the list's own updateShader and commitDraw, replaceable so that
    // tests can see the state each setup is asked for.
    struct ShaderLink {
        u32 (*updateShader)(cDraw* list) = nullptr;
        void (*commitDraw)(cDraw* list) = nullptr;
    };
    static ShaderLink sShaderLink;

    static constexpr u32 SCREEN_TECHNIQUE = 0xA583BA4E;
    static constexpr u32 SCREEN_INPUT_LAYOUT = 0x7FA75002;
    static constexpr u32 CLEAR_VERTEX_BYTES = 28;
    // Effect objects drawn clears and copies read as render states: the
    // clear's blend state by its colour-target mask, the copy's blend and
    // depth-stencil states, and the rasterizer state of both.
    static constexpr u32 CLEAR_BLEND[16] = {0x52518170, 0x335641B8, 0xF34B31B9, 0x804251BA, 0x66FC51BB, 0x15F531BC,
                                            0xD5E841BD, 0xA6E121BE, 0x862971BF, 0xF52011C0, 0x353D61C1, 0x463401C2,
                                            0xA08A01C3, 0xD38361C4, 0x139E11C5, 0x4D2C8162};
    static constexpr u32 COPY_BLEND_OBJECT = 354;
    static constexpr u32 COPY_DEPTH_OBJECT = 405;
    static constexpr u32 SCREEN_RASTERIZER_OBJECT = 414;

    // Clears the bound targets inside the viewport: flags bits 0-3 colour
    // targets 0-3, 0x10 depth, 0x20 stencil. Recorded as a screen quad whose
    // entry becomes a clear command; the draw state is left as it was,
    // apart from the blocks written.
    void clear(u32 flags, const f32 colour[4], f32 depth, u8 stencil);
    // Clears the bands of the bound target outside the viewport.
    void clearBorders(u32 flags, const f32 colour[4], f32 depth, u8 stencil);
    // Copies {left, top, right, bottom} of bound colour target `selector`
    // (0-3; 4 and above: the whole bound depth target) to {left, top} of
    // view `viewIndex` of `texture`. An empty or inverted rectangle copies
    // nothing; one reaching past the target or the texture is clipped.
    void copyTargetRect(const s32 source[4], const s32 destination[2], nDraw::Texture* texture, u32 selector,
                        u32 viewIndex);
    void copyTargetToTexture(nDraw::Texture* texture, u32 selector, u32 viewIndex);

    // ---- Scene frame set-up (cDrawScene.cpp) ----

    // What the scene set-up reads of the render system, the scene system
    // and the framework. The render system fills the link while it exists;
    // an empty entry gives the defaults below, no texture and no draw.
    struct SceneSettings {
        bool mSrgb = true;
        u32 mAltAntiAlias = 0;
        u32 mNormalType = 0;
        bool mFadeOutLighting = false;
        bool mFastShiness = false;
        bool mForcedForward = false;
        // The framework's packed colour cleared into pass 20 without
        // anti-aliasing (red in the low byte).
        u32 mBackColour = 0;
    };
    struct SceneLink {
        void (*readSettings)(SceneSettings* out) = nullptr;
        // A screen quad over `viewport` sampling `source` of a texture of
        // `size` (the render system's screen quad).
        void (*drawScreenQuad)(cDraw* list, const s32 viewport[4], const s32 source[4], const s32 size[2],
                               u32 flags) = nullptr;
        // The scene system's four scene-wide textures (each may be null) and
        // its pass-6 draws.
        nDraw::Texture* (*getSceneTexture)(u32 index) = nullptr;
        void (*drawPass6)(cDraw* list) = nullptr;
    };
    static SceneLink sSceneLink;

    // Opens the scene's group, binds the scene and records the clears and
    // full-screen passes that prepare its targets; endScene closes the group.
    void beginScene(nDraw::Scene* scene, u16 mask, const char* name);
    void endScene() { endGroup(); }
    // The slot of `index` takes the default value of object `from` with
    // `handle` as its handle word (own value: from = index, handle = index).
    void selectSlot(u32 index, u32 from, u32 handle);
    // Binds a texture to a slot: value the texture (stamped), handle word
    // (id << 12) | its mCRC; null empties the slot.
    void bindTexture(u32 index, nDraw::Texture* texture, u32 id);

    // ---- Command caches ----

    // Starts recording commands for a cache: they are taken out of the list
    // at endCache.
    void beginCache();
    // Ends the recording and builds a cache of the recorded commands with
    // the current slots (one reference); null when nothing was recorded or
    // the commands do not fit a cache.
    nDraw::CommandCache* endCache();
    // Appends the cache's commands with the current state; false when it
    // cannot (the caller records the draw instead).
    bool replayCache(nDraw::CommandCache* cache, u32 reserved);
    // Writes the target block when the target fields changed (as before a
    // draw); the current target block.
    nDraw::TargetBlock* flushTargetBlock();

    // ---- Close ----

    // Stable bottom-up merge sort of `count` entries between `entries` and
    // `work`; returns the buffer holding the result.
    static nDraw::Entry* mergeSort(nDraw::Entry* entries, u32 count, nDraw::Entry* work);
    // Job bodies of the close.
    void sortChunk(u32 index);
    void mergeChunks(u32 index);
    // The chunks of the last close.
    u32 getChunkNum() const { return mChunkNum; }
    const Chunk& getChunk(u32 index) const { return mChunk[index]; }

    // ---- Fields, in order ----

    u32 mShaderObjectNum = 0;
    nDraw::ShaderObject* const* mpShaderObject = nullptr;
    const nDraw::ShaderId* mpShaderId = nullptr;
    const nDraw::Slot* mpDefaultSlot = nullptr;
    u8* mpCommand = nullptr;
    u8* mpCommandEnd = nullptr;
    u8* mpVertex = nullptr;
    u8* mpVertexBase = nullptr;
    u8* mpVertexEnd = nullptr;
    u8* mpIndex = nullptr;
    u8* mpIndexBase = nullptr;
    u8* mpIndexEnd = nullptr;
    nDraw::Entry* mpTag = nullptr;
    u32 mTagNum = 0;
    u32 mMaxTag = 0;
    u32 mTagCapacity = 0;
    nDraw::Entry* mpTagWork = nullptr;
    u32 mContextNo = 0;
    u32 mFlags = 0;
    u32 mShaderTag = 0;
    u32 mMaterialTag = 0;
    u32 mMaterialPassNum = 0;
    u32 mUndoNum = 0;
    u32 mCacheTag = 0;
    u32 mSequence = 0;
    nDraw::Material* mpMaterial = nullptr;
    nDraw::GeometryBinding mImmediateGeometry = {};
    u32 mVertexNo = 0;
    nDraw::GeometryBinding* mpGeometry = nullptr;
    State mState;
    State mStack[STACK_DEPTH];
    Group mGroup[STACK_DEPTH] = {};
    u32 mStackDepth = 0;
    nDraw::GroupCommand* mpBranch[MAX_BRANCH] = {};
    u32 mBranchNum = 0;
    UndoRecord mUndo[UNDO_NUM];
    u32 mTotalTagNum = 0;
    bool mbUndoOverflow = false;

private:
    // Level kinds of mStack and mGroup.
    enum : u8 { LEVEL_GROUP = 1, LEVEL_PUSH = 2 };

    // Steps shared by begin and the job lists: shader tables, frame memory,
    // emptied pages and blocks, immediate-geometry template.
    void beginFrame();
    void copyState(State& to, const State& from) const;
    void savePush(bool full);
    void restorePush(bool full);
    // Sorts one group's entries here (when the chunk records are used up).
    void sortGroupHere(nDraw::GroupCommand* group);
    void resetTargetGroup(const nDraw::RenderTargetView* view);
    // Clear and copy steps: a target block when the state's differs, the
    // screen technique, layout and topology, and the quad with its command.
    void writeTargetBlockIfChanged();
    void setScreenShader(u32 variant);
    void recordScreenCommand(nDraw::Command* (*make)(cDraw* list, nDraw::DrawCommand* quad, const void* data),
                             const void* data, const f32 colour[4], f32 z);
    void setViewportConstants(bool fromDefaults);
    // Shader setup helpers (cDrawShader.cpp).
    // Whether object `index` of the effect is an input layout.
    bool isInputLayout(u32 index) const;
    nDraw::TargetBlock* writeTargetBlock(nDraw::RenderTargetView* colour, nDraw::DepthStencilView* depth,
                                         bool single);
    nDraw::RenderStateBlock* writeRenderStateBlock(u32 stencil, nDraw::BlendState* blend, bool invertHandedness);
    nDraw::ShaderBlock* writeShaderBlock(const nDraw::Program* program, u32 variant, u32 code, u32 ref, u32 permit);
    void setAlphaSwitch(u32 handle);
    // Words 0-3 of the alpha constants; a new block when a word of `compare`
    // (bit per word) differs.
    void renewAlphaConstants(f32 w0, f32 w1, f32 w2, f32 w3, u32 compare);
    const nDraw::Program* selectProgram(u32 variant, u32 encode, u32 second);
    void copyDraws(u32 first, u32 last, nDraw::TargetBlock* target, nDraw::RenderStateBlock* state,
                   nDraw::ShaderBlock* shader, u32 pass, bool keepOrder);
    void recordPrePass(u32 variant, u32 last);
    void recordPassCopies(u32 variant, u32 last);

    u8 mLevelKind[STACK_DEPTH] = {};
    // Levels refused beyond the stack; their pops and endGroups are refused.
    u32 mRefusedDepth = 0;
    Chunk mChunk[MAX_CHUNK] = {};
    u32 mChunkNum = 0;
    Merge mMerge[MAX_BRANCH] = {};
    u32 mMergeNum = 0;
};
