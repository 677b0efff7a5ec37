// Resource manager: type table, resource table, requests, references and
// file paths. The loader and decompression threads are in sResourceLoader.cpp.

#include "runtime/sResource.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtCrc32.h"
#include "framework/ZtFile.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "platform/PlatCpu.h"
#include "platform/PlatFile.h"
#include "platform/PlatLock.h"
#include "runtime/sMain.h"

#include <cstdio>
#include <cstring>

ZT_DEFINE_CLASS(sResource, cSystem, 0, 0);
ZT_DEFINE_CLASS(sResource::TypeInfo, ZtObject, 0, 0);

sResource* sResource::sInstance = nullptr;

namespace {

// Processors the main system counts (the host's when there is none).
u32 processorCount() {
    if (sMain* main = sMain::get()) return main->mCPULogicalProcessorNum;
    return plat::CpuInfo::get().logicalProcessorCount();
}

} // namespace

// ---------------------------------------------------------------------------
// Type entries

const char* sResource::TypeInfo::getSuper() const {
    if (mpDTI == nullptr || mpDTI->getParent() == nullptr) return "";
    const char* name = mpDTI->getParent()->getName();
    return name != nullptr ? name : "";
}

void sResource::TypeInfo::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    list->addProperty(P::member("mAttr", 0x10006, this, &mAttr));
    list->addProperty(P::member("mExt", 0x30020, this, &mExt));
    list->addProperty(P::accessor<&TypeInfo::getName>("mName", 0x10020, this));
    list->addProperty(P::accessor<&TypeInfo::getSuper>("mSuper", 0x10020, this));
    list->addProperty(P::accessor<&TypeInfo::getSize>("mSize", 0x10006, this));
}

// ---------------------------------------------------------------------------
// Construction

sResource::sResource(u32 streamBufferSize) {
    sInstance = this;
    mLockEnabled = true;

    // The ring holds whole blocks and room for one block beside the reserve
    // that the streaming keeps free; anything smaller could never stream.
    u32 ring = (streamBufferSize + STREAM_BLOCK_SIZE - 1) & ~(STREAM_BLOCK_SIZE - 1);
    if (ring < MIN_STREAM_BUFFER_SIZE) ring = MIN_STREAM_BUFFER_SIZE;
    mpRing = static_cast<u8*>(ZtDTI::getAllocator(&DTI)->alloc(ring, 16));
    mRingSize = mpRing != nullptr ? ring : 0;

    mSerial = 1;
    mOptimizeEnable = true;
    mBuildComplete = false;
    mForceHDDCache = false;
    const u32 processors = processorCount();
    mForceBackGround = processors == 1;
    mStop.store(false);
    mAutoUpdate = true;
    mResourceFolder = "resource";
    mPathHook = nullptr;
    mPathHookUser = 0;
    u32 threads = processors > 1 ? processors - 1 : 1;
    mDecompressThreadNum = threads > MAX_DECOMPRESS_THREADS ? MAX_DECOMPRESS_THREADS : threads;
    mNativeFolder = "nativePC";
    mRemoteConvert = true;

    char current[FILE_PATH_SIZE];
    const u32 length = plat::getCurrentDirectory(sizeof(current), current);
    if (length == 0 || length >= sizeof(current)) current[0] = 0;
    setRootDirectory(current);
    ZtFile::setCurrentDirectory(mResourcePath.c_str());

    std::memset(mTable, 0, sizeof(mTable));
    registerPropertyHandler(&mResourceHandler);
    buildTypeTable();
    mQueueCount = 0;
    startThreads();
}

sResource::~sResource() {
    stopThreads();
    unregisterPropertyHandler(&mResourceHandler);
    if (mpRing != nullptr) ZtAllocator::freeTo(ZtDTI::getAllocator(&DTI), mpRing);
    mpRing = nullptr;
    mRingSize = 0;
    if (sInstance == this) sInstance = nullptr;
    mRootDirectory.release();
    mResourcePath.release();
    mNativePath.release();
    mResourceFolder.release();
    mNativeFolder.release();
}

void sResource::reset() {}

void sResource::move() {}

