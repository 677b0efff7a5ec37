#pragma once
// Shader package resource ("spkg").
//
// Compiled shaders for one set of draw situations: vertex shaders, pixel
// shaders, input layouts and the program records that tie them together,
// reached through a hash table keyed by draw key and check value. Loading
// creates every device shader and vertex declaration at once and drops the
// byte code; afterwards the package is a read-only table of ready programs.
//
// File, little-endian: a 36-byte header ("SPK\0", u32 unused, u16 version
// 0x22, u16 ShaderNum, VertexShaderNum, PixelShaderNum, GeometryShaderNum,
// InputLayoutNum, u32 ShaderTableNum, u32 unused, u32 BodySize, u32 size of
// header plus table block), the table block and the body block (byte code).
// Table block, offsets from its start (file offset 36): seven u32 array
// offsets (binding words, object lists, input layouts (24 bytes), vertex
// shaders (12), pixel shaders (12), geometry shaders (12), hash nodes (16)),
// 4,096 u32 bucket heads (node index, 0 = empty), then ShaderNum program
// records of 36 bytes at 16412.
//
// The 32-bit offsets and indices are resolved into separate in-memory
// tables; the file is refused, with nothing created, when any of them leads
// outside its array or the body, when a bucket chain cycles or shares a
// node, or when byte code does not end inside the body. An array's extent
// runs from its offset to the next array's offset or the end of the table.

#include "render/shader/nDrawProgram.h"
#include "runtime/cResource.h"

namespace plat::gfx {
class Unknown;
}

#include <vector>

class rShaderPackage : public cResource {
    ZT_OBJECT(rShaderPackage)

public:
    static constexpr u32 MAGIC = 0x004B5053;
    static constexpr u16 VERSION = 0x22;
    static constexpr u32 HEADER_SIZE = 36;
    static constexpr u32 BUCKET_NUM = 4096;
    static constexpr u32 RECORD_OFFSET = 16412; // inside the table block
    static constexpr u32 RECORD_SIZE = 36;
    static constexpr u32 NO_RECORD = 0x80000000u;
    static constexpr u32 CACHE_NAME_SIZE = 128;

    struct Node {
        u32 mKey;
        u32 mCheck;
        u32 mNext;
        u32 mRecord; // bit 31: no record for a lookup by key alone
    };
    struct Layout {
        u32 mStream[4]; // input-layout handles after load (0 = none)
        u32 mWord16;
        plat::gfx::VertexDeclaration* mpDeclaration;
    };
    struct Shader {
        u32 mWord;
        u32 mHash;
        plat::gfx::Unknown* mpShader; // vertex or pixel shader; null without code
    };

    rShaderPackage();
    ~rShaderPackage() override;

    const char* getExtension() override { return "spkg"; }
    void registerProperties(ZtPropertyList* list) override;
    bool load(ZtStream* stream) override;

    const nDraw::Program* findByKey(u32 key) const;
    const nDraw::Program* findByKeyAndCheck(u32 key, u32 check) const;
    // The node that decides a lookup by key alone (the first of the key in
    // its chain, with or without a record); null when none.
    const Node* findNode(u32 key) const;
    const char* getCacheName() const { return mCacheName; }

    u32 getNodeNum() const { return u32(mNode.size()); }
    const Node& getNode(u32 i) const { return mNode[i]; }
    // Whether node i is a member of a bucket chain.
    bool isChained(u32 i) const { return i < mChained.size() && mChained[i] != 0; }
    const nDraw::Program* getRecord(u32 i) const { return i < mRecord.size() ? &mRecord[i] : nullptr; }
    u32 getRecordNum() const { return u32(mRecord.size()); }
    const std::vector<Shader>& getVertexShaders() const { return mVertexShader; }
    const std::vector<Shader>& getPixelShaders() const { return mPixelShader; }
    const std::vector<Layout>& getLayouts() const { return mLayout; }
    // (key, check) of each record, from the chained nodes.
    const std::vector<u64>& getKeyPairs() const { return mKeyPair; }

    u16 ShaderNum = 0;
    u16 VertexShaderNum = 0;
    u16 PixelShaderNum = 0;
    u16 GeometryShaderNum = 0;
    u16 InputLayoutNum = 0;
    u32 ShaderTableNum = 0;
    u32 BodySize = 0;

private:
    void releaseAll();
    void buildCacheName();

    u8 mHeader[HEADER_SIZE] = {};
    std::vector<u32> mBinding;
    std::vector<u32> mObject;
    std::vector<Layout> mLayout;
    std::vector<Shader> mVertexShader;
    std::vector<Shader> mPixelShader;
    std::vector<Node> mNode;
    std::vector<u8> mChained;
    u32 mBucket[BUCKET_NUM] = {};
    std::vector<nDraw::Program> mRecord;
    std::vector<u64> mKeyPair;
    char mCacheName[CACHE_NAME_SIZE] = {};
};
