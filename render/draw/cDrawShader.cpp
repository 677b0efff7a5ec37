// Shader setup and pass copies: between setting the draw state and writing
// draw commands, the changed parts of the state become blocks in command
// memory and the shader system chooses the program; after the draws, the
// extra scene passes the state asks for get copies of them.

#include "render/draw/cDraw.h"

#include "render/object/nDrawGeometry.h"
#include "render/object/nDrawMaterial.h"
#include "render/object/nDrawRasterizerState.h"
#include "render/object/nDrawRenderState.h"
#include "render/object/nDrawScene.h"
#include "render/object/nDrawTexture.h"
#include "render/shader/nDrawProgram.h"
#include "runtime/sScene.h"

#include <cstddef>
#include <cstring>

using namespace nDraw;

const u32 cDraw::ALPHA_MODE_BY_CODE[8] = {0xAFEBF40F, 0x093AB412, 0x44958414, 0x10D43413,
                                          0xD0C33410, 0x6DD66415, 0x0E273411, 0x84F1140D};

const u32 cDraw::PASS_COPY_HANDLES[16] = {0xFFBD0543, 0xEA1AC54C, 0x188A86C8, 0x7B9EC53C, 0x9D7BB584, 0xFDB6F559,
                                          0x50EBA57F, 0x87017588, 0x055E34C0, 0xB37AD4AA, 0x388624C7, 0x89DA259A,
                                          0xFEFD6554, 0xAC357579, 0x1A481575, 0x23990529};

namespace {

constexpr u32 ENCODE_NONE = 13;
// Bits of the draw flags the shader block replaces: alpha code 3-10,
// reference 11-18, permit 19.
constexpr u32 ALPHA_BITS = 0xFFFFu << 3 | 1u << 19;

f32 wordF(const void* block, u32 word) {
    f32 f;
    std::memcpy(&f, static_cast<const u8*>(block) + 4 * word, 4);
    return f;
}

} // namespace

// ---------------------------------------------------------------------------
// Logged writes

void cDraw::logUndo(u32 target, u32 handle, uintptr_t value) {
    if ((mFlags & FLAG_MULTI_PASS) == 0) return;
    // The header's undo count has 12 bits: a log longer than that could not
    // be matched to its commands.
    if (mUndoNum < UNDO_NUM && mUndoNum < 0xFFF)
        mUndo[mUndoNum++] = {target, handle, value};
    else
        mbUndoOverflow = true;
}

TargetBlock* cDraw::flushTargetBlock() {
    cDrawState& s = mState.mFixed;
    if (s.mTargetFlags & cDrawState::TARGET_DIRTY) {
        if (TargetBlock* b = writeTargetBlock(nullptr, nullptr, false)) {
            s.mTargetFlags &= ~cDrawState::TARGET_DIRTY;
            s.mpTargetBlock = b;
            s.mpPassTargetBlock = nullptr;
            s.mpPrePassTargetBlock = nullptr;
        }
    }
    return s.mpTargetBlock;
}

bool cDraw::setSlotLogged(u32 index, uintptr_t value, u32 handle) {
    if (index >= mShaderObjectNum) return false;
    Slot& slot = mState.mSlot[index];
    if (slot.mValue == value && slot.mHandle == handle) return false;
    logUndo(index, slot.mHandle, slot.mValue);
    slot = {value, handle};
    mState.mFixed.mPipelineFlags |= cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
    return true;
}

// ---------------------------------------------------------------------------
// Blocks

TargetBlock* cDraw::writeTargetBlock(RenderTargetView* colour, DepthStencilView* depth, bool single) {
    auto* b = static_cast<TargetBlock*>(allocCommand(TARGET_BLOCK_SPACE));
    if (b == nullptr) return nullptr;
    const cDrawState& s = mState.mFixed;
    for (u32 i = 0; i < 4; ++i) b->mpTarget[i] = single ? (i == 0 ? colour : nullptr) : s.mpTarget[i];
    b->mpDepthTarget = single ? depth : s.mpDepthTarget;
    b->mFlags = s.mTargetFlags & ~cDrawState::TARGET_DIRTY;
    if (single) b->mFlags = (b->mFlags & ~cDrawState::TARGET_COUNT_MASK) | 1;
    std::memcpy(b->mViewport, s.mViewport, sizeof(b->mViewport));
    std::memcpy(b->mHalfViewport, s.mHalfViewport, sizeof(b->mHalfViewport));
    std::memcpy(b->mScissor, s.mScissor, sizeof(b->mScissor));
    std::memcpy(b->mHalfScissor, s.mHalfScissor, sizeof(b->mHalfScissor));
    b->mSize = u32(s.mTargetWidth) | u32(s.mTargetHeight) << 16;
    return b;
}

