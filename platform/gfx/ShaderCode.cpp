#include "platform/gfx/ShaderCode.h"

#include <cstring>

namespace plat::gfx {

namespace {

constexpr uint32_t kEndToken = 0x0000FFFFu;
constexpr uint32_t kCommentOpcode = 0xFFFEu;
constexpr uint32_t kVertexVersionTag = 0xFFFEu;
constexpr uint32_t kPixelVersionTag = 0xFFFFu;
constexpr uint32_t kParameterBit = 0x80000000u;
// "CTAB" as a little-endian token.
constexpr uint32_t kConstantTableTag = uint32_t('C') | uint32_t('T') << 8 | uint32_t('A') << 16 | uint32_t('B') << 24;

// Register types of destination parameters.
constexpr uint32_t kRegisterColorOut = 8;
constexpr uint32_t kRegisterDepthOut = 9;
constexpr uint32_t kMaxColorOutputs = 4;

// Sizes of the constant table's records, in bytes.
constexpr size_t kTableHeaderBytes = 28;
constexpr size_t kConstantInfoBytes = 20;
constexpr size_t kTypeInfoBytes = 16;
constexpr size_t kMemberInfoBytes = 8;
// Structure types may nest (and, in hostile data, refer to themselves): the
// walk stops at this depth and after this many type records per table.
constexpr uint32_t kMaxTypeDepth = 16;
constexpr uint32_t kTypeVisitBudget = 1u << 16;

uint32_t readLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t readLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Tokens of a byte-code block; the count covers whole tokens only.
struct Tokens {
    const uint8_t* bytes;
    size_t count;
    uint32_t operator[](size_t i) const { return readLe32(bytes + i * 4); }
};

// What the checker knows of an opcode of shader models 2 and 3.
enum OpFlags : uint8_t {
    OP_WRITES = 1,  // the first parameter is a destination register that is written
    OP_LITERAL = 2, // a destination followed by literal values: the length is exact
};
struct OpInfo {
    uint8_t params; // parameter tokens without relative addressing or predicate
    uint8_t flags;
};

// Null for an opcode that is not part of shader models 2 and 3.
const OpInfo* opcodeInfo(uint32_t opcode) {
    static constexpr OpInfo kNone{0, 0};
    static constexpr OpInfo kDest2{2, OP_WRITES};
    static constexpr OpInfo kDest3{3, OP_WRITES};
    static constexpr OpInfo kDest4{4, OP_WRITES};
    static constexpr OpInfo kDest5{5, OP_WRITES};
    static constexpr OpInfo kFlow1{1, 0};
    static constexpr OpInfo kFlow2{2, 0};
    static constexpr OpInfo kDefine2{2, OP_LITERAL};
    static constexpr OpInfo kDefine5{5, OP_LITERAL};
    switch (opcode) {
    case 0:  // nop
    case 28: // ret
    case 29: // endloop
    case 39: // endrep
    case 42: // else
    case 43: // endif
    case 44: // break
        return &kNone;
    case 1:  // mov
    case 6:  // rcp
    case 7:  // rsq
    case 14: // exp
    case 15: // log
    case 16: // lit
    case 19: // frc
    case 34: // sgn (lower bound; its scratch sources vary by model)
    case 35: // abs
    case 36: // nrm
    case 37: // sincos (lower bound; model 2 adds two sources)
    case 46: // mova
    case 78: // expp
    case 79: // logp
    case 91: // dsx
    case 92: // dsy
        return &kDest2;
    case 2:  // add
    case 3:  // sub
    case 5:  // mul
    case 8:  // dp3
    case 9:  // dp4
    case 10: // min
    case 11: // max
    case 12: // slt
    case 13: // sge
    case 17: // dst
    case 20: // m4x4
    case 21: // m4x3
    case 22: // m3x4
    case 23: // m3x3
    case 24: // m3x2
    case 32: // pow
    case 33: // crs
    case 66: // texld
    case 94: // setp
    case 95: // texldl
        return &kDest3;
    case 4:  // mad
    case 18: // lrp
    case 88: // cmp
    case 90: // dp2add
        return &kDest4;
    case 93: // texldd
        return &kDest5;
    case 25: // call
    case 30: // label
    case 38: // rep
    case 40: // if
    case 65: // texkill
    case 96: // break_pred
        return &kFlow1;
    case 26: // callnz
    case 27: // loop
    case 31: // dcl: usage token and the declared register, which is not written
    case 41: // if_comp
    case 45: // break_comp
        return &kFlow2;
    case 47: // defb
        return &kDefine2;
    case 48: // defi
    case 81: // def
        return &kDefine5;
    default:
        return nullptr;
    }
}

bool readModel(uint32_t version, ShaderCodeInfo* info) {
    uint32_t tag = version >> 16;
    if (tag == kVertexVersionTag)
        info->stage = ShaderStage::Vertex;
    else if (tag == kPixelVersionTag)
        info->stage = ShaderStage::Pixel;
    else
        return false;
    info->major = (version >> 8) & 0xFF;
    info->minor = version & 0xFF;
    return (info->major == 2 && info->minor <= 1) || (info->major == 3 && info->minor == 0);
}

size_t commentLength(uint32_t token) { return (token >> 16) & 0x7FFF; }
size_t instructionLength(uint32_t token) { return (token >> 24) & 0xF; }
bool isComment(uint32_t token) { return (token & 0xFFFF) == kCommentOpcode; }

ShaderCodeError checkInstruction(const Tokens& tokens, size_t pos) {
    uint32_t token = tokens[pos];
    if (token & kParameterBit)
        return ShaderCodeError::BadInstruction;
    const OpInfo* op = opcodeInfo(token & 0xFFFF);
    if (!op)
        return ShaderCodeError::BadInstruction;
    size_t length = instructionLength(token);
    if (length > tokens.count - pos - 1)
        return ShaderCodeError::BadInstruction;
    if ((op->flags & OP_LITERAL) ? length != op->params : length < op->params)
        return ShaderCodeError::BadInstruction;
    // Parameter tokens carry bit 31; the literal values of a define do not.
    size_t parameters = (op->flags & OP_LITERAL) ? 1 : length;
    for (size_t i = 1; i <= parameters; ++i)
        if (!(tokens[pos + i] & kParameterBit))
            return ShaderCodeError::BadInstruction;
    return ShaderCodeError::None;
}

ShaderCodeError check(const void* code, size_t length, Tokens* tokens, ShaderCodeInfo* info) {
    if (!code || length < 8)
        return ShaderCodeError::TooShort;
    *tokens = Tokens{static_cast<const uint8_t*>(code), length / 4};
    if (!readModel((*tokens)[0], info))
        return ShaderCodeError::BadVersion;
    size_t pos = 1;
    while (pos < tokens->count) {
        uint32_t token = (*tokens)[pos];
        if (token == kEndToken) {
            info->tokenCount = pos + 1;
            return ShaderCodeError::None;
        }
        if (isComment(token)) {
            if ((token & kParameterBit) || commentLength(token) > tokens->count - pos - 1)
                return ShaderCodeError::BadComment;
            pos += 1 + commentLength(token);
            continue;
        }
        ShaderCodeError error = checkInstruction(*tokens, pos);
        if (error != ShaderCodeError::None)
            return error;
        pos += 1 + instructionLength(token);
    }
    return ShaderCodeError::NoEndToken;
}

// Steps over the items of checked code, from behind the version token up to
// the end token.
template <class Visit>
ShaderCodeError forEachItem(const Tokens& tokens, const ShaderCodeInfo& info, Visit visit) {
    size_t pos = 1;
    while (pos + 1 < info.tokenCount) {
        uint32_t token = tokens[pos];
        bool comment = isComment(token);
        size_t length = comment ? commentLength(token) : instructionLength(token);
        ShaderCodeError error = visit(pos, comment, length);
        if (error != ShaderCodeError::None)
            return error;
        pos += 1 + length;
    }
    return ShaderCodeError::None;
}

// The bytes of a constant table: every read is checked against its size.
class TableReader {
public:
    TableReader(const uint8_t* bytes, size_t size) : mBytes(bytes), mSize(size) {}

