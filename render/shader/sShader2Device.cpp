// The shader system's side of the device: creating shaders and vertex
// declarations, caching them by key so that equal inputs share one device
// object, building program records at run time from compiled shaders and
// their constant tables, and the queue of compiled programs that arrive as
// resources.
//
// All tables are fixed in size: a full device cache or program table gives
// a null program, a full queue refuses the entry, a binding that does not
// fit its bit field gives a null program. Nothing is written past them.

#include "framework/ZtCrc32.h"
#include "platform/gfx/GfxInterface.h"
#include "platform/gfx/ShaderCode.h"
#include "render/object/nDrawDevice.h"
#include "render/object/nDrawGeometry.h"
#include "render/shader/nDrawProgram.h"
#include "render/shader/rShader2.h"
#include "render/shader/sShader2.h"
#include "runtime/cResource.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

u32 getU32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
u16 getU16(const u8* p) { return u16(p[0] | (p[1] << 8)); }

using plat::gfx::VertexElement;

// Usage and usage index of the n-th element of a declaration.
constexpr u8 POSITION_TABLE[sShader2::POSITION_NUM][2] = {
    {plat::gfx::DECLUSAGE_POSITION, 0}, {plat::gfx::DECLUSAGE_NORMAL, 0},   {plat::gfx::DECLUSAGE_TANGENT, 0},
    {plat::gfx::DECLUSAGE_BINORMAL, 0}, {plat::gfx::DECLUSAGE_TEXCOORD, 0}, {plat::gfx::DECLUSAGE_TEXCOORD, 1},
    {plat::gfx::DECLUSAGE_TEXCOORD, 2}, {plat::gfx::DECLUSAGE_TEXCOORD, 3}, {plat::gfx::DECLUSAGE_TEXCOORD, 4},
    {plat::gfx::DECLUSAGE_TEXCOORD, 5}, {plat::gfx::DECLUSAGE_TEXCOORD, 6}, {plat::gfx::DECLUSAGE_TEXCOORD, 7},
    {plat::gfx::DECLUSAGE_TEXCOORD, 8}, {plat::gfx::DECLUSAGE_TEXCOORD, 9}, {plat::gfx::DECLUSAGE_TEXCOORD, 10},
    {plat::gfx::DECLUSAGE_TEXCOORD, 11},
};

// Bytes of a queued program's data that must be present (+8 to +115).
constexpr u32 QUEUE_DATA_SIZE = 116;

} // namespace

// ---------------------------------------------------------------------------
// Creation

plat::gfx::VertexDeclaration* sShader2::createVertexDeclaration(const u32* streams,
                                                                const nDraw::ShaderCode* vertexShader) {
    if (streams == nullptr || vertexShader == nullptr) return nullptr;
    plat::gfx::Device* device = nDraw::Device::getDevice();
    if (device == nullptr) return nullptr;
    VertexElement elements[POSITION_NUM + 1];
    u32 n = 0;
    for (u32 s = 0; s < 4; ++s) {
        const u32 index = streams[s] & 0xFFF;
        if (streams[s] == 0 || index >= mShaderObjectNum || mpShader->getKind(index) != rShader2::KIND_INPUT_LAYOUT)
            continue;
        const auto* layout = reinterpret_cast<const nDraw::InputLayout*>(mpDefaultSlotTable[index].mValue);
        if (layout == nullptr) continue;
        for (u32 e = 0; e < layout->mDeclarationNum; ++e) {
            // More elements than the position table has rows: no declaration.
            if (n >= POSITION_NUM) return nullptr;
            VertexElement element = layout->mpDeclaration[e];
            element.stream = u16(s);
            element.usage = POSITION_TABLE[n][0];
            element.usageIndex = POSITION_TABLE[n][1];
            elements[n++] = element;
        }
    }
    elements[n] = plat::gfx::kDeclEnd;
    plat::gfx::VertexDeclaration* declaration = nullptr;
    const plat::gfx::Result result = device->createVertexDeclaration(elements, &declaration);
    if (!nDraw::Device::checkResult(result, "IRender->getDevice()->CreateVertexDeclaration(e,&pia)")) return nullptr;
    return declaration;
}

plat::gfx::VertexShader* sShader2::createVertexShader(const nDraw::ShaderCode* code) {
    plat::gfx::Device* device = nDraw::Device::getDevice();
    if (code == nullptr || !code->hasCode() || device == nullptr) return nullptr;
    plat::gfx::VertexShader* shader = nullptr;
    if (device->createVertexShader(code->mpCode, code->mSize, &shader) != plat::gfx::RES_OK) return nullptr;
    return shader;
}

