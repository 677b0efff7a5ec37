#include "runtime/cArea.h"

#include "framework/ZtFile.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "runtime/cResource.h"
#include "runtime/sArea.h"
#include "runtime/sResource.h"

#include <cstdio>

ZT_DEFINE_CLASS(cArea, ZtObject, 0, ZtDTI::KIND_ABSTRACT);

cArea::ShaderLink cArea::sShaderLink;

cArea::cArea() = default;

cArea::~cArea() = default;

void cArea::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    ZtObject::registerProperties(list);
    list->addProperty(P::member("mInit", 0x10003, this, &mInit));
    list->addProperty(P::member("mRno", 0x10006, this, &mRno));
    list->addProperty(P::member("mAreaPt", 0x1000a, this, &mAreaPt));
    list->addProperty(ZtProperty(this, "mpShaderArchive", "resource", &mpShaderArchive, 0, 0));
}

bool cArea::load() {
    if (mpShaderArchive == nullptr) {
        sResource* manager = sResource::get();
        ZtDTI* archiveClass = ZtDTI::findByName(ARCHIVE_CLASS_NAME);
        // Without a manager or an archive class there is nothing to wait for.
        if (manager == nullptr || archiveClass == nullptr) return true;

        const char* platform = sShaderLink.getPlatformFolder != nullptr ? sShaderLink.getPlatformFolder() : "DX9";
        char path[sResource::FILE_PATH_SIZE];
        const int n = std::snprintf(path, sizeof(path), "sa\\%s\\%s", platform != nullptr ? platform : "",
                                    getFolderName());
        if (n < 0 || u32(n) >= sizeof(path)) return true;

        char file[sResource::FILE_PATH_SIZE];
        file[0] = 0;
        manager->getFilePath(file, archiveClass, path);
        // No shader archive for this area: it is ready without one.
        if (file[0] == 0 || !ZtFile::exists(file)) return true;

        mpShaderArchive = manager->getResource(archiveClass, path, sResource::LOAD_BACKGROUND);
        // A request the manager refuses leaves nothing to wait for.
        if (mpShaderArchive == nullptr) return true;
    }
    return (mpShaderArchive->getState() & (cResource::STATE_LOADED | cResource::STATE_FAILED)) != 0;
}

void cArea::start() {}

void cArea::move() {}

void cArea::release() {
    if (mpShaderArchive != nullptr) {
        mpShaderArchive->release();
        mpShaderArchive = nullptr;
    }
}

ZtDTI* cArea::getParent() { return &cArea::DTI; }

const char* cArea::getName() {
    const char* name = getDTI()->getName();
    return name != nullptr ? name : "";
}

const char* cArea::getFolderName() {
    const char* name = getName();
    if (name[0] == 'a' && name[1] >= 'A' && name[1] <= 'Z') return name + 1;
    return name;
}

cArea* cArea::getChildArea() {
    sArea* system = sArea::get();
    if (system == nullptr || mAreaPt < 0 || mAreaPt + 1 >= s32(sArea::STACK_SIZE)) return nullptr;
    return system->getArea(u32(mAreaPt + 1));
}