    bool fits(uint64_t offset, uint64_t bytes) const { return offset <= mSize && bytes <= mSize - offset; }
    uint32_t u32(size_t offset) const { return readLe32(mBytes + offset); }
    uint16_t u16(size_t offset) const { return readLe16(mBytes + offset); }
    // A text that starts at `offset` and ends with a terminator inside the table.
    bool text(uint32_t offset, std::string* out) const {
        if (offset >= mSize)
            return false;
        const void* end = std::memchr(mBytes + offset, 0, mSize - offset);
        if (!end)
            return false;
        out->assign(reinterpret_cast<const char*>(mBytes + offset), static_cast<const uint8_t*>(end) - (mBytes + offset));
        return true;
    }
    bool textValid(uint32_t offset) const {
        return offset < mSize && std::memchr(mBytes + offset, 0, mSize - offset) != nullptr;
    }
    size_t size() const { return mSize; }

private:
    const uint8_t* mBytes;
    size_t mSize;
};

struct TypeRecord {
    uint32_t typeClass, type, rows, columns, elements, structMembers;
};

// Checks the type record at `offset` with its members and works out its data
// size in bytes.
bool readType(const TableReader& table, uint32_t offset, uint32_t depth, uint32_t* budget, TypeRecord* record,
              uint64_t* bytes) {
    if (depth > kMaxTypeDepth || *budget == 0 || !table.fits(offset, kTypeInfoBytes))
        return false;
    --*budget;
    record->typeClass = table.u16(offset + 0);
    record->type = table.u16(offset + 2);
    record->rows = table.u16(offset + 4);
    record->columns = table.u16(offset + 6);
    record->elements = table.u16(offset + 8);
    record->structMembers = table.u16(offset + 10);
    uint32_t memberInfo = table.u32(offset + 12);

    uint64_t memberBytes = 0;
    if (record->structMembers > 0) {
        if (!table.fits(memberInfo, uint64_t(record->structMembers) * kMemberInfoBytes))
            return false;
        for (uint32_t i = 0; i < record->structMembers; ++i) {
            size_t member = size_t(memberInfo) + size_t(i) * kMemberInfoBytes;
            if (!table.textValid(table.u32(member)))
                return false;
            uint32_t memberType = table.u32(member + 4);
            if (record->typeClass == SHADER_CLASS_STRUCT) {
                TypeRecord inner;
                uint64_t innerBytes = 0;
                if (!readType(table, memberType, depth + 1, budget, &inner, &innerBytes))
                    return false;
                memberBytes += innerBytes;
            } else if (!table.fits(memberType, kTypeInfoBytes)) {
                return false;
            }
        }
    }
    if (record->typeClass == SHADER_CLASS_STRUCT)
        *bytes = memberBytes * record->elements;
    else if (record->typeClass == SHADER_CLASS_OBJECT)
        *bytes = uint64_t(4) * record->elements;
    else
        *bytes = uint64_t(4) * record->rows * record->columns * record->elements;
    return *bytes <= UINT32_MAX;
}

uint32_t registerFileSize(ShaderStage stage, RegisterSet set) {
    bool vertex = stage == ShaderStage::Vertex;
    switch (set) {
    case RegisterSet::Bool:
    case RegisterSet::Int4:
        return 16;
    case RegisterSet::Float4:
        return vertex ? 256 : 224;
    case RegisterSet::Sampler:
        return vertex ? 4 : 16;
    }
    return 0;
}

ShaderCodeError readTable(const TableReader& table, ShaderStage stage, ShaderConstantTable* out) {
    if (!table.fits(0, kTableHeaderBytes))
        return ShaderCodeError::BadConstantTable;
    uint32_t headerSize = table.u32(0);
    uint32_t creator = table.u32(4);
    uint32_t version = table.u32(8);
    uint32_t count = table.u32(12);
    uint32_t constantInfo = table.u32(16);
    uint32_t flags = table.u32(20);
    uint32_t target = table.u32(24);
    if (headerSize < kTableHeaderBytes || headerSize > table.size())
        return ShaderCodeError::BadConstantTable;
    if (!table.text(creator, &out->creator) || !table.text(target, &out->target))
        return ShaderCodeError::BadConstantTable;
    if (!table.fits(constantInfo, uint64_t(count) * kConstantInfoBytes))
        return ShaderCodeError::BadConstantTable;
    out->version = version;
    out->flags = flags;

    uint32_t budget = kTypeVisitBudget;
    out->constants.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        size_t info = size_t(constantInfo) + size_t(i) * kConstantInfoBytes;
        ShaderConstant constant;
        if (!table.text(table.u32(info + 0), &constant.name))
            return ShaderCodeError::BadConstantTable;
        uint32_t set = table.u16(info + 4);
        if (set > uint32_t(RegisterSet::Sampler))
            return ShaderCodeError::BadConstantTable;
        constant.registerSet = RegisterSet(set);
        constant.registerIndex = table.u16(info + 6);
        constant.registerCount = table.u16(info + 8);
        if (constant.registerIndex + constant.registerCount > registerFileSize(stage, constant.registerSet))
            return ShaderCodeError::BadConstantTable;
        uint32_t defaultValue = table.u32(info + 16);
        if (defaultValue != 0 && defaultValue >= table.size())
            return ShaderCodeError::BadConstantTable;
        TypeRecord type;
        uint64_t bytes = 0;
        if (!readType(table, table.u32(info + 12), 0, &budget, &type, &bytes))
            return ShaderCodeError::BadConstantTable;
        constant.typeClass = type.typeClass;
        constant.type = type.type;
        constant.rows = type.rows;
        constant.columns = type.columns;
        constant.elements = type.elements;
        constant.structMembers = type.structMembers;
        constant.bytes = uint32_t(bytes);
        out->constants.push_back(std::move(constant));
    }
    return ShaderCodeError::None;
}

} // namespace

