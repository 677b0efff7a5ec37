#include "platform/gfx/ShaderCode.h"
#include "tests/platform/gfx/ShaderTokens.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace plat::gfx;
using namespace plat::gfx::test;

namespace {

const ShaderCodeError kNone = ShaderCodeError::None;

TypeSpec scalar(uint16_t type) { return TypeSpec{SHADER_CLASS_SCALAR, type, 1, 1, 1, {}}; }
TypeSpec vector(uint16_t type, uint16_t columns) { return TypeSpec{SHADER_CLASS_VECTOR, type, 1, columns, 1, {}}; }

// A pixel shader with a constant table of every register set and a
// structure, samplers and literal constants, writing oC0, oC1 and oDepth.
class ShaderCodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        TypeSpec light{SHADER_CLASS_STRUCT, 0, 1, 3, 1, {{"color", vector(SHADER_TYPE_FLOAT, 3)}, {"power", scalar(SHADER_TYPE_FLOAT)}}};
        mTable.creator("hand assembler 1.0")
            .target("ps_3_0")
            .add({"gTransform", 2, 0, 4, {SHADER_CLASS_MATRIX_COLUMNS, SHADER_TYPE_FLOAT, 4, 4, 1, {}}})
            .add({"gEnable", 0, 2, 1, scalar(SHADER_TYPE_BOOL)})
            .add({"gCount", 1, 1, 1, vector(SHADER_TYPE_INT, 4)})
            .add({"albedo__linear", 3, 3, 1, {SHADER_CLASS_OBJECT, SHADER_TYPE_SAMPLER2D, 1, 1, 1, {}}})
            .add({"gLights", 2, 4, 4, {SHADER_CLASS_STRUCT, 0, 1, 4, 2, light.members}})
            .add({"__size__albedo", 2, 220, 4, vector(SHADER_TYPE_FLOAT, 4)});
    }

    // The shader with `table` as its constant-table comment. Zero tokens
    // (no-operations) follow the table: a record read past the table's end
    // would find zeros there, which make a valid offset and type record.
    ShaderAssembler assemble(const std::vector<uint8_t>& table) const {
        ShaderAssembler a;
        a.pixel(3, 0)
            .comment(ConstantTableBuilder::commentWords(table))
            .op(OP_NOP, {})
            .op(OP_NOP, {})
            .op(OP_NOP, {})
            .op(OP_NOP, {})
            .op(OP_DCL, {0x80000005u, dst(REG_INPUT, 0)})
            .op(OP_DCL, {0x90000000u, dst(REG_SAMPLER, 3)})
            .def(10, -1.0f, 0.0f, 0.5f, 2.0f)
            .op(OP_TEXLD, {dst(REG_TEMP, 0), src(REG_INPUT, 0), src(REG_SAMPLER, 3)})
            .op(OP_MOV, {dst(REG_COLOR_OUT, 0), src(REG_TEMP, 0)})
            .op(OP_MOV, {dst(REG_COLOR_OUT, 1), src(REG_CONST, 10)})
            .op(OP_MOV, {dst(REG_DEPTH_OUT, 0, 1), src(REG_TEMP, 0)})
            .end();
        return a;
    }
    std::vector<uint8_t> table() { return mTable.build(0xFFFF0300u); }
    std::vector<uint8_t> code() { return assemble(table()).bytes(); }

    static ShaderCodeError constants(const std::vector<uint8_t>& bytes, std::vector<ShaderConstant>* out = nullptr) {
        ExactBytes exact(bytes);
        return readConstantTable(exact.data(), exact.size(), out);
    }

    ConstantTableBuilder mTable;
};

void put32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        (*bytes)[at + i] = uint8_t(value >> (8 * i));
}
void put16(std::vector<uint8_t>* bytes, size_t at, uint16_t value) {
    (*bytes)[at] = uint8_t(value);
    (*bytes)[at + 1] = uint8_t(value >> 8);
}

// ---------------------------------------------------------------------------
// Structure