RenderStateBlock* cDraw::writeRenderStateBlock(u32 stencil, BlendState* blend, bool invertHandedness) {
    auto* b = static_cast<RenderStateBlock*>(allocCommand(RENDER_STATE_BLOCK_SPACE));
    if (b == nullptr) return nullptr;
    const cDrawState& s = mState.mFixed;
    b->mBlendFactor = s.mBlendFactor;
    b->mWord = ((s.mRenderStateWord & ~0xFFu) | (stencil & 0xFF)) & ~cDrawState::RENDER_STATE_DIRTY;
    if (invertHandedness) b->mWord ^= 0x100;
    b->mpBlendState = blend;
    b->mpDepthStencilState = s.mpDepthStencilState;
    b->mpRasterizerState = s.mpRasterizerState;
    return b;
}

ShaderBlock* cDraw::writeShaderBlock(const Program* program, u32 variant, u32 code, u32 ref, u32 permit) {
    const u32 n = program->mObjectNum;
    const u32 size = ShaderBlock::sizeFor(n);
    auto* b = static_cast<ShaderBlock*>(allocCommand(size));
    if (b == nullptr) return nullptr;
    const cDrawState& s = mState.mFixed;
    b->mDrawFlags = (s.mPipelineFlags & ~ALPHA_BITS) | (code & 0xFF) << 3 | (ref & 0xFF) << 11 | (permit & 1) << 19;
    b->mTechnique = (variant & 0xFFFF) << 16 | (s.mTechnique & 0xFFF);
    b->mpProgram = const_cast<Program*>(program);
    for (u32 i = 0; i < n; ++i) {
        const u32 index = program->mpObject[i] & 0xFFF;
        b->mValue[i] = index < mShaderObjectNum ? mState.mSlot[index].mValue : 0;
    }
    // The rounding space after the values is zeroed: blocks are compared and
    // copied whole, so no byte of them may be left as the page held it.
    const size_t used = offsetof(ShaderBlock, mValue) + sizeof(uintptr_t) * n;
    std::memset(reinterpret_cast<u8*>(b) + used, 0, size - used);
    return b;
}

// ---------------------------------------------------------------------------
// Alpha handling

void cDraw::setAlphaSwitch(u32 handle) {
    const s32 sw = slotOf(HANDLE_ALPHA_MODE);
    if (sw < 0) return;
    const u32 alternative = handle & 0xFFF;
    if (handle == HANDLE_ALPHA_MODE || alternative >= mShaderObjectNum) {
        setSlotLogged(u32(sw), mpDefaultSlot[sw].mValue, mpDefaultSlot[sw].mHandle);
        return;
    }
    setSlotLogged(u32(sw), mpDefaultSlot[alternative].mValue,
                  (((HANDLE_ALPHA_MODE >> 12) ^ (handle >> 12)) << 12) | alternative);
}

void cDraw::renewAlphaConstants(f32 w0, f32 w1, f32 w2, f32 w3, u32 compare) {
    const s32 index = slotOf(HANDLE_ALPHA);
    if (index < 0) return;
    const void* current = reinterpret_cast<const void*>(mState.mSlot[index].mValue);
    const f32 words[5] = {w0, w1, w2, w3, mState.mFixed.mFade};
    if (current != nullptr) {
        bool differs = false;
        for (u32 i = 0; i < 4; ++i)
            if ((compare >> i) & 1) differs |= wordF(current, i) != words[i];
        if (!differs) return;
    }
    const Slot old = mState.mSlot[index];
    u32* block = newBlock(u32(index), reinterpret_cast<const void*>(mpDefaultSlot[index].mValue), 5);
    if (block == nullptr) return;
    std::memcpy(block, words, sizeof(words));
    // newBlock wrote the slot; the change is logged as any other.
    const uintptr_t value = mState.mSlot[index].mValue;
    mState.mSlot[index] = old;
    setSlotLogged(u32(index), value, old.mHandle);
}

// ---------------------------------------------------------------------------
// Setup