void sResource::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    list->addProperty(P::member("mAutoUpdate", 0x1000003, this, &mAutoUpdate));
    list->addProperty(P::member("mOptimizeEnable", 0x1000003, this, &mOptimizeEnable));
    list->addProperty(P::member("mForceHDDCache", 0x20003, this, &mForceHDDCache));
    list->addProperty(P::member("mForceBackGround", 0x20003, this, &mForceBackGround));
    list->addProperty(P::event<&sResource::buildArchives>("Build Archive", 0xA0018, this));
    list->addProperty(P::member("mBuildComplete", 0x10003, this, &mBuildComplete));
    list->addProperty(P::member("mRootDirectory", 0x3000E, this, &mRootDirectory));
    list->addProperty(P::member("mResourceFolder", 0x3000E, this, &mResourceFolder));
    list->addProperty(P::member("mNativeFolder", 0x3000E, this, &mNativeFolder));
    list->addProperty(P::member("mResourcePath", 0x3000E, this, &mResourcePath));
    list->addProperty(P::member("mNativePath", 0x3000E, this, &mNativePath));
    list->addProperty(P::member("mRemoteConvert", 0x3, this, &mRemoteConvert));
    list->addProperty(P::member("mTypeInfo", 0x230001, this, mTypeInfo, mTypeInfoNum));
}

// ---------------------------------------------------------------------------
// Type table

cResource* sResource::newResource(ZtDTI* type) {
    if (type == nullptr) return nullptr;
    ZtObject* object = type->newInstance();
    if (object == nullptr) return nullptr;
    cResource* resource = ztCast<cResource>(object);
    if (resource == nullptr) delete object; // a class that is no resource
    return resource;
}

void sResource::buildTypeTable() {
    mTypeInfoNum = 0;
    for (ZtDTI* child = cResource::DTI.getChild(); child != nullptr; child = child->getNext()) addTypeEntries(child);
}

void sResource::addTypeEntries(ZtDTI* record) {
    if (!record->isAbstract()) {
        // Beyond the table's size further classes get no entry.
        if (mTypeInfoNum < TYPE_TABLE_SIZE) {
            TypeInfo& entry = mTypeInfo[mTypeInfoNum++];
            entry.mpDTI = record;
            entry.mAttr = 0;
            entry.mExt = nullptr;
            // A class whose record creates nothing takes the extension and the
            // attributes of its nearest ancestor that does.
            cResource* sample = nullptr;
            for (ZtDTI* r = record; r != nullptr && sample == nullptr && r != &cResource::DTI; r = r->getParent())
                sample = newResource(r);
            if (sample != nullptr) {
                entry.mExt = sample->getExtension();
                entry.mAttr = sample->getAttr();
                delete sample; // never entered in the table
            }
        }
    }
    for (ZtDTI* child = record->getChild(); child != nullptr; child = child->getNext()) addTypeEntries(child);
}

