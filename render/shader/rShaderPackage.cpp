#include "render/shader/rShaderPackage.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtStream.h"
#include "platform/gfx/GfxInterface.h"
#include "platform/gfx/ShaderCode.h"
#include "render/shader/sShader2.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

ZT_DEFINE_CLASS(rShaderPackage, cResource, 0, 0);

namespace {

u32 getU32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
u16 getU16(const u8* p) { return u16(p[0] | (p[1] << 8)); }

// Number of `size`-byte entries between an array's offset and its end
// (the next array's offset or the end of the table); 0 for a null offset.
struct Extent {
    u32 offset = 0;
    u32 entries = 0;
};

} // namespace

rShaderPackage::rShaderPackage() { mAttr = ATTR_NATIVE; }

rShaderPackage::~rShaderPackage() { releaseAll(); }

void rShaderPackage::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cResource::registerProperties(list);
    list->addProperty(P::member("ShaderNum", 0x10000 | P::TYPE_U16, this, &ShaderNum));
    list->addProperty(P::member("VertexShaderNum", 0x10000 | P::TYPE_U16, this, &VertexShaderNum));
    list->addProperty(P::member("PixelShaderNum", 0x10000 | P::TYPE_U16, this, &PixelShaderNum));
    list->addProperty(P::member("GeometryShaderNum", 0x10000 | P::TYPE_U16, this, &GeometryShaderNum));
    list->addProperty(P::member("InputLayoutNum", 0x10000 | P::TYPE_U16, this, &InputLayoutNum));
    list->addProperty(P::member("ShaderTableNum", 0x10000 | P::TYPE_U32, this, &ShaderTableNum));
    list->addProperty(P::member("BodySize", 0x10000 | P::TYPE_U32, this, &BodySize));
}

void rShaderPackage::releaseAll() {
    for (Shader& s : mVertexShader)
        if (s.mpShader != nullptr) s.mpShader->release();
    for (Layout& l : mLayout)
        if (l.mpDeclaration != nullptr) l.mpDeclaration->release();
    for (Shader& s : mPixelShader)
        if (s.mpShader != nullptr) s.mpShader->release();
    mVertexShader.clear();
    mPixelShader.clear();
    mLayout.clear();
    mBinding.clear();
    mObject.clear();
    mNode.clear();
    mChained.clear();
    mRecord.clear();
    mKeyPair.clear();
    std::memset(mBucket, 0, sizeof(mBucket));
}