ShaderCodeError checkShaderCode(const void* code, size_t length, ShaderCodeInfo* info) {
    Tokens tokens{};
    ShaderCodeInfo found{};
    ShaderCodeError error = check(code, length, &tokens, &found);
    if (error == ShaderCodeError::None && info)
        *info = found;
    return error;
}

ShaderCodeError readConstantTableInfo(const void* code, size_t length, ShaderConstantTable* table) {
    ShaderConstantTable result{};
    if (table)
        *table = ShaderConstantTable{};
    Tokens tokens{};
    ShaderCodeInfo info{};
    ShaderCodeError error = check(code, length, &tokens, &info);
    if (error != ShaderCodeError::None)
        return error;
    // The table is the first comment that starts with "CTAB".
    bool found = false;
    error = forEachItem(tokens, info, [&](size_t pos, bool comment, size_t words) {
        if (found || !comment || words == 0 || tokens[pos + 1] != kConstantTableTag)
            return ShaderCodeError::None;
        found = true;
        TableReader reader(tokens.bytes + (pos + 2) * 4, (words - 1) * 4);
        return readTable(reader, info.stage, &result);
    });
    if (error != ShaderCodeError::None)
        return error;
    if (!found)
        return ShaderCodeError::NoConstantTable;
    if (table)
        *table = std::move(result);
    return ShaderCodeError::None;
}

