#pragma once
// Models that sway in the wind: uSwingModel (a drawable model without
// joints) and uSwingJointModel (an animated model). Each embeds the swing
// binding; they move and pose as their base classes and change only how
// they draw: the model draw hands the model's bounds to the binding, and
// each primitive binds its swing data before it is drawn. Without swing
// data (no resource, or one without records) both draw as their base.

#include "model/uModel.h"
#include "render/grass/cSwingModel.h"

class uSwingModel : public uBaseModel {
    ZT_OBJECT(uSwingModel)

public:
    uSwingModel();
    ~uSwingModel() override;
    void registerProperties(ZtPropertyList* list) override;
    void draw(cDraw* list) override;
    void drawModel(cDraw* list) override;
    void drawPrimitive(cDraw* list, rModel* model, nDraw::Material** slots, const ZtVector4* centre, s32 planeMask,
                       u32 extra) override;

    cSwingModel mSwing;
};

class uSwingJointModel : public uModel {
    ZT_OBJECT(uSwingJointModel)

public:
    // Constant block of the position decoding rows.
    static constexpr u32 BLOCK_POSITION_DECODE = 0x227;
    // Recording-flag bit of the draw list set while the rows are written.
    static constexpr u32 FLAG_WRITING_CONSTANTS = 0x2;

    uSwingJointModel() = default;
    ~uSwingJointModel() override;
    void registerProperties(ZtPropertyList* list) override;
    void draw(cDraw* list) override;
    void drawModel(cDraw* list) override;
    void drawPrimitive(cDraw* list, rModel* model, nDraw::Material** slots, const ZtVector4* centre, s32 planeMask,
                       u32 extra) override;
    // The two rows that undo the model's position quantisation:
    // (1/s, -o.x/s, -o.y/s, -o.z/s) and (s, o.x, o.y, o.z).
    static void positionDecodeRows(f32 scale, const ZtVector4& offset, f32 out[8]);

    cSwingModel mSwing;
};

namespace nSwingDraw {
// The swing shaders' parameters and the shader system's entries they take:
// 0x5C3 the swing default (entry 2950 for swing models, 2952 for swing joint
// models), 0x5E1 the swing material (its own entry by default).
constexpr u32 PARAM_SWING_DEFAULT = 0x5C3;
constexpr u32 ENTRY_SWING_DEFAULT = 2950;
constexpr u32 TAG_SWING_DEFAULT = 0x5C3;
constexpr u32 ENTRY_SWING_JOINT_DEFAULT = 2952;
constexpr u32 TAG_SWING_JOINT_DEFAULT = 0x980385C4;
constexpr u32 PARAM_SWING_MATERIAL = 0x5E1;
constexpr u32 ENTRY_SWING_MATERIAL = 0x5E2;
constexpr u32 TAG_SWING_MATERIAL = 0xAFAD15E2;
// Points shader parameter `param` at entry `entry` of the shader system with
// `tag`; a change is logged while the list records passes.
void setParam(cDraw* list, u32 param, u32 entry, u32 tag);
// After a swing model's draw: texture slot 0x37F, input layouts 1-3 and
// vertex streams 1-3 back to empty.
void resetState(cDraw* list);
// The box of a primitive's bounds record through a world matrix, with the
// homogeneous divide (a corner whose w is 0 gets factor 0).
void primitiveBox(const ZtMatrix& world, const ZtVector4& min, const ZtVector4& max, ZtVector4 out[2]);
} // namespace nSwingDraw
