#pragma once
// Fixtures of the shader system tests: a tiny effect written with the mfx
// test writer, hand-assembled byte code with constant tables, independent
// references for the name hash, key and check value, and a fixture that
// runs a resource manager over a fresh data folder on the headless device.

#include "framework/ZtError.h"
#include "framework/ZtFile.h"
#include "render/object/nDrawGeometry.h"
#include "render/shader/sShader2.h"
#include "runtime/sResource.h"
#include "tests/platform/gfx/ShaderTokens.h"
#include "tests/render/object/DeviceTestKit.h"
#include "tests/render/shader/MfxWriter.h"
#include "tests/render/shader/SpkgWriter.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace shadertest {

// ---- Independent references ----

// Name hash: the low 20 bits of the CRC register started at all ones and not
// inverted, which is zlib's CRC inverted.
inline u32 nameHash(const std::string& name) {
    return ~u32(crc32(0, reinterpret_cast<const Bytef*>(name.data()), uInt(name.size()))) & 0xFFFFF;
}
inline u32 handleOf(const std::string& name, u32 index) { return (nameHash(name) << 12) | index; }

// FNV-1, 32 bits, over a byte string, from its published definition.
inline u32 fnv1(const std::vector<u8>& bytes) {
    u32 h = 0x811C9DC5u;
    for (u8 b : bytes) h = (h * 0x01000193u) ^ b;
    return h;
}
// The key of a list: FNV-1 over each word XOR 0x14DA14DA, low byte first.
inline u32 referenceKey(const std::vector<u32>& words) {
    std::vector<u8> bytes;
    for (u32 w : words)
        for (u32 b = 0; b < 4; ++b) bytes.push_back(u8((w ^ 0x14DA14DAu) >> (8 * b)));
    return fnv1(bytes);
}
// The check value: zlib's CRC of the words' big-endian bytes, inverted.
inline u32 referenceCheck(const std::vector<u32>& words) {
    std::vector<u8> bytes;
    for (u32 w : words)
        for (int b = 3; b >= 0; --b) bytes.push_back(u8(w >> (8 * b)));
    return ~u32(crc32(0, bytes.data(), uInt(bytes.size())));
}

// ---- The tiny effect ----

enum Object : u32 {
    CB_SCENE = 1,   // constant block: gColor (float4 @0), gMatrix (float4x4 @4)
    CB_PACKED,      // "$CBPacked": a packed member at register 3
    ALBEDO,         // plain declaration standing for a texture
    LINEAR,         // sampler state
    SS_SHADOW,      // sampler state (kind 10)
    BS_OPAQUE,      // blend state
    DS_LESS,        // depth-stencil state
    RS_SOLID,       // rasterizer state
    IL_POS,         // input layout of two elements
    SWITCH_A,       // switch read by FLight
    SWITCH_B,       // switch read by FMain
    F_LIGHT,        // function: reads SWITCH_A
    F_LIGHT_SIMPLE, // function: "ReferenceFunction" = "FLight"
    F_MAIN,         // function: children SWITCH_B, F_LIGHT (function child listed first)
    T_MAIN,         // technique: v0 slot 0 = FMain; v1 slot 3 = FLight, slot 0 = FMain
    T_FALLBACK,     // technique: v0 slot 0 = FLight
    F_ENCODE_NONE,  // "FOutputEncodeNone"
    UNREAD,         // declaration no function reads
    OBJECT_NUM
};

inline const char* objectName(u32 i) {
    static const char* names[OBJECT_NUM] = {"",        "CBScene",  "$CBPacked", "albedo",       "linear",
                                            "ssShadow", "bsOpaque", "dsLess",    "rsSolid",      "ilPos",
                                            "bSwitchA", "bSwitchB", "FLight",    "FLightSimple", "FMain",
                                            "tMain",    "tFallback", "FOutputEncodeNone", "gUnread"};
    return names[i];
}
inline u32 handle(u32 i) { return handleOf(objectName(i), i); }

struct EffectOptions {
    // Extra children of F_LIGHT (e.g. F_MAIN to make a cycle).
    std::vector<u16> lightChildren;
    bool duplicateName = false; // UNREAD gets SWITCH_A's name
    bool secondReference = false; // one more function, "FLightTiny", also standing in for FLight
    // Two more functions describing lookup textures, after the others:
    // "FLookupSquare" (three floats, format flag 0x80, 2^5 texels square,
    // filtered) and "FLookupLine" (one integer, 2^6 x 1, not filtered).
    bool lookupFunctions = false;
};

