// Execution of hand-made lists, checked against the device calls written
// out by hand.

#include "RenderTestKit.h"

#include "render/draw/cDrawCommand.h"
#include "render/object/nDrawQuery.h"
#include "render/object/nDrawRasterizerState.h"
#include "render/object/nDrawRenderState.h"
#include "render/object/nDrawTexture.h"
#include "render/shader/nDrawProgram.h"

#include <cstring>
#include <deque>

using namespace rendertest;
using namespace nDraw;

namespace {

// A logged call and the leading arguments it must have.
struct Want {
    Call call;
    std::vector<u64> args;
};

std::string show(const LogEntry& e) {
    std::string s = callName(e.call);
    for (u64 a : e.args) s += " " + std::to_string(a);
    return s;
}

struct ExecFixture : RenderFixture {
    static constexpr u32 SIZE = 64;
    static constexpr u32 STRIDE = 12;
    static constexpr u32 VB_BYTES = 1200; // 100 vertices

    void SetUp() override {
        RenderFixture::SetUp();
        create();
        Device* d = device();
        ASSERT_EQ(d->createRenderTarget(SIZE, SIZE, FMT_A8R8G8B8, MULTISAMPLE_NONE, 0, true, &mColour), RES_OK);
        ASSERT_EQ(d->createDepthStencilSurface(SIZE, SIZE, FMT_D24S8, MULTISAMPLE_NONE, 0, false, &mDepth), RES_OK);
        ASSERT_EQ(d->createVertexBuffer(VB_BYTES, USAGE_WRITEONLY, 0, POOL_DEFAULT, &mVertices.handle), RES_OK);
        mVertices.size = VB_BYTES;
        ASSERT_EQ(d->createIndexBuffer(512, USAGE_WRITEONLY, FMT_INDEX16, POOL_DEFAULT, &mIndices.handle), RES_OK);
        mIndices.count = 256;
        const VertexElement elements[] = {{0, 0, DECLTYPE_FLOAT3, 0, DECLUSAGE_POSITION, 0}, kDeclEnd};
        ASSERT_EQ(d->createVertexDeclaration(elements, &mDeclaration), RES_OK);
        const u32 vs[] = {0xFFFE0300u, 0x0000FFFEu, 0x0000FFFFu};
        const u32 ps[] = {0xFFFF0300u, 0x0000FFFEu, 0x0000FFFFu};
        ASSERT_EQ(d->createVertexShader(vs, sizeof(vs), &mVertexShader), RES_OK);
        ASSERT_EQ(d->createPixelShader(ps, sizeof(ps), &mPixelShader), RES_OK);

        mColourView.mpHandle = mColour;
        mDepthView.mpHandle = mDepth;
        mTargets.mpTarget[0] = &mColourView;
        mTargets.mpDepthTarget = &mDepthView;
        mTargets.mFlags = 1;
        mTargets.mSize = SIZE | (SIZE << 16);
        const s32 full[4] = {0, 0, s32(SIZE), s32(SIZE)};
        std::memcpy(mTargets.mViewport, full, sizeof(full));
        std::memcpy(mTargets.mScissor, full, sizeof(full));
        mGeometry.mpVertexBuffer[0] = asDraw(&mVertices);
        mGeometry.mStride[0] = STRIDE;
        mGeometry.mpIndexBuffer = asDraw(&mIndices);
        mProgram.mpDeclaration = mDeclaration;
        mProgram.mpVertexShader = mVertexShader;
        mProgram.mpPixelShader = mPixelShader;
        mShader.mDrawFlags = 3u << 21; // triangle list
        mShader.mpProgram = &mProgram;
        mStrip = mShader;
        mStrip.mDrawFlags = 4u << 21;
        mRender->beginDeviceContext(mContext);
        clearLog();
    }
    void TearDown() override {
        // The views only borrow the fixture's surfaces: the fixture releases
        // them below, so the views must not release them again.
        mColourView.mpHandle = nullptr;
        mDepthView.mpHandle = nullptr;
        if (mRender) {
            device()->setRenderTarget(0, nullptr);
            device()->setVertexDeclaration(nullptr);
            for (Unknown* u : std::initializer_list<Unknown*>{mColour, mDepth, mVertices.handle, mIndices.handle,
                                                             mDeclaration, mVertexShader, mPixelShader})
                if (u) u->release();
        }
        RenderFixture::TearDown();
    }

