// Command execution: walks a closed draw-command list and turns its
// commands into device calls, sending only what changed.

#include "render/device/sRender.h"

#include "render/object/nDrawRenderState.h"
#include "render/object/nDrawTexture.h"
#include "render/shader/nDrawProgram.h"

#include <cstring>

using namespace plat::gfx;
using namespace nDraw;

namespace {

PrimitiveType primitiveOf(u32 topology) {
    switch (topology) {
    case 1: return PT_LINELIST;
    case 2: return PT_LINESTRIP;
    case 3: return PT_TRIANGLELIST;
    case 4: return PT_TRIANGLESTRIP;
    default: return PT_POINTLIST;
    }
}

u32 primitiveCount(u32 topology, u32 count) {
    switch (topology) {
    case 1: return count / 2;
    case 2: return count > 0 ? count - 1 : 0;
    case 3: return count / 3;
    case 4: return count > 1 ? count - 2 : 0;
    default: return count;
    }
}

u32 topologyOf(const ShaderBlock* block) { return block != nullptr ? (block->mDrawFlags >> 21) & 0xFF : 0; }

// One clear channel through 8 bits: above 1.0 gives 255, below 0 (and NaN)
// gives 0, the rest is truncated.
u32 channelByte(f32 c) {
    if (c > 1.f) return 255;
    if (!(c > 0.f)) return 0;
    return u32(c * 255.f);
}

} // namespace

// ---------------------------------------------------------------- main loop

void sRender::renderList(const Entry* entries, u32 count, Context& context) {
    Device* d = context.mpDevice;
    if (d == nullptr) return;
    d->beginScene();
    runShaderWarmUp(context);
    if (entries != nullptr) {
        context.mStack[0] = {entries, entries + count};
        context.mDepth = 1;
    }
    while (context.mDepth > 0) {
        Context::Frame& frame = context.mStack[context.mDepth - 1];
        if (frame.mpCursor >= frame.mpEnd) {
            --context.mDepth;
            continue;
        }
        const Entry& entry = *frame.mpCursor++;
        const Command* command = entry.mpCommand;
        if (command == nullptr) break;
        const u32 kind = command->getKind();
        const DrawCommand* draw = static_cast<const DrawCommand*>(command);
        // A pending joined draw takes this command or is issued first.
        if (context.mPending.mpFirst != nullptr) {
            const DrawCommand* first = context.mPending.mpFirst;
            const u32 last = context.mPending.mLastStart + context.mPending.mLastCount;
            if (kind == CMD_INDEXED_DRAW && draw->mpTargetBlock == first->mpTargetBlock &&
                draw->mpRenderStateBlock == first->mpRenderStateBlock &&
                draw->mpShaderBlock == first->mpShaderBlock && draw->mpGeometry == first->mpGeometry &&
                draw->mWord7 == first->mWord7 &&
                draw->mStart == last + 2 + (context.mPending.mLastCount & 1)) {
                context.mPending.mLastStart = draw->mStart;
                context.mPending.mLastCount = draw->mCount;
                ++context.mCommandNum;
                continue;
            }
            flushPending(context);
        }
        if (kind > CMD_QUERY) continue;
        ++context.mCommandNum;
        switch (kind) {
        case CMD_DRAW:
        case CMD_INDEXED_DRAW:
        case CMD_INSTANCED_DRAW:
        case CMD_INSTANCED_INDEXED_DRAW: executeDraw(context, draw); break;
        case CMD_CLEAR: executeClear(context, static_cast<const ClearCommand*>(command)); break;
        case CMD_COPY: executeCopy(context, static_cast<const CopyCommand*>(command)); break;
        case CMD_GROUP: {
            const GroupCommand* group = static_cast<const GroupCommand*>(command);
            // Nesting beyond the stack skips the group.
            if (context.mDepth >= GROUP_STACK) {
                ++context.mSkippedGroupNum;
                break;
            }
            if (group->mpEntry != nullptr && group->mCount != 0)
                context.mStack[context.mDepth++] = {group->mpEntry, group->mpEntry + group->mCount};
            break;
        }
        case CMD_QUERY: {
            const QueryCommand* query = static_cast<const QueryCommand*>(command);
            if (query->mpQuery == nullptr) break;
            if (query->mEnd == 0) {
                if (sObjectLink.beginQuery != nullptr) sObjectLink.beginQuery(query->mpQuery);
            } else if (sObjectLink.endQuery != nullptr) {
                sObjectLink.endQuery(query->mpQuery);
            }
            break;
        }
        default: break;
        }
    }
    flushPending(context);
    d->endScene();
    resetDeviceBindings(context);
}

