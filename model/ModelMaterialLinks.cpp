// The material binding of models: the material file of a model's path, its
// materials by key, and what the drawable model reads of a material. The
// draw materials live in the render layer below; the model layer installs
// these at start-up.

#include "framework/ZtFile.h"
#include "model/rModel.h"
#include "render/object/nDrawMaterial.h"
#include "render/object/rMaterial.h"
#include "runtime/sResource.h"

namespace {

// The handle word of the parameter that names a material's kind.
constexpr u32 KIND_PARAM = 0x5E6C5600;

// The loaded material file of `path`, with one reference; null when there is
// none (a missing file is no error: most models share a default).
cResource* materialData(const char* path) {
    sResource* resources = sResource::get();
    if (resources == nullptr || path == nullptr) return nullptr;
    cResource* r = resources->getResource(&rMaterial::DTI, path, sResource::LOAD_FIND_ONLY);
    if (r == nullptr) {
        char file[sResource::FILE_PATH_SIZE] = {};
        resources->getFilePath(file, &rMaterial::DTI, path);
        if (file[0] == 0 || !ZtFile::exists(file)) return nullptr;
        r = resources->getResource(&rMaterial::DTI, path, sResource::LOAD_NOW);
    }
    if (r != nullptr && !r->isLoaded()) {
        r->release();
        r = nullptr;
    }
    return r;
}

// The material of `key` in the file (the shader system's default material
// without a file or for an unknown key), with one reference added.
nDraw::Material* findMaterial(cResource* data, u32 key) {
    rMaterial* file = ztCast<rMaterial>(data);
    nDraw::Material* m = file != nullptr ? file->findMaterialByHash(key) : nDraw::MaterialNull::getDefault();
    if (m != nullptr) m->addRef();
    return m;
}

void releaseMaterial(nDraw::Material* m) {
    if (m != nullptr) m->release();
}

void addRefMaterial(nDraw::Material* m) {
    if (m != nullptr) m->addRef();
}

nDraw::Material* cloneMaterial(nDraw::Material* m) { return m != nullptr ? m->clone() : nullptr; }

bool updateMaterial(nDraw::Material* m, f32 deltaTime) {
    if (m == nullptr || m->mpAnimation == nullptr) return false;
    m->update(deltaTime);
    for (const nDraw::AnimSlot& slot : m->mAnimSlot)
        if (slot.mAnimation != nDraw::AnimSlot::FREE) return true;
    return false;
}

void materialInfo(nDraw::Material* m, rModel::MaterialLink::Info* out) {
    *out = {};
    if (m == nullptr) return;
    out->blendClass = m->getDefaultPass();
    out->attr3 = (m->mMaterialFlags & (1u << 3)) != 0;
    out->animated = (m->mMaterialFlags & (1u << 4)) != 0;
    out->shadow = (m->mMaterialFlags & (1u << 22)) != 0;
    out->kindHandle = m->getObjectParam(KIND_PARAM);
}

struct Installer {
    Installer() {
        rModel::MaterialLink& l = rModel::sMaterialLink;
        l.getMaterialData = &materialData;
        l.findMaterial = &findMaterial;
        l.releaseMaterial = &releaseMaterial;
        l.addRefMaterial = &addRefMaterial;
        l.cloneMaterial = &cloneMaterial;
        l.updateMaterial = &updateMaterial;
        l.getInfo = &materialInfo;
    }
} gInstaller;

} // namespace