    DrawCommand* draw(u32 kind, u32 start, u32 count, u32 word7 = 0, ShaderBlock* shader = nullptr) {
        DrawCommand& c = mDraws.emplace_back();
        c = {};
        c.mHeader = Command::makeHeader(kind, u32(mDraws.size()), 0);
        c.mpTargetBlock = &mTargets;
        c.mpRenderStateBlock = &mStates;
        c.mpShaderBlock = shader != nullptr ? shader : &mShader;
        c.mpGeometry = &mGeometry;
        c.mStart = start;
        c.mCount = count;
        c.mWord7 = word7;
        return &c;
    }
    ClearCommand* clearCommand(u32 flags, f32 r, f32 g, f32 b, f32 a) {
        ClearCommand& c = mClears.emplace_back();
        c = {};
        c.mHeader = Command::makeHeader(CMD_CLEAR, 0, 0);
        c.mFlags = flags;
        c.mDepth = 1.f;
        c.mColour[0] = r;
        c.mColour[1] = g;
        c.mColour[2] = b;
        c.mColour[3] = a;
        c.mpQuad = draw(CMD_DRAW, 0, 3);
        mDraws.pop_back(); // the quad belongs to the clear, not to the list
        mQuads.push_back(c.mpQuad = new DrawCommand(*c.mpQuad));
        return &c;
    }
    void add(Command* c) { mEntries.push_back({0, c}); }
    void run(const std::vector<Entry>& entries) {
        mRender->renderList(entries.data(), u32(entries.size()), mContext);
    }
    void run() { run(mEntries); }

    // The log from BeginScene on must be exactly `want`.
    void expectLog(const std::vector<Want>& want) {
        std::vector<LogEntry> got = log();
        std::string gotText, wantText;
        for (const LogEntry& e : got) gotText += show(e) + "\n";
        bool same = got.size() == want.size();
        for (size_t i = 0; same && i < got.size(); ++i) {
            same = got[i].call == want[i].call;
            for (size_t a = 0; same && a < want[i].args.size(); ++a) same = got[i].args[a] == want[i].args[a];
        }
        for (const Want& w : want) {
            wantText += callName(w.call);
            for (u64 a : w.args) wantText += " " + std::to_string(a);
            wantText += "\n";
        }
        EXPECT_TRUE(same) << "got:\n" << gotText << "want:\n" << wantText;
    }
    u64 p(const void* ptr) { return u64(uintptr_t(ptr)); }

    // The calls of the first block application of the fixture's draw.
    std::vector<Want> firstBlocks() {
        return {{Call::SetRenderTarget, {0, p(mColour)}},
                {Call::SetDepthStencilSurface, {p(mDepth)}},
                {Call::SetViewport, {0, 0, SIZE, SIZE}},
                {Call::SetScissorRect, {0, 0, SIZE, SIZE}},
                {Call::SetRenderState, {RS_STENCILREF, 0}},
                {Call::SetIndices, {p(mIndices.handle)}},
                {Call::SetStreamSource, {0, p(mVertices.handle), 0, STRIDE}},
                {Call::SetVertexDeclaration, {p(mDeclaration)}},
                {Call::SetVertexShader, {p(mVertexShader)}},
                {Call::SetPixelShader, {p(mPixelShader)}}};
    }
    std::vector<Want> endCalls() {
        return {{Call::EndScene, {}},
                {Call::SetDepthStencilSurface, {0}},
                {Call::SetIndices, {0}},
                {Call::SetStreamSource, {0, 0, 0, 0}},
                {Call::SetVertexShader, {0}},
                {Call::SetPixelShader, {0}}};
    }
    static std::vector<Want> join(std::initializer_list<std::vector<Want>> parts) {
        std::vector<Want> out;
        for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    }

    Surface* mColour = nullptr;
    Surface* mDepth = nullptr;
    TestVertexBuffer mVertices;
    TestIndexBuffer mIndices;
    VertexDeclaration* mDeclaration = nullptr;
    plat::gfx::VertexShader* mVertexShader = nullptr;
    plat::gfx::PixelShader* mPixelShader = nullptr;
    RenderTargetView mColourView;
    DepthStencilView mDepthView;
    TargetBlock mTargets = {};
    RenderStateBlock mStates = {};
    GeometryBinding mGeometry = {};
    Program mProgram;
    ShaderBlock mShader = {};
    ShaderBlock mStrip = {};
    std::deque<DrawCommand> mDraws;
    std::deque<ClearCommand> mClears;
    std::vector<std::unique_ptr<DrawCommand>> mQuadOwners;
    std::vector<DrawCommand*> mQuads;
    std::vector<Entry> mEntries;
    sRender::Context mContext;