// ---------------------------------------------------------------- draws

void sRender::executeDraw(Context& context, const DrawCommand* command) {
    applyTargetSet(context, command->mpTargetBlock);
    applyRenderStateBlock(context, command->mpRenderStateBlock);
    applyGeometry(context, command->mpGeometry);
    applyShaderBlock(context, command->mpShaderBlock);
    if (command->getKind() == CMD_INDEXED_DRAW && mConnectDrawCall) {
        context.mPending = {command, command->mStart, command->mCount};
        return;
    }
    issueDraw(context, command);
}

void sRender::issueDraw(Context& context, const DrawCommand* command) {
    Device* d = context.mpDevice;
    const u32 topology = topologyOf(command->mpShaderBlock);
    const PrimitiveType type = primitiveOf(topology);
    const u32 primitives = primitiveCount(topology, command->mCount);
    const u32 kind = command->getKind();
    auto indexed = [&](u32 baseVertex) {
        const u32 vertices = context.mVertexCount > baseVertex ? context.mVertexCount - baseVertex : 0;
        d->drawIndexedPrimitive(type, s32(baseVertex), 0, vertices, command->mStart, primitives);
    };
    if (kind == CMD_DRAW) {
        d->drawPrimitive(type, command->mStart, primitives);
        return;
    }
    if (kind == CMD_INDEXED_DRAW) {
        indexed(command->mWord7);
        return;
    }
    // Instanced: per-instance streams step once per instance.
    const GeometryBinding* g = command->mpGeometry;
    const u32 instances = kind == CMD_INSTANCED_DRAW ? command->mWord7 : command->mWord8;
    const u32 firstInstance = kind == CMD_INSTANCED_DRAW ? command->mWord8 : command->mWord9;
    for (u32 s = 0; s < 4; ++s) {
        Context::Stream& stream = context.mStream[s];
        if (stream.mpBuffer == nullptr) continue;
        if (g != nullptr && g->mInstance[s] != 0) {
            d->setStreamSourceFreq(s, STREAMSOURCE_INSTANCEDATA | 1);
            d->setStreamSource(s, stream.mpBuffer, stream.mOffset + firstInstance * stream.mStride, stream.mStride);
        } else {
            d->setStreamSourceFreq(s, STREAMSOURCE_INDEXEDDATA | instances);
        }
    }
    if (kind == CMD_INSTANCED_DRAW) d->drawPrimitive(type, command->mStart, primitives);
    else indexed(command->mWord7);
    for (u32 s = 0; s < 4; ++s) {
        Context::Stream& stream = context.mStream[s];
        if (stream.mpBuffer == nullptr) continue;
        d->setStreamSourceFreq(s, 1);
        if (g != nullptr && g->mInstance[s] != 0) d->setStreamSource(s, stream.mpBuffer, stream.mOffset, stream.mStride);
    }
}

void sRender::flushPending(Context& context) {
    const DrawCommand* first = context.mPending.mpFirst;
    if (first == nullptr) return;
    context.mPending.mpFirst = nullptr;
    const u32 topology = topologyOf(first->mpShaderBlock);
    const u32 base = first->mWord7;
    const u32 vertices = context.mVertexCount > base ? context.mVertexCount - base : 0;
    const u32 indices = context.mPending.mLastStart + context.mPending.mLastCount - first->mStart;
    context.mpDevice->drawIndexedPrimitive(primitiveOf(topology), s32(base), 0, vertices, first->mStart,
                                           primitiveCount(topology, indices));
}

// ---------------------------------------------------------------- blocks

