// Material file resource: the image, its texture table and ramps, and the
// materials built from its records.
//
// Texture entry (76 bytes): class id of the texture resource (0: a ramp),
// two words the format fills at load, then a zero-terminated 64-byte path,
// or the ramp: shape, format code, width, height, low, high, parameter, a
// word not read, eight u16 curve positions and eight u16 curve values.
//
// Material record (60 bytes): class id, name hash, parameter-area bytes,
// blend, depth-stencil and rasterizer handles, word 24 (bits 0-11 parameter
// count, 15-30 ID, 31 lighting), word 28 (0-7 stencil reference, 8-15 alpha
// reference, 20 alpha test, 21-23 compare code, 24-28 default scene pass,
// 29-30 selector, 31 pass-16 lighting), blend factor RGBA, a word not read,
// parameter-table offset, animation-set offset.
//
// Parameter entry (12 bytes): kind word, value word (kinds 0, 2, 4: a
// handle; 1: float-block offset from the table's start; 3: 1-based texture
// number, 0 for the shader's default), parameter handle.

#include "render/object/rMaterial.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtCrc32.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtStream.h"
#include "framework/geometry/ZtGeomCurves.h"
#include "render/object/nDrawAnimation.h"
#include "render/object/nDrawMaterial.h"
#include "render/object/nDrawTexture.h"
#include "render/shader/cShaderTable.h"
#include "runtime/sResource.h"

#include <cmath>
#include <cstring>

ZT_DEFINE_CLASS(rMaterial, cResource, 0, 0);

using nDraw::handleIndex;
using nDraw::Material;
using nDraw::Param;
using nDraw::Texture;

namespace {

ZtAllocator* allocator() { return ZtDTI::getAllocator(&rMaterial::DTI); }

u32 rd32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
f32 rdf(const u8* p) {
    const u32 v = rd32(p);
    f32 f;
    std::memcpy(&f, &v, 4);
    return f;
}

u32 findHandle(u32 handle) {
    const cShaderTable* t = cShaderTable::get();
    return t != nullptr && handle != 0 ? t->findHandle(handle) : 0;
}

nDraw::Slot defaultSlot(u32 handle) {
    const cShaderTable* t = cShaderTable::get();
    return t != nullptr ? t->getDefault(handleIndex(handle)) : nDraw::Slot{0, 0};
}

bool mayHoldResource(u32 handle) {
    const cShaderTable* t = cShaderTable::get();
    return t == nullptr || t->mayHoldResource(handleIndex(handle));
}

// Depth-stencil handles the file names that stand for others.
u32 remapDepthStencil(u32 handle) {
    switch (handle) {
    case 0xB8139196: return 0xC80A619B;
    case 0xEAB42195: return 0x45AEB19D;
    case 0x7D2F6198: return 0x3051119C;
    default: return handle;
    }
}

} // namespace

rMaterial::rMaterial() { mAttr.store(ATTR_NATIVE, std::memory_order_relaxed); }

rMaterial::~rMaterial() { unload(); }

u32 rMaterial::word(u32 offset) const { return rd32(mpFile + offset); }

// ---------------------------------------------------------------------------
// Ramps