TEST_F(ShaderCodeTest, ValidCodeReportsStageModelAndTokensUpToTheEnd) {
    ShaderAssembler a = assemble(table());
    std::vector<uint8_t> bytes = a.bytes();
    size_t tokens = a.tokens().size();
    // Bytes behind the end token (a partial token included) are not part of the code.
    bytes.insert(bytes.end(), {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02});
    for (size_t misalign : {0, 1, 3}) {
        ExactBytes exact(bytes, bytes.size(), misalign);
        ShaderCodeInfo info{};
        ASSERT_EQ(checkShaderCode(exact.data(), exact.size(), &info), kNone) << misalign;
        EXPECT_EQ(info.stage, ShaderStage::Pixel);
        EXPECT_EQ(info.major, 3u);
        EXPECT_EQ(info.minor, 0u);
        EXPECT_EQ(info.tokenCount, tokens);
    }
    std::vector<uint8_t> vs = minimalVertexShader();
    ShaderCodeInfo info{};
    ASSERT_EQ(checkShaderCode(vs.data(), vs.size(), &info), kNone);
    EXPECT_EQ(info.stage, ShaderStage::Vertex);
    EXPECT_EQ(info.tokenCount, vs.size() / 4);
    std::vector<uint8_t> ps = minimalPixelShader();
    EXPECT_EQ(checkShaderCode(ps.data(), ps.size(), nullptr), kNone);
}

TEST(ShaderCodeVersion, OnlyVertexAndPixelModelsTwoAndThreeAreTaken) {
    struct Case {
        uint32_t version;
        ShaderCodeError error;
        ShaderStage stage;
    } cases[] = {
        {0xFFFE0300u, kNone, ShaderStage::Vertex},
        {0xFFFE0200u, kNone, ShaderStage::Vertex},
        {0xFFFE0201u, kNone, ShaderStage::Vertex}, // 2.x
        {0xFFFF0300u, kNone, ShaderStage::Pixel},
        {0xFFFF0200u, kNone, ShaderStage::Pixel},
        {0xFFFF0201u, kNone, ShaderStage::Pixel},
        {0xFFFD0300u, ShaderCodeError::BadVersion, {}}, // neither vertex nor pixel
        {0x00000300u, ShaderCodeError::BadVersion, {}},
        {0x0000FFFFu, ShaderCodeError::BadVersion, {}}, // the end token first
        {0xFFFE0101u, ShaderCodeError::BadVersion, {}}, // model 1: no length fields
        {0xFFFF0104u, ShaderCodeError::BadVersion, {}},
        {0xFFFE03FFu, ShaderCodeError::BadVersion, {}}, // software model
        {0xFFFF0202u, ShaderCodeError::BadVersion, {}},
        {0xFFFF0301u, ShaderCodeError::BadVersion, {}},
        {0xFFFF0400u, ShaderCodeError::BadVersion, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = ShaderAssembler().raw(ShaderAssembler::VERSION, {c.version}).end().bytes();
        ExactBytes exact(bytes);
        ShaderCodeInfo info{};
        info.tokenCount = 99;
        EXPECT_EQ(checkShaderCode(exact.data(), exact.size(), &info), c.error) << std::hex << c.version;
        if (c.error == kNone) {
            EXPECT_EQ(info.stage, c.stage) << std::hex << c.version;
            EXPECT_EQ(info.major, (c.version >> 8) & 0xFF);
            EXPECT_EQ(info.minor, c.version & 0xFF);
            EXPECT_EQ(info.tokenCount, 2u);
        } else {
            EXPECT_EQ(info.tokenCount, 99u) << "info is written on success only";
        }
    }
}

// Every cut of the stream before its end fails, with the error of the item
// that the cut falls into.
TEST_F(ShaderCodeTest, EveryTruncationIsRefusedWithTheErrorOfTheCutItem) {
    ShaderAssembler a = assemble(table());
    std::vector<uint8_t> bytes = a.bytes();
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        size_t tokens = cut / 4;
        ShaderCodeError expected = ShaderCodeError::NoEndToken;
        if (cut < 8) {
            expected = ShaderCodeError::TooShort;
        } else {
            for (const ShaderAssembler::Item& item : a.items()) {
                if (tokens <= item.start)
                    break; // ran out where an item would start
                if (tokens < item.start + item.tokens) {
                    expected = item.kind == ShaderAssembler::COMMENT ? ShaderCodeError::BadComment
                                                                     : ShaderCodeError::BadInstruction;
                    break;
                }
            }
        }
        ExactBytes exact(bytes, cut);
        EXPECT_EQ(checkShaderCode(exact.data(), exact.size(), nullptr), expected) << "cut at byte " << cut;
        EXPECT_EQ(readConstantTable(exact.data(), exact.size(), nullptr), expected) << "cut at byte " << cut;
        EXPECT_EQ(readPixelShaderOutputs(exact.data(), exact.size(), nullptr), expected) << "cut at byte " << cut;
    }
    EXPECT_EQ(checkShaderCode(nullptr, 64, nullptr), ShaderCodeError::TooShort);
}