// The index of the first lookup function of an effect with those options.
inline u32 lookupIndex(const EffectOptions& options) { return OBJECT_NUM + (options.secondReference ? 1 : 0); }

// A function of one parameter whose return value describes a lookup
// texture: the return record's size word carries the format flags, its
// type word c components (bits 4-7) of base type 2 (float) or 1, its word
// at +16 the size exponent; the parameter's type word the dimension code
// (bits 4-7) and its size word the filter bit 0x100.
inline void lookupFunction(mfx::Writer& w, u32 index, const std::string& name, u32 c, bool isFloat, u32 sizeFlags,
                           u32 exponent, bool oneDimensional, bool filter) {
    const u32 params = w.members({{"uv", 3, 3, 2, 1, 0}});
    w.put32(params + 4, w.get32(params + 4) | (filter ? 0x100u : 0u));
    w.put32(params + 8, (w.get32(params + 8) & ~0xF0u) | ((oneDimensional ? 1u : 2u) << 4));
    const u32 o = w.object(index, 2, 84, name);
    w.put32(o + 24, 1u << 8);
    w.put32(o + 36, params);
    w.member(o + 56, {"", 3, 3, 4, 1, 0});
    w.put32(o + 60, w.get32(o + 60) | sizeFlags);
    w.put32(o + 64, (w.get32(o + 64) & ~0xFFu) | (c << 4) | (isFloat ? 2u : 1u));
    w.put32(o + 72, w.get32(o + 72) | exponent);
}

inline void function(mfx::Writer& w, u32 index, const std::vector<u16>& children, const std::string& referenceTo = "") {
    const u32 o = w.object(index, 2, 84, objectName(index));
    u32 list = 0;
    if (!children.empty()) {
        list = w.reserve(2 * u32(children.size()));
        for (size_t c = 0; c < children.size(); ++c) w.put16(list + 2 * u32(c), children[c]);
    }
    w.put32(o + 28, u32(children.size()) << 10);
    w.put32(o + 52, list);
    if (!referenceTo.empty()) {
        mfx::Writer::Member a{"ReferenceFunction", 2, 7, 1, 1, 0};
        a.value = w.stringValue({referenceTo});
        const u32 annotations = w.members({a});
        mfx::Writer::Member ret{"", 3, 3, 4, 1, 0};
        ret.nested = annotations;
        ret.nestedNum = 1;
        w.member(o + 56, ret);
    }
}