bool cDraw::isInputLayout(u32 index) const {
    // The object's kind: bits 0-5 of the word at +8 of its record.
    if (index == 0 || index >= mShaderObjectNum || mpShaderObject == nullptr || mpShaderObject[index] == nullptr)
        return false;
    u32 flags;
    std::memcpy(&flags, reinterpret_cast<const u8*>(mpShaderObject[index]) + 8, 4);
    return (flags & 0x3F) == 9;
}

const Program* cDraw::selectProgram(u32 variant, u32 encode, u32 second) {
    cShaderTable* table = cShaderTable::get();
    if (table == nullptr) return nullptr;
    cDrawState& s = mState.mFixed;
    return table->getShader(s.mTechnique, variant, mState.mSlot, s.mInputLayout, encode, second);
}

bool cDraw::applyShader(const void* technique, u32 variant) {
    cDrawState& s = mState.mFixed;
    // 1. Key range.
    if (!checkKeyRange()) return false;

    // 2. Geometry: a changed binding gets a copy in the page; the per-stream
    // instance flags follow the input layouts at every setup.
    if (s.mGeometry.mSpare != 0) {
        auto* copy = static_cast<GeometryBinding*>(allocCommand(GEOMETRY_BINDING_SPACE));
        if (copy != nullptr) {
            s.mGeometry.mSpare = 0;
            *copy = s.mGeometry;
            copy->mSpare = 0;
            s.mpGeometryBlock = copy;
        }
    }
    if (s.mpGeometryBlock != nullptr) {
        for (u32 i = 0; i < 4; ++i) {
            const u32 index = s.mInputLayout[i] & 0xFFF;
            const InputLayout* layout = isInputLayout(index)
                                            ? reinterpret_cast<const InputLayout*>(mpDefaultSlot[index].mValue)
                                            : nullptr;
            s.mpGeometryBlock->mInstance[i] = s.mInputLayout[i] != 0 && layout != nullptr && layout->mbLastFlag != 0;
        }
    }

    // 3. Render-state objects of the variant.
    const u8* variantRecord = nullptr;
    if (technique != nullptr) {
        const u8* t = static_cast<const u8*>(technique);
        u16 count;
        std::memcpy(&count, t + 24, 2);
        if (variant < count) variantRecord = t + 28 + 40 * variant;
    }
    if (variantRecord != nullptr) {
        u32 select;
        std::memcpy(&select, variantRecord + 24, 4);
        const u32 blend = select & 0x3FF, raster = (select >> 10) & 0x3FF, depth = select >> 20;
        auto value = [&](u32 index) { return index < mShaderObjectNum ? mState.mSlot[index].mValue : 0; };
        if (blend != 0 && value(blend) != 0 && reinterpret_cast<BlendState*>(value(blend)) != s.mpBlendState) {
            s.mpBlendState = reinterpret_cast<BlendState*>(value(blend));
            s.mRenderStateWord |= cDrawState::RENDER_STATE_DIRTY;
        }
        if (raster != 0 && value(raster) != 0 &&
            reinterpret_cast<RasterizerState*>(value(raster)) != s.mpRasterizerState) {
            s.mpRasterizerState = reinterpret_cast<RasterizerState*>(value(raster));
            s.mRenderStateWord |= cDrawState::RENDER_STATE_DIRTY;
        }
        if (depth != 0 && value(depth) != 0 &&
            reinterpret_cast<DepthStencilState*>(value(depth)) != s.mpDepthStencilState) {
            s.mpDepthStencilState = reinterpret_cast<DepthStencilState*>(value(depth));
            s.mRenderStateWord |= cDrawState::RENDER_STATE_DIRTY;
        }
    }

    // 4. Render-state block.
    if (s.mRenderStateWord & cDrawState::RENDER_STATE_DIRTY) {
        const u32 stencil = (s.mDrawOption & 0x1000) ? (s.mDrawOption >> 13) & 0xFF : s.mRenderStateWord & 0xFF;
        if (RenderStateBlock* b = writeRenderStateBlock(stencil, s.mpBlendState, false)) {
            s.mRenderStateWord &= ~cDrawState::RENDER_STATE_DIRTY;
            s.mpRenderStateBlock = b;
            s.mpPassShaderBlock = nullptr;
            s.mpPassRenderStateBlock = nullptr;
            s.mpPrePassShaderBlock = nullptr;
            s.mpPrePassRenderStateBlock = nullptr;
        }
    }

    // 5. Alpha to coverage follows the blend state.
    const u32 coverage = s.mpBlendState != nullptr ? (s.mpBlendState->getDescription() & 1) << 2 : 0;
    if ((s.mPipelineFlags & 4) != coverage) s.mPipelineFlags = (s.mPipelineFlags & ~4u) | coverage | 1;

    // 6. Rasterizer switch.
    if (RASTERIZER_SWITCH < mShaderObjectNum && (HANDLE_RASTERIZER_ALTERNATIVE & 0xFFF) < mShaderObjectNum) {
        const u32 cull = s.mpRasterizerState != nullptr ? (s.mpRasterizerState->mDesc[0] >> 3) & 7 : 0;
        if (cull == 0 && (s.mRenderStateWord & 0x100) == 0)
            setSlotLogged(RASTERIZER_SWITCH, mpDefaultSlot[HANDLE_RASTERIZER_ALTERNATIVE & 0xFFF].mValue,
                          HANDLE_RASTERIZER_ALTERNATIVE);
        else
            setSlotLogged(RASTERIZER_SWITCH, mpDefaultSlot[RASTERIZER_SWITCH].mValue, RASTERIZER_SWITCH);
    }

    // 7. Target block.
    flushTargetBlock();

    // 8. The current shader block stays while nothing of the state changed.
    if ((s.mPipelineFlags & cDrawState::PIPELINE_STATE) == 0) return true;
    u32 code = (s.mPipelineFlags >> 3) & 0xFF;
    u32 ref = (s.mPipelineFlags >> 11) & 0xFF;
    const bool cover = (s.mPipelineFlags & 4) != 0;
    const bool enable = (s.mPipelineFlags >> 20) & 1;
    const RenderTargetView* target0 = s.mpTargetBlock != nullptr ? s.mpTargetBlock->mpTarget[0] : nullptr;
    u32 permit = ((s.mPipelineFlags >> 19) & 1) && target0 != nullptr && (target0->mMiscFlags & 0x20) != 0;
    const f32 reference = f32(ref) / 255.f;
    if (!enable || (!cover && permit)) {
        setAlphaSwitch(HANDLE_ALPHA_MODE);
    } else if (!cover) {
        setAlphaSwitch(code < 8 ? ALPHA_MODE_BY_CODE[code] : HANDLE_ALPHA_MODE);
        renewAlphaConstants(reference, 0.f, 0.f, 1.1f / (1.f - reference), 0x1);
    } else {
        if (permit) {
            setAlphaSwitch(HANDLE_ALPHA_COVERAGE_PERMIT);
            code = 4;
            ref = 0;
        } else {
            setAlphaSwitch(HANDLE_ALPHA_COVERAGE);
        }
        renewAlphaConstants(reference, 0.f, 0.f, 1.1f / (1.f - reference), 0x9);
    }

    // 9. The program, when the slots changed.
    if (s.mPipelineFlags & cDrawState::PIPELINE_SLOTS) {
        s.mPipelineFlags &= ~cDrawState::PIPELINE_SLOTS;
        s.mpProgram = const_cast<Program*>(selectProgram(variant, s.mTargetEncode,
                                                         (mFlags & FLAG_CACHE) ? 0 : s.mSecondShader));
    }

    // 10. The shader block; identical to the previous one, that one stays.
    if (s.mpProgram == nullptr) return false;
    u8* const mark = mpCommand;
    ShaderBlock* b = writeShaderBlock(s.mpProgram, variant, code, ref, permit);
    if (b == nullptr) return false;
    s.mPipelineFlags &= ~cDrawState::PIPELINE_STATE;
    const ShaderBlock* previous = s.mpShaderBlock;
    if (previous != nullptr && previous->mpProgram == b->mpProgram &&
        std::memcmp(previous, b, ShaderBlock::sizeFor(s.mpProgram->mObjectNum)) == 0) {
        // The new space is given back when nothing followed it.
        if (reinterpret_cast<u8*>(b) == mark) mpCommand = mark;
        return true;
    }
    s.mpShaderBlock = b;
    s.mpPassShaderBlock = nullptr;
    s.mpPrePassShaderBlock = nullptr;
    return true;
}