TEST(ShaderCodeInstructions, MalformedInstructionsAndCommentsAreRefused) {
    const uint32_t mov = OP_MOV | 2u << 24;
    const uint32_t r0 = dst(REG_TEMP, 0), c0 = src(REG_CONST, 0);
    struct Case {
        const char* what;
        std::vector<uint32_t> body;
        ShaderCodeError error;
    } cases[] = {
        {"a plain instruction", {mov, r0, c0}, kNone},
        {"extra tokens for relative addressing", {OP_MOV | 3u << 24, r0, c0 | 0x2000u, src(3, 0)}, kNone},
        {"no-parameter instruction", {OP_NOP}, kNone},
        {"literals with bit 31 set or clear", {OP_DEF | 5u << 24, dst(REG_CONST, 1), 0xBF800000u, 0, 0x3F800000u, 0}, kNone},
        {"an empty comment", {0xFFFEu}, kNone},
        {"model 1 opcode", {OP_TEXCOORD_1X | 1u << 24, r0}, ShaderCodeError::BadInstruction},
        {"unknown opcode", {200u | 2u << 24, r0, c0}, ShaderCodeError::BadInstruction},
        {"phase marker", {0xFFFDu}, ShaderCodeError::BadInstruction},
        {"fewer parameters than the opcode has", {OP_MOV | 1u << 24, r0}, ShaderCodeError::BadInstruction},
        {"define with too few values", {OP_DEF | 4u << 24, dst(REG_CONST, 1), 0, 0, 0}, ShaderCodeError::BadInstruction},
        {"define with too many values", {OP_DEF | 6u << 24, dst(REG_CONST, 1), 0, 0, 0, 0, 0}, ShaderCodeError::BadInstruction},
        {"define with a literal for its register", {OP_DEF | 5u << 24, 0, 0, 0, 0, 0}, ShaderCodeError::BadInstruction},
        {"parameter without bit 31", {mov, r0, 0x000000E4u}, ShaderCodeError::BadInstruction},
        {"instruction token with bit 31", {mov | 0x80000000u, r0, c0}, ShaderCodeError::BadInstruction},
        {"instruction longer than the code", {OP_MOV | 15u << 24, r0, c0}, ShaderCodeError::BadInstruction},
        {"comment longer than the code", {0xFFFEu | 0x7FFFu << 16, 1, 2}, ShaderCodeError::BadComment},
        {"comment token with bit 31", {0x8000FFFEu}, ShaderCodeError::BadComment},
    };
    for (const Case& c : cases) {
        ShaderAssembler a;
        a.pixel(3, 0).raw(ShaderAssembler::INSTRUCTION, c.body).end();
        std::vector<uint8_t> bytes = a.bytes();
        ExactBytes exact(bytes);
        EXPECT_EQ(checkShaderCode(exact.data(), exact.size(), nullptr), c.error) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Constant table

TEST_F(ShaderCodeTest, ConstantTableGivesEveryConstantInOrder) {
    std::vector<uint8_t> bytes = code();
    std::vector<ShaderConstant> list;
    ASSERT_EQ(constants(bytes, &list), kNone);
    struct Expected {
        const char* name;
        RegisterSet set;
        uint32_t index, count, typeClass, type, rows, columns, elements, members, bytes;
    } expected[] = {
        {"gTransform", RegisterSet::Float4, 0, 4, SHADER_CLASS_MATRIX_COLUMNS, SHADER_TYPE_FLOAT, 4, 4, 1, 0, 64},
        {"gEnable", RegisterSet::Bool, 2, 1, SHADER_CLASS_SCALAR, SHADER_TYPE_BOOL, 1, 1, 1, 0, 4},
        {"gCount", RegisterSet::Int4, 1, 1, SHADER_CLASS_VECTOR, SHADER_TYPE_INT, 1, 4, 1, 0, 16},
        {"albedo__linear", RegisterSet::Sampler, 3, 1, SHADER_CLASS_OBJECT, SHADER_TYPE_SAMPLER2D, 1, 1, 1, 0, 4},
        // Two elements of {float3 color; float power;}.
        {"gLights", RegisterSet::Float4, 4, 4, SHADER_CLASS_STRUCT, 0, 1, 4, 2, 2, 32},
        {"__size__albedo", RegisterSet::Float4, 220, 4, SHADER_CLASS_VECTOR, SHADER_TYPE_FLOAT, 1, 4, 1, 0, 16},
    };
    ASSERT_EQ(list.size(), std::size(expected));
    for (size_t i = 0; i < list.size(); ++i) {
        const ShaderConstant& c = list[i];
        const Expected& e = expected[i];
        EXPECT_EQ(c.name, e.name);
        EXPECT_EQ(c.registerSet, e.set) << e.name;
        EXPECT_EQ(c.registerIndex, e.index) << e.name;
        EXPECT_EQ(c.registerCount, e.count) << e.name;
        EXPECT_EQ(c.typeClass, e.typeClass) << e.name;
        EXPECT_EQ(c.type, e.type) << e.name;
        EXPECT_EQ(c.rows, e.rows) << e.name;
        EXPECT_EQ(c.columns, e.columns) << e.name;
        EXPECT_EQ(c.elements, e.elements) << e.name;
        EXPECT_EQ(c.structMembers, e.members) << e.name;
        EXPECT_EQ(c.bytes, e.bytes) << e.name;
    }
    const ShaderConstant* found = findShaderConstant(list, "gCount");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->registerSet, RegisterSet::Int4);
    EXPECT_EQ(findShaderConstant(list, "gCoun"), nullptr);

    ShaderConstantTable whole;
    ExactBytes exact(bytes);
    ASSERT_EQ(readConstantTableInfo(exact.data(), exact.size(), &whole), kNone);
    EXPECT_EQ(whole.creator, "hand assembler 1.0");
    EXPECT_EQ(whole.target, "ps_3_0");
    EXPECT_EQ(whole.version, 0xFFFF0300u);
    EXPECT_EQ(whole.flags, 0x100u);
    EXPECT_EQ(whole.constants.size(), list.size());
}

TEST_F(ShaderCodeTest, TableIsFoundBehindOtherCommentsAndItsAbsenceIsReported) {
    std::vector<uint32_t> other{fourcc("DBUG"), 1, 2, 3};
    std::vector<uint32_t> ctab = ConstantTableBuilder::commentWords(table());
    auto build = [&](bool withTable) {
        ShaderAssembler a;
        a.pixel(3, 0).comment(other).op(OP_MOV, {dst(REG_COLOR_OUT, 0), src(REG_TEMP, 0)});
        if (withTable)
            a.comment(ctab);
        return a.end().bytes();
    };
    std::vector<ShaderConstant> list;
    EXPECT_EQ(constants(build(true), &list), kNone);
    EXPECT_EQ(list.size(), 6u);

    std::vector<uint8_t> none = build(false);
    list.resize(3);
    EXPECT_EQ(checkShaderCode(none.data(), none.size(), nullptr), kNone);
    EXPECT_EQ(constants(none, &list), ShaderCodeError::NoConstantTable);
    EXPECT_TRUE(list.empty());
    std::vector<uint8_t> bare = minimalPixelShader();
    EXPECT_EQ(constants(bare), ShaderCodeError::NoConstantTable);
}

// The table cut short at every token (the comment length cut with it, so the
// code around it stays well formed): each cut loses a field or a terminator.
TEST_F(ShaderCodeTest, EveryTruncationOfTheTableIsRefused) {
    std::vector<uint8_t> full = table();
    for (size_t keep = 0; keep < full.size(); keep += 4) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + keep);
        std::vector<uint8_t> bytes = assemble(cut).bytes();
        std::vector<ShaderConstant> list;
        ASSERT_EQ(checkShaderCode(bytes.data(), bytes.size(), nullptr), kNone) << keep;
        EXPECT_EQ(constants(bytes, &list), ShaderCodeError::BadConstantTable) << "table cut to " << keep << " bytes";
        EXPECT_TRUE(list.empty());
    }
    EXPECT_EQ(constants(assemble(full).bytes()), kNone);
}