    ~ExecFixture() override {
        for (DrawCommand* q : mQuads) delete q;
    }
};

TEST_F(ExecFixture, AnEmptyListBeginsAndEndsTheSceneOnly) {
    run({});
    expectLog({{Call::BeginScene, {}}, {Call::EndScene, {}}});
}

TEST_F(ExecFixture, TheContextStartsWithFiveRenderStates) {
    clearLog();
    mRender->beginDeviceContext(mContext);
    expectLog({{Call::SetRenderState, {RS_ALPHAFUNC, CMP_NEVER}},
               {Call::SetRenderState, {RS_ALPHAREF, 0}},
               {Call::SetRenderState, {RS_ALPHATESTENABLE, 0}},
               {Call::SetRenderState, {RS_SEPARATEALPHABLENDENABLE, 1}},
               {Call::SetRenderState, {RS_STENCILENABLE, 0}}});
}

TEST_F(ExecFixture, TwoDrawsSharingBlocksMakeNoStateCallBetweenThem) {
    add(draw(CMD_DRAW, 0, 3));
    add(draw(CMD_DRAW, 3, 6));
    run();
    expectLog(join({{{Call::BeginScene, {}}},
                    firstBlocks(),
                    {{Call::DrawPrimitive, {PT_TRIANGLELIST, 0, 1}}, {Call::DrawPrimitive, {PT_TRIANGLELIST, 3, 2}}},
                    endCalls()}));
    EXPECT_EQ(mContext.mCommandNum, 2u);
    EXPECT_EQ(mLayer.notedCount(device()), 0u) << "every call was valid";
}

TEST_F(ExecFixture, ThreeContiguousStripsMakeOneIndexedDraw) {
    // Strips of 4 and 5 indices with the recorder's 2 (after an even count)
    // or 3 (after an odd count) degenerate indices between them.
    add(draw(CMD_INDEXED_DRAW, 0, 4, 0, &mStrip));
    add(draw(CMD_INDEXED_DRAW, 6, 5, 0, &mStrip));
    add(draw(CMD_INDEXED_DRAW, 14, 4, 0, &mStrip));
    add(draw(CMD_INDEXED_DRAW, 20, 4, 1, &mStrip)); // another base vertex breaks the run
    run();
    // 100 vertices in the buffer; the run spans indices 0..17.
    expectLog(join({{{Call::BeginScene, {}}},
                    firstBlocks(),
                    {{Call::DrawIndexedPrimitive, {PT_TRIANGLESTRIP, 0, 0, 100, 0, 16}},
                     {Call::DrawIndexedPrimitive, {PT_TRIANGLESTRIP, 1, 0, 99, 20, 2}}},
                    endCalls()}));
}

TEST_F(ExecFixture, JoiningOffIssuesEveryIndexedDraw) {
    mRender->setConnectDrawCall(false);
    add(draw(CMD_INDEXED_DRAW, 0, 4, 0, &mStrip));
    add(draw(CMD_INDEXED_DRAW, 6, 4, 0, &mStrip));
    run();
    EXPECT_EQ(mLayer.callCount(device(), Call::DrawIndexedPrimitive), 2u);
    // A gap also breaks the run.
    mRender->setConnectDrawCall(true);
    mEntries.clear();
    add(draw(CMD_INDEXED_DRAW, 0, 4, 0, &mStrip));
    add(draw(CMD_INDEXED_DRAW, 7, 4, 0, &mStrip));
    run();
    EXPECT_EQ(mLayer.callCount(device(), Call::DrawIndexedPrimitive), 4u);
}

TEST_F(ExecFixture, ClearColoursThatSurviveEightBitsAreClearedByTheDevice) {
    // Green first so that the red clear shows in the pixels.
    add(clearCommand(0x01, 0.f, 1.f, 0.f, 1.f));
    add(clearCommand(0x01, 1.f, 0.f, 0.f, 1.f));
    run();
    auto clears = mLayer.logEntries(device());
    std::vector<u64> colours;
    for (const LogEntry& e : clears)
        if (e.call == Call::Clear) {
            EXPECT_EQ(e.args[1], u64(CLEAR_TARGET));
            colours.push_back(e.args[2]);
        }
    EXPECT_EQ(colours, (std::vector<u64>{0xFF00FF00u, 0xFFFF0000u}));
    EXPECT_EQ(mLayer.callCount(device(), Call::DrawPrimitive), 0u);
    u32 texel = 0;
    ASSERT_TRUE(mLayer.readTexel(mColour, 5, 7, 0, &texel));
    EXPECT_EQ(texel, 0xFFFF0000u);
}

TEST_F(ExecFixture, ClearColoursThatDoNotSurviveAreDrawn) {
    struct Case {
        f32 colour[4];
    };
    const Case cases[] = {
        {{0.5f, 0.5f, 0.5f, 1.f}},  // 127 / 255 is not 0.5
        {{-0.25f, 0.f, 0.f, 1.f}},  // negative: 0, not -0.25
        {{2.f, 0.f, 0.f, 1.f}},     // above 1: 255, not 2
    };
    for (const Case& c : cases) {
        mEntries.clear();
        clearLog();
        add(clearCommand(0x01, c.colour[0], c.colour[1], c.colour[2], c.colour[3]));
        run();
        EXPECT_EQ(mLayer.callCount(device(), Call::Clear), 0u) << c.colour[0];
        EXPECT_EQ(mLayer.callCount(device(), Call::DrawPrimitive), 1u) << c.colour[0];
    }
}

TEST_F(ExecFixture, AClearOfTargetsNotAllFlaggedIsDrawn) {
    mTargets.mFlags = 2; // two colour targets, only target 0 flagged
    add(clearCommand(0x01, 1.f, 0.f, 0.f, 1.f));
    run();
    EXPECT_EQ(mLayer.callCount(device(), Call::Clear), 0u);
    EXPECT_EQ(mLayer.callCount(device(), Call::DrawPrimitive), 1u);
}

TEST_F(ExecFixture, ADepthOnlyClearUsesTheDeviceWhateverTheColour) {
    add(clearCommand(0x30, 0.3f, 0.3f, 0.3f, 0.3f));
    mClears.back().mDepth = 0.25f;
    mClears.back().mStencil = 7;
    run();
    std::vector<LogEntry> clears;
    for (const LogEntry& e : log())
        if (e.call == Call::Clear) clears.push_back(e);
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].args[0], 0u);
    EXPECT_EQ(clears[0].args[1], u64(CLEAR_ZBUFFER | CLEAR_STENCIL));
    f32 depth = 0;
    const u32 bits = u32(clears[0].args[3]);
    std::memcpy(&depth, &bits, 4);
    EXPECT_EQ(depth, 0.25f);
    EXPECT_EQ(clears[0].args[4], 7u);
    EXPECT_EQ(mLayer.notedCount(device()), 0u);
}