u32 cDraw::updateShader() {
    if (mFlags & FLAG_DRAW_NOTHING) return 0;
    const cDrawState& s = mState.mFixed;
    const u32 index = s.mTechnique & 0xFFF;
    const void* technique =
        index != 0 && index < mShaderObjectNum ? reinterpret_cast<const void*>(mpDefaultSlot[index].mValue) : nullptr;
    const bool ok = applyShader(technique, s.mVariantByte == 255 ? 0 : s.mVariantByte);
    mFlags = (mFlags & ~(FLAG_SHADER_OK | FLAG_SHADER_FAILED)) | (ok ? FLAG_SHADER_OK : FLAG_SHADER_FAILED);
    mShaderTag = mTagNum;
    return 0;
}

// ---------------------------------------------------------------------------
// Pass copies

void cDraw::copyDraws(u32 first, u32 last, TargetBlock* target, RenderStateBlock* state, ShaderBlock* shader,
                      u32 pass, bool keepOrder) {
    const cDrawState& s = mState.mFixed;
    for (u32 i = first; i < last && hasEntryRoom(); ++i) {
        const Entry entry = mpTag[i];
        const u32 kind = entry.mpCommand->getKind();
        if (kind > CMD_INSTANCED_INDEXED_DRAW) continue;
        const u32 size = drawCommandSize(kind);
        auto* copy = static_cast<DrawCommand*>(allocCommand(recordSpace(size)));
        if (copy == nullptr) return;
        std::memcpy(copy, entry.mpCommand, size);
        copy->mpTargetBlock = target;
        copy->mpRenderStateBlock = state;
        copy->mpShaderBlock = shader;
        const u32 order = keepOrder ? entry.mKey & 0x7FFFFFF : ((s.mDrawType >> 5) + (entry.mKey >> 5)) & 0x7FFFFFF;
        appendEntry(copy, (pass << 27) | order);
    }
}

