#pragma once
// Shader byte code: structure check and reflection.
//
// Byte code is a stream of little-endian 32-bit tokens:
//   - a version token: 0xFFFE major minor for a vertex shader, 0xFFFF major
//     minor for a pixel shader (major in bits 8-15, minor in bits 0-7);
//   - instruction tokens (opcode in bits 0-15, bit 31 clear) followed by as
//     many parameter tokens as their length field (bits 24-27) says;
//   - comment tokens (bits 0-15 0xFFFE) followed by as many tokens of free
//     data as bits 16-30 say;
//   - the end token 0x0000FFFF.
// Shader models 2.0, 2.x (2.1) and 3.0 are read. Models 1.x carry no length
// field, and software models (minor 0xFF) and anything newer are not shader
// byte code this layer takes: they are refused as a bad version.
//
// Reflection reads two things:
//   - the constant table, a comment block that starts with the four
//     characters "CTAB": a header (size, creator, version, constant count,
//     constant-info offset, flags, target), one record per constant (name,
//     register set, register index and count, type info, default value) and
//     type records (class, type, rows, columns, elements, structure members,
//     member info). Every offset is relative to the start of the table, just
//     behind "CTAB";
//   - a pixel shader's outputs: the colour and depth output registers written
//     as instruction destinations (register types 8 and 9, the type number
//     being split over bits 28-30 and 11-12 of a parameter token).
//
// Byte code is untrusted input: every length, offset, count and name is
// checked against the bytes given, and a failure is an error code, never a
// read outside them. Tokens need no particular alignment. Bytes behind the
// end token are ignored, so a caller may pass the rest of a larger block.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat::gfx {

enum class ShaderStage : uint32_t { Vertex, Pixel };

enum class ShaderCodeError : uint32_t {
    None = 0,
    TooShort,          // fewer bytes than a version token and an end token
    BadVersion,        // not a vertex or pixel version token, or a model not read here
    NoEndToken,        // the tokens run out before the end token
    BadInstruction,    // unknown opcode, length past the end, or malformed parameters
    BadComment,        // a comment longer than the tokens that are left
    BadConstantTable,  // a constant table with an offset, count or name out of bounds
    NoConstantTable,   // well-formed code without a constant table
};

struct ShaderCodeInfo {
    ShaderStage stage;
    uint32_t major;
    uint32_t minor;
    size_t tokenCount; // tokens up to and including the end token
};

// Checks the version token, walks the instruction stream (comments,
// instruction lengths, opcodes and their parameter tokens) and finds the end
// token inside `length` bytes. `info` (may be null) is written on success only.
ShaderCodeError checkShaderCode(const void* code, size_t length, ShaderCodeInfo* info);

// Register sets of the constant table.
enum class RegisterSet : uint32_t { Bool = 0, Int4 = 1, Float4 = 2, Sampler = 3 };

// Type classes and types of the constant table, for reading `typeClass` and
// `type` below.
enum ShaderTypeClass : uint32_t {
    SHADER_CLASS_SCALAR = 0,
    SHADER_CLASS_VECTOR = 1,
    SHADER_CLASS_MATRIX_ROWS = 2,
    SHADER_CLASS_MATRIX_COLUMNS = 3,
    SHADER_CLASS_OBJECT = 4,
    SHADER_CLASS_STRUCT = 5,
};
enum ShaderType : uint32_t {
    SHADER_TYPE_VOID = 0,
    SHADER_TYPE_BOOL = 1,
    SHADER_TYPE_INT = 2,
    SHADER_TYPE_FLOAT = 3,
    SHADER_TYPE_STRING = 4,
    SHADER_TYPE_TEXTURE = 5,
    SHADER_TYPE_TEXTURE1D = 6,
    SHADER_TYPE_TEXTURE2D = 7,
    SHADER_TYPE_TEXTURE3D = 8,
    SHADER_TYPE_TEXTURECUBE = 9,
    SHADER_TYPE_SAMPLER = 10,
    SHADER_TYPE_SAMPLER1D = 11,
    SHADER_TYPE_SAMPLER2D = 12,
    SHADER_TYPE_SAMPLER3D = 13,
    SHADER_TYPE_SAMPLERCUBE = 14,
};

struct ShaderConstant {
    std::string name;
    RegisterSet registerSet;
    uint32_t registerIndex;
    uint32_t registerCount;
    uint32_t typeClass;     // ShaderTypeClass
    uint32_t type;          // ShaderType
    uint32_t rows;
    uint32_t columns;
    uint32_t elements;      // 1 for a constant that is not an array
    uint32_t structMembers;
    // Size of the constant's data: 4 bytes per scalar (rows x columns x
    // elements; an object counts as one scalar); a structure is the sum of
    // its members' sizes times its elements.
    uint32_t bytes;
};

// Reads the constant table of checked byte code into `constants` (may be null
// to check only), in table order. On failure `constants` is left empty.
// Beyond the bounds checks, a register set other than the four above and a
// register range past the stage's register file (vertex: 256 float, 16 int,
// 16 bool, 4 sampler registers; pixel: 224, 16, 16, 16) are refused.
ShaderCodeError readConstantTable(const void* code, size_t length, std::vector<ShaderConstant>* constants);

// The whole table: its header strings and fields as well as the constants.
struct ShaderConstantTable {
    std::string creator;
    std::string target; // e.g. "ps_3_0"
    uint32_t version = 0; // the version token the table was written for
    uint32_t flags = 0;
    std::vector<ShaderConstant> constants;
};
ShaderCodeError readConstantTableInfo(const void* code, size_t length, ShaderConstantTable* table);

// The first constant named `name`; null when there is none.
const ShaderConstant* findShaderConstant(const std::vector<ShaderConstant>& constants, std::string_view name);

// Declaration usage numbers of the outputs.
enum class OutputUsage : uint32_t { Color = 10, Depth = 12 };

struct ShaderOutput {
    OutputUsage usage;
    uint32_t index;
};

// Reads the outputs of checked pixel shader byte code into `outputs` (may be
// null to check only): one entry per colour output written (COLOR n for oCn,
// in ascending n), then DEPTH 0 when oDepth is written. Vertex shader code is
// refused as a bad version; a colour output above oC3 or a depth output other
// than oDepth as a bad instruction. On failure `outputs` is left empty.
ShaderCodeError readPixelShaderOutputs(const void* code, size_t length, std::vector<ShaderOutput>* outputs);

// Name of an error code, for logs ("None", "TooShort", ...).
const char* shaderCodeErrorName(ShaderCodeError error);

} // namespace plat::gfx