struct CopyFixture : ExecFixture {
    void SetUp() override {
        ExecFixture::SetUp();
        ASSERT_EQ(device()->createTexture(SIZE, SIZE, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &mTexture),
                  RES_OK);
        ASSERT_EQ(mTexture->getSurfaceLevel(0, &mLevel), RES_OK);
        ASSERT_EQ(device()->createDepthStencilSurface(SIZE, SIZE, FMT_D24S8, MULTISAMPLE_NONE, 0, false,
                                                      &mDepthCopy),
                  RES_OK);
        mView.mpHandle = mLevel;
        mDepthViewCopy.mpHandle = mDepthCopy;
        mViews[0] = &mView;
        mDepthViews[0] = &mDepthViewCopy;
        mDrawTexture.mpRTV = mViews;
        mDrawTexture.mpDSV = mDepthViews;
        mDrawTexture.mViewNum = 1;
        mDrawTexture.mSizeWord = SIZE | (SIZE << 16);
        clearLog();
    }
    void TearDown() override {
        // The views are the fixture's members, not the texture's to release,
        // and they borrow the fixture's surfaces.
        mDrawTexture.mpRTV = nullptr;
        mDrawTexture.mpDSV = nullptr;
        mDrawTexture.mViewNum = 0;
        mView.mpHandle = nullptr;
        mDepthViewCopy.mpHandle = nullptr;
        if (mLevel) mLevel->release();
        if (mTexture) mTexture->release();
        if (mDepthCopy) mDepthCopy->release();
        ExecFixture::TearDown();
    }
    CopyCommand* copy(u32 selector, s32 l, s32 t, s32 r, s32 b, s32 x, s32 y) {
        CopyCommand& c = mCopies.emplace_back();
        c = {};
        c.mHeader = Command::makeHeader(CMD_COPY, 0, 0);
        c.mpTexture = &mDrawTexture;
        c.mSelector = selector;
        c.mSource[0] = l;
        c.mSource[1] = t;
        c.mSource[2] = r;
        c.mSource[3] = b;
        c.mDestination[0] = x;
        c.mDestination[1] = y;
        c.mpQuad = draw(CMD_DRAW, 0, 3);
        return &c;
    }
    plat::gfx::Texture* mTexture = nullptr;
    Surface* mLevel = nullptr;
    Surface* mDepthCopy = nullptr;
    RenderTargetView mView;
    DepthStencilView mDepthViewCopy;
    RenderTargetView* mViews[1] = {};
    DepthStencilView* mDepthViews[1] = {};
    nDraw::Texture mDrawTexture;
    std::deque<CopyCommand> mCopies;
};