void cDraw::recordPrePass(u32 variant, u32 last) {
    cDrawState& s = mState.mFixed;
    const Scene* scene = s.mpScene;
    if (scene == nullptr || scene->mPass[2][0] == nullptr || scene->mpPassDepth[2] == nullptr) return;
    if (s.mpPrePassTargetBlock == nullptr)
        s.mpPrePassTargetBlock = writeTargetBlock(scene->mPass[2][0]->getRTV(), scene->mpPassDepth[2]->getDSV(), true);
    if (s.mpPrePassRenderStateBlock == nullptr) {
        const u32 blend = 373;
        BlendState* b = blend < mShaderObjectNum ? reinterpret_cast<BlendState*>(mState.mSlot[blend].mValue) : nullptr;
        s.mpPrePassRenderStateBlock = writeRenderStateBlock(s.mRenderStateWord & 0xFF, b, true);
    }
    if (s.mpPrePassShaderBlock == nullptr) {
        const u32 code = (s.mPipelineFlags >> 3) & 0xFF, ref = (s.mPipelineFlags >> 11) & 0xFF;
        const f32 reference = f32(ref) / 255.f;
        setAlphaSwitch((s.mPipelineFlags & 4) ? HANDLE_ALPHA_COVERAGE
                                               : code < 8 ? ALPHA_MODE_BY_CODE[code] : HANDLE_ALPHA_MODE);
        renewAlphaConstants(reference, 0.f, 0.f, 1.1f / (1.f - reference), 0xF);
        const RenderTargetView* view = s.mpPrePassTargetBlock != nullptr ? s.mpPrePassTargetBlock->mpTarget[0] : nullptr;
        const Program* program = selectProgram(variant, view != nullptr ? view->getEncodeMode() : ENCODE_NONE,
                                               (mFlags & FLAG_CACHE) ? 0 : s.mSecondShader);
        if (program != nullptr) s.mpPrePassShaderBlock = writeShaderBlock(program, variant, code, ref, 0);
    }
    if (s.mpPrePassTargetBlock == nullptr || s.mpPrePassRenderStateBlock == nullptr ||
        s.mpPrePassShaderBlock == nullptr)
        return;
    copyDraws(mShaderTag, last, s.mpPrePassTargetBlock, s.mpPrePassRenderStateBlock, s.mpPrePassShaderBlock, 2,
              true);
}

