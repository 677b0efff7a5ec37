#include "render/object/nDrawGeometry.h"

#include "platform/gfx/GfxInterface.h"
#include "render/object/nDrawDevice.h"

#include <cstring>

ZT_DEFINE_CLASS(nDraw::VertexBuffer, nDraw::Buffer, 0, 0);
ZT_DEFINE_CLASS(nDraw::IndexBuffer, nDraw::Buffer, 0, 0);
ZT_DEFINE_CLASS(nDraw::InputLayout, nDraw::Resource, 0, 0);

namespace nDraw {

using namespace plat::gfx;

namespace {

// Device usage and pool of a geometry buffer's usage type.
void usageAndPool(u32 usageType, u32* usage, Pool* pool) {
    if (usageType == Buffer::USAGE_DYNAMIC) {
        *usage = USAGE_DYNAMIC;
        *pool = POOL_DEFAULT;
    } else if (usageType == Buffer::USAGE_SYSTEM_COPY) {
        *usage = 0;
        *pool = POOL_SYSTEMMEM;
    } else {
        *usage = USAGE_WRITEONLY;
        *pool = POOL_MANAGED;
    }
}

u32 lockFlags(u32 usageType, u32 mode) {
    u32 flags = LOCK_NOSYSLOCK;
    if (usageType == Buffer::USAGE_DYNAMIC) {
        if (mode == VertexBuffer::LOCK_DISCARD) flags |= LOCK_DISCARD;
        else if (mode == VertexBuffer::LOCK_APPEND) flags |= LOCK_NOOVERWRITE;
    }
    return flags;
}

// Fills a new device buffer with `size` bytes of initial data.
template <class DeviceBuffer>
void writeInitial(DeviceBuffer* buffer, u32 usage, const void* data, u32 size, const char* lockText,
                  const char* unlockText) {
    void* memory = nullptr;
    if (!Device::checkResult(buffer->lock(0, 0, &memory, usage == USAGE_DYNAMIC ? u32(LOCK_DISCARD) : 0u), lockText))
        return;
    std::memcpy(memory, data, size);
    Device::checkResult(buffer->unlock(), unlockText);
}

} // namespace

// ---- Vertex buffer ----------------------------------------------------------------

VertexBuffer::VertexBuffer(u32 size, u32 usage, const void* data) : Buffer(usage) {
    mSize = size;
    create(data);
}

VertexBuffer::~VertexBuffer() { releaseDeviceObject(); }

void VertexBuffer::create(const void* data) {
    plat::gfx::Device* device = Device::getDevice();
    if (device == nullptr || !mayCreateDeviceObject()) return;
    u32 usage = 0;
    Pool pool = POOL_MANAGED;
    usageAndPool(UsageType, &usage, &pool);
    plat::gfx::VertexBuffer* buffer = nullptr;
    if (!Device::checkResult(device->createVertexBuffer(mSize, usage, 0, pool, &buffer),
                             "IRender->getDevice()->CreateVertexBuffer(size,uflag,0,pool,&mpVertexBuffer,NULL)"))
        return;
    mpVertexBuffer = buffer;
    if (data != nullptr)
        writeInitial(buffer, usage, data, mSize,
                     "mpVertexBuffer->Lock(0,0,&pbuf,uflag==D3DUSAGE_DYNAMIC ? D3DLOCK_DISCARD : 0)",
                     "mpVertexBuffer->Unlock()");
}

void* VertexBuffer::lock(u32 mode) {
    if (mpVertexBuffer == nullptr) return nullptr;
    void* memory = nullptr;
    if (!Device::checkResult(mpVertexBuffer->lock(0, 0, &memory, lockFlags(UsageType, mode)),
                             "mpVertexBuffer->Lock(0,0,&pbuf,flags)"))
        return nullptr;
    return memory;
}

void VertexBuffer::unlock() {
    if (mpVertexBuffer != nullptr) Device::checkResult(mpVertexBuffer->unlock(), "mpVertexBuffer->Unlock()");
}

void VertexBuffer::releaseDeviceObject() {
    if (mpVertexBuffer != nullptr) mpVertexBuffer->release();
    mpVertexBuffer = nullptr;
}

void VertexBuffer::restoreDeviceObject() {
    Buffer::restoreDeviceObject();
    if (mpVertexBuffer == nullptr) create(nullptr);
}

// ---- Index buffer -----------------------------------------------------------------

IndexBuffer::IndexBuffer(u32 size, u32 usage, const void* data) : Buffer(usage) {
    mSize = size;
    create(data);
}

IndexBuffer::~IndexBuffer() { releaseDeviceObject(); }

void IndexBuffer::create(const void* data) {
    plat::gfx::Device* device = Device::getDevice();
    if (device == nullptr || !mayCreateDeviceObject()) return;
    u32 usage = 0;
    Pool pool = POOL_MANAGED;
    usageAndPool(UsageType, &usage, &pool);
    plat::gfx::IndexBuffer* buffer = nullptr;
    if (!Device::checkResult(
            device->createIndexBuffer(mSize, usage, FMT_INDEX16, pool, &buffer),
            "IRender->getDevice()->CreateIndexBuffer(size,uflag,D3DFMT_INDEX16,pool,&mpIndexBuffer,NULL)"))
        return;
    mpIndexBuffer = buffer;
    if (data != nullptr)
        writeInitial(buffer, usage, data, mSize,
                     "mpIndexBuffer->Lock(0,0,&pbuf,uflag==D3DUSAGE_DYNAMIC ? D3DLOCK_DISCARD : 0)",
                     "mpIndexBuffer->Unlock()");
}

void* IndexBuffer::lock(u32 mode) {
    if (mpIndexBuffer == nullptr) return nullptr;
    void* memory = nullptr;
    if (!Device::checkResult(mpIndexBuffer->lock(0, 0, &memory, lockFlags(UsageType, mode)),
                             "mpIndexBuffer->Lock(0,0,&pbuf,flags)"))
        return nullptr;
    return memory;
}

void IndexBuffer::unlock() {
    if (mpIndexBuffer != nullptr) Device::checkResult(mpIndexBuffer->unlock(), "mpIndexBuffer->Unlock()");
}

void IndexBuffer::releaseDeviceObject() {
    if (mpIndexBuffer != nullptr) mpIndexBuffer->release();
    mpIndexBuffer = nullptr;
}

void IndexBuffer::restoreDeviceObject() {
    Buffer::restoreDeviceObject();
    if (mpIndexBuffer == nullptr) create(nullptr);
}

// ---- Input layout -----------------------------------------------------------------

namespace {

struct Semantic {
    u8 usage;
    u8 index;
};
constexpr Semantic kSemantics[InputLayout::ELEMENT_MAX] = {
    {DECLUSAGE_POSITION, 0}, {DECLUSAGE_NORMAL, 0},    {DECLUSAGE_TANGENT, 0},   {DECLUSAGE_BINORMAL, 0},
    {DECLUSAGE_TEXCOORD, 0}, {DECLUSAGE_TEXCOORD, 1},  {DECLUSAGE_TEXCOORD, 2},  {DECLUSAGE_TEXCOORD, 3},
    {DECLUSAGE_TEXCOORD, 4}, {DECLUSAGE_TEXCOORD, 5},  {DECLUSAGE_TEXCOORD, 6},  {DECLUSAGE_TEXCOORD, 7},
    {DECLUSAGE_TEXCOORD, 8}, {DECLUSAGE_TEXCOORD, 9},  {DECLUSAGE_TEXCOORD, 10}, {DECLUSAGE_TEXCOORD, 11},
};

constexpr u8 kComponentBytes[15] = {0, 4, 2, 2, 2, 2, 2, 1, 1, 1, 1, 4, 4, 1, 4};

// Collects derived elements; refuses the layout beyond the semantic table.
struct ElementList {
    VertexElement element[InputLayout::ELEMENT_MAX];
    u32 count = 0;
    bool overflow = false;