void sRender::applyRenderStateBlock(Context& context, const RenderStateBlock* block) {
    if (block == nullptr || block == context.mpRenderStateBlock) return;
    const RenderStateBlock* previous = context.mpRenderStateBlock;
    Device* d = context.mpDevice;
    if (block->mpBlendState != context.mpBlendState) {
        const BlendState* old = context.mpBlendState;
        const bool full = previous == nullptr || old == nullptr;
        if (full) applyBlendState(context, block->mpBlendState, nullptr);
        else if (block->mpBlendState != nullptr && block->mpBlendState->getCRC() != old->getCRC())
            applyBlendState(context, block->mpBlendState, old);
        if (full || block->mBlendFactor != context.mBlendFactor) {
            const u32 f = block->mBlendFactor;
            d->setRenderState(RS_BLENDFACTOR, (f & 0xFF00FF00u) | ((f & 0xFF) << 16) | ((f >> 16) & 0xFF));
            context.mBlendFactor = f;
        }
        context.mpBlendState = block->mpBlendState;
    }
    const u32 stencilRef = block->mWord & 0xFF;
    if (block->mpDepthStencilState != context.mpDepthStencilState || stencilRef != context.mStencilRef ||
        previous == nullptr) {
        const DepthStencilState* old = context.mpDepthStencilState;
        if (block->mpDepthStencilState != old || previous == nullptr) {
            if (previous == nullptr || old == nullptr) applyDepthStencilState(context, block->mpDepthStencilState, nullptr);
            else if (block->mpDepthStencilState != nullptr && block->mpDepthStencilState->getCRC() != old->getCRC())
                applyDepthStencilState(context, block->mpDepthStencilState, old);
        }
        d->setRenderState(RS_STENCILREF, stencilRef);
        context.mpDepthStencilState = block->mpDepthStencilState;
        context.mStencilRef = stencilRef;
    }
    const bool mirror = (block->mWord & 0x100) != 0;
    if (block->mpRasterizerState != context.mpRasterizerState || mirror != context.mMirror || !context.mRasterizerSet) {
        if (block->mpRasterizerState != nullptr && sObjectLink.rasterizerWords != nullptr) {
            const u32* words = sObjectLink.rasterizerWords(block->mpRasterizerState, mirror);
            const u32* old = context.mRasterizerSet && context.mpRasterizerState != nullptr
                                 ? sObjectLink.rasterizerWords(context.mpRasterizerState, context.mMirror)
                                 : nullptr;
            applyRasterizerState(context, words, old);
        }
        context.mpRasterizerState = block->mpRasterizerState;
        context.mMirror = mirror;
        context.mRasterizerSet = true;
    }
    context.mpRenderStateBlock = block;
}

void sRender::applyGeometry(Context& context, const GeometryBinding* binding) {
    if (binding == nullptr || binding == context.mpGeometry) return;
    Device* d = context.mpDevice;
    plat::gfx::IndexBuffer* indices = binding->mpIndexBuffer != nullptr && sObjectLink.indexHandle != nullptr
                               ? sObjectLink.indexHandle(binding->mpIndexBuffer)
                               : nullptr;
    if (indices != context.mpIndexBuffer) {
        d->setIndices(indices);
        context.mpIndexBuffer = indices;
    }
    u32 vertices = 0;
    for (u32 s = 0; s < 4; ++s) {
        nDraw::VertexBuffer* vb = binding->mpVertexBuffer[s];
        plat::gfx::VertexBuffer* handle =
            vb != nullptr && sObjectLink.vertexHandle != nullptr ? sObjectLink.vertexHandle(vb) : nullptr;
        const u32 offset = handle != nullptr ? binding->mOffset[s] : 0;
        const u32 stride = handle != nullptr ? binding->mStride[s] : 0;
        Context::Stream& stream = context.mStream[s];
        if (stream.mpBuffer != handle || stream.mOffset != offset || stream.mStride != stride) {
            d->setStreamSource(s, handle, offset, stride);
            stream = {handle, offset, stride};
        }
        // A stream without a stride holds no countable vertices.
        if (handle == nullptr || stride == 0) continue;
        const u32 size = sObjectLink.vertexSize != nullptr ? sObjectLink.vertexSize(vb) : 0;
        const u32 n = size > offset ? (size - offset) / stride : 0;
        if (n > vertices) vertices = n;
    }
    context.mVertexCount = vertices;
    context.mpGeometry = binding;
}

