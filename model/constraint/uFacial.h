#pragma once
// Facial animation unit: poses a model's face joints from a pattern and a
// facial animation ("fca").
//
// The pattern gives, per face joint and component (rotation, translation,
// scale), a base value and one target value per animation track; tracks 0-3
// of the animation are the two eyes' angles, every later track the weight of
// one target. Each frame the unit resets the face joints to their bases,
// adds the weighted target differences, turns the eyes, has the model
// recompute its joints and advances its frame.
//
// The pattern may be a resource of any class whose loaded image has the
// pattern layout; the class's owner installs sGetPatternImage, which hands
// out that image. Layout (little-endian, offsets from the image start):
// - u16 entry count P at byte 6, P entries of 16 bytes from byte 24;
// - entry: u8 value layout (3: a rotation entry holds one quaternion per
//   track, 1: a translation or scale entry one vector per track, else the
//   base only), u8 component (0 rotation, 1 translation, 2 scale), a byte,
//   u8 joint number, 8 bytes, u32 offset of the entry's value sets (set 0 is
//   the base, set k belongs to track k + 3; 16 bytes a rotation set, 12 a
//   vector set).
// Images are untrusted: a pattern whose entries do not fit in its image is
// used as one without entries, and an entry only reads the value sets that
// lie inside the image (tracks beyond them are skipped for that entry).
//
// The model is held through a self-clearing unit reference, without a
// reference count: a model that dies is dropped, never dereferenced.

#include "framework/ZtVector.h"
#include "runtime/cUnit.h"
#include "runtime/cUnitRef.h"

class cResource;
class rFacialAnimation;
class uModel;

class uFacial : public cUnit {
    ZT_OBJECT(uFacial)

public:
    static constexpr u32 PATTERN_HEADER_SIZE = 24;
    static constexpr u32 PATTERN_ENTRY_SIZE = 16;
    static constexpr u32 ROTATION_SET_SIZE = 16;
    static constexpr u32 VECTOR_SET_SIZE = 12;
    // The first track that weighs a target; tracks 0-3 are the eye angles
    // (track 3 belongs to the base sets).
    static constexpr u32 FIRST_BLEND_TRACK = 4;
    static constexpr f32 MIN_WEIGHT = 9.99999972e-10f;

    // Base pose of one pattern entry.
    struct PatternWork {
        ZtVector4 mRot;
        ZtVector4 mTrans;
        ZtVector4 mScale;
    };
    static_assert(sizeof(PatternWork) == 48);

    // The image of a pattern resource and its size; null when the resource
    // is not a pattern. Installed by the owner of the pattern class.
    static const u8* (*sGetPatternImage)(cResource* pattern, u32* size);

    uFacial();
    ~uFacial() override;

    void registerProperties(ZtPropertyList* list) override;
    void init() override {}
    void move() override;
    const char* getName() override;

    uModel* getModel() const;
    void setModel(uModel* model);
    cResource* getPattern() const { return mpPattern; }
    void setPattern(cResource* pattern);
    rFacialAnimation* getAnimation() const { return mpAnimation; }
    void setAnimation(rFacialAnimation* animation);
    f32 getFrame() const { return mFrame; }
    void setFrame(f32 frame);
    s32 getEyeJointNumRight() const;
    s32 getEyeJointNumLeft() const;
    // (Re)allocates the work records and key cursors for the bound pattern
    // and animation, or frees them when either is missing.
    void rebuildBuffers();
    void advanceFrame();

    u32 getPatternNum() const { return mPatternNum; }
    const PatternWork* getPatternWork() const { return mpPatternWork; }
    const u32* getKeyCursor() const { return mpKeyCursor; }
    // Entry count of the bound pattern's image; 0 without a pattern or for
    // an image whose entries do not fit in it.
    u32 getPatternEntryNum() const;

    // ---- Members, in order ----
    cUnitRef mpModel;
    cResource* mpPattern = nullptr;
    rFacialAnimation* mpAnimation = nullptr;
    PatternWork* mpPatternWork = nullptr;
    u32 mPatternNum = 0;
    f32 mFrame = 0.f;
    f32 mSpeed = 1.f;
    bool mLoop = true;
    bool mPause = false;
    u32* mpKeyCursor = nullptr;
    u32 mKeyCursorNum = 0;

private:
    // One pattern entry as read from the image.
    struct Entry {
        u8 layout;
        u8 component;
        u8 joint;
        const u8* sets; // the value sets inside the image
        u32 setNum;     // how many whole sets lie inside the image
    };
    const u8* patternImage(u32* size) const;
    bool readEntry(const u8* image, u32 size, u32 index, Entry* out) const;
    void freeBuffers();
    void resetCursors();
    void blendPass(uModel* model, const u8* image, u32 size, u32 entries, u32 track);
    void basePass(uModel* model, const u8* image, u32 size, u32 entries);
    void updateEyes(uModel* model, const u8* image, u32 size, u32 entries);
    f32 trackValue(u32 track) const;
};