sResource::TypeInfo* sResource::getTypeInfo(const ZtDTI* type) {
    if (type == nullptr || type->isAbstract()) return nullptr;
    for (u32 i = 0; i < mTypeInfoNum; ++i) {
        if (mTypeInfo[i].mpDTI == type) return &mTypeInfo[i];
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Paths and keys

bool sResource::normalizePath(char* out, u32 size, const char* path) {
    if (size == 0) return false;
    out[0] = 0;
    if (path == nullptr) return true;
    const char* p = path;
    if (*p == '\\') ++p;
    u32 n = 0;
    while (*p != 0) {
        const char c = *p++;
        if (c == '\\' && n > 0 && out[n - 1] == '\\') continue;
        if (n + 1 >= size) {
            out[0] = 0;
            return false;
        }
        out[n++] = c;
    }
    out[n] = 0;
    return true;
}

u32 sResource::hashPath(const char* normalized) { return crc32Update(normalized, 0xFFFFFFFFu); }

u32 sResource::qualityFromFlags(u32 flags) {
    if (flags & LOAD_QUALITY_4) return 4;
    if (flags & LOAD_QUALITY_3) return 3;
    if (flags & LOAD_QUALITY_1) return 1;
    if (flags & LOAD_QUALITY_0) return 0;
    return cResource::QUALITY_DEFAULT;
}

void sResource::setRootDirectory(const char* directory) {
    char root[FILE_PATH_SIZE];
    std::snprintf(root, sizeof(root), "%s", directory != nullptr ? directory : "");
    const size_t length = std::strlen(root);
    if (length > 0 && root[length - 1] == '\\') root[length - 1] = 0;

    // Folder names and roots are free in length: the joined paths are built
    // on the heap.
    const size_t resourceSize = std::strlen(root) + mResourceFolder.length() + 2;
    const size_t nativeSize = std::strlen(root) + mNativeFolder.length() + 2;
    ZtAllocator* temp = ZtStream::getTempAllocator();
    char* resourcePath = static_cast<char*>(temp->alloc(u32(resourceSize), 16));
    char* nativePath = static_cast<char*>(temp->alloc(u32(nativeSize), 16));
    if (resourcePath != nullptr) std::snprintf(resourcePath, resourceSize, "%s\\%s", root, mResourceFolder.c_str());
    if (nativePath != nullptr) std::snprintf(nativePath, nativeSize, "%s\\%s", root, mNativeFolder.c_str());

    {
        cSystemLock lock(this);
        mRootDirectory = root;
        mResourcePath = resourcePath != nullptr ? resourcePath : "";
        mNativePath = nativePath != nullptr ? nativePath : "";
    }
    if (resourcePath != nullptr) ZtAllocator::freeTo(temp, resourcePath);
    if (nativePath != nullptr) ZtAllocator::freeTo(temp, nativePath);
}

void sResource::setPathHook(PathHook hook, uintptr_t user) {
    cSystemLock lock(this);
    mPathHook = hook;
    mPathHookUser = user;
}

void sResource::makeFilePath(char* out, bool native, const char* path, const char* extension) {
    // The request path is joined in its normalised form: a leading or doubled
    // backslash would put two separators in a row, which the file layer
    // refuses as an invalid path.
    char relative[cResource::PATH_SIZE];
    if (!normalizePath(relative, sizeof(relative), path)) relative[0] = 0;
    PathHook hook;
    uintptr_t user;
    {
        cSystemLock lock(this);
        const char* folder = native ? mNativePath.c_str() : mResourcePath.c_str();
        const int n = std::snprintf(out, FILE_PATH_SIZE, "%s\\%s.%s", folder, relative,
                                    extension != nullptr ? extension : "");
        // A path that does not fit is no path: opening it fails as for a
        // missing file instead of opening a cut-off name.
        if (n < 0 || u32(n) >= FILE_PATH_SIZE) out[0] = 0;
        hook = mPathHook;
        user = mPathHookUser;
    }
    if (hook != nullptr) {
        hook(out, user);
        out[FILE_PATH_SIZE - 1] = 0;
    }
}

void sResource::getFilePath(char* out, ZtDTI* type, const char* path) {
    TypeInfo* entry = getTypeInfo(type);
    if (entry == nullptr) return;
    makeFilePath(out, (entry->mAttr & cResource::ATTR_NATIVE) != 0, path, entry->mExt);
}

void sResource::getResourceFilePath(char* out, cResource* resource) {
    if (resource == nullptr) {
        out[0] = 0;
        return;
    }
    makeFilePath(out, (resource->getAttr() & cResource::ATTR_NATIVE) != 0, resource->mPath,
                 resource->getExtension());
}

// ---------------------------------------------------------------------------
// Resource table

cResource* sResource::lookup(u64 key, u32 firstProbe) {
    for (u32 s = firstProbe; s <= LAST_PROBE; ++s) {
        cResource* const* bucket = mTable[(key >> s) & (BUCKET_COUNT - 1)];
        for (u32 i = 0; i < BUCKET_SLOTS; ++i) {
            if (bucket[i] != nullptr && bucket[i]->mID == key) return bucket[i];
        }
    }
    return nullptr;
}

bool sResource::insert(cResource* resource) {
    const u64 key = resource->mID;
    for (u32 s = 0; s <= LAST_PROBE; ++s) {
        cResource** bucket = mTable[(key >> s) & (BUCKET_COUNT - 1)];
        for (u32 i = 0; i < BUCKET_SLOTS; ++i) {
            if (bucket[i] == nullptr) {
                bucket[i] = resource;
                return true;
            }
        }
    }
    // Every probed bucket is full: the resource works for its holders, but
    // later requests do not find it.
    return false;
}

void sResource::remove(cResource* resource) {
    const u64 key = resource->mID;
    for (u32 s = 0; s <= LAST_PROBE; ++s) {
        cResource** bucket = mTable[(key >> s) & (BUCKET_COUNT - 1)];
        for (u32 i = 0; i < BUCKET_SLOTS; ++i) {
            if (bucket[i] == resource) {
                bucket[i] = nullptr;
                return;
            }
        }
    }
}

cResource* sResource::liveLookup(u64 key) {
    cResource* found = lookup(key, 0);
    if (found == nullptr) return nullptr;
    if (found->isDead()) {
        // Its holders keep it; later requests load a fresh object.
        remove(found);
        return nullptr;
    }
    found->mRefCount.fetch_add(1, std::memory_order_relaxed);
    return found;
}

u32 sResource::getResourceCount() {
    cSystemLock lock(this);
    u32 count = 0;
    for (u32 b = 0; b < BUCKET_COUNT; ++b) {
        for (u32 i = 0; i < BUCKET_SLOTS; ++i) count += mTable[b][i] != nullptr ? 1 : 0;
    }
    return count;
}

// ---------------------------------------------------------------------------
// References

void sResource::addRef(cResource* resource) {
    if (resource == nullptr) return;
    cSystemLock lock(this);
    resource->mRefCount.fetch_add(1, std::memory_order_relaxed);
}

void sResource::release(cResource* resource) {
    if (resource == nullptr) return;
    bool last;
    {
        cSystemLock lock(this);
        // Only the release that takes the count from 1 to 0 deletes: a
        // release beyond the references held never frees a second time.
        last = resource->mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1;
        if (last) remove(resource);
    }
    if (last) delete resource;
}

u32 sResource::nextSerial() { return plat::interlockedIncrement(&mSerial); }

// ---------------------------------------------------------------------------
// Requests

cResource* sResource::find(u32 pathHash, u32 classId) {
    cSystemLock lock(this);
    return liveLookup(makeKey(classId, pathHash));
}

cResource* sResource::getResource(ZtDTI* type, const char* path, u32 flags) {
    if (type == nullptr || path == nullptr) return nullptr;
    char normalized[cResource::PATH_SIZE];
    // A path longer than the key's 63 characters names no resource.
    if (!normalizePath(normalized, sizeof(normalized), path)) return nullptr;
    const u32 hash = hashPath(normalized);
    const u32 classId = type->getId();

    cResource* resource;
    {
        cSystemLock lock(this);
        resource = liveLookup(makeKey(classId, hash));
    }
    if (resource != nullptr) return resource;
    if (flags & LOAD_FIND_ONLY) return nullptr;
    if (mForceHDDCache) flags |= LOAD_HDD_CACHE;
    if (flags & LOAD_UNLOADED) return createUnloaded(type, path, 0, cResource::QUALITY_DEFAULT);
    if (mForceBackGround) flags |= LOAD_ON_LOADING_THREAD;
    if (flags & LOAD_NOW) {
        resource = loadNow(type, path, hash, classId, flags);
    } else if (flags & LOAD_BACKGROUND) {
        resource = loadBackground(type, path, hash, classId, flags);
    }
    if (resource != nullptr && (flags & LOAD_MARK)) resource->mAttr.fetch_or(cResource::ATTR_MARKED);
    return resource;
}

namespace {

// Stores the requester's path, or its normalised form when the path as
// written is too long for the resource's buffer.
void storePath(cResource* resource, const char* path) {
    if (std::strlen(path) < cResource::PATH_SIZE) {
        resource->setPath(path);
        return;
    }
    char normalized[cResource::PATH_SIZE];
    sResource::normalizePath(normalized, sizeof(normalized), path);
    resource->setPath(normalized);
}

} // namespace

void sResource::readResource(cResource* resource, u32 fileMode) {
    char path[FILE_PATH_SIZE];
    getResourceFilePath(path, resource);
    bool ok = false;
    if ((resource->getState() & cResource::STATE_REMOVED) == 0) {
        ZtFile file(path, fileMode); // a file that cannot be opened is fatal
        ZtFileStream stream(&file);
        if (stream.isReadable()) {
            resource->mSize = stream.getSize();
            ok = resource->mSize != 0 && resource->load(&stream) && resource->finishLoad();
        }
        stream.close();
        file.close();
    }
    if (ok) {
        resource->setLoaded(nextSerial());
    } else {
        resource->addState(cResource::STATE_FAILED);
    }
}

cResource* sResource::loadNow(ZtDTI* type, const char* path, u32 hash, u32 classId, u32 flags) {
    cResource* resource = newResource(type);
    if (resource == nullptr) return nullptr;
    resource->mID = makeKey(classId, hash);
    resource->setQuality(qualityFromFlags(flags));
    storePath(resource, path);

    if (flags & LOAD_CREATE_FOLDERS) {
        char folder[FILE_PATH_SIZE];
        getResourceFilePath(folder, resource);
        char* last = std::strrchr(folder, '\\');
        if (last != nullptr) {
            *last = 0;
            ZtFile::createDirectories(folder);
        }
    }
    readResource(resource, ZtFile::MODE_READ);
    if (!resource->isLoaded()) {
        delete resource; // never in the table
        return nullptr;
    }

    cSystemLock lock(this);
    if (cResource* other = liveLookup(resource->mID)) {
        // Another thread entered the key meanwhile: share its object.
        delete resource;
        return other;
    }
    insert(resource);
    return resource;
}

cResource* sResource::createUnloaded(ZtDTI* type, const char* path, u32 size, u32 quality) {
    if (type == nullptr || path == nullptr) return nullptr;
    char normalized[cResource::PATH_SIZE];
    if (!normalizePath(normalized, sizeof(normalized), path)) return nullptr;
    const u64 key = makeKey(type->getId(), hashPath(normalized));
    {
        cSystemLock lock(this);
        if (cResource* found = liveLookup(key)) return found;
    }
    cResource* resource = newResource(type);
    if (resource == nullptr) return nullptr;
    resource->mAttr.fetch_or(cResource::ATTR_NO_FILE);
    resource->mSize = size;
    resource->setQuality(quality);
    resource->mID = key;
    storePath(resource, path);

    cSystemLock lock(this);
    if (cResource* found = liveLookup(key)) {
        delete resource;
        return found;
    }
    insert(resource);
    return resource;
}

cResource* sResource::createFromStream(ZtStream* stream, ZtDTI* type, const char* path, u32 quality) {
    if (stream == nullptr || type == nullptr || path == nullptr) return nullptr;
    char normalized[cResource::PATH_SIZE];
    if (!normalizePath(normalized, sizeof(normalized), path)) return nullptr;
    const u64 key = makeKey(type->getId(), hashPath(normalized));
    {
        cSystemLock lock(this);
        if (cResource* found = liveLookup(key)) return found;
    }
    cResource* resource = newResource(type);
    if (resource == nullptr) return nullptr;
    resource->mID = key;
    resource->mSize = stream->getSize();
    resource->mAttr.fetch_or(cResource::ATTR_NO_FILE);
    resource->setQuality(quality);
    storePath(resource, path);
    {
        cSystemLock lock(this);
        if (cResource* found = liveLookup(key)) {
            delete resource;
            return found;
        }
        insert(resource);
    }
    if (resource->mSize != 0 && resource->load(stream) && resource->finishLoad()) {
        resource->setLoaded(nextSerial());
        return resource;
    }
    // Holders that found it while it loaded see the failure, and later
    // requests do not return it.
    resource->addState(cResource::STATE_FAILED);
    release(resource);
    return nullptr;
}

cResource* sResource::getNativeResource(cResource* resource, u32 flags) {
    if (resource == nullptr || (resource->getAttr() & cResource::ATTR_SOURCE) == 0) return nullptr;
    ZtDTI* parent = resource->getDTI()->getParent();
    while (parent != nullptr && parent->isAbstract()) parent = parent->getParent();
    if (parent == nullptr) return nullptr;
    TypeInfo* entry = getTypeInfo(parent);
    if (entry == nullptr || (entry->mAttr & cResource::ATTR_NATIVE) == 0) return nullptr;
    return getResource(parent, resource->mPath, flags);
}

bool sResource::isAvailable(ZtDTI* type, const char* path) {
    if (type == nullptr || path == nullptr) return false;
    if (cResource* r = getResource(type, path, LOAD_FIND_ONLY)) {
        r->release();
        return true;
    }
    char file[FILE_PATH_SIZE] = {};
    getFilePath(file, type, path);
    return file[0] != 0 && ZtFile::exists(file);
}