    void add(u32 offset, u8 type) {
        if (count >= InputLayout::ELEMENT_MAX) {
            overflow = true;
            return;
        }
        element[count] = {0, u16(offset), type, DECLMETHOD_DEFAULT, kSemantics[count].usage, kSemantics[count].index};
        ++count;
    }

    // A run of `components` components of `type` starting at `offset`.
    void addRun(u32 type, s32 components, u32 offset) {
        s32 c = components;
        u32 o = offset;
        switch (type) {
        case 1:
            while (c > 0) {
                if (c >= 4) {
                    add(o, DECLTYPE_FLOAT4);
                    o += 16;
                    c -= 4;
                } else {
                    static constexpr u8 kFloat[4] = {0, DECLTYPE_FLOAT1, DECLTYPE_FLOAT2, DECLTYPE_FLOAT3};
                    add(o, kFloat[c]);
                    o += 4 * u32(c);
                    c = 0;
                }
            }
            break;
        case 2: case 3: case 4: case 5: case 6: {
            static constexpr u8 kFour[7] = {0, 0, DECLTYPE_FLOAT16_4, DECLTYPE_SHORT4, DECLTYPE_SHORT4, DECLTYPE_SHORT4N,
                                            DECLTYPE_SHORT4N};
            static constexpr u8 kTwo[7] = {0, 0, DECLTYPE_FLOAT16_2, DECLTYPE_SHORT2, DECLTYPE_SHORT2, DECLTYPE_SHORT2N,
                                           DECLTYPE_SHORT2N};
            while (c > 0) {
                if (c >= 3) {
                    add(o, kFour[type]);
                    o += 8;
                    c -= 4;
                } else {
                    add(o, kTwo[type]);
                    o += 4;
                    c -= 2;
                }
            }
            break;
        }
        case 7: case 8: case 9: case 10: case 13:
            for (; c > 0; c -= 4, o += 4) add(o, type == 7 || type == 8 ? DECLTYPE_UBYTE4 : DECLTYPE_UBYTE4N);
            break;
        case 11: case 12: case 14:
            for (; c > 0; --c, o += 4) add(o, DECLTYPE_UBYTE4N);
            break;
        default: break;
        }
    }
};

} // namespace

u32 InputLayout::getComponentBytes(u32 type) { return type < 15 ? kComponentBytes[type] : 0; }

InputLayout::InputLayout(const InputElement* elements, u32 count) { build(elements, count); }

InputLayout::~InputLayout() { ztClassFree(&DTI, mpElement); }

void InputLayout::build(const InputElement* elements, u32 count) {
    if (elements == nullptr) count = 0;
    setCRC(elements, count * u32(sizeof(InputElement)));

    // Map of the vertex's bytes: type and flag of the record covering each.
    u8 mapType[VERTEX_MAP_SIZE] = {};
    u8 mapFlag[VERTEX_MAP_SIZE] = {};
    u32 vertexEnd = 0;
    bool valid = true;
    for (u32 i = 0; i < count && valid; ++i) {
        const InputElement& e = elements[i];
        const u32 type = e.getType();
        const u32 size = e.getCount() * getComponentBytes(type);
        const u32 offset = e.getOffset();
        if (type < 1 || type > 14 || offset + size > VERTEX_MAP_SIZE) {
            valid = false;
            break;
        }
        for (u32 b = offset; b < offset + size; ++b) {
            mapType[b] = u8(type);
            mapFlag[b] = u8(e.getFlag());
        }
        if (offset + size > vertexEnd) vertexEnd = offset + size;
    }

    ElementList list;
    u8 lastFlag = 0;
    if (valid) {
        u32 runType = 0;
        s32 runCount = 0;
        u32 runStart = 0;
        for (u32 cell = 0; cell < vertexEnd; cell += 4) {
            u32 type = 0;
            for (u32 b = cell; b < cell + 4 && type == 0; ++b) type = mapType[b];
            lastFlag = mapFlag[cell];
            bool joins = false;
            if (type != 0 && runType != 0) {
                const u32 runBytes = getComponentBytes(runType) * u32(runCount);
                joins = runBytes < 4 ? getComponentBytes(type) == getComponentBytes(runType) : type == runType;
            }
            if (joins) {
                runCount += s32(4 / getComponentBytes(type));
                continue;
            }
            if (runType != 0 && runCount > 0) list.addRun(runType, runCount, runStart);
            if (type != 0) {
                runType = type;
                runCount = s32(4 / getComponentBytes(type));
                runStart = cell;
            } else {
                runType = 0;
                runCount = 0;
                runStart = cell + 4;
            }
        }
        if (runType != 0 && runCount > 0) list.addRun(runType, runCount, runStart);
        valid = !list.overflow;
    }

    if (!valid) {
        // Refused: no records, only the end element.
        mbValid = 0;
        count = 0;
        list.count = 0;
        vertexEnd = 0;
        lastFlag = 0;
    }

    const size_t bytes = (size_t(count) + list.count) * 8 + 8;
    void* block = ztClassAlloc(&DTI, bytes, 16);
    if (block == nullptr) {
        mbValid = 0;
        return;
    }
    mpElement = static_cast<InputElement*>(block);
    if (count != 0) std::memcpy(mpElement, elements, size_t(count) * sizeof(InputElement));
    mElementNum = count;
    mpDeclaration = reinterpret_cast<VertexElement*>(static_cast<u8*>(block) + size_t(count) * 8);
    for (u32 i = 0; i < list.count; ++i) mpDeclaration[i] = list.element[i];
    mpDeclaration[list.count] = kDeclEnd;
    mDeclarationNum = list.count;
    mStride = (vertexEnd + 3) & ~3u;
    mbLastFlag = lastFlag;
}

// ---- Vertex element encoding -----------------------------------------------------------

u16 floatToHalf(f32 value) {
    u32 bits;
    std::memcpy(&bits, &value, 4);
    const u32 sign = (bits >> 16) & 0x8000;
    const s32 e = s32((bits >> 23) & 0xFF) - 112;
    u32 mantissa = bits & 0x7FFFFF;
    if (e < 1) {
        if (e < -10) return u16(sign);
        mantissa = (mantissa | 0x800000) >> (1 - e);
        return u16(sign | (mantissa >> 13));
    }
    if (e == 143) {
        if (mantissa == 0) return u16(sign | 0x7C00);
        mantissa >>= 13;
        return u16(sign | 0x7C00 | mantissa | (mantissa == 0 ? 1 : 0));
    }
    if (e >= 31) return u16(sign | 0x7C00);
    return u16(sign | (u32(e) << 10) | (mantissa >> 13));
}

namespace {

// Clamps, sending NaN to the low bound so that the conversion that follows
// is always defined.
f32 clampf(f32 v, f32 lo, f32 hi) {
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

template <class T>
void put(u8* d, u32 index, T value) {
    std::memcpy(d + index * sizeof(T), &value, sizeof(T));
}

} // namespace

u32 encodeVertexElement(void* vertex, const InputElement* element, const f32* source) {
    const u32 type = element->getType();
    const u32 n = element->getCount();
    const u32 s = element->getSource();
    u8* d = static_cast<u8*>(vertex) + element->getOffset();
    switch (type) {
    case 1:
        for (u32 i = 0; i < n; ++i) put<f32>(d, i, source[s + i]);
        return n;
    case 2:
        for (u32 i = 0; i < n; ++i) put<u16>(d, i, floatToHalf(source[s + i]));
        return n;
    case 3: case 4: case 5: case 6:
        for (u32 i = 0; i < n; ++i) {
            const f32 x = source[s + i];
            f32 v = 0;
            if (type == 3) v = clampf(x, -32768.0f, 32767.0f);
            else if (type == 4) v = clampf(x - 32768.0f, -32768.0f, 32767.0f);
            else if (type == 5) v = clampf(x, -1.0f, 1.0f) * 32767.0f;
            else v = clampf((x - 0.5f) * 2.0f, -1.0f, 1.0f) * 32767.0f;
            put<s16>(d, i, s16(v));
        }
        return n;
    case 7: case 8: case 9: case 10: case 13:
        for (u32 i = 0; i < n; ++i) {
            const f32 x = source[s + i];
            f32 v = 0;
            if (type == 7) v = clampf(x + 128.0f, 0.0f, 255.0f);
            else if (type == 8) v = clampf(x, 0.0f, 255.0f);
            else if (type == 9) v = clampf(x * 127.0f + 127.0f, 0.0f, 255.0f);
            else if (type == 10) v = clampf(x, 0.0f, 1.0f) * 255.0f;
            else v = clampf(x / (x + 1.0f), 0.0f, 1.0f) * 255.0f;
            d[i] = u8(v);
        }
        return n;
    case 11: case 12:
        for (u32 i = 0; i < n; ++i) {
            const f32* v = source + (s + i) * 3;
            u32 c[3];
            for (u32 k = 0; k < 3; ++k)
                c[k] = type == 11 ? u32((clampf(v[k], -1.0f, 1.0f) + 1.0f) * 127.0f) : u32(clampf(v[k], 0.0f, 1.0f) * 255.0f);
            put<u32>(d, i, 0xFF000000u | (c[2] << 16) | (c[1] << 8) | c[0]);
        }
        return 3 * n;
    case 14:
        for (u32 i = 0; i < n; ++i) {
            const f32* v = source + (s + i) * 4;
            u32 c[4];
            for (u32 k = 0; k < 4; ++k) c[k] = u32(clampf(v[k], 0.0f, 1.0f) * 255.0f);
            put<u32>(d, i, (c[3] << 24) | (c[2] << 16) | (c[1] << 8) | c[0]);
        }
        return 4 * n;
    default: return 0;
    }
}

} // namespace nDraw