void cDraw::recordPassCopies(u32 variant, u32 last) {
    cDrawState& s = mState.mFixed;
    const u32 p = s.getPass();
    u32 t = 0;
    if ((p == 11 || p == 12) && (s.mTargetFlags & 0x10)) t = 3;
    if (p == 15 && (s.mTargetFlags & 0x20)) t = 15;
    if (p == 16 && (s.mTargetFlags & 0x20)) t = 17;
    if (t == 0 || s.mpPassDepth == nullptr || (s.mDrawOption & 0x100) == 0) return;
    const RenderStateBlock* rs = s.mpRenderStateBlock;
    const DepthStencilState* ds = rs != nullptr ? rs->mpDepthStencilState : nullptr;
    if (ds == nullptr || (ds->getDescription(0) & 3) != 3) return;

    // Target block: one colour target of pass t.
    if (s.mpPassTargetBlock == nullptr) {
        RenderTargetView* colour = s.mpPassColour;
        DepthStencilView* depth = s.mpPassDepth;
        if (const Scene* scene = s.mpScene) {
            const u32 depthPass = t == 15 ? 17 : t;
            colour = scene->mPass[t][0] != nullptr ? scene->mPass[t][0]->getRTV() : nullptr;
            depth = scene->mpPassDepth[depthPass] != nullptr ? scene->mpPassDepth[depthPass]->getDSV() : nullptr;
        }
        if (depth == nullptr) return;
        s.mpPassTargetBlock = writeTargetBlock(colour, depth, true);
    }
    // Render-state block: the blend state by the stencil mode.
    u32 r = (s.mDrawOption & 0x1000) ? (s.mDrawOption >> 13) & 0xFF : s.mRenderStateWord & 0xFF;
    if (s.mpPassRenderStateBlock == nullptr) {
        u32 blend = 373;
        const u32 d0 = ds->getDescription(0), d1 = ds->getDescription(1);
        if ((d0 & 0x40) && (d0 & (0xFFu << 15))) {
            switch (d1 & 15) {
            case 1: blend = 369; break;
            case 2: blend = 354; break;
            case 3:
            case 6: blend = 370, r = 1; break;
            case 4:
            case 7: blend = 371, r = 1; break;
            case 5: blend = 372, r = 255; break;
            default: break;
            }
        }
        BlendState* b = blend < mShaderObjectNum ? reinterpret_cast<BlendState*>(mState.mSlot[blend].mValue) : nullptr;
        s.mpPassRenderStateBlock = writeRenderStateBlock(r, b, false);
    }
    // Shader block: the program with the pass's fixed slots.
    if (s.mpPassShaderBlock == nullptr) {
        const u32 code = (s.mPipelineFlags >> 3) & 0xFF, ref = (s.mPipelineFlags >> 11) & 0xFF;
        // The object a slot holds: the low bits of its handle word, its own
        // when they are 0 (the default handle of a value that is not a function).
        auto heldBy = [&](s32 slot) {
            const u32 object = slot >= 0 ? mState.mSlot[slot].mHandle & 0xFFF : 0;
            return object != 0 ? object : u32(slot);
        };
        const s32 sw = slotOf(HANDLE_ALPHA_MODE);
        const u32 heldSwitch = heldBy(sw);
        const f32 reference = f32(ref) / 255.f;
        // Copies into scene pass 3 carry the scene system's pass-3 float.
        const sScene* scene = t == 3 ? sScene::get() : nullptr;
        const f32 sceneValue = scene != nullptr ? scene->mPass3Param[3] : 0.f;
        renewAlphaConstants(reference, f32(r) / 255.f, sceneValue, 1.f / (1.001f - reference), 0xF);
        if (((s.mPipelineFlags >> 20) & 1) == 0)
            setAlphaSwitch(HANDLE_ALPHA_MODE);
        else if (s.mPipelineFlags & 4)
            setAlphaSwitch(HANDLE_ALPHA_COVERAGE);
        else
            setAlphaSwitch(code < 8 ? ALPHA_MODE_BY_CODE[code] : HANDLE_ALPHA_MODE);
        u32 held[16];
        for (u32 i = 0; i < 16; ++i) {
            const s32 slot = slotOf(PASS_COPY_HANDLES[i]);
            held[i] = heldBy(slot);
            if (slot < 0) continue;
            // The last takes the first one's default value.
            const s32 from = i == 15 ? slotOf(PASS_COPY_HANDLES[0]) : slot;
            if (from >= 0) setSlotLogged(u32(slot), mpDefaultSlot[from].mValue, mpDefaultSlot[slot].mHandle);
        }
        const RenderTargetView* view = s.mpPassTargetBlock != nullptr ? s.mpPassTargetBlock->mpTarget[0] : nullptr;
        const Program* program = selectProgram(variant, view != nullptr ? view->getEncodeMode() : ENCODE_NONE, 0);
        // Back: each slot the default of what it held before, the handle
        // rebuilt from that object.
        auto restore = [&](s32 slot, u32 object) {
            if (slot < 0 || object >= mShaderObjectNum) return;
            const u32 handle = object == u32(slot) ? mpDefaultSlot[slot].mHandle
                                                   : (((mpShaderId[slot].mWord ^ mpShaderId[object].mWord) & 0xFFFFF)
                                                      << 12) | object;
            setSlotLogged(u32(slot), mpDefaultSlot[object].mValue, handle);
        };
        for (u32 i = 0; i < 16; ++i) restore(slotOf(PASS_COPY_HANDLES[i]), held[i]);
        restore(sw, heldSwitch);
        if (program == nullptr) return;
        s.mpPassShaderBlock = writeShaderBlock(program, variant, code, ref, 0);
    }
    if (s.mpPassTargetBlock == nullptr || s.mpPassRenderStateBlock == nullptr || s.mpPassShaderBlock == nullptr) return;
    copyDraws(mShaderTag, last, s.mpPassTargetBlock, s.mpPassRenderStateBlock, s.mpPassShaderBlock, t, false);
}