inline std::string tinyEffect(const EffectOptions& options = {}) {
    mfx::Writer w(lookupIndex(options) + (options.lookupFunctions ? 2 : 0));
    // Constant blocks. Member type word: base type 3, rows - 1 at bits 4-5,
    // columns - 1 at bits 8-9.
    {
        const u32 members = w.members({{"gColor", 3, 3 | (3u << 8), 4, 1, 0}, {"gMatrix", 3, 3 | (3u << 4) | (3u << 8), 16, 1, 4}});
        const u32 block = w.reserve(4 * 20);
        const u32 o = w.object(CB_SCENE, 0, 40, objectName(CB_SCENE));
        w.put16(o + 26, 2);
        w.put32(o + 32, members);
        w.put32(o + 36, block);
    }
    {
        const u32 members = w.members({{"unpacked", 3, 3, 1, 1, 0}, {"p3", 2, 3, 4, 1, 0}});
        // The second member is packed at register 3: word 4 bit 15, word 16
        // bits 10-17.
        w.put32(members + 28 + 4, w.get32(members + 28 + 4) | 0x8000);
        w.put32(members + 28 + 16, 3u << 10);
        const u32 block = w.reserve(4 * 16);
        const u32 o = w.object(CB_PACKED, 0, 40, objectName(CB_PACKED));
        w.put16(o + 26, 2);
        w.put32(o + 32, members);
        w.put32(o + 36, block);
    }
    w.object(ALBEDO, 1, 24, objectName(ALBEDO));
    w.object(LINEAR, 3, 56, objectName(LINEAR));
    w.object(SS_SHADOW, 10, 56, objectName(SS_SHADOW));
    w.object(BS_OPAQUE, 4, 40, objectName(BS_OPAQUE));
    w.object(DS_LESS, 5, 32, objectName(DS_LESS));
    {
        const u32 o = w.object(RS_SOLID, 6, 40, objectName(RS_SOLID));
        w.put32(o + 24, 1 | (2u << 3)); // solid, cull back faces
    }
    {
        const u32 o = w.object(IL_POS, 9, 32 + 16, objectName(IL_POS));
        w.put16(o + 24, 2);
        w.put32(o + 32, w.str("POSITION"));
        w.put32(o + 36, nDraw::InputElement::make(1, 3, 0, 0).mWord[1]);
        w.put32(o + 40, w.str("TEXCOORD"));
        w.put32(o + 44, nDraw::InputElement::make(1, 2, 3, 12).mWord[1]);
    }
    w.object(SWITCH_A, 1, 24, objectName(SWITCH_A));
    w.object(SWITCH_B, 1, 24, objectName(SWITCH_B));
    std::vector<u16> lightChildren{SWITCH_A};
    lightChildren.insert(lightChildren.end(), options.lightChildren.begin(), options.lightChildren.end());
    function(w, F_LIGHT, lightChildren);
    function(w, F_LIGHT_SIMPLE, {}, "FLight");
    function(w, F_MAIN, {SWITCH_B, F_LIGHT});
    auto technique = [&](u32 index, const std::vector<std::vector<u32>>& variants) {
        const u32 o = w.object(index, 7, 28 + 40 * u32(variants.size()), objectName(index));
        w.put16(o + 24, u16(variants.size()));
        for (size_t v = 0; v < variants.size(); ++v)
            for (size_t s = 0; s < variants[v].size(); ++s) w.put32(o + 28 + 40 * u32(v) + 4 * u32(s), variants[v][s]);
    };
    technique(T_MAIN, {{handle(F_MAIN)}, {handle(F_MAIN), 0, 0, handle(F_LIGHT)}});
    technique(T_FALLBACK, {{handle(F_LIGHT)}});
    function(w, F_ENCODE_NONE, {});
    w.object(UNREAD, 1, 24, options.duplicateName ? objectName(SWITCH_A) : objectName(UNREAD));
    if (options.secondReference) {
        const u32 o = w.object(OBJECT_NUM, 2, 84, "FLightTiny");
        mfx::Writer::Member a{"ReferenceFunction", 2, 7, 1, 1, 0};
        a.value = w.stringValue({"FLight"});
        mfx::Writer::Member ret{"", 3, 3, 4, 1, 0};
        ret.nested = w.members({a});
        ret.nestedNum = 1;
        w.member(o + 56, ret);
    }
    if (options.lookupFunctions) {
        lookupFunction(w, lookupIndex(options), "FLookupSquare", 3, true, 0x80, 5, false, true);
        lookupFunction(w, lookupIndex(options) + 1, "FLookupLine", 1, false, 0, 6, true, false);
    }
    return w.finish();
}

// ---- Byte code ----

using plat::gfx::test::ConstantSpec;
using plat::gfx::test::ConstantTableBuilder;
using plat::gfx::test::ShaderAssembler;
using plat::gfx::test::TypeSpec;

inline TypeSpec floatVector(u16 columns = 4) { return TypeSpec{1, 3, 1, columns, 1, {}}; }
inline TypeSpec floatMatrix() { return TypeSpec{2, 3, 4, 4, 1, {}}; }
inline TypeSpec boolScalar() { return TypeSpec{0, 1, 1, 1, 1, {}}; }
inline TypeSpec sampler2D() { return TypeSpec{4, 12, 1, 1, 1, {}}; }

inline std::vector<u8> vertexCode(const std::vector<ConstantSpec>& constants) {
    using namespace plat::gfx::test;
    ConstantTableBuilder table;
    table.target("vs_3_0");
    for (const ConstantSpec& c : constants) table.add(c);
    return ShaderAssembler()
        .vertex(3, 0)
        .comment(ConstantTableBuilder::commentWords(table.build(0xFFFE0300u)))
        .op(OP_DCL, {0x80000000u, dst(REG_INPUT, 0)})
        .op(OP_DCL, {0x80000000u, dst(REG_TEXCOORD_OUT, 0)})
        .op(OP_MOV, {dst(REG_TEXCOORD_OUT, 0), src(REG_INPUT, 0)})
        .end()
        .bytes();
}

// A pixel shader writing oC0 and oC1 and, with `depth`, oDepth.
inline std::vector<u8> pixelCode(const std::vector<ConstantSpec>& constants, bool depth = true) {
    using namespace plat::gfx::test;
    ConstantTableBuilder table;
    table.target("ps_3_0");
    for (const ConstantSpec& c : constants) table.add(c);
    ShaderAssembler a;
    a.pixel(3, 0)
        .comment(ConstantTableBuilder::commentWords(table.build(0xFFFF0300u)))
        .def(0, 1.0f, 0.5f, 0.25f, 1.0f)
        .op(OP_MOV, {dst(REG_COLOR_OUT, 0), src(REG_CONST, 0)})
        .op(OP_MOV, {dst(REG_COLOR_OUT, 1), src(REG_CONST, 0)});
    if (depth) a.op(OP_MOV, {dst(REG_DEPTH_OUT, 0, 1), src(REG_CONST, 0)});
    return a.end().bytes();
}