bool rMaterial::computeRamp(const u8* entry, f32 out[RAMP_FLOATS]) {
    std::memset(out, 0, sizeof(f32) * RAMP_FLOATS);
    const u32 shape = rd32(entry + 12), format = rd32(entry + 16);
    const s64 width = s32(rd32(entry + 20)), height = s32(rd32(entry + 24));
    if (width < 2 || height < 1 || width * height > RAMP_FLOATS) return false;
    if (format != 14 || shape > 5) return true;
    const f32 low = rdf(entry + 28), high = rdf(entry + 32), param = rdf(entry + 36);
    ZtHermiteCurve curve;
    for (u32 i = 0; i < 8; ++i) {
        curve.x[i] = f32(u32(entry[44 + 2 * i]) | (u32(entry[45 + 2 * i]) << 8)) / 65535.f;
        curve.y[i] = f32(u32(entry[60 + 2 * i]) | (u32(entry[61 + 2 * i]) << 8)) / 65535.f;
    }
    const u32 h = u32(width / 2);
    const f32 step = 1.f / f32(h);
    f32 t = 0.f, previous = 0.f;
    for (u32 i = 0; i <= h; ++i, t += step) {
        f32 v;
        switch (shape) {
        case 0: v = param; break;
        case 1: v = t; break;
        case 2:
        case 3: v = std::pow(t, param); break;
        case 4: v = (1.f - param) * std::pow(1.f - t, 5.f) + param; break;
        default: v = curve.get(t); break;
        }
        v = v < 0.f ? 0.f : (v > 1.f ? 1.f : v);
        const f32 sample = low + (high - low) * v;
        if (i < h) out[i] = sample;
        if (i > 0) out[h + i - 1] = sample - previous;
        previous = sample;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Texture resources

Texture* rMaterial::deviceTextureOf(cResource* resource) {
    if (resource == nullptr) return nullptr;
    ZtPropertyList list;
    resource->registerProperties(&list);
    Texture* texture = nullptr;
    if (const ZtProperty* p = list.find("mpTexture")) {
        const u32 type = p->getType();
        if (type == ZtProperty::TYPE_CLASS || type == ZtProperty::TYPE_CLASSREF)
            texture = ztCast<Texture>(p->getObject());
    }
    list.clear();
    return texture;
}

cResource* rMaterial::getTextureResource(u32 index) const {
    return mpTextureResource != nullptr && index < mTextureNum ? mpTextureResource[index] : nullptr;
}

Texture* rMaterial::getGeneratedTexture(u32 index) const {
    return mpGenerated != nullptr && index < mTextureNum ? mpGenerated[index] : nullptr;
}

cResource* rMaterial::findTextureResource(const Texture* texture) const {
    if (texture == nullptr || mpDeviceTexture == nullptr) return nullptr;
    for (u32 i = 0; i < mTextureNum; ++i)
        if (mpDeviceTexture[i] == texture) return mpTextureResource[i];
    return nullptr;
}

// ---------------------------------------------------------------------------
// Load

bool rMaterial::load(ZtStream* stream) {
    unload();
    if (stream == nullptr) return false;
    const u32 size = stream->getSize();
    if (size < HEADER_SIZE) return false;
    mpFile = static_cast<u8*>(allocator()->alloc(size, 16));
    if (mpFile == nullptr) return false;
    mFileSize = size;
    if (stream->read(mpFile, size) != size) return false;
    if (word(0) != MAGIC || word(4) != VERSION) return false;

    const u32 materials = word(8), textures = word(12), textureTable = word(20), materialTable = word(24);
    // Both tables lie inside the image (an empty table may be absent).
    auto fits = [&](u64 offset, u64 length) { return offset <= mFileSize && length <= mFileSize - offset; };
    if (textures != 0 && (textureTable == 0 || !fits(textureTable, u64(textures) * TEXTURE_SIZE))) return false;
    if (materials != 0 && (materialTable == 0 || !fits(materialTable, u64(materials) * RECORD_SIZE))) return false;
    mMaterialNum = materials;
    mTextureNum = textures;
    mTextureTable = textureTable;
    mMaterialTable = materialTable;

    if (mTextureNum != 0) {
        const u32 bytes = mTextureNum * u32(sizeof(void*));
        mpTextureResource = static_cast<cResource**>(allocator()->alloc(bytes, 16));
        mpDeviceTexture = static_cast<Texture**>(allocator()->alloc(bytes, 16));
        mpGenerated = static_cast<Texture**>(allocator()->alloc(bytes, 16));
        if (mpTextureResource == nullptr || mpDeviceTexture == nullptr || mpGenerated == nullptr) {
            allocator()->free(mpTextureResource);
            allocator()->free(mpDeviceTexture);
            allocator()->free(mpGenerated);
            mpTextureResource = nullptr;
            mpDeviceTexture = nullptr;
            mpGenerated = nullptr;
            return false;
        }
        std::memset(mpTextureResource, 0, bytes);
        std::memset(mpDeviceTexture, 0, bytes);
        std::memset(mpGenerated, 0, bytes);
    }
    for (u32 i = 0; i < mTextureNum; ++i) {
        const u8* entry = mpFile + mTextureTable + i * TEXTURE_SIZE;
        const u32 classId = rd32(entry);
        if (classId != 0) {
            ZtDTI* record = ZtDTI::findById(classId);
            if (record == nullptr || !record->isKindOf(&cResource::DTI)) return false;
            const char* path = reinterpret_cast<const char*>(entry + 12);
            if (std::memchr(path, 0, 64) == nullptr) return false;
            sResource* manager = sResource::get();
            cResource* resource = manager != nullptr ? manager->getResource(record, path, sResource::LOAD_NOW) : nullptr;
            mpTextureResource[i] = resource;
            mpDeviceTexture[i] = deviceTextureOf(resource);
        } else {
            f32 ramp[RAMP_FLOATS];
            if (!computeRamp(entry, ramp)) return false;
            const u32 width = rd32(entry + 20), height = rd32(entry + 24), format = rd32(entry + 16);
            mpGenerated[i] = new Texture(width, height, 1, 1, format, 0, 0, nullptr, ramp, sizeof(ramp));
        }
    }
    if (mMaterialNum != 0) {
        const u64 bytes = u64(mMaterialNum) * sizeof(Material*);
        mpMaterialList = static_cast<Material**>(allocator()->alloc(u32(bytes), 16));
        if (mpMaterialList == nullptr) return false;
        std::memset(mpMaterialList, 0, size_t(bytes));
    } else {
        // An empty list still marks the file as loaded.
        mpMaterialList = static_cast<Material**>(allocator()->alloc(16, 16));
        if (mpMaterialList == nullptr) return false;
    }
    return true;
}

void rMaterial::unload() {
    // Also after a load that stopped part way: what it took so far.
    if (mpTextureResource != nullptr && mpGenerated != nullptr)
        for (u32 i = 0; i < mTextureNum; ++i) {
            if (mpTextureResource[i] != nullptr) mpTextureResource[i]->release();
            if (mpGenerated[i] != nullptr) mpGenerated[i]->release();
        }
    if (mpMaterialList != nullptr)
        for (u32 i = 0; i < mMaterialNum; ++i)
            if (mpMaterialList[i] != nullptr) mpMaterialList[i]->release();
    allocator()->free(mpMaterialList);
    allocator()->free(mpTextureResource);
    allocator()->free(mpDeviceTexture);
    allocator()->free(mpGenerated);
    allocator()->free(mpFile);
    mpMaterialList = nullptr;
    mpTextureResource = nullptr;
    mpDeviceTexture = nullptr;
    mpGenerated = nullptr;
    mpFile = nullptr;
    mFileSize = mMaterialNum = mTextureNum = mTextureTable = mMaterialTable = 0;
}

// ---------------------------------------------------------------------------
// Build

Texture* rMaterial::entryTexture(u32 number) const {
    if (number == 0 || number > mTextureNum) return nullptr;
    return mpDeviceTexture[number - 1] != nullptr ? mpDeviceTexture[number - 1] : nullptr;
}

bool rMaterial::build() {
    if (mpFile == nullptr || mpMaterialList == nullptr) return false;
    // Building again replaces what an earlier build made.
    for (u32 i = 0; i < mMaterialNum; ++i)
        if (mpMaterialList[i] != nullptr) {
            mpMaterialList[i]->release();
            mpMaterialList[i] = nullptr;
        }
    for (u32 i = 0; i < mMaterialNum; ++i)
        if (!buildRecord(i)) return false;
    return true;
}

bool rMaterial::buildRecord(u32 index) {
    const u32 r = mMaterialTable + index * RECORD_SIZE;
    const u32 area = word(r + 8);
    const u32 w24 = word(r + 24), w28 = word(r + 28);
    const u32 count = w24 & 0xFFF;
    const u32 table = word(r + 52), animation = word(r + 56);
    auto fits = [&](u64 offset, u64 length) { return offset <= mFileSize && length <= mFileSize - offset; };

    // The parameter area holds the entries and lies inside the image.
    if (count != 0 && (table == 0 || !fits(table, area) || u64(count) * PARAM_SIZE > area)) return false;
    if (animation != 0 && animation >= mFileSize) return false;

    const u32 blend = findHandle(word(r + 12));
    const u32 depthStencil = findHandle(word(r + 16));
    const u32 rasterizer = findHandle(word(r + 20));
    if (blend == 0 || depthStencil == 0 || rasterizer == 0) return false;

    // The entries widen in memory: the float data moves behind them by a
    // multiple of 16 bytes, so blocks keep their alignment.
    const u64 shift = (u64(count) * (sizeof(Param) - PARAM_SIZE) + 15) & ~u64(15);
    const u64 sourceBytes = count != 0 ? area + shift : 0;
    if (sourceBytes > 0x7FFFFFF0u) return false;
    u8* source = count != 0 ? static_cast<u8*>(allocator()->alloc(u32(sourceBytes), 16)) : nullptr;
    if (count != 0 && source == nullptr) return false;
    struct Free {
        u8* p;
        ~Free() { allocator()->free(p); }
    } freeSource{source};
    if (count != 0) {
        std::memset(source, 0, size_t(sourceBytes));
        std::memcpy(source + u64(count) * PARAM_SIZE + shift, mpFile + table + count * PARAM_SIZE,
                    area - count * PARAM_SIZE);
    }
    auto* params = reinterpret_cast<Param*>(source);
    for (u32 i = 0; i < count; ++i) {
        const u8* e = mpFile + table + i * PARAM_SIZE;
        const u32 kindWord = rd32(e), value = rd32(e + 4);
        const u32 param = findHandle(rd32(e + 8));
        if (param == 0) return false;
        Param& p = params[i];
        p.mInfo = (kindWord & 0xFFFFF) | (handleIndex(param) << 20);
        p.mValue = 0;
        p.mHandle = 0;
        switch (kindWord & 15) {
        case Material::KIND_FLOAT:
            // A block inside the entries is refused here; the table build
            // checks the rest against the area.
            if (value != 0 && value < count * PARAM_SIZE) return false;
            if (value != 0) p.mValue = reinterpret_cast<uintptr_t>(source) + value + shift;
            break;
        case Material::KIND_TEXTURE:
            if (value == 0) {
                // The shader's default texture; a default of another kind of
                // object (a constant block) is no texture to count.
                const nDraw::Slot slot = defaultSlot(param);
                if (slot.mValue != 0 && !mayHoldResource(param)) return false;
                p.mValue = slot.mValue;
                p.mHandle = slot.mHandle;
            } else if (value > mTextureNum) {
                return false;
            } else if (Texture* t = mpDeviceTexture[value - 1] != nullptr ? mpDeviceTexture[value - 1]
                                                                           : mpGenerated[value - 1]) {
                p.mValue = reinterpret_cast<uintptr_t>(t);
                p.mHandle = (param & 0xFFFFF000) | t->getCRC();
            }
            break;
        case Material::KIND_OBJECT:
        case Material::KIND_GENERATED: {
            const u32 v = findHandle(value);
            if (v == 0) return false;
            p.mValue = defaultSlot(v).mValue;
            p.mHandle = ((v ^ param) & 0xFFFFF000) | handleIndex(v);
            break;
        }
        case Material::KIND_STATE: {
            const u32 v = findHandle(value);
            if (v == 0) return false;
            const nDraw::Slot slot = defaultSlot(v);
            if (slot.mValue != 0 && !mayHoldResource(v)) return false;
            p.mValue = slot.mValue;
            p.mHandle = slot.mHandle;
            break;
        }
        default:
            // No other kind exists: its value word would reach the slots.
            return false;
        }
    }

    nDraw::Animation* set = nullptr;
    if (animation != 0) {
        set = new nDraw::Animation();
        if (set == nullptr) return false;
        nDraw::Animation::Resolver resolver;
        resolver.mpTexture = [](void* context, u32 number) {
            return static_cast<const rMaterial*>(context)->entryTexture(number);
        };
        resolver.mpContext = this;
        if (!set->load(mpFile + animation, mFileSize - animation, resolver)) {
            set->release();
            return false;
        }
    }
    auto dropSet = [&] {
        if (set != nullptr) set->release();
    };

    ZtDTI* record = ZtDTI::findById(word(r));
    if (record == nullptr || !record->isKindOf(&Material::DTI)) {
        dropSet();
        return false;
    }
    Material* m = ztCast<Material>(record->newInstance());
    if (m == nullptr) {
        dropSet();
        return false;
    }

    m->mpBlendState = reinterpret_cast<nDraw::BlendState*>(defaultSlot(blend).mValue);
    m->mBlendStateHandle = blend;
    for (u32 i = 0; i < 4; ++i) m->mBlendFactor[i] = rdf(mpFile + r + 32 + 4 * i);
    m->mpRasterizerState = reinterpret_cast<nDraw::RasterizerState*>(defaultSlot(rasterizer).mValue);
    u32 state = m->mStateFlags & ((1u << 17) | (1u << 18) | (1u << 19));
    state |= ((w28 >> 24) & 31) << 26;
    state |= w24 & 0x80000000u;
    state |= ((w28 >> 29) & 3) << 24;
    if ((w28 & (1u << 20)) != 0) state |= (1u << 16) | (((w28 >> 21) & 7) << 20);
    else state |= 7u << 20;
    state |= w28 & 0xFFFF;
    m->mStateFlags = state;
    m->mMaterialFlags = (m->mMaterialFlags & ~((0xFFFFu << 6) | Material::FLAG_PASS16_LIGHTING)) |
                        (((w24 >> 15) & 0xFFFF) << 6) | ((w28 >> 31) << 22);
    const u32 remapped = remapDepthStencil(depthStencil);
    const u32 resolved = remapped != depthStencil ? findHandle(remapped) : depthStencil;
    m->mpDepthStencilState =
        reinterpret_cast<nDraw::DepthStencilState*>(defaultSlot(resolved != 0 ? resolved : remapped).mValue);

    if (!m->setParams(params, count, u32(sourceBytes))) {
        dropSet();
        m->release();
        return false;
    }
    m->setAnimation(set);
    dropSet();
    mpMaterialList[index] = m;
    return true;
}

// ---------------------------------------------------------------------------
// Lookups

Material* rMaterial::getMaterial(u32 index) {
    if (mpMaterialList == nullptr || index >= mMaterialNum || mpMaterialList[index] == nullptr)
        return nDraw::MaterialNull::getDefault();
    return mpMaterialList[index];
}

Material* rMaterial::findMaterial(const char* name) {
    if (mpFile == nullptr || mpMaterialList == nullptr || name == nullptr) return nDraw::MaterialNull::getDefault();
    return findMaterialByHash(crc32Update(name, 0xFFFFFFFFu));
}

Material* rMaterial::findMaterialByHash(u32 hash) {
    if (mpFile == nullptr || mpMaterialList == nullptr) return nDraw::MaterialNull::getDefault();
    for (u32 i = 0; i < mMaterialNum; ++i)
        if (word(mMaterialTable + i * RECORD_SIZE + 4) == hash) return getMaterial(i);
    return nDraw::MaterialNull::getDefault();
}

u32 rMaterial::getMaterialNum() { return mMaterialNum; }
u32 rMaterial::getTextureNum() { return mTextureNum; }