bool rShaderPackage::load(ZtStream* stream) {
    releaseAll();
    if (stream == nullptr) return false;
    u8 header[HEADER_SIZE];
    if (stream->read(header, HEADER_SIZE) != HEADER_SIZE) return false;
    if (getU32(header) != MAGIC || getU16(header + 8) != VERSION) return false;
    const u32 shaderNum = getU16(header + 10);
    const u32 vsNum = getU16(header + 12), psNum = getU16(header + 14), gsNum = getU16(header + 16);
    const u32 layoutNum = getU16(header + 18);
    const u32 bodySize = getU32(header + 28);
    const u32 tableEnd = getU32(header + 32);
    // The header and the table's fixed part (offsets, buckets, records) must
    // lie below the body.
    const u64 fixedEnd = u64(HEADER_SIZE) + RECORD_OFFSET + u64(RECORD_SIZE) * shaderNum;
    if (tableEnd < fixedEnd) return false;
    if (u64(stream->getSize()) != u64(bodySize) + tableEnd) return false;

    const u32 tableSize = tableEnd - HEADER_SIZE;
    std::vector<u8> table(tableSize);
    if (stream->read(table.data(), tableSize) != tableSize) return false;
    std::vector<u8> body(bodySize);
    if (bodySize != 0 && stream->read(body.data(), bodySize) != bodySize) return false;

    // Array extents: each runs to the next array's start or the table's end.
    // The arrays follow the records.
    const u32 recordsEnd = u32(fixedEnd - HEADER_SIZE);
    u32 offsets[7];
    for (u32 i = 0; i < 7; ++i) {
        offsets[i] = getU32(table.data() + 4 * i);
        if (offsets[i] != 0 && (offsets[i] < recordsEnd || offsets[i] > tableSize)) return false;
    }
    const u32 entrySize[7] = {4, 4, 24, 12, 12, 12, 16};
    Extent extent[7];
    for (u32 i = 0; i < 7; ++i) {
        if (offsets[i] == 0) continue;
        u32 end = tableSize;
        for (u32 j = 0; j < 7; ++j)
            if (offsets[j] > offsets[i] && offsets[j] < end) end = offsets[j];
        extent[i] = {offsets[i], (end - offsets[i]) / entrySize[i]};
    }
    const u32 needed[7] = {0, 0, layoutNum, vsNum, psNum, gsNum, 0};
    for (u32 i = 2; i < 6; ++i)
        if (extent[i].entries < needed[i]) return false;

    const u8* t = table.data();
    auto words = [&](const Extent& e) {
        std::vector<u32> out(e.entries);
        for (u32 i = 0; i < e.entries; ++i) out[i] = getU32(t + e.offset + 4 * i);
        return out;
    };
    std::vector<u32> binding = words(extent[0]);
    std::vector<u32> objectList = words(extent[1]);

    // Hash nodes and buckets: every head and link inside the node array,
    // every node in at most one chain, reached once.
    std::vector<Node> nodes(extent[6].entries);
    for (u32 i = 0; i < nodes.size(); ++i) {
        const u8* n = t + extent[6].offset + 16 * i;
        nodes[i] = {getU32(n), getU32(n + 4), getU32(n + 8), getU32(n + 12)};
    }
    std::vector<u8> chained(nodes.size(), 0);
    u32 bucket[BUCKET_NUM];
    for (u32 b = 0; b < BUCKET_NUM; ++b) {
        bucket[b] = getU32(t + 28 + 4 * b);
        for (u32 n = bucket[b]; n != 0; n = nodes[n].mNext) {
            if (n >= nodes.size() || chained[n] != 0) return false;
            if ((nodes[n].mRecord & ~NO_RECORD) >= shaderNum) return false;
            chained[n] = 1;
        }
    }

    // Program records: every index and range inside its array.
    struct RawRecord {
        u32 w[9];
    };
    std::vector<RawRecord> raw(shaderNum);
    for (u32 r = 0; r < shaderNum; ++r) {
        const u8* p = t + RECORD_OFFSET + RECORD_SIZE * r;
        for (u32 k = 0; k < 9; ++k) raw[r].w[k] = getU32(p + 4 * k);
        const RawRecord& x = raw[r];
        const u64 bindingNum = u64(nDraw::Program::bindingWords(x.w[2])) + nDraw::Program::bindingWords(x.w[3]);
        if (u64(x.w[1]) + bindingNum > binding.size()) return false;
        if (u64(x.w[7]) + x.w[8] > objectList.size()) return false;
        if (x.w[4] >= vsNum || x.w[5] >= psNum || x.w[6] >= layoutNum) return false;
    }

    // Shader records: byte code, when present, must end inside the body.
    struct RawShader {
        u32 word, hash, offset, length;
    };
    auto readShaders = [&](const Extent& e, u32 count, std::vector<RawShader>& out) {
        out.resize(count);
        for (u32 i = 0; i < count; ++i) {
            const u8* p = t + e.offset + 12 * i;
            out[i] = {getU32(p), getU32(p + 4), getU32(p + 8), 0};
            if ((out[i].word >> 10) == 0) continue;
            if (out[i].offset >= bodySize) return false;
            plat::gfx::ShaderCodeInfo info;
            const plat::gfx::ShaderCodeError error =
                plat::gfx::checkShaderCode(body.data() + out[i].offset, bodySize - out[i].offset, &info);
            if (error == plat::gfx::ShaderCodeError::TooShort || error == plat::gfx::ShaderCodeError::NoEndToken)
                return false;
            // Other faults leave the shader to fail at creation (a null).
            out[i].length = error == plat::gfx::ShaderCodeError::None ? u32(info.tokenCount * 4)
                                                                       : bodySize - out[i].offset;
        }
        return true;
    };
    std::vector<RawShader> vs, ps;
    if (!readShaders(extent[3], vsNum, vs) || !readShaders(extent[4], psNum, ps)) return false;

    // Everything checked: create the device objects.
    sShader2* system = sShader2::get();
    mVertexShader.resize(vsNum);
    std::vector<nDraw::ShaderCode> vsCode(vsNum);
    for (u32 i = 0; i < vsNum; ++i) {
        vsCode[i] = {vs[i].word, vs[i].hash, (vs[i].word >> 10) ? body.data() + vs[i].offset : nullptr,
                     vs[i].length};
        mVertexShader[i] = {vs[i].word, vs[i].hash, nullptr};
    }
    mLayout.resize(layoutNum);
    for (u32 i = 0; i < layoutNum; ++i) {
        const u8* p = t + extent[2].offset + 24 * i;
        Layout& l = mLayout[i];
        for (u32 s = 0; s < 4; ++s) {
            const u32 ref = getU32(p + 4 * s);
            l.mStream[s] = ref != 0 && system != nullptr ? system->findHandle(ref) : 0;
        }
        l.mWord16 = getU32(p + 16);
        l.mpDeclaration = system != nullptr ? system->createVertexDeclaration(l.mStream, i < vsNum ? &vsCode[i] : nullptr)
                                            : nullptr;
    }
    for (u32 i = 0; i < vsNum; ++i)
        if (vsCode[i].hasCode()) mVertexShader[i].mpShader = sShader2::createVertexShader(&vsCode[i]);
    mPixelShader.resize(psNum);
    for (u32 i = 0; i < psNum; ++i) {
        mPixelShader[i] = {ps[i].word, ps[i].hash, nullptr};
        if ((ps[i].word >> 10) == 0) continue;
        const nDraw::ShaderCode code{ps[i].word, ps[i].hash, body.data() + ps[i].offset, ps[i].length};
        mPixelShader[i].mpShader = sShader2::createPixelShader(&code);
    }

    mBinding = std::move(binding);
    mObject = std::move(objectList);
    mNode = std::move(nodes);
    mChained = std::move(chained);
    std::memcpy(mBucket, bucket, sizeof(mBucket));
    mRecord.resize(shaderNum);
    for (u32 r = 0; r < shaderNum; ++r) {
        const RawRecord& x = raw[r];
        nDraw::Program& p = mRecord[r];
        p.mOutputMask = x.w[0];
        p.mpBinding = mBinding.empty() ? nullptr : mBinding.data() + x.w[1];
        p.mVertexCounts = x.w[2];
        p.mPixelCounts = x.w[3];
        p.mpVertexShader = static_cast<plat::gfx::VertexShader*>(mVertexShader[x.w[4]].mpShader);
        p.mpPixelShader = static_cast<plat::gfx::PixelShader*>(mPixelShader[x.w[5]].mpShader);
        p.mpDeclaration = mLayout[x.w[6]].mpDeclaration;
        p.mpObject = mObject.empty() ? nullptr : mObject.data() + x.w[7];
        p.mObjectNum = x.w[8];
    }
    mKeyPair.assign(shaderNum, 0);
    for (u32 i = 0; i < mNode.size(); ++i) {
        const Node& n = mNode[i];
        if (mChained[i] == 0 || (n.mKey == 0 && n.mCheck == 0)) continue;
        mKeyPair[n.mRecord & ~NO_RECORD] = u64(n.mKey) | (u64(n.mCheck) << 32);
    }

    std::memcpy(mHeader, header, HEADER_SIZE);
    ShaderNum = u16(shaderNum);
    VertexShaderNum = u16(vsNum);
    PixelShaderNum = u16(psNum);
    GeometryShaderNum = u16(gsNum);
    InputLayoutNum = u16(layoutNum);
    ShaderTableNum = getU32(header + 20);
    BodySize = bodySize;
    buildCacheName();
    return true;
}