TEST_F(ShaderCodeTest, OffsetsCountsAndRegistersOutsideTheTableAreRefused) {
    std::vector<uint8_t> base = table();
    const auto fields = mTable.fields();
    const uint32_t size = uint32_t(base.size());
    const ConstantTableBuilder::ConstantFields& first = fields[0];
    const ConstantTableBuilder::ConstantFields& lights = fields[4];
    const size_t lightsMember = lights.firstMember; // name, then type offset
    struct Write {
        size_t field;
        int width; // 2 or 4 bytes
        uint32_t value;
    };
    struct Case {
        const char* what;
        std::vector<Write> writes;
        ShaderCodeError error;
    } cases[] = {
        {"header size below the header", {{ConstantTableBuilder::kSizeField, 4, 27}}, ShaderCodeError::BadConstantTable},
        {"header size past the table", {{ConstantTableBuilder::kSizeField, 4, size + 1}}, ShaderCodeError::BadConstantTable},
        {"creator at the end", {{ConstantTableBuilder::kCreatorField, 4, size}}, ShaderCodeError::BadConstantTable},
        {"target far past the end", {{ConstantTableBuilder::kTargetField, 4, 0xFFFFFFF0u}}, ShaderCodeError::BadConstantTable},
        {"constant records past the end", {{ConstantTableBuilder::kConstantInfoField, 4, size - 19}}, ShaderCodeError::BadConstantTable},
        {"count whose records overflow 32 bits", {{ConstantTableBuilder::kConstantCountField, 4, 0xCCCCCCCDu}}, ShaderCodeError::BadConstantTable},
        {"count one past the table", {{ConstantTableBuilder::kConstantCountField, 4, (size - 28) / 20 + 1}}, ShaderCodeError::BadConstantTable},
        {"name at the end", {{first.name, 4, size}}, ShaderCodeError::BadConstantTable},
        {"type record at the end", {{first.typeInfo, 4, size}}, ShaderCodeError::BadConstantTable},
        {"type record straddling the end", {{first.typeInfo, 4, size - 15}}, ShaderCodeError::BadConstantTable},
        {"default value past the end", {{first.defaultValue, 4, size}}, ShaderCodeError::BadConstantTable},
        {"default value inside the table", {{first.defaultValue, 4, size - 4}}, kNone},
        {"register set 4 with no registers", {{first.registerSet, 2, 4}, {first.registerIndex, 2, 0}, {first.registerCount, 2, 0}}, ShaderCodeError::BadConstantTable},
        {"no registers", {{first.registerIndex, 2, 0}, {first.registerCount, 2, 0}}, kNone},
        {"float registers past 224", {{first.registerIndex, 2, 221}}, ShaderCodeError::BadConstantTable},
        {"float registers up to 224", {{first.registerIndex, 2, 220}}, kNone},
        // (A zero version word makes the table header read as a plain type
        // record, so only the bounds check refuses these member records.)
        {"member records at the end", {{lights.memberInfo, 4, size}, {ConstantTableBuilder::kVersionField, 4, 0}}, ShaderCodeError::BadConstantTable},
        {"member records straddling the end", {{lights.memberInfo, 4, size - 15}}, ShaderCodeError::BadConstantTable},
        {"member name past the end", {{lightsMember, 4, 0xFFFFFFFFu}}, ShaderCodeError::BadConstantTable},
        {"member type past the end", {{lightsMember + 4, 4, size - 8}}, ShaderCodeError::BadConstantTable},
        {"structure that contains itself", {{lightsMember + 4, 4, uint32_t(lights.typeRecord)}}, ShaderCodeError::BadConstantTable},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> t = base;
        for (const Write& w : c.writes) {
            if (w.width == 2)
                put16(&t, w.field, uint16_t(w.value));
            else
                put32(&t, w.field, w.value);
        }
        std::vector<ShaderConstant> list;
        EXPECT_EQ(constants(assemble(t).bytes(), &list), c.error) << c.what;
        EXPECT_EQ(list.empty(), c.error != kNone) << c.what;
    }
}