plat::gfx::PixelShader* sShader2::createPixelShader(const nDraw::ShaderCode* code) {
    plat::gfx::Device* device = nDraw::Device::getDevice();
    if (code == nullptr || !code->hasCode() || device == nullptr) return nullptr;
    plat::gfx::PixelShader* shader = nullptr;
    if (device->createPixelShader(code->mpCode, code->mSize, &shader) != plat::gfx::RES_OK) return nullptr;
    return shader;
}

// ---------------------------------------------------------------------------
// Device cache

plat::gfx::VertexShader* sShader2::getVertexShader(const nDraw::ShaderCode* code, bool areaOwned) {
    if (code == nullptr) return nullptr;
    const u32 kind = CACHE_VERTEX_SHADER | (areaOwned ? AREA_OWNED : 0);
    for (const CacheEntry& e : mCache)
        if (e.mKind == kind && e.mKey == code->mHash) return static_cast<plat::gfx::VertexShader*>(e.mpObject);
    if (mCache.size() >= CACHE_MAX) return nullptr;
    plat::gfx::VertexShader* shader = createVertexShader(code);
    mCache.push_back({shader, kind, code->mHash});
    mCacheNum = u32(mCache.size());
    return shader;
}

plat::gfx::PixelShader* sShader2::getPixelShader(const nDraw::ShaderCode* code, bool areaOwned) {
    if (code == nullptr) return nullptr;
    const u32 kind = CACHE_PIXEL_SHADER | (areaOwned ? AREA_OWNED : 0);
    for (const CacheEntry& e : mCache)
        if (e.mKind == kind && e.mKey == code->mHash) return static_cast<plat::gfx::PixelShader*>(e.mpObject);
    if (mCache.size() >= CACHE_MAX) return nullptr;
    plat::gfx::PixelShader* shader = createPixelShader(code);
    mCache.push_back({shader, kind, code->mHash});
    mCacheNum = u32(mCache.size());
    return shader;
}

plat::gfx::VertexDeclaration* sShader2::getVertexDeclaration(const nDraw::StreamDesc* streams,
                                                             const nDraw::ShaderCode* vertexShader, bool areaOwned) {
    if (streams == nullptr || vertexShader == nullptr) return nullptr;
    const u8 be[4] = {u8(vertexShader->mHash >> 24), u8(vertexShader->mHash >> 16), u8(vertexShader->mHash >> 8),
                      u8(vertexShader->mHash)};
    const u32 key = crc32UpdateBytes(be, 4, streams->mSeed);
    const u32 kind = CACHE_DECLARATION | (areaOwned ? AREA_OWNED : 0);
    for (const CacheEntry& e : mCache)
        if (e.mKind == kind && e.mKey == key) return static_cast<plat::gfx::VertexDeclaration*>(e.mpObject);
    if (mCache.size() >= CACHE_MAX) return nullptr;
    plat::gfx::VertexDeclaration* declaration = createVertexDeclaration(streams->mStream, vertexShader);
    mCache.push_back({declaration, kind, key});
    mCacheNum = u32(mCache.size());
    return declaration;
}

void sShader2::releaseCacheEntry(CacheEntry& entry) {
    const u32 kind = entry.mKind & 0xFFFF;
    if ((kind == CACHE_VERTEX_SHADER || kind == CACHE_PIXEL_SHADER || kind == CACHE_DECLARATION) &&
        entry.mpObject != nullptr)
        entry.mpObject->release();
    entry = {nullptr, 0, 0};
}

void sShader2::freeProgram(ProgramEntry& entry) {
    if (entry.mpProgram != nullptr) {
        entry.mpProgram->~Program();
        ::operator delete(static_cast<void*>(entry.mpProgram), std::align_val_t(16));
    }
    entry = {nullptr, 0, 0, 0};
}

void sShader2::dropAreaOwned() {
    std::vector<CacheEntry> cache;
    for (CacheEntry& e : mCache) {
        if (e.mKind & AREA_OWNED)
            releaseCacheEntry(e);
        else
            cache.push_back(e);
    }
    mCache = std::move(cache);
    mCacheNum = u32(mCache.size());
    std::vector<ProgramEntry> programs;
    for (ProgramEntry& e : mProgram) {
        if (e.mKind & AREA_OWNED)
            freeProgram(e);
        else
            programs.push_back(e);
    }
    mProgram = std::move(programs);
    mShaderNum = u32(mProgram.size());
}