TEST_F(CopyFixture, TwoIdenticalCopiesMakeOneStretchRect) {
    add(clearCommand(0x01, 0.f, 0.f, 1.f, 1.f));
    add(copy(0, -4, -4, 16, 8, -1, 20));
    add(copy(0, -4, -4, 16, 8, -1, 20));
    run();
    std::vector<LogEntry> copies;
    for (const LogEntry& e : log())
        if (e.call == Call::StretchRect) copies.push_back(e);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].args[0], 16u) << "left and top raised to 0";
    EXPECT_EQ(copies[0].args[1], 8u);
    EXPECT_EQ(mContext.mCommandNum, 3u) << "the consumed copy counts as executed";
    u32 texel = 0;
    ASSERT_TRUE(mLayer.readTexel(mLevel, 15, 27, 0, &texel));
    EXPECT_EQ(texel, 0xFF0000FFu) << "the copy lands at (0, 20)";
    ASSERT_TRUE(mLayer.readTexel(mLevel, 16, 27, 0, &texel));
    EXPECT_NE(texel, 0xFF0000FFu);
    ASSERT_TRUE(mLayer.readTexel(mLevel, 0, 19, 0, &texel));
    EXPECT_NE(texel, 0xFF0000FFu);
}

TEST_F(CopyFixture, DifferentCopiesAreEachDone) {
    add(copy(0, 0, 0, 8, 8, 0, 0));
    add(copy(0, 0, 0, 8, 8, 8, 0));
    run();
    EXPECT_EQ(mLayer.callCount(device(), Call::StretchRect), 2u);
}

TEST_F(CopyFixture, ADepthCopyEndsAndBeginsTheScene) {
    add(copy(4, 0, 0, 0, 0, 0, 0));
    run();
    std::vector<Call> calls;
    for (const LogEntry& e : log())
        if (e.call == Call::BeginScene || e.call == Call::EndScene || e.call == Call::StretchRect)
            calls.push_back(e.call);
    EXPECT_EQ(calls, (std::vector<Call>{Call::BeginScene, Call::EndScene, Call::StretchRect, Call::BeginScene,
                                        Call::EndScene}));
    EXPECT_EQ(mLayer.notedCount(device()), 0u) << "the depth copy ran outside the scene";
}

TEST_F(ExecFixture, GroupsRunInPlaceAndNestingPastTheStackIsSkipped) {
    // group(draw start 3) between two draws: 0, 3, 6.
    std::vector<Entry> inner = {{0, draw(CMD_DRAW, 3, 3)}};
    GroupCommand group = {};
    group.mHeader = Command::makeHeader(CMD_GROUP, 0, 0);
    group.mpEntry = inner.data();
    group.mCount = 1;
    add(draw(CMD_DRAW, 0, 3));
    add(&group);
    add(draw(CMD_DRAW, 6, 3));
    run();
    std::vector<u64> starts;
    for (const LogEntry& e : log())
        if (e.call == Call::DrawPrimitive) starts.push_back(e.args[1]);
    EXPECT_EQ(starts, (std::vector<u64>{0, 3, 6}));

    // 300 nested groups, each holding a draw and the next group.
    constexpr u32 DEPTH = 300;
    std::vector<GroupCommand> groups(DEPTH);
    std::vector<std::array<Entry, 2>> lists(DEPTH);
    for (u32 i = 0; i < DEPTH; ++i) {
        lists[i][0] = {0, draw(CMD_DRAW, 0, 3)};
        lists[i][1] = {0, i + 1 < DEPTH ? static_cast<Command*>(&groups[i + 1]) : nullptr};
        groups[i] = {};
        groups[i].mHeader = Command::makeHeader(CMD_GROUP, 0, 0);
        groups[i].mpEntry = lists[i].data();
        groups[i].mCount = i + 1 < DEPTH ? 2 : 1;
    }
    clearLog();
    run({{0, &groups[0]}});
    // The list frame and 254 groups fit: draws of groups 0-253.
    EXPECT_EQ(mLayer.callCount(device(), Call::DrawPrimitive), sRender::GROUP_STACK - 1);
    EXPECT_EQ(mContext.mSkippedGroupNum, 1u);
}

TEST_F(ExecFixture, AStreamWithoutStrideIsLeftOutOfTheVertexCount) {
    TestVertexBuffer second{mVertices.handle, 600};
    mGeometry.mpVertexBuffer[1] = asDraw(&second);
    mGeometry.mStride[1] = 0;
    add(draw(CMD_INDEXED_DRAW, 0, 6, 0, &mStrip));
    run();
    std::vector<LogEntry> draws;
    for (const LogEntry& e : log())
        if (e.call == Call::DrawIndexedPrimitive) draws.push_back(e);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].args[3], 100u) << "stream 0 alone counts";
}

TEST_F(ExecFixture, UnknownKindsAreSkippedAndANullEntryEndsTheList) {
    Command skipped = {Command::makeHeader(CMD_SKIPPED_COPY, 0, 0)};
    add(&skipped);
    add(draw(CMD_DRAW, 0, 3));
    mEntries.push_back({0, nullptr});
    add(draw(CMD_DRAW, 3, 3));
    run();
    EXPECT_EQ(mLayer.callCount(device(), Call::DrawPrimitive), 1u);
}