void sRender::applyShaderBlock(Context& context, const ShaderBlock* block) {
    if (block == nullptr || block == context.mpShaderBlock) return;
    Device* d = context.mpDevice;
    const ShaderBlock* previous = context.mpShaderBlock;
    const Program* program = block->mpProgram;
    const Program* old = previous != nullptr ? previous->mpProgram : nullptr;
    if (program != nullptr) {
        if (program->mpDeclaration != context.mpDeclaration) {
            d->setVertexDeclaration(program->mpDeclaration);
            context.mpDeclaration = program->mpDeclaration;
        }
        if (program->mpVertexShader != context.mpVertexShader) {
            d->setVertexShader(program->mpVertexShader);
            context.mpVertexShader = program->mpVertexShader;
        }
        if (program->mpPixelShader != context.mpPixelShader) {
            d->setPixelShader(program->mpPixelShader);
            context.mpPixelShader = program->mpPixelShader;
        }
    }
    // Alpha test: bits 19 and 20 both set; function bits 3-10, reference 11-18.
    const u32 flags = block->mDrawFlags;
    const bool alpha = (flags & 0x180000) == 0x180000;
    if (alpha != context.mAlphaTest) {
        d->setRenderState(RS_ALPHATESTENABLE, alpha ? 1 : 0);
        context.mAlphaTest = alpha;
    }
    if (alpha) {
        const u32 index = (flags >> 3) & 0xFF;
        // Entries 0-7 of the comparison table; beyond it the test passes.
        const u32 func = index < 8 ? CMP_NEVER + index : CMP_ALWAYS;
        if (func != context.mAlphaFunc) {
            d->setRenderState(RS_ALPHAFUNC, func);
            context.mAlphaFunc = func;
        }
        const u32 ref = (flags >> 11) & 0xFF;
        if (ref != context.mAlphaRef) {
            d->setRenderState(RS_ALPHAREF, ref);
            context.mAlphaRef = ref;
        }
    }
    if (program != nullptr && program->mpBinding != nullptr) {
        const u32* word = program->mpBinding;
        const bool sameVertex = old != nullptr && old->mpVertexShader == program->mpVertexShader;
        const bool sameBoth = sameVertex && old->mpPixelShader == program->mpPixelShader;
        applyStage(context, block, previous, true, word, program->mVertexCounts, sameVertex);
        applyStage(context, block, previous, false, word, program->mPixelCounts, sameBoth);
    }
    context.mpShaderBlock = block;
}