// Structure types that share their member types: eight levels of eight
// members each name the same next level, so a walk of every path visits
// millions of records though the table is small. Such a table is refused.
TEST(ShaderCodeConstants, SharedStructureTypesCannotMultiplyTheWork) {
    const size_t levels = 8, members = 8;
    const size_t typeAt = 48, memberAt = typeAt + 16 * levels, textAt = memberAt + 8 * members * (levels - 1);
    std::vector<uint8_t> t(textAt, 0);
    const char texts[] = "big\0c\0ps_3_0\0"; // name at +0, creator at +4, target at +6
    t.insert(t.end(), texts, texts + sizeof(texts));
    while (t.size() % 4)
        t.push_back(0);
    put32(&t, 0, 28);
    put32(&t, 4, uint32_t(textAt + 4));
    put32(&t, 12, 1);
    put32(&t, 16, 28);
    put32(&t, 24, uint32_t(textAt + 6));
    put32(&t, 28, uint32_t(textAt)); // the constant: float registers 0-3
    put16(&t, 32, 2);
    put16(&t, 36, 4);
    put32(&t, 40, uint32_t(typeAt));
    for (size_t level = 0; level < levels; ++level) {
        size_t type = typeAt + 16 * level;
        bool last = level + 1 == levels;
        put16(&t, type + 0, last ? SHADER_CLASS_SCALAR : SHADER_CLASS_STRUCT);
        put16(&t, type + 2, last ? uint16_t(SHADER_TYPE_FLOAT) : uint16_t(0));
        put16(&t, type + 4, 1);
        put16(&t, type + 6, 1);
        put16(&t, type + 8, 1);
        if (last)
            continue;
        size_t list = memberAt + 8 * members * level;
        put16(&t, type + 10, uint16_t(members));
        put32(&t, type + 12, uint32_t(list));
        for (size_t m = 0; m < members; ++m) {
            put32(&t, list + 8 * m, uint32_t(textAt));
            put32(&t, list + 8 * m + 4, uint32_t(type + 16));
        }
    }
    std::vector<uint8_t> bytes = ShaderAssembler().pixel(3, 0).comment(ConstantTableBuilder::commentWords(t)).end().bytes();
    ExactBytes exact(bytes);
    EXPECT_EQ(readConstantTable(exact.data(), exact.size(), nullptr), ShaderCodeError::BadConstantTable);

    // Two levels of the same shape are an ordinary structure.
    put16(&t, typeAt + 16 * 2, SHADER_CLASS_SCALAR);
    put16(&t, typeAt + 16 * 2 + 10, 0);
    bytes = ShaderAssembler().pixel(3, 0).comment(ConstantTableBuilder::commentWords(t)).end().bytes();
    std::vector<ShaderConstant> list;
    ASSERT_EQ(readConstantTable(bytes.data(), bytes.size(), &list), kNone);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "big");
    EXPECT_EQ(list[0].bytes, 4u * members * members);
}