TEST_F(ExecFixture, ShaderBlocksSetAlphaTestAndUploadConstants) {
    // Two float bindings in the vertex stage, one in the pixel stage, read
    // from list positions 0 and 1.
    alignas(16) static f32 blockA[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    alignas(16) static f32 blockB[4] = {9, 10, 11, 12};
    const u32 words[] = {
        (0u << 1) | (0u << 6) | (4u << 16) | (2u << 24),  // vertex c4-c5 from A
        (1u << 1) | (0u << 6) | (9u << 16) | (1u << 24),  // vertex c9 from B
        (1u << 1) | (0u << 6) | (0u << 16) | (1u << 24),  // pixel c0 from B
    };
    Program program = mProgram;
    program.mpBinding = words;
    program.mVertexCounts = 2 | (2u << 12);
    program.mPixelCounts = 1 | (1u << 12);
    program.mObjectNum = 2;
    struct Block {
        ShaderBlock block;
        uintptr_t more[1];
    };
    Block a = {}, b = {};
    a.block.mDrawFlags = (3u << 21) | 0x180000 | (4u << 3) | (0x80u << 11); // alpha test GREATER, 128
    a.block.mpProgram = &program;
    a.block.mValue[0] = uintptr_t(blockA);
    a.more[0] = uintptr_t(blockB);
    b = a;
    b.block.mDrawFlags = 3u << 21;
    b.more[0] = uintptr_t(blockA); // position 1 changes, position 0 stays
    add(draw(CMD_DRAW, 0, 3, 0, &a.block));
    add(draw(CMD_DRAW, 0, 3, 0, &b.block));
    run();
    std::vector<Want> want;
    for (const LogEntry& e : log())
        if (e.call == Call::SetVertexShaderConstantF || e.call == Call::SetPixelShaderConstantF ||
            (e.call == Call::SetRenderState && e.args[0] != RS_STENCILREF))
            want.push_back({e.call, {e.args[0], e.args[1]}});
    std::string text;
    for (const Want& w : want) text += std::string(callName(w.call)) + " " + std::to_string(w.args[0]) + "\n";
    ASSERT_EQ(want.size(), 9u) << text;
    EXPECT_EQ(want[0].call, Call::SetRenderState);
    EXPECT_EQ(want[0].args[0], u64(RS_ALPHATESTENABLE));
    EXPECT_EQ(want[0].args[1], 1u);
    EXPECT_EQ(want[1].args[0], u64(RS_ALPHAFUNC));
    EXPECT_EQ(want[1].args[1], u64(CMP_GREATER));
    EXPECT_EQ(want[2].args[0], u64(RS_ALPHAREF));
    EXPECT_EQ(want[2].args[1], 0x80u);
    EXPECT_EQ(want[3].call, Call::SetVertexShaderConstantF);
    EXPECT_EQ(want[3].args[0], 4u);
    EXPECT_EQ(want[4].args[0], 9u);
    EXPECT_EQ(want[5].call, Call::SetPixelShaderConstantF);
    // Second block: alpha test off; position 0 unchanged, so only the
    // uploads from position 1 repeat (c4-c5 is not sent again).
    EXPECT_EQ(want[6].call, Call::SetRenderState);
    EXPECT_EQ(want[6].args[1], 0u);
    EXPECT_EQ(want[7].call, Call::SetVertexShaderConstantF);
    EXPECT_EQ(want[7].args[0], 9u);
    EXPECT_EQ(want[8].call, Call::SetPixelShaderConstantF);
    f32 c9[4] = {};
    device()->getVertexShaderConstantF(9, c9, 1);
    EXPECT_EQ(c9[0], 1.f) << "c9 now from A";
}

TEST_F(ExecFixture, AConstantBlocksLowBitsCapTheRegisterCount) {
    // One float binding of 40 registers at c10 in each stage; register r of
    // the block holds r + 1.
    constexpr u32 REGISTERS = 40;
    constexpr u32 FIRST = 10;
    alignas(16) static f32 block[REGISTERS * 4];
    for (u32 r = 0; r < REGISTERS; ++r)
        for (u32 c = 0; c < 4; ++c) block[r * 4 + c] = f32(r + 1);
    const u32 words[] = {
        (0u << 1) | (FIRST << 16) | (REGISTERS << 24),
        (0u << 1) | (FIRST << 16) | (REGISTERS << 24),
    };
    Program program = mProgram;
    program.mpBinding = words;
    program.mVertexCounts = 1 | (1u << 12);
    program.mPixelCounts = 1 | (1u << 12);
    program.mObjectNum = 1;
    struct Case {
        u32 lowBits;
        u32 sent; // registers that reach the device
    };
    const Case cases[] = {{0, 40}, {1, 16}, {2, 32}, {3, 40}, {15, 40}};
    for (const Case& k : cases) {
        static const f32 zero[REGISTERS * 4] = {};
        device()->setVertexShaderConstantF(FIRST, zero, REGISTERS);
        device()->setPixelShaderConstantF(FIRST, zero, REGISTERS);
        ShaderBlock shader = mShader;
        shader.mpProgram = &program;
        shader.mValue[0] = uintptr_t(block) | k.lowBits;
        mRender->beginDeviceContext(mContext);
        mEntries.clear();
        add(draw(CMD_DRAW, 0, 3, 0, &shader));
        run();
        for (bool vertex : {true, false}) {
            f32 last[4] = {}, beyond[4] = {};
            auto read = [&](u32 reg, f32* out) {
                if (vertex) device()->getVertexShaderConstantF(reg, out, 1);
                else device()->getPixelShaderConstantF(reg, out, 1);
            };
            read(FIRST + k.sent - 1, last);
            read(FIRST + k.sent, beyond);
            // The data is read from the aligned block, not the tagged word.
            EXPECT_EQ(last[0], f32(k.sent)) << "low bits " << k.lowBits << (vertex ? " vertex" : " pixel");
            EXPECT_EQ(last[3], f32(k.sent)) << "low bits " << k.lowBits;
            EXPECT_EQ(beyond[0], 0.f) << "low bits " << k.lowBits << (vertex ? " vertex" : " pixel");
        }
    }
}

} // namespace

