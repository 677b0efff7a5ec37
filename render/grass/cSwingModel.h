#pragma once
// Wind selection of a swaying thing (cSwing) and the swing binding that the
// swing model units embed (cSwingModel).
//
// The binding only changes the draw list's state: shader switches, the
// extra vertex streams of a primitive's swing data and their input layouts,
// the swing constant blocks and the wind constants. The vertices are moved
// by the shaders; the switch, layout and block numbers below are the
// contract with the shader packages.

#include "framework/ZtObject.h"
#include "framework/ZtVector.h"
#include "render/grass/rSwingModel.h"

class cDraw;
class cResource;

class cSwing : public ZtObject {
    ZT_OBJECT(cSwing)

public:
    cSwing() = default;
    void registerProperties(ZtPropertyList* list) override;

    virtual f32 getFrequencyFactor() const { return mFrequencyFactor; }
    virtual f32 getWeight() const { return mWeight; }
    // The scene's winds of this thing's mask and group near `box` (minimum,
    // maximum) into the list's wind constants; `mode` is the number of winds
    // that may be chosen.
    void applyWind(cDraw* list, const ZtVector4 box[2], u32 mode);

    u32 getWindMask() const { return mWindMask; }
    void setWindMask(u32 mask) { mWindMask = mask; }
    u32 getWindGroup() const { return mWindGroup; }
    void setWindGroup(u32 group) { mWindGroup = group; }

    u32 mWindMask = 0xFFFFFFFF;
    u32 mWindGroup = 1;
    f32 mFrequencyFactor = 1.f;
    f32 mWeight = 1.f;
};

class cSwingModel : public cSwing {
    ZT_OBJECT(cSwingModel)

public:
    // Shader switches and their values.
    static constexpr u32 SWITCH_MODE = 0x5BB;
    static constexpr u32 SWITCH_NORMAL_TANGENT = 0x5B9;
    static constexpr u32 SWITCH_POSITION = 0x5B6;
    static constexpr u32 SWITCH_WORLD_POSITION = 0x5BF;
    static constexpr u32 SWITCH_MODEL = 0x463;
    static constexpr u32 SWITCH_STREAMS = 0x5BA;
    static constexpr u32 SWITCH_PRIMITIVE_A = 0x5C5;
    static constexpr u32 SWITCH_PRIMITIVE_B = 0x5C6;
    static constexpr u32 SWITCH_PASS = 0x5C1;
    static constexpr u32 SWITCH_WIND = 0x46C;
    static constexpr u32 WIND_NONE = 0x46D;
    // Constant blocks.
    static constexpr u32 BLOCK_ANCHOR = 0x225;
    static constexpr u32 BLOCK_ANCHOR2 = 0x226;
    static constexpr u32 BLOCK_BASIS = 0x228;
    static constexpr u32 BLOCK_SHADOW_DEPTH_BIAS = 0x248;
    // Texture slot of the depth-bias texture.
    static constexpr u32 SLOT_DEPTH_BIAS = 0x37F;
    // The shadow unit's constant block: floats 5-7 the light direction.
    static constexpr u32 BLOCK_SHADOW_LIGHT = 0x242;
    // The pixel stage (technique key) that materials select in scene passes
    // 11-20 to write shadow depth; its variant is the output mode, which
    // the depth-bias path turns from 0 to 2 (pass 11) and from 1 to 3
    // (passes 12 and 16).
    static constexpr u32 STAGE_SHADOW_DEPTH = 0x3D2E6795;
    // Input layouts of the swing streams (normal, high precision).
    static constexpr u32 LAYOUT_STREAM1 = 10, LAYOUT_STREAM1_HIGH = 12;
    static constexpr u32 LAYOUT_STREAM2 = 11, LAYOUT_STREAM2_HIGH = 13;

    // Per-draw selection of the two layers' records (on the caller's stack).
    struct DrawInfo {
        struct Layer {
            nDraw::VertexBuffer* mpVertexBuffer;
            const rSwingModel::cPrimitive* mpRecords;
            u32 mRecordNum;
            const rSwingModel::cPrimitive* mpCurrent;
            u32 mStreamOffset;
            u8 mStride;
            u8 mHighPrecision;
        };
        Layer mLayer[2];
        u32 mSpare;

        // Each layer's current record becomes record n, or null when the
        // layer has no record n (the model has more primitives than the
        // swing data has records).
        void selectPrimitive(u32 n);
    };

    cSwingModel() = default;
    ~cSwingModel() override;
    void registerProperties(ZtPropertyList* list) override;
    f32 getFrequencyFactor() const override;

    rSwingModel* getSwing() const { return mpSwing; }
    rSwingModel* getAfterSwing() const { return mpAfterSwing; }
    // Reference the new resource, release the old one, store.
    void setSwing(rSwingModel* swing);
    void setAfterSwing(rSwingModel* swing);
    void setDepthBiasTexture(cResource* texture);
    // Whether the swing path is on: swing data with records.
    bool isActive() const { return mpSwing != nullptr && mpSwing->getPrimitiveNum() != 0; }

    // Model level: the swing variant switches, the basis constants and the
    // wind near `box` (minimum, maximum). Nothing without swing data.
    void setupDraw(cDraw* list, const ZtVector4 box[2]);
    void getDrawInfo(DrawInfo* out) const;
    // Binds the current records' streams and sets the primitive switches.
    void setupPrimitive(cDraw* list, DrawInfo* info);
    // Anchors and wind of the primitive; `box` is its world bounding box.
    void setPrimitiveConstants(cDraw* list, const ZtVector4 box[2], const DrawInfo* info);
    void setBasisConstants(cDraw* list);
    void setPrimitiveSwitches(cDraw* list, bool bit1, bool bit2, bool bit3, bool notShadow);

    f32 mShadowDepthBias = 1000.f;
    rSwingModel* mpSwing = nullptr;
    rSwingModel* mpAfterSwing = nullptr;
    cResource* mpDepthBiasTexture = nullptr;
};
