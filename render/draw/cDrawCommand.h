#pragma once
// Records of the draw-command list, shared by the game thread that writes
// them and the render thread that executes them.
//
// Every command begins with a header word; draw commands point to shared
// blocks (targets, render states, shader values, geometry) that are written
// only when the draw state changed and reused while it stays the same. All
// records live in the frame's command pages, are written once and never
// changed after their entry was appended. Words that hold pointers are
// pointer-sized; the order and meaning of the fields are fixed.

#include "framework/ZtTypes.h"

#include <cstdint>

namespace nDraw {

class RenderTargetView;
class DepthStencilView;
class BlendState;
class DepthStencilState;
class RasterizerState;
class VertexBuffer;
class IndexBuffer;
class Texture;
class Query;
struct Program;

// Command kinds; the executor runs 0-7 and skips every other kind.
enum CommandKind : u32 {
    CMD_DRAW = 0,
    CMD_INDEXED_DRAW = 1,
    CMD_INSTANCED_DRAW = 2,
    CMD_INSTANCED_INDEXED_DRAW = 3,
    CMD_CLEAR = 4,
    CMD_COPY = 5,
    CMD_GROUP = 6,
    CMD_QUERY = 7,
    CMD_SKIPPED_COPY = 10,
};

// Header word: bits 0-14 running command number, bit 15 disabled marker,
// bits 16-19 kind, bits 20-31 undo-log count.
struct Command {
    u32 mHeader;

    static constexpr u32 DISABLED = 0x8000;
    static constexpr u32 makeHeader(u32 kind, u32 sequence, u32 undo, bool disabled = false) {
        return (sequence & 0x7FFF) | (disabled ? DISABLED : 0) | ((kind & 15) << 16) | ((undo & 0xFFF) << 20);
    }
    u32 getKind() const { return (mHeader >> 16) & 15; }
    u32 getSequence() const { return mHeader & 0x7FFF; }
    bool isDisabled() const { return (mHeader & DISABLED) != 0; }
    u32 getUndo() const { return mHeader >> 20; }
};

struct TargetBlock;
struct RenderStateBlock;
struct ShaderBlock;
struct GeometryBinding;

// Kinds 0-3. Kind 0: count = vertex count, start = start vertex (in stream
// 0). Kind 1: count = index count, start = start index (16-bit units from
// the start of the index buffer), word7 = base vertex. Kind 2: count, start
// as kind 0, word7 = instance count, word8 = first instance. Kind 3: as kind
// 1, then word8 = instance count, word9 = first instance.
struct DrawCommand : Command {
    TargetBlock* mpTargetBlock;
    RenderStateBlock* mpRenderStateBlock;
    ShaderBlock* mpShaderBlock;
    GeometryBinding* mpGeometry;
    u32 mCount;
    u32 mStart;
    u32 mWord7;
    u32 mWord8;
    u32 mWord9;
};

// Bytes a copy of a draw of `kind` takes (the words that kind uses).
u32 drawCommandSize(u32 kind);

// Kind 4: clear. Flags bits 0-3 colour targets 0-3, 0x10 depth, 0x20
// stencil; the screen-quad draw runs when the device cannot clear directly.
struct ClearCommand : Command {
    u32 mFlags;
    f32 mDepth;
    u32 mStencil;
    f32 mColour[4];
    DrawCommand* mpQuad;
};

// Kind 5: copy from a bound target into a texture.
struct CopyCommand : Command {
    Texture* mpTexture;
    u32 mViewIndex;
    // 0-3 bound colour target n; 4 and above the bound depth target.
    u32 mSelector;
    s32 mSource[4];
    s32 mDestination[2];
    DrawCommand* mpQuad;
};

struct Entry;

// Kind 6: a closed group: its name and its own sorted entries.
struct GroupCommand : Command {
    const char* mpName;
    Entry* mpEntry;
    u32 mCount;
};

// Kind 7: begin (0) or end (1) of a query.
struct QueryCommand : Command {
    u32 mEnd;
    Query* mpQuery;
};

// Sorted entry: key (pass in bits 27-31, order below; compared unsigned)
// and the command.
struct Entry {
    u32 mKey;
    Command* mpCommand;
};

// Bound targets, viewport and scissor of draws.
struct TargetBlock {
    RenderTargetView* mpTarget[4];
    DepthStencilView* mpDepthTarget;
    // Bits 0-2 colour target count, 4-15 binding flags (bit 9 half-resolution).
    u32 mFlags;
    s32 mViewport[4];
    s32 mHalfViewport[4];
    s32 mScissor[4];
    s32 mHalfScissor[4];
    // Width in the low half, height in the high half.
    u32 mSize;
};

struct RenderStateBlock {
    // Blend factor colour: bits 0-7 red, 8-15 green, 16-23 blue, 24-31 alpha.
    u32 mBlendFactor;
    // Bits 0-7 stencil reference, bit 8 handedness, 9-11 drawer bits.
    u32 mWord;
    BlendState* mpBlendState;
    DepthStencilState* mpDepthStencilState;
    RasterizerState* mpRasterizerState;
};

// Draw flags word (topology in bits 21-28), technique word, the program and
// the value of each slot the program lists, in its order.
struct ShaderBlock {
    u32 mDrawFlags;
    u32 mTechnique;
    Program* mpProgram;
    uintptr_t mValue[1];

    // Bytes reserved for a block of `count` values, rounded up to 16.
    static constexpr u32 sizeFor(u32 count) {
        return (u32(sizeof(u32) * 2 + sizeof(Program*) + sizeof(uintptr_t) * count) + 15) & ~15u;
    }
};

// Streams 0-3 and the index buffer of draws. In the draw state the spare
// word marks the binding changed.
struct GeometryBinding {
    VertexBuffer* mpVertexBuffer[4];
    u8 mStride[4];
    u32 mOffset[4];
    // A flagged stream advances once per instance (kinds 2 and 3).
    u8 mInstance[4];
    IndexBuffer* mpIndexBuffer;
    u32 mSpare;
};

// Space the writers reserve for each record, rounded up to 16 bytes.
constexpr u32 recordSpace(u32 size) { return (size + 15) & ~15u; }
constexpr u32 DRAW_COMMAND_SPACE = recordSpace(sizeof(DrawCommand));
constexpr u32 CLEAR_COMMAND_SPACE = recordSpace(sizeof(ClearCommand));
constexpr u32 COPY_COMMAND_SPACE = recordSpace(sizeof(CopyCommand));
constexpr u32 GROUP_COMMAND_SPACE = recordSpace(sizeof(GroupCommand));
constexpr u32 QUERY_COMMAND_SPACE = recordSpace(sizeof(QueryCommand));
constexpr u32 SKIPPED_COMMAND_SPACE = 16;
constexpr u32 TARGET_BLOCK_SPACE = recordSpace(sizeof(TargetBlock));
constexpr u32 RENDER_STATE_BLOCK_SPACE = recordSpace(sizeof(RenderStateBlock));
constexpr u32 GEOMETRY_BINDING_SPACE = recordSpace(sizeof(GeometryBinding));

} // namespace nDraw