namespace {

TEST_F(ExecFixture, InstancedDrawsStepTheInstanceStreamAndRestoreIt) {
    mGeometry.mpVertexBuffer[1] = asDraw(&mVertices);
    mGeometry.mStride[1] = 16;
    mGeometry.mOffset[1] = 32;
    mGeometry.mInstance[1] = 1;
    DrawCommand* c = draw(CMD_INSTANCED_INDEXED_DRAW, 0, 6);
    c->mWord8 = 5; // instances
    c->mWord9 = 2; // first instance
    add(c);
    run();
    std::vector<Want> got;
    for (const LogEntry& e : log())
        if (e.call == Call::SetStreamSourceFreq || e.call == Call::SetStreamSource ||
            e.call == Call::DrawIndexedPrimitive)
            got.push_back({e.call, {e.args[0], e.args[1], e.args[2]}});
    const u64 vb = p(mVertices.handle);
    const std::vector<Want> want = {
        {Call::SetStreamSource, {0, vb, 0}},
        {Call::SetStreamSource, {1, vb, 32}},
        {Call::SetStreamSourceFreq, {0, STREAMSOURCE_INDEXEDDATA | 5}},
        {Call::SetStreamSourceFreq, {1, STREAMSOURCE_INSTANCEDATA | 1}},
        {Call::SetStreamSource, {1, vb, 32 + 2 * 16}},
        {Call::DrawIndexedPrimitive, {PT_TRIANGLELIST, 0, 0}},
        {Call::SetStreamSourceFreq, {0, 1}},
        {Call::SetStreamSourceFreq, {1, 1}},
        {Call::SetStreamSource, {1, vb, 32}},
        {Call::SetStreamSource, {0, 0, 0}}, // the end unbinds the streams
        {Call::SetStreamSource, {1, 0, 0}},
    };
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].call, want[i].call) << i;
        for (size_t a = 0; a < want[i].args.size(); ++a) EXPECT_EQ(got[i].args[a], want[i].args[a]) << i;
    }
}