TEST(ShaderCodeConstants, RegisterFilesDependOnTheStage) {
    struct Case {
        bool vertex;
        uint16_t set, index, count;
        ShaderCodeError error;
    } cases[] = {
        {true, 2, 252, 4, kNone},
        {false, 2, 252, 4, ShaderCodeError::BadConstantTable},
        {true, 3, 3, 1, kNone},
        {true, 3, 4, 1, ShaderCodeError::BadConstantTable},
        {false, 3, 15, 1, kNone},
        {false, 3, 16, 1, ShaderCodeError::BadConstantTable},
        {true, 1, 15, 1, kNone},
        {false, 1, 15, 2, ShaderCodeError::BadConstantTable},
        {false, 0, 0, 16, kNone},
        {true, 0, 1, 16, ShaderCodeError::BadConstantTable},
    };
    for (const Case& c : cases) {
        ConstantTableBuilder builder;
        builder.target(c.vertex ? "vs_3_0" : "ps_3_0").add({"x", c.set, c.index, c.count, scalar(SHADER_TYPE_FLOAT)});
        ShaderAssembler a;
        if (c.vertex)
            a.vertex(3, 0);
        else
            a.pixel(3, 0);
        std::vector<uint8_t> bytes = a.comment(ConstantTableBuilder::commentWords(builder.build(0))).end().bytes();
        ExactBytes exact(bytes);
        EXPECT_EQ(readConstantTable(exact.data(), exact.size(), nullptr), c.error)
            << (c.vertex ? "vertex" : "pixel") << " set " << c.set << " " << c.index << "+" << c.count;
    }
}

TEST_F(ShaderCodeTest, NameWithoutTerminatorIsRefused) {
    EXPECT_EQ(constants(assemble(mTable.unterminatedLastName().build(0xFFFF0300u)).bytes()),
              ShaderCodeError::BadConstantTable);
}

// ---------------------------------------------------------------------------
// Pixel shader outputs