void sShader2::setDynamicShaderLoading(bool value) {
    if (value == mDynamicShaderLoading) return;
    mDynamicShaderLoading = value;
    for (ProgramEntry& e : mProgram) freeProgram(e);
    mProgram.clear();
    mShaderNum = 0;
}

const nDraw::Program* sShader2::findProgram(u32 key, u32 check) const {
    for (const ProgramEntry& e : mProgram)
        if (e.mKey == key && e.mCheck == check) return e.mpProgram;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Run-time programs

void sShader2::splitSamplerName(const char* name, std::string* samplerState, std::string* texture) {
    std::string n = name != nullptr ? name : "";
    const size_t plus = n.find('+');
    if (plus != std::string::npos) n.resize(plus);
    const size_t split = n.find("__");
    if (split == std::string::npos) {
        *samplerState = n;
        texture->clear();
    } else {
        *samplerState = n.substr(0, split);
        *texture = n.substr(split + 2);
    }
}

u32 sShader2::locateConstant(const char* name) const {
    const rShader2& e = *mpShader;
    for (u32 i = 1; i < mShaderObjectNum; ++i) {
        if (e.getKind(i) != rShader2::KIND_CBUFFER) continue;
        const u8* o = e.getObject(i);
        const u32 count = getU16(o + 26);
        const u32 members = getU32(o + 32);
        for (u32 m = 0; m < count; ++m) {
            const u32 r = members + 28 * m;
            const char* member = e.string(e.word(r));
            if (member == nullptr || std::strcmp(member, name) != 0) continue;
            const u32 w8 = e.word(r + 8), w16 = e.word(r + 16);
            return ((w8 >> 20) & 0xFF) | (((w8 >> 8) & 3) << 8) | (((w8 >> 4) & 3) << 10) |
                   (((w16 >> 8) & 0x3FF) << 12) | (i << 22);
        }
    }
    const char* packed = std::strstr(name, "__packed");
    if (packed == nullptr) return 0;
    const char* digits = packed + 8;
    if (*digits < '0' || *digits > '9') return 0;
    u32 number = 0;
    for (; *digits >= '0' && *digits <= '9'; ++digits) {
        number = number * 10 + u32(*digits - '0');
        if (number > 255) return 0; // beyond every register number of a member
    }
    const std::string base(name, packed);
    for (u32 i = 1; i < mShaderObjectNum; ++i) {
        if (e.getKind(i) != rShader2::KIND_CBUFFER) continue;
        const u8* o = e.getObject(i);
        const char* blockName = e.string(getU32(o));
        if (blockName == nullptr) continue;
        if (blockName[0] == '$') ++blockName;
        if (base != blockName) continue;
        const u32 count = getU16(o + 26);
        const u32 members = getU32(o + 32);
        for (u32 m = 0; m < count; ++m) {
            const u32 r = members + 28 * m;
            const u32 w4 = e.word(r + 4), w8 = e.word(r + 8), w16 = e.word(r + 16);
            if ((w4 & 0x8000) == 0 || (w16 & 0x300) != 0 || ((w16 >> 10) & 0xFF) != number) continue;
            return ((w8 >> 20) & 0xFF) | (3u << 10) | ((number * 4) << 12) | (i << 22);
        }
    }
    return 0;
}

bool sShader2::readConstants(const nDraw::ShaderCode* code, bool pixel, u32* bindings, u32& bindingNum,
                             u32* objects, u32& objectNum, u32& counts, u32& outputMask) {
    counts = 0;
    if (code == nullptr || !code->hasCode()) return true;
    std::vector<plat::gfx::ShaderConstant> constants;
    const plat::gfx::ShaderCodeError error = plat::gfx::readConstantTable(code->mpCode, code->mSize, &constants);
    if (error != plat::gfx::ShaderCodeError::None && error != plat::gfx::ShaderCodeError::NoConstantTable)
        return false;

    // The list position of an object, added on first use; -1 when the list
    // is full.
    auto position = [&](u32 object) -> s32 {
        for (u32 i = 0; i < objectNum; ++i)
            if (objects[i] == object) return s32(i);
        if (objectNum >= TEMP_WORDS) return -1;
        objects[objectNum] = object;
        return s32(objectNum++);
    };
    auto emit = [&](u32 word) {
        if (bindingNum >= TEMP_WORDS) return false;
        bindings[bindingNum++] = word;
        return true;
    };
    using plat::gfx::RegisterSet;
    auto isValueSet = [](RegisterSet s) {
        return s == RegisterSet::Bool || s == RegisterSet::Int4 || s == RegisterSet::Float4;
    };
    auto isInteger = [](const plat::gfx::ShaderConstant& c) {
        return c.type == plat::gfx::SHADER_TYPE_BOOL || c.type == plat::gfx::SHADER_TYPE_INT;
    };
    auto special = [](const plat::gfx::ShaderConstant& c) { return c.name.compare(0, 2, "__") == 0; };

    // Constant blocks first: a constant binding has 5 bits for its position.
    std::vector<u32> locator(constants.size(), 0);
    for (size_t i = 0; i < constants.size(); ++i) {
        if (!isValueSet(constants[i].registerSet) || special(constants[i])) continue;
        locator[i] = locateConstant(constants[i].name.c_str());
        if (position(locator[i] >> 22) < 0) return false;
    }
    const u32 first = bindingNum;
    u32 samplers = 0, floats = 0, ints = 0, bools = 0, sizes = 0;
    for (const plat::gfx::ShaderConstant& c : constants) {
        if (c.registerSet != RegisterSet::Sampler) continue;
        std::string state, texture;
        splitSamplerName(c.name.c_str(), &state, &texture);
        const s32 sp = position(findObject(state.c_str()));
        const s32 tp = position(texture.empty() ? 0 : findObject(texture.c_str()));
        if (sp < 0 || tp < 0 || sp > 0x3FF || tp > 0x3FF || c.registerIndex > 0xFFF) return false;
        if (!emit(c.registerIndex | u32(sp) << 12 | u32(tp) << 22)) return false;
        ++samplers;
    }
    const RegisterSet order[3] = {RegisterSet::Float4, RegisterSet::Int4, RegisterSet::Bool};
    u32* categoryCount[3] = {&floats, &ints, &bools};
    for (u32 k = 0; k < 3; ++k) {
        for (size_t i = 0; i < constants.size(); ++i) {
            const plat::gfx::ShaderConstant& c = constants[i];
            if (c.registerSet != order[k] || special(c)) continue;
            const s32 p = position(locator[i] >> 22);
            if (p < 0 || p > 31 || c.registerIndex > 0xFF || c.registerCount > 0xFF) return false;
            if (!emit(u32(isInteger(c)) | u32(p) << 1 | ((locator[i] >> 12) & 0x3FF) << 6 | c.registerIndex << 16 |
                      c.registerCount << 24))
                return false;
            ++*categoryCount[k];
        }
    }
    for (const plat::gfx::ShaderConstant& c : constants) {
        if (c.registerSet != RegisterSet::Float4 || !special(c)) continue;
        const std::string rest = c.name.substr(2);
        const size_t split = rest.find("__");
        const std::string kind = rest.substr(0, split);
        const u32 componentCode = kind == "size" ? 7 : kind == "invsize" ? 3 : 0;
        if (componentCode == 0) continue;
        s32 p = 0;
        if (split != std::string::npos) p = position(findObject(rest.substr(split + 2).c_str()));
        if (p < 0 || p > 0x7F || c.registerIndex > 0xFF || c.registerCount > 0xFF) return false;
        if (!emit(u32(isInteger(c)) | u32(p) << 1 | componentCode << 8 | c.registerIndex << 16 | c.registerCount << 24))
            return false;
        ++sizes;
    }
    const u32 total = bindingNum - first;
    if (total > 0xFF || samplers > 0xF || floats > 0x7F || ints > 0xF || bools > 0x1F || sizes > 0xF) return false;
    counts = total | samplers << 8 | floats << 12 | ints << 19 | bools << 23 | sizes << 28;

    if (pixel) {
        std::vector<plat::gfx::ShaderOutput> outputs;
        if (plat::gfx::readPixelShaderOutputs(code->mpCode, code->mSize, &outputs) == plat::gfx::ShaderCodeError::None) {
            for (const plat::gfx::ShaderOutput& o : outputs) {
                if (o.usage == plat::gfx::OutputUsage::Depth) outputMask |= 0x100;
                if (o.usage == plat::gfx::OutputUsage::Color && o.index < 8) outputMask |= 1u << o.index;
            }
        }
    }
    return true;
}

const nDraw::Program* sShader2::buildProgram(u32 key, u32 check, const nDraw::ShaderCode* vertexShader,
                                             const nDraw::ShaderCode* pixelShader, const nDraw::StreamDesc* streams,
                                             bool areaOwned) {
    // The cache must take all three objects and the table the record.
    if (mProgram.size() >= PROGRAM_MAX || mCache.size() + 3 > CACHE_MAX) return nullptr;
    std::unique_ptr<u32[]> bindings(new u32[TEMP_WORDS]);
    std::unique_ptr<u32[]> objects(new u32[TEMP_WORDS]);
    u32 bindingNum = 0, objectNum = 0, vertexCounts = 0, pixelCounts = 0, mask = 0;
    if (!readConstants(vertexShader, false, bindings.get(), bindingNum, objects.get(), objectNum, vertexCounts, mask) ||
        !readConstants(pixelShader, true, bindings.get(), bindingNum, objects.get(), objectNum, pixelCounts, mask))
        return nullptr;

    plat::gfx::VertexShader* vs = getVertexShader(vertexShader, areaOwned);
    plat::gfx::PixelShader* ps = getPixelShader(pixelShader, areaOwned);
    plat::gfx::VertexDeclaration* declaration = getVertexDeclaration(streams, vertexShader, areaOwned);

    const size_t bytes = sizeof(nDraw::Program) + sizeof(u32) * (bindingNum + objectNum);
    void* block = ::operator new(bytes, std::align_val_t(16), std::nothrow);
    if (block == nullptr) return nullptr;
    auto* program = new (block) nDraw::Program();
    u32* words = reinterpret_cast<u32*>(program + 1);
    std::memcpy(words, bindings.get(), sizeof(u32) * bindingNum);
    std::memcpy(words + bindingNum, objects.get(), sizeof(u32) * objectNum);
    program->mOutputMask = mask;
    program->mpBinding = words;
    program->mVertexCounts = vertexCounts;
    program->mPixelCounts = pixelCounts;
    program->mpVertexShader = vs;
    program->mpPixelShader = ps;
    program->mpDeclaration = declaration;
    program->mpObject = words + bindingNum;
    program->mObjectNum = objectNum;
    mProgram.push_back({program, CACHE_PROGRAM | (areaOwned ? AREA_OWNED : 0), key, check});
    mShaderNum = u32(mProgram.size());
    return program;
}

// ---------------------------------------------------------------------------
// Pending queue

bool sShader2::queueProgram(cResource* resource, u8* buffer, u32 size, u8 flags) {
    if (resource == nullptr || mQueueWrite - mQueueRead >= QUEUE_SIZE) return false;
    mpQueue[mQueueWrite % QUEUE_SIZE] = {resource, buffer, size, flags};
    ++mQueueWrite;
    return true;
}

void sShader2::loadProgramFromQueue(const QueueEntry& entry) {
    if (entry.mpBuffer == nullptr || entry.mSize < QUEUE_DATA_SIZE) return;
    const u8* d = entry.mpBuffer;
    nDraw::StreamDesc streams;
    for (u32 s = 0; s < 4; ++s) streams.mStream[s] = getU32(d + 20 + 4 * s);
    streams.mSeed = getU32(d + 36);
    // Compiled shader records: word 0, hash, offset of the code in the data.
    nDraw::ShaderCode code[2];
    for (u32 k = 0; k < 2; ++k) {
        const u8* r = d + 44 + 12 * k;
        const u32 word = getU32(r), offset = getU32(r + 8);
        if ((word >> 10) == 0) continue;
        if (offset < QUEUE_DATA_SIZE || offset >= entry.mSize) return; // code outside the data
        code[k] = {word, getU32(r + 4), d + offset, entry.mSize - offset};
    }
    buildProgram(getU32(d + 8), getU32(d + 12), code[0].hasCode() ? &code[0] : nullptr,
                 code[1].hasCode() ? &code[1] : nullptr, &streams, (entry.mFlags & QUEUE_AREA_OWNED) != 0);
}

void sShader2::processQueue() {
    while (mQueueRead != mQueueWrite) {
        QueueEntry& e = mpQueue[mQueueRead % QUEUE_SIZE];
        if (e.mpResource != nullptr) {
            const u32 state = e.mpResource->getState();
            if (state & cResource::STATE_LOADED) {
                loadProgramFromQueue(e);
            } else if ((state & cResource::STATE_FAILED) == 0) {
                return; // still loading: next frame
            }
            e.mpResource->release();
        }
        delete[] e.mpBuffer;
        e = {nullptr, nullptr, 0, 0};
        ++mQueueRead;
    }
}

void sShader2::drainQueue(bool cancel) {
    for (; mQueueRead != mQueueWrite; ++mQueueRead) {
        QueueEntry& e = mpQueue[mQueueRead % QUEUE_SIZE];
        if (e.mpResource != nullptr) {
            if (cancel) e.mpResource->addState(cResource::STATE_REMOVED);
            e.mpResource->release();
        }
        delete[] e.mpBuffer;
        e = {nullptr, nullptr, 0, 0};
    }
}