// ---- The system over a data folder ----

// The data folder of the running test: a fatal error in a death test's
// child process removes it on the way out.
inline std::filesystem::path& currentDataFolder() {
    static std::filesystem::path path;
    return path;
}
inline void printFatal(const char* message, u32) {
    std::fprintf(stderr, "%s\n", message);
    std::error_code ec;
    if (!currentDataFolder().empty()) std::filesystem::remove_all(currentDataFolder(), ec);
}

// A fresh data folder for a resource manager: "resource" and "nativePC"
// below the test's temporary folder, made the engine's current folder.
// Fatal messages go to stderr; a death test's child process removes its
// folder when it dies.
class DataFolder {
public:
    void enter() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("sh_") + info->name() + "_" + std::to_string(::getpid());
        for (char& c : name) c = c == '/' ? '_' : c;
        mDir = std::filesystem::path(::testing::TempDir()) / name;
        std::filesystem::remove_all(mDir);
        std::filesystem::create_directories(mDir / "resource");
        std::filesystem::create_directories(mDir / "nativePC");
        currentDataFolder() = mDir;
        std::string engine = "C:" + mDir.string();
        for (char& c : engine) c = c == '/' ? '\\' : c;
        ZtFile::setCurrentDirectory(engine.c_str());
        gZtErrorHandler.setFatalCallback(&printFatal, 0);
    }
    void leave() {
        gZtErrorHandler.setFatalCallback(nullptr, 0);
        ZtFile::setCurrentDirectory("");
        std::error_code ec;
        std::filesystem::remove_all(mDir, ec);
        currentDataFolder().clear();
    }
    void write(const std::string& relative, const std::string& bytes) {
        const std::filesystem::path p = mDir / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    void writeEffect(const std::string& bytes) { write("resource/system/shader/ShaderPackage.mfx", bytes); }
    void writePackage(const std::string& name, const std::string& bytes) {
        write("nativePC/sc/DX9/" + name + ".spkg", bytes);
    }

    std::filesystem::path mDir;
};

// The shader system over a data folder on a headless device. Death tests
// of this fixture run in the threadsafe style (the resource manager's
// threads make a plain fork unsafe).
class ShaderSystemFixture : public drawtest::DeviceFixture {
public:
    void SetUp() override {
        DeviceFixture::SetUp();
        mFolder.enter();
        mDir = mFolder.mDir;
        mRes = new sResource();
        mRes->mForceBackGround = false;
    }
    void TearDown() override {
        delete mShader;
        mShader = nullptr;
        delete mRes;
        mFolder.leave();
        DeviceFixture::TearDown();
    }

    void write(const std::string& relative, const std::string& bytes) { mFolder.write(relative, bytes); }
    void writeEffect(const std::string& bytes) { mFolder.writeEffect(bytes); }
    void writePackage(const std::string& name, const std::string& bytes) { mFolder.writePackage(name, bytes); }
    sShader2* start() {
        mShader = new sShader2();
        return mShader;
    }
    // A copy of the default slots, as a draw state starts.
    std::vector<nDraw::Slot> defaults() const {
        return std::vector<nDraw::Slot>(mShader->mpDefaultSlot, mShader->mpDefaultSlot + cShaderTable::MAX_OBJECTS);
    }

    DataFolder mFolder;
    std::filesystem::path mDir;
    sResource* mRes = nullptr;
    sShader2* mShader = nullptr;
};

// A package whose record r (pixel output mask r + 1) is found by the given
// (key, check) pairs, one record per pair.
inline spkg::Package packageFor(const std::vector<std::pair<u32, u32>>& keys, u32 objectTag = 0) {
    spkg::Package p;
    p.vertexShaders = {{1u << 10, 0x51, plat::gfx::test::minimalVertexShader()}};
    p.pixelShaders = {{1u << 10, 0x52, plat::gfx::test::minimalPixelShader()}};
    p.layouts = {{}};
    p.objects = {objectTag};
    for (size_t r = 0; r < keys.size(); ++r) {
        spkg::Record rec;
        rec.mask = u32(r + 1);
        rec.objectNum = 1;
        p.records.push_back(rec);
        p.add(keys[r].first, keys[r].second, u32(r));
    }
    return p;
}

} // namespace shadertest