void sRender::applyStage(Context& context, const ShaderBlock* block, const ShaderBlock* previous, bool vertex,
                         const u32*& word, u32 counts, bool sameShaders) {
    Device* d = context.mpDevice;
    const Program* program = block->mpProgram;
    const u32* end = word + Program::bindingWords(counts);
    auto value = [&](u32 position) -> uintptr_t {
        return position < program->mObjectNum ? block->mValue[position] : 0;
    };
    // The previous block held the same value at that position.
    auto unchanged = [&](u32 position) {
        return sameShaders && previous != nullptr && previous->mpProgram != nullptr &&
               position < previous->mpProgram->mObjectNum && previous->mValue[position] == block->mValue[position];
    };

    // Samplers.
    u32 vertexBound = 0;
    for (u32 i = 0; i < Program::samplerNum(counts) && word < end; ++i, ++word) {
        const u32 w = *word;
        const u32 stage = w & 0xFFF;
        const u32 slot = vertex ? (stage < VERTEX_STAGES ? PIXEL_STAGES + stage : ~0u) : (stage < PIXEL_STAGES ? stage : ~0u);
        if (slot == ~0u) continue;
        const u32 sampler = vertex ? VERTEXTEXTURESAMPLER0 + stage : stage;
        auto* state = reinterpret_cast<nDraw::SamplerState*>(value((w >> 12) & 0x3FF));
        auto* texture = reinterpret_cast<nDraw::Texture*>(value(w >> 22));
        nDraw::SamplerState* last = context.mpSampler[slot];
        if (state != nullptr && (state != last || last == nullptr || state->getCRC() != last->getCRC())) {
            applySamplerState(context, sampler, state, last);
            context.mpSampler[slot] = state;
        }
        BaseTexture* handle =
            texture != nullptr && sObjectLink.textureHandle != nullptr ? sObjectLink.textureHandle(texture) : nullptr;
        if (handle != context.mpTexture[slot]) {
            d->setTexture(sampler, handle);
            context.mpTexture[slot] = handle;
        }
        if (vertex) vertexBound |= 1u << stage;
        if (!vertex && mSrgb) {
            const bool srgb = texture != nullptr && (texture->mSizeWord & 0x40000000u) != 0 &&
                              (texture->MiscFlags & 0x80000u) == 0;
            const bool was = (context.mSrgbMask >> stage) & 1;
            // The device keeps the previous execution's setting: the first
            // binding of a stage always sets it.
            if (srgb != was || ((context.mSrgbKnown >> stage) & 1) == 0) {
                d->setSamplerState(stage, SAMP_SRGBTEXTURE, srgb ? 1 : 0);
                context.mSrgbMask = (context.mSrgbMask & ~(1u << stage)) | (u32(srgb) << stage);
                context.mSrgbKnown |= 1u << stage;
            }
        }
    }
    if (vertex) {
        for (u32 s = 0; s < VERTEX_STAGES; ++s)
            if ((vertexBound & (1u << s)) == 0 && context.mpTexture[PIXEL_STAGES + s] != nullptr) {
                d->setTexture(VERTEXTEXTURESAMPLER0 + s, nullptr);
                context.mpTexture[PIXEL_STAGES + s] = nullptr;
            }
    }

    // Constants: float, integer and boolean vectors.
    const u32 kinds[3] = {Program::floatNum(counts), Program::intNum(counts), Program::boolNum(counts)};
    for (u32 k = 0; k < 3; ++k) {
        for (u32 i = 0; i < kinds[k] && word < end; ++i, ++word) {
            const u32 w = *word;
            const u32 position = (w >> 1) & 31;
            // A constant block is 16-byte aligned; the low 4 bits of its
            // value word, when set, cap the upload at 16 registers each.
            const uintptr_t v = value(position);
            const auto* data = reinterpret_cast<const u32*>(v & ~uintptr_t(15));
            if (data == nullptr || unchanged(position)) continue;
            data += (w >> 6) & 0x3FF;
            const u32 first = (w >> 16) & 0xFF;
            const u32 cap = u32(v & 15) * 16;
            const u32 registers = cap != 0 && (w >> 24) > cap ? cap : w >> 24;
            if (k == 0) {
                if ((w & 1) != 0) {
                    // Integer data into float registers, register by register.
                    for (u32 r = 0; r < registers; ++r) {
                        f32 v[4];
                        for (u32 c = 0; c < 4; ++c) v[c] = f32(s32(data[r * 4 + c]));
                        if (vertex) d->setVertexShaderConstantF(first + r, v, 1);
                        else d->setPixelShaderConstantF(first + r, v, 1);
                    }
                } else if (vertex) {
                    d->setVertexShaderConstantF(first, reinterpret_cast<const f32*>(data), registers);
                } else {
                    d->setPixelShaderConstantF(first, reinterpret_cast<const f32*>(data), registers);
                }
            } else if (k == 1) {
                if (vertex) d->setVertexShaderConstantI(first, reinterpret_cast<const s32*>(data), registers);
                else d->setPixelShaderConstantI(first, reinterpret_cast<const s32*>(data), registers);
            } else {
                if (vertex) d->setVertexShaderConstantB(first, reinterpret_cast<const s32*>(data), registers);
                else d->setPixelShaderConstantB(first, reinterpret_cast<const s32*>(data), registers);
            }
        }
    }

    // Texture sizes.
    for (u32 i = 0; i < Program::sizeNum(counts) && word < end; ++i, ++word) {
        const u32 w = *word;
        const u32 position = (w >> 1) & 0x7F;
        auto* texture = reinterpret_cast<const nDraw::Texture*>(value(position));
        if (texture == nullptr) continue;
        const f32 width = f32(texture->getWidth());
        const f32 height = f32(texture->getHeight());
        f32 v[4] = {width, height, 1.f, 0.f};
        if (((w >> 8) & 0xFF) == 3) {
            v[0] = width != 0.f ? 1.f / width : 0.f;
            v[1] = height != 0.f ? 1.f / height : 0.f;
        }
        const u32 first = (w >> 16) & 0xFF;
        if (vertex) d->setVertexShaderConstantF(first, v, 1);
        else d->setPixelShaderConstantF(first, v, 1);
    }
    word = end;
}

// ---------------------------------------------------------------- clears and copies

