// Resource manager services for documents and tools: resource references in
// properties, the request for a file on disk, the archive build walk and the
// remote-source settings record.

#include "framework/ZtFile.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "runtime/rArchive.h"
#include "runtime/sResource.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

ZT_DEFINE_CLASS(sResource::RemoteInfo, ZtObject, 0, 0);

// ---------------------------------------------------------------------------
// Resource references

u32 sResource::ResourceHandler::getValue(const ZtProperty* property, Pair* pairs) {
    cResource* resource = property != nullptr ? ztCast<cResource>(property->getObject()) : nullptr;
    if (resource == nullptr) {
        pairs[0] = {"rtype", "null"};
        pairs[1] = {"path", ""};
    } else {
        pairs[0] = {"rtype", resource->getDTI()->getName()};
        pairs[1] = {"path", resource->mPath};
    }
    return 2;
}

void sResource::ResourceHandler::setValue(ZtProperty* property, const Pair* pairs, u32 count) {
    if (property == nullptr) return;
    // A value needs both its pairs; anything less holds no resource.
    const char* className = count >= 2 && pairs != nullptr ? pairs[0].value : nullptr;
    const char* path = count >= 2 && pairs != nullptr ? pairs[1].value : nullptr;
    ZtDTI* type = className != nullptr ? ZtDTI::findByName(className, &cResource::DTI) : nullptr;
    // An empty path names no file.
    cResource* resource = type != nullptr && path != nullptr && path[0] != 0
                              ? mpOwner->getResource(type, path, LOAD_NOW)
                              : nullptr;
    if (property->isAccessor()) {
        // The setter keeps its own reference.
        property->setObject(resource);
        if (resource != nullptr) mpOwner->release(resource);
        return;
    }
    cResource** slot = static_cast<cResource**>(property->getElementAddress());
    if (slot == nullptr) {
        if (resource != nullptr) mpOwner->release(resource);
        return;
    }
    if (*slot != nullptr) mpOwner->release(*slot);
    *slot = resource;
}

// ---------------------------------------------------------------------------
// Requests for files on disk

namespace {

// The text after `folder` and one separator when `path` begins with it
// (without regard to case), else null.
const char* relativeTo(const char* path, const ZtString& folder) {
    const size_t n = folder.length();
    if (n == 0 || strncasecmp(path, folder.c_str(), n) != 0) return nullptr;
    if (path[n] != '\\' && path[n] != '/') return nullptr;
    return path + n + 1;
}

} // namespace

cResource* sResource::getResourceFromFile(const char* fullPath, ZtDTI* base, u32 flags) {
    if (fullPath == nullptr) return nullptr;
    if (base == nullptr) base = &cResource::DTI;

    char relative[FILE_PATH_SIZE] = {};
    bool native = false;
    {
        ZtString resourcePath;
        ZtString nativePath;
        {
            cSystemLock lock(this);
            resourcePath = mResourcePath;
            nativePath = mNativePath;
        }
        const char* rest = relativeTo(fullPath, resourcePath);
        if (rest == nullptr && (rest = relativeTo(fullPath, nativePath)) != nullptr) native = true;
        if (rest != nullptr) {
            std::snprintf(relative, sizeof(relative), "%s", rest);
        } else {
            // A file outside both folders is copied below the resource folder.
            const char* name = fullPath;
            for (const char* p = fullPath; *p != 0; ++p) {
                if (*p == '\\' || *p == '/') name = p + 1;
            }
            char folder[FILE_PATH_SIZE];
            char copy[FILE_PATH_SIZE];
            const int a = std::snprintf(folder, sizeof(folder), "%s\\temp", resourcePath.c_str());
            const int b = std::snprintf(copy, sizeof(copy), "%s\\temp\\%s", resourcePath.c_str(), name);
            if (name[0] == 0 || a < 0 || b < 0 || u32(b) >= sizeof(copy)) return nullptr;
            ZtFile::createDirectory(folder);
            if (!ZtFile::copyFile(fullPath, copy)) return nullptr;
            std::snprintf(relative, sizeof(relative), "temp\\%s", name);
        }
    }
    relative[FILE_PATH_SIZE - 1] = 0; // at most 259 characters
    if (relative[0] == 0) return nullptr;

    char* dot = std::strchr(relative, '.');
    if (dot == nullptr) return nullptr;
    *dot = 0;
    const char* extension = dot + 1;

    ZtDTI* chosen = nullptr;
    for (u32 i = 0; i < mTypeInfoNum; ++i) {
        const TypeInfo& entry = mTypeInfo[i];
        if (((entry.mAttr & cResource::ATTR_NATIVE) != 0) != native) continue;
        if (entry.mpDTI == nullptr || !entry.mpDTI->isKindOf(base)) continue;
        if (entry.mExt == nullptr || entry.mExt[0] == 0 || strcasecmp(entry.mExt, extension) != 0) continue;
        chosen = entry.mpDTI;
        if ((entry.mAttr & cResource::ATTR_SECONDARY) == 0) break;
    }
    return chosen != nullptr ? getResource(chosen, relative, flags) : nullptr;
}

