#pragma once
// Hand assembly of shader byte code for tests.
//
// ShaderAssembler writes the token stream (version, instructions with their
// length field, comments, end) and remembers where each item starts, so a
// test can cut the stream at any byte and know which item it cut.
// ConstantTableBuilder lays out a constant table (header, constant records,
// type records, member records, then the texts) and remembers the byte
// offset of every field, so a test can overwrite one field. ExactBytes puts
// code into an allocation of exactly its size, so that AddressSanitizer sees
// any read past it.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace plat::gfx::test {

// Register types of parameter tokens.
enum RegisterType : uint32_t {
    REG_TEMP = 0,
    REG_INPUT = 1,
    REG_CONST = 2,
    REG_TEXCOORD_OUT = 6,
    REG_COLOR_OUT = 8,
    REG_DEPTH_OUT = 9,
    REG_SAMPLER = 10,
};

// Opcodes used by the tests.
enum Opcode : uint32_t {
    OP_NOP = 0,
    OP_MOV = 1,
    OP_ADD = 2,
    OP_MAD = 4,
    OP_DCL = 31,
    OP_TEXCOORD_1X = 64, // a model 1 opcode
    OP_TEXKILL = 65,
    OP_TEXLD = 66,
    OP_DEF = 81,
};

// A parameter token: bit 31 set, the register type split over bits 28-30
// (low three bits) and 11-12 (high two bits), the register number in bits
// 0-10 and `control` (write mask or swizzle) in bits 16-23.
inline uint32_t parameter(uint32_t type, uint32_t number, uint32_t control) {
    return 0x80000000u | (type & 7) << 28 | (type & 0x18) << 8 | (control & 0xFF) << 16 | (number & 0x7FF);
}
inline uint32_t dst(uint32_t type, uint32_t number, uint32_t mask = 0xF) { return parameter(type, number, mask); }
inline uint32_t src(uint32_t type, uint32_t number) { return parameter(type, number, 0xE4); }

inline uint32_t fourcc(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

class ShaderAssembler {
public:
    enum Kind { VERSION, INSTRUCTION, COMMENT, END };
    struct Item {
        Kind kind;
        size_t start; // token index
        size_t tokens; // with the leading token
    };

    ShaderAssembler& vertex(uint32_t major, uint32_t minor) { return raw(VERSION, {0xFFFE0000u | major << 8 | minor}); }
    ShaderAssembler& pixel(uint32_t major, uint32_t minor) { return raw(VERSION, {0xFFFF0000u | major << 8 | minor}); }
    // An instruction whose length field counts its parameters.
    ShaderAssembler& op(uint32_t opcode, std::initializer_list<uint32_t> parameters) {
        std::vector<uint32_t> t{opcode | uint32_t(parameters.size()) << 24};
        t.insert(t.end(), parameters);
        return raw(INSTRUCTION, t);
    }
    ShaderAssembler& def(uint32_t reg, float x, float y, float z, float w) {
        uint32_t v[4];
        float f[4] = {x, y, z, w};
        std::memcpy(v, f, sizeof(v));
        return op(OP_DEF, {dst(REG_CONST, reg), v[0], v[1], v[2], v[3]});
    }
    ShaderAssembler& comment(const std::vector<uint32_t>& words) {
        std::vector<uint32_t> t{0xFFFEu | uint32_t(words.size()) << 16};
        t.insert(t.end(), words.begin(), words.end());
        return raw(COMMENT, t);
    }
    ShaderAssembler& end() { return raw(END, {0x0000FFFFu}); }
    // Tokens as given, recorded as one item of `kind`.
    ShaderAssembler& raw(Kind kind, const std::vector<uint32_t>& t) {
        mItems.push_back({kind, mTokens.size(), t.size()});
        mTokens.insert(mTokens.end(), t.begin(), t.end());
        return *this;
    }

    const std::vector<uint32_t>& tokens() const { return mTokens; }
    const std::vector<Item>& items() const { return mItems; }
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> b;
        for (uint32_t t : mTokens)
            for (int i = 0; i < 4; ++i)
                b.push_back(uint8_t(t >> (8 * i)));
        return b;
    }

private:
    std::vector<uint32_t> mTokens;
    std::vector<Item> mItems;
};

// Type of a constant or a structure member.
struct TypeMember;
struct TypeSpec {
    uint16_t typeClass = 0, type = 3, rows = 1, columns = 1, elements = 1;
    std::vector<TypeMember> members;
};
struct TypeMember {
    std::string name;
    TypeSpec type;
};

struct ConstantSpec {
    std::string name;
    uint16_t registerSet, registerIndex, registerCount;
    TypeSpec type;
};

class ConstantTableBuilder {
public:
    // Byte offsets of the fields of one constant, inside the table.
    struct ConstantFields {
        size_t name, registerSet, registerIndex, registerCount, typeInfo, defaultValue;
        size_t typeRecord; // where its type record lies
        size_t memberInfo; // member-info field of that type record
        size_t firstMember; // first member record (name, then type offset), if any
    };
    static constexpr size_t kSizeField = 0, kCreatorField = 4, kVersionField = 8, kConstantCountField = 12,
                            kConstantInfoField = 16, kTargetField = 24;

    ConstantTableBuilder& creator(std::string text) { mCreator = std::move(text); return *this; }
    ConstantTableBuilder& target(std::string text) { mTarget = std::move(text); return *this; }
    ConstantTableBuilder& add(ConstantSpec constant) { mConstants.push_back(std::move(constant)); return *this; }
    // Leaves the terminator off the last text (the last constant's name) and
    // pads with non-zero bytes.
    ConstantTableBuilder& unterminatedLastName() { mUnterminated = true; return *this; }