void cDraw::commitDraw() {
    if (mFlags & FLAG_DRAW_NOTHING) return;
    if (mFlags & FLAG_SHADER_FAILED) {
        mFlags &= ~FLAG_SHADER_FAILED;
        return;
    }
    mFlags &= ~FLAG_SHADER_OK;
    const cDrawState& s = mState.mFixed;
    const u32 variant = s.mVariantByte == 255 ? 0 : s.mVariantByte;
    // Both kinds of copies are made of the setup's own draws only.
    const u32 last = mTagNum;
    if (s.mTargetFlags & 0x400) recordPrePass(variant, last);
    recordPassCopies(variant, last);
}

// ---------------------------------------------------------------------------
// Materials

namespace {

u32* stateWord(cDrawState& s, u32 word) {
    switch (word) {
    case 0:
    case 1:
    case 2:
    case 3: return &s.mInputLayout[word];
    case 4: return &s.mTechnique;
    case 5: return &s.mSecondShader;
    default: return nullptr;
    }
}

} // namespace

bool cDraw::setStateWordLogged(u32 word, u32 value) {
    cDrawState& s = mState.mFixed;
    u32* at = stateWord(s, word);
    if (at == nullptr || *at == value) return false;
    logUndo(0x80000000u | word, *at, 0);
    *at = value;
    s.mPipelineFlags |= cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
    return true;
}

namespace {

// A material's further passes as the replay asks for them.
class MaterialExtraPasses : public cDraw::MaterialPasses {
public:
    explicit MaterialExtraPasses(Material* material) : mpMaterial(material) {}
    bool applyExtraPass(cDraw* draw, u32 k) override { return mpMaterial->applyExtraPass(*draw, k); }
    void endExtraPass(cDraw* draw, u32 k) override { mpMaterial->afterExtraPass(*draw, k); }

private:
    Material* mpMaterial;
};

} // namespace

u32 cDraw::setMaterial(Material* material) {
    const s32 passes = material != nullptr ? material->apply(*this, s32(mState.mFixed.mDrawType & 31)) : 0;
    const u32 n = passes > 0 ? u32(passes) : 0;
    beginMaterial(material, n);
    return n;
}

void cDraw::endMaterial() {
    if (mpMaterial == nullptr) {
        endMaterial(nullptr);
        return;
    }
    MaterialExtraPasses passes(mpMaterial);
    endMaterial(&passes);
}

void cDraw::beginMaterial(nDraw::Material* material, u32 passNum) {
    mFlags &= ~(FLAG_SINGLE_PASS | FLAG_DRAW_NOTHING | FLAG_MULTI_PASS);
    mFlags |= passNum == 0 ? FLAG_DRAW_NOTHING : passNum == 1 ? FLAG_SINGLE_PASS : FLAG_MULTI_PASS;
    mpMaterial = material;
    mMaterialTag = mTagNum;
    mMaterialPassNum = passNum;
    mUndoNum = 0;
    mbUndoOverflow = false;
}