void sRender::executeClear(Context& context, const ClearCommand* command) {
    const DrawCommand* quad = command->mpQuad;
    const TargetBlock* targets = quad != nullptr ? quad->mpTargetBlock : nullptr;
    if (quad != nullptr) {
        applyTargetSet(context, quad->mpTargetBlock);
        applyRenderStateBlock(context, quad->mpRenderStateBlock);
    }
    u32 bytes[4];
    bool exact = true;
    for (u32 c = 0; c < 4; ++c) {
        bytes[c] = channelByte(command->mColour[c]);
        if (f32(bytes[c]) / 255.f != command->mColour[c]) exact = false;
    }
    const u32 flags = command->mFlags;
    const u32 count = targets != nullptr ? (targets->mFlags & 7) : 0;
    const u32 all = count >= 4 ? 0xF : (1u << count) - 1;
    const bool colourClear = exact && count != 0 && (flags & all) == all;
    const bool depthOnly = (flags & 0xF) == 0 && (flags & 0x30) != 0;
    if (colourClear || depthOnly) {
        u32 device = 0;
        if (flags & 0xF) device |= CLEAR_TARGET;
        if (flags & 0x10) device |= CLEAR_ZBUFFER;
        if (flags & 0x20) device |= CLEAR_STENCIL;
        const u32 colour = (bytes[3] << 24) | (bytes[0] << 16) | (bytes[1] << 8) | bytes[2];
        context.mpDevice->clear(0, nullptr, device, colour, command->mDepth, command->mStencil);
        return;
    }
    if (quad == nullptr) return;
    applyGeometry(context, quad->mpGeometry);
    applyShaderBlock(context, quad->mpShaderBlock);
    context.mpDevice->drawPrimitive(primitiveOf(topologyOf(quad->mpShaderBlock)), quad->mStart,
                                    primitiveCount(topologyOf(quad->mpShaderBlock), quad->mCount));
}

void sRender::executeCopy(Context& context, const CopyCommand* command) {
    if (command->mpQuad != nullptr) applyTargetSet(context, command->mpQuad->mpTargetBlock);
    // A following identical copy of the same group is done by this one.
    Context::Frame& frame = context.mStack[context.mDepth - 1];
    if (frame.mpCursor < frame.mpEnd && frame.mpCursor->mpCommand != nullptr &&
        frame.mpCursor->mpCommand->getKind() == CMD_COPY) {
        const auto* next = static_cast<const CopyCommand*>(frame.mpCursor->mpCommand);
        if (next->mpTexture == command->mpTexture && next->mViewIndex == command->mViewIndex &&
            next->mSelector == command->mSelector &&
            std::memcmp(next->mSource, command->mSource, sizeof(command->mSource)) == 0 &&
            std::memcmp(next->mDestination, command->mDestination, sizeof(command->mDestination)) == 0) {
            ++frame.mpCursor;
            ++context.mCommandNum;
        }
    }
    const nDraw::Texture* texture = command->mpTexture;
    if (texture == nullptr || command->mViewIndex >= texture->mViewNum) return;
    Device* d = context.mpDevice;
    if (command->mSelector < 4) {
        Surface* source = context.mpTarget[command->mSelector];
        const RenderTargetView* view = texture->mpRTV != nullptr ? texture->mpRTV[command->mViewIndex] : nullptr;
        Surface* dest = view != nullptr ? static_cast<Surface*>(view->mpHandle) : nullptr;
        if (source == nullptr || dest == nullptr) return;
        const s32 left = command->mSource[0] < 0 ? 0 : command->mSource[0];
        const s32 top = command->mSource[1] < 0 ? 0 : command->mSource[1];
        const plat::Rect src{left, top, command->mSource[2], command->mSource[3]};
        const s32 dx = command->mDestination[0] < 0 ? 0 : command->mDestination[0];
        const s32 dy = command->mDestination[1] < 0 ? 0 : command->mDestination[1];
        const plat::Rect dst{dx, dy, dx + (src.right - src.left), dy + (src.bottom - src.top)};
        checkResult(d->stretchRect(source, &src, dest, &dst, TEXF_NONE),
                    "pd->StretchRect(psrc->getHandle(),(RECT*)&prv->src,pdest->getHandle(),(RECT*)&drt,D3DTEXF_NONE)");
        return;
    }
    Surface* source = context.mpDepthTarget;
    const DepthStencilView* view = texture->mpDSV != nullptr ? texture->mpDSV[command->mViewIndex] : nullptr;
    Surface* dest = view != nullptr ? static_cast<Surface*>(view->mpHandle) : nullptr;
    if (source == nullptr || dest == nullptr) return;
    d->endScene();
    checkResult(d->stretchRect(source, nullptr, dest, nullptr, TEXF_NONE),
                "pd->StretchRect(psrc->getHandle(),NULL,pdest->getHandle(),NULL,D3DTEXF_NONE)");
    d->beginScene();
}