// ---------------------------------------------------------------------------
// Archive build walk

void sResource::scanArchiveFolder(const char* folder, char (*folders)[FILE_PATH_SIZE], u32& folderNum,
                                  char (*files)[FILE_PATH_SIZE], u32& fileNum) {
    char pattern[FILE_PATH_SIZE];
    {
        cSystemLock lock(this);
        const int n = std::snprintf(pattern, sizeof(pattern), "%s%s\\*", mResourcePath.c_str(), folder);
        if (n < 0 || u32(n) >= sizeof(pattern)) return;
    }
    const char* inFolder = folder[0] == '\\' ? folder + 1 : folder;
    ZtFile::FileInfo info;
    for (bool found = info.find(pattern); found; found = info.find(nullptr)) {
        const char* name = info.mName.c_str();
        if (name[0] == 0) continue;
        if (info.mAttr & ZtFile::FileInfo::ATTR_FOLDER) {
            if (name[0] == '.' || folderNum >= BUILD_FOLDER_MAX) continue;
            const int n = std::snprintf(folders[folderNum], FILE_PATH_SIZE, "%s\\%s", folder, name);
            if (n > 0 && u32(n) < FILE_PATH_SIZE) ++folderNum;
            continue;
        }
        const char* dot = std::strchr(name, '.');
        if (dot == nullptr || strcasecmp(dot + 1, "arc.xml") != 0 || fileNum >= BUILD_FILE_MAX) continue;
        const int n = inFolder[0] != 0
                          ? std::snprintf(files[fileNum], FILE_PATH_SIZE, "%s\\%.*s", inFolder, int(dot - name), name)
                          : std::snprintf(files[fileNum], FILE_PATH_SIZE, "%.*s", int(dot - name), name);
        if (n > 0 && u32(n) < FILE_PATH_SIZE) ++fileNum;
    }
}

void sResource::buildArchives() {
    mBuildComplete = false;
    std::unique_ptr<char[][FILE_PATH_SIZE]> folders(new char[BUILD_FOLDER_MAX][FILE_PATH_SIZE]);
    std::unique_ptr<char[][FILE_PATH_SIZE]> files(new char[BUILD_FILE_MAX][FILE_PATH_SIZE]);
    u32 folderNum = 1;
    folders[0][0] = 0;
    while (folderNum != 0) {
        char folder[FILE_PATH_SIZE];
        std::memcpy(folder, folders[--folderNum], FILE_PATH_SIZE);
        u32 fileNum = 0;
        scanArchiveFolder(folder, folders.get(), folderNum, files.get(), fileNum);
        for (u32 i = 0; i < fileNum; ++i) {
            // A description without its archive is skipped: the request
            // would end the program as a missing file.
            char archivePath[FILE_PATH_SIZE] = {};
            getFilePath(archivePath, &rArchive::DTI, files[i]);
            if (archivePath[0] == 0 || !ZtFile::exists(archivePath)) continue;
            if (cResource* archive = getResource(&rArchive::DTI, files[i], LOAD_NOW)) release(archive);
        }
    }
    mBuildComplete = true;
}

// ---------------------------------------------------------------------------
// Remote source settings

sResource::RemoteInfo::RemoteInfo() {
    std::snprintf(mFileName, sizeof(mFileName), "%s", "remote.xml");
    mFileNameLength = u32(std::strlen(mFileName));
}

void sResource::RemoteInfo::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    list->addProperty(P::member("mEnable", 0x30003, this, &mEnable));
    list->addProperty(P::accessor<&RemoteInfo::getPCName, &RemoteInfo::setPCName>("mPCName", 0x20, this));
    list->addProperty(P::accessor<&RemoteInfo::getFolderName, &RemoteInfo::setFolderName>("mFolderName", 0x20, this));
}

namespace {

u32 storeName(char* out, const char* name) {
    const size_t length = name != nullptr ? strnlen(name, sResource::RemoteInfo::NAME_SIZE - 1) : 0;
    if (length != 0) std::memcpy(out, name, length);
    out[length] = 0;
    return u32(length);
}

} // namespace

void sResource::RemoteInfo::setPCName(const char* name) { mPCNameLength = storeName(mPCName, name); }

void sResource::RemoteInfo::setFolderName(const char* name) { mFolderNameLength = storeName(mFolderName, name); }
