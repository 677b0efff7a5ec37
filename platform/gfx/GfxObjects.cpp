#include "platform/gfx/GfxFormat.h"
#include "platform/gfx/GfxFrontEnd.h"

#include <cstring>

namespace plat::gfx {

using Guard = std::lock_guard<std::recursive_mutex>;

// --- references ---------------------------------------------------------------------------

ObjectCore::ObjectCore(DeviceImpl* device, ObjectKind kind, Pool pool, ObjectCore* container)
    : mDevice(device->shared_from_this()), mKind(kind), mPool(pool), mContainer(container) {}

ObjectCore::~ObjectCore() { mDevice->noteDestroyed(this); }

u32 ObjectCore::coreAddRef() {
    std::shared_ptr<DeviceImpl> device = mDevice;
    Guard g(device->mLock);
    return addRefLocked();
}

Result ObjectCore::coreGetDevice(Device** device) {
    Guard g(mDevice->mLock);
    if (!device) return ERR_INVALIDCALL;
    mDevice->addRef();
    *device = mDevice.get();
    return RES_OK;
}

u32 ObjectCore::coreRelease() {
    std::shared_ptr<DeviceImpl> device = mDevice; // outlives the guard below
    Guard g(device->mLock);
    if (mRefs == 0) {
        device->log(Call::Release, ERR_INVALIDCALL, this, {}, "release of an object nobody holds");
        return 0;
    }
    device->log(Call::Release, RES_OK, this, {u64(mRefs - 1)});
    return releaseLocked(); // may destroy this object
}

u32 ObjectCore::addRefLocked() {
    if (mRefs + mBinds == 0 && mContainer) mContainer->bindLocked();
    return ++mRefs;
}

u32 ObjectCore::releaseLocked() {
    u32 n = --mRefs;
    if (n + mBinds == 0) dropLocked();
    return n;
}

void ObjectCore::bindLocked() {
    if (mRefs + mBinds == 0 && mContainer) mContainer->bindLocked();
    ++mBinds;
}

void ObjectCore::unbindLocked() {
    if (--mBinds + mRefs == 0) dropLocked();
}

void ObjectCore::dropLocked() {
    if (mContainer) { // the container owns this object; it may be destroyed by this call
        mContainer->unbindLocked();
        return;
    }
    delete this;
}

// --- surfaces ----------------------------------------------------------------------------------

SurfaceImpl::SurfaceImpl(DeviceImpl* device, ObjectKind kind, const SurfaceDesc& desc, Memory* memory, bool lockable,
                         ObjectCore* container)
    : ResourceObject(device, kind, desc.pool, container), mDesc(desc), mMemory(memory), mLockable(lockable) {}

SurfaceImpl::~SurfaceImpl() { mDevice->mBackend->free(mMemory); }

Result SurfaceImpl::getDesc(SurfaceDesc* desc) {
    Guard g(mDevice->mLock);
    if (!desc) return ERR_INVALIDCALL;
    *desc = mDesc;
    return RES_OK;
}

Result SurfaceImpl::lockLocked(LockedRect* locked, const Rect* rect, u32 flags, const char** note) {
    bool dynamic = (mDesc.usage | mContainerUsage) & USAGE_DYNAMIC;
    Rect r = rect ? *rect : Rect{0, 0, s32(mDesc.width), s32(mDesc.height)};
    FormatInfo info = formatInfo(mDesc.format);
    if (!locked) *note = "no result pointer";
    else if (mLocked) *note = "surface is already locked";
    else if (isRenderTarget() || isDepth()) *note = "render-target and depth surfaces cannot be locked";
    else if (mContainer && mDesc.pool == POOL_DEFAULT && !dynamic) *note = "default-pool texture that is not dynamic";
    else if ((flags & (LOCK_DISCARD | LOCK_NOOVERWRITE)) && !dynamic)
        *note = "discard or no-overwrite on a resource that is not dynamic";
    else if (r.left < 0 || r.top < 0 || r.right > s32(mDesc.width) || r.bottom > s32(mDesc.height) ||
             r.left >= r.right || r.top >= r.bottom)
        *note = "lock rectangle outside the surface";
    else if (info.blockBytes && ((r.left | r.top) & 3))
        *note = "lock rectangle of a block format not on a block corner";
    if (*note) return ERR_INVALIDCALL;
    u8* base = mMemory->bytes;
    if (info.blockBytes) base += size_t(r.top / 4) * mMemory->rowPitch + size_t(r.left / 4) * info.blockBytes;
    else base = mMemory->texel(u32(r.left), u32(r.top));
    locked->pitch = s32(mMemory->rowPitch);
    locked->bits = base;
    mLocked = true;
    return RES_OK;
}

Result SurfaceImpl::unlockLocked(const char** note) {
    if (!mLocked) {
        *note = "unlock of a surface that is not locked";
        return ERR_INVALIDCALL;
    }
    mLocked = false;
    return RES_OK;
}

Result SurfaceImpl::lockRect(LockedRect* locked, const Rect* rect, u32 flags) {
    Guard g(mDevice->mLock);
    const char* note = nullptr;
    Result r = lockLocked(locked, rect, flags, &note);
    return mDevice->log(Call::LockRect, r, this, {flags}, note);
}

Result SurfaceImpl::unlockRect() {
    Guard g(mDevice->mLock);
    const char* note = nullptr;
    Result r = unlockLocked(&note);
    return mDevice->log(Call::UnlockRect, r, this, {}, note);
}

// --- textures --------------------------------------------------------------------------------

TextureImpl::TextureImpl(DeviceImpl* device, Pool pool) : ResourceObject(device, ObjectKind::Texture, pool, nullptr) {}
TextureImpl::~TextureImpl() {
    for (SurfaceImpl* s : mLevels) delete s;
}

u32 TextureImpl::getLevelCount() {
    Guard g(mDevice->mLock);
    return u32(mLevels.size());
}

Result TextureImpl::getLevelDesc(u32 level, SurfaceDesc* desc) {
    Guard g(mDevice->mLock);
    if (level >= mLevels.size() || !desc) return ERR_INVALIDCALL;
    *desc = mLevels[level]->mDesc;
    desc->type = RTYPE_SURFACE;
    return RES_OK;
}

Result TextureImpl::getSurfaceLevel(u32 level, Surface** surface) {
    Guard g(mDevice->mLock);
    if (level >= mLevels.size() || !surface)
        return mDevice->log(Call::GetSurfaceLevel, ERR_INVALIDCALL, this, {level}, "no such level");
    mLevels[level]->addRefLocked();
    *surface = mLevels[level];
    return mDevice->log(Call::GetSurfaceLevel, RES_OK, this, {level});
}

Result TextureImpl::lockRect(u32 level, LockedRect* locked, const Rect* rect, u32 flags) {
    Guard g(mDevice->mLock);
    const char* note = level < mLevels.size() ? nullptr : "no such level";
    Result r = note ? ERR_INVALIDCALL : mLevels[level]->lockLocked(locked, rect, flags, &note);
    return mDevice->log(Call::LockRect, r, this, {level, flags}, note);
}

Result TextureImpl::unlockRect(u32 level) {
    Guard g(mDevice->mLock);
    const char* note = level < mLevels.size() ? nullptr : "no such level";
    Result r = note ? ERR_INVALIDCALL : mLevels[level]->unlockLocked(&note);
    return mDevice->log(Call::UnlockRect, r, this, {level}, note);
}

CubeTextureImpl::CubeTextureImpl(DeviceImpl* device, Pool pool)
    : ResourceObject(device, ObjectKind::CubeTexture, pool, nullptr) {}
CubeTextureImpl::~CubeTextureImpl() {
    for (SurfaceImpl* s : mFaces) delete s;
}

SurfaceImpl* CubeTextureImpl::face(CubeFace f, u32 level) const {
    if (u32(f) > CUBEFACE_NEGATIVE_Z || level >= mLevelCount) return nullptr;
    return mFaces[level * 6 + u32(f)];
}

u32 CubeTextureImpl::getLevelCount() {
    Guard g(mDevice->mLock);
    return mLevelCount;
}

Result CubeTextureImpl::getLevelDesc(u32 level, SurfaceDesc* desc) {
    Guard g(mDevice->mLock);
    if (level >= mLevelCount || !desc) return ERR_INVALIDCALL;
    *desc = mFaces[level * 6]->mDesc;
    return RES_OK;
}

Result CubeTextureImpl::getCubeMapSurface(CubeFace f, u32 level, Surface** surface) {
    Guard g(mDevice->mLock);
    SurfaceImpl* s = face(f, level);
    if (!s || !surface)
        return mDevice->log(Call::GetCubeMapSurface, ERR_INVALIDCALL, this, {f, level}, "no such face or level");
    s->addRefLocked();
    *surface = s;
    return mDevice->log(Call::GetCubeMapSurface, RES_OK, this, {f, level});
}

Result CubeTextureImpl::lockRect(CubeFace f, u32 level, LockedRect* locked, const Rect* rect, u32 flags) {
    Guard g(mDevice->mLock);
    SurfaceImpl* s = face(f, level);
    const char* note = s ? nullptr : "no such face or level";
    Result r = note ? ERR_INVALIDCALL : s->lockLocked(locked, rect, flags, &note);
    return mDevice->log(Call::LockRect, r, this, {level, flags, f}, note);
}

Result CubeTextureImpl::unlockRect(CubeFace f, u32 level) {
    Guard g(mDevice->mLock);
    SurfaceImpl* s = face(f, level);
    const char* note = s ? nullptr : "no such face or level";
    Result r = note ? ERR_INVALIDCALL : s->unlockLocked(&note);
    return mDevice->log(Call::UnlockRect, r, this, {level, f}, note);
}

VolumeTextureImpl::VolumeTextureImpl(DeviceImpl* device, Pool pool)
    : ResourceObject(device, ObjectKind::VolumeTexture, pool, nullptr) {}
VolumeTextureImpl::~VolumeTextureImpl() {
    for (Level& l : mLevels) mDevice->mBackend->free(l.memory);
}

u32 VolumeTextureImpl::getLevelCount() {
    Guard g(mDevice->mLock);
    return u32(mLevels.size());
}

Result VolumeTextureImpl::getLevelDesc(u32 level, VolumeDesc* desc) {
    Guard g(mDevice->mLock);
    if (level >= mLevels.size() || !desc) return ERR_INVALIDCALL;
    *desc = mLevels[level].desc;
    return RES_OK;
}

Result VolumeTextureImpl::lockBox(u32 level, LockedBox* locked, const Box* box, u32 flags) {
    Guard g(mDevice->mLock);
    const char* note = nullptr;
    if (level >= mLevels.size() || !locked) {
        note = "no such level";
    } else {
        Level& l = mLevels[level];
        bool dynamic = l.desc.usage & USAGE_DYNAMIC;
        Box b = box ? *box : Box{0, 0, l.desc.width, l.desc.height, 0, l.desc.depth};
        if (l.locked) note = "level is already locked";
        else if (mPool == POOL_DEFAULT && !dynamic) note = "default-pool texture that is not dynamic";
        else if ((flags & (LOCK_DISCARD | LOCK_NOOVERWRITE)) && !dynamic)
            note = "discard or no-overwrite on a resource that is not dynamic";
        else if (b.right > l.desc.width || b.bottom > l.desc.height || b.back > l.desc.depth || b.left >= b.right ||
                 b.top >= b.bottom || b.front >= b.back)
            note = "lock box outside the level";
        if (!note) {
            FormatInfo info = formatInfo(l.desc.format);
            u8* p = l.memory->bytes + size_t(b.front) * l.memory->slicePitch;
            if (info.blockBytes) p += size_t(b.top / 4) * l.memory->rowPitch + size_t(b.left / 4) * info.blockBytes;
            else p += size_t(b.top) * l.memory->rowPitch + size_t(b.left) * info.bytesPerTexel;
            locked->rowPitch = s32(l.memory->rowPitch);
            locked->slicePitch = s32(l.memory->slicePitch);
            locked->bits = p;
            l.locked = true;
        }
    }
    return mDevice->log(Call::LockBox, note ? ERR_INVALIDCALL : RES_OK, this, {level, flags}, note);
}

Result VolumeTextureImpl::unlockBox(u32 level) {
    Guard g(mDevice->mLock);
    const char* note = nullptr;
    if (level >= mLevels.size()) note = "no such level";
    else if (!mLevels[level].locked) note = "unlock of a level that is not locked";
    else mLevels[level].locked = false;
    return mDevice->log(Call::UnlockBox, note ? ERR_INVALIDCALL : RES_OK, this, {level}, note);
}

// --- buffers ---------------------------------------------------------------------------------------

Result BufferCore::lockLocked(DeviceImpl* device, const void* self, u32 offset, u32 size, void** data, u32 flags) {
    const char* note = nullptr;
    bool dynamic = mDesc.usage & USAGE_DYNAMIC;
    if (!data) note = "no result pointer";
    else if (mLocked) note = "buffer is already locked";
    else if ((flags & (LOCK_DISCARD | LOCK_NOOVERWRITE)) && !dynamic)
        note = "discard or no-overwrite on a resource that is not dynamic";
    else if ((flags & LOCK_DISCARD) && (flags & LOCK_NOOVERWRITE)) note = "discard together with no-overwrite";
    else if ((flags & LOCK_READONLY) && ((mDesc.usage & USAGE_WRITEONLY) || (flags & LOCK_DISCARD)))
        note = "read-only lock of a write-only buffer or with discard";
    else if (offset > mDesc.size || (size && u64(offset) + size > mDesc.size)) note = "lock range outside the buffer";
    if (note) return device->log(Call::LockBuffer, ERR_INVALIDCALL, self, {offset, size, flags}, note);
    if (flags & LOCK_DISCARD) std::memset(mMemory->bytes, 0xCD, mMemory->size); // contents are undefined after a discard
    *data = mMemory->bytes + offset;
    mLocked = true;
    return device->log(Call::LockBuffer, RES_OK, self, {offset, size, flags});
}

Result BufferCore::unlockLocked(DeviceImpl* device, const void* self) {
    if (!mLocked) return device->log(Call::UnlockBuffer, ERR_INVALIDCALL, self, {}, "unlock of a buffer that is not locked");
    mLocked = false;
    return device->log(Call::UnlockBuffer, RES_OK, self, {});
}

template <class Interface>
BufferObject<Interface>::~BufferObject() {
    this->mDevice->mBackend->free(mMemory);
}
template <class Interface>
Result BufferObject<Interface>::getDesc(BufferDesc* desc) {
    Guard g(this->mDevice->mLock);
    if (!desc) return ERR_INVALIDCALL;
    *desc = mDesc;
    return RES_OK;
}
template <class Interface>
Result BufferObject<Interface>::lock(u32 offset, u32 size, void** data, u32 flags) {
    Guard g(this->mDevice->mLock);
    return lockLocked(this->mDevice.get(), this, offset, size, data, flags);
}
template <class Interface>
Result BufferObject<Interface>::unlock() {
    Guard g(this->mDevice->mLock);
    return unlockLocked(this->mDevice.get(), this);
}

template class BufferObject<VertexBuffer>;
template class BufferObject<IndexBuffer>;

// --- declarations and shaders ---------------------------------------------------------------------------

Result DeclarationImpl::getDeclaration(VertexElement* elements, u32* count) {
    Guard g(mDevice->mLock);
    if (!count) return ERR_INVALIDCALL;
    if (elements) std::memcpy(elements, mElements.data(), mElements.size() * sizeof(VertexElement));
    *count = u32(mElements.size());
    return RES_OK;
}

namespace {
Result copyCode(const std::vector<u8>& code, void* data, u32* size) {
    if (!size) return ERR_INVALIDCALL;
    if (data) {
        if (*size < code.size()) return ERR_INVALIDCALL;
        std::memcpy(data, code.data(), code.size());
    }
    *size = u32(code.size());
    return RES_OK;
}
} // namespace

Result VertexShaderImpl::getFunction(void* data, u32* size) {
    Guard g(mDevice->mLock);
    return copyCode(mCode, data, size);
}

Result PixelShaderImpl::getFunction(void* data, u32* size) {
    Guard g(mDevice->mLock);
    return copyCode(mCode, data, size);
}

// --- queries -----------------------------------------------------------------------------------------------

u32 QueryImpl::getDataSize() {
    switch (mType) {
    case QUERYTYPE_TIMESTAMP: case QUERYTYPE_TIMESTAMPFREQ: return 8;
    default: return 4;
    }
}

Result QueryImpl::issue(u32 flags) {
    Guard g(mDevice->mLock);
    const char* note = nullptr;
    bool bracketed = mType == QUERYTYPE_OCCLUSION || mType == QUERYTYPE_TIMESTAMPDISJOINT;
    if (flags != ISSUE_BEGIN && flags != ISSUE_END) note = "issue needs exactly one of begin and end";
    else if (flags == ISSUE_BEGIN && !bracketed) note = "this query type has no begin";
    else if (flags == ISSUE_END && bracketed && mPhase != Phase::Building) note = "end of a query that was not begun";
    if (note) return mDevice->log(Call::QueryIssue, ERR_INVALIDCALL, this, {flags}, note);
    if (flags == ISSUE_BEGIN) {
        mPhase = Phase::Building;
    } else {
        mPhase = Phase::Issued;
        mPollsLeft = mDevice->mLayer->config.queryPollsBeforeReady;
        mCount = mDevice->mLayer->config.occlusionCount;
    }
    return mDevice->log(Call::QueryIssue, RES_OK, this, {flags});
}

Result QueryImpl::getData(void* data, u32 size, u32 flags) {
    Guard g(mDevice->mLock);
    const char* note = nullptr;
    if (flags & ~u32(GETDATA_FLUSH)) note = "unknown get-data flags";
    else if (size != 0 && size != getDataSize()) note = "data size differs from the query's";
    else if (size != 0 && !data) note = "no data pointer";
    else if (mPhase == Phase::Building) note = "data of a query that was begun and not ended";
    if (note) return mDevice->log(Call::QueryGetData, ERR_INVALIDCALL, this, {size, flags}, note);
    if (mDevice->lost()) return mDevice->log(Call::QueryGetData, ERR_DEVICELOST, this, {size, flags});
    if (mPhase == Phase::Issued && mPollsLeft > 0) {
        --mPollsLeft;
        return mDevice->log(Call::QueryGetData, RES_FALSE, this, {size, flags});
    }
    mPhase = Phase::Signalled;
    if (size) {
        u64 value = mType == QUERYTYPE_OCCLUSION ? mCount : mType == QUERYTYPE_TIMESTAMPFREQ ? 1000000000u : 1u;
        std::memcpy(data, &value, size); // little-endian: the low bytes first
    }
    return mDevice->log(Call::QueryGetData, RES_OK, this, {size, flags});
}

// --- swap chains -------------------------------------------------------------------------------------------

SwapChainImpl::~SwapChainImpl() {
    for (SurfaceImpl* s : mBackBuffers) delete s;
}

Result SwapChainImpl::present(const Rect*, const Rect*, WindowHandle window, const void*, u32 flags) {
    Guard g(mDevice->mLock);
    if (mDevice->lost()) return mDevice->log(Call::SwapChainPresent, ERR_DEVICELOST, this, {window, flags});
    WindowHandle target = window ? window : mParams.deviceWindow;
    ++mPresents;
    {
        std::lock_guard<std::mutex> lg(mDevice->mLayer->mutex);
        ++mDevice->mLayer->presents[target];
    }
    return mDevice->log(Call::SwapChainPresent, RES_OK, this, {window, flags});
}

Result SwapChainImpl::getBackBuffer(u32 index, BackBufferType type, Surface** surface) {
    Guard g(mDevice->mLock);
    if (index >= mBackBuffers.size() || type != BACKBUFFER_TYPE_MONO || !surface)
        return mDevice->log(Call::GetBackBuffer, ERR_INVALIDCALL, this, {index, type}, "no such back buffer");
    mBackBuffers[index]->addRefLocked();
    *surface = mBackBuffers[index];
    return mDevice->log(Call::GetBackBuffer, RES_OK, this, {index, type});
}

Result SwapChainImpl::getPresentParameters(PresentParameters* params) {
    Guard g(mDevice->mLock);
    if (!params) return ERR_INVALIDCALL;
    *params = mParams;
    return RES_OK;
}

} // namespace plat::gfx