TEST_F(ShaderCodeTest, OutputsOfColourAndDepthRegisters) {
    std::vector<ShaderOutput> outputs;
    std::vector<uint8_t> bytes = code();
    ExactBytes exact(bytes);
    ASSERT_EQ(readPixelShaderOutputs(exact.data(), exact.size(), &outputs), kNone);
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(outputs[0].usage, OutputUsage::Color);
    EXPECT_EQ(outputs[0].index, 0u);
    EXPECT_EQ(outputs[1].usage, OutputUsage::Color);
    EXPECT_EQ(outputs[1].index, 1u);
    EXPECT_EQ(outputs[2].usage, OutputUsage::Depth);
    EXPECT_EQ(outputs[2].index, 0u);
}

TEST(ShaderCodeOutputs, WrittenOutputRegistersInEveryPixelModel) {
    const uint32_t t0 = src(REG_TEMP, 0);
    const uint32_t oC0 = dst(REG_COLOR_OUT, 0), oC1 = dst(REG_COLOR_OUT, 1), oC3 = dst(REG_COLOR_OUT, 3);
    const uint32_t oDepth = dst(REG_DEPTH_OUT, 0, 1);
    // Outputs as (usage << 8 | index), in the order they are reported.
    struct Case {
        const char* what;
        uint32_t major, minor;
        std::vector<std::vector<uint32_t>> instructions;
        ShaderCodeError error;
        std::vector<uint32_t> outputs;
    } cases[] = {
        {"nothing written", 3, 0, {{OP_NOP}}, kNone, {}},
        {"oC1 then oC0, written twice", 3, 0,
         {{OP_MOV | 2u << 24, oC1, t0}, {OP_MOV | 2u << 24, oC0, t0}, {OP_ADD | 3u << 24, oC1, t0, t0}},
         kNone, {10u << 8 | 0, 10u << 8 | 1}},
        {"ps_2_0 with oC0, oC1 and oDepth", 2, 0,
         {{OP_MOV | 2u << 24, oDepth, t0}, {OP_MOV | 2u << 24, oC0, t0}, {OP_MAD | 4u << 24, oC1, t0, t0, t0}},
         kNone, {10u << 8 | 0, 10u << 8 | 1, 12u << 8 | 0}},
        {"ps_2_x with oC3", 2, 1, {{OP_MOV | 2u << 24, oC3, t0}}, kNone, {10u << 8 | 3}},
        {"a colour register read, not written", 3, 0, {{OP_MOV | 2u << 24, dst(REG_TEMP, 1), src(REG_COLOR_OUT, 0)}}, kNone, {}},
        {"a texkill operand", 3, 0, {{OP_TEXKILL | 1u << 24, dst(REG_COLOR_OUT, 0)}}, kNone, {}},
        {"oC4", 3, 0, {{OP_MOV | 2u << 24, dst(REG_COLOR_OUT, 4), t0}}, ShaderCodeError::BadInstruction, {}},
        {"a second depth register", 3, 0, {{OP_MOV | 2u << 24, dst(REG_DEPTH_OUT, 1), t0}}, ShaderCodeError::BadInstruction, {}},
    };
    for (const Case& c : cases) {
        ShaderAssembler a;
        a.pixel(c.major, c.minor);
        for (const std::vector<uint32_t>& instruction : c.instructions)
            a.raw(ShaderAssembler::INSTRUCTION, instruction);
        std::vector<uint8_t> bytes = a.end().bytes();
        ExactBytes exact(bytes);
        std::vector<ShaderOutput> outputs{{OutputUsage::Depth, 7}};
        ASSERT_EQ(readPixelShaderOutputs(exact.data(), exact.size(), &outputs), c.error) << c.what;
        std::vector<uint32_t> got;
        for (const ShaderOutput& o : outputs)
            got.push_back(uint32_t(o.usage) << 8 | o.index);
        EXPECT_EQ(got, c.outputs) << c.what;
    }
}

TEST(ShaderCodeOutputs, VertexShaderHasNoPixelOutputs) {
    std::vector<uint8_t> vs = minimalVertexShader();
    std::vector<ShaderOutput> outputs;
    EXPECT_EQ(readPixelShaderOutputs(vs.data(), vs.size(), &outputs), ShaderCodeError::BadVersion);
    EXPECT_TRUE(outputs.empty());
}

TEST(ShaderCodeErrors, EveryErrorHasAName) {
    EXPECT_STREQ(shaderCodeErrorName(ShaderCodeError::None), "None");
    EXPECT_STREQ(shaderCodeErrorName(ShaderCodeError::NoConstantTable), "NoConstantTable");
    EXPECT_STREQ(shaderCodeErrorName(ShaderCodeError(99)), "Unknown");
}

} // namespace