TEST_F(ExecFixture, SamplerBindingsSetStatesTexturesAndSrgbReads) {
    plat::gfx::Texture* texture = nullptr;
    ASSERT_EQ(device()->createTexture(8, 8, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &texture), RES_OK);
    static plat::gfx::Texture* sHandle = nullptr;
    sHandle = texture;
    sRender::sObjectLink.textureHandle = [](nDraw::Texture*) -> BaseTexture* { return sHandle; };
    auto* sampler = new nDraw::SamplerState();
    sampler->mPacked[0] = TADDRESS_CLAMP | (TADDRESS_CLAMP << 3) | (TADDRESS_CLAMP << 6);
    nDraw::Texture srgb;
    srgb.mSizeWord = 8 | (8u << 16) | 0x40000000u;
    const u32 words[] = {2u | (0u << 12) | (1u << 22)}; // stage 2: state at 0, texture at 1
    Program program = mProgram;
    program.mpBinding = words;
    program.mPixelCounts = 1 | (1u << 8);
    program.mObjectNum = 2;
    struct Block {
        ShaderBlock block;
        uintptr_t more[1];
    } b = {};
    b.block.mDrawFlags = 3u << 21;
    b.block.mpProgram = &program;
    b.block.mValue[0] = uintptr_t(sampler);
    b.more[0] = uintptr_t(&srgb);
    add(draw(CMD_DRAW, 0, 3, 0, &b.block));
    run();
    std::vector<std::array<u64, 3>> samplerCalls;
    std::vector<u64> textures;
    for (const LogEntry& e : log()) {
        if (e.call == Call::SetSamplerState) samplerCalls.push_back({e.args[0], e.args[1], e.args[2]});
        if (e.call == Call::SetTexture) textures.push_back(e.args[0] << 48 | (e.args[1] != 0));
    }
    ASSERT_EQ(samplerCalls.size(), 11u) << "ten packed fields and the sRGB read";
    EXPECT_EQ(samplerCalls[0], (std::array<u64, 3>{2, SAMP_ADDRESSU, TADDRESS_CLAMP}));
    EXPECT_EQ(samplerCalls.back(), (std::array<u64, 3>{2, SAMP_SRGBTEXTURE, 1}));
    // Bound, then unbound at the end.
    EXPECT_EQ(textures, (std::vector<u64>{(2ull << 48) | 1, (2ull << 48) | 0}));

    // The next execution binds a plain texture: the device still reads the
    // stage as sRGB from the last one, so the read is switched off.
    srgb.mSizeWord &= ~0x40000000u;
    clearLog();
    mRender->beginDeviceContext(mContext);
    run();
    std::vector<u64> reads;
    for (const LogEntry& e : log())
        if (e.call == Call::SetSamplerState && e.args[1] == SAMP_SRGBTEXTURE) reads.push_back(e.args[2]);
    EXPECT_EQ(reads, (std::vector<u64>{0}));
    sampler->release();
    texture->release();
}

} // namespace

namespace {

// Rasterizer states and occlusion queries reach the device through the
// render system's own object link.
TEST_F(ExecFixture, RasterizerStatesApplyTheirChangedFieldsAndMirrorFlipsTheCull) {
    const u32 solidBack[4] = {0x051 | 0x100, 16, 0, 0}; // solid, back faces, counter-clockwise, scissor
    const u32 solidBackBiased[4] = {0x051 | 0x100, 32, 0, 0};
    RasterizerState a(solidBack), b(solidBackBiased);
    RenderStateBlock mirrored = mStates, biased = mStates;
    mStates.mpRasterizerState = &a;
    mirrored.mpRasterizerState = &a;
    mirrored.mWord |= 0x100;
    biased.mpRasterizerState = &b;
    add(draw(CMD_DRAW, 0, 3));
    DrawCommand* second = draw(CMD_DRAW, 0, 3);
    second->mpRenderStateBlock = &mirrored;
    add(second);
    DrawCommand* third = draw(CMD_DRAW, 0, 3);
    third->mpRenderStateBlock = &biased;
    add(third);
    run();
    std::vector<std::pair<u64, u64>> states;
    for (const LogEntry& e : log())
        if (e.call == Call::SetRenderState && e.args[0] != RS_STENCILREF) states.push_back({e.args[0], e.args[1]});
    const std::vector<std::pair<u64, u64>> want = {
        {RS_FILLMODE, 3}, {RS_CULLMODE, 2}, {RS_CLIPPING, 0}, {RS_SCISSORTESTENABLE, 1},
        {RS_MULTISAMPLEANTIALIAS, 0}, {RS_ANTIALIASEDLINEENABLE, 0}, {RS_DEPTHBIAS, 0x35800001u},
        {RS_SLOPESCALEDEPTHBIAS, 0},
        {RS_CULLMODE, 3},                                      // the mirrored view
        {RS_CULLMODE, 2}, {RS_DEPTHBIAS, 0x36000001u},         // back to normal, another bias
    };
    EXPECT_EQ(states, want);
}

TEST_F(ExecFixture, QueryCommandsIssueTheRingOfARealQuery) {
    mLayer.config().occlusionCount = 99;
    OcclusionQuery query;
    ASSERT_NE(query.mpQuery[0], nullptr);
    QueryCommand commands[2] = {};
    for (u32 i = 0; i < 2; ++i) {
        commands[i].mHeader = Command::makeHeader(CMD_QUERY, 0, 0);
        commands[i].mEnd = i;
        commands[i].mpQuery = &query;
    }
    add(&commands[0]);
    add(draw(CMD_DRAW, 0, 3));
    add(&commands[1]);
    clearLog();
    run();
    std::vector<u64> issued;
    for (const LogEntry& e : log())
        if (e.call == Call::QueryIssue) issued.push_back(e.args[0]);
    EXPECT_EQ(issued, (std::vector<u64>{ISSUE_BEGIN, ISSUE_END}));
    EXPECT_EQ(query.getResult(), 99);
}

} // namespace