void rShaderPackage::buildCacheName() {
    if (mCacheName[0] != 0) return;
    static constexpr char FOLDER[] = "sc\\DX9\\";
    if (std::strstr(mPath, FOLDER) == nullptr || std::strlen(mPath) < 7) return;
    const char* name = mPath + 7;
    const sShader2* system = sShader2::get();
    const s32 a = system != nullptr ? system->getSituation(0) : 0;
    const s32 b = system != nullptr ? system->getSituation(1) : 0;
    const s32 c = system != nullptr ? system->getSituation(2) : 0;
    if (b != -1 && c != -1)
        std::snprintf(mCacheName, sizeof(mCacheName), "%s_s%d_e%d_c%d", name, a, b, c);
    else
        std::snprintf(mCacheName, sizeof(mCacheName), "%s_s%d", name, a);
}

const rShaderPackage::Node* rShaderPackage::findNode(u32 key) const {
    if (key == 0) return nullptr;
    for (u32 n = mBucket[key & 0xFFF]; n != 0; n = mNode[n].mNext)
        if (mNode[n].mKey == key) return &mNode[n];
    return nullptr;
}

const nDraw::Program* rShaderPackage::findByKey(u32 key) const {
    const Node* n = findNode(key);
    if (n == nullptr || (n->mRecord & NO_RECORD) != 0) return nullptr;
    return &mRecord[n->mRecord];
}

const nDraw::Program* rShaderPackage::findByKeyAndCheck(u32 key, u32 check) const {
    if (key == 0 && check == 0) return nullptr;
    for (u32 n = mBucket[key & 0xFFF]; n != 0; n = mNode[n].mNext)
        if (mNode[n].mKey == key && mNode[n].mCheck == check) return &mRecord[mNode[n].mRecord & ~NO_RECORD];
    return nullptr;
}