void cDraw::endMaterial(MaterialPasses* passes) {
    if (mFlags & FLAG_DRAW_NOTHING) {
        mFlags &= ~FLAG_DRAW_NOTHING;
        return;
    }
    if ((mFlags & FLAG_MULTI_PASS) == 0) {
        mFlags &= ~(FLAG_SINGLE_PASS | FLAG_DRAW_NOTHING | FLAG_MULTI_PASS);
        mpMaterial = nullptr;
        return;
    }
    mFlags &= ~FLAG_MULTI_PASS;
    cDrawState& s = mState.mFixed;
    const u32 n = mTagNum - mMaterialTag;
    const u32 savedOption = s.mDrawOption & 0x1000;
    s.mDrawOption &= ~0x1000u;

    for (u32 k = 0; passes != nullptr && k + 1 < mMaterialPassNum; ++k) {
        // Entries are appended only while the buffer has room for the pass.
        if (n == 0 || n > mMaxTag - mTagNum) break;
        if (!passes->applyExtraPass(this, k)) continue;
        u32 u = mUndoNum;
        u32 last = ~0u;
        bool ok = false;
        for (u32 i = n; i-- > 0;) {
            const Entry entry = mpTag[mMaterialTag + i];
            Command* command = entry.mpCommand;
            while (u > command->getUndo()) {
                const UndoRecord& r = mUndo[--u];
                if (r.mTarget & 0x80000000u) {
                    if (u32* at = stateWord(s, r.mTarget & 0x7FFFFFFF)) *at = r.mHandle;
                } else if (r.mTarget < mShaderObjectNum) {
                    mState.mSlot[r.mTarget] = {r.mValue, r.mHandle};
                }
                s.mPipelineFlags |= cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
            }
            const u32 kind = command->getKind();
            const bool isDraw = kind <= CMD_INSTANCED_INDEXED_DRAW;
            if (isDraw) {
                const RenderStateBlock* rs = static_cast<const DrawCommand*>(command)->mpRenderStateBlock;
                if (rs != nullptr && (rs->mpDepthStencilState != s.mpDepthStencilState ||
                                      (rs->mWord & 0xFF) != (s.mRenderStateWord & 0xFF))) {
                    s.mpDepthStencilState = rs->mpDepthStencilState;
                    s.mRenderStateWord = (s.mRenderStateWord & ~0xFFu) | (rs->mWord & 0xFF) |
                                         cDrawState::RENDER_STATE_DIRTY;
                }
            }
            if (u != last) {
                last = u;
                const u32 index = s.mTechnique & 0xFFF;
                const void* technique = index != 0 && index < mShaderObjectNum
                                            ? reinterpret_cast<const void*>(mpDefaultSlot[index].mValue)
                                            : nullptr;
                ok = applyShader(technique, s.mVariantByte == 255 ? 0 : s.mVariantByte);
            }
            // A log that overflowed cannot give each draw its state: the
            // pass is skipped rather than drawn with the wrong one.
            Command* copy = nullptr;
            if (isDraw && ok && !mbUndoOverflow) {
                const u32 size = drawCommandSize(kind);
                auto* d = static_cast<DrawCommand*>(allocCommand(recordSpace(size)));
                if (d != nullptr) {
                    std::memcpy(d, command, size);
                    d->mpTargetBlock = s.mpTargetBlock;
                    d->mpRenderStateBlock = s.mpRenderStateBlock;
                    d->mpShaderBlock = s.mpShaderBlock;
                    copy = d;
                }
            }
            if (copy == nullptr) {
                copy = static_cast<Command*>(allocCommand(SKIPPED_COMMAND_SPACE));
                if (copy != nullptr) copy->mHeader = nextHeader(CMD_SKIPPED_COPY);
            }
            // Without memory even for a skipped copy, the entry points at a
            // shared skipped record: every entry of the pass holds a command.
            static Command sSkipped{Command::makeHeader(CMD_SKIPPED_COPY, 0, 0)};
            mpTag[mTagNum + i] = {(s.getPass() << 27) | (entry.mKey & 0x7FFFFFF), copy != nullptr ? copy : &sSkipped};
        }
        mTagNum += n;
        passes->endExtraPass(this, k);
    }

    s.mDrawOption |= savedOption;
    mFlags &= ~(FLAG_SINGLE_PASS | FLAG_DRAW_NOTHING | FLAG_MULTI_PASS);
    mpMaterial = nullptr;
}