ShaderCodeError readConstantTable(const void* code, size_t length, std::vector<ShaderConstant>* constants) {
    if (constants)
        constants->clear();
    ShaderConstantTable table;
    ShaderCodeError error = readConstantTableInfo(code, length, &table);
    if (error == ShaderCodeError::None && constants)
        *constants = std::move(table.constants);
    return error;
}

const ShaderConstant* findShaderConstant(const std::vector<ShaderConstant>& constants, std::string_view name) {
    for (const ShaderConstant& constant : constants)
        if (constant.name == name)
            return &constant;
    return nullptr;
}

ShaderCodeError readPixelShaderOutputs(const void* code, size_t length, std::vector<ShaderOutput>* outputs) {
    if (outputs)
        outputs->clear();
    Tokens tokens{};
    ShaderCodeInfo info{};
    ShaderCodeError error = check(code, length, &tokens, &info);
    if (error != ShaderCodeError::None)
        return error;
    if (info.stage != ShaderStage::Pixel)
        return ShaderCodeError::BadVersion;
    uint32_t colors = 0;
    bool depth = false;
    error = forEachItem(tokens, info, [&](size_t pos, bool comment, size_t) {
        if (comment)
            return ShaderCodeError::None;
        // The checker made sure a writing instruction has its destination.
        if (!(opcodeInfo(tokens[pos] & 0xFFFF)->flags & OP_WRITES))
            return ShaderCodeError::None;
        uint32_t destination = tokens[pos + 1];
        uint32_t registerType = ((destination >> 28) & 0x7) | ((destination >> 8) & 0x18);
        uint32_t number = destination & 0x7FF;
        if (registerType == kRegisterColorOut) {
            if (number >= kMaxColorOutputs)
                return ShaderCodeError::BadInstruction;
            colors |= 1u << number;
        } else if (registerType == kRegisterDepthOut) {
            if (number != 0)
                return ShaderCodeError::BadInstruction;
            depth = true;
        }
        return ShaderCodeError::None;
    });
    if (error != ShaderCodeError::None)
        return error;
    if (outputs) {
        for (uint32_t i = 0; i < kMaxColorOutputs; ++i)
            if (colors & (1u << i))
                outputs->push_back({OutputUsage::Color, i});
        if (depth)
            outputs->push_back({OutputUsage::Depth, 0});
    }
    return ShaderCodeError::None;
}

const char* shaderCodeErrorName(ShaderCodeError error) {
    switch (error) {
    case ShaderCodeError::None: return "None";
    case ShaderCodeError::TooShort: return "TooShort";
    case ShaderCodeError::BadVersion: return "BadVersion";
    case ShaderCodeError::NoEndToken: return "NoEndToken";
    case ShaderCodeError::BadInstruction: return "BadInstruction";
    case ShaderCodeError::BadComment: return "BadComment";
    case ShaderCodeError::BadConstantTable: return "BadConstantTable";
    case ShaderCodeError::NoConstantTable: return "NoConstantTable";
    }
    return "Unknown";
}

} // namespace plat::gfx