    // The table bytes, a whole number of tokens, behind "CTAB".
    std::vector<uint8_t> build(uint32_t version) {
        mBytes.assign(28 + 20 * mConstants.size(), 0);
        mFields.clear();
        std::vector<std::pair<size_t, std::string>> texts; // (field, text) filled in last
        put32(0, 28);
        texts.push_back({kCreatorField, mCreator});
        put32(8, version);
        put32(12, uint32_t(mConstants.size()));
        put32(16, 28);
        put32(20, 0x100);
        texts.push_back({kTargetField, mTarget});
        for (size_t i = 0; i < mConstants.size(); ++i) {
            const ConstantSpec& c = mConstants[i];
            size_t base = 28 + 20 * i;
            ConstantFields f{base, base + 4, base + 6, base + 8, base + 12, base + 16, 0, 0, 0};
            put16(base + 4, c.registerSet);
            put16(base + 6, c.registerIndex);
            put16(base + 8, c.registerCount);
            f.typeRecord = addType(c.type, &texts, &f.firstMember);
            f.memberInfo = f.typeRecord + 12;
            put32(base + 12, uint32_t(f.typeRecord));
            mFields.push_back(f);
        }
        for (size_t i = 0; i < mConstants.size(); ++i)
            texts.push_back({mFields[i].name, mConstants[i].name});
        for (size_t i = 0; i < texts.size(); ++i) {
            put32(texts[i].first, uint32_t(mBytes.size()));
            mBytes.insert(mBytes.end(), texts[i].second.begin(), texts[i].second.end());
            bool last = i + 1 == texts.size();
            if (!(last && mUnterminated))
                mBytes.push_back(0);
        }
        while (mBytes.size() % 4)
            mBytes.push_back(mUnterminated ? 'x' : 0);
        return mBytes;
    }
    const std::vector<ConstantFields>& fields() const { return mFields; }

    // "CTAB" and the table as comment words.
    static std::vector<uint32_t> commentWords(const std::vector<uint8_t>& table) {
        std::vector<uint32_t> words{fourcc("CTAB")};
        for (size_t i = 0; i + 3 < table.size(); i += 4)
            words.push_back(uint32_t(table[i]) | uint32_t(table[i + 1]) << 8 | uint32_t(table[i + 2]) << 16 |
                            uint32_t(table[i + 3]) << 24);
        return words;
    }

private:
    size_t addType(const TypeSpec& t, std::vector<std::pair<size_t, std::string>>* texts, size_t* firstMember) {
        size_t at = mBytes.size();
        mBytes.resize(at + 16, 0);
        put16(at + 0, t.typeClass);
        put16(at + 2, t.type);
        put16(at + 4, t.rows);
        put16(at + 6, t.columns);
        put16(at + 8, t.elements);
        put16(at + 10, uint16_t(t.members.size()));
        if (t.members.empty())
            return at;
        size_t members = mBytes.size();
        mBytes.resize(members + 8 * t.members.size(), 0);
        put32(at + 12, uint32_t(members));
        if (firstMember)
            *firstMember = members;
        for (size_t i = 0; i < t.members.size(); ++i) {
            texts->push_back({members + 8 * i, t.members[i].name});
            size_t inner = addType(t.members[i].type, texts, nullptr);
            put32(members + 8 * i + 4, uint32_t(inner));
        }
        return at;
    }
    void put16(size_t at, uint16_t v) {
        mBytes[at] = uint8_t(v);
        mBytes[at + 1] = uint8_t(v >> 8);
    }
    void put32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            mBytes[at + i] = uint8_t(v >> (8 * i));
    }

    std::string mCreator = "hand assembler";
    std::string mTarget = "ps_3_0";
    std::vector<ConstantSpec> mConstants;
    std::vector<ConstantFields> mFields;
    std::vector<uint8_t> mBytes;
    bool mUnterminated = false;
};

// Bytes in an allocation of exactly their size, placed `misalign` bytes into
// it so that tokens are not 4-byte aligned when misalign is not a multiple of 4.
class ExactBytes {
public:
    explicit ExactBytes(const std::vector<uint8_t>& bytes, size_t count, size_t misalign = 0)
        : mSize(count), mStorage(new uint8_t[misalign + count]), mData(mStorage.get() + misalign) {
        if (count)
            std::memcpy(mData, bytes.data(), count);
    }
    explicit ExactBytes(const std::vector<uint8_t>& bytes) : ExactBytes(bytes, bytes.size()) {}
    const void* data() const { return mData; }
    size_t size() const { return mSize; }

private:
    size_t mSize;
    std::unique_ptr<uint8_t[]> mStorage;
    uint8_t* mData;
};

// Small complete shaders for device tests: a vertex shader that passes its
// position through, and a pixel shader that writes one colour.
inline std::vector<uint8_t> minimalVertexShader() {
    return ShaderAssembler()
        .vertex(3, 0)
        .op(OP_DCL, {0x80000000u, dst(REG_INPUT, 0)})
        .op(OP_DCL, {0x80000000u, dst(REG_TEXCOORD_OUT, 0)})
        .op(OP_MOV, {dst(REG_TEXCOORD_OUT, 0), src(REG_INPUT, 0)})
        .end()
        .bytes();
}
inline std::vector<uint8_t> minimalPixelShader() {
    return ShaderAssembler()
        .pixel(3, 0)
        .def(0, 1.0f, 0.5f, 0.25f, 1.0f)
        .op(OP_MOV, {dst(REG_COLOR_OUT, 0), src(REG_CONST, 0)})
        .end()
        .bytes();
}

} // namespace plat::gfx::test
