// Materials: construction, the parameter table and its setters, clones and
// the null material.

#include "render/object/nDrawMaterial.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "render/object/nDrawAnimation.h"
#include "render/object/nDrawTexture.h"
#include "render/shader/cShaderTable.h"

#include <atomic>
#include <cstring>
#include <mutex>

ZT_DEFINE_CLASS(nDraw::Material, nDraw::Resource, 0, 0);
ZT_DEFINE_CLASS(nDraw::MaterialNull, nDraw::Material, 0, 0);

namespace nDraw {

namespace {

ZtAllocator* allocator() { return ZtDTI::getAllocator(&Material::DTI); }

const cShaderTable* table() { return cShaderTable::get(); }

Slot defaultSlot(u32 index) {
    const cShaderTable* t = table();
    return t != nullptr ? t->getDefault(index) : Slot{0, 0};
}

u32 makeHandle(u32 index) {
    const cShaderTable* t = table();
    return t != nullptr ? t->makeHandle(index) : 0;
}

// Shared blocks handed out by the game-block pointer getters when the
// material has no game block.
alignas(16) const f32 sDefaultBlock[16] = {};
alignas(16) const f32 sZeroVector[4] = {};

// The generated-texture tables: by class (one-dimensional, other) and by
// the number k of entries of that class expanded before: the texture
// parameter T[k] and the value handles V[k][c] for 1-4 components.
constexpr u32 GEN_SWITCH[4] = {0x75DD2449, 0xA0E1144A, 0x13F5044B, 0x0A99744C};
constexpr u32 GEN_TEXTURE[2][4] = {{0x85551320, 0xF65C7321, 0x6347D322, 0x104EB323},
                                   {0xEEB08324, 0x9DB9E325, 0x08A24326, 0x7BAB2327}};
constexpr u32 GEN_VALUE[2][4][4] = {
    {{0xC559D428, 0xAEBC442C, 0x881F3430, 0x79776434},
     {0xB650B429, 0xDDB5242D, 0xFB165431, 0x0A7E0435},
     {0x234B142A, 0x48AE842E, 0x6E0DF432, 0x9F65A436},
     {0x5042742B, 0x3BA7E42F, 0x1D049433, 0xEC6CC437}},
    {{0xC2F4D438, 0xA911443C, 0x8FB23440, 0x7EDA6444},
     {0xB1FDB439, 0xDA18243D, 0xFCBB5441, 0x0DD30445},
     {0x24E6143A, 0x4F03843E, 0x69A0F442, 0x98C8A446},
     {0x57EF743B, 0x3C0AE43F, 0x1AA99443, 0xEBC1C447}}};

// Constant blocks of the technique's function that are read per draw.
constexpr u32 DYNAMIC_CANDIDATES[6] = {0x1541922F, 0x51814230, 0x22882231, 0xCEB0F232, 0x61E43233, 0x65BA7234};

// A generated texture as its function describes it.
struct GenShape {
    u32 mComponents;
    u32 mFormat;
    u32 mExponent;
    bool mOneDimensional;
    bool mFilter;
};

bool genShape(u32 function, GenShape* out) {
    const cShaderTable* t = table();
    FunctionTextureInfo info{};
    if (t == nullptr || !t->getFunctionTextureInfo(function, &info)) return false;
    const u32 c = (info.mReturnType >> 4) & 15;
    const bool isFloat = (info.mReturnType & 15) == 2;
    const bool f100 = (info.mReturnSize & 0x100) != 0, f80 = (info.mReturnSize & 0x80) != 0;
    out->mComponents = c;
    out->mExponent = info.mReturnExtra & 0xFF;
    out->mOneDimensional = ((info.mParamType >> 4) & 15) == 1;
    out->mFilter = (info.mParamSize & 0x100) != 0;
    if (c < 1 || c > 4) return false;
    // The width must fit the texture's size word (16 bits), the height of a
    // square texture its 14 bits.
    if (out->mExponent > (out->mOneDimensional ? 15u : 13u)) return false;
    static constexpr u32 FLOAT_FORMAT[3][2] = {{16, 17}, {11, 12}, {2, 3}};
    static constexpr u32 INT_FORMAT[3] = {14, 5, 1};
    const u32 row = c >= 3 ? 2 : c - 1;
    out->mFormat = !isFloat ? INT_FORMAT[row] : FLOAT_FORMAT[row][!f100 && f80 ? 1 : 0];
    return true;
}

// A kind-0 entry of parameter `param` referencing `value`.
Param objectEntry(u32 param, u32 value) {
    Param p;
    p.mInfo = (handleIndex(param) << 20) | Material::KIND_OBJECT;
    p.mValue = defaultSlot(handleIndex(value)).mValue;
    p.mHandle = ((value ^ param) & 0xFFFFF000) | handleIndex(value);
    return p;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

Material::Material() : Material(0) {}

Material::Material(u32 technique) : mTechnique(technique) {
    takeDefaultStates();
    for (AnimSlot& slot : mAnimSlot) slot = {AnimSlot::FREE, 0, 0.f};
}

void Material::takeDefaultStates() {
    mpBlendState = reinterpret_cast<BlendState*>(defaultSlot(handleIndex(HANDLE_BLEND)).mValue);
    mpRasterizerState = reinterpret_cast<RasterizerState*>(defaultSlot(INDEX_RASTERIZER).mValue);
    mpDepthStencilState = reinterpret_cast<DepthStencilState*>(defaultSlot(handleIndex(HANDLE_DEPTH_STENCIL)).mValue);
}

Material::~Material() {
    clearParams();
    if (mpAnimation != nullptr) mpAnimation->release();
    if (mpAnimationCBuffer != nullptr) mpAnimationCBuffer->release();
    mpAnimation = nullptr;
    mpAnimationCBuffer = nullptr;
    allocator()->free(mDynamicHandle);
    mDynamicHandle = nullptr;
}

Material* Material::clone() {
    Material* m = ztCast<Material>(getDTI()->newInstance());
    if (m == nullptr) return nullptr;
    constexpr u32 STATE_COPIED = ~(STATE_BLEND_OVERRIDE | STATE_SPECIAL_REFUSE);
    m->mStateFlags = (m->mStateFlags & ~STATE_COPIED) | (mStateFlags & STATE_COPIED);
    m->mpBlendState = mpBlendState;
    m->mBlendStateHandle = mBlendStateHandle;
    m->mpRasterizerState = mpRasterizerState;
    m->mpDepthStencilState = mpDepthStencilState;
    constexpr u32 FLAGS_COPIED = (0xFFFFu << 6) | FLAG_PASS16_LIGHTING;
    m->mMaterialFlags = (m->mMaterialFlags & ~FLAGS_COPIED) | (mMaterialFlags & FLAGS_COPIED);
    m->mAnimationSpeed = mAnimationSpeed;
    m->setParams(mpParam, getParamNum(), mParamBytes);
    m->setAnimation(mpAnimation);
    return m;
}

// ---------------------------------------------------------------------------
// Parameter table

void Material::dropObject(Resource* object) const {
    if (object == nullptr) return;
    // A material drawn in the frame being built may have handed the object
    // to that frame's commands: keep it until the frame has been rendered.
    if (getRefFrame() >= Resource::mCurrentFrame) object->stamp();
    object->release();
}

void Material::clearParams() {
    const u32 n = getParamNum();
    for (u32 i = 0; i < n; ++i) {
        const u32 kind = mpParam[i].getKind();
        if (kind == KIND_STATE || kind == KIND_TEXTURE) dropObject(reinterpret_cast<Resource*>(mpParam[i].mValue));
    }
    allocator()->free(mpParam);
    allocator()->free(mpGenTexture);
    mpParam = nullptr;
    mpGenTexture = nullptr;
    mParamBytes = 0;
    mParamInfo &= ~(0x1FFu | (15u << 18));
}

bool Material::setParams(const Param* src, u32 count, u32 srcBytes) {
    clearParams();
    const cShaderTable* t = table();

    // Check the whole source before anything is taken.
    bool ok = src != nullptr || count == 0;
    u32 generated = 0, perClass[2] = {0, 0};
    if (ok && (count > PARAM_MAX || u64(count) * sizeof(Param) > srcBytes)) ok = false;
    const uintptr_t base = reinterpret_cast<uintptr_t>(src);
    for (u32 i = 0; ok && i < count; ++i) {
        const Param& e = src[i];
        if (e.getKind() == KIND_FLOAT && e.mValue != 0) {
            // The floats (read from the value with its low 4 bits cleared)
            // lie in the data behind the entries and inside the source.
            const u32 blockBytes = t != nullptr ? t->getBlockSize(e.getIndex()) : 0;
            const u64 need = blockBytes != 0 ? blockBytes : 4;
            const uintptr_t off = e.mValue - base;
            if (e.mValue < base || off >= srcBytes || (off & ~uintptr_t(15)) < u64(count) * sizeof(Param) ||
                (off & ~uintptr_t(15)) + need > srcBytes)
                ok = false;
        } else if (e.getKind() == KIND_GENERATED) {
            GenShape shape;
            if (!genShape(handleIndex(e.mHandle), &shape)) ok = false;
            else if (++perClass[shape.mOneDimensional ? 0 : 1] > GEN_CLASS_MAX) ok = false;
            else if (++generated > GEN_TEXTURE_MAX) ok = false;
        }
    }
    if (ok && count + generated > PARAM_MAX) ok = false;
    if (ok && u64(generated) * sizeof(Param) + srcBytes > 0x7FFFFFF0u) ok = false;

    const u32 reserve = generated * sizeof(Param);
    u8* block = nullptr;
    if (ok && count != 0) {
        block = static_cast<u8*>(allocator()->alloc(reserve + srcBytes, 16));
        if (block == nullptr) ok = false;
    }
    if (ok && generated != 0) {
        mpGenTexture = static_cast<GenTexture*>(allocator()->alloc(generated * sizeof(GenTexture), 16));
        if (mpGenTexture == nullptr) ok = false;
    }
    if (!ok) {
        allocator()->free(block);
        allocator()->free(mpGenTexture);
        mpGenTexture = nullptr;
        updateDerivedFlags();
        paramsChanged();
        return false;
    }

    if (block != nullptr) std::memcpy(block + reserve, src, srcBytes);
    mpParam = reinterpret_cast<Param*>(block);
    mParamBytes = count != 0 ? reserve + srcBytes : 0;
    u32 classCount[2] = {0, 0};
    for (u32 i = 0; i < count; ++i) {
        // The finished table grows from the block's start over the copied
        // entries; it never passes the copy of the entry being read, and
        // entries are read from the source.
        const Param e = src[i];
        const u32 n = getParamNum();
        mpParam[n] = e;
        mParamInfo = (mParamInfo & ~0x1FFu) | (n + 1);
        switch (e.getKind()) {
        case KIND_FLOAT:
            if (e.mValue != 0) mpParam[n].mValue = e.mValue - base + reinterpret_cast<uintptr_t>(block) + reserve;
            break;
        case KIND_STATE:
        case KIND_TEXTURE:
            if (e.mValue != 0) reinterpret_cast<Resource*>(e.mValue)->addRef();
            break;
        case KIND_GENERATED:
            expandGenerated(mpParam[n], classCount);
            break;
        default: break;
        }
    }
    updateDerivedFlags();
    paramsChanged();
    return true;
}

bool Material::expandGenerated(Param& entry, u32 classCount[2]) {
    GenShape shape;
    if (!genShape(handleIndex(entry.mHandle), &shape)) return false;
    const u32 c = shape.mComponents;
    const u32 g = getGenTextureNum();
    GenTexture& record = mpGenTexture[g];
    mParamInfo = (mParamInfo & ~(15u << 18)) | ((g + 1) << 18);
    record.mFilter = shape.mFilter ? 1 : 0;
    const u32 size = 1u << shape.mExponent;
    Texture* texture = new Texture(size, shape.mOneDimensional ? 1 : size, 1, 1, shape.mFormat, 2, 0x80, nullptr,
                                   nullptr, 0);
    record.mpTexture = texture;
    record.mSwitchNum = 4;
    const u32 generator = makeHandle(handleIndex(entry.mHandle));
    for (u32 i = 0; i < 4; ++i) record.mSwitch[i] = objectEntry(GEN_SWITCH[i], i == c - 1 ? generator : GEN_SWITCH[i]);

    const u32 cls = shape.mOneDimensional ? 0 : 1;
    const u32 k = classCount[cls]++;
    const u32 param = makeHandle(entry.getIndex());
    const u32 value = GEN_VALUE[cls][k][c - 1];
    entry.mInfo &= 0xFFF00000u;
    entry.mValue = defaultSlot(handleIndex(value)).mValue;
    entry.mHandle = ((value ^ param) & 0xFFFFF000) | handleIndex(value);

    const u32 n = getParamNum();
    Param& added = mpParam[n];
    const u32 slot = GEN_TEXTURE[cls][k];
    added.mInfo = (handleIndex(slot) << 20) | KIND_TEXTURE;
    added.mValue = reinterpret_cast<uintptr_t>(texture);
    added.mHandle = texture != nullptr ? (slot & 0xFFFFF000) | texture->getCRC() : 0;
    mParamInfo = (mParamInfo & ~0x1FFu) | (n + 1);
    return true;
}

void Material::updateDerivedFlags() {
    // Lit geometry.
    if (getObjectParam(0x528) == 0x1A1C7528)
        mMaterialFlags |= FLAG_LIT;
    else
        mMaterialFlags &= ~FLAG_LIT;
    if (getTexture(HANDLE_EXTRA_MAP) != nullptr)
        mMaterialFlags |= FLAG_EXTRA_MAP;
    else
        mMaterialFlags &= ~FLAG_EXTRA_MAP;
    mMaterialFlags &= ~FLAG_SWITCH_LIT;
    const u32 shading = getObjectParam(0x559);
    if ((shading == 0xFE58E55A || shading == 0xD688855B || shading == 0xF90FB563) &&
        getObjectParam(0x57F) == 0x50EBA57F)
        mMaterialFlags |= FLAG_SWITCH_LIT;

    // Dynamic handles: constant blocks among the children of the function
    // selected by parameter 0x600.
    allocator()->free(mDynamicHandle);
    mDynamicHandle = nullptr;
    mParamInfo &= 0x0FFFFFFF;
    const u32 function = getObjectParam(0x600);
    const cShaderTable* t = table();
    if (function == 0 || function == 0x5E6C5600 || t == nullptr) return;
    u32 found[6];
    u32 num = 0;
    const u32 index = handleIndex(function);
    const u32 children = t->getChildNum(index);
    for (u32 i = 0; i < children && num < 6; ++i) {
        const u32 child = t->getChild(index, i);
        if (t->getObjectKind(child) != cShaderTable::KIND_CBUFFER) continue;
        const u32 handle = t->makeHandle(child);
        for (u32 candidate : DYNAMIC_CANDIDATES)
            if (handle == candidate) {
                bool repeated = false;
                for (u32 j = 0; j < num; ++j) repeated |= found[j] == handle;
                if (!repeated) found[num++] = handle;
            }
    }
    if (num == 0) return;
    mDynamicHandle = static_cast<u32*>(allocator()->alloc(num * 4, 16));
    if (mDynamicHandle == nullptr) return;
    std::memcpy(mDynamicHandle, found, num * 4);
    mParamInfo |= num << 28;
}

Param* Material::findEntry(u32 handle, u32 kind) {
    const u32 index = handleIndex(handle);
    const u32 n = getParamNum();
    for (u32 i = 0; i < n; ++i)
        if (mpParam[i].getKind() == kind && mpParam[i].getIndex() == index) return &mpParam[i];
    return nullptr;
}

const Param* Material::findEntry(u32 handle, u32 kind) const {
    return const_cast<Material*>(this)->findEntry(handle, kind);
}

f32* Material::findParam(u32 handle) const {
    const Param* e = findEntry(handle, KIND_FLOAT);
    return e != nullptr ? reinterpret_cast<f32*>(e->mValue & ~uintptr_t(15)) : nullptr;
}

Texture* Material::getTexture(u32 handle) const {
    const Param* e = findEntry(handle, KIND_TEXTURE);
    return e != nullptr ? reinterpret_cast<Texture*>(e->mValue) : nullptr;
}

u32 Material::getObjectParam(u32 handle) const {
    const Param* e = findEntry(handle, KIND_OBJECT);
    return e != nullptr ? makeHandle(handleIndex(e->mHandle)) : 0;
}

bool Material::setObjectParam(u32 param, u32 value) {
    Param* e = findEntry(param, KIND_OBJECT);
    if (e == nullptr) return false;
    e->mValue = defaultSlot(handleIndex(value)).mValue;
    e->mHandle = ((param ^ value) & 0xFFFFF000) | handleIndex(value);
    return true;
}

bool Material::setStateParam(u32 param, u32 value) {
    Param* e = findEntry(param, KIND_STATE);
    if (e == nullptr) return false;
    // Only an object whose default is a draw object can be counted.
    const cShaderTable* t = table();
    if (t != nullptr && !t->mayHoldResource(handleIndex(value)) && defaultSlot(handleIndex(value)).mValue != 0)
        return false;
    auto* object = reinterpret_cast<Resource*>(defaultSlot(handleIndex(value)).mValue);
    auto* old = reinterpret_cast<Resource*>(e->mValue);
    if (object == old) return true;
    if (object != nullptr) object->addRef();
    e->mValue = reinterpret_cast<uintptr_t>(object);
    dropObject(old);
    return true;
}

bool Material::setTexture(u32 handle, Texture* texture) {
    Param* e = findEntry(handle, KIND_TEXTURE);
    if (e == nullptr) return false;
    auto* old = reinterpret_cast<Texture*>(e->mValue);
    if (texture == old) return true;
    if (texture != nullptr) texture->addRef();
    e->mValue = reinterpret_cast<uintptr_t>(texture);
    e->mHandle = texture != nullptr ? (handle & 0xFFFFF000) | texture->getCRC() : 0;
    dropObject(old);
    return true;
}

// ---------------------------------------------------------------------------
// Float keys

f32* Material::keyedFloats(u32 block, u32 key, u32 floats, u32 rows) const {
    const Param* e = findEntry(block, KIND_FLOAT);
    if (e == nullptr || e->mValue == 0) return nullptr;
    f32* p = reinterpret_cast<f32*>(e->mValue & ~uintptr_t(15));
    // The block ends at its object's size, and never past the table's block.
    const u8* end = reinterpret_cast<const u8*>(mpParam) + mParamBytes;
    u64 room = u64(end - reinterpret_cast<const u8*>(p));
    const cShaderTable* t = table();
    const u32 objectBytes = t != nullptr ? t->getBlockSize(e->getIndex()) : 0;
    if (objectBytes != 0 && objectBytes < room) room = objectBytes;
    const u32 offset = (key >> 12) & 0x3FF;
    const u64 need = (u64(offset) + u64(rows - 1) * 4 + floats) * 4;
    if (need > room) return nullptr;
    return p + offset;
}

void Material::setUIntAt(u32 block, u32 key, u32 bits) {
    if (f32* p = keyedFloats(block, key, 1, 1)) std::memcpy(p, &bits, 4);
}

void Material::setFloatAt(u32 block, u32 key, f32 value) {
    if (f32* p = keyedFloats(block, key, 1, 1)) *p = value;
}

void Material::setFloatsAt(u32 block, u32 key, const f32* values) {
    const u32 n = ((key >> 10) & 3) + 1;
    if (f32* p = keyedFloats(block, key, n, 1)) std::memcpy(p, values, n * 4);
}

void Material::setFloatRowsAt(u32 block, u32 key, const f32* values) {
    const u32 n = ((key >> 10) & 3) + 1, rows = ((key >> 8) & 3) + 1;
    f32* p = keyedFloats(block, key, n, rows);
    if (p == nullptr) return;
    for (u32 r = 0; r < rows; ++r) std::memcpy(p + r * 4, values + r * n, n * 4);
}

void Material::setFloat(u32 key, f32 value) { setFloatAt(HANDLE_GAME, key, value); }

void Material::setFloatArray(u32 key, const f32* values) {
    const u32 n = ((key >> 10) & 3) + 1;
    if (f32* p = keyedFloats(HANDLE_GAME, key, n, 1)) std::memcpy(p, values, n * 4);
}

f32 Material::getFloat(u32 key) const {
    const f32* p = keyedFloats(HANDLE_GAME, key, 1, 1);
    return p != nullptr ? *p : 0.f;
}

const f32* Material::getFloatPtr(u32 key) const {
    const f32* p = keyedFloats(HANDLE_GAME, key, 1, 1);
    return p != nullptr ? p : sDefaultBlock;
}

const f32* Material::getFloatPtrOrZero(u32 key) const {
    const f32* p = keyedFloats(HANDLE_GAME, key, 1, 1);
    return p != nullptr ? p : sZeroVector;
}

// ---------------------------------------------------------------------------
// Virtual operations

void Material::setBaseColor(const f32 rgba[4]) {
    if (f32* p = keyedFloats(HANDLE_MATERIAL, 0, 4, 1)) std::memcpy(p, rgba, 16);
}

void Material::getBaseColor(f32 out[4]) {
    if (const f32* p = keyedFloats(HANDLE_MATERIAL, 0, 4, 1)) {
        std::memcpy(out, p, 16);
        return;
    }
    out[0] = out[1] = out[2] = out[3] = 1.f;
}

void Material::setBaseMap(Texture* texture) { setTexture(HANDLE_BASE_MAP, texture); }
Texture* Material::getBaseMap() { return getTexture(HANDLE_BASE_MAP); }
bool Material::applyExtraPass(cDraw&, u32) { return false; }
void Material::afterExtraPass(cDraw&, u32) {}
void Material::paramsChanged() {}

void Material::playAnimation(u32 slot, u16 animation) {
    if (slot >= ANIM_SLOTS) return;
    mMaterialFlags &= ~FLAG_DYNAMIC;
    mAnimSlot[slot].mAnimation = animation;
    mAnimSlot[slot].mFrame = 0.f;
}

// ---------------------------------------------------------------------------
// Properties

const f32* Material::getBaseColorProperty(f32* out) {
    getBaseColor(out);
    return out;
}
void Material::setBaseColorProperty(const f32* value) { setBaseColor(value); }

const f32* Material::getUVOffset(f32* out) const {
    const f32* p = keyedFloats(HANDLE_MATERIAL, 0, 16, 1);
    out[0] = p != nullptr ? p[11] : 0.f;
    out[1] = p != nullptr ? p[15] : 0.f;
    return out;
}
void Material::setUVOffset(const f32* value) {
    if (f32* p = keyedFloats(HANDLE_MATERIAL, 0, 16, 1)) {
        p[11] = value[0];
        p[15] = value[1];
    }
}
const f32* Material::getUVScale(f32* out) const {
    const f32* p = keyedFloats(HANDLE_MATERIAL, 0, 16, 1);
    out[0] = p != nullptr ? p[8] : 0.f;
    out[1] = p != nullptr ? p[13] : 0.f;
    return out;
}
void Material::setUVScale(const f32* value) {
    if (f32* p = keyedFloats(HANDLE_MATERIAL, 0, 16, 1)) {
        p[8] = value[0];
        p[13] = value[1];
    }
}

void Material::registerProperties(ZtPropertyList* list) {
    Resource::registerProperties(list);
    using P = ZtProperty;
    list->addProperty(
        P::accessor<&Material::getBaseColorProperty, &Material::setBaseColorProperty>("BaseColor", P::TYPE_VECTOR4, this));
    list->addProperty(P::accessor<&Material::getUVOffset, &Material::setUVOffset>("UVOffset", P::TYPE_FLOAT2, this));
    list->addProperty(P::accessor<&Material::getUVScale, &Material::setUVScale>("UVScale", P::TYPE_FLOAT2, this));
    list->addProperty(P::accessor<&Material::getStencilRefProperty, &Material::setStencilRefProperty>(
        "StencilRef", P::TYPE_U8, this));
    list->addProperty(
        P::accessor<&Material::getIDProperty, &Material::setIDProperty>("ID", P::TYPE_U32 | P::FLAG_16, this));
    list->addProperty(P::member("mAnimationSpeed", P::TYPE_F32, this, &mAnimationSpeed));
}

// ---------------------------------------------------------------------------
// Null material

Material* MaterialNull::getDefault() {
    if (const cShaderTable* t = table())
        if (Material* m = t->getDefaultMaterial()) return m;
    // Kept for the life of the program with its one reference. Its state
    // objects belong to the tables installed when it was made: after the
    // tables change they are taken again, before anyone draws with them.
    static std::mutex sLock;
    static std::atomic<u32> sBuiltFor{cShaderTable::getGeneration()};
    static MaterialNull* const sFallback = new MaterialNull();
    const u32 generation = cShaderTable::getGeneration();
    if (sBuiltFor.load(std::memory_order_acquire) != generation) {
        std::lock_guard<std::mutex> hold(sLock);
        if (sBuiltFor.load(std::memory_order_relaxed) != generation) {
            sFallback->takeDefaultStates();
            sBuiltFor.store(generation, std::memory_order_release);
        }
    }
    return sFallback;
}

} // namespace nDraw
